// Interval intersections. The operand side bounds the result by the
// operands; the result side narrows each operand to the union of what the
// result's state leaves it: meeting the window (or the other members) with
// the result's bounds when the result may be present, missing it when the
// result may be absent.
//
// Window ends may be infinite: every bound sum saturates, so e + 1 and
// s - 1 stay at the infinity instead of wrapping.
#include "scheduling/expressions/interval/SIntervalIntersectionExprs.h"

#include <algorithm>
#include <memory>

#include "presolve/Interval.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace sintersection {

// A saturating sum that never answers the undefined value: an undefined
// sum counts as the given fallback.
std::int64_t addOr(std::int64_t a, std::int64_t b, std::int64_t fallback) {
  const std::int64_t v = saturatingAdd(a, b);
  return v == kSUndefined ? fallback : v;
}

// The caller chooses the fallback by what an undefined difference should mean to it:
// propagateOperand passes 0, so that no length bound is pushed to the result.
std::int64_t subOr(std::int64_t a, std::int64_t b, std::int64_t fallback) {
  const std::int64_t v = saturatingSub(a, b);
  return v == kSUndefined ? fallback : v;
}

// The start and end bounds of one case of an operand's state.
struct Box {
  std::int64_t startMin, startMax, endMin, endMax;
  // Equal bounds are still feasible, only crossed ones are not. The lengths take no part in this
  // test.
  bool feasible() const { return startMin <= startMax && endMin <= endMax; }
};

std::string windowText(std::int64_t s, std::int64_t e) {
  if (s == e) return std::to_string(s);
  return std::to_string(s) + ".." + std::to_string(e);
}

}  // namespace sintersection

// --- with a window ---------------------------------------------------------------------------

SIntervalIntersectionCstExpr::SIntervalIntersectionCstExpr(SModel& model, SIntervalVar* x, std::int64_t s,
                                                           std::int64_t e)
    : SIntervalExpr(model), operand(x), constStart(s), constEnd(e) {
  // An absent operand settles the result. Otherwise only the outer bounds are narrowed here: with
  // x within 0..20 and the window 5..12, the result starts at 5 or later and ends at 12 or
  // earlier. The inner bounds wait for propagateOperand.
  if (x->isAbsent()) {
    result->setAbsent();
  } else {
    result->setStartMin(std::max(x->domain.startMin, s));
    result->setEndMax(std::min(x->domain.endMax, e));
  }
}

std::string SIntervalIntersectionCstExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = intersection(" + operand->print(false) + ", " +
         sintersection::windowText(constStart, constEnd) + ")";
}

// No arc is added. This step only tries to settle the result for good, and kInactive is set just
// where nothing is left to propagate.
void SIntervalIntersectionCstExpr::addPrecedenceArcs() {
  SIntervalVar* x = operand;
  if (x->isAbsent()) {
    result->setAbsent();
    setFlag(sflag::kInactive);
    return;
  }
  const SIntervalDomain& d = x->domain;
  // Both ends must be fixed, since only then are lo and hi the exact ends of the common part.
  if (d.startMin != d.startMax || d.endMin != d.endMax) return;
  const std::int64_t lo = std::max(d.startMin, constStart);
  const std::int64_t hi = std::min(d.endMin, constEnd);
  // The test on hi and lo is strict because touching counts as meeting: x = 3..8 with the window
  // 8..12 gives lo = hi = 8, a common part of length 0. With the window 9..12, lo = 9 exceeds hi =
  // 8 and the result is absent.
  if (d.endMin < d.startMin || hi < lo) {
    result->setAbsent();
    setFlag(sflag::kInactive);
    return;
  }
  // The common part is known, but the result's presence still follows that of x, so the expression
  // stays active to link the two.
  if (!x->isPresent()) return;
  result->setPresent();
  result->setStartRange(lo, lo);
  result->setEndRange(hi, hi);
  setFlag(sflag::kInactive);
}

// Each variable's bounds wake the routine that carries its change to the other side. The lazy
// listeners are crossed: a variable's lazy listener is the routine that narrows that same
// variable.
void SIntervalIntersectionCstExpr::attach() {
  if (operand->isAbsent()) {
    result->setAbsent();
    return;
  }
  SModel& m = *model;
  using L = SListenerB0<SIntervalIntersectionCstExpr>;
  auto* onOperand =
      m.addListener(std::make_unique<L>(this, &SIntervalIntersectionCstExpr::propagateOperand, "propagateOperand"));
  auto* onResult =
      m.addListener(std::make_unique<L>(this, &SIntervalIntersectionCstExpr::propagateResult, "propagateResult"));
  // Presence is listened to only while it is still open; the bounds are listened to in either
  // case.
  if (!operand->isPresenceFixed()) operand->addPresenceListener(onOperand);
  operand->addBoundsListener(onOperand);
  if (!result->isPresenceFixed()) result->addPresenceListener(onResult);
  result->addBoundsListener(onResult);
  operand->addFixedListener(onOperand);
  result->addFixedListener(onResult);
  operand->addLazyListener(onResult);
  result->addLazyListener(onOperand);
}

