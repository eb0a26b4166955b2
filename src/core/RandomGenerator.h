#pragma once
// The engines' single source of randomness: a 32-bit linear congruential
// generator whose arithmetic is fixed to the bit, so that a seed replays the
// same search on every machine, plus the sampling helpers built on it and the
// index permutations they (and many engine structures) work on.
//
// Reproducibility rests on knowing exactly when a draw consumes a step: every
// operation below says when it leaves the state untouched, and callers depend
// on it. Ranges are mapped with a multiply-shift ((n * state) >> 32), never a
// division, which keeps a draw to three multiplications.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vorlan {

class RandomGenerator;

// A permutation of 0 .. size-1 with its inverse, and an active prefix
// items[0 .. top). Items and positions share one allocation of 2 * size words,
// positions following items.
// Invariant: positions[items[p]] == p for every p < size, and top <= size.
class IndexedPermutation {
 public:
  IndexedPermutation() = default;
  IndexedPermutation(IndexedPermutation&& other) noexcept;
  IndexedPermutation& operator=(IndexedPermutation&& other) noexcept;
  IndexedPermutation(const IndexedPermutation&) = delete;
  IndexedPermutation& operator=(const IndexedPermutation&) = delete;
  ~IndexedPermutation() = default;

  // Makes the permutation the identity over n items with an empty active
  // prefix. Reallocates only when n differs from the current size.
  void reset(uint32_t n);

  // Takes item (< size) out of the active prefix by swapping it with the last
  // active item; an item already outside the prefix is left alone. Returns the
  // new top.
  uint32_t remove(uint32_t item);

  // Puts item (< size) into the active prefix by swapping it with the first
  // inactive item; an item already inside the prefix is left alone. Returns
  // the new top.
  uint32_t insert(uint32_t item);

  // Whether item (< size) lies in the active prefix.
  bool contains(uint32_t item) const { return position(item) < top_; }

  // Fisher-Yates over the active prefix; positions follow. A position with a
  // single candidate left draws nothing from rng.
  void shuffle(RandomGenerator& rng);

  // Frees the storage; the permutation is then empty (size and top 0).
  void release();

  // Sets the length of the active prefix; requires top <= size.
  void setTop(uint32_t top) {
    assert(top <= size_);
    top_ = top;
  }

  const uint32_t* items() const { return items_.get(); }
  const uint32_t* positions() const { return items_.get() + size_; }
  uint32_t item(uint32_t p) const {
    assert(p < size_);
    return items_[p];
  }
  uint32_t position(uint32_t item) const {
    assert(item < size_);
    return items_[size_ + item];
  }
  uint32_t top() const { return top_; }
  uint32_t size() const { return size_; }

 private:
  void swapPositions(uint32_t p, uint32_t q);

  std::unique_ptr<uint32_t[]> items_;  // 2 * size_ words: items, then positions
  uint32_t top_ = 0;
  uint32_t size_ = 0;
};

// Items and positions over n entries as in IndexedPermutation, followed in the
// same allocation by m counters in which users keep group boundaries (group g
// is items[counter[g] .. counter[g+1])). Copying duplicates the allocation.
class IndexedPartition {
 public:
  IndexedPartition() = default;
  IndexedPartition(const IndexedPartition& other);
  IndexedPartition& operator=(const IndexedPartition& other);
  IndexedPartition(IndexedPartition&& other) noexcept;
  IndexedPartition& operator=(IndexedPartition&& other) noexcept;
  ~IndexedPartition() = default;

  // Reallocates 2n + m words (always, even for the same shape), sets the
  // identity on items and positions, and every counter to 0.
  void reset(uint32_t n, uint32_t m);

  uint32_t* items() { return storage_.get(); }
  const uint32_t* items() const { return storage_.get(); }
  uint32_t* positions() { return storage_.get() + size_; }
  const uint32_t* positions() const { return storage_.get() + size_; }
  uint32_t* counters() { return storage_.get() + 2 * std::size_t{size_}; }
  const uint32_t* counters() const { return storage_.get() + 2 * std::size_t{size_}; }
  uint32_t size() const { return size_; }
  uint32_t counterCount() const { return counterCount_; }

 private:
  std::size_t wordCount() const { return 2 * std::size_t{size_} + counterCount_; }

  std::unique_ptr<uint32_t[]> storage_;  // items, positions, counters
  uint32_t size_ = 0;
  uint32_t counterCount_ = 0;
};

// Owned by one engine object and moved, never shared or copied; moving
// transfers the state and both scratch caches. Not thread-safe.
class RandomGenerator {
 public:
  // Fixed-size set of 2^j bits over 32-bit words, used by sampleFloyd.
  // Invariant while cached: every bit is clear between samples.
  class Bitset {
   public:
    explicit Bitset(uint64_t bitCount) : words_((bitCount + 31) / 32, 0), bitCount_(bitCount) {}

    uint64_t bitCount() const { return bitCount_; }
    const std::vector<uint32_t>& words() const { return words_; }
    bool test(uint32_t i) const { return (words_[i >> 5] >> (i & 31)) & 1u; }
    void set(uint32_t i) { words_[i >> 5] |= 1u << (i & 31); }
    void reset(uint32_t i) { words_[i >> 5] &= ~(1u << (i & 31)); }
    void clear();

   private:
    std::vector<uint32_t> words_;
    uint64_t bitCount_;
  };

  static constexpr uint32_t kMultiplier = 1664525u;
  static constexpr uint32_t kIncrement = 1013904223u;

