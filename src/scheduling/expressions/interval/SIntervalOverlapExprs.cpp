// A constant step function read at a variable position, and the overlap
// length of two intervals or of an interval and a window. Both narrow their
// result from their operands and their operands back from the result; an
// operand is narrowed only where the result's range binds it.
//
// Bound arithmetic is saturating: a difference whose value is undefined
// (+oo - +oo) counts as +oo in an upper bound and as -oo in a lower one.
#include "scheduling/expressions/interval/SIntervalOverlapExprs.h"

#include <algorithm>
#include <memory>

#include "presolve/Interval.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace soverlap {

// The Up variants serve upper bounds and the Down variants lower bounds, so an undefined value
// leaves the bound open. Swapping them could cut off values that are still possible.
std::int64_t subUp(std::int64_t a, std::int64_t b) {
  const std::int64_t d = saturatingSub(a, b);
  return d == kSUndefined ? kSPlusInf : d;
}

std::int64_t subDown(std::int64_t a, std::int64_t b) {
  const std::int64_t d = saturatingSub(a, b);
  return d == kSUndefined ? kSMinusInf : d;
}

std::int64_t addUp(std::int64_t a, std::int64_t b) {
  const std::int64_t d = saturatingAdd(a, b);
  return d == kSUndefined ? kSPlusInf : d;
}

std::int64_t addDown(std::int64_t a, std::int64_t b) {
  const std::int64_t d = saturatingAdd(a, b);
  return d == kSUndefined ? kSMinusInf : d;
}

std::string windowText(std::int64_t c, std::int64_t d) {
  if (c == d) return std::to_string(c);
  return std::to_string(c) + ".." + std::to_string(d);
}

// Crossed bounds mean that no overlap length is possible; they are passed on as the one empty
// range 1..-1, whatever their values.
bool applyBounds(SIntegerVar* r, SOverlapBounds b) {
  if (b.hi < b.lo) return r->setRange(1, -1);
  return r->setRange(b.lo, b.hi);
}

}  // namespace soverlap

// --- f(x) ---------------------------------------------------------------------------------

namespace satfunction {

// Positions below 0 are never read, which frees negative numbers to mean "no position" in the
// cached extremes and in propagateResult. The function must have at least one breakpoint.
std::int64_t firstPosition(const SConstantFunction& f) { return std::max<std::int64_t>(0, f.breakpoints.front().first); }

}  // namespace satfunction

SIntegerAtCstFunctionExpr::SIntegerAtCstFunctionExpr(SModel& model, SConstantFunction* f, SIntegerVar* position)
    : SIntegerRangeExpr(model), function(f), x(position) {
  // The horizon is exclusive: with a first breakpoint at 0 and a horizon of 100, x is held to
  // 0..99. A function without a readable position leaves x an empty range.
  const std::int64_t last = f->horizon() - 1;
  const std::int64_t first = satfunction::firstPosition(*f);
  if (last < first) {
    x->setRange(1, -1);
  } else {
    x->setRange(first, last);
  }
  presenceFromOperand(x, result);
  if (!result->isAbsent() && !x->isAbsent()) {
    // minOver and maxOver take a half-open range, hence the + 1. A negative position in their
    // answer means that nothing was found, and the result is then left as it is.
    const std::int64_t hiOpen = x->getMax() + 1;
    const SStepValue least = f->minOver(x->getMin(), hiOpen);
    const SStepValue greatest = f->maxOver(x->getMin(), hiOpen);
    if (least.position >= 0 && greatest.position >= 0) result->setRange(least.value, greatest.value);
  }
}

// The cached positions count as extremes only as long as the range of x shrinks. A restore may
// widen it again: a minimum found at 12 for 10..20 lies inside 0..20 too, but a smaller value may
// now sit at 3.
void SIntegerAtCstFunctionExpr::restore() {
  minPosition = -1;
  maxPosition = -1;
}

std::string SIntegerAtCstFunctionExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = at(" + function->print(false) + ", " + x->print(false) + ")";
}

