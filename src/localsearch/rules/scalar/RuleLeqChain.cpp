/*
 * Applies one linear inequality to many pairs of positions of a list decision. A term reads the
 * elements standing at its two positions, takes a decision for each from the prev-side and
 * next-side arrays, and adds its own offset to the shared right-hand side. Maps built at
 * construction lead from a changed node or list back to the terms concerned. A broken term can be
 * mended in two ways, by changing the values of its decisions or by exchanging its two elements in
 * the list, and the "swapped" queries judge the exchange before it is made.
 */
#include "localsearch/rules/scalar/RuleLeqChain.h"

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
RuleLeqChainCommon<T>::RuleLeqChainCommon(RuleType type, bool oneArray, std::vector<NodeIndex> prevSide,
                                          std::vector<NodeIndex> nextSide, std::vector<std::uint32_t> indicesPrev,
                                          std::vector<std::uint32_t> indicesNext, RuleChainFields fields, double c0,
                                          double c1, double rightHandSide)
    : RuleChainRule<RuleLeqBase<T>>(std::move(fields), type, c0, c1, rightHandSide),
      oneArray_(oneArray),
      prevSide_(std::move(prevSide)),
      nextSide_(std::move(nextSide)),
      indicesPrev_(std::move(indicesPrev)),
      indicesNext_(std::move(indicesNext)) {
  // Built from the members, since the parameters have been moved from. With prev positions {0, 1,
  // 2} and next positions {1, 2, 3}, position 1 concerns term 1 through the first map and term 0
  // through the second, so both are needed.
  termsByPrevPosition_ = RuleChainBase::termsByPosition(indicesPrev_);
  termsByNextPosition_ = RuleChainBase::termsByPosition(indicesNext_);
  prevElements_ = RuleChainBase::elementsByNode(prevSide_);
  // With one array, nextSide_ and nextElements_ stay empty. Other methods must therefore go
  // through nextSide() and nextElements(), or test oneArray_ before touching the fields.
  if (!oneArray_) nextElements_ = RuleChainBase::elementsByNode(nextSide_);
  this->initMaxIndices({&indicesPrev_, &indicesNext_});
  // Elements read from the list index both arrays without a bounds check, so each array needs an
  // entry for every element below domainSize_. The assert vanishes in builds that define NDEBUG.
  assert(prevSide_.size() >= this->domainSize_ && this->nextSide().size() >= this->domainSize_);
}

// The last one counted is the list itself: two arrays of 5 decisions give 11 nodes, a single array
// of 5 gives 6.
template <class T>
std::int32_t RuleLeqChainCommon<T>::nbNodes() const {
  const std::size_t n = prevSide_.size() + (oneArray_ ? 0 : nextSide_.size());
  return static_cast<std::int32_t>(n) + 1;
}

// The order is prev side, next side if separate, then the list. With two arrays of 3, indices 0 to
// 2 are prev decisions, 3 to 5 next decisions, and 6 is the list. The subtraction cannot wrap,
// because smaller indices have already returned.
template <class T>
NodeIndex RuleLeqChainCommon<T>::node(std::int32_t i) const {
  auto k = static_cast<std::size_t>(i);
  if (k < prevSide_.size()) return prevSide_[k];
  k -= prevSide_.size();
  if (!oneArray_ && k < nextSide_.size()) return nextSide_[k];
  return this->listId_;
}

template <class T>
bool RuleLeqChainCommon<T>::watchesNode(RuleChainStructure& structure, NodeIndex node) const {
  return this->watchesNodeThrough(structure, node, prevElements(), nextElements(), termsByPrevPosition_,
                                  termsByNextPosition_);
}

// A list change moves elements between positions while the positions of the terms stay fixed, so
// the position maps suffice and no element map is passed.
template <class T>
TermRange RuleLeqChainCommon<T>::rangeForListChange(RuleChainStructure& structure) const {
  return this->rangeForListChangeThrough(structure, termsByPrevPosition_, termsByNextPosition_);
}

// A decision belongs to elements, and an element meets a term only through the position it holds
// at the moment. Both kinds of map are therefore needed to get from the node to its terms.
template <class T>
TermRange RuleLeqChainCommon<T>::rangeForNodeChange(RuleChainStructure& structure, NodeIndex node) const {
  return this->rangeForNodeChangeThrough(structure, node, prevElements(), nextElements(), termsByPrevPosition_,
                                         termsByNextPosition_);
}

template <class T>
std::uint32_t RuleLeqChainCommon<T>::swappedPosition(std::uint32_t term, std::uint32_t position) const {
  return this->exchangedPosition(indicesPrev_[term], indicesNext_[term], position);
}

