#include "routing/arcs/SpanningTreeBounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "routing/arcs/ArcLpTestSupport.h"
#include "routing/colgen/CvrpOracles.h"
#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace spanning_tree_bounds_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A model of n customers whose truck type 0 costs exactly a given table:
// cost[i * N + j] over N = n + 1 nodes, the depot last. It owns the tables
// its model points at, so it is neither copied nor moved.
struct TableModel {
  TableModel(std::uint32_t customers, const std::vector<double>& cost, std::uint32_t trucks, std::int32_t minTrucks)
      : n(customers) {
    model.setNbCustomers(n);
    model.truckTypes.push_back(arc_lp_test_support::tableTruckType(n, cost, matrix, out, in, trucks));
    model.truckFormats.resize(1);
    model.nbTrucks_ = trucks;
    model.minNbTrucks_ = minTrucks;
  }
  TableModel(const TableModel&) = delete;
  TableModel& operator=(const TableModel&) = delete;

  std::uint32_t n;
  std::vector<double> matrix, out, in;
  VrpModel model;
};

// A random instance over N = n + 1 nodes: integer costs (sums stay exact),
// forbidden arcs, and optionally node penalties and pair multipliers.
struct Instance {
  std::uint32_t n = 0;
  std::uint32_t nbTrucks = 1;
  std::int32_t minNbTrucks = 1;
  std::vector<double> cost;  // N x N, diagonal unused
  std::vector<std::pair<std::uint32_t, std::uint32_t>> forbidden;
  std::vector<double> inPenalty, outPenalty;  // empty: none
  std::vector<std::vector<std::uint32_t>> lists;  // empty: none
  std::vector<double> forward, reverse;

  std::uint32_t nodes() const { return n + 1; }
  std::string text() const {
    std::ostringstream os;
    const std::uint32_t N = nodes();
    os << "n=" << n << " nbTrucks=" << nbTrucks << " minNbTrucks=" << minNbTrucks << "\ncosts (row = tail, depot last):\n";
    for (std::uint32_t i = 0; i < N; ++i) {
      for (std::uint32_t j = 0; j < N; ++j) {
        os << " ";
        if (i == j)
          os << "-";
        else
          os << cost[i * N + j];
      }
      os << "\n";
    }
    os << "forbidden:";
    for (const auto& a : forbidden) os << " (" << a.first << "," << a.second << ")";
    os << "\npenalties in/out:";
    for (std::size_t i = 0; i < inPenalty.size(); ++i) os << " " << inPenalty[i] << "/" << outPenalty[i];
    os << "\nmultiplier lists:";
    for (std::size_t p = 0; p < lists.size(); ++p)
      for (const std::uint32_t k : lists[p]) os << " (" << p / N << "," << p % N << ")->" << k;
    os << "\nforward:";
    for (const double f : forward) os << " " << f;
    os << " reverse:";
    for (const double r : reverse) os << " " << r;
    return os.str() + "\n";
  }

  // The cost of arc (i, j) as the bounds are meant to see it.
  double arcCost(std::uint32_t i, std::uint32_t j) const {
    const std::uint32_t N = nodes();
    double c = cost[i * N + j];
    for (const auto& a : forbidden)
      if (a.first == i && a.second == j) c = kInf;
    if (!inPenalty.empty()) c += outPenalty[i] + inPenalty[j];
    if (!lists.empty()) {
      for (const std::uint32_t k : lists[i * N + j]) c += forward[k];
      for (const std::uint32_t k : lists[j * N + i]) c += reverse[k];
    }
    return c;
  }
};

