// MipSolver on models where a point within the integrality tolerance of
// integral is worth far more than its rounding: a continuous column
// defined by a difference of integers, y = a (x0 - x1 ...), enters a row
// f <= 2^p y, so a slip of 1e-9 in the integers buys f its whole range.
// CBC takes such a point for integral, rounds it, solves the rest and
// closes its node at the rounded point's value; what it then proves is
// checked here against the enumeration of every integer point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "algorithms/MipSolverTestSupport.h"
#include "algorithms/mipsolver/MipSolver.h"

namespace vorlan::mipsolver::testing {
namespace mip_solver_rounding_test {

// max f + sum c_i x_i over integers x_i in [lower_i, upper_i], a
// continuous y = a sum s_i x_i within [yLower, yUpper], f <= amplification
// y and f <= cap.
struct ChainModel {
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<double> signs;
  std::vector<double> costs;
  double a = 1.0;
  double amplification = 1.0;
  double cap = 1.0;
  double yLower = 0.0;
  double yUpper = 0.0;

  std::size_t integers() const { return lower.size(); }

  std::string text() const {
    std::ostringstream out;
    out.precision(17);
    out << "max f";
    for (std::size_t i = 0; i < integers(); ++i) out << " + " << costs[i] << " x" << i;
    out << "\n  y = " << a << " (";
    for (std::size_t i = 0; i < integers(); ++i) out << (signs[i] > 0 ? " + x" : " - x") << i;
    out << " ), y in [" << yLower << ", " << yUpper << "]\n  f <= " << amplification << " y, f <= " << cap << "\n";
    for (std::size_t i = 0; i < integers(); ++i) out << "  x" << i << " in [" << lower[i] << ", " << upper[i] << "]\n";
    return out.str();
  }

  // The optimum over every integer point, -inf when none is feasible.
  double optimum() const {
    double best = -kInf;
    std::vector<double> x(lower);
    while (true) {
      double sum = 0.0;
      double linear = 0.0;
      for (std::size_t i = 0; i < integers(); ++i) {
        sum += signs[i] * x[i];
        linear += costs[i] * x[i];
      }
      const double y = a * sum;
      if (y >= yLower - 1e-9 && y <= yUpper + 1e-9) best = std::max(best, std::min(cap, amplification * y) + linear);
      std::size_t i = 0;
      while (i < integers() && x[i] == upper[i]) {
        x[i] = lower[i];
        ++i;
      }
      if (i == integers()) break;
      x[i] += 1.0;
    }
    return best;
  }

