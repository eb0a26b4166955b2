// A precedence packing solved through the C interface: blocks of given
// weights put into periods of one capacity (sets tied by a partition),
// each block no later than the blocks that follow it
// (find(periods, a) <= find(periods, b)), the sum over the periods of the
// period index (plus an offset) times the weights placed there minimised.
// The local search detects the family (with its allocation costs when
// every period is costed), the precedence-packing initializer places every
// block, and the search reaches the brute-force optimum.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace precedence_packing_solve_test {

using local_search_solve_support::LocalSearchSolveFixture;

const std::vector<std::int64_t> kWeights{3, 2, 4, 1, 2, 3};
constexpr int kPeriods = 3;
constexpr std::int64_t kCapacity = 6;
const std::vector<std::pair<int, int>> kPrecedences{{0, 1}, {0, 2}, {1, 3}, {2, 4}, {3, 5}};

// The least sum of (period index + offset) times weight over every
// assignment that keeps the capacities and the precedences.
std::int64_t bruteForce(std::int64_t offset) {
  const int n = static_cast<int>(kWeights.size());
  std::vector<int> periodOf(static_cast<std::size_t>(n), 0);
  std::vector<std::int64_t> load(kPeriods, 0);
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  const std::function<void(int, std::int64_t)> place = [&](int i, std::int64_t cost) {
    if (i == n) {
      for (const auto& [a, b] : kPrecedences)
        if (periodOf[a] > periodOf[b]) return;
      best = std::min(best, cost);
      return;
    }
    for (int t = 0; t < kPeriods; ++t) {
      if (load[t] + kWeights[i] > kCapacity) continue;
      load[t] += kWeights[i];
      periodOf[i] = t;
      place(i + 1, cost + (t + offset) * kWeights[i]);
      load[t] -= kWeights[i];
    }
  };
  place(0, 0);
  return best;
}

struct Written {
  std::vector<int> periods;
  int objective = -1;
};

// Period t costs (t + offset) per unit of weight: with offset 0 the first
// period costs nothing, an objective term the presolve drops.
Written writeModel(VnOptimizer* o, std::int64_t offset = 0) {
  const int n = static_cast<int>(kWeights.size());
  const auto lambdaOver = [o](const std::vector<std::int64_t>& values) {
    const int table = vn_create_int_const_array(o, values.data(), static_cast<int>(values.size()));
    const int item = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    return vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, item,
                                  vn_create_expression_2(o, VN_OPERATOR_AT, table, item));
  };
  Written w;
  const int weight = lambdaOver(kWeights);
  std::vector<int> costs;
  for (int t = 0; t < kPeriods; ++t) {
    const int period = vn_create_expression_1(o, VN_OPERATOR_SET, vn_create_int_constant(o, n));
    w.periods.push_back(period);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_2(o, VN_OPERATOR_SUM, period, weight),
                                                vn_create_int_constant(o, kCapacity)));
    std::vector<std::int64_t> row;
    for (const std::int64_t x : kWeights) row.push_back((t + offset) * x);
    costs.push_back(vn_create_expression_2(o, VN_OPERATOR_SUM, period, lambdaOver(row)));
  }
  vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, w.periods.data(), kPeriods));
  const int family = vn_create_expression_n(o, VN_OPERATOR_ARRAY, w.periods.data(), kPeriods);
  for (const auto& [a, b] : kPrecedences) {
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ,
                                                vn_create_expression_2(o, VN_OPERATOR_FIND, family, vn_create_int_constant(o, a)),
                                                vn_create_expression_2(o, VN_OPERATOR_FIND, family, vn_create_int_constant(o, b))));
  }
  w.objective = vn_create_expression_n(o, VN_OPERATOR_SUM, costs.data(), kPeriods);
  vn_add_objective(o, w.objective, VN_OBJECTIVE_MINIMIZE);
  return w;
}

// The period of each block in the solution, -1 when none holds it, -2
// when several do.
std::vector<int> periodsOf(VnSolution* solution, const Written& w) {
  std::vector<int> at(kWeights.size(), -1);
  for (int t = 0; t < kPeriods; ++t) {
    VnCollection* blocks = vn_solution_collection_value(solution, w.periods[t]);
    for (int k = 0; k < vn_collection_count(blocks); ++k) {
      const auto b = static_cast<std::size_t>(vn_collection_get(blocks, k));
      at[b] = at[b] == -1 ? t : -2;
    }
  }
  return at;
}

class PrecedencePackingSolveTest : public LocalSearchSolveFixture {};

TEST_F(PrecedencePackingSolveTest, TheSearchReachesTheBruteForceOptimum) {
  // Offset 0: the first period's costs are dropped, the family has no
  // allocation costs and gets the Simple window moves; offset 1: every
  // period is costed, and the TopoSort moves and the critical multiplier
  // join in.
  const struct {
    std::int64_t offset;
    std::int64_t optimum;
    const char* costs;
  } cases[] = {{0, 12, "No allocation costs detected on precedence packing families"},
               {1, 27, "- allocation costs detected for family 0:"}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.offset);
    ASSERT_EQ(bruteForce(t.offset), t.optimum);
    log_.clear();
    OptimizerPtr o = searchOnly();
    VnOptimizer* m = o.get();
    vn_attrs_set_int(vn_params(m), "lsVerbosity", 2);
    const Written w = writeModel(m, t.offset);
    VnSolution* solution = solve(m);
    EXPECT_NE(log_.find("- family 0: 5 precedence constraints"), std::string::npos) << log_;
    EXPECT_NE(log_.find(t.costs), std::string::npos) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, w.objective), t.optimum) << log_;
    const std::vector<int> at = periodsOf(solution, w);
    std::int64_t cost = 0;
    for (std::size_t b = 0; b < at.size(); ++b) {
      ASSERT_GE(at[b], 0) << "block " << b;
      cost += (at[b] + t.offset) * kWeights[b];
    }
    for (const auto& [a, b] : kPrecedences) EXPECT_LE(at[a], at[b]) << a << " before " << b;
    EXPECT_EQ(cost, t.optimum);
  }
}

TEST_F(PrecedencePackingSolveTest, ThePrecedencePackingInitializerPlacesEveryBlock) {
  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  vn_attrs_set_int(vn_params(m), "lsVerbosity", 3);
  vn_attrs_set_llong(vn_params(m), "iterationLimit", 1);
  writeModel(m);
  solve(m);
  const std::size_t at = log_.find("InitCollectionPrecedencePacking from empty solution");
  ASSERT_NE(at, std::string::npos) << log_;
  const std::size_t end = log_.find("Decision : ", at);
  ASSERT_NE(end, std::string::npos) << log_;
  const std::string report = log_.substr(at, log_.find('\n', end) - at);
  // From the empty solution every block placed: the partition holds.
  EXPECT_NE(report.find("from empty solution : dag is feasible"), std::string::npos) << report;
  EXPECT_EQ(report.find("accepted"), std::string::npos) << report;
}

}  // namespace precedence_packing_solve_test
}  // namespace vorlan::test
