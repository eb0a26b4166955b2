// MipSolver::Optimize: statuses, results, duals, limits, warm starts and
// dual rays.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "algorithms/MipSolverTestSupport.h"
#include "core/SanitizerSupport.h"
#include "algorithms/mipsolver/MipSolver.h"

namespace vorlan::mipsolver::testing {
namespace mip_solver_optimize_test {

// Checks c - A'y = d for every column, and complementary slackness and the
// dual signs of an optimal basis (minimisation signs times the sense).
void expectDualsConsistent(MipSolver& solver, bool maximize) {
  const std::int32_t rows = solver.constraintCount();
  const std::int32_t columns = solver.variableCount();
  std::vector<double> aty(static_cast<std::size_t>(columns), 0.0);
  for (std::int32_t i = 0; i < rows; ++i) {
    for (const auto& [j, a] : rowOf(solver, i)) aty[j] += a * solver.getConstraintDual(i);
  }
  const double sense = maximize ? -1.0 : 1.0;
  for (std::int32_t j = 0; j < columns; ++j) {
    const double d = solver.getReducedCost(j);
    EXPECT_NEAR(solver.getObjectiveCoefficient(j) - aty[j], d, 1e-9) << "column " << j;
    const double x = solver.getVariableValue(j);
    if (x > solver.getVariableLower(j) + 1e-9 && x < solver.getVariableUpper(j) - 1e-9) {
      EXPECT_NEAR(0.0, d, 1e-9) << "column " << j;
    } else if (x <= solver.getVariableLower(j) + 1e-9) {
      EXPECT_GE(sense * d, -1e-9) << "column " << j;
    } else {
      EXPECT_LE(sense * d, 1e-9) << "column " << j;
    }
  }
  std::int32_t basic = 0;
  for (std::int32_t i = 0; i < rows; ++i) basic += solver.getConstraintBasisStatus(i) == BasisStatus::Basic;
  for (std::int32_t j = 0; j < columns; ++j) basic += solver.getVariableBasisStatus(j) == BasisStatus::Basic;
  EXPECT_EQ(rows, basic);
}

TEST(MipSolverOptimizeTest, LpOptimumWithDualsInBothSenses) {
  for (bool maximize : {true, false}) {
    MipSolver solver;
    buildSmallLp(solver, maximize);
    ASSERT_EQ(0, optimizeCode(solver));
    const double optimum = maximize ? 11.0 : -11.0;
    EXPECT_EQ(SolveStatus::Optimal, solver.getStatus());
    EXPECT_DOUBLE_EQ(optimum, solver.getObjectiveValue());
    EXPECT_DOUBLE_EQ(optimum, solver.getDualBound());
    EXPECT_TRUE(solver.hasObjectiveValue());
    EXPECT_TRUE(solver.hasDualBound());
    EXPECT_NEAR(3.0, solver.getVariableValue(0), 1e-9);
    EXPECT_NEAR(1.0, solver.getVariableValue(1), 1e-9);
    EXPECT_NEAR(4.0, solver.getConstraintValue(0), 1e-9);
    EXPECT_NEAR(6.0, solver.getConstraintValue(1), 1e-9);
    // Row 1 binds with the dual 2/3 of the objective's sign.
    EXPECT_NEAR(maximize ? 2.0 / 3.0 : -2.0 / 3.0, solver.getConstraintDual(1), 1e-9);
    EXPECT_EQ(BasisStatus::Upper, solver.getConstraintBasisStatus(1));
    EXPECT_EQ(BasisStatus::Upper, solver.getVariableBasisStatus(0));
    expectDualsConsistent(solver, maximize);
  }
}

// A larger random LP with ranged, equality and one-sided rows and columns.
void buildRandomLp(MipSolver& solver, std::uint32_t seed, std::int32_t rows, std::int32_t columns) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> lowers;
  std::vector<double> uppers;
  std::vector<double> costs;
  for (std::int32_t j = 0; j < columns; ++j) {
    lowers.push_back(j % 5 == 0 ? -2.0 : 0.0);
    uppers.push_back(j % 7 == 0 ? kInf : 5.0 + 5.0 * unit(rng));
    costs.push_back(unit(rng) - 0.7);
  }
  addColumns(solver, lowers, uppers, costs);
  for (std::int32_t i = 0; i < rows; ++i) {
    std::vector<std::int32_t> index;
    std::vector<double> value;
    for (std::int32_t j = 0; j < columns; ++j) {
      if (unit(rng) < 0.3) {
        index.push_back(j);
        value.push_back(0.2 + unit(rng));
      }
    }
    const double rhs = 5.0 + 10.0 * unit(rng);
    switch (i % 3) {
      case 0:
        addRow(solver, index, value, BoundKind::Upper, -kInf, rhs);
        break;
      case 1:
        addRow(solver, index, value, BoundKind::Ranged, -rhs, rhs);
        break;
      default:
        addRow(solver, index, value, BoundKind::Lower, -rhs, 0.0);
        break;
    }
  }
}

TEST(MipSolverOptimizeTest, DualsSatisfyReducedCostIdentityOnRandomLps) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    for (bool maximize : {false, true}) {
      MipSolver solver;
      buildRandomLp(solver, seed, 25, 40);
      solver.setMaximize(maximize);
      if (maximize) {
        for (std::int32_t j = 0; j < solver.variableCount(); ++j) {
          solver.setObjectiveCoefficient(j, -solver.getObjectiveCoefficient(j));
        }
      }
      ASSERT_EQ(0, optimizeCode(solver)) << seed;
      ASSERT_EQ(SolveStatus::Optimal, solver.getStatus()) << seed;
      expectDualsConsistent(solver, maximize);
    }
  }
}

TEST(MipSolverOptimizeTest, InfeasibleAndUnboundedReturnNormally) {
  struct Case {
    bool mip;
    bool maximize;
    bool infeasible;
  };
  for (const Case c : {Case{false, false, true}, Case{false, true, true}, Case{true, false, true},
                       Case{true, true, true}, Case{false, false, false}, Case{true, false, false}}) {
    MipSolver solver;
    // x + y >= 5 with x, y <= 2 is infeasible; without upper bounds and
    // with cost -1 it is unbounded.
    addColumns(solver, {0.0, 0.0},
               c.infeasible ? std::vector<double>{2.0, 2.0} : std::vector<double>{kInf, kInf},
               c.infeasible ? std::vector<double>{1.0, 1.0} : std::vector<double>{-1.0, -1.0});
    addRow(solver, {0, 1}, {1.0, 1.0}, BoundKind::Lower, 5.0, 0.0);
    if (c.mip) solver.setVariableIntegrality(0, Integrality::Integer);
    if (c.maximize) {
      solver.setMaximize(true);
      solver.setObjectiveCoefficient(0, -solver.getObjectiveCoefficient(0));
      solver.setObjectiveCoefficient(1, -solver.getObjectiveCoefficient(1));
    }
    ASSERT_EQ(0, optimizeCode(solver)) << c.mip << c.maximize << c.infeasible;
    EXPECT_EQ(c.infeasible ? SolveStatus::Infeasible : SolveStatus::Unbounded, solver.getStatus());
    // A MIP states the worst objective and the best bound; an LP does so
    // only when its run left a point.
    if (c.infeasible && (c.mip || solver.hasObjectiveValue())) {
      EXPECT_EQ(c.maximize ? -kInf : kInf, solver.getObjectiveValue());
      EXPECT_EQ(c.maximize ? kInf : -kInf, solver.getDualBound());
    }
  }
}

