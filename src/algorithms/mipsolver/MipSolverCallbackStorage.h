// The callbacks registered with one facade, by kind, and the fan-out of one
// solver event to them.
#pragma once

#include <cstdint>
#include <vector>

#include "algorithms/mipsolver/MipSolverCallback.h"

namespace vorlan::mipsolver {

// Six lists of callback pointers (not owned), in registration order. A
// callback implementing several kinds is listed under each; one added twice
// is listed twice.
class MipSolverCallbackStorage {
public:
  void add(MipSolverCallback* callback);
  // Removes every occurrence from every list; true when one was found.
  bool remove(MipSolverCallback* callback);

  bool empty() const noexcept;
  bool hasLogging() const noexcept { return !logging_.empty(); }
  bool hasTicks() const noexcept { return !ticks_.empty(); }
  bool hasDualBound() const noexcept { return !dualBound_.empty(); }
  bool hasNewSolution() const noexcept { return !newSolution_.empty(); }
  bool hasSolutionAdd() const noexcept { return !solutionAdd_.empty(); }
  bool hasInfo() const noexcept { return !info_.empty(); }
  // Interrupt checks are needed by ticks, dual bounds and counters.
  bool needsInterruptChecks() const noexcept { return hasTicks() || hasDualBound() || hasInfo(); }

  void callTicks(MipSolver* solver) const;
  void callDualBound(MipSolver* solver, double bound) const;
  void callNewSolution(MipSolver* solver, double objective, const double* columnValues) const;
  void callLogging(const char* text) const;
  void callInfo(MipSolver* solver, const MipSolverCounters& counters) const;
  // Offers every solution-add callback the chance to add a solution. On
  // return, `solution` holds the last vector added in this call and the
  // result says whether there was one.
  bool callUserSolution(MipSolver* solver, double objective, std::vector<double>& solution) const;

private:
  std::vector<MipSolverCallbackTick*> ticks_;
  std::vector<MipSolverCallbackNewDualBound*> dualBound_;
  std::vector<MipSolverCallbackNewSolution*> newSolution_;
  std::vector<MipSolverLoggingCallback*> logging_;
  std::vector<MipSolverSolutionAddCallback*> solutionAdd_;
  std::vector<MipSolverCallbackInfo*> info_;
};

}  // namespace vorlan::mipsolver
