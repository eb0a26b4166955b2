/*
 * Pins which actions the common, warnings and local-search preprocessing plans hold, in what
 * order, and with which settings and group members. The tests build parameters with chosen
 * switches off, ask for a plan and reduce it to a list of action names, which they compare with a
 * table or with the default list less the entries a switch should remove. Name lists show a bounds
 * group as a single entry, so its members are checked separately through helpers that look one
 * level down. The expected orders are written by hand in the switch table and the local-search
 * lists, so moving an action in a plan means updating them too.
 */
#include "solver/PreprocessingPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace preprocessing_plan_test {

using A = PreprocessingAction;
using Names = std::vector<std::string>;
using Positions = std::vector<std::size_t>;  // 1-based

// The registry's parameters at their defaults, but the boolean switches
// named, which are off.
struct Registered : BParameters {
  // Registration comes first, as it brings in the names and their defaults; the switches are then
  // turned off on top of them. Being a BParameters itself, a temporary can be handed straight to a
  // plan function.
  explicit Registered(const std::vector<const char*>& switchedOff = {}) : BParameters(nullptr) {
    registerParameters();
    for (const char* name : switchedOff) setBool(name, false);
  }
};

// The names of the entries of `plan`, group members left out.
Names namesOf(const PreprocessingPlan& plan) {
  // A bounds group contributes one name, "BoundsCalculator", however many members it has.
  Names names;
  for (const PlannedAction& entry : plan) names.emplace_back(actionName(entry.action));
  return names;
}

Names memberNamesOf(const PlannedAction& group) {
  Names names;
  for (const PlannedAction& member : group.members) names.emplace_back(actionName(member.action));
  return names;
}

// The positions come out in ascending order, so a table entry must list them that way; an absent
// name gives an empty list.
Positions positionsOf(const Names& names, const std::string& name) {
  Positions found;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) found.push_back(i + 1);
  }
  return found;
}

// A count of zero or less gives an empty list, which is what the plans are expected to do with
// such pass counts.
Names repeated(const Names& pass, std::int32_t times) {
  Names all;
  for (std::int32_t i = 0; i < times; ++i) all.insert(all.end(), pass.begin(), pass.end());
  return all;
}

// `names` without the entries of `action`, and without the unary finder
// that follows each unroller (it runs because of the unroller).
Names withoutAction(const Names& names, const std::string& action) {
  Names kept;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Looks back in the input rather than in `kept`, where the unroller has already been dropped.
    // Removing the unroller from A, VariadicOperatorUnroller, UnaryFinder, B thus leaves A, B,
    // while a unary finder elsewhere stays.
    const bool follower = i > 0 && names[i - 1] == "VariadicOperatorUnroller" && names[i] == "UnaryFinder";
    if (names[i] != action && !(follower && action == "VariadicOperatorUnroller")) kept.push_back(names[i]);
  }
  return kept;
}

// Every entry of `plan` (members included) for `action`.
std::vector<const PlannedAction*> entriesOf(const PreprocessingPlan& plan, A action) {
  // The pointers refer into `plan`, so they must not be used after it is gone. Calls on a
  // temporary plan are fine as long as the result is consumed in the same expression, as with
  // size().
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
  // Callers loop over the result, and a loop over nothing would pass without having checked a
  // single setting.
  EXPECT_FALSE(found.empty()) << actionName(action) << " is missing";
  return found;
}

// The one bounds-calculator group of a single-pass plan, or null.
const PlannedAction* boundsGroupOf(const PreprocessingPlan& plan) {
  const std::vector<const PlannedAction*> groups = entriesOf(plan, A::BoundsCalculator);
  // With repeated passes there would be one group for each pass, and returning the first would
  // hide the others.
  EXPECT_LE(groups.size(), 1u);
  return groups.empty() ? nullptr : groups.front();
}

// What turning switches off does to the plans: the entries of `action`
// leave the common pass, and the warnings plan when `inWarnings`. Sorted by
// switch; `positions` are where the action stands among the 36 entries of
// a default common pass (the unroller's unary finder is the 15th).
struct SwitchCase {
  // Several switches appear together where the action leaves only when all of them are off, as for
  // the bounds group.
  std::vector<const char*> switches;
  const char* action;
  // Counted from 1 and ascending, to match positionsOf.
  Positions positions;
  bool inWarnings;
};

