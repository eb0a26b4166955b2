// The buffered model: construction, the kind, bound, cost and integrality
// setters and getters, the objective's constant and sense, the result
// getters and start setters, and callback registration. Every change only
// touches the facade's arrays; a value equal to the stored one neither marks
// the model dirty nor invalidates the results, since callers re-set the same
// bounds many thousands of times between solves.
#include "algorithms/mipsolver/MipSolverImpl.h"

#include "core/NumericConstants.h"

#include <OsiClpSolverInterface.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace vorlan::mipsolver {
namespace {

using numeric_constants::kInf;

// Stores `value` when it differs from `slot` (doubles: unequal or NaN on
// either side); returns whether it did.
template <typename T>
bool storeIfChanged(T& slot, T value) {
  if (slot == value) return false;
  slot = value;
  return true;
}

// Copies `source` over `target` when some entry differs; returns whether it did.
template <typename T>
bool copyIfChanged(std::vector<T>& target, std::span<const T> source) {
  // The four-iterator form also compares lengths; the callers have already rejected a different
  // length, so the copy below fits. A NaN entry never equals itself and therefore counts as a
  // change.
  if (std::equal(source.begin(), source.end(), target.begin(), target.end())) return false;
  std::copy(source.begin(), source.end(), target.begin());
  return true;
}

// Start values are kept for the model's rows and columns only (pending ones
// included): a larger index would grow the result arrays to that size.
void checkStartIndex(const char* operation, const char* item, std::int32_t index, std::int32_t count) {
  if (index >= 0 && index < count) return;
  const std::string message = std::string("MipSolver::") + operation + " was given " + item + " " +
                              std::to_string(index) + ", but the model has " + std::to_string(count) + " " +
                              item + "s.";
  // With 5 rows, index 5 gives "MipSolver::setConstraintStart was given row 5, but the model has 5
  // rows."
  throw MipSolverException(MipSolverException::kFailure, message);
}

// Keeps a solver that a library left in an unknown state: never used or
// destroyed again.
void keepRetired(std::unique_ptr<OsiClpSolverInterface> solver) {
  static std::mutex mutex;
  // Allocated once and never deleted, so that no destructor of a kept solver runs at program exit
  // either. The mutex is needed because facades on different threads share this list.
  static auto* kept = new std::vector<std::unique_ptr<OsiClpSolverInterface>>;
  const std::lock_guard lock(mutex);
  try {
    kept->push_back(std::move(solver));
  } catch (...) {
    solver.release();  // out of memory: left unreferenced instead
  }
}

}  // namespace

MipSolverImpl::MipSolverImpl(MipSolver* owner) : owner_(owner) {
  // Comes before resetSolver, so that the handling of failed library checks is in place when the
  // facade's solver is set up.
  library_assertions::install();
  guardMemory("MipSolver", [&] { resetSolver(); });
  applyLogging(0);
}

// Defaulted here, where OsiClpSolverInterface is a complete type, as deleting it through the
// unique_ptr requires.
MipSolverImpl::~MipSolverImpl() = default;

void MipSolverImpl::fail() { throw MipSolverException(MipSolverException::kFailure); }

void MipSolverImpl::fail(std::string message) {
  throw MipSolverException(MipSolverException::kFailure, std::move(message));
}

void MipSolverImpl::outOfMemory(const char* operation) {
  fail(std::string("Out of memory in MipSolver::") + operation + "().");
}

