/*
 * Applies the three-node inequality to each term of a chain, where the nodes of a term depend on
 * which elements stand at its positions in the order. The constructor inverts the index arrays,
 * and the watching and range functions use those maps to go from a changed node or position back
 * to the terms that read it. The tests and the repair go the other way: they resolve a term to a
 * Triple on the current order, or on the order as it would be after an exchange, and hand it to
 * the RuleTerBase functions. A Triple is outdated as soon as the order changes.
 */
#include "localsearch/rules/scalar/RuleTerChain.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/rules/RulesNetwork.h"

namespace vorlan {

template <class T>
RuleTerChain<T>::RuleTerChain(std::vector<NodeIndex> decisions, std::vector<NodeIndex> thirdDecisions,
                              std::vector<std::uint32_t> indicesPrev, std::vector<std::uint32_t> indicesNext,
                              std::vector<std::uint32_t> indicesThird, NodeIndex listId, std::uint32_t domainSize,
                              std::vector<double> data, std::uint32_t data2DId,
                              std::vector<std::uint32_t> indicesData, std::vector<std::uint32_t> indicesData2D0,
                              std::vector<std::uint32_t> indicesData2D1, double a, double b, double c, double k)
    : RuleChainRule<RuleTerBase<T>>(
          RuleChainFields{listId, domainSize, std::move(data), data2DId, std::move(indicesData),
                          std::move(indicesData2D0), std::move(indicesData2D1)},
          std::is_same_v<T, long long> ? RuleType::TerChainInt : RuleType::TerChainDouble, a, b, c, k),
      decisions_(std::move(decisions)),
      thirdDecisions_(std::move(thirdDecisions)),
      indicesPrev_(std::move(indicesPrev)),
      indicesNext_(std::move(indicesNext)),
      indicesThird_(std::move(indicesThird)) {
  // Built from the members, as the constructor's arguments have been moved from. These maps are
  // not updated later, so they rely on the index and decision arrays staying as they are.
  termsByPrevPosition_ = RuleChainBase::termsByPosition(indicesPrev_);
  termsByNextPosition_ = RuleChainBase::termsByPosition(indicesNext_);
  termsByThirdPosition_ = RuleChainBase::termsByPosition(indicesThird_);
  elementsByDecision_ = RuleChainBase::elementsByNode(decisions_);
  elementsByThirdDecision_ = RuleChainBase::elementsByNode(thirdDecisions_);
  this->initMaxIndices({&indicesPrev_, &indicesNext_, &indicesThird_});
  // Elements of the order index both arrays without a range test, so a shorter array would be read
  // past its end. The assert is gone in builds with NDEBUG, which leaves the sizes to the caller.
  assert(decisions_.size() >= this->domainSize_ && thirdDecisions_.size() >= this->domainSize_);
}

template <class T>
std::int32_t RuleTerChain<T>::nbNodes() const {
  return static_cast<std::int32_t>(decisions_.size() + thirdDecisions_.size()) + 1;
}

template <class T>
NodeIndex RuleTerChain<T>::node(std::int32_t i) const {
  // With 4 decisions and 4 third decisions, i = 5 gives thirdDecisions_[1] and i = 8 gives the
  // order node.
  auto k = static_cast<std::size_t>(i);
  if (k < decisions_.size()) return decisions_[k];
  k -= decisions_.size();
  if (k < thirdDecisions_.size()) return thirdDecisions_[k];
  return this->listId_;
}

template <class T>
bool RuleTerChain<T>::watchesNode(RuleChainStructure& structure, NodeIndex node) const {
  // The order decides which nodes every term reads, so it is watched whatever the active terms
  // are.
  if (node == this->listId_) return true;
  // A decision can be read as x or as y, hence the two lookups with the same element map. The
  // third array has its own element map, and a node present in both arrays is found through
  // either.
  return this->isNodeInActiveTerm(structure, node, elementsByDecision_, termsByPrevPosition_) ||
         this->isNodeInActiveTerm(structure, node, elementsByDecision_, termsByNextPosition_) ||
         this->isNodeInActiveTerm(structure, node, elementsByThirdDecision_, termsByThirdPosition_);
}

template <class T>
TermRange RuleTerChain<T>::rangeForListChange(RuleChainStructure& structure) const {
  // The union over the three position maps of the terms reading each
  // changed position.
  const TermRange sides = this->rangeForListChangeThrough(structure, termsByPrevPosition_, termsByNextPosition_);
  // The helper takes two position maps. The third map is passed twice because it has no partner,
  // which adds no terms to the union.
  return sides.unionWith(this->rangeForListChangeThrough(structure, termsByThirdPosition_, termsByThirdPosition_));
}

template <class T>
TermRange RuleTerChain<T>::rangeForNodeChange(RuleChainStructure& structure, NodeIndex node) const {
  // The lookups run in turn until one gives a position, -1 meaning that the node was not found
  // through that map. When all three give -1, position 0 is used.
  std::int64_t p = this->findWatchedPosition(structure, node, elementsByDecision_, termsByPrevPosition_);
  if (p == -1) p = this->findWatchedPosition(structure, node, elementsByDecision_, termsByNextPosition_);
  if (p == -1) p = this->findWatchedPosition(structure, node, elementsByThirdDecision_, termsByThirdPosition_);
  if (p == -1) p = 0;
  const auto position = static_cast<std::uint32_t>(p);
  // The position may have been found through one map, but the element there can be read in all
  // three roles. If term t reads t as previous, t + 1 as next and t as third position, then
  // position 3 concerns term 3 and also term 2.
  return this->termRangeAt(structure, termsByPrevPosition_, position)
      .unionWith(this->termRangeAt(structure, termsByNextPosition_, position))
      .unionWith(this->termRangeAt(structure, termsByThirdPosition_, position));
}

template <class T>
std::uint32_t RuleTerChain<T>::swappedPosition(std::uint32_t term, std::uint32_t position) const {
  // With previous position 2 and next position 3, position 2 maps to 3 and 3 to 2, while a
  // position outside the pair, such as 5, stays as it is.
  return this->exchangedPosition(indicesPrev_[term], indicesNext_[term], position);
}

template <class T>
typename RuleTerChain<T>::Triple RuleTerChain<T>::termTriple(const RulesNetwork& network,
                                                             std::uint32_t term) const {
  return {decisions_[this->elementAt(network, indicesPrev_[term])],
          decisions_[this->elementAt(network, indicesNext_[term])],
          thirdDecisions_[this->elementAt(network, indicesThird_[term])], this->k_ + this->termOffset(network, term)};
}

template <class T>
typename RuleTerChain<T>::Triple RuleTerChain<T>::swappedTermTriple(const RulesNetwork& network,
                                                                    std::uint32_t term) const {
  // Nothing is exchanged here; the positions are read crosswise instead. Take positions 2 and 3
  // holding elements 7 and 4, with 3 also the third position: x becomes the decision of 4, y that
  // of 7, and z the third decision of 7, since 7 would then stand at position 3. The offset must
  // be the exchanged one too, as it can depend on the elements.
  return {decisions_[this->elementAt(network, indicesNext_[term])],
          decisions_[this->elementAt(network, indicesPrev_[term])],
          thirdDecisions_[this->elementAt(network, swappedPosition(term, indicesThird_[term]))],
          this->k_ + this->swappedTermOffset(network, term)};
}

template <class T>
bool RuleTerChain<T>::isTermSatisfied(const RulesNetwork& network, std::uint32_t term) const {
  const Triple n = termTriple(network, term);
  return this->holds(network.dag(), n.x, n.y, n.z, n.rhs);
}

template <class T>
bool RuleTerChain<T>::isTermSatisfiedIfSwapped(const RulesNetwork& network, std::uint32_t term) const {
  // An order that may not be exchanged answers false, so that no caller chooses an arrangement
  // that cannot be reached.
  if (!this->canExchange(network)) return false;
  const Triple n = swappedTermTriple(network, term);
  return this->holds(network.dag(), n.x, n.y, n.z, n.rhs);
}

template <class T>
bool RuleTerChain<T>::isTermRepairableIfSwapped(const RulesNetwork& network, std::uint32_t term) const {
  if (!this->canExchange(network)) return false;
  const Triple n = swappedTermTriple(network, term);
  // Also true when the exchanged term would hold without moving a node, because canRepair accepts
  // a relation that holds.
  return this->canRepair(network, n.x, n.y, n.z, n.rhs);
}

template <class T>
bool RuleTerChain<T>::isTermRepairable(const RulesNetwork& network, std::uint32_t term) const {
  const Triple n = termTriple(network, term);
  return this->canRepair(network, n.x, n.y, n.z, n.rhs);
}

template <class T>
void RuleTerChain<T>::swapTerm(RulesNetwork& network, std::uint32_t term) const {
  // Both triples have to be read before exchangeElements, since afterwards the same positions lead
  // to other elements.
  const Triple before = termTriple(network, term);
  // The z read after the exchange: the element now at the third position
  // is the one the exchange brought there.
  const NodeIndex newZ = swappedTermTriple(network, term).z;
  std::array<NodeIndex, 4> noted{};
  std::size_t count = 0;
  // Each node is noted once. When the third position lies outside the exchanged pair, newZ equals
  // before.z and at most three nodes remain; one node may also serve several roles.
  for (const NodeIndex n : {before.x, before.y, before.z, newZ}) {
    if (std::find(noted.begin(), noted.begin() + static_cast<std::ptrdiff_t>(count), n) ==
        noted.begin() + static_cast<std::ptrdiff_t>(count)) {
      noted[count++] = n;
    }
  }
  // The span covers only the filled entries and points into a local array, so it is valid just for
  // the duration of this call.
  this->exchangeElements(network, term, indicesPrev_[term], indicesNext_[term],
                         std::span<const NodeIndex>(noted.data(), count));
}

template <class T>
bool RuleTerChain<T>::repairTerm(RulesNetwork& network, std::uint32_t term) const {
  // Resolved on the order as it is now, so after swapTerm this repairs the nodes of the exchanged
  // arrangement.
  const Triple n = termTriple(network, term);
  return this->repair(network, n.x, n.y, n.z, n.rhs);
}

template class RuleTerChain<long long>;
template class RuleTerChain<double>;

}  // namespace vorlan
