#include "routing/bcp/LagrangianBound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "routing/colgen/CvrpOracles.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace lagrangian_bound_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Arc costs of truck type 0 of a model, with chosen arcs made impossible.
class ModelArcCosts : public VrpArcCostOracle {
public:
  explicit ModelArcCosts(const VrpModel& m) : model(m), forbidden((m.nbCustomers() + 1) * (m.nbCustomers() + 1), 0) {}
  double arcCostWithLateness(std::uint32_t from, std::uint32_t to) const override {
    if (forbidden[from * (model.nbCustomers() + 1) + to] != 0) return kInf;
    return model.arcCost(0, from, to);
  }
  void forbid(std::uint32_t from, std::uint32_t to) { forbidden[from * (model.nbCustomers() + 1) + to] = 1; }

  const VrpModel& model;
  std::vector<char> forbidden;
};

// Costs from a full (n + 1) x (n + 1) table, the depot last.
class TableArcCosts : public VrpArcCostOracle {
public:
  TableArcCosts(std::uint32_t nodes, std::vector<double> costs) : nodeCount(nodes), table(std::move(costs)) {}
  double arcCostWithLateness(std::uint32_t from, std::uint32_t to) const override {
    return table[from * nodeCount + to];
  }
  std::uint32_t nodeCount;
  std::vector<double> table;
};

// A callback that runs `action` at every tick.
class TickAction : public VrpCallback {
public:
  explicit TickAction(std::function<void()> f) : action(std::move(f)) {}
  void tick() override { action(); }
  void onDualBounds(std::pair<double, double>) override {}
  void processMessages() override {}
  void onSolution(const VrpSolution&) override {}
  bool getExternalSolution(VrpSolution&) override { return false; }
  std::function<void()> action;
};

// The second method: for every K in [minK, maxK], a cheapest spanning
// forest of K trees over the customers (Kruskal on the cheaper direction of
// every pair, all pairs sorted up front) plus the K cheapest departure and
// the K cheapest return arcs; the minimum over K.
double plainForestBound(const VrpArcCostOracle& costs, std::uint32_t n, std::uint32_t minK, std::uint32_t maxK) {
  struct Pair {
    double w;
    std::uint32_t a, b;
  };
  std::vector<Pair> pairs;
  for (std::uint32_t a = 0; a < n; ++a)
    for (std::uint32_t b = a + 1; b < n; ++b)
      pairs.push_back({std::min(costs.arcCostWithLateness(a, b), costs.arcCostWithLateness(b, a)), a, b});
  std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) { return x.w < y.w; });
  std::vector<double> out, in;
  for (std::uint32_t c = 0; c < n; ++c) {
    out.push_back(costs.arcCostWithLateness(n, c));
    in.push_back(costs.arcCostWithLateness(c, n));
  }
  std::sort(out.begin(), out.end());
  std::sort(in.begin(), in.end());
  double best = kInf;
  for (std::uint32_t K = std::max(1u, minK); K <= std::min(n, maxK); ++K) {
    std::vector<std::uint32_t> label(n);
    for (std::uint32_t c = 0; c < n; ++c) label[c] = c;
    double value = 0;
    std::uint32_t trees = n;
    for (const Pair& p : pairs) {
      if (trees == K) break;
      const std::uint32_t la = label[p.a], lb = label[p.b];
      if (la == lb) continue;
      for (std::uint32_t& l : label)
        if (l == lb) l = la;
      value += p.w;
      --trees;
    }
    for (std::uint32_t k = 0; k < K; ++k) value += out[k] + in[k];
    best = std::min(best, value);
  }
  return best;
}

std::string describe(const vrp_instances::VrpInstance& inst) {
  std::ostringstream os;
  os << inst.text() << " trucks=" << inst.model.nbTrucks() << " arcs:";
  const std::uint32_t n = inst.n;
  for (std::uint32_t a = 0; a <= n; ++a) {
    os << "\n ";
    for (std::uint32_t b = 0; b <= n; ++b) os << " " << (a == b ? 0.0 : inst.model.arcCost(0, a, b));
  }
  return os.str();
}

