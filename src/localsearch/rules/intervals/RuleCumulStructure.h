// The load profile behind one cumulative rule over interval decisions, kept
// in step with the intervals and with the collections that decide which of
// them count.
//
// The constraint reads, for every integer time t of the window
// [windowStart, windowEnd):
//   c + load(t) <= g(t)      ("leq"), or c + load(t) < g(t) ("lt"),
// where load(t) sums the heights of the member intervals that are present
// and cover t, c is a constant and g a capacity step function. The
// structure keeps P(t) = c + load(t) - g(t) on the window and 0 outside it,
// as a skip-list step profile, so that the rule finds the most loaded time
// of the area a move changed and the room around it in logarithmic time,
// and a move costs only the profile edits of the intervals it touched
// (moveContribution writes the symmetric difference of the old and the new
// span).
//
// Each cumul node is one entry: its membership collection (a list or set
// decision, or a constant or compact array of positions) and its intervals
// by position (child p + 2 of the cumul node). members_ is the set of
// positions the profile counts; every membership test that decides what
// enters or leaves the profile reads members_, so the profile and the
// stored spans always agree, whatever order the changes are applied in.
// Membership values outside [0, n) name no interval and are ignored. A
// fixed membership array counts each listed position once.
//
// Invariants, at all times outside includeInterval's bracket:
//   - profile_ = c - g on the window plus, for every entry and position p
//     with members_[p] and present_[p], height(p) on the stored span
//     [starts_[p], ends_[p]) clipped to the window;
//   - nbAbsentMembers_ is the number of set absent-member marks, a mark
//     being set exactly for members whose stored presence is false in
//     entries that do not skip absent intervals.
// After onCommit (onRollback), members_ and the stored spans are those of
// the current (committed) values.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/SkipList.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"

namespace vorlan {

class CollectionDataBase;
class Dag;
class RandomGenerator;
class RulesNetwork;
template <class T>
class CollectionData;

// A fixed-size set of positions over 64-bit words.
class CumulPositionBits {
public:
  void resize(std::uint32_t n) {
    words_.assign((static_cast<std::size_t>(n) + 63) / 64, 0);
    size_ = n;
  }
  std::uint32_t size() const noexcept { return size_; }
  bool test(std::uint32_t p) const noexcept { return (words_[p >> 6] >> (p & 63)) & 1u; }
  void set(std::uint32_t p) noexcept { words_[p >> 6] |= std::uint64_t{1} << (p & 63); }
  void reset(std::uint32_t p) noexcept { words_[p >> 6] &= ~(std::uint64_t{1} << (p & 63)); }
  // The first set position at or after p, wrapping around to the start;
  // size() when none is set.
  std::uint32_t nextSetCyclic(std::uint32_t p) const noexcept;
  bool operator==(const CumulPositionBits&) const = default;

private:
  std::uint32_t firstSetFrom(std::uint32_t p) const noexcept;

  std::vector<std::uint64_t> words_;
  std::uint32_t size_ = 0;
};

// The part of the profile that comes from one cumul node.
class IntervalCumulEntry {
public:
  // The absent-interval mode that makes absent intervals count nowhere.
  static constexpr std::uint8_t kSkipsAbsentMode = 82;

  IntervalCumulEntry(const Dag& dag, NodeIndex cumulNode);

  NodeIndex cumulNode() const noexcept { return cumulNode_; }
  NodeIndex memberCollection() const noexcept { return memberCollection_; }
  std::uint32_t nbIntervals() const noexcept { return nbIntervals_; }
  NodeIndex intervalAt(std::uint32_t p) const noexcept { return intervals_[p]; }
  bool fixedMembership() const noexcept { return fixedMembership_; }
  bool skipsAbsent() const noexcept { return skipsAbsent_; }
  // The height of position p: the single height when there is one.
  std::int64_t height(std::uint32_t p) const noexcept { return heights_.size() == 1 ? heights_[0] : heights_[p]; }
  // The positions at which `node` stands among the intervals, increasing;
  // null when none.
  const std::vector<std::uint32_t>* positionsOf(NodeIndex node) const noexcept;
  // The view of the membership collection (null when it has none).
  const CollectionData<double>* memberView() const noexcept { return memberView_; }
  // Position p of the current (committed) value of the membership
  // collection; a fixed membership answers members_.
  bool isCurrentMember(std::uint32_t p) const noexcept;
  bool isCommittedMember(std::uint32_t p) const noexcept;
  // A membership value as a position; -1 when it names no interval.
  std::int64_t positionOfValue(std::int64_t v) const noexcept {
    return v >= 0 && v < static_cast<std::int64_t>(nbIntervals_) ? v : -1;
  }