TEST(MipSolverOptimizeTest, MipResultCarriesValuesWithoutBasis) {
  MipSolver solver;
  buildSmallMip(solver);
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_EQ(SolveStatus::Optimal, solver.getStatus());
  EXPECT_NEAR(13.25, solver.getObjectiveValue(), 1e-9);
  EXPECT_NEAR(13.25, solver.getDualBound(), 1e-6);
  const double expected[] = {2.0, 0.0, 1.0, 0.5};
  for (std::int32_t j = 0; j < 4; ++j) {
    EXPECT_NEAR(expected[j], solver.getVariableValue(j), 1e-9);
    EXPECT_EQ(BasisStatus::Nonbasic, solver.getVariableBasisStatus(j));
    EXPECT_EQ(0.0, solver.getReducedCost(j));
  }
  EXPECT_NEAR(2 * 2 + 1 + 0.5, solver.getConstraintValue(0), 1e-9);
  EXPECT_NEAR(4 * 2 + 2, solver.getConstraintValue(1), 1e-9);
  EXPECT_EQ(0.0, solver.getConstraintDual(2));
  // The constant is part of every reported value.
  solver.setObjectiveOffset(-3.0);
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_NEAR(10.25, solver.getObjectiveValue(), 1e-9);
  EXPECT_NEAR(10.25, solver.getDualBound(), 1e-6);
}

// A 0-1 knapsack (maximised) with the brute-force optimum.
struct Knapsack {
  std::vector<double> weights;
  std::vector<double> values;
  double capacity = 0.0;

  double bruteForceOptimum() const {
    const std::size_t n = weights.size();
    double best = 0.0;
    for (std::uint32_t subset = 0; subset < (1u << n); ++subset) {
      double weight = 0.0;
      double value = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        if ((subset >> i) & 1u) {
          weight += weights[i];
          value += values[i];
        }
      }
      if (weight <= capacity) best = std::max(best, value);
    }
    return best;
  }

  std::string text() const {
    std::string out = "capacity " + std::to_string(capacity) + ", items (weight, value):";
    for (std::size_t i = 0; i < weights.size(); ++i) {
      out += " (" + std::to_string(weights[i]) + ", " + std::to_string(values[i]) + ")";
    }
    return out;
  }
};

double solveKnapsack(const Knapsack& k) {
  MipSolver solver;
  const std::size_t n = k.weights.size();
  std::vector<double> costs(n);
  for (std::size_t i = 0; i < n; ++i) costs[i] = -k.values[i];
  addColumns(solver, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), costs);
  std::vector<std::int32_t> columns(n);
  for (std::size_t i = 0; i < n; ++i) {
    columns[i] = static_cast<std::int32_t>(i);
    solver.setVariableIntegrality(static_cast<std::int32_t>(i), Integrality::Integer);
  }
  addRow(solver, columns, k.weights, BoundKind::Upper, -kInf, k.capacity);
  EXPECT_EQ(0, optimizeCode(solver));
  EXPECT_EQ(SolveStatus::Optimal, solver.getStatus());
  // The proven bound never passes the optimum it reports.
  EXPECT_NEAR(solver.getObjectiveValue(), solver.getDualBound(), 1e-6);
  return -solver.getObjectiveValue();
}

// The search's cuts and heuristics together must never cut an optimum off:
// probing on the objective once let a feasibility-pump incumbent prove a
// bound below the optimum of this knapsack (106 instead of 107).
TEST(MipSolverOptimizeTest, KnapsacksReachTheirBruteForceOptimum) {
  const Knapsack found{{4, 2, 28, 5, 24, 18, 11, 13, 18, 19}, {30, 13, 8, 1, 17, 26, 20, 3, 8, 14}, 71};
  EXPECT_EQ(solveKnapsack(found), 107.0) << found.text();
  std::mt19937 random(20261228);
  std::uniform_int_distribution<int> size(4, 12);
  std::uniform_int_distribution<int> weight(1, 30);
  std::uniform_int_distribution<int> value(1, 30);
  for (int instance = 0; instance < 300; ++instance) {
    Knapsack k;
    const int n = size(random);
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
      k.weights.push_back(weight(random));
      k.values.push_back(value(random));
      total += k.weights.back();
    }
    k.capacity = std::floor(total * std::uniform_real_distribution<double>(0.2, 0.8)(random));
    EXPECT_EQ(solveKnapsack(k), k.bruteForceOptimum()) << "instance " << instance << ": " << k.text();
  }
}

// Integer programs whose LP relaxation is feasible but which hold no
// integer point end proven infeasible, not without a result.
TEST(MipSolverOptimizeTest, IntegerInfeasibleProgramsAreProvenInfeasible) {
  const struct {
    const char* name;
    std::vector<double> coefficients;
    double rhs;
  } cases[] = {{"2x + 2y + 2z = 3", {2, 2, 2}, 3}, {"3x + 3y = 4", {3, 3}, 4}, {"2x + 4y + 6z = 5", {2, 4, 6}, 5}};
  for (const auto& c : cases) {
    MipSolver solver;
    const std::size_t n = c.coefficients.size();
    addColumns(solver, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), std::vector<double>(n, 1.0));
    std::vector<std::int32_t> columns(n);
    for (std::size_t j = 0; j < n; ++j) {
      columns[j] = static_cast<std::int32_t>(j);
      solver.setVariableIntegrality(static_cast<std::int32_t>(j), Integrality::Integer);
    }
    addRow(solver, columns, c.coefficients, BoundKind::Fixed, c.rhs, c.rhs);
    EXPECT_EQ(0, optimizeCode(solver)) << c.name;
    EXPECT_EQ(SolveStatus::Infeasible, solver.getStatus()) << c.name;
  }
}

TEST(MipSolverOptimizeTest, ResultsOutsideTheLastRunAreRefused) {
  MipSolver solver;
  EXPECT_EQ(33, failureCode([&] { solver.getVariableValue(0); }));
  buildSmallLp(solver, true);
  ASSERT_EQ(0, optimizeCode(solver));
  addRow(solver, {0}, {1.0}, BoundKind::Upper, -kInf, 2.0);
  solver.addVariables(1);
  EXPECT_EQ(33, failureCode([&] { solver.getConstraintValue(2); }));
  EXPECT_EQ(33, failureCode([&] { solver.getConstraintDual(2); }));
  EXPECT_EQ(33, failureCode([&] { solver.getVariableBasisStatus(2); }));
  EXPECT_EQ(33, failureCode([&] { solver.getReducedCost(-1); }));
  EXPECT_NEAR(3.0, solver.getVariableValue(0), 1e-9);
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_NEAR(2.0, solver.getConstraintValue(2), 1e-9);
  EXPECT_EQ(0.0, solver.getVariableValue(2));
}

TEST(MipSolverOptimizeTest, LpIterationLimitClassifiesThePoint) {
  MipSolver solver;
  buildSmallLp(solver, true);
  solver.setIntParameter(kParamAlgorithm, 1);  // primal simplex: starts primal feasible
  solver.setIntParameter(kParamPresolve, 0);
  solver.setIntParameter(kParamIterationLimit, 1);
  EXPECT_EQ(35, optimizeCode(solver));
  EXPECT_EQ(SolveStatus::PrimalFeasible, solver.getStatus());
  EXPECT_TRUE(solver.hasObjectiveValue());
  EXPECT_EQ(kInf, solver.getDualBound());
  EXPECT_LT(solver.getObjectiveValue(), 11.0);
  // The next run continues from where this one stopped.
  solver.setIntParameter(kParamIterationLimit, 1000);
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_DOUBLE_EQ(11.0, solver.getObjectiveValue());
}

