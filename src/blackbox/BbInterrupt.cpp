/*
 * Carries a stop or deadline of the run into the inner solvers. Solvers register in a locked list
 * while closing or solving, and stop walks that list after raising a permanent flag. A start
 * callback reads the flag for solves that begin later, while an optional watcher thread triggers
 * stop by itself.
 */
#include "blackbox/BbInterrupt.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "solver/attributes/BAttributes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/BSolver.h"

namespace vorlan {

BbInterrupt::~BbInterrupt() { unwatch(); }

// The previous thread is joined first, because assigning to a joinable std::thread terminates the
// program. The predicate runs with watchMutex_ held, so it must not call unwatch.
void BbInterrupt::watch(std::function<bool()> outerEnded) {
  unwatch();
  watching_ = true;
  watcher_ = std::thread([this, outerEnded = std::move(outerEnded)] {
    std::unique_lock<std::mutex> lock(watchMutex_);
    while (watching_ && !stopRequested()) {
      if (outerEnded() || Clock::now() >= deadline_) {
        // Released before relaying, so watchMutex_ is not held while stop takes mutex_ and calls
        // into solvers.
        lock.unlock();
        stop();
        return;
      }
      watchWake_.wait_for(lock, kWatchPeriod);
    }
  });
}

// Changing the flag under the lock keeps the wake-up from falling between the watcher's check and
// its wait. The join happens after the lock is released, since the watcher needs it to finish.
void BbInterrupt::unwatch() noexcept {
  {
    std::lock_guard<std::mutex> lock(watchMutex_);
    watching_ = false;
  }
  watchWake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

void BbInterrupt::stop() noexcept {
  // A solver entering the list later reads the request when its solve
  // starts: one relay per running solver is enough.
  if (stopped_.exchange(true)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (BCorvane* inner : running_) inner->stop();
}

std::int32_t BbInterrupt::cappedTimeLimit(std::int32_t limit) const noexcept {
  if (deadline_ == Clock::time_point::max()) return limit;
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline_ - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>(limit, left));
}

void BbInterrupt::applyLimits(BAttributes& inner) const {
  inner.setInt("timeLimit", cappedTimeLimit(inner.getInt("timeLimit")));
  if (threads_ < 0) return;
  const std::int32_t own = inner.getInt("nbThreads");
  // 0 asks for every core: only the run's own 0 may keep it.
  if (threads_ != 0 && (own == 0 || own > threads_)) inner.setInt("nbThreads", threads_);
}

BbInterrupt::Running::Running(BbInterrupt& interrupt, BCorvane& inner) : interrupt_(interrupt), inner_(inner) {
  std::lock_guard<std::mutex> lock(interrupt_.mutex_);
  interrupt_.running_.push_back(&inner_);
}

BbInterrupt::Running::~Running() {
  std::lock_guard<std::mutex> lock(interrupt_.mutex_);
  interrupt_.running_.erase(std::find(interrupt_.running_.begin(), interrupt_.running_.end(), &inner_));
}

void BbInterrupt::onInnerSolveStarted(BSolver* solver, VnCallbackType, void* userData) {
  // The solve is under way: a stop of the inner solver now is kept for it.
  if (static_cast<const BbInterrupt*>(userData)->stopRequested()) solver->stop();
}

void BbInterrupt::close(BCorvane& inner) {
  Running running(*this, inner);
  inner.close();
}

void BbInterrupt::solve(BCorvane& inner) {
  applyLimits(inner.parameters());
  Running running(*this, inner);
  inner.addCallback(VnCallbackType::SolveStarted, &BbInterrupt::onInnerSolveStarted, this);
  // Destroyed before the Running entry, so the callback is removed first and the solver leaves the
  // list last, also when solve throws.
  struct Unregister {
    BCorvane& inner;
    BbInterrupt* self;
    ~Unregister() { inner.removeCallback(VnCallbackType::SolveStarted, &BbInterrupt::onInnerSolveStarted, self); }
  } unregister{inner, this};
  inner.solve();
}

}  // namespace vorlan
