// The float minimum and maximum with a constant and of two variables, and
// the float conditional: the listed cases, the factories' shortcuts, the
// printed forms, and a random-box oracle (every sampled operand point keeps
// its image in the result, and narrowing the result back never removes a
// sampled point whose image stays inside it).
#include "scheduling/expressions/float/SFloatMinMaxExprs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {
namespace sfloatminmaxtest {
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives the range as a single value so one EXPECT_EQ compares both ends. The qualified
// sfloatexpr::rangeOf used further down fills a DoubleInterval instead, so the two are not
// interchangeable.
SFloatRange rangeOf(const SFloatVar* v) { return v->getRange(); }

// Null comes back both when v has no defining expression and when that expression has another
// type, so one check against nullptr covers both. v itself must not be null.
template <class T>
T* definedAs(SFloatVar* v) {
  return dynamic_cast<T*>(v->definingExpression());
}


// --- constant forms -------------------------------------------------------------------

TEST(SFloatMinCstExpr, NarrowsBothWays) {
  // With x in [1, 5] and the constant 3 the result starts as [min(1, 3), min(5, 3)] = [1, 3]. The
  // narrowings below then act on the result and are read off x.
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 1, 5);
  SFloatVar* r = model.createFloatMinConstant(x, 3);
  ASSERT_NE(definedAs<SFloatMinCstExpr>(r), nullptr);
  EXPECT_EQ(rangeOf(r), (SFloatRange{1, 3}));
  EXPECT_TRUE(r->isPresent());
  ASSERT_TRUE(stest::postExpressions(model));
  // Marks the state that propagateFromScratch returns to: x is cut to [1, 2] below, and after the
  // restore its max is 5 again. Without the restore the setMin check would start from the narrowed
  // x.
  model.saveAll();
  // The result at 3 or above leaves x's max alone.
  r->setMax(3);
  EXPECT_EQ(rangeOf(x), (SFloatRange{1, 5}));
  // A result of at most 2 cannot come from the constant 3, so x itself has to supply it and takes
  // the bound.
  r->setMax(2);
  EXPECT_EQ(rangeOf(x), (SFloatRange{1, 2}));
  ASSERT_TRUE(model.propagateFromScratch(false));
  // Only x's min moves. An x above 3 still gives the result 3, so x's max stays at 5 although the
  // result's max is 3.
  r->setMin(2);
  EXPECT_EQ(rangeOf(x), (SFloatRange{2, 5}));
  EXPECT_EQ(rangeOf(r), (SFloatRange{2, 3}));
}

// The result starts as [max(1, 3), max(5, 3)] = [3, 5]. A min of 3 says nothing about x, because
// the constant reaches it alone; a min of 4 is out of the constant's reach and must come from x.
TEST(SFloatMaxCstExpr, IsTheMirrorOfTheMinimum) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 1, 5);
  SFloatVar* r = model.createFloatMaxConstant(x, 3);
  ASSERT_NE(definedAs<SFloatMaxCstExpr>(r), nullptr);
  EXPECT_EQ(rangeOf(r), (SFloatRange{3, 5}));
  ASSERT_TRUE(stest::postExpressions(model));
  model.saveAll();
  r->setMin(3);
  EXPECT_EQ(rangeOf(x), (SFloatRange{1, 5}));
  r->setMin(4);
  EXPECT_EQ(rangeOf(x), (SFloatRange{4, 5}));
  ASSERT_TRUE(model.propagateFromScratch(false));
  // x's min stays at 1, since an x below 3 is still possible with the result at 3.
  r->setMax(4);
  EXPECT_EQ(rangeOf(x), (SFloatRange{1, 4}));
}

