#include "routing/bcp/BranchingDecisions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/capcuts/CutPool.h"
#include "routing/vrp/VrpInitialRoutes.h"
#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace branching_decisions_test {

using mipsolver::BoundKind;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kDepot = -1;

VrpColgenColumn makeRoute(std::int32_t truckType, std::vector<std::uint32_t> customers) {
  VrpColgenColumn route;
  route.truckType = truckType;
  route.customers = std::move(customers);
  return route;
}

std::string routeText(const VrpColgenColumn& route) {
  std::ostringstream os;
  os << "type " << route.truckType << " [";
  for (std::uint32_t c : route.customers) os << ' ' << c;
  os << " ]";
  return os.str();
}

// The arcs of the closed tour depot, c1, ..., cm, depot (the depot as -1).
std::vector<std::pair<std::int64_t, std::int64_t>> tourArcs(const VrpColgenColumn& route) {
  std::vector<std::pair<std::int64_t, std::int64_t>> arcs;
  std::int64_t previous = kDepot;
  for (std::uint32_t c : route.customers) {
    arcs.emplace_back(previous, c);
    previous = c;
  }
  arcs.emplace_back(previous, kDepot);
  return arcs;
}

using NodeSet = std::function<bool(std::int64_t)>;

NodeSet setOf(std::vector<std::int64_t> nodes) {
  return [nodes = std::move(nodes)](std::int64_t v) { return std::find(nodes.begin(), nodes.end(), v) != nodes.end(); };
}

// Tour arcs (a, b) with a in `tails` and b in `heads`.
double arcsBetween(const VrpColgenColumn& route, const NodeSet& tails, const NodeSet& heads) {
  double count = 0.0;
  for (const auto& [a, b] : tourArcs(route)) count += (tails(a) && heads(b)) ? 1.0 : 0.0;
  return count;
}

double visitsOf(const VrpColgenColumn& route, std::uint32_t customer) {
  return static_cast<double>(std::count(route.customers.begin(), route.customers.end(), customer));
}

// The reduced cost of a route for its truck type: the arcs of its pricing
// path 0 -> c1 + 2 -> ... -> cm + 2 -> 1.
double pricedCost(const ReducedCostMatrices& m, const VrpColgenColumn& route) {
  double cost = 0.0;
  std::int32_t previous = 0;
  for (std::uint32_t c : route.customers) {
    cost += m.at(route.truckType, previous, static_cast<std::int32_t>(c) + 2);
    previous = static_cast<std::int32_t>(c) + 2;
  }
  return cost + m.at(route.truckType, previous, 1);
}

// How a decision restricts the pricing, checked route by route.
enum class Restriction {
  None,              // every route stays, its cost lowered by dual x coefficient
  CoefficientZero,   // exactly the routes of positive coefficient disappear
  ArcForced,         // a route survives when every from goes to `to` and every to comes from `from`
  CustomerForced,    // routes of other truck types visiting the customer disappear
};

struct DecisionCase {
  std::string name;
  std::function<std::unique_ptr<VrpBcpBranchingDecision>()> make;
  std::int32_t type;
  double rhs;
  std::uint8_t sense;
  bool truckRow;                                       // constrainsTruckCounts
  std::function<double(std::int32_t)> truckCoefficient;  // expected, per truck type
  std::function<double(const VrpColgenColumn&)> coefficient;  // expected, from the closed tour
  Restriction restriction;
  std::int64_t from = 0, to = 0;  // for ArcForced; from = truck type, to = customer for CustomerForced
};

double zero(std::int32_t) { return 0.0; }

VrpColgenCustomerSubset subsetFromRecord(std::vector<std::int32_t> oneBasedNodes, bool storedAsGiven, std::int32_t n) {
  CutPool* pool = nullptr;
  CUTPOOL_Create(&pool, 1);
  oneBasedNodes.insert(oneBasedNodes.begin(), 0);
  CUTPOOL_Add(pool, kCutBranchingSet, 0, static_cast<std::int32_t>(oneBasedNodes.size()) - 1, oneBasedNodes.data(), 0.0);
  VrpColgenCustomerSubset subset;
  subset.storedAsGiven = storedAsGiven;
  subset.fillFromCutRecord(*pool->slots[0], n);
  subset.listMembers(n);
  CUTPOOL_Free(&pool);
  return subset;
}