// "choose" presolves no model above kLargestChosenPresolve rows and columns
// (CLP's presolve polls nothing): a run cut short after one iteration keeps
// its point, as with "off", where a presolved run has none to give back.
TEST(MipSolverOptimizeTest, ChosenPresolveLeavesLargeModelsOut) {
  const auto n = static_cast<std::int32_t>(kLargestChosenPresolve);
  std::mt19937 random(11);
  std::uniform_real_distribution<double> draw(1.0, 50.0);
  std::vector<std::int32_t> columns(static_cast<std::size_t>(n));
  std::vector<double> weights(static_cast<std::size_t>(n));
  std::vector<double> costs(static_cast<std::size_t>(n));
  for (std::int32_t j = 0; j < n; ++j) {
    columns[j] = j;
    weights[j] = draw(random);
    costs[j] = -draw(random);
  }
  for (const char* choice : {"choose", "off", "on"}) {
    SCOPED_TRACE(choice);
    MipSolver solver;
    solver.addVariables(n);
    solver.setVariableKinds(std::vector<BoundKind>(columns.size(), BoundKind::Ranged));
    solver.setVariableLowers(std::vector<double>(columns.size(), 0.0));
    solver.setVariableUppers(std::vector<double>(columns.size(), 1.0));
    solver.setObjectiveCoefficients(costs);
    addRow(solver, columns, weights, BoundKind::Upper, -kInf, 1000.0);
    ASSERT_GT(solver.constraintCount() + solver.variableCount(), kLargestChosenPresolve);
    solver.setIntParameter(kParamAlgorithm, 1);  // primal simplex: starts primal feasible
    solver.setStringOption("presolve", choice);
    solver.setIntParameter(kParamIterationLimit, 1);
    EXPECT_EQ(35, optimizeCode(solver));
    const bool presolved = std::string(choice) == "on";
    EXPECT_EQ(presolved ? SolveStatus::NoResult : SolveStatus::PrimalFeasible, solver.getStatus());
    EXPECT_EQ(!presolved, solver.hasObjectiveValue());
  }
}

TEST(MipSolverOptimizeTest, MipIterationAndNodeLimits) {
  {
    MipSolver solver;
    buildMarketSplit(solver, 4, 30, 7);
    solver.setIntParameter(kParamIterationLimit, 50);
    EXPECT_EQ(38, optimizeCode(solver));
    EXPECT_GE(solver.getIntInfo(kInfoSimplexIterations), 50);
  }
  {
    // Root fractional, no heuristics, no nodes: nothing found.
    MipSolver solver;
    buildSmallMip(solver);
    solver.setIntParameter(kParamHeuristics, 0);
    solver.setIntParameter(kParamNodeLimit, 0);
    EXPECT_EQ(38, optimizeCode(solver));
    EXPECT_EQ(SolveStatus::NoResult, solver.getStatus());
    EXPECT_FALSE(solver.hasObjectiveValue());
    // With a start solution there is an incumbent.
    for (std::int32_t j = 0; j < 4; ++j)
      solver.setVariableStart(j, j == 0 ? 2.0 : 0.0, BasisStatus::Nonbasic);
    EXPECT_EQ(38, optimizeCode(solver));
    EXPECT_EQ(SolveStatus::Feasible, solver.getStatus());
    // CBC re-solves the continuous part of a start: w = 1.5 at most.
    EXPECT_GE(solver.getObjectiveValue(), 10.0 - 1e-9);
    EXPECT_LE(solver.getObjectiveValue(), 10.75 + 1e-9);
    EXPECT_LE(solver.getDualBound(), 13.75 + 1e-6);
    EXPECT_GE(solver.getDualBound(), 13.25 - 1e-6);
  }
}

TEST(MipSolverOptimizeTest, MipTimeLimitKeepsTheIncumbent) {
  MipSolver solver;
  buildMarketSplit(solver, 4, 30, 7);
  // x = 0 and the slacks p = d are feasible.
  for (std::int32_t i = 0; i < 4; ++i) {
    solver.setVariableStart(30 + 2 * i, solver.getConstraintLower(i), BasisStatus::Nonbasic);
  }
  // Long enough for CBC to take the start even in a slow (sanitizer) build on
  // a loaded machine, far too short to close a market split.
  solver.setDoubleParameter(kParamTimeLimit, 0.5);
  EXPECT_EQ(30, optimizeCode(solver));
  EXPECT_EQ(SolveStatus::Feasible, solver.getStatus());
  ASSERT_TRUE(solver.hasObjectiveValue());
  double slack = 0.0;
  for (std::int32_t j = 30; j < 38; ++j) slack += solver.getVariableValue(j);
  EXPECT_NEAR(slack, solver.getObjectiveValue(), 1e-6);
  EXPECT_LE(solver.getDualBound(), solver.getObjectiveValue() + 1e-9);
  for (std::int32_t j = 0; j < 30; ++j) {
    const double x = solver.getVariableValue(j);
    EXPECT_NEAR(std::round(x), x, 1e-6);
  }
}

TEST(MipSolverOptimizeTest, LpTimeLimit) {
  MipSolver solver;
  buildRandomLp(solver, 11, 100, 150);
  solver.setDoubleParameter(kParamTimeLimit, 0.0);
  EXPECT_EQ(30, optimizeCode(solver));
  // Stopped inside the presolved model: no usable point.
  EXPECT_EQ(SolveStatus::NoResult, solver.getStatus());
  solver.setDoubleParameter(kParamTimeLimit, 1e6);
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_EQ(SolveStatus::Optimal, solver.getStatus());
}

// The objective bound asks for solutions better than it: an LP whose
// optimum (11 as a maximisation, -11 as a minimisation) cannot beat the
// bound ends with code 31; one that can is solved.
TEST(MipSolverOptimizeTest, LpObjectiveBound) {
  for (bool maximize : {false, true}) {
    MipSolver solver;
    buildSmallLp(solver, maximize);
    solver.setIntParameter(kParamPresolve, 0);
    solver.setDoubleParameter(kParamObjectiveBound, maximize ? 20.0 : -20.0);
    EXPECT_EQ(31, optimizeCode(solver)) << maximize;
    EXPECT_EQ(SolveStatus::Feasible, solver.getStatus()) << maximize;
    solver.setDoubleParameter(kParamObjectiveBound, maximize ? 5.0 : -5.0);
    solver.clearSolution();
    EXPECT_EQ(0, optimizeCode(solver)) << maximize;
    EXPECT_DOUBLE_EQ(maximize ? 11.0 : -11.0, solver.getObjectiveValue());
  }
}

// In a MIP the bound cuts off every solution that does not beat it.
TEST(MipSolverOptimizeTest, MipObjectiveBoundCutsOff) {
  MipSolver solver;
  buildSmallMip(solver);
  solver.setDoubleParameter(kParamObjectiveBound, 13.0);
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_NEAR(13.25, solver.getObjectiveValue(), 1e-9);
  solver.setDoubleParameter(kParamObjectiveBound, 13.5);
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_EQ(SolveStatus::Infeasible, solver.getStatus());
}

