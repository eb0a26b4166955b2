/*
 * Drives transactions over small kernels and checks the undo records they keep: for a decision or
 * tracked node that changes, its position and the value it had when the layer was pushed. A push
 * saves the objective values, links the layer to the current one and makes it current; later
 * commits of the Dag then record into it and refresh its snapshot. Closing comes before popping:
 * commitChanges folds the records into the parent, rollbackChanges writes the old values back into
 * the Dag. The base transaction at the bottom has the root solution as parent, so closing it moves
 * values between that solution and the Dag. The last test repeats all this on random nested
 * blocks.
 */
#include "localsearch/kernel/evaluation/Transaction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"

#include "localsearch/kernel/LayerFixture.h"

namespace vorlan {
namespace transaction_test {

using testing_layers::LayerModel;
using testing_layers::makeLayerKernel;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// x0, x1 booleans, y integer, z float; x0 + x1 <= 1 (node 6); maximize
// x0 + x1 + y (node 7), then minimize z. The former decision y + z (node 8)
// is tracked. Decision positions 0..3 are x0, x1, y, z.
KernelDag transactionKernel() {
  // Operands and objectives name nodes by row index, counted from 0. The constraint, row 6,
  // compares the sum in row 4 with the constant 1 in row 5. Direction 1 is the maximized objective
  // (node 7) and 0 the minimized one (node 3, z itself).
  return makeLayerKernel(LayerModel{
      .rows = {{kind::kBoolean, 0, 0, 1},
               {kind::kBoolean, 0, 0, 1},
               {kind::kInteger, 1, 0, 10},
               {kind::kFloat, 2, -5, 5},
               {kind::kSum, 1, 0, 2, {0, 1}},
               {kind::kConstant, 1, 1, 1, {}, false, 1.0},
               {kind::kLeq, 0, 1, 1, {4, 5}, true},
               {kind::kSum, 1, 0, 12, {0, 1, 2}},
               {kind::kSum, 2, -5, 15, {2, 3}}},
      .objectives = {7, 3},
      .directions = {1, 0},
      .formerDecisions = {8},
  });
}

// These are node indices, not positions. For the four decisions the two numbers coincide, but the
// tracked node 8 has tracked position 0, so calls that take a position cannot be given kTracked.
constexpr NodeIndex kX0 = 0, kX1 = 1, kY = 2, kZ = 3, kConstraint = 6, kObjective = 7, kTracked = 8;

// Two NaNs count as equal here whatever their payload, so a recorded NaN can be matched against an
// expected one; everything else is left to sameFloatValue.
bool sameBits(double a, double b) { return (std::isnan(a) && std::isnan(b)) || sameFloatValue(a, b); }

// The parent must be read before the last line replaces the current solution; in the other order t
// would become its own parent. The caller closes t with commitChanges or rollbackChanges and then
// calls popTransaction.
void push(Dag& dag, Transaction& t) {
  t.saveObjectiveValues();
  t.setParent(dag.currentSolution());
  dag.setCurrentSolution(&t);
}

// One commit per call: two calls on the same node offer the current layer two changes, which is
// how the tests check that the first old value is kept.
void commitValue(Dag& dag, NodeIndex node, double x) {
  dag.setScalarValue(node, x);
  dag.commit();
}

// Keeps the order of recording, so comparisons with its result check the order of first change as
// well as the set of positions.
std::vector<std::uint32_t> recordedPositions(std::span<const Transaction::Change> changes) {
  std::vector<std::uint32_t> out;
  for (const Transaction::Change& c : changes) out.push_back(c.position);
  return out;
}

// Member order matters: root and dag are built from kernel, and dag is given the address of root.
// Members are initialised in the order declared, and destroyed in reverse, so dag goes first.
struct Context {
  KernelDag kernel = transactionKernel();
  RootSolution root{kernel};
  Dag dag{kernel, &root, DagSettings{}};
};

// The other tests write positions as plain numbers; this one pins the mapping they depend on.
TEST(TransactionTest, PositionsOfTheModel) {
  Context s;
  const Transaction& base = *s.dag.baseTransaction();
  for (NodeIndex node : {kX0, kX1, kY, kZ}) EXPECT_EQ(base.decisionNode(node), node);
  EXPECT_EQ(base.trackedNode(0), kTracked);
}

// Calls the recording methods directly, with no push and no commit, so what is tested is the
// choice of what to record and not the engine that reports the changes.
TEST(TransactionTest, RecordsEachPositionOnceWithItsFirstOldValue) {
  struct Record {
    bool tracked;
    std::uint32_t position;
    double oldValue;
    double newValue;
  };
  struct Case {
    const char* name;
    std::vector<Record> records;
    std::vector<Transaction::Change> expected;
  };
  // Position 2 is the integer y and position 3 the float z, so the same pair 0.0, -0.0 is no
  // change for the first and a change for the second. In "first old value kept", y goes 1 -> 2 ->
  // 5 and keeps old value 1, and x0 follows it because records stay in order of first change.
  const Case cases[] = {
      {"integer zeros are one value", {{false, 2, 0.0, -0.0}}, {}},
      {"float zeros differ", {{false, 3, 0.0, -0.0}}, {{3, 0.0}}},
      {"NaN always differs", {{false, 2, kNaN, kNaN}}, {{2, kNaN}}},
      {"equal values", {{false, 2, 3.0, 3.0}, {false, 3, 1.5, 1.5}}, {}},
      {"first old value kept", {{false, 2, 1.0, 2.0}, {false, 2, 2.0, 5.0}, {false, 0, 0.0, 1.0}},
       {{2, 1.0}, {0, 0.0}}},
      {"0 -> 1 -> 0", {{false, 1, 0.0, 1.0}, {false, 1, 1.0, 0.0}}, {{1, 0.0}}},
      {"tracked float zeros differ", {{true, 0, -0.0, 0.0}}, {{0, -0.0}}},
  };
  Context s;
  for (const Case& c : cases) {
    // A new transaction for each case, so that no position is still marked as recorded from the
    // case before.
    Transaction t(s.dag);
    for (const Record& r : c.records) {
      if (r.tracked) {
        t.trackedChanged(r.position, r.oldValue, r.newValue);
      } else {
        t.decisionChanged(r.position, r.oldValue, r.newValue);
      }
    }
    // The first record decides which list is inspected, so a case must not mix decisions and
    // tracked nodes. A case with no records would count as one of decisions.
    const bool tracked = !c.records.empty() && c.records[0].tracked;
    const std::span<const Transaction::Change> got = tracked ? t.trackedChanges() : t.decisionChanges();
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].position, c.expected[i].position) << c.name;
      // EXPECT_EQ would not do: it fails on NaN against NaN and accepts 0.0 for an expected -0.0.
      EXPECT_TRUE(sameBits(got[i].oldValue, c.expected[i].oldValue)) << c.name;
      EXPECT_TRUE(tracked ? t.isTrackedRecorded(got[i].position) : t.isDecisionRecorded(got[i].position));
    }
  }
}

