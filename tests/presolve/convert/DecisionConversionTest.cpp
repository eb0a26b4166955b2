/*
 * Checks how decisions, collections, arrays, element access, family constraints and step arrays of
 * a model turn into graph nodes with a kind, a value type, bounds, domains and data sets. Most
 * tests build an expression with ModelBuilder, pass it to convertOne and inspect the node that
 * comes back. The first conversion closes the model, so expressions are built before it; the last
 * test builds after closing on purpose. The table tests take a new model and graph per case, so
 * that node lookups and listener calls see one conversion.
 */
#include "presolve/convert/DecisionConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/convert/ConvertTestSupport.h"
#include "presolve/convert/PConverter.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/domains/RecordingListener.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace decision_conversion_test {

using test::describeOperands;
using test::nodeFor;
using Strings = std::vector<std::string>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// As a bound or an array element, this value shows up as infinity once the node holds it as a
// double.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Closes the model and converts expression e alone (with what it needs).
PNode convertOne(ModelBuilder& m, PDag& dag, std::uint32_t e) {
  // A test may convert a second expression of the same model into another graph, and the model is
  // then closed already.
  if (!m.model.closed()) m.close();
  PConverter converter(m.model, dag);
  converter.reset();
  // Only e is pushed, so other roots of the model get no node unless e needs them.
  converter.push(e);
  converter.convertProgram();
  return nodeFor(dag, e);
}

std::string kindOf(PNode n) { return kernelKindName(n.type()); }

// Turns a refused conversion into its message. Another type of exception passes through and fails
// the test, and the text returned on success matches no expected message.
std::string conversionError(ModelBuilder& m, std::uint32_t e) {
  PDag dag;
  try {
    convertOne(m, dag, e);
  } catch (const PreprocessorError& error) {
    return error.what();
  }
  return "(no PreprocessorError)";
}