// The result's start is max(start of x, s) and its end is min(end of x, e), so each bound of x is
// clamped to the window and handed on. The narrowing of x is left to propagateResult, called at
// the end.
bool SIntervalIntersectionCstExpr::propagateOperand() {
  using namespace sintersection;
  SIntervalVar* x = operand;
  if (x->isAbsent()) return result->setAbsent();
  const std::int64_t s = constStart;
  const std::int64_t e = constEnd;
  const SIntervalDomain d = x->domain;
  bool changed = false;
  changed |= result->setStartMin(std::max(d.startMin, s));
  changed |= result->setStartMax(std::max(d.startMax, s));
  changed |= result->setEndMin(std::min(d.endMin, e));
  changed |= result->setEndMax(std::min(d.endMax, e));
  changed |= result->setLengthMax(d.lengthMax);
  // With the window 5..12, a start of x in 3..6 and an end in 9..14, the test holds (9 >= 5 and 6
  // <= 12) and least is 9 - 6 = 3. When x may start after its earliest end, least can be negative.
  // The two still meet, but no length is guaranteed.
  if (d.endMin >= s && d.startMax <= e) {
    // x meets the window whenever present: the common part is at least
    // from the latest start to the earliest end.
    const std::int64_t least = subOr(std::min(d.endMin, e), std::max(d.startMax, s), 0);
    if (least > 0) changed |= result->setLengthMin(least);
    if (x->isPresent()) changed |= result->setPresent();
  }
  // The call stands first so that it runs even when changed is already true; the other order would
  // skip the narrowing of x.
  return propagateResult() || changed;
}

// Splits x into at most three cases (it meets the window, lies before it, or lies after it),
// bounds each case separately, then gives x the hull of the feasible ones. The result is pulled
// first so that the bounds read below are current in lazy mode.
bool SIntervalIntersectionCstExpr::propagateResult() {
  using namespace sintersection;
  bool changed = pullResult();
  SIntervalVar* x = operand;
  if (x->isAbsent()) return changed;
  const std::int64_t s = constStart;
  const std::int64_t e = constEnd;
  // Both domains are copied, so every case is built from the same state even though x is changed
  // further down.
  const SIntervalDomain d = x->domain;
  const SIntervalDomain h = result->domain;
  const bool mayBePresent = !result->isAbsent();
  const bool mayBeAbsent = !result->isPresent();
  if (result->isPresent()) changed |= x->setPresent();
  Box cases[3];
  bool feasible[3] = {false, false, false};
  if (mayBePresent) {
    // x meets the window and its part inside agrees with the result.
    Box a{d.startMin, std::min({d.startMax, h.startMax, e}), std::max({d.endMin, h.endMin, s}), d.endMax};
    // The result's start is max(start of x, s), so a value above s can only come from x. With s =
    // 5, a result start min of 7 forces x to start at 7 or later, while a start min of 5 tells
    // nothing, as x may start long before the window.
    if (h.startMin > s) a.startMin = std::max(a.startMin, h.startMin);
    if (h.endMax < e) a.endMax = std::min(a.endMax, h.endMax);
    cases[0] = a;
    feasible[0] = a.feasible() && !result->domain.startEmpty() && !result->domain.endEmpty();
  }
  if (mayBeAbsent) {
    // x ends before the window starts, or starts after it ends.
    const std::int64_t before = subOr(s, 1, kSMinusInf);
    Box b{d.startMin, std::min(d.startMax, subOr(before, d.lengthMin, kSMinusInf)), d.endMin, std::min(d.endMax, before)};
    // The mirror case: with e = 12, x starts at 13 or later and ends at least its length min after
    // that.
    const std::int64_t after = addOr(e, 1, kSPlusInf);
    const std::int64_t startAfter = std::max(d.startMin, after);
    Box c{startAfter, d.startMax, std::max(d.endMin, addOr(startAfter, d.lengthMin, kSPlusInf)), d.endMax};
    cases[1] = b;
    cases[2] = c;
    // An infinite window end leaves no room beyond it, whatever the saturated bounds say.
    feasible[1] = b.feasible() && s != kSMinusInf;
    feasible[2] = c.feasible() && e != kSPlusInf;
  }
  // The hull starts crossed, so the first feasible case replaces all four bounds.
  Box u{kSPlusInf, kSMinusInf, kSPlusInf, kSMinusInf};
  bool any = false;
  // Gaps between cases are lost, but a dead case sharpens the bounds. With the result absent, the
  // window 10..12, a length min of 4 and x starting in 7..20, the case before needs a start by 5
  // and fails, so x must start at 13 or later.
  for (int k = 0; k < 3; ++k) {
    if (!feasible[k]) continue;
    any = true;
    u.startMin = std::min(u.startMin, cases[k].startMin);
    u.startMax = std::max(u.startMax, cases[k].startMax);
    u.endMin = std::min(u.endMin, cases[k].endMin);
    u.endMax = std::max(u.endMax, cases[k].endMax);
  }
  if (!any) return x->setAbsent() || changed;
  changed |= x->setStartMin(u.startMin);
  changed |= x->setStartMax(u.startMax);
  changed |= x->setEndMin(u.endMin);
  changed |= x->setEndMax(u.endMax);
  // Once meeting the window is the only case left, the result is a part of x, so x is at least as
  // long. While x may still miss the window, this bound would not hold.
  if (feasible[0] && !feasible[1] && !feasible[2] && !x->isAbsent()) changed |= x->setLengthMin(h.lengthMin);
  return changed;
}

