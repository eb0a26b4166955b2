// The energy LP relaxation of an engine model: a linear program over the
// intervals of the current search node whose optimum is a lower bound on
// the makespan, and whose infeasibility proves the node has no solution.
//
// Every interval not absent gets a presence column x in [0, 1] and a
// duration column d; one column C stands for the makespan and is the
// objective. The rows state what holds in every solution: durations follow
// presence, each disjunctive resource works through its durations and
// setups before C, each cumulative resource supplies the energy of its
// pulses before C (with the capacity nobody can use counted as idle), a
// heavy clique of pairwise non-overlapping intervals fits before C, the
// presence implications of the logical network hold. When the makespan
// bound is small enough to serve as the position of absent intervals, the
// program is time-indexed: start and end columns, the precedences of the
// network and the integer sums and pair constraints of the model join it.
//
// Soundness is the contract: the program only ever relaxes the node. A row
// whose numbers the LP cannot hold exactly (an infinity sentinel, a sum
// beyond 1e15) is left out, never clipped; a column bound beyond that range
// becomes infinite. Rows over a resource only take the intervals whose end
// is known to bound the makespan (marked ones, and those with a precedence
// path to a marked one), so an interval that may end after the makespan
// never makes the bound too high. Only an optimal LP gives a bound, rounded
// up after a relative tolerance; only an LP proved infeasible gives a
// conflict. Limits, stops, numerical trouble and facade errors give nothing.
//
// The program is built afresh by every run from the current domains.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverCallback.h"

namespace vorlan {

class SConstraint;
class SExpr;
class SFloatVar;
class SIntegerVar;
class SIntervalVar;
class SModel;
class SPrecNetNode;
class SVar;
namespace scheduling {
class SSearch;
}

// What the relaxation reads of the relaxation context that owns it.
// tails[k] is, for the precedence node of index k (an interval's end node),
// the least time between that end and the makespan; bound is the makespan
// lower bound the relaxations raise (never lower).
struct SRelaxNRJLPContext {
  SModel* model = nullptr;
  // The search that owns the context; may be null.
  scheduling::SSearch* search = nullptr;
  double tolerance = 1e-6;
  // "schedulingNrjLPMaxAbsentValue".
  std::int64_t maxAbsentValue = 1000000;
  // "schedulingNrjLPMaxCliqueNodes"; negative values read as 0.
  std::int32_t maxCliqueNodes = 1000;
  std::vector<std::int64_t> tails;
  std::int64_t bound = -9223372036854775807LL;

  // bound := max(bound, value); the undefined value raises nothing.
  void raiseBound(std::int64_t value) noexcept;
  // Fills tails from the precedence network for the intervals marked now.
  void computeTails();
};

// The facade's tick callback during a solve: runs the model's periodic
// callbacks and interrupts the solve once the model is asked to stop.
class NRJLPMipCallback final : public mipsolver::MipSolverCallbackTick {
 public:
  explicit NRJLPMipCallback(SModel& model) noexcept : model_(&model) {}
  void tick(mipsolver::MipSolver* solver, std::int32_t where) override;
  // The same work, as the facade's callback information would trigger it.
  void call(mipsolver::MipSolver* solver);

 private:
  SModel* model_;
};

// What a solve of the program gave: the facade's status with its objective
// and dual bound, and one value per column when the status carries them.
struct SNrjLpOutcome {
  mipsolver::SolveStatus status = mipsolver::SolveStatus::NoResult;
  double objective = 0.0;
  bool hasObjective = false;
  double dualBound = 0.0;
  bool hasDualBound = false;
  std::vector<double> columnValues;
};

class SRelaxNRJLP {
 public:
  // Run results.
  static constexpr int kSolved = 0;      // the bound was raised
  static constexpr int kInfeasible = 1;  // the node has no solution
  static constexpr int kNoResult = 2;

  // Row and column kinds of the facade (both bounds, lower only, upper only).
  using Kind = mipsolver::BoundKind;

