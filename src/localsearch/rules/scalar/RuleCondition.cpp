/*
 * Chooses between two owned sub-rules by the value of a condition that a compiled sub-DAG function
 * computes. The order of calls matters: setSubDagFunction records the id and builds the
 * definition, subDagFunction compiles that definition, and after that each check or propagation
 * binds the tentative values of the leaves, evaluates the condition and forwards to one branch. As
 * long as no compiled function is found under the id, the condition reads as NaN, so the rule
 * counts as unsatisfied and its propagation fails.
 */
#include "localsearch/rules/scalar/RuleCondition.h"

#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/rules/RulesNetwork.h"

namespace vorlan {

namespace rule_condition {

std::unique_ptr<SubDagFunctionDefinition> buildRuleFunction(const KernelDag& kernel, std::span<const NodeIndex> roots,
                                                            std::span<const NodeIndex> leaves) {
  PureSubDagFunctionBuilderFromRoots builder(kernel);
  builder.reset();
  // The order of the leaves fixes the order of the parameters. boundFunction must later receive
  // the same list in the same order, or values would reach the wrong parameters.
  builder.addParameters(leaves);
  for (const NodeIndex root : roots) builder.addRoot(root);
  return builder.makeDefinition();
}

// Evaluate the result before binding another function, since the argument vectors are shared
// through the network.
CompiledSubDagFunction* boundFunction(const RulesNetwork& network, std::size_t id, std::span<const NodeIndex> leaves) {
  CompiledSubDagFunction* function = network.subDagFunction(id);
  if (function == nullptr) return nullptr;
  // Binding writes only the network's reusable argument vectors, which the
  // evaluation that follows reads: no state a caller could observe.
  const_cast<RulesNetwork&>(network).bindArguments(leaves, *function);
  return function;
}

// Keeps the order of first appearance: rules watching {4, 7} and {7, 9} give 4, 7, 9. The set only
// filters duplicates.
std::vector<NodeIndex> watchedNodesOf(std::span<const Rule* const> rules) {
  std::unordered_set<NodeIndex> seen;
  std::vector<NodeIndex> nodes;
  for (const Rule* rule : rules) {
    if (rule == nullptr) continue;
    for (std::int32_t i = 0; i < rule->nbNodes(); ++i) {
      if (seen.insert(rule->node(i)).second) nodes.push_back(rule->node(i));
    }
  }
  return nodes;
}

}  // namespace rule_condition

RuleCondition::RuleCondition(std::unique_ptr<Rule> ruleTrue, std::unique_ptr<Rule> ruleFalse, NodeIndex condition,
                             std::vector<NodeIndex> leaves)
    : Rule(RuleType::Condition),
      ruleTrue_(std::move(ruleTrue)),
      ruleFalse_(std::move(ruleFalse)),
      leaves_(std::move(leaves)),
      condition_(condition) {
  hasSubDagFunction_ = true;
  hasStructure_ = (ruleTrue_ && ruleTrue_->hasStructure()) || (ruleFalse_ && ruleFalse_->hasStructure());
  // The constructor's parameters are moved from by now, so the branches are read through the
  // members.
  const Rule* parts[] = {ruleTrue_.get(), ruleFalse_.get()};
  nodes_ = rule_condition::watchedNodesOf(parts);
  if (ruleTrue_) adoptPart(*ruleTrue_, this);
  if (ruleFalse_) adoptPart(*ruleFalse_, this);
}

// Defined here because the header only forward-declares SubDagFunctionDefinition, and destroying
// the unique_ptr to it needs the complete type.
RuleCondition::~RuleCondition() = default;

// With id 5 and a structure in both branches, the true one gets 5 and the false one 6; if only the
// false branch has one, it gets 5. createStructure follows the same order, so index i belongs to
// id + i.
void RuleCondition::setStructureId(std::size_t id) {
  structureId_ = id;
  const bool trueHas = ruleTrue_ && ruleTrue_->hasStructure();
  if (trueHas) ruleTrue_->setStructureId(id);
  if (ruleFalse_ && ruleFalse_->hasStructure()) ruleFalse_->setStructureId(trueHas ? id + 1 : id);
}

std::int32_t RuleCondition::nbStructures() const {
  return (ruleTrue_ && ruleTrue_->hasStructure() ? 1 : 0) + (ruleFalse_ && ruleFalse_->hasStructure() ? 1 : 0);
}

std::unique_ptr<RuleStructure> RuleCondition::createStructure(RulesNetwork& network, std::int32_t i) const {
  if (i == 0 && ruleTrue_ && ruleTrue_->hasStructure()) return ruleTrue_->createStructure(network, 0);
  if (ruleFalse_ && ruleFalse_->hasStructure()) return ruleFalse_->createStructure(network, 0);
  return nullptr;
}

void RuleCondition::setSubDagFunction(const KernelDag& kernel, std::size_t id) {
  subDagFunctionId_ = id;
  const NodeIndex roots[] = {condition_};
  definition_ = rule_condition::buildRuleFunction(kernel, roots, leaves_);
}

CompiledSubDagFunction* RuleCondition::subDagFunction(RulesNetwork& network) const {
  if (!definition_) return nullptr;
  return network.dag().subDagContext().getOrCompileSubDagFunction(*definition_);
}

double RuleCondition::conditionValue(const RulesNetwork& network) const {
  CompiledSubDagFunction* function = rule_condition::boundFunction(network, subDagFunctionId_, leaves_);
  if (function == nullptr || function->outputCount() == 0) return std::numeric_limits<double>::quiet_NaN();
  return function->evaluate(0, nullptr);
}

bool RuleCondition::isSatisfied(const RulesNetwork& network) const {
  const double c = conditionValue(network);
  // Tested first because NaN == 1 is false, which would hand an undefined condition to the false
  // branch.
  if (std::isnan(c)) return false;
  const Rule* branch = c == 1 ? ruleTrue_.get() : ruleFalse_.get();
  return branch == nullptr || branch->isSatisfied(network);
}

RuleStatus RuleCondition::propagate(RulesNetwork& network) const {
  const double c = conditionValue(network);
  if (std::isnan(c)) return RuleStatus::Failed;
  if (c == 1) return ruleTrue_ ? ruleTrue_->propagate(network) : RuleStatus::Holds;
  // A value such as 2 selects no branch to repair, so nothing moves.
  if (c != 0) return RuleStatus::Holds;
  return ruleFalse_ ? ruleFalse_->propagate(network) : RuleStatus::Holds;
}

std::string RuleCondition::toString() const {
  std::string text = Rule::toString();
  if (ruleTrue_) text += "\n        - ruleTrue " + ruleTrue_->toString();
  if (ruleFalse_) text += "\n        - ruleFalse " + ruleFalse_->toString();
  return text;
}

}  // namespace vorlan
