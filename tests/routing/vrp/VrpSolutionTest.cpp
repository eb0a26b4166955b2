/*
 * Checks the way between list values and routes, the feasibility test, and the ranking of
 * solutions by lateness, truck count and cost. Lists go through solutionFromLists to one group of
 * routes per truck type, and solutionToLists writes them back; a random round trip must return the
 * same lists. Feasibility is tested on a table of single changes to one base case and then against
 * checkRoutes on random routes. The small models are built by hand, and tables assigned to them by
 * pointer must stay alive while the model is used.
 */
#include "routing/vrp/VrpSolution.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "routing/vrp/VrpInitialRoutes.h"
#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace vrp_solution_test {

using vrp_instances::checkRoutes;
using vrp_instances::makeVrpInstance;
using vrp_instances::routesText;
using vrp_instances::VrpInstance;
using vrp_instances::VrpInstanceOptions;

// n customers, one truck type with the given truck lists, no costs.
VrpModel listModel(std::uint32_t n, std::vector<std::uint32_t> lists, bool tsp = false) {
  VrpModel m;
  m.isTsp = tsp;
  m.setNbCustomers(n);
  VrpModel::TruckType t;
  t.depotIndex = n;
  t.depotIsNode = tsp;
  // The count is taken before lists is moved from, since its size cannot be relied on afterwards.
  t.nbTrucks = static_cast<std::uint32_t>(lists.size());
  t.truckLists = std::move(lists);
  t.formatIndex = 0;
  m.truckTypes.push_back(t);
  m.truckFormats.resize(1);
  m.nbTrucks_ = m.truckTypes[0].nbTrucks;
  return m;
}

// Each outer entry holds the routes of one truck type. The result is marked valid without a check,
// so tests can also build infeasible solutions for isFeasible and compareSolutions.
VrpSolution solutionOf(std::vector<std::vector<VrpRoute>> groups) {
  VrpSolution s;
  s.nbTruckTypes = static_cast<std::uint32_t>(groups.size());
  s.routes = std::move(groups);
  s.valid = true;
  return s;
}

TEST(VrpSolutionTest, ListsBecomeRoutesWhenEveryCustomerIsOnOne) {
  const VrpModel m = listModel(3, {0, 1});
  const VrpSolution ok = m.solutionFromLists({{0, {2, 0}}, {1, {1}}});
  ASSERT_TRUE(ok.valid);
  EXPECT_EQ(ok.nbTruckTypes, 1u);
  EXPECT_EQ(ok.routes, (std::vector<std::vector<VrpRoute>>{{{2, 0}, {1}}}));
  EXPECT_FALSE(m.solutionFromLists({{0, {2, 0}}, {1, {0, 1}}}).valid);  // 0 twice
  EXPECT_FALSE(m.solutionFromLists({{0, {2, 0}}}).valid);               // 1 left out
  EXPECT_FALSE(m.solutionFromLists({{0, {2, 0, 7}}, {1, {1}}}).valid);   // not a node
  // A rejected input leaves no partial result behind: there are no routes and the type count is 0.
  const VrpSolution invalid = m.solutionFromLists({{0, {2, 0}}});
  EXPECT_TRUE(invalid.routes.empty());
  EXPECT_EQ(invalid.nbTruckTypes, 0u);
  // An empty list adds no route; a list without an entry counts as empty.
  const VrpSolution skipped = m.solutionFromLists({{0, {}}, {1, {0, 1, 2}}});
  ASSERT_TRUE(skipped.valid);
  EXPECT_EQ(skipped.routes[0].size(), 1u);
}

TEST(VrpSolutionTest, TspListsAreReadFromTheDepotAround) {
  const VrpModel m = listModel(3, {5}, true);
  // Node 3 is the depot. The list is read as a cycle, so the route begins right after it: 2, 0,
  // then around to 1. Writing it back puts the depot last, which is the same cycle from another
  // starting point.
  const VrpSolution s = m.solutionFromLists({{5, {1, 3, 2, 0}}});
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.routes[0], (std::vector<VrpRoute>{{2, 0, 1}}));
  EXPECT_FALSE(m.solutionFromLists({{5, {1, 2, 0}}}).valid);
  VrpListValues back;
  m.solutionToLists(s, back);
  EXPECT_EQ(back.at(5), (std::vector<std::uint32_t>{2, 0, 1, 3}));
}

