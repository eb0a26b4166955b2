// A thread beside vn_solve that notes when the solve starts running (vn_state
// first answers VN_STATE_RUNNING: a stop counts from then on) and, when given
// a delay, sends vn_stop that long after, unless the solve returned first.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "vorlan/vorlan.h"

namespace solve_watcher {

using Clock = std::chrono::steady_clock;

class SolveWatcher {
public:
  // stopAfter <= 0: no stop is sent.
  SolveWatcher(VnOptimizer* o, double stopAfter) {
    thread_ = std::thread([this, o, stopAfter] {
      while (!returned_ && vn_state(o) != VN_STATE_RUNNING) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      running_ = Clock::now();
      if (stopAfter <= 0) return;
      const auto at = running_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stopAfter));
      while (!returned_ && Clock::now() < at) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (returned_) return;
      stopped_ = Clock::now();
      vn_stop(o);
    });
  }
  ~SolveWatcher() { solveReturned(); }
  SolveWatcher(const SolveWatcher&) = delete;
  SolveWatcher& operator=(const SolveWatcher&) = delete;

  // To be called once vn_solve returned: ends the thread.
  void solveReturned() {
    returned_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // After solveReturned: when the solve started running, and when the stop
  // was sent (Clock::time_point{} when none was).
  Clock::time_point running() const { return running_; }
  Clock::time_point stopped() const { return stopped_; }

private:
  std::atomic<bool> returned_{false};
  Clock::time_point running_{};
  Clock::time_point stopped_{};
  std::thread thread_;
};

}  // namespace solve_watcher
