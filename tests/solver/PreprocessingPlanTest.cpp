#include "solver/PreprocessingPlan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "solver/BParameters.h"

namespace vorlan {
namespace {

using A = PreprocessingAction;

// The registry's parameters at their defaults.
struct Registered : BParameters {
  Registered() : BParameters(nullptr) { registerParameters(); }
};

// The plan as action names; group members follow their group as
// "BoundsCalculator/<member>".
std::vector<std::string> namesOf(const PreprocessingPlan& plan) {
  std::vector<std::string> names;
  for (const PlannedAction& entry : plan) {
    names.emplace_back(actionName(entry.action));
    for (const PlannedAction& member : entry.members) {
      names.push_back(std::string(actionName(entry.action)) + "/" + std::string(actionName(member.action)));
    }
  }
  return names;
}

// Every entry of `plan` (members included) for `action`.
std::vector<const PlannedAction*> entriesOf(const PreprocessingPlan& plan, A action) {
  std::vector<const PlannedAction*> found;
  for (const PlannedAction& entry : plan) {
    if (entry.action == action) found.push_back(&entry);
    for (const PlannedAction& member : entry.members) {
      if (member.action == action) found.push_back(&member);
    }
  }
  return found;
}

// entriesOf, for an action the plan must hold.
std::vector<const PlannedAction*> presentEntriesOf(const PreprocessingPlan& plan, A action) {
  std::vector<const PlannedAction*> found = entriesOf(plan, action);
  EXPECT_FALSE(found.empty()) << actionName(action) << " is missing";
  return found;
}

const std::vector<std::string> kDefaultCommonPass = {
    "DuplicatesRemover",
    "LambdaDuplicatesRemover",
    "UnaryFinder",
    "AtArraySimplifier",
    "Array2DSimplifier",
    "InequalityCoupleSimplifier",
    "AtCollectionFamilySimplifier",
    "CumulativeFinder",
    "CompactArrayAggregateFinder",
    "InOutValueFinder",
    "ContainsFinder",
    "BooleanProductFinder",
    "VariadicOperatorUnroller",
    "UnaryFinder",
    "AggregateFunArraySimplifier",
    "BoundsCalculator",
    "BoundsCalculator/RefineBoundsCalculator",
    "BoundsCalculator/InferBoundsCalculator",
    "BoundsCalculator/RefineFailableCalculator",
    "BoundsCalculator/StnCalculator",
    "BoundsCalculator/OptionalBoundsCalculator",
    "BoundsCalculator/LogFiniteBoundsTightener",
    "BoundsCalculator/FixPointCalculator",
    "CompactArrayAggregateSimplifier",
    "PiecewiseFinder",
    "ConstantSimplifier",
    "UnaryFinder",
    "NArySimplifier",
    "UnaryFinder",
    "FullRangeFinder",
    "MishMashSimplifier",
    "IntervalOperatorSimplifier",
    "TwinFinder",
    "CollectionCountSumSimplifier",
    "NodeRemover",
    "ListSetifier",
    "DuplicatesRemover",
    "NodeRemover",
    "MinMaxBoundsCalculator",
    "MaxPrecedencesFinder",
};

const std::vector<std::string> kDefaultWarningsPlan = {
    "DuplicatesRemover",
    "LambdaDuplicatesRemover",
    "UnaryFinder",
    "AtArraySimplifier",
    "Array2DSimplifier",
    "InequalityCoupleSimplifier",
    "AtCollectionFamilySimplifier",
    "CumulativeFinder",
    "CompactArrayAggregateFinder",
    "InOutValueFinder",
    "ContainsFinder",
    "VariadicOperatorUnroller",
    "UnaryFinder",
    "AggregateFunArraySimplifier",
    "BoundsCalculator",
    "BoundsCalculator/RefineBoundsCalculator",
    "BoundsCalculator/InferBoundsCalculator",
    "BoundsCalculator/RefineFailableCalculator",
    "BoundsCalculator/OptionalBoundsCalculator",
    "BoundsCalculator/StnCalculator",
    "BoundsCalculator/FixPointCalculator",
};

std::vector<std::string> repeated(const std::vector<std::string>& pass, int times) {
  std::vector<std::string> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), pass.begin(), pass.end());
  return all;
}