  // One term of a row.
  using Term = std::pair<std::int32_t, double>;

  explicit SRelaxNRJLP(SRelaxNRJLPContext& context);
  virtual ~SRelaxNRJLP();
  SRelaxNRJLP(const SRelaxNRJLP&) = delete;
  SRelaxNRJLP& operator=(const SRelaxNRJLP&) = delete;

  // This relaxation has no per-resource form.
  virtual int runOnResource(SConstraint* resource);
  // Builds and solves the program of the current node: kSolved (bound
  // raised, presence values published), kInfeasible or kNoResult. The model
  // must not be in conflict.
  virtual int run();

  // --- program building (public for the row families and their tests) --------

  // A new free row with the given terms (merged by column), kind and bounds;
  // returns its number.
  std::int32_t addRow(const std::vector<Term>& terms, Kind kind, double lo, double hi);
  // Integrality by the continuous rule, kind Ranged, bounds [lo, hi].
  void setColumn(std::int32_t column, std::int64_t lo, std::int64_t hi);
  std::int32_t addColumn(std::int64_t lo, std::int64_t hi);
  std::int32_t addContinuousColumn(double lo, double hi);
  // column in [lo, hi] when presence is 1, absentValue when it is 0: two
  // rows, each left out when its coefficient is not exact.
  void linkToPresence(std::int32_t column, std::int64_t lo, std::int64_t hi, std::int64_t absentValue,
                      std::int32_t presenceColumn);

  // --- cumulative energy and cliques ------------------------------------------

  // The best cut time T of an energy row over the pulses (interval, height)
  // on capacity K: found when some T gives a stronger row than none.
  struct EnergyCut {
    bool found = false;
    std::int64_t time = -9223372036854775807LL;
    std::vector<std::int64_t> heights;
  };
  EnergyCut findEnergyCut(const std::vector<SIntervalVar*>& intervals, const std::vector<std::int64_t>& heights,
                          std::int64_t capacity);
  // Heavy set of pairwise non-overlapping makespan intervals.
  std::pair<bool, std::vector<SIntervalVar*>> findClique();
  // Heights and capacity under which tasks that cannot run together weigh
  // more than the capacity together (unit heights on capacity 1 for a set
  // of tasks any two of which exceed the capacity); false when fewer than
  // two such tasks exist.
  static bool transformCapacity(const std::vector<std::int64_t>& lengths, const std::vector<std::int64_t>& heights,
                                std::int64_t capacity, std::vector<std::int64_t>& newHeights,
                                std::int64_t& newCapacity);

  // --- expressions ---------------------------------------------------------------

  std::int32_t columnOfIntegerVar(SIntegerVar* v);
  std::int32_t columnOfFloatVar(SFloatVar* v);
  std::int32_t columnOfExpression(SExpr* e);
  // column - sum(terms) in [lo, hi]; nothing without terms.
  void addDefinitionRow(std::int32_t column, std::pair<double, double> range, const std::vector<Term>& terms);
  // All the variables equal: one row per column after the first, over the
  // distinct columns of those that have one.
  void addEqualChainRows(const std::vector<SIntegerVar*>& variables);
  // The range of v's value when present and 0 when absent.
  static std::pair<std::int64_t, std::int64_t> optionalIntegerRange(const SIntegerVar& v);
  static std::pair<double, double> optionalFloatRange(const SFloatVar& v);

  // --- the current run --------------------------------------------------------------

