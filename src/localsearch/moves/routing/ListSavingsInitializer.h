// The savings initializer of list decisions (Clarke and Wright): a first
// solution for a family of lists shared out by a partition, disjoint or
// cover constraint, in models whose lists are routes (each list a vehicle
// visiting its elements in list order, the routing distances giving the
// cost between two elements and between an element and the depot).
//
// Every element starts as a route of its own (a list that already holds
// elements keeps them as one route). Routes are then joined end to start
// in the order of the distance a join saves,
//   saving(i, j) = distance(i, j) - toDepot(i) - fromDepot(j),
// first along the detected ordered value groups, then between the
// candidate neighbours of the route ends, then between every pair of
// routes, each phase running only while the merging has not stopped. A
// join is made only when the packing limits of the joined routes' groups
// allow it; routes of one group are never joined. Finally the routes go to
// the lists, one route per list; a route longer than its list can hold is
// cut and the rest becomes a route for a later list; routes left over when
// the lists run out are dropped and their elements stay unassigned.
//
// The packing limits known to this engine are the list sizes (the checker
// is size-only), and no value group is detected yet: the group completion
// of the free elements, the ordered-group savings and the forced grouping
// of routes are written out, but only their no-group side is reached.
// Route dimensions do not enter here: only the distance decides.
//
// Working state is rebuilt by every initialize; nothing but storage
// carries over between calls. Runs on its task's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/repair/CollectionInitializers.h"

namespace vorlan {

class CandidateLists;
class DistanceFixedFields;
class RoutingDistances;
struct ValueGroup;

// Whether the model offers anything to an initializer of routed lists,
// tested in this order: a list decision, a distribution constraint, a
// routing distance, and a distribution constraint (in category order) the
// initializer accepts. The savings and the best-insertion initializers
// share it.
bool listInitializerApplicable(const CollectionVarMoveStructure& structure, const DistributionInitializer& initializer);

// The routing distances of the task's list move structure, null when the
// task has none.
const RoutingDistances* routingDistancesOf(const CollectionVarMoveStructure& structure) noexcept;

class InitListClarkeAndWright final : public DistributionInitializer {
public:
  // The change of the total distance when the route ending with `from` is
  // continued by the route starting with `to` (negative: distance saved).
  struct Saving {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    double value = 0.0;
  };
  struct RouteGroup;
  struct SavingsRoute {
    std::vector<std::uint32_t> elements;  // in visiting order
    std::uint32_t index = 0;              // among the route records, fixed at creation
    RouteGroup* group = nullptr;          // null for a route split off while lists are written
  };
  // Routes that go together. A route moved to another group stays in the
  // routes of its former one.
  struct RouteGroup {
    std::vector<SavingsRoute*> routes;
    // Every element added to routes of the group, against the limits of one
    // routing list drawn when the group was created.
    CollectionPackingChecker checker;
  };

  static constexpr double kSkipProbability = 0.01;
  static constexpr std::uint64_t kPairsPerPulse = 1000000;
  static constexpr std::uint32_t kComparisonsPerPulse = 50000000;

  // `maxNbRoutes`: the parameter "clarkeAndWrightMaxNbRoutes".
  InitListClarkeAndWright(CollectionVarMoveStructure& structure, std::int32_t maxNbRoutes);

  bool isApplicable(const CollectionVarMoveStructure& structure) const override;
  // A partition, disjoint or cover whose family's first operand is a list
  // decision and whose domain size is at most maxNbRoutes (compared
  // unsigned).
  bool acceptsConstraint(NodeIndex node) const override;
  bool acceptsInitialSolution() const override { return true; }
  // Builds the routes of the constraint and writes them into its lists;
  // false, building nothing, when no list of the family has a routing
  // distance (or a forced group cannot be merged). The pulsar (may be null)
  // is pulsed during the long phases and may throw.
  bool initialize(HeuristicPulsar* pulsar, NodeIndex node) override;

  // Stable ascending sort by value, values within approxEqual 1e-6 of each
  // other keeping their order; pulses every kComparisonsPerPulse
  // comparisons.
  static void sortSavings(std::vector<Saving>& savings, HeuristicPulsar* pulsar);
  // a before b: b.value > a.value and the two are not approximately equal.
  static bool savingLess(const Saving& a, const Saving& b) noexcept;

  // Read-outs of the last initialize, for tests and logs.
  std::int32_t maxNbRoutes() const noexcept { return maxNbRoutes_; }
  // initialize calls that built and wrote routes.
  std::uint32_t runCount() const noexcept { return runCount_; }
  bool stoppedMerging() const noexcept { return stopMerging_; }
  std::span<const NodeIndex> routingLists() const noexcept { return routingLists_; }
  const std::vector<std::unique_ptr<SavingsRoute>>& routeRecords() const noexcept { return records_; }
  // The number of savings applied (joins made).
  std::uint32_t joinCount() const noexcept { return joins_; }

private:
  bool prepare(NodeIndex constraint);
  void completeGroups();
  void collectRoutingLists(NodeIndex family);
  void buildRoutes();
  SavingsRoute& createRoute(std::span<const std::uint32_t> elements);
  void appendElements(SavingsRoute& route, std::span<const std::uint32_t> elements);
  bool forceGroups();
  bool forceGroup(const std::vector<std::uint32_t>& members);
  void mergeGroups(RouteGroup* a, RouteGroup* b, SavingsRoute& route);
  void appendRoute(SavingsRoute& a, SavingsRoute& b);

  double distance(std::int64_t from, std::int64_t to) const;
  void addSaving(std::uint32_t i, std::uint32_t j);
  void addSavingWithDistance(std::uint32_t i, std::uint32_t j, double d);
  void addOrderedGroupSavings();
  void addNeighbourSavings();
  void addNeighbourSavingsOf(std::uint32_t end, const SavingsRoute& route);
  void addAllPairsSavings(HeuristicPulsar* pulsar);
  void applySavings();
  void assignRoutes();
  void writeRoute(SavingsRoute& route, NodeIndex list);
  // Every detected group (ordered or not) as seen from the reference list,
  // each once, in the order of its smallest element.
  std::vector<const ValueGroup*> groupsSeenFromReference(bool ordered) const;

  std::int32_t maxNbRoutes_;
  std::uint32_t runCount_ = 0;
  std::uint32_t joins_ = 0;

  NodeIndex family_ = static_cast<NodeIndex>(-1);
  std::uint32_t n_ = 0;
  std::vector<NodeIndex> routingLists_;
  NodeIndex referenceList_ = static_cast<NodeIndex>(-1);
  const DistanceFixedFields* distance_ = nullptr;
  const CandidateLists* candidates_ = nullptr;
  std::vector<double> toDepot_;
  std::vector<double> fromDepot_;
  IndexedPermutation free_;
  std::vector<std::unique_ptr<SavingsRoute>> records_;
  std::vector<std::unique_ptr<RouteGroup>> groups_;
  IndexedPermutation live_;
  std::vector<SavingsRoute*> routeOf_;
  std::unordered_map<std::uint32_t, SavingsRoute*> endpoints_;
  std::vector<Saving> savings_;
  bool stopMerging_ = false;
};

}  // namespace vorlan
