// Evaluation of ceil, floor, round, sqrt, log, exp, pow, cos, sin and tan
// through a solution.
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
namespace math_evaluation_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTwoPow63 = 9223372036854775808.0;

std::uint32_t unaryReal(EvaluationTestModel& t, std::uint8_t code, double x) { return t.node(code, {t.real(x)}); }

std::uint32_t unaryInt(EvaluationTestModel& t, std::uint8_t code, std::int64_t v) {
  return t.node(code, {t.integer(v)});
}

TEST(MathEvaluationTest, RoundingResults) {
  const IntResultCase cases[] = {
      // A double within 1e-6 below an integer counts as that integer.
      {"floor(2.9999995)", [](auto& t) { return unaryReal(t, op::kFloor, 2.9999995); }, 3},
      {"floor(2.999998)", [](auto& t) { return unaryReal(t, op::kFloor, 2.999998); }, 2},
      {"floor(-2.5)", [](auto& t) { return unaryReal(t, op::kFloor, -2.5); }, -3},
      {"floor(-0.0)", [](auto& t) { return unaryReal(t, op::kFloor, -0.0); }, 0},
      {"ceil(3.0000005)", [](auto& t) { return unaryReal(t, op::kCeil, 3.0000005); }, 3},
      {"ceil(3.000002)", [](auto& t) { return unaryReal(t, op::kCeil, 3.000002); }, 4},
      {"ceil(-2.5)", [](auto& t) { return unaryReal(t, op::kCeil, -2.5); }, -2},
      {"round(2.5)", [](auto& t) { return unaryReal(t, op::kRound, 2.5); }, 3},
      {"round(-2.5)", [](auto& t) { return unaryReal(t, op::kRound, -2.5); }, -2},
      {"round(-0.5)", [](auto& t) { return unaryReal(t, op::kRound, -0.5); }, 0},
      {"round(2.4999995)", [](auto& t) { return unaryReal(t, op::kRound, 2.4999995); }, 3},
      {"round(2.49)", [](auto& t) { return unaryReal(t, op::kRound, 2.49); }, 2},
      {"round(-2.51)", [](auto& t) { return unaryReal(t, op::kRound, -2.51); }, -3},
      // Out of range is undefined, not an integer infinity.
      {"floor(1e300)", [](auto& t) { return unaryReal(t, op::kFloor, 1e300); }, kIntUndefined},
      {"ceil(-1e300)", [](auto& t) { return unaryReal(t, op::kCeil, -1e300); }, kIntUndefined},
      {"round(+inf)", [](auto& t) { return unaryReal(t, op::kRound, kInf); }, kIntUndefined},
      {"round(-inf)", [](auto& t) { return unaryReal(t, op::kRound, -kInf); }, kIntUndefined},
      {"floor(2^63)", [](auto& t) { return unaryReal(t, op::kFloor, kTwoPow63); }, kIntUndefined},
      {"ceil(-2^63)", [](auto& t) { return unaryReal(t, op::kCeil, -kTwoPow63); }, kIntUndefined},
      {"floor(2^62)", [](auto& t) { return unaryReal(t, op::kFloor, 4611686018427387904.0); },
       std::int64_t{1} << 62},
      // The largest double below 2^63 still converts.
      {"ceil(2^63 - 1024)", [](auto& t) { return unaryReal(t, op::kCeil, 9223372036854774784.0); },
       9223372036854774784},
      {"floor(NaN)", [](auto& t) { return unaryReal(t, op::kFloor, kNaN); }, kIntUndefined},
      {"ceil(NaN)", [](auto& t) { return unaryReal(t, op::kCeil, kNaN); }, kIntUndefined},
      {"round(NaN)", [](auto& t) { return unaryReal(t, op::kRound, kNaN); }, kIntUndefined},
      // An integral operand is passed through unchanged.
      {"floor(7)", [](auto& t) { return unaryInt(t, op::kFloor, 7); }, 7},
      {"ceil(true)", [](auto& t) { return unaryInt(t, op::kCeil, 1); }, 1},
      {"round(-12)", [](auto& t) { return unaryInt(t, op::kRound, -12); }, -12},
      {"floor(undefined)", [](auto& t) { return unaryInt(t, op::kFloor, kIntUndefined); }, kIntUndefined},
      {"ceil(+inf)", [](auto& t) { return unaryInt(t, op::kCeil, kIntPlusInfinity); }, kIntPlusInfinity},
      {"round(-inf)", [](auto& t) { return unaryInt(t, op::kRound, kIntMinusInfinity); }, kIntMinusInfinity},
      {"round(x + 0.5) over a lambda",
       [](auto& t) {
         return t.sumOver(t.range(0, 4), [&t](auto x) {
           return t.node(op::kRound, {t.node(op::kSum, {x, t.real(0.5)})});
         });
       },
       1 + 2 + 3 + 4},
  };
  expectIntResults(cases);
}

