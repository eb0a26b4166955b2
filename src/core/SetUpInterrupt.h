// The interruption of the set-up of a solve: building the search structures
// of a large model takes seconds, during which no search loop polls the
// solve's stop or its time limit.
//
// A SetUpInterrupt is raised once a stop flag (which another thread may set
// at any time) is set or once a deadline of the steady clock has passed.
// Set-up loops count their steps with a SetUpPoller, which looks at the
// interrupt every kSetUpPollPeriod steps and throws SetUpInterrupted once it
// is raised; whoever started the set-up catches it and drops what was being
// built. A poller without interrupt never throws.
//
// A set-up runs before anything else keeps the solve's clock-driven duties
// (the host's time ticks): an interrupt may carry a heartbeat, which every
// poll of the set-up beats. The heartbeat belongs to the thread that armed
// the interrupt and beats only there, so that the host's callbacks it may
// call never run on another thread.
//
// Threads: the stop flag is read with an atomic load; everything else is
// set before the set-up starts and only read during it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <thread>

namespace vorlan {

// Thrown by SetUpPoller::tick; never reaches the host.
class SetUpInterrupted : public std::exception {
public:
  const char* what() const noexcept override { return "The set-up of the solve was interrupted."; }
};

// What a poll of the set-up does besides looking at the interrupt. `beat`
// may throw (a host callback's failure); the set-up then fails with it.
class SetUpHeartbeat {
public:
  virtual ~SetUpHeartbeat() = default;
  virtual void beat() = 0;
};

class SetUpInterrupt {
public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Never raised.
  SetUpInterrupt() noexcept = default;
  // Raised once `*stop` is true (when `stop` is not null) or once the
  // steady clock reaches `deadline`.
  SetUpInterrupt(const std::atomic<bool>* stop, TimePoint deadline) noexcept : stop_(stop), deadline_(deadline) {}
  // The same, beating `heartbeat` (when not null, not owned) at the polls
  // made on the calling thread.
  SetUpInterrupt(const std::atomic<bool>* stop, TimePoint deadline, SetUpHeartbeat* heartbeat) noexcept
      : stop_(stop), deadline_(deadline), heartbeat_(heartbeat), owner_(std::this_thread::get_id()) {}

  bool raised() const noexcept {
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return true;
    return deadline_ != TimePoint::max() && std::chrono::steady_clock::now() >= deadline_;
  }

  TimePoint deadline() const noexcept { return deadline_; }

  // Beats the heartbeat when there is one and the caller is its thread.
  void beat() const {
    if (heartbeat_ != nullptr && std::this_thread::get_id() == owner_) heartbeat_->beat();
  }

private:
  const std::atomic<bool>* stop_ = nullptr;
  TimePoint deadline_ = TimePoint::max();
  SetUpHeartbeat* heartbeat_ = nullptr;
  std::thread::id owner_;
};

// Set-up loops look at their interrupt every this many steps.
inline constexpr std::uint32_t kSetUpPollPeriod = 2048;

class SetUpPoller {
public:
  // `interrupt` may be null: the poller never throws.
  explicit SetUpPoller(const SetUpInterrupt* interrupt) noexcept : interrupt_(interrupt) {}

  // Counts one step; at every kSetUpPollPeriod-th step, throws
  // SetUpInterrupted when the interrupt is raised.
  void tick() {
    if (interrupt_ == nullptr || ++count_ < kSetUpPollPeriod) return;
    count_ = 0;
    check();
  }
  // Beats the interrupt's heartbeat, then throws SetUpInterrupted when the
  // interrupt is raised, whatever the count.
  void check() const {
    if (interrupt_ == nullptr) return;
    interrupt_->beat();
    if (interrupt_->raised()) throw SetUpInterrupted();
  }

private:
  const SetUpInterrupt* interrupt_;
  std::uint32_t count_ = 0;
};

}  // namespace vorlan
