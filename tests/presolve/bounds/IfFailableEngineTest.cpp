/*
 * Checks when an `if` node can be ruled unable to fail although one of its branches may fail taken
 * alone, and what reaching that verdict costs. Small graphs of comparisons, modulos and ifs are
 * finished first; a failability context is then made over them and the engine runs on one node
 * with a given credit and nesting limit. The run gives back the verdict, the credit charged and
 * the number of notices a listener got. Other tests call the charging function directly and look
 * at the lists of ifs found below each `if`.
 */
#include "presolve/bounds/IfFailableEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "BoundsTestSupport.h"
#include "presolve/bounds/FailabilityContext.h"
#include "presolve/bounds/FailabilityEngines.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"

namespace vorlan {
namespace if_failable_engine_test {

using bounds_test::kInf;

class CountingListener final : public FailabilityInferenceListener {
public:
  // The count tells apart two kinds of "may fail": one notice when the credit runs out midway or
  // the nesting is too deep, none when a failure was found or there was no credit to begin with.
  void onInferenceIncomplete() override { ++notices; }
  int notices = 0;
};

// Graphs of integer nodes built by hand; every node starts not failable.
struct Graph {
  PDag& dag() { return fixture.dag(); }

  PNode decision(double lo, double hi) { return fixture.integer(lo, hi); }

  PNode constant(double v) {
    const PNode n = dag().addNode(kind::kConstant, subvalue::kInt);
    dag().setValue(n.index, v);
    n.setBounds({v, v});
    n.setFailable(false);
    return n;
  }

  // `bounds` counts only for an `if`; any other kind gets [0, 1] whatever is passed. The failable
  // flag starts false, so a caller that needs it set does so afterwards, as ifNode does.
  PNode node(NodeKind type, std::initializer_list<PNode> operands, DoubleInterval bounds = {-kInf, kInf}) {
    const PNode n = dag().addNode(type, type == kind::kIf ? subvalue::kInt : subvalue::kBool);
    for (const PNode x : operands) n.addOperand(x);
    n.setBounds(type == kind::kIf ? bounds : DoubleInterval{0, 1});
    n.setFailable(false);
    return n;
  }

  // 10 mod x: fails exactly when x may be 0.
  PNode modulo(PNode x) {
    const PNode n = dag().addNode(kind::kModulo, subvalue::kInt);
    n.addOperand(constant(10));
    n.addOperand(x);
    n.setBounds({-kInf, kInf});
    // Read from the bounds x has at this moment: x in [-3, 3] gives a failable node, x in [1, 3]
    // does not.
    n.setFailable(x.getBounds().contains(0));
    return n;
  }

  // Applies the local rule, which ignores what the condition says about x: if(x >= 1, 10 mod x, 0)
  // is flagged failable because its modulo is. The engine then has something to disprove.
  PNode ifNode(PNode condition, PNode then, PNode otherwise) {
    const PNode n = node(kind::kIf, {condition, then, otherwise});
    n.setFailable(condition.isFailable() || then.isFailable() || otherwise.isFailable());
    return n;
  }

