/*
 * A parameter registry is filled with its defaults and then read, set, listed and printed, both by
 * name and through typed handles. Most tests share a fixture that registers the parameters first;
 * the handle tests at the end build their own registry or need none, because one of them has to
 * look at the state before registration. Values of different types are compared through their text
 * form, which lets one table cover them all. A setter is expected either to store the value and
 * mark it as set, or to throw ApiError and leave everything as it was.
 */
#include "solver/parameters/BParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/Errors.h"

namespace vorlan {
namespace b_parameters_test {

class BParametersTest : public ::testing::Test {
protected:
  // The member below is constructed before this body runs, so every fixture test starts with the
  // defaults registered and nothing marked as set.
  BParametersTest() { params.registerParameters(); }
  BParameters params{nullptr};
};

TEST_F(BParametersTest, RegistryRowsReadBackTheirDefaults) {
  struct Row {
    const char* name;
    const char* category;
    AttributeType type;
    const char* value;
  };
  const Row rows[] = {
      {"seed", "", AttributeType::Int, "0"},
      {"timeBetweenDisplays", "", AttributeType::Int, "1"},
      {"timeBetweenTicks", "", AttributeType::Int, "1"},
      {"iterationBetweenTicks", "", AttributeType::Llong, "10000"},
      {"annealingLevel", "", AttributeType::Int, "1"},
      {"nbThreads", "", AttributeType::Int, "0"},
      {"nbDisplayedObjectives", "", AttributeType::Int, "7"},
      {"nbDisplayedViolatedConstraints", "", AttributeType::Int, "6"},
      {"warningLevel", "", AttributeType::Int, "1"},
      {"verbosity", "", AttributeType::Int, "1"},
      {"logFile", "", AttributeType::String, ""},
      {"timeLimit", "", AttributeType::Int, "2147483647"},
      {"iterationLimit", "", AttributeType::Llong, "9223372036854775807"},
      {"gapLimit", "", AttributeType::Double, "0.0001"},
      {"timeSchedulerMicrosSlice", "main", AttributeType::Int, "50000"},
      {"preprocessingVerbosity", "preprocessing", AttributeType::Int, "0"},
      {"lsVerbosity", "localsearch", AttributeType::Int, "0"},
      {"bbVerbosity", "bb", AttributeType::Int, "0"},
      {"vrpVerbosity", "vrp", AttributeType::Int, "0"},
      {"schedulingVerbosity", "scheduling", AttributeType::Int, "0"},
      {"gapDisplayPeriod", "other", AttributeType::Int, "10"},
      {"builderVerbosity", "other", AttributeType::Int, "0"},
      {"builderStepEvalEnabled", "other", AttributeType::Bool, "true"},
      {"builderStepEvalMinSize", "other", AttributeType::Int, "100"},
      {"useAdvancedFormats", "io", AttributeType::Bool, "false"},
      {"dumpFile", "io", AttributeType::String, ""},
      {"advancedStatsEnabled", "io", AttributeType::Bool, "false"},
      {"minlpVerbosity", "verbosities", AttributeType::Int, "0"},
      {"nlpVerbosity", "verbosities", AttributeType::Int, "0"},
      {"cloudVerbosity", "cloud", AttributeType::Int, "0"},
  };
  std::vector<std::string> expectedNames;
  for (const Row& r : rows) {
    // Stops at the first missing name, since the reads that follow need a defined parameter.
    ASSERT_TRUE(params.isDefined(r.name)) << r.name;
    EXPECT_EQ(params.getType(r.name), r.type) << r.name;
    EXPECT_EQ(params.getCategory(r.name), r.category) << r.name;
    EXPECT_EQ(params.valueToString(r.name), r.value) << r.name;
    EXPECT_FALSE(params.isSet(r.name)) << r.name;
    EXPECT_FALSE(params.isReadOnly(r.name)) << r.name;
    expectedNames.push_back(r.name);
  }
  // The table compares text, which may be rounded; this pins the stored double itself.
  EXPECT_EQ(params.getDouble("gapLimit"), 1e-4);
  // These rows keep their relative order in the full listing.
  std::vector<std::string> names;
  params.getNames(names);
  std::vector<std::string> listed;
  for (const std::string& name : names) {
    // Names outside the table are skipped, so a new parameter does not break the test. A table
    // name that is moved, missing or listed twice does, because listed keeps the order and the
    // repeats of getNames.
    if (std::find(expectedNames.begin(), expectedNames.end(), name) != expectedNames.end()) listed.push_back(name);
  }
  EXPECT_EQ(listed, expectedNames);
}

// The parameters shown are those with an empty category in the table of defaults. One with a
// category, such as lsVerbosity, is left out of the full text but can still be printed by name,
// and that form has no line break at its end. An empty string leaves "logFile = " with its
// trailing space.
TEST_F(BParametersTest, TextShowsThePublicParametersOnly) {
  EXPECT_EQ(params.toString(),
            "seed = 0\n"
            "timeBetweenDisplays = 1\n"
            "timeBetweenTicks = 1\n"
            "iterationBetweenTicks = 10000\n"
            "annealingLevel = 1\n"
            "nbThreads = 0\n"
            "nbDisplayedObjectives = 7\n"
            "nbDisplayedViolatedConstraints = 6\n"
            "warningLevel = 1\n"
            "verbosity = 1\n"
            "logFile = \n"
            "timeLimit = 2147483647\n"
            "iterationLimit = 9223372036854775807\n"
            "gapLimit = 0.0001\n");
  EXPECT_EQ(params.toString("lsVerbosity"), "lsVerbosity = 0");
}

// One setter call: the parameter, the value and the refusal ("" accepts).
struct CheckCase {
  const char* name;
  // The type held here chooses the setter, so a literal must have the parameter's exact type:
  // iterationLimit needs L{0}, as I{0} would go to setInt.
  AttributeValue value;
  const char* error;
};

void applySetter(BParameters& params, const CheckCase& c) {
  switch (typeOf(c.value)) {
    case AttributeType::Int: params.setInt(c.name, std::get<std::int32_t>(c.value)); break;
    case AttributeType::Llong: params.setLlong(c.name, std::get<std::int64_t>(c.value)); break;
    case AttributeType::Double: params.setDouble(c.name, std::get<double>(c.value)); break;
    case AttributeType::Bool: params.setBool(c.name, std::get<bool>(c.value)); break;
    case AttributeType::String: params.setString(c.name, std::get<std::string>(c.value)); break;
    // FAIL returns from the function it stands in, which therefore has to return void. It ends
    // this helper but not the calling test, which goes on to its own checks.
    default: FAIL() << "no such case";
  }
}

// The cases sit on the edges of each rule: nbThreads takes 0 and 1024 and refuses -1 and 1025. In
// the messages "positive" lets zero through and "strictly positive" does not. Verbosity also takes
// 7 and 17, which its message does not mention. For gapLimit, NaN and -0.0 pass while -1e-9 is
// refused, as with a plain "less than zero" test, which is false for both.
TEST_F(BParametersTest, SettersApplyTheRulesOfTheirParameters) {
  using I = std::int32_t;
  using L = std::int64_t;
  const char* range1024 = "nbThreads must be an integer between 0 and 1024.";
  const char* verbosity = "Verbosity must be 0, 1 or 2.";
  const CheckCase cases[] = {
      {"nbThreads", I{1024}, ""},
      {"nbThreads", I{0}, ""},
      {"nbThreads", I{1025}, range1024},
      {"nbThreads", I{-1}, range1024},
      {"annealingLevel", I{9}, ""},
      {"annealingLevel", I{10}, "annealingLevel must be an integer between 0 and 9."},
      {"warningLevel", I{2}, ""},
      {"warningLevel", I{3}, "warningLevel must be an integer between 0 and 2."},
      {"verbosity", I{0}, ""},
      {"verbosity", I{2}, ""},
      {"verbosity", I{7}, ""},
      {"verbosity", I{17}, ""},
      {"verbosity", I{3}, verbosity},
      {"verbosity", I{-3}, verbosity},
      {"verbosity", I{-7}, verbosity},
      {"seed", I{0}, ""},
      {"seed", I{-1}, "seed must be positive."},
      {"timeLimit", I{0}, ""},
      {"timeLimit", I{-1}, "timeLimit must be positive."},
      {"nbDisplayedObjectives", I{-1}, "nbDisplayedObjectives must be positive."},
      {"nbDisplayedViolatedConstraints", I{-1}, "nbDisplayedViolatedConstraints must be positive."},
      {"timeSchedulerMicrosSlice", I{0}, ""},
      {"timeSchedulerMicrosSlice", I{-1}, "timeSchedulerMicrosSlice must be positive."},
      {"timeBetweenDisplays", I{0}, "timeBetweenDisplays must be strictly positive."},
      {"timeBetweenTicks", I{0}, "timeBetweenTicks must be strictly positive."},
      {"timeBetweenTicks", I{1}, ""},
      {"iterationBetweenTicks", L{0}, "iterationBetweenTicks must be strictly positive."},
      {"iterationBetweenTicks", L{1}, ""},
      {"iterationLimit", L{0}, ""},
      {"iterationLimit", L{-1}, "iterationLimit must be positive."},
      {"gapLimit", std::numeric_limits<double>::quiet_NaN(), ""},
      {"gapLimit", -0.0, ""},
      {"gapLimit", -1e-9, "gapLimit must be positive."},
      {"lsVerbosity", I{-5}, ""},
      {"gapDisplayPeriod", I{-5}, ""},
      {"logFile", std::string("anything"), ""},
      {"useAdvancedFormats", true, ""},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + valueText(c.value));
    // Brings back the defaults and clears the set marks, so no case depends on an earlier one;
    // isSet could not be expected to be false after a refusal otherwise.
    params.registerParameters();
    const std::string before = params.valueToString(c.name);
    std::string error;
    try {
      applySetter(params, c);
    } catch (const ApiError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    if (*c.error == '\0') {
      // Comparing text also works for the NaN case, where comparing the doubles would fail because
      // NaN is not equal to itself.
      EXPECT_EQ(params.valueToString(c.name), valueText(c.value));
      EXPECT_TRUE(params.isSet(c.name));
    } else {
      EXPECT_EQ(params.valueToString(c.name), before);
      EXPECT_FALSE(params.isSet(c.name));
    }
  }
}

TEST_F(BParametersTest, ARefusedValueReachesNoListener) {
  // A listener that overrides nothing, added ahead of the counting one: it must not keep the
  // change from reaching the next listener.
  BAbstractAttributesListener ignored;
  struct Counting : BAbstractAttributesListener {
    int calls = 0;
    void onIntChanged(const std::string&, std::int32_t) override { ++calls; }
  } listener;
  params.addListener(&ignored);
  params.addListener(&listener);
  // 5000 is above the limit of 1024. The value has to be checked before listeners are told, or
  // they would act on a value that is never stored.
  EXPECT_THROW(params.setInt("nbThreads", 5000), ApiError);
  EXPECT_EQ(listener.calls, 0);
  params.setInt("nbThreads", 4);
  EXPECT_EQ(listener.calls, 1);
}

TEST_F(BParametersTest, UndefinedNamesAreRememberedOnce) {
  params.noteUndefined("lsFancyMove");
  params.noteUndefined("lsFancyMove");
  params.noteUndefined("another");
  // The set is sorted, so "another" comes first whatever the order of the calls. Noting a name
  // does not define it, as the next line checks.
  EXPECT_EQ(params.undefinedNames(), (std::set<std::string>{"another", "lsFancyMove"}));
  EXPECT_FALSE(params.isDefined("lsFancyMove"));
}

TEST_F(BParametersTest, RegisteringAgainRestoresTheDefaults) {
  params.setInt("seed", 12);
  params.setString("logFile", "x.log");
  params.registerParameters();
  EXPECT_EQ(params.getInt("seed"), 0);
  EXPECT_FALSE(params.isSet("seed"));
  EXPECT_EQ(params.getString("logFile"), "");
}

// Every handle names the registered row at its position, with the row's
// name and type, and reads the value the name reads.
template <typename T>
void expectHandleOfRow(const BParameters& params, const std::vector<std::string>& names, ParamHandle<T> handle,
                       std::string_view name) {
  SCOPED_TRACE(std::string(name));
  EXPECT_EQ(handle.name(), name);
  // Guards the index below: a row past the end would read outside names.
  ASSERT_LT(handle.row(), names.size());
  EXPECT_EQ(names[handle.row()], name);
  const std::string key(name);
  EXPECT_EQ(params.getType(key), kAttributeTypeOf<T>);
  // in_place_type fixes the variant's alternative to T, so the text is made from the handle's own
  // type and not from one chosen by conversion.
  EXPECT_EQ(valueText(AttributeValue(std::in_place_type<T>, params.get(handle))), params.valueToString(key));
  EXPECT_FALSE(params.isSet(handle));
}

TEST_F(BParametersTest, EveryHandleReadsTheRowOfItsName) {
  std::vector<std::string> names;
  params.getNames(names);
  std::size_t handles = 0;
// The list included below expands to one check per parameter. The macro has to be defined before
// the include, and it ignores what follows the name in each entry. Comparing the count with
// names.size() afterwards catches a registered parameter that has no entry in the list, which the
// single checks could not notice.
#define VN_PARAMETER(kind, identifier, name, ...)                   \
  expectHandleOfRow(params, names, param::identifier, name);        \
  ++handles;
#include "solver/parameters/Parameters.def"
  EXPECT_EQ(handles, names.size());
}

TEST_F(BParametersTest, HandlesReadWhatTheSettersStored) {
  // A call that returned a reference would give decltype a reference type, so these lines fix both
  // the value type of each handle and the return by value, for the array as well.
  static_assert(std::is_same_v<decltype(params.get(param::timeLimit)), std::int32_t>);
  static_assert(std::is_same_v<decltype(params.get(param::iterationLimit)), std::int64_t>);
  static_assert(std::is_same_v<decltype(params.get(param::moveFlipWeights)), std::vector<std::int32_t>>);
  params.setBool("advancedStatsEnabled", true);
  params.setInt("timeLimit", 30);
  params.setLlong("iterationLimit", 5000);
  // 0.25 has an exact binary form, so the read below can be compared with plain equality.
  params.setDouble("gapLimit", 0.25);
  params.setString("logFile", "run.log");
  params.setIntArray("moveFlipWeights", {3, 2, 1});
  EXPECT_TRUE(params.get(param::advancedStatsEnabled));
  EXPECT_EQ(params.get(param::timeLimit), 30);
  EXPECT_EQ(params.get(param::iterationLimit), 5000);
  EXPECT_EQ(params.get(param::gapLimit), 0.25);
  EXPECT_EQ(params.get(param::logFile), "run.log");
  EXPECT_EQ(params.get(param::moveFlipWeights), (std::vector<std::int32_t>{3, 2, 1}));
  EXPECT_TRUE(params.isSet(param::gapLimit));
  EXPECT_FALSE(params.isSet(param::seed));
}

TEST(BParametersHandleTest, HandleReadsAnswerAsTheNameReadsDo) {
  BParameters params(nullptr);
  // Returns the text of the ApiError thrown by read, or an empty string if nothing is thrown, so a
  // read that wrongly succeeds shows up as a mismatch. Another kind of exception passes through
  // and fails the test.
  const auto message = [&](auto read) {
    try {
      read();
    } catch (const ApiError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  // Handles exist as constants before registration, but the rows they point to do not; reading one
  // must give the error by name and not index an empty registry.
  EXPECT_EQ(message([&] { params.get(param::timeLimit); }),
            "The attribute or parameter 'timeLimit' doesn't exist.");
  EXPECT_EQ(message([&] { params.isSet(param::gapLimit); }), "The attribute or parameter 'gapLimit' doesn't exist.");
  params.registerParameters();
  // Defines gapLimit again as an int while its handle still expects a double. The read has to
  // check the type stored in the row, not only the row's position.
  params.define("gapLimit", ParameterEntry::make(AttributeValue(std::int32_t{3})));
  EXPECT_EQ(message([&] { params.get(param::gapLimit); }),
            "The attribute or parameter 'gapLimit' is of type int, not double.");
}

// Each dot in the name must be an underscore in the identifier, and the other characters must
// match exactly. So "minlp_bb_nodes" fits "minlp.bb.nodes", while a kept dot, a dropped one, a
// missing last letter or a different case does not.
TEST(BParametersHandleTest, IdentifiersAreNamesWithDotsAsUnderscores) {
  struct Case {
    std::string_view identifier;
    std::string_view name;
    bool matches;
  };
  const Case cases[] = {
      {"timeLimit", "timeLimit", true},
      {"ls_moveWeights", "ls.moveWeights", true},
      {"minlp_bb_nodes", "minlp.bb.nodes", true},
      {"ls.moveWeights", "ls.moveWeights", false},
      {"lsmoveWeights", "ls.moveWeights", false},
      {"timeLimi", "timeLimit", false},
      {"timelimit", "timeLimit", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isParameterIdentifier(c.identifier, c.name), c.matches) << c.identifier << " / " << c.name;
  }
}

}  // namespace
}  // namespace vorlan
