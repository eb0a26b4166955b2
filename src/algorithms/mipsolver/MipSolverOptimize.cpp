// MipSolver::Optimize for both kinds of model, the LP runs through the
// persistent CLP solver, the read back of results, the warm start and the
// dual ray.
//
// An LP run starts from the basis the last run (or the caller's start)
// left, without presolve, as a re-solve after small changes is a handful of
// dual simplex iterations; a cold start uses presolve as configured. CLP
// quietly repairs a basis with the wrong number of basic entries, so the
// warm start counts them itself and refuses such a basis (the run then
// starts from the slack basis). Reported objective values are computed from
// the solution vector with the facade's own costs, sense and constant.
//
// A model in which some row or column admits no value (crossing bounds, a
// lower bound of +infinity, an upper bound of -infinity, an integer column
// whose bounds hold no integer, a row without entries whose bounds exclude
// 0) is infeasible without a run: CBC takes such columns for satisfiable,
// both solvers end the process on the infinite ones, and CLP ends such rows
// with an error when the model is unbounded too.
#include <ClpEventHandler.hpp>
#include <ClpSimplex.hpp>
#include <ClpSolve.hpp>
#include <CoinError.hpp>
#include <CoinMessageHandler.hpp>
#include <CoinPackedMatrix.hpp>
#include <OsiClpSolverInterface.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "algorithms/mipsolver/MipSolverImpl.h"
#include "algorithms/mipsolver/RunContext.h"
#include "core/NumericConstants.h"

namespace vorlan::mipsolver {
namespace {

using numeric_constants::kInf;
// An integer column's bounds hold an integer when one lies within this
// distance. CBC fixes integer columns at integers and ends the process when
// a bound keeps a column farther than 100 times its own tolerance (1e-7)
// from one.
constexpr double kIntegralityTolerance = 1e-6;

constexpr double kLongestTimeLimit = 3.2e9;

// Whether no value lies within [lower, upper] (bounds in CLP's terms).
bool emptyRange(double lower, double upper) {
  return lower > upper || lower >= COIN_DBL_MAX || upper <= -COIN_DBL_MAX;
}

// Whether no integer lies within [lower, upper], up to the tolerance.
bool noIntegerWithin(double lower, double upper) {
  return std::ceil(lower - kIntegralityTolerance) > std::floor(upper + kIntegralityTolerance);
}

// Refuses a second Optimize while one runs on the same facade (from another
// thread or from a callback of the running one): both would work on the
// same CLP solver. Released on every way out.
class OptimizeScope {
public:
  explicit OptimizeScope(std::atomic<bool>& busy) : busy_(busy) {
    if (busy_.exchange(true, std::memory_order_acquire)) {
      throw MipSolverException(MipSolverException::kFailure,
                               "MipSolver::Optimize was called while the same solver was optimizing; a "
                               "solver serves one thread at a time.");
    }
  }
  ~OptimizeScope() { busy_.store(false, std::memory_order_release); }
  OptimizeScope(const OptimizeScope&) = delete;
  OptimizeScope& operator=(const OptimizeScope&) = delete;

private:
  std::atomic<bool>& busy_;
};

// CLP's basis status as the facade's byte.
BasisStatus fromClp(ClpSimplex::Status status) {
  switch (status) {
    case ClpSimplex::isFree:
      return BasisStatus::Zero;
    case ClpSimplex::basic:
      return BasisStatus::Basic;
    case ClpSimplex::atUpperBound:
      return BasisStatus::Upper;
    case ClpSimplex::atLowerBound:
    case ClpSimplex::isFixed:
      return BasisStatus::Lower;
    case ClpSimplex::superBasic:
      return BasisStatus::Nonbasic;
  }
  throw MipSolverException(MipSolverException::kFailure);
}

// The facade's byte as CLP's status; Nonbasic picks a finite bound. False
// for bytes outside the table (4 included).
bool toClp(BasisStatus status, double lower, double upper, ClpSimplex::Status& out) {
  switch (status) {
    case BasisStatus::Lower:
      out = ClpSimplex::atLowerBound;
      return true;
    case BasisStatus::Upper:
      out = ClpSimplex::atUpperBound;
      return true;
    case BasisStatus::Basic:
      out = ClpSimplex::basic;
      return true;
    case BasisStatus::Zero:
      out = ClpSimplex::isFree;
      return true;
    case BasisStatus::Nonbasic:
      if (lower > -COIN_DBL_MAX) {
        out = ClpSimplex::atLowerBound;
      } else {
        out = upper < COIN_DBL_MAX ? ClpSimplex::atUpperBound : ClpSimplex::isFree;
      }
      return true;
  }
  return false;
}

// Lifts the iteration, time and objective limits that an LP run sets.
void clearRunLimits(ClpSimplex& clp) {
  clp.setMaximumIterations(INT_MAX);
  clp.setMaximumWallSeconds(-1.0);
  clp.setDualObjectiveLimit(COIN_DBL_MAX);
}

// Simplex-iteration checks of an LP run: ticks and counters for the
// callbacks, and the stop request (returning 0 stops CLP with status 5).
class LpEvents final : public ClpEventHandler {
public:
  explicit LpEvents(RunContext& context) : context_(&context) {}
  LpEvents(const LpEvents&) = default;
  LpEvents& operator=(const LpEvents&) = delete;