// --- of a list ---------------------------------------------------------------------------------

SIntervalIntersectionExpr::SIntervalIntersectionExpr(SModel& model, const std::vector<SIntervalVar*>& list)
    : SIntervalExpr(model), members(list) {
  // std::unique only drops equal neighbours, so the sort must come first. Duplicates would also
  // upset propagateAll, which counts open members and candidates and acts when the count is
  // exactly one.
  std::stable_sort(members.begin(), members.end(), [](const SIntervalVar* a, const SIntervalVar* b) { return a->id < b->id; });
  members.erase(std::unique(members.begin(), members.end()), members.end());
  for (const SIntervalVar* m : members) {
    if (m->isAbsent()) {
      result->setAbsent();
      setFlag(sflag::kInactive);
      return;
    }
  }
  // Each setter call can only tighten the result, so the loop leaves the largest start min and the
  // smallest end max: windows 0..10 and 4..20 give 4..10.
  for (const SIntervalVar* m : members) {
    result->setStartMin(m->domain.startMin);
    result->setEndMax(m->domain.endMax);
    result->setLengthMax(m->domain.lengthMax);
  }
}

std::string SIntervalIntersectionExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = intersection([" + joinObjectsIndexed(asObjects(members), ", ", {}, false) + "])";
}

void SIntervalIntersectionExpr::finishConstruction() {
  if (isInactive()) return;
  // An absent result has no bounds worth reading, so the members alone decide.
  std::int64_t lo = result->isAbsent() ? kSMinusInf : result->domain.startMin;
  std::int64_t hi = result->isAbsent() ? kSPlusInf : result->domain.endMax;
  for (const SIntervalVar* m : members) {
    if (m->isAbsent()) {
      // A crossed pair, so an absent member takes the same exit as windows without a common point.
      lo = 1;
      hi = -1;
      break;
    }
    lo = std::max(lo, m->domain.startMin);
    hi = std::min(hi, m->domain.endMax);
  }
  // Windows that share a single point, such as 4..10 and 10..20, pass this test, as a common part
  // of length 0 is allowed.
  if (hi < lo) {
    result->setAbsent();
    setFlag(sflag::kInactive);
  }
}

void SIntervalIntersectionExpr::addPrecedenceArcs() {
  if (isInactive() || result->isAbsent() || model->precNet == nullptr) return;
  SPrecNet& net = *model->precNet;
  auto link = [&net](SPrecNetArc* arc, SPrecNetNode* u, SPrecNetNode* v) {
    // The arc goes into the network in any case, but is attached here only if the network is
    // already active.
    net.network.addArc(u->index(), v->index(), arc);
    if (net.active != 0) arc->attach();
  };
  const bool present = result->isPresent();
  for (SIntervalVar* m : members) {
    // While the result is optional, the arc depends on the result's presence: the result is the
    // target of the start arc and the source of the end arc, hence the two different kinds.
    link(present ? net.addFullArc(0) : net.addOnTargetArc(0), m->startNode, result->startNode);
    link(present ? net.addFullArc(0) : net.addOnSourceArc(0), result->endNode, m->endNode);
  }
}

// Gives back the spare capacity that dropping duplicates may have left.
void SIntervalIntersectionExpr::releaseListeners() { members.shrink_to_fit(); }

