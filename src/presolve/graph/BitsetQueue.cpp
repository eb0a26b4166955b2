/*
 * Keeps the bits, the list of set positions and their range in step, so that clearing can choose
 * between visiting single bits and wiping whole words.
 */
#include "presolve/graph/BitsetQueue.h"

#include <algorithm>

namespace vorlan {

namespace {

// Bits from..to of one word (0 <= from <= to < 32).
std::uint32_t maskOf(std::uint64_t from, std::uint64_t to) noexcept {
  // Shifting a 32-bit value by 32 is undefined, hence the case for 31. From 3 to 5 gives 0x3F
  // without 0x07, which is 0x38.
  const std::uint32_t upTo = to == 31 ? 0xFFFFFFFFu : (1u << (to + 1)) - 1u;
  return upTo & ~((1u << from) - 1u);
}

}  // namespace

bool BitsetQueue::pushIfAbsent(std::uint64_t i) {
  if (test(i)) return false;
  words_[i / 32] |= 1u << (i % 32);
  touched_.push_back(i);
  minTouched_ = std::min(minTouched_, i);
  maxTouched_ = std::max(maxTouched_, i);
  return true;
}

void BitsetQueue::clear() {
  if (touched_.empty()) return;
  const std::uint64_t range = maxTouched_ - minTouched_ + 1;
  // Two touched bits, 0 and 5000, span 5001 positions; 2 * 1024 is less, so they are cleared
  // singly.
  if (range > 1024 && touched_.size() * 1024 < range) {
    for (const std::uint64_t i : touched_) words_[i / 32] &= ~(1u << (i % 32));
  } else {
    const std::uint64_t first = minTouched_ / 32;
    const std::uint64_t last = maxTouched_ / 32;
    if (first == last) {
      words_[first] &= ~maskOf(minTouched_ % 32, maxTouched_ % 32);
    } else {
      words_[first] &= ~maskOf(minTouched_ % 32, 31);
      std::fill(words_.begin() + static_cast<std::ptrdiff_t>(first + 1),
                words_.begin() + static_cast<std::ptrdiff_t>(last), 0u);
      words_[last] &= ~maskOf(0, maxTouched_ % 32);
    }
  }
  // An empty range has its minimum at the size, so the next push lowers it.
  minTouched_ = size_;
  maxTouched_ = 0;
  touched_.clear();
}

void BitsetQueue::resize(std::uint64_t n) {
  if (n < size_) {
    std::erase_if(touched_, [n](std::uint64_t i) { return i >= n; });
    if (minTouched_ >= n) {
      minTouched_ = n;
      maxTouched_ = 0;
    } else if (maxTouched_ >= n) {
      // After shrinking, this is an upper limit and need not be a touched bit itself.
      maxTouched_ = n - 1;
    }
  } else if (touched_.empty()) {
    minTouched_ = n;
  }
  words_.resize((n + 31) / 32, 0u);
  size_ = n;
  // Clears dropped bits that share the last kept word, or they would reappear on growth. For n =
  // 40, the second word keeps bits 0 to 7.
  if (n % 32 != 0) words_.back() &= maskOf(0, n % 32 - 1);
}

}  // namespace vorlan