TEST(MipSolverOptimizeTest, WarmStartReusesTheBasis) {
  MipSolver solver;
  buildRandomLp(solver, 5, 60, 80);
  ASSERT_EQ(0, optimizeCode(solver));
  const double optimum = solver.getObjectiveValue();
  const std::int64_t coldIterations = solver.getIntInfo(kInfoSimplexIterations);
  ASSERT_GT(coldIterations, 5);
  // Unchanged model: the optimal basis is handed back and nothing is left to do.
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_EQ(0, solver.getIntInfo(kInfoSimplexIterations));
  EXPECT_DOUBLE_EQ(optimum, solver.getObjectiveValue());
  // A small bound change: a few dual simplex iterations from the old basis.
  std::int32_t basicColumn = 0;
  while (solver.getVariableBasisStatus(basicColumn) != BasisStatus::Basic) ++basicColumn;
  const double value = solver.getVariableValue(basicColumn);
  solver.setVariableKind(basicColumn, BoundKind::Ranged);
  solver.setVariableUpper(basicColumn, value / 2.0);
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_LT(solver.getIntInfo(kInfoSimplexIterations), coldIterations);
  EXPECT_LE(solver.getVariableValue(basicColumn), value / 2.0 + 1e-9);
  // After clearSolution the same model is solved cold again.
  solver.clearSolution();
  EXPECT_EQ(33, failureCode([&] { solver.getVariableValue(0); }));
  const double warmOptimum = [&] {
    EXPECT_EQ(0, optimizeCode(solver));
    return solver.getObjectiveValue();
  }();
  EXPECT_GT(solver.getIntInfo(kInfoSimplexIterations), 0);
  EXPECT_NEAR(warmOptimum, solver.getObjectiveValue(), 1e-9);
}

TEST(MipSolverOptimizeTest, BadStartBasisIsRefused) {
  MipSolver solver;
  buildRandomLp(solver, 9, 30, 50);
  ASSERT_EQ(0, optimizeCode(solver));
  const double optimum = solver.getObjectiveValue();
  solver.clearSolution();
  ASSERT_EQ(0, optimizeCode(solver));
  const std::int64_t coldIterations = solver.getIntInfo(kInfoSimplexIterations);
  // Every column basic: too many basic entries. The run starts cold.
  for (std::int32_t j = 0; j < solver.variableCount(); ++j)
    solver.setVariableStart(j, 0.0, BasisStatus::Basic);
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_EQ(coldIterations, solver.getIntInfo(kInfoSimplexIterations));
  EXPECT_NEAR(optimum, solver.getObjectiveValue(), 1e-9);
  // Status 4 is no basis status at all: refused before the run.
  solver.setConstraintStart(0, 0.0, static_cast<BasisStatus>(4));
  EXPECT_EQ(33, optimizeCode(solver));
  EXPECT_EQ(SolveStatus::NoResult, solver.getStatus());
}

TEST(MipSolverOptimizeTest, ClearSolutionKeepsMipValuesAsStart) {
  MipSolver solver;
  buildSmallMip(solver);
  ASSERT_EQ(0, optimizeCode(solver));
  solver.clearSolution();
  EXPECT_EQ(SolveStatus::NoResult, solver.getStatus());
  EXPECT_FALSE(solver.hasObjectiveValue());
  EXPECT_NEAR(2.0, solver.getVariableValue(0), 1e-9);
  // The kept values are the start of a run that may not branch.
  solver.setIntParameter(kParamHeuristics, 0);
  solver.setIntParameter(kParamNodeLimit, 0);
  const std::int32_t code = optimizeCode(solver);
  EXPECT_TRUE(code == 0 || code == 38) << code;
  EXPECT_NEAR(13.25, solver.getObjectiveValue(), 1e-9);
}

// Checks a dual ray as a Farkas certificate over the facade's own model.
void expectFarkasProof(MipSolver& solver) {
  const std::int32_t rows = solver.constraintCount();
  const std::int32_t columns = solver.variableCount();
  std::vector<double> z(static_cast<std::size_t>(columns), 0.0);
  double value = 0.0;
  for (std::int32_t i = 0; i < rows; ++i) {
    const double y = solver.getDualRay(i);
    if (y == 0.0) continue;
    const double bound = y > 0.0 ? solver.getConstraintLower(i) : solver.getConstraintUpper(i);
    ASSERT_TRUE(std::isfinite(bound)) << "row " << i;
    value += y * bound;
    for (const auto& [j, a] : rowOf(solver, i)) z[j] -= a * y;
  }
  for (std::int32_t j = 0; j < columns; ++j) {
    if (std::fabs(z[j]) < 1e-12) continue;
    const double bound = z[j] > 0.0 ? solver.getVariableLower(j) : solver.getVariableUpper(j);
    ASSERT_TRUE(std::isfinite(bound)) << "column " << j;
    value += z[j] * bound;
  }
  EXPECT_GT(value, 1e-6);
}

TEST(MipSolverOptimizeTest, DualRayProvesInfeasibility) {
  for (bool presolve : {false, true}) {
    for (bool maximize : {false, true}) {
      MipSolver solver;
      // x - y = 0, x + y >= 5, x + 2y <= 20, x <= 1, y <= 2.
      addColumns(solver, {0.0, 0.0}, {1.0, 2.0}, {1.0, 1.0});
      addRow(solver, {0, 1}, {1.0, -1.0}, BoundKind::Fixed, 0.0, 0.0);
      addRow(solver, {0, 1}, {1.0, 1.0}, BoundKind::Lower, 5.0, 0.0);
      addRow(solver, {0, 1}, {1.0, 2.0}, BoundKind::Upper, -kInf, 20.0);
      solver.setMaximize(maximize);
      solver.setIntParameter(kParamPresolve, presolve ? 1 : 0);
      EXPECT_FALSE(solver.hasDualRay());
      ASSERT_EQ(0, optimizeCode(solver));
      ASSERT_EQ(SolveStatus::Infeasible, solver.getStatus());
      ASSERT_TRUE(solver.hasDualRay()) << presolve << maximize;
      expectFarkasProof(solver);
      EXPECT_EQ(33, failureCode([&] { solver.getDualRay(3); }));
      // Relaxing x's bound makes the model feasible: no ray after the run.
      solver.setVariableUpper(0, 10.0);
      solver.setVariableUpper(1, 10.0);
      ASSERT_EQ(0, optimizeCode(solver));
      EXPECT_FALSE(solver.hasDualRay());
      EXPECT_EQ(33, failureCode([&] { solver.getDualRay(0); }));
    }
  }
}

// Start values are taken for the model's rows and columns only, pending ones
// included; a refused index leaves the record as it was.
TEST(MipSolverOptimizeTest, StartIndicesMustLieInTheModel) {
  MipSolver solver;
  buildSmallLp(solver, true);
  addRow(solver, {0}, {1.0}, BoundKind::Upper, -kInf, 2.0);
  solver.addVariables(1);
  struct Case {
    bool row;
    std::int32_t index;
    const char* message;
  };
  const Case cases[] = {
      {true, INT_MAX, "MipSolver::setConstraintStart was given row 2147483647, but the model has 3 rows."},
      {true, 3, "MipSolver::setConstraintStart was given row 3, but the model has 3 rows."},
      {true, -1, "MipSolver::setConstraintStart was given row -1, but the model has 3 rows."},
      {false, INT_MAX, "MipSolver::setVariableStart was given column 2147483647, but the model has 3 columns."},
      {false, 100000000, "MipSolver::setVariableStart was given column 100000000, but the model has 3 columns."},
      {false, -1, "MipSolver::setVariableStart was given column -1, but the model has 3 columns."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::make_pair(33, std::string(c.message)), failureOf([&] {
                if (c.row) {
                  solver.setConstraintStart(c.index, 1.0, BasisStatus::Basic);
                } else {
                  solver.setVariableStart(c.index, 1.0, BasisStatus::Basic);
                }
              }));
  }
  EXPECT_EQ(33, failureCode([&] { solver.getVariableValue(0); }));  // nothing was written
  solver.setConstraintStart(2, 2.0, BasisStatus::Nonbasic);
  solver.setVariableStart(2, 5.0, BasisStatus::Nonbasic);
  EXPECT_EQ(5.0, solver.getVariableValue(2));
  EXPECT_EQ(33, failureCode([&] { solver.getConstraintValue(3); }));
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_NEAR(3 * 2.0 + 2 * (4.0 / 3.0), solver.getObjectiveValue(), 1e-9);  // x = 2, y = 4/3
}

