// The trigonometric and power expressions: the interval bounds of cos and
// tan, the listed cases of cos, sin, tan, the powers and the constant
// division, the partial domains x != 0 and x off the tangent's poles, and
// an oracle over random operand boxes (zeros, infinities, subnormals and
// near-pole ends among them) checking that the results hold the sampled
// images and that narrowing back keeps every supporting point.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/float/SFloatPowerExprs.h"
#include "scheduling/expressions/float/SFloatTrigExprs.h"
#include "scheduling/expressions/float/STrigRanges.h"

namespace vorlan::sfloattrigtest {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kTiny = std::ldexp(1.0, -1022);

SFloatRange trigBoundsOf(const SFloatVar* v) { return v->getRange(); }

SFloatExpr* trigExprOf(SFloatVar* v) { return dynamic_cast<SFloatExpr*>(v->definingExpression()); }

std::string text(double v) {
  std::ostringstream out;
  out.precision(17);
  out << v;
  return out.str();
}

double up(double v) { return std::nextafter(v, kInf); }
double down(double v) { return std::nextafter(v, -kInf); }


// --- interval bounds --------------------------------------------------------------------

TEST(STrigRanges, CosineRanges) {
  struct Case {
    DoubleInterval r;
    DoubleInterval expected;
  };
  const std::vector<Case> cases = {
      // Crosses pi once below 2 pi: exactly -1 up to cos 0 widened.
      {{0, 4}, {-1, up(1.0)}},
      // More than two half periods.
      {{0, 7}, {-1, 1}},
      {{0, 2 * strig::kPi}, {-1, 1}},
      {{-kInf, 0}, {-1, 1}},
      // Crosses one multiple of pi with an odd index.
      {{0.5, 3.5}, {-1, nextUp(std::cos(0.5))}},
      // Crosses 2 pi: reaches 1.
      {{6, 6.5}, {nextDown(std::cos(6.0)), 1}},
      // Monotone: both ends widened by one double.
      {{1, 2}, {nextDown(std::cos(2.0)), nextUp(std::cos(1.0))}},
      {{kInf, kInf}, DoubleInterval::empty()},
      {{-kInf, -kInf}, DoubleInterval::empty()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.r.lo) + ".." + text(c.r.hi));
    const DoubleInterval got = cosRange(c.r);
    if (c.expected.isEmpty()) {
      EXPECT_TRUE(got.isEmpty());
    } else {
      EXPECT_EQ(got.lo, c.expected.lo);
      EXPECT_EQ(got.hi, c.expected.hi);
    }
  }
  const DoubleInterval empty{3, 2};
  EXPECT_EQ(cosRange(empty).lo, 3);  // an empty range comes back unchanged
}

TEST(STrigRanges, TangentRangesAndPoles) {
  const DoubleInterval across = tanRange({1.5, 1.7});
  EXPECT_EQ(across.lo, -kInf);
  EXPECT_EQ(across.hi, kInf);
  const DoubleInterval wide = tanRange({0, 3.2});
  EXPECT_EQ(wide.lo, -kInf);
  EXPECT_EQ(tanRange({-1, 0}).hi, 0.0);
  EXPECT_EQ(tanRange({-1, 0}).lo, nextDown(std::tan(-1.0)));
  EXPECT_EQ(tanRange({0, 1}).lo, 0.0);
  EXPECT_TRUE(tanRange({kInf, kInf}).isEmpty());

  EXPECT_TRUE(atMostOnePole(DoubleInterval::empty()));
  EXPECT_FALSE(containsPole(DoubleInterval::empty()));
  EXPECT_TRUE(containsPole({1, 2}));
  EXPECT_FALSE(containsPole({-1, 1}));
  EXPECT_TRUE(containsPole({-2, -1.5}));
  EXPECT_TRUE(atMostOnePole({1, 2}));
  EXPECT_FALSE(atMostOnePole({1, 5}));
  EXPECT_TRUE(isNearPole(strig::kHalfPi));
  EXPECT_TRUE(isNearPole(-3 * strig::kHalfPi + 5e-7));
  EXPECT_FALSE(isNearPole(strig::kHalfPi + 2e-6));
  EXPECT_TRUE(isSinglePole({strig::kHalfPi - 1e-7, strig::kHalfPi + 1e-7}));
  EXPECT_FALSE(isSinglePole({strig::kHalfPi, strig::kHalfPi + 0.1}));
  EXPECT_EQ(nextPoleAtOrAbove(0), strig::kHalfPi);
  EXPECT_EQ(nextPoleAtOrAbove(strig::kHalfPi), strig::kHalfPi);
  EXPECT_EQ(nextPoleAtOrAbove(-1), strig::kHalfPi);
  EXPECT_EQ(nextPoleAtOrAbove(-2), -strig::kHalfPi);

  for (const double v : {-1.0, -0.3, 0.0, 0.5, 1.0}) {
    EXPECT_LT(acosLower(v), std::acos(v));
    EXPECT_GT(acosUpper(v), std::acos(v));
    EXPECT_LT(asinLower(v), std::asin(v));
    EXPECT_GT(asinUpper(v), std::asin(v));
  }
  EXPECT_EQ(atanUpper(1), nextUp(std::atan(1.0)));
  EXPECT_TRUE(std::isnan(acosLower(1.5)));
}

