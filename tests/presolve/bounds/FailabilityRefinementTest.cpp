/*
 * Checks how the failability of a node is worked out from the values its function arguments can
 * take. The graphs hold functions over a range, calls and function arrays, mostly with a square
 * root as the body, which is defined just for arguments of at least 0. Computing gives an answer
 * without altering the graph, and refreshing uses that answer to clear the failable flag. The last
 * tests add a context with credit and argument frames, so that a list access in the body can be
 * proven through the difference graph.
 */
#include "presolve/bounds/FailabilityRefinement.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/RoundingModeGuard.h"
#include "presolve/bounds/FailabilityContext.h"
#include "presolve/bounds/FailabilityEngines.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/PDataSetManagerTable.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "presolve/ranges/DomainTightening.h"

namespace vorlan {
namespace failability_refinement_test {

// Operands are attached in the order given, which matters for functions: their arguments come
// first and the body last. Bounds are left as the graph sets them.
PNode add(PDag& dag, NodeKind type, SubValueType s, std::initializer_list<PNode> operands, bool failable) {
  const PNode n = dag.addNode(type, s);
  for (PNode o : operands) n.addOperand(o);
  n.setFailable(failable);
  return n;
}

PNode integer(PDag& dag, double lo, double hi) {
  const PNode n = add(dag, kind::kInteger, subvalue::kInt, {}, false);
  n.setBounds({lo, hi});
  return n;
}

// Nodes are refreshed in the order given, so operands go before the nodes built on them, as
// ListSum does with the size and its range. A node's collection domain is filled before its float
// bounds are refreshed.
void refreshBounds(std::initializer_list<PNode> nodes) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  for (PNode n : nodes) {
    if (PDomain* d = n.domain()) fillCollectionDomain(n, *d);
    n.refreshFloatBounds();
  }
}

// kind(range(from, to), i => sqrt(i + shift)), flagged failable; `to` an
// integer decision.
struct RangeApplication {
  RangeApplication(NodeKind kind, std::int64_t from, DoubleInterval to, std::int64_t shift) {
    range = add(dag, kind::kRange, subvalue::kInt, {dag.addIntConstant(from), integer(dag, to.lo, to.hi)}, false);
    refreshBounds({range});
    // The argument and the body are flagged failable on their own. An application can still come
    // out as non-failable because its check gives the argument the values of the range.
    i = add(dag, kind::kFunArg, subvalue::kInt, {}, true);
    const PNode shifted = add(dag, kind::kSum, subvalue::kInt, {i, dag.addIntConstant(shift)}, false);
    body = add(dag, kind::kDoubleSqrt, subvalue::kFloat, {shifted}, true);
    const PNode function = add(dag, kind::kFunction, subvalue::kInt, {i, body}, false);
    node = add(dag, kind, subvalue::kFloat, {range, function}, true);
  }
  PDag dag;
  PNode range;
  PNode i;
  PNode body;
  PNode node;
};

TEST(FailabilityRefinementTest, FunctionApplicationsOverARange) {
  struct Case {
    const char* name;
    NodeKind kind;
    std::int64_t from;
    DoubleInterval to;
    std::int64_t shift;
    bool failable;
  };
  // The range excludes its end. From 1 with an end of at most 5, i is 1 to 4 and i - 1 is 0 to 3,
  // so the root is defined; from 0, i - 1 can be -1. Over an empty range the body is not
  // evaluated, so the shift of -5 does no harm: a sum still has a value, but a max or min has
  // none. The min case has a body that is defined, and fails only because its end may be 0.
  const Case cases[] = {
      {"sum over an empty range", kind::kFunSum, 0, {0, 0}, -5, false},
      {"max over an empty range", kind::kFunMax, 0, {0, 0}, -5, true},
      {"min over a range that may be empty", kind::kFunMin, 0, {0, 5}, 0, true},
      {"sum whose body stays defined", kind::kFunSum, 1, {0, 5}, -1, false},
      {"sum whose body may fail", kind::kFunSum, 0, {0, 5}, -1, true},
      {"product whose body stays defined", kind::kFunProduct, 2, {5, 6}, -2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RangeApplication a(c.kind, c.from, c.to, c.shift);
    // The text of the whole graph is compared around the computation, so any bound or flag changed
    // while the body is evaluated must have been put back.
    const std::string before = toString(a.dag);
    EXPECT_EQ(a.node.computeFailableNoCredit(), c.failable);
    EXPECT_EQ(toString(a.dag), before);
    // The return value tells whether the flag was cleared, which is the opposite of the node still
    // being able to fail.
    EXPECT_EQ(a.node.refreshFailability(nullptr), !c.failable);
    EXPECT_EQ(a.node.isFailable(), c.failable);
    // The proof holds for this application's range alone, so the shared body keeps its flag.
    EXPECT_TRUE(a.body.isFailable());
  }
}

TEST(FailabilityRefinementTest, RefreshLeavesANodeNotFlaggedFailableAlone) {
  RangeApplication a(kind::kFunSum, 0, {0, 5}, -1);
  a.node.setFailable(false);
  EXPECT_TRUE(a.node.computeFailableNoCredit());
  // Here the computation says that the node may fail, yet the refresh neither sets the flag nor
  // reports a change.
  EXPECT_FALSE(a.node.refreshFailability(nullptr));
  EXPECT_FALSE(a.node.isFailable());
}

TEST(FailabilityRefinementTest, ACallFailsOnlyWhenItsBodyCanFailForItsArguments) {
  struct Case {
    DoubleInterval argument;
    bool argumentFailable;
    bool failable;
  };
  // The body is sqrt(x), so the argument range decides: [0, 5] is fine and [-1, 5] reaches -1. In
  // the last case the range is fine, but the argument itself may fail, and so may the call.
  const Case cases[] = {
      {{0, 5}, false, false},
      {{-1, 5}, false, true},
      {{0, 5}, true, true},
  };
  for (const Case& c : cases) {
    PDag dag;
    const PNode x = add(dag, kind::kFunArg, subvalue::kInt, {}, true);
    const PNode root = add(dag, kind::kDoubleSqrt, subvalue::kFloat, {x}, true);
    const PNode function = add(dag, kind::kFunction, subvalue::kInt, {x, root}, false);
    const PNode argument = integer(dag, c.argument.lo, c.argument.hi);
    argument.setFailable(c.argumentFailable);
    const PNode call = add(dag, kind::kScalarFunCall, subvalue::kFloat, {function, argument}, true);
    const BodyRange r = evaluateCall(call);
    EXPECT_EQ(r.failable, c.failable) << c.argument.lo << " " << c.argumentFailable;
    EXPECT_EQ(call.computeFailableNoCredit(), c.failable);
    // The lower end is 0 in all three cases, also for the argument range that begins at -1.
    EXPECT_EQ(r.lo, 0);
    EXPECT_TRUE(x.isFailable());
  }
}

TEST(FailabilityRefinementTest, RestrictionFlagsMarkANonFailableNodeThatMayFail) {
  RangeApplication a(kind::kFunSum, 0, {0, 5}, -1);
  a.node.setFailable(false);
  // The node is flagged non-failable although i - 1 can be -1, so that flag is a restriction which
  // the operands do not imply.
  EXPECT_EQ(a.node.restrictionFlags() & kMarkNonFailable, kMarkNonFailable);
  RangeApplication safe(kind::kFunSum, 1, {0, 5}, -1);
  safe.node.setFailable(false);
  // With i from 1 the body is defined throughout, so being non-failable follows from the operands
  // and needs no mark.
  EXPECT_EQ(safe.node.restrictionFlags() & kMarkNonFailable, 0);
  RangeApplication flagged(kind::kFunSum, 0, {0, 5}, -1);
  // A node flagged failable carries no such restriction, even though its body can fail.
  EXPECT_EQ(flagged.node.restrictionFlags() & kMarkNonFailable, 0);
}

// fun_array(range(from, [0, 5]), function) with the body sqrt(a + shift),
// `a` the function's first or second argument.
struct FunArray {
  FunArray(std::int64_t from, bool twoArguments, bool onSecond, std::int64_t shift) {
    range = add(dag, kind::kRange, subvalue::kInt, {dag.addIntConstant(from), integer(dag, 0, 5)}, false);
    refreshBounds({range});
    const PNode x = add(dag, kind::kFunArg, subvalue::kInt, {}, true);
    const PNode y = add(dag, kind::kFunArg, subvalue::kInt, {}, true);
    const PNode shifted = add(dag, kind::kSum, subvalue::kInt, {onSecond ? y : x, dag.addIntConstant(shift)}, false);
    const PNode body = add(dag, kind::kDoubleSqrt, subvalue::kFloat, {shifted}, true);
    const PNode function = twoArguments ? add(dag, kind::kFunction, subvalue::kInt, {x, y, body}, false)
                                        : add(dag, kind::kFunction, subvalue::kInt, {x, body}, false);
    // The array node itself is non-failable. Whether its elements can fail is a separate answer,
    // which the tests get from refineCollectionDomain.
    node = add(dag, kind::kFunArray, subvalue::kFloat, {range, function}, false);
  }
  PDag dag;
  PNode range;
  PNode node;
};

TEST(FailabilityRefinementTest, FunArrayElementsFailOnlyWhereTheBodyCan) {
  struct Case {
    const char* name;
    std::int64_t from;
    bool twoArguments;
    bool onSecond;
    std::int64_t shift;
    bool mayFail;
  };
  // The first argument runs through the range: from 2 it is 2 to 4, so x - 2 is 0 to 2, while from
  // 0 it reaches -2. In the last two cases only the second argument enters the root, so the range
  // has no influence: y is at least 0, and a shift of -1 gives -1.
  const Case cases[] = {
      {"one argument, defined", 1, false, false, -1, false},
      {"one argument, may fail", 0, false, false, -1, true},
      {"two arguments, first defined", 2, true, false, -2, false},
      {"two arguments, first may fail", 0, true, false, -2, true},
      // Without a third operand the second argument is taken as [0, +inf).
      {"two arguments, second defined from 0", 0, true, true, 0, false},
      {"two arguments, second may fail", 0, true, true, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FunArray a(c.from, c.twoArguments, c.onSecond, c.shift);
    const std::string before = toString(a.dag);
    EXPECT_EQ(a.node.refineCollectionDomain(nullptr), c.mayFail);
    EXPECT_EQ(toString(a.dag), before);
  }
}

TEST(FailabilityRefinementTest, AnElementBeyondTheArrayBoundsCountsAsFailing) {
  FunArray a(2, true, false, -2);
  // The root is defined for x from 2 to 4, so no element fails while the array's bounds leave room
  // for its values.
  EXPECT_FALSE(funArrayElementsMayFail(a.node, {0, 0}, nullptr));
  a.node.setBounds({0, 1});  // sqrt(x - 2) exceeds 1 for x = 4
  // Only the bounds of the array differ from the call above, so the changed answer comes from
  // them: sqrt(4 - 2) is about 1.41.
  EXPECT_TRUE(funArrayElementsMayFail(a.node, {0, 0}, nullptr));
}

// fun_sum(range(0, count(l)), i => at(l, i)) over a list l of at most five
// elements: i stays below the list's size, which only the difference graph
// knows.
struct ListSum {
  ListSum() {
    // Intervals alone cannot prove the access: i can be up to 4 while the size may be as small as
    // 0. Only the relation between the two shows that i is inside the list.
    list = addCollectionDecision(dag, kind::kList, 5);
    list.setFailable(false);
    const PNode size = add(dag, kind::kCount, subvalue::kInt, {list}, false);
    range = add(dag, kind::kRange, subvalue::kInt, {dag.addIntConstant(0), size}, false);
    refreshBounds({size, range});
    i = add(dag, kind::kFunArg, subvalue::kInt, {}, true);
    body = add(dag, kind::kAtList, subvalue::kInt, {list, i}, true);
    const PNode function = add(dag, kind::kFunction, subvalue::kInt, {i, body}, false);
    node = add(dag, kind::kFunSum, subvalue::kInt, {range, function}, true);
    context.inference = &inference;
    // Committed without any relation, so a proof has to come from the argument frame pushed during
    // the evaluation.
    inference.atGraph().commit();
  }
  PDag dag;
  PNode list;
  PNode range;
  PNode i;
  PNode body;
  PNode node;
  FailabilityContext inference{dag};
  FailabilityInferenceContext context;
};

TEST(FailabilityRefinementTest, TheArgumentFrameProvesAnIndexBelowTheListSize) {
  ListSum s;
  s.context.atCredit = 1000;
  const std::string before = toString(s.dag);
  EXPECT_TRUE(s.node.refreshFailability(&s.context));
  EXPECT_FALSE(s.node.isFailable());
  // The frame is valid only while the body is evaluated for this range, so it must be gone from
  // the context afterwards.
  EXPECT_TRUE(s.context.atFrames.empty());
  EXPECT_GT(s.context.atCreditUsed, 0);
  EXPECT_TRUE(s.body.isFailable());
  // The refresh cleared this flag on purpose. Setting it again lets the text comparison cover
  // everything else in the graph.
  s.node.setFailable(true);
  EXPECT_EQ(toString(s.dag), before);
}

TEST(FailabilityRefinementTest, WithoutAtCreditNoFrameIsPushedAndTheAccessMayFail) {
  ListSum s;
  s.context.atCredit = 0;
  // Having no credit must give the cautious answer that the access may fail, and the refresh then
  // leaves the flag set.
  EXPECT_TRUE(s.node.computeFailable(&s.context));
  EXPECT_FALSE(s.node.refreshFailability(&s.context));
  EXPECT_TRUE(s.node.isFailable());
  EXPECT_TRUE(s.context.atFrames.empty());
}

TEST(FailabilityRefinementTest, PushArgumentFrameRecordsTheRangeEnds) {
  ListSum s;
  pushArgumentFrame(s.context, s.node);
  // Called directly, pushArgumentFrame leaves its frame on the stack. The size is asserted first
  // because back() on an empty vector is undefined.
  ASSERT_EQ(s.context.atFrames.size(), 1u);
  const AtGraph::ConstraintList& frame = s.context.atFrames.back();
  ASSERT_EQ(frame.inequalities.size(), 2u);
  // An entry means q + x <= p. The first is i + 1 <= count(l), the excluded end of the range, and
  // the second is 0 + start <= i. With a size of 5 they confine i to 0 to 4.
  EXPECT_EQ(frame.inequalities[0].x, 1.0);
  EXPECT_EQ(frame.inequalities[0].p, s.range.operand(1));
  EXPECT_EQ(frame.inequalities[0].q, s.i);
  EXPECT_EQ(frame.inequalities[1].x, 0.0);
  EXPECT_EQ(frame.inequalities[1].p, s.i);
  EXPECT_EQ(frame.inequalities[1].q, s.range.operand(0));
  EXPECT_TRUE(frame.equalities.empty());
  // The start is the constant 0, yet it is recorded as an inequality against the constant's node
  // and not as a lower bound.
  EXPECT_TRUE(frame.lowerBounds.empty());
  EXPECT_TRUE(frame.upperBounds.empty());
}

}  // namespace
}  // namespace vorlan
