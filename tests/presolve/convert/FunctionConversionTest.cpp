/*
 * Checks how lambdas, reductions, sorts, calls, arrays made by functions and external functions
 * turn into graph nodes. The tests with a model push their roots on one converter, which lets
 * roots share a function node, and then find the nodes by expression. While a lambda converts, its
 * argument has the type of the values it is applied to; this state is undone when its scope
 * closes, so one lambda can serve several types. The table tests and the last test call the
 * helpers that pick node types and starting values directly, without a model.
 */
#include "presolve/convert/FunctionConversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/OperatorCodes.h"
#include "presolve/convert/ConvertTestSupport.h"
#include "presolve/convert/PConverter.h"
#include "presolve/datasets/NativeDataSet.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace function_conversion_test {

using test::describeOperands;
using test::nodeFor;
using Strings = std::vector<std::string>;


std::string kindOf(PNode n) { return kernelKindName(n.type()); }

// Closes the model and converts the given expressions with one converter,
// the last one first.
void convertAll(ModelBuilder& m, PDag& dag, const std::vector<std::uint32_t>& roots) {
  if (!m.model.closed()) m.close();
  PConverter converter(m.model, dag);
  converter.reset();
  // The last root pushed is converted first, so tests look nodes up by expression and do not rely
  // on creation order.
  for (std::uint32_t e : roots) converter.push(e);
  converter.convertProgram();
}

PNode convertOne(ModelBuilder& m, PDag& dag, std::uint32_t e) {
  convertAll(m, dag, {e});
  return nodeFor(dag, e);
}

// x -> x + 1.
std::uint32_t plusOne(ModelBuilder& m) {
  // The result type follows x: int values give an int body, double values a float one.
  return m.lambda([&m](std::uint32_t x) { return m.node(op::kSum, {x, m.integer(1)}); });
}

void noDoubles(BSolver*, const BArguments*, BDoubleDynamicArray*, void*) {}
std::int64_t noInt(BSolver*, const BArguments*, void*) { return 0; }

TEST(FunctionConversionTest, AReductionOverALambdaHoldsTheIterableAndTheFunction) {
  ModelBuilder m;
  const std::uint32_t f = plusOne(m);
  // Operand 0 of a lambda is its argument.
  const std::uint32_t x = m.model.operandAt(f, 0);
  const std::uint32_t s = m.node(op::kSum, {m.intArray({3, 4, 5}), f});
  m.close();
  PDag dag;
  // Built here instead of through convertAll, because the test asks the converter for its state
  // after the conversion.
  PConverter converter(m.model, dag);
  converter.reset();
  // Read before the conversion, to compare with the type after the scope has closed.
  const ExprType before = converter.typeOf(x);
  converter.push(s);
  converter.convertProgram();
  const PNode n = nodeFor(dag, s);
  EXPECT_EQ(kindOf(n), "fun_sum");
  EXPECT_EQ(n.subValueType(), subvalue::kInt);
  EXPECT_EQ(describeOperands(n, {}), (Strings{"const_array", "function"}));
  const PNode function = n.operand(1);
  EXPECT_EQ(function.subValueType(), subvalue::kInt);
  EXPECT_EQ(function.modelIndex(), f);
  ASSERT_EQ(describeOperands(function, {}), (Strings{"fun_arg", "sum"}));
  EXPECT_EQ(function.operand(0).subValueType(), subvalue::kInt);
  // The constant 1 of x + 1 is kept as the value of the sum node, not as an operand of it.
  EXPECT_EQ(function.operand(1).value(), 1);
  // The scope is closed: the argument and the lambda are as before.
  EXPECT_EQ(converter.typeOf(x), before);
  // Back to NotConverted although nodes were made for both: a later use of the lambda may bring
  // other argument types and has to convert it again.
  EXPECT_EQ(converter.status(x), ConvertStatus::NotConverted);
  EXPECT_EQ(converter.status(f), ConvertStatus::NotConverted);
  EXPECT_EQ(converter.snapshots().depth(), 0u);
}