TEST(VrpSolutionTest, FixedPiecesChooseTheirList) {
  VrpModel m = listModel(6, {10, 11});
  // The key is a list id, the value the customers with which that list's route has to begin.
  m.truckTypes[0].fixedStarts[11] = {4};
  VrpListValues lists{{10, {9}}, {11, {9}}};
  m.solutionToLists(solutionOf({{{1, 2}, {4, 5}}}), lists);
  EXPECT_EQ(lists.at(11), (std::vector<std::uint32_t>{4, 5}));
  EXPECT_EQ(lists.at(10), (std::vector<std::uint32_t>{1, 2}));
  // A fixed end is read from the route's last customer backwards; lists that
  // get no route keep their value; routes beyond the lists are dropped.
  VrpModel e = listModel(6, {0, 1});
  e.truckTypes[0].fixedEnds[0] = {3, 2};
  VrpListValues kept{{1, {8}}};
  e.solutionToLists(solutionOf({{{0, 2, 3}}}), kept);
  // The piece {3, 2} matches a route that ends in 2, 3. There is no second route, so list 1 keeps
  // its 8.
  EXPECT_EQ(kept.at(0), (std::vector<std::uint32_t>{0, 2, 3}));
  EXPECT_EQ(kept.at(1), (std::vector<std::uint32_t>{8}));
  VrpListValues dropped;
  e.solutionToLists(solutionOf({{{5}, {1}, {4}}}), dropped);
  EXPECT_EQ(dropped.size(), 2u);
  // A list whose piece matches no route takes the next free route like any
  // other (such a solution is not feasible anyway).
  EXPECT_EQ(dropped.at(0), (std::vector<std::uint32_t>{5}));
  EXPECT_EQ(dropped.at(1), (std::vector<std::uint32_t>{1}));
}

// Lists in canonical form (in each truck type the non-empty free lists
// first, the fixed pieces in place, a TSP list ending with the depot).
VrpListValues randomCanonicalLists(const VrpInstance& inst, std::mt19937& rng) {
  // An empty list leaves no trace in a solution, which does not record which truck was unused.
  // Only lists in this form can therefore come back unchanged from a round trip.
  const VrpModel& m = inst.model;
  const std::uint32_t n = inst.n;
  std::vector<bool> fixed(n, false);
  // Customers of fixed pieces are kept out of the random part, so that none of them is placed a
  // second time.
  for (const auto& type : m.truckTypes) {
    for (const auto& e : type.fixedStarts)
      for (const std::uint32_t c : e.second) fixed[c] = true;
    for (const auto& e : type.fixedEnds)
      for (const std::uint32_t c : e.second) fixed[c] = true;
  }
  std::vector<std::uint32_t> free;
  for (std::uint32_t c = 0; c < n; ++c)
    if (!fixed[c]) free.push_back(c);
  std::shuffle(free.begin(), free.end(), rng);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> slots;  // (type, list)
  for (std::uint32_t t = 0; t < m.truckTypes.size(); ++t)
    for (const std::uint32_t l : m.truckTypes[t].truckLists) slots.emplace_back(t, l);
  VrpListValues lists;
  std::vector<std::vector<std::uint32_t>> middle(slots.size());
  for (const std::uint32_t c : free) middle[rng() % slots.size()].push_back(c);
  for (std::size_t s = 0; s < slots.size(); ++s) {
    const auto& type = m.truckTypes[slots[s].first];
    std::vector<std::uint32_t> value;
    const auto start = type.fixedStarts.find(slots[s].second);
    if (start != type.fixedStarts.end()) value = start->second;
    value.insert(value.end(), middle[s].begin(), middle[s].end());
    const auto end = type.fixedEnds.find(slots[s].second);
    // The end piece is stored from the last customer backwards, so it is appended in reverse.
    if (end != type.fixedEnds.end()) value.insert(value.end(), end->second.rbegin(), end->second.rend());
    // Only used lists get the depot; an empty value has to stay empty to count as an unused truck.
    if (!value.empty() && m.isTsp) value.push_back(n);
    lists[slots[s].second] = value;
  }
  // Move the empty free lists of each type behind its non-empty ones.
  for (const auto& type : m.truckTypes) {
    std::vector<std::uint32_t> freeLists;
    for (const std::uint32_t l : type.truckLists)
      if (!type.fixedStarts.contains(l) && !type.fixedEnds.contains(l)) freeLists.push_back(l);
    std::vector<std::vector<std::uint32_t>> values;
    for (const std::uint32_t l : freeLists)
      if (!lists[l].empty()) values.push_back(lists[l]);
    // values holds copies, so writing back in place loses nothing. Free lists {}, {5}, {} become
    // {5}, {}, {}, because solutionToLists gives the only route to the first free list.
    for (std::size_t k = 0; k < freeLists.size(); ++k) lists[freeLists[k]] = k < values.size() ? values[k] : std::vector<std::uint32_t>{};
  }
  // solutionToLists adds no entry for a list without a route, so empty lists must be absent here
  // for the maps to compare equal. erase returns the next iterator, which keeps the loop going.
  for (auto it = lists.begin(); it != lists.end();) it = it->second.empty() ? lists.erase(it) : std::next(it);
  return lists;
}