// A decision changed 0 -> 1 -> 0 by two commits is recorded once with old
// value 0; rolling back leaves it at 0, committing pushes (p, 0, 0) to the
// parent, which then records nothing.
TEST(TransactionTest, ZeroOneZeroThroughTheEngine) {
  for (const bool commit : {false, true}) {
    Context s;
    Transaction t(s.dag);
    push(s.dag, t);
    commitValue(s.dag, kX0, 1.0);
    commitValue(s.dag, kX0, 0.0);
    // The second commit brings x0 back to its old value, yet the record stays: a position is not
    // removed once recorded.
    ASSERT_EQ(t.decisionChanges().size(), 1u);
    EXPECT_EQ(t.decisionChanges()[0].position, 0u);
    EXPECT_EQ(t.decisionChanges()[0].oldValue, 0.0);
    if (commit) {
      t.commitChanges();
    } else {
      t.rollbackChanges();
    }
    // popTransaction returns the layer that is current afterwards. The checks below hold for both
    // ways of closing: t is empty, unlinked and recording again, ready for another push.
    EXPECT_EQ(s.dag.popTransaction(), s.dag.baseTransaction());
    EXPECT_EQ(s.dag.value(kX0), 0.0);
    EXPECT_TRUE(t.decisionChanges().empty());
    EXPECT_FALSE(t.isDecisionRecorded(0));
    EXPECT_TRUE(t.isRecording());
    EXPECT_EQ(t.parent(), nullptr);
    EXPECT_TRUE(s.dag.baseTransaction()->decisionChanges().empty()) << (commit ? "commit" : "rollback");
  }
}

