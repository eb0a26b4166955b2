// The boolean connectives. The binary or and and are the maximum and the
// minimum over 0/1 values; xor decides once two of its three variables are
// fixed. The n-ary forms watch two members for presence and two for value
// in normal mode, so that a member event costs constant time unless it
// concerns a watched member, and count decided members in lazy mode.
#include "scheduling/expressions/bool/SBoolConnectiveExprs.h"

#include <algorithm>
#include <memory>

#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/bool/SBoolPairListeners.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace sconnective {

// Writes value only when the range holds a single value; on false the caller's variable keeps what
// it had. Presence is not examined, so an optional variable with one value left counts as fixed
// here.
bool fixedAt(const SIntegerVar* v, std::int64_t& value) {
  const SIntRange r = v->getRange();
  if (r.min != r.max) return false;
  value = r.min;
  return true;
}

}  // namespace sconnective

// --- binary connectives -------------------------------------------------------------

template <SConnective C>
SBoolBinaryConnectiveExpr<C>::SBoolBinaryConnectiveExpr(SModel& model, SIntegerVar* first, SIntegerVar* second)
    : SIntegerBoolBinaryExpr<SIntegerVar, SIntegerVar>(model, first, second) {
  presenceFromOperands(x, y, result);
}

template <SConnective C>
std::string SBoolBinaryConnectiveExpr<C>::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  const char* op = C == SConnective::Or ? " || " : C == SConnective::Xor ? " ^ " : " && ";
  return text + " = " + x->print(false) + op + y->print(false);
}

template <SConnective C>
void SBoolBinaryConnectiveExpr<C>::attach() {
  sboolpair::attachBoolPair(this);
}

// Sends what the result already knows to the operands first, then lets the operands' presence and
// values act on the result.
template <SConnective C>
void SBoolBinaryConnectiveExpr<C>::initialPropagation() {
  propagateResult();
  propagateOperand();
}

// The value step shared by both propagate routines, which reach it only when neither the result
// nor an operand is absent. The result is narrowed in either case, but an operand only when the
// other one is present: otherwise the result may end up absent, and its value would say nothing
// about that operand.
template <SConnective C>
bool SBoolBinaryConnectiveExpr<C>::valueRule() {
  bool changed = false;
  if constexpr (C == SConnective::Xor) {
    std::int64_t vx = 0, vy = 0, vb = 0;
    const bool fx = sconnective::fixedAt(x, vx);
    const bool fy = sconnective::fixedAt(y, vy);
    const bool fb = sconnective::fixedAt(result, vb);
    // Xor is the sum modulo 2: 1 and 1 give 2 % 2 = 0. The same sum also solves for an operand,
    // since x = y xor b: with y = 1 and b = 0 it gives x = 1.
    if (fx && fy) changed |= result->setRange((vx + vy) % 2, (vx + vy) % 2);
    if (y->isPresent() && fy && fb) changed |= x->setRange((vy + vb) % 2, (vy + vb) % 2);
    if (x->isPresent() && fx && fb) changed |= y->setRange((vx + vb) % 2, (vx + vb) % 2);
  } else {
    constexpr bool kAnd = C == SConnective::And;
    const SIntRange X = x->getRange();
    const SIntRange Y = y->getRange();
    if (kAnd) {
      // One operand at 0 is enough: X = [0,1] and Y = [0,0] give [0,0], while Y = [1,1] leaves the
      // result at [0,1].
      changed |= result->setRange(std::min(X.min, Y.min), std::min(X.max, Y.max));
    } else {
      changed |= result->setRange(std::max(X.min, Y.min), std::max(X.max, Y.max));
    }
    // Narrows v from the result and the other operand. For the and, v is never below the result,
    // so a result of 1 makes v 1; a result of 0 lowers v only when the other operand cannot
    // account for it, that is when 0 is below the other's minimum of 1. The or mirrors this:
    // result 1 with the other at 0 makes v 1.
    auto step = [&](SIntegerVar* v, SIntegerVar* other) {
      if (kAnd) {
        changed |= v->setMin(result->getMin());
        if (result->getMax() < other->getMin()) changed |= v->setMax(result->getMax());
      } else {
        changed |= v->setMax(result->getMax());
        if (other->getMax() < result->getMin()) changed |= v->setMin(result->getMin());
      }
    };
    // Both callers turn away an absent result, so this catches one that became absent through the
    // setRange just above; its bounds must not reach the operands.
    if (result->isAbsent()) return changed;
    if (y->isPresent()) step(x, y);
    if (x->isPresent()) step(y, x);
  }
  return changed;
}

