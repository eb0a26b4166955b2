// The LP/MIP facade through which every engine builds and solves its linear
// and mixed-integer subproblems.
//
// A MipSolver keeps its own copy of every row and column attribute (the
// buffered model) and hands changes to the underlying solver only when a
// solve, a structural query, a deletion or a model dump needs them: callers
// change bounds and costs many thousands of times between solves, and each
// change only touches the facade's arrays. Linear programs are solved by
// COIN-OR CLP, models with integer columns by COIN-OR CBC; neither appears in
// this header. The option names accepted by setStringOption, setIntOption and
// setBoolOption, and the parameter and information codes, follow HiGHS's.
//
// Rows (constraints) and columns (variables) are numbered from 0 in the order
// of creation; deletions renumber the ones behind. Every failure throws
// MipSolverException; unless stated otherwise the code is 33 and a call that
// fails changes nothing. The one exception is a failed internal check of
// CLP or CBC: the packaged libraries keep their assertions, which would end
// the process. The facade contains them (LibraryAssertions.h): an
// assertion of theirs that fails during an operation (Optimize, a transfer,
// a deletion, a dump, the dual ray) ends that operation with
// MipLibraryFailure, a DependencyFailure rather than a MipSolverException,
// naming the library's file, line and condition. The solver the library
// worked on is discarded and never used again (the buffered model stays
// readable), and every later operation that needs the library throws the
// same failure until clearModel. Callers let it pass, so that it ends the
// engine's task alone. An assertion on a thread of CBC's own (the "threads"
// option) or outside every operation of the facade still ends the process.
//
// A facade is used by one thread at a time; a second Optimize while one runs
// on the same facade (from another thread or from a callback) is refused
// with 33. interrupt() is the exception: it may be called from any thread,
// for instance by a callback or by a task that must stop while Optimize runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "algorithms/mipsolver/MipSolverException.h"

