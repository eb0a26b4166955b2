// A finite set of integers held as a bitset over a covered value range.
//
// Bit k of `words` stands for the value base + k; the covered range is
// [base, base + nbBits - 1], empty when nbBits is 0. The domain also keeps
// the smallest and largest present value (min, max), or the canonical empty
// range [1, -1] when no value is present.
//
// Invariants: bits at positions >= nbBits are zero (the last word is masked
// after every change); words.size() == ceil(nbBits / 64); when the domain is
// not empty, min and max are present values and every present value lies in
// [min, max]. The covered range may be wider than [min, max]: it only
// changes when the domain is re-based (rebase, or the growing operations
// addValue, unite and difference, which re-base onto a hull).
//
// Width cap: a covered range never holds more than kMaxWidth (2^24) values.
// Any construction or re-basing that would go beyond it throws SError
// "Enumerated domain [lo, hi] is too wide: more than 16777216 values." and
// allocates nothing; enumerated domains are meant for finite, modest value
// sets, and a bitset over an unbounded range cannot exist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

class SEnumDomain {
 public:
  static constexpr std::uint64_t kMaxWidth = std::uint64_t{1} << 24;

  // The empty domain: no bits, base 0, range [1, -1].
  SEnumDomain() = default;
  // The listed values (duplicates harmless), covering [smallest, largest].
  // Throws SError on an empty list or when the span exceeds kMaxWidth.
  explicit SEnumDomain(const std::vector<std::int64_t>& values);
  // Every value of [lo, hi]; empty when hi < lo. Throws SError when wider
  // than kMaxWidth.
  static SEnumDomain range(std::int64_t lo, std::int64_t hi);

  // Throws SError unless [lo, hi] (hi >= lo) holds at most kMaxWidth values.
  static void checkWidth(std::int64_t lo, std::int64_t hi);

  // --- queries ---------------------------------------------------------------

  bool empty() const noexcept { return max < min; }
  SIntRange getRange() const noexcept { return SIntRange{min, max}; }
  // The number of present values.
  std::uint64_t count() const noexcept;
  bool contains(std::int64_t v) const noexcept;
  bool covers(std::int64_t v) const noexcept;
  // The covered range [base, base + nbBits - 1], [1, -1] when nbBits is 0.
  SIntRange coveredRange() const noexcept;
  // Smallest present value >= v, or kSPlusInf when none.
  std::int64_t nextValue(std::int64_t v) const noexcept;
  // Largest present value <= v, or kSMinusInf when none.
  std::int64_t previousValue(std::int64_t v) const noexcept;
  // The present values in increasing order.
  std::vector<std::int64_t> values() const;

  // --- removal (each returns true when a value was removed) -----------------

  bool removeValue(std::int64_t v);
  // removeValue in list order.
  bool removeValueList(const std::vector<std::int64_t>& list);
  // Removes every value that other holds.
  bool removeValues(SEnumDomain other);
  // Removes every value of [lo, hi]; an empty request removes nothing.
  bool removeRange(std::int64_t lo, std::int64_t hi);
  // Removes every value above v.
  bool removeAbove(std::int64_t v);
  // Removes every value outside [lo, hi]; an empty request removes all.
  bool restrictRange(std::int64_t lo, std::int64_t hi);
  // Removes every value that other does not hold.
  bool intersect(const SEnumDomain& other);

  // --- growth and set operations --------------------------------------------

  // Inserts v, re-basing onto the hull of the covered range and v when v is
  // outside it; false when v was present already.
  bool addValue(std::int64_t v);
  // Adds the values of other; true when the number of values changed.
  bool unite(SEnumDomain other);
  // A new domain holding the values of both.
  static SEnumDomain unionOf(const SEnumDomain& a, const SEnumDomain& b);
  // A new domain, covering a's range, holding the values present in both.
  static SEnumDomain intersection(const SEnumDomain& a, const SEnumDomain& b);
  // A new domain over the hull of both covered ranges holding the values
  // present in exactly one of a and b (a \ b when b is a subset of a).
  static SEnumDomain difference(const SEnumDomain& a, const SEnumDomain& b);
  // True when both hold the same values (whatever their covered ranges).
  bool equals(const SEnumDomain& other) const;
  // d's values each increased by a: the bits are kept and the base moves;
  // the bounds move with saturating addition (an empty pair stays empty).
  static SEnumDomain shiftedCopy(const SEnumDomain& d, std::int64_t a);

  // Makes the bitset cover exactly [lo, hi], keeping the values inside it;
  // an empty request empties the domain (no bits, base 0, range [lo, hi]).
  void rebase(std::int64_t lo, std::int64_t hi);
  // Moves min up and max down onto present values ([1, -1] when none).
  void updateBounds() noexcept;

  // "{}" when empty, else the maximal runs of consecutive values:
  // "{1..3, 5, 7..9}".
  std::string print() const;
  std::string toString() const { return print(); }

  std::vector<std::uint64_t> words;
  std::uint64_t nbBits = 0;
  std::int64_t min = 1;
  std::int64_t max = -1;
  std::int64_t base = 0;

 private:
  bool testBit(std::uint64_t k) const noexcept { return (words[k >> 6] >> (k & 63)) & 1U; }
  void setBit(std::uint64_t k) noexcept { words[k >> 6] |= std::uint64_t{1} << (k & 63); }
  void clearBit(std::uint64_t k) noexcept { words[k >> 6] &= ~(std::uint64_t{1} << (k & 63)); }
  void maskLastWord() noexcept;
  void resizeBits(std::uint64_t bits);
  void shiftUp(std::uint64_t shift) noexcept;
  void shiftDown(std::uint64_t shift) noexcept;
  // First set bit at position >= k, or nbBits.
  std::uint64_t findFrom(std::uint64_t k) const noexcept;
  // Last set bit at position <= k, or UINT64_MAX.
  std::uint64_t findDownFrom(std::uint64_t k) const noexcept;
  // Complements every bit of the covered range.
  void flipAll() noexcept;
  // Clears the bits that mask, re-based onto this covered range, lacks; true
  // when one was set.
  bool keepOnly(const SEnumDomain& mask) noexcept;
};

// The state of an enumerated variable: presence flags and the value set.
struct SEnumState {
  std::uint8_t present = 0;
  std::uint8_t absent = 0;
  SEnumDomain domain;
};

}  // namespace vorlan
