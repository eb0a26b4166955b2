// Callbacks through which engines watch and steer a running solve of the
// LP/MIP facade: ticks, new MIP dual bounds, new incumbents, log lines,
// progress counters, and offers of a solution to the MIP search.
//
// An engine derives from one or several kinds (they share MipSolverCallback
// as a virtual base) and registers the object with MipSolver::addCallback.
// The facade does not own callbacks; an engine removes its callback before
// destroying it. Ticks happen only on the thread that called Optimize;
// the other kinds on whichever thread the solver works on, never two of
// them at a time for one facade (with threads, a tick may overlap one of
// them). A callback must not register or remove callbacks of the facade
// that is running; it may call interrupt() on it.
#pragma once

#include <cstdint>

namespace vorlan::mipsolver {

class MipSolver;

// `where` values handed to the callbacks.
inline constexpr std::int32_t kWhereTick = 41;
inline constexpr std::int32_t kWhereMip = 42;

class MipSolverCallback {
public:
  virtual ~MipSolverCallback() = default;
};

// Called at every interrupt check of the LP runs (every simplex iteration)
// and of the MIP runs (node, cut round and search events), with kWhereTick,
// and in between, while CLP or CBC works, about every 5 ms of wall time
// (from the simplex iterations of every LP solve of the search and around
// the calls of the costly cut generators). Only on the thread that called
// Optimize: with threads, the checks of CBC's workers do not tick. The
// facade holds no lock during a tick, so a tick may block its thread for a
// while (an engine's task yielding to its scheduler).
class MipSolverCallbackTick : public virtual MipSolverCallback {
public:
  virtual void tick(MipSolver* solver, std::int32_t where) = 0;
};

// Called at a MIP interrupt check when the MIP dual bound differs from the
// one last reported in this run (the first check of a run always reports).
class MipSolverCallbackNewDualBound : public virtual MipSolverCallback {
public:
  virtual void newDualBound(MipSolver* solver, std::int32_t where, double bound) = 0;
};

// Called when the MIP search finds a strictly improving solution.
// `columnValues` holds one value per column and is valid during the call only.
class MipSolverCallbackNewSolution : public virtual MipSolverCallback {
public:
  virtual void newSolution(MipSolver* solver, std::int32_t where, double objective,
                           const double* columnValues) = 0;
};

// Called with every log line of the solver while its output is on.
class MipSolverLoggingCallback : public virtual MipSolverCallback {
public:
  virtual void logMessage(const char* text) = 0;
};

// Called when the MIP search asks for a solution to try. `objective` is the
// incumbent's objective (+inf when minimising, -inf when maximising, without
// one). A solution handed to the adder (one value per column) is checked by
// the solver and kept when it is feasible and improves the incumbent; a
// second add in the same call replaces the first.
class MipSolverSolutionAddCallback : public virtual MipSolverCallback {
public:
  class SolutionAdder {
  public:
    virtual ~SolutionAdder() = default;
    virtual void add(std::int32_t count, const double values[]) = 0;
  };
  virtual void addSolution(MipSolver* solver, std::int32_t where, double objective, SolutionAdder* adder) = 0;
};

// The largest counts the solver reported during the current run; all start
// at 0 with every run. LP runs report simplex iterations, MIP runs nodes and
// LP iterations.
struct MipSolverCounters {
  std::int32_t maxSimplexIterations = 0;
  std::int64_t maxNodes = 0;
  std::int64_t maxLpIterations = 0;
};

// Called at every interrupt check, after the ticks.
class MipSolverCallbackInfo : public virtual MipSolverCallback {
public:
  virtual void info(MipSolver* solver, const MipSolverCounters* progress) = 0;
};

}  // namespace vorlan::mipsolver
