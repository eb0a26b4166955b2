// The float expressions: the listed cases of the sum, product, quotient,
// value expression and one-operand functions. The factory table is in
// engine/SModelFloatFactoriesTest.cpp, the interval-arithmetic oracle in
// SFloatIntervalOracleTest.cpp.
#include "scheduling/expressions/float/SFloatExpr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/float/SFloatUnaryExprs.h"

namespace vorlan {
namespace sfloatexprtest {

constexpr double kInf = std::numeric_limits<double>::infinity();

SFloatRange rangeOf(const SFloatVar* v) { return v->getRange(); }

// Answers null when v has no defining expression or one of another family; a further dynamic_cast
// of that null is null too, so the ASSERT_NE checks stop a test before it dereferences the
// pointer.
SFloatExpr* definingFloatExpr(SFloatVar* v) { return dynamic_cast<SFloatExpr*>(v->definingExpression()); }

// Makes the expression by its class instead of through one of the model's factory methods, so a
// test reaches exactly class T and its fields. The expression must also be added to the model
// before the test posts it.
template <class T, class... A>
T* buildDirect(SModel& model, A... args) {
  T* e = model.create<T>(args...);
  model.addExpression(e);
  return e;
}

}  // namespace sfloatexprtest

using sfloatexprtest::buildDirect;
using sfloatexprtest::definingFloatExpr;
using sfloatexprtest::kInf;
using sfloatexprtest::rangeOf;

// --- the listed cases ------------------------------------------------------------------

TEST(SFloatBinaryPlusExpr, SumAndItsNarrowingBack) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 1, 2);
  SFloatVar* y = model.createFloatVar(false, 3, 4);
  SFloatVar* r = model.createFloatPlus(x, y);
  ASSERT_NE(dynamic_cast<SFloatBinaryPlusExpr*>(definingFloatExpr(r)), nullptr);
  EXPECT_EQ(rangeOf(r), (SFloatRange{4, 6}));
  EXPECT_TRUE(r->isPresent());
  ASSERT_TRUE(stest::postExpressions(model));
  // The new maximum bounds each operand by 4.5 less the other's minimum: x <= 4.5 - 3 = 1.5 and y
  // <= 4.5 - 1 = 3.5. The minimum 4 removes nothing, since it asks only x >= 4 - 4 and y >= 4 - 2.
  // These values are exact in binary, so outward rounding cannot shift the expected ends.
  r->setRange(4, 4.5);
  EXPECT_EQ(model.conflict, nullptr);
  // y is computed from x's range as read before x was narrowed.
  EXPECT_EQ(rangeOf(x), (SFloatRange{1, 1.5}));
  EXPECT_EQ(rangeOf(y), (SFloatRange{3, 3.5}));
}

TEST(SFloatBinaryPlusExpr, AnOperandThatMayBePresentAloneIsNotNarrowed) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 0, 1);
  SFloatVar* y = model.createFloatVar(true, 0, 1);
  SFloatVar* r = model.createFloatPlus(x, y);
  auto* e = dynamic_cast<SFloatBinaryPlusExpr*>(definingFloatExpr(r));
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_FALSE(e->xImpliesY);
  // A sum of at least 1.5 asks 1.5 - 1 = 0.5 of either operand. y can take that bound, because x
  // is present whenever y is. x cannot: with y absent there is no sum, and x may then still be
  // below 0.5.
  r->setRange(1.5, 2);
  EXPECT_EQ(rangeOf(x), (SFloatRange{0, 1}));
  EXPECT_EQ(rangeOf(y), (SFloatRange{0.5, 1}));
}

TEST(SFloatBinaryTimesExpr, ProductAndADivisorRangeAcrossZero) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 2, 3);
  SFloatVar* y = model.createFloatVar(false, -1, 4);
  SFloatVar* r = model.createFloatTimes(x, y);
  ASSERT_NE(dynamic_cast<SFloatBinaryTimesExpr*>(definingFloatExpr(r)), nullptr);
  // The ends come from the four corner products 2 * -1 = -2, 2 * 4 = 8, 3 * -1 = -3 and 3 * 4 =
  // 12.
  EXPECT_EQ(rangeOf(r), (SFloatRange{-3, 12}));
  ASSERT_TRUE(stest::postExpressions(model));
  // x is strictly positive, so y can be divided out: its minimum rises to 0 / 3 = 0, while the
  // upper bound 12 / 2 = 6 lies above its present 4.
  r->setRange(0, 12);
  // y's range crosses 0: x keeps its range.
  EXPECT_EQ(rangeOf(x), (SFloatRange{2, 3}));
  EXPECT_EQ(rangeOf(y), (SFloatRange{0, 4}));
}

