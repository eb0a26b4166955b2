/*
 * Maintains a step profile of offset plus load minus capacity, and the per-position state needed
 * to edit it incrementally. The constructor lays down the offset, adds the present members and
 * subtracts the capacity; from then on, changes arrive either through the pending queue or through
 * commit and rollback. Both routes end in the same few member and span helpers, which edit the
 * profile and the stored state together and do nothing when the state is already the wanted one.
 * That makes it harmless to apply a change twice or to meet collections and intervals in either
 * order while draining. The choice methods read the stored state, so pending changes have to be
 * drained before they are called.
 */
#include "localsearch/rules/intervals/RuleCumulStructure.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/RulesNetwork.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace rule_cumul_structure {

// Heights and offsets read from the model, kept off the undefined code so
// that their negation stays a 64-bit integer.
std::int64_t toProfileValue(double x) noexcept { return std::max(toInt64Saturated(x), kIntMinusInfinity); }

bool isListOrSet(NodeKind k) noexcept { return k == kind::kList || k == kind::kSet; }

// a + b clamped to the profile's infinities.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t sum = 0;
  // Addition overflows only when both operands have the same sign, so the sign of b alone tells
  // which infinity to return.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kIntPlusInfinity : kIntMinusInfinity;
  // A sum can fall below the profile's minus infinity without overflowing 64 bits, hence the
  // second clamp.
  return std::max(sum, kIntMinusInfinity);
}

// The entry's membership follows the collection decision `node`, through
// its view.
bool followsCollection(const IntervalCumulEntry& entry, NodeIndex node) noexcept {
  // A fixed membership is read once in initEntry and has no changes to follow afterwards.
  return entry.memberCollection() == node && !entry.fixedMembership() && entry.memberView() != nullptr;
}

// Calls removed(p) for every position whose value left the membership
// collection during the move, then added(p) for every one that came in;
// values naming no interval are skipped.
template <class Removed, class Added>
void forEachMembershipChange(const IntervalCumulEntry& entry, Removed&& removed, Added&& added) {
  entry.memberView()->forEachRemovedValue([&](std::int64_t v) {
    const std::int64_t p = entry.positionOfValue(v);
    if (p >= 0) removed(static_cast<std::uint32_t>(p));
  });
  entry.memberView()->forEachAddedValue([&](std::int64_t v) {
    const std::int64_t p = entry.positionOfValue(v);
    if (p >= 0) added(static_cast<std::uint32_t>(p));
  });
}

}  // namespace rule_cumul_structure

std::uint32_t CumulPositionBits::firstSetFrom(std::uint32_t p) const noexcept {
  // Also keeps an empty set, which has no words, from being indexed.
  if (p >= size_) return size_;
  std::size_t w = p >> 6;
  // Clears the bits below p in its own word: for p = 70 the word is 1 and the shift 6, so
  // positions 64 to 69 are ignored.
  std::uint64_t word = words_[w] & (~std::uint64_t{0} << (p & 63));
  while (word == 0) {
    if (++w == words_.size()) return size_;
    word = words_[w];
  }
  const auto found = static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
  return found < size_ ? found : size_;
}

std::uint32_t CumulPositionBits::nextSetCyclic(std::uint32_t p) const noexcept {
  const std::uint32_t found = firstSetFrom(p);
  // The second search starts from 0 and may pass p again, so p itself is found when it is the only
  // set position. With nothing set, both searches return size_.
  return found < size_ ? found : firstSetFrom(0);
}

