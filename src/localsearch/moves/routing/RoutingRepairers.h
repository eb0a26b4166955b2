// The repair half of the destroy-and-repair list move: a repairer puts
// back the values a routing destroyer took out of the lists in one attempt.
//
// - PackingRepairer takes the touched lists as bins and the removed values
//   as items under one of the model's packing weight functions, packs them
//   by randomised first, best or worst fit into fewer bins than there are
//   touched lists and gives each list its items by best insertion.
// - GreedyInsertWithBlinksRepairer inserts the items (single values, or the
//   values of a group together) one after the other at the cheapest
//   position found over the candidate routes; the position scans skip each
//   position with probability 0.01, start at a random position and stop
//   when a budget proportional to the item's size is spent; an item that
//   fits nowhere opens an empty list of its family.
//
// Both are built once per task by the destroy-and-repair structure and
// shared by its moves; the move hands them their per-attempt inputs just
// before `repair`. Feasibility of a position is an exact re-evaluation of
// the list's route dimensions or, when every candidate route has one
// lateness dimension over the same time windows, an O(1) test on the
// route timings of the list move structure's schedule cache; with
// non-negative travel times and durations the positions that cannot meet
// the value's window are cut off before any evaluation.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/routing/DistanceStructures.h"

namespace vorlan {

class CandidateLists;
class CollectionCandidatePicker;
class Dag;
class DistanceFixedFields;
class HeuristicPulsar;
class ListMoveStructure;
class NodeCollectionFamily;
class NodeListVar;
class RoutingStructure;
struct LatenessFixedFields;
struct RemovalSet;
struct RouteScheduleCache;
struct ValueGroup;

// Sorts `order`, indexes into `keys`, by increasing key (decreasing when
// `decreasing`), equal keys by index in the same direction, NaN keys last
// by increasing index. The greedy repairer orders its items so.
void sortRepairOrder(std::vector<std::uint32_t>& order, const std::vector<double>& keys, bool decreasing);

// The quick time-window tests of one route whose timings the schedule
// cache keeps: the list (node and position among the list decisions), its
// only lateness dimension, and the cache, which must match the list's
// tentative content. Positions are 0-based.
struct TimedRouteView {
  const Dag* dag = nullptr;
  const RouteScheduleCache* cache = nullptr;
  const LatenessFixedFields* lateness = nullptr;
  NodeIndex list = 0;
  std::uint32_t index = 0;  // position in the cache

  std::uint32_t size() const;
  std::int64_t valueAt(std::uint32_t position) const;
  // The earliest end of the service at `position`, without the return leg
  // the cache adds to the last one under home lateness.
  double earliestServiceEnd(std::uint32_t position) const;
  // Whether x inserted at p can start within its window without pushing a
  // later visit past its latest start (tolerance 1e-6; NaN is infeasible).
  bool canInsert(std::int64_t x, std::uint32_t p) const;
  // The candidate positions first .. last (both included) for x once those
  // that cannot meet x's window or the next visit's latest start are cut
  // off; sound only when travel times and durations are non-negative.
  std::pair<std::uint32_t, std::uint32_t> pruneRange(std::int64_t x, std::uint32_t first, std::uint32_t last) const;
  // Recomputes the cached timings around a change at `position`.
  void update(RouteScheduleCache& writable, std::uint32_t position) const;
};

class RoutingRepairer {
public:
  static constexpr std::uint32_t kNoFamily = 4294967295u;

  explicit RoutingRepairer(ListMoveStructure& structure);
  virtual ~RoutingRepairer() = default;
  RoutingRepairer(const RoutingRepairer&) = delete;
  RoutingRepairer& operator=(const RoutingRepairer&) = delete;

  virtual bool isApplicable() const = 0;
  virtual bool repair(const DistanceFixedFields& distance, const CandidateLists& candidates) = 0;

  // The per-attempt inputs, set by the move right before repair.
  void setAttempt(std::int64_t familyNode, const DistanceFixedFields* distance, const CandidateLists* candidates,
                  HeuristicPulsar* pulsar, const RemovalSet* removal);

protected:
  const NodeListVar& listView(NodeIndex list) const;
  std::uint32_t sizeOf(NodeIndex list) const;
  std::int64_t valueAt(NodeIndex list, std::uint32_t position) const;
  bool contains(NodeIndex list, std::int64_t value) const;

