/*
 * Checks that comparison nodes of a small kernel are turned into linear relations over two or
 * three decisions, and that rules are built from them. Models are written as rows whose position
 * is their node index, and a detector rewrites a comparison as a weighted sum of decisions at most
 * a constant plus weighted parameters. Table-driven cases compare that form term by term, while
 * seeded random relations compare its truth with the original over all assignments. Later tests go
 * through the detection functions, then run the built rules on a bench, and finally let the
 * network constructor scan a whole model.
 */
#include "localsearch/rules/scalar/RuleLeqDetection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/rules/RuleBench.h"
#include "localsearch/rules/scalar/RuleLeq.h"
#include "localsearch/rules/scalar/RuleTer.h"
#include "localsearch/rules/scalar/RuleTerDetection.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/TestRule.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rule_leq_detection_test {

using namespace testing_engine;

constexpr std::uint8_t kB = KernelDag::kBooleanType;
constexpr std::uint8_t kI = KernelDag::kIntegerType;
constexpr std::uint8_t kF = KernelDag::kFloatType;

// The decisions and data every case starts from.
constexpr NodeIndex kX = 0;     // integer [0, 5]
constexpr NodeIndex kY = 1;     // integer [0, 5]
constexpr NodeIndex kZ = 2;     // integer [0, 5]
constexpr NodeIndex kB1 = 3;    // boolean
constexpr NodeIndex kB2 = 4;    // boolean
constexpr NodeIndex kW = 5;     // integer [0, +inf)
constexpr NodeIndex kF1 = 6;    // float [0, 5]
constexpr NodeIndex kArr = 7;   // integer constant array [5, 7, 9]
constexpr NodeIndex kI1 = 8;    // integer [0, 2], an index
constexpr NodeIndex kB3 = 9;    // boolean
constexpr NodeIndex kDArr = 10;  // float constant array [0.5, 1.5]
// Must equal the number of rows in base(), since cases name their own nodes as kNext, kNext + 1
// and so on. A row added to base() shifts those nodes, so this value has to move with it.
constexpr NodeIndex kNext = 11;  // the first node a case adds

// The row order is the contract here: row i is node i, so each row has to stay at the position its
// constant above names.
std::vector<ModelRow> base() {
  return {
      {kind::kInteger, kI, 0, 5},
      {kind::kInteger, kI, 0, 5},
      {kind::kInteger, kI, 0, 5},
      {kind::kBoolean, kB, 0, 1},
      {kind::kBoolean, kB, 0, 1},
      {kind::kInteger, kI, 0, kInf},
      {kind::kFloat, kF, 0, 5},
      {kind::kConstArray, kI, 5, 9, {}, {5, 7, 9}},
      {kind::kInteger, kI, 0, 2},
      {kind::kBoolean, kB, 0, 1},
      {kind::kConstArray, kF, 0.5, 1.5, {}, {0.5, 1.5}},
  };
}

// A constant's value is given three times, as both bounds and as the last field. That last field
// depends on the kind: here it is the value, in a sum the added constant, in a product the factor.
ModelRow constant(double x) { return {kind::kConstant, kI, x, x, {}, {}, x}; }
ModelRow floatConstant(double x) { return {kind::kConstant, kF, x, x, {}, {}, x}; }
// The range [-100, 100] is a fixed declaration and is not computed from the children. A case whose
// operands can leave that range needs wider bounds.
ModelRow sum(std::vector<NodeIndex> children, double constantTerm = 0) {
  return {kind::kSum, kI, -100, 100, std::move(children), {}, constantTerm};
}
ModelRow floatSum(std::vector<NodeIndex> children) { return {kind::kSum, kF, -100, 100, std::move(children)}; }
ModelRow scalarSum(std::vector<NodeIndex> children, std::vector<double> coefficients, double constantTerm = 0) {
  return {kind::kScalarSum, kI, -100, 100, std::move(children), std::move(coefficients), constantTerm};
}
ModelRow product(std::vector<NodeIndex> children, double factor) {
  return {kind::kProduct, kI, -100, 100, std::move(children), {}, factor};
}
ModelRow at(NodeIndex array, NodeIndex index) { return {kind::kAt, kI, 5, 9, {array, index}}; }
ModelRow floatAt(NodeIndex array, NodeIndex index) { return {kind::kAt, kF, 0.5, 1.5, {array, index}}; }
// The range [1, 1] leaves true as the one value of the comparison.
ModelRow compare(NodeKind k, NodeIndex a, NodeIndex b) { return {k, kB, 1, 1, {a, b}, {}, 0, true}; }

// The rows of a case: the base, then `added` (numbered from kNext on); the
// last row is the comparison.
std::vector<ModelRow> model(std::vector<ModelRow> added) {
  // Appending after base() is what makes added row j node kNext + j. Children must therefore be
  // added before the rows that refer to them, and the comparison last.
  std::vector<ModelRow> rows = base();
  for (ModelRow& row : added) rows.push_back(std::move(row));
  return rows;
}

// What a detector made of the comparison.
struct Terms {
  std::vector<NodeIndex> decisions;
  std::vector<double> coefficients;
  double rightHandSide = 0;
  std::vector<NodeIndex> parameters = {};
  std::vector<double> parameterCoefficients = {};
  // Holds the index decision of a plain integer array access. In the cases below it stays empty
  // for boolean parameters, for a float array and for a nested array access.
  std::vector<NodeIndex> watched = {};

  // Doubles are compared exactly. That works because the expected numbers are small integers or
  // halves, which a double represents without rounding.
  bool operator==(const Terms&) const = default;
};

// Used for failure messages, so that a mismatch prints the terms found.
std::string text(const Terms& t) {
  std::string s = "decisions";
  for (std::size_t i = 0; i < t.decisions.size(); ++i) {
    s += " " + std::to_string(t.decisions[i]) + "*" + std::to_string(t.coefficients[i]);
  }
  s += " rhs " + std::to_string(t.rightHandSide) + " parameters";
  for (std::size_t i = 0; i < t.parameters.size(); ++i) {
    s += " " + std::to_string(t.parameters[i]) + "*" + std::to_string(t.parameterCoefficients[i]);
  }
  s += " watched";
  for (const NodeIndex n : t.watched) s += " " + std::to_string(n);
  return s;
}