IntervalCumulEntry::IntervalCumulEntry(const Dag& dag, NodeIndex cumulNode)
    : dag_(&dag), cumulNode_(cumulNode), memberCollection_(Rule::kNoNode), nbIntervals_(0) {
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t nbChildren = kernel.nbChildren(cumulNode);
  // Child 1 is the membership and the intervals start at child 2, so 5 children give 3 intervals.
  // The guard also keeps the unsigned subtraction from wrapping; with fewer children the entry
  // stays empty.
  if (nbChildren >= 2) {
    memberCollection_ = kernel.child(cumulNode, 1);
    nbIntervals_ = nbChildren - 2;
  }
  intervals_.reserve(nbIntervals_);
  views_.reserve(nbIntervals_);
  for (std::uint32_t p = 0; p < nbIntervals_; ++p) {
    const NodeIndex interval = kernel.child(cumulNode, p + 2);
    intervals_.push_back(interval);
    views_.push_back(collectionViewOf(dag, interval));
    // One interval may stand at several positions, each with its own height and membership.
    // Pushing in increasing p keeps the lists sorted.
    positions_[interval].push_back(p);
  }
  starts_.assign(nbIntervals_, 0);
  ends_.assign(nbIntervals_, 0);
  present_.resize(nbIntervals_);
  absentMembers_.resize(nbIntervals_);
  members_.resize(nbIntervals_);
  touchedBits_.resize(nbIntervals_);
  if (memberCollection_ != Rule::kNoNode) {
    const NodeKind k = kernel.kind[memberCollection_];
    fixedMembership_ = k == kind::kConstArray || k == kind::kCompactArray;
    // The view is fetched for fixed arrays as well, since initEntry reads the initial members
    // through it.
    memberView_ = collectionDataOf<double>(dag, memberCollection_);
  }
  const auto* description = dynamic_cast<const NodeIntervalCumulStructure*>(kernel.structure(cumulNode));
  if (description != nullptr) {
    skipsAbsent_ = description->absentRule == kSkipsAbsentMode;
    for (const double h : description->coefficients) heights_.push_back(rule_cumul_structure::toProfileValue(h));
  }
  // A description short of heights gives the missing positions none.
  if (heights_.size() != 1 && heights_.size() < nbIntervals_) heights_.resize(nbIntervals_, 0);
}

const std::vector<std::uint32_t>* IntervalCumulEntry::positionsOf(NodeIndex node) const noexcept {
  const auto it = positions_.find(node);
  return it == positions_.end() ? nullptr : &it->second;
}

bool IntervalCumulEntry::isCurrentMember(std::uint32_t p) const noexcept {
  // A fixed membership has no separate tentative and committed value, so the bits filled at
  // construction answer for both.
  if (fixedMembership_) return members_.test(p);
  return memberView_ != nullptr && memberView_->containsIndex(p);
}

bool IntervalCumulEntry::isCommittedMember(std::uint32_t p) const noexcept {
  if (fixedMembership_) return members_.test(p);
  return memberView_ != nullptr && memberView_->hasMemberIndex(p);
}

RuleIntervalCumulStructure::RuleIntervalCumulStructure(RulesNetwork& network, NodeIndex cumulativeNode,
                                                       std::vector<NodeIndex> cumulNodes, std::int64_t windowStart,
                                                       std::int64_t windowEnd, std::int32_t level)
    : RuleStructure(kKind, level), dag_(&network.dag()), seed_(&network.random()) {
  // The profile's time axis starts at its minus infinity.
  windowStart_ = std::max(windowStart, SkipList::kMinusInfinity);
  // An inverted window collapses to an empty one, on which addClipped never writes.
  windowEnd_ = std::max(windowEnd, windowStart_);
  // The dirty window starts inverted, end at the window's start and start at its end, which stands
  // for empty and lets the first min and max take over a span's bounds.
  dirtyEnd_ = windowStart_;
  dirtyStart_ = windowEnd_;
  profile_ = std::make_unique<SkipList>(seed_->stateWord(), 0, 0);
  const auto* function = dynamic_cast<const NodeFunCumulativeStructure*>(dag_->kernel().structure(cumulativeNode));
  if (function != nullptr) {
    strictness_ = function->data.secondFlag == kind::kLt ? 1 : 0;
    offset_ = rule_cumul_structure::toProfileValue(function->data.value);
    for (const CompactRun<std::int64_t>& run : function->data.profile.runs()) capacity_.emplace_back(run.start, run.value);
  }
  entries_.reserve(cumulNodes.size());
  for (const NodeIndex cumul : cumulNodes) entries_.emplace_back(*dag_, cumul);
  // The offset is laid down first; the member loads and the capacity are then applied on top of
  // it.
  profile_->assign(windowStart_, windowEnd_, offset_);
  for (IntervalCumulEntry& entry : entries_) initEntry(entry);
  subtractCapacity();
}

