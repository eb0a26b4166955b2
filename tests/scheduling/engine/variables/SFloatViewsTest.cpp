/*
 * Checks that float views, which show a shifted, negated, scaled or cast variable or an optional
 * constant, pass narrowings down to their source and show its bounds back correctly. The two
 * random tests create a pair of identical variables, narrow one through a view and the other
 * directly with a hull found by enumeration, and then require equal state and answers. They share
 * the helpers that draw operations, replay them and describe them in failure messages. The
 * remaining tests pin down single cases: rounding, infinities, NaN, creation, subscriptions and
 * printing.
 */
#include "scheduling/engine/variables/SFloatViews.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace sfloatviewstest {

// Comparisons with NaN are false, so code that takes this as a bound has to test for it
// explicitly, as admits does.
constexpr double kViewsNaN = std::numeric_limits<double>::quiet_NaN();

// One step of a chain of arithmetic views: x + c (kind 1), -x (2), c * x (3).
struct ViewStep {
  int kind;
  // Unused for a negation; the random test stores 0 there.
  double c;
};

// The value a chain of views shows for a value p of the underlying variable.
inline double applyChain(const std::vector<ViewStep>& chain, double p) {
  // Steps run from the innermost view outwards, the order in which the views are stacked, and that
  // order matters: for p = 3, "*2" then "+1" gives 7, while "+1" then "*2" gives 8.
  for (const ViewStep& step : chain) {
    if (step.kind == 1) p = p + step.c;
    if (step.kind == 2) p = -p;
    if (step.kind == 3) p = step.c * p;
  }
  return p;
}

// An integer of the value space as the cast shows it.
inline double shownInteger(std::int64_t v) {
  // The integer infinities are finite 64-bit values, so a plain conversion would give a large
  // finite double; they have to be mapped before the cast.
  if (v == kSPlusInf) return kSInf;
  if (v == kSMinusInf) return -kSInf;
  return static_cast<double>(v);
}

// Tells whether the chain keeps the order of values. Negation is the one step that flips it, since
// the scaling factors used here are positive, and two negations restore it. The tests use this to
// decide which end of x becomes the view's minimum.
inline bool chainIncreasing(const std::vector<ViewStep>& chain) {
  bool increasing = true;
  for (const ViewStep& step : chain) {
    if (step.kind == 2) increasing = !increasing;
  }
  return increasing;
}

inline std::string chainText(const std::vector<ViewStep>& chain) {
  std::ostringstream out;
  out << "x";
  for (const ViewStep& step : chain) {
    if (step.kind == 1) out << " +" << step.c;
    if (step.kind == 2) out << " neg";
    if (step.kind == 3) out << " *" << step.c;
  }
  return out.str();
}

enum class Op { SetMin, SetMax, SetRange, SetPresent, SetAbsent };

struct Operation {
  Op op;
  // SetMin and SetMax both keep their bound in a; b is read for SetRange alone, and the presence
  // operations ignore both.
  double a, b;
};

inline std::string operationText(const Operation& o) {
  std::ostringstream out;
  switch (o.op) {
    case Op::SetMin: out << "setMin(" << o.a << ")"; break;
    case Op::SetMax: out << "setMax(" << o.a << ")"; break;
    case Op::SetRange: out << "setRange(" << o.a << ", " << o.b << ")"; break;
    case Op::SetPresent: out << "setPresent"; break;
    case Op::SetAbsent: out << "setAbsent"; break;
  }
  return out.str();
}

// Returns the answer of the variable itself: true when the call had an effect, which includes
// making the variable absent or failed, and false when nothing changed.
inline bool applyOperation(SFloatVar& v, const Operation& o) {
  switch (o.op) {
    case Op::SetMin: return v.setMin(o.a);
    case Op::SetMax: return v.setMax(o.a);
    case Op::SetRange: return v.setRange(o.a, o.b);
    case Op::SetPresent: return v.setPresent();
    case Op::SetAbsent: return v.setAbsent();
  }
  return false;
}

