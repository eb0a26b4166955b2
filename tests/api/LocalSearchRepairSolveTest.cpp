// The collection repairers in a solve through libvorlan.so: a tour list
// that must hold every customer, started empty, is filled by the list-size
// repair; bins under a partition, started from a packing with duplicated
// and unpacked items, lose the duplicates and receive the items through the
// family repairs. The collection and list initializers are off, so the
// start is the given (or empty) solution; the repair lines of the trace
// show which repairer acted. A set model's super group and intersection
// are reported by the set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_repair_solve_test {

std::vector<std::int64_t> collectionValues(VnSolution* solution, int e) {
  VnCollection* c = vn_solution_collection_value(solution, e);
  std::vector<std::int64_t> values;
  if (c == nullptr) return values;
  for (int k = 0; k < vn_collection_count(c); ++k) values.push_back(vn_collection_get(c, k));
  return values;
}

// The line of the trace that reports the first run of `repairer`, empty
// when it never ran.
std::string repairLine(const std::string& log, const std::string& repairer) {
  const std::size_t at = log.find(repairer + " : ");
  if (at == std::string::npos) return "";
  return log.substr(at, log.find('\n', at) - at);
}

class LocalSearchRepairSolveTest : public local_search_solve_support::LocalSearchSolveFixture {
protected:
  OptimizerPtr repairOnly(std::int64_t iterations) {
    OptimizerPtr o = searchOnly();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_llong(params, "iterationLimit", iterations);
    vn_attrs_set_int(params, "lsVerbosity", 3);
    vn_attrs_set_int(params, "initCollectionEnabled", 0);
    vn_attrs_set_int(params, "initListEnabled", 0);
    return o;
  }
};

TEST_F(LocalSearchRepairSolveTest, EmptyTourIsFilledWithEveryCustomerByTheListSizeRepair) {
  constexpr int n = 40;
  std::mt19937 rng(41);
  std::vector<double> x(n), y(n);
  for (int i = 0; i < n; ++i) {
    x[i] = static_cast<double>(rng() % 1000);
    y[i] = static_cast<double>(rng() % 1000);
  }
  OptimizerPtr owner = repairOnly(200);
  VnOptimizer* o = owner.get();
  std::vector<int> rows;
  for (int i = 0; i < n; ++i) {
    std::vector<std::int64_t> row;
    for (int j = 0; j < n; ++j) row.push_back(std::llround(std::hypot(x[i] - x[j], y[i] - y[j])));
    rows.push_back(vn_create_int_const_array(o, row.data(), n));
  }
  const int matrix = vn_create_expression_n(o, VN_OPERATOR_ARRAY, rows.data(), n);
  const auto c = [&](std::int64_t v) { return vn_create_int_constant(o, v); };
  const int tour = vn_create_expression_1(o, VN_OPERATOR_LIST, c(n));
  const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, tour);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, count, c(n)));
  const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int arc = vn_create_expression_3(
      o, VN_OPERATOR_AT, matrix,
      vn_create_expression_2(o, VN_OPERATOR_AT, tour, vn_create_expression_2(o, VN_OPERATOR_SUB, i, c(1))),
      vn_create_expression_2(o, VN_OPERATOR_AT, tour, i));
  const int length = vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_2(o, VN_OPERATOR_RANGE, c(1), count),
                                            vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, arc));
  vn_add_objective(o, length, VN_OBJECTIVE_MINIMIZE);
  VnSolution* solution = solve(o);
  const std::string line = repairLine(log_, "RepairListSize");
  EXPECT_NE(line, "") << log_;
  EXPECT_NE(line.find("now there are 0"), std::string::npos) << line;
  std::vector<std::int64_t> values = collectionValues(solution, tour);
  std::sort(values.begin(), values.end());
  std::vector<std::int64_t> all;
  for (int v = 0; v < n; ++v) all.push_back(v);
  EXPECT_EQ(values, all) << log_;
}

TEST_F(LocalSearchRepairSolveTest, BinsUnderAPartitionLoseDuplicatesAndReceiveUnpackedItems) {
  constexpr int n = 20;
  constexpr int k = 5;
  OptimizerPtr owner = repairOnly(50);
  VnOptimizer* o = owner.get();
  std::vector<int> bins;
  for (int b = 0; b < k; ++b) bins.push_back(vn_create_expression_1(o, VN_OPERATOR_SET, vn_create_int_constant(o, n)));
  vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, bins.data(), k));
  // The bins used, minimised: a partition holds every item once whatever
  // the bins.
  std::vector<int> used;
  for (const int bin : bins) {
    used.push_back(vn_create_expression_2(o, VN_OPERATOR_GT, vn_create_expression_1(o, VN_OPERATOR_COUNT, bin),
                                          vn_create_int_constant(o, 0)));
  }
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, used.data(), k), VN_OBJECTIVE_MINIMIZE);
  vn_close(o);
  // Items 0 .. 9 twice each (in bins b and b + 1), items 10 .. 19 nowhere.
  VnSolution* initial = vn_best_solution(o);
  for (int v = 0; v < 10; ++v) {
    vn_solution_collection_add(initial, bins[v % k], v);
    vn_solution_collection_add(initial, bins[(v + 1) % k], v);
  }
  expectNoError();
  vn_solve(o);
  expectNoError();
  VnSolution* solution = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(solution);
  EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
  EXPECT_NE(repairLine(log_, "RepairFamilyUnder"), "") << log_;
  EXPECT_NE(repairLine(log_, "RepairFamilyOver"), "") << log_;
  std::vector<int> holders(n, 0);
  for (const int bin : bins) {
    for (const std::int64_t v : collectionValues(solution, bin)) ++holders[static_cast<std::size_t>(v)];
  }
  for (int v = 0; v < n; ++v) EXPECT_EQ(holders[static_cast<std::size_t>(v)], 1) << "item " << v << '\n' << log_;
}

