// The handler bases of collection-valued nodes.
//
// NodeSetAnyType is the base of every handler whose value is a collection.
// NodeSet<T> adds the node's collection view, CollectionData<T>, as its
// first member: the handler does not use the Dag value pair for its value,
// and every reader (parents, moves, compiled functions) reads the view
// instead. NodeIndexable<T> is for collections whose elements have
// positions, NodeStaticArray<T> for arrays fixed by the model or following
// their children without evaluation.
//
// How a reader reaches a node's view: collectionViewOf(dag, node), or
// collectionDataOf<T>(dag, node) for a given element type. Both cost a
// dynamic_cast; a reader looks the view up once (in its init) and keeps the
// pointer, which stays valid for the life of the Dag. A handler builds its
// view in init (CollectionData::ofX, then view_.copyFrom) and never
// changes its representation afterwards.
#pragma once

#include <cstdint>
#include <type_traits>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/Node.h"

namespace vorlan {

class NodeSetAnyType : public Node {
public:
  // The number of array levels of the node's value: the number of indices
  // an "at" on it takes.
  virtual std::uint32_t dimension(const Dag& dag, NodeIndex node) const = 0;
  // The node's view; null for handlers that keep none (the array and
  // interval function nodes).
  virtual const CollectionDataBase* collectionView() const noexcept { return nullptr; }
};

template <class T>
class NodeSet : public NodeSetAnyType {
public:
  CollectionData<T>& view() noexcept { return view_; }
  const CollectionData<T>& view() const noexcept { return view_; }
  const CollectionDataBase* collectionView() const noexcept final { return &view_; }

protected:
  CollectionData<T> view_;  // Empty until init
};

// Collections whose elements have positions. Violations, decisions and
// candidates keep the Node defaults (none); commit and rollback do nothing.
template <class T>
class NodeIndexable : public NodeSet<T> {
public:
  bool holdsNumbers() const override { return std::is_same_v<T, double>; }
  bool holdsNodeIds() const override { return std::is_same_v<T, NodeId>; }
};

// Arrays whose content is fixed by the model or follows the children
// without evaluation.
template <class T>
class NodeStaticArray : public NodeIndexable<T> {
public:
  void evaluate(Dag&, NodeIndex) override {}
};

// The view of a collection node; null when its handler keeps none.
inline const CollectionDataBase* collectionViewOf(const Dag& dag, NodeIndex node) noexcept {
  const auto* set = dynamic_cast<const NodeSetAnyType*>(&dag.handler(node));
  return set != nullptr ? set->collectionView() : nullptr;
}

// The view of a collection node whose elements are T; null when the
// handler keeps none or its elements are of another type.
template <class T>
const CollectionData<T>* collectionDataOf(const Dag& dag, NodeIndex node) noexcept {
  const CollectionDataBase* view = collectionViewOf(dag, node);
  return view != nullptr && view->elementType() == kCollectionElementType<T>
             ? static_cast<const CollectionData<T>*>(view)
             : nullptr;
}

}  // namespace vorlan