TEST(MathEvaluationTest, DoubleResults) {
  const DoubleResultCase cases[] = {
      {"sqrt(4)", [](auto& t) { return unaryInt(t, op::kSqrt, 4); }, 2.0},
      {"sqrt(-1)", [](auto& t) { return unaryInt(t, op::kSqrt, -1); }, kNaN},
      {"sqrt(undefined)", [](auto& t) { return unaryInt(t, op::kSqrt, kIntUndefined); }, kNaN},
      // The integer infinity reads as the number 2^63.
      {"sqrt(integer +inf)", [](auto& t) { return unaryInt(t, op::kSqrt, kIntPlusInfinity); },
       std::sqrt(kTwoPow63)},
      {"sqrt(+inf)", [](auto& t) { return unaryReal(t, op::kSqrt, kInf); }, kInf},
      {"log(0)", [](auto& t) { return unaryInt(t, op::kLog, 0); }, -kInf},
      {"log(-1.0)", [](auto& t) { return unaryReal(t, op::kLog, -1.0); }, kNaN},
      {"log(1)", [](auto& t) { return unaryInt(t, op::kLog, 1); }, 0.0},
      {"log(e)", [](auto& t) { return unaryReal(t, op::kLog, std::exp(1.0)); }, std::log(std::exp(1.0))},
      {"exp(0)", [](auto& t) { return unaryInt(t, op::kExp, 0); }, 1.0},
      {"exp(1000)", [](auto& t) { return unaryInt(t, op::kExp, 1000); }, kInf},
      {"exp(-inf)", [](auto& t) { return unaryReal(t, op::kExp, -kInf); }, 0.0},
      {"exp(NaN)", [](auto& t) { return unaryReal(t, op::kExp, kNaN); }, kNaN},
      {"cos(0)", [](auto& t) { return unaryInt(t, op::kCos, 0); }, 1.0},
      {"cos(0.5)", [](auto& t) { return unaryReal(t, op::kCos, 0.5); }, std::cos(0.5)},
      {"sin(-0.0)", [](auto& t) { return unaryReal(t, op::kSin, -0.0); }, -0.0},
      {"sin(1)", [](auto& t) { return unaryInt(t, op::kSin, 1); }, std::sin(1.0)},
      {"sin(+inf)", [](auto& t) { return unaryReal(t, op::kSin, kInf); }, kNaN},
      {"tan(0.25)", [](auto& t) { return unaryReal(t, op::kTan, 0.25); }, std::tan(0.25)},
      {"tan(undefined)", [](auto& t) { return unaryInt(t, op::kTan, kIntUndefined); }, kNaN},
      // A square is a product, exact also for a negative base.
      {"pow(-3, 2)", [](auto& t) { return t.node(op::kPow, {t.integer(-3), t.integer(2)}); }, 9.0},
      {"pow(0.1, 2.0)", [](auto& t) { return t.node(op::kPow, {t.real(0.1), t.real(2.0)}); }, 0.1 * 0.1},
      {"pow(2, 0.5)", [](auto& t) { return t.node(op::kPow, {t.integer(2), t.real(0.5)}); }, std::sqrt(2.0)},
      {"pow(2, 10)", [](auto& t) { return t.node(op::kPow, {t.integer(2), t.integer(10)}); }, 1024.0},
      {"pow(-8, 1/3)", [](auto& t) { return t.node(op::kPow, {t.integer(-8), t.real(1.0 / 3)}); }, kNaN},
      // NaN is never absorbed, unlike the C library's pow(NaN, 0) = 1.
      {"pow(NaN, 0)", [](auto& t) { return t.node(op::kPow, {t.real(kNaN), t.integer(0)}); }, kNaN},
      {"pow(1, NaN)", [](auto& t) { return t.node(op::kPow, {t.integer(1), t.real(kNaN)}); }, kNaN},
      {"pow(undefined, 2)", [](auto& t) { return t.node(op::kPow, {t.integer(kIntUndefined), t.integer(2)}); },
       kNaN},
      {"pow(0, -1)", [](auto& t) { return t.node(op::kPow, {t.integer(0), t.integer(-1)}); }, kInf},
      {"pow(true, 3)", [](auto& t) { return t.node(op::kPow, {t.integer(1), t.integer(3)}); }, 1.0},
  };
  expectDoubleResults(cases);
}

