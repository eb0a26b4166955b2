/*
 * Compares the MXF_ maximum-flow network with an Edmonds-Karp reference on random networks and
 * with hand-worked values on small ones. A FlowInstance is turned into a network, the capacities
 * are read back from that network into a matrix, and the reference and the routine under test
 * solve the same problem. The returned node list is then checked as a minimum cut, which does not
 * depend on which of several minimum cuts was chosen. The network keeps residuals and excesses
 * between runs: a run from zero ignores them, a warm start continues from them, so the order of
 * runs, capacity changes, saves and restores matters. Nodes and arcs are numbered from 1, and each
 * test deletes the networks it creates.
 */
#include "routing/capcuts/MaxFlow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace maxflow_test {

using namespace vorlan;

// One direction only: an undirected edge is written as two opposite arcs of equal capacity.
struct FlowArc {
  std::int32_t tail;
  std::int32_t head;
  double capacity;
};

// The order of the arcs matters, because arc i of the vector (from 0) becomes arc i + 1 of the
// network.
struct FlowInstance {
  std::int32_t n = 0;
  std::vector<FlowArc> arcs;
};

std::string describe(const FlowInstance& instance) {
  std::ostringstream out;
  out << "n=" << instance.n << " arcs:";
  for (const FlowArc& arc : instance.arcs) out << " " << arc.tail << "->" << arc.head << ":" << arc.capacity;
  return out.str();
}

// A network over the instance's arcs, with reverse arcs.
MaxFlowNetwork* buildNetwork(const FlowInstance& instance) {
  MaxFlowNetwork* network = nullptr;
  // Room is requested for the given arcs alone. Reverse arcs added below may exceed it, as when 4
  // arcs become 6, and the arc array then has to grow.
  MXF_NewNetwork(&network, instance.n, static_cast<std::int32_t>(instance.arcs.size()));
  MXF_ResetNodes(network);
  MXF_SetNodeListSize(network, instance.n);
  MXF_ResetArcs(network);
  for (const FlowArc& arc : instance.arcs) MXF_PutArc(network, arc.tail, arc.head, arc.capacity);
  // This comes after the last arc so that opposite arcs already present can be paired. 1 -> 2 and
  // 2 -> 1 become each other's mates, and only an arc without an opposite gets a new one of
  // capacity 0.
  MXF_AddReverseArcs(network);
  return network;
}

using CapacityMatrix = std::vector<std::vector<double>>;

// Capacities between node pairs as the network holds them (parallel arcs add up).
CapacityMatrix capacitiesOf(const MaxFlowNetwork& network) {
  CapacityMatrix capacity(network.nodeListSize + 1, std::vector<double>(network.nodeListSize + 1, 0.0));
  // Capacities are summed, not residuals, so the matrix is the same before and after a run.
  // Reading them from the network includes capacities changed since it was built; added reverse
  // arcs contribute 0.
  for (std::int32_t a = 1; a <= network.arcCount; ++a) {
    capacity[network.arcs[a].tail][network.arcs[a].head] += network.arcs[a].capacity;
  }
  return capacity;
}

// Edmonds-Karp: shortest augmenting paths on a dense residual matrix.
double edmondsKarp(CapacityMatrix residual, std::int32_t s, std::int32_t t) {
  // The matrix is passed by value because the search uses it up. s and t must differ: with s == t
  // the path would be empty and the loop would never end.
  const auto n = static_cast<std::int32_t>(residual.size()) - 1;
  double flow = 0.0;
  while (true) {
    // Node numbers start at 1, so 0 marks an unvisited node, and the source is marked by pointing
    // at itself.
    std::vector<std::int32_t> previous(n + 1, 0);
    previous[s] = s;
    std::queue<std::int32_t> queue;
    queue.push(s);
    while (!queue.empty() && previous[t] == 0) {
      const std::int32_t u = queue.front();
      queue.pop();
      for (std::int32_t v = 1; v <= n; ++v) {
        // The small threshold keeps rounding residue of fractional capacities from being taken for
        // a usable arc.
        if (previous[v] == 0 && residual[u][v] > 1e-12) {
          previous[v] = u;
          queue.push(v);
        }
      }
    }
    // With no path left from s to t the flow is maximal.
    if (previous[t] == 0) return flow;
    double bottleneck = std::numeric_limits<double>::infinity();
    for (std::int32_t v = t; v != s; v = previous[v]) bottleneck = std::min(bottleneck, residual[previous[v]][v]);
    for (std::int32_t v = t; v != s; v = previous[v]) {
      residual[previous[v]][v] -= bottleneck;
      // The opposite entry grows by the same amount, so a later path can take this flow back.
      residual[v][previous[v]] += bottleneck;
    }
    flow += bottleneck;
  }
}

