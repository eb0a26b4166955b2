// The search of the arc bounder for the solutions its bound speaks of: a
// depth-first branch and cut over the arc LP, run once probing and the
// optimality check have left a gap on a small model.
//
// Probing proves bounds from the leaves of a shallow tree and keeps no
// solution; on a small model the proven value is then often that of a tour
// no heuristic found. The search completes the tree: every node runs the
// bounder's quiet cut-and-price, a node whose bound reaches the distance
// upper bound is pruned, an integral node whose routes the model accepts is
// a solution handed to the bounder's callbacks (which lower the upper bound
// through the task), and any other node branches on its fractional arc of
// largest value, at 1 first. A node whose LP gives no bound, or an
// integral one whose routes the model refuses, is left unexplored: the
// search then finds solutions but proves nothing, and it reports no bound.
//
// Every fixing a node makes is undone before it returns, so the bounder's
// LP leaves the search as it came in (with the columns and cuts it gained,
// which hold at every node).
#pragma once

#include <cstdint>

namespace vorlan {

class VrpArcsBounderEngine;

class VrpArcsTreeSearch {
public:
  // The bounder is not owned and must outlive the search; its LP must
  // exist.
  explicit VrpArcsTreeSearch(VrpArcsBounderEngine& bounder) : bounder_(bounder) {}

  // Searches the subtree of the LP's current bounds; returns when it is
  // exhausted or the bounder is stopped.
  void run() { searchNode(); }

  // The nodes processed so far, and the solutions handed out.
  std::uint64_t nodes() const noexcept { return nodes_; }
  std::uint64_t solutions() const noexcept { return solutions_; }

private:
  void searchNode();
  // The routes of an integral node, to the callbacks when the model
  // accepts them.
  void offerRoutes();

  VrpArcsBounderEngine& bounder_;
  std::uint64_t nodes_ = 0;
  std::uint64_t solutions_ = 0;
};

}  // namespace vorlan
