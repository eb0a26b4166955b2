// Maximum-weight clique: the initial order and clique, the node limit, input
// checks, and the weight found against a brute-force maximum on random graphs.
#include "algorithms/MaxWeightClique.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlan {
namespace max_weight_clique_test {

using Lists = std::vector<std::vector<int32_t>>;

std::string describe(const Lists& neighbours, const std::vector<double>& weights) {
  std::ostringstream out;
  out << "weights:";
  for (double w : weights) out << ' ' << w;
  out << "\nedges:";
  for (std::size_t i = 0; i < neighbours.size(); ++i) {
    for (int32_t j : neighbours[i]) out << ' ' << i << '-' << j;
  }
  return out.str();
}

TEST(MaxWeightCliqueTest, GraphWithoutEdges) {
  // Removal goes in index order until one vertex is left; the greedy pass
  // then moves to each heavier vertex, keeping the first of largest weight.
  const Lists neighbours(5);
  const std::vector<double> weights{1.0, 4.0, 2.0, 4.0, 3.0};
  MaxWeightClique clique(neighbours, &weights, -1);
  EXPECT_EQ(clique.initialOrder(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(clique.bestClique(), std::vector<int32_t>{4});
  EXPECT_EQ(clique.bestWeight(), 3.0);
  clique.solve();
  EXPECT_EQ(clique.bestClique(), std::vector<int32_t>{1});
  EXPECT_EQ(clique.bestWeight(), 4.0);
}

TEST(MaxWeightCliqueTest, CompleteGraphIsItsOwnInitialClique) {
  // One-sided and repeated lists describe the same complete graph on 4.
  const Lists neighbours{{1, 2, 3, 1}, {2, 3}, {3}, {}};
  const std::vector<double> weights{1.0, 2.0, 0.0, 5.0};
  MaxWeightClique clique(neighbours, &weights, -1);
  clique.solve();
  EXPECT_EQ(clique.bestClique(), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(clique.bestWeight(), 8.0);
  EXPECT_EQ(clique.searchNodeCount(), 0);
}

TEST(MaxWeightCliqueTest, RejectsBadInput) {
  struct Case {
    Lists neighbours;
    std::vector<double> weights;
    const char* message;
  };
  const Case cases[] = {
      {{{1}, {1}}, {1.0, 1.0}, "Vertex 1 lists 1 as a neighbour, which is itself."},
      {{{2}, {}}, {1.0, 1.0}, "Vertex 0 lists 2 as a neighbour, which is not a vertex."},
      {{{1}, {}}, {1.0}, "A clique search over 2 vertices needs 2 weights."},
  };
  for (const Case& c : cases) {
    try {
      MaxWeightClique clique(c.neighbours, &c.weights, -1);
      ADD_FAILURE() << "no exception for: " << c.message;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

bool isClique(const Lists& neighbours, const std::vector<int32_t>& vertices) {
  auto linked = [&](int32_t a, int32_t b) {
    const auto& la = neighbours[a];
    const auto& lb = neighbours[b];
    return std::find(la.begin(), la.end(), b) != la.end() || std::find(lb.begin(), lb.end(), a) != lb.end();
  };
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    for (std::size_t j = i + 1; j < vertices.size(); ++j) {
      if (vertices[i] == vertices[j] || !linked(vertices[i], vertices[j])) return false;
    }
  }
  return true;
}

// Maximum over all vertex subsets; a subset is a clique when it is without
// its lowest vertex and that vertex is adjacent to all the rest.
double bruteForceMaximum(const Lists& neighbours, const std::vector<double>& weights) {
  const auto n = static_cast<int32_t>(neighbours.size());
  std::vector<uint32_t> adjacent(static_cast<std::size_t>(n), 0);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j : neighbours[i]) {
      adjacent[i] |= 1u << j;
      adjacent[j] |= 1u << i;
    }
  }
  std::vector<bool> clique(std::size_t{1} << n, false);
  std::vector<double> weight(std::size_t{1} << n, 0.0);
  clique[0] = true;
  double best = 0;
  for (uint32_t mask = 1; mask < (1u << n); ++mask) {
    const int low = std::countr_zero(mask);
    const uint32_t rest = mask & (mask - 1);
    clique[mask] = clique[rest] && (rest & ~adjacent[low]) == 0;
    weight[mask] = weight[rest] + weights[low];
    if (clique[mask]) best = std::max(best, weight[mask]);
  }
  return best;
}

struct GraphFamily {
  int32_t minVertices;
  double minDensity;
  double maxDensity;
  int maxWeight;
};

// Random graphs of up to 14 vertices given as one-sided lists with some
// repeats; integral weights (exact sums), zeros included.
void randomGraph(std::mt19937& random, const GraphFamily& family, Lists& neighbours, std::vector<double>& weights) {
  std::uniform_int_distribution<int32_t> vertexCount(family.minVertices, 14);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_real_distribution<double> density(family.minDensity, family.maxDensity);
  std::uniform_int_distribution<int> weight(0, family.maxWeight);
  const int32_t n = vertexCount(random);
  const double p = density(random);
  neighbours.assign(static_cast<std::size_t>(n), {});
  weights.clear();
  for (int32_t i = 0; i < n; ++i) weights.push_back(weight(random));
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = i + 1; j < n; ++j) {
      if (unit(random) >= p) continue;
      const bool forward = unit(random) < 0.5;
      neighbours[forward ? i : j].push_back(forward ? j : i);
      if (unit(random) < 0.1) neighbours[j].push_back(i);
    }
  }
}

TEST(MaxWeightCliqueTest, WeightMatchesBruteForceOnRandomGraphs) {
  // Any graph, then dense ones, where the greedy pass misses the maximum now
  // and then and the exact search has to branch.
  struct Run {
    GraphFamily family;
    int rounds;
  };
  const Run runs[] = {{{1, 0.0, 1.0, 20}, 1000}, {{12, 0.6, 0.95, 50}, 3000}};
  std::mt19937 random(2026109);
  int branched = 0;
  for (const Run& run : runs) {
    for (int round = 0; round < run.rounds; ++round) {
      Lists neighbours;
      std::vector<double> weights;
      randomGraph(random, run.family, neighbours, weights);
      SCOPED_TRACE("round " + std::to_string(round) + "\n" + describe(neighbours, weights));
      const int32_t limit = round % 2 == 0 ? -1 : 20000;
      MaxWeightClique clique(neighbours, &weights, limit);
      clique.solve();
      EXPECT_TRUE(isClique(neighbours, clique.bestClique()));
      double total = 0;
      for (int32_t v : clique.bestClique()) total += weights[v];
      EXPECT_EQ(total, clique.bestWeight());
      ASSERT_LE(clique.searchNodeCount(), 20000);  // small graphs stay far below the limit
      EXPECT_EQ(clique.bestWeight(), bruteForceMaximum(neighbours, weights));
      if (clique.searchNodeCount() > 0) ++branched;
      if (HasFailure()) return;
    }
  }
  EXPECT_GE(branched, 10);
}

TEST(MaxWeightCliqueTest, NodeLimitZeroBranchesAtMostOnce) {
  std::mt19937 random(77);
  int branched = 0;
  for (int round = 0; round < 1000; ++round) {
    Lists neighbours;
    std::vector<double> weights;
    randomGraph(random, {12, 0.6, 0.95, 50}, neighbours, weights);
    MaxWeightClique clique(neighbours, &weights, 0);
    clique.solve();
    ASSERT_LE(clique.searchNodeCount(), 1) << describe(neighbours, weights);
    EXPECT_TRUE(isClique(neighbours, clique.bestClique())) << describe(neighbours, weights);
    EXPECT_LE(clique.bestWeight(), bruteForceMaximum(neighbours, weights));
    branched += clique.searchNodeCount();
  }
  EXPECT_GE(branched, 1);
}

}  // namespace
}  // namespace vorlan
