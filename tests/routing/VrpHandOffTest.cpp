// The translation of detected routing structures into routing models, over
// models written as users write them: customers, trucks, capacities and
// the costs of random routes must be those of the user's data, the bound
// nodes those of the detected terms, and the trucks-first flag that of the
// objective order.
#include "routing/VrpHandOff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "presolve/graph/PDag.h"
#include "presolve/routing/ConstantArrayStore.h"
#include "routing/CvrpInstances.h"
#include "routing/RoutingEnvironmentSupport.h"
#include "routing/detect/DetectedModels.h"
#include "routing/vrp/VrpModel.h"
#include "routing/vrp/VrpSolution.h"
#include "routing/vrp/VrpTables.h"

namespace vorlan {
namespace vrp_hand_off_test {

namespace dm = vrp_detected_models;
using cvrp_instances::CvrpInstance;
using cvrp_instances::Routes;

// Random routes over the customers 0 .. n-1 for `trucks` lists: each
// customer goes to a random list, in random order.
Routes randomRoutes(std::mt19937& rng, std::int64_t n, std::int64_t trucks) {
  // There is one entry per truck, and an entry stays empty when no customer draws it, so unused
  // trucks occur in the plans. `trucks` must be at least 1, since the distribution below needs an
  // upper end that is not under its lower end 0.
  Routes routes(static_cast<std::size_t>(trucks));
  std::vector<std::int64_t> customers;
  for (std::int64_t c = 0; c < n; ++c) customers.push_back(c);
  std::shuffle(customers.begin(), customers.end(), rng);
  std::uniform_int_distribution<std::int64_t> pick(0, trucks - 1);
  for (const std::int64_t c : customers) {
    routes[static_cast<std::size_t>(pick(rng))].push_back(c);
  }
  return routes;
}

// The model solution of routes given per list expression.
VrpSolution solutionOf(const VrpModel& model, const std::vector<std::uint32_t>& lists, const Routes& routes,
                       bool closedTour) {
  // Lists and routes are paired by position: routes[k] goes to lists[k], so `routes` needs at
  // least as many entries as `lists`.
  VrpListValues values;
  for (std::size_t k = 0; k < lists.size(); ++k) {
    std::vector<std::uint32_t> nodes(routes[k].begin(), routes[k].end());
    // The user's list of a closed tour holds every city, the depot among them, while the routes
    // given here hold customers only. The depot's index follows the last customer: with 6 cities
    // the customers are 0 to 4 and each list ends in 5.
    if (closedTour) nodes.push_back(model.nbCustomers_);
    values[lists[k]] = nodes;
  }
  return model.solutionFromLists(values);
}

// The lists of all truck types are pooled into one set, so a comparison with the user's lists
// depends neither on their order nor on how trucks are grouped into types.
std::set<std::uint32_t> listsOf(const VrpModel& model) {
  std::set<std::uint32_t> lists;
  for (const auto& type : model.truckTypes) lists.insert(type.truckLists.begin(), type.truckLists.end());
  return lists;
}

// An independent recomputation of the objective from the raw fleet data, to set against the
// model's own cost. It holds references, so the case and the fleet must outlive it.
struct FleetCost {
  const dm::FleetCase& c;
  const dm::Fleet& fleet;
  // The cost the user's total gives to the routes.
  double operator()(const Routes& routes) const {
    // Only a count that is part of the total adds to the cost. When the used trucks are an
    // objective of their own, the expected cost stays the travel cost without the 100 per truck.
    const bool usedInTotal = c.goal == dm::Goal::UsedCountInTotal;
    double total = 0;
    for (const auto& r : routes) {
      // An unused truck pays nothing, neither depot legs nor the fixed 100. The skip also protects
      // front() and back() below, which are undefined on an empty route.
      if (r.empty()) continue;
      double cost = 0;
      // Arcs join consecutive customers, so a route of one customer has none. The route {2, 0, 4}
      // adds rows[2][0] and rows[0][4]; with depot legs it also adds fromDepot[2] and toDepot[4],
      // and then three times the cost per customer.
      for (std::size_t k = 1; k < r.size(); ++k) cost += double(fleet.rows[r[k - 1]][r[k]]);
      if (c.depotLegs) cost += double(fleet.fromDepot[r.front()] + fleet.toDepot[r.back()]);
      cost += double(c.perCustomer) * double(r.size());
      if (usedInTotal) cost += 100.0;
      total += cost;
    }
    return total;
  }
};

TEST(VrpHandOffTest, DetectedFleetsBecomeRoutingModelsOfTheUsersData) {
  const dm::FleetCase cases[] = {
      {"distance only, partition", 2, 5, dm::Tie::Partition, false, false, dm::Goal::MinimizeTotal},
      {"three trucks, depot legs and capacities", 3, 7, dm::Tie::Partition, true, true, dm::Goal::MinimizeTotal},
      {"optional customers under disjoint", 2, 6, dm::Tie::Disjoint, true, true, dm::Goal::MinimizeTotal, false, false,
       10000, 1, 1},
      {"used trucks counted in the total", 2, 5, dm::Tie::Partition, true, true, dm::Goal::UsedCountInTotal},
      {"used trucks first, distance second", 3, 6, dm::Tie::Partition, true, true, dm::Goal::UsedCountFirst, false,
       false, 10000, 1, 0, 1},
      {"a cost per customer visited", 2, 5, dm::Tie::Disjoint, true, false, dm::Goal::MinimizeTotal, false, false,
       10000, 1, 1, 0, 1, 3},
  };
  // One generator runs through all cases, feeding both the fleets and the random routes. Adding,
  // removing or reordering a case therefore changes the data of every case after it.
  std::mt19937 rng(1229);
  for (const dm::FleetCase& c : cases) {
    SCOPED_TRACE(c.name);
    dm::ModelWriter w;
    const dm::Fleet fleet = dm::writeFleet(w, c, rng);
    const auto d = dm::detectIn(w.model);
    ASSERT_EQ(d->candidates().size(), 1u);
    TableStore tables;
    // The context only points at the graph and array store reached through `d` and at the local
    // table store, so both must stay alive while it is in use.
    VrpHandOffContext context{&d->dag(), &d->detector->arrayStore(), &tables, 15};
    std::vector<PNode> boundNodes;
    std::vector<DetectedModel> models;
    handOffRoutingCandidates(d->candidates(), context, boundNodes, models);
    ASSERT_EQ(models.size(), 1u);
    // The static_cast below checks nothing at run time, so the kind has to be established first.
    ASSERT_EQ(models[0].model->kind(), 0);
    const auto& model = static_cast<const VrpModel&>(*models[0].model);

    EXPECT_EQ(model.nbCustomers_, static_cast<std::uint32_t>(c.n));
    EXPECT_EQ(model.nbTrucks_, static_cast<std::uint32_t>(c.nbTrucks));
    EXPECT_FALSE(model.isTsp);
    EXPECT_EQ(model.optionalVisitMode_, c.disjointMode);
    EXPECT_EQ(model.nbTrucksPriority_, c.goal == dm::Goal::UsedCountFirst);
    EXPECT_EQ(listsOf(model), std::set<std::uint32_t>(fleet.lists.begin(), fleet.lists.end()));
    // Identical trucks merge into one type of as many trucks, in one format.
    ASSERT_EQ(model.truckTypes.size(), 1u);
    EXPECT_EQ(model.truckTypes[0].nbTrucks, static_cast<std::uint32_t>(c.nbTrucks));
    ASSERT_EQ(model.truckFormats.size(), 1u);
    ASSERT_EQ(model.capacityConstraints.size(), c.capacity ? 1u : 0u);
    if (c.capacity) {
      const CapacityConstraint& capacity = model.capacityConstraints[0];
      // Exact comparison of doubles is fine here: the demands are small integers, which convert
      // without rounding.
      EXPECT_EQ(capacity.demands, std::vector<double>(fleet.demands.begin(), fleet.demands.end()));
      EXPECT_EQ(capacity.truckCapacity, double(c.n));
      double total = 0;
      for (const std::int64_t x : fleet.demands) total += double(x);
      EXPECT_EQ(capacity.totalDemand, total);
      EXPECT_EQ(model.truckFormats[0].capacities, std::vector<double>{double(c.n)});
    }

    // Bound nodes: the selected total always, the used count when it was
    // split out of an objective.
    ASSERT_TRUE(models[0].costNode.has_value());
    // costNode is an index into boundNodes, not a node itself, and has to be read together with
    // the vector filled by the same hand-off.
    EXPECT_EQ(boundNodes[*models[0].costNode], d->candidates()[0].distanceTerms.front().first);
    EXPECT_EQ(models[0].usedCountNode.has_value(), d->candidates()[0].rewrittenNode.has_value());
    EXPECT_FALSE(models[0].latenessNode.has_value());

    // The model costs random routes as the user's total does.
    const FleetCost cost{c, fleet};
    for (int round = 0; round < 20; ++round) {
      // Every customer is served: the model reads only lists that cover them all.
      const Routes routes = randomRoutes(rng, c.n, c.nbTrucks);
      const VrpSolution solution = solutionOf(model, fleet.lists, routes, false);
      ASSERT_TRUE(solution.valid) << cvrp_instances::routesText(routes);
      EXPECT_NEAR(computeRoutesCost(solution, model), cost(routes), 1e-9) << cvrp_instances::routesText(routes);
    }
  }
}

// Each instance is written as a user model, preprocessed, and compared with its source twice:
// first arc by arc, then on whole random plans against the independent checker.
TEST(VrpHandOffTest, CvrpAndClosedToursThroughTheEnvironmentKeepTheirDataAndFeasibility) {
  std::mt19937 rng(4242);
  const CvrpInstance instances[] = {cvrp_instances::randomCvrp(rng, 7, 2), cvrp_instances::randomCvrp(rng, 10, 3),
                                    cvrp_instances::randomTsp(rng, 6), cvrp_instances::randomTsp(rng, 9)};
  for (const CvrpInstance& inst : instances) {
    SCOPED_TRACE(inst.toString());
    // Receives the list expressions of the written model, which the random plans below need to
    // address the right decisions.
    cvrp_model_writer::WrittenRouting written;
    routing_environment_support::ClosedRouting closed(routing_environment_support::writing(inst, written));
    closed.preprocess();
    ASSERT_EQ(closed.environment->models().size(), 1u);
    const auto& model = static_cast<const VrpModel&>(*closed.environment->models()[0].model);
    // A closed tour keeps its last city as the depot.
    const std::int64_t customers = inst.closedTour ? inst.n - 1 : inst.n;
    EXPECT_EQ(model.nbCustomers_, static_cast<std::uint32_t>(customers));
    EXPECT_EQ(model.isTsp, inst.closedTour);
    EXPECT_EQ(model.nbTrucks_, static_cast<std::uint32_t>(inst.trucks));
    ASSERT_EQ(model.truckTypes.size(), 1u);
    EXPECT_EQ(model.truckTypes[0].nbTrucks, static_cast<std::uint32_t>(inst.trucks));
    for (std::int64_t i = 0; i < customers; ++i) {
      for (std::int64_t j = 0; j < customers; ++j) {
        // No route travels from a customer to itself, so the diagonal is left unchecked.
        if (i == j) continue;
        EXPECT_EQ(model.arcCost(0, i, j), double(inst.distances[i][j])) << i << " " << j;
      }
      // On a closed tour the depot legs come from the last city's row (out) and column (back).
      // With 6 cities, customer 2 has distances[5][2] out and distances[2][5] back, so exchanged
      // directions show up wherever the two differ.
      const double out = inst.closedTour ? inst.distances[inst.n - 1][i] : inst.depotOut[i];
      const double back = inst.closedTour ? inst.distances[i][inst.n - 1] : inst.depotIn[i];
      EXPECT_EQ(model.depotArcCost(0, i), out) << i;
      EXPECT_EQ(model.returnArcCost(0, i), back) << i;
    }
    ASSERT_EQ(model.capacityConstraints.size(), inst.closedTour ? 0u : 1u);
    if (!inst.closedTour) {
      EXPECT_EQ(model.capacityConstraints[0].demands, std::vector<double>(inst.demands.begin(), inst.demands.end()));
      EXPECT_EQ(model.capacityConstraints[0].truckCapacity, double(inst.capacity));
    }
    // Random routes (a closed tour: random orders of the customers before
    // the depot): the model's feasibility and cost are the checker's.
    for (int round = 0; round < 30; ++round) {
      Routes routes = randomRoutes(rng, customers, inst.trucks);
      VrpSolution solution = solutionOf(model, written.lists, routes, inst.closedTour);
      // `valid` is expected of every plan, including those the checker rejects for their load;
      // whether the constraints hold is the separate question isFeasible answers.
      ASSERT_TRUE(solution.valid) << cvrp_instances::routesText(routes);
      // The depot goes into a copy because solutionOf appends it by itself; adding it to `routes`
      // would put it in the list twice. Appending to route 0 alone relies on a closed tour having
      // a single list.
      Routes userRoutes = routes;
      if (inst.closedTour) userRoutes[0].push_back(inst.n - 1);
      // The checker returns a text that is empty when it accepts the plan. The equality tests both
      // directions: the model may neither refuse an accepted plan nor accept a refused one.
      EXPECT_EQ(model.isFeasible(solution), cvrp_instances::checkRoutes(inst, userRoutes).empty())
          << cvrp_instances::routesText(userRoutes);
      EXPECT_NEAR(computeRoutesCost(solution, model), double(cvrp_instances::routesCost(inst, userRoutes)), 1e-9)
          << cvrp_instances::routesText(userRoutes);
    }
  }
}

// A detected fleet without weights, its candidate given visit limits per
// route: the count dimension is the only capacity constraint.
TEST(VrpHandOffTest, VisitLimitsBecomeOneUnitDemandConstraintWithTheLargestLimit) {
  const dm::FleetCase c{"two trucks, no capacity", 2, 5, dm::Tie::Partition, false, false, dm::Goal::MinimizeTotal};
  std::mt19937 rng(8);
  dm::ModelWriter w;
  const dm::Fleet fleet = dm::writeFleet(w, c, rng);
  const auto d = dm::detectIn(w.model);
  ASSERT_EQ(d->candidates().size(), 1u);
  const double inf = std::numeric_limits<double>::infinity();
  // The visit limits of the two trucks and the single capacity expected from them.
  struct Limits {
    double first;
    double second;
    double expected;
  };
  // One constraint carries one truck capacity, and the larger limit keeps every route the user
  // allows: with 3 and 4, a route of four customers is legal on the second truck. The pair 4 and 2
  // tells the maximum from the last value, and an unlimited truck makes the capacity infinite.
  for (const Limits limits : {Limits{3, 4, 4}, Limits{4, 2, 4}, Limits{3, inf, inf}}) {
    SCOPED_TRACE(limits.second);
    // A copy, so each round sets its limits on the candidate as detected and leaves the detector's
    // own untouched.
    VrpCandidate candidate = d->candidates()[0];
    ASSERT_EQ(candidate.routeRecords.size(), 2u);
    // Each route needs a value record of its own, otherwise the second limit written below would
    // overwrite the first.
    ASSERT_EQ(candidate.routeValueRecords.size(), 2u);
    // A limit is stored twice, by list index here and in the route's value record below, and the
    // two are kept in agreement.
    candidate.maxVisits = {{candidate.routeRecords[0].list.index, limits.first},
                           {candidate.routeRecords[1].list.index, limits.second}};
    candidate.routeValueRecords[candidate.routeRecords[0].valueRecordIndex].maxVisits = limits.first;
    candidate.routeValueRecords[candidate.routeRecords[1].valueRecordIndex].maxVisits = limits.second;
    TableStore tables;
    const VrpHandOffContext context{&d->dag(), &d->detector->arrayStore(), &tables, 15};
    const std::unique_ptr<VrpModel> model = buildRoutingModel(candidate, context);
    ASSERT_EQ(model->capacityConstraints.size(), 1u);
    // Each of the five customers counts as one unit, so a route's load is its number of visits and
    // the total demand is 5.
    EXPECT_EQ(model->capacityConstraints[0].demands, std::vector<double>(5, 1.0));
    EXPECT_EQ(model->capacityConstraints[0].totalDemand, 5.0);
    EXPECT_EQ(model->capacityConstraints[0].truckCapacity, limits.expected);
  }
}

// Checks the lookup on its own first, then through a whole hand-off.
TEST(VrpHandOffTest, BoundNodesAreSharedByTheirNode) {
  dm::ModelWriter w;
  std::mt19937 rng(1);
  const dm::FleetCase c{"fleet", 2, 4, dm::Tie::Partition, false, false, dm::Goal::MinimizeTotal};
  dm::writeFleet(w, c, rng);
  const auto d = dm::detectIn(w.model);
  PDag* dag = &d->dag();
  std::vector<PNode> nodes;
  // A node seen for the first time is appended and gets the next index; a known one returns its
  // old index. Nodes 3, 5 and 3 again give 0, 1 and 0, and the vector ends with two entries.
  EXPECT_EQ(boundNodeIndex(nodes, PNode(dag, 3)), 0u);
  EXPECT_EQ(boundNodeIndex(nodes, PNode(dag, 5)), 1u);
  EXPECT_EQ(boundNodeIndex(nodes, PNode(dag, 3)), 0u);
  EXPECT_EQ(nodes.size(), 2u);
  // Two candidates of one total: the second one's cost node is the first's.
  ASSERT_EQ(d->candidates().size(), 1u);
  const std::vector<VrpCandidate> twice{d->candidates()[0], d->candidates()[0]};
  TableStore tables;
  const VrpHandOffContext context{dag, &d->detector->arrayStore(), &tables, 15};
  std::vector<PNode> boundNodes;
  std::vector<DetectedModel> models;
  handOffRoutingCandidates(twice, context, boundNodes, models);
  ASSERT_EQ(models.size(), 2u);
  // The goal is the plain total, so no used-count node joins the vector and the shared cost node
  // is its only entry.
  EXPECT_EQ(boundNodes.size(), 1u);
  EXPECT_EQ(models[0].costNode, models[1].costNode);
}

}  // namespace vrp_hand_off_test
}  // namespace vorlan