  std::int32_t columnCount() const noexcept { return static_cast<std::int32_t>(columnLowers_.size()); }
  std::int32_t rowCount() const noexcept { return static_cast<std::int32_t>(rowKinds_.size()); }
  // The rows of the current run, for inspection: terms, kind, bounds.
  struct RowView {
    std::vector<Term> terms;
    Kind kind;
    double lo;
    double hi;
  };
  RowView row(std::int32_t r) const;
  double columnLower(std::int32_t c) const { return columnLowers_[static_cast<std::size_t>(c)]; }
  double columnUpper(std::int32_t c) const { return columnUppers_[static_cast<std::size_t>(c)]; }
  // Columns of an interval in the current run, -1 when it has none.
  std::int32_t presenceColumn(const SIntervalVar& x) const;
  std::int32_t durationColumn(const SIntervalVar& x) const;
  std::int32_t startColumn(const SIntervalVar& x) const;
  std::int32_t endColumn(const SIntervalVar& x) const;
  std::int32_t makespanColumn() const noexcept { return makespanColumn_; }
  // The LP optimum of the last solved run (NaN otherwise).
  double lastObjective() const noexcept { return lastObjective_; }

  mipsolver::MipSolver& solver() noexcept { return solver_; }

  SRelaxNRJLPContext* context;
  // 1: every column continuous, the program is a linear program.
  std::uint8_t continuous = 1;
  std::int32_t zeroColumn = 0;
  std::int64_t minEndMin = 0;
  std::int64_t minStartMin = 0;
  std::int64_t maxEndMax = 0;
  std::uint8_t timeIndexed = 0;
  std::int64_t lowerBound = 0;
  std::unordered_map<std::uint32_t, std::int32_t> presenceColumns;
  std::unordered_map<std::uint32_t, std::int32_t> durationColumns;
  std::unordered_map<std::uint32_t, std::int32_t> startColumns;
  std::unordered_map<std::uint32_t, std::int32_t> endColumns;
  std::unordered_map<std::uint32_t, std::int32_t> integerVarColumns;
  std::unordered_map<std::uint32_t, std::int32_t> floatVarColumns;

 protected:
  // Runs the facade on the built program (under round-to-nearest) and reads
  // the outcome. Tests replace it to see every outcome of a solve.
  virtual SNrjLpOutcome optimize();

 private:
  void clearProgram();
  // The run's steps; false when there is nothing to relax.
  bool scanIntervals();
  void addIntervalColumns();
  void addTimeIndexedColumns();
  void addPrecedenceRows();
  void addAlternativeRows();
  void addImplicationRows();
  void addDisjointRows();
  void addCumulRows();
  void addCumulRow(const std::vector<SIntervalVar*>& intervals, const std::vector<std::int64_t>& heights,
                   std::int64_t capacity, std::int64_t cutTime);
  void addCliqueRow();
  void addExpressionRows();
  void addPairConstraintRows();
  int solveProgram();
  void transferProgram();
  void publishPresenceValues(const SNrjLpOutcome& outcome);
  void dumpModel();
  // Resource rows take an interval when its end bounds the makespan.
  void computeMakespanLeads();
  bool leadsToMakespan(const SIntervalVar& x) const;
  std::int64_t tailOf(const SIntervalVar& x) const;
  // A new column z in [0, 1] with z >= x for each presence column given.
  std::int32_t addUsedColumn(const std::vector<std::int32_t>& presences);
  std::int32_t mapped(const std::unordered_map<std::uint32_t, std::int32_t>& map, std::uint32_t id) const;
  std::int32_t newColumn(double lo, double hi, mipsolver::Integrality integrality);

  mipsolver::MipSolver solver_;
  std::int32_t makespanColumn_ = -1;
  double lastObjective_ = 0.0;
  // The program of the current run, handed to the facade before the solve.
  std::vector<double> columnLowers_;
  std::vector<double> columnUppers_;
  std::vector<mipsolver::Integrality> columnIntegralities_;
  std::vector<std::int32_t> rowStarts_;
  std::vector<std::int32_t> rowColumns_;
  std::vector<double> rowValues_;
  std::vector<Kind> rowKinds_;
  std::vector<double> rowLowers_;
  std::vector<double> rowUppers_;
  // By interval index: whether the interval's end bounds the makespan.
  std::vector<std::uint8_t> leads_;
};

}  // namespace vorlan
