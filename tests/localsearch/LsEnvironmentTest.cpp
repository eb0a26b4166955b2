/*
 * Checks how the local search splits its work into tasks and which models it accepts. planLsTasks
 * is first exercised alone, from counts and switches to a list of optional settings that
 * describe() reduces to short texts. The remaining tests go through a solver: they build a model,
 * set parameters, call close() to obtain the LsEnvironment, and then query it or create tasks from
 * it. That order matters, because the environment comes out of closing the model. Tests that try
 * several models or parameter values build a new solver for each row of their table.
 */
#include "localsearch/LsEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "localsearch/LsSolverFixture.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/search/Heuristic.h"
#include "model/BArguments.h"
#include "model/BNativeFunctionData.h"
#include "model/BObjectiveBounds.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace ls_environment_test {

using testing_ls::LsSolverFixture;

// What a plan gives each task: nothing, or its role as a short text.
std::string describe(const std::optional<LsTaskSettings>& settings) {
  // An empty optional is a planned position that gets no task. The tests below run through
  // switches in a fixed order and the first one set decides the text, so settings with both phases
  // and repair would read "phases".
  if (!settings) return "-";
  if (settings->autoPhaseEnabled) return "phases";
  if (settings->floatsRepairEnabled) return "repair";
  // The level is part of the text, so a plan that passes on the wrong restart level fails as well:
  // level 2 gives "full2".
  if (settings->fullRestartLevel != 0) return "full" + std::to_string(settings->fullRestartLevel);
  if (settings->collectionDecreasingEnabled) return "collections";
  return "plain";
}

// Keeps one text per planned position, with "-" for the empty ones, so the expected vectors check
// the position of a role and the length of the plan too.
std::vector<std::string> roles(const LsTaskPlanInput& input) {
  std::vector<std::string> out;
  for (const std::optional<LsTaskSettings>& settings : planLsTasks(input)) out.push_back(describe(settings));
  return out;
}

// nextTaskSeed advances the state it is given by reference and returns a seed derived from the new
// state. From state 0 the state becomes 1013904223 and the seed is half of that rounded down,
// 506952111, which is how an unsigned 32-bit state ends up as a non-negative signed seed.
TEST(LsTaskPlanTest, TheFirstSeedFollowsFromTheSolverSeed) {
  std::uint32_t state = 0;
  EXPECT_EQ(nextTaskSeed(state), 506952111);
  EXPECT_EQ(state, 1013904223u);
  // Every seed lies in [0, 2^31 - 2] and the plan hands them out in order.
  LsTaskPlanInput input;
  // With as many free threads as tasks and no role switched on, each of the six positions gets
  // settings, which the has_value() assertion in the loop relies on.
  input.count = 6;
  input.freeThreads = 6;
  input.seed = 12345;
  // A second copy of the solver seed, advanced in step with the loop. The n-th task must carry the
  // n-th value of the sequence, so a plan that drew an extra number between two tasks would fail
  // from that task on.
  std::uint32_t replay = 12345;
  for (const std::optional<LsTaskSettings>& settings : planLsTasks(input)) {
    ASSERT_TRUE(settings.has_value());
    const std::int32_t expected = nextTaskSeed(replay);
    EXPECT_EQ(settings->seed, expected);
    EXPECT_GE(settings->seed, 0);
    EXPECT_LE(settings->seed, 2147483646);
  }
}