void RuleIntervalCumulStructure::subtractCapacity() {
  if (capacity_.empty() || windowStart_ == windowEnd_) return;
  // One run of length 1 is a constant capacity over the whole window.
  if (capacity_.size() == 2 && capacity_[1].first == 1) {
    profile_->subtract(windowStart_, windowEnd_, capacity_[0].second);
    return;
  }
  // Each pair holds up to the start of the next, and the last one only closes the range. Pairs (0,
  // 3), (4, 5), (10, x) subtract 3 on [0, 4) and 5 on [4, 10), and x is never read.
  for (std::size_t k = 0; k + 1 < capacity_.size(); ++k) {
    const std::int64_t a = std::max(capacity_[k].first, windowStart_);
    const std::int64_t b = std::min(capacity_[k + 1].first, windowEnd_);
    if (a < b) profile_->subtract(a, b, capacity_[k].second);
  }
}

// Has to follow the same reading of the runs as subtractCapacity, or the values it reports would
// disagree with the profile. A time outside the runs gets 0, just as nothing is subtracted there.
std::int64_t RuleIntervalCumulStructure::capacityAt(std::int64_t t) const noexcept {
  if (capacity_.size() == 2 && capacity_[1].first == 1) return capacity_[0].second;
  for (std::size_t k = 0; k + 1 < capacity_.size(); ++k) {
    if (capacity_[k].first <= t && t < capacity_[k + 1].first) return capacity_[k].second;
  }
  return 0;
}

RuleIntervalCumulStructure::Span RuleIntervalCumulStructure::currentSpan(const IntervalCumulEntry& entry,
                                                                         std::uint32_t p) const noexcept {
  const IntervalCell cell = tentativeIntervalOf(entry.views_[p]);
  return {toInt64Saturated(cell.start), toInt64Saturated(cell.end), cell.present};
}

RuleIntervalCumulStructure::Span RuleIntervalCumulStructure::committedSpan(const IntervalCumulEntry& entry,
                                                                           std::uint32_t p) const noexcept {
  const IntervalCell cell = committedIntervalOf(entry.views_[p]);
  return {toInt64Saturated(cell.start), toInt64Saturated(cell.end), cell.present};
}

void RuleIntervalCumulStructure::addClipped(std::int64_t a, std::int64_t b, std::int64_t h) {
  // With a window of [0, 10), a span [-3, 4) counts on [0, 4), and a span [12, 15) becomes [12,
  // 10) and is dropped by the test below.
  a = std::max(a, windowStart_);
  b = std::min(b, windowEnd_);
  if (a < b && h != 0) profile_->add(a, b, h);
}

void RuleIntervalCumulStructure::moveContribution(std::int64_t a0, std::int64_t b0, std::int64_t a1, std::int64_t b1,
                                                  std::int64_t h) {
  // When the spans overlap, [hi, lo) is their common part and is left untouched. Moving [2, 6) to
  // [4, 9) gives lo = 6 and hi = 4: h leaves [2, 4) and enters [6, 9), while the other two pieces
  // are empty. An unchanged span produces four empty pieces and so no edit at all.
  const std::int64_t lo = std::min(b1, b0);
  const std::int64_t hi = std::max(a0, a1);
  if (lo < hi) {  // disjoint spans
    addClipped(a0, b0, -h);
    addClipped(a1, b1, h);
    return;
  }
  // Only the symmetric difference changes; addClipped drops the pieces
  // whose start is not below their end.
  addClipped(a0, hi, -h);
  addClipped(lo, b0, -h);
  addClipped(a1, hi, h);
  addClipped(lo, b1, h);
}

