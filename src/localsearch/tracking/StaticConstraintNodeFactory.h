// The static node of a tracked kernel node, by kind: one switch from which
// the constraint table creates every static node.
#pragma once

#include <cstdint>
#include <memory>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/tracking/ConstraintTracking.h"

namespace vorlan {

// Builds the static node of `node` with the given index, or answers null
// when the node's kind (with its value type) has no tracker; constants
// never get one.
using StaticConstraintNodeMaker = std::unique_ptr<StaticConstraintNode> (*)(const KernelDag& kernel, NodeIndex node,
                                                                            std::uint32_t index);

// The maker of the node's static class, or null when the kind has none.
StaticConstraintNodeMaker staticConstraintNodeMaker(const KernelDag& kernel, NodeIndex node);

// The node's static node with `index`; null when its kind has none.
std::unique_ptr<StaticConstraintNode> createStaticConstraintNode(const KernelDag& kernel, NodeIndex node,
                                                                 std::uint32_t index);

// The maker of a static class built from (index, node).
template <typename T>
std::unique_ptr<StaticConstraintNode> makeStaticConstraintNode(const KernelDag&, NodeIndex node, std::uint32_t index) {
  return std::make_unique<T>(index, node);
}

}  // namespace vorlan