std::uint32_t capacityTrucks(const VrpModel& m) {
  std::vector<std::uint32_t> all(m.nbCustomers());
  for (std::uint32_t c = 0; c < all.size(); ++c) all[c] = c;
  return m.minTrucksForSubset(all, false);
}

TEST(LagrangianBoundTest, BoundsTheOptimumOfGeneratedCvrpsAndImprovesOnThePlainForest) {
  std::mt19937 rng(83152);
  std::uint32_t improved = 0;
  std::uint32_t instances = 0;
  for (std::uint32_t round = 0; round < 40; ++round) {
    const std::uint32_t n = 5 + round % 5;
    auto inst = cvrp_oracles::makeOracleCvrp(n, rng);
    const VrpModel& m = inst->model;
    const double optimum = cvrp_oracles::bruteForceOptimum(m);
    if (!std::isfinite(optimum)) continue;
    ++instances;
    ModelArcCosts costs(m);
    const std::uint32_t minK = capacityTrucks(m);
    VrpLagrangianBound bound(costs, m, n + 1, minK, m.nbTrucks());
    bound.maxIterations = 100;
    const double value = bound.run();
    const double plain = plainForestBound(costs, n, minK, m.nbTrucks());
    SCOPED_TRACE(describe(*inst));
    EXPECT_LE(value, optimum + 1e-6 * std::max(1.0, optimum)) << "optimum " << optimum << " plain " << plain;
    EXPECT_GT(value, 0.0);
    EXPECT_GE(value, plain - 1e-9 * std::max(1.0, plain));
    if (value > plain + 1e-6 * plain) ++improved;
    for (const double mu : bound.enterMultiplier) EXPECT_LE(mu, 0.0);
    for (const double mu : bound.leaveMultiplier) EXPECT_LE(mu, 0.0);
  }
  EXPECT_GE(instances, 30u);
  EXPECT_GE(improved, instances * 3 / 4) << improved << " of " << instances << " improved";
}

TEST(LagrangianBoundTest, ImpossibleArcsNeverEnterTheForest) {
  std::mt19937 rng(4512);
  std::uint32_t checked = 0;
  for (std::uint32_t round = 0; round < 30; ++round) {
    const std::uint32_t n = 5 + round % 4;
    auto inst = cvrp_oracles::makeOracleCvrp(n, rng);
    VrpModel& m = inst->model;
    ModelArcCosts costs(m);
    // A third of the customer arcs are impossible; the brute force sees them
    // at the cost cap, so an optimum below it avoids them.
    for (std::uint32_t a = 0; a < n; ++a)
      for (std::uint32_t b = 0; b < n; ++b)
        if (a != b && rng() % 3 == 0) {
          costs.forbid(a, b);
          inst->distances[a * n + b] = 1e9;
        }
    const double optimum = cvrp_oracles::bruteForceOptimum(m);
    VrpLagrangianBound bound(costs, m, n + 1, capacityTrucks(m), m.nbTrucks());
    bound.maxIterations = 60;
    const double value = bound.run();
    SCOPED_TRACE(describe(*inst));
    if (optimum < VrpModel::kCostCap) {
      ++checked;
      EXPECT_LE(value, optimum + 1e-6 * optimum);
    }
    // The forest under the final multipliers.
    const auto [forest, ok] = bound.solveForest();
    ASSERT_TRUE(ok);
    ASSERT_LE(forest.arcCount, forest.arcs.size());
    if (std::isfinite(forest.value)) {
      for (std::uint32_t k = 0; k < forest.arcCount; ++k)
        EXPECT_FALSE(costs.forbidden[forest.arcs[k].from * (n + 1) + forest.arcs[k].to] != 0)
            << forest.arcs[k].from << " -> " << forest.arcs[k].to;
      EXPECT_EQ(forest.arcCount + forest.vehicles, n);
    }
  }
  EXPECT_GE(checked, 10u);
}

