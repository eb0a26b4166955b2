// The program runner: the order of the optimization flow and its log lines,
// the globals it binds, the translation of the magic globals into solver
// parameters, limits, phases and thresholds, its errors, and the main flow.
// modeler_tests links no search engine: every solve ends at once, stopped,
// so these tests watch the flow and the settings, not the solutions.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/IoClasses.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/optimizer/ModuleRunner.h"
#include "modeler/optimizer/OptimizerTestSupport.h"
#include "modeler/optimizer/SolverObjects.h"
#include "modeler/runtime/VMap.h"
#include "solver/attributes/BAttributes.h"
#include "solver/checked/CheckedModelQueries.h"
#include "solver/checked/CheckedOperations.h"
#include "solver/checked/CheckedPhases.h"

namespace vorlan::optimizer_test {
namespace module_runner_test {

// Three integer objectives over two booleans and an integer.
constexpr const char* kThreeObjectives =
    "function model() {\n"
    "  x <- bool(); y <- bool(); z <- int(0, 5);\n"
    "  constraint x + y <= 1;\n"
    "  maximize x; maximize y + z; minimize z;\n"
    "}\n";

class ModuleRunnerTest : public OptimizerFixture {
protected:
  // A new optimizer whose log goes to `log`, with a time limit and an
  // iteration limit that no default or case has (77 s, 1,000 iterations).
  RefPtr<VVorlanOptimizer> newOptimizer() {
    const RefPtr<VVorlanOptimizer> o(vorlan->createOptimizer());
    BSolver& s = o->handle().solver();
    s.setLogWriter(
        [](BSolver*, const char* text, std::int32_t length, void* data) {
          static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
        },
        &log, 0);
    BAttributes* parameters = apiCheckedParameters(&s);
    apiCheckedSetIntAttribute(parameters, "timeLimit", 77);
    apiCheckedSetLlongAttribute(parameters, "iterationLimit", 1000);
    return o;
  }

  // Loads `source` under a name of its own.
  VModule& program(std::string_view source) { return load("p" + std::to_string(programs++), source); }

  // A Map of the Strings `arguments`, in order.
  RefPtr<VMap> argumentMap(const std::vector<std::string>& arguments) {
    const RefPtr<VMap> map(VMap::create(&modeler.mapClass()));
    for (const std::string& a : arguments) {
      const RefPtr<VString> s(modeler.coreModule().newString(a.c_str()));
      map->add(Value::fromReference(s.get()));
    }
    return map;
  }