// Two sets over 0 .. 5: 1 in A exactly when 2 in B, at most one common
// value, as many values as possible. At "lsVerbosity" 2 the set-up reports
// the super groups and the intersection it detected; the search keeps the
// link.
TEST_F(LocalSearchRepairSolveTest, DetectedSuperGroupsAndIntersectionsAreReportedAndKept) {
  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  vn_attrs_set_int(vn_params(o), "lsVerbosity", 2);
  vn_attrs_set_llong(vn_params(o), "iterationLimit", 2000);
  const auto c = [&](std::int64_t v) { return vn_create_int_constant(o, v); };
  const int a = vn_create_expression_1(o, VN_OPERATOR_SET, c(6));
  const int b = vn_create_expression_1(o, VN_OPERATOR_SET, c(6));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_2(o, VN_OPERATOR_CONTAINS, a, c(1)),
                                              vn_create_expression_2(o, VN_OPERATOR_CONTAINS, b, c(2))));
  const int common = vn_create_expression_2(o, VN_OPERATOR_INTERSECTION, a, b);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_1(o, VN_OPERATOR_COUNT, common), c(1)));
  const int total = vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_1(o, VN_OPERATOR_COUNT, a),
                                           vn_create_expression_1(o, VN_OPERATOR_COUNT, b));
  vn_add_objective(o, total, VN_OBJECTIVE_MAXIMIZE);
  VnSolution* solution = solve(o);
  // The link makes one super group of two memberships.
  EXPECT_NE(log_.find("[SuperGroupFixedFields]"), std::string::npos) << log_;
  EXPECT_NE(log_.find("- Number of super groups detected: 1\n"), std::string::npos) << log_;
  EXPECT_NE(log_.find("- Super groups cardinality: [ 2 ]"), std::string::npos) << log_;
  EXPECT_NE(log_.find("[IntersectionFixedFields]"), std::string::npos) << log_;
  EXPECT_NE(log_.find("- Nb IntersectionFixedFields detected: 1\n"), std::string::npos) << log_;
  // 6 + 6 values with one in common at most: 7.
  EXPECT_EQ(vn_solution_int_value(solution, total), 7) << log_;
  const std::vector<std::int64_t> inA = collectionValues(solution, a);
  const std::vector<std::int64_t> inB = collectionValues(solution, b);
  const bool one = std::find(inA.begin(), inA.end(), 1) != inA.end();
  const bool two = std::find(inB.begin(), inB.end(), 2) != inB.end();
  EXPECT_EQ(one, two);
}

// Three empty sets over 0 .. 9 must share at least three values, as few
// values in all as possible. With the single-set additions, removals and
// replacements off and no start solution, only the moves that add values
// to every set of the intersection at once change the sets: the search
// reaches a feasible solution whose three sets are equal and hold at least
// three values.
TEST_F(LocalSearchRepairSolveTest, ValuesAreAddedToEverySetOfABoundedIntersection) {
  OptimizerPtr owner = searchOnly();
  VnOptimizer* o = owner.get();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "lsVerbosity", 2);
  vn_attrs_set_llong(params, "iterationLimit", 3000);
  vn_attrs_set_int(params, "initCollectionEnabled", 0);
  vn_attrs_set_int(params, "moveSetBasicEnabled", 0);
  const auto c = [&](std::int64_t v) { return vn_create_int_constant(o, v); };
  std::vector<int> sets;
  for (int s = 0; s < 3; ++s) sets.push_back(vn_create_expression_1(o, VN_OPERATOR_SET, c(10)));
  const int common = vn_create_expression_2(o, VN_OPERATOR_INTERSECTION, sets[0],
                                            vn_create_expression_2(o, VN_OPERATOR_INTERSECTION, sets[1], sets[2]));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, vn_create_expression_1(o, VN_OPERATOR_COUNT, common), c(3)));
  std::vector<int> sizes;
  for (const int s : sets) sizes.push_back(vn_create_expression_1(o, VN_OPERATOR_COUNT, s));
  const int total = vn_create_expression_n(o, VN_OPERATOR_SUM, sizes.data(), 3);
  vn_add_objective(o, total, VN_OBJECTIVE_MINIMIZE);
  VnSolution* solution = solve(o);
  EXPECT_NE(log_.find("[IntersectionFixedFields]"), std::string::npos) << log_;
  const std::vector<std::int64_t> first = collectionValues(solution, sets[0]);
  EXPECT_GE(first.size(), 3u) << log_;
  for (int s = 1; s < 3; ++s) EXPECT_EQ(collectionValues(solution, sets[s]), first) << log_;
  EXPECT_EQ(vn_solution_int_value(solution, total), 3 * static_cast<std::int64_t>(first.size()));
}

}  // namespace local_search_repair_solve_test
}  // namespace vorlan::test