void RuleIntervalCumulStructure::markAbsentMember(IntervalCumulEntry& entry, std::uint32_t p, bool flag) {
  if (entry.skipsAbsent_) flag = false;
  // The counter moves only when the mark flips, so callers may repeat a flag without counting a
  // member twice.
  if (entry.absentMembers_.test(p) == flag) return;
  if (flag) {
    entry.absentMembers_.set(p);
    ++nbAbsentMembers_;
  } else {
    entry.absentMembers_.reset(p);
    --nbAbsentMembers_;
  }
}

void RuleIntervalCumulStructure::touch(IntervalCumulEntry& entry, std::uint32_t p) {
  // The bit keeps each position in the list once, which is also what lets settleTouched call the
  // member helpers while it walks that list.
  if (entry.touchedBits_.test(p)) return;
  entry.touchedBits_.set(p);
  entry.touched_.push_back(p);
}

void RuleIntervalCumulStructure::initEntry(IntervalCumulEntry& entry) {
  if (entry.memberView_ != nullptr) {
    // Each listed position counts once, whatever the collection repeats.
    entry.memberView_->forEachTentative([&](double x) {
      const std::int64_t p = entry.positionOfValue(toInt64Saturated(x));
      if (p >= 0) entry.members_.set(static_cast<std::uint32_t>(p));
    });
  }
  // Spans and presence are stored for non-members too, but only present members reach the profile.
  // Membership must be complete before this loop because it decides what is added.
  for (std::uint32_t p = 0; p < entry.nbIntervals_; ++p) {
    const Span now = currentSpan(entry, p);
    entry.starts_[p] = now.start;
    entry.ends_[p] = now.end;
    if (now.present) {
      entry.present_.set(p);
    } else {
      entry.present_.reset(p);
    }
    const bool member = entry.members_.test(p);
    if (member && now.present) addClipped(now.start, now.end, entry.height(p));
    markAbsentMember(entry, p, member && !now.present);
  }
}

// Takes the load off at the stored span, which is what the profile holds, even if the interval has
// moved since. The stored span and presence are left in place so that restoreMember can put back
// exactly what was removed.
void RuleIntervalCumulStructure::removeMember(IntervalCumulEntry& entry, std::uint32_t p) {
  if (!entry.members_.test(p)) return;
  if (entry.present_.test(p)) addClipped(entry.starts_[p], entry.ends_[p], -entry.height(p));
  entry.members_.reset(p);
  touch(entry, p);
  markAbsentMember(entry, p, false);
}

// The stored span of a non-member may be out of date, because syncInterval skips non-members. The
// current one is therefore read here and stored along with the profile edit.
void RuleIntervalCumulStructure::addMemberFromCurrent(IntervalCumulEntry& entry, std::uint32_t p) {
  if (entry.members_.test(p)) return;
  const Span now = currentSpan(entry, p);
  if (now.present) addClipped(now.start, now.end, entry.height(p));
  entry.starts_[p] = now.start;
  entry.ends_[p] = now.end;
  if (now.present) {
    entry.present_.set(p);
  } else {
    entry.present_.reset(p);
  }
  entry.members_.set(p);
  touch(entry, p);
  markAbsentMember(entry, p, !now.present);
}

// The counterpart of removeMember for rollback: it reuses the stored span instead of reading the
// interval. If that span is a tentative one, the interval pass in settleMove corrects it
// afterwards.
void RuleIntervalCumulStructure::restoreMember(IntervalCumulEntry& entry, std::uint32_t p) {
  if (entry.members_.test(p)) return;
  const bool present = entry.present_.test(p);
  if (present) addClipped(entry.starts_[p], entry.ends_[p], entry.height(p));
  entry.members_.set(p);
  touch(entry, p);
  markAbsentMember(entry, p, !present);
}

