/*
 * Checks the scheduling environment from its pure helper functions up to full solver runs, by
 * building small models and comparing statuses, tasks, bounds and reported text. Most tests go
 * through a harness that owns a solver, registers the environment as its engine and captures trace
 * and console output in strings. A test sets parameters, builds a model, closes the solver, then
 * asks the environment for its status or tasks and has it report. Parameters that steer the
 * presolve or the translation must be set before the close, while those of the report can change
 * between two reports. Some tests skip that route and hand detectWith a condenser they have
 * altered themselves, to reach verdicts that the small models do not produce.
 */
#include "scheduling/SchedulingEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/ActionProgress.h"
#include "core/ConsoleLogger.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "scheduling/SchedulingParameters.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/model/SModelDump.h"
#include "scheduling/engine/model/SModelStatistics.h"
#include "scheduling/task/SchedulingSearchTask.h"
#include "scheduling/translation/SchedulingTranslator.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/EngineRegistry.h"
#include "solver/tasks/SolverTask.h"

namespace vorlan {
namespace scheduling_environment_test {

using scheduling::SchedulingSearchMode;

// Collects whatever a trace channel writes into one growing string. Nothing clears it, so a test
// that counts lines sees the text of the close and of every earlier report as well.
class EnvironmentTraceSink final : public TraceHandler {
 public:
  // The length bounds the text, so no terminating zero is needed. It must not be negative: the
  // cast to an unsigned size would turn -1 into a huge count.
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::string received;
};

// The lines of `text` that contain `fragment`, without their channel tag.
std::vector<std::string> linesWith(const std::string& text, const std::string& fragment) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // A tag is taken to be eight characters starting with '<'. It goes before the search, so a
    // fragment cannot match inside a tag, and the returned lines can be compared with plain text.
    // A line shorter than eight characters stays whole, which keeps the erase within the line.
    if (line.size() >= 8 && line[0] == '<') line.erase(0, 8);
    if (line.find(fragment) != std::string::npos) out.push_back(line);
  }
  return out;
}

// A solver whose only engine is the scheduling environment, over the real
// presolve, with its trace channels and its console captured.
class SchedulingSolver {
 public:
  // Both factories are set up in the initialiser list, before the solver member exists, so the
  // solver finds the presolve and the scheduling engine registered. The body then connects the
  // solver's outputs to strings: the logger writes to the console buffer without colours, and the
  // two trace channels write to their sinks.
  SchedulingSolver()
      : preprocessors_([](BModel& model) { return std::make_unique<Preprocessor>(model); }),
        engine_(Engine::Scheduling, [](BCorvane& s) { return std::make_unique<SchedulingEnvironment>(s); }) {
    solver.parameters().setInt("verbosity", 1);
    solver.logger().addTarget(&console_, ColourMode::None);
    solver.traceContext().channel(TraceChannel::Scheduling).handler = &scheduling;
    solver.traceContext().channel(TraceChannel::Preprocessing).handler = &preprocessing;
  }
  // The logger was given the address of the console buffer, so the target is taken off while both
  // still exist.
  ~SchedulingSolver() { solver.logger().removeTarget(&console_); }
  // The solver holds addresses of this object's buffer and sinks. A copy would keep pointing into
  // the object it was copied from, so copying is ruled out.
  SchedulingSolver(const SchedulingSolver&) = delete;
  SchedulingSolver& operator=(const SchedulingSolver&) = delete;

  BModel& model() { return solver.model(); }
  BParameters& parameters() { return solver.parameters(); }

  std::uint32_t constant(std::int64_t v) { return model().intConstant(v); }
  // Operands are appended in the order given, and that order carries meaning: with kLeq the first
  // operand is the smaller side. The result is the index of the new expression, which can be an
  // operand of the next one, so calls nest.
  std::uint32_t expression(std::uint8_t op, std::initializer_list<std::uint32_t> operands) {
    const std::uint32_t e = model().createExpression(op);
    for (const std::uint32_t operand : operands) model().addOperand(e, operand);
    return e;
  }
  std::uint32_t interval(std::int64_t lo, std::int64_t hi) {
    // The bounds are themselves constant expressions, because operands are expression indices and
    // not plain numbers.
    return expression(op::kInterval, {constant(lo), constant(hi)});
  }
  std::uint32_t integer(std::int64_t lo, std::int64_t hi) { return expression(op::kInt, {constant(lo), constant(hi)}); }

  // Two intervals in [0, 10], the first ending before the second starts,
  // the latest end minimised.
  void buildTwoJobs() {
    const std::uint32_t a = interval(0, 10);
    const std::uint32_t b = interval(0, 10);
    model().addConstraint(expression(op::kLeq, {expression(op::kEnd, {a}), expression(op::kStart, {b})}));
    model().addObjective(expression(op::kMax, {expression(op::kEnd, {a}), expression(op::kEnd, {b})}),
                         ObjectiveDirection::Minimize);
  }
  // An integer knapsack-like model without any interval.
  void buildIntegersOnly() {
    const std::uint32_t x = integer(0, 10);
    const std::uint32_t y = integer(0, 10);
    // The ranges alone would let the sum reach 20, so the limit of 12 binds and the maximum is 12.
    model().addConstraint(expression(op::kLeq, {expression(op::kSum, {x, y}), constant(12)}));
    model().addObjective(expression(op::kSum, {x, y}), ObjectiveDirection::Maximize);
  }

  // Closes the solver, which runs presolve and detection, and then searches its environments for
  // the scheduling one. The solver keeps ownership, so the reference is valid while this harness
  // lives. Model and presolve settings have to be complete before this call.
  SchedulingEnvironment& close() {
    solver.close();
    for (const std::unique_ptr<Environment>& environment : solver.environments()) {
      if (auto* found = dynamic_cast<SchedulingEnvironment*>(environment.get())) return *found;
    }
    // A reference must be returned, so there is no value to give back when nothing is found. The
    // failure is recorded first and the exception then ends the test.
    ADD_FAILURE() << "no scheduling environment";
    throw std::logic_error("no scheduling environment");
  }
  // The report under the solver's trace context.
  void report(SchedulingEnvironment& environment) {
    // The report writes its trace through the current context. The scope makes the solver's
    // context current for this call, so the text lands in the two sinks.
    ScopedTraceContext scope(&solver.traceContext());
    environment.report();
  }
  std::string consoleText() const { return console_.str(); }

 private:
  // Member order matters from here to the end of the class. Members are constructed top to bottom
  // and destroyed bottom to top, so the factories, the buffer and the sinks exist before the
  // solver and outlive it.
  ScopedPreprocessorFactory preprocessors_;
  ScopedEnvironmentFactory engine_;
  std::stringbuf console_;

 public:
  EnvironmentTraceSink scheduling;
  EnvironmentTraceSink preprocessing;
  // Declared last on purpose of lifetime: it is built after everything it refers to and destroyed
  // first. Moving it above the sinks would leave it with dangling handlers during its destruction.
  BCorvane solver;
};

// --- pure helpers -------------------------------------------------------------

TEST(SchedulingEnvironmentKindsTest, TheIntervalKindsAreTheSevenKindsOfIntervalValueInAscendingOrder) {
  const std::vector<NodeKind> expected{60, 81, 113, 118, 125, 126, 127};
  EXPECT_EQ(SchedulingEnvironment::intervalValueKinds(), expected);
}

