/*
 * Measures time since a start point through an injectable source, sharing its state between
 * threads as atomic tick counts. Starting and stopping store a tick count first and the running
 * flag last; readers load the flag first and derive their units from one clamped duration.
 */
#include "core/Stopwatch.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vorlan {

using Duration = std::chrono::steady_clock::duration;

Stopwatch::Stopwatch(TimeSource source) : source_(std::move(source)) {}

SteadyTimePoint Stopwatch::now() const { return source_ ? source_() : std::chrono::steady_clock::now(); }

void Stopwatch::start() { startAt(now()); }

void Stopwatch::startAt(SteadyTimePoint origin) {
  startTicks_.store(origin.time_since_epoch().count(), std::memory_order_relaxed);
  // Release pairs with the acquire in running(): a reader that sees true also sees the start ticks
  // stored above.
  running_.store(true, std::memory_order_release);
}

void Stopwatch::stop() {
  if (!running()) return;
  stopTicks_.store(now().time_since_epoch().count(), std::memory_order_relaxed);
  running_.store(false, std::memory_order_release);
}

Duration Stopwatch::elapsed() const {
  const bool isRunning = running();
  const Duration begin(startTicks_.load(std::memory_order_relaxed));
  // Never started: begin and end are both 0.
  const Duration end = isRunning ? now().time_since_epoch() : Duration(stopTicks_.load(std::memory_order_relaxed));
  // An origin later than now gives zero, not a negative time.
  return std::max(end - begin, Duration::zero());
}

std::int64_t Stopwatch::elapsedMicroseconds() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(elapsed()).count();
}

std::int32_t Stopwatch::elapsedSeconds() const {
  // duration_cast truncates, which is the floor for a non-negative duration.
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed()).count();
  return static_cast<std::int32_t>(std::min<std::int64_t>(seconds, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace vorlan