// The tolerance is absolute near zero and relative for large values: 1e-9 for b = 0 and about 1e-6
// for b = 1000. The reference value goes second.
bool nearlyEqual(double a, double b) { return std::abs(a - b) <= 1e-9 * (1.0 + std::abs(b)); }

FlowInstance randomInstance(std::mt19937& rng, bool integral) {
  FlowInstance instance;
  // At least two nodes, so that a source and a different sink exist.
  instance.n = 2 + static_cast<std::int32_t>(rng() % 10);
  const std::int32_t m = static_cast<std::int32_t>(rng() % (3 * instance.n + 1));
  for (std::int32_t i = 0; i < m; ++i) {
    const auto tail = 1 + static_cast<std::int32_t>(rng() % instance.n);
    auto head = 1 + static_cast<std::int32_t>(rng() % instance.n);
    // A self-loop is moved on to the next node, wrapping from n to 1; with n = 5, head 3 becomes 4
    // and head 5 becomes 1.
    if (head == tail) head = head % instance.n + 1;
    // Integral capacities include 0, so some arcs can carry nothing. Sevenths are mostly inexact
    // in binary and bring rounding into the run.
    const double capacity = integral ? static_cast<double>(rng() % 10) : static_cast<double>(rng() % 1000) / 7.0;
    instance.arcs.push_back(FlowArc{tail, head, capacity});
  }
  return instance;
}

// The flow value against the reference, and the returned lists against
// the minimum-cut property: the sink side holds t, not s, ascends, and the
// capacity into it from the other side equals the flow.
void checkRun(MaxFlowNetwork* network, bool fromZero, std::int32_t s, std::int32_t t, const std::string& context,
              bool checkOtherSide = true) {
  const CapacityMatrix capacity = capacitiesOf(*network);
  const double expected = edmondsKarp(capacity, s, t);
  const std::int32_t n = network->nodeListSize;
  std::vector<std::int32_t> list(n + 1, 0);
  // Values that no run can return, so an output left unwritten shows up as a failure.
  double flow = -1.0;
  std::int32_t count = -1;
  MXF_MaxFlow(network, fromZero, s, t, &flow, true, &count, list.data());
  // A failing ASSERT leaves this function only; the calling test goes on with its next check.
  ASSERT_TRUE(nearlyEqual(flow, expected)) << "flow " << flow << " expected " << expected << " s=" << s << " t=" << t
                                           << (fromZero ? " from zero; " : " warm; ") << context;
  std::vector<bool> sinkSide(n + 1, false);
  for (std::int32_t i = 1; i <= count; ++i) {
    if (i > 1) {
      // Strictly ascending order also rules out a node listed twice.
      EXPECT_LT(list[i - 1], list[i]) << context;
    }
    sinkSide[list[i]] = true;
  }
  EXPECT_TRUE(sinkSide[t]) << context;
  EXPECT_FALSE(sinkSide[s]) << context;
  // When the sink is the highest node, ascending order puts it last.
  if (t == n) {
    EXPECT_EQ(list[count], t) << context;
  }
  double cut = 0.0;
  for (std::int32_t u = 1; u <= n; ++u) {
    for (std::int32_t v = 1; v <= n; ++v) {
      // Counts the arcs from the source side into the sink side; arcs running the other way do not
      // belong to the cut. A cut as small as the flow proves that the flow is maximal and the cut
      // minimal.
      if (!sinkSide[u] && sinkSide[v]) cut += capacity[u][v];
    }
  }
  EXPECT_TRUE(nearlyEqual(cut, expected)) << "cut " << cut << " s=" << s << " t=" << t << "; " << context;
  // The check below runs again from zero and so replaces the residuals and excesses. Callers that
  // chain warm starts pass false to keep the state of the run just made.
  if (!checkOtherSide) return;
  // The other side is the complement, in node order.
  std::vector<std::int32_t> other(n + 1, 0);
  std::int32_t otherCount = -1;
  // The false argument asks for the source side instead of the sink side.
  MXF_MaxFlow(network, true, s, t, &flow, false, &otherCount, other.data());
  EXPECT_EQ(otherCount, n - count) << context;
  for (std::int32_t i = 1; i <= otherCount; ++i) {
    EXPECT_FALSE(sinkSide[other[i]]) << context;
    if (i > 1) {
      EXPECT_LT(other[i - 1], other[i]) << context;
    }
  }
}