// x -> sum(values, y -> x * y), used twice over int arrays: the outer
// function is built once, the inner one inside it.
TEST(FunctionConversionTest, NestedLambdasConvertInsideTheOuterScope) {
  ModelBuilder m;
  const std::uint32_t outer = m.lambda([&m](std::uint32_t x) {
    const std::uint32_t inner = m.lambda([&m, x](std::uint32_t y) { return m.node(op::kProd, {x, y}); });
    return m.node(op::kSum, {m.intArray({2, 3}), inner});
  });
  const std::uint32_t first = m.node(op::kSum, {m.intArray({1, 4}), outer});
  const std::uint32_t second = m.node(op::kMax, {m.intArray({5}), outer});
  PDag dag;
  // The max is pushed last and therefore converted first; the sum then finds the function already
  // built.
  convertAll(m, dag, {first, second});
  const PNode a = nodeFor(dag, first);
  const PNode b = nodeFor(dag, second);
  EXPECT_EQ(kindOf(b), "fun_max");
  // The same node, although the reductions and the array lengths differ: both arrays hold ints,
  // and that is what counts for sharing.
  EXPECT_EQ(a.operand(1), b.operand(1));
  const PNode function = a.operand(1);
  ASSERT_EQ(describeOperands(function, {}), (Strings{"fun_arg", "fun_sum"}));
  const PNode innerFunction = function.operand(1).operand(1);
  ASSERT_EQ(describeOperands(innerFunction, {}), (Strings{"fun_arg", "product"}));
  EXPECT_EQ(describeOperands(innerFunction.operand(1), {}), (Strings{"fun_arg", "fun_arg"}));
  // The x used inside the inner function is the argument node of the outer one, not a copy. The
  // outer argument therefore has to keep its node while the inner scope is open.
  EXPECT_EQ(innerFunction.operand(1).operand(0), function.operand(0));
  dag.checkInvariants();
}

TEST(FunctionConversionTest, OneFunctionNodePerTypesOfAnOutermostLambda) {
  ModelBuilder m;
  const std::uint32_t f = plusOne(m);
  const std::uint32_t ints = m.node(op::kSum, {m.intArray({3, 4}), f});
  const std::uint32_t moreInts = m.node(op::kSum, {m.intArray({6}), f});
  // The double element gives x another type than in the two int reductions, so this use needs a
  // function node of its own.
  const std::uint32_t doubles = m.node(op::kSum, {m.doubleArray({0.5}), f});
  PDag dag;
  convertAll(m, dag, {ints, moreInts, doubles});
  // Reached through the reductions, because nodeFor would return just the last node made for f,
  // and f has two.
  const PNode a = nodeFor(dag, ints).operand(1);
  const PNode b = nodeFor(dag, moreInts).operand(1);
  const PNode c = nodeFor(dag, doubles).operand(1);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a.operand(0).subValueType(), subvalue::kInt);
  EXPECT_EQ(c.operand(0).subValueType(), subvalue::kFloat);
  EXPECT_EQ(kindOf(nodeFor(dag, doubles)), "fun_sum");
  EXPECT_EQ(nodeFor(dag, doubles).subValueType(), subvalue::kFloat);
}

TEST(FunctionConversionTest, ReductionsOfOneIterableAreAggregates) {
  struct Case {
    std::uint8_t code;
    const char* kind;
    SubValueType sub;
  };
  // A reduction without a function reads the values of its one operand directly. The operand is a
  // double array, so the four results are float.
  const Case cases[] = {{op::kSum, "aggregate_sum", subvalue::kFloat},
                        {op::kProd, "aggregate_product", subvalue::kFloat},
                        {op::kMax, "aggregate_max", subvalue::kFloat},
                        {op::kMin, "aggregate_min", subvalue::kFloat}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ModelBuilder m;
    const std::uint32_t a = m.doubleArray({0.5, 2});
    PDag dag;
    const PNode n = convertOne(m, dag, m.node(c.code, {a}));
    EXPECT_EQ(kindOf(n), c.kind);
    EXPECT_EQ(n.subValueType(), c.sub);
    EXPECT_EQ(describeOperands(n, {{a, "a"}}), Strings{"a"});
  }
}

TEST(FunctionConversionTest, SortByAKeyHoldsTheArrayAndTheKey) {
  ModelBuilder m;
  // The elements are decisions, so the array is not constant; the value type of the sort is the
  // int of its elements.
  const std::uint32_t a = m.node(op::kArray, {m.intDecision(), m.intDecision()});
  const std::uint32_t key = plusOne(m);
  PDag dag;
  const PNode n = convertOne(m, dag, m.node(op::kSort, {a, key}));
  EXPECT_EQ(kindOf(n), "sort");
  EXPECT_EQ(n.subValueType(), subvalue::kInt);
  EXPECT_EQ(describeOperands(n, {{a, "a"}}), (Strings{"a", "function"}));
}

