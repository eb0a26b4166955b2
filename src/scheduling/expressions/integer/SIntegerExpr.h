// The integer expressions of the engine: the base every integer-valued
// expression shares and the one-operand forms (value or default, absolute
// value, square, floor, ceiling, rounding).
//
// An expression ties its result, an optional integer range variable it
// creates in the model, to its operands. Construction narrows the result to
// what the operands allow and ties its presence; attach subscribes the
// listeners; initialPropagation runs once after attach; from then on only
// the listeners run it, narrowing both ways through the variables' setters.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/engine/SObject.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

class SFloatVar;
class SIntegerRangeVar;
class SIntegerVar;

class SIntegerRangeExpr : public SExpr {
 public:
  // Creates the result: optional over the full range, defined by this
  // expression, not a decision.
  explicit SIntegerRangeExpr(SModel& model);

  SExprType exprType() const override { return SExprType::Integer; }
  SVar* resultVar() const override;
  // Lazy listener of other expressions on this result: in pull-first mode
  // brings the result up to date; otherwise does nothing.
  bool pullResult();

  SIntegerRangeVar* result;
};

// Small range helpers the integer expressions share.
namespace sintexpr {

// Negation of a bound: the infinities swap, undefined stays undefined.
inline std::int64_t negateBound(std::int64_t v) noexcept { return v == kSUndefined ? v : -v; }
// [lo, hi], or the empty [1, -1] when hi < lo.
inline SIntRange normalized(std::int64_t lo, std::int64_t hi) noexcept {
  if (hi < lo) return SIntRange{};
  return SIntRange{lo, hi};
}
// setRange of the range on the variable (an empty range empties it).
bool applyRange(SIntegerVar* var, SIntRange range);

}  // namespace sintexpr

// abs over a range: unchanged when empty or positive; [-hi, -lo] when
// hi <= 0; [0, max(-lo, hi)] otherwise (saturating negation).
SIntRange absRange(SIntRange range);
// x * x over a range: unchanged when empty; the squares of the ends
// (saturating), ordered, or [0, larger] when the range straddles 0.
SIntRange squareRange(SIntRange range);

// x when x is present, d when x is absent.
class SIntegerValueExpr final : public SIntegerRangeExpr {
 public:
  SIntegerValueExpr(SModel& model, SIntegerVar* x, std::int64_t d);
  int exprKind() const override { return 0; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SIntegerVar* x;
  std::int64_t d;
};

class SIntegerAbsExpr final : public SIntegerRangeExpr {
 public:
  SIntegerAbsExpr(SModel& model, SIntegerVar* x);
  int exprKind() const override { return 4; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SIntegerVar* x;
};

class SIntegerSquareExpr final : public SIntegerRangeExpr {
 public:
  SIntegerSquareExpr(SModel& model, SIntegerVar* x);
  int exprKind() const override { return 5; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SIntegerVar* x;
};

// floor, ceil and round (half up) of a float operand, with the 1e-6
// tolerance of floorToInt64 and ceilToInt64.
enum class SRounding : std::uint8_t { Floor, Ceil, Round };

template <SRounding R>
class SIntegerRoundingExpr final : public SIntegerRangeExpr {
 public:
  SIntegerRoundingExpr(SModel& model, SFloatVar* x);
  int exprKind() const override { return R == SRounding::Floor ? 6 : R == SRounding::Ceil ? 7 : 8; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
};

using SIntegerFloorExpr = SIntegerRoundingExpr<SRounding::Floor>;
using SIntegerCeilExpr = SIntegerRoundingExpr<SRounding::Ceil>;
using SIntegerRoundExpr = SIntegerRoundingExpr<SRounding::Round>;

extern template class SIntegerRoundingExpr<SRounding::Floor>;
extern template class SIntegerRoundingExpr<SRounding::Ceil>;
extern template class SIntegerRoundingExpr<SRounding::Round>;

}  // namespace vorlan