// The free threads limit the plain tasks and not the roles. With six tasks and one free thread,
// the first position is plain and uses up that thread, the four roles follow in the order phases,
// repair, full restart, collections, and the sixth position stays empty.
TEST(LsTaskPlanTest, RolesGoOnceEachInTheirOrderAndPlainTasksTakeTheFreeThreads) {
  struct Case {
    const char* name;
    LsTaskPlanInput input;
    std::vector<std::string> expected;
  };
  // Sets just the two counts, so that a row differs from the defaults only by the switches written
  // out after it.
  const auto plan = [](std::uint32_t count, std::uint32_t freeThreads) {
    LsTaskPlanInput input;
    input.count = count;
    input.freeThreads = freeThreads;
    return input;
  };
  LsTaskPlanInput phases = plan(4, 4);
  phases.autoPhase = true;
  // Copied after autoPhase was set, so this input has both roles: phases takes position 1,
  // collections position 2, and the last position falls back to plain.
  LsTaskPlanInput phasesAndCollections = phases;
  phasesAndCollections.hasCollections = true;
  LsTaskPlanInput everyRole = plan(6, 1);
  everyRole.autoPhase = true;
  everyRole.repairActive = true;
  everyRole.fullRestartLevel = 2;
  everyRole.hasCollections = true;
  // With repairAll even position 0, which is plain in the other non-empty plans of the table,
  // becomes a repair task.
  LsTaskPlanInput repairAll = plan(2, 2);
  repairAll.repairActive = true;
  repairAll.repairAll = true;
  // The model has collections, but level 0 withdraws the role. One free thread then leaves a
  // single plain task out of three.
  LsTaskPlanInput noCollectionLevel = plan(3, 1);
  noCollectionLevel.hasCollections = true;
  noCollectionLevel.collectionDecreasingLevel = 0;
  const Case cases[] = {
      {"two objectives, no phase enabled", phases, {"plain", "phases", "plain", "plain"}},
      {"with a list decision", phasesAndCollections, {"plain", "phases", "collections", "plain"}},
      {"one free thread, no role", plan(4, 1), {"plain", "-", "-", "-"}},
      {"two free threads", plan(4, 2), {"plain", "plain", "-", "-"}},
      {"every role, one free thread", everyRole, {"plain", "phases", "repair", "full2", "collections", "-"}},
      {"repair on every thread", repairAll, {"repair", "repair"}},
      {"collection level 0", noCollectionLevel, {"plain", "-", "-"}},
      {"nothing to plan", plan(0, 4), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(roles(c.input), c.expected) << c.name;
}

class LsEnvironmentTest : public LsSolverFixture {};

TEST_F(LsEnvironmentTest, AnIntegerModelIsSearchedWithOneTaskPerThreadOfTheBudget) {
  buildSmallKnapsack();
  LsEnvironment& environment = close();
  EXPECT_TRUE(environment.applicable());
  EXPECT_TRUE(environment.isApplicable());
  EXPECT_EQ(environment.reservedTasks(), 1u);
  ASSERT_NE(environment.kernel(), nullptr);
  // The arguments are the number of tasks planned and the number of free threads. Four of each
  // gives four plain tasks whose index and statistics prefix follow their position, "ls0" to
  // "ls3".
  const auto tasks = createTasks(environment, 4, 4);
  ASSERT_EQ(tasks.size(), 4u);
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    EXPECT_EQ(searchTask(tasks[i]).index(), static_cast<std::int32_t>(i));
    EXPECT_EQ(searchTask(tasks[i]).statisticsPrefix(), "ls" + std::to_string(i));
  }
  // Only one free thread: the plain tasks after the first are not created.
  EXPECT_EQ(createTasks(environment, 4, 1).size(), 1u);
}

TEST_F(LsEnvironmentTest, TheProgressAdvancesOnceForEveryPlannedTaskAlsoWhenOneIsSkipped) {
  buildSmallKnapsack();
  LsEnvironment& environment = close();
  std::vector<std::unique_ptr<SolverTask>> tasks;
  ActionProgress progress;
  // Calls the environment directly instead of the fixture's helper, because the progress object is
  // what is being checked. One task is created, yet done must reach the total of 4, so the skipped
  // positions have to advance it as well.
  environment.createTasks(tasks, progress, 4, 1);
  EXPECT_EQ(tasks.size(), 1u);
  EXPECT_EQ(progress.total, 4u);
  EXPECT_EQ(progress.done, 4u);
}

// Both task lists come from the same closed environment. Equal generator states show that planning
// starts again from the "seed" parameter each time and does not continue the sequence where the
// previous call left it.
TEST_F(LsEnvironmentTest, TwoSolvesWithTheSameSeedGiveTheSameTaskSeeds) {
  buildSmallKnapsack();
  parameters().setInt("seed", 7);
  LsEnvironment& environment = close();
  const auto first = createTasks(environment, 3, 3);
  const auto second = createTasks(environment, 3, 3);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(searchTask(first[i]).heuristic().random().state(), searchTask(second[i]).heuristic().random().state());
  }
}

