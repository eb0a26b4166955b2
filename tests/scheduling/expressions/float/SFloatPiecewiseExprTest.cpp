// The piecewise-linear float expression: the listed cases over the function
// (0, 0), (10, 100), (20, 0), jumps, segment bounds that enclose the real
// values, and a random oracle over functions with jumps and integer and float
// argument boxes: the result holds every sampled image, narrowing it keeps
// every sampled argument whose image lies in the narrowed part, and a model
// restored after a narrowing propagates as a fresh one does.
#include "scheduling/expressions/float/SFloatPiecewiseExpr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {
namespace sfloatpiecewisetest {

constexpr double kPwlInf = std::numeric_limits<double>::infinity();

template <class V>
SFloatAtPiecewiseExpr<V>* piecewiseOf(SFloatVar* y) {
  return dynamic_cast<SFloatAtPiecewiseExpr<V>*>(y->definingExpression());
}

// The peak (0, 0), (10, 100), (20, 0).
SConstantPiecewise* peak(SModel& model) { return model.createConstantPiecewise({0, 10, 20}, {0, 100, 0}); }

// f(x) as the model evaluates it, in long double: linear between the
// breakpoints, the later point winning at a repeated breakpoint; NaN
// outside [xs[0], xs[n - 1]].
long double evaluate(const std::vector<double>& xs, const std::vector<double>& ys, long double x) {
  const std::size_t n = xs.size();
  if (x < xs[0]) return std::numeric_limits<long double>::quiet_NaN();
  long double c = xs[0];
  long double d = ys[0];
  for (std::size_t i = 0; i < n; ++i) {
    if (x < xs[i]) return (static_cast<long double>(ys[i]) - d) * (x - c) / (static_cast<long double>(xs[i]) - c) + d;
    c = xs[i];
    d = ys[i];
  }
  return x == c ? d : std::numeric_limits<long double>::quiet_NaN();
}

std::string text(double v) {
  std::ostringstream out;
  out.precision(17);
  out << v;
  return out.str();
}

std::string functionText(const std::vector<double>& xs, const std::vector<double>& ys) {
  std::string s;
  for (std::size_t i = 0; i < xs.size(); ++i) s += "(" + text(xs[i]) + ", " + text(ys[i]) + ") ";
  return s;
}

bool inRange(long double v, SFloatRange r) { return !r.empty() && r.min <= v && v <= r.max; }

// Inside [lo, hi] by more than the evaluation's error.
bool surelyInside(long double v, double lo, double hi) {
  const long double margin = 1e-12L * std::max(1.0L, std::fabs(v));
  return lo + margin < v && v < hi - margin;
}

}  // namespace sfloatpiecewisetest

// --- the listed cases ------------------------------------------------------------------

TEST(SFloatAtPiecewiseExpr, ThePeakInsideTheArgumentRangeBoundsTheResult) {
  using namespace sfloatpiecewisetest;
  for (const bool integer : {false, true}) {
    SCOPED_TRACE(integer ? "integer x" : "float x");
    SModel model;
    SFloatVar* y = integer ? model.createAtConstantPiecewise(peak(model), model.createIntegerVar(false, 5, 15))
                           : model.createFloatAtConstantPiecewise(peak(model), model.createFloatVar(false, 5, 15));
    if (integer) {
      ASSERT_NE(piecewiseOf<SIntegerVar>(y), nullptr);
    } else {
      ASSERT_NE(piecewiseOf<SFloatVar>(y), nullptr);
    }
    EXPECT_TRUE(y->isPresent());
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(y->getRange(), (SFloatRange{50, 100}));
  }
}

TEST(SFloatAtPiecewiseExpr, ResultFixedAtThePeakFixesAnIntegerArgument) {
  using namespace sfloatpiecewisetest;
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 20);
  SFloatVar* y = model.createAtConstantPiecewise(peak(model), x);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(y->getRange(), (SFloatRange{0, 100}));
  y->setRange(100, 100);
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(x->getMin(), 10);
  EXPECT_EQ(x->getMax(), 10);
}

