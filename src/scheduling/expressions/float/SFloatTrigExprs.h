// The float trigonometric functions of one operand x, in radians: cosine,
// sine and tangent. The image of x's range is rounded outward (the library
// functions evaluated to nearest and widened by one double); the inverse
// direction moves each of x's two bounds inward to the first point where
// the function can again take a value of the result's range, and never
// cuts holes inside x's range.
//
// The tangent is partial: its result is absent exactly when x is absent or
// sits on a pole (an odd multiple of pi/2, within 1e-6). Its flags are kept
// across backtracking (it has no state to restore): they only record what
// some branch once proved.
#pragma once

#include <string>

#include "scheduling/expressions/float/SFloatExpr.h"
#include "scheduling/expressions/float/SFloatPartialExpr.h"
#include "scheduling/expressions/float/SFloatUnaryBase.h"

namespace vorlan {

class SFloatCosExpr final : public SFloatUnaryExprBase<SFloatCosExpr, SFloatExpr> {
 public:
  SFloatCosExpr(SModel& model, SFloatVar* x);
  int exprKind() const override { return 8; }
  std::string print(bool verbose) const override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
};

class SFloatSinExpr final : public SFloatUnaryExprBase<SFloatSinExpr, SFloatExpr> {
 public:
  SFloatSinExpr(SModel& model, SFloatVar* x);
  int exprKind() const override { return 9; }
  std::string print(bool verbose) const override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
};

// Built directly by the translation (no factory).
class SFloatTanExpr final : public SFloatUnaryExprBase<SFloatTanExpr, SFloatPartialExpr<3>> {
 public:
  SFloatTanExpr(SModel& model, SFloatVar* x);
  int exprKind() const override { return 10; }
  bool isDynamic() const override { return false; }
  std::string print(bool verbose) const override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
};

// A range holding sin(x) for every x of r: the cosine's range of r shifted
// by a quarter period, each end rounded outward.
DoubleInterval sinRange(DoubleInterval r) noexcept;

}  // namespace vorlan
