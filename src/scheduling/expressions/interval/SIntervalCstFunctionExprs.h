// Aggregates of a constant step function f over the span [start, end) of
// an interval: the sum of f over the span's integer points, its minimum,
// its maximum, and for a 0/1 function its and (1 for an empty span) and its
// or (0 for an empty span). The result is present exactly when the
// interval is. f is defined on [0, L): a non-empty span must lie there, and
// the minimum and maximum need a non-empty span.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "scheduling/expressions/bool/SBoolExprs.h"
#include "scheduling/expressions/integer/SIntegerExpr.h"

namespace vorlan {

class SConstantFunction;
class SIntervalVar;

enum class SIntervalAggregate : std::uint8_t { Sum, Min, Max, And, Or };

template <SIntervalAggregate K>
class SIntervalCstFunctionExpr final
    : public std::conditional_t<K == SIntervalAggregate::And || K == SIntervalAggregate::Or, SIntegerBoolExpr,
                                SIntegerRangeExpr> {
 public:
  using Base = std::conditional_t<K == SIntervalAggregate::And || K == SIntervalAggregate::Or, SIntegerBoolExpr,
                                  SIntegerRangeExpr>;
  SIntervalCstFunctionExpr(SModel& model, SIntervalVar* interval, SConstantFunction* function);

  int exprKind() const override;
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override { propagateAll(); }
  // Presence both ways, the span kept where f is defined, and the result
  // bounded by what the spans the interval still allows can give.
  bool propagateAll();

  SIntervalVar* interval;
  SConstantFunction* function;
};

using SIntegerSumIntervalCstFunctionExpr = SIntervalCstFunctionExpr<SIntervalAggregate::Sum>;
using SIntegerMinIntervalCstFunctionExpr = SIntervalCstFunctionExpr<SIntervalAggregate::Min>;
using SIntegerMaxIntervalCstFunctionExpr = SIntervalCstFunctionExpr<SIntervalAggregate::Max>;
using SBoolAndIntervalCstFunctionExpr = SIntervalCstFunctionExpr<SIntervalAggregate::And>;
using SBoolOrIntervalCstFunctionExpr = SIntervalCstFunctionExpr<SIntervalAggregate::Or>;
extern template class SIntervalCstFunctionExpr<SIntervalAggregate::Sum>;
extern template class SIntervalCstFunctionExpr<SIntervalAggregate::Min>;
extern template class SIntervalCstFunctionExpr<SIntervalAggregate::Max>;
extern template class SIntervalCstFunctionExpr<SIntervalAggregate::And>;
extern template class SIntervalCstFunctionExpr<SIntervalAggregate::Or>;

}  // namespace vorlan