template <class Detector>
std::optional<Terms> decompose(Detector& detector, const std::vector<ModelRow>& rows, std::uint32_t nbDecisions) {
  // The kernel lives only for this call, so everything the caller needs is copied into Terms
  // before returning.
  const KernelDag kernel = buildKernel(rows, {}, 1);
  // The comparison is the last row, hence node rows.size() - 1. A refusal yields nullopt and the
  // detector's other getters are not read.
  if (!detector.decompose(kernel, static_cast<NodeIndex>(rows.size() - 1))) return std::nullopt;
  Terms t;
  for (std::uint32_t i = 0; i < nbDecisions; ++i) {
    t.decisions.push_back(detector.decision(i));
    t.coefficients.push_back(detector.coefficient(i));
  }
  t.rightHandSide = detector.rightHandSide();
  t.parameters = detector.parameters();
  t.parameterCoefficients = detector.parameterCoefficients();
  t.watched = detector.watchedNodes();
  // An accepted relation must not need general parameters, so the flag is off and no leaves are
  // listed. These are EXPECT checks because the fatal ASSERT forms need a function that returns
  // void.
  EXPECT_FALSE(detector.generalParameters());
  EXPECT_TRUE(detector.parameterLeaves().empty());
  return t;
}

// An empty optional means that the detector of that number type has to refuse the comparison.
struct Case {
  const char* name;
  std::vector<ModelRow> rows;
  std::optional<Terms> integer;  // what the long long detector yields
  std::optional<Terms> real;     // what the double detector yields
};

// Runs both number types on each case, N being the number of decisions the detector must yield.
// The detectors are created anew per case, so nothing carries over from the one before. A failed
// ASSERT leaves the function, and the cases after it are then not run.
template <template <class> class Detector, std::uint32_t N>
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Detector<long long> integer;
    const std::optional<Terms> i = decompose(integer, c.rows, N);
    ASSERT_EQ(i.has_value(), c.integer.has_value()) << (i ? text(*i) : "");
    // The assertion above ensures that both optionals hold a value or neither does, so testing one
    // is enough before both are dereferenced.
    if (i) {
      EXPECT_EQ(*i, *c.integer) << text(*i);
    }
    Detector<double> real;
    const std::optional<Terms> r = decompose(real, c.rows, N);
    ASSERT_EQ(r.has_value(), c.real.has_value()) << (r ? text(*r) : "");
    if (r) {
      EXPECT_EQ(*r, *c.real) << text(*r);
    }
  }
}

// A chain of `depth` one-operand sums around x, compared with y.
std::vector<ModelRow> nested(std::uint32_t depth) {
  // With depth 2 this gives node 11 = sum(x), node 12 = sum(node 11) and then the comparison of
  // node 12 with y. Depth 0 compares x with y directly.
  std::vector<ModelRow> added;
  NodeIndex inner = kX;
  for (std::uint32_t i = 0; i < depth; ++i) {
    added.push_back(sum({inner}));
    // Row i of the added ones has just been pushed, so its node index is kNext + i. The next sum
    // wraps that node.
    inner = kNext + i;
  }
  added.push_back(compare(kind::kLeq, inner, kY));
  return model(std::move(added));
}

TEST(RuleLeqDetectionTest, ComparisonShapesOfTwoDecisions) {
  const Terms xMinusY{{kX, kY}, {1, -1}, 0};
  // Over integers a strict comparison is tightened by one: x < y becomes x - y <= -1. The double
  // detector does the same when the operands are integers.
  const Terms xMinusYStrict{{kX, kY}, {1, -1}, -1};
  // A "greater" comparison is turned round by negating both sides, so x >= y becomes -x + y <= 0.
  // The decisions keep their order and the signs change.
  const Terms yMinusX{{kX, kY}, {-1, 1}, 0};
  const Terms yMinusXStrict{{kX, kY}, {-1, 1}, -1};
  // From 2x + 3 >= y - 4: negating and collecting gives -2x + y <= 3 + 4 = 7. The product and the
  // scalar sum must lead to this same form.
  const Terms twoX{{kX, kY}, {-2, 1}, 7};
  const Terms xPlusFloat{{kX, kF1}, {1, 1}, 5};
  // The double comparisons are refused by the integer detector, and their strict forms by both. A
  // float constant needs the double detector: x + 0.5 <= y gives x - y <= -0.5. The relation x + x
  // <= 5 is refused because it has one distinct decision, and x + y <= z because it has three. The
  // nested sums pin the depth limit: ten levels are still unfolded, eleven are refused.
  const std::vector<Case> cases = {
      {"x < y", model({compare(kind::kLt, kX, kY)}), xMinusYStrict, xMinusYStrict},
      {"x <= y", model({compare(kind::kLeq, kX, kY)}), xMinusY, xMinusY},
      {"x > y", model({compare(kind::kGt, kX, kY)}), yMinusXStrict, yMinusXStrict},
      {"x >= y", model({compare(kind::kGeq, kX, kY)}), yMinusX, yMinusX},
      {"double_leq(x, y)", model({compare(kind::kDoubleLeq, kX, kY)}), std::nullopt, xMinusY},
      {"double_geq(x, y)", model({compare(kind::kDoubleGeq, kX, kY)}), std::nullopt, yMinusX},
      {"double_lt(x, y)", model({compare(kind::kDoubleLt, kX, kY)}), std::nullopt, std::nullopt},
      {"double_gt(x, y)", model({compare(kind::kDoubleGt, kX, kY)}), std::nullopt, std::nullopt},
      {"x == y", model({compare(kind::kEq, kX, kY)}), std::nullopt, std::nullopt},
      {"x != y", model({compare(kind::kNeq, kX, kY)}), std::nullopt, std::nullopt},
      {"x - y <= 3", model({scalarSum({kX, kY}, {1, -1}), constant(3), compare(kind::kLeq, kNext, kNext + 1)}),
       Terms{{kX, kY}, {1, -1}, 3}, Terms{{kX, kY}, {1, -1}, 3}},
      {"2x + 3 >= y - 4, 2x a product",
       model({product({kX}, 2), sum({kNext}, 3), sum({kY}, -4), compare(kind::kGeq, kNext + 1, kNext + 2)}), twoX,
       twoX},
      {"2x + 3 >= y - 4, 2x in a scalar sum",
       model({scalarSum({kX}, {2}, 3), sum({kY}, -4), compare(kind::kGeq, kNext, kNext + 1)}), twoX, twoX},
      {"x + x <= 5", model({sum({kX, kX}), constant(5), compare(kind::kLeq, kNext, kNext + 1)}), std::nullopt,
       std::nullopt},
      {"x + y <= z", model({sum({kX, kY}), compare(kind::kLeq, kNext, kZ)}), std::nullopt, std::nullopt},
      {"x + f <= 5, f a float decision",
       model({floatSum({kX, kF1}), constant(5), compare(kind::kLeq, kNext, kNext + 1)}), std::nullopt, xPlusFloat},
      {"x + 0.5 <= y, a float constant", model({floatConstant(0.5), floatSum({kX, kNext}),
                                                 compare(kind::kLeq, kNext + 1, kY)}),
       std::nullopt, Terms{{kX, kY}, {1, -1}, -0.5}},
      {"x + w <= 5, w unbounded above", model({sum({kX, kW}), constant(5), compare(kind::kLeq, kNext, kNext + 1)}),
       std::nullopt, std::nullopt},
      {"x * y <= 5, a product of two decisions",
       model({product({kX, kY}, 1), constant(5), compare(kind::kLeq, kNext, kNext + 1)}), std::nullopt,
       std::nullopt},
      {"ten nested sums", nested(10), xMinusY, xMinusY},
      {"eleven nested sums", nested(11), std::nullopt, std::nullopt},
  };
  check<RuleLeqDetector, 2>(cases);
}

