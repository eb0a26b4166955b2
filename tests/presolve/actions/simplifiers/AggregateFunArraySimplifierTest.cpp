/*
 * Checks that an aggregate over a function array turns into the function aggregate over the same
 * range and function, and that its values stay the same. AggregateModel builds the common graph
 * and keeps its parts as members, so a test can change them before the run and compare node
 * identities after it. The first two tests check which shapes are rewritten and which are left
 * alone. The last evaluates the same node before and after the run at every point of a small grid.
 */
#include "presolve/actions/simplifiers/AggregateFunArraySimplifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "presolve/actions/IndexingEvaluation.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace aggregate_fun_array_simplifier_test {

using indexing_evaluation::Evaluator;

// aggregate(fun_array(range(x, y), v -> values[v])), x in [-1, 2], y in
// [0, 5].
struct AggregateModel {
  // Declared before the builder, which is constructed from it: members are initialised in
  // declaration order.
  PDag dag;
  rewrite_test::Builder b{dag};
  PNode aggregate;
  PNode array;
  PNode range;
  PNode function;

  AggregateModel(NodeKind aggregateKind, NodeKind arrayKind, const std::vector<double>& values) {
    // x must be created before y: the keys 0 and 1 given to the evaluator refer to them in this
    // order.
    const PNode x = b.integer("x", -1, 2);
    const PNode y = b.integer("y", 0, 5);
    range = dag.addNode(kind::kRange, subvalue::kInt);
    range.addOperands(std::vector<PNode>{x, y});
    const PNode argument = dag.addNode(kind::kFunArg, subvalue::kInt);
    const PNode table = dag.addNode(kind::kConstArray, subvalue::kInt);
    table.appendCoefficients(values);
    // The index starts at x, so it can be -1, and with y = 5 it reaches 4, one past a table of
    // four values. An x at or above y gives an empty range.
    const PNode body = dag.addNode(kind::kAt, subvalue::kInt);
    body.addOperands(std::vector<PNode>{table, argument});
    function = dag.addNode(kind::kFunction, subvalue::kInt);
    function.addOperands(std::vector<PNode>{argument, body});
    array = dag.addNode(arrayKind, subvalue::kInt);
    array.addOperands(std::vector<PNode>{range, function});
    aggregate = dag.addNode(aggregateKind, subvalue::kInt);
    aggregate.addOperand(array);
    dag.addObjective(aggregate, 0);
  }
};

TEST(AggregateFunArraySimplifierTest, AggregatesOfFunctionArraysBecomeFunctionAggregates) {
  using namespace kind;
  struct Case {
    NodeKind aggregate;
    NodeKind array;
    NodeKind expected;
  };
  // Function arrays and pure function arrays are mixed in the table, as both have to be accepted.
  const Case cases[] = {
      {kAggregateSum, kFunArray, kFunSum},         {kAggregateProduct, kFunArray, kFunProduct},
      {kAggregateMin, kPureFunArray, kFunMin},     {kAggregateMax, kFunArray, kFunMax},
      {kAggregateAnd, kFunArray, kFunAnd},         {kAggregateOr, kPureFunArray, kFunOr},
      {kAggregateXor, kFunArray, kFunXor},
  };
  for (const Case& c : cases) {
    AggregateModel m(c.aggregate, c.array, {0, 1, 3, 1});
    AggregateFunArraySimplifier(m.dag).run();
    EXPECT_EQ(m.aggregate.type(), c.expected) << kernelKindName(c.aggregate);
    EXPECT_EQ(m.aggregate.subValueType(), subvalue::kInt);
    ASSERT_EQ(m.aggregate.operandCount(), 2u);
    // The aggregate drops the array and takes over its two operands; the nodes are reused, not
    // copied.
    EXPECT_EQ(m.aggregate.operand(0), m.range);
    EXPECT_EQ(m.aggregate.operand(1), m.function);
    // The aggregate was the only parent of the array, so the array ends up with none.
    EXPECT_EQ(m.array.parents().size(), 0u);
    m.dag.checkInvariants();
  }
}

