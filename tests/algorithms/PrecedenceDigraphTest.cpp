// Precedence digraph: the documented small cases, then topological order and
// reachability against a brute-force transitive closure on random graphs.
#include "algorithms/PrecedenceDigraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorlan {
namespace precedence_digraph_test {

using Arcs = std::vector<std::pair<uint32_t, uint32_t>>;

// Arcs go in one by one in list order, repeats included. Each endpoint must be below n, because
// addArc throws for any other index.
PrecedenceDigraph build(uint32_t n, const Arcs& arcs) {
  PrecedenceDigraph graph(n);
  for (const auto& [from, to] : arcs) graph.addArc(from, to);
  return graph;
}

std::string describe(uint32_t n, const Arcs& arcs) {
  std::ostringstream out;
  out << n << " nodes, arcs:";
  for (const auto& [from, to] : arcs) out << ' ' << from << "->" << to;
  return out.str();
}

TEST(PrecedenceDigraphTest, SmallCases) {
  struct Case {
    uint32_t n;
    Arcs arcs;
    // Nodes on a cycle or behind one are absent here, so the two-node cycle 0 -> 1 -> 0 expects an
    // empty order.
    std::vector<uint32_t> order;
    // Node 0 is listed only when a cycle leads back to it. With 0 -> 1 -> 0 the expected list is
    // 1, then 0, since 0 is met again only after two arcs.
    std::vector<uint32_t> reachedFromZero;
  };
  const Case cases[] = {
      {3, {}, {0, 1, 2}, {}},
      {2, {{0, 1}, {1, 0}}, {}, {1, 0}},
      {4, {{2, 0}, {0, 1}, {2, 3}, {0, 3}}, {2, 0, 1, 3}, {1, 3}},
      // Duplicated arcs count twice as predecessors, and both are consumed.
      {3, {{0, 2}, {0, 2}, {1, 2}}, {0, 1, 2}, {2}},
      // Node 3 lies behind the cycle 1 -> 2 -> 1.
      {4, {{0, 1}, {1, 2}, {2, 1}, {2, 3}}, {0}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    PrecedenceDigraph graph = build(c.n, c.arcs);
    // The stale 99 shows that topologicalSort replaces what the vector held. The same vector then
    // goes into reachableFrom, which has to discard the order left in it in the same way.
    std::vector<uint32_t> result{99};
    graph.topologicalSort(result);
    EXPECT_EQ(result, c.order) << describe(c.n, c.arcs);
    graph.reachableFrom(0, result);
    EXPECT_EQ(result, c.reachedFromZero) << describe(c.n, c.arcs);
  }
}

TEST(PrecedenceDigraphTest, RejectsIndicesOutsideTheGraph) {
  PrecedenceDigraph graph(3);
  try {
    graph.addArc(1, 3);
    // FAIL returns from the test instead of throwing, so the handler below can't swallow it.
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Node 3 is not a node of a precedence graph of 3 nodes.");
  }
  std::vector<uint32_t> reached;
  EXPECT_THROW(graph.reachableFrom(7, reached), std::invalid_argument);
  // Node 1 was the valid end of the refused arc, so an empty successor list shows that addArc
  // checks both ends before it stores anything.
  EXPECT_TRUE(graph.successors(1).empty());
}

// reach[u][v]: v is reachable from u by at least one arc.
std::vector<std::vector<bool>> transitiveClosure(uint32_t n, const Arcs& arcs) {
  std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
  for (const auto& [from, to] : arcs) reach[from][to] = true;
  // The intermediate node k must be the outermost loop: after its round, reach covers every path
  // whose inner nodes are at most k. With arcs 0 -> 1 and 1 -> 0, k = 0 sets reach[1][1] and k = 1
  // sets reach[0][0], so the diagonal marks nodes on cycles.
  for (uint32_t k = 0; k < n; ++k) {
    for (uint32_t i = 0; i < n; ++i) {
      for (uint32_t j = 0; j < n; ++j) {
        if (reach[i][k] && reach[k][j]) reach[i][j] = true;
      }
    }
  }
  return reach;
}

// Shortest arc counts from u (at least one arc; 0 means unreached).
std::vector<uint32_t> arcDistances(uint32_t n, const Arcs& arcs, uint32_t u) {
  // The start node keeps 0 as well, so an arc back to it records the cycle length. For 0 -> 1 -> 0
  // from node 0, node 1 gets 1 and node 0 gets 2.
  std::vector<uint32_t> distance(n, 0);
  std::vector<uint32_t> frontier{u};
  for (uint32_t step = 1; !frontier.empty(); ++step) {
    std::vector<uint32_t> next;
    for (const uint32_t w : frontier) {
      for (const auto& [from, to] : arcs) {
        if (from == w && distance[to] == 0) {
          distance[to] = step;
          next.push_back(to);
        }
      }
    }
    frontier = std::move(next);
  }
  return distance;
}

// Random graphs: a DAG along a random permutation, with a back arc (closing
// cycles) in one round out of three.
Arcs randomArcs(std::mt19937& random, uint32_t n) {
  std::vector<uint32_t> rank(n);
  for (uint32_t i = 0; i < n; ++i) rank[i] = i;
  std::shuffle(rank.begin(), rank.end(), random);
  // n must be at least 1, as n - 1 would wrap around for an empty graph.
  std::uniform_int_distribution<uint32_t> node(0, n - 1);
  std::uniform_int_distribution<uint32_t> arcCount(0, 2 * n);
  Arcs arcs;
  const uint32_t m = arcCount(random);
  for (uint32_t k = 0; k < m; ++k) {
    uint32_t a = node(random);
    uint32_t b = node(random);
    if (a == b) continue;
    // Pointing each arc from lower to higher rank keeps this part acyclic whatever pairs are
    // drawn.
    if (rank[a] > rank[b]) std::swap(a, b);
    arcs.emplace_back(a, b);
  }
  if (n > 1 && random() % 3 == 0) {
    const uint32_t a = node(random);
    const uint32_t b = node(random);
    // This arc runs from higher to lower rank. If a equals b it is a self-loop, which is a cycle
    // of one node.
    arcs.emplace_back(rank[a] > rank[b] ? a : b, rank[a] > rank[b] ? b : a);
  }
  return arcs;
}

TEST(PrecedenceDigraphTest, QueriesMatchBruteForceOnRandomGraphs) {
  std::mt19937 random(28109);
  std::uniform_int_distribution<uint32_t> nodeCount(1, 12);
  for (int round = 0; round < 400; ++round) {
    const uint32_t n = nodeCount(random);
    const Arcs arcs = randomArcs(random, n);
    SCOPED_TRACE(describe(n, arcs));
    PrecedenceDigraph graph = build(n, arcs);
    const auto reach = transitiveClosure(n, arcs);

    // Topological order: exactly the nodes no cycle node reaches, each after
    // all its predecessors.
    std::vector<uint32_t> order;
    graph.topologicalSort(order);
    // -1 marks nodes that the sort left out.
    std::vector<int> position(n, -1);
    for (std::size_t i = 0; i < order.size(); ++i) position[order[i]] = static_cast<int>(i);
    for (uint32_t v = 0; v < n; ++v) {
      bool behindCycle = false;
      for (uint32_t c = 0; c < n; ++c) behindCycle = behindCycle || (reach[c][c] && (c == v || reach[c][v]));
      EXPECT_EQ(position[v] < 0, behindCycle) << "node " << v;
    }
    // position keeps only the last index of a node, so a node listed twice would go unnoticed
    // without this count.
    EXPECT_EQ(std::set<uint32_t>(order.begin(), order.end()).size(), order.size());
    for (const auto& [from, to] : arcs) {
      // A listed node with a missing predecessor would pass the comparison below, as -1 is less
      // than any position, but the cycle check above already fails in that case.
      if (position[to] >= 0) {
        EXPECT_LT(position[from], position[to]) << from << "->" << to;
      }
    }

    // Reachability: the closure's row, in non-decreasing distance.
    for (uint32_t u = 0; u < n; ++u) {
      std::vector<uint32_t> reached;
      graph.reachableFrom(u, reached);
      std::vector<uint32_t> expected;
      for (uint32_t v = 0; v < n; ++v) {
        if (reach[u][v]) expected.push_back(v);
      }
      // Sorting a copy compares membership and catches duplicates, while reached keeps its order
      // for the distance check. Nodes at equal distance may come in either order.
      std::vector<uint32_t> sorted = reached;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, expected) << "from " << u;
      const auto distance = arcDistances(n, arcs, u);
      for (std::size_t i = 1; i < reached.size(); ++i) {
        EXPECT_LE(distance[reached[i - 1]], distance[reached[i]]) << "from " << u;
      }
    }
    // Stopping at the first bad graph keeps the log down to one counterexample.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace vorlan
