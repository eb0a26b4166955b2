/*
 * Checks how a list move structure is created, linked to the structures around it and used to edit
 * lists. One fixture runs the full shared build over a kernel model, so a test can see what that
 * build creates or leaves out. Another assembles the pieces by hand around a single list, so a
 * test can edit the list, fix its ends and evaluate, commit or roll back. Links are checked by
 * comparing addresses, which proves that two structures share one object rather than hold equal
 * copies. Where a test runs a table of cases, each case builds its own model, so no state passes
 * from one to the next.
 */
#include "localsearch/lists/ListMoveStructure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/ModelKernel.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "model/ModelTestSupport.h"
#include "model/OperatorCodes.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::list_move_structure_test {

using namespace testing_collections;
using testing_kernel::ConvertedModel;
using Items = std::vector<std::int64_t>;

// The structures a local-search task builds over a kernel model: the
// shared record, the task's Dag and its move structures.
struct Task {
  // The steps depend on each other: the build fills `shared`, the Dag takes its root solution from
  // `shared`, and the move structures take the Dag and `shared` together.
  explicit Task(KernelDag& kernel) {
    parameters.registerParameters();
    buildSharedStructures(shared, kernel, parameters, rulesParameters, detection);
    dag = std::make_unique<Dag>(kernel, shared.rootSolution.get(), DagSettings{});
    structures = std::make_unique<MoveStructures>(*dag, random, shared);
  }

  BParameters parameters{nullptr};
  RulesNetworkParameters rulesParameters;
  StructureDetection detection;
  LsSharedStructures shared;
  RandomGenerator random{7};
  std::unique_ptr<Dag> dag;
  // Declared last so that it is destroyed first, since the structures keep the addresses of the
  // Dag and of `random`.
  std::unique_ptr<MoveStructures> structures;
};

// Makes one collection for each entry of `lists`, a list for true and a set for false, all over
// the same number of values. With `partition`, all of them belong to one family: modelOf(5,
// {false, true, false}, true) gives a set, a list and a set with the family {0, 1, 2}. Without it
// the model has no family.
CollectionModel modelOf(std::uint32_t nbValues, const std::vector<bool>& lists, bool partition) {
  CollectionModel m;
  m.nbValues = nbValues;
  FamilySpec family;
  for (std::uint32_t i = 0; i < lists.size(); ++i) {
    m.collections.push_back(CollectionSpec{lists[i], std::nullopt, {}, {}});
    family.members.push_back(i);
  }
  if (partition) m.families.push_back(family);
  return m;
}