// Whether a shown value t satisfies the narrowing (a NaN bound is none).
inline bool admits(const Operation& o, double t) {
  // The NaN test is needed because t >= NaN is false, which would reject each value instead of
  // imposing no bound. Both comparisons with a are prepared because a is a lower bound for SetMin
  // and SetRange but an upper bound for SetMax.
  const bool aboveA = std::isnan(o.a) || t >= o.a;
  const bool belowA = std::isnan(o.a) || t <= o.a;
  const bool belowB = std::isnan(o.b) || t <= o.b;
  switch (o.op) {
    case Op::SetMin: return aboveA;
    case Op::SetMax: return belowA;
    case Op::SetRange: return aboveA && belowB;
    default: return true;
  }
}

// A bound of the random narrowings: a multiple of 0.5 in [-20, 20], now and
// then an infinity or NaN.
inline double randomBound(std::mt19937& rng) {
  const int pick = static_cast<int>(rng() % 40);
  if (pick == 0) return kSInf;
  if (pick == 1) return -kSInf;
  if (pick == 2) return kViewsNaN;
  // The cast comes before the subtraction because the generator yields unsigned numbers, and 0 -
  // 40 would wrap around. A draw of 0 gives -20, 40 gives 0 and 80 gives 20.
  return 0.5 * (static_cast<int>(rng() % 81) - 40);
}

inline Operation randomOperation(std::mt19937& rng) {
  // Out of 20 draws, one sets presence, one sets absence, and SetMin, SetMax and SetRange get six
  // each (2 to 7, 8 to 13, 14 to 19).
  const int pick = static_cast<int>(rng() % 20);
  if (pick == 0) return {Op::SetPresent, 0, 0};
  if (pick == 1) return {Op::SetAbsent, 0, 0};
  if (pick < 8) return {Op::SetMin, randomBound(rng), 0};
  if (pick < 14) return {Op::SetMax, randomBound(rng), 0};
  // Braced initialisers are evaluated left to right, so the order of the two draws is fixed. The
  // first bound may exceed the second, which makes the narrowing empty and exercises the conflict
  // path.
  return {Op::SetRange, randomBound(rng), randomBound(rng)};
}

// The values of the underlying variable the brute force tries: a grid of
// step 1/64 over [lo, hi] clipped to [-160, 160], plus the infinite
// ends themselves.
inline std::vector<double> candidatePoints(double lo, double hi) {
  std::vector<double> points;
  // Written as a negation so that a NaN end also yields no points, like an empty range.
  if (!(lo <= hi)) return points;
  if (lo == -kSInf) points.push_back(-kSInf);
  // The grid holds each bound the float test can reach. Two factors of 4 divide a half-integer
  // bound by 16, giving multiples of 1/32, and two factors of 0.5 stretch 20 to 80, well inside
  // 160. Larger constants, finer bounds or deeper chains would need a new grid.
  for (int k = -160 * 64; k <= 160 * 64; ++k) {
    const double p = k / 64.0;
    if (p >= lo && p <= hi) points.push_back(p);
  }
  if (hi == kSInf) points.push_back(kSInf);
  return points;
}

}  // namespace sfloatviewstest

using sfloatviewstest::kViewsNaN;