  ListMoveStructure* structure_;
  const RoutingStructure* routing_;
  CollectionCandidatePicker* picker_;
  const CandidateLists* candidateLists_ = nullptr;
  const DistanceFixedFields* distance_ = nullptr;
  HeuristicPulsar* pulsar_ = nullptr;
  std::uint32_t familyNode_ = kNoFamily;
  const RemovalSet* removal_ = nullptr;
};

// Randomised first, best or worst fit of items into bins of given
// capacities opened in order. T: long long or double weights.
template <class T>
class BppFitAlgorithm {
public:
  enum Rule : std::uint32_t { kWorstFit = 0, kFirstFit = 1, kBestFit = 2 };
  struct Item {
    std::uint32_t element = 0;
    T weight = 0;
  };
  struct Bin {
    T remaining = 0;
    std::vector<Item> items;
  };

  // 0 when every item was placed, 1 when one could not be (the run stops
  // there). `bins` holds the bins opened, in opening order.
  std::uint32_t run(const std::vector<T>& capacities, const std::vector<Item>& items, std::uint32_t rule);
  const std::vector<Bin>& bins() const noexcept { return bins_; }

private:
  // The open bin the rule chooses for the item, -1 when none.
  std::int64_t choose(const Item& item, std::uint32_t rule) const;

  std::vector<Bin> bins_;
};

extern template class BppFitAlgorithm<long long>;
extern template class BppFitAlgorithm<double>;

class PackingRepairer final : public RoutingRepairer {
public:
  static constexpr std::uint32_t kAttempts = 50;

  using RoutingRepairer::RoutingRepairer;
  // Some packing weight function, and no list with route dimensions.
  bool isApplicable() const override;
  bool repair(const DistanceFixedFields& distance, const CandidateLists& candidates) override;

private:
  template <class T>
  bool pack(const std::vector<T>& weights, const std::vector<T>& capacities, const struct PackingWeightFunction& f);
};

// The five settings of the greedy repairer, as the parameters give them.
struct BlinkSettings {
  std::uint32_t routeSizeLimit = 1000;          // "drRouteSizeLimit"
  std::uint32_t costLimit = 1000;               // "drCostLimit"
  std::uint32_t latenessLimit = 150;            // "drLatenessLimit"
  std::uint32_t costComputationRate = 100;      // "drCostComputationRate"
  std::uint32_t dimensionComputationRate = 10;  // "drDimensionComputationRate"
};

class GreedyInsertWithBlinksRepairer final : public RoutingRepairer {
public:
  static constexpr double kBlinkRate = 0.01;
  static constexpr std::uint32_t kNoRoute = 4294967295u;
  static constexpr std::uint32_t kMaxExhaustiveSize = 3;

  struct RepairRoute {
    NodeIndex list = 0;
    std::uint32_t index = 0;
    std::int64_t size = 0;
    bool hasDimensions = false;
    // The route keeps its timings in the schedule cache and is tested on
    // them (every candidate route shares one time-window element).
    bool timed = false;
    std::uint32_t cacheIndex = 0;  // position among the list decisions
    CollectionPackingChecker checker;
    // A copy of the route's values and of the length of each of its arcs
    // (arc i joins positions i - 1 and i, the route's ends standing at -1
    // and at size), read by the insertion costs instead of the list and the
    // distance; filled at the first cost asked of the route in an attempt
    // and kept up to date by insert and remove, the only changes the
    // repairer makes. A scan of a long route thus reads two distances a
    // position instead of three, and no list element.
    mutable bool copied = false;
    mutable std::vector<std::int64_t> values;
    mutable std::vector<double> arcs;
  };
  struct RepairItem {
    NodeIndex originList = 0;
    std::int64_t value = 0;
    const ValueGroup* group = nullptr;

    std::uint32_t size() const noexcept;
    std::int64_t valueAt(std::uint32_t k) const noexcept;
    bool ordered() const noexcept;
  };
  struct PlacementResult {
    double cost = 0.0;
    std::int64_t groupSize = 0;
    std::uint32_t route = kNoRoute;
    std::vector<std::uint32_t> positions;

    bool complete() const noexcept { return static_cast<std::int64_t>(positions.size()) == groupSize; }
  };