namespace vorlan::mipsolver {

class MipSolverCallback;
class MipSolverImpl;

// Which stored bounds of a row or column are in force. The stored bounds are
// kept whatever the kind. Bytes 4, 5 and 6 are never produced: the transfer
// treats them as Free, hasVariableLower/hasVariableUpper reject them.
enum class BoundKind : std::uint8_t {
  Free = 0,     // neither
  Lower = 1,    // lower only
  Upper = 2,    // upper only
  Ranged = 3,   // both
  Fixed = 7,    // both (equal)
  Invalid = 8,  // rejected wherever it is met
};

// Integrality byte of a column. Binary is accepted by setVariableIntegrality
// only: it forces the bounds [0, 1] and stores Integer. Any nonzero byte
// reaches the solver as integer.
enum class Integrality : std::uint8_t {
  Continuous = 0,
  Integer = 1,
  Binary = 3,
};

// Basis status of a row or column in the result record. Values without a
// basis (MIP results, start values) carry Nonbasic. Byte 4 is not a status:
// a start that holds it makes the next Optimize fail.
enum class BasisStatus : std::uint8_t {
  Lower = 0,  // nonbasic at its lower bound
  Upper = 1,  // nonbasic at its upper bound
  Basic = 2,
  Zero = 3,      // nonbasic free at zero
  Nonbasic = 5,  // nonbasic, or not known
};

// Outcome of the last run as kept by the result record.
enum class SolveStatus : std::uint8_t {
  NoResult = 0,        // no run yet, a change since, or a stop without a usable point
  Optimal = 1,         // also an LP stopped at a primal and dual feasible point
  PrimalFeasible = 2,  // LP stopped at a primal feasible, dual infeasible point
  DualFeasible = 3,    // LP stopped at a primal infeasible, dual feasible point
  Infeasible = 4,
  Unbounded = 5,  // unbounded, or unbounded or infeasible
  Feasible = 6,   // MIP stopped with an incumbent; also objective bound reached
};

// Codes of setDoubleParameter. Other codes are ignored.
inline constexpr std::int32_t kParamPrimalFeasibilityTolerance = 0;
inline constexpr std::int32_t kParamDualFeasibilityTolerance = 1;
// The most an integer column's value may lie from an integer in a solution
// of the search ("mip_feasibility_tolerance"); the search takes the smaller
// of it and CBC's own (1e-7).
inline constexpr std::int32_t kParamIntegralityTolerance = 2;
inline constexpr std::int32_t kParamTimeLimit = 12;    // seconds of wall-clock time per run
inline constexpr std::int32_t kParamRelativeGap = 14;  // a percentage: 1 means one percent
inline constexpr std::int32_t kParamAbsoluteGap = 15;
inline constexpr std::int32_t kParamObjectiveBound = 20;

// The largest model (rows and columns together, and entries of its matrix)
// that "presolve" "choose" presolves.
inline constexpr std::int64_t kLargestChosenPresolve = 100000;
inline constexpr std::int64_t kLargestChosenPresolveEntries = std::int64_t{1} << 18;

// Codes of setIntParameter. Other codes are ignored.
// 0 choose, 1 primal, 2 dual simplex, 3/4 interior point (CLP's interior-point
// method ends the process on infeasible and unbounded models: these choices,
// and "ipm" and "pdlp" by name, run the simplex and say so in the log).
inline constexpr std::int32_t kParamAlgorithm = 0;
// Presolve: the "presolve" option is "choose" by default, which presolves
// models of at most kLargestChosenPresolve rows and columns together and
// kLargestChosenPresolveEntries entries: CLP's presolve polls neither the
// stop nor the clock; on models of 10^6 columns it runs for seconds, and on
// 4,000 rows of 1.6 million entries for half a second (removing nothing of
// that random LP).
inline constexpr std::int32_t kParamPresolve = 1;  // > 0 "on", else "off"
inline constexpr std::int32_t kParamLogging = 9;    // > 0 on, else off
inline constexpr std::int32_t kParamLogging2 = 10;  // same as kParamLogging
inline constexpr std::int32_t kParamIterationLimit = 29;
inline constexpr std::int32_t kParamThreads = 40;  // 0 .. 1024
inline constexpr std::int32_t kParamNodeLimit = 41;
inline constexpr std::int32_t kParamRandomSeed = 84;
inline constexpr std::int32_t kParamHeuristics = 131;  // > 0 on, else off
inline constexpr std::int32_t kParamCrossover = 132;   // 0 off, 1 on, other values ignored

// Codes of getDoubleInfo/hasDoubleInfo. Other codes fail.
inline constexpr std::int32_t kInfoRunTime = 0;  // seconds spent in runs, always available
inline constexpr std::int32_t kInfoObjectiveValue = 8;
inline constexpr std::int32_t kInfoDualBound = 9;
inline constexpr std::int32_t kInfoMipDualBound = 23;  // same as kInfoDualBound
inline constexpr std::int32_t kInfoPrimalDualIntegral = 47;

// Codes of getIntInfo/hasIntInfo. Other codes fail.
inline constexpr std::int32_t kInfoSimplexIterations = 5;
inline constexpr std::int32_t kInfoNodeCount = 15;
inline constexpr std::int32_t kInfoSimplexIterations2 = 25;  // same as kInfoSimplexIterations

// The handle. The constructed handle owns its implementation; a copy is a
// non-owning view of the same facade that offers every operation and
// destroys nothing, and must not outlive the owner. Callbacks receive the
// owner.
class MipSolver {
public:
  // An empty model that minimises with objective constant 0, solver output off.
  MipSolver();
  // A non-owning view of `other`'s facade.
  MipSolver(const MipSolver& other) noexcept;
  MipSolver& operator=(const MipSolver&) = delete;
  ~MipSolver();

  bool isOwner() const noexcept { return owner_; }

  // ---- Dimensions and building ----------------------------------------

  std::int32_t constraintCount() const;
  std::int32_t variableCount() const;

  // Appends one row with the n pairwise distinct columns and values (the
  // column indices are checked at the next transfer). The kind normalises the
  // bounds: Free stores (-inf, +inf), Lower (lower, +inf), Upper (-inf,
  // upper), Invalid fails; others store both.
  void addConstraint(std::int32_t n, const std::int32_t columns[], const double values[], BoundKind kind,
                     double lower, double upper);
  // Appends n free rows (n <= 0: none) without coefficients; the result record
  // stays valid.
  void addConstraints(std::int32_t n);
  // Appends n free continuous columns with cost 0 (n <= 0: none); the result
  // record stays valid.
  void addVariables(std::int32_t n);
  // The three additions refuse (33, with a message) to grow the model beyond
  // 2147483646 rows and columns together, and fail with "Out of memory in
  // MipSolver::<operation>()." when the arrays cannot be allocated; the model
  // is then unchanged.

  // Single-entry setters. A value equal to the stored one (doubles: neither
  // NaN and equal) changes nothing; otherwise the model is marked changed and
  // the result record loses its objective, bound and status. The bool results
  // say whether something changed. No setter checks kinds against bounds.
  void setConstraintKind(std::int32_t row, BoundKind kind);
  void setConstraintLower(std::int32_t row, double value);
  bool setConstraintUpper(std::int32_t row, double value);
  bool setVariableKind(std::int32_t column, BoundKind kind);
  void setVariableLower(std::int32_t column, double value);
  bool setVariableUpper(std::int32_t column, double value);
  void setVariableIntegrality(std::int32_t column, Integrality integrality);
  // Always stores and marks the model changed.
  void setObjectiveCoefficient(std::int32_t column, double value);

