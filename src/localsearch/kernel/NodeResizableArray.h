// The base of the handlers that compute an array value of their own, of
// any length, and keep it in two vectors: the committed value and the
// value computed in the current move.
//
// State: the committed vector, the tentative vector, an undefined flag for
// each, and `modified`: the tentative vector holds this move's value. The
// node's view (VectorPair) reads the tentative vector while modified is
// set, the committed one otherwise, so a parent sees the move's value as
// soon as the handler computed it and the committed value otherwise.
//
// Clean state (after construction, init, commit and rollback): tentative
// vector empty, modified false. commit swaps the vectors, so no element is
// copied, and clearing keeps the capacity for the next move.
#pragma once

#include <type_traits>
#include <vector>

#include "localsearch/kernel/NodeSet.h"

namespace vorlan {

template <class T>
class NodeResizableArray : public NodeIndexable<T> {
  static_assert(std::is_same_v<T, double>, "resizable arrays hold numbers");

public:
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  // The tentative vector is empty and modified is false.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  // recompute, commit, then the view over the five members.
  void init(Dag& dag, NodeIndex node) override;

  // The handler's full computation of its value into the tentative
  // members (setting modified).
  virtual void recompute(Dag& dag, NodeIndex node) = 0;

  const std::vector<T>& committedValues() const noexcept { return committed_; }
  const std::vector<T>& tentativeValues() const noexcept { return tentative_; }
  bool committedUndefined() const noexcept { return committedUndefined_; }
  bool tentativeUndefined() const noexcept { return tentativeUndefined_; }
  bool modified() const noexcept { return modified_; }

protected:
  std::vector<T> committed_;
  std::vector<T> tentative_;
  bool committedUndefined_ = false;
  bool tentativeUndefined_ = false;
  bool modified_ = false;
};

extern template class NodeResizableArray<double>;

}  // namespace vorlan
