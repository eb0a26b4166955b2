// The floats repairer: the state machine around the LP of one task.
//
// A repair runs the cheap tests before any solve, in the order of their
// cost: the constraints that involve no float (the move alone decides
// them), the update of the LP's coefficients and column bounds, the NaN
// bounds, the activity ranges of the rows touched since the last check,
// the columns whose static bounds are very wide. Only then is the LP
// solved, one objective after the other: first the total violation when
// the search state violates constraints, then the complete objectives in
// priority order, each bounded by its optimum before the next one is
// optimised. An LP that did not change since its last solve is not solved
// again: the previous verdict stands and a previous solution is written
// again.
#include "localsearch/floatsrepair/FloatsRepairer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <utility>

#include "algorithms/mipsolver/MipSolver.h"
#include "localsearch/floatsrepair/FloatsRepairLpModel.h"
#include "localsearch/floatsrepair/FloatsRepairSubDagFunctions.h"
#include "localsearch/floatsrepair/FloatsRepairUpdater.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/PreEvalListenerCallback.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// A row fails only if its activity range misses a bound by more than this, so rounding in the sums
// does not reject a move.
constexpr double kRowTolerance = 1e-6;
// A minimised violation up to this value counts as zero, and the solve goes on to the complete
// objectives.
constexpr double kViolationTolerance = 1e-6;

// Clears a flag when the scope ends, also by an exception.
class FlagGuard {
public:
  // The destructor sets the flag to false, not to its former value, so two guards on one flag must
  // not nest. Both repair() and the commit or rollback path test inRepair_ before creating one.
  explicit FlagGuard(bool& flag) noexcept : flag_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

private:
  bool& flag_;
};

}  // namespace

// ---- Row checker ------------------------------------------------------

void FloatsRepairRowChecker::touchColumn(std::int32_t column) {
  const FloatsRepairLpMatrix& lp = *repairer_.lpModel().lp;
  // Sizes the marks at first use; later calls keep the length, and with it the marks already set.
  queued_.resize(static_cast<std::size_t>(lp.nbRows), 0);
  for (const std::int32_t row : lp.rowsOfColumn[static_cast<std::size_t>(column)]) {
    char& queued = queued_[static_cast<std::size_t>(row)];
    // The mark keeps a row from being queued twice when several of its columns change, so each
    // queued row is checked once.
    if (queued != 0) continue;
    queued = 1;
    rowsToCheck_.push_back(row);
  }
  // Set even for a column that occurs in no row: its bounds can still change the optimum, so the
  // LP has to be solved again.
  changed_ = true;
}

// Bounds the row's activity by taking each column at its favourable or unfavourable bound,
// depending on the coefficient's sign. For x - 2y with x in [0, 4] and y in [1, 3], the largest
// activity is 4 - 2 = 2 and the smallest 0 - 6 = -6, so a lower row bound of 3 cannot be reached.
std::int32_t FloatsRepairRowChecker::checkRow(std::int32_t row) {
  const FloatsRepairLpMatrix& lp = *repairer_.lpModel().lp;
  mipsolver::MipSolver& solver = repairer_.mipSolver()->solver();
  const auto length = static_cast<std::size_t>(solver.rowLength(row));
  // At least one element is kept, so that data() points to real storage for an empty row too.
  rowColumns_.resize(std::max<std::size_t>(length, 1));
  rowValues_.resize(std::max<std::size_t>(length, 1));
  const std::int32_t n = solver.getRow(row, rowColumns_.data(), rowValues_.data());
  double minActivity = 0.0;
  double maxActivity = 0.0;
  for (std::int32_t k = 0; k < n; ++k) {
    const double a = rowValues_[static_cast<std::size_t>(k)];
    const std::int32_t column = rowColumns_[static_cast<std::size_t>(k)];
    const double lower = solver.getVariableLower(column);
    const double upper = solver.getVariableUpper(column);
    maxActivity += a > 0 ? a * upper : a * lower;
    minActivity += a > 0 ? a * lower : a * upper;
  }
  const auto r = static_cast<std::size_t>(row);
  // A NaN activity makes both comparisons false: the row then counts as satisfiable and the
  // decision is left to the solver.
  const bool belowLower = maxActivity < lp.rowLower[r] - kRowTolerance;
  const bool aboveUpper = minActivity > lp.rowUpper[r] + kRowTolerance;
  // Kind 1 is tested against its lower bound only, kind 2 against its upper bound only, and kind 7
  // against both. Rows of other kinds are never reported as failing.
  switch (lp.rowKind[r]) {
    case 1: return belowLower ? kBelowLower : kSatisfiable;
    case 2: return aboveUpper ? kAboveUpper : kSatisfiable;
    case 7:
      if (belowLower && aboveUpper) return kBoth;
      if (aboveUpper) return kAboveUpper;
      return belowLower ? kBelowLower : kSatisfiable;
    default: return kSatisfiable;
  }
}

