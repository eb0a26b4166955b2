// Downward rules of the linear kinds: sum (c + sum of x_i), scalar_sum
// (c + sum of a_i x_i), scalar_min (min(c, a_i x_i)) and scalar_max.
//
// The sums bound every term by the node's range minus what all the other
// terms can contribute (the classical activity-based bound tightening of
// linear constraints, as in MIP presolve). That needs a bounded total; when
// exactly one term is unbounded on one side, a dedicated step first bounds
// that term from the others, which often makes the total bounded. The
// extrema cap every term by the node's bound on their side, and when a
// single term can carry the extremum (the constant cannot), that term must
// equal the node.
//
// Each kind has an integer form, run for bool and int nodes on integer
// intervals with saturating arithmetic (no signed overflow), and a float
// form on doubles whose lower ends are computed directly and upper ends by
// negation under the caller's rounding toward -inf, so every interval
// written encloses the exact one. A failable node constrains nothing. An
// empty node, or a range that comes out empty, is reported as Infeasible;
// the rule stops there.
#include "presolve/propagation/SumRules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "presolve/IntervalArithmetic.h"
#include "presolve/SaturatedHelpers.h"
#include "presolve/graph/PDag.h"
#include "presolve/propagation/RuleSupport.h"

namespace vorlan {

namespace {

constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();

bool isScalarSum(PNode node) noexcept { return node.type() == kind::kScalarSum; }

// --- Integer view ---

bool isUnboundedAbove(Int64Interval x) noexcept { return !x.isEmpty() && x.hi == kIntPlusInfinity; }
bool isUnboundedBelow(Int64Interval x) noexcept { return !x.isEmpty() && x.lo <= kIntMinusInfinity; }

Int64Interval intPoint(std::int64_t v) noexcept { return {v, v}; }

// The term of a slot: the operand's integer interval, times the truncated
// coefficient for the kinds that carry coefficients. An undefined
// coefficient leaves the term unknown.
Int64Interval intTerm(PNode node, std::uint32_t slot, bool weighted) noexcept {
  const Int64Interval x = intBounds(node.operand(slot));
  if (!weighted) return x;
  const std::int64_t a = node.getIntCoefficient(slot);
  if (a == kIntUndefined) return {kIntMinusInfinity, kIntPlusInfinity};
  return multiplyIntIntervals(intPoint(a), x);
}

// c plus the terms of every slot but `skip`, slot by slot in order; empty
// when a term is empty.
Int64Interval intTotal(PNode node, std::uint32_t skip) noexcept {
  const bool weighted = isScalarSum(node);
  Int64Interval total = intPoint(node.getIntValue());
  for (std::uint32_t i = 0; i < node.operandCount(); ++i)
    if (i != skip) addIntIntervals(total, intTerm(node, i, weighted));
  return total;
}

// x ∩= the values whose saturated product with a lies in [lo, hi]: rounded
// inward for a sum's term, toward zero for an extremum's.
PropagationResult narrowIntQuotient(PNode x, std::int64_t lo, std::int64_t hi, std::int64_t a,
                                    QuotientRounding rounding = QuotientRounding::TowardZero) {
  return narrowIntBounds(x, factorsOfSaturatedProduct({lo, hi}, a, rounding));
}

// Writes `bound` (a bound on the term of `slot`) to the slot's operand.
PropagationResult narrowIntTerm(PNode node, std::uint32_t slot, Int64Interval bound) {
  if (!isScalarSum(node)) return narrowIntBounds(node.operand(slot), bound);
  return narrowIntQuotient(node.operand(slot), bound.lo, bound.hi, node.getIntCoefficient(slot),
                           QuotientRounding::Inward);
}

// --- Float view ---

bool isUnboundedAbove(DoubleInterval x) noexcept { return !x.isEmpty() && x.hi == kPropagationInfinity; }
bool isUnboundedBelow(DoubleInterval x) noexcept { return !x.isEmpty() && x.lo == -kPropagationInfinity; }

DoubleInterval floatTerm(PNode node, std::uint32_t slot, bool weighted) noexcept {
  // A double sum reads an integral operand as a double.
  const DoubleInterval x = readAsDouble(node.operand(slot));
  if (!weighted) return x;
  const double a = node.coefficient(slot);
  if (std::isnan(a)) return {-kPropagationInfinity, kPropagationInfinity};
  return multiplyDoubleIntervals(pointDoubleInterval(a), x);
}

DoubleInterval floatTotal(PNode node, std::uint32_t skip) noexcept {
  const bool weighted = isScalarSum(node);
  DoubleInterval total = pointDoubleInterval(node.value());
  for (std::uint32_t i = 0; i < node.operandCount(); ++i)
    if (i != skip) total = addDoubleIntervals(total, floatTerm(node, i, weighted));
  return total;
}

PropagationResult narrowFloatTerm(PNode node, std::uint32_t slot, DoubleInterval bound) {
  if (!isScalarSum(node)) return narrowReadBounds(node.operand(slot), bound);
  return narrowReadBounds(node.operand(slot), divideDoubleIntervals(bound, pointDoubleInterval(node.coefficient(slot))));
}

// --- Sums ---

// The single unbounded term on each side, then the total, the node and
// every operand in slot order.
PropagationResult propagateLinearInt(PNode node) {
  if (node.isFailable() || node.getIntValue() == kIntUndefined) return PropagationResult::Consistent;
  const bool weighted = isScalarSum(node);
  const std::uint32_t n = node.operandCount();
  Int64Interval range = intBounds(node);
  if (range.isEmpty()) return emptyBounds(node);  // no integer in the node's range
  // Two unbounded terms on a side with a finite node bound: nothing follows.
  const auto loneSlot = [&](bool above) {
    std::uint32_t found = kNoSlot;
    for (std::uint32_t i = 0; i < n; ++i) {
      const Int64Interval t = intTerm(node, i, weighted);
      if (!(above ? isUnboundedAbove(t) : isUnboundedBelow(t))) continue;
      if (found != kNoSlot) return std::pair{false, kNoSlot};
      found = i;
    }
    return std::pair{true, found};
  };
  // An infinite node end bounds no single term: the infinities absorb
  // finite terms (-inf + x is -inf for every finite x).
  const auto finite = [](std::int64_t v) { return v != kIntPlusInfinity && v != kIntMinusInfinity; };
  if (finite(range.hi)) {
    const auto [open, slot] = loneSlot(true);
    if (!open) return PropagationResult::Consistent;
    if (slot != kNoSlot) VORLAN_PROPAGATE_CHECK(tightenLoneUnboundedAboveInt(node, slot));
  }
  if (finite(range.lo)) {
    const auto [open, slot] = loneSlot(false);
    if (!open) return PropagationResult::Consistent;
    if (slot != kNoSlot) VORLAN_PROPAGATE_CHECK(tightenLoneUnboundedBelowInt(node, slot));
  }
  const Int64Interval total = intTotal(node, kNoSlot);
  if (total.isEmpty()) return emptyBounds(node);
  if (isUnboundedAbove(total) || isUnboundedBelow(total)) return PropagationResult::Consistent;
  VORLAN_PROPAGATE_CHECK(narrowIntBounds(node, total));
  range = intBounds(node);
  if (range.isEmpty()) return emptyBounds(node);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (weighted && node.getIntCoefficient(i) == 0) continue;
    const Int64Interval t = intTerm(node, i, weighted);
    if (t.isEmpty()) return PropagationResult::Infeasible;
    const Int64Interval bound{addInt64Saturated(addInt64Saturated(range.lo, saturatedNegate(total.hi)), t.hi),
                              addInt64Saturated(addInt64Saturated(range.hi, saturatedNegate(total.lo)), t.lo)};
    VORLAN_PROPAGATE_CHECK(narrowIntTerm(node, i, bound));
  }
  return PropagationResult::Consistent;
}

PropagationResult propagateLinearFloat(PNode node) {
  if (node.isFailable()) return PropagationResult::Consistent;
  const bool weighted = isScalarSum(node);
  const std::uint32_t n = node.operandCount();
  DoubleInterval range = node.getBounds();
  if (range.isEmpty()) return PropagationResult::Infeasible;
  const auto loneSlot = [&](bool above) {
    std::uint32_t found = kNoSlot;
    for (std::uint32_t i = 0; i < n; ++i) {
      const DoubleInterval t = floatTerm(node, i, weighted);
      if (!(above ? isUnboundedAbove(t) : isUnboundedBelow(t))) continue;
      if (found != kNoSlot) return std::pair{false, kNoSlot};
      found = i;
    }
    return std::pair{true, found};
  };
  if (std::isfinite(range.hi)) {
    const auto [open, slot] = loneSlot(true);
    if (!open) return PropagationResult::Consistent;
    if (slot != kNoSlot) VORLAN_PROPAGATE_CHECK(tightenLoneUnboundedAboveFloat(node, slot));
  }
  if (std::isfinite(range.lo)) {
    const auto [open, slot] = loneSlot(false);
    if (!open) return PropagationResult::Consistent;
    if (slot != kNoSlot) VORLAN_PROPAGATE_CHECK(tightenLoneUnboundedBelowFloat(node, slot));
  }
  // A NaN constant leaves no value: the total comes out empty.
  const DoubleInterval total = floatTotal(node, kNoSlot);
  if (total.isEmpty()) return emptyBounds(node);
  if (isUnboundedAbove(total) || isUnboundedBelow(total)) return PropagationResult::Consistent;
  VORLAN_PROPAGATE_CHECK(narrowBounds(node, total));
  // The model rounds each product and the sum: the terms are bounded by the
  // exact totals that round into the node's range.
  range = beforeRounding(node.getBounds(), static_cast<int>(n) + 1);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (weighted && node.coefficient(i) == 0.0) continue;
    const DoubleInterval t = floatTerm(node, i, weighted);
    if (t.isEmpty()) return PropagationResult::Infeasible;
    // Lower end rounded down directly, upper end by negation.
    const double lo = range.lo + (-total.hi) + t.hi;
    const double hi = -((-range.hi) + (-t.lo) + total.lo);
    VORLAN_PROPAGATE_CHECK(narrowFloatTerm(node, i, makeDoubleInterval(lo, hi)));
  }
  return PropagationResult::Consistent;
}

