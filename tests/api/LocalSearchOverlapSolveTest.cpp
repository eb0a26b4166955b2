// Common windows solved by the local search through the C interface: five
// items with windows [0, 4], [2, 6], [3, 8], [7, 10] and [9, 12]
// partitioned into three sets; the items of a non-empty set must share a
// stretch of length at least 1 (the smallest end minus the largest start),
// and the number of non-empty sets is minimised. Items 0 to 2 share [3, 4]
// and items 3 and 4 share [9, 10], so two sets suffice; one cannot do. At
// "lsVerbosity" 2 the log reports the one overlap group the model gives its
// sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_overlap_solve_test {

using local_search_solve_support::LocalSearchSolveFixture;

class LocalSearchOverlapSolveTest : public LocalSearchSolveFixture {};

int lookup(VnOptimizer* m, const std::vector<std::int64_t>& values) {
  const int table = vn_create_int_const_array(m, values.data(), static_cast<int>(values.size()));
  const int item = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  return vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, item, vn_create_expression_2(m, VN_OPERATOR_AT, table, item));
}

TEST_F(LocalSearchOverlapSolveTest, ItemsSharingAWindowFitInTwoSets) {
  const std::vector<std::int64_t> starts{0, 2, 3, 7, 9};
  const std::vector<std::int64_t> ends{4, 6, 8, 10, 12};
  constexpr int kItems = 5;
  constexpr int kSets = 3;
  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  vn_attrs_set_int(vn_params(m), "lsVerbosity", 2);
  const int startOf = lookup(m, starts);
  const int endOf = lookup(m, ends);
  const int zero = vn_create_int_constant(m, 0);
  const int one = vn_create_int_constant(m, 1);
  std::vector<int> sets;
  std::vector<int> used;
  for (int s = 0; s < kSets; ++s) {
    const int set = vn_create_expression_1(m, VN_OPERATOR_SET, vn_create_int_constant(m, kItems));
    sets.push_back(set);
    const int nonEmpty = vn_create_expression_2(m, VN_OPERATOR_GT, vn_create_expression_1(m, VN_OPERATOR_COUNT, set), zero);
    const int window = vn_create_expression_2(m, VN_OPERATOR_SUB, vn_create_expression_2(m, VN_OPERATOR_MIN, set, endOf),
                                              vn_create_expression_2(m, VN_OPERATOR_MAX, set, startOf));
    const int shared = vn_create_expression_2(m, VN_OPERATOR_GEQ, window, one);
    vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, nonEmpty, shared, one));
    used.push_back(nonEmpty);
  }
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, sets.data(), kSets));
  const int nonEmptySets = vn_create_expression_n(m, VN_OPERATOR_SUM, used.data(), kSets);
  vn_add_objective(m, nonEmptySets, VN_OBJECTIVE_MINIMIZE);
  VnSolution* solution = solve(m);

  EXPECT_NE(log_.find("[OverlapFixedFields]\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("- Nb OverlapFixedFields detected: 1\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("- Nb total constraints detected: 3\n"), std::string::npos) << log_;
  // Every non-empty set shares a window of length 1 or more.
  int nonEmpty = 0;
  for (int s = 0; s < kSets; ++s) {
    VnCollection* c = vn_solution_collection_value(solution, sets[s]);
    ASSERT_NE(c, nullptr);
    if (vn_collection_count(c) == 0) continue;
    ++nonEmpty;
    std::int64_t start = -1000;
    std::int64_t end = 1000;
    for (int k = 0; k < vn_collection_count(c); ++k) {
      const auto v = static_cast<std::size_t>(vn_collection_get(c, k));
      start = std::max(start, starts[v]);
      end = std::min(end, ends[v]);
    }
    EXPECT_GE(end - start, 1) << "set " << s;
  }
  EXPECT_EQ(nonEmpty, 2);
  EXPECT_EQ(vn_solution_int_value(solution, nonEmptySets), 2);
}

