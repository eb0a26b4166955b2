// Kind codes of the condensed nodes: the translator dispatches on them and
// the dump prints them. A code may be shared by classes the translator
// handles alike.
#pragma once

#include <cstdint>

namespace vorlan {

enum class CPNodeKind : std::int32_t {
  Generic = 0,  // vector sums of constants, within, intensity, matrix sums over lists, ordered-interval bounds
  Implication = 1,
  OptItv = 2,
  OptItvIntensity = 3,
  IntervalBound = 4,
  Precedence = 5,
  IntervalEq = 6,
  OptItvSynchro = 7,
  Cumul = 8,
  Disjoint = 9,
  DisjointPair = 10,
  State = 11,
  Transition = 12,
  ListBound = 13,  // also ordered-interval bound expressions
  Overlap = 14,
  Piecewise = 15,
  VariadicHull = 16,
  Alternative = 17,
  Couplings = 18,
  ListTransition = 19,
  Bucket = 20,
  PresenceGuard = 21,  // presences asked by constraints over optional intervals, and those constraints
};

inline constexpr std::int32_t kindCode(CPNodeKind k) noexcept { return static_cast<std::int32_t>(k); }

}  // namespace vorlan
