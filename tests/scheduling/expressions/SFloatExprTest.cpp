// The float expressions: the listed cases of the sum, product, quotient,
// value expression and one-operand functions; construction of every class
// through its factory; and an interval-arithmetic oracle over random
// operand boxes (±0, infinities and subnormals among their ends).
#include "scheduling/expressions/SFloatExpr.h"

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
#include "presolve/IntervalArithmetic.h"
#include "presolve/SaturatedHelpers.h"
#include "scheduling/constraints/SLogNet.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/SFloatVars.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/SFloatUnaryExprs.h"

namespace vorlan {
namespace sfloatexprtest {

// Also gives std::nextafter its upward direction.
constexpr double kInf = std::numeric_limits<double>::infinity();

SFloatRange rangeOf(const SFloatVar* v) { return v->getRange(); }

// Null when the variable has no defining expression or one of another type. The oracle below
// relies on this to recognise boxes for which the factory chose a simpler form.
SFloatExpr* definingFloatExpr(SFloatVar* v) { return dynamic_cast<SFloatExpr*>(v->definingExpression()); }

// Creates exactly the class T and registers it with the model, bypassing the factory methods and
// any simpler form they might choose. The registration is needed for the expression to take part
// when the model's expressions are posted.
template <class T, class... A>
T* buildDirect(SModel& model, A... args) {
  T* e = model.create<T>(args...);
  model.addExpression(e);
  return e;
}

// Seventeen significant digits identify a double uniquely, so a box or point printed in a failure
// can be typed back in exactly.
std::string text(double v) {
  std::ostringstream out;
  out.precision(17);
  out << v;
  return out.str();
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
  // 1 + 3 = 4 and 2 + 4 = 6; the range is already set by construction, before anything is posted.
  EXPECT_EQ(rangeOf(r), (SFloatRange{4, 6}));
  EXPECT_TRUE(r->isPresent());
  ASSERT_TRUE(stest::postExpressions(model));
  // The new maximum gives x <= 4.5 - 3 = 1.5 and y <= 4.5 - 1 = 3.5. The minimum 4 removes
  // nothing, since it asks only for x >= 0 and y >= 2.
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
  // x is present in any case while y may be absent, so the presence of x does not imply that of y.
  EXPECT_FALSE(e->xImpliesY);
  r->setRange(1.5, 2);
  // Were y certain to be present, x would need at least 1.5 - 1 = 0.5. But if y is absent the sum
  // is absent too, and x may then be below 0.5, so narrowing it would lose solutions. y may be
  // narrowed, because whenever it is present x is as well.
  EXPECT_EQ(rangeOf(x), (SFloatRange{0, 1}));
  EXPECT_EQ(rangeOf(y), (SFloatRange{0.5, 1}));
}

TEST(SFloatBinaryTimesExpr, ProductAndADivisorRangeAcrossZero) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 2, 3);
  SFloatVar* y = model.createFloatVar(false, -1, 4);
  SFloatVar* r = model.createFloatTimes(x, y);
  ASSERT_NE(dynamic_cast<SFloatBinaryTimesExpr*>(definingFloatExpr(r)), nullptr);
  // The extremes come from 3 * -1 = -3 and 3 * 4 = 12.
  EXPECT_EQ(rangeOf(r), (SFloatRange{-3, 12}));
  ASSERT_TRUE(stest::postExpressions(model));
  // Dividing 0..12 by x in 2..3 gives y in 0..6, which cuts y's minimum to 0 and leaves its
  // maximum at 4.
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
  x->setRange(1, 1);
  y->setRange(3, 3);
  EXPECT_EQ(model.conflict, nullptr);
  // One third has no exact double, so the two ends must be rounded in different directions and
  // cannot coincide.
  const SFloatRange q = rangeOf(r);
  EXPECT_LT(q.min, q.max);
  // Adjacent ends are the tightest enclosure possible; merely containing the quotient would not be
  // enough.
  EXPECT_EQ(std::nextafter(q.min, kInf), q.max);
  // The comparison is done in long double because the double quotient 1.0 / 3.0 is itself one of
  // the two ends and would not show on which side the real value lies.
  EXPECT_LE(static_cast<long double>(q.min), 1.0L / 3.0L);
  EXPECT_GE(static_cast<long double>(q.max), 1.0L / 3.0L);
}

