/*
 * Runs the reformulator on small hand-built graphs and checks that a tagged range without parents
 * is replaced by a record of its two bounds. Each case builds its graph inside the preprocessor
 * and says whether it holds such a range, then the run works on that graph together with a
 * linearization state. Where there is none, the graph's text must be unchanged and no record may
 * exist. Otherwise the range node is gone, and the record's two node indices, already renumbered,
 * are followed back into the graph to check bounds, tags and tying constraints.
 */
#include "presolve/linearization/OrphanTaggedRangeReformulator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"

namespace vorlan {
namespace orphan_tagged_range_reformulator_test {

// Set as the model index of each range built here and expected back in the record, which is what
// still names the expression once the range node is gone.
constexpr std::uint32_t kRangeExpression = 17;

PNode intDecision(PDag& dag, std::int64_t lo, std::int64_t hi) {
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  x.setIntBounds(lo, hi);
  x.setFailable(false);
  return x;
}

// The lower bound is operand 0 and the upper bound operand 1. The record's lower and upper are
// checked in that same order.
PNode range(PDag& dag, PNode lower, PNode upper, bool tagged) {
  const PNode r = dag.addNode(kind::kRange, subvalue::kInt);
  r.addOperand(lower);
  r.addOperand(upper);
  dag.setModelIndex(r.index, kRangeExpression);
  if (tagged) dag.setFlag(r.index, PNodeFlag::Tagged);
  return r;
}

// What one bound of the record must look like after the run.
struct BoundExpectation {
  // False means the old bound node itself is recorded and no constraint ties it.
  bool newDecision;  // an integer decision tied to the old bound by X = bound
  double lo;
  double hi;
};

struct OrphanCase {
  const char* name;
  // Builds the graph; returns whether it holds an orphan tagged range.
  std::function<bool(PDag&)> build;
  // Read just when build returns true, so the other cases leave both expectations empty.
  BoundExpectation lower;
  BoundExpectation upper;
};

const std::vector<OrphanCase> kCases = {
    {"two integer decisions",
     [](PDag& dag) {
       // Both bounds are integer decisions already and can be recorded as they are, so the graph
       // merely loses the range node.
       range(dag, intDecision(dag, 0, 4), intDecision(dag, 3, 9), true);
       return true;
     },
     {false, 0, 4},
     {false, 3, 9}},
    {"a constant start and a computed end rounded inward",
     [](PDag& dag) {
       // A constant is not a decision, so it gets a new one with the bounds [2, 2], tied to it by
       // an equality.
       const PNode start = dag.addIntConstant(2);
       const PNode x = dag.addNode(kind::kFloat, subvalue::kFloat);
       x.setBounds(makeDoubleInterval(0.5, 4.5));
       const PNode end = dag.addNode(kind::kSum, subvalue::kFloat);
       end.addOperand(x);
       // The integers inside [1.5, 6.5] are 2 to 6, hence the expected bounds 2 and 6. Rounding
       // outward would admit 1 and 7, which the sum cannot take.
       end.setBounds(makeDoubleInterval(1.5, 6.5));
       range(dag, start, end, true);
       return true;
     },
     {true, 2, 2},
     {true, 2, 6}},
    {"a tagged range with a parent",
     [](PDag& dag) {
       // The start operator still reads this range, so removing it would leave that operator
       // without its operand.
       const PNode r = range(dag, intDecision(dag, 0, 4), intDecision(dag, 3, 9), true);
       const PNode start = dag.addNode(kind::kStart, subvalue::kInt);
       start.addOperand(r);
       return false;
     },
     {},
     {}},
    {"an untagged range without parents",
     [](PDag& dag) {
       range(dag, intDecision(dag, 0, 4), intDecision(dag, 3, 9), false);
       return false;
     },
     {},
     {}},
    {"no range",
     [](PDag& dag) {
       const PNode x = intDecision(dag, 0, 4);
       const PNode s = dag.addNode(kind::kSum, subvalue::kInt);
       s.addOperand(x);
       return false;
     },
     {},
     {}},
};

// The constraint X = bound naming `x` first, or the empty handle.
PNode tyingConstraint(PDag& dag, std::uint32_t x) {
  // Matches the decision in first position alone. An equality with x on its right side is not
  // taken for the tie.
  for (const std::uint32_t c : dag.constraints()) {
    const PNode eq = dag.node(c);
    if (eq.type() == kind::kEq && eq.operandCount() == 2 && eq.operand(0).index == x) return eq;
  }
  return {};
}

// Takes indices as they stand after the removal. The range check comes first because a stale index
// could point past the end of the shrunken graph.
void checkBound(PDag& dag, std::uint32_t node, const BoundExpectation& expected) {
  ASSERT_LT(node, dag.nodeCount());
  const PNode b = dag.node(node);
  EXPECT_TRUE(b.isTagged());
  EXPECT_EQ(b.lower(), expected.lo);
  EXPECT_EQ(b.upper(), expected.hi);
  const PNode eq = tyingConstraint(dag, node);
  // Checked both ways: a new decision needs its equality, and a reused bound must not have gained
  // one.
  EXPECT_EQ(!eq.isEmpty(), expected.newDecision);
  if (expected.newDecision) {
    EXPECT_EQ(b.type(), kind::kInteger);
    EXPECT_FALSE(b.isFailable());
    EXPECT_EQ(b.restrictionMarks(), 0);
    // The other side has to be the old bound, here a constant or a sum, not a second integer
    // decision.
    EXPECT_NE(eq.operand(1).type(), kind::kInteger);
  }
}

TEST(OrphanTaggedRangeReformulatorTest, OrphanRangesKeepTheirBoundsAndGo) {
  for (const OrphanCase& c : kCases) {
    SCOPED_TRACE(c.name);
    BModel model;
    const std::uint32_t x = model.createExpression(op::kBool);
    model.addObjective(x, ObjectiveDirection::Maximize);
    model.close();
    Preprocessor preprocessor(model);  // its graph stays empty until built here
    PDag& dag = preprocessor.pdag();
    const bool orphan = c.build(dag);
    // The text and the node count are taken before the state and the reformulator exist, so they
    // describe the graph exactly as the case built it.
    const std::string before = toString(dag);
    const std::uint32_t count = dag.nodeCount();
    LinearizationState state(preprocessor);
    OrphanTaggedRangeReformulator reformulator(preprocessor, dag);
    EXPECT_EQ(reformulator.name(), "OrphanTaggedRangeReformulator");
    reformulator.run(state);
    dag.checkInvariants();
    if (!orphan) {
      EXPECT_EQ(toString(dag), before);
      EXPECT_TRUE(state.taggedRanges().ranges().empty());
      continue;
    }
    SCOPED_TRACE(toString(dag));
    // A new decision costs two nodes, itself and its equality, and the range takes one away. With
    // both bounds new the count grows by 4 - 1 = 3.
    const std::uint32_t added = 2 * (c.lower.newDecision ? 1 : 0) + 2 * (c.upper.newDecision ? 1 : 0);
    EXPECT_EQ(dag.nodeCount(), count - 1 + added);
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) EXPECT_NE(dag.type(i), kind::kRange) << i;
    ASSERT_EQ(state.taggedRanges().ranges().size(), 1u);
    const TaggedRange& record = *state.taggedRanges().ranges()[0];
    EXPECT_EQ(record.expression, kRangeExpression);
    checkBound(dag, record.lower, c.lower);
    checkBound(dag, record.upper, c.upper);
    // The index follows the removal's renumbering.
    EXPECT_TRUE(state.taggedRanges().rangesByNode().contains(record.lower));
    EXPECT_TRUE(state.taggedRanges().rangesByNode().contains(record.upper));
  }
}

}  // namespace orphan_tagged_range_reformulator_test
}  // namespace vorlan
