// The homogeneous-fleet linearization of one routing problem: k lists of a
// partition over n customers whose trucks all share their data become one
// two-index arc formulation.
//
// Variables (new non-failable nodes; index n of the arc matrix is the
// depot):
//  - x(i, j), i, j in 0..n: booleans, 1 when a route goes from i straight
//    to j; x(i, i) is fixed to 0; each is filed in the routing record as
//    an arc of the problem;
//  - rank(i): the position of customer i in its route (a float within the
//    customer's position range);
//  - load(i) per capacity record, within [q(i), Q];
//  - level(i) per incremental-capacity record, bounded by its rows;
//  - start(i) per time-window record, within [ready, latest start], and
//    late(i), the lateness of the return after i, when the record has a
//    depot due time;
//  - label(i), the first customer of i's route, only when the problem has
//    same-route pairs or precedences.
// Rows are non-failable float scalar_sum nodes (int sum nodes for the
// degree and depot counts) whose bounds hold the constraint; the
// constraintifier that runs after the linearization group turns them into
// constraint nodes. Then, in this order, the sub-reformulators below
// rewrite what the model says over the lists and hand back the nodes they
// made obsolete; the lists and their parents follow. Nothing is deleted
// here: the driver removes the set once every problem is done.
//
// The per-route data is read under key 0 of each table and the per-record
// variables under the record's index; a broken invariant there (a missing
// key) raises PActionError with the lookup's text, so that the mixed-integer
// preprocessing alone gives up.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/linearization/Reformulator.h"
#include "presolve/routing/PermutationVariables.h"
#include "presolve/routing/RoutingStructureRecords.h"

namespace vorlan {

class LinearizationState;

struct ArcVariable {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  PNode node;
};

struct CustomerVariable {
  std::uint32_t customer = 0;
  PNode node;
};

// The per-customer variables of one record, under the record's index.
struct RecordVariables {
  std::uint32_t index = 0;
  std::vector<CustomerVariable> variables;
};

struct TimeWindowVariables {
  std::uint32_t index = 0;
  std::vector<CustomerVariable> returnLateness;  // empty without a depot due time
  std::vector<CustomerVariable> startTimes;
};

struct HomogeneousFormulation {
  // arcs[i][j] = x(i, j), i and j in 0..n.
  std::vector<std::vector<ArcVariable>> arcs;
  std::vector<CustomerVariable> ranks;
  std::map<std::uint32_t, RecordVariables> capacityLoads;
  std::map<std::uint32_t, TimeWindowVariables> timeVariables;
  std::map<std::uint32_t, RecordVariables> incrementalLoads;
  std::vector<CustomerVariable> routeLabels;
};

// The value under key 0 of a per-route table; PActionError
// "invalid map<K, T> key" when the table has none.
const double& homogeneousValue(const FleetData<double>& table);
const std::vector<double>& homogeneousValue(const FleetData<std::vector<double>>& table);
const DoubleMatrix& homogeneousValue(const FleetData<DoubleMatrix>& table);

// The removal pass of the fleet formulations, from `seeds`: a node goes
// once every parent went, when it is no objective, is not inconsistent
// (a failable node nothing reads any more may go), is no
// constraint other than one fixed to [1, 1], is no model decision turned
// into an expression and, unless it is a seed, the problem implies it
// (isImpliedByRouting). Without `listed`, seeds skip that last test;
// with it (the time-window variant) seeds take it too and only the nodes
// of `listed` skip it. Returns the nodes taken, each after its parents.
std::vector<PNode> runRoutingRemovalPass(PDag& dag, std::span<const PNode> seeds, const RoutingProblemData& problem,
                                         const PNodeRemovalSet* listed = nullptr);

class RoutingHomogeneousReformulator final : public Reformulator {
public:
  // The removal set outlives the reformulator.
  RoutingHomogeneousReformulator(Preprocessor& preprocessor, PDag& dag, PNodeRemovalSet& nodesToRemove) noexcept
      : Reformulator(preprocessor, dag), nodesToRemove_(nodesToRemove) {}

  std::string name() const override { return "RoutingHomogeneousReformulator"; }

  // Builds the formulation of `problem` (its trucks alike), runs the
  // sub-reformulators and fills the removal set. Throws PActionError.
  void run(LinearizationState& state, const RoutingProblemData& problem);