Instance randomInstance(std::mt19937& rng, std::uint32_t maxN, bool symmetric, bool adjusted) {
  Instance inst;
  inst.n = static_cast<std::uint32_t>(rng() % (maxN + 1));
  const std::uint32_t N = inst.nodes();
  inst.nbTrucks = 1 + static_cast<std::uint32_t>(rng() % (inst.n + 2));
  inst.minNbTrucks = static_cast<std::int32_t>(rng() % (std::min(inst.n, inst.nbTrucks) + 1));
  inst.cost.assign(static_cast<std::size_t>(N) * N, 0.0);
  std::uniform_int_distribution<int> value(0, 40);
  for (std::uint32_t i = 0; i < N; ++i)
    for (std::uint32_t j = 0; j < N; ++j) {
      if (i == j) continue;
      inst.cost[i * N + j] = symmetric && j < i ? inst.cost[j * N + i] : value(rng);
    }
  const std::uint32_t forbidPercent = static_cast<std::uint32_t>(rng() % 30);
  for (std::uint32_t i = 0; i < N; ++i)
    for (std::uint32_t j = 0; j < N; ++j)
      if (i != j && rng() % 100 < forbidPercent) inst.forbidden.emplace_back(i, j);
  if (adjusted) {
    std::uniform_int_distribution<int> penalty(-5, 5);
    for (std::uint32_t i = 0; i < N; ++i) {
      inst.inPenalty.push_back(penalty(rng));
      inst.outPenalty.push_back(penalty(rng));
    }
    inst.lists.resize(static_cast<std::size_t>(N) * N);
    for (int k = 0; k < 3; ++k) {
      inst.forward.push_back(penalty(rng));
      inst.reverse.push_back(penalty(rng));
    }
    for (auto& list : inst.lists)
      while (rng() % 4 == 0) list.push_back(static_cast<std::uint32_t>(rng() % 3));
  }
  return inst;
}

template <class Bound>
void applyForbidden(const Instance& inst, Bound& bound) {
  for (const auto& a : inst.forbidden) bound.forbid(a.first, a.second);
  if (!inst.inPenalty.empty()) {
    bound.inPenalties = inst.inPenalty;
    bound.outPenalties = inst.outPenalty;
  }
}

// Prim's algorithm on the customers 0..n-1 with the undirected weight
// min(c(i, j), c(j, i)): the weights of the tree's n - 1 edges, increasing.
std::vector<double> primTreeWeights(const Instance& inst) {
  const std::uint32_t n = inst.n;
  std::vector<double> weights;
  if (n == 0) return weights;
  std::vector<char> inTree(n, 0);
  std::vector<double> reach(n, kInf);
  reach[0] = 0;
  for (std::uint32_t step = 0; step < n; ++step) {
    std::uint32_t u = n;
    for (std::uint32_t v = 0; v < n; ++v)
      if (!inTree[v] && (u == n || reach[v] < reach[u])) u = v;
    inTree[u] = 1;
    if (step > 0) weights.push_back(reach[u]);
    for (std::uint32_t v = 0; v < n; ++v)
      if (!inTree[v] && v != u) reach[v] = std::min(reach[v], std::min(inst.arcCost(u, v), inst.arcCost(v, u)));
  }
  std::sort(weights.begin(), weights.end());
  return weights;
}

// Sum of the k smallest of `values` (sorted increasing).
double smallest(const std::vector<double>& values, std::size_t k) {
  double sum = 0;
  for (std::size_t i = 0; i < k; ++i) sum += values[i];
  return sum;
}

double referenceOneTree(const Instance& inst) {
  const std::uint32_t n = inst.n;
  if (n == 0) return 0;
  const std::vector<double> tree = primTreeWeights(inst);
  double out = kInf, in = kInf;
  for (std::uint32_t j = 0; j < n; ++j) {
    out = std::min(out, inst.arcCost(n, j));
    in = std::min(in, inst.arcCost(j, n));
  }
  return smallest(tree, tree.size()) + out + in;
}

struct ForestReference {
  double bound = kInf;
  std::uint32_t routes = 0;  // the largest route count reaching the bound
};

// For every route count k from max(1, minNbTrucks) to min(n, nbTrucks): the
// n - k lightest edges of a minimum spanning tree plus the k cheapest depot
// arcs of each direction.
ForestReference referenceForest(const Instance& inst) {
  const std::uint32_t n = inst.n;
  const std::vector<double> tree = primTreeWeights(inst);
  std::vector<double> out, in;
  for (std::uint32_t j = 0; j < n; ++j) {
    out.push_back(inst.arcCost(n, j));
    in.push_back(inst.arcCost(j, n));
  }
  std::sort(out.begin(), out.end());
  std::sort(in.begin(), in.end());
  ForestReference ref;
  const std::uint32_t low = static_cast<std::uint32_t>(std::max<std::int32_t>(1, inst.minNbTrucks));
  for (std::uint32_t k = std::min(n, inst.nbTrucks); k >= low && k >= 1; --k) {
    const double v = smallest(tree, n - k) + smallest(out, k) + smallest(in, k);
    if (ref.routes == 0 || v < ref.bound) {
      ref.bound = v;
      ref.routes = k;
    }
  }
  return ref;
}

