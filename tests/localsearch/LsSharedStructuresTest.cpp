/*
 * Runs buildSharedStructures over small kernels and compares the LsSharedStructures it fills with
 * values worked out from the models. A KernelSpec written by hand, or a model converted through
 * its graph, becomes a KernelDag; SharedSetUp then holds the inputs and the resulting record.
 * Parameters and detections have to be in place before the build, which reads the former and
 * consumes the latter. The record refers to the caller's kernel by address, so the kernel has to
 * stay alive while the record is used. The last two tests construct the move structures of a task,
 * once over the shared record and once without it.
 */
#include "localsearch/LsSharedStructures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/moves/targeting/ConstArrayShapes.h"
#include "core/RandomGenerator.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/ModelKernel.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/patterns/TypesFixedFields.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/solution/SolutionLoader.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/scalar/BoolMoveFixedFields.h"
#include "localsearch/moves/BuiltKernel.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/stock/StockSumIndex.h"
#include "localsearch/moves/targeting/TargetingIndex.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "model/ModelTestSupport.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace ls_shared_structures_test {

using testing_moves::buildKernel;
using testing_moves::KernelSpec;
using testing_moves::Row;

constexpr std::uint8_t B = KernelDag::kBooleanType;
constexpr std::uint8_t I = KernelDag::kIntegerType;
constexpr std::uint8_t F = KernelDag::kFloatType;

// 0, 1, 2 booleans; 3 = 2·x0 + 3·x1 + 4·x2 (weights); 4 = constant 5;
// 5 = leq(3, 4), the constraint; 6 = 5·x0 + 4·x1 + 3·x2, maximized.
KernelSpec knapsack() {
  // Operands are named by their position in this list, so inserting a row shifts the numbers used
  // by the constraints, the objectives and the expectations of the tests. The bounds follow from
  // the weights: 2 + 3 + 4 = 9 for node 3 and 5 + 4 + 3 = 12 for node 6. Node 5 has bounds 1 to 1
  // because a constraint must hold.
  KernelSpec spec{{{kind::kBoolean, B, 0, 1},
                   {kind::kBoolean, B, 0, 1},
                   {kind::kBoolean, B, 0, 1},
                   {kind::kScalarSum, I, 0, 9, {0, 1, 2}, {2, 3, 4}},
                   {kind::kConstant, I, 5, 5, {}, {}, 5},
                   {kind::kLeq, B, 1, 1, {3, 4}, {}, 0, true},
                   {kind::kScalarSum, I, 0, 12, {0, 1, 2}, {5, 4, 3}}}};
  spec.constraints = {5};
  spec.objectives = {6};
  spec.directions = {1};
  spec.nbPriorities = 1;
  return spec;
}

// 0 boolean, 1 integer; 2 = x0 + 2·x1; 3 = stock(2, 1); 4 = stock(2).
KernelSpec twoStocks() {
  // Node 2 reaches 1 + 2·10 = 21. It feeds both stocks, and node 1 is in addition a direct operand
  // of node 3; that direct use adds no entry to the occurrences expected below.
  return {{{kind::kBoolean, B, 0, 1},
           {kind::kInteger, I, 0, 10},
           {kind::kScalarSum, I, 0, 21, {0, 1}, {1, 2}},
           {kind::kStock, F, 0, 100, {2, 1}},
           {kind::kStock, F, 0, 100, {2}}}};
}

// Inputs and output of one build, kept together because the record holds the address of
// rulesParameters. Members are destroyed in reverse order, so `shared` goes before the parameters
// it refers to.
struct SharedSetUp {
  BParameters parameters{nullptr};
  RulesNetworkParameters rulesParameters;
  StructureDetection detection;
  LsSharedStructures shared;