// --- cosine and sine ---------------------------------------------------------------------

TEST(SFloatCosExpr, ListedCases) {
  {
    SModel model;
    SFloatVar* r = model.createCos(model.createFloatVar(false, 0, 4));
    ASSERT_NE(dynamic_cast<SFloatCosExpr*>(trigExprOf(r)), nullptr);
    EXPECT_EQ(trigBoundsOf(r), (SFloatRange{-1, up(1.0)}));
    EXPECT_TRUE(r->isPresent());
  }
  {
    SModel model;
    SFloatVar* r = model.createCos(model.createFloatVar(false, 0, 7));
    EXPECT_EQ(trigBoundsOf(r), (SFloatRange{-1, 1}));
  }
  {
    // The lower bound rises to the arc cosine of 0.5 moved one step down.
    SModel model;
    SFloatVar* x = model.createFloatVar(false, 0.1, 3);
    SFloatVar* r = model.createCos(x);
    ASSERT_TRUE(stest::postExpressions(model));
    r->setRange(-1, 0.5);
    EXPECT_EQ(model.conflict, nullptr);
    EXPECT_EQ(x->getMin(), nextDown(std::acos(0.5)));
    EXPECT_EQ(x->getMax(), 3);
  }
  {
    // A result range reaching 1 leaves x as it is.
    SModel model;
    SFloatVar* x = model.createFloatVar(false, -1, 1);
    SFloatVar* r = model.createCos(x);
    ASSERT_TRUE(stest::postExpressions(model));
    r->setRange(0.9, 1);
    EXPECT_EQ(trigBoundsOf(x), (SFloatRange{-1, 1}));
  }
  {
    // Both bounds move to the next crossing in their own period: x in
    // (-1, 7) with cos x <= 0 keeps (pi/2, 3 pi / 2) widened.
    SModel model;
    SFloatVar* x = model.createFloatVar(false, -1, 7);
    SFloatVar* r = model.createCos(x);
    ASSERT_TRUE(stest::postExpressions(model));
    r->setMax(0);
    EXPECT_LE(x->getMin(), strig::kHalfPi);
    EXPECT_GT(x->getMin(), strig::kHalfPi - 1e-12);
    EXPECT_GE(static_cast<long double>(x->getMax()), 1.5L * 3.14159265358979323846L);
    EXPECT_LT(x->getMax(), 1.5 * strig::kPi + 1e-12);
    // cos 8 < 0: a maximum in the result's range stays.
    SModel other;
    SFloatVar* w = other.createFloatVar(false, -1, 8);
    SFloatVar* c = other.createCos(w);
    ASSERT_TRUE(stest::postExpressions(other));
    c->setMax(0);
    EXPECT_EQ(w->getMax(), 8);
  }
  {
    // A result above 1 has no support: x empties, an optional x is absent.
    SModel model;
    SFloatVar* x = model.createFloatVar(true, 0, 1);
    SFloatVar* r = model.createCos(x);
    ASSERT_TRUE(stest::postExpressions(model));
    r->setMin(up(up(1.0)));
    EXPECT_TRUE(x->isAbsent());
    EXPECT_EQ(model.conflict, nullptr);
  }
}

TEST(SFloatSinExpr, ListedCasesAndText) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, -0.5, 0.5);
  SFloatVar* r = model.createSin(x);
  auto* e = dynamic_cast<SFloatSinExpr*>(trigExprOf(r));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->exprKind(), 9);
  EXPECT_LE(r->getMin(), std::sin(-0.5));
  EXPECT_GE(r->getMax(), std::sin(0.5));
  ASSERT_TRUE(stest::postExpressions(model));
  r->setRange(0, 0.4);
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(x->getMin(), -kTiny);  // the arc sine of 0 moved one step down
  EXPECT_EQ(x->getMax(), nextUp(std::asin(0.4)));
  const std::string tail = " = sin(" + x->print(false) + ")";
  const std::string verbose = e->print(true);
  EXPECT_EQ(verbose.substr(verbose.size() - tail.size()), tail);
}

// --- tangent ------------------------------------------------------------------------------