// Random chains of one or two arithmetic views over a float range variable
// x1, random narrowings through the chain. The expected outcome is found by
// brute force: the values of x that survive are those whose shown value
// satisfies the narrowing; their hull is applied directly to a twin x2 of
// x1. Both variables must then agree (answer, state, failure), and the
// chain's queries must show the transformed bounds of x1. Bounds and
// constants lie on binary grids, so all arithmetic is exact.
TEST(SFloatViews, ArithmeticChainsAgreeWithBruteForceNarrowing) {
  using namespace sfloatviewstest;
  // The fixed seed makes the sequence of trials repeatable, so a failing trial number can be
  // reproduced.
  std::mt19937 rng(20261228);
  const double plusConstants[] = {-3.0, -0.5, 0.5, 1.0, 2.5, 7.0};
  const double timesConstants[] = {0.5, 2.0, 4.0};
  for (int trial = 0; trial < 1500; ++trial) {
    SModel model;
    const bool optional = rng() % 2 == 0;
    double a = 0.5 * (static_cast<int>(rng() % 33) - 16);
    // b is derived before a may be replaced by minus infinity; otherwise b would become minus
    // infinity too. A draw of 0 gives a variable whose two bounds are equal.
    double b = a + 0.5 * static_cast<int>(rng() % 20);
    if (rng() % 8 == 0) a = -kSInf;
    if (rng() % 8 == 0) b = kSInf;
    SFloatRangeVar* x1 = model.createFloatVar(optional, a, b);
    SFloatRangeVar* x2 = model.createFloatVar(optional, a, b);

    std::vector<ViewStep> chain;
    SFloatVar* view = x1;
    const int depth = 1 + static_cast<int>(rng() % 2);
    for (int d = 0; d < depth; ++d) {
      const int kind = 1 + static_cast<int>(rng() % 3);
      // The moduli 6 and 3 are the lengths of the constant arrays and must change with them.
      const double c = kind == 1 ? plusConstants[rng() % 6] : kind == 3 ? timesConstants[rng() % 3] : 0.0;
      chain.push_back({kind, c});
      // The new view wraps the previous one rather than x1, so the last step pushed to the chain
      // is the outermost view.
      if (kind == 1) view = makeFloatPlusView(model, *view, c);
      if (kind == 2) view = makeFloatMinusView(model, *view);
      if (kind == 3) view = makeFloatPosTimesView(model, *view, c);
    }
    std::ostringstream story;
    story << "trial " << trial << ": x " << (optional ? "optional " : "") << "[" << a << ", " << b << "], view "
          << chainText(chain);
    const bool increasing = chainIncreasing(chain);

    for (int step = 0; step < 6; ++step) {
      const Operation o = randomOperation(rng);
      story << "; " << operationText(o);
      // The story grows with the steps, so a failure message shows the whole history that led to
      // it, not just the last operation.
      SCOPED_TRACE(story.str());

      // Brute force on x2's current range.
      const std::vector<double> points = candidatePoints(x2->getMin(), x2->getMax());
      // The hull starts inverted, so the first surviving point sets both ends.
      double lo = kSInf;
      double hi = -kSInf;
      bool any = false;
      for (double p : points) {
        if (!admits(o, applyChain(chain, p))) continue;
        any = true;
        lo = std::min(lo, p);
        hi = std::max(hi, p);
      }
      bool expected = false;
      if (o.op == Op::SetPresent) {
        expected = x2->setPresent();
      } else if (o.op == Op::SetAbsent) {
        expected = x2->setAbsent();
      } else if (!points.empty()) {
        // With no survivor, the reversed range 1 to -1 empties the twin, just as an impossible
        // narrowing through the view should empty x1. If x2 had no values to begin with, no call
        // is made and the expected answer stays false.
        expected = any ? x2->setRange(lo, hi) : x2->setRange(1.0, -1.0);
      }

      const bool answered = applyOperation(*view, o);
      // These are fatal assertions because, once the twins differ, the following steps would
      // compare unrelated states.
      ASSERT_EQ(answered, expected);
      ASSERT_EQ(x1->isFailed(), x2->isFailed());
      ASSERT_EQ(x1->isPresent(), x2->isPresent());
      ASSERT_EQ(x1->isAbsent(), x2->isAbsent());
      // Emptiness is compared first and the ends just for nonempty ranges, so the twins may hold
      // different bounds once they are empty.
      ASSERT_EQ(x1->getRange().empty(), x2->getRange().empty());
      if (!x1->getRange().empty()) {
        ASSERT_EQ(x1->getRange(), x2->getRange());
      }
      if (x1->isFailed()) break;

      // The chain's queries are the transformed bounds of x1.
      EXPECT_EQ(view->isPresent(), x1->isPresent());
      EXPECT_EQ(view->isAbsent(), x1->isAbsent());
      EXPECT_EQ(view->isFixed(), x1->isFixed());
      const SFloatRange r = x1->getRange();
      if (r.empty()) {
        EXPECT_TRUE(view->getRange().empty());
        // An empty range is shown as exactly 1 to -1, without the transformation: a view "+2.5"
        // must not show 3.5 to 1.5.
        EXPECT_EQ(view->getRange(), (SFloatRange{1.0, -1.0}));
      } else {
        const double u = applyChain(chain, r.min);
        const double w = applyChain(chain, r.max);
        // A decreasing chain swaps the ends: for x in [2, 5], the negation has the images -2 and
        // -5 and must show [-5, -2].
        const SFloatRange shown = increasing ? SFloatRange{u, w} : SFloatRange{w, u};
        EXPECT_EQ(view->getRange(), shown);
        EXPECT_EQ(view->getMin(), shown.min);
        EXPECT_EQ(view->getMax(), shown.max);
      }
      // The recorded earlier bounds and the change flags follow the same swap, so under a
      // decreasing chain the view's last minimum comes from x1's last maximum.
      const double lastMin = applyChain(chain, increasing ? x1->getLastMin() : x1->getLastMax());
      const double savedMax = applyChain(chain, increasing ? x1->getSavedMax() : x1->getSavedMin());
      EXPECT_EQ(view->getLastMin(), lastMin);
      EXPECT_EQ(view->getSavedMax(), savedMax);
      EXPECT_EQ(view->minChanged(), increasing ? x1->minChanged() : x1->maxChanged());
      EXPECT_EQ(view->maxChanged(), increasing ? x1->maxChanged() : x1->minChanged());
    }
  }
}

