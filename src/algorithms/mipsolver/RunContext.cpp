/*
 * Turns what CLP and CBC report during a run into callback calls, and keeps the best bound, the
 * best incumbent and the gap integral up to date as reports arrive. beginRun resets that state;
 * after it, polls and checks note a passed deadline, tick, and return whether the solver must
 * stop. Bounds and incumbents are compared in minimisation form and turned into the caller's
 * values only to be reported or integrated. A callback's exception becomes a stop request, which
 * later calls see through stopping().
 */
#include "algorithms/mipsolver/RunContext.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "algorithms/mipsolver/MipSolverCallbackStorage.h"
#include "core/NumericConstants.h"

namespace vorlan::mipsolver {
namespace {

using numeric_constants::kInf;

// Runs one fan-out under the context's lock. A callback's exception is kept
// (the first one only) and turns into a stop request.
template <typename Body>
void guarded(RunContext& context, Body&& body) {
  // The caller must hold the mutex, which covers `failure`. After one failure no later body runs.
  // The body must not call a function that locks the mutex again, since std::mutex is not
  // recursive.
  if (context.failure) return;
  try {
    body();
  } catch (...) {
    context.failure = std::current_exception();
    context.stopRequested.store(true);
  }
}

}  // namespace

void PrimalDualIntegral::start(double now) {
  integral_ = 0.0;
  lastTime_ = now;
  lastGap_ = 1.0;
}

// Equality is tested before the division, so two zeros give 0 and not 0/0. Incumbent 10 with bound
// 8 gives 2/10 = 0.2; incumbent 5 with bound 0 gives 5/5 = 1.
double PrimalDualIntegral::gap(double incumbent, double bound) {
  if (!std::isfinite(incumbent) || !std::isfinite(bound)) return 1.0;
  if (incumbent == bound) return 0.0;
  if (incumbent * bound < 0.0) return 1.0;
  return std::min(1.0, std::fabs(incumbent - bound) / std::max(std::fabs(incumbent), std::fabs(bound)));
}

void PrimalDualIntegral::update(double now, double incumbent, double bound) {
  if (now > lastTime_) {
    // Elapsed time is charged at the gap that held during it; the new gap counts from now on.
    // Started at 0, updated at 2 to a gap of 0.2 and finished at 7, the integral is 2 * 1 + 5 *
    // 0.2 = 3.
    integral_ += lastGap_ * (now - lastTime_);
    lastTime_ = now;
  }
  lastGap_ = gap(incumbent, bound);
}

void PrimalDualIntegral::finish(double now, double incumbent, double bound) { update(now, incumbent, bound); }

double RunContext::minimisedObjective(const double* columnValues) const {
  double value = 0.0;
  for (std::int32_t j = 0; j < columnCount; ++j) value += costs[j] * columnValues[j];
  return sense * value;
}

void beginRun(RunContext& context) {
  std::lock_guard lock(context.mutex);
  context.failure = nullptr;
  // NaN equals nothing, so dispatchMipCheck reports the first bound whatever its value.
  context.lastDualBound = std::numeric_limits<double>::quiet_NaN();
  context.bestBound = -kInf;
  context.bestIncumbent = kInf;
  context.counters = MipSolverCounters{};
  context.integral.start(context.seconds());
  context.userSolution.clear();
  context.soundIncumbent.clear();
  context.roundingShortfallBound = kInf;
  context.timeLimitReached.store(false);
  context.boundsUnsettled.store(false);
  context.nextTick = RunContext::Clock::now() + kTickPeriod;
}

void dispatchLog(RunContext& context, const char* text) {
  std::lock_guard lock(context.mutex);
  guarded(context, [&] { context.callbacks.callLogging(text); });
}

bool dispatchSimplexCheck(RunContext& context, std::int64_t simplexIterations) {
  // Once told to stop, the solver only winds down: no more checks to report.
  if (context.stopping()) return true;
  // Runs before the lock below is taken, because dispatchTicks locks the same mutex when a
  // callback throws.
  dispatchTicks(context);
  if (context.callbacks.hasInfo()) {
    std::lock_guard lock(context.mutex);
    guarded(context, [&] {
      const auto iterations = static_cast<std::int32_t>(
          std::min<std::int64_t>(simplexIterations, std::numeric_limits<std::int32_t>::max()));
      // The maximum keeps the reported count from falling when a later check brings a smaller one.
      context.counters.maxSimplexIterations = std::max(context.counters.maxSimplexIterations, iterations);
      context.callbacks.callInfo(context.owner, context.counters);
    });
  }
  return context.stopping();
}

bool dispatchMipCheck(RunContext& context, double boundMinimised, std::int64_t nodes,
                      std::int64_t lpIterations) {
  // Noted before the bound is looked at, so that noteBound refuses a bound that arrives past the
  // deadline.
  if (RunContext::Clock::now() >= context.deadline) context.timeLimitReached.store(true);
  if (!noteBound(context, boundMinimised)) return true;
  dispatchTicks(context);
  if (context.stopping()) return true;
  if (context.callbacks.hasDualBound() || context.callbacks.hasInfo()) {
    std::lock_guard lock(context.mutex);
    guarded(context, [&] {
      if (context.callbacks.hasDualBound()) {
        // Reports the kept bound, not the argument, so a weaker bound from a worker is never shown
        // as a step back.
        const double bound = context.userValue(context.bestBound);
        if (!(bound == context.lastDualBound)) {  // NaN on either side counts as different
          context.lastDualBound = bound;
          context.callbacks.callDualBound(context.owner, bound);
        }
      }
      if (context.callbacks.hasInfo()) {
        context.counters.maxNodes = std::max(context.counters.maxNodes, nodes);
        context.counters.maxLpIterations = std::max(context.counters.maxLpIterations, lpIterations);
        context.callbacks.callInfo(context.owner, context.counters);
      }
    });
  }
  return context.stopping();
}

bool noteBound(RunContext& context, double boundMinimised) {
  std::lock_guard lock(context.mutex);
  // A bound read after the run began to wind down may rest on an LP that
  // CLP stopped early: only earlier ones count. With several threads a
  // worker may still see an older bound; the kept bound never moves back.
  if (context.stopping()) return false;
  // Drops the bound but returns true, because the search itself goes on.
  if (context.boundsUnsettled.load(std::memory_order_relaxed)) return true;
  if (boundMinimised > context.bestBound) {
    context.bestBound = boundMinimised;
    // The integral takes the caller's values because the constant changes a relative gap: 10
    // against 8 is 0.2, but with an offset of 10 it is 2/20 = 0.1.
    context.integral.update(context.seconds(), context.userValue(context.bestIncumbent),
                            context.userValue(context.bestBound));
  }
  return true;
}

void noteRoundingShortfall(RunContext& context, double relaxationValue) {
  std::lock_guard lock(context.mutex);
  if (relaxationValue < context.roundingShortfallBound) context.roundingShortfallBound = relaxationValue;
}

double heldToRoundingShortfalls(RunContext& context, double bound) {
  std::lock_guard lock(context.mutex);
  return std::min(bound, context.roundingShortfallBound);
}

bool pollRun(RunContext& context, PollState& polls) {
  if (context.stopping()) return true;
  // Between clock reads a poll costs only the stop test and a count. The count is not atomic, so
  // threads must not share a PollState.
  if (++polls.count < polls.stride) return false;
  return pollRunNow(context, polls);
}

bool pollRunNow(RunContext& context, PollState& polls) {
  if (context.stopping()) return true;
  polls.count = 0;
  const RunContext::Clock::time_point now = RunContext::Clock::now();
  // The time measured spans all polls since the last read: at stride 16, sixteen polls taking 600
  // microseconds together bring the stride back to 1.
  polls.stride = now - polls.lastRead > kQuickPolls ? 1 : std::min(2 * polls.stride, kLongestStride);
  polls.lastRead = now;
  if (now >= context.deadline) {
    context.timeLimitReached.store(true);
    return true;
  }
  // The thread test comes first so that a worker never reads nextTick, which has no lock.
  if (context.onOwnerThread() && now >= context.nextTick) dispatchTicks(context);
  return context.stopping();
}

void dispatchTicks(RunContext& context) {
  if (!context.onOwnerThread()) return;
  // Restarted before the callbacks run, and even when there are none, so pollRun does not come
  // back here at every clock read.
  context.nextTick = RunContext::Clock::now() + kTickPeriod;
  if (!context.callbacks.hasTicks() || context.stopping()) return;
  // Without the mutex: a tick may block this thread (see the header).
  try {
    context.callbacks.callTicks(context.owner);
  } catch (...) {
    std::lock_guard lock(context.mutex);
    // A worker's callback may have failed while this one ran without the mutex; the earlier
    // exception is kept.
    if (!context.failure) context.failure = std::current_exception();
    context.stopRequested.store(true);
  }
}

void dispatchIncumbent(RunContext& context, const double* columnValues) {
  std::lock_guard lock(context.mutex);
  // After the stop CBC may accept points of LPs that CLP cut short; the
  // read back checks the final one.
  if (context.stopping()) return;
  const double minimised = context.minimisedObjective(columnValues);
  // Both tests are strict and written so that a NaN objective is refused. With a best of 7 and a
  // cutoff of 10, another 7 is dropped and 6 is taken.
  if (!(minimised < context.bestIncumbent) || !(minimised < context.cutoff)) return;
  context.bestIncumbent = minimised;
  // Copied before the callback runs, so the point is kept even if the callback throws.
  context.soundIncumbent.assign(columnValues, columnValues + context.columnCount);
  context.integral.update(context.seconds(), context.userValue(context.bestIncumbent),
                          context.userValue(context.bestBound));
  guarded(context, [&] {
    context.callbacks.callNewSolution(context.owner, context.userValue(minimised), columnValues);
  });
}

bool dispatchUserSolution(RunContext& context, std::vector<double>& solution) {
  std::lock_guard lock(context.mutex);
  bool added = false;
  guarded(context, [&] {
    const double incumbent = context.userValue(context.bestIncumbent);  // +inf minimised: none yet
    added = context.callbacks.callUserSolution(context.owner, incumbent, solution);
  });
  // False also after an earlier failure or for a vector of the wrong length, so `solution` may
  // have been changed although the result is false.
  return added && !context.failure && static_cast<std::int32_t>(solution.size()) == context.columnCount;
}

}  // namespace vorlan::mipsolver
