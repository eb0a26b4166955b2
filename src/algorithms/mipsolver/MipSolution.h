// The facade's result record: the last run's values, duals and basis, its
// status, objective and dual bound. The same values serve as the warm start
// of the next run.
#pragma once

#include <cstdint>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"

namespace vorlan::mipsolver {

// Invariants: the three row arrays share one length and the three column
// arrays another; writing entry i grows all three to at least i + 1 (values
// and duals 0, statuses Nonbasic). The arrays may be shorter than the model
// when rows or columns were added after the last run.
struct MipSolution {
  std::vector<double> rowValues;
  std::vector<BasisStatus> rowStatuses;
  std::vector<double> rowDuals;
  std::vector<double> columnValues;
  std::vector<BasisStatus> columnStatuses;
  std::vector<double> columnDuals;
  SolveStatus status = SolveStatus::NoResult;
  double objectiveValue = 0.0;
  double dualBound = 0.0;
  bool hasValues = false;
  bool hasObjective = false;
  bool hasDualBound = false;

  // After a model change: objective, bound and status go; values stay as
  // the next warm start.
  void clearValidity() noexcept;
  // After deletions and clearing: nothing is valid and the arrays are empty.
  void reset() noexcept;
  void writeRow(std::int32_t row, double value, BasisStatus status, double dual);
  void writeColumn(std::int32_t column, double value, BasisStatus status, double dual);
  // A start value keeps the entry's dual.
  void writeRowStart(std::int32_t row, double value, BasisStatus status);
  void writeColumnStart(std::int32_t column, double value, BasisStatus status);
  void setObjective(double value) noexcept {
    objectiveValue = value;
    hasObjective = true;
  }
  void setDualBound(double value) noexcept {
    dualBound = value;
    hasDualBound = true;
  }
  std::int32_t rowCount() const noexcept { return static_cast<std::int32_t>(rowValues.size()); }
  std::int32_t columnCount() const noexcept { return static_cast<std::int32_t>(columnValues.size()); }

private:
  void markWritten() noexcept;
  void growRows(std::int32_t count);
  void growColumns(std::int32_t count);
};

// A Farkas ray of the last infeasible LP: rowPart over the solver's rows,
// columnPart = -A'rowPart over its columns. Computed on first demand.
struct DualRayCache {
  bool has = false;
  bool computed = false;
  std::vector<double> rowPart;
  std::vector<double> columnPart;

  void drop() noexcept {
    has = false;
    computed = false;
    rowPart.clear();
    columnPart.clear();
  }
};

}  // namespace vorlan::mipsolver