TEST(SFloatBinaryFloatExpr, OperandsThatExcludeEachOtherMakeTheResultAbsent) {
  SModel model;
  SFloatVar* x = model.createFloatVar(true, 0, 1);
  SFloatVar* y = model.createFloatVar(true, 0, 1);
  // States that x present implies y absent. The sum needs both operands, so it can have no value
  // in any solution.
  model.logNet->addImplication(SLogNet::literal(x->logNetNode(), true), SLogNet::literal(y->logNetNode(), false));
  SFloatVar* r = model.createFloatPlus(x, y);
  const std::size_t listenersBefore = model.listeners.size();
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_TRUE(r->isAbsent());
  // An absent result leaves nothing to propagate, so posting must not register the expression as a
  // listener.
  EXPECT_EQ(model.listeners.size(), listenersBefore);
}

TEST(SFloatBinaryFloatExpr, AnAbsentResultMakesTheOptionalOperandAbsent) {
  SModel model;
  SFloatVar* x = model.createFloatVar(true, 0, 1);
  SFloatVar* y = model.createFloatVar(false, 0, 1);
  SFloatVar* r = model.createFloatTimes(x, y);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_FALSE(r->isPresenceFixed());
  // An absent product means that at least one operand is absent. y is not optional, so the absence
  // has to come from x.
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
    // The range must cover both outcomes, 5..9 when x is present and the default 0 when it is not,
    // and a single range can only do so as 0..9.
    EXPECT_EQ(rangeOf(e->result), (SFloatRange{0, 9}));
    // Compares the last four characters, which hold the separator and the default value.
    EXPECT_EQ(e->print(true).substr(e->print(true).size() - 4), " | 0");
    ASSERT_TRUE(stest::postExpressions(model));
    x->setAbsent();
    // Once x is absent the default is the sole value left.
    EXPECT_EQ(rangeOf(e->result), (SFloatRange{0, 0}));
  }
  {
    SModel model;
    SFloatVar* x = model.createFloatVar(true, 5, 9);
    auto* e = buildDirect<SFloatValueExpr>(model, x, 0.0);
    ASSERT_TRUE(stest::postExpressions(model));
    // With the default 0 ruled out, the value must come from x, so x becomes present and takes
    // over the new minimum 6.
    e->result->setMin(6);  // excludes d
    EXPECT_TRUE(x->isPresent());
    EXPECT_EQ(rangeOf(x), (SFloatRange{6, 9}));
  }
  {
    SModel model;
    SFloatVar* x = model.createFloatVar(true, 5, 9);
    // NaN as the default means that there is no value to fall back on, and the result itself
    // cannot become absent, so losing x is a conflict.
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
  // A magnitude of at least 4 is out of reach on the positive side, which ends at 3, so x lies in
  // -5..-4.
  r->setMin(4);
  EXPECT_EQ(rangeOf(x), (SFloatRange{-5, -4}));

  SModel other;
  SFloatVar* w = other.createFloatVar(false, -10, 10);
  SFloatVar* a = other.createFloatAbs(w);
  ASSERT_TRUE(stest::postExpressions(other));
  // Both sides reach 2..6, so the values between -2 and 2 are impossible. A range cannot express
  // that gap, and just the outer ends move, from 10 to 6.
  a->setRange(2, 6);
  EXPECT_EQ(rangeOf(w), (SFloatRange{-6, 6}));  // no hole around 0
}

