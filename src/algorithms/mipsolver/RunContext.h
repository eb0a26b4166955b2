// State shared, for the length of one run, between MipSolver::Optimize and
// the adapters through which CLP and CBC report events (log lines, simplex
// iterations, branch-and-bound events, heuristic calls), and the dispatch of
// those events to the registered callbacks.
//
// CBC calls back from several threads at once when it runs with threads, so
// every dispatch takes the context's mutex; the stop request is atomic. The
// ticks are the exception: they run only on the thread that called
// Optimize and without the mutex, because a tick may block that thread for
// a while (the engine that owns it yields to its scheduler there) and CBC's
// workers must not wait on the mutex meanwhile. An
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
#include <thread>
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
  // The run's wall-clock limit; max() without one. Every poll of a run
  // holds the clock against it, so that CBC and CLP stop at the limit even
  // inside loops that never reach their own time checks.
  Clock::time_point deadline = Clock::time_point::max();
  std::atomic<bool> timeLimitReached{false};
  // Set once an LP of the run ended optimal with reduced costs under the
  // dual tolerance that could still move its objective (PolledClp): from
  // then on no bound of the run is kept, and its end is no proof.
  std::atomic<bool> boundsUnsettled{false};
  // The thread that called Optimize: the only one that ticks.
  std::thread::id ownerThread = std::this_thread::get_id();
  // When the next clock-driven tick is due; read and written by the owner
  // thread only.
  Clock::time_point nextTick = Clock::time_point::min();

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
  // The best incumbent reported before the run began to wind down. Once
  // CLP's solves are cut short CBC may take a stopped LP for a solved one,
  // so what it finds afterwards is checked against this one.
  std::vector<double> soundIncumbent;
  // The least relaxation value (minimisation form, in CBC's units) of a
  // point CBC took for integral whose rounding lost more than a hair of it
  // or failed the rows (PolledClp): CBC closed that node at the rounded
  // point's value, or dropped it, so no bound of the run passes this one.
  // +inf while there is none.
  double roundingShortfallBound = std::numeric_limits<double>::infinity();

  double seconds() const { return std::chrono::duration<double>(Clock::now() - startTime).count(); }
  // sense * c'x, without the constant.
  double minimisedObjective(const double* columnValues) const;
  // A minimisation-form value as the caller sees it (sense and constant).
  double userValue(double minimised) const { return sense * minimised + offset; }
  // Whether the run winds down: a stop is requested, a callback failed or
  // the deadline passed. Once true it stays true for the run.
  bool stopping() const {
    return stopRequested.load(std::memory_order_relaxed) || timeLimitReached.load(std::memory_order_relaxed);
  }
  bool onOwnerThread() const { return std::this_thread::get_id() == ownerThread; }
};

// What one poller (a handler, a copy of one) knows of its polls: the clock
// is read every `stride` polls, the stride doubling up to kLongestStride
// while polls come quickly and falling back to 1 once the polls between two
// reads took longer than kQuickPolls (an LP whose iterations take
// milliseconds).
struct PollState {
  std::uint32_t count = 0;
  std::uint32_t stride = 1;
  std::chrono::steady_clock::time_point lastRead{};
};
inline constexpr std::uint32_t kLongestStride = 16;
inline constexpr std::chrono::microseconds kQuickPolls{500};
// The longest wall time between two ticks while CLP or CBC works, as far as
// the work reaches a poll.
inline constexpr std::chrono::milliseconds kTickPeriod{5};

// A message handler for CLP and CBC that hands every line it prints to the
// context (console and/or logging callbacks). Its clones, which CBC makes for
// its worker threads, report to the same context.
std::unique_ptr<CoinMessageHandler> makeLogForwarder(RunContext& context, int logLevel);

// Prepares the guarded fields for a new run.
void beginRun(RunContext& context);

// One solver log line.
void dispatchLog(RunContext& context, const char* text);
// A poll from inside a run (a simplex iteration of CBC's LP solver, a cut
// generator's call): at the poller's stride it reads the clock, notes a
// passed deadline and, on the owner thread, ticks when kTickPeriod has
// passed since the last tick. Returns whether the run must stop. Any
// thread.
bool pollRun(RunContext& context, PollState& polls);
// A poll that reads the clock whatever the stride.
bool pollRunNow(RunContext& context, PollState& polls);
// Calls the tick callbacks now (owner thread only; elsewhere nothing) and
// restarts the tick period. A callback's exception is kept as the run's
// failure and stops the run.
void dispatchTicks(RunContext& context);
// An interrupt check of an LP run; returns whether the solver must stop.
bool dispatchSimplexCheck(RunContext& context, std::int64_t simplexIterations);
// An interrupt check of a MIP run with the search's current dual bound
// (minimisation form); returns whether the solver must stop.
bool dispatchMipCheck(RunContext& context, double boundMinimised, std::int64_t nodes,
                      std::int64_t lpIterations);
// Keeps a proven dual bound of the MIP search (minimisation form) unless the
// run winds down; returns false when it does.
bool noteBound(RunContext& context, double boundMinimised);
// Keeps `relaxationValue` (minimisation form, CBC's units) as a value no
// bound of the run may pass (RunContext::roundingShortfallBound).
void noteRoundingShortfall(RunContext& context, double relaxationValue);
// `bound` (minimisation form, CBC's units) held to the run's rounding
// shortfalls.
double heldToRoundingShortfalls(RunContext& context, double bound);
// A new incumbent of the MIP search; reported when it strictly improves on
// the best one reported in this run.
void dispatchIncumbent(RunContext& context, const double* columnValues);
// Asks the solution-add callbacks for a solution, telling them the best
// incumbent reported so far; on true, `solution` holds one value per column.
bool dispatchUserSolution(RunContext& context, std::vector<double>& solution);

}  // namespace vorlan::mipsolver
