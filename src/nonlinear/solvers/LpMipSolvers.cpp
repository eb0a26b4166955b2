/*
 * Runs linear and mixed-integer models through the facade of the LP/MIP library and turns the
 * outcome into a SolverSolution. A solve builds the model into the facade and records its size; a
 * resolve updates the model already there, so it needs an earlier solve on the same object. Each
 * run starts from the status "stopped", sends limits and tolerances, optimizes while callback
 * adaptors are in scope, maps exceptions to a status and then reads the solution back, even after
 * a failure. Run counts, sizes and iteration totals go into the parameter record shared with the
 * caller.
 */
#include "nonlinear/solvers/LpMipSolvers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "core/Errors.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/models/LPModel.h"
#include "nonlinear/models/MIPModel.h"
#include "nonlinear/solvers/MipCallbackAdaptors.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {

namespace {

using mipsolver::MipSolverException;

// The largest std::int32_t. It means "no limit" as an iteration budget, and computed budgets are
// capped at it.
constexpr std::int32_t kNoLimit = 2147483647;
// The library's own primal tolerance for its MIP, which a followed floor
// raises.
constexpr double kLibraryPrimalTolerance = 1e-7;
// Iteration budget of the LP runs that evaluate branching candidates.
constexpr std::int32_t kCandidateBudget = 500;
// Dumps tried under one base name before giving up.
constexpr int kMaxDumpSuffix = 1000;

// Runs one option setter of the facade; a value the facade refuses is
// logged and the library keeps its default.
void applyOption(AbstractSolver& solver, const char* what, const std::function<void()>& set) {
  // Only the facade's own exception is absorbed; any other one passes through to the caller.
  try {
    set();
  } catch (const MipSolverException& e) {
    const std::string line = std::string("The LP/MIP library refused the setting ") + what + " (code " +
                             std::to_string(e.code()) + "); it keeps its default.";
    solver.log(line.c_str());
  }
}

// Sets the name and the iteration count alone; the other counters keep the values the caller gave
// them.
void fillStatistics(SolverRunStatistics* statistics, const std::string& name, const SolverSolution& solution) {
  if (statistics == nullptr) return;
  statistics->solverName = name;
  statistics->iterations = solution.iterations;
}

}  // namespace

std::string dumpDirectoryOfLogFile(const std::string& logFile) {
  // The path "out/run.log" gives "out", while a bare "run.log" has no parent and gives an empty
  // string.
  return std::filesystem::path(logFile).parent_path().string();
}

// The word becomes part of a dump's file name, so a new one must not contain a path separator.
const char* dumpReasonOfCode(std::int32_t code) noexcept {
  switch (code) {
    case 4:
      return "numerical";
    case 33:
      return "posbug";
    case 43:
      return "bnderror";
    default:
      return "unknown";
  }
}

std::int32_t lpIterationBudget(bool evaluatingCandidates, bool limitIterations, bool firstRun, std::int64_t rows,
                               std::int64_t columns) noexcept {
  // This test comes first, so candidate runs keep their small budget even when iterations are not
  // limited otherwise.
  if (evaluatingCandidates) return kCandidateBudget;
  if (!limitIterations) return kNoLimit;
  const std::int64_t size = rows + columns;
  // With 300 rows and 200 columns the first run gets 2 * 2500 + 100 = 5100 iterations and a later
  // one 2 * 500 + 100 = 1100. The 100 keeps the budget positive for an empty model. The arithmetic
  // is done in 64 bits and capped before narrowing, so a huge model cannot wrap to a negative
  // limit.
  const std::int64_t budget = firstRun ? 2 * (5 * size) + 100 : 2 * size + 100;
  return budget >= kNoLimit ? kNoLimit : static_cast<std::int32_t>(budget);
}

// ---- LpMipSolverBase ----------------------------------------------------

LpMipSolverBase::LpMipSolverBase(AbstractModel* model, const NlpParameters* params)
    : AbstractSolver(model, params), facade_(std::make_unique<mipsolver::MipSolver>()) {
  if (params != nullptr) dumpDirectory_ = params->dumpDirectory;
}

