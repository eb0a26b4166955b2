// Piecewise-linear costs of an interval's end and of an optional interval's
// start, solved by the scheduling engine alone through the C interface: a
// job J0 (released at r0, of length l0) pays piecewise(xs0, ys0, end(J0));
// an optional job J1 (released at r1, after J0 when present) pays
// iif(presence(J1), piecewise(xs1, ys1, start(J1)), p), p the price of
// leaving it out. The functions have jumps and never fall, or rise and
// fall. The model is detected with nothing lifted and the engine reaches
// the least total cost an enumeration of the placements gives; with
// functions that fall, the complete search proves it.
#include <gtest/gtest.h>

#include <algorithm>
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
namespace piecewise_cost_solve_test {

constexpr std::int64_t kHorizon = 12;

struct Function {
  std::vector<double> xs, ys;

  // The model's value: linear between breakpoints, the later point winning
  // at a repeated one.
  double at(double x) const {
    double c = xs[0];
    double d = ys[0];
    for (std::size_t i = 0; i < xs.size(); ++i) {
      if (x < xs[i]) return ((ys[i] - d) * (x - c)) / (xs[i] - c) + d;
      c = xs[i];
      d = ys[i];
    }
    return d;
  }

  std::string text() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < xs.size(); ++i) out << "(" << xs[i] << "," << ys[i] << ")";
    return out.str();
  }
};

struct Instance {
  Function cost0, cost1;
  std::int64_t r0 = 0, l0 = 1, r1 = 0, l1 = 1;
  double price = 0;

  std::string text() const {
    std::ostringstream out;
    out << "J0 released " << r0 << " length " << l0 << " cost of end " << cost0.text() << "; J1 released " << r1
        << " length " << l1 << " cost of start " << cost1.text() << " or " << price << " when left out";
    return out.str();
  }

  // The least total cost over the placements.
  double best() const {
    double b = std::numeric_limits<double>::infinity();
    for (std::int64_t s0 = r0; s0 + l0 <= kHorizon; ++s0) {
      const std::int64_t e0 = s0 + l0;
      const double c0 = cost0.at(static_cast<double>(e0));
      b = std::min(b, c0 + price);
      for (std::int64_t s1 = std::max(r1, e0); s1 + l1 <= kHorizon; ++s1) b = std::min(b, c0 + cost1.at(static_cast<double>(s1)));
    }
    return b;
  }
};

// Breakpoints 0 = x0 <= ... <= x(n-1) = kHorizon on whole numbers, some
// repeated (jumps); values in thirds that never fall, so that a job pays
// more the later it runs (the search places intervals at their earliest
// times and postpones them, which reaches every optimum of such costs), or
// with `falling` values that rise and fall.
Function randomFunction(std::mt19937& draw, bool falling = false) {
  Function f;
  const int inner = std::uniform_int_distribution<int>(1, 4)(draw);
  std::vector<double> xs{0.0, static_cast<double>(kHorizon)};
  for (int i = 0; i < inner; ++i) xs.push_back(static_cast<double>(std::uniform_int_distribution<int>(1, kHorizon - 1)(draw)));
  std::sort(xs.begin(), xs.end());
  std::uniform_int_distribution<int> rise(0, 30);
  std::uniform_int_distribution<int> any(0, 60);
  int y = std::uniform_int_distribution<int>(0, 30)(draw);
  for (const double x : xs) {
    f.xs.push_back(x);
    f.ys.push_back(static_cast<double>(y) / 3.0);
    y = falling ? any(draw) : y + rise(draw);
  }
  return f;
}

Instance randomInstance(std::mt19937& draw, bool falling = false) {
  Instance inst;
  inst.cost0 = randomFunction(draw, falling);
  inst.cost1 = randomFunction(draw, falling);
  std::uniform_int_distribution<std::int64_t> length(1, 4);
  std::uniform_int_distribution<std::int64_t> release(0, 4);
  inst.l0 = length(draw);
  inst.l1 = length(draw);
  inst.r0 = release(draw);
  inst.r1 = release(draw);
  inst.price = static_cast<double>(std::uniform_int_distribution<int>(0, 40)(draw)) / 2.0;
  return inst;
}

int constant(VnOptimizer* m, std::int64_t v) { return vn_create_int_constant(m, v); }

int piecewiseOf(VnOptimizer* m, const Function& f, int x) {
  const int xs = vn_create_double_const_array(m, f.xs.data(), static_cast<int>(f.xs.size()));
  const int ys = vn_create_double_const_array(m, f.ys.data(), static_cast<int>(f.ys.size()));
  return vn_create_expression_3(m, VN_OPERATOR_PIECEWISE, xs, ys, x);
}

// The model of an instance; returns its total cost.
int buildModel(VnOptimizer* m, const Instance& inst) {
  const int j0 = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, constant(m, 0), constant(m, kHorizon));
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, j0),
                                              constant(m, inst.l0)));
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, constant(m, inst.r0),
                                              vn_create_expression_1(m, VN_OPERATOR_START, j0)));
  const int j1 = vn_create_expression_2(m, VN_OPERATOR_OPTIONAL_INTERVAL, constant(m, 0), constant(m, kHorizon));
  const int presence = vn_create_expression_1(m, VN_OPERATOR_PRESENCE, j1);
  // J1's length, release and place after J0, each read when J1 is present.
  const auto whenPresent = [m, presence](int c) {
    vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, presence, c, constant(m, 1)));
  };
  whenPresent(vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, j1),
                                     constant(m, inst.l1)));
  whenPresent(vn_create_expression_2(m, VN_OPERATOR_LEQ, constant(m, inst.r1),
                                     vn_create_expression_1(m, VN_OPERATOR_START, j1)));
  whenPresent(vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, j0),
                                     vn_create_expression_1(m, VN_OPERATOR_START, j1)));

  const int c0 = piecewiseOf(m, inst.cost0, vn_create_expression_1(m, VN_OPERATOR_END, j0));
  const int c1 = vn_create_expression_3(m, VN_OPERATOR_IF, presence,
                                        piecewiseOf(m, inst.cost1, vn_create_expression_1(m, VN_OPERATOR_START, j1)),
                                        vn_create_double_constant(m, inst.price));
  const int total = vn_create_expression_2(m, VN_OPERATOR_SUM, c0, c1);
  vn_add_objective(m, total, VN_OBJECTIVE_MINIMIZE);
  return total;
}

class PiecewiseCostSolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  PiecewiseCostSolveTest() {
    settings_.debugVariable = "PWL_DEBUG";
    settings_.advancedStats = false;
  }
};

TEST_F(PiecewiseCostSolveTest, PiecewiseCostsOfIntervalsReachTheEnumeratedOptimumAndLiftNothing) {
  std::mt19937 draw(5120391);
  expectEnumeratedOptimum(12, [&draw] { return randomInstance(draw); }, buildModel, Optimum::Reached);
}

// Functions that rise and fall, with jumps: an optimum may run a job later
// than it could, which the dives do not reach; the complete search does
// and proves it. No claimed optimum lies above the enumeration's, and no
// value below it.
TEST_F(PiecewiseCostSolveTest, CostsThatFallAsJobsMoveLaterAreSolvedToTheEnumeratedOptimum) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
  settings_.timeLimit = 15;
#else
  settings_.timeLimit = 5;
#endif
  std::mt19937 draw(6208117);
  expectEnumeratedOptimum(12, [&draw] { return randomInstance(draw, true); }, buildModel, Optimum::Proven);
}

}  // namespace piecewise_cost_solve_test
}  // namespace vorlan::test