// The cast view over random integer variables, random narrowings on a grid
// of quarters: the surviving integers are those inside the narrowing, and
// their hull applied directly to a twin must give the same variable.
TEST(SFloatViews, CastAgreesWithBruteForceOnIntegers) {
  using namespace sfloatviewstest;
  std::mt19937 rng(777);
  for (int trial = 0; trial < 1500; ++trial) {
    SModel model;
    const bool optional = rng() % 2 == 0;
    const std::int64_t a = static_cast<std::int64_t>(rng() % 21) - 10;
    const std::int64_t b = a + static_cast<std::int64_t>(rng() % 12);
    SIntegerRangeVar* x1 = model.createIntegerVar(optional, a, b);
    SIntegerRangeVar* x2 = model.createIntegerVar(optional, a, b);
    SFloatVar* view = makeFloatCastView(model, *x1);
    std::ostringstream story;
    story << "trial " << trial << ": x " << (optional ? "optional " : "") << "[" << a << ", " << b << "]";
    for (int step = 0; step < 6; ++step) {
      Operation o = randomOperation(rng);
      // Quarters instead of halves, so that rounding matters.
      if (std::isfinite(o.a)) o.a *= 0.5;
      if (std::isfinite(o.b)) o.b *= 0.5;
      story << "; " << operationText(o);
      SCOPED_TRACE(story.str());

      bool expected = false;
      if (o.op == Op::SetPresent) {
        expected = x2->setPresent();
      } else if (o.op == Op::SetAbsent) {
        expected = x2->setAbsent();
      } else if (!x2->getRange().empty()) {
        // Starting from the opposite infinities leaves lo > hi when no integer survives, which
        // serves as the test for an empty result below.
        std::int64_t lo = kSPlusInf;
        std::int64_t hi = kSMinusInf;
        for (std::int64_t p = x2->getMin(); p <= x2->getMax(); ++p) {
          // The comparison is exact although the cast's setRange tolerates tiny deviations. Both
          // agree here because a multiple of 0.25 is either an integer or at least 0.25 away from
          // one.
          if (!admits(o, static_cast<double>(p))) continue;
          lo = std::min(lo, p);
          hi = std::max(hi, p);
        }
        expected = lo <= hi ? x2->setRange(lo, hi) : x2->setRange(1, -1);
      }
      const bool answered = applyOperation(*view, o);
      ASSERT_EQ(answered, expected);
      ASSERT_EQ(x1->isFailed(), x2->isFailed());
      ASSERT_EQ(x1->isAbsent(), x2->isAbsent());
      ASSERT_EQ(x1->isPresent(), x2->isPresent());
      ASSERT_EQ(x1->getRange().empty(), x2->getRange().empty());
      if (!x1->getRange().empty()) {
        ASSERT_EQ(x1->getRange(), x2->getRange());
      }
      if (x1->isFailed()) break;
      const SIntRange r = x1->getRange();
      if (r.empty()) {
        EXPECT_EQ(view->getRange(), (SFloatRange{1.0, -1.0}));
      } else {
        EXPECT_EQ(view->getRange(), (SFloatRange{shownInteger(r.min), shownInteger(r.max)}));
      }
      // Unlike in the arithmetic test, the single bounds are also compared when the range is
      // empty, so there they must mirror x1's stored ends.
      EXPECT_EQ(view->getMin(), shownInteger(x1->getMin()));
      EXPECT_EQ(view->getMax(), shownInteger(x1->getMax()));
      EXPECT_EQ(view->isFixed(), x1->isFixed());
      EXPECT_EQ(view->minChanged(), x1->minChanged());
      EXPECT_EQ(view->maxChanged(), x1->maxChanged());
    }
  }
}