// A dump that cannot be written is logged and answered with an empty path, so it does not end the
// run that asked for it.
std::string LpMipSolverBase::dumpModel(const char* reason) {
  // With 12 ticks, a run count of 3 and the reason "root", the names tried are 12_3_root.mps,
  // 12_3_root_1.mps and so on. The root dump is taken before the run count goes up and a failure
  // dump after it, so within one run their numbers differ by one.
  const std::string base = std::to_string(params()->branchAndBoundTicks) + "_" +
                           std::to_string(params()->runCount) + "_" + reason;
  const std::filesystem::path directory(dumpDirectory_);
  for (int k = 0; k < kMaxDumpSuffix; ++k) {
    const std::string name = k == 0 ? base + ".mps" : base + "_" + std::to_string(k) + ".mps";
    const std::string path = (directory / name).string();
    // Reserves the name: an existing file is never opened for writing.
    std::FILE* file = std::fopen(path.c_str(), "wx");
    if (file == nullptr) {
      // Only a taken name is worth another try; a missing directory or a refused write would fail
      // the same way for every suffix.
      if (errno == EEXIST) continue;
      const std::string line = "Could not write the model dump " + path + ": " + std::strerror(errno) + ".";
      log(line.c_str());
      return {};
    }
    // The empty file holds the name while the facade writes to it by path. If that write fails,
    // the file is removed, so no empty or partial dump is left behind.
    std::fclose(file);
    try {
      facade_->writeModel(path.c_str());
    } catch (const std::exception& e) {
      std::remove(path.c_str());
      const std::string line = "Could not write the model dump " + path + ": " + e.what();
      log(line.c_str());
      return {};
    }
    dumps_.push_back(path);
    return path;
  }
  const std::string line = "Could not write the model dump " + (directory / (base + ".mps")).string() +
                           ": every name with a counter up to " + std::to_string(kMaxDumpSuffix - 1) + " exists.";
  log(line.c_str());
  return {};
}

// Reads the sizes from the facade, so it must follow the build. The figures replace those of the
// previous solve, and a resolve does not refresh them.
void LpMipSolverBase::recordModelSize() {
  params()->columnCount = static_cast<std::uint64_t>(facade_->variableCount());
  params()->rowCount = static_cast<std::uint64_t>(facade_->constraintCount());
  std::uint64_t entries = 0;
  for (std::int32_t i = 0; i < facade_->constraintCount(); ++i) {
    entries += static_cast<std::uint64_t>(facade_->rowLength(i));
  }
  params()->matrixEntries = entries;
}

// Applied after readSolution, which may replace the status set by onRunFailure. An interrupted run
// that reads back as a failure is turned into a stop again; any better status, such as a feasible
// point, is kept.
void LpMipSolverBase::keepStopped(SolverSolution& solution, bool interrupted) {
  if (interrupted && solution.status == kSolverStatusFail) solution.status = kSolverStatusStopped;
}

void LpMipSolverBase::onRunFailure(SolverSolution& solution, std::int32_t code) {
  // The solve's time running out stops a run as a stop request does.
  if (code == MipSolverException::kInterrupted || code == MipSolverException::kTimeLimit) {
    solution.status = kSolverStatusStopped;
    return;
  }
  // The dump is taken here, before the solution is read back, and its file name carries the reason
  // for the code.
  solution.status = kSolverStatusFail;
  if (params()->exportFailLP) dumpModel(dumpReasonOfCode(code));
}

// ---- MIPSolver -----------------------------------------------------------

