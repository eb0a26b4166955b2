/*
 * Runs the GRAPH_, SET_, SORT_ and PERM_ routines against small fixtures with answers worked by
 * hand and against random inputs judged by an independent brute force. A graph test builds one
 * NodeListTable, lets the routine write its result rows into a second one, reads those rows back
 * as plain vectors and frees both tables. Nodes, rows and sorted positions count from 1, so the
 * arrays passed in carry an element 0 that must not influence a result. Where a depot takes part
 * it is node n + 1, after customers 1..n, and matrices therefore need n + 2 rows. The random tests
 * use fixed seeds and print the graph on failure, so a failing case can be rebuilt as a fixture.
 */
#include "routing/capcuts/GraphUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <queue>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "routing/capcuts/CutPool.h"
#include "routing/capcuts/NodeListTable.h"

namespace graphutilities_test {

using namespace vorlan;

using Edge = std::pair<std::int32_t, std::int32_t>;

// Turns the 1-based entries primary[1..primarySize] into a 0-based vector without changing their
// order, so a comparison with a braced list checks the order too. An empty row gives an empty
// vector.
std::vector<std::int32_t> rowOf(const NodeListTable& table, std::int32_t row) {
  std::vector<std::int32_t> list;
  for (std::int32_t i = 1; i <= table.rows[row].primarySize; ++i) list.push_back(table.rows[row].primary[i]);
  return list;
}

// A 1-based copy of values (element 0 unused).
template <typename T>
std::vector<T> oneBased(std::vector<T> values) {
  // The insertion shifts the values up by one: {2, 3} becomes {0, 2, 3}, so data()[1] is the first
  // real value.
  values.insert(values.begin(), T{});
  return values;
}

// A table of n rows holding the edges in both directions, in edge order.
NodeListTable* undirectedGraph(std::int32_t n, const std::vector<Edge>& edges) {
  // The caller owns the returned table and releases it with LTAB_Free.
  NodeListTable* graph = nullptr;
  LTAB_Create(&graph, n);
  // Edge {1, 4} puts 4 at the end of row 1 and 1 at the end of row 4. The fixtures with exact
  // expected orders depend on this, because a depth-first search visits neighbours in row order.
  // An edge {u, u} would enter row u twice.
  for (const auto& [u, v] : edges) {
    LTAB_Append(graph, u, v);
    LTAB_Append(graph, v, u);
  }
  return graph;
}

// Lists the edges in input order, since that order decides the row order and so the course of the
// search.
std::string describe(std::int32_t n, const std::vector<Edge>& edges) {
  std::ostringstream out;
  out << "n=" << n << " edges:";
  for (const auto& [u, v] : edges) out << " (" << u << "," << v << ")";
  return out.str();
}

// A simple random graph: each pair joined with probability p, pairs in random order.
std::vector<Edge> randomSimpleEdges(std::int32_t n, double p, std::mt19937& rng) {
  std::vector<Edge> edges;
  std::bernoulli_distribution join(p);
  for (std::int32_t u = 1; u <= n; ++u) {
    for (std::int32_t v = u + 1; v <= n; ++v) {
      // The ends are swapped at random so that no routine can pass by relying on the smaller node
      // coming first.
      if (join(rng)) edges.emplace_back(rng() % 2 ? Edge{u, v} : Edge{v, u});
    }
  }
  // Shuffling varies the neighbour order within the rows. The standard leaves the exact results of
  // shuffle and bernoulli_distribution to the library, so one seed may give other graphs
  // elsewhere; the tests using these edges compare properties and not fixed outputs.
  std::shuffle(edges.begin(), edges.end(), rng);
  return edges;
}

TEST(GraphUtilitiesTest, SupportGraphListsEdgesBothWaysInInputOrder) {
  const std::int32_t n = 3;  // depot is node 4
  auto tails = oneBased<std::int32_t>({1, 4, 2, 1});
  auto heads = oneBased<std::int32_t>({2, 3, 3, 2});
  auto values = oneBased<double>({0.5, 1.0, 0.25, 0.75});
  NodeListTable* graph = nullptr;
  double** x = nullptr;
  // The 4 is the number of edges, read from positions 1..4 of the three arrays.
  GRAPH_SupportGraph(n, 4, tails.data(), heads.data(), values.data(), &graph, &x);
  ASSERT_NE(graph, nullptr);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(graph->n, 4);
  EXPECT_EQ(rowOf(*graph, 1), (std::vector<std::int32_t>{2, 2}));  // the repeated edge is listed twice
  // Edges 1, 3 and 4 touch node 2 and contribute 1, 3 and 1 in that order; edge 2 joins 4 and 3
  // and is skipped.
  EXPECT_EQ(rowOf(*graph, 2), (std::vector<std::int32_t>{1, 3, 1}));
  EXPECT_EQ(rowOf(*graph, 3), (std::vector<std::int32_t>{4, 2}));
  EXPECT_EQ(rowOf(*graph, 4), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(x[1][2], 0.75);  // ... and keeps its last value
  EXPECT_EQ(x[2][1], 0.75);
  EXPECT_EQ(x[3][4], 1.0);
  EXPECT_EQ(x[4][3], 1.0);
  EXPECT_EQ(x[2][3], 0.25);
  // Pairs without an edge must read as zero, the diagonal included, since callers may look up x
  // for two nodes without checking that they are adjacent.
  for (std::int32_t i = 1; i <= 4; ++i) EXPECT_EQ(x[i][i], 0.0);
  EXPECT_EQ(x[1][4], 0.0);
  LTAB_Free(&graph);
  // With n = 3 this is 5 rows, for indices 0..4.
  MemReleaseMatrix(x, n + 2);

  // Head 5 lies beyond the depot n + 1 = 4, so the call must refuse the edge list.
  auto badHeads = oneBased<std::int32_t>({2, 5, 3, 2});
  EXPECT_THROW(GRAPH_SupportGraph(n, 4, tails.data(), badHeads.data(), values.data(), &graph, &x),
               std::invalid_argument);
}

TEST(GraphUtilitiesTest, ComponentsFollowDepthFirstCompletionAndPopOrder) {
  // 1-4-2 and 3-5: the first component completes at its root 1 and is
  // popped from the top of the node stack: 2, 4, 1.
  NodeListTable* graph = undirectedGraph(5, {{1, 4}, {4, 2}, {3, 5}});
  NodeListTable* out = nullptr;
  LTAB_Create(&out, 1);  // too few rows: the table grows
  std::int32_t count = -1;
  // The count comes back twice, as the return value and through the pointer. The last four
  // arguments are work arrays, and null is accepted for them.
  EXPECT_EQ(GRAPH_Components(graph, out, &count, 5, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(count, 2);
  ASSERT_GE(out->n, 2);
  EXPECT_EQ(rowOf(*out, 1), (std::vector<std::int32_t>{2, 4, 1}));
  EXPECT_EQ(rowOf(*out, 2), (std::vector<std::int32_t>{5, 3}));

  // A directed cycle 1 -> 2 -> 3 -> 1 with a tail 3 -> 4: node 4 completes first.
  NodeListTable* directed = nullptr;
  LTAB_Create(&directed, 4);
  for (const auto& [u, v] : std::vector<Edge>{{1, 2}, {2, 3}, {3, 4}, {3, 1}}) LTAB_Append(directed, u, v);
  // Work arrays supplied by the caller are indexed by node, so 4 nodes need 5 elements.
  unsigned char onStack[5];
  std::int32_t number[5], low[5], stack[5];
  // Here the count pointer is null and the return value alone reports the two components.
  EXPECT_EQ(GRAPH_Components(directed, out, nullptr, 4, onStack, number, low, stack), 2);
  // The table still held {2, 4, 1} in this row from the first call, so the check also shows that
  // old contents are replaced and not appended to.
  EXPECT_EQ(rowOf(*out, 1), (std::vector<std::int32_t>{4}));
  // Node 4 has already been popped when the search returns to root 1. The stack then holds 1, 2, 3
  // and is emptied from the top.
  EXPECT_EQ(rowOf(*out, 2), (std::vector<std::int32_t>{3, 2, 1}));
  LTAB_Free(&graph);
  LTAB_Free(&directed);
  LTAB_Free(&out);
}

TEST(GraphUtilitiesTest, ComponentsWithAnEmptiedDepotRowSeparateTheDepot) {
  // Customers 1..4, depot 5; the depot joins the two customer groups.
  const std::int32_t n = 4;
  auto tails = oneBased<std::int32_t>({1, 2, 5, 3, 5});
  auto heads = oneBased<std::int32_t>({2, 5, 3, 4, 1});
  auto values = oneBased<double>({1, 1, 1, 1, 1});
  NodeListTable* graph = nullptr;
  double** x = nullptr;
  GRAPH_SupportGraph(n, 5, tails.data(), heads.data(), values.data(), &graph, &x);
  const std::int32_t saved = graph->rows[n + 1].primarySize;
  // Rows 1, 2 and 3 still name node 5, so the search can enter the depot but cannot leave it. No
  // customer is reachable from 5, which makes it a component of its own and keeps {1, 2} and {3,
  // 4} apart. This works because the routine finds strongly connected components.
  graph->rows[n + 1].primarySize = 0;
  NodeListTable* out = nullptr;
  LTAB_Create(&out, n + 1);
  const std::int32_t count = GRAPH_Components(graph, out, nullptr, n + 1, nullptr, nullptr, nullptr, nullptr);
  // Only the size was changed, so putting it back makes the depot's entries visible again.
  graph->rows[n + 1].primarySize = saved;
  ASSERT_EQ(count, 3);
  // Sets of sets compare the grouping alone; neither the order of the rows nor the order within a
  // row matters here.
  std::set<std::set<std::int32_t>> components;
  for (std::int32_t row = 1; row <= count; ++row) {
    const auto members = rowOf(*out, row);
    components.insert(std::set<std::int32_t>(members.begin(), members.end()));
  }
  EXPECT_EQ(components, (std::set<std::set<std::int32_t>>{{1, 2}, {3, 4}, {5}}));
  LTAB_Free(&graph);
  LTAB_Free(&out);
  MemReleaseMatrix(x, n + 2);
}

// Components of symmetric lists against breadth-first search, and strongly
// connected components of directed lists against mutual reachability.
TEST(GraphUtilitiesTest, ComponentsMatchSearchOnRandomGraphs) {
  std::mt19937 rng(4417);
  for (int trial = 0; trial < 300; ++trial) {
    const std::int32_t n = 1 + static_cast<std::int32_t>(rng() % 12);
    // Odd trials use the arcs as directed, even trials enter each one both ways.
    const bool directed = trial % 2 == 1;
    std::vector<Edge> arcs;
    const std::int32_t m = static_cast<std::int32_t>(rng() % (2 * n + 1));
    for (std::int32_t i = 0; i < m; ++i) {
      // Both ends are drawn independently, so self-loops and repeated arcs can occur and must not
      // disturb the result.
      arcs.emplace_back(1 + static_cast<std::int32_t>(rng() % n), 1 + static_cast<std::int32_t>(rng() % n));
    }
    NodeListTable* graph = nullptr;
    if (directed) {
      LTAB_Create(&graph, n);
      for (const auto& [u, v] : arcs) LTAB_Append(graph, u, v);
    } else {
      graph = undirectedGraph(n, arcs);
    }
    // reach[u][v]: v reachable from u
    std::vector<std::vector<bool>> reach(n + 1, std::vector<bool>(n + 1, false));
    // A breadth-first search from each node, over the same rows the routine reads, fills one line
    // of the reachability table.
    for (std::int32_t u = 1; u <= n; ++u) {
      std::queue<std::int32_t> queue;
      queue.push(u);
      reach[u][u] = true;
      while (!queue.empty()) {
        const std::int32_t v = queue.front();
        queue.pop();
        for (std::int32_t w : rowOf(*graph, v)) {
          if (!reach[u][w]) {
            reach[u][w] = true;
            queue.push(w);
          }
        }
      }
    }
    NodeListTable* out = nullptr;
    // Two rows are often too few, so the output table also has to grow during these trials.
    LTAB_Create(&out, 2);
    const std::int32_t count = GRAPH_Components(graph, out, nullptr, n, nullptr, nullptr, nullptr, nullptr);
    // Row numbers start at 1, which leaves 0 to mean that the node has not been seen in a row yet.
    std::vector<std::int32_t> componentOf(n + 1, 0);
    for (std::int32_t row = 1; row <= count; ++row) {
      for (std::int32_t v : rowOf(*out, row)) {
        EXPECT_EQ(componentOf[v], 0) << "node " << v << " listed twice; " << describe(n, arcs);
        componentOf[v] = row;
      }
    }
    for (std::int32_t u = 1; u <= n; ++u) {
      ASSERT_NE(componentOf[u], 0) << "node " << u << " missing; " << describe(n, arcs);
      for (std::int32_t v = 1; v <= n; ++v) {
        // Two nodes share a component exactly when each reaches the other. With symmetric lists
        // both halves agree and this becomes ordinary connectivity.
        EXPECT_EQ(componentOf[u] == componentOf[v], reach[u][v] && reach[v][u])
            << (directed ? "directed " : "undirected ") << u << "," << v << "; " << describe(n, arcs);
      }
    }
    // Tarjan completes a component only after every component it reaches.
    for (std::int32_t u = 1; u <= n; ++u) {
      for (std::int32_t v = 1; v <= n; ++v) {
        // For a lone arc 3 -> 4, node 4 must be in a lower row than node 3. With symmetric lists
        // the condition is never met, because reachable nodes share a component.
        if (reach[u][v] && componentOf[u] != componentOf[v]) {
          EXPECT_LT(componentOf[v], componentOf[u]) << describe(n, arcs);
        }
      }
    }
    LTAB_Free(&graph);
    LTAB_Free(&out);
  }
}

TEST(GraphUtilitiesTest, BlocksOfFixturesInCompletionOrder) {
  // The expected blocks fix both the order of the rows and the order of the members within a row.
  struct Case {
    std::int32_t n;
    std::vector<Edge> edges;
    std::vector<std::vector<std::int32_t>> blocks;
  };
  // The member order is that of an edge stack emptied from the top, naming each node once. For the
  // cycle the stack holds 1-2, 2-3, 3-4, 4-5, 5-1; popping 5-1 gives 5 and 1, then 4-5 adds 4, 3-4
  // adds 3 and 2-3 adds 2. In the third case node 3 joins the triangle to its pendant edge and
  // therefore appears in both blocks.
  const std::vector<Case> cases = {
      // one cycle: one block of all its nodes
      {5, {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}}, {{5, 1, 4, 3, 2}}},
      // a path of three nodes: two blocks of two nodes
      {3, {{1, 2}, {2, 3}}, {{2, 3}, {1, 2}}},
      // a triangle with a pendant node: the pendant edge completes first
      {4, {{1, 2}, {2, 3}, {3, 1}, {3, 4}}, {{3, 4}, {3, 1, 2}}},
      // isolated nodes form no block
      {3, {}, {}},
  };
  for (const Case& c : cases) {
    NodeListTable* graph = undirectedGraph(c.n, c.edges);
    NodeListTable* out = nullptr;
    LTAB_Create(&out, 1);
    std::int32_t count = -1;
    EXPECT_EQ(GRAPH_Blocks(graph, out, c.n, &count), static_cast<std::int32_t>(c.blocks.size()))
        << describe(c.n, c.edges);
    EXPECT_EQ(count, static_cast<std::int32_t>(c.blocks.size()));
    // A wrong count does not end the test, so the loop is bounded by both sizes and never reads a
    // row that was not reported.
    for (std::size_t b = 0; b < c.blocks.size() && b < static_cast<std::size_t>(count); ++b) {
      EXPECT_EQ(rowOf(*out, static_cast<std::int32_t>(b) + 1), c.blocks[b]) << describe(c.n, c.edges);
    }
    LTAB_Free(&graph);
    LTAB_Free(&out);
  }
}

// Two edges of a simple graph lie in one block exactly when they lie on a
// common simple cycle; the brute force enumerates all simple cycles.
TEST(GraphUtilitiesTest, BlocksMatchCommonCyclesOnRandomGraphs) {
  std::mt19937 rng(9203);
  for (int trial = 0; trial < 250; ++trial) {
    // At most 7 nodes, because the reference walks through every simple cycle and their number
    // grows very quickly with n.
    const std::int32_t n = 1 + static_cast<std::int32_t>(rng() % 7);
    const double p = 0.2 + 0.1 * static_cast<double>(rng() % 6);
    const std::vector<Edge> edges = randomSimpleEdges(n, p, rng);
    const std::int32_t m = static_cast<std::int32_t>(edges.size());
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> edgeIndex;
    for (std::int32_t e = 0; e < m; ++e) {
      // Edges are stored in a random direction, so the key puts the smaller node first to be found
      // from either end.
      edgeIndex[{std::min(edges[e].first, edges[e].second), std::max(edges[e].first, edges[e].second)}] = e;
    }
    auto indexOf = [&edgeIndex](std::int32_t u, std::int32_t v) { return edgeIndex.at({std::min(u, v), std::max(u, v)}); };
    std::vector<std::vector<std::int32_t>> adjacency(n + 1);
    for (const auto& [u, v] : edges) {
      adjacency[u].push_back(v);
      adjacency[v].push_back(u);
    }
    // Union of edges over every simple cycle (smallest node first).
    std::vector<std::int32_t> cls(m);
    // A union-find over edge numbers: at the start each edge is its own class, and a bridge stays
    // that way because no cycle contains it.
    std::iota(cls.begin(), cls.end(), 0);
    // Follows the links to the representative, pointing each visited edge at its grandparent on
    // the way to shorten later searches.
    auto find = [&cls](std::int32_t e) {
      while (cls[e] != e) e = cls[e] = cls[cls[e]];
      return e;
    };
    std::vector<std::int32_t> path;
    std::vector<bool> onPath(n + 1, false);
    // A lambda cannot name itself, so it receives itself as self. The return type must be written
    // out because the body calls self before a type could be deduced.
    auto extend = [&](auto&& self, std::int32_t start, std::int32_t v) -> void {
      for (std::int32_t w : adjacency[v]) {
        // Three nodes are the least for a cycle; without the size test, going 1-2 and straight
        // back to 1 would count as one. Extending only to nodes above start means a cycle is found
        // from its smallest node, so triangle 1-2-3 is not searched for again from 2. It is still
        // met in both directions, which merges the same classes twice without effect.
        if (w == start && path.size() >= 3) {
          const std::int32_t first = indexOf(path.back(), start);
          // Every edge along the path joins the class of the closing edge from the last node back
          // to start.
          for (std::size_t i = 0; i + 1 < path.size(); ++i) cls[find(indexOf(path[i], path[i + 1]))] = find(first);
        } else if (w > start && !onPath[w]) {
          onPath[w] = true;
          path.push_back(w);
          self(self, start, w);
          path.pop_back();
          onPath[w] = false;
        }
      }
    };
    for (std::int32_t s = 1; s <= n; ++s) {
      path = {s};
      onPath[s] = true;
      extend(extend, s, s);
      onPath[s] = false;
    }

    NodeListTable* graph = undirectedGraph(n, edges);
    NodeListTable* out = nullptr;
    LTAB_Create(&out, 1);
    const std::int32_t count = GRAPH_Blocks(graph, out, n, nullptr);
    std::vector<std::int32_t> blockOf(m, -1);
    for (std::int32_t b = 1; b <= count; ++b) {
      const auto members = rowOf(*out, b);
      const std::set<std::int32_t> memberSet(members.begin(), members.end());
      // Equal sizes mean that the row names no node twice.
      ASSERT_EQ(memberSet.size(), members.size()) << "repeated member; " << describe(n, edges);
      std::set<std::int32_t> covered;
      for (std::int32_t e = 0; e < m; ++e) {
        // Two blocks share at most one node, so in a simple graph an edge belongs to a block
        // exactly when both its ends are members.
        if (memberSet.count(edges[e].first) && memberSet.count(edges[e].second)) {
          EXPECT_EQ(blockOf[e], -1) << "edge " << e << " in two blocks; " << describe(n, edges);
          blockOf[e] = b;
          covered.insert(edges[e].first);
          covered.insert(edges[e].second);
        }
      }
      // Each member must be the end of an edge inside the block, which rules out stray nodes.
      EXPECT_EQ(covered, memberSet) << "block " << b << "; " << describe(n, edges);
    }
    std::set<std::int32_t> classes;
    for (std::int32_t e = 0; e < m; ++e) {
      ASSERT_NE(blockOf[e], -1) << "edge " << e << " in no block; " << describe(n, edges);
      classes.insert(find(e));
      for (std::int32_t f = 0; f < m; ++f) {
        EXPECT_EQ(blockOf[e] == blockOf[f], find(e) == find(f)) << "edges " << e << "," << f << "; " << describe(n, edges);
      }
    }
    // Isolated nodes have no edge and so add neither a class nor a block.
    EXPECT_EQ(static_cast<std::size_t>(count), classes.size()) << describe(n, edges);
    LTAB_Free(&graph);
    LTAB_Free(&out);
  }
}

TEST(GraphUtilitiesTest, VehicleCountUsesRepeatedAdditionOfTheCapacity) {
  struct Case {
    std::vector<double> demands;  // of the set's members
    double capacity;
    std::int32_t expected;
  };
  // The count is the number of times the capacity must be added to reach the demand. For 7 + 11 +
  // 12 = 30 and capacity 10 the sums run 10, 20, 30, and the third is enough; a division rounded
  // up could give one more if its quotient came out slightly above 3.
  const std::vector<Case> cases = {
      {{0.0, 0.0}, 10.0, 0},                // no demand, no vehicle
      {{}, 10.0, 0},                        // the empty set
      {{4.0, 6.0}, 10.0, 1},                // exactly Q
      {{4.0, 6.0 + 1e-9}, 10.0, 2},         // just above Q
      {{7.0, 11.0, 12.0}, 10.0, 3},         // integral total 3 Q: never 4
      {{1.0, 1.0, 1.0}, 1.0, 3},
      {{33.0, 33.0, 34.0, 1.0}, 100.0, 2},  // 101
      {{0.5}, 10.0, 1},
      {{25.0, 26.0, 27.0, 28.0}, 26.5, 4},  // 106 = 4 Q
  };
  for (const Case& c : cases) {
    // The members become nodes 2..size + 1, so nodes 1 and n stay outside the set on either end of
    // the range.
    const std::int32_t n = static_cast<std::int32_t>(c.demands.size()) + 2;
    std::vector<double> demands(n + 1, 1000.0);  // nodes outside the set carry much demand
    std::vector<unsigned char> flags(n + 1, 0);
    // This is one element of value 0, the unused position, and not an empty vector.
    std::vector<std::int32_t> list{0};
    for (std::size_t i = 0; i < c.demands.size(); ++i) {
      const auto node = static_cast<std::int32_t>(i) + 2;
      demands[node] = c.demands[i];
      flags[node] = 1;
      list.push_back(node);
    }
    const auto size = static_cast<std::int32_t>(list.size()) - 1;
    // A set can be given as flags by node, with size 0 and a null list, or as a list with null
    // flags. Both forms must give the same count.
    EXPECT_EQ(SET_VehicleCount(n, flags.data(), 0, nullptr, demands.data(), c.capacity), c.expected)
        << "flags, capacity " << c.capacity;
    EXPECT_EQ(SET_VehicleCount(n, nullptr, size, list.data(), demands.data(), c.capacity), c.expected)
        << "list, capacity " << c.capacity;
  }
  // Demands that are integral sum exactly: 300 customers of demand 7 and a
  // capacity of 21 need 100 vehicles.
  std::vector<double> demands(301, 7.0);
  // Element 0 is flagged and carries demand too. Counting it would make 2107 instead of 2100 and
  // ask for 101 vehicles.
  std::vector<unsigned char> flags(301, 1);
  EXPECT_EQ(SET_VehicleCount(300, flags.data(), 0, nullptr, demands.data(), 21.0), 100);
  // Adding a capacity of zero would never reach a positive demand, so it must be rejected.
  EXPECT_THROW(SET_VehicleCount(300, flags.data(), 0, nullptr, demands.data(), 0.0), std::invalid_argument);
}

TEST(GraphUtilitiesTest, InsideValueAndViolationOfASet) {
  // Customers 1..4, depot 5.
  const std::int32_t n = 4;
  auto tails = oneBased<std::int32_t>({1, 2, 3, 1, 5, 4, 3});
  auto heads = oneBased<std::int32_t>({2, 3, 1, 4, 1, 5, 4});
  auto values = oneBased<double>({0.5, 0.75, 0.5, 0.25, 1.0, 1.0, 0.25});
  NodeListTable* graph = nullptr;
  double** x = nullptr;
  GRAPH_SupportGraph(n, 7, tails.data(), heads.data(), values.data(), &graph, &x);
  auto demands = oneBased<double>({3.0, 4.0, 5.0, 6.0});
  struct Case {
    std::vector<std::int32_t> members;
    double capacity;
    double inside;
    double violation;
  };
  // The violation is the inside value minus (members - vehicles). Set {1, 2, 3} has edges 0.5 +
  // 0.75 + 0.5 = 1.75 and demand 12: capacity 12 needs one vehicle and gives 1.75 - 2 = -0.25,
  // while capacity 11 needs two and gives 1.75 - 1 = 0.75.
  const std::vector<Case> cases = {
      {{1, 2, 3}, 12.0, 1.75, 1.75 - (3 - 1)},    // 12 = Q: one vehicle
      {{1, 2, 3}, 11.0, 1.75, 1.75 - (3 - 2)},
      {{3, 1, 2}, 11.0, 1.75, 0.75},             // order does not matter
      {{1, 4}, 20.0, 0.25, 0.25 - 1},
      {{2, 4}, 20.0, 0.0, -1.0},                 // no edge between them
      {{1, 2, 3, 4}, 8.0, 2.25, 2.25 - (4 - 3)},  // depot edges never count
      {{}, 9.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> flags(n + 2, 0);
    for (std::int32_t v : c.members) flags[v] = 1;
    flags[n + 1] = 1;  // a flagged depot is outside 1..n and ignored
    auto list = oneBased(c.members);
    const auto size = static_cast<std::int32_t>(c.members.size());
    EXPECT_DOUBLE_EQ(SET_InsideX(graph, x, n, flags.data(), 0, nullptr), c.inside);
    EXPECT_DOUBLE_EQ(SET_InsideX(graph, x, n, nullptr, size, list.data()), c.inside);
    EXPECT_DOUBLE_EQ(SET_Violation(graph, x, n, flags.data(), 0, nullptr, demands.data(), c.capacity), c.violation);
    EXPECT_DOUBLE_EQ(SET_Violation(graph, x, n, nullptr, size, list.data(), demands.data(), c.capacity), c.violation);
  }
  // With n + 1 the depot's edges count as well.
  std::vector<unsigned char> withDepot{0, 1, 0, 0, 1, 1};
  // Nodes 1, 4 and 5 are flagged, and the bound n + 1 brings node 5 into range. Edges 1-4, 5-1 and
  // 4-5 then add up to 2.25.
  EXPECT_DOUBLE_EQ(SET_InsideX(graph, x, n + 1, withDepot.data(), 0, nullptr), 0.25 + 1.0 + 1.0);
  LTAB_Free(&graph);
  MemReleaseMatrix(x, n + 2);
}

TEST(GraphUtilitiesTest, SortsOrderPositionsOneToK) {
  std::mt19937 rng(777);
  for (int trial = 0; trial < 200; ++trial) {
    // Lengths run from 0 to 59, so the empty and the one-element sort occur as well.
    const std::int32_t k = static_cast<std::int32_t>(rng() % 60);
    const std::int32_t range = 1 + static_cast<std::int32_t>(rng() % 20);  // many ties
    std::vector<std::int32_t> ints(k + 2);
    std::vector<double> doubles(k + 2);
    for (auto& v : ints) v = static_cast<std::int32_t>(rng() % range) - range / 2;
    for (auto& v : doubles) v = static_cast<double>(rng() % range) * 0.5;
    ints[0] = 12345;  // positions 0 and k + 1 stay untouched
    ints[k + 1] = -12345;
    doubles[0] = -1.5;
    doubles[k + 1] = 1e9;
    auto expectedInts = ints;
    auto expectedDoubles = doubles;
    // The reference sorts the same positions 1..k and leaves the two guard values where they are.
    std::sort(expectedInts.begin() + 1, expectedInts.begin() + 1 + k);
    std::sort(expectedDoubles.begin() + 1, expectedDoubles.begin() + 1 + k);
    SORT_IntsAscending(ints.data(), k);
    SORT_DoublesAscending(doubles.data(), k);
    // Whole vectors are compared, guards included: a sort running one position too far would pull
    // -12345 in from the end.
    EXPECT_EQ(ints, expectedInts);
    EXPECT_EQ(doubles, expectedDoubles);

    std::vector<double> key(k + 1);
    for (auto& v : key) v = static_cast<double>(rng() % range);
    std::vector<std::int32_t> ascending(k + 1), descending(k + 1);
    std::iota(ascending.begin(), ascending.end(), 0);
    std::shuffle(ascending.begin() + 1, ascending.end(), rng);
    // Both index sorts start from the same shuffled order.
    descending = ascending;
    SORT_IndexByKeyAscending(ascending.data(), key.data(), k);
    SORT_IndexByKeyDescending(descending.data(), key.data(), k);
    EXPECT_EQ(ascending[0], 0);
    // Sorted copies must again be 1..k, which shows that no index was lost or doubled.
    std::vector<std::int32_t> seenA(ascending.begin() + 1, ascending.end());
    std::vector<std::int32_t> seenD(descending.begin() + 1, descending.end());
    std::sort(seenA.begin(), seenA.end());
    std::sort(seenD.begin(), seenD.end());
    std::vector<std::int32_t> all(k);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(seenA, all);
    EXPECT_EQ(seenD, all);
    for (std::int32_t i = 1; i < k; ++i) {
      // Equal keys are common here and may come out in either order, so only the keys are
      // compared.
      EXPECT_LE(key[ascending[i]], key[ascending[i + 1]]);
      EXPECT_GE(key[descending[i]], key[descending[i + 1]]);
    }
  }
}

TEST(GraphUtilitiesTest, SortsHandleSortedAndConstantInput) {
  // Sorted input is the worst case for a first-element pivot: the explicit
  // range stack must still suffice.
  const std::int32_t k = 4000;
  std::vector<std::int32_t> up(k + 1), down(k + 1), same(k + 1, 3);
  std::iota(up.begin(), up.end(), 0);
  // Position 0 gets 4000 and positions 1..4000 get 3999 down to 0, so after sorting position i
  // holds i - 1.
  for (std::int32_t i = 0; i <= k; ++i) down[i] = k - i;
  auto expectedUp = up;
  SORT_IntsAscending(up.data(), k);
  EXPECT_EQ(up, expectedUp);
  SORT_IntsAscending(down.data(), k);
  for (std::int32_t i = 1; i <= k; ++i) ASSERT_EQ(down[i], i - 1);
  SORT_IntsAscending(same.data(), k);
  EXPECT_EQ(same, std::vector<std::int32_t>(k + 1, 3));
  std::vector<std::int32_t> index(k + 1);
  std::vector<double> key(k + 1);
  std::iota(index.begin(), index.end(), 0);
  for (std::int32_t i = 0; i <= k; ++i) key[i] = i;
  SORT_IndexByKeyDescending(index.data(), key.data(), k);
  // Each key equals its index, so the descending order starts with 4000 at position 1.
  for (std::int32_t i = 1; i <= k; ++i) ASSERT_EQ(index[i], k + 1 - i);
  // The 9 at position 0 is larger than the 4 but lies outside the sorted range. Neither length 1
  // nor length 0 may exchange them.
  std::int32_t single[] = {9, 4};
  SORT_IntsAscending(single, 1);
  SORT_IntsAscending(single, 0);
  EXPECT_EQ(single[1], 4);
}

TEST(GraphUtilitiesTest, PermutationSwapKeepsTheInverse) {
  std::mt19937 rng(31);
  const std::int32_t n = 9;
  std::vector<std::int32_t> perm(n + 1), inverse(n + 1);
  std::iota(perm.begin(), perm.end(), 0);
  std::shuffle(perm.begin() + 1, perm.end(), rng);
  // The inverse gives the position of each value: perm[x] = v means inverse[v] = x.
  for (std::int32_t x = 1; x <= n; ++x) inverse[perm[x]] = x;
  for (int step = 0; step < 100; ++step) {
    // p and r may be equal, and the swap must then leave everything as it was.
    const std::int32_t p = 1 + static_cast<std::int32_t>(rng() % n);
    const std::int32_t r = 1 + static_cast<std::int32_t>(rng() % n);
    const std::int32_t atP = perm[p];
    const std::int32_t atR = perm[r];
    PERM_Swap(perm.data(), inverse.data(), p, r);
    EXPECT_EQ(perm[p], atR);
    EXPECT_EQ(perm[r], atP);
    // The whole inverse is checked after each step, since an error at one value would otherwise
    // surface only when a later swap touched it.
    for (std::int32_t x = 1; x <= n; ++x) ASSERT_EQ(inverse[perm[x]], x);
  }
}

}  // namespace graphutilities_test
