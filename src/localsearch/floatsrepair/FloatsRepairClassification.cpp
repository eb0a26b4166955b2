/*
 * Works out, in passes over the ranks, what each node inherits from its descendants. classify
 * settles a node's own three bits and then pushes them to its parents, so that by the time a
 * parent is visited everything below it has been recorded. collectDecisions goes the other way and
 * pulls the finished lists of the children into the parent; it reads the combinatorialDependent
 * bits and therefore runs second.
 */
#include "localsearch/floatsrepair/FloatsRepairClassification.h"

#include "model/NodeKinds.h"

namespace vorlan {

namespace repair_classification {

bool isBooleanScalar(const KernelDag& kernel, NodeIndex node) noexcept {
  return kernel.valueClass[node] == static_cast<std::uint8_t>(NodeValueType::Scalar) &&
         kernel.valueType[node] == KernelDag::kBooleanType;
}

// Whether the LP can take the node as a linear expression of its
// children, given what the children already told it.
bool isLinearForm(const KernelDag& kernel, const FloatsRepairClassification& c, NodeIndex node) {
  // List, set and interval decisions have no case here, so they count as not linear and hand that
  // bit on to the nodes above them.
  switch (kernel.kind[node]) {
    case kind::kBoolean: case kind::kInteger: case kind::kFloat: case kind::kConstant: case kind::kScalarSum:
    case kind::kSum:
      return true;
    case kind::kDoubleDivide:
      return kernel.nbChildren(node) >= 2 && kernel.kind[kernel.child(node, 1)] == kind::kConstant;
    case kind::kProduct: {
      // A product with at most one float-dependent operand stays linear
      // when the other one is a boolean: factor times a column, with the
      // factor a node value.
      if (!c.isFloatDependent(node)) return true;
      const std::uint32_t n = kernel.nbChildren(node);
      if (n == 1) return true;
      return n == 2 && (isBooleanScalar(kernel, kernel.child(node, 0)) || isBooleanScalar(kernel, kernel.child(node, 1)));
    }
    default:
      return false;
  }
}

void passBitsToParents(const KernelDag& kernel, FloatsRepairClassification& c, NodeIndex node) {
  const bool f = c.floatDependent.test(node);
  const bool d = c.combinatorialDependent.test(node);
  const bool l = c.notLinear.test(node);
  if (!f && !d && !l) return;
  for (const NodeIndex p : kernel.parentsOf(node)) {
    if (f) c.floatDependent.set(p);
    if (d) c.combinatorialDependent.set(p);
    if (l) c.notLinear.set(p);
  }
}

}  // namespace repair_classification

bool FloatsRepairClassification::isCombinatorialDecision(const KernelDag& kernel, NodeIndex node) noexcept {
  switch (kernel.kind[node]) {
    case kind::kBoolean: case kind::kInteger: case kind::kList: case kind::kSet: case kind::kInterval:
      return true;
    default:
      return false;
  }
}

void FloatsRepairClassification::classify(const KernelDag& kernel) {
  floatDependent.resize(kernel.nbNodes);
  combinatorialDependent.resize(kernel.nbNodes);
  notLinear.resize(kernel.nbNodes);
  for (const std::vector<NodeIndex>& nodes : kernel.nodesByRank) {
    for (const NodeIndex n : nodes) {
      // The form test reads floatDependent for a product, which its children have already set. A
      // notLinear bit received from a child makes the test unnecessary.
      if (!notLinear.test(n) && !repair_classification::isLinearForm(kernel, *this, n)) notLinear.set(n);
      if (kernel.kind[n] == kind::kFloat) floatDependent.set(n);
      if (isCombinatorialDecision(kernel, n)) combinatorialDependent.set(n);
      repair_classification::passBitsToParents(kernel, *this, n);
    }
  }
}

void FloatsRepairClassification::collectDecisions(const KernelDag& kernel) {
  decisionsOf.assign(kernel.nbNodes, {});
  // seenBy[d] == n + 1: decision d is already in n's list.
  std::vector<NodeIndex> seenBy(kernel.nbNodes, 0);
  for (const std::vector<NodeIndex>& nodes : kernel.nodesByRank) {
    for (const NodeIndex n : nodes) {
      if (!combinatorialDependent.test(n)) continue;
      std::vector<std::int32_t>& list = decisionsOf[n];
      // A decision does not look at its children, so its list is exactly itself.
      if (isCombinatorialDecision(kernel, n)) {
        list.push_back(static_cast<std::int32_t>(n));
        continue;
      }
      for (const NodeIndex c : kernel.childrenOf(n)) {
        for (const std::int32_t d : decisionsOf[c]) {
          // Storing n + 1 lets 0 mean never seen, even for node 0, and spares clearing the array
          // between nodes: node 7 writes 8, so the marks of node 6, which are 7, no longer match.
          if (seenBy[static_cast<std::size_t>(d)] == n + 1) continue;
          seenBy[static_cast<std::size_t>(d)] = n + 1;
          list.push_back(d);
        }
      }
    }
  }
}

}  // namespace vorlan
