/*
 * Checks the interval that computeFloatBounds derives for a node from its operands, first on cases
 * worked out by hand and then against a brute-force oracle. The usual path is to build a graph,
 * set leaf bounds, switch the rounding mode to downward and compute; the guard must be alive
 * during the computation, because the ends are rounded outward on that assumption.
 * refreshFloatBounds goes one step further and intersects the result into the stored bounds.
 * RandomScalarGraph relies on this: it refreshes each node it adds, so later nodes read bounds
 * that are already narrowed, and the last test compares them with recomputed values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/ranges/NodeRanges.h"
#include "presolve/ranges/RangesTestSupport.h"

namespace vorlan {
namespace scalar_ranges_test {

using namespace ranges_test;

// As a constant part or a weight, NaN leaves the node without a value and its range empty; in the
// oracle it marks a node that is undefined at a point.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr SubValueType kB = subvalue::kBool;
constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kF = subvalue::kFloat;

// One row of the table. Each operand interval becomes a leaf of its own, so equal intervals are
// still independent operands: the product of [-2, 1] and [-2, 1] is [-2, 4], not the [0, 4] of a
// square.
struct ScalarCase {
  const char* name;
  NodeKind kind;
  std::vector<DoubleInterval> operands;
  std::vector<double> coefficients;
  double value;
  DoubleInterval expected;
  // Forces float leaves where whole ends would give integer ones. It matters for infinities and
  // for zero divisors, which integer and float operands treat differently.
  bool floatOperands = false;
};

// A leaf per operand range: float when asked or when an end is fractional.
PNode leafFor(PDag& dag, DoubleInterval b, bool asFloat) {
  // Infinite ends and the empty interval count as whole, so [inf, inf] becomes an integer leaf
  // unless float is asked for. The range [0, 0.1] has a fractional end and becomes a float.
  const bool integral = b.isEmpty() || ((std::isinf(b.lo) || b.lo == std::floor(b.lo)) &&
                                        (std::isinf(b.hi) || b.hi == std::floor(b.hi)));
  return asFloat || !integral ? addLeaf(dag, b, kF, kind::kFloat) : addLeaf(dag, b);
}

// The node has a float result whatever its kind, so the range comes back without rounding to
// integers. The guard starts after the graph is built and ends on return; the node's stored bounds
// are not touched.
DoubleInterval rangeOf(const ScalarCase& c) {
  PDag dag;
  const PNode n = dag.addNode(c.kind, kF);
  for (DoubleInterval b : c.operands) n.addOperand(leafFor(dag, b, c.floatOperands));
  for (double w : c.coefficients) n.addCoefficient(w);
  dag.setValue(n.index, c.value);
  RoundingModeGuard down(RoundingModeGuard::kDownward);
  return n.computeFloatBounds();
}

// Computes the expected upper end of tan over [0, 1]. The tangent is taken in nearest mode and
// moved up by one double, so that it does not depend on the mode of the caller; the table compares
// ends exactly, so the last bit counts.
double tanOneUp() {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  return nextUp(std::tan(1.0));
}

TEST(ScalarRangesTest, EachScalarKindGivesItsRangeFromTheOperandBounds) {
  using namespace kind;
  // The fifth field is the constant part, which takes part in the result: -inf is neutral for a
  // maximum, +inf for a minimum, 1 for a product and 0 for a sum. With weights 2 and -1, the
  // operands [1, 3] and [0, 4] become [2, 6] and [-4, 0], so scalar_max gives [2, 6] and
  // scalar_min [-4, 0]. The ceiling of 1.0000001 is 1 because rounding kinds allow a small
  // tolerance.
  const ScalarCase cases[] = {
      {"constant", kConstant, {}, {}, 3, {3, 3}},
      {"constant NaN", kConstant, {}, {}, kNaN, kEmpty},
      {"abs", kAbs, {{-3, 2}}, {}, 0, {0, 3}},
      {"distance", kDistance, {{0, 2}, {5, 6}}, {}, 0, {3, 6}},
      {"not open", kNot, {{0, 1}}, {}, 0, {0, 1}},
      {"not true", kNot, {{1, 1}}, {}, 0, {0, 0}},
      {"and", kAnd, {{0, 1}, {1, 1}}, {}, 0, {0, 1}},
      {"and empty operand", kAnd, {{0, 1}, kEmpty}, {}, 0, kEmpty},
      {"or", kOr, {{0, 0}, {0, 1}}, {}, 0, {0, 1}},
      {"max", kMax, {{1, 3}, {2, 5}}, {}, -kInf, {2, 5}},
      {"max NaN constant", kMax, {{1, 3}}, {}, kNaN, kEmpty},
      {"min", kMin, {{1, 3}, {2, 5}}, {}, kInf, {1, 3}},
      {"min with constant", kMin, {{1, 3}, {5, 6}}, {}, 2, {1, 2}},
      {"scalar_max", kScalarMax, {{1, 3}, {0, 4}}, {2, -1}, -kInf, {2, 6}},
      {"scalar_min", kScalarMin, {{1, 3}, {0, 4}}, {2, -1}, kInf, {-4, 0}},
      {"scalar_max NaN weight", kScalarMax, {{1, 3}}, {kNaN}, -kInf, kEmpty},
      {"sum", kSum, {{0, 2}, {3, 4}}, {}, 1, {4, 7}},
      {"scalar_sum", kScalarSum, {{0, 1}, {1, 2}}, {2, -3}, 0, {-6, -1}},
      {"product", kProduct, {{-2, 1}, {-2, 1}}, {}, 1, {-2, 4}},
      {"product with constant", kProduct, {{1, 2}, {3, 4}}, {}, 2, {6, 16}},
      {"xor fixed", kXor, {{1, 1}, {1, 1}}, {}, 0, {0, 0}},
      {"xor open", kXor, {{0, 1}, {1, 1}}, {}, 0, {0, 1}},
      {"xor odd", kXor, {{1, 1}, {0, 0}}, {}, 0, {1, 1}},
      {"xor negative", kXor, {{0, 0}}, {}, -1, {-1, -1}},
      {"xor empty", kXor, {kEmpty}, {}, 0, kEmpty},
      {"modulo", kModulo, {{7, 7}, {3, 3}}, {}, 0, {1, 1}},
      {"divide", kDoubleDivide, {{6, 6}, {2, 3}}, {}, 0, {2, 3}},
      {"divide zero by int with zero low end", kDoubleDivide, {{0, 0}, {0, 2}}, {}, 0, {0, 0}},
      {"divide zero by int zero", kDoubleDivide, {{0, 0}, {0, 0}}, {}, 0, kEmpty},
      {"divide zero by int with zero high end", kDoubleDivide, {{0, 0}, {-3, 0}}, {}, 0, {0, 0}},
      {"ceil", kDoubleCeil, {{1.0000001, 2}}, {}, 0, {1, 2}},
      {"ceil beyond int64", kDoubleCeil, {{1e19, 2e19}}, {}, 0, kEmpty},
      {"floor", kDoubleFloor, {{1.5, 2.5}}, {}, 0, {1, 2}},
      {"floor unbounded", kDoubleFloor, {{-kInf, 2.5}}, {}, 0, {-kInf, 2}},
      {"round", kDoubleRound, {{0.5, 1.49}}, {}, 0, {1, 1}},
      {"sqrt", kDoubleSqrt, {{4, 9}}, {}, 0, {2, 3}},
      {"cos range", kDoubleCos, {{0, 0.1}}, {}, 0, {-1, 1}},
      {"cos point", kDoubleCos, {{0, 0}}, {}, 0, {1, 1}},
      {"sin point", kDoubleSin, {{0, 0}}, {}, 0, {0, 0}},
      {"cos at infinity", kDoubleCos, {{kInf, kInf}}, {}, 0, kEmpty, true},
      // An integer's infinity is read as the number 2^63 by a double kind.
      {"cos of the integer infinity", kDoubleCos, {{kInf, kInf}}, {}, 0,
       {std::cos(9223372036854775808.0), std::cos(9223372036854775808.0)}},
      {"div by the integer infinity", kDoubleDivide, {{1, 1}, {kInf, kInf}}, {}, 0,
       {1 / 9223372036854775808.0, 1 / 9223372036854775808.0}},
      {"tan point", kDoubleTan, {{0, 0}}, {}, 0, kAll},
      {"tan wide", kDoubleTan, {{0, 4}}, {}, 0, kAll},
      {"tan over a pole", kDoubleTan, {{1, 2}}, {}, 0, kAll},
      {"tan", kDoubleTan, {{0, 1}}, {}, 0, {0, tanOneUp()}},
      {"if true", kIf, {{1, 1}, {2, 3}, {5, 6}}, {}, 0, {2, 3}},
      {"if false", kIf, {{0, 0}, {2, 3}, {5, 6}}, {}, 0, {5, 6}},
      {"if open", kIf, {{0, 1}, {2, 3}, {5, 6}}, {}, 0, {2, 6}},
      {"if open, then empty", kIf, {{0, 1}, kEmpty, {5, 6}}, {}, 0, {5, 6}},
      {"if empty condition", kIf, {kEmpty, {2, 3}, {5, 6}}, {}, 0, kEmpty},
      {"eq points", kEq, {{3, 3}, {3, 3}}, {}, 0, {1, 1}},
      {"eq disjoint", kDoubleEq, {{1, 2}, {3, 4}}, {}, 0, {0, 0}},
      {"eq overlapping", kEq, {{1, 3}, {3, 4}}, {}, 0, {0, 1}},
      {"eq empty side", kEq, {kEmpty, {3, 4}}, {}, 0, kEmpty},
      {"neq disjoint", kNeq, {{1, 2}, {3, 4}}, {}, 0, {1, 1}},
      {"neq points", kDoubleNeq, {{3, 3}, {3, 3}}, {}, 0, {0, 0}},
      {"geq sure", kGeq, {{3, 5}, {1, 3}}, {}, 0, {1, 1}},
      {"geq never", kDoubleGeq, {{1, 2}, {3, 4}}, {}, 0, {0, 0}},
      {"gt open", kGt, {{3, 5}, {1, 3}}, {}, 0, {0, 1}},
      {"gt sure", kDoubleGt, {{4, 5}, {1, 3}}, {}, 0, {1, 1}},
      {"leq sure", kLeq, {{0, 1}, {2, 3}}, {}, 0, {1, 1}},
      {"leq open", kDoubleLeq, {{0, 5}, {2, 3}}, {}, 0, {0, 1}},
      {"lt never", kLt, {{4, 5}, {1, 4}}, {}, 0, {0, 0}},
      {"lt sure", kDoubleLt, {{0, 1}, {2, 3}}, {}, 0, {1, 1}},
      {"integer decision", kInteger, {}, {}, 0, kAll},
  };
  for (const ScalarCase& c : cases) {
    const DoubleInterval r = rangeOf(c);
    // The comparison has no tolerance. A rule that becomes tighter or looser by one double fails
    // here, even if its range is still valid.
    EXPECT_TRUE(sameInterval(r, c.expected)) << c.name << ": " << text(r) << " instead of " << text(c.expected);
  }
}

TEST(ScalarRangesTest, AFloatDivisorKeepsItsZeroEnd) {
  // The last field makes both leaves float. Over integer leaves the same two ranges give an empty
  // interval, because a zero end of an integer divisor is cut off and nothing remains.
  const ScalarCase c{"", kind::kDoubleDivide, {{0, 0}, {0, 0}}, {}, 0, {}, true};
  // 0 / 0 over doubles is not cut: the divisor is not integer.
  EXPECT_FALSE(rangeOf(c).isEmpty());
}

// With x in [0, 5] on both sides, the bounds alone leave a comparison open at [0, 1]. What decides
// it is that both operands are the same node.
TEST(ScalarRangesTest, TheSameOperandTwiceDecidesAComparisonUnlessTheNodeIsFailable) {
  struct Case {
    NodeKind kind;
    bool failable;
    DoubleInterval expected;
  };
  // Equality is decided as 1 even on a failable node, while kNeq, kLt and kDoubleLeq stay open at
  // [0, 1] when failable. An undefined x is the case that separates them, so the flag has to be
  // set on the node before its range is computed.
  const Case cases[] = {
      {kind::kEq, true, {1, 1}},      {kind::kEq, false, {1, 1}},    {kind::kNeq, false, {0, 0}},
      {kind::kNeq, true, {0, 1}},     {kind::kLt, false, {0, 0}},    {kind::kLt, true, {0, 1}},
      {kind::kGt, false, {0, 0}},     {kind::kGeq, false, {1, 1}},   {kind::kLeq, false, {1, 1}},
      {kind::kDoubleLeq, true, {0, 1}},
  };
  for (const Case& c : cases) {
    PDag dag;
    const PNode x = addLeaf(dag, {0, 5});
    const PNode n = addNode(dag, c.kind, kB, {x, x});
    n.setFailable(c.failable);
    RoundingModeGuard down(RoundingModeGuard::kDownward);
    EXPECT_TRUE(sameInterval(n.computeFloatBounds(), c.expected))
        << kernelKindName(c.kind) << (c.failable ? " failable" : "") << ": " << text(n.computeFloatBounds());
  }
}

TEST(ScalarRangesTest, ARepeatedFactorIsBoundedAsAPower) {
  PDag dag;
  const PNode x = addLeaf(dag, {-2, 1});
  const PNode three = dag.addIntConstant(3);
  // The square of [-2, 1] is [0, 4], and times 3 this is [0, 12]. Multiplying the factors as if
  // they were independent would start from [-2, 4] and give [-6, 12].
  const PNode n = addNode(dag, kind::kProduct, kI, {x, x, three}, {}, 1);
  RoundingModeGuard down(RoundingModeGuard::kDownward);
  EXPECT_TRUE(sameInterval(n.computeFloatBounds(), {0, 12})) << text(n.computeFloatBounds());
  // The expected [-8, 4] contains the exact range of the cube, [-8, 1], but is wider. It equals
  // the square's [0, 4] multiplied by the remaining factor [-2, 1].
  const PNode cube = addNode(dag, kind::kProduct, kI, {x, x, x}, {}, 1);
  EXPECT_TRUE(sameInterval(cube.computeFloatBounds(), {-8, 4})) << text(cube.computeFloatBounds());
}

TEST(ScalarRangesTest, ThePowerFormFlattensNestedProductsAndMultipliesTheFixedFactors) {
  PDag dag;
  const PNode x = addLeaf(dag, {-2, 1});
  const PNode y = addLeaf(dag, {0, 4});
  const PNode two = dag.addIntConstant(2);
  const PNode inner = addNode(dag, kind::kProduct, kI, {x, two}, {}, 1);
  // The nested form is 3 * (1 * x * 2) * x. The fixed factors multiply to 3 * 2 = 6 and x occurs
  // twice, once at each level, so the form is 6 * x^2.
  const PNode outer = addNode(dag, kind::kProduct, kI, {inner, x}, {}, 3);
  const ProductPowerForm form = outer.detectProductPower();
  EXPECT_TRUE(form.found);
  EXPECT_EQ(form.coefficient, 6);
  EXPECT_EQ(form.exponent, 2);
  EXPECT_EQ(form.base, x);
  // No power form is reported for two different open factors, for a zero constant part, or for a
  // base that occurs once.
  EXPECT_FALSE(addNode(dag, kind::kProduct, kI, {x, y}, {}, 1).detectProductPower().found);
  EXPECT_FALSE(addNode(dag, kind::kProduct, kI, {x, x}, {}, 0).detectProductPower().found);
  EXPECT_FALSE(addNode(dag, kind::kProduct, kI, {x, two}, {}, 1).detectProductPower().found);
}

// A double product reads an integer infinity as the number 2^63, and an
// integer product under it saturates on its own: it is a factor of the
// double product, not melted into its power form.
TEST(ScalarRangesTest, ThePowerFormOfADoubleProductReadsIntegerFactorsAsDoubles) {
  constexpr double kTwoTo63 = 0x1p63;
  PDag dag;
  const PNode x = addLeaf(dag, {0, 3});
  // The largest int64 is the integer infinity. Read as a double infinity it would make the
  // coefficient infinite, which the finiteness check below rules out.
  const PNode infinity = dag.addIntConstant(INT64_MAX);
  RoundingModeGuard down(RoundingModeGuard::kDownward);
  const PNode flat = addNode(dag, kind::kProduct, kF, {infinity, x, x}, {}, -1e-7);
  const ProductPowerForm form = flat.detectProductPower();
  ASSERT_TRUE(form.found);
  EXPECT_EQ(form.base, x);
  EXPECT_EQ(form.exponent, 2);
  EXPECT_TRUE(std::isfinite(form.coefficient)) << form.coefficient;
  // The coefficient is kept as a range as well as a number, because the product of the fixed
  // factors may be rounded. The range has to enclose the product whichever way that rounding went.
  EXPECT_LE(form.coefficientRange.lo, -1e-7 * kTwoTo63);
  EXPECT_GE(form.coefficientRange.hi, -1e-7 * kTwoTo63);
  const DoubleInterval flatRange = flat.computeFloatBounds();
  // At x = 3 the value is 9 * -1e-7 * 2^63, and at x = 0 it is 0. The range must reach both and
  // still have a finite low end.
  EXPECT_LE(flatRange.lo, -9e-7 * kTwoTo63) << text(flatRange);
  EXPECT_GE(flatRange.hi, 0) << text(flatRange);
  EXPECT_TRUE(std::isfinite(flatRange.lo)) << text(flatRange);

  // -1e-7 * (intinf * x * x) with x in [1, 1]: the inner product is intinf,
  // read as 2^63 by the outer one.
  const PNode one = addLeaf(dag, {1, 1});
  const PNode inner = addNode(dag, kind::kProduct, kI, {one, one}, {}, std::numeric_limits<double>::infinity());
  // addNode leaves bounds at their defaults, and the outer product reads the bounds of its factor,
  // so they are set by hand.
  inner.setBounds({0, std::numeric_limits<double>::infinity()});
  const PNode outer = addNode(dag, kind::kProduct, kF, {inner}, {}, -1e-7);
  // Flattening would find the leaf twice and report a power. The integer product has to stay a
  // factor, since it saturates before the double product sees it.
  EXPECT_FALSE(outer.detectProductPower().found);
  const DoubleInterval outerRange = outer.computeFloatBounds();
  EXPECT_TRUE(outerRange.contains(-1e-7 * kTwoTo63)) << text(outerRange);
  const PNode free = addLeaf(dag, {0, 3});
  // With a factor in [0, 3] the inner product is either 0 or the integer infinity, so the outer
  // range has to hold both 0 and -1e-7 * 2^63.
  const PNode square = addNode(dag, kind::kProduct, kI, {free, free}, {}, std::numeric_limits<double>::infinity());
  square.setBounds({0, std::numeric_limits<double>::infinity()});
  const DoubleInterval squareRange = addNode(dag, kind::kProduct, kF, {square}, {}, -1e-7).computeFloatBounds();
  EXPECT_TRUE(squareRange.contains(-1e-7 * kTwoTo63)) << text(squareRange);
  EXPECT_TRUE(squareRange.contains(0)) << text(squareRange);
}

TEST(ScalarRangesTest, FunctionArgumentsReadTheirOwnBoundsAndPiecewiseItsOutputs) {
  PDag dag;
  // A function argument returns its own bounds as its computed range. An integer decision differs:
  // its computed range is the whole line, as the table above expects.
  const PNode arg = addLeaf(dag, {2, 5}, kI, kind::kFunArg);
  const PNode flag = addLeaf(dag, {0, 1}, kB, kind::kFunArg);
  const PNode xs = addNode(dag, kind::kConstArray, kF, {}, {0, 1, 2});
  const PNode ys = addNode(dag, kind::kConstArray, kF, {}, {4, -1.5, 3});
  const PNode at = addLeaf(dag, {0, 2}, kF, kind::kFloat);
  // The argument covers all three breakpoints, so the range runs from the smallest to the largest
  // output: 4, -1.5 and 3 give [-1.5, 4].
  const PNode piecewise = addNode(dag, kind::kPiecewise, kF, {xs, ys, at});
  const PNode none = addLeaf(dag, kEmpty, kF, kind::kFloat);
  // An argument without a value leaves the function without one, whatever its outputs are.
  const PNode deadPiecewise = addNode(dag, kind::kPiecewise, kF, {xs, ys, none});
  RoundingModeGuard down(RoundingModeGuard::kDownward);
  EXPECT_TRUE(sameInterval(arg.computeFloatBounds(), {2, 5}));
  EXPECT_TRUE(sameInterval(flag.computeFloatBounds(), {0, 1}));
  EXPECT_TRUE(sameInterval(piecewise.computeFloatBounds(), {-1.5, 4}));
  EXPECT_TRUE(deadPiecewise.computeFloatBounds().isEmpty());
}

// A family of `k` sets over `n` values, each counted in [0, n], under a
// structure node of `structure` kind fixed to `fixed`.
struct CountedFamily {
  // The struct owns the graph that its handles refer to, so counts and structure are usable only
  // as long as the struct lives.
  PDag dag;
  std::vector<PNode> counts;
  PNode structure;
  CountedFamily(std::int64_t n, int k, NodeKind structureKind, DoubleInterval fixed) {
    const PNode family = addCollectionFamily(dag, n);
    for (int i = 0; i < k; ++i) {
      const PNode set = addCollectionDecision(dag, kind::kSet, n);
      // This edge lets a count find the structure: from the count to its set, on to the family
      // that holds the set, and from there to the node over the family.
      family.addOperand(set);
      const PNode count = addNode(dag, kind::kCount, kI, {set});
      // The bounds are given directly because no refresh runs here; the sums in the tests read
      // them as they stand.
      count.setBounds({0, static_cast<double>(n)});
      counts.push_back(count);
    }
    structure = addNode(dag, structureKind, kB, {family});
    // The structure is enforced only when fixed at [1, 1]. With [0, 1] it may be false and says
    // nothing about the counts.
    structure.setBounds(fixed);
  }
};

TEST(ScalarRangesTest, CountsOverAStructuredFamilyAreBoundedByItsUniverse) {
  struct Case {
    const char* name;
    NodeKind structure;
    DoubleInterval fixed;
    std::vector<int> counted;  // which sets, by position, repeats allowed
    bool weighted;
    DoubleInterval expected;
  };
  // Three disjoint sets that fill ten values have counts adding to exactly 10, but with one set
  // left out only "at most 10" is known. Counting set 0 twice adds one more count in [0, 10],
  // hence [10, 20]. A cover reaches at least 10 and, since sets may overlap, at most 3 * 10. The
  // last row is not matched to the structure, so four separate counts give [0, 40].
  const Case cases[] = {
      {"partition, every set", kind::kPartition, {1, 1}, {0, 1, 2}, false, {10, 10}},
      {"partition, weighted", kind::kPartition, {1, 1}, {0, 1, 2}, true, {10, 10}},
      {"partition, two of three", kind::kPartition, {1, 1}, {0, 1}, false, {0, 10}},
      {"partition, one set twice", kind::kPartition, {1, 1}, {0, 0, 1, 2}, false, {10, 20}},
      {"disjoint", kind::kDisjoint, {1, 1}, {0, 1, 2}, false, {0, 10}},
      {"cover", kind::kCover, {1, 1}, {0, 1, 2}, false, {10, 30}},
      {"partition not enforced", kind::kPartition, {0, 1}, {0, 1, 2}, false, {0, 30}},
      {"weighted, a set twice", kind::kPartition, {1, 1}, {0, 0, 1, 2}, true, {0, 40}},
  };
  for (const Case& c : cases) {
    CountedFamily f(10, 3, c.structure, c.fixed);
    const PNode sum = f.dag.addNode(c.weighted ? kind::kScalarSum : kind::kSum, kI);
    for (int i : c.counted) {
      sum.addOperand(f.counts[static_cast<std::size_t>(i)]);
      // Weights of 1 keep the value of the plain sum, so the weighted rows test the recognition of
      // the structure and not the arithmetic.
      if (c.weighted) sum.addCoefficient(1);
    }
    RoundingModeGuard down(RoundingModeGuard::kDownward);
    EXPECT_TRUE(sameInterval(sum.computeFloatBounds(), c.expected))
        << c.name << ": " << text(sum.computeFloatBounds());
  }
}

TEST(ScalarRangesTest, TheFirstStructureFoundIsTheOneMatched) {
  CountedFamily f(10, 2, kind::kPartition, {1, 1});
  // An empty handle is an output: the first successful call fills it with the structure found. A
  // handle that is already set is a requirement, and later calls succeed only for counts under
  // that same structure.
  PNode structure;
  EXPECT_TRUE(f.counts[0].checkCollectionOperand(structure));
  EXPECT_EQ(structure, f.structure);
  EXPECT_TRUE(f.counts[1].checkCollectionOperand(structure));
  PNode other = f.counts[0];  // not a structure: matches nothing
  EXPECT_FALSE(f.counts[1].checkCollectionOperand(other));
  // This count has an integer leaf as its operand, not a set in a family, so there is no structure
  // to find.
  const PNode plain = f.dag.addNode(kind::kCount, kI);
  plain.addOperand(addLeaf(f.dag, {0, 3}));
  PNode none;
  EXPECT_FALSE(plain.checkCollectionOperand(none));
}

TEST(ScalarRangesTest, RefreshIntersectsTheBoundsRoundedAndClampedByType) {
  PDag dag;
  const PNode x = addLeaf(dag, {-2.5, 1}, kF, kind::kFloat);
  // The absolute value of [-2.5, 1] is [0, 2.5]. The node is an integer, so the upper end is
  // rounded down to 2 before it is stored.
  const PNode a = addNode(dag, kind::kAbs, kI, {x});
  const PNode y = addLeaf(dag, {-3, 5});
  const PNode m = addNode(dag, kind::kMax, kB, {y}, {}, -kInf);
  RoundingModeGuard down(RoundingModeGuard::kDownward);
  EXPECT_TRUE(a.refreshFloatBounds());
  EXPECT_TRUE(sameInterval(a.getBounds(), {0, 2})) << text(a.getBounds());
  // A second refresh finds the same range and returns false; the result tells whether the bounds
  // changed, not whether the computation succeeded.
  EXPECT_FALSE(a.refreshFloatBounds());
  EXPECT_FALSE(m.refreshFloatBounds());  // [-3, 5] clamped to the bool range it already has
  EXPECT_TRUE(sameInterval(m.getBounds(), {0, 1}));
  // The maximum is now in [-3, -1], which has no point in common with the bool range [0, 1], so
  // the stored bounds become empty and that counts as a change.
  y.setBounds({-3, -1});
  EXPECT_TRUE(m.refreshFloatBounds());
  EXPECT_TRUE(m.getBounds().isEmpty());
}

TEST(ScalarRangesTest, IntegerBoundsAreStoredInTheSaturatedEncoding) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  PDag dag;
  const PNode x = addLeaf(dag, {0, 1});
  EXPECT_TRUE(x.setIntBounds(-kMax, 5));
  EXPECT_TRUE(sameInterval(x.getBounds(), {-kInf, 5}));
  EXPECT_FALSE(x.setIntBounds(-kMax, 5));
  // The call replaces the bounds and does not intersect: the upper end goes from 5 back to
  // infinity. tightenWithIntBounds is the call that only narrows.
  EXPECT_TRUE(x.setIntBounds(3, kMax));
  EXPECT_TRUE(sameInterval(x.getBounds(), {3, kInf}));
  // Here the encoded infinities are in crossed order, which is stored as an empty interval.
  EXPECT_TRUE(x.setIntBounds(kMax, -kMax));
  EXPECT_TRUE(x.getBounds().isEmpty());
}

// Integer sums and products at magnitudes 2^53 to 2^62 of either sign,
// whose exact values are not doubles: each range holds the exact value and
// its nearest double (the local search's), and stays finite. The weighted
// sums have terms past the int64 range whose total is within it, as a
// product distributed over a sum leaves them: 2 x1 + 2 x2 + 1 with x1 =
// 2^62 + 2^(k-1) and x2 = -2^62 is 2^k + 1, once read from its saturated
// terms (+inf and -inf) as an empty range. The expected values of the sums
// are written out as well, so that the check reads the operands as meant.
TEST(ScalarRangesTest, IntegerSumsAndProductsPast2To53HoldTheirExactValues) {
  using Wide = __int128;
  // Standard streams do not print a 128-bit integer, so the digits are taken one by one. The
  // remainder has the sign of v, so each digit is negated and v itself is not, which would
  // overflow at the lowest value. The loop runs at least once, so zero prints as 0.
  const auto asText = [](Wide v) {
    const bool negative = v < 0;
    std::string digits;
    do {
      const int d = static_cast<int>(v % 10);
      digits.insert(digits.begin(), static_cast<char>('0' + (d < 0 ? -d : d)));
      v /= 10;
    } while (v != 0);
    return negative ? "-" + digits : digits;
  };
  // At k = 62 the largest operand is 2^62 + 2^61, still within int64, while twice that is beyond
  // it. A larger k would put the operands themselves out of range.
  for (int k = 53; k <= 62; ++k) {
    for (const double s : {1.0, -1.0}) {
      const double big = std::ldexp(1.0, 62);
      const double half = std::ldexp(1.0, k - 1);
      // 2^(k-2) plus its lowest bit: three times it is not a double past 2^53.
      const double odd = std::ldexp(1.0, k - 2) + std::ldexp(1.0, std::max(0, k - 54));
      struct Case {
        const char* form;
        NodeKind kind;
        std::vector<DoubleInterval> operands;
        std::vector<double> coefficients;
        double value;
        // Zero means that no value is written out for this form; the loop below then relies on its
        // own 128-bit evaluation.
        Wide exact;  // the value at the operands' upper ends
      };
      const Wide sk = static_cast<Wide>(s) * (static_cast<Wide>(1) << k);
      // In the second form the terms are 3 * s * 2^(k-1), -s * 2^62 and 5, and the constant is -7,
      // so the fixed part is 5 - 7 = -2. The forms that range have an operand with a low end 4096
      // or 8192 below its upper end.
      const Case cases[] = {
          {"2 x1 + 2 x2 + 1", kind::kScalarSum, {{s * (big + half), s * (big + half)}, {-s * big, -s * big}},
           {2, 2}, s, sk + static_cast<Wide>(s)},
          {"3 x1 - x2 + x3 - 7", kind::kScalarSum,
           {{s * half, s * half}, {s * big, s * big}, {5, 5}}, {3, -1, 1}, -7,
           3 * (sk / 2) - static_cast<Wide>(s) * (static_cast<Wide>(1) << 62) - 2},
          {"x1 + x2 + 3, x1 ranging", kind::kScalarSum,
           {{s * big - 4096, s * big}, {-s * half, -s * half}}, {1, 1}, 3, 0},
          {"3 x1", kind::kProduct, {{s * odd, s * odd}}, {}, 3, 0},
          {"x1 x2, x1 = -3", kind::kProduct, {{-s * 3, -s * 3}, {odd, odd}}, {}, 1, 0},
          {"-1 x1 x2, x2 ranging", kind::kProduct, {{5, 5}, {s * odd - 8192, s * odd}}, {}, -1, 0},
      };
      for (const Case& c : cases) {
        PDag dag;
        const PNode n = dag.addNode(c.kind, kI);
        // The exact value starts from the node's constant part and is accumulated in 128 bits,
        // because single terms such as 2 * (2^62 + 2^61) do not fit in 64.
        Wide exact = static_cast<Wide>(c.value);
        for (std::size_t i = 0; i < c.operands.size(); ++i) {
          n.addOperand(addLeaf(dag, c.operands[i]));
          if (!c.coefficients.empty()) n.addCoefficient(c.coefficients[i]);
          // Only the upper ends are evaluated. They are values the operands can take, so the range
          // has to contain the result even where an operand ranges.
          const Wide x = static_cast<Wide>(static_cast<std::int64_t>(c.operands[i].hi));
          const Wide w = c.coefficients.empty() ? 1 : static_cast<Wide>(c.coefficients[i]);
          exact = c.kind == kind::kProduct ? exact * x : exact + w * x;
        }
        if (c.exact != 0) {
          ASSERT_EQ(asText(exact), asText(c.exact)) << c.form << " at k = " << k;
        }
        dag.setValue(n.index, c.value);
        RoundingModeGuard down(RoundingModeGuard::kDownward);
        const DoubleInterval r = n.computeFloatBounds();
        const double nearest = static_cast<double>(exact);
        std::ostringstream instance;
        instance << c.form << " at k = " << k << ", sign " << s << ": exact " << asText(exact) << ", range "
                 << text(r);
        ASSERT_FALSE(r.isEmpty()) << instance.str();
        EXPECT_LE(r.lo, nearest) << instance.str();
        EXPECT_GE(r.hi, nearest) << instance.str();
        // This stops the test before the casts below, since converting an infinity to an integer
        // is undefined.
        ASSERT_TRUE(std::isfinite(r.lo) && std::isfinite(r.hi)) << instance.str();
        EXPECT_TRUE(static_cast<Wide>(r.lo) <= exact && exact <= static_cast<Wide>(r.hi)) << instance.str();
      }
    }
  }
}

TEST(ScalarRangesTest, KindsWithoutARuleAndUnknownCodesGiveTheWholeLine) {
  PDag dag;
  const PNode x = addLeaf(dag, {0, 3});
  const PNode n = addNode(dag, kind::kAbs, kI, {x});
  // Overwrites the kind with a code past the last known one. The operand stays in place, so only
  // the missing rule can explain the whole line as the result.
  dag.setTypeColumns(n.index, static_cast<NodeKind>(kMaxNodeKind + 1), kI);
  EXPECT_TRUE(sameInterval(n.computeFloatBounds(), kAll));
  // An integer decision has no operands to derive a range from, so its computed range is the whole
  // line although its stored bounds are [0, 3].
  EXPECT_TRUE(sameInterval(x.computeFloatBounds(), kAll));
}

// --- Soundness oracle ---

// A random graph of scalar kinds over small decisions; every node's value
// is recomputed from its meaning at every point of the decisions.
class RandomScalarGraph {
public:
  // Decisions come first, then constants, then the random nodes, so an operand has a lower index
  // than its user. The domains are small to keep full enumeration cheap: at most 7 * 7 * 2 * 7 =
  // 686 points.
  explicit RandomScalarGraph(std::uint32_t seed) : rng_(seed) {
    decisions_.push_back(addLeaf(dag_, interval(-3, 3)));
    decisions_.push_back(addLeaf(dag_, interval(-2, 4)));
    decisions_.push_back(addLeaf(dag_, {0, 1}, kB, kind::kBoolean));
    decisions_.push_back(addLeaf(dag_, {-1.5, 1.5}, kF, kind::kFloat));
    for (PNode d : decisions_) nodes_.push_back(d);
    for (double c : {0.5, -1.5, 2.0}) nodes_.push_back(dag_.addFloatConstant(c));
    const int extra = pick(3, 6);
    for (int i = 0; i < extra; ++i) addRandomNode();
  }

  PDag& dag() { return dag_; }
  const std::vector<PNode>& decisions() const { return decisions_; }

  // The node values at one point; NaN stands for "undefined".
  std::vector<double> evaluate(const std::vector<double>& point) {
    // One pass in index order is enough, because operands precede their users. A point lists its
    // coordinates in the order of decisions_, and a node that gets no value stays NaN.
    std::vector<double> v(dag_.nodeCount(), kNaN);
    for (std::size_t i = 0; i < decisions_.size(); ++i) v[decisions_[i].index] = point[i];
    for (std::uint32_t i = 0; i < dag_.nodeCount(); ++i) {
      const PNode n = dag_.node(i);
      if (n.type() == kind::kConstant) v[i] = n.value();
      if (n.operandCount() > 0) v[i] = valueOf(n, v);
    }
    return v;
  }

private:
  DoubleInterval interval(int lo, int hi) {
    const int a = pick(lo, hi);
    const int b = pick(lo, hi);
    return {static_cast<double>(std::min(a, b)), static_cast<double>(std::max(a, b))};
  }
  // Both ends are included. The standard does not fix how the distribution maps generator output,
  // so a seed gives the same graph only with the same standard library.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  PNode any() { return nodes_[static_cast<std::size_t>(pick(0, static_cast<int>(nodes_.size()) - 1))]; }
  // Asked for no bool, it returns any node that is not float, bools included. The boolean decision
  // is in the pool from the start, so the list is never empty and the index range below is valid.
  PNode withType(bool wantBool) {
    std::vector<PNode> fit;
    for (PNode n : nodes_) {
      const bool isBool = n.subValueType() == kB;
      const bool isInt = n.subValueType() != kF;
      if (wantBool ? isBool : isInt) fit.push_back(n);
    }
    return fit[static_cast<std::size_t>(pick(0, static_cast<int>(fit.size()) - 1))];
  }
  // Decides the type of a result. A node marked integer has its bounds rounded to integers, so
  // giving that type to a node with fractional values would cut values off.
  static bool allInt(std::initializer_list<PNode> xs) {
    for (PNode x : xs) {
      if (x.subValueType() == kF) return false;
    }
    return true;
  }

  void add(NodeKind k, SubValueType sub, std::initializer_list<PNode> ops, std::initializer_list<double> w = {},
           double c = 0) {
    const PNode n = addNode(dag_, k, sub, ops, w, c);
    n.setFailable(false);
    {
      // The block restores the rounding mode right after the refresh, so that later evaluation of
      // the node values does not run with downward rounding.
      RoundingModeGuard down(RoundingModeGuard::kDownward);
      n.refreshFloatBounds();
    }
    nodes_.push_back(n);
  }

  void addRandomNode() {
    using namespace kind;
    // The draws are independent and may return the same node, so correlated operands occur here
    // too. They are made before the kind is chosen, whether or not that kind uses them.
    const PNode a = any();
    const PNode b = any();
    const PNode e = any();
    const PNode i = withType(false);
    const PNode j = withType(false);
    const SubValueType ab = allInt({a, b}) ? kI : kF;
    const SubValueType abe = allInt({a, b, e}) ? kI : kF;
    const SubValueType ai = allInt({a, i}) ? kI : kF;
    // 27 has no case of its own and reaches the default, which compares a node with itself: kLt on
    // a node that is not failable is decided as 0.
    switch (pick(0, 27)) {
      case 0: add(kAbs, allInt({a}) ? kI : kF, {a}); break;
      case 1: add(kDistance, ab, {a, b}); break;
      case 2: add(kNot, kB, {withType(true)}); break;
      case 3: add(kAnd, kB, {withType(true), withType(true)}); break;
      case 4: add(kOr, kB, {withType(true), withType(true)}); break;
      // Half of the time the constant is neutral and the operands alone decide; otherwise a small
      // constant takes part as well.
      case 5: add(kMax, ab, {a, b}, {}, pick(0, 1) == 0 ? -kInf : pick(-2, 2)); break;
      case 6: add(kMin, ab, {a, b}, {}, pick(0, 1) == 0 ? kInf : pick(-2, 2)); break;
      case 7: add(kScalarMax, ab, {a, b}, {double(pick(-2, 2)), double(pick(-2, 2))}, -kInf); break;
      case 8: add(kScalarMin, ab, {a, b}, {double(pick(-2, 2)), double(pick(-2, 2))}, kInf); break;
      case 9: add(kSum, abe, {a, b, e}, {}, pick(-2, 2)); break;
      case 10: add(kScalarSum, ab, {a, b}, {double(pick(-3, 3)), double(pick(-3, 3))}, pick(-2, 2)); break;
      case 11: add(kProduct, ab, {a, b}, {}, pick(-2, 2)); break;
      case 12: add(kProduct, allInt({a}) ? kI : kF, {a, a, a}, {}, pick(1, 2)); break;
      // Neither 0.1 nor 0.3 is exact in binary, so the fixed factors have to be multiplied with
      // outward rounding or the range misses values by one double.
      case 26: add(kProduct, kF, {a, a, dag_.addFloatConstant(0.1)}, {}, 0.3); break;
      case 13: add(kXor, kI, {withType(true), withType(true)}, {}, pick(0, 2)); break;
      case 14: add(kModulo, kI, {i, j}); break;
      case 15: add(kDoubleDivide, kF, {a, b}); break;
      // Adds to the kind code, so this and the two similar cases depend on three consecutive
      // codes. A code that valueOf does not handle would evaluate to NaN and be skipped by the
      // check, not reported.
      case 16: add(static_cast<NodeKind>(kDoubleCeil + pick(0, 2)), kI, {a}); break;
      case 17: add(static_cast<NodeKind>(kDoubleSqrt + pick(0, 2)), kF, {a}); break;
      case 18: add(kDoublePow, kF, {a, b}); break;
      case 19: add(static_cast<NodeKind>(kDoubleCos + pick(0, 2)), kF, {a}); break;
      case 20: add(kIf, ab, {withType(true), a, b}); break;
      case 21: add(pick(0, 1) == 0 ? kEq : kNeq, kB, {i, j}); break;
      case 22: add(pick(0, 1) == 0 ? kGeq : kGt, kB, {i, j}); break;
      case 23: add(pick(0, 1) == 0 ? kLeq : kLt, kB, {i, j}); break;
      case 24: add(kProduct, ab, {a, a, b}, {}, 1); break;
      case 25: add(kMin, ai, {a, i}, {}, kInf); break;
      default: add(kLt, kB, {i, i}); break;
    }
  }

  // Restates the meaning of each kind in plain arithmetic, without any of the range code, which is
  // what makes the comparison worth something. A new kind in addRandomNode needs its case here.
  static double valueOf(PNode n, const std::vector<double>& v) {
    using namespace kind;
    std::vector<double> x;
    for (PNode o : n.operands()) {
      if (std::isnan(v[o.index])) return kNaN;  // an undefined operand makes the node undefined
      x.push_back(v[o.index]);
    }
    const double c = n.value();
    const auto w = [&](std::size_t k) { return n.coefficient(static_cast<std::uint32_t>(k)); };
    switch (n.type()) {
      case kAbs: return std::fabs(x[0]);
      case kDistance: return std::fabs(x[0] - x[1]);
      case kNot: return 1 - x[0];
      case kAnd: return std::min(x[0], x[1]);
      case kOr: return std::max(x[0], x[1]);
      case kMax: return std::max({c, x[0], x[1]});
      case kMin: return std::min({c, x[0], x[1]});
      case kScalarMax: return std::max({c, w(0) * x[0], w(1) * x[1]});
      case kScalarMin: return std::min({c, w(0) * x[0], w(1) * x[1]});
      case kSum: {
        double s = c;
        for (double y : x) s += y;
        return s;
      }
      case kScalarSum: return c + w(0) * x[0] + w(1) * x[1];
      case kProduct: {
        double p = c;
        for (double y : x) p *= y;
        return p;
      }
      // The result is the parity of the constant plus the operands: with c = 2 and operands 1 and
      // 0, 3 % 2 gives 1.
      case kXor: return static_cast<double>(static_cast<std::int64_t>(c + x[0] + x[1]) % 2);
      case kModulo: {
        const auto dividend = static_cast<std::int64_t>(x[0]);
        const auto divisor = static_cast<std::int64_t>(x[1]);
        // Integer remainder follows the sign of the dividend, so -3 % 2 is -1 and the range of a
        // modulo has to allow negative results.
        return divisor == 0 ? kNaN : static_cast<double>(dividend % divisor);
      }
      case kDoubleDivide: return x[1] == 0 ? kNaN : x[0] / x[1];
      // The tolerance of 1e-6 absorbs noise just above an integer: 1.0000001 gives 1 and not 2.
      // The floor shifts the other way for the same reason.
      case kDoubleCeil: return std::ceil(x[0] - 1e-6);
      case kDoubleFloor: return std::floor(x[0] + 1e-6);
      // Halves go up, also below zero: -1.5 gives floor(-1 + 1e-6) = -1, where std::round would
      // give -2.
      case kDoubleRound: return std::floor(x[0] + 0.5 + 1e-6);
      case kDoubleSqrt: return x[0] < 0 ? kNaN : std::sqrt(x[0]);
      // Only a negative argument is undefined. log(0) is minus infinity, which is a value here, so
      // the bounds have to include it.
      case kDoubleLog: return x[0] < 0 ? kNaN : std::log(x[0]);
      case kDoubleExp: return std::exp(x[0]);
      case kDoublePow: return x[0] == 0 && x[1] < 0 ? kNaN : std::pow(x[0], x[1]);  // a pole has no value
      case kDoubleCos: return std::cos(x[0]);
      case kDoubleSin: return std::sin(x[0]);
      case kDoubleTan: return std::tan(x[0]);
      // The operand loop above has already returned NaN if either branch was undefined, even the
      // one not taken, so such points are skipped.
      case kIf: return x[0] == 1 ? x[1] : x[2];
      case kEq: return x[0] == x[1];
      case kNeq: return x[0] != x[1];
      case kGeq: return x[0] >= x[1];
      case kGt: return x[0] > x[1];
      case kLeq: return x[0] <= x[1];
      case kLt: return x[0] < x[1];
      default: return kNaN;
    }
  }

  PDag dag_;
  std::mt19937 rng_;
  // Their order defines the coordinates of a point, for evaluate and for the enumeration in the
  // test.
  std::vector<PNode> decisions_;
  // The pool that random operands are drawn from: decisions, the three constants and the nodes
  // added so far. The 0.1 factor is put in the graph without entering it.
  std::vector<PNode> nodes_;
};

TEST(ScalarRangesTest, EveryDefinedValueLiesInsideTheRefreshedBounds) {
  for (std::uint32_t seed = 1; seed <= 1000; ++seed) {
    RandomScalarGraph g(seed);
    // Starts from one point without coordinates and extends it by one decision at a time, which
    // yields the full cross product. An empty list would stay empty.
    std::vector<std::vector<double>> points{{}};
    for (PNode d : g.decisions()) {
      std::vector<std::vector<double>> next;
      for (const auto& p : points) {
        const double step = d.subValueType() == kF ? 0.5 : 1;  // floats on a grid holding both ends
        // Steps of 0.5 and 1 are exact in binary, so the loop lands on the upper end itself; from
        // -1.5 it visits seven values up to 1.5.
        for (double v = d.lower(); v <= d.upper(); v += step) {
          next.push_back(p);
          next.back().push_back(v);
        }
      }
      points = std::move(next);
    }
    for (const auto& p : points) {
      const std::vector<double> values = g.evaluate(p);
      for (std::uint32_t i = 0; i < g.dag().nodeCount(); ++i) {
        const double v = values[i];
        if (std::isnan(v)) continue;
        const DoubleInterval b = g.dag().node(i).getBounds();
        // Containment is tested without a tolerance, so bounds that were rounded inward by a
        // single double would be caught.
        if (b.contains(v)) continue;
        std::ostringstream point;
        for (double x : p) point << x << " ";
        // Ends the test at the first value outside its bounds. The seed, the point and the printed
        // graph are enough to rebuild the case by itself.
        FAIL() << "seed " << seed << ": node " << i << " takes " << v << " outside " << text(b) << " at point "
               << point.str() << "\n"
               << graphText(g.dag());
      }
    }
  }
}

}  // namespace
}  // namespace vorlan
