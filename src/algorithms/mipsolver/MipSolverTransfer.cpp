// The transfer of the buffered model to the persistent CLP solver, matrix
// entry changes and queries, deletions, clearing and model dumps.
//
// New rows and columns reach the solver in one call per kind, entry changes
// as one batch, bounds, costs and integrality as whole arrays. CLP ends the
// process on an out-of-range index instead of refusing it, and on values it
// cannot take, so every index and value handed over is checked here first;
// CoinError becomes MipSolverException.
#include <ClpSimplex.hpp>
#include <CoinError.hpp>
#include <CoinLpIO.hpp>
#include <CoinPackedMatrix.hpp>
#include <OsiClpSolverInterface.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>

#include "algorithms/mipsolver/MipSolverImpl.h"
#include "core/NumericConstants.h"

namespace vorlan::mipsolver {
namespace {

using numeric_constants::kInf;
// Bounds at or beyond this magnitude count as infinite.
constexpr double kInfiniteBound = 1e20;
// Costs at or beyond this magnitude count as infinite, and infinite costs
// are refused: CLP ends the process on costs of 1e25, and its dual simplex
// on some smaller ones.
constexpr double kInfiniteCost = 1e20;
// Matrix entries of magnitude 1e15 or more are refused: CLP and the cut
// generators of CBC end the process on some of them. Entries of magnitude
// 1e-9 or less are dropped like zeros: CBC's cut generators end the process
// on some of those, and CLP drops the smallest ones itself.
constexpr double kLargestCoefficient = 1e15;
constexpr double kNegligibleCoefficient = 1e-9;
// Batches up to this size change entries one by one; larger ones rebuild
// the matrix once, since each new entry in a packed column costs a shift.
constexpr std::size_t kEntryByEntryLimit = 16;

double toSolver(double value) {
  if (value >= kInfiniteBound) return COIN_DBL_MAX;
  if (value <= -kInfiniteBound) return -COIN_DBL_MAX;
  return value;
}

double fromSolver(double value) {
  if (value >= COIN_DBL_MAX) return kInf;
  if (value <= -COIN_DBL_MAX) return -kInf;
  return value;
}

// The bounds that `kind` puts in force, in the solver's terms; false for
// the Invalid kind and for a NaN bound in force.
bool solverBounds(BoundKind kind, double storedLower, double storedUpper, double& lower, double& upper) {
  if (!boundsInForce(kind, storedLower, storedUpper, lower, upper)) return false;
  if (std::isnan(lower) || std::isnan(upper)) return false;
  lower = toSolver(lower);
  upper = toSolver(upper);
  return true;
}

// Bounds that cross by no more than `tolerance` (relative beyond magnitude
// 1) are one value that rounding split (a bound derived from a row, a
// fixing at a computed value): they meet at their midpoint (for an integer
// column, at the integer within the integrality tolerance of it, when there
// is one) rather than make the model infeasible on a difference the
// library's own tolerance does not tell apart, and CLP and CBC never see
// crossed bounds. Whether they were crossing and met; bounds crossed by
// more are left as they are, and the run is then infeasible without
// reaching the library.
bool meetCrossedBounds(double& lower, double& upper, double tolerance, bool integer) {
  if (!(lower > upper) || lower >= COIN_DBL_MAX || upper <= -COIN_DBL_MAX) return false;
  if (lower - upper > tolerance * std::max({1.0, std::fabs(lower), std::fabs(upper)})) return false;
  double value = lower + 0.5 * (upper - lower);
  if (integer) {
    constexpr double kIntegrality = 1e-6;
    const double nearest = std::round(value);
    if (std::fabs(nearest - value) > kIntegrality) return false;
    value = nearest;
  }
  lower = value;
  upper = value;
  return true;
}

// The number as a stream writes it: 1e+25, nan, inf.
std::string numberText(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// Refuses the bounds of `item` ("Row" or "Column") `index`, whose kind is
// `kind`: solverBounds turned them down.
[[noreturn]] void refuseBounds(const char* item, int index, BoundKind kind) {
  const std::string name = std::string(item) + " " + std::to_string(index);
  throw MipSolverException(MipSolverException::kFailure, kind == BoundKind::Invalid
                                                             ? name + " has the invalid bound kind."
                                                             : name + " has a NaN bound in force.");
}

// Refuses a cost that is NaN or counts as infinite.
void checkCost(int column, double cost) {
  if (std::fabs(cost) < kInfiniteCost) return;  // NaN fails the test
  throw MipSolverException(MipSolverException::kFailure,
                           "The objective coefficient of column " + std::to_string(column) + " is " +
                               numberText(cost) +
                               ", but costs must be finite, and those of magnitude 1e20 or more count as "
                               "infinite.");
}

// Whether a matrix entry counts as zero.
bool negligible(double value) { return std::fabs(value) <= kNegligibleCoefficient; }

// Refuses a matrix entry that is not finite or too large.
void checkCoefficient(std::int32_t row, std::int32_t column, double value) {
  if (std::fabs(value) < kLargestCoefficient) return;  // NaN fails the test
  const std::string entry = "The coefficient of row " + std::to_string(row) + " and column " +
                            std::to_string(column) + " is " + numberText(value);
  throw MipSolverException(MipSolverException::kFailure,
                           std::isfinite(value)
                               ? entry + ", but coefficients of magnitude 1e15 or more are refused."
                               : entry + ", but coefficients must be finite.");
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Puts `insertion` in front of the first line of `path` that starts with
// `anchor` (or after it when `after`), or replaces that line when `replace`.
bool editFile(const char* path, std::string_view anchor, std::string_view insertion, bool after,
              bool replace) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  std::string content = text.str();
  std::size_t pos = 0;
  while (pos < content.size() && content.compare(pos, anchor.size(), anchor) != 0) {
    pos = content.find('\n', pos);
    if (pos == std::string::npos) return false;
    ++pos;
  }
  if (pos >= content.size()) return false;
  std::size_t lineEnd = content.find('\n', pos);
  lineEnd = lineEnd == std::string::npos ? content.size() : lineEnd + 1;
  if (replace) {
    content.replace(pos, lineEnd - pos, insertion);
  } else {
    content.insert(after ? lineEnd : pos, insertion);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

}  // namespace

void MipSolverImpl::resetSolver() {
  solver_ = std::make_unique<OsiClpSolverInterface>();
  solver_->messageHandler()->setLogLevel(0);
  solver_->getModelPtr()->setLogLevel(0);
  state_ = SolverState{};
}

void MipSolverImpl::solverModelChanged() noexcept {
  state_.infoValid = false;
  state_.status = ModelStatus::NotSet;
}

void MipSolverImpl::addMissingColumns() {
  const int existing = solver_->getNumCols();
  const int n = columnCount_ - existing;
  if (n <= 0) return;
  std::vector<CoinBigIndex> starts(static_cast<std::size_t>(n) + 1, 0);
  std::vector<double> lower(static_cast<std::size_t>(n), -COIN_DBL_MAX);
  std::vector<double> upper(static_cast<std::size_t>(n), COIN_DBL_MAX);
  std::vector<double> cost(static_cast<std::size_t>(n), 0.0);
  solver_->addCols(n, starts.data(), nullptr, nullptr, lower.data(), upper.data(), cost.data());
  solverModelChanged();
}

void MipSolverImpl::transferStructure() {
  try {
    if (pending_.structureChanged) {
      rowCache_.drop();
      dualRay_.drop();
      const int solverRows = solver_->getNumRows();
      int solverColumns = solver_->getNumCols();
      // Rows the solver holds cannot receive entries through a row record.
      const std::size_t held = std::min(pending_.pendingRows.size(), static_cast<std::size_t>(solverRows));
      for (std::size_t i = 0; i < held; ++i) {
        if (pending_.pendingRows[i].index != -1) fail();
      }
      if (solverRows != rowCount_ && solverColumns != columnCount_) {
        // New rows may refer to new columns.
        addMissingColumns();
        solverColumns = solver_->getNumCols();
      }
      if (solverRows != rowCount_) {
        const int n = rowCount_ - solverRows;
        std::vector<CoinBigIndex> starts;
        std::vector<int> columns;
        std::vector<double> values;
        starts.reserve(static_cast<std::size_t>(n) + 1);
        starts.push_back(0);
        for (std::int32_t i = solverRows; i < rowCount_; ++i) {
          if (static_cast<std::size_t>(i) < pending_.pendingRows.size()) {
            const PendingRow& record = pending_.pendingRows[i];
            for (std::size_t k = 0; k < record.columns.size(); ++k) {
              const std::int32_t column = record.columns[k];
              if (column < 0 || column >= solverColumns) fail();
              checkCoefficient(i, column, record.values[k]);
              if (negligible(record.values[k])) continue;
              columns.push_back(column);
              values.push_back(record.values[k]);
            }
          }
          starts.push_back(static_cast<CoinBigIndex>(columns.size()));
        }
        std::vector<double> lower(static_cast<std::size_t>(n), -COIN_DBL_MAX);
        std::vector<double> upper(static_cast<std::size_t>(n), COIN_DBL_MAX);
        solver_->addRows(n, starts.data(), columns.data(), values.data(), lower.data(), upper.data());
        solverModelChanged();
      }
      if (columnCount_ != solver_->getNumCols()) addMissingColumns();
      // The solver holds the rows now: should the entry changes below be
      // refused, the next transfer must not offer their records again.
      pending_.pendingRows.clear();
      pending_.structureChanged = false;
    }
    if (pending_.coefficientsChanged) {
      rowCache_.drop();
      dualRay_.drop();
      if (solver_->getNumRows() != rowCount_ || solver_->getNumCols() != columnCount_) fail();
      std::vector<std::int32_t> rows;
      std::vector<std::int32_t> columns;
      std::vector<double> values;
      pending_.store.collect(rows, columns, values);
      applyCoefficientBatch(rows, columns, values);
    }
  } catch (const CoinError&) {
    fail();
  }
  pending_.reset();
}

void MipSolverImpl::applyCoefficientBatch(const std::vector<std::int32_t>& rows,
                                          const std::vector<std::int32_t>& columns,
                                          const std::vector<double>& recorded) {
  // The whole batch is checked before the solver sees any of it; negligible
  // entries are handed over as zeros, which remove the entry.
  std::vector<double> values(recorded.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (rows[k] < 0 || rows[k] >= rowCount_ || columns[k] < 0 || columns[k] >= columnCount_) fail();
    checkCoefficient(rows[k], columns[k], recorded[k]);
    values[k] = negligible(recorded[k]) ? 0.0 : recorded[k];
  }
  if (rows.empty()) return;
  solverModelChanged();
  if (rows.size() <= kEntryByEntryLimit) {
    for (std::size_t k = 0; k < rows.size(); ++k) solver_->modifyCoefficient(rows[k], columns[k], values[k]);
    return;
  }
  // Merge the changes into a new column-ordered matrix: per column, changed
  // entries take their new value (zero removes them), new ones are appended.
  std::vector<std::size_t> order(rows.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return columns[a] < columns[b]; });
  const CoinPackedMatrix empty(
      true, rowCount_, columnCount_, 0, nullptr, nullptr,
      std::vector<CoinBigIndex>(static_cast<std::size_t>(columnCount_) + 1, 0).data(), nullptr);
  const CoinPackedMatrix* current = solver_->getMatrixByCol();
  const CoinPackedMatrix& old = current != nullptr ? *current : empty;
  const CoinBigIndex* oldStarts = old.getVectorStarts();
  const int* oldLengths = old.getVectorLengths();
  const int* oldRows = old.getIndices();
  const double* oldValues = old.getElements();
  std::vector<CoinBigIndex> starts(static_cast<std::size_t>(columnCount_) + 1, 0);
  std::vector<int> newRows;
  std::vector<double> newValues;
  newRows.reserve(static_cast<std::size_t>(old.getNumElements()) + rows.size());
  newValues.reserve(newRows.capacity());
  std::vector<std::int64_t> changeAt(static_cast<std::size_t>(rowCount_), -1);
  std::size_t next = 0;
  for (std::int32_t j = 0; j < columnCount_; ++j) {
    const std::size_t first = next;
    while (next < order.size() && columns[order[next]] == j) {
      changeAt[rows[order[next]]] = static_cast<std::int64_t>(order[next]);
      ++next;
    }
    for (CoinBigIndex k = oldStarts[j]; k < oldStarts[j] + oldLengths[j]; ++k) {
      const int row = oldRows[k];
      double value = oldValues[k];
      if (changeAt[row] >= 0) {
        value = values[changeAt[row]];
        changeAt[row] = -2;  // consumed
      }
      if (value == 0.0) continue;
      newRows.push_back(row);
      newValues.push_back(value);
    }
    for (std::size_t p = first; p < next; ++p) {
      const std::size_t k = order[p];
      if (changeAt[rows[k]] >= 0 && values[k] != 0.0) {
        newRows.push_back(rows[k]);
        newValues.push_back(values[k]);
      }
      changeAt[rows[k]] = -1;
    }
    starts[j + 1] = static_cast<CoinBigIndex>(newRows.size());
  }
  CoinPackedMatrix matrix(true, rowCount_, columnCount_, static_cast<CoinBigIndex>(newRows.size()),
                          newValues.data(), newRows.data(), starts.data(), nullptr);
  solver_->replaceMatrix(matrix);
}

void MipSolverImpl::noteMetBounds(const char* item, int index) {
  ++metBounds_;
  if (metBounds_ > kNotedRepairs) return;
  repairNotes_.push_back(std::string("The bounds of ") + item + " " + std::to_string(index) +
                         " crossed within the primal feasibility tolerance; the LP/MIP library gets their "
                         "midpoint as both.");
}

void MipSolverImpl::transferBounds() {
  if (!model_.dirty) return;
  dualRay_.drop();
  const double tolerance = options_.doubleValue(OptionId::PrimalFeasibilityTolerance);
  metBounds_ = 0;
  repairNotes_.clear();
  const int rows = solver_->getNumRows();
  const int columns = solver_->getNumCols();
  if (static_cast<int>(identity_.size()) < std::max(rows, columns)) {
    for (int k = static_cast<int>(identity_.size()); k < std::max(rows, columns); ++k) identity_.push_back(k);
  }
  try {
    if (rows > 0) {
      std::vector<double> bounds(2 * static_cast<std::size_t>(rows));
      for (int i = 0; i < rows; ++i) {
        if (!solverBounds(model_.rowKinds[i], model_.rowLowers[i], model_.rowUppers[i], bounds[2 * i],
                          bounds[2 * i + 1])) {
          refuseBounds("Row", i, model_.rowKinds[i]);
        }
        if (meetCrossedBounds(bounds[2 * i], bounds[2 * i + 1], tolerance, false)) noteMetBounds("row", i);
      }
      solver_->setRowSetBounds(identity_.data(), identity_.data() + rows, bounds.data());
    }
    if (columns > 0) {
      std::vector<double> lowers(static_cast<std::size_t>(columns));
      std::vector<double> uppers(static_cast<std::size_t>(columns));
      std::vector<int> integers;
      std::vector<int> continuous;
      for (int j = 0; j < columns; ++j) {
        if (!solverBounds(model_.columnKinds[j], model_.columnLowers[j], model_.columnUppers[j], lowers[j],
                          uppers[j])) {
          refuseBounds("Column", j, model_.columnKinds[j]);
        }
        const bool integer = model_.integralities[j] != Integrality::Continuous;
        if (meetCrossedBounds(lowers[j], uppers[j], tolerance, integer)) noteMetBounds("column", j);
        checkCost(j, model_.costs[j]);
        (model_.integralities[j] != Integrality::Continuous ? integers : continuous).push_back(j);
      }
      solver_->setColLower(lowers.data());
      solver_->setColUpper(uppers.data());
      solver_->setObjective(model_.costs.data());
      if (!integers.empty()) solver_->setInteger(integers.data(), static_cast<int>(integers.size()));
      if (!continuous.empty()) solver_->setContinuous(continuous.data(), static_cast<int>(continuous.size()));
    }
  } catch (const CoinError&) {
    fail();
  }
  model_.dirty = false;
  solverModelChanged();
}

void MipSolverImpl::setCoefficient(std::int32_t row, std::int32_t column, double value) {
  checkRow(row);
  checkColumn(column);
  pending_.store.record(row, column, value);
  pending_.coefficientsChanged = true;
  solution_.clearValidity();
}

void MipSolverImpl::setConstraintCoefficients(std::int32_t row, std::int32_t n, const std::int32_t columns[],
                                              const double values[]) {
  checkRow(row);
  if (row < solver_->getNumRows()) fail();  // the solver holds it already
  PendingRow& record = pending_.pendingRows[row];
  record.index = row;
  record.columns.assign(columns, columns + n);
  record.values.assign(values, values + n);
  pending_.structureChanged = true;
  solution_.clearValidity();
}

void MipSolverImpl::refreshRowCache() {
  if (rowCache_.valid) return;
  const int rows = solver_->getNumRows();
  rowCache_.starts.assign(static_cast<std::size_t>(rows) + 1, 0);
  rowCache_.columns.clear();
  rowCache_.values.clear();
  rowCache_.valid = true;
  const CoinPackedMatrix* matrix = solver_->getMatrixByCol();  // null while the model is empty
  if (matrix == nullptr) return;
  const CoinBigIndex* starts = matrix->getVectorStarts();
  const int* lengths = matrix->getVectorLengths();
  const int* indices = matrix->getIndices();
  const double* elements = matrix->getElements();
  const int columns = matrix->getNumCols();
  // A counting sort by row keeps the columns of each row ascending.
  for (int j = 0; j < columns; ++j) {
    for (CoinBigIndex k = starts[j]; k < starts[j] + lengths[j]; ++k) ++rowCache_.starts[indices[k] + 1];
  }
  for (int i = 0; i < rows; ++i) rowCache_.starts[i + 1] += rowCache_.starts[i];
  const auto entries = static_cast<std::size_t>(rowCache_.starts[rows]);
  rowCache_.columns.resize(entries);
  rowCache_.values.resize(entries);
  std::vector<std::int32_t> fill(rowCache_.starts.begin(), rowCache_.starts.end() - 1);
  for (int j = 0; j < columns; ++j) {
    for (CoinBigIndex k = starts[j]; k < starts[j] + lengths[j]; ++k) {
      const std::int32_t position = fill[indices[k]]++;
      rowCache_.columns[position] = j;
      rowCache_.values[position] = elements[k];
    }
  }
}

std::optional<double> MipSolverImpl::getCoefficient(std::int32_t row, std::int32_t column) {
  // A pending value overrides the solver's; a pending zero (or negligible
  // value) means no entry.
  const auto nonZero = [](double v) { return !negligible(v) ? std::optional<double>(v) : std::nullopt; };
  if (std::optional<double> recorded = pending_.store.lookup(row, column)) return nonZero(*recorded);
  if (row >= 0 && static_cast<std::size_t>(row) < pending_.pendingRows.size()) {
    const PendingRow& record = pending_.pendingRows[row];
    if (record.index == row) {
      auto it = std::find(record.columns.begin(), record.columns.end(), column);
      if (it != record.columns.end()) return nonZero(record.values[it - record.columns.begin()]);
    }
  }
  refreshRowCache();
  if (row >= 0 && row < rowCache_.rowCount()) {
    const auto begin = rowCache_.columns.begin() + rowCache_.starts[row];
    const auto end = rowCache_.columns.begin() + rowCache_.starts[row + 1];
    auto it = std::lower_bound(begin, end, column);
    if (it != end && *it == column) return rowCache_.values[it - rowCache_.columns.begin()];
  }
  if (row >= 0 && row < rowCount_ && column >= 0 && column < columnCount_) return std::nullopt;
  fail();
}

std::int32_t MipSolverImpl::rowLength(std::int32_t row) {
  checkRow(row);
  guardMemory("rowLength", [&] {
    transferStructure();
    refreshRowCache();
  });
  return rowCache_.starts[row + 1] - rowCache_.starts[row];
}

std::int32_t MipSolverImpl::getRow(std::int32_t row, std::int32_t columnsOut[], double valuesOut[]) {
  checkRow(row);
  guardMemory("getRow", [&] {
    transferStructure();
    refreshRowCache();
  });
  const std::int32_t start = rowCache_.starts[row];
  const std::int32_t length = rowCache_.starts[row + 1] - start;
  std::copy_n(rowCache_.columns.begin() + start, length, columnsOut);
  std::copy_n(rowCache_.values.begin() + start, length, valuesOut);
  return length;
}

std::int32_t MipSolverImpl::removeIndices(std::span<const std::int32_t> indices, std::int32_t& count,
                                          EraseBuffered erase, DeleteInSolver remove) {
  transferStructure();
  transferBounds();
  solution_.reset();
  std::vector<bool> erased(static_cast<std::size_t>(count), false);
  for (std::int32_t index : indices) erased[index] = true;
  (model_.*erase)(erased);
  count -= static_cast<std::int32_t>(indices.size());
  pending_.structureChanged = true;
  try {
    (solver_.get()->*remove)(static_cast<int>(indices.size()), indices.data());
  } catch (const CoinError&) {
    fail();
  }
  rowCache_.drop();
  dualRay_.drop();
  solverModelChanged();
  return 0;
}

std::int32_t MipSolverImpl::removeRows(std::span<const std::int32_t> rows) {
  return guardMemory("removeConstraints", [&] {
    return removeIndices(rows, rowCount_, &BufferedModel::eraseRows, &OsiClpSolverInterface::deleteRows);
  });
}

std::int32_t MipSolverImpl::removeColumns(std::span<const std::int32_t> columns) {
  return guardMemory("removeVariables", [&] {
    return removeIndices(columns, columnCount_, &BufferedModel::eraseColumns,
                         &OsiClpSolverInterface::deleteCols);
  });
}

void MipSolverImpl::reloadModel() {
  model_.clear();
  const int rows = solver_->getNumRows();
  const int columns = solver_->getNumCols();
  const double* rowLower = solver_->getRowLower();
  const double* rowUpper = solver_->getRowUpper();
  for (int i = 0; i < rows; ++i) {
    const double lower = fromSolver(rowLower[i]);
    const double upper = fromSolver(rowUpper[i]);
    model_.appendRow(kindFromBounds(lower, upper), lower, upper);
  }
  const double* columnLower = solver_->getColLower();
  const double* columnUpper = solver_->getColUpper();
  const double* costs = solver_->getObjCoefficients();
  for (int j = 0; j < columns; ++j) {
    const double lower = fromSolver(columnLower[j]);
    const double upper = fromSolver(columnUpper[j]);
    model_.appendColumn(kindFromBounds(lower, upper), lower, upper, costs[j],
                        solver_->isInteger(j) ? Integrality::Integer : Integrality::Continuous);
  }
  model_.dirty = false;
}

void MipSolverImpl::clearModel() {
  // A fresh solver: the facade is usable again after a library failure.
  libraryFailure_.clear();
  reachLibrary("clearModel", [&] { guardMemory("clearModel", [&] { resetSolver(); }); });
  objectiveOffset_ = 0.0;
  reloadModel();
  pending_.reset();
  columnCount_ = solver_->getNumCols();
  rowCount_ = solver_->getNumRows();
  readBack();
  rowCache_.drop();
  dualRay_.drop();
}

void MipSolverImpl::writeModel(const char* path) {
  if (path == nullptr) fail();
  const std::string_view name(path);
  const bool mps = endsWith(name, ".mps");
  if (!mps && !endsWith(name, ".lp")) fail();
  guardMemory("writeModel", [&] {
    transferStructure();
    transferBounds();
    const bool maximize = solver_->getObjSense() < 0.0;
    try {
      if (mps) {
        ClpSimplex& clp = *solver_->getModelPtr();
        // CLP subtracts its offset from the objective; MPS stores minus the
        // constant on the objective row.
        clp.setObjectiveOffset(-objectiveOffset_);
        const int result = clp.writeMps(path, 1, 1, clp.getObjSense());
        clp.setObjectiveOffset(0.0);
        // The writer states no sense: a maximisation gets the OBJSENSE section
        // that common MPS readers understand, costs as they are.
        if (result != 0 || (maximize && !editFile(path, "ROWS", "OBJSENSE\n    MAX\n", false, false))) {
          fail();
        }
        return;
      }
      const int columns = solver_->getNumCols();
      std::vector<char> integer(static_cast<std::size_t>(columns));
      for (int j = 0; j < columns; ++j) integer[j] = solver_->isInteger(j) ? 1 : 0;
      CoinLpIO writer;
      writer.messageHandler()->setLogLevel(0);
      writer.setLpDataWithoutRowAndColNames(*solver_->getMatrixByRow(), solver_->getColLower(),
                                            solver_->getColUpper(), solver_->getObjCoefficients(),
                                            integer.data(), solver_->getRowLower(), solver_->getRowUpper());
      writer.setObjectiveOffset(objectiveOffset_);
      writer.setDefaultRowNames();
      writer.setDefaultColNames();
      // Enough digits to give back every double.
      if (writer.writeLp(path, 0.0, 10, 17, true) != 0 ||
          (maximize && !editFile(path, "Minimize", "Maximize\n", false, true))) {
        fail();
      }
    } catch (const CoinError&) {
      solver_->getModelPtr()->setObjectiveOffset(0.0);
      fail();
    }
  });
}

}  // namespace vorlan::mipsolver
