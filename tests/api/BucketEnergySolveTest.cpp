// Energy limits per time bucket, written through the C interface as sums of
// height x count(intersection(range(lo, hi), task)): the scheduling engine
// takes all of them as one bucket-energy expression (nothing is lifted)
// and reaches the optimum a brute force over the start times gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace bucket_energy_solve_test {

constexpr int kTasks = 4;
constexpr int kBuckets = 4;
constexpr std::int64_t kBucketWidth = 4;
constexpr std::int64_t kHorizon = kBuckets * kBucketWidth;

struct Instance {
  std::array<std::int64_t, kTasks> lengths{};
  std::array<std::int64_t, kTasks> heights{};
  std::array<std::int64_t, kTasks> weights{};
  std::array<std::int64_t, kBuckets> limits{};

  std::string text() const {
    std::ostringstream s;
    for (int i = 0; i < kTasks; ++i) s << "task " << i << ": p " << lengths[i] << " h " << heights[i] << " w " << weights[i] << "\n";
    for (int b = 0; b < kBuckets; ++b) s << "bucket " << b << " limit " << limits[b] << "\n";
    return s.str();
  }
};

std::int64_t overlap(std::int64_t s, std::int64_t e, std::int64_t lo, std::int64_t hi) {
  return std::max<std::int64_t>(0, std::min(e, hi) - std::max(s, lo));
}

// The least weighted sum of ends over every start assignment within the
// horizon that keeps each bucket's energy within its limit; -1 when none.
std::int64_t bruteForce(const Instance& in) {
  std::int64_t best = -1;
  std::array<std::int64_t, kTasks> start{};
  const auto search = [&](auto&& self, int i) -> void {
    if (i == kTasks) {
      for (int b = 0; b < kBuckets; ++b) {
        std::int64_t energy = 0;
        for (int k = 0; k < kTasks; ++k) {
          energy += in.heights[k] * overlap(start[k], start[k] + in.lengths[k], b * kBucketWidth, (b + 1) * kBucketWidth);
        }
        if (energy > in.limits[b]) return;
      }
      std::int64_t cost = 0;
      for (int k = 0; k < kTasks; ++k) cost += in.weights[k] * (start[k] + in.lengths[k]);
      if (best < 0 || cost < best) best = cost;
      return;
    }
    for (std::int64_t s = 0; s + in.lengths[i] <= kHorizon; ++s) {
      start[i] = s;
      self(self, i + 1);
    }
  };
  search(search, 0);
  return best;
}

class BucketEnergySolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  BucketEnergySolveTest() {
    // Level 2 traces every lifted node.
    settings_.verbosity = 2;
  }
};

// The energy of each bucket written out term by term, or as a sum over
// range(0, n) of heights[i] * count(intersection(window, tasks[i])) with
// the heights in a constant table.
class BucketEnergyFormTest : public BucketEnergySolveTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BucketEnergyFormTest, EnergyLimitsPerBucketReachTheBruteForceOptimum) {
  const bool funSum = GetParam();
  std::mt19937 draw(37131);
  int solved = 0;
  for (int round = 0; round < 3; ++round) {
    Instance in;
    for (int i = 0; i < kTasks; ++i) {
      in.lengths[i] = 2 + static_cast<std::int64_t>(draw() % 3);
      in.heights[i] = 1 + static_cast<std::int64_t>(draw() % 3);
      in.weights[i] = 1 + static_cast<std::int64_t>(draw() % 4);
    }
    for (int b = 0; b < kBuckets; ++b) in.limits[b] = 5 + static_cast<std::int64_t>(draw() % 4);
    const std::int64_t best = bruteForce(in);
    SCOPED_TRACE(in.text());
    if (best < 0) continue;
    ++solved;
    log_.clear();
    OptimizerPtr o = schedulingOnly();
    VnOptimizer* m = o.get();
    std::array<int, kTasks> tasks{};
    std::vector<int> ends;
    for (int i = 0; i < kTasks; ++i) {
      tasks[i] = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, vn_create_int_constant(m, 0),
                                        vn_create_int_constant(m, kHorizon));
      const int length = vn_create_expression_1(m, VN_OPERATOR_LENGTH, tasks[i]);
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, length, vn_create_int_constant(m, in.lengths[i])));
      const int end = vn_create_expression_1(m, VN_OPERATOR_END, tasks[i]);
      ends.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, in.weights[i]), end));
    }
    const int taskArray = vn_create_expression_n(m, VN_OPERATOR_ARRAY, tasks.data(), kTasks);
    const int heightTable = vn_create_int_const_array(m, in.heights.data(), kTasks);
    for (int b = 0; b < kBuckets; ++b) {
      const int window = vn_create_expression_2(m, VN_OPERATOR_RANGE, vn_create_int_constant(m, b * kBucketWidth),
                                                vn_create_int_constant(m, (b + 1) * kBucketWidth));
      int energy = -1;
      if (funSum) {
        const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
        const int task = vn_create_expression_2(m, VN_OPERATOR_AT, taskArray, i);
        const int length =
            vn_create_expression_1(m, VN_OPERATOR_COUNT, vn_create_expression_2(m, VN_OPERATOR_INTERSECTION, window, task));
        const int body = vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_expression_2(m, VN_OPERATOR_AT, heightTable, i), length);
        const int tasksRange = vn_create_expression_2(m, VN_OPERATOR_RANGE, vn_create_int_constant(m, 0), vn_create_int_constant(m, kTasks));
        energy = vn_create_expression_2(m, VN_OPERATOR_SUM, tasksRange, vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, body));
      } else {
        std::vector<int> terms;
        for (int i = 0; i < kTasks; ++i) {
          const int common = vn_create_expression_2(m, VN_OPERATOR_INTERSECTION, window, tasks[i]);
          const int length = vn_create_expression_1(m, VN_OPERATOR_COUNT, common);
          terms.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, in.heights[i]), length));
        }
        energy = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), kTasks);
      }
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, energy, vn_create_int_constant(m, in.limits[b])));
    }
    const int objective = vn_create_expression_n(m, VN_OPERATOR_SUM, ends.data(), kTasks);
    vn_add_objective(m, objective, VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    EXPECT_NE(log_.find("Scheduling model detected"), std::string::npos) << log_;
    EXPECT_EQ(log_.find("Lifting node"), std::string::npos) << log_;
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(m), "scheduling0.model.liftedNodes"), 0) << log_;
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(m), "scheduling0.model.buckets"), 1) << log_;
    VnSolution* solution = vn_best_solution(m);
    const VnSolutionStatus status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, objective), best) << log_;
  }
  EXPECT_GT(solved, 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, BucketEnergyFormTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "FunSum" : "Explicit"; });

}  // namespace bucket_energy_solve_test
}  // namespace vorlan::test