  // Whole-array setters: one entry per row (or column), else code 33. The
  // array replaces the stored one only when some entry differs.
  void setConstraintKinds(std::span<const BoundKind> kinds);
  void setConstraintLowers(std::span<const double> values);
  void setConstraintUppers(std::span<const double> values);
  void setVariableKinds(std::span<const BoundKind> kinds);
  void setVariableLowers(std::span<const double> values);
  void setVariableUppers(std::span<const double> values);
  void setVariableIntegralities(std::span<const Integrality> integralities);
  // Copies without comparing.
  void setObjectiveCoefficients(std::span<const double> values);
  // Fixes each listed column at its value (one value per column, else code
  // 33): continuous, kind Fixed, both bounds the value; one pass over the
  // list and at most one over the integrality bytes. An index out of range
  // fails (33) before anything changes.
  void fixVariables(std::span<const std::int32_t> columns, std::span<const double> values);

  // Buffered values, changes not yet transferred included; bounds as stored.
  BoundKind getConstraintKind(std::int32_t row) const;
  double getConstraintLower(std::int32_t row) const;
  double getConstraintUpper(std::int32_t row) const;
  BoundKind getVariableKind(std::int32_t column) const;
  double getVariableLower(std::int32_t column) const;
  double getVariableUpper(std::int32_t column) const;
  double getObjectiveCoefficient(std::int32_t column) const;
  // Whether the column's kind puts its lower (upper) bound in force; fails
  // for kind bytes other than 0, 1, 2, 3 and 7.
  bool hasVariableLower(std::int32_t column) const;
  bool hasVariableUpper(std::int32_t column) const;

  // The objective's constant and sense take effect at once.
  void setObjectiveOffset(double offset);
  double getObjectiveOffset() const;
  void setMaximize(bool maximize);

  // ---- Matrix entries, deletions, whole model -------------------------

  // Records a change of one entry (both indices in range); the solver gets
  // the last value recorded for each entry at the next transfer. A value of
  // magnitude 1e-9 or less counts as zero (here too, and in addConstraint
  // and setConstraintCoefficients) and removes the entry.
  void setCoefficient(std::int32_t row, std::int32_t column, double value);
  // The n (row, column) pairs must be pairwise distinct; entries are then
  // checked and recorded in order (those before a bad one stay recorded).
  void setCoefficients(std::int32_t n, const std::int32_t rows[], const std::int32_t columns[],
                       const double values[]);
  // Entries (rows[k], column) for pairwise distinct rows.
  void setVariableCoefficients(std::int32_t column, std::int32_t n, const std::int32_t rows[],
                               const double values[]);
  // Gives a row added since the last transfer its entries (pairwise distinct
  // columns), replacing what it held. A row the solver already holds cannot
  // be filled this way: the next transfer fails with 33.
  void setConstraintCoefficients(std::int32_t row, std::int32_t n, const std::int32_t columns[],
                                 const double values[]);
  // The entry's current value, recorded changes included; empty when the
  // entry is zero. Transfers nothing.
  std::optional<double> getCoefficient(std::int32_t row, std::int32_t column) const;
  // Transfers the structure and copies the row's entries (ascending columns)
  // into arrays of at least rowLength(row) entries; returns their number.
  std::int32_t getRow(std::int32_t row, std::int32_t columnsOut[], double valuesOut[]);
  std::int32_t rowLength(std::int32_t row);

  // Deletions transfer everything first, then reset the result record (no
  // values, objective or bound, status NoResult). Indices are checked before
  // anything happens.
  void removeConstraint(std::int32_t row);
  void removeConstraintRange(std::int32_t first, std::int32_t last);
  // Pairwise distinct rows; returns 0 (the solver's status for the deletion).
  std::int32_t removeConstraints(std::int32_t n, const std::int32_t rows[]);
  std::int32_t removeVariables(std::int32_t n, const std::int32_t columns[]);
  // Empties the model (minimise, constant 0); parameters and callbacks stay.
  void clearModel();
  // Transfers everything and writes the model: MPS when the name ends with
  // ".mps", LP format when it ends with ".lp"; any other name fails. The
  // file gets exactly the name given.
  void writeModel(const char* path);

  // ---- Parameters and information -------------------------------------

  void setDoubleParameter(std::int32_t code, double value);
  void setIntParameter(std::int32_t code, std::int32_t value);
  // Options by their HiGHS names. An unknown name, a wrong type or a value
  // out of range fails with 33. A string value is converted to the option's
  // type; an integer is accepted for a double option.
  void setStringOption(const char* name, const char* value);
  void setIntOption(const char* name, std::int32_t value);
  void setBoolOption(const char* name, bool value);