// No segment reaches [150, 200]: an optional result becomes absent, a
// present one is a conflict. With a jump from 10 to 50 at x = 10 the range
// over x is [0, 60] and [20, 40] lies inside it, yet only the jump spans
// it: the searches from the result find no segment either.
TEST(SFloatAtPiecewiseExpr, AResultRangeNoSegmentReachesIsAbsentOrAConflict) {
  using namespace sfloatpiecewisetest;
  struct Case {
    std::vector<double> xs, ys;
    double lo, hi;
  };
  const Case cases[] = {{{0, 10, 20}, {0, 100, 0}, 150, 200}, {{0, 10, 10, 20}, {0, 10, 50, 60}, 20, 40}};
  for (const Case& c : cases) {
    for (const bool present : {false, true}) {
      SCOPED_TRACE(sfloatpiecewisetest::functionText(c.xs, c.ys) + (present ? "present" : "optional"));
      SModel model;
      SIntegerVar* x = model.createIntegerVar(!present, 0, 20);
      SFloatVar* y = model.createAtConstantPiecewise(model.createConstantPiecewise(c.xs, c.ys), x);
      ASSERT_TRUE(stest::postExpressions(model));
      EXPECT_EQ(y->isPresent(), present);
      y->setRange(c.lo, c.hi);
      if (present) {
        EXPECT_NE(model.conflict, nullptr);
      } else {
        EXPECT_EQ(model.conflict, nullptr);
        EXPECT_TRUE(y->isAbsent());
      }
    }
  }
}

TEST(SFloatAtPiecewiseExpr, AnArgumentBeyondTheDomainMakesTheResultAbsent) {
  using namespace sfloatpiecewisetest;
  {
    SModel model;
    SFloatVar* y = model.createFloatAtConstantPiecewise(peak(model), model.createFloatVar(false, 25, 30));
    EXPECT_TRUE(y->isAbsent());
  }
  // Present, then moved out of the domain: a conflict.
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 0, 30);
  SFloatVar* y = model.createFloatAtConstantPiecewise(peak(model), x);
  ASSERT_TRUE(stest::postExpressions(model));
  y->setPresent();
  EXPECT_EQ(x->getRange(), (SFloatRange{0, 20}));
  x->setMin(25);
  EXPECT_NE(model.conflict, nullptr);
}

TEST(SFloatAtPiecewiseExpr, AnArgumentAcrossTheDomainLeavesPresenceOpenUntilTheResultIsPresent) {
  using namespace sfloatpiecewisetest;
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, -5, 5);
  SFloatVar* y = model.createAtConstantPiecewise(peak(model), x);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_FALSE(y->isPresent());
  EXPECT_FALSE(y->isAbsent());
  // Only the part of x inside the domain gives values.
  EXPECT_EQ(y->getRange(), (SFloatRange{0, 50}));
  y->setPresent();
  EXPECT_EQ(x->getMin(), 0);
  EXPECT_EQ(x->getMax(), 5);
}

TEST(SFloatAtPiecewiseExpr, AnAbsentResultPushesTheArgumentOutOfTheDomain) {
  using namespace sfloatpiecewisetest;
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 3, 30);
  SFloatVar* y = model.createAtConstantPiecewise(peak(model), x);
  ASSERT_TRUE(stest::postExpressions(model));
  y->setAbsent();
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(x->getMin(), 20);
  EXPECT_EQ(x->getMax(), 30);
}

// (0, 0), (10, 10), (10, 50), (20, 60): the jump at 10 gives no argument
// for 30, and 50 is reached at 10 only, by the segment after the jump.
TEST(SFloatAtPiecewiseExpr, AVerticalSegmentNeverServesTheSearchesFromTheResult) {
  using namespace sfloatpiecewisetest;
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 0, 20);
  SFloatVar* y = model.createFloatAtConstantPiecewise(model.createConstantPiecewise({0, 10, 10, 20}, {0, 10, 50, 60}), x);
  ASSERT_TRUE(stest::postExpressions(model));
  y->setRange(30, 50);
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_GE(x->getMin(), 10.0);
  EXPECT_LE(x->getMin(), 10.0);
  EXPECT_LE(x->getMax(), std::nextafter(10.0, kPwlInf));
  EXPECT_GE(x->getMax(), 10.0);
}

// A function ending with a jump takes its last value at the last
// breakpoint, which only the vertical segment holds.
TEST(SFloatAtPiecewiseExpr, AJumpAtTheLastBreakpointServesTheLastValue) {
  using namespace sfloatpiecewisetest;
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 10);
  SFloatVar* y = model.createAtConstantPiecewise(model.createConstantPiecewise({0, 10, 10}, {0, 5, 7}), x);
  ASSERT_TRUE(stest::postExpressions(model));
  y->setRange(7, 7);
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(x->getMin(), 10);
  EXPECT_EQ(x->getMax(), 10);
}