MIPSolver::MIPSolver(MIPModel* model, const NlpParameters* params)
    : LpMipSolverBase(model, params), mipModel_(model) {
  // These settings are made once per object; tolerances, time limit, gaps and presolve are sent
  // again by run().
  mipsolver::MipSolver& f = *facade_;
  const NlpParameters& p = *params;
  f.setIntParameter(mipsolver::kParamRandomSeed, p.seed);
  f.setIntParameter(mipsolver::kParamLogging, 0);
  f.setIntParameter(mipsolver::kParamNodeLimit, p.nodeLimit);
  applyOption(*this, "mip_compute_analytical_center",
              [&] { f.setBoolOption("mip_compute_analytical_center", p.minlpComputeAnalyticalCenter); });
  // At its default the parameter leaves CBC its own limit of root cut
  // passes: CBC takes the number as a pass count, and on dense models a
  // loop without a count runs far past any time limit.
  if (p.minlpMaxSeparationRounds != kNoLimit) {
    applyOption(*this, "mip_max_separation_rounds",
                [&] { f.setIntOption("mip_max_separation_rounds", p.minlpMaxSeparationRounds); });
  }
  // The parameter indexes this table, so the range test below must change with its length. A value
  // outside it leaves the choice of LP solver to the library.
  static constexpr const char* kLpSolvers[] = {"simplex", "ipm", "ipx"};
  if (p.minlpMipLpSolver >= 0 && p.minlpMipLpSolver <= 2) {
    applyOption(*this, "mip_lp_solver",
                [&] { f.setStringOption("mip_lp_solver", kLpSolvers[p.minlpMipLpSolver]); });
  }
  // A negative value here, and in the two settings after it, means no call is made and the library
  // keeps its own value.
  if (p.minlpMipMaxFillin >= 0) {
    applyOption(*this, "presolve_substitution_maxfillin",
                [&] { f.setIntOption("presolve_substitution_maxfillin", p.minlpMipMaxFillin); });
  }
  if (p.minlpMipPresolveMask >= 0) {
    applyOption(*this, "presolve_rule_off", [&] { f.setIntOption("presolve_rule_off", p.minlpMipPresolveMask); });
  }
  if (p.minlpMipMinReliability >= 0) {
    applyOption(*this, "mip_pscost_minreliable",
                [&] { f.setIntOption("mip_pscost_minreliable", p.minlpMipMinReliability); });
  }
}

void MIPSolver::solve(SolverSolution& solution, SolverRunStatistics* statistics) {
  mipModel_->build(*facade_);
  recordModelSize();
  // The variables' basis statuses are left out on a freshly built model; their values still serve
  // as a start.
  setStart(&solution, false);
  run(solution);
  // These figures describe the run that has just ended. The integral is replaced each time, with
  // -1 when the library has none, whereas node counts add up over the solves.
  params()->lastPrimalDualIntegral = facade_->hasDoubleInfo(mipsolver::kInfoPrimalDualIntegral)
                                          ? facade_->getDoubleInfo(mipsolver::kInfoPrimalDualIntegral)
                                          : -1.0;
  if (facade_->hasIntInfo(mipsolver::kInfoNodeCount)) {
    params()->totalMipNodes += static_cast<std::uint64_t>(facade_->getIntInfo(mipsolver::kInfoNodeCount));
  }
  fillStatistics(statistics, name(), solution);
}

void MIPSolver::resolve(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t) {
  mipModel_->update(*facade_);
  setStart(&solution, true);
  run(solution);
  // Cleared after the run has used it, so the flag covers this resolve; later runs give the dual
  // adaptor false until it is set again.
  reportDualBounds_ = false;
  fillStatistics(statistics, name(), solution);
}

void MIPSolver::setStart(const SolverSolution* solution, bool useStatuses) {
  if (solution == nullptr) return;
  const SolverSolution& s = *solution;
  const std::size_t n = static_cast<std::size_t>(mipModel_->nbVariables());
  // Stops at the shorter of model and solution, so an empty or short solution gives a start for
  // fewer variables and is no error.
  for (std::size_t i = 0; i < n && i < s.values.size(); ++i) {
    const std::uint8_t status =
        useStatuses && i < s.variableStatus.size() ? s.variableStatus[i] : kSolverDefaultBasisStatus;
    facade_->setVariableStart(static_cast<std::int32_t>(i), s.values[i],
                              static_cast<mipsolver::BasisStatus>(status));
  }
  const std::size_t rows =
      static_cast<std::size_t>(mipModel_->nbEqualities()) + static_cast<std::size_t>(mipModel_->nbInequalities());
  for (std::size_t i = 0; i < rows && i < s.rowValues.size(); ++i) {
    const std::uint8_t status = i < s.rowStatus.size() ? s.rowStatus[i] : kSolverDefaultBasisStatus;
    facade_->setConstraintStart(static_cast<std::int32_t>(i), s.rowValues[i],
                                static_cast<mipsolver::BasisStatus>(status));
  }
  // The model takes a start of its own only when every variable has a value. With 3 values for 5
  // variables, just the three single starts above are passed.
  if (s.values.size() >= n) mipModel_->setStart(s.values, *facade_);
}