// An exclusion list names the node kinds a conversion must leave alone, so a filled list means the
// conversion is off and an empty one means it is on. Switching on two of the conversions must
// empty their two lists and leave the others filled.
TEST(SchedulingEnvironmentKindsTest, AConversionSwitchedOffExcludesTheKindsItWouldRewrite) {
  BCorvane solver;
  SchedulingEnvironment environment(solver);
  const std::vector<NodeKind> intervals{60, 81, 113, 118, 125, 126, 127};
  const std::vector<NodeKind> collections{kind::kSet, kind::kList};
  // Every conversion is off by default: every list is filled.
  SchedulingEnvironment::ConversionExclusions lists = environment.conversionExclusions();
  EXPECT_EQ(lists.intervalStart, intervals);
  EXPECT_EQ(lists.intervalEnd, intervals);
  EXPECT_EQ(lists.intervalLength, intervals);
  EXPECT_EQ(lists.intervalPresence, intervals);
  EXPECT_EQ(lists.contains, collections);
  EXPECT_EQ(lists.count, collections);
  // The environment already exists at this point, so the second call passes only if the lists are
  // worked out from the parameters at each call and not at construction.
  solver.parameters().setBool("schedulingConvertIntervalEnd", true);
  solver.parameters().setBool("schedulingConvertCount", true);
  lists = environment.conversionExclusions();
  EXPECT_EQ(lists.intervalStart, intervals);
  EXPECT_TRUE(lists.intervalEnd.empty());
  EXPECT_EQ(lists.intervalLength, intervals);
  EXPECT_EQ(lists.contains, collections);
  EXPECT_TRUE(lists.count.empty());
}

// The scan walks the nodes in order and stops at the first one that decides: an interval gives
// true, a black box or its evaluation gives false, and other kinds are passed over. Reaching the
// end without a decision gives false, as for the empty graph.
TEST(SchedulingEnvironmentScanTest, TheFirstIntervalOrBlackBoxInNodeOrderDecides) {
  struct Case {
    const char* name;
    std::vector<NodeKind> kinds;
    bool found;
  };
  const Case cases[] = {
      {"no node", {}, false},
      {"integers only", {kind::kInteger, kind::kInteger}, false},
      {"an interval after an integer", {kind::kInteger, kind::kInterval}, true},
      {"an interval before a black box", {kind::kInterval, kind::kBlackBox}, true},
      {"a black box before an interval", {kind::kBlackBox, kind::kInterval}, false},
      {"a black-box evaluation first", {kind::kBlackBoxEval, kind::kInterval}, false},
      {"an array black box first", {kind::kArrayBlackBox, kind::kInterval}, false},
      {"an array black-box evaluation first", {kind::kArrayBlackBoxEval, kind::kInterval}, false},
      {"an external function is no black box", {kind::kExternalEval, kind::kInterval}, true},
  };
  for (const Case& c : cases) {
    PDag dag;
    // Nodes are numbered as they are added, so the order of a case's list is the order of the
    // scan. The value type is the same throughout, which leaves the kind as the one thing that
    // differs.
    for (const NodeKind k : c.kinds) dag.addNode(k, subvalue::kInt);
    EXPECT_EQ(SchedulingEnvironment::fastScanFindsInterval(dag), c.found) << c.name;
  }
}

// The first task is the base search and the second a large neighbourhood search. The third is the
// complete search when that parameter is not 0, and later ones go back to large neighbourhoods.
// Each seed is the base seed plus 1009 times the task index: from 5 come 5, 1014 and 2023. A base
// of -7 is raised to 0 first, giving 0 and 1009.
TEST(SchedulingEnvironmentPlanTest, TasksGoBaseThenLargeNeighbourhoodWithTheCompleteSearchThird) {
  struct Case {
    std::uint32_t count;
    std::int32_t seed;
    std::int32_t completeSearch;
    std::vector<SchedulingSearchMode> modes;
    std::vector<std::uint32_t> seeds;
  };
  using M = SchedulingSearchMode;
  const Case cases[] = {
      {3, 5, 1, {M::BASE_SEARCH, M::LNS_SEARCH, M::COMPLETE_SEARCH}, {5, 1014, 2023}},
      {3, 5, 0, {M::BASE_SEARCH, M::LNS_SEARCH, M::LNS_SEARCH}, {5, 1014, 2023}},
      {4, 0, 3, {M::BASE_SEARCH, M::LNS_SEARCH, M::COMPLETE_SEARCH, M::LNS_SEARCH}, {0, 1009, 2018, 3027}},
      // A negative seed counts as 0.
      {2, -7, 1, {M::BASE_SEARCH, M::LNS_SEARCH}, {0, 1009}},
      {1, 5, 1, {M::BASE_SEARCH}, {5}},
      {0, 5, 1, {}, {}},
  };
  for (const Case& c : cases) {
    const auto plan = SchedulingEnvironment::planTasks(c.count, c.seed, c.completeSearch);
    // An assertion and not an expectation, since the loop below indexes the expected lists by the
    // plan's size.
    ASSERT_EQ(plan.size(), c.count);
    for (std::size_t i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(plan[i].mode, c.modes[i]) << "task " << i << " of " << c.count << ", seed " << c.seed;
      EXPECT_EQ(plan[i].seed, c.seeds[i]) << "task " << i << " of " << c.count << ", seed " << c.seed;
    }
  }
}

// The count is settled in steps. If the listener count reaches the single-task limit the answer is
// 1, even when five tasks are asked for. Otherwise the number asked for counts, raised to at least
// 1. With no number set, it is 3 with the complete search and 2 without it.
TEST(SchedulingEnvironmentPlanTest, PlannedTaskCountFollowsTheListenersAndTheTaskParameters) {
  struct Case {
    const char* name;
    std::int64_t singleTaskLimit;  // -1: default
    std::int32_t completeSearch;   // -1: default
    std::int32_t maxNbTasks;       // -1: not set
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"defaults", -1, -1, -1, 3},
      {"single-task limit 0", 0, -1, -1, 1},
      {"single-task limit negative", -5, -1, 5, 1},
      {"no complete search", -1, 0, -1, 2},
      {"no complete search, three tasks asked", -1, 0, 3, 3},
      {"no complete search, one task asked", -1, 0, 1, 1},
      {"complete search, zero tasks asked", -1, 1, 0, 1},
      {"complete search, five tasks asked", -1, 1, 5, 5},
  };
  for (const Case& c : cases) {
    BCorvane solver;
    BParameters& p = solver.parameters();
    // A value of -1 in the table leaves the parameter at its default, so -1 itself cannot be tried
    // as a setting. The negative limit is therefore tested with -5.
    if (c.singleTaskLimit != -1) p.setLlong("schedulingSingleTaskLimit", c.singleTaskLimit);
    if (c.completeSearch != -1) p.setInt("schedulingCompleteSearch", c.completeSearch);
    if (c.maxNbTasks != -1) p.setInt("schedulingMaxNbTasks", c.maxNbTasks);
    SchedulingEnvironment environment(solver);
    // The planner takes its listener count from the first task model, so one is placed by hand
    // where a detection would have put it. An empty model is enough: a limit of 0 or below is
    // reached by any listener count.
    environment.taskModels().emplace_back();
    environment.taskModels().back().model = std::make_unique<SModel>();
    EXPECT_EQ(environment.plannedTaskCount(), c.expected) << c.name;
  }
}

