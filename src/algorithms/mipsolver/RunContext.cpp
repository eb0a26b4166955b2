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

double PrimalDualIntegral::gap(double incumbent, double bound) {
  if (!std::isfinite(incumbent) || !std::isfinite(bound)) return 1.0;
  if (incumbent == bound) return 0.0;
  if (incumbent * bound < 0.0) return 1.0;
  return std::min(1.0, std::fabs(incumbent - bound) / std::max(std::fabs(incumbent), std::fabs(bound)));
}

void PrimalDualIntegral::update(double now, double incumbent, double bound) {
  if (now > lastTime_) {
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
  context.lastDualBound = std::numeric_limits<double>::quiet_NaN();
  context.bestBound = -kInf;
  context.bestIncumbent = kInf;
  context.counters = MipSolverCounters{};
  context.integral.start(context.seconds());
  context.userSolution.clear();
}

void dispatchLog(RunContext& context, const char* text) {
  std::lock_guard lock(context.mutex);
  guarded(context, [&] { context.callbacks.callLogging(text); });
}

bool dispatchSimplexCheck(RunContext& context, std::int64_t simplexIterations) {
  std::lock_guard lock(context.mutex);
  // Once told to stop, the solver only winds down: no more checks to report.
  if (context.stopping()) return true;
  guarded(context, [&] {
    context.callbacks.callTicks(context.owner);
    if (context.callbacks.hasInfo()) {
      const auto iterations = static_cast<std::int32_t>(
          std::min<std::int64_t>(simplexIterations, std::numeric_limits<std::int32_t>::max()));
      context.counters.maxSimplexIterations = std::max(context.counters.maxSimplexIterations, iterations);
      context.callbacks.callInfo(context.owner, context.counters);
    }
  });
  return context.stopping();
}

bool dispatchMipCheck(RunContext& context, double boundMinimised, std::int64_t nodes,
                      std::int64_t lpIterations) {
  std::lock_guard lock(context.mutex);
  // With several threads a worker may still see an older bound; the
  // reported bound never moves back.
  if (boundMinimised > context.bestBound) {
    context.bestBound = boundMinimised;
    context.integral.update(context.seconds(), context.userValue(context.bestIncumbent),
                            context.userValue(context.bestBound));
  }
  if (context.stopping()) return true;
  guarded(context, [&] {
    context.callbacks.callTicks(context.owner);
    if (context.callbacks.hasDualBound()) {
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
  return context.stopping();
}

void dispatchIncumbent(RunContext& context, const double* columnValues) {
  std::lock_guard lock(context.mutex);
  const double minimised = context.minimisedObjective(columnValues);
  if (!(minimised < context.bestIncumbent) || !(minimised < context.cutoff)) return;
  context.bestIncumbent = minimised;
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
  return added && !context.failure && static_cast<std::int32_t>(solution.size()) == context.columnCount;
}

}  // namespace vorlan::mipsolver
