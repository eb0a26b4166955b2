#include "localsearch/kernel/solution/IntervalSolution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/intervals/NodeIntervalVar.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/solution/SolutionLoader.h"
#include "localsearch/kernel/evaluation/Transaction.h"

namespace vorlan {
namespace interval_solution_test {

using testing_interval::committedOf;
using testing_interval::Domain;
using testing_interval::kNaN;
using testing_interval::sameCell;
using testing_interval::Spec;

// Nodes 0 and 1 interval decisions (collection positions 0 and 1), node 2
// an integer decision, node 3 its sum, the objective.
Spec twoIntervals() {
  Spec spec{{{kind::kInterval}, {kind::kInterval}, {kind::kInteger, {}, testing_interval::kInt, 0, 3},
             {kind::kSum, {2}}}};
  spec.domains[0] = Domain{{2, 9}, {0, 100}, {3, 10}};
  spec.domains[1] = Domain{{0, 50}, {0, 100}, {0, 10}, NodeIntervalStructure::kAlwaysPresent};
  spec.objective = 3;
  return spec;
}

IntervalCell stored(const LoadableSolution& layer, NodeIndex node) {
  const LoadableIntervalSolution& s = *asLoadableInterval(layer.nodeSolution(node));
  return IntervalCell{s.start(), s.end(), s.presence()};
}

void store(LoadableSolution& layer, NodeIndex node, const IntervalCell& c) {
  LoadableIntervalSolution& s = *asLoadableInterval(layer.nodeSolution(node));
  s.startChanged(s.start(), c.start);
  s.endChanged(s.end(), c.end);
  s.presenceChanged(s.presence(), c.present);
}

IntervalCell committed(const Dag& dag, NodeIndex node) {
  return committedOf(static_cast<const NodeInterval&>(dag.handler(node)));
}

const IntervalTransaction& recordOf(Transaction& t, NodeIndex node) {
  return *static_cast<const IntervalTransaction*>(t.nodeSolution(node));
}

void push(Dag& dag, Transaction& t) {
  t.saveObjectiveValues();
  t.setParent(dag.currentSolution());
  dag.setCurrentSolution(&t);
}

// A root starts with the default interval a fresh context gives the
// decision; an incremental layer with its parent's, unmarked, and marks
// the decision when its interval or its parent's changes.
TEST(IntervalSolutionTest, LayersStartFromTheDefaultAndMarkRealChanges) {
  const auto k = testing_interval::kernelOf(twoIntervals());
  RootSolution root(*k);
  EXPECT_TRUE(sameCell(stored(root, 0), {2, 5, false}));
  EXPECT_TRUE(sameCell(stored(root, 1), {0, 0, true}));
  store(root, 0, {4, 9, true});
  IncrementalSolution child(root);
  EXPECT_TRUE(sameCell(stored(child, 0), {4, 9, true}));
  EXPECT_FALSE(child.isCollectionModified(0));
  store(child, 0, {4, 9, true});  // no change
  EXPECT_FALSE(child.isCollectionModified(0));
  store(child, 1, {kNaN, 3, true});
  EXPECT_TRUE(child.isCollectionModified(1));
  store(root, 0, {5, 9, true});  // the parent changes under the child
  EXPECT_TRUE(child.isCollectionModified(0));
  EXPECT_TRUE(sameCell(stored(child, 0), {4, 9, true}));
  std::vector<std::uint32_t> changed;
  child.forEachChangedCollection(&root, [&](std::uint32_t c) { changed.push_back(c); });
  EXPECT_EQ(changed, (std::vector<std::uint32_t>{1, 0}));
}

// The context starts from the defaults; the base transaction records the
// root's differing parts and its rollback installs them.
TEST(IntervalSolutionTest, TheBaseTransactionInstallsTheRootsIntervals) {
  const auto k = testing_interval::kernelOf(twoIntervals());
  RootSolution root(*k);
  store(root, 0, {6, 9, false});  // start and end differ from the default (2, 5), presence not
  Dag dag(*k, &root, DagSettings{});
  Transaction& base = *dag.baseTransaction();
  EXPECT_TRUE(sameCell(committed(dag, 0), {2, 5, false}));
  const IntervalTransaction& record = recordOf(base, 0);
  EXPECT_TRUE(record.isStartRecorded());
  EXPECT_TRUE(record.isEndRecorded());
  EXPECT_FALSE(record.isPresenceRecorded());
  EXPECT_EQ(record.oldStart(), 6);
  EXPECT_TRUE(recordOf(base, 1).isEmpty());
  EXPECT_EQ(std::vector<std::uint32_t>(base.collectionChanges().begin(), base.collectionChanges().end()),
            (std::vector<std::uint32_t>{0}));
  base.rollbackChanges();
  EXPECT_TRUE(sameCell(committed(dag, 0), {6, 9, false}));
  EXPECT_TRUE(record.isEmpty());
  EXPECT_TRUE(base.collectionChanges().empty());
}

// A transaction keeps the first old value of each part; its rollback
// restores them in the context, its commit pushes the committed interval
// into the parent layer.
TEST(IntervalSolutionTest, ATransactionRollsBackOrCommitsTheFirstOldParts) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "commitChanges" : "rollbackChanges");
    const auto k = testing_interval::kernelOf(twoIntervals());
    RootSolution root(*k);
    Dag dag(*k, &root, DagSettings{});
    dag.baseTransaction()->rollbackChanges();
    Transaction t(dag);
    push(dag, t);
    dag.setIntervalValue(0, 3, 8, false);
    dag.commit();
    dag.setIntervalValue(0, 3, 12, true);
    dag.setIntervalValue(1, 7, 9, true);
    dag.commit();
    const IntervalTransaction& record = recordOf(t, 0);
    EXPECT_EQ(record.oldStart(), 2);
    EXPECT_EQ(record.oldEnd(), 5);
    EXPECT_FALSE(record.oldPresence());
    EXPECT_TRUE(record.isPresenceRecorded());
    if (keep) {
      t.commitChanges();
    } else {
      t.rollbackChanges();
    }
    dag.popTransaction();
    dag.baseTransaction()->commitChanges();
    EXPECT_TRUE(record.isEmpty());
    EXPECT_TRUE(t.collectionChanges().empty());
    const IntervalCell first = keep ? IntervalCell{3, 12, true} : IntervalCell{2, 5, false};
    const IntervalCell second = keep ? IntervalCell{7, 9, true} : IntervalCell{0, 0, true};
    EXPECT_TRUE(sameCell(committed(dag, 0), first));
    EXPECT_TRUE(sameCell(committed(dag, 1), second));
    EXPECT_TRUE(sameCell(stored(root, 0), first));
    EXPECT_TRUE(sameCell(stored(root, 1), second));
  }
}