// Gives each row a status, which checkQueuedRows() needs as its starting point, so it must run
// after every load. The queue is dropped at the end because its rows have just been checked.
void FloatsRepairRowChecker::checkAllRows() {
  const auto nbRows = static_cast<std::size_t>(repairer_.lpModel().lp->nbRows);
  rowStatus_.assign(nbRows, kSatisfiable);
  nbFailingRows_ = 0;
  for (std::size_t row = 0; row < nbRows; ++row) {
    rowStatus_[row] = checkRow(static_cast<std::int32_t>(row));
    if (rowStatus_[row] != kSatisfiable) ++nbFailingRows_;
  }
  forgetQueuedRows();
}

void FloatsRepairRowChecker::checkQueuedRows() {
  for (const std::int32_t row : rowsToCheck_) {
    const std::int32_t status = checkRow(row);
    std::int32_t& old = rowStatus_[static_cast<std::size_t>(row)];
    // The count moves only when a row passes between satisfiable and failing. With two failing
    // rows, one that becomes satisfiable leaves 1; one that goes from below its lower bound to
    // above its upper bound leaves 2.
    if (old == kSatisfiable && status != kSatisfiable) ++nbFailingRows_;
    if (old != kSatisfiable && status == kSatisfiable) --nbFailingRows_;
    old = status;
  }
  forgetQueuedRows();
}

void FloatsRepairRowChecker::forgetQueuedRows() {
  // Unmarks only the queued rows, so the cost follows the queue and not the size of the LP. The
  // marks must go before the list that names them is cleared.
  for (const std::int32_t row : rowsToCheck_) queued_[static_cast<std::size_t>(row)] = 0;
  rowsToCheck_.clear();
  changed_ = false;
}

// ---- Construction -------------------------------------------------------

FloatsRepairer::FloatsRepairer(const FloatsRepairLpModel& lpModel, Dag& dag, const BParameters& parameters,
                               const PDag* graph)
    : dag_(dag), lpModel_(lpModel), rowChecker_(*this), parameters_(parameters), graph_(graph) {
  listener_ = std::make_unique<FloatsRepairListener>(dag_, *this);
  updater_ = std::make_unique<FloatsRepairUpdater>(dag_, lpModel_);
  maxBound_ = lpModel_.parameters.maxBound;
  // Compiled once in the Dag's cache; the bindings follow the decisions.
  using Function = FloatsRepairSubDagFunctions::Function;
  const FloatsRepairSubDagFunctions* functions = lpModel_.dependencyStructures.get();
  if (functions != nullptr && functions->outputCount(Function::CombinatorialConstraints) > 0) {
    // If there is no such output, the pointer keeps its null and the combinatorial test is
    // skipped.
    combinatorialFunction_ = functions->compile(dag_, Function::CombinatorialConstraints);
  }
  if (isLinear()) {
    const FloatsRepairLpMatrix& lp = *lpModel_.lp;
    const double limit = maxBound_;
    for (const auto& descriptor : lpModel_.columnBoundDescriptors) {
      const auto column = static_cast<std::size_t>(descriptor->column);
      // Collected once, since static bounds do not change with the moves. With a limit of 100,
      // static bounds of [0, 500] put a column on the list and [-100, 100] do not.
      if (lp.columnLower[column] < -limit || lp.columnUpper[column] > limit) {
        highBoundColumns_.push_back(descriptor->column);
      }
    }
  }
  // Comes last because it fills the updater's caches and, for a linear model, loads the solver
  // from them.
  rebuild();
}

// Members go in reverse order: the updater and the row checker before the
// listener, which leaves the Dag's lists, then the two solver sides.
FloatsRepairer::~FloatsRepairer() = default;

bool FloatsRepairer::isLinear() const noexcept { return lpModel_.solverKind == FloatsRepairSolverKind::Linear; }

