// The float functions of one operand: absolute value, square, square root,
// exponential and natural logarithm. The square root (x >= 0) and the
// logarithm (x > 0) are partial: their result is absent when x lies
// outside the domain. The rest are present exactly when x is.
#pragma once

#include <string>

#include "scheduling/expressions/SFloatExpr.h"
#include "scheduling/expressions/SFloatPartialExpr.h"

namespace vorlan {

class SFloatAbsExpr final : public SFloatExpr {
 public:
  SFloatAbsExpr(SModel& model, SFloatVar* x);
  int exprKind() const override { return 5; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
};

class SFloatSquareExpr final : public SFloatExpr {
 public:
  SFloatSquareExpr(SModel& model, SFloatVar* x);
  int exprKind() const override { return 6; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
};

class SFloatExpExpr final : public SFloatExpr {
 public:
  SFloatExpExpr(SModel& model, SFloatVar* x);
  int exprKind() const override { return 11; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
};

// Built directly (no factory of its own). The partial classes' constructors
// set the initial range and then apply initPresence.
class SFloatSqrtExpr final : public SFloatPartialExpr<1> {
 public:
  SFloatSqrtExpr(SModel& model, SFloatVar* x);
  int exprKind() const override { return 7; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
};

class SFloatLogExpr final : public SFloatPartialExpr<0> {
 public:
  SFloatLogExpr(SModel& model, SFloatVar* x);
  int exprKind() const override { return 12; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
};

// The logarithm's operand range with its lower end raised to 2^-1022 (the
// engine's smallest positive float) when below it; empty stays empty.
DoubleInterval logOperandRange(DoubleInterval x) noexcept;

}  // namespace vorlan
