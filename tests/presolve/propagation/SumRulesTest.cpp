/*
 * Checks how bounds on a sum, scalar sum, scalar minimum or scalar maximum node pass to its
 * operands and back. Rows of a case table go through runCase, which builds a fresh graph,
 * propagates once under downward rounding, and compares the result and the stored ranges. Integer
 * ranges must match exactly, while float operand ranges may be slightly wider than the exact
 * answer. Situations the table cannot express, such as one operand in two slots or a step called
 * directly, build or drive the graph in their own test.
 */
#include "presolve/propagation/SumRules.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace sum_rules_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr DoubleInterval kFree{-kInf, kInf};
// The pair expected wherever propagation empties a range. Since expectRange compares both ends, a
// crossed range left as it was, such as {3, 2}, does not pass for this one.
constexpr DoubleInterval kEmpty{1, -1};
constexpr auto kConsistent = PropagationResult::Consistent;
constexpr auto kInfeasible = PropagationResult::Infeasible;

// One node of `kind` over fresh decisions: the node's constant, one
// coefficient per operand (none for `sum`), the ranges before and after.
struct Case {
  const char* name;
  NodeKind kind;
  bool isFloat;
  double constant;
  // Either empty or as long as operands, because build reads entry i for operand i. Slot i of the
  // node then pairs coefficient i with operand i.
  std::vector<double> coefficients;
  std::vector<DoubleInterval> operands;
  DoubleInterval node;
  PropagationResult result;
  DoubleInterval nodeAfter;
  // Needs one entry per operand, in slot order, because runCase indexes it by the operand's
  // position.
  std::vector<DoubleInterval> operandsAfter;
  // Last and defaulted, so a row mentions it just when the node may fail.
  bool failable = false;
};

std::string rangeText(DoubleInterval b) {
  std::ostringstream out;
  out << "[" << b.lo << ", " << b.hi << "]";
  return out.str();
}

// Bit-exact comparison of the stored pair, so [1, -1] is told apart from
// other crossed pairs.
void expectRange(PNode n, DoubleInterval expected, const std::string& what) {
  // A NaN bound fails here, since NaN equals nothing, and -0.0 passes for 0.0.
  EXPECT_TRUE(n.lower() == expected.lo && n.upper() == expected.hi)
      << what << " is " << rangeText({n.lower(), n.upper()}) << ", expected " << rangeText(expected);
}

// A float operand keeps the values whose sum the model may round into the
// node's range: the stored range encloses the exact one and exceeds it by a
// few doubles at most (less than the smallest normal double around 0).
void expectFloatRange(PNode n, DoubleInterval expected, const std::string& what) {
  // An empty range has no values to enclose, so the stored pair has to match exactly.
  if (expected.isEmpty()) return expectRange(n, expected, what);
  const auto close = [](double a, double b) {
    // The equality test comes first because subtracting equal infinities gives NaN, which would
    // fail the comparison. The tolerance is absolute up to magnitude 1 and relative beyond it. For
    // an infinite b both sides of <= are infinite, so a finite a passes here and it is the
    // enclosure test below that rejects it.
    return a == b || std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b));
  };
  EXPECT_TRUE(n.lower() <= expected.lo && n.upper() >= expected.hi && close(n.lower(), expected.lo) &&
              close(n.upper(), expected.hi))
      << what << " is " << rangeText({n.lower(), n.upper()}) << ", expected an enclosure of "
      << rangeText(expected);
}

struct Built {
  PDag dag;
  PNode node;
  std::vector<PNode> operands;
};

// Operands are made non-failable, while the node takes its flag from the case. Operand and
// coefficient are appended in the same pass, which keeps their slots aligned.
void build(const Case& c, Built& b) {
  const SubValueType sub = c.isFloat ? subvalue::kFloat : subvalue::kInt;
  b.node = b.dag.addNode(c.kind, sub);
  for (std::size_t i = 0; i < c.operands.size(); ++i) {
    const PNode x = b.dag.addNode(c.isFloat ? kind::kFloat : kind::kInteger, sub);
    x.setFailable(false);
    x.setBounds(c.operands[i]);
    b.node.addOperand(x);
    if (!c.coefficients.empty()) b.node.addCoefficient(c.coefficients[i]);
    b.operands.push_back(x);
  }
  b.dag.setValue(b.node.index, c.constant);
  b.node.setBounds(c.node);
  b.node.setFailable(c.failable);
}

