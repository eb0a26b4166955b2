// The rule of a conditional constraint if(c, A, B) whose branches are
// constraints with rules of their own: while c evaluates to 1 the rule of A
// must hold, otherwise the rule of B. A branch that is the constant true
// has no rule. The condition may be any expression: it is computed by a
// compiled sub-DAG function over its leaves, so the rule never moves it;
// only the branch rule of the current value repairs.
//
// The rule owns its branch rules. The network sees them as its sub-rules
// (their structures and sub-DAG functions are created through this rule)
// but schedules only the condition rule, which watches every node its
// branches watch; the branches report their changes on its behalf.
//
// Also here: the function definition shared by the condition and choice
// rules, and the evaluation of such a function on tentative values.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"

namespace vorlan {

class CompiledSubDagFunction;
class SubDagFunctionDefinition;

namespace rule_condition {

// A function computing `roots` (output k is roots[k]) from `leaves`, its
// parameters in order: the sub-DAG below the roots down to the leaves.
std::unique_ptr<SubDagFunctionDefinition> buildRuleFunction(const KernelDag& kernel, std::span<const NodeIndex> roots,
                                                            std::span<const NodeIndex> leaves);

// The network's compiled function of id `id`, its parameters bound to the
// tentative values of `leaves`; null when the network has none.
CompiledSubDagFunction* boundFunction(const RulesNetwork& network, std::size_t id, std::span<const NodeIndex> leaves);

// The distinct nodes watched by the given rules (null entries skipped).
std::vector<NodeIndex> watchedNodesOf(std::span<const Rule* const> rules);

}  // namespace rule_condition

class RuleCondition final : public Rule {
public:
  // At least one branch rule should be given; `condition` is the node of
  // c, `leaves` the nodes its function reads.
  RuleCondition(std::unique_ptr<Rule> ruleTrue, std::unique_ptr<Rule> ruleFalse, NodeIndex condition,
                std::vector<NodeIndex> leaves);
  ~RuleCondition() override;

  std::int32_t nbNodes() const override { return static_cast<std::int32_t>(nodes_.size()); }
  NodeIndex node(std::int32_t i) const override { return nodes_[static_cast<std::size_t>(i)]; }
  std::int32_t nbSubRules() const override { return (ruleTrue_ ? 1 : 0) + (ruleFalse_ ? 1 : 0); }
  Rule* subRule(std::int32_t i) const override { return i == 0 && ruleTrue_ ? ruleTrue_.get() : ruleFalse_.get(); }
  // Failed on an undefined condition; with c = 1 the true branch's answer,
  // with c = 0 the false branch's, Holds for a missing branch and for any
  // other value of c. The branch rule itself decides whether anything must
  // change.
  RuleStatus propagate(RulesNetwork& network) const override;
  // The true branch's structure takes `id`, the false branch's the next
  // free one.
  void setStructureId(std::size_t id) override;
  std::int32_t nbStructures() const override;
  bool isCompound() const override { return true; }
  std::unique_ptr<RuleStructure> createStructure(RulesNetwork& network, std::int32_t i) const override;
  void setSubDagFunction(const KernelDag& kernel, std::size_t id) override;
  CompiledSubDagFunction* subDagFunction(RulesNetwork& network) const override;
  // False on an undefined condition; else the branch of c (the true branch
  // for 1, the false one for any other value) holds or has no rule.
  bool isSatisfied(const RulesNetwork& network) const override;
  // The rule's text, then each present branch on a line of its own.
  std::string toString() const override;

  const Rule* ruleTrue() const noexcept { return ruleTrue_.get(); }
  const Rule* ruleFalse() const noexcept { return ruleFalse_.get(); }
  NodeIndex condition() const noexcept { return condition_; }
  const std::vector<NodeIndex>& leaves() const noexcept { return leaves_; }
  // The value of c on tentative values; NaN when undefined.
  double conditionValue(const RulesNetwork& network) const;

private:
  std::unique_ptr<Rule> ruleTrue_;
  std::unique_ptr<Rule> ruleFalse_;
  std::unique_ptr<SubDagFunctionDefinition> definition_;
  std::vector<NodeIndex> leaves_;
  std::vector<NodeIndex> nodes_;
  NodeIndex condition_;
};

}  // namespace vorlan
