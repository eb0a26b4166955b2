// The solving side of the floats repair and the listener through which the
// Dag drives a repairer.
//
// A repairer computes the floats of a move on one of two sides, chosen once
// by the LP model's solver kind:
//   - FloatsRepairMipSolver, the linear side: one MIP facade instance per
//     repairer, loaded once with the LP and kept for the whole search;
//     between repairs only the bounds and coefficients that differ are
//     pushed, and a repair selects one objective after the other and
//     optimises it;
//   - FloatsRepairNlpRepair, the nonlinear side: a floats sub-model of the
//     kernel model, solved with the combinatorial values fixed by the
//     solver registered in the presolve layer's floats repair registry
//     (the interior point of the nonlinear engines, which this folder may
//     not include), over a copy of the graph the kernel model was built
//     from. Without a registered solver or a graph copy the holder is not
//     usable, and a repairer of a nonlinear model deactivates itself.
// FloatsRepairListener hooks the repairer into the Dag's commit, rollback
// and evaluation notifications.
//
// Everything runs on the owning task's thread; the tick reads the stop flag
// that another thread may set.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverCallback.h"
#include "localsearch/kernel/evaluation/CommitListener.h"
#include "localsearch/kernel/evaluation/EvalListener.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/evaluation/RollbackListener.h"
#include "presolve/graph/FloatsNlpRepairRegistry.h"

namespace vorlan {

class BParameters;
class Dag;
class FloatsRepairLoadValues;
class FloatsRepairLpMatrix;
class FloatsRepairMipSolver;
class FloatsRepairUpdater;
class PDag;
class PreEvalListenerCallback;
struct ColumnBoundDescriptor;

// What the solver wrapper, the LP synchronisation and the listener need of
// the repairer that owns them. The repairer implements it; tests drive the
// solving side through their own implementation.
class FloatsRepairHost {
public:
  virtual ~FloatsRepairHost() = default;

  // The repair of the current move (run before an evaluation pass); true
  // when floats were written.
  virtual bool repair() = 0;
  // The commit and rollback updates, run at the start of a commit or a
  // rollback while the move's changes are still readable.
  virtual void onCommit() = 0;
  virtual void onRollback() = 0;

  // Set by the task's stop (any thread); never cleared.
  virtual bool stopRequested() const noexcept = 0;
  // The solver side must be reloaded before the next linear repair.
  virtual bool rebuildRequested() const noexcept = 0;
  virtual void requestRebuild() noexcept = 0;
  // Called, in order, on every tick of a running solve.
  virtual std::vector<PreEvalListenerCallback*>& tickCallbacks() noexcept = 0;
  // Queues the LP rows of `column` for a re-check before the next solve.
  virtual void touchColumn(std::int32_t column) = 0;
  // The linear side's wrapper; null until the first load.
  virtual FloatsRepairMipSolver* mipSolver() const noexcept = 0;
};

// The linear side: one MIP facade loaded with the LP of the floats repair.
//
// Objectives: 0 is the total violation (the sum of the violation columns);
// k >= 1 is the k-th complete objective of the LP (G = the LP's number of
// objective slots, every slot being complete). With G = 1 objective 1 is
// the slot's own coefficients; with G >= 2 it is the slot's objective
// column. While an objective k >= 1 is selected the violation columns are
// held at 0.
//
// Invariant: currentObjective() is the objective loaded in the facade; 0
// after construction and after every load.
class FloatsRepairMipSolver {
public:
  // Simplex iteration limit: (columns + rows) * kIterationsPerLine +
  // kBaseIterations.
  static constexpr std::int32_t kIterationsPerLine = 10;
  static constexpr std::int32_t kBaseIterations = 100;

  // Creates the facade and registers the tick. Both references must outlive
  // the wrapper.
  FloatsRepairMipSolver(FloatsRepairHost& repairer, const FloatsRepairLpMatrix& lp);
  ~FloatsRepairMipSolver();
  FloatsRepairMipSolver(const FloatsRepairMipSolver&) = delete;
  FloatsRepairMipSolver& operator=(const FloatsRepairMipSolver&) = delete;

  // No output, dual simplex, no presolve, the iteration limit above.
  void configure();
  // Loads the whole LP: columns with the bounds, entries with the
  // coefficients the updater's cached values give, rows with the LP's
  // bounds and kinds, minimisation of the total violation. Facade errors
  // propagate.
  void load(const FloatsRepairUpdater& updater);
  // The same from any source of cached values; `descriptors` are the LP
  // model's column bound descriptors.
  void load(const FloatsRepairLoadValues& values,
            const std::vector<std::unique_ptr<ColumnBoundDescriptor>>& descriptors);