template <SConnective C>
bool SBoolBinaryConnectiveExpr<C>::propagateOperand() {
  bool changed = false;
  if (x->isAbsent() || y->isAbsent()) return result->setAbsent();
  if (result->isAbsent()) {
    // The operands cannot both be present without a result, so a present one sends the other
    // absent. While neither is known to be present, nothing follows yet.
    if (x->isPresent()) changed |= y->setAbsent();
    if (y->isPresent()) changed |= x->setAbsent();
  }
  if (x->isPresent() && y->isPresent()) changed |= result->setPresent();
  if (result->isAbsent()) return changed;
  // valueRule is named first so that the short circuit cannot skip it when something has already
  // changed.
  return valueRule() || changed;
}

template <SConnective C>
bool SBoolBinaryConnectiveExpr<C>::propagateResult() {
  bool changed = pullResult();
  if (result->isAbsent()) {
    // An absent result does not tell which operand is missing, so each one is made absent only if
    // its own test allows it.
    if (mayNarrowFirst()) changed |= x->setAbsent();
    if (mayNarrowSecond()) changed |= y->setAbsent();
    return changed;
  }
  if (result->isPresent()) {
    changed |= x->setPresent();
    changed |= y->setPresent();
  }
  if (result->isAbsent() || x->isAbsent() || y->isAbsent()) return changed;
  return valueRule() || changed;
}

// The header declares these instantiations extern and the member bodies live here, so a new
// connective needs its own line in both places.
template class SBoolBinaryConnectiveExpr<SConnective::Or>;
template class SBoolBinaryConnectiveExpr<SConnective::Xor>;
template class SBoolBinaryConnectiveExpr<SConnective::And>;

// --- n-ary or and and ---------------------------------------------------------------

template <bool Or>
SBoolSetConnectiveExpr<Or>::SBoolSetConnectiveExpr(SModel& model, const std::vector<SIntegerVar*>& list)
    : SIntegerBoolExpr(model), members(list) {
  // Only present members may bound the result at this point; an optional one could still drop out
  // and take no part. For the or, a present member with minimum 1 already lifts the result's
  // minimum to 1.
  for (SIntegerVar* m : members) {
    if (!m->isPresent()) continue;
    result->setPresent();
    if (Or) {
      result->setMin(m->getMin());
    } else {
      result->setMax(m->getMax());
    }
  }
}

template <bool Or>
std::string SBoolSetConnectiveExpr<Or>::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + (Or ? " = or([" : " = and([") + joinObjects(asObjects(members), ", ") + "])";
}

template <bool Or>
void SBoolSetConnectiveExpr<Or>::releaseListeners() {
  members.shrink_to_fit();
}

// Counters and watches are derived from the members' domains, and the watches only ever move
// forward, so both are rebuilt from the start of the list.
template <bool Or>
void SBoolSetConnectiveExpr<Or>::restore() {
  recount();
  initWatches();
}

// A member already fixed at the deciding value still qualifies, as does one whose presence is
// open.
template <bool Or>
bool SBoolSetConnectiveExpr<Or>::isCandidate(const SIntegerVar* m) const {
  return !m->isAbsent() && (Or ? m->getMax() == 1 : m->getMin() == 0);
}

template <bool Or>
bool SBoolSetConnectiveExpr<Or>::watchNotAbsent(std::int32_t w) const {
  return w >= 0 && !members[static_cast<std::size_t>(w)]->isAbsent();
}

template <bool Or>
bool SBoolSetConnectiveExpr<Or>::watchIsCandidate(std::int32_t w) const {
  return w >= 0 && isCandidate(members[static_cast<std::size_t>(w)]);
}

// Each member falls into at most one counter. One at the opposite value whose presence is open is
// in neither, and so is a present one at the deciding value, which keeps the sum below the member
// count.
template <bool Or>
void SBoolSetConnectiveExpr<Or>::recount() {
  absentCount = 0;
  decidedCount = 0;
  for (const SIntegerVar* m : members) {
    if (m->isAbsent()) {
      ++absentCount;
    } else if (m->isPresent() && isOpposite(m)) {
      ++decidedCount;
    }
  }
}

