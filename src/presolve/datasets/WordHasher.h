// Hashing by folding 64-bit words into a seed that starts at 0.
//
// The combining step is the 64-bit MurmurHash2-64A mix that Boost's
// hash_combine used on 64-bit platforms up to version 1.80; it is written out
// here so that hashes do not change with the installed Boost. Data sets and
// relation keys hash this way: each value contributes one word, or for an
// optional two (presence, then value):
//   bool, byte, int32, int64   the value converted to unsigned 64 bits;
//   double                     0 for either zero, else the IEEE-754 bits
//                              (a NaN keeps its bits);
//   pointer                    p + (p >> 3) on the address;
//   vector                     the seed of its elements' words folded into 0
//                              (a bit vector contributes 0 or 1 per bit).
// Nothing here allocates.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorlan {

// Combines `word` into `seed` (all arithmetic modulo 2^64).
constexpr std::uint64_t combineHashWord(std::uint64_t seed, std::uint64_t word) noexcept {
  constexpr std::uint64_t kMultiplier = 0xc6a4a7935bd1e995ULL;
  word *= kMultiplier;
  word ^= word >> 47;
  word *= kMultiplier;
  seed ^= word;
  seed *= kMultiplier;
  return seed + 0xe6546b64ULL;
}

inline std::uint64_t hashWord(bool x) noexcept { return x ? 1 : 0; }
inline std::uint64_t hashWord(std::uint8_t x) noexcept { return x; }
inline std::uint64_t hashWord(std::int32_t x) noexcept { return static_cast<std::uint64_t>(x); }
inline std::uint64_t hashWord(std::int64_t x) noexcept { return static_cast<std::uint64_t>(x); }
// +0.0 and -0.0 are equal values, so they share the word 0.
inline std::uint64_t hashWord(double x) noexcept { return x == 0 ? 0 : std::bit_cast<std::uint64_t>(x); }
inline std::uint64_t pointerHashWord(const void* p) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  return static_cast<std::uint64_t>(address) + (static_cast<std::uint64_t>(address) >> 3);
}

template <class T>
std::uint64_t hashWord(const std::vector<T>& values) noexcept {
  std::uint64_t seed = 0;
  for (const T& v : values) seed = combineHashWord(seed, hashWord(v));
  return seed;
}

inline std::uint64_t hashWord(const std::vector<bool>& bits) noexcept {
  std::uint64_t seed = 0;
  for (const bool b : bits) seed = combineHashWord(seed, b ? 1 : 0);
  return seed;
}

// Accumulates the words of a sequence of values, in order.
class WordHasher {
public:
  void addWord(std::uint64_t word) noexcept { seed_ = combineHashWord(seed_, word); }

  template <class T>
  void add(const T& value) noexcept {
    addWord(hashWord(value));
  }

  // The presence flag, then the value's word only when present.
  template <class T>
  void add(const std::optional<T>& value) noexcept {
    addWord(value.has_value() ? 1 : 0);
    if (value) add(*value);
  }

  std::uint64_t value() const noexcept { return seed_; }

private:
  std::uint64_t seed_ = 0;
};

}  // namespace vorlan