// Pins the boundary of the single-task limit. With n listeners, a limit of n + 1 is not reached
// and leaves three tasks, while a limit of n is reached and leaves one, so the comparison includes
// equality.
TEST(SchedulingEnvironmentPlanTest, TheSingleTaskLimitIsReachedAtTheListenerCountOfTheFirstModel) {
  BCorvane solver;
  SchedulingEnvironment environment(solver);
  environment.taskModels().emplace_back();
  environment.taskModels().back().model = std::make_unique<SModel>();
  SModel& model = *environment.taskModels().back().model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerRangeVar* y = model.createIntegerVar(false, 0, 10);
  // The relation makes the model register listeners on its variables. The count is taken after the
  // close, when the model is complete.
  model.createLessOrEqual(x, y);
  model.close();
  // The limit is reached when the listener count of the first engine model
  // is at least the limit.
  const auto listeners = static_cast<std::int64_t>(model.listeners.size());
  // With no listeners the second limit would be 0, which the table above already covers, and the
  // boundary would not be tested.
  ASSERT_GT(listeners, 0);
  solver.parameters().setLlong("schedulingSingleTaskLimit", listeners + 1);
  EXPECT_EQ(environment.plannedTaskCount(), 3u);
  solver.parameters().setLlong("schedulingSingleTaskLimit", listeners);
  EXPECT_EQ(environment.plannedTaskCount(), 1u);
}

// --- the statuses -------------------------------------------------------------

class SchedulingEnvironmentStatusTest : public ::testing::Test, public SchedulingSolver {};

// Takes a model of integers through the whole route: the scan finds no interval, so there is no
// engine model, no task and no presolve of the environment's own. The report states the failure in
// the trace, and on the console only when a warning level is set.
TEST_F(SchedulingEnvironmentStatusTest, AModelWithoutIntervalsFailsTheFastDetectionAndWarnsWhenAsked) {
  parameters().setInt("schedulingVerbosity", 1);
  buildIntegersOnly();
  SchedulingEnvironment& environment = close();
  EXPECT_EQ(environment.status(), SchedulingEnvironment::FastDetectionFailed);
  EXPECT_FALSE(environment.isApplicable());
  EXPECT_TRUE(environment.taskModels().empty());
  std::vector<std::unique_ptr<SolverTask>> tasks;
  ActionProgress progress;
  // Asking for tasks is allowed in this state. It adds none, although room for four is offered.
  environment.createTasks(tasks, progress, 4, 4);
  EXPECT_TRUE(tasks.empty());
  report(environment);
  // Comparing with a one-element list also checks that the line comes once. The second report
  // further down adds another copy to the same sink, so this check has to stand before it.
  EXPECT_EQ(linesWith(scheduling.received, "detect"), std::vector<std::string>{"Fast detection failed."});
  // The warning needs a positive scheduling warning level.
  EXPECT_EQ(consoleText().find("Unable to run scheduling algorithms"), std::string::npos);
  // Set after the close and still effective: the report reads the warning level each time it runs.
  parameters().setInt("schedulingWarningLevel", 1);
  report(environment);
  EXPECT_NE(consoleText().find("Warning: Unable to run scheduling algorithms on the model."), std::string::npos);
  // No own presolve ran.
  EXPECT_TRUE(linesWith(preprocessing.received, "Run scheduling preprocessing").empty());
}

TEST_F(SchedulingEnvironmentStatusTest, APresolveThatProvesInfeasibilityGivesAnInconsistentModel) {
  parameters().setInt("schedulingVerbosity", 1);
  const std::uint32_t a = interval(0, 10);
  // The interval cannot end after 20 and before 5 at once.
  model().addConstraint(expression(op::kGeq, {expression(op::kEnd, {a}), constant(20)}));
  // An end of at least 20 already lies outside [0, 10], and this second bound contradicts it
  // again. The presolve can prove infeasibility from the bounds without any search.
  model().addConstraint(expression(op::kLeq, {expression(op::kEnd, {a}), constant(5)}));
  model().addObjective(expression(op::kEnd, {a}), ObjectiveDirection::Minimize);
  SchedulingEnvironment& environment = close();
  EXPECT_EQ(environment.status(), SchedulingEnvironment::Inconsistent);
  EXPECT_TRUE(environment.taskModels().empty());
  // An inconsistent environment has no engine model to take a bound from. It passes its proof on
  // by marking the bounds infeasible.
  BDualBounds bounds(model());
  environment.dualBounds(bounds);
  EXPECT_GT(bounds.infeasibility(), 0);
  report(environment);
  EXPECT_EQ(linesWith(scheduling.received, "model."), std::vector<std::string>{"Inconsistent model."});
}

// Switches the environment off between construction of the model and its preprocessing. Each entry
// point has to notice this by itself: preprocessing records the status and builds nothing, and
// task creation adds nothing.
TEST_F(SchedulingEnvironmentStatusTest, ADisabledEnvironmentDoesNothingAndSaysSo) {
  parameters().setInt("schedulingVerbosity", 1);
  buildTwoJobs();
  solver.close();
  // The solver builds no environment for "scheduling" = 0; one built by
  // hand is disabled at preprocessing and at task creation.
  parameters().setInt("scheduling", 0);
  SchedulingEnvironment environment(solver);
  Preprocessor common(model());
  ActionProgress progress;
  environment.preprocess(common, progress);
  EXPECT_EQ(environment.status(), SchedulingEnvironment::Disabled);
  // The graph of the preprocessor passed in is still empty, so the disabled environment returned
  // before converting anything.
  EXPECT_TRUE(common.graphEmpty());
  std::vector<std::unique_ptr<SolverTask>> tasks;
  environment.createTasks(tasks, progress, 4, 4);
  EXPECT_TRUE(tasks.empty());
  report(environment);
  EXPECT_EQ(linesWith(scheduling.received, "disabled"), std::vector<std::string>{"Environment disabled."});
}

// The conversion actions the own presolve runs, in the order of their
// "--- Executing [group/]name ---" lines after the run starts.
std::vector<std::string> ownPresolveActions(const std::string& text) {
  // The solver's common presolve may run actions of the same names earlier in the text, so
  // everything before the marker is cut off. Without a marker the result is empty, the same as for
  // a run with none of the three actions.
  const std::size_t run = text.find("Run scheduling preprocessing");
  if (run == std::string::npos) return {};
  std::vector<std::string> names;
  for (const std::string& line : linesWith(text.substr(run), "--- Executing ")) {
    for (const char* name : {"TwinFinder", "NaturallyDefinedCalculator", "DomainConverter"}) {
      // The name must end the line and be a whole name. In "--- Executing group/TwinFinder ---"
      // the tail "TwinFinder ---" sits at the end with a '/' before it, so it counts. A longer
      // name that merely ends in TwinFinder has a letter there and is passed over. The test for
      // position 0 comes first because the next line reads the character before the match.
      const std::string tail = std::string(name) + " ---";
      const std::size_t at = line.rfind(tail);
      if (at == std::string::npos || at + tail.size() != line.size() || at == 0) continue;
      if (line[at - 1] == ' ' || line[at - 1] == '/') names.push_back(name);
    }
  }
  return names;
}