// The least cost of serving every customer with exactly k routes, k from
// max(1, minNbTrucks) to nbTrucks, on the instance's costs with forbidden
// arcs unusable (no penalties): Held-Karp paths from the depot, then the
// best partition of the customers into k of them. +infinity when none.
double bruteForceRoutes(const Instance& inst) {
  const std::uint32_t n = inst.n;
  const std::uint32_t full = (1u << n) - 1;
  std::vector<std::vector<double>> path(full + 1, std::vector<double>(n, kInf));
  for (std::uint32_t j = 0; j < n; ++j) path[1u << j][j] = inst.arcCost(n, j);
  for (std::uint32_t s = 1; s <= full; ++s)
    for (std::uint32_t j = 0; j < n; ++j) {
      if (!(s & (1u << j)) || path[s][j] == kInf) continue;
      for (std::uint32_t k = 0; k < n; ++k)
        if (!(s & (1u << k))) path[s | (1u << k)][k] = std::min(path[s | (1u << k)][k], path[s][j] + inst.arcCost(j, k));
    }
  std::vector<double> tour(full + 1, kInf);
  for (std::uint32_t s = 1; s <= full; ++s)
    for (std::uint32_t j = 0; j < n; ++j)
      if (s & (1u << j)) tour[s] = std::min(tour[s], path[s][j] + inst.arcCost(j, n));
  std::vector<double> previous(full + 1, kInf);  // exactly k - 1 routes
  previous[0] = 0;
  double best = kInf;
  for (std::uint32_t k = 1; k <= std::min(n, inst.nbTrucks); ++k) {
    std::vector<double> current(full + 1, kInf);
    for (std::uint32_t s = 1; s <= full; ++s) {
      const std::uint32_t low = s & (~s + 1);
      const std::uint32_t rest = s ^ low;
      for (std::uint32_t sub = rest;; sub = (sub - 1) & rest) {
        current[s] = std::min(current[s], tour[sub | low] + previous[s ^ (sub | low)]);
        if (sub == 0) break;
      }
    }
    if (static_cast<std::int32_t>(k) >= inst.minNbTrucks) best = std::min(best, current[full]);
    previous = std::move(current);
  }
  return best;
}

// Union-find free acyclicity test of an edge list over n nodes (labels).
bool isForest(const std::vector<ForestArc>& edges, std::uint32_t n) {
  std::vector<std::uint32_t> label(n);
  for (std::uint32_t i = 0; i < n; ++i) label[i] = i;
  for (const ForestArc& e : edges) {
    if (e.from >= n || e.to >= n) return false;
    const std::uint32_t a = label[e.from], b = label[e.to];
    if (a == b) return false;
    for (std::uint32_t& l : label)
      if (l == b) l = a;
  }
  return true;
}

TEST(SpanningTreeBoundsTest, OneTreeEqualsPrimReference) {
  std::mt19937 rng(20261231);
  for (int round = 0; round < 400; ++round) {
    Instance inst = randomInstance(rng, round < 300 ? 9 : 30, round % 3 == 0, round % 2 == 1);
    inst.lists.clear();  // the 1-tree has node penalties only
    TableModel table(inst.n, inst.cost, 1, 1);
    VrpOneTreeBound bound(table.model, inst.nodes());
    applyForbidden(inst, bound);
    ASSERT_EQ(bound.compute(), referenceOneTree(inst)) << inst.text();
  }
}