  ClpEventHandler* clone() const override { return new LpEvents(*this); }

  int event(Event whichEvent) override {
    if (whichEvent != endOfIteration) return -1;
    if (pollRun(*context_, polls_)) return 0;
    if (!context_->callbacks.needsInterruptChecks()) return -1;
    return dispatchSimplexCheck(*context_, model_->numberIterations()) ? 0 : -1;
  }

private:
  RunContext* context_;
  PollState polls_;
};

// The facade's event and message handlers and the run's limits stay on the
// persistent solver for one LP run only, so that the copies made later for
// CBC neither share the handlers nor inherit the limits.
class LpRunScope {
public:
  LpRunScope(ClpSimplex& clp, RunContext& context, int logLevel)
      : clp_(clp), forwarder_(makeLogForwarder(context, logLevel)) {
    LpEvents events(context);
    clp_.passInEventHandler(&events);
    previousHandler_ = clp_.pushMessageHandler(forwarder_.get(), previousDefault_);
  }
  ~LpRunScope() {
    ClpEventHandler plain;
    clp_.passInEventHandler(&plain);
    clp_.popMessageHandler(previousHandler_, previousDefault_);
    clearRunLimits(clp_);
  }
  LpRunScope(const LpRunScope&) = delete;
  LpRunScope& operator=(const LpRunScope&) = delete;

