// The handle: forwards every operation to its implementation, after the
// checks for repeated indices that the list-taking operations make first;
// the operations that reach CLP or CBC run inside MipSolverImpl::reachLibrary.
#include "algorithms/mipsolver/MipSolver.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolverImpl.h"

namespace vorlan::mipsolver {
namespace {

// Every check that ends here runs before the calling operation changes anything in the
// implementation, so a call refused by this function leaves the model as it was.
[[noreturn]] void fail() { throw MipSolverException(MipSolverException::kFailure); }

// A null array is accepted only together with n = 0. Refusing a negative n matters to the code
// after the check, which uses n in pointer arithmetic and in casts to an unsigned size, where -1
// would become a huge number.
void checkList(std::int32_t n, const void* items) {
  if (n < 0 || (n > 0 && items == nullptr)) fail();
}

// The n indices, sorted; fails when one repeats.
std::vector<std::int32_t> sortedDistinct(std::int32_t n, const std::int32_t indices[]) {
  checkList(n, indices);
  // Works on a copy, because the caller's order carries meaning: entry k of the index list belongs
  // to entry k of the value list. With n = 0 and a null array the range is simply empty.
  std::vector<std::int32_t> sorted(indices, indices + n);
  std::sort(sorted.begin(), sorted.end());
  // Sorting puts equal indices side by side, so comparing neighbours finds any repeat: 4, 1, 4
  // becomes 1, 4, 4 and fails.
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) fail();
  return sorted;
}

// The n indices, sorted; fails when one repeats or lies outside [0, count).
std::vector<std::int32_t> sortedInRange(std::int32_t n, const std::int32_t indices[], std::int32_t count) {
  std::vector<std::int32_t> sorted = sortedDistinct(n, indices);
  // In a sorted list only the two ends can break the range first. With count 5, the list 0, 4
  // passes and 0, 5 fails. An empty list has no ends to read, hence the test before them.
  if (!sorted.empty() && (sorted.front() < 0 || sorted.back() >= count)) fail();
  return sorted;
}

}  // namespace

// The implementation is given this handle's address while impl_ is still null; the pointer is set
// only once the implementation's constructor has returned, so that constructor must not call
// operations through the handle.
MipSolver::MipSolver() : impl_(nullptr), owner_(true) { impl_ = new MipSolverImpl(this); }

// The new handle is a view whatever the source was, so a copy of a copy is one too. All of them
// share one implementation: a change made through one handle is seen through the others.
MipSolver::MipSolver(const MipSolver& other) noexcept : impl_(other.impl_), owner_(false) {}

MipSolver::~MipSolver() {
  // Views skip the deletion, which would otherwise free the shared implementation more than once.
  if (owner_) delete impl_;
}

std::int32_t MipSolver::constraintCount() const { return impl_->constraintCount(); }
std::int32_t MipSolver::variableCount() const { return impl_->variableCount(); }

void MipSolver::addConstraint(std::int32_t n, const std::int32_t columns[], const double values[],
                              BoundKind kind, double lower, double upper) {
  checkList(n, values);
  // Called only for its exception; the sorted copy is dropped and the columns go on in the
  // caller's order, still matching values. It also runs checkList on columns, which is why only
  // values is checked separately.
  sortedDistinct(n, columns);
  impl_->addConstraint(n, columns, values, kind, lower, upper);
}

void MipSolver::addConstraints(std::int32_t n) { impl_->addConstraints(n); }
void MipSolver::addVariables(std::int32_t n) { impl_->addVariables(n); }