// Every decision family and both sides of its candidate, over 6 customers
// and 3 truck types.
constexpr std::int32_t kCustomers = 6;
std::vector<DecisionCase> decisionCases() {
  std::vector<DecisionCase> cases;
  const auto add = [&cases](DecisionCase c) { cases.push_back(std::move(c)); };

  for (bool forced : {true, false})
    add({forced ? "arc forced" : "arc forbidden",
         [forced] { return std::make_unique<VrpBcpArcBranching>(1, 3, forced); }, 0, forced ? 1.0 : 0.0,
         forced ? kRowAtLeast : kRowAtMost, false, zero,
         [](const VrpColgenColumn& r) { return arcsBetween(r, setOf({1}), setOf({3})); },
         forced ? Restriction::ArcForced : Restriction::CoefficientZero, 1, 3});

  // GUB arc, both sides: allowed S with the depot refused, then the other
  // customers with the depot allowed; into node 2 and out of it.
  const std::vector<std::uint32_t> group{0, 4};
  const std::vector<std::uint32_t> others{1, 2, 3, 5};
  for (bool outgoing : {false, true})
    for (bool firstSide : {true, false}) {
      const std::vector<std::uint32_t>& allowedList = firstSide ? group : others;
      std::vector<std::int64_t> allowedNodes(allowedList.begin(), allowedList.end());
      if (!firstSide) allowedNodes.push_back(kDepot);
      const NodeSet allowed = setOf(allowedNodes);
      const NodeSet refused = [allowed](std::int64_t v) { return !allowed(v); };
      const NodeSet node = setOf({2});
      add({std::string("gub arc ") + (outgoing ? "out" : "in") + (firstSide ? " first" : " second"),
           [allowedList, firstSide, outgoing] {
             return std::make_unique<VrpBcpGUBArcBranching>(2, VrpBitVector::fromList(allowedList, kCustomers), !firstSide,
                                                            outgoing);
           },
           1, 0.0, kRowAtMost, false, zero,
           [=](const VrpColgenColumn& r) { return outgoing ? arcsBetween(r, node, refused) : arcsBetween(r, refused, node); },
           Restriction::CoefficientZero});
    }

  for (bool forced : {true, false})
    add({forced ? "edge forced" : "edge forbidden",
         [forced] { return std::make_unique<VrpBcpEdgeBranching>(0, 5, forced); }, 2, forced ? 1.0 : 0.0,
         forced ? kRowAtLeast : kRowAtMost, false, zero,
         [](const VrpColgenColumn& r) {
           return arcsBetween(r, setOf({0}), setOf({5})) + arcsBetween(r, setOf({5}), setOf({0}));
         },
         forced ? Restriction::None : Restriction::CoefficientZero});

  for (bool atLeast : {true, false})
    add({atLeast ? "trucks at least" : "trucks at most",
         [atLeast] { return std::make_unique<VrpBcpNbTrucksBranching>(atLeast, 1, atLeast ? 2.0 : 1.0); }, 3,
         atLeast ? 2.0 : 1.0, atLeast ? kRowAtLeast : kRowAtMost, true,
         [](std::int32_t t) { return t == 1 ? 1.0 : 0.0; }, [](const VrpColgenColumn&) { return 0.0; },
         Restriction::None});

  // Branching set S = {1, 2, 4} (node list 2, 3, 5), always stored as given:
  // one route into S (flow >= |S| - 1), or at least two (flow <= |S| - 2).
  const NodeSet branchingSet = setOf({1, 2, 4});
  for (bool firstSide : {true, false})
    add({firstSide ? "branching set first" : "branching set second",
         [firstSide] {
           return std::make_unique<VrpBcpSetBranching>(4, subsetFromRecord({2, 3, 5}, true, kCustomers), firstSide,
                                                       firstSide ? 2.0 : 1.0);
         },
         4, firstSide ? 2.0 : 1.0, firstSide ? kRowAtLeast : kRowAtMost, false, zero,
         [branchingSet](const VrpColgenColumn& r) { return arcsBetween(r, branchingSet, branchingSet); },
         Restriction::None});

  // Cluster S = {0, 1, 3, 5}: more than half, stored as the complement
  // T = {2, 4}; o = n - 2|S| = -2 and v = 1.5.
  const NodeSet complementWithDepot = setOf({2, 4, kDepot});
  for (bool firstSide : {true, false})
    add({firstSide ? "cluster first" : "cluster second",
         [firstSide] {
           return std::make_unique<VrpBcpSetBranching>(7, VrpColgenCustomerSubset({0, 1, 3, 5}, kCustomers), !firstSide,
                                                       firstSide ? -2.0 + 1.0 : -2.0 + 2.0);
         },
         7, firstSide ? -1.0 : 0.0, firstSide ? kRowAtMost : kRowAtLeast, false,
         [](std::int32_t) { return -1.0; },
         [complementWithDepot](const VrpColgenColumn& r) {
           return arcsBetween(r, complementWithDepot, complementWithDepot);
         },
         Restriction::None});

  for (bool forced : {true, false})
    add({forced ? "customer truck forced" : "customer truck forbidden",
         [forced] { return std::make_unique<VrpBcpCustomerTruckBranching>(2, 3, forced); }, 5, forced ? 1.0 : 0.0,
         forced ? kRowAtLeast : kRowAtMost, false, zero,
         [](const VrpColgenColumn& r) { return r.truckType == 2 ? visitsOf(r, 3) : 0.0; },
         forced ? Restriction::CustomerForced : Restriction::CoefficientZero, 2, 3});

  for (bool firstSide : {true, false}) {
    const std::vector<std::uint32_t> types = firstSide ? std::vector<std::uint32_t>{0, 2} : std::vector<std::uint32_t>{1};
    add({firstSide ? "truck group first" : "truck group second",
         [types] { return std::make_unique<VrpBcpGUBCustomerTruckBranching>(VrpBitVector::fromList(types, 3), 4); }, 6,
         0.0, kRowAtMost, false, zero,
         [types](const VrpColgenColumn& r) {
           const bool allowed = std::find(types.begin(), types.end(), static_cast<std::uint32_t>(r.truckType)) != types.end();
           return allowed ? 0.0 : visitsOf(r, 4);
         },
         Restriction::CoefficientZero});
  }

  // Between {0, 1} and {1, 4} (customer 1 in both), the depot on either side.
  for (int depotSide : {0, 1, 2}) {
    const bool depotInFirst = depotSide == 1;
    const bool depotInSecond = depotSide == 2;
    std::vector<std::int64_t> firstNodes{0, 1};
    std::vector<std::int64_t> secondNodes{1, 4};
    if (depotInFirst) firstNodes.push_back(kDepot);
    if (depotInSecond) secondNodes.push_back(kDepot);
    const NodeSet firstSet = setOf(firstNodes);
    const NodeSet secondSet = setOf(secondNodes);
    add({"between sets depot " + std::to_string(depotSide),
         [depotInFirst, depotInSecond] {
           return std::make_unique<VrpBcpBetweenSetsBranching>(depotInFirst, 1.0, std::vector<std::uint32_t>{0, 1},
                                                               std::vector<std::uint32_t>{1, 4}, depotInFirst,
                                                               depotInSecond, kCustomers);
         },
         8, 1.0, depotInFirst ? kRowAtLeast : kRowAtMost, false, zero,
         [firstSet, secondSet](const VrpColgenColumn& r) {
           return arcsBetween(r, firstSet, secondSet) + arcsBetween(r, secondSet, firstSet);
         },
         Restriction::None});
  }
  return cases;
}

