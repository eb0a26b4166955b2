// Bridges from the LP/MIP facade's callbacks to the callbacks of a solver
// wrapper, and the texts the mixed-integer search prints.
//
// Each adaptor registers itself with the facade when built and removes
// itself when destroyed, so one destroyed while an exception leaves the run
// is unregistered too. They are built on the stack around one library run;
// the facade calls them one at a time on behalf of the running library, and
// they act on the solver's lists without locks.
#pragma once

#include <cstdint>
#include <string>

#include "algorithms/mipsolver/MipSolverCallback.h"

namespace vorlan {

class AbstractSolver;

class MipCallbackAdaptor {
public:
  MipCallbackAdaptor(mipsolver::MipSolver* facade, AbstractSolver* solver) : facade_(facade), solver_(solver) {}
  MipCallbackAdaptor(const MipCallbackAdaptor&) = delete;
  MipCallbackAdaptor& operator=(const MipCallbackAdaptor&) = delete;

  mipsolver::MipSolver* facade() const noexcept { return facade_; }
  AbstractSolver* solver() const noexcept { return solver_; }

protected:
  ~MipCallbackAdaptor() = default;

  mipsolver::MipSolver* facade_;
  AbstractSolver* solver_;
};

// At every tick: interrupts the library when the solver's shouldStop says
// so (the run then ends with the facade's interruption code 32).
class MipStopCallback final : public mipsolver::MipSolverCallbackTick, public MipCallbackAdaptor {
public:
  MipStopCallback(mipsolver::MipSolver* facade, AbstractSolver* solver);
  ~MipStopCallback() override;
  void tick(mipsolver::MipSolver* solver, std::int32_t where) override;
};

// New MIP dual bounds go to the solver's dual-bound callbacks while
// reportDualBounds is set.
class MipDualCallback final : public mipsolver::MipSolverCallbackNewDualBound, public MipCallbackAdaptor {
public:
  MipDualCallback(mipsolver::MipSolver* facade, AbstractSolver* solver, bool reportDualBounds);
  ~MipDualCallback() override;
  void newDualBound(mipsolver::MipSolver* solver, std::int32_t where, double bound) override;
  bool reportDualBounds() const noexcept { return reportDualBounds_; }

private:
  bool reportDualBounds_;
};

// New incumbents go, with the facade's column count, to every factored
// solution callback of the solver in list order.
class MipPrimalCallback final : public mipsolver::MipSolverCallbackNewSolution, public MipCallbackAdaptor {
public:
  MipPrimalCallback(mipsolver::MipSolver* facade, AbstractSolver* solver);
  ~MipPrimalCallback() override;
  void newSolution(mipsolver::MipSolver* solver, std::int32_t where, double objective,
                   const double* columnValues) override;
};

// Library log lines go to the solver's log.
class MipLoggingCallback final : public mipsolver::MipSolverLoggingCallback, public MipCallbackAdaptor {
public:
  MipLoggingCallback(mipsolver::MipSolver* facade, AbstractSolver* solver);
  ~MipLoggingCallback() override;
  void logMessage(const char* text) override;
};

// When the library asks for a solution: every solution request callback
// gets the incumbent's objective and an empty request, in list order; a
// request some callback provided goes to the library's adder.
class MipSolutionRequestCallback final : public mipsolver::MipSolverSolutionAddCallback, public MipCallbackAdaptor {
public:
  MipSolutionRequestCallback(mipsolver::MipSolver* facade, AbstractSolver* solver);
  ~MipSolutionRequestCallback() override;
  void addSolution(mipsolver::MipSolver* solver, std::int32_t where, double objective,
                   SolutionAdder* adder) override;
};

// Counters of a finished branch and bound.
struct SearchTreeStatistics {
  std::uint64_t branchings = 0;
  std::uint64_t defaultBranchings = 0;
  std::uint64_t depth = 0;
  std::uint64_t relaxationsSolved = 0;
  std::uint64_t feasibleNodes = 0;
  std::uint64_t maxConsecutiveBranchings = 0;
  std::uint64_t inconsistentByFbbt = 0;
  std::uint64_t inconsistentBySolver = 0;
  std::uint64_t inconsistentByBrancher = 0;
  std::uint64_t suboptimalNodes = 0;
  std::int64_t activeCutsSum = 0;
  std::int64_t activeCutsSamples = 0;
};

// The report printed when a branch and bound ends: tree size, depth,
// relaxations, feasible nodes, consecutive branchings, default branchings
// and inconsistent nodes (only when there are some), and the mean number of
// active cuts.
std::string searchTreeReport(const SearchTreeStatistics& statistics, bool linear, const std::string& status);

}  // namespace vorlan
