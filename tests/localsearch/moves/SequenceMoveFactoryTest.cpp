/*
 * Checks which moves and sequences the factory and the sequence builders put into a pool, and
 * under which names, stages and rates. Each task type bundles a model with its Dag, parameters and
 * move structures: scalar decisions, two plain collections, linked collections, or sets beside
 * lists. A test sets switches or removes a structure, calls a builder or an add method, and
 * compares names in pool order. That preparation has to come before the call, since the pool is
 * filled during it. One test also runs the search loop over a filled pool.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/PackingKernelRows.h"
#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/OracleFixture.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/scalar/ImplicationMoves.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/moves/SequenceBuilders.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/search/DefaultStrategies.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/HeuristicFixture.h"
#include "localsearch/search/Sequence.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace sequence_factory_test {

using testing_oracle::kBool;
using testing_oracle::kFloat;
using testing_oracle::kInf;
using testing_oracle::kInt;
using testing_oracle::ModelRow;
using Names = std::vector<std::string>;

// Booleans 0 and 1 in a sum fixed to one (no flip candidate) or in a free
// sum, integer 2, float 3, and the minimised sum of all four.
KernelDag mixedModel(bool freeBoolean) {
  // A row's position is its node index, which later rows use to name their terms: the booleans are
  // 0 and 1, the integer 2, the float 3, the sum of booleans 4 and the objective 5.
  std::vector<ModelRow> rows(2, ModelRow{kind::kBoolean, kBool, 0, 1});
  rows.push_back({kind::kInteger, kInt, 0, 5});
  rows.push_back({kind::kFloat, kFloat, 0, 1});
  if (freeBoolean) {
    rows.push_back({kind::kSum, kInt, 0, 2, {0, 1}});
  } else {
    // With both bounds at 1, flipping one boolean alone always breaks the sum.
    rows.push_back({kind::kSum, kInt, 1, 1, {0, 1}, {}, 0, true});
  }
  rows.push_back({kind::kSum, kFloat, -kInf, kInf, {0, 1, 2, 3}});
  return testing_oracle::buildKernel(rows, {{5, 0}}, 1);
}

struct Task {
  // The other members are initialised from the stored kernel, not from the parameter, which has
  // been moved from. Registering the parameters here lets the tests set switches right after
  // construction.
  explicit Task(KernelDag model) : kernel(std::move(model)) { parameters.registerParameters(); }
  // The factory works on the task's own members, so the task must outlive it. Passing the
  // heuristic is what allows sequences.
  MoveFactory factory() { return {parameters, pool, dag, random, structures, &heuristic}; }

  // The order of declaration matters: the fields, the solution and the Dag are built on the
  // kernel, and the heuristic and the move structures on the Dag.
  KernelDag kernel;
  BasicMoveFixedFields fields{kernel};
  RootSolution best{kernel};
  Dag dag{kernel, &best, DagSettings{}};
  RandomGenerator random{17};
  Heuristic heuristic{dag, random, best};
  MoveStructures structures{dag, fields, random};
  BParameters parameters{nullptr};
  Pool pool;
};

Names namesOf(const Pool& pool) {
  Names names;
  for (std::size_t i = 0; i < pool.size(); ++i) names.push_back(pool.at(i).name());
  return names;
}

// Keeps the pool order, so the expected lists in the tests fix the order of insertion too.
Names sequenceNames(const Pool& pool) {
  Names names;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    if (pool.at(i).kind() == ModifierKind::Sequence) names.push_back(pool.at(i).name());
  }
  return names;
}

// With the boolean sum fixed to one no flip has a candidate and only the simple flip remains. With
// the sum free, the flip joins in front of it. The sequence's own name and settings are the same
// in both cases.
TEST(SequenceBuildersTest, BoolSequenceWithoutFlipCandidatesHoldsTheSimpleFlipAlone) {
  struct Case {
    bool freeBoolean;
    Names moves;
  };
  for (const Case& c : {Case{false, {"1-SimpleFlip"}}, Case{true, {"1-Flip", "1-SimpleFlip"}}}) {
    Task task(mixedModel(c.freeBoolean));
    std::unique_ptr<Sequence> sequence =
        sequences::buildBoolSequence(task.heuristic, task.structures.basicMoveStructure, task.structures.targeting);
    EXPECT_EQ(sequence->name(), "8-MoveBoolSequence");
    ASSERT_EQ(sequence->stageCount(), 1u);
    const SequenceStage& stage = sequence->stage(0);
    // This is the 8 that the sequence's name starts with.
    EXPECT_EQ(stage.configuredAttempts(), 8u);
    EXPECT_EQ(stage.minSuccesses(), 2u);
    EXPECT_EQ(stage.toleratedCount(), 1u);
    EXPECT_TRUE(stage.infeasibleAllowed());
    EXPECT_EQ(namesOf(stage.pool()), c.moves) << "free boolean " << c.freeBoolean;
  }
}

TEST(SequenceBuildersTest, IntegerAndFloatSequencesHoldTheirScalarMoves) {
  Task task(mixedModel(false));
  std::unique_ptr<Sequence> ints =
      sequences::buildIntSequence(task.heuristic, task.structures.basicMoveStructure, task.structures.targeting);
  ASSERT_EQ(ints->stageCount(), 1u);
  const Names intMoves = namesOf(ints->stage(0).pool());
  // Ends the test on a wrong size, as the lines below read the names by index up to 3.
  ASSERT_EQ(intMoves.size(), 4u);
  EXPECT_EQ(intMoves[0], intMoves[2]);  // two flips to bound around the simple flip
  EXPECT_EQ(intMoves[3], "1-SimpleFlip");
  std::unique_ptr<Sequence> floats = sequences::buildFloatSequence(
      task.heuristic, 50, task.structures.basicMoveStructure, task.structures.targeting, nullptr);
  ASSERT_EQ(floats->stageCount(), 1u);
  // Only the last move is fixed here; the ones before it are left open.
  EXPECT_EQ(namesOf(floats->stage(0).pool()).back(), "1-SimpleFlip");
  EXPECT_EQ(floats->name(), "8-MoveFloatSequence");
}

// The sequence switch governs all three sequences. With it on, the second switch decides on the
// float and integer ones, while the boolean one is added either way.
TEST(SequenceMoveFactoryTest, ParamMovesFollowTheirSwitches) {
  struct Case {
    bool sequences;
    bool paramMoves;
    Names expected;
  };
  for (const Case& c : {Case{true, true, {"8-MoveBoolSequence", "8-MoveFloatSequence", "8-MoveIntSequence"}},
                        Case{true, false, {"8-MoveBoolSequence"}}, Case{false, true, {}}}) {
    Task task(mixedModel(false));
    task.parameters.setBool("moveSequenceEnabled", c.sequences);
    task.parameters.setBool("paramMovesEnabled", c.paramMoves);
    task.factory().addParamMoves(task.pool);
    EXPECT_EQ(sequenceNames(task.pool), c.expected) << c.sequences << " " << c.paramMoves;
  }
  // Without a heuristic the factory builds no sequence.
  Task task(mixedModel(false));
  // The parameters keep their defaults, under which a factory with a heuristic adds all three
  // sequences. The missing heuristic alone thus explains the empty pool.
  MoveFactory{task.parameters, task.pool, task.dag, task.random, task.structures}.addParamMoves(task.pool);
  EXPECT_TRUE(task.pool.empty());
}

// No switch is set, so this also shows that both sequence switches are on by default. More than
// three entries means that ordinary moves were added beside the sequences.
TEST(SequenceMoveFactoryTest, FillPoolPlacesTheParameterSequencesAmongTheMoves) {
  Task task(mixedModel(false));
  task.factory().fillPool();
  EXPECT_EQ(sequenceNames(task.pool), (Names{"8-MoveBoolSequence", "8-MoveFloatSequence", "8-MoveIntSequence"}));
  EXPECT_GT(task.pool.size(), 3u);
}

// The search loop over a pool with the parameter sequences: the sequences
// are drawn and run, the checked state stays consistent after every
// iteration, and the optimum is reached.
TEST(SequenceMoveFactoryTest, SearchLoopRunsTheParameterSequences) {
  Task task(mixedModel(false));
  testing_search::DefaultStrategies strategies(task.heuristic);
  testing_search::StopAfter stop(task.heuristic, 4000);
  // Has to be registered before run, because it is what ends the loop.
  task.heuristic.addCallback(&stop);
  task.heuristic.setCheckEnabled(true);
  // Fills the heuristic's own pool, from which the loop draws, and not the pool of the task.
  MoveFactory{task.parameters, task.heuristic.pool(), task.dag, task.random, task.structures, &task.heuristic}
      .fillPool();
  task.heuristic.run();
  EXPECT_GT(task.heuristic.nbSequenceAttempts(), 0u);
  EXPECT_EQ(task.dag.currentSolution(), task.dag.baseTransaction());
  EXPECT_EQ(task.best.snapshot().summary.violatedCount, 0);
  // The fixed boolean sum contributes 1 and the integer and the float can both go down to 0, so
  // the minimum is 1.
  EXPECT_EQ(task.best.snapshot().objectiveValues[0], 1.0);
}

// Two lists over 10 values with the collection and list move structures.
struct ListTask {
  // Makes two lists by default, or two sets when lists is false. The body builds the structures in
  // the order of their references: the tracker first, then the collection structure that uses it,
  // then the list and packing structures on top of that.
  explicit ListTask(bool lists = true) : context(model(lists)), fields(context.kernel(), {}, {}), routing(fields) {
    parameters.registerParameters();
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(fields, context.dag());
    structures.collectionMoveStructure = std::make_unique<CollectionVarMoveStructure>(
        context.dag(), fields, *structures.occurrenceTracker, &structures.targeting, random);
    structures.listMoveStructure = std::make_unique<ListMoveStructure>(routing, *structures.collectionMoveStructure);
    structures.collectionPacking = std::make_unique<CollectionPackingStructure>(*structures.collectionMoveStructure, 5);
  }
  // Static because it is called to initialise the first member, before the rest of the task
  // exists.
  static testing_collections::CollectionModel model(bool lists) {
    testing_collections::CollectionModel m;
    m.nbValues = 10;
    m.collections.push_back(testing_collections::CollectionSpec{lists, std::nullopt, {}, {}});
    m.collections.push_back(testing_collections::CollectionSpec{lists, std::nullopt, {}, {}});
    return m;
  }

  // The fields take their kernel from the context and the routing is built on the fields, so these
  // three must stay in this order.
  testing_collections::CollectionContext context;
  CollectionVarFixedFields fields;
  RoutingStructure routing;
  BasicMoveFixedFields basicFields{context.kernel()};
  RandomGenerator random{5};
  MoveStructures structures{context.dag(), basicFields, random};
  BParameters parameters{nullptr};
  RootSolution best{context.kernel()};
  Heuristic heuristic{context.dag(), random, best};
};

TEST(SequenceBuildersTest, LargeAddSequenceHasTwoStagesWithTheDefaults) {
  ListTask task;
  struct Case {
    std::int32_t addMoves;
    std::string name;
    std::size_t stages;
  };
  // The name starts with the attempts of all stages: one for the replacing move plus 100 gives
  // 101. With 0 moves to add the second stage is dropped, which leaves one stage and the prefix 1.
  for (const Case& c : {Case{100, "101-LargeAddSequenceCombined", 2}, Case{0, "1-LargeAddSequenceCombined", 1}}) {
    // The number of added moves comes from the case, whereas the repair limit is the parameter's
    // default.
    std::unique_ptr<Sequence> sequence = sequences::buildLargeAddSequence(
        task.heuristic, task.parameters, task.structures, static_cast<std::uint32_t>(c.addMoves),
        static_cast<std::uint32_t>(task.parameters.get(param::largeAddSequenceNbMaxRepairMoves)));
    EXPECT_EQ(sequence->name(), c.name);
    EXPECT_EQ(sequence->stageCount(), c.stages);
    // The first stage is the same whether or not a second one follows.
    EXPECT_EQ(namesOf(sequence->stage(0).pool()), Names{"MoveListReplRandom_clust0-4"});
  }
}

TEST(SequenceBuildersTest, LocationSequenceHoldsTheNineExchangesAndDropsAnEmptyRepairStage) {
  ListTask task;
  // Zero repair moves and 3000 give the same result on this model.
  for (const std::uint32_t repairMoves : {0u, 3000u}) {
    std::unique_ptr<Sequence> sequence = sequences::buildLocationSequence(
        task.heuristic, *task.structures.collectionPacking, task.parameters, task.structures, repairMoves);
    // No capacity structure here: the location moves do not apply, and the
    // second stage is dropped either way.
    ASSERT_EQ(sequence->stageCount(), 1u);
    EXPECT_EQ(sequence->name(), "1-Des&RepKLSeq22");
    EXPECT_EQ(sequence->statistics().initialRate, 10u);
    // The parentheses choose the constructor with a count, which makes nine equal names; the stage
    // holds the same exchange nine times by name.
    EXPECT_EQ(namesOf(sequence->stage(0).pool()), Names(9, "MoveKLCapacitySetExchange"));
  }
}

// These sets get no sequence even with the switch on, so turning it off may not change the pool at
// all.
TEST(SequenceMoveFactoryTest, SequenceSwitchOffStillAddsTheSetMoves) {
  Names withSequences;
  // The enabled pass has to come first, because it records the names that the other pass is
  // compared with.
  for (const bool enabled : {true, false}) {
    ListTask task(/*lists=*/false);
    task.parameters.setBool("moveSequenceEnabled", enabled);
    Pool pool;
    MoveFactory factory{task.parameters, pool, task.context.dag(), task.random, task.structures, &task.heuristic};
    factory.addSequenceMoves(pool);
    factory.addParamMoves(pool);
    EXPECT_TRUE(sequenceNames(pool).empty());
    // Keeps the comparison below from being one of two empty lists.
    EXPECT_FALSE(pool.empty());
    if (enabled) {
      withSequences = namesOf(pool);
    } else {
      EXPECT_EQ(namesOf(pool), withSequences);
    }
  }
}

