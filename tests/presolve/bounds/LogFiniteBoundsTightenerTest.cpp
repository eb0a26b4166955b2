#include "presolve/bounds/LogFiniteBoundsTightener.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "presolve/bounds/BoundsCalculatorState.h"
#include "presolve/bounds/BoundsTestSupport.h"

namespace vorlan {
namespace log_finite_bounds_tightener_test {

using bounds_test::Fixture;
using bounds_test::kInf;
using bounds_test::sameBounds;

constexpr double kMinNormal = std::numeric_limits<double>::min();
constexpr double kMaxDouble = std::numeric_limits<double>::max();

// log(x) rounded in `mode`, from 256-bit arithmetic.
double exactLog(double x, mpfr_rnd_t mode) {
  mpfr_t v;
  mpfr_init2(v, 256);
  mpfr_set_d(v, x, MPFR_RNDN);
  mpfr_log(v, v, MPFR_RNDN);
  const double d = mpfr_get_d(v, mode);
  mpfr_clear(v);
  return d;
}

// The lowest value a double logarithm of a positive normal argument takes,
// and the highest of a finite argument.
const double kLogMinLower = exactLog(kMinNormal, MPFR_RNDD);
const double kLogMaxUpper = exactLog(kMaxDouble, MPFR_RNDU);

// A new end must enclose the exact logarithm (about -708.40 and 709.78)
// and stay within two doubles of it.
void expectOutwardEnd(double got, double exact, bool lower) {
  EXPECT_NEAR(got, lower ? -708.3964185322641 : 709.782712893384, 1e-9);
  if (lower) {
    EXPECT_LE(got, exact);
    EXPECT_GE(got, std::nextafter(std::nextafter(exact, -kInf), -kInf));
  } else {
    EXPECT_GE(got, exact);
    EXPECT_LE(got, std::nextafter(std::nextafter(exact, kInf), kInf));
  }
}

// double_log(x) with the given bounds over a float decision.
PNode logNode(Fixture& f, DoubleInterval bounds) {
  const PNode x = f.dag().addNode(kind::kFloat, subvalue::kFloat);
  const PNode n = f.dag().addNode(kind::kDoubleLog, subvalue::kFloat);
  n.addOperand(x);
  n.setBounds(bounds);
  return n;
}

struct EndCase {
  const char* label;
  DoubleInterval before;
  bool lowerRaised;  // the lower end becomes the log of the smallest normal double
  bool upperLowered;  // the upper end becomes the log of the largest double
};

TEST(LogFiniteBoundsTightenerTest, FiniteEndsAreKeptWithinTheRangeOfADoubleLogarithm) {
  const EndCase cases[] = {
      {"finite lower far below", {-1000, 5}, true, false},
      {"finite upper far above", {0, 800}, false, true},
      {"both ends outside", {-1000, 800}, true, true},
      {"lower at the log of the smallest subnormal", {-744.5, 1}, true, false},
      {"infinite lower, finite upper", {-kInf, 5}, false, false},
      {"finite lower, infinite upper", {-5, kInf}, false, false},
      {"whole line", {-kInf, kInf}, false, false},
      {"inside", {-500, 600}, false, false},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    const PNode n = logNode(f, c.before);
    BoundsCalculatorState state(f.preprocessor);
    LogFiniteBoundsTightener(f.dag()).run(state);
    const DoubleInterval after = n.getBounds();
    ASSERT_FALSE(after.isEmpty()) << n.toString();
    if (c.lowerRaised) {
      expectOutwardEnd(after.lo, kLogMinLower, true);
    } else {
      EXPECT_EQ(after.lo, c.before.lo);
    }
    if (c.upperLowered) {
      expectOutwardEnd(after.hi, kLogMaxUpper, false);
    } else {
      EXPECT_EQ(after.hi, c.before.hi);
    }
    EXPECT_EQ(state.inQueue(n.index), c.lowerRaised || c.upperLowered);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  }
}

// Both ends above what a finite argument gives: the bounds come out empty
// and stay so, for the preprocessor's checks to find.
TEST(LogFiniteBoundsTightenerTest, BoundsBeyondTheLargestLogarithmComeOutEmpty) {
  Fixture f;
  const PNode n = logNode(f, {800, 900});
  BoundsCalculatorState state(f.preprocessor);
  LogFiniteBoundsTightener(f.dag()).run(state);
  EXPECT_TRUE(n.getBounds().isEmpty()) << n.toString();
}

TEST(LogFiniteBoundsTightenerTest, OnlyLogarithmNodesWithNonEmptyBoundsAreTouched) {
  Fixture f;
  const PNode emptyLog = logNode(f, DoubleInterval::empty());
  const PNode decision = f.dag().addNode(kind::kFloat, subvalue::kFloat);
  decision.setBounds({-1000, 800});
  const PNode exp = f.dag().addNode(kind::kDoubleExp, subvalue::kFloat);
  exp.addOperand(decision);
  exp.setBounds({-1000, 800});
  BoundsCalculatorState state(f.preprocessor);
  LogFiniteBoundsTightener(f.dag()).run(state);
  EXPECT_TRUE(emptyLog.getBounds().isEmpty());
  EXPECT_TRUE(sameBounds(decision, {-1000, 800})) << decision.toString();
  EXPECT_TRUE(sameBounds(exp, {-1000, 800})) << exp.toString();
  EXPECT_TRUE(state.queueEmpty());
}

}  // namespace
}  // namespace vorlan