TEST(ListMoveStructureTest, ATaskHoldsAListMoveStructureExactlyWhenItsModelHasAListDecision) {
  struct Case {
    const char* name;
    CollectionModel model;
    bool expected;
  };
  const Case cases[] = {
      {"one list", modelOf(6, {true}, false), true},
      {"two sets and a list under a partition", modelOf(5, {false, true, false}, true), true},
      {"two sets", modelOf(5, {false, false}, true), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollectionContext model(c.model);
    Task task(model.kernel());
    const MoveStructures& structures = *task.structures;
    // Expected in the case with sets only as well; just the list part depends on a list decision.
    ASSERT_NE(structures.collectionMoveStructure, nullptr);
    if (!c.expected) {
      EXPECT_EQ(task.shared.routingStructure, nullptr);
      EXPECT_EQ(structures.listMoveStructure, nullptr);
      EXPECT_EQ(structures.collectionMoveStructure->listMoveStructure, nullptr);
      // The checks below dereference the routing and list structures, which are null in this case.
      continue;
    }
    ASSERT_NE(task.shared.routingStructure, nullptr);
    ASSERT_NE(structures.listMoveStructure, nullptr);
    const ListMoveStructure& lists = *structures.listMoveStructure;
    // The link runs both ways: the collection structure points to the list structure, whose
    // context is that same collection structure.
    EXPECT_EQ(structures.collectionMoveStructure->listMoveStructure, &lists);
    EXPECT_EQ(&lists.context(), structures.collectionMoveStructure.get());
    EXPECT_EQ(&lists.routing(), task.shared.routingStructure.get());
    EXPECT_EQ(&task.shared.routingStructure->collections(), task.shared.collectionVarFixedFields.get());
    EXPECT_EQ(&lists.dag(), task.dag.get());
    EXPECT_EQ(&lists.random(), &task.random);
  }
}

// A model over list decisions of the given domain sizes and set decisions
// of the given domain sizes, each read through its count.
struct SizedModel {
  // Sums the counts into one objective, so each decision is reached from it. Sizes {4, 9} and {20}
  // give count(list of 4) + count(list of 9) + count(set of 20), maximized.
  SizedModel(const std::vector<std::int64_t>& listSizes, const std::vector<std::int64_t>& setSizes) {
    std::vector<std::uint32_t> counts;
    for (const std::int64_t n : listSizes) counts.push_back(m.node(op::kCount, {m.list(n)}));
    for (const std::int64_t n : setSizes) counts.push_back(m.node(op::kCount, {m.set(n)}));
    m.model.addObjective(m.node(op::kSum, counts), ObjectiveDirection::Maximize);
    converted = std::make_unique<ConvertedModel>(m.model);
    kernel = converted->kernel();
  }

  ModelBuilder m;
  std::unique_ptr<ConvertedModel> converted;
  std::unique_ptr<KernelDag> kernel;
};

TEST(ListMoveStructureTest, TheWorkSetsAndTheScheduleCacheFollowTheListDecisions) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> lists;
    std::vector<std::int64_t> sets;
    std::uint32_t bound;
  };
  const Case cases[] = {
      {"one list", {6}, {}, 6},
      {"the largest list domain", {4, 9, 3}, {}, 9},
      {"a larger set domain does not count", {4, 9}, {20}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SizedModel model(c.lists, c.sets);
    Task task(*model.kernel);
    ASSERT_NE(task.structures->listMoveStructure, nullptr);
    ListMoveStructure& lists = *task.structures->listMoveStructure;
    // The bound is the maximum over the list domains: {4, 9, 3} gives 9, and a set of 20 beside
    // {4, 9} still leaves 9. The two work sets carry the same bound, so a value from the largest
    // list fits in them.
    EXPECT_EQ(lists.routing().valueBound(), c.bound);
    EXPECT_EQ(lists.editor().firstWorkSet().bound(), c.bound);
    EXPECT_EQ(lists.editor().secondWorkSet().bound(), c.bound);
    EXPECT_EQ(lists.editor().firstWorkSet().count(), 0u);
    EXPECT_EQ(lists.editor().secondWorkSet().count(), 0u);
    const RouteScheduleCache& cache = lists.scheduleCache();
    EXPECT_EQ(cache.dag, &lists.dag());
    // No route dimension exists: every list has an empty timing entry and
    // no lateness dimension.
    EXPECT_EQ(cache.latenessOfList, std::vector<const LatenessFixedFields*>(c.lists.size(), nullptr));
    // Fatal checks, because the loop below indexes both vectors by list.
    ASSERT_EQ(cache.earliestEnds.size(), c.lists.size());
    ASSERT_EQ(cache.latestStarts.size(), c.lists.size());
    for (std::size_t i = 0; i < c.lists.size(); ++i) {
      EXPECT_TRUE(cache.earliestEnds[i].empty());
      EXPECT_TRUE(cache.latestStarts[i].empty());
    }
    // The view points back to its structure and to the routing structure's own couples, not to a
    // copy.
    EXPECT_EQ(lists.coupleView().owner, &lists);
    EXPECT_EQ(lists.coupleView().couples, &lists.routing().couples());
    EXPECT_TRUE(lists.darp().empty());
  }
}

// Searches by address. The cast turns the listener into the pointer type the list stores, so one
// template serves the eval, commit and rollback lists.
template <class Listener>
bool holds(const std::vector<Listener*>& listeners, const DimensionsEvalListener& listener) {
  return std::find(listeners.begin(), listeners.end(), static_cast<const Listener*>(&listener)) != listeners.end();
}