TEST_F(SchedulingEnvironmentStatusTest, TheOwnPresolveRunsTheTwinFinderTheCalculatorAndTheConverter) {
  // The lines about executed actions are written during the close, so the verbosity has to be
  // raised before it.
  parameters().setInt("preprocessingVerbosity", 2);
  buildTwoJobs();
  close();
  const std::string& text = preprocessing.received;
  // The whole list is compared, so the order of the three actions and the absence of repeats are
  // checked along with their presence.
  EXPECT_EQ(ownPresolveActions(text),
            (std::vector<std::string>{"TwinFinder", "NaturallyDefinedCalculator", "DomainConverter"}))
      << text;
  EXPECT_EQ(linesWith(text, "not available").size(), 0u) << text;
  EXPECT_EQ(linesWith(text, "Run scheduling preprocessing").size(), 1u);
}

TEST_F(SchedulingEnvironmentStatusTest, WithoutTwinSearchTheOwnPresolveRunsNoTwinFinder) {
  parameters().setInt("preprocessingVerbosity", 2);
  // Only the twin finder depends on this switch. The other two actions must still run, in the same
  // order.
  parameters().setBool("findTwinsEnabled", false);
  buildTwoJobs();
  close();
  EXPECT_EQ(ownPresolveActions(preprocessing.received),
            (std::vector<std::string>{"NaturallyDefinedCalculator", "DomainConverter"}))
      << preprocessing.received;
}

// An interval whose end bound and fixed length leave it a narrower start
// than its declared range: the converter states that start as a parent only
// when "schedulingConvertIntervalStart" lets it.
TEST_F(SchedulingEnvironmentStatusTest, TheIntervalStartIsStatedOnlyWhenItsConversionIsOn) {
  // With a length of 3 and an end of at most 6, the start can be 3 at the latest. Its range
  // shrinks from [0, 10] to [0, 3], which gives the converter something new to state.
  const std::uint32_t a = interval(0, 10);
  model().addConstraint(expression(op::kEq, {expression(op::kLength, {a}), constant(3)}));
  model().addConstraint(expression(op::kLeq, {expression(op::kEnd, {a}), constant(6)}));
  model().addObjective(expression(op::kEnd, {a}), ObjectiveDirection::Minimize);
  solver.close();
  // Counts the start nodes of a graph. The model never mentions a start, so any such node was
  // added by the conversion.
  const auto starts = [](const PDag& graph) {
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < graph.nodeCount(); ++i) n += graph.type(i) == kind::kStart ? 1u : 0u;
    return n;
  };
  // Both passes work on the same closed model but with a new environment and a new preprocessor,
  // so the graph changed by one pass does not reach the other.
  for (const bool convert : {false, true}) {
    SCOPED_TRACE(convert ? "converted" : "not converted");
    parameters().setBool("schedulingConvertIntervalStart", convert);
    SchedulingEnvironment environment(solver);
    Preprocessor copy(model());
    copy.convert(ConversionRequest{});
    // Guards the meaning of the result: the graph has no start node before the actions run, so the
    // count afterwards is theirs alone.
    ASSERT_EQ(starts(copy.pdag()), 0u);
    // The exclusions are taken from the parameters when the actions are added, so the switch is
    // set earlier and the run comes later.
    environment.addConversionActions(copy);
    ActionProgress progress;
    copy.run(progress);
    EXPECT_EQ(starts(copy.pdag()), convert ? 1u : 0u) << toString(copy.pdag());
  }
}

// The models of the status table.
enum class Shape { Jobs, Integers, InfeasibleIntervals, InfeasibleIntegers, PowerObjective };

void buildShape(SchedulingSolver& s, Shape shape) {
  switch (shape) {
    case Shape::Jobs:
      s.buildTwoJobs();
      return;
    case Shape::Integers:
      s.buildIntegersOnly();
      return;
    case Shape::InfeasibleIntervals: {
      const std::uint32_t a = s.interval(0, 10);
      // The constraint and the objective share this one end expression. The interval ends by 10,
      // so demanding at least 20 is infeasible from the bounds alone.
      const std::uint32_t end = s.expression(op::kEnd, {a});
      s.model().addConstraint(s.expression(op::kGeq, {end, s.constant(20)}));
      s.model().addObjective(end, ObjectiveDirection::Minimize);
      return;
    }
    case Shape::PowerObjective: {
      // Two jobs in sequence and an objective with a term the engine has no
      // expression for: a power of two variables whose base may be 0.
      const std::uint32_t a = s.interval(0, 10);
      const std::uint32_t b = s.interval(0, 10);
      const std::uint32_t endA = s.expression(op::kEnd, {a});
      const std::uint32_t endB = s.expression(op::kEnd, {b});
      s.model().addConstraint(s.expression(op::kLeq, {endA, s.expression(op::kStart, {b})}));
      const std::uint32_t x = s.model().createExpression(op::kFloat);
      s.model().addOperand(x, s.model().doubleConstant(0.0));
      s.model().addOperand(x, s.model().doubleConstant(1.0));
      const std::uint32_t makespan = s.expression(op::kMax, {endA, endB});
      const std::uint32_t y = s.model().createExpression(op::kFloat);
      s.model().addOperand(y, s.model().doubleConstant(0.5));
      s.model().addOperand(y, s.model().doubleConstant(2.0));
      // The power is just one term of the objective, and the sequence of the two jobs stays
      // expressible. Giving up the objective therefore still leaves a model to schedule, which is
      // what the lifted case relies on.
      s.model().addObjective(s.expression(op::kSum, {makespan, s.expression(op::kPow, {x, y})}),
                             ObjectiveDirection::Minimize);
      return;
    }
    case Shape::InfeasibleIntegers: {
      // Lacks intervals and is infeasible as well, so the resulting status shows which check came
      // first: the scan when detection is normal, the presolve when it is forced.
      const std::uint32_t x = s.integer(0, 10);
      s.model().addConstraint(s.expression(op::kGeq, {x, s.constant(20)}));
      s.model().addObjective(x, ObjectiveDirection::Minimize);
      return;
    }
  }
}

// The status line among the report's lines.
std::string statusLine(const std::string& text) {
  // The first status in this list that occurs in the text wins, wherever it stands. "Detection
  // failed." does not match inside "Fast detection failed." because the search is case-sensitive
  // and the latter has a small d. An empty result means that no status was reported.
  for (const char* status : {"Scheduling model detected", "Detection failed.", "Fast detection failed.",
                             "Inconsistent model.", "Environment disabled."}) {
    const std::vector<std::string> lines = linesWith(text, status);
    if (!lines.empty()) return lines.front();
  }
  return "";
}