TEST(FunctionConversionTest, ALambdaCallHoldsTheFunctionAndTheArguments) {
  ModelBuilder m;
  const std::uint32_t f = plusOne(m);
  const std::uint32_t x = m.intDecision();
  PDag dag;
  const PNode n = convertOne(m, dag, m.node(op::kCall, {f, x}));
  // The scalar kind fits a body that returns a number. The function comes first among the
  // operands, followed by the call arguments in order.
  EXPECT_EQ(kindOf(n), "scalar_fun_call");
  EXPECT_EQ(n.subValueType(), subvalue::kInt);
  EXPECT_EQ(describeOperands(n, {{x, "x"}}), (Strings{"function", "x"}));
}

TEST(FunctionConversionTest, AnArrayOfATwoArgumentLambdaStartsFromZero) {
  ModelBuilder m;
  // With two arguments the array needs a value to start from, which becomes its third operand.
  const std::uint32_t f =
      m.lambda(2, [&m](const ModelBuilder::Arguments& args) { return m.node(op::kSum, {args[0], args[1]}); });
  const std::uint32_t range = m.range(0, 4);
  PDag dag;
  const PNode n = convertOne(m, dag, m.node(op::kArray, {range, f}));
  EXPECT_EQ(kindOf(n), "fun_array");
  EXPECT_EQ(n.subValueType(), subvalue::kInt);
  ASSERT_EQ(describeOperands(n, {{range, "range"}}), (Strings{"range", "function", "const 0"}));
  // The conversion makes this zero itself, so it stands for no expression of the model.
  EXPECT_EQ(n.operand(2).modelIndex(), kNoNode);
}

TEST(FunctionConversionTest, ExternalFunctionsRecordTheirSettings) {
  ModelBuilder m;
  auto doubleSettings = std::make_unique<BFunctionSettingValues>(ExprType::DoubleArray);
  // Asking for a surrogate turns the function into a black box kind, and its call into the
  // matching eval kind.
  doubleSettings->setSurrogateEnabled(true);
  doubleSettings->setDoubleBounds(-2.5, 7);
  // The settings are moved into the model, so the local pointer must not be used after this call.
  const std::uint32_t doubles =
      m.model.createDoubleArrayExternalFunction(nullptr, noDoubles, nullptr, std::move(doubleSettings));
  auto intSettings = std::make_unique<BFunctionSettingValues>(ExprType::Int);
  // Inverted on purpose: the data set below must hold the empty bounds 1 to -1 and not 5 to 3.
  intSettings->setIntBounds(5, 3);
  const std::uint32_t ints = m.model.createIntExternalFunction(nullptr, noInt, nullptr, std::move(intSettings));
  const std::uint32_t x = m.floatDecision();
  const std::uint32_t callDoubles = m.node(op::kCall, {doubles, x});
  const std::uint32_t callInts = m.node(op::kCall, {ints, x});
  PDag dag;
  // One conversion covers both calls. The external functions are not pushed; they get their nodes
  // as operands of the calls.
  convertAll(m, dag, {callDoubles, callInts});

  const PNode d = nodeFor(dag, doubles);
  EXPECT_EQ(kindOf(d), "array_black_box");
  EXPECT_EQ(d.subValueType(), subvalue::kFloat);
  const auto& dd = dynamic_cast<const NativeDataSet<double>&>(*d.dataSet());
  // The data set refers to the function data held by the model.
  EXPECT_EQ(dd.function, m.model.data(doubles));
  EXPECT_EQ(dd.bounds, (DoubleInterval{-2.5, 7}));
  EXPECT_TRUE(dd.failable);
  EXPECT_EQ(kindOf(nodeFor(dag, callDoubles)), "array_black_box_eval");
  EXPECT_EQ(nodeFor(dag, callDoubles).subValueType(), subvalue::kFloat);

  const PNode i = nodeFor(dag, ints);
  // No surrogate was asked for here, so the kind is external instead of black box.
  EXPECT_EQ(kindOf(i), "external");
  EXPECT_EQ(i.subValueType(), subvalue::kInt);
  const auto& id = dynamic_cast<const NativeDataSet<std::int64_t>&>(*i.dataSet());
  EXPECT_EQ(id.bounds, (Int64Interval{1, -1}));
  EXPECT_FALSE(id.failable);
  EXPECT_EQ(kindOf(nodeFor(dag, callInts)), "external_eval");
  EXPECT_EQ(describeOperands(nodeFor(dag, callInts), {{x, "x"}}), (Strings{"external", "x"}));
}

