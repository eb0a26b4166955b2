// The interrupt of one black-box run, which its inner solves answer to.
//
// The optimizer proposes its points by solving inner models on private
// solvers, and every one of those solves may take seconds. A stop of the
// run would wait for them unless it reached them: `stop` keeps the request
// and relays it at once to every inner solver that is closing or solving at
// that moment; an inner solve that starts later sees it when it starts (a
// SolveStarted callback of the inner solver reads the request), so no stop
// falls into the gap between a check and the start of a solve. The run's
// deadline caps the time limit of every inner solve by the whole seconds
// left, and the run's thread count bounds the inner solver's "nbThreads":
// an inner solve never takes more threads than the user's solve.
//
// The run's own thread is inside those inner solves most of the time, so
// it cannot notice the end of the outer solve itself: `watch` starts a
// light thread that reads the outer solve's state and the deadline every
// few milliseconds and turns either into a stop.
//
// Threads: `stop` and `stopRequested` from any thread; everything else on
// the run's thread. `stop` relays under a lock that the run's thread takes
// only to enter and leave the list of running inner solvers, so an inner
// solver is never stopped after it left the list (and may be destroyed).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlan {

class BAttributes;
class BCorvane;
class BSolver;
enum class VnCallbackType : std::int32_t;

class BbInterrupt {
public:
  using Clock = std::chrono::steady_clock;

  // How often the watch reads the outer solve and the clock.
  static constexpr std::chrono::milliseconds kWatchPeriod{10};

  BbInterrupt() = default;
  // Ends the watch.
  ~BbInterrupt();
  BbInterrupt(const BbInterrupt&) = delete;
  BbInterrupt& operator=(const BbInterrupt&) = delete;

  // Any thread: raises the request for good and stops every running inner
  // solver.
  void stop() noexcept;
  bool stopRequested() const noexcept { return stopped_.load(); }
  // A stop was requested or the deadline has passed.
  bool raised() const noexcept { return stopRequested() || Clock::now() >= deadline_; }

  // The moment the run must be over (Clock::time_point::max(): never).
  void setDeadline(Clock::time_point deadline) noexcept { deadline_ = deadline; }
  Clock::time_point deadline() const noexcept { return deadline_; }
  // The outer solve's "nbThreads" (0: the machine's cores); a negative
  // value leaves the inner solvers' own setting.
  void setThreads(std::int32_t threads) noexcept { threads_ = threads; }
  std::int32_t threads() const noexcept { return threads_; }

  // `limit` (seconds) capped by the whole seconds left before the
  // deadline: 0 once it has passed, `limit` itself without a deadline.
  std::int32_t cappedTimeLimit(std::int32_t limit) const noexcept;
  // Writes the run's bounds into inner parameters: "timeLimit" capped as
  // above, "nbThreads" at most the run's (the run's when the inner one
  // asks for the machine's cores, 0).
  void applyLimits(BAttributes& inner) const;

  // Until `unwatch`, a thread of its own stops this interrupt once
  // `outerEnded` (called on that thread) answers true or the deadline
  // passes. Ends the previous watch first; the deadline must not change
  // during a watch.
  void watch(std::function<bool()> outerEnded);
  // Ends the watch and waits for its thread; nothing without one.
  void unwatch() noexcept;

  // Closes `inner` (its model open) so that a stop of the run ends its
  // preprocessing early.
  void close(BCorvane& inner);
  // Applies the limits to `inner` (closed) and solves it so that a stop of
  // the run, before or during the solve, ends it promptly.
  void solve(BCorvane& inner);

private:
  // Enters `inner` in the running list for its lifetime.
  class Running {
  public:
    Running(BbInterrupt& interrupt, BCorvane& inner);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

  private:
    BbInterrupt& interrupt_;
    BCorvane& inner_;
  };

  // The SolveStarted callback of the inner solvers; `userData` is this.
  static void onInnerSolveStarted(BSolver* solver, VnCallbackType type, void* userData);

  std::atomic<bool> stopped_{false};
  Clock::time_point deadline_ = Clock::time_point::max();
  std::int32_t threads_ = -1;
  std::mutex mutex_;                // guards running_
  std::vector<BCorvane*> running_;  // not owned
  std::mutex watchMutex_;           // guards watching_
  std::condition_variable watchWake_;
  bool watching_ = false;
  std::thread watcher_;
};

}  // namespace vorlan