// Two collections over six values in a family under no tie (sets, or
// lists), with the task's occurrence tracker and collection move
// structure; a link of the given type between 1 in the first and 2 in the
// second (-1: none) makes the super groups.
struct LinkedTask {
  // The link is written into the relations by hand, not detected from the model. A negative type
  // leaves them empty.
  LinkedTask(bool lists, std::int32_t linkType)
      : context(testing_collections::tiedModel(2, 6, testing_collections::Tie::None, std::nullopt, lists)),
        fields(context.kernel(), {}, {}) {
    parameters.registerParameters();
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(fields, context.dag());
    structures.collectionMoveStructure = std::make_unique<CollectionVarMoveStructure>(
        context.dag(), fields, *structures.occurrenceTracker, &structures.targeting, random);
    CollectionValueRelations relations;
    if (linkType >= 0) {
      relations.links.push_back(MembershipLink{1, 2, static_cast<std::uint32_t>(linkType), context.collection(0),
                                               context.collection(1)});
    }
    // Runs with or without a link, so missing super groups are due to the empty relations and not
    // to a skipped detection.
    fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
  }
  // Passes no heuristic: the implication move is a single move and is added without one.
  MoveFactory factory() { return {parameters, pool, context.dag(), random, structures}; }

  testing_collections::CollectionContext context;
  CollectionVarFixedFields fields;
  BasicMoveFixedFields basicFields{context.kernel()};
  RandomGenerator random{9};
  MoveStructures structures{context.dag(), basicFields, random};
  BParameters parameters{nullptr};
  Pool pool;
};