void RuleIntervalCumulStructure::settleTouched(IntervalCumulEntry& entry, bool committed) {
  // Indexed: the calls below may append to the list (never for a position
  // already in it).
  for (std::size_t i = 0; i < entry.touched_.size(); ++i) {
    const std::uint32_t p = entry.touched_[i];
    // Compares against the collection itself rather than its change lists. If position 3 was added
    // by an earlier drain and has since left the collection, neither list names it, yet its bit is
    // still set; here it is found unwanted and removed.
    const bool wanted = committed ? entry.isCommittedMember(p) : entry.isCurrentMember(p);
    if (wanted == entry.members_.test(p)) continue;
    if (!wanted) {
      removeMember(entry, p);
    } else if (committed) {
      restoreMember(entry, p);
    } else {
      addMemberFromCurrent(entry, p);
    }
  }
}

void RuleIntervalCumulStructure::syncCollection(NodeIndex node) {
  for (IntervalCumulEntry& entry : entries_) {
    if (!rule_cumul_structure::followsCollection(entry, node)) continue;
    rule_cumul_structure::forEachMembershipChange(
        entry, [&](std::uint32_t p) { removeMember(entry, p); },
        [&](std::uint32_t p) { addMemberFromCurrent(entry, p); });
    // A position that came in and went out again earlier in the move shows
    // in neither enumeration.
    settleTouched(entry, false);
  }
}

// Requires p to be a member, since it edits the profile and sets the absent mark without testing
// membership. An interval that is absent before and after changes no load, but its stored span is
// still refreshed.
void RuleIntervalCumulStructure::applySpan(IntervalCumulEntry& entry, std::uint32_t p, const Span& now) {
  const std::int64_t h = entry.height(p);
  const bool wasPresent = entry.present_.test(p);
  if (wasPresent && now.present) {
    moveContribution(entry.starts_[p], entry.ends_[p], now.start, now.end, h);
  } else if (wasPresent) {
    addClipped(entry.starts_[p], entry.ends_[p], -h);
  } else if (now.present) {
    addClipped(now.start, now.end, h);
  }
  // Stored only after the profile edit, which needs the old span to know what to take away.
  entry.starts_[p] = now.start;
  entry.ends_[p] = now.end;
  if (now.present) {
    entry.present_.set(p);
  } else {
    entry.present_.reset(p);
  }
  markAbsentMember(entry, p, !now.present);
}

void RuleIntervalCumulStructure::syncInterval(IntervalCumulEntry& entry, NodeIndex node, bool committed) {
  const std::vector<std::uint32_t>* positions = entry.positionsOf(node);
  if (positions == nullptr) return;
  for (const std::uint32_t p : *positions) {
    // The profile counts members_: a position the membership has not
    // brought in yet is read at its addition, not here.
    if (!entry.members_.test(p)) continue;
    applySpan(entry, p, committed ? committedSpan(entry, p) : currentSpan(entry, p));
  }
}

void RuleIntervalCumulStructure::resetForPass() {
  changedIntervals_.clear();
  pendingNodes_.clear();
  queued_ = false;
}

// The order of the queue does not affect the result. An interval drained before the collection
// that brings it in is skipped as a non-member, then added at its current span; in the other order
// it is added first, and its own turn finds nothing to move.
void RuleIntervalCumulStructure::drainPending() {
  const KernelDag& kernel = dag_->kernel();
  while (!pendingNodes_.empty()) {
    const NodeIndex node = pendingNodes_.front();
    pendingNodes_.pop_front();
    if (kernel.kind[node] == kind::kInterval) {
      for (IntervalCumulEntry& entry : entries_) syncIntervalCurrent(entry, node);
    } else {
      syncCollection(node);
    }
  }
}

