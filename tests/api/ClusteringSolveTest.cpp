// A clustering solved through the C interface: the points 0, 1, 2, 10, 11
// and 12 split into two sets of three (a partition), minimising the sum
// over the sets of the distances |p - q| over the ordered pairs of points
// in the same set, written as fun_sum(S, i => fun_sum(S, j => D[i][j])).
// The local search finds the family's distance matrix and reaches the
// optimum 16 (each group of three close points together).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace clustering_solve_test {

using local_search_solve_support::LocalSearchSolveFixture;

const std::vector<std::int64_t> kPoints{0, 1, 2, 10, 11, 12};
constexpr int kSets = 2;

// The least objective over every split into two sets of three.
std::int64_t bruteForce() {
  const int n = static_cast<int>(kPoints.size());
  std::int64_t best = -1;
  for (int mask = 0; mask < (1 << n); ++mask) {
    if (__builtin_popcount(static_cast<unsigned>(mask)) != n / 2) continue;
    std::int64_t cost = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (((mask >> i) & 1) == ((mask >> j) & 1)) cost += std::llabs(kPoints[i] - kPoints[j]);
    if (best < 0 || cost < best) best = cost;
  }
  return best;
}

struct Written {
  std::vector<int> sets;
  int objective = -1;
};

Written writeModel(VnOptimizer* o) {
  const int n = static_cast<int>(kPoints.size());
  std::vector<int> rows;
  for (int i = 0; i < n; ++i) {
    std::vector<std::int64_t> row;
    for (int j = 0; j < n; ++j) row.push_back(std::llabs(kPoints[i] - kPoints[j]));
    rows.push_back(vn_create_int_const_array(o, row.data(), n));
  }
  const int distances = vn_create_expression_n(o, VN_OPERATOR_ARRAY, rows.data(), n);
  Written w;
  std::vector<int> terms;
  for (int t = 0; t < kSets; ++t) {
    const int set = vn_create_expression_1(o, VN_OPERATOR_SET, vn_create_int_constant(o, n));
    w.sets.push_back(set);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_1(o, VN_OPERATOR_COUNT, set),
                                                vn_create_int_constant(o, n / kSets)));
    const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    const int j = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    const int inner = vn_create_expression_2(
        o, VN_OPERATOR_SUM, set,
        vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, j, vn_create_expression_3(o, VN_OPERATOR_AT, distances, i, j)));
    terms.push_back(vn_create_expression_2(o, VN_OPERATOR_SUM, set,
                                           vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, inner)));
  }
  vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, w.sets.data(), kSets));
  w.objective = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), kSets);
  vn_add_objective(o, w.objective, VN_OBJECTIVE_MINIMIZE);
  return w;
}

class ClusteringSolveTest : public LocalSearchSolveFixture {};

TEST_F(ClusteringSolveTest, TheSearchReachesTheBruteForceOptimum) {
  ASSERT_EQ(bruteForce(), 16);
  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  vn_attrs_set_int(vn_params(m), "lsVerbosity", 2);
  const Written w = writeModel(m);
  VnSolution* solution = solve(m);
  EXPECT_NE(log_.find("--- Distance matrix clustering ---"), std::string::npos) << log_;
  EXPECT_EQ(vn_solution_int_value(solution, w.objective), 16) << log_;
  // Each set holds one group of close points.
  for (const int set : w.sets) {
    VnCollection* points = vn_solution_collection_value(solution, set);
    ASSERT_EQ(vn_collection_count(points), 3);
    const bool low = vn_collection_get(points, 0) < 3;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(vn_collection_get(points, k) < 3, low);
  }
}

TEST_F(ClusteringSolveTest, TheClusteringInitializerSplitsThePointsAroundTwoCentres) {
  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  vn_attrs_set_int(vn_params(m), "lsVerbosity", 3);
  vn_attrs_set_llong(vn_params(m), "iterationLimit", 1);
  // The repartition comes first and would fill the sets alone.
  vn_attrs_set_bool(vn_params(m), "initCollectionRepartitionEnabled", false);
  writeModel(m);
  solve(m);
  const std::size_t at = log_.find("InitCollectionClusteringDistance from empty solution");
  ASSERT_NE(at, std::string::npos) << log_;
  const std::size_t end = log_.find("Decision : ", at);
  ASSERT_NE(end, std::string::npos) << log_;
  const std::string report = log_.substr(at, log_.find('\n', end) - at);
  // The empty start violates the partition and the sizes; the centres fall
  // in the two groups and each set takes the three points nearest its own,
  // which is already the optimum.
  EXPECT_NE(report.find("from empty solution : dag is feasible, Obj = (16)"), std::string::npos) << report;
}

}  // namespace clustering_solve_test
}  // namespace vorlan::test
