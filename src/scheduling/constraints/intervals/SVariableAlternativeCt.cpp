// The alternative with a variable number K of chosen members: a present
// master has exactly K present members, each coinciding with it.
//
// With k = K's minimum, the master cannot start before the k-th smallest
// start minimum of the members (k of them start with it), and likewise for
// the five other bounds. Each bound keeps a count of the members lying at
// it, so that a member event recomputes the order statistic only when fewer
// than k members still support the bound. For k up to 9 the k members
// picked are also checked pairwise: two that cannot both be present (their
// ranges cannot coincide, or the logical network excludes the pair) push
// the bound to the next member.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/constraints/intervals/SAlternativeCt.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

namespace variable_alternative_detail {

using Bound = SVariableAlternativeCt::Bound;

// Ties the master, the members and K together through order statistics: orderBound finds the k-th
// member bound, tightens the master with it and returns how many members lie there. Those numbers
// stay in counts, which memberBoundMoved lowers event by event, while presentCount tracks the
// present members; save and restore carry both. The propagate methods answer events, with
// propagate as the full pass, the push methods answer fixings and the pull methods the lazy
// fix-point. Selection and removal both reorder members, so a position in the list means nothing
// after either.
bool isMinimum(Bound bound) {
  return bound == SVariableAlternativeCt::kStartMin || bound == SVariableAlternativeCt::kEndMin ||
         bound == SVariableAlternativeCt::kLengthMin;
}

std::int64_t boundValue(const SIntervalDomain& d, Bound bound) {
  switch (bound) {
    case SVariableAlternativeCt::kStartMin: return d.startMin;
    case SVariableAlternativeCt::kStartMax: return d.startMax;
    case SVariableAlternativeCt::kEndMin: return d.endMin;
    case SVariableAlternativeCt::kEndMax: return d.endMax;
    case SVariableAlternativeCt::kLengthMin: return d.lengthMin;
    case SVariableAlternativeCt::kLengthMax: return d.lengthMax;
  }
  return d.startMin;
}

// Raises a minimum (lowers a maximum) of the interval to v.
bool tighten(SIntervalVar* x, Bound bound, std::int64_t v) {
  switch (bound) {
    case SVariableAlternativeCt::kStartMin: return x->setStartMin(v);
    case SVariableAlternativeCt::kStartMax: return x->setStartMax(v);
    case SVariableAlternativeCt::kEndMin: return x->setEndMin(v);
    case SVariableAlternativeCt::kEndMax: return x->setEndMax(v);
    case SVariableAlternativeCt::kLengthMin: return x->setLengthMin(v);
    case SVariableAlternativeCt::kLengthMax: return x->setLengthMax(v);
  }
  return false;
}

// v1 lies strictly before v2 in the bound's selection order.
bool precedes(Bound bound, std::int64_t v1, std::int64_t v2) { return isMinimum(bound) ? v1 < v2 : v1 > v2; }

// [lo, hi], or the empty range [1, -1] when they cross.
bool setRange(SIntervalVar* x, bool (SIntervalVar::*set)(std::int64_t, std::int64_t), std::int64_t lo,
              std::int64_t hi) {
  if (hi < lo) return (x->*set)(1, -1);
  return (x->*set)(lo, hi);
}

}  // namespace variable_alternative_detail

SVariableAlternativeCt::SVariableAlternativeCt(SModel& owner, SIntervalVar* m,
                                               const std::vector<SIntervalVar*>& given, SIntegerVar* k)
    : SAlternativeCt(owner, m, given, k->isPresent()), cardinality(k) {
  const auto n = static_cast<std::int64_t>(members.size());
  // K counts members only while the master is present: an absent master
  // leaves K free, so K's range is cut to [0, n] only under a present
  // master, and a present K above n makes the master absent instead.
  if (master->isPresent()) {
    cardinality->setRange(0, n);
  } else if (cardinality->isPresent() && cardinality->getMin() > n) {
    master->setAbsent();
  }
  if (cardinality->isPresent() && cardinality->getMin() >= 1) master->clearFlag(sflag::kDecision);
}

