// A single machine whose cost reads float minima and maxima, solved by the
// scheduling engine through the C interface: the model is detected whole
// (no node lifted) and the solve reaches the optimum a brute force over the
// job orders gives.
//
// Cost: sum over the jobs of max(w_j * end_j - d_j, 0.0) (a float maximum
// with a constant), plus 0.5 * max(a_0 * end_0, a_1 * end_1, a_2 * end_2)
// (a float maximum of three variables), plus min(b_0 * end_0, b_3 * end_3)
// (a float minimum of two), plus 0.25 * end_2 when end_1 <= t_1 and a
// penalty otherwise (a float conditional; 0.25 * end_2 never exceeds the
// penalty). Every term grows with every end, so each order is best
// scheduled as early as its release dates allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace float_min_max_solve_test {

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

struct Instance {
  std::array<std::int64_t, 4> lengths;
  std::array<std::int64_t, 4> releases;
  std::array<double, 4> weights;
  std::array<double, 4> dues;
  std::array<double, 3> maxFactors;
  std::array<double, 2> minFactors;
  std::int64_t threshold;
  double penalty;

  std::string text() const {
    std::ostringstream out;
    for (std::size_t j = 0; j < 4; ++j) {
      out << "job " << j << ": p " << lengths[j] << " r " << releases[j] << " w " << weights[j] << " d " << dues[j]
          << "; ";
    }
    out << "max factors " << maxFactors[0] << " " << maxFactors[1] << " " << maxFactors[2] << "; min factors "
        << minFactors[0] << " " << minFactors[1] << "; threshold " << threshold << " penalty " << penalty;
    return out.str();
  }
};

double cost(const Instance& s, const std::array<double, 4>& ends) {
  double total = 0;
  for (std::size_t j = 0; j < 4; ++j) total += std::max(s.weights[j] * ends[j] - s.dues[j], 0.0);
  total += 0.5 * std::max({s.maxFactors[0] * ends[0], s.maxFactors[1] * ends[1], s.maxFactors[2] * ends[2]});
  total += std::min(s.minFactors[0] * ends[0], s.minFactors[1] * ends[3]);
  total += ends[1] <= static_cast<double>(s.threshold) ? 0.25 * ends[2] : s.penalty;
  return total;
}

double bruteForce(const Instance& s) {
  std::array<int, 4> order{0, 1, 2, 3};
  double best = std::numeric_limits<double>::infinity();
  do {
    std::array<double, 4> ends{};
    std::int64_t time = 0;
    for (const int a : order) {
      const auto j = static_cast<std::size_t>(a);
      time = std::max(time, s.releases[j]) + s.lengths[j];
      ends[j] = static_cast<double>(time);
    }
    best = std::min(best, cost(s, ends));
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

const Instance kInstances[] = {
    {{3, 2, 4, 1}, {0, 1, 2, 5}, {1.5, 0.5, 2.0, 1.0}, {4.5, 3.0, 6.0, 2.5}, {0.7, 1.3, 0.9}, {1.1, 0.6}, 4, 9.5},
    {{5, 1, 2, 3}, {6, 0, 0, 1}, {0.25, 3.0, 1.0, 2.0}, {10.0, 1.5, 4.0, 7.0}, {2.0, 0.5, 1.5}, {0.3, 2.5}, 1, 5.0},
    {{2, 2, 2, 2}, {0, 0, 0, 0}, {1.0, 1.25, 1.5, 1.75}, {2.0, 4.0, 6.0, 8.0}, {1.0, 1.0, 1.0}, {1.0, 1.0}, 2, 5.5},
};

// The optimum is found at once; the complete search proves it only on some
// instances, so most solves run to the limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
constexpr int kTimeLimit = 20;
#else
constexpr int kTimeLimit = 5;
#endif

class FloatMinMaxSolveTest : public ApiTest {
 protected:
  OptimizerPtr schedulingOnly() {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "ls", 0);
    vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_int(params, "scheduling", 1);
    vn_attrs_set_int(params, "schedulingVerbosity", 1);
    vn_attrs_set_int(params, "timeLimit", kTimeLimit);
    vn_attrs_set_bool(params, "advancedStatsEnabled", true);
    vn_set_log_writer(o.get(), appendToLog, &log_, 0);
    return o;
  }

  std::string log_;
};

// The detection line of the scheduling trace, or an empty string.
std::string detectionLine(const std::string& log) {
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("<sched> Scheduling model detected", 0) == 0) return line;
  }
  return {};
}

