// The settings of the rules network, read once per solve from the solver's
// parameters and then only read by detection, the fixed fields and every
// network.
#pragma once

#include <cstdint>
#include <memory>

namespace vorlan {

class BParameters;

struct RulesNetworkParameters {
  // Below 2 (as an unsigned number) no rule is built; otherwise the operand
  // limit of the nodes on which rules are sought.
  std::int32_t rulesSize = 0;
  // "ruleTickEnabled" while "syncIterations" is 0: the network lets the
  // search tick during long propagations.
  bool tickEnabled = false;
  std::int32_t nbRulesPerTick = 0;
  bool ruleBoolEnabled = false;
  bool ruleLeqEnabled = false;
  bool ruleChainEnabled = false;
  bool ruleTerEnabled = false;
  bool ruleCollectionEnabled = false;
  bool ruleBatchesEnabled = false;
  bool ruleCumulEnabled = false;
  bool ruleEndPointEnabled = false;
  bool ruleSuspendedEnabled = false;
  bool ruleCompactArrayEnabled = false;
  bool ruleConditionEnabled = false;
  bool rulePresenceEnabled = false;
  // Collection rules are allowed while (collection decisions) x (largest
  // domain) is strictly below it, compared unsigned.
  std::int32_t maxRuleCollectionSize = 0;
};

// Reads the parameters of the rules network; "syncIterations" only when
// "ruleTickEnabled" is set. Throws what the parameter reads throw.
std::unique_ptr<RulesNetworkParameters> setupRulesNetwork(const BParameters& parameters);

}  // namespace vorlan