// A row or column that admits no value (crossing bounds, bounds at the
// wrong infinity, an integer column without an integer between its bounds)
// makes the model infeasible without a run, whatever the kind of model.
TEST(MipSolverOptimizeTest, EmptyDomainsAreInfeasibleWithoutARun) {
  // Each case appends one row or column.
  struct Case {
    const char* name;
    std::function<void(MipSolver&)> append;
  };
  const auto column = [](BoundKind kind, double lower, double upper, bool integer) {
    return [=](MipSolver& solver) {
      const std::int32_t j = solver.variableCount();
      solver.addVariables(1);
      solver.setVariableKind(j, kind);
      solver.setVariableLower(j, lower);
      solver.setVariableUpper(j, upper);
      solver.setObjectiveCoefficient(j, 1.0);
      if (integer) solver.setVariableIntegrality(j, Integrality::Integer);
    };
  };
  const auto row = [](BoundKind kind, double lower, double upper) {
    return [=](MipSolver& solver) { addRow(solver, {0}, {1.0}, kind, lower, upper); };
  };
  const Case cases[] = {
      {"integer column [+inf, -inf]", column(BoundKind::Ranged, kInf, -kInf, true)},
      {"continuous column [+inf, -inf]", column(BoundKind::Ranged, kInf, -kInf, false)},
      {"integer column [5, 3]", column(BoundKind::Ranged, 5.0, 3.0, true)},
      {"continuous column [5, 3]", column(BoundKind::Ranged, 5.0, 3.0, false)},
      {"integer column [2.5, 2.7]", column(BoundKind::Ranged, 2.5, 2.7, true)},
      {"integer column fixed at 3.00001", column(BoundKind::Fixed, 3.00001, 3.00001, true)},
      {"column lower 1e30", column(BoundKind::Lower, 1e30, 0.0, false)},
      {"integer column fixed at +inf", column(BoundKind::Fixed, kInf, kInf, true)},
      {"column upper -inf", column(BoundKind::Upper, 0.0, -kInf, false)},
      {"row lower +inf", row(BoundKind::Lower, kInf, 0.0)},
      {"row upper -1e20", row(BoundKind::Upper, 0.0, -1e20)},
      {"row [+inf, -inf]", row(BoundKind::Ranged, kInf, -kInf)},
      {"row [5, 3]", row(BoundKind::Ranged, 5.0, 3.0)},
      {"row fixed at 1e25", row(BoundKind::Fixed, 1e25, 1e25)},
  };
  for (bool mip : {false, true}) {
    for (const Case& c : cases) {
      MipSolver solver;
      if (mip) {
        buildSmallMip(solver);
      } else {
        buildSmallLp(solver, true);
      }
      const std::int32_t rows = solver.constraintCount();
      const std::int32_t columns = solver.variableCount();
      c.append(solver);
      ASSERT_EQ(0, optimizeCode(solver)) << c.name << " mip " << mip;
      EXPECT_EQ(SolveStatus::Infeasible, solver.getStatus()) << c.name << " mip " << mip;
      EXPECT_FALSE(solver.hasDualRay()) << c.name << " mip " << mip;
      EXPECT_EQ(0, solver.getIntInfo(kInfoSimplexIterations)) << c.name << " mip " << mip;
      if (solver.hasObjectiveValue()) {
        EXPECT_EQ(-kInf, solver.getObjectiveValue()) << c.name << " mip " << mip;  // maximising
        EXPECT_EQ(kInf, solver.getDualBound()) << c.name << " mip " << mip;
      }
      // Without the empty row or column the model solves as before.
      if (solver.constraintCount() > rows) solver.removeConstraint(rows);
      if (solver.variableCount() > columns) solver.removeVariables(1, &columns);
      ASSERT_EQ(0, optimizeCode(solver)) << c.name << " mip " << mip;
      EXPECT_NEAR(mip ? 13.25 : 11.0, solver.getObjectiveValue(), 1e-9) << c.name << " mip " << mip;
    }
  }
}

// Fractional bounds of an integer column that hold an integer (within 1e-6)
// leave the column its values.
TEST(MipSolverOptimizeTest, FractionalBoundsOfIntegerColumnsKeepTheirIntegers) {
  struct Case {
    double lower;
    double upper;
    double value;  // of the column at the optimum
  };
  for (const Case c : {Case{2.5, 3.2, 3.0}, Case{-0.7, 0.4, 0.0}, Case{3.0000005, 3.0000005, 3.0000005}}) {
    MipSolver solver;
    buildSmallMip(solver);
    const std::int32_t j = addColumns(solver, {c.lower}, {c.upper}, {-1.0});
    solver.setVariableIntegrality(j, Integrality::Integer);
    ASSERT_EQ(0, optimizeCode(solver)) << c.lower;
    EXPECT_EQ(SolveStatus::Optimal, solver.getStatus()) << c.lower;
    EXPECT_NEAR(c.value, solver.getVariableValue(j), 1e-9) << c.lower;
    EXPECT_NEAR(13.25 - c.value, solver.getObjectiveValue(), 1e-9) << c.lower;
  }
}

// The address space of this process, in bytes.
std::size_t addressSpace() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
  }
  return 0;
}

// CBC's copy of a large model does not fit into the address space left:
// Optimize throws the facade's failure and the facade stays usable. Run in
// a child process (started afresh: the BLAS library keeps threads), whose
// address space is limited.
TEST(MipSolverOptimizeDeathTest, RunningOutOfMemoryIsTheFacadesFailure) {
  if (kUnderAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves address space that a limited child cannot have.";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto outOfMemory = [] {
    constexpr std::int32_t kColumns = 200000;
    MipSolver solver;
    addColumns(solver, std::vector<double>(kColumns, 0.0), std::vector<double>(kColumns, 1.0),
               std::vector<double>(kColumns, -1.0));
    if (optimizeCode(solver) != 0) std::exit(1);  // the LP transfers everything
    solver.setVariableIntegrality(0, Integrality::Integer);
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    const rlim_t previous = limit.rlim_cur;
    limit.rlim_cur = addressSpace() + (16u << 20);  // far below what the copy needs
    setrlimit(RLIMIT_AS, &limit);
    const auto failure = failureOf([&] { solver.Optimize(); });
    limit.rlim_cur = previous;
    setrlimit(RLIMIT_AS, &limit);
    if (failure != std::make_pair(33, std::string("Out of memory in MipSolver::Optimize()."))) std::exit(2);
    solver.setVariableIntegrality(0, Integrality::Continuous);
    if (optimizeCode(solver) != 0 || solver.getObjectiveValue() != -kColumns) std::exit(3);
    std::exit(0);
  };
  EXPECT_EXIT(outOfMemory(), ::testing::ExitedWithCode(0), "");
}

