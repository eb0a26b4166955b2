// The per-thread interruption request: how host code (callbacks, the log
// writer, external functions) ends a solve through vn_interrupt.
//
// Code that calls host code clears the request right before the call and,
// when it is set afterwards, throws InterruptionError. Long loops that may run
// under such a call (evaluation folds, segment walks) poll the request at a
// fixed period so that an interruption raised meanwhile ends them promptly.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "core/Errors.h"

namespace vorlan {

// What vn_interrupt stores for the calling thread. Code that calls host code
// (callbacks, the log writer, external functions) clears `requested` before
// the call and, when it is set afterwards, throws InterruptionError.
struct InterruptRequest {
  std::string message;
  void* data = nullptr;
  bool requested = false;
};

// The calling thread's interruption request.
inline InterruptRequest& interruptRequest() noexcept {
  static thread_local InterruptRequest request;
  return request;
}

// Records an interruption on the calling thread (the body of vn_interrupt).
inline void requestInterrupt(const char* message, void* data) {
  InterruptRequest& r = interruptRequest();
  r.message = message ? message : "";
  r.data = data;
  r.requested = true;
}

// Clears the calling thread's request; called right before host code runs.
inline void clearInterrupt() noexcept { interruptRequest().requested = false; }

// Called right after host code returns: when the host asked for an
// interruption meanwhile, clears the request and throws InterruptionError.
inline void throwIfInterrupted() {
  InterruptRequest& r = interruptRequest();
  if (r.requested) {
    r.requested = false;
    throw InterruptionError(r.message, r.data);
  }
}

// Long loops poll every kInterruptPollPeriod steps.
inline constexpr std::uint64_t kInterruptPollPeriod = 4096;

// Counts the steps of one loop and throws InterruptionError, at every
// kInterruptPollPeriod-th step, when an interruption was requested.
class InterruptPoller {
public:
  void tick() {
    if (++count_ % kInterruptPollPeriod == 0) throwIfInterrupted();
  }

private:
  std::uint64_t count_ = 0;
};

// Runs host code `f` under the interruption protocol.
template <typename F>
decltype(auto) callHost(F&& f) {
  clearInterrupt();
  if constexpr (std::is_void_v<decltype(f())>) {
    f();
    throwIfInterrupted();
  } else {
    decltype(auto) result = f();
    throwIfInterrupted();
    return result;
  }
}

}  // namespace vorlan
