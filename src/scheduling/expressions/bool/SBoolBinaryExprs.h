// Reified comparisons of two variables: integer equality, order and strict
// order, float equality and order with the tolerance rules. The comparison
// binds an operand only where the other is present too.
#pragma once

#include <string>

#include "scheduling/expressions/bool/SBoolExprs.h"

namespace vorlan {

class SIntervalVar;

template <class X, class Y>
class SIntegerBoolBinaryExpr : public SIntegerBoolExpr {
 public:
  // The base part only: the result, x and y, both flags cleared. The
  // derived constructors tie the result's presence (pair rule).
  SIntegerBoolBinaryExpr(SModel& model, X* x, Y* y);

  // The attach guard: reads the presence implications between x and y from
  // the logical network; makes the result absent and answers false when an
  // operand is absent or the two can never be present together.
  bool checkOperands();
  bool mayNarrowFirst() const;
  bool mayNarrowSecond() const;

  X* x;
  Y* y;
  bool firstImpliesSecond = false;
  bool secondImpliesFirst = false;
};

enum class SBinaryCompare : std::uint8_t { Eq, Le, Lt };

template <SBinaryCompare C>
class SBoolBinaryIntegerExpr final : public SIntegerBoolBinaryExpr<SIntegerVar, SIntegerVar> {
 public:
  SBoolBinaryIntegerExpr(SModel& model, SIntegerVar* x, SIntegerVar* y);
  int exprKind() const override { return C == SBinaryCompare::Eq ? 6 : C == SBinaryCompare::Le ? 10 : 11; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();
};

using SBoolBinaryIntegerEqExpr = SBoolBinaryIntegerExpr<SBinaryCompare::Eq>;
using SBoolBinaryIntegerLeExpr = SBoolBinaryIntegerExpr<SBinaryCompare::Le>;
using SBoolBinaryIntegerLtExpr = SBoolBinaryIntegerExpr<SBinaryCompare::Lt>;
extern template class SBoolBinaryIntegerExpr<SBinaryCompare::Eq>;
extern template class SBoolBinaryIntegerExpr<SBinaryCompare::Le>;
extern template class SBoolBinaryIntegerExpr<SBinaryCompare::Lt>;

template <SBinaryCompare C>
class SBoolBinaryFloatExpr final : public SIntegerBoolBinaryExpr<SFloatVar, SFloatVar> {
 public:
  static_assert(C != SBinaryCompare::Lt);
  SBoolBinaryFloatExpr(SModel& model, SFloatVar* x, SFloatVar* y);
  int exprKind() const override { return C == SBinaryCompare::Eq ? 9 : 12; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();
};

using SBoolBinaryFloatEqExpr = SBoolBinaryFloatExpr<SBinaryCompare::Eq>;
using SBoolBinaryFloatLeExpr = SBoolBinaryFloatExpr<SBinaryCompare::Le>;
extern template class SBoolBinaryFloatExpr<SBinaryCompare::Eq>;
extern template class SBoolBinaryFloatExpr<SBinaryCompare::Le>;

}  // namespace vorlan