void SIntegerAtCstFunctionExpr::attach() {
  SModel& m = *model;
  using L = SListenerB0<SIntegerAtCstFunctionExpr>;
  auto* onOperand = m.addListener(std::make_unique<L>(this, &SIntegerAtCstFunctionExpr::propagateOperand, "propagateOperand"));
  auto* onResult = m.addListener(std::make_unique<L>(this, &SIntegerAtCstFunctionExpr::propagateResult, "propagateResult"));
  x->addPresenceListener(onOperand);
  x->addBoundsListener(onOperand);
  result->addPresenceListener(onResult);
  result->addBoundsListener(onResult);
  x->addFixedListener(onOperand);
  result->addFixedListener(onResult);
  // The lazy listeners are crossed: the routine that narrows a variable is the one registered as
  // its lazy listener.
  if (!x->isFixed()) x->addLazyListener(onResult);
  if (!result->isFixed()) result->addLazyListener(onOperand);
}

// Both directions are run, because propagateOperand calls propagateResult only when the result's
// range cuts into the function's values.
void SIntegerAtCstFunctionExpr::initialPropagation() {
  propagateOperand();
  propagateResult();
}

// Bounds the result by the smallest and largest value of the function over the range of x. The
// positions of these extremes are kept between calls, so the function is searched again only when
// one has fallen out of the range.
bool SIntegerAtCstFunctionExpr::propagateOperand() {
  if (x->isAbsent()) return result->setAbsent();
  bool changed = false;
  if (x->isPresent()) changed |= result->setPresent();
  const std::int64_t lo = x->getMin();
  const std::int64_t hi = x->getMax();
  if (hi < lo) return changed;
  const SConstantFunction& f = *function;
  // Saturating, so an infinite upper bound of x does not wrap.
  const std::int64_t hiOpen = saturatingAdd(hi, 1);
  // A cached extreme still inside x's range is still the extreme: the
  // range only shrank since it was found.
  if (minPosition < lo || minPosition > hi) minPosition = f.minOver(lo, hiOpen).position;
  if (maxPosition < lo || maxPosition > hi) maxPosition = f.maxOver(lo, hiOpen).position;
  if (minPosition < 0 || maxPosition < 0) return x->setAbsent() || changed;
  const std::int64_t least = f.stepValues[static_cast<std::size_t>(f.findStep(minPosition))];
  const std::int64_t greatest = f.stepValues[static_cast<std::size_t>(f.findStep(maxPosition))];
  // The result excludes a value that x can still reach, so x is trimmed first. The extremes below
  // then come from the wider range; they are weaker but still valid bounds.
  if (least < result->getMin() || greatest > result->getMax()) changed |= propagateResult();
  changed |= result->setMin(least);
  changed |= result->setMax(greatest);
  return changed;
}

// Trims x from both ends to the first and last position whose value lies in the result's range.
// Positions in between with other values stay, as only the min and max of x are set.
bool SIntegerAtCstFunctionExpr::propagateResult() {
  bool changed = pullResult();
  if (result->isAbsent()) return x->setAbsent() || changed;
  if (result->isPresent()) changed |= x->setPresent();
  if (x->isAbsent()) return changed;
  const SConstantFunction& f = *function;
  const std::int64_t b = result->getMin();
  const std::int64_t t = result->getMax();
  const std::int64_t d = x->getMin();
  const std::int64_t e = x->getMax();
  // Starts at the step that contains the min of x, so the steps before it are not visited.
  const std::int32_t firstStep = f.findStep(std::max(d, satfunction::firstPosition(f)));
  const auto steps = static_cast<std::int32_t>(f.stepValues.size());
  std::int64_t first = -1;
  // Declared outside the loop because it keeps the first matching step, where the backward scan
  // below stops.
  std::int32_t i = firstStep;
  for (; i >= 0 && i < steps; ++i) {
    const std::int64_t start = f.breakpoints[static_cast<std::size_t>(i)].first;
    if (start > e) break;
    const std::int64_t v = f.stepValues[static_cast<std::size_t>(i)];
    if (b <= v && v <= t) {
      // The step may have begun before the range of x, so its start is cut to the min of x.
      first = std::max(start, d);
      break;
    }
  }
  // No step within the range of x has an allowed value, so x cannot be present.
  if (first < 0) return x->setAbsent() || changed;
  std::int64_t last = first;
  for (std::int32_t j = f.findStep(std::min(e, f.horizon() - 1)); j >= i; --j) {
    const std::int64_t v = f.stepValues[static_cast<std::size_t>(j)];
    if (b <= v && v <= t) {
      // Step j ends just before breakpoint j + 1, so the breakpoints need one entry beyond the
      // last step. With value 2 on 0..9, 5 on 10..19 and 2 on 20..29, a result of 5 and x in
      // 3..27, the forward scan gives 10 and this line min(20 - 1, 27) = 19.
      last = std::min(f.breakpoints[static_cast<std::size_t>(j) + 1].first - 1, e);
      break;
    }
  }
  changed |= x->setMin(first);
  changed |= x->setMax(last);
  return changed;
}