  // The stored state of each position.
  std::int64_t start(std::uint32_t p) const noexcept { return starts_[p]; }
  std::int64_t end(std::uint32_t p) const noexcept { return ends_[p]; }
  bool present(std::uint32_t p) const noexcept { return present_.test(p); }
  bool member(std::uint32_t p) const noexcept { return members_.test(p); }
  bool absentMember(std::uint32_t p) const noexcept { return absentMembers_.test(p); }
  const CumulPositionBits& members() const noexcept { return members_; }

private:
  friend class RuleIntervalCumulStructure;

  const Dag* dag_;
  NodeIndex cumulNode_;
  NodeIndex memberCollection_;
  std::uint32_t nbIntervals_;
  std::vector<NodeIndex> intervals_;                 // by position
  std::vector<const CollectionDataBase*> views_;     // the intervals' views, by position
  std::vector<std::int64_t> heights_;                // one, or one per position
  std::vector<std::int64_t> starts_;
  std::vector<std::int64_t> ends_;
  CumulPositionBits present_;
  CumulPositionBits absentMembers_;
  std::unordered_map<NodeIndex, std::vector<std::uint32_t>> positions_;
  bool fixedMembership_ = false;
  CumulPositionBits members_;
  bool skipsAbsent_ = false;
  const CollectionData<double>* memberView_ = nullptr;
  // Positions whose members_ bit changed during the current move, each
  // once: a position added and removed again within one move shows in no
  // added or removed enumeration, so commit and rollback check these too.
  std::vector<std::uint32_t> touched_;
  CumulPositionBits touchedBits_;
};

class RuleIntervalCumulStructure final : public RuleStructure {
public:
  static constexpr std::uint8_t kKind = 0;
  static constexpr NodeIndex kNoInterval = 0xFFFFFFFFu;

  // `cumulativeNode` is the fun_cumulative node (its descriptor gives the
  // comparison, the offset and the capacity), `cumulNodes` its
  // interval_cumul children in order. Builds the profile from the current
  // values of the network's Dag.
  RuleIntervalCumulStructure(RulesNetwork& network, NodeIndex cumulativeNode, std::vector<NodeIndex> cumulNodes,
                             std::int64_t windowStart, std::int64_t windowEnd, std::int32_t level);

  // Empties both queues and clears the queued flag.
  void resetForPass() override;
  // Bring entries and profile to the move's values (commit) or back to the
  // committed ones (rollback); called before the nodes follow.
  void onCommit() override;
  void onRollback() override;

  // Applies every queued change to the profile, front first.
  void drainPending();
  // Turns the queued changed intervals into the dirty window: the hull of
  // their current spans clipped to the window (dirtyEnd() stays
  // windowStart(), or dirtyStart() windowEnd(), when none reaches in).
  void updateDirtyWindow();
  // Picks a member interval that is present, has a positive height and
  // covers t, starting from a drawn entry and a drawn position; sets
  // chosenInterval() and chosenHeight() (the sum of its member heights
  // over every entry). False when there is none.
  bool chooseInterval(std::int64_t t);
  // Puts back (on) or takes out (off) the contribution of every member
  // occurrence of one interval, at its stored spans.
  void includeInterval(NodeIndex node, bool on);
  // Some entry holds `node` at a position that is a member of the current
  // (committed) value of its membership collection.
  bool hasMemberOccurrence(NodeIndex node) const;
  bool hasCommittedMemberOccurrence(NodeIndex node) const;

  // Queues of the rule: intervals to look at for violations, and intervals
  // and collections whose change is not yet in the profile.
  void pushChangedInterval(NodeIndex node) { changedIntervals_.push_back(node); }
  void pushPending(NodeIndex node) { pendingNodes_.push_back(node); }
  bool hasChangedIntervals() const noexcept { return !changedIntervals_.empty(); }
  bool queued() const noexcept { return queued_; }
  void setQueued(bool queued) noexcept { queued_ = queued; }