void FloatsRepairer::setState(FloatsRepairState next) noexcept {
  // Keeps one step of history: after a feasible repair, the commit or rollback returns to Ready
  // and leaves SolverFeasible here, which lets an unchanged LP reuse its solution.
  previousState_ = state_;
  state_ = next;
}

// Counts the verdict and returns false whatever it is, so that a failing test can end the repair
// with a single return. The feasible paths ignore the result and return true themselves.
bool FloatsRepairer::outcome(FloatsRepairState next) {
  switch (next) {
    case FloatsRepairState::CombinatorialInfeasible: ++counters_.nbCombinatorialInfeasible; break;
    case FloatsRepairState::UpdateInfeasible: ++counters_.nbUpdateInfeasible; break;
    case FloatsRepairState::ConstraintCheckFailed: ++counters_.nbConstraintCheckFails; break;
    case FloatsRepairState::HighBoundsInfeasible: ++counters_.nbHighBoundsInfeasible; break;
    case FloatsRepairState::SolverInfeasible: ++counters_.nbSolverInfeasible; break;
    case FloatsRepairState::SolverFeasible: ++counters_.nbSolverFeasible; break;
    default: break;
  }
  setState(next);
  return false;
}

void FloatsRepairer::rebuild() {
  // Both states are assigned directly, which forgets the last verdict: a solution from before the
  // reload is not written again.
  state_ = FloatsRepairState::Ready;
  previousState_ = FloatsRepairState::Ready;
  // Must precede the load, which takes its coefficients and bounds from these caches.
  updater_->initialize();
  if (isLinear()) {
    loadSolver();
  } else {
    nlpRepair_.reset();
    nlpRepair_ = std::make_unique<FloatsRepairNlpRepair>(dag_, parameters_, graph_);
    nlpReady_ = nlpRepair_->usable();
    if (!nlpReady_) setState(FloatsRepairState::Deactivated);
  }
  // Cleared last, so an exception during the rebuild leaves the request standing for the next
  // repair.
  needsRebuild_ = false;
}

void FloatsRepairer::loadSolver() {
  state_ = FloatsRepairState::Ready;
  // The solver object is created once and loaded again at later rebuilds.
  if (mipSolver_ == nullptr) mipSolver_ = std::make_unique<FloatsRepairMipSolver>(*this, *lpModel_.lp);
  mipSolver_->configure();
  mipSolver_->load(*updater_);
  // Needs the loaded solver, since the check reads rows and column bounds from it and not from the
  // matrix.
  rowChecker_.checkAllRows();
  const std::string& dumpFile = lpModel_.parameters.dumpLpFile;
  if (!dumpFile.empty()) mipSolver_->solver().writeModel(dumpFile.c_str());
  nlpReady_ = false;
}

// ---- Commit and rollback -----------------------------------------------

void FloatsRepairer::onCommit() { syncOnCommitOrRollback(true); }

void FloatsRepairer::onRollback() { syncOnCommitOrRollback(false); }

void FloatsRepairer::syncOnCommitOrRollback(bool commit) {
  if (state_ == FloatsRepairState::Deactivated) return;
  // The nonlinear side keeps no LP to synchronise; each repair solves anew.
  if (!isLinear()) {
    setState(FloatsRepairState::Ready);
    return;
  }
  // The LP cannot be moved by differences while a repair is using it, when a reload is already
  // due, or during a stop. The flag replaces the synchronisation: the next repair reloads from the
  // committed values and sets the state back to Ready.
  if (inRepair_ || needsRebuild_ || stopRequested()) {
    needsRebuild_ = true;
    return;
  }
  {
    const FlagGuard guard(inRepair_);
    if (commit) {
      updater_->onCommit(*this);
    } else {
      updater_->onRollback(*this);
    }
    // The stop may come after the updater's last poll, so it is tested once more before the LP is
    // taken as synchronised.
    if (stopRequested()) needsRebuild_ = true;
    setState(FloatsRepairState::Ready);
  }
}

// ---- Repair ---------------------------------------------------------------

bool FloatsRepairer::repair() {
  if (state_ == FloatsRepairState::Deactivated) return false;
  if (!isLinear()) return nlpRepair();
  // A call from inside a running repair or synchronisation is refused, and the LP is reloaded
  // before the next repair.
  if (inRepair_) {
    needsRebuild_ = true;
    return false;
  }
  const FlagGuard guard(inRepair_);
  // The reload takes the committed values; lpRepair() then applies the decisions of the current
  // move to them.
  if (needsRebuild_) rebuild();
  return lpRepair();
}