  CoinMessageHandler& log() { return *forwarder_; }

private:
  ClpSimplex& clp_;
  std::unique_ptr<CoinMessageHandler> forwarder_;
  CoinMessageHandler* previousHandler_ = nullptr;
  bool previousDefault_ = true;
};

// Accumulates the run clock even when the run throws.
class RunClock {
public:
  RunClock(double& accumulated, std::atomic<bool>& running, std::chrono::steady_clock::time_point& start)
      : accumulated_(accumulated), running_(running), start_(start) {
    start_ = std::chrono::steady_clock::now();
    running_.store(true, std::memory_order_release);
  }
  ~RunClock() {
    accumulated_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    running_.store(false, std::memory_order_release);
  }
  RunClock(const RunClock&) = delete;
  RunClock& operator=(const RunClock&) = delete;

private:
  double& accumulated_;
  std::atomic<bool>& running_;
  std::chrono::steady_clock::time_point& start_;
};

// CLP's problem status as the facade's model status.
ModelStatus lpModelStatus(const ClpSimplex& clp, bool objectiveBoundSet, bool primalSimplex) {
  switch (clp.problemStatus()) {
    case 0:
      return ModelStatus::Optimal;
    case 1:
      // Secondary status 1: the dual objective passed its limit.
      return objectiveBoundSet && clp.secondaryStatus() == 1 ? ModelStatus::ObjectiveBound
                                                             : ModelStatus::Infeasible;
    case 2:
      return primalSimplex ? ModelStatus::Unbounded : ModelStatus::UnboundedOrInfeasible;
    case 3:
      return clp.secondaryStatus() == 9 ? ModelStatus::TimeLimit : ModelStatus::IterationLimit;
    case 4:
      return ModelStatus::SolveError;
    case 5:
      return ModelStatus::Interrupted;
    default:
      return ModelStatus::Unknown;
  }
}

}  // namespace

void MipSolverImpl::optimize() {
  const OptimizeScope scope(optimizing_);
  RunContext context(owner_, callbacks_, stopRequested_);
  bool memoryExhausted = false;
  try {
    prepareAndRun(context);
  } catch (const std::bad_alloc&) {
    memoryExhausted = true;
  } catch (const std::length_error&) {
    memoryExhausted = true;
  }
  // A callback's exception goes first: it may have caused the rest.
  if (context.failure) std::rethrow_exception(context.failure);
  if (memoryExhausted) {
    state_ = SolverState{};  // the next LP run starts from the slack basis
    outOfMemory("Optimize");
  }
  if (state_.status == ModelStatus::SolveError) fail();
  readBack();
  raiseForOutcome();
}

bool MipSolverImpl::hasEmptyDomain() const {
  const int rows = solver_->getNumRows();
  const int columns = solver_->getNumCols();
  const double* rowLower = solver_->getRowLower();
  const double* rowUpper = solver_->getRowUpper();
  // A row without entries has activity 0; CLP ends such a model with an
  // error when a column of it is unbounded too.
  std::vector<bool> hasEntries(static_cast<std::size_t>(rows), false);
  if (const CoinPackedMatrix* matrix = solver_->getMatrixByCol()) {
    const int* indices = matrix->getIndices();
    for (int j = 0; j < matrix->getNumCols(); ++j) {
      const CoinBigIndex start = matrix->getVectorStarts()[j];
      const CoinBigIndex end = start + matrix->getVectorLengths()[j];
      for (CoinBigIndex k = start; k < end; ++k) hasEntries[indices[k]] = true;
    }
  }
  const double tolerance = options_.doubleValue(OptionId::PrimalFeasibilityTolerance);
  for (int i = 0; i < rows; ++i) {
    if (emptyRange(rowLower[i], rowUpper[i])) return true;
    if (!hasEntries[i] && (rowLower[i] > tolerance || rowUpper[i] < -tolerance)) return true;
  }
  const double* columnLower = solver_->getColLower();
  const double* columnUpper = solver_->getColUpper();
  for (int j = 0; j < columns; ++j) {
    if (emptyRange(columnLower[j], columnUpper[j])) return true;
    const bool integer = model_.integralities[j] != Integrality::Continuous;
    if (integer && noIntegerWithin(columnLower[j], columnUpper[j])) return true;
  }
  return false;
}

bool MipSolverImpl::presolveRuns() const {
  const std::string& choice = options_.stringValue(OptionId::Presolve);
  if (choice == "off") return false;
  return choice == "on" || (std::int64_t{rowCount_} + columnCount_ <= kLargestChosenPresolve &&
                            std::int64_t{solver_->getNumElements()} <= kLargestChosenPresolveEntries);
}

// Transfers the model, hands the warm start over and runs the solver.
void MipSolverImpl::prepareAndRun(RunContext& context) {
  transferStructure();
  transferBounds();
  std::vector<double> mipStart;
  applyWarmStart(model_.isMip ? &mipStart : nullptr);
  dualRay_.drop();
  stopRequested_.store(false);

  const bool output = options_.boolValue(OptionId::OutputFlag);
  context.logToConsole = output && options_.boolValue(OptionId::LogToConsole);
  context.logToCallbacks = output && callbacks_.hasLogging();
  context.costs = model_.costs.data();
  context.columnCount = columnCount_;
  context.sense = solver_->getObjSense() < 0.0 ? -1.0 : 1.0;
  context.offset = objectiveOffset_;
  context.startTime = RunContext::Clock::now();  // the run's clock starts after the transfer
  // Limits beyond a century are no limits (and would overflow the clock).
  const double timeLimit = options_.doubleValue(OptionId::TimeLimit);
  if (timeLimit < kLongestTimeLimit) {
    context.deadline = context.startTime + std::chrono::duration_cast<RunContext::Clock::duration>(
                                               std::chrono::duration<double>(timeLimit));
  }
  beginRun(context);
  logRepairs(context);
  {
    RunClock clock(accumulatedSeconds_, running_, runStart_);
    if (columnCount_ == 0 && rowCount_ == 0) {
      state_ = SolverState{};
      state_.status = ModelStatus::Empty;
      state_.infoValid = true;
    } else if (hasEmptyDomain()) {
      state_ = SolverState{};
      state_.status = ModelStatus::Infeasible;
      state_.mipRun = model_.isMip;
      state_.emptyDomain = true;
      state_.infoValid = true;
    } else if (model_.isMip) {
      runMip(context, mipStart.empty() ? nullptr : &mipStart);
    } else {
      runLp(context);
    }
  }
}

void MipSolverImpl::logRepairs(RunContext& context) {
  std::vector<std::string> lines = std::move(repairNotes_);
  repairNotes_.clear();
  if (metBounds_ > kNotedRepairs) {
    lines.push_back("The bounds of " + std::to_string(metBounds_ - kNotedRepairs) +
                    " more rows and columns met the same way.");
  }
  metBounds_ = 0;
  if (refusedStarts_ > 0) {
    lines.push_back(std::to_string(refusedStarts_) +
                    " start values were not finite; the LP/MIP library kept its own for them.");
  }
  refusedStarts_ = 0;
  for (const std::string& line : lines) {
    // Lines as the library's message handler gives them: no line end.
    const std::string text = "Vorlan: " + line;
    if (context.logToCallbacks) dispatchLog(context, text.c_str());
    if (context.logToConsole) std::printf("%s\n", text.c_str());
  }
}

// Plain answers return (infeasible and unbounded ones with their status);
// limits, interruptions and anything unexpected throw, after the read back.
void MipSolverImpl::raiseForOutcome() {
  switch (state_.status) {
    case ModelStatus::Empty:
    case ModelStatus::Optimal:
      return;
    case ModelStatus::Infeasible:
      solution_.status = SolveStatus::Infeasible;
      return;
    case ModelStatus::UnboundedOrInfeasible:
    case ModelStatus::Unbounded:
      solution_.status = SolveStatus::Unbounded;
      return;
    case ModelStatus::ObjectiveBound:
      throw MipSolverException(MipSolverException::kObjectiveBound);
    case ModelStatus::ObjectiveTarget:
      throw MipSolverException(MipSolverException::kObjectiveTarget);
    case ModelStatus::TimeLimit:
      throw MipSolverException(stopRequested_.load() ? MipSolverException::kInterrupted
                                                     : MipSolverException::kTimeLimit);
    case ModelStatus::IterationLimit:
      throw MipSolverException(model_.isMip ? MipSolverException::kMipLimit
                                            : MipSolverException::kLpIterationLimit);
    case ModelStatus::Unknown:
      throw MipSolverException(MipSolverException::kUnknownOutcome);
    case ModelStatus::SolutionLimit:
      throw MipSolverException(MipSolverException::kMipLimit);
    case ModelStatus::Interrupted:
      throw MipSolverException(MipSolverException::kInterrupted);
    default:
      throw MipSolverException(MipSolverException::kFailure, "Unexpected error in MipSolver::Optimize()");
  }
}

void MipSolverImpl::applyWarmStart(std::vector<double>* mipStart) {
  if (!solution_.hasValues) return;
  ClpSimplex& clp = *solver_->getModelPtr();
  const int rows = clp.numberRows();
  const int columns = clp.numberColumns();
  const int heldRows = std::min(rows, solution_.rowCount());
  const int heldColumns = std::min(columns, solution_.columnCount());
  if (!clp.statusExists()) clp.createStatus();
  const double* rowLower = clp.rowLower();
  const double* rowUpper = clp.rowUpper();
  const double* columnLower = clp.columnLower();
  const double* columnUpper = clp.columnUpper();

  // Every status is checked before the solver is touched.
  std::vector<ClpSimplex::Status> rowStatus(static_cast<std::size_t>(rows));
  std::vector<ClpSimplex::Status> columnStatus(static_cast<std::size_t>(columns));
  for (int i = 0; i < rows; ++i) {
    rowStatus[i] = clp.getRowStatus(i);
    if (i < heldRows && !toClp(solution_.rowStatuses[i], rowLower[i], rowUpper[i], rowStatus[i])) fail();
  }
  for (int j = 0; j < columns; ++j) {
    columnStatus[j] = clp.getColumnStatus(j);
    if (j < heldColumns &&
        !toClp(solution_.columnStatuses[j], columnLower[j], columnUpper[j], columnStatus[j])) {
      fail();
    }
  }

  // A value that is not finite (a start the caller could not evaluate) is
  // not handed over: the library keeps its own for it.
  double* rowActivity = clp.primalRowSolution();
  double* columnActivity = clp.primalColumnSolution();
  refusedStarts_ = 0;
  const auto copyFinite = [&](const std::vector<double>& from, int count, double* to) {
    for (int k = 0; k < count; ++k) {
      if (std::isfinite(from[k])) {
        to[k] = from[k];
      } else {
        ++refusedStarts_;
      }
    }
  };
  copyFinite(solution_.rowValues, heldRows, rowActivity);
  copyFinite(solution_.columnValues, heldColumns, columnActivity);
  if (mipStart != nullptr) mipStart->assign(columnActivity, columnActivity + columns);

  const auto basic = std::count(rowStatus.begin(), rowStatus.end(), ClpSimplex::basic) +
                     std::count(columnStatus.begin(), columnStatus.end(), ClpSimplex::basic);
  if (basic != rows) {
    // Refused: the run starts from the slack basis.
    state_.basisValid = false;
    return;
  }
  for (int i = 0; i < rows; ++i) clp.setRowStatus(i, rowStatus[i]);
  for (int j = 0; j < columns; ++j) clp.setColumnStatus(j, columnStatus[j]);
  state_.basisValid = true;
}

void MipSolverImpl::runLp(RunContext& context) {
  ClpSimplex& clp = *solver_->getModelPtr();
  LpRunScope scope(clp, context, options_.boolValue(OptionId::OutputFlag) ? 1 : 0);
  clp.setPrimalTolerance(options_.doubleValue(OptionId::PrimalFeasibilityTolerance));
  clp.setDualTolerance(options_.doubleValue(OptionId::DualFeasibilityTolerance));
  clp.setMaximumIterations(static_cast<int>(options_.intValue(OptionId::SimplexIterationLimit)));
  const double timeLimit = options_.doubleValue(OptionId::TimeLimit);
  if (std::isfinite(timeLimit)) clp.setMaximumWallSeconds(timeLimit);
  const double objectiveBound = options_.doubleValue(OptionId::ObjectiveBound);
  const bool boundSet = std::isfinite(objectiveBound);
  // CLP's limit applies to its minimisation form, without the constant.
  if (boundSet) clp.setDualObjectiveLimit(context.sense * (objectiveBound - objectiveOffset_));
  if (options_.isSet(OptionId::RandomSeed)) {
    clp.setRandomSeed(static_cast<int>(options_.intValue(OptionId::RandomSeed)));
  }

  // CLP's interior-point method ends the process when its iterates grow
  // past 1e40, which they do on infeasible and unbounded models and on
  // badly scaled ones, and no cheaper test tells such models apart
  // beforehand. The interior-point choices therefore run the simplex (the
  // dual one, or the primal one when that strategy is set); its vertex and
  // basis serve with crossover on or off.
  const std::string& method = options_.stringValue(OptionId::Solver);
  if (method != "choose" && method != "simplex") {
    const std::string text = "solver \"" + method + "\" is not available; using the simplex method";
    scope.log().message(0, "Vorlan", text.c_str(), 'I') << CoinMessageEol;
  }
  const bool primal = options_.intValue(OptionId::SimplexStrategy) == 4;
  const bool presolve = presolveRuns();
  const bool warm = state_.basisValid && clp.statusExists();

  state_ = SolverState{};
  bool presolved = false;
  try {
    if (warm || !presolve) {
      if (!warm) clp.allSlackBasis(true);
      if (primal) {
        clp.primal(0);
      } else {
        clp.dual(0);
      }
    } else {
      ClpSolve solve;
      solve.setPresolveType(ClpSolve::presolveOn);
      solve.setSolveType(primal ? ClpSolve::usePrimal : ClpSolve::useDual);
      clp.allSlackBasis(true);
      clp.initialSolve(solve);
      presolved = true;
    }
  } catch (const CoinError&) {
    state_.status = ModelStatus::SolveError;
    return;
  }
  state_.status = lpModelStatus(clp, boundSet, primal);
  if (state_.status == ModelStatus::SolveError) return;
  if (state_.status == ModelStatus::Interrupted && context.timeLimitReached.load() &&
      !context.stopRequested.load()) {
    state_.status = ModelStatus::TimeLimit;
  }
  // CLP checks its limit only on some paths of the dual simplex; an optimum
  // that does not beat the bound has reached it all the same.
  if (state_.status == ModelStatus::Optimal && boundSet &&
      context.minimisedObjective(clp.primalColumnSolution()) >
          context.sense * (objectiveBound - objectiveOffset_)) {
    state_.status = ModelStatus::ObjectiveBound;
  }
  // A run that ended early inside a presolved model has no usable point.
  state_.hasPrimal = !presolved || clp.problemStatus() == 0;
  state_.basisValid = state_.hasPrimal;
  state_.iterations = clp.numberIterations();
  state_.infoValid = true;
}

SolveStatus MipSolverImpl::classifyLpPoint() const {
  if (!state_.hasPrimal) return SolveStatus::NoResult;
  const ClpSimplex& clp = *solver_->getModelPtr();
  const double primalTolerance = options_.doubleValue(OptionId::PrimalFeasibilityTolerance);
  const double dualTolerance = options_.doubleValue(OptionId::DualFeasibilityTolerance);
  const double sense = clp.getObjSense() < 0.0 ? -1.0 : 1.0;
  bool primalFeasible = true;
  bool dualFeasible = true;
  // One variable (a column, or a row's activity) with its bounds and its
  // dual in minimisation form.
  auto check = [&](double value, double lower, double upper, double dual) {
    if (value < lower - primalTolerance || value > upper + primalTolerance) primalFeasible = false;
    const bool atLower = lower > -COIN_DBL_MAX && value <= lower + primalTolerance;
    const bool atUpper = upper < COIN_DBL_MAX && value >= upper - primalTolerance;
    if (atLower && atUpper) return;
    if (atLower ? dual < -dualTolerance : atUpper ? dual > dualTolerance : std::fabs(dual) > dualTolerance) {
      dualFeasible = false;
    }
  };
  for (int i = 0; i < clp.numberRows(); ++i) {
    check(clp.primalRowSolution()[i], clp.rowLower()[i], clp.rowUpper()[i], sense * clp.dualRowSolution()[i]);
  }
  for (int j = 0; j < clp.numberColumns(); ++j) {
    check(clp.primalColumnSolution()[j], clp.columnLower()[j], clp.columnUpper()[j],
          sense * clp.dualColumnSolution()[j]);
  }
  if (primalFeasible) return dualFeasible ? SolveStatus::Optimal : SolveStatus::PrimalFeasible;
  return dualFeasible ? SolveStatus::DualFeasible : SolveStatus::NoResult;
}

SolveStatus MipSolverImpl::statusFromLibrary(bool mip) const {
  switch (state_.status) {
    case ModelStatus::Optimal:
    case ModelStatus::ObjectiveTarget:
      return SolveStatus::Optimal;
    case ModelStatus::Infeasible:
      return SolveStatus::Infeasible;
    case ModelStatus::UnboundedOrInfeasible:
    case ModelStatus::Unbounded:
      return SolveStatus::Unbounded;
    case ModelStatus::ObjectiveBound:
      return SolveStatus::Feasible;
    case ModelStatus::TimeLimit:
    case ModelStatus::IterationLimit:
    case ModelStatus::SolutionLimit:
    case ModelStatus::Interrupted:
      if (mip) return state_.hasPrimal ? SolveStatus::Feasible : SolveStatus::NoResult;
      return classifyLpPoint();
    default:
      return SolveStatus::NoResult;
  }
}

void MipSolverImpl::readBack() {
  if (model_.isMip) {
    readBackMip();
  } else {
    readBackLp();
  }
}

void MipSolverImpl::readBackMip() {
  const SolveStatus status = statusFromLibrary(true);
  const double sense = solver_->getObjSense() < 0.0 ? -1.0 : 1.0;
  switch (status) {
    case SolveStatus::NoResult:
      solution_.clearValidity();
      return;
    case SolveStatus::Optimal:
    case SolveStatus::Feasible: {
      if (!state_.hasPrimal) {
        solution_.reset();
        return;
      }
      for (std::size_t i = 0; i < state_.mipRowValues.size(); ++i) {
        solution_.writeRow(static_cast<std::int32_t>(i), state_.mipRowValues[i], BasisStatus::Nonbasic, 0.0);
      }
      double objective = objectiveOffset_;
      for (std::size_t j = 0; j < state_.mipColumnValues.size(); ++j) {
        solution_.writeColumn(static_cast<std::int32_t>(j), state_.mipColumnValues[j], BasisStatus::Nonbasic,
                              0.0);
        objective += model_.costs[j] * state_.mipColumnValues[j];
      }
      solution_.setObjective(objective);
      solution_.setDualBound(state_.mipDualBound);
      solution_.status = status;
      return;
    }
    case SolveStatus::Infeasible:
    case SolveStatus::Unbounded:
      solution_.setObjective(sense * kInf);
      solution_.setDualBound(-sense * kInf);
      solution_.status = status;
      return;
    default:
      fail();
  }
}

void MipSolverImpl::readBackLp() {
  if (!state_.hasPrimal) {
    solution_.reset();
    return;
  }
  const ClpSimplex& clp = *solver_->getModelPtr();
  const bool basis = state_.basisValid && clp.statusExists();
  const int rows = clp.numberRows();
  const int columns = clp.numberColumns();
  for (int i = 0; i < rows; ++i) {
    solution_.writeRow(i, clp.primalRowSolution()[i],
                       basis ? fromClp(clp.getRowStatus(i)) : BasisStatus::Nonbasic,
                       clp.dualRowSolution()[i]);
  }
  double value = objectiveOffset_;
  for (int j = 0; j < columns; ++j) {
    const double x = clp.primalColumnSolution()[j];
    solution_.writeColumn(j, x, basis ? fromClp(clp.getColumnStatus(j)) : BasisStatus::Nonbasic,
                          clp.dualColumnSolution()[j]);
    value += model_.costs[j] * x;
  }
  const SolveStatus status = statusFromLibrary(false);
  const double worst = clp.getObjSense() < 0.0 ? -kInf : kInf;
  switch (status) {
    case SolveStatus::Optimal:
    case SolveStatus::Unbounded:
      solution_.setObjective(value);
      solution_.setDualBound(value);
      break;
    case SolveStatus::PrimalFeasible:
      solution_.setObjective(value);
      solution_.setDualBound(-worst);
      break;
    case SolveStatus::DualFeasible:
      solution_.setObjective(worst);
      solution_.setDualBound(value);
      break;
    default:
      solution_.setObjective(worst);
      solution_.setDualBound(-worst);
      break;
  }
  solution_.status = status;
}

void MipSolverImpl::clearSolution() {
  guardMemory("clearSolution", [&] { solver_->getModelPtr()->allSlackBasis(true); });
  state_.status = ModelStatus::NotSet;
  state_.hasPrimal = false;
  state_.basisValid = false;
  state_.infoValid = false;
  state_.mipColumnValues.clear();
  state_.mipRowValues.clear();
  dualRay_.drop();
  readBack();
}

namespace {

double largestMagnitude(const std::vector<double>& values) {
  double largest = 0.0;
  for (double value : values) largest = std::max(largest, std::fabs(value));
  return largest;
}

// sum_i (y_i > 0 ? y_i L_i : y_i U_i) + sum_j min over [l_j, u_j] of z_j x_j
// for z = -A'y: positive when y proves the rows and bounds inconsistent.
double farkasValue(const ClpSimplex& clp, const std::vector<double>& y, std::vector<double>& z) {
  const int rows = clp.numberRows();
  const int columns = clp.numberColumns();
  const CoinPackedMatrix* matrix = clp.matrix();  // null without entries
  const CoinBigIndex* starts = matrix != nullptr ? matrix->getVectorStarts() : nullptr;
  const int* lengths = matrix != nullptr ? matrix->getVectorLengths() : nullptr;
  const int* indices = matrix != nullptr ? matrix->getIndices() : nullptr;
  const double* elements = matrix != nullptr ? matrix->getElements() : nullptr;
  double value = 0.0;
  for (int i = 0; i < rows; ++i) {
    if (y[i] == 0.0) continue;
    const double bound = y[i] > 0.0 ? clp.rowLower()[i] : clp.rowUpper()[i];
    if (std::fabs(bound) >= COIN_DBL_MAX) return -kInf;
    value += y[i] * bound;
  }
  const double scale = largestMagnitude(y);
  z.assign(static_cast<std::size_t>(columns), 0.0);
  for (int j = 0; j < columns; ++j) {
    double sum = 0.0;
    double magnitude = 0.0;
    for (CoinBigIndex k = matrix != nullptr ? starts[j] : 0; matrix != nullptr && k < starts[j] + lengths[j];
         ++k) {
      sum += elements[k] * y[indices[k]];
      magnitude += std::fabs(elements[k] * y[indices[k]]);
    }
    // Cancellation noise is not a direction.
    if (std::fabs(sum) <= 1e-12 * std::max(magnitude, scale)) sum = 0.0;
    z[j] = -sum;
    if (z[j] == 0.0) continue;
    const double bound = z[j] > 0.0 ? clp.columnLower()[j] : clp.columnUpper()[j];
    if (std::fabs(bound) >= COIN_DBL_MAX) return -kInf;
    value += z[j] * bound;
  }
  return value;
}

}  // namespace

void MipSolverImpl::computeDualRay() {
  dualRay_.drop();
  dualRay_.computed = true;
  // No ray over the rows proves that a single row or column admits no value.
  if (state_.mipRun || state_.emptyDomain || state_.status != ModelStatus::Infeasible) return;
  try {
    ClpSimplex& clp = *solver_->getModelPtr();
    const int rows = clp.numberRows();
    std::unique_ptr<double[]> ray;
    if (clp.problemStatus() == 1 && clp.rayExists()) ray.reset(clp.infeasibilityRay(false));
    if (!ray) {
      // A dual simplex run without presolve on a copy finds one.
      ClpSimplex copy(clp);
      copy.setLogLevel(0);
      clearRunLimits(copy);
      copy.dual(0);
      if (copy.problemStatus() == 1 && copy.rayExists()) ray.reset(copy.infeasibilityRay(false));
    }
    if (!ray) return;
    std::vector<double> y(ray.get(), ray.get() + rows);
    const double scale = largestMagnitude(y);
    for (double& entry : y) {
      if (std::fabs(entry) <= 1e-11 * scale) entry = 0.0;
    }
    std::vector<double> z;
    // CLP's sign convention differs between its code paths: take the
    // direction that proves infeasibility.
    if (!(farkasValue(clp, y, z) > 1e-9)) {
      for (double& entry : y) entry = -entry;
      if (!(farkasValue(clp, y, z) > 1e-9)) return;
    }
    dualRay_.rowPart = std::move(y);
    dualRay_.columnPart = std::move(z);
    dualRay_.has = true;
  } catch (const CoinError&) {
    dualRay_.has = false;
  } catch (const std::bad_alloc&) {
    dualRay_.has = false;  // hasDualRay never fails
  } catch (const std::length_error&) {
    dualRay_.has = false;
  }
}

bool MipSolverImpl::hasDualRay() {
  if (!dualRay_.computed) computeDualRay();
  return dualRay_.has;
}

double MipSolverImpl::getDualRay(std::int32_t row) {
  if (!dualRay_.computed) computeDualRay();
  if (!dualRay_.has || row < 0 || static_cast<std::size_t>(row) >= dualRay_.rowPart.size()) fail();
  return dualRay_.rowPart[row];
}

}  // namespace vorlan::mipsolver