TEST(RuleLeqDetectionTest, ParameterTermsOfTwoDecisions) {
  const Terms withFlag{{kX, kY}, {-2, -3}, -5, {kB1}, {1}};
  // The array access sits on the right already, so it keeps coefficient +1 and is named by its own
  // node, kNext + 1. Its index i is what has to be watched, since the value of the right-hand side
  // changes with it.
  const Terms withAt{{kX, kY}, {1, 1}, 0, {kNext + 1}, {1}, {kI1}};
  // With no integer decision in the relation, the two booleans take the places of the two
  // decisions instead of being parameters.
  const Terms bools{{kB1, kB2}, {1, 1}, 1};
  const Terms intAndBool{{kX, kB1}, {1, 1}, 4};
  std::vector<NodeIndex> tenFlags = {kX, kY};
  // Repeated parameters are not merged: the same flag ten times gives ten entries. Each moves from
  // the left to the right and so gets coefficient -1.
  tenFlags.insert(tenFlags.end(), 10, kB1);
  std::vector<NodeIndex> elevenFlags = tenFlags;
  // One more than the ten parameters still accepted, which turns the case into a refusal.
  elevenFlags.push_back(kB1);
  const Terms ten{{kX, kY}, {1, 1}, 5, std::vector<NodeIndex>(10, kB1), std::vector<double>(10, -1.0)};
  // A boolean is a parameter when x and y already fill both decision places, and a decision when a
  // place is free. Three booleans are too many for two places, so b1 + b2 + b3 <= 2 is refused. An
  // array indexed by x is refused as well, because x would then act both as a decision and through
  // the right-hand side.
  const std::vector<Case> cases = {
      {"2x + 3y + b >= 5", model({scalarSum({kX, kY, kB1}, {2, 3, 1}), constant(5),
                                  compare(kind::kGeq, kNext, kNext + 1)}),
       withFlag, withFlag},
      {"x + y <= [5, 7, 9][i]", model({sum({kX, kY}), at(kArr, kI1), compare(kind::kLeq, kNext, kNext + 1)}),
       withAt, withAt},
      {"x + y <= [5, 7, 9][x], indexed by a decision of the relation",
       model({sum({kX, kY}), at(kArr, kX), compare(kind::kLeq, kNext, kNext + 1)}), std::nullopt, std::nullopt},
      {"x + y <= [0.5, 1.5][i], a float array",
       model({sum({kX, kY}), floatAt(kDArr, kI1), compare(kind::kDoubleLeq, kNext, kNext + 1)}), std::nullopt,
       Terms{{kX, kY}, {1, 1}, 0, {kNext + 1}, {1}}},
      {"x + y <= [[1, 2], [3, 4, 5]][i][1], the index not watched",
       model({sum({kX, kY}), {kind::kConstArray, kI, 1, 2, {}, {1, 2}}, {kind::kConstArray, kI, 3, 5, {}, {3, 4, 5}},
              {kind::kArrayOfArrays, kI, 1, 5, {kNext + 1, kNext + 2}}, constant(1),
              {kind::kAt, kI, 1, 5, {kNext + 3, kI1, kNext + 4}}, compare(kind::kLeq, kNext, kNext + 5)}),
       Terms{{kX, kY}, {1, 1}, 0, {kNext + 5}, {1}}, Terms{{kX, kY}, {1, 1}, 0, {kNext + 5}, {1}}},
      {"b1 + b2 <= 1, promoted", model({sum({kB1, kB2}), constant(1), compare(kind::kLeq, kNext, kNext + 1)}),
       bools, bools},
      {"x + b <= 4, promoted", model({sum({kX, kB1}), constant(4), compare(kind::kLeq, kNext, kNext + 1)}),
       intAndBool, intAndBool},
      {"b1 + b2 + b3 <= 2", model({sum({kB1, kB2, kB3}), constant(2), compare(kind::kLeq, kNext, kNext + 1)}),
       std::nullopt, std::nullopt},
      {"x + y + 10 b <= 5", model({sum(tenFlags), constant(5), compare(kind::kLeq, kNext, kNext + 1)}), ten, ten},
      {"x + y + 11 b <= 5", model({sum(elevenFlags), constant(5), compare(kind::kLeq, kNext, kNext + 1)}),
       std::nullopt, std::nullopt},
  };
  check<RuleLeqDetector, 2>(cases);
}

