// Small tests of the kernel model's nodes by kind, shared by the rule
// detections and the parts of the local search that size arrays.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {

// "array_of_arrays", "array", "const_array", "collection_family",
// "compact_array" or "interval_array".
inline bool isArrayNode(const KernelDag& kernel, NodeIndex node) noexcept {
  const NodeKind k = kernel.kind[node];
  return k == kind::kArrayOfArrays || k == kind::kArray || k == kind::kConstArray || k == kind::kCollectionFamily ||
         k == kind::kCompactArray || k == kind::kIntervalArray;
}

// "const_array" or "compact_array": arrays whose values are constants kept
// by the model rather than operands.
inline bool isConstantArrayNode(const KernelDag& kernel, NodeIndex node) noexcept {
  const NodeKind k = kernel.kind[node];
  return k == kind::kConstArray || k == kind::kCompactArray;
}

// A "boolean" decision.
inline bool isBooleanDecision(const KernelDag& kernel, NodeIndex node) noexcept {
  return kernel.kind[node] == kind::kBoolean;
}

// A "boolean", "integer" or "float" decision.
inline bool isScalarDecisionNode(const KernelDag& kernel, NodeIndex node) noexcept {
  const NodeKind k = kernel.kind[node];
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat;
}

// The number of constant values of a "const_array" or a "compact_array"
// (saturated at the largest 32-bit value), the number of operands of any
// other node.
inline std::uint32_t arrayLength(const KernelDag& kernel, NodeIndex node) noexcept {
  constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
  switch (kernel.kind[node]) {
    case kind::kConstArray:
      return static_cast<std::uint32_t>(std::min<std::size_t>(kernel.coefficientsOf(node).size(), kMax));
    case kind::kCompactArray: {
      const auto* s = dynamic_cast<const NodeCompactArrayStructure*>(kernel.structure(node));
      if (s == nullptr || s->runs.empty()) return 0;
      // The closing run starts at the array's length.
      return static_cast<std::uint32_t>(std::clamp<std::int64_t>(s->runs.back().start, 0, kMax));
    }
    default: return kernel.nbChildren(node);
  }
}

// The number of values a "list" or "set" decision ranges over (0 to n - 1);
// 0 for a node without a collection descriptor.
inline std::uint32_t collectionDomainSize(const KernelDag& kernel, NodeIndex node) noexcept {
  const auto* s = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(node));
  return s != nullptr ? s->domainSize : 0;
}

}  // namespace vorlan