TEST(MipSolverOptimizeTest, EmptyModelSolvesToNothing) {
  MipSolver solver;
  EXPECT_EQ(0, optimizeCode(solver));
  EXPECT_EQ(SolveStatus::NoResult, solver.getStatus());
  // Rows without columns: their activity is 0.
  solver.addConstraints(2);
  solver.setConstraintKind(0, BoundKind::Ranged);
  solver.setConstraintLower(0, -1.0);
  solver.setConstraintUpper(0, 1.0);
  EXPECT_EQ(0, optimizeCode(solver));
  EXPECT_EQ(SolveStatus::Optimal, solver.getStatus());
  solver.setConstraintLower(0, 0.5);
  EXPECT_EQ(0, optimizeCode(solver));
  EXPECT_EQ(SolveStatus::Infeasible, solver.getStatus());
  solver.clearModel();
  solver.addVariables(1);
  solver.setObjectiveCoefficient(0, 1.0);
  solver.setVariableKind(0, BoundKind::Lower);
  solver.setVariableLower(0, 2.0);
  EXPECT_EQ(0, optimizeCode(solver));
  EXPECT_DOUBLE_EQ(2.0, solver.getObjectiveValue());
}


// Random pure integer programs against enumeration of every integer point.
// Even instances are general: 14 to 17 columns (binary, or integer in
// [0, 2] or [-1, 1]), 2 to 4 rows of every bound kind, integer costs, either
// sense. Odd ones are multi-knapsacks of 18 to 20 binaries under 3 or 4
// rows, profits correlated with the weights, solved without heuristics:
// those need a tree. The search (with CLP's in-solver subtrees on models
// this small) must prove the exact optimum, or infeasibility when no point
// holds; the instances together must need branching, or the table would
// only test the root.
struct IntegerProgram {
  std::vector<double> lowers, uppers, costs;
  std::vector<std::vector<double>> rows;  // dense coefficients
  std::vector<BoundKind> kinds;
  std::vector<double> rowLowers, rowUppers;
  bool maximize = false;
  bool heuristics = true;
};

IntegerProgram randomIntegerProgram(std::mt19937& rng) {
  IntegerProgram p;
  const auto draw = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
  const int columns = draw(14, 17);
  std::int64_t points = 1;
  for (int j = 0; j < columns; ++j) {
    // Wider domains only while the enumeration stays below 2^19 points.
    const int shape = points * 3 <= (std::int64_t{1} << 19) ? draw(0, 4) : 0;
    p.lowers.push_back(shape == 4 ? -1.0 : 0.0);
    p.uppers.push_back(shape >= 3 ? (shape == 4 ? 1.0 : 2.0) : 1.0);
    points *= static_cast<std::int64_t>(p.uppers.back() - p.lowers.back()) + 1;
    p.costs.push_back(draw(-20, 20));
  }
  const int rows = draw(2, 4);
  for (int i = 0; i < rows; ++i) {
    std::vector<double> row;
    double positive = 0.0;
    for (int j = 0; j < columns; ++j) {
      row.push_back(draw(0, 3) == 0 ? 0.0 : draw(-9, 9));
      positive += std::max(0.0, row.back());
    }
    p.rows.push_back(row);
    const double capacity = std::floor(positive / 2.0);
    switch (draw(0, 2)) {
      case 0:
        p.kinds.push_back(BoundKind::Upper);
        p.rowLowers.push_back(-kInf);
        p.rowUppers.push_back(capacity);
        break;
      case 1:
        p.kinds.push_back(BoundKind::Lower);
        p.rowLowers.push_back(capacity / 2.0);
        p.rowUppers.push_back(kInf);
        break;
      default:
        p.kinds.push_back(BoundKind::Ranged);
        p.rowLowers.push_back(capacity / 4.0);
        p.rowUppers.push_back(capacity + 3.0);
        break;
    }
  }
  p.maximize = draw(0, 1) == 1;
  return p;
}

IntegerProgram randomMultiKnapsack(std::mt19937& rng) {
  IntegerProgram p;
  const auto draw = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
  const int columns = draw(18, 20);
  const int rows = draw(3, 4);
  p.lowers.assign(static_cast<std::size_t>(columns), 0.0);
  p.uppers.assign(static_cast<std::size_t>(columns), 1.0);
  p.costs.assign(static_cast<std::size_t>(columns), 0.0);
  for (int i = 0; i < rows; ++i) {
    std::vector<double> row;
    double total = 0.0;
    for (int j = 0; j < columns; ++j) {
      row.push_back(draw(1, 100));
      total += row.back();
      p.costs[static_cast<std::size_t>(j)] += row.back() / rows;
    }
    p.rows.push_back(row);
    p.kinds.push_back(BoundKind::Upper);
    p.rowLowers.push_back(-kInf);
    p.rowUppers.push_back(std::floor(total / 2.0));
  }
  for (double& cost : p.costs) cost = std::floor(cost) + draw(1, 50);
  p.maximize = true;
  p.heuristics = false;
  return p;
}

// The best objective over every integer point that holds the rows; empty
// when none does. The points are visited as an odometer; the row
// activities follow the columns that change.
std::optional<double> enumeratedOptimum(const IntegerProgram& p) {
  const std::size_t n = p.costs.size();
  std::vector<double> x(p.lowers);
  std::vector<double> activity(p.rows.size(), 0.0);
  double value = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    value += p.costs[j] * x[j];
    for (std::size_t i = 0; i < p.rows.size(); ++i) activity[i] += p.rows[i][j] * x[j];
  }
  const auto shift = [&](std::size_t j, double delta) {
    x[j] += delta;
    value += p.costs[j] * delta;
    for (std::size_t i = 0; i < p.rows.size(); ++i) activity[i] += p.rows[i][j] * delta;
  };
  std::optional<double> best;
  for (;;) {
    bool holds = true;
    for (std::size_t i = 0; i < p.rows.size() && holds; ++i) {
      holds = activity[i] >= p.rowLowers[i] - 1e-9 && activity[i] <= p.rowUppers[i] + 1e-9;
    }
    if (holds && (!best || (p.maximize ? value > *best : value < *best))) best = value;
    std::size_t j = 0;
    while (j < n && x[j] == p.uppers[j]) shift(j, p.lowers[j] - x[j]), ++j;
    if (j == n) return best;
    shift(j, 1.0);
  }
}

std::string describe(const IntegerProgram& p) {
  std::ostringstream out;
  out << (p.maximize ? "max" : "min");
  for (std::size_t j = 0; j < p.costs.size(); ++j) {
    out << " " << p.costs[j] << "*x" << j << "[" << p.lowers[j] << "," << p.uppers[j] << "]";
  }
  for (std::size_t i = 0; i < p.rows.size(); ++i) {
    out << "\n  " << p.rowLowers[i] << " <=";
    for (std::size_t j = 0; j < p.rows[i].size(); ++j) {
      if (p.rows[i][j] != 0.0) out << " " << p.rows[i][j] << "*x" << j;
    }
    out << " <= " << p.rowUppers[i];
  }
  return out.str();
}