// A parameter that is neither a boolean decision nor a simple array access
// would be read through a compiled function over its leaves; rules have no
// such functions yet, so the relation is refused and the detector says the
// parameters were general.
TEST(RuleLeqDetectionTest, GeneralParametersAreRefused) {
  // Each shape has the decisions x and y and one further term on the right. What varies is why
  // that term is no simple access: a max, a product of two integers, an index that is a sum, an
  // integer access over a float array, and a selector of float type.
  const std::vector<std::vector<ModelRow>> shapes = {
      model({sum({kX, kY}), {kind::kMax, kI, 0, 5, {kZ, kI1}}, compare(kind::kLeq, kNext, kNext + 1)}),
      model({sum({kX, kY}), product({kZ, kI1}, 1), compare(kind::kLeq, kNext, kNext + 1)}),
      model({sum({kX, kY}), sum({kI1}), at(kArr, kNext + 1), compare(kind::kLeq, kNext, kNext + 2)}),
      // An integer "at" over a float array.
      model({sum({kX, kY}), {kind::kAt, kI, 0, 2, {kDArr, kI1}}, compare(kind::kLeq, kNext, kNext + 1)}),
      // A float selector below the index.
      model({sum({kX, kY}), {kind::kArrayOfArrays, kI, 5, 9, {kArr, kArr}}, floatConstant(1),
             {kind::kAt, kI, 5, 9, {kNext + 1, kI1, kNext + 2}}, compare(kind::kLeq, kNext, kNext + 3)}),
  };
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE(i);
    const KernelDag kernel = buildKernel(shapes[i], {}, 1);
    RuleLeqDetector<long long> integer;
    EXPECT_FALSE(integer.decompose(kernel, static_cast<NodeIndex>(shapes[i].size() - 1)));
    // A bare refusal could have other causes, such as a wrong number of decisions. The flag ties
    // it to the parameter, and the list below still holds the parameter that was met.
    EXPECT_TRUE(integer.generalParameters());
    EXPECT_EQ(integer.parameters().size(), 1u);
    RuleLeqDetector<double> real;
    EXPECT_FALSE(real.decompose(kernel, static_cast<NodeIndex>(shapes[i].size() - 1)));
    EXPECT_TRUE(real.generalParameters());
  }
}

// Tests the node classification alone, on a detector that has decomposed nothing. Being accepted
// as a kind is only a first step: a max is accepted here, yet a relation containing it is refused
// above as having a general parameter.
TEST(RuleLeqDetectionTest, ParameterKinds) {
  // These rows hold no comparison, since no relation is decomposed. They are nodes kNext to kNext
  // + 7 in the order written.
  const std::vector<ModelRow> rows =
      model({{kind::kMax, kI, 0, 5, {kZ, kI1}}, product({kZ, kI1}, 1), product({kZ}, 2), sum({kX}),
             scalarSum({kX}, {2}), at(kArr, kI1), floatAt(kDArr, kI1), {kind::kFunSum, kI, 0, 5, {}}});
  const KernelDag kernel = buildKernel(rows, {}, 1);
  const RuleLeqDetector<long long> detector;
  struct Expectation {
    NodeIndex node;
    bool accepted;
    // Tells whether the value is an integer. It is also true for the constant array, and the check
    // in the loop excludes that node separately.
    bool scalarInt;
  };
  // One-operand products, sums and scalar sums are not parameters, because the detector unfolds
  // them into their terms. A product of two integers cannot be unfolded that way and is accepted.
  // The integer and float decisions are refused as well, as they belong on the decision side.
  const std::vector<Expectation> expectations = {
      {kX, false, false},          {kB1, true, true},           {kF1, false, false},
      {kArr, true, true},          {kNext, true, true},         {kNext + 1, true, true},
      {kNext + 2, false, false},   {kNext + 3, false, false},   {kNext + 4, false, false},
      {kNext + 5, true, true},     {kNext + 6, true, false},    {kNext + 7, false, false},
  };
  for (const Expectation& e : expectations) {
    SCOPED_TRACE(e.node);
    EXPECT_EQ(detector.acceptsKind(kernel, e.node), e.accepted);
    // The constant array is accepted but not scalar.
    EXPECT_EQ(detector.isScalarIntParameter(kernel, e.node, 1), e.scalarInt && e.node != kArr);
  }
}

TEST(RuleLeqDetectionTest, ComparisonShapesOfThreeDecisions) {
  const Terms ter{{kX, kY, kZ}, {2, 3, -1}, 10};
  // From b1 + b2 + b3 >= 2 by negation: -b1 - b2 - b3 <= -2. All three booleans are promoted
  // because there are no integer decisions.
  const Terms bools{{kB1, kB2, kB3}, {-1, -1, -1}, -2};
  // Here x, y and z fill the three places, so b becomes a parameter: x + y + z <= 5 - b.
  const Terms withFlag{{kX, kY, kZ}, {1, 1, 1}, 5, {kB1}, {-1}};
  // The rules for two decisions carry over with the limit moved by one. In x + y + b <= 2 the flag
  // fills the third place, x + y + x <= 5 has just two distinct decisions and is refused, and i as
  // a fourth integer decision is refused because it is not boolean.
  const std::vector<Case> cases = {
      {"2x + 3y - z <= 10", model({scalarSum({kX, kY, kZ}, {2, 3, -1}), constant(10),
                                   compare(kind::kLeq, kNext, kNext + 1)}),
       ter, ter},
      {"b1 + b2 + b3 >= 2, promoted", model({sum({kB1, kB2, kB3}), constant(2),
                                             compare(kind::kGeq, kNext, kNext + 1)}),
       bools, bools},
      {"x + y + b <= 2, promoted", model({sum({kX, kY, kB1}), constant(2), compare(kind::kLeq, kNext, kNext + 1)}),
       Terms{{kX, kY, kB1}, {1, 1, 1}, 2}, Terms{{kX, kY, kB1}, {1, 1, 1}, 2}},
      {"x + y + w <= 5, w unbounded above",
       model({sum({kX, kY, kW}), constant(5), compare(kind::kLeq, kNext, kNext + 1)}), std::nullopt, std::nullopt},
      {"x + y + x <= 5", model({sum({kX, kY, kX}), constant(5), compare(kind::kLeq, kNext, kNext + 1)}),
       std::nullopt, std::nullopt},
      {"x + y + z + b <= 5", model({sum({kX, kY, kZ, kB1}), constant(5), compare(kind::kLeq, kNext, kNext + 1)}),
       withFlag, withFlag},
      {"x + y + z + [5, 7, 9][i] <= 5, the index is watched",
       model({at(kArr, kI1), sum({kX, kY, kZ, kNext}), constant(5), compare(kind::kLeq, kNext + 1, kNext + 2)}),
       Terms{{kX, kY, kZ}, {1, 1, 1}, 5, {kNext}, {-1}, {kI1}},
       Terms{{kX, kY, kZ}, {1, 1, 1}, 5, {kNext}, {-1}, {kI1}}},
      {"x + y + z <= [5, 7, 9][z]", model({sum({kX, kY, kZ}), at(kArr, kZ), compare(kind::kLeq, kNext, kNext + 1)}),
       std::nullopt, std::nullopt},
      {"x + y + f <= 5, f a float decision",
       model({floatSum({kX, kY, kF1}), constant(5), compare(kind::kDoubleLeq, kNext, kNext + 1)}), std::nullopt,
       Terms{{kX, kY, kF1}, {1, 1, 1}, 5}},
      {"x - y <= 3, two decisions", model({scalarSum({kX, kY}, {1, -1}), constant(3),
                                           compare(kind::kLeq, kNext, kNext + 1)}),
       std::nullopt, std::nullopt},
      {"x + y + z + i <= 5, four decisions",
       model({sum({kX, kY, kZ, kI1}), constant(5), compare(kind::kLeq, kNext, kNext + 1)}), std::nullopt,
       std::nullopt},
      {"x + y + z == 5", model({sum({kX, kY, kZ}), constant(5), compare(kind::kEq, kNext, kNext + 1)}),
       std::nullopt, std::nullopt},
  };
  check<RuleTerDetector, 3>(cases);
}