// Runs each model shape under the settings that select a status. Value 0 of the switch disables
// the environment, 1 lets the scan decide and 2 skips the scan, so that the presolve and the
// translation decide. Each case checks the status, whether tasks exist and the reported line
// together, since the three must agree.
TEST(SchedulingEnvironmentStatusTableTest, TheStatusFollowsTheSwitchTheScanAndThePresolve) {
  struct Case {
    const char* name;
    std::int32_t scheduling;
    // True sets the switch to 0 once detection has finished. Disabled then replaces the status
    // already found, whether that was a success or a failure.
    bool offAfterClose;
    Shape shape;
    bool liftEnabled;
    SchedulingEnvironment::Status status;
    const char* line;  // the start of the status line
  };
  using S = SchedulingEnvironment;
  const Case cases[] = {
      {"intervals", 1, false, Shape::Jobs, true, S::Detected, "Scheduling model detected"},
      {"no interval", 1, false, Shape::Integers, true, S::FastDetectionFailed, "Fast detection failed."},
      {"infeasible intervals", 1, false, Shape::InfeasibleIntervals, true, S::Inconsistent, "Inconsistent model."},
      // The scan comes before the presolve.
      {"infeasible, no interval", 1, false, Shape::InfeasibleIntegers, true, S::FastDetectionFailed,
       "Fast detection failed."},
      // Without lifting, an objective the engine cannot express fails the
      // first translation; with it, the objective becomes a free variable.
      {"untranslatable objective", 1, false, Shape::PowerObjective, false, S::DetectionFailed, "Detection failed."},
      {"lifted objective", 1, false, Shape::PowerObjective, true, S::Detected, "Scheduling model detected (lifted"},
      {"forced, intervals", 2, false, Shape::Jobs, true, S::Detected, "Scheduling model detected"},
      // The condenser and the translation take a model of integers.
      {"forced, no interval", 2, false, Shape::Integers, true, S::Detected, "Scheduling model detected"},
      {"forced, infeasible intervals", 2, false, Shape::InfeasibleIntervals, true, S::Inconsistent,
       "Inconsistent model."},
      {"forced, infeasible, no interval", 2, false, Shape::InfeasibleIntegers, true, S::Inconsistent,
       "Inconsistent model."},
      {"switched off after the close", 1, true, Shape::Jobs, true, S::Disabled, "Environment disabled."},
      {"switched off, no interval", 1, true, Shape::Integers, true, S::Disabled, "Environment disabled."},
  };
  for (const Case& c : cases) {
    // A new solver for each case keeps parameters, trace text and the model of one case out of the
    // next.
    SchedulingSolver s;
    s.parameters().setInt("scheduling", c.scheduling);
    s.parameters().setInt("schedulingVerbosity", 1);
    s.parameters().setBool("schedulingDetectionLiftEnabled", c.liftEnabled);
    buildShape(s, c.shape);
    SchedulingEnvironment& environment = s.close();
    if (c.offAfterClose) s.parameters().setInt("scheduling", 0);
    std::vector<std::unique_ptr<SolverTask>> tasks;
    ActionProgress progress;
    // Has to come before the status is read: for the cases switched off after the close, it is
    // this call that turns the status into Disabled.
    environment.createTasks(tasks, progress, 4, 4);
    EXPECT_EQ(environment.status(), c.status) << c.name;
    EXPECT_EQ(tasks.empty(), c.status != S::Detected) << c.name;
    s.report(environment);
    // Searching backwards from position 0 tests for a prefix. The rest of the line, such as marks
    // or the exact number of lifted parts, is left open. An empty status line fails the test,
    // because the prefix is not found in it.
    EXPECT_EQ(statusLine(s.scheduling.received).rfind(c.line, 0), 0u) << c.name << ": " << s.scheduling.received;
  }
}

// --- the condenser's verdict --------------------------------------------------

TEST_F(SchedulingEnvironmentStatusTest, AnInconsistentCondensedVariableMakesTheModelInconsistent) {
  buildTwoJobs();
  solver.close();
  // Built by hand on a solver that is already closed, so the test can call detectWith with its own
  // condenser and the environment in the solver plays no part.
  SchedulingEnvironment environment(solver);
  Preprocessor copy(model());
  copy.convert(ConversionRequest{});
  SCondenser condenser(copy.pdag(), {0, 0, 1, 1});
  ASSERT_TRUE(condenser.run());
  // The baseline: the condenser finds nothing wrong with the two jobs, so the later verdict comes
  // from the flag cleared below.
  EXPECT_FALSE(SchedulingEnvironment::condenserProvedInconsistent(condenser));
  // Index 1 is used next, so the test must stop here if fewer than two interval variables came
  // out.
  ASSERT_GE(condenser.intervalVars.size(), 2u);
  // Plays the part of a condensed interval that was found to have no possible value. Finalising
  // afterwards brings the condenser's results up to date before the verdict is asked for.
  condenser.intervalVars[1].consistent = 0;
  condenser.finalize();
  EXPECT_TRUE(SchedulingEnvironment::condenserProvedInconsistent(condenser));
  // True means that detection reached a conclusion, not that there is something to solve. Here the
  // conclusion is a proof of infeasibility, so no engine model is built.
  EXPECT_TRUE(environment.detectWith(copy, condenser));
  EXPECT_EQ(environment.status(), SchedulingEnvironment::Inconsistent);
  EXPECT_TRUE(environment.taskModels().empty());
  BDualBounds bounds(model());
  environment.dualBounds(bounds);
  EXPECT_EQ(bounds.infeasibility(), 1);
  parameters().setInt("schedulingVerbosity", 1);
  report(environment);
  EXPECT_EQ(statusLine(scheduling.received), "Inconsistent model.");
}

TEST_F(SchedulingEnvironmentStatusTest, AContradictionInTheLogicalNetworkMakesTheModelInconsistent) {
  buildTwoJobs();
  solver.close();
  SchedulingEnvironment environment(solver);
  Preprocessor copy(model());
  copy.convert(ConversionRequest{});
  SCondenser condenser(copy.pdag(), {0, 0, 1, 1});
  // The presence literal of an interval, implying its negation and implied
  // by it: p and !p are equivalent.
  PNode a;
  // Takes the first interval in node order. The default node is empty, which serves both as the
  // loop's stop condition and as the sign that none was found.
  for (std::uint32_t i = 0; i < copy.pdag().nodeCount() && a.isEmpty(); ++i) {
    if (copy.pdag().type(i) == kind::kInterval) a = copy.pdag().node(i);
  }
  ASSERT_FALSE(a.isEmpty());
  const SCondenser::Literal p = SCondenser::literalOf(a);
  SCondenser::LogNet& net = condenser.logNet;
  ASSERT_FALSE(net.contradictory());
  net.addLiteral(p);
  // Each implication alone would merely fix p to one value. Together they leave none, since true
  // forces false and false forces true, and the network can only find this out when it is solved.
  net.addImplication(true, p, false, false, p);
  net.addImplication(false, p, false, true, p);
  EXPECT_FALSE(net.solve());
  EXPECT_TRUE(net.contradictory());
  // No condensed variable is marked inconsistent, so the verdict must come from the logical
  // network by itself. Either source is enough for it.
  EXPECT_TRUE(condenser.inconsistentNodes.empty());
  EXPECT_TRUE(SchedulingEnvironment::condenserProvedInconsistent(condenser));
  EXPECT_TRUE(environment.detectWith(copy, condenser));
  EXPECT_EQ(environment.status(), SchedulingEnvironment::Inconsistent);
  BDualBounds bounds(model());
  environment.dualBounds(bounds);
  EXPECT_EQ(bounds.infeasibility(), 1);
}

// --- a detected model ---------------------------------------------------------

// The status line of a detected model: the marks, then the lifted count
// when there is one.
std::string detectedLine(const std::string& marks, std::int32_t lifted) {
  // The marks bring their own leading space. No marks and a count of 1 give "Scheduling model
  // detected (lifted: 1).", and a count of 0 leaves the bracket out.
  std::string line = "Scheduling model detected" + marks;
  if (lifted != 0) line += " (lifted: " + std::to_string(lifted) + ")";
  return line + ".";
}

