// Where the decisions of a kernel model appear inside the weighted sums
// that stock nodes read, so that the stock moves can go from a decision to
// every stock it feeds, and through which sum and term.
//
// A "settable" node is a decision (boolean, integer, float, list, set or
// interval) or a node marked in the targeting index. The index holds:
// - the stock nodes, in node order;
// - the sum bitset: one bit per node, set for every scalar_sum node all of
//   whose children are settable (so also for one without children);
// - the occurrences: for each stock s, each child position j of s whose
//   child is a scalar_sum with at least one child, and each term position
//   k of that sum whose child c is settable, the triple (s, j, k) filed
//   under c. They are stored as compressed rows in node order: row c is
//   [rowStart()[c], rowStart()[c + 1]) of occurrences(), its triples in
//   the order above.
//
// Built once per model and only read afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class TargetingIndex;

// A term of a sum read by a stock: the stock node, the sum's child position
// in the stock and the term's child position in the sum.
struct StockSumOccurrence {
  NodeIndex stock = 0;
  std::uint32_t sumPosition = 0;
  std::uint32_t termPosition = 0;

  bool operator==(const StockSumOccurrence&) const = default;
};

class StockSumIndex {
public:
  // `kernel` must be finalised.
  StockSumIndex(const KernelDag& kernel, const TargetingIndex& targeting);
  // The same over an explicit set of marked nodes (one bit per node).
  StockSumIndex(const KernelDag& kernel, const KernelBitset& marked);
  StockSumIndex(const StockSumIndex&) = delete;
  StockSumIndex& operator=(const StockSumIndex&) = delete;

  const std::vector<NodeIndex>& stocks() const noexcept { return stocks_; }
  // The marked nodes the index was built over (one bit per node).
  const KernelBitset& markedNodes() const noexcept { return marked_; }
  // Words of 32 bits, (nbNodes + 31) / 32 of them; bits past the node count
  // are clear.
  const KernelBitset& sums() const noexcept { return sums_; }
  bool isIndexedSum(NodeIndex node) const noexcept { return sums_.test(node); }
  // nbNodes + 1 entries, the last one the number of occurrences.
  const std::vector<std::uint32_t>& rowStart() const noexcept { return rowStart_; }
  const std::vector<StockSumOccurrence>& occurrences() const noexcept { return occurrences_; }
  std::span<const StockSumOccurrence> occurrencesOf(NodeIndex node) const noexcept {
    return {occurrences_.data() + rowStart_[node], occurrences_.data() + rowStart_[node + 1]};
  }

private:
  void markSums(const KernelDag& kernel, const KernelBitset& marked);
  void fileOccurrences(const KernelDag& kernel, const KernelBitset& marked);

  std::vector<NodeIndex> stocks_;
  KernelBitset marked_;
  KernelBitset sums_;
  std::vector<std::uint32_t> rowStart_;
  std::vector<StockSumOccurrence> occurrences_;
};

}  // namespace vorlan