// Ends an operation in which the library failed a check: swaps the damaged solver for a new one,
// drops everything derived from the old one and throws MipLibraryFailure. It does not return
// normally. The rows, columns, bounds and costs in model_ are left alone.
void MipSolverImpl::retireSolver(const char* operation, const library_assertions::Containment& containment) {
  libraryFailure_ = std::string("The LP/MIP library failed an internal check in MipSolver::") + operation + " (" +
                    containment.failure() + "); its solver was discarded" +
                    (containment.abandoned() ? ", the library's frames left without their clean-up." : ".");
  if (containment.abandoned()) {
    // The run's scopes were skipped with the library's frames.
    optimizing_.store(false);
    running_.store(false);
  }
  // What the library held (the basis, the values, the matrix caches) goes
  // with the solver, which is kept as it is: its destructor would walk the
  // state whose check failed. The buffered model stays readable.
  keepRetired(std::move(solver_));
  // A failure to build the replacement must not hide the library failure thrown below, so it is
  // swallowed and solver_ is left null.
  try {
    resetSolver();
  } catch (...) {
    solver_.reset();
  }
  solution_.reset();
  rowCache_.drop();
  dualRay_.drop();
  throw MipLibraryFailure(libraryFailure_);
}

void MipSolverImpl::checkRow(std::int32_t row) const {
  if (row < 0 || row >= rowCount_) fail();
}

void MipSolverImpl::checkColumn(std::int32_t column) const {
  if (column < 0 || column >= columnCount_) fail();
}

// The two effects belong together for a change of content: the buffered arrays no longer match the
// solver, and the last results no longer match the arrays.
void MipSolverImpl::modelChanged() {
  model_.dirty = true;
  solution_.clearValidity();
}

// Appends one row. The coefficients wait in pending_, while kind and bounds go straight into
// model_, so the getters see the new row at once. The arrays are copied and may be reused by the
// caller after the return.
void MipSolverImpl::addConstraint(std::int32_t n, const std::int32_t columns[], const double values[],
                                  BoundKind kind, double lower, double upper) {
  switch (kind) {
    case BoundKind::Invalid:
      // fail() throws, so control does not fall into the next case.
      fail();
    case BoundKind::Free:
      lower = -kInf;
      upper = kInf;
      break;
    // The side that the kind leaves open is overwritten whatever the caller passed: Lower with
    // bounds 2 and 7 stores 2 and +inf. Ranged and Fixed keep both values as given.
    case BoundKind::Lower:
      upper = kInf;
      break;
    case BoundKind::Upper:
      lower = -kInf;
      break;
    default:
      break;
  }
  checkCapacity("addConstraint", 1, 0);
  PendingRow record;
  // Taken before rowCount_ grows, so it is the zero-based index of the new row.
  record.index = rowCount_;
  record.columns.assign(columns, columns + n);
  record.values.assign(values, values + n);
  model_.appendRow(kind, lower, upper);
  ++rowCount_;
  // Slots in pendingRows are addressed by row index. With 3 rows before the call, the list is
  // sized to 4 and the record lands in slot 3; slots missing below it are filled with default
  // records.
  pending_.pendingRows.resize(static_cast<std::size_t>(rowCount_));
  pending_.pendingRows.back() = std::move(record);
  pending_.structureChanged = true;
  modelChanged();
}

void MipSolverImpl::checkCapacity(const char* operation, std::int64_t rows, std::int64_t columns) const {
  // Summed in 64 bits, since the two 32-bit counts and the addition could overflow together. A
  // total equal to the limit is still accepted.
  const std::int64_t total = std::int64_t{rowCount_} + columnCount_ + rows + columns;
  if (total <= kMaxRowsAndColumns) return;
  // Callers add either rows or columns in one call, so the message needs to name just one of them.
  const bool addsRows = rows > 0;
  fail(std::string("MipSolver::") + operation + " was given " + std::to_string(addsRows ? rows : columns) +
       (addsRows ? " rows" : " columns") + ", but the model has " + std::to_string(rowCount_) + " rows and " +
       std::to_string(columnCount_) + " columns and holds at most " + std::to_string(kMaxRowsAndColumns) +
       " rows and columns together.");
}