// One operand: x = y - c, kept apart because it needs no bounded total.
PropagationResult propagateSingleSumInt(PNode node) {
  const std::int64_t c = node.getIntValue();
  if (c == kIntUndefined || c == kIntPlusInfinity || c == kIntMinusInfinity) return PropagationResult::Consistent;
  const Int64Interval range = intBounds(node);
  const PNode x = node.operand(0);
  if (range.isEmpty()) return emptyBounds(x);
  // The sum saturates: an infinite lower end +inf means x + c >= INT64_MAX,
  // one at -inf bounds nothing (and the same for the upper end, mirrored).
  const auto minusC = [c](std::int64_t end) {
    const __int128 v = static_cast<__int128>(end) - c;
    if (v >= kIntPlusInfinity) return kIntPlusInfinity;
    return v <= kIntMinusInfinity ? kIntMinusInfinity : static_cast<std::int64_t>(v);
  };
  const std::int64_t lo = range.lo == kIntMinusInfinity ? kIntMinusInfinity : minusC(range.lo);
  const std::int64_t hi = range.hi == kIntPlusInfinity ? kIntPlusInfinity : minusC(range.hi);
  return narrowIntBounds(x, {lo, hi});
}

PropagationResult propagateSingleSumFloat(PNode node) {
  const double c = node.value();
  if (c == kPropagationInfinity || c == -kPropagationInfinity) return PropagationResult::Consistent;
  return narrowReadBounds(node.operand(0), addDoubleIntervals(beforeRounding(node.getBounds()), pointDoubleInterval(-c)));
}