// The actions marked for the warnings plan are those with a position before the bounds group at
// 17, except the boolean-product finder at 13. An action may also stand after the group:
// DuplicatesRemover is at 2 and 32, and only the first of these has a counterpart in the warnings
// plan. Inserting an entry shifts every later position in the table.
const SwitchCase kSwitchCases[] = {
    {{"aggregateFunArraySimplifierEnabled"}, "AggregateFunArraySimplifier", {16}, true},
    {{"array2DSimplifierEnabled"}, "Array2DSimplifier", {6}, true},
    {{"atArraySimplifierEnabled"}, "AtArraySimplifier", {5}, true},
    {{"atCollectionFamilySimplifierEnabled"}, "AtCollectionFamilySimplifier", {8}, true},
    {{"booleanProductFinderEnabled"}, "BooleanProductFinder", {13}, false},
    {{"collectionCountSumSimplifierEnabled"}, "CollectionCountSumSimplifier", {28}, false},
    {{"compactArrayAggregateSimplifierEnabled"}, "CompactArrayAggregateSimplifier", {18}, false},
    {{"constantSimplifierEnabled"}, "ConstantSimplifier", {20}, false},
    {{"duplicatesRemoverEnabled"}, "DuplicatesRemover", {2, 32}, true},
    {{"findCompactArrayAggregateEnabled"}, "CompactArrayAggregateFinder", {10}, true},
    {{"findContainsEnabled"}, "ContainsFinder", {12}, true},
    {{"findCumulativesEnabled"}, "CumulativeFinder", {9}, true},
    {{"findFullRangeEnabled"}, "FullRangeFinder", {24}, false},
    {{"findTwinsEnabled"}, "TwinFinder", {27}, false},
    {{"findUnariesEnabled"}, "UnaryFinder", {4, 15, 21, 23}, true},
    {{"inOutValueFinderEnabled"}, "InOutValueFinder", {11}, true},
    {{"inequalityCoupleSimplifierEnabled"}, "InequalityCoupleSimplifier", {7, 33}, true},
    {{"intervalOperatorSimplifierEnabled"}, "IntervalOperatorSimplifier", {26}, false},
    {{"lambdaDuplicatesRemoverEnabled"}, "LambdaDuplicatesRemover", {3}, true},
    {{"listSetifierEnabled"}, "ListSetifier", {30}, false},
    {{"maxPrecedencesEnabled"}, "MaxPrecedencesFinder", {36}, false},
    {{"minMaxBoundsEnabled"}, "MinMaxBoundsCalculator", {35}, false},
    {{"mishMashSimplifierEnabled"}, "MishMashSimplifier", {25}, false},
    {{"narySimplifierEnabled"}, "NArySimplifier", {22}, false},
    {{"nodeRemoverEnabled"}, "NodeRemover", {29, 34}, false},
    {{"normalFormEnabled"}, "NormalFormRewriter", {1, 31}, true},
    {{"piecewiseFinderEnabled"}, "PiecewiseFinder", {19}, false},
    {{"refineBoundsEnabled", "inferBoundsEnabled"}, "BoundsCalculator", {17}, false},
    {{"variadicOperatorUnrollerEnabled"}, "VariadicOperatorUnroller", {14}, true},
};

// Gives failures a readable name, such as "refineBoundsEnabled, inferBoundsEnabled"; an empty list
// reads "defaults".
std::string labelOf(const std::vector<const char*>& switches) {
  std::string label;
  for (const char* name : switches) label += std::string(label.empty() ? "" : ", ") + name;
  return label.empty() ? "defaults" : label;
}

// Each entry of a default pass stands where its case says, and every place
// of the pass is some case's: together the cases fix the whole order.
TEST(PreprocessingPlanTest, EveryEntryOfADefaultPassStandsInItsPlace) {
  const Names pass = namesOf(commonPreprocessingPlan(Registered()));
  std::vector<int> owners(pass.size(), 0);
  for (const SwitchCase& c : kSwitchCases) {
    EXPECT_EQ(positionsOf(pass, c.action), c.positions) << c.action;
    for (const std::size_t position : c.positions) {
      // A position beyond the plan has already failed the comparison above; the range check keeps
      // it from indexing outside `owners`.
      if (position >= 1 && position <= owners.size()) ++owners[position - 1];
    }
  }
  EXPECT_EQ(pass.size(), 36u);
  // Zero means an entry of the pass that no case claims, and two means a place claimed twice;
  // either would leave the order not fully pinned.
  for (std::size_t i = 0; i < owners.size(); ++i) EXPECT_EQ(owners[i], 1) << "position " << i + 1;
}

