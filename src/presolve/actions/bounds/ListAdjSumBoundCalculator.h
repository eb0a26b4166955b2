// The action that bounds the length of a Hamiltonian path or tour written as
// an adjacency sum.
//
// list_adj_sum(range(0, n - 1), L, (x, y) -> M[x][y]) over a list L that
// holds all n values of its domain is the cost of the path L[0], ..., L[n-1]
// through the n x n constant matrix M; with the closing arc
// M[L[n-1]][L[0]] beside it in a sum, the two make a tour. Interval
// propagation only sees n - 1 independent lookups; this action bounds the
// node (a path) or the sum (a tour) by the cheapest and the most expensive
// Hamiltonian path or tour, through OneTreeBound. It writes bounds only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

// What a qualifying list_adj_sum reads: the list, the matrix node and n.
struct AdjacencyPath {
  PNode list;
  PNode matrix;
  std::uint32_t n = 0;
};

class ListAdjSumBoundCalculator final : public PAction<void> {
public:
  static constexpr std::uint32_t kMinCities = 3;
  static constexpr std::uint32_t kMaxCities = 2000;

  // `dag` is not owned and must outlive the action.
  explicit ListAdjSumBoundCalculator(PDag& dag) noexcept : dag_(&dag) {}

  // Visits the nodes present at the start, by increasing index, and bounds
  // every qualifying list_adj_sum; runs rounding toward minus infinity
  // (restored on return).
  void run() override;
  std::string name() const override { return "ListAdjSumBoundCalculator"; }

  // The steps, public for the tests.
  // True when `node` is list_adj_sum(range(0, n - 1), L, (x, y) -> at(M, x,
  // y)) with L a list decision of domain size n in [3, 2000] whose domain
  // holds at least n elements, and M an array_of_arrays of n constant rows
  // (const_array or compact_array) of n finite values each; fills `path`.
  static bool readPath(PNode node, AdjacencyPath& path);
  // The sums among the node's parents that hold the closing arc
  // at(M, at(L, n - 1), at(L, 0)), each with the first such operand.
  void findClosingTerms(PNode node, const AdjacencyPath& path);
  const std::vector<PNode>& closingSums() const noexcept { return closingSums_; }
  const std::vector<PNode>& closingTerms() const noexcept { return closingTerms_; }
  // Bounds the node (no closing term) or each closing sum.
  void bound(PNode node, const AdjacencyPath& path);
  // The sum's bounds intersected with its constant, its other operands and
  // the tour's [lower, upper] (rounded inward for an integer sum); one
  // occurrence of `node` and one of `term` are left out of the operands,
  // which the tour stands for.
  static void boundClosingSum(PNode sum, PNode node, PNode term, DoubleInterval tour);

private:
  PDag* dag_;
  std::vector<PNode> closingSums_;
  std::vector<PNode> closingTerms_;
};

}  // namespace vorlan