void RuleIntervalCumulStructure::updateDirtyWindow() {
  // Starts from the empty, inverted window, discarding the previous one. Changed spans [20, 30)
  // and [50, 60) in a window [0, 100) then give [20, 60), the gap included.
  dirtyEnd_ = windowStart_;
  dirtyStart_ = windowEnd_;
  while (!changedIntervals_.empty()) {
    const NodeIndex node = changedIntervals_.front();
    changedIntervals_.pop_front();
    const IntervalCell cell = tentativeIntervalOf(collectionViewOf(*dag_, node));
    const std::int64_t s = toInt64Saturated(cell.start);
    const std::int64_t e = toInt64Saturated(cell.end);
    // An empty span covers no time and must not stretch the hull.
    if (s < e) {
      dirtyEnd_ = std::min(windowEnd_, std::max(dirtyEnd_, e));
      dirtyStart_ = std::max(windowStart_, std::min(dirtyStart_, s));
    }
  }
}

// Extends the bounds already there, so it has to come after updateDirtyWindow, which would reset
// them.
void RuleIntervalCumulStructure::widenDirtyWindow(std::int64_t start, std::int64_t end) noexcept {
  dirtyStart_ = std::max(windowStart_, std::min(dirtyStart_, start));
  dirtyEnd_ = std::min(windowEnd_, std::max(dirtyEnd_, end));
}

// Works from the engine's list of modified decisions rather than the pending queue, so changes not
// yet drained are picked up too. Those already drained are met again without effect.
void RuleIntervalCumulStructure::onCommit() {
  const KernelDag& kernel = dag_->kernel();
  const std::vector<NodeIndex>& modified = dag_->commitEngine().modifiedDecisions();
  // Collections first, so that the interval pass sees the final members.
  for (const NodeIndex node : modified) {
    if (rule_cumul_structure::isListOrSet(kernel.kind[node])) syncCollection(node);
  }
  settleMove(modified, false);
}

// Replays the membership changes backwards: a position whose value left is restored and one whose
// value came in is removed. The interval pass then reads committed spans, where onCommit reads the
// current ones.
void RuleIntervalCumulStructure::onRollback() {
  const KernelDag& kernel = dag_->kernel();
  const std::vector<NodeIndex>& modified = dag_->commitEngine().modifiedDecisions();
  for (const NodeIndex node : modified) {
    if (!rule_cumul_structure::isListOrSet(kernel.kind[node])) continue;
    for (IntervalCumulEntry& entry : entries_) {
      if (!rule_cumul_structure::followsCollection(entry, node)) continue;
      // The stored spans are what the profile holds; the interval pass
      // below moves each occurrence to its committed span.
      rule_cumul_structure::forEachMembershipChange(
          entry, [&](std::uint32_t p) { restoreMember(entry, p); }, [&](std::uint32_t p) { removeMember(entry, p); });
    }
  }
  settleMove(modified, true);
}

void RuleIntervalCumulStructure::settleMove(const std::vector<NodeIndex>& modified, bool committed) {
  const KernelDag& kernel = dag_->kernel();
  // Membership has to settle before the intervals: syncInterval passes over non-members, so a
  // position restored later would keep its tentative span in the profile.
  for (IntervalCumulEntry& entry : entries_) settleTouched(entry, committed);
  for (const NodeIndex node : modified) {
    if (kernel.kind[node] != kind::kInterval) continue;
    for (IntervalCumulEntry& entry : entries_) syncInterval(entry, node, committed);
  }
  for (IntervalCumulEntry& entry : entries_) {
    // Clearing through the list costs only as many steps as positions touched, not one per
    // interval of the entry. The next move must start with both the bits and the list empty.
    for (const std::uint32_t p : entry.touched_) entry.touchedBits_.reset(p);
    entry.touched_.clear();
  }
}