TEST(PreprocessingPlanTest, EachSwitchRemovesExactlyItsEntries) {
  const Registered defaults;
  const Names common = namesOf(commonPreprocessingPlan(defaults));
  const Names warnings = namesOf(warningsPreprocessingPlan(defaults));
  for (const SwitchCase& c : kSwitchCases) {
    const Registered parameters(c.switches);
    EXPECT_EQ(namesOf(commonPreprocessingPlan(parameters)), withoutAction(common, c.action)) << labelOf(c.switches);
    // A switch not marked for the warnings plan must leave it unchanged, so the negative side is
    // checked as well. This includes the two bounds switches, which do not remove the warnings
    // group.
    const Names expectedWarnings = c.inWarnings ? withoutAction(warnings, c.action) : warnings;
    EXPECT_EQ(namesOf(warningsPreprocessingPlan(parameters)), expectedWarnings) << labelOf(c.switches);
  }
}

TEST(PreprocessingPlanTest, TheUnrollerBringsAUnaryFinderAlong) {
  // The last two members are the expected numbers of unary finders. With both switches on, a
  // common pass has them at 4, 15, 21 and 23; without the unroller the one at 15 goes, leaving 3.
  // The warnings plan has just the first two of these, hence 2 and 1. With the finder's own switch
  // off, none remains, not even behind the unroller.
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
    for (const PreprocessingPlan& plan : {commonPreprocessingPlan(parameters), warningsPreprocessingPlan(parameters)}) {
      const Names names = namesOf(plan);
      const Positions unrollers = positionsOf(names, "VariadicOperatorUnroller");
      EXPECT_EQ(unrollers.size(), c.unroller ? 1u : 0u);
      for (const std::size_t at : unrollers) {
        // `at` counts from 1, so as an index from 0 it already names the entry after the unroller.
        // The size check covers an unroller that stands last.
        EXPECT_EQ(at < names.size() && names[at] == "UnaryFinder", c.findUnaries) << "entry after the unroller";
      }
    }
    EXPECT_EQ(entriesOf(commonPreprocessingPlan(parameters), A::UnaryFinder).size(), c.common);
    EXPECT_EQ(entriesOf(warningsPreprocessingPlan(parameters), A::UnaryFinder).size(), c.warnings);
  }
}

TEST(PreprocessingPlanTest, TheCommonPassRepeatsByThePassCount) {
  // The second setting shows that a reduced pass is repeated as it stands. Its bounds group
  // remains, because inference is still on.
  const std::vector<std::vector<const char*>> switchesOff = {{}, {"findUnariesEnabled", "refineBoundsEnabled"}};
  for (const std::vector<const char*>& off : switchesOff) {
    Registered parameters(off);
    // Taken at the default pass count and used below as one single pass; the case of 1 confirms
    // that the default is one.
    const Names pass = namesOf(commonPreprocessingPlan(parameters));
    const Names warnings = namesOf(warningsPreprocessingPlan(parameters));
    for (const std::int32_t passes : {0, -3, 1, 2, 3}) {
      parameters.setInt("nbPreprocessingPasses", passes);
      // Counts of 0 and -3 both give an empty plan, and 2 gives the whole pass twice in a row, not
      // each entry doubled.
      EXPECT_EQ(namesOf(commonPreprocessingPlan(parameters)), repeated(pass, std::max(passes, 0)))
          << "passes " << passes;
      // The warnings plan has no pass count.
      EXPECT_EQ(namesOf(warningsPreprocessingPlan(parameters)), warnings) << "passes " << passes;
    }
  }
}

TEST(PreprocessingPlanTest, DisabledPreprocessingEmptiesOnlyTheCommonPlan) {
  Registered parameters;
  const PreprocessingPlan warnings = warningsPreprocessingPlan(parameters);
  parameters.setBool("preprocessingEnabled", false);
  EXPECT_TRUE(commonPreprocessingPlan(parameters).empty());
  // Compares whole plans rather than names, so settings and group members must be untouched too.
  EXPECT_EQ(warningsPreprocessingPlan(parameters), warnings);
}