TEST(SFloatTanExpr, ListedCases) {
  {
    // A pole inside: the whole line, presence undecided until the result is.
    SModel model;
    SFloatVar* x = model.createFloatVar(false, 1, 2);
    SFloatVar* r = model.createTan(x);
    auto* e = dynamic_cast<SFloatTanExpr*>(trigExprOf(r));
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->isDynamic());
    EXPECT_EQ(trigBoundsOf(r), (SFloatRange{-kInf, kInf}));
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_FALSE(r->isPresenceFixed());
    // Absent: x sits on its one pole.
    r->setAbsent();
    EXPECT_EQ(trigBoundsOf(x), (SFloatRange{strig::kHalfPi, strig::kHalfPi}));
    EXPECT_EQ(model.conflict, nullptr);
  }
  {
    SModel model;
    SFloatVar* x = model.createFloatVar(false, strig::kHalfPi + 5e-7, strig::kHalfPi + 5e-7);
    EXPECT_TRUE(model.createTan(x)->isAbsent());
  }
  {
    // A present result and a maximum on the pole: one step down.
    SModel model;
    SFloatVar* x = model.createFloatVar(false, 0, strig::kHalfPi);
    SFloatVar* r = model.createTan(x);
    auto* e = dynamic_cast<SFloatTanExpr*>(trigExprOf(r));
    ASSERT_TRUE(stest::postExpressions(model));
    r->setPresent();
    EXPECT_EQ(x->getMax(), nextDown(strig::kHalfPi));
    EXPECT_TRUE(e->isDefined());
    EXPECT_FALSE(e->isUndefined());
  }
  {
    SModel model;
    SFloatVar* x = model.createFloatVar(false, 0, 1.5);
    SFloatVar* r = model.createTan(x);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_TRUE(r->isPresent());
    r->setMax(1);
    EXPECT_EQ(x->getMax(), nextUp(std::atan(1.0)));
    EXPECT_EQ(x->getMin(), 0);
  }
  {
    // Branch moves: x in (1, 4) with tan x in (-1, 1) and the result
    // present: the lower bound goes to the next branch's start, 3 pi / 4,
    // the upper one (tan 4 > 1) to 5 pi / 4.
    SModel model;
    SFloatVar* x = model.createFloatVar(false, 1, 4);
    SFloatVar* r = model.createTan(x);
    ASSERT_TRUE(stest::postExpressions(model));
    r->setPresent();
    r->setRange(-1, 1);
    EXPECT_EQ(model.conflict, nullptr);
    EXPECT_LE(static_cast<long double>(x->getMin()), 0.75L * 3.14159265358979323846L);
    EXPECT_GT(x->getMin(), 0.75 * strig::kPi - 1e-12);
    EXPECT_GE(static_cast<long double>(x->getMax()), 1.25L * 3.14159265358979323846L);
    EXPECT_LT(x->getMax(), 1.25 * strig::kPi + 1e-12);
  }
  {
    // The restriction with the result undecided keeps the pole.
    SModel model;
    SFloatVar* x = model.createFloatVar(false, 0, 3);
    SFloatVar* r = model.createTan(x);
    ASSERT_TRUE(stest::postExpressions(model));
    r->setRange(0.5, 1);
    EXPECT_EQ(x->getMin(), nextDown(std::atan(0.5)));
    EXPECT_EQ(x->getMax(), 3);
    x->setRange(strig::kHalfPi, strig::kHalfPi);
    EXPECT_TRUE(r->isAbsent());
    EXPECT_EQ(model.conflict, nullptr);
  }
}

// --- powers and the constant division ---------------------------------------------------------