TEST(RuleLeqDetectionTest, GeneralParametersOfThreeDecisionsAreRefused) {
  // The max reads w and i, neither of which is a decision of the relation. The refusal is
  // therefore about the kind of the parameter and not about an operand that is used twice.
  const std::vector<ModelRow> rows = model(
      {sum({kX, kY, kZ}), {kind::kMax, kI, 0, 5, {kW, kI1}}, compare(kind::kLeq, kNext, kNext + 1)});
  const KernelDag kernel = buildKernel(rows, {}, 1);
  RuleTerDetector<long long> detector;
  EXPECT_FALSE(detector.decompose(kernel, static_cast<NodeIndex>(rows.size() - 1)));
  EXPECT_TRUE(detector.generalParameters());
}

// A random linear comparison: every decision and every boolean parameter
// appears once, with a coefficient in [-3, 3] \ {0}, on a random side.
struct RandomRelation {
  std::vector<ModelRow> rows;
  NodeKind comparison;
  std::vector<int> side;          // per variable: 0 left, 1 right
  std::vector<double> weight;     // per variable
  double constant[2] = {0, 0};
  std::uint32_t nbDecisions = 0;  // integer decisions 0 .. n - 1, then booleans

  std::string describe() const {
    std::string s = "kind " + std::to_string(comparison) + ":";
    for (std::size_t v = 0; v < weight.size(); ++v) {
      s += " " + std::to_string(weight[v]) + "*v" + std::to_string(v) + (side[v] == 0 ? "(L)" : "(R)");
    }
    return s + " constants " + std::to_string(constant[0]) + " " + std::to_string(constant[1]);
  }

  // Evaluates the comparison from the drawn sides, weights and constants, without the kernel or a
  // detector, which makes it an independent reference. With 2*v0 on the left, constants 1 and 3,
  // and kLeq, the value v0 = 1 gives 3 <= 3, which holds.
  bool holds(const std::vector<double>& value) const {
    double total[2] = {constant[0], constant[1]};
    for (std::size_t v = 0; v < weight.size(); ++v) total[side[v]] += weight[v] * value[v];
    switch (comparison) {
      case kind::kLeq: return total[0] <= total[1];
      case kind::kLt: return total[0] < total[1];
      case kind::kGeq: return total[0] >= total[1];
      // Stands for kGt, the last of the four kinds that are drawn. Another kind added to the
      // generator needs its own case here.
      default: return total[0] > total[1];
    }
  }
};

// With all `terms` integer decisions, up to two booleans join them as
// parameters; with fewer, booleans make up the missing decision terms.
RandomRelation randomRelation(std::mt19937& random, std::uint32_t terms) {
  RandomRelation r;
  // The range goes one past `terms` so that the full number of decisions comes up twice as often
  // as each smaller one. For terms = 2 the draws 2 and 3 both mean two decisions.
  std::uint32_t nbDecisions = std::uniform_int_distribution<std::uint32_t>(0, terms + 1)(random);
  r.nbDecisions = std::min(nbDecisions, terms);
  // With the decisions complete, zero to two booleans are added as parameters. Otherwise exactly
  // the missing number is added: terms = 3 and a draw of 1 give two booleans. The test runs first,
  // so the unsigned subtraction cannot wrap.
  const std::uint32_t nbBooleans =
      nbDecisions >= terms ? std::uniform_int_distribution<std::uint32_t>(0, 2)(random) : terms - nbDecisions;
  nbDecisions = r.nbDecisions;
  const std::uint32_t n = nbDecisions + nbBooleans;
  for (std::uint32_t v = 0; v < n; ++v) {
    r.rows.push_back(v < nbDecisions ? ModelRow{kind::kInteger, kI, 0, 3} : ModelRow{kind::kBoolean, kB, 0, 1});
    // Drawing from [-3, 2] and moving 0, 1, 2 up to 1, 2, 3 leaves out zero without drawing again.
    // A zero weight would remove the variable from the relation.
    int w = std::uniform_int_distribution<int>(-3, 2)(random);
    r.weight.push_back(w >= 0 ? w + 1 : w);
    r.side.push_back(std::uniform_int_distribution<int>(0, 1)(random));
  }
  const NodeKind kinds[] = {kind::kLeq, kind::kLt, kind::kGeq, kind::kGt};
  r.comparison = kinds[std::uniform_int_distribution<int>(0, 3)(random)];
  NodeIndex operand[2];
  for (int s = 0; s < 2; ++s) {
    r.constant[s] = std::uniform_int_distribution<int>(-4, 4)(random);
    // This list hides the parameter of the same name and holds the variables on side s.
    std::vector<NodeIndex> terms;
    std::vector<double> weights;
    for (std::uint32_t v = 0; v < n; ++v) {
      if (r.side[v] == s) {
        terms.push_back(v);
        weights.push_back(r.weight[v]);
      }
    }
    // Gives the index of the row about to be added, so it has to be called before the push_back it
    // belongs to.
    const auto next = [&] { return static_cast<NodeIndex>(r.rows.size()); };
    // If all variables landed on the other side, this operand is a plain constant, as in v0 + v1
    // <= 3.
    if (terms.empty()) {
      operand[s] = next();
      r.rows.push_back(constant(r.constant[s]));
    } else if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
      operand[s] = next();
      r.rows.push_back(scalarSum(terms, weights, r.constant[s]));
    } else {
      // Products of one term under a sum, the constant beside them.
      std::vector<NodeIndex> products;
      // The same linear side in another shape. With terms {0, 1} and node 3 free, the products
      // become nodes 3 and 4, the constant node 5 and the sum node 6. The sum comes last because
      // it refers to the others.
      for (std::size_t t = 0; t < terms.size(); ++t) {
        products.push_back(next());
        r.rows.push_back(product({terms[t]}, weights[t]));
      }
      products.push_back(next());
      r.rows.push_back(constant(r.constant[s]));
      operand[s] = next();
      r.rows.push_back(sum(products));
    }
  }
  r.rows.push_back(compare(r.comparison, operand[0], operand[1]));
  return r;
}

