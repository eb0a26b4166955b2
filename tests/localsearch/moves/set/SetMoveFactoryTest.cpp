/*
 * Checks which set moves a MoveFactory builds, in which order and with which settings, as the
 * model, its value relations and the parameters vary. A Task owns what one factory works on: a
 * test builds it, may detect structures on its fields, sets parameters by name, calls the factory
 * and compares the pool's names with an expected list. That order matters, since detection and
 * switches must be in place before the moves are built. No move is applied here. The last test
 * leaves Task aside and checks the move structures made from the shared structures of a solve.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/groups/DistanceMatrixClustering.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/BuiltKernel.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/moves/set/SetMoves.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace set_move_factory_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::Tie;
using testing_collections::tiedModel;
using Names = std::vector<std::string>;
using Classes = std::vector<std::vector<std::uint32_t>>;

// A task's factory over a collection model: the light move structures
// completed with the tracker and the collection move structure.
struct Task {
  // `classes` lists collection indices.
  Task(CollectionModel model, const Classes& classes)
      : context(std::move(model)), fields(context.kernel(), nodeClasses(classes), {}) {
    // Registration comes first in the body, so a test can set parameters by name as soon as the
    // Task exists.
    parameters.registerParameters();
    // The tracker has to exist before the next statement, which dereferences it to build the
    // collection move structure.
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(fields, context.dag());
    structures.collectionMoveStructure = std::make_unique<CollectionVarMoveStructure>(
        context.dag(), fields, *structures.occurrenceTracker, &structures.targeting, random);
  }
  // Turns rows of collection indices into rows of the context's collection nodes, keeping the row
  // structure: {{0, 1}, {2}} gives two rows of two nodes and one. It is called from the
  // constructor's initializer list while `fields` is still being built, so it may use `context`
  // but no member declared after it.
  Classes nodeClasses(const Classes& classes) const {
    Classes out;
    for (const std::vector<std::uint32_t>& row : classes) {
      out.emplace_back();
      for (std::uint32_t i : row) out.back().push_back(context.collection(i));
    }
    return out;
  }
  // Makes a new factory over this task's members at each call. Tests therefore finish their
  // changes to `parameters`, `fields` and `structures` before they call it.
  MoveFactory factory() { return {parameters, pool, context.dag(), random, structures}; }
  // Lists the names in pool order and keeps duplicates, so comparing the result with an expected
  // list checks the build order and the number of moves as well as their names.
  Names poolNames() const {
    Names names;
    for (std::size_t i = 0; i < pool.size(); ++i) names.push_back(pool.at(i).name());
    return names;
  }

  // The declaration order is the construction order: `fields`, `basicFields` and `structures` are
  // initialized from `context`, and `structures` also from `basicFields` and `random`. Moving one
  // of these above what it reads would use an unbuilt object.
  CollectionContext context;
  CollectionVarFixedFields fields;
  BasicMoveFixedFields basicFields{context.kernel()};
  // The fixed seed gives each Task the same random sequence.
  RandomGenerator random{11};
  // These start without the tracker and the collection move structure; the constructor's body adds
  // both.
  MoveStructures structures{context.dag(), basicFields, random};
  BParameters parameters{nullptr};
  Pool pool;
};

// The full list for six variable-size sets under a partition, in build order. Tests address it by
// position: 0 to 3 are relocations, 4 to 6 swaps, 7 and 8 cycles, 9 and 10 chains, and the merge
// is last. Inserting or reordering a name here shifts the positions given to with() and the end()
// - 1 that drops the merge.
const Names kPartitionMoves = {"MoveSetRelocate10", "MoveSetRelocate01", "MoveSetRelocate20", "MoveSetRelocate02",
                               "MoveSetSwap11",     "MoveSetSwap21",     "MoveSetSwap22",     "MoveSetCycle3-1",
                               "MoveSetCycle4-1",   "MoveSetChain3-1",   "MoveSetChain4-1", "MoveSetMerge"};

// The moves on one set of variable size, in build order.
const Names kSingleSetMoves = {"MoveSetAdd1",      "MoveSetAdd2",      "MoveSetAdd3",      "MoveSetAdd4",
                               "MoveSetRemove1",   "MoveSetRemove2",   "MoveSetReplace11", "MoveSetReplace12",
                               "MoveSetReplace21", "MoveSetReplace22"};

// Appends `second` to a copy of `first`. Taking `first` by value leaves the shared constants
// unchanged when they are passed in.
Names joined(Names first, const Names& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Sets 0, 1, 2 over 0 .. 7 under one tie, sets 3 and 4 under no constraint.
CollectionModel tiedAndStandalone(Tie tie) {
  // The tied sets come first, so the two default specs appended below get indices 3 and 4 and
  // leave the tied indices as they were.
  CollectionModel m = tiedModel(3, 8, tie);
  m.collections.push_back(CollectionSpec{});
  m.collections.push_back(CollectionSpec{});
  return m;
}

// One row of the table below: a model, its set classes, an optional parameter change and the exact
// pool expected.
struct FactoryCase {
  const char* name;
  CollectionModel model;
  Classes classes;  // collection indices
  // May be empty, which means the registered defaults; the loop tests it before calling it.
  std::function<void(BParameters&)> configure;
  Names expected;
};

// Inserts `name` before position `at` in a copy of the list; `at` must not exceed the size, and
// the size itself appends. In nested calls the outer position counts the name already inserted: 7
// for the exchange, then 8 for the transfer, puts both between MoveSetSwap22 and MoveSetCycle3-1.
Names with(Names names, std::size_t at, const std::string& name) {
  names.insert(names.begin() + static_cast<std::ptrdiff_t>(at), name);
  return names;
}

TEST(SetMoveFactoryTest, PoolsByModelAndParameters) {
  // An equal pair pins the size of a set to two. The partition rows are sized to match: six sets
  // of two hold exactly the 12 values.
  const auto fixed = std::make_pair(2.0, 2.0);
  // Two rules explain many rows. Fixed sizes leave only moves that take out of a set as many
  // values as they put in: Swap11, Swap22 and the cycles under a partition, Replace11 and
  // Replace22 for standalone sets. The number of linked sets bounds the cycles and chains: two
  // sets give none, three give the 3-1 forms, six also the 4-1 forms.
  const FactoryCase cases[] = {
      {"six variable-size sets under a partition", tiedModel(6, 12, Tie::Partition), {}, {}, kPartitionMoves},
      {"one set class is no exchange table", tiedModel(6, 12, Tie::Partition), {{0, 1, 2, 3, 4, 5}}, {},
       kPartitionMoves},
      {"two set classes add the exchange and the transfer to an empty set", tiedModel(6, 12, Tie::Partition),
       {{0, 1, 2}, {3, 4, 5}}, {}, with(with(kPartitionMoves, 7, "MoveSetExchange"), 8, "MoveSetTransferToEmpty")},
      {"exchange switched off", tiedModel(6, 12, Tie::Partition), {{0, 1, 2}, {3, 4, 5}},
       [](BParameters& p) { p.setBool("moveSetExchangeEnabled", false); }, kPartitionMoves},
      {"two sets have no cycle", tiedModel(2, 6, Tie::Partition), {},
       {},
       {"MoveSetRelocate10", "MoveSetRelocate01", "MoveSetRelocate20", "MoveSetRelocate02", "MoveSetSwap11",
        "MoveSetSwap21", "MoveSetSwap22", "MoveSetMerge"}},
      {"three sets have the 3-cycle and the 3-chain only", tiedModel(3, 6, Tie::Partition), {}, {},
       {"MoveSetRelocate10", "MoveSetRelocate01", "MoveSetRelocate20", "MoveSetRelocate02", "MoveSetSwap11",
        "MoveSetSwap21", "MoveSetSwap22", "MoveSetCycle3-1", "MoveSetChain3-1", "MoveSetMerge"}},
      {"fixed sizes keep the equal swaps", tiedModel(6, 12, Tie::Partition, fixed), {}, {},
       {"MoveSetSwap11", "MoveSetSwap22", "MoveSetCycle3-1", "MoveSetCycle4-1"}},
      {"relocations and swaps switched off", tiedModel(6, 12, Tie::Partition), {},
       [](BParameters& p) { p.setBool("moveSetRelocateSwapEnabled", false); },
       {"MoveSetCycle3-1", "MoveSetCycle4-1", "MoveSetChain3-1", "MoveSetChain4-1", "MoveSetMerge"}},
      {"cycles switched off", tiedModel(6, 12, Tie::Partition), {},
       [](BParameters& p) { p.setBool("moveSetCycleEnabled", false); },
       {"MoveSetRelocate10", "MoveSetRelocate01", "MoveSetRelocate20", "MoveSetRelocate02", "MoveSetSwap11",
        "MoveSetSwap21", "MoveSetSwap22", "MoveSetChain3-1", "MoveSetChain4-1", "MoveSetMerge"}},
      {"chains switched off", tiedModel(6, 12, Tie::Partition), {},
       [](BParameters& p) { p.setBool("moveSetChainEnabled", false); },
       {"MoveSetRelocate10", "MoveSetRelocate01", "MoveSetRelocate20", "MoveSetRelocate02", "MoveSetSwap11",
        "MoveSetSwap21", "MoveSetSwap22", "MoveSetCycle3-1", "MoveSetCycle4-1", "MoveSetMerge"}},
      {"no relocation size keeps the swaps", tiedModel(6, 12, Tie::Partition), {},
       [](BParameters& p) { p.setInt("maxRelocateSize", 0); },
       {"MoveSetSwap11", "MoveSetSwap21", "MoveSetSwap22", "MoveSetCycle3-1", "MoveSetCycle4-1", "MoveSetChain3-1",
        "MoveSetChain4-1", "MoveSetMerge"}},
      {"relocations up to 3", tiedModel(6, 12, Tie::Partition), {},
       [](BParameters& p) { p.setInt("maxRelocateSize", 3); },
       with(with(kPartitionMoves, 4, "MoveSetRelocate30"), 5, "MoveSetRelocate03")},
      {"standalone sets take the single-set moves only", tiedModel(3, 8, Tie::None), {}, {}, kSingleSetMoves},
      {"standalone fixed-size sets take the equal replacements only", tiedModel(3, 8, Tie::None, fixed), {}, {},
       {"MoveSetReplace11", "MoveSetReplace22"}},
      {"single-set moves switched off", tiedModel(3, 8, Tie::None), {},
       [](BParameters& p) { p.setBool("moveSetBasicEnabled", false); }, {}},
      {"three partitioned sets beside standalone sets", tiedAndStandalone(Tie::Partition), {}, {},
       joined(kSingleSetMoves, {"MoveSetRelocate10", "MoveSetRelocate01", "MoveSetRelocate20", "MoveSetRelocate02",
                                "MoveSetSwap11", "MoveSetSwap21", "MoveSetSwap22", "MoveSetCycle3-1",
                                "MoveSetChain3-1", "MoveSetMerge"})},
      {"disjoint variable-size sets take the single-set moves", tiedModel(4, 8, Tie::Disjoint), {}, {},
       joined(kSingleSetMoves, kPartitionMoves)},
      {"covered variable-size sets take the single-set moves and the share-and-split", tiedModel(4, 8, Tie::Cover),
       {}, {}, joined(joined(kSingleSetMoves, {"MoveSetShareAndSplit"}), kPartitionMoves)},
      {"covered fixed-size sets take the equal replacements, the share-and-split and swaps",
       tiedModel(4, 8, Tie::Cover, fixed), {}, {},
       {"MoveSetReplace11", "MoveSetReplace22", "MoveSetShareAndSplit", "MoveSetSwap11", "MoveSetSwap22",
        "MoveSetCycle3-1", "MoveSetCycle4-1"}},
      {"no share-and-split without the single-set moves", tiedModel(4, 8, Tie::Cover), {},
       [](BParameters& p) { p.setBool("moveSetBasicEnabled", false); }, kPartitionMoves},
      {"lists are no set decisions", tiedModel(4, 8, Tie::Partition, std::nullopt, true), {}, {}, {}},
  };
  for (const FactoryCase& c : cases) {
    // Prints the row's name and the model with a failure, since the rows share the same EXPECT
    // line.
    SCOPED_TRACE(testing::Message() << c.name << "\n" << c.model);
    // A new Task for each row, so neither switches nor pooled moves carry over to the next one.
    Task t(c.model, c.classes);
    // Runs after the constructor has registered the parameters and before the factory builds the
    // moves; at another point the switch would not shape this pool.
    if (c.configure) c.configure(t.parameters);
    t.factory().addSequenceMoves(t.pool);
    EXPECT_EQ(t.poolNames(), c.expected);
  }
}

// With a value group (0 and 1 together in every set) the group-equal moves
// join the pools: the replacements after the plain ones, the exchanges
// after the swaps, the cycles and chains after the plain ones, each under
// its block's parameter and its model condition (a fixed-size linked set;
// the chains also two linked variable-size sets).
TEST(SetMoveFactoryTest, ValueGroupsAddTheGroupEqualMoves) {
  const auto fixed = std::make_pair(2.0, 2.0);
  CollectionModel mixed = tiedModel(6, 12, Tie::Partition);
  // Sets 0 to 2 get size two and sets 3 to 5 stay variable. This meets both conditions for the
  // group-equal chains: a fixed-size linked set and two linked variable-size sets.
  for (std::uint32_t i = 0; i < 3; ++i) mixed.collections[i].count = fixed;
  // Rows below cut this list by position: the replacements are 0 and 1, the swaps and exchanges 2
  // to 6, the cycles 7 to 10. So begin() + 2 drops the replacements, and stopping at begin() + 7
  // drops the four cycles.
  const Names kFixedPartition = {"MoveSetGroupEqualReplace1", "MoveSetGroupEqualReplace2", "MoveSetSwap11",
                                 "MoveSetSwap22", "MoveSetGroupEqualExchange1", "MoveSetGroupEqualExchange2",
                                 "MoveSetGroupEqualExchange3", "MoveSetCycle3-1", "MoveSetCycle4-1",
                                 "MoveSetGroupEqualCycle3-1", "MoveSetGroupEqualCycle4-1"};
  const struct {
    const char* name;
    CollectionModel model;
    std::function<void(BParameters&)> configure;
    Names expected;
  } cases[] = {
      {"fixed-size partitioned sets", tiedModel(6, 12, Tie::Partition, fixed), {}, kFixedPartition},
      {"fixed and variable sizes add the chains", mixed, {},
       {"MoveSetGroupEqualReplace1", "MoveSetGroupEqualReplace2", "MoveSetRelocate10", "MoveSetRelocate01",
        "MoveSetRelocate20", "MoveSetRelocate02", "MoveSetSwap11", "MoveSetSwap21", "MoveSetSwap22",
        "MoveSetGroupEqualExchange1", "MoveSetGroupEqualExchange2", "MoveSetGroupEqualExchange3", "MoveSetCycle3-1",
        "MoveSetCycle4-1", "MoveSetGroupEqualCycle3-1", "MoveSetGroupEqualCycle4-1", "MoveSetChain3-1",
        "MoveSetChain4-1", "MoveSetGroupEqualChain3-1", "MoveSetGroupEqualChain4-1", "MoveSetMerge"}},
      {"no fixed-size set, no group-equal move", tiedModel(6, 12, Tie::Partition), {}, kPartitionMoves},
      {"three fixed-size sets: the 3-cycle only", tiedModel(3, 6, Tie::Partition, fixed), {},
       {"MoveSetGroupEqualReplace1", "MoveSetGroupEqualReplace2", "MoveSetSwap11", "MoveSetSwap22",
        "MoveSetGroupEqualExchange1", "MoveSetGroupEqualExchange2", "MoveSetGroupEqualExchange3", "MoveSetCycle3-1",
        "MoveSetGroupEqualCycle3-1"}},
      {"replacements switched off", tiedModel(6, 12, Tie::Partition, fixed),
       [](BParameters& p) { p.setBool("moveSetBasicEnabled", false); },
       Names(kFixedPartition.begin() + 2, kFixedPartition.end())},
      {"exchanges switched off", tiedModel(6, 12, Tie::Partition, fixed),
       [](BParameters& p) { p.setBool("moveSetRelocateSwapEnabled", false); },
       {"MoveSetGroupEqualReplace1", "MoveSetGroupEqualReplace2", "MoveSetCycle3-1", "MoveSetCycle4-1",
        "MoveSetGroupEqualCycle3-1", "MoveSetGroupEqualCycle4-1"}},
      {"cycles switched off", tiedModel(6, 12, Tie::Partition, fixed),
       [](BParameters& p) { p.setBool("moveSetCycleEnabled", false); },
       Names(kFixedPartition.begin(), kFixedPartition.begin() + 7)},
      {"chains switched off", mixed, [](BParameters& p) { p.setBool("moveSetChainEnabled", false); },
       {"MoveSetGroupEqualReplace1", "MoveSetGroupEqualReplace2", "MoveSetRelocate10", "MoveSetRelocate01",
        "MoveSetRelocate20", "MoveSetRelocate02", "MoveSetSwap11", "MoveSetSwap21", "MoveSetSwap22",
        "MoveSetGroupEqualExchange1", "MoveSetGroupEqualExchange2", "MoveSetGroupEqualExchange3", "MoveSetCycle3-1",
        "MoveSetCycle4-1", "MoveSetGroupEqualCycle3-1", "MoveSetGroupEqualCycle4-1", "MoveSetMerge"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << "\n" << c.model);
    // No set classes, so MoveSetExchange and MoveSetTransferToEmpty are not expected in these
    // rows.
    Task t(c.model, {});
    CollectionValueRelations relations;
    for (std::uint32_t i = 0; i < c.model.nbCollections(); ++i) {
      // Puts the same relation between values 0 and 1 on each set in turn. The fourth field is 1
      // with a collection here, and 0 where the next test names a family.
      relations.relations.push_back(ValueRelation{0, 1, 2, 1, t.context.collection(i)});
    }
    // Detection fills the fields that the Task constructor has already handed to the move
    // structure, so it has to run before the factory is called.
    t.fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
    // Proves that groups were found. Otherwise the row without fixed-size sets, which expects the
    // plain partition pool, would pass even if detection had done nothing.
    ASSERT_GT(t.fields.nbGroups(), 0u);
    // The groups are super groups too: their implication move is the next
    // test's.
    t.parameters.setBool("moveSetImplicationEnabled", false);
    // Comes after the implication switch above, so a row's own settings have the last word.
    if (c.configure) c.configure(t.parameters);
    t.factory().addSequenceMoves(t.pool);
    EXPECT_EQ(t.poolNames(), c.expected);
  }
}

// A together relation on the collection family of six partitioned sets
// makes a family group: the relocation and the swap follow the partition
// moves, each under its own switch; without the relation neither is built.
TEST(SetMoveFactoryTest, FamilyGroupsAddTheFamilyGroupMoves) {
  const struct {
    const char* name;
    bool related;
    std::function<void(BParameters&)> configure;
    Names expected;
  } cases[] = {
      {"a family group", true, {}, joined(kPartitionMoves, {"MoveSetFamilyGroupRelocate", "MoveSetFamilyGroupSwap"})},
      {"relocation switched off", true,
       [](BParameters& p) { p.setBool("moveSetFamilyGroupRelocateEnabled", false); },
       joined(kPartitionMoves, {"MoveSetFamilyGroupSwap"})},
      {"swap switched off", true, [](BParameters& p) { p.setBool("moveSetFamilyGroupSwapEnabled", false); },
       joined(kPartitionMoves, {"MoveSetFamilyGroupRelocate"})},
      {"no family group", false, {}, kPartitionMoves},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Task t(tiedModel(6, 12, Tie::Partition), {});
    CollectionValueRelations relations;
    // A single relation on the family node itself, unlike the one per set of the test above.
    // Without it, detection still runs but on an empty record.
    if (c.related) relations.relations.push_back(ValueRelation{0, 1, 2, 0, t.context.family(0)});
    t.fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
    // Checks the cause before the effect: one family group when related, none otherwise. A wrong
    // pool can then be told from a wrong detection.
    ASSERT_EQ(t.fields.familyGroups().size(), c.related ? 1u : 0u);
    // This switch governs MoveSetFullImplication, which is kept out of the lists compared here.
    t.parameters.setBool("moveSetImplicationEnabled", false);
    if (c.configure) c.configure(t.parameters);
    t.factory().addSequenceMoves(t.pool);
    EXPECT_EQ(t.poolNames(), c.expected);
  }
}

// Super groups over set values (a membership link between two standalone
// sets) put MoveSetFullImplication last, unless switched off.
TEST(SetMoveFactoryTest, SuperGroupsPutTheFullImplicationLast) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    Task t(tiedModel(3, 8, Tie::None), {});
    CollectionValueRelations relations;
    // The fields are the lower value, the higher value, the link type, then the set of each value.
    // Type 2 is an equivalence: value 1 is in set 0 exactly when value 2 is in set 1.
    relations.links.push_back(MembershipLink{1, 2, 2, t.context.collection(0), t.context.collection(1)});
    t.fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
    // Needed for the disabled pass above all: without a super group, the plain list would come out
    // whatever the switch did.
    ASSERT_GT(t.fields.superGroups()->superGroupCount(), 0u);
    t.parameters.setBool("moveSetImplicationEnabled", enabled);
    t.factory().addSequenceMoves(t.pool);
    EXPECT_EQ(t.poolNames(), enabled ? joined(kSingleSetMoves, {"MoveSetFullImplication"}) : kSingleSetMoves);
  }
}

// The task's whole pool on six variable-size partitioned sets is the set
// moves (no boolean or integer decision, no fallback), each of weight
// "moveSetDefaultUtilRate"; the exchange and the transfer to an empty set
// are the slow, suspendable moves, suspended after 500 more attempts than
// the model has decisions.
TEST(SetMoveFactoryTest, FillPoolPutsTheSetMovesWithTheirSettings) {
  // The two classes are what brings in the exchange and the transfer to an empty set, the two
  // moves with settings of their own.
  Task t(tiedModel(6, 12, Tie::Partition), {{0, 1, 2}, {3, 4, 5}});
  t.parameters.setInt("moveSetDefaultUtilRate", 7);
  // Takes no pool argument: it fills the pool given to the factory, which is `t.pool`.
  t.factory().fillPool();
  EXPECT_EQ(t.poolNames(), with(with(kPartitionMoves, 7, "MoveSetExchange"), 8, "MoveSetTransferToEmpty"));
  const std::uint64_t decisions = t.context.kernel().aggregate(KernelAggregate::Decisions).count();
  // One decision per set, the elements not being counted. The suspension threshold checked below
  // is thus 6 + 500 = 506 attempts.
  EXPECT_EQ(decisions, 6u);
  for (std::size_t i = 0; i < t.pool.size(); ++i) {
    PoolElement& move = t.pool.at(i);
    SCOPED_TRACE(move.name());
    EXPECT_EQ(move.statistics().initialRate, 7u);
    // True for both slow moves, not only for the one named MoveSetExchange.
    const bool exchange = move.name() == "MoveSetExchange" || move.name() == "MoveSetTransferToEmpty";
    EXPECT_EQ(move.isSuspendable(), exchange);
    EXPECT_DOUBLE_EQ(move.ratio(), exchange ? 0.5 : 1.0);
    EXPECT_EQ(move.minAttemptsToSuspend(), exchange ? decisions + 500 : 0u);
    // The static_cast makes no run-time check; it relies on the pool holding only Move objects.
    EXPECT_FALSE(static_cast<Move&>(move).isAmplifiable());
  }
}

// A clustering matrix in the record adds the closest-points move, the
// medoid move and the four best insertions after the partition moves, each
// under its switch.
TEST(SetMoveFactoryTest, AClusteringMatrixAddsTheDistanceMoves) {
  // The order matters to the row that starts at begin() + 1 to leave out the closest-points move.
  const Names distanceMoves{"MoveSetClosestPoints", "MoveSetMedoid",       "MoveSetBestInsert2",
                            "MoveSetBestInsert10",  "MoveSetBestInsert20", "MoveSetBestInsert50"};
  const struct {
    const char* name;
    bool matrix;
    std::function<void(BParameters&)> configure;
    Names expected;
  } cases[] = {
      {"a matrix", true, {}, joined(kPartitionMoves, distanceMoves)},
      {"no matrix", false, {}, kPartitionMoves},
      {"distance moves switched off", true,
       [](BParameters& p) { p.setBool("moveSetDistancesClusteringEnabled", false); }, kPartitionMoves},
      {"closest points switched off", true, [](BParameters& p) { p.setBool("moveSetClosestPointsEnabled", false); },
       joined(kPartitionMoves, Names(distanceMoves.begin() + 1, distanceMoves.end()))},
      {"best insertions switched off", true, [](BParameters& p) { p.setBool("moveSetBestInsertEnabled", false); },
       joined(kPartitionMoves, {"MoveSetClosestPoints", "MoveSetMedoid"})},
      {"medoid switched off", true, [](BParameters& p) { p.setBool("moveSetMedoidEnabled", false); },
       joined(kPartitionMoves, {"MoveSetClosestPoints", "MoveSetBestInsert2", "MoveSetBestInsert10",
                                "MoveSetBestInsert20", "MoveSetBestInsert50"})},
      {"merge switched off", false, [](BParameters& p) { p.setBool("moveSetMergeEnabled", false); },
       Names(kPartitionMoves.begin(), kPartitionMoves.end() - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Task t(tiedModel(6, 12, Tie::Partition), {});
    ClusteringMatrices clustering;
    // One 12 by 12 matrix, a row and a column for each of the model's 12 values. Equal distances
    // are enough, because the moves are built but not applied.
    clustering.matrices.assign(1, std::vector<std::vector<double>>(12, std::vector<double>(12, 1.0)));
    // One family for the one matrix, so the two vectors have the same length.
    clustering.families.push_back(t.context.family(0));
    // The fields keep a pointer only, so `clustering` has to stay in scope until the moves are
    // built.
    if (c.matrix) t.fields.clustering = &clustering;
    if (c.configure) c.configure(t.parameters);
    t.factory().addSequenceMoves(t.pool);
    EXPECT_EQ(t.poolNames(), c.expected);
  }
}

// Without the collection move structure (a task whose shared structures
// hold no collection record) no set move is built.
TEST(SetMoveFactoryTest, NoCollectionStructureNoSetMove) {
  Task t(tiedModel(6, 12, Tie::Partition), {});
  // Removes just this structure and leaves the tracker, so the empty result below depends on the
  // structure alone.
  t.structures.collectionMoveStructure.reset();
  EXPECT_TRUE(t.factory().buildSetMoves().empty());
}

// The task's move structures over the shared structures of a solve: the
// tracker and the collection move structure (over the shared record and the
// task's context) exist exactly when the model has a list or set decision.
TEST(SetMoveFactoryTest, TaskStructuresHoldTheCollectionMembersOfCollectionModels) {
  const struct {
    const char* name;
    std::optional<CollectionModel> model;  // none: a knapsack of booleans
    bool collections;
  } cases[] = {
      {"partitioned sets", tiedModel(4, 6, Tie::Partition), true},
      {"partitioned lists", tiedModel(3, 5, Tie::Partition, std::nullopt, true), true},
      {"standalone sets", tiedModel(2, 3, Tie::None), true},
      {"no collection", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly one of these two pointers is filled and owns the kernel. They are declared outside
    // the branches because `kernel`, and all that is built over it, refers to that object until
    // the iteration ends.
    std::unique_ptr<CollectionContext> context;
    std::unique_ptr<KernelDag> knapsack;
    if (c.model) {
      context = std::make_unique<CollectionContext>(*c.model);
    } else {
      // Nodes 0 and 1 are booleans and node 2 is their sum, hence its range of 0 to 2. The
      // objective below names node 2.
      testing_moves::KernelSpec spec{{{kind::kBoolean, KernelDag::kBooleanType, 0, 1},
                                      {kind::kBoolean, KernelDag::kBooleanType, 0, 1},
                                      {kind::kSum, KernelDag::kIntegerType, 0, 2, {0, 1}}}};
      spec.objectives = {2};
      spec.directions = {1};
      spec.nbPriorities = 1;
      knapsack = std::make_unique<KernelDag>(testing_moves::buildKernel(spec));
    }
    // The shared structures point the model at its array shapes.
    KernelDag& kernel = context ? const_cast<KernelDag&>(context->kernel()) : *knapsack;
    BParameters parameters{nullptr};
    parameters.registerParameters();
    RulesNetworkParameters rulesParameters;
    StructureDetection detection;
    LsSharedStructures shared;
    buildSharedStructures(shared, kernel, parameters, rulesParameters, detection);
    Dag dag(kernel, nullptr, DagSettings{});
    RandomGenerator random(5);
    // Unlike in Task, this constructor gets the shared structures and decides by itself whether to
    // create the tracker and the collection move structure.
    MoveStructures structures(dag, random, shared);
    EXPECT_EQ(structures.occurrenceTracker != nullptr, c.collections);
    // An ASSERT, because the checks below dereference the pointer.
    ASSERT_EQ(structures.collectionMoveStructure != nullptr, c.collections);
    if (c.collections) {
      // Addresses are compared, not contents: the structure must refer to the shared record
      // itself, and likewise to this task's tracker and dag, rather than to equal copies.
      EXPECT_EQ(&structures.collectionMoveStructure->fixedFields(), shared.collectionVarFixedFields.get());
      EXPECT_EQ(&structures.collectionMoveStructure->tracker(), structures.occurrenceTracker.get());
      EXPECT_EQ(&structures.collectionMoveStructure->dag(), &dag);
    }
  }
}

}  // namespace set_move_factory_test
}  // namespace vorlan
