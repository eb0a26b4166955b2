// A bitset that remembers which bits it set, so that clearing costs time in
// proportion to what was touched: bit by bit when the touched bits are
// sparse in their range (fewer than one per 1024 bits), word by word over
// the touched range otherwise. Used as the "already queued" marks of work
// lists that are emptied and refilled many times.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class BitsetQueue {
public:
  BitsetQueue() = default;
  explicit BitsetQueue(std::uint64_t n) { resize(n); }

  // Sets bit i (i < size()) unless it is set; true when set now.
  bool pushIfAbsent(std::uint64_t i);
  bool test(std::uint64_t i) const noexcept { return (words_[i / 32] >> (i % 32) & 1u) != 0; }
  // Clears every touched bit and forgets them.
  void clear();
  // Changes the number of bits; bits at and beyond n are dropped (and
  // forgotten), new bits are clear.
  void resize(std::uint64_t n);

  std::uint64_t size() const noexcept { return size_; }
  // The bits set since the last clear, in the order they were set.
  const std::vector<std::uint64_t>& touched() const noexcept { return touched_; }
  // size() and 0 while nothing is touched.
  std::uint64_t minTouched() const noexcept { return minTouched_; }
  std::uint64_t maxTouched() const noexcept { return maxTouched_; }

private:
  std::vector<std::uint32_t> words_;  // bit i is bit i % 32 of word i / 32
  std::uint64_t size_ = 0;
  std::vector<std::uint64_t> touched_;
  std::uint64_t minTouched_ = 0;
  std::uint64_t maxTouched_ = 0;
};

}  // namespace vorlan
