// The per-search state of the moves on the sums that stock nodes read: the
// search's context, targeting and generator beside one of the model's
// stock-sum indexes, a bitset of the nodes the current move has marked and
// the stock it is working on.
//
// A search builds one over each stock-sum index of its model. The index,
// the context, the targeting manager and the generator must outlive it.
#pragma once

#include <cstdint>

#include "localsearch/kernel/KernelDag.h"

namespace vorlan {

class Dag;
class RandomGenerator;
class StockSumIndex;
class TargetingManager;

class StockMoveStructure {
public:
  // Starts with every mark clear and no current stock.
  StockMoveStructure(Dag& dag, const StockSumIndex& index, TargetingManager& targeting, RandomGenerator& random);
  StockMoveStructure(const StockMoveStructure&) = delete;
  StockMoveStructure& operator=(const StockMoveStructure&) = delete;

  Dag& dag() const noexcept { return *dag_; }
  const StockSumIndex& index() const noexcept { return *index_; }
  TargetingManager& targeting() const noexcept { return *targeting_; }
  RandomGenerator& random() const noexcept { return *random_; }
  // One bit per kernel node; the bits past the node count are clear.
  const KernelBitset& marks() const noexcept { return marks_; }
  // -1 while no stock is being worked on.
  std::int32_t currentStock() const noexcept { return currentStock_; }

private:
  Dag* dag_;
  const StockSumIndex* index_;
  TargetingManager* targeting_;
  RandomGenerator* random_;
  KernelBitset marks_;
  std::int32_t currentStock_ = -1;
};

}  // namespace vorlan