// Takes the first two qualifying members for each pair and leaves -1 in unfilled slots. For an or
// over an absent member, an optional 0 and a free optional, the presence watches become 1 and 2,
// the value watches 2 and -1, and the opposite watch 1. Nothing is propagated here.
template <bool Or>
void SBoolSetConnectiveExpr<Or>::initWatches() {
  presenceWatches[0] = presenceWatches[1] = -1;
  valueWatches[0] = valueWatches[1] = -1;
  oppositeWatch = 0;
  while (static_cast<std::size_t>(oppositeWatch) < members.size() &&
         (members[static_cast<std::size_t>(oppositeWatch)]->isAbsent() ||
          isDeciding(members[static_cast<std::size_t>(oppositeWatch)])))
    ++oppositeWatch;
  int p = 0, t = 0;
  for (std::size_t i = 0; i < members.size() && (p < 2 || t < 2); ++i) {
    const SIntegerVar* m = members[i];
    if (m->isAbsent()) continue;
    if (p < 2) presenceWatches[p++] = static_cast<std::int32_t>(i);
    if (t < 2 && isCandidate(m)) valueWatches[t++] = static_cast<std::int32_t>(i);
  }
}

namespace sconnective {

// Moves a watch pair forward past the members that no longer qualify.
// True when two qualifying members remain.
template <class Qualifies>
bool advanceWatches(std::int32_t (&w)[2], std::size_t n, const Qualifies& qualifies) {
  // An empty second slot means that fewer than two members qualified at the start, and propagation
  // only takes qualification away, so there is nothing to search for.
  if (w[1] < 0) return false;
  const auto size = static_cast<std::int32_t>(n);
  std::int32_t i = std::max<std::int32_t>(w[0], 0);
  while (i < size && !qualifies(i)) ++i;
  // On this exit the pair is unchanged and neither watch qualifies. If the second search fails
  // instead, w[0] already points at the last qualifying member, which is why callers test that
  // slot first.
  if (i >= size) return false;
  w[0] = i;
  // Members between the two watches were passed over as unqualified, so the search resumes at the
  // old second watch, or just after the new first one. With {0, 2} and member 0 lost, the first
  // watch becomes 2 and the second search starts at 3.
  std::int32_t j = std::max(i + 1, w[1]);
  while (j < size && !qualifies(j)) ++j;
  if (j >= size) return false;
  w[1] = j;
  return true;
}

}  // namespace sconnective

template <bool Or>
bool SBoolSetConnectiveExpr<Or>::advancePresenceWatches() {
  return sconnective::advanceWatches(presenceWatches, members.size(), [this](std::int32_t i) {
    return !members[static_cast<std::size_t>(i)]->isAbsent();
  });
}

template <bool Or>
bool SBoolSetConnectiveExpr<Or>::advanceValueWatches() {
  return sconnective::advanceWatches(valueWatches, members.size(),
                                     [this](std::int32_t i) { return isCandidate(members[static_cast<std::size_t>(i)]); });
}

template <bool Or>
void SBoolSetConnectiveExpr<Or>::advanceOppositeWatch() {
  const auto n = static_cast<std::int32_t>(members.size());
  std::int32_t i = std::max<std::int32_t>(oppositeWatch, 0);
  while (i < n && (members[static_cast<std::size_t>(i)]->isAbsent() || isDeciding(members[static_cast<std::size_t>(i)])))
    ++i;
  oppositeWatch = i;
  // Every member that may still be present takes the deciding value: so
  // does the result whenever it exists.
  if (i == n && presenceWatches[0] >= 0) makeDeciding(result);
}