TEST(SFloatViews, CastRoundsNarrowingsToIntegers) {
  struct Case {
    const char* name;
    int op;  // 0 setMin, 1 setMax, 2 setRange
    double a, b;
    SIntRange after;
  };
  // Lower bounds round up and upper bounds round down, so 3.5 becomes 4 for setMin and 3 for
  // setMax. setRange alone forgives a tiny excess: 3.0000001 still admits 3, but 3.00001 does not,
  // whereas setMin with 3.0000001 already moves to 4.
  const Case cases[] = {
      {"setMin 3.5", 0, 3.5, 0, {4, 10}},
      {"setMax 3.5", 1, 3.5, 0, {0, 3}},
      {"setRange within tolerance", 2, 3.0000001, 5.0, {3, 5}},
      {"setRange beyond tolerance", 2, 3.00001, 4.99999, {4, 4}},
      {"setMin exact, no tolerance", 0, 3.0000001, 0, {4, 10}},
      {"setMax exact, no tolerance", 1, 4.9999999, 0, {0, 4}},
      {"setMin NaN", 0, kViewsNaN, 0, {0, 10}},
      {"setMax NaN", 1, kViewsNaN, 0, {0, 10}},
      {"setRange NaN low", 2, kViewsNaN, 6.5, {0, 6}},
      {"setRange NaN high", 2, 2.5, kViewsNaN, {3, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    // A fresh variable for each case keeps the narrowings from accumulating, so the expected
    // ranges all start from 0 to 10.
    SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
    SFloatVar* view = makeFloatCastView(model, *x);
    if (c.op == 0) view->setMin(c.a);
    if (c.op == 1) view->setMax(c.a);
    if (c.op == 2) view->setRange(c.a, c.b);
    EXPECT_EQ(x->getRange(), c.after);
    EXPECT_FALSE(x->isFailed());
  }
}

TEST(SFloatViews, CastMapsTheIntegerInfinities) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, kSMinusInf, kSPlusInf);
  SFloatVar* view = makeFloatCastView(model, *x);
  EXPECT_EQ(view->getRange(), (SFloatRange{-kSInf, kSInf}));
  EXPECT_EQ(view->getMin(), -kSInf);
  EXPECT_EQ(view->getMax(), kSInf);
  // Beyond 2^63 the bounds are the integer infinities: no change.
  EXPECT_FALSE(view->setMin(-1e300));
  EXPECT_FALSE(view->setMax(1e19));
  EXPECT_EQ(x->getRange(), (SIntRange{kSMinusInf, kSPlusInf}));
  // 1e18 lies below 2^63, about 9.22e18, and is exactly representable as a double, so it becomes a
  // real integer bound.
  EXPECT_TRUE(view->setMax(1e18));
  EXPECT_EQ(x->getMax(), 1000000000000000000);
  // No finite integer reaches infinity. Since x is optional, emptying it makes it absent instead
  // of failing it.
  EXPECT_TRUE(view->setMin(kSInf));  // empties x
  EXPECT_TRUE(x->isAbsent());
}

