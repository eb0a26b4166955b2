// Handlers that turn one collection into a scalar: membership of a value
// (contains), the position of a value in a list (index_of) and the number
// of elements (count). Each is a lookup in the tentative content of its
// first child's view, so a move costs O(1) for sets, intervals and value
// domains, and the list's position map for index_of. The steps compiled
// for function bodies compute the same values from the records their
// input slots designate. Undefined operands give NaN, never an exception.
// The queries over a family of collections are in NodeFamilyQueries.h.
#pragma once

#include <cstdint>

#include "localsearch/kernel/scalar/NodeBoolean.h"
#include "localsearch/kernel/scalar/NodeValue.h"

namespace vorlan {

// contains(C, v): 1 when the collection, interval or constant integer
// array C holds v, 0 when not, NaN when v is NaN or C is undefined.
class NodeContains final : public NodeBoolean {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // One step: the collection, the value, then the result.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  double computeTValue(Dag& dag, NodeIndex node) override;
};

// count(C): the number of elements of C (end - start for a present
// interval, 0 for an absent one); NaN when C is undefined.
class NodeCount final : public NodeValue<long long> {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // One step: the collection, then the result.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  double computeTValue(Dag& dag, NodeIndex node) override;
};

// index_of(L, v): the position of v (truncated) in the list L, -1 when L
// does not hold it; NaN when v is NaN or L is undefined.
class NodeListIndexOf final : public NodeValue<long long> {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // One step: the list, the value, then the result.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  double computeTValue(Dag& dag, NodeIndex node) override;
};

}  // namespace vorlan