// Registers the routines of both modes, skipping variables whose presence or value is already
// settled. Those are covered by initialPropagation, which reads the current domains directly.
template <bool Or>
void SBoolSetConnectiveExpr<Or>::attach() {
  SModel& m = *model;
  using Self = SBoolSetConnectiveExpr<Or>;
  if (!result->isPresenceFixed()) {
    result->addPresenceListener(
        m.addListener(std::make_unique<SListenerV0<Self>>(this, &Self::propagateResultPres, "propagateResultPres")));
  }
  if (!result->isFixed()) {
    result->addBoundsListener(
        m.addListener(std::make_unique<SListenerV0<Self>>(this, &Self::propagateResultRange, "propagateResultRange")));
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    SIntegerVar* v = members[i];
    // The position travels with the listener because the member routines compare it with the
    // watches; without it each event would need a search through the list.
    const auto index = static_cast<unsigned int>(i);
    if (!v->isPresenceFixed()) {
      v->addPresenceListener(m.addListener(std::make_unique<SListenerV2<Self, SIntegerVar*, unsigned int>>(
          this, &Self::propagateMemberPres, "propagateMemberPres", v, index)));
    }
    if (!v->isFixed()) {
      v->addBoundsListener(m.addListener(std::make_unique<SListenerV2<Self, SIntegerVar*, unsigned int>>(
          this, &Self::propagateMemberRange, "propagateMemberRange", v, index)));
    }
  }
  if (!result->isFixed()) {
    result->addLazyListener(m.addListener(
        std::make_unique<SListenerB0<SIntegerBoolExpr>>(this, &SIntegerBoolExpr::pullResult, "pullResult")));
  }
  for (SIntegerVar* v : members) {
    if (v->isFixed()) continue;
    v->addFixedListener(
        m.addListener(std::make_unique<SListenerV1<Self, SIntegerVar*>>(this, &Self::pushMember, "pushMember", v)));
    v->addLazyListener(
        m.addListener(std::make_unique<SListenerB1<Self, SIntegerVar*>>(this, &Self::pullMember, "pullMember", v)));
  }
}

template <bool Or>
void SBoolSetConnectiveExpr<Or>::initialPropagation() {
  if (result->isAbsent()) {
    for (SIntegerVar* m : members) m->setAbsent();
  }
  if (isOpposite(result)) {
    for (SIntegerVar* m : members) makeOpposite(m);
  }
  // Stays false for an empty list too, so an or without members gets the value 0.
  bool canDecide = false;
  for (SIntegerVar* m : members) {
    if (m->isPresent()) {
      result->setPresent();
      if (isDeciding(m)) makeDeciding(result);
    }
    if (!m->isAbsent() && (Or ? m->getMax() == 1 : m->getMin() == 0)) canDecide = true;
  }
  if (!canDecide) makeOpposite(result);
  // Counters and watches must be taken after the narrowing above, since they describe the domains
  // it leaves behind; the calls below depend on them.
  recount();
  initWatches();
  // What the member events would have told: no member left to carry the
  // presence, a present result with a single member that can carry it, a
  // deciding result with a single candidate.
  if (!members.empty() && presenceWatches[0] < 0) result->setAbsent();
  advanceOppositeWatch();
  if (result->isPresent()) propagateResultPres();
  if (isDeciding(result)) propagateResultRange();
}

template <bool Or>
void SBoolSetConnectiveExpr<Or>::propagateResultPres() {
  if (result->isAbsent()) {
    for (SIntegerVar* m : members) m->setAbsent();
    return;
  }
  if (!result->isPresent()) return;
  // Fewer than two members can still be present. A present result needs at least one, so the last
  // of them becomes present; with none left, the result is made absent.
  if (!advancePresenceWatches()) {
    if (watchNotAbsent(presenceWatches[0])) {
      members[static_cast<std::size_t>(presenceWatches[0])]->setPresent();
    } else if (!watchNotAbsent(presenceWatches[1])) {
      result->setAbsent();
    } else {
      members[static_cast<std::size_t>(presenceWatches[1])]->setPresent();
    }
  }
  // While the result was optional, its last candidate could be given the deciding value but not
  // presence. Now that the result is present, the value rule runs again to add it.
  if (isDeciding(result)) propagateResultRange();
}

template <bool Or>
void SBoolSetConnectiveExpr<Or>::propagateResultRange() {
  if (isOpposite(result)) {
    for (SIntegerVar* m : members) makeOpposite(m);
    return;
  }
  if (!isDeciding(result)) return;
  // Two candidates remain, so either could carry the value and neither can be forced.
  if (advanceValueWatches()) return;
  for (int k = 0; k < 2; ++k) {
    if (!watchIsCandidate(valueWatches[k])) continue;
    SIntegerVar* m = members[static_cast<std::size_t>(valueWatches[k])];
    makeDeciding(m);
    if (result->isPresent()) m->setPresent();
    return;
  }
  // No candidate is left, so the opposite value is imposed on a result that already holds the
  // deciding one, which leaves it no value.
  makeOpposite(result);
}

