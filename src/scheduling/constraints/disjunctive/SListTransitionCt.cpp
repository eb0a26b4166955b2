/*
 * Keeps the items of a list consistent with a transition rule: presence is carried between list
 * elements and their intervals, and the rule narrows the bounds of items that follow each other.
 * One index e names an element of the list, its interval on either side and the item number given
 * to the rule. Reactions registered by attach() end in pair operations, which let the rule filter
 * copies of two domains and then restrict the real variables. Ranked elements and chains are
 * filtered neighbour by neighbour, while the last ranked element is also filtered against its
 * possible successors. Where the rule is transitive, pairs that are not neighbours are filtered
 * too. model->conflict is the shared stop signal, tested between steps so that a failed state is
 * not propagated further.
 */
#include "scheduling/constraints/disjunctive/SListTransitionCt.h"

#include <memory>
#include <string>
#include <utility>

#include "scheduling/constraints/disjunctive/SListTransition.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

namespace list_transition_detail {

inline bool inconsistent(const SIntervalDomain& d) { return d.present != 0 && d.absent != 0; }

// Start value for a hull: the ranges from 1 to -1 hold no value, and both flags are set, so the
// domain describes no possible interval until others are united into it.
inline SIntervalDomain bottomDomain() {
  SIntervalDomain d(false, 1, -1, 1, -1, 1, -1);
  d.present = 1;
  d.absent = 1;
  return d;
}

}  // namespace list_transition_detail

// Tells whether a deduction that assumes both intervals present can be used on at least one of
// them. That is so when one is surely present, or when the presence of one implies the other. Two
// independent optional intervals give false: either may exist without the other, so neither may be
// narrowed. Presence is tested before absence, so a present and an absent interval count as
// linked.
bool presencesLinked(const SIntervalVar& a, const SIntervalVar& b) {
  if (a.isPresent() || b.isPresent()) return true;
  if (a.isAbsent() || b.isAbsent()) return false;
  return SIntervalVar::presenceImplies(a, b) || SIntervalVar::presenceImplies(b, a);
}

SListTransitionCt::SListTransitionCt(SModel& owner, SListVar* listIn, std::vector<SIntervalVar*> intervalsIn,
                                     std::vector<SIntervalVar*> nextIntervalsIn, SListTransition* transitionIn)
    : SConstraint(owner),
      list(listIn),
      intervals(std::move(intervalsIn)),
      nextIntervals(std::move(nextIntervalsIn)),
      transition(transitionIn) {
  // Distant deductions chain through the items in between, which requires the interval entered as
  // next to be the one left as prev. With a separate next side these are different variables, so
  // the flag stays false whatever the rule says. The test reads the member, since the parameter
  // has been moved from.
  transitive = nextIntervals.empty() && transition->isTransitive();
  ++list->userCount;
  ++list->orderUserCount;
}

// Records in each interval which list it belongs to and at which index, except when this
// transitive constraint is the list's only order user. The count includes this constraint itself,
// hence the comparison with 1. It is read here rather than in the constructor because constraints
// built later on the same list still raise it.
void SListTransitionCt::finishConstruction() {
  if (transitive && list->orderUserCount <= 1) return;
  for (const std::vector<SIntervalVar*>* side : {&intervals, &nextIntervals}) {
    for (std::size_t e = 0; e < side->size(); ++e) {
      SIntervalVar* v = (*side)[e];
      if (v->isAbsent()) continue;
      bool known = false;
      // One entry per list: an interval met again, in the same side or on the next side, keeps the
      // index recorded first.
      for (const auto& entry : v->listMemberships) known = known || entry.first == list;
      if (!known) v->listMemberships.emplace_back(list, e);
    }
  }
}

std::string SListTransitionCt::print(bool verbose) const {
  std::string text = "c" + std::to_string(id);
  if (!verbose) return text;
  const auto side = [](const std::vector<SIntervalVar*>& vs) {
    std::string out = "[";
    bool first = true;
    for (std::size_t e = 0; e < vs.size(); ++e) {
      // Absent intervals are left out but the others keep their own index, so with the middle one
      // of three absent the text has entries ending in ":0" and ":2".
      if (vs[e]->isAbsent()) continue;
      if (!first) out += ", ";
      first = false;
      out += vs[e]->print(false) + ":" + std::to_string(e);
    }
    return out + "]";
  };
  text += sObjectPrintPadding(*this) + "list_transition(" + list->print(false) + ", " + side(intervals);
  if (!nextIntervals.empty()) text += ", " + side(nextIntervals);
  return text + ", " + transition->print(false) + ")";
}

