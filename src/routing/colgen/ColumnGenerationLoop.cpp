// The master solves of the column generation, its phase-one LP, the
// callbacks towards the branch-cut-price tree and the loading of external
// solutions.
//
// An infeasible master is not a proof that the node is infeasible: it may
// only lack columns. The phase-one LP (artificial slack columns on every
// row, costs zero elsewhere) measures the violation; its duals price columns
// that reduce it, and the loop keeps solving the phase-one LP until the
// violation reaches zero, after which the normal master takes over.
#include <algorithm>
#include <exception>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/TraceContext.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/colgen/DualInitialization.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

using mipsolver::BasisStatus;
using mipsolver::BoundKind;
using mipsolver::SolveStatus;

namespace colgen_loop_detail {

// Values for mipsolver::kParamAlgorithm. solveMaster picks one by whether columns are waiting, and
// solvePhaseOne switches to the primal simplex for its own LP.
constexpr std::int32_t kPrimalSimplex = 1;
constexpr std::int32_t kDualSimplex = 2;

}  // namespace colgen_loop_detail

// Passes the LP solver's tick on to the node callbacks. The flags are read after that, so a stop
// or resync raised during the tick interrupts the running solve at once. optimizeMaster tests the
// same two flags, so the interruption is not taken for an error.
void VrpColGenSolver::VrpMipCallback::tick(mipsolver::MipSolver* lp, std::int32_t /*where*/) {
  if (solver == nullptr) return;
  solver->tick();
  if ((solver->stopRequested || solver->resyncRequested) && lp != nullptr) lp->interrupt();
}

void VrpColGenSolver::tick() {
  for (VrpColgenCallback* cb : callbacks) cb->tick();
}

void VrpColGenSolver::notifyInfeasible() {
  for (VrpColgenCallback* cb : callbacks) cb->onNodeInfeasible();
}

// Ends in onError and not onNodeInfeasible, so the node counts as failed, not as proved empty.
void VrpColGenSolver::fail() {
  if (auto* os = trace(TraceChannel::Vrp, 2)) *os << "Colgensolver failed" << std::endl;
  pendingColumns.clear();
  for (VrpColgenCallback* cb : callbacks) cb->onError();
}

void VrpColGenSolver::notifyBounds(std::pair<double, double> bounds) {
  for (VrpColgenCallback* cb : callbacks) cb->onDualBounds(bounds);
}

// With stabilize at 1 the flow model is tried first, and a bound of -infinity from it means no
// result, so the estimate takes over. The +infinity that solveFlowModel gives for an infeasible
// relaxation does not fall back: it becomes lowerBound, with an empty dual vector that run() pads
// with zeros.
void VrpColGenSolver::initializeDuals() {
  if (auto* os = trace(TraceChannel::Vrp, 3)) *os << "Dual solution initialization" << std::endl;
  InitialDuals result;
  if (stabilize == 1) {
    VrpColgenDualInitializer init(*this);
    result = init.solveFlowModel();
  }
  if (stabilize != 1 || result.bound == -std::numeric_limits<double>::infinity()) {
    VrpColgenDualInitializer init(*this);
    result = init.estimateDuals();
  }
  stabilityCenter = std::move(result.duals);
  lowerBound = result.bound;
  notifyBounds({0.0, lowerBound});
}

void VrpColGenSolver::loadSolutionColumns(const VrpSolution& solution) {
  if (!feasibleReached) {
    if (auto* os = trace(TraceChannel::Vrp, 2)) *os << "External feasible solution recieved" << std::endl;
  }
  // Columns still pending from pricing are discarded, so the external routes replace them. A
  // route's truck type is its position in solution.routes.
  pendingColumns.clear();
  for (std::size_t t = 0; t < solution.routes.size(); ++t) {
    for (const VrpRoute& route : solution.routes[t]) {
      VrpColgenColumn column;
      column.truckType = static_cast<std::int32_t>(t);
      column.customers = route;
      pendingColumns.push_back(std::move(column));
    }
  }
}

