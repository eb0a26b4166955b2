// The parameters, solution and statistics objects of an optimizer, read and
// changed by programs that see them as the globals `param`, `solution` and
// `statistics` (the solution and the statistics exist once the model was
// closed).
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/BCollection.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "modeler/optimizer/OptimizerTestSupport.h"
#include "modeler/optimizer/SolverObjects.h"
#include "modeler/optimizer/ValueObjects.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "solver/attributes/BMapAttributes.h"
#include "solver/parameters/BParameters.h"
#include "solver/checked/CheckedOperations.h"

namespace vorlan::optimizer_test {
namespace solver_objects_test {

constexpr const char* kInvalid = "error: Cannot call this method on an object that is no longer valid.";
constexpr const char* kPausedOrStopped =
    "error: This method is only allowed in states Paused or Stopped (the model must be closed and the solver "
    "must be paused or stopped).";
constexpr const char* kIntegerThreshold =
    "error: The objective threshold must be an integer or a boolean for objective ";
constexpr const char* kStoppedOnly =
    "error: This method is only allowed in state Stopped (the model must be closed and the solver must be "
    "stopped).";

struct Case {
  std::string expression;
  std::string result;
};

class SolverObjectsTest : public OptimizerFixture {
protected:
  ~SolverObjectsTest() override { std::remove(logPath.c_str()); }

  // Loads `source` as module `name` with the globals `model` and `param`.
  VModule& program(std::string_view name, std::string_view source) {
    VModule& m = load(name, source);
    setGlobal(m, "model", Value::fromReference(&vorlan->activeModel()));
    setGlobal(m, "param", Value::fromReference(param.get()));
    return m;
  }
  // Closes the model and gives `m` the globals `solution` and `statistics`.
  void closeModel(VModule& m) {
    apiCheckedClose(&solver());
    bindSolverObjects(m);
  }
  void bindSolverObjects(VModule& m) {
    if (!solution) {
      solution = RefPtr<VSolution>(
          VSolution::create(vorlan->vnClass(VnClass::Solution), optimizer->handle(), solver().solution()));
      statistics = RefPtr<VStatistics>(
          VStatistics::create(vorlan->vnClass(VnClass::Statistics), optimizer->handle(),
                              solver().statistics()));
    }
    setGlobal(m, "solution", Value::fromReference(solution.get()));
    setGlobal(m, "statistics", Value::fromReference(statistics.get()));
  }
  void expectCases(VModule& m, const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(evaluate(m, c.expression), c.result) << c.expression;
  }
  // The member names of `cls`, in member order.
  std::vector<std::string> memberNames(const VClass& cls) {
    std::vector<std::string> names;
    for (std::size_t k = 0; k < cls.memberCount(); ++k) names.emplace_back(cls.memberName(k)->view());
    return names;
  }

