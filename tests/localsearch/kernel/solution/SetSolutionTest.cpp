#include "localsearch/kernel/solution/SetSolution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/solution/SolutionLoader.h"
#include "localsearch/kernel/evaluation/Transaction.h"

#include "localsearch/kernel/solution/CollectionLayerFixture.h"

namespace vorlan {
namespace set_solution_test {

using testing_collection_layers::committedSet;
using testing_collection_layers::EventLog;
using testing_collection_layers::makeSetKernel;
using testing_collection_layers::Members;
using testing_collection_layers::push;
using testing_collection_layers::setText;
using testing_collection_layers::storedSet;
using testing_collection_layers::storedSetOf;
using testing_collection_layers::storeSet;

// Two sets over 0 .. 39 and 0 .. 9: collection positions 0 -> node 2,
// 1 -> node 3.
KernelDag twoSetKernel() { return makeSetKernel({40, 10}); }

constexpr NodeIndex kFirst = 2, kSecond = 3;

TEST(SetSolutionTest, EveryLayerHoldsOneSetSizedToTheDomain) {
  const KernelDag k = twoSetKernel();
  RootSolution root(k);
  storeSet(root, kFirst, {3, 31});
  IncrementalSolution child(root);
  for (LoadableSolution* layer : {static_cast<LoadableSolution*>(&root), static_cast<LoadableSolution*>(&child)}) {
    ASSERT_NE(asLoadableSet(layer->nodeSolution(kFirst)), nullptr);
    EXPECT_EQ(layer->nodeSolution(kFirst)->node(), kFirst);
    EXPECT_EQ(layer->nodeSolution(kSecond)->position(), 1u);
    EXPECT_EQ(storedSetOf(*layer, kFirst).members().bitCount, 40u);
    EXPECT_EQ(storedSetOf(*layer, kSecond).members().bitCount, 10u);
  }
  // The incremental layer starts as a copy of its parent, unmarked.
  EXPECT_EQ(storedSet(child, kFirst), (Members{3, 31}));
  EXPECT_TRUE(storedSet(child, kSecond).empty());
  EXPECT_FALSE(child.isCollectionModified(0));
}

// A stored value changes only when its membership does; an incremental
// layer marks its decision when its set changes and when its parent's set
// changes under it (it keeps its own view).
TEST(SetSolutionTest, StoredSetsChangeOnlyOnARealChangeAndMarkTheirLayer) {
  const KernelDag k = twoSetKernel();
  RootSolution root(k);
  IncrementalSolution child(root);
  IncrementalSolution other(root);
  storeSet(child, kFirst, {});
  EXPECT_FALSE(child.isCollectionModified(0));
  storedSetOf(child, kFirst).toggle(5, false, true);
  EXPECT_TRUE(child.isCollectionModified(0));
  EXPECT_FALSE(child.isCollectionModified(1));
  EXPECT_FALSE(other.isCollectionModified(0));
  storedSetOf(root, kSecond).toggle(2, false, true);
  EXPECT_EQ(storedSet(root, kSecond), (Members{2}));
  EXPECT_TRUE(storedSet(child, kSecond).empty());
  EXPECT_TRUE(child.isCollectionModified(1));
  EXPECT_TRUE(other.isCollectionModified(1));
  EXPECT_FALSE(other.isCollectionModified(0));
}

// An assignment changes the stored set and marks the children, whether it
// changes the differing values one by one (few of them in a large domain)
// or copies the words.
TEST(SetSolutionTest, AnAssignmentGivesTheSameSetOnBothPaths) {
  struct Case {
    const char* name;
    Members from;
    Members to;
  };
  const Case cases[] = {
      {"two values differ of 40: one by one", {1, 2, 3}, {1, 3, 39}},
      {"six values differ of 40: wholesale", {1, 2, 3}, {4, 5, 6}},
      {"equal sets", {7, 8}, {7, 8}},
  };
  const KernelDag k = twoSetKernel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RootSolution source(k);
    storeSet(source, kFirst, c.to);
    RootSolution root(k);
    storeSet(root, kFirst, c.from);
    IncrementalSolution child(root);
    storedSetOf(root, kFirst).assignFrom(storedSetOf(source, kFirst));
    EXPECT_EQ(storedSet(root, kFirst), c.to);
    EXPECT_EQ(storedSet(child, kFirst), c.from);
    EXPECT_EQ(child.isCollectionModified(0), c.from != c.to);
    // An incremental layer assigned to marks its own decision.
    IncrementalSolution layer(child);
    storedSetOf(layer, kFirst).assignFrom(storedSetOf(source, kFirst));
    EXPECT_EQ(storedSet(layer, kFirst), c.to);
    EXPECT_EQ(layer.isCollectionModified(0), c.from != c.to);
  }
}

TEST(SetSolutionTest, TheLoaderCopiesTheSetsChangedSinceTheAncestor) {
  const KernelDag k = twoSetKernel();
  RootSolution root(k);
  storeSet(root, kFirst, {4, 7});
  IncrementalSolution from(root);
  IncrementalSolution to(root);
  storeSet(from, kFirst, {5});
  storeSet(to, kSecond, {6});
  SolutionLoader loader(k);
  loader.collectDifferences(from, to);
  EXPECT_EQ(loader.collections(), (std::vector<std::uint32_t>{0, 1}));
  loader.apply(from, to);
  EXPECT_EQ(storedSet(to, kFirst), (Members{5}));
  EXPECT_TRUE(storedSet(to, kSecond).empty());
}

// ---------------------------------------------------------------------------
// Node transactions in an evaluation context

// A context over `kernel` whose base transaction installed `root`.
struct Context {
  KernelDag kernel;
  RootSolution root;
  std::unique_ptr<Dag> dag;

