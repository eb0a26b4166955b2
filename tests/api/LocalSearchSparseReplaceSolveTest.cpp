// Routes over a constant distance matrix solved by the local search through
// the C interface: the sparse segment replacements run on the detected
// distance (its values are all precomputed) and change routes, the best
// routes keep every customer at most once (exactly once under a
// partition), and "moveSparseMatrixEnabled" 0 leaves both moves out of the
// pool.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_sparse_replace_solve_test {

using local_search_solve_support::LocalSearchSolveFixture;

constexpr int kRoutes = 2;
constexpr int kCustomers = 12;

class LocalSearchSparseReplaceSolveTest : public LocalSearchSolveFixture {
protected:
  int c(std::int64_t v) { return vn_create_int_constant(m_, v); }
  int e1(int op, int a) { return vn_create_expression_1(m_, op, a); }
  int e2(int op, int a, int b) { return vn_create_expression_2(m_, op, a, b); }
  int e3(int op, int a, int b, int d) { return vn_create_expression_3(m_, op, a, b, d); }

  // Routes from the depot (point 0) through the customers, partitioned, or
  // disjoint with a prize for each customer visited; the objective is
  // their total length less the prizes. Returns the lists.
  std::vector<int> write(std::uint32_t seed, bool optional) {
    std::mt19937 rng(seed);
    optional_ = optional;
    points_.assign(kCustomers + 1, {0, 0});
    for (auto& p : points_) p = {static_cast<double>(rng() % 100), static_cast<double>(rng() % 100)};
    prizes_.assign(kCustomers, 0);
    if (optional) {
      for (auto& prize : prizes_) prize = 40 + static_cast<std::int64_t>(rng() % 50);
    }
    const int prizes = vn_create_int_const_array(m_, prizes_.data(), kCustomers);
    const int a = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
    const int prizeOf = e2(VN_OPERATOR_LAMBDA_FUNCTION, a, e2(VN_OPERATOR_AT, prizes, a));
    std::vector<int> rows;
    std::vector<std::int64_t> out;
    std::vector<std::int64_t> in;
    for (int i = 1; i <= kCustomers; ++i) {
      std::vector<std::int64_t> row;
      for (int j = 1; j <= kCustomers; ++j) row.push_back(length(i, j));
      rows.push_back(vn_create_int_const_array(m_, row.data(), kCustomers));
      out.push_back(length(0, i));
      in.push_back(length(i, 0));
    }
    const int matrix = vn_create_expression_n(m_, VN_OPERATOR_ARRAY, rows.data(), kCustomers);
    const int depotOut = vn_create_int_const_array(m_, out.data(), kCustomers);
    const int depotIn = vn_create_int_const_array(m_, in.data(), kCustomers);
    std::vector<int> lists;
    std::vector<int> costs;
    for (int k = 0; k < kRoutes; ++k) {
      const int x = e1(VN_OPERATOR_LIST, c(kCustomers));
      lists.push_back(x);
      const int count = e1(VN_OPERATOR_COUNT, x);
      const int i = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
      const int arc = e3(VN_OPERATOR_AT, matrix, e2(VN_OPERATOR_AT, x, e2(VN_OPERATOR_SUB, i, c(1))),
                         e2(VN_OPERATOR_AT, x, i));
      const int between =
          e2(VN_OPERATOR_SUM, e2(VN_OPERATOR_RANGE, c(1), count), e2(VN_OPERATOR_LAMBDA_FUNCTION, i, arc));
      const int legs = e2(VN_OPERATOR_SUM, e2(VN_OPERATOR_AT, depotOut, e2(VN_OPERATOR_AT, x, c(0))),
                          e2(VN_OPERATOR_AT, depotIn, e2(VN_OPERATOR_AT, x, e2(VN_OPERATOR_SUB, count, c(1)))));
      const int route =
          e2(VN_OPERATOR_SUM, between, e3(VN_OPERATOR_IF, e2(VN_OPERATOR_GT, count, c(0)), legs, c(0)));
      costs.push_back(e2(VN_OPERATOR_SUB, route, e2(VN_OPERATOR_SUM, x, prizeOf)));
    }
    vn_add_constraint(m_, vn_create_expression_n(m_, optional ? VN_OPERATOR_DISJOINT : VN_OPERATOR_PARTITION,
                                                 lists.data(), kRoutes));
    total_ = vn_create_expression_n(m_, VN_OPERATOR_SUM, costs.data(), kRoutes);
    vn_add_objective(m_, total_, VN_OBJECTIVE_MINIMIZE);
    return lists;
  }

