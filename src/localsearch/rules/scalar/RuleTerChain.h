// The ter relation applied to every term of a chain: term t keeps
//   a v(x) + b v(y) + c v(z) <= k + termOffset(t)
// with x and y the decisions (one array) of the elements at positions
// indicesPrev[t] and indicesNext[t] of the order, and z the third decision
// (a second array) of the element at indicesThird[t].
//
// A broken term is repaired by exchanging the elements at its previous and
// next positions when that alone makes it hold (a third position equal to
// one of them follows the exchange); otherwise by the ter rule's repair of
// the three nodes (RuleTerBase::repair), after an exchange when only the
// exchanged arrangement can be repaired, or, when both can, after one
// drawn at random. An order that is not a list decision is never
// exchanged. Every node a repair moves is reported through the chain form.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/scalar/RuleChainRule.h"
#include "localsearch/rules/scalar/RuleTer.h"

namespace vorlan {

template <class T>
class RuleTerChain final : public RuleChainRule<RuleTerBase<T>> {
public:
  using TermsByPosition = RuleChainBase::TermsByPosition;
  using ElementsByNode = RuleChainBase::ElementsByNode;

  // Precondition: both decision arrays have at least domainSize entries.
  RuleTerChain(std::vector<NodeIndex> decisions, std::vector<NodeIndex> thirdDecisions,
               std::vector<std::uint32_t> indicesPrev, std::vector<std::uint32_t> indicesNext,
               std::vector<std::uint32_t> indicesThird, NodeIndex listId, std::uint32_t domainSize,
               std::vector<double> data, std::uint32_t data2DId, std::vector<std::uint32_t> indicesData,
               std::vector<std::uint32_t> indicesData2D0, std::vector<std::uint32_t> indicesData2D1, double a,
               double b, double c, double k);

  // The decisions, then the third decisions, then the order node.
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
  // Exchanges the elements at the term's previous and next positions and
  // re-walks the terms reading x, y, z and the z the exchange brings.
  void swapTerm(RulesNetwork& network, std::uint32_t term) const override;
  bool repairTerm(RulesNetwork& network, std::uint32_t term) const override;

  // The nodes of term t on the current order, as they stand or with the
  // elements at its previous and next positions exchanged.
  struct Triple {
    NodeIndex x;
    NodeIndex y;
    NodeIndex z;
    double rhs;
  };
  Triple termTriple(const RulesNetwork& network, std::uint32_t term) const;
  Triple swappedTermTriple(const RulesNetwork& network, std::uint32_t term) const;

  const std::vector<NodeIndex>& decisions() const noexcept { return decisions_; }
  const std::vector<NodeIndex>& thirdDecisions() const noexcept { return thirdDecisions_; }
  const std::vector<std::uint32_t>& indicesPrev() const noexcept { return indicesPrev_; }
  const std::vector<std::uint32_t>& indicesNext() const noexcept { return indicesNext_; }
  const std::vector<std::uint32_t>& indicesThird() const noexcept { return indicesThird_; }
  const TermsByPosition& termsByPrevPosition() const noexcept { return termsByPrevPosition_; }
  const TermsByPosition& termsByNextPosition() const noexcept { return termsByNextPosition_; }
  const TermsByPosition& termsByThirdPosition() const noexcept { return termsByThirdPosition_; }
  const ElementsByNode& elementsByDecision() const noexcept { return elementsByDecision_; }
  const ElementsByNode& elementsByThirdDecision() const noexcept { return elementsByThirdDecision_; }

private:

  std::vector<NodeIndex> decisions_;
  std::vector<NodeIndex> thirdDecisions_;
  std::vector<std::uint32_t> indicesPrev_;
  std::vector<std::uint32_t> indicesNext_;
  std::vector<std::uint32_t> indicesThird_;
  TermsByPosition termsByPrevPosition_;
  TermsByPosition termsByNextPosition_;
  TermsByPosition termsByThirdPosition_;
  ElementsByNode elementsByDecision_;
  ElementsByNode elementsByThirdDecision_;
};

extern template class RuleTerChain<long long>;
extern template class RuleTerChain<double>;

}  // namespace vorlan