TEST(SFloatBinaryDivideExpr, OneThirdIsEnclosedByTwoAdjacentDoubles) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 1, 2);
  SFloatVar* y = model.createFloatVar(false, 3, 5);
  SFloatVar* r = model.createFloatDivide(x, y);
  ASSERT_NE(dynamic_cast<SFloatBinaryDivideExpr*>(definingFloatExpr(r)), nullptr);
  ASSERT_TRUE(stest::postExpressions(model));
  // With both operands fixed the quotient is the single real 1/3, which no double represents. The
  // tightest enclosure is therefore the double below it and the next one up, and equal ends would
  // mean the exact value was lost.
  x->setRange(1, 1);
  y->setRange(3, 3);
  EXPECT_EQ(model.conflict, nullptr);
  const SFloatRange q = rangeOf(r);
  EXPECT_LT(q.min, q.max);
  EXPECT_EQ(std::nextafter(q.min, kInf), q.max);
  EXPECT_LE(static_cast<long double>(q.min), 1.0L / 3.0L);
  EXPECT_GE(static_cast<long double>(q.max), 1.0L / 3.0L);
}

TEST(SFloatBinaryFloatExpr, OperandsThatExcludeEachOtherMakeTheResultAbsent) {
  SModel model;
  SFloatVar* x = model.createFloatVar(true, 0, 1);
  SFloatVar* y = model.createFloatVar(true, 0, 1);
  // The presence of x now implies the absence of y. The sum needs both, so posting finds the
  // result absent.
  model.logNet->addImplication(SLogNet::literal(x->logNetNode(), true), SLogNet::literal(y->logNetNode(), false));
  SFloatVar* r = model.createFloatPlus(x, y);
  // Counted after the factory call, so that the later comparison sees only what posting adds: an
  // expression that is absent at posting must leave no listener behind.
  const std::size_t listenersBefore = model.listeners.size();
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_TRUE(r->isAbsent());
  EXPECT_EQ(model.listeners.size(), listenersBefore);
}

TEST(SFloatBinaryFloatExpr, AnAbsentResultMakesTheOptionalOperandAbsent) {
  SModel model;
  SFloatVar* x = model.createFloatVar(true, 0, 1);
  SFloatVar* y = model.createFloatVar(false, 0, 1);
  SFloatVar* r = model.createFloatTimes(x, y);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_FALSE(r->isPresenceFixed());
  // An absent product means that some operand is absent. y is not optional, which leaves x as the
  // only one that can give way.
  r->setAbsent();
  EXPECT_TRUE(x->isAbsent());
  EXPECT_TRUE(y->isPresent());
}

TEST(SFloatValueExpr, DefaultPresenceAndNotANumber) {
  {
    SModel model;
    SFloatVar* x = model.createFloatVar(true, 5, 9);
    auto* e = buildDirect<SFloatValueExpr>(model, x, 0.0);
    EXPECT_TRUE(e->result->isPresent());
    // The result is x's value when x is present and the default 0 otherwise, so its range is the
    // hull of [5, 9] and 0.
    EXPECT_EQ(rangeOf(e->result), (SFloatRange{0, 9}));
    EXPECT_EQ(e->print(true).substr(e->print(true).size() - 4), " | 0");
    ASSERT_TRUE(stest::postExpressions(model));
    x->setAbsent();
    EXPECT_EQ(rangeOf(e->result), (SFloatRange{0, 0}));
  }
  {
    SModel model;
    SFloatVar* x = model.createFloatVar(true, 5, 9);
    auto* e = buildDirect<SFloatValueExpr>(model, x, 0.0);
    ASSERT_TRUE(stest::postExpressions(model));
    // With 0 ruled out, the result can only come from x. x therefore becomes present and takes the
    // new minimum, going from 5 to 6.
    e->result->setMin(6);  // excludes d
    EXPECT_TRUE(x->isPresent());
    EXPECT_EQ(rangeOf(x), (SFloatRange{6, 9}));
  }
  {
    SModel model;
    SFloatVar* x = model.createFloatVar(true, 5, 9);
    // A default that is not a number offers no value for an absent x, while the result stays
    // present. Removing x therefore has to end in a conflict.
    buildDirect<SFloatValueExpr>(model, x, std::nan(""));
    ASSERT_TRUE(stest::postExpressions(model));
    x->setAbsent();
    EXPECT_NE(model.conflict, nullptr);  // the present result has no value
  }
}