  bounds_test::Fixture fixture;
};

// The engine run over `n` with a context built on the finished graph.
struct EngineRun {
  bool failable;
  std::int64_t creditUsed;
  int notices;
};

EngineRun runEngine(PDag& dag, PNode n, std::int64_t ifMax, std::uint32_t maxSubIfs) {
  FailabilityContext inference(dag);
  inference.detectAtGraph();
  CountingListener listener;
  inference.failabilityListeners().push_back(&listener);
  FailabilityInferenceContext credit;
  credit.inference = &inference;
  credit.ifCredit = ifMax;
  // Set high so that the `if` credit is the limit that decides these runs.
  credit.atCredit = 1'000'000;
  credit.maxSubIfs = maxSubIfs;
  // A verdict reached under an assumption such as x >= 1 must not leave x at [1, 3] for later
  // users of the graph, so its text has to match before and after the call.
  const std::string before = toString(dag);
  const bool failable = IfFailableEngine::isFailable(credit, n);
  EXPECT_EQ(toString(dag), before) << "the check left a trace";
  return {failable, credit.ifCreditUsed, listener.notices};
}

enum class Shape {
  ThenGuarded,        // if(x >= 1, 10 mod x, 0)
  ElseGuarded,        // if(x <= 0, 0, 10 mod x)
  BothUnguarded,      // if(x >= 1, 10 mod x, 10 mod x)
  FixedTrue,          // if(c = [1, 1], 10 mod x, 0)
  FixedFalse,         // if(c = [0, 0], 0, 10 mod x)
  FixedFalseSafe,     // if(c = [0, 0], 10 mod x, 0)
  FailableCondition,  // if(x >= 1 flagged failable, 10 mod x, 0)
};

PNode build(Graph& g, Shape shape) {
  // The range holds 0, so 10 mod x is failable by itself and only a condition can rule the failure
  // out.
  const PNode x = g.decision(-3, 3);
  const PNode zero = g.constant(0);
  switch (shape) {
    case Shape::ThenGuarded:
      return g.ifNode(g.node(kind::kGeq, {x, g.constant(1)}), g.modulo(x), zero);
    case Shape::ElseGuarded:
      return g.ifNode(g.node(kind::kLeq, {x, g.constant(0)}), zero, g.modulo(x));
    // One modulo node serves both branches. Under x >= 1 it sees x in [1, 3] and cannot fail;
    // under the opposite x is in [-3, 0], which holds 0.
    case Shape::BothUnguarded: {
      const PNode m = g.modulo(x);
      return g.ifNode(g.node(kind::kGeq, {x, g.constant(1)}), m, m);
    }
    case Shape::FixedTrue:
    case Shape::FixedFalse:
    case Shape::FixedFalseSafe: {
      const PNode c = g.node(kind::kGeq, {x, g.constant(1)});
      const double v = shape == Shape::FixedTrue ? 1 : 0;
      // Fixes the condition while x keeps [-3, 3]. The flag of the selected branch is then the
      // whole answer: the failable modulo for FixedTrue and FixedFalse, the constant 0 for
      // FixedFalseSafe.
      c.setBounds({v, v});
      return shape == Shape::FixedFalse ? g.ifNode(c, zero, g.modulo(x)) : g.ifNode(c, g.modulo(x), zero);
    }
    case Shape::FailableCondition: {
      const PNode c = g.node(kind::kGeq, {x, g.constant(1)});
      // Must come before ifNode, which reads the flag. No branch check can help when the condition
      // itself may fail.
      c.setFailable(true);
      return g.ifNode(c, g.modulo(x), zero);
    }
  }
  return {};
}

// Each node visited costs its operand count + 1: the comparison (3) and x
// (1) going down, x (1) and the modulo (3) going up; 8 per branch check.
TEST(IfFailableEngineTest, ChecksTheBranchTheConditionSelects) {
  struct Case {
    const char* name;
    Shape shape;
    std::int64_t ifMax;
    bool failable;
    std::int64_t creditUsed;
    int notices;
  };
  // Credit must be left over after the last charge: the check costs 8, so a credit of 9 succeeds
  // and 8 does not, though both use 8. With 3, the comparison alone exhausts it. BothUnguarded
  // pays 16 because the then branch passes and the else branch is checked too.
  const Case cases[] = {
      {"then branch safe once x >= 1", Shape::ThenGuarded, 1'000, false, 8, 0},
      {"only the else branch is checked", Shape::ElseGuarded, 1'000, false, 8, 0},
      {"else branch fails at x = 0", Shape::BothUnguarded, 1'000, true, 16, 0},
      {"condition fixed to 1: the then flag", Shape::FixedTrue, 1'000, true, 0, 0},
      {"condition fixed to 0: the else flag", Shape::FixedFalse, 1'000, true, 0, 0},
      {"condition fixed to 0, else safe", Shape::FixedFalseSafe, 1'000, false, 0, 0},
      {"failable condition: no check", Shape::FailableCondition, 1'000, true, 0, 0},
      {"no credit: may fail, nobody told", Shape::ThenGuarded, 0, true, 0, 0},
      {"credit lasts exactly", Shape::ThenGuarded, 9, false, 8, 0},
      {"credit runs out on the last node", Shape::ThenGuarded, 8, true, 8, 1},
      {"credit runs out going down", Shape::ThenGuarded, 3, true, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode n = build(g, c.shape);
    const EngineRun run = runEngine(g.dag(), n, c.ifMax, 10);
    EXPECT_EQ(run.failable, c.failable);
    EXPECT_EQ(run.creditUsed, c.creditUsed);
    EXPECT_EQ(run.notices, c.notices);
  }
}

// if(x >= 1, if(x >= 1, if(x >= 1, 10 mod x, 0), 0), 0): every level
// failable by the local rule, safe once x >= 1 is assumed.
TEST(IfFailableEngineTest, NestingBeyondTheLimitMayFail) {
  struct Case {
    std::uint32_t maxSubIfs;
    bool failable;
    int notices;
  };
  // The outermost `if` has two others below it, so a limit of 2 is enough and 1 is not.
  const Case cases[] = {{0, true, 1}, {1, true, 1}, {2, false, 0}, {10, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxSubIfs);
    Graph g;
    const PNode x = g.decision(-3, 3);
    const PNode zero = g.constant(0);
    PNode n = g.modulo(x);
    // Each pass wraps the node of the pass before, so n ends as the outermost `if`. The
    // comparisons are separate nodes over the same x.
    for (int depth = 0; depth < 3; ++depth) n = g.ifNode(g.node(kind::kGeq, {x, g.constant(1)}), n, zero);
    const EngineRun run = runEngine(g.dag(), n, 1'000'000, c.maxSubIfs);
    EXPECT_EQ(run.failable, c.failable);
    EXPECT_EQ(run.notices, c.notices);
    // Nesting that is too deep is refused before anything is charged, yet the listener is told.
    if (c.failable) {
      EXPECT_EQ(run.creditUsed, 0);
    }
  }
}

// The answer falls back to "may fail" even for nodes that plainly cannot: the modulo has x in [1,
// 3], and the `if` passed without a credit context is made of constants.
TEST(IfFailableEngineTest, OnlyIfNodesAreDecided) {
  Graph g;
  const PNode m = g.modulo(g.decision(1, 3));
  FailabilityInferenceContext credit;
  credit.ifCredit = 1'000;
  EXPECT_TRUE(IfFailableEngine::canFailIf(&credit, m));
  EXPECT_TRUE(IfFailableEngine::canFailIf(nullptr, g.ifNode(g.constant(1), g.constant(0), g.constant(0))));
  EXPECT_EQ(credit.ifCreditUsed, 0);
}

TEST(IfFailableEngineTest, ConsumeCreditChargesOperandsAndCoefficientsPlusOne) {
  Graph g;
  const PNode x = g.decision(0, 1);
  const PNode sum = g.fixture.sum({x, x, x});
  sum.addCoefficient(2);
  FailabilityContext inference(g.dag());
  CountingListener listener;
  inference.failabilityListeners().push_back(&listener);
  FailabilityInferenceContext credit;
  credit.inference = &inference;
  // Chosen so that the running total of 5, 6, 7 meets the limit exactly. The charge that reaches
  // it is still booked, but returns false and sends the one notice; a later call books nothing, so
  // the total stays 7.
  credit.ifCredit = 7;
  EXPECT_TRUE(IfFailableEngine::consumeCredit(&credit, sum));  // 3 operands + 1 coefficient + 1
  EXPECT_EQ(credit.ifCreditUsed, 5);
  EXPECT_TRUE(IfFailableEngine::consumeCredit(&credit, x));
  EXPECT_EQ(listener.notices, 0);
  EXPECT_FALSE(IfFailableEngine::consumeCredit(&credit, x));  // reaches 7: exhausted now
  EXPECT_EQ(listener.notices, 1);
  EXPECT_FALSE(IfFailableEngine::consumeCredit(&credit, x));  // already exhausted: silent
  EXPECT_EQ(credit.ifCreditUsed, 7);
  EXPECT_EQ(listener.notices, 1);
  EXPECT_FALSE(IfFailableEngine::consumeCredit(nullptr, x));
}

// A = if(c, a, b), B = if(c, a, b); S = sum(A, B, A); N = abs(S) shares S's
// list; D = if(c, N, x) lists A and B once each; E = if(c, D, A) lists D and
// A but nothing below D; F = abs(A) lists A.
TEST(IfDescendantListsTest, ListsTheIfsBelowWithoutPassingThroughOne) {
  Graph g;
  const PNode x = g.decision(0, 1);
  const PNode c = g.node(kind::kGeq, {x, g.constant(1)});
  const PNode a = g.ifNode(c, x, x);
  const PNode b = g.ifNode(c, x, g.constant(0));
  const PNode s = g.fixture.sum({a, b, a});
  const PNode n = g.node(kind::kAbs, {s});
  const PNode d = g.ifNode(c, n, x);
  const PNode e = g.ifNode(c, d, a);
  const PNode f = g.node(kind::kAbs, {a});
  const PNode top = g.fixture.sum({e, f});
  FailabilityContext inference(g.dag());
  const IfDescendantLists& lists = inference.ifDescendants();
  using List = std::vector<std::uint32_t>;
  ASSERT_EQ(lists.listIndex.size(), g.dag().nodeCount());
  // An `if` with no other `if` below it has an empty list, whereas nullptr, expected at the end,
  // marks a node that is not an `if`.
  EXPECT_EQ(*lists.listOf(a.index), List{});
  EXPECT_EQ(*lists.listOf(b.index), List{});
  EXPECT_EQ(*lists.listOf(d.index), (List{a.index, b.index}));
  // A is here because it is E's own third operand; B can be reached only through D and is left
  // out.
  EXPECT_EQ(*lists.listOf(e.index), (List{d.index, a.index}));
  EXPECT_EQ(lists.lists.size(), 4u);
  for (const PNode other : {x, c, s, n, f, top}) EXPECT_EQ(lists.listOf(other.index), nullptr);
}

}  // namespace
}  // namespace vorlan