// Keeps the best solution offered by the callbacks. The first is taken without a comparison, as
// there is nothing to compare with yet; a tie stays with the earlier callback.
void VrpColGenSolver::fetchExternalSolution() {
  VrpSolution kept;
  bool holding = false;
  for (VrpColgenCallback* cb : callbacks) {
    VrpSolution candidate;
    if (!cb->getExternalSolution(candidate)) continue;
    // compareSolutions answers -1 when its second argument is better.
    if (!holding || model->compareSolutions(kept, candidate) < 0) {
      kept = std::move(candidate);
      holding = true;
    }
  }
  if (holding) {
    loadSolutionColumns(kept);
    return;
  }
  if (auto* os = trace(TraceChannel::Vrp, 3)) *os << "No solution received" << std::endl;
  fail();
}

// Solves the LP held in master and files the end: a stop or an optimum sets no flag, anything else
// sets masterInfeasible or masterError. solveMaster clears both flags beforehand. solvePhaseOne
// also calls this for its LP and then reads the solver status itself.
void VrpColGenSolver::optimizeMaster() {
  const auto stopping = [this] { return stopRequested || resyncRequested; };
  bool solved = false;
  try {
    master.Optimize();
    solved = true;
  } catch (const DependencyFailure&) {
    throw;  // the LP library failed: the task ends
  } catch (const std::exception&) {
    if (stopping()) return;
  }
  if (!solved) {
    // A solver state left inconsistent by a limit or an interruption is
    // dropped before the single retry.
    master.clearSolution();
    try {
      master.Optimize();
    } catch (const std::exception&) {
      if (!stopping()) masterError = true;
      return;
    }
  }
  // Tested before the status, because an interrupted solve may have no optimum and would otherwise
  // be filed as an error.
  if (stopping()) return;
  const SolveStatus status = master.getStatus();
  if (status == SolveStatus::Optimal) return;
  if (status == SolveStatus::Infeasible)
    masterInfeasible = true;
  else
    masterError = true;
}

// Finds a row or column whose two bounds leave no value, such as a Ranged row from 4 to 3. Kinds
// with a single bound are skipped, and a gap within zeroTolerance counts as rounding.
bool VrpColGenSolver::masterBoundsCross() const {
  const auto crosses = [this](BoundKind kind, double lower, double upper) {
    return (kind == BoundKind::Ranged || kind == BoundKind::Fixed) && lower > upper + zeroTolerance;
  };
  for (std::int32_t r = 0; r < master.constraintCount(); ++r)
    if (crosses(master.getConstraintKind(r), master.getConstraintLower(r), master.getConstraintUpper(r))) return true;
  for (std::int32_t j = 0; j < master.variableCount(); ++j)
    if (crosses(master.getVariableKind(j), master.getVariableLower(j), master.getVariableUpper(j))) return true;
  return false;
}

