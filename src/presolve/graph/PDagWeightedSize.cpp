/*
 * Weighs each node by its operands and coefficients and adds the weights up over the whole graph.
 */
#include "presolve/graph/PDagWeightedSize.h"

#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

std::uint64_t nodeWeight(const PDag& dag, std::uint32_t i) {
  const std::uint64_t operands = dag.operands(i).size();
  // A family of 3 operands over a domain size of 10 weighs 1 + 3 * 10 = 31; its coefficients are
  // left out.
  if (dag.type(i) == kind::kCollectionFamily) {
    const auto& universe = static_cast<const DomainSizeDataSet&>(*dag.dataSet(i));
    return 1 + operands * static_cast<std::uint64_t>(universe.domainSize);
  }
  return 1 + operands + dag.coefficients(i).size();
}

std::uint64_t weightedSize(const PDag& dag, std::uint64_t multiplier) {
  std::uint64_t w = 0;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) w += nodeWeight(dag, i);
  return multiplier * w;
}

}  // namespace vorlan