TEST(ListMoveStructureTest, WithoutDimensionsTheListenerIsBuiltButNotRegistered) {
  SizedModel model({5, 7}, {});
  Task task(*model.kernel);
  ListMoveStructure& lists = *task.structures->listMoveStructure;
  const DimensionsEvalListener& listener = lists.dimensionsListener();
  const CommitEngine& engine = task.dag->commitEngine();
  EXPECT_FALSE(lists.listenerRegistered());
  EXPECT_FALSE(holds(const_cast<CommitEngine&>(engine).evalListeners(), listener));
  EXPECT_FALSE(holds(const_cast<CommitEngine&>(engine).commitListeners(), listener));
  EXPECT_FALSE(holds(const_cast<CommitEngine&>(engine).rollbackListeners(), listener));
  EXPECT_EQ(&listener.dag(), task.dag.get());
  // The context gets the listener even though the engine does not, so a non-null pointer here does
  // not mean that the listener is registered.
  EXPECT_EQ(task.structures->collectionMoveStructure->dimensionsListener, &listener);
  EXPECT_FALSE(listener.evaluatedThisMove());
  EXPECT_EQ(listener.plainCommits() + listener.plainRollbacks() + listener.adjustedCommits() +
                listener.adjustedRollbacks(),
            0u);
}

// One list decision over `n` values with fixed ends, the collection move
// structure over it and the list move structure over both.
struct Harness {
  // Members are initialized in declaration order, not in the order written here. `random` is
  // declared before `targeting` and `context`, so it is ready when they receive it although this
  // list does not name it.
  explicit Harness(std::uint32_t n = 8)
      : ctx(modelOf(n, {true}, false)), fields(ctx.kernel(), {}, {}), ends(1), tracker(fields, ctx.dag()),
        targeting(ctx.dag(), random), context(ctx.dag(), fields, tracker, &targeting, random), routing(fields),
        lists(routing, context) {
    // `fields` keeps a pointer, so a test that calls `ends.assign` after construction changes the
    // ends seen through `fields` without a rebuild.
    fields.listFixedEnds = &ends;
  }

  NodeIndex list() const { return ctx.collection(0); }
  const CollectionData<double>* value() const { return collectionDataOf<double>(ctx.dag(), list()); }

  CollectionContext ctx;
  CollectionVarFixedFields fields;
  ListFixedEnds ends;
  RandomGenerator random{3};
  OccurrenceTracker tracker;
  TargetingManager targeting;
  CollectionVarMoveStructure context;
  RoutingStructure routing;
  // Must stay after `context`: destroying a list move structure clears the pointers that its
  // context holds to it, so the context has to outlive it.
  ListMoveStructure lists;
};

TEST(ListMoveStructureTest, ListEditsThroughTheStructureCommitAndRollBackWithoutTheListener) {
  Harness h(8);
  h.ctx.assign({{0, 1, 2, 3, 4, 5, 6, 7}});
  EXPECT_EQ(h.context.listMoveStructure, &h.lists);
  EXPECT_FALSE(h.lists.listenerRegistered());
  ListInsertionHelper& editor = h.lists.editor();
  const EvaluationRequest all{h.ctx.kernel().nbPriorities, false};

  // The largest value goes through the work sets too.
  editor.reverseSegment(h.list(), ListSegment{h.list(), h.value(), 4, 4});
  ASSERT_TRUE(h.ctx.dag().evaluateUpToLevel(all));
  EXPECT_EQ(h.ctx.content(0), (Items{0, 1, 2, 3, 7, 6, 5, 4}));
  // Makes the reversed order the state that the later rollback returns to.
  h.ctx.dag().commit();
  EXPECT_FALSE(h.lists.dimensionsListener().evaluatedThisMove());

  ASSERT_EQ(editor.insertValue(h.list(), 0, 6), 0);  // already in the list
  // Value 7 sits at position 4; removing it moves 6, 5 and 4 one position forward.
  ASSERT_TRUE(editor.removeValue(h.list(), 7));
  ASSERT_TRUE(h.ctx.dag().evaluateUpToLevel(all));
  EXPECT_EQ(h.ctx.content(0), (Items{0, 1, 2, 3, 6, 5, 4}));
  // Has to restore the position of 7 as well as its membership, which the comparison of the full
  // sequence checks.
  h.ctx.dag().rollback();
  EXPECT_EQ(h.ctx.content(0), (Items{0, 1, 2, 3, 7, 6, 5, 4}));
  EXPECT_FALSE(h.lists.dimensionsListener().evaluatedThisMove());
  // One commit and one rollback have run by now, yet both counters stay at 0 because the engine
  // does not know the listener.
  EXPECT_EQ(h.lists.dimensionsListener().plainCommits() + h.lists.dimensionsListener().plainRollbacks(), 0u);
}

