// One rule over the asserted `if` nodes guarded by an interval's presence.
// The captures name the interval A (slot 1), its attribute T (2), the
// compared scalar X (3) and the comparison itself, in the slot that says
// which way it bounds T: from above (4), from below (5), or both (6, an
// equality). Both operand orders of each comparison are matched, so
// "X >= T" counts as an upper bound on T just as "T <= X" does.
//
// The bounds are integers: an interval's attributes take integer values,
// so a fractional bound of X rounds inward and a strict comparison with an
// integer bound moves it by one. The arithmetic is exact for every integer
// an interval attribute can hold, so no rounding mode is needed.
#include "presolve/bounds/OptionalBoundsCalculator.h"

#include <cmath>
#include <cstdint>

#include "presolve/Interval.h"
#include "presolve/bounds/BoundsCalculatorState.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"

namespace vorlan {

namespace {

constexpr std::uint32_t kIntervalSlot = 1;
constexpr std::uint32_t kAttributeSlot = 2;
constexpr std::uint32_t kComparedSlot = 3;
constexpr std::uint32_t kUpperSlot = 4;
constexpr std::uint32_t kLowerSlot = 5;
constexpr std::uint32_t kEqualSlot = 6;

bool isStrict(NodeKind t) {
  return t == kind::kLt || t == kind::kGt || t == kind::kDoubleLt || t == kind::kDoubleGt;
}

// if(presence(A), C, any) or if(not(presence(A)), any, C), asserted, with C
// one comparison between an attribute of A and a scalar.
PAndPattern guardedComparisonPattern() {
  const PAndPattern interval(valueTypeInterval, PSubMatchFilter(kIntervalSlot));
  const PAndPattern attribute(POrPattern(typeStart, typeEnd, typeLength), PChildrenPattern(interval),
                              PSubMatchFilter(kAttributeSlot));
  const PAndPattern compared(PValueTypePattern({NodeValueType::Scalar}), PSubMatchFilter(kComparedSlot));
  const PChildrenPattern attributeFirst(attribute, compared);
  const PChildrenPattern comparedFirst(compared, attribute);

  const POrPattern upper(PAndPattern(POrPattern(typeLeq, typeDoubleLeq, typeLt, typeDoubleLt), attributeFirst),
                         PAndPattern(POrPattern(typeGeq, typeDoubleGeq, typeGt, typeDoubleGt), comparedFirst));
  const POrPattern lower(PAndPattern(POrPattern(typeGeq, typeDoubleGeq, typeGt, typeDoubleGt), attributeFirst),
                         PAndPattern(POrPattern(typeLeq, typeDoubleLeq, typeLt, typeDoubleLt), comparedFirst));
  const PAndPattern equal(typeEq, POrPattern(attributeFirst, comparedFirst));
  const POrPattern comparison(upper.withSubMatch(kUpperSlot), lower.withSubMatch(kLowerSlot),
                              equal.withSubMatch(kEqualSlot));

  const PAndPattern presence(typePresence, PChildrenPattern(interval));
  const PChildrenPattern whenPresent(presence, comparison, PTrueFilter());
  const PChildrenPattern unlessAbsent(PAndPattern(typeNot, PChildrenPattern(presence)), PTrueFilter(), comparison);
  const POrPattern asserted(constraintPattern(), andNonFailable(fixedToOnePattern()));
  return PAndPattern(typeIf, asserted, POrPattern(whenPresent, unlessAbsent));
}

// The largest integer T may take under an upper-bounding comparison with X.
double upperLimit(DoubleInterval x, bool strict) {
  const double u = x.isEmpty() ? -1 : x.hi;
  if (!isIntegerValue(u)) return std::floor(u);
  return strict ? u - 1 : u;
}

// The smallest integer T may take under a lower-bounding comparison with X.
double lowerLimit(DoubleInterval x, bool strict) {
  const double l = x.isEmpty() ? 1 : x.lo;
  if (!isIntegerValue(l)) return std::ceil(l);
  return strict ? l + 1 : l;
}

void narrowAttribute(const PMatcherContext& m) {
  const PNode a = m.capture(kIntervalSlot);
  auto* domain = dynamic_cast<IntervalDomain*>(a.domain());
  if (domain == nullptr) return;
  const NodeKind attribute = m.capture(kAttributeSlot).type();
  DoubleInterval IntervalBounds::*range = attribute == kind::kStart ? &IntervalBounds::start
                                          : attribute == kind::kEnd ? &IntervalBounds::end
                                                                    : &IntervalBounds::length;
  double d = (domain->bounds().*range).lo;
  double e = (domain->bounds().*range).hi;
  const DoubleInterval x = m.capture(kComparedSlot).getBounds();
  const bool equal = m.isBound(kEqualSlot);
  if (m.isBound(kUpperSlot) || equal) {
    const double u = upperLimit(x, !equal && isStrict(m.capture(kUpperSlot).type()));
    if (d <= e && e > u) e = u;
  }
  if (m.isBound(kLowerSlot) || equal) {
    const double l = lowerLimit(x, !equal && isStrict(m.capture(kLowerSlot).type()));
    if (d <= e && d < l) d = l;
  }
  switch (attribute) {
    case kind::kStart:
      domain->restrictStart(a, {d, e});
      break;
    case kind::kEnd:
      domain->restrictEnd(a, {d, e});
      break;
    default:
      domain->restrictLength(a, {d, e});
      break;
  }
}

}  // namespace

void OptionalBoundsCalculator::run(BoundsCalculatorState& state) {
  BoundsCalculatorListener listener(state);
  PMatcher matcher(*dag_);
  matcher.addRule(guardedComparisonPattern(), narrowAttribute);
  matcher.matchAll();
}

}  // namespace vorlan