// The modes and seeds of the tasks a solve with `maxTasks` threads gets.
struct CreatedTask {
  SchedulingSearchMode mode;
  std::uint32_t seed;
  // Lets whole vectors of tasks be compared in one expectation.
  friend bool operator==(const CreatedTask&, const CreatedTask&) = default;
};
// GoogleTest finds this function by argument-dependent lookup and uses it to print a mismatch. It
// has to stay in the namespace of the type, or failures would show raw bytes.
void PrintTo(const CreatedTask& t, std::ostream* os) {
  *os << "{mode " << static_cast<std::uint32_t>(t.mode) << ", seed " << t.seed << "}";
}

// Asks the environment for tasks, checks what holds for any number of them and returns the part
// that differs between tests. The tasks die with this function while the engine models stay with
// the environment, so it can be called again for the same environment.
std::vector<CreatedTask> createdTasks(SchedulingEnvironment& environment, std::uint32_t maxTasks) {
  std::vector<std::unique_ptr<SolverTask>> tasks;
  ActionProgress progress;
  environment.createTasks(tasks, progress, maxTasks, 0);
  // One progress step per task, all done.
  EXPECT_EQ(progress.total, tasks.size());
  // Without tasks there are no steps, and the completion is then 0 and not 1.
  EXPECT_DOUBLE_EQ(progress.completion(), tasks.empty() ? 0.0 : 1.0);
  std::vector<CreatedTask> out;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    // The cast to a reference throws for any other task type, which fails the test at once.
    const auto& task = dynamic_cast<const SchedulingSearchTask&>(*tasks[i]);
    EXPECT_EQ(task.index(), i);
    // Compares addresses: task i must work on engine model i itself and not on a copy of it.
    EXPECT_EQ(&task.engineModel(), environment.taskModels()[i].model.get());
    out.push_back({task.mode(), task.seed()});
  }
  return out;
}

TEST_F(SchedulingEnvironmentStatusTest, AModelWithIntervalsIsDetectedWithOneEngineModelPerPlannedTask) {
  parameters().setInt("schedulingVerbosity", 1);
  // The base of the expected seeds below: 5, then 5 + 1009 = 1014, then 5 + 2018 = 2023.
  parameters().setInt("seed", 5);
  buildTwoJobs();
  SchedulingEnvironment& environment = close();
  ASSERT_EQ(environment.status(), SchedulingEnvironment::Detected);
  EXPECT_TRUE(environment.isApplicable());
  EXPECT_EQ(environment.reservedTasks(), 0u);
  ASSERT_EQ(environment.taskModels().size(), 3u);
  for (const SchedulingEnvironment::TaskModel& entry : environment.taskModels()) {
    ASSERT_NE(entry.model, nullptr);
    EXPECT_TRUE(entry.model->isClosed());
    EXPECT_NE(entry.initialSolution, nullptr);
  }
  // The map has one entry for each expression of the model, not just for its decisions, so an
  // expression index can be used on it directly.
  EXPECT_EQ(environment.decisionMap().size(), model().expressionCount());
  using M = SchedulingSearchMode;
  const std::vector<CreatedTask> all{{M::BASE_SEARCH, 5}, {M::LNS_SEARCH, 1014}, {M::COMPLETE_SEARCH, 2023}};
  // Room for eight tasks still gives three, because there is one task per engine model and three
  // models were planned. The smaller of the two numbers decides, as the call with 1 shows from the
  // other side.
  EXPECT_EQ(createdTasks(environment, 8), all);
  // A solver with one thread gets the base search only.
  const std::vector<CreatedTask> baseOnly{{M::BASE_SEARCH, 5}};
  EXPECT_EQ(createdTasks(environment, 1), baseOnly);
  report(environment);
  EXPECT_EQ(linesWith(scheduling.received, "Scheduling model"),
            std::vector<std::string>{detectedLine("", environment.liftedCount())});
  // Statistics belong to a higher verbosity than the status line, so level 1 must not print them.
  EXPECT_TRUE(linesWith(scheduling.received, "statistics").empty());
}

TEST_F(SchedulingEnvironmentStatusTest, WithoutCompleteSearchTwoEngineModelsUnlessThreeAreAskedFor) {
  using M = SchedulingSearchMode;
  struct Case {
    const char* name;
    bool setMaxTasks;
    std::vector<CreatedTask> expected;
  };
  const Case cases[] = {
      {"task count left at its default", false, {{M::BASE_SEARCH, 0}, {M::LNS_SEARCH, 1009}}},
      {"three tasks asked", true, {{M::BASE_SEARCH, 0}, {M::LNS_SEARCH, 1009}, {M::LNS_SEARCH, 2018}}},
  };
  // The first two tasks are the same in both cases. Asking for three adds a third one, which falls
  // back to a neighbourhood search since the complete search is off, with seed 2 * 1009 = 2018.
  for (const Case& c : cases) {
    SchedulingSolver s;
    s.parameters().setInt("schedulingCompleteSearch", 0);
    if (c.setMaxTasks) s.parameters().setInt("schedulingMaxNbTasks", 3);
    s.buildTwoJobs();
    SchedulingEnvironment& environment = s.close();
    ASSERT_EQ(environment.status(), SchedulingEnvironment::Detected) << c.name;
    EXPECT_EQ(environment.taskModels().size(), c.expected.size()) << c.name;
    EXPECT_EQ(createdTasks(environment, 8), c.expected) << c.name;
  }
}

TEST_F(SchedulingEnvironmentStatusTest, TheSingleTaskLimitZeroGivesOneEngineModel) {
  parameters().setLlong("schedulingSingleTaskLimit", 0);
  buildTwoJobs();
  SchedulingEnvironment& environment = close();
  ASSERT_EQ(environment.status(), SchedulingEnvironment::Detected);
  // The limit acts before the further engine models are built, so there is one model and not three
  // of which one is used.
  EXPECT_EQ(environment.taskModels().size(), 1u);
  EXPECT_EQ(createdTasks(environment, 8).size(), 1u);
}

TEST_F(SchedulingEnvironmentStatusTest, ForcedDetectionRunsTheCondenserOnAModelWithoutIntervals) {
  parameters().setInt("scheduling", 2);
  parameters().setInt("preprocessingVerbosity", 1);
  buildIntegersOnly();
  SchedulingEnvironment& environment = close();
  // The scan does not stop a forced detection: the own presolve runs, and
  // the condenser and the translation decide.
  EXPECT_EQ(linesWith(preprocessing.received, "Run scheduling preprocessing").size(), 1u);
  // Either outcome is accepted here, because this test is about the route taken and not the
  // result. What must hold in both cases is that the environment applies exactly when the model
  // was detected.
  EXPECT_TRUE(environment.status() == SchedulingEnvironment::Detected ||
              environment.status() == SchedulingEnvironment::DetectionFailed)
      << environment.status();
  EXPECT_EQ(environment.isApplicable(), environment.status() == SchedulingEnvironment::Detected);
}