TEST(ListMoveStructureTest, TheStructureLeavesItsContextWhenDestroyed) {
  Harness h(4);
  // A context holds one list move structure at a time: building a second one replaces the links to
  // `h.lists`.
  auto second = std::make_unique<ListMoveStructure>(h.routing, h.context);
  EXPECT_EQ(h.context.listMoveStructure, second.get());
  EXPECT_EQ(h.context.dimensionsListener, &second->dimensionsListener());
  // Destruction leaves the links null; it does not bring back those to `h.lists`, which still
  // exists.
  second.reset();
  EXPECT_EQ(h.context.listMoveStructure, nullptr);
  EXPECT_EQ(h.context.dimensionsListener, nullptr);
}

// --- Block extension over a list of 8 values 0 .. 7.

struct ExtensionCase {
  const char* name;
  std::uint32_t prefix;  // fixed prefix length P (values 0 .. P - 1)
  std::uint32_t suffix;  // fixed suffix length S (the last S values)
  std::uint32_t start;
  std::uint32_t length;
  // Upper limit on the accepted length, applied to the retry with length 1 too.
  std::uint32_t maxLength;
  bool accepted;
  // Not read when the starting length is 0, since the block must then come back unchanged.
  std::uint32_t resultLength;  // when accepted
};

TEST(ListMoveStructureTest, BlockExtensionWithoutOrderedGroups) {
  // Free positions run from P to 8 - S, the end excluded. A block is kept if it starts at P or
  // later, ends by 8 - S and is no longer than maxLength; otherwise length 1 is tried from the
  // same start. With S = 1, start 5 and length 3 end at 8, beyond 7, but length 1 ends at 6 and is
  // accepted. With P = 2, start 1 fails both times, because the retry does not move the start. P =
  // 5 and S = 3 leave no free position.
  const ExtensionCase cases[] = {
      {"length 0 is accepted unchanged", 0, 0, 3, 0, 0, true, 0},
      {"length 0 inside the prefix is accepted unchanged", 3, 0, 1, 0, 4, true, 0},
      {"values without a group keep the length", 1, 1, 2, 3, 5, true, 3},
      {"a block that fits its bound exactly", 0, 0, 2, 4, 4, true, 4},
      {"the whole free zone", 2, 2, 2, 4, 8, true, 4},
      {"the last free position", 0, 1, 6, 1, 1, true, 1},
      {"over the bound: retried with length 1", 0, 0, 2, 3, 2, true, 1},
      {"into the suffix: retried with length 1", 0, 1, 5, 3, 8, true, 1},
      {"past the list end: retried with length 1", 0, 0, 6, 4, 8, true, 1},
      {"a bound of 0 fails", 0, 0, 2, 3, 0, false, 0},
      {"length 1 over the bound fails", 0, 0, 2, 1, 0, false, 0},
      {"a start inside the prefix fails", 2, 0, 1, 3, 8, false, 0},
      {"length 1 inside the prefix fails", 2, 0, 1, 1, 8, false, 0},
      {"length 1 in the suffix fails", 0, 2, 6, 1, 8, false, 0},
      {"no free position fails", 5, 3, 5, 1, 8, false, 0},
  };
  for (const ExtensionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(8);
    // Each value sits at the position of the same number, so the prefix and suffix values below
    // are also positions.
    h.ctx.assign({{0, 1, 2, 3, 4, 5, 6, 7}});
    std::vector<std::uint32_t> prefix;
    std::vector<std::uint32_t> suffix;
    for (std::uint32_t v = 0; v < c.prefix; ++v) prefix.push_back(v);
    // A suffix of 2 gives the values 6 and 7, in list order.
    for (std::uint32_t v = 8 - c.suffix; v < 8; ++v) suffix.push_back(v);
    h.ends.assign(0, prefix, suffix);
    // A block that does not name the list's value yet: the extension fills
    // it in on success only.
    ListSegment block{h.list(), nullptr, c.start, c.length};
    const bool accepted = h.lists.extendBlockToGroups(h.list(), block, c.maxLength);
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(block.list, h.list());
    EXPECT_EQ(block.start, c.start);
    // An accepted block of length 0 is left untouched just like a refused one, so its value
    // pointer stays null although the call returned true.
    if (!c.accepted || c.length == 0) {
      EXPECT_EQ(block.value, nullptr);
      EXPECT_EQ(block.length, c.length);
    } else {
      EXPECT_EQ(block.value, h.value());
      EXPECT_EQ(block.length, c.resultLength);
    }
    // The list is only read.
    EXPECT_EQ(h.ctx.content(0), (Items{0, 1, 2, 3, 4, 5, 6, 7}));
  }
}