// A one-sided row gets one artificial, a Ranged or Fixed row two, so a deviation either way can be
// absorbed. For a Fixed row at 1, activity 0 takes a slack of 1 at cost 1; activity 3 takes a
// slack of -2 at cost -1, adding 2 to the objective. The returned count tells solvePhaseOne how
// many columns to remove.
std::int32_t VrpColGenSolver::addPhaseOneArtificials() {
  const std::int32_t rows = master.constraintCount();
  const std::int32_t existing = master.variableCount();
  std::vector<double> costs(static_cast<std::size_t>(existing), 0.0);
  const auto addArtificial = [this, &costs](std::int32_t row, BoundKind kind, double cost) {
    master.addVariables(1);
    const std::int32_t column = master.variableCount() - 1;
    master.setVariableKind(column, kind);
    master.setVariableLower(column, kind == BoundKind::Lower ? 0.0 : -std::numeric_limits<double>::infinity());
    master.setVariableUpper(column, kind == BoundKind::Lower ? std::numeric_limits<double>::infinity() : 0.0);
    master.setCoefficient(row, column, 1.0);
    costs.push_back(cost);
  };
  for (std::int32_t r = 0; r < rows; ++r) {
    const BoundKind kind = master.getConstraintKind(r);
    // A row bounded from below is violated upwards by a positive slack, one
    // bounded from above by a negative one; both costs count the violation.
    if (kind == BoundKind::Lower || kind == BoundKind::Ranged || kind == BoundKind::Fixed)
      addArtificial(r, BoundKind::Lower, 1.0);
    if (kind == BoundKind::Upper || kind == BoundKind::Ranged || kind == BoundKind::Fixed)
      addArtificial(r, BoundKind::Upper, -1.0);
  }
  master.setObjectiveCoefficients(costs);
  // solvePhaseOne compares the objective with zeroTolerance, so a leftover offset would shift the
  // measured violation.
  master.setObjectiveOffset(0.0);
  return master.variableCount() - existing;
}

// Turns the master into the phase-one LP for one solve, then restores its columns, costs and
// offset. Returns one dual per row, or an empty vector when the LP ended without an optimum;
// handleInfeasibleMaster treats the two cases differently.
std::vector<double> VrpColGenSolver::solvePhaseOne() {
  const std::int32_t existing = master.variableCount();
  std::vector<double> savedCosts(static_cast<std::size_t>(existing));
  for (std::int32_t j = 0; j < existing; ++j) savedCosts[static_cast<std::size_t>(j)] = master.getObjectiveCoefficient(j);
  const double savedOffset = master.getObjectiveOffset();

  const std::int32_t m = addPhaseOneArtificials();
  master.setIntParameter(mipsolver::kParamAlgorithm, colgen_loop_detail::kPrimalSimplex);

  PhaseOneBasis& saved = phaseOneBasis;
  const std::int32_t rows = master.constraintCount();
  // The artificial columns are removed after the solve, so a starting basis that includes them has
  // to be rebuilt from the saved copy. Rows and columns beyond the saved sizes get no start here.
  if (!saved.rowStatuses.empty() || !saved.columnStatuses.empty() || !saved.artificialStatuses.empty()) {
    master.clearSolution();
    for (std::int32_t r = 0; r < rows && static_cast<std::size_t>(r) < saved.rowStatuses.size(); ++r)
      master.setConstraintStart(r, saved.rowValues[static_cast<std::size_t>(r)],
                                static_cast<BasisStatus>(saved.rowStatuses[static_cast<std::size_t>(r)]));
    for (std::int32_t j = 0; j < existing && static_cast<std::size_t>(j) < saved.columnStatuses.size(); ++j)
      master.setVariableStart(j, saved.columnValues[static_cast<std::size_t>(j)],
                              static_cast<BasisStatus>(saved.columnStatuses[static_cast<std::size_t>(j)]));
    // The artificial columns are the last ones of the LP.
    const std::int32_t total = master.variableCount();
    const std::int32_t count = std::min<std::int32_t>(m, static_cast<std::int32_t>(saved.artificialStatuses.size()));
    for (std::int32_t a = 0; a < count; ++a) {
      const std::size_t k = saved.artificialStatuses.size() - static_cast<std::size_t>(count) + static_cast<std::size_t>(a);
      master.setVariableStart(total - count + a, saved.artificialValues[k],
                              static_cast<BasisStatus>(saved.artificialStatuses[k]));
    }
  }

  optimizeMaster();

  std::vector<double> duals;
  if (master.getStatus() == SolveStatus::Optimal && master.hasObjectiveValue()) {
    // The objective is the total violation, so a value this small means the present columns
    // satisfy the rows. run() then sees an infeasible outcome with phaseOneActive off and goes
    // back to the normal master without pricing these duals.
    if (master.getObjectiveValue() < zeroTolerance) {
      phaseOneActive = false;
      justFeasible = true;
    }
    // saved refers to the member, and the loops below append to it, so the old entries must go
    // first.
    saved = PhaseOneBasis{};
    for (std::int32_t j = 0; j < existing; ++j) {
      saved.columnValues.push_back(master.getVariableValue(j));
      saved.columnStatuses.push_back(static_cast<std::uint8_t>(master.getVariableBasisStatus(j)));
    }
    for (std::int32_t j = existing; j < existing + m; ++j) {
      saved.artificialValues.push_back(master.getVariableValue(j));
      saved.artificialStatuses.push_back(static_cast<std::uint8_t>(master.getVariableBasisStatus(j)));
    }
    duals.resize(static_cast<std::size_t>(rows));
    for (std::int32_t r = 0; r < rows; ++r) {
      saved.rowValues.push_back(master.getConstraintValue(r));
      saved.rowStatuses.push_back(static_cast<std::uint8_t>(master.getConstraintBasisStatus(r)));
      duals[static_cast<std::size_t>(r)] = master.getConstraintDual(r);
    }
  }

  // The artificials hold the m indexes from existing on: with 10 columns and 3 artificials, 10 to
  // 12. Values and duals are read above, before the removal changes the LP, and afterwards the
  // column count matches savedCosts again.
  std::vector<std::int32_t> artificial(static_cast<std::size_t>(m));
  for (std::int32_t a = 0; a < m; ++a) artificial[static_cast<std::size_t>(a)] = existing + a;
  if (m > 0) master.removeVariables(m, artificial.data());
  master.setObjectiveCoefficients(savedCosts);
  master.setObjectiveOffset(savedOffset);
  return duals;
}