TEST(SFloatSquareExpr, RootsPickTheSideTheOperandReaches) {
  struct Case {
    double xmin, xmax;
    SFloatRange expected;
  };
  // A square in 4..9 has roots of magnitude 2 to 3. With a maximum of 1.5 the positive root is out
  // of reach and x shrinks to -3..-2; with a maximum of exactly 2 it is still reached, so nothing
  // may be removed.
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
    EXPECT_EQ(rangeOf(e->result), (SFloatRange{0, 3}));
    // x spans negative values as well, so whether a root exists is open even apart from the
    // optional x.
    EXPECT_FALSE(e->result->isPresenceFixed());
    ASSERT_TRUE(stest::postExpressions(model));
    if (present) {
      // A present root needs a present operand inside the domain, which moves x's minimum from -4
      // to 0.
      e->result->setPresent();
      EXPECT_TRUE(x->isPresent());
      EXPECT_EQ(x->getMin(), 0.0);
    } else {
      // x has to be made present first: while it may be absent, an absent root says nothing about
      // its value. With x present, the absence means x < 0, and the strict bound becomes the
      // normal double nearest to 0 from below, -2^-1022.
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
  // x's minimum is 0, where the logarithm tends to minus infinity. The bound stays finite because
  // the positive operands considered start at 2^-1022, whose logarithm is about -708.4.
  EXPECT_GT(r->getMin(), -kInf);
  EXPECT_LE(static_cast<long double>(r->getMin()), std::log(static_cast<long double>(std::ldexp(1.0, -1022))));

  SModel absentAtOnce;
  // No value of -5..0 has a logarithm, so absence is known at construction, without posting. The
  // range of such an absent result keeps its full extent, which is why the oracle does not compare
  // ranges of absent results.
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
  // Neither flag may be set while both outcomes are possible: x in -1..5 reaches either side of
  // the domain boundary.
  EXPECT_FALSE(e->isDefined());
  EXPECT_FALSE(e->isUndefined());
  x->setPresent();
  // x is present by now, so a missing logarithm can only mean x <= 0.
  e->result->setAbsent();
  EXPECT_EQ(x->getMax(), 0.0);  // x outside the domain
  EXPECT_TRUE(e->isUndefined());
  ASSERT_TRUE(model.propagateFromScratch(false));
  // A flag left over from the undone branch would wrongly mark the operand as outside the domain
  // although x is back at -1..5.
  EXPECT_FALSE(e->isUndefined());
  EXPECT_EQ(x->getMax(), 5.0);
  // The opposite branch from the same root: a present logarithm makes x present and moves its
  // minimum to the smallest positive float accepted.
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
  r->setRange(1, 1);
  // The logarithm of 1 is exactly 0, so the outward rounding of the inverse must not leave a tiny
  // interval around it.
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
    // Just the end of the verbose text is compared, because what stands before the equals sign
    // depends on the result variable.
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
    // Guards the unsigned subtraction below: a text shorter than the expected tail would wrap
    // around and make substr throw.
    ASSERT_GE(verbose.size(), c.tail.size());
    EXPECT_EQ(verbose.substr(verbose.size() - c.tail.size()), c.tail);
    EXPECT_EQ(definingFloatExpr(c.result)->print(false), "c" + std::to_string(definingFloatExpr(c.result)->id));
  }
}

// --- every class through its factory -------------------------------------------------------

