// Element expressions over arrays of variables: result = operands[index],
// the operands integer or float variables, possibly optional. The result is
// present exactly when the index is present, its value is a valid position
// and the chosen operand is present; it then equals that operand.
//
// The result's bounds stay within the hull of the operands the index can
// still choose, found through two cached supports (the operand with the
// least minimum and the one with the greatest maximum) that are repaired
// lazily: a change of a support operand defers the repair to the delayed
// propagation. Index values whose operand can no longer equal the result
// leave an enumerated index (a range index loses them at its ends only).
// Once the index selects one operand, the result and that operand are made
// equal, ranges and presence both ways. The index conventions are those of
// the constant-array elements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/expressions/float/SFloatExpr.h"
#include "scheduling/expressions/integer/SIntegerExpr.h"

namespace vorlan {

class SFloatVar;
class SIntegerEnumVar;
class SIntegerVar;

class SAtVarIntegerExpr : public SIntegerRangeExpr {
 public:
  using SIntegerRangeExpr::SIntegerRangeExpr;
};

class SAtVarFloatExpr : public SFloatExpr {
 public:
  using SFloatExpr::SFloatExpr;
};

template <class Base, class Var, class T>
class SAtVarExpr final : public Base {
 public:
  // Creates the optional result: absent when the index does not meet V,
  // else within the hull of the operands that are not absent, and present
  // when every operand is and the index lies inside V.
  SAtVarExpr(SModel& model, const std::vector<Var*>& operands, SIntegerVar* index);

  int exprKind() const override;
  bool isDynamic() const override { return true; }
  void save() override;
  void restore() override;
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  void delayedPropagation() override;

  // Listener routines.
  bool propagateResultPresence();
  bool propagateResultRange();
  bool pushResult();
  bool propagateOperands();
  bool propagateIndexPresence();
  bool propagateIndexDomain();
  bool pushIndex();
  bool pullIndex();
  bool propagateValuePresence(Var* operand, std::uint32_t position);
  bool propagateValueRange(Var* operand, std::uint32_t position);
  bool pushValue(Var* operand, std::uint32_t position);

  // The operands at the positions of the index domain inside V, by
  // presence.
  void countOperands();
  // Keeps the supports still valid and scans the index for the others,
  // removing the positions whose operand is excluded. True when the index
  // changed.
  bool repairSupports();
  // Presence and range of the result from the counters and supports, or
  // the two-way equality with the selected operand.
  bool propagateToResult();

  std::vector<Var*> operands;
  SIntegerVar* index;
  SIntegerEnumVar* enumIndex;
  std::int32_t nbPresent = 0;
  std::int32_t nbUndecided = 0;
  std::int32_t nbAbsent = 0;
  std::int32_t minSupport = -1;
  Var* minOperand = nullptr;
  T supportMin;
  std::int32_t maxSupport = -1;
  Var* maxOperand = nullptr;
  T supportMax;

 private:
  struct State {
    std::int32_t nbPresent, nbUndecided, nbAbsent;
    std::int32_t minSupport;
    Var* minOperand;
    T supportMin;
    std::int32_t maxSupport;
    Var* maxOperand;
    T supportMax;
  };

  std::int64_t n() const { return static_cast<std::int64_t>(operands.size()); }
  void resetSupports();
  Var* selectedOperand() const;
  bool isExcluded(const Var* operand) const;
  bool canSupport(const Var* operand) const;
  int considerSupport(std::int32_t p, Var* operand, T oldMin, T oldMax);
  bool restrictIndexByPresentResult();
  bool onOperandChanged(Var* operand, std::uint32_t position);

  State saved{};
};

using SAtVarIntegerArrayExpr = SAtVarExpr<SAtVarIntegerExpr, SIntegerVar, long long>;
using SAtVarFloatArrayExpr = SAtVarExpr<SAtVarFloatExpr, SFloatVar, double>;

extern template class SAtVarExpr<SAtVarIntegerExpr, SIntegerVar, long long>;
extern template class SAtVarExpr<SAtVarFloatExpr, SFloatVar, double>;

}  // namespace vorlan