// Every member of the common group has its condition, and the group stands
// in its place only when bound refinement or inference is on; the rest of
// the pass stays. Checked for every setting of the seven switches.
TEST(PreprocessingPlanTest, TheCommonBoundsGroupFollowsItsSwitches) {
  // kSwitches comes last and so equals the number of switches, 7; it sizes the name table and
  // gives 128 masks. The names below must keep the order of the enumerators.
  enum Switch { R, I, F, S, O, L, Failable, kSwitches };
  const char* const names[kSwitches] = {"refineBoundsEnabled",
                                        "inferBoundsEnabled",
                                        "fixPointEnabled",
                                        "stnBoundsEnabled",
                                        "optionalBoundsCalculatorEnabled",
                                        "logFiniteBoundsTightenerEnabled",
                                        "inferFailableEnabled"};
  const Names pass = namesOf(commonPreprocessingPlan(Registered()));
  for (unsigned mask = 0; mask < (1u << kSwitches); ++mask) {
    // The shift binds tighter than the bitwise and, so this tests bit `s`: mask 9 has R and S on
    // and the other switches off.
    const auto on = [mask](Switch s) { return (mask >> s & 1u) != 0; };
    Registered parameters;
    for (int s = 0; s < kSwitches; ++s) parameters.setBool(names[s], on(static_cast<Switch>(s)));
    const PreprocessingPlan plan = commonPreprocessingPlan(parameters);
    const PlannedAction* group = boundsGroupOf(plan);
    const std::string label = "switch mask " + std::to_string(mask);
    // Either refinement or inference keeps the group in its place. This also fails if the group is
    // missing when it should be there, so skipping a null group below hides nothing.
    EXPECT_EQ(namesOf(plan), on(R) || on(I) ? pass : withoutAction(pass, "BoundsCalculator")) << label;
    if (group == nullptr) continue;
    Names expected;
    if (on(R)) expected.emplace_back("RefineBoundsCalculator");
    if (on(I)) expected.emplace_back("InferBoundsCalculator");
    if (on(R)) expected.emplace_back("RefineFailableCalculator");
    if (on(S)) expected.emplace_back("StnCalculator");
    if (on(O)) expected.emplace_back("OptionalBoundsCalculator");
    if (on(L)) expected.emplace_back("LogFiniteBoundsTightener");
    // The fix point needs both refinement and inference besides its own switch; mask 5, with R and
    // F alone, has none.
    if (on(R) && on(I) && on(F)) expected.emplace_back("FixPointCalculator");
    EXPECT_EQ(memberNamesOf(*group), expected) << label;
    for (const PlannedAction* infer : entriesOf(plan, A::InferBoundsCalculator)) {
      EXPECT_EQ(infer->settings, ActionSettings(InferBoundsCalculatorSettings{on(Failable)})) << label;
    }
  }
}

// The warnings plan runs the entries of a common pass that stand before
// the group, but the boolean-product finder, then a group of every
// calculator that infers failability, whatever the group switches say.
TEST(PreprocessingPlanTest, TheWarningsPlanRunsTheHeadOfACommonPassAndAFullGroup) {
  // Not simply the full common group: the optional-bounds calculator comes before the STN
  // calculator here, and the log-finite tightener is left out.
  const Names kWarningsGroup = {"RefineBoundsCalculator",   "InferBoundsCalculator", "RefineFailableCalculator",
                                "OptionalBoundsCalculator", "StnCalculator",         "FixPointCalculator"};
  // The entries that follow the bounds group matter as well: constantSimplifierEnabled is turned
  // off here, yet it must not change the warnings plan, whose head ends at the group.
  const std::vector<std::vector<const char*>> passSwitches = {
      {},
      {"booleanProductFinderEnabled"},
      {"variadicOperatorUnrollerEnabled"},
      {"findUnariesEnabled", "duplicatesRemoverEnabled"},
      {"aggregateFunArraySimplifierEnabled", "constantSimplifierEnabled"},
  };
  // None of these may affect the warnings plan. The fourth removes the group from the common pass
  // altogether, while the warnings plan must still end with it.
  const std::vector<std::vector<const char*>> groupSwitches = {
      {},
      {"refineBoundsEnabled"},
      {"inferBoundsEnabled", "inferFailableEnabled"},
      {"refineBoundsEnabled", "inferBoundsEnabled"},
      {"fixPointEnabled", "stnBoundsEnabled", "optionalBoundsCalculatorEnabled", "logFiniteBoundsTightenerEnabled"},
  };
  for (const std::vector<const char*>& passOff : passSwitches) {
    const Names common = namesOf(commonPreprocessingPlan(Registered(passOff)));
    // Copies the entries before the group, without the group itself. The common plan is built with
    // the pass switches alone, so the group is there to mark the end of the head.
    Names expected(common.begin(), std::find(common.begin(), common.end(), "BoundsCalculator"));
    // Had the group not been found, the copy would be the whole pass and the comparison below
    // would mislead.
    ASSERT_LT(expected.size(), common.size()) << labelOf(passOff);
    // Does nothing in the case where its switch has already taken the finder out.
    std::erase(expected, "BooleanProductFinder");
    expected.emplace_back("BoundsCalculator");

    for (const std::vector<const char*>& groupOff : groupSwitches) {
      std::vector<const char*> off = passOff;
      off.insert(off.end(), groupOff.begin(), groupOff.end());
      const PreprocessingPlan warnings = warningsPreprocessingPlan(Registered(off));
      EXPECT_EQ(namesOf(warnings), expected) << labelOf(off);
      // Fatal, because back() on an empty vector is undefined.
      ASSERT_FALSE(warnings.empty());
      EXPECT_EQ(memberNamesOf(warnings.back()), kWarningsGroup) << labelOf(off);
      for (const PlannedAction* infer : presentEntriesOf(warnings, A::InferBoundsCalculator)) {
        // Failability is inferred even in the case that turns inferFailableEnabled off.
        EXPECT_EQ(infer->settings, ActionSettings(InferBoundsCalculatorSettings{true})) << labelOf(off);
      }
    }
  }
}