TEST(SFloatCstDivideFloatExpr, ListedCases) {
  for (const bool raiseFirst : {false, true}) {
    SModel model;
    SFloatVar* x = model.createFloatVar(false, -2, 4);
    SFloatVar* r = model.createConstantDivide(1.0, x);
    ASSERT_NE(dynamic_cast<SFloatCstDivideFloatExpr*>(trigExprOf(r)), nullptr);
    EXPECT_EQ(trigBoundsOf(r), (SFloatRange{-kInf, kInf}));
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_FALSE(r->isPresenceFixed());
    if (raiseFirst) x->setMin(0.5);
    r->setRange(-1, 0.5);
    EXPECT_EQ(model.conflict, nullptr);
    if (raiseFirst) {
      EXPECT_EQ(trigBoundsOf(x), (SFloatRange{2, 4}));
    } else {
      EXPECT_EQ(trigBoundsOf(x), (SFloatRange{-2, 4}));
    }
  }
  {
    // A result range across 0 whose negative part no negative x reaches
    // (1 / x <= -2 on (-0.5, 0)): a present result keeps x's positive
    // branch, from 1 / 0.5 on; an undecided one also keeps x = 0.
    SModel model;
    SFloatVar* x = model.createFloatVar(false, -0.5, 4);
    SFloatVar* r = model.createConstantDivide(1.0, x);
    ASSERT_TRUE(stest::postExpressions(model));
    r->setRange(-1, 0.5);
    EXPECT_EQ(trigBoundsOf(x), (SFloatRange{-0.5, 4}));
    r->setPresent();
    EXPECT_EQ(model.conflict, nullptr);
    EXPECT_EQ(trigBoundsOf(x), (SFloatRange{2, 4}));
    // The negative branch for -2.5 / x in (-1, 0.5): on x < 0 the quotient
    // is at most 0.5 from x <= -5 on, on (0, 0.5] it is below -1: x in
    // (-8, 0.5) keeps (-8, -5).
    SModel other;
    SFloatVar* w = other.createFloatVar(false, -8, 0.5);
    SFloatVar* q = other.createConstantDivide(-2.5, w);
    ASSERT_TRUE(stest::postExpressions(other));
    q->setPresent();
    q->setRange(-1, 0.5);
    EXPECT_EQ(other.conflict, nullptr);
    EXPECT_EQ(trigBoundsOf(w), (SFloatRange{-8, -5}));
  }
  {
    // A result bound at exactly 0 leaves it first: 3 / x over (0.1, +inf)
    // is (0, 30), whose minimum becomes 2^-1022; then x follows the result.
    SModel model;
    SFloatVar* x = model.createFloatVar(false, 0.1, kInf);
    auto* e = dynamic_cast<SFloatCstDivideFloatExpr*>(trigExprOf(model.createConstantDivide(3.0, x)));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->result->getMin(), 0);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(e->result->getMin(), kTiny);
    // 2^-1022 stands for every smaller result: x keeps its unbounded end.
    EXPECT_EQ(x->getMax(), kInf);
    e->result->setMax(3);
    EXPECT_GE(x->getMin(), 1.0 - 1e-15);
    EXPECT_LE(x->getMin(), 1.0);
  }
  {
    // x fixed at 0: absent at once; [0, 2] divides by [2^-1022, 2].
    SModel model;
    EXPECT_TRUE(model.createConstantDivide(1.0, model.createFloatVar(false, 0, 0))->isAbsent());
    SFloatVar* r = model.createConstantDivide(1.0, model.createFloatVar(false, 0, 2));
    EXPECT_EQ(r->getMin(), 0.5);
    EXPECT_EQ(r->getMax(), 1 / kTiny);
    EXPECT_FALSE(r->isPresenceFixed());
  }
}

TEST(SFloatPowerExprs, ListedCases) {
  {
    SModel model;
    SFloatVar* x = model.createFloatVar(false, -2, 1);
    SFloatVar* r = model.createPow(x, 3);
    ASSERT_NE(dynamic_cast<SFloatPowPosIntExpr*>(trigExprOf(r)), nullptr);
    EXPECT_LE(r->getMin(), -8);
    EXPECT_GT(r->getMin(), -8 - 1e-12);
    EXPECT_GE(r->getMax(), 1);
    ASSERT_TRUE(stest::postExpressions(model));
    r->setRange(-1, 1);
    EXPECT_LE(x->getMin(), -1);
    EXPECT_GT(x->getMin(), -1 - 1e-12);
    EXPECT_GE(x->getMax(), 1);
    EXPECT_LT(x->getMax(), 1 + 1e-12);
  }
  {
    SModel model;
    SFloatVar* x = model.createFloatVar(false, -3, 1);
    SFloatVar* r = model.createPow(x, 4);
    EXPECT_EQ(r->getMin(), 0);
    ASSERT_TRUE(stest::postExpressions(model));
    r->setRange(16, 81);
    EXPECT_LE(x->getMin(), -3);
    EXPECT_LE(x->getMax(), -2 + 1e-12);
    EXPECT_GE(x->getMax(), -2);
  }
  {
    SModel model;
    SFloatVar* x = model.createFloatVar(false, 0, 4);
    SFloatVar* r = model.createPow(x, -0.5);
    ASSERT_NE(dynamic_cast<SFloatPowNegFloatExpr*>(trigExprOf(r)), nullptr);
    EXPECT_LE(r->getMin(), 0.5);
    EXPECT_GT(r->getMin(), 0.5 - 1e-12);
    EXPECT_GE(r->getMax(), std::ldexp(1.0, 511));
    EXPECT_LT(r->getMax(), std::ldexp(1.0, 512));
    EXPECT_FALSE(r->isPresenceFixed());
  }
  {
    SModel model;
    SFloatVar* x = model.createFloatVar(true, -1, 4);
    SFloatVar* r = model.createPow(x, 0.5);
    ASSERT_NE(dynamic_cast<SFloatPowPosFloatExpr*>(trigExprOf(r)), nullptr);
    EXPECT_LE(r->getMin(), 0);
    EXPECT_GE(r->getMax(), 2);
    EXPECT_LT(r->getMax(), 2 + 1e-12);
    ASSERT_TRUE(stest::postExpressions(model));
    x->setPresent();
    r->setAbsent();
    EXPECT_EQ(x->getMax(), -kTiny);
  }
  {
    SModel model;
    SFloatVar* x = model.createFloatVar(false, 0, 3);
    SFloatVar* r = model.createConstantPow(2, x);
    ASSERT_NE(dynamic_cast<SFloatCstPowPosFloatExpr*>(trigExprOf(r)), nullptr);
    EXPECT_LE(r->getMin(), 1);
    EXPECT_GE(r->getMax(), 8);
    ASSERT_TRUE(stest::postExpressions(model));
    r->setRange(2, 4);
    EXPECT_NEAR(x->getMin(), 1, 1e-12);
    EXPECT_LE(x->getMin(), 1);
    EXPECT_NEAR(x->getMax(), 2, 1e-12);
    EXPECT_GE(x->getMax(), 2);
  }
  {
    // x^-2 of x in (-3, 3): the result keeps off 0, and a present result
    // leaves x's range (0 lies inside it).
    SModel model;
    SFloatVar* x = model.createFloatVar(true, -3, 3);
    SFloatVar* r = model.createPow(x, -2);
    ASSERT_NE(dynamic_cast<SFloatPowNegIntExpr*>(trigExprOf(r)), nullptr);
    EXPECT_GE(r->getMin(), 1.0 / 9 - 1e-12);
    ASSERT_TRUE(stest::postExpressions(model));
    r->setPresent();
    EXPECT_TRUE(x->isPresent());
    EXPECT_EQ(trigBoundsOf(x), (SFloatRange{-3, 3}));
    x->setMin(0.5);
    r->setRange(1, 2);
    EXPECT_GE(x->getMin(), 0.5);
    EXPECT_LE(x->getMin(), std::sqrt(0.5));
    EXPECT_GE(x->getMax(), 1);
    EXPECT_LT(x->getMax(), 1 + 1e-12);
  }
}

