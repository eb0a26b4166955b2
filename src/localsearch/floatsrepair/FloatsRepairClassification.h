// How the nodes of a kernel model depend on its float decisions and on its
// combinatorial decisions (boolean, integer, list, set and interval), and
// which nodes can take part in a linear expression of the floats-repair LP.
//
// The LP builder reads the first and third facts to choose how to
// linearise each node: a node that depends on no float is a fixed value for
// the LP, a float-dependent node must be linear in the floats. The per-node
// decision lists tell which combinatorial decisions can change a node's
// value; the coefficient containers and the sub-DAG functions index their
// entries by them.
//
// Computed once, when the LP model is built (classify, then
// collectDecisions, both over a finalised kernel model), and only read
// afterwards, by every search thread at once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class FloatsRepairClassification {
public:
  // The node is a float decision or has a descendant that is one.
  KernelBitset floatDependent;
  // The node is a boolean, integer, list, set or interval decision, or has
  // a descendant that is one.
  KernelBitset combinatorialDependent;
  // The node, or one of its descendants, has a form the LP cannot express
  // linearly in the floats.
  KernelBitset notLinear;
  // Per node, the combinatorial decisions it depends on, each once, in no
  // significant order; empty outside combinatorialDependent (and until
  // collectDecisions has run).
  std::vector<std::vector<std::int32_t>> decisionsOf;

  // Fills the three node sets, visiting the nodes rank by rank so that
  // every node is seen after its children. A node is linear when it is a
  // scalar decision, a constant, a scalar_sum or a sum; a double_divide by a
  // constant; or a product that is not float-dependent, has one operand, or
  // has two of which one is a boolean scalar. Every bit of a node is passed
  // on to all its parents.
  void classify(const KernelDag& kernel);
  // Fills decisionsOf from combinatorialDependent (classify first): a
  // combinatorial decision lists itself, another dependent node the union
  // of its children's lists.
  void collectDecisions(const KernelDag& kernel);

  bool isFloatDependent(NodeIndex node) const noexcept { return floatDependent.test(node); }
  bool isCombinatorialDependent(NodeIndex node) const noexcept { return combinatorialDependent.test(node); }
  bool isNotLinear(NodeIndex node) const noexcept { return notLinear.test(node); }
  std::span<const std::int32_t> decisions(NodeIndex node) const noexcept { return decisionsOf[node]; }

  // The decisions the classification calls combinatorial: boolean,
  // integer, list, set and interval decisions.
  static bool isCombinatorialDecision(const KernelDag& kernel, NodeIndex node) noexcept;
};

}  // namespace vorlan
