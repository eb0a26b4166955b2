// The heterogeneous-fleet linearization of one routing problem: k lists of
// a partition over n customers whose trucks differ (capacities, distances,
// travel times) become the two-index arc formulation of the homogeneous
// fleet plus one boolean assignment decision y(c, t) per customer and
// truck, through which every per-truck quantity enters the model.
//
// Variables (new non-failable nodes; index n of the arc matrix is the
// depot):
//  - x(i, j), i, j in 0..n: booleans, x(i, i) fixed to 0, each filed in
//    the routing record as an arc of the problem;
//  - y(c, t): booleans, 1 when customer c is on the truck of list t, each
//    filed as an assignment under the list's model expression index;
//  - rank(c): the position of c in its route, within its position range;
//  - start(c) and late(c) per time-window record, level(c) per
//    incremental-capacity record, as for the homogeneous fleet.
// Rows are non-failable scalar_sum nodes whose bounds hold the
// constraint (int sum nodes for the degree, depot and assignment counts);
// the constraintifier turns them into constraint nodes later. The
// truck-start rows and the distance terms hold products of an arc and an
// expression in the assignments, which reach the solver as products.
//
// Per-truck tables are read under the truck's key (the list's model
// expression index), a uniform table under key 0; a missing key, like a
// record without its variables, raises PActionError with the lookup's
// text, so that the mixed-integer preprocessing alone gives up.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/linearization/Reformulator.h"
#include "presolve/routing/PermutationVariables.h"
#include "presolve/routing/RoutingHomogeneousReformulator.h"
#include "presolve/routing/RoutingStructureRecords.h"

namespace vorlan {

class LinearizationState;

struct AssignmentVariable {
  std::int32_t truck = 0;  // the list's model expression index
  std::uint32_t customer = 0;
  PNode node;
};

// The arcs, ranks, levels and times have the meaning they have for the
// homogeneous fleet, so that the sub-reformulators both fleets share read
// them; the capacity loads and route labels stay empty here.
struct HeterogeneousFormulation : HomogeneousFormulation {
  // assignments[c][t] = y(c, t).
  std::vector<std::vector<AssignmentVariable>> assignments;
};

// --- Per-truck tables ---
// The value of the truck whose key is `truck`: the entry under key 0 of a
// uniform table, else the entry under the key. PActionError
// "invalid map<K, T> key" when there is none.
const double& truckValue(const FleetData<double>& table, std::uint32_t truck);
const std::vector<double>& truckValue(const FleetData<std::vector<double>>& table, std::uint32_t truck);
const DoubleMatrix& truckValue(const FleetData<DoubleMatrix>& table, std::uint32_t truck);
// The least and largest value over the trucks (minOverRouteClasses and
// maxOverRouteClasses), their lookup errors raised as PActionError.
double leastOverTrucks(const FleetData<std::vector<double>>& table, std::uint32_t i);
double largestOverTrucks(const FleetData<std::vector<double>>& table, std::uint32_t i);
double leastOverTrucks(const FleetData<DoubleMatrix>& table, std::uint32_t i, std::uint32_t j);
double largestOverTrucks(const FleetData<DoubleMatrix>& table, std::uint32_t i, std::uint32_t j);

class RoutingHeterogeneousReformulator final : public Reformulator,
                                               public ContainsReformulation,
                                               public IndexOfReformulation {
public:
  // The removal set outlives the reformulator; `countUnionLimit` goes to
  // the count linearization. Throws PActionError when a list of the
  // problem has no position in its family.
  RoutingHeterogeneousReformulator(Preprocessor& preprocessor, PDag& dag, const RoutingProblemData& problem,
                                   PNodeRemovalSet& nodesToRemove, double countUnionLimit);

  std::string name() const override { return "RoutingHeterogeneousReformulator"; }

  // Builds the formulation, runs the sub-reformulators, linearizes what
  // is left of the model over the lists (find, family_contains, count,
  // contains, index_of) and fills the removal set. Throws PActionError.
  void run(LinearizationState& state, const RoutingProblemData& problem);

  const HeterogeneousFormulation& formulation() const noexcept { return formulation_; }

  // n, whatever the list.
  std::uint32_t nbElements(std::int32_t collection) const override;
  // Whether `collection` is the node index of one of the problem's lists.
  bool isReformulated(std::int32_t collection) const override;
  // y(element, t), t the truck of the list.
  PNode containsLiteral(std::int32_t collection, std::uint32_t element) override;
  // A new integer decision equal to rank(element) when the customer is on
  // the list's truck and to -1 otherwise.
  PNode indexOfNode(std::int32_t list, std::int32_t element) override;

private:
  PNode newVariable(NodeKind type, SubValueType subValueType, DoubleInterval bounds);
  void createDecisions(LinearizationState& state, const RoutingProblemData& problem);
  void createRecordVariables(const RoutingProblemData& problem);
  void runSubReformulators(const RoutingProblemData& problem);
  void sweepCollections();
  void sweepUnused(PNode node);
  void markForRemoval(const std::vector<PNode>& nodes);
  std::uint32_t truckOf(std::int32_t list) const;

  HeterogeneousFormulation formulation_;
  std::set<std::uint32_t> listNodes_;
  std::uint32_t nbCustomers_ = 0;
  std::map<std::uint32_t, std::uint32_t> truckOfListNode_;
  PNodeRemovalSet& nodesToRemove_;
  double countUnionLimit_;
};

// --- The sub-reformulators, run by RoutingHeterogeneousReformulator ---

// Degree and depot rows, rank rows, one truck per customer, neighbours on
// one truck and at most one route per truck. The partition goes with the
// caller.
class RoutingHeterogeneousFamilyReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;
  std::string name() const override { return "RoutingHeterogeneousFamilyReformulator"; }
  void run(const RoutingProblemData& problem, const HeterogeneousFormulation& formulation);
};

