#include "localsearch/collections/PackingWeightFunctions.h"

#include <cmath>

#include "localsearch/collections/CollectionVarFixedFields.h"

namespace vorlan {

void PackingWeightFunction::addSumNode(NodeIndex sum, NodeIndex collection, NodeIndex function) {
  if (sumNodes.emplace(collection, sum).second) collections.push_back(collection);
  if (functions.insert(function).second && functions.size() == 1) firstFunction = function;
}

std::int64_t PackingWeightFunction::sumNodeOf(NodeIndex collection) const noexcept {
  const auto it = sumNodes.find(collection);
  return it == sumNodes.end() ? -1 : static_cast<std::int64_t>(it->second);
}

long long packingWeightToInt(double x) noexcept {
  constexpr long long kMax = std::numeric_limits<long long>::max();
  if (std::isnan(x)) return std::numeric_limits<long long>::min();
  if (x >= 9223372036854775808.0) return kMax;
  if (x <= -9223372036854775808.0) return -kMax;
  return static_cast<long long>(x);
}

// Detection is not written yet: no weight function is ever recorded.
void detectPackingWeightFunctions(CollectionVarFixedFields& /*fields*/, Dag& /*dag*/) {}

// The rows are not filled yet: no collection has a weight function.
void CollectionVarFixedFields::forEachIntWeightFunction(
    NodeIndex /*collection*/, const std::function<void(const PackingWeightFunction&)>& /*callback*/,
    std::uint32_t /*level*/) const {}

void CollectionVarFixedFields::forEachFloatWeightFunction(
    NodeIndex /*collection*/, const std::function<void(const PackingWeightFunction&)>& /*callback*/,
    std::uint32_t /*level*/) const {}

}  // namespace vorlan