TEST(PreprocessingPlanTest, EveryEntryCarriesTheSettingsRecordOfItsAction) {
  // Only the type of the record matters here, not its values: the test compares variant indices,
  // and the values have tests of their own below.
  struct Case {
    A action;
    ActionSettings record;
  };
  const Case withRecords[] = {
      {A::DuplicatesRemover, DuplicatesRemoverSettings{}},
      {A::LambdaDuplicatesRemover, LambdaDuplicatesRemoverSettings{}},
      {A::VariadicOperatorUnroller, VariadicOperatorUnrollerSettings{}},
      {A::InferBoundsCalculator, InferBoundsCalculatorSettings{}},
      {A::RefineFailableCalculator, RefineFailableCalculatorSettings{}},
      {A::FixPointCalculator, FixPointCalculatorSettings{}},
      {A::MaxPrecedencesFinder, MaxPrecedencesFinderSettings{}},
      {A::TwinFinder, TwinFinderSettings{}},
  };
  const auto recordIndexOf = [&withRecords](A action) {
    for (const Case& c : withRecords) {
      if (c.action == action) return c.record.index();
    }
    // An action outside the table must carry the empty alternative, so a record given to a wrong
    // action is caught too.
    return ActionSettings(std::monostate{}).index();
  };
  const Registered parameters;
  for (const PreprocessingPlan& plan : {commonPreprocessingPlan(parameters), warningsPreprocessingPlan(parameters)}) {
    for (const PlannedAction& entry : plan) {
      EXPECT_EQ(entry.settings.index(), recordIndexOf(entry.action)) << actionName(entry.action);
      // Checks both directions: a bounds group must have members, and no other entry may have any.
      EXPECT_EQ(entry.members.empty(), entry.action != A::BoundsCalculator) << actionName(entry.action);
      for (const PlannedAction& member : entry.members) {
        EXPECT_EQ(member.settings.index(), recordIndexOf(member.action)) << actionName(member.action);
        // Groups do not nest, which is why entriesOf need not look deeper than one level.
        EXPECT_TRUE(member.members.empty()) << actionName(member.action);
      }
    }
  }
}

TEST(PreprocessingPlanTest, SettingsComeFromTheParametersWithTheirDefaults) {
  const Registered parameters;
  struct Case {
    A action;
    ActionSettings settings;
  };
  // These are the registry's defaults as they reach the records, so changing a default there needs
  // a change here. The last two rows confirm that actions without a record hold the empty
  // alternative.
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
  const PreprocessingPlan common = commonPreprocessingPlan(parameters);
  for (const Case& c : cases) {
    // Visits each occurrence, group members included: DuplicatesRemover stands at two places of
    // the pass, and both must carry the same settings.
    for (const PlannedAction* entry : presentEntriesOf(common, c.action)) {
      EXPECT_EQ(entry->settings, c.settings) << actionName(c.action);
    }
  }
}

