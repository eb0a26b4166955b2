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

AggregateFacts readFacts(PNode node, DoubleInterval elements) {
  const PNode collection = node.operand(0);
  if (collection.isInconsistent()) return {true, DoubleInterval::empty(), DoubleInterval::empty()};
  return {false, collection.sizeRange(), elements};
}

DoubleInterval elementsOf(PNode node) {
  return (isAggregateKind(node.type()) ? node.operand(0) : node.operand(1)).getBounds();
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

DoubleInterval sumRange(PNode node) { return sumRange(node, elementsOf(node)); }

DoubleInterval sumRange(PNode node, DoubleInterval elements) {
  const AggregateFacts f = readFacts(node, elements);
  if (f.inconsistent) return DoubleInterval::empty();
  if (!f.elements.isEmpty() || !f.sizes.contains(0)) return multiplyDoubleIntervals(f.elements, f.sizes);
  return {0, 0};
}

DoubleInterval productRange(PNode node) { return productRange(node, elementsOf(node)); }

DoubleInterval productRange(PNode node, DoubleInterval elements) {
  const AggregateFacts f = readFacts(node, elements);
  if (f.inconsistent) return DoubleInterval::empty();
  if (f.elements.isEmpty()) return f.sizes.contains(0) ? DoubleInterval{1, 1} : powInterval(f.elements, f.sizes);
  if (f.elements.lo >= 0) return powInterval(f.elements, f.sizes);
  // Signs may alternate between the elements, so only the magnitude is
  // bounded: a power of [-m, m] would be the power of one value, which an
  // even count keeps non-negative, while (-2) * 1 is negative.
  const double m = std::max(std::fabs(f.elements.lo), std::fabs(f.elements.hi));
  const DoubleInterval magnitude = powInterval({0, m}, f.sizes);
  return magnitude.isEmpty() ? magnitude : DoubleInterval{-magnitude.hi, magnitude.hi};
}

DoubleInterval extremumRange(PNode node) { return extremumRange(node, elementsOf(node)); }

DoubleInterval extremumRange(PNode node, DoubleInterval elements) {
  const AggregateFacts f = readFacts(node, elements);
  if (f.inconsistent || isZeroOnly(f.sizes)) return DoubleInterval::empty();
  return f.elements;
}

DoubleInterval andRange(PNode node) { return andRange(node, elementsOf(node)); }

DoubleInterval andRange(PNode node, DoubleInterval elements) {
  const AggregateFacts f = readFacts(node, elements);
  if (f.inconsistent) return DoubleInterval::empty();
  return widenedByEmpty(f, 1);
}

DoubleInterval orRange(PNode node) { return orRange(node, elementsOf(node)); }

DoubleInterval orRange(PNode node, DoubleInterval elements) {
  const AggregateFacts f = readFacts(node, elements);
  if (f.inconsistent) return DoubleInterval::empty();
  return widenedByEmpty(f, 0);
}

DoubleInterval xorRange(PNode node) { return xorRange(node, elementsOf(node)); }

DoubleInterval xorRange(PNode node, DoubleInterval elements) {
  const AggregateFacts f = readFacts(node, elements);
  if (f.inconsistent) return DoubleInterval::empty();
  if (isZeroOnly(f.elements) || isZeroOnly(f.sizes)) return {0, 0};
  return {0, 1};
}

}  // namespace vorlan
