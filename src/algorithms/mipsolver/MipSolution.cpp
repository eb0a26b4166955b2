/*
 * Writing an entry grows that side's three arrays as needed, stores it and then withdraws the
 * objective, dual bound and status, so a caller recording a run sets those three after its last
 * write.
 */
#include "algorithms/mipsolver/MipSolution.h"

namespace vorlan::mipsolver {

void MipSolution::clearValidity() noexcept {
  // The old numbers stay in objectiveValue and dualBound; only the flags tell whether they count.
  hasObjective = false;
  hasDualBound = false;
  status = SolveStatus::NoResult;
}

void MipSolution::reset() noexcept {
  clearValidity();
  hasValues = false;
  // Emptied rather than cut to one entry: an entry kept from a model that
  // no longer exists must not come back as a start value.
  rowValues.clear();
  rowStatuses.clear();
  rowDuals.clear();
  columnValues.clear();
  columnStatuses.clear();
  columnDuals.clear();
}

void MipSolution::markWritten() noexcept {
  hasValues = true;
  clearValidity();
}

void MipSolution::growRows(std::int32_t count) {
  // The length of rowValues stands for all three arrays, and a smaller count never cuts them.
  // Writing row 4 into a two-row record gives length 5, with rows 2 and 3 at the defaults.
  if (count <= rowCount()) return;
  rowValues.resize(count, 0.0);
  rowStatuses.resize(count, BasisStatus::Nonbasic);
  rowDuals.resize(count, 0.0);
}

void MipSolution::growColumns(std::int32_t count) {
  if (count <= columnCount()) return;
  columnValues.resize(count, 0.0);
  columnStatuses.resize(count, BasisStatus::Nonbasic);
  columnDuals.resize(count, 0.0);
}

void MipSolution::writeRow(std::int32_t row, double value, BasisStatus basis, double dual) {
  growRows(row + 1);
  rowValues[row] = value;
  rowStatuses[row] = basis;
  rowDuals[row] = dual;
  markWritten();
}

void MipSolution::writeColumn(std::int32_t column, double value, BasisStatus basis, double dual) {
  growColumns(column + 1);
  columnValues[column] = value;
  columnStatuses[column] = basis;
  columnDuals[column] = dual;
  markWritten();
}

void MipSolution::writeRowStart(std::int32_t row, double value, BasisStatus basis) {
  growRows(row + 1);
  rowValues[row] = value;
  rowStatuses[row] = basis;
  markWritten();
}

void MipSolution::writeColumnStart(std::int32_t column, double value, BasisStatus basis) {
  growColumns(column + 1);
  columnValues[column] = value;
  columnStatuses[column] = basis;
  // A column first created here has dual 0.
  markWritten();
}

}  // namespace vorlan::mipsolver