TEST(SpanningTreeBoundsTest, ForestEqualsPrimReference) {
  std::mt19937 rng(4411);
  for (int round = 0; round < 400; ++round) {
    Instance inst = randomInstance(rng, round < 300 ? 9 : 30, round % 3 == 0, round % 2 == 1);
    if (inst.n == 0) continue;
    TableModel table(inst.n, inst.cost, inst.nbTrucks, inst.minNbTrucks);
    VrpForestBound bound(table.model, inst.nodes(), inst.minNbTrucks, inst.nbTrucks);
    applyForbidden(inst, bound);
    if (!inst.lists.empty()) {
      bound.multiplierLists = inst.lists;
      bound.forwardMultipliers = inst.forward;
      bound.reverseMultipliers = inst.reverse;
    }
    const ForestReference ref = referenceForest(inst);
    ASSERT_EQ(bound.compute(), ref.bound) << inst.text();
    const VrpForestBoundResult& result = bound.result();
    ASSERT_TRUE(result.bound.has_value());
    EXPECT_EQ(*result.bound, ref.bound) << inst.text();
    EXPECT_EQ(result.nbRoutes, ref.routes) << inst.text();
    if (ref.routes == 0) continue;
    // The chosen prefix is a forest of n - r customer edges whose cost,
    // with the cheapest depot arcs, is the bound.
    EXPECT_EQ(result.nbForestEdges, inst.n - ref.routes) << inst.text();
    ASSERT_LE(result.nbForestEdges, result.forestEdges.size());
    const std::vector<ForestArc> chosen(result.forestEdges.begin(), result.forestEdges.begin() + result.nbForestEdges);
    EXPECT_TRUE(isForest(result.forestEdges, inst.n)) << inst.text();
    if (ref.bound == kInf) continue;
    double forest = 0;
    for (const ForestArc& e : chosen) {
      EXPECT_EQ(e.cost, inst.arcCost(e.from, e.to)) << inst.text();
      forest += e.cost;
    }
    EXPECT_EQ(forest, smallest(primTreeWeights(inst), inst.n - ref.routes)) << inst.text();
  }
}

TEST(SpanningTreeBoundsTest, BoundsNeverExceedBruteForceOptimum) {
  std::mt19937 rng(113);
  for (int round = 0; round < 300; ++round) {
    Instance inst = randomInstance(rng, 8, round % 3 == 0, false);
    const double optimum = bruteForceRoutes(inst);
    TableModel table(inst.n, inst.cost, inst.nbTrucks, inst.minNbTrucks);
    VrpForestBound forest(table.model, inst.nodes(), inst.minNbTrucks, inst.nbTrucks);
    applyForbidden(inst, forest);
    EXPECT_LE(forest.compute(), optimum) << inst.text();
    inst.nbTrucks = 1;
    inst.minNbTrucks = 1;
    VrpOneTreeBound tree(table.model, inst.nodes());
    applyForbidden(inst, tree);
    EXPECT_LE(tree.compute(), inst.n == 0 ? 0.0 : bruteForceRoutes(inst)) << inst.text();
  }
}

// On full routing models (route, arc and node surcharges, capacities) the
// bounds stay below the optimum that respects every capacity.
TEST(SpanningTreeBoundsTest, BoundsOnCapacitatedModelsStayBelowOptimum) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 60; ++round) {
    vrp_instances::VrpInstanceOptions o;
    o.nbCustomers = 1 + static_cast<std::uint32_t>(rng() % 7);
    o.trucksPerType = 1 + static_cast<std::uint32_t>(rng() % 3);
    o.capacitySlack = 1.2 + 0.3 * static_cast<double>(rng() % 4);
    const auto inst = vrp_instances::makeVrpInstance(o, rng);
    const VrpModel& m = inst->model;
    const double optimum = cvrp_oracles::bruteForceOptimum(m);
    const std::uint32_t N = m.nbCustomers() + 1;
    const double bound = m.nbTrucks() == 1 ? VrpOneTreeBound(m, N).compute()
                                           : VrpForestBound(m, N, m.minNbTrucks(), m.nbTrucks()).compute();
    EXPECT_TRUE(std::isfinite(bound)) << inst->text();
    EXPECT_LE(bound, optimum + 1e-9) << inst->text();
  }
}

struct EdgeCase {
  const char* name;
  std::uint32_t n;
  std::vector<double> cost;  // (n + 1) x (n + 1), depot last
  std::vector<std::pair<std::uint32_t, std::uint32_t>> forbidden;
  std::int32_t minNbTrucks;
  std::uint32_t nbTrucks;
  double oneTree;  // expected 1-tree bound
  double forest;   // expected forest bound
  std::uint32_t routes;  // expected chosen route count
};

