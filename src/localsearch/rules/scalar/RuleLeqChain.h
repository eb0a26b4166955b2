// The leq relation applied to every term of a chain: term t keeps
//   c0 v(x) + c1 v(y) <= rightHandSide + termOffset(t)
// with x the decision of the element at position indicesPrev[t] of the
// order and y the decision of the element at indicesNext[t]. RuleLeqChain
// reads both from one decision array; RuleLeqChainDuo reads x from
// decisionsPrev and y from decisionsNext.
//
// A broken term is repaired by exchanging its two elements in the order
// when that alone makes it hold; otherwise by moving x and y as the leq
// rule does (RuleLeqBase::repair), after an exchange when only the
// exchanged arrangement can be repaired, or, when both can, after one
// drawn at random. An order that is not a list decision is never
// exchanged.
//
// Every decision a repair moves is reported through the chain form, which
// queues the other rules watching it and re-walks this chain's terms that
// read it.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/scalar/RuleChainRule.h"
#include "localsearch/rules/scalar/RuleLeq.h"

namespace vorlan {

// What both leq chains share; the previous side's decisions double as the
// next side's when the chain has one decision array.
template <class T>
class RuleLeqChainCommon : public RuleChainRule<RuleLeqBase<T>> {
public:
  using TermsByPosition = RuleChainBase::TermsByPosition;
  using ElementsByNode = RuleChainBase::ElementsByNode;

  // The decisions in order (previous side, then next side for a Duo
  // chain), then the order node.
  std::int32_t nbNodes() const override;
  NodeIndex node(std::int32_t i) const override;

  bool watchesNode(RuleChainStructure& structure, NodeIndex node) const override;
  TermRange rangeForListChange(RuleChainStructure& structure) const override;
  TermRange rangeForNodeChange(RuleChainStructure& structure, NodeIndex node) const override;
  std::uint32_t swappedPosition(std::uint32_t term, std::uint32_t position) const override;
  bool isTermSatisfied(const RulesNetwork& network, std::uint32_t term) const override;
  bool isTermSatisfiedIfSwapped(const RulesNetwork& network, std::uint32_t term) const override;
  bool isTermRepairableIfSwapped(const RulesNetwork& network, std::uint32_t term) const override;
  bool isTermRepairable(const RulesNetwork& network, std::uint32_t term) const override;
  // Exchanges the elements at the term's two positions and re-walks the
  // terms reading either side's decision of either element.
  void swapTerm(RulesNetwork& network, std::uint32_t term) const override;
  bool repairTerm(RulesNetwork& network, std::uint32_t term) const override;

  // The decisions of term t on the current order, with the elements as
  // they stand or exchanged, and its right-hand sides.
  NodeIndex prevDecisionOf(const RulesNetwork& network, std::uint32_t term) const;
  NodeIndex nextDecisionOf(const RulesNetwork& network, std::uint32_t term) const;
  NodeIndex swappedPrevDecisionOf(const RulesNetwork& network, std::uint32_t term) const;
  NodeIndex swappedNextDecisionOf(const RulesNetwork& network, std::uint32_t term) const;
  double termRightHandSide(const RulesNetwork& network, std::uint32_t term) const;
  double swappedTermRightHandSide(const RulesNetwork& network, std::uint32_t term) const;

  const std::vector<std::uint32_t>& indicesPrev() const noexcept { return indicesPrev_; }
  const std::vector<std::uint32_t>& indicesNext() const noexcept { return indicesNext_; }
  const TermsByPosition& termsByPrevPosition() const noexcept { return termsByPrevPosition_; }
  const TermsByPosition& termsByNextPosition() const noexcept { return termsByNextPosition_; }

protected:
  // `nextSide` empty with `oneArray`: the previous side serves both.
  // Precondition: each decision array has at least domainSize entries.
  RuleLeqChainCommon(RuleType type, bool oneArray, std::vector<NodeIndex> prevSide, std::vector<NodeIndex> nextSide,
                     std::vector<std::uint32_t> indicesPrev, std::vector<std::uint32_t> indicesNext,
                     RuleChainFields fields, double c0, double c1, double rightHandSide);

  const std::vector<NodeIndex>& prevSide() const noexcept { return prevSide_; }
  const std::vector<NodeIndex>& nextSide() const noexcept { return oneArray_ ? prevSide_ : nextSide_; }
  const ElementsByNode& prevElements() const noexcept { return prevElements_; }
  const ElementsByNode& nextElements() const noexcept { return oneArray_ ? prevElements_ : nextElements_; }

private:

  bool oneArray_;
  std::vector<NodeIndex> prevSide_;
  std::vector<NodeIndex> nextSide_;
  std::vector<std::uint32_t> indicesPrev_;
  std::vector<std::uint32_t> indicesNext_;
  TermsByPosition termsByPrevPosition_;
  TermsByPosition termsByNextPosition_;
  ElementsByNode prevElements_;
  ElementsByNode nextElements_;
};

// One decision per element, on both sides of every term.
template <class T>
class RuleLeqChain final : public RuleLeqChainCommon<T> {
public:
  RuleLeqChain(std::vector<NodeIndex> decisions, std::vector<std::uint32_t> indicesPrev,
               std::vector<std::uint32_t> indicesNext, NodeIndex listId, std::uint32_t domainSize,
               std::vector<double> data, std::uint32_t data2DId, std::vector<std::uint32_t> indicesData,
               std::vector<std::uint32_t> indicesData2D0, std::vector<std::uint32_t> indicesData2D1, double c0,
               double c1, double rightHandSide);

  const std::vector<NodeIndex>& decisions() const noexcept { return this->prevSide(); }
  const typename RuleLeqChainCommon<T>::ElementsByNode& elementsByDecision() const noexcept {
    return this->prevElements();
  }
};

// A decision per element for each side: decisionsPrev when the element is
// a term's previous element, decisionsNext when it is its next one.
template <class T>
class RuleLeqChainDuo final : public RuleLeqChainCommon<T> {
public:
  RuleLeqChainDuo(std::vector<NodeIndex> decisionsPrev, std::vector<NodeIndex> decisionsNext,
                  std::vector<std::uint32_t> indicesPrev, std::vector<std::uint32_t> indicesNext, NodeIndex listId,
                  std::uint32_t domainSize, std::vector<double> data, std::uint32_t data2DId,
                  std::vector<std::uint32_t> indicesData, std::vector<std::uint32_t> indicesData2D0,
                  std::vector<std::uint32_t> indicesData2D1, double c0, double c1, double rightHandSide);

  const std::vector<NodeIndex>& decisionsPrev() const noexcept { return this->prevSide(); }
  const std::vector<NodeIndex>& decisionsNext() const noexcept { return this->nextSide(); }
  const typename RuleLeqChainCommon<T>::ElementsByNode& elementsByPrevDecision() const noexcept {
    return this->prevElements();
  }
  const typename RuleLeqChainCommon<T>::ElementsByNode& elementsByNextDecision() const noexcept {
    return this->nextElements();
  }
};

extern template class RuleLeqChainCommon<long long>;
extern template class RuleLeqChainCommon<double>;
extern template class RuleLeqChain<long long>;
extern template class RuleLeqChain<double>;
extern template class RuleLeqChainDuo<long long>;
extern template class RuleLeqChainDuo<double>;

}  // namespace vorlan