TEST_F(SchedulingEnvironmentStatusTest, TheReportNamesTheRelaxationsAndWarnsOnlyWhenAsked) {
  parameters().setInt("schedulingVerbosity", 2);
  buildTwoJobs();
  SchedulingEnvironment& environment = close();
  ASSERT_EQ(environment.status(), SchedulingEnvironment::Detected);
  // The two jobs are not over-constrained, so the mark is set by hand. The report reads it when it
  // runs.
  environment.setOverConstrained(true);
  report(environment);
  EXPECT_EQ(linesWith(scheduling.received, "Scheduling model"),
            std::vector<std::string>{detectedLine(" (over-constrained)", environment.liftedCount())});
  EXPECT_EQ(consoleText().find("Warning"), std::string::npos);
  // The statistics of the first engine model at verbosity 2.
  const std::string statistics = environment.taskModels().front().model->computeStatistics().toString();
  std::istringstream statisticsLines(statistics);
  // Each line of the statistics must appear once in the trace. The count works because a single
  // report has run so far, so the second report has to come after this loop.
  for (std::string line; std::getline(statisticsLines, line);) {
    EXPECT_EQ(linesWith(scheduling.received, line).size(), 1u) << line << '\n' << scheduling.received;
  }
  // With an empty statistics text the loop above would check nothing and pass. This line makes
  // sure that real content was printed.
  EXPECT_EQ(linesWith(scheduling.received, "o interval variables    : ").size(), 1u) << scheduling.received;
  parameters().setInt("schedulingWarningLevel", 1);
  report(environment);
  EXPECT_NE(consoleText().find("Warning: Scheduling algorithms operate on an over-constrained version of the model."),
            std::string::npos);
}

TEST_F(SchedulingEnvironmentStatusTest, ThePrintedModelIsTheListingOfTheFirstEngineModel) {
  parameters().setBool("schedulingPrintModel", true);
  buildTwoJobs();
  SchedulingEnvironment& environment = close();
  ASSERT_EQ(environment.status(), SchedulingEnvironment::Detected);
  report(environment);
  const std::string listing = environment.taskModels().front().model->toString();
  // An empty string is found in any text, so the search below would prove nothing without this.
  ASSERT_FALSE(listing.empty());
  std::string untagged;
  // The listing spans several lines and each traced line may carry its own tag, which would break
  // up a search for the whole. The tags are removed line by line and the text is joined again
  // before the search.
  std::istringstream in(scheduling.received);
  std::string line;
  while (std::getline(in, line)) untagged += (line.size() >= 8 && line[0] == '<' ? line.substr(8) : line) + "\n";
  EXPECT_NE(untagged.find(listing), std::string::npos) << untagged;
  // No status line at verbosity 0.
  EXPECT_TRUE(linesWith(scheduling.received, "Scheduling model detected").empty());
}

TEST_F(SchedulingEnvironmentStatusTest, ADumpDirectoryThatCannotBeWrittenIsReportedFileByFile) {
  parameters().setInt("schedulingVerbosity", 1);
  parameters().setString("schedulingDumpDir", "/nonexistent/scheduling-dump");
  buildTwoJobs();
  SchedulingEnvironment& environment = close();
  // Failing to write a dump does not touch the detection result. Dumping is a side effect and the
  // solve goes on.
  EXPECT_EQ(environment.status(), SchedulingEnvironment::Detected);
  std::vector<std::string> expected;
  for (const char* file : {"smodel.txt", "smodel.json", "precnet.dot", "lognet.dot", "decgraph.dot"}) {
    expected.push_back(std::string("Cannot open the dump file \"/nonexistent/scheduling-dump/") + file +
                       "\" for writing");
  }
  // Compares the full list, so every file must be tried and reported in this order. A failure on
  // the first file does not stop the others. The messages come from the close, as no report has
  // run.
  EXPECT_EQ(linesWith(scheduling.received, "dump"), expected);
  // The user is told as well.
  EXPECT_NE(consoleText().find("Warning: " + expected.front()), std::string::npos) << consoleText();
}

TEST_F(SchedulingEnvironmentStatusTest, ADumpDirectoryReceivesTheFirstEngineModel) {
  // The process id in the name keeps test processes that run at the same time apart. Anything left
  // under that name is removed first, so the files found later were written by this run.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("vorlan-environment-dump-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  parameters().setString("schedulingDumpDir", dir.string());
  buildTwoJobs();
  SchedulingEnvironment& environment = close();
  ASSERT_EQ(environment.status(), SchedulingEnvironment::Detected);
  std::ostringstream expected;
  // The expected text is produced afterwards from the first engine model. It equals the file only
  // if that model is the one dumped and has not changed since.
  writeModelJson(*environment.taskModels().front().model, expected);
  std::ifstream json(dir / "smodel.json", std::ios::binary);
  std::ostringstream written;
  // If the file is missing nothing is copied, and the comparison with the expected text fails.
  // Binary mode keeps line ends as they were written.
  written << json.rdbuf();
  EXPECT_EQ(written.str(), expected.str());
  for (const char* file : {"smodel.txt", "precnet.dot", "lognet.dot", "decgraph.dot"}) {
    EXPECT_TRUE(std::filesystem::exists(dir / file)) << file;
  }
  EXPECT_EQ(consoleText().find("Warning"), std::string::npos) << consoleText();
  std::filesystem::remove_all(dir);
}

// A condensed constraint of a test: fails to build, throws, or posts a
// relation its engine model cannot satisfy (5 <= 3).
enum class Script { Fails, Throws, Conflicts };

// Stands in for a condensed constraint, so that a test can choose how its translation ends. It is
// pushed into the condenser's list after the run, and the translation then calls its build like
// that of any other node there.
class ScriptedNode final : public SCondenser::CPNode {
 public:
  explicit ScriptedNode(Script script) : script_(script) {}
  std::int32_t kind() const override { return 1; }
  bool build(SchedulingTranslator& translator) override {
    if (script_ == Script::Throws) throw std::logic_error("scripted failure");
    if (script_ == Script::Fails) return false;
    SModel& m = translator.model();
    // The build itself succeeds. The contradiction lies in the engine model it posts to, so it
    // shows up as a root conflict and not as a dropped constraint.
    m.postLessOrEqual(m.getIntegerConstant(5), m.getIntegerConstant(3));
    return true;
  }
  // This text names the node in the warning about constraints that cannot be expressed, where the
  // test looks for it.
  std::string toString(const SCondenser&) const override { return "scripted"; }

 private:
  Script script_;
};

TEST_F(SchedulingEnvironmentStatusTest, AConstraintTheTranslationDropsIsCountedAndReported) {
  parameters().setInt("schedulingVerbosity", 1);
  buildTwoJobs();
  solver.close();
  Preprocessor copy(model());
  copy.convert(ConversionRequest{});
  // The same condensed model, without and with a condensed constraint that
  // does not build.
  std::int32_t lifted[2] = {-1, -1};
  // Both passes share one converted graph but have their own environment and condenser. The first
  // pass measures how many parts are lifted anyway, so the test need not assume that number.
  for (const bool dropped : {false, true}) {
    SchedulingEnvironment environment(solver);
    SCondenser condenser(copy.pdag(), {0, 0, 1, 1});
    ASSERT_TRUE(condenser.run());
    if (dropped) condenser.cpNodes.push_back(std::make_unique<ScriptedNode>(Script::Fails));
    ASSERT_TRUE(environment.detectWith(copy, condenser));
    EXPECT_EQ(environment.status(), SchedulingEnvironment::Detected);
    lifted[dropped ? 1 : 0] = environment.liftedCount();
    // Only the pass with the dropped constraint reports, which leaves exactly one status line in
    // the sink for the comparison below.
    if (!dropped) continue;
    parameters().setInt("schedulingWarningLevel", 1);
    report(environment);
    EXPECT_EQ(linesWith(scheduling.received, "Scheduling model"),
              std::vector<std::string>{detectedLine("", lifted[1])});
    // The warning names the dropped constraint and calls the optimum a bound.
    EXPECT_NE(consoleText().find("Warning: Scheduling algorithms operate on a relaxed version of the model: they "
                                 "cannot express scripted"),
              std::string::npos);
    EXPECT_NE(consoleText().find("Their optimum is a bound on the model's only"), std::string::npos);
  }
  // One constraint that does not build raises the count by exactly one, whatever the count was
  // without it.
  EXPECT_EQ(lifted[1], lifted[0] + 1);
}

