// The rules that keep a logical relation between two boolean nodes: exactly
// one true (RuleXor), at least one true (RuleOr), at most one true
// (RuleNand) and a implies b (RuleBoolLeq).
//
// Each rule acts only when the relation is violated on tentative values. It
// repairs it when exactly one operand may move in the direction that helps,
// fails when neither may, and leaves the choice to the search when both may.
// An operand may move only within its bounds, never back against the way
// the current move moved it, and, for a float decision, only when the
// network allows rules to change floats (RulesNetwork::canIncrease and
// canDecrease).
#pragma once

#include <cstdint>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"

namespace vorlan {

// The two operands shared by the four rules.
class RuleBoolPair : public Rule {
public:
  std::int32_t nbNodes() const override { return 2; }
  NodeIndex node(std::int32_t i) const override { return i == 0 ? a_ : b_; }

  NodeIndex a() const noexcept { return a_; }
  NodeIndex b() const noexcept { return b_; }

protected:
  RuleBoolPair(RuleType type, NodeIndex a, NodeIndex b) noexcept : Rule(type), a_(a), b_(b) {}

  NodeIndex a_;
  NodeIndex b_;
};

// v(a) != v(b); a NaN counts as different. Repairs by flipping the one
// operand that may move either way.
class RuleXor final : public RuleBoolPair {
public:
  RuleXor(NodeIndex a, NodeIndex b) noexcept : RuleBoolPair(RuleType::Xor, a, b) {}
  RuleStatus propagate(RulesNetwork& network) const override;
  bool isSatisfied(const RulesNetwork& network) const override;
};

// v(a) + v(b) >= 1. Repairs by raising the one operand that may rise to 1.
class RuleOr final : public RuleBoolPair {
public:
  RuleOr(NodeIndex a, NodeIndex b) noexcept : RuleBoolPair(RuleType::Or, a, b) {}
  RuleStatus propagate(RulesNetwork& network) const override;
  bool isSatisfied(const RulesNetwork& network) const override;
};

// v(a) + v(b) <= 1. Repairs by lowering the one operand that may fall to 0.
class RuleNand final : public RuleBoolPair {
public:
  RuleNand(NodeIndex a, NodeIndex b) noexcept : RuleBoolPair(RuleType::Nand, a, b) {}
  RuleStatus propagate(RulesNetwork& network) const override;
  bool isSatisfied(const RulesNetwork& network) const override;
};

// v(a) <= v(b). Repairs by lowering a to v(b) when only a may fall, or by
// raising b to v(a) when only b may rise.
class RuleBoolLeq final : public RuleBoolPair {
public:
  RuleBoolLeq(NodeIndex a, NodeIndex b) noexcept : RuleBoolPair(RuleType::BoolLeq, a, b) {}
  RuleStatus propagate(RulesNetwork& network) const override;
  bool isSatisfied(const RulesNetwork& network) const override;
};

}  // namespace vorlan
