// Float costs on one machine, solved by the scheduling engine alone through
// the C interface: jobs J0..J(n-1) of fixed lengths run one after the other
// in the order of a list, each paying the square of its weighted lateness,
// pow(w * max(0, end - due), 2) (a convex cost of the end), and its energy
// times a piecewise-linear energy price of its start, e * piecewise(xs, ys,
// start), the price rising over the day. The model is detected with nothing
// lifted, and the engine reaches the least total cost that an enumeration
// of the orders gives (each order's best start times by a dynamic program
// over the horizon; with costs that never fall as a job moves later, the
// jobs of the best order run back to back from 0). With costs that do fall
// (the square of the gap to the due date, early or late, a price that rises
// and falls, an optional job that pays a price when left out) the complete
// search reaches that least cost and proves it.
//
// A second model reads interval attributes through sqrt, sin, tan, pow(x, y)
// and float min and max: it is detected with nothing lifted, and the cost
// it claims is the one its own starts give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace float_cost_solve_test {

constexpr std::int64_t kHorizon = 14;

struct Job {
  std::int64_t length = 1;
  std::int64_t due = 0;
  double weight = 1;
  double energy = 1;
  // Two-sided: the square of the weighted gap to the due date, early or
  // late, so that the cost falls as the job moves later up to its due date.
  bool twoSided = false;
};

struct Instance {
  std::vector<Job> jobs;
  std::vector<double> xs, ys;  // the energy price's breakpoints
  // A job that may be left out, paying absentPrice instead of its cost.
  std::optional<Job> optional;
  double absentPrice = 0;

  // The model's piecewise value: linear between breakpoints, constant
  // beyond the ends.
  double price(double x) const {
    if (x <= xs.front()) return ys.front();
    for (std::size_t i = 1; i < xs.size(); ++i) {
      if (x < xs[i]) return ((ys[i] - ys[i - 1]) * (x - xs[i - 1])) / (xs[i] - xs[i - 1]) + ys[i - 1];
    }
    return ys.back();
  }

  // The square of the weighted lateness (or gap) at the end.
  static double lateness(const Job& j, std::int64_t end) {
    const std::int64_t gap = end - j.due;
    const double late = j.weight * static_cast<double>(j.twoSided ? gap : std::max<std::int64_t>(0, gap));
    return late * late;
  }

  double cost(const Job& j, std::int64_t start) const {
    return lateness(j, start + j.length) + j.energy * price(static_cast<double>(start));
  }

  // The least total cost: with and without the optional job, over every
  // order of the jobs run, a dynamic program over the start times
  // (best[s] = the least cost of the jobs so far, the last one started
  // at s).
  double best() const {
    double b = bestOf(jobs);
    if (optional) {
      std::vector<Job> all = jobs;
      all.push_back(*optional);
      b = std::min(b + absentPrice, bestOf(all));
    }
    return b;
  }

  double bestOf(const std::vector<Job>& run) const {
    std::vector<int> order(run.size());
    std::iota(order.begin(), order.end(), 0);
    const double inf = std::numeric_limits<double>::infinity();
    double b = inf;
    do {
      std::vector<double> previous(static_cast<std::size_t>(kHorizon + 1), inf);
      std::int64_t previousLength = 0;
      for (std::size_t k = 0; k < order.size(); ++k) {
        const Job& j = run[static_cast<std::size_t>(order[k])];
        std::vector<double> current(previous.size(), inf);
        double before = k == 0 ? 0.0 : inf;  // least cost of a predecessor done by s
        for (std::int64_t s = 0; s + j.length <= kHorizon; ++s) {
          if (k > 0 && s - previousLength >= 0) before = std::min(before, previous[static_cast<std::size_t>(s - previousLength)]);
          if (before < inf) current[static_cast<std::size_t>(s)] = before + cost(j, s);
        }
        previous = current;
        previousLength = j.length;
      }
      for (const double v : previous) b = std::min(b, v);
    } while (std::next_permutation(order.begin(), order.end()));
    return b;
  }

  std::string text() const {
    std::ostringstream out;
    const auto jobText = [&out](const Job& j) {
      out << " length " << j.length << " due " << j.due << " weight " << j.weight << " energy " << j.energy
          << (j.twoSided ? " two-sided" : "") << "; ";
    };
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      out << "J" << i;
      jobText(jobs[i]);
    }
    if (optional) {
      out << "optional J" << jobs.size();
      jobText(*optional);
      out << "or " << absentPrice << " when left out; ";
    }
    out << "price";
    for (std::size_t i = 0; i < xs.size(); ++i) out << " (" << xs[i] << "," << ys[i] << ")";
    return out.str();
  }
};