// --- Constant arrays indexed by list items.

TEST(ListMoveStructureTest, AListIndexingAConstantArrayGetsOneRecord) {
  // Five entries, to match the domain size of the two lists whose items index the array.
  const std::vector<std::int64_t> costs = {4, 8, 15, 16, 23};
  struct Case {
    const char* name;
    bool firstIndexes;   // at(costs, at(list0, 1)) in the objective
    bool secondIndexes;  // at(costs, at(list1, 2)) in the objective
  };
  const Case cases[] = {
      {"the item read alone", false, false},
      {"the first list", true, false},
      {"the second list", false, true},
      {"both lists", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder m;
    const std::uint32_t first = m.list(5);
    const std::uint32_t second = m.list(5);
    const std::uint32_t array = m.intArray(costs);
    // Both counts are terms in each case, so both lists stay in the objective whichever of them
    // indexes the array.
    std::vector<std::uint32_t> terms{m.node(op::kCount, {first}), m.node(op::kCount, {second})};
    // Reads one item of a list and adds either that item or the array entry it selects. The read
    // is there in both forms, so the first case shows that reading an item alone gives no record.
    const auto item = [&](std::uint32_t list, std::int64_t position, bool indexes) {
      const std::uint32_t read = m.node(op::kAt, {list, m.integer(position)});
      terms.push_back(indexes ? m.node(op::kAt, {array, read}) : read);
    };
    item(first, 1, c.firstIndexes);
    item(second, 2, c.secondIndexes);
    m.model.addObjective(m.node(op::kSum, terms), ObjectiveDirection::Minimize);
    ConvertedModel converted(m.model);
    const std::unique_ptr<KernelDag> kernel = converted.kernel();
    Task task(*kernel);
    ASSERT_NE(task.shared.routingStructure, nullptr);
    std::vector<NodeIndex> expectedLists;
    // Records hold kernel nodes, so the model's node numbers are translated before the comparison.
    if (c.firstIndexes) expectedLists.push_back(converted.nodeOf[first]);
    if (c.secondIndexes) expectedLists.push_back(converted.nodeOf[second]);
    // Records follow the list category, whatever order the conversion numbered the lists in.
    const NodeCategory& category = kernel->category(KernelCategory::ListDecisions);
    std::sort(expectedLists.begin(), expectedLists.end(),
              [&](NodeIndex a, NodeIndex b) { return category.indexOf(a) < category.indexOf(b); });
    const std::vector<IndexedArray>& records = task.shared.routingStructure->indexedArrays();
    // Fatal because the loop indexes both vectors; in the case without indexing, both must be
    // empty.
    ASSERT_EQ(records.size(), expectedLists.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].list, expectedLists[i]);
      // When both lists index the array, two records name the same array node, one for each list.
      EXPECT_EQ(records[i].array, converted.nodeOf[array]);
      EXPECT_EQ(records[i].values, costs);
    }
  }
}

}  // namespace vorlan::list_move_structure_test
