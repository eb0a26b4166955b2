// The implementation behind a MipSolver handle: the buffered model, the
// pending changes and their transfer to the persistent CLP solver, the
// option table, the result record, the runs (CLP for models without integer
// columns, a fresh CBC search over a copy of the CLP solver otherwise) and
// the callback storage. COIN-OR types are only named here; the code that
// uses them lives in the .cpp files.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "algorithms/mipsolver/BufferedModel.h"
#include "algorithms/mipsolver/LibraryAssertions.h"
#include "algorithms/mipsolver/MipSolution.h"
#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverCallbackStorage.h"
#include "algorithms/mipsolver/MipSolverOptions.h"
#include "algorithms/mipsolver/PendingChanges.h"

class CbcModel;
class OsiClpSolverInterface;

namespace vorlan::mipsolver {

struct RunContext;
struct ColumnShift;

// The most rows and columns a model holds together: CLP numbers rows and
// columns in one int range.
inline constexpr std::int64_t kMaxRowsAndColumns = INT32_MAX - 1;

// How the last run ended, in the terms of the facade's interface.
enum class ModelStatus : std::uint8_t {
  NotSet,
  Empty,
  Optimal,
  Infeasible,
  UnboundedOrInfeasible,
  Unbounded,
  ObjectiveBound,
  ObjectiveTarget,
  TimeLimit,
  IterationLimit,
  SolutionLimit,  // node or solution limit of a MIP run
  Interrupted,
  Unknown,
  SolveError,
};

// What the last run left in the solver. LP values stay in CLP's arrays; a
// MIP run's incumbent is copied here because its CBC model is gone.
// Invariant: every field describes the solver's model as it was at the end
// of the run; infoValid goes false as soon as that model changes.
struct SolverState {
  ModelStatus status = ModelStatus::NotSet;
  bool mipRun = false;
  bool hasPrimal = false;   // LP: CLP's arrays hold the point; MIP: an incumbent
  bool basisValid = false;  // CLP's status arrays hold a basis worth starting from
  std::vector<double> mipColumnValues;
  std::vector<double> mipRowValues;
  double mipDualBound = 0.0;  // as the caller sees it (sense and constant)
  // Infeasible without a solver run: some row or column admits no value.
  bool emptyDomain = false;
  bool infoValid = false;
  std::int64_t iterations = 0;
  std::int64_t nodes = 0;
  double primalDualIntegral = 0.0;
  bool integralValid = false;
};

// Invariants: rowCount_ and columnCount_ are the lengths of the buffered row
// and column arrays; the solver holds at most that many rows and columns,
// and exactly that many right after a transfer. The solver's objective
// constant stays 0: objectiveOffset_ is added to every reported value and
// written into model dumps. stopRequested_ may be raised from any thread;
// optimizing_ is raised for the length of one optimize() and refuses a
// second one meanwhile.
class MipSolverImpl {
public:
  explicit MipSolverImpl(MipSolver* owner);
  ~MipSolverImpl();
  MipSolverImpl(const MipSolverImpl&) = delete;
  MipSolverImpl& operator=(const MipSolverImpl&) = delete;

  // Buffered model.
  std::int32_t constraintCount() const noexcept { return rowCount_; }
  std::int32_t variableCount() const noexcept { return columnCount_; }
  void addConstraint(std::int32_t n, const std::int32_t columns[], const double values[], BoundKind kind,
                     double lower, double upper);
  void addConstraints(std::int32_t n);
  void addVariables(std::int32_t n);
  void setConstraintKind(std::int32_t row, BoundKind kind);
  void setConstraintLower(std::int32_t row, double value);
  bool setConstraintUpper(std::int32_t row, double value);
  bool setVariableKind(std::int32_t column, BoundKind kind);
  void setVariableLower(std::int32_t column, double value);
  bool setVariableUpper(std::int32_t column, double value);
  void setVariableIntegrality(std::int32_t column, Integrality integrality);
  void setObjectiveCoefficient(std::int32_t column, double value);
  void setConstraintKinds(std::span<const BoundKind> kinds);
  void setConstraintLowers(std::span<const double> values);
  void setConstraintUppers(std::span<const double> values);
  void setVariableKinds(std::span<const BoundKind> kinds);
  void setVariableLowers(std::span<const double> values);
  void setVariableUppers(std::span<const double> values);
  void setVariableIntegralities(std::span<const Integrality> integralities);
  void setObjectiveCoefficients(std::span<const double> values);
  void fixVariables(std::span<const std::int32_t> columns, std::span<const double> values);
  BoundKind getConstraintKind(std::int32_t row) const;
  double getConstraintLower(std::int32_t row) const;
  double getConstraintUpper(std::int32_t row) const;
  BoundKind getVariableKind(std::int32_t column) const;
  double getVariableLower(std::int32_t column) const;
  double getVariableUpper(std::int32_t column) const;
  double getObjectiveCoefficient(std::int32_t column) const;
  bool hasVariableLower(std::int32_t column) const;
  bool hasVariableUpper(std::int32_t column) const;
  void setObjectiveOffset(double offset);
  double getObjectiveOffset() const noexcept { return objectiveOffset_; }
  void setMaximize(bool maximize);

