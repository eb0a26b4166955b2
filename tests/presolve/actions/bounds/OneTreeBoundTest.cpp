// The 1-tree bounds of Hamiltonian paths and tours: the step schedule, the
// lazy edge order, the directed rounding of each bound, and an oracle that
// compares both bounds with every permutation of small random matrices.
#include "presolve/actions/bounds/OneTreeBound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace one_tree_bound_test {

using Matrix = std::vector<std::vector<double>>;

// array_of_arrays of const_array rows.
PNode matrixNode(PDag& dag, const Matrix& m, SubValueType s) {
  const PNode a = dag.addNode(kind::kArrayOfArrays, s);
  for (const auto& row : m) {
    const PNode r = dag.addNode(kind::kConstArray, s);
    for (const double v : row) r.addCoefficient(v);
    a.addOperand(r);
  }
  return a;
}

std::string matrixText(const Matrix& m) {
  std::ostringstream out;
  out.precision(17);
  out << "M = [";
  for (const auto& row : m) {
    out << "[";
    for (std::size_t j = 0; j < row.size(); ++j) out << (j ? ", " : "") << row[j];
    out << "]";
  }
  return out.str() + "]";
}

// The cheapest and the most expensive Hamiltonian path (or tour) over every
// permutation, summed in long double.
std::pair<long double, long double> extremes(const Matrix& m, bool tour) {
  std::vector<std::size_t> p(m.size());
  std::iota(p.begin(), p.end(), 0);
  long double lo = INFINITY, hi = -INFINITY;
  do {
    long double c = 0;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) c += m[p[i]][p[i + 1]];
    if (tour) c += m[p.back()][p.front()];
    lo = std::min(lo, c);
    hi = std::max(hi, c);
  } while (std::next_permutation(p.begin(), p.end()));
  return {lo, hi};
}

TEST(OneTreeBoundTest, StepFactorFollowsTheParabolaOfTheSchedule) {
  struct Case {
    std::uint32_t i;
    double expected;
    double tolerance;
  };
  const Case cases[] = {{0, 1.00604, 1e-5}, {1, 1.0, 0.0}, {2, 0.99398, 1e-5}, {249, 0.002, 1e-3}};
  for (const Case& c : cases) {
    EXPECT_NEAR(OneTreeBound::stepFactor(c.i, OneTreeBound::kIterations), c.expected, c.tolerance) << "i = " << c.i;
  }
}

TEST(OneTreeBoundTest, LazySorterHandsOutTheFullOrderInBothDirections) {
  std::mt19937 rng(20261218);
  for (const TreeDirection direction : {TreeDirection::Minimise, TreeDirection::Maximise}) {
    for (const std::size_t size : {0u, 1u, 2u, 7u, 500u}) {
      std::vector<TreeEdge> edges;
      for (std::uint32_t from = 0; edges.size() < size; ++from) {
        for (std::uint32_t to = 0; to < 30 && edges.size() < size; ++to) {
          // Few distinct costs, so that the ties on (to, from) decide.
          edges.push_back({from, to, static_cast<double>(rng() % 5)});
        }
      }
      std::shuffle(edges.begin(), edges.end(), rng);
      std::vector<TreeEdge> expected = edges;
      std::sort(expected.begin(), expected.end(),
                [direction](const TreeEdge& a, const TreeEdge& b) { return treeEdgeBefore(a, b, direction); });
      LazyEdgeSorter sorter(edges, direction);
      for (std::size_t k = 0; k < size; ++k) {
        const TreeEdge* e = sorter.next();
        ASSERT_NE(e, nullptr) << "position " << k;
        EXPECT_TRUE(e->from == expected[k].from && e->to == expected[k].to && e->cost == expected[k].cost)
            << "position " << k << " of " << size;
      }
      EXPECT_EQ(sorter.next(), nullptr);
    }
  }
  // Ascending by (cost, to, from); the maximising order is its reverse.
  const TreeEdge a{5, 1, 2.0}, b{0, 2, 2.0}, c{9, 1, 2.0}, d{0, 0, 3.0};
  EXPECT_TRUE(treeEdgeBefore(a, b, TreeDirection::Minimise));
  EXPECT_TRUE(treeEdgeBefore(a, c, TreeDirection::Minimise));
  EXPECT_TRUE(treeEdgeBefore(b, d, TreeDirection::Minimise));
  EXPECT_TRUE(treeEdgeBefore(d, b, TreeDirection::Maximise));
  EXPECT_TRUE(treeEdgeBefore(c, a, TreeDirection::Maximise));
  EXPECT_FALSE(treeEdgeBefore(a, a, TreeDirection::Maximise));
}

// Each bound rounds away from the extreme it bounds: the sums below are not
// doubles, and a bound computed to nearest or in the other direction would
// cut the extreme off by an ulp.
TEST(OneTreeBoundTest, EachBoundRoundsAwayFromItsExtreme) {
  struct Case {
    const char* name;
    Matrix m;
    bool tour;
    double lowerAtMost;   // the double just below the cheapest cost
    double upperAtLeast;  // the double just above the most expensive cost
  };
  const double big = 1e16;  // doubles are 2 apart here
  const Case cases[] = {
      {"path 0 -> 1 -> 2 costs 1e16 + 1", {{0, big, 0}, {0, 0, 1}, {0, 0, 0}}, false, 0, big + 2},
      {"path costs down to -1e16 - 1", {{0, -big, 0}, {0, 0, -1}, {0, 0, 0}}, false, -big - 2, 0},
      {"tour 0 -> 1 -> 2 -> 0 costs 1e16 + 1", {{0, big, 1}, {1, 0, 1}, {0, 1, 0}}, true, 3, big + 2},
  };
  for (const Case& c : cases) {
    PDag dag;
    OneTreeBound bound(matrixNode(dag, c.m, subvalue::kFloat), c.tour ? 3 : 4);
    const auto [cheapest, dearest] = extremes(c.m, c.tour);
    const double lower = bound.lowerBound();
    const double upper = bound.upperBound();
    EXPECT_LE(lower, c.lowerAtMost) << c.name;
    EXPECT_GE(upper, c.upperAtLeast) << c.name;
    EXPECT_LE(static_cast<long double>(lower), cheapest) << c.name;
    EXPECT_GE(static_cast<long double>(upper), dearest) << c.name;
  }
}

