// The outcome of one step of a search or a reduction.
//
// A failed propagation, an infeasible reduction or a search step cut short
// by a limit is a normal result of the algorithm, not an error: it is
// returned, never thrown, and the caller must look at it (the type is
// [[nodiscard]]). Exceptions stay for misuse, bad input and I/O failures.
//
// A routine that runs several steps stops at the first failure and passes
// it up with VORLAN_CHECK, and accumulates the rest with |=:
//
//   Outcome result = Outcome::Unchanged;
//   VORLAN_CHECK(result |= tightenLower(node));
//   VORLAN_CHECK(result |= tightenUpper(node));
//   return result;
#pragma once

#include <cstdint>

namespace vorlan {

// Ordered by precedence when two outcomes are combined: the larger wins.
enum class [[nodiscard]] Outcome : std::uint8_t {
  Unchanged = 0,   // ran to the end and changed nothing
  Changed = 1,     // ran to the end and changed something
  Stopped = 2,     // ended early by a limit or a stop request; what changed stays valid
  Infeasible = 3,  // proved that no solution exists (a domain wiped out, a bound crossed)
};

// The step did not run to the end: the caller passes it up at once.
constexpr bool failed(Outcome outcome) noexcept { return outcome >= Outcome::Stopped; }

// The more significant of two outcomes: a failure over a change over none.
constexpr Outcome combine(Outcome a, Outcome b) noexcept { return a < b ? b : a; }

constexpr Outcome& operator|=(Outcome& accumulated, Outcome next) noexcept {
  accumulated = combine(accumulated, next);
  return accumulated;
}

// Outcome::Changed when `changed`, else Outcome::Unchanged.
constexpr Outcome changedIf(bool changed) noexcept { return changed ? Outcome::Changed : Outcome::Unchanged; }

}  // namespace vorlan

// Evaluates `expr` (an Outcome) once and returns it from the enclosing
// function when it failed.
#define VORLAN_CHECK(expr)                                       \
  do {                                                           \
    if (const ::vorlan::Outcome vorlan_outcome_ = (expr);        \
        ::vorlan::failed(vorlan_outcome_)) {                     \
      return vorlan_outcome_;                                    \
    }                                                            \
  } while (false)