TEST_F(SchedulingEnvironmentStatusTest, AnErrorOutOfTheTranslationIsAFailedDetection) {
  parameters().setInt("schedulingVerbosity", 1);
  buildTwoJobs();
  solver.close();
  SchedulingEnvironment environment(solver);
  Preprocessor copy(model());
  copy.convert(ConversionRequest{});
  SCondenser condenser(copy.pdag(), {0, 0, 1, 1});
  ASSERT_TRUE(condenser.run());
  condenser.cpNodes.push_back(std::make_unique<ScriptedNode>(Script::Throws));
  // Starts as true so that the check for false can pass only through the value that detectWith
  // returns.
  bool detected = true;
  {
    // detectWith is called directly here and not through the solver's close, so the test has to
    // make the trace context current itself. Otherwise the error line would not reach the sink.
    ScopedTraceContext scope(&solver.traceContext());
    EXPECT_NO_THROW(detected = environment.detectWith(copy, condenser));
  }
  EXPECT_FALSE(detected);
  // The exception comes in the middle of a translation. What had been built by then must be gone,
  // the task models as well as the decision map, so that no one picks up a partial model.
  EXPECT_TRUE(environment.taskModels().empty());
  EXPECT_TRUE(environment.decisionMap().empty());
  EXPECT_EQ(linesWith(scheduling.received, "stopped by an error"),
            std::vector<std::string>{"Translation stopped by an error: scripted failure"});
}

TEST_F(SchedulingEnvironmentStatusTest, AConflictInTheFirstEngineModelMarksTheBoundsInfeasibleAndKeepsTheStatus) {
  buildTwoJobs();
  solver.close();
  SchedulingEnvironment environment(solver);
  Preprocessor copy(model());
  copy.convert(ConversionRequest{});
  SCondenser condenser(copy.pdag(), {0, 0, 1, 1});
  ASSERT_TRUE(condenser.run());
  condenser.cpNodes.push_back(std::make_unique<ScriptedNode>(Script::Conflicts));
  ASSERT_TRUE(environment.detectWith(copy, condenser));
  // A conflict found inside the engine model differs from one proved by the condenser: the status
  // stays Detected and the engine models are kept. The infeasibility is passed on through the
  // bounds alone.
  EXPECT_EQ(environment.status(), SchedulingEnvironment::Detected);
  ASSERT_FALSE(environment.taskModels().empty());
  // The flags are a bit set, so the one bit is masked out and other flags do not matter.
  EXPECT_NE(environment.taskModels().front().model->rootFlags & SModel::kRootInconsistent, 0);
  BDualBounds bounds(model());
  environment.dualBounds(bounds);
  EXPECT_EQ(bounds.infeasibility(), 1);
}

TEST_F(SchedulingEnvironmentStatusTest, TheDecisionsThePresolveFixedAreKeptFromTheFirstTranslation) {
  const std::uint32_t a = interval(0, 10);
  const std::uint32_t b = interval(0, 10);
  // A third decision the presolve fixes to 4 and removes.
  const std::uint32_t y = integer(0, 10);
  model().addConstraint(expression(op::kEq, {y, constant(4)}));
  model().addConstraint(expression(op::kLeq, {expression(op::kEnd, {a}), expression(op::kStart, {b})}));
  // Ties the fixed decision to a job that remains, so its value of 4 still matters to the model as
  // a lower bound on the start of b.
  model().addConstraint(expression(op::kLeq, {y, expression(op::kStart, {b})}));
  // A fourth one fixed to [2, 5).
  const std::uint32_t c = interval(0, 10);
  model().addConstraint(expression(op::kEq, {expression(op::kStart, {c}), constant(2)}));
  model().addConstraint(expression(op::kEq, {expression(op::kEnd, {c}), constant(5)}));
  model().addObjective(expression(op::kEnd, {b}), ObjectiveDirection::Minimize);
  SchedulingEnvironment& environment = close();
  ASSERT_EQ(environment.status(), SchedulingEnvironment::Detected);
  // y and c are the third and fourth decisions of the model.
  const std::vector<FixedScalarValue> scalars{FixedScalarValue::ofInt(2, 4)};
  EXPECT_EQ(environment.fixedScalars(), scalars);
  const std::vector<FixedIntervalValue> intervals{{3, 2, 5}};
  EXPECT_EQ(environment.fixedIntervals(), intervals);
  EXPECT_TRUE(environment.emptyCollections().empty());
}

// Follows each propagation setting from its parameter into the engine models. Values of 0 or more
// arrive unchanged and negative ones become 0, so -5 gives a path limit of 0.
TEST(SchedulingEnvironmentSettingsTest, EveryEngineModelGetsThePropagationSettingsClampedAtZero) {
  struct Case {
    std::int64_t pathLimit;
    std::int64_t lengthBudget;
    bool triangles;
    std::int32_t triangleSize;
    std::int64_t nonOverlap;
    std::int64_t expectedPathLimit;
    std::int64_t expectedLengthBudget;
    std::int32_t expectedTriangleSize;
    std::int64_t expectedNonOverlap;
  };
  const Case cases[] = {
      {12, 77, true, 40, 9, 12, 77, 40, 9},
      {-5, -1, false, -3, -8, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SchedulingSolver s;
    BParameters& p = s.parameters();
    p.setLlong("schedulingPrecNetPathLimit", c.pathLimit);
    p.setLlong("schedulingInitLengthPropBudget", c.lengthBudget);
    p.setBool("schedulingHandleTriangularInequality", c.triangles);
    p.setInt("schedulingMaxSizeTriangleIneqCheck", c.triangleSize);
    p.setLlong("schedulingRootNonOverlapBudget", c.nonOverlap);
    s.buildTwoJobs();
    SchedulingEnvironment& environment = s.close();
    ASSERT_EQ(environment.status(), SchedulingEnvironment::Detected);
    ASSERT_EQ(environment.taskModels().size(), 3u);
    // All three models are checked, because each is built separately and a setting applied to the
    // first alone would otherwise go unnoticed.
    for (const SchedulingEnvironment::TaskModel& entry : environment.taskModels()) {
      const SModel& m = *entry.model;
      EXPECT_EQ(m.precNetPathLimit, c.expectedPathLimit);
      EXPECT_EQ(m.initLengthPropBudget, c.expectedLengthBudget);
      // This setting is a bit among the model's options, unlike the numeric ones, which have
      // fields of their own.
      EXPECT_EQ((m.options & SModel::kHandleTriangularInequality) != 0, c.triangles);
      EXPECT_EQ(m.maxSizeTriangleIneqCheck, c.expectedTriangleSize);
      EXPECT_EQ(m.rootNonOverlap, c.expectedNonOverlap);
    }
  }
}

}  // namespace scheduling_environment_test
}  // namespace vorlan