  explicit RandomGenerator(uint32_t seed) : state_(seed) {}
  RandomGenerator(RandomGenerator&&) noexcept = default;
  RandomGenerator& operator=(RandomGenerator&&) noexcept = default;
  RandomGenerator(const RandomGenerator&) = delete;
  RandomGenerator& operator=(const RandomGenerator&) = delete;
  ~RandomGenerator() = default;

  uint32_t state() const { return state_; }
  // Continues from a state that was advanced elsewhere by the same rule
  // (the local-search handlers draw on a raw 32-bit state).
  void setState(uint32_t state) { state_ = state; }
  // The state word itself, for structures that draw from this generator's
  // sequence on their own (the node heights of step-function skip lists).
  uint32_t* stateWord() { return &state_; }

  // One step: state = state * 1664525 + 1013904223 (mod 2^32). Returns the
  // new state.
  uint32_t next() {
    state_ = state_ * kMultiplier + kIncrement;
    return state_;
  }

  // A value in [0, n); 0 without a step when n < 2.
  uint32_t below(uint32_t n) {
    if (n < 2) return 0;
    return static_cast<uint32_t>((uint64_t{n} * next()) >> 32);
  }

  // A value in [a, b] for a <= b; a without a step when a == b. The result is
  // clamped into [a, b] against rounding.
  double uniform(double a, double b) {
    if (a == b) return a;
    const double value = a + (b - a) * unitFromState(next());
    if (value < a) return a;
    if (value > b) return b;
    return value;
  }

  // A standard normal value (Box-Muller, cosine branch), consuming two steps
  // per attempt; an attempt whose first uniform is 0 is repeated.
  float normal();

  // An index of [0, n) other than current, uniform over the n - 1 others.
  // Requires n >= 1 and current < n. For n <= 2 the answer is forced and no
  // step is made (for n == 1 the result is current itself).
  uint32_t other(uint32_t n, uint32_t current) {
    assert(n >= 1 && current < n);
    if (n <= 2) {
      const uint32_t r = current + 1;
      return r < n ? r : r - n;
    }
    // 64-bit so that current + 1 + draw cannot wrap when n is near 2^32.
    const uint64_t r = uint64_t{current} + 1 + ((uint64_t{n - 1} * next()) >> 32);
    return static_cast<uint32_t>(r < n ? r : r - n);
  }

  // A value of [lo, hi]; lo when lo >= hi. The width hi - lo + 1 is taken
  // modulo 2^32, so ranges of 2^32 values or more draw from that residue
  // (lo without a step when it is 0 or 1).
  int64_t inRange(int64_t lo, int64_t hi) {
    if (lo >= hi) return lo;
    // Unsigned: hi - lo overflows int64 for wide ranges.
    const auto span = static_cast<uint32_t>(static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1);
    if (span <= 1) return lo;
    const uint64_t offset = (uint64_t{span} * next()) >> 32;
    return static_cast<int64_t>(static_cast<uint64_t>(lo) + offset);
  }

  // A value of [lo, hi] other than current, uniform over the others; lo when
  // hi <= lo. Requires lo <= current <= hi and hi - lo < 2^32. No step when
  // the range has two values.
  int64_t otherInRange(int64_t lo, int32_t hi, int32_t current);

  // Uniform shuffle in place (Fisher-Yates from the front); one step per
  // position but the last. Requires fewer than 2^32 entries.
  void shuffle(std::vector<uint32_t>& values);

  // Writes k distinct values of [0, n), in uniformly random order, into out.
  // Requires k <= n and out.size() == k (for n <= 1 the only value is 0).
  // Samples of more than 50 values from fewer than 20000 draw from a cached
  // permutation; everything else goes through sampleFloyd.
  void sampleDistinct(uint32_t n, uint32_t k, std::vector<uint32_t>& out);

  // Same contract as sampleDistinct, always by Floyd's method over a cached
  // bitset: on the sample when k <= 0.75 n, on its complement otherwise.
  // Leaves every cached bitset clear.
  void sampleFloyd(uint32_t n, uint32_t k, std::vector<uint32_t>& out);

  // The cached permutation of n's size class (size ceil(1.1^i) for the
  // smallest i with 1.1^i >= n, so size >= n), every item active. Its order
  // is whatever earlier users left. Missing classes are created as identities.
  // Requires n <= 4009617610 (the largest class size that fits 32 bits). The
  // reference is valid until a larger class is requested.
  IndexedPermutation& permutationFor(uint32_t n);

  // The cached clear bitset of 2^c bits, c the smallest with 2^c >= n
  // (c = 0 for n <= 1). The caller must leave it clear. The reference is
  // valid until a larger class is requested.
  Bitset& bitsetFor(uint32_t n);

  std::size_t permutationClassCount() const { return permutations_.size(); }
  std::size_t bitsetClassCount() const { return bitsets_.size(); }

 private:
  // Maps a state to [0, 1] with 31-bit resolution.
  static double unitFromState(uint32_t s) {
    return static_cast<double>((uint64_t{s} * 2147483647u) >> 32) / 2147483647.0;
  }

  void sampleFloydOnSample(uint32_t n, uint32_t k, Bitset& marks, std::vector<uint32_t>& out);
  void sampleFloydOnComplement(uint32_t n, uint32_t k, Bitset& marks, std::vector<uint32_t>& out);
  void sampleFromPermutation(uint32_t n, uint32_t k, std::vector<uint32_t>& out);

  uint32_t state_;
  std::vector<IndexedPermutation> permutations_;  // entry i: size class i
  std::vector<Bitset> bitsets_;                   // entry j: 2^j bits, all clear
};

}  // namespace vorlan