std::int64_t SVariableAlternativeCt::minCardinality() const { return cardinality->getMin(); }
std::int64_t SVariableAlternativeCt::maxCardinality() const { return cardinality->getMax(); }
bool SVariableAlternativeCt::isCardinalityPresent() const { return cardinality->isPresent(); }

// The counts are updated in steps rather than recomputed, so a restored state needs the numbers
// that went with its domains; otherwise memberBoundMoved would rely on support that is gone.
void SVariableAlternativeCt::save() {
  SAlternativeBaseCt::save();
  savedPresentCount = presentCount;
  std::copy(std::begin(counts), std::end(counts), std::begin(savedCounts));
}

void SVariableAlternativeCt::restore() {
  SAlternativeBaseCt::restore();
  presentCount = savedPresentCount;
  std::copy(std::begin(savedCounts), std::end(savedCounts), std::begin(counts));
}

std::string SVariableAlternativeCt::print(bool verbose) const {
  return printForm(verbose, "alternative", ", " + cardinality->print(false));
}

void SVariableAlternativeCt::attach() {
  SModel& m = *model;
  using Self = SVariableAlternativeCt;
  using V0 = SListenerV0<Self>;
  using V1 = SListenerV1<Self, SIntervalVar*>;
  using B0 = SListenerB0<Self>;
  using B1 = SListenerB1<Self, SIntervalVar*>;
  if (!master->isPresenceFixed()) {
    master->addPresenceListener(
        m.addListener(std::make_unique<V0>(this, &Self::propagateMasterPres, "propagateMasterPres")));
  }
  if (!master->isFixed()) {
    master->addBoundsListener(
        m.addListener(std::make_unique<V0>(this, &Self::propagateMasterRange, "propagateMasterRange")));
  }
  for (SIntervalVar* b : members) {
    if (!b->isPresenceFixed()) {
      b->addPresenceListener(
          m.addListener(std::make_unique<V1>(this, &Self::propagateMemberPres, "propagateMemberPres", b)));
    }
    if (!b->isFixed()) {
      b->addBoundsListener(
          m.addListener(std::make_unique<V1>(this, &Self::propagateMemberRange, "propagateMemberRange", b)));
    }
  }
  if (!cardinality->isPresenceFixed()) {
    cardinality->addPresenceListener(
        m.addListener(std::make_unique<V0>(this, &Self::propagateKPres, "propagateKPres")));
  }
  if (!cardinality->isFixed()) {
    cardinality->addBoundsListener(
        m.addListener(std::make_unique<V0>(this, &Self::propagateKRange, "propagateKRange")));
  }
  if (!master->isFixed()) {
    master->addFixedListener(m.addListener(std::make_unique<V0>(this, &Self::pushMaster, "pushMaster")));
    master->addLazyListener(m.addListener(std::make_unique<B0>(this, &Self::pullMaster, "pullMaster")));
  }
  if (!cardinality->isFixed()) {
    cardinality->addFixedListener(m.addListener(std::make_unique<V0>(this, &Self::pushK, "pushK")));
    cardinality->addLazyListener(m.addListener(std::make_unique<B0>(this, &Self::pullK, "pullK")));
  }
  for (SIntervalVar* b : members) {
    if (b->isFixed()) continue;
    b->addFixedListener(m.addListener(std::make_unique<V1>(this, &Self::pushMember, "pushMember", b)));
    b->addLazyListener(m.addListener(std::make_unique<B1>(this, &Self::pullMember, "pullMember", b)));
  }
  // The pairs the logical network excludes, as it stands now.
  exclusivePairs.clear();
  const Sat2& graph = m.logNet->graph;
  // Without a solved graph the set stays empty and incompatible relies on the domains alone.
  if (!graph.solved()) return;
  for (const SIntervalVar* a : members) {
    for (const SIntervalVar* b : members) {
      if (a->logNode == nullptr || b->logNode == nullptr || a->logNode == b->logNode) continue;
      if (graph.implies(a->logNode->positive, b->logNode->negative) ||
          graph.implies(b->logNode->positive, a->logNode->negative)) {
        // Ordered by id, a pair has one key whichever way the loops meet it: ids 7 and 3 are
        // stored as (3, 7). incompatible builds its key the same way and would miss pairs
        // otherwise.
        exclusivePairs.insert(a->id < b->id ? std::make_pair(a, b) : std::make_pair(b, a));
      }
    }
  }
}