  // Unknown codes fail. An item without a current value is not available;
  // its getter then returns 0 (objective and bound: whatever the record holds).
  double getDoubleInfo(std::int32_t code) const;
  bool hasDoubleInfo(std::int32_t code) const;
  std::int64_t getIntInfo(std::int32_t code) const;
  bool hasIntInfo(std::int32_t code) const;

  // ---- Solving and results ---------------------------------------------

  // Transfers every pending change, hands the last values and basis over as
  // a warm start, runs CLP (no integer column) or CBC, and reads the results
  // back. Infeasible and unbounded runs return normally with that status.
  // Bounds and costs of magnitude 1e20 or more count as infinite. The
  // transfer refuses (33, with a message naming the row or column) the
  // Invalid kind, a NaN bound in force, a matrix entry that is not finite or
  // of magnitude 1e15 or more, and an infinite or NaN cost. Bounds that
  // cross by no more than the primal feasibility tolerance (relative beyond
  // magnitude 1) reach the library as their midpoint (an integer column's
  // as the integer within 1e-6 of it), which the run's log says; the stored
  // bounds stay as set. A row or column that admits no value (bounds
  // crossing by more, a lower bound of +inf, an upper bound of -inf, an
  // integer column whose bounds hold no integer within 1e-6, a row without
  // entries whose bounds exclude 0) makes the run infeasible without a
  // solver run and without a dual ray. Start values that are not finite are
  // not handed over (the library keeps its own for them; the log says how
  // many). On a model with a narrow row or continuous column range (at most
  // 1e-4 wide, relative beyond magnitude 1, yet not one value), as the
  // windows of tolerant comparisons make, CBC's heuristics run without
  // their mini branch-and-bound, whose preprocessing breaks CLP's bound
  // invariants on such models.
  // Limits and interruptions throw after the read back: 30 time limit (32
  // when a stop was requested), 31 objective bound, 35/38 iteration or node
  // limits, 32 interrupted, 4 unknown outcome, 33 with the message
  // "Unexpected error in MipSolver::Optimize()" for any other end, 33 with
  // "Out of memory in MipSolver::Optimize()." when CLP or CBC ran out of
  // memory. An exception thrown by a callback ends the run and leaves
  // Optimize.
  void Optimize();

  SolveStatus getStatus() const;
  // The stored numbers, valid or not; see hasObjectiveValue/hasDualBound.
  double getObjectiveValue() const;
  bool hasObjectiveValue() const;
  double getDualBound() const;
  bool hasDualBound() const;

  // Result values: the record must hold values and the index must lie
  // within it (rows and columns added after the last run are not).
  // Row duals y and reduced costs d satisfy c - A'y = d in both senses.
  double getConstraintValue(std::int32_t row) const;
  double getConstraintDual(std::int32_t row) const;
  BasisStatus getConstraintBasisStatus(std::int32_t row) const;
  double getVariableValue(std::int32_t column) const;
  double getReducedCost(std::int32_t column) const;
  BasisStatus getVariableBasisStatus(std::int32_t column) const;

  // Start values for the next run; the index must lie within the model's
  // rows (columns), those not transferred yet included. For a model with
  // integer columns the column values are a starting solution; otherwise the
  // statuses form a basis, which the next run refuses (starting from the
  // slack basis) unless it has exactly one basic entry per row.
  void setConstraintStart(std::int32_t row, double value, BasisStatus status);
  void setVariableStart(std::int32_t column, double value, BasisStatus status);
  // Discards the solver's solution and basis; for a model without integer
  // columns the record is reset, otherwise its values stay as the next start.
  void clearSolution();

  // After a run that proved a model without integer columns infeasible: a
  // Farkas certificate y over the rows, in the sign convention of the row
  // duals of a minimisation (y_i > 0 where the row's lower bound is used,
  // y_i < 0 where its upper bound is), such that
  //   sum_i (y_i > 0 ? y_i L_i : y_i U_i) + sum_j min over [l_j, u_j] of z_j x_j > 0
  // with z = -A'y. hasDualRay never fails (but for MipLibraryFailure);
  // getDualRay fails without a ray.
  bool hasDualRay();
  double getDualRay(std::int32_t row);

  // ---- Callbacks --------------------------------------------------------

  // Registers the callback under every kind it implements (not owned; it
  // must be removed before it is destroyed). Never fails.
  void addCallback(MipSolverCallback* callback);
  // Removes every registration; true when there was one.
  bool removeCallback(MipSolverCallback* callback);
  // Asks the running solve to stop at its next check. Any thread.
  void interrupt();

private:
  MipSolverImpl* impl_;
  bool owner_;
};

}  // namespace vorlan::mipsolver
