/*
 * Checks the statistics that a local-search task publishes as a read-only attribute table: the
 * keys, their categories and types, and the values against the structures they describe. A model
 * is built in an LsSolver, closed so that the environment is prepared, and only then are tasks
 * created and their statistics read. Six bare counters stand beside keys that start with "ls" and
 * the task's number. Several tests alter a live structure after the task was created and read the
 * key again, since values are fetched at the time of the call. Searches run on the test's own
 * thread through runFor, except in the test that folds counters while a worker thread searches.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "localsearch/LsEnvironment.h"
#include "localsearch/LsSearchTask.h"
#include "localsearch/LsSolverFixture.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/MoveStatistics.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/HeuristicFixture.h"
#include "localsearch/search/RestartStrategies.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/flow/DetectedFlow.h"
#include "localsearch/tasks/IntervalJobShopModel.h"
#include "model/OperatorCodes.h"
#include "model/NodeKinds.h"
#include "solver/attributes/BFunctionalAttributes.h"
#include "solver/reports/BStatistics.h"

namespace vorlan {
namespace ls_task_statistics_test {

using testing_ls::LsSolver;
using testing_search::StopAfter;

// Shared by the model and by the expected node counts, so changing it changes both sides together.
constexpr std::uint32_t kItems = 6;

// A closed knapsack over kItems booleans: weights 1..kItems, values
// kItems..1, capacity half the total weight; the value sum is maximised or
// minimised. Its tasks are created as a solve with two threads creates
// them.
class Knapsack : public LsSolver {
public:
  // The order is fixed: the whole model first, then close(), which prepares the environment, then
  // the tasks, which need that environment.
  explicit Knapsack(ObjectiveDirection direction = ObjectiveDirection::Maximize) {
    std::vector<std::uint32_t> items;
    std::vector<std::int64_t> weights, values;
    for (std::uint32_t i = 0; i < kItems; ++i) {
      items.push_back(boolDecision());
      // Light items are the valuable ones: item 0 weighs 1 and is worth 6, item 5 weighs 6 and is
      // worth 1.
      weights.push_back(i + 1);
      values.push_back(kItems - i);
    }
    // Integer division makes the capacity 6 · 7 / 4 = 42 / 4 = 10, half of the total weight 21
    // rounded down. Items 0 to 3 fill it exactly (1 + 2 + 3 + 4) for a value of 6 + 5 + 4 + 3 =
    // 18.
    model().addConstraint(expression(op::kLeq, {weightedSum(weights, items), intConstant(kItems * (kItems + 1) / 4)}));
    model().addObjective(weightedSum(values, items), direction);
    // The solver in the base class owns the environment, so this pointer stays good for the life
    // of the object.
    environment_ = &close();
    tasks_ = createTasks(*environment_, 2, 2);
  }

  LsEnvironment& environment() const { return *environment_; }
  // Hands out a modifiable task even from a const Knapsack, which lets the tests declare the model
  // const and still run the search. An index out of range throws from at(), and a task of another
  // class throws from the reference cast.
  LsSearchTask& task(std::size_t index) const { return searchTask(tasks_.at(index)); }

private:
  LsEnvironment* environment_ = nullptr;
  // A member of the derived class is destroyed before the base, so the tasks are gone before the
  // solver and its environment.
  std::vector<std::unique_ptr<SolverTask>> tasks_;
};

// Runs the task's search on this thread until `iterations` iterations.
void runFor(LsSearchTask& task, std::uint64_t iterations) {
  StopAfter stopper(task.heuristic(), iterations);
  task.heuristic().addCallback(&stopper);
  // Blocks until the search has stopped. The requested count is a lower limit for callers, which
  // is why the tests compare with >= and not with equality.
  task.run();
  // The stopper lives on this stack frame, so it has to be taken out before returning; otherwise a
  // later run would call a destroyed object.
  task.heuristic().removeCallback(&stopper);
}

// Turns the out-parameter of getNames into a return value, so that the result can be used inside
// an expression.
std::vector<std::string> namesOf(const BAttributes& statistics) {
  std::vector<std::string> names;
  statistics.getNames(names);
  return names;
}

// Searching backwards from position 0 can match only at position 0, which makes rfind a prefix
// test that does not scan the rest of the name.
std::size_t countStartingWith(const std::vector<std::string>& names, const std::string& start) {
  std::size_t n = 0;
  for (const std::string& name : names) n += name.rfind(start, 0) == 0 ? 1 : 0;
  return n;
}

TEST(LsTaskStatisticsTest, KeysCarryTheirGroupTypeAndNoSetter) {
  const Knapsack knapsack;
  ASSERT_TRUE(knapsack.environment().applicable());
  LsSearchTask& task = knapsack.task(0);
  const BAttributes& s = task.statistics();
  struct Case {
    const char* name;
    const char* category;
    AttributeType type;
  };
  // The category is not always the group written in the key: "dimensionsff" keys have the category
  // "dimff" and "collectionff" keys have "cff", while the bare counters have an empty one. The
  // move, iteration and propagation counters are Llong, and the counts that describe the model are
  // Int.
  const Case cases[] = {
      {"nbIterations", "", AttributeType::Llong},
      {"nbAcceptedMoves", "", AttributeType::Llong},
      {"nbImprovingMoves", "", AttributeType::Llong},
      {"nbInfeasibleMoves", "", AttributeType::Llong},
      {"nbRejectedMoves", "", AttributeType::Llong},
      {"nbMoves", "", AttributeType::Llong},
      {"ls0.heuristic.nbMoves", "heuristic", AttributeType::Llong},
      {"ls0.heuristic.nbImprovingMoves", "heuristic", AttributeType::Llong},
      {"ls0.heuristic.restartingRatio", "heuristic", AttributeType::Int},
      {"ls0.heuristic.minIterationsBetweenRestarts", "heuristic", AttributeType::Llong},
      {"ls0.dag.objMin0", "dag", AttributeType::Bool},
      {"ls0.dag.nbNodes", "dag", AttributeType::Int},
      {"ls0.dag.nbPureFunArrays", "dag", AttributeType::Int},
      {"ls0.dag.nodes.boolean", "dag", AttributeType::Int},
      {"ls0.distancesff.nbClassicDistances", "distancesff", AttributeType::Int},
      {"ls0.distancesff.nbTimeWindowsDistances", "distancesff", AttributeType::Int},
      {"ls0.distancesff.nbUndirectedDistances", "distancesff", AttributeType::Int},
      {"ls0.distancesff.nbSubDagDimensionDistances", "distancesff", AttributeType::Int},
      {"ls0.distancesff.nbSubDagSubDistances", "distancesff", AttributeType::Int},
      {"ls0.distancesff.nbMatrixSubDistances", "distancesff", AttributeType::Int},
      {"ls0.distancesff.nbColocatedSubDistances", "distancesff", AttributeType::Int},
      {"ls0.dimensionsff.nbLatenessDimensionElements", "dimff", AttributeType::Int},
      {"ls0.dimensionsff.nbSubDagDimensionElements", "dimff", AttributeType::Int},
      {"ls0.dimensionsff.nbUnrootedSubDagDimensionElements", "dimff", AttributeType::Int},
      {"ls0.dimensionsff.nbArrayDistancesDimensionElements", "dimff", AttributeType::Int},
      {"ls0.dimensionsff.nbTimeWindowsDimensionElements", "dimff", AttributeType::Int},
      {"ls0.dimensionsff.nbDimensionElementsWithExtraVariables", "dimff", AttributeType::Int},
      {"ls0.dimensionsff.nbDimensionElementsWithWaitingVariables", "dimff", AttributeType::Int},
      {"ls0.dimensionsff.nbPickUpAndDeliveryWeightDimensionElements", "dimff", AttributeType::Int},
      {"ls0.bff.boolRootVar", "bff", AttributeType::Int},
      {"ls0.bff.ctrBoolRootSum", "bff", AttributeType::Int},
      {"ls0.bff.freeSumMayStartCycleFloat", "bff", AttributeType::Int},
      {"ls0.scheduling.taskFamilies.variable_duration_tasks_single_resource", "scheduling", AttributeType::Int},
      {"ls0.scheduling.taskFamilies.batch_tasks_max_release", "scheduling", AttributeType::Int},
      {"ls0.collectionPacking.nbWeightFunctions", "collectionPacking", AttributeType::Int},
      {"ls0.collectionff.nbLocalExclusions", "cff", AttributeType::Int},
      {"ls0.collectionff.nbForbiddenConstraints", "cff", AttributeType::Int},
      {"ls0.collectionff.nbIntersectionsFixedFields", "cff", AttributeType::Int},
      {"ls0.rules.nbRules", "rules", AttributeType::Int},
      {"ls0.rules.rule_bool_leq", "rules", AttributeType::Int},
      {"ls0.rules.rule_xor", "rules", AttributeType::Int},
      {"ls0.rules.totalNbPropagatedRules", "rules", AttributeType::Llong},
      {"ls0.rules.totalNbFailures", "rules", AttributeType::Llong},
  };
  for (const Case& c : cases) {
    // An assertion, because the category and the type mean nothing for a key that is absent.
    ASSERT_TRUE(s.isDefined(c.name)) << c.name;
    EXPECT_EQ(s.getCategory(c.name), c.category) << c.name;
    EXPECT_EQ(s.getType(c.name), c.type) << c.name;
  }
  const std::vector<std::string> names = namesOf(s);
  // The number of per-kind keys depends on the model, so it is taken from the kernel and not
  // written as a constant.
  const std::size_t nbKinds = task.dag().kernel().nbNodesByKind.size();
  EXPECT_EQ(countStartingWith(names, "ls0.heuristic."), 7u);
  EXPECT_EQ(countStartingWith(names, "ls0.dag.nodes."), nbKinds);
  // The prefix "ls0.dag." also matches the per-kind keys under "ls0.dag.nodes.", hence the sum.
  EXPECT_EQ(countStartingWith(names, "ls0.dag."), 20u + nbKinds);
  EXPECT_EQ(countStartingWith(names, "ls0.distancesff."), 7u);
  // A model without list decisions has no distance.
  EXPECT_EQ(s.getInt("ls0.distancesff.nbClassicDistances"), 0);
  EXPECT_EQ(s.getInt("ls0.distancesff.nbMatrixSubDistances"), 0);
  EXPECT_EQ(countStartingWith(names, "ls0.dimensionsff."), 8u);
  EXPECT_EQ(s.getInt("ls0.dimensionsff.nbLatenessDimensionElements"), 0);
  EXPECT_EQ(countStartingWith(names, "ls0.bff."), 27u);
  EXPECT_EQ(countStartingWith(names, "ls0.scheduling.taskFamilies."), 7u);
  EXPECT_EQ(s.getInt("ls0.scheduling.taskFamilies.fixed_duration_tasks_single_resource"), 0);
  EXPECT_EQ(s.getInt("ls0.collectionPacking.nbWeightFunctions"), 0);
  // Without collection decisions the collection counters are there and 0.
  EXPECT_EQ(countStartingWith(names, "ls0.collectionff."), 19u);
  // getNames must list a key once only, even when its value is 0.
  EXPECT_EQ(std::count(names.begin(), names.end(), "ls0.collectionff.nbForbiddenConstraints"), 1);
  EXPECT_EQ(s.getInt("ls0.collectionff.nbForbiddenConstraints"), 0);
  // Neither a float decision nor a detected flow: those groups are absent.
  for (const std::string& name : names) {
    EXPECT_EQ(name.find(".floatsRepair."), std::string::npos) << name;
    EXPECT_EQ(name.find(".flow."), std::string::npos) << name;
  }
  EXPECT_EQ(countStartingWith(names, "ls0.rules.rule_"), 40u);
  // The 40 per-type keys plus nbRules, totalNbPropagatedRules and totalNbFailures.
  EXPECT_EQ(countStartingWith(names, "ls0.rules."), 43u);
  const Pool& pool = task.heuristic().pool();
  ASSERT_FALSE(pool.empty());
  // A set, because two pool elements may share a name and then share their keys; counting elements
  // would expect too many.
  std::set<std::string> elementNames;
  for (std::size_t i = 0; i < pool.size(); ++i) elementNames.insert(pool.at(i).name());
  // Each distinct name brings ten keys.
  const std::size_t nbMoveKeys = 10 * elementNames.size();
  EXPECT_EQ(countStartingWith(names, "ls0.moves.movesPool."), nbMoveKeys);
  const std::string first = "ls0.moves.movesPool." + *elementNames.begin() + ".";
  EXPECT_EQ(s.getCategory(first + "nbAttempted"), "moves");
  EXPECT_EQ(s.getType(first + "utilRate"), AttributeType::Int);
  // The groups add up to the whole table: 145 keys that do not depend on the model, then the kinds
  // and the moves. A key added to a group has to be counted here as well as in that group's own
  // check, and a key outside the known groups fails this line.
  EXPECT_EQ(names.size(), 6u + 7u + 20u + nbKinds + 27u + 19u + 7u + 8u + 7u + 43u + 1u + nbMoveKeys);
  for (const std::string& name : names) EXPECT_TRUE(s.isReadOnly(name)) << name;
  try {
    // Goes through the task because `s` is const. FAIL leaves the test at once, so it is reached
    // only if the write did not throw.
    task.statistics().setLlong("nbMoves", 3);
    FAIL() << "a statistic was written";
  } catch (const ApiError& e) {
    EXPECT_STREQ(e.what(), "The attribute or parameter 'nbMoves' is read-only and can't be modified.");
  }
}

// The dimension counts are read from the environment's registry when asked:
// elements registered after the task was built are counted.
TEST(LsTaskStatisticsTest, DimensionCountsFollowTheRegistry) {
  LsSolver solver;
  // A list decision is what gives the environment a routing structure; the objective merely uses
  // the list.
  const std::uint32_t list = solver.expression(op::kList, {solver.intConstant(5)});
  solver.model().addObjective(solver.expression(op::kAt, {list, solver.intConstant(0)}),
                              ObjectiveDirection::Maximize);
  LsEnvironment& environment = solver.close();
  const std::vector<std::unique_ptr<SolverTask>> tasks = solver.createTasks(environment, 1, 1);
  ASSERT_FALSE(tasks.empty());
  const BAttributes& s = LsSolver::searchTask(tasks.front()).statistics();
  // The test writes to the same registry that the statistics read, with no new task or environment
  // in between.
  RoutingStructure* routing = environment.shared().routingStructure.get();
  ASSERT_NE(routing, nullptr);
  EXPECT_EQ(s.getInt("ls0.dimensionsff.nbArrayDistancesDimensionElements"), 0);

  using E = DimensionElementFixedFields;
  RoutingDimensions& registry = routing->dimensions();
  auto arrays = std::make_unique<ArrayDistancesFixedFields>();
  arrays->matrix = 1;
  // addOrMerge takes over the element and returns the one the registry holds. Later elements have
  // to point at that result, since the local pointer is empty after the move.
  auto* base = static_cast<ArrayDistancesFixedFields*>(registry.addOrMerge(std::move(arrays)));
  auto windows = std::make_unique<TimeWindowsFixedFields>();
  // The elements form a chain, lateness over time windows over array distances, so they are
  // registered from the base upwards.
  windows->arrayDistances = base;
  auto* tw = static_cast<TimeWindowsFixedFields*>(registry.addOrMerge(std::move(windows)));
  // Two lateness elements that differ by their lateness node; the second
  // has waiting decisions.
  const std::pair<NodeIndex, NodeIndex> latenessAndWaiting[] = {{10, E::kAbsent}, {11, 7}};
  for (const auto& [latenessNode, waiting] : latenessAndWaiting) {
    auto lateness = std::make_unique<LatenessFixedFields>();
    lateness->timeWindows = tw;
    // Both lateness elements get a departure decision, while only the second has a waiting array.
    // That fits the expected two elements with extra variables and one with waiting variables.
    lateness->departureDecision = 3;
    lateness->waitingArray = waiting;
    // Nodes 10 and 11 keep the two elements different; equal ones would be candidates for merging
    // and the count could stay at 1.
    lateness->perVisitLatenessNode = latenessNode;
    registry.addOrMerge(std::move(lateness));
  }
  auto weight = std::make_unique<PickUpAndDeliveryWeightFixedFields>();
  registry.addOrMerge(std::move(weight));
  // Counts as a sub-dag element but not as an unrooted one, as the expected 1 and 0 show.
  registry.addOrMerge(std::make_unique<SubDagDimensionFixedFields>());

  const struct {
    const char* name;
    std::int32_t count;
  } cases[] = {
      {"nbArrayDistancesDimensionElements", 1}, {"nbTimeWindowsDimensionElements", 1},
      {"nbLatenessDimensionElements", 2},       {"nbSubDagDimensionElements", 1},
      {"nbUnrootedSubDagDimensionElements", 0}, {"nbPickUpAndDeliveryWeightDimensionElements", 1},
      {"nbDimensionElementsWithExtraVariables", 2}, {"nbDimensionElementsWithWaitingVariables", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.getInt(std::string("ls0.dimensionsff.") + c.name), c.count) << c.name;
  }
}

TEST(LsTaskStatisticsTest, EachTaskHasItsOwnPrefix) {
  const Knapsack knapsack;
  LsSearchTask& first = knapsack.task(0);
  LsSearchTask& second = knapsack.task(1);
  const std::vector<std::string> names = namesOf(second.statistics());
  // Both tasks use the same bare names, but the numbered keys of one must not appear in the table
  // of the other.
  EXPECT_EQ(countStartingWith(names, "ls0."), 0u);
  EXPECT_GT(countStartingWith(names, "ls1."), 0u);
  EXPECT_EQ(countStartingWith(namesOf(first.statistics()), "ls1."), 0u);
  // Only the first task runs. The second has to stay at 0 iterations, which shows that the equally
  // named bare counters belong to separate tasks.
  runFor(first, 50);
  EXPECT_GE(first.statistics().getLlong("nbIterations"), 50);
  EXPECT_EQ(second.statistics().getLlong("nbIterations"), 0);
}

TEST(LsTaskStatisticsTest, DagCountsDescribeTheKernelModel) {
  for (const ObjectiveDirection direction : {ObjectiveDirection::Maximize, ObjectiveDirection::Minimize}) {
    const Knapsack knapsack(direction);
    LsSearchTask& task = knapsack.task(0);
    const BAttributes& s = task.statistics();
    const bool minimize = direction == ObjectiveDirection::Minimize;
    // The flag reports the direction of the first objective: true when it is minimised.
    EXPECT_EQ(s.getBool("ls0.dag.objMin0"), minimize);
    struct Count {
      const char* name;
      std::int32_t value;
    };
    // The only decisions are the kItems booleans, so nbVariables and nbBooleans agree. Putting the
    // unsigned kItems into a signed field inside braces compiles because it is a constant whose
    // value fits.
    const Count counts[] = {
        {"ls0.dag.nbVariables", kItems}, {"ls0.dag.nbBooleans", kItems}, {"ls0.dag.nbIntegers", 0},
        {"ls0.dag.nbFloats", 0},         {"ls0.dag.nbSets", 0},          {"ls0.dag.nbLists", 0},
        {"ls0.dag.nbPartitions", 0},     {"ls0.dag.nbDisjoints", 0},     {"ls0.dag.nbCovers", 0},
        {"ls0.dag.nbFamilyContains", 0}, {"ls0.dag.nbConstraints", 1},   {"ls0.dag.nbObjectives", 1},
        {"ls0.dag.nbFunctions", 0},      {"ls0.dag.nbPureFunArrays", 0}, {"ls0.dag.nodes.boolean", kItems},
        {"ls0.dag.nbStructures", 0},
    };
    for (const Count& c : counts) EXPECT_EQ(s.getInt(c.name), c.value) << c.name << (minimize ? " min" : " max");
    // The per-kind entries add up to the node count; kinds absent from the
    // model read 0, and none lies beyond the largest kind present.
    const KernelDag& kernel = task.dag().kernel();
    // A kind without a key fails the assertion, and a node counted twice or not at all makes the
    // total differ from nbNodes.
    std::int32_t total = 0;
    for (std::size_t k = 0; k < kernel.nbNodesByKind.size(); ++k) {
      const std::string name = std::string("ls0.dag.nodes.") + kernelKindName(static_cast<NodeKind>(k));
      ASSERT_TRUE(s.isDefined(name)) << name;
      total += s.getInt(name);
    }
    EXPECT_EQ(total, s.getInt("ls0.dag.nbNodes"));
    EXPECT_EQ(s.getInt("ls0.dag.nodes.abs"), 0);
    EXPECT_FALSE(s.isDefined("ls0.dag.nodes.family_contains"));
    // One rank per level of the evaluation order, one link per operand.
    EXPECT_GE(s.getInt("ls0.dag.nbRanks"), 2);
    // Operand links are stored in one flat array, so its length is the number of links over all
    // nodes.
    EXPECT_EQ(s.getInt("ls0.dag.nbChildren"), static_cast<std::int32_t>(kernel.children.size()));
  }
}

TEST(LsTaskStatisticsTest, RuleTypesFollowTheDetectedRules) {
  const Knapsack knapsack;
  LsSearchTask& task = knapsack.task(0);
  const BAttributes& s = task.statistics();
  // Detection belongs to the environment, so the keys of the task are compared with the shared
  // record.
  const RulesNetworkFixedFields& rules = *knapsack.environment().shared().rulesNetworkFixedFields;
  std::int32_t total = 0;
  // Goes through the rule types by number and builds the key from the type's name. Types that were
  // not detected have a key too and have to agree with the record as well.
  for (std::uint32_t t = 0; t < kNbRuleTypes; ++t) {
    const std::string name = "ls0.rules." + std::string(ruleTypeName(t));
    EXPECT_EQ(s.getInt(name), rules.ruleTypeCounts()[t]) << name;
    total += s.getInt(name);
  }
  EXPECT_EQ(total, s.getInt("ls0.rules.nbRules"));
  runFor(task, 200);
  // How many rules fire or fail depends on the course of the search, so only the sign can be
  // checked here.
  EXPECT_GE(s.getLlong("ls0.rules.totalNbPropagatedRules"), 0);
  EXPECT_GE(s.getLlong("ls0.rules.totalNbFailures"), 0);
}

// One reading of the six counters, so that the bare keys and the heuristic group can be compared
// field by field.
struct Counters {
  std::int64_t iterations, accepted, improving, infeasible, rejected, moves;
};

// `start` is empty for the bare counters or a group prefix ending in a dot. The iteration count is
// read only from the bare key and is 0 for a prefix, so it must not be compared across the two.
// The counters are read one after another, so they fit together only while the task is not
// searching.
Counters readCounters(const BAttributes& s, const std::string& start) {
  return {start.empty() ? s.getLlong("nbIterations") : 0, s.getLlong(start + "nbAcceptedMoves"),
          s.getLlong(start + "nbImprovingMoves"),        s.getLlong(start + "nbInfeasibleMoves"),
          s.getLlong(start + "nbRejectedMoves"),         s.getLlong(start + "nbMoves")};
}

TEST(LsTaskStatisticsTest, MoveCountersAddUpOverRuns) {
  const Knapsack knapsack;
  LsSearchTask& task = knapsack.task(0);
  const BAttributes& s = task.statistics();
  // Before the first run the counters are there and read 0.
  const Counters fresh = readCounters(s, "");
  EXPECT_EQ(fresh.iterations, 0);
  EXPECT_EQ(fresh.moves, 0);

  runFor(task, 300);
  const Counters first = readCounters(s, "");
  const Heuristic& heuristic = task.heuristic();
  EXPECT_EQ(first.iterations, static_cast<std::int64_t>(heuristic.nbIterations()));
  EXPECT_GE(first.iterations, 300);
  // Every attempt ends accepted (improvements included), rejected or
  // infeasible; the runs of initializers and repairers count as moves.
  const auto runs = static_cast<std::int64_t>(heuristic.nbInitializerRuns() + heuristic.nbRepairerRuns());
  // Initializer and repairer runs are added separately because they count as moves without being
  // accepted, rejected or infeasible. Without them the sum could fall short of nbMoves.
  EXPECT_EQ(first.accepted + first.rejected + first.infeasible + runs, first.moves);
  // An improving move is an accepted one too, so adding both to the identity above would count it
  // twice.
  EXPECT_LE(first.improving, first.accepted);
  EXPECT_GT(first.moves, 0);
  const Counters grouped = readCounters(s, "ls0.heuristic.");
  EXPECT_EQ(grouped.accepted, first.accepted);
  EXPECT_EQ(grouped.improving, first.improving);
  EXPECT_EQ(grouped.infeasible, first.infeasible);
  EXPECT_EQ(grouped.rejected, first.rejected);
  EXPECT_EQ(grouped.moves, first.moves);

  // A second run counts its iterations from 0; the move counters go on.
  runFor(task, 100);
  const Counters second = readCounters(s, "");
  // Works as a test of the reset because the second run is much shorter: a count that went on from
  // the first run would be at least as large as before.
  EXPECT_LT(second.iterations, first.iterations);
  EXPECT_GE(second.iterations, 100);
  // The move counters must exceed their old values, not merely be positive, since they are kept
  // from one run to the next.
  EXPECT_GT(second.moves, first.moves);
  EXPECT_GE(second.accepted, first.accepted);
}

// Values are read from the live structures, never copied at registration.
TEST(LsTaskStatisticsTest, PerElementStatisticsAddUpToThePoolCounters) {
  const Knapsack knapsack;
  LsSearchTask& task = knapsack.task(0);
  const BAttributes& s = task.statistics();
  const Pool& pool = task.heuristic().pool();
  std::set<std::string> elementNames;
  for (std::size_t i = 0; i < pool.size(); ++i) elementNames.insert(pool.at(i).name());
  // With a shared name one key would stand for two elements and the sums over the names would miss
  // the attempts of the other.
  ASSERT_EQ(elementNames.size(), pool.size()) << "the sums below need distinct element names";
  // The first pass, with 0 iterations, checks the identities on a task that has not run. The later
  // passes check the same totals after one run and then after two, because the counters are not
  // reset in between.
  for (const std::uint64_t iterations : {0u, 150u, 300u}) {
    if (iterations > 0) runFor(task, iterations);
    std::int64_t attempted = 0, accepted = 0, improvements = 0, rejected = 0, infeasibles = 0;
    for (const std::string& name : elementNames) {
      const std::string base = "ls0.moves.movesPool." + name + ".";
      const std::int64_t a = s.getLlong(base + "nbAttempted");
      // An attempt has exactly one of three outcomes; an improvement is a special case of an
      // accepted one and is therefore left out of the sum.
      EXPECT_EQ(a, s.getLlong(base + "nbAccepted") + s.getLlong(base + "nbRejected") +
                       s.getLlong(base + "nbInfeasibles"))
          << base;
      EXPECT_LE(s.getLlong(base + "nbImprovements"), s.getLlong(base + "nbAccepted")) << base;
      EXPECT_GE(s.getInt(base + "utilRate"), 0) << base;
      attempted += a;
      accepted += s.getLlong(base + "nbAccepted");
      improvements += s.getLlong(base + "nbImprovements");
      rejected += s.getLlong(base + "nbRejected");
      infeasibles += s.getLlong(base + "nbInfeasibles");
    }
    // Compared with the pool and not with nbMoves, which also includes the runs of initializers
    // and repairers.
    EXPECT_EQ(attempted, static_cast<std::int64_t>(pool.totalAttempts())) << iterations;
    EXPECT_EQ(accepted, s.getLlong("ls0.heuristic.nbAcceptedMoves")) << iterations;
    EXPECT_EQ(improvements, s.getLlong("ls0.heuristic.nbImprovingMoves")) << iterations;
    EXPECT_EQ(rejected, s.getLlong("ls0.heuristic.nbRejectedMoves")) << iterations;
    EXPECT_EQ(infeasibles, s.getLlong("ls0.heuristic.nbInfeasibleMoves")) << iterations;
    if (iterations > 0) {
      // Left out for the pass without iterations, where zero attempts are the right answer.
      EXPECT_GT(attempted, 0);
    }
  }
}

TEST(LsTaskStatisticsTest, RestartSettingsAreReadWhenAsked) {
  const Knapsack knapsack;
  LsSearchTask& task = knapsack.task(0);
  const BAttributes& s = task.statistics();
  // The setting is read once through the key before it is changed, so that the default is covered
  // as well.
  EXPECT_EQ(s.getInt("ls0.heuristic.restartingRatio"), static_cast<std::int32_t>(task.restartStrategy().ratio()));
  task.restartStrategy().setRatio(42);
  // 2^33 = 8589934592 does not fit in 32 bits; a value cut down to 32 bits on its way to the key
  // would read 0.
  task.restartStrategy().setMinIterationsBetweenRestarts(std::uint64_t{1} << 33);
  EXPECT_EQ(s.getInt("ls0.heuristic.restartingRatio"), 42);
  EXPECT_EQ(s.getLlong("ls0.heuristic.minIterationsBetweenRestarts"), std::int64_t{1} << 33);
}

// The solver folds the bare counters of tasks that are still searching,
// from another thread: those reads see the iteration count go forward
// only, and the folded values are exact once the task has stopped.
TEST(LsTaskStatisticsTest, CountersMayBeFoldedWhileTheTaskSearches) {
  Knapsack knapsack;
  LsSearchTask& task = knapsack.task(0);
  const BAttributes& s = task.statistics();
  BStatistics& solverStatistics = knapsack.solver.stats();
  // Holds the address of the task's live table, so the same list serves the folds during the
  // search and the last one after it.
  const std::vector<const BAttributes*> tasks = {&s};
  // No StopAfter is installed, so this search goes on until stop() is called below.
  std::thread worker([&task] { task.run(); });
  // Bounds the polling loop: a search that makes no progress then fails the check on 2000
  // iterations instead of hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::int64_t last = 0;
  bool forward = true;
  while (last < 2000 && std::chrono::steady_clock::now() < deadline) {
    const std::int64_t seen = s.getLlong("nbIterations");
    // The result is collected in a flag and checked after the join. Leaving the test early while
    // the thread is joinable would end the program in the destructor of std::thread.
    forward = forward && seen >= last;
    last = seen;
    // Folding during the search exercises the concurrent reads; the values obtained here are not
    // checked because they may be out of date at once.
    solverStatistics.aggregate(tasks);
  }
  // Has to come before the join, which would otherwise wait for a search that nothing ends.
  task.stop();
  worker.join();
  EXPECT_TRUE(forward);
  EXPECT_GE(last, 2000);
  // Folds once more now that the counters no longer move. The equalities below hold only if a fold
  // replaces the earlier result, since adding to it would count the same task many times.
  solverStatistics.aggregate(tasks);
  Heuristic& heuristic = task.heuristic();
  EXPECT_EQ(solverStatistics.getLlong("nbIterations"), static_cast<std::int64_t>(heuristic.nbIterations()));
  // The bare nbMoves has three parts: attempts of the pool, initializer runs and repairer runs.
  EXPECT_EQ(solverStatistics.getLlong("nbMoves"),
            static_cast<std::int64_t>(heuristic.pool().totalAttempts() + heuristic.nbInitializerRuns() +
                                      heuristic.nbRepairerRuns()));
  // With a single task in the list, the folded value must equal the task's own.
  for (const char* name : {"nbIterations", "nbAcceptedMoves", "nbImprovingMoves", "nbInfeasibleMoves",
                           "nbRejectedMoves", "nbMoves"}) {
    EXPECT_EQ(solverStatistics.getLlong(name), s.getLlong(name)) << name;
  }
}

// A float decision takes its bounds as two operands, the lower one first, and they are double
// constants here even for whole numbers.
std::uint32_t floatDecision(LsSolver& s, double lo, double hi) {
  const std::uint32_t x = s.model().createExpression(op::kFloat);
  s.model().addOperand(x, s.model().doubleConstant(lo));
  s.model().addOperand(x, s.model().doubleConstant(hi));
  return x;
}

// Booleans a..e with a + b + c = 1 and b + c + d = 1: b and c lie in two
// constrained sums, a and d in one, e in none; integers i + j = 5 and
// floats x + y = 5; the objective a + e + i + x is a free float sum.
TEST(LsTaskStatisticsTest, RootDecisionsSumsAndSlacksOfEachType) {
  LsSolver s;
  std::vector<std::uint32_t> b;
  // b[0] to b[4] are the a to e of the description above.
  for (int k = 0; k < 5; ++k) b.push_back(s.boolDecision());
  const std::uint32_t one = s.intConstant(1);
  s.model().addConstraint(s.expression(op::kEq, {s.expression(op::kSum, {b[0], b[1], b[2]}), one}));
  s.model().addConstraint(s.expression(op::kEq, {s.expression(op::kSum, {b[1], b[2], b[3]}), one}));
  const std::uint32_t i = s.intDecision(0, 5);
  const std::uint32_t j = s.intDecision(0, 5);
  s.model().addConstraint(s.expression(op::kEq, {s.expression(op::kSum, {i, j}), s.intConstant(5)}));
  const std::uint32_t x = floatDecision(s, 0, 10);
  const std::uint32_t y = floatDecision(s, 0, 10);
  s.model().addConstraint(s.expression(op::kEq, {s.expression(op::kSum, {x, y}), s.intConstant(5)}));
  // Mixes types, so it is a float sum because of x. That is why the objective appears among the
  // float sums and not among the boolean or integer ones.
  s.model().addObjective(s.expression(op::kSum, {b[0], b[4], i, x}), ObjectiveDirection::Minimize);
  LsEnvironment& environment = s.close();
  ASSERT_TRUE(environment.applicable());
  const std::vector<std::unique_ptr<SolverTask>> tasks = s.createTasks(environment, 1, 1);
  ASSERT_FALSE(tasks.empty());
  const BAttributes& st = LsSolver::searchTask(tasks.front()).statistics();
  // The slacks: a fixed sum with exactly one child of its type in no other
  // sum (a in the first, d in the second; i, j, x and y all qualify, two
  // per sum). A free sum may start a cycle of floats only: no boolean or
  // integer lies in a free sum of its type.
  const struct {
    // The booleans split into 1 free (e), 2 in a single constrained sum (a, d) and 2 in several
    // (b, c), 5 in all. Being in the objective does not make a variable constrained, so e is free
    // and a still counts as being in one. The two float sums are x + y = 5, which is constrained,
    // and the objective, which is free.
    const char* name;
    std::int32_t value;
  } cases[] = {
      {"boolRootVar", 5},           {"freeBoolRootVar", 1},        {"notMultiCtrBoolRootVar", 2},
      {"multiCtrBoolRootVar", 2},   {"boolRootSum", 2},            {"freeBoolRootSum", 0},
      {"ctrBoolRootSum", 2},        {"ctrWithBoolSlack", 2},       {"freeSumMayStartCycleBool", 0},
      {"intRootVar", 2},            {"freeIntRootVar", 0},         {"notMultiCtrIntRootVar", 2},
      {"multiCtrIntRootVar", 0},    {"intRootSum", 1},             {"freeIntRootSum", 0},
      {"ctrIntRootSum", 1},         {"ctrWithIntSlack", 0},        {"freeSumMayStartCycleInt", 0},
      {"floatRootVar", 2},          {"freeFloatRootVar", 0},       {"notMultiCtrFloatRootVar", 2},
      {"multiCtrFloatRootVar", 0},  {"floatRootSum", 2},           {"freeFloatRootSum", 1},
      {"ctrFloatRootSum", 1},       {"ctrWithFloatSlack", 0},      {"freeSumMayStartCycleFloat", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(st.getInt(std::string("ls0.bff.") + c.name), c.value) << c.name;
    EXPECT_EQ(st.getCategory(std::string("ls0.bff.") + c.name), "bff") << c.name;
  }
  // The root totals are those of the kernel model.
  EXPECT_EQ(st.getInt("ls0.bff.boolRootVar"), st.getInt("ls0.dag.nbBooleans"));
  EXPECT_EQ(st.getInt("ls0.bff.intRootVar"), st.getInt("ls0.dag.nbIntegers"));
  EXPECT_EQ(st.getInt("ls0.bff.floatRootVar"), st.getInt("ls0.dag.nbFloats"));
}

// Each machine of a job-shop is one task family of a single resource,
// of fixed durations when the lengths are pinned, of variable ones when
// they are only bounded below.
TEST(LsTaskStatisticsTest, SchedulingGroupCountsTheTaskFamiliesByShape) {
  using testing_interval_job_shop::Form;
  // The same job-shop is built in several forms, and the trace names the form in a failure
  // message.
  for (const Form& form : testing_interval_job_shop::kLoopForms) {
    SCOPED_TRACE(form.name);
    LsSolver s;
    testing_interval_job_shop::buildJobShop(s, testing_interval_job_shop::kJobShop3x3, 3, form);
    LsEnvironment& environment = s.close();
    ASSERT_TRUE(environment.applicable());
    const std::vector<std::unique_ptr<SolverTask>> tasks = s.createTasks(environment, 1, 1);
    ASSERT_FALSE(tasks.empty());
    const BAttributes& st = LsSolver::searchTask(tasks.front()).statistics();
    const std::string start = "ls0.scheduling.taskFamilies.";
    // Three machines give three families, and the form decides the key under which they appear:
    // with fixed lengths the fixed-duration key reads 3 and the variable one 0, otherwise the
    // other way round. The multi-resource and batch keys exist and read 0.
    const struct {
      const char* name;
      std::int32_t count;
    } cases[] = {
        {"fixed_duration_tasks_single_resource", form.fixedLengths ? 3 : 0},
        {"variable_duration_tasks_single_resource", form.fixedLengths ? 0 : 3},
        {"fixed_duration_tasks_multi_resource", 0},
        {"variable_duration_tasks_multi_resource", 0},
        {"batch_tasks_all", 0},
        {"batch_tasks_length", 0},
        {"batch_tasks_max_release", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(st.getInt(start + c.name), c.count) << c.name;
  }
}

// x + y = 5 with x <= 10 open, minimised x + 2 y + 3 open: a flow of two
// arcs whose first one the boolean opens, with arc and boolean costs.
TEST(LsTaskStatisticsTest, FlowGroupDescribesTheDetectedFlow) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "flow moves enabled" : "flow moves disabled");
    LsSolver s;
    // Set before close(), because the environment looks for the flow while it is being prepared.
    s.parameters().setBool("flowMovesEnabled", enabled);
    const std::uint32_t x = floatDecision(s, 0, 10);
    const std::uint32_t y = floatDecision(s, 0, 10);
    const std::uint32_t open = s.boolDecision();
    s.model().addConstraint(s.expression(op::kEq, {s.expression(op::kSum, {x, y}), s.intConstant(5)}));
    // Links the arc to the boolean: open = 0 forces x to 0 and open = 1 allows x up to 10, the
    // upper bound of x itself.
    s.model().addConstraint(
        s.expression(op::kLeq, {x, s.expression(op::kProd, {open, s.model().doubleConstant(10)})}));
    // Gives costs to the arcs and to the boolean, so both cost flags are expected to be 1. Opening
    // pays off: x = 5 costs 5 + 3 = 8, while y = 5 alone costs 10.
    s.model().addObjective(s.expression(op::kSum, {x, s.expression(op::kProd, {s.intConstant(2), y}),
                                                   s.expression(op::kProd, {s.intConstant(3), open})}),
                           ObjectiveDirection::Minimize);
    LsEnvironment& environment = s.close();
    ASSERT_TRUE(environment.applicable());
    const std::vector<std::unique_ptr<SolverTask>> tasks = s.createTasks(environment, 1, 1);
    ASSERT_FALSE(tasks.empty());
    const BAttributes& st = LsSolver::searchTask(tasks.front()).statistics();
    std::vector<std::string> names;
    st.getNames(names);
    const DetectedFlow* flow = environment.shared().flow();
    // An assertion because the loop below compares the keys with a flow that has to exist.
    ASSERT_EQ(flow != nullptr, enabled);
    // The eight keys are registered only when a flow was detected; without one the group is absent
    // and does not read 0.
    EXPECT_EQ(countStartingWith(names, "ls0.flow."), enabled ? 8u : 0u);
    if (!enabled) continue;
    // The arcs are the floats x and y, and the boolean is `open`. Yes/no properties such as
    // hasArcCost are published as the integers 0 and 1.
    const struct {
      const char* name;
      std::int32_t value;
    } cases[] = {
        {"nbNodes", 2}, {"nbArcs", 2}, {"nbBools", 1},    {"nbSumBools", 0},
        {"nbFloats", 2}, {"nbSums", 0}, {"hasArcCost", 1}, {"hasBoolCost", 1},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(st.getInt(std::string("ls0.flow.") + c.name), c.value) << c.name;
      EXPECT_EQ(st.getCategory(std::string("ls0.flow.") + c.name), "flow") << c.name;
    }
  }
}

// The float direction and propagation moves come twice under one name, a
// plain and a strict instance: the printed table shows the flag beside
// each, and the statistics under the shared name are the strict
// instance's, registered last.
TEST(LsTaskStatisticsTest, MovesSharingANameAreToldApartInTheTableAndKeyedByTheStrictOne) {
  LsSolver s;
  const std::uint32_t total = s.model().createExpression(op::kSum);
  const std::uint32_t value = s.model().createExpression(op::kSum);
  // The three floats appear in both sums, with coefficient 1 in `total` and with 1.5, 2.5 and 3.5
  // in `value`.
  for (int k = 0; k < 3; ++k) {
    const std::uint32_t x = floatDecision(s, 0, 10);
    s.model().addOperand(total, x);
    s.model().addOperand(value, s.expression(op::kProd, {s.model().doubleConstant(1.5 + k), x}));
  }
  s.model().addConstraint(s.expression(op::kLeq, {total, s.intConstant(12)}));
  // Under the first limit alone the value could reach 10 · 3.5 + 2 · 2.5 = 40, so this second
  // limit really restricts the search.
  s.model().addConstraint(s.expression(op::kLeq, {value, s.model().doubleConstant(30.5)}));
  s.model().addObjective(value, ObjectiveDirection::Maximize);
  LsEnvironment& environment = s.close();
  ASSERT_TRUE(environment.applicable());
  const std::vector<std::unique_ptr<SolverTask>> tasks = s.createTasks(environment, 1, 1);
  ASSERT_FALSE(tasks.empty());
  LsSearchTask& task = LsSolver::searchTask(tasks.front());
  // The run gives the counters a chance to differ: on a fresh task both instances would read 0 and
  // the key could not be tied to the strict one.
  runFor(task, 3000);
  const Pool& pool = task.heuristic().pool();
  std::ostringstream table;
  pool.printStatistics(table);
  const BAttributes& st = task.statistics();
  std::size_t twice = 0;
  // The names are looked up one by one, and `twice` counts those found with both instances.
  for (const char* name : {"MoveFloatMortage", "MoveFloatClique", "MoveFloatPropagation", "MoveFloatPropagation2"}) {
    SCOPED_TRACE(name);
    const PoolElement* plain = nullptr;
    const PoolElement* strict = nullptr;
    for (std::size_t i = 0; i < pool.size(); ++i) {
      const PoolElement& element = pool.at(i);
      if (element.name() != name) continue;
      // A shared name without a tag could not be told apart in the table, so an empty tag stops
      // the test here.
      ASSERT_FALSE(element.tableTag().empty());
      (element.tableTag() == "strict=1" ? strict : plain) = &element;
    }
    // A name that the pool does not contain is skipped, whereas one with only one of its two
    // instances fails the assertions that follow.
    if (plain == nullptr && strict == nullptr) continue;
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(strict, nullptr);
    ++twice;
    // The space after the name keeps MoveFloatPropagation from matching the row of
    // MoveFloatPropagation2, and the space at the end makes sure that the flag is complete.
    EXPECT_NE(table.str().find(std::string("  ") + name + " strict=0 "), std::string::npos) << table.str();
    EXPECT_NE(table.str().find(std::string("  ") + name + " strict=1 "), std::string::npos) << table.str();
    const std::string key = std::string("ls0.moves.movesPool.") + name + ".";
    // The cast is there only to call statistics() on an element reached through a const pool;
    // nothing is modified.
    const MoveStatistics& ofStrict = const_cast<PoolElement*>(strict)->statistics();
    // The member pointer chooses which counter is summed since the start, here the attempts and
    // below the accepted moves.
    EXPECT_EQ(st.getLlong(key + "nbAttempted"),
              static_cast<std::int64_t>(ofStrict.sinceStart(&MoveCounters::attempts)));
    EXPECT_EQ(st.getLlong(key + "nbAccepted"),
              static_cast<std::int64_t>(ofStrict.sinceStart(&MoveCounters::accepted)));
  }
  // The float sums give the direction moves, the float decisions the
  // propagation moves.
  EXPECT_GE(twice, 3u);
  // A move of a name of its own shows no flag.
  for (std::size_t i = 0; i < pool.size(); ++i) {
    const std::string name = pool.at(i).name();
    // Excludes the whole MoveFloat prefix and not just the four names above, so other float moves
    // are free to have a tag.
    if (name.rfind("MoveFloat", 0) != 0) {
      EXPECT_EQ(pool.at(i).tableTag(), "") << name;
    }
  }
}

// The weight functions are counted from the environment's collection
// record when asked: integer and float ones together.
TEST(LsTaskStatisticsTest, WeightFunctionsAreCountedFromTheCollectionRecord) {
  LsSolver s;
  const std::uint32_t set = s.expression(op::kSet, {s.intConstant(5)});
  s.model().addObjective(s.expression(op::kCount, {set}), ObjectiveDirection::Maximize);
  LsEnvironment& environment = s.close();
  ASSERT_TRUE(environment.applicable());
  const std::vector<std::unique_ptr<SolverTask>> tasks = s.createTasks(environment, 1, 1);
  ASSERT_FALSE(tasks.empty());
  const BAttributes& st = LsSolver::searchTask(tasks.front()).statistics();
  // Not const, because the test adds functions to the record that the statistics read.
  CollectionVarFixedFields* fields = environment.shared().collectionVarFixedFields.get();
  ASSERT_NE(fields, nullptr);
  PackingWeightRecords& weights = fields->packingWeights();
  // Taken as the base for the later comparison, so the test does not depend on how many functions
  // this model yields by itself.
  const std::int32_t before = st.getInt("ls0.collectionPacking.nbWeightFunctions");
  EXPECT_EQ(before, static_cast<std::int32_t>(weights.intFunctions.size() + weights.floatFunctions.size()));
  EXPECT_EQ(st.getCategory("ls0.collectionPacking.nbWeightFunctions"), "collectionPacking");
  // Two integer functions and one float function, so a key that counted just one of the two lists
  // would not reach before + 3.
  weights.intFunctions.push_back(std::make_unique<PackingWeightFunction>());
  weights.intFunctions.push_back(std::make_unique<PackingWeightFunction>());
  weights.floatFunctions.push_back(std::make_unique<PackingWeightFunction>());
  EXPECT_EQ(st.getInt("ls0.collectionPacking.nbWeightFunctions"), before + 3);
  // Takes off exactly the functions added at the end of both lists, so the environment gets its
  // record back as it was before it is destroyed.
  weights.intFunctions.resize(weights.intFunctions.size() - 2);
  weights.floatFunctions.pop_back();
}

// The collection counters on a list model: two fixed first items (at(L, 0)
// == 4, at(L, 1) == 3) and a fixed last one (at(L, count(L) - 1) == 0) are
// one prefix of two values and one suffix of one; the keys read the
// environment's record and carry the tag "cff".
TEST(LsTaskStatisticsTest, CollectionCountersDescribeTheCollectionRecord) {
  LsSolver s;
  const std::uint32_t list = s.expression(op::kList, {s.intConstant(6)});
  // The position is an expression and the item a plain number, so the same helper serves constant
  // positions and the computed last one.
  const auto fixAt = [&](std::uint32_t position, std::int64_t item) {
    s.model().addConstraint(s.expression(op::kEq, {s.expression(op::kAt, {list, position}), s.intConstant(item)}));
  };
  fixAt(s.intConstant(0), 4);
  fixAt(s.intConstant(1), 3);
  // The last position depends on the length of the list, so it is written as count(L) - 1.
  // Together the three constraints describe 4, 3, ..., 0, whose shortest form is 4, 3, 0.
  fixAt(s.expression(op::kSub, {s.expression(op::kCount, {list}), s.intConstant(1)}), 0);
  s.model().addObjective(s.expression(op::kCount, {list}), ObjectiveDirection::Minimize);
  LsEnvironment& environment = s.close();
  ASSERT_TRUE(environment.applicable());
  const std::vector<std::unique_ptr<SolverTask>> tasks = s.createTasks(environment, 1, 1);
  ASSERT_FALSE(tasks.empty());
  const BAttributes& st = LsSolver::searchTask(tasks.front()).statistics();
  ASSERT_NE(environment.shared().collectionVarFixedFields, nullptr);
  // Prefixes are counted per list and prefix values per item: positions 0 and 1 give one prefix
  // with 2 values, and the last position gives one suffix with 1. Nothing else in the model calls
  // for groups, exclusions or types, so the other counters read 0.
  const struct {
    const char* name;
    std::int32_t value;
  } cases[] = {
      {"nbPrefixesDetected", 1},     {"nbPrefixValuesDetected", 2}, {"nbSuffixesDetected", 1},
      {"nbSuffixValuesDetected", 1}, {"nbOrderedGroups", 0},        {"nbUnorderedGroups", 0},
      {"nbFamilyGroups", 0},         {"nbLocalExclusions", 0},      {"nbGlobalExclusions", 0},
      {"nbSuperGroups", 0},          {"nbSuperGroupImplications", 0}, {"nbExclusionGauges", 0},
      {"nbTypesDetected", 0},        {"nbUpperBoundTypesDetected", 0}, {"nbAllDifferentTypesDetected", 0},
      {"nbIntersectionsFixedFields", 0}, {"nbDecisionWeightDetected", 0},
  };
  for (const auto& c : cases) {
    const std::string key = std::string("ls0.collectionff.") + c.name;
    // Makes sure that the key exists, so that an expected 0 is a published value and not a missing
    // entry.
    ASSERT_TRUE(st.isDefined(key)) << key;
    EXPECT_EQ(st.getCategory(key), "cff") << key;
    EXPECT_EQ(st.getInt(key), c.value) << key;
  }
}

}  // namespace
}  // namespace vorlan