TEST(SFloatAtPiecewiseExpr, TextNamesTheFunctionAndTheArgument) {
  using namespace sfloatpiecewisetest;
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 20);
  SFloatVar* y = model.createAtConstantPiecewise(peak(model), x);
  auto* e = piecewiseOf<SIntegerVar>(y);
  ASSERT_NE(e, nullptr);
  const std::string line = e->print(true);
  EXPECT_NE(line.find(" = at(P"), std::string::npos) << line;
  EXPECT_NE(line.find(", " + x->print(false) + ")"), std::string::npos) << line;
  EXPECT_EQ(e->exprKind(), 29);
  auto* g = piecewiseOf<SFloatVar>(model.createFloatAtConstantPiecewise(peak(model), model.createFloatVar(false, 0, 3)));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->exprKind(), 30);
}

TEST(SFloatAtPiecewiseExpr, FactoriesFoldFixedAndAbsentArguments) {
  using namespace sfloatpiecewisetest;
  SModel model;
  SConstantPiecewise* p = peak(model);
  EXPECT_EQ(model.createFloatAtConstantPiecewise(p, model.absentFloat), model.absentFloat);
  EXPECT_EQ(model.createAtConstantPiecewise(p, model.getIntegerConstant(25)), model.absentFloat);
  SFloatVar* c = model.createAtConstantPiecewise(p, model.getIntegerConstant(10));
  EXPECT_EQ(c->getRange(), (SFloatRange{100, 100}));
  SFloatVar* d = model.createFloatAtConstantPiecewise(p, model.getFloatConstant(5));
  EXPECT_EQ(d->getRange(), (SFloatRange{50, 50}));
}

// The segment from (5, -26/3) to (6.75, 17) is worth 6 + 2^-52 / 1.1... at
// 6 with these doubles: above 6. Both segment operations enclose the real
// values, whatever rounding mode the caller runs under.
TEST(SConstantPiecewise, SegmentBoundsEncloseTheRealValues) {
  for (const bool downward : {false, true}) {
    SCOPED_TRACE(downward ? "downward" : "to nearest");
    std::optional<RoundingModeGuard> rounding;
    if (downward) rounding.emplace(RoundingModeGuard::kDownward);
    SModel model;
    const double y0 = -26.0 / 3.0;
    SConstantPiecewise* p = model.createConstantPiecewise({5, 6.75}, {y0, 17});
    const long double real = static_cast<long double>(y0) + (17.0L - y0) / 1.75L;
    ASSERT_GT(real, 6.0L);
    const SFloatRange v = p->valueRange(0, 6);
    EXPECT_LE(static_cast<long double>(v.min), real);
    EXPECT_GE(static_cast<long double>(v.max), real);
    // The argument of the value 6 lies below 6.
    const SFloatRange a = p->argumentRange(0, {6, 6});
    EXPECT_LT(a.min, 6.0);
    EXPECT_GE(a.max, a.min);
  }
}

// --- random oracle -------------------------------------------------------------------

namespace sfloatpiecewisetest {

struct Function {
  std::vector<double> xs, ys;
};

// 2 to 12 breakpoints on a grid of quarters, with repeated abscissas
// (jumps, a trailing one among them) and flat runs.
Function drawFunction(std::mt19937_64& rng) {
  Function f;
  const int n = 2 + static_cast<int>(rng() % 11);
  double x = static_cast<double>(static_cast<int>(rng() % 41) - 20) / 4.0;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && rng() % 4 != 0) x += static_cast<double>(1 + rng() % 24) / 4.0;
    f.xs.push_back(x);
    const double y = rng() % 5 == 0 && i > 0 ? f.ys.back() : static_cast<double>(static_cast<int>(rng() % 401) - 200) / 3.0;
    f.ys.push_back(y);
  }
  return f;
}

// The long double images of the samples of [lo, hi]: its ends, 10^4 points
// of a float box, every integer of an integer one (at most 10^4 of them).
struct Sample {
  double x;
  long double image;  // NaN outside the domain
};

std::vector<Sample> samplesOf(const Function& f, double lo, double hi, bool integer, std::mt19937_64& rng) {
  std::vector<Sample> out;
  const auto add = [&](double x) { out.push_back({x, evaluate(f.xs, f.ys, x)}); };
  add(lo);
  add(hi);
  for (const double b : f.xs) {
    if (lo <= b && b <= hi && (!integer || b == std::floor(b))) add(b);
  }
  if (integer) {
    for (double v = lo; v <= hi && out.size() < 10000; v += 1.0) add(v);
  } else {
    std::uniform_real_distribution<double> u(lo, hi);
    for (int i = 0; i < 10000; ++i) add(u(rng));
  }
  return out;
}