// Whether a route survives the decision's pricing update.
bool survives(const DecisionCase& c, const VrpColgenColumn& route) {
  switch (c.restriction) {
    case Restriction::None:
      return true;
    case Restriction::CoefficientZero:
      return c.coefficient(route) == 0.0;
    case Restriction::ArcForced:
      for (const auto& [a, b] : tourArcs(route)) {
        if (a == c.from && b != c.to) return false;
        if (b == c.to && a != c.from) return false;
      }
      return true;
    case Restriction::CustomerForced:
      return route.truckType == c.from || visitsOf(route, static_cast<std::uint32_t>(c.to)) == 0.0;
  }
  return true;
}

// Random routes over n customers: 1..5 visits, no customer twice in a row
// (a customer may come back later, as on ng-routes).
VrpColgenColumn randomRoute(std::mt19937& random, std::int32_t n, std::int32_t truckTypes) {
  VrpColgenColumn route;
  route.truckType = static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(truckTypes));
  const std::uint32_t length = 1 + random() % 5;
  while (route.customers.size() < length) {
    const std::uint32_t c = random() % static_cast<std::uint32_t>(n);
    if (!route.customers.empty() && route.customers.back() == c) continue;
    route.customers.push_back(c);
  }
  return route;
}

TEST(BranchingDecisionsTest, TypeNamesAndUndirectedCompatibility) {
  const struct {
    std::int32_t code;
    const char* name;
    bool undirected;
  } cases[] = {{0, "ARC", false},   {1, "GUB_ARC", false},        {2, "EDGE", true},
               {3, "TRUCK", true},  {4, "SET", true},            {5, "CUSTOMER_TRUCK", true},
               {6, "GUB_CUSTOMER_TRUCK", true}, {7, "Z", true}, {8, "W", true},
               {9, "UNKNOWN TYPE", false},     {-1, "UNKNOWN TYPE", false}};
  for (const auto& c : cases) {
    const VrpBcpSetBranching decision(c.code, VrpColgenCustomerSubset({0}, 4), true, 0.0);
    EXPECT_EQ(decision.type(), c.code);
    EXPECT_EQ(decision.typeName(), c.name) << c.code;
    EXPECT_EQ(decision.undirectedCompatible(), c.undirected) << c.code;
  }
  // Each class carries its own code.
  for (const DecisionCase& c : decisionCases()) {
    const auto decision = c.make();
    EXPECT_EQ(decision->type(), c.type) << c.name;
    EXPECT_EQ(decision->undirectedCompatible(), c.type >= 2) << c.name;
  }
}