TEST_F(FloatMinMaxSolveTest, DetectedWholeAndSolvedToTheBruteForceOptimum) {
  for (const Instance& s : kInstances) {
    SCOPED_TRACE(s.text());
    log_.clear();
    OptimizerPtr holder = schedulingOnly();
    VnOptimizer* o = holder.get();
    std::array<int, 4> jobs{};
    std::array<int, 4> ends{};
    for (std::size_t j = 0; j < 4; ++j) {
      jobs[j] = vn_create_expression_2(o, VN_OPERATOR_INTERVAL, vn_create_int_constant(o, 0),
                                       vn_create_int_constant(o, 40));
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_1(o, VN_OPERATOR_LENGTH, jobs[j]),
                                                  vn_create_int_constant(o, s.lengths[j])));
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_int_constant(o, s.releases[j]),
                                                  vn_create_expression_1(o, VN_OPERATOR_START, jobs[j])));
      ends[j] = vn_create_expression_1(o, VN_OPERATOR_END, jobs[j]);
    }
    for (std::size_t a = 0; a < 4; ++a) {
      for (std::size_t b = a + 1; b < 4; ++b) {
        const int before =
            vn_create_expression_2(o, VN_OPERATOR_LEQ, ends[a], vn_create_expression_1(o, VN_OPERATOR_START, jobs[b]));
        const int after =
            vn_create_expression_2(o, VN_OPERATOR_LEQ, ends[b], vn_create_expression_1(o, VN_OPERATOR_START, jobs[a]));
        vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_OR, before, after));
      }
    }
    const auto scaled = [o](int x, double c) {
      return vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, c), x);
    };
    std::vector<int> terms;
    for (std::size_t j = 0; j < 4; ++j) {
      const int late = vn_create_expression_2(o, VN_OPERATOR_SUB, scaled(ends[j], s.weights[j]),
                                              vn_create_double_constant(o, s.dues[j]));
      terms.push_back(vn_create_expression_2(o, VN_OPERATOR_MAX, late, vn_create_double_constant(o, 0.0)));
    }
    const int largest[] = {scaled(ends[0], s.maxFactors[0]), scaled(ends[1], s.maxFactors[1]),
                           scaled(ends[2], s.maxFactors[2])};
    terms.push_back(scaled(vn_create_expression_n(o, VN_OPERATOR_MAX, largest, 3), 0.5));
    terms.push_back(
        vn_create_expression_2(o, VN_OPERATOR_MIN, scaled(ends[0], s.minFactors[0]), scaled(ends[3], s.minFactors[1])));
    // A float conditional: a penalty when job 1 ends after its threshold.
    const int onTime = vn_create_expression_2(o, VN_OPERATOR_LEQ, ends[1], vn_create_int_constant(o, s.threshold));
    terms.push_back(vn_create_expression_3(o, VN_OPERATOR_IF, onTime, scaled(ends[2], 0.25),
                                           vn_create_double_constant(o, s.penalty)));
    const int objective = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
    vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
    vn_close(o);
    vn_solve(o);
    expectNoError();

    const std::string line = detectionLine(log_);
    EXPECT_FALSE(line.empty()) << log_;
    EXPECT_EQ(line.find("(lifted"), std::string::npos) << line;
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(o), "scheduling0.model.liftedNodes"), 0) << log_;

    const double optimum = bruteForce(s);
    VnSolution* solution = vn_best_solution(o);
    const VnSolutionStatus status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
    std::array<double, 4> found{};
    for (std::size_t j = 0; j < 4; ++j) found[j] = static_cast<double>(vn_solution_int_value(solution, ends[j]));
    EXPECT_NEAR(cost(s, found), optimum, 1e-9) << log_;
    EXPECT_NEAR(vn_solution_double_value(solution, objective), optimum, 1e-6) << log_;
  }
}

}  // namespace float_min_max_solve_test
}  // namespace vorlan::test