double independentCost(const VrpInstance& inst, const VrpSolution& s) {
  const std::uint32_t n = inst.n;
  double total = 0;
  for (std::size_t t = 0; t < s.routes.size(); ++t) {
    const auto& type = inst.model.truckTypes[t];
    for (const VrpRoute& r : s.routes[t]) {
      // An empty route costs nothing, and front() and back() below need a customer.
      if (r.empty()) continue;
      // For k customers the per-arc cost is paid k times, or k + 1 times in the tsp case, where
      // the depot counts as a node as well.
      total += type.perRouteCost + type.perArcCost * static_cast<double>(r.size() + (inst.model.isTsp ? 1 : 0));
      total += inst.depotOut[r.front()] * type.depotOutWeight + inst.depotIn[r.back()] * type.depotInWeight;
      for (std::size_t k = 1; k < r.size(); ++k) total += inst.distances[r[k - 1] * n + r[k]] * type.arcWeight;
      if (type.nodeCosts != nullptr) {
        for (const std::uint32_t c : r) total += type.nodeCosts[c] * type.nodeWeight;
        if (inst.model.isTsp) total += type.nodeCosts[n] * type.nodeWeight;
      }
    }
  }
  return total;
}

TEST(VrpSolutionTest, RoundTripOfListsIsTheIdentityAndCostsAgree) {
  std::mt19937 rng(44103);
  for (int trial = 0; trial < 60; ++trial) {
    VrpInstanceOptions o;
    o.nbCustomers = 1 + rng() % 12;
    o.nbTruckTypes = 1 + rng() % 3;
    o.trucksPerType = 1 + rng() % 3;
    o.tsp = trial % 5 == 0;
    o.nbFixedStarts = o.tsp ? 0 : rng() % 3;
    o.nbFixedEnds = o.tsp ? 0 : rng() % 3;
    auto inst = makeVrpInstance(o, rng);
    const VrpListValues lists = randomCanonicalLists(*inst, rng);
    const VrpSolution s = inst->model.solutionFromLists(lists);
    ASSERT_TRUE(s.valid) << inst->text();
    VrpListValues back;
    inst->model.solutionToLists(s, back);
    EXPECT_EQ(back, lists) << inst->text() << routesText(s.routes);
    EXPECT_NEAR(computeRoutesCost(s, inst->model), independentCost(*inst, s), 1e-9) << inst->text();
  }
}

