// Membership booleans: an integer's value among the values of a constant
// array, and an element's membership in a set or list variable.
//
// The array form keeps a window over the array's sorted values: the
// positions whose values still lie inside the operand's range. The window
// only narrows while the operand narrows and is rebuilt from the operand's
// restored domain. With an enumerated operand the expression reasons on the
// value set (values are removed one by one); otherwise on the bounds.
//
// The collection forms hold no state: the result is always present, true
// once the element is required and false once it is excluded, and a decided
// result requires or excludes the element.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/expressions/bool/SBoolExprs.h"

namespace vorlan {

template <class T>
class SConstantArray;
class SIntegerEnumVar;
class SIntegerVar;
class SListVar;
class SSetVar;

// result = (x takes one of the values of a); present exactly when x is.
class SBoolCstArrayContainsIntegerExpr final : public SIntegerBoolExpr {
 public:
  // The window marker of "no position".
  static constexpr std::int32_t kNoWindow = 2147483647;

  SBoolCstArrayContainsIntegerExpr(SModel& model, SConstantArray<long long>* a, SIntegerVar* x);

  int exprKind() const override { return 24; }
  bool isDynamic() const override { return true; }
  // The window is rebuilt from x's restored range; nothing is saved.
  void restore() override;
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override { propagate(); }
  void delayedPropagation() override { propagate(); }
  void propagate();

  bool propagateResultIntegerRangeVar();
  bool propagateVariableIntegerRangeVar();
  bool propagateResultIntegerEnumVar();
  bool propagateVariableIntegerEnumVar();

  SConstantArray<long long>* array;
  SIntegerVar* x;
  // The window: the first sorted position whose value is at least x's
  // minimum and the last whose value is at most x's maximum; lo > hi when
  // x's range falls between two array values.
  std::int32_t lo = kNoWindow;
  std::int32_t hi = kNoWindow;
  // x itself when it is enumerated, else null.
  SIntegerEnumVar* enumView = nullptr;

 private:
  bool noWindow() const noexcept { return lo == kNoWindow || hi == kNoWindow; }
  long long valueAt(std::int32_t k) const;
  void initWindow();
  void tightenWindow();
  // Whether some array value equals v (binary search of the sorted values).
  bool holds(std::int64_t v) const;
};

// result = (e belongs to the collection); always present. C is SSetVar or
// SListVar.
template <class C>
class SBoolCollectionContainsExp final : public SIntegerBoolExpr {
 public:
  // Registers the expression as a membership reader of the collection; e
  // must lie inside the universe.
  SBoolCollectionContainsExp(SModel& model, C* collection, std::uint32_t e);

  int exprKind() const override;
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  // The result from the element's state.
  bool propagatePresence();
  // The element's state from the result.
  bool propagateResult();

  C* collection;
  std::uint32_t e;
};

extern template class SBoolCollectionContainsExp<SSetVar>;
extern template class SBoolCollectionContainsExp<SListVar>;

}  // namespace vorlan