// Rebuilds presentCount from zero while dropping absent members, so the full pass that follows
// starts from a list of present and undecided members and a count that matches it.
void SVariableAlternativeCt::initialPropagation() {
  presentCount = 0;
  for (std::size_t i = 0; i < members.size();) {
    SIntervalVar* b = members[i];
    if (b->isAbsent()) {
      members[i] = members.back();
      members.pop_back();
      continue;
    }
    if (b->isPresent()) ++presentCount;
    ++i;
  }
  propagate(true, true, true);
}

// K lies between the members already present and those still possible: 2 present out of 5 listed
// gives [2, 5]. This holds under a present master, which the callers check first; crossed counts
// give an empty range.
bool SVariableAlternativeCt::setCardinalityRange() {
  const auto n = static_cast<std::int64_t>(members.size());
  const auto p = static_cast<std::int64_t>(presentCount);
  if (n < p) return cardinality->setRange(1, -1);
  return cardinality->setRange(p, n);
}

// The flags let a caller skip work: restrict cuts the members to the master's ranges, recompute
// redoes the six bounds, checkZero looks for a K that allows no member.
void SVariableAlternativeCt::propagate(bool restrict, bool recompute, bool checkZero) {
  // Runs before the presence test because an undecided K can have its range cut too; the steps
  // below need a present K.
  if (master->isPresent()) setCardinalityRange();
  if (!cardinality->isPresent()) return;
  if (master->isAbsent()) {
    excludeAll();
    return;
  }
  if (static_cast<std::int64_t>(members.size()) < cardinality->getMin()) {
    master->setAbsent();
    return;
  }
  if (checkZero && cardinality->getMax() == 0) {
    excludeAll();
    return;
  }
  if (restrict) restrictMembers();
  if (presentCount > 0) master->setPresent();
  if (master->isPresent()) {
    requireAllIfTight();
    excludeRestIfFull();
  }
  if (!restrict && !recompute) return;
  // With K allowed to be 0, no member has to coincide with the master, so its bounds follow from
  // none of them.
  if (cardinality->getMin() <= 0) return;
  for (Bound bound : {kStartMin, kEndMin, kLengthMin, kStartMax, kEndMax, kLengthMax}) {
    counts[bound] = orderBound(bound);
  }
}

void SVariableAlternativeCt::excludeAll() {
  for (SIntervalVar* b : members) b->setAbsent();
  members.clear();
}

// Called under a present master: when the list is down to K's minimum, as 3 members for K >= 3,
// none can be spared.
void SVariableAlternativeCt::requireAllIfTight() {
  if (static_cast<std::int64_t>(members.size()) != cardinality->getMin()) return;
  for (std::size_t i = 0; i < members.size(); ++i) members[i]->setPresent();
}

// Called under a present master. With K at most 2 and 2 of 5 members present, the undecided ones
// among the rest become absent; members already decided are passed over.
void SVariableAlternativeCt::excludeRestIfFull() {
  const auto p = static_cast<std::int64_t>(presentCount);
  if (cardinality->getMax() != p || presentCount >= members.size()) return;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!members[i]->isPresenceFixed()) members[i]->setAbsent();
  }
}

bool SVariableAlternativeCt::incompatible(const SIntervalVar* a, const SIntervalVar* b) const {
  // Two chosen members would both coincide with the master, so disjoint ranges rule the pair out.
  if (a->domain.isDisjoint(b->domain)) return true;
  return exclusivePairs.count(a->id < b->id ? std::make_pair(a, b) : std::make_pair(b, a)) != 0;
}

