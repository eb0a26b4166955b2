/*
 * Checks the evaluator that takes ranges for a lambda's argument and derives bounds and
 * failability for its body. Each test builds a small graph inside a `Lambda`, wraps the body in a
 * function node and gives that node to the evaluator. `evaluate` is tested as a query that leaves
 * the graph's text as it was, whereas `setArguments` followed by `propagate` changes the graph in
 * place.
 */
#include "presolve/functions/FunctionBodyEvaluator.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "presolve/domains/PDataSetManagerTable.h"
#include "presolve/domains/PDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"

namespace vorlan {
namespace function_body_evaluator_test {

PNode add(PDag& dag, NodeKind type, SubValueType s, std::initializer_list<PNode> operands, bool failable) {
  const PNode n = dag.addNode(type, s);
  for (PNode o : operands) n.addOperand(o);
  n.setFailable(failable);
  return n;
}

// x => body, with x an integer argument bounded by `own`.
struct Lambda {
  explicit Lambda(DoubleInterval own, bool argumentFailable = false) {
    x = add(dag, kind::kFunArg, subvalue::kInt, {}, argumentFailable);
    x.setBounds(own);
  }
  // The argument goes first and the body second; `x` and `body` must both be nodes of this `dag`.
  PNode function(PNode body) { return add(dag, kind::kFunction, subvalue::kInt, {x, body}, false); }
  PDag dag;
  PNode x;
};

// Keeps one entry per failability notification, repeats included, so a test can tell a single
// change from several. Bounds changes are ignored because narrowing an argument may report those
// too.
struct FailabilityCounter final : DomainListener {
  void onBoundsChanged(PNode) override {}
  void onFailabilityChanged(PNode node) override { changed.push_back(node.index); }
  std::vector<std::uint32_t> changed;
};

// Turns the whole result into one string, so a single comparison covers both bounds and the flag.
// `std::to_string` prints six decimals, which is the precision of the comparison.
std::string rangeText(BodyRange r) {
  return "[" + std::to_string(r.lo) + ", " + std::to_string(r.hi) + (r.failable ? "] failable" : "]");
}

TEST(FunctionBodyEvaluatorTest, ArgumentsAreRoundedAndIntersectedAndTheGraphIsRestored) {
  struct Case {
    ArgumentRange given;
    BodyRange expected;
  };
  // The argument's own bounds are [0, 10]. [0.5, 2.5] rounds inwards to [1, 2], and [-5, 5] is cut
  // to [0, 5]. The other three leave no integer: [0.2, 0.8] rounds to lower 1 and upper 0, [20,
  // 30] lies outside, and [3, 2] arrives empty. An empty range is expected as [1, -1].
  const Case cases[] = {
      {{0.5, 2.5, false}, {1, 2, false}},
      {{0.2, 0.8, false}, {1, -1, false}},
      {{-5, 5, false}, {0, 5, false}},
      {{20, 30, false}, {1, -1, false}},
      {{3, 2, false}, {1, -1, false}},
  };
  for (const Case& c : cases) {
    Lambda l({0, 10});
    const PNode body = add(l.dag, kind::kSum, subvalue::kInt, {l.x}, false);
    FunctionBodyEvaluator evaluator(l.function(body));
    const std::string before = toString(l.dag);
    const BodyRange r = evaluator.evaluate({c.given}, nullptr);
    EXPECT_EQ(rangeText(r), rangeText(c.expected)) << c.given.lo << " " << c.given.hi;
    EXPECT_EQ(toString(l.dag), before);
  }
}

TEST(FunctionBodyEvaluatorTest, TheBodyFailsOnlyWhereItsArgumentCanMakeIt) {
  struct Case {
    ArgumentRange given;
    bool failable;
  };
  const Case cases[] = {
      {{0, 3, false}, false},
      {{-1, 3, false}, true},
      {{0, 3, true}, true},  // a failing argument fails the root
  };
  for (const Case& c : cases) {
    Lambda l({-4, 4}, true);
    const PNode root = add(l.dag, kind::kDoubleSqrt, subvalue::kFloat, {l.x}, true);
    FunctionBodyEvaluator evaluator(l.function(root));
    const std::string before = toString(l.dag);
    const BodyRange r = evaluator.evaluate({c.given}, nullptr);
    EXPECT_EQ(r.failable, c.failable) << c.given.lo << " " << c.given.hi << " " << c.given.failable;
    EXPECT_EQ(toString(l.dag), before);
    // The argument and the root both start failable, so flags cleared during the evaluation must
    // be back afterwards.
    EXPECT_TRUE(l.x.isFailable());
    EXPECT_TRUE(root.isFailable());
  }
}

TEST(FunctionBodyEvaluatorTest, SetArgumentsClearsAFailableArgumentOnceAndNeverSetsOne) {
  Lambda failing({0, 10}, true);
  FunctionBodyEvaluator a(failing.function(add(failing.dag, kind::kSum, subvalue::kInt, {failing.x}, false)));
  FailabilityCounter counter;
  // Attached after the evaluator is built, so that only notifications from `setArguments` are
  // counted.
  failing.dag.addDomainListener(&counter);
  a.setArguments({{0, 5, false}});
  failing.dag.removeDomainListener(&counter);
  EXPECT_FALSE(failing.x.isFailable());
  EXPECT_EQ(counter.changed, std::vector<std::uint32_t>{failing.x.index});

  Lambda sound({0, 10}, false);
  FunctionBodyEvaluator b(sound.function(add(sound.dag, kind::kSum, subvalue::kInt, {sound.x}, false)));
  // The given range claims failure but the node is not failable: the flag must stay down while the
  // bounds still shrink to [0, 5].
  b.setArguments({{0, 5, true}});
  EXPECT_FALSE(sound.x.isFailable());
  EXPECT_EQ(sound.x.getBounds().lo, 0);
  EXPECT_EQ(sound.x.getBounds().hi, 5);
}

TEST(FunctionBodyEvaluatorTest, PropagateRecomputesInLevelOrderAndClearsFlagsOnly) {
  // x => sqrt(x - 2): the difference is recomputed before the root reads it.
  Lambda l({-10, 10});
  const PNode minusTwo = l.dag.addIntConstant(-2);
  const PNode difference = add(l.dag, kind::kSum, subvalue::kInt, {l.x, minusTwo}, false);
  const PNode root = add(l.dag, kind::kDoubleSqrt, subvalue::kFloat, {difference}, true);
  FunctionBodyEvaluator evaluator(l.function(root));
  evaluator.setArguments({{2, 6, false}});
  evaluator.propagate(nullptr);
  EXPECT_EQ(difference.getBounds().lo, 0);
  EXPECT_EQ(difference.getBounds().hi, 4);
  EXPECT_FALSE(root.isFailable());
  EXPECT_EQ(root.getBounds().hi, 2);
  // Widening again does not make the root failable: flags only go down.
  evaluator.setArguments({{-10, 10, false}});
  evaluator.propagate(nullptr);
  EXPECT_FALSE(root.isFailable());
}

TEST(FunctionBodyEvaluatorTest, WithoutCreditAnIfInTheBodyStaysFailable) {
  // x => if(x >= 0, sqrt(x), 0)
  Lambda l({-4, 4});
  const PNode zero = l.dag.addIntConstant(0);
  const PNode condition = add(l.dag, kind::kGeq, subvalue::kBool, {l.x, zero}, false);
  const PNode root = add(l.dag, kind::kDoubleSqrt, subvalue::kFloat, {l.x}, true);
  const PNode choice = add(l.dag, kind::kIf, subvalue::kFloat, {condition, root, zero}, true);
  FunctionBodyEvaluator evaluator(l.function(choice));
  EXPECT_TRUE(evaluator.evaluate({{-4, 4, false}}, nullptr).failable);
  // Over [-4, 4] the square root can fail, and the condition that guards it earns no credit. Over
  // [0, 4] it cannot fail at all. The same evaluator serves both calls, so the second relies on
  // the first having restored the graph.
  EXPECT_FALSE(evaluator.evaluate({{0, 4, false}}, nullptr).failable);
}

}  // namespace
}  // namespace vorlan