TEST(BranchingDecisionsTest, SubsetsKeepTheSmallerSide) {
  // 3 of 6 customers: at most n / 2, stored as given.
  const VrpColgenCustomerSubset half({5, 1, 3}, 6);
  EXPECT_TRUE(half.storedAsGiven);
  EXPECT_EQ(half.members, (std::vector<std::uint32_t>{1, 3, 5}));
  EXPECT_EQ(half.setSize(), 3);
  EXPECT_EQ(half.truckTypeCoefficient(0), 0.0);

  // 3 of 5: stored as the complement of the other 2.
  const VrpColgenCustomerSubset most({0, 2, 3}, 5);
  EXPECT_FALSE(most.storedAsGiven);
  EXPECT_EQ(most.members, (std::vector<std::uint32_t>{1, 4}));
  EXPECT_EQ(most.setSize(), 3);
  for (std::int32_t t = 0; t < 3; ++t) EXPECT_EQ(most.truckTypeCoefficient(t), -1.0);
  // A route inside the listed set crosses no arc of the complement.
  EXPECT_EQ(most.columnCoefficient(makeRoute(0, {0, 2, 3})), 0.0);
  EXPECT_EQ(most.columnCoefficient(makeRoute(0, {1})), 2.0);     // depot -> 1 -> depot
  EXPECT_EQ(most.columnCoefficient(makeRoute(0, {1, 4, 0})), 2.0);  // depot -> 1, 1 -> 4
  EXPECT_EQ(most.rowRightHandSide(2.0), 2.0 + 5 - 6);

  // A cut record's node list (1-based customers) gives the same bits.
  for (bool storedAsGiven : {true, false}) {
    const VrpColgenCustomerSubset fromRecord = subsetFromRecord({1, 3, 4}, storedAsGiven, 5);
    EXPECT_EQ(fromRecord.storedAsGiven, storedAsGiven);
    const std::vector<std::uint32_t> expected =
        storedAsGiven ? std::vector<std::uint32_t>{0, 2, 3} : std::vector<std::uint32_t>{1, 4};
    EXPECT_EQ(fromRecord.members, expected);
    if (!storedAsGiven) {
      EXPECT_EQ(fromRecord.bits.words, most.bits.words);
    }
  }
  // Bits beyond the customers stay clear in a complement.
  const VrpColgenCustomerSubset empty({}, 33);
  EXPECT_TRUE(empty.storedAsGiven);
  const VrpColgenCustomerSubset all({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                     23, 24, 25, 26, 27, 28, 29, 30, 31, 32},
                                    33);
  EXPECT_FALSE(all.storedAsGiven);
  EXPECT_TRUE(all.members.empty());
  EXPECT_EQ(all.bits.words, (std::vector<std::uint32_t>{0u, 0u}));
}

TEST(BranchingDecisionsTest, SubsetRowsBoundTheFlowInsideTheSet) {
  // On routes covering every customer once, a subset row's value (route
  // coefficients plus the truck-type column at the number of routes) minus
  // its right-hand side for r equals the flow inside S minus r, whichever
  // side is stored.
  std::mt19937 random(4501);
  for (int round = 0; round < 200; ++round) {
    const std::int32_t n = 2 + static_cast<std::int32_t>(random() % 8);
    std::vector<std::uint32_t> order(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i);
    std::shuffle(order.begin(), order.end(), random);
    std::vector<VrpColgenColumn> routes;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (routes.empty() || random() % 3 == 0) routes.push_back(makeRoute(0, {}));
      routes.back().customers.push_back(order[i]);
    }
    std::vector<std::uint32_t> set;
    std::vector<std::int64_t> setNodes;
    for (std::int32_t i = 0; i < n; ++i)
      if (random() % 2 == 0) {
        set.push_back(static_cast<std::uint32_t>(i));
        setNodes.push_back(i);
      }
    const VrpColgenCustomerSubset subset(set, n);
    const NodeSet inside = setOf(setNodes);
    double rowValue = 0.0;
    double flow = 0.0;
    for (const VrpColgenColumn& route : routes) {
      rowValue += subset.columnCoefficient(route) + subset.truckTypeCoefficient(0);
      flow += arcsBetween(route, inside, inside);
    }
    const double r = static_cast<double>(random() % 5);
    std::ostringstream shown;
    shown << "n " << n << " set";
    for (std::uint32_t c : set) shown << ' ' << c;
    for (const VrpColgenColumn& route : routes) shown << ' ' << routeText(route);
    EXPECT_EQ(rowValue - subset.rowRightHandSide(r), flow - r) << shown.str();
    EXPECT_EQ(subset.setSize(), static_cast<std::int32_t>(set.size()));
  }
}

TEST(BranchingDecisionsTest, CoefficientsOfTheListedRoutes) {
  const VrpColgenColumn route = makeRoute(0, {4, 7, 4});
  EXPECT_EQ(VrpBcpArcBranching(4, 7, true).columnCoefficient(route), 1.0);
  EXPECT_EQ(VrpBcpEdgeBranching(4, 7, true).columnCoefficient(route), 2.0);
  // Another truck type's route counts nothing, even through the customer.
  EXPECT_EQ(VrpBcpCustomerTruckBranching(1, 4, true).columnCoefficient(route), 0.0);
  EXPECT_EQ(VrpBcpCustomerTruckBranching(0, 4, true).columnCoefficient(route), 2.0);
  // A route without customers has coefficient 0 in a GUB arc row.
  EXPECT_EQ(VrpBcpGUBArcBranching(4, VrpBitVector(8), false, false).columnCoefficient(makeRoute(0, {})), 0.0);
  EXPECT_EQ(VrpBcpGUBArcBranching(4, VrpBitVector(8), false, false).columnCoefficient(route), 2.0);
}