TEST(SFloatExprFactories, EveryClassIsBuiltWithoutRefusal) {
  struct Row {
    const char* name;
    // The kind belongs to the class, not to the factory: three rows share 6 because x * x and the
    // power 2 are both rewritten to a square.
    int kind;
    std::function<SFloatVar*(SModel&, SFloatVar*, SFloatVar*)> build;
    // Checked besides the kind number, since a class could report the right number and still be
    // the wrong one.
    std::function<bool(SFloatExpr*)> isClass;
  };
  const std::vector<Row> rows = {
      {"SFloatBinaryPlusExpr", 1, [](SModel& m, SFloatVar* x, SFloatVar* y) { return m.createFloatPlus(x, y); },
       [](SFloatExpr* e) { return dynamic_cast<SFloatBinaryPlusExpr*>(e) != nullptr; }},
      {"SFloatBinaryTimesExpr", 2, [](SModel& m, SFloatVar* x, SFloatVar* y) { return m.createFloatTimes(x, y); },
       [](SFloatExpr* e) { return dynamic_cast<SFloatBinaryTimesExpr*>(e) != nullptr; }},
      {"SFloatBinaryDivideExpr", 4, [](SModel& m, SFloatVar* x, SFloatVar* y) { return m.createFloatDivide(x, y); },
       [](SFloatExpr* e) { return dynamic_cast<SFloatBinaryDivideExpr*>(e) != nullptr; }},
      {"SFloatAbsExpr", 5, [](SModel& m, SFloatVar* x, SFloatVar*) { return m.createFloatAbs(x); },
       [](SFloatExpr* e) { return dynamic_cast<SFloatAbsExpr*>(e) != nullptr; }},
      {"SFloatSquareExpr", 6, [](SModel& m, SFloatVar* x, SFloatVar*) { return m.createFloatSquare(x); },
       [](SFloatExpr* e) { return dynamic_cast<SFloatSquareExpr*>(e) != nullptr; }},
      {"SFloatSquareExpr (x * x)", 6, [](SModel& m, SFloatVar* x, SFloatVar*) { return m.createFloatTimes(x, x); },
       [](SFloatExpr* e) { return dynamic_cast<SFloatSquareExpr*>(e) != nullptr; }},
      {"SFloatSquareExpr (pow 2)", 6, [](SModel& m, SFloatVar* x, SFloatVar*) { return m.createPow(x, 2.0); },
       [](SFloatExpr* e) { return dynamic_cast<SFloatSquareExpr*>(e) != nullptr; }},
      {"SFloatExpExpr", 11, [](SModel& m, SFloatVar* x, SFloatVar*) { return m.createExp(x); },
       [](SFloatExpr* e) { return dynamic_cast<SFloatExpExpr*>(e) != nullptr; }},
      {"SFloatLogExpr", 12, [](SModel& m, SFloatVar* x, SFloatVar*) { return m.createLog(x); },
       [](SFloatExpr* e) { return dynamic_cast<SFloatLogExpr*>(e) != nullptr; }},
      {"SFloatSqrtExpr", 7,
       [](SModel& m, SFloatVar* x, SFloatVar*) { return buildDirect<SFloatSqrtExpr>(m, x)->result; },
       [](SFloatExpr* e) { return dynamic_cast<SFloatSqrtExpr*>(e) != nullptr; }},
      {"SFloatValueExpr", 0,
       [](SModel& m, SFloatVar* x, SFloatVar*) { return buildDirect<SFloatValueExpr>(m, x, 7.5)->result; },
       [](SFloatExpr* e) { return dynamic_cast<SFloatValueExpr*>(e) != nullptr; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SModel model;
    // The box is strictly positive so that the root and the logarithm are defined, and y stays
    // away from 0 to be a valid divisor. x is optional, so the expressions are also posted with an
    // undecided operand.
    SFloatVar* x = model.createFloatVar(true, 0.5, 2);
    SFloatVar* y = model.createFloatVar(false, 1, 3);
    SFloatVar* r = nullptr;
    try {
      r = row.build(model, x, y);
    } catch (const SError& e) {
      ADD_FAILURE() << e.what();
      // Goes on to the next row, so one refused class does not hide the results of the others.
      continue;
    }
    SFloatExpr* e = definingFloatExpr(r);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(row.isClass(e));
    EXPECT_EQ(e->exprKind(), row.kind);
    EXPECT_EQ(e->exprType(), SExprType::Float);
    EXPECT_FALSE(r->hasFlag(sflag::kDecision));
    EXPECT_TRUE(stest::postExpressions(model));
  }
}

// --- interval-arithmetic oracle -----------------------------------------------------------------

namespace sfloatexprtest {

using Image = long double (*)(long double, long double);

// Ties three independent computations of one function together: the engine's expression, the
// presolve's interval version and a pointwise evaluation in long double. An error in one of them
// shows up as a disagreement with another.
struct OracleExpr {
  const char* name;
  // When false, y is a dummy fixed at 0 whose value is neither printed nor checked.
  bool binary;
  // Builds the expression over x (and y) through its factory.
  std::function<SFloatVar*(SModel&, SFloatVar*, SFloatVar*)> build;
  // The presolve's interval image of the box: the second method.
  std::function<DoubleInterval(DoubleInterval, DoubleInterval)> second;
  Image image;  // NaN outside the domain
  // Whether a divisor box must avoid 0 (the factory rewrites it otherwise).
  bool divisorAvoidsZero;
};

long double nanL() { return std::numeric_limits<long double>::quiet_NaN(); }

// The ends boxes are drawn from: special values and random ones.
double drawEnd(std::mt19937_64& rng) {
  static const double specials[] = {-kInf, -1e308, -1e6, -7.25, -2, -1, -0.5, -1e-310, -0.0, 0.0, 4.9e-324,
                                    1e-310, 0.5, 1, 2, 3, 10, 1e300, kInf};
  std::uniform_int_distribution<int> pick(0, 3);
  const int kind = pick(rng);
  // Half of the draws take a special value, a quarter are uniform in -10..10, and a quarter have a
  // magnitude from e^-30 to e^30 with a random sign, so that very small and very large ends both
  // occur.
  if (kind <= 1) {
    std::uniform_int_distribution<std::size_t> which(0, std::size(specials) - 1);
    return specials[which(rng)];
  }
  if (kind == 2) return std::uniform_real_distribution<double>(-10, 10)(rng);
  const double magnitude = std::exp(std::uniform_real_distribution<double>(-30, 30)(rng));
  return std::bernoulli_distribution(0.5)(rng) ? magnitude : -magnitude;
}

// Draws pairs of ends until one meets the conditions. Strict asks for two different ends, and
// avoidZero rejects boxes that contain 0 or touch it.
DoubleInterval drawBox(std::mt19937_64& rng, bool strict, bool avoidZero) {
  for (;;) {
    double a = drawEnd(rng);
    double b = drawEnd(rng);
    if (b < a) std::swap(a, b);
    // Written as a negated less-than so that -0.0 with 0.0 is rejected as well, since the two
    // compare equal.
    if (strict && !(a < b)) continue;
    if (avoidZero && a <= 0 && 0 <= b) continue;
    return {a, b};
  }
}

// A point of the box: uniform over a finite box, otherwise a signed
// log-uniform magnitude clipped to the box; now and then an end or a
// special value inside the box.
double drawPoint(std::mt19937_64& rng, DoubleInterval box) {
  std::uniform_int_distribution<int> pick(0, 9);
  const int kind = pick(rng);
  if (kind == 0) return box.lo;
  if (kind == 1) return box.hi;
  if (kind == 2) {
    static const double specials[] = {-0.0, 0.0, 1e-310, -1e-310, 1, -1};
    const double s = specials[std::uniform_int_distribution<int>(0, 5)(rng)];
    // A special value outside the box is not clipped but dropped, and the general draw below takes
    // over.
    if (box.contains(s)) return s;
  }
  double v;
  // The width can overflow even for finite ends: from -1e308 to 1e308 it is 2e308, beyond the
  // largest double. Such boxes take the signed magnitude instead of the uniform draw.
  if (std::isfinite(box.lo) && std::isfinite(box.hi) && box.hi - box.lo < 1e300) {
    v = box.lo + (box.hi - box.lo) * std::uniform_real_distribution<double>(0, 1)(rng);
  } else {
    v = std::exp(std::uniform_real_distribution<double>(-40, 40)(rng));
    if (std::bernoulli_distribution(0.5)(rng)) v = -v;
  }
  // Clipping pulls in magnitudes outside the box as well as uniform points that rounding pushed
  // past an end. In a box such as 3..oo all negative draws therefore become 3.
  return std::min(std::max(v, box.lo), box.hi);
}

// A NaN fails both comparisons and so counts as outside; an empty range holds nothing.
bool inRange(long double v, SFloatRange r) {
  return !r.empty() && static_cast<long double>(r.min) <= v && v <= static_cast<long double>(r.max);
}

// Whether the exact image, known as v to within a relative error of the
// long double evaluation, surely lies in r.
bool surelyInRange(long double v, SFloatRange r) {
  // The margin is relative, so an image of 0 is tested exactly. For an infinite image the
  // subtraction gives NaN, which keeps it from counting as a sure support.
  const long double margin = std::fabs(v) * 1e-15L;
  return inRange(v - margin, r) && inRange(v + margin, r);
}

std::string boxText(DoubleInterval x, DoubleInterval y, bool binary) {
  std::string s = "x [" + text(x.lo) + ", " + text(x.hi) + "]";
  if (binary) s += " y [" + text(y.lo) + ", " + text(y.hi) + "]";
  return s;
}

// The presolve's interval functions are run under downward rounding, and the guard confines that
// mode to this one call.
DoubleInterval downward(const std::function<DoubleInterval()>& f) {
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  return f();
}

std::vector<OracleExpr> oracleExprs() {
  // The image functions capture nothing and so convert to plain function pointers. Division is the
  // one row whose divisor box must avoid 0; the one-operand rows ignore their second argument.
  return {
      {"plus", true, [](SModel& m, SFloatVar* x, SFloatVar* y) { return m.createFloatPlus(x, y); },
       [](DoubleInterval x, DoubleInterval y) { return addDoubleIntervals(x, y); },
       [](long double a, long double b) { return a + b; }, false},
      {"times", true, [](SModel& m, SFloatVar* x, SFloatVar* y) { return m.createFloatTimes(x, y); },
       [](DoubleInterval x, DoubleInterval y) { return multiplyDoubleIntervals(x, y); },
       [](long double a, long double b) { return a * b; }, false},
      {"divide", true, [](SModel& m, SFloatVar* x, SFloatVar* y) { return m.createFloatDivide(x, y); },
       [](DoubleInterval x, DoubleInterval y) { return divideDoubleIntervals(x, y); },
       [](long double a, long double b) { return a / b; }, true},
      {"abs", false, [](SModel& m, SFloatVar* x, SFloatVar*) { return m.createFloatAbs(x); },
       [](DoubleInterval x, DoubleInterval) { return absInterval(x); },
       [](long double a, long double) { return std::fabs(a); }, false},
      {"square", false, [](SModel& m, SFloatVar* x, SFloatVar*) { return m.createFloatSquare(x); },
       [](DoubleInterval x, DoubleInterval) { return squareInterval(x); },
       [](long double a, long double) { return a * a; }, false},
      {"sqrt", false, [](SModel& m, SFloatVar* x, SFloatVar*) { return buildDirect<SFloatSqrtExpr>(m, x)->result; },
       [](DoubleInterval x, DoubleInterval) { return sqrtInterval(x); },
       [](long double a, long double) { return a >= 0 ? std::sqrt(a) : nanL(); }, false},
      {"exp", false, [](SModel& m, SFloatVar* x, SFloatVar*) { return m.createExp(x); },
       [](DoubleInterval x, DoubleInterval) { return expInterval(x); },
       [](long double a, long double) { return std::exp(a); }, false},
      // The engine's positive floats start at 2^-1022: a subnormal operand
      // lies outside the logarithm's domain there.
      {"log", false, [](SModel& m, SFloatVar* x, SFloatVar*) { return m.createLog(x); },
       [](DoubleInterval x, DoubleInterval) { return logInterval(logOperandRange(x)); },
       [](long double a, long double) {
         return a >= static_cast<long double>(std::ldexp(1.0, -1022)) ? std::log(a) : nanL();
       },
       false},
  };
}

// A point with its image, evaluated once and used for both the enclosure and the narrowing check.
// For expressions of one operand y is 0.
struct Sample {
  double x, y;
  long double image;
};

}  // namespace sfloatexprtest

// For each expression and each random box: the result after posting holds
// the image of 10^4 points of the box and of its corners (in long double);
// its construction range equals the presolve's interval image of the box
// (the logarithm's operand raised to 2^-1022 first); and narrowing the
// result to a random part of it keeps every real point whose image lies in
// that part (and, while the result may be absent, every point outside the
// domain). Images are long double values: a point counts as a support of
// the narrowed result only when its image lies inside it by more than the
// evaluation's error.
TEST(SFloatExprOracle, ResultsEncloseTheImageAndNarrowingKeepsEverySupport) {
  using namespace sfloatexprtest;
  // One generator serves all expressions in turn, so adding or moving a row changes the boxes
  // drawn for the rows after it.
  std::mt19937_64 rng(20270101);
  constexpr int kBoxes = 120;
  constexpr int kPoints = 10000;
  // Half of the boxes run the model under the downward rounding the engine
  // holds while it solves, the other half under round-to-nearest, where the
  // expressions set the mode themselves. Images are evaluated to nearest.
  for (const OracleExpr& ex : oracleExprs()) {
    int built = 0;
    for (int box = 0; box < kBoxes; ++box) {
      const bool engineMode = box % 2 == 1;
      // An optional guard can be dropped and set again within one box, so the engine calls run
      // under downward rounding while the images in between are evaluated to nearest.
      std::optional<RoundingModeGuard> engineRounding;
      if (engineMode) engineRounding.emplace(RoundingModeGuard::kDownward);
      // With two operands a box must not be a single value, because a fixed operand would lead to
      // a constant form. With one operand single-value boxes are allowed.
      const DoubleInterval bx = drawBox(rng, ex.binary, false);
      const DoubleInterval by = ex.binary ? drawBox(rng, true, ex.divisorAvoidsZero) : DoubleInterval{0, 0};
      SCOPED_TRACE(std::string(ex.name) + " box " + std::to_string(box) + ": " + boxText(bx, by, ex.binary));
      SModel model;
      SFloatVar* x = model.createFloatVar(false, bx.lo, bx.hi);
      SFloatVar* y = model.createFloatVar(false, by.lo, by.hi);
      SFloatVar* r = nullptr;
      try {
        r = ex.build(model, x, y);
      } catch (const SError&) {
        continue;  // a fixed operand goes to a constant form not built here
      }
      // A box the fixed test reads as one value gets a simpler form.
      if (definingFloatExpr(r) == nullptr) continue;
      // Counts the boxes that get this far; those skipped above test nothing.
      ++built;

      // Second method: the construction range.
      engineRounding.reset();
      const DoubleInterval expected = downward([&] { return ex.second(bx, by); });
      const SFloatRange initial = rangeOf(r);
      // The range of an absent result carries no information, so it is not compared.
      if (!r->isAbsent()) {
        if (expected.isEmpty()) {
          EXPECT_TRUE(initial.empty());
        } else {
          // Equality and not mere containment: both methods must round to the same doubles, so a
          // wider but still correct range fails too.
          EXPECT_EQ(initial.min, expected.lo);
          EXPECT_EQ(initial.max, expected.hi);
        }
      }

      // Points and corners with their images.
      std::vector<Sample> samples;
      samples.reserve(kPoints + 4);
      // The corners are added on purpose, since extremes often lie there. A corner may have no
      // image, as 0 * oo gives NaN, and is then treated like a point outside the domain.
      for (const double cx : {bx.lo, bx.hi}) {
        for (const double cy : {by.lo, by.hi}) samples.push_back({cx, cy, ex.image(cx, cy)});
      }
      for (int i = 0; i < kPoints; ++i) {
        const double px = drawPoint(rng, bx);
        const double py = ex.binary ? drawPoint(rng, by) : 0.0;
        samples.push_back({px, py, ex.image(px, py)});
      }
      // One point with a defined image proves that the box has a solution, so a conflict at
      // posting would then be wrong.
      bool anyDefined = false;
      for (const Sample& s : samples) anyDefined = anyDefined || !std::isnan(s.image);

      if (engineMode) engineRounding.emplace(RoundingModeGuard::kDownward);
      const bool posted = stest::postExpressions(model);
      engineRounding.reset();
      if (!posted) {
        EXPECT_FALSE(anyDefined) << "conflict at posting with a defined image";
        continue;
      }
      const SFloatRange after = rangeOf(r);
      for (const Sample& s : samples) {
        if (std::isnan(s.image)) continue;
        if (!inRange(s.image, after)) {
          ADD_FAILURE() << "image of (" << text(s.x) << ", " << text(s.y) << ") = " << static_cast<double>(s.image)
                        << " outside " << text(after.min) << ".." << text(after.max);
          // One failing point is enough to report for a box; the rest would repeat it thousands of
          // times.
          break;
        }
      }
      // An absent or empty result has no part left to narrow to.
      if (r->isAbsent() || after.empty()) continue;

      // Narrowing back to a part of the result between two images.
      std::vector<double> ends;
      for (const Sample& s : samples) {
        // The finiteness test comes after the conversion, because a product such as 1e308 * 1e300
        // can be finite in long double and infinite as a double.
        if (!std::isnan(s.image) && std::isfinite(static_cast<double>(s.image))) ends.push_back(static_cast<double>(s.image));
      }
      ends.push_back(after.min);
      ends.push_back(after.max);
      std::uniform_int_distribution<std::size_t> which(0, ends.size() - 1);
      double lo = ends[which(rng)];
      double hi = ends[which(rng)];
      if (hi < lo) std::swap(lo, hi);
      // An image converted to double may be rounded to just outside the result's range, so the
      // chosen ends are brought back inside before they are used.
      lo = std::max(lo, after.min);
      hi = std::min(hi, after.max);
      SCOPED_TRACE("result narrowed to " + text(lo) + ".." + text(hi));
      if (engineMode) engineRounding.emplace(RoundingModeGuard::kDownward);
      r->setRange(lo, hi);
      engineRounding.reset();
      const SFloatRange target{lo, hi};
      // Read after the narrowing, which may itself have decided the presence. As long as the
      // result may be absent, points without an image remain possible and have to be kept.
      const bool resultMayBeAbsent = !r->isPresent();
      bool supported = false;
      for (const Sample& s : samples) {
        // Infinite corners stand for limits and are not values the operands can take, so they
        // cannot demand to be kept.
        if (!std::isfinite(s.x) || !std::isfinite(s.y)) continue;  // real points only
        // A point outside the domain is kept on account of a possible absence, a point inside it
        // on account of its image. Images too close to an end of the target are left undecided.
        const bool keeps = std::isnan(s.image) ? resultMayBeAbsent : surelyInRange(s.image, target);
        if (!keeps) continue;
        supported = true;
        // The ranges mean nothing after a conflict, so the loop stops here; the supporting point
        // already found makes the check after the loop report it.
        if (model.conflict != nullptr) break;
        const bool kept = inRange(s.x, rangeOf(x)) && (!ex.binary || inRange(s.y, rangeOf(y)));
        if (!kept) {
          ADD_FAILURE() << "(" << text(s.x) << ", " << text(s.y) << ") with image " << static_cast<double>(s.image)
                        << " removed: x " << text(x->getMin()) << ".." << text(x->getMax()) << " y "
                        << text(y->getMin()) << ".." << text(y->getMax());
          break;
        }
      }
      // Without a supporting sample a conflict is acceptable, because the chosen part of the
      // result may really be unreachable.
      if (supported) {
        EXPECT_EQ(model.conflict, nullptr) << "conflict though a point supports the narrowed result";
      }
    }
    // At least 90 of the 120 boxes must have been tested, or an expression could pass because its
    // factory refused or simplified nearly all of them.
    EXPECT_GE(built, kBoxes * 3 / 4) << ex.name;
  }
}

}  // namespace vorlan