// The domain operations of x != 0 and x off the poles.
TEST(SFloatPartialExpr, DomainsAwayFromZeroAndPoles) {
  {
    SModel model;
    SFloatVar* x = model.createFloatVar(true, 0, 3);
    auto* e = dynamic_cast<SFloatCstDivideFloatExpr*>(trigExprOf(model.createConstantDivide(1.0, x)));
    ASSERT_TRUE(stest::postExpressions(model));
    e->result->setPresent();
    EXPECT_TRUE(x->isPresent());
    EXPECT_EQ(x->getMin(), kTiny);
    EXPECT_TRUE(e->isDefined());
  }
  {
    SModel model;
    SFloatVar* x = model.createFloatVar(false, -3, 3);
    auto* e = dynamic_cast<SFloatCstDivideFloatExpr*>(trigExprOf(model.createConstantDivide(1.0, x)));
    ASSERT_TRUE(stest::postExpressions(model));
    e->result->setAbsent();
    EXPECT_EQ(trigBoundsOf(x), (SFloatRange{0, 0}));
    EXPECT_TRUE(e->isUndefined());
    // The flags are recomputed from x's state on restore.
    e->restore();
    EXPECT_TRUE(e->isUndefined());
    EXPECT_FALSE(e->isDefined());
  }
  {
    // Two poles: an absent result tells nothing.
    SModel model;
    SFloatVar* x = model.createFloatVar(false, 1, 5);
    SFloatVar* r = model.createTan(x);
    ASSERT_TRUE(stest::postExpressions(model));
    r->setAbsent();
    EXPECT_EQ(trigBoundsOf(x), (SFloatRange{1, 5}));
  }
  EXPECT_EQ(SFloatPartialExpr<2>::domainRange({0, 2}).lo, kTiny);
  EXPECT_EQ(SFloatPartialExpr<2>::domainRange({-2, 0}).hi, -kTiny);
  EXPECT_EQ(SFloatPartialExpr<2>::domainRange({0, 0}).lo, 0.0);
  EXPECT_EQ(SFloatPartialExpr<3>::domainRange({0, strig::kHalfPi}).hi, nextDown(strig::kHalfPi));
  EXPECT_EQ(SFloatPartialExpr<3>::domainRange({strig::kHalfPi, 2}).lo, nextUp(strig::kHalfPi));
}

// --- texts and kinds ------------------------------------------------------------------------