TEST(DecisionConversionTest, DecisionsGetTheirKindAndBounds) {
  struct Case {
    const char* label;
    std::function<std::uint32_t(ModelBuilder&)> build;
    const char* kind;
    SubValueType sub;
    double lo, hi;
  };
  // The range, not the builder call, picks the kind: an int decision on [0, 1] becomes boolean,
  // while [0, 2] stays integer. For intervals the upper bound of the node is the last position
  // covered, one below the largest end: [0, 10] gives 0 to 9 and [2, 4] gives 2 to 3.
  const Case cases[] = {
      {"bool", [](ModelBuilder& m) { return m.boolDecision(); }, "boolean", subvalue::kBool, 0, 1},
      {"int [0, 1]", [](ModelBuilder& m) { return m.intDecision(0, 1); }, "boolean", subvalue::kBool, 0, 1},
      {"int [0, 2]", [](ModelBuilder& m) { return m.intDecision(0, 2); }, "integer", subvalue::kInt, 0, 2},
      {"int unbounded", [](ModelBuilder& m) { return m.intDecision(-kMax, kMax); }, "integer", subvalue::kInt,
       -kInf, kInf},
      {"float", [](ModelBuilder& m) { return m.floatDecision(0.5, 2.5); }, "float", subvalue::kFloat, 0.5, 2.5},
      {"interval", [](ModelBuilder& m) { return m.intervalDecision(0, 10); }, "interval", subvalue::kInt, 0, 9},
      {"optional interval", [](ModelBuilder& m) { return m.optionalInterval(2, 4); }, "interval", subvalue::kInt, 2,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModelBuilder m;
    PDag dag;
    // The expression is built while the arguments are evaluated, that is, before convertOne closes
    // the model.
    const PNode n = convertOne(m, dag, c.build(m));
    EXPECT_EQ(kindOf(n), c.kind);
    EXPECT_EQ(n.subValueType(), c.sub);
    EXPECT_EQ(n.lower(), c.lo);
    EXPECT_EQ(n.upper(), c.hi);
    EXPECT_EQ(n.operandCount(), 0u);
  }
}

// The model refuses such bounds when it closes; the builders still give
// empty bounds rather than inverted ones.
TEST(DecisionConversionTest, InvertedBoundsAreEmpty) {
  PDag dag;
  // The builders are called on the graph directly, without a model. Whatever the input, empty is
  // written as 1 to -1: for 5 above 3, for a NaN bound, and for the interval on [4, 4], whose last
  // position 3 would lie before its start.
  for (const PNode n : {addIntDecision(dag, 5, 3), addFloatDecision(dag, 2, 1), addFloatDecision(dag, kNaN, 1),
                        addIntervalDecision(dag, 4, 4, false)}) {
    SCOPED_TRACE(n.index);
    EXPECT_EQ(n.lower(), 1);
    EXPECT_EQ(n.upper(), -1);
  }
  // Braced lists are evaluated from left to right, so node 0 is the int decision with bounds 5 and
  // 3. Empty bounds do not turn it into a boolean.
  EXPECT_EQ(dag.node(0).type(), kind::kInteger);
}

TEST(DecisionConversionTest, IntervalDecisionsNarrowTheirDomain) {
  struct Case {
    bool optional;
    DoubleInterval voidRange;
  };
  // The void range tells whether the interval may be absent: {0, 0} means it is present, {0, 1}
  // leaves it open.
  for (const Case c : {Case{false, {0, 0}}, Case{true, {0, 1}}}) {
    SCOPED_TRACE(c.optional);
    ModelBuilder m;
    PDag dag;
    const PNode n = convertOne(m, dag, c.optional ? m.optionalInterval(0, 10) : m.intervalDecision(0, 10));
    // The cast is to a reference, so a domain of another type throws and fails the test here.
    // Unlike the upper bound of the node, which is 9 for this interval, the domain keeps the full
    // end range up to 10.
    const IntervalBounds& b = dynamic_cast<const IntervalDomain&>(*n.domain()).bounds();
    EXPECT_EQ(b.start, (DoubleInterval{0, 10}));
    EXPECT_EQ(b.end, (DoubleInterval{0, 10}));
    EXPECT_EQ(b.void_, c.voidRange);
  }
}

TEST(DecisionConversionTest, CollectionDecisionsAreSizedForTheirUniverse) {
  for (const std::uint8_t code : {op::kList, op::kSet}) {
    SCOPED_TRACE(static_cast<int>(code));
    ModelBuilder m;
    PDag dag;
    RecordingListener listener;
    // Added before the conversion, because the calls to record happen during it. The check below
    // wants exactly one call, for the new collection node.
    dag.domainManagers().addListener(&listener);
    const PNode n = convertOne(m, dag, code == op::kList ? m.list(5) : m.set(5));
    EXPECT_EQ(listener.calls, std::vector<PNode>{n});
    EXPECT_EQ(kindOf(n), code == op::kList ? "list" : "set");
    EXPECT_EQ(dynamic_cast<const DomainSizeDataSet&>(*n.dataSet()).domainSize, 5);
    const auto& domain = dynamic_cast<const DecisionCollectionDomain&>(*n.domain());
    EXPECT_EQ(domain.domainSize(), 5);
    // The count runs from no value at all to the whole universe of 5.
    EXPECT_EQ(domain.count(), (DoubleInterval{0, 5}));
  }
}

TEST(DecisionConversionTest, ArraysGetTheKindOfTheirContent) {
  struct Case {
    const char* label;
    std::function<std::uint32_t(ModelBuilder&)> build;
    const char* kind;
    SubValueType sub;
    Strings operands;
    std::vector<double> coefficients;
  };
  // Constant elements are stored as coefficients and leave no operands. One decision is enough to
  // change that: {1, decision, 3} has three operands, with constant nodes around the decision, and
  // no coefficients. The value type is the narrowest that fits the elements: 1 and 0 give bool, 1
  // to 3 give int, and 0.5 next to 2 gives float.
  const Case cases[] = {
      {"constants", [](ModelBuilder& m) { return m.node(op::kArray, {m.integer(1), m.integer(2), m.integer(3)}); },
       "const_array", subvalue::kInt, {}, {1, 2, 3}},
      {"no element (typed bool)", [](ModelBuilder& m) { return m.node(op::kArray, {}); }, "const_array",
       subvalue::kBool, {}, {}},
      {"bool constants", [](ModelBuilder& m) { return m.node(op::kArray, {m.integer(1), m.integer(0)}); },
       "const_array", subvalue::kBool, {}, {1, 0}},
      {"double constants", [](ModelBuilder& m) { return m.node(op::kArray, {m.real(0.5), m.integer(2)}); },
       "const_array", subvalue::kFloat, {}, {0.5, 2}},
      {"a decision among constants",
       [](ModelBuilder& m) { return m.node(op::kArray, {m.integer(1), m.intDecision(0, 5), m.integer(3)}); },
       "array", subvalue::kInt, {"const 1", "integer", "const 3"}, {}},
      {"constArray of ints", [](ModelBuilder& m) { return m.intArray({4, kMax, -2}); }, "const_array",
       subvalue::kInt, {}, {4, kInf, -2}},
      {"constArray of doubles", [](ModelBuilder& m) { return m.doubleArray({0.25, -1}); }, "const_array",
       subvalue::kFloat, {}, {0.25, -1}},
      {"intervals", [](ModelBuilder& m) { return m.node(op::kArray, {m.intervalDecision(), m.intervalDecision()}); },
       "interval_array", subvalue::kInt, {"interval", "interval"}, {}},
      {"arrays of arrays",
       [](ModelBuilder& m) {
         // The first inner array holds a decision and stays an array node, while the second is
         // constant and becomes const_array. The outer array accepts both forms side by side.
         return m.node(op::kArray, {m.node(op::kArray, {m.integer(2), m.intDecision()}), m.intArray({3, 4})});
       },
       "array_of_arrays", subvalue::kInt, {"array", "const_array"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModelBuilder m;
    PDag dag;
    const PNode n = convertOne(m, dag, c.build(m));
    EXPECT_EQ(kindOf(n), c.kind);
    EXPECT_EQ(n.subValueType(), c.sub);
    // With no names given, operands are described by their kind or constant value.
    EXPECT_EQ(describeOperands(n, {}), c.operands);
    EXPECT_EQ(std::vector<double>(n.coefficients().begin(), n.coefficients().end()), c.coefficients);
  }
}

TEST(DecisionConversionTest, FamiliesAndAccessCarryTheUniverseOfTheirCollections) {
  ModelBuilder m;
  const std::uint32_t l1 = m.list(4);
  const std::uint32_t l2 = m.list(4);
  const std::uint32_t family = m.node(op::kArray, {l1, l2});
  // The index ranges over [0, 1], which is why the second operand below is a boolean node.
  const std::uint32_t at = m.node(op::kAt, {family, m.intDecision(0, 1)});
  PDag dag;
  const PNode n = convertOne(m, dag, at);
  EXPECT_EQ(kindOf(n), "at_list");
  EXPECT_EQ(describeOperands(n, {}), (Strings{"collection_family", "boolean"}));
  // The size 4 comes from the two lists and has to reach both the data set and the domain of the
  // access node, as well as the domain of the family.
  EXPECT_EQ(dynamic_cast<const DomainSizeDataSet&>(*n.dataSet()).domainSize, 4);
  EXPECT_EQ(dynamic_cast<const AtCollectionDomain&>(*n.domain()).domainSize(), 4);
  EXPECT_EQ(n.domain()->isEmpty(), false);
  const PNode f = n.operand(0);
  EXPECT_EQ(f.modelIndex(), family);
  // Naming the lists proves their order too; by kind alone they would look the same.
  EXPECT_EQ(describeOperands(f, {{l1, "l1"}, {l2, "l2"}}), (Strings{"l1", "l2"}));
  EXPECT_EQ(dynamic_cast<const CollectionFamilyDomain&>(*f.domain()).domainSize(), 4);
}

TEST(DecisionConversionTest, ElementAccessTakesTheKindOfItsResult) {
  struct Case {
    const char* label;
    std::function<std::uint32_t(ModelBuilder&)> indexed;
    const char* kind;
    SubValueType sub;
  };
  // The element type of the indexed array decides the kind of the access. Scalars share one kind
  // and differ in value type, while intervals, sets and arrays have kinds of their own. The int
  // arrays have lengths 2 and 1, so rows need not be equally long.
  const Case cases[] = {
      {"ints", [](ModelBuilder& m) { return m.node(op::kArray, {m.intDecision(), m.integer(4)}); }, "at",
       subvalue::kInt},
      {"bools", [](ModelBuilder& m) { return m.node(op::kArray, {m.boolDecision(), m.boolDecision()}); }, "at",
       subvalue::kBool},
      {"doubles", [](ModelBuilder& m) { return m.doubleArray({1.5, 2}); }, "at", subvalue::kFloat},
      {"intervals", [](ModelBuilder& m) { return m.node(op::kArray, {m.intervalDecision(), m.intervalDecision()}); },
       "at_interval", subvalue::kInt},
      {"sets", [](ModelBuilder& m) { return m.node(op::kArray, {m.set(3), m.set(3)}); }, "at_set", subvalue::kInt},
      {"int arrays",
       [](ModelBuilder& m) { return m.node(op::kArray, {m.intArray({1, 5}), m.node(op::kArray, {m.intDecision()})}); },
       "at_scalar_array", subvalue::kInt},
      {"double arrays", [](ModelBuilder& m) { return m.node(op::kArray, {m.doubleArray({1.5}), m.doubleArray({2})}); },
       "at_scalar_array", subvalue::kFloat},
      {"arrays made by a function",
       [](ModelBuilder& m) {
         // The function returns the array {i, i}, so the range and the function together form an
         // array of arrays. Access to it has another kind than access to a list of written-out
         // arrays.
         return m.node(op::kArray,
                       {m.range(0, 3), m.lambda([&m](std::uint32_t i) { return m.node(op::kArray, {i, i}); })});
       },
       "at_fun_array", subvalue::kInt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModelBuilder m;
    const std::uint32_t at = m.node(op::kAt, {c.indexed(m), m.intDecision(0, 1)});
    PDag dag;
    const PNode n = convertOne(m, dag, at);
    EXPECT_EQ(kindOf(n), c.kind);
    EXPECT_EQ(n.subValueType(), c.sub);
    EXPECT_EQ(n.operandCount(), 2u);
  }
}

TEST(DecisionConversionTest, FamilyConstraintsWorkOverOneFamily) {
  for (const std::uint8_t code : {op::kPartition, op::kDisjoint, op::kCover}) {
    SCOPED_TRACE(static_cast<int>(code));
    ModelBuilder m;
    // The constraint takes its sets either one by one or as a single array. Both forms are built
    // here, before the first conversion closes the model.
    const std::uint32_t listed = m.node(code, {m.set(6), m.set(6), m.set(6)});
    const std::uint32_t family = m.node(op::kArray, {m.set(6), m.set(6)});
    const std::uint32_t overArray = m.node(code, {family});
    PDag dag;
    const PNode n = convertOne(m, dag, listed);
    EXPECT_EQ(n.subValueType(), subvalue::kBool);
    ASSERT_EQ(describeOperands(n, {}), Strings{"collection_family"});
    // Sets given one by one have no array expression in the model, so the family node made for
    // them carries no model index. In the other form the family keeps the index of its array, as
    // checked below.
    EXPECT_EQ(n.operand(0).modelIndex(), kNoNode);
    EXPECT_EQ(describeOperands(n.operand(0), {}), (Strings{"set", "set", "set"}));
    EXPECT_EQ(collectionDomainSizeOf(n.operand(0)), 6);
    // A second graph keeps the nodes of the two forms apart.
    PDag other;
    const PNode o = convertOne(m, other, overArray);
    EXPECT_EQ(kindOf(o), kindOf(n));
    // Stops the test on a wrong count, because operand 0 is read next.
    ASSERT_EQ(o.operandCount(), 1u);
    EXPECT_EQ(o.operand(0).modelIndex(), family);
  }
}

TEST(DecisionConversionTest, StepArraysKeepTheirSteps) {
  ModelBuilder m;
  // The first array holds the end of each step, the second its value. Positions 0 to 1 and 2 to 4
  // both have value 7 and merge into one run; position 5 has value 9.
  const std::uint32_t merged = m.node(op::kStepArray, {m.intArray({2, 5, 6}), m.intArray({7, 7, 9})});
  // 1 * 3 + (4e18 - 1) * 5 is past the largest integer: the total saturates.
  const std::uint32_t huge = m.node(op::kStepArray, {m.intArray({1, 4000000000000000000}), m.intArray({3, 5})});
  PDag dag;
  const PNode n = convertOne(m, dag, merged);
  EXPECT_EQ(kindOf(n), "compact_array");
  EXPECT_EQ(n.subValueType(), subvalue::kInt);
  const auto& runs = dynamic_cast<const CompactArrayDataSet<std::int64_t>&>(*n.dataSet()).array;
  using Run = CompactRun<std::int64_t>;
  // A run is its start and its value. The last one, {6, 0}, marks the end of the array, and its 0
  // does not count towards the bounds 7 to 9.
  EXPECT_EQ(runs.runs(), (std::vector<Run>{{0, 7}, {5, 9}, {6, 0}}));
  // Totals before each run: 0, then 5 * 7 = 35, then 35 + 1 * 9 = 44.
  EXPECT_EQ(runs.prefixSums(), (std::vector<std::int64_t>{0, 35, 44}));
  EXPECT_EQ(runs.bounds(), (Int64Interval{7, 9}));
  PDag other;
  const auto& saturated =
      dynamic_cast<const CompactArrayDataSet<std::int64_t>&>(*convertOne(m, other, huge).dataSet()).array;
  // The total 1 * 3 = 3 is still exact; the next one is held at the largest integer instead of
  // wrapping around.
  EXPECT_EQ(saturated.prefixSums(), (std::vector<std::int64_t>{0, 3, kMax}));
}

TEST(DecisionConversionTest, DoubleStepArraysKeepTheirValues) {
  ModelBuilder m;
  const std::uint32_t steps = m.node(op::kStepArray, {m.intArray({1, 3}), m.doubleArray({0.5, -1.5})});
  PDag dag;
  const PNode n = convertOne(m, dag, steps);
  EXPECT_EQ(n.subValueType(), subvalue::kFloat);
  const auto& runs = dynamic_cast<const CompactArrayDataSet<double>&>(*n.dataSet()).array;
  EXPECT_EQ(runs.runs(), (std::vector<CompactRun<double>>{{0, 0.5}, {1, -1.5}, {3, 0}}));
  // One position of 0.5 gives 0.5, and two of -1.5 bring it to -2.5. These values are exact in
  // binary, so comparing with equality works.
  EXPECT_EQ(runs.prefixSums(), (std::vector<double>{0, 0.5, -2.5}));
}

TEST(DecisionConversionTest, AStepArrayWithoutConstantOperandsIsRefused) {
  ModelBuilder m;
  // convertOne will find the model closed and skip closing it, so the conversion itself has to
  // refuse the step array. Its first operand holds a decision and is therefore not constant.
  m.close();
  // Made after the model was closed, so its check never saw it.
  const std::uint32_t steps = m.node(op::kStepArray, {m.node(op::kArray, {m.intDecision()}), m.intArray({7})});
  EXPECT_EQ(conversionError(m, steps), "Node type 61 not supported");
}

}  // namespace
}  // namespace vorlan