  // Registration comes first so that a test can override a parameter by name between construction
  // and build().
  SharedSetUp() { parameters.registerParameters(); }
  // May be called again on the same object, which rebuilds `shared` in place. The detection is
  // consumed by a call, so a test that needs one assigns it just before. The kernel is not const
  // because the build stores a pointer in it.
  void build(KernelDag& kernel, const std::vector<std::vector<std::uint32_t>>& setClasses = {},
             const std::vector<std::vector<std::uint32_t>>& listClasses = {}) {
    buildSharedStructures(shared, kernel, parameters, rulesParameters, detection, setClasses, listClasses);
  }
};

std::vector<StockSumOccurrence> occurrencesOf(const StockSumIndex& index) { return index.occurrences(); }

TEST(LsSharedStructuresTest, BuildsEveryMemberOverTheKernel) {
  KernelDag kernel = buildKernel(knapsack());
  SharedSetUp s;
  // Has to precede the build, which puts the value it reads into the record.
  s.parameters.setInt("feasibilityComparatorType", 2);
  s.build(kernel);
  const LsSharedStructures& shared = s.shared;
  EXPECT_EQ(shared.feasibilityComparatorType, 2);
  ASSERT_NE(shared.rootSolution, nullptr);
  // Comparing addresses shows that the solution works on the caller's kernel and not on a copy.
  EXPECT_EQ(&shared.rootSolution->kernel(), &kernel);
  EXPECT_EQ(shared.rootSolution->nbDecisions(), 3u);
  ASSERT_NE(shared.decisionBitsets, nullptr);
  EXPECT_TRUE(shared.decisionBitsets->decisions().empty());
  ASSERT_NE(shared.boolMoveFixedFields, nullptr);
  EXPECT_EQ(&shared.boolMoveFixedFields->kernel(), &kernel);
  EXPECT_TRUE(shared.boolMoveFixedFields->advancedMovesEnabled());
  ASSERT_NE(shared.basicMoveFixedFields, nullptr);
  EXPECT_EQ(shared.basicMoveFixedFields->decisionRecords().size(), 3u);
  ASSERT_NE(shared.constArrayShapes, nullptr);
  // The link goes both ways: the kernel gets a plain pointer to shapes that the record owns, so
  // that pointer is good only as long as the record keeps them.
  EXPECT_EQ(kernel.constArrayShapes, shared.constArrayShapes.get());
  ASSERT_NE(shared.targetingIndex, nullptr);
  // Seven nodes fit in one 32-bit word, and a word of 0 means that no node is marked.
  EXPECT_EQ(shared.targetingIndex->markedNodes().words, std::vector<std::uint32_t>{0});
  ASSERT_NE(shared.stockSumIndex, nullptr);
  ASSERT_NE(shared.stockSumIndex2, nullptr);
  // Two separate objects, because the two stock structures of a task take one index each.
  EXPECT_NE(shared.stockSumIndex.get(), shared.stockSumIndex2.get());
  ASSERT_NE(shared.rulesNetworkFixedFields, nullptr);
  EXPECT_EQ(&shared.rulesNetworkFixedFields->kernel(), &kernel);
  EXPECT_EQ(&shared.rulesNetworkFixedFields->parameters(), &s.rulesParameters);
  // The detection record is consumed.
  EXPECT_EQ(s.detection.rules.matrices, nullptr);
}