// --- Extrema ---

// scalar_min (max = false) and scalar_max (max = true).
PropagationResult propagateExtremumInt(PNode node, bool max) {
  if (node.isFailable()) return PropagationResult::Consistent;
  const Int64Interval range = intBounds(node);
  if (range.isEmpty()) return emptyBounds(node);  // no integer in the node's range
  const std::int64_t c = node.getIntValue();
  // A zero term can carry the extremum only when c lies beyond 0.
  const bool zeroBlocks = c != kIntUndefined && (max ? c <= -1 : c >= 1);
  bool blocked = false;
  std::uint32_t candidates = 0;
  std::uint32_t carrier = 0;
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
    const PNode x = node.operand(i);
    const std::int64_t a = node.getIntCoefficient(i);
    if (a == kIntUndefined) {
      blocked = true;
      continue;
    }
    const Int64Interval t = multiplyIntIntervals(intPoint(a), intBounds(x));
    const bool meets = !t.isEmpty() && std::max(range.lo, t.lo) <= std::min(range.hi, t.hi);
    if (meets && a == 0) blocked = blocked || zeroBlocks;
    if (meets && a != 0) {
      ++candidates;
      carrier = i;
    }
    if (a == 0) continue;
    if (max)
      VORLAN_PROPAGATE_CHECK(narrowIntQuotient(x, kIntMinusInfinity, range.hi, a));
    else
      VORLAN_PROPAGATE_CHECK(narrowIntQuotient(x, range.lo, kIntPlusInfinity, a));
  }
  if (blocked || c == kIntUndefined || candidates != 1) return PropagationResult::Consistent;
  if (!(max ? c < range.lo : range.hi < c)) return PropagationResult::Consistent;
  return narrowIntQuotient(node.operand(carrier), range.lo, range.hi, node.getIntCoefficient(carrier));
}

PropagationResult propagateExtremumFloat(PNode node, bool max) {
  if (node.isFailable()) return PropagationResult::Consistent;
  if (node.getBounds().isEmpty()) return PropagationResult::Infeasible;
  // Each term a * x is rounded before it is compared.
  const DoubleInterval range = beforeRounding(node.getBounds());
  const double c = node.value();
  const bool zeroBlocks = max ? c < 0 : c > 0;
  bool blocked = false;
  std::uint32_t candidates = 0;
  std::uint32_t carrier = 0;
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
    const PNode x = node.operand(i);
    const double a = node.coefficient(i);
    if (std::isnan(a)) {
      blocked = true;
      continue;
    }
    const DoubleInterval coefficient = pointDoubleInterval(a);
    const bool meets = multiplyDoubleIntervals(coefficient, readAsDouble(x)).intersects(range);
    if (meets && a == 0.0) blocked = blocked || zeroBlocks;
    if (meets && a != 0.0) {
      ++candidates;
      carrier = i;
    }
    if (a == 0.0) continue;
    VORLAN_PROPAGATE_CHECK(
        narrowReadBounds(x, divideDoubleIntervals(max ? atMost(range.hi) : atLeast(range.lo), coefficient)));
  }
  if (blocked || std::isnan(c) || candidates != 1) return PropagationResult::Consistent;
  if (!(max ? c < range.lo : range.hi < c)) return PropagationResult::Consistent;
  return narrowReadBounds(node.operand(carrier),
                          divideDoubleIntervals(range, pointDoubleInterval(node.coefficient(carrier))));
}

}  // namespace

// --- Single unbounded terms ---

PropagationResult tightenLoneUnboundedAboveInt(PNode node, std::uint32_t slot) {
  const Int64Interval others = intTotal(node, slot);
  if (others.isEmpty() || isUnboundedAbove(others)) return PropagationResult::Consistent;
  const std::int64_t hi = addInt64Saturated(intBounds(node).hi, saturatedNegate(others.lo));
  return narrowIntTerm(node, slot, {kIntMinusInfinity, hi});
}

PropagationResult tightenLoneUnboundedBelowInt(PNode node, std::uint32_t slot) {
  const Int64Interval others = intTotal(node, slot);
  if (others.isEmpty() || isUnboundedBelow(others)) return PropagationResult::Consistent;
  const std::int64_t lo = addInt64Saturated(intBounds(node).lo, saturatedNegate(others.hi));
  return narrowIntTerm(node, slot, {lo, kIntPlusInfinity});
}

PropagationResult tightenLoneUnboundedAboveFloat(PNode node, std::uint32_t slot) {
  const DoubleInterval others = floatTotal(node, slot);
  if (others.isEmpty() || isUnboundedAbove(others)) return PropagationResult::Consistent;
  const double upper = beforeRounding(node.getBounds(), static_cast<int>(node.operandCount()) + 1).hi;
  const double hi = -((-upper) + others.lo);
  return narrowFloatTerm(node, slot, atMost(hi));
}

PropagationResult tightenLoneUnboundedBelowFloat(PNode node, std::uint32_t slot) {
  const DoubleInterval others = floatTotal(node, slot);
  if (others.isEmpty() || isUnboundedBelow(others)) return PropagationResult::Consistent;
  const double lower = beforeRounding(node.getBounds(), static_cast<int>(node.operandCount()) + 1).lo;
  const double lo = lower + (-others.hi);
  return narrowFloatTerm(node, slot, atLeast(lo));
}

// --- Rule entries ---

PropagationResult PNode::propagateSumInt() const {
  if (isFailable()) return PropagationResult::Consistent;
  return operandCount() == 1 ? propagateSingleSumInt(*this) : propagateLinearInt(*this);
}

PropagationResult PNode::propagateSumFloat() const {
  if (isFailable()) return PropagationResult::Consistent;
  return operandCount() == 1 ? propagateSingleSumFloat(*this) : propagateLinearFloat(*this);
}

PropagationResult PNode::propagateScalarSumInt() const { return propagateLinearInt(*this); }
PropagationResult PNode::propagateScalarSumFloat() const { return propagateLinearFloat(*this); }
PropagationResult PNode::propagateScalarMinInt() const { return propagateExtremumInt(*this, false); }
PropagationResult PNode::propagateScalarMinFloat() const { return propagateExtremumFloat(*this, false); }
PropagationResult PNode::propagateScalarMaxInt() const { return propagateExtremumInt(*this, true); }
PropagationResult PNode::propagateScalarMaxFloat() const { return propagateExtremumFloat(*this, true); }

}  // namespace vorlan