// Goes from term to position, from position to element and from element to decision. With the list
// (4, 2, 7) and prev position 1, the element is 2 and the result prevSide_[2]. The list is read on
// each call, so a result kept across an exchange would be stale.
template <class T>
NodeIndex RuleLeqChainCommon<T>::prevDecisionOf(const RulesNetwork& network, std::uint32_t term) const {
  return prevSide_[this->elementAt(network, indicesPrev_[term])];
}

template <class T>
NodeIndex RuleLeqChainCommon<T>::nextDecisionOf(const RulesNetwork& network, std::uint32_t term) const {
  return nextSide()[this->elementAt(network, indicesNext_[term])];
}

// The array stays that of the prev role and only the position crosses over. With the list (4, 2)
// and positions 0 and 1, the term now compares prevSide_[4] with nextSide()[2]; after the exchange
// it would compare prevSide_[2] with nextSide()[4].
template <class T>
NodeIndex RuleLeqChainCommon<T>::swappedPrevDecisionOf(const RulesNetwork& network, std::uint32_t term) const {
  return prevSide_[this->elementAt(network, indicesNext_[term])];
}

template <class T>
NodeIndex RuleLeqChainCommon<T>::swappedNextDecisionOf(const RulesNetwork& network, std::uint32_t term) const {
  return nextSide()[this->elementAt(network, indicesPrev_[term])];
}

template <class T>
double RuleLeqChainCommon<T>::termRightHandSide(const RulesNetwork& network, std::uint32_t term) const {
  return this->rightHandSide_ + this->termOffset(network, term);
}

// The offset is taken for the exchanged order as well, so the swapped queries must use this value
// and not termRightHandSide.
template <class T>
double RuleLeqChainCommon<T>::swappedTermRightHandSide(const RulesNetwork& network, std::uint32_t term) const {
  return this->rightHandSide_ + this->swappedTermOffset(network, term);
}

template <class T>
bool RuleLeqChainCommon<T>::isTermSatisfied(const RulesNetwork& network, std::uint32_t term) const {
  return this->holds(network.dag(), prevDecisionOf(network, term), nextDecisionOf(network, term),
                     termRightHandSide(network, term));
}

// When the exchange is not allowed the answer is false, even if the relation would hold after it.
template <class T>
bool RuleLeqChainCommon<T>::isTermSatisfiedIfSwapped(const RulesNetwork& network, std::uint32_t term) const {
  return this->canExchange(network) && this->holds(network.dag(), swappedPrevDecisionOf(network, term),
                                                   swappedNextDecisionOf(network, term),
                                                   swappedTermRightHandSide(network, term));
}

// Also true when the exchange alone would satisfy the term, since isRepairable accepts a relation
// that already holds. Ask isTermSatisfiedIfSwapped to tell the two cases apart.
template <class T>
bool RuleLeqChainCommon<T>::isTermRepairableIfSwapped(const RulesNetwork& network, std::uint32_t term) const {
  return this->canExchange(network) && this->isRepairable(network, swappedPrevDecisionOf(network, term),
                                                          swappedNextDecisionOf(network, term),
                                                          swappedTermRightHandSide(network, term));
}

// Moves nothing, so it can be asked before choosing between new values and an exchange.
template <class T>
bool RuleLeqChainCommon<T>::isTermRepairable(const RulesNetwork& network, std::uint32_t term) const {
  return this->isRepairable(network, prevDecisionOf(network, term), nextDecisionOf(network, term),
                            termRightHandSide(network, term));
}

template <class T>
void RuleLeqChainCommon<T>::swapTerm(RulesNetwork& network, std::uint32_t term) const {
  const std::uint32_t p = indicesPrev_[term];
  const std::uint32_t q = indicesNext_[term];
  // Both elements are read before the exchange, as these positions hold each other's element
  // afterwards.
  const std::uint32_t atP = this->elementAt(network, p);
  const std::uint32_t atQ = this->elementAt(network, q);
  // The element leaving p lands at q and the other way round: both sides'
  // decisions of both elements are now read at new positions. With one
  // decision array these are the two elements' decisions.
  std::array<NodeIndex, 4> noted{};
  // With one array and elements 4 and 2, the four reads give the decisions of 4, 2, 2 and 4, so
  // two nodes are noted. With two arrays of distinct decisions all four are kept.
  std::size_t count = 0;
  for (const NodeIndex n : {prevSide_[atP], nextSide()[atQ], prevSide_[atQ], nextSide()[atP]}) {
    // Only the filled part is searched: the unused entries hold a default index that could equal a
    // real node and hide it.
    if (std::find(noted.begin(), noted.begin() + static_cast<std::ptrdiff_t>(count), n) ==
        noted.begin() + static_cast<std::ptrdiff_t>(count)) {
      noted[count++] = n;
    }
  }
  this->exchangeElements(network, term, p, q, std::span<const NodeIndex>(noted.data(), count));
}

