// The function table of a NodeFunctionStructure: the ranks of the values
// of a one-parameter function over a finite interval of integers,
// tabulated once before the search.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/NumericConstants.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/functions/NodeFunction.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {

void NodeFunctionStructure::bind(const KernelDag&) {
  valueRanks.clear();
  sortedValues.clear();
  rankOfValue.clear();
}

void NodeFunctionStructure::fill(Dag& dag, NodeIndex node) {
  bind(dag.kernel());
  tableFilled = 1;
  const std::size_t count = hi >= lo ? static_cast<std::size_t>(hi - lo) + 1 : 0;
  valueRanks.assign(count, 0);
  sortedValues.push_back(numeric_constants::kNaN);
  // The defined values with their arguments; a NaN value keeps rank 0.
  std::vector<std::pair<double, std::int64_t>> values;
  values.reserve(count);
  const std::uint8_t integerArgument = KernelDag::kIntegerType;
  for (std::int64_t i = lo; i <= hi && count > 0; ++i) {
    const double argument = static_cast<double>(i);
    const double v = evaluateExternalCall(dag, node, &argument, &integerArgument, 1);
    if (!std::isnan(v)) values.emplace_back(v, i);
  }
  std::stable_sort(values.begin(), values.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::uint32_t rank = 0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const double v = values[k].first;
    if (k == 0 || v != sortedValues.back()) {  // -0 and +0 compare equal: one group
      rank = static_cast<std::uint32_t>(sortedValues.size());
      rankOfValue[v == 0 ? 0.0 : v] = rank;
      sortedValues.push_back(v);
    }
    valueRanks[static_cast<std::size_t>(values[k].second - lo)] = rank;
  }
}

void fillFunctionTables(Dag& dag) {
  const KernelDag& k = dag.kernel();
  for (NodeIndex node = 0; node < k.nbNodes; ++node) {
    if (k.kind[node] != kind::kFunction) continue;
    const auto* table = dynamic_cast<const NodeFunctionStructure*>(k.structure(node));
    // The one write to a bound descriptor, before any search reads it.
    if (table != nullptr && table->tableFilled == 0) const_cast<NodeFunctionStructure*>(table)->fill(dag, node);
  }
}

}  // namespace vorlan