// A feasibility case: a change to the base model and solution, and the answer.
struct FeasibilityCase {
  const char* name;
  std::function<void(VrpModel&, VrpSolution&)> change;
  bool feasible;
};

TEST(VrpSolutionTest, FeasibilityChecksEveryConstraintKind) {
  // Base: 4 customers, two trucks of one type, integer demands 3 each and
  // capacity 10, unit travel times, windows [0, 100], horizon 100.
  std::vector<double> travel(16, 1.0);
  std::vector<double> depot(4, 1.0);
  // Builds a fresh model for each case, so that one change cannot reach the next. The models point
  // at travel and depot above, which live until the test ends.
  const auto base = [&]() {
    VrpModel m = listModel(4, {0, 1});
    CapacityConstraint cc;
    cc.demands = {3, 3, 3, 3};
    cc.totalDemand = 12;
    cc.truckCapacity = 10;
    m.capacityConstraints.push_back(cc);
    m.truckFormats[0].capacities = {10};
    m.travelMatrix = travel.data();
    m.depotTravelTimes = depot.data();
    m.returnTravelTimes = depot.data();
    for (TimeWindow& w : m.timeWindows) w = {0, 100, 0};
    m.horizon = 100;
    return m;
  };
  // Customer 0 shares the first route with customer 1, so the load there is demand0 + 3. It is
  // held against the capacity of the truck format; truckCapacity stays at 10 even in the cases
  // with a capacity of 1000000.
  const auto setLoad = [](VrpModel& m, double demand0, double capacity) {
    m.capacityConstraints[0].demands[0] = demand0;
    m.truckFormats[0].capacities[0] = capacity;
  };
  // Among the load cases, 10.000001 against 10 is 1e-7 over in relative terms and passes, while
  // 10.1 does not. Integer demands are compared exactly, so 1000001 against 1000000 fails although
  // the fractional 1000000.5 passes.
  const std::vector<FeasibilityCase> cases = {
      {"base", [](VrpModel&, VrpSolution&) {}, true},
      {"too many routes", [](VrpModel&, VrpSolution& s) { s.routes[0] = {{0}, {1}, {2, 3}}; }, false},
      {"customer twice", [](VrpModel&, VrpSolution& s) { s.routes[0][1].push_back(0); }, false},
      {"customer missing", [](VrpModel&, VrpSolution& s) { s.routes[0][1].pop_back(); }, false},
      {"customer missing, optional visits",
       [](VrpModel& m, VrpSolution& s) {
         m.optionalVisitMode_ = 1;
         s.routes[0][1].pop_back();
       },
       true},
      {"not a customer", [](VrpModel&, VrpSolution& s) { s.routes[0][1].push_back(4); }, false},
      {"route in a group without truck type", [](VrpModel&, VrpSolution& s) { s.routes.push_back({{3}}); s.routes[0][1].pop_back(); }, false},
      {"load within 1e-6 relative", [&](VrpModel& m, VrpSolution&) { setLoad(m, 7.000001, 10); }, true},
      {"load 10.1 against 10", [&](VrpModel& m, VrpSolution&) { setLoad(m, 7.1, 10); }, false},
      {"integer load 11 against 10", [&](VrpModel& m, VrpSolution&) { setLoad(m, 8, 10); }, false},
      {"integer load one above a large capacity",
       [&](VrpModel& m, VrpSolution&) { setLoad(m, 1000001 - 3, 1000000); }, false},
      {"fractional load within tolerance of a large capacity",
       [&](VrpModel& m, VrpSolution&) { setLoad(m, 1000000.5 - 3, 1000000); }, true},
      {"incompatible customer",
       [](VrpModel& m, VrpSolution&) { m.truckTypes[0].incompatibleCustomers.insert(2); }, false},
      {"incremental prefix above capacity, total within",
       [](VrpModel& m, VrpSolution&) {
         CapacityConstraint inc;
         // After customer 0 the load is 8, above 7, although the route ends with 2: the prefixes
         // are checked as well as the total.
         inc.demands = {8, -6, 0, 0};
         inc.truckCapacity = 7;
         m.incrementalCapacityConstraints.push_back(inc);
         m.truckFormats[0].incrementalCapacities = {7};
       },
       false},
      {"incremental prefix within capacity",
       [](VrpModel& m, VrpSolution&) {
         CapacityConstraint inc;
         // The same route now has prefix loads of -6 and 2, both within 7.
         inc.demands = {-6, 8, 0, 0};
         inc.truckCapacity = 7;
         m.incrementalCapacityConstraints.push_back(inc);
         m.truckFormats[0].incrementalCapacities = {7};
       },
       true},
      {"precedence kept", [](VrpModel& m, VrpSolution&) { m.addPrecedence(0, 1); }, true},
      {"precedence reversed", [](VrpModel& m, VrpSolution&) { m.addPrecedence(1, 0); }, false},
      {"precedence across routes", [](VrpModel& m, VrpSolution&) { m.addPrecedence(0, 2); }, false},
      {"precedence with one end unvisited",
       [](VrpModel& m, VrpSolution& s) {
         m.optionalVisitMode_ = 1;
         // Customer 2 has to come before 3 but is not visited. Optional visits do not lift the
         // precedence, so serving 3 alone is rejected.
         m.addPrecedence(2, 3);
         s.routes[0][1] = {3};
       },
       false},
      {"fixed start kept", [](VrpModel& m, VrpSolution&) { m.truckTypes[0].fixedStarts[1] = {2}; }, true},
      {"fixed start broken", [](VrpModel& m, VrpSolution&) { m.truckTypes[0].fixedStarts[1] = {3}; }, false},
      {"fixed end kept", [](VrpModel& m, VrpSolution&) { m.truckTypes[0].fixedEnds[0] = {1, 0}; }, true},
      {"fixed end broken", [](VrpModel& m, VrpSolution&) { m.truckTypes[0].fixedEnds[0] = {0}; }, false},
      {"fixed start and end of one truck on two routes",
       [](VrpModel& m, VrpSolution&) {
         // Both pieces belong to list 0, so a single route would have to begin with 0 and end with
         // 3, but these customers are on different routes.
         m.truckTypes[0].fixedStarts[0] = {0};
         m.truckTypes[0].fixedEnds[0] = {3};
       },
       false},
      {"due time missed, no-lateness mode",
       [](VrpModel& m, VrpSolution&) {
         m.hasTimeWindows_ = true;
         m.noLatenessMode = true;
         m.timeWindows[1].dueTime = 1.5;  // 0 is served at 1, 1 at 2
       },
       false},
      {"due time missed, lateness mode (soft)",
       [](VrpModel& m, VrpSolution&) {
         // noLatenessMode stays off, so arriving late does not make the solution infeasible;
         // lateness then only counts in the comparison of solutions.
         m.hasTimeWindows_ = true;
         m.timeWindows[1].dueTime = 1.5;
       },
       true},
      {"wait for the ready time, then meet the due time",
       [](VrpModel& m, VrpSolution&) {
         m.hasTimeWindows_ = true;
         m.noLatenessMode = true;
         // The truck arrives at 1, waits until 10 and serves until 15, then travels one unit and
         // reaches customer 1 at 16. Both due times are met exactly.
         m.timeWindows[0] = {10, 15, 5};
         m.timeWindows[1] = {0, 16, 0};
       },
       true},
      {"horizon missed, no-lateness mode",
       [](VrpModel& m, VrpSolution&) {
         m.hasTimeWindows_ = true;
         m.noLatenessMode = true;
         m.horizon = 2.5;  // back at the depot at 3
       },
       false},
  };
  for (const FeasibilityCase& c : cases) {
    VrpModel m = base();
    VrpSolution s = solutionOf({{{0, 1}, {2, 3}}});
    c.change(m, s);
    // finalize has to run after the change, because it derives the fixed-neighbour tables and
    // other data from what the change has set.
    m.finalize();
    EXPECT_EQ(m.isFeasible(s), c.feasible) << c.name;
  }
}