// Appends n free rows without coefficients. A count of zero or less adds nothing but still drops
// the row cache.
void MipSolverImpl::addConstraints(std::int32_t n) {
  rowCache_.drop();
  if (n <= 0) return;
  checkCapacity("addConstraints", n, 0);
  const std::size_t pendingBefore = pending_.pendingRows.size();
  guardMemory("addConstraints", [&] {
    pending_.pendingRows.resize(static_cast<std::size_t>(rowCount_) + static_cast<std::size_t>(n));
    try {
      model_.appendFreeRows(static_cast<std::size_t>(n));
    } catch (...) {
      // Restores the old length when the second array group cannot grow, so the pending rows and
      // the model stay in step. rowCount_ is raised only after both have succeeded.
      pending_.pendingRows.resize(pendingBefore);
      throw;
    }
  });
  rowCount_ += n;
  pending_.structureChanged = true;
  // Sets the flag directly instead of calling modelChanged(), so the validity of the last results
  // is not cleared by adding empty rows. addVariables does the same for columns.
  model_.dirty = true;
}

void MipSolverImpl::addVariables(std::int32_t n) {
  rowCache_.drop();
  if (n <= 0) return;
  checkCapacity("addVariables", 0, n);
  guardMemory("addVariables", [&] { model_.appendFreeColumns(static_cast<std::size_t>(n)); });
  columnCount_ += n;
  pending_.structureChanged = true;
  model_.dirty = true;
}

// Changes the kind alone. Unlike addConstraint, it does not replace the stored bound on an open
// side with infinity, so the old numbers remain readable.
void MipSolverImpl::setConstraintKind(std::int32_t row, BoundKind kind) {
  checkRow(row);
  if (storeIfChanged(model_.rowKinds[row], kind)) modelChanged();
}

void MipSolverImpl::setConstraintLower(std::int32_t row, double value) {
  checkRow(row);
  if (storeIfChanged(model_.rowLowers[row], value)) modelChanged();
}

// The result tells the caller whether the stored value really changed; setVariableKind and
// setVariableUpper report the same.
bool MipSolverImpl::setConstraintUpper(std::int32_t row, double value) {
  checkRow(row);
  if (!storeIfChanged(model_.rowUppers[row], value)) return false;
  modelChanged();
  return true;
}

bool MipSolverImpl::setVariableKind(std::int32_t column, BoundKind kind) {
  checkColumn(column);
  if (!storeIfChanged(model_.columnKinds[column], kind)) return false;
  modelChanged();
  return true;
}

void MipSolverImpl::setVariableLower(std::int32_t column, double value) {
  checkColumn(column);
  if (storeIfChanged(model_.columnLowers[column], value)) modelChanged();
}

bool MipSolverImpl::setVariableUpper(std::int32_t column, double value) {
  checkColumn(column);
  if (!storeIfChanged(model_.columnUppers[column], value)) return false;
  modelChanged();
  return true;
}

void MipSolverImpl::setVariableIntegrality(std::int32_t column, Integrality integrality) {
  checkColumn(column);
  if (model_.integralities[column] == integrality) return;
  // This setter stores Binary as an integer column with range 0 to 1, so Binary is not found equal
  // to a stored Integer above. An integer column with bounds 0 and 5 therefore still gets here and
  // ends with bounds 0 and 1.
  if (integrality == Integrality::Binary) {
    storeIfChanged(model_.columnLowers[column], 0.0);
    storeIfChanged(model_.columnUppers[column], 1.0);
    storeIfChanged(model_.columnKinds[column], BoundKind::Ranged);
    integrality = Integrality::Integer;
  }
  model_.integralities[column] = integrality;
  // Must follow the store, as it updates what the model records about integer columns from the new
  // value.
  model_.integralityChanged(column);
  modelChanged();
}

void MipSolverImpl::setObjectiveCoefficient(std::int32_t column, double value) {
  checkColumn(column);
  // Stored without a comparison, so every call marks the model as changed, even for an equal cost.
  model_.costs[column] = value;
  modelChanged();
}