// An inner transaction commits into the outer one, which keeps the first
// old parts; the outer rollback then restores the state before both.
TEST(IntervalSolutionTest, NestedTransactionsKeepTheFirstOldParts) {
  const auto k = testing_interval::kernelOf(twoIntervals());
  RootSolution root(*k);
  Dag dag(*k, &root, DagSettings{});
  dag.baseTransaction()->rollbackChanges();
  Transaction outer(dag);
  push(dag, outer);
  dag.setIntervalValue(0, 4, 9, true);
  dag.commit();
  Transaction inner(dag);
  push(dag, inner);
  dag.setIntervalValue(0, 6, 9, false);
  dag.commit();
  EXPECT_EQ(recordOf(inner, 0).oldStart(), 4);
  EXPECT_FALSE(recordOf(inner, 0).isEndRecorded());
  inner.commitChanges();
  dag.popTransaction();
  EXPECT_TRUE(recordOf(inner, 0).isEmpty());
  EXPECT_EQ(recordOf(outer, 0).oldStart(), 2);  // the first old start stays
  EXPECT_EQ(recordOf(outer, 0).oldEnd(), 5);
  EXPECT_FALSE(recordOf(outer, 0).oldPresence());
  outer.rollbackChanges();
  dag.popTransaction();
  EXPECT_TRUE(sameCell(committed(dag, 0), {2, 5, false}));
  EXPECT_TRUE(sameCell(stored(root, 0), {2, 5, false}));
}

// A transaction committing into an incremental layer stores the interval
// there and marks it; the parent root keeps its own.
TEST(IntervalSolutionTest, ATransactionCommitsIntoAnIncrementalLayer) {
  const auto k = testing_interval::kernelOf(twoIntervals());
  RootSolution root(*k);
  IncrementalSolution layer(root);
  Dag dag(*k, &layer, DagSettings{});
  dag.baseTransaction()->rollbackChanges();
  dag.setIntervalValue(1, 10, 12, true);
  dag.commit();
  dag.baseTransaction()->commitChanges();
  EXPECT_TRUE(sameCell(stored(layer, 1), {10, 12, true}));
  EXPECT_TRUE(layer.isCollectionModified(1));
  EXPECT_FALSE(layer.isCollectionModified(0));
  EXPECT_TRUE(sameCell(stored(root, 1), {0, 0, true}));
}

// Loading a layer sets each interval it changed since the common ancestor;
// the loader copies intervals between layers.
TEST(IntervalSolutionTest, LoadingAndCopyingLayersCarryTheIntervals) {
  const auto k = testing_interval::kernelOf(twoIntervals());
  RootSolution root(*k);
  Dag dag(*k, &root, DagSettings{});
  dag.baseTransaction()->rollbackChanges();
  IncrementalSolution best(root);
  store(best, 0, {9, 19, true});
  store(best, 1, {kNaN, kNaN, true});
  dag.loadSolution(best);
  EXPECT_TRUE(sameCell(committed(dag, 0), {9, 19, true}));
  EXPECT_TRUE(sameCell(committed(dag, 1), {kNaN, kNaN, true}));
  RootSolution copy(*k);
  SolutionLoader loader(*k);
  loader.collectDifferences(best, copy);
  loader.apply(best, copy);
  EXPECT_TRUE(sameCell(stored(copy, 0), {9, 19, true}));
  EXPECT_TRUE(sameCell(stored(copy, 1), {kNaN, kNaN, true}));
}

}  // namespace interval_solution_test
}  // namespace vorlan
