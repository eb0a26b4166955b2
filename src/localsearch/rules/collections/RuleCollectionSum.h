// The rules that keep within its bounds a sum whose terms are switched on
// and off by the content of collection decisions (lists and sets).
//
// RuleVariadicCollectionSum keeps sum(v in C) a[v], the sum over the
// elements v of one collection decision C of the v-th operand of an array
// node. RuleMixedContainsSum keeps a sum, or weighted sum, of products
// contains(C_t, v_t) * x_t, each term on while its own collection holds its
// constant v_t.
//
// The bounds are those of the sum node in the kernel model. When a move
// leaves the sum out of them, the rule spreads the missing or excess
// amount over the decisions of the terms that are on, never touching a
// collection, and preferring moves that keep the other collection-sum
// rules on the same decisions within their own bounds. The repair is all
// or nothing: the planned changes are written only when together they
// bring the sum back within its bounds.
//
// Both forms share the bounds test and the repair (RuleCollectionSum); they
// supply their terms through isTermOff, currentSum, otherTermOn and
// coefficient. Rules are immutable once built.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"

namespace vorlan {

class Dag;

class RuleCollectionSum : public Rule {
public:
  // 0 when the sum is within its bounds or was repaired, 1 when the repair
  // cannot cover the amount (or the sum is undefined; nothing is written),
  // 2 when every term is a float decision and the network does not let
  // rules change floats.
  RuleStatus propagate(RulesNetwork& network) const final;
  // lb(sumNode) <= currentSum <= ub(sumNode); false for an undefined sum.
  bool isSatisfied(const RulesNetwork& network) const final;

  // Term t is off: its element is not in its collection's tentative value.
  virtual bool isTermOff(const Dag& dag, std::uint32_t t) const = 0;
  // The sum over the terms that are on, on tentative values.
  virtual double currentSum(const Dag& dag) const = 0;
  // Some term other than t is on.
  virtual bool otherTermOn(const Dag& dag, std::uint32_t t) const = 0;
  // The factor of term t's decision in the sum.
  virtual double coefficient(std::uint32_t t) const = 0;

  NodeIndex sumNode() const noexcept { return sumNode_; }
  const KernelDag& kernel() const noexcept { return *kernel_; }
  // Every term decision is a float decision.
  bool allFloat() const noexcept { return allFloat_; }
  bool hasLowerBound() const noexcept { return hasLowerBound_; }
  bool hasUpperBound() const noexcept { return hasUpperBound_; }

protected:
  RuleCollectionSum(RuleType type, NodeIndex sumNode, const KernelDag& kernel, bool hasLowerBound,
                    bool hasUpperBound) noexcept
      : Rule(type), sumNode_(sumNode), kernel_(&kernel), hasLowerBound_(hasLowerBound), hasUpperBound_(hasUpperBound) {}

  NodeIndex sumNode_;
  const KernelDag* kernel_;
  bool allFloat_ = true;
  bool hasLowerBound_;
  bool hasUpperBound_;
};

// sum(v in collection) array[v]. The terms are the operands of the array
// below the collection's domain size that are not constants, in operand
// order; constant operands still count in the sum.
class RuleVariadicCollectionSum final : public RuleCollectionSum {
public:
  // `kernel` must outlive the rule.
  RuleVariadicCollectionSum(NodeIndex sumNode, NodeIndex collectionNode, NodeIndex arrayNode, const KernelDag& kernel,
                            bool hasLowerBound, bool hasUpperBound);

  std::int32_t nbNodes() const override { return static_cast<std::int32_t>(terms_.size()); }
  NodeIndex node(std::int32_t i) const override { return terms_[static_cast<std::size_t>(i)]; }
  // Any change of the collection queues the rule.
  std::int32_t nbWatchedCollections() const override { return 1; }
  NodeIndex watchedCollection(std::int32_t) const override { return collectionNode_; }
  bool watchesElements() const override { return false; }
  // The element that switches term i on: its operand position.
  std::int32_t watchedElement(std::int32_t i) const override {
    return static_cast<std::int32_t>(positions_[static_cast<std::size_t>(i)]);
  }

  bool isTermOff(const Dag& dag, std::uint32_t t) const override;
  double currentSum(const Dag& dag) const override;
  bool otherTermOn(const Dag& dag, std::uint32_t t) const override;
  double coefficient(std::uint32_t) const override { return 1; }

  NodeIndex collectionNode() const noexcept { return collectionNode_; }
  NodeIndex arrayNode() const noexcept { return arrayNode_; }
  // The operand position of term t in the array.
  std::uint32_t position(std::uint32_t t) const noexcept { return positions_[t]; }

private:
  NodeIndex arrayNode_;
  NodeIndex collectionNode_;
  std::vector<NodeIndex> terms_;
  std::vector<std::uint32_t> positions_;
};

// sum(t) k_t * contains(C_t, v_t) * x_t over the operands of a "sum" or
// "scalar_sum" node, each a product of a contains node and a decision.
class RuleMixedContainsSum final : public RuleCollectionSum {
public:
  // `kernel` must outlive the rule.
  RuleMixedContainsSum(NodeIndex sumNode, const KernelDag& kernel, bool hasLowerBound, bool hasUpperBound);

  std::int32_t nbNodes() const override { return static_cast<std::int32_t>(nbTerms_); }
  NodeIndex node(std::int32_t i) const override { return decisions_[static_cast<std::size_t>(i)]; }
  // One watched element per term whose constant lies in its collection's
  // domain: a term whose constant lies outside is never on, so it is not
  // watched.
  std::int32_t nbWatchedCollections() const override { return static_cast<std::int32_t>(watchedTerms_.size()); }
  NodeIndex watchedCollection(std::int32_t i) const override {
    return collections_[watchedTerms_[static_cast<std::size_t>(i)]];
  }
  bool watchesElements() const override { return true; }
  std::int32_t watchedElement(std::int32_t i) const override {
    return static_cast<std::int32_t>(elements_[watchedTerms_[static_cast<std::size_t>(i)]]);
  }

  bool isTermOff(const Dag& dag, std::uint32_t t) const override;
  double currentSum(const Dag& dag) const override;
  bool otherTermOn(const Dag& dag, std::uint32_t t) const override;
  double coefficient(std::uint32_t t) const override { return coefficients_[t]; }

  std::uint32_t nbTerms() const noexcept { return nbTerms_; }
  NodeIndex containsNode(std::uint32_t t) const noexcept { return containsNodes_[t]; }
  NodeIndex decision(std::uint32_t t) const noexcept { return decisions_[t]; }
  // The terms listed under a decision or a collection; empty for any other
  // node.
  const std::vector<std::uint32_t>& termsOf(NodeIndex node) const;
  // The full recomputation of currentSum, which sums incrementally when the
  // move changed few decisions.
  double fullSum(const Dag& dag) const;

private:
  // Term t's contribution k_t * x_t when on, else 0.
  double termValue(const Dag& dag, std::uint32_t t) const;

  std::unordered_map<NodeIndex, std::vector<std::uint32_t>> termsByNode_;
  std::vector<NodeIndex> containsNodes_;
  std::vector<NodeIndex> decisions_;
  std::uint32_t nbTerms_;
  // Per term: the collection, its constant as an integer, whether that lies
  // in the collection's domain, the coefficient and the sum's own weight.
  std::vector<NodeIndex> collections_;
  std::vector<std::int64_t> elements_;
  std::vector<bool> inDomain_;
  std::vector<double> coefficients_;
  std::vector<double> weights_;
  std::vector<std::uint32_t> watchedTerms_;
};

}  // namespace vorlan