void MipSolverImpl::setConstraintKinds(std::span<const BoundKind> kinds) {
  // The bulk setters replace a whole array and need exactly one entry per row or column; a wrong
  // length throws before anything is written.
  if (kinds.size() != static_cast<std::size_t>(rowCount_)) fail();
  if (copyIfChanged(model_.rowKinds, kinds)) modelChanged();
}

void MipSolverImpl::setConstraintLowers(std::span<const double> values) {
  if (values.size() != static_cast<std::size_t>(rowCount_)) fail();
  if (copyIfChanged(model_.rowLowers, values)) modelChanged();
}

void MipSolverImpl::setConstraintUppers(std::span<const double> values) {
  if (values.size() != static_cast<std::size_t>(rowCount_)) fail();
  if (copyIfChanged(model_.rowUppers, values)) modelChanged();
}

void MipSolverImpl::setVariableKinds(std::span<const BoundKind> kinds) {
  if (kinds.size() != static_cast<std::size_t>(columnCount_)) fail();
  if (copyIfChanged(model_.columnKinds, kinds)) modelChanged();
}

void MipSolverImpl::setVariableLowers(std::span<const double> values) {
  if (values.size() != static_cast<std::size_t>(columnCount_)) fail();
  if (copyIfChanged(model_.columnLowers, values)) modelChanged();
}

void MipSolverImpl::setVariableUppers(std::span<const double> values) {
  if (values.size() != static_cast<std::size_t>(columnCount_)) fail();
  if (copyIfChanged(model_.columnUppers, values)) modelChanged();
}

void MipSolverImpl::setVariableIntegralities(std::span<const Integrality> integralities) {
  if (integralities.size() != static_cast<std::size_t>(columnCount_)) fail();
  if (!copyIfChanged(model_.integralities, integralities)) return;
  // Any number of columns may have switched, so the integer status is worked out anew rather than
  // adjusted for one column.
  model_.recomputeMip();
  modelChanged();
}

void MipSolverImpl::setObjectiveCoefficients(std::span<const double> values) {
  if (values.size() != static_cast<std::size_t>(columnCount_)) fail();
  std::copy(values.begin(), values.end(), model_.costs.begin());
  modelChanged();
}

// Fixes the listed columns at the given values and makes them continuous, as a column with a
// single allowed value needs no integrality. For a column listed twice the last value wins:
// columns 2, 2 with values 1, 3 leave both bounds at 3.
void MipSolverImpl::fixVariables(std::span<const std::int32_t> columns, std::span<const double> values) {
  if (values.size() != columns.size()) fail();
  // All indices are checked before the first write, so a bad one leaves the model untouched.
  for (const std::int32_t column : columns) checkColumn(column);
  bool changed = false;
  bool witnessFreed = false;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const auto j = static_cast<std::size_t>(columns[k]);
    if (model_.integralities[j] != Integrality::Continuous) {
      model_.integralities[j] = Integrality::Continuous;
      witnessFreed = witnessFreed || columns[k] == model_.mipWitness;
      changed = true;
    }
    // The store stands left of ||, because on the right it would be skipped once `changed` is
    // true.
    changed = storeIfChanged(model_.columnKinds[j], BoundKind::Fixed) || changed;
    changed = storeIfChanged(model_.columnLowers[j], values[k]) || changed;
    changed = storeIfChanged(model_.columnUppers[j], values[k]) || changed;
  }
  // Done once after the loop, and only if the witness column itself lost its integrality; other
  // columns turning continuous leave the witness in force.
  if (witnessFreed) model_.recomputeMip(model_.mipWitness);
  if (changed) modelChanged();
}

BoundKind MipSolverImpl::getConstraintKind(std::int32_t row) const {
  checkRow(row);
  return model_.rowKinds[row];
}

double MipSolverImpl::getConstraintLower(std::int32_t row) const {
  checkRow(row);
  return model_.rowLowers[row];
}

double MipSolverImpl::getConstraintUpper(std::int32_t row) const {
  checkRow(row);
  return model_.rowUppers[row];
}