// The attribute setters stay outside reachLibrary because they change only the buffered arrays.
// Code added to them that calls CLP or CBC would need the wrapper, or a failed library assertion
// would end the process.
void MipSolver::setConstraintKind(std::int32_t row, BoundKind kind) { impl_->setConstraintKind(row, kind); }
void MipSolver::setConstraintLower(std::int32_t row, double value) { impl_->setConstraintLower(row, value); }
bool MipSolver::setConstraintUpper(std::int32_t row, double value) {
  return impl_->setConstraintUpper(row, value);
}
bool MipSolver::setVariableKind(std::int32_t column, BoundKind kind) {
  return impl_->setVariableKind(column, kind);
}
void MipSolver::setVariableLower(std::int32_t column, double value) {
  impl_->setVariableLower(column, value);
}
bool MipSolver::setVariableUpper(std::int32_t column, double value) {
  return impl_->setVariableUpper(column, value);
}
void MipSolver::setVariableIntegrality(std::int32_t column, Integrality integrality) {
  impl_->setVariableIntegrality(column, integrality);
}
void MipSolver::setObjectiveCoefficient(std::int32_t column, double value) {
  impl_->setObjectiveCoefficient(column, value);
}

void MipSolver::setConstraintKinds(std::span<const BoundKind> kinds) { impl_->setConstraintKinds(kinds); }
void MipSolver::setConstraintLowers(std::span<const double> values) { impl_->setConstraintLowers(values); }
void MipSolver::setConstraintUppers(std::span<const double> values) { impl_->setConstraintUppers(values); }
void MipSolver::setVariableKinds(std::span<const BoundKind> kinds) { impl_->setVariableKinds(kinds); }
void MipSolver::setVariableLowers(std::span<const double> values) { impl_->setVariableLowers(values); }
void MipSolver::setVariableUppers(std::span<const double> values) { impl_->setVariableUppers(values); }
void MipSolver::setVariableIntegralities(std::span<const Integrality> integralities) {
  impl_->setVariableIntegralities(integralities);
}
void MipSolver::setObjectiveCoefficients(std::span<const double> values) {
  impl_->setObjectiveCoefficients(values);
}
void MipSolver::fixVariables(std::span<const std::int32_t> columns, std::span<const double> values) {
  impl_->fixVariables(columns, values);
}

// These readers answer from the buffered arrays, so they show a value that was just set and keep
// working after a MipLibraryFailure.
BoundKind MipSolver::getConstraintKind(std::int32_t row) const { return impl_->getConstraintKind(row); }
double MipSolver::getConstraintLower(std::int32_t row) const { return impl_->getConstraintLower(row); }
double MipSolver::getConstraintUpper(std::int32_t row) const { return impl_->getConstraintUpper(row); }
BoundKind MipSolver::getVariableKind(std::int32_t column) const { return impl_->getVariableKind(column); }
double MipSolver::getVariableLower(std::int32_t column) const { return impl_->getVariableLower(column); }
double MipSolver::getVariableUpper(std::int32_t column) const { return impl_->getVariableUpper(column); }
double MipSolver::getObjectiveCoefficient(std::int32_t column) const {
  return impl_->getObjectiveCoefficient(column);
}
bool MipSolver::hasVariableLower(std::int32_t column) const { return impl_->hasVariableLower(column); }
bool MipSolver::hasVariableUpper(std::int32_t column) const { return impl_->hasVariableUpper(column); }

void MipSolver::setObjectiveOffset(double offset) { impl_->setObjectiveOffset(offset); }
double MipSolver::getObjectiveOffset() const { return impl_->getObjectiveOffset(); }
void MipSolver::setMaximize(bool maximize) {
  // The lambda captures the parameter by reference, as the other wrapped operations do with
  // theirs, so it must run before this call returns and must not be stored.
  impl_->reachLibrary("setMaximize", [&] { impl_->setMaximize(maximize); });
}

void MipSolver::setCoefficient(std::int32_t row, std::int32_t column, double value) {
  impl_->setCoefficient(row, column, value);
}

void MipSolver::setCoefficients(std::int32_t n, const std::int32_t rows[], const std::int32_t columns[],
                                const double values[]) {
  checkList(n, rows);
  checkList(n, columns);
  checkList(n, values);
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  // The cast relies on the checks above having refused a negative n.
  pairs.reserve(static_cast<std::size_t>(n));
  for (std::int32_t k = 0; k < n; ++k) pairs.emplace_back(rows[k], columns[k]);
  // Pairs compare by row and then by column, so only a repeat of both counts: (2,5), (1,5), (2,5)
  // sorts to (1,5), (2,5), (2,5) and fails, while (1,5), (2,5) passes.
  std::sort(pairs.begin(), pairs.end());
  if (std::adjacent_find(pairs.begin(), pairs.end()) != pairs.end()) fail();
  // Reads the caller's arrays rather than the sorted pairs, which have lost their link to values.
  // A repeated pair has already refused the whole call by now, but a bad index at k = 2 leaves
  // entries 0 and 1 recorded.
  for (std::int32_t k = 0; k < n; ++k) impl_->setCoefficient(rows[k], columns[k], values[k]);
}