TEST(PreprocessingPlanTest, DefaultPlansHoldEveryEntryInOrder) {
  const Registered parameters;
  EXPECT_EQ(namesOf(commonPreprocessingPlan(parameters)), kDefaultCommonPass);
  EXPECT_EQ(namesOf(warningsPreprocessingPlan(parameters)), kDefaultWarningsPlan);
}

TEST(PreprocessingPlanTest, TheCommonPassRepeatsByThePassCount) {
  struct Case {
    std::int32_t passes;
    int expectedRepeats;
  };
  for (const Case c : {Case{0, 0}, Case{-3, 0}, Case{1, 1}, Case{2, 2}, Case{3, 3}}) {
    Registered parameters;
    parameters.setInt("nbPreprocessingPasses", c.passes);
    EXPECT_EQ(namesOf(commonPreprocessingPlan(parameters)), repeated(kDefaultCommonPass, c.expectedRepeats))
        << "passes " << c.passes;
    // The warnings plan has no pass count.
    EXPECT_EQ(namesOf(warningsPreprocessingPlan(parameters)), kDefaultWarningsPlan) << "passes " << c.passes;
  }
}

TEST(PreprocessingPlanTest, DisabledPreprocessingEmptiesOnlyTheCommonPlan) {
  Registered parameters;
  parameters.setBool("preprocessingEnabled", false);
  EXPECT_TRUE(commonPreprocessingPlan(parameters).empty());
  EXPECT_EQ(namesOf(warningsPreprocessingPlan(parameters)), kDefaultWarningsPlan);
}

// Turning one switch off removes exactly the entries of its action from both
// plans, wherever they stand. (The unroller takes its unary finder along:
// see the next test.)
TEST(PreprocessingPlanTest, EachSwitchRemovesExactlyItsEntries) {
  struct Case {
    const char* parameter;
    const char* action;
    bool inWarnings;
  };
  const Case cases[] = {
      {"duplicatesRemoverEnabled", "DuplicatesRemover", true},
      {"lambdaDuplicatesRemoverEnabled", "LambdaDuplicatesRemover", true},
      {"findUnariesEnabled", "UnaryFinder", true},
      {"atArraySimplifierEnabled", "AtArraySimplifier", true},
      {"array2DSimplifierEnabled", "Array2DSimplifier", true},
      {"inequalityCoupleSimplifierEnabled", "InequalityCoupleSimplifier", true},
      {"atCollectionFamilySimplifierEnabled", "AtCollectionFamilySimplifier", true},
      {"findCumulativesEnabled", "CumulativeFinder", true},
      {"findCompactArrayAggregateEnabled", "CompactArrayAggregateFinder", true},
      {"inOutValueFinderEnabled", "InOutValueFinder", true},
      {"findContainsEnabled", "ContainsFinder", true},
      {"booleanProductFinderEnabled", "BooleanProductFinder", false},
      {"aggregateFunArraySimplifierEnabled", "AggregateFunArraySimplifier", true},
      {"compactArrayAggregateSimplifierEnabled", "CompactArrayAggregateSimplifier", false},
      {"piecewiseFinderEnabled", "PiecewiseFinder", false},
      {"constantSimplifierEnabled", "ConstantSimplifier", false},
      {"narySimplifierEnabled", "NArySimplifier", false},
      {"findFullRangeEnabled", "FullRangeFinder", false},
      {"mishMashSimplifierEnabled", "MishMashSimplifier", false},
      {"intervalOperatorSimplifierEnabled", "IntervalOperatorSimplifier", false},
      {"findTwinsEnabled", "TwinFinder", false},
      {"collectionCountSumSimplifierEnabled", "CollectionCountSumSimplifier", false},
      {"nodeRemoverEnabled", "NodeRemover", false},
      {"listSetifierEnabled", "ListSetifier", false},
      {"minMaxBoundsEnabled", "MinMaxBoundsCalculator", false},
      {"maxPrecedencesEnabled", "MaxPrecedencesFinder", false},
      {"stnBoundsEnabled", "BoundsCalculator/StnCalculator", false},
      {"optionalBoundsCalculatorEnabled", "BoundsCalculator/OptionalBoundsCalculator", false},
      {"logFiniteBoundsTightenerEnabled", "BoundsCalculator/LogFiniteBoundsTightener", false},
      {"fixPointEnabled", "BoundsCalculator/FixPointCalculator", false},
  };
  const auto without = [](std::vector<std::string> names, const std::string& action) {
    std::erase(names, action);
    return names;
  };
  for (const Case& c : cases) {
    Registered parameters;
    parameters.setBool(c.parameter, false);
    EXPECT_EQ(namesOf(commonPreprocessingPlan(parameters)), without(kDefaultCommonPass, c.action)) << c.parameter;
    EXPECT_EQ(namesOf(warningsPreprocessingPlan(parameters)),
              c.inWarnings ? without(kDefaultWarningsPlan, c.action) : kDefaultWarningsPlan)
        << c.parameter;
  }
}

