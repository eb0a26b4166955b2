// The float powers of one operand x and the constant division: c / x,
// x^p for a constant exponent (by the exponent's sign and whether it is an
// integer) and c^x for a constant base c >= 0.
//
// c / x and the negative integer powers are undefined at 0, x^p for a
// positive fractional p below 0 and for a negative fractional p at and
// below 0: their results are absent there. Images and roots are the
// presolve's outward-rounded powers and quotients.
#pragma once

#include <string>

#include "scheduling/expressions/float/SFloatExpr.h"
#include "scheduling/expressions/float/SFloatPartialExpr.h"
#include "scheduling/expressions/float/SFloatUnaryBase.h"

namespace vorlan {

// c / x, c a double other than 0.
class SFloatCstDivideFloatExpr final : public SFloatUnaryExprBase<SFloatCstDivideFloatExpr, SFloatPartialExpr<2>> {
 public:
  SFloatCstDivideFloatExpr(SModel& model, double c, SFloatVar* x);
  int exprKind() const override { return 3; }
  std::string print(bool verbose) const override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
  double c;
};

// x^p, p > 0 not an integer; defined for x >= 0.
class SFloatPowPosFloatExpr final : public SFloatUnaryExprBase<SFloatPowPosFloatExpr, SFloatPartialExpr<1>> {
 public:
  SFloatPowPosFloatExpr(SModel& model, SFloatVar* x, double p);
  int exprKind() const override { return 13; }
  std::string print(bool verbose) const override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
  double p;
};

// x^p, p < 0 not an integer; defined for x > 0.
class SFloatPowNegFloatExpr final : public SFloatUnaryExprBase<SFloatPowNegFloatExpr, SFloatPartialExpr<0>> {
 public:
  SFloatPowNegFloatExpr(SModel& model, SFloatVar* x, double p);
  int exprKind() const override { return 14; }
  std::string print(bool verbose) const override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
  double p;
};

// x^n, n an integer >= 3; defined everywhere.
class SFloatPowPosIntExpr final : public SFloatUnaryExprBase<SFloatPowPosIntExpr, SFloatExpr> {
 public:
  SFloatPowPosIntExpr(SModel& model, SFloatVar* x, double n);
  int exprKind() const override { return 15; }
  std::string print(bool verbose) const override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
  double n;
  bool even;
};

// x^n, n an integer <= -2; defined for x != 0.
class SFloatPowNegIntExpr final : public SFloatUnaryExprBase<SFloatPowNegIntExpr, SFloatPartialExpr<2>> {
 public:
  SFloatPowNegIntExpr(SModel& model, SFloatVar* x, double n);
  int exprKind() const override { return 16; }
  std::string print(bool verbose) const override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
  double n;
  bool even;
};

// c^x, c >= 0; built by the translation only for an x whose range starts
// at or above 0.
class SFloatCstPowPosFloatExpr final : public SFloatUnaryExprBase<SFloatCstPowPosFloatExpr, SFloatExpr> {
 public:
  SFloatCstPowPosFloatExpr(SModel& model, double c, SFloatVar* x);
  int exprKind() const override { return 17; }
  std::string print(bool verbose) const override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
  double c;
};

}  // namespace vorlan