template <bool Or>
void SBoolSetConnectiveExpr<Or>::propagateMemberPres(SIntegerVar* m, unsigned int i) {
  if (m->isPresent()) {
    result->setPresent();
    if (isDeciding(m)) makeDeciding(result);
    return;
  }
  const auto index = static_cast<std::int32_t>(i);
  // The loss of an unwatched member cannot bring the number of possible members below two, so the
  // search is skipped for it.
  if ((index == presenceWatches[0] || index == presenceWatches[1]) && !advancePresenceWatches()) {
    if (watchNotAbsent(presenceWatches[0])) {
      // If the result is still optional, the last member is left open; propagateResultPres repeats
      // this step once the result becomes present.
      if (result->isPresent()) members[static_cast<std::size_t>(presenceWatches[0])]->setPresent();
    } else if (!watchNotAbsent(presenceWatches[1])) {
      result->setAbsent();
    } else if (result->isPresent()) {
      members[static_cast<std::size_t>(presenceWatches[1])]->setPresent();
    }
  }
  if (index == oppositeWatch) advanceOppositeWatch();
  if (index != valueWatches[0] && index != valueWatches[1]) return;
  if (advanceValueWatches()) return;
  if (valueWatches[0] < 0) {
    makeOpposite(result);
  } else {
    lastCandidates();
  }
}

// A present deciding member settles the result without touching the watches: it still qualifies as
// a candidate, and the opposite watch could only conclude the same value again.
template <bool Or>
void SBoolSetConnectiveExpr<Or>::propagateMemberRange(SIntegerVar* m, unsigned int i) {
  if (m->isPresent() && isDeciding(m)) {
    makeDeciding(result);
    return;
  }
  const auto index = static_cast<std::int32_t>(i);
  if (index == oppositeWatch) advanceOppositeWatch();
  if (index != valueWatches[0] && index != valueWatches[1]) return;
  if (advanceValueWatches()) return;
  lastCandidates();
}

template <bool Or>
void SBoolSetConnectiveExpr<Or>::lastCandidates() {
  if (watchIsCandidate(valueWatches[0])) {
    // With the result undecided, the single candidate stays free. propagateResultRange forces it
    // if the result later takes the deciding value.
    if (!isDeciding(result)) return;
    SIntegerVar* w = members[static_cast<std::size_t>(valueWatches[0])];
    makeDeciding(w);
    if (result->isPresent()) w->setPresent();
  } else if (!watchIsCandidate(valueWatches[1])) {
    makeOpposite(result);
  } else if (isDeciding(result)) {
    SIntegerVar* w = members[static_cast<std::size_t>(valueWatches[1])];
    makeDeciding(w);
    if (result->isPresent()) w->setPresent();
  }
}

// Continues the counts begun by recount and must run once per member, after its presence is
// settled: a member not present here is counted as absent. With three members, one absent and two
// present at 0, the or reaches 1 + 2 = 3 and becomes 0.
template <bool Or>
void SBoolSetConnectiveExpr<Or>::pushMember(SIntegerVar* m) {
  const auto n = static_cast<std::uint32_t>(members.size());
  if (m->isPresent()) {
    result->setPresent();
    if (!isOpposite(m)) {
      if (isDeciding(m)) makeDeciding(result);
      return;
    }
    ++decidedCount;
    if (absentCount + decidedCount == n) makeOpposite(result);
    return;
  }
  ++absentCount;
  if (absentCount + decidedCount == n) {
    makeOpposite(result);
    // No decided member means that all are absent, and the result then has nothing to be present
    // with.
    if (decidedCount == 0) result->setAbsent();
  }
}

// Brings one member up to date from the result and the counters, and reports whether anything
// changed. The result is pulled first because the rules below read its presence and value.
template <bool Or>
bool SBoolSetConnectiveExpr<Or>::pullMember(SIntegerVar* m) {
  bool changed = pullResult();
  if (m->isFixed()) return changed;
  if (result->isAbsent()) return m->setAbsent() || changed;
  if (isOpposite(result)) changed |= makeOpposite(m);
  // Made absent (or fixed) just now, m is counted already: the member
  // left uncounted, if any, is another one.
  if (m->isFixed()) return changed;
  // m is not fixed and so not counted; a sum one short of the size means that the others are all
  // absent or present at the opposite value. With three members, one absent and one at 0, an or
  // equal to 1 can only get its value from m. If none is decided, the others are all absent and a
  // present result needs m present.
  if (members.size() == static_cast<std::size_t>(absentCount) + decidedCount + 1) {
    if (result->isPresent() && decidedCount == 0) changed |= m->setPresent();
    if (isDeciding(result)) changed |= makeDeciding(m);
  }
  return changed;
}

template class SBoolSetConnectiveExpr<true>;
template class SBoolSetConnectiveExpr<false>;

}  // namespace vorlan
