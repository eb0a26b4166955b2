// Detection of the composite rules: RuleCondition for an "if" whose
// branches are constraints, RuleChoice for an "or" some of whose operands
// are constraints.
//
// Two phases, like all rule detection. While the pattern passes run on the
// presolve graph, passes that find a rule on a node that is not a
// constraint file it in the context's pool under that node; the or pass
// then moves the pool rules of the operands of "or" nodes into
// choiceParts, and the condition pass (after it) the pool rules of the
// branches of "if" nodes into conditionBranches, so a rule that stands for
// both goes to the choice. Later, when the constraints of the kernel model
// are offered to the detection functions, detectRuleCondition and
// detectRuleChoice take each part from those maps or, failing that, ask
// the detection functions usable as parts.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"

namespace vorlan {

struct RuleDetectionContext;
class RulesNetworkFixedFields;

// The or pass and the condition pass over the context's graph.
void detectOrParts(RuleDetectionContext& context);
void detectConditionBranches(RuleDetectionContext& context);

// The rule standing for `node`: the one filed in `parts` under it (taken
// out, the key left without a rule), else the first rule a detection
// function usable as a part builds for it; null when none.
std::unique_ptr<Rule> takePartRule(RulesNetworkFixedFields& fixedFields,
                                   std::unordered_map<NodeIndex, std::unique_ptr<Rule>>& parts, NodeIndex node);

// The detection functions of the two composite rules: null when the node
// is not recognised (the parts taken are then destroyed).
std::unique_ptr<Rule> detectRuleCondition(RulesNetworkFixedFields& fixedFields, NodeIndex node);
std::unique_ptr<Rule> detectRuleChoice(RulesNetworkFixedFields& fixedFields, NodeIndex node);

namespace rule_composite_detection {

// Appends the leaves of the expression under `node` (its decisions, and
// the finds of a constant value, each met once) to `leaves`, none of them
// in `excluded`. False when the expression cannot be computed by a rule's
// function: it reads a decision of `excluded`, goes deeper than 10 levels,
// or holds an external, black-box or function-valued node, or a find of a
// non-constant value.
bool collectLeaves(const KernelDag& kernel, NodeIndex node, const std::vector<NodeIndex>& excluded,
                   std::vector<NodeIndex>& leaves);

}  // namespace rule_composite_detection

}  // namespace vorlan
