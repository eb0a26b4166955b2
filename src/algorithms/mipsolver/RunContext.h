// State shared, for the length of one run, between MipSolver::Optimize and
// the adapters through which CLP and CBC report events (log lines, simplex
// iterations, branch-and-bound events, heuristic calls), and the dispatch of
// those events to the registered callbacks.
//
// CBC calls back from several threads at once when it runs with threads, so
// every dispatch takes the context's mutex; the stop request is atomic. An
// exception thrown by a callback must not cross CLP or CBC frames (and would
// end the process on a CBC worker thread): the dispatch catches it, keeps
// the first one, asks the solver to stop, and Optimize rethrows it once the
// solver has returned.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "algorithms/mipsolver/MipSolverCallback.h"

class CoinMessageHandler;

namespace vorlan::mipsolver {

class MipSolverCallbackStorage;

// The primal-dual integral of a MIP run: the time integral of the gap
// function p(t), which is 1 without an incumbent or when bound and incumbent
// have opposite signs, 0 when they are equal, and otherwise
// |incumbent - bound| / max(|incumbent|, |bound|).
class PrimalDualIntegral {
public:
  void start(double now);
  void update(double now, double incumbent, double bound);
  void finish(double now, double incumbent, double bound);
  double value() const noexcept { return integral_; }

private:
  static double gap(double incumbent, double bound);

  double integral_ = 0.0;
  double lastTime_ = 0.0;
  double lastGap_ = 1.0;
};

struct RunContext {
  using Clock = std::chrono::steady_clock;

  RunContext(MipSolver* owner, const MipSolverCallbackStorage& callbacks, std::atomic<bool>& stopRequested)
      : owner(owner), callbacks(callbacks), stopRequested(stopRequested) {}

  MipSolver* owner;
  const MipSolverCallbackStorage& callbacks;
  std::atomic<bool>& stopRequested;
  Clock::time_point startTime = Clock::now();

  // Log lines go to the console (through the library's printing) and/or
  // to the logging callbacks.
  bool logToConsole = false;
  bool logToCallbacks = false;

  // Objective of a column vector as the caller states it: sense * (sum of
  // costs * values) is minimised; the constant is added to reported values.
  const double* costs = nullptr;
  std::int32_t columnCount = 0;
  double sense = 1.0;  // 1 minimise, -1 maximise
  double offset = 0.0;
  // Incumbents must beat this value (minimisation form) to count.
  double cutoff = std::numeric_limits<double>::infinity();

  // Guarded by mutex.
  std::mutex mutex;
  std::exception_ptr failure;
  double lastDualBound;  // NaN until the first report of the run
  double bestBound;      // best MIP dual bound seen, minimisation form
  double bestIncumbent;  // best incumbent reported, minimisation form
  MipSolverCounters counters;
  PrimalDualIntegral integral;
  std::vector<double> userSolution;

  double seconds() const { return std::chrono::duration<double>(Clock::now() - startTime).count(); }
  // sense * c'x, without the constant.
  double minimisedObjective(const double* columnValues) const;
  // A minimisation-form value as the caller sees it (sense and constant).
  double userValue(double minimised) const { return sense * minimised + offset; }
  // Whether the dispatch has stopped calling back: a stop is requested or a
  // callback failed.
  bool stopping() const { return stopRequested.load(std::memory_order_relaxed); }
};

// A message handler for CLP and CBC that hands every line it prints to the
// context (console and/or logging callbacks). Its clones, which CBC makes for
// its worker threads, report to the same context.
std::unique_ptr<CoinMessageHandler> makeLogForwarder(RunContext& context, int logLevel);

// Prepares the guarded fields for a new run.
void beginRun(RunContext& context);

// One solver log line.
void dispatchLog(RunContext& context, const char* text);
// An interrupt check of an LP run; returns whether the solver must stop.
bool dispatchSimplexCheck(RunContext& context, std::int64_t simplexIterations);
// An interrupt check of a MIP run with the search's current dual bound
// (minimisation form); returns whether the solver must stop.
bool dispatchMipCheck(RunContext& context, double boundMinimised, std::int64_t nodes,
                      std::int64_t lpIterations);
// A new incumbent of the MIP search; reported when it strictly improves on
// the best one reported in this run.
void dispatchIncumbent(RunContext& context, const double* columnValues);
// Asks the solution-add callbacks for a solution, telling them the best
// incumbent reported so far; on true, `solution` holds one value per column.
bool dispatchUserSolution(RunContext& context, std::vector<double>& solution);

}  // namespace vorlan::mipsolver