  const HomogeneousFormulation& formulation() const noexcept { return formulation_; }

private:
  PNode newVariable(NodeKind type, SubValueType subValueType, DoubleInterval bounds);
  void createArcs(LinearizationState& state, const RoutingProblemData& problem);
  void createRanks(const RoutingProblemData& problem);
  void createRecordVariables(const RoutingProblemData& problem);
  void createRouteLabels(const RoutingProblemData& problem);
  void runSubReformulators(const RoutingProblemData& problem);
  void sweepLists(const RoutingProblemData& problem);
  void markForRemoval(const std::vector<PNode>& nodes);

  PNodeRemovalSet& nodesToRemove_;
  HomogeneousFormulation formulation_;
};

// --- The sub-reformulators, run by RoutingHomogeneousReformulator in this
// order; each returns the nodes it wants removed. ---

// Every customer has one successor and one predecessor, as many routes
// leave the depot as come back, between k (every list non-empty) or 0 and
// k of them, ranks grow by one along a route and a route closes at rank
// at least the least list size less one. The partition goes, with the
// sums of the lists' counts the presolve derived from it (their value is
// n).
class RoutingFamilyReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;
  std::string name() const override { return "RoutingFamilyReformulator"; }
  std::vector<PNode> run(const RoutingProblemData& problem, const HomogeneousFormulation& formulation);
};

// The demands of a route stay within [P, Q]: load(j) >= load(i) + q(j)
// along an arc, the load of a route's first customer its own demand.
class RoutingCapacityReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;
  std::string name() const override { return "RoutingCapacityReformulator"; }
  std::vector<PNode> run(const RoutingProblemData& problem, const HomogeneousFormulation& formulation);
};

// The running load after every customer stays within [minLoad, maxLoad],
// starting empty at the depot.
class RoutingIncrementalCapacityReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;
  std::string name() const override { return "RoutingIncrementalCapacityReformulator"; }
  std::vector<PNode> run(const RoutingProblemData& problem, const HomogeneousFormulation& formulation);
};

// The weighted count of used trucks becomes the weighted count of arcs
// leaving the depot.
class RoutingNbTrucksUsedReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;
  std::string name() const override { return "RoutingNbTrucksUsedReformulator"; }
  std::vector<PNode> run(const RoutingProblemData& problem, const HomogeneousFormulation& formulation);
};

// The distances between consecutive customers become weighted arcs.
class RoutingCustomerDistanceReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;
  std::string name() const override { return "RoutingCustomerDistanceReformulator"; }
  std::vector<PNode> run(const RoutingProblemData& problem, const HomogeneousFormulation& formulation);
};

// The legs from and to the depot become weighted depot arcs.
class RoutingDepotDistanceReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;
  std::string name() const override { return "RoutingDepotDistanceReformulator"; }
  std::vector<PNode> run(const RoutingProblemData& problem, const HomogeneousFormulation& formulation);
};

// Start times linked to the arcs; a soft record's lateness sum becomes one
// max(0, start + service - due) per customer and the return lateness
// variables, a hard record's sum goes.
class RoutingTimeWindowReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;
  std::string name() const override { return "RoutingTimeWindowReformulator"; }
  std::vector<PNode> run(const RoutingProblemData& problem, const HomogeneousFormulation& formulation);

private:
  void addRows(const RoutingProblemData& problem, const HomogeneousFormulation& formulation,
               const TimeWindowDescriptor& window);
  void buildReplacementTerms(const RoutingProblemData& problem, const HomogeneousFormulation& formulation,
                             const TimeWindowDescriptor& window);

  std::vector<PNode> replacementTerms_;
};

// Two customers on the same route: equal route labels.
class RoutingPairReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;
  std::string name() const override { return "RoutingPairReformulator"; }
  void run(const RoutingProblemData& problem, const HomogeneousFormulation& formulation);
};

// a before b on the same route: an ordering row on times, loads or ranks,
// the arcs that cannot occur fixed, and pairs of pick-ups that would
// overload a truck kept apart.
class RoutingPrecedenceReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;
  std::string name() const override { return "RoutingPrecedenceReformulator"; }
  std::vector<PNode> run(const RoutingProblemData& problem, const HomogeneousFormulation& formulation);
};

// The position of a customer in its list becomes its rank, an integer
// decision.
class RoutingIndexOfOnFindReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;
  std::string name() const override { return "RoutingIndexOfOnFindReformulator"; }
  std::vector<PNode> run(const RoutingProblemData& problem, const HomogeneousFormulation& formulation,
                         const PNodeRemovalSet& nodesToRemove);
};

}  // namespace vorlan