// The result is present exactly when x is, and the test follows that link in both directions:
// absence from the result to x, then, after the restore, presence from x to the result.
TEST(SFloatMinCstExpr, PresenceFollowsTheOperand) {
  SModel model;
  SFloatVar* x = model.createFloatVar(true, 1, 5);
  SFloatVar* r = model.createFloatMinConstant(x, 3);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_FALSE(r->isPresenceFixed());
  model.saveAll();
  r->setAbsent();
  EXPECT_TRUE(x->isAbsent());
  ASSERT_TRUE(model.propagateFromScratch(false));
  x->setPresent();
  EXPECT_TRUE(r->isPresent());
}

// The factories answer without an expression outside the open range.
TEST(SFloatMinCstExpr, FactoryShortcuts) {
  SModel model;
  SFloatVar* x = model.createFloatVar(true, 1, 5);
  // x is at most 5, so min(x, 7) is x, and x is at least 1, so max(x, 0.5) is x too. The same
  // variable is expected back, not an equal one.
  EXPECT_EQ(model.createFloatMinConstant(x, 7), x);
  EXPECT_EQ(model.createFloatMaxConstant(x, 0.5), x);
  // Each value of x is above 0.5, so the minimum is 0.5 wherever x lies. The answer is a variable
  // fixed at that value with no expression behind it.
  SFloatVar* low = model.createFloatMinConstant(x, 0.5);
  EXPECT_EQ(rangeOf(low), (SFloatRange{0.5, 0.5}));
  EXPECT_EQ(low->definingExpression(), nullptr);
  // The constant 3 lies inside [1, 5], so the range alone would call for an expression. The absent
  // operand decides instead, and both factories answer with the model's one absentFloat.
  SFloatVar* absent = model.createFloatVar(true, 1, 5);
  absent->setAbsent();
  EXPECT_EQ(model.createFloatMinConstant(absent, 3), model.absentFloat);
  EXPECT_EQ(model.createFloatMaxConstant(absent, 3), model.absentFloat);
}

// --- two-operand forms ----------------------------------------------------------------

TEST(SFloatBinaryMinExpr, RaisingTheResultRaisesBothOperands) {
  // The result starts as [min(0, 4), min(10, 6)] = [0, 6]. A minimum of at least 5 needs both
  // operands at 5 or more, while a lower max needs just one operand to go down, so it can be
  // passed on only when the other operand cannot do it.
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 0, 10);
  SFloatVar* y = model.createFloatVar(false, 4, 6);
  SFloatVar* r = model.createFloatMin(x, y);
  ASSERT_NE(definedAs<SFloatBinaryMinExpr>(r), nullptr);
  EXPECT_EQ(rangeOf(r), (SFloatRange{0, 6}));
  ASSERT_TRUE(stest::postExpressions(model));
  model.saveAll();
  r->setMin(5);
  EXPECT_EQ(rangeOf(x), (SFloatRange{5, 10}));
  EXPECT_EQ(rangeOf(y), (SFloatRange{5, 6}));
  ASSERT_TRUE(model.propagateFromScratch(false));
  // y's min 4 is above the new max: x gives the minimum.
  r->setMax(3);
  EXPECT_EQ(rangeOf(x), (SFloatRange{0, 3}));
  EXPECT_EQ(rangeOf(y), (SFloatRange{4, 6}));
}

// The result starts as [max(0, 4), max(10, 6)] = [4, 10]. Here an upper bound holds for both
// operands, and a lower bound is passed to one operand only once the other cannot reach it.
TEST(SFloatBinaryMaxExpr, LoweringTheResultLowersBothOperands) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 0, 10);
  SFloatVar* y = model.createFloatVar(false, 4, 6);
  SFloatVar* r = model.createFloatMax(x, y);
  ASSERT_NE(definedAs<SFloatBinaryMaxExpr>(r), nullptr);
  EXPECT_EQ(rangeOf(r), (SFloatRange{4, 10}));
  ASSERT_TRUE(stest::postExpressions(model));
  model.saveAll();
  r->setMax(5);
  EXPECT_EQ(rangeOf(x), (SFloatRange{0, 5}));
  EXPECT_EQ(rangeOf(y), (SFloatRange{4, 5}));
  ASSERT_TRUE(model.propagateFromScratch(false));
  // y's max 6 is below the new min: x gives the maximum.
  r->setMin(7);
  EXPECT_EQ(rangeOf(x), (SFloatRange{7, 10}));
  EXPECT_EQ(rangeOf(y), (SFloatRange{4, 6}));
}

// A bound on the result may be passed to an operand only if that operand's presence guarantees the
// result's presence. x is present for sure but y is optional, so the two operands are treated
// differently.
TEST(SFloatBinaryMinExpr, AnOptionalOtherOperandKeepsAnOperandUnnarrowed) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 0, 10);
  SFloatVar* y = model.createFloatVar(true, 4, 6);
  SFloatVar* r = model.createFloatMin(x, y);
  ASSERT_TRUE(stest::postExpressions(model));
  model.saveAll();
  r->setMin(5);
  // x may be present while y and the result are absent.
  EXPECT_EQ(rangeOf(x), (SFloatRange{0, 10}));
  // y is cut even though it is optional: x is present for sure, so whenever y is present the
  // result is present too and its min of 5 applies.
  EXPECT_EQ(rangeOf(y), (SFloatRange{5, 6}));
  ASSERT_TRUE(model.propagateFromScratch(false));
  // The result absent while x is present: y is absent.
  r->setAbsent();
  EXPECT_TRUE(y->isAbsent());
}

// The expression is built directly while x's presence is still open, and x becomes absent only
// before posting. Posting then has to settle the result at once and leave the expression inert.
TEST(SFloatBinaryMinExpr, AnAbsentOperandMakesTheResultAbsentWithoutListeners) {
  SModel model;
  SFloatVar* x = model.createFloatVar(true, 0, 10);
  SFloatVar* y = model.createFloatVar(false, 4, 6);
  auto* e = model.create<SFloatBinaryMinExpr>(x, y);
  model.addExpression(e);
  x->setAbsent();
  // Read after setAbsent and just before posting, so the comparison at the end covers only
  // listeners that posting itself would add.
  const std::size_t before = model.listeners.size();
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_TRUE(e->result->isAbsent());
  EXPECT_TRUE(e->inert);
  EXPECT_EQ(model.listeners.size(), before);
}

// The fixed operand may stand on either side: b is second in the first call and first in the next
// one. Two identical operands fold to the operand itself.
TEST(SFloatBinaryMinExpr, FactoryFoldsFixedOperands) {
  SModel model;
  SFloatVar* a = model.createFloatVar(false, 5, 9);
  SFloatVar* b = model.createFloatVar(false, 3.5, 3.5);
  SFloatVar* c = model.createFloatVar(false, 1, 2);
  // min(a, 3.5) with a in [5, 9] is the constant; min(c, 3.5) is c.
  SFloatVar* r = model.createFloatMin(a, b);
  EXPECT_EQ(rangeOf(r), (SFloatRange{3.5, 3.5}));
  EXPECT_EQ(model.createFloatMin(b, c), c);
  EXPECT_EQ(model.createFloatMax(a, a), a);
  // Here 3.5 lies strictly inside [0, 9], so neither operand can be dropped. The fixed operand
  // still lets the factory use the constant form in place of the two-operand one.
  EXPECT_NE(definedAs<SFloatMinCstExpr>(model.createFloatMin(model.createFloatVar(false, 0, 9), b)), nullptr);
}

// A routine whose presence step changes something and whose range step
// changes nothing still answers true.
TEST(SFloatBinaryMinExpr, APresenceChangeAloneAnswersTrue) {
  SModel model;
  SFloatVar* x = model.createFloatVar(true, 0, 10);
  SFloatVar* y = model.createFloatVar(false, 4, 6);
  auto* e = model.create<SFloatBinaryMinExpr>(x, y);
  model.addExpression(e);
  // Gives the result its range [0, 6] in advance, so the later propagateOperand call finds nothing
  // left to narrow and its answer depends on the presence step alone.
  sfloatexpr::applyRange(e->result, floatIntervalMin(sfloatexpr::rangeOf(x), sfloatexpr::rangeOf(y)));
  ASSERT_TRUE(stest::postExpressions(model));
  // Keeps the change of x from being propagated on its own. Otherwise the result could already be
  // present before the direct call, which would then have no change to report.
  model.setFlag(SModel::kSuspended);
  x->setPresent();
  EXPECT_TRUE(e->propagateOperand());
  EXPECT_TRUE(e->result->isPresent());
  // A second call with nothing changed in between must answer false; the return value reports a
  // change, not success.
  EXPECT_FALSE(e->propagateOperand());
  model.clearFlag(SModel::kSuspended);
}

