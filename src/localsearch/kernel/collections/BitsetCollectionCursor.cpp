// Rescanning from a watermark: the entries below it stay, the population
// count sizes the list, and only the words from the watermark on are read.
#include "localsearch/kernel/collections/BitsetCollectionCursor.h"

#include <algorithm>
#include <bit>

namespace vorlan {

void BitsetCollectionCursor::attach(const KernelBitset* bitset) noexcept {
  bitset_ = bitset;
  scannedBits_ = 0;
}

void BitsetCollectionCursor::lowerWatermark(std::int64_t bit) noexcept { scannedBits_ = std::min(scannedBits_, bit); }

const std::vector<std::int64_t>& BitsetCollectionCursor::refill() {
  const std::int64_t bitCount = bitset_ != nullptr ? bitset_->bitCount : 0;
  if (scannedBits_ >= bitCount) return positions_;
  const std::int64_t from = std::max<std::int64_t>(scannedBits_, 0);
  const auto kept = static_cast<std::size_t>(std::lower_bound(positions_.begin(), positions_.end(), from) - positions_.begin());
  // Bits past the count in the last word are not members, even when set.
  std::size_t population = 0;
  const auto& all = bitset_->words;
  for (std::size_t w = 0; w < all.size(); ++w) {
    std::uint32_t word = all[w];
    const std::int64_t top = bitCount - static_cast<std::int64_t>(w) * 32;
    if (top < 32) word &= (std::uint32_t{1} << top) - 1;
    population += static_cast<std::size_t>(std::popcount(word));
  }
  positions_.resize(population);
  std::size_t next = kept;
  const auto& words = bitset_->words;
  for (std::size_t w = static_cast<std::size_t>(from >> 5); w < words.size() && next < population; ++w) {
    std::uint32_t word = words[w];
    if (w == static_cast<std::size_t>(from >> 5)) word &= ~std::uint32_t{0} << (from & 31);
    while (word != 0 && next < population) {
      const auto bit = static_cast<std::int64_t>(w * 32 + static_cast<std::size_t>(std::countr_zero(word)));
      if (bit >= bitCount) break;
      positions_[next++] = bit;
      word &= word - 1;
    }
  }
  scannedBits_ = bitCount;
  return positions_;
}

}  // namespace vorlan