// With k = 2 and start minima 3, 8, 5 and 9, the second smallest is 5: a single member can start
// before 5, so a master coinciding with two starts at 5 or later. Maxima work the same way from
// the largest down. The result is the number of members at the final bound, which the callers
// store in counts; 0 comes back when K asks for none or the list is too short.
std::uint32_t SVariableAlternativeCt::orderBound(Bound bound) {
  namespace d = variable_alternative_detail;
  const std::int64_t kMin = cardinality->getMin();
  if (kMin < 1 || static_cast<std::int64_t>(members.size()) < kMin) return 0;
  const auto k = static_cast<std::size_t>(kMin);
  const auto value = [bound](const SIntervalVar* x) { return d::boundValue(x->domain, bound); };
  // A partial sort is enough: the k best members land in the first k positions, in no set order.
  // The size test above keeps position k - 1 within the list.
  std::nth_element(members.begin(), members.begin() + static_cast<std::ptrdiff_t>(k - 1), members.end(),
                   [&](const SIntervalVar* a, const SIntervalVar* b) { return d::precedes(bound, value(a), value(b)); });
  const std::int64_t v = value(members[k - 1]);
  d::tighten(master, bound, v);
  // A chosen member shares the master's new bound, so the member at 3 is raised to 5 as well and
  // can then count as support.
  for (std::size_t i = 0; i < k; ++i) d::tighten(members[i], bound, v);
  const auto countAt = [&](std::int64_t w) {
    std::uint32_t count = 0;
    for (const SIntervalVar* b : members) count += value(b) == w ? 1 : 0;
    return count;
  };
  const std::uint32_t count = countAt(v);
  // The pair test grows with the square of k; at 9 it is at most 36 pairs.
  if (k > 9) return count;
  for (std::size_t j = 1; j < k; ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      if (!incompatible(members[j], members[i])) continue;
      // The k chosen members cannot all come from the first k positions.
      if (k >= members.size()) {
        master->setAbsent();
        return count;
      }
      std::size_t best = k;
      for (std::size_t p = k + 1; p < members.size(); ++p) {
        if (d::precedes(bound, value(members[p]), value(members[best]))) best = p;
      }
      const std::int64_t w = value(members[best]);
      // With minima 3, 5, 8 and 9 and the first two incompatible, any two chosen members include
      // one from 8 on, so the bound moves to 8. One bad pair suffices, and the search goes no
      // further than this next value.
      d::tighten(master, bound, w);
      for (std::size_t q = 0; q <= k; ++q) d::tighten(members[q], bound, w);
      return countAt(w);
    }
  }
  return count;
}

// Keeps counts[bound] in step after a member's bound moved, and recomputes when the support is too
// thin. With k = 2 and three undecided members at start minimum 5, one moving to 7 leaves two and
// the bound stands; a second one moving leaves one, and orderBound runs.
void SVariableAlternativeCt::memberBoundMoved(Bound bound, SIntervalVar* member) {
  namespace d = variable_alternative_detail;
  const std::int64_t kMin = cardinality->getMin();
  if (member->isPresent()) {
    d::tighten(master, bound, d::boundValue(member->domain, bound));
    return;
  }
  // With no member to spare, this one's bound applies to the master directly.
  if (static_cast<std::int64_t>(members.size()) == kMin && !member->isAbsent()) {
    d::tighten(master, bound, d::boundValue(member->domain, bound));
  }
  const std::int64_t previous = d::boundValue(member->lastDomain, bound);
  const std::int64_t masterPrevious = d::boundValue(master->lastDomain, bound);
  // Compares the values before the event: a member already past the master's old bound was not
  // part of its support, so its move takes nothing away.
  const bool atBound = d::isMinimum(bound) ? previous <= masterPrevious : previous >= masterPrevious;
  if (atBound && counts[bound] > 0) --counts[bound];
  // The test kMin >= 0 comes before the cast, where a negative would turn into a huge count. An
  // absent member leads to a recomputation regardless, since the list itself has shrunk.
  if (!member->isAbsent() && kMin >= 0 && counts[bound] >= static_cast<std::uint64_t>(kMin)) return;
  counts[bound] = orderBound(bound);
}

// --- eager listeners ---------------------------------------------------------------------

void SVariableAlternativeCt::propagateMasterPres() {
  if (!cardinality->isPresent()) return;
  if (master->isAbsent()) {
    excludeAll();
    return;
  }
  if (!master->isPresent()) return;
  // K's range comes first, as the two steps after it read K's minimum and maximum.
  setCardinalityRange();
  requireAllIfTight();
  excludeRestIfFull();
}

