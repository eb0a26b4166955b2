// Network simplex over LEMON digraphs: the tolerance edge cases, the stop
// callback, and optimal costs against LEMON's own network simplex on random
// instances for both graph instances and both pivot rules.
#include "algorithms/LemonNetworkSimplex.h"

#include <gtest/gtest.h>

// GCC 12 with sanitizers at -O1 and above sees LEMON's default-constructed
// graph records as maybe uninitialized where they are inlined into this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <lemon/list_graph.h>
#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan {
namespace lemon_network_simplex_test {

using SmartSimplex = LemonNetworkSimplex<lemon::SmartDigraph, double, double>;
using Status = LemonNetworkSimplexStatus;

// Counts the calls and asks to stop from call number `stopAt` on (1-based;
// 0 never stops).
struct CountingCallback {
  int calls = 0;
  int stopAt = 0;
  bool shouldStop() { return ++calls == stopAt || (stopAt > 0 && calls > stopAt); }
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// A problem in plain numbers, built into any LEMON digraph type. Nodes are
// added in index order; the supply of node i is supplies[i].
struct Instance {
  struct ArcData {
    int from;
    int to;
    double upper;
    double cost;
  };
  std::vector<double> supplies;
  std::vector<ArcData> arcs;

  std::string describe() const {
    std::ostringstream out;
    out << "supplies:";
    for (double s : supplies) out << ' ' << s;
    out << "\narcs (from to upper cost):";
    for (const ArcData& a : arcs) out << "\n  " << a.from << ' ' << a.to << ' ' << a.upper << ' ' << a.cost;
    return out.str();
  }
};

// The instance's graph with its maps, and our solver over it.
template <class GR, class V>
struct Built {
  GR graph;
  std::vector<typename GR::Node> nodes;
  std::vector<typename GR::Arc> arcs;
  typename GR::template ArcMap<V> upper{graph};
  typename GR::template ArcMap<double> cost{graph};
  typename GR::template NodeMap<V> supply{graph};

  explicit Built(const Instance& instance) {
    for (std::size_t i = 0; i < instance.supplies.size(); ++i) nodes.push_back(graph.addNode());
    for (const Instance::ArcData& a : instance.arcs) {
      arcs.push_back(graph.addArc(nodes[a.from], nodes[a.to]));
      upper[arcs.back()] = a.upper == kInf ? limitOf() : static_cast<V>(a.upper);
      cost[arcs.back()] = a.cost;
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) supply[nodes[i]] = static_cast<V>(instance.supplies[i]);
  }

