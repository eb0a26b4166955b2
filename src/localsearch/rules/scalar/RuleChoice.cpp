/*
 * Keeps a disjunction true by delegating repairs to the rules of its operands. propagate first
 * asks isSatisfied, which tests the alternatives and then the compiled function of the plain
 * operands, and tries repairs when both say no. setSubDagFunction has to run before subDagFunction
 * can return anything, because it builds the definition that is compiled.
 */
#include "localsearch/rules/scalar/RuleChoice.h"

#include <utility>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/rules/scalar/RuleCondition.h"
#include "localsearch/rules/RulesNetwork.h"

namespace vorlan {

// The alternatives must be non-null, as each is dereferenced here. structured_ keeps raw pointers
// into alternatives_, which owns the rules, so the set of alternatives must not change afterwards.
RuleChoice::RuleChoice(bool hasRoots, std::vector<std::unique_ptr<Rule>> alternatives, std::vector<NodeIndex> roots,
                       std::vector<NodeIndex> leaves)
    : Rule(RuleType::Choice),
      alternatives_(std::move(alternatives)),
      roots_(std::move(roots)),
      leaves_(std::move(leaves)) {
  hasSubDagFunction_ = hasRoots;
  std::vector<const Rule*> parts;
  for (const std::unique_ptr<Rule>& a : alternatives_) {
    parts.push_back(a.get());
    adoptPart(*a, this);
    if (a->hasStructure()) structured_.push_back(a.get());
  }
  nodes_ = rule_condition::watchedNodesOf(parts);
  hasStructure_ = !structured_.empty();
}

RuleChoice::~RuleChoice() = default;

void RuleChoice::setStructureId(std::size_t id) {
  structureId_ = id;
  // Ids follow the order of structured_, the same order createStructure indexes: with id 5 and
  // three structured alternatives they get 5, 6 and 7.
  for (std::size_t i = 0; i < structured_.size(); ++i) structured_[i]->setStructureId(id + i);
}

std::unique_ptr<RuleStructure> RuleChoice::createStructure(RulesNetwork& network, std::int32_t i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= structured_.size()) return nullptr;
  return structured_[static_cast<std::size_t>(i)]->createStructure(network, 0);
}

void RuleChoice::setSubDagFunction(const KernelDag& kernel, std::size_t id) {
  subDagFunctionId_ = id;
  definition_ = rule_condition::buildRuleFunction(kernel, roots_, leaves_);
}

CompiledSubDagFunction* RuleChoice::subDagFunction(RulesNetwork& network) const {
  if (!hasSubDagFunction_ || !definition_) return nullptr;
  return network.dag().subDagContext().getOrCompileSubDagFunction(*definition_);
}

bool RuleChoice::isSatisfied(const RulesNetwork& network) const {
  for (const std::unique_ptr<Rule>& a : alternatives_) {
    if (a->isSatisfied(network)) return true;
  }
  if (!hasSubDagFunction_) return false;
  CompiledSubDagFunction* function = rule_condition::boundFunction(network, subDagFunctionId_, leaves_);
  // Without a bound function the plain operands count as not holding, so the caller goes on to a
  // repair.
  if (function == nullptr) return false;
  for (std::uint32_t k = 0; k < function->outputCount(); ++k) {
    if (function->evaluate(k, nullptr) == 1) return true;
  }
  return false;
}

RuleStatus RuleChoice::propagate(RulesNetwork& network) const {
  if (isSatisfied(network)) return RuleStatus::Holds;
  const auto n = static_cast<std::uint32_t>(alternatives_.size());
  // A single alternative draws no random number. With n = 3 and s = 2 the order is 2, 0, 1, so
  // each alternative is tried at most once; with n = 0 the loop is skipped and the modulo is never
  // evaluated.
  const std::uint32_t s = n > 1 ? network.random().below(n) : 0;
  bool leftAlone = false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const RuleStatus r = alternatives_[(s + i) % n]->propagate(network);
    if (r == RuleStatus::Holds) return RuleStatus::Holds;
    // Remembered rather than returned, since a later alternative may still repair the disjunction.
    if (r == RuleStatus::LeftAlone) leftAlone = true;
  }
  return leftAlone ? RuleStatus::LeftAlone : RuleStatus::Failed;
}

std::string RuleChoice::toString() const {
  std::string text = Rule::toString();
  for (const std::unique_ptr<Rule>& a : alternatives_) text += "\n        - " + a->toString();
  return text;
}

}  // namespace vorlan