// A box around the function's domain: ends on the quarter grid, sometimes
// beyond the domain on either side, an integer box on whole numbers.
void drawBox(std::mt19937_64& rng, const Function& f, bool integer, double& lo, double& hi) {
  const double a = f.xs.front() - 4;
  const double b = f.xs.back() + 4;
  const auto draw = [&] {
    const double v = a + static_cast<double>(rng() % 1000) / 999.0 * (b - a);
    return integer ? std::round(v) : std::round(v * 4) / 4;
  };
  lo = draw();
  hi = draw();
  if (hi < lo) std::swap(lo, hi);
  if (lo == hi) hi = lo + 1;
}

struct Built {
  SFloatVar* y = nullptr;
  SIntegerVar* xi = nullptr;
  SFloatVar* xf = nullptr;
  SFloatRange xRange() const {
    if (xi != nullptr) return {static_cast<double>(xi->getMin()), static_cast<double>(xi->getMax())};
    return xf->getRange();
  }
  bool xAbsent() const { return xi != nullptr ? xi->isAbsent() : xf->isAbsent(); }
  void narrowX(double lo, double hi) const {
    if (xi != nullptr) {
      xi->setRange(static_cast<std::int64_t>(std::ceil(lo)), static_cast<std::int64_t>(std::floor(hi)));
    } else {
      xf->setRange(lo, hi);
    }
  }
};

Built build(SModel& model, const Function& f, bool integer, bool optional, double lo, double hi) {
  Built b;
  SConstantPiecewise* p = model.createConstantPiecewise(f.xs, f.ys);
  if (integer) {
    b.xi = model.createIntegerVar(optional, static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi));
    b.y = model.createAtConstantPiecewise(p, b.xi);
  } else {
    b.xf = model.createFloatVar(optional, lo, hi);
    b.y = model.createFloatAtConstantPiecewise(p, b.xf);
  }
  return b;
}

// The ranges after a narrowing, for comparing two models.
struct Outcome {
  bool conflict;
  bool yAbsent, yPresent;
  SFloatRange y, x;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome outcomeOf(const SModel& model, const Built& b) {
  if (model.conflict != nullptr) return {true, false, false, {}, {}};
  return {false, b.y->isAbsent(), b.y->isPresent(), b.y->getRange(), b.xRange()};
}

std::string outcomeText(const Outcome& o) {
  if (o.conflict) return "conflict";
  return std::string(o.yAbsent ? "absent" : o.yPresent ? "present" : "optional") + " y " + text(o.y.min) + ".." +
         text(o.y.max) + " x " + text(o.x.min) + ".." + text(o.x.max);
}

}  // namespace sfloatpiecewisetest

TEST(SFloatAtPiecewiseExprOracle, ResultsHoldTheImageAndNarrowingKeepsEverySupport) {
  using namespace sfloatpiecewisetest;
  std::mt19937_64 rng(20270201);
  int narrowed = 0;
  int supported = 0;
  for (int round = 0; round < 400; ++round) {
    const Function f = drawFunction(rng);
    const bool integer = round % 2 == 0;
    const bool optional = round % 3 == 0;
    // Half of the rounds under the engine's downward rounding.
    std::optional<RoundingModeGuard> engineRounding;
    if (round % 4 < 2) engineRounding.emplace(RoundingModeGuard::kDownward);
    double lo = 0;
    double hi = 0;
    drawBox(rng, f, integer, lo, hi);
    SCOPED_TRACE("round " + std::to_string(round) + ": f " + functionText(f.xs, f.ys) + (integer ? "integer" : "float") +
                 " x " + text(lo) + ".." + text(hi) + (optional ? " optional" : ""));
    SModel model;
    const Built b = build(model, f, integer, optional, lo, hi);
    const bool posted = stest::postExpressions(model);
    engineRounding.reset();
    const std::vector<Sample> samples = samplesOf(f, lo, hi, integer, rng);
    bool anyDefined = false;
    for (const Sample& s : samples) anyDefined = anyDefined || !std::isnan(s.image);
    if (!posted) {
      EXPECT_FALSE(anyDefined) << "conflict at posting with a defined image";
      continue;
    }
    if (lo > f.xs.back() || hi < f.xs.front()) {
      EXPECT_TRUE(b.y->isAbsent());
    }
    if (b.y->isAbsent()) {
      EXPECT_FALSE(anyDefined) << "absent with a defined image";
      continue;
    }
    const SFloatRange after = b.y->getRange();
    for (const Sample& s : samples) {
      if (std::isnan(s.image)) continue;
      ASSERT_TRUE(inRange(s.image, after)) << "f(" << text(s.x) << ") = " << static_cast<double>(s.image) << " outside "
                                           << text(after.min) << ".." << text(after.max);
    }

    // Narrowing the result to a part between two images.
    std::vector<double> ends{after.min, after.max};
    for (const Sample& s : samples) {
      if (!std::isnan(s.image)) ends.push_back(static_cast<double>(s.image));
    }
    std::uniform_int_distribution<std::size_t> which(0, ends.size() - 1);
    double a = ends[which(rng)];
    double c = ends[which(rng)];
    if (c < a) std::swap(a, c);
    a = std::max(a, after.min);
    c = std::min(c, after.max);
    SCOPED_TRACE("result narrowed to " + text(a) + ".." + text(c));
    if (round % 4 < 2) engineRounding.emplace(RoundingModeGuard::kDownward);
    b.y->setRange(a, c);
    engineRounding.reset();
    ++narrowed;
    bool any = false;
    for (const Sample& s : samples) {
      if (std::isnan(s.image) || !surelyInside(s.image, a, c)) continue;
      any = true;
      ASSERT_EQ(model.conflict, nullptr) << "conflict though f(" << text(s.x) << ") lies in the result";
      ASSERT_FALSE(b.y->isAbsent()) << "absent though f(" << text(s.x) << ") lies in the result";
      ASSERT_TRUE(inRange(s.x, b.xRange())) << text(s.x) << " with image " << static_cast<double>(s.image)
                                            << " removed: x " << text(b.xRange().min) << ".." << text(b.xRange().max);
    }
    if (any) ++supported;
  }
  EXPECT_GE(narrowed, 300);
  EXPECT_GE(supported, 150);
}