// Registers the reactions. The model takes ownership of each listener, while the list and the
// intervals receive plain pointers. The head, next and presence listeners are each entered in two
// queues of the list, normal and lazy, as the same object.
void SListTransitionCt::attach() {
  SModel& m = *model;
  using Self = SListTransitionCt;
  using V0 = SListenerV0<Self>;
  SListener* head = m.addListener(std::make_unique<V0>(this, &Self::onListHead, "propagateListHead"));
  list->headListeners.push_back(head);
  list->lazyHeadListeners.push_back(head);
  SListener* next = m.addListener(std::make_unique<V0>(this, &Self::onListNext, "propagateListNext"));
  list->nextListeners.push_back(next);
  list->lazyNextListeners.push_back(next);
  SListener* presence = m.addListener(std::make_unique<V0>(this, &Self::onListPresence, "propagateListPresence"));
  list->presenceListeners.push_back(presence);
  list->lazyPresenceListeners.push_back(presence);
  list->changeListeners.push_back(m.addListener(std::make_unique<V0>(this, &Self::onListUnranked, "propagateListUnranked")));
  using V1 = SListenerV1<Self, unsigned int>;
  using B1 = SListenerB1<Self, unsigned int>;
  const auto count = static_cast<unsigned int>(intervals.size());
  for (unsigned int e = 0; e < count; ++e) {
    SIntervalVar* p = prevOf(e);
    SIntervalVar* n = nextOf(e);
    if (!p->isPresenceFixed() || !n->isPresenceFixed()) {
      SListener* pres = m.addListener(std::make_unique<V1>(this, &Self::onPresence, "propagatePres", e));
      if (!p->isPresenceFixed()) p->addPresenceListener(pres);
      // When both sides are the same variable, a second registration would make it notify the same
      // listener twice.
      if (n != p && !n->isPresenceFixed()) n->addPresenceListener(pres);
    }
    // With both intervals fixed no bound can move any more, so range, push and pull listeners
    // would have nothing to react to.
    if (p->isFixed() && n->isFixed()) continue;
    SListener* range = m.addListener(std::make_unique<V1>(this, &Self::onRange, "propagateRange", e));
    SListener* push = m.addListener(std::make_unique<V1>(this, &Self::onFixed, "push", e));
    SListener* pull = m.addListener(std::make_unique<B1>(this, &Self::onPull, "pull", e));
    for (SIntervalVar* v : {p, n}) {
      v->addBoundsListener(range);
      v->addFixedListener(push);
      v->addLazyListener(pull);
      if (n == p) break;
    }
  }
}

// --- element queries ---------------------------------------------------------------

bool SListTransitionCt::isOut(std::uint32_t e) const {
  return prevOf(e)->isAbsent() || nextOf(e)->isAbsent() || list->domain.isExcluded(e);
}

// Elements from the first candidate to the end of the rest block, so candidates are included. The
// result is a snapshot: callers remove candidates while looping, which may move elements between
// the blocks.
std::vector<std::uint32_t> SListTransitionCt::unranked() const {
  const SListDomain& d = list->domain;
  std::vector<std::uint32_t> out;
  for (std::uint32_t p = d.blocks.blockStart(SListDomain::kCandidates); p < d.blocks.blockEnd(SListDomain::kRest); ++p) {
    out.push_back(d.elementAt(p));
  }
  return out;
}

std::vector<std::uint32_t> SListTransitionCt::candidates() const {
  const SListDomain& d = list->domain;
  std::vector<std::uint32_t> out;
  for (std::uint32_t p = d.blocks.blockStart(SListDomain::kCandidates); p < d.blocks.blockEnd(SListDomain::kCandidates);
       ++p) {
    out.push_back(d.elementAt(p));
  }
  return out;
}

// --- pair operations ---------------------------------------------------------------

bool SListTransitionCt::propagateTransition(std::uint32_t a, std::uint32_t b) {
  SIntervalVar* p = prevOf(a);
  SIntervalVar* n = nextOf(b);
  SIntervalDomain copyA = p->domain;
  SIntervalDomain copyB = n->domain;
  if (!transition->filter(copyA, copyB, static_cast<std::int32_t>(a), static_cast<std::int32_t>(b))) return false;
  p->restrictDomain(copyA);
  if (model->conflict == nullptr) n->restrictDomain(copyB);
  return true;
}