TEST(LsSharedStructuresTest, TheCollectionRecordExistsForModelsWithCollectionsOnly) {
  KernelDag knapsackKernel = buildKernel(knapsack());
  SharedSetUp without;
  without.build(knapsackKernel);
  EXPECT_EQ(without.shared.collectionVarFixedFields, nullptr);
  EXPECT_EQ(without.shared.listFixedEnds, nullptr);

  // Sets 0 and 2, list 1, under one partition.
  testing_collections::CollectionModel model;
  // The first field of a collection tells a list (true) from a set (false), which makes collection
  // 1 the list.
  model.nbValues = 4;
  model.collections = {{false, std::nullopt, {}, {}}, {true, std::nullopt, {}, {}}, {false, std::nullopt, {}, {}}};
  model.families = {{{0, 1, 2}, testing_collections::Tie::Partition}};
  testing_collections::CollectionContext m(model);
  SharedSetUp with;
  // One class of exchangeable sets is passed, in the order 2, 0, and no class of lists. The
  // exchange table has to give back that same order.
  with.build(m.kernel(), {{2, 0}}, {});
  const LsSharedStructures& shared = with.shared;
  ASSERT_NE(shared.collectionVarFixedFields, nullptr);
  ASSERT_NE(shared.listFixedEnds, nullptr);
  const CollectionVarFixedFields& record = *shared.collectionVarFixedFields;
  EXPECT_EQ(&record.kernel(), &m.kernel());
  EXPECT_EQ(record.listFixedEnds, shared.listFixedEnds.get());
  EXPECT_EQ(shared.listFixedEnds->nbLists(), 1u);
  // The fixed-ends record exists as soon as there are collections, even when no end of a list is
  // fixed.
  EXPECT_TRUE(shared.listFixedEnds->empty());
  EXPECT_EQ(record.exchangeTable(), (std::vector<std::vector<std::uint32_t>>{{2, 0}}));
  EXPECT_EQ(record.setClassOf(0), 0);
  EXPECT_EQ(record.setClassOf(1), 0);
  // Although no list class was passed, the single list still forms a class of its own.
  EXPECT_EQ(record.listClasses(), (std::vector<std::vector<std::uint32_t>>{{1}}));
  EXPECT_EQ(record.linkedVariableSets.count(), 2u);

  // A second set-up over a model without collections drops them.
  with.build(knapsackKernel);
  EXPECT_EQ(with.shared.collectionVarFixedFields, nullptr);
  EXPECT_EQ(with.shared.listFixedEnds, nullptr);
}

// Sets S and T over 0 .. 5 under a partition, built from a model through
// its graph: with `linked`, contains(S, 3) <= contains(T, 5) is a
// membership relation of the record; with `typed`, at most two distinct
// types W[v] in S make one type over S, which the record points at.
TEST(LsSharedStructuresTest, TheDetectionsOnTheGraphReachTheCollectionRecord) {
  // The four combinations show that the two detections are independent: switching one on must not
  // change what the other reports.
  for (const bool linked : {false, true}) {
    for (const bool typed : {false, true}) {
      SCOPED_TRACE(testing::Message() << "linked " << linked << ", typed " << typed);
      ModelBuilder b;
      const std::uint32_t s = b.set(6);
      const std::uint32_t t = b.set(6);
      b.model.addConstraint(b.node(op::kPartition, {s, t}));
      if (linked) {
        // Between two 0/1 values, <= is an implication: if 3 is in S, then 5 must be in T.
        b.model.addConstraint(b.node(op::kLeq, {b.node(op::kContains, {s, b.integer(3)}),
                                                b.node(op::kContains, {t, b.integer(5)})}));
      }
      if (typed) {
        // Values 0 to 5 map to types 0, 0, 1, 1, 2, 2. The set {0, 1, 2} has types 0 and 1 and
        // meets the bound of two, while {0, 2, 4} has three types and breaks it.
        const std::uint32_t table = b.intArray({0, 0, 1, 1, 2, 2});
        const std::uint32_t type = b.lambda([&](std::uint32_t v) { return b.node(op::kAt, {table, v}); });
        const std::uint32_t count = b.node(op::kCount, {b.node(op::kDistinct, {s, type})});
        b.model.addConstraint(b.node(op::kLeq, {count, b.integer(2)}));
      }
      b.model.addObjective(b.node(op::kCount, {s}), ObjectiveDirection::Minimize);
      testing_kernel::ConvertedModel converted(b.model);
      SharedSetUp setUp;
      KernelConstruction built = constructKernel(converted.graph(), setUp.parameters);
      // The graph conversion returns its detections beside the kernel. They have to be moved into
      // the set-up before the build, or the record would be built from an empty detection.
      setUp.detection = std::move(built.detection);
      setUp.build(*built.kernel);
      const LsSharedStructures& shared = setUp.shared;
      ASSERT_NE(shared.collectionVarFixedFields, nullptr);
      // The record of types is there even when no type was detected; its list is then empty.
      ASSERT_NE(shared.typesFixedFields, nullptr);
      const CollectionVarFixedFields& record = *shared.collectionVarFixedFields;
      EXPECT_EQ(record.types, shared.typesFixedFields.get());
      EXPECT_EQ(record.intersections, shared.intersectionFixedFields.get());
      EXPECT_EQ(record.hasMembershipRelations(), linked);
      EXPECT_EQ(record.setMembershipRelations().size(), linked ? 1u : 0u);
      EXPECT_TRUE(record.listMembershipRelations().empty());
      const TypesFixedFields& types = *shared.typesFixedFields;
      ASSERT_EQ(types.types.size(), typed ? 1u : 0u);
      if (typed) {
        // The integer table arrives as doubles, one type for each element of the set's range.
        EXPECT_EQ(types.types[0]->typeOfElement, (std::vector<double>{0, 0, 1, 1, 2, 2}));
        EXPECT_EQ(types.nbUpperBoundConstraints, 1u);
        // This is the right-hand side of the constraint count(distinct types) <= 2.
        EXPECT_EQ(types.maxUpperBound, 2);
      }
    }
  }
}