// The single implication joins the pool, with weight
// "moveCollectionImplicationWeight", exactly when the collections have
// super groups, the switch is on and the task has both the collection move
// structure and the occurrence tracker; sets and lists alike.
TEST(SequenceMoveFactoryTest, ImplicationMoveNeedsSuperGroupsAndTheCollectionStructures) {
  // Names the structure that a case removes after the task was fully built, so that each of the
  // two requirements is tested alone.
  enum class Drop { None, CollectionStructure, Tracker };
  const struct {
    const char* name;
    bool lists;
    std::int32_t linkType;
    bool enabled;
    Drop drop;
    bool added;
  } cases[] = {
      {"equivalent memberships over sets", false, 2, true, Drop::None, true},
      {"equivalent memberships over lists", true, 2, true, Drop::None, true},
      {"an implication over sets", false, 0, true, Drop::None, true},
      {"no link, no super group", false, -1, true, Drop::None, false},
      {"switched off", false, 2, false, Drop::None, false},
      {"no collection move structure", false, 2, true, Drop::CollectionStructure, false},
      {"no occurrence tracker", true, 2, true, Drop::Tracker, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedTask task(c.lists, c.linkType);
    const SuperGroupFixedFields* superGroups = task.fields.superGroups();
    // Checks the case itself first: super groups exist exactly when there is a link. A move that
    // is not added then has the cause the case names. The null test comes first because a model
    // without super groups may have no such object.
    ASSERT_EQ(superGroups != nullptr && superGroups->superGroupCount() > 0, c.linkType >= 0);
    task.parameters.setBool("moveCollectionImplicationEnabled", c.enabled);
    task.parameters.setInt("moveCollectionImplicationWeight", 13);
    // The removal must happen before the factory is made and asked for the moves.
    if (c.drop == Drop::CollectionStructure) task.structures.collectionMoveStructure.reset();
    if (c.drop == Drop::Tracker) task.structures.occurrenceTracker.reset();
    task.factory().addImplicationMoves(task.pool);
    // Ends the test on a mismatch, so at(0) below is read only when the pool holds the move.
    ASSERT_EQ(namesOf(task.pool), c.added ? Names{"MoveSingleImplication"} : Names{});
    if (!c.added) continue;
    EXPECT_NE(dynamic_cast<const MoveSingleImplication*>(&task.pool.at(0)), nullptr);
    // The weight 13 set above arrives as the initial rate of the move.
    EXPECT_EQ(task.pool.at(0).statistics().initialRate, 13u);
  }
  // A model without list or set decisions gets none.
  Task scalars(mixedModel(true));
  scalars.factory().addImplicationMoves(scalars.pool);
  EXPECT_TRUE(scalars.pool.empty());
}

// Three set bins of a partition of four items, each bin's covering
// weight sum within its capacity 10 and an unbounded own weight sum per
// bin (the minimised objective with the lists' sizes): two weight
// functions, one covering every bin. Beside them two lists over six
// values in no family, under one distance. The weight functions are
// detected from the model.
struct SetsAndListsTask {
  // The weight functions are detected on the fields before the packing structure is built, because
  // that structure's covering group depends on them. The start contents are committed before any
  // move structure is made.
  SetsAndListsTask() : kernel(build()), dag(kernel, nullptr, DagSettings{}), fields(kernel, {}, {}), routing(fields) {
    parameters.registerParameters();
    detectPackingWeightFunctions(fields, dag);
    // build is static and returns only the kernel, so the list nodes are found again through their
    // category.
    const auto& listDecisions = kernel.category(KernelCategory::ListDecisions);
    for (std::uint32_t i = 0; i < listDecisions.count(); ++i) lists.push_back(listDecisions.at(i));
    // With the covering weights 3, 4, 5, 6 the bins start at loads 7, 5 and 6, all within 10, and
    // each item lies in exactly one bin as the partition asks.
    const std::vector<std::vector<std::int64_t>> start{{0, 1}, {2}, {3}};
    for (std::uint32_t b = 0; b < start.size(); ++b) {
      // The loop index is used directly as the node of the bin, which relies on build appending
      // the bins before anything else.
      for (const std::int64_t v : start[b]) dag.addSetElement(b, static_cast<double>(v));
    }
    // The values alternate, so one list starts with 0, 2, 4 and the other with 1, 3, 5.
    for (std::uint32_t v = 0; v < 6; ++v) dag.appendListElement(lists[v % 2], static_cast<double>(v));
    // The appended contents are evaluated first and then committed, which makes them the state the
    // later structures start from.
    dag.evaluateUpToLevel(EvaluationRequest{kernel.nbPriorities, false});
    dag.commit();
    std::vector<std::vector<double>> between(6, std::vector<double>(6, 0.0));
    std::vector<double> depot(6);
    for (std::uint32_t a = 0; a < 6; ++a) {
      // The distance is the difference of the two values. The larger one always comes first,
      // because unsigned subtraction would wrap below zero.
      for (std::uint32_t b = 0; b < 6; ++b) between[a][b] = a > b ? a - b : b - a;
      depot[a] = 1.0 + a;
    }
    // The same depot distances, 1 for value 0 up to 6 for value 5, serve for both depot arguments.
    const std::uint32_t id = routing.distances().addDistance(
        std::make_unique<testing_distances::MatrixDistance>(std::move(between), depot, depot));
    for (const NodeIndex list : lists) routing.distances().mapListToDistance(list, id);
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(fields, dag);
    structures.collectionMoveStructure = std::make_unique<CollectionVarMoveStructure>(
        dag, fields, *structures.occurrenceTracker, &structures.targeting, random);
    structures.listMoveStructure = std::make_unique<ListMoveStructure>(routing, *structures.collectionMoveStructure);
    structures.collectionPacking = std::make_unique<CollectionPackingStructure>(*structures.collectionMoveStructure, 5);
  }

  // Appends the rows bottom up, since a row names its terms by the indices that earlier calls
  // returned.
  static KernelDag build() {
    using testing_kernel::appendKernelRow;
    using testing_kernel::KernelRow;
    KernelDagBuilder b;
    const testing_packing::PartitionedBins bins = testing_packing::appendPartitionedSetBins(b, 4, 3);
    const std::uint8_t t = KernelDag::kIntegerType;
    // v => weights[v] over v in [0, 4]: non-negative weights of a
    // non-negative argument, as the detection of weight functions asks.
    const auto lambda = [&](const std::vector<double>& weights) {
      // Four rows make one function: the weights, the argument, the access to the weights at that
      // argument, and the function joining argument and body. With the weights 3, 4, 5, 6 the
      // value 2 maps to 5.
      const NodeIndex array = appendKernelRow(b, KernelRow{kind::kConstArray, t, 0, 6, {}, weights, 0, nullptr, false});
      const NodeIndex arg = appendKernelRow(b, KernelRow{kind::kFunArg, t, 0, 4, {}, {}, 0, nullptr, false});
      const NodeIndex at = appendKernelRow(b, KernelRow{kind::kAt, t, 0, 6, {array, arg}, {}, 0, nullptr, false});
      return appendKernelRow(b, KernelRow{kind::kFunction, t, 0, 6, {arg, at}, {}, 0, nullptr, false});
    };
    // One function node shared by the three sums, which is why it covers every bin. The own
    // weights below get a new function for each bin.
    const NodeIndex covering = lambda({3, 4, 5, 6});
    const std::vector<std::vector<double>> ownWeights{{1, 2, 3, 4}, {4, 3, 2, 1}, {2, 2, 2, 2}};
    std::vector<NodeIndex> terms;
    for (std::uint32_t i = 0; i < 3; ++i) {
      // The returned node is not kept: this sum matters through its bound of 10 and is no term of
      // the objective.
      appendKernelRow(b, KernelRow{kind::kFunSum, t, -kInf, 10, {bins.bins[i], covering}, {}, 0, nullptr, true});
    }
    for (std::uint32_t i = 0; i < 3; ++i) {
      const NodeIndex own = lambda(ownWeights[i]);
      terms.push_back(
          appendKernelRow(b, KernelRow{kind::kFunSum, t, -kInf, kInf, {bins.bins[i], own}, {}, 0, nullptr, false}));
    }
    for (std::uint32_t i = 0; i < 2; ++i) {
      auto s = std::make_unique<NodeListStructure>();
      // The next row appended gets this index, so nothing may be appended between this line and
      // the list row.
      s->node = static_cast<NodeIndex>(b.kinds.size());
      s->domainSize = 6;
      s->minSize = 0;
      s->maxSize = 6;
      const NodeIndex list = appendKernelRow(b, KernelRow{kind::kList, t, 0, 0, {}, {}, 0, std::move(s), false});
      // The size of the list is a term of the objective, so each value it holds costs 1.
      terms.push_back(appendKernelRow(b, KernelRow{kind::kCount, t, 0, 6, {list}, {}, 0, nullptr, false}));
    }
    // Five terms: three own weight sums and two list sizes. The start contents give 3 + 2 + 2 for
    // the bins and 3 + 3 for the lists, 13 in all.
    const NodeIndex objective = appendKernelRow(b, KernelRow{kind::kSum, t, -kInf, kInf, terms, {}, 0, nullptr, false});
    b.objectives = {objective};
    b.objectiveDirections = {0};
    b.nbPriorities = 1;
    // Sized by the number of nodes, so it has to follow the last appended row.
    b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
    return KernelDag(std::move(b));
  }

  // The order of declaration carries the construction: the Dag and the fields need the kernel, the
  // routing needs the fields, and the heuristic needs the Dag, the generator and the solution.
  KernelDag kernel;
  std::vector<NodeIndex> lists;
  Dag dag;
  CollectionVarFixedFields fields;
  RoutingStructure routing;
  BasicMoveFixedFields basicFields{kernel};
  RandomGenerator random{5};
  MoveStructures structures{dag, basicFields, random};
  BParameters parameters{nullptr};
  RootSolution best{kernel};
  Heuristic heuristic{dag, random, best};
};

// The base names of the pool's sequences (their names without the count
// prefix), and the names of its other moves.
Names sequenceBaseNames(const Pool& pool) {
  Names names;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    // Recognises a sequence by its type rather than its kind, because the base name is only
    // reachable through the Sequence class.
    if (const auto* s = dynamic_cast<const Sequence*>(&pool.at(i))) names.push_back(s->baseName());
  }
  return names;
}