BoundKind MipSolverImpl::getVariableKind(std::int32_t column) const {
  checkColumn(column);
  return model_.columnKinds[column];
}

double MipSolverImpl::getVariableLower(std::int32_t column) const {
  checkColumn(column);
  return model_.columnLowers[column];
}

double MipSolverImpl::getVariableUpper(std::int32_t column) const {
  checkColumn(column);
  return model_.columnUppers[column];
}

double MipSolverImpl::getObjectiveCoefficient(std::int32_t column) const {
  checkColumn(column);
  return model_.costs[column];
}

// Answers from the kind alone, not from the stored numbers: a Ranged column whose lower value is
// infinite still reports a lower bound. `side` is meant to be Lower or Upper. An Invalid kind
// throws.
bool MipSolverImpl::hasVariableBound(std::int32_t column, BoundKind side) const {
  checkColumn(column);
  const BoundKind kind = model_.columnKinds[column];
  switch (kind) {
    case BoundKind::Ranged:
    case BoundKind::Fixed:
      return true;
    case BoundKind::Free:
      return false;
    case BoundKind::Lower:
    case BoundKind::Upper:
      return kind == side;
    default:
      fail();
  }
}

bool MipSolverImpl::hasVariableLower(std::int32_t column) const {
  return hasVariableBound(column, BoundKind::Lower);
}

bool MipSolverImpl::hasVariableUpper(std::int32_t column) const {
  return hasVariableBound(column, BoundKind::Upper);
}

void MipSolverImpl::setObjectiveOffset(double offset) {
  // A constant that is not finite would make every objective, bound and gap
  // meaningless.
  if (!std::isfinite(offset)) fail();
  // The constant is kept outside model_, so the model does not become dirty; the results are
  // invalidated because their objective was formed with the old constant.
  objectiveOffset_ = offset;
  solution_.clearValidity();
}

void MipSolverImpl::setMaximize(bool maximize) {
  // OSI's convention: 1 minimises, -1 maximises.
  const double sense = maximize ? -1.0 : 1.0;
  if (solver_->getObjSense() != sense) {
    solver_->setObjSense(sense);
    solverModelChanged();
  }
  // Runs even when the sense is unchanged, so repeating the current sense also discards the
  // results.
  solution_.clearValidity();
}

double MipSolverImpl::resultValue(const std::vector<double>& values, std::int32_t index) const {
  // The index is tested against the result array, not the model's count: rows or columns added
  // after a run can leave the results valid but shorter than the model.
  if (!solution_.hasValues || index < 0 || static_cast<std::size_t>(index) >= values.size()) fail();
  return values[index];
}

BasisStatus MipSolverImpl::resultStatus(const std::vector<BasisStatus>& statuses, std::int32_t index) const {
  if (!solution_.hasValues || index < 0 || static_cast<std::size_t>(index) >= statuses.size()) fail();
  return statuses[index];
}

void MipSolverImpl::setConstraintStart(std::int32_t row, double value, BasisStatus status) {
  checkStartIndex("setConstraintStart", "row", row, rowCount_);
  // Start values go into the arrays of solution_, which also hold the results; the model is not
  // marked dirty.
  solution_.writeRowStart(row, value, status);
}

void MipSolverImpl::setVariableStart(std::int32_t column, double value, BasisStatus status) {
  checkStartIndex("setVariableStart", "column", column, columnCount_);
  solution_.writeColumnStart(column, value, status);
}

void MipSolverImpl::addCallback(MipSolverCallback* callback) {
  // Must come first, since the console setting below depends on whether the list now holds a
  // logging callback.
  callbacks_.add(callback);
  // With a logging callback the log goes to the callbacks only.
  options_.setBool("log_to_console", !callbacks_.hasLogging());
}

bool MipSolverImpl::removeCallback(MipSolverCallback* callback) { return callbacks_.remove(callback); }

}  // namespace vorlan::mipsolver