TEST(PreprocessingPlanTest, APassHoldsFourUnaryFindersWhenTheUnrollerRuns) {
  struct Case {
    bool findUnaries;
    bool unroller;
    std::size_t common;
    std::size_t warnings;
  };
  for (const Case c : {Case{true, true, 4, 2}, Case{true, false, 3, 1}, Case{false, true, 0, 0}}) {
    Registered parameters;
    parameters.setBool("findUnariesEnabled", c.findUnaries);
    parameters.setBool("variadicOperatorUnrollerEnabled", c.unroller);
    const PreprocessingPlan common = commonPreprocessingPlan(parameters);
    const PreprocessingPlan warnings = warningsPreprocessingPlan(parameters);
    EXPECT_EQ(entriesOf(common, A::UnaryFinder).size(), c.common);
    EXPECT_EQ(entriesOf(warnings, A::UnaryFinder).size(), c.warnings);
    EXPECT_EQ(entriesOf(common, A::VariadicOperatorUnroller).size(), c.unroller ? 1u : 0u);
    EXPECT_EQ(entriesOf(warnings, A::VariadicOperatorUnroller).size(), c.unroller ? 1u : 0u);
  }
}

TEST(PreprocessingPlanTest, TheBoundsGroupFollowsRefinementAndInference) {
  struct Case {
    bool refine;
    bool infer;
    std::vector<std::string> members;  // empty: no group at all
  };
  const Case cases[] = {
      {true, true,
       {"RefineBoundsCalculator", "InferBoundsCalculator", "RefineFailableCalculator", "StnCalculator",
        "OptionalBoundsCalculator", "LogFiniteBoundsTightener", "FixPointCalculator"}},
      {true, false,
       {"RefineBoundsCalculator", "RefineFailableCalculator", "StnCalculator", "OptionalBoundsCalculator",
        "LogFiniteBoundsTightener"}},
      {false, true, {"InferBoundsCalculator", "StnCalculator", "OptionalBoundsCalculator", "LogFiniteBoundsTightener"}},
      {false, false, {}},
  };
  for (const Case& c : cases) {
    Registered parameters;
    parameters.setBool("refineBoundsEnabled", c.refine);
    parameters.setBool("inferBoundsEnabled", c.infer);
    const PreprocessingPlan plan = commonPreprocessingPlan(parameters);
    const std::vector<const PlannedAction*> groups = entriesOf(plan, A::BoundsCalculator);
    if (c.members.empty()) {
      EXPECT_TRUE(groups.empty()) << "refine " << c.refine << " infer " << c.infer;
    } else {
      ASSERT_EQ(groups.size(), 1u);
      std::vector<std::string> members;
      for (const PlannedAction& m : groups[0]->members) members.emplace_back(actionName(m.action));
      EXPECT_EQ(members, c.members) << "refine " << c.refine << " infer " << c.infer;
    }
    // The warnings plan always infers, with every calculator.
    EXPECT_EQ(namesOf(warningsPreprocessingPlan(parameters)), kDefaultWarningsPlan);
  }
}

TEST(PreprocessingPlanTest, SettingsComeFromTheParametersWithTheirDefaults) {
  const Registered parameters;
  const PreprocessingPlan common = commonPreprocessingPlan(parameters);
  struct Case {
    A action;
    ActionSettings settings;
  };
  const Case cases[] = {
      {A::DuplicatesRemover, DuplicatesRemoverSettings{0}},
      {A::LambdaDuplicatesRemover, LambdaDuplicatesRemoverSettings{50}},
      {A::VariadicOperatorUnroller, VariadicOperatorUnrollerSettings{1, 100000, 100, 20}},
      {A::InferBoundsCalculator, InferBoundsCalculatorSettings{true}},
      {A::RefineFailableCalculator, RefineFailableCalculatorSettings{3, 5, 25, 20000000}},
      {A::FixPointCalculator, FixPointCalculatorSettings{1000, 4, 25, 20000000}},
      {A::MaxPrecedencesFinder, MaxPrecedencesFinderSettings{1000}},
      {A::TwinFinder, TwinFinderSettings{1}},
      {A::UnaryFinder, std::monostate{}},
      {A::RefineBoundsCalculator, std::monostate{}},
  };
  for (const Case& c : cases) {
    for (const PlannedAction* entry : presentEntriesOf(common, c.action)) {
      EXPECT_EQ(entry->settings, c.settings) << actionName(c.action);
    }
  }
}