  // Matrix entries and structure.
  void setCoefficient(std::int32_t row, std::int32_t column, double value);
  void setConstraintCoefficients(std::int32_t row, std::int32_t n, const std::int32_t columns[],
                                 const double values[]);
  std::optional<double> getCoefficient(std::int32_t row, std::int32_t column);
  std::int32_t getRow(std::int32_t row, std::int32_t columnsOut[], double valuesOut[]);
  std::int32_t rowLength(std::int32_t row);
  // The index lists are sorted, distinct and in range.
  std::int32_t removeRows(std::span<const std::int32_t> rows);
  std::int32_t removeColumns(std::span<const std::int32_t> columns);
  void clearModel();
  void writeModel(const char* path);

  // Parameters and information.
  void setDoubleParameter(std::int32_t code, double value);
  void setIntParameter(std::int32_t code, std::int32_t value);
  void setStringOption(const char* name, const char* value);
  void setIntOption(const char* name, std::int32_t value);
  void setBoolOption(const char* name, bool value);
  double getDoubleInfo(std::int32_t code) const;
  bool hasDoubleInfo(std::int32_t code) const;
  std::int64_t getIntInfo(std::int32_t code) const;
  bool hasIntInfo(std::int32_t code) const;

  // Solving and results.
  void optimize();
  const MipSolution& solution() const noexcept { return solution_; }
  double resultValue(const std::vector<double>& values, std::int32_t index) const;
  BasisStatus resultStatus(const std::vector<BasisStatus>& statuses, std::int32_t index) const;
  void setConstraintStart(std::int32_t row, double value, BasisStatus status);
  void setVariableStart(std::int32_t column, double value, BasisStatus status);
  void clearSolution();
  bool hasDualRay();
  double getDualRay(std::int32_t row);

  // Runs `body`, which reaches CLP or CBC, for the MipSolver operation
  // `operation` inside a library_assertions::Containment. An assertion of
  // theirs that fails meanwhile retires the solver (retireSolver) and
  // leaves as MipLibraryFailure; so does every later such operation, until
  // clearModel.
  template <typename Body>
  auto reachLibrary(const char* operation, Body&& body) -> decltype(body());

  // Callbacks.
  void addCallback(MipSolverCallback* callback);
  bool removeCallback(MipSolverCallback* callback);
  void interrupt() noexcept { stopRequested_.store(true); }

private:
  [[noreturn]] static void fail();
  [[noreturn]] static void fail(std::string message);
  // Runs `body`, which calls CLP or CBC, and turns their running out of
  // memory into the facade's failure naming the MipSolver `operation`.
  template <typename Body>
  static auto guardMemory(const char* operation, Body&& body) -> decltype(body());
  [[noreturn]] static void outOfMemory(const char* operation);
  // After an assertion of CLP or CBC failed in `operation`: the solver the
  // library worked on (and with it the basis, the values and the caches)
  // is replaced by an empty one and kept, never used or destroyed again
  // (the state it was left in is unknown), the flags of a run that did not
  // return are lowered, and the facade refuses the operations that need
  // the library until clearModel.
  [[noreturn]] void retireSolver(const char* operation, const library_assertions::Containment& containment);
  // Refuses to grow the model by `rows` rows and `columns` columns beyond
  // kMaxRowsAndColumns; the sum is taken in 64 bits.
  void checkCapacity(const char* operation, std::int64_t rows, std::int64_t columns) const;
  void checkRow(std::int32_t row) const;
  void checkColumn(std::int32_t column) const;
  // Whether the column's kind puts its bound on `side` (Lower or Upper) in
  // force; kind bytes other than 0, 1, 2, 3 and 7 fail.
  bool hasVariableBound(std::int32_t column, BoundKind side) const;
  void modelChanged();                 // dirty, and the result record loses its validity
  void solverModelChanged() noexcept;  // the solver's model no longer matches the last run