TEST(MaxFlowTest, FlowsFromZeroMatchEdmondsKarpOnRandomNetworks) {
  std::mt19937 rng(20261229);
  for (int trial = 0; trial < 300; ++trial) {
    // Every third trial uses fractional capacities.
    const FlowInstance instance = randomInstance(rng, trial % 3 != 2);
    MaxFlowNetwork* network = buildNetwork(instance);
    // Four source and sink pairs share one network, so a run from zero must not be affected by
    // what the previous run left behind.
    for (int pair = 0; pair < 4; ++pair) {
      const auto s = 1 + static_cast<std::int32_t>(rng() % instance.n);
      auto t = 1 + static_cast<std::int32_t>(rng() % instance.n);
      // Moves an equal sink to the next node, which differs from s because n is at least 2.
      if (t == s) t = s % instance.n + 1;
      checkRun(network, true, s, t, describe(instance));
    }
    MXF_DeleteNetwork(&network);
    EXPECT_EQ(network, nullptr);
  }
}

// The seeded minimum-cut search's pattern: one flow from zero, then for each
// query restore the saved state, raise a few capacities and warm-start; and
// warm starts straight after raising capacities of the last run.
TEST(MaxFlowTest, WarmStartsAfterRaisingCapacitiesMatchEdmondsKarp) {
  std::mt19937 rng(5150);
  for (int trial = 0; trial < 200; ++trial) {
    FlowInstance instance = randomInstance(rng, trial % 4 != 3);
    const std::int32_t s = 1;
    const std::int32_t t = instance.n;
    for (std::int32_t v = 2; v < instance.n; ++v) {  // every node hangs between s and t
      instance.arcs.push_back(FlowArc{s, v, static_cast<double>(rng() % 6)});
      instance.arcs.push_back(FlowArc{v, t, static_cast<double>(rng() % 6)});
    }
    MaxFlowNetwork* network = buildNetwork(instance);
    // Even trials look arcs up through the index, odd trials by searching the arcs, which matters
    // when parallel arcs exist.
    const bool indexed = trial % 2 == 0;
    checkRun(network, true, s, t, describe(instance));
    if (indexed) MXF_BuildArcIndex(network);
    std::int32_t n = 0;
    std::int32_t arcCount = 0;
    MXF_GetSizes(network, &n, &arcCount);
    ASSERT_EQ(n, instance.n);
    // Sized from the network and not from the instance, since reverse arcs have residuals too.
    // Element 0 is unused.
    std::vector<double> residuals(arcCount + 1), excesses(n + 1);
    MXF_SaveState(network, residuals.data(), excesses.data());
    std::vector<FlowArc> raised;  // old capacities of the arcs raised since the last restore
    const int queries = 9;
    for (int query = 0; query < queries; ++query) {
      // Queries 2, 5, 8 chain on the previous warm run without a restore.
      if (query % 3 != 2) MXF_RestoreState(network, residuals.data(), excesses.data());
      const int changes = 1 + static_cast<int>(rng() % 3);
      for (int c = 0; c < changes && !instance.arcs.empty(); ++c) {
        const FlowArc& arc = instance.arcs[rng() % instance.arcs.size()];
        // The arc the change will find: the last of its ends with the index, else the first.
        std::int32_t target = 0;
        // Repeats the lookup rule so that the right old capacity is remembered: without the index
        // the first match is kept, with it later matches overwrite earlier ones.
        for (std::int32_t a = 1; a <= arcCount; ++a) {
          if (network->arcs[a].tail == arc.tail && network->arcs[a].head == arc.head && (indexed || target == 0)) {
            target = a;
          }
        }
        ASSERT_NE(target, 0);
        // Taken from the network, because an earlier change in the same chain may already have
        // raised this arc.
        const double old = network->arcs[target].capacity;
        raised.push_back(FlowArc{arc.tail, arc.head, old});
        // The increase is at least 1. A raise leaves the flow already sent within the capacities,
        // which is what lets a warm start continue from it.
        MXF_ChgArcCap(network, arc.tail, arc.head, old + 1.0 + static_cast<double>(rng() % 20));
      }
      std::ostringstream context;
      context << describe(instance) << " query " << query << (indexed ? " indexed" : "") << " raised:";
      for (const FlowArc& arc : raised) context << " " << arc.tail << "->" << arc.head;
      // A warm start without the second run, because the next query may continue from the state
      // this one leaves.
      checkRun(network, false, s, t, context.str(), false);
      // Queries 1, 4 and 7 keep their raised capacities, since 2, 5 and 8 build on them; the list
      // then grows over both queries. After the others the next step is a restore, so the
      // capacities must match the saved state again.
      if (query % 3 != 1) {
        // The next query restores: put the capacities back, newest first so
        // that an arc raised twice ends at its first value.
        for (auto it = raised.rbegin(); it != raised.rend(); ++it) MXF_ChgArcCap(network, it->tail, it->head, it->capacity);
        raised.clear();
      }
    }
    // The last query is number 8, which puts its capacities back, so nothing is left raised here.
    ASSERT_TRUE(raised.empty());
    // Back at the saved state and the original capacities, the warm start
    // reproduces the first flow.
    MXF_RestoreState(network, residuals.data(), excesses.data());
    checkRun(network, false, s, t, describe(instance) + " after all queries", false);
    MXF_DeleteNetwork(&network);
  }
}

