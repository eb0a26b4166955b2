#include "localsearch/kernel/evaluation/ViolationPartition.h"

#include <numeric>

namespace vorlan {

void ViolationPartition::reset(std::uint32_t nbNodes) {
  elements_.resize(nbNodes);
  positions_.resize(nbNodes);
  std::iota(elements_.begin(), elements_.end(), NodeIndex{0});
  std::iota(positions_.begin(), positions_.end(), std::uint32_t{0});
  starts_ = {0, 0, 0, nbNodes};
}

std::uint32_t ViolationPartition::blockOf(NodeIndex node) const noexcept {
  const std::uint32_t p = positions_[node];
  std::uint32_t b = 0;
  while (p >= starts_[b + 1]) ++b;
  return b;
}

void ViolationPartition::swapPositions(std::uint32_t a, std::uint32_t b) noexcept {
  const NodeIndex x = elements_[a];
  const NodeIndex y = elements_[b];
  elements_[a] = y;
  elements_[b] = x;
  positions_[y] = a;
  positions_[x] = b;
}

// Each boundary crossed costs one swap: the node trades places with the
// element at the edge of its block, and the boundary moves past it.
void ViolationPartition::moveToBlock(NodeIndex node, std::uint32_t block) noexcept {
  std::uint32_t b = blockOf(node);
  while (b < block) {
    swapPositions(positions_[node], starts_[b + 1] - 1);
    --starts_[b + 1];
    ++b;
  }
  while (b > block) {
    swapPositions(positions_[node], starts_[b]);
    ++starts_[b];
    --b;
  }
}

}  // namespace vorlan
