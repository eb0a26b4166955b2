// find(members, values) and indexOf(list, element): enumerated results that
// are positions.
//
// find(members, values): the value of the first true member in value order.
//
// The members b_0 .. b_{n-1} are booleans in ascending value order, v_i the
// value of member i. The result R is optional: absent when no member is
// true, otherwise v_i for the first true member. With the alternative flag
// exactly one member is true and R is present from the start.
//
// The expression holds no state besides its fields: every listener
// recomputes what it needs from the variables, so save and restore do
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SIntegerEnumVar;
class SIntegerVar;
class SListVar;

// The map from a value to its position among ascending values. Equal
// values map to the first of their positions.
class SValueIndexMap {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFU;
  enum Mode : std::int32_t { Consecutive = 0, Dense = 1, Linear = 2, Binary = 3, Unset = 4 };

  // Chooses the mode from the values (ascending, at least one). Throws
  // SError when the values span more than 32 bits.
  void build(std::vector<std::int64_t> ascending);
  // The position of v, a value among the values; kNone while unset.
  std::uint32_t indexOf(std::int64_t v) const;
  // The span v_{n-1} - v_0 of ascending values; throws SError when it does
  // not fit in 32 bits.
  static std::uint32_t checkedSpan(const std::vector<std::int64_t>& ascending);

  std::int32_t mode = Unset;
  std::vector<std::int64_t> values;
  std::int64_t base = INT64_MIN;
  std::vector<std::int32_t> table;
};

class SIntegerFindExpr final : public SExpr {
 public:
  SIntegerFindExpr(SModel& model, const std::vector<SIntegerVar*>& members, const std::vector<std::int64_t>& values,
                   bool alternative);

  SExprType exprType() const override { return SExprType::Enumerated; }
  int exprKind() const override { return 0; }
  SVar* resultVar() const override;
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  void delayedPropagation() override { initialPropagation(); }

  bool propagateResultRange();
  bool pullResult();
  bool propagateResultDomain();
  bool propagateMember(SIntegerVar* b, unsigned int i);

  SIntegerEnumVar* result;
  std::vector<SIntegerVar*> members;
  SValueIndexMap valueIndex;
  std::uint8_t alternative = 0;

 private:
  bool isAlternative() const noexcept { return (alternative & 1U) != 0; }
  std::int64_t valueOf(std::size_t i) const { return valueIndex.values[i]; }
  bool memberStep(std::size_t i);
  bool makeFalse(std::size_t i);
  bool makeTrue(std::size_t i);
  // Every member whose value lies in [0, hi) of positions from lo is false.
  bool falsifyPositions(std::size_t lo, std::size_t hi);
  // Every member holding the value v is false.
  bool falsifyValue(std::int64_t v);
  bool propagateFixedResult();
};

// indexOf(L, e): the position of element e in the list L (0 for the
// first). R is optional and absent exactly when e is not in the list.
class SIntegerIndexOfListExpr final : public SExpr {
 public:
  // Registers the expression as a presence and head reader of L; e must
  // lie inside L's elements.
  SIntegerIndexOfListExpr(SModel& model, SListVar* list, std::uint32_t element);

  SExprType exprType() const override { return SExprType::Enumerated; }
  int exprKind() const override { return 1; }
  SVar* resultVar() const override;
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  void delayedPropagation() override { initialPropagation(); }

  bool propagateHead();
  bool propagatePresence();
  bool propagateUnranked();
  bool propagateResult();
  bool propagateCount();

  SIntegerEnumVar* result;
  SListVar* list;
  SIntegerVar* count;
  std::uint32_t element;
};

}  // namespace vorlan