  // Makes objective k the facade's objective; nothing changes when it
  // already is. With G = 1 the lookup of slot 0 throws std::out_of_range
  // when the LP has no such slot.
  void selectObjective(std::int32_t k);
  // selectObjective(k), then optimise. True when no stop was requested by
  // the end and the facade raised nothing, or raised one of the codes 0,
  // 31, 35, 38, 41, 42 (a limit or a bound: the caller reads the status);
  // false for every other code and every other exception.
  bool solve(std::int32_t k);
  // Pushes new bounds of one column; false, changing nothing, when both are
  // the ones in the facade (a NaN on either side differs). Otherwise sets
  // the bound kind from the finite bounds (|b| <= 1e30): both, equal within
  // 1e-6: Fixed; both: Ranged; lower only: Lower; upper only: Upper; none:
  // Free. Facade errors propagate.
  bool setColumnBounds(std::int32_t column, double lower, double upper);

  mipsolver::MipSolver& solver() noexcept { return solver_; }
  const mipsolver::MipSolver& solver() const noexcept { return solver_; }
  std::int32_t currentObjective() const noexcept { return currentObjective_; }
  const FloatsRepairLpMatrix& lp() const noexcept { return lp_; }

  // The facade's tick: lets the task's loop tick through the repairer's
  // tick callbacks, then interrupts the solve when a stop or a rebuild is
  // requested. Registered in the owner's facade while it lives.
  class FloatsRepairMipCallbackTick final : public mipsolver::MipSolverCallbackTick {
  public:
    FloatsRepairMipCallbackTick(FloatsRepairHost& repairer, FloatsRepairMipSolver& owner) noexcept
        : repairer_(repairer), owner_(owner) {}
    ~FloatsRepairMipCallbackTick() override;
    FloatsRepairMipCallbackTick(const FloatsRepairMipCallbackTick&) = delete;
    FloatsRepairMipCallbackTick& operator=(const FloatsRepairMipCallbackTick&) = delete;

    void tick(mipsolver::MipSolver* solver, std::int32_t where) override;

  private:
    FloatsRepairHost& repairer_;
    FloatsRepairMipSolver& owner_;
  };

private:
  std::int32_t nbObjectives() const noexcept;
  void setViolationUpperBounds(double upper);
  void setViolationCosts(double cost);

  FloatsRepairHost& repairer_;
  const FloatsRepairLpMatrix& lp_;
  mipsolver::MipSolver solver_;
  std::int32_t currentObjective_ = 0;
  FloatsRepairMipCallbackTick tick_;  // after solver_: removed before the facade dies
};

// ---- Nonlinear side -----------------------------------------------------

// Why a floats sub-model cannot be built.
enum class FloatsRepairNlpUnusable : std::uint8_t {
  None = 0,
  TooLarge,    // more than kMaxFloats float decisions or kMaxConstraints constraints
  NoSubModel,  // a node the sub-model cannot take (a compact array)
};

// The floats sub-model over a Dag: every kernel node visited rank by rank,
// children first, is one node of the sub-model (dffToKernel gives its
// kernel node). A node that the sub-model cannot compute from its children
// (a kind without a counterpart, a node inside a function body, a
// collection value, or one reading such a value) is a leaf: a variable of
// the sub-model, integer for boolean and integer values, float for double
// values.
//
// Invariants: dffToKernel and variableIndex have one entry per sub-model
// node (none when the sub-model is not usable); variableIndex is
// kNotVariable for a node that is no variable.
class FloatsRepairNlpSubModel {
public:
  static constexpr std::uint32_t kMaxFloats = 1000;
  static constexpr std::size_t kMaxConstraints = 1000;
  static constexpr std::uint32_t kNotVariable = 2147483647;

  explicit FloatsRepairNlpSubModel(Dag& dag);

  bool usable() const noexcept { return unusable_ == FloatsRepairNlpUnusable::None; }
  FloatsRepairNlpUnusable unusableReason() const noexcept { return unusable_; }

  // The (sub-model node, value) pairs that fix the scalar boolean and
  // integer variables at their current values in the Dag (tentative when
  // the optimised level reaches the node's level, committed otherwise), in
  // variable order: exactly the entries filled, no placeholder for the
  // collection variables.
  void collectFixedValues();

