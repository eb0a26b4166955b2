// The base of handlers whose value is an array of varying length that they
// compute themselves (function arrays, array-valued calls).
//
// The handler keeps a committed and a tentative vector of elements and
// three flags: committed undefined, tentative undefined, and modified (an
// evaluation ran since the last commit or rollback). Its view, bound by
// bindView at the end of init, is a VectorPair over these five fields: it
// reads the tentative vector while the modified flag is set, the committed
// one otherwise, and reports the tentative undefined flag.
//
// Between moves the handler is clean: the tentative vector is empty and
// the modified flag clear. An evaluation fills the tentative vector; commit
// swaps the two vectors and empties the new tentative one, rollback empties
// it. A commit without an evaluation in the move (modified clear) keeps the
// committed vector. Handlers that append to the tentative vector rely on
// the commit engine evaluating a node at most once between two commits or
// rollbacks.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/collections/NodeSet.h"

namespace vorlan {

template <class T>
class NodeResizableArray : public NodeIndexable<T> {
public:
  void commit(Dag&, NodeIndex) override {
    committedUndefined_ = tentativeUndefined_;
    if (modified_) committed_.swap(tentative_);
    tentative_.clear();
    modified_ = false;
  }
  void rollback(Dag&, NodeIndex) override {
    tentativeUndefined_ = committedUndefined_;
    tentative_.clear();
    modified_ = false;
  }
  bool isCorrectlyCommitted(Dag&, NodeIndex) override { return tentative_.empty() && !modified_; }

  const std::vector<T>& committedValues() const noexcept { return committed_; }
  const std::vector<T>& tentativeValues() const noexcept { return tentative_; }
  bool committedUndefined() const noexcept { return committedUndefined_; }
  bool tentativeUndefined() const noexcept { return tentativeUndefined_; }
  bool modified() const noexcept { return modified_; }

protected:
  void bindView() noexcept {
    this->view_.copyFrom(CollectionData<T>::ofVectorPair(
        VectorPairFields<T>{&committed_, &tentative_, &committedUndefined_, &tentativeUndefined_, &modified_}));
  }

  std::vector<T> committed_;
  std::vector<T> tentative_;
  bool committedUndefined_ = false;
  bool tentativeUndefined_ = false;
  bool modified_ = false;
};

}  // namespace vorlan