  // Rates below 1 count as 1 (they divide the evaluation counts).
  GreedyInsertWithBlinksRepairer(ListMoveStructure& structure, const BlinkSettings& settings);
  bool isApplicable() const override;
  bool repair(const DistanceFixedFields& distance, const CandidateLists& candidates) override;

  const BlinkSettings& settings() const noexcept { return settings_; }
  // The state of the last repair.
  const std::vector<RepairRoute>& routes() const noexcept { return routes_; }
  const std::vector<RepairItem>& items() const noexcept { return items_; }
  std::uint32_t orderingCount() const noexcept { return static_cast<std::uint32_t>(orderings_.size()); }
  std::uint32_t exhaustivePlacements() const noexcept { return exhaustivePlacements_; }
  std::uint32_t sequentialPlacements() const noexcept { return sequentialPlacements_; }
  // The time-window flags of the last repair.
  bool sharedTimeWindows() const noexcept { return sharedTimeWindows_; }
  bool nonNegativeTimes() const noexcept { return nonNegativeTimes_; }
  // Positions the window pruning cut off, and quick time-window tests run,
  // over the repairer's life.
  std::uint64_t prunedPositions() const noexcept { return prunedPositions_; }
  std::uint64_t timedTests() const noexcept { return timedTests_; }
  // The quick tests of a route of the last repair.
  TimedRouteView timedView(const RepairRoute& route) const;
  // Whether a position is skipped for a generator state drawn for it: the
  // uniform draw (state x 2147483647, shifted right by 32, divided by
  // 2147483647) is below kBlinkRate.
  static bool blinks(std::uint32_t state) noexcept;

private:
  void prepare();
  void addNeighbourRoutes();
  void addRoute(NodeIndex list);
  std::int64_t findEmptyList() const;
  // Both lists have a lateness dimension and both rest on the same
  // time-window element.
  bool sameTimeWindows(NodeIndex a, NodeIndex b) const;
  void detectTimeWindows();

  // Both counts back to 0 for a new item.
  void resetEvaluations() noexcept;
  void countCostEvaluation();
  void countDimensionEvaluation();
  bool budgetExhausted(std::uint32_t k) const noexcept;
  bool blink();

  double insertionCost(const RepairRoute& route, std::int64_t x, std::uint32_t p) const;
  void copyRoute(const RepairRoute& route) const;
  bool canInsert(RepairRoute& route, std::int64_t x, std::uint32_t p);
  void insert(RepairRoute& route, std::int64_t x, std::uint32_t p);
  void remove(RepairRoute& route, std::int64_t x, std::uint32_t p);
  // first, last (both candidates) for x in the route after the item's
  // previous position h (-1: none).
  // With non-negative times on a timed route, the positions where x cannot
  // meet its window are cut off.
  std::pair<std::uint32_t, std::uint32_t> positionRange(const RepairRoute& route, const RepairItem& item,
                                                        std::int64_t x, std::int64_t h);

  // Returns false when the budget stopped the search.
  bool placeExhaustive(RepairRoute& route, const RepairItem& item, double cost, std::vector<std::uint32_t>& partial,
                       PlacementResult& result);
  void placeSequential(RepairRoute& route, const RepairItem& item, PlacementResult& result);

  BlinkSettings settings_;
  std::vector<RepairRoute> routes_;
  std::vector<std::uint32_t> routeOrder_;
  std::vector<RepairItem> items_;
  std::vector<std::uint32_t> itemOrder_;
  std::vector<std::function<void(std::vector<std::uint32_t>&)>> orderings_;
  std::uint32_t costEvaluations_ = 0;
  std::uint32_t dimensionEvaluations_ = 0;
  // Evaluations left before the next pulse of each count.
  std::uint32_t costUntilPulse_ = 1;
  std::uint32_t dimensionsUntilPulse_ = 1;
  // The attempt's distance, as the scans read it.
  DistanceReader reader_;
  std::uint32_t exhaustivePlacements_ = 0;
  std::uint32_t sequentialPlacements_ = 0;
  bool sharedTimeWindows_ = false;
  bool nonNegativeTimes_ = false;
  std::uint64_t prunedPositions_ = 0;
  std::uint64_t timedTests_ = 0;
  const NodeCollectionFamily* family_ = nullptr;
};

}  // namespace vorlan
