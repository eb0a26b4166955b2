/*
 * Moves an array value between its tentative and committed vectors at the end of a move, and sets
 * up both at init.
 */
#include "localsearch/kernel/NodeResizableArray.h"

#include <utility>

namespace vorlan {

template <class T>
void NodeResizableArray<T>::commit(Dag&, NodeIndex) {
  committedUndefined_ = tentativeUndefined_;
  // Without a new value the tentative vector is empty, and swapping would lose the committed
  // array.
  if (modified_) std::swap(committed_, tentative_);
  tentative_.clear();
  modified_ = false;
}

template <class T>
void NodeResizableArray<T>::rollback(Dag&, NodeIndex) {
  tentativeUndefined_ = committedUndefined_;
  tentative_.clear();
  modified_ = false;
}

template <class T>
bool NodeResizableArray<T>::isCorrectlyCommitted(Dag&, NodeIndex) {
  return tentative_.empty() && !modified_;
}

template <class T>
void NodeResizableArray<T>::init(Dag& dag, NodeIndex node) {
  recompute(dag, node);
  commit(dag, node);
  // The view takes member addresses, which stay valid when commit swaps the vectors' contents.
  this->view_.copyFrom(CollectionData<T>::ofVectorPair(
      VectorPairFields<T>{&committed_, &tentative_, &committedUndefined_, &tentativeUndefined_, &modified_}));
}

template class NodeResizableArray<double>;

}  // namespace vorlan
