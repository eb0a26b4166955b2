// The rule that keeps a weighted sum of boolean decisions within the bounds
// of its sum node (at least, at most or exactly k of a group, with
// coefficients).
//
// The terms are the operands of the "scalar_sum" node with the node's
// coefficients and constant term. When the sum is out of its bounds on
// tentative values, the helpful terms are those that may move in the
// direction that brings the sum back (rise for a positive coefficient when
// the sum must grow, fall for it when the sum must shrink, the reverse for
// a coefficient of 0 or less). The rule repairs only when every helpful
// term is needed: it flips them all. When even all of them fall short it
// fails; when the bound can be met without some of them it leaves the
// choice to the search.
#pragma once

#include <cstdint>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"

namespace vorlan {

class RuleSum final : public Rule {
public:
  // `kernel` must outlive the rule; `sumNode` is a "scalar_sum" of it.
  RuleSum(const KernelDag& kernel, NodeIndex sumNode) noexcept
      : Rule(RuleType::Sum), kernel_(&kernel), sumNode_(sumNode) {}

  std::int32_t nbNodes() const override { return static_cast<std::int32_t>(kernel_->nbChildren(sumNode_)); }
  NodeIndex node(std::int32_t i) const override { return kernel_->child(sumNode_, static_cast<std::uint32_t>(i)); }

  RuleStatus propagate(RulesNetwork& network) const override;
  // lb(sumNode) <= s <= ub(sumNode) for the sum s on tentative values.
  bool isSatisfied(const RulesNetwork& network) const override;

  NodeIndex sumNode() const noexcept { return sumNode_; }
  // The constant term plus every coefficient times its operand's tentative
  // value.
  double tentativeSum(const RulesNetwork& network) const;

private:
  double coefficient(std::uint32_t i) const noexcept;

  const KernelDag* kernel_;
  NodeIndex sumNode_;
};

}  // namespace vorlan