// Over every assignment of small random comparisons, the decomposition a
// detector finds holds exactly when the comparison does.
template <template <class> class Detector, std::uint32_t N>
void checkRandomRelations(std::uint32_t seed) {
  // A fixed seed repeats the same relations on each run with one standard library. The
  // distributions are implementation-defined, so another library may draw different ones from the
  // same seed.
  std::mt19937 random(seed);
  for (int round = 0; round < 300; ++round) {
    const RandomRelation r = randomRelation(random, N);
    SCOPED_TRACE(r.describe());
    const KernelDag kernel = buildKernel(r.rows, {}, 1);
    Detector<long long> detector;
    const bool found = detector.decompose(kernel, static_cast<NodeIndex>(r.rows.size() - 1));
    // Either N integer decisions with boolean parameters, or booleans
    // promoted to the missing decision terms.
    ASSERT_TRUE(found);
    const std::size_t n = r.weight.size();
    std::vector<double> value(n, 0);
    // Sets variable v to each of its values and recurses, checking once all are set. It is a
    // std::function because a lambda needs a name to call itself. With three integers and two
    // booleans this makes 4 * 4 * 4 * 2 * 2 = 256 assignments.
    const std::function<void(std::size_t)> visit = [&](std::size_t v) {
      if (v == n) {
        double left = 0;
        // A decision is a node index, and variable nodes come first, so it can index the value
        // vector directly. The same holds for the boolean parameters below.
        for (std::uint32_t i = 0; i < N; ++i) left += detector.coefficient(i) * value[detector.decision(i)];
        double right = detector.rightHandSide();
        for (std::size_t p = 0; p < detector.parameters().size(); ++p) {
          right += detector.parameterCoefficients()[p] * value[detector.parameters()[p]];
        }
        // Only the truth values are compared, so any equivalent form of the relation would pass. A
        // failed ASSERT returns from this one call of the lambda, and the remaining assignments
        // are still visited.
        ASSERT_EQ(left <= right, r.holds(value));
        return;
      }
      // Must match the upper bounds given to the variable rows: 3 for integers and 1 for booleans.
      const double top = v < r.nbDecisions ? 3 : 1;
      for (double x = 0; x <= top; ++x) {
        value[v] = x;
        visit(v + 1);
      }
    };
    visit(0);
  }
}

TEST(RuleLeqDetectionTest, RandomRelationsAgreeWithTheirDecomposition) {
  checkRandomRelations<RuleLeqDetector, 2>(5);
  checkRandomRelations<RuleTerDetector, 3>(7);
}

// What a detection function built for the last row of `rows`.
struct Built {
  RuleType type;
  std::vector<NodeIndex> nodes;
  // Three numbers for a relation of two decisions and four for one of three, the last being the
  // right-hand side. For x - y <= 3 it is {1, -1, 3}.
  std::vector<double> coefficients;  // the rule's, then its right-hand side
  std::vector<NodeIndex> parameters = {};
  std::vector<double> parameterCoefficients = {};

  bool operator==(const Built&) const = default;
};

using DetectionFunction = std::unique_ptr<Rule> (*)(RulesNetworkFixedFields&, NodeIndex);

std::optional<Built> build(const std::vector<ModelRow>& rows, DetectionFunction detect) {
  const KernelDag kernel = buildKernel(rows, {}, 1);
  const RulesNetworkParameters parameters = testing_rules::defaultParameters();
  // The constructor scans the model for rules itself, but those are not looked at here. The rule
  // under test comes from the direct call below, so a refusal by that one function stays visible.
  // Being declared before the rule, these objects also outlive it.
  RulesNetworkFixedFields fixedFields(kernel, parameters, DetectedRules{});
  const std::unique_ptr<Rule> rule = detect(fixedFields, static_cast<NodeIndex>(rows.size() - 1));
  if (!rule) return std::nullopt;
  EXPECT_FALSE(rule->hasStructure());
  EXPECT_FALSE(rule->hasSubDagFunction());
  // The rule is its own parent, which is how a rule standing alone shows here.
  EXPECT_EQ(rule->parentRule(), rule.get());
  Built built{rule->type(), {}, {}};
  for (std::int32_t i = 0; i < rule->nbNodes(); ++i) built.nodes.push_back(rule->node(i));
  // Stays null for a rule without parameters, and both parameter vectors of the result are then
  // empty.
  const RuleParameterBlock* block = nullptr;
  if (const auto* leq = dynamic_cast<const RuleLeqBase<long long>*>(rule.get())) {
    built.coefficients = {leq->coefficient()[0], leq->coefficient()[1], leq->rightHandSide()};
    // The static_cast does no check at run time, so the object has to be a RuleLeq of the same
    // number type.
    block = static_cast<const RuleLeq<long long>*>(leq)->parameterBlock();
  } else if (const auto* real = dynamic_cast<const RuleLeqBase<double>*>(rule.get())) {
    built.coefficients = {real->coefficient()[0], real->coefficient()[1], real->rightHandSide()};
    block = static_cast<const RuleLeq<double>*>(real)->parameterBlock();
  } else if (const auto* ter = dynamic_cast<const RuleTer<long long>*>(rule.get())) {
    built.coefficients = {ter->a(), ter->b(), ter->c(), ter->k()};
    block = ter->parameterBlock();
  } else if (const auto* terReal = dynamic_cast<const RuleTer<double>*>(rule.get())) {
    built.coefficients = {terReal->a(), terReal->b(), terReal->c(), terReal->k()};
    block = terReal->parameterBlock();
  }
  if (block != nullptr) {
    EXPECT_FALSE(block->general);
    EXPECT_TRUE(block->leaves.empty());
    // A block is expected only where there is something to put in it, so an empty one counts as a
    // failure.
    EXPECT_FALSE(block->parameters.empty());
    built.parameters = block->parameters;
    built.parameterCoefficients = block->coefficients;
  }
  return built;
}