  Context(KernelDag k, const Members& first, const Members& second = {}) : kernel(std::move(k)), root(kernel) {
    storeSet(root, kFirst, first);
    if (kernel.collectionVariables.size() > 1) storeSet(root, kSecond, second);
    dag = std::make_unique<Dag>(kernel, &root, DagSettings{});
    dag->baseTransaction()->rollbackChanges();
  }
};

void commitSet(Dag& dag, NodeIndex node, const Members& members) {
  dag.clearSet(node);
  for (std::uint32_t v : members) dag.addSetElement(node, v);
  dag.commit();
}

const SetTransaction& recordOf(Transaction& t, NodeIndex node) {
  return *static_cast<const SetTransaction*>(t.nodeSolution(node));
}

// The context starts with empty sets; the base transaction records the
// root's members as toggles, and its rollback installs them.
TEST(SetSolutionTest, TheBaseTransactionInstallsTheRootsSets) {
  const KernelDag k = twoSetKernel();
  RootSolution root(k);
  storeSet(root, kFirst, {4, 7, 33});
  storeSet(root, kSecond, {0});
  Dag dag(k, &root, DagSettings{});
  Transaction& base = *dag.baseTransaction();
  EXPECT_TRUE(committedSet(dag, kFirst).empty());
  EXPECT_EQ(recordOf(base, kFirst).toggleCount(), 3);
  EXPECT_EQ(std::vector<std::uint32_t>(base.collectionChanges().begin(), base.collectionChanges().end()),
            (std::vector<std::uint32_t>{0, 1}));
  base.rollbackChanges();
  EXPECT_EQ(committedSet(dag, kFirst), (Members{4, 7, 33}));
  EXPECT_EQ(committedSet(dag, kSecond), (Members{0}));
  EXPECT_TRUE(base.collectionChanges().empty());
  EXPECT_TRUE(recordOf(base, kFirst).isEmpty());
  EXPECT_TRUE(dag.handler(kFirst).isCorrectlyCommitted(dag, kFirst));
}

// 5 added and removed in one move leaves nothing to record; added by one
// commit and removed by the next, its toggle is clear again.
TEST(SetSolutionTest, AValueAddedAndRemovedAgainLeavesNoToggle) {
  Context c(makeSetKernel({10}), {1});
  Dag& dag = *c.dag;
  Transaction t(dag);
  push(dag, t);
  dag.flipSetElement(kFirst, 5);
  dag.flipSetElement(kFirst, 5);
  dag.commit();
  EXPECT_TRUE(recordOf(t, kFirst).isEmpty());
  EXPECT_TRUE(t.collectionChanges().empty());
  commitSet(dag, kFirst, {1, 5});
  EXPECT_EQ(recordOf(t, kFirst).toggleCount(), 1);
  EXPECT_EQ(std::vector<std::uint32_t>(t.collectionChanges().begin(), t.collectionChanges().end()),
            (std::vector<std::uint32_t>{0}));
  commitSet(dag, kFirst, {1});
  EXPECT_TRUE(recordOf(t, kFirst).isEmpty());
  t.commitChanges();
  dag.popTransaction();
  EXPECT_EQ(storedSet(c.root, kFirst), (Members{1}));
}

// A transaction's rollback flips the toggled values back, ascending, and
// commits them; its commit pushes them into the parent layer.
TEST(SetSolutionTest, ATransactionRollsBackOrCommitsItsToggles) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "commitChanges" : "rollbackChanges");
    Context c(twoSetKernel(), {4, 7}, {2});
    Dag& dag = *c.dag;
    dag.baseTransaction()->commitChanges();
    Transaction t(dag);
    push(dag, t);
    commitSet(dag, kFirst, {7, 9, 30});
    commitSet(dag, kSecond, {2, 3});
    commitSet(dag, kFirst, {4, 9, 30});
    EXPECT_EQ(recordOf(t, kFirst).toggleCount(), 3);  // 7, 9 and 30
    EventLog log;
    dag.collectionListeners().push_back(&log);
    if (keep) {
      t.commitChanges();
    } else {
      t.rollbackChanges();
    }
    dag.collectionListeners().clear();
    dag.popTransaction();
    dag.baseTransaction()->commitChanges();  // into the root
    EXPECT_TRUE(t.collectionChanges().empty());
    EXPECT_TRUE(recordOf(t, kFirst).isEmpty());
    if (keep) {
      EXPECT_TRUE(log.events.empty());
      EXPECT_EQ(storedSet(c.root, kFirst), (Members{4, 9, 30}));
      EXPECT_EQ(storedSet(c.root, kSecond), (Members{2, 3}));
      EXPECT_EQ(committedSet(dag, kFirst), (Members{4, 9, 30}));
    } else {
      EXPECT_EQ(log.events, (std::vector<std::int64_t>{7, -10, -31, -4}));
      EXPECT_EQ(committedSet(dag, kFirst), (Members{4, 7}));
      EXPECT_EQ(committedSet(dag, kSecond), (Members{2}));
      EXPECT_EQ(storedSet(c.root, kFirst), (Members{4, 7}));
    }
    EXPECT_TRUE(dag.handler(kFirst).isCorrectlyCommitted(dag, kFirst));
  }
}