  // Columns x_0 .. x_{n-1}, y, f.
  void load(MipSolver& solver) const {
    const auto n = static_cast<std::int32_t>(integers());
    std::vector<double> lowers(lower), uppers(upper), objective(costs);
    lowers.push_back(yLower);
    uppers.push_back(yUpper);
    objective.push_back(0.0);
    // f's own range: what the row lets it reach below, the cap above.
    lowers.push_back(std::min(0.0, amplification * yLower) - 1.0);
    uppers.push_back(cap);
    objective.push_back(1.0);
    addColumns(solver, lowers, uppers, objective);
    for (std::int32_t j = 0; j < n; ++j) solver.setVariableIntegrality(j, Integrality::Integer);
    std::vector<std::int32_t> columns;
    std::vector<double> values;
    for (std::int32_t j = 0; j < n; ++j) {
      columns.push_back(j);
      values.push_back(-a * signs[static_cast<std::size_t>(j)]);
    }
    columns.push_back(n);
    values.push_back(1.0);
    addRow(solver, columns, values, BoundKind::Fixed, 0.0, 0.0);
    addRow(solver, {n + 1, n}, {1.0, -amplification}, BoundKind::Upper, -kInf, 0.0);
    solver.setMaximize(true);
  }
};

// Solves with or without the presolve on `threads`, within 2000 nodes; a
// limit or a run without a claim is an answer like any other here.
void optimizeWithin(MipSolver& solver, bool presolve, std::int32_t threads) {
  solver.setStringOption("presolve", presolve ? "on" : "off");
  solver.setIntParameter(kParamThreads, threads);
  solver.setIntParameter(kParamNodeLimit, 2000);
  try {
    solver.Optimize();
  } catch (const MipSolverException&) {
  }
}

ChainModel randomChain(std::mt19937& rng) {
  ChainModel m;
  std::uniform_int_distribution<int> count(2, 3);
  std::uniform_int_distribution<int> start(-4, 2);
  std::uniform_int_distribution<int> width(0, 3);
  std::uniform_int_distribution<int> sign(0, 1);
  std::uniform_int_distribution<int> cost(-2, 2);
  std::uniform_int_distribution<int> power(10, 36);
  std::uniform_real_distribution<double> scale(0.3, 3.0);
  const int n = count(rng);
  double reach = 0.0;
  for (int i = 0; i < n; ++i) {
    const double l = start(rng);
    m.lower.push_back(l);
    m.upper.push_back(l + width(rng));
    m.signs.push_back(sign(rng) == 0 ? -1.0 : 1.0);
    m.costs.push_back(0.05 * cost(rng));
    reach += std::max(std::fabs(m.lower.back()), std::fabs(m.upper.back()));
  }
  m.a = scale(rng);
  m.amplification = std::ldexp(1.0, power(rng));
  m.cap = sign(rng) == 0 ? 1.0 : 3.5;
  // y's window: around 0, at times cutting some of the points off.
  m.yLower = -m.a * reach * (sign(rng) == 0 ? 1.0 : 0.5);
  m.yUpper = m.a * reach * (sign(rng) == 0 ? 1.0 : 0.5);
  return m;
}

// Under CBC's own integrality tolerance and under lowered ones, with and
// without the presolve, on 1 and 2 threads: an optimal answer is the
// optimum within the gap, and no bound excludes the optimum.
TEST(MipSolverRoundingTest, ClaimsHoldWhereASlipIsAmplifiedThroughAContinuousColumn) {
  std::mt19937 rng(20270105);
  int optimal = 0;
  int solves = 0;
  for (int trial = 0; trial < 150; ++trial) {
    const ChainModel m = randomChain(rng);
    const double optimum = m.optimum();
    if (!std::isfinite(optimum)) continue;
    for (const double integrality : {1e-6, 1e-9}) {
      for (const bool presolve : {true, false}) {
        for (const std::int32_t threads : {1, 2}) {
          ++solves;
          MipSolver solver;
          m.load(solver);
          solver.setDoubleParameter(kParamIntegralityTolerance, integrality);
          optimizeWithin(solver, presolve, threads);
          const std::string where = m.text() + "optimum " + std::to_string(optimum) + ", integrality " +
                                    std::to_string(integrality) + (presolve ? ", presolve" : ", no presolve") +
                                    ", threads " + std::to_string(threads);
          if (solver.hasDualBound()) {
            EXPECT_GE(solver.getDualBound(), optimum - 1e-6 * std::max(1.0, std::fabs(optimum))) << where;
          }
          // An optimal answer is no worse than the optimum. It may be
          // better: CLP holds its scaled rows to its tolerance, which lets
          // f pass 2^p y by up to 2^p times it (the engine's claims gate
          // sends such models unscaled).
          if (solver.getStatus() == SolveStatus::Optimal) {
            ++optimal;
            EXPECT_GE(solver.getObjectiveValue(), optimum - 1e-4 * std::max(1.0, std::fabs(optimum)) - 1e-6) << where;
          }
        }
      }
    }
  }
  // Most of these are proven.
  EXPECT_GT(optimal, solves / 2) << optimal << " of " << solves;
}

// min 1671655 b + 36198574.5 x over b binary, x in {0, 1, 2}, with y =
// (-222.8264665603638 b + 76.31786251068115 x) / 1.9073486328125e-06 at
// most -8.4e-7: (0, 0) misses y's bound by 8.4e-7, and only b = 1, x = 0
// (y at its lower bound -116825242.5) is feasible. Unscaled under the
// lowered tolerances, CBC's feasibility pump took (0, 0) as its incumbent,
// cut off the node of b = 1 against it, then dropped it, and the search
// ended with no solution: infeasible. Within the facade's own check of a
// point (1e-6), (0, 0) holds and 0 is the optimum; an optimal answer is
// one of the two values, and no run claims the model infeasible.
TEST(MipSolverRoundingTest, AnIncumbentCbcDropsLeavesNoInfeasibilityProven) {
  for (const std::int32_t threads : {1, 2}) {
    for (const bool presolve : {true, false}) {
      MipSolver solver;
      addColumns(solver, {0.0, 0.0, -116825242.5}, {1.0, 2.0, -8.377426887989989e-07}, {1671655.0, 36198574.5, 0.0});
      solver.setVariableIntegrality(0, Integrality::Integer);
      solver.setVariableIntegrality(1, Integrality::Integer);
      addRow(solver, {0, 1, 2}, {-222.8264665603638, 76.31786251068115, -1.9073486328125e-06}, BoundKind::Fixed, 0.0,
             0.0);
      solver.setDoubleParameter(kParamIntegralityTolerance, 3.18489e-09);
      solver.setDoubleParameter(kParamPrimalFeasibilityTolerance, 3.18489e-09);
      optimizeWithin(solver, presolve, threads);
      const std::string where = "threads " + std::to_string(threads) + (presolve ? ", presolve" : ", no presolve");
      EXPECT_NE(solver.getStatus(), SolveStatus::Infeasible) << where;
      if (solver.getStatus() == SolveStatus::Optimal) {
        const double value = solver.getObjectiveValue();
        EXPECT_TRUE(std::fabs(value) <= 1e-3 || std::fabs(value - 1671655.0) <= 1e-3) << value << ", " << where;
      }
      if (solver.hasDualBound()) {
        EXPECT_LE(solver.getDualBound(), 1671655.0 + 1e-3) << where;
      }
    }
  }
}

}  // namespace mip_solver_rounding_test
}  // namespace vorlan::mipsolver::testing