void MipSolver::setVariableCoefficients(std::int32_t column, std::int32_t n, const std::int32_t rows[],
                                        const double values[]) {
  checkList(n, values);
  // With the column fixed, distinct rows are enough to make the entries distinct.
  sortedDistinct(n, rows);
  for (std::int32_t k = 0; k < n; ++k) impl_->setCoefficient(rows[k], column, values[k]);
}

void MipSolver::setConstraintCoefficients(std::int32_t row, std::int32_t n, const std::int32_t columns[],
                                          const double values[]) {
  checkList(n, values);
  sortedDistinct(n, columns);
  // The row goes over in one call because the list replaces all it held; setVariableCoefficients
  // records single entries and leaves the column's other rows alone.
  impl_->setConstraintCoefficients(row, n, columns, values);
}

std::optional<double> MipSolver::getCoefficient(std::int32_t row, std::int32_t column) const {
  // The method can be const because only the pointer impl_ is const here, not the implementation
  // it points to.
  return impl_->reachLibrary("getCoefficient", [&] { return impl_->getCoefficient(row, column); });
}

std::int32_t MipSolver::getRow(std::int32_t row, std::int32_t columnsOut[], double valuesOut[]) {
  // The output arrays are passed on unchecked. Size them with rowLength, with no change to the row
  // in between.
  return impl_->reachLibrary("getRow", [&] { return impl_->getRow(row, columnsOut, valuesOut); });
}

std::int32_t MipSolver::rowLength(std::int32_t row) {
  return impl_->reachLibrary("rowLength", [&] { return impl_->rowLength(row); });
}

void MipSolver::removeConstraint(std::int32_t row) {
  // Tested outside reachLibrary, so a bad index is refused before the deletion transfers anything.
  if (row < 0 || row >= impl_->constraintCount()) fail();
  // The span views the parameter itself as a list of one row, which saves building a vector; it is
  // valid only during this call.
  impl_->reachLibrary("removeConstraint", [&] { impl_->removeRows(std::span<const std::int32_t>(&row, 1)); });
}

void MipSolver::removeConstraintRange(std::int32_t first, std::int32_t last) {
  // Both ends are included: 3 to 5 removes three rows, and equal ends remove one. A reversed range
  // fails rather than removing nothing, and an empty model refuses every range. Since last is
  // below the row count, last - first + 1 and the loop counter cannot overflow.
  if (first < 0 || first > last || last >= impl_->constraintCount()) fail();
  std::vector<std::int32_t> rows;
  rows.reserve(static_cast<std::size_t>(last - first + 1));
  for (std::int32_t i = first; i <= last; ++i) rows.push_back(i);
  impl_->reachLibrary("removeConstraintRange", [&] { impl_->removeRows(rows); });
}

std::int32_t MipSolver::removeConstraints(std::int32_t n, const std::int32_t rows[]) {
  // The deletion receives the sorted copy, so the order in which the caller lists the rows has no
  // effect. An empty list passes the checks and still reaches removeRows.
  const std::vector<std::int32_t> sorted = sortedInRange(n, rows, impl_->constraintCount());
  return impl_->reachLibrary("removeConstraints", [&] { return impl_->removeRows(sorted); });
}

std::int32_t MipSolver::removeVariables(std::int32_t n, const std::int32_t columns[]) {
  const std::vector<std::int32_t> sorted = sortedInRange(n, columns, impl_->variableCount());
  return impl_->reachLibrary("removeVariables", [&] { return impl_->removeColumns(sorted); });
}