TEST(SFloatTrigPowerExprs, KindsAndTexts) {
  struct Row {
    int kind;
    std::function<SFloatVar*(SModel&, SFloatVar*)> build;
    std::function<std::string(const SFloatVar*)> tail;
  };
  const std::vector<Row> rows = {
      {8, [](SModel& m, SFloatVar* x) { return m.createCos(x); },
       [](const SFloatVar* x) { return " = cos(" + x->print(false) + ")"; }},
      {10, [](SModel& m, SFloatVar* x) { return m.createTan(x); },
       [](const SFloatVar* x) { return " = tan(" + x->print(false) + ")"; }},
      {3, [](SModel& m, SFloatVar* x) { return m.createConstantDivide(2.5, x); },
       [](const SFloatVar* x) { return " = 2.5 / " + x->print(false); }},
      {13, [](SModel& m, SFloatVar* x) { return m.createPow(x, 0.5); },
       [](const SFloatVar* x) { return " = pow(" + x->print(false) + ", 0.5)"; }},
      {14, [](SModel& m, SFloatVar* x) { return m.createPow(x, -1.5); },
       [](const SFloatVar* x) { return " = pow(" + x->print(false) + ", -1.5)"; }},
      {15, [](SModel& m, SFloatVar* x) { return m.createPow(x, 3); },
       [](const SFloatVar* x) { return " = pow(" + x->print(false) + ", 3)"; }},
      {16, [](SModel& m, SFloatVar* x) { return m.createPow(x, -2); },
       [](const SFloatVar* x) { return " = pow(" + x->print(false) + ", -2)"; }},
      {17, [](SModel& m, SFloatVar* x) { return m.createConstantPow(1.5, x); },
       [](const SFloatVar* x) { return " = pow(1.5, " + x->print(false) + ")"; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    SModel model;
    SFloatVar* x = model.createFloatVar(true, 0.5, 2);
    SFloatVar* r = nullptr;
    try {
      r = row.build(model, x);
    } catch (const SError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    SFloatExpr* e = trigExprOf(r);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->exprKind(), row.kind);
    const std::string verbose = e->print(true);
    const std::string tail = row.tail(x);
    ASSERT_GE(verbose.size(), tail.size());
    EXPECT_EQ(verbose.substr(verbose.size() - tail.size()), tail);
    EXPECT_TRUE(stest::postExpressions(model));
  }
}

// --- oracle over random boxes ---------------------------------------------------------------

struct OracleExpr {
  const char* name;
  std::function<SFloatVar*(SModel&, SFloatVar*)> build;
  // The image in long double; NaN where the function is undefined.
  std::function<long double(long double)> image;
  // Points the check leaves out (the tangent's near-pole points, where
  // the engine's 1e-6 tolerance and the real function part ways).
  std::function<bool(double)> skip;
};

long double nanL() { return std::numeric_limits<long double>::quiet_NaN(); }
bool never(double) { return false; }
bool nearPole(double v) { return isNearPole(v); }
long double smallestPositive() { return static_cast<long double>(std::ldexp(1.0, -1022)); }
// A subnormal operand: the engine's positive floats start at 2^-1022.
bool subnormal(double v) { return v != 0 && std::fabs(v) < std::ldexp(1.0, -1022); }

// c / x and the negative powers never vanish, and the engine's smallest
// magnitude is 2^-1022: an image between 0 and it reads as +-2^-1022. Their
// ranges are computed from x's range with an end at 0 moved to +-2^-1022
// (or raised to 2^-1022): subnormal operands are left out of the check.
std::function<long double(long double)> offZero(std::function<long double(long double)> f) {
  return [f](long double a) {
    const long double v = f(a);
    if (v != 0 && std::fabs(v) < smallestPositive()) return v > 0 ? smallestPositive() : -smallestPositive();
    return v;
  };
}

std::vector<OracleExpr> oracleExprs() {
  return {
      {"cos", [](SModel& m, SFloatVar* x) { return m.createCos(x); }, [](long double a) { return std::cos(a); },
       never},
      {"sin", [](SModel& m, SFloatVar* x) { return m.createSin(x); }, [](long double a) { return std::sin(a); },
       never},
      {"tan", [](SModel& m, SFloatVar* x) { return m.createTan(x); }, [](long double a) { return std::tan(a); },
       nearPole},
      {"1 / x", [](SModel& m, SFloatVar* x) { return m.createConstantDivide(1.0, x); },
       offZero([](long double a) { return a == 0 ? nanL() : 1.0L / a; }), subnormal},
      {"-2.5 / x", [](SModel& m, SFloatVar* x) { return m.createConstantDivide(-2.5, x); },
       offZero([](long double a) { return a == 0 ? nanL() : -2.5L / a; }), subnormal},
      {"x^3", [](SModel& m, SFloatVar* x) { return m.createPow(x, 3); }, [](long double a) { return a * a * a; },
       never},
      {"x^4", [](SModel& m, SFloatVar* x) { return m.createPow(x, 4); },
       [](long double a) { return a * a * a * a; }, never},
      {"x^-2", [](SModel& m, SFloatVar* x) { return m.createPow(x, -2); },
       offZero([](long double a) { return a == 0 ? nanL() : 1.0L / (a * a); }), subnormal},
      {"x^-3", [](SModel& m, SFloatVar* x) { return m.createPow(x, -3); },
       offZero([](long double a) { return a == 0 ? nanL() : 1.0L / (a * a * a); }), subnormal},
      {"x^0.5", [](SModel& m, SFloatVar* x) { return m.createPow(x, 0.5); },
       [](long double a) { return a >= 0 ? std::sqrt(a) : nanL(); }, subnormal},
      {"x^1.5", [](SModel& m, SFloatVar* x) { return m.createPow(x, 1.5); },
       [](long double a) { return a >= 0 ? std::pow(a, 1.5L) : nanL(); }, subnormal},
      {"x^-0.5", [](SModel& m, SFloatVar* x) { return m.createPow(x, -0.5); },
       offZero([](long double a) { return a > 0 ? std::pow(a, -0.5L) : nanL(); }), subnormal},
      {"2^x", [](SModel& m, SFloatVar* x) { return m.createConstantPow(2, x); },
       [](long double a) { return std::pow(2.0L, a); }, never},
      {"0.5^x", [](SModel& m, SFloatVar* x) { return m.createConstantPow(0.5, x); },
       [](long double a) { return std::pow(0.5L, a); }, never},
  };
}

double drawEnd(std::mt19937_64& rng) {
  static const double specials[] = {-kInf, -1e308, -1e6, -7.25, -2, -1, -0.5, -1e-310, -0.0, 0.0, 4.9e-324,
                                    1e-310, 0.5, 1, 2, 3, 10, 1e300, kInf, strig::kHalfPi, -strig::kHalfPi,
                                    strig::kPi, 3 * strig::kHalfPi, 2 * strig::kPi};
  std::uniform_int_distribution<int> pick(0, 3);
  const int kind = pick(rng);
  if (kind <= 1) {
    std::uniform_int_distribution<std::size_t> which(0, std::size(specials) - 1);
    return specials[which(rng)];
  }
  if (kind == 2) return std::uniform_real_distribution<double>(-10, 10)(rng);
  const double magnitude = std::exp(std::uniform_real_distribution<double>(-30, 30)(rng));
  return std::bernoulli_distribution(0.5)(rng) ? magnitude : -magnitude;
}

double drawPoint(std::mt19937_64& rng, DoubleInterval box) {
  std::uniform_int_distribution<int> pick(0, 9);
  const int kind = pick(rng);
  if (kind == 0) return box.lo;
  if (kind == 1) return box.hi;
  if (kind == 2) {
    static const double specials[] = {-0.0, 0.0, 1e-310, -1e-310, 1, -1, strig::kHalfPi, strig::kPi};
    const double s = specials[std::uniform_int_distribution<int>(0, 7)(rng)];
    if (box.contains(s)) return s;
  }
  double v;
  if (std::isfinite(box.lo) && std::isfinite(box.hi) && box.hi - box.lo < 1e300) {
    v = box.lo + (box.hi - box.lo) * std::uniform_real_distribution<double>(0, 1)(rng);
  } else {
    v = std::exp(std::uniform_real_distribution<double>(-40, 40)(rng));
    if (std::bernoulli_distribution(0.5)(rng)) v = -v;
  }
  return std::min(std::max(v, box.lo), box.hi);
}

bool inRange(long double v, SFloatRange r) {
  return !r.empty() && static_cast<long double>(r.min) <= v && v <= static_cast<long double>(r.max);
}

// The exact image, known as v to within the long double evaluation's
// relative error, surely lies in r.
bool surelyInRange(long double v, SFloatRange r) {
  const long double margin = std::fabs(v) * 1e-15L + 1e-300L;
  return inRange(v - margin, r) && inRange(v + margin, r);
}

struct Sample {
  double x;
  long double image;
};

// For each expression and each random box: after posting, the result holds
// the image of 10^4 points of the box and of its ends; narrowing the result
// to a random part of it keeps every real point whose image surely lies in
// that part (and, while the result may be absent, every point outside the
// domain), and ends in no conflict when such a point exists; narrowing x
// next to a window between two of its samples keeps those of the window.
TEST(SFloatTrigPowerOracle, ResultsEncloseTheImageAndNarrowingKeepsEverySupport) {
  std::mt19937_64 rng(20270102);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
  constexpr int kBoxes = 40;  // the same 10^4 points per box, fewer boxes
#else
  constexpr int kBoxes = 150;
#endif
  constexpr int kPoints = 10000;
  for (const OracleExpr& ex : oracleExprs()) {
    int built = 0;
    for (int box = 0; box < kBoxes; ++box) {
      // Half of the boxes run under the engine's downward rounding, half
      // under round-to-nearest, where the expressions set the mode.
      const bool engineMode = box % 2 == 1;
      std::optional<RoundingModeGuard> engineRounding;
      double a = drawEnd(rng);
      double b = drawEnd(rng);
      if (b < a) std::swap(a, b);
      // Now and then a narrow box, around a pole among others.
      if (box % 5 == 0 && std::isfinite(a)) b = a + std::fabs(a) * 1e-9 + 1e-9;
      const bool optional = box % 3 == 0;
      const DoubleInterval bx{a, b};
      SCOPED_TRACE(std::string(ex.name) + " box " + std::to_string(box) + ": x [" + text(a) + ", " + text(b) +
                   "]" + (optional ? " optional" : ""));
      SModel model;
      SFloatVar* x = model.createFloatVar(optional, a, b);
      if (engineMode) engineRounding.emplace(RoundingModeGuard::kDownward);
      SFloatVar* r = ex.build(model, x);
      engineRounding.reset();
      if (trigExprOf(r) == nullptr) continue;
      ++built;

      std::vector<Sample> samples;
      samples.reserve(kPoints + 2);
      samples.push_back({a, ex.image(a)});
      samples.push_back({b, ex.image(b)});
      for (int i = 0; i < kPoints; ++i) {
        const double p = drawPoint(rng, bx);
        samples.push_back({p, ex.image(p)});
      }
      bool anyDefined = false;
      for (const Sample& s : samples) anyDefined = anyDefined || (!std::isnan(s.image) && !ex.skip(s.x));

      if (engineMode) engineRounding.emplace(RoundingModeGuard::kDownward);
      const bool posted = stest::postExpressions(model);
      engineRounding.reset();
      if (!posted) {
        EXPECT_FALSE(anyDefined) << "conflict at posting with a defined image";
        continue;
      }
      const SFloatRange after = trigBoundsOf(r);
      if (!r->isAbsent()) {
        for (const Sample& s : samples) {
          if (std::isnan(s.image) || ex.skip(s.x) || !std::isfinite(s.x)) continue;
          if (!inRange(s.image, after)) {
            ADD_FAILURE() << "image of " << text(s.x) << " = " << static_cast<double>(s.image) << " outside "
                          << text(after.min) << ".." << text(after.max);
            break;
          }
        }
      } else {
        EXPECT_FALSE(anyDefined && x->isPresent()) << "absent result with a defined image of a present x";
      }
      if (r->isAbsent() || after.empty()) continue;

      // Narrowing back to a part of the result between two images.
      std::vector<double> ends;
      for (const Sample& s : samples) {
        if (!std::isnan(s.image) && std::isfinite(static_cast<double>(s.image))) {
          ends.push_back(static_cast<double>(s.image));
        }
      }
      ends.push_back(after.min);
      ends.push_back(after.max);
      std::uniform_int_distribution<std::size_t> which(0, ends.size() - 1);
      double lo = ends[which(rng)];
      double hi = ends[which(rng)];
      if (hi < lo) std::swap(lo, hi);
      lo = std::max(lo, after.min);
      hi = std::min(hi, after.max);
      SCOPED_TRACE("result narrowed to " + text(lo) + ".." + text(hi));
      if (engineMode) engineRounding.emplace(RoundingModeGuard::kDownward);
      r->setRange(lo, hi);
      engineRounding.reset();
      const SFloatRange target{lo, hi};
      // Every sample of x's window whose image surely lies in the target
      // (or that lies outside the domain while the result may be absent)
      // must still be possible, with no conflict.
      const auto checkSupports = [&](SFloatRange window) {
        const bool resultMayBeAbsent = !r->isPresent();
        bool supported = false;
        for (const Sample& s : samples) {
          if (!std::isfinite(s.x) || ex.skip(s.x) || !inRange(s.x, window)) continue;
          const bool keeps = std::isnan(s.image) ? resultMayBeAbsent : surelyInRange(s.image, target);
          if (!keeps) continue;
          supported = true;
          if (model.conflict != nullptr) break;
          if (x->isAbsent() ? !std::isnan(s.image) : !inRange(s.x, trigBoundsOf(x))) {
            ADD_FAILURE() << text(s.x) << " with image " << static_cast<double>(s.image) << " removed: x "
                          << (x->isAbsent() ? std::string("absent") : text(x->getMin()) + ".." + text(x->getMax()));
            break;
          }
        }
        if (supported) {
          EXPECT_EQ(model.conflict, nullptr) << "conflict though a point supports the narrowed result";
        }
        return supported;
      };
      if (!checkSupports({-kInf, kInf}) || model.conflict != nullptr || x->isAbsent()) continue;

      // Then x narrowed to a window between two of its samples still in
      // its range: the supports inside the window stay.
      std::vector<double> inside;
      for (const Sample& s : samples) {
        if (std::isfinite(s.x) && inRange(s.x, trigBoundsOf(x))) inside.push_back(s.x);
      }
      if (inside.empty()) continue;
      std::uniform_int_distribution<std::size_t> pickX(0, inside.size() - 1);
      double xl = inside[pickX(rng)];
      double xh = inside[pickX(rng)];
      if (xh < xl) std::swap(xl, xh);
      SCOPED_TRACE("x narrowed to " + text(xl) + ".." + text(xh));
      if (engineMode) engineRounding.emplace(RoundingModeGuard::kDownward);
      x->setRange(xl, xh);
      engineRounding.reset();
      checkSupports({xl, xh});
    }
    EXPECT_GE(built, kBoxes * 3 / 4) << ex.name;
  }
}

}  // namespace vorlan::sfloattrigtest