// A value changed in an outer and again in an inner transaction: the inner
// commit clears the outer toggle, so the outer rollback leaves it.
TEST(SetSolutionTest, NestedTransactionsKeepTheNetChanges) {
  Context c(makeSetKernel({10}), {1});
  Dag& dag = *c.dag;
  dag.baseTransaction()->commitChanges();
  Transaction outer(dag);
  push(dag, outer);
  commitSet(dag, kFirst, {1, 6});
  Transaction inner(dag);
  push(dag, inner);
  commitSet(dag, kFirst, {1, 8});
  inner.commitChanges();
  dag.popTransaction();
  EXPECT_EQ(recordOf(outer, kFirst).toggleCount(), 1);  // 8; 6 is back
  EXPECT_TRUE(recordOf(outer, kFirst).toggles().test(8));
  outer.rollbackChanges();
  dag.popTransaction();
  EXPECT_EQ(committedSet(dag, kFirst), (Members{1}));
}

// Loading a stored set equal to the context's flips nothing; one differing
// in 3 and 9 flips 3 then 9.
TEST(SetSolutionTest, LoadingASetFlipsExactlyTheDifferingValues) {
  struct Case {
    const char* name;
    Members stored;
    std::vector<std::int64_t> events;
  };
  const Case cases[] = {
      {"equal", {1, 9, 25}, {}},
      {"3 and 9 differ", {1, 3, 25}, {3, -10}},
      {"emptied", {}, {-2, -10, -26}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context context(twoSetKernel(), {1, 9, 25});
    Dag& dag = *context.dag;
    dag.baseTransaction()->commitChanges();
    IncrementalSolution layer(context.root);
    storeSet(layer, kFirst, c.stored);
    EventLog log;
    dag.collectionListeners().push_back(&log);
    storedSetOf(layer, kFirst).loadInto(kFirst, dag);
    dag.collectionListeners().clear();
    EXPECT_EQ(log.events, c.events);
    dag.commit();
    EXPECT_EQ(committedSet(dag, kFirst), c.stored);
  }
}

// A context over an incremental layer commits into that layer only; the
// layer marks the set, and loading the root brings the root's set back.
TEST(SetSolutionTest, ATransactionCommitsIntoAnIncrementalLayer) {
  const KernelDag k = makeSetKernel({10});
  RootSolution root(k);
  storeSet(root, kFirst, {4, 7});
  IncrementalSolution layer(root);
  Dag dag(k, &layer, DagSettings{});
  dag.baseTransaction()->rollbackChanges();
  EXPECT_EQ(committedSet(dag, kFirst), (Members{4, 7}));
  EXPECT_FALSE(layer.isCollectionModified(0));
  commitSet(dag, kFirst, {2, 4});
  dag.baseTransaction()->commitChanges();
  EXPECT_EQ(storedSet(layer, kFirst), (Members{2, 4}));
  EXPECT_TRUE(layer.isCollectionModified(0));
  EXPECT_EQ(storedSet(root, kFirst), (Members{4, 7}));
  dag.loadSolution(root);
  EXPECT_EQ(committedSet(dag, kFirst), (Members{4, 7}));
  EXPECT_TRUE(dag.handler(kFirst).isCorrectlyCommitted(dag, kFirst));
}

// The root changing under a child layer (a commit pushed into it) leaves
// the child's set as it was and marks it, so that loading the child, whose
// common ancestor with the context's layers is the root, brings it back.
TEST(SetSolutionTest, LoadingAChildWhoseParentChangedRestoresItsSet) {
  Context c(twoSetKernel(), {4, 7, 1}, {5});
  Dag& dag = *c.dag;
  IncrementalSolution child(c.root);
  commitSet(dag, kFirst, {2});
  dag.baseTransaction()->commitChanges();
  EXPECT_EQ(storedSet(c.root, kFirst), (Members{2}));
  EXPECT_EQ(storedSet(child, kFirst), (Members{1, 4, 7}));
  EXPECT_TRUE(child.isCollectionModified(0));
  EXPECT_FALSE(child.isCollectionModified(1));
  dag.loadSolution(child);
  EXPECT_EQ(committedSet(dag, kFirst), (Members{1, 4, 7}));
  EXPECT_EQ(committedSet(dag, kSecond), (Members{5}));
}

TEST(SetSolutionTest, AContextWithoutSolutionStartsWithEmptySets) {
  const KernelDag k = twoSetKernel();
  Dag dag(k, nullptr, DagSettings{});
  EXPECT_TRUE(committedSet(dag, kFirst).empty());
  EXPECT_TRUE(dag.baseTransaction()->collectionChanges().empty());
  EXPECT_TRUE(recordOf(*dag.baseTransaction(), kFirst).isEmpty());
}

}  // namespace set_solution_test
}  // namespace vorlan