// Gomory-Hu property: for every pair, the smallest cut value on the tree
// path between them is their maximum flow.
TEST(MaxFlowTest, CutTreeIsAGomoryHuTreeOnRandomUndirectedGraphs) {
  // Sparse graphs may be disconnected, in which case some cut values are 0.
  std::mt19937 rng(8128);
  for (int trial = 0; trial < 150; ++trial) {
    FlowInstance instance;
    instance.n = 2 + static_cast<std::int32_t>(rng() % 9);
    const double density = 0.2 + 0.15 * static_cast<double>(rng() % 5);
    std::bernoulli_distribution join(density);
    for (std::int32_t u = 1; u <= instance.n; ++u) {
      for (std::int32_t v = u + 1; v <= instance.n; ++v) {
        if (!join(rng)) continue;
        const double capacity = trial % 3 == 2 ? static_cast<double>(1 + rng() % 700) / 9.0
                                               : static_cast<double>(1 + rng() % 9);
        instance.arcs.push_back(FlowArc{u, v, capacity});  // an edge is two opposite arcs
        instance.arcs.push_back(FlowArc{v, u, capacity});
      }
    }
    // Separates the two arcs of an edge, so that pairing them cannot depend on their being
    // neighbours in the list.
    std::shuffle(instance.arcs.begin(), instance.arcs.end(), rng);
    MaxFlowNetwork* network = buildNetwork(instance);
    const std::int32_t n = instance.n;
    std::int32_t nodes = 0;
    std::int32_t arcCount = 0;
    MXF_GetSizes(network, &nodes, &arcCount);
    // Each arc has its opposite in the instance, so no reverse arc is added.
    EXPECT_EQ(arcCount, static_cast<std::int32_t>(instance.arcs.size())) << "opposite arcs pair up";
    const CapacityMatrix capacity = capacitiesOf(*network);
    // The root is the first node, the last node or a random one in turn, because the tree must be
    // valid for each choice.
    const std::int32_t root = trial % 3 == 0 ? 1 : (trial % 3 == 1 ? n : 1 + static_cast<std::int32_t>(rng() % n));
    std::vector<double> cutValues(n + 1, -1.0);
    std::vector<std::int32_t> parents(n + 1, -1);
    MXF_CutTree(network, root, cutValues.data(), parents.data());
    const std::string context = describe(instance) + " root " + std::to_string(root);
    ASSERT_EQ(parents[root], root) << context;
    EXPECT_EQ(cutValues[root], 0.0) << context;
    // Ancestors of every node, each with the smallest cut value on the way.
    std::vector<std::vector<std::pair<std::int32_t, double>>> ancestors(n + 1);
    for (std::int32_t v = 1; v <= n; ++v) {
      double smallest = std::numeric_limits<double>::infinity();
      std::int32_t u = v;
      // The path from a node to itself crosses no tree edge, and infinity is neutral for the
      // minimum.
      ancestors[v].push_back({v, smallest});
      // A path to the root has at most n - 1 edges. Needing more means that the parents form a
      // cycle, and the check stops the walk.
      for (std::int32_t steps = 0; u != root; ++steps) {
        ASSERT_LT(steps, n) << "parents do not reach the root; " << context;
        // cutValues[u] belongs to the edge between u and its parent, so it is taken in before
        // moving up.
        smallest = std::min(smallest, cutValues[u]);
        u = parents[u];
        ancestors[v].push_back({u, smallest});
      }
    }
    // A cut tree, not only a flow-equivalent one: removing the edge between
    // i and its parent splits the nodes into the two sides of a cut whose
    // capacity is cutValues[i].
    for (std::int32_t i = 1; i <= n; ++i) {
      if (i == root) continue;
      std::vector<bool> below(n + 1, false);  // i's subtree
      for (std::int32_t v = 1; v <= n; ++v) {
        // A node lies in the subtree of i exactly when i is among its ancestors, the node itself
        // included.
        for (const auto& ancestor : ancestors[v]) below[v] = below[v] || ancestor.first == i;
      }
      double cut = 0.0;
      for (std::int32_t u = 1; u <= n; ++u) {
        for (std::int32_t v = 1; v <= n; ++v) {
          // One direction is enough, since the two arcs of an edge have equal capacity.
          if (below[u] && !below[v]) cut += capacity[u][v];
        }
      }
      EXPECT_TRUE(nearlyEqual(cut, cutValues[i])) << "tree edge " << i << "-" << parents[i] << ": cut " << cut
                                                  << " value " << cutValues[i] << "; " << context;
    }
    for (std::int32_t u = 1; u <= n; ++u) {
      for (std::int32_t v = u + 1; v <= n; ++v) {
        double pathMin = std::numeric_limits<double>::infinity();
        bool met = false;
        for (const auto& [a, toA] : ancestors[u]) {
          for (const auto& [b, toB] : ancestors[v]) {
            // Both lists run from the node up to the root, so the first common entry is where the
            // two paths meet. The smaller of the two legs is the minimum of the whole path. With
            // parents 1 -> 2 -> 3 and values 1 and 2, nodes 1 and 3 meet at 3: the legs are 1 and
            // infinity, giving 1.
            if (a == b && !met) {
              pathMin = std::min(toA, toB);
              met = true;
            }
          }
        }
        ASSERT_TRUE(met) << context;
        const double expected = edmondsKarp(capacity, u, v);
        EXPECT_TRUE(nearlyEqual(pathMin, expected))
            << "pair " << u << "," << v << ": tree " << pathMin << " flow " << expected << "; " << context;
      }
    }
    MXF_DeleteNetwork(&network);
  }
}