TEST(PreprocessingPlanTest, SettingsAreClampedAndWidenedAsStored) {
  Registered parameters;
  parameters.setInt("nbThreads", 6);
  parameters.setInt("lambdaDuplicatesRemoverMaxDepth", -4);  // stored as given
  parameters.setInt("variadicOperatorUnrollerMaxRange", -5);
  parameters.setInt("variadicOperatorUnrollerMaxSubDagFunctionSize", 0);
  parameters.setInt("variadicOperatorUnrollerMaxNbPasses", 7);
  parameters.setBool("inferFailableEnabled", false);
  parameters.setInt("maxNbFailableSubIfs", 9);
  parameters.setInt("ifFailableEngineCreditMultiplier", -2);
  parameters.setInt("atFailableEngineCreditMultiplier", 11);
  parameters.setLlong("atFailableEngineMaxCredit", 5000000000);
  parameters.setInt("fixPointMinCredit", -1000);
  parameters.setInt("fixPointCreditMultiplier", 8);
  parameters.setLlong("maxPrecedenceConstraintLimit", -1);

  const PreprocessingPlan common = commonPreprocessingPlan(parameters);
  const PreprocessingPlan warnings = warningsPreprocessingPlan(parameters);
  for (const PreprocessingPlan* plan : {&common, &warnings}) {
    for (const PlannedAction* entry : presentEntriesOf(*plan, A::DuplicatesRemover)) {
      EXPECT_EQ(entry->settings, ActionSettings(DuplicatesRemoverSettings{6}));
    }
    for (const PlannedAction* entry : presentEntriesOf(*plan, A::LambdaDuplicatesRemover)) {
      EXPECT_EQ(entry->settings, ActionSettings(LambdaDuplicatesRemoverSettings{-4}));
    }
    for (const PlannedAction* entry : presentEntriesOf(*plan, A::RefineFailableCalculator)) {
      EXPECT_EQ(entry->settings, ActionSettings(RefineFailableCalculatorSettings{9, -2, 11, 5000000000}));
    }
    for (const PlannedAction* entry : presentEntriesOf(*plan, A::FixPointCalculator)) {
      EXPECT_EQ(entry->settings, ActionSettings(FixPointCalculatorSettings{-1000, 8, 11, 5000000000}));
    }
  }
  EXPECT_EQ(entriesOf(common, A::InferBoundsCalculator).at(0)->settings,
            ActionSettings(InferBoundsCalculatorSettings{false}));
  EXPECT_EQ(entriesOf(warnings, A::InferBoundsCalculator).at(0)->settings,
            ActionSettings(InferBoundsCalculatorSettings{true}));
  EXPECT_EQ(entriesOf(common, A::MaxPrecedencesFinder).at(0)->settings,
            ActionSettings(MaxPrecedencesFinderSettings{-1}));

  struct LevelCase {
    std::int32_t given;
    std::int32_t stored;
  };
  for (const LevelCase c : {LevelCase{-3, 0}, LevelCase{0, 0}, LevelCase{1, 1}, LevelCase{2, 2}, LevelCase{7, 2}}) {
    parameters.setInt("variadicOperatorUnrollerLevel", c.given);
    const VariadicOperatorUnrollerSettings expected{c.stored, 0, 0, 7};
    for (const PreprocessingPlan& plan : {commonPreprocessingPlan(parameters), warningsPreprocessingPlan(parameters)}) {
      for (const PlannedAction* entry : presentEntriesOf(plan, A::VariadicOperatorUnroller)) {
        EXPECT_EQ(entry->settings, ActionSettings(expected)) << "level " << c.given;
      }
    }
  }
}

}  // namespace
}  // namespace vorlan
