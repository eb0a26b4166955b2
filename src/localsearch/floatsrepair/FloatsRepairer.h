// The floats repairer of one local-search task.
//
// Around every move of the task's search the repairer holds the
// combinatorial decisions as the move left them and re-optimises the float
// decisions: after the move has set its decisions and before the Dag
// evaluates what follows from them (the before-evaluation hook of its
// listener), it brings the LP of the environment's floats-repair model in
// step with the move, runs the cheap feasibility tests, solves the LP and
// writes the optimal floats into the move as tentative values. The
// evaluation, the acceptance test and the commit or rollback then run as
// usual; the commit and rollback hooks bring the LP back in step with the
// Dag's values.
//
// The LP model is shared read-only by all tasks. The repairer owns what
// changes during the search: the solver instance with the LP loaded in it
// (loaded once per rebuild; between repairs only changed bounds and
// coefficients are pushed), the updater's caches of the combinatorial
// values, the row checker's per-row feasibility verdicts, the state of the
// current move and the counters of its report.
//
// State per move: ready (1) when the move starts; the first repair of the
// move ends in one of the outcomes 3..8, or leaves it ready when the LP did
// not change since the last solve; the commit or rollback sets it back to
// ready. Deactivated (0) is final: a nonlinear model whose floats sub-model
// is not usable.
//
// Threads: everything runs on the task's thread except requestStop, which
// any thread may call; the flag is an atomic polled at the repair's
// checkpoints and by the solver's tick.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/floatsrepair/FloatsRepairSolving.h"

namespace vorlan {

class BParameters;
class CompiledSubDagFunction;
class Dag;
class FloatsRepairLpModel;
class FloatsRepairUpdater;
class FloatsRepairer;
class PDag;

// The state of the repair of the current move (2 is not used).
enum class FloatsRepairState : std::int32_t {
  Deactivated = 0,
  Ready = 1,
  CombinatorialInfeasible = 3,  // a constraint that involves no float is violated
  UpdateInfeasible = 4,         // the LP could not be brought up to date
  ConstraintCheckFailed = 5,    // some row cannot hold within the column bounds
  HighBoundsInfeasible = 6,     // a very wide column was pushed beyond the bound limit
  SolverInfeasible = 7,         // the solver failed or gave no usable solution
  SolverFeasible = 8,           // floats were computed and written
};

// Which LP rows must be re-checked and each row's verdict: whether its
// activity range over the column bounds loaded in the solver meets its
// bounds.
class FloatsRepairRowChecker {
public:
  // Row verdicts.
  static constexpr std::int32_t kSatisfiable = 0;
  static constexpr std::int32_t kAboveUpper = 1;  // the minimum activity exceeds the upper bound
  static constexpr std::int32_t kBelowLower = 2;  // the maximum activity is below the lower bound
  static constexpr std::int32_t kBoth = 3;

  explicit FloatsRepairRowChecker(FloatsRepairer& repairer) : repairer_(repairer) {}

  // Queues every row in which `column` has an entry (each row once) and
  // notes a change.
  void touchColumn(std::int32_t column);
  // The verdict of `row` over the bounds currently in the solver, within
  // 1e-6; free rows and rows of other kinds are always satisfiable.
  std::int32_t checkRow(std::int32_t row);
  // Checks every row and forgets what was queued (after a load).
  void checkAllRows();
  // Re-checks the queued rows and forgets them; keeps the count of failing
  // rows up to date.
  void checkQueuedRows();

  // A column was touched since the last check (rows may be queued).
  bool changed() const noexcept { return changed_; }
  const std::vector<std::int32_t>& rowsToCheck() const noexcept { return rowsToCheck_; }
  std::int32_t nbFailingRows() const noexcept { return nbFailingRows_; }
  const std::vector<std::int32_t>& rowStatus() const noexcept { return rowStatus_; }

private:
  void forgetQueuedRows();

  FloatsRepairer& repairer_;
  bool changed_ = false;
  // The queued rows in the order they were touched, and a mark per row
  // that keeps them unique (touched once per coefficient entry per move).
  std::vector<std::int32_t> rowsToCheck_;
  std::vector<char> queued_;
  std::int32_t nbFailingRows_ = 0;
  std::vector<std::int32_t> rowStatus_;
  std::vector<std::int32_t> rowColumns_;
  std::vector<double> rowValues_;
};

// The counters of the repairer's report; zero at construction, never reset.
struct FloatsRepairCounters {
  std::uint32_t nbAttempts = 0;
  std::uint32_t nbCombinatorialInfeasible = 0;
  std::uint32_t nbUpdateInfeasible = 0;
  std::uint32_t nbConstraintCheckFails = 0;
  std::uint32_t nbUnchangedBounds = 0;
  std::uint32_t nbHighBoundsInfeasible = 0;
  std::uint32_t nbSolverInfeasible = 0;
  std::uint32_t nbSolverFeasible = 0;
};

class FloatsRepairer final : public FloatsRepairHost {
public:
  // Registers the listener in `dag`, builds the updater over the model's
  // dependency structures, notes the LP columns whose static bounds are
  // wider than the model's bound limit, then rebuilds (loads the solver for
  // a linear model, builds the floats sub-model for a nonlinear one).
  // `lpModel` must be activated and outlive the repairer; `parameters` are
  // the solver's, handed to the nonlinear path.
  // `graph`, the copy of the graph the kernel model was built from, is
  // what the nonlinear side is solved over (null: a nonlinear model
  // deactivates the repairer); it must outlive the repairer.
  FloatsRepairer(const FloatsRepairLpModel& lpModel, Dag& dag, const BParameters& parameters,
                 const PDag* graph = nullptr);
  ~FloatsRepairer() override;
  FloatsRepairer(const FloatsRepairer&) = delete;
  FloatsRepairer& operator=(const FloatsRepairer&) = delete;

