// The flow moves on a small hand-written network, their boolean state, and
// the variants the move factory adds for each kind of network.
#include "localsearch/flow/FlowMoves.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/flow/DetectedFlow.h"
#include "localsearch/flow/FlowModels.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace flow_moves_test {

using namespace testing_flow;

// Kernel nodes: arcs x0, x1, x2 in [0, 1] and x3 in [0, 3], booleans
// y0, y1, y2, the checked sum x0 + x1 + x2 + x3 >= 3 and the objective.
constexpr NodeIndex kY0 = 4;
// Nodes are numbered in the order they are created: floats 0 to 3, booleans 4 to 6, the checked
// sum 7, the objective 8. Adding a node to the kernel earlier shifts this index and kY0.
constexpr NodeIndex kObjective = 8;

// Holds only the demand row and the objective. The links between arcs and booleans and the limit
// of two booleans exist only in the record of parallelArcs, so the Dag counts neither as violated.
KernelDag parallelArcsKernel() {
  FlowModelBuilder b;
  for (int i = 0; i < 3; ++i) b.floatVar(0, 1);
  b.floatVar(0, 3);
  for (int i = 0; i < 3; ++i) b.boolVar();
  // At least 3 units must flow, so a Dag with all values at 0 violates this row. The tests use
  // that as their infeasible start.
  b.sum({0, 1, 2, 3}, 3, kInf, true);
  // These coefficients repeat arcCost and boolCost of parallelArcs, in node order. Change both
  // together, or the moves optimise something other than this objective.
  return b.build(b.scalarSum({0, 1, 2, 3, 4, 5, 6}, {1, 2, 3, 10, 5, 6, 7}));
}

// Three unit arcs of costs 1, 2, 3 from node 0 to node 1, each switched by
// its boolean (costs 5, 6, 7; at most two of them on), and an arc of
// capacity 3 and cost 10 without boolean; 3 units go from 0 to 1.
DetectedFlow parallelArcs() {
  DetectedFlow f;
  f.hasArcCosts = true;
  f.hasBoolCosts = true;
  // A negative demand is a supply: node 0 sends 3 units and node 1 receives them. The total is 0,
  // so the flow balances.
  f.demands = {-3, 3};
  f.arcSource = {0, 0, 0, 0};
  f.arcTarget = {1, 1, 1, 1};
  f.arcCapacity = {1, 1, 1, 3};
  f.arcCost = {1, 2, 3, 10};
  // Arc i is float i and kernel node i, which lets the tests use one index for flows, arcs and Dag
  // values.
  for (std::int32_t i = 0; i < 4; ++i) f.floats.push_back({i, 0, {i}});
  // Boolean b is kernel node kY0 + b and switches arc b alone; arc 3 appears in no list of
  // boolArcs.
  f.boolNodes = {4, 5, 6};
  f.boolArcs = {{0}, {1}, {2}};
  f.boolCost = {5, 6, 7};
  // The groups of each boolean and, below, the members of each group describe one relation from
  // both sides, so an edit must change both.
  f.boolSumBools = {{0}, {0}, {0}};
  f.sumBoolMembers = {{0, 1, 2}};
  f.sumBoolCapacity = {2};
  return f;
}

// One task over the parallel arcs: context, structures, parameters, pool.
struct FlowTask {
  // The structure is built from the member and not from the argument, which dies with the
  // constructor. It keeps the address of the record, so a task has to stay where it was created.
  // Parameters are registered here so that tests can set them afterwards.
  explicit FlowTask(DetectedFlow record) : flow(std::move(record)) {
    parameters.registerParameters();
    structures.flowStructure = std::make_unique<FlowMoveStructure>(flow);
  }
  MoveFactory factory() { return {parameters, pool, dag, random, structures}; }
  FlowMoveStructure& flowStructure() { return *structures.flowStructure; }

  // Declaration order matters, as members are built from top to bottom: the kernel precedes the
  // fields and the Dag, and these precede the structures that take them. Destruction runs the
  // other way, so the moves in the pool go first and the flow record last.
  DetectedFlow flow;
  KernelDag kernel = parallelArcsKernel();
  BasicMoveFixedFields fields{kernel};
  Dag dag{kernel, nullptr, DagSettings{}};
  RandomGenerator random{72141};
  MoveStructures structures{dag, fields, random};
  BParameters parameters{nullptr};
  Pool pool;
};

