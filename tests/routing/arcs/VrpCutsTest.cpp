#include "routing/arcs/VrpCuts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "routing/vrp/VrpModel.h"

namespace vrp_cuts_test {

using namespace vorlan;

using Route = std::vector<std::uint32_t>;
using RouteSet = std::vector<Route>;
using Arcs = std::vector<VrpArc>;

// Only the number of customers and of trucks matter to the cuts.
VrpModel makeModel(std::uint32_t n, std::uint32_t trucks) {
  VrpModel model;
  model.setNbCustomers(n);
  model.nbTrucks_ = trucks;
  return model;
}

// Every set of at most `maxRoutes` non-empty routes covering customers
// 0 .. n-1 exactly once: customer c is inserted at every position of every
// route built from 0 .. c-1, or opens a route of its own. Removing the
// largest customer gives back a unique smaller route set, so each route set
// comes out once.
void enumerateRouteSets(std::uint32_t n, std::uint32_t maxRoutes, RouteSet& current, std::uint32_t next,
                        std::vector<RouteSet>& out) {
  if (next == n) {
    out.push_back(current);
    return;
  }
  for (std::size_t r = 0; r < current.size(); ++r) {
    for (std::size_t pos = 0; pos <= current[r].size(); ++pos) {
      current[r].insert(current[r].begin() + static_cast<std::ptrdiff_t>(pos), next);
      enumerateRouteSets(n, maxRoutes, current, next + 1, out);
      current[r].erase(current[r].begin() + static_cast<std::ptrdiff_t>(pos));
    }
  }
  if (current.size() < maxRoutes) {
    current.push_back(Route{next});
    enumerateRouteSets(n, maxRoutes, current, next + 1, out);
    current.pop_back();
  }
}

std::vector<RouteSet> allRouteSets(std::uint32_t n, std::uint32_t maxRoutes) {
  std::vector<RouteSet> out;
  RouteSet current;
  enumerateRouteSets(n, maxRoutes, current, 0, out);
  return out;
}

// x(a) of a route set: every route leaves the depot n, visits its customers
// in order and returns.
struct ArcCounts {
  ArcCounts(std::uint32_t n, const RouteSet& routes) : n(n), x((n + 1) * (n + 1), 0.0) {
    for (const Route& route : routes) {
      std::uint32_t previous = n;
      for (const std::uint32_t c : route) {
        at(previous, c) += 1.0;
        previous = c;
      }
      at(previous, n) += 1.0;
    }
  }
  double& at(std::uint32_t t, std::uint32_t h) { return x[t * (n + 1) + h]; }
  double operator()(VrpArc a) const { return x[a.tail * (n + 1) + a.head]; }
  std::uint32_t n;
  std::vector<double> x;
};

// The counts as the cuts read them, without copying the table per call.
VrpArcValue valuesOf(const ArcCounts& x) {
  return [&x](VrpArc a) { return x(a); };
}

std::string routesText(const RouteSet& routes) {
  std::ostringstream os;
  for (const Route& route : routes) {
    os << "[";
    for (const std::uint32_t c : route) os << " " << c;
    os << " ]";
  }
  return os.str();
}

std::string nodesText(const std::vector<std::uint32_t>& nodes) {
  std::ostringstream os;
  os << "{";
  for (const std::uint32_t v : nodes) os << " " << v;
  os << " }";
  return os.str();
}

// Whether some route visits `path` consecutively, in this order.
bool drives(const RouteSet& routes, const std::vector<std::uint32_t>& path) {
  for (const Route& route : routes) {
    if (std::search(route.begin(), route.end(), path.begin(), path.end()) != route.end()) return true;
  }
  return false;
}

Arcs arcsOf(const VrpCut& cut) {
  Arcs arcs;
  cut.forEachArc([&](VrpArc a) { arcs.push_back(a); });
  return arcs;
}

// The interface agrees with itself over every arc of the graph of depot n:
// forEachArc produces an arc exactly coefficient times, containsArc holds
// exactly when there is a coefficient, and evaluate over random values is
// the coefficient-weighted sum over all arcs.
void expectConsistent(const VrpCut& cut, std::uint32_t n, std::mt19937& rng) {
  std::vector<std::uint32_t> occurrences((n + 1) * (n + 1), 0);
  cut.forEachArc([&](VrpArc a) {
    ASSERT_LE(a.tail, n);
    ASSERT_LE(a.head, n);
    ASSERT_NE(a.tail, a.head);
    ++occurrences[a.tail * (n + 1) + a.head];
  });
  std::uniform_real_distribution<double> value(0.0, 1.0);
  std::vector<double> x((n + 1) * (n + 1), 0.0);
  double weighted = 0.0;
  for (std::uint32_t t = 0; t <= n; ++t) {
    for (std::uint32_t h = 0; h <= n; ++h) {
      if (t == h) continue;
      const VrpArc arc{t, h};
      const std::uint32_t count = occurrences[t * (n + 1) + h];
      const std::optional<double> c = cut.coefficient(arc);
      EXPECT_EQ(cut.containsArc(arc), count > 0) << "arc (" << t << ", " << h << ")";
      EXPECT_EQ(c.has_value(), cut.containsArc(arc)) << "arc (" << t << ", " << h << ")";
      if (c) {
        EXPECT_EQ(*c, static_cast<double>(count)) << "arc (" << t << ", " << h << ")";
        x[t * (n + 1) + h] = value(rng);
        weighted += *c * x[t * (n + 1) + h];
      }
    }
  }
  const double evaluated = cut.evaluate([&](VrpArc a) { return x[a.tail * (n + 1) + a.head]; });
  EXPECT_NEAR(evaluated, weighted, 1e-9);
}

// ---------------------------------------------------------------------------
// Node sets

class RecordingObserver final : public VrpNodeSetObserver {
public:
  void onNodeAdded(std::uint32_t node) override { events.push_back("add " + std::to_string(node)); }
  void onDepotRemoved() override { events.push_back("depot out"); }
  std::vector<std::string> events;
};

TEST(VrpNodeSetTest, AddTellsTheObserverOncePerChange) {
  VrpNodeSet set(5);
  RecordingObserver observer;
  set.setObserver(&observer);
  for (const std::uint32_t v : {3u, 5u, 1u, 3u, 5u, 0u, 1u}) set.add(v);
  EXPECT_EQ(observer.events, (std::vector<std::string>{"add 3", "add 5", "add 1", "add 0"}));
  EXPECT_EQ(set.members(), (std::vector<std::uint32_t>{3, 1, 0}));
  EXPECT_TRUE(set.hasDepot());
  EXPECT_EQ(set.size(), 4u);
  for (std::uint32_t v = 0; v <= 7; ++v) EXPECT_EQ(set.contains(v), v == 0 || v == 1 || v == 3 || v == 5) << v;

  set.removeDepot();
  set.removeDepot();
  EXPECT_EQ(observer.events.back(), "depot out");
  EXPECT_EQ(observer.events.size(), 5u);
  EXPECT_FALSE(set.contains(5));
  EXPECT_EQ(set.size(), 3u);
}

TEST(VrpNodeSetTest, CopiesCarryTheNodesButNoObserver) {
  VrpNodeSet set(4);
  RecordingObserver observer;
  set.setObserver(&observer);
  set.add(2);
  set.add(4);
  VrpNodeSet copy(set);
  EXPECT_EQ(copy.observer(), nullptr);
  EXPECT_EQ(copy.members(), set.members());
  EXPECT_TRUE(copy.hasDepot());
  EXPECT_EQ(copy.depotNumber(), 4u);
  copy.add(0);
  EXPECT_EQ(observer.events.size(), 2u);  // the copy's change is not the original's

  // Assigning replaces the content behind the observer's back: it is detached.
  VrpNodeSet other(7);
  other.add(6);
  set = other;
  EXPECT_EQ(set.observer(), nullptr);
  EXPECT_EQ(set.depotNumber(), 7u);
  EXPECT_EQ(set.members(), (std::vector<std::uint32_t>{6}));
  EXPECT_FALSE(set.hasDepot());
}

TEST(VrpNodeSetTest, RefusesNodesBeyondTheDepot) {
  VrpNodeSet set(3);
  EXPECT_THROW(set.add(4), std::invalid_argument);
  EXPECT_EQ(set.size(), 0u);
  EXPECT_FALSE(set.contains(4));
}

// ---------------------------------------------------------------------------
// Every family against the interface contract

TEST(VrpCutsTest, EveryFamilyHasItsCodesBoundsAndAConsistentInterface) {
  const VrpModel model = makeModel(6, 3);
  VrpNodeSet handle(6), tooth1(6), tooth2(6);
  for (const std::uint32_t v : {0u, 1u, 2u}) handle.add(v);
  for (const std::uint32_t v : {2u, 3u}) tooth1.add(v);
  for (const std::uint32_t v : {1u, 6u, 5u}) tooth2.add(v);
  struct Case {
    std::unique_ptr<VrpCut> cut;
    VrpCutType type;
    VrpCutOrigin origin;
    double lower, upper;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<VrpCoverCut>(VrpCutOrigin::Integrity, Arcs{{1, 2}, {2, 1}}), VrpCutType::Cover,
                   VrpCutOrigin::Integrity, 0, 1});
  cases.push_back({std::make_unique<VrpCoverCut>(VrpCutOrigin::TimeWindows, Arcs{{6, 3}, {3, 4}, {4, 0}, {0, 6}}),
                   VrpCutType::Cover, VrpCutOrigin::TimeWindows, 0, 3});
  cases.push_back({std::make_unique<VrpTournamentCut>(std::vector<std::uint32_t>{4, 0, 5, 2}), VrpCutType::Tournament,
                   VrpCutOrigin::TimeWindows, 0, 2});
  cases.push_back({std::make_unique<VrpCapacityCut>(model, VrpCutOrigin::Capacity, std::vector<std::uint32_t>{3, 1, 4},
                                                    2.0),
                   VrpCutType::Capacity, VrpCutOrigin::Capacity, 2, 12});
  cases.push_back({std::make_unique<VrpCapacityCut>(model, VrpCutOrigin::Integrity, std::vector<std::uint32_t>{6, 0},
                                                    1.0),
                   VrpCutType::Capacity, VrpCutOrigin::Integrity, 1, 12});
  cases.push_back({std::make_unique<VrpReachabilityCut>(model, Arcs{{6, 2}, {0, 2}, {5, 2}}, 2), VrpCutType::Reachability,
                   VrpCutOrigin::TimeWindows, 2, 12});
  // Upper bound: 3 + 2 + (2 members + 1 + 3 trucks) = 11.
  cases.push_back({std::make_unique<VrpCombCut>(model, std::vector<VrpNodeSet>{handle, tooth1, tooth2}, 5.0),
                   VrpCutType::Comb, VrpCutOrigin::Capacity, 5, 11});
  std::mt19937 rng(20261231);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const VrpCut& cut = *cases[i].cut;
    EXPECT_EQ(cut.type(), cases[i].type);
    EXPECT_EQ(cut.origin(), cases[i].origin);
    EXPECT_EQ(cut.lowerBound(), cases[i].lower);
    EXPECT_EQ(cut.upperBound(), cases[i].upper);
    expectConsistent(cut, 6, rng);
  }
}