TEST(LsSharedStructuresTest, BothStockIndexesHoldTheSameContent) {
  KernelDag kernel = buildKernel(twoStocks());
  SharedSetUp s;
  s.build(kernel);
  for (const StockSumIndex* index : {s.shared.stockSumIndex.get(), s.shared.stockSumIndex2.get()}) {
    EXPECT_EQ(index->stocks(), (std::vector<NodeIndex>{3, 4}));
    // A bit per node: node 2, the only sum under a stock, gives 1 << 2 in the first word.
    EXPECT_EQ(index->sums().words, std::vector<std::uint32_t>{1u << 2});
    // Offsets of the occurrences by node, with one entry more than the five nodes. Node 0 owns the
    // range 0 to 2 and node 1 the range 2 to 4; nodes 2, 3 and 4 have equal start and end, so they
    // own none.
    EXPECT_EQ(index->rowStart(), (std::vector<std::uint32_t>{0, 2, 4, 4, 4, 4}));
    // Nodes 0 and 1 are each listed once per stock that they reach through the sum. The last
    // number is the child's position in that sum: 0 for node 0 and 1 for node 1.
    EXPECT_EQ(occurrencesOf(*index),
              (std::vector<StockSumOccurrence>{{3, 0, 0}, {4, 0, 0}, {3, 0, 1}, {4, 0, 1}}));
  }
}

TEST(LsSharedStructuresTest, AModelWithoutStocksGivesTwoEmptyStockLists) {
  KernelDag kernel = buildKernel(knapsack());
  SharedSetUp s;
  s.build(kernel);
  for (const StockSumIndex* index : {s.shared.stockSumIndex.get(), s.shared.stockSumIndex2.get()}) {
    EXPECT_TRUE(index->stocks().empty());
    EXPECT_TRUE(index->occurrences().empty());
    // Seven nodes and the closing offset make eight zeros, so a lookup by node still works and
    // finds an empty range.
    EXPECT_EQ(index->rowStart(), std::vector<std::uint32_t>(8, 0));
  }
}

