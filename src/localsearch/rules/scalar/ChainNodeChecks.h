// Node tests the chain detectors share when they read the kernel model:
// value types, decisions and integer constants, for integer (T = long long)
// or floating (T = double) chains.
#pragma once

#include <type_traits>

#include "localsearch/kernel/dag/KernelDag.h"
#include "model/NodeKinds.h"

namespace vorlan::chain_node_checks {

inline bool integerTyped(const KernelDag& k, NodeIndex node) { return k.valueType[node] != KernelDag::kFloatType; }

// Whether the node's values suit a chain over T: any node for floating
// chains, integer-valued nodes for integer chains.
template <class T>
bool valueTyped(const KernelDag& k, NodeIndex node) {
  if constexpr (std::is_same_v<T, double>) {
    (void)k;
    (void)node;
    return true;
  } else {
    return integerTyped(k, node);
  }
}

// Boolean and integer decisions; float decisions only in floating chains.
template <class T>
bool isDecision(const KernelDag& k, NodeIndex node) {
  const NodeKind kd = k.kind[node];
  if (kd == kind::kBoolean || kd == kind::kInteger) return true;
  return std::is_same_v<T, double> && kd == kind::kFloat;
}

inline bool isIntegerConstant(const KernelDag& k, NodeIndex node) {
  return k.kind[node] == kind::kConstant && integerTyped(k, node);
}

}  // namespace vorlan::chain_node_checks
