// The one-point relocation of routing-like list models: one value (with
// the values of its group, when the collection structure links values into
// a group) leaves its list and goes back in at the cheapest position, in
// the same list (intra-list form) or in another list of its partition,
// disjoint or cover family, found through the candidate neighbour lists of
// the source list's distance (inter-list form).
//
// The move only keeps improving or neutral relocations: removing the
// values saves `removal gain` (the distance the route no longer pays), and
// every insertion must cost at most what is left of that gain; each
// insertion lowers the gain by its cost. So once apply returns true, the
// sum of route distances changed by exactly -removalGain() <= 0 (up to the
// 1e-6 tolerance of the cost test), before the route dimensions are
// considered.
//
// Value groups, exclusion gauges and super groups are not detected by this
// engine yet: the group, alternative and implication paths are written
// out, but every reachable move carries a single value, replaces nothing
// and propagates nothing. A target list with a pick-up and delivery weight
// dimension refuses the insertions that would overload it.
//
// apply never commits; a refusal after an edit is undone by the caller's
// rollback.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/collections/packing/CumulativeListWeights.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/lists/ListBestInsertion.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CandidateLists;
class CollectionCandidatePicker;
class Dag;
class DistanceFixedFields;
class ListMoveStructure;
class NodeCollectionFamily;
class OccurrenceTracker;
class RoutingStructure;
struct ValueGroup;

class MoveListOnePoint final : public Move {
public:
  static constexpr std::int64_t kGroupInUse = std::numeric_limits<std::int32_t>::max();
  static constexpr std::uint32_t kTargetTries = 10;

  // The reinsertion: a best insertion into the target list in the distance
  // mode (with the dimension cost when the list has dimensions), packing
  // checks left to the move, that accepts a position only while its cost
  // stays within what is left of the owner's removal gain. Lives for one
  // apply.
  class BestInsertion final : public ListBestInsertion {
  public:
    BestInsertion(MoveListOnePoint& owner, NodeIndex target, std::int32_t computationLimit);

    // The acceptance threshold for the next value: the removal gain left,
    // times the factor (1.0 without a dimension cost, 1.3 with one).
    double threshold();

    void prepare(std::uint32_t value) override;
    bool isInsertionAllowed(NodeIndex list, std::uint32_t position, std::uint32_t value) override;
    bool acceptInsertion(NodeIndex list, std::uint32_t position, std::uint32_t value, double cost) override;
    bool onBestCandidate(NodeIndex list, std::uint32_t position, std::uint32_t value, double cost) override;
    void onInserted(NodeIndex list, std::uint32_t position, std::uint32_t value, double cost) override;
    bool shouldStop(NodeIndex list) override;

    double factor() const noexcept { return factor_; }
    std::int32_t insertionCount() const noexcept { return insertionCount_; }

  private:
    // The load before position p of the target list (p up to its length)
    // in the running totals of its pick-up and delivery weight.
    double loadBefore(std::uint32_t p) const noexcept { return p == 0 ? 0.0 : load_.prefixWeights()[p - 1]; }

    bool groupOrderAllows(NodeIndex list, std::uint32_t position, std::uint32_t value) const;
    bool loadAllows(NodeIndex list, std::uint32_t position, std::uint32_t value) const;
    std::uint32_t listSize(NodeIndex list) const;

    MoveListOnePoint* owner_;
    bool singleElement_;
    double factor_ = 1.0;
    double threshold_ = 0.0;
    std::int32_t insertionCount_ = 0;
    std::int32_t computationLimit_;
    // The running totals of the weight dimension checked (none: no load
    // checked).
    CumulativeListWeights load_;
  };

  // `structure` and `tracker` must outlive the move. `segment` is the
  // factory's description of the picked position (one value anywhere in
  // the free zone); `alternative` 1: a moved value may first be exchanged
  // for an alternative one; `computationLimit`: the evaluation budget of
  // each reinsertion; `interList` 1: the target is another list.
  MoveListOnePoint(std::string name, int weight, ListMoveStructure& structure, OccurrenceTracker& tracker,
                   const ListIntervalConstraint& segment, std::int32_t alternative, std::int32_t computationLimit,
                   std::int32_t interList);

  bool apply(HeuristicPulsar* pulsar) override;
  double ratio() const override { return 2.0; }
  double bonus() const override { return interList_ != 0 ? 2.0 : 1.0; }
  std::uint64_t minAttemptsToDecrease() const override { return 300; }

  // At the optimized priority level some partition, disjoint or cover
  // constraint and some list decision, and some distance in the routing
  // structure; the alternative forms also need exclusion gauges, which no
  // detection finds yet.
  static bool isApplicable(const Dag& dag, const RoutingStructure& routing, bool alternative);

  // The state of the last apply (meaningful once it returned true): the
  // list the values left, the list they entered, the moved values in
  // insertion order and the removal gain left after every insertion.
  NodeIndex sourceList() const noexcept { return source_; }
  NodeIndex targetList() const noexcept { return target_; }
  const std::vector<std::uint32_t>& insertedValues() const noexcept { return inserted_; }
  double removalGain() const noexcept { return removalGain_; }

  const ListIntervalConstraint& segment() const noexcept { return segment_; }
  std::int32_t alternative() const noexcept { return alternative_; }
  std::int32_t computationLimit() const noexcept { return computationLimit_; }
  std::int32_t interList() const noexcept { return interList_; }

private:
  friend class BestInsertion;

  std::uint32_t memberCount() const noexcept;
  std::uint32_t member(std::uint32_t index) const noexcept;
  // The index of value among the members, -1 when it is none of them.
  std::int32_t memberIndex(std::uint32_t value) const noexcept;
  bool holds(NodeIndex list, std::uint32_t value) const;
  // The member list of the drawn family that holds the value now, -1 when
  // none does (or the value is beyond the family's values).
  std::int64_t listHolding(std::uint32_t value) const;
  void activate(NodeIndex list);

  bool pickElement();
  bool familyViolated() const;
  void removeElements();
  bool pickTargetList();
  bool fitsTargetList(NodeIndex list) const;
  bool reinsertElements(HeuristicPulsar* pulsar);
  std::uint32_t pickAlternative(std::uint32_t value, NodeIndex target);

  ListMoveStructure* structure_;
  OccurrenceTracker* tracker_;
  CollectionCandidatePicker* picker_;
  ListIntervalConstraint segment_;
  std::int32_t alternative_;
  std::int32_t computationLimit_;
  std::int32_t interList_;

  // Apply state, rebuilt on every call.
  const ValueGroup* group_ = nullptr;
  std::int64_t singleValue_ = kGroupInUse;
  std::vector<std::uint32_t> order_;              // member indices, shuffled before insertion
  std::vector<std::int32_t> previousPositions_;   // by member index; -1 until removed
  std::int64_t family_ = -1;
  NodeCollectionFamily* familyHandler_ = nullptr;
  const DistanceFixedFields* distance_ = nullptr;
  const CandidateLists* candidates_ = nullptr;
  double removalGain_ = 0.0;
  NodeIndex source_ = 0;
  NodeIndex target_ = 0;
  std::vector<std::uint32_t> toInsert_;
  std::vector<std::uint32_t> inserted_;
};

// The point move with the factory's arguments in its constructor's order.
std::unique_ptr<MoveListOnePoint> buildMoveListOnePoint(std::string name, int weight, ListMoveStructure& structure,
                                                        OccurrenceTracker& tracker,
                                                        const ListIntervalConstraint& segment,
                                                        std::int32_t alternative, std::int32_t computationLimit,
                                                        std::int32_t interList);

}  // namespace vorlan