void MIPSolver::run(SolverSolution& solution) {
  const NlpParameters& p = *params();
  mipsolver::MipSolver& f = *facade_;
  // Holds until the run or readSolution writes another status, so an exception that leaves this
  // method leaves "stopped" behind.
  solution.status = kSolverStatusStopped;
  f.setIntParameter(mipsolver::kParamLogging, verbosity() != 0 ? 1 : 0);
  if (p.exportDualLP) dumpModel("root");
  ++params()->runCount;
  f.setIntParameter(mipsolver::kParamAlgorithm, 0);
  // A ceiling under the library's own tolerance (a comparison's big-M
  // asked it, the claims gate holding the rows' rounding and any raised
  // floor under it) is taken over the floor.
  const double ceiling = primalCeiling();
  // If primalTolerance(1e-7) answers 1e-7, a ceiling of 1e-9 is sent, while a ceiling of 0 or 1e-6
  // falls through to the second test. If primalTolerance(0.0) is 0 as well, no primal tolerance is
  // sent.
  if (ceiling > 0.0 && ceiling < primalTolerance(kLibraryPrimalTolerance)) {
    f.setDoubleParameter(mipsolver::kParamPrimalFeasibilityTolerance, ceiling);
  } else if (primalTolerance(0.0) > 0.0) {
    f.setDoubleParameter(mipsolver::kParamPrimalFeasibilityTolerance, primalTolerance(kLibraryPrimalTolerance));
  }
  if (dualTolerance() > 0.0) f.setDoubleParameter(mipsolver::kParamDualFeasibilityTolerance, dualTolerance());
  if (integralityTolerance() > 0.0) {
    f.setDoubleParameter(mipsolver::kParamIntegralityTolerance, integralityTolerance());
  }
  // Asked for again at each run, because the time left shrinks while the deadline stands.
  f.setDoubleParameter(mipsolver::kParamTimeLimit, secondsToDeadline(p));
  // Both gaps come from one number: a gapLimit of 1e-4 gives a relative gap of 1e-2 and an
  // absolute gap of 5e-5.
  f.setDoubleParameter(mipsolver::kParamRelativeGap, p.gapLimit * 100.0);
  f.setDoubleParameter(mipsolver::kParamAbsoluteGap, p.gapLimit / 2.0);
  // "minlpMipSolverPresolve" below 0 (the default) leaves the choice to the
  // facade, which does not presolve very large models: CLP's presolve
  // polls neither the stop nor the clock.
  if (p.minlpMipSolverPresolve < 0) {
    f.setStringOption("presolve", "choose");
  } else {
    // Any positive value switches presolve on, so 2 is sent as 1.
    f.setIntParameter(mipsolver::kParamPresolve, p.minlpMipSolverPresolve != 0 ? 1 : 0);
  }
  applyOption(*this, "mip_heuristic_run_feasibility_jump",
              [&] { f.setBoolOption("mip_heuristic_run_feasibility_jump", p.minlpMipSolverFeasibilityJump); });
  applyOption(*this, "mip_compute_obj_clq_partition",
              [&] { f.setBoolOption("mip_compute_obj_clq_partition", p.minlpMipComputeObjClqPartition); });
  bool interrupted = false;
  try {
    // The adaptors live inside the try block. When Optimize() throws they are destroyed before a
    // handler runs, and in either case they are gone before the solution is read.
    MipStopCallback stop(&f, this);
    MipDualCallback dual(&f, this, reportDualBounds_);
    MipLoggingCallback logging(&f, this);
    MipSolutionRequestCallback request(&f, this);
    MipPrimalCallback primal(&f, this);
    f.Optimize();
  } catch (const MipSolverException& e) {
    // The handler order counts: DependencyFailure has to stand before the general handler, which
    // could otherwise turn it into a mere failed status.
    onRunFailure(solution, e.code());
    interrupted = e.code() == MipSolverException::kInterrupted || e.code() == MipSolverException::kTimeLimit;
  } catch (const DependencyFailure&) {
    throw;  // the LP/MIP library failed: the task ends
  } catch (const std::exception&) {
    solution.status = kSolverStatusFail;
  }
  mipModel_->readSolution(f, solution);
  keepStopped(solution, interrupted);
  // Without a proof of optimality or inconsistency, the library's MIP bound replaces the one
  // readSolution left. It is not used for a model without integers or one that does not bound the
  // objective.
  if (mipModel_->hasIntegers() && mipModel_->boundsObjective() && solution.status != kSolverStatusOptimal &&
      solution.status != kSolverStatusInconsistent && f.hasDoubleInfo(mipsolver::kInfoMipDualBound)) {
    solution.dualBound = f.getDoubleInfo(mipsolver::kInfoMipDualBound);
  }
  // A library that reports no count adds 0 to the total. The solution receives this run's count,
  // not the running total.
  const std::int64_t iterations =
      f.hasIntInfo(mipsolver::kInfoSimplexIterations) ? f.getIntInfo(mipsolver::kInfoSimplexIterations) : 0;
  params()->totalSimplexIterations += static_cast<std::uint64_t>(iterations);
  solution.iterations = iterations;
}