// Three customers on a line: costs |x_a - x_b|, the depot at 0.
std::vector<double> lineCosts(const std::vector<double>& x) {
  const std::size_t N = x.size() + 1;
  std::vector<double> table(N * N, 0.0);
  for (std::size_t a = 0; a < N; ++a)
    for (std::size_t b = 0; b < N; ++b) table[a * N + b] = std::fabs((a + 1 < N ? x[a] : 0.0) - (b + 1 < N ? x[b] : 0.0));
  return table;
}

// A model of n customers with one capacity constraint.
VrpModel demandModel(const std::vector<double>& demands, double capacity) {
  VrpModel m;
  m.setNbCustomers(static_cast<std::uint32_t>(demands.size()));
  CapacityConstraint cc;
  cc.demands = demands;
  cc.truckCapacity = capacity;
  for (const double d : demands) cc.totalDemand += d;
  m.capacityConstraints.push_back(cc);
  return m;
}

TEST(LagrangianBoundTest, ForestValueForFixedVehicleCounts) {
  struct Case {
    const char* name;
    std::vector<double> x;  // customer positions
    std::uint32_t minK, maxK;
    double expected;
    std::uint32_t vehicles;
  };
  // Positions 2, 3, 7, 8 (depot at 0): pairs cost 1, 4, 1 along the line.
  const Case cases[] = {
      // One customer: its departure plus its return arc.
      {"one customer", {5}, 1, 3, 10, 1},
      {"one customer, min 0", {5}, 0, 1, 10, 1},
      // K = 2 exactly: forest edges 1 + 1, departures 2 + 3, returns 2 + 3.
      {"two trees", {2, 3, 7, 8}, 2, 2, 12, 2},
      // K = 1: edges 1 + 1 + 4 and the arcs to 2 both ways.
      {"one tree", {2, 3, 7, 8}, 1, 1, 10, 1},
      // K in [1, 4]: the best K is 1; at K = 4 the four round trips cost 40.
      {"best of four", {2, 3, 7, 8}, 1, 4, 10, 1},
      // K = 3: one edge of 1 and the arcs to 2, 3 and 7 both ways.
      {"three or four", {2, 3, 7, 8}, 3, 4, 1 + 2 * (2 + 3 + 7), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto n = static_cast<std::uint32_t>(c.x.size());
    VrpModel model = demandModel(std::vector<double>(n, 1.0), 10);
    TableArcCosts costs(n + 1, lineCosts(c.x));
    VrpLagrangianBound bound(costs, model, n + 1, c.minK, c.maxK);
    const auto [forest, ok] = bound.solveForest();
    ASSERT_TRUE(ok);
    EXPECT_DOUBLE_EQ(forest.value, c.expected);
    EXPECT_EQ(forest.vehicles, c.vehicles);
    EXPECT_EQ(forest.arcCount, n - c.vehicles);
    EXPECT_DOUBLE_EQ(forest.value, plainForestBound(costs, n, c.minK, c.maxK));
    // With degrees 1 everywhere and no capacity excess the run keeps it.
    if (n == 1) {
      EXPECT_DOUBLE_EQ(bound.run(), c.expected);
    }
  }
}

TEST(LagrangianBoundTest, TooFewVehiclesOrImpossibleDepotArcsGiveInfinity) {
  // Four customers whose arcs between customers are all impossible: no
  // forest of at most 2 trees exists.
  {
    std::vector<double> table = lineCosts({2, 3, 7, 8});
    for (std::uint32_t a = 0; a < 4; ++a)
      for (std::uint32_t b = 0; b < 4; ++b)
        if (a != b) table[a * 5 + b] = kInf;
    VrpModel m = demandModel({1, 1, 1, 1}, 10);
    TableArcCosts costs(5, table);
    VrpLagrangianBound bound(costs, m, 5, 1, 2);
    EXPECT_EQ(bound.run(), kInf);
  }
  // Only one departure arc is possible: K = 1 is the only finite choice.
  {
    std::vector<double> table = lineCosts({2, 3, 7, 8});
    for (std::uint32_t c = 1; c < 4; ++c) table[4 * 5 + c] = kInf;
    VrpModel m = demandModel({1, 1, 1, 1}, 10);
    TableArcCosts costs(5, table);
    VrpLagrangianBound bound(costs, m, 5, 1, 4);
    const auto [forest, ok] = bound.solveForest();
    ASSERT_TRUE(ok);
    EXPECT_EQ(forest.vehicles, 1u);
    EXPECT_DOUBLE_EQ(forest.value, 1 + 4 + 1 + 2 + 2);
    // No departure arc at all: every K needs one.
    for (std::uint32_t c = 0; c < 4; ++c) table[4 * 5 + c] = kInf;
    TableArcCosts none(5, table);
    VrpLagrangianBound impossible(none, m, 5, 1, 4);
    EXPECT_EQ(impossible.run(), kInf);
  }
}

TEST(LagrangianBoundTest, UnderservedComponentBecomesACapacityGroup) {
  // Two customers of demand 3 with capacity 4 need 2 trucks; the forest of
  // one tree (5) beats the two round trips (4 + 6 = 10, the optimum) and
  // serves the pair once.
  VrpModel m = demandModel({3, 3}, 4);
  TableArcCosts costs(3, lineCosts({2, 3}));
  VrpLagrangianBound bound(costs, m, 3, 1, 2);
  const auto [value, ok] = bound.evaluate();
  ASSERT_TRUE(ok);
  EXPECT_DOUBLE_EQ(value, 2 + 1 + 2);
  ASSERT_EQ(bound.groupTarget.size(), 1u);
  EXPECT_EQ(bound.groupTarget[0], 2);
  EXPECT_EQ(bound.enterCount[0], 1);
  EXPECT_EQ(bound.leaveCount[0], 1);
  EXPECT_EQ(bound.previousEnterCount[0], 2);
  EXPECT_EQ(bound.previousLeaveCount[0], 2);
  EXPECT_EQ(bound.enterMultiplier[0], 0.0);
  EXPECT_EQ(bound.leaveMultiplier[0], 0.0);
  for (std::uint32_t u = 0; u < 2; ++u) EXPECT_EQ(bound.arcGroups[u * 3 + 2], std::vector<std::uint32_t>{0});
  EXPECT_TRUE(bound.arcGroups[0 * 3 + 1].empty());  // both in the group

  // The depot arcs enter and leave the group: the departure pays the
  // group's enter multiplier and its head's in-multiplier, the return the
  // leave multiplier and its tail's out-multiplier.
  bound.enterMultiplier[0] = -2.0;
  bound.leaveMultiplier[0] = -3.0;
  bound.inMultipliers = {0.5, 0.25, 0.0};
  bound.outMultipliers = {0.125, 4.0, 0.0};
  EXPECT_DOUBLE_EQ(bound.lagrangianCost(2, 0, 2.0), 2.0 + 0.5 - 2.0);
  EXPECT_DOUBLE_EQ(bound.lagrangianCost(1, 2, 3.0), 3.0 + 4.0 - 3.0);
  EXPECT_DOUBLE_EQ(bound.lagrangianCost(0, 1, 1.0), 1.0 + 0.25 + 0.125);

  // Over a run the group's multipliers turn negative and never rise; they
  // price the single entry and exit: the bound rises above the forest.
  std::vector<std::pair<double, double>> seen;
  TickAction record([&bound, &seen]() {
    if (!bound.enterMultiplier.empty()) seen.emplace_back(bound.enterMultiplier[0], bound.leaveMultiplier[0]);
  });
  bound.tickCallbacks.push_back(&record);
  bound.maxIterations = 20;
  const double best = bound.run();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_LT(seen.back().first, 0.0);
  EXPECT_LT(seen.back().second, 0.0);
  for (std::size_t k = 1; k < seen.size(); ++k) {
    EXPECT_LE(seen[k].first, seen[k - 1].first);
    EXPECT_LE(seen[k].second, seen[k - 1].second);
  }
  EXPECT_GT(best, 5.0);
  EXPECT_LE(best, 4 + 6 + 1e-9);
}

TEST(LagrangianBoundTest, StopFailsTheFirstEvaluationAndKeepsItsValueLater) {
  std::mt19937 rng(7711);
  auto inst = cvrp_oracles::makeOracleCvrp(9, rng);
  const VrpModel& m = inst->model;
  ModelArcCosts costs(m);
  const std::uint32_t minK = capacityTrucks(m);
  SCOPED_TRACE(describe(*inst));

  VrpLagrangianBound free(costs, m, 10, minK, m.nbTrucks());
  std::uint32_t ticks = 0;
  TickAction count([&ticks]() { ++ticks; });
  free.tickCallbacks.push_back(&count);
  const double unstopped = free.run();
  const double first = plainForestBound(costs, 9, minK, m.nbTrucks());
  ASSERT_GT(unstopped, first + 1e-6) << "the instance must let the multipliers help";

  struct Case {
    std::uint32_t stopAtTick;
    double expected;
  };
  const Case cases[] = {
      {1, -kInf},             // during the first evaluation
      {ticks - 1, first},     // near the end
      {ticks / 2, first},     // in the middle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("stop at tick " + std::to_string(c.stopAtTick) + " of " + std::to_string(ticks));
    VrpLagrangianBound bound(costs, m, 10, minK, m.nbTrucks());
    std::uint32_t seen = 0;
    TickAction stopper([&]() {
      if (++seen == c.stopAtTick) bound.stopRequested = true;
    });
    bound.tickCallbacks.push_back(&stopper);
    EXPECT_DOUBLE_EQ(bound.run(), c.expected);
    EXPECT_EQ(seen, c.stopAtTick);  // nothing is polled after the stop
  }
  // A stop seen by a direct forest solve fails it with value 0.
  VrpLagrangianBound bound(costs, m, 10, minK, m.nbTrucks());
  TickAction stopNow([&bound]() { bound.stopRequested = true; });
  bound.tickCallbacks.push_back(&stopNow);
  const auto [forest, ok] = bound.solveForest();
  EXPECT_FALSE(ok);
  EXPECT_EQ(forest.value, 0.0);
}

TEST(LagrangianBoundTest, LazySortedArcsFollowTheFullSort) {
  std::mt19937 rng(99);
  for (std::uint32_t round = 0; round < 20; ++round) {
    const std::uint32_t nodes = 3 + round;
    std::vector<ForestArc> arcs;
    for (std::uint32_t a = 0; a < nodes; ++a)
      for (std::uint32_t b = 0; b < nodes; ++b)
        if (a != b) arcs.push_back({a, b, rng() % 4 == 0 ? kInf : static_cast<double>(rng() % 7)});
    std::shuffle(arcs.begin(), arcs.end(), rng);
    std::vector<ForestArc> expected = arcs;
    std::sort(expected.begin(), expected.end(), [](const ForestArc& x, const ForestArc& y) {
      if (x.cost != y.cost) return x.cost < y.cost;
      if (x.to != y.to) return x.to < y.to;
      return x.from < y.from;
    });
    const std::size_t asked = round % 2 == 0 ? arcs.size() : arcs.size() / 3;
    LazySortedArcs view(arcs);
    for (std::size_t j = 0; j < asked; ++j) {
      const ForestArc& arc = view.at(j);
      ASSERT_EQ(arc.from, expected[j].from) << "rank " << j;
      ASSERT_EQ(arc.to, expected[j].to) << "rank " << j;
      ASSERT_EQ(arc.cost, expected[j].cost) << "rank " << j;
    }
    // The view only reorders the vector.
    std::sort(arcs.begin(), arcs.end(), [](const ForestArc& x, const ForestArc& y) {
      return x.from != y.from ? x.from < y.from : x.to < y.to;
    });
    for (std::size_t k = 0; k < arcs.size(); ++k) {
      ASSERT_NE(arcs[k].from, arcs[k].to);
      if (k > 0) {
        ASSERT_TRUE(arcs[k - 1].from != arcs[k].from || arcs[k - 1].to != arcs[k].to);
      }
    }
    ASSERT_EQ(arcs.size(), static_cast<std::size_t>(nodes) * (nodes - 1));
  }
}

}  // namespace lagrangian_bound_test
}  // namespace vorlan