// Keeps the order of the pool, so comparing the result with a list checks the order of the moves
// as well as their presence.
std::vector<std::string> namesOf(const Pool& pool) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < pool.size(); ++i) names.push_back(pool.at(i).name());
  return names;
}

std::vector<std::int32_t> statesOf(const FlowBoolState& state, std::uint32_t n) {
  std::vector<std::int32_t> states;
  for (std::uint32_t b = 0; b < n; ++b) states.push_back(state.state(b));
  return states;
}

constexpr std::int32_t kOn = kFlowBoolOn;
constexpr std::int32_t kOff = kFlowBoolOff;
constexpr std::int32_t kFree = kFlowBoolFree;

// The relaxed names have four suffixes (swap, flip, ratio, none for 0 to 3) and the residual names
// two (ratio, none). A mode past the end gives the name without suffix: relaxed mode 4 on cost 0
// is "flow_Arc".
TEST(FlowMovesTest, NamesFollowTheGrammarAndIgnoreModesOutsideTheirTables) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {flowRelaxedMoveName(3, 3), "flow_Random_none"},   {flowRelaxedMoveName(0, 0), "flow_Arc_swap"},
      {flowRelaxedMoveName(1, 1), "flow_Bool_flip"},     {flowRelaxedMoveName(2, 2), "flow_BoolNorm_ratio"},
      {flowRelaxedMoveName(0, 4), "flow_Arc"},           {flowResidualMoveName(0, 1), "flowRes_Arc_none"},
      {flowResidualMoveName(1, 0), "flowRes_ArcBool_ratio"}, {flowResidualMoveName(2, 1), "flowRes_ArcBoolNorm_none"},
      {flowResidualMoveName(4, 0), "flowRes_BoolNorm_ratio"}, {flowResidualMoveName(3, 2), "flowRes_Bool"},
      {flowDivingMoveName(0, false, false), "flowDive_Arc"},  {flowDivingMoveName(1, true, false), "flowDive_Bool_Mv"},
      {flowDivingMoveName(2, false, true), "flowDive_BoolNorm_Cb"},
      {flowDivingMoveName(0, true, true), "flowDive_Arc_Mv_Cb"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, c.expected);
}