// Takes the context through changes of value, feasibility and zero sign, then checks that one
// rollback undoes them all, in the committed values, the tentative value of y, the summary and the
// snapshot.
TEST(TransactionTest, RollbackRestoresTheStateBeforeThePush) {
  Context s;
  commitValue(s.dag, kY, 2.0);  // recorded by the base transaction
  const std::vector<double> before = {s.dag.value(kX0), s.dag.value(kY), s.dag.value(kObjective)};
  Transaction t(s.dag);
  push(s.dag, t);
  // A copy, since the commits below overwrite the snapshot of t. At this point the first objective
  // is 0 + 0 + 2 = 2.
  const StateSnapshot pushed = t.snapshot();
  commitValue(s.dag, kX0, 1.0);
  commitValue(s.dag, kY, 7.0);
  commitValue(s.dag, kX1, 1.0);  // violates x0 + x1 <= 1
  // z is already 0.0, so this commit changes nothing but the sign. That is enough to record
  // position 3, and the rollback has to clear the sign bit again.
  commitValue(s.dag, kZ, -0.0);
  EXPECT_EQ(s.dag.commitEngine().committedSummary().violatedCount, 1);
  EXPECT_EQ(t.snapshot().summary.violatedCount, 1);
  // x0 + x1 + y = 1 + 1 + 7 = 9. This beats the parent's 2, but t still compares as worse below,
  // because violations are compared before objectives.
  EXPECT_EQ(t.snapshot().objectiveValues[0], 9.0);
  // The order of first commits after the push: x0, y, x1, z. The tracked y + z goes from 2 to 7
  // and is recorded once.
  EXPECT_EQ(recordedPositions(t.decisionChanges()), (std::vector<std::uint32_t>{0, 2, 1, 3}));
  EXPECT_EQ(recordedPositions(t.trackedChanges()), (std::vector<std::uint32_t>{0}));
  // The parent still holds the state from before the push.
  EXPECT_EQ(t.isBetterThan(s.dag.baseTransaction()->snapshot(), 2), -1);

  // Must run while t is still the current layer, since the restoring commit saves its result into
  // the snapshot of t.
  t.rollbackChanges();
  EXPECT_EQ(s.dag.value(kX0), before[0]);
  EXPECT_EQ(s.dag.value(kX1), 0.0);
  EXPECT_EQ(s.dag.value(kY), before[1]);
  EXPECT_FALSE(std::signbit(s.dag.value(kZ)));
  EXPECT_EQ(s.dag.value(kObjective), before[2]);
  EXPECT_EQ(s.dag.value(kConstraint), 1.0);
  EXPECT_EQ(s.dag.tValue(kY), before[1]);
  EXPECT_EQ(s.dag.commitEngine().committedSummary().violatedCount, 0);
  // The rollback's commit saved the restored state here and was recorded
  // nowhere.
  EXPECT_EQ(t.snapshot().objectiveValues, pushed.objectiveValues);
  EXPECT_EQ(t.snapshot().summary.violatedCount, 0);
  // Both layers are feasible again with objectives 2 and 0, hence a tie.
  EXPECT_EQ(t.isBetterThan(s.dag.baseTransaction()->snapshot(), 2), 0);
  EXPECT_TRUE(t.decisionChanges().empty() && t.trackedChanges().empty());
  // Position 2 comes from the commit of y made before the push; neither the moves in t nor their
  // undoing added to it.
  EXPECT_EQ(recordedPositions(s.dag.baseTransaction()->decisionChanges()), (std::vector<std::uint32_t>{2}));
  EXPECT_TRUE(t.isRecording());
  s.dag.popTransaction();
}