// ---- LPSolver ------------------------------------------------------------

LPSolver::LPSolver(LPModel* model, const NlpParameters* params, std::uint32_t algorithm, std::int32_t presolve)
    : LpMipSolverBase(model, params), lpModel_(model), algorithm_(algorithm), presolve_(presolve) {
  mipsolver::MipSolver& f = *facade_;
  f.setIntParameter(mipsolver::kParamIterationLimit, kNoLimit);
  f.setIntParameter(mipsolver::kParamRandomSeed, params->seed);
  f.setIntParameter(mipsolver::kParamLogging, 0);
  // These codes differ from the facade's: 0 is sent as 2, 1 stays 1, and 2 and 3 both become 3. In
  // the pairs 2/3 and 4/5 the even code switches crossover on and the odd one off. An unknown code
  // sends nothing. name() switches on the same codes and must be kept in step.
  switch (algorithm) {
    case 0:
      f.setIntParameter(mipsolver::kParamAlgorithm, 2);
      break;
    case 1:
      f.setIntParameter(mipsolver::kParamAlgorithm, 1);
      break;
    case 2:
    case 3:
      f.setIntParameter(mipsolver::kParamAlgorithm, 3);
      f.setIntParameter(mipsolver::kParamCrossover, algorithm == 2 ? 1 : 0);
      break;
    case 4:
    case 5:
      applyOption(*this, "solver", [&] { f.setStringOption("solver", "pdlp"); });
      f.setIntParameter(mipsolver::kParamCrossover, algorithm == 4 ? 1 : 0);
      break;
    default:
      break;
  }
  // Any other value sends nothing here, and runBatched later reads the stored choice to know what
  // to restore.
  if (presolve == 0 || presolve == 1) f.setIntParameter(mipsolver::kParamPresolve, presolve);
}

std::string LPSolver::name() const {
  switch (algorithm_) {
    case 0:
      return "LP Dual Simplex";
    case 1:
      return "LP Primal Simplex";
    case 2:
      return "LP Ipm with crossover";
    case 3:
      return "LP Ipm without crossover";
    case 4:
      return "PDLP with crossover";
    case 5:
      return "PDLP without crossover";
    default:
      return "unknown";
  }
}

void LPSolver::solve(SolverSolution& solution, SolverRunStatistics* statistics) {
  try {
    lpModel_->build(*facade_);
  } catch (const MipSolverException& e) {
    // A build that polls the solve's stop (LPDffModel) was stopped: no run.
    if (e.code() != MipSolverException::kInterrupted) throw;
    // Only the status is written, so the statistics repeat the iteration count the solution
    // already held.
    solution.status = kSolverStatusStopped;
    fillStatistics(statistics, name(), solution);
    return;
  }
  recordModelSize();
  run(solution, true);
  fillStatistics(statistics, name(), solution);
}

void LPSolver::resolve(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t) {
  lpModel_->update(*facade_);
  // Given after the update, so the start is laid on the changed model.
  lpModel_->setStart(solution, *facade_);
  run(solution, false);
  fillStatistics(statistics, name(), solution);
}

void LPSolver::optimizeWithLimit(std::int32_t limit) {
  // Overwrites the budget run() computed, which is why runBatched copies it before its first
  // batch. runLimits_ collects the limit of each call within one run, and the time limit is
  // renewed per call so that later batches do not get the full time again.
  iterationBudget_ = limit;
  runLimits_.push_back(limit);
  facade_->setIntParameter(mipsolver::kParamIterationLimit, limit);
  facade_->setDoubleParameter(mipsolver::kParamTimeLimit, secondsToDeadline(*params()));
  facade_->Optimize();
}

