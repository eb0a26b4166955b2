// A reference for the hashes of data sets: the words of the values worked
// out independently of WordHasher and combined by Boost's own hash_combine
// and hash_range (Boost 1.74 to 1.80 use the 64-bit MurmurHash2-64A step
// that the data-set hashes are defined with). Used by the tests only.
#pragma once

#include <boost/container_hash/hash.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace vorlan {

static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "the oracle needs Boost's 64-bit combining step");

inline std::uint64_t oracleWord(bool x) { return x ? 1u : 0u; }
inline std::uint64_t oracleWord(std::uint8_t x) { return x; }
inline std::uint64_t oracleWord(std::int32_t x) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(x)); }
inline std::uint64_t oracleWord(std::int64_t x) { return static_cast<std::uint64_t>(x); }
inline std::uint64_t oracleWord(double x) {
  if (std::fpclassify(x) == FP_ZERO) return 0;
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

template <class T>
std::uint64_t oracleWord(const std::vector<T>& values) {
  std::vector<std::uint64_t> words;
  for (const auto& v : values) words.push_back(oracleWord(static_cast<T>(v)));
  return boost::hash_range(words.begin(), words.end());
}

// Folds words with boost::hash_combine, from 0.
class OracleHash {
public:
  void word(std::uint64_t w) { boost::hash_combine(seed_, w); }
  template <class T>
  void add(const T& x) {
    word(oracleWord(x));
  }
  template <class T>
  void add(const std::optional<T>& x) {
    word(x ? 1 : 0);
    if (x) add(*x);
  }
  std::uint64_t value() const { return seed_; }

private:
  std::size_t seed_ = 0;
};

}  // namespace vorlan