TEST(TransactionTest, NestedCommitKeepsTheOuterFirstOldValue) {
  Context s;
  Transaction outer(s.dag);
  Transaction inner(s.dag);
  push(s.dag, outer);
  commitValue(s.dag, kY, 3.0);
  push(s.dag, inner);
  commitValue(s.dag, kY, 5.0);
  commitValue(s.dag, kX0, 1.0);
  ASSERT_EQ(inner.decisionChanges().size(), 2u);
  // The inner layer was pushed when y was 3, so 3 is its old value, while the outer layer holds 0
  // for the same position.
  EXPECT_EQ(inner.decisionChanges()[0].oldValue, 3.0);

  // Folding into the parent meets both cases: y is already recorded in outer, whose 0 wins over
  // the inner 3, and x0 is new there and is appended with the inner old value 0. Had 3 replaced 0,
  // the outer rollback below would stop at y = 3.
  inner.commitChanges();
  EXPECT_EQ(s.dag.popTransaction(), &outer);
  EXPECT_EQ(outer.snapshot().objectiveValues[0], 6.0);  // copied from the inner snapshot
  ASSERT_EQ(outer.decisionChanges().size(), 2u);
  EXPECT_EQ(outer.decisionChanges()[0].position, 2u);
  EXPECT_EQ(outer.decisionChanges()[0].oldValue, 0.0);
  EXPECT_EQ(outer.decisionChanges()[1].position, 0u);
  EXPECT_EQ(outer.decisionChanges()[1].oldValue, 0.0);

  outer.rollbackChanges();
  s.dag.popTransaction();
  EXPECT_EQ(s.dag.value(kY), 0.0);
  EXPECT_EQ(s.dag.value(kX0), 0.0);
  EXPECT_EQ(s.dag.value(kObjective), 0.0);
  EXPECT_TRUE(s.dag.baseTransaction()->decisionChanges().empty());
}

TEST(TransactionTest, NestedRollbackRestoresTheParentsState) {
  Context s;
  Transaction outer(s.dag);
  Transaction inner(s.dag);
  push(s.dag, outer);
  commitValue(s.dag, kY, 3.0);
  push(s.dag, inner);
  commitValue(s.dag, kY, 5.0);
  commitValue(s.dag, kZ, 2.5);
  inner.rollbackChanges();
  s.dag.popTransaction();
  EXPECT_EQ(s.dag.value(kY), 3.0);
  EXPECT_EQ(s.dag.value(kZ), 0.0);
  // y + z = 3 + 0. The tracked node had reached 5 + 2.5 = 7.5 inside the inner block.
  EXPECT_EQ(s.dag.value(kTracked), 3.0);
  // The outer transaction still holds its own record only.
  ASSERT_EQ(outer.decisionChanges().size(), 1u);
  EXPECT_EQ(outer.decisionChanges()[0].position, 2u);
  EXPECT_EQ(outer.decisionChanges()[0].oldValue, 0.0);
  EXPECT_EQ(outer.snapshot().objectiveValues[0], 3.0);
}

// The base transaction records the given solution's values as old values:
// rolling it back installs the solution; committing it writes the context's
// state into the solution.
TEST(TransactionTest, BaseTransactionLinksTheContextToItsSolution) {
  const KernelDag k = transactionKernel();
  RootSolution root(k);
  // The tracked value has to agree with the decisions, as it is stored and not computed by the
  // root: y + z = 4 + -0.0 = 4.
  root.setDecisionValue(0, 1.0);
  root.setDecisionValue(2, 4.0);
  root.setDoubleDecisionValue(3, -0.0);
  root.setDoubleTrackedValue(0, 4.0);
  Dag dag(k, &root, DagSettings{});
  Transaction& base = *dag.baseTransaction();
  EXPECT_EQ(dag.currentSolution(), &base);
  EXPECT_EQ(base.parent(), &root);
  // The new Dag starts with zeros, and the base transaction records where the root differs.
  // Position 1 is equal and absent; position 3 is present because -0.0 and 0.0 differ for a float.
  EXPECT_EQ(recordedPositions(base.decisionChanges()), (std::vector<std::uint32_t>{0, 2, 3}));
  EXPECT_EQ(recordedPositions(base.trackedChanges()), (std::vector<std::uint32_t>{0}));

  // Here the "old" values are the root's, so rolling back loads them into the Dag. The first
  // objective becomes 1 + 0 + 4 = 5.
  base.rollbackChanges();
  EXPECT_EQ(dag.value(kX0), 1.0);
  EXPECT_EQ(dag.value(kY), 4.0);
  EXPECT_TRUE(std::signbit(dag.value(kZ)));
  EXPECT_EQ(dag.value(kTracked), 4.0);
  EXPECT_EQ(dag.value(kObjective), 5.0);
  EXPECT_TRUE(base.decisionChanges().empty());
  EXPECT_EQ(base.snapshot().objectiveValues[0], 5.0);

  commitValue(dag, kY, 6.0);
  // Writes the Dag's present values, not the recorded old ones: y = 6, the tracked sum 6 and the
  // objective 1 + 0 + 6 = 7. x0 has not changed since the load and keeps its 1 in the root.
  base.commitChanges();
  EXPECT_EQ(root.decisionValue(2), 6.0);
  EXPECT_EQ(root.trackedValue(0), 6.0);
  EXPECT_EQ(root.decisionValue(0), 1.0);
  EXPECT_EQ(root.snapshot().objectiveValues[0], 7.0);
  EXPECT_EQ(root.snapshot().summary.violatedCount, 0);
  EXPECT_TRUE(base.decisionChanges().empty());
}