// --- overlap of two intervals -------------------------------------------------------------------

SIntegerIntervalOverlapExpr::SIntegerIntervalOverlapExpr(SModel& model, SIntervalVar* a, SIntervalVar* b)
    : SIntegerRangeExpr(model), first(a), second(b) {
  // Presence is linked before the bounds are applied, as an absent result needs none.
  presenceFromOperands(first, second, result);
  if (!result->isAbsent()) soverlap::applyBounds(result, bounds());
}

SOverlapBounds SIntegerIntervalOverlapExpr::bounds() const {
  using namespace soverlap;
  const SIntervalDomain& a = first->domain;
  const SIntervalDomain& b = second->domain;
  // The overlap is the smallest of four terms: both lengths, end of a minus start of b, and end of
  // b minus start of a, the differences cut at 0. With a starting in 0..2, ending in 10..12 and of
  // length 10, and b starting in 6..7, ending in 14..15 and of length 8, lo is 10 - 7 = 3 and hi
  // is 12 - 6 = 6.
  const std::int64_t lo = std::min({a.lengthMin, b.lengthMin, std::max<std::int64_t>(0, subDown(a.endMin, b.startMax)),
                                    std::max<std::int64_t>(0, subDown(b.endMin, a.startMax))});
  const std::int64_t hi = std::min({a.lengthMax, b.lengthMax, std::max<std::int64_t>(0, subUp(a.endMax, b.startMin)),
                                    std::max<std::int64_t>(0, subUp(b.endMax, a.startMin))});
  return {lo, hi};
}

// The result speaks only of the case where both intervals are present. Its bounds may narrow the
// first one only if the presence of the first brings that of the second; otherwise the first could
// be present alone and free of them.
bool SIntegerIntervalOverlapExpr::firstNarrowable() const { return firstImpliesSecond || second->isPresent(); }
bool SIntegerIntervalOverlapExpr::secondNarrowable() const { return secondImpliesFirst || first->isPresent(); }

std::string SIntegerIntervalOverlapExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = overlap(" + first->print(false) + ", " + second->print(false) + ")";
}

void SIntegerIntervalOverlapExpr::finishConstruction() {
  if (first->isAbsent() || second->isAbsent()) {
    result->setAbsent();
    setFlag(sflag::kInactive);
    return;
  }
  if (first->isPresent() && second->isPresent()) {
    const SIntervalDomain& a = first->domain;
    const SIntervalDomain& b = second->domain;
    // Both are present and either one has no length or one ends before or when the other starts,
    // so the overlap is 0 for good and nothing is left to propagate.
    if (a.lengthMax == 0 || b.lengthMax == 0 || a.endMax <= b.startMin || b.endMax <= a.startMin) {
      result->setMax(0);
      result->setPresent();
      setFlag(sflag::kInactive);
    }
  }
}

void SIntegerIntervalOverlapExpr::attach() {
  SModel& m = *model;
  // The implications can only be asked when both intervals have a logical node. They are read once
  // here and then used by the two narrowable tests.
  if (first->logNode != nullptr && second->logNode != nullptr) {
    firstImpliesSecond = SIntervalVar::presenceImplies(*first, *second);
    secondImpliesFirst = SIntervalVar::presenceImplies(*second, *first);
  }
  bool exclusive = false;
  if (m.logNet != nullptr && first->logNode != nullptr && second->logNode != nullptr &&
      first->logNode->positive != nullptr && second->logNode->negative != nullptr) {
    // If the presence of the first implies the absence of the second, the two are never present
    // together. The result is then absent and no listener is needed.
    exclusive = m.logNet->graph.implies(first->logNode->positive, second->logNode->negative);
  }
  if (first->isAbsent() || second->isAbsent() || exclusive) {
    result->setAbsent();
    return;
  }
  using L = SListenerB0<SIntegerIntervalOverlapExpr>;
  auto* onOperand = m.addListener(std::make_unique<L>(this, &SIntegerIntervalOverlapExpr::propagateOperand, "propagateOperand"));
  auto* onResult = m.addListener(std::make_unique<L>(this, &SIntegerIntervalOverlapExpr::propagateResult, "propagateResult"));
  for (SIntervalVar* v : {first, second}) {
    if (!v->isPresenceFixed()) v->addPresenceListener(onOperand);
    v->addBoundsListener(onOperand);
    v->addFixedListener(onOperand);
  }
  // The result's lazy listener is the routine that runs from the operands; the operands' own, set
  // below, is the one that runs from the result.
  result->addLazyListener(onOperand);
  result->addPresenceListener(onResult);
  result->addBoundsListener(onResult);
  result->addFixedListener(onResult);
  first->addLazyListener(onResult);
  second->addLazyListener(onResult);
}