  const std::vector<NodeIndex>& dffToKernel() const noexcept { return dffToKernel_; }
  const std::vector<std::uint32_t>& variableIndex() const noexcept { return variableIndex_; }
  const std::vector<std::pair<std::uint32_t, double>>& fixedValues() const noexcept { return fixedValues_; }
  std::uint32_t nbVariables() const noexcept { return nbVariables_; }
  // The variables of boolean or integer value type, collections included.
  std::uint32_t nbIntegerVariables() const noexcept { return nbIntegerVariables_; }

private:
  void build();

  Dag& dag_;
  std::vector<NodeIndex> dffToKernel_;
  std::vector<std::uint32_t> variableIndex_;
  std::vector<std::pair<std::uint32_t, double>> fixedValues_;
  std::uint32_t nbVariables_ = 0;
  std::uint32_t nbIntegerVariables_ = 0;
  FloatsRepairNlpUnusable unusable_ = FloatsRepairNlpUnusable::None;
};

// The holder of the nonlinear side of one repairer, replaced at every
// rebuild. A holder is usable when its sub-model is, a graph copy with the
// kernel model's numbering is given and the registered solver accepts the
// model; otherwise the repairer of a nonlinear model deactivates itself.
class FloatsRepairNlpRepair {
public:
  // `graph` (may be null: never usable) must outlive the construction only.
  FloatsRepairNlpRepair(Dag& dag, const BParameters& solverParameters, const PDag* graph = nullptr);
  ~FloatsRepairNlpRepair();
  FloatsRepairNlpRepair(const FloatsRepairNlpRepair&) = delete;
  FloatsRepairNlpRepair& operator=(const FloatsRepairNlpRepair&) = delete;

  bool usable() const noexcept { return usable_; }
  // Solves the floats with the combinatorial values (and the floats the
  // sub-model only reads) fixed at their current values; false when the
  // holder is not usable or the solve fails, and then solvedValues() is
  // empty. After a success solvedValues() holds (kernel node, value) for
  // the float decisions, every value finite. `stop` is polled during the
  // solve.
  bool solve(const std::function<bool()>& stop = {});
  // The code of the last solve (NotDone before the first one).
  FloatsNlpRepairResult lastResult() const noexcept { return lastResult_; }
  const std::vector<std::pair<NodeIndex, double>>& solvedValues() const noexcept { return solvedValues_; }
  const FloatsRepairNlpSubModel& subModel() const noexcept { return *subModel_; }
  FloatsRepairNlpSubModel& subModel() noexcept { return *subModel_; }
  // The range the first objective must stay in: (-inf, +inf) while the
  // Dag's committed state violates a constraint or when its committed value
  // is not finite; otherwise no worse than that value.
  std::pair<double, double> objectiveBounds() const;

private:
  Dag& dag_;
  std::unique_ptr<FloatsRepairNlpSubModel> subModel_;
  bool usable_ = false;
  std::unique_ptr<FloatsNlpRepairSolver> solver_;
  FloatsNlpRepairResult lastResult_ = FloatsNlpRepairResult::NotDone;
  std::vector<std::pair<NodeIndex, double>> solvedValues_;
};

// ---- Listener ---------------------------------------------------------------

// Hooks a repairer into the Dag: the commit and rollback handlers run its
// commit and rollback updates, the before-evaluation handler triggers a
// repair when the move modified decisions since the last one. Registered
// in the Dag's commit, rollback and evaluation lists for its whole life.
class FloatsRepairListener final : public CommitListener, public RollbackListener, public EvalListener {
public:
  FloatsRepairListener(Dag& dag, FloatsRepairHost& repairer);
  // Removes the first occurrence of each interface from its list.
  ~FloatsRepairListener() override;
  FloatsRepairListener(const FloatsRepairListener&) = delete;
  FloatsRepairListener& operator=(const FloatsRepairListener&) = delete;

  void beforeCommit(Dag& dag) override;
  void afterCommit(Dag& dag) override;
  void beforeRollback(Dag& dag) override;
  void afterRollback(Dag& dag) override;
  // Repairs when the move's modified decisions outnumber those seen at the
  // last repair; the count is read again after the repair, so that the
  // floats the repair wrote do not trigger another one.
  void beforeEvaluation(Dag& dag, std::uint32_t level) override;
  void afterEvaluation(Dag& dag, std::uint32_t level) override;

  std::uint64_t moveSizeAtLastRepair() const noexcept { return moveSizeAtLastRepair_; }

private:
  Dag& dag_;
  FloatsRepairHost& repairer_;
  std::uint64_t moveSizeAtLastRepair_ = 0;
};

}  // namespace vorlan