TEST(LsSharedStructuresTest, AdvancedBoolMovesNeedTheirSwitchAndOneOfTheirMoves) {
  struct Case {
    bool advanced, sequence, ejectionChain, binPacking;
    bool expected;
  };
  // The expected value is advanced && (sequence || ejectionChain || binPacking). Three rows turn
  // on a single move, and the last row shows that all three moves count for nothing without the
  // main switch.
  const Case cases[] = {
      {true, true, true, true, true},     {true, false, false, false, false},
      {true, true, false, false, true},   {true, false, true, false, true},
      {true, false, false, true, true},   {false, true, true, true, false},
  };
  KernelDag kernel = buildKernel(knapsack());
  for (const Case& c : cases) {
    SharedSetUp s;
    s.parameters.setBool("advancedBoolMovesEnabled", c.advanced);
    s.parameters.setBool("moveSequenceEnabled", c.sequence);
    s.parameters.setBool("moveEjectionChainEnabled", c.ejectionChain);
    s.parameters.setBool("moveBinPackingEnabled", c.binPacking);
    s.build(kernel);
    const BoolMoveFixedFields& fields = *s.shared.boolMoveFixedFields;
    EXPECT_EQ(fields.advancedMovesEnabled(), c.expected)
        << c.advanced << c.sequence << c.ejectionChain << c.binPacking;
    // The constraint table follows the same decision: when the advanced moves are off it exists
    // but is disabled and holds no node.
    EXPECT_EQ(fields.constraintTable().enabled(), c.expected);
    // The three decisions, the weight sum and its leq; not the objective.
    EXPECT_EQ(fields.constraintTable().nbNodes(), c.expected ? 5u : 0u);
  }
}

// A parameter redefined with another type fails when it is read, which shows
// which of the three move switches the set-up reads: they are read in order
// up to the first one that is on, and none without the main switch.
TEST(LsSharedStructuresTest, ReadsTheMoveSwitchesUpToTheFirstOneOn) {
  struct Case {
    const char* retyped;
    bool advanced, sequence, ejectionChain;
    bool read;
  };
  // In the third row the sequence switch is on, so the retyped ejection chain switch is skipped
  // and the build succeeds. In the fourth the sequence switch is off, the ejection chain switch is
  // read next, and its int type makes the build throw.
  const Case cases[] = {
      {"moveSequenceEnabled", false, true, true, false},
      {"moveSequenceEnabled", true, true, true, true},
      {"moveEjectionChainEnabled", true, true, true, false},
      {"moveEjectionChainEnabled", true, false, true, true},
      {"moveBinPackingEnabled", true, false, true, false},
      {"moveBinPackingEnabled", true, false, false, true},
  };
  KernelDag kernel = buildKernel(knapsack());
  for (const Case& c : cases) {
    SharedSetUp s;
    s.parameters.setBool("advancedBoolMovesEnabled", c.advanced);
    s.parameters.setBool("moveSequenceEnabled", c.sequence);
    s.parameters.setBool("moveEjectionChainEnabled", c.ejectionChain);
    // Comes after the setBool calls because it replaces an entry that one of them may just have
    // written.
    s.parameters.define(c.retyped, ParameterEntry::make(AttributeValue(std::int32_t{1})));
    if (!c.read) {
      EXPECT_NO_THROW(s.build(kernel)) << c.retyped;
      continue;
    }
    try {
      s.build(kernel);
      // ADD_FAILURE records the failure and goes on, so the checks after the catch block still
      // run.
      ADD_FAILURE() << c.retyped << " was not read";
    } catch (const ApiError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("The attribute or parameter '") + c.retyped + "' is of type int, not bool.");
    }
    // What was built before the failing step stays.
    EXPECT_NE(s.shared.rootSolution, nullptr);
    EXPECT_NE(s.shared.decisionBitsets, nullptr);
    // The exception leaves a partly filled record: the switches are read before this member is
    // stored, and the rules network is built later still.
    EXPECT_EQ(s.shared.boolMoveFixedFields, nullptr);
    EXPECT_EQ(s.shared.rulesNetworkFixedFields, nullptr);
  }
}

TEST(LsSharedStructuresTest, ASecondSetUpReplacesEveryMember) {
  KernelDag first = buildKernel(twoStocks());
  KernelDag second = buildKernel(knapsack());
  SharedSetUp s;
  s.build(first);
  // The first kernel has stocks 3 and 4 and the second has none, so a stock index kept from the
  // first build would show up in the empty lists expected below.
  s.build(second);
  const LsSharedStructures& shared = s.shared;
  EXPECT_EQ(&shared.rootSolution->kernel(), &second);
  EXPECT_EQ(&shared.boolMoveFixedFields->kernel(), &second);
  EXPECT_EQ(&shared.targetingIndex->kernel(), &second);
  EXPECT_TRUE(shared.stockSumIndex->stocks().empty());
  EXPECT_TRUE(shared.stockSumIndex2->stocks().empty());
  EXPECT_EQ(&shared.rulesNetworkFixedFields->kernel(), &second);
}

