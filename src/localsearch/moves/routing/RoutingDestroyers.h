// The destroy half of the destroy-and-repair list move: given the target
// route the move drew (a list decision), its distance and a number of
// values, a destroyer chooses which positions of which routes lose their
// values, records every removal in the move's RemovalSet, takes the
// recorded positions out of the lists tentatively and tells whether the
// result may go to a repairer.
//
// Eight destroyers share one target selection, one removal protocol, one
// pass that removes the group mates of removed values and one acceptance
// gate (every touched route costs nothing in its dimensions before and
// after the removal); they differ only in how they choose the positions.
// Removals are recorded on the unchanged lists (positions skipped through
// each route's set of removed positions) and the lists are edited once per
// route at the end.
//
// A destroyer belongs to the destroy-and-repair structure of one task and
// is shared by all its destroy-and-repair moves; it keeps nothing between
// attempts but the picker's and the generator's states.
#pragma once

#include <cstdint>
#include <limits>
#include <unordered_set>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/routing/DistanceStructures.h"

namespace vorlan {

class CandidateLists;
class CollectionCandidatePicker;
class Dag;
class DistanceFixedFields;
class HeuristicPulsar;
class ListMoveStructure;
class NeighborCursor;
class NodeCollectionFamily;
class NodeListVar;

// What one attempt removed: one record per removed (value, route).
struct RemovalSet {
  std::vector<NodeIndex> recordLists;
  std::vector<std::int64_t> recordValues;
  // By value: the indices of its records.
  std::vector<std::vector<std::uint32_t>> recordsByValue;
  // By value: 0 once the value has a record; the repairers' business after.
  std::vector<std::int32_t> valueState;

  // Empties the records and sizes the per-value tables to n values.
  void reset(std::uint32_t n);
  std::uint32_t recordCount() const noexcept { return static_cast<std::uint32_t>(recordValues.size()); }
  bool hasRecordIn(std::int64_t value, NodeIndex route) const noexcept;
  bool isFree(std::int64_t value) const noexcept;
  std::uint32_t recordCountOf(std::int64_t value) const noexcept;
};

// A route touched in one attempt and the positions recorded for removal.
struct TouchedRouteRecord {
  NodeIndex list = 0;
  const NodeListVar* view = nullptr;
  std::unordered_set<std::uint32_t> removedPositions;
  ListMoveStructure* structure = nullptr;
  const DistanceFixedFields* distance = nullptr;
  // The distance as the savings read it.
  DistanceReader reader;

  std::uint32_t size() const noexcept;
  std::int64_t valueAt(std::uint32_t position) const noexcept;
  bool removed(std::uint32_t position) const { return removedPositions.count(position) != 0; }
  // The dimension cost of the list's current content: 0 without
  // dimensions or when every one of them only holds constraints.
  double cost() const;
  // The distance saved by removing the value at the position, with the
  // positions already recorded skipped on both sides.
  double removalSaving(std::uint32_t position) const;
  // The value at the largest position below `position` not recorded for
  // removal, -1 when none.
  std::int64_t previousKept(std::uint32_t position) const;
};

class RoutingDestroyer {
public:
  static constexpr std::uint32_t kNoLimit = 4294967294u;
  static constexpr std::int64_t kNoFamily = -1;
  static constexpr double kTolerance = 1e-6;

  // `structure` must outlive the destroyer.
  explicit RoutingDestroyer(ListMoveStructure& structure);
  virtual ~RoutingDestroyer() = default;
  RoutingDestroyer(const RoutingDestroyer&) = delete;
  RoutingDestroyer& operator=(const RoutingDestroyer&) = delete;

  virtual bool isApplicable() const { return true; }
  virtual std::uint32_t maxRemovals() const { return kNoLimit; }

  // Resets the picker and draws the target route (the picker's first
  // active collection) and the family it works in; false when there is
  // none, or when that family is violated now.
  bool selectTarget(std::int32_t targeting);
  // Records up to `count` removals, removes their group mates too, edits
  // the lists and answers whether the touched routes cost nothing in their
  // dimensions before and after.
  bool destroy(HeuristicPulsar* pulsar, const DistanceFixedFields& distance, const CandidateLists& candidates,
               RemovalSet& removal, std::uint32_t count);

  // The family node of the attempt, kNoFamily when none.
  std::int64_t familyNode() const noexcept { return familyNode_; }
  NodeIndex selectedRoute() const;
  double totalCost() const noexcept { return totalCost_; }
  const std::vector<TouchedRouteRecord>& routeRecords() const noexcept { return records_; }

protected:
  virtual void selectRemovals(HeuristicPulsar* pulsar, RemovalSet& removal, std::uint32_t count) = 0;

  // Whether the registry holds a distance; `families`: and the optimized
  // priority level has a partition, disjoint or cover node.
  bool hasDistances(bool families) const;

  // The record of the route, touching it first when it has none; returns
  // its index among the records.
  std::uint32_t touchRoute(HeuristicPulsar* pulsar, NodeIndex route);
  std::int64_t recordIndexOf(NodeIndex route) const;
  void removeAt(RemovalSet& removal, std::uint32_t record, std::uint32_t position);
  void removeRoute(RemovalSet& removal, std::uint32_t record);
  void removeLinkedValues(HeuristicPulsar* pulsar, RemovalSet& removal);
  double costDecrease() const;

