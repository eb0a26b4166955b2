// Evaluation of sub, prod, min, max, abs, dist, div and mod (and the integer
// sum against the same oracle) through a solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "EvaluationTestModel.h"
#include "core/NumericHelpers.h"
#include "model/BSolution.h"
#include "model/BSolutionPropagator.h"
#include "model/Operator.h"
#include "model/SegmentAnalysis.h"

namespace vorlan {
namespace arithmetic_evaluation_test {

// NaN compares unequal to everything, itself included, so a row that expects kNaN can only pass
// through a comparison that handles NaN explicitly; a plain == would reject the right answer.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The infinities are ordinary int64 codes sitting directly beside the finite range: kMaxFinite + 1
// is the plus infinity code itself and kMinFinite - 1 the minus infinity code. A result one step
// past either edge therefore lands on an infinity, and two steps past it lands beyond the code.
constexpr std::int64_t kMaxFinite = kIntPlusInfinity - 1;
constexpr std::int64_t kMinFinite = kIntMinusInfinity + 1;

// Both operands become integer constants, so the reserved codes (undefined and the infinities) can
// be passed like any other value. The result need not be an integer: the div rows of the double
// table use this helper too, as div(7, 2) is 3.5.
std::uint32_t binary(EvaluationTestModel& t, std::uint8_t code, std::int64_t a, std::int64_t b) {
  return t.node(code, {t.integer(a), t.integer(b)});
}

// The counterpart with two double constants. Rows that mix an integer and a double operand build
// their nodes by hand instead, since neither helper can express them.
std::uint32_t binaryReal(EvaluationTestModel& t, std::uint8_t code, double a, double b) {
  return t.node(code, {t.real(a), t.real(b)});
}

TEST(ArithmeticEvaluationTest, IntegerResults) {
  // Each row holds a label, a callable that builds the expression in the model it is handed and
  // returns its index, and the expected value. Nothing is built while the table is initialised;
  // the callables run only once expectIntResults uses them.
  const IntResultCase cases[] = {
      {"sub(3, 10)", [](auto& t) { return binary(t, op::kSub, 3, 10); }, -7},
      {"sub(+inf, +inf)", [](auto& t) { return binary(t, op::kSub, kIntPlusInfinity, kIntPlusInfinity); },
       kIntUndefined},
      {"sub(-inf, -inf)", [](auto& t) { return binary(t, op::kSub, kIntMinusInfinity, kIntMinusInfinity); },
       kIntUndefined},
      {"sub(3, -inf)", [](auto& t) { return binary(t, op::kSub, 3, kIntMinusInfinity); }, kIntPlusInfinity},
      {"sub(3, +inf)", [](auto& t) { return binary(t, op::kSub, 3, kIntPlusInfinity); }, kIntMinusInfinity},
      {"sub(+inf, -inf)", [](auto& t) { return binary(t, op::kSub, kIntPlusInfinity, kIntMinusInfinity); },
       kIntPlusInfinity},
      {"sub(undefined, +inf)", [](auto& t) { return binary(t, op::kSub, kIntUndefined, kIntPlusInfinity); },
       kIntUndefined},
      // Past the finite range: the infinity of the sign, never a wrapped or
      // undefined value.
      {"sub(min finite, 1)", [](auto& t) { return binary(t, op::kSub, kMinFinite, 1); }, kIntMinusInfinity},
      {"sub(min finite, 2)", [](auto& t) { return binary(t, op::kSub, kMinFinite, 2); }, kIntMinusInfinity},
      {"sub(max finite, -2)", [](auto& t) { return binary(t, op::kSub, kMaxFinite, -2); }, kIntPlusInfinity},
      {"sub(-2^62, 2^62 + 5)",
       [](auto& t) { return binary(t, op::kSub, -(std::int64_t{1} << 62), (std::int64_t{1} << 62) + 5); },
       kIntMinusInfinity},
      {"prod()", [](auto& t) { return t.node(op::kProd, std::vector<std::uint32_t>{}); }, 1},
      {"prod(2, 3, -4)",
       [](auto& t) {
         return t.node(op::kProd, {t.integer(2), t.integer(3), t.integer(-4)});
       },
       -24},
      {"prod(0, +inf)", [](auto& t) { return binary(t, op::kProd, 0, kIntPlusInfinity); }, 0},
      {"prod(+inf, -1)", [](auto& t) { return binary(t, op::kProd, kIntPlusInfinity, -1); }, kIntMinusInfinity},
      {"prod(2^40, 2^40)", [](auto& t) { return binary(t, op::kProd, std::int64_t{1} << 40, std::int64_t{1} << 40); },
       kIntPlusInfinity},
      {"prod(undefined, 0)", [](auto& t) { return binary(t, op::kProd, kIntUndefined, 0); }, kIntUndefined},
      {"prod(array 2, 5, 7)",
       [](auto& t) {
         // An array given as the only operand is folded over its elements: 2 * 5 * 7 = 70.
         return t.node(op::kProd, {t.intArray({2, 5, 7})});
       },
       70},
      {"prod(empty set)", [](auto& t) { return t.node(op::kProd, {t.set(4)}); }, 1},
      {"prod over [1, 6)",
       [](auto& t) {
         // With a range and a lambda, the fold runs over the body's value at each point. The end
         // is excluded, so this is 1 * 2 * 3 * 4 * 5 = 120; including 6 would give 720.
         return t.node(op::kProd, {t.range(1, 6), t.lambda([](auto x) { return x; })});
       },
       120},
      {"prod over [4, 4)",
       [](auto& t) {
         // An empty interval leaves the product at its neutral element 1, as do the rows with no
         // operand and with an empty set.
         return t.node(op::kProd, {t.range(4, 4), t.lambda([](auto x) { return x; })});
       },
       1},
      {"min(3, 1, 2)",
       [](auto& t) {
         return t.node(op::kMin, {t.integer(3), t.integer(1), t.integer(2)});
       },
       1},
      {"max(3, 1, 2)",
       [](auto& t) {
         return t.node(op::kMax, {t.integer(3), t.integer(1), t.integer(2)});
       },
       3},
      {"min(2, undefined, 1)",
       [](auto& t) {
         // Undefined absorbs the fold wherever it stands: the smaller 1 that follows it must not
         // replace it.
         return t.node(op::kMin, {t.integer(2), t.integer(kIntUndefined), t.integer(1)});
       },
       kIntUndefined},
      {"max(-inf, +inf)", [](auto& t) { return binary(t, op::kMax, kIntMinusInfinity, kIntPlusInfinity); },
       kIntPlusInfinity},
      {"min(+inf)", [](auto& t) { return t.node(op::kMin, {t.integer(kIntPlusInfinity)}); }, kIntPlusInfinity},
      {"min(empty set)", [](auto& t) { return t.node(op::kMin, {t.set(4)}); }, kIntUndefined},
      {"max(array 4, 9, -1)",
       [](auto& t) {
         return t.node(op::kMax, {t.intArray({4, 9, -1})});
       },
       9},
      {"min(array 4, undefined)",
       [](auto& t) {
         return t.node(op::kMin, {t.intArray({4, kIntUndefined})});
       },
       kIntUndefined},
      {"max over [0, 5) of x * -1",
       [](auto& t) {
         // The body takes the values 0, -1, -2, -3, -4, so the maximum is at the first point. The
         // lambda captures t by reference because it adds the nodes of the body to the same model.
         return t.node(op::kMax, {t.range(0, 5), t.lambda([&t](auto x) {
                                    return t.node(op::kProd, {x, t.integer(-1)});
                                  })});
       },
       0},
      {"min over [2, 2)",
       [](auto& t) {
         // Unlike prod, min has no neutral value to return for an empty interval, so the result is
         // undefined and not plus infinity.
         return t.node(op::kMin, {t.range(2, 2), t.lambda([](auto x) { return x; })});
       },
       kIntUndefined},
      {"min over [undefined, 3)",
       [](auto& t) {
         // The range is built as a kRange node over two integer nodes here so that one bound can
         // be the undefined constant. The undefined bound has to reach the result of min.
         return t.node(op::kMin, {t.node(op::kRange, {t.integer(kIntUndefined), t.integer(3)}),
                                  t.lambda([](auto x) { return x; })});
       },
       kIntUndefined},
      {"abs(-5)", [](auto& t) { return t.node(op::kAbs, {t.integer(-5)}); }, 5},
      {"abs(true)", [](auto& t) { return t.node(op::kAbs, {t.integer(1)}); }, 1},
      {"abs(-inf)", [](auto& t) { return t.node(op::kAbs, {t.integer(kIntMinusInfinity)}); }, kIntPlusInfinity},
      {"abs(undefined)", [](auto& t) { return t.node(op::kAbs, {t.integer(kIntUndefined)}); }, kIntUndefined},
      {"dist(3, 10)", [](auto& t) { return binary(t, op::kDist, 3, 10); }, 7},
      {"dist(10, 3)", [](auto& t) { return binary(t, op::kDist, 10, 3); }, 7},
      {"dist(undefined, 3)", [](auto& t) { return binary(t, op::kDist, kIntUndefined, 3); }, kIntUndefined},
      // The infinities are the extreme integers they are; a distance beyond
      // the finite range is plus infinity rather than undefined.
      {"dist(+inf, +inf)", [](auto& t) { return binary(t, op::kDist, kIntPlusInfinity, kIntPlusInfinity); }, 0},
      {"dist(-inf, 0)", [](auto& t) { return binary(t, op::kDist, kIntMinusInfinity, 0); }, kIntPlusInfinity},
      {"dist(-inf, 1)", [](auto& t) { return binary(t, op::kDist, kIntMinusInfinity, 1); }, kIntPlusInfinity},
      {"dist(+inf, -1)", [](auto& t) { return binary(t, op::kDist, kIntPlusInfinity, -1); }, kIntPlusInfinity},
      {"dist(-inf, +inf)", [](auto& t) { return binary(t, op::kDist, kIntMinusInfinity, kIntPlusInfinity); },
       kIntPlusInfinity},
      {"mod(-7, 3)", [](auto& t) { return binary(t, op::kMod, -7, 3); }, -1},
      {"mod(7, -3)", [](auto& t) { return binary(t, op::kMod, 7, -3); }, 1},
      {"mod(5, 0)", [](auto& t) { return binary(t, op::kMod, 5, 0); }, kIntUndefined},
      {"mod(undefined, 0)", [](auto& t) { return binary(t, op::kMod, kIntUndefined, 0); }, kIntUndefined},
      {"mod(5, undefined)", [](auto& t) { return binary(t, op::kMod, 5, kIntUndefined); }, kIntUndefined},
      {"mod(-inf, -1)", [](auto& t) { return binary(t, op::kMod, kIntMinusInfinity, -1); }, 0},
      {"mod(+inf, 10)", [](auto& t) { return binary(t, op::kMod, kIntPlusInfinity, 10); }, 7},
  };
  expectIntResults(cases);
}

TEST(ArithmeticEvaluationTest, DoubleResults) {
  // 2^63 is a power of two and so exact as a double, although it is one more than the largest
  // int64.
  constexpr double kTwoPow63 = 9223372036854775808.0;
  const DoubleResultCase cases[] = {
      {"sub(2.5, 1)",
       [](auto& t) {
         // One double operand is enough to make the whole expression a double: the integer 1 is
         // converted and the result is 1.5.
         return t.node(op::kSub, {t.real(2.5), t.integer(1)});
       },
       1.5},
      {"sub(+inf, +inf)", [](auto& t) { return binaryReal(t, op::kSub, kInf, kInf); }, kNaN},
      // The integer infinity is the number 2^63 in double arithmetic.
      {"sub(integer +inf, 0.5)",
       [](auto& t) {
         // Doubles just below 2^63 are 1024 apart, so 2^63 - 0.5 rounds back to 2^63. The finite
         // result shows that the integer infinity does not turn into the double infinity on
         // conversion.
         return t.node(op::kSub, {t.integer(kIntPlusInfinity), t.real(0.5)});
       },
       kTwoPow63},
      {"sub(integer undefined, 0.5)",
       [](auto& t) {
         // The undefined code must become NaN when it is converted; taken as a plain number it
         // would give a large finite result.
         return t.node(op::kSub, {t.integer(kIntUndefined), t.real(0.5)});
       },
       kNaN},
      {"prod(2.0, 3, -0.5)",
       [](auto& t) {
         return t.node(op::kProd, {t.real(2.0), t.integer(3), t.real(-0.5)});
       },
       -3.0},
      {"prod(0.0, +inf)", [](auto& t) { return binaryReal(t, op::kProd, 0.0, kInf); }, kNaN},
      {"prod(array 0.5, 4)",
       [](auto& t) {
         return t.node(op::kProd, {t.doubleArray({0.5, 4})});
       },
       2.0},
      {"prod(empty double array)", [](auto& t) { return t.node(op::kProd, {t.doubleArray({})}); }, 1.0},
      {"prod over [1, 4) of x + 0.5",
       [](auto& t) {
         // The body gives 1.5, 2.5 and 3.5 at x = 1, 2 and 3. These and their product 13.125 have
         // exact binary forms, so the expected value carries no rounding.
         return t.node(op::kProd, {t.range(1, 4), t.lambda([&t](auto x) {
                                     return t.node(op::kSum, {x, t.real(0.5)});
                                   })});
       },
       1.5 * 2.5 * 3.5},
      {"min(2.0, NaN)", [](auto& t) { return binaryReal(t, op::kMin, 2.0, kNaN); }, kNaN},
      {"max(NaN, 2.0)", [](auto& t) { return binaryReal(t, op::kMax, kNaN, 2.0); }, kNaN},
      {"min(1.5, 2)",
       [](auto& t) {
         return t.node(op::kMin, {t.real(1.5), t.integer(2)});
       },
       1.5},
      {"max(1.5, 2)",
       [](auto& t) {
         // The integer operand wins, yet the result is read as the double 2.0, because the type
         // follows from the operands together and not from the one selected.
         return t.node(op::kMax, {t.real(1.5), t.integer(2)});
       },
       2.0},
      {"max(-inf, -inf)", [](auto& t) { return binaryReal(t, op::kMax, -kInf, -kInf); }, -kInf},
      {"min(empty double array)", [](auto& t) { return t.node(op::kMin, {t.doubleArray({})}); }, kNaN},
      {"max(array -1.5, 0.25)",
       [](auto& t) {
         return t.node(op::kMax, {t.doubleArray({-1.5, 0.25})});
       },
       0.25},
      {"min over array of x * 2.0",
       [](auto& t) {
         // The body is applied to each element before the comparison: 6.0, -2.5 and 4.0, whose
         // minimum is -2.5.
         return t.node(op::kMin, {t.doubleArray({3.0, -1.25, 2.0}), t.lambda([&t](auto x) {
                                    return t.node(op::kProd, {x, t.real(2.0)});
                                  })});
       },
       -2.5},
      {"max over [0, 0) of a double",
       [](auto& t) {
         // The interval has no point, so no value of the body can show that the result is a
         // double. The type has to come from the expression, and the empty result is then NaN and
         // not the integer undefined code.
         return t.node(op::kMax, {t.range(0, 0), t.lambda([&t](auto x) {
                                    return t.node(op::kSum, {x, t.real(0.5)});
                                  })});
       },
       kNaN},
      {"abs(-0.0)", [](auto& t) { return t.node(op::kAbs, {t.real(-0.0)}); }, 0.0},
      {"abs(-2.5)", [](auto& t) { return t.node(op::kAbs, {t.real(-2.5)}); }, 2.5},
      {"abs(-inf)", [](auto& t) { return t.node(op::kAbs, {t.real(-kInf)}); }, kInf},
      {"abs(NaN)", [](auto& t) { return t.node(op::kAbs, {t.real(kNaN)}); }, kNaN},
      {"dist(3, 10.0)",
       [](auto& t) {
         // The operand types are tried in both orders, here and in the next row, as |3 - 10| and
         // |10 - 3| must both give 7.0 whichever side is converted.
         return t.node(op::kDist, {t.integer(3), t.real(10.0)});
       },
       7.0},
      {"dist(10.0, 3)",
       [](auto& t) {
         return t.node(op::kDist, {t.real(10.0), t.integer(3)});
       },
       7.0},
      {"dist(NaN, 3.0)", [](auto& t) { return binaryReal(t, op::kDist, kNaN, 3.0); }, kNaN},
      {"div(7, 2)", [](auto& t) { return binary(t, op::kDiv, 7, 2); }, 3.5},
      {"div(2, 0)", [](auto& t) { return binary(t, op::kDiv, 2, 0); }, kInf},
      {"div(-1, 0)", [](auto& t) { return binary(t, op::kDiv, -1, 0); }, -kInf},
      {"div(0, 0)", [](auto& t) { return binary(t, op::kDiv, 0, 0); }, kNaN},
      {"div(undefined, 2)", [](auto& t) { return binary(t, op::kDiv, kIntUndefined, 2); }, kNaN},
      // Compensated: ten additions of 0.1 give 1, not 0.9999999999999999.
      {"sum(array of ten 0.1)", [](auto& t) { return t.node(op::kSum, {t.doubleArray(std::vector<double>(10, 0.1))}); },
       1.0},
  };
  // Several rows expect kNaN or an infinity, so the comparison made here has to accept NaN against
  // NaN; a check on the difference alone would fail, since inf - inf is NaN as well.
  expectDoubleResults(cases);
}

// --- oracle: direct computations in 128 bits with the value-space rules ---

using Wide = __int128;

// The undefined code does not count as an infinity. The callers test for undefined first, so it
// does not reach this test.
bool isInfinity(std::int64_t v) { return v == kIntPlusInfinity || v == kIntMinusInfinity; }

// An exact result placed in the value space: beyond the finite range is the
// infinity of its sign.
std::int64_t place(Wide x) {
  // The bounds are inclusive: a result equal to an infinity code is that infinity already, and
  // anything beyond it saturates. For example 2^40 * 2^40 = 2^80 becomes plus infinity. After both
  // tests x lies strictly between the codes, so the narrowing cast keeps its value.
  if (x >= kIntPlusInfinity) return kIntPlusInfinity;
  if (x <= kIntMinusInfinity) return kIntMinusInfinity;
  return static_cast<std::int64_t>(x);
}

std::int64_t expectedSum(std::int64_t a, std::int64_t b) {
  if (a == kIntUndefined || b == kIntUndefined) return kIntUndefined;
  // Infinities of the same sign add up to themselves, while opposite signs have no defined sum.
  // This must come before the single-infinity tests below, which would return the first operand
  // for +inf + -inf.
  if (isInfinity(a) && isInfinity(b)) return a == b ? a : kIntUndefined;
  if (isInfinity(a)) return a;
  if (isInfinity(b)) return b;
  // Widening one operand is enough, as the other is converted to match. Two int64 values cannot
  // overflow 128 bits when added, so the saturation happens only in place().
  return place(Wide{a} + b);
}

std::int64_t expectedSub(std::int64_t a, std::int64_t b) {
  if (a == kIntUndefined || b == kIntUndefined) return kIntUndefined;
  // The mirror image of the sum: equal infinities cancel to undefined, and with opposite signs the
  // left one decides, so +inf - -inf is +inf.
  if (isInfinity(a) && isInfinity(b)) return a == b ? kIntUndefined : a;
  if (isInfinity(a)) return a;
  // Subtracting an infinity flips its sign: 3 - +inf is minus infinity.
  if (isInfinity(b)) return b == kIntPlusInfinity ? kIntMinusInfinity : kIntPlusInfinity;
  return place(Wide{a} - b);
}

// The infinities take part as plain numbers in dist, prod and mod.
std::int64_t expectedDist(std::int64_t a, std::int64_t b) {
  if (a == kIntUndefined || b == kIntUndefined) return kIntUndefined;
  // The difference can need more than 64 bits: +inf against -1 is one past the plus infinity code.
  // It is formed in 128 bits, made positive there, and only then placed, which gives plus
  // infinity.
  const Wide d = Wide{a} - b;
  return place(d < 0 ? -d : d);
}

std::int64_t expectedProd(std::int64_t a, std::int64_t b) {
  // Undefined is tested before multiplying, so undefined times 0 stays undefined, whereas +inf
  // times 0 is an ordinary product and gives 0. The product of two int64 values is at most 2^126
  // in magnitude, which fits in 128 bits.
  if (a == kIntUndefined || b == kIntUndefined) return kIntUndefined;
  return place(Wide{a} * b);
}

std::int64_t expectedMod(std::int64_t a, std::int64_t b) {
  if (a == kIntUndefined || b == kIntUndefined || b == 0) return kIntUndefined;
  // The division truncates toward zero, so the remainder takes the sign of the dividend: -7 % 3 is
  // -1 and 7 % -3 is 1. It is no larger in magnitude than a, so place() is not needed. Working in
  // 128 bits also avoids the overflow that the smallest int64 has with a divisor of -1.
  return static_cast<std::int64_t>(Wide{a} % b);
}

std::int64_t expectedMin(std::int64_t a, std::int64_t b) {
  // The undefined code is itself an integer and would take part in the ordering if it reached
  // std::min; it has to absorb the result instead.
  return a == kIntUndefined || b == kIntUndefined ? kIntUndefined : std::min(a, b);
}

std::int64_t expectedMax(std::int64_t a, std::int64_t b) {
  return a == kIntUndefined || b == kIntUndefined ? kIntUndefined : std::max(a, b);
}

std::int64_t expectedAbs(std::int64_t a) {
  if (a == kIntUndefined) return kIntUndefined;
  // The negation is done after widening, because the smallest int64 has no positive counterpart in
  // 64 bits.
  return place(a < 0 ? -Wide{a} : Wide{a});
}

// The reserved codes, the edges of the finite range and a few products near
// the overflow threshold, then random values of every size (fixed seed).
std::vector<std::int64_t> operandPool() {
  // The pair 3037000499 and -3037000500 straddles the overflow threshold: the square of the first
  // is 9223372030926249001, just under 2^63, and the square of the second is 9223372037000250000,
  // just over it. Since each value is also paired with itself, both squares are tested.
  std::vector<std::int64_t> pool = {kIntUndefined,
                                    kIntMinusInfinity,
                                    kIntPlusInfinity,
                                    kMinFinite,
                                    kMinFinite + 1,
                                    kMaxFinite,
                                    kMaxFinite - 1,
                                    0,
                                    1,
                                    -1,
                                    2,
                                    -2,
                                    3,
                                    -7,
                                    INT32_MAX,
                                    INT32_MIN,
                                    std::int64_t{1} << 32,
                                    3037000499,
                                    -3037000500,
                                    std::int64_t{1} << 62,
                                    -(std::int64_t{1} << 62),
                                    kIntPlusInfinity / 2,
                                    kIntMinusInfinity / 2};
  // The engine yields the same sequence everywhere, but the standard leaves the algorithm of the
  // distributions open, so the random values may differ between standard libraries. The expected
  // values are computed from the pool, so no test depends on particular draws.
  std::mt19937_64 random(20240917);
  std::uniform_int_distribution<std::int64_t> any(kMinFinite, kMaxFinite);
  std::uniform_int_distribution<std::int64_t> small(-1000, 1000);
  std::uniform_int_distribution<int> shift(0, 62);
  for (int k = 0; k < 6; ++k) {
    pool.push_back(any(random));
    pool.push_back(small(random));
    // A uniform draw over the whole range is almost always huge. Shifting it right by 0 to 62 bits
    // spreads the magnitudes: a shift of 62 leaves a value from -2 to 1.
    pool.push_back(any(random) >> shift(random));
  }
  return pool;
}

TEST(ArithmeticEvaluationTest, BinaryIntegerOperatorsMatchAnExactOracle) {
  using Expected = std::int64_t (*)(std::int64_t, std::int64_t);
  // Ties an operator code to the oracle function that predicts it. A further binary integer
  // operator needs only its function and a row in the table.
  struct Operation {
    std::uint8_t code;
    Expected expected;
  };
  const Operation operations[] = {{op::kSum, expectedSum},   {op::kSub, expectedSub}, {op::kDist, expectedDist},
                                  {op::kProd, expectedProd}, {op::kMod, expectedMod}, {op::kMin, expectedMin},
                                  {op::kMax, expectedMax}};
  const std::vector<std::int64_t> pool = operandPool();
  EvaluationTestModel t;
  std::vector<std::uint32_t> constants;
  for (std::int64_t v : pool) constants.push_back(t.integer(v));
  // Expressions are built before close() and read after it, so each probe keeps its operand values
  // for computing the expected result later.
  struct Probe {
    std::uint32_t expr;
    const Operation* operation;
    std::int64_t a;
    std::int64_t b;
  };
  std::vector<Probe> probes;
  for (const Operation& operation : operations) {
    for (std::size_t i = 0; i < pool.size(); ++i) {
      for (std::size_t j = 0; j < pool.size(); ++j) {
        // The pool has 41 values, so this makes 41 * 41 ordered pairs for each of the seven
        // operators, 11767 probes in all. Both orders are needed, as sub and mod are not
        // symmetric. The stored address stays valid because the loop variable is a reference into
        // the operations array; iterating by value would leave it dangling.
        probes.push_back({t.node(operation.code, {constants[i], constants[j]}), &operation, pool[i], pool[j]});
      }
    }
  }
  std::vector<std::uint32_t> absolutes;
  for (std::uint32_t c : constants) absolutes.push_back(t.node(op::kAbs, {c}));
  BSolution& s = t.close();
  for (const Probe& p : probes) {
    // A mismatch does not stop the loop, so one run reports every failing pair with its operator
    // and operands.
    EXPECT_EQ(s.intValue(p.expr), p.operation->expected(p.a, p.b))
        << operatorName(p.operation->code) << "(" << p.a << ", " << p.b << ")";
  }
  for (std::size_t i = 0; i < pool.size(); ++i) {
    EXPECT_EQ(s.intValue(absolutes[i]), expectedAbs(pool[i])) << "abs(" << pool[i] << ")";
  }
}

// Folds over many operands agree with folding the oracle pairwise.
TEST(ArithmeticEvaluationTest, VariadicFoldsMatchThePairwiseOracle) {
  using Expected = std::int64_t (*)(std::int64_t, std::int64_t);
  // The initial value must be neutral for its oracle function: min starts from plus infinity and
  // max from minus infinity, so the first operand replaces it, or is kept when it is undefined.
  struct Operation {
    std::uint8_t code;
    Expected expected;
    std::int64_t initial;
  };
  const Operation operations[] = {{op::kSum, expectedSum, 0},
                                  {op::kProd, expectedProd, 1},
                                  {op::kMin, expectedMin, kIntPlusInfinity},
                                  {op::kMax, expectedMax, kIntMinusInfinity}};
  const std::vector<std::int64_t> pool = operandPool();
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  // At least one operand is drawn. With none, the loop below would expect plus infinity from min,
  // whereas the empty min is undefined.
  std::uniform_int_distribution<int> length(1, 5);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<std::int64_t> values(static_cast<std::size_t>(length(random)));
    for (std::int64_t& v : values) v = pool[pick(random)];
    EvaluationTestModel t;
    std::vector<std::uint32_t> operands;
    for (std::int64_t v : values) operands.push_back(t.integer(v));
    std::vector<std::uint32_t> folds;
    // The folds are pushed in the order of the table, so folds[k] belongs to operations[k] in the
    // check below.
    for (const Operation& operation : operations) folds.push_back(t.node(operation.code, operands));
    BSolution& s = t.close();
    for (std::size_t k = 0; k < folds.size(); ++k) {
      std::int64_t expected = operations[k].initial;
      // The oracle saturates after each step, left to right, so the order of the operands matters.
      // kMaxFinite, 2, -7 reaches plus infinity at the second operand and stays there, although
      // the exact total is finite; kMaxFinite, -7, 2 gives kMaxFinite - 5. A fold that only
      // saturated the final total would differ.
      for (std::int64_t v : values) expected = operations[k].expected(expected, v);
      std::string text;
      for (std::int64_t v : values) text += std::to_string(v) + " ";
      EXPECT_EQ(s.intValue(folds[k]), expected) << operatorName(operations[k].code) << " of " << text;
    }
  }
}

// Over long intervals min and max use one body value per segment; the
// result must equal the point-by-point fold.
TEST(ArithmeticEvaluationTest, SegmentedExtremaMatchThePointByPointFold) {
  // The interval [start, end) and the two thresholds where the body changes its value.
  struct Shape {
    std::int64_t start;
    std::int64_t end;
    std::int64_t c1;
    std::int64_t c2;
  };
  std::mt19937_64 random(11);
  std::uniform_int_distribution<std::int64_t> bound(-300, 300);
  std::uniform_int_distribution<std::int64_t> value(-50, 50);
  for (int trial = 0; trial < 40; ++trial) {
    const std::int64_t start = bound(random);
    // The length is 450 plus a draw from -300 to 300, so it lies between 150 and 750 and the
    // interval is not empty. The thresholds are drawn independently: they may fall outside the
    // interval, or c2 may lie at or below c1, in which case the middle value is not taken at any
    // point.
    const Shape shape{start, start + 150 + bound(random) + 300, bound(random), bound(random)};
    const std::int64_t a = value(random);
    const std::int64_t b = value(random);
    // Quarters are exact in binary, so the double results can be compared with plain equality.
    const double d = static_cast<double>(value(random)) / 4;
    // iif(x < c1, a, iif(x >= c2, b, d)) as integer (d = 7) and as double.
    auto build = [&](EvaluationTestModel& t, bool segments, std::uint8_t code, bool real) {
      // The switch belongs to the model, which is why the two ways of evaluating need two models.
      // Everything else in the build is identical, so a difference in the results can only come
      // from the segments.
      t.model.stepEvalEnabled = segments;
      const std::uint32_t f = t.lambda([&](std::uint32_t x) {
        // The inner choice applies only where x >= c1. A double in its last branch makes the whole
        // body a double even though a and b are integers, so both result types are tested with the
        // same shape.
        const std::uint32_t inner = t.node(
            op::kIf, {t.node(op::kGeq, {x, t.integer(shape.c2)}), t.integer(b), real ? t.real(d) : t.integer(7)});
        return t.node(op::kIf, {t.node(op::kLt, {x, t.integer(shape.c1)}), t.integer(a), inner});
      });
      return t.node(code, {t.range(shape.start, shape.end), f});
    };
    for (std::uint8_t code : {op::kMin, op::kMax}) {
      for (bool real : {false, true}) {
        EvaluationTestModel segmented;
        EvaluationTestModel pointwise;
        const std::uint32_t e1 = build(segmented, true, code, real);
        const std::uint32_t e2 = build(pointwise, false, code, real);
        BSolution& s1 = segmented.close();
        BSolution& s2 = pointwise.close();
        const std::string where = operatorName(code) + (real ? " double" : " int") + " over [" +
                                  std::to_string(shape.start) + ", " + std::to_string(shape.end) + ") c1 " +
                                  std::to_string(shape.c1) + " c2 " + std::to_string(shape.c2) + " a " +
                                  std::to_string(a) + " b " + std::to_string(b) + " d " + std::to_string(d);
        // The shape is one the analysis splits into segments.
        segmented.evaluator().evaluate(segmented.model.operandAt(e1, 0));
        // Guards the comparison below against being empty: if the analysis could not split this
        // shape, both models could take the pointwise way and agree trivially. The range, operand
        // 0 of the fold, is evaluated just before the analysis is constructed on the same
        // evaluator. A failure here ends the test.
        ASSERT_TRUE(SegmentAnalysis(segmented.evaluator(), e1).usable()) << where;
        if (real) {
          // Exact equality is right for doubles here, as min and max select one of a, b and d
          // without any arithmetic on them.
          EXPECT_EQ(s1.doubleValue(e1), s2.doubleValue(e2)) << where;
        } else {
          EXPECT_EQ(s1.intValue(e1), s2.intValue(e2)) << where;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorlan
