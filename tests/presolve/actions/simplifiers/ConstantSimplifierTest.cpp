/*
 * Checks that a node whose bounds have shrunk to a single value is replaced by a constant for
 * whatever reads it. The graphs are built by hand with bounds set directly, so a node can be fixed
 * without operands that explain it. One test goes through types and bounds with an abs node as the
 * reader, one covers objectives, where the operands matter as well, and the last one covers equal
 * values, trace output and a repeated run on the same simplifier.
 */
#include "presolve/actions/simplifiers/ConstantSimplifier.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "core/TraceContext.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace constant_simplifier_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The bounds are taken as given and not derived from operands, which is how a sum without operands
// can be fixed to 7.
PNode make(PDag& dag, NodeKind type, SubValueType s, DoubleInterval bounds, bool failable = false) {
  const PNode n = dag.addNode(type, s);
  n.setBounds(bounds);
  n.setFailable(failable);
  return n;
}

// `child` under a new non-failable abs node, returned.
PNode parentOf(PDag& dag, PNode child) {
  // Infinite bounds keep the parent itself from counting as fixed, so the child is the only
  // candidate in the pair.
  const PNode p = make(dag, kind::kAbs, child.subValueType(), {-kInf, kInf});
  p.addOperand(child);
  return p;
}

TEST(ConstantSimplifierTest, ReplacesFixedScalarsThatSomethingReads) {
  struct Case {
    const char* name;
    NodeKind type;
    SubValueType subValueType;
    DoubleInterval bounds;
    bool failable;
    bool replaced;
    SubValueType constantType;  // when replaced
  };
  // The type of the constant follows the node except for an integer fixed to 1, which becomes
  // boolean; a float fixed to 2 stays float although the value is whole. A failable node stays
  // because a constant could not fail in its place. Empty bounds hold no value to use, and an
  // array is not a scalar even when its bounds are [7, 7].
  const Case cases[] = {
      {"an integer sum fixed to 7", kind::kSum, subvalue::kInt, {7, 7}, false, true, subvalue::kInt},
      {"a float sum fixed to 2.5", kind::kSum, subvalue::kFloat, {2.5, 2.5}, false, true, subvalue::kFloat},
      {"a float sum fixed to 2", kind::kSum, subvalue::kFloat, {2, 2}, false, true, subvalue::kFloat},
      {"a boolean fixed to false", kind::kNot, subvalue::kBool, {0, 0}, false, true, subvalue::kBool},
      {"an integer decision fixed to 3", kind::kInteger, subvalue::kInt, {3, 3}, false, true, subvalue::kInt},
      {"an integer fixed to 1 becomes a boolean constant", kind::kSum, subvalue::kInt, {1, 1}, false, true,
       subvalue::kBool},
      {"a failable fixed node", kind::kSum, subvalue::kInt, {7, 7}, true, false, 0},
      {"a range", kind::kSum, subvalue::kInt, {0, 7}, false, false, 0},
      {"empty bounds", kind::kSum, subvalue::kInt, DoubleInterval::empty(), false, false, 0},
      {"an array", kind::kArray, subvalue::kInt, {7, 7}, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    const PNode fixed = make(dag, c.type, c.subValueType, c.bounds, c.failable);
    const PNode parent = parentOf(dag, fixed);
    ConstantSimplifier(dag).run();
    // The parent is asked again after the run, since the replacement shows up as a changed
    // operand.
    const PNode read = parent.operand(0);
    if (!c.replaced) {
      EXPECT_EQ(read, fixed);
      // The two nodes are the fixed one and its parent: a rejected candidate must not leave an
      // unused constant behind.
      EXPECT_EQ(dag.nodeCount(), 2u);
      continue;
    }
    ASSERT_EQ(read.type(), kind::kConstant);
    EXPECT_EQ(read.value(), c.bounds.lo);
    EXPECT_EQ(read.subValueType(), c.constantType);
    // The replaced node keeps what it knows and stays, without parents.
    EXPECT_EQ(fixed.parentCount(), 0u);
    EXPECT_EQ(fixed.type(), c.type);
    EXPECT_EQ(fixed.lower(), c.bounds.lo);
    dag.checkInvariants();
  }
}

// An objective its own operands fix becomes a constant and keeps its role;
// one fixed only by what is required of it (a sum over a decision narrowed
// to one value) keeps its node, so that the objective a solution claims is
// the model's at every point.
TEST(ConstantSimplifierTest, AnObjectiveItsOperandsFixBecomesAConstantAndKeepsItsRole) {
  for (const bool byOperands : {true, false}) {
    PDag dag;
    // The objective has bounds [3.5, 3.5] either way. Only the constant operand explains them;
    // with a decision in [0, 5] the sum could still evaluate to 2, for instance.
    const PNode operand = byOperands ? dag.addFloatConstant(3.5) : make(dag, kind::kFloat, subvalue::kFloat, {0, 5});
    const PNode objective = make(dag, kind::kSum, subvalue::kFloat, {3.5, 3.5});
    objective.addOperand(operand);
    dag.addObjective(objective, 1);
    const PNode unused = make(dag, kind::kSum, subvalue::kInt, {7, 7});  // no parent, no role
    // The count is taken after the unused node was added. Growing by exactly one then shows that
    // the objective got a constant and the unused node did not.
    const std::uint32_t before = dag.nodeCount();
    ConstantSimplifier(dag).run();
    ASSERT_EQ(dag.objectives().size(), 1u);
    const PNode replacement = dag.node(dag.objectives()[0]);
    EXPECT_EQ(unused.type(), kind::kSum);
    EXPECT_EQ(dag.objectiveDirections()[0], 1);
    if (!byOperands) {
      // The objective list must still name the same node, not a copy of it.
      EXPECT_EQ(replacement, objective);
      EXPECT_EQ(dag.nodeCount(), before);
      continue;
    }
    EXPECT_EQ(replacement.type(), kind::kConstant);
    EXPECT_EQ(replacement.subValueType(), subvalue::kFloat);
    EXPECT_EQ(replacement.value(), 3.5);
    EXPECT_TRUE(replacement.isObjective());
    // The role moves rather than being shared, so the old node has to give it up.
    EXPECT_FALSE(objective.isObjective());
    EXPECT_EQ(dag.nodeCount(), before + 1);
  }
}

TEST(ConstantSimplifierTest, EveryReplacedNodeGetsItsOwnConstantAndATraceLine) {
  // Output is appended, so the text of several write calls adds up and can be searched at the end.
  // The length argument decides how much is taken, without relying on a terminating zero.
  class TextHandler final : public TraceHandler {
  public:
    void write(const char* text, std::int32_t length) override {
      this->text.append(text, static_cast<std::size_t>(length));
    }
    std::string text;
  } handler;
  // The handler is declared first and the installed scope last. Destruction runs in reverse, so
  // the pointers between them stay valid to the end.
  TraceContext context;
  context.channel(TraceChannel::Preprocessing) = {7, &handler};
  ScopedTraceContext installed{&context};
  PDag dag;
  // Both sums have the same value and type, which is exactly where one shared constant would have
  // been possible.
  const PNode a = make(dag, kind::kSum, subvalue::kInt, {4, 4});
  const PNode b = make(dag, kind::kSum, subvalue::kInt, {4, 4});
  const PNode pa = parentOf(dag, a);
  const PNode pb = parentOf(dag, b);
  ConstantSimplifier simplifier(dag);
  simplifier.run();
  EXPECT_NE(pa.operand(0), pb.operand(0));
  EXPECT_EQ(pa.operand(0).value(), 4.0);
  EXPECT_EQ(pb.operand(0).value(), 4.0);
  std::size_t lines = 0;
  // Each search starts one character after the previous hit, so every replacement line is counted
  // once.
  for (std::size_t at = handler.text.find("Replacing (batch) "); at != std::string::npos;
       at = handler.text.find("Replacing (batch) ", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u);
  // A second run finds the constants and changes nothing.
  const std::uint32_t count = dag.nodeCount();
  // The new constants have a single value and a parent too, so a run that did not recognize them
  // would go on replacing constants with constants.
  simplifier.run();
  EXPECT_EQ(dag.nodeCount(), count);
  dag.checkInvariants();
}

}  // namespace constant_simplifier_test
}  // namespace vorlan