  // Transfer (MipSolverTransfer.cpp).
  using EraseBuffered = void (BufferedModel::*)(const std::vector<bool>&);
  using DeleteInSolver = void (OsiClpSolverInterface::*)(int, const int*);
  // Deletes the sorted, distinct, in-range `indices` (rows or columns, as
  // `count`, `erase` and `remove` say) from the buffered model and the
  // solver, after transferring everything; returns 0.
  std::int32_t removeIndices(std::span<const std::int32_t> indices, std::int32_t& count, EraseBuffered erase,
                             DeleteInSolver remove);
  void transferStructure();
  // Hands over every bound, cost and integrality byte; bounds that cross
  // within the primal feasibility tolerance meet first (noteMetBounds).
  void transferBounds();
  // Records that the bounds of `item` ("row" or "column") `index` met for
  // the library: the first kNotedRepairs go to the next run's log.
  void noteMetBounds(const char* item, int index);
  // Writes the repairs of the last transfer and warm start to the run's
  // log, once.
  void logRepairs(RunContext& context);
  void addMissingColumns();
  void applyCoefficientBatch(const std::vector<std::int32_t>& rows, const std::vector<std::int32_t>& columns,
                             const std::vector<double>& values);
  void refreshRowCache();
  void reloadModel();
  void resetSolver();

  // Parameters (MipSolverParameters.cpp).
  // An information item: its value, and whether it has a current one.
  template <typename T>
  struct InfoItem {
    T value;
    bool available;
  };
  void applyLogging(std::int32_t value);
  void setOption(bool accepted);
  // The items of getDoubleInfo and getIntInfo; unknown codes fail.
  InfoItem<double> doubleInfo(std::int32_t code) const;
  InfoItem<std::int64_t> intInfo(std::int32_t code) const;

  // Runs and results (MipSolverOptimize.cpp, MipSolverBranchAndCut.cpp).
  void prepareAndRun(RunContext& context);
  // Whether the runs presolve: "on", or "choose" on a model of at most
  // kLargestChosenPresolve rows and columns.
  bool presolveRuns() const;
  bool hasEmptyDomain() const;
  void applyWarmStart(std::vector<double>* mipStart);
  void runLp(RunContext& context);
  void runMip(RunContext& context, const std::vector<double>* mipStart);
  // `shift` (none when nothing was shifted) maps CBC's points and bounds
  // back to the model's (see ColumnShift.h).
  void recordMipResult(const CbcModel& model, RunContext& context, bool iterationLimitHit, const ColumnShift* shift,
                       double objectiveShift);
  // Row activities of a column vector over the persistent solver's matrix.
  std::vector<double> rowActivities(const double* columnValues) const;
  // Whether a column vector meets the bounds, the rows and the integrality
  // of the transferred model, within tolerances.
  bool satisfiesModel(const double* columnValues, const std::vector<double>& rowValues) const;
  void raiseForOutcome();
  SolveStatus statusFromLibrary(bool mip) const;
  SolveStatus classifyLpPoint() const;
  void readBack();
  void readBackLp();
  void readBackMip();
  void computeDualRay();
  double runSeconds() const;

  MipSolver* owner_;
  std::unique_ptr<OsiClpSolverInterface> solver_;
  BufferedModel model_;
  MipSolution solution_;
  std::int32_t columnCount_ = 0;
  std::int32_t rowCount_ = 0;
  PendingChanges pending_;
  RowCache rowCache_;
  DualRayCache dualRay_;
  MipSolverCallbackStorage callbacks_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> optimizing_{false};

  MipSolverOptions options_;
  double objectiveOffset_ = 0.0;
  SolverState state_;
  // Run clock: seconds of finished runs, and the start of the current one.
  double accumulatedSeconds_ = 0.0;
  std::atomic<bool> running_{false};
  std::chrono::steady_clock::time_point runStart_{};
  // What the last transfer of the bounds repaired (log lines, at most
  // kNotedRepairs), and how many bounds met in all.
  static constexpr std::int64_t kNotedRepairs = 5;
  std::vector<std::string> repairNotes_;
  std::int64_t metBounds_ = 0;
  // Start values refused at the last warm start (not finite).
  std::int64_t refusedStarts_ = 0;
  // The failure that retired the solver; empty while the facade is usable.
  std::string libraryFailure_;
  // Indices 0 .. n-1, kept for the solver's range setters.
  std::vector<int> identity_;
};

template <typename Body>
auto MipSolverImpl::reachLibrary(const char* operation, Body&& body) -> decltype(body()) {
  if (!libraryFailure_.empty()) throw MipLibraryFailure(libraryFailure_);
  library_assertions::Containment containment;
  if constexpr (std::is_void_v<decltype(body())>) {
    if (!containment.run(body)) retireSolver(operation, containment);
  } else {
    std::optional<decltype(body())> result;
    if (!containment.run([&] { result.emplace(body()); })) retireSolver(operation, containment);
    return std::move(*result);
  }
}

template <typename Body>
auto MipSolverImpl::guardMemory(const char* operation, Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  outOfMemory(operation);
}

}  // namespace vorlan::mipsolver
