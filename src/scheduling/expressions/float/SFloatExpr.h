// The float expressions of the engine: the base every float-valued
// expression shares, the value-or-default expression and the two-operand
// sum, product and quotient.
//
// A float expression ties its result, an optional float range variable it
// creates in the model, to float operands, and narrows both ways through
// the variables' setters. Bounds are rounded outward: every routine runs
// its interval operations under rounding toward minus infinity (the mode
// the engine holds while it posts, propagates and searches; a routine
// called outside that mode sets it for its own duration), a lower bound
// computed directly, an upper one as the negation of a computation on
// negated operands; library functions are evaluated to nearest and widened
// by one double. A narrowed bound thus never cuts a value of the real image.
#pragma once

#include <cfenv>
#include <optional>
#include <string>

#include "core/RoundingModeGuard.h"
#include "presolve/Interval.h"
#include "scheduling/engine/SObject.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

class SFloatRangeVar;
class SFloatVar;

// Helpers the float expressions share.
namespace sfloatexpr {

// Rounding toward minus infinity for the scope, unless the thread already
// rounds that way (the usual case inside the engine).
class DownwardScope {
 public:
  DownwardScope() {
    if (std::fegetround() != FE_DOWNWARD) guard_.emplace(RoundingModeGuard::kDownward);
  }

 private:
  std::optional<RoundingModeGuard> guard_;
};

// A variable's range as a double interval; empty as [1, -1].
DoubleInterval rangeOf(const SFloatVar* var);
// -I: (-hi, -lo); an empty interval stays as it is.
inline DoubleInterval negate(DoubleInterval r) noexcept { return r.isEmpty() ? r : DoubleInterval{-r.hi, -r.lo}; }
// setRange of the interval on the variable (an empty interval empties it).
bool applyRange(SFloatVar* var, DoubleInterval r);

}  // namespace sfloatexpr

// Result present when both operands are, absent when either is; nothing
// otherwise. Answers whether the result changed.
bool floatPresenceFromOperands(SFloatVar* x, SFloatVar* y, SFloatVar* result);
// Result present when x is, absent when x is.
bool floatPresenceFromOperand(SFloatVar* x, SFloatVar* result);

class SFloatExpr : public SExpr {
 public:
  // Creates the result: optional over (-inf, +inf), defined by this
  // expression, not a decision.
  explicit SFloatExpr(SModel& model);

  SExprType exprType() const override { return SExprType::Float; }
  SVar* resultVar() const override;
  // Lazy listener of other expressions on this result: in pull-first mode
  // brings the result up to date; otherwise does nothing.
  bool pullResult();

  SFloatRangeVar* result;
};

// x when x is present, d when x is absent. Its result is present for good.
class SFloatValueExpr final : public SFloatExpr {
 public:
  SFloatValueExpr(SModel& model, SFloatVar* x, double d);
  int exprKind() const override { return 0; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
  double d;
};

// The two operands of a float expression of two variables, the presence
// rule of its result (present exactly when both are) and the implications
// between the operands' presences that the logical network shows.
class SFloatBinaryFloatExpr : public SFloatExpr {
 public:
  SFloatBinaryFloatExpr(SModel& model, SFloatVar* x, SFloatVar* y);

  // At attach: records the implications; makes the result absent and
  // answers false when the operands can never be present together.
  bool checkOperands();
  // The presence steps of propagateOperand and propagateResult; `go` tells
  // whether the range rule is to run after them.
  bool presenceFromOperandsPart(bool& go);
  bool presenceFromResultPart(bool& go);
  // Whether every presence of x (of y) comes with a present result, so that
  // the operand's range must satisfy the relation.
  bool xMayBeNarrowed() const;
  bool yMayBeNarrowed() const;

  SFloatVar* x;
  SFloatVar* y;
  bool xImpliesY = false;
  bool yImpliesX = false;
  // Set when checkOperands answered false: no listener, no propagation.
  bool inert = false;
};

class SFloatBinaryPlusExpr final : public SFloatBinaryFloatExpr {
 public:
  SFloatBinaryPlusExpr(SModel& model, SFloatVar* x, SFloatVar* y);
  int exprKind() const override { return 1; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();
  bool rangeRule();
};

class SFloatBinaryTimesExpr final : public SFloatBinaryFloatExpr {
 public:
  SFloatBinaryTimesExpr(SModel& model, SFloatVar* x, SFloatVar* y);
  int exprKind() const override { return 2; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();
  bool rangeRule();
};

class SFloatBinaryDivideExpr final : public SFloatBinaryFloatExpr {
 public:
  SFloatBinaryDivideExpr(SModel& model, SFloatVar* x, SFloatVar* y);
  int exprKind() const override { return 4; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();
  bool rangeRule();
};

}  // namespace vorlan