  // Runs `m` over `o` with `arguments`: the message of the error raised, or
  // "(no error)".
  std::string run(VModule& m, VVorlanOptimizer& o, const std::vector<std::string>& arguments) {
    const RefPtr<VMap> map = argumentMap(arguments);
    try {
      ModuleRunner(modeler, m).run(o, *map);
    } catch (const UncaughtModelerError& e) {
      return e.what();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }

  // The value of global `name` of `m`, nil when there is none.
  Value global(VModule& m, std::string_view name) {
    std::uint32_t index = 0;
    return m.findGlobal(modeler.intern(name), index) ? m.global(index) : Value::nil();
  }

  // The runner's lines of the log ("Run ..."), each ended by a line feed.
  std::string runLines() const {
    std::string lines;
    std::size_t at = 0;
    while (at < log.size()) {
      std::size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      const std::string_view line(log.data() + at, end - at);
      if (line.substr(0, 4) == "Run ") lines.append(line).append("\n");
      at = end + 1;
    }
    return lines;
  }

  // A solver parameter as text.
  static std::string parameter(BSolver& s, const char* name) {
    const BAttributes* parameters = apiCheckedParameters(&s);
    switch (static_cast<AttributeType>(apiCheckedAttributeType(parameters, name))) {
      case AttributeType::Int: return std::to_string(apiCheckedGetIntAttribute(parameters, name));
      case AttributeType::Llong: return std::to_string(apiCheckedGetLlongAttribute(parameters, name));
      case AttributeType::Double:
        return valueText(Value::fromDouble(apiCheckedGetDoubleAttribute(parameters, name)));
      default: return "?";
    }
  }

  // The phases, separated by spaces: "objective/timeLimit/iterationLimit"
  // for an enabled one ("max" when unlimited), "off" for the others.
  static std::string phases(BSolver& s) {
    std::string text;
    for (std::int32_t i = 0; i < apiCheckedPhaseCount(&s); ++i) {
      const BAttributes* p = apiCheckedPhaseParameters(apiCheckedPhase(&s, i));
      if (!text.empty()) text += " ";
      if (!apiCheckedGetBoolAttribute(p, "enabled")) {
        text += "off";
        continue;
      }
      const std::int32_t time = apiCheckedGetIntAttribute(p, "timeLimit");
      const std::int64_t iterations = apiCheckedGetLlongAttribute(p, "iterationLimit");
      text += std::to_string(apiCheckedGetIntAttribute(p, "optimizedObjective")) + "/" +
              (time == kMaxTime ? "max" : std::to_string(time)) + "/" +
              (iterations == kMaxIterations ? "max" : std::to_string(iterations));
    }
    return text;
  }

  // The objective thresholds, separated by spaces.
  std::string thresholds(VVorlanOptimizer& o) {
    VParam& param = o.param();
    std::string text;
    for (std::int32_t i = 0; i < param.objectiveCount(); ++i) {
      if (!text.empty()) text += " ";
      text += valueText(param.thresholdAt(i));
    }
    return text;
  }

  static constexpr std::int32_t kMaxTime = 2147483647;
  static constexpr std::int64_t kMaxIterations = 9223372036854775807;
  std::string log;
  int programs = 0;
};

// The functions run in the order input, model, param, output around the
// solve, each announced on the log at verbosity 1; only defined functions
// are called and announced, and a verbosity set by one function already
// silences the next line.
TEST_F(ModuleRunnerTest, FunctionsRunInOrderAroundTheSolve) {
  struct Case {
    const char* source;
    const char* trace;
    const char* lines;
  };
  const Case cases[] = {
      {"function input() { trace = \"input \" + vnOptimizer.state; }\n"
       "function model() { trace = trace + \", model\"; x <- bool(); maximize x; }\n"
       "function param() { trace = trace + \", param \" + vnOptimizer.state + \" \" + vnModel.isClosed(); }\n"
       "function output() { trace = trace + \", output \" + vnOptimizer.state; }\n",
       "input MODELING, model, param STOPPED true, output STOPPED",
       "Run input...\nRun model...\nRun param...\nRun optimizer...\nRun output...\n"},
      {"function model() { trace = \"model\"; x <- bool(); maximize x; }\n", "model",
       "Run model...\nRun optimizer...\n"},
      // The program closes the model itself: the runner leaves it so.
      {"function model() { trace = \"model\"; x <- bool(); maximize x; vnModel.close(); }\n", "model",
       "Run model...\nRun optimizer...\n"},
      {"function input() { trace = \"input\"; vnVerbosity = 0; }\n"
       "function model() { x <- bool(); maximize x; }\n"
       "function output() { trace = trace + \", output\"; }\n",
       "input, output", "Run input...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const RefPtr<VVorlanOptimizer> o = newOptimizer();
    apiCheckedSetIntAttribute(apiCheckedParameters(&o->handle().solver()), "verbosity", 1);
    log.clear();
    VModule& m = program(c.source);
    EXPECT_EQ(run(m, *o, {"vnTimeLimit=1"}), "(no error)");
    EXPECT_EQ(text(global(m, "trace")), c.trace);
    EXPECT_EQ(runLines(), c.lines);
    EXPECT_EQ(apiCheckedState(&o->handle().solver()), VnState::Stopped);
    // The run made `o` active and then restored the fixture's optimizer.
    EXPECT_EQ(model().expressionCount(), 0u);
    EXPECT_EQ(vorlan->activeOptimizer(), optimizer.get());
  }
}

// The knapsack program: its arguments reach input, its model is built in
// the run's optimizer, its param default yields to the argument, and the log
// announces every step in order.
TEST_F(ModuleRunnerTest, KnapsackProgramRunsThroughEveryStep) {
  const RefPtr<VStringWriter> out(new VStringWriter(getIoModule(modeler).ioClass(IoClass::StringWriter)));
  IOModule& io = getIoModule(modeler);
  io.defineGlobal(io.stdoutIndex(), Value::fromReference(out.get()));
  VModule& m = load("knapsack",
                    "function input() {\n"
                    "    itemWeights = {23, 31, 29, 44, 53, 38, 63, 85};\n"
                    "    itemValues = {92, 57, 49, 68, 60, 43, 67, 84};\n"
                    "    if (capacity is nil) capacity = 165;\n"
                    "    nbItems = itemWeights.count();\n"
                    "}\n"
                    "function model() {\n"
                    "    x[i in 0...nbItems] <- bool();\n"
                    "    totalWeight <- sum[i in 0...nbItems](itemWeights[i] * x[i]);\n"
                    "    constraint totalWeight <= capacity;\n"
                    "    totalValue <- sum[i in 0...nbItems](itemValues[i] * x[i]);\n"
                    "    maximize totalValue;\n"
                    "}\n"
                    "function param() { if (vnTimeLimit is nil) vnTimeLimit = 5; }\n"
                    "function output() {\n"
                    "    for [i in 0...nbItems] { if (x[i].value == 1) println(\"item \", i); }\n"
                    "    println(\"weight \", totalWeight.value, \", value \", totalValue.value);\n"
                    "}\n");
  const RefPtr<VVorlanOptimizer> o = newOptimizer();
  BSolver& s = o->handle().solver();
  ASSERT_EQ(run(m, *o, {"vnVerbosity=1", "capacity=100", "vnTimeLimit=1"}), "(no error)");
  EXPECT_EQ(runLines(), "Run input...\nRun model...\nRun param...\nRun optimizer...\nRun output...\n");
  EXPECT_EQ(text(global(m, "capacity")), "100");
  EXPECT_EQ(parameter(s, "timeLimit"), "1");
  EXPECT_EQ(apiCheckedDecisionCount(&s), 8);
  EXPECT_EQ(apiCheckedConstraintCount(&s), 1);
  EXPECT_EQ(apiCheckedObjectiveCount(&s), 1);
  // No engine searches here: output reads the initial solution, every item out.
  EXPECT_EQ(out->text(), "weight 0, value 0\n");
}

// Each object goes to the vn global when the program mentions it, else to
// the cv global, else nowhere; the solution and the statistics are bound
// only once the model is closed.
TEST_F(ModuleRunnerTest, BindsTheOptimizerObjectsToTheGlobalsTheProgramMentions) {
  struct Case {
    const char* mentioned;
    std::vector<const char*> bound;  // the others stay nil or absent
  };
  const Case cases[] = {
      {"vnOptimizer, vnModel, vnSolution, vnStatistics",
       {"vnOptimizer", "vnModel", "vnSolution", "vnStatistics"}},
      {"cvSolver, cvModel, cvSolution, cvStatistics", {"cvSolver", "cvModel", "cvSolution", "cvStatistics"}},
      {"vnOptimizer, cvSolver, cvModel, vnSolution, cvSolution", {"vnOptimizer", "cvModel", "vnSolution"}},
      {"0", {}},
  };
  const std::pair<const char*, const char*> globals[] = {
      {"vnOptimizer", "cvSolver"}, {"vnModel", "cvModel"}, {"vnSolution", "cvSolution"},
      {"vnStatistics", "cvStatistics"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mentioned);
    const RefPtr<VVorlanOptimizer> o = newOptimizer();
    VModule& m = program(std::string("function input() { early = {") + c.mentioned + "}; }\n" +
                         "function model() { x <- bool(); maximize x; }\n");
    ASSERT_EQ(run(m, *o, {"vnTimeLimit=1"}), "(no error)");
    const Reference* objects[] = {o.get(), &o->model(), &o->solution(), &o->statistics()};
    for (std::size_t i = 0; i < 4; ++i) {
      for (const char* name : {globals[i].first, globals[i].second}) {
        const bool bound = std::find_if(c.bound.begin(), c.bound.end(), [&](const char* b) {
                             return std::string_view(b) == name;
                           }) != c.bound.end();
        const Value v = global(m, name);
        EXPECT_EQ(v, bound ? Value::fromReference(const_cast<Reference*>(objects[i])) : Value::nil()) << name;
      }
    }
  }
  // During input, the solution and the statistics are not bound yet.
  const RefPtr<VVorlanOptimizer> o = newOptimizer();
  VModule& m = program(
      "function input() { early = (vnOptimizer is nil) + \" \" + (vnModel is nil) + \" \" +\n"
      "  (vnSolution is nil) + \" \" + (cvStatistics is nil); }\n"
      "function model() { x <- bool(); maximize x; }\n");
  ASSERT_EQ(run(m, *o, {"vnTimeLimit=1"}), "(no error)");
  EXPECT_EQ(text(global(m, "early")), "false false true true");
}

// Every magic global reaches its parameter; a set vn form wins over the cv
// form; advanced parameters go by name and value type, skipping what no
// parameter takes.
TEST_F(ModuleRunnerTest, MagicGlobalsBecomeSolverParameters) {
  struct Case {
    std::vector<std::string> arguments;
    const char* input;  // body of the program's input function
    std::vector<std::pair<const char*, const char*>> expected;
  };
  const Case cases[] = {
      {{"vnVerbosity=true"}, "", {{"verbosity", "1"}}},
      {{"vnVerbosity=2", "cvVerbosity=0"}, "", {{"verbosity", "2"}}},
      {{"cvVerbosity=2"}, "", {{"verbosity", "2"}}},
      {{"vnWarningLevel=2"}, "", {{"warningLevel", "2"}}},
      {{"vnNbThreads=3", "cvNbThreads=5"}, "", {{"nbThreads", "3"}}},
      {{"cvNbThreads=5"}, "", {{"nbThreads", "5"}}},
      {{"vnGapLimit=0.0"}, "", {{"gapLimit", "0"}}},
      {{"vnGapLimit=0.25"}, "", {{"gapLimit", "0.25"}}},
      {{"vnSeed=7", "cvSeed=9"}, "", {{"seed", "7"}}},
      {{"cvSeed=9"}, "", {{"seed", "9"}}},
      {{"vnNbDisplayedObjectives=2", "vnNbDisplayedViolatedConstraints=3"},
       "",
       {{"nbDisplayedObjectives", "2"}, {"nbDisplayedViolatedConstraints", "3"}}},
      {{"cvAnnealingLevel=4", "vnTimeBetweenDisplays=3", "cvTimeBetweenTicks=4",
        "vnIterationBetweenTicks=500"},
       "",
       {{"annealingLevel", "4"}, {"timeBetweenDisplays", "3"}, {"timeBetweenTicks", "4"},
        {"iterationBetweenTicks", "500"}}},
      {{"cvIterationBetweenTicks=600", "vnTimeBetweenTicks=2", "cvTimeBetweenTicks=9"},
       "",
       {{"iterationBetweenTicks", "600"}, {"timeBetweenTicks", "2"}}},
      // An integer key, an unknown name: skipped.
      {{"vnAdvancedParams=seed:5,7,nosuch:1,gapLimit:0.5,iterationBetweenTicks:5000000000"},
       "",
       {{"seed", "5"}, {"gapLimit", "0.5"}, {"iterationBetweenTicks", "5000000000"}}},
      {{"vnAdvancedParams=seed:1", "cvAdvancedParams=seed:2,annealingLevel:3"},
       "",
       {{"seed", "1"}, {"annealingLevel", "1"}}},
      {{"cvAdvancedParams=annealingLevel:3"}, "", {{"annealingLevel", "3"}}},
      // A map value and a nil value are skipped.
      {{},
       "vnAdvancedParams = {}; vnAdvancedParams[\"annealingLevel\"] = {2};"
       " vnAdvancedParams[\"seed\"] = nil; vnAdvancedParams[\"nbThreads\"] = 2;",
       {{"annealingLevel", "1"}, {"seed", "0"}, {"nbThreads", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? std::string(c.input) : c.arguments[0]);
    const RefPtr<VVorlanOptimizer> o = newOptimizer();
    apiCheckedSetIntAttribute(apiCheckedParameters(&o->handle().solver()), "verbosity", 0);
    VModule& m = program(std::string("function input() {") + c.input + "}\n" +
                         "function model() { x <- bool(); maximize x; }\n");
    ASSERT_EQ(run(m, *o, c.arguments), "(no error)");
    for (const auto& [name, value] : c.expected) {
      EXPECT_EQ(parameter(o->handle().solver(), name), value) << name;
    }
  }
}

// The globals set by one function take effect before the next one; those
// that need a closed model wait for it: a seed set in input is not applied
// during input and model, but before param.
TEST_F(ModuleRunnerTest, GlobalsSetByTheProgramTakeEffectAtTheNextStep) {
  const RefPtr<VVorlanOptimizer> o = newOptimizer();
  VModule& m = program(
      "function input() { vnSeed = 5; vnNbThreads = 2; }\n"
      "function model() {\n"
      "  x <- bool(); maximize x;\n"
      "  seen = vnOptimizer.param.seed + \" \" + vnOptimizer.param.nbThreads;\n"
      "}\n"
      "function param() {\n"
      "  seen = seen + \", \" + vnOptimizer.param.seed + \" \" + vnOptimizer.param.timeLimit;\n"
      "  if (vnTimeLimit is nil) vnTimeLimit = 5;\n"
      "}\n"
      "function output() { seen = seen + \", \" + vnOptimizer.param.timeLimit; }\n");
  ASSERT_EQ(run(m, *o, {"vnVerbosity=0"}), "(no error)");
  EXPECT_EQ(text(global(m, "seen")), "0 2, 5 77, 5");
}

// Scalar limits disable every phase and set the global limits; limit maps
// give one phase per limited objective and lift the global limits. The vn
// pair is used as soon as one of its globals is set.
TEST_F(ModuleRunnerTest, LimitsBecomeGlobalLimitsOrOnePhasePerObjective) {
  struct Case {
    std::vector<std::string> arguments;
    const char* timeLimit;
    const char* iterationLimit;
    const char* phases;
  };
  const Case cases[] = {
      // An argument declares the global the program never mentions.
      {{"vnTimeLimit=10"}, "10", "1000", "off off off"},
      {{"vnIterationLimit=true"}, "77", "1", "off off off"},
      {{"cvTimeLimit=10", "vnIterationLimit=500"}, "77", "500", "off off off"},
      {{"cvTimeLimit=10", "cvIterationLimit=20"}, "10", "20", "off off off"},
      {{"vnTimeLimit=0:5,2:10"}, "2147483647", "9223372036854775807", "0/5/max 2/10/max off"},
      {{"vnTimeLimit=0:5", "vnIterationLimit=1:100,0:50"}, "2147483647", "9223372036854775807",
       "0/5/50 1/max/100 off"},
      {{"cvTimeLimit=1:6", "cvIterationLimit=1:7"}, "2147483647", "9223372036854775807", "1/6/7 off off"},
      // Beyond 32 bits a time limit means no limit.
      {{"vnTimeLimit=2:4294967301"}, "2147483647", "9223372036854775807", "2/max/max off off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const RefPtr<VVorlanOptimizer> o = newOptimizer();
    BSolver& s = o->handle().solver();
    apiCheckedSetIntAttribute(apiCheckedParameters(&s), "verbosity", 0);
    VModule& m = program(std::string(kThreeObjectives) +
                         "function input() { for [i in 0...3] vnOptimizer.createPhase(); }\n");
    ASSERT_EQ(run(m, *o, c.arguments), "(no error)");
    EXPECT_EQ(parameter(s, "timeLimit"), c.timeLimit);
    EXPECT_EQ(parameter(s, "iterationLimit"), c.iterationLimit);
    EXPECT_EQ(phases(s), c.phases);
  }
  // Phases are added when the optimizer has too few.
  const RefPtr<VVorlanOptimizer> o = newOptimizer();
  VModule& m = program(kThreeObjectives);
  ASSERT_EQ(run(m, *o, {"vnVerbosity=0", "vnIterationLimit=2:9,1:8,0:7"}), "(no error)");
  EXPECT_EQ(phases(o->handle().solver()), "0/max/7 1/max/8 2/max/9");
}

// A number sets the threshold of objective 0, a map those of its keys; the
// cv form counts only when the vn form is unset.
TEST_F(ModuleRunnerTest, ObjectiveThresholdsFromANumberOrAMap) {
  struct Case {
    std::vector<std::string> arguments;
    const char* thresholds;
  };
  const Case cases[] = {
      {{}, "9223372036854775807 9223372036854775807 -inf"},
      {{"vnObjectiveThreshold=1"}, "1 9223372036854775807 -inf"},
      {{"vnObjectiveThreshold=true"}, "1 9223372036854775807 -inf"},
      {{"vnObjectiveThreshold=1:4,2:2.5"}, "9223372036854775807 4 2.5"},
      {{"vnObjectiveThreshold=2:3"}, "9223372036854775807 9223372036854775807 3"},
      {{"cvObjectiveThreshold=0:0"}, "0 9223372036854775807 -inf"},
      {{"vnObjectiveThreshold=1:3", "cvObjectiveThreshold=x"}, "9223372036854775807 3 -inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "" : c.arguments[0]);
    const RefPtr<VVorlanOptimizer> o = newOptimizer();
    VModule& m = program(
        "function model() {\n"
        "  x <- bool(); y <- bool(); z <- int(0, 5);\n"
        "  maximize x; maximize y + z; minimize z * 0.5;\n"
        "}\n");
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("vnVerbosity=0");
    ASSERT_EQ(run(m, *o, arguments), "(no error)");
    EXPECT_EQ(thresholds(*o), c.thresholds);
  }
}

// The runner's errors and those it lets through. Each leaves the previously
// active optimizer active.
TEST_F(ModuleRunnerTest, ErrorsNameTheGlobalAndRestoreTheActiveOptimizer) {
  struct Case {
    const char* source;  // kThreeObjectives when null
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {"function input() {}\n", {}, "Cannot run this module without a model function."},
      {"function input() { model = nil; }\n", {}, "Cannot run this module without a model function."},
      {nullptr, {"vnVerbosity=-1"},
       "An integer within [0, 2147483647] is expected for 'vnVerbosity' but -1 was found."},
      {nullptr, {"cvNbThreads=4294967296"},
       "An integer within [0, 2147483647] is expected for 'cvNbThreads' but 4294967296 was found."},
      {nullptr, {"vnWarningLevel=high"},
       "An integer is expected for 'vnWarningLevel' but a value of type 'String' was found."},
      {nullptr, {"vnGapLimit=0"},
       "An double is expected for 'vnGapLimit' but a value of type 'int' was found."},
      {nullptr, {"vnGapLimit=-0.5"},
       "An double within [0, 1.79769e+308] is expected for 'vnGapLimit' but -0.5 was found."},
      {nullptr, {"vnAdvancedParams=5"},
       "A map is expected for 'vnAdvancedParams' but a value of type 'int' was found"},
      {nullptr, {"cvLogFile=5"}, "A string is expected for 'cvLogFile' but a value of type 'int' was found"},
      {nullptr, {"vnObjectiveThreshold=2.5"},
       "The objective threshold must be an integer or a boolean for objective 0"},
      {nullptr, {"vnObjectiveThreshold=x"},
       "An integer, a double or a map is expected for 'vnObjectiveThreshold'."},
      {nullptr, {"cvObjectiveThreshold=a:1"}, "Invalid key: an integer was expected but a was found"},
      {nullptr, {"vnObjectiveThreshold=4294967296:1"},
       "Objective with index 4294967296 does not exist. Only indices from 0 to 2 are currently allowed."},
      {nullptr, {"vnTimeLimit=5", "vnIterationLimit=0:5"},
       "'vnTimeLimit' and 'vnIterationLimit' must be maps or integers."},
      {nullptr, {"cvTimeLimit=2.5"}, "'cvTimeLimit' and 'cvIterationLimit' must be maps or integers."},
      {nullptr, {"vnTimeLimit=a:5"}, "Keys for map 'vnTimeLimit' must be integers"},
      {nullptr, {"vnIterationLimit=0:2.5"}, "Values for map 'vnIterationLimit' must be integers"},
      {nullptr, {"vnTimeLimit=-1:5"}, "Keys for map 'vnTimeLimit' must be larger than or equals to 0."},
      {nullptr, {"vnTimeLimit=-1:2.5"}, "Values for map 'vnTimeLimit' must be integers"},
      {nullptr, {"vnTimeLimit=3:5"}, "Keys for map 'vnTimeLimit' cannot exceed the number of objectives."},
      {nullptr, {"vnTimeLimit=0:-5"}, "timeLimit must be positive."},
      {nullptr, {"model=1"},
       "Cannot assign the variable 'model' from the command line: this name is already reserved by a use "
       "statement, a class, a function or a global variable."},
      {nullptr, {"x"}, "Invalid argument format for 'x'. Expected format: variable=value."},
      {"function model() { throw \"no model today\"; }\n", {}, "no model today"},
      // The solver's own refusal.
      {"function model() {}\n", {"vnTimeLimit=1"}, "At least one objective is required in the model."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const RefPtr<VVorlanOptimizer> o = newOptimizer();
    VModule& m = program(c.source != nullptr ? c.source : kThreeObjectives);
    EXPECT_EQ(run(m, *o, c.arguments), c.message);
    EXPECT_EQ(vorlan->activeOptimizer(), optimizer.get());
  }
  // The functions are called without arguments.
  const RefPtr<VVorlanOptimizer> other = newOptimizer();
  VModule& calls = load("calls", "function model() { x <- bool(); maximize x; }\nfunction output(a) {}\n");
  EXPECT_EQ(run(calls, *other, {"vnTimeLimit=1"}),
            "Function 'calls.output' takes 1 argument(s) but 0 were provided.");
  EXPECT_EQ(vorlan->activeOptimizer(), optimizer.get());
  // A deleted optimizer refuses its first access.
  const RefPtr<VVorlanOptimizer> o = newOptimizer();
  o->handle().close();
  EXPECT_EQ(run(program(kThreeObjectives), *o, {}),
            "Cannot call this method on an object that is no longer valid.");
  EXPECT_EQ(vorlan->activeOptimizer(), optimizer.get());
}

// Without a model function nothing happens: no argument is assigned, no
// function called, the optimizer left as it was.
TEST_F(ModuleRunnerTest, NothingHappensWithoutAModelFunction) {
  const RefPtr<VVorlanOptimizer> o = newOptimizer();
  VModule& m = program("function input() { called = true; }\n");
  const std::size_t globals = m.globalCount();
  EXPECT_EQ(run(m, *o, {"capacity=3"}), "Cannot run this module without a model function.");
  EXPECT_EQ(m.globalCount(), globals);
  EXPECT_EQ(global(m, "called"), Value::nil());
  EXPECT_EQ(apiCheckedState(&o->handle().solver()), VnState::Modeling);
  EXPECT_EQ(vorlan->activeOptimizer(), optimizer.get());
}

// display is registered for DISPLAY, PHASE_STARTED and PHASE_ENDED, once
// more at every run.
TEST_F(ModuleRunnerTest, DisplayIsRegisteredForThreeEventsAtEveryRun) {
  const RefPtr<VVorlanOptimizer> o = newOptimizer();
  VModule& m = program(
      "function model() {\n"
      "  if (vnModel.isClosed()) return;\n"
      "  x <- bool(); maximize x; vnOptimizer.createPhase();\n"
      "}\n"
      "function param() { trace = \"\"; }\n"
      "function display(o, type) { trace = trace + type + \" \"; }\n");
  // No limit global: the preset limits bound the solve and the phase stays enabled.
  ASSERT_EQ(run(m, *o, {"vnVerbosity=0"}), "(no error)");
  // A solve displays at its start and at its end.
  EXPECT_EQ(text(global(m, "trace")), "PHASE_STARTED DISPLAY DISPLAY PHASE_ENDED ");
  ASSERT_EQ(run(m, *o, {"vnVerbosity=0"}), "(no error)");
  EXPECT_EQ(text(global(m, "trace")),
            "PHASE_STARTED PHASE_STARTED DISPLAY DISPLAY DISPLAY DISPLAY PHASE_ENDED PHASE_ENDED ");
}

// A parameter that only the close reads, changed by param, is named on the
// log by one warning line before the solve, whichever way param sets it;
// the same setting in model(), before the close, and a parameter the solve
// reads, set in param(), give no warning.
TEST_F(ModuleRunnerTest, CloseTimeParametersSetInParamAreNamedByOneWarning) {
  struct Case {
    const char* model;  // statements after the model's decisions
    const char* param;
    const char* warned;  // the parameter the warning names, "" for none
  };
  const Case cases[] = {
      {"", "vnOptimizer.param.setAdvancedParam(\"rulesSize\", 2);", "rulesSize"},
      {"vnOptimizer.param.setAdvancedParam(\"rulesSize\", 2);", "", ""},
      {"", "vnAdvancedParams = {\"dumpMinlpFile\": \"late.dff\"};", "dumpMinlpFile"},
      {"", "vnOptimizer.param.setAdvancedParam(\"lsVerbosity\", 1);", "lsVerbosity"},
      {"", "vnOptimizer.param.setAdvancedParam(\"minlp\", 0);", "minlp"},
      {"vnOptimizer.param.setAdvancedParam(\"minlp\", 0);", "", ""},
      {"", "vnOptimizer.param.setAdvancedParam(\"annealingLevel\", 3); vnSeed = 4;", ""},
      // Set again to the value the close read: nothing was lost.
      {"", "vnOptimizer.param.setAdvancedParam(\"rulesSize\", 4);", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("model: ") + c.model + " param: " + c.param);
    const RefPtr<VVorlanOptimizer> o = newOptimizer();
    apiCheckedSetIntAttribute(apiCheckedParameters(&o->handle().solver()), "verbosity", 1);
    log.clear();
    VModule& m = program(std::string("function model() { x <- bool(); maximize x; ") + c.model +
                         " }\nfunction param() { " + c.param + " }\n");
    ASSERT_EQ(run(m, *o, {"vnTimeLimit=1"}), "(no error)");
    std::vector<std::string> warnings;
    std::size_t at = 0;
    while ((at = log.find("Warning: ", at)) != std::string::npos) {
      const std::size_t end = log.find('\n', at);
      warnings.push_back(log.substr(at, end - at));
      at = end;
    }
    if (*c.warned == '\0') {
      EXPECT_TRUE(warnings.empty()) << log;
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u) << log;
    EXPECT_NE(warnings[0].find(std::string("'") + c.warned + "'"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("Set it in model()."), std::string::npos) << warnings[0];
    // Written before the solve starts.
    EXPECT_LT(log.find("Warning: "), log.find("Run optimizer...")) << log;
  }
}

// A runner refuses a modeler that does not run under the optimizer module's
// customization, before it looks at the program.
TEST(ModuleRunnerCustomizationTest, RefusesAModelerWithoutTheVorlanModule) {
  VModeler plain;
  plain.setUpMachine(nullptr);
  auto& vorlan = static_cast<VorlanModule&>(plain.getBuiltinModule("vorlan"));
  const RefPtr<VVorlanOptimizer> o(vorlan.createOptimizer());
  const RefPtr<VMap> arguments(VMap::create(&plain.mapClass()));
  for (const char* source : {"function model() {}\n", "function input() {}\n"}) {
    const RefPtr<VMemoryInputStream> stream(
        getIoModule(plain).newMemoryInputStream(source, source + std::string_view(source).size()));
    VModule& m = plain.loadModule(source[9] == 'm' ? "withModel" : "withoutModel", *stream, "m.vnm");
    EXPECT_EQ(messageOfModelerError([&] { ModuleRunner(plain, m).run(*o, *arguments); }),
              "Cannot run this module without the vorlan module.");
  }
  EXPECT_EQ(apiCheckedState(&o->handle().solver()), VnState::Modeling);
  plain.closeNativeResources(kOptimizerResourceKind);
}

// runMain calls main with the argument map, or with nothing when main
// declares no parameter; it needs no customization.
TEST(ModuleRunnerMainTest, CallsMainWithTheArgumentMap) {
  struct Case {
    const char* source;
    const char* result;  // the global `seen`, or the error
  };
  const Case cases[] = {
      {"function main(args) { seen = args.count() + \" \" + args[0] + \" \" + args[1]; }\n", "2 a=1 b"},
      {"function main() { seen = \"no arguments\"; }\n", "no arguments"},
      {"function main(a, b) { seen = a; }\n",
       "error: Function 'm2.main' takes 2 argument(s) but 1 were provided."},
  };
  VModeler modeler;
  modeler.setUpMachine(nullptr);
  const RefPtr<VMap> arguments(VMap::create(&modeler.mapClass()));
  for (const char* a : {"a=1", "b"}) {
    const RefPtr<VString> s(modeler.coreModule().newString(a));
    arguments->add(Value::fromReference(s.get()));
  }
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const RefPtr<VMemoryInputStream> stream(
        getIoModule(modeler).newMemoryInputStream(c.source, c.source + std::string_view(c.source).size()));
    VModule& m = modeler.loadModule("m" + std::to_string(n++), *stream, "m.vnm");
    std::string result;
    try {
      ModuleRunner(modeler, m).runMain(*arguments);
      std::uint32_t index = 0;
      ASSERT_TRUE(m.findGlobal(modeler.intern("seen"), index));
      const RefPtr<VString> seen(valueToString(m.global(index), modeler));
      result = std::string(seen->view());
    } catch (const std::exception& e) {
      result = std::string("error: ") + e.what();
    }
    EXPECT_EQ(result, c.result);
  }
  // Without main, nothing can be called.
  const char* source = "function model() {}\n";
  const RefPtr<VMemoryInputStream> stream(
      getIoModule(modeler).newMemoryInputStream(source, source + std::string_view(source).size()));
  VModule& m = modeler.loadModule("nomain", *stream, "m.vnm");
  EXPECT_EQ(messageOfModelerError([&] { ModuleRunner(modeler, m).runMain(*arguments); }),
            "Value of type 'nil' is not a function and is not callable.");
}

}  // namespace
}  // namespace vorlan::optimizer_test