// Three customers close to the depot and far from each other.
const std::vector<double> kFarApart = {0, 100, 100, 1, 100, 0, 100, 1, 100, 100, 0, 1, 1, 1, 1, 0};

TEST(SpanningTreeBoundsTest, EdgeCases) {
  const EdgeCase cases[] = {
      {"no customer", 0, {0}, {}, 1, 2, 0, 0, 0},
      {"one customer, asymmetric legs", 1, {0, 7, 3, 0}, {}, 1, 1, 10, 10, 1},
      {"every customer on its own route", 3, kFarApart, {}, 1, 3, 202, 6, 3},
      {"two trucks for three customers", 3, kFarApart, {}, 1, 2, 202, 104, 2},
      {"one truck for three customers", 3, kFarApart, {}, 1, 1, 202, 202, 1},
      // Leaving towards customer 1 is impossible: two routes would need it.
      {"infinite departure, fewer routes", 2, {0, 5, 2, 9, 0, 2, 1, 1, 0}, {{2, 1}}, 1, 2, 5 + 1 + 2, 5 + 1 + 2, 1},
      {"infinite departure, count kept", 2, {0, 5, 2, 9, 0, 2, 1, 1, 0}, {{2, 1}}, 2, 2, 8, kInf, 2},
      // Customer 0 can neither precede nor follow another customer.
      {"isolated customer", 3, kFarApart, {{0, 1}, {1, 0}, {0, 2}, {2, 0}}, 1, 2, kInf, 104, 2},
      {"no departure at all", 2, {0, 5, 2, 9, 0, 2, 1, 1, 0}, {{2, 0}, {2, 1}}, 1, 2, kInf, kInf, 2},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TableModel table(c.n, c.cost, c.nbTrucks, c.minNbTrucks);
    VrpOneTreeBound tree(table.model, c.n + 1);
    VrpForestBound forest(table.model, c.n + 1, c.minNbTrucks, c.nbTrucks);
    for (const auto& a : c.forbidden) {
      tree.forbid(a.first, a.second);
      forest.forbid(a.first, a.second);
    }
    EXPECT_EQ(tree.compute(), c.oneTree);
    EXPECT_EQ(forest.compute(), c.forest);
    EXPECT_EQ(forest.result().nbRoutes, c.routes);
    // The lists keep the order a caller finds an arc by.
    for (const auto& a : c.forbidden) EXPECT_EQ(tree.arcs[tree.arcIndex(a.first, a.second)].cost, kInf);
  }
}

// A scan calls every stop callback at its first edge and then every
// ceil(m / 20)-th of its m edges; a full forest scan (no truck minimum)
// visits all n(n - 1) customer arcs.
TEST(SpanningTreeBoundsTest, CheckpointsEveryTwentiethOfTheScan) {
  const struct {
    std::uint32_t n;
    int calls;
  } cases[] = {{1, 0}, {2, 2}, {5, 20}, {6, 15}, {11, 19}, {21, 20}};
  for (const auto& c : cases) {
    std::vector<double> cost((c.n + 1) * (c.n + 1), 1.0);
    TableModel table(c.n, cost, c.n, 0);
    VrpForestBound forest(table.model, c.n + 1, 0, c.n);
    int first = 0, second = 0;
    forest.stopCallbacks.push_back([&first] { ++first; });
    forest.stopCallbacks.push_back([&second] { ++second; });
    EXPECT_EQ(forest.compute(), c.n + 1.0) << "n=" << c.n;  // one route: n - 1 edges and two legs
    EXPECT_EQ(first, c.calls) << "n=" << c.n;
    EXPECT_EQ(second, c.calls) << "n=" << c.n;
  }
}