// The result is 1 when this layer is better, -1 when it is worse and 0 for a tie. Violations come
// first, then the objectives in order, up to the count asked for.
TEST(TransactionTest, IsBetterThan) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* name;
    std::int32_t violated[2];  // this, other
    double objective0[2];      // maximized integer
    double objective1[2];      // minimized float
    std::uint32_t count;
    int expected;
  };
  // NaN depends on the type of the objective: in the float one it loses to any number and ties
  // with another NaN, while in the integer one it decides nothing. So in "integer NaN goes on" the
  // second objective decides, 1 against 2, minimized. A count of 7 with two objectives ends after
  // the second.
  const Case cases[] = {
      {"feasible beats infeasible", {0, 1}, {0, 9}, {0, 0}, 2, 1},
      {"infeasible loses", {2, 0}, {9, 0}, {0, 0}, 2, -1},
      {"equally infeasible: objectives ignored", {1, 1}, {9, 0}, {0, 0}, 2, 0},
      {"no objective asked", {0, 0}, {9, 0}, {0, 0}, 0, 0},
      {"first objective decides", {0, 0}, {5, 3}, {9, 0}, 2, 1},
      {"first objective decides against", {0, 0}, {3, 5}, {0, 9}, 2, -1},
      {"second objective decides", {0, 0}, {4, 4}, {1, 2}, 2, 1},
      {"second objective not asked", {0, 0}, {4, 4}, {1, 2}, 1, 0},
      {"float NaN loses", {0, 0}, {4, 4}, {kNaN, 2}, 2, -1},
      {"float number beats NaN", {0, 0}, {4, 4}, {2, kNaN}, 2, 1},
      {"float NaN pair equal", {0, 0}, {4, 4}, {kNaN, kNaN}, 2, 0},
      {"integer NaN goes on", {0, 0}, {kNaN, 4}, {1, 2}, 2, 1},
      {"count beyond the objectives", {0, 0}, {4, 4}, {2, 2}, 7, 0},
      {"worst against worst", {kMax, kMax}, {0, 0}, {0, 0}, 2, 0},
  };
  Context s;
  Transaction t(s.dag);
  StateSnapshot other(s.kernel);
  for (const Case& c : cases) {
    t.snapshot().summary = ViolationSummary{};
    other.summary = ViolationSummary{};
    // kMax is a marker in the table that selects the worst summary for both sides; it is not
    // stored as a count.
    if (c.violated[0] == kMax) {
      t.snapshot().summary = ViolationSummary::worst();
      other.summary = ViolationSummary::worst();
    } else {
      t.snapshot().summary.violatedCount = c.violated[0];
      t.snapshot().summary.intViolation = c.violated[0];
      other.summary.violatedCount = c.violated[1];
      other.summary.intViolation = c.violated[1];
    }
    t.snapshot().objectiveValues = {c.objective0[0], c.objective1[0]};
    other.objectiveValues = {c.objective0[1], c.objective1[1]};
    EXPECT_EQ(t.isBetterThan(other, c.count), c.expected) << c.name;
  }
}

TEST(TransactionTest, ObjectivesOfAnotherDirectionAreSkipped) {
  KernelDag k = transactionKernel();
  // Neither 1 nor 0, so this objective takes no part in the comparison. It is set before the root,
  // the Dag and the snapshot are built from k.
  k.objectiveDirections[0] = 2;
  RootSolution root(k);
  Dag dag(k, &root, DagSettings{});
  Transaction t(dag);
  StateSnapshot other(k);
  // Both summaries are reset to no violation, so that the comparison gets as far as the
  // objectives: the 9 against 0 is passed over, and 1 against 2, minimized, gives 1.
  other.summary = ViolationSummary{};
  t.snapshot().summary = ViolationSummary{};
  t.snapshot().objectiveValues = {9, 1};
  other.objectiveValues = {0, 2};
  EXPECT_EQ(t.isBetterThan(other, 2), 1);  // decided by the second objective
}