// Changes decision values and leaves the list order alone. A decision may serve several terms:
// with terms on positions (0, 1) and (1, 2), moving the one at position 1 affects both. If the
// term's two sides are the same decision, a broken relation is not repaired and the result is
// false.
template <class T>
bool RuleLeqChainCommon<T>::repairTerm(RulesNetwork& network, std::uint32_t term) const {
  return this->repair(network, prevDecisionOf(network, term), nextDecisionOf(network, term),
                      termRightHandSide(network, term));
}

namespace rule_leq_chain_detail {

// The initialisation is positional and must follow the member order of RuleChainFields. The three
// index vectors have the same type, so swapping two of them would still compile and attach the
// indices to the wrong data.
RuleChainFields fields(NodeIndex listId, std::uint32_t domainSize, std::vector<double> data, std::uint32_t data2DId,
                       std::vector<std::uint32_t> indicesData, std::vector<std::uint32_t> indicesData2D0,
                       std::vector<std::uint32_t> indicesData2D1) {
  return RuleChainFields{listId,
                         domainSize,
                         std::move(data),
                         data2DId,
                         std::move(indicesData),
                         std::move(indicesData2D0),
                         std::move(indicesData2D1)};
}

}  // namespace rule_leq_chain_detail

// One array serves both roles, so an element has the same decision whether it stands at the prev
// or the next position. The empty next side goes with the flag `true`, and the two must stay in
// step.
template <class T>
RuleLeqChain<T>::RuleLeqChain(std::vector<NodeIndex> decisions, std::vector<std::uint32_t> indicesPrev,
                              std::vector<std::uint32_t> indicesNext, NodeIndex listId, std::uint32_t domainSize,
                              std::vector<double> data, std::uint32_t data2DId,
                              std::vector<std::uint32_t> indicesData, std::vector<std::uint32_t> indicesData2D0,
                              std::vector<std::uint32_t> indicesData2D1, double c0, double c1, double rightHandSide)
    : RuleLeqChainCommon<T>(std::is_same_v<T, long long> ? RuleType::LeqChainInt : RuleType::LeqChainDouble, true,
                            std::move(decisions), {}, std::move(indicesPrev), std::move(indicesNext),
                            rule_leq_chain_detail::fields(listId, domainSize, std::move(data), data2DId,
                                                          std::move(indicesData), std::move(indicesData2D0),
                                                          std::move(indicesData2D1)),
                            c0, c1, rightHandSide) {}

// An element has one decision for the prev role and another for the next role, so exchanging two
// elements can bring in decisions the term did not read before.
template <class T>
RuleLeqChainDuo<T>::RuleLeqChainDuo(std::vector<NodeIndex> decisionsPrev, std::vector<NodeIndex> decisionsNext,
                                    std::vector<std::uint32_t> indicesPrev, std::vector<std::uint32_t> indicesNext,
                                    NodeIndex listId, std::uint32_t domainSize, std::vector<double> data,
                                    std::uint32_t data2DId, std::vector<std::uint32_t> indicesData,
                                    std::vector<std::uint32_t> indicesData2D0,
                                    std::vector<std::uint32_t> indicesData2D1, double c0, double c1,
                                    double rightHandSide)
    : RuleLeqChainCommon<T>(std::is_same_v<T, long long> ? RuleType::LeqChainDuoInt : RuleType::LeqChainDuoDouble,
                            false, std::move(decisionsPrev), std::move(decisionsNext), std::move(indicesPrev),
                            std::move(indicesNext),
                            rule_leq_chain_detail::fields(listId, domainSize, std::move(data), data2DId,
                                                          std::move(indicesData), std::move(indicesData2D0),
                                                          std::move(indicesData2D1)),
                            c0, c1, rightHandSide) {}

// As with the pair rule, only these two arithmetics are instantiated; a further T needs its own
// lines here.
template class RuleLeqChainCommon<long long>;
template class RuleLeqChainCommon<double>;
template class RuleLeqChain<long long>;
template class RuleLeqChain<double>;
template class RuleLeqChainDuo<long long>;
template class RuleLeqChainDuo<double>;

}  // namespace vorlan