TEST_F(LsEnvironmentTest, TheTaskCountFollowsTheParametersAndTheModelSize) {
  struct Case {
    const char* name;
    std::int32_t nbTasks;  // 0: left at its default
    std::int32_t maxNodes;
    std::uint32_t expected;
  };
  // The argument 4 given to plannedTaskCount below is the upper end here. A model above the node
  // limit drops to 2 tasks, but an explicit nbTasks switches that reduction off: 9 requested with
  // a limit of 3 nodes still yields 4, the 9 being cut to the argument.
  const Case cases[] = {
      {"defaults", 0, 2000000, 4},
      {"a model above the node limit", 0, 3, 2},
      {"nbTasks set explicitly", 9, 3, 4},
  };
  for (const Case& c : cases) {
    testing_ls::LsSolver s;
    s.buildSmallKnapsack();
    if (c.nbTasks != 0) s.parameters().setInt("nbTasks", c.nbTasks);
    s.parameters().setInt("maxNbNodesForAutoThreads", c.maxNodes);
    LsEnvironment& environment = s.close();
    EXPECT_EQ(environment.plannedTaskCount(4), c.expected) << c.name;
  }
}

TEST_F(LsEnvironmentTest, TheLsParameterAtZeroBuildsNoEnvironment) {
  buildSmallKnapsack();
  parameters().setInt("ls", 0);
  // Closes the solver directly, since the fixture's close() returns a reference to an environment
  // and none exists in this test.
  solver.close();
  EXPECT_TRUE(solver.environments().empty());
}

TEST_F(LsEnvironmentTest, AListDecisionIsSearched) {
  // Its first element is read, so the presolve keeps it a list.
  const std::uint32_t list = expression(op::kList, {intConstant(5)});
  // Reading position 0 makes the order of the list matter. The objective has to keep this form for
  // the test to cover a list and not a collection whose order is irrelevant.
  model().addObjective(expression(op::kAt, {list, intConstant(0)}), ObjectiveDirection::Maximize);
  LsEnvironment& environment = close();
  EXPECT_TRUE(environment.applicable());
  EXPECT_TRUE(environment.unhandled().empty());
  EXPECT_EQ(environment.reservedTasks(), 1u);
  EXPECT_FALSE(createTasks(environment, 4, 4).empty());
}

// Set decisions are searched, and so are list decisions whose order is
// read: the environment applies and plans its tasks either way.
TEST_F(LsEnvironmentTest, SetAndListDecisionsAreSearched) {
  struct Case {
    const char* name;
    bool withList;
  };
  const Case cases[] = {{"sets only", false}, {"a set and a list", true}};
  for (const Case& c : cases) {
    LsSolver fresh;
    const std::uint32_t set = fresh.expression(op::kSet, {fresh.intConstant(5)});
    std::uint32_t objective = fresh.expression(op::kCount, {set});
    if (c.withList) {
      // Its first element is read: the list's order matters, so it stays a
      // list.
      const std::uint32_t list = fresh.expression(op::kList, {fresh.intConstant(5)});
      // Extends the count objective instead of replacing it, so the set and the list are both read
      // in the same model.
      objective = fresh.expression(op::kSum, {objective, fresh.expression(op::kAt, {list, fresh.intConstant(0)})});
    }
    fresh.model().addObjective(objective, ObjectiveDirection::Maximize);
    LsEnvironment& environment = fresh.close();
    EXPECT_TRUE(environment.applicable()) << c.name;
    EXPECT_TRUE(environment.unhandled().empty()) << c.name;
    EXPECT_EQ(environment.reservedTasks(), 1u) << c.name;
    EXPECT_FALSE(fresh.createTasks(environment, 4, 4).empty()) << c.name;
  }
}