// --- conditional ------------------------------------------------------------------------

TEST(SFloatIfExpr, NarrowedResultChoosesTheElseBranch) {
  // The result starts as the hull of both branches, [0, 7], including the gap between 1 and 4.
  // Narrowing it to [5, 6] misses t's [0, 1] altogether, so b cannot be 1; e takes the new range,
  // and t keeps its own because it is no longer the chosen branch.
  SModel model;
  SIntegerVar* b = model.createBoolVar(false, 0, 1);
  SFloatVar* t = model.createFloatVar(false, 0, 1);
  SFloatVar* e = model.createFloatVar(false, 4, 7);
  SFloatVar* r = model.createFloatIf(b, t, e);
  ASSERT_NE(definedAs<SFloatIfExpr>(r), nullptr);
  EXPECT_EQ(rangeOf(r), (SFloatRange{0, 7}));
  EXPECT_TRUE(r->isPresent());
  ASSERT_TRUE(stest::postExpressions(model));
  r->setRange(5, 6);
  EXPECT_EQ(b->getMax(), 0);
  EXPECT_EQ(rangeOf(e), (SFloatRange{5, 6}));
  EXPECT_EQ(rangeOf(t), (SFloatRange{0, 1}));
}

// A present result needs a present condition and a present chosen branch. With t absent the
// condition cannot be 1, so b must be present at 0 and e must be present.
TEST(SFloatIfExpr, PresentResultWithAnAbsentThenBranch) {
  SModel model;
  SIntegerVar* b = model.createBoolVar(true, 0, 1);
  SFloatVar* t = model.createFloatVar(true, 0, 1);
  SFloatVar* e = model.createFloatVar(true, 4, 7);
  SFloatVar* r = model.createFloatIf(b, t, e);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_FALSE(r->isPresenceFixed());
  t->setAbsent();
  r->setPresent();
  EXPECT_TRUE(e->isPresent());
  EXPECT_TRUE(b->isPresent());
  EXPECT_EQ(b->getMax(), 0);
}

TEST(SFloatIfExpr, AbsentResultWithAConditionAtOne) {
  // b's value 1, its presence open, the result absent: t absent when t's
  // presence implies b's; b absent when t is present and nothing is
  // implied.
  {
    SModel model;
    // t is present for sure, so a present b, fixed at 1, would make the result present. With the
    // result absent, only b can give way.
    SIntegerVar* b = model.createBoolVar(true, 1, 1);
    SFloatVar* t = model.createFloatVar(false, 0, 1);
    SFloatVar* e = model.createFloatVar(true, 4, 7);
    SFloatVar* r = model.createFloatIf(b, t, e);
    ASSERT_TRUE(stest::postExpressions(model));
    r->setAbsent();
    EXPECT_TRUE(b->isAbsent());
  }
  {
    SModel model;
    SIntegerVar* b = model.createBoolVar(true, 1, 1);
    SFloatVar* t = model.createFloatVar(true, 0, 1);
    SFloatVar* e = model.createFloatVar(true, 4, 7);
    // Created directly, not through the factory, to keep the concrete type whose thenImpliesCond
    // and absentResultRule are used below.
    auto* expression = model.create<SFloatIfExpr>(b, t, e);
    model.addExpression(expression);
    ASSERT_TRUE(stest::postExpressions(model));
    // The implication is set by hand after posting, and the rule is then called directly so that
    // it runs with the flag in place. If t were present, b would be present at 1 and so would the
    // result, which is absent; hence t is absent. Without the flag, either t or b could be the
    // absent one.
    expression->thenImpliesCond = true;
    expression->result->setAbsent();
    expression->absentResultRule();
    EXPECT_TRUE(t->isAbsent());
  }
}

