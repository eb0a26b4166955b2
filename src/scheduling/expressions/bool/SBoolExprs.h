// Boolean expressions of the engine: the base of every expression with a
// 0/1 result, and the comparisons of an integer, enumerated or float
// operand with a constant (reified: the result is the truth of the
// comparison, both ways).
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SFloatVar;
class SIntegerBoolVar;
class SIntegerEnumVar;
class SIntegerVar;

// The tolerant bounds of float comparisons: v moved outwards by 2e-8,
// absolutely within [-1, 1] and relatively beyond; NaN stays NaN and the
// infinities stay infinite.
double widenUp(double v);
double widenDown(double v);

class SIntegerBoolExpr : public SExpr {
 public:
  // Creates the result: an optional boolean over {0, 1}, defined by this
  // expression, not a decision.
  explicit SIntegerBoolExpr(SModel& model);

  SExprType exprType() const override { return SExprType::Boolean; }
  SVar* resultVar() const override;
  // In pull-first mode brings the result up to date before it is read;
  // otherwise does nothing. True when it changed something.
  bool pullResult();

  SIntegerBoolVar* result;
};

// result = (x == c), (x <= c), (c <= x); the result's presence is x's.
enum class SCompare : std::uint8_t { Eq, Le, Ge };

template <SCompare C>
class SBoolIntegerCstExpr final : public SIntegerBoolExpr {
 public:
  SBoolIntegerCstExpr(SModel& model, SIntegerVar* x, std::int64_t c);
  int exprKind() const override { return C == SCompare::Eq ? 0 : C == SCompare::Le ? 2 : 4; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SIntegerVar* x;
  std::int64_t c;
};

using SBoolIntegerEqCstExpr = SBoolIntegerCstExpr<SCompare::Eq>;
using SBoolIntegerLeCstExpr = SBoolIntegerCstExpr<SCompare::Le>;
using SBoolIntegerGeCstExpr = SBoolIntegerCstExpr<SCompare::Ge>;
extern template class SBoolIntegerCstExpr<SCompare::Eq>;
extern template class SBoolIntegerCstExpr<SCompare::Le>;
extern template class SBoolIntegerCstExpr<SCompare::Ge>;

// result = (x == c) over an enumerated x, reading its value set.
class SBoolEnumEqCstExpr final : public SIntegerBoolExpr {
 public:
  SBoolEnumEqCstExpr(SModel& model, SIntegerEnumVar* x, std::int64_t c);
  int exprKind() const override { return 1; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SIntegerEnumVar* x;
  std::int64_t c;
};

// result = (x <= c) and (c <= x) over a float x; c is the tolerant bound
// the factory computed (widenUp for <=, widenDown for >=).
template <SCompare C>
class SBoolFloatCstExpr final : public SIntegerBoolExpr {
 public:
  static_assert(C != SCompare::Eq);
  SBoolFloatCstExpr(SModel& model, SFloatVar* x, double c);
  int exprKind() const override { return C == SCompare::Le ? 3 : 5; }
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  bool propagateOperand();
  bool propagateResult();

  SFloatVar* x;
  double c;
};

using SBoolFloatLeCstExpr = SBoolFloatCstExpr<SCompare::Le>;
using SBoolFloatGeCstExpr = SBoolFloatCstExpr<SCompare::Ge>;
extern template class SBoolFloatCstExpr<SCompare::Le>;
extern template class SBoolFloatCstExpr<SCompare::Ge>;

}  // namespace vorlan