  RefPtr<VParam> param{VParam::create(vorlan->vnClass(VnClass::Param), optimizer->handle(),
                                      apiCheckedParameters(&optimizer->handle().solver()))};
  RefPtr<VSolution> solution;
  RefPtr<VStatistics> statistics;
  // A log file the solver may create.
  const std::string logPath = ::testing::TempDir() + "solver_objects_test.log";
};

TEST_F(SolverObjectsTest, MembersAreRegisteredInTableOrder) {
  EXPECT_EQ(memberNames(vorlan->vnClass(VnClass::Param)),
            (std::vector<std::string>{"nbThreads", "nbDisplayedObjectives", "nbDisplayedViolatedConstraints",
                                      "warningLevel", "verbosity", "seed", "timeLimit", "iterationLimit",
                                      "gapLimit", "annealingLevel", "timeBetweenDisplays", "timeBetweenTicks",
                                      "iterationBetweenTicks", "logFile", "objectiveThresholds",
                                      "setAdvancedParam"}));
  EXPECT_EQ(memberNames(vorlan->vnClass(VnClass::Solution)),
            (std::vector<std::string>{"status", "getValue", "setValue", "clear", "objectiveBounds",
                                      "objectiveGaps"}));
  EXPECT_TRUE(memberNames(vorlan->vnClass(VnClass::Statistics)).empty());
}

// Each property reads and assigns the parameter of its name, converting the
// assigned value by the property's kind before anything else.
TEST_F(SolverObjectsTest, TypedParameterPropertiesConvertThenStore) {
  struct Assignment {
    const char* property;
    const char* value;
    const char* result;  // the property read back, or the error
  };
  const Assignment assignments[] = {
      {"nbThreads", "3", "3"},
      {"nbThreads", "true", "1"},
      {"nbThreads", "2.5", "error: An integer is expected but 'double' was found."},
      {"nbThreads", "3000000000", "error: The given integer is out of bounds."},
      {"nbDisplayedObjectives", "4", "4"},
      {"nbDisplayedViolatedConstraints", "5", "5"},
      {"warningLevel", "0", "0"},
      {"verbosity", "2", "2"},
      {"seed", "17", "17"},
      {"timeLimit", "9", "9"},
      {"iterationLimit", "3000000000", "3000000000"},
      {"iterationLimit", "\"x\"", "error: An integer is expected but 'String' was found."},
      {"gapLimit", "0", "0"},
      {"gapLimit", "0.25", "0.25"},
      {"gapLimit", "nil", "error: A double is expected but 'nil' was found."},
      {"annealingLevel", "6", "6"},
      {"timeBetweenDisplays", "7", "7"},
      {"timeBetweenTicks", "8", "8"},
      {"iterationBetweenTicks", "5000000000", "5000000000"},
      {"logFile", "logPath", "<logPath>"},
      {"logFile", "3", "error: A value of type 'String' is expected but 'int' was found"},
  };
  int k = 0;
  for (const Assignment& a : assignments) {
    const std::string source = std::string("function run() { param.") + a.property + " = " + a.value +
                               "; return param." + a.property + "; }";
    VModule& m = program("p" + std::to_string(k++), source);
    setGlobal(m, "logPath", Value::fromReference(modeler.coreModule().newString(logPath.c_str())));
    const std::string expected = std::string(a.result) == "<logPath>" ? logPath : a.result;
    EXPECT_EQ(evaluate(m, "run()"), expected) << a.property << " = " << a.value;
  }
  // The stored values, as the solver sees them.
  const BAttributes& parameters = *apiCheckedParameters(&solver());
  EXPECT_EQ(parameters.getInt("nbThreads"), 1);
  EXPECT_EQ(parameters.getLlong("iterationLimit"), 3000000000);
  EXPECT_EQ(parameters.getDouble("gapLimit"), 0.25);
  EXPECT_EQ(parameters.getString("logFile"), logPath);
  // gapLimit reads back as a double even when an integer was assigned.
  VModule& m = program("q", "function run() { param.gapLimit = 1; return param.gapLimit; }");
  EXPECT_TRUE(value(m, "run()").get().isDouble());
}

TEST_F(SolverObjectsTest, ParameterRulesOfTheSolverReachThePrograms) {
  VModule& m = program("m",
                       "function setThreads(v) { param.nbThreads = v; }\n"
                       "function setTime(v) { param.timeLimit = v; }\n"
                       "function build() { x <- bool(); minimize x; }\n");
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  // The registry's own checks; the refused value is not stored.
  expectCases(m, {{"setThreads(2000)", "error: nbThreads must be an integer between 0 and 1024."},
                  {"setTime(-1)", "error: timeLimit must be positive."},
                  {"param.nbThreads", "0"}});
  // Parameters still change once the model is closed (state Stopped).
  apiCheckedClose(&solver());
  expectCases(m, {{"setTime(4)", "nil"}, {"param.timeLimit", "4"}});
  // The log file name comes back interned.
  EXPECT_EQ(value(m, "param.logFile").get().asReference(), modeler.intern(""));
  apiCheckedSetStringAttribute(apiCheckedParameters(&solver()), "logFile", logPath.c_str());
  EXPECT_EQ(value(m, "param.logFile").get().asReference(), modeler.intern(logPath));
}

TEST_F(SolverObjectsTest, ARunningSolverRefusesParametersAfterTheConversion) {
  VModule& m = program("m",
                       "function setTime(v) { param.timeLimit = v; }\n"
                       "function setGap(v) { param.gapLimit = v; }\n"
                       "function build() { x <- bool(); minimize x; }\n");
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  apiCheckedClose(&solver());
  ASSERT_EQ(evaluate(m, "setTime(6)"), "nil");
  {
    const BSolver::StateSwitch running(solver(), VnState::Running);
    expectCases(m, {
                       {"setTime(2.5)", "error: An integer is expected but 'double' was found."},
                       {"setGap(\"x\")", "error: A double is expected but 'String' was found."},
                       {"setTime(3)",
                        "error: This method is only allowed in states Modeling or Stopped (the model must not be "
                        "closed or the solver must be stopped)."},
                       {"param.timeLimit",
                        "error: This method cannot be called in state Running (the model must not be closed or "
                        "the solver must be paused or stopped)."},
                   });
  }
  EXPECT_EQ(evaluate(m, "param.timeLimit"), "6");
}

TEST_F(SolverObjectsTest, AdvancedParametersAreSetByNameAndValueType) {
  VModule& m = program("m", "function put(name, v) { return param.setAdvancedParam(name, v); }");
  setGlobal(m, "logPath", Value::fromReference(modeler.coreModule().newString(logPath.c_str())));
  const BAttributes& parameters = *apiCheckedParameters(&solver());
  expectCases(
      m,
      {
          {"put(\"timeLimit\", 2147483647)", "nil"},
          // Beyond 32 bits the 64-bit setter is used, which an int parameter
          // refuses.
          {"put(\"timeLimit\", 2147483648)",
           "error: The attribute or parameter 'timeLimit' is not compatible with the given value."},
          {"put(\"iterationLimit\", 2147483648)", "nil"},
          {"put(\"iterationBetweenTicks\", 12)", "nil"},
          {"put(\"preprocessingEnabled\", false)", "nil"},
          {"put(\"gapLimit\", 0.5)", "nil"},
          // Integers take the integer setters, which a double parameter
          // refuses (unlike the gapLimit property).
          {"put(\"gapLimit\", 1)",
           "error: The attribute or parameter 'gapLimit' is not compatible with the given value."},
          {"put(\"timeLimit\", 0.5)",
           "error: The attribute or parameter 'timeLimit' is not compatible with the given value."},
          {"put(\"logFile\", logPath)", "nil"},
          // Ignored: unknown names, names that are no String, values of
          // other types.
          {"put(\"noSuchParameter\", 1)", "nil"},
          {"put(3, 1)", "nil"},
          {"put(\"seed\", nil)", "nil"},
          {"put(\"seed\", {1, 2})", "nil"},
          {"param.setAdvancedParam(\"seed\")", "error: 2 argument(s) were expected but 1 were provided."},
      });
  EXPECT_EQ(parameters.getInt("timeLimit"), 2147483647);
  EXPECT_EQ(parameters.getLlong("iterationLimit"), 2147483648);
  EXPECT_EQ(parameters.getLlong("iterationBetweenTicks"), 12);
  EXPECT_FALSE(parameters.getBool("preprocessingEnabled"));
  EXPECT_EQ(parameters.getDouble("gapLimit"), 0.5);
  EXPECT_EQ(parameters.getString("logFile"), logPath);
  EXPECT_EQ(parameters.getInt("seed"), 0);

  // The receiver is checked after the count.
  VClass& paramClass = vorlan->vnClass(VnClass::Param);
  std::size_t member = 0;
  ASSERT_TRUE(paramClass.findMember(modeler.intern("setAdvancedParam"), member));
  auto* function = static_cast<BuiltinFunction*>(paramClass.memberFunction(member));
  Value arguments[] = {Value::fromInt(7), Value::nil(), Value::nil()};
  Value out;
  EXPECT_EQ(messageOfModelerError([&] { function->entry()(&out, function, arguments + 1, 2); }),
            "Function 'vorlan.setAdvancedParam' cannot be applied on type 'int'. Type 'vorlan.VnParam' is "
            "expected.");
}

// z: integer, minimized; d: double, maximized; b: boolean, maximized.
constexpr const char* kThresholdProgram =
    "function build() {\n"
    "  z <- int(0, 9); d <- float(0, 1); b <- bool();\n"
    "  minimize z; maximize d; maximize b;\n"
    "}\n"
    "function setThreshold(i, v) { param.objectiveThresholds[i] = v; }\n";

TEST_F(SolverObjectsTest, ObjectiveThresholdsFollowTheObjectiveTypes) {
  VModule& m = program("m", kThresholdProgram);
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  // The objective's type can only be read once the model is closed.
  expectCases(m, {{"param.objectiveThresholds.count()", "3"},
                  {"param.objectiveThresholds[0]", kPausedOrStopped},
                  {"setThreshold(0, 3)", kPausedOrStopped}});
  closeModel(m);
  expectCases(
      m,
      {
          // Unset thresholds are the infinities of the objective's direction.
          {"param.objectiveThresholds[0]", "-9223372036854775807"},
          {"param.objectiveThresholds[2]", "9223372036854775807"},
          {"setThreshold(0, 2.5)", kIntegerThreshold + std::string("0")},
          {"setThreshold(2, nil)", kIntegerThreshold + std::string("2")},
          {"setThreshold(1, \"a\")",
           "error: The objective threshold must be an integer, a double or a boolean for objective 1"},
          {"setThreshold(0, true)", "nil"},
          {"param.objectiveThresholds[0]", "1"},
          {"setThreshold(2, 7)", "nil"},
          {"param.objectiveThresholds[2]", "7"},
          {"setThreshold(1, 3)", "nil"},
          {"param.objectiveThresholds[1]", "3"},
          {"setThreshold(1, 0.5)", "nil"},
          {"param.objectiveThresholds[1]", "0.5"},
          {"param.objectiveThresholds[3]",
           "error: Objective with index 3 does not exist. Only indices from 0 to 2 are currently allowed."},
          {"setThreshold(-1, 1)",
           "error: Objective with index -1 does not exist. Only indices from 0 to 2 are currently allowed."},
          {"param.objectiveThresholds == param.objectiveThresholds", "true"},
      });
  // true is stored as a boolean threshold, 7 as an integer one, 0.5 as a
  // double one.
  const BModel& mod = model();
  EXPECT_EQ(mod.thresholdKind(0), 1);
  EXPECT_EQ(mod.intObjectiveThreshold(0), 1);
  EXPECT_EQ(mod.thresholdKind(2), 2);
  EXPECT_EQ(mod.thresholdKind(1), 3);
  EXPECT_EQ(mod.doubleObjectiveThreshold(1), 0.5);
  const HeldValue doubleThreshold = value(m, "param.objectiveThresholds[1]");
  EXPECT_TRUE(doubleThreshold.get().isDouble());
  EXPECT_TRUE(value(m, "param.objectiveThresholds[0]").get().isInt());
}

// x: a boolean that must hold; z: an integer in [0, 9], minimized; d: a
// float, maximized; l: a list; t: an interval; a: an array; s = x + z.
constexpr const char* kSolutionProgram =
    "function build() {\n"
    "  x <- bool(); z <- int(0, 9); d <- float(0, 1); l <- list(4); t <- interval(0, 10);\n"
    "  a <- array(x, z); s <- sum(x, z);\n"
    "  constraint x; minimize z; maximize d;\n"
    "}\n"
    "function put(e, v) { return solution.setValue(e, v); }\n";

TEST_F(SolverObjectsTest, SolutionStatusBoundsAndGapsComeFromTheSolution) {
  VModule& m = program("m", kSolutionProgram);
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  closeModel(m);
  BSolution& s = *solver().solution();
  // x = 0 violates the constraint: the bounds are the dual bounds and the
  // gaps infinite.
  BDualBounds bounds(model());
  bounds.setInt(0, 2);
  bounds.setDouble(1, 0.75);
  s.setDualBounds(bounds);
  expectCases(m, {
                     {"solution.status", "INFEASIBLE"},
                     {"solution.objectiveBounds.count()", "2"},
                     {"solution.objectiveBounds[0]", "2"},
                     {"solution.objectiveBounds[1]", "0.75"},
                     {"solution.objectiveGaps[0]", "inf"},
                     {"solution.objectiveBounds[2]",
                      "error: Objective with index 2 does not exist. Only indices from 0 to 1 are currently "
                      "allowed."},
                 });
  EXPECT_TRUE(value(m, "solution.objectiveBounds[0]").get().isInt());
  EXPECT_TRUE(value(m, "solution.objectiveBounds[1]").get().isDouble());
  EXPECT_TRUE(value(m, "solution.objectiveGaps[1]").get().isDouble());
  // Feasible: z = 3 against the dual bound 2 (the bound is the better one,
  // 2), d = 0.75 meets its bound.
  expectCases(m, {
                     {"put(x, 1)", "nil"},
                     {"put(z, 3)", "nil"},
                     {"put(d, 0.75)", "nil"},
                     {"solution.objectiveBounds[0]", "2"},
                     {"solution.objectiveGaps[1]", "0"},
                     {"solution.status", "FEASIBLE"},
                     {"put(z, 2)", "nil"},
                     {"solution.objectiveGaps[0]", "0"},
                     {"solution.status", "OPTIMAL"},
                     {"solution.objectiveBounds == solution.objectiveBounds", "true"},
                     {"solution.objectiveBounds == solution.objectiveGaps", "false"},
                 });
  EXPECT_NE(evaluate(m, "solution.objectiveGaps[0]"), "inf");
}

TEST_F(SolverObjectsTest, GetValueAndSetValueActAsTheValueMember) {
  VModule& m = program("m", kSolutionProgram);
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  // Before the first close there is no solution to read.
  bindSolverObjects(m);
  EXPECT_EQ(evaluate(m, "solution.getValue(x)"), kPausedOrStopped);
  apiCheckedClose(&solver());
  expectCases(m, {
                     {"put(x, true)", "nil"},
                     {"put(z, 4)", "nil"},
                     {"put(d, 1)", "nil"},
                     {"put(l, {2, 0})", "nil"},
                     {"put(t, 3..5)", "nil"},
                     {"put(s, 1)", "error: Only decisions can be set."},
                     {"put(z, 2.5)",
                      "error: Cannot use this method. Expression of type integer but double was expected."},
                     {"put(l, {1, \"a\"})",
                      "error: Collections (list, set) can only contain integers but a value of type "
                      "'String' was found."},
                     {"put(l, {3, 1})", "nil"},
                     {"put(3, 1)",
                      "error: 'vorlan.VnExpression' is expected for agument #0 but 'int' was provided."},
                     {"solution.getValue(x, z)", "error: 1 argument(s) were expected but 2 were provided."},
                     {"solution.setValue(x)", "error: 2 argument(s) were expected but 1 were provided."},
                 });
  // Every kind of value reads the same through both: numbers and ranges by
  // their text, arrays and collections by the solver object they show.
  for (const char* e : {"x", "z", "d", "t", "s"}) {
    const std::string read = evaluate(m, std::string("solution.getValue(") + e + ")");
    EXPECT_EQ(read, evaluate(m, std::string(e) + ".value")) << e;
    EXPECT_EQ(read.rfind("error", 0), std::string::npos) << e << ": " << read;
  }
  expectCases(m, {{"solution.getValue(s)", "5"},
                  {"solution.getValue(d)", "1"},
                  {"solution.getValue(t)", "3...6"}});
  EXPECT_TRUE(value(m, "solution.getValue(d)").get().isDouble());
  const HeldValue array = value(m, "solution.getValue(a)");
  const HeldValue arrayValue = value(m, "a.value");
  ASSERT_TRUE(array.get().isInstanceOf(&vorlan->vnClass(VnClass::Array)));
  EXPECT_EQ(static_cast<VArray*>(array.get().asReference())->array(),
            static_cast<VArray*>(arrayValue.get().asReference())->array());
  const HeldValue list = value(m, "solution.getValue(l)");
  ASSERT_TRUE(list.get().isInstanceOf(&vorlan->vnClass(VnClass::Collection)));
  const auto& collection = *static_cast<VCollection*>(list.get().asReference());
  EXPECT_EQ(collection.generation(), 0u);  // a decision's collection
  EXPECT_EQ(collection.collection()->count(), 2u);
  EXPECT_EQ(collection.collection()->get(0), 3);
  EXPECT_EQ(collection.collection()->get(1), 1);
  // setValue bumps the generation, as the value assignment does.
  VHandle& handle = optimizer->handle();
  const std::uint64_t before = handle.generation();
  ASSERT_EQ(evaluate(m, "put(z, 1)"), "nil");
  EXPECT_EQ(handle.generation(), before + 1);
}

TEST_F(SolverObjectsTest, ClearResetsTheSolutionAndMovesTheGenerationOn) {
  VModule& m = program("m", kSolutionProgram);
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  VHandle& handle = optimizer->handle();
  // A solution object without a solution (none exists before the first
  // close) is refused, after the generation moved on.
  setGlobal(m, "none",
            Value::fromReference(VSolution::create(vorlan->vnClass(VnClass::Solution), handle, nullptr)));
  std::uint64_t before = handle.generation();
  EXPECT_EQ(evaluate(m, "none.clear()"), "error: Argument solution cannot be null.");
  EXPECT_EQ(handle.generation(), before + 1);
  setGlobal(m, "none", Value::nil());

  closeModel(m);
  BSolution& s = *solver().solution();
  // So is a solution whose solver is modeling again.
  apiCheckedOpen(&solver());
  before = handle.generation();
  EXPECT_EQ(evaluate(m, "solution.clear()"), kStoppedOnly);
  EXPECT_EQ(handle.generation(), before + 1);
  apiCheckedClose(&solver());

  expectCases(m, {{"put(x, 1)", "nil"}, {"put(z, 6)", "nil"}, {"put(l, {1, 2})", "nil"}});
  const HeldValue array = value(m, "a.value");
  const HeldValue list = value(m, "l.value");
  BDualBounds bounds(model());
  bounds.setInt(0, 4);
  s.setDualBounds(bounds);
  ASSERT_EQ(s.dualBounds().intCell(0), 4);
  expectCases(m, {
                     {"solution.clear()", "nil"},
                     {"x.value", "0"},
                     {"z.value", "0"},
                     {"solution.clear(1)", "error: 0 argument(s) were expected but 1 were provided."},
                 });
  // The decisions are back to their defaults, no value counts as set, the
  // dual bounds are reset; the array read before is stale, the decision's
  // collection (now empty) is not.
  EXPECT_NE(s.dualBounds().intCell(0), 4);
  EXPECT_FALSE(handle.isCurrent(static_cast<VArray*>(array.get().asReference())->generation()));
  const auto& collection = *static_cast<VCollection*>(list.get().asReference());
  EXPECT_TRUE(handle.isCurrent(collection.generation()));
  EXPECT_EQ(static_cast<VCollection*>(value(m, "l.value").get().asReference())->collection()->count(), 0u);
}

TEST_F(SolverObjectsTest, StatisticsAreReadByName) {
  VModule& m = program("m", "function build() { x <- bool(); minimize x; }\n");
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  closeModel(m);
  expectCases(m, {
                     {"statistics.nbIterations", "0"},
                     {"statistics[\"nbIterations\"]", "0"},
                     {"statistics[\"noSuchStatistic\"]", "nil"},
                     {"statistics.noSuchStatistic",
                      "error: Value of type 'vorlan.VnStatistics' has no member 'noSuchStatistic' or the "
                      "member is not accessible."},
                     {"statistics[0]",
                      "error: Cannot use the index operator '[]' on type 'vorlan.VnStatistics'  with index "
                      "of type 'int'."},
                 });
  EXPECT_TRUE(value(m, "statistics.runningTime").get().isInt());
  EXPECT_TRUE(value(m, "statistics.percentAcceptedMoves").get().isDouble());

  // Every attribute type converts: a statistics object over attributes of
  // each type.
  BMapAttributes attributes(&solver());
  attributes.addBool("flag", true)
      .addInt("small", -3)
      .addLlong("large", 5000000000)
      .addDouble("ratio", 0.125)
      .addString("label", "abc");
  setGlobal(m, "attributes",
            Value::fromReference(
                VStatistics::create(vorlan->vnClass(VnClass::Statistics), optimizer->handle(), &attributes)));
  expectCases(m, {
                     {"attributes.flag", "true"},
                     {"attributes.small", "-3"},
                     {"attributes[\"large\"]", "5000000000"},
                     {"attributes.ratio", "0.125"},
                     {"attributes[\"label\"]", "abc"},
                 });
  const HeldValue first = value(m, "attributes.label");
  const HeldValue second = value(m, "attributes.label");
  EXPECT_NE(first.get().asReference(), second.get().asReference());  // a new String each time
  setGlobal(m, "attributes", Value::nil());
}

TEST_F(SolverObjectsTest, TextFormsAreTheAttributeTexts) {
  VModule& m = program("m", "function build() { x <- bool(); minimize x; }\n");
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  // Modeling with the model open.
  const std::string parameters = evaluate(m, "param");
  EXPECT_EQ(parameters, solver().parameters().toString());
  EXPECT_NE(parameters.find("timeLimit"), std::string::npos);
  closeModel(m);
  EXPECT_EQ(evaluate(m, "statistics"), solver().statistics()->toString());
  EXPECT_EQ(evaluate(m, "param"), parameters);
}

TEST_F(SolverObjectsTest, EveryMemberRefusesADeletedOptimizer) {
  VModule& m = program("m", kSolutionProgram);
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  closeModel(m);
  VModule& n = load("n",
                    "function f(o, v) { o.timeLimit = v; }\n"
                    "function g(o, i, v) { o[i] = v; }\n");
  setGlobal(n, "param", Value::fromReference(param.get()));
  setGlobal(n, "thresholds", value(m, "param.objectiveThresholds").get());
  setGlobal(n, "bounds", value(m, "solution.objectiveBounds").get());
  optimizer->handle().close();
  expectCases(m, {
                     {"param.timeLimit", kInvalid},
                     {"param.logFile", kInvalid},
                     {"param.objectiveThresholds", kInvalid},
                     {"param.setAdvancedParam(\"seed\", 1)", kInvalid},
                     {"\"\" + param", kInvalid},
                     {"solution.status", kInvalid},
                     {"solution.objectiveBounds", kInvalid},
                     {"solution.objectiveGaps", kInvalid},
                     {"solution.getValue(x)", kInvalid},
                     {"solution.setValue(x, 1)", kInvalid},
                     {"solution.clear()", kInvalid},
                     {"statistics.nbIterations", kInvalid},
                     {"statistics[\"nbIterations\"]", kInvalid},
                     {"\"\" + statistics", kInvalid},
                 });
  expectCases(n, {
                     {"f(param, 3)", kInvalid},
                     // The value is converted before the object is checked.
                     {"f(param, 2.5)", "error: An integer is expected but 'double' was found."},
                     {"thresholds.count()", kInvalid},
                     {"thresholds[0]", kInvalid},
                     {"g(thresholds, 0, 1)", kInvalid},
                     {"bounds[0]", kInvalid},
                 });
}

}  // namespace
}  // namespace vorlan::optimizer_test