// A branch that may be present while the condition is absent is not cut to
// the result's range: the result does not bound it then.
TEST(SFloatIfExpr, ABranchIsNotCutWhileTheConditionMayBeAbsent) {
  SModel model;
  SIntegerVar* b = model.createBoolVar(true, 1, 1);
  SFloatVar* t = model.createFloatVar(false, 0, 10);
  SFloatVar* e = model.createFloatVar(false, 4, 7);
  SFloatVar* r = model.createFloatIf(b, t, e);
  ASSERT_TRUE(stest::postExpressions(model));
  r->setMax(5);
  EXPECT_EQ(rangeOf(t), (SFloatRange{0, 10}));
  // Once b is present the result equals t, so the max of 5 set earlier now reaches t without the
  // result being touched again.
  b->setPresent();
  EXPECT_EQ(rangeOf(t), (SFloatRange{0, 5}));
}

// A condition fixed at 1 or 0 gives back the chosen branch variable itself. One that can take the
// value 2 is not boolean and is refused with SError.
TEST(SFloatIfExpr, FactoryAnswersTheChosenBranch) {
  SModel model;
  SFloatVar* t = model.createFloatVar(false, 0, 1);
  SFloatVar* e = model.createFloatVar(false, 4, 7);
  EXPECT_EQ(model.createFloatIf(model.getIntegerConstant(1), t, e), t);
  EXPECT_EQ(model.createFloatIf(model.getIntegerConstant(0), t, e), e);
  EXPECT_THROW(model.createFloatIf(model.createIntegerVar(false, 0, 2), t, e), SError);
}

TEST(SFloatMinMaxExprs, PrintedForms) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 0, 10);
  SFloatVar* y = model.createFloatVar(false, 4, 6);
  SIntegerVar* b = model.createBoolVar(false, 0, 1);
  const std::string xs = x->print(false);
  const std::string ys = y->print(false);
  // Drops what is printed before " = ", so the checks do not depend on how the result variable is
  // shown. If the separator were missing, find would give npos and substr would throw, failing the
  // test.
  const auto tail = [](SFloatVar* r) {
    const std::string text = r->definingExpression()->print(true);
    return text.substr(text.find(" = "));
  };
  // 2.5 lies strictly inside x's [0, 10], so the factory really builds an expression; a constant
  // outside would leave no defining expression to print. The constant is printed first although it
  // is passed second.
  EXPECT_EQ(tail(model.createFloatMinConstant(x, 2.5)), " = min(2.5, " + xs + ")");
  EXPECT_EQ(tail(model.createFloatMaxConstant(x, 2.5)), " = max(2.5, " + xs + ")");
  EXPECT_EQ(tail(model.createFloatMin(x, y)), " = min(" + xs + ", " + ys + ")");
  EXPECT_EQ(tail(model.createFloatMax(x, y)), " = max(" + xs + ", " + ys + ")");
  EXPECT_EQ(tail(model.createFloatIf(b, x, y)), " = " + b->print(false) + " ? " + xs + " : " + ys);
}

// --- oracle ----------------------------------------------------------------------------------

// An operand sample: absent, or present with a value.
struct Point {
  // A default Point is absent, which is why "return {}" stands for absence in the functions below.
  // value has no meaning while present is false.
  bool present = false;
  double value = 0;
};