void SIntegerIntervalOverlapExpr::initialPropagation() {
  if (first->isAbsent() || second->isAbsent()) {
    result->setAbsent();
    return;
  }
  if (!result->isAbsent()) {
    // The result is present exactly when both operands are, so presence is passed both ways before
    // any bound is narrowed.
    if (first->isPresent() && second->isPresent()) result->setPresent();
    if (result->isPresent()) {
      first->setPresent();
      second->setPresent();
    }
    narrowFromResult();
    return;
  }
  // With the result absent the two cannot both be present. An operand whose presence brings the
  // other's must therefore be absent itself.
  if (firstNarrowable()) first->setAbsent();
  if (secondNarrowable()) second->setAbsent();
}

bool SIntegerIntervalOverlapExpr::propagateOperand() {
  if (first->isAbsent() || second->isAbsent()) return result->setAbsent();
  bool changed = false;
  if (result->isAbsent()) {
    // An absent result with one operand present forces the other out. With both still open nothing
    // follows here.
    if (first->isPresent()) changed |= second->setAbsent();
    if (second->isPresent()) changed |= first->setAbsent();
  }
  if (first->isPresent() && second->isPresent()) changed |= result->setPresent();
  if (result->isAbsent()) return changed;
  return narrowFromResult() || changed;
}

bool SIntegerIntervalOverlapExpr::propagateResult() {
  bool changed = pullResult();
  if (result->isAbsent()) {
    // Absence goes back only to an operand that cannot be present alone, by the same test that
    // governs its bounds.
    if (firstNarrowable()) changed |= first->setAbsent();
    if (secondNarrowable()) changed |= second->setAbsent();
    return changed;
  }
  if (result->isPresent()) {
    changed |= first->setPresent();
    changed |= second->setPresent();
  }
  return narrowFromResult() || changed;
}

// First bounds the result by the operands, then compares the result's range with those bounds.
// Only a side where the result is strictly tighter can teach the operands something.
bool SIntegerIntervalOverlapExpr::narrowFromResult() {
  using namespace soverlap;
  if (first->isAbsent() || second->isAbsent()) return false;
  const SOverlapBounds b = bounds();
  bool changed = applyBounds(result, b);
  // Applying the bounds may have settled presence, so it is tested again before the ranges are
  // read.
  if (result->isAbsent() || first->isAbsent() || second->isAbsent()) return changed;
  const std::int64_t rlo = result->getMin();
  const std::int64_t rhi = result->getMax();
  // The result asks for more overlap than the operands guarantee, so each of the four terms must
  // reach rlo.
  if (rlo > b.lo) {
    if (firstNarrowable()) {
      changed |= first->setLengthMin(rlo);
      // The end of the first must lie at least rlo after the start of the second, and its start at
      // least rlo before the other's end. With the second starting at 6 or later, ending by 15 and
      // rlo = 4, the first ends at 10 or later and starts by 11.
      changed |= first->setEndMin(addDown(second->domain.startMin, rlo));
      changed |= first->setStartMax(subUp(second->domain.endMax, rlo));
    }
    // Reads the domain of the first as just narrowed, which is why its absence is tested again.
    if (secondNarrowable() && !first->isAbsent()) {
      changed |= second->setLengthMin(rlo);
      changed |= second->setEndMin(addDown(first->domain.startMin, rlo));
      changed |= second->setStartMax(subUp(first->domain.endMax, rlo));
    }
  }
  if (rhi < b.hi && !first->isAbsent() && !second->isAbsent()) {
    const SIntervalDomain a = first->domain;
    const SIntervalDomain c = second->domain;
    // The smallest value each of the four terms can take. The overlap stays within rhi only if at
    // least one term does.
    const std::int64_t smallest[4] = {a.lengthMin, c.lengthMin, subDown(a.endMin, c.startMax),
                                      subDown(c.endMin, a.startMax)};
    int count = 0, which = -1;
    for (int k = 0; k < 4; ++k) {
      if (smallest[k] <= rhi) {
        ++count;
        which = k;
      }
    }
    // A single term that can still reach rhi must do so; with two or more, none is forced. In the
    // example at bounds() the smallest values are 10, 8, 3 and 12, so rhi = 4 leaves only the
    // third: the first ends by 7 + 4 = 11 and the second starts at 10 - 4 = 6 or later.
    if (count == 1) {
      // Both permissions are read before any change, so narrowing one operand does not alter the
      // right to narrow the other.
      const bool fa = firstNarrowable();
      const bool fb = secondNarrowable();
      switch (which) {
        case 0:
          if (fa) changed |= first->setLengthMax(rhi);
          break;
        case 1:
          if (fb) changed |= second->setLengthMax(rhi);
          break;
        case 2:
          // Both lines come from one inequality, end of the first minus start of the second at
          // most rhi, solved for each side with the other at its loosest bound.
          if (fa) changed |= first->setEndMax(addUp(c.startMax, rhi));
          if (fb) changed |= second->setStartMin(subDown(a.endMin, rhi));
          break;
        // The remaining index, 3: end of the second minus start of the first at most rhi.
        default:
          if (fa) changed |= first->setStartMin(subDown(c.endMin, rhi));
          if (fb) changed |= second->setEndMax(addUp(a.startMax, rhi));
          break;
      }
    }
  }
  return changed;
}

