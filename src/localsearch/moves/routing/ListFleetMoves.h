// Moves that hand whole route contents between the lists of a fleet:
//
// - MoveListTransferToEmpty: the free part of a list (what lies between
//   its fixed prefix and its fixed suffix) moves into an empty list of one
//   of its families;
// - MoveListTransferToEmptyAndShift: the same, after which the receiving
//   list is rotated: a leading segment of at most `shiftLimit` values
//   (never all of them) moves behind the rest of its free part;
// - MoveListExchange: two lists of different list groups exchange their
//   free parts;
// - MoveListExchangeAndShift: the same, after which each of the two lists
//   is rotated as above by at most `maxShift` values.
//
// List groups. The lists of a fleet whose routes start and end at one
// depot share their route-end legs; lists with different legs belong to
// different depots. ListGroups reads them off the routing distances: the
// lists served by the same distances form one group, each group being one
// depot entry. A model whose lists all share their distances has one
// group, and these moves are not built for it.
//
// Every move returns false with the lists as they were when it finds
// nothing to do, and also when its edits changed no list (a needed value
// that may not leave its list, say): the search never counts a no-op as an
// accepted move. Otherwise the result is that of the super-group
// implications after the change. The occurrence tracker is registered on
// the Dag only while a move runs, and only when super groups exist.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionCandidatePicker;
class CollectionVarFixedFields;
class ListMoveStructure;
class OccurrenceTracker;
class RoutingStructure;

// The list groups of a model (see the file comment).
class ListGroups {
public:
  static constexpr std::int32_t kNoGroup = -1;

  ListGroups() = default;
  // Groups the list decisions that have a distance by the distances that
  // serve them, in the order of their first list.
  explicit ListGroups(const RoutingStructure& routing);

  std::uint32_t nbGroups() const noexcept { return static_cast<std::uint32_t>(groups_.size()); }
  // The group of a list decision, kNoGroup for a list without a distance
  // (or any other node).
  std::int32_t groupOf(NodeIndex list) const noexcept;
  std::span<const NodeIndex> group(std::uint32_t index) const noexcept { return groups_[index]; }
  // The members of the list's group; empty for a list without a group.
  std::span<const NodeIndex> groupMembers(NodeIndex list) const noexcept;

private:
  std::vector<std::vector<NodeIndex>> groups_;
  std::map<NodeIndex, std::int32_t> groupOf_;
};

// The record of one segment a move works on.
struct FleetSegment {
  NodeIndex list = 0;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  bool valid = false;
};

// Model conditions of the factory rows.
//
// At least two list decisions and at least two list groups: the exchange
// moves apply.
bool hasSeveralListGroups(const Dag& dag, const ListGroups& groups);
// In addition, some list decision of the optimized level may be empty (no
// count node, or a count whose lower bound is not positive): the transfers
// into empty lists apply.
bool hasListThatMayBeEmpty(const Dag& dag, const CollectionVarFixedFields& fields);

// Shared by the four moves: the picks, the transfer of free parts and the
// rotation of a list's free part.
class FleetMoveBase : public Move {
public:
  std::uint32_t targetingRate() const noexcept { return targetingRate_; }
  const ListGroups& listGroups() const noexcept { return groups_; }
  // The pool's switch-off rule: the move may be switched off after that
  // many fruitless attempts.
  void setAttemptBound(std::uint64_t attempts) noexcept {
    suspendable_ = true;
    suspensionThreshold_ = attempts;
  }
  // The segments of the last apply: the two free parts exchanged and the
  // segment the last rotation moved (invalid when none).
  const FleetSegment& source() const noexcept { return source_; }
  const FleetSegment& target() const noexcept { return target_; }
  const FleetSegment& shifted() const noexcept { return shift_; }

protected:
  FleetMoveBase(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
                OccurrenceTracker& tracker);

  // Resets the picker for linked lists, targeting with the move's rate.
  void startPicks();
  // The free part of the list as a segment; invalid when the list is
  // shorter than its fixed ends.
  FleetSegment freePart(NodeIndex list) const;
  // Exchanges the free parts recorded in source_ and target_; false when
  // either is invalid.
  bool exchangeFreeParts();
  // Moves the first k free values of the list behind the rest of its free
  // part, with k drawn in [min(1, F), min(limit, F)] (F the free count);
  // `shift_` records the segment. Linked ordered groups: the segment must
  // carry the later members of the groups it cuts, else it is tried with
  // one value, and when that fails too the list stays as it is (returns
  // true). False when the list has no free part.
  bool rotateHead(NodeIndex list, std::uint32_t limit);
  // The tentative contents of the lists, for the change check.
  void snapshot(std::span<const NodeIndex> lists, std::vector<std::vector<double>>& out) const;

  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  OccurrenceTracker* tracker_;
  std::uint32_t targetingRate_;
  ListGroups groups_;
  FleetSegment source_;
  FleetSegment target_;
  FleetSegment shift_;
  std::vector<std::vector<double>> before_;
  std::vector<std::vector<double>> after_;
};