// Counts of the unroller below 1 become 0, its level is clamped to 0..2;
// in both plans.
TEST(PreprocessingPlanTest, UnrollerSettingsAreClamped) {
  using U = VariadicOperatorUnrollerSettings;
  struct Case {
    const char* parameter;
    std::int32_t given;
    // A pointer to the member under test, so one loop can read a different field of the record for
    // each row.
    std::int32_t U::*field;
    std::int32_t stored;
  };
  // Each level is tried on both sides of its range: -3 becomes 0, 7 becomes 2, and 0, 1 and 2
  // stay. For the counts, 1 is the smallest value kept as given, and -5 becomes 0; they have no
  // upper limit among these cases.
  const Case cases[] = {
      {"variadicOperatorUnrollerLevel", -3, &U::level, 0},
      {"variadicOperatorUnrollerLevel", 0, &U::level, 0},
      {"variadicOperatorUnrollerLevel", 1, &U::level, 1},
      {"variadicOperatorUnrollerLevel", 2, &U::level, 2},
      {"variadicOperatorUnrollerLevel", 7, &U::level, 2},
      {"variadicOperatorUnrollerMaxRange", -5, &U::maxRange, 0},
      {"variadicOperatorUnrollerMaxRange", 1, &U::maxRange, 1},
      {"variadicOperatorUnrollerMaxSubDagFunctionSize", 0, &U::maxSubDagFunctionSize, 0},
      {"variadicOperatorUnrollerMaxSubDagFunctionSize", 9, &U::maxSubDagFunctionSize, 9},
      {"variadicOperatorUnrollerMaxNbPasses", -1, &U::maxNbPasses, 0},
      {"variadicOperatorUnrollerMaxNbPasses", 7, &U::maxNbPasses, 7},
  };
  for (const Case& c : cases) {
    Registered parameters;
    parameters.setInt(c.parameter, c.given);
    for (const PreprocessingPlan& plan : {commonPreprocessingPlan(parameters), warningsPreprocessingPlan(parameters)}) {
      for (const PlannedAction* entry : presentEntriesOf(plan, A::VariadicOperatorUnroller)) {
        // Fatal, since std::get would throw on another alternative and end the test without naming
        // the parameter.
        ASSERT_TRUE(std::holds_alternative<U>(entry->settings)) << c.parameter;
        EXPECT_EQ(std::get<U>(entry->settings).*(c.field), c.stored) << c.parameter << " " << c.given;
      }
    }
  }
}

// Other settings are taken as given, 32-bit values widened with their sign.
TEST(PreprocessingPlanTest, OtherSettingsAreStoredAsGiven) {
  // Each value differs from its default, so a setting that ignores its parameter shows. Some are
  // negative on purpose: unlike the unroller's, these settings are not clamped.
  Registered parameters;
  parameters.setInt("nbThreads", 6);
  parameters.setInt("lambdaDuplicatesRemoverMaxDepth", -4);
  parameters.setBool("inferFailableEnabled", false);
  parameters.setInt("maxNbFailableSubIfs", 9);
  parameters.setInt("ifFailableEngineCreditMultiplier", -2);
  parameters.setInt("atFailableEngineCreditMultiplier", 11);
  // Does not fit 32 bits, so a narrowing anywhere on the way to the record would change it.
  parameters.setLlong("atFailableEngineMaxCredit", 5000000000);
  // Must arrive as -1000; widened without its sign it would become 4294966296.
  parameters.setInt("fixPointMinCredit", -1000);
  parameters.setInt("fixPointCreditMultiplier", 8);
  parameters.setLlong("maxPrecedenceConstraintLimit", -1);

  struct Case {
    A action;
    ActionSettings settings;
    // False for two different reasons: the inferring calculator has another value in the warnings
    // plan, and the max-precedences finder does not stand there at all.
    bool inWarnings;
  };
  // The failable refiner and the fix point share their last two fields, 11 and 5000000000, which
  // come from the same two parameters. Setting either parameter therefore changes both records.
  const Case cases[] = {
      {A::DuplicatesRemover, DuplicatesRemoverSettings{6}, true},
      {A::LambdaDuplicatesRemover, LambdaDuplicatesRemoverSettings{-4}, true},
      {A::RefineFailableCalculator, RefineFailableCalculatorSettings{9, -2, 11, 5000000000}, true},
      {A::FixPointCalculator, FixPointCalculatorSettings{-1000, 8, 11, 5000000000}, true},
      {A::InferBoundsCalculator, InferBoundsCalculatorSettings{false}, false},  // always on in warnings
      {A::MaxPrecedencesFinder, MaxPrecedencesFinderSettings{-1}, false},
  };
  const PreprocessingPlan common = commonPreprocessingPlan(parameters);
  const PreprocessingPlan warnings = warningsPreprocessingPlan(parameters);
  for (const Case& c : cases) {
    // Also reaches into the bounds group, where the two failable-credit records and the inference
    // setting live.
    for (const PlannedAction* entry : presentEntriesOf(common, c.action)) {
      EXPECT_EQ(entry->settings, c.settings) << actionName(c.action);
    }
    if (!c.inWarnings) continue;
    for (const PlannedAction* entry : presentEntriesOf(warnings, c.action)) {
      EXPECT_EQ(entry->settings, c.settings) << actionName(c.action) << " (warnings)";
    }
  }
}