// Tries the pair on copies only, leaving the variables untouched. An optional interval that the
// rule merely makes absent does not count as infeasible; only a domain both present and absent
// does.
bool SListTransitionCt::isTransitionFeasible(std::uint32_t a, std::uint32_t b) const {
  SIntervalDomain copyA = prevOf(a)->domain;
  SIntervalDomain copyB = nextOf(b)->domain;
  transition->filter(copyA, copyB, static_cast<std::int32_t>(a), static_cast<std::int32_t>(b));
  return !list_transition_detail::inconsistent(copyA) && !list_transition_detail::inconsistent(copyB);
}

// False only when both intervals are surely present and the distant form of the rule cannot hold.
// For example, with start(next) - end(prev) >= 2, an end of a of at least 10 and a start of b of
// at most 8, b would have to start at 12 or later, so its range empties and the answer is false.
bool SListTransitionCt::canPrecede(std::uint32_t a, std::uint32_t b) const {
  const SIntervalVar* p = prevOf(a);
  const SIntervalVar* n = nextOf(b);
  if (!presencesLinked(*p, *n)) return true;
  SIntervalDomain copyA = p->domain;
  SIntervalDomain copyB = n->domain;
  transition->filterDistant(copyA, copyB, static_cast<std::int32_t>(a), static_cast<std::int32_t>(b));
  const bool bad = list_transition_detail::inconsistent(copyA) || list_transition_detail::inconsistent(copyB) ||
                   copyA.absent != 0 || copyB.absent != 0;
  return !(p->isPresent() && n->isPresent() && bad);
}

// Filters a somewhere before b, the caller having established that order. Unlike direct
// neighbours, the two need not both be present, so each side is restricted only where its own
// presence guarantees that of the other.
bool SListTransitionCt::propagateDistant(std::uint32_t a, std::uint32_t b) {
  SIntervalVar* p = prevOf(a);
  SIntervalVar* n = nextOf(b);
  if (!presencesLinked(*p, *n)) return false;
  bool changed = false;
  SIntervalDomain copyA = p->domain;
  SIntervalDomain copyB = n->domain;
  if (transition->filterDistant(copyA, copyB, static_cast<std::int32_t>(a), static_cast<std::int32_t>(b))) {
    const bool neither = !p->isPresent() && !n->isPresent();
    // prev may be narrowed if next is surely present, or if prev being present implies next; the
    // mirrored test below serves next. The call stands before "|| changed" so that an earlier
    // change cannot short-circuit it away; the same order is kept throughout.
    if (n->isPresent() || (neither && SIntervalVar::presenceImplies(*p, *n))) changed = p->restrictDomain(copyA) || changed;
    if (model->conflict != nullptr) return true;
    if (p->isPresent() || (neither && SIntervalVar::presenceImplies(*n, *p))) changed = n->restrictDomain(copyB) || changed;
    if (model->conflict != nullptr) return true;
  }
  // If a is unranked, must precede b and is present whenever b is, then b cannot be the next
  // element to rank. With a already ranked, b may well come next and stays a candidate.
  if ((p->isPresent() || (!n->isPresent() && SIntervalVar::presenceImplies(*n, *p))) && !list->domain.isRanked(a) &&
      list->domain.isCandidate(b)) {
    changed = list->removeCandidate(b) || changed;
  }
  return changed;
}

