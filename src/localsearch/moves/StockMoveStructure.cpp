/*
 * Binds one search's context, stock-sum index, targeting and generator together, and sizes the
 * mark bitset to the kernel's node count.
 */
#include "localsearch/moves/StockMoveStructure.h"

#include "localsearch/kernel/Dag.h"

namespace vorlan {

StockMoveStructure::StockMoveStructure(Dag& dag, const StockSumIndex& index, TargetingManager& targeting,
                                       RandomGenerator& random)
    : dag_(&dag), index_(&index), targeting_(&targeting), random_(&random) {
  marks_.resize(dag.kernel().nbNodes);
}

}  // namespace vorlan