// Two overlap constraints on one set with the same start and end functions
// make one group that keeps the larger min overlap.
TEST_F(LocalSearchOverlapSolveTest, TheLargerMinOverlapOfACollectionIsKept) {
  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  vn_attrs_set_int(vn_params(m), "lsVerbosity", 2);
  vn_attrs_set_llong(vn_params(m), "iterationLimit", 2000);
  const int startOf = lookup(m, {0, 1, 2, 3});
  const int endOf = lookup(m, {8, 9, 10, 11});
  const int set = vn_create_expression_1(m, VN_OPERATOR_SET, vn_create_int_constant(m, 4));
  const int nonEmpty =
      vn_create_expression_2(m, VN_OPERATOR_GT, vn_create_expression_1(m, VN_OPERATOR_COUNT, set), vn_create_int_constant(m, 0));
  const int window = vn_create_expression_2(m, VN_OPERATOR_SUB, vn_create_expression_2(m, VN_OPERATOR_MIN, set, endOf),
                                            vn_create_expression_2(m, VN_OPERATOR_MAX, set, startOf));
  const int one = vn_create_int_constant(m, 1);
  for (const std::int64_t k : {2, 5}) {
    const int shared = vn_create_expression_2(m, VN_OPERATOR_GEQ, window, vn_create_int_constant(m, k));
    vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, nonEmpty, shared, one));
  }
  vn_add_objective(m, vn_create_expression_1(m, VN_OPERATOR_COUNT, set), VN_OBJECTIVE_MAXIMIZE);
  VnSolution* solution = solve(m);
  EXPECT_NE(log_.find("- Nb OverlapFixedFields detected: 1\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("- Min overlap € [ 5 ]\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("- Nb total constraints detected: 1\n"), std::string::npos) << log_;
  // Items 0 to 3 share [3, 8]: all four fit.
  EXPECT_EQ(vn_collection_count(vn_solution_collection_value(solution, set)), 4);
}

// Items 0 to 5 of types 0, 0, 1, 1, 2, 2 in three sets of at most two
// items, one type per set: each type fills a set of its own.
TEST_F(LocalSearchOverlapSolveTest, OneTypePerSetNeedsThreeSets) {
  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  const int typeOf = lookup(m, {0, 0, 1, 1, 2, 2});
  const int zero = vn_create_int_constant(m, 0);
  std::vector<int> sets;
  std::vector<int> used;
  for (int s = 0; s < 3; ++s) {
    const int set = vn_create_expression_1(m, VN_OPERATOR_SET, vn_create_int_constant(m, 6));
    sets.push_back(set);
    const int size = vn_create_expression_1(m, VN_OPERATOR_COUNT, set);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, size, vn_create_int_constant(m, 2)));
    const int types =
        vn_create_expression_1(m, VN_OPERATOR_COUNT, vn_create_expression_2(m, VN_OPERATOR_DISTINCT, set, typeOf));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, types, vn_create_int_constant(m, 1)));
    used.push_back(vn_create_expression_2(m, VN_OPERATOR_GT, size, zero));
  }
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, sets.data(), 3));
  const int nonEmptySets = vn_create_expression_n(m, VN_OPERATOR_SUM, used.data(), 3);
  vn_add_objective(m, nonEmptySets, VN_OBJECTIVE_MINIMIZE);
  VnSolution* solution = solve(m);
  EXPECT_EQ(vn_solution_int_value(solution, nonEmptySets), 3);
  for (int s = 0; s < 3; ++s) {
    VnCollection* c = vn_solution_collection_value(solution, sets[s]);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(vn_collection_count(c), 2) << "set " << s;
    EXPECT_EQ(vn_collection_get(c, 0) / 2, vn_collection_get(c, 1) / 2) << "set " << s;
  }
}

}  // namespace local_search_overlap_solve_test
}  // namespace vorlan::test