void runCase(const Case& c) {
  SCOPED_TRACE(c.name);
  Built b;
  build(c, b);
  PropagationResult result;
  {
    // The guard lives for the propagation call alone, so the checks below, including the tolerance
    // arithmetic, run after it is gone.
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    result = b.node.propagateOperandBounds();
  }
  EXPECT_EQ(result, c.result);
  // The node is compared exactly even for float cases, so nodeAfter must hold the very doubles
  // that get stored.
  expectRange(b.node, c.nodeAfter, "node");
  for (std::size_t i = 0; i < b.operands.size(); ++i) {
    const std::string what = "operand " + std::to_string(i);
    if (c.isFloat) {
      expectFloatRange(b.operands[i], c.operandsAfter[i], what);
    } else {
      expectRange(b.operands[i], c.operandsAfter[i], what);
    }
  }
}

using kind::kScalarMax;
using kind::kScalarMin;
using kind::kScalarSum;
using kind::kSum;

// In the first row the operands add up to [9, 24], so the node becomes [9, 10.2]. Subtracting the
// other term's minimum gives 10.2 - 9 = 1.2, rounded down to 1, and 10.2 - 0, rounded down to 10.
// The node itself keeps its fractional end.
TEST(SumRulesTest, SumsBoundEachTermByTheOthers) {
  // With one term unbounded, that term can still be bounded by the rest: 5 - 10 = -5 and 7 - 0 =
  // 7. With two, each leaves the other without a finite limit. In the saturation row 8e18 + 8e18
  // exceeds the 64-bit range; a wrapped sum would be negative and make [0, 10] look unreachable.
  const Case cases[] = {
      {"int sum tightens node and operands", kSum, false, 0, {}, {{0, 4}, {9, 20}}, {0.5, 10.2},
       kConsistent, {9, 10.2}, {{0, 1}, {9, 10}}},
      {"float sum bounds a lone free term on both sides", kSum, true, 0, {}, {{0, 10}, kFree}, {5, 7},
       kConsistent, {5, 7}, {{0, 10}, {-5, 7}}},
      {"float sum with two terms unbounded above stops", kSum, true, 0, {}, {{0, kInf}, {0, kInf}}, {0, 10},
       kConsistent, {0, 10}, {{0, kInf}, {0, kInf}}},
      {"float sum of one operand subtracts the constant", kSum, true, 2, {}, {kFree}, {5, 7},
       kConsistent, {5, 7}, {{3, 5}}},
      {"int sum of one operand subtracts the constant", kSum, false, -3, {}, {{0, 100}}, {5, 7},
       kConsistent, {5, 7}, {{8, 10}}},
      {"float sum of one operand with an infinite constant", kSum, true, kInf, {}, {{0, 1}}, {5, 7},
       kConsistent, {5, 7}, {{0, 1}}},
      {"an empty node empties the single operand", kSum, true, 2, {}, {{0, 1}}, kEmpty,
       kInfeasible, kEmpty, {kEmpty}},
      {"an empty operand empties the node", kSum, false, 0, {}, {{0, 4}, kEmpty}, {0, 10},
       kInfeasible, kEmpty, {{0, 4}, kEmpty}},
      {"an unreachable node range is infeasible", kSum, false, 0, {}, {{0, 4}, {9, 20}}, {30, 40},
       kInfeasible, kEmpty, {{0, 4}, {9, 20}}},
      {"an int sum without an integer in its range is emptied", kSum, false, 0, {}, {{0, 4}, {0, 4}}, {0.3, 0.7},
       kInfeasible, kEmpty, {{0, 4}, {0, 4}}},
      {"int sum with an undefined constant does nothing", kSum, false, kNaN, {}, {{0, 4}, {9, 20}}, {0, 10},
       kConsistent, {0, 10}, {{0, 4}, {9, 20}}},
      {"int sums beyond the integer range saturate instead of wrapping", kSum, false, 0, {},
       {{8e18, 9e18}, {8e18, 9e18}}, {0, 10}, kConsistent, {0, 10}, {{8e18, 9e18}, {8e18, 9e18}}},
      {"a failable sum constrains nothing", kSum, false, 0, {}, {{0, 4}, {9, 20}}, {0.5, 10.2},
       kConsistent, {0.5, 10.2}, {{0, 4}, {9, 20}}, true},
  };
  for (const Case& c : cases) runCase(c);
}