// The flags of the network decide the variants and their order.
TEST(FlowMovesTest, FactoryAddsTheVariantsTheNetworkSupportsInOrder) {
  // 16 relaxed names (four costs by four modes), 10 residual (five costs by two modes) and 12
  // diving (three costs by two flags), 38 in all. They fill positions 0 to 15, 16 to 25 and 26 to
  // 37, which the parameter test below relies on.
  const std::vector<std::string> full = {
      "flow_Random_none", "flow_Random_flip", "flow_Random_swap", "flow_Random_ratio", "flow_Arc_none",
      "flow_Arc_flip", "flow_Arc_swap", "flow_Arc_ratio", "flow_Bool_none", "flow_Bool_flip", "flow_Bool_swap",
      "flow_Bool_ratio", "flow_BoolNorm_none", "flow_BoolNorm_flip", "flow_BoolNorm_swap", "flow_BoolNorm_ratio",
      "flowRes_Arc_none", "flowRes_Arc_ratio", "flowRes_ArcBool_none", "flowRes_ArcBool_ratio",
      "flowRes_ArcBoolNorm_none", "flowRes_ArcBoolNorm_ratio", "flowRes_Bool_none", "flowRes_Bool_ratio",
      "flowRes_BoolNorm_none", "flowRes_BoolNorm_ratio", "flowDive_Arc", "flowDive_Bool", "flowDive_BoolNorm",
      "flowDive_Arc_Mv", "flowDive_Bool_Mv", "flowDive_BoolNorm_Mv", "flowDive_Arc_Cb", "flowDive_Bool_Cb",
      "flowDive_BoolNorm_Cb", "flowDive_Arc_Mv_Cb", "flowDive_Bool_Mv_Cb", "flowDive_BoolNorm_Mv_Cb"};
  struct Case {
    const char* label;
    bool arcCosts;
    bool boolCosts;
    bool booleans;
    bool sumBools;
    std::vector<std::string> expected;
  };
  // Flip, swap and ratio appear only with booleans, and dives only with a group. Each priced
  // variant needs its own cost flag, except that a group without any costs still gets the two Arc
  // dives, without their cheapest-first twins.
  const Case cases[] = {
      {"everything", true, true, true, true, full},
      {"arc costs only", true, false, false, false, {"flow_Random_none", "flow_Arc_none", "flowRes_Arc_none"}},
      {"uncosted booleans in a group",
       false,
       false,
       true,
       true,
       {"flow_Random_none", "flow_Random_flip", "flow_Random_swap", "flow_Random_ratio", "flowDive_Arc",
        "flowDive_Arc_Mv"}},
      {"costed booleans, no arc cost, no group",
       false,
       true,
       true,
       false,
       {"flow_Random_none", "flow_Random_flip", "flow_Random_swap", "flow_Random_ratio", "flow_Bool_none",
        "flow_Bool_flip", "flow_Bool_swap", "flow_Bool_ratio", "flow_BoolNorm_none", "flow_BoolNorm_flip",
        "flow_BoolNorm_swap", "flow_BoolNorm_ratio", "flowRes_Bool_none", "flowRes_Bool_ratio",
        "flowRes_BoolNorm_none", "flowRes_BoolNorm_ratio"}},
      {"costed booleans in a group, no arc cost",
       false,
       true,
       true,
       true,
       {"flow_Random_none", "flow_Random_flip", "flow_Random_swap", "flow_Random_ratio", "flow_Bool_none",
        "flow_Bool_flip", "flow_Bool_swap", "flow_Bool_ratio", "flow_BoolNorm_none", "flow_BoolNorm_flip",
        "flow_BoolNorm_swap", "flow_BoolNorm_ratio", "flowRes_Bool_none", "flowRes_Bool_ratio",
        "flowRes_BoolNorm_none", "flowRes_BoolNorm_ratio", "flowDive_Bool", "flowDive_BoolNorm", "flowDive_Bool_Mv",
        "flowDive_BoolNorm_Mv", "flowDive_Bool_Cb", "flowDive_BoolNorm_Cb", "flowDive_Bool_Mv_Cb",
        "flowDive_BoolNorm_Mv_Cb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DetectedFlow flow = parallelArcs();
    // The flags and the vectors vary separately: a case with uncosted booleans keeps the values in
    // boolCost and only clears the flag.
    flow.hasArcCosts = c.arcCosts;
    flow.hasBoolCosts = c.boolCosts;
    // These four vectors share the boolean as index, so they are emptied together.
    if (!c.booleans) {
      flow.boolNodes.clear();
      flow.boolArcs.clear();
      flow.boolCost.clear();
      flow.boolSumBools.clear();
    }
    if (!c.sumBools) {
      flow.sumBoolMembers.clear();
      flow.sumBoolCapacity.clear();
      // Empties the group list of each boolean but keeps one entry per boolean, so the vector
      // still matches boolNodes. Without booleans the loop has nothing to do.
      for (auto& groups : flow.boolSumBools) groups.clear();
    }
    FlowTask task(flow);
    task.factory().addFlowMoves(task.pool);
    EXPECT_EQ(namesOf(task.pool), c.expected);
    for (std::size_t i = 0; i < task.pool.size(); ++i) {
      // A cast to a reference throws when the pool holds something other than a Move, which fails
      // the test instead of skipping the entry.
      auto& move = dynamic_cast<Move&>(task.pool.at(i));
      EXPECT_EQ(move.statistics().initialRate, 1u) << move.name();
      EXPECT_FALSE(move.isAmplifiable()) << move.name();
      EXPECT_EQ(move.bonus(), 1.0) << move.name();
    }
  }
}

TEST(FlowMovesTest, FactoryReadsItsParameters) {
  {
    FlowTask task(parallelArcs());
    task.parameters.setBool("flowMovesEnabled", false);
    task.factory().addFlowMoves(task.pool);
    EXPECT_EQ(task.pool.size(), 0u);
  }
  {
    FlowTask task(parallelArcs());
    // The constructor of the task has just made the structure; dropping it stands for a model in
    // which no flow was found. The factory must then add nothing.
    task.structures.flowStructure.reset();
    task.factory().addFlowMoves(task.pool);
    EXPECT_EQ(task.pool.size(), 0u);
  }
  {
    FlowTask task(parallelArcs());
    task.parameters.setInt("moveFlowRatio", 37);
    task.parameters.setInt("moveFlowDivingDepth", 4);
    task.factory().addFlowMoves(task.pool);
    // Fatal on purpose: the fixed positions below are valid only in the full pool. Position 0 is
    // the first relaxed move, 16 the first residual one and 37 the last dive.
    ASSERT_EQ(task.pool.size(), 38u);
    const auto& relaxed = dynamic_cast<const MoveFlowRelaxed&>(task.pool.at(0));
    EXPECT_EQ(relaxed.k(), 8u);
    EXPECT_EQ(relaxed.flowRatio(), 37);
    EXPECT_EQ(dynamic_cast<const MoveFlowResidual&>(task.pool.at(16)).flowRatio(), 37);
    EXPECT_EQ(dynamic_cast<const MoveFlowDiving&>(task.pool.at(37)).maxDives(), 4u);
  }
  {
    FlowTask task(parallelArcs());
    task.parameters.setInt("targetingLevel", 11);
    try {
      task.factory().addFlowMoves(task.pool);
      // FAIL leaves the test function, so a factory that accepts the level is reported here and
      // never reaches the comparison of messages.
      FAIL() << "a targeting rate of 110 was accepted";
    } catch (const KernelError& e) {
      EXPECT_STREQ(e.what(), "Targeting rate must be smaller than 100.");
    }
  }
}

// The structures built over shared structures that hold a flow get the
// flow-move structure, and the pool ends with the flow moves.
TEST(FlowMovesTest, SharedFlowGivesTheStructureAndTheLastMovesOfThePool) {
  FlowModelBuilder b;
  const NodeIndex x = b.floatVar(0, 10);
  const NodeIndex y = b.floatVar(0, 10);
  // Equal bounds make this row an equality: x and y together carry exactly 5.
  b.sum({x, y}, 5, 5, true);
  const NodeIndex open = b.boolVar();
  // This link makes open the switch of x: with open at 0 the product is 0 and x must be 0, with
  // open at 1 x may reach 10. The arc y has no switch.
  b.compare(kind::kDoubleLeq, x, b.product(open, 10, 0, 10));
  KernelDag kernel = b.build(b.scalarSum({x, y, open}, {1, 2, 3}));
  BParameters parameters(nullptr);
  parameters.registerParameters();
  RulesNetworkParameters rulesParameters;
  StructureDetection detection;
  LsSharedStructures shared;
  buildSharedStructures(shared, kernel, parameters, rulesParameters, detection);
  ASSERT_NE(shared.flow(), nullptr);
  Dag dag(kernel, nullptr, DagSettings{});
  RandomGenerator random(3);
  MoveStructures structures(dag, random, shared);
  ASSERT_NE(structures.flowStructure, nullptr);
  // Compares addresses: the structure must refer to the shared record itself and not to a copy.
  EXPECT_EQ(structures.flowStructure->flow, shared.flow());

  // The expected names come from the factory itself, run on a separate pool, so this test checks
  // only their place in the full pool and need not change when variants do.
  Pool flowOnly;
  MoveFactory factory{parameters, flowOnly, dag, random, structures};
  factory.addFlowMoves(flowOnly);
  const std::vector<std::string> flowNames = namesOf(flowOnly);
  ASSERT_FALSE(flowNames.empty());
  Pool pool;
  MoveFactory{parameters, pool, dag, random, structures}.fillPool();
  const std::vector<std::string> all = namesOf(pool);
  // Shows that the full pool holds other moves too, and keeps the iterator below from starting
  // before the beginning, hence the fatal check.
  ASSERT_GT(all.size(), flowNames.size());
  EXPECT_EQ(std::vector<std::string>(all.end() - static_cast<std::ptrdiff_t>(flowNames.size()), all.end()),
            flowNames);
}

// The group admits two booleans. Switching on 0 and then 2 fills it, so the remaining free boolean
// 1 goes off, its arc closes, and a later attempt to switch it on fails.
TEST(FlowMovesTest, SwitchingOnFillsTheGroupAndClosesTheArcsOfTheRest) {
  const DetectedFlow flow = parallelArcs();
  FlowBoolState state(flow);
  EXPECT_EQ(statesOf(state, 3), (std::vector<std::int32_t>{kFree, kFree, kFree}));
  EXPECT_TRUE(state.switchOn(0));
  EXPECT_EQ(state.count(0), 1);
  EXPECT_EQ(statesOf(state, 3), (std::vector<std::int32_t>{kOn, kFree, kFree}));
  // Switching on a boolean that is already on succeeds without counting it twice; a second count
  // would fill the group and turn the others off too early.
  EXPECT_TRUE(state.switchOn(0));
  EXPECT_EQ(state.count(0), 1);
  EXPECT_TRUE(state.switchOn(2));
  EXPECT_EQ(statesOf(state, 3), (std::vector<std::int32_t>{kOn, kOff, kOn}));
  EXPECT_TRUE(state.isClosed(1));
  EXPECT_FALSE(state.isClosed(0));
  // isClosed takes an arc, not a boolean: arc 3 has no boolean and stays open whatever the group
  // does.
  EXPECT_FALSE(state.isClosed(3));
  EXPECT_FALSE(state.switchOn(1));
  // A reset has to undo all three effects: the states, the closed arcs and the count of the group.
  state.reset();
  EXPECT_EQ(statesOf(state, 3), (std::vector<std::int32_t>{kFree, kFree, kFree}));
  EXPECT_FALSE(state.isClosed(1));
  EXPECT_EQ(state.count(0), 0);
}

// Forced-true booleans are applied before forced-false ones, and a conflict leaves the state as it
// stood. With {0, 1, 2} forced true, 0 and 1 fill the group, 2 goes off, and switching 2 on then
// fails with the first two still on.
TEST(FlowMovesTest, ForcedBooleansConflictOrApply) {
  struct Case {
    std::vector<std::int32_t> forcedTrue;
    std::vector<std::int32_t> forcedFalse;
    bool accepted;
    std::vector<std::int32_t> states;
  };
  const Case cases[] = {
      {{1}, {2}, true, {kFree, kOn, kOff}},
      {{0}, {0}, false, {kOn, kFree, kFree}},
      {{0, 1, 2}, {}, false, {kOn, kOn, kOff}},
  };
  for (const Case& c : cases) {
    DetectedFlow flow = parallelArcs();
    flow.forcedTrue = c.forcedTrue;
    flow.forcedFalse = c.forcedFalse;
    FlowBoolState state(flow);
    EXPECT_EQ(state.applyForced(), c.accepted);
    EXPECT_EQ(statesOf(state, 3), c.states);
  }
}

TEST(FlowMovesTest, RandomFixingFollowsTheRatioAndTheTentativeValues) {
  const DetectedFlow flow = parallelArcs();
  const KernelDag kernel = parallelArcsKernel();
  Dag dag(kernel, nullptr, DagSettings{});
  // Left uncommitted on purpose: y0 stays a modified decision, the only one, which is what
  // fixModified picks up further down.
  dag.setScalarValue(kY0, 1);
  FlowBoolState state(flow);
  RandomGenerator rng(5);
  // Above 99: no draw, every boolean free.
  ASSERT_TRUE(state.fixRandom(dag, rng, 100));
  // The generator's state still equals its seed, which proves that nothing was drawn.
  EXPECT_EQ(rng.state(), 5u);
  EXPECT_EQ(statesOf(state, 3), (std::vector<std::int32_t>{kFree, kFree, kFree}));
  // 99: one draw per boolean, every one free.
  ASSERT_TRUE(state.fixRandom(dag, rng, 99));
  EXPECT_NE(rng.state(), 5u);
  EXPECT_EQ(statesOf(state, 3), (std::vector<std::int32_t>{kFree, kFree, kFree}));
  // Below 0: every boolean takes its tentative value.
  ASSERT_TRUE(state.fixRandom(dag, rng, -1));
  // y0 is on because its tentative value is 1. The others are off because theirs are 0, not
  // because of the group, which still has room for one.
  EXPECT_EQ(statesOf(state, 3), (std::vector<std::int32_t>{kOn, kOff, kOff}));
  // Only the modified boolean is fixed by fixModified.
  ASSERT_TRUE(state.fixModified(dag));
  // Booleans 1 and 2 were off after the previous call and are free now, so each fixing starts from
  // a fresh state.
  EXPECT_EQ(statesOf(state, 3), (std::vector<std::int32_t>{kOn, kFree, kFree}));
  // A forced-false boolean at 1 conflicts.
  DetectedFlow forced = parallelArcs();
  // A ratio of -1 fixes every boolean, so the conflict on boolean 0 does not depend on the draws.
  forced.forcedFalse = {0};
  FlowBoolState conflicting(forced);
  EXPECT_FALSE(conflicting.fixRandom(dag, rng, -1));
  EXPECT_FALSE(conflicting.fixModified(dag));
}

// Arc 0 of capacity 2 here, so that normalised costs differ from flat ones.
TEST(FlowMovesTest, RelaxedNetworkCostsFollowTheBooleansAndTheMode) {
  DetectedFlow flow = parallelArcs();
  // The normalised cost of boolean 0 becomes 5 / 2 = 2.5. With a capacity of 1 it would stay 5 and
  // the two modes could not be told apart.
  flow.arcCapacity[0] = 2;
  RelaxedFlowNetwork network(flow);
  FlowBoolState state(flow);
  state.switchOff(1);  // closes arc 1
  // Only one of the two places in the group is taken, so boolean 0 remains free. The three
  // booleans now cover the three states: free, off and on.
  ASSERT_TRUE(state.switchOn(2));
  // Reads the problem anew at each call, so the same lambda shows the costs after every change.
  const auto costs = [&network] {
    std::vector<double> c;
    for (std::uint32_t i = 0; i < 4; ++i) c.push_back(network.simplex().problem().cost(i));
    return c;
  };
  network.setCapacities(state);
  // The closed arc 1 gets cost 0 along with capacity 0; the open arcs get their plain arc costs.
  EXPECT_EQ(costs(), (std::vector<double>{1, 0, 3, 10}));
  EXPECT_EQ(network.simplex().problem().upper(1), 0);
  EXPECT_EQ(network.simplex().problem().upper(0), 2);
  // Only the free boolean 0 adds its cost.
  network.addBoolCosts(false, state);
  EXPECT_EQ(costs(), (std::vector<double>{6, 0, 3, 10}));
  // Restores the plain arc costs, dropping the 5 added to arc 0. The normalised cost then gives 1
  // + 2.5 = 3.5.
  network.setCapacities(state);
  network.addBoolCosts(true, state);
  EXPECT_EQ(costs(), (std::vector<double>{3.5, 0, 3, 10}));
  RandomGenerator rng(9);
  network.setRandomCosts(rng);
  for (double c : costs()) {
    // The round trip through an integer leaves a cost unchanged only if it is whole, so the random
    // costs are integers from 0 to 999.
    EXPECT_EQ(c, static_cast<double>(static_cast<std::int64_t>(c)));
    EXPECT_GE(c, 0);
    EXPECT_LE(c, 999);
  }
  // The open arcs can carry 2 + 1 + 3 = 6 units for a demand of 3, so a solution exists whatever
  // costs were drawn.
  ASSERT_TRUE(network.solve(nullptr));
  EXPECT_TRUE(network.flowsValid());
  network.setCapacities(state);
  // Flows belong to the capacities they were solved for: setting capacities makes them stale until
  // the next solve, even when the states have not changed.
  EXPECT_FALSE(network.flowsValid());
}

// Committed flows 1, 0, 0, 2 with y0 at 1: the residual arcs' room and
// costs for each cost flag set.
TEST(FlowMovesTest, ResidualNetworkPricesRoomAndFlowByTheCostFlags) {
  const DetectedFlow flow = parallelArcs();
  const KernelDag kernel = parallelArcsKernel();
  Dag dag(kernel, nullptr, DagSettings{});
  dag.setScalarValue(0, 1);
  dag.setScalarValue(3, 2);
  dag.setScalarValue(kY0, 1);
  // The flows 1 + 0 + 0 + 2 meet the demand of 3. They are committed because they are the flow
  // around which the residual arcs are built.
  dag.commit();
  struct Case {
    std::uint32_t flags;
    std::int32_t closedBool;  // -1: none
    std::vector<double> forwardCosts;
    std::vector<double> backwardCosts;
    std::vector<double> newFlows;
  };
  constexpr std::uint32_t A = ResidualFlowNetwork::kArcCosts;
  constexpr std::uint32_t B = ResidualFlowNetwork::kBoolCosts;
  constexpr std::uint32_t C = ResidualFlowNetwork::kNormalisedBoolCosts;
  // Arc 0 is full, so its forward cost is 0, and undoing its unit earns -1, or -6 with its
  // boolean. Arc 1 costs 2, or 2 + 6 = 8 with its boolean. With arc costs alone, the two units on
  // arc 3 move to arcs 1 and 2 and save 8 + 7 = 15; with both costs only arc 1, at 8 against 10,
  // is worth opening.
  const Case cases[] = {
      {A, -1, {0, 2, 3, 10}, {-1, 0, 0, -10}, {1, 1, 1, 0}},
      // Opening arc 2 for 3 + 7 saves nothing against the last arc.
      {A | B, -1, {0, 8, 10, 10}, {-6, 0, 0, -10}, {1, 1, 0, 1}},
      // Only the booleans are priced: y0's unit goes to the last arc.
      {B | C, -1, {0, 6, 7, 0}, {-5, 0, 0, 0}, {0, 0, 0, 3}},
      {A | B, 2, {0, 8, 0, 10}, {-6, 0, 0, -10}, {1, 1, 0, 1}},
      // A closed arc sheds its flow: its backward arc is forced full.
      {A, 0, {0, 2, 3, 10}, {0, 0, 0, -10}, {0, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flags " << c.flags << ", closed boolean " << c.closedBool);
    ResidualFlowNetwork network(flow);
    FlowBoolState state(flow);
    // The test on the sign keeps -1 from becoming a huge unsigned index.
    if (c.closedBool >= 0) state.switchOff(static_cast<std::uint32_t>(c.closedBool));
    ASSERT_TRUE(network.setUp(dag, c.flags, state));
    EXPECT_EQ(network.dagFlow(), (std::vector<double>{1, 0, 0, 2}));
    // Each arc i has two residual arcs: 2i adds flow and 2i + 1 takes flow back.
    const NetworkSimplex::Problem& p = network.simplex().problem();
    for (std::uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(p.cost(2 * i), c.forwardCosts[i]) << "forward " << i;
      EXPECT_EQ(p.cost(2 * i + 1), c.backwardCosts[i]) << "backward " << i;
      const bool closed = static_cast<std::int32_t>(i) == c.closedBool;
      // Arc 3 with flow 2 of 3 has room for 1 more unit and can give back 2. On a closed arc the
      // backward lower bound equals the flow, which leaves the solver no choice but to empty it.
      EXPECT_EQ(p.upper(2 * i), closed ? 0 : flow.arcCapacity[i] - network.dagFlow()[i]);
      EXPECT_EQ(p.upper(2 * i + 1), network.dagFlow()[i]);
      EXPECT_EQ(p.lower(2 * i + 1), closed ? network.dagFlow()[i] : 0);
    }
    ASSERT_TRUE(network.solve(nullptr));
    // newFlows holds the resulting flow on each original arc, not the change on the residual ones.
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_NEAR(network.newFlows()[i], c.newFlows[i], 1e-9) << "arc " << i;
  }
}

TEST(FlowMovesTest, ResidualMoveNeedsAFeasibleSolutionAndImprovesIt) {
  FlowTask task(parallelArcs());
  MoveFlowResidual move(1, task.dag, task.random, task.flowStructure(), 0, 1, 10);
  EXPECT_EQ(move.name(), "flowRes_Arc_none");
  // Nothing flows: the sum of the arcs is violated.
  task.dag.commit();
  ASSERT_NE(task.dag.commitEngine().nbViolatedConstraints(), 0u);
  EXPECT_FALSE(move.apply(nullptr));
  // A refused move must leave no decision modified, or the next move would start from a solution
  // nobody chose.
  EXPECT_TRUE(task.dag.commitEngine().modifiedDecisions().empty());
  // Everything on the expensive arc: the move sends it over the unit arcs.
  task.dag.setScalarValue(3, 3);
  // All three booleans are on although the record's group admits two. The kernel has no such
  // constraint, so the start counts as feasible.
  for (NodeIndex y = kY0; y < kY0 + 3; ++y) task.dag.setScalarValue(y, 1);
  task.dag.commit();
  ASSERT_EQ(task.dag.commitEngine().nbViolatedConstraints(), 0u);
  ASSERT_TRUE(move.apply(nullptr));
  const std::vector<double> expected = {1, 1, 1, 0};
  for (NodeIndex x = 0; x < 4; ++x) EXPECT_NEAR(task.dag.tValue(x), expected[x], 1e-9) << "x" << x;
  move.onOutcome(MoveOutcome::Improved, true);
  // The objective falls from 3 * 10 + 18 = 48 to 6 + 18 = 24. The booleans cost the same before
  // and after, as this variant prices arcs only.
  EXPECT_NEAR(task.dag.value(kObjective), 1 + 2 + 3 + 5 + 6 + 7, 1e-9);
}

TEST(FlowMovesTest, RelaxedFlipNeedsAsManyCandidatesAsItFlips) {
  FlowTask task(parallelArcs());
  task.dag.commit();
  // Eight flips are asked for and the network has three booleans, so the move refuses.
  MoveFlowRelaxed flip(8, 1, 50, task.structures.basicMoveStructure, task.structures.targeting, 10,
                       task.flowStructure(), 0, 1);
  EXPECT_EQ(flip.name(), "flow_Arc_flip");
  EXPECT_FALSE(flip.apply(nullptr));
  EXPECT_TRUE(task.dag.commitEngine().modifiedDecisions().empty());
  // k = 1: one flip decides one boolean, the flow follows.
  MoveFlowRelaxed one(1, 1, 0, task.structures.basicMoveStructure, task.structures.targeting, 10,
                      task.flowStructure(), 0, 1);
  EXPECT_EQ(one.bonus(), 4.0);
  // The committed start has no flow and violates the sum, yet this move applies: unlike the
  // residual move, it does not need a feasible solution.
  ASSERT_TRUE(one.apply(nullptr));
  // 3 is no valid boolean and means that none was found, which the assertion after the loop
  // rejects.
  std::uint32_t flipped = 3;
  for (std::uint32_t b = 0; b < 3; ++b) {
    if (task.flowStructure().boolState.state(b) != kFree) flipped = b;
  }
  ASSERT_LT(flipped, 3u);
  // Every boolean was at 0, so a flip can only turn one on.
  EXPECT_EQ(task.flowStructure().boolState.state(flipped), kOn);
  // The other unit arcs are open and cheaper than the last arc.
  for (NodeIndex x = 0; x < 3; ++x) EXPECT_NEAR(task.dag.tValue(x), 1, 1e-9);
  // All three unit arcs carry flow, so all three booleans are written as 1, the two the move left
  // free included. The group's limit of two does not bind this move.
  for (NodeIndex y = kY0; y < kY0 + 3; ++y) EXPECT_EQ(task.dag.tValue(y), 1);
}

// Each dive switches one boolean on; the second fills the group and turns the third off. The flow
// then fits, provided that the maximum has not been passed: a maximum of 0 stops with one boolean
// on, and 1 stops with two.
TEST(FlowMovesTest, DivingSwitchesBooleansOnUntilTheGroupHolds) {
  struct Case {
    std::uint32_t maxDives;
    bool cheapestFirst;
    bool accepted;
    std::uint32_t on;
    std::uint32_t off;
  };
  const Case cases[] = {
      {0, false, false, 1, 0},  // the first dive passes the maximum
      {1, false, false, 2, 1},  // the second dive switches the third off
      {2, false, true, 2, 1},
      {30, true, true, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "max dives " << c.maxDives << (c.cheapestFirst ? ", cheapest" : ""));
    FlowTask task(parallelArcs());
    task.dag.commit();
    MoveFlowDiving move(1, task.dag, task.random, task.flowStructure(), 0, false, c.cheapestFirst, c.maxDives);
    EXPECT_EQ(move.apply(nullptr), c.accepted);
    // The state is shared through the flow structure and keeps what the last move left, even a
    // refused one, which lets the test see how far the dives went.
    const FlowBoolState& state = task.flowStructure().boolState;
    std::uint32_t on = 0;
    std::uint32_t off = 0;
    for (std::uint32_t b = 0; b < 3; ++b) {
      on += state.state(b) == kOn ? 1 : 0;
      off += state.state(b) == kOff ? 1 : 0;
    }
    EXPECT_EQ(on, c.on);
    EXPECT_EQ(off, c.off);
    // A refused dive is checked only for its boolean states, not for flows.
    if (!c.accepted) continue;
    // Two unit arcs and one unit on the last arc; the booleans follow.
    double flowed = 0;
    for (std::uint32_t b = 0; b < 3; ++b) {
      const double x = task.dag.tValue(static_cast<NodeIndex>(b));
      EXPECT_NEAR(x, state.state(b) == kOn ? 1 : 0, 1e-9);
      EXPECT_EQ(task.dag.tValue(kY0 + b), state.state(b) == kOn ? 1 : 0);
      flowed += x;
    }
    // The two open unit arcs carry 2 of the 3 units, which leaves 1 for the arc without boolean.
    EXPECT_NEAR(task.dag.tValue(3), 1, 1e-9);
    EXPECT_NEAR(flowed, 2, 1e-9);
    // With arc costs 1, 2 and 3, cheapest first must choose booleans 0 and 1. In the other cases
    // the test fixes only how many are on, not which.
    if (c.cheapestFirst) {
      EXPECT_EQ(state.state(0), kOn);
      EXPECT_EQ(state.state(1), kOn);
    }
  }
}

}  // namespace flow_moves_test
}  // namespace vorlan
