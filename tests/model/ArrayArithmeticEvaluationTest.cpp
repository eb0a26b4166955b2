// Evaluation of scalar and piecewise through a solution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "EvaluationTestModel.h"
#include "core/NumericHelpers.h"
#include "model/BSolution.h"
#include "model/BSolutionPropagator.h"
#include "model/Operator.h"

namespace vorlan {
namespace array_arithmetic_evaluation_test {

// NaN compares unequal to itself, so a result expected to be NaN has to be tested with std::isnan
// and never with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Serves both as an operand value and as an expected result, to show that undefined carries
// through a product or a sum.
constexpr std::int64_t kU = kIntUndefined;
// An ordinary finite integer whose square, 2^80, is far past the 64-bit range, so one
// multiplication is enough to overflow.
constexpr std::int64_t kBig = std::int64_t{1} << 40;

// Both vectors need the same length, since type inference refuses a scalar product of arrays that
// differ in length.
std::uint32_t scalarOf(EvaluationTestModel& t, const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
  return t.node(op::kScalar, {t.intArray(a), t.intArray(b)});
}

// The point is passed as a double constant even when a row writes 0 or 10. Rows that need an
// integer point or other kinds of array build the node themselves.
std::uint32_t piecewiseAt(EvaluationTestModel& t, const std::vector<double>& xs, const std::vector<double>& ys,
                          double x) {
  return t.node(op::kPiecewise, {t.doubleArray(xs), t.doubleArray(ys), t.real(x)});
}

TEST(ArrayArithmeticEvaluationTest, IntegerScalarProducts) {
  // Undefined wins even against a zero factor, so [1, undefined] with [2, 0] is undefined.
  // Infinity times zero counts as 0, which leaves 0 + 1 * 4 = 4 for [+inf, 1] with [0, 4].
  // Infinities of opposite sign have no sum and give undefined.
  const IntResultCase cases[] = {
      {"scalar([1, 2, 3], [4, 5, 6])", [](auto& t) { return scalarOf(t, {1, 2, 3}, {4, 5, 6}); }, 32},
      {"scalar([], [])", [](auto& t) { return scalarOf(t, {}, {}); }, 0},
      {"scalar of booleans", [](auto& t) { return scalarOf(t, {1, 0, 1}, {1, 1, 1}); }, 2},
      {"scalar([-3, 7], [2, -1])", [](auto& t) { return scalarOf(t, {-3, 7}, {2, -1}); }, -13},
      // Products past the finite range saturate to the infinity of their sign.
      {"scalar([2^40], [2^40])", [](auto& t) { return scalarOf(t, {kBig}, {kBig}); }, kIntPlusInfinity},
      {"scalar([2^40, 1], [-2^40, 5])", [](auto& t) { return scalarOf(t, {kBig, 1}, {-kBig, 5}); },
       kIntMinusInfinity},
      {"scalar of opposite overflows", [](auto& t) { return scalarOf(t, {kBig, kBig}, {kBig, -kBig}); }, kU},
      {"scalar([1, undefined], [2, 0])", [](auto& t) { return scalarOf(t, {1, kU}, {2, 0}); }, kU},
      {"scalar(array(2, 3), [4, 5])",
       [](auto& t) {
         // The first array is an expression with separate operands and the second a constant
         // array, so the two kinds are read side by side: 2 * 4 + 3 * 5 = 23.
         return t.node(op::kScalar, {t.node(op::kArray, {t.integer(2), t.integer(3)}), t.intArray({4, 5})});
       },
       23},
      {"scalar([+inf, 1], [0, 4])", [](auto& t) { return scalarOf(t, {kIntPlusInfinity, 1}, {0, 4}); }, 4},
      // Sums of finite products saturate rather than wrap around.
      {"scalar near the top",
       [](auto& t) {
         // Each product is one below the infinity and thus still finite; it is the addition that
         // passes the limit.
         return scalarOf(t, {kIntPlusInfinity - 1, kIntPlusInfinity - 1}, {1, 1});
       },
       kIntPlusInfinity},
  };
  expectIntResults(cases);
}

TEST(ArrayArithmeticEvaluationTest, DoubleResults) {
  const DoubleResultCase cases[] = {
      {"scalar([1, 2, 3], [4.0, 5.0, 6.0])",
       [](auto& t) {
         // One double array is enough for a double result; the integers are converted: 4 + 10 + 18
         // = 32.
         return t.node(op::kScalar, {t.intArray({1, 2, 3}), t.doubleArray({4.0, 5.0, 6.0})});
       },
       32.0},
      {"scalar([0.5, -1.5], [0.25, 2.0])",
       [](auto& t) {
         return t.node(op::kScalar, {t.doubleArray({0.5, -1.5}), t.doubleArray({0.25, 2.0})});
       },
       0.5 * 0.25 + -1.5 * 2.0},
      {"scalar of doubles with an undefined integer",
       [](auto& t) {
         // The undefined integer has to become NaN on conversion. Taken as a plain number, its
         // marker value would give a finite but meaningless sum.
         return t.node(op::kScalar, {t.intArray({1, kU}), t.doubleArray({1.0, 2.0})});
       },
       kNaN},
      {"scalar of empty double arrays",
       [](auto& t) {
         return t.node(op::kScalar, {t.doubleArray({}), t.doubleArray({})});
       },
       0.0},
      {"piecewise [0, 10] -> [0, 100] at 2.5", [](auto& t) { return piecewiseAt(t, {0, 10}, {0, 100}, 2.5); },
       25.0},
      {"piecewise [0, 10] -> [0, 100] at 0", [](auto& t) { return piecewiseAt(t, {0, 10}, {0, 100}, 0); }, 0.0},
      {"piecewise [0, 10] -> [0, 100] at 10", [](auto& t) { return piecewiseAt(t, {0, 10}, {0, 100}, 10); },
       100.0},
      {"piecewise [0, 10] -> [0, 100] at 10.5", [](auto& t) { return piecewiseAt(t, {0, 10}, {0, 100}, 10.5); },
       kNaN},
      {"piecewise [0, 10] -> [0, 100] at -1", [](auto& t) { return piecewiseAt(t, {0, 10}, {0, 100}, -1); }, kNaN},
      {"piecewise [0, 10] -> [0, 100] at NaN", [](auto& t) { return piecewiseAt(t, {0, 10}, {0, 100}, kNaN); },
       kNaN},
      // A repeated breakpoint takes the later value.
      {"piecewise [0, 1, 1, 2] at 1",
       [](auto& t) {
         // The point 1 belongs to the segment that starts at (1, 20), because a segment includes
         // its left end and excludes its right one. The segment between the two equal breakpoints
         // has no width and contains no point.
         return piecewiseAt(t, {0, 1, 1, 2}, {0, 10, 20, 30}, 1);
       },
       20.0},
      {"piecewise [0, 1, 1, 2] at 0.5",
       [](auto& t) {
         return piecewiseAt(t, {0, 1, 1, 2}, {0, 10, 20, 30}, 0.5);
       },
       5.0},
      {"piecewise [0, 1, 1, 2] at 1.5",
       [](auto& t) {
         return piecewiseAt(t, {0, 1, 1, 2}, {0, 10, 20, 30}, 1.5);
       },
       25.0},
      {"piecewise [0, 1, 1, 2] at 2",
       [](auto& t) {
         // The last breakpoint starts no segment, yet it belongs to the domain and gives its own
         // value.
         return piecewiseAt(t, {0, 1, 1, 2}, {0, 10, 20, 30}, 2);
       },
       30.0},
      {"piecewise of integer arrays at an integer",
       [](auto& t) {
         // 6 lies halfway between 4 and 8, where the value goes from 0 to 4, hence 2.
         return t.node(op::kPiecewise, {t.intArray({2, 4, 8}), t.intArray({10, 0, 4}), t.integer(6)});
       },
       2.0},
      {"piecewise over arrays of constants",
       [](auto& t) {
         return t.node(op::kPiecewise, {t.node(op::kArray, {t.integer(0), t.real(10.0)}),
                                        t.node(op::kArray, {t.integer(0), t.integer(100)}), t.real(2.5)});
       },
       25.0},
      {"piecewise at an undefined integer",
       [](auto& t) {
         return t.node(op::kPiecewise, {t.intArray({2, 4}), t.intArray({10, 0}), t.integer(kU)});
       },
       kNaN},
      {"piecewise decreasing at 3",
       [](auto& t) {
         // Three quarters of the way from 8 down to 0: 8 + 0.75 * (0 - 8) = 2.
         return piecewiseAt(t, {0, 4}, {8, 0}, 3);
       },
       2.0},
      {"piecewise over a lambda",
       [](auto& t) {
         // The point is the lambda's argument, so the same node is evaluated again for each x. The
         // range stops before 3, which gives 0 + 0.5 + 1 = 1.5.
         return t.sumOver(t.range(0, 3), [&t](auto x) {
           return t.node(op::kPiecewise, {t.intArray({0, 2}), t.doubleArray({0.0, 1.0}), x});
         });
       },
       1.5},
  };
  expectDoubleResults(cases);
}

// An array operand that was evaluated without a value gives undefined or
// NaN rather than being read.
TEST(ArrayArithmeticEvaluationTest, AnOperandWithoutValueGivesUndefined) {
  // Each pass removes the value of one operand position, so it starts from a new model in which
  // both arrays still have theirs.
  for (int operand = 0; operand < 2; ++operand) {
    EvaluationTestModel t;
    const std::uint32_t ints[] = {t.intArray({1, 2}), t.intArray({3, 4})};
    const std::uint32_t doubles[] = {t.doubleArray({0.0, 1.0}), t.doubleArray({0.0, 2.0})};
    const std::uint32_t scalarInt = t.node(op::kScalar, {ints[0], ints[1]});
    const std::uint32_t scalarDouble = t.node(op::kScalar, {doubles[0], doubles[1]});
    const std::uint32_t piecewise = t.node(op::kPiecewise, {doubles[0], doubles[1], t.real(0.5)});
    BSolution& s = t.close();
    BSolutionPropagator& p = t.evaluator();
    // The first evaluation must give real values, 1 * 3 + 2 * 4 = 11 and 1.0 halfway from 0 to 2.
    // They show that the undefined results further down come from the removed arrays.
    for (std::uint32_t e : {scalarInt, scalarDouble, piecewise}) p.evaluate(e);
    ASSERT_EQ(s.slotInt(scalarInt), 11);
    ASSERT_EQ(s.slotDouble(piecewise), 1.0);
    p.setArrayValue(ints[operand], nullptr);
    p.setArrayValue(doubles[operand], nullptr);
    for (std::uint32_t e : {scalarInt, scalarDouble, piecewise}) {
      // The expressions already count as evaluated, so the bit is cleared first; the checks below
      // need newly computed results, not the ones left from the first evaluation.
      s.setEvaluatedBit(e, false);
      p.evaluate(e);
    }
    EXPECT_EQ(s.slotInt(scalarInt), kIntUndefined) << "operand " << operand;
    EXPECT_TRUE(std::isnan(s.slotDouble(scalarDouble))) << "operand " << operand;
    EXPECT_TRUE(std::isnan(s.slotDouble(piecewise))) << "operand " << operand;
  }
}

// Random breakpoints (repeats included) and points against a direct
// reading of the function: on [X[i], X[i+1]) with X[i] < X[i+1] it is the
// line through both points; at the last breakpoint its value; elsewhere NaN.
TEST(ArrayArithmeticEvaluationTest, PiecewiseMatchesALinearInterpolationOracle) {
  // The fixed seed makes a failure repeatable with the same standard library; another library may
  // draw other numbers from the same distributions.
  std::mt19937_64 random(90210);
  std::uniform_int_distribution<int> length(2, 6);
  // A step of 0 produces the repeated breakpoints. Steps are never negative, because breakpoints
  // must be in ascending order, and there are at least two of them for the same kind of reason.
  std::uniform_int_distribution<int> step(0, 3);
  std::uniform_int_distribution<int> value(-20, 20);
  std::uniform_int_distribution<int> point(-8, 40);
  struct Probe {
    std::vector<double> xs;
    std::vector<double> ys;
    double x;
    std::uint32_t expr;
  };
  EvaluationTestModel t;
  std::vector<Probe> probes;
  for (int k = 0; k < 200; ++k) {
    Probe probe;
    double x = value(random) / 2.0;
    for (int i = length(random); i > 0; --i) {
      probe.xs.push_back(x);
      probe.ys.push_back(value(random));
      x += step(random);
    }
    // Points run from -7 to 5 in quarters, while breakpoints are multiples of a half starting
    // between -10 and 10, so points can fall before, inside, after or exactly on them. Such
    // fractions are exact in binary, which makes the == in the check below reliable.
    probe.x = point(random) / 4.0 - 5;
    probe.expr = piecewiseAt(t, probe.xs, probe.ys, probe.x);
    probes.push_back(probe);
  }
  BSolution& s = t.close();
  for (const Probe& p : probes) {
    const std::size_t n = p.xs.size();
    double expected = kNaN;
    // Tested first because the half-open segments below leave out the last breakpoint. If that
    // breakpoint is repeated, the last of its values counts.
    if (p.x == p.xs[n - 1]) {
      expected = p.ys[n - 1];
    } else {
      // The breakpoints ascend, so at most one segment of positive width contains the point and
      // the loop needs no early exit. The width test also keeps the division from having a zero
      // divisor.
      for (std::size_t i = 0; i + 1 < n; ++i) {
        if (p.xs[i] < p.xs[i + 1] && p.xs[i] <= p.x && p.x < p.xs[i + 1]) {
          const double w = (p.x - p.xs[i]) / (p.xs[i + 1] - p.xs[i]);
          expected = p.ys[i] + w * (p.ys[i + 1] - p.ys[i]);
        }
      }
    }
    const double v = s.doubleValue(p.expr);
    std::string text = "piecewise at " + std::to_string(p.x) + " over";
    for (std::size_t i = 0; i < n; ++i) text += " (" + std::to_string(p.xs[i]) + ", " + std::to_string(p.ys[i]) + ")";
    // EXPECT_NEAR fails whenever a side is NaN, so points outside the domain need a check of their
    // own.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(v)) << text << ": " << v;
    } else {
      EXPECT_NEAR(v, expected, 1e-9) << text;
    }
  }
}

}  // namespace
}  // namespace vorlan