TEST(BranchingDecisionsTest, RowsOfEveryFamily) {
  std::mt19937 random(4502);
  for (const DecisionCase& c : decisionCases()) {
    const auto decision = c.make();
    EXPECT_EQ(decision->rightHandSide(), c.rhs) << c.name;
    EXPECT_EQ(decision->rowSense(), c.sense) << c.name;
    EXPECT_EQ(decision->constrainsTruckCounts(), c.truckRow) << c.name;
    for (std::int32_t t = 0; t < 3; ++t) EXPECT_EQ(decision->truckTypeCoefficient(t), c.truckCoefficient(t)) << c.name;
    for (int k = 0; k < 300; ++k) {
      const VrpColgenColumn route = randomRoute(random, 6, 3);
      EXPECT_EQ(decision->columnCoefficient(route), c.coefficient(route)) << c.name << ' ' << routeText(route);
    }
  }
}

TEST(BranchingDecisionsTest, PricingChargesTheDualOrClosesTheRoute) {
  // Random arc costs per truck type; after the update every route either
  // disappears (some arc at +infinity), exactly when the decision excludes
  // it, or costs its old reduced cost minus dual x its row coefficient.
  constexpr std::int32_t n = 6;
  constexpr std::int32_t truckTypes = 3;
  std::mt19937 random(4503);
  std::uniform_real_distribution<double> cost(-10.0, 10.0);
  for (const DecisionCase& c : decisionCases()) {
    for (int round = 0; round < 5; ++round) {
      ReducedCostMatrices base(truckTypes, n + 2);
      for (std::int32_t k = 0; k < truckTypes; ++k)
        for (std::int32_t a = 0; a < n + 2; ++a)
          for (std::int32_t b = 0; b < n + 2; ++b) base.at(k, a, b) = std::round(cost(random) * 8) / 8;
      const double dual = std::round(cost(random) * 4) / 4;
      ReducedCostMatrices updated = base;
      const auto decision = c.make();
      decision->applyToPricing(updated, dual);
      EXPECT_EQ(updated.dimension(), n + 2);
      for (int k = 0; k < 200; ++k) {
        const VrpColgenColumn route = randomRoute(random, n, truckTypes);
        const double after = pricedCost(updated, route);
        if (survives(c, route))
          EXPECT_NEAR(after, pricedCost(base, route) - dual * c.coefficient(route), 1e-9)
              << c.name << ' ' << routeText(route) << " dual " << dual;
        else
          EXPECT_EQ(after, kInf) << c.name << ' ' << routeText(route);
      }
      // Arcs out of the start depot into the end depot are never touched.
      for (std::int32_t t = 0; t < truckTypes; ++t) EXPECT_EQ(updated.at(t, 0, 1), base.at(t, 0, 1)) << c.name;
    }
  }
}

TEST(BranchingDecisionsTest, ForcedArcKeepsItsArcAndClosesTheDepotLegs) {
  ReducedCostMatrices m(2, 6, 1.0);
  VrpBcpArcBranching(0, 2, true).applyToPricing(m, 0.25);
  const std::int32_t u = 2, v = 4;
  for (std::int32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(m.at(k, u, v), 0.75);
    EXPECT_EQ(m.at(k, u, 1), kInf);  // from cannot return to the depot
    EXPECT_EQ(m.at(k, 0, v), kInf);  // to cannot be entered from the depot
    EXPECT_EQ(m.at(k, 0, u), 1.0);
    EXPECT_EQ(m.at(k, v, 1), 1.0);
    EXPECT_EQ(m.at(k, u, 3), kInf);
    EXPECT_EQ(m.at(k, 5, v), kInf);
    EXPECT_EQ(m.at(k, 3, u), 1.0);
    EXPECT_EQ(m.at(k, v, 5), 1.0);
  }
}

TEST(BranchingDecisionsTest, ForbiddingUpdatesAreIdempotentAndCommute) {
  std::mt19937 random(4504);
  std::uniform_real_distribution<double> cost(-3.0, 3.0);
  ReducedCostMatrices base(3, 8);
  for (std::int32_t k = 0; k < 3; ++k)
    for (std::int32_t a = 0; a < 8; ++a)
      for (std::int32_t b = 0; b < 8; ++b) base.at(k, a, b) = cost(random);
  const VrpBcpCustomerTruckBranching forbidden(1, 2, false);
  ReducedCostMatrices once = base;
  forbidden.applyToPricing(once, 0.7);
  ReducedCostMatrices twice = once;
  forbidden.applyToPricing(twice, 0.7);
  for (std::int32_t k = 0; k < 3; ++k) EXPECT_EQ(once.matrix(k), twice.matrix(k));
  // Only truck type 1 loses the customer.
  EXPECT_EQ(once.at(1, 0, 4), kInf);
  EXPECT_EQ(once.matrix(0), base.matrix(0));
  EXPECT_EQ(once.matrix(2), base.matrix(2));

  // A dual update and a closing update give the same matrices in either
  // order.
  const VrpBcpEdgeBranching charged(2, 3, true);
  const VrpBcpArcBranching closed(3, 2, false);
  ReducedCostMatrices first = base;
  charged.applyToPricing(first, 1.5);
  closed.applyToPricing(first, -2.0);
  ReducedCostMatrices second = base;
  closed.applyToPricing(second, -2.0);
  charged.applyToPricing(second, 1.5);
  for (std::int32_t k = 0; k < 3; ++k) EXPECT_EQ(first.matrix(k), second.matrix(k));
  EXPECT_EQ(first.at(0, 5, 4), kInf);
}

TEST(BranchingDecisionsTest, CustomersOutsideTheModelAreRefused) {
  EXPECT_THROW(VrpColgenCustomerSubset({1, 5}, 5), std::invalid_argument);
  EXPECT_THROW(VrpBcpBetweenSetsBranching(true, 1.0, {0}, {6}, false, false, 6), std::invalid_argument);
  // Matrices of 4 customers (6 vertices) and 2 truck types.
  ReducedCostMatrices m(2, 6, 1.0);
  EXPECT_THROW(VrpBcpArcBranching(0, 4, true).applyToPricing(m, 1.0), std::out_of_range);
  EXPECT_THROW(VrpBcpEdgeBranching(-1, 2, false).applyToPricing(m, 1.0), std::out_of_range);
  EXPECT_THROW(VrpBcpCustomerTruckBranching(2, 1, true).applyToPricing(m, 1.0), std::out_of_range);
  EXPECT_THROW(VrpBcpBetweenSetsBranching(true, 1.0, {0}, {5}, false, false, 6).applyToPricing(m, 1.0),
               std::out_of_range);
  const VrpColgenCustomerSubset wide({0, 5}, 6);
  EXPECT_THROW(wide.applyToPricing(m, 1.0), std::out_of_range);
  // A GUB arc row over fewer bits than customers closes the arcs of every
  // customer beyond them too, as its coefficients count them.
  VrpBcpGUBArcBranching(0, VrpBitVector::fromList({1}, 2), true, true).applyToPricing(m, 0.0);
  EXPECT_EQ(m.at(0, 2, 3), 1.0);
  EXPECT_EQ(m.at(0, 2, 4), kInf);
  EXPECT_EQ(m.at(1, 2, 5), kInf);
  EXPECT_EQ(m.at(1, 2, 1), 1.0);
}

