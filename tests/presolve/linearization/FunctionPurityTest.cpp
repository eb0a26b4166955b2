/*
 * Checks which function nodes count as pure and that a pure one can be evaluated argument by
 * argument. Lambda builds a graph with one argument and wraps a body into a function node;
 * analyzeFunctionPurity judges it and returns, besides the verdict, the body's nodes in order.
 * FunctionEvaluator is then built from that result. A FunctionPurityContext belongs to one graph
 * and keeps its record of arrays from one analysis to the next.
 */
#include "presolve/linearization/FunctionPurity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/FunctionEvaluator.h"

namespace vorlan {
namespace function_purity_test {

using rewrite_test::Builder;

// b is initialized from dag, so dag has to stay declared above it: members are initialized in
// declaration order. function() reuses the one argument, so two functions made by the same Lambda
// would share it.
struct Lambda {
  PDag dag;
  Builder b{dag};
  PNode argument;

  Lambda() {
    argument = dag.addNode(kind::kFunArg, subvalue::kInt);
    argument.setBounds({0, 4});
    argument.setFailable(false);
  }
  PNode function(PNode body) {
    const PNode f = dag.addNode(kind::kFunction, subvalue::kInt);
    // The argument goes in first and the body second; the parameterized test fetches the body as
    // operand(1).
    f.addOperand(argument);
    f.addOperand(body);
    return f;
  }
  PNode constArray(const std::vector<double>& values) {
    const PNode c = addConstArray(dag, subvalue::kInt, values);
    Builder::finish(c);
    return c;
  }
  PNode at(PNode array, PNode index) { return b.op(kind::kAt, subvalue::kInt, {array, index}); }
  PNode op(NodeKind k, const std::vector<PNode>& operands) { return b.op(k, subvalue::kInt, operands); }
};

struct PurityCase {
  const char* name;
  // Takes the Lambda as a parameter because the table is static and has no graph: each test
  // instance builds the nodes in its own.
  std::function<PNode(Lambda&)> body;
  bool pure;
};

const PurityCase kPurityCases[] = {
    {"ArgumentItself", [](Lambda& l) { return l.argument; }, true},
    {"Arithmetic", [](Lambda& l) { return l.op(kind::kSum, {l.argument, l.b.constant(3)}); }, true},
    {"AtOverAConstantArray", [](Lambda& l) { return l.at(l.constArray({1, 2, 3, 4, 5}), l.argument); }, true},
    {"Decision", [](Lambda& l) { return l.op(kind::kSum, {l.argument, l.b.integer("y", 0, 3)}); }, false},
    {"SetDecision",
     [](Lambda& l) {
       const PNode s = addCollectionDecision(l.dag, kind::kSet, 5);
       return l.b.op(kind::kContains, subvalue::kBool, {s, l.argument});
     },
     false},
    {"AnotherLambdasArgument",
     [](Lambda& l) {
       const PNode other = l.dag.addNode(kind::kFunArg, subvalue::kInt);
       other.setBounds({0, 2});
       return l.op(kind::kSum, {l.argument, other});
     },
     false},
    {"AtOverAnArrayOfDecisions",
     [](Lambda& l) {
       // The decision is not an operand of the body itself but sits inside the array, next to a
       // constant; one such entry is enough to make the read impure.
       const PNode array = l.b.op(kind::kArray, subvalue::kInt, {l.b.integer("y", 0, 3), l.b.constant(2)});
       return l.at(array, l.argument);
     },
     false},
    {"AtOverAnArrayOfAnotherLambdasArgument",
     [](Lambda& l) {
       const PNode other = l.dag.addNode(kind::kFunArg, subvalue::kInt);
       other.setBounds({0, 2});
       const PNode array = l.b.op(kind::kArray, subvalue::kInt, {other, l.b.constant(2)});
       return l.at(array, l.argument);
     },
     false},
};

class PurityTest : public ::testing::TestWithParam<PurityCase> {};

TEST_P(PurityTest, ImpureExactlyWhenTheBodyReadsADecisionOrAnotherArgument) {
  Lambda l;
  const PNode f = l.function(GetParam().body(l));
  FunctionPurityContext context(l.dag);
  const FunctionPurity result = analyzeFunctionPurity(context, f);
  EXPECT_EQ(result.pure, GetParam().pure) << rewrite_test::graphText(l.dag);
  // front() and back() are undefined on an empty vector, so a failure here has to end the test.
  // The order runs from body to argument even for an impure body; for ArgumentItself both ends are
  // the same node.
  ASSERT_FALSE(result.body.order.empty());
  EXPECT_EQ(result.body.order.front(), f.operand(1));
  EXPECT_EQ(result.body.order.back(), l.argument);
}

INSTANTIATE_TEST_SUITE_P(FunctionPurityTest, PurityTest, ::testing::ValuesIn(kPurityCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FunctionPurityTest, AnArrayReadByTwoLambdasIsJudgedOnce) {
  Lambda l;
  const PNode array = l.b.op(kind::kArray, subvalue::kInt, {l.b.integer("y", 0, 3), l.b.constant(2)});
  const PNode f = l.function(l.at(array, l.argument));
  // g is put together by hand because function() would give it the argument of f. Both bodies read
  // the same array node, so the context must still hold one entry after the second analysis.
  const PNode other = l.dag.addNode(kind::kFunArg, subvalue::kInt);
  const PNode g = l.dag.addNode(kind::kFunction, subvalue::kInt);
  g.addOperand(other);
  g.addOperand(l.at(array, other));
  FunctionPurityContext context(l.dag);
  EXPECT_FALSE(analyzeFunctionPurity(context, f).pure);
  EXPECT_EQ(context.arrays().size(), 1u);
  EXPECT_FALSE(analyzeFunctionPurity(context, g).pure);
  EXPECT_EQ(context.arrays().size(), 1u);
}

// f(i) = c[i] * (i + 2) - 1 against the same formula, and an index past the
// array's end, at every argument value.
TEST(FunctionEvaluatorTest, EvaluatesThePlanAtEveryArgument) {
  Lambda l;
  const std::vector<double> c = {4, -1, 0, 7};
  const PNode shifted = l.op(kind::kSum, {l.argument, l.b.constant(2)});
  // At i = 3 this is 7 * (3 + 2) = 35; the scalar sum below, with coefficient 1 and constant -1,
  // makes it 34.
  const PNode product = l.op(kind::kProduct, {l.at(l.constArray(c), l.argument), shifted});
  const PNode body = l.b.op(kind::kScalarSum, subvalue::kInt, {product}, -1, {1});
  const PNode f = l.function(body);
  FunctionPurityContext context(l.dag);
  const FunctionPurity purity = analyzeFunctionPurity(context, f);
  ASSERT_TRUE(purity.pure);
  FunctionEvaluator evaluator(purity);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(evaluator.evaluate(i), c[i] * (i + 2) - 1) << "i = " << i;
  // The argument's bounds allow 4, but the array ends at index 3. A read outside it yields NaN,
  // which needs isnan because NaN compares unequal even to itself.
  EXPECT_TRUE(std::isnan(evaluator.evaluate(4)));
  EXPECT_TRUE(std::isnan(evaluator.evaluate(-1)));
  FunctionEvaluator moved(std::move(evaluator));
  EXPECT_EQ(moved.evaluate(3), 34);
}

}  // namespace function_purity_test
}  // namespace vorlan