void SIntervalIntersectionExpr::attach() {
  SModel& m = *model;
  // One routine serves every event, because each deduction in propagateAll looks at all members
  // together.
  auto* all = m.addListener(std::make_unique<SListenerB0<SIntervalIntersectionExpr>>(
      this, &SIntervalIntersectionExpr::propagateAll, "propagateAll"));
  for (SIntervalVar* v : members) {
    if (!v->isPresenceFixed()) v->addPresenceListener(all);
    if (v->isFixed()) continue;
    v->addBoundsListener(all);
    v->addFixedListener(all);
    v->addLazyListener(all);
  }
  if (!result->isPresenceFixed()) result->addPresenceListener(all);
  if (!result->isFixed()) {
    result->addBoundsListener(all);
    result->addFixedListener(all);
    result->addLazyListener(all);
  }
}

// Works in order: presence first, then the operands' bounds on the result, then, only for a
// present result, the result's bounds on the members.
bool SIntervalIntersectionExpr::propagateAll() {
  bool changed = pullResult();
  for (const SIntervalVar* m : members) {
    if (m->isAbsent()) return result->setAbsent() || changed;
  }
  // Without this exit an empty list would keep the infinite starting values below, pass the
  // surelyMeet test with no open member and make the result present.
  if (members.empty()) return changed;
  if (result->isPresent()) {
    for (SIntervalVar* m : members) changed |= m->setPresent();
  }
  // The operand side: the result starts at the latest start and ends at the
  // earliest end.
  std::int64_t startLo = kSMinusInf, startHi = kSMinusInf, endLo = kSPlusInf, endHi = kSPlusInf;
  std::int64_t lengthHi = kSPlusInf;
  std::uint32_t notPresent = 0;
  SIntervalVar* open = nullptr;
  for (const SIntervalVar* m : members) {
    const SIntervalDomain& d = m->domain;
    // The result's start is the maximum of the members' starts, so both its bounds are maxima:
    // starts in 0..5 and 3..4 give 3..5. The ends mirror this with minima.
    startLo = std::max(startLo, d.startMin);
    startHi = std::max(startHi, d.startMax);
    endLo = std::min(endLo, d.endMin);
    endHi = std::min(endHi, d.endMax);
    lengthHi = std::min(lengthHi, d.lengthMax);
    if (!m->isPresent()) {
      ++notPresent;
      // Holds the last open member seen, so it is used only when notPresent is 1.
      open = const_cast<SIntervalVar*>(m);
    }
  }
  changed |= result->setStartMin(startLo);
  changed |= result->setStartMax(startHi);
  changed |= result->setEndMin(endLo);
  changed |= result->setEndMax(endHi);
  changed |= result->setLengthMax(lengthHi);
  // Even the latest start is no later than the earliest end, so the members meet wherever they are
  // placed.
  const bool surelyMeet = startHi <= endLo;
  if (notPresent == 0 && surelyMeet) changed |= result->setPresent();
  if (result->isAbsent()) {
    // One member left open while the others, present, surely meet it: it
    // cannot be present.
    if (notPresent == 1 && surelyMeet) changed |= open->setAbsent();
    // With two or more open members, any one of them could be the absent one, so nothing follows.
    return changed;
  }
  // While the result may still be absent the members are free to miss each other, so its bounds do
  // not bind them yet.
  if (!result->isPresent()) return changed;
  const SIntervalDomain h = result->domain;
  // Every member starts no later than the result and ends no earlier; the
  // only member that can give the result's start (or end) takes it.
  SIntervalVar* startCandidate = nullptr;
  SIntervalVar* endCandidate = nullptr;
  int startCount = 0, endCount = 0;
  for (SIntervalVar* m : members) {
    changed |= m->setStartMax(h.startMax);
    changed |= m->setEndMin(h.endMin);
    if (m->isAbsent()) return changed;
    // The result's start is some member's start. With a result start in 6..9, a member that must
    // start by 4 cannot be the one that gives it.
    if (m->domain.startMax >= h.startMin) {
      ++startCount;
      startCandidate = m;
    }
    if (m->domain.endMin <= h.endMax) {
      ++endCount;
      endCandidate = m;
    }
  }
  // No member can give one of the ends, which contradicts a present result; the crossed range
  // 1..-1 reports it.
  if (startCount == 0 || endCount == 0) return result->setStartRange(1, -1) || changed;
  if (startCount == 1) {
    // The exchange goes both ways: with a result start in 6..9 and a candidate start in 7..12, the
    // candidate becomes 7..9 and then the result does too.
    changed |= startCandidate->setStartRange(h.startMin, h.startMax);
    changed |= result->setStartRange(startCandidate->domain.startMin, startCandidate->domain.startMax);
  }
  if (endCount == 1) {
    changed |= endCandidate->setEndRange(h.endMin, h.endMax);
    changed |= result->setEndRange(endCandidate->domain.endMin, endCandidate->domain.endMax);
  }
  return changed;
}

}  // namespace vorlan