TEST(SFloatViews, MinusViewSwapsTheBounds) {
  SModel model;
  SFloatRangeVar* x = model.createFloatVar(false, 2.0, 5.0);
  SFloatVar* view = makeFloatMinusView(model, *x);
  EXPECT_EQ(view->getRange(), (SFloatRange{-5.0, -2.0}));
  // -x >= -3 means x <= 3, so the view's lower bound arrives as x's upper bound.
  EXPECT_TRUE(view->setMin(-3.0));
  EXPECT_EQ(x->getRange(), (SFloatRange{2.0, 3.0}));
  EXPECT_TRUE(view->minChanged());  // x's max moved
  EXPECT_FALSE(view->maxChanged());
  EXPECT_TRUE(view->setMax(-2.5));
  EXPECT_EQ(x->getRange(), (SFloatRange{2.5, 3.0}));
}

// A NaN end of a range handed to a view stands for no bound, as on a float
// range variable: the other end is still transformed.
TEST(SFloatViews, NaNEndsAreNoBoundThroughEveryView) {
  SModel model;
  SFloatRangeVar* x = model.createFloatVar(false, -100.0, 100.0);
  SFloatVar* plus = makeFloatPlusView(model, *x, 3.0);
  EXPECT_TRUE(plus->setRange(kViewsNaN, 5.0));
  // x + 3 <= 5 gives x <= 2, while the NaN end leaves -100 in place. Below, 0.5 * x >= -10
  // likewise gives x >= -20.
  EXPECT_EQ(x->getRange(), (SFloatRange{-100.0, 2.0}));
  SFloatVar* times = makeFloatPosTimesView(model, *x, 0.5);
  EXPECT_TRUE(times->setRange(-10.0, kViewsNaN));
  EXPECT_EQ(x->getRange(), (SFloatRange{-20.0, 2.0}));
  EXPECT_FALSE(times->setMin(kViewsNaN));
  EXPECT_FALSE(plus->setMax(kViewsNaN));
  EXPECT_FALSE(plus->setRange(kViewsNaN, kViewsNaN));
  EXPECT_EQ(x->getRange(), (SFloatRange{-20.0, 2.0}));
  EXPECT_FALSE(x->isFailed());
}

// Under rounding toward minus infinity the lower bounds round down and the
// upper bounds up, so an inexact image still encloses the exact one.
TEST(SFloatViews, UpperBoundsRoundUpwardUnderDownwardRounding) {
  SModel model;
  // Neither 0.1 + 0.2 nor 3 * 0.1 is exact in doubles. With exact results both roundings would
  // coincide and the strict comparisons below would fail.
  SFloatRangeVar* x = model.createFloatVar(false, 0.1, 0.1);
  SFloatVar* plus = makeFloatPlusView(model, *x, 0.2);
  SFloatVar* times = makeFloatPosTimesView(model, *x, 3.0);
  const int saved = std::fegetround();
  ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
  // The bounds are read into locals while the changed mode is active, and the mode is restored
  // before they are compared, so a failing expectation cannot leave it set for later tests.
  const SFloatRange plusRange = plus->getRange();
  const double plusMin = plus->getMin();
  const double plusMax = plus->getMax();
  const double timesMin = times->getMin();
  const double timesMax = times->getMax();
  std::fesetround(saved);
  EXPECT_LT(plusMin, plusMax);
  EXPECT_EQ(plusRange, (SFloatRange{plusMin, plusMax}));
  EXPECT_LT(timesMin, timesMax);
  // Under the default rounding both forms agree.
  EXPECT_EQ(plus->getMin(), plus->getMax());
  EXPECT_EQ(times->getMin(), times->getMax());
}

