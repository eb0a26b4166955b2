// The per-variable direction (lock) state of a factored model, driven by
// the constraints' propagateLocks: one 16-bit code per variable, a queued
// bit per variable and a first-in first-out queue of variables whose code
// changed.
//
// Codes: kNoLock (2) nothing known, kLockedUp (1) increasing the variable
// can violate a row, kLockedDown (0) decreasing it can, kLockedBoth (3).
// Invariants after reset(): codes and queued hold one entry per variable;
// a variable is in the queue exactly when its queued bit is set.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace vorlan {

class FactoredModel;

class DirectionTracker {
public:
  static constexpr std::uint16_t kLockedDown = 0;
  static constexpr std::uint16_t kLockedUp = 1;
  static constexpr std::uint16_t kNoLock = 2;
  static constexpr std::uint16_t kLockedBoth = 3;

  // Created with the model whose bounds the constraints read; the model
  // must outlive it.
  explicit DirectionTracker(FactoredModel& model);
  DirectionTracker(const DirectionTracker&) = delete;
  DirectionTracker& operator=(const DirectionTracker&) = delete;

  // Every code back to kNoLock for the model's current variables; the queue
  // emptied.
  void reset();
  // Appends v at the back unless it is queued already; a variable beyond
  // the last reset gets its code (kNoLock) and bit first.
  void push(std::uint64_t v);
  // Removes and returns the front variable, clearing its queued bit; the
  // queue must not be empty.
  std::uint64_t pop();

  // The linking operations of the relations' lock propagation.
  // Queues i unless it is queued already.
  void enqueue(std::uint64_t i);
  // i locked both ways (queued when its code changes).
  void markBoth(std::uint64_t i);
  // i and j must carry the same code (y = f(x), f increasing), resp.
  // opposite codes (f decreasing); a conflict locks both ways.
  void linkSame(std::uint64_t i, std::uint64_t j);
  void linkOpposite(std::uint64_t i, std::uint64_t j);
  // Adds direction d to v's code: d = kLockedUp turns kLockedDown into
  // kLockedBoth and kNoLock into kLockedUp, d = kLockedDown the mirror,
  // d = kLockedBoth locks both ways; other values of d do nothing. v is
  // queued when its code changed.
  void impose(std::uint64_t v, std::uint16_t d);

  FactoredModel& model() const noexcept { return *model_; }

  std::vector<std::uint16_t> codes;
  std::vector<bool> queued;
  std::deque<std::uint64_t> queue;

private:
  FactoredModel* model_;
};

}  // namespace vorlan
