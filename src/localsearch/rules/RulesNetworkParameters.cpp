/*
 * Copies the rules settings from the solver's parameters into one plain struct owned by the
 * caller, so later stages need no parameter lookups. Values are stored as read, without range
 * checks; only tickEnabled is derived, from two parameters.
 */
#include "localsearch/rules/RulesNetworkParameters.h"

#include "solver/parameters/BParameters.h"

namespace vorlan {

std::unique_ptr<RulesNetworkParameters> setupRulesNetwork(const BParameters& parameters) {
  auto p = std::make_unique<RulesNetworkParameters>();
  // Kept signed here; the fixed fields convert it to unsigned when they test it, so a negative
  // value acts as a very large limit.
  p->rulesSize = parameters.get(param::rulesSize);
  // Ticks from inside a propagation would break the lockstep of
  // synchronised tasks.
  p->tickEnabled = parameters.get(param::ruleTickEnabled) && parameters.get(param::syncIterations) == 0;
  p->nbRulesPerTick = parameters.get(param::nbRulesPerTick);
  p->ruleBoolEnabled = parameters.get(param::ruleBoolEnabled);
  p->ruleLeqEnabled = parameters.get(param::ruleLeqEnabled);
  p->ruleChainEnabled = parameters.get(param::ruleChainEnabled);
  p->ruleTerEnabled = parameters.get(param::ruleTerEnabled);
  p->ruleCollectionEnabled = parameters.get(param::ruleCollectionEnabled);
  // Also compared unsigned by its reader: 0 forbids collection rules altogether, while a negative
  // value makes the limit huge.
  p->maxRuleCollectionSize = parameters.get(param::maxRuleCollectionSize);
  p->ruleBatchesEnabled = parameters.get(param::ruleBatchesEnabled);
  p->ruleCumulEnabled = parameters.get(param::ruleCumulEnabled);
  p->ruleEndPointEnabled = parameters.get(param::ruleEndPointEnabled);
  p->ruleSuspendedEnabled = parameters.get(param::ruleSuspendedEnabled);
  p->ruleCompactArrayEnabled = parameters.get(param::ruleCompactArrayEnabled);
  p->ruleConditionEnabled = parameters.get(param::ruleConditionEnabled);
  p->rulePresenceEnabled = parameters.get(param::rulePresenceEnabled);
  return p;
}

}  // namespace vorlan
