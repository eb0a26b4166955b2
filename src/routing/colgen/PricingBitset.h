// Fixed-size bitsets of the pricing: ng-memories, visited sets and the
// per-vertex cut masks. Bit b lives in word b / 32 at position b % 32.
// The words are public so that the labels combine whole words (AND, XOR,
// inclusion) without per-bit work.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

struct PricingBitset {
  std::vector<std::uint32_t> words;
  std::uint32_t bitCount = 0;

  PricingBitset() = default;
  explicit PricingBitset(std::uint32_t bits) : words((bits + 31) / 32, 0u), bitCount(bits) {}

  bool test(std::uint32_t b) const noexcept {
    const std::size_t w = b >> 5;
    return w < words.size() && ((words[w] >> (b & 31)) & 1u) != 0;
  }
  void set(std::uint32_t b) noexcept { words[b >> 5] |= 1u << (b & 31); }
  void reset(std::uint32_t b) noexcept { words[b >> 5] &= ~(1u << (b & 31)); }

  // this &= other; words missing from other count as zero.
  void andWith(const PricingBitset& other) noexcept {
    for (std::size_t w = 0; w < words.size(); ++w) words[w] &= w < other.words.size() ? other.words[w] : 0u;
  }
  // this ^= other over the words both hold.
  void xorWith(const PricingBitset& other) noexcept {
    const std::size_t n = words.size() < other.words.size() ? words.size() : other.words.size();
    for (std::size_t w = 0; w < n; ++w) words[w] ^= other.words[w];
  }
  // Every bit of this is set in other.
  bool subsetOf(const PricingBitset& other) const noexcept {
    for (std::size_t w = 0; w < words.size(); ++w) {
      const std::uint32_t o = w < other.words.size() ? other.words[w] : 0u;
      if ((words[w] & ~o) != 0) return false;
    }
    return true;
  }
  // Some bit is set in both (over the shorter of the two).
  bool intersects(const PricingBitset& other) const noexcept {
    const std::size_t n = words.size() < other.words.size() ? words.size() : other.words.size();
    for (std::size_t w = 0; w < n; ++w)
      if ((words[w] & other.words[w]) != 0) return true;
    return false;
  }

  friend bool operator==(const PricingBitset&, const PricingBitset&) = default;
};

}  // namespace vorlan