// Each load sum of a truck becomes the sum of the demands over that
// truck's assignments, under the sum's own bounds.
class RoutingHeterogeneousCapacityReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;
  std::string name() const override { return "RoutingHeterogeneousCapacityReformulator"; }
  std::vector<PNode> run(const RoutingProblemData& problem, const HeterogeneousFormulation& formulation);
};

// The running-load rows of the homogeneous fleet, on the same arcs and
// levels.
class RoutingHeterogeneousIncrementalCapacityReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;
  std::string name() const override { return "RoutingHeterogeneousIncrementalCapacityReformulator"; }
  std::vector<PNode> run(const RoutingProblemData& problem, const HeterogeneousFormulation& formulation);
};

// The weighted count of used trucks becomes the weighted count of arcs
// leaving the depot.
class RoutingHeterogeneousNbTrucksUsedReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;
  std::string name() const override { return "RoutingHeterogeneousNbTrucksUsedReformulator"; }
  std::vector<PNode> run(const RoutingProblemData& problem, const HeterogeneousFormulation& formulation);
};

// The distance between consecutive customers: per arc, x(i, j) times the
// distance of the truck serving i.
class RoutingHeterogeneousCustomerDistanceReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;
  std::string name() const override { return "RoutingHeterogeneousCustomerDistanceReformulator"; }
  std::vector<PNode> run(const RoutingProblemData& problem, const HeterogeneousFormulation& formulation);
};

// The legs from and to the depot, priced by the customer's truck.
class RoutingHeterogeneousDepotDistanceReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;
  std::string name() const override { return "RoutingHeterogeneousDepotDistanceReformulator"; }
  std::vector<PNode> run(const RoutingProblemData& problem, const HeterogeneousFormulation& formulation);
};

// Start times linked to the arcs with the slowest truck's travel times in
// the big-M terms and the serving truck's through the assignments; the
// lateness sum is rewritten (or dropped when hard) as for the homogeneous
// fleet.
class RoutingHeterogeneousTimeWindowReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;
  std::string name() const override { return "RoutingHeterogeneousTimeWindowReformulator"; }
  std::vector<PNode> run(const RoutingProblemData& problem, const HeterogeneousFormulation& formulation);

private:
  void addRows(const RoutingProblemData& problem, const HeterogeneousFormulation& formulation,
               const TimeWindowDescriptor& window);
  void buildReplacementTerms(const RoutingProblemData& problem, const HeterogeneousFormulation& formulation,
                             const TimeWindowDescriptor& window);

  std::vector<PNode> replacementTerms_;
};

}  // namespace vorlan