TEST(SumRulesTest, ScalarSumsDivideByTheCoefficient) {
  // In the first two rows 2x - y = 4 with y in [0, 2] puts 2x in [4, 6], hence x in [2, 3]. A
  // negative coefficient swaps which end of the operand is bounded. A zero coefficient cannot be
  // divided by, so that operand keeps its range while 1 + y in [3, 4] still gives y in [2, 3].
  const Case cases[] = {
      {"int scalar sum", kScalarSum, false, 0, {2, -1}, {{0, 10}, {0, 2}}, {4, 4},
       kConsistent, {4, 4}, {{2, 3}, {0, 2}}},
      {"float scalar sum", kScalarSum, true, 0, {2, -1}, {{0, 10}, {0, 2}}, {4, 4},
       kConsistent, {4, 4}, {{2, 3}, {0, 2}}},
      {"a zero coefficient leaves its operand alone", kScalarSum, false, 1, {0, 1}, {{0, 10}, {0, 10}}, {3, 4},
       kConsistent, {3, 4}, {{0, 10}, {2, 3}}},
      // -2x is the only term unbounded above: -2x <= 10 - 0 gives x >= -5.
      {"int lone term with a negative coefficient", kScalarSum, false, 0, {-2, 1}, {{-kInf, 5}, {0, 3}},
       {-kInf, 10}, kConsistent, {-10, 10}, {{-5, 5}, {0, 3}}},
      {"float lone term with a negative coefficient", kScalarSum, true, 0, {-2, 1}, {{-kInf, 5}, {0, 3}},
       {-kInf, 10}, kConsistent, {-10, 10}, {{-5, 5}, {0, 3}}},
      {"float scalar sum with a NaN constant is empty", kScalarSum, true, kNaN, {1, 1}, {{0, 1}, {0, 1}},
       {0, 2}, kInfeasible, kEmpty, {{0, 1}, {0, 1}}},
  };
  for (const Case& c : cases) runCase(c);
}

// 2x - x <= 10 allows x = 10. The single term unbounded above is 2x, and
// the other slot of x must count among the other terms: leaving it out
// would give 2x <= 10 and cut x = 10 off.
TEST(SumRulesTest, AnOperandInSeveralSlotsCountsAmongTheOtherTerms) {
  for (const bool isFloat : {false, true}) {
    SCOPED_TRACE(isFloat ? "float" : "int");
    PDag dag;
    const SubValueType sub = isFloat ? subvalue::kFloat : subvalue::kInt;
    const PNode node = dag.addNode(kScalarSum, sub);
    const PNode x = dag.addNode(isFloat ? kind::kFloat : kind::kInteger, sub);
    x.setBounds({0, kInf});
    node.addOperand(x);
    node.addCoefficient(2);
    // The same node fills a second slot. Its term -x has no finite minimum, so the limit for 2x is
    // 10 minus negative infinity, which cuts nothing.
    node.addOperand(x);
    node.addCoefficient(-1);
    node.setBounds({-kInf, 10});
    node.setFailable(false);
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    EXPECT_EQ(node.propagateOperandBounds(), kConsistent);
    expectRange(x, {0, kInf}, "x");
    expectRange(node, {-kInf, 10}, "node");
  }
}

TEST(SumRulesTest, FloatBoundsAreRoundedOutward) {
  // x + y = 1 with x = 1e-20: y = 1 - 1e-20 lies strictly between the
  // doubles 1 - 2^-53 and 1, so y must keep both.
  PDag dag;
  const PNode node = dag.addNode(kSum, subvalue::kFloat);
  const PNode x = dag.addNode(kind::kFloat, subvalue::kFloat);
  const PNode y = dag.addNode(kind::kFloat, subvalue::kFloat);
  // The value is far below the spacing of doubles near 1, so a subtraction rounded to nearest
  // would return exactly 1 and lose the lower neighbour.
  x.setBounds({1e-20, 1e-20});
  y.setBounds(kFree);
  node.addOperand(x);
  node.addOperand(y);
  node.setBounds({1, 1});
  node.setFailable(false);
  {
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    EXPECT_EQ(node.propagateOperandBounds(), kConsistent);
  }
  // Closeness alone would accept [1, 1]; the enclosure test is what demands the double below 1.
  expectFloatRange(y, {std::nextafter(1.0, 0.0), 1}, "y");
  expectRange(x, {1e-20, 1e-20}, "x");
  expectRange(node, {1, 1}, "node");
}