  std::int64_t length(int a, int b) const {
    return static_cast<std::int64_t>(
        std::lround(std::hypot(points_[a].first - points_[b].first, points_[a].second - points_[b].second)));
  }

  // Every customer on at most one route (on one under a partition); the
  // objective is the routes' length less the prizes.
  void checkRoutes(VnSolution* solution, const std::vector<int>& lists) {
    std::vector<int> seen(kCustomers, 0);
    std::int64_t total = 0;
    for (const int list : lists) {
      VnCollection* value = vn_solution_collection_value(solution, list);
      int previous = 0;
      for (int p = 0; p < vn_collection_count(value); ++p) {
        const auto customer = static_cast<int>(vn_collection_get(value, p));
        ASSERT_GE(customer, 0);
        ASSERT_LT(customer, kCustomers);
        ++seen[customer];
        total += length(previous, customer + 1) - prizes_[customer];
        previous = customer + 1;
      }
      if (previous != 0) total += length(previous, 0);
    }
    for (const int count : seen) EXPECT_EQ(count, optional_ ? std::min(count, 1) : 1);
    EXPECT_EQ(vn_solution_int_value(solution, total_), total);
  }

  std::int64_t stat(const std::string& move, const char* counter) {
    const std::string key = "ls0.moves.movesPool." + move + "." + counter;
    EXPECT_TRUE(vn_attrs_is_defined(vn_stats(m_), key.c_str())) << key;
    return vn_attrs_get_llong(vn_stats(m_), key.c_str());
  }

  VnOptimizer* m_ = nullptr;
  int total_ = -1;
  std::vector<std::pair<double, double>> points_;
  std::vector<std::int64_t> prizes_;
  bool optional_ = false;
};

// Under a partition only reorderings of a segment's own customers keep
// the routes feasible; with optional customers a path may also drop or
// take in customers, and the replacements find improvements.
TEST_F(LocalSearchSparseReplaceSolveTest, TheReplacementsChangeRoutesAndKeepEveryCustomerOnce) {
  const struct {
    const char* name;
    bool optional;
    std::uint32_t seed;
  } cases[] = {{"partition", false, 3}, {"partition", false, 8}, {"prizes", true, 3}, {"prizes", true, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.seed));
    log_.clear();
    OptimizerPtr o = searchOnly();
    m_ = o.get();
    vn_attrs_set_int(vn_params(m_), "lsCheckEnabled", 1);
    vn_attrs_set_llong(vn_params(m_), "iterationLimit", 6000);
    // Drawn often enough for both searches to meet routes they can change.
    vn_attrs_set_int(vn_params(m_), "moveListSparseReplaceWeight", 50);
    const std::vector<int> lists = write(c.seed, c.optional);
    VnSolution* solution = solve(m_);
    checkRoutes(solution, lists);
    std::int64_t changed = 0;
    std::int64_t improved = 0;
    for (const char* move : {"MoveListSparseReplaceS", "MoveListSparseReplaceR"}) {
      SCOPED_TRACE(move);
      EXPECT_GT(stat(move, "nbAttempted"), 100);
      changed += stat(move, "nbAccepted") + stat(move, "nbRejected");
      improved += stat(move, "nbImprovements");
    }
    // Some attempts changed a route and the evaluation judged it.
    EXPECT_GT(changed, 0);
    if (c.optional) {
      EXPECT_GT(improved, 0);
    }
  }
}

TEST_F(LocalSearchSparseReplaceSolveTest, SwitchedOffTheMovesAreNotInThePool) {
  OptimizerPtr o = searchOnly();
  m_ = o.get();
  vn_attrs_set_int(vn_params(m_), "moveSparseMatrixEnabled", 0);
  vn_attrs_set_llong(vn_params(m_), "iterationLimit", 1000);
  const std::vector<int> lists = write(3, true);
  VnSolution* solution = solve(m_);
  checkRoutes(solution, lists);
  for (const char* move : {"MoveListSparseReplaceS", "MoveListSparseReplaceR"}) {
    const std::string key = std::string("ls0.moves.movesPool.") + move + ".nbAttempted";
    EXPECT_FALSE(vn_attrs_is_defined(vn_stats(m_), key.c_str())) << key;
  }
}

}  // namespace local_search_sparse_replace_solve_test
}  // namespace vorlan::test