// Ends of random boxes: zeros of both signs, subnormals, infinities,
// ordinary and huge values.
double randomEnd(std::mt19937_64& rng) {
  // Drawing from a short list makes equal ends likely, so boxes holding a single point turn up
  // often. About a third of the draws skip the list and take an ordinary value between -10 and 10.
  static const double pool[] = {0.0,     -0.0,   4.9e-324, -4.9e-324, 1e-310, -1e-310, 1.0,    -1.0,  2.5,
                                -2.5,    3.0,    -7.25,    1e300,     -1e300, kInf,    -kInf,  0.125, 1e-5};
  if (rng() % 3 == 0) return std::uniform_real_distribution<double>(-10, 10)(rng);
  return pool[rng() % (sizeof(pool) / sizeof(pool[0]))];
}

struct Box {
  double lo = 0;
  double hi = 0;
  bool optional = false;
  std::string text() const {
    std::ostringstream out;
    // 17 significant digits are enough to read a double back exactly, so a failing box can be
    // rebuilt from the message.
    out.precision(17);
    out << (optional ? "opt[" : "[") << lo << ", " << hi << "]";
    return out.str();
  }
};

Box randomBox(std::mt19937_64& rng) {
  double a = randomEnd(rng);
  double b = randomEnd(rng);
  // The ends 0.0 and -0.0 compare equal, so such a pair stays in the order drawn and a box may run
  // from 0.0 to -0.0.
  if (a > b) std::swap(a, b);
  // Infinite points are not values: a box is never a single infinity.
  if (a == kInf && b == kInf) a = 1e300;
  // For example [-inf, -inf] becomes [-inf, -1e300], which contains finite points to sample.
  if (a == -kInf && b == -kInf) b = -1e300;
  return {a, b, rng() % 3 == 0};
}

// Each end is drawn a quarter of the time and a point between them otherwise. The point is finite
// even for an infinite box end, where ±1e308 stands in for the end.
Point samplePoint(std::mt19937_64& rng, const Box& box) {
  if (box.optional && rng() % 4 == 0) return {};
  const double lo = std::isinf(box.lo) ? -1e308 : box.lo;
  const double hi = std::isinf(box.hi) ? 1e308 : box.hi;
  switch (rng() % 4) {
    case 0:
      return {true, lo};
    case 1:
      return {true, hi};
    default: {
      // uniform_real_distribution needs a width that a double can hold. From -1e308 to 1e308 the
      // width would be 2e308 and overflow, so the drawing range is cut to ±1e300, and the clamp
      // keeps a rounded result inside the box.
      const double v = std::uniform_real_distribution<double>(std::max(lo, -1e300), std::min(hi, 1e300))(rng);
      return {true, std::clamp(v, lo, hi)};
    }
  }
}

// Tells whether v still allows p. While v's presence is open, both an absent point and a present
// one within the bounds are allowed; fixing the presence rules out one kind.
bool holds(const SFloatVar* v, const Point& p) {
  if (!p.present) return !v->isPresent();
  return !v->isAbsent() && v->getMin() <= p.value && p.value <= v->getMax();
}

std::string pointText(const std::vector<Point>& ps) {
  std::ostringstream out;
  out.precision(17);
  for (const Point& p : ps) {
    if (p.present) {
      out << " " << p.value;
    } else {
      out << " absent";
    }
  }
  return out.str();
}

// The shapes under test: the image of a sample (the condition is a 0/1
// choice drawn with the operands).
enum class Shape { MinCst, MaxCst, Min, Max, If };

// Computes the expected result directly from the sample, without the model, so it can serve as the
// reference. Which zero std::min or std::max returns for 0.0 and -0.0 does not matter, because
// holds compares with <=.
Point imageOf(Shape shape, const std::vector<Point>& p, double c, const Point& b) {
  switch (shape) {
    case Shape::MinCst:
      return p[0].present ? Point{true, std::min(c, p[0].value)} : Point{};
    case Shape::MaxCst:
      return p[0].present ? Point{true, std::max(c, p[0].value)} : Point{};
    case Shape::Min:
    case Shape::Max: {
      if (!p[0].present || !p[1].present) return {};
      const double v = shape == Shape::Min ? std::min(p[0].value, p[1].value) : std::max(p[0].value, p[1].value);
      return {true, v};
    }
    case Shape::If:
      if (!b.present) return {};
      // Only the chosen branch counts. An absent chosen branch makes the image absent, and the
      // state of the other branch has no influence.
      return b.value == 1 ? p[0] : p[1];
  }
  return {};
}