// The cursors a narrowing moves come back with the model: after a restore,
// a second narrowing gives what it gives on a fresh model.
TEST(SFloatAtPiecewiseExprOracle, RestoredCursorsPropagateAsAFreshExpression) {
  using namespace sfloatpiecewisetest;
  std::mt19937_64 rng(20270202);
  int compared = 0;
  for (int round = 0; round < 300; ++round) {
    const Function f = drawFunction(rng);
    const bool integer = round % 2 == 0;
    const bool optional = round % 3 == 0;
    double lo = 0;
    double hi = 0;
    drawBox(rng, f, integer, lo, hi);
    // Two narrowings of x, then one of y after the second.
    double a1 = 0, b1 = 0, a2 = 0, b2 = 0;
    drawBox(rng, f, integer, a1, b1);
    drawBox(rng, f, integer, a2, b2);
    const double ya = static_cast<double>(static_cast<int>(rng() % 401) - 200) / 3.0;
    const double yb = ya + static_cast<double>(rng() % 200) / 3.0;
    SCOPED_TRACE("round " + std::to_string(round) + ": f " + functionText(f.xs, f.ys) + (integer ? "integer" : "float") +
                 " x " + text(lo) + ".." + text(hi) + " first " + text(a1) + ".." + text(b1) + " then " + text(a2) +
                 ".." + text(b2) + " y " + text(ya) + ".." + text(yb));
    SModel restored;
    const Built r = build(restored, f, integer, optional, lo, hi);
    SModel fresh;
    const Built g = build(fresh, f, integer, optional, lo, hi);
    if (piecewiseOf<SIntegerVar>(r.y) == nullptr && piecewiseOf<SFloatVar>(r.y) == nullptr) continue;
    if (!stest::postExpressions(restored) || !stest::postExpressions(fresh)) continue;
    r.narrowX(a1, b1);
    r.y->setRange(ya, yb);
    ASSERT_TRUE(restored.propagateFromScratch(false));
    ASSERT_EQ(outcomeOf(restored, r), outcomeOf(fresh, g)) << "restore: " << outcomeText(outcomeOf(restored, r))
                                                           << " fresh: " << outcomeText(outcomeOf(fresh, g));
    r.narrowX(a2, b2);
    g.narrowX(a2, b2);
    ASSERT_EQ(outcomeOf(restored, r), outcomeOf(fresh, g)) << "restored " << outcomeText(outcomeOf(restored, r))
                                                           << " fresh " << outcomeText(outcomeOf(fresh, g));
    r.y->setRange(ya, yb);
    g.y->setRange(ya, yb);
    ASSERT_EQ(outcomeOf(restored, r), outcomeOf(fresh, g)) << "restored " << outcomeText(outcomeOf(restored, r))
                                                           << " fresh " << outcomeText(outcomeOf(fresh, g));
    ++compared;
  }
  EXPECT_GE(compared, 200);
}

}  // namespace vorlan