bool RuleIntervalCumulStructure::chooseInEntry(std::int64_t t, const IntervalCumulEntry& entry,
                                               std::uint32_t& found) {
  // Leaves before any random number is drawn, so an entry with an empty collection does not
  // advance the generator here.
  if (!entry.fixedMembership_ && (entry.memberView_ == nullptr || entry.memberView_->size() == 0)) return false;
  const std::uint32_t n = entry.nbIntervals_;
  if (n == 0) return false;
  // A working copy, so that visited positions can be struck off without disturbing members_.
  scratch_ = entry.members_;
  std::uint32_t p = seed_->below(n);
  if (!scratch_.test(p)) p = scratch_.nextSetCyclic(p);
  // The random start and the cyclic scan give every qualifying position a
  // chance to come first while visiting each member once.
  while (p < n) {
    if (entry.members_.test(p) && entry.present_.test(p) && entry.starts_[p] <= t && t < entry.ends_[p] &&
        entry.height(p) > 0) {
      found = p;
      return true;
    }
    // Striking p off is what ends the scan: once no bit is left, nextSetCyclic returns n. With n =
    // 5, members 1 and 4 and a draw of 2, the visits are 4, then 1, then the loop stops.
    scratch_.reset(p);
    p = scratch_.nextSetCyclic(p);
  }
  return false;
}

bool RuleIntervalCumulStructure::chooseInterval(std::int64_t t) {
  const auto k = static_cast<std::uint32_t>(entries_.size());
  const std::uint32_t r = seed_->below(k);
  for (std::uint32_t i = 0; i < k; ++i) {
    // Tries the entries in a circle from the drawn one: with k = 3 and r = 2 the order is 2, 0, 1.
    const IntervalCumulEntry& entry = entries_[(r + i) % k];
    std::uint32_t p = 0;
    if (!chooseInEntry(t, entry, p)) continue;
    chosenInterval_ = entry.intervals_[p];
    chosenHeight_ = 0;
    // The height the profile holds for the interval: every member
    // occurrence in every entry.
    for (const IntervalCumulEntry& other : entries_) {
      const std::vector<std::uint32_t>* positions = other.positionsOf(chosenInterval_);
      if (positions == nullptr) continue;
      for (const std::uint32_t q : *positions) {
        if (other.members_.test(q)) chosenHeight_ = rule_cumul_structure::saturatingAdd(chosenHeight_, other.height(q));
      }
    }
    return true;
  }
  // The chosen interval and height are written only on success, so after a false return they still
  // hold the previous choice.
  return false;
}

// Edits the profile alone and leaves the members and stored spans as they are. A call with off
// must therefore be matched by one with on before any membership or span changes, or a different
// load would be put back than was taken out.
void RuleIntervalCumulStructure::includeInterval(NodeIndex node, bool on) {
  for (const IntervalCumulEntry& entry : entries_) {
    const std::vector<std::uint32_t>* positions = entry.positionsOf(node);
    if (positions == nullptr) continue;
    for (const std::uint32_t q : *positions) {
      if (!entry.members_.test(q) || !entry.present_.test(q)) continue;
      const std::int64_t h = entry.height(q);
      addClipped(entry.starts_[q], entry.ends_[q], on ? h : -h);
    }
  }
}

bool RuleIntervalCumulStructure::hasMemberOccurrence(NodeIndex node) const { return hasOccurrence(node, false); }

bool RuleIntervalCumulStructure::hasCommittedMemberOccurrence(NodeIndex node) const {
  return hasOccurrence(node, true);
}

// Asks the collections rather than the profile's own members, so for a list or set the answer does
// not depend on what has been drained. Presence plays no part: an absent interval still counts as
// an occurrence.
bool RuleIntervalCumulStructure::hasOccurrence(NodeIndex node, bool committed) const {
  for (const IntervalCumulEntry& entry : entries_) {
    const std::vector<std::uint32_t>* positions = entry.positionsOf(node);
    if (positions == nullptr) continue;
    for (const std::uint32_t q : *positions) {
      if (committed ? entry.isCommittedMember(q) : entry.isCurrentMember(q)) return true;
    }
  }
  return false;
}

}  // namespace vorlan
