// Helpers shared by the MipSolver tests: expected failure codes and small
// models with known optima.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"

namespace vorlan::mipsolver::testing {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

// The code of the MipSolverException that `action` throws, or -1 when it
// throws none.
template <typename Action>
std::int32_t failureCode(Action&& action) {
  try {
    action();
  } catch (const MipSolverException& e) {
    return e.code();
  }
  return -1;
}

// Appends a row over the given columns.
inline void addRow(MipSolver& solver, const std::vector<std::int32_t>& columns,
                   const std::vector<double>& values, BoundKind kind, double lower, double upper) {
  solver.addConstraint(static_cast<std::int32_t>(columns.size()), columns.data(), values.data(), kind, lower,
                       upper);
}

// Appends columns with the given bounds (kind Ranged, or Lower when the
// upper bound is infinite) and costs; returns the first new index.
inline std::int32_t addColumns(MipSolver& solver, const std::vector<double>& lowers,
                               const std::vector<double>& uppers, const std::vector<double>& costs) {
  const std::int32_t first = solver.variableCount();
  solver.addVariables(static_cast<std::int32_t>(costs.size()));
  for (std::size_t k = 0; k < costs.size(); ++k) {
    const auto j = first + static_cast<std::int32_t>(k);
    solver.setVariableKind(j, uppers[k] == kInf ? BoundKind::Lower : BoundKind::Ranged);
    solver.setVariableLower(j, lowers[k]);
    solver.setVariableUpper(j, uppers[k]);
    solver.setObjectiveCoefficient(j, costs[k]);
  }
  return first;
}

// max 3x + 2y s.t. x + y <= 4, x + 3y <= 6, 0 <= x <= 3, y >= 0 (as a
// minimisation when `maximize` is false: min -3x - 2y). Optimum x = 3,
// y = 1, objective 11 (-11).
inline void buildSmallLp(MipSolver& solver, bool maximize) {
  const double sign = maximize ? 1.0 : -1.0;
  addColumns(solver, {0.0, 0.0}, {3.0, kInf}, {3.0 * sign, 2.0 * sign});
  addRow(solver, {0, 1}, {1.0, 1.0}, BoundKind::Upper, -kInf, 4.0);
  addRow(solver, {0, 1}, {1.0, 3.0}, BoundKind::Upper, -kInf, 6.0);
  solver.setMaximize(maximize);
}

// A small knapsack: max 5a + 4b + 3c + 0.5w, 2a + 3b + c + w <= 5.5,
// 4a + b + 2c <= 11, 3a + 4b + 2c + w <= 8.5, a, b, c in {0..10} integer,
// 0 <= w <= 1.5. Optimum a = 2, b = 0, c = 1, w = 0.5, objective 13.25; the
// LP relaxation gives 13.75.
inline void buildSmallMip(MipSolver& solver) {
  addColumns(solver, {0, 0, 0, 0}, {10, 10, 10, 1.5}, {5, 4, 3, 0.5});
  for (std::int32_t j = 0; j < 3; ++j) solver.setVariableIntegrality(j, Integrality::Integer);
  addRow(solver, {0, 1, 2, 3}, {2, 3, 1, 1}, BoundKind::Upper, -kInf, 5.5);
  addRow(solver, {0, 1, 2}, {4, 1, 2}, BoundKind::Upper, -kInf, 11);
  addRow(solver, {0, 1, 2, 3}, {3, 4, 2, 1}, BoundKind::Upper, -kInf, 8.5);
  solver.setMaximize(true);
}

// Runs Optimize and returns the exception code, or 0 when it returned.
inline std::int32_t optimizeCode(MipSolver& solver) {
  const std::int32_t code = failureCode([&] { solver.Optimize(); });
  return code == -1 ? 0 : code;
}

}  // namespace vorlan::mipsolver::testing