// Random square matrices of 3 to 7 cities, integer and float, negative
// costs included, asymmetric: the bounds enclose the cheapest and the most
// expensive path and tour found by enumeration.
TEST(OneTreeBoundTest, BoundsEncloseEveryPermutation) {
  std::mt19937 rng(461);
  int tight = 0, total = 0;
  for (int round = 0; round < 60; ++round) {
    const std::uint32_t n = 3 + static_cast<std::uint32_t>(round % 5);
    const bool floats = round % 3 == 2;
    const bool negative = round % 4 == 1;
    Matrix m(n, std::vector<double>(n, 0));
    for (std::uint32_t i = 0; i < n; ++i) {
      for (std::uint32_t j = 0; j < n; ++j) {
        if (i == j) continue;
        const double v = floats ? std::uniform_real_distribution<double>(0, 100)(rng)
                                : static_cast<double>(std::uniform_int_distribution<int>(0, 100)(rng));
        m[i][j] = negative ? v - 50 : v;
      }
    }
    for (const bool tour : {false, true}) {
      PDag dag;
      OneTreeBound bound(matrixNode(dag, m, floats ? subvalue::kFloat : subvalue::kInt), tour ? n : n + 1);
      const double lower = bound.lowerBound();
      const double upper = bound.upperBound();
      const auto [cheapest, dearest] = extremes(m, tour);
      ASSERT_TRUE(std::isfinite(lower) && std::isfinite(upper)) << matrixText(m) << (tour ? " tour" : " path");
      ASSERT_LE(static_cast<long double>(lower), cheapest)
          << matrixText(m) << (tour ? " tour" : " path") << ": lower " << lower << " above " << (double)cheapest;
      ASSERT_GE(static_cast<long double>(upper), dearest)
          << matrixText(m) << (tour ? " tour" : " path") << ": upper " << upper << " below " << (double)dearest;
      tight += cheapest - lower < 1e-6 * (1 + std::fabs((double)cheapest)) ? 1 : 0;
      ++total;
    }
  }
  // The relaxation is no vacuous bound: on such small instances it usually
  // reaches the cheapest cost.
  EXPECT_GE(tight, total / 2);
}

// Beyond 21 nodes the subgradient steps run on the sparse candidate graph.
// No enumeration reaches there, so the bounds are checked against the local
// optima of a swap search, cheapest and dearest, from random orders: every
// order's cost lies between the bounds.
TEST(OneTreeBoundTest, SparseCandidateBoundsEncloseLocallyOptimalOrders) {
  std::mt19937 rng(2000);
  for (const std::uint32_t n : {25u, 40u}) {
    Matrix m(n, std::vector<double>(n, 0));
    for (auto& row : m) {
      for (double& v : row) v = static_cast<double>(std::uniform_int_distribution<int>(0, 1000)(rng));
    }
    for (const bool tour : {false, true}) {
      const auto costOf = [&](const std::vector<std::size_t>& p) {
        long double c = 0;
        for (std::size_t i = 0; i + 1 < p.size(); ++i) c += m[p[i]][p[i + 1]];
        return tour ? c + m[p.back()][p.front()] : c;
      };
      // Swaps two positions while that lowers (sign 1) or raises (sign -1)
      // the cost.
      const auto localOptimum = [&](std::vector<std::size_t> p, int sign) {
        for (bool improved = true; improved;) {
          improved = false;
          for (std::size_t a = 0; a < n; ++a) {
            for (std::size_t b = a + 1; b < n; ++b) {
              const long double before = costOf(p);
              std::swap(p[a], p[b]);
              if (sign * (costOf(p) - before) < 0) {
                improved = true;
              } else {
                std::swap(p[a], p[b]);
              }
            }
          }
        }
        return costOf(p);
      };
      PDag dag;
      OneTreeBound bound(matrixNode(dag, m, subvalue::kInt), tour ? n : n + 1);
      const double lower = bound.lowerBound();
      const double upper = bound.upperBound();
      std::vector<std::size_t> p(n);
      std::iota(p.begin(), p.end(), 0);
      for (int start = 0; start < 5; ++start) {
        std::shuffle(p.begin(), p.end(), rng);
        const long double cheap = localOptimum(p, 1), dear = localOptimum(p, -1);
        ASSERT_LE(static_cast<long double>(lower), cheap) << matrixText(m) << (tour ? " tour" : " path");
        ASSERT_GE(static_cast<long double>(upper), dear) << matrixText(m) << (tour ? " tour" : " path");
      }
      // Not vacuous: above 0 and below n - 1 arcs of 1000, which the reads
      // bounded one by one allow.
      EXPECT_GT(lower, 0) << (tour ? "tour" : "path") << " n = " << n;
      EXPECT_LT(upper, 1000.0 * (n - 1)) << (tour ? "tour" : "path") << " n = " << n;
    }
  }
}

}  // namespace one_tree_bound_test
}  // namespace vorlan
