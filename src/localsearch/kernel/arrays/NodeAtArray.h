// Handlers of the collection-valued "at": at(A, i1, ..., ik) over an array
// whose elements are collections is itself a collection (a row of a
// matrix, a list of an array of lists, an interval of an interval array).
//
//   at_scalar_array, at_list, at_set          NodeAtArray<double>
//   at_array_of_arrays, at_interval_array     NodeAtArray<NodeId>
//   at_fun_array                              NodeAtFunArray
//
// NodeAtArray keeps no copy: its view is an alias of the view of the node
// the indices designate (the tentative target for the current value, the
// committed target for the committed one; null is the undefined value).
// Every reader of the at node thus reads the designated collection itself,
// and a change of that collection shows at once, without evaluating the at
// node. Evaluation switches one pointer, commit and rollback copy one.
//
// NodeAtFunArray indexes the array of vectors of an array_fun_array: there
// the selected vector is copied into the node (tentative and committed
// undefinable vectors).
//
// Evaluation never throws: an undefined operand, a NaN index, a position
// out of range, or a designated node whose elements are not those of the
// at node gives the undefined value. The at node is violated while its
// value is undefined, unless it may fail.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/collections/NodeSet.h"

namespace vorlan {

// The current vectors of a view of an array of vectors; null for a
// representation that holds none.
const std::vector<UndefinableVector<double>>* currentVectorsOf(
    const CollectionData<UndefinableVector<double>>& view) noexcept;

template <class T>
class NodeAtArray final : public NodeIndexable<T> {
public:
  // Throws KernelError, in this order:
  //   "Node <d> must have at least two children."
  //   "Child #<p + 1> of <d> must be an integer."  (index p not boolean or integer)
  //   "Child #1 of <d> must be a non variadic multi dimensional array."
  //   (child 0 none of array_of_arrays, collection_family,
  //   at_array_of_arrays, interval_array, at_interval_array)
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  bool isViolatedTentative(const Dag& dag, NodeIndex node) const override;
  bool isViolatedCommitted(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // The step writes the designated view (or null) into the node's alias
  // cell of the evaluation context, which the body's readers follow.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // Evaluates, commits, and makes the view an alias of the two targets.
  // The alias's membership cost is the largest one among the collections
  // the node may designate.
  void init(Dag& dag, NodeIndex node) override;
  // dimension(child 0) minus the number of indices.
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;

  const CollectionDataBase* tentativeTarget() const noexcept { return tentativeTarget_; }
  const CollectionDataBase* committedTarget() const noexcept { return committedTarget_; }
  // The node the last evaluation designated; kNoNodeId when none.
  NodeId designated() const noexcept { return designated_; }

private:
  const CollectionDataBase* tentativeTarget_ = nullptr;
  const CollectionDataBase* committedTarget_ = nullptr;
  NodeId designated_ = kNoNodeId;
};

extern template class NodeAtArray<double>;
extern template class NodeAtArray<NodeId>;

class NodeAtFunArray final : public NodeIndexable<double> {
public:
  // Throws KernelError, in this order:
  //   "Node <d> must have exactly two children."
  //   "Child #1 of <d> must be a multi dimensional array."  (no array_fun_array)
  //   "Child #2 of <d> must be an integer."
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  bool isViolatedTentative(const Dag& dag, NodeIndex node) const override;
  bool isViolatedCommitted(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  void init(Dag& dag, NodeIndex node) override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;

  const UndefinableVector<double>& tentative() const noexcept { return tentative_; }
  const UndefinableVector<double>& committed() const noexcept { return committed_; }

private:
  UndefinableVector<double> tentative_;
  UndefinableVector<double> committed_;
};

}  // namespace vorlan