class MoveListTransferToEmpty : public FleetMoveBase {
public:
  MoveListTransferToEmpty(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
                          OccurrenceTracker& tracker);
  ~MoveListTransferToEmpty() override;
  bool apply(HeuristicPulsar* pulsar) override;

  static bool isApplicable(const Dag& dag, const ListMoveStructure& structure);

protected:
  // Steps shared with the shifting form: an empty list T, a source S of
  // one of T's families with the same value count, and the transfer of S's
  // free part into T. False (nothing changed) when one of them fails.
  bool transfer();
};

class MoveListTransferToEmptyAndShift final : public MoveListTransferToEmpty {
public:
  static constexpr std::int32_t kNoLimit = -1;

  MoveListTransferToEmptyAndShift(std::string name, int weight, std::uint32_t targetingRate,
                                  ListMoveStructure& structure, OccurrenceTracker& tracker, std::int32_t shiftLimit);
  ~MoveListTransferToEmptyAndShift() override;
  bool apply(HeuristicPulsar* pulsar) override;
  std::int32_t shiftLimit() const noexcept { return shiftLimit_; }

private:
  std::int32_t shiftLimit_;
};

class MoveListExchange : public FleetMoveBase {
public:
  MoveListExchange(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
                   OccurrenceTracker& tracker);
  ~MoveListExchange() override;
  bool apply(HeuristicPulsar* pulsar) override;

  static bool isApplicable(const Dag& dag, const ListMoveStructure& structure);

protected:
  // A non-empty linked list A, a list B of one of its families outside
  // A's list group with the same value count, and the exchange of their
  // free parts. False (nothing changed) when one of them fails.
  bool exchange();
  // Whether both lists are rotated after the exchange.
  virtual bool rotatesBoth() const noexcept { return false; }
};

class MoveListExchangeAndShift final : public MoveListExchange {
public:
  static constexpr std::uint32_t kNoLimit = 0xFFFFFFFFu;

  MoveListExchangeAndShift(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
                           OccurrenceTracker& tracker, std::uint32_t maxShift);
  ~MoveListExchangeAndShift() override;
  bool apply(HeuristicPulsar* pulsar) override;
  std::uint32_t maxShift() const noexcept { return maxShift_; }

protected:
  bool rotatesBoth() const noexcept override { return true; }

private:
  std::uint32_t maxShift_;
};

// Builders of the list factory. The exchange and the transfer carry the
// attempt bound 500 plus the number of list and set decisions, with the
// switch-off flag set; the shifting forms the bound of their constructor
// (the decisions of the optimized level plus 500). The Full builders fix
// no shift limit, the Small ones pass the factory's limit.
std::unique_ptr<MoveListExchange> buildMoveListExchange(std::string name, int weight, std::uint32_t targetingRate,
                                                        ListMoveStructure& structure, OccurrenceTracker& tracker);
std::unique_ptr<MoveListTransferToEmpty> buildMoveListTransferToEmpty(std::string name, int weight,
                                                                      std::uint32_t targetingRate,
                                                                      ListMoveStructure& structure,
                                                                      OccurrenceTracker& tracker);
std::unique_ptr<MoveListExchangeAndShift> buildMoveListExchangeShiftFull(std::string name, int weight,
                                                                         std::uint32_t targetingRate,
                                                                         ListMoveStructure& structure,
                                                                         OccurrenceTracker& tracker);
std::unique_ptr<MoveListExchangeAndShift> buildMoveListExchangeShiftSmall(std::string name, int weight,
                                                                          std::uint32_t targetingRate,
                                                                          ListMoveStructure& structure,
                                                                          OccurrenceTracker& tracker,
                                                                          std::uint32_t maxShift);
std::unique_ptr<MoveListTransferToEmptyAndShift> buildMoveListTrToEmptyShiftFull(std::string name, int weight,
                                                                                  std::uint32_t targetingRate,
                                                                                  ListMoveStructure& structure,
                                                                                  OccurrenceTracker& tracker);
std::unique_ptr<MoveListTransferToEmptyAndShift> buildMoveListTrToEmptyShiftSmall(std::string name, int weight,
                                                                                   std::uint32_t targetingRate,
                                                                                   ListMoveStructure& structure,
                                                                                   OccurrenceTracker& tracker,
                                                                                   std::int32_t shiftLimit);

}  // namespace vorlan