// Filters the last ranked element against what may follow it. With remove set, candidates that
// cannot follow are also taken from the list; otherwise only interval bounds change. A removal
// needs proof of failure, while the bounds of last are cut to the hull over the candidates, since
// one of them suffices.
bool SListTransitionCt::candidatePass(std::uint32_t last, bool remove) {
  namespace d = list_transition_detail;
  const std::vector<std::uint32_t> cands = candidates();
  if (cands.empty()) return false;
  bool changed = false;
  if (transitive) {
    // Whatever is still unranked comes after last if it is in the list at all, so the distant form
    // applies to the rest block as well as to the candidates.
    for (std::uint32_t u : unranked()) {
      if (model->conflict != nullptr) return true;
      if (remove) {
        changed = propagateDistant(last, u) || changed;
        continue;
      }
      // Without candidate removal: only the bounds.
      SIntervalVar* p = prevOf(last);
      SIntervalVar* n = nextOf(u);
      if (!presencesLinked(*p, *n)) continue;
      SIntervalDomain copyA = p->domain;
      SIntervalDomain copyB = n->domain;
      if (!transition->filterDistant(copyA, copyB, static_cast<std::int32_t>(last), static_cast<std::int32_t>(u))) continue;
      const bool neither = !p->isPresent() && !n->isPresent();
      if (n->isPresent() || (neither && SIntervalVar::presenceImplies(*p, *n))) changed = p->restrictDomain(copyA) || changed;
      if (p->isPresent() || (neither && SIntervalVar::presenceImplies(*n, *p))) changed = n->restrictDomain(copyB) || changed;
    }
  }
  SIntervalDomain hull = d::bottomDomain();
  for (std::uint32_t c : cands) {
    if (model->conflict != nullptr) return true;
    SIntervalDomain copyLast = prevOf(last)->domain;
    SIntervalDomain copyC = nextOf(c)->domain;
    transition->filter(copyLast, copyC, static_cast<std::int32_t>(last), static_cast<std::int32_t>(c));
    hull.unite(copyLast);
    if (remove && (d::inconsistent(copyLast) || d::inconsistent(copyC))) changed = list->removeCandidate(c) || changed;
  }
  // More required elements than ranked ones means that last surely has a successor. Only then may
  // it be cut to the hull; otherwise the list could end at last and no candidate would constrain
  // it.
  const std::int64_t toRank = static_cast<std::int64_t>(list->domain.requiredCount) - list->domain.headSize();
  if (toRank > 0) changed = prevOf(last)->restrictDomain(hull) || changed;
  if (!remove || cands.size() < 2 || model->conflict != nullptr) return changed;
  const std::vector<std::uint32_t> rest = unranked();
  for (std::uint32_t c : cands) {
    if (model->conflict != nullptr) return true;
    // Elements still needed once c is ranked. With 5 required and 3 ranked, toRank is 2: a
    // required c leaves 1 and an optional c leaves 2, so either needs a successor. With 4 ranked,
    // a required c leaves 0 and may end the list.
    const std::int64_t after = toRank - (list->domain.isRequired(c) ? 1 : 0);
    if (after > 0) {
      bool successor = false;
      for (std::uint32_t g : rest) {
        if (g != c && isTransitionFeasible(c, g)) {
          successor = true;
          break;
        }
      }
      if (!successor) {
        changed = list->removeCandidate(c) || changed;
        continue;
      }
    }
    // If c came next, every other required unranked element would follow it, so a single one that
    // c cannot precede rules c out as the next element.
    if (transitive && list->domain.isRequired(c)) {
      for (std::uint32_t g : rest) {
        if (g == c || !list->domain.isRequired(g)) continue;
        if (!canPrecede(c, g)) {
          changed = list->removeCandidate(c) || changed;
          break;
        }
      }
    }
  }
  return changed;
}

bool SListTransitionCt::propagateCandidates(std::uint32_t last) { return candidatePass(last, true); }

// Serves the lazy pull: last and the unranked intervals may be narrowed, but the candidate set
// stays as it is.
bool SListTransitionCt::pullCandidates(std::uint32_t last) { return candidatePass(last, false); }

// Filters a newly ranked run. The sequence must be consecutive in the head and end at its last
// element, because the candidates are then filtered as successors of its back. Every pair is
// visited even if an earlier one changed nothing, since none of these adjacencies need have been
// filtered before.
bool SListTransitionCt::propagateChainFrom(const std::vector<std::uint32_t>& sequence, std::uint32_t before) {
  if (sequence.empty()) return false;
  if (before != kSListNoElement) propagateTransition(before, sequence[0]);
  for (std::size_t k = 1; k < sequence.size(); ++k) {
    if (model->conflict != nullptr) return true;
    propagateTransition(sequence[k - 1], sequence[k]);
  }
  if (model->conflict != nullptr) return true;
  return propagateCandidates(sequence.back());
}