TEST(SFloatAbsExpr, ResultMinimumPicksTheSide) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, -5, 3);
  SFloatVar* r = model.createFloatAbs(x);
  EXPECT_EQ(rangeOf(r), (SFloatRange{0, 5}));
  ASSERT_TRUE(stest::postExpressions(model));
  // The positive side of x stops at 3 and cannot reach a magnitude of 4, so only the negative side
  // [-5, -4] is left.
  r->setMin(4);
  EXPECT_EQ(rangeOf(x), (SFloatRange{-5, -4}));

  SModel other;
  SFloatVar* w = other.createFloatVar(false, -10, 10);
  SFloatVar* a = other.createFloatAbs(w);
  ASSERT_TRUE(stest::postExpressions(other));
  // Both sides reach a magnitude of 2, so the minimum removes nothing from a single range; only
  // the maximum 6 cuts, on either side.
  a->setRange(2, 6);
  EXPECT_EQ(rangeOf(w), (SFloatRange{-6, 6}));  // no hole around 0
}

TEST(SFloatSquareExpr, RootsPickTheSideTheOperandReaches) {
  struct Case {
    double xmin, xmax;
    SFloatRange expected;
  };
  // A square of at least 4 needs a magnitude of at least 2. An operand ending at 1.5 misses the
  // positive root and keeps only [-3, -2]; one ending exactly at 2 still reaches it, so its whole
  // range stays.
  for (const Case& c : {Case{-3, 1.5, {-3, -2}}, Case{-3, 2, {-3, 2}}}) {
    SModel model;
    SFloatVar* x = model.createFloatVar(false, c.xmin, c.xmax);
    SFloatVar* r = model.createFloatSquare(x);
    EXPECT_EQ(rangeOf(r), (SFloatRange{0, 9}));
    ASSERT_TRUE(stest::postExpressions(model));
    r->setRange(4, 9);
    EXPECT_EQ(rangeOf(x), c.expected) << c.xmax;
  }
}

TEST(SFloatSqrtExpr, PresenceFollowsTheDomain) {
  for (const bool present : {false, true}) {
    SModel model;
    SFloatVar* x = model.createFloatVar(true, -4, 9);
    auto* e = buildDirect<SFloatSqrtExpr>(model, x);
    // Only the part of x inside the domain counts: [-4, 9] is read as [0, 9], whose roots are [0,
    // 3].
    EXPECT_EQ(rangeOf(e->result), (SFloatRange{0, 3}));
    EXPECT_FALSE(e->result->isPresenceFixed());
    ASSERT_TRUE(stest::postExpressions(model));
    if (present) {
      e->result->setPresent();
      EXPECT_TRUE(x->isPresent());
      EXPECT_EQ(x->getMin(), 0.0);
    } else {
      // x has to be present first, since an absent x would by itself explain an absent result.
      // With x present, the only explanation left is a negative x, and its maximum drops to the
      // engine's nearest float below 0, which is -2^-1022 and not a subnormal.
      x->setPresent();
      e->result->setAbsent();
      EXPECT_EQ(x->getMax(), -std::ldexp(1.0, -1022));
    }
    EXPECT_EQ(model.conflict, nullptr);
  }
}