// Takes exactly the entries that sequenceNames leaves out, so the two together cover the pool.
Names singleMoveNames(const Pool& pool) {
  Names names;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    if (pool.at(i).kind() != ModifierKind::Sequence) names.push_back(pool.at(i).name());
  }
  return names;
}

// On a model that gets the location sequence (sets with a covering group)
// and the list sequences (lists with a distance), the switch off removes
// every one of them and keeps every set move.
TEST(SequenceMoveFactoryTest, SequenceSwitchOffRemovesTheLocationAndListSequencesOnly) {
  Names withSequences;
  // The pass with sequences runs first and stores the other moves as the reference for the second
  // pass.
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "sequences on" : "sequences off");
    SetsAndListsTask task;
    // Without a covering group the location sequence would be missing in both passes, and its
    // removal by the switch would not be tested.
    ASSERT_TRUE(task.structures.collectionPacking->hasCoveringGroup());
    task.parameters.setBool("moveSequenceEnabled", enabled);
    Pool pool;
    MoveFactory factory{task.parameters, pool, task.dag, task.random, task.structures, &task.heuristic};
    factory.addSequenceMoves(pool);
    factory.addParamMoves(pool);
    const Names sequences = sequenceBaseNames(pool);
    // Finding sequences by kind and by type has to give the same number; otherwise a sequence
    // could hide among the single moves.
    EXPECT_EQ(sequenceNames(pool).size(), sequences.size());
    const Names others = singleMoveNames(pool);
    // Makes sure the final comparison is between lists that hold something.
    EXPECT_FALSE(others.empty());
    if (enabled) {
      // The location sequence first, then the list sequences in their order.
      EXPECT_EQ(sequences, (Names{"Des&RepKLSeq22", "MoveInterListOnePoint", "MoveListIntervalSwap", "LargeReplace",
                                  "LargeAddSequenceCombined"}));
      withSequences = others;
    } else {
      EXPECT_TRUE(sequences.empty());
      EXPECT_EQ(others, withSequences);
    }
  }
}

}  // namespace sequence_factory_test
}  // namespace vorlan
