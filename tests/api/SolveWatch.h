// Watches over a solve run by a test: a watchdog that ends the program when
// vn_solve outlives an allowance (a hung solve cannot be interrupted from
// the test, and a failure is better than a stuck run), and a stopper that
// calls vn_stop from its own thread at a given moment unless the solve has
// returned by then.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "vorlan/vorlan.h"

namespace vorlan::test {

class Watchdog {
public:
  Watchdog(std::string cell, std::chrono::seconds allowance)
      : cell_(std::move(cell)), thread_([this, allowance] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!changed_.wait_for(lock, allowance, [this] { return done_; })) {
            std::fprintf(stderr, "%s: vn_solve has not returned %d s after it was called\n", cell_.c_str(),
                         static_cast<int>(allowance.count()));
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

private:
  std::string cell_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

class Stopper {
public:
  using Clock = std::chrono::steady_clock;
  Stopper(VnOptimizer* o, Clock::time_point stopAt)
      : thread_([this, o, stopAt] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (changed_.wait_until(lock, stopAt, [this] { return returned_; })) return;
          stoppedAt_ = Clock::now();
          stopped_ = true;
          vn_stop(o);
        }) {}
  // Tells the thread that vn_solve returned and joins it.
  void solveReturned() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      returned_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  bool stopped() const { return stopped_; }
  Clock::time_point stoppedAt() const { return stoppedAt_; }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool returned_ = false;
  bool stopped_ = false;
  Clock::time_point stoppedAt_;
  std::thread thread_;
};

}  // namespace vorlan::test
