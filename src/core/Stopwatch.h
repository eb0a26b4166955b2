// Elapsed time of a run, measured on the steady clock.
//
// Limits, ticks and progress lines count whole seconds elapsed since a start
// point, so a limit of N seconds is reached only once N full seconds have
// passed. The steady clock is used because the wall clock may jump (time
// synchronisation, a change of time zone) and because counting the wall
// clock's second boundaries crossed would end a 1-second limit after a
// fraction of a second.
//
// The time source is injectable: a test hands in a scripted source and
// drives every reader of the stopwatch from one fake clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace vorlan {

using SteadyTimePoint = std::chrono::steady_clock::time_point;

// Reads the current time point. Called from several threads at once, so a
// given source must be thread-safe; it should never go back.
using TimeSource = std::function<SteadyTimePoint()>;

// Contract: `start` and `stop` are called from one thread at a time; the
// readers from any thread. Before the first start the elapsed time is 0;
// after `stop` it stays at the stopped value until the next start.
//
// Invariants: `startTicks_` and `stopTicks_` are time points of the source
// in steady-clock ticks; `stopTicks_` is meaningful only while `running_` is
// false and a start happened.
class Stopwatch {
public:
  // Measures with `source`, or with std::chrono::steady_clock when it is
  // empty.
  explicit Stopwatch(TimeSource source = {});

  // The source's current time point.
  SteadyTimePoint now() const;

  // Starts (again) from now.
  void start();
  // Starts (again) from `origin`, a time point of the source at or before
  // now: the elapsed time counts from there.
  void startAt(SteadyTimePoint origin);
  // Freezes the elapsed time at now; nothing when not running.
  void stop();
  bool running() const noexcept { return running_.load(std::memory_order_acquire); }

  // Elapsed microseconds (rounded down); never negative.
  std::int64_t elapsedMicroseconds() const;
  // Elapsed whole seconds (rounded down), saturated at the largest 32-bit
  // value.
  std::int32_t elapsedSeconds() const;

private:
  std::chrono::steady_clock::duration elapsed() const;

  TimeSource source_;
  std::atomic<std::chrono::steady_clock::rep> startTicks_{0};
  std::atomic<std::chrono::steady_clock::rep> stopTicks_{0};
  std::atomic<bool> running_{false};
};

}  // namespace vorlan