// Pushes a change of e towards later elements, along its chain or along the head. The walk stops
// at the first pair that changes nothing, because the pairs behind it then see the same bounds as
// before. The candidates are reached only if the change gets to the end of the head, or at once
// when e is last.
bool SListTransitionCt::propagateForward(std::uint32_t e) {
  const SListDomain& d = list->domain;
  if (!d.isRanked(e)) {
    const std::int32_t chain = d.chains.chainOf(e);
    if (chain < 0) return false;
    // Copied, so that the walk does not depend on the chain staying unchanged while domains are
    // restricted.
    const std::vector<std::uint32_t> elements = d.chains.chains[static_cast<std::size_t>(chain)].elements;
    bool changed = false;
    for (std::size_t j = static_cast<std::size_t>(d.chains.positionOf(e)) + 1; j < elements.size(); ++j) {
      if (model->conflict != nullptr) return true;
      if (!propagateTransition(elements[j - 1], elements[j])) break;
      changed = true;
    }
    return changed;
  }
  std::uint32_t cur = e;
  bool changed = false;
  for (std::uint32_t p = d.position(e) + 1; p < d.headSize(); ++p) {
    if (model->conflict != nullptr) return true;
    const std::uint32_t next = d.elementAt(p);
    if (!propagateTransition(cur, next)) return changed;
    changed = true;
    cur = next;
  }
  if (model->conflict != nullptr) return true;
  return propagateCandidates(cur) || changed;
}

// Mirror of propagateForward towards earlier elements, with the same stopping rule. There is no
// candidate step, as nothing open lies before the first element. The unsigned indices stop at 1,
// so subtracting 1 never wraps.
bool SListTransitionCt::propagateBackward(std::uint32_t e) {
  const SListDomain& d = list->domain;
  bool changed = false;
  if (!d.isRanked(e)) {
    const std::int32_t chain = d.chains.chainOf(e);
    if (chain < 0) return false;
    const std::vector<std::uint32_t> elements = d.chains.chains[static_cast<std::size_t>(chain)].elements;
    for (std::size_t j = static_cast<std::size_t>(d.chains.positionOf(e)); j >= 1; --j) {
      if (model->conflict != nullptr) return true;
      if (!propagateTransition(elements[j - 1], elements[j])) break;
      changed = true;
    }
    return changed;
  }
  std::uint32_t cur = e;
  for (std::uint32_t p = d.position(e); p >= 1; --p) {
    if (model->conflict != nullptr) return true;
    const std::uint32_t prev = d.elementAt(p - 1);
    if (!propagateTransition(prev, cur)) break;
    changed = true;
    cur = prev;
  }
  return changed;
}

// --- reactions ---------------------------------------------------------------------

void SListTransitionCt::syncPresence(std::uint32_t e, SIntervalVar* interval) {
  if (list->domain.isRequired(e)) interval->setPresent();
  if (list->domain.isExcluded(e)) interval->setAbsent();
  if (interval->isPresent()) list->require(e);
  if (interval->isAbsent()) list->exclude(e);
}

// Presence is settled before any bound is filtered, since excluded elements and required counts
// steer the candidate pass. An empty head ends the work, as there is no last element to filter
// from.
void SListTransitionCt::initialPropagation() {
  for (std::uint32_t e = 0; e < intervals.size(); ++e) {
    if (model->conflict != nullptr) return;
    syncPresence(e, intervals[e]);
  }
  for (std::uint32_t e = 0; e < nextIntervals.size(); ++e) {
    if (model->conflict != nullptr) return;
    syncPresence(e, nextIntervals[e]);
  }
  const SListDomain& d = list->domain;
  const std::uint32_t size = d.headSize();
  if (size == 0) return;
  std::vector<std::uint32_t> head;
  for (std::uint32_t p = 0; p < size; ++p) head.push_back(d.elementAt(p));
  for (std::size_t k = 1; k < head.size(); ++k) {
    if (model->conflict != nullptr) return;
    propagateTransition(head[k - 1], head[k]);
  }
  if (model->conflict == nullptr) propagateCandidates(head.back());
}

// Takes the newly ranked elements in rank order and includes the one ranked just before them,
// because the pair joining the old head to the new run is new as well. A run starting at position
// 0 has no such predecessor.
void SListTransitionCt::onListHead() {
  const std::vector<std::uint32_t> ranked = list->headDelta;
  if (ranked.empty()) return;
  const SListDomain& d = list->domain;
  const std::uint32_t first = d.position(ranked.front());
  const std::uint32_t before = first > 0 ? d.elementAt(first - 1) : kSListNoElement;
  propagateChainFrom(ranked, before);
}