// The rows the families write into a column-generation master over the
// initial routes and a few random ones, read back from the LP.
TEST(BranchingDecisionsTest, MasterRowsOfEveryFamily) {
  std::mt19937 random(4505);
  const std::vector<DecisionCase> cases = decisionCases();
  int checked = 0;
  for (int round = 0; round < 4; ++round) {
    vrp_instances::VrpInstanceOptions o;
    o.nbCustomers = 6;
    o.nbTruckTypes = 3;
    o.trucksPerType = 3;
    o.capacitySlack = 2.5;
    const auto inst = vrp_instances::makeVrpInstance(o, random);
    const VrpModel& model = inst->model;
    const VrpRouteGroups groups = buildInitialRoutes(model, false);
    if (groups.empty()) continue;
    VrpColGenSolver solver(model, 1e-4, 0);
    for (std::uint32_t t = 0; t < groups.size(); ++t)
      for (const VrpRoute& route : groups[t])
        if (!route.empty()) solver.pendingColumns.push_back(makeRoute(static_cast<std::int32_t>(t), route));
    for (int k = 0; k < 10; ++k) {
      VrpColgenColumn route = randomRoute(random, 6, 3);
      std::vector<std::uint32_t> seen;
      for (std::uint32_t c : route.customers)
        if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
      route.customers = seen;  // elementary
      solver.pendingColumns.push_back(route);
    }
    solver.addPendingColumns();
    mipsolver::MipSolver& master = solver.master;
    const std::int32_t truckTypes = static_cast<std::int32_t>(solver.nbTruckTypes);
    ASSERT_EQ(truckTypes, 3);

    for (const DecisionCase& c : cases) {
      const auto decision = c.make();
      const std::int32_t row = master.constraintCount();
      appendDecisionRow(master, *decision, truckTypes, solver.columns);
      ASSERT_EQ(master.constraintCount(), row + 1);
      std::vector<std::int32_t> expectedColumns;
      std::vector<double> expectedValues;
      for (std::int32_t t = 0; t < truckTypes; ++t)
        if (c.truckCoefficient(t) != 0.0) {
          expectedColumns.push_back(t);
          expectedValues.push_back(c.truckCoefficient(t));
        }
      for (std::size_t p = 0; p < solver.columns.size(); ++p)
        if (c.coefficient(*solver.columns[p]) != 0.0) {
          expectedColumns.push_back(solver.masterColumn(static_cast<std::uint32_t>(p)));
          expectedValues.push_back(c.coefficient(*solver.columns[p]));
        }
      std::vector<std::int32_t> columns(static_cast<std::size_t>(master.variableCount()));
      std::vector<double> values(columns.size());
      const std::int32_t length = master.getRow(row, columns.data(), values.data());
      columns.resize(static_cast<std::size_t>(length));
      values.resize(static_cast<std::size_t>(length));
      EXPECT_EQ(columns, expectedColumns) << c.name;
      EXPECT_EQ(values, expectedValues) << c.name;
      if (c.sense == kRowAtLeast) {
        EXPECT_EQ(master.getConstraintKind(row), BoundKind::Lower) << c.name;
        EXPECT_EQ(master.getConstraintLower(row), c.rhs) << c.name;
      } else {
        EXPECT_EQ(master.getConstraintKind(row), BoundKind::Upper) << c.name;
        EXPECT_EQ(master.getConstraintUpper(row), c.rhs) << c.name;
      }
      master.removeConstraint(row);
    }

    // A capacity-cut row over a set and a cluster row, both slack: in any
    // solution of the master, row value minus right-hand side is the flow
    // inside the set minus its bound.
    std::vector<std::uint32_t> set;
    std::vector<std::int64_t> setNodes;
    for (std::uint32_t i = 0; i < 6; ++i)
      if (random() % 2 == 0 || i == 0) {
        set.push_back(i);
        setNodes.push_back(i);
      }
    const VrpColgenCustomerSubset subset(set, 6);
    const double size = static_cast<double>(set.size());
    const std::int32_t cutRow = master.constraintCount();
    appendCapacityCutRow(master, subset, 0.0, truckTypes, solver.columns);  // flow inside S <= |S|
    EXPECT_EQ(master.getConstraintKind(cutRow), BoundKind::Upper);
    EXPECT_EQ(master.getConstraintUpper(cutRow), subset.rowRightHandSide(size));
    const VrpBcpSetBranching cluster(7, subset, false, subset.rowRightHandSide(size + 1));
    appendDecisionRow(master, cluster, truckTypes, solver.columns);
    master.Optimize();
    ASSERT_EQ(master.getStatus(), mipsolver::SolveStatus::Optimal) << inst->text();
    const NodeSet inside = setOf(setNodes);
    double flow = 0.0;
    for (std::size_t p = 0; p < solver.columns.size(); ++p)
      flow += master.getVariableValue(solver.masterColumn(static_cast<std::uint32_t>(p))) *
              arcsBetween(*solver.columns[p], inside, inside);
    EXPECT_NEAR(master.getConstraintValue(cutRow) - subset.rowRightHandSide(size), flow - size, 1e-7) << inst->text();
    EXPECT_NEAR(master.getConstraintValue(cutRow + 1) - subset.rowRightHandSide(size + 1), flow - size - 1, 1e-7)
        << inst->text();
    ++checked;
  }
  EXPECT_GE(checked, 2);
}

}  // namespace branching_decisions_test
}  // namespace vorlan
