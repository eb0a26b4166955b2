// The float expressions that choose one of their operands' values: the
// minimum and maximum of a float variable and a constant, of two float
// variables, and the conditional b ? t : e over a 0/1 condition.
//
// None of them computes a new value, so no bound is rounded: every bound
// they set is one of their operands' bounds, a constant, or the result's.
// The maximum forms run the minimum's rules on negated values, which is
// exact in floating point.
#pragma once

#include <string>

#include "scheduling/expressions/float/SFloatExpr.h"

namespace vorlan {

class SIntegerVar;

// min(c, x); present exactly when x is. The factory builds it only when c
// lies strictly inside x's range.
class SFloatMinCstExpr final : public SFloatExpr {
 public:
  SFloatMinCstExpr(SModel& model, SFloatVar* x, double c);
  int exprKind() const override { return 18; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* operand;
  double constant;
};

// max(c, x); the mirror of SFloatMinCstExpr.
class SFloatMaxCstExpr final : public SFloatExpr {
 public:
  SFloatMaxCstExpr(SModel& model, SFloatVar* x, double c);
  int exprKind() const override { return 19; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* operand;
  double constant;
};

// min(x, y) and max(x, y); present exactly when both operands are. The
// factory sets the initial range and presence.
class SFloatBinaryMinExpr final : public SFloatBinaryFloatExpr {
 public:
  SFloatBinaryMinExpr(SModel& model, SFloatVar* x, SFloatVar* y);
  int exprKind() const override { return 20; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();
};

class SFloatBinaryMaxExpr final : public SFloatBinaryFloatExpr {
 public:
  SFloatBinaryMaxExpr(SModel& model, SFloatVar* x, SFloatVar* y);
  int exprKind() const override { return 21; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();
};

// t when b = 1, e when b = 0. Present exactly when b is present and the
// chosen branch is.
class SFloatIfExpr final : public SFloatExpr {
 public:
  SFloatIfExpr(SModel& model, SIntegerVar* b, SFloatVar* t, SFloatVar* e);
  int exprKind() const override { return 22; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  // At attach: records the four presence implications the logical network
  // shows; makes the result absent and answers false when it can never be
  // present.
  bool checkOperands();

  // Listener routines and the rules they share; each answers whether
  // anything changed.
  bool propagateOperand();
  bool propagateOperandPresence();
  bool propagateOperandRange();
  bool propagateResult();
  bool propagateResultPresence();
  bool propagateResultRange();
  bool absentResultRule();
  bool resultRangeRule();

  SIntegerVar* condition;
  SFloatVar* thenValue;
  SFloatVar* elseValue;
  bool condImpliesThen = false;
  bool condImpliesElse = false;
  bool thenImpliesCond = false;
  bool elseImpliesCond = false;
  // Set when checkOperands answered false: no listener, no propagation.
  bool inert = false;
};

// Interval minimum, maximum and hull of two ranges; an empty side gives
// the empty range (minimum, maximum) or the other side (hull).
DoubleInterval floatIntervalMin(DoubleInterval a, DoubleInterval b) noexcept;
DoubleInterval floatIntervalMax(DoubleInterval a, DoubleInterval b) noexcept;
DoubleInterval floatIntervalHull(DoubleInterval a, DoubleInterval b) noexcept;

}  // namespace vorlan