TEST(MaxFlowTest, CutTreeOfAPath) {
  FlowInstance path{3, {{1, 2, 1.0}, {2, 1, 1.0}, {2, 3, 2.0}, {3, 2, 2.0}}};
  MaxFlowNetwork* network = buildNetwork(path);
  double cutValues[4] = {};
  std::int32_t parents[4] = {};
  // With root 3, cutting node 2 off from 3 crosses only the edge of capacity 2, and cutting node 1
  // off from 2 crosses only the edge of capacity 1. The tree is therefore the path itself.
  MXF_CutTree(network, 3, cutValues, parents);
  EXPECT_EQ(parents[3], 3);
  EXPECT_EQ(parents[2], 3);
  EXPECT_EQ(parents[1], 2);
  EXPECT_EQ(cutValues[2], 2.0);
  EXPECT_EQ(cutValues[1], 1.0);
  EXPECT_EQ(cutValues[3], 0.0);
  MXF_DeleteNetwork(&network);
}

TEST(MaxFlowTest, OneEdgeCarriesItsCapacityEitherWay) {
  MaxFlowNetwork* network = buildNetwork(FlowInstance{2, {{1, 2, 3.0}, {2, 1, 3.0}}});
  std::int32_t n = 0;
  std::int32_t arcs = 0;
  MXF_GetSizes(network, &n, &arcs);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(arcs, 2);
  // The two given arcs serve as each other's reverse arc, so the count stays at 2.
  EXPECT_EQ(network->arcs[1].mate, 2);
  EXPECT_EQ(network->arcs[2].mate, 1);
  std::int32_t list[3] = {};
  std::int32_t count = 0;
  double flow = 0.0;
  MXF_MaxFlow(network, true, 1, 2, &flow, true, &count, list);
  EXPECT_EQ(flow, 3.0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(list[1], 2);
  // Source and sink change places on the same network; the run from zero discards the flow sent
  // the other way.
  MXF_MaxFlow(network, true, 2, 1, &flow, false, &count, list);
  EXPECT_EQ(flow, 3.0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(list[1], 2);  // the source side
  MXF_DeleteNetwork(&network);
}

TEST(MaxFlowTest, SourceWithoutOutArcsGivesZeroAndTheNodesReachingTheSink) {
  // 1 has only an arc in; 2 -> 3 -> 4 reach the sink 4; 5 -> 4 has capacity 0.
  MaxFlowNetwork* network = buildNetwork(FlowInstance{5, {{2, 1, 5.0}, {2, 3, 2.0}, {3, 4, 1.0}, {5, 4, 0.0}}});
  std::int32_t list[6] = {};
  std::int32_t count = 0;
  double flow = -1.0;
  MXF_MaxFlow(network, true, 1, 4, &flow, true, &count, list);
  EXPECT_EQ(flow, 0.0);
  // The sink side holds the nodes that can still reach node 4 over arcs with residual capacity.
  // Node 5 is left out because its arc has none, and node 1 because the reverse of 2 -> 1 has
  // capacity 0.
  EXPECT_EQ(std::vector<std::int32_t>(list + 1, list + 1 + count), (std::vector<std::int32_t>{2, 3, 4}));
  MXF_DeleteNetwork(&network);
}

TEST(MaxFlowTest, RaisingACapacityMovesOnlyThatResidual) {
  MaxFlowNetwork* network = buildNetwork(FlowInstance{3, {{1, 2, 2.0}, {2, 3, 4.0}}});
  std::int32_t list[4] = {};
  std::int32_t count = 0;
  double flow = 0.0;
  MXF_MaxFlow(network, true, 1, 3, &flow, true, &count, list);
  ASSERT_EQ(flow, 2.0);
  std::int32_t n = 0;
  std::int32_t arcs = 0;
  MXF_GetSizes(network, &n, &arcs);
  std::vector<double> residualsBefore(arcs + 1), excessesBefore(n + 1);
  MXF_SaveState(network, residualsBefore.data(), excessesBefore.data());
  EXPECT_EQ(residualsBefore[1], 0.0);  // the saturated arc 1 -> 2
  MXF_ChgArcCap(network, 1, 2, 5.0);
  std::vector<double> residualsAfter(arcs + 1), excessesAfter(n + 1);
  MXF_SaveState(network, residualsAfter.data(), excessesAfter.data());
  EXPECT_EQ(network->arcs[1].capacity, 5.0);
  // The arc was full with residual 0, and raising its capacity from 2 to 5 adds the difference of
  // 3.
  EXPECT_EQ(residualsAfter[1], 3.0);
  // This includes the added reverse arcs: their residuals stand for flow already sent, which a
  // raise does not change.
  for (std::int32_t a = 2; a <= arcs; ++a) EXPECT_EQ(residualsAfter[a], residualsBefore[a]) << "arc " << a;
  EXPECT_EQ(excessesAfter, excessesBefore);
  // The warm start then adds the extra capacity's worth of flow.
  MXF_MaxFlow(network, false, 1, 3, &flow, true, &count, list);
  // Arc 1 -> 2 could now pass 5, but 2 -> 3 stops at 4, so the flow rises by 2 and not by 3.
  EXPECT_EQ(flow, 4.0);
  // A restore brings back exactly the saved residuals and excesses.
  MXF_RestoreState(network, residualsBefore.data(), excessesBefore.data());
  MXF_SaveState(network, residualsAfter.data(), excessesAfter.data());
  EXPECT_EQ(residualsAfter, residualsBefore);
  EXPECT_EQ(excessesAfter, excessesBefore);
  MXF_DeleteNetwork(&network);
}

TEST(MaxFlowTest, ReverseArcsPairOppositeArcsAndAddTheMissingOnes) {
  MaxFlowNetwork* network = buildNetwork(FlowInstance{3, {{1, 2, 4.0}, {2, 1, 1.0}, {2, 3, 5.0}, {3, 1, 2.0}}});
  // 1 -> 2 and 2 -> 1 pair up, while 2 -> 3 and 3 -> 1 lack an opposite, so two arcs are added to
  // the four.
  ASSERT_EQ(network->arcCount, 6);
  struct Expected {
    std::int32_t tail, head;
    double capacity;
    std::int32_t mate;
  };
  // The added arcs do not follow the order of the arcs they belong to: arc 5 is the reverse of arc
  // 4, and arc 6 that of arc 3. The mates must point both ways.
  const Expected expected[] = {{1, 2, 4.0, 2}, {2, 1, 1.0, 1}, {2, 3, 5.0, 6},
                               {3, 1, 2.0, 5}, {1, 3, 0.0, 4}, {3, 2, 0.0, 3}};
  for (std::int32_t a = 1; a <= 6; ++a) {
    const MaxFlowArc& arc = network->arcs[a];
    EXPECT_EQ(arc.tail, expected[a - 1].tail) << "arc " << a;
    EXPECT_EQ(arc.head, expected[a - 1].head) << "arc " << a;
    EXPECT_EQ(arc.capacity, expected[a - 1].capacity) << "arc " << a;
    // Before the first run each residual equals the full capacity.
    EXPECT_EQ(arc.residual, expected[a - 1].capacity) << "arc " << a;
    EXPECT_EQ(arc.mate, expected[a - 1].mate) << "arc " << a;
  }
  // Out-lists in insertion order, ending with 0.
  EXPECT_EQ(network->nodes[1].firstOut, 1);
  // Node 1 is left by arcs 1 (1 -> 2) and 5 (1 -> 3), so its list is 1, 5, 0.
  EXPECT_EQ(network->arcs[1].nextOut, 5);
  EXPECT_EQ(network->arcs[5].nextOut, 0);
  EXPECT_EQ(network->nodes[1].lastOut, 5);
  EXPECT_EQ(network->nodes[3].firstIn, 3);
  // Arcs 3 (2 -> 3) and 5 (1 -> 3) enter node 3. Arc 5 is therefore linked into an out-list and an
  // in-list at once.
  EXPECT_EQ(network->arcs[3].nextIn, 5);
  EXPECT_EQ(network->nodes[3].lastIn, 5);
  MXF_DeleteNetwork(&network);
}

TEST(MaxFlowTest, ArcArrayGrowsAndTheIndexFindsTheLastParallelArc) {
  MaxFlowNetwork* network = nullptr;
  MXF_NewNetwork(&network, 3, 1);
  MXF_ResetNodes(network);
  MXF_SetNodeListSize(network, 3);
  MXF_ResetArcs(network);
  std::int32_t arc = 0;
  MXF_AddArc(network, 1, 2, 1.0, &arc);
  EXPECT_EQ(arc, 1);
  EXPECT_EQ(network->arcDimension, 1);
  MXF_AddArc(network, 1, 2, 2.0, &arc);
  EXPECT_EQ(arc, 2);
  // The array had room for one arc, so the second makes it grow. The checks after this show that
  // arc 1 and its list link survive.
  EXPECT_EQ(network->arcDimension, 102);
  EXPECT_EQ(network->arcs[1].capacity, 1.0);
  EXPECT_EQ(network->arcs[1].nextOut, 2);
  MXF_ChgArcCap(network, 1, 2, 7.0);  // no index: the first arc with these ends
  EXPECT_EQ(network->arcs[1].capacity, 7.0);
  EXPECT_EQ(network->arcs[2].capacity, 2.0);
  MXF_BuildArcIndex(network);
  EXPECT_EQ(network->arcIndex[1][2], 2);
  // There is no arc from 2 to 1, and 0 says so because arc numbers start at 1.
  EXPECT_EQ(network->arcIndex[2][1], 0);
  MXF_ChgArcCap(network, 1, 2, 9.0);  // indexed: the last one
  EXPECT_EQ(network->arcs[1].capacity, 7.0);
  EXPECT_EQ(network->arcs[2].capacity, 9.0);
  // Nothing has been sent yet, so the residual follows the capacity all the way to 9.
  EXPECT_EQ(network->arcs[2].residual, 9.0);
  MXF_AddArc(network, 2, 3, 1.0, &arc);  // an arc added later is indexed too
  MXF_ChgArcCap(network, 2, 3, 4.0);
  EXPECT_EQ(network->arcs[3].capacity, 4.0);
  MXF_DeleteNetwork(&network);
  MXF_DeleteNetwork(&network);  // a handle holding no network is left alone
}

TEST(MaxFlowTest, InputErrorsPrintTheirMessagesAndChangeNothing) {
  MaxFlowNetwork* network = buildNetwork(FlowInstance{3, {{1, 2, 1.0}}});
  const std::int32_t arcsBefore = network->arcCount;
  struct Case {
    std::int32_t tail, head;
    double capacity;
  };
  // These are a tail below 1, a head and a tail above the list size, a negative capacity and a
  // NaN. NaN compares false with everything, so a plain test for a negative value would let it
  // pass.
  for (const Case& c : {Case{0, 2, 1.0}, Case{1, 4, 1.0}, Case{4, 1, 1.0}, Case{1, 2, -0.5},
                        Case{2, 3, std::numeric_limits<double>::quiet_NaN()}}) {
    // A recognisable value, to show that a rejected call does not write an arc number.
    std::int32_t arc = -7;
    testing::internal::CaptureStdout();
    MXF_AddArc(network, c.tail, c.head, c.capacity, &arc);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error in input to MXF_AddArc(NodeListSize=3)\n");
    EXPECT_EQ(arc, -7);
    EXPECT_EQ(network->arcCount, arcsBefore);
  }
  // The first round searches the arcs and the second uses the index; both must give the same
  // message. Node 9 lies outside the three-node network, so it must be handled as not found in the
  // index as well.
  for (bool indexed : {false, true}) {
    if (indexed) MXF_BuildArcIndex(network);
    testing::internal::CaptureStdout();
    MXF_ChgArcCap(network, 1, 3, 5.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MXF_ChgArcCap: Arc (1,3) not found => stop.\n");
    testing::internal::CaptureStdout();
    MXF_ChgArcCap(network, 9, 1, 5.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MXF_ChgArcCap: Arc (9,1) not found => stop.\n");
  }
  testing::internal::CaptureStdout();
  MXF_SetNodeListSize(network, 4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Insufficient memory allocated:\nMXF_SetNodeListSize: TotalNodes > NodeListDim (4 > 3)\n");
  EXPECT_EQ(network->nodeListSize, 3);
  // A marker that shows whether the two rejected calls below touch the labels.
  network->nodes[2].label = 17;
  testing::internal::CaptureStdout();
  MXF_ComputeDLabels(network, 0, 2);
  MXF_ComputeDLabels(network, 1, 4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error in input to MXF_ComputeDLabels\nError in input to MXF_ComputeDLabels\n");
  EXPECT_EQ(network->nodes[2].label, 17);
  testing::internal::CaptureStdout();
  // Node 2 is the sink, so it gets label 0 and its neighbour node 1 gets label 1.
  MXF_ComputeDLabels(network, 1, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(network->nodes[2].label, 0);
  EXPECT_EQ(network->nodes[1].label, 1);
  EXPECT_EQ(network->nodes[3].label, 3);  // cannot reach the sink
  MXF_DeleteNetwork(&network);
}

TEST(MaxFlowTest, InfiniteCapacitiesStayInfinite) {
  // This is the largest finite double, not the special value infinity. Subtracting a small amount
  // such as 3 rounds back to the same number, so such an arc never appears used.
  const double inf = std::numeric_limits<double>::max();
  std::int32_t list[5] = {};
  std::int32_t count = 0;
  double flow = 0.0;
  // An unbounded arc before a bounded one: the bounded one decides.
  MaxFlowNetwork* network = buildNetwork(FlowInstance{4, {{1, 2, inf}, {2, 3, 3.0}, {2, 4, 1.0}, {3, 4, inf}}});
  MXF_MaxFlow(network, true, 1, 4, &flow, true, &count, list);
  // Of the four arcs only 2 -> 3 and 2 -> 4 are bounded, and they form the cut 3 + 1. Node 3 stays
  // with the sink because its own arc to 4 is unbounded.
  EXPECT_EQ(flow, 4.0);
  EXPECT_EQ(std::vector<std::int32_t>(list + 1, list + 1 + count), (std::vector<std::int32_t>{3, 4}));
  MXF_DeleteNetwork(&network);
  // An unbounded path: the flow is unbounded and the run ends.
  network = buildNetwork(FlowInstance{4, {{1, 2, inf}, {2, 3, inf}, {3, 4, inf}, {1, 3, 2.0}}});
  MXF_MaxFlow(network, true, 1, 4, &flow, true, &count, list);
  // Accepts the largest double itself as well as a sum that has overflowed to infinity.
  EXPECT_GE(flow, inf);
  // No arc between nodes 2, 3 and 4 can be filled, so everything except the source still reaches
  // the sink.
  EXPECT_EQ(std::vector<std::int32_t>(list + 1, list + 1 + count), (std::vector<std::int32_t>{2, 3, 4}));
  MXF_DeleteNetwork(&network);
}

TEST(MaxFlowTest, AGapLiftsTheNodesAboveItOutOfTheRun) {
  // 1 -> 2 -> 3 -> 4 with capacities 5, 5, 1. Node 3 takes 5 units, passes
  // 1 to the sink and is relabelled from 1 to 3; label 1 is then empty, so
  // nodes 2 and 3 are lifted out of the run and node 3 keeps its 4 units
  // instead of sending them back to node 2.
  MaxFlowNetwork* network = buildNetwork(FlowInstance{4, {{1, 2, 5.0}, {2, 3, 5.0}, {3, 4, 1.0}}});
  std::int32_t list[5] = {};
  std::int32_t count = 0;
  double flow = 0.0;
  MXF_MaxFlow(network, true, 1, 4, &flow, true, &count, list);
  EXPECT_EQ(flow, 1.0);
  // Of the 5 units that arrived, 1 went on to the sink. The run therefore ends with units stranded
  // at an inner node, and a maintainer must not expect inflow and outflow to balance there.
  EXPECT_EQ(network->nodes[3].excess, 4.0);
  EXPECT_EQ(network->nodes[2].excess, 0.0);
  // Arc 3 -> 4 is full, so neither node 3 nor a node behind it reaches the sink any more. The cut
  // consists of that arc, with capacity 1, the value of the flow.
  EXPECT_EQ(std::vector<std::int32_t>(list + 1, list + 1 + count), (std::vector<std::int32_t>{4}));
  MXF_DeleteNetwork(&network);
}

}  // namespace maxflow_test
