// MoveSetPrecedencePacking: repacks a window of consecutive sets of a
// precedence-packing family (PrecedencePacking.h) around a chosen set.
//
// The move picks a set (one that helps a violated constraint when the
// solution is infeasible, else a non-empty one), draws one of its
// partition, disjoint and cover memberships, and asks the precedence-
// packing structure of that constraint's family to repack the window of
// `windowWidth` around the set, in the move's direction and mode:
// - "Simple": empty the window, refill it greedily;
// - "TopoSort-All": empty the window, place its blocks back in
//   topological order (families with allocation costs only);
// - "TopoSort-Ancestors": take a free block of the window out with its
//   ancestors and place them back in topological order (idem).
// Its name is <width>-<LR|RL>-<mode>-MoveSetPrecedencePacking. apply
// returns the structure's answer; refusals return false, leaving any
// tentative change to the caller's rollback.
#pragma once

#include <cstdint>
#include <string>

#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionVarMoveStructure;

class MoveSetPrecedencePacking final : public Move {
public:
  MoveSetPrecedencePacking(const std::string& baseName, int weight, CollectionVarMoveStructure& structure,
                           std::int32_t windowWidth, std::int32_t direction, std::int32_t topological,
                           std::int32_t allItems);
  bool apply(HeuristicPulsar* pulsar) override;

  // "Simple", "TopoSort-All" or "TopoSort-Ancestors".
  static const char* modeName(std::int32_t topological, std::int32_t allItems) noexcept;

  // The window of the last apply that reached the structure (-1 before).
  std::int64_t lastFirst() const noexcept { return lastFirst_; }
  std::int64_t lastLast() const noexcept { return lastLast_; }

private:
  CollectionVarMoveStructure* structure_;
  std::int32_t windowWidth_;
  std::int32_t direction_;
  std::int32_t topological_;
  std::int32_t allItems_;
  std::int64_t lastFirst_ = -1;
  std::int64_t lastLast_ = -1;
};

}  // namespace vorlan
