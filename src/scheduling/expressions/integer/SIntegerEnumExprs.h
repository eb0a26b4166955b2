// Enumerated integer expressions: expressions whose result is an enumerated
// integer variable, kept consistent with their operands value by value.
//
// SIntegerEnumExpr is the base of every such expression (the constant
// arithmetic below, find and index-of, the list element reads): it creates
// the result R, an optional enumerated variable over an initial value set,
// defined by the expression and taken out of the decisions. The expressions
// hold no state besides their fields: every listener recomputes what it
// needs from the variables, so save and restore do nothing for them.
//
// The constant members combine one enumerated operand X with a constant:
//   value:  R = X when X is present, d when X is absent (R always present);
//   plus:   R = X + c;
//   minus:  R = c - X (the model builds it for the negation, c = 0);
//   min:    R = min(X, c);
//   max:    R = max(X, c).
// Sums and differences follow the saturating value arithmetic: a value at
// an infinity stays there, a sum beyond the finite range becomes the
// infinity of its sign. The arithmetic is then no longer one-to-one, so
// near the ends of the integer range the listeners work value by value
// (image and preimage) instead of shifting bitsets.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SEnumDomain;
class SIntegerEnumVar;

class SIntegerEnumExpr : public SExpr {
 public:
  // Creates R over a copy of the initial domain, presence undecided,
  // registered with the model's enumerated variables.
  SIntegerEnumExpr(SModel& model, const SEnumDomain& initial);

  SExprType exprType() const final { return SExprType::Enumerated; }
  SVar* resultVar() const final;
  std::string print(bool verbose) const override = 0;
  void attach() override = 0;
  void initialPropagation() override = 0;
  void delayedPropagation() override { initialPropagation(); }

  SIntegerEnumVar* result;

 protected:
  bool inConflict() const noexcept;
  // In the pull-first mode, brings R up to date before a result-to-operand
  // step; the answer of R's lazy fix-point.
  bool pullResultFirst();
  // The presence step from R to an operand X, after pullResultFirst: R
  // absent makes X absent, R present makes X present. `go` tells whether
  // the caller's range step runs: false once R is absent or on a conflict.
  bool presenceToOperand(SIntegerEnumVar* x, bool& go);
};

// The part the value, plus, minimum and maximum expressions share: one
// operand, a "propagateOperand" listener narrowing R from X and a
// "propagateResult" listener narrowing X from R.
class SIntegerEnumOperandExpr : public SIntegerEnumExpr {
 public:
  SIntegerEnumOperandExpr(SModel& model, const SEnumDomain& initial, SIntegerEnumVar* x);

  void attach() final;
  void initialPropagation() final;
  virtual bool propagateOperand() = 0;
  virtual bool propagateResult() = 0;

  SIntegerEnumVar* operand;
};

// R = X when X is present, d when X is absent.
class SIntegerEnumValueExpr final : public SIntegerEnumOperandExpr {
 public:
  SIntegerEnumValueExpr(SModel& model, SIntegerEnumVar* x, std::int64_t d);
  int exprKind() const override { return 2; }
  std::string print(bool verbose) const override;
  bool propagateOperand() override;
  bool propagateResult() override;

  std::int64_t defaultValue;
};

// R = X + c.
class SIntegerEnumPlusCstExpr final : public SIntegerEnumOperandExpr {
 public:
  SIntegerEnumPlusCstExpr(SModel& model, SIntegerEnumVar* x, std::int64_t c);
  int exprKind() const override { return 3; }
  std::string print(bool verbose) const override;
  bool propagateOperand() override;
  bool propagateResult() override;

  std::int64_t constant;
};

// R = c - X. Its normal-mode listeners move the values removed since the
// last notification, never whole domains; the lazy mode pushes fixed
// values and pulls whole domains.
class SIntegerEnumMinusCstExpr final : public SIntegerEnumExpr {
 public:
  SIntegerEnumMinusCstExpr(SModel& model, SIntegerEnumVar* x, std::int64_t c);
  int exprKind() const override { return 4; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  bool propagateOperand();
  bool propagateResult();
  bool pushOperand();
  bool pushResult();
  bool pullOperand();
  bool pullResult();

  SIntegerEnumVar* operand;
  std::int64_t constant;

 private:
  // c - v in the value arithmetic.
  std::int64_t mirror(std::int64_t v) const noexcept;
  // Removes from `to` every value whose mirror is w, for one value w that
  // `from` lost.
  bool removePreimage(SIntegerEnumVar* to, std::int64_t w);
};

// R = min(X, c).
class SIntegerEnumMinCstExpr final : public SIntegerEnumOperandExpr {
 public:
  SIntegerEnumMinCstExpr(SModel& model, SIntegerEnumVar* x, std::int64_t c);
  int exprKind() const override { return 5; }
  std::string print(bool verbose) const override;
  bool propagateOperand() override;
  bool propagateResult() override;

  std::int64_t constant;
};

// R = max(X, c).
class SIntegerEnumMaxCstExpr final : public SIntegerEnumOperandExpr {
 public:
  SIntegerEnumMaxCstExpr(SModel& model, SIntegerEnumVar* x, std::int64_t c);
  int exprKind() const override { return 6; }
  std::string print(bool verbose) const override;
  bool propagateOperand() override;
  bool propagateResult() override;

  std::int64_t constant;
};

// The initial domain of c - X: the mirror of X's values, its window
// [c - X.max, c - X.min] computed with saturating sums (an undefined end
// leaves the window to grow value by value).
SEnumDomain enumMirrorDomain(const SEnumDomain& x, std::int64_t c);

}  // namespace vorlan