TEST(VrpSolutionTest, FeasibilityAgreesWithAnIndependentCheckOnRandomRoutes) {
  std::mt19937 rng(1031);
  int feasibleSeen = 0;
  for (int trial = 0; trial < 300; ++trial) {
    VrpInstanceOptions o;
    o.nbCustomers = 2 + rng() % 9;
    o.nbTruckTypes = 1 + rng() % 2;
    o.trucksPerType = 1 + rng() % 4;
    o.nbCapacities = rng() % 3;
    o.nbIncrementalCapacities = rng() % 2;
    o.timeWindows = rng() % 2 == 0;
    o.noLateness = rng() % 2 == 0;
    o.nbPrecedences = rng() % 3;
    o.nbFixedStarts = rng() % 2;
    o.nbFixedEnds = rng() % 2;
    o.nbIncompatible = rng() % 3;
    o.optionalVisits = rng() % 5 == 0;
    auto inst = makeVrpInstance(o, rng);
    const VrpModel& m = inst->model;
    VrpSolution s;
    // Even trials start from buildInitialRoutes, odd ones scatter the customers at random, so both
    // constructed and arbitrary routes are compared.
    if (trial % 2 == 0) {
      s.routes = buildInitialRoutes(m, m.hasTimeWindows());
      if (s.routes.empty()) continue;
      // A random swap of two customers, sometimes.
      if (rng() % 2 == 0) {
        // Pointers to the customers of all routes allow a swap across routes and truck types; no
        // route is resized while they are in use. The same position can be drawn twice, and then
        // nothing changes.
        std::vector<std::uint32_t*> all;
        for (auto& g : s.routes)
          for (auto& r : g)
            for (auto& c : r) all.push_back(&c);
        if (all.size() >= 2) std::swap(*all[rng() % all.size()], *all[rng() % all.size()]);
      }
    } else {
      s.routes.resize(m.truckTypes.size());
      for (std::uint32_t c = 0; c < inst->n; ++c) {
        if (o.optionalVisits && rng() % 4 == 0) continue;
        auto& g = s.routes[rng() % s.routes.size()];
        // A new route opens in an empty group, and otherwise about one time in three. The customer
        // may still land on another route of the group, so empty routes can occur and are part of
        // what is compared.
        if (g.empty() || rng() % 3 == 0) g.emplace_back();
        g[rng() % g.size()].push_back(c);
      }
    }
    s.nbTruckTypes = static_cast<std::uint32_t>(s.routes.size());
    s.valid = true;
    // checkRoutes gives the reason for a rejection, so an empty text means feasible.
    const std::string why = checkRoutes(*inst, s.routes);
    EXPECT_EQ(m.isFeasible(s), why.empty()) << why << "\n" << inst->text() << routesText(s.routes);
    feasibleSeen += why.empty() ? 1 : 0;
  }
  // Keeps the agreement meaningful: it would prove little if almost no solution were feasible.
  EXPECT_GT(feasibleSeen, 30);
}

