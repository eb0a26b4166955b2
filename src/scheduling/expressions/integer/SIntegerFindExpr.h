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

#include "scheduling/engine/variables/SValuePositions.h"
#include "scheduling/expressions/integer/SIntegerEnumExprs.h"

namespace vorlan {

class SIntegerVar;
class SListVar;

class SIntegerFindExpr final : public SIntegerEnumExpr {
 public:
  // The values must be ascending (equal neighbours allowed) and span at most
  // 2^32 - 1; throws SError otherwise, before anything is made.
  SIntegerFindExpr(SModel& model, const std::vector<SIntegerVar*>& members, const std::vector<std::int64_t>& values,
                   bool alternative);

  int exprKind() const override { return 0; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  bool propagateResultRange();
  bool pullResult();
  bool propagateResultDomain();
  bool propagateMember(SIntegerVar* b, unsigned int i);

  // The span v_{n-1} - v_0 of ascending values; throws SError when it does
  // not fit in 32 bits.
  static std::uint32_t checkedSpan(const std::vector<std::int64_t>& ascending);

  std::vector<SIntegerVar*> members;
  // The values and the map from a value to the first of its positions.
  SValuePositions valueIndex;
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
class SIntegerIndexOfListExpr final : public SIntegerEnumExpr {
 public:
  // Registers the expression as a presence and head reader of L; e must
  // lie inside L's elements.
  SIntegerIndexOfListExpr(SModel& model, SListVar* list, std::uint32_t element);

  int exprKind() const override { return 1; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  bool propagateHead();
  bool propagatePresence();
  bool propagateUnranked();
  bool propagateResult();
  bool propagateCount();

  SListVar* list;
  SIntegerVar* count;
  std::uint32_t element;
};

}  // namespace vorlan