// --- overlap with a window ------------------------------------------------------------------------

SIntegerIntervalOverlapCstExpr::SIntegerIntervalOverlapCstExpr(SModel& model, SIntervalVar* a, std::int64_t c,
                                                               std::int64_t d)
    : SIntegerRangeExpr(model), interval(a), windowStart(c), windowEnd(d) {
  presenceFromOperand(interval, result);
  if (!result->isAbsent()) soverlap::applyBounds(result, bounds());
}

SOverlapBounds SIntegerIntervalOverlapCstExpr::bounds() const {
  using namespace soverlap;
  const SIntervalDomain& a = interval->domain;
  const std::int64_t c = windowStart;
  const std::int64_t d = windowEnd;
  // The window's length as an upper bound; an undefined one bounds nothing.
  const std::int64_t w = subUp(d, c);
  // The same four terms as for two intervals, with the window as a fixed second one.
  const std::int64_t lo = std::min({a.lengthMin, w, std::max<std::int64_t>(0, subDown(a.endMin, c)),
                                    std::max<std::int64_t>(0, subDown(d, a.startMax))});
  const std::int64_t hi = std::min({a.lengthMax, w, std::max<std::int64_t>(0, subUp(a.endMax, c)),
                                    std::max<std::int64_t>(0, subUp(d, a.startMin))});
  // Cutting lo at 0 makes a reversed window fail: for 8..5 the window length is -3, so hi is -3
  // and lo is 0, and applyBounds empties the result. Without the cut both would be -3 and pass as
  // a range.
  return {std::max<std::int64_t>(lo, 0), hi};
}

std::string SIntegerIntervalOverlapCstExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = overlap(" + interval->print(false) + ", " + soverlap::windowText(windowStart, windowEnd) + ")";
}

void SIntegerIntervalOverlapCstExpr::finishConstruction() {
  const SIntervalDomain& a = interval->domain;
  const std::int64_t c = windowStart;
  const std::int64_t d = windowEnd;
  // A present interval that has no length, or whose window is a point or lies wholly to one side,
  // overlaps by 0 for good.
  if (interval->isPresent() && (a.lengthMax == 0 || c == d || c >= a.endMax || a.startMin >= d)) {
    result->setMax(0);
    result->setPresent();
    setFlag(sflag::kInactive);
  } else if (interval->isAbsent()) {
    result->setAbsent();
    setFlag(sflag::kInactive);
  } else if (interval->isPresent()) {
    result->setPresent();
    // With the interval fixed the value is exact: 3..9 against the window 5..20 gives 9 - 5 = 4.
    if (interval->isFixed()) {
      const std::int64_t lo = std::max(a.startMin, c);
      const std::int64_t hi = std::min(a.endMax, d);
      const std::int64_t v = hi <= lo ? 0 : saturatingSub(hi, lo);
      result->setRange(v, v);
      setFlag(sflag::kInactive);
    } else if (c >= a.startMax && a.endMin >= d) {
      // The interval starts by the window's start and ends no earlier than its end wherever it is
      // placed, so the overlap is the whole window: 7 for the window 5..12. An interval still
      // optional reaches none of these cases and stays active.
      const std::int64_t w = saturatingSub(d, c);
      result->setRange(w, w);
      setFlag(sflag::kInactive);
    }
  }
}