  const SkipList& profile() const noexcept { return *profile_; }
  const std::vector<IntervalCumulEntry>& entries() const noexcept { return entries_; }
  std::int64_t windowStart() const noexcept { return windowStart_; }
  std::int64_t windowEnd() const noexcept { return windowEnd_; }
  std::int64_t dirtyStart() const noexcept { return dirtyStart_; }
  std::int64_t dirtyEnd() const noexcept { return dirtyEnd_; }
  // Widens the dirty window to [start, end) clipped to the window.
  void widenDirtyWindow(std::int64_t start, std::int64_t end) noexcept;
  std::int64_t nbAbsentMembers() const noexcept { return nbAbsentMembers_; }
  NodeIndex chosenInterval() const noexcept { return chosenInterval_; }
  std::int64_t chosenHeight() const noexcept { return chosenHeight_; }
  // 1 for the strict comparison ("lt"), 0 for "leq".
  std::int64_t strictness() const noexcept { return strictness_; }
  // The constant offset and the capacity at time t, as the profile uses
  // them.
  std::int64_t offset() const noexcept { return offset_; }
  std::int64_t capacityAt(std::int64_t t) const noexcept;

private:
  struct Span {
    std::int64_t start;
    std::int64_t end;
    bool present;
  };
  Span currentSpan(const IntervalCumulEntry& entry, std::uint32_t p) const noexcept;
  Span committedSpan(const IntervalCumulEntry& entry, std::uint32_t p) const noexcept;
  // +h (or -h) on [a, b) clipped to the window; nothing when empty or 0.
  void addClipped(std::int64_t a, std::int64_t b, std::int64_t h);
  void moveContribution(std::int64_t a0, std::int64_t b0, std::int64_t a1, std::int64_t b1, std::int64_t h);
  void markAbsentMember(IntervalCumulEntry& entry, std::uint32_t p, bool flag);
  void touch(IntervalCumulEntry& entry, std::uint32_t p);
  void initEntry(IntervalCumulEntry& entry);
  void subtractCapacity();
  // Membership changes at the stored spans; a position already in the
  // wanted state is left alone.
  void removeMember(IntervalCumulEntry& entry, std::uint32_t p);
  void addMemberFromCurrent(IntervalCumulEntry& entry, std::uint32_t p);
  void restoreMember(IntervalCumulEntry& entry, std::uint32_t p);
  void syncCollection(NodeIndex node);
  // Moves every member occurrence of `node` to its current (committed)
  // span and presence.
  void syncIntervalCurrent(IntervalCumulEntry& entry, NodeIndex node) { syncInterval(entry, node, false); }
  void syncInterval(IntervalCumulEntry& entry, NodeIndex node, bool committed);
  void applySpan(IntervalCumulEntry& entry, std::uint32_t p, const Span& now);
  // After commit (rollback): every position the move touched gets the
  // membership of the current (committed) value.
  void settleTouched(IntervalCumulEntry& entry, bool committed);
  // The end of commit (rollback), the collections done: the touched
  // positions settle, every modified interval moves to its current
  // (committed) span, and the touched marks are cleared.
  void settleMove(const std::vector<NodeIndex>& modified, bool committed);
  bool hasOccurrence(NodeIndex node, bool committed) const;
  bool chooseInEntry(std::int64_t t, const IntervalCumulEntry& entry, std::uint32_t& found);

  Dag* dag_;
  // The network's generator: every random draw of the structure and of
  // the rule, and the skip list's node heights, advance its state.
  RandomGenerator* seed_;
  std::vector<IntervalCumulEntry> entries_;
  std::unique_ptr<SkipList> profile_;
  std::int64_t dirtyEnd_;
  std::int64_t dirtyStart_;
  std::deque<NodeIndex> changedIntervals_;
  std::deque<NodeIndex> pendingNodes_;
  NodeIndex chosenInterval_ = kNoInterval;
  std::int64_t chosenHeight_ = 0;
  std::int64_t windowStart_;
  std::int64_t windowEnd_;
  std::int64_t nbAbsentMembers_ = 0;
  bool queued_ = false;
  std::int64_t strictness_ = 0;
  std::int64_t offset_ = 0;
  // The capacity as (start, value) runs closed by the length; empty when
  // the cumulative node has no descriptor (capacity 0).
  std::vector<std::pair<std::int64_t, std::int64_t>> capacity_;
  CumulPositionBits scratch_;
};

}  // namespace vorlan