TEST(SFloatLogExpr, LowerBoundStopsAtTheSmallestPositiveFloat) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 0, 1);
  SFloatVar* r = model.createLog(x);
  ASSERT_NE(dynamic_cast<SFloatLogExpr*>(definingFloatExpr(r)), nullptr);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_FALSE(r->isPresenceFixed());  // x may be 0
  EXPECT_EQ(r->getMax(), 0.0);
  EXPECT_GT(r->getMin(), -kInf);
  // The operand's lower end is read as 2^-1022 instead of 0, which keeps the result's minimum
  // finite, near -708.4. It may lie below the true logarithm through outward rounding, but not
  // above it.
  EXPECT_LE(static_cast<long double>(r->getMin()), std::log(static_cast<long double>(std::ldexp(1.0, -1022))));

  SModel absentAtOnce;
  // No value of w is positive, so the result is absent from construction, before anything is
  // posted, and its range is left as the whole line.
  SFloatVar* w = absentAtOnce.createFloatVar(false, -5, 0);
  SFloatVar* l = absentAtOnce.createLog(w);
  EXPECT_TRUE(l->isAbsent());
  EXPECT_EQ(rangeOf(l), (SFloatRange{-kInf, kInf}));
}

// The partial base's flags follow x: set by the presence steps, and
// recomputed from x's restored state when the model propagates from scratch.
TEST(SFloatLogExpr, DomainFlagsAreRecomputedOnRestore) {
  SModel model;
  SFloatVar* x = model.createFloatVar(true, -1, 5);
  auto* e = dynamic_cast<SFloatLogExpr*>(definingFloatExpr(model.createLog(x)));
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_FALSE(e->isDefined());
  EXPECT_FALSE(e->isUndefined());
  x->setPresent();
  // Zero itself lies outside the logarithm's domain, so x may keep it and its maximum becomes
  // exactly 0. The square root, which is defined at 0, has to push its operand strictly below.
  e->result->setAbsent();
  EXPECT_EQ(x->getMax(), 0.0);  // x outside the domain
  EXPECT_TRUE(e->isUndefined());
  ASSERT_TRUE(model.propagateFromScratch(false));
  EXPECT_FALSE(e->isUndefined());
  EXPECT_EQ(x->getMax(), 5.0);
  // Tries the opposite decision on the same model, which works only if the restart cleared the
  // undefined flag. x must now be positive, so its minimum moves from -1 to 2^-1022.
  e->result->setPresent();
  EXPECT_TRUE(e->isDefined());
  EXPECT_TRUE(x->isPresent());
  EXPECT_EQ(x->getMin(), std::ldexp(1.0, -1022));
}

TEST(SFloatExpExpr, ResultOneFixesTheOperandAtZero) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, -3, 3);
  SFloatVar* r = model.createExp(x);
  ASSERT_TRUE(stest::postExpressions(model));
  // The logarithm of 1 is exactly 0, so the inverse must not widen it by an outward step; x would
  // otherwise keep a small range around 0.
  r->setRange(1, 1);
  EXPECT_EQ(rangeOf(x), (SFloatRange{0, 0}));
}

TEST(SFloatExprs, TextsFollowTheClassForms) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 1, 2);
  SFloatVar* y = model.createFloatVar(false, 3, 4);
  const std::string xs = x->print(false);
  const std::string ys = y->print(false);
  struct Case {
    SFloatVar* result;
    std::string tail;
  };
  const std::vector<Case> cases = {
      {model.createFloatPlus(x, y), " = " + xs + " + " + ys},
      {model.createFloatTimes(x, y), " = " + xs + " * " + ys},
      {model.createFloatDivide(x, y), " = " + xs + " / " + ys},
      {model.createFloatAbs(x), " = abs(" + xs + ")"},
      {model.createFloatSquare(x), " = " + xs + " ^ 2"},
      {model.createExp(x), " = exp(" + xs + ")"},
      {model.createLog(x), " = log(" + xs + ")"},
      {buildDirect<SFloatSqrtExpr>(model, x)->result, " = sqrt(" + xs + ")"},
  };
  for (const Case& c : cases) {
    const std::string verbose = definingFloatExpr(c.result)->print(true);
    // Guards the subtraction below: the sizes are unsigned, so a text shorter than the tail would
    // wrap around and make substr throw.
    ASSERT_GE(verbose.size(), c.tail.size());
    EXPECT_EQ(verbose.substr(verbose.size() - c.tail.size()), c.tail);
    EXPECT_EQ(definingFloatExpr(c.result)->print(false), "c" + std::to_string(definingFloatExpr(c.result)->id));
  }
}

}  // namespace vorlan