// Runs outside reachLibrary because it is the way back after a MipLibraryFailure, and so must not
// be refused with that failure as the library operations are.
void MipSolver::clearModel() { impl_->clearModel(); }
void MipSolver::writeModel(const char* path) {
  impl_->reachLibrary("writeModel", [&] { impl_->writeModel(path); });
}

void MipSolver::setDoubleParameter(std::int32_t code, double value) {
  impl_->setDoubleParameter(code, value);
}
void MipSolver::setIntParameter(std::int32_t code, std::int32_t value) {
  impl_->setIntParameter(code, value);
}
void MipSolver::setStringOption(const char* name, const char* value) { impl_->setStringOption(name, value); }
void MipSolver::setIntOption(const char* name, std::int32_t value) { impl_->setIntOption(name, value); }
void MipSolver::setBoolOption(const char* name, bool value) { impl_->setBoolOption(name, value); }
double MipSolver::getDoubleInfo(std::int32_t code) const { return impl_->getDoubleInfo(code); }
bool MipSolver::hasDoubleInfo(std::int32_t code) const { return impl_->hasDoubleInfo(code); }
std::int64_t MipSolver::getIntInfo(std::int32_t code) const { return impl_->getIntInfo(code); }
bool MipSolver::hasIntInfo(std::int32_t code) const { return impl_->hasIntInfo(code); }

void MipSolver::Optimize() {
  impl_->reachLibrary("Optimize", [&] { impl_->optimize(); });
}

// Optimize returns nothing; its results are read from this record, without going back to the
// library. The numbers come without a validity check, so ask hasObjectiveValue or hasDualBound
// first.
SolveStatus MipSolver::getStatus() const { return impl_->solution().status; }
double MipSolver::getObjectiveValue() const { return impl_->solution().objectiveValue; }
bool MipSolver::hasObjectiveValue() const { return impl_->solution().hasObjective; }
double MipSolver::getDualBound() const { return impl_->solution().dualBound; }
bool MipSolver::hasDualBound() const { return impl_->solution().hasDualBound; }

double MipSolver::getConstraintValue(std::int32_t row) const {
  // The index is judged against the record's array, not the current model: after a run with 5
  // rows, 2 rows added later make row 5 valid for getConstraintLower but not here.
  return impl_->resultValue(impl_->solution().rowValues, row);
}
double MipSolver::getConstraintDual(std::int32_t row) const {
  return impl_->resultValue(impl_->solution().rowDuals, row);
}
BasisStatus MipSolver::getConstraintBasisStatus(std::int32_t row) const {
  return impl_->resultStatus(impl_->solution().rowStatuses, row);
}
double MipSolver::getVariableValue(std::int32_t column) const {
  return impl_->resultValue(impl_->solution().columnValues, column);
}
double MipSolver::getReducedCost(std::int32_t column) const {
  return impl_->resultValue(impl_->solution().columnDuals, column);
}
BasisStatus MipSolver::getVariableBasisStatus(std::int32_t column) const {
  return impl_->resultStatus(impl_->solution().columnStatuses, column);
}

void MipSolver::setConstraintStart(std::int32_t row, double value, BasisStatus status) {
  impl_->setConstraintStart(row, value, status);
}
void MipSolver::setVariableStart(std::int32_t column, double value, BasisStatus status) {
  impl_->setVariableStart(column, value, status);
}
void MipSolver::clearSolution() {
  impl_->reachLibrary("clearSolution", [&] { impl_->clearSolution(); });
}
bool MipSolver::hasDualRay() {
  return impl_->reachLibrary("hasDualRay", [&] { return impl_->hasDualRay(); });
}
double MipSolver::getDualRay(std::int32_t row) {
  return impl_->reachLibrary("getDualRay", [&] { return impl_->getDualRay(row); });
}

void MipSolver::addCallback(MipSolverCallback* callback) { impl_->addCallback(callback); }
bool MipSolver::removeCallback(MipSolverCallback* callback) { return impl_->removeCallback(callback); }
// Must stay outside reachLibrary, since it may be called from another thread or a callback while
// Optimize is still running inside it.
void MipSolver::interrupt() { impl_->interrupt(); }

}  // namespace vorlan::mipsolver
