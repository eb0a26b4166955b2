// The move queries of the sum handlers, written once for the integer and
// the double sums.
//
// A sum handler keeps, on committed values, two sets of child positions:
// childrenPosToDecrease_, the positions through which the sum can be
// lowered, and childrenPosToIncrease_, those through which it can be
// raised. The handler alone decides membership (in init and
// childCommitted); this layer answers the candidate queries from the two
// sets and draws from them in the decreasing and increasing finders.
//
// Base is the handler's common class (a NodeValue<T> child), S the subset
// representation, W the coefficient selector that turns a direction round
// for a negative weight. Every member here is defined in the class, so the
// handler's own per-child updates reach the sets directly.
#pragma once

#include <cmath>
#include <cstdint>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/nary/NaryFrame.h"

namespace vorlan {

template <typename Base, typename S, typename W>
class DirectedPositionSets : public Base {
public:
  // A random member of the set is asked to move its child the way its
  // coefficient's sign turns the wanted direction (0 counts as positive).
  // False when the committed sum is NaN or the set is empty.
  bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override {
    return findDecision(dag, randomState, decision, node, false);
  }
  bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override {
    return findDecision(dag, randomState, decision, node, true);
  }

  std::uint32_t nbIncreaseCandidates(const Dag&, NodeIndex) const override { return childrenPosToIncrease_.count(); }
  std::uint32_t nbDecreaseCandidates(const Dag&, NodeIndex) const override { return childrenPosToDecrease_.count(); }
  std::uint32_t increaseCandidateAt(const Dag& dag, NodeIndex node, std::uint32_t k) const override {
    return childrenPosToIncrease_.at(k, dag.kernel().nbChildren(node));
  }
  std::uint32_t decreaseCandidateAt(const Dag& dag, NodeIndex node, std::uint32_t k) const override {
    return childrenPosToDecrease_.at(k, dag.kernel().nbChildren(node));
  }
  bool isIncreaseCandidate(const Dag&, NodeIndex, std::uint32_t position) const override {
    return childrenPosToIncrease_.contains(position);
  }
  bool isDecreaseCandidate(const Dag&, NodeIndex, std::uint32_t position) const override {
    return childrenPosToDecrease_.contains(position);
  }
  std::uint32_t randomIncreaseCandidate(const Dag& dag, std::uint32_t& randomState, NodeIndex node) const override {
    return drawCandidate(childrenPosToIncrease_, randomState, dag.kernel().nbChildren(node));
  }
  std::uint32_t randomDecreaseCandidate(const Dag& dag, std::uint32_t& randomState, NodeIndex node) const override {
    return drawCandidate(childrenPosToDecrease_, randomState, dag.kernel().nbChildren(node));
  }

protected:
  // Both sets empty, sized for n child positions.
  explicit DirectedPositionSets(std::uint32_t n) {
    childrenPosToDecrease_.init(n);
    childrenPosToIncrease_.init(n);
  }

  bool findDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node, bool up) {
    const S& set = up ? childrenPosToIncrease_ : childrenPosToDecrease_;
    if (std::isnan(dag.value(node)) || set.count() == 0) return false;
    const KernelDag& k = dag.kernel();
    const std::uint32_t p = drawCandidate(set, randomState, k.nbChildren(node));
    const NodeIndex x = k.child(node, p);
    const bool childUp = W::coefficient(k, node, p) >= 0 ? up : !up;
    return childUp ? dag.findIncreasingDecision(x, decision, randomState)
                   : dag.findDecreasingDecision(x, decision, randomState);
  }

  S childrenPosToDecrease_;
  S childrenPosToIncrease_;
};

}  // namespace vorlan