// Arrays are searched where their readers read the elements in place (at,
// contains, the breakpoints and values of a piecewise function).
TEST_F(LsEnvironmentTest, ArraysIndexedByAtNodesKeepTheModelApplicable) {
  enum class Reader { None, Contains, Piecewise };
  struct Case {
    const char* name;
    Reader reader;
    bool decisionArray;
    bool applicable;
  };
  const Case cases[] = {{"constant array", Reader::None, false, true},
                        {"array of decisions", Reader::None, true, true},
                        {"constant array read by contains", Reader::Contains, false, true},
                        {"constant arrays read by a piecewise function", Reader::Piecewise, false, true}};
  for (const Case& c : cases) {
    LsSolver fresh;
    const std::int64_t values[] = {4, 1, 3, 2};
    // The domain 0..3 matches the four elements of the arrays, so each at() below reads an
    // existing position whatever value is chosen.
    const std::uint32_t i = fresh.intDecision(0, 3);
    std::uint32_t array = fresh.model().createIntConstArray(values, 4);
    if (c.decisionArray) {
      // Replaces the constant array in this row. The third element has the narrower domain 1..2,
      // so the elements do not all share the same bounds.
      array = fresh.expression(op::kArray, {fresh.intDecision(0, 5), fresh.intDecision(0, 5), fresh.intDecision(1, 2),
                                            fresh.intDecision(0, 5)});
    }
    std::uint32_t objective = fresh.expression(op::kAt, {array, i});
    if (c.reader == Reader::Contains) {
      objective = fresh.expression(op::kSum, {objective, fresh.expression(op::kContains, {array, i})});
    } else if (c.reader == Reader::Piecewise) {
      // The breakpoints increase and span 0..4, which covers the whole domain of i. They are
      // spaced unevenly: i = 3 falls between the breakpoints 2 and 4, while 0, 1 and 2 hit one
      // exactly.
      const std::int64_t xs[] = {0, 1, 2, 4};
      const std::uint32_t breakpoints = fresh.model().createIntConstArray(xs, 4);
      objective = fresh.expression(op::kSum, {objective, fresh.expression(op::kPiecewise, {breakpoints, array, i})});
    }
    fresh.model().addObjective(objective, ObjectiveDirection::Minimize);
    LsEnvironment& environment = fresh.close();
    EXPECT_EQ(environment.applicable(), c.applicable) << c.name;
  }
}

// Arrays read by the set operators keep their place in a searched model:
// neither the arrays nor the operators are named among what the local
// search does not handle.
TEST_F(LsEnvironmentTest, ArraysReadBySetOperatorsAreHandled) {
  // The loop below checks that these texts are absent from unhandled(), so they have to stay in
  // step with the wording the environment uses for such entries.
  const std::vector<std::string> refused = {"arrays", "constant arrays", "the operator distinct",
                                            "the operator union"};
  for (bool useUnion : {false, true}) {
    LsSolver fresh;
    const std::int64_t values[] = {4, 1, 3};
    const std::uint32_t constants = fresh.model().createIntConstArray(values, 3);
    const std::uint32_t decisions =
        fresh.expression(op::kArray, {fresh.intDecision(0, 5), fresh.intDecision(0, 5), fresh.intDecision(1, 2)});
    // The union reads a constant array and an array of decisions together, whereas distinct reads
    // the array of decisions alone.
    const std::uint32_t set = useUnion ? fresh.expression(op::kUnion, {constants, decisions})
                                       : fresh.expression(op::kDistinct, {decisions});
    fresh.model().addObjective(fresh.expression(op::kCount, {set}), ObjectiveDirection::Maximize);
    LsEnvironment& environment = fresh.close();
    for (const std::string& name : refused) {
      EXPECT_EQ(std::find(environment.unhandled().begin(), environment.unhandled().end(), name),
                environment.unhandled().end())
          << name << (useUnion ? " (union)" : " (distinct)");
    }
  }
}

