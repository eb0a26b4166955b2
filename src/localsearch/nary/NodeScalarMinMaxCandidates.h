// The move queries of the minimum and maximum handlers: the candidate
// counts, the candidate of a rank, membership, the random candidates and
// supports, and the three decision finders. The definitions of the members
// declared in NodeScalarExtremumTemplate; NodeScalarMinMaxTemplate.cpp
// includes this file before it instantiates the handlers.
//
// Everything reads the committed state of the extremum record and nothing
// else of the handler, so the answers describe the node as of its last
// commit, also in the middle of a move. A minimum rises through its
// supports and falls through its improve candidates; a maximum the other
// way round:
//
//                          minimum              maximum
//   increase candidates    supports             improveCandidates
//   decrease candidates    improveCandidates    supports
//
// The candidate of rank k is the element at position k of the set's
// members-first order (increasing positions for masks and bit arrays, the
// stored order for lists). A random draw takes no generator step for a set
// of one member and none for an empty set, one step otherwise. A finder
// asks the child it drew for the same direction, turned round when the
// child's coefficient is negative (never for the unweighted kinds).
#pragma once

#include <cmath>
#include <cstdint>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/nary/NodeScalarMinMaxTemplate.h"

namespace vorlan {

namespace extremum_moves {

// A float value within this relative distance of a bound counts as at it.
inline constexpr double kBoundTolerance = 1e-6;

// The committed value of a scalar node sits at its upper bound (`upper`)
// or its lower bound, strictly away from the other one; a float value
// within kBoundTolerance of a bound counts as at it. Never for non-scalar
// nodes or unknown value types.
inline bool isAtBound(const Dag& dag, NodeIndex node, bool upper) noexcept {
  const KernelDag& k = dag.kernel();
  if (k.valueClass[node] != 0) return false;
  const double v = dag.value(node);
  const double at = upper ? k.maxBound[node] : k.minBound[node];
  const double other = upper ? k.minBound[node] : k.maxBound[node];
  const bool reached = upper ? v >= at : v <= at;
  const bool away = upper ? v > other : v < other;
  switch (k.valueType[node]) {
    case KernelDag::kBooleanType:
    case KernelDag::kIntegerType:
      return reached && away;
    case KernelDag::kFloatType:
      return (reached || approxEqual(v, at, kBoundTolerance)) && away && !approxEqual(v, other, kBoundTolerance);
    default:
      return false;
  }
}

// One coin on the caller's state: 0 or 1, one generator step.
inline std::uint32_t drawCoin(std::uint32_t& randomState) noexcept {
  RandomGenerator rng(randomState);
  const std::uint32_t coin = rng.below(2);
  randomState = rng.state();
  return coin;
}

}  // namespace extremum_moves

template <SupportDirection D, typename S, typename C, typename W, typename T>
const S& NodeScalarExtremumTemplate<D, S, C, W, T>::increaseCandidates() const {
  return D == SupportDirection::decrease ? extremum_.supports : extremum_.improveCandidates;
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
const S& NodeScalarExtremumTemplate<D, S, C, W, T>::decreaseCandidates() const {
  return D == SupportDirection::decrease ? extremum_.improveCandidates : extremum_.supports;
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
std::uint32_t NodeScalarExtremumTemplate<D, S, C, W, T>::nbIncreaseCandidates(const Dag&, NodeIndex) const {
  return increaseCandidates().size();
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
std::uint32_t NodeScalarExtremumTemplate<D, S, C, W, T>::nbDecreaseCandidates(const Dag&, NodeIndex) const {
  return decreaseCandidates().size();
}

// The element of rank k; kNoCandidate past the last member (the position
// there would be a non-member).
template <SupportDirection D, typename S, typename C, typename W, typename T>
std::uint32_t NodeScalarExtremumTemplate<D, S, C, W, T>::increaseCandidateAt(const Dag& dag, NodeIndex node,
                                                                             std::uint32_t k) const {
  const S& set = increaseCandidates();
  return k < set.size() ? set.at(k, dag.kernel().nbChildren(node)) : Node::kNoCandidate;
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
std::uint32_t NodeScalarExtremumTemplate<D, S, C, W, T>::decreaseCandidateAt(const Dag& dag, NodeIndex node,
                                                                             std::uint32_t k) const {
  const S& set = decreaseCandidates();
  return k < set.size() ? set.at(k, dag.kernel().nbChildren(node)) : Node::kNoCandidate;
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
bool NodeScalarExtremumTemplate<D, S, C, W, T>::isIncreaseCandidate(const Dag& dag, NodeIndex node,
                                                                    std::uint32_t position) const {
  return position < dag.kernel().nbChildren(node) && increaseCandidates().contains(position);
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
bool NodeScalarExtremumTemplate<D, S, C, W, T>::isDecreaseCandidate(const Dag& dag, NodeIndex node,
                                                                    std::uint32_t position) const {
  return position < dag.kernel().nbChildren(node) && decreaseCandidates().contains(position);
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
std::uint32_t NodeScalarExtremumTemplate<D, S, C, W, T>::randomIncreaseCandidate(const Dag& dag,
                                                                                 std::uint32_t& randomState,
                                                                                 NodeIndex node) const {
  return drawCandidate(increaseCandidates(), randomState, dag.kernel().nbChildren(node));
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
std::uint32_t NodeScalarExtremumTemplate<D, S, C, W, T>::randomDecreaseCandidate(const Dag& dag,
                                                                                 std::uint32_t& randomState,
                                                                                 NodeIndex node) const {
  return drawCandidate(decreaseCandidates(), randomState, dag.kernel().nbChildren(node));
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
std::uint32_t NodeScalarExtremumTemplate<D, S, C, W, T>::supportCount() const {
  return extremum_.supports.size();
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
std::uint32_t NodeScalarExtremumTemplate<D, S, C, W, T>::randomSupport(std::uint32_t& randomState,
                                                                       std::uint32_t n) const {
  return drawCandidate(extremum_.supports, randomState, n);
}

// A member of the set is drawn and its child asked for the direction `up`
// (turned round by a negative coefficient). Nothing is drawn when the
// extremum is NaN or the set is empty.
template <SupportDirection D, typename S, typename C, typename W, typename T>
bool NodeScalarExtremumTemplate<D, S, C, W, T>::findDirectedDecision(Dag& dag, std::uint32_t& randomState,
                                                                     NodeIndex& decision, NodeIndex node,
                                                                     bool up) {
  const S& set = up ? increaseCandidates() : decreaseCandidates();
  if (std::isnan(extremum_.supportValue) || set.size() == 0) return false;
  const KernelDag& k = dag.kernel();
  const std::uint32_t p = drawCandidate(set, randomState, k.nbChildren(node));
  bool childUp = up;
  if constexpr (W::kWeighted) {
    if (W::coefficient(k, node, p) < 0) childUp = !up;
  }
  const NodeIndex child = k.child(node, p);
  return childUp ? dag.findIncreasingDecision(child, decision, randomState)
                 : dag.findDecreasingDecision(child, decision, randomState);
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
bool NodeScalarExtremumTemplate<D, S, C, W, T>::findDecreasingDecision(Dag& dag, std::uint32_t& randomState,
                                                                       NodeIndex& decision, NodeIndex node) {
  return findDirectedDecision(dag, randomState, decision, node, false);
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
bool NodeScalarExtremumTemplate<D, S, C, W, T>::findIncreasingDecision(Dag& dag, std::uint32_t& randomState,
                                                                       NodeIndex& decision, NodeIndex node) {
  return findDirectedDecision(dag, randomState, decision, node, true);
}

// A node at one of its bounds is moved away from it, after a coin that is
// drawn all the same (the two bound tests exclude each other, so the coin
// never changes the way); a node strictly inside its bounds, or whose
// bounds meet at its value, gets nothing and draws nothing.
template <SupportDirection D, typename S, typename C, typename W, typename T>
bool NodeScalarExtremumTemplate<D, S, C, W, T>::findChangingDecision(Dag& dag, std::uint32_t& randomState,
                                                                     NodeIndex& decision, NodeIndex node) {
  if (std::isnan(extremum_.supportValue)) return false;
  const bool atUpper = extremum_moves::isAtBound(dag, node, true);
  const bool atLower = extremum_moves::isAtBound(dag, node, false);
  if (atUpper) {
    const std::uint32_t coin = extremum_moves::drawCoin(randomState);
    if (coin == 1 || !atLower) return findDecreasingDecision(dag, randomState, decision, node);
  }
  if (atLower) {
    const std::uint32_t coin = extremum_moves::drawCoin(randomState);
    if (coin == 1 || !atUpper) return findIncreasingDecision(dag, randomState, decision, node);
  }
  return false;
}

}  // namespace vorlan