// Counts how often an object is registered in a listener list. The cast to the listener base is
// needed because an object with several bases has a different address for each of them; comparing
// the unconverted address could miss it.
template <class Listener, class T>
std::size_t countOf(const std::vector<Listener*>& listeners, const T* item) {
  return static_cast<std::size_t>(std::count(listeners.begin(), listeners.end(), static_cast<const Listener*>(item)));
}

TEST(LsSharedStructuresTest, ATaskBuildsItsMoveStructuresOverTheSharedRecord) {
  KernelDag kernel = buildKernel(knapsack());
  SharedSetUp s;
  s.build(kernel);
  Dag dag(kernel, s.shared.rootSolution.get(), DagSettings{});
  RandomGenerator random(11);
  // Sizes taken before the structures exist, since the dag may already have listeners of its own.
  const std::size_t commitListeners = dag.commitEngine().commitListeners().size();
  const std::size_t priorityListeners = dag.priorityListeners().size();
  {
    // The inner scope ends the life of the structures while the dag is still alive, which makes
    // their deregistration visible afterwards.
    const MoveStructures structures(dag, random, s.shared);
    ASSERT_NE(structures.autonomousStructure, nullptr);
    EXPECT_EQ(&structures.autonomousStructure->table(), &s.shared.boolMoveFixedFields->constraintTable());
    EXPECT_EQ(&structures.autonomousStructure->random(), &random);
    // The autonomous structure refers to a sibling member of `structures`, so the enclosing object
    // has to stay where it was constructed.
    EXPECT_EQ(&structures.autonomousStructure->targeting(), &structures.targeting);
    // The knapsack's leq is the one tracked constraint.
    EXPECT_EQ(structures.autonomousStructure->trackedConstraints().size(), 1u);
    EXPECT_EQ(countOf(dag.commitEngine().commitListeners(), structures.autonomousStructure.get()), 1u);
    EXPECT_EQ(countOf(dag.priorityListeners(), structures.autonomousStructure.get()), 1u);
    EXPECT_EQ(&structures.basicMoveStructure.fixedFields(), s.shared.basicMoveFixedFields.get());
    ASSERT_NE(structures.stockStructure, nullptr);
    ASSERT_NE(structures.stockStructure2, nullptr);
    EXPECT_EQ(&structures.stockStructure->index(), s.shared.stockSumIndex.get());
    EXPECT_EQ(&structures.stockStructure2->index(), s.shared.stockSumIndex2.get());
    EXPECT_EQ(&structures.stockStructure->targeting(), &structures.targeting);
    EXPECT_EQ(&structures.stockStructure2->random(), &random);
    // Two commit listeners are added in total, and the autonomous structure is one of them.
    EXPECT_EQ(dag.commitEngine().commitListeners().size(), commitListeners + 2);
  }
  // Each structure took itself out of the context's lists.
  EXPECT_EQ(dag.commitEngine().commitListeners().size(), commitListeners);
  EXPECT_EQ(dag.priorityListeners().size(), priorityListeners);
}

TEST(LsSharedStructuresTest, TheScalarOnlyMoveStructuresLeaveTheOtherMembersNull) {
  KernelDag kernel = buildKernel(knapsack());
  const BasicMoveFixedFields fields(kernel);
  Dag dag(kernel, nullptr, DagSettings{});
  RandomGenerator random(11);
  // This constructor gets only the basic move fields, so there is no constraint table or stock
  // index from which to build the other members.
  const MoveStructures structures(dag, fields, random);
  EXPECT_EQ(structures.autonomousStructure, nullptr);
  EXPECT_EQ(structures.stockStructure, nullptr);
  EXPECT_EQ(structures.stockStructure2, nullptr);
}

}  // namespace
}  // namespace vorlan
