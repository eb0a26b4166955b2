#include "localsearch/kernel/solution/ListSolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/ListDecisionReads.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/Transaction.h"
#include "localsearch/kernel/solution/SolutionLoader.h"

#include "localsearch/kernel/solution/CollectionLayerFixture.h"

namespace vorlan {
namespace list_solution_test {

using testing_collection_layers::committedList;
using testing_collection_layers::EventLog;
using testing_collection_layers::listText;
using testing_collection_layers::makeListKernel;
using testing_collection_layers::push;
using testing_collection_layers::sameList;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Two lists over 0 .. 7: collection positions 0 -> node 2, 1 -> node 3.
KernelDag twoListKernel() { return makeListKernel({{8}, {8}}); }

constexpr NodeIndex kFirst = 2, kSecond = 3;

LoadableListSolution& listOf(LoadableSolution& layer, NodeIndex node) {
  return *layer.nodeSolution(node)->asLoadableList();
}

void assign(LoadableListSolution& list, const std::vector<double>& values) {
  list.lengthChanged(list.length(), static_cast<std::uint32_t>(values.size()));
  for (std::uint32_t i = 0; i < values.size(); ++i) list.elementChanged(i, list.elementAt(i), values[i]);
}

std::vector<std::uint32_t> changedCollections(const Solution& layer, const Solution* ancestor) {
  std::vector<std::uint32_t> out;
  layer.forEachChangedCollection(ancestor, [&out](std::uint32_t c) { out.push_back(c); });
  return out;
}

TEST(ListSolutionTest, EveryLayerHoldsOneNodeSolutionPerList) {
  const KernelDag k = twoListKernel();
  RootSolution root(k);
  IncrementalSolution child(root);
  EXPECT_EQ(root.nbCollections(), 2u);
  for (LoadableSolution* layer : {static_cast<LoadableSolution*>(&root), static_cast<LoadableSolution*>(&child)}) {
    for (std::uint32_t c = 0; c < 2; ++c) {
      const NodeIndex node = layer->collectionNode(c);
      const NodeSolution* solution = layer->nodeSolution(node);
      ASSERT_NE(solution, nullptr);
      EXPECT_EQ(solution->node(), node);
      EXPECT_EQ(solution->position(), c);
      EXPECT_EQ(&solution->layer(), layer);
      EXPECT_EQ(solution->asLoadableList()->length(), 0u);
    }
  }
  EXPECT_EQ(root.nodeSolution(kFirst)->parentNodeSolution(), nullptr);
  EXPECT_EQ(child.nodeSolution(kSecond)->parentNodeSolution(), root.nodeSolution(kSecond));
}

// One change on a root list [4, 7, 600000]: the root's content after it,
// and whether it was a change (a child layer, created before it, is told
// and marks the decision).
TEST(ListSolutionTest, StoredListsChangeOnlyOnARealChange) {
  struct Case {
    const char* name;
    bool resize;
    std::uint32_t argument;  // new length, or position
    double value;
    std::vector<double> expected;
    bool changed;
  };
  const Case cases[] = {
      {"same length", true, 3, 0, {4, 7, 600000}, false},
      {"grow by two", true, 5, 0, {4, 7, 600000, kNaN, kNaN}, true},
      {"shrink", true, 1, 0, {4}, true},
      {"same element", false, 1, 7, {4, 7, 600000}, false},
      {"600000 to 600001", false, 2, 600001, {4, 7, 600001}, true},
      {"to undefined", false, 0, kNaN, {kNaN, 7, 600000}, true},
  };
  const KernelDag k = twoListKernel();
  for (const Case& c : cases) {
    RootSolution root(k);
    LoadableListSolution& list = listOf(root, kFirst);
    assign(list, {4, 7, 600000});
    IncrementalSolution child(root);
    if (c.resize) {
      list.lengthChanged(list.length(), c.argument);
    } else {
      list.elementChanged(c.argument, list.elementAt(c.argument), c.value);
    }
    EXPECT_TRUE(sameList(list.elements(), c.expected)) << c.name << ": " << listText(list.elements());
    EXPECT_EQ(child.isCollectionModified(0), c.changed) << c.name;
    EXPECT_FALSE(child.isCollectionModified(1)) << c.name;
    EXPECT_TRUE(sameList(listOf(child, kFirst).elements(), {4, 7, 600000})) << c.name;
  }
}

// An undefined element set to undefined again counts as a change.
TEST(ListSolutionTest, AnUndefinedElementSetToUndefinedIsAChange) {
  const KernelDag k = twoListKernel();
  RootSolution root(k);
  assign(listOf(root, kFirst), {kNaN});
  IncrementalSolution child(root);
  listOf(root, kFirst).elementChanged(0, kNaN, kNaN);
  EXPECT_TRUE(child.isCollectionModified(0));
}

TEST(ListSolutionTest, IncrementalListsStartAsCopiesAndMarkTheirChanges) {
  const KernelDag k = twoListKernel();
  RootSolution root(k);
  assign(listOf(root, kFirst), {4, 7, 1});
  IncrementalSolution child(root);
  EXPECT_TRUE(sameList(listOf(child, kFirst).elements(), {4, 7, 1}));
  EXPECT_FALSE(child.isCollectionModified(0));
  EXPECT_TRUE(changedCollections(child, &root).empty());

  assign(listOf(child, kFirst), {4, 7, 1});  // the same content: nothing
  EXPECT_FALSE(child.isCollectionModified(0));
  assign(listOf(child, kSecond), {2});
  EXPECT_TRUE(child.isCollectionModified(1));
  EXPECT_EQ(changedCollections(child, &root), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(listOf(root, kSecond).length(), 0u);

  IncrementalSolution grandChild(child);
  EXPECT_TRUE(sameList(listOf(grandChild, kSecond).elements(), {2}));
  EXPECT_TRUE(sameList(listOf(grandChild, kFirst).elements(), {4, 7, 1}));
  EXPECT_EQ(changedCollections(grandChild, &root), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(changedCollections(grandChild, nullptr), (std::vector<std::uint32_t>{1, 0, 1}));
  EXPECT_EQ(changedCollections(root, nullptr), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_TRUE(changedCollections(root, &root).empty());
}

// The parent's list changing under a child leaves the child's view as it
// was and marks the decision in the child, so that loading the child visits
// it.
TEST(ListSolutionTest, AParentChangeKeepsTheChildsViewAndMarksIt) {
  const KernelDag k = twoListKernel();
  RootSolution root(k);
  assign(listOf(root, kFirst), {4, 7, 1});
  IncrementalSolution child(root);
  IncrementalSolution grandChild(child);
  assign(listOf(root, kFirst), {3});
  EXPECT_TRUE(sameList(listOf(child, kFirst).elements(), {4, 7, 1}));
  EXPECT_TRUE(child.isCollectionModified(0));
  EXPECT_FALSE(grandChild.isCollectionModified(0));  // its parent's view did not change
  EXPECT_EQ(changedCollections(child, &root), (std::vector<std::uint32_t>{0}));
}

TEST(ListSolutionTest, TheLoaderCopiesTheListsChangedSinceTheAncestor) {
  const KernelDag k = twoListKernel();
  RootSolution root(k);
  assign(listOf(root, kFirst), {4, 7, 1});
  IncrementalSolution from(root);
  IncrementalSolution to(root);
  assign(listOf(from, kFirst), {5, 600001});
  assign(listOf(to, kSecond), {6});
  assign(listOf(to, kFirst), {5, 600000, 2});

  SolutionLoader loader(k);
  loader.collectDifferences(from, to);
  EXPECT_EQ(loader.collections(), (std::vector<std::uint32_t>{0, 1}));
  loader.apply(from, to);
  EXPECT_TRUE(sameList(listOf(to, kFirst).elements(), {5, 600001})) << listText(listOf(to, kFirst).elements());
  EXPECT_TRUE(sameList(listOf(to, kSecond).elements(), {}));
  loader.clear();
  EXPECT_TRUE(loader.collections().empty());

  RootSolution other(k);  // no common ancestor: every collection
  loader.collectDifferences(from, other);
  EXPECT_EQ(loader.collections(), (std::vector<std::uint32_t>{0, 1}));
  loader.apply(from, other);
  EXPECT_TRUE(sameList(listOf(other, kFirst).elements(), {5, 600001}));
}

// ---------------------------------------------------------------------------
// Node transactions in an evaluation context

// A context over `kernel` whose base transaction installed `root` (the
// context starts empty; rolling the base transaction back loads the root).
struct Context {
  KernelDag kernel;
  RootSolution root;
  std::unique_ptr<Dag> dag;

  Context(KernelDag k, const std::vector<double>& first, const std::vector<double>& second = {})
      : kernel(std::move(k)), root(kernel) {
    assign(listOf(root, kFirst), first);
    if (kernel.collectionVariables.size() > 1) assign(listOf(root, kSecond), second);
    dag = std::make_unique<Dag>(kernel, &root, DagSettings{});
    dag->baseTransaction()->rollbackChanges();
  }
};

void commitList(Dag& dag, NodeIndex list, const std::vector<double>& values) {
  dag.truncateList(list, static_cast<std::uint32_t>(values.size()));
  for (std::uint32_t i = 0; i < values.size(); ++i) dag.setListElement(list, i, values[i]);
  dag.commit();
}

const ListTransaction& recordOf(Transaction& t, NodeIndex list) {
  return *static_cast<const ListTransaction*>(t.nodeSolution(list));
}

// The context starts with empty lists; the base transaction records the
// root's lists as old content, every position included, and its rollback
// installs them.
TEST(ListSolutionTest, TheBaseTransactionInstallsTheRootsLists) {
  const KernelDag k = twoListKernel();
  RootSolution root(k);
  assign(listOf(root, kFirst), {4, 7, 1});
  assign(listOf(root, kSecond), {2, 0});
  Dag dag(k, &root, DagSettings{});
  Transaction& base = *dag.baseTransaction();
  EXPECT_EQ(committedListLength(dag, kFirst), 0u);
  const ListTransaction& first = recordOf(base, kFirst);
  EXPECT_TRUE(first.isLengthRecorded());
  EXPECT_EQ(first.recordedLength(), 3u);
  EXPECT_EQ(first.changes().size(), 3u);
  EXPECT_EQ(std::vector<std::uint32_t>(base.collectionChanges().begin(), base.collectionChanges().end()),
            (std::vector<std::uint32_t>{0, 1}));
  base.rollbackChanges();
  EXPECT_TRUE(sameList(committedList(dag, kFirst), {4, 7, 1})) << listText(committedList(dag, kFirst));
  EXPECT_TRUE(sameList(committedList(dag, kSecond), {2, 0}));
  EXPECT_TRUE(base.collectionChanges().empty());
  EXPECT_TRUE(first.isEmpty());
  EXPECT_TRUE(dag.handler(kFirst).isCorrectlyCommitted(dag, kFirst));
}

// Shortened from 4 to 2 and lengthened back by two commits of one
// transaction: length 4 is recorded once, positions 2 and 3 once each with
// their first old elements, and the rollback restores the four.
TEST(ListSolutionTest, AListShortenedAndLengthenedBackIsRecordedOnce) {
  Context c(makeListKernel({{8}}), {4, 7, 1, 5});
  Transaction t(*c.dag);
  push(*c.dag, t);
  commitList(*c.dag, kFirst, {4, 7});
  commitList(*c.dag, kFirst, {4, 7, 6, 3});
  const ListTransaction& record = recordOf(t, kFirst);
  EXPECT_TRUE(record.isLengthRecorded());
  EXPECT_EQ(record.recordedLength(), 4u);
  ASSERT_EQ(record.changes().size(), 2u);
  EXPECT_EQ(record.changes()[0].position, 2u);
  EXPECT_EQ(record.changes()[0].oldValue, 1.0);
  EXPECT_EQ(record.changes()[1].position, 3u);
  EXPECT_EQ(record.changes()[1].oldValue, 5.0);
  EXPECT_EQ(t.collectionChanges().size(), 1u);
  t.rollbackChanges();
  c.dag->popTransaction();
  EXPECT_TRUE(sameList(committedList(*c.dag, kFirst), {4, 7, 1, 5})) << listText(committedList(*c.dag, kFirst));
  EXPECT_TRUE(record.isEmpty());
  EXPECT_TRUE(c.dag->handler(kFirst).isCorrectlyCommitted(*c.dag, kFirst));
}

// Elements compare exactly: 600000 changed to 600001 is recorded, kept by
// the solution the transaction commits into, and undone by a rollback.
TEST(ListSolutionTest, ElementsCompareExactly) {
  Context c(makeListKernel({{600002}}), {3, 600000});
  Dag& dag = *c.dag;
  Transaction t(dag);
  push(dag, t);
  commitList(dag, kFirst, {3, 600001});
  const ListTransaction& record = recordOf(t, kFirst);
  ASSERT_EQ(record.changes().size(), 1u);
  EXPECT_EQ(record.changes()[0].oldValue, 600000.0);
  t.rollbackChanges();
  dag.popTransaction();
  EXPECT_TRUE(sameList(committedList(dag, kFirst), {3, 600000})) << listText(committedList(dag, kFirst));

  commitList(dag, kFirst, {3, 600001});  // recorded by the base transaction
  dag.baseTransaction()->commitChanges();
  EXPECT_TRUE(sameList(listOf(c.root, kFirst).elements(), {3, 600001}));
}

// A nested transaction pushes its records into its parent transaction,
// which keeps its own first old elements, and the old elements of the
// positions the inner one cut: the parent's rollback restores everything.
TEST(ListSolutionTest, NestedTransactionsKeepTheFirstOldElements) {
  Context c(makeListKernel({{8}}), {4, 7, 1});
  Dag& dag = *c.dag;
  Transaction outer(dag);
  Transaction inner(dag);
  push(dag, outer);
  commitList(dag, kFirst, {2, 7, 1});
  push(dag, inner);
  commitList(dag, kFirst, {5, 7, 1});
  commitList(dag, kFirst, {5, 7});
  inner.commitChanges();
  dag.popTransaction();
  EXPECT_TRUE(inner.collectionChanges().empty());
  const ListTransaction& record = recordOf(outer, kFirst);
  EXPECT_EQ(record.recordedLength(), 3u);
  ASSERT_EQ(record.changes().size(), 2u);
  EXPECT_EQ(record.changes()[0].oldValue, 4.0);
  EXPECT_EQ(record.changes()[1].position, 2u);
  EXPECT_EQ(record.changes()[1].oldValue, 1.0);
  outer.rollbackChanges();
  dag.popTransaction();
  EXPECT_TRUE(sameList(committedList(dag, kFirst), {4, 7, 1})) << listText(committedList(dag, kFirst));
}

TEST(ListSolutionTest, RollingBackASwapRestoresTheOrder) {
  Context c(makeListKernel({{8}}), {4, 7, 1});
  Dag& dag = *c.dag;
  Transaction t(dag);
  push(dag, t);
  dag.swapListElements(kFirst, 0, 2);
  dag.commit();
  EXPECT_TRUE(sameList(committedList(dag, kFirst), {1, 7, 4}));
  t.rollbackChanges();
  dag.popTransaction();
  EXPECT_TRUE(sameList(committedList(dag, kFirst), {4, 7, 1})) << listText(committedList(dag, kFirst));
  EXPECT_TRUE(dag.handler(kFirst).isCorrectlyCommitted(dag, kFirst));
}

// Loading a stored list shorter than the context's cuts the context's list
// first: 2 and 3 leave with the cut, then every position is set (3 is then
// no longer in the list, so it is added rather than moved).
TEST(ListSolutionTest, LoadingAShorterListCutsTheContextsListFirst) {
  Context c(makeListKernel({{8}}), {0, 1, 2, 3});
  Dag& dag = *c.dag;
  IncrementalSolution stored(c.root);
  assign(listOf(stored, kFirst), {3, 0});
  EventLog log;
  dag.collectionListeners().push_back(&log);
  dag.loadSolution(stored);
  dag.collectionListeners().clear();
  EXPECT_TRUE(sameList(committedList(dag, kFirst), {3, 0})) << listText(committedList(dag, kFirst));
  EXPECT_EQ(log.events, (std::vector<std::int64_t>{-3, -4, -1, 3, -2, 0}));
  EXPECT_TRUE(dag.handler(kFirst).isCorrectlyCommitted(dag, kFirst));
}

// The root changing under a child layer (a commit pushed into it) leaves
// the child's list as it was, and loading the child brings it back.
TEST(ListSolutionTest, LoadingAChildWhoseParentChangedRestoresItsList) {
  Context c(twoListKernel(), {4, 7, 1}, {5});
  Dag& dag = *c.dag;
  IncrementalSolution child(c.root);
  commitList(dag, kFirst, {2});
  dag.baseTransaction()->commitChanges();
  EXPECT_TRUE(sameList(listOf(c.root, kFirst).elements(), {2}));
  EXPECT_TRUE(sameList(listOf(child, kFirst).elements(), {4, 7, 1}));
  dag.loadSolution(child);
  EXPECT_TRUE(sameList(committedList(dag, kFirst), {4, 7, 1})) << listText(committedList(dag, kFirst));
  EXPECT_TRUE(sameList(committedList(dag, kSecond), {5}));
}

// A context over an incremental layer: its commits go into that layer only,
// which marks the list; loading the root then visits the list through the
// layer's mark and brings the root's list back.
TEST(ListSolutionTest, ATransactionCommitsIntoAnIncrementalLayer) {
  const KernelDag k = makeListKernel({{8}});
  RootSolution root(k);
  assign(listOf(root, kFirst), {4, 7, 1});
  IncrementalSolution layer(root);
  Dag dag(k, &layer, DagSettings{});
  dag.baseTransaction()->rollbackChanges();
  EXPECT_TRUE(sameList(committedList(dag, kFirst), {4, 7, 1}));
  EXPECT_FALSE(layer.isCollectionModified(0));
  commitList(dag, kFirst, {4, 2});
  dag.baseTransaction()->commitChanges();
  EXPECT_TRUE(sameList(listOf(layer, kFirst).elements(), {4, 2}));
  EXPECT_TRUE(layer.isCollectionModified(0));
  EXPECT_TRUE(sameList(listOf(root, kFirst).elements(), {4, 7, 1}));
  dag.loadSolution(root);
  EXPECT_TRUE(sameList(committedList(dag, kFirst), {4, 7, 1})) << listText(committedList(dag, kFirst));
}

// Without a solution the context over list decisions starts with empty
// lists and nothing recorded.
TEST(ListSolutionTest, AContextWithoutSolutionStartsWithEmptyLists) {
  const KernelDag k = twoListKernel();
  Dag dag(k, nullptr, DagSettings{});
  EXPECT_EQ(committedListLength(dag, kFirst), 0u);
  EXPECT_EQ(committedListLength(dag, kSecond), 0u);
  EXPECT_TRUE(dag.baseTransaction()->collectionChanges().empty());
  EXPECT_TRUE(recordOf(*dag.baseTransaction(), kFirst).isEmpty());
}

// What a list transaction records of the changes it is told: each
// position's first old element and the first old length, never a change to
// the same value (NaN always differs); the transaction marks the list while
// anything is recorded.
TEST(ListSolutionTest, ATransactionRecordsEachPartOnce) {
  struct Told {
    bool length;  // a length change, else an element change
    std::uint32_t position;  // or old length
    double oldValue;  // or new length
    double newValue;
  };
  struct Case {
    const char* name;
    std::vector<Told> told;
    bool lengthRecorded;
    std::uint32_t recordedLength;
    std::vector<ListTransaction::Change> changes;
  };
  const Case cases[] = {
      {"nothing", {{true, 3, 3, 0}, {false, 1, 7, 7}}, false, 0, {}},
      {"first old element", {{false, 1, 7, 2}, {false, 1, 2, 9}}, false, 0, {{1, 7}}},
      {"exact", {{false, 0, 600000, 600001}}, false, 0, {{0, 600000}}},
      {"undefined to undefined", {{false, 4, kNaN, kNaN}}, false, 0, {{4, kNaN}}},
      {"first old length", {{true, 4, 2, 0}, {true, 2, 4, 0}, {false, 9, 1, 3}}, true, 4, {{9, 1}}},
  };
  const KernelDag k = makeListKernel({{8}});
  Dag dag(k, nullptr, DagSettings{});
  for (const Case& c : cases) {
    Transaction t(dag);
    ListTransaction& record = *static_cast<ListTransaction*>(t.nodeSolution(kFirst));
    for (const Told& x : c.told) {
      if (x.length) {
        record.lengthChanged(x.position, static_cast<std::uint32_t>(x.oldValue));
      } else {
        record.elementChanged(x.position, x.oldValue, x.newValue);
      }
    }
    EXPECT_EQ(record.isLengthRecorded(), c.lengthRecorded) << c.name;
    EXPECT_EQ(record.isLengthRecorded() ? record.recordedLength() : 0u, c.recordedLength) << c.name;
    ASSERT_EQ(record.changes().size(), c.changes.size()) << c.name;
    for (std::size_t i = 0; i < c.changes.size(); ++i) {
      EXPECT_EQ(record.changes()[i].position, c.changes[i].position) << c.name;
      EXPECT_TRUE(sameList({record.changes()[i].oldValue}, {c.changes[i].oldValue})) << c.name;
      EXPECT_TRUE(record.isRecorded(c.changes[i].position)) << c.name;
    }
    EXPECT_EQ(t.isCollectionRecorded(0), !c.changes.empty() || c.lengthRecorded) << c.name;
  }
}

}  // namespace list_solution_test
}  // namespace vorlan
