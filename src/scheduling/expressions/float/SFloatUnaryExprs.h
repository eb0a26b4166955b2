// The float functions of one operand: absolute value, square, square root,
// exponential and natural logarithm. The square root (x >= 0) and the
// logarithm (x > 0) are partial: their result is absent when x lies
// outside the domain. The rest are present exactly when x is.
#pragma once

#include <memory>
#include <string>

#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/float/SFloatExpr.h"
#include "scheduling/expressions/float/SFloatListeners.h"
#include "scheduling/expressions/float/SFloatPartialExpr.h"
#include "scheduling/expressions/float/SFloatUnaryBase.h"

namespace vorlan {

namespace sfloatunary {

// The verbose text of a one-operand expression: the head, then before, x's
// short text and after.
std::string unaryText(const SFloatExpr& e, const SFloatVar* x, const char* before, const char* after, bool verbose);

// The presence rules of a total function of x: from x's side (x absent
// gives an absent result, x present a present one) and from the result's
// side (the lazy listeners pulled first when the model asks, then the
// result's presence copied onto x). `go` tells whether the routine's range
// rule runs after it: false once the side read is absent.
bool totalFromOperand(SFloatVar* x, SFloatVar* result, bool& go);
bool totalFromResult(SModel& model, SFloatVar* x, SFloatVar* result, bool& go);

// The cut of a function even in x: x's values have magnitudes in m
// (m.lo > 0), so x lies in m or in -m; a side that x's range misses is
// dropped, and nothing is cut while x reaches both.
bool cutBySides(SFloatVar* x, DoubleInterval m);

// (-m.hi, m.hi): the values whose magnitude is at most m.hi; empty when m
// is empty or m.hi < 0.
DoubleInterval symmetricHull(DoubleInterval m) noexcept;

// X with its lower end raised to `floor` when below it; empty stays empty.
DoubleInterval raisedTo(DoubleInterval x, double floor) noexcept;

}  // namespace sfloatunary

class SFloatAbsExpr final : public SFloatUnaryExprBase<SFloatAbsExpr, SFloatExpr> {
 public:
  SFloatAbsExpr(SModel& model, SFloatVar* x);
  int exprKind() const override { return 5; }
  std::string print(bool verbose) const override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
};

class SFloatSquareExpr final : public SFloatUnaryExprBase<SFloatSquareExpr, SFloatExpr> {
 public:
  SFloatSquareExpr(SModel& model, SFloatVar* x);
  int exprKind() const override { return 6; }
  std::string print(bool verbose) const override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
};

class SFloatExpExpr final : public SFloatUnaryExprBase<SFloatExpExpr, SFloatExpr> {
 public:
  SFloatExpExpr(SModel& model, SFloatVar* x);
  int exprKind() const override { return 11; }
  std::string print(bool verbose) const override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
};

// Built directly (no factory of its own). The partial classes' constructors
// set the initial range and then apply initPresence.
class SFloatSqrtExpr final : public SFloatUnaryExprBase<SFloatSqrtExpr, SFloatPartialExpr<1>> {
 public:
  SFloatSqrtExpr(SModel& model, SFloatVar* x);
  int exprKind() const override { return 7; }
  std::string print(bool verbose) const override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
};

class SFloatLogExpr final : public SFloatUnaryExprBase<SFloatLogExpr, SFloatPartialExpr<0>> {
 public:
  SFloatLogExpr(SModel& model, SFloatVar* x);
  int exprKind() const override { return 12; }
  std::string print(bool verbose) const override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
};

// The logarithm's operand range with its lower end raised to 2^-1022 (the
// engine's smallest positive float) when below it; empty stays empty.
DoubleInterval logOperandRange(DoubleInterval x) noexcept;

}  // namespace vorlan