void SVariableAlternativeCt::propagateMasterRange() {
  namespace d = variable_alternative_detail;
  // A K that has just become present is left to its own listeners, which restrict the members in a
  // wider pass.
  if (!cardinality->wasPresent()) return;
  if (static_cast<std::int64_t>(members.size()) < cardinality->getMin()) {
    master->setAbsent();
    return;
  }
  // A copy, because orderBound tightens the master inside the loop and the comparisons must keep
  // to one state.
  const SIntervalDomain now = master->domain;
  const SIntervalDomain& last = master->lastDomain;
  for (Bound bound : {kStartMin, kStartMax, kEndMin, kEndMax, kLengthMin, kLengthMax}) {
    const std::int64_t v = d::boundValue(now, bound);
    if (!d::precedes(bound, d::boundValue(last, bound), v)) continue;
    if (!master->isAbsent()) {
      for (std::size_t i = 0; i < members.size(); ++i) d::tighten(members[i], bound, v);
    }
    if (cardinality->getMin() >= 1) counts[bound] = orderBound(bound);
  }
}

void SVariableAlternativeCt::propagateMemberPres(SIntervalVar* member) {
  if (member->isAbsent()) {
    removeOccurrences(member);
    // K's maximum drops under a present master alone; K's minimum further down needs no such test,
    // because a present member under a present K makes the master present.
    if (master->isPresent()) cardinality->setMax(static_cast<std::int64_t>(members.size()));
    if (!cardinality->wasPresent()) return;
    if (master->isPresent()) requireAllIfTight();
    if (static_cast<std::int64_t>(members.size()) < cardinality->getMin()) {
      master->setAbsent();
      return;
    }
    // Counts are built for a K of at least 1; when the minimum rises to that later,
    // propagateKRange recomputes the six bounds.
    if (cardinality->getLastMin() < 1) return;
    for (Bound bound : {kStartMin, kStartMax, kEndMin, kEndMax, kLengthMin, kLengthMax}) {
      memberBoundMoved(bound, member);
    }
    return;
  }
  if (!member->isPresent()) return;
  ++presentCount;
  cardinality->setMin(presentCount);
  if (!cardinality->isPresent()) return;
  master->setPresent();
  master->restrictRanges(member->domain);
  excludeRestIfFull();
}

void SVariableAlternativeCt::propagateMemberRange(SIntervalVar* member) {
  namespace d = variable_alternative_detail;
  if (!cardinality->wasPresent() || cardinality->getLastMin() <= 0 ||
      static_cast<std::int64_t>(members.size()) < cardinality->getMin()) {
    return;
  }
  const SIntervalDomain now = member->domain;
  const SIntervalDomain last = member->lastDomain;
  for (Bound bound : {kStartMin, kStartMax, kEndMin, kEndMax, kLengthMin, kLengthMax}) {
    if (d::precedes(bound, d::boundValue(last, bound), d::boundValue(now, bound))) memberBoundMoved(bound, member);
  }
}

void SVariableAlternativeCt::propagateKPres() {
  if (!cardinality->isPresent()) return;
  // A moved bound is handled by propagateKRange, which runs next.
  if (cardinality->minChanged() || cardinality->maxChanged()) return;
  propagate(true, true, true);
}

// The kind of change picks the work: K going from [0, 4] to [2, 4] recomputes the six bounds with
// k = 2 without cutting the members first, while [0, 4] to [0, 2] stops after the tests on the
// number of members.
void SVariableAlternativeCt::propagateKRange() {
  propagate(cardinality->presenceChanged(), cardinality->minChanged(), cardinality->maxChanged());
}

// --- lazy listeners ------------------------------------------------------------------------

void SVariableAlternativeCt::pushMaster() {
  if (!cardinality->isPresent()) return;
  if (master->isAbsent()) {
    excludeAll();
    return;
  }
  restrictMembers();
  if (!master->isPresent()) return;
  requireAllIfTight();
  // The master is already present here, so too short a list is a failure rather than a reason to
  // make it absent.
  if (static_cast<std::int64_t>(members.size()) < cardinality->getMin()) master->fail();
}

