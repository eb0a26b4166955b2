// A counter that one thread raises while others may read it.
//
// Search loops count their iterations and attempts on their own thread,
// and monitors or statistics read those counts from another thread while
// the search goes on. A plain integer would make every such read a data
// race; a read-modify-write atomic would put a locked instruction on the
// hot path. This counter keeps the value in a relaxed atomic that only its
// owner thread writes: an increment is a relaxed load followed by a relaxed
// store (plain moves on common targets), and a read from another thread
// sees some value the owner stored, never a torn one. The reader is at
// worst a few steps behind, and exact once the owner is parked behind a
// synchronisation (a lock, a join).
//
// Contract: at most one thread writes a given counter at a time (the
// increments are not atomic among themselves); any thread may read it.
//
// The counter is copyable and assignable like the integer it replaces, so
// that the records holding it keep their value semantics; a copy reads the
// source once and stores it once.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorlan {

class RelaxedCounter {
public:
  constexpr RelaxedCounter() noexcept = default;
  // Implicit, so that a counter is initialised like the integer it stands for.
  constexpr RelaxedCounter(std::uint64_t value) noexcept : value_(value) {}  // NOLINT(google-explicit-constructor)
  RelaxedCounter(const RelaxedCounter& other) noexcept : value_(other.load()) {}
  RelaxedCounter& operator=(const RelaxedCounter& other) noexcept {
    store(other.load());
    return *this;
  }
  RelaxedCounter& operator=(std::uint64_t value) noexcept {
    store(value);
    return *this;
  }

  std::uint64_t load() const noexcept { return value_.load(std::memory_order_relaxed); }
  void store(std::uint64_t value) noexcept { value_.store(value, std::memory_order_relaxed); }
  // Implicit, so that a counter reads like the integer it stands for.
  operator std::uint64_t() const noexcept { return load(); }  // NOLINT(google-explicit-constructor)

  // Owner thread only.
  RelaxedCounter& operator++() noexcept {
    store(load() + 1);
    return *this;
  }
  RelaxedCounter& operator+=(std::uint64_t amount) noexcept {
    store(load() + amount);
    return *this;
  }

private:
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
  std::atomic<std::uint64_t> value_{0};
};

}  // namespace vorlan