TEST(SFloatViews, OptionalConstantFollowsThePresenceOfItsSource) {
  SModel model;
  SIntegerRangeVar* y = model.createIntegerVar(true, 0, 10);
  SFloatVar* view = makeOptionalFloatConstant(model, *y, 2.5);
  // Fatal, because the downcasts that follow rely on the variable being a view.
  ASSERT_EQ(view->kind(), SFloatKind::View);
  // The proxy kind depends on the source: 4 over an integer variable, 5 over a float variable, as
  // checked further down.
  EXPECT_EQ(static_cast<SFloatVarProxy*>(view)->proxyKind(), 4);
  EXPECT_EQ(static_cast<SFloatVarProxy*>(view)->underlying(), y);
  EXPECT_EQ(view->getRange(), (SFloatRange{2.5, 2.5}));
  // Both bounds are 2.5, yet the view is not fixed while the presence of y is open; it becomes
  // fixed once y is absent.
  EXPECT_FALSE(view->isFixed());
  EXPECT_FALSE(view->setRange(2.0, 3.0));
  EXPECT_FALSE(view->setMin(2.5));
  EXPECT_FALSE(view->setMax(2.5));
  EXPECT_FALSE(view->setMin(kViewsNaN));
  EXPECT_FALSE(y->isAbsent());
  EXPECT_EQ(view->logNetNode(), nullptr);
  EXPECT_EQ(view->presenceVar(), y->presenceVar());
  // The range 0 to 2 excludes 2.5, so the constant cannot be present. That makes y absent, and as
  // y is optional this is no failure.
  EXPECT_TRUE(view->setRange(0.0, 2.0));
  EXPECT_TRUE(y->isAbsent());
  EXPECT_TRUE(view->isAbsent());
  EXPECT_TRUE(view->isFixed());
  EXPECT_FALSE(y->isFailed());

  // Over a present source the exclusion is a conflict on the source.
  SFloatRangeVar* f = model.createFloatVar(true, 0.0, 1.0);
  SFloatVar* floatView = makeOptionalFloatConstant(model, *f, -1.0);
  EXPECT_EQ(static_cast<SFloatVarProxy*>(floatView)->proxyKind(), 5);
  EXPECT_TRUE(floatView->setPresent());
  EXPECT_TRUE(f->isPresent());
  EXPECT_TRUE(floatView->setMin(0.0));
  EXPECT_TRUE(f->isFailed());
  // The conflict is recorded on the source f, not on the view through which the narrowing came.
  EXPECT_EQ(model.conflict, f);
}

TEST(SFloatViews, CreationSimplifiesIdentitiesAndRefusesUndefinedViews) {
  SModel model;
  SFloatRangeVar* x = model.createFloatVar(false, 0.0, 1.0);
  EXPECT_EQ(makeFloatPlusView(model, *x, 0.0), x);
  EXPECT_EQ(makeFloatPosTimesView(model, *x, 1.0), x);
  // Taken before the refused calls, so the comparison after them proves that a throwing creation
  // leaves no object behind in the model.
  const std::size_t before = model.objects.size();
  for (double c : {0.0, -2.0, kViewsNaN, kSInf}) {
    EXPECT_THROW(makeFloatPosTimesView(model, *x, c), SError) << c;
  }
  for (double c : {kViewsNaN, kSInf, -kSInf}) {
    EXPECT_THROW(makeFloatPlusView(model, *x, c), SError) << c;
  }
  EXPECT_EQ(model.objects.size(), before);
  try {
    makeFloatPosTimesView(model, *x, -2.0);
    FAIL() << "no error";
  } catch (const SError& e) {
    EXPECT_EQ(std::string(e.what()),
              "The float view -2 * v" + std::to_string(x->id) + " is undefined: the factor must be finite and positive.");
  }

  // Optional constants of decided sources are the constant or the absent variable.
  SIntegerRangeVar* present = model.createIntegerVar(false, 0, 1);
  SFloatRangeVar* absent = model.createFloatVar(true, 0.0, 1.0);
  // The absence has to be set before the constant is requested, since the simplification looks at
  // the source's state at creation.
  absent->setAbsent();
  // These compare pointers: equal constants must share one object, and an absent source yields the
  // model's own absent float variable.
  EXPECT_EQ(makeOptionalFloatConstant(model, *present, 4.5), model.getFloatConstant(4.5));
  EXPECT_EQ(makeOptionalFloatConstant(model, *absent, 4.5), model.absentFloat);

  // A new view takes the next object id.
  const std::size_t count = model.objects.size();
  SFloatVar* view = makeFloatMinusView(model, *x);
  EXPECT_EQ(view->id, count);
  EXPECT_EQ(model.objects.back().get(), view);
  EXPECT_EQ(SVar::proxiedVar(view), x);
}