  // The repair of the current move, run by the listener before an
  // evaluation pass: true when float values were written (or when an
  // earlier repair of this move succeeded, or the LP did not change since a
  // successful solve).
  bool repair() override;
  // The commit and rollback hooks, run by the listener at the start of a
  // commit or a rollback, while the move's changes are still readable.
  void onCommit() override;
  void onRollback() override;

  // The report of the task: "Floats repairer deactivated.", "No floats
  // repair." (both with a line feed) or the three lines of counters
  // (without).
  std::string statisticsText() const;

  // Any thread: every later repair returns false without writing values,
  // and the solver's tick interrupts a running solve.
  void requestStop() noexcept { stopRequested_.store(true, std::memory_order_relaxed); }
  bool stopRequested() const noexcept override { return stopRequested_.load(std::memory_order_relaxed); }
  // The solver side is reloaded before the next linear repair (the Dag is
  // about to load another solution, or the caches and the solver may
  // disagree).
  void requestRebuild() noexcept override { needsRebuild_ = true; }
  bool rebuildRequested() const noexcept override { return needsRebuild_; }

  // Called by the solver on every tick, in order; not owned.
  std::vector<PreEvalListenerCallback*>& tickCallbacks() noexcept override { return tickCallbacks_; }
  void touchColumn(std::int32_t column) override { rowChecker_.touchColumn(column); }
  // Null until the first load of a linear model.
  FloatsRepairMipSolver* mipSolver() const noexcept override { return mipSolver_.get(); }

  FloatsRepairState state() const noexcept { return state_; }
  FloatsRepairState previousState() const noexcept { return previousState_; }
  const FloatsRepairCounters& counters() const noexcept { return counters_; }
  const FloatsRepairLpModel& lpModel() const noexcept { return lpModel_; }
  Dag& dag() const noexcept { return dag_; }
  FloatsRepairRowChecker& rowChecker() noexcept { return rowChecker_; }
  FloatsRepairUpdater& updater() noexcept { return *updater_; }
  const std::vector<std::int32_t>& highBoundColumns() const noexcept { return highBoundColumns_; }

private:
  bool isLinear() const noexcept;
  void rebuild();
  void loadSolver();
  bool lpRepair();
  bool nlpRepair();
  void syncOnCommitOrRollback(bool commit);
  // previousState = state, the outcome's counter += 1, state = outcome;
  // returns false.
  bool outcome(FloatsRepairState next);
  void setState(FloatsRepairState next) noexcept;
  // Some constraint that involves no float is violated by the move's
  // decisions (an undefined output counts as violated).
  bool combinatorialConstraintViolated();
  bool boundValueUndefined() const;
  bool highBoundViolated() const;
  // Runs the objective sequence; true when the solver gave a usable
  // solution.
  bool solveObjectives();
  void writeLpSolution();
  // Clamps x into the bounds of float decision `node` and sets it as its
  // tentative value, unless its level is above the optimised one.
  void writeFloat(std::uint32_t node, double x);

  bool inRepair_ = false;
  bool needsRebuild_ = true;
  Dag& dag_;
  const FloatsRepairLpModel& lpModel_;
  std::unique_ptr<FloatsRepairMipSolver> mipSolver_;
  std::unique_ptr<FloatsRepairNlpRepair> nlpRepair_;
  std::unique_ptr<FloatsRepairListener> listener_;
  FloatsRepairRowChecker rowChecker_;
  std::unique_ptr<FloatsRepairUpdater> updater_;
  std::vector<std::int32_t> highBoundColumns_;
  std::int32_t maxBound_ = 0;
  FloatsRepairState state_ = FloatsRepairState::Ready;
  FloatsRepairState previousState_ = FloatsRepairState::Ready;
  FloatsRepairCounters counters_;
  bool nlpReady_ = false;
  std::atomic<bool> stopRequested_{false};
  std::vector<PreEvalListenerCallback*> tickCallbacks_;
  const BParameters& parameters_;
  const PDag* graph_ = nullptr;
  // The constraints that involve no float, compiled over the decisions'
  // current values; null when there is none.
  CompiledSubDagFunction* combinatorialFunction_ = nullptr;
  std::vector<double> combinatorialValues_;
};

}  // namespace vorlan