// Costs that never fall as a job moves later (one-sided lateness, a rising
// price), or with `falling` costs that do: two-sided lateness, a price that
// rises and falls, and an optional job.
Instance randomInstance(std::mt19937& draw, bool falling = false) {
  Instance inst;
  const int n = std::uniform_int_distribution<int>(3, 4)(draw);
  const auto randomJob = [&draw, falling]() {
    Job j;
    j.length = std::uniform_int_distribution<std::int64_t>(1, 3)(draw);
    j.due = std::uniform_int_distribution<std::int64_t>(2, 10)(draw);
    j.weight = static_cast<double>(std::uniform_int_distribution<int>(1, 3)(draw)) / 2.0;
    j.energy = static_cast<double>(std::uniform_int_distribution<int>(1, 3)(draw));
    j.twoSided = falling && std::uniform_int_distribution<int>(0, 3)(draw) != 0;
    return j;
  };
  for (int i = 0; i < n; ++i) inst.jobs.push_back(randomJob());
  // Breakpoints on whole hours, values in quarters.
  std::vector<double> xs{0.0, static_cast<double>(kHorizon)};
  const int inner = std::uniform_int_distribution<int>(1, 3)(draw);
  for (int i = 0; i < inner; ++i) xs.push_back(static_cast<double>(std::uniform_int_distribution<int>(1, kHorizon - 1)(draw)));
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  for (const double x : xs) {
    inst.xs.push_back(x);
    inst.ys.push_back(static_cast<double>(std::uniform_int_distribution<int>(0, 40)(draw)) / 4.0);
  }
  if (!falling) {
    std::sort(inst.ys.begin(), inst.ys.end());
    return inst;
  }
  if (n == 3) {
    inst.optional = randomJob();
    inst.absentPrice = static_cast<double>(std::uniform_int_distribution<int>(0, 60)(draw)) / 2.0;
  }
  return inst;
}

int constant(VnOptimizer* m, std::int64_t v) { return vn_create_int_constant(m, v); }

// The model of an instance: the jobs in the order of a list holding them
// all, on one machine; the optional job kept apart from each of them when
// present. Returns the total cost.
int buildModel(VnOptimizer* m, const Instance& inst) {
  const int n = static_cast<int>(inst.jobs.size());
  std::vector<int> intervals;
  std::vector<int> costs;
  const int xs = vn_create_double_const_array(m, inst.xs.data(), static_cast<int>(inst.xs.size()));
  const int ys = vn_create_double_const_array(m, inst.ys.data(), static_cast<int>(inst.ys.size()));
  const auto jobCost = [&](const Job& j, int x) {
    const int gap = vn_create_expression_2(m, VN_OPERATOR_SUB, vn_create_expression_1(m, VN_OPERATOR_END, x), constant(m, j.due));
    const int lateness = j.twoSided ? gap : vn_create_expression_2(m, VN_OPERATOR_MAX, constant(m, 0), gap);
    const int weighted = vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_double_constant(m, j.weight), lateness);
    const int square = vn_create_expression_2(m, VN_OPERATOR_POW, weighted, vn_create_int_constant(m, 2));
    const int price = vn_create_expression_3(m, VN_OPERATOR_PIECEWISE, xs, ys, vn_create_expression_1(m, VN_OPERATOR_START, x));
    const int energy = vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_double_constant(m, j.energy), price);
    return vn_create_expression_2(m, VN_OPERATOR_SUM, square, energy);
  };
  const auto lasts = [m](int x, std::int64_t length) {
    return vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, x), constant(m, length));
  };
  for (const Job& j : inst.jobs) {
    const int x = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, constant(m, 0), constant(m, kHorizon));
    vn_add_constraint(m, lasts(x, j.length));
    intervals.push_back(x);
    costs.push_back(jobCost(j, x));
  }
  const int items = vn_create_expression_n(m, VN_OPERATOR_ARRAY, intervals.data(), n);
  const int list = vn_create_expression_1(m, VN_OPERATOR_LIST, constant(m, n));
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_COUNT, list),
                                              constant(m, n)));
  scheduling_solve::addListSequence(m, items, list);
  if (inst.optional) {
    const int y = vn_create_expression_2(m, VN_OPERATOR_OPTIONAL_INTERVAL, constant(m, 0), constant(m, kHorizon));
    const int presence = vn_create_expression_1(m, VN_OPERATOR_PRESENCE, y);
    const auto whenPresent = [m, presence](int c) { return vn_create_expression_3(m, VN_OPERATOR_IF, presence, c, constant(m, 1)); };
    vn_add_constraint(m, whenPresent(lasts(y, inst.optional->length)));
    for (const int x : intervals) {
      const auto before = [m](int a, int b) {
        return vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, a),
                                      vn_create_expression_1(m, VN_OPERATOR_START, b));
      };
      vn_add_constraint(m, whenPresent(vn_create_expression_2(m, VN_OPERATOR_OR, before(x, y), before(y, x))));
    }
    // Its cost, or the price of leaving it out, term by term; its lateness
    // cost as the piecewise function through its values at whole ends.
    const Job& j = *inst.optional;
    std::vector<double> ends;
    std::vector<double> squares;
    for (std::int64_t e = 0; e <= kHorizon; ++e) {
      ends.push_back(static_cast<double>(e));
      squares.push_back(Instance::lateness(j, e));
    }
    const int square = vn_create_expression_3(m, VN_OPERATOR_PIECEWISE,
                                              vn_create_double_const_array(m, ends.data(), static_cast<int>(ends.size())),
                                              vn_create_double_const_array(m, squares.data(), static_cast<int>(squares.size())),
                                              vn_create_expression_1(m, VN_OPERATOR_END, y));
    costs.push_back(vn_create_expression_3(m, VN_OPERATOR_IF, presence, square, vn_create_double_constant(m, inst.absentPrice)));
    const int price = vn_create_expression_3(m, VN_OPERATOR_PIECEWISE, xs, ys, vn_create_expression_1(m, VN_OPERATOR_START, y));
    costs.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_double_constant(m, j.energy),
                                           vn_create_expression_3(m, VN_OPERATOR_IF, presence, price, vn_create_double_constant(m, 0))));
  }
  const int total = vn_create_expression_n(m, VN_OPERATOR_SUM, costs.data(), static_cast<int>(costs.size()));
  vn_add_objective(m, total, VN_OBJECTIVE_MINIMIZE);
  return total;
}

class FloatCostSolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  FloatCostSolveTest() {
    settings_.debugVariable = "FLOAT_COST_DEBUG";
    settings_.advancedStats = false;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
    settings_.timeLimit = 10;
#else
    settings_.timeLimit = 2;
#endif
  }
};

TEST_F(FloatCostSolveTest, SquaredLatenessAndPiecewiseEnergyPriceReachTheEnumeratedOptimumAndLiftNothing) {
  std::mt19937 draw(4114101);
  expectEnumeratedOptimum(8, [&draw] { return randomInstance(draw); }, buildModel, Optimum::Reached);
}

// Costs that fall as a job moves later: the dives, which place jobs at
// their earliest times and postpone them, do not reach every optimum; the
// complete search does and proves it. A claimed optimum is never above the
// enumeration's, and a solve cut by its limit never claims a value below it.
TEST_F(FloatCostSolveTest, CostsThatFallAsJobsMoveLaterAreSolvedToTheEnumeratedOptimum) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
  settings_.timeLimit = 15;
#else
  settings_.timeLimit = 5;
#endif
  std::mt19937 draw(7731029);
  expectEnumeratedOptimum(10, [&draw] { return randomInstance(draw, true); }, buildModel, Optimum::Proven);
}

TEST_F(FloatCostSolveTest, FloatFunctionsOfIntervalAttributesAreDetectedWithNothingLifted) {
  OptimizerPtr o = schedulingOnly();
  VnOptimizer* m = o.get();
  std::vector<int> starts;
  for (int i = 0; i < 3; ++i) {
    const int x = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, constant(m, 0), constant(m, 8));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, x),
                                                constant(m, 2)));
    starts.push_back(vn_create_expression_1(m, VN_OPERATOR_START, x));
  }
  const auto times = [m](double c, int e) { return vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_double_constant(m, c), e); };
  const auto plus = [m](int a, double c) { return vn_create_expression_2(m, VN_OPERATOR_SUM, a, vn_create_double_constant(m, c)); };
  // sqrt(s0), sin(s1), tan(0.15 s2) (no pole within [0, 1.2]) and
  // (s0 + 1)^(0.25 s1), a power of two variables over a base of at least 1;
  // the ranges of each minimum's and maximum's operands overlap, so that
  // none is dropped as dominated.
  const int root = vn_create_expression_1(m, VN_OPERATOR_SQRT, starts[0]);
  const int wave = vn_create_expression_1(m, VN_OPERATOR_SIN, starts[1]);
  const int slope = vn_create_expression_1(m, VN_OPERATOR_TAN, times(0.15, starts[2]));
  const int power = vn_create_expression_2(m, VN_OPERATOR_POW, plus(starts[0], 1.0), times(0.25, starts[1]));
  const int low = vn_create_expression_2(m, VN_OPERATOR_MIN, root, wave);
  const int high = vn_create_expression_3(m, VN_OPERATOR_MAX, slope, power, times(2.0, wave));
  const int total = vn_create_expression_2(m, VN_OPERATOR_SUM, low, high);
  vn_add_objective(m, total, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  vn_solve(m);
  expectNoError();
  if (std::getenv("FLOAT_COST_DEBUG") != nullptr) std::fputs(log_.c_str(), stderr);

  const std::size_t detected = log_.find("Scheduling model detected");
  ASSERT_NE(detected, std::string::npos) << log_;
  const std::string line = log_.substr(detected, log_.find('\n', detected) - detected);
  EXPECT_EQ(line.find(" (lifted: "), std::string::npos) << line;
  EXPECT_EQ(log_.find("Lifting node"), std::string::npos) << log_;

  VnSolution* solution = vn_best_solution(m);
  const VnSolutionStatus status = vn_solution_status(solution);
  ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
  const auto s = [&](int i) { return static_cast<double>(vn_solution_int_value(solution, starts[static_cast<std::size_t>(i)])); };
  const double w = std::sin(s(1));
  const double own =
      std::min(std::sqrt(s(0)), w) + std::max({std::tan(0.15 * s(2)), std::pow(s(0) + 1.0, 0.25 * s(1)), 2.0 * w});
  EXPECT_NEAR(vn_solution_double_value(solution, total), own, 1e-9) << log_;
}

}  // namespace float_cost_solve_test
}  // namespace vorlan::test