void LPSolver::runBatched(SolverSolution& solution, std::int32_t batch) {
  // A presolved run that stops at its limit leaves no point to go on from:
  // the batches run on the model itself, and the presolve choice comes back
  // afterwards.
  struct PresolveOff {
    PresolveOff(mipsolver::MipSolver& f, std::int32_t choice) : facade(f), choice(choice) {
      facade.setIntParameter(mipsolver::kParamPresolve, 0);
    }
    ~PresolveOff() {
      // This also runs while an exception from a batch unwinds, and one leaving a destructor would
      // end the program.
      try {
        // A choice of 0 needs no call, since presolve is already off. Any value but 0 and 1 goes
        // back to "choose".
        if (choice == 1) {
          facade.setIntParameter(mipsolver::kParamPresolve, 1);
        } else if (choice != 0) {
          facade.setStringOption("presolve", "choose");
        }
      } catch (const MipSolverException&) {
        // The option table takes both values; nothing to undo.
      }
    }
    mipsolver::MipSolver& facade;
    std::int32_t choice;
  } presolveOff(*facade_, presolve_);
  std::int32_t remaining = iterationBudget_;
  while (remaining > 0) {
    // A budget of 1100 with a batch of 500 gives runs of 500, 500 and 100.
    const std::int32_t b = std::min(batch, remaining);
    remaining -= b;
    try {
      optimizeWithLimit(b);
      // No exception means the library ended before the batch limit, so the remaining budget is
      // not needed.
      return;
    } catch (const MipSolverException& e) {
      // Reaching the limit is expected between batches. In the last batch it means the whole
      // budget is spent, and it goes to run() like any other code.
      if (e.code() != MipSolverException::kLpIterationLimit || remaining <= 0) throw;
      // The LP's point so far, and the bound its duals give.
      lpModel_->readSolution(*facade_, solution);
      notifyDualBound(solution.dualBound);
    }
  }
}

void LPSolver::run(SolverSolution& solution, bool firstRun) {
  const NlpParameters& p = *params();
  mipsolver::MipSolver& f = *facade_;
  solution.status = kSolverStatusStopped;
  // Emptied per run, so the list shows the batches of the latest run alone.
  runLimits_.clear();
  f.setIntParameter(mipsolver::kParamLogging, verbosity() != 0 ? 1 : 0);
  if (p.exportDualLP) dumpModel("root");
  ++params()->runCount;
  // The LP is asked for a hundredth of the feasibility tolerance: an epsilonFeas of 1e-6 passes
  // 1e-8 to primalTolerance.
  f.setDoubleParameter(mipsolver::kParamPrimalFeasibilityTolerance, primalTolerance(p.epsilonFeas / 100.0));
  if (dualTolerance() > 0.0) f.setDoubleParameter(mipsolver::kParamDualFeasibilityTolerance, dualTolerance());
  // The sizes come from the facade, so the budget follows the model as last built or updated.
  iterationBudget_ = lpIterationBudget(params()->evaluatingCandidates, limitIterations_, firstRun,
                                       f.constraintCount(), f.variableCount());
  f.setIntParameter(mipsolver::kParamIterationLimit, iterationBudget_);
  bool interrupted = false;
  try {
    MipStopCallback stop(&f, this);
    MipLoggingCallback logging(&f, this);
    // Batches serve the first run alone; a resolve goes through in one call. A batch size of 0 or
    // less, or kNoLimit, switches them off.
    if (firstRun && p.minlpBatchLpIters >= 1 && p.minlpBatchLpIters <= kNoLimit - 1) {
      runBatched(solution, p.minlpBatchLpIters);
    } else {
      optimizeWithLimit(iterationBudget_);
    }
  } catch (const MipSolverException& e) {
    onRunFailure(solution, e.code());
    // Remembered apart from the status, because readSolution may overwrite that before keepStopped
    // looks at it.
    interrupted = e.code() == MipSolverException::kInterrupted || e.code() == MipSolverException::kTimeLimit;
  } catch (const DependencyFailure&) {
    throw;  // the LP/MIP library failed: the task ends
  } catch (const std::exception&) {
    solution.status = kSolverStatusFail;
  }
  // Read even after a stop or an iteration limit, since the facade may still hold a usable point
  // or bound.
  lpModel_->readSolution(f, solution);
  keepStopped(solution, interrupted);
  const std::int64_t iterations =
      f.hasIntInfo(mipsolver::kInfoSimplexIterations) ? f.getIntInfo(mipsolver::kInfoSimplexIterations) : 0;
  params()->totalSimplexIterations += static_cast<std::uint64_t>(iterations);
  solution.iterations = iterations;
}

}  // namespace vorlan
