// The solvers of linear and mixed-integer models: MIPSolver and LPSolver run
// a MIPModel or an LPModel through the LP/MIP facade (CLP and CBC behind
// it). The wrapper owns the facade; the model writes its rows and columns
// into it and reads the result back. The wrapper sets the library's options
// from the parameters, installs the callback adaptors around each run,
// keeps the run counters of the parameter record (which outlive the
// wrapper) and turns library failures into solution statuses and,
// when asked, MPS dump files. Nothing a run meets is thrown to the caller.
//
// Dumps ("exportDualLP": the model before every run, "exportFailLP": the
// model of a run the library failed on) are named
// <ticks>_<runs>_<reason>.mps and written into the dump directory (the
// current directory when none is set). An existing file is never
// overwritten: a counter is added to the name instead. A dump that cannot be
// written is logged and the run goes on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "algorithms/mipsolver/MipSolver.h"
#include "nonlinear/solvers/AbstractSolver.h"

namespace vorlan {

class LPModel;
class MIPModel;

// The directory of a log file's path ("" for a bare name or no log file:
// the current directory).
std::string dumpDirectoryOfLogFile(const std::string& logFile);

// "numerical" for code 4, "posbug" for 33, "bnderror" for 43, "unknown" for
// any other code.
const char* dumpReasonOfCode(std::int32_t code) noexcept;

// Simplex iteration budget of an LP run: 500 while candidates are
// evaluated; 2 (5 (rows + columns)) + 100 for a first run and
// 2 (rows + columns) + 100 for a re-run when iterations are limited;
// 2147483647 otherwise (and when the figure would not fit).
std::int32_t lpIterationBudget(bool evaluatingCandidates, bool limitIterations, bool firstRun, std::int64_t rows,
                               std::int64_t columns) noexcept;

// What the two wrappers share: the facade, the counters, the dumps.
class LpMipSolverBase : public AbstractSolver {
public:
  LpMipSolverBase(AbstractModel* model, const NlpParameters* params);

  mipsolver::MipSolver& facade() noexcept { return *facade_; }

  void setDumpDirectory(std::string directory) { dumpDirectory_ = std::move(directory); }
  const std::string& dumpDirectory() const noexcept { return dumpDirectory_; }
  // Writes the facade's model as <ticks>_<runs>_<reason>.mps into the dump
  // directory, adding "_<k>" before the extension while a file of that name
  // exists; returns the path written, "" when writing failed (logged).
  std::string dumpModel(const char* reason);
  // The paths of the dumps written so far.
  const std::vector<std::string>& dumps() const noexcept { return dumps_; }
  // The primal tolerance each run takes at least, read when it starts (a
  // model's libraryPrimalTolerance, which outlives the solver; null or 0:
  // the run's own).
  void followPrimalTolerance(const double* floor) noexcept { primalToleranceFloor_ = floor; }
  // The dual tolerance each run takes, read when it starts (a model's
  // libraryDualTolerance; null or 0: the facade's own).
  void followDualTolerance(const double* tolerance) noexcept { dualTolerance_ = tolerance; }
  // The integrality tolerance each MIP run takes at most, read when it
  // starts (a model's libraryIntegralityTolerance; null or 0: the
  // library's own).
  void followIntegralityTolerance(const double* tolerance) noexcept { integralityTolerance_ = tolerance; }
  // The primal tolerance each MIP run takes at most, read when it starts
  // (a model's libraryPrimalCeiling; null or 0: none), above the floor.
  void followPrimalCeiling(const double* ceiling) noexcept { primalCeiling_ = ceiling; }

protected:
  // Counts of the model just built.
  void recordModelSize();
  // An interrupted run whose read back found nothing usable stays stopped:
  // a stop request is not a failure.
  static void keepStopped(SolverSolution& solution, bool interrupted);
  // The status and dump of a failed optimization.
  void onRunFailure(SolverSolution& solution, std::int32_t code);

  // `base` raised to the followed floor.
  double primalTolerance(double base) const noexcept {
    return primalToleranceFloor_ != nullptr && *primalToleranceFloor_ > base ? *primalToleranceFloor_ : base;
  }

  // The followed primal ceiling, 0 when none.
  double primalCeiling() const noexcept { return primalCeiling_ != nullptr ? *primalCeiling_ : 0.0; }

  // The followed dual tolerance, 0 when none.
  double dualTolerance() const noexcept { return dualTolerance_ != nullptr ? *dualTolerance_ : 0.0; }

  // The followed integrality tolerance, 0 when none.
  double integralityTolerance() const noexcept {
    return integralityTolerance_ != nullptr ? *integralityTolerance_ : 0.0;
  }

  std::unique_ptr<mipsolver::MipSolver> facade_;
  const double* primalToleranceFloor_ = nullptr;
  const double* dualTolerance_ = nullptr;
  const double* integralityTolerance_ = nullptr;
  const double* primalCeiling_ = nullptr;
  std::string dumpDirectory_;
  std::vector<std::string> dumps_;
};

class MIPSolver final : public LpMipSolverBase {
public:
  MIPSolver(MIPModel* model, const NlpParameters* params);

  void solve(SolverSolution& solution, SolverRunStatistics* statistics) override;
  // Does nothing.
  void solveFrom(SolverSolution&, SolverRunStatistics*, std::uint32_t) override {}
  // Runs again after the caller changed the model; afterwards the library's
  // dual bounds no longer reach the dual-bound callbacks.
  void resolve(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t options) override;
  std::string name() const override { return "MIP Solver"; }

  bool reportDualBounds() const noexcept { return reportDualBounds_; }
  // Hands the solution's column values (with their statuses when asked,
  // else the default status) and its row values to the facade as start.
  void setStart(const SolverSolution* solution, bool useStatuses);

private:
  void run(SolverSolution& solution);

  MIPModel* mipModel_;
  bool reportDualBounds_ = true;
};

class LPSolver final : public LpMipSolverBase {
public:
  // algorithm: 0 dual simplex, 1 primal simplex, 2 interior point with
  // crossover, 3 without, 4 first-order method with crossover, 5 without
  // (the library has no interior-point nor first-order method the facade
  // offers: those run the simplex and the log says so). presolve: 0 off,
  // 1 on, other values leave the library's choice.
  LPSolver(LPModel* model, const NlpParameters* params, std::uint32_t algorithm, std::int32_t presolve);

  void solve(SolverSolution& solution, SolverRunStatistics* statistics) override;
  void solveFrom(SolverSolution&, SolverRunStatistics*, std::uint32_t) override {}
  void resolve(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t options) override;
  std::string name() const override;

  std::uint32_t algorithm() const noexcept { return algorithm_; }
  std::int32_t iterationBudget() const noexcept { return iterationBudget_; }
  bool limitIterations() const noexcept { return limitIterations_; }
  void setLimitIterations(bool limit) noexcept { limitIterations_ = limit; }
  // The iteration limits of the library runs of the last run, in order. A
  // batched first run goes without the library's presolve, which leaves
  // nothing to continue from when a batch ends at its limit.
  const std::vector<std::int32_t>& runLimits() const noexcept { return runLimits_; }

private:
  void run(SolverSolution& solution, bool firstRun);
  void runBatched(SolverSolution& solution, std::int32_t batch);
  void optimizeWithLimit(std::int32_t limit);

  LPModel* lpModel_;
  std::uint32_t algorithm_;
  std::int32_t presolve_;
  std::int32_t iterationBudget_ = 2147483647;
  bool limitIterations_ = false;
  std::vector<std::int32_t> runLimits_;
};

}  // namespace vorlan