TEST(SumRulesTest, ExtremaCapTermsAndPinTheOnlyCarrier) {
  // Each term of a maximum is capped by the node's upper end: 2x <= 6 gives x <= 3. In the first
  // row the constant 0 and 3y <= 3 both miss 4, so 2x must reach it and x >= 2. A constant of 5
  // could be the maximum itself, so that lower bound disappears. A minimum mirrors this: a zero
  // term inside [-1, 3] may be the minimum, so x keeps its upper end of 10.
  const Case cases[] = {
      {"int scalar max", kScalarMax, false, 0, {2, 3}, {{0, 10}, {0, 1}}, {4, 6},
       kConsistent, {4, 6}, {{2, 3}, {0, 1}}},
      {"float scalar max", kScalarMax, true, 0, {2, 3}, {{0, 10}, {0, 1}}, {4, 6},
       kConsistent, {4, 6}, {{2, 3}, {0, 1}}},
      {"the constant may carry the maximum", kScalarMax, false, 5, {2, 3}, {{0, 10}, {0, 1}}, {4, 6},
       kConsistent, {4, 6}, {{0, 3}, {0, 1}}},
      {"a negative coefficient caps from below", kScalarMax, true, -10, {-2}, {{-10, 10}}, {-4, 6},
       kConsistent, {-4, 6}, {{-3, 2}}},
      // Only 3x meets [2, 4] and 10 > 4, so 3x lies in [2, 4]; the integer
      // quotients are truncated toward zero.
      {"int scalar min pins its only carrier", kScalarMin, false, 10, {3, 1}, {{0, 5}, {6, 9}}, {2, 4},
       kConsistent, {2, 4}, {{0, 1}, {6, 9}}},
      {"float scalar min pins its only carrier", kScalarMin, true, 10, {2, 1}, {{0, 5}, {6, 9}}, {2, 4},
       kConsistent, {2, 4}, {{1, 2}, {6, 9}}},
      {"a zero term that may be the minimum blocks the pinning", kScalarMin, false, 5, {1, 0},
       {{-10, 10}, {0, 5}}, {-1, 3}, kConsistent, {-1, 3}, {{-1, 10}, {0, 5}}},
      {"float zero term blocks as well", kScalarMin, true, 5, {1, 0}, {{-10, 10}, {0, 5}}, {-1, 3},
       kConsistent, {-1, 3}, {{-1, 10}, {0, 5}}},
      {"a term capped to nothing is infeasible", kScalarMin, false, 0, {1, 1}, {{0, 2}, {5, 9}}, {4, 4},
       kInfeasible, {4, 4}, {kEmpty, {5, 9}}},
      {"an empty node is infeasible and writes nothing", kScalarMax, true, 0, {1}, {{0, 2}}, {3, 2},
       kInfeasible, {3, 2}, {{0, 2}}},
      {"an int node without an integer in its range is emptied", kScalarMax, false, 0, {1}, {{0, 2}}, {0.3, 0.7},
       kInfeasible, kEmpty, {{0, 2}}},
      {"a failable extremum constrains nothing", kScalarMax, false, 0, {2, 3}, {{0, 10}, {0, 1}}, {4, 6},
       kConsistent, {4, 6}, {{0, 10}, {0, 1}}, true},
  };
  for (const Case& c : cases) runCase(c);
}

// The single-unbounded-term steps called on their own.
TEST(SumRulesTest, LoneUnboundedTermsAreBoundedByTheOthers) {
  struct StepCase {
    const char* name;
    bool isFloat;
    // Selects the step for a lone term without an upper limit (true) or without a lower one
    // (false).
    bool above;
    DoubleInterval node;
    DoubleInterval lone;
    DoubleInterval other;
    DoubleInterval loneAfter;
  };
  // An upper limit is the node's maximum minus the other's minimum, 10 - 3 = 7; a lower limit is
  // the node's minimum minus the other's maximum, 0 - 5 = -5. An empty other operand still expects
  // Consistent here, with the lone range unchanged.
  const StepCase cases[] = {
      {"int above", false, true, {0, 10}, {0, kInf}, {3, 5}, {0, 7}},
      {"float above", true, true, {0, 10}, {0, kInf}, {3, 5}, {0, 7}},
      {"int below", false, false, {0, 10}, {-kInf, 0}, {3, 5}, {-5, 0}},
      {"float below", true, false, {0, 10}, {-kInf, 0}, {3, 5}, {-5, 0}},
      {"others unbounded the wrong way give nothing", true, true, {0, 10}, {0, kInf}, {-kInf, 5}, {0, kInf}},
      {"others empty give nothing", false, true, {0, 10}, {0, kInf}, kEmpty, {0, kInf}},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Serves just as input for build, which reads neither the expected result nor the ranges
    // after. The lone term goes first, matching slot 0 passed to the steps below.
    Case shape{c.name, kSum, c.isFloat, 0, {}, {c.lone, c.other}, c.node, kConsistent, c.node, {}};
    Built b;
    build(shape, b);
    // The steps are called directly, so the test sets the rounding direction itself, as runCase
    // does for full propagation.
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    PropagationResult result;
    if (c.isFloat)
      result = c.above ? tightenLoneUnboundedAboveFloat(b.node, 0) : tightenLoneUnboundedBelowFloat(b.node, 0);
    else
      result = c.above ? tightenLoneUnboundedAboveInt(b.node, 0) : tightenLoneUnboundedBelowInt(b.node, 0);
    EXPECT_EQ(result, kConsistent);
    if (c.isFloat) {
      expectFloatRange(b.operands[0], c.loneAfter, "lone operand");
    } else {
      expectRange(b.operands[0], c.loneAfter, "lone operand");
    }
  }
}

}  // namespace
}  // namespace vorlan
