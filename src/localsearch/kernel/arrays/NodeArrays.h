// Handlers of the arrays whose shape the model fixes.
//
//   const_array      NodeConstArray<double>   the node's constants
//   interval_array   NodeConstArray<NodeId>   the node's children (intervals)
//   array_of_arrays  NodeArrayOfArrays        the node's children (arrays)
//   array            NodeValueArray           the values of its scalar children
//   compact_array    NodeCompactArray         a piecewise-constant array (runs)
//
// None of them copies an element: the views point into the kernel model's
// coefficient rows, children rows and compact-array descriptors, or, for a
// value array, into the Dag's value pairs of the children. So a value array
// shows a changed child at once in its tentative value and the old value in
// its committed value, with no evaluation step; it only remembers which
// positions changed since the last commit. The other arrays never change
// after init.
//
// dimension: the number of array levels of the value (the number of
// indices an "at" on it takes). A child whose handler is not a collection
// counts 0 levels.
#pragma once

#include <cstdint>
#include <type_traits>

#include "localsearch/kernel/collections/CollectionStores.h"
#include "localsearch/kernel/arrays/IntValueDomain.h"
#include "localsearch/kernel/collections/NodeSet.h"

namespace vorlan {

// The array levels of the node's value: its handler's dimension, 0 for a
// node whose handler is not a collection (a scalar).
std::uint32_t dimensionOf(const Dag& dag, NodeIndex node);

// The constants of a const_array (T = double), or the children of an
// interval_array (T = NodeId), as a counted view. A const_array of
// booleans or integers with a descriptor also carries the integer domain of
// its values (the descriptor's bitset when it has one, else its constants
// between the descriptor's bounds).
template <class T>
class NodeConstArray : public NodeStaticArray<T> {
public:
  // Any children are accepted (the model builder shapes them).
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // Constant arrays are read through their views: nothing to register.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  void init(Dag& dag, NodeIndex node) override;
  // 1 for a const_array or compact_array node and for a node without
  // children, else dimension(child 0) + 1.
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;

  // The domain the view refers to; meaningful only when the view has one.
  const IntValueDomain& domain() const noexcept { return domain_; }

private:
  IntValueDomain domain_;
};

extern template class NodeConstArray<double>;
extern template class NodeConstArray<NodeId>;

// The children of an array_of_arrays (array nodes) as a counted view of
// node identifiers. Visitors see it as a NodeConstArray<NodeId>.
class NodeArrayOfArrays final : public NodeConstArray<NodeId> {
public:
  // dimension(child 0) + 1; 1 without children.
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;
};

// An array whose elements are its children's values, read in place: the
// view points at each child's tValue and value cells. The positions of the
// children changed during the current move are kept until commit or
// rollback. Only the double form exists.
template <class T>
class NodeModifiableArray : public NodeStaticArray<T> {
  static_assert(std::is_same_v<T, double>, "value arrays hold numbers");

public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  // Records the child's position as modified.
  void childModified(Dag& dag, NodeIndex parent, std::uint32_t position, NodeIndex child) override;
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  void init(Dag& dag, NodeIndex node) override;

  const ModifiedPositions& modifiedPositions() const noexcept { return modified_; }

private:
  ModifiedPositions modified_;
};

extern template class NodeModifiableArray<double>;

// The handler of "array" nodes.
class NodeValueArray final : public NodeModifiableArray<double> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // Evaluation steps inside function bodies come with their compilation;
  // nothing is registered yet.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;
};

// A piecewise-constant array read from the run table of the node's
// compact-array descriptor. Integer-valued arrays (boolean or integer value
// type) compare their values exactly, float arrays within 1e-6.
class NodeCompactArray final : public NodeStaticArray<double> {
public:
  // Throws KernelError "Node <description> must have 0 children." when the
  // node has a child.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // Throws KernelError "Node <description> has no run table." when the
  // model gives the node no compact-array descriptor.
  void init(Dag& dag, NodeIndex node) override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;
};

}  // namespace vorlan
