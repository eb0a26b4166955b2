// Downward rules of the aggregates over compact arrays: compact_array_sum,
// _min, _max, _and and _or apply their operation to the elements that an
// interval covers in one of the compact_array operands (operand 0 is the
// interval, operands 2 and up the arrays). From the aggregate's bounds the
// rules narrow where the interval may start and end.
//
// Each array says, through the run searches of its data set, which starts
// and which ends can still give a value in the bounds: for a sum, how far
// the interval must reach for its elements to add up to the lower bound;
// for a minimum or maximum, the stretch of elements that respect the bound
// and that holds an element reaching the other bound. The hull over the
// arrays bounds the interval. Nothing is derived for arrays with negative
// elements (their prefix sums do not grow) or with float elements.
#include <cmath>
#include <limits>

#include "core/NumericConstants.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/propagation/DownwardRules.h"

namespace vorlan {

namespace {

using IntArrayData = CompactArrayDataSet<std::int64_t>;
using Support = IntArrayData::Support;

using numeric_constants::kInf;
using numeric_constants::kNaN;
constexpr std::uint32_t kFirstArraySlot = 2;

// The aggregate's value over an empty range of elements.
double emptyRangeValue(NodeKind type) noexcept {
  switch (type) {
    case kind::kCompactArrayAnd:
      return 1;
    case kind::kCompactArrayMin:
    case kind::kCompactArrayMax:
      return kNaN;
    default:  // sum, or
      return 0;
  }
}

// The integer run data of a compact_array operand, or null for another
// operand or a float array.
const IntArrayData* intArrayData(PNode operand) noexcept {
  if (operand.type() != kind::kCompactArray || operand.subValueType() == subvalue::kFloat) return nullptr;
  return dynamic_cast<const IntArrayData*>(operand.dataSet());
}

// The positions an interval with the record `r` may cover, clipped to the
// array's n positions; empty when there are none. The caller rounds
// downward, so the upper end end.hi - 1 is computed by negation.
Int64Interval coverablePositions(const IntervalBounds& r, std::int64_t n) noexcept {
  const DoubleInterval covered{r.start.lo, -(-r.end.hi + 1)};
  Int64Interval p = toIntInterval(covered);
  if (p.isEmpty() || n <= 0) return Int64Interval::empty();
  p.lo = std::max<std::int64_t>(p.lo, 0);
  p.hi = std::min<std::int64_t>(p.hi, n - 1);
  return p.isEmpty() ? Int64Interval::empty() : p;
}

// The starts and ends compatible with a sum in `bounds` (only its lower end
// is used) over the positions p of the array.
Support sumSupport(const IntArrayData& data, Int64Interval p, DoubleInterval bounds) {
  const std::int64_t afterLast = p.hi + 1;  // p.hi < n
  const Int64Interval anywhere{p.lo, afterLast};
  if (!data.array.bounds().isEmpty() && data.array.bounds().lo < 0) {
    return {toFloatInterval(anywhere), toFloatInterval(anywhere)};
  }
  const std::int64_t amount = toInt64Saturated(bounds.lo);
  return {toFloatInterval(Int64Interval{p.lo, data.latestStart(afterLast, amount)}),
          toFloatInterval(Int64Interval{data.earliestEnd(p.lo, amount), afterLast})};
}

// The support of one array operand under the aggregate of kind `type`.
Support arraySupport(NodeKind type, PNode operand, const IntervalBounds& r, DoubleInterval bounds) {
  const Support none{DoubleInterval::empty(), DoubleInterval::empty()};
  const IntArrayData* data = intArrayData(operand);
  if (data == nullptr) {
    // Nothing is known of the elements: any covered stretch may do.
    const DoubleInterval covered = r.valueRange();
    if (covered.isEmpty()) return none;
    const DoubleInterval anywhere{covered.lo, -(-covered.hi - 1)};
    return {anywhere, anywhere};
  }
  const Int64Interval p = coverablePositions(r, data->array.length());
  if (p.isEmpty()) return none;
  switch (type) {
    case kind::kCompactArraySum:
      return sumSupport(*data, p, bounds);
    case kind::kCompactArrayMin:
    case kind::kCompactArrayAnd:
      return data->minSupport(p, bounds);
    default:  // max, or
      return data->maxSupport(p, bounds);
  }
}

PropagationResult resultOf(const IntervalDomain& domain) noexcept {
  return domain.isEmpty() ? PropagationResult::Infeasible : PropagationResult::Consistent;
}

}  // namespace

PropagationResult propagateCompactArrayKindDown(PNode node) {
  if (node.isFailable() || node.operandCount() == 0) return PropagationResult::Consistent;
  const DoubleInterval bounds = node.getBounds();
  if (bounds.isEmpty()) return PropagationResult::Infeasible;
  const PNode interval = node.operand(0);
  auto* domain = dynamic_cast<IntervalDomain*>(interval.domain());
  if (domain == nullptr) return PropagationResult::Consistent;
  if (domain->isEmpty()) return PropagationResult::Infeasible;

  // An interval that may cover nothing is bound only when the value of the
  // empty range lies outside the node's bounds.
  const double emptyValue = emptyRangeValue(node.type());
  const DoubleInterval count = domain->bounds().count();
  if (!count.isGreaterThan(0) && !std::isnan(emptyValue) && bounds.contains(emptyValue)) {
    return PropagationResult::Consistent;
  }
  domain->restrictCount(interval, {1, kInf});
  if (domain->isEmpty()) return PropagationResult::Infeasible;

  DoubleInterval starts = DoubleInterval::empty();
  DoubleInterval ends = DoubleInterval::empty();
  const IntervalBounds record = domain->bounds();
  for (std::uint32_t slot = kFirstArraySlot; slot < node.operandCount(); ++slot) {
    const Support s = arraySupport(node.type(), node.operand(slot), record, bounds);
    starts = hullDoubleIntervals(starts, s.start);
    ends = hullDoubleIntervals(ends, s.end);
  }
  domain->restrictStart(interval, starts);
  domain->restrictEnd(interval, ends);
  return resultOf(*domain);
}

}  // namespace vorlan
