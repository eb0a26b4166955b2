// The nodes of a kernel model split into three blocks: block 0 holds the
// violated constraints of kind eq or double_eq, block 1 the other violated
// constraints, block 2 every other node. Moving a node swaps it across the
// block boundaries in between, so membership updates cost constant time and
// a violated constraint can be drawn uniformly in constant time.
//
// Invariants: elements_ is a permutation of the nodes, positions_ its
// inverse; block b is [starts_[b], starts_[b + 1]) with starts_[3] = size.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class ViolationPartition {
public:
  static constexpr std::uint32_t kNbBlocks = 3;

  // Every node in block 2, in index order.
  void reset(std::uint32_t nbNodes);
  void moveToBlock(NodeIndex node, std::uint32_t block) noexcept;

  std::uint32_t blockOf(NodeIndex node) const noexcept;
  std::uint32_t blockStart(std::uint32_t block) const noexcept { return starts_[block]; }
  std::uint32_t blockEnd(std::uint32_t block) const noexcept { return starts_[block + 1]; }
  std::uint32_t blockSize(std::uint32_t block) const noexcept { return starts_[block + 1] - starts_[block]; }
  NodeIndex at(std::uint32_t position) const noexcept { return elements_[position]; }
  std::uint32_t positionOf(NodeIndex node) const noexcept { return positions_[node]; }
  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(elements_.size()); }

private:
  void swapPositions(std::uint32_t a, std::uint32_t b) noexcept;

  std::vector<NodeIndex> elements_;
  std::vector<std::uint32_t> positions_;
  std::array<std::uint32_t, kNbBlocks + 1> starts_{};
};

}  // namespace vorlan
