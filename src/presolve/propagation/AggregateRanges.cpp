// Aggregate ranges from the element range E and the count range S; see the
// header for the rules. The empty-collection value of each aggregate (0 for
// a sum, 1 for a product or a conjunction, 0 for a disjunction, none for an
// extremum) enters whenever S holds 0.
#include "presolve/propagation/AggregateRanges.h"

#include <algorithm>
#include <cmath>

#include "model/NodeKinds.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

// What every rule reads: whether operand 0 is inconsistent, S and E.
struct AggregateFacts {
  bool inconsistent = false;
  DoubleInterval sizes;
  DoubleInterval elements;
};

AggregateFacts readFacts(PNode node) {
  const PNode collection = node.operand(0);
  if (collection.isInconsistent()) return {true, DoubleInterval::empty(), DoubleInterval::empty()};
  const PNode element = isAggregateKind(node.type()) ? collection : node.operand(1);
  return {false, collection.sizeRange(), element.getBounds()};
}

bool isZeroOnly(DoubleInterval s) noexcept { return s.lo == 0 && s.hi == 0; }

// E, widened by the value `neutral` of the empty aggregate when S holds 0.
DoubleInterval widenedByEmpty(const AggregateFacts& f, double neutral) {
  if (isZeroOnly(f.sizes)) return {neutral, neutral};
  if (!f.sizes.contains(0)) return f.elements;
  if (f.elements.isEmpty()) return {neutral, neutral};
  return {std::min(f.elements.lo, neutral), std::max(f.elements.hi, neutral)};
}

}  // namespace

DoubleInterval sumRange(PNode node) {
  const AggregateFacts f = readFacts(node);
  if (f.inconsistent) return DoubleInterval::empty();
  if (!f.elements.isEmpty() || !f.sizes.contains(0)) return multiplyDoubleIntervals(f.elements, f.sizes);
  return {0, 0};
}

DoubleInterval productRange(PNode node) {
  const AggregateFacts f = readFacts(node);
  if (f.inconsistent) return DoubleInterval::empty();
  if (f.elements.isEmpty()) return f.sizes.contains(0) ? DoubleInterval{1, 1} : powInterval(f.elements, f.sizes);
  if (f.elements.lo >= 0) return powInterval(f.elements, f.sizes);
  // Signs may alternate: only the magnitude is bounded.
  const double m = std::max(std::fabs(f.elements.lo), std::fabs(f.elements.hi));
  return powInterval({-m, m}, f.sizes);
}

DoubleInterval extremumRange(PNode node) {
  const AggregateFacts f = readFacts(node);
  if (f.inconsistent || isZeroOnly(f.sizes)) return DoubleInterval::empty();
  return f.elements;
}

DoubleInterval andRange(PNode node) {
  const AggregateFacts f = readFacts(node);
  if (f.inconsistent) return DoubleInterval::empty();
  return widenedByEmpty(f, 1);
}

DoubleInterval orRange(PNode node) {
  const AggregateFacts f = readFacts(node);
  if (f.inconsistent) return DoubleInterval::empty();
  return widenedByEmpty(f, 0);
}

DoubleInterval xorRange(PNode node) {
  const AggregateFacts f = readFacts(node);
  if (f.inconsistent) return DoubleInterval::empty();
  if (isZeroOnly(f.elements) || isZeroOnly(f.sizes)) return {0, 0};
  return {0, 1};
}

}  // namespace vorlan