bool FloatsRepairer::combinatorialConstraintViolated() {
  if (combinatorialFunction_ == nullptr) return false;
  const FloatsRepairSubDagFunctions& functions = *lpModel_.dependencyStructures;
  FloatsRepairSubDagFunctions::evaluateOutputs(*combinatorialFunction_, combinatorialValues_);
  // An undefined output is a violated constraint, never read through a
  // plain conversion to an integer.
  for (std::uint32_t k = 0; k < combinatorialValues_.size(); ++k) {
    // Output k belongs to constraint k, and the first violated one settles the answer.
    if (std::isnan(combinatorialValues_[k]) || functions.violatesConstraint(k, combinatorialValues_[k])) return true;
  }
  return false;
}

bool FloatsRepairer::boundValueUndefined() const {
  const std::vector<double>& values = updater_->boundValues();
  return std::any_of(values.begin(), values.end(), [](double x) { return std::isnan(x); });
}

bool FloatsRepairer::highBoundViolated() const {
  mipsolver::MipSolver& solver = mipSolver_->solver();
  const double limit = maxBound_;
  for (const std::int32_t column : highBoundColumns_) {
    // A column fails if its whole range lies at or beyond the limit. With a limit of 100, [100,
    // 500] and [-500, -100] fail while [50, 500] passes. A bound's value is read only if the
    // column has that bound.
    if (solver.hasVariableLower(column) && solver.getVariableLower(column) >= limit) return true;
    if (solver.hasVariableUpper(column) && solver.getVariableUpper(column) <= -limit) return true;
  }
  return false;
}

bool FloatsRepairer::lpRepair() {
  if (state_ == FloatsRepairState::Deactivated) return false;
  // A second call without a commit or rollback in between repeats the verdict: neither the update
  // nor the solve runs again, and no attempt is counted.
  if (state_ != FloatsRepairState::Ready) return state_ == FloatsRepairState::SolverFeasible;
  if (stopRequested()) {
    needsRebuild_ = true;
    return false;
  }
  ++counters_.nbAttempts;
  // Runs before the update, so a move refused here has not touched the LP.
  if (combinatorialConstraintViolated()) return outcome(FloatsRepairState::CombinatorialInfeasible);
  // False covers both a NaN source and a stop during the update; both are counted as update
  // infeasible, and the stop has also set the rebuild flag.
  if (!updater_->update(*this)) return outcome(FloatsRepairState::UpdateInfeasible);
  if (boundValueUndefined()) return outcome(FloatsRepairState::UpdateInfeasible);
  if (stopRequested()) {
    needsRebuild_ = true;
    return false;
  }
  // No coefficient or bound was pushed since the last row check, so the last verdict applies.
  // After a feasible one the solver's solution is written again, because the move may have left
  // other values in the floats.
  if (!rowChecker_.changed()) {
    ++counters_.nbUnchangedBounds;
    if (previousState_ != FloatsRepairState::SolverFeasible) return false;
    writeLpSolution();
    return true;
  }
  // While constraints are violated, a row out of reach is no reason to refuse, since the first
  // solve minimises the violation. The queue is then kept, and its rows are checked at a later
  // repair.
  if (dag_.commitEngine().nbViolatedConstraints() == 0) {
    rowChecker_.checkQueuedRows();
    if (rowChecker_.nbFailingRows() != 0) return outcome(FloatsRepairState::ConstraintCheckFailed);
  }
  if (highBoundViolated()) return outcome(FloatsRepairState::HighBoundsInfeasible);
  if (!solveObjectives()) return outcome(FloatsRepairState::SolverInfeasible);
  outcome(FloatsRepairState::SolverFeasible);
  writeLpSolution();
  return true;
}

