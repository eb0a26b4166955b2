// Helpers shared by the MipSolver tests: expected failure codes, model
// builders (small models with known optima, a hard MIP) and the read back of
// a row. The tests live in this namespace and use the helpers unqualified.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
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

// The code and message of the MipSolverException that `action` throws, or
// (-1, "") when it throws none.
template <typename Action>
std::pair<std::int32_t, std::string> failureOf(Action&& action) {
  try {
    action();
  } catch (const MipSolverException& e) {
    return {e.code(), e.what()};
  }
  return {-1, ""};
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

// The columns and rows of a market split, sum_j a_ij x_j + p_i - n_i = d_i
// over binaries x with slacks p, n >= 0 of cost 1: coefficients in
// [0, 99] drawn row by row from `rng`, d_i = rhs(a_i).
template <class Rhs>
void addMarketSplit(MipSolver& solver, std::int32_t rows, std::int32_t binaries, std::mt19937& rng, Rhs rhs) {
  std::uniform_int_distribution<int> coefficient(0, 99);
  addColumns(solver, std::vector<double>(binaries, 0.0), std::vector<double>(binaries, 1.0),
             std::vector<double>(binaries, 0.0));
  for (std::int32_t j = 0; j < binaries; ++j) solver.setVariableIntegrality(j, Integrality::Integer);
  addColumns(solver, std::vector<double>(2 * rows, 0.0), std::vector<double>(2 * rows, kInf),
             std::vector<double>(2 * rows, 1.0));
  for (std::int32_t i = 0; i < rows; ++i) {
    std::vector<std::int32_t> index;
    std::vector<double> value;
    for (std::int32_t j = 0; j < binaries; ++j) {
      index.push_back(j);
      value.push_back(coefficient(rng));
    }
    const double d = rhs(value);
    index.push_back(binaries + 2 * i);
    value.push_back(1.0);
    index.push_back(binaries + 2 * i + 1);
    value.push_back(-1.0);
    addRow(solver, index, value, BoundKind::Fixed, d, d);
  }
}

// Market split: sum_j a_ij x_j + p_i - n_i = d_i over binaries, minimise the
// slack. Hard for branch and bound; x = 0 is a start solution.
inline void buildMarketSplit(MipSolver& solver, std::int32_t rows, std::int32_t binaries, std::uint32_t seed) {
  std::mt19937 rng(seed);
  addMarketSplit(solver, rows, binaries, rng, [](const std::vector<double>& a) {
    double sum = 0.0;
    for (const double v : a) sum += v;
    return std::floor(sum / 2.0);
  });
}

// Market split with a planted zero-slack point: d_i = a_i . x* for a random
// binary x* (drawn first), so x* with zero slacks is optimal (objective 0,
// the LP bound). Returns x* followed by its zero slacks.
inline std::vector<double> buildPlantedMarketSplit(MipSolver& solver, std::int32_t rows, std::int32_t binaries,
                                                   std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::bernoulli_distribution bit(0.5);
  std::vector<double> point(static_cast<std::size_t>(binaries + 2 * rows), 0.0);
  for (std::int32_t j = 0; j < binaries; ++j) point[static_cast<std::size_t>(j)] = bit(rng) ? 1.0 : 0.0;
  addMarketSplit(solver, rows, binaries, rng, [&](const std::vector<double>& a) {
    double d = 0.0;
    for (std::size_t j = 0; j < a.size(); ++j) d += a[j] * point[j];
    return d;
  });
  return point;
}

// A row's entries as (column, value) pairs.
using Entries = std::vector<std::pair<std::int32_t, double>>;

// The entries of `row` by ascending column, as rowLength and getRow give them.
inline Entries rowOf(MipSolver& solver, std::int32_t row) {
  std::vector<std::int32_t> columns(static_cast<std::size_t>(solver.rowLength(row)));
  std::vector<double> values(columns.size());
  const std::int32_t n = solver.getRow(row, columns.data(), values.data());
  Entries entries;
  for (std::int32_t k = 0; k < n; ++k) entries.emplace_back(columns[k], values[k]);
  return entries;
}

// Runs Optimize and returns the exception code, or 0 when it returned.
inline std::int32_t optimizeCode(MipSolver& solver) {
  const std::int32_t code = failureCode([&] { solver.Optimize(); });
  return code == -1 ? 0 : code;
}

}  // namespace vorlan::mipsolver::testing