TEST(SFloatMinMaxOracle, ImagesStayAndNarrowingKeepsSupportedPoints) {
  // The seed is fixed, but the values from uniform_real_distribution may differ between standard
  // libraries, so a failure is best reproduced from the traced instance text.
  std::mt19937_64 rng(31415);
  const Shape shapes[] = {Shape::MinCst, Shape::MaxCst, Shape::Min, Shape::Max, Shape::If};
  int narrowed = 0;
  for (int trial = 0; trial < 1500; ++trial) {
    const Shape shape = shapes[trial % 5];
    const int operands = shape == Shape::MinCst || shape == Shape::MaxCst ? 1 : 2;
    std::vector<Box> boxes;
    for (int k = 0; k < operands; ++k) boxes.push_back(randomBox(rng));
    const double c = std::isinf(randomEnd(rng)) ? 2.0 : randomEnd(rng);
    const bool condOptional = rng() % 3 == 0;
    const std::int64_t condLo = rng() % 4 == 0 ? 1 : 0;
    // The condition's range is [1, 1] in a quarter of the draws, otherwise [0, 0] or [0, 1], so
    // both fixed and open conditions occur.
    const std::int64_t condHi = condLo == 1 ? 1 : (rng() % 4 == 0 ? 0 : 1);
    std::ostringstream instance;
    instance.precision(17);
    instance << "shape " << static_cast<int>(shape) << " c " << c << " cond " << (condOptional ? "opt" : "") << "["
             << condLo << ", " << condHi << "]";
    for (const Box& box : boxes) instance << " " << box.text();
    SCOPED_TRACE(instance.str());

    SModel model;
    std::vector<SFloatVar*> vars;
    for (const Box& box : boxes) vars.push_back(model.createFloatVar(box.optional, box.lo, box.hi));
    SIntegerVar* cond = model.createBoolVar(condOptional, condLo, condHi);
    SFloatVar* r = nullptr;
    switch (shape) {
      case Shape::MinCst:
        // The factory may give back vars[0] itself or a fixed variable without an expression. The
        // setup after the switch relies on a defining expression and therefore leaves out the
        // constant shapes.
        r = model.createFloatMinConstant(vars[0], c);
        break;
      case Shape::MaxCst:
        r = model.createFloatMaxConstant(vars[0], c);
        break;
      case Shape::Min:
        // Built directly, so the factory's folding does not apply and fixed or disjoint boxes
        // reach the expression too.
        r = model.create<SFloatBinaryMinExpr>(vars[0], vars[1])->result;
        break;
      case Shape::Max:
        r = model.create<SFloatBinaryMaxExpr>(vars[0], vars[1])->result;
        break;
      case Shape::If:
        r = model.create<SFloatIfExpr>(cond, vars[0], vars[1])->result;
        break;
    }
    if (shape == Shape::Min || shape == Shape::Max || shape == Shape::If) {
      SExpr* e = r->definingExpression();
      if (shape != Shape::If) {
        auto* binary = static_cast<SFloatBinaryFloatExpr*>(e);
        const DoubleInterval rx = sfloatexpr::rangeOf(binary->x);
        const DoubleInterval ry = sfloatexpr::rangeOf(binary->y);
        // Gives the result its starting range and presence from the operands before posting. The
        // conditional gets no such step here.
        sfloatexpr::applyRange(r, shape == Shape::Min ? floatIntervalMin(rx, ry) : floatIntervalMax(rx, ry));
        floatPresenceFromOperands(binary->x, binary->y, r);
      }
      model.addExpression(e);
    }
    // Each box and the condition's range hold at least one value, so a solution exists and posting
    // must not fail.
    ASSERT_TRUE(stest::postExpressions(model));

    // Samples, corners included.
    std::vector<std::vector<Point>> samples;
    // samples, conds and images run in parallel: index s names one draw in all three.
    std::vector<Point> conds;
    std::vector<Point> images;
    for (int s = 0; s < 400; ++s) {
      std::vector<Point> p;
      for (const Box& box : boxes) p.push_back(samplePoint(rng, box));
      Point b;
      // b stays absent for about a quarter of the draws of an optional condition. Otherwise its
      // value is condLo or condHi: for [0, 1] that is 0 or 1, for [1, 1] only 1.
      if (!condOptional || rng() % 4 != 0) b = {true, static_cast<double>(condLo + static_cast<std::int64_t>(rng() % 2) * (condHi - condLo))};
      samples.push_back(p);
      conds.push_back(b);
      images.push_back(imageOf(shape, p, c, b));
    }
    for (std::size_t s = 0; s < samples.size(); ++s) {
      ASSERT_TRUE(holds(r, images[s])) << "image of" << pointText(samples[s]) << " lost: " << r->print(true);
    }

    // Narrow the result back: to absent, to present, or to a sub-range.
    model.saveAll();
    const int action = static_cast<int>(rng() % 4);
    // Taken before the narrowing, since a and z must describe what was asked of the result, not
    // what propagation made of it.
    const SFloatRange before = r->getRange();
    double a = before.min;
    double z = before.max;
    if (action == 0) {
      r->setAbsent();
    } else if (action == 1) {
      r->setPresent();
    } else if (!before.empty()) {
      const Point& anchor = images[rng() % images.size()];
      if (anchor.present) {
        // The new range is built around an image the result is known to hold, so it is not empty.
        // With the anchor 2 in [0, 6] the low end is 2 or 1 and the high end 2 or 3. For huge
        // anchors such as 1e300 adding 1 changes nothing, and the range shrinks to the point.
        a = rng() % 2 == 0 ? anchor.value : std::max(a, anchor.value - 1);
        z = rng() % 2 == 0 ? anchor.value : std::min(z, anchor.value + 1);
      }
      r->setRange(a, z);
    }
    ++narrowed;
    // A conflict is not wrong in itself: making a mandatory result absent has no solution. It
    // counts as a failure only below, once some sample shows that a solution was left.
    const bool conflict = model.conflict != nullptr;
    for (std::size_t s = 0; s < samples.size(); ++s) {
      const Point& image = images[s];
      // The sample stays possible when its image is allowed by what the
      // result was narrowed to.
      bool allowed = false;
      if (action == 0) {
        allowed = !image.present;
      } else if (action == 1) {
        allowed = image.present;
      } else {
        // A range binds the result only if it is present, so samples with an absent image stay
        // allowed.
        allowed = !image.present || (a <= image.value && image.value <= z);
      }
      // Samples that are no longer allowed prove nothing and are skipped. The test therefore
      // catches narrowing that removes too much, not narrowing that removes too little.
      if (!allowed) continue;
      ASSERT_FALSE(conflict) << "conflict although" << pointText(samples[s]) << " is supported";
      for (std::size_t k = 0; k < vars.size(); ++k) {
        ASSERT_TRUE(holds(vars[k], samples[s][k]))
            << "operand " << k << " lost" << pointText(samples[s]) << ": " << vars[k]->print(true);
      }
      if (shape == Shape::If) {
        const Point& b = conds[s];
        // The same test as holds, written out for the integer condition: an absent sample needs b
        // not to be forced present, a present one needs its value still in range.
        const bool keeps = b.present ? (!cond->isAbsent() && cond->getMin() <= b.value && b.value <= cond->getMax())
                                     : !cond->isPresent();
        ASSERT_TRUE(keeps) << "condition lost for" << pointText(samples[s]) << ": " << cond->print(true);
      }
    }
  }
  EXPECT_GT(narrowed, 1000);
}

}  // namespace sfloatminmaxtest
}  // namespace vorlan