// Random blocks of moves in nested transactions against saved copies of
// the state: every open transaction records each position that differs
// from its state at the push, with that state's value as old value; a
// rollback restores every node value and the summary bit for bit; committed
// decisions always equal the expected assignment.
TEST(TransactionTest, RandomNestedBlocksAgreeWithSavedStates) {
  const KernelDag k = makeLayerKernel(LayerModel{
      .rows = {{kind::kBoolean, 0, 0, 1},  // 0..3 booleans
               {kind::kBoolean, 0, 0, 1},
               {kind::kBoolean, 0, 0, 1},
               {kind::kBoolean, 0, 0, 1},
               {kind::kInteger, 1, 0, 10},  // 4..6 integers
               {kind::kInteger, 1, 0, 10},
               {kind::kInteger, 1, 0, 10},
               {kind::kFloat, 2, -5, 5},  // 7, 8 floats
               {kind::kFloat, 2, -5, 5},
               {kind::kSum, 1, 0, 4, {0, 1, 2, 3}},  // 9
               {kind::kConstant, 1, 2, 2, {}, false, 2.0},
               {kind::kLeq, 0, 1, 1, {9, 10}, true},  // 11: at most two booleans
               {kind::kSum, 1, 0, 30, {4, 5, 6}},      // 12
               {kind::kConstant, 1, 12, 12, {}, false, 12.0},
               {kind::kLeq, 0, 1, 1, {12, 13}, true},     // 14
               {kind::kSum, 1, 0, 34, {9, 12}},           // 15: maximized
               {kind::kSum, 2, -10, 10, {7, 8}},          // 16: minimized, tracked
               {kind::kSum, 2, -10, 20, {5, 7}}},         // 17: tracked
      .objectives = {15, 16},
      .directions = {1, 0},
      .formerDecisions = {16, 17},
  });
  // Both zeros are in the list, so that moves which change nothing but a sign occur too.
  const double floats[] = {-0.0, 0.0, 1.5, -2.25, 3.0};
  // A fixed seed makes a failure repeatable; the trace printed with it gives the steps of that
  // instance.
  RandomGenerator rng(77);
  int rollbacksWithChanges = 0;
  for (int instance = 0; instance < 25; ++instance) {
    RootSolution root(k);
    Dag dag(k, &root, DagSettings{});
    std::vector<std::unique_ptr<Transaction>> pool;
    for (int i = 0; i < 4; ++i) pool.push_back(std::make_unique<Transaction>(dag));
    // open[0] is the base transaction, so the layer at depth d is pool[d - 1]. With n layers open,
    // pool[n - 1] is the next free one, and closed layers are used again.
    std::vector<Transaction*> open = {dag.baseTransaction()};
    const auto nodeValues = [&dag, &k]() {
      std::vector<double> v(k.nbNodes);
      for (NodeIndex n = 0; n < k.nbNodes; ++n) v[n] = dag.value(n);
      return v;
    };
    // saved[i] and savedSummaries[i] hold the state at the moment open[i] became the top layer;
    // the three vectors grow and shrink together.
    std::vector<std::vector<double>> saved = {nodeValues()};
    std::vector<ViolationSummary> savedSummaries = {dag.commitEngine().committedSummary()};
    std::ostringstream trace;
    for (int step = 0; step < 120; ++step) {
      const std::uint32_t op = rng.below(20);
      // Out of 20 draws, 10 make a move, 4 push and 6 close. A push with all four pool layers
      // open, or a close with the base alone, is skipped.
      if (op < 10) {
        const NodeIndex node = rng.below(9);
        // Values stay within each decision's domain: 0 or 1 for nodes 0..3, 0..10 for nodes 4..6,
        // and one of the five listed floats for nodes 7 and 8.
        const double x = node < 4 ? rng.below(2) : node < 7 ? rng.below(11) : floats[rng.below(5)];
        const bool keep = rng.below(2) == 0;
        trace << "set " << node << " = " << x << (keep ? " commit; " : " drop; ");
        dag.setScalarValue(node, x);
        if (keep) {
          dag.commit();
        } else {
          // Drops the tentative value before it is committed, so no layer should record it.
          dag.rollback();
        }
      } else if (op < 14) {
        if (open.size() > pool.size()) continue;
        trace << "push; ";
        Transaction* t = pool[open.size() - 1].get();
        push(dag, *t);
        open.push_back(t);
        saved.push_back(nodeValues());
        savedSummaries.push_back(dag.commitEngine().committedSummary());
      } else {
        if (open.size() == 1) continue;
        const bool keep = rng.below(2) == 0;
        trace << (keep ? "close commit; " : "close rollback; ");
        Transaction* t = open.back();
        if (keep) {
          t->commitChanges();
        } else {
          // Counted before the rollback, which empties the list.
          if (!t->decisionChanges().empty()) ++rollbacksWithChanges;
          t->rollbackChanges();
          const std::vector<double> now = nodeValues();
          for (NodeIndex n = 0; n < k.nbNodes; ++n) {
            ASSERT_TRUE(sameBits(now[n], saved.back()[n])) << "node " << n << " after " << trace.str();
            ASSERT_TRUE(sameBits(dag.tValue(n), saved.back()[n])) << "node " << n << " after " << trace.str();
          }
          const ViolationSummary& summary = dag.commitEngine().committedSummary();
          ASSERT_EQ(summary.toString(), savedSummaries.back().toString()) << trace.str();
          ASSERT_EQ(summary.violatedCount, savedSummaries.back().violatedCount) << trace.str();
          ASSERT_EQ(summary.intViolation, savedSummaries.back().intViolation) << trace.str();
        }
        ASSERT_EQ(dag.popTransaction(), open[open.size() - 2]) << trace.str();
        ASSERT_TRUE(t->decisionChanges().empty() && t->trackedChanges().empty()) << trace.str();
        open.pop_back();
        // The saved state goes after a commit as well: the block's changes then belong to the
        // parent, whose own saved state still marks where it began.
        saved.pop_back();
        savedSummaries.pop_back();
      }
      // Every open layer against its saved state and the next one's.
      const std::vector<double> now = nodeValues();
      for (std::size_t level = 0; level < open.size(); ++level) {
        const Transaction& t = *open[level];
        ASSERT_TRUE(t.isRecording());
        const std::vector<double>& from = saved[level];
        // A layer answers for the changes between its own push and the push of the next layer, or
        // up to now if it is the top. Deeper changes reach it when the deeper layer commits into
        // it.
        const std::vector<double>& to = level + 1 < saved.size() ? saved[level + 1] : now;
        for (std::uint32_t p = 0; p < t.nbDecisions(); ++p) {
          const NodeIndex n = t.decisionNode(p);
          // Checked in one direction: a difference must be recorded, but a recorded position may
          // show no difference, as after 0 -> 1 -> 0.
          if (!sameBits(from[n], to[n])) {
            ASSERT_TRUE(t.isDecisionRecorded(p)) << "level " << level << " pos " << p << " after " << trace.str();
          }
        }
        for (std::uint32_t p = 0; p < t.nbTracked(); ++p) {
          const NodeIndex n = t.trackedNode(p);
          if (!sameBits(from[n], to[n])) {
            ASSERT_TRUE(t.isTrackedRecorded(p)) << "level " << level << " tracked " << p << " after " << trace.str();
          }
        }
        // Holds for positions that have come back to their old value too, since the old value is
        // fixed by the state at the push.
        for (const Transaction::Change& c : t.decisionChanges()) {
          ASSERT_TRUE(sameBits(c.oldValue, from[t.decisionNode(c.position)])) << "level " << level << trace.str();
        }
        for (const Transaction::Change& c : t.trackedChanges()) {
          ASSERT_TRUE(sameBits(c.oldValue, from[t.trackedNode(c.position)])) << "level " << level << trace.str();
        }
      }
    }
    // Closing everything and publishing the base transaction writes the
    // context's decisions into the root solution.
    while (open.size() > 1) {
      // From the top down, because each layer commits into its parent, and the base must hold all
      // the changes before it writes to the root.
      open.back()->commitChanges();
      dag.popTransaction();
      open.pop_back();
    }
    dag.baseTransaction()->commitChanges();
    for (std::uint32_t p = 0; p < root.nbDecisions(); ++p) {
      ASSERT_TRUE(sameBits(root.decisionValue(p), dag.value(root.decisionNode(p)))) << p << trace.str();
    }
    for (std::uint32_t p = 0; p < root.nbTracked(); ++p) {
      ASSERT_TRUE(sameBits(root.trackedValue(p), dag.value(root.trackedNode(p)))) << p << trace.str();
    }
  }
  // Guards against a run that passes without testing much: more than 100 rollbacks must have had
  // decisions to undo.
  EXPECT_GT(rollbacksWithChanges, 100);
}

}  // namespace
}  // namespace vorlan