TEST(AggregateFunArraySimplifierTest, OtherOperandsAreLeftAlone) {
  struct Case {
    const char* name;
    void (*change)(AggregateModel&);
  };
  // Each change breaks one condition on a graph that the test above has rewritten. The lambdas
  // capture nothing, which lets them convert to the plain function pointer.
  const Case cases[] = {
      {"function array of three operands", [](AggregateModel& m) { m.array.addOperand(m.dag.addIntConstant(0)); }},
      {"function of two arguments",
       [](AggregateModel& m) {
         // The old operands go first because new ones are appended: otherwise the former argument
         // and body would still stand in front of a, b and the new body.
         m.function.clearOperands();
         const PNode a = m.dag.addNode(kind::kFunArg, subvalue::kInt);
         const PNode b = m.dag.addNode(kind::kFunArg, subvalue::kInt);
         const PNode body = m.dag.addNode(kind::kSum, subvalue::kInt);
         body.addOperands(std::vector<PNode>{a, b});
         m.function.addOperands(std::vector<PNode>{a, b, body});
       }},
  };
  for (const Case& c : cases) {
    AggregateModel m(kind::kAggregateSum, kind::kFunArray, {0, 1, 3, 1});
    c.change(m);
    AggregateFunArraySimplifier(m.dag).run();
    EXPECT_EQ(m.aggregate.type(), kind::kAggregateSum) << c.name;
  }
  // An aggregate over a plain array.
  PDag dag;
  // This array lists its elements, so there is no range and no function to take over.
  const PNode array = dag.addNode(kind::kArray, subvalue::kInt);
  array.addOperands(std::vector<PNode>{dag.addIntConstant(2), dag.addIntConstant(3)});
  const PNode sum = dag.addNode(kind::kAggregateSum, subvalue::kInt);
  sum.addOperand(array);
  AggregateFunArraySimplifier(dag).run();
  EXPECT_EQ(sum.type(), kind::kAggregateSum);
}

// Random tables and aggregates: the rewritten node's value equals the
// aggregate's at every point, failures included.
TEST(AggregateFunArraySimplifierTest, TheFunctionAggregateTakesTheAggregatesValues) {
  using namespace kind;
  const NodeKind aggregates[] = {kAggregateSum, kAggregateProduct, kAggregateMin, kAggregateMax,
                                 kAggregateAnd, kAggregateOr,      kAggregateXor};
  std::mt19937 random(20261218);
  for (int round = 0; round < 200; ++round) {
    const NodeKind k = aggregates[std::uniform_int_distribution<int>(0, 6)(random)];
    std::vector<double> values;
    // Values from -2 to 3 include zero and negative numbers, so products can vanish or change
    // sign, and the logical aggregates also see numbers other than 0 and 1.
    for (int i = 0; i < 4; ++i) values.push_back(std::uniform_int_distribution<int>(-2, 3)(random));
    AggregateModel m(k, round % 2 ? kFunArray : kPureFunArray, values);
    // Filled with x in the outer loop and y in the inner one, 4 * 6 = 24 values. The loop after
    // the run must keep this order, since i merely counts along.
    std::vector<double> before;
    for (double x = -1; x <= 2; ++x) {
      for (double y = 0; y <= 5; ++y) before.push_back(Evaluator({{0, x}, {1, y}}).of(m.aggregate).scalar);
    }
    AggregateFunArraySimplifier(m.dag).run();
    // Without a change of kind the comparison below would only compare the aggregate with itself.
    ASSERT_NE(m.aggregate.type(), k);
    std::size_t i = 0;
    for (double x = -1; x <= 2; ++x) {
      for (double y = 0; y <= 5; ++y, ++i) {
        const double after = Evaluator({{0, x}, {1, y}}).of(m.aggregate).scalar;
        // NaN is unequal to itself, so two NaN results need a test of their own; NaN on one side
        // only is a failure.
        ASSERT_TRUE(after == before[i] || (std::isnan(after) && std::isnan(before[i])))
            << kernelKindName(k) << " over values " << values[0] << " " << values[1] << " " << values[2] << " "
            << values[3] << " at x = " << x << ", y = " << y << ": " << before[i] << " became " << after;
      }
    }
  }
}

}  // namespace aggregate_fun_array_simplifier_test
}  // namespace vorlan
