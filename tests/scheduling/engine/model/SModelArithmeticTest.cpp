// The conversion and arithmetic factories: which variable or expression
// class each call answers for each operand shape, the initial ranges of the
// results built, the precedence-node rule, and the refusals (NaN constants,
// the undefined factor, the float classes not built by this engine yet).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SFloatViews.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/integer/SIntegerBinaryExprs.h"
#include "scheduling/expressions/integer/SIntegerExpr.h"
#include "scheduling/expressions/integer/SIntegerMinMaxExprs.h"
#include "../STestModel.h"

namespace vorlan {

namespace smodel_arithmetic_test {

// NaN compares unequal to every number, itself included, so a factory's tests for 0, 1 or -1 and
// its range comparisons cannot detect it; the refusal tests need a dedicated check to be hit.
constexpr double kArithNaN = std::numeric_limits<double>::quiet_NaN();

// Operands of every shape the factories tell apart.
struct ArithFixture {
  // Declared first because members are initialised in declaration order and the operands below are
  // built from it.
  SModel m;
  SIntegerVar* x = m.createIntegerVar(false, -7, 3);      // present, open
  SIntegerVar* opt = m.createIntegerVar(true, -7, 3);     // optional, open
  SIntegerVar* pos = m.createIntegerVar(false, 0, 6);     // present in [0, 6]
  SIntegerVar* optPos = m.createIntegerVar(true, 0, 6);   // optional in [0, 6]
  // Strictly positive, so abs and square keep both ends ([2, 5] and [4, 25]), whereas x spans 0
  // and drops its lower end to 0.
  SIntegerVar* y = m.createIntegerVar(false, 2, 5);
  SIntegerVar* four = m.getIntegerConstant(4);
  // The value is known but the presence is not, so it cannot be folded like four: a result built
  // on it must still be able to become absent.
  SIntegerVar* optFour = m.createIntegerVar(true, 4, 4);  // fixed, presence open
  SIntegerVar* absent = m.absentInteger;
  SIntegerEnumVar* en = m.createEnumVar(false, 1, 9);
  // Optional and spanning 0: a product by 0.0 must stay optional, and a division by f has to cope
  // with a possible zero divisor.
  SFloatVar* f = m.createFloatVar(true, -1.0, 2.0);
  // The present counterpart of f: the same simplifications may answer a plain constant here.
  SFloatVar* g = m.createFloatVar(false, 1.0, 3.0);
  SFloatVar* fFour = m.getFloatConstant(4.0);
};

// Answers -1 for a variable that is no view, so 0 remains a real kind. Float view kinds are
// numbered apart from integer ones: negation is 2 here and 8 among the integer views.
int arithFloatViewKind(const SFloatVar* v) {
  if (v->kind() != SFloatKind::View) return -1;
  // The downcast is valid only because the kind was tested on the line above.
  return static_cast<const SFloatVarProxy*>(v)->proxyKind();
}

// The expression kind of the result's defining expression, -1 when none.
int arithExprKind(const SVar* v) {
  const SExpr* e = v->definingExpression();
  return e == nullptr ? -1 : e->exprKind();
}

// What an integer factory should answer: one variable, a view of a kind, or
// the result of an expression of a kind with an initial range.
struct ArithShape {
  // One of the three expectations is set and the others keep their null or -1 default. The loop
  // tests same first, then viewKind, and treats whatever is left as an expression.
  SIntegerVar* same = nullptr;
  int viewKind = -1;
  int exprKind = -1;
  SIntRange range;  // checked for expressions
};

// Both callbacks receive the same fixture, which lets the expectation be compared with the result
// by pointer. They are stored as functions because each case runs on a model that does not exist
// yet when the table is built.
struct ArithCase {
  const char* name;
  std::function<SIntegerVar*(ArithFixture&)> build;
  std::function<ArithShape(ArithFixture&)> expected;
};

// Needs a non-null variable: with null, the case would fall through to the expression branch of
// the loop.
ArithShape arithSame(SIntegerVar* v) { return {v, -1, -1, {}}; }
ArithShape arithView(int kind) { return {nullptr, kind, -1, {}}; }
// Both bounds are inclusive and must match the result's initial range exactly, not merely contain
// it.
ArithShape arithExpr(int kind, std::int64_t lo, std::int64_t hi) { return {nullptr, -1, kind, {lo, hi}}; }

// Expression kinds of the classes built here.
constexpr int kArithValue = 0;
// These numbers do not identify a class on their own: the enumerated minus expression is also of
// kind 4, so a test that mixes families has to compare the expression type as well.
constexpr int kArithAbs = 4;
constexpr int kArithSquare = 5;
constexpr int kArithPlus = 33;
constexpr int kArithTimes = 34;

// Takes the common base by reference, so one helper reads the kind of all six classes probed
// below.
int arithKindOf(const SExpr& e) { return e.exprKind(); }

// Each row is built in a fresh model and must answer an existing variable, a view that adds no
// constraint, or a new expression that adds exactly one.
TEST(SModelArithmeticFactories, EverySimplificationAnswersTheExpectedVariable) {
  // Kinds of the min/max/modulo classes, read from instances.
  SModel probe;
  // Lives in its own model, so the probing expressions cannot disturb the counts taken in the
  // fixtures. The same variable serves as both operands because just the kind is read.
  SIntegerVar* p = probe.createIntegerVar(false, 0, 9);
  // Calling create directly bypasses the factories, whose simplifications might answer something
  // other than the class wanted.
  const int kMinCst = arithKindOf(*probe.create<SIntegerMinCstExpr>(p, 3));
  const int kMaxCst = arithKindOf(*probe.create<SIntegerMaxCstExpr>(p, 3));
  const int kModCst = arithKindOf(*probe.create<SIntegerModuloCstExpr>(p, 3));
  const int kMin = arithKindOf(*probe.create<SIntegerBinaryMinExpr>(p, p));
  const int kMax = arithKindOf(*probe.create<SIntegerBinaryMaxExpr>(p, p));
  const int kMod = arithKindOf(*probe.create<SIntegerBinaryModuloExpr>(p, p));

  // Expected ranges follow from the operand bounds. For x * y with x in [-7, 3] and y in [2, 5],
  // the extremes are -7 * 5 = -35 and 3 * 5 = 15. A remainder by y is at most 5 - 1 = 4. Presence
  // decides between neighbouring rows: x * 0 is the shared constant 0 for a present x, but a view
  // for an optional one, since the result must vanish with its operand.
  const ArithCase cases[] = {
      // presence and value
      {"presence of a present x is 1", [](ArithFixture& a) { return a.m.createPresence(a.x); },
       [](ArithFixture& a) { return arithSame(a.m.getIntegerConstant(1)); }},
      {"presence of absent is 0", [](ArithFixture& a) { return a.m.createPresence(a.absent); },
       [](ArithFixture& a) { return arithSame(a.m.getIntegerConstant(0)); }},
      {"presence of an optional x is its presence view", [](ArithFixture& a) { return a.m.createPresence(a.opt); },
       [](ArithFixture& a) { return arithSame(a.opt->presenceVar()); }},
      {"value of a present x is x", [](ArithFixture& a) { return a.m.createEnumValueExpr(a.x, 9); },
       [](ArithFixture& a) { return arithSame(a.x); }},
      {"value of absent is the default", [](ArithFixture& a) { return a.m.createEnumValueExpr(a.absent, 9); },
       [](ArithFixture& a) { return arithSame(a.m.getIntegerConstant(9)); }},
      {"value of an optional x is an expression with the default in range",
       [](ArithFixture& a) { return a.m.createEnumValueExpr(a.opt, 9); },
       [](ArithFixture&) { return arithExpr(kArithValue, -7, 9); }},
      // minus
      {"minus is 0 - x", [](ArithFixture& a) { return a.m.createMinus(a.x); },
       [](ArithFixture&) { return arithView(8); }},
      {"minus of 0 - x is x",
       [](ArithFixture& a) { return a.m.createMinus(a.m.createMinus(a.x)); },
       [](ArithFixture& a) { return arithSame(a.x); }},
      // unary functions
      {"abs of [-7, 3] is [0, 7]", [](ArithFixture& a) { return a.m.createAbs(a.x); },
       [](ArithFixture&) { return arithExpr(kArithAbs, 0, 7); }},
      {"abs of [2, 5] is [2, 5]", [](ArithFixture& a) { return a.m.createAbs(a.y); },
       [](ArithFixture&) { return arithExpr(kArithAbs, 2, 5); }},
      {"square of [-7, 3] is [0, 49]", [](ArithFixture& a) { return a.m.createSquare(a.x); },
       [](ArithFixture&) { return arithExpr(kArithSquare, 0, 49); }},
      {"square of [2, 5] is [4, 25]", [](ArithFixture& a) { return a.m.createSquare(a.y); },
       [](ArithFixture&) { return arithExpr(kArithSquare, 4, 25); }},
      // sums
      {"x + 0 is x", [](ArithFixture& a) { return a.m.createPlusConstant(a.x, 0); },
       [](ArithFixture& a) { return arithSame(a.x); }},
      {"x + 3 is a shift", [](ArithFixture& a) { return a.m.createPlusConstant(a.x, 3); },
       [](ArithFixture&) { return arithView(7); }},
      {"x + fixed 4 is a shift", [](ArithFixture& a) { return a.m.createPlus(a.x, a.four); },
       [](ArithFixture&) { return arithView(7); }},
      {"fixed 4 + x is a shift", [](ArithFixture& a) { return a.m.createPlus(a.four, a.x); },
       [](ArithFixture&) { return arithView(7); }},
      {"x + fixed optional 4 is an expression", [](ArithFixture& a) { return a.m.createPlus(a.x, a.optFour); },
       [](ArithFixture&) { return arithExpr(kArithPlus, -3, 7); }},
      {"x + y is an expression", [](ArithFixture& a) { return a.m.createPlus(a.x, a.y); },
       [](ArithFixture&) { return arithExpr(kArithPlus, -5, 8); }},
      {"x + x is an expression", [](ArithFixture& a) { return a.m.createPlus(a.x, a.x); },
       [](ArithFixture&) { return arithExpr(kArithPlus, -14, 6); }},
      {"x + fixed +oo is an expression, not an infinite shift",
       [](ArithFixture& a) { return a.m.createPlus(a.x, a.m.getIntegerConstant(kIntPlusInfinity)); },
       [](ArithFixture&) { return arithExpr(kArithPlus, kIntPlusInfinity, kIntPlusInfinity); }},
      // products by constants
      {"fixed 4 * 3 is the constant 12", [](ArithFixture& a) { return a.m.createTimesConstant(a.four, 3); },
       [](ArithFixture& a) { return arithSame(a.m.getIntegerConstant(12)); }},
      {"present x * 0 is the constant 0", [](ArithFixture& a) { return a.m.createTimesConstant(a.x, 0); },
       [](ArithFixture& a) { return arithSame(a.m.getIntegerConstant(0)); }},
      {"optional x * 0 is an optional 0", [](ArithFixture& a) { return a.m.createTimesConstant(a.opt, 0); },
       [](ArithFixture&) { return arithView(10); }},
      {"x * 1 is x", [](ArithFixture& a) { return a.m.createTimesConstant(a.x, 1); },
       [](ArithFixture& a) { return arithSame(a.x); }},
      {"x * -1 is 0 - x", [](ArithFixture& a) { return a.m.createTimesConstant(a.x, -1); },
       [](ArithFixture&) { return arithView(8); }},
      {"x * 3 is a positive multiple", [](ArithFixture& a) { return a.m.createTimesConstant(a.x, 3); },
       [](ArithFixture&) { return arithView(9); }},
      {"x * -3 is 0 - 3x", [](ArithFixture& a) { return a.m.createTimesConstant(a.x, -3); },
       [](ArithFixture&) { return arithView(8); }},
      // products
      {"fixed 4 * y is a positive multiple", [](ArithFixture& a) { return a.m.createTimes(a.four, a.y); },
       [](ArithFixture&) { return arithView(9); }},
      {"y * fixed 4 is a positive multiple", [](ArithFixture& a) { return a.m.createTimes(a.y, a.four); },
       [](ArithFixture&) { return arithView(9); }},
      {"x * x is a square", [](ArithFixture& a) { return a.m.createTimes(a.x, a.x); },
       [](ArithFixture&) { return arithExpr(kArithSquare, 0, 49); }},
      {"x * y is a product", [](ArithFixture& a) { return a.m.createTimes(a.x, a.y); },
       [](ArithFixture&) { return arithExpr(kArithTimes, -35, 15); }},
      {"y * fixed +oo is a product, not an infinite multiple",
       [](ArithFixture& a) { return a.m.createTimes(a.y, a.m.getIntegerConstant(kIntPlusInfinity)); },
       [](ArithFixture&) { return arithExpr(kArithTimes, kIntPlusInfinity, kIntPlusInfinity); }},
      // minimum and maximum with a constant
      {"min(absent, 2) is absent", [](ArithFixture& a) { return a.m.createMinConstant(a.absent, 2); },
       [](ArithFixture& a) { return arithSame(a.absent); }},
      {"min(x, min x) is the constant", [](ArithFixture& a) { return a.m.createMinConstant(a.x, -7); },
       [](ArithFixture& a) { return arithSame(a.m.getIntegerConstant(-7)); }},
      {"min(optional x, min x) is an optional constant",
       [](ArithFixture& a) { return a.m.createMinConstant(a.opt, -7); },
       [](ArithFixture&) { return arithView(10); }},
      {"min(x, max x) is x", [](ArithFixture& a) { return a.m.createMinConstant(a.x, 3); },
       [](ArithFixture& a) { return arithSame(a.x); }},
      {"min(x, 0) is an expression", [](ArithFixture& a) { return a.m.createMinConstant(a.x, 0); },
       [kMinCst](ArithFixture&) { return arithExpr(kMinCst, -7, 0); }},
      {"max(absent, 2) is absent", [](ArithFixture& a) { return a.m.createMaxConstant(a.absent, 2); },
       [](ArithFixture& a) { return arithSame(a.absent); }},
      {"max(x, max x) is the constant", [](ArithFixture& a) { return a.m.createMaxConstant(a.x, 3); },
       [](ArithFixture& a) { return arithSame(a.m.getIntegerConstant(3)); }},
      {"max(x, min x) is x", [](ArithFixture& a) { return a.m.createMaxConstant(a.x, -7); },
       [](ArithFixture& a) { return arithSame(a.x); }},
      {"max(x, 0) is an expression", [](ArithFixture& a) { return a.m.createMaxConstant(a.x, 0); },
       [kMaxCst](ArithFixture&) { return arithExpr(kMaxCst, 0, 3); }},
      // binary minimum and maximum
      {"min(x, fixed 4) is x", [](ArithFixture& a) { return a.m.createMin(a.x, a.four); },
       [](ArithFixture& a) { return arithSame(a.x); }},
      {"min(fixed 4, y) is an expression", [](ArithFixture& a) { return a.m.createMin(a.four, a.y); },
       [kMinCst](ArithFixture&) { return arithExpr(kMinCst, 2, 4); }},
      {"min(x, y) is an expression", [](ArithFixture& a) { return a.m.createMin(a.x, a.y); },
       [kMin](ArithFixture&) { return arithExpr(kMin, -7, 3); }},
      {"max(y, fixed 4) is an expression", [](ArithFixture& a) { return a.m.createMax(a.y, a.four); },
       [kMaxCst](ArithFixture&) { return arithExpr(kMaxCst, 4, 5); }},
      {"max(x, y) is an expression", [](ArithFixture& a) { return a.m.createMax(a.x, a.y); },
       [kMax](ArithFixture&) { return arithExpr(kMax, 2, 5); }},
      // remainders
      {"present x mod 1 is 0", [](ArithFixture& a) { return a.m.createModuloConstant(a.x, 1); },
       [](ArithFixture& a) { return arithSame(a.m.getIntegerConstant(0)); }},
      {"optional x mod 1 is an expression", [](ArithFixture& a) { return a.m.createModuloConstant(a.opt, 1); },
       [kModCst](ArithFixture&) { return arithExpr(kModCst, 0, 0); }},
      {"present [0, 6] mod 7 is x", [](ArithFixture& a) { return a.m.createModuloConstant(a.pos, 7); },
       [](ArithFixture& a) { return arithSame(a.pos); }},
      {"optional [0, 6] mod 7 is an expression",
       [](ArithFixture& a) { return a.m.createModuloConstant(a.optPos, 7); },
       [kModCst](ArithFixture&) { return arithExpr(kModCst, 0, 6); }},
      {"present [0, 6] mod 6 is an expression", [](ArithFixture& a) { return a.m.createModuloConstant(a.pos, 6); },
       [kModCst](ArithFixture&) { return arithExpr(kModCst, 0, 5); }},
      {"x mod fixed 4 is the constant form", [](ArithFixture& a) { return a.m.createModulo(a.pos, a.four); },
       [kModCst](ArithFixture&) { return arithExpr(kModCst, 0, 3); }},
      {"x mod y is an expression", [](ArithFixture& a) { return a.m.createModulo(a.pos, a.y); },
       [kMod](ArithFixture&) { return arithExpr(kMod, 0, 4); }},
  };
  for (const ArithCase& c : cases) {
    // A new model per case keeps constants, views and constraints made by one row from influencing
    // the next.
    ArithFixture a;
    // Taken after the fixture is complete and before the factory runs, so the difference below is
    // due to the factory alone.
    const std::size_t constraints = a.m.constraints.size();
    SIntegerVar* got = c.build(a);
    // Runs after build on the same model. Rows such as 4 * 3 = 12 rely on getIntegerConstant
    // answering the same variable for the same value, since the comparison is by pointer.
    const ArithShape want = c.expected(a);
    // A fatal failure here ends the whole test, so later rows are not run; continuing would
    // dereference null.
    ASSERT_NE(got, nullptr) << c.name;
    if (want.same != nullptr) {
      EXPECT_EQ(got, want.same) << c.name << ": got " << got->print(true);
    } else if (want.viewKind >= 0) {
      EXPECT_EQ(integerViewKind(got), want.viewKind) << c.name << ": got " << got->print(true);
      EXPECT_EQ(a.m.constraints.size(), constraints) << c.name << ": a view is no constraint";
    } else {
      EXPECT_EQ(arithExprKind(got), want.exprKind) << c.name << ": got " << got->print(true);
      EXPECT_EQ(got->getRange(), want.range) << c.name << ": [" << got->getMin() << ", " << got->getMax() << "]";
      // Fatal because the next check calls back(), which is undefined on an empty container.
      ASSERT_EQ(a.m.constraints.size(), constraints + 1) << c.name;
      // The expression itself is the constraint, and the factory must have appended it last.
      EXPECT_EQ(a.m.constraints.back(), got->definingExpression()) << c.name;
    }
  }
}

// The table checks just the outermost view; this test opens nested views to check their constants
// and operands, then follows absence through propagation.
TEST(SModelArithmeticFactories, NegativeFactorsAndZeroFollowTheirOperand) {
  ArithFixture a;
  // 0 - 3 * x, built without further simplification.
  SIntegerVar* v = a.m.createTimesConstant(a.x, -3);
  // Must hold before the static_cast below, which checks nothing at run time.
  ASSERT_EQ(integerViewKind(v), 8);
  auto* minus = static_cast<SIntegerVarProxyCstMinus*>(v);
  EXPECT_EQ(minus->constant(), 0);
  ASSERT_EQ(integerViewKind(&minus->viewed()), 9);
  // The inner factor is the magnitude 3; the sign has moved to the outer 0 - v view, as this view
  // class takes positive constants.
  EXPECT_EQ(static_cast<SIntegerVarProxyPosCstTimes&>(minus->viewed()).constant(), 3);
  EXPECT_EQ(&static_cast<SIntegerVarProxyPosCstTimes&>(minus->viewed()).viewed(), a.x);
  // x in [-7, 3] gives 3x in [-21, 9], and 0 - 3x swaps and negates the ends to [-9, 21].
  EXPECT_EQ(v->getRange(), (SIntRange{-9, 21}));
  // x * -1 is exactly createMinus(x): the view 0 - x.
  SIntegerVar* negated = a.m.createTimesConstant(a.x, -1);
  ASSERT_EQ(integerViewKind(negated), 8);
  // The operand is x itself: for a factor of -1 no multiple by 1 is slipped in between.
  EXPECT_EQ(&static_cast<SIntegerVarProxyCstMinus*>(negated)->viewed(), a.x);
  // optional x * 0: an optional 0 absent with x.
  SIntegerVar* zero = a.m.createTimesConstant(a.opt, 0);
  ASSERT_EQ(integerViewKind(zero), 10);
  // The value is already fixed at 0 while the presence is open, which is why the shared constant 0
  // would be wrong here.
  EXPECT_EQ(zero->getRange(), (SIntRange{0, 0}));
  // Posting must succeed before the operand is changed, or the propagation below would start from
  // a failed model.
  ASSERT_TRUE(stest::postExpressions(a.m));
  // False means not known to be present; with a.opt still undecided, the view is not absent
  // either.
  EXPECT_FALSE(zero->isPresent());
  a.opt->setAbsent();
  // The absence set on the operand is checked on the view after this propagation.
  a.m.propagate();
  EXPECT_TRUE(zero->isAbsent());
}

TEST(SModelArithmeticFactories, TheUndefinedFactorAndNaNConstantsAreRefused) {
  ArithFixture a;
  EXPECT_THROW(a.m.createTimesConstant(a.x, kIntUndefined), SError);
  // Two finite fixed factors fold to a constant, as 4 * 3 does to 12, so the refusal has to win
  // over that folding.
  EXPECT_THROW(a.m.createTimesConstant(a.four, kIntUndefined), SError);
  // An infinite factor has no view either.
  EXPECT_THROW(a.m.createTimesConstant(a.x, kIntPlusInfinity), SError);
  // This contrasts with createTimes, where a variable fixed at +oo is accepted and gives a product
  // expression instead of a view.
  EXPECT_THROW(a.m.createTimesConstant(a.x, kIntMinusInfinity), SError);
  // Captured up front so that the messages can be searched for the operand they complain about.
  const std::string name = a.f->print(false);
  // Lambdas have distinct types; std::function gives them a common one so they fit in an array.
  const std::function<void()> refused[] = {
      [&a] { a.m.createFloatTimesConstant(a.f, kArithNaN); },
      [&a] { a.m.createPow(a.f, kArithNaN); },
      [&a] { a.m.createFloatPlusConstant(a.f, kArithNaN); },
  };
  for (const auto& call : refused) {
    // A try block is used in place of EXPECT_THROW because the text of the exception is examined
    // too.
    try {
      call();
      // Reached when the call returned normally. The failure is not fatal, so the remaining calls
      // are still tried.
      ADD_FAILURE() << "no SError";
    } catch (const SError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("not a number"), std::string::npos) << e.what();
    }
  }
  // The lambda is invoked on the spot to turn the caught message into a value. Without an
  // exception it returns an empty string, which cannot equal the expected sentence.
  EXPECT_EQ(std::string([&a] {
              try {
                a.m.createFloatTimesConstant(a.f, kArithNaN);
              } catch (const SError& e) {
                // Copied into a string because the text belongs to the exception, which is gone
                // once the handler is left.
                return std::string(e.what());
              }
              return std::string();
            }()),
            "The factor of a product over " + name + " is not a number.");
}

// Float counterpart of the integer rows: simplifications answer an operand or a shared constant by
// pointer, and other results are recognised by their view kind. Presence again matters, with f
// optional and g present.
TEST(SModelArithmeticFactories, FloatViewsAndConversions) {
  ArithFixture a;
  EXPECT_EQ(a.m.createFloatPlusConstant(a.f, 0.0), a.f);
  EXPECT_EQ(arithFloatViewKind(a.m.createFloatPlusConstant(a.f, 1.5)), 1);
  // The present constant 4.0 becomes the shift whichever side it is on.
  EXPECT_EQ(arithFloatViewKind(a.m.createFloatPlus(a.f, a.fFour)), 1);
  EXPECT_EQ(arithFloatViewKind(a.m.createFloatPlus(a.fFour, a.f)), 1);
  EXPECT_EQ(arithFloatViewKind(a.m.createFloatTimesConstant(a.f, 0.0)), 5);  // optional 0.0
  // g is present, so the product is 0.0 without condition and the shared constant is enough; f
  // above needs a view that can become absent.
  EXPECT_EQ(a.m.createFloatTimesConstant(a.g, 0.0), a.m.getFloatConstant(0.0));
  EXPECT_EQ(a.m.createFloatTimesConstant(a.f, 1.0), a.f);
  EXPECT_EQ(arithFloatViewKind(a.m.createFloatTimesConstant(a.f, -1.0)), 2);
  EXPECT_EQ(arithFloatViewKind(a.m.createFloatTimesConstant(a.f, 2.5)), 3);
  SFloatVar* negative = a.m.createFloatTimesConstant(a.f, -2.5);
  // As with integers, a negative factor gives a negation on the outside, not a multiple.
  ASSERT_EQ(arithFloatViewKind(negative), 2);
  // f in [-1, 2] times -2.5 swaps the ends: 2 * -2.5 = -5 and -1 * -2.5 = 2.5. These values are
  // exact in binary, so plain equality is sound.
  EXPECT_EQ(negative->getMin(), -5.0);
  EXPECT_EQ(negative->getMax(), 2.5);
  EXPECT_EQ(arithFloatViewKind(a.m.createFloatTimes(a.fFour, a.f)), 3);
  EXPECT_EQ(arithFloatViewKind(a.m.createFloatTimes(a.f, a.fFour)), 3);
  // A divisor fixed at 4 gives the multiple by 0.25.
  SFloatVar* quarter = a.m.createFloatDivide(a.f, a.fFour);
  ASSERT_EQ(arithFloatViewKind(quarter), 3);
  // 1 / 4 is exact in binary floating point, so no tolerance is needed.
  EXPECT_EQ(static_cast<SFloatVarProxyPosCstTimes*>(quarter)->constant(), 0.25);
  EXPECT_EQ(arithFloatViewKind(a.m.createConstantDivide(0.0, a.f)), 5);
  // Powers 0 and 1.
  EXPECT_EQ(arithFloatViewKind(a.m.createPow(a.f, 0.0)), 5);
  EXPECT_EQ(a.m.createPow(a.g, 0.0), a.m.getFloatConstant(1.0));
  EXPECT_EQ(a.m.createPow(a.f, 1.0), a.f);
  // Minimum and maximum with a constant outside the operand's range.
  EXPECT_EQ(a.m.createFloatMinConstant(a.m.absentFloat, 1.0), a.m.absentFloat);
  // 5.0 lies above f's maximum of 2.0, so it can never be the smaller one.
  EXPECT_EQ(a.m.createFloatMinConstant(a.f, 5.0), a.f);
  // -1.0 is f's own minimum, so the result is -1.0 whenever f is present; it is a view rather than
  // the constant because f may be absent.
  EXPECT_EQ(arithFloatViewKind(a.m.createFloatMinConstant(a.f, -1.0)), 5);
  EXPECT_EQ(a.m.createFloatMaxConstant(a.f, -1.0), a.f);
  // g never exceeds 3.0 and is present, so the maximum is settled at 3.0.
  EXPECT_EQ(a.m.createFloatMaxConstant(a.g, 3.0), a.m.getFloatConstant(3.0));
  // Integer to float.
  EXPECT_EQ(a.m.createIntegerToFloat(a.absent), a.m.absentFloat);
  EXPECT_EQ(a.m.createIntegerToFloat(a.four), a.m.getFloatConstant(4.0));
  SFloatVar* optionalFive = a.m.createIntegerToFloat(a.optFour);
  // The operand is fixed at 4 but may be absent, so it gets an optional constant view instead of
  // the shared 4.0.
  ASSERT_EQ(arithFloatViewKind(optionalFive), 4);
  EXPECT_EQ(optionalFive->getMin(), 4.0);
  // An operand with an open range takes the general conversion view, of kind 0.
  EXPECT_EQ(arithFloatViewKind(a.m.createIntegerToFloat(a.x)), 0);
}

// Past their simplifications, cos and the power factories build the class
// of the exponent (an integer or not, by its sign); a divisor range holding
// 0 goes through the reciprocal, a product whose divisor 0 makes it absent.
TEST(SModelArithmeticFactories, PowersAndQuotientsBuildTheirClasses) {
  // The kind here is that of the defining expression, not of a view: 2 and 3 mean something else
  // in the float view checks above.
  struct Row {
    const char* form;
    int kind;
    std::function<SFloatVar*(ArithFixture&)> call;
  };
  // The exponent picks the class: 3 gives 15, -2 gives 16, 0.5 gives 13 and -0.5 gives 14, while
  // -1 has a kind of its own, 3, which 2 / f shares.
  const Row rows[] = {
      {"cos(f)", 8, [](ArithFixture& a) { return a.m.createCos(a.f); }},
      {"pow(f, -1)", 3, [](ArithFixture& a) { return a.m.createPow(a.f, -1.0); }},
      {"pow(f, 3)", 15, [](ArithFixture& a) { return a.m.createPow(a.f, 3.0); }},
      {"pow(f, -2)", 16, [](ArithFixture& a) { return a.m.createPow(a.f, -2.0); }},
      {"pow(f, 0.5)", 13, [](ArithFixture& a) { return a.m.createPow(a.f, 0.5); }},
      {"pow(f, -0.5)", 14, [](ArithFixture& a) { return a.m.createPow(a.f, -0.5); }},
      {"2 / f", 3, [](ArithFixture& a) { return a.m.createConstantDivide(2.0, a.f); }},
      {"g / f", 2, [](ArithFixture& a) { return a.m.createFloatDivide(a.g, a.f); }},
      {"g / 0", 2, [](ArithFixture& a) { return a.m.createFloatDivide(a.g, a.m.getFloatConstant(0.0)); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.form);
    ArithFixture a;
    SFloatVar* r = row.call(a);
    EXPECT_EQ(arithExprKind(r), row.kind);
    // The result is determined by its operands, so it must not be flagged as a decision.
    EXPECT_FALSE(r->hasFlag(sflag::kDecision));
    // The form is a plain char pointer; wrapping it in a string compares the text rather than the
    // addresses.
    if (std::string(row.form) == "g / 0") {
      // The divisor is fixed at 0, leaving no valid quotient, so the result is absent as soon as
      // it is built although g is present. With f as divisor, 0 is just one value of [-1, 2].
      EXPECT_TRUE(r->isAbsent());
    }
  }
}

// The factories over an enumerated operand build the enumerated classes
// (value 2, plus 3, minus 4, min 5, max 6) without any SError.
TEST(SModelArithmeticFactories, EnumeratedOperandsBuildTheEnumeratedClasses) {
  // The class name is used just to label failures; the class is recognised by its expression type
  // and kind together.
  struct Row {
    const char* className;
    int kind;
    std::function<SIntegerVar*(ArithFixture&)> call;
  };
  // The first row makes its own optional variable, as a default value matters only when the
  // operand can be absent. Negation and a factor of -1 must lead to the same class.
  const Row rows[] = {
      {"SIntegerEnumValueExpr", 2,
       [](ArithFixture& a) { return a.m.createEnumValueExpr(a.m.createEnumVar(true, 1, 3), 0); }},
      {"SIntegerEnumMinusCstExpr", 4, [](ArithFixture& a) { return a.m.createMinus(a.en); }},
      {"SIntegerEnumMinusCstExpr", 4, [](ArithFixture& a) { return a.m.createTimesConstant(a.en, -1); }},
      {"SIntegerEnumPlusCstExpr", 3, [](ArithFixture& a) { return a.m.createPlusConstant(a.en, 2); }},
      {"SIntegerEnumMinCstExpr", 5, [](ArithFixture& a) { return a.m.createMinConstant(a.en, 4); }},
      {"SIntegerEnumMaxCstExpr", 6, [](ArithFixture& a) { return a.m.createMaxConstant(a.en, 4); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.className);
    ArithFixture a;
    SIntegerVar* r = nullptr;
    ASSERT_NO_THROW(r = row.call(a));
    // Guards the dereference on the next line.
    ASSERT_NE(r->definingExpression(), nullptr);
    // Needed beside the kind, since kind 4, for one, also belongs to the integer abs expression.
    EXPECT_EQ(r->definingExpression()->exprType(), SExprType::Enumerated);
    EXPECT_EQ(arithExprKind(r), row.kind);
    // The result is enumerated like its operand, not reduced to a variable with bounds alone.
    EXPECT_EQ(r->kind(), SIntegerKind::Enumerated);
    EXPECT_FALSE(r->hasFlag(sflag::kDecision));
  }
}

// min and max give their result a precedence node when an operand, or the
// variable under its shift, has one.
TEST(SModelArithmeticFactories, MinAndMaxResultsJoinThePrecedenceNetwork) {
  SModel m;
  auto* withNode = m.createIntegerVar(false, 0, 10);
  // Done before the factories are called, because each result's node is checked right after its
  // construction with no propagation in between.
  withNode->ensurePrecNetNode();
  SIntegerVar* plain = m.createIntegerVar(false, 0, 10);
  // 5 lies strictly inside [0, 10], so a new result is built; a bound outside would answer
  // withNode itself, which has a node anyway.
  EXPECT_NE(m.createMinConstant(withNode, 5)->precNetNode(), nullptr);
  // The shifted operand covers [2, 12], so 5 does not simplify away and the node has to be found
  // through the view.
  EXPECT_NE(m.createMaxConstant(m.createPlusConstant(withNode, 2), 5)->precNetNode(), nullptr);
  EXPECT_NE(m.createMin(plain, withNode)->precNetNode(), nullptr);
  EXPECT_NE(m.createMax(withNode, plain)->precNetNode(), nullptr);
  // Counter-checks: when no operand has a node, the result must not receive one.
  EXPECT_EQ(m.createMin(plain, m.createIntegerVar(false, 0, 10))->precNetNode(), nullptr);
  EXPECT_EQ(m.createMaxConstant(plain, 5)->precNetNode(), nullptr);
}

// create registers an expression after the result its constructor made;
// make registers nothing until appendObject gives the next id.
TEST(SModelArithmeticFactories, ConstructionRegistersExpressionsAfterTheirResult) {
  SModel m;
  // Optional, so that the open presence can be seen to pass to the result.
  SIntegerVar* x = m.createIntegerVar(true, -3, 4);
  const std::size_t before = m.objects.size();
  const std::size_t constraints = m.constraints.size();
  auto* abs = m.create<SIntegerAbsExpr>(x);
  // One creation adds two objects, the result variable and then the expression; fatal because both
  // slots are indexed next.
  ASSERT_EQ(m.objects.size(), before + 2);
  EXPECT_EQ(m.objects[before].get(), abs->result);
  EXPECT_EQ(m.objects[before + 1].get(), abs);
  // An object's id is its index in objects, so the order of registration decides it.
  EXPECT_EQ(abs->id, before + 1);
  EXPECT_EQ(abs->result->definingExpression(), abs);
  EXPECT_FALSE(abs->hasFlag(sflag::kQueued));
  EXPECT_EQ(m.constraints.size(), constraints);  // the factory appends it, not create
  // [-3, 4] contains 0, and the larger magnitude of its ends is 4, hence [0, 4].
  EXPECT_EQ(abs->result->getRange(), (SIntRange{0, 4}));
  EXPECT_FALSE(abs->result->isPresenceFixed());

  const std::size_t count = m.objects.size();
  // The caller owns this expression for now, while its result variable already belongs to the
  // model.
  std::unique_ptr<SIntegerSquareExpr> owned = m.make<SIntegerSquareExpr>(x);
  ASSERT_EQ(m.objects.size(), count + 1);  // only its result
  // Ownership moves into the model; from here on the returned raw pointer is the one to use, as
  // owned is empty.
  SIntegerSquareExpr* square = m.appendObject(std::move(owned));
  // The result took index count, so the expression gets count + 1, the same order that create
  // gives.
  EXPECT_EQ(square->id, count + 1);
  EXPECT_EQ(m.objects.back().get(), square);
  // The square of [-3, 4] starts at 0 and ends at the larger of 9 and 16.
  EXPECT_EQ(square->result->getRange(), (SIntRange{0, 16}));
}

// The binary sum's result is listed among the sum results.
TEST(SModelArithmeticFactories, BinarySumResultsAreListed) {
  ArithFixture a;
  // Counted after the fixture is built, so the checks below do not depend on what its construction
  // listed.
  const std::size_t before = a.m.integerSumResults.size();
  SIntegerVar* sum = a.m.createPlus(a.x, a.y);
  // Fatal because back() on the next line needs a non-empty list.
  ASSERT_EQ(a.m.integerSumResults.size(), before + 1);
  EXPECT_EQ(a.m.integerSumResults.back(), sum);
  a.m.createPlus(a.x, a.four);  // a view: not listed
  // Still one more than at the start: the shift built for the fixed 4 left the list unchanged.
  EXPECT_EQ(a.m.integerSumResults.size(), before + 1);
}

}  // namespace smodel_arithmetic_test

}  // namespace vorlan