TEST(SFloatViews, SubscriptionsGoToTheUnderlyingVariable) {
  SModel model;
  SFloatRangeVar* x = model.createFloatVar(true, 0.0, 10.0);
  SIntegerRangeVar* y = model.createIntegerVar(true, 0, 10);
  SFloatVar* plus = makeFloatPlusView(model, *x, 1.0);
  SFloatVar* cast = makeFloatCastView(model, *y);
  SFloatVar* optional = makeOptionalFloatConstant(model, *x, 3.0);
  int calls = 0;
  // One listener serves both variables and the various lists, so the counter shows how many
  // notifications a change causes in total.
  SListener* listener = stest::makeListener(model, [&] {
    ++calls;
    return false;
  });
  plus->addBoundsListener(listener);
  plus->addPresenceListener(listener);
  plus->addLazyListener(listener);
  optional->addBoundsListener(listener);  // an optional constant has no bounds to watch
  cast->addBoundsListener(listener);
  // Still one entry, although the optional constant over x also subscribed: its request adds
  // nothing to x.
  EXPECT_EQ(x->boundsListeners().size(), 1u);
  EXPECT_EQ(x->presenceListeners().size(), 1u);
  EXPECT_EQ(x->lazyListeners().size(), 1u);
  EXPECT_EQ(plus->lazyListeners().size(), 1u);
  EXPECT_EQ(plus->presenceVar(), x->presenceVar());
  EXPECT_EQ(plus->logNetNode(), x->logNetNode());
  EXPECT_EQ(cast->logNetNode(), y->logNetNode());
  EXPECT_EQ(cast->presenceVar(), y->presenceVar());

  stest::openForPropagation(model);
  EXPECT_TRUE(plus->setMin(4.0));
  EXPECT_EQ(x->getMin(), 3.0);
  // One call, although the same listener also sits on the presence and lazy lists of x: moving a
  // bound calls it through the bounds list.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(cast->setRange(4.5, 5.0));
  EXPECT_EQ(y->getRange(), (SIntRange{5, 5}));
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(cast->isFixed());  // y's presence is open
  EXPECT_TRUE(cast->setPresent());
  EXPECT_TRUE(cast->isFixed());
  EXPECT_EQ(calls, 2);  // y has no presence listener
}

TEST(SFloatViews, PrintForms) {
  SModel model;
  SFloatRangeVar* x = model.createFloatVar(false, 0.0, 1.0);
  SIntegerRangeVar* y = model.createIntegerVar(true, 0, 10);
  // Short forms of the sources are taken because a view embeds them in its verbose form as well.
  const std::string xs = x->print(false);
  const std::string ys = y->print(false);
  struct Case {
    SFloatVar* view;
    std::string shortForm;
    std::string verboseTail;
  };
  // A negative shift prints as a subtraction of its absolute value, so -0.75 gives "-0.75" and not
  // "+-0.75".
  const Case cases[] = {
      {makeFloatCastView(model, *y), "float(" + ys + ")", "float(" + ys + ")"},
      {makeFloatPlusView(model, *x, 2.5), "(" + xs + "+2.5)", "(" + xs + " + 2.5)"},
      {makeFloatPlusView(model, *x, -0.75), "(" + xs + "-0.75)", "(" + xs + " - 0.75)"},
      {makeFloatMinusView(model, *x), "-" + xs, " - " + xs},
      {makeFloatPosTimesView(model, *x, 3.0), "(3*" + xs + ")", "(3 * " + xs + ")"},
      {makeOptionalFloatConstant(model, *y, 1.5), "optional(" + ys + ",1.5)", "optional(" + ys + ",1.5)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.view->print(false), c.shortForm);
    EXPECT_EQ(c.view->print(true), floatPrintHead(*c.view) + c.verboseTail);
  }
  // A head is "v", the id and the padding that ends all names in one column.
  const std::size_t count = model.objects.size() + model.staticObjects.size();
  // The padding expected below holds for a column two digits wide, so the total, static objects
  // included, must lie between 10 and 99. Id 9 then gets two spaces and id 10 gets one.
  ASSERT_GE(count, 10u);
  ASSERT_LT(count, 100u);
  for (const Case& c : cases) {
    EXPECT_EQ(floatPrintHead(*c.view), "v" + std::to_string(c.view->id) + (c.view->id < 10 ? "  " : " "));
  }
}

}  // namespace vorlan