TEST(VrpCutsTest, NamesOfTheCodes) {
  const std::vector<std::pair<VrpCutType, std::string>> types = {
      {VrpCutType::Capacity, "Capacity"},   {VrpCutType::Cover, "Cover"},
      {VrpCutType::Clique, "Clique"},       {VrpCutType::Reachability, "Reachability"},
      {VrpCutType::Tournament, "Tournament"}, {VrpCutType::Comb, "Comb"},
      {static_cast<VrpCutType>(6), "Unknown"}};
  for (const auto& [type, name] : types) EXPECT_EQ(vrpCutTypeName(type), name);
  const std::vector<std::pair<VrpCutOrigin, std::string>> origins = {{VrpCutOrigin::Integrity, "Integrity"},
                                                                     {VrpCutOrigin::Capacity, "Capacity"},
                                                                     {VrpCutOrigin::TimeWindows, "TimeWindows"},
                                                                     {static_cast<VrpCutOrigin>(3), "Unknown"}};
  for (const auto& [origin, name] : origins) EXPECT_EQ(vrpCutOriginName(origin), name);
}

TEST(VrpCutsTest, ArcListsAreRefusedWhenTheyCannotFormARow) {
  const VrpModel model = makeModel(4, 2);
  EXPECT_THROW(VrpCoverCut(VrpCutOrigin::Integrity, Arcs{}), std::invalid_argument);
  EXPECT_THROW(VrpCoverCut(VrpCutOrigin::Integrity, Arcs{{1, 1}}), std::invalid_argument);
  EXPECT_THROW(VrpCoverCut(VrpCutOrigin::Capacity, Arcs{{1, 2}, {2, 3}, {1, 2}}), std::invalid_argument);
  EXPECT_THROW(VrpTournamentCut(std::vector<std::uint32_t>{3}), std::invalid_argument);
  EXPECT_THROW(VrpTournamentCut(std::vector<std::uint32_t>{1, 2, 1}), std::invalid_argument);
  EXPECT_THROW(VrpReachabilityCut(model, Arcs{{0, 5}}, 1), std::invalid_argument);
  EXPECT_THROW(VrpReachabilityCut(model, Arcs{{0, 1}, {0, 1}}, 1), std::invalid_argument);
  EXPECT_THROW(VrpCapacityCut(model, VrpCutOrigin::Capacity, std::vector<std::uint32_t>{0, 9}, 1.0),
               std::invalid_argument);
  VrpNodeSet foreign(7);
  foreign.add(1);
  EXPECT_THROW(VrpCapacityCut(model, VrpCutOrigin::Capacity, foreign, 1.0), std::invalid_argument);
  EXPECT_THROW(VrpCombCut(model, std::vector<VrpNodeSet>{}, 1.0), std::invalid_argument);
  EXPECT_THROW(VrpCombCut(model, std::vector<VrpNodeSet>{VrpNodeSet(4), foreign}, 1.0), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Arc-list families

TEST(VrpCutsTest, TournamentArcsRunForwardAlongThePath) {
  const VrpTournamentCut cut(std::vector<std::uint32_t>{3, 1, 4, 0});
  EXPECT_EQ(arcsOf(cut), (Arcs{{3, 1}, {3, 4}, {3, 0}, {1, 4}, {1, 0}, {4, 0}}));
  EXPECT_EQ(cut.arcs(), arcsOf(cut));
  EXPECT_FALSE(cut.containsArc({1, 3}));

  const VrpTournamentCut pair(std::vector<std::uint32_t>{2, 0});
  EXPECT_EQ(arcsOf(pair), (Arcs{{2, 0}}));
  EXPECT_EQ(pair.upperBound(), 0.0);  // the arc is forbidden
}

// Over all route sets of five customers (any number of routes), a
// tournament cut is violated exactly by the route sets that drive its path
// consecutively, and a cover cut over the arcs of a path likewise.
TEST(VrpCutsTest, PathCutsExcludeExactlyTheRouteSetsDrivingThePath) {
  constexpr std::uint32_t n = 5;
  const std::vector<RouteSet> routeSets = allRouteSets(n, n);
  ASSERT_EQ(routeSets.size(), 501u);  // the number of sets of lists over 5 elements
  std::mt19937 rng(7);
  for (int trial = 0; trial < 30; ++trial) {
    std::vector<std::uint32_t> customers = {0, 1, 2, 3, 4};
    std::shuffle(customers.begin(), customers.end(), rng);
    const std::uint32_t k = 2 + static_cast<std::uint32_t>(trial % 4);
    const std::vector<std::uint32_t> path(customers.begin(), customers.begin() + k);
    const VrpTournamentCut tournament(path);
    Arcs pathArcs;
    for (std::uint32_t i = 0; i + 1 < k; ++i) pathArcs.push_back({path[i], path[i + 1]});
    const VrpCoverCut cover(VrpCutOrigin::TimeWindows, pathArcs);
    std::size_t driving = 0;
    for (const RouteSet& routes : routeSets) {
      const ArcCounts x(n, routes);
      const bool expected = drives(routes, path);
      driving += expected ? 1 : 0;
      const double t = tournament.evaluate(valuesOf(x));
      const double c = cover.evaluate(valuesOf(x));
      ASSERT_EQ(t > tournament.upperBound(), expected) << "path " << nodesText(path) << " routes " << routesText(routes);
      ASSERT_EQ(c > cover.upperBound(), expected) << "path " << nodesText(path) << " routes " << routesText(routes);
      ASSERT_GE(t, tournament.lowerBound());
    }
    EXPECT_GT(driving, 0u);
  }
}

TEST(VrpCutsTest, TwoCycleCoverHoldsOnEveryRouteSet) {
  constexpr std::uint32_t n = 5;
  for (const RouteSet& routes : allRouteSets(n, 3)) {
    const ArcCounts x(n, routes);
    for (std::uint32_t i = 0; i < n; ++i) {
      // Customers only: a route of one customer drives both arcs of its
      // 2-cycle with the depot.
      for (std::uint32_t j = i + 1; j < n; ++j) {
        const VrpCoverCut cut(VrpCutOrigin::Integrity, Arcs{{i, j}, {j, i}});
        ASSERT_LE(cut.evaluate(valuesOf(x)), cut.upperBound()) << i << "," << j << " routes " << routesText(routes);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Capacity cuts

// The arcs entering S in the documented order, written out independently.
Arcs expectedEntering(const std::vector<std::uint32_t>& addOrder, std::uint32_t n) {
  std::vector<std::uint32_t> members;
  bool depot = false;
  for (const std::uint32_t v : addOrder) {
    if (v == n) depot = true;
    else if (std::find(members.begin(), members.end(), v) == members.end()) members.push_back(v);
  }
  auto inS = [&](std::uint32_t v) {
    return v == n ? depot : std::find(members.begin(), members.end(), v) != members.end();
  };
  Arcs arcs;
  for (std::uint32_t b = 0; b <= n; ++b) {
    if (inS(b)) continue;
    if (depot) arcs.push_back({b, n});
    for (const std::uint32_t e : members) arcs.push_back({b, e});
  }
  return arcs;
}

TEST(VrpCutsTest, CapacityCutArcsAndFirstTail) {
  constexpr std::uint32_t n = 5;
  const VrpModel model = makeModel(n, 2);
  struct Case {
    std::vector<std::uint32_t> nodes;
    std::uint32_t firstTail;
  };
  const std::vector<Case> cases = {
      {{3, 1}, 0},        {{0, 2, 1}, 3},  {{5, 0}, 1},  {{4, 3, 2, 1, 0}, 5},  // every customer: the depot's arcs
      {{0, 1, 2, 3, 4, 5}, 6}, {{}, 0},  {{2, 0, 2, 5, 5}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("S = " + nodesText(c.nodes));
    const VrpCapacityCut cut(model, VrpCutOrigin::Capacity, c.nodes, 1.0);
    EXPECT_EQ(cut.firstTail(), c.firstTail);
    EXPECT_EQ(arcsOf(cut), expectedEntering(c.nodes, n));
    VrpNodeSet set(n);
    for (const std::uint32_t v : c.nodes) set.add(v);
    const VrpCapacityCut fromSet(model, VrpCutOrigin::Capacity, set, 1.0);
    EXPECT_EQ(fromSet.firstTail(), c.firstTail);
    EXPECT_EQ(arcsOf(fromSet), arcsOf(cut));
  }
  const VrpCapacityCut all(model, VrpCutOrigin::Capacity, std::vector<std::uint32_t>{4, 3, 2, 1, 0}, 2.0);
  EXPECT_EQ(arcsOf(all), (Arcs{{5, 4}, {5, 3}, {5, 2}, {5, 1}, {5, 0}}));
  const VrpCapacityCut some(model, VrpCutOrigin::Capacity, std::vector<std::uint32_t>{1, 2}, 1.0);
  EXPECT_FALSE(some.coefficient({0, 3}).has_value());  // both ends outside
  EXPECT_FALSE(some.coefficient({1, 2}).has_value());  // both ends inside
  EXPECT_FALSE(some.coefficient({2, 0}).has_value());  // leaving
  EXPECT_EQ(some.coefficient({5, 2}), 1.0);
}

TEST(VrpCutsTest, CapacityCutCopiesTheSetWithoutItsObserver) {
  const VrpModel model = makeModel(4, 2);
  VrpNodeSet set(4);
  RecordingObserver observer;
  set.setObserver(&observer);
  set.add(1);
  const VrpCapacityCut cut(model, VrpCutOrigin::Capacity, set, 1.0);
  EXPECT_EQ(cut.nodeSet().observer(), nullptr);
  set.add(2);  // the cut keeps the set as it was
  EXPECT_FALSE(cut.nodeSet().contains(2));
  EXPECT_TRUE(cut.containsArc({2, 1}));
}

// Random CVRP instances of 5 and 6 customers: for every customer set S,
// with and without the depot, x(delta-(S)) >= k(S) holds on every
// capacity-feasible route set, k(S) = ceil(d(S) / Q) for S without the
// depot and ceil(d(V \ S) / Q) for S with it (each route serving a customer
// outside S must come back into S through the depot's side), and the cut's
// value is the number of route arcs entering S. Some route set meets each
// bound of a set without the depot with equality once Q is generous.
TEST(VrpCutsTest, CapacityCutsHoldOnEveryFeasibleRouteSet) {
  std::mt19937 rng(42);
  for (int trial = 0; trial < 6; ++trial) {
    const std::uint32_t n = trial < 3 ? 5 : 6;
    std::uniform_int_distribution<int> demandOf(1, 6);
    std::vector<double> demand(n);
    double total = 0;
    for (double& d : demand) total += d = demandOf(rng);
    const double capacity = std::max(*std::max_element(demand.begin(), demand.end()), std::ceil(total / (2 + trial % 3)));
    const std::uint32_t trucks = n;
    const VrpModel model = makeModel(n, trucks);
    std::ostringstream instance;
    instance << "n=" << n << " Q=" << capacity << " demands=";
    for (const double d : demand) instance << " " << d;

    std::vector<RouteSet> feasible;
    for (const RouteSet& routes : allRouteSets(n, trucks)) {
      bool ok = true;
      for (const Route& route : routes) {
        double load = 0;
        for (const std::uint32_t c : route) load += demand[c];
        ok = ok && load <= capacity;
      }
      if (ok) feasible.push_back(routes);
    }
    ASSERT_FALSE(feasible.empty()) << instance.str();

    for (std::uint32_t mask = 1; mask < (1u << n); ++mask) {
      for (const bool depot : {false, true}) {
        std::vector<std::uint32_t> nodes;
        double inside = 0;
        for (std::uint32_t c = 0; c < n; ++c) {
          if (mask & (1u << c)) {
            nodes.push_back(c);
            inside += demand[c];
          }
        }
        if (depot) nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(nodes.size() / 2), n);
        const double bound = std::ceil((depot ? total - inside : inside) / capacity);
        const VrpCapacityCut cut(model, VrpCutOrigin::Capacity, nodes, bound);
        for (const RouteSet& routes : feasible) {
          const ArcCounts x(n, routes);
          double entering = 0;
          for (std::uint32_t b = 0; b <= n; ++b) {
            for (std::uint32_t e = 0; e <= n; ++e) {
              if (b != e && !cut.nodeSet().contains(b) && cut.nodeSet().contains(e)) entering += x({b, e});
            }
          }
          const double value = cut.evaluate(valuesOf(x));
          ASSERT_EQ(value, entering) << instance.str() << " S=" << nodesText(nodes) << " routes " << routesText(routes);
          ASSERT_GE(value, cut.lowerBound()) << instance.str() << " S=" << nodesText(nodes) << " routes "
                                             << routesText(routes);
          ASSERT_LE(value, cut.upperBound()) << instance.str() << " S=" << nodesText(nodes);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Comb cuts

TEST(VrpCutsTest, CombArcsAreProducedOncePerSetTheyEnter) {
  constexpr std::uint32_t n = 5;
  const VrpModel model = makeModel(n, 2);
  VrpNodeSet handle(n), tooth(n);
  for (const std::uint32_t v : {0u, 1u}) handle.add(v);
  for (const std::uint32_t v : {1u, 2u}) tooth.add(v);
  const VrpCombCut comb(model, std::vector<VrpNodeSet>{handle, tooth}, 2.0);
  // (3, 1) enters the handle and the tooth.
  EXPECT_EQ(comb.coefficient({3, 1}), 2.0);
  const Arcs arcs = arcsOf(comb);
  EXPECT_EQ(std::count(arcs.begin(), arcs.end(), VrpArc{3, 1}), 2);
  EXPECT_EQ(comb.coefficient({0, 2}), 1.0);  // enters the tooth only
  EXPECT_FALSE(comb.coefficient({1, 0}).has_value());  // leaves both
  EXPECT_EQ(comb.upperBound(), 4.0);

  // Set after set, each in the order of a capacity cut over it.
  Arcs expected = arcsOf(VrpCapacityCut(model, VrpCutOrigin::Capacity, handle, 0.0));
  const Arcs second = arcsOf(VrpCapacityCut(model, VrpCutOrigin::Capacity, tooth, 0.0));
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(arcs, expected);
}

TEST(VrpCutsTest, CombUpperBoundCountsTheTrucksOfADepotSet) {
  const VrpModel model = makeModel(6, 4);
  VrpNodeSet handle(6), tooth(6);
  for (const std::uint32_t v : {0u, 1u, 2u}) handle.add(v);
  for (const std::uint32_t v : {2u, 6u}) tooth.add(v);
  RecordingObserver observer;
  std::vector<VrpNodeSet> sets = {handle, tooth};
  sets[1].setObserver(&observer);
  // Moving the list in moves the sets as they are: the cut detaches them.
  const VrpCombCut comb(model, std::move(sets), 2.0);
  EXPECT_EQ(comb.upperBound(), 3.0 + 1.0 + 1.0 + 4.0);
  ASSERT_EQ(comb.sets().size(), 2u);
  EXPECT_TRUE(comb.sets()[1].hasDepot());
  EXPECT_EQ(comb.sets()[1].observer(), nullptr);
}

// The classical comb over a single tour of all nodes: a handle H and t odd
// teeth, pairwise disjoint, each meeting H and leaving it. With x(delta(T))
// = 2 x(delta-(T)) on a tour, x(delta(H)) + sum x(delta(T)) >= 3t + 1
// becomes sum x(delta-(T)) >= (3t + 1) / 2. Checked on all 720 tours of
// seven nodes (the depot being one of them, placed at random), with
// equality reached by some tour.
TEST(VrpCutsTest, CombHoldsOnEveryTour) {
  constexpr std::uint32_t n = 6;
  const VrpModel model = makeModel(n, 1);
  std::vector<RouteSet> tours;
  for (const RouteSet& routes : allRouteSets(n, 1)) tours.push_back(routes);
  ASSERT_EQ(tours.size(), 720u);
  std::mt19937 rng(11);
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<std::uint32_t> nodes = {0, 1, 2, 3, 4, 5, 6};
    std::shuffle(nodes.begin(), nodes.end(), rng);
    const std::uint32_t teeth = trial % 2 == 0 ? 3 : 1;
    // Tooth j is {nodes[2j], nodes[2j + 1]}; the first node of each tooth
    // is in H, and with one tooth H also gets a node outside every tooth.
    std::vector<VrpNodeSet> sets(1 + teeth, VrpNodeSet(n));
    std::ostringstream text;
    for (std::uint32_t j = 0; j < teeth; ++j) {
      sets[0].add(nodes[2 * j]);
      sets[1 + j].add(nodes[2 * j]);
      sets[1 + j].add(nodes[2 * j + 1]);
      text << " tooth {" << nodes[2 * j] << " " << nodes[2 * j + 1] << "}";
    }
    if (teeth == 1) sets[0].add(nodes[6]);
    text << " handle " << nodesText(sets[0].members()) << (sets[0].hasDepot() ? " + depot" : "");
    const VrpCombCut comb(model, sets, (3.0 * teeth + 1.0) / 2.0);
    double smallest = 1e9;
    for (const RouteSet& tour : tours) {
      const ArcCounts x(n, tour);
      const double value = comb.evaluate(valuesOf(x));
      smallest = std::min(smallest, value);
      ASSERT_GE(value, comb.lowerBound()) << text.str() << " tour " << routesText(tour);
      ASSERT_LE(value, comb.upperBound()) << text.str() << " tour " << routesText(tour);
    }
    // A tour never enters a set a fractional number of times: the bound
    // rounds up to the smallest value.
    EXPECT_EQ(smallest, std::ceil(comb.lowerBound())) << text.str();
  }
}

}  // namespace vrp_cuts_test
