// Quantities attached to the values of a collection: split-delivery and
// dispatch models bound the sum over a collection of a quantity per value,
// held by an element (a decision or a constant) of an array q, by a
// constant K: fun_sum(C, v => q[v]) <= K (or K >= the sum), stated as a
// constraint or fixed to true. The table keeps, per collection, the
// element node of each value and the bound K, for the moves that dispatch
// quantities among collections.
//
// The matches are found on the presolve graph while the local search
// collects the model's structures; the table is filled once the kernel
// model exists and is read-only afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class PDag;

// The matches in node order: per match the bound, the collection node and
// the element node of each value 0, 1, ... (as many as the shorter of the
// array and the collection's values).
struct QuantitySumMatches {
  std::vector<double> capacities;
  std::vector<std::uint32_t> collections;
  std::vector<std::vector<std::int32_t>> elementNodes;
};

// The graph is only read. An array whose operands are not all boolean,
// integer or float decisions or constants gives no match.
QuantitySumMatches findCollectionQuantitySums(PDag& graph);

class CollectionQuantityTable {
public:
  // Fills the table from the matches (consumed); a later match for a
  // collection replaces an earlier one.
  void fill(const KernelDag& kernel, QuantitySumMatches matches);
  // The element node of the value's quantity in the collection, -1 when
  // none.
  std::int32_t elementNodeOf(NodeIndex collection, std::uint32_t value) const noexcept;
  bool hasElements(NodeIndex collection) const noexcept;
  // The bound of the collection's quantities, 0 without a match.
  double capacityOf(NodeIndex collection) const noexcept;

private:
  std::uint32_t positionOf(NodeIndex collection) const noexcept;

  const KernelDag* kernel_ = nullptr;
  std::vector<std::vector<std::int32_t>> elementNodes_;  // by collection position
  std::vector<double> capacities_;
};

}  // namespace vorlan