// Each rounding result r of x satisfies the defining inequalities, checked
// in long double so the test does not repeat the computation: floor gives
// r <= x + 1e-6 < r + 1, ceil r - 1 < x - 1e-6 <= r, and round is floor of
// x + 0.5.
TEST(MathEvaluationTest, RoundingSatisfiesItsDefiningInequalities) {
  std::mt19937_64 random(77031);
  std::uniform_real_distribution<double> wide(-1e6, 1e6);
  std::uniform_int_distribution<int> whole(-1000, 1000);
  std::uniform_real_distribution<double> nudge(-3e-6, 3e-6);
  std::vector<double> xs;
  for (int k = 0; k < 200; ++k) {
    xs.push_back(wide(random));
    // Near integers and halves, where the tolerance decides.
    xs.push_back(whole(random) + nudge(random));
    xs.push_back(whole(random) + 0.5 + nudge(random));
  }
  EvaluationTestModel t;
  struct Probe {
    double x;
    std::uint32_t floor;
    std::uint32_t ceil;
    std::uint32_t round;
  };
  std::vector<Probe> probes;
  for (double x : xs) {
    const std::uint32_t c = t.real(x);
    probes.push_back({x, t.node(op::kFloor, {c}), t.node(op::kCeil, {c}), t.node(op::kRound, {c})});
  }
  BSolution& s = t.close();
  for (const Probe& p : probes) {
    // The shifted values are formed in double, as the operators form them.
    const long double up = p.x + 1e-6;
    const long double down = p.x - 1e-6;
    const long double half = (p.x + 0.5) + 1e-6;
    const auto f = static_cast<long double>(s.intValue(p.floor));
    const auto c = static_cast<long double>(s.intValue(p.ceil));
    const auto r = static_cast<long double>(s.intValue(p.round));
    EXPECT_TRUE(f <= up && up < f + 1) << "floor(" << p.x << ") = " << f;
    EXPECT_TRUE(c - 1 < down && down <= c) << "ceil(" << p.x << ") = " << c;
    EXPECT_TRUE(r <= half && half < r + 1) << "round(" << p.x << ") = " << r;
  }
}

// A rounding at its tie within the doubles' reach: the rounded sum the
// operator steps on is an integer that the exact sum stays short of
// (2.999999 + 1e-6 rounds to 3, the exact sum lies below it; 1.999999 +
// 1e-6 does not reach 2 in either). Each case is read alone in a model of
// its own, evaluated first.
TEST(MathEvaluationTest, ARoundingAtItsTieIsFound) {
  struct Case {
    std::uint8_t code;
    double x;
    bool tie;
  };
  const Case cases[] = {
      {op::kFloor, 2.999999, true},  {op::kFloor, 0.999999, true},  {op::kFloor, 1.999999, false},
      {op::kFloor, 2.5, false},      {op::kCeil, -0.999999, true},  {op::kCeil, 3.000001, true},
      {op::kCeil, -1.000001, false}, {op::kRound, 2.499999, true},  {op::kRound, 1.499999, false},
      {op::kRound, 2.5, false},      {op::kFloor, kNaN, false},
  };
  for (const Case& c : cases) {
    EvaluationTestModel t;
    const std::uint32_t node = unaryReal(t, c.code, c.x);
    BSolution& s = t.close();
    EXPECT_EQ(s.roundingAtItsTie(), BSolution::kNoRoundingTie) << "unevaluated, x = " << c.x;
    s.intValue(node);
    EXPECT_EQ(s.roundingAtItsTie(), c.tie ? node : BSolution::kNoRoundingTie)
        << static_cast<int>(c.code) << " at " << c.x;
  }
}

}  // namespace
}  // namespace vorlan