void SIntegerIntervalOverlapCstExpr::attach() {
  if (interval->isAbsent()) {
    result->setAbsent();
    return;
  }
  SModel& m = *model;
  using L = SListenerB0<SIntegerIntervalOverlapCstExpr>;
  auto* onOperand =
      m.addListener(std::make_unique<L>(this, &SIntegerIntervalOverlapCstExpr::propagateOperand, "propagateOperand"));
  auto* onResult =
      m.addListener(std::make_unique<L>(this, &SIntegerIntervalOverlapCstExpr::propagateResult, "propagateResult"));
  if (!interval->isPresenceFixed()) interval->addPresenceListener(onOperand);
  interval->addBoundsListener(onOperand);
  interval->addFixedListener(onOperand);
  result->addLazyListener(onOperand);
  result->addPresenceListener(onResult);
  result->addBoundsListener(onResult);
  result->addFixedListener(onResult);
  interval->addLazyListener(onResult);
}

void SIntegerIntervalOverlapCstExpr::initialPropagation() {
  if (interval->isAbsent()) {
    result->setAbsent();
    return;
  }
  if (result->isAbsent()) {
    // The window is always there, so absence passes straight back to the interval with no
    // implication to check.
    interval->setAbsent();
    return;
  }
  if (interval->isPresent()) result->setPresent();
  if (result->isPresent()) interval->setPresent();
  narrowFromResult();
}

bool SIntegerIntervalOverlapCstExpr::propagateOperand() {
  if (interval->isAbsent()) return result->setAbsent();
  bool changed = false;
  // Presence is passed on before the bounds, so that narrowFromResult works on settled states.
  if (interval->isPresent()) changed |= result->setPresent();
  if (result->isAbsent()) return interval->setAbsent() || changed;
  return narrowFromResult() || changed;
}

bool SIntegerIntervalOverlapCstExpr::propagateResult() {
  bool changed = pullResult();
  if (result->isAbsent()) return interval->setAbsent() || changed;
  if (result->isPresent()) changed |= interval->setPresent();
  return narrowFromResult() || changed;
}

// Same scheme as for two intervals, but with no permission test: the result is present exactly
// when the interval is, so its bounds hold whenever the interval is present.
bool SIntegerIntervalOverlapCstExpr::narrowFromResult() {
  using namespace soverlap;
  if (interval->isAbsent()) return false;
  const SOverlapBounds b = bounds();
  bool changed = applyBounds(result, b);
  if (result->isAbsent() || interval->isAbsent()) return changed;
  const std::int64_t rlo = result->getMin();
  const std::int64_t rhi = result->getMax();
  const std::int64_t c = windowStart;
  const std::int64_t d = windowEnd;
  if (rlo > b.lo) {
    changed |= interval->setLengthMin(rlo);
    // With the window 5..12 and rlo = 3, the interval must end at 8 or later and start by 9.
    changed |= interval->setEndMin(addDown(c, rlo));
    changed |= interval->setStartMax(subUp(d, rlo));
  }
  if (rhi < b.hi && !interval->isAbsent()) {
    const SIntervalDomain a = interval->domain;
    // The window's length is left out because it cannot be what keeps the overlap within rhi: b.hi
    // is at most that length, and rhi is below b.hi here.
    const std::int64_t smallest[3] = {a.lengthMin, subDown(a.endMin, c), subDown(d, a.startMax)};
    int count = 0, which = -1;
    for (int k = 0; k < 3; ++k) {
      if (smallest[k] <= rhi) {
        ++count;
        which = k;
      }
    }
    // With the window 5..12 and an interval of length 4 that starts in 6..10 and ends in 10..14,
    // the smallest values are 4, 5 and 2. For rhi = 3 only the last fits, so the interval starts
    // at 12 - 3 = 9 or later.
    if (count == 1) {
      if (which == 0) {
        changed |= interval->setLengthMax(rhi);
      } else if (which == 1) {
        changed |= interval->setEndMax(addUp(c, rhi));
      } else {
        changed |= interval->setStartMin(subDown(d, rhi));
      }
    }
  }
  return changed;
}

}  // namespace vorlan