// Two sets over 0..4 whose counts are summed and two lists over 0..4 whose
// first elements are related by a required lt: the sets are
// interchangeable, the lists are not. The classes name presolve nodes.
TEST_F(LsEnvironmentTest, KeepsTheClassesOfInterchangeableSetsAndLists) {
  struct Case {
    const char* name;
    bool enabled;
  };
  for (const Case c : {Case{"enabled", true}, Case{"disabled", false}}) {
    SCOPED_TRACE(c.name);
    testing_ls::LsSolver s;
    s.parameters().setBool("collectionSymmetriesDetectionEnabled", c.enabled);
    const std::uint32_t s1 = s.expression(op::kSet, {s.intConstant(5)});
    const std::uint32_t s2 = s.expression(op::kSet, {s.intConstant(5)});
    const std::uint32_t l1 = s.expression(op::kList, {s.intConstant(5)});
    const std::uint32_t l2 = s.expression(op::kList, {s.intConstant(5)});
    // One node serves both the constraint and the objective. It treats s1 and s2 alike in both
    // places, so exchanging the two sets changes neither feasibility nor value.
    const std::uint32_t counts =
        s.expression(op::kSum, {s.expression(op::kCount, {s1}), s.expression(op::kCount, {s2})});
    s.model().addConstraint(s.expression(op::kLeq, {counts, s.intConstant(7)}));
    const std::uint32_t first1 = s.expression(op::kAt, {l1, s.intConstant(0)});
    const std::uint32_t first2 = s.expression(op::kAt, {l2, s.intConstant(0)});
    // This is what separates the lists: exchanging l1 and l2 would turn first1 < first2 into its
    // reverse, although the objective alone would not notice.
    s.model().addConstraint(s.expression(op::kLt, {first1, first2}));
    s.model().addObjective(s.expression(op::kSum, {counts, first1, first2}), ObjectiveDirection::Maximize);
    LsEnvironment& environment = s.close();
    const std::vector<std::uint32_t>& map = environment.nodeMap();
    // Neither the order of classes nor that of their members is part of the expectation, so both
    // sides are sorted before comparing. For the sets the members are sorted, as one class of two
    // is expected; for the lists the classes are sorted, as two classes of one are expected.
    CollectionClasses sets = environment.setClasses();
    for (std::vector<std::uint32_t>& k : sets) std::sort(k.begin(), k.end());
    CollectionClasses lists = environment.listClasses();
    std::sort(lists.begin(), lists.end());
    // With detection off there are no classes at all, not even the classes of one member that the
    // enabled case yields for the lists.
    if (!c.enabled) {
      EXPECT_TRUE(sets.empty());
      EXPECT_TRUE(lists.empty());
      continue;
    }
    // The classes hold presolve node numbers, so the model's expression numbers go through
    // nodeMap() before they are compared.
    std::vector<std::uint32_t> setNodes = {map.at(s1), map.at(s2)};
    std::sort(setNodes.begin(), setNodes.end());
    EXPECT_EQ(sets, CollectionClasses{setNodes});
    CollectionClasses single = {{map.at(l1)}, {map.at(l2)}};
    std::sort(single.begin(), single.end());
    EXPECT_EQ(lists, single);
  }
}

// Leaves its output array untouched. The test is about how the call is classified, so the function
// needs the right signature and no results.
void noDoubles(BSolver*, const BArguments*, BDoubleDynamicArray*, void*) {}

TEST_F(LsEnvironmentTest, ABlackBoxArrayEvaluationMakesTheModelInapplicable) {
  auto settings = std::make_unique<BFunctionSettingValues>(ExprType::DoubleArray);
  settings->setSurrogateEnabled(true);
  const std::uint32_t function =
      model().createDoubleArrayExternalFunction(nullptr, noDoubles, nullptr, std::move(settings));
  const std::uint32_t x = intDecision(0, 5);
  const std::uint32_t call = expression(op::kCall, {function, x});
  model().addObjective(expression(op::kAt, {call, intConstant(0)}), ObjectiveDirection::Minimize);
  LsEnvironment& environment = close();
  // An inapplicable environment still exists and can be asked for tasks; it returns none, even
  // with four threads offered.
  EXPECT_FALSE(environment.applicable());
  EXPECT_TRUE(createTasks(environment, 4, 4).empty());
  // The presolved bounds are still there, with no inconsistency.
  BDualBounds bounds(model());
  environment.dualBounds(bounds);
  EXPECT_EQ(bounds.infeasibility(), 0u);
}

TEST_F(LsEnvironmentTest, TheKernelKeepsAtMostAsManyPrioritiesAsObjectivesAndMaxPriority) {
  struct Case {
    int objectives;
    std::uint32_t expected;
  };
  // The expected number is the smaller of the objective count and 8: twelve objectives are cut to
  // 8, three stay 3.
  for (const Case c : {Case{12, 8}, Case{3, 3}}) {
    SCOPED_TRACE(c.objectives);
    testing_ls::LsSolver s;
    const std::uint32_t x = s.intDecision(0, 10);
    for (int i = 0; i < c.objectives; ++i) {
      s.model().addObjective(s.expression(op::kSum, {x, s.intConstant(i)}), ObjectiveDirection::Minimize);
    }
    LsEnvironment& environment = s.close();
    ASSERT_NE(environment.kernel(), nullptr);
    EXPECT_EQ(environment.kernel()->nbPriorities, c.expected);
  }
}

}  // namespace
}  // namespace vorlan