TEST(SpanningTreeBoundsTest, StopAtACheckpointGivesNoResult) {
  std::mt19937 rng(7);
  Instance inst;
  while (inst.n < 11) inst = randomInstance(rng, 14, false, false);
  inst.forbidden.clear();
  inst.nbTrucks = inst.n;
  inst.minNbTrucks = 0;
  // Customer 0 is reached last, so that the 1-tree scan also passes every
  // checkpoint but the last ones.
  for (std::uint32_t j = 1; j <= inst.n; ++j) {
    inst.cost[j] = 1000;
    inst.cost[j * inst.nodes()] = 1000;
  }
  TableModel table(inst.n, inst.cost, inst.n, 0);
  for (const int stopAt : {1, 2, 5}) {
    SCOPED_TRACE(stopAt);
    VrpForestBound forest(table.model, inst.nodes(), 0, inst.n);
    VrpOneTreeBound tree(table.model, inst.nodes());
    int forestCalls = 0, treeCalls = 0, after = 0;
    forest.stopCallbacks.push_back([&] { forest.stopRequested = ++forestCalls == stopAt; });
    forest.stopCallbacks.push_back([&] { ++after; });
    tree.stopCallbacks.push_back([&] { tree.stopRequested = ++treeCalls == stopAt; });
    EXPECT_EQ(forest.compute(), -kInf);
    EXPECT_FALSE(forest.result().bound.has_value());
    EXPECT_TRUE(forest.result().forestEdges.empty());
    EXPECT_EQ(forestCalls, stopAt);
    EXPECT_EQ(after, stopAt);  // every callback runs before the flag is read
    EXPECT_EQ(tree.compute(), -kInf);
    EXPECT_EQ(treeCalls, stopAt);
    // Once the request is withdrawn a new computation completes.
    forest.stopCallbacks.clear();
    forest.stopRequested = false;
    tree.stopCallbacks.clear();
    tree.stopRequested = false;
    EXPECT_EQ(forest.compute(), referenceForest(inst).bound) << inst.text();
    EXPECT_EQ(tree.compute(), referenceOneTree(inst)) << inst.text();
  }
}

TEST(SpanningTreeBoundsTest, UnorderedCostsGiveNoUsableBound) {
  const std::vector<double> cost = {0, 5, 2, 9, 0, 2, 1, 1, 0};
  TableModel table(2, cost, 2, 1);
  for (const double poison : {std::numeric_limits<double>::quiet_NaN(), -kInf}) {
    VrpOneTreeBound tree(table.model, 3);
    tree.arcs[tree.arcIndex(0, 1)].cost = poison;
    VrpForestBound forest(table.model, 3, 1, 2);
    forest.depotInArcs[1].cost = poison;
    const double t = tree.compute();
    const double f = forest.compute();
    if (std::isnan(poison)) {
      EXPECT_TRUE(std::isnan(t));
      EXPECT_TRUE(std::isnan(f));
    } else {
      EXPECT_EQ(t, -kInf);
      EXPECT_EQ(f, -kInf);
    }
    EXPECT_TRUE(forest.result().bound.has_value());
  }
}

TEST(SpanningTreeBoundsTest, RejectsInconsistentInput) {
  const std::vector<double> cost = {0, 5, 2, 9, 0, 2, 1, 1, 0};
  TableModel table(2, cost, 2, 1);
  EXPECT_THROW(VrpOneTreeBound(table.model, 2), std::invalid_argument);
  EXPECT_THROW(VrpForestBound(table.model, 4, 1, 2), std::invalid_argument);
  VrpModel noTruckType;
  noTruckType.setNbCustomers(2);
  EXPECT_THROW(VrpOneTreeBound(noTruckType, 3), std::invalid_argument);

  VrpOneTreeBound tree(table.model, 3);
  EXPECT_THROW(tree.forbid(1, 1), std::invalid_argument);
  EXPECT_THROW(tree.forbid(0, 3), std::invalid_argument);
  tree.inPenalties.pop_back();
  EXPECT_THROW(tree.compute(), std::invalid_argument);

  VrpForestBound forest(table.model, 3, 1, 2);
  EXPECT_THROW(forest.forbid(2, 2), std::invalid_argument);
  forest.multiplierLists.resize(4);
  EXPECT_THROW(forest.compute(), std::invalid_argument);
  forest.multiplierLists.assign(9, {});
  forest.multiplierLists[1] = {0};
  EXPECT_THROW(forest.compute(), std::invalid_argument);
  forest.forwardMultipliers = {0.0};
  forest.reverseMultipliers = {0.0};
  EXPECT_EQ(forest.compute(), 2.0 + 4.0);  // two direct routes
}

}  // namespace spanning_tree_bounds_test
}  // namespace vorlan