// The local search's list on a graph with interval nodes, all defaults.
const Names kLocalSearchIntervalBlock = {"TwinFinder", "RangeParentsSimplifier", "CumulativeFinder", "NArySimplifier",
                                         "UnaryFinder", "StateFinder"};
// The part that repeats with the pass count; the interval block before it and the tail after it
// are not repeated.
const Names kLocalSearchPass = {"PivotDetector",       "PureFunArrayFinder",        "ListAdjSumExtractor",
                                "ListAdjSumFinder",    "ListAdjSumBoundCalculator", "StockFinder",
                                "DuplicatesRemover",   "LambdaDuplicatesRemover",   "NodeRemover"};
// Follows the last pass. It holds a second DuplicatesRemover and, on interval graphs, a second
// RangeParentsSimplifier, so removing either action by name affects two places.
const Names kLocalSearchTail = {"VariableTypeSimplifier", "NaturallyDefinedCalculator", "DomainConverter",
                                "RangeParentsSimplifier", "Constraintifier",            "NormalFormRewriter",
                                "DuplicatesRemover",      "InequalityCoupleSimplifier"};

// Joins the parts in the order given; an empty part adds nothing, as when the pass is repeated
// zero times.
Names joined(std::initializer_list<Names> parts) {
  Names all;
  for (const Names& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(PreprocessingPlanTest, TheLocalSearchListRunsTheIntervalBlockOnlyOnIntervalGraphs) {
  const Registered defaults;
  EXPECT_EQ(namesOf(localSearchPreprocessingPlan(defaults, true)),
            joined({kLocalSearchIntervalBlock, kLocalSearchPass, kLocalSearchTail}));
  EXPECT_EQ(namesOf(localSearchPreprocessingPlan(defaults, false)), joined({kLocalSearchPass, kLocalSearchTail}));
  for (const bool intervals : {false, true}) {
    // Turning preprocessing off drops the tail as well, whereas a pass count of zero keeps it.
    EXPECT_TRUE(localSearchPreprocessingPlan(Registered({"preprocessingEnabled"}), intervals).empty());
  }
}

TEST(PreprocessingPlanTest, TheLocalSearchPassRepeatsByThePassCount) {
  for (const std::int32_t passes : {-1, 0, 1, 3}) {
    Registered parameters;
    parameters.setInt("nbPreprocessingPasses", passes);
    // With counts of -1 and 0 the tail alone is left; with 3 the nine entries of the pass come
    // three times, then the tail once. The common plan, by contrast, becomes empty at zero.
    EXPECT_EQ(namesOf(localSearchPreprocessingPlan(parameters, false)),
              joined({repeated(kLocalSearchPass, std::max(passes, 0)), kLocalSearchTail}))
        << "passes " << passes;
  }
}

// Each switch takes its entries out of the list of an interval graph; the
// range-parents switch takes the head of the interval block with it.
TEST(PreprocessingPlanTest, EachLocalSearchSwitchRemovesItsEntries) {
  struct Case {
    std::vector<const char*> switches;
    std::vector<const char*> removed;
  };
  // The range-parents switch takes four actions, yet leaves the twin and state finders of the same
  // block. The normal-form switch takes the inequality simplifier with it, but not the other way
  // round. An empty list of removals states that the switch has no effect on this plan, although
  // findCumulativesEnabled does act on the common one.
  const Case cases[] = {
      {{"findTwinsEnabled"}, {"TwinFinder"}},
      {{"rangeParentsSimplifierEnabled"}, {"RangeParentsSimplifier", "CumulativeFinder", "NArySimplifier", "UnaryFinder"}},
      {{"narySimplifierEnabled"}, {"NArySimplifier"}},
      {{"findUnariesEnabled"}, {"UnaryFinder"}},
      {{"findStatesEnabled"}, {"StateFinder"}},
      {{"pivotPatternEnabled"}, {"PivotDetector"}},
      {{"findPureFunArrayEnabled"}, {"PureFunArrayFinder"}},
      {{"findAdjSumEnabled"}, {"ListAdjSumExtractor", "ListAdjSumFinder", "ListAdjSumBoundCalculator"}},
      {{"findStocksEnabled"}, {"StockFinder"}},
      {{"duplicatesRemoverEnabled"}, {"DuplicatesRemover"}},
      {{"lambdaDuplicatesRemoverEnabled"}, {"LambdaDuplicatesRemover"}},
      {{"nodeRemoverEnabled"}, {"NodeRemover"}},
      {{"constraintifierEnabled"}, {"Constraintifier"}},
      {{"normalFormEnabled"}, {"NormalFormRewriter", "InequalityCoupleSimplifier"}},
      {{"inequalityCoupleSimplifierEnabled"}, {"InequalityCoupleSimplifier"}},
      // Switches the list does not read.
      {{"findCumulativesEnabled"}, {}},
  };
  // Built for an interval graph, so that the switches of the interval block have entries to
  // remove.
  const Names all = namesOf(localSearchPreprocessingPlan(Registered(), true));
  for (const Case& c : cases) {
    Names expected = all;
    // Erases all occurrences of the name, so DuplicatesRemover must vanish from both the pass and
    // the tail.
    for (const char* name : c.removed) std::erase(expected, std::string(name));
    EXPECT_EQ(namesOf(localSearchPreprocessingPlan(Registered(c.switches), true)), expected) << labelOf(c.switches);
  }
  Registered reorder;
  // The reorderer is absent by default, which the lists above confirm; turned on, it is added
  // once, after the tail.
  reorder.setBool("reordererEnabled", true);
  EXPECT_EQ(namesOf(localSearchPreprocessingPlan(reorder, false)),
            joined({kLocalSearchPass, kLocalSearchTail, {"Reorderer"}}));
}

TEST(PreprocessingPlanTest, TheLocalSearchEntriesCarryTheirSettings) {
  Registered parameters;
  // One level feeds two actions: the twin finder and the pivot detector are both expected to hold
  // 2.
  parameters.setInt("pivotingLevel", 2);
  parameters.setInt("nbThreads", 3);
  parameters.setInt("lambdaDuplicatesRemoverMaxDepth", 7);
  parameters.setBool("preprocessBoolToInt", true);
  const PreprocessingPlan plan = localSearchPreprocessingPlan(parameters, true);
  // Gives the settings of the first entry of an action. For a missing one, presentEntriesOf has
  // already recorded the failure, and the empty settings avoid calling front() on an empty vector.
  const auto only = [&plan](A action) {
    const std::vector<const PlannedAction*> found = presentEntriesOf(plan, action);
    return found.empty() ? ActionSettings{} : found.front()->settings;
  };
  EXPECT_EQ(only(A::TwinFinder), ActionSettings(TwinFinderSettings{2}));
  EXPECT_EQ(only(A::PivotDetector), ActionSettings(PivotDetectorSettings{2}));
  EXPECT_EQ(only(A::LambdaDuplicatesRemover), ActionSettings(LambdaDuplicatesRemoverSettings{7}));
  EXPECT_EQ(only(A::VariableTypeSimplifier), ActionSettings(VariableTypeSimplifierSettings{true}));
  // Checked in a loop because this action stands in both the pass and the tail, and the helper
  // above would look at the first alone.
  for (const PlannedAction* entry : presentEntriesOf(plan, A::DuplicatesRemover)) {
    EXPECT_EQ(entry->settings, ActionSettings(DuplicatesRemoverSettings{3}));
  }
  // Unlike the other two plans, this one has no bounds group, so no entry may have members.
  for (const PlannedAction& entry : plan) EXPECT_TRUE(entry.members.empty()) << actionName(entry.action);

  // The domain converter states every fact as a node unless the search
  // converts it itself.
  const std::vector<NodeKind> interval = {kind::kInterval};
  // By default all five lists are filled: sets and lists in the first, intervals in the other
  // four.
  const DomainConverterSettings all{{kind::kSet, kind::kList}, interval, interval, interval, interval};
  EXPECT_EQ(only(A::DomainConverter), ActionSettings(all));
  // The plan above was built before these writes and does not follow them, so a second plan is
  // needed to see their effect.
  parameters.setBool("lsConvertContains", true);
  parameters.setBool("lsConvertIntervalLength", true);
  const PreprocessingPlan converted = localSearchPreprocessingPlan(parameters, false);
  const std::vector<const PlannedAction*> entries = presentEntriesOf(converted, A::DomainConverter);
  // Fatal, as front() needs an entry; it also pins that the converter stands just once.
  ASSERT_EQ(entries.size(), 1u);
  // The contains switch empties the first list and the interval-length switch the fourth; the
  // other three stay. The interval lists are filled even though this plan is built for a graph
  // without intervals.
  EXPECT_EQ(entries.front()->settings, ActionSettings(DomainConverterSettings{{}, interval, interval, {}, interval}));
}

}  // namespace
}  // namespace vorlan