TEST(RuleLeqDetectionTest, DetectionFunctionsBuildTheRules) {
  const std::vector<ModelRow> xMinusY =
      model({scalarSum({kX, kY}, {1, -1}), constant(3), compare(kind::kLeq, kNext, kNext + 1)});
  const std::vector<ModelRow> xPlusFloat =
      model({floatSum({kX, kF1}), constant(5), compare(kind::kLeq, kNext, kNext + 1)});
  const std::vector<ModelRow> withFlag =
      model({scalarSum({kX, kY, kB1}, {2, 3, 1}), constant(5), compare(kind::kGeq, kNext, kNext + 1)});
  const std::vector<ModelRow> withAt =
      model({sum({kX, kY}), at(kArr, kI1), compare(kind::kLeq, kNext, kNext + 1)});
  const std::vector<ModelRow> ter =
      model({scalarSum({kX, kY, kZ}, {2, 3, -1}), constant(10), compare(kind::kLeq, kNext, kNext + 1)});
  const std::vector<ModelRow> terFlag =
      model({sum({kX, kY, kZ, kB1}), constant(5), compare(kind::kLeq, kNext, kNext + 1)});
  const std::vector<ModelRow> terFloat =
      model({floatSum({kX, kY, kF1}), constant(5), compare(kind::kDoubleLeq, kNext, kNext + 1)});
  const std::vector<ModelRow> general =
      model({sum({kX, kY}), {kind::kMax, kI, 0, 5, {kZ, kI1}}, compare(kind::kLeq, kNext, kNext + 1)});
  struct Case {
    const char* name;
    // Refers to the named vectors above, which have to live as long as the cases.
    const std::vector<ModelRow>& rows;
    DetectionFunction detect;
    std::optional<Built> expected;
  };
  // The same x - y <= 3 gives LeqInt or LeqDouble depending on the function called, and nothing
  // from the function for three decisions. A float decision leaves the integer functions with no
  // rule, as does the general parameter max(z, i).
  const std::vector<Case> cases = {
      {"x - y <= 3, integer", xMinusY, &detectRuleLeq<long long>, Built{RuleType::LeqInt, {kX, kY}, {1, -1, 3}}},
      {"x - y <= 3, double", xMinusY, &detectRuleLeq<double>, Built{RuleType::LeqDouble, {kX, kY}, {1, -1, 3}}},
      {"x - y <= 3, ter", xMinusY, &detectRuleTer<long long>, std::nullopt},
      {"x + f <= 5, integer", xPlusFloat, &detectRuleLeq<long long>, std::nullopt},
      {"x + f <= 5, double", xPlusFloat, &detectRuleLeq<double>, Built{RuleType::LeqDouble, {kX, kF1}, {1, 1, 5}}},
      {"2x + 3y + b >= 5", withFlag, &detectRuleLeq<long long>,
       Built{RuleType::LeqInt, {kX, kY}, {-2, -3, -5}, {kB1}, {1}}},
      {"x + y <= [5, 7, 9][i]", withAt, &detectRuleLeq<long long>,
       Built{RuleType::LeqInt, {kX, kY}, {1, 1, 0}, {kNext + 1}, {1}}},
      {"x + y <= max(z, i)", general, &detectRuleLeq<long long>, std::nullopt},
      {"2x + 3y - z <= 10", ter, &detectRuleTer<long long>, Built{RuleType::TerInt, {kX, kY, kZ}, {2, 3, -1, 10}}},
      {"2x + 3y - z <= 10, leq", ter, &detectRuleLeq<long long>, std::nullopt},
      {"x + y + z + b <= 5", terFlag, &detectRuleTer<long long>,
       Built{RuleType::TerInt, {kX, kY, kZ}, {1, 1, 1, 5}, {kB1}, {-1}}},
      {"x + y + f <= 5, integer", terFloat, &detectRuleTer<long long>, std::nullopt},
      {"x + y + f <= 5, double", terFloat, &detectRuleTer<double>,
       Built{RuleType::TerDouble, {kX, kY, kF1}, {1, 1, 1, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Built> built = build(c.rows, c.detect);
    ASSERT_EQ(built.has_value(), c.expected.has_value());
    if (built) {
      EXPECT_EQ(*built, *c.expected);
    }
  }
}

// The rule built over x + y <= [5, 7, 9][i] reads the array element as its
// right-hand side: with x = 3 and y = 4 it holds for i = 2 and i = 1 and
// not for i = 0.
TEST(RuleLeqDetectionTest, TheParameterWidensTheRightHandSide) {
  // This model has its own numbering and does not start from base(): x, y and i are nodes 0 to 2,
  // the array 3, the access 4, the sum 5 and the comparison 6. The comparison is not the last row
  // here, so its index is passed explicitly.
  const std::vector<ModelRow> rows = {
      {kind::kInteger, kI, 0, 5},
      {kind::kInteger, kI, 0, 5},
      {kind::kInteger, kI, 0, 2},
      {kind::kConstArray, kI, 5, 9, {}, {5, 7, 9}},
      at(3, 2),
      sum({0, 1}),
      compare(kind::kLeq, 5, 4),
      sum({0, 1, 2}),
  };
  testing_rule_bench::RuleBench bench(rows, {3, 4, 2});
  RulesNetworkFixedFields fixedFields(bench.kernel, bench.parameters, DetectedRules{});
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(detectRuleLeq<long long>(fixedFields, 6));
  // Checked before the rules are moved into the bench, since the calls below need a real rule at
  // position 0.
  ASSERT_NE(rules.back(), nullptr);
  bench.start(std::move(rules));
  EXPECT_TRUE(bench.rule(0).isSatisfied(*bench.network));
  // The sum stays at 7 while the array element goes from 9 to 7, the edge where the relation still
  // holds. With the next move it drops to 5, and 7 <= 5 fails.
  bench.move(2, 1);
  EXPECT_TRUE(bench.rule(0).isSatisfied(*bench.network));
  bench.move(2, 0);
  EXPECT_FALSE(bench.rule(0).isSatisfied(*bench.network));
}

// Detection takes the constant selectors of a nested "at" by their kind
// only; the rule reads a selector past its inner array (or below 0) as no
// value, and the relation then does not hold.
TEST(RuleLeqDetectionTest, ASelectorOutsideItsArrayLeavesTheRelationUnsatisfied) {
  struct Case {
    double index;
    double selector;
    bool satisfied;
  };
  // The sum is x + y = 1 + 1 = 2, less than every array element, so an unsatisfied result can come
  // only from a missing value. The inner arrays are [5, 7] and [9]: selector 1 reads 7 at index 0
  // but is past the end at index 1. Whether a selector is in range thus depends on the index
  // chosen.
  const Case cases[] = {{0, 1, true}, {0, 2, false}, {0, -1, false}, {1, 0, true}, {1, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.selector));
    const std::vector<ModelRow> rows = {
        {kind::kInteger, kI, 0, 5},
        {kind::kInteger, kI, 0, 5},
        {kind::kInteger, kI, 0, 1},
        {kind::kConstArray, kI, 5, 7, {}, {5, 7}},
        {kind::kConstArray, kI, 9, 9, {}, {9}},
        {kind::kArrayOfArrays, kI, 5, 9, {3, 4}},
        constant(c.selector),
        {kind::kAt, kI, 5, 9, {5, 2, 6}},
        sum({0, 1}),
        compare(kind::kLeq, 8, 7),
        sum({0, 1, 2}),
    };
    testing_rule_bench::RuleBench bench(rows, {1, 1, c.index}, true, {7, 9});
    RulesNetworkFixedFields fixedFields(bench.kernel, bench.parameters, DetectedRules{});
    std::vector<std::unique_ptr<Rule>> rules;
    // Detection must succeed even for the selectors that are out of range, as their values matter
    // only when the rule is evaluated.
    rules.push_back(detectRuleLeq<long long>(fixedFields, 9));
    ASSERT_NE(rules.back(), nullptr);
    bench.start(std::move(rules));
    EXPECT_EQ(bench.rule(0).isSatisfied(*bench.network), c.satisfied);
  }
}

// The scan offers each constraint to the detection functions in their
// order: the boolean implication goes to its own rule, the linear relations
// of two decisions to the leq rules and those of three to the ter rules.
TEST(RuleLeqDetectionTest, TheScanBuildsTheLinearRules) {
  // Eight comparisons, of which six become rules: the one with four decisions and the equality
  // match no detection function. The constant at kNext + 5 is shared by three of them.
  const std::vector<ModelRow> rows = model({
      compare(kind::kLeq, kB1, kB2),                                        // kNext: implication
      scalarSum({kX, kY}, {1, -1}), constant(3),
      compare(kind::kLeq, kNext + 1, kNext + 2),                            // kNext + 3: leq int
      floatSum({kX, kF1}), constant(5),
      compare(kind::kLeq, kNext + 4, kNext + 5),                            // kNext + 6: leq double
      scalarSum({kX, kY, kZ}, {2, 3, -1}), constant(10),
      compare(kind::kLeq, kNext + 7, kNext + 8),                            // kNext + 9: ter int
      floatSum({kX, kY, kF1}),
      compare(kind::kDoubleLeq, kNext + 10, kNext + 5),                     // kNext + 11: ter double
      sum({kX, kY, kZ, kI1}),
      compare(kind::kLeq, kNext + 12, kNext + 5),                           // kNext + 13: four decisions
      compare(kind::kEq, kX, kY),                                           // kNext + 14: an equality
      compare(kind::kLt, kX, kZ),                                           // kNext + 15: leq int
  });
  const KernelDag kernel = buildKernel(rows, {}, 1);
  RulesNetworkParameters parameters = testing_rules::defaultParameters();
  const RulesNetworkFixedFields fixedFields(kernel, parameters, DetectedRules{});
  std::vector<RuleType> types;
  for (const auto& rule : fixedFields.rules()) types.push_back(rule->type());
  // Rules appear in the order of their constraints. Their types also show the order of the
  // detection functions: the double detector would take x - y <= 3 too, yet the integer rule is
  // built, and b1 <= b2 becomes an implication although two booleans could be promoted to
  // decisions.
  EXPECT_EQ(types, (std::vector<RuleType>{RuleType::BoolLeq, RuleType::LeqInt, RuleType::LeqDouble, RuleType::TerInt,
                                          RuleType::TerDouble, RuleType::LeqInt}));
  // The report is sorted by rule name and not by creation, so leq_double precedes leq_int. Types
  // without a rule have no line, as the two reports below show.
  EXPECT_EQ(fixedFields.report(),
            "[RulesNetworkFixedFields]\n- Nb rules detected = 6\n  * rule_bool_leq = 1\n"
            "  * rule_leq_double = 1\n  * rule_leq_int = 2\n  * rule_ter_double = 1\n  * rule_ter_int = 1\n");
  // Each switch registers its own detection functions only.
  parameters.ruleTerEnabled = false;
  const RulesNetworkFixedFields noTer(kernel, parameters, DetectedRules{});
  // Six less the two rules of three decisions. Their constraints are not taken over by another
  // function.
  EXPECT_EQ(noTer.rules().size(), 4u);
  EXPECT_EQ(noTer.report(),
            "[RulesNetworkFixedFields]\n- Nb rules detected = 4\n  * rule_bool_leq = 1\n"
            "  * rule_leq_double = 1\n  * rule_leq_int = 2\n");
  // Switched back on before the other is turned off, so that the next network differs from the
  // first in one setting.
  parameters.ruleTerEnabled = true;
  parameters.ruleLeqEnabled = false;
  const RulesNetworkFixedFields noLeq(kernel, parameters, DetectedRules{});
  EXPECT_EQ(noLeq.report(),
            "[RulesNetworkFixedFields]\n- Nb rules detected = 3\n  * rule_bool_leq = 1\n"
            "  * rule_ter_double = 1\n  * rule_ter_int = 1\n");
}

}  // namespace rule_leq_detection_test
}  // namespace vorlan