  // The route that holds v now, -1 when v is unassigned (or no family).
  std::int64_t routeHolding(std::int64_t value) const;
  std::uint32_t familyValueCount() const noexcept;
  const NodeListVar& listView(NodeIndex list) const;
  std::uint32_t sizeOf(NodeIndex list) const;
  std::int64_t valueAt(NodeIndex list, std::uint32_t position) const;
  std::int64_t positionOf(NodeIndex list, std::int64_t value) const;
  bool isActive(NodeIndex list) const;
  // v's kind-2 candidate cursor from offset 0, v itself skipped.
  NeighborCursor cursorFromStart(std::int64_t value) const;
  // A draw in [0, k); 0 when k < 2.
  std::uint32_t draw(std::uint64_t k) const;
  double uniform(double a, double b) const;

  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  const DistanceFixedFields* distance_ = nullptr;
  const CandidateLists* candidates_ = nullptr;
  std::int64_t familyNode_ = kNoFamily;
  const NodeCollectionFamily* family_ = nullptr;
  double totalCost_ = 0.0;
  std::vector<TouchedRouteRecord> records_;
};

// One segment of min(count, size) consecutive positions of the target.
class IntervalDestroyer final : public RoutingDestroyer {
public:
  using RoutingDestroyer::RoutingDestroyer;
  std::uint32_t maxRemovals() const override;

protected:
  void selectRemovals(HeuristicPulsar* pulsar, RemovalSet& removal, std::uint32_t count) override;
};

// The whole target route, when it holds at most count values.
class SingleRouteDestroyer final : public RoutingDestroyer {
public:
  using RoutingDestroyer::RoutingDestroyer;
  bool isApplicable() const override { return hasDistances(true); }

protected:
  void selectRemovals(HeuristicPulsar* pulsar, RemovalSet& removal, std::uint32_t count) override;
};

// Whole routes: the target, then routes holding near values, while the
// records plus the next route's size stay below count.
class NearRoutesDestroyer final : public RoutingDestroyer {
public:
  using RoutingDestroyer::RoutingDestroyer;
  bool isApplicable() const override { return hasDistances(true); }

protected:
  void selectRemovals(HeuristicPulsar* pulsar, RemovalSet& removal, std::uint32_t count) override;

private:
  std::int64_t nextRoute(RemovalSet& removal, std::int64_t& seed);
};

// A chain of values, each a near neighbour of the previous one.
class RandomNeighborsDestroyer final : public RoutingDestroyer {
public:
  using RoutingDestroyer::RoutingDestroyer;
  bool isApplicable() const override { return hasDistances(true); }
  std::uint32_t maxRemovals() const override;

protected:
  void selectRemovals(HeuristicPulsar* pulsar, RemovalSet& removal, std::uint32_t count) override;

private:
  std::int64_t nextNeighbor(const RemovalSet& removal, std::int64_t value) const;
};

// Greedily the position of largest removal saving, within 40 x count
// saving evaluations.
class WorstDestroyer final : public RoutingDestroyer {
public:
  using RoutingDestroyer::RoutingDestroyer;
  bool isApplicable() const override { return hasDistances(false); }
  std::uint32_t maxRemovals() const override;

protected:
  void selectRemovals(HeuristicPulsar* pulsar, RemovalSet& removal, std::uint32_t count) override;
};

// Free values drawn at random, from whatever route holds them.
class RandomDestroyer final : public RoutingDestroyer {
public:
  using RoutingDestroyer::RoutingDestroyer;
  bool isApplicable() const override { return hasDistances(true); }
  std::uint32_t maxRemovals() const override;

protected:
  void selectRemovals(HeuristicPulsar* pulsar, RemovalSet& removal, std::uint32_t count) override;
};

// Strings and split strings of the routes near a seed value.
class NearIntervalsDestroyer final : public RoutingDestroyer {
public:
  using RoutingDestroyer::RoutingDestroyer;
  bool isApplicable() const override { return hasDistances(true); }
  // trunc(L (40 / (L + 1) - 1)), 0 when L is NaN.
  std::uint32_t maxRemovals() const override;

  // The mean size of the non-empty list decisions of the optimized level,
  // NaN when all are empty.
  double averageRouteSize() const;
  // floor(d + 1e-6) for the string count d drawn from L (0 when d is NaN
  // or beyond the 64-bit range).
  std::int32_t drawStringCount(double maxStringLength) const;

  std::int32_t removalTarget() const noexcept { return removalTarget_; }
  std::int32_t stringCount() const noexcept { return stringCount_; }
  double maxStringLength() const noexcept { return maxStringLength_; }

protected:
  void selectRemovals(HeuristicPulsar* pulsar, RemovalSet& removal, std::uint32_t count) override;

private:
  std::int64_t stringEnd(std::int64_t length, std::uint32_t record, std::int64_t start) const;
  void removeString(RemovalSet& removal, std::int64_t length, std::uint32_t record, std::int64_t start);
  void removeSplitString(RemovalSet& removal, std::int64_t length, std::uint32_t record, std::int64_t start);

  std::int32_t removalTarget_ = 0;
  std::int32_t stringCount_ = 0;
  double maxStringLength_ = std::numeric_limits<double>::quiet_NaN();
};

// One end of each arc at least 0.8 times the target's longest arc.
class LongArcsDestroyer final : public RoutingDestroyer {
public:
  using RoutingDestroyer::RoutingDestroyer;
  bool isApplicable() const override { return hasDistances(false); }
  std::uint32_t maxRemovals() const override;

  // The largest distance between consecutive values of the route (route
  // ends excluded), 0 for fewer than two values.
  double longestArc(NodeIndex route) const;

protected:
  void selectRemovals(HeuristicPulsar* pulsar, RemovalSet& removal, std::uint32_t count) override;
};

}  // namespace vorlan
