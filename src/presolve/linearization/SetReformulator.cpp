#include "presolve/linearization/SetReformulator.h"

#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

// The element states of one set decision.
struct SetElementCounts {
  std::int64_t universe = 0;  // n
  std::int64_t fixed = 0;     // required + excluded
  std::int64_t free() const noexcept { return universe - fixed; }
};

std::int64_t setUniverseSize(const PDag& dag, std::uint32_t set) {
  const auto* data = dynamic_cast<const DomainSizeDataSet*>(dag.dataSet(set));
  if (data != nullptr) return data->domainSize;
  const auto* domain = dynamic_cast<const DecisionCollectionDomain*>(dag.domain(set));
  return domain != nullptr ? domain->domainSize() : 0;
}

SetElementCounts setElementCounts(const PDag& dag, std::uint32_t set) {
  SetElementCounts counts;
  counts.universe = setUniverseSize(dag, set);
  if (const auto* domain = dynamic_cast<const DecisionCollectionDomain*>(dag.domain(set))) {
    counts.fixed = static_cast<std::int64_t>(domain->nbIn()) + static_cast<std::int64_t>(domain->nbOut());
  }
  return counts;
}

bool isVariadicFunctionKind(NodeKind type) noexcept {
  switch (type) {
    case kind::kFunSum:
    case kind::kFunProduct:
    case kind::kFunMin:
    case kind::kFunMax:
    case kind::kFunAnd:
    case kind::kFunOr:
    case kind::kFunXor:
      return true;
    default:
      return false;
  }
}

}  // namespace

SetReformulator::SetReformulator(Preprocessor& preprocessor, PDag& dag, bool checkLimits, std::int32_t maxRange,
                                 std::int32_t maxNbSets, std::int32_t maxSetDomainsSum, double countUnionLimit)
    : Reformulator(preprocessor, dag),
      checkLimits_(checkLimits),
      maxRange_(maxRange),
      maxNbSets_(maxNbSets),
      maxSetDomainsSum_(maxSetDomainsSum),
      countUnionLimit_(countUnionLimit) {}

std::uint32_t SetReformulator::nbElements(std::int32_t collection) const {
  return static_cast<std::uint32_t>(rows_[collection].size());
}

bool SetReformulator::isReformulated(std::int32_t collection) const { return rows_.count(collection) != 0; }

PNode SetReformulator::containsLiteral(std::int32_t collection, std::uint32_t element) {
  return rows_.at(collection).at(element);
}

const std::vector<PNode>* SetReformulator::literalRow(std::int32_t collection) const {
  const auto it = rows_.find(collection);
  return it == rows_.end() ? nullptr : &it->second;
}

bool isSetLinearizationWithinLimits(const PDag& dag, std::int64_t maxFree, std::int64_t maxNbSets,
                                    std::int64_t maxSetDomainsSum, std::int64_t maxVariadicSum) {
  std::int64_t position = 1;
  std::int64_t freeTotal = 0;
  std::int64_t variadicTotal = 0;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const NodeKind type = dag.type(i);
    if (type == kind::kSet) {
      const SetElementCounts counts = setElementCounts(dag, i);
      const std::int64_t free = counts.free();
      if (free != 0 && position > maxNbSets) return false;
      if (free > maxFree) return false;
      freeTotal += free;
      ++position;
    } else if (isVariadicFunctionKind(type) && !dag.operands(i).empty()) {
      const std::uint32_t first = dag.operands(i)[0];
      if (dag.type(first) == kind::kSet) variadicTotal += setUniverseSize(dag, first);
    }
  }
  return freeTotal <= maxSetDomainsSum && variadicTotal <= maxVariadicSum;
}

}  // namespace vorlan