MasterSolveOutcome VrpColGenSolver::solveMaster() {
  masterInfeasible = false;
  masterError = false;
  // New columns keep the old basis primal feasible, while new rows or changed bounds keep it dual
  // feasible. The choice is made before addPendingColumns, while the waiting columns can still be
  // seen.
  master.setIntParameter(mipsolver::kParamAlgorithm, pendingColumns.empty() ? colgen_loop_detail::kDualSimplex
                                                                            : colgen_loop_detail::kPrimalSimplex);
  addPendingColumns();
  master.setIntParameter(mipsolver::kParamLogging, verbosity > 0 ? 1 : 0);

  if (phaseOneActive) {
    // While phase one is under way the normal master is not solved; setting the flag leads
    // straight to the branch that runs solvePhaseOne.
    masterInfeasible = true;
  } else {
    optimizeMaster();
    justFeasible = false;
  }

  MasterSolveOutcome outcome;
  if (stopRequested || resyncRequested) {
    outcome.stopped = true;
    return outcome;
  }
  if (masterInfeasible) {
    // Must be set before solvePhaseOne, which clears it once the violation is gone.
    phaseOneActive = true;
    outcome.farkasDuals = solvePhaseOne();
    outcome.infeasible = true;
    if (stopRequested || resyncRequested) {
      // A stop during phase one proves nothing about the node, so the outcome becomes a plain stop
      // and run() returns to its loop top.
      outcome.infeasible = false;
      outcome.stopped = true;
    }
    return outcome;
  }
  if (masterError) {
    outcome.error = true;
    return outcome;
  }
  if (!feasibleReached) {
    if (auto* os = trace(TraceChannel::Vrp, 3)) *os << "Feasibility phase ended" << std::endl;
    feasibleReached = true;
  }
  // The master has an optimum, so a later infeasibility starts phase one without this outdated
  // basis.
  phaseOneBasis = PhaseOneBasis{};
  const std::int32_t rows = master.constraintCount();
  outcome.duals.resize(static_cast<std::size_t>(rows));
  for (std::int32_t r = 0; r < rows; ++r) outcome.duals[static_cast<std::size_t>(r)] = master.getConstraintDual(r);
  return outcome;
}

}  // namespace vorlan