// maximize max(iif(b0 && b1, -k b2, b3), 0) as the engine hands it to the
// library: x4 = -k b2, s = b0 b1, x7 = s (x4 - b3) by its big-M rows, x8 =
// b3 + x7, x9 = max(x8, 0) by its choice row (selectors c0 + c1 = 1) and
// big-M k + 1, each big row divided by its power of two (k beside 1 as
// 1448 beside 1.9e-6 at k = 759250124), searched at an integrality
// tolerance under 1 / k, as the claims gate asks, so that CLP runs
// unscaled. The choice row passes c1's price to x8 through the big-M as
// 1 / k, under the dual tolerance, on a column of range k: the root LP
// ended at -1.3e-9 with x8 at its bound, a unit short, and the search
// ended OPTIMAL at 0. The optimum is 1 (b3 = 1), proven.
TEST(MipSolverOptimizeTest, APriceUnderTheDualToleranceOnAWideColumnLeavesNoBoundShort) {
  for (const double k : {759250124.0, 150000000.0, 999999999.0}) {
    SCOPED_TRACE(::testing::Message() << "k = " << k);
    MipSolver solver;
    const double big = k + 1.0;
    const double scale = std::ldexp(1.0, -std::ilogb(k));  // the rows' power of two
    // b3, b2, b0, b1, x4, s, x6, x7, x8, x9, c0, c1
    addColumns(solver, {0, 0, 0, 0, -k, 0, -big, -big, -k, 0, 0, 0}, {1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1},
               {0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0});
    for (const std::int32_t j : {0, 1, 2, 3, 5, 10, 11}) solver.setVariableIntegrality(j, Integrality::Integer);
    addRow(solver, {1, 4}, {-k * scale, -scale}, BoundKind::Fixed, 0.0, 0.0);
    addRow(solver, {0, 4, 6}, {-1.0, 1.0, -1.0}, BoundKind::Fixed, 0.0, 0.0);
    addRow(solver, {0, 7, 8}, {1.0, 1.0, -1.0}, BoundKind::Fixed, 0.0, 0.0);
    addRow(solver, {10, 11}, {1.0, 1.0}, BoundKind::Fixed, 1.0, 1.0);
    addRow(solver, {3, 5}, {-1.0, 1.0}, BoundKind::Ranged, -1.0, 0.0);
    addRow(solver, {2, 5}, {-1.0, 1.0}, BoundKind::Ranged, -1.0, 0.0);
    addRow(solver, {2, 3, 5}, {1.0, 1.0, -1.0}, BoundKind::Ranged, -1.0, 1.0);
    addRow(solver, {9, 10}, {1.0, 1.0}, BoundKind::Upper, -kInf, 1.0);
    addRow(solver, {8, 9}, {1.0, -1.0}, BoundKind::Upper, -kInf, 0.0);
    // x9 - x8 <= big (1 - c1), x7 >= -big s, |x7 - x6| <= big (1 - s).
    addRow(solver, {8, 9, 11}, {-scale, scale, big * scale}, BoundKind::Ranged, -scale, big * scale);
    addRow(solver, {5, 7}, {-big * scale, -scale}, BoundKind::Upper, -kInf, 0.0);
    addRow(solver, {5, 6, 7}, {big * scale, -scale, scale}, BoundKind::Ranged, -big * scale, big * scale);
    addRow(solver, {6, 7}, {1.0, -1.0}, BoundKind::Upper, -kInf, 0.0);
    solver.setDoubleParameter(kParamIntegralityTolerance, 0.95 / k);
    solver.setIntParameter(kParamThreads, 1);
    ASSERT_EQ(0, optimizeCode(solver));
    EXPECT_EQ(SolveStatus::Optimal, solver.getStatus());
    EXPECT_NEAR(-1.0, solver.getObjectiveValue(), 1e-6);
    EXPECT_LE(solver.getDualBound(), -1.0 + 1e-6);
  }
}

TEST(MipSolverOptimizeTest, MipOptimaMatchEnumerationOnRandomIntegerPrograms) {
  std::mt19937 rng(20240611);
  std::int64_t nodes = 0;
  for (int instance = 0; instance < 12; ++instance) {
    const IntegerProgram p = instance % 2 == 0 ? randomIntegerProgram(rng) : randomMultiKnapsack(rng);
    MipSolver solver;
    addColumns(solver, p.lowers, p.uppers, p.costs);
    for (std::int32_t j = 0; j < solver.variableCount(); ++j) {
      solver.setVariableIntegrality(j, Integrality::Integer);
    }
    std::vector<std::int32_t> all(p.costs.size());
    for (std::size_t j = 0; j < all.size(); ++j) all[j] = static_cast<std::int32_t>(j);
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
      std::vector<std::int32_t> columns;
      std::vector<double> values;
      for (std::size_t j = 0; j < all.size(); ++j) {
        if (p.rows[i][j] != 0.0) columns.push_back(all[j]), values.push_back(p.rows[i][j]);
      }
      addRow(solver, columns, values, p.kinds[i], p.rowLowers[i], p.rowUppers[i]);
    }
    solver.setMaximize(p.maximize);
    solver.setDoubleParameter(kParamRelativeGap, 0.0);
    solver.setDoubleParameter(kParamAbsoluteGap, 0.0);
    solver.setIntParameter(kParamHeuristics, p.heuristics ? 1 : 0);
    const std::optional<double> optimum = enumeratedOptimum(p);
    ASSERT_EQ(0, optimizeCode(solver)) << "instance " << instance << "\n" << describe(p);
    if (!optimum) {
      EXPECT_EQ(SolveStatus::Infeasible, solver.getStatus()) << "instance " << instance << "\n" << describe(p);
      continue;
    }
    ASSERT_EQ(SolveStatus::Optimal, solver.getStatus()) << "instance " << instance << "\n" << describe(p);
    EXPECT_NEAR(*optimum, solver.getObjectiveValue(), 1e-6) << "instance " << instance << "\n" << describe(p);
    nodes += solver.getIntInfo(kInfoNodeCount);
  }
  EXPECT_GT(nodes, 0);
}

// A capacitated lot sizing of `items` x `periods` over the facade: per item
// and period a production x in [0, 3 M] (integer), a stock s in [0, 3 M]
// (integer) and a setup y (binary); demand met from production and stock,
// x <= M y, the items' production of a period at most M; setups and stocks
// cost. Small models whose tree runs a few hundred nodes.
void buildLotSizing(MipSolver& solver, int items, int periods, int m, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> demand(0, 12);
  const int n = items * periods;
  std::vector<double> lowers(static_cast<std::size_t>(3 * n), 0.0);
  std::vector<double> uppers;
  std::vector<double> costs;
  for (int k = 0; k < n; ++k) {
    const int i = k / periods;
    uppers.insert(uppers.end(), {3.0 * m, 3.0 * m, 1.0});
    costs.insert(costs.end(), {0.0, 1.0 + i, 40.0 + 7.0 * i});
  }
  addColumns(solver, lowers, uppers, costs);
  for (std::int32_t j = 0; j < 3 * n; ++j) solver.setVariableIntegrality(j, Integrality::Integer);
  const auto x = [](int k) { return 3 * k; };
  const auto s = [](int k) { return 3 * k + 1; };
  const auto y = [](int k) { return 3 * k + 2; };
  for (int i = 0; i < items; ++i) {
    for (int t = 0; t < periods; ++t) {
      const int k = i * periods + t;
      const double d = t == 0 ? 0.0 : demand(rng);
      if (t == 0) {
        addRow(solver, {x(k), s(k)}, {1, -1}, BoundKind::Fixed, d, d);
      } else {
        addRow(solver, {x(k), s(k), s(k - 1)}, {1, -1, 1}, BoundKind::Fixed, d, d);
      }
      addRow(solver, {x(k), y(k)}, {1, -static_cast<double>(m)}, BoundKind::Ranged, -m, 0);
    }
  }
  for (int t = 0; t < periods; ++t) {
    std::vector<std::int32_t> columns;
    for (int i = 0; i < items; ++i) columns.push_back(x(i * periods + t));
    addRow(solver, columns, std::vector<double>(columns.size(), 1.0), BoundKind::Upper, -kInf, m);
  }
}

