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
// the list's route dimensions.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "localsearch/collections/CollectionPackingChecker.h"
#include "localsearch/kernel/KernelDag.h"

namespace vorlan {

class CandidateLists;
class CollectionCandidatePicker;
class DistanceFixedFields;
class HeuristicPulsar;
class ListMoveStructure;
class NodeCollectionFamily;
class NodeListVar;
class RoutingStructure;
struct RemovalSet;
struct ValueGroup;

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
    CollectionPackingChecker checker;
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

private:
  void prepare();
  void addNeighbourRoutes();
  void addRoute(NodeIndex list);
  std::int64_t findEmptyList() const;

  void countCostEvaluation();
  void countDimensionEvaluation();
  bool budgetExhausted(std::uint32_t k) const noexcept;
  bool blink();

  double insertionCost(const RepairRoute& route, std::int64_t x, std::uint32_t p) const;
  bool canInsert(RepairRoute& route, std::int64_t x, std::uint32_t p);
  void insert(RepairRoute& route, std::int64_t x, std::uint32_t p);
  void remove(RepairRoute& route, std::int64_t x, std::uint32_t p);
  // first, last (both candidates) for x in the route after the item's
  // previous position h (-1: none).
  std::pair<std::uint32_t, std::uint32_t> positionRange(const RepairRoute& route, const RepairItem& item,
                                                        std::int64_t h) const;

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
  std::uint32_t exhaustivePlacements_ = 0;
  std::uint32_t sequentialPlacements_ = 0;
  const NodeCollectionFamily* family_ = nullptr;
};

}  // namespace vorlan