void SVariableAlternativeCt::pushK() {
  if (!cardinality->isFixed()) return;
  if (cardinality->isPresent()) propagate(true, true, true);
}

void SVariableAlternativeCt::pushMember(SIntervalVar* member) {
  if (!member->isAbsent()) {
    // presenceChanged keeps a member whose presence was settled earlier from being counted a
    // second time.
    if (member->presenceChanged() && member->isPresent()) ++presentCount;
    cardinality->setMin(presentCount);
    if (!cardinality->isPresent() || !member->isPresent()) return;
    master->setPresent();
    master->restrictRanges(member->domain);
    restrictMembers();
    excludeRestIfFull();
    return;
  }
  removeOccurrences(member);
  if (master->isPresent()) cardinality->setMax(static_cast<std::int64_t>(members.size()));
  if (!cardinality->isPresent()) return;
  if (master->isPresent()) requireAllIfTight();
  if (static_cast<std::int64_t>(members.size()) < cardinality->getMin()) master->setAbsent();
}

bool SVariableAlternativeCt::pullMaster() {
  namespace d = variable_alternative_detail;
  cardinality->propagateLazyListeners();
  // pulling is set while pullMember refreshes the master, so the chain from member to master does
  // not come back round to the members.
  if (!cardinality->isPresent() || cardinality->getMin() <= 0 || pulling) return false;
  if (static_cast<std::int64_t>(members.size()) < cardinality->getMin()) return master->setAbsent();
  const std::vector<SIntervalVar*> listed = members;
  for (SIntervalVar* b : listed) b->propagateLazyListeners();
  if (model->conflict != nullptr) return true;
  // Read again: the refresh may have raised K's minimum or shortened the list, and select needs
  // position k - 1 to exist.
  const std::int64_t kMin = cardinality->getMin();
  if (static_cast<std::int64_t>(members.size()) < kMin) return master->setAbsent();
  const auto k = static_cast<std::size_t>(kMin);
  const auto select = [&](Bound bound) {
    std::nth_element(members.begin(), members.begin() + static_cast<std::ptrdiff_t>(k - 1), members.end(),
                     [bound](const SIntervalVar* a, const SIntervalVar* b) {
                       return d::precedes(bound, d::boundValue(a->domain, bound), d::boundValue(b->domain, bound));
                     });
    return d::boundValue(members[k - 1]->domain, bound);
  };
  // The six values are selected before the first write to the master, so they describe one state
  // of the members.
  const std::int64_t startLo = select(kStartMin);
  const std::int64_t startHi = select(kStartMax);
  const std::int64_t endLo = select(kEndMin);
  const std::int64_t endHi = select(kEndMax);
  const std::int64_t lengthLo = select(kLengthMin);
  const std::int64_t lengthHi = select(kLengthMax);
  bool changed = d::setRange(master, &SIntervalVar::setStartRange, startLo, startHi);
  changed = d::setRange(master, &SIntervalVar::setEndRange, endLo, endHi) || changed;
  changed = d::setRange(master, &SIntervalVar::setLengthRange, lengthLo, lengthHi) || changed;
  return changed;
}

bool SVariableAlternativeCt::pullK() {
  if (!master->isPresent()) return false;
  return setCardinalityRange();
}

bool SVariableAlternativeCt::pullMember(SIntervalVar* member) {
  if (pulling || !cardinality->isPresent()) return false;
  // Blocks reentry through pullMaster and other members' pulls. No return may come before the
  // reset below, or later pulls would stay switched off.
  pulling = true;
  bool changed = false;
  if (member->isPresent() && cardinality->getMin() > 0) changed = master->restrictRanges(member->domain);
  master->propagateLazyListeners();
  if (master->isAbsent()) {
    changed = member->setAbsent() || changed;
  } else {
    if (cardinality->getMin() != 0) changed = member->restrictRanges(master->domain) || changed;
    // When K is full, as with 2 present for a maximum of 2, a member not yet present has no place
    // left.
    if (cardinality->getMax() == static_cast<std::int64_t>(presentCount) && !member->isPresent()) {
      changed = member->setAbsent() || changed;
    }
  }
  pulling = false;
  return changed;
}

}  // namespace vorlan