// A node of the tree costs a few LP iterations: the cut generators run one
// round there, as CBC's own driver has them (each round adds its cuts and
// solves the node's LP again). Six lot sizings of 4 items over 10 periods,
// whose trees run 30 to 800 nodes, are proven with about 22 simplex
// iterations per node, root included; ten rounds per node took 64.
TEST(MipSolverOptimizeTest, LotSizingsAreProvenWithFewIterationsPerNode) {
  std::int64_t nodes = 0;
  std::int64_t iterations = 0;
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    MipSolver solver;
    buildLotSizing(solver, 4, 10, 30, seed);
    solver.setIntParameter(kParamRandomSeed, 7);
    solver.setDoubleParameter(kParamRelativeGap, 0.0);
    solver.setDoubleParameter(kParamAbsoluteGap, 0.0);
    ASSERT_EQ(0, optimizeCode(solver)) << "seed " << seed;
    ASSERT_EQ(SolveStatus::Optimal, solver.getStatus()) << "seed " << seed;
    nodes += solver.getIntInfo(kInfoNodeCount);
    iterations += solver.getIntInfo(kInfoSimplexIterations);
  }
  ASSERT_GT(nodes, 0);
  EXPECT_LE(iterations, 40 * nodes) << iterations << " simplex iterations over " << nodes << " nodes";
}

// max iif(x1 != 0, a x0, b x1) - x0 over integers x0 in [l0, u0], x1 in
// [0, u1], as the engine hands it to the library: z = (x1 == 0) through
// x1 + u1 z <= u1 and x1 + z >= 1, w = 1 - z, B = b x1, D = a x0 - B and
// P = w D through the four big-M rows of the product, so that the iif is
// B + P; the rows holding the large terms are multiplied by `scale` (the
// engine's rows come scaled by 2^-19). The columns B, D and P reach
// |b| u1 and |a| max(|l0|, |u0|): tens of millions.
struct IifProduct {
  double a, b;
  int l0, u0, u1;
  double scale;
  std::string text() const {
    std::ostringstream out;
    out.precision(17);
    out << "max iif(x1 != 0, " << a << " x0, " << b << " x1) - x0, x0 in [" << l0 << ", " << u0 << "], x1 in [0, "
        << u1 << "], rows scaled by " << scale;
    return out.str();
  }
  double enumeratedOptimum() const {
    double best = -kInf;
    for (int x0 = l0; x0 <= u0; ++x0) {
      for (int x1 = 0; x1 <= u1; ++x1) best = std::max(best, (x1 != 0 ? a * x0 : b * x1) - x0);
    }
    return best;
  }
};

// What the search claims, as a maximisation: the optimum (NaN when it
// ends without one) and its bound.
struct IifClaim {
  double optimum;
  double bound;
};
IifClaim solveIifProduct(const IifProduct& m) {
  MipSolver solver;
  solver.setIntParameter(kParamHeuristics, 0);
  const double ax0Low = std::min(m.a * m.l0, m.a * m.u0);
  const double ax0High = std::max(m.a * m.l0, m.a * m.u0);
  const double bHigh = m.b * m.u1;
  // D over the whole box; P where w = 1 (x1 >= 1).
  const double dLow = ax0Low - bHigh;
  const double dHigh = ax0High;
  const double pLow = std::min(ax0Low - bHigh, 0.0);
  const double pHigh = std::max(ax0High - m.b, 0.0);
  // Columns x0, x1, z, w, B, D, P; minimise x0 - B - P.
  addColumns(solver, {double(m.l0), 0.0, 0.0, 0.0, 0.0, dLow, pLow},
             {double(m.u0), double(m.u1), 1.0, 1.0, bHigh, dHigh, pHigh}, {1.0, 0.0, 0.0, 0.0, -1.0, 0.0, -1.0});
  for (std::int32_t j = 0; j < 4; ++j) solver.setVariableIntegrality(j, Integrality::Integer);
  const double s = m.scale;
  addRow(solver, {1, 4}, {m.b * s, -s}, BoundKind::Fixed, 0.0, 0.0);
  addRow(solver, {2, 3}, {1.0, 1.0}, BoundKind::Fixed, 1.0, 1.0);
  addRow(solver, {0, 4, 5}, {m.a * s, -s, -s}, BoundKind::Fixed, 0.0, 0.0);
  addRow(solver, {1, 2}, {1.0, double(m.u1)}, BoundKind::Upper, -kInf, m.u1);
  addRow(solver, {1, 2}, {1.0, 1.0}, BoundKind::Lower, 1.0, kInf);
  // pLow w <= P <= pHigh w.
  addRow(solver, {3, 6}, {pLow * s, -s}, BoundKind::Upper, -kInf, 0.0);
  addRow(solver, {3, 6}, {-pHigh * s, s}, BoundKind::Upper, -kInf, 0.0);
  // D - ax0High (1 - w) <= P <= D - ax0Low (1 - w): at w = 0, D = a x0.
  addRow(solver, {3, 5, 6}, {ax0High * s, s, -s}, BoundKind::Upper, -kInf, ax0High * s);
  addRow(solver, {3, 5, 6}, {-ax0Low * s, -s, s}, BoundKind::Upper, -kInf, -ax0Low * s);
  const bool solved = optimizeCode(solver) == 0;
  const double bound = solver.hasDualBound() ? -solver.getDualBound() : kInf;
  if (!solved || solver.getStatus() != SolveStatus::Optimal) return {std::nan(""), bound};
  return {-solver.getObjectiveValue(), bound};
}

// The two-step MIR cuts from the rows of the simplex tableau cut feasible
// points off where columns reach tens of millions: over the first model
// (the claims oracle's price-chains 1601059 as the engine handed it to the
// library) the first cut held x1 at 0 and the search ended at 1 for
// 692458. The random models draw the coefficients from 1e5 to 1e8 and the
// scale from 2^-20 to 1; each search, heuristics off, ends at the
// enumerated optimum or without a claim, its bound never past the optimum.
// At CBC's own integrality tolerance the product's binary may slip by
// 5e-8, which a big-M of 5.9e7 turns into 3 units: a node closed at that
// point's rounding proves nothing (the engine's claims gate lowers the
// tolerance for such big-Ms), and the search then ends without a claim.
TEST(MipSolverOptimizeTest, BigMProductsOverColumnsOfMillionsKeepTheirOptimum) {
  std::vector<IifProduct> models{{-692457, 7574773, -1, 1, 10, 0x1p-19}};
  std::mt19937 random(20270104);
  std::uniform_real_distribution<double> exponent(5.0, 8.0);
  std::uniform_int_distribution<int> sign(0, 1);
  std::uniform_int_distribution<int> low(-3, 0);
  std::uniform_int_distribution<int> width(1, 4);
  std::uniform_int_distribution<int> upper(1, 10);
  std::uniform_int_distribution<int> shift(0, 20);
  for (int k = 0; k < 60; ++k) {
    IifProduct m;
    m.a = std::round(std::pow(10.0, exponent(random))) * (sign(random) == 0 ? -1.0 : 1.0);
    m.b = std::round(std::pow(10.0, exponent(random)));
    m.l0 = low(random);
    m.u0 = m.l0 + width(random);
    m.u1 = upper(random);
    m.scale = std::ldexp(1.0, -shift(random));
    models.push_back(m);
  }
  std::size_t claimed = 0;
  for (const IifProduct& m : models) {
    const double optimum = m.enumeratedOptimum();
    const double tolerance = 1e-6 * std::max(1.0, std::fabs(optimum));
    const IifClaim claim = solveIifProduct(m);
    EXPECT_GE(claim.bound, optimum - tolerance) << m.text();
    if (std::isnan(claim.optimum)) continue;
    ++claimed;
    EXPECT_NEAR(claim.optimum, optimum, tolerance) << m.text();
  }
  EXPECT_GT(claimed, models.size() / 2) << claimed << " of " << models.size();
}

}  // namespace
}  // namespace vorlan::mipsolver::testing