void SListTransitionCt::onListNext() {
  const std::vector<std::uint32_t> changedChains = list->nextDelta;
  const SListChains& chains = list->domain.chains;
  for (std::uint32_t c : changedChains) {
    if (c >= chains.chains.size()) continue;
    const std::vector<std::uint32_t> elements = chains.chains[c].elements;
    for (std::size_t k = 1; k < elements.size(); ++k) {
      if (model->conflict != nullptr) return;
      propagateTransition(elements[k - 1], elements[k]);
    }
  }
}

void SListTransitionCt::onListPresence() {
  const std::vector<std::uint32_t> required = list->requiredDelta;
  const std::vector<std::uint32_t> excluded = list->excludedDelta;
  for (const std::vector<SIntervalVar*>* side : {&intervals, &nextIntervals}) {
    for (std::uint32_t e : required) {
      if (model->conflict != nullptr) return;
      // The next side may be empty, in which case the size test skips it altogether.
      if (e < side->size()) (*side)[e]->setPresent();
    }
    for (std::uint32_t e : excluded) {
      if (model->conflict != nullptr) return;
      if (e < side->size()) (*side)[e]->setAbsent();
    }
  }
}

void SListTransitionCt::onListUnranked() {
  if (list->domain.headSize() == 0) return;
  propagateCandidates(list->domain.last());
}

// Absence on either side excludes the element and takes priority; presence on either side is
// enough to require it.
void SListTransitionCt::onPresence(unsigned int e) {
  SIntervalVar* p = prevOf(e);
  SIntervalVar* n = nextOf(e);
  if (p->isAbsent() || n->isAbsent()) {
    list->exclude(e);
  } else if (p->isPresent() || n->isPresent()) {
    list->require(e);
  }
}

// Reacts to moved bounds of e. An element with known neighbours is filtered along its sequence in
// both directions. A loose one can only be compared with distant items, which requires a
// transitive rule.
void SListTransitionCt::onRange(unsigned int e) {
  if (isOut(e)) return;
  const SListDomain& d = list->domain;
  if (d.isRanked(e) || d.chains.chainOf(e) >= 0) {
    propagateForward(e);
    if (model->conflict == nullptr) propagateBackward(e);
    return;
  }
  if (!transitive || !d.isInUndecidedRange(e)) return;
  if (d.headSize() > 0) propagateDistant(d.last(), e);
  for (std::uint32_t other : unranked()) {
    if (model->conflict != nullptr) return;
    if (other == e || isOut(other)) continue;
    // Two present elements of the list must follow one another in some order, so if e cannot
    // precede other, then other precedes e and the pair is filtered that way. The second test
    // handles the opposite case.
    if (!canPrecede(e, other)) propagateDistant(other, e);
    if (model->conflict != nullptr) return;
    if (!canPrecede(other, e)) propagateDistant(e, other);
  }
}

// Presence goes first, so that an exclusion it causes is already visible to the isOut() test of
// onRange().
void SListTransitionCt::onFixed(unsigned int e) {
  onPresence(e);
  if (model->conflict == nullptr) onRange(e);
}

// Refreshes e from its immediate neighbours only, without walking further along the sequence. At
// the end of the head the candidates stand in for the missing successor. No candidate is removed
// here: the pull pass leaves them alone, and propagateDistant() is given the ranked last element
// as a.
bool SListTransitionCt::onPull(unsigned int e) {
  if (isOut(e)) return false;
  const SListDomain& d = list->domain;
  bool changed = false;
  if (d.isRanked(e)) {
    const std::uint32_t p = d.position(e);
    if (p >= 1) changed = propagateTransition(d.elementAt(p - 1), e) || changed;
    if (model->conflict != nullptr) return true;
    if (p + 1 < d.headSize()) {
      changed = propagateTransition(e, d.elementAt(p + 1)) || changed;
    } else {
      changed = pullCandidates(e) || changed;
    }
    return changed;
  }
  const std::int32_t chain = d.chains.chainOf(e);
  if (chain >= 0) {
    const std::vector<std::uint32_t> elements = d.chains.chains[static_cast<std::size_t>(chain)].elements;
    const auto k = static_cast<std::size_t>(d.chains.positionOf(e));
    if (k > 0) changed = propagateTransition(elements[k - 1], elements[k]) || changed;
    if (model->conflict != nullptr) return true;
    if (k + 1 < elements.size()) changed = propagateTransition(elements[k], elements[k + 1]) || changed;
  }
  if (transitive && d.headSize() > 0 && model->conflict == nullptr) changed = propagateDistant(d.last(), e) || changed;
  return changed;
}

}  // namespace vorlan