TEST(FunctionConversionTest, KindsFollowTheValueTypes) {
  struct Case {
    const char* label;
    std::function<PNodeType()> type;
    const char* kind;
    SubValueType sub;
  };
  // Array types are reduced to their element type: DoubleArrayN gives float, IntArrayN gives int.
  // Two results do not follow this pattern: intervals have value type int, and distinct over
  // doubles gives an int.
  const Case cases[] = {
      {"max over doubles", [] { return functionalNodeType(op::kMax, ExprType::Double); }, "fun_max",
       subvalue::kFloat},
      {"and over bools", [] { return functionalNodeType(op::kAnd, ExprType::Bool); }, "fun_and", subvalue::kBool},
      {"distinct", [] { return functionalNodeType(op::kDistinct, ExprType::Double); }, "fun_distinct",
       subvalue::kInt},
      {"xor of an aggregate", [] { return aggregateNodeType(op::kXor, ExprType::Bool); }, "aggregate_xor",
       subvalue::kBool},
      {"interval body", [] { return lambdaNodeType(ExprType::Interval); }, "interval_function", subvalue::kInt},
      {"double matrix body", [] { return lambdaNodeType(ExprType::DoubleArrayN); }, "array_function",
       subvalue::kFloat},
      {"int array argument", [] { return argumentNodeType(ExprType::IntArray); }, "array_fun_arg", subvalue::kInt},
      {"interval call", [] { return lambdaCallNodeType(ExprType::Interval); }, "interval_fun_call",
       subvalue::kInt},
      {"bool array call", [] { return lambdaCallNodeType(ExprType::BoolArray); }, "array_fun_call",
       subvalue::kBool},
      {"int matrix external", [] { return externalNodeType(ExprType::IntArrayN, false); }, "array_external",
       subvalue::kInt},
      {"double black box", [] { return externalNodeType(ExprType::Double, true); }, "black_box", subvalue::kFloat},
      {"int black box call", [] { return externalCallNodeType(ExprType::Int, true); }, "black_box_eval",
       subvalue::kInt},
      {"array of arrays by a function", [] { return functionArrayNodeType(ExprType::BoolArrayN, 2); },
       "array_fun_array", subvalue::kBool},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const PNodeType t = c.type();
    // The std::string makes this a comparison of text and not of pointers.
    EXPECT_EQ(kernelKindName(t.kind), std::string(c.kind));
    EXPECT_EQ(t.subValueType, c.sub);
  }
}

TEST(FunctionConversionTest, TypesWithoutANodeKindAreRefused) {
  struct Case {
    const char* label;
    std::function<void()> convert;
    const char* message;
  };
  // What is allowed depends on the role of the type. An interval is refused as an argument but
  // accepted as the result of a call, as the table above shows, while arrays of intervals,
  // matrices and collections are refused as results.
  const Case cases[] = {
      {"interval argument", [] { argumentNodeType(ExprType::Interval); }, "Node type 46 not supported"},
      {"set argument", [] { argumentNodeType(ExprType::UnorderedCollection); }, "Node type 46 not supported"},
      {"call of an interval array", [] { lambdaCallNodeType(ExprType::IntervalArray); },
       "Node type 44 not supported"},
      {"call of a matrix", [] { lambdaCallNodeType(ExprType::IntArrayN); }, "Node type 44 not supported"},
      {"call of a list", [] { lambdaCallNodeType(ExprType::OrderedCollection); }, "Node type 44 not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      c.convert();
      // Reached when nothing was thrown. It records a failure and lets the remaining cases run.
      ADD_FAILURE() << "no PreprocessorError";
    } catch (const PreprocessorError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(FunctionConversionTest, AnArrayOfArraysStartsFromZerosOfTheBodyLength) {
  PDag dag;
  // The kind passed in picks the form of the starting value. An array of arrays needs a row to
  // start from, so length 3 gives the constant array {0, 0, 0}.
  const PNode zeros = addFunctionArrayInitialValue(dag, {kind::kArrayFunArray, subvalue::kFloat}, 3);
  EXPECT_EQ(kindOf(zeros), "const_array");
  EXPECT_EQ(zeros.subValueType(), subvalue::kFloat);
  EXPECT_EQ(std::vector<double>(zeros.coefficients().begin(), zeros.coefficients().end()),
            (std::vector<double>{0, 0, 0}));
  // For an array of scalars the length 3 has no effect, and the start is a single zero. In both
  // forms the value type is taken from the node type passed in.
  const PNode zero = addFunctionArrayInitialValue(dag, {kind::kFunArray, subvalue::kFloat}, 3);
  EXPECT_EQ(kindOf(zero), "constant");
  EXPECT_EQ(zero.subValueType(), subvalue::kFloat);
  EXPECT_EQ(zero.value(), 0);
}

}  // namespace
}  // namespace vorlan