TEST(VrpSolutionTest, ComparisonRanksLatenessTrucksThenCost) {
  std::vector<double> matrix{0, 1, 1, 0};
  std::vector<double> depot{5, 5};
  VrpModel m = listModel(2, {0, 1});
  m.truckTypes[0].arcMatrix = matrix.data();
  m.truckTypes[0].arcWeight = 1;
  m.truckTypes[0].depotOutCosts = depot.data();
  m.truckTypes[0].depotOutWeight = 1;
  m.truckTypes[0].depotInCosts = depot.data();
  m.truckTypes[0].depotInWeight = 1;
  m.finalize();
  const VrpSolution one = solutionOf({{{0, 1}}});   // 11
  const VrpSolution two = solutionOf({{{0}, {1}}});  // 20
  const VrpSolution bad = solutionOf({{{0}}});
  // 1 means that the first argument is better, -1 the second, 0 neither. bad leaves customer 1
  // out, so it is infeasible and loses to a feasible solution; compared with itself it ties.
  EXPECT_EQ(m.compareSolutions(one, two), 1);
  EXPECT_EQ(m.compareSolutions(two, one), -1);
  EXPECT_EQ(m.compareSolutions(bad, one), -1);
  EXPECT_EQ(m.compareSolutions(one, bad), 1);
  EXPECT_EQ(m.compareSolutions(bad, bad), 0);
  // Costs within 1e-6 relative compare equal.
  std::vector<double> depot2{5, 5.000004};
  m.truckTypes[0].depotInCosts = depot2.data();
  // The two routes cost 11.000004 and 11, a relative gap of about 3.6e-7.
  EXPECT_EQ(m.compareSolutions(solutionOf({{{0, 1}}}), solutionOf({{{1, 0}}})), 0);
  // With the truck count first, fewer routes win whatever the cost.
  std::vector<double> far{0, 100, 100, 0};
  m.truckTypes[0].arcMatrix = far.data();
  // one now costs about 110 against about 20 for two, so it loses until the truck count takes
  // priority.
  EXPECT_EQ(m.compareSolutions(one, two), -1);
  m.nbTrucksPriority_ = true;
  EXPECT_EQ(m.compareSolutions(one, two), 1);
  // Lateness comes before everything else.
  m.hasTimeWindows_ = true;
  m.travelMatrix = matrix.data();
  m.depotTravelTimes = depot.data();
  m.returnTravelTimes = depot.data();
  m.timeWindows[0] = {0, 100, 0};
  m.timeWindows[1] = {0, 5.5, 0};  // reached at 5 alone, at 6 after 0
  m.horizon = 100;
  // two reaches each customer at 5 and is on time. one reaches customer 1 at 6, late by 0.5, and
  // loses although nbTrucksPriority_ is still set.
  EXPECT_EQ(m.compareSolutions(one, two), -1);
}