  static V limitOf() {
    return std::numeric_limits<V>::has_infinity ? std::numeric_limits<V>::infinity() : std::numeric_limits<V>::max();
  }
};

template <class GR, class V>
struct Outcome {
  Status status = Status::Infeasible;
  int callbackCalls = 0;
  std::vector<V> flows;
  std::vector<double> potentials;
};

// Solves with our solver; a false prepare() counts as Infeasible.
template <class GR, class V>
Outcome<GR, V> solveOurs(const Instance& instance, LemonPivotRule rule, int stopAt = 0) {
  Built<GR, V> built(instance);
  LemonNetworkSimplex<GR, V, double> simplex(built.graph);
  simplex.setUpper(built.upper);
  simplex.setCost(built.cost);
  for (const auto& node : built.nodes) simplex.setSupply(simplex.nodeIndex(node), built.supply[node]);
  Outcome<GR, V> outcome;
  if (!simplex.prepare()) return outcome;
  CountingCallback callback{0, stopAt};
  outcome.status = simplex.run(rule, callback);
  outcome.callbackCalls = callback.calls;
  for (const auto& arc : built.arcs) outcome.flows.push_back(simplex.flow(arc));
  for (const auto& node : built.nodes) outcome.potentials.push_back(simplex.potential(node));
  return outcome;
}

template <class V>
double costOf(const Instance& instance, const std::vector<V>& flows) {
  double total = 0;
  for (std::size_t k = 0; k < flows.size(); ++k) total += instance.arcs[k].cost * static_cast<double>(flows[k]);
  return total;
}

// Checks bounds, supplies (outflow - inflow >= supply, equality when they
// sum to 0) and complementary slackness of an Optimal outcome.
template <class GR, class V>
void expectOptimalityCertificate(const Instance& instance, const Outcome<GR, V>& outcome) {
  const double tol = 1e-6;
  double sum = 0;
  for (double s : instance.supplies) sum += s;
  std::vector<double> net(instance.supplies.size(), 0.0);
  for (std::size_t k = 0; k < instance.arcs.size(); ++k) {
    const Instance::ArcData& a = instance.arcs[k];
    const double f = static_cast<double>(outcome.flows[k]);
    EXPECT_GE(f, -tol) << "arc " << k;
    EXPECT_LE(f, a.upper + tol) << "arc " << k;
    net[a.from] += f;
    net[a.to] -= f;
    const double reduced = a.cost + outcome.potentials[a.from] - outcome.potentials[a.to];
    if (f < a.upper - tol) {
      EXPECT_GE(reduced, -tol) << "arc " << k << " below its upper bound";
    }
    if (f > tol) {
      EXPECT_LE(reduced, tol) << "arc " << k << " above its lower bound";
    }
  }
  for (std::size_t i = 0; i < net.size(); ++i) {
    if (sum == 0) {
      EXPECT_NEAR(net[i], instance.supplies[i], tol) << "node " << i;
    } else {
      EXPECT_GE(net[i], instance.supplies[i] - tol) << "node " << i;
    }
  }
}

TEST(LemonNetworkSimplexTest, GraphWithoutNodesFailsPrepare) {
  lemon::SmartDigraph graph;
  SmartSimplex simplex(graph);
  EXPECT_EQ(simplex.nodeCount(), 0);
  EXPECT_FALSE(simplex.prepare());
}

TEST(LemonNetworkSimplexTest, SupplySumToleranceInPrepare) {
  struct Case {
    double extra;
    bool prepared;
  };
  const Case cases[] = {{0.0, true}, {5e-7, true}, {2e-6, false}, {-3.0, true}};
  for (const Case& c : cases) {
    lemon::SmartDigraph graph;
    const auto a = graph.addNode();
    const auto b = graph.addNode();
    graph.addArc(a, b);
    SmartSimplex simplex(graph);
    simplex.setSupply(simplex.nodeIndex(a), 1.0 + c.extra);
    simplex.setSupply(simplex.nodeIndex(b), -1.0);
    EXPECT_EQ(simplex.prepare(), c.prepared) << "supply sum " << c.extra;
  }
}

TEST(LemonNetworkSimplexTest, SingleArcTransport) {
  // Demand -5 at t, supply +5 at s, one arc s -> t at cost 2.
  struct Case {
    double upper;
    Status status;
  };
  const Case cases[] = {{10.0, Status::Optimal}, {5.0, Status::Optimal}, {3.0, Status::Infeasible}};
  for (const LemonPivotRule rule : {LemonPivotRule::FirstEligible, LemonPivotRule::BlockSearch}) {
    for (const Case& c : cases) {
      const Instance instance{{5.0, -5.0}, {{0, 1, c.upper, 2.0}}};
      SCOPED_TRACE(instance.describe());
      const auto ours = solveOurs<lemon::SmartDigraph, double>(instance, rule);
      EXPECT_EQ(ours.status, c.status);
      const auto integral = solveOurs<lemon::ListDigraph, int32_t>(instance, rule);
      EXPECT_EQ(integral.status, c.status);
      if (c.status != Status::Optimal) continue;
      EXPECT_EQ(ours.flows[0], 5.0);
      EXPECT_EQ(integral.flows[0], 5);
      EXPECT_EQ(ours.potentials[1] - ours.potentials[0], 2.0);
    }
  }
}

TEST(LemonNetworkSimplexTest, ArtificialFlowWithinToleranceIsFeasible) {
  struct Case {
    double shortfall;
    Status status;
  };
  const Case cases[] = {{5e-7, Status::Optimal}, {2e-6, Status::Infeasible}};
  for (const Case& c : cases) {
    const Instance instance{{1.0, -1.0}, {{0, 1, 1.0 - c.shortfall, 1.0}}};
    EXPECT_EQ((solveOurs<lemon::SmartDigraph, double>(instance, LemonPivotRule::FirstEligible).status), c.status)
        << instance.describe();
  }
}

TEST(LemonNetworkSimplexTest, MainLoopIgnoresReducedCostsWithinTolerance) {
  // A circulation with one arc of cost c: the initial tree prices every node
  // at 0, so c is the arc's reduced cost.
  struct Case {
    double cost;
    int callbackCalls;
  };
  const Case cases[] = {{-5e-7, 0}, {-2e-6, 1}};
  for (const Case& c : cases) {
    const Instance instance{{0.0, 0.0}, {{0, 1, kInf, c.cost}}};
    const auto ours = solveOurs<lemon::SmartDigraph, double>(instance, LemonPivotRule::FirstEligible);
    EXPECT_EQ(ours.status, Status::Optimal) << instance.describe();
    EXPECT_EQ(ours.callbackCalls, c.callbackCalls) << instance.describe();
    EXPECT_EQ(ours.flows[0], 0.0);
  }
}

TEST(LemonNetworkSimplexTest, InitialPivotsTestReducedCostsExactly) {
  // SmartDigraph lists nodes from the last added, so the demand node 2 is
  // served first: its cheapest incoming arc 1 -> 2 joins two demand nodes of
  // equal price and has reduced cost -5e-7. Taking it there leaves nothing
  // for the main loop; skipping it would cost a main-loop pivot.
  const Instance instance{{2.0, -1.0, -1.0}, {{0, 1, kInf, 1.0}, {1, 2, kInf, -5e-7}}};
  const auto ours = solveOurs<lemon::SmartDigraph, double>(instance, LemonPivotRule::FirstEligible);
  ASSERT_EQ(ours.status, Status::Optimal) << instance.describe();
  EXPECT_EQ(ours.callbackCalls, 0);
  EXPECT_EQ(ours.flows[0], 2.0);
  EXPECT_EQ(ours.flows[1], 1.0);
}

TEST(LemonNetworkSimplexTest, StopCallbackInterruptsBeforeAPivot) {
  // A negative cycle of capacity 5 on a circulation: the initial pivots have
  // nothing to do, the main loop needs three pivots.
  const Instance instance{{0.0, 0.0, 0.0}, {{0, 1, 5.0, -1.0}, {1, 2, 5.0, -1.0}, {2, 0, 5.0, -1.0}}};
  struct Case {
    int stopAt;
    Status status;
    int callbackCalls;
  };
  const Case cases[] = {{1, Status::Interrupted, 1}, {2, Status::Interrupted, 2}, {0, Status::Optimal, 3}};
  for (const LemonPivotRule rule : {LemonPivotRule::FirstEligible, LemonPivotRule::BlockSearch}) {
    for (const Case& c : cases) {
      const auto ours = solveOurs<lemon::SmartDigraph, double>(instance, rule, c.stopAt);
      EXPECT_EQ(ours.status, c.status) << "stop at " << c.stopAt;
      EXPECT_EQ(ours.callbackCalls, c.callbackCalls) << "stop at " << c.stopAt;
      if (c.status == Status::Optimal) {
        EXPECT_EQ(costOf(instance, ours.flows), -15.0);
      }
    }
  }
}

TEST(LemonNetworkSimplexTest, AlreadyOptimalAfterInitialPivotsNeverConsultsCallback) {
  // One source, one sink: the initial pivots follow the path of arcs wide
  // enough for all 4 units back from the sink, which is the cheapest route.
  const Instance instance{{4.0, 0.0, -4.0}, {{0, 1, 6.0, 1.0}, {1, 2, 6.0, 1.0}, {0, 2, 3.0, 5.0}}};
  const auto ours = solveOurs<lemon::SmartDigraph, double>(instance, LemonPivotRule::FirstEligible, 1);
  EXPECT_EQ(ours.status, Status::Optimal);
  EXPECT_EQ(ours.callbackCalls, 0);
  EXPECT_EQ(costOf(instance, ours.flows), 8.0);
}

TEST(LemonNetworkSimplexTest, UnboundedNegativeCycle) {
  const Instance instance{{1.0, -1.0}, {{0, 1, kInf, -1.0}, {1, 0, kInf, -1.0}}};
  for (const LemonPivotRule rule : {LemonPivotRule::FirstEligible, LemonPivotRule::BlockSearch}) {
    EXPECT_EQ((solveOurs<lemon::SmartDigraph, double>(instance, rule).status), Status::Unbounded);
    EXPECT_EQ((solveOurs<lemon::ListDigraph, int32_t>(instance, rule).status), Status::Unbounded);
  }
}

TEST(LemonNetworkSimplexTest, PrepareAgainAfterChangingSupplies) {
  lemon::SmartDigraph graph;
  const auto s = graph.addNode();
  const auto t = graph.addNode();
  const auto arc = graph.addArc(s, t);
  lemon::SmartDigraph::ArcMap<double> upper(graph, 4.0);
  SmartSimplex simplex(graph);
  simplex.setUpper(upper);
  CountingCallback callback;
  for (const double amount : {3.0, 4.0, 1.0}) {
    simplex.setSupply(simplex.nodeIndex(s), amount);
    simplex.setSupply(simplex.nodeIndex(t), -amount);
    ASSERT_TRUE(simplex.prepare());
    ASSERT_EQ(simplex.run(LemonPivotRule::BlockSearch, callback), Status::Optimal);
    EXPECT_EQ(simplex.flow(arc), amount);
  }
  simplex.reset();
  EXPECT_EQ(simplex.supply(simplex.nodeIndex(s)), 0.0);
}

// Random instances: small integral supplies, costs in quarters (exact in
// binary), some arcs without upper bound, a few negative costs.
Instance randomInstance(std::mt19937& random) {
  std::uniform_int_distribution<int> nodeCount(1, 9);
  const int n = nodeCount(random);
  Instance instance;
  std::uniform_int_distribution<int> supply(-4, 4);
  std::uniform_int_distribution<int> kind(0, 9);
  for (int i = 0; i < n; ++i) instance.supplies.push_back(kind(random) < 5 ? 0.0 : supply(random));
  double sum = 0;
  for (double s : instance.supplies) sum += s;
  // Mostly balanced or with excess demand; sometimes an excess supply.
  if (kind(random) < 6) instance.supplies[0] -= sum;
  std::uniform_int_distribution<int> arcCount(n, 4 * n);
  std::uniform_int_distribution<int> node(0, n - 1);
  std::uniform_int_distribution<int> upper(0, 10);
  std::uniform_int_distribution<int> quarters(-12, 40);
  const int m = n > 1 ? arcCount(random) : 0;
  for (int k = 0; k < m; ++k) {
    const int from = node(random);
    int to = node(random);
    if (to == from) to = (to + 1) % n;
    const double cap = kind(random) < 3 ? kInf : upper(random);
    instance.arcs.push_back({from, to, cap, quarters(random) / 4.0});
  }
  return instance;
}

template <class GR, class V>
void compareWithLemon(const Instance& instance, LemonPivotRule rule) {
  Built<GR, V> built(instance);
  lemon::NetworkSimplex<GR, V, double> reference(built.graph);
  reference.upperMap(built.upper).costMap(built.cost).supplyMap(built.supply);
  const auto referenceStatus = reference.run(rule == LemonPivotRule::FirstEligible
                                                 ? lemon::NetworkSimplex<GR, V, double>::FIRST_ELIGIBLE
                                                 : lemon::NetworkSimplex<GR, V, double>::BLOCK_SEARCH);
  const auto ours = solveOurs<GR, V>(instance, rule);
  switch (referenceStatus) {
    case lemon::NetworkSimplex<GR, V, double>::OPTIMAL:
      ASSERT_EQ(ours.status, Status::Optimal);
      EXPECT_NEAR(costOf(instance, ours.flows), reference.totalCost(), 1e-9);
      expectOptimalityCertificate(instance, ours);
      if (std::accumulate(instance.supplies.begin(), instance.supplies.end(), 0.0) == 0.0 &&
          !ours.potentials.empty()) {
        EXPECT_LE(*std::max_element(ours.potentials.begin(), ours.potentials.end()), 0.0);
      }
      break;
    case lemon::NetworkSimplex<GR, V, double>::INFEASIBLE:
      EXPECT_EQ(ours.status, Status::Infeasible);
      break;
    case lemon::NetworkSimplex<GR, V, double>::UNBOUNDED:
      EXPECT_EQ(ours.status, Status::Unbounded);
      break;
  }
}

class LemonNetworkSimplexOracleTest : public ::testing::TestWithParam<LemonPivotRule> {};

TEST_P(LemonNetworkSimplexOracleTest, OptimumEqualsLemonOnRandomInstances) {
  std::mt19937 random(20261217);
  for (int round = 0; round < 600; ++round) {
    const Instance instance = randomInstance(random);
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + instance.describe());
    compareWithLemon<lemon::SmartDigraph, double>(instance, GetParam());
    compareWithLemon<lemon::ListDigraph, int32_t>(instance, GetParam());
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(PivotRules, LemonNetworkSimplexOracleTest,
                         ::testing::Values(LemonPivotRule::FirstEligible, LemonPivotRule::BlockSearch),
                         [](const auto& info) {
                           return info.param == LemonPivotRule::FirstEligible ? std::string("FirstEligible")
                                                                              : std::string("BlockSearch");
                         });

}  // namespace
}  // namespace vorlan
