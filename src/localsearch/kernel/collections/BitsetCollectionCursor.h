// The ascending list of the set bits of a bitset, kept up to date from a
// watermark.
//
// A set decision visits its committed members in increasing order through
// one cursor over its committed membership bitset. The cursor trusts the
// entries of `positions` below `scannedBits`; the owner lowers the
// watermark to the lowest bit it changed (lowerWatermark), and refill
// rescans only from there.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class BitsetCollectionCursor {
public:
  BitsetCollectionCursor() = default;
  explicit BitsetCollectionCursor(const KernelBitset* bitset) noexcept : bitset_(bitset) {}

  // Watches another bitset; everything is rescanned at the next refill.
  void attach(const KernelBitset* bitset) noexcept;
  // No bit below `bit` changed since the last refill.
  void lowerWatermark(std::int64_t bit) noexcept;

  // Brings `positions` up to date and returns it: the indices of the set
  // bits, ascending. Correct when no bit below the watermark changed.
  const std::vector<std::int64_t>& refill();

  std::int64_t scannedBits() const noexcept { return scannedBits_; }
  const std::vector<std::int64_t>& positions() const noexcept { return positions_; }

private:
  const KernelBitset* bitset_ = nullptr;  // watched, not owned
  std::int64_t scannedBits_ = 0;          // entries of positions_ below it are valid
  std::vector<std::int64_t> positions_;   // ascending bit indices
};

}  // namespace vorlan