bool FloatsRepairer::solveObjectives() {
  const std::int32_t complete = lpModel_.nbCompleteObjectives;
  const FloatsRepairLpMatrix& lp = *lpModel_.lp;
  mipsolver::MipSolver& solver = mipSolver_->solver();
  // Index 0 is the violation and 1 to complete are the objectives in order. The violation is
  // skipped only if nothing is violated and there is an objective to solve. With two objectives
  // and a violated constraint, the solves are 0, 1 and 2.
  std::int32_t k = complete > 0 && dag_.commitEngine().nbViolatedConstraints() == 0 ? 1 : 0;
  for (;;) {
    if (!mipSolver_->solve(k)) return false;
    const mipsolver::SolveStatus status = solver.getStatus();
    if (status != mipsolver::SolveStatus::Optimal && status != mipsolver::SolveStatus::PrimalFeasible) return false;
    const double h = solver.getObjectiveValue();
    // Tested before the violation case, so that a model without complete objectives ends after
    // solve 0, whatever the violation.
    if (k == complete) return true;
    if (k == 0) {
      // The violation cannot be removed: the floats that minimise it stay.
      if (h > kViolationTolerance) return true;
      k = 1;
      continue;
    }
    // Later objectives may not worsen this one.
    const std::int32_t column = lp.objectiveColumns[static_cast<std::size_t>(k - 1)];
    // The optimum becomes the upper bound of the objective's column and the lower bound stays. The
    // bound remains in the solver until the updater resets the objective columns at the next
    // update, commit or rollback.
    mipSolver_->setColumnBounds(column, solver.getVariableLower(column), h);
    ++k;
  }
}

void FloatsRepairer::writeFloat(std::uint32_t node, double x) {
  const KernelDag& kernel = dag_.kernel();
  // Floats of a priority above the one being optimised keep their value.
  if (kernel.priority[node] > dag_.optimizedPriority()) return;
  // The solver's values hold only within its tolerances: 10.0000001 for a float bounded by 10 is
  // written as 10.
  x = std::min(x, kernel.maxBound[node]);
  x = std::max(x, kernel.minBound[node]);
  dag_.setScalarValue(node, x);
}

void FloatsRepairer::writeLpSolution() {
  const mipsolver::MipSolver& solver = mipSolver_->solver();
  for (const auto& [column, node] : lpModel_.floatColumnPairs) {
    const double x = solver.getVariableValue(column);
    // A column without a defined value leaves its float unchanged.
    if (std::isnan(x)) continue;
    writeFloat(static_cast<std::uint32_t>(node), x);
  }
}

bool FloatsRepairer::nlpRepair() {
  if (!nlpReady_) return false;
  // Assigned directly, without setState(), so previousState_ does not move. Unlike the linear
  // side, a repeated call solves again.
  state_ = FloatsRepairState::Ready;
  if (stopRequested()) return false;
  ++counters_.nbAttempts;
  // The solve lets the task's loop tick as the linear side does, and ends
  // at a stop; a failed repair writes nothing, so the solution stays as it
  // was.
  const auto stop = [this] {
    // The callbacks run at every poll, before the stop test, so a stop they cause is seen at once.
    for (PreEvalListenerCallback* callback : tickCallbacks_) callback->call();
    return stopRequested();
  };
  if (!nlpRepair_->solve(stop)) return outcome(FloatsRepairState::SolverInfeasible);
  outcome(FloatsRepairState::SolverFeasible);
  const KernelDag& kernel = dag_.kernel();
  for (const auto& [node, x] : nlpRepair_->solvedValues()) {
    // The solved values may include nodes of other kinds; only float decisions are written back.
    if (kernel.kind[node] != kind::kFloat) continue;
    writeFloat(node, x);
  }
  return true;
}

// ---- Report ---------------------------------------------------------------

std::string FloatsRepairer::statisticsText() const {
  std::ostringstream text;
  // Tested before the attempts, so a deactivated repairer reports only that, even if it has
  // counted some. Both short texts end with a newline, the full report does not.
  if (state_ == FloatsRepairState::Deactivated) {
    text << "Floats repairer deactivated." << '\n';
    return text.str();
  }
  if (counters_.nbAttempts == 0) {
    text << "No floats repair." << '\n';
    return text.str();
  }
  // The outcomes need not add up to the attempts: one that ends at the stop test after the update
  // is counted as an attempt only.
  const FloatsRepairCounters& c = counters_;
  text << "Floats repairer stats: " << " nb repair attempts: " << c.nbAttempts
       << ", nb combinatorial infeasible: " << c.nbCombinatorialInfeasible << "," << '\n'
       << "  nb update infeasible: " << c.nbUpdateInfeasible << ", nb constraint check fails: "
       << c.nbConstraintCheckFails << "," << '\n'
       << "  nb unchanged bounds: " << c.nbUnchangedBounds << ",  nb high bounds infeasible: "
       << c.nbHighBoundsInfeasible << ", nb solver infeasible: " << c.nbSolverInfeasible
       << ", nb solver feasible: " << c.nbSolverFeasible << ".";
  return text.str();
}

}  // namespace vorlan