TEST(VrpSolutionTest, LatenessCountsOnlyAboveTheTolerance) {
  VrpModel m = listModel(1, {0});
  std::vector<double> depot{1};
  m.hasTimeWindows_ = true;
  m.depotTravelTimes = depot.data();
  m.returnTravelTimes = depot.data();
  m.horizon = 100;
  // The arrival at 1 is 5e-7 after the due time, which is within the tolerance and counts as zero.
  m.timeWindows[0] = {0, 1 - 5e-7, 0};
  const VrpSolution s = solutionOf({{{0}}});
  EXPECT_EQ(totalLateness(s, m), 0);
  EXPECT_TRUE(isOnTime(s, m));
  m.timeWindows[0].dueTime = 0.5;
  EXPECT_DOUBLE_EQ(totalLateness(s, m), 0.5);
  EXPECT_FALSE(isOnTime(s, m));
  m.horizon = 1.5;  // the return at 2 adds 0.5
  EXPECT_DOUBLE_EQ(totalLateness(s, m), 1.0);
  // The pair is the time at the end of the sequence and the lateness gathered on the way. A single
  // node involves no travel, so both are 0 here.
  EXPECT_EQ(sequenceTiming({0}, m), (std::pair<double, double>{0, 0}));
  // From a customer: starts at its ready time plus service.
  m.timeWindows[0] = {3, 10, 2};
  // With one customer, index 1 is the depot: 3 + 2 + 1 = 6, and the horizon of 1.5 makes that 4.5
  // late.
  EXPECT_EQ(sequenceTiming({0, 1}, m), (std::pair<double, double>{6, 4.5}));
}

TEST(VrpSolutionTest, MergeAndCountRoutes) {
  VrpSolution s = solutionOf({{{0}, {}}, {{1, 2}}, {{3}}});
  EXPECT_EQ(countRoutes(s), 4u);
  mergeTruckTypesOfSolution(s);
  EXPECT_EQ(s.nbTruckTypes, 1u);
  // The groups are joined in type order, and the empty route, which countRoutes also counts, is
  // kept.
  EXPECT_EQ(s.routes, (std::vector<std::vector<VrpRoute>>{{{0}, {}, {1, 2}, {3}}}));
}

}  // namespace vrp_solution_test
}  // namespace vorlan
