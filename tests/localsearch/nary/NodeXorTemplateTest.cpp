/*
 * Checks an xor handler that keeps a count of its true operands, the constant included, and takes
 * its value from the parity of that count. Most tests build a HandNode through xorOver, move
 * children with set, and read the committed count, the tentative count and a fresh recount through
 * countsOf. Undefined operands are left out of the count but make the value NaN, so count and
 * value have to be checked separately. The last tests run the handler as a compiled function body
 * and under the engine's own evaluation.
 */
#include "localsearch/nary/NodeXorTemplate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/TraceContext.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/SubDagFixture.h"
#include "localsearch/nary/HandNode.h"
#include "localsearch/nary/TraceDump.h"

namespace vorlan {
namespace node_xor_template_test {

using testing_nary::HandNode;
using testing_nary::kBool;
using testing_nary::kInt;
using testing_nary::kNaN;
using testing_trace_dump::dumpText;

HandNode xorOver(double constant, const std::vector<double>& values) {
  return HandNode(kind::kXor, kBool, kBool, constant, values, createXorTemplate);
}

// The counts of the handler, whatever its representation.
struct Counts {
  std::uint32_t committed;
  std::uint32_t tentative;
  std::uint32_t recount;
};

// The handler's concrete type depends on a subset representation picked from the number of
// children. withSubsetFor passes that type to the lambda as a tag, which lets one helper read the
// counts at any size used here.
Counts countsOf(HandNode& h) {
  Counts out{};
  withSubsetFor(h.dag().kernel().nbChildren(h.node()), [&](auto representation) {
    using S = typename decltype(representation)::type;
    auto& t = h.as<NodeXorTemplate<S, ConstantSelector>>();
    // The first two counts are kept by the handler, the third is worked out again from the
    // children's tentative values. A difference between the last two means that the handler missed
    // a change.
    out = {t.truesCount(), t.tTruesCount(), t.computeTTruesCount(h.dag(), h.node())};
  });
  return out;
}

// Plain equality would reject two NaNs. It also treats 0 and -0 as equal, so this helper cannot
// tell them apart.
bool sameOrBothNaN(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// A true constant counts as one more operand: constant 1 over (1, 1) has count 3, which is odd, so
// the value is 1. An undefined child or constant adds nothing to the count, so (1, NaN, 1) has
// count 2 and yet the value NaN.
TEST(NodeXorTemplateTest, InitialValueAndCounts) {
  const struct {
    const char* what;
    double constant;
    std::vector<double> values;
    double value;
    std::uint32_t count;
  } cases[] = {
      {"constant 0 over 1, 0, 1", 0, {1, 0, 1}, 0, 2},
      {"constant 1 over 0", 1, {0}, 1, 1},
      {"constant 1 over 1, 1", 1, {1, 1}, 1, 3},
      {"negative zero is false", 0, {-0.0, 1}, 1, 1},
      {"undefined child", 0, {1, kNaN, 1}, kNaN, 2},
      {"undefined constant", kNaN, {1, 0}, kNaN, 1},
  };
  for (const auto& c : cases) {
    HandNode h = xorOver(c.constant, c.values);
    EXPECT_TRUE(sameOrBothNaN(h.value(), c.value)) << c.what;
    EXPECT_TRUE(sameOrBothNaN(h.tValue(), c.value)) << c.what;
    const Counts counts = countsOf(h);
    EXPECT_EQ(counts.committed, c.count) << c.what;
    EXPECT_EQ(counts.tentative, c.count) << c.what;
    EXPECT_TRUE(h.handler().isCorrectlyCommitted(h.dag(), h.node())) << c.what;
  }
}

// Constant 0 over (1, 0, 1, ..., 1, 0, 1): a move turning position 1 true
// moves the count by one and the value follows from the count alone.
TEST(NodeXorTemplateTest, MoveChangesTheCountWithoutReadingTheOtherChildren) {
  // The handler's type depends on the number of children, so the same move is repeated at several
  // sizes, including both sides of 1024.
  for (std::uint32_t n : {3u, 9u, 65u, 1024u, 1025u}) {
    SCOPED_TRACE(n);
    for (bool commit : {true, false}) {
      std::vector<double> values(n, 0);
      // The first and last children are true, which gives count 2 and value 0 at every size.
      // Position 1 is false even for n = 3, so the move below always turns a false child true.
      values.front() = values.back() = 1;
      HandNode h = xorOver(0, values);
      ASSERT_EQ(h.value(), 0);
      h.set(1, 1);
      EXPECT_EQ(countsOf(h).tentative, 3u);
      // A child changed behind the handler's back is not read.
      h.dag().values(0).tValue = 0;
      h.evaluate();
      // Count 3 is odd, hence 1. A recount would have found 2 true children at this moment and
      // given 0.
      EXPECT_EQ(h.tValue(), 1);
      // Put back before the move ends, so that the consistency check at the bottom meets children
      // that match the count.
      h.dag().values(0).tValue = 1;
      if (commit) {
        h.commit();
        EXPECT_EQ(h.value(), 1);
        EXPECT_EQ(countsOf(h).committed, 3u);
      } else {
        h.rollback();
        EXPECT_EQ(h.tValue(), 0);
        EXPECT_EQ(countsOf(h).tentative, 2u);
      }
      EXPECT_TRUE(h.handler().isCorrectlyCommitted(h.dag(), h.node()));
    }
  }
}

// Neither 0, -0 nor NaN counts as true, so both moves keep the count at 2. The value still has to
// turn NaN in the second case, which the count alone could not show.
TEST(NodeXorTemplateTest, ChangesThatLeaveTheCount) {
  const struct {
    const char* what;
    double to;
    double tValue;  // after childModified, before evaluate
    double evaluated;
  } cases[] = {
      {"0 to -0", -0.0, 0, 0},
      {"0 to NaN", kNaN, kNaN, kNaN},
  };
  for (const auto& c : cases) {
    HandNode h = xorOver(0, {1, 0, 1});
    h.set(1, c.to);
    EXPECT_EQ(countsOf(h).tentative, 2u) << c.what;
    EXPECT_TRUE(sameOrBothNaN(h.tValue(), c.tValue)) << c.what;
    h.evaluate();
    EXPECT_TRUE(sameOrBothNaN(h.tValue(), c.evaluated)) << c.what;
    h.commit();
    EXPECT_TRUE(h.handler().isCorrectlyCommitted(h.dag(), h.node())) << c.what;
  }
}

// 1 to NaN and back: the count follows the defined operands, the value is
// recomputed while a committed NaN is in tValue.
TEST(NodeXorTemplateTest, UndefinedChildAndItsReturn) {
  HandNode h = xorOver(0, {1, 0, 1});
  h.set(0, kNaN);
  // The child was true and is now undefined, so it leaves the count: 2 becomes 1. Parity alone
  // would now say 1, but the undefined child keeps the value NaN.
  EXPECT_EQ(countsOf(h).tentative, 1u);
  EXPECT_TRUE(std::isnan(h.tValue()));
  h.evaluate();
  EXPECT_TRUE(std::isnan(h.tValue()));
  h.commit();
  EXPECT_TRUE(std::isnan(h.value()));
  EXPECT_TRUE(h.handler().isCorrectlyCommitted(h.dag(), h.node()));

  h.set(0, 1);
  EXPECT_EQ(countsOf(h).tentative, 2u);
  EXPECT_TRUE(std::isnan(h.tValue()));  // the committed NaN asks for a recomputation
  // No operand is undefined any more, so the recomputation returns the parity of 2, which is 0.
  h.evaluate();
  EXPECT_EQ(h.tValue(), 0);
  // Goes back to the last commit, where child 0 was NaN: the value is undefined again and the
  // count returns to 1.
  h.rollback();
  EXPECT_TRUE(std::isnan(h.tValue()));
  EXPECT_EQ(countsOf(h).tentative, 1u);
  h.set(0, 1);
  h.set(1, 1);
  // Both children move before one commit, with no separate evaluate. The count goes from 1 to 3
  // and the committed value from NaN to 1.
  h.commit();
  EXPECT_EQ(h.value(), 1);
  EXPECT_EQ(countsOf(h).committed, 3u);
  EXPECT_TRUE(h.handler().isCorrectlyCommitted(h.dag(), h.node()));
}

TEST(NodeXorTemplateTest, ConsistencyCheckSeesACountThatDrifted) {
  HandNode h = xorOver(0, {1, 0, 1});
  // The child moves without telling the node: the recount differs.
  h.dag().values(1) = ValuePair{1, 1};
  // The handler still holds count 2 while the children now contain three true values.
  EXPECT_FALSE(h.handler().isCorrectlyCommitted(h.dag(), h.node()));
}

TEST(NodeXorTemplateTest, DumpLines) {
  HandNode h = xorOver(0, {1, 0, 1});
  std::ostringstream os;
  h.handler().writeDump(h.dag(), h.node(), os);
  const std::string text = os.str();
  EXPECT_NE(text.find("tValueIsBoolean=1\ntruesCount=2\ntTruesCount=2\ncomputeTTruesCount=2\n"), std::string::npos)
      << text;
  // The recount reads tentative values.
  h.dag().values(1).tValue = 1;
  std::ostringstream moved;
  h.handler().writeDump(h.dag(), h.node(), moved);
  // Just the recount follows the child written directly; the stored tentative count stays at 2.
  // Printing both makes such a difference visible in a dump.
  EXPECT_NE(moved.str().find("tTruesCount=2\ncomputeTTruesCount=3\n"), std::string::npos) << moved.str();
}

TEST(NodeXorTemplateTest, DumpGoesToTheTraceChannelAndLeavesStdoutAlone) {
  HandNode h = xorOver(1, {1, 1});
  const std::string text = dumpText([&] { h.handler().dump(h.dag(), h.node()); });
  EXPECT_NE(text.find("<ls...> truesCount=3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("<ls...> computeTTruesCount=3\n"), std::string::npos) << text;
}

// An xor at 1 can just go down and one at 0 can just go up, so a search in the other direction
// fails. While the value is undefined both directed searches fail, but the search for a change
// still succeeds.
TEST(NodeXorTemplateTest, DecisionSearches) {
  const struct {
    const char* what;
    std::vector<double> values;
    bool decrease;
    bool increase;
  } cases[] = {
      {"value 1", {1, 0}, true, false},
      {"value 0", {1, 1}, false, true},
      {"undefined", {1, kNaN}, false, false},
  };
  for (const auto& c : cases) {
    HandNode h = xorOver(0, c.values);
    std::uint32_t state = 11;
    NodeIndex decision = 99;
    EXPECT_EQ(h.handler().findDecreasingDecision(h.dag(), state, decision, h.node()), c.decrease) << c.what;
    EXPECT_EQ(h.handler().findIncreasingDecision(h.dag(), state, decision, h.node()), c.increase) << c.what;
    // A random child is asked to move, whatever the value.
    h.log().clear();
    EXPECT_TRUE(h.handler().findChangingDecision(h.dag(), state, decision, h.node())) << c.what;
    EXPECT_TRUE(h.log().starts_with("dec ") || h.log().starts_with("inc ")) << c.what << ": " << h.log();
    // The xor offers no candidates through this interface, even in the cases where a directed
    // search has just found a decision.
    EXPECT_EQ(h.handler().nbIncreaseCandidates(h.dag(), h.node()), 0u);
    EXPECT_EQ(h.handler().randomDecreaseCandidate(h.dag(), state, h.node()), Node::kNoCandidate);
  }
}

TEST(NodeXorTemplateTest, ChildChecks) {
  const struct {
    std::vector<std::uint8_t> childTypes;
    std::string message;
  } cases[] = {
      {{}, "Node xor [bounds: -inf, inf] must contain at least one child."},
      {{kBool, kInt}, "Child #1 of xor [bounds: -inf, inf] must have a boolean domain."},
      {{255, kBool}, "Child #0 of xor [bounds: -inf, inf] must have a boolean domain."},
  };
  for (const auto& c : cases) {
    const KernelDag kernel = testing_nary::nodeOverChildren(kind::kXor, kBool, 0, c.childTypes);
    Dag dag(kernel);
    const NodeIndex node = kernel.nbNodes - 1;
    // Calls the xor factory directly, outside the try block: creating the handler must succeed
    // even with no child or a wrong child type, as the error is expected from checkChildren.
    Node& h = createXorTemplate(dag, node);
    try {
      h.checkChildren(dag, node);
      // Reached when no exception was thrown; without it a missing check would pass unnoticed.
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const KernelError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Counts visits that arrive as NodeXor. The other overloads do nothing, so a handler dispatched to
// one of them would leave the count at 0 and fail the test.
struct XorVisitor final : NodeVisitor {
  int xors = 0;
  void visit(NodeXor&, NodeIndex) override { ++xors; }
  void visit(NodeFunArg&, NodeIndex) override {}
  void visit(NodeConstant&, NodeIndex) override {}
  void visit(NodeValueVariable&, NodeIndex) override {}
  void visit(NodeBooleanVar&, NodeIndex) override {}
};

TEST(NodeXorTemplateTest, VisitorSeesTheFamily) {
  // The visitor must see the same NodeXor type whatever the number of children. All children are
  // true, so the value is the parity of n: 1, 0 and 1 for these sizes.
  for (std::uint32_t n : {1u, 64u, 1025u}) {
    HandNode h = xorOver(0, std::vector<double>(n, 1));
    XorVisitor v;
    h.handler().accept(v, h.node());
    EXPECT_EQ(v.xors, 1) << n;
    EXPECT_EQ(h.value(), n % 2) << n;
  }
}

// f(a, b, c) = xor(a, b, c) with constant 1, evaluated compiled.
TEST(NodeXorTemplateTest, CompiledStepTakesTheParity) {
  using testing_subdag::ModelRow;
  const std::vector<ModelRow> rows{
      {kind::kFunArg, kBool, 0, 1},
      {kind::kFunArg, kBool, 0, 1},
      {kind::kFunArg, kBool, 0, 1},
      {kind::kXor, kBool, 0, 1, {0, 1, 2}, {}, 1},
      {kind::kFunction, kBool, 0, 1, {0, 1, 2, 3}},
  };
  // Rows 0 to 2 are the arguments, row 3 is the xor and row 4 the function, which lists its
  // arguments first and its body last.
  const KernelDag k = testing_subdag::kernelOf(rows);
  auto dag = testing_subdag::makeBareDag(k);
  ASSERT_NE(dynamic_cast<NodeXor*>(&dag->handler(3)), nullptr);
  // The constant adds one to the number of true arguments: (1, 1, 0) gives 3, hence 1, while (1,
  // 1, 1) gives 4, hence 0. As in the search, -0 is false and NaN makes the result undefined.
  const struct {
    std::vector<double> arguments;
    double expected;
  } cases[] = {
      {{0, 0, 0}, 1}, {{1, 0, 0}, 0}, {{1, 1, 0}, 1}, {{1, 1, 1}, 0}, {{-0.0, 1, 1}, 1}, {{1, kNaN, 0}, kNaN},
  };
  for (const auto& c : cases) {
    CompiledSubDagFunction* f = dag->subDagContext().bindArguments(4, c.arguments.data(), 3);
    EXPECT_TRUE(sameOrBothNaN(f->evaluate(0, nullptr), c.expected)) << c.arguments[0] << c.arguments[1];
  }
}

// Through the evaluation context: a boolean decision going from 0 to -0 is
// a change (the sign differs), and the xor over it keeps its count.
TEST(NodeXorTemplateTest, NegativeZeroFromTheEngineLeavesTheCount) {
  using testing_subdag::ModelRow;
  const std::vector<ModelRow> rows{
      {kind::kBoolean, kBool, 0, 1},
      {kind::kBoolean, kBool, 0, 1},
      {kind::kBoolean, kBool, 0, 1},
      {kind::kXor, kBool, 0, 1, {0, 1, 2}},
  };
  const KernelDag k = testing_subdag::kernelOf(rows);
  Dag dag(k, nullptr, DagSettings{});
  // These values must be in place before initialize, which makes the handler count them: children
  // 0 and 2 are true, so it starts at 2.
  dag.values(0) = ValuePair{1, 1};
  dag.values(2) = ValuePair{1, 1};
  dag.commitEngine().initialize(dag);
  // Three children select the unsigned char mask. A cast to a reference throws std::bad_cast if
  // another representation is chosen, so a change in that choice shows up here.
  auto& x = dynamic_cast<NodeXorTemplate<SubsetMask<unsigned char>, ConstantSelector>&>(dag.handler(3));
  ASSERT_EQ(x.truesCount(), 2u);
  // True means that the engine took the assignment as a change, although 0 == -0, so the move does
  // reach the xor.
  EXPECT_TRUE(dag.setScalarValue(1, -0.0));
  ASSERT_TRUE(dag.evaluateUpToLevel({k.nbPriorities, false}));
  EXPECT_EQ(x.tTruesCount(), 2u);
  EXPECT_EQ(dag.tValue(3), 0);
  dag.commit();
  EXPECT_EQ(x.truesCount(), 2u);
  EXPECT_TRUE(x.isCorrectlyCommitted(dag, 3));
  // A real change after the signed zero shows that the count did not drift: one true child fewer
  // gives 1, and the value turns from 0 to 1.
  EXPECT_TRUE(dag.setScalarValue(0, 0));
  ASSERT_TRUE(dag.evaluateUpToLevel({k.nbPriorities, false}));
  EXPECT_EQ(x.tTruesCount(), 1u);
  EXPECT_EQ(dag.tValue(3), 1);
}

}  // namespace node_xor_template_test
}  // namespace vorlan
