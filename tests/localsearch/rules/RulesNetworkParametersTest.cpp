/*
 * Checks how setupRulesNetwork turns named solver settings into a RulesNetworkParameters object.
 * Each test registers the settings on a fresh BParameters, may override some by name and then
 * reads the fields of the result; registration comes before the overrides and the setup.
 */
#include "localsearch/rules/RulesNetworkParameters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace rules_network_parameters_test {

TEST(RulesNetworkParametersTest, DefaultsEnableEveryFamily) {
  BParameters parameters(nullptr);
  parameters.registerParameters();
  const std::unique_ptr<RulesNetworkParameters> p = setupRulesNetwork(parameters);
  EXPECT_EQ(p->rulesSize, 4);
  EXPECT_TRUE(p->tickEnabled);
  EXPECT_EQ(p->nbRulesPerTick, 10000);
  EXPECT_EQ(p->maxRuleCollectionSize, 20000000);
  for (const bool flag : {p->ruleBoolEnabled, p->ruleLeqEnabled, p->ruleChainEnabled, p->ruleTerEnabled,
                          p->ruleCollectionEnabled, p->ruleBatchesEnabled, p->ruleCumulEnabled,
                          p->ruleEndPointEnabled, p->ruleSuspendedEnabled, p->ruleCompactArrayEnabled,
                          p->ruleConditionEnabled, p->rulePresenceEnabled}) {
    EXPECT_TRUE(flag);
  }
}

// tickEnabled combines two settings: the flag must be true and syncIterations must be 0, so true
// with 40000 gives false.
TEST(RulesNetworkParametersTest, TicksNeedTheFlagAndNoSynchronisation) {
  struct Case {
    bool ruleTickEnabled;
    std::int64_t syncIterations;
    bool tickEnabled;
  };
  const Case cases[] = {{true, 0, true}, {true, 40000, false}, {false, 0, false}, {false, 40000, false}};
  for (const Case& c : cases) {
    BParameters parameters(nullptr);
    parameters.registerParameters();
    parameters.setBool("ruleTickEnabled", c.ruleTickEnabled);
    parameters.setLlong("syncIterations", c.syncIterations);
    EXPECT_EQ(setupRulesNetwork(parameters)->tickEnabled, c.tickEnabled)
        << c.ruleTickEnabled << " " << c.syncIterations;
  }
}

// The values differ from the defaults 4, 10000 and 20000000, so a field left at its default would
// show. ruleBoolEnabled is not overridden and must stay true while two other flags turn false. The
// negative rulesSize arrives unchanged.
TEST(RulesNetworkParametersTest, EachSettingReachesItsField) {
  BParameters parameters(nullptr);
  parameters.registerParameters();
  parameters.setInt("rulesSize", -1);
  parameters.setInt("nbRulesPerTick", 3);
  parameters.setInt("maxRuleCollectionSize", 12);
  parameters.setBool("ruleLeqEnabled", false);
  parameters.setBool("rulePresenceEnabled", false);
  const std::unique_ptr<RulesNetworkParameters> p = setupRulesNetwork(parameters);
  EXPECT_EQ(p->rulesSize, -1);
  EXPECT_EQ(p->nbRulesPerTick, 3);
  EXPECT_EQ(p->maxRuleCollectionSize, 12);
  EXPECT_FALSE(p->ruleLeqEnabled);
  EXPECT_FALSE(p->rulePresenceEnabled);
  EXPECT_TRUE(p->ruleBoolEnabled);
}

}  // namespace
}  // namespace vorlan
