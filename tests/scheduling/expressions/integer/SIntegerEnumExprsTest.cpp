// The enumerated constant arithmetic: value with default, plus, minus,
// minimum and maximum of an enumerated operand and a constant. The
// documented cases, the factories, the saturating arithmetic at the ends of
// the integer range, and brute-force oracles over small random domains
// (soundness and exact supports against enumeration, restore against fresh
// propagation).
#include "scheduling/expressions/integer/SIntegerEnumExprs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {
namespace senumexprtest {

using Values = std::vector<std::int64_t>;

// The variable starts optional, so present = false leaves absence possible.
SIntegerEnumVar* enumOf(SModel& m, const Values& values, bool present) {
  SIntegerEnumVar* v = m.createEnumVarFromValues(SEnumDomain(values));
  if (present) v->setPresent();
  return v;
}

// Answers null for a result that is not enumerated, as when a factory settles on a constant. Tests
// that dereference the answer directly rely on operands for which an enumerated result is
// expected.
SIntegerEnumVar* asEnum(SIntegerVar* v) {
  return v->kind() == SIntegerKind::Enumerated ? static_cast<SIntegerEnumVar*>(v) : nullptr;
}

// An absent variable reads as empty, whatever its domain still holds, so states can be compared
// without regard to leftover values.
Values valuesOf(const SIntegerEnumVar* v) { return v->isAbsent() ? Values{} : v->domain().values(); }

// Writes presence and values together, such as "?{ 2 7 9 }" for an optional variable or "A{ }" for
// an absent one. The oracles compare these strings, so two equal texts mean equal presence and
// values.
std::string text(const SIntegerEnumVar* v) {
  std::ostringstream out;
  out << (v->isPresent() ? "P" : v->isAbsent() ? "A" : "?") << "{";
  for (const std::int64_t k : valuesOf(v)) out << " " << k;
  out << " }";
  return out.str();
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// Minus infinity is kMin + 1, not kMin, so the tests take kMin + 1 as their lowest value.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The five classes as one operation of the value arithmetic: nullopt for
// an absent value.
enum class Op { Value, Plus, Minus, Min, Max };

// The reference answer the oracles hold the engine to. Value is treated before the test for
// absence because it alone gives a result for an absent operand. With c = 5 and x = 7, the answers
// are 7 for value, 12 for plus, -2 for minus, 5 for minimum and 7 for maximum.
std::optional<std::int64_t> evaluate(Op op, std::int64_t c, std::optional<std::int64_t> x) {
  if (op == Op::Value) return x ? *x : c;
  if (!x) return std::nullopt;
  switch (op) {
    case Op::Plus: return addIntValues(*x, c);
    case Op::Minus: return subIntValues(c, *x);
    case Op::Min: return std::min(*x, c);
    default: return std::max(*x, c);
  }
}

// c - x through the class itself: the model builds it for c = 0 only.
SIntegerVar* buildMinus(SModel& m, SIntegerEnumVar* x, std::int64_t c) {
  // Going through the factory for 0 keeps that path tested as well; other constants are built and
  // registered by hand.
  if (c == 0) return m.createMinus(x);
  return static_cast<SIntegerVar*>(m.addExpression(m.create<SIntegerEnumMinusCstExpr>(x, c)));
}

// The operation over x through its factory.
SIntegerVar* buildAny(SModel& m, Op op, SIntegerEnumVar* x, std::int64_t c) {
  // The answer may be x itself or a variable without a defining expression when the factory
  // settles a trivial case, hence the general return type.
  switch (op) {
    case Op::Value: return m.createEnumValueExpr(x, c);
    case Op::Plus: return m.createPlusConstant(x, c);
    case Op::Minus: return buildMinus(m, x, c);
    case Op::Min: return m.createMinConstant(x, c);
    default: return m.createMaxConstant(x, c);
  }
}

}  // namespace senumexprtest

// --- factories ------------------------------------------------------------------------------

TEST(SIntegerEnumExprs, EachFactoryBuildsItsClass) {
  using namespace senumexprtest;
  struct Case {
    const char* name;
    Op op;
    std::int64_t c;
    int kind;
  };
  // The operands avoid the shortcuts tested further down: x is optional for the default, the
  // addend is not 0, and 5 lies strictly between the smallest value 2 and the largest 9. Each call
  // must therefore build an expression.
  for (const Case& k : {Case{"value", Op::Value, -1, 2}, Case{"plus", Op::Plus, 3, 3}, Case{"minus", Op::Minus, 0, 4},
                        Case{"min", Op::Min, 5, 5}, Case{"max", Op::Max, 5, 6}}) {
    SCOPED_TRACE(k.name);
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {2, 7, 9}, false);
    SIntegerVar* r = nullptr;
    ASSERT_NO_THROW(r = buildAny(m, k.op, x, k.c));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->kind(), SIntegerKind::Enumerated);
    const SExpr* e = r->definingExpression();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->exprType(), SExprType::Enumerated);
    EXPECT_EQ(e->exprKind(), k.kind);
    EXPECT_EQ(e->resultVar(), r);
    EXPECT_FALSE(r->hasFlag(sflag::kDecision));
    // The expression is expected to be the last constraint registered, so the factory may not add
    // another one after it.
    EXPECT_EQ(m.constraints.back(), e);
    EXPECT_TRUE(stest::postExpressions(m));
  }
  // The negation of an enumerated variable also comes from a product by -1.
  SModel m;
  SIntegerEnumVar* x = enumOf(m, {1, 4, 6}, true);
  SIntegerVar* r = m.createTimesConstant(x, -1);
  ASSERT_NE(r->definingExpression(), nullptr);
  EXPECT_EQ(r->definingExpression()->exprKind(), 4);
}

TEST(SIntegerEnumExprs, FactoriesSettleTheTrivialCasesFirst) {
  using namespace senumexprtest;
  SModel m;
  SIntegerEnumVar* present = enumOf(m, {1, 3}, true);
  // A present operand never needs the default, so the factory hands back the operand itself rather
  // than a copy.
  EXPECT_EQ(m.createEnumValueExpr(present, 7), present);
  SIntegerEnumVar* absent = enumOf(m, {1, 3}, false);
  absent->setAbsent();
  // With the operand absent only the default remains, and the result is a plain constant.
  SIntegerVar* d = m.createEnumValueExpr(absent, 7);
  EXPECT_EQ(d->kind(), SIntegerKind::Constant);
  EXPECT_EQ(d->getMin(), 7);
  SIntegerEnumVar* x = enumOf(m, {2, 7, 9}, false);
  SIntegerVar* v = m.createEnumValueExpr(x, 4);
  ASSERT_NE(asEnum(v), nullptr);
  EXPECT_TRUE(v->isPresent());
  // The result is present although x is optional, and the default 4 takes its place in ascending
  // order among the values of x.
  EXPECT_EQ(valuesOf(asEnum(v)), (Values{2, 4, 7, 9}));
  // Three identities: adding 0, a minimum with the largest value 9, and a maximum with the
  // smallest value 2 change nothing, so x comes back.
  EXPECT_EQ(m.createPlusConstant(x, 0), x);
  EXPECT_EQ(m.createMinConstant(x, 9), x);
  EXPECT_EQ(m.createMaxConstant(x, 2), x);
  EXPECT_EQ(m.createMinConstant(absent, 5), m.absentInteger);
  EXPECT_EQ(m.createMaxConstant(absent, 5), m.absentInteger);
  // All of 2, 7 and 9 give 2 here. The range collapses to one value, yet the result is not
  // present, because it must still be absent whenever x is.
  SIntegerVar* low = m.createMinConstant(x, 2);
  EXPECT_EQ(low->getRange(), (SIntRange{2, 2}));
  EXPECT_FALSE(low->isPresent());
  SIntegerVar* high = m.createMaxConstant(x, 9);
  EXPECT_EQ(high->getRange(), (SIntRange{9, 9}));
}

TEST(SIntegerEnumExprs, PrintsTheDocumentedTexts) {
  using namespace senumexprtest;
  SModel m;
  SIntegerEnumVar* x = enumOf(m, {2, 7, 9}, false);
  const std::string xs = x->print(false);
  struct Case {
    Op op;
    std::int64_t c;
    std::string tail;
  };
  for (const Case& k : {Case{Op::Value, -1, " = " + xs + " | -1"}, Case{Op::Plus, 3, " = " + xs + " + 3"},
                        Case{Op::Minus, 0, " = 0 - " + xs}, Case{Op::Min, 5, " = min(" + xs + ", 5)"},
                        Case{Op::Max, 5, " = max(" + xs + ", 5)"}}) {
    SIntegerVar* r = buildAny(m, k.op, x, k.c);
    const SExpr* e = r->definingExpression();
    EXPECT_EQ(e->print(false), "c" + std::to_string(e->id));
    const std::string verbose = e->print(true);
    // Searching backwards from position 0 is a prefix test. The verbose text must start with the
    // short name and end with the formula; what stands between is left free.
    EXPECT_EQ(verbose.rfind("c" + std::to_string(e->id), 0), 0U) << verbose;
    const std::string rs = r->print(false) + k.tail;
    // Without this check a short text would make the unsigned subtraction below wrap, and substr
    // would throw instead of the test failing cleanly.
    ASSERT_GE(verbose.size(), rs.size());
    EXPECT_EQ(verbose.substr(verbose.size() - rs.size()), rs) << verbose;
  }
}

// --- documented cases -------------------------------------------------------------------------

TEST(SIntegerEnumExprs, ValueWithDefault) {
  using namespace senumexprtest;
  {
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {1, 3}, false);
    SIntegerEnumVar* r = asEnum(m.createEnumValueExpr(x, 7));
    ASSERT_TRUE(stest::postExpressions(m));
    EXPECT_EQ(valuesOf(r), (Values{1, 3, 7}));
    // No call to propagate follows the narrowings here: once the expressions are posted, a change
    // to one variable is expected to reach the other before the call returns.
    x->setAbsent();
    EXPECT_EQ(valuesOf(r), (Values{7}));
    EXPECT_TRUE(r->isPresent());
  }
  {
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {1, 3}, false);
    SIntegerEnumVar* r = asEnum(m.createEnumValueExpr(x, 7));
    ASSERT_TRUE(stest::postExpressions(m));
    // Presence rules out the default, and 7 is not a value of x, so it leaves the result.
    x->setPresent();
    EXPECT_EQ(valuesOf(r), (Values{1, 3}));
  }
  {
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {1, 3}, false);
    SIntegerEnumVar* r = asEnum(m.createEnumValueExpr(x, 7));
    ASSERT_TRUE(stest::postExpressions(m));
    // Without 7 the result can no longer stand for an absent operand, so x becomes present. From
    // then on the values correspond one to one and removing 1 moves straight across.
    r->removeValue(7);
    EXPECT_TRUE(x->isPresent());
    r->removeValue(1);
    EXPECT_EQ(valuesOf(x), (Values{3}));
  }
  {
    // The default among X's values: R = 3 leaves X open, or present at 3.
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {1, 3}, false);
    SIntegerEnumVar* r = asEnum(m.createEnumValueExpr(x, 3));
    ASSERT_TRUE(stest::postExpressions(m));
    // The result 3 can come from x = 3 or from the default, so the presence of x must stay open.
    // Only the value 1 of x has lost its support.
    r->removeValue(1);
    EXPECT_FALSE(x->isPresenceFixed());
    EXPECT_EQ(valuesOf(x), (Values{3}));
  }
}

TEST(SIntegerEnumExprs, PlusMovesRemovalsBothWays) {
  using namespace senumexprtest;
  SModel m;
  SIntegerEnumVar* x = enumOf(m, {1, 2, 5, 8}, false);
  SIntegerEnumVar* r = asEnum(m.createPlusConstant(x, 10));
  ASSERT_TRUE(stest::postExpressions(m));
  EXPECT_EQ(valuesOf(r), (Values{11, 12, 15, 18}));
  x->removeValue(2);
  EXPECT_EQ(valuesOf(r), (Values{11, 15, 18}));
  // 15 is the image of 5, so 5 leaves x.
  r->removeValue(15);
  EXPECT_EQ(valuesOf(x), (Values{1, 8}));
  r->setPresent();
  EXPECT_TRUE(x->isPresent());
  // Of the remaining values 1 and 8 only 8 passes the bound, which leaves 18 in the result.
  x->setMin(5);
  EXPECT_EQ(valuesOf(r), (Values{18}));
}

TEST(SIntegerEnumExprs, MinusMirrorsTheOperand) {
  using namespace senumexprtest;
  {
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {1, 4, 6}, true);
    SIntegerEnumVar* r = asEnum(m.createMinus(x));
    ASSERT_TRUE(stest::postExpressions(m));
    // Negation reverses the order: the largest operand value 6 becomes the smallest result value,
    // and the domain still lists its values in ascending order.
    EXPECT_EQ(valuesOf(r), (Values{-6, -4, -1}));
    x->removeValue(6);
    EXPECT_EQ(valuesOf(r), (Values{-4, -1}));
    r->removeValue(-1);
    EXPECT_EQ(valuesOf(x), (Values{4}));
  }
  {
    // Lazy mode: only fixed variables are pushed.
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {1, 4, 6}, true);
    SIntegerEnumVar* r = asEnum(m.createMinus(x));
    ASSERT_TRUE(stest::postExpressions(m));
    // The flag is set after posting, so the starting domains are those of normal propagation and
    // only the narrowings below are lazy.
    m.setFlag(SModel::kLazyMode);
    x->removeValue(6);
    // The removal of 6 has not reached the result yet; its image -6 goes when the lazy listeners
    // of the result are run on the next line.
    EXPECT_EQ(valuesOf(r), (Values{-6, -4, -1}));
    EXPECT_TRUE(r->propagateLazyListeners());
    EXPECT_EQ(valuesOf(r), (Values{-4, -1}));
    // This fixes x at 4, so the change is pushed at once, without a lazy call.
    x->setRange(4, 4);
    EXPECT_EQ(valuesOf(r), (Values{-4}));
    EXPECT_EQ(m.conflict, nullptr);
  }
}

TEST(SIntegerEnumExprs, MinimumWithAConstant) {
  using namespace senumexprtest;
  {
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {2, 7, 9}, true);
    SIntegerEnumVar* r = asEnum(m.createMinConstant(x, 5));
    ASSERT_TRUE(stest::postExpressions(m));
    // 7 and 9 both give 5, so the result has two values for three of the operand.
    EXPECT_EQ(valuesOf(r), (Values{2, 5}));
    x->removeValue(2);
    EXPECT_EQ(valuesOf(r), (Values{5}));
  }
  {
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {2, 7, 9}, true);
    SIntegerEnumVar* r = asEnum(m.createMinConstant(x, 5));
    ASSERT_TRUE(stest::postExpressions(m));
    // 2 is below the constant, so it can only come from x = 2.
    r->setRange(2, 2);
    EXPECT_EQ(valuesOf(x), (Values{2}));
  }
  {
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {2, 7, 9}, true);
    SIntegerEnumVar* r = asEnum(m.createMinConstant(x, 5));
    ASSERT_TRUE(stest::postExpressions(m));
    // The result equals the constant for any x of at least 5. Both 7 and 9 remain, and fixing the
    // result does not fix the operand.
    r->setRange(5, 5);
    EXPECT_EQ(valuesOf(x), (Values{7, 9}));
  }
}

TEST(SIntegerEnumExprs, MaximumWithAConstant) {
  using namespace senumexprtest;
  {
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {2, 7, 9}, true);
    SIntegerEnumVar* r = asEnum(m.createMaxConstant(x, 5));
    ASSERT_TRUE(stest::postExpressions(m));
    EXPECT_EQ(valuesOf(r), (Values{5, 7, 9}));
    // After both removals only 2 is left, which the constant lifts to 5.
    x->removeValue(7);
    x->removeValue(9);
    EXPECT_EQ(valuesOf(r), (Values{5}));
  }
  {
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {2, 7, 9}, true);
    SIntegerEnumVar* r = asEnum(m.createMaxConstant(x, 5));
    ASSERT_TRUE(stest::postExpressions(m));
    // Here 5 is the image of 2 alone, so removing it from the result takes 2 out of x although 5
    // was never a value of x.
    r->removeValue(5);
    EXPECT_EQ(valuesOf(x), (Values{7, 9}));
  }
}

TEST(SIntegerEnumExprs, AbsenceTravelsBothWays) {
  using namespace senumexprtest;
  // Value is left out because its result stays present when the operand is absent.
  for (const Op op : {Op::Plus, Op::Minus, Op::Min, Op::Max}) {
    for (const bool fromOperand : {true, false}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(op)) + (fromOperand ? " operand absent" : " result absent"));
      SModel m;
      SIntegerEnumVar* x = enumOf(m, {2, 7, 9}, false);
      // The constants are chosen so that each factory builds an expression: 1 is not a neutral
      // addend, 0 is what the negation factory covers, and 5 lies strictly inside the operand's
      // range.
      SIntegerEnumVar* r = asEnum(buildAny(m, op, x, op == Op::Plus ? 1 : op == Op::Minus ? 0 : 5));
      ASSERT_NE(r, nullptr);
      ASSERT_TRUE(stest::postExpressions(m));
      (fromOperand ? x : r)->setAbsent();
      EXPECT_TRUE(x->isAbsent());
      EXPECT_TRUE(r->isAbsent());
      EXPECT_EQ(m.conflict, nullptr);
    }
  }
  // A result emptied by narrowing becomes absent, and so does the operand.
  SModel m;
  SIntegerEnumVar* x = enumOf(m, {2, 7, 9}, false);
  SIntegerEnumVar* r = asEnum(m.createPlusConstant(x, 1));
  ASSERT_TRUE(stest::postExpressions(m));
  // The result holds 3, 8 and 10, none of them in [4, 7]. Since it is optional, running out of
  // values means absence and not a conflict.
  r->setRange(4, 7);
  EXPECT_TRUE(r->isAbsent());
  EXPECT_TRUE(x->isAbsent());
  EXPECT_EQ(m.conflict, nullptr);
  // The value expression's result is present: emptying it is a conflict.
  SModel v;
  SIntegerEnumVar* y = enumOf(v, {2, 7}, false);
  SIntegerEnumVar* d = asEnum(v.createEnumValueExpr(y, 4));
  ASSERT_TRUE(stest::postExpressions(v));
  // The result holds 2, 4 and 7, and the range [5, 6] contains none of them.
  d->setRange(5, 6);
  EXPECT_NE(v.conflict, nullptr);
}

// --- the ends of the integer range ------------------------------------------------------------

// c - x and x + c saturate at the infinities (INT64_MAX and INT64_MIN + 1)
// instead of wrapping around; values that saturate together share their
// image, which then leaves only with the last of them.
TEST(SIntegerEnumExprs, SaturatingArithmeticAtTheEndsOfTheRange) {
  using namespace senumexprtest;
  const std::int64_t inf = kIntPlusInfinity;
  const std::int64_t minf = kIntMinusInfinity;
  {
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {kMax - 3, kMax - 1}, true);
    SIntegerEnumVar* r = asEnum(m.createMinus(x));
    ASSERT_TRUE(stest::postExpressions(m));
    // No saturation yet: -(kMax - 1) is kMin + 2, one above minus infinity.
    EXPECT_EQ(valuesOf(r), (Values{-(kMax - 1), -(kMax - 3)}));
    x->removeValue(kMax - 1);
    EXPECT_EQ(valuesOf(r), (Values{-(kMax - 3)}));
  }
  {
    // -5 - (INT64_MAX - 1) and -5 - (INT64_MAX - 3) both saturate to -oo.
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {kMax - 3, kMax - 1}, false);
    SIntegerEnumVar* r = asEnum(buildMinus(m, x, -5));
    ASSERT_TRUE(stest::postExpressions(m));
    EXPECT_EQ(valuesOf(r), (Values{minf}));
    // The removed value shared its image with kMax - 3, which still supports it. Dropping the
    // image here would lose a valid assignment.
    x->removeValue(kMax - 1);
    EXPECT_EQ(valuesOf(r), (Values{minf}));
    EXPECT_EQ(valuesOf(x), (Values{kMax - 3}));
    // In the other direction the shared image goes as a whole, and with it the last value of x.
    r->removeValue(minf);
    EXPECT_TRUE(x->isAbsent());
    EXPECT_EQ(m.conflict, nullptr);
  }
  {
    // 5 - (INT64_MIN + 1) is 5 - (-oo) = +oo; 5 - (INT64_MIN + 3) saturates too.
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {kMin + 1, kMin + 3, kMin + 9}, false);
    SIntegerEnumVar* r = asEnum(buildMinus(m, x, 5));
    ASSERT_TRUE(stest::postExpressions(m));
    // 5 - (kMin + 9) is kMax - 3, which still fits; the two lower operands would pass kMax and
    // share plus infinity.
    EXPECT_EQ(valuesOf(r), (Values{kMax - 3, inf}));
    x->removeValue(kMin + 1);
    EXPECT_EQ(valuesOf(r), (Values{kMax - 3, inf}));
    // One removal from the result takes out both operand values still mapped to infinity, though
    // only kMin + 3 is left of them at this point.
    r->removeValue(inf);
    EXPECT_EQ(valuesOf(x), (Values{kMin + 9}));
  }
  {
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {kMax - 7, kMax - 2, kMax - 1}, false);
    SIntegerEnumVar* r = asEnum(m.createPlusConstant(x, 5));
    ASSERT_TRUE(stest::postExpressions(m));
    // kMax - 7 + 5 is kMax - 2, while the other two sums pass the end and meet at infinity. The
    // value kMax - 2 thus occurs in both domains with different meanings: removing it from x below
    // must not remove it from the result.
    EXPECT_EQ(valuesOf(r), (Values{kMax - 2, inf}));
    x->removeValue(kMax - 2);
    EXPECT_EQ(valuesOf(r), (Values{kMax - 2, inf}));
    r->removeValue(inf);
    EXPECT_EQ(valuesOf(x), (Values{kMax - 7}));
  }
  {
    SModel m;
    SIntegerEnumVar* x = enumOf(m, {kMin + 1, kMin + 2, kMin + 6}, true);
    SIntegerEnumVar* r = asEnum(m.createPlusConstant(x, -3));
    ASSERT_TRUE(stest::postExpressions(m));
    // kMin + 1 is already minus infinity and stays there, kMin + 2 saturates to it, and kMin + 6 -
    // 3 gives kMin + 3.
    EXPECT_EQ(valuesOf(r), (Values{minf, kMin + 3}));
    // Taking away the one image that did not saturate leaves x with both values behind minus
    // infinity.
    r->removeValue(kMin + 3);
    EXPECT_EQ(valuesOf(x), (Values{kMin + 1, kMin + 2}));
  }
}

// --- brute-force oracles ---------------------------------------------------------------------

namespace senumexprtest {

struct Instance {
  Op op = Op::Plus;
  std::int64_t c = 0;
  // Ascending, distinct and never empty as drawInstance fills it; the drawing code reads front and
  // back as minimum and maximum.
  Values xValues;
  bool xPresent = false;
};

// A narrowing applied after closing: on X (target 0) or R (target 1).
struct Event {
  int kind = 0;  // 0 remove value, 1 present, 2 absent, 3 setMin, 4 setMax
  int target = 0;
  // Presence events ignore this field.
  std::int64_t value = 0;
};

// Values near 0, near +oo or near -oo.
std::int64_t drawBase(std::mt19937_64& rng) {
  // One draw in six starts near each end and the other four near 0. The base kMax - 7 leaves room
  // for the offsets 0 to 7 that drawInstance adds, the last of which reaches kMax exactly.
  switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
    case 0: return kMax - 7;
    case 1: return kMin + 1;
    default: return std::uniform_int_distribution<std::int64_t>(-4, 4)(rng);
  }
}

Instance drawInstance(std::mt19937_64& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Instance in;
  in.op = static_cast<Op>(pick(0, 4));
  const std::int64_t base = drawBase(rng);
  for (int k = 0; k < 8; ++k)
    if (pick(0, 2) != 0) in.xValues.push_back(base + k);
  // Guarantees one value, since front and back below are undefined on an empty vector.
  if (in.xValues.empty()) in.xValues.push_back(base + pick(0, 7));
  in.xPresent = pick(0, 3) == 0;
  const std::int64_t lo = in.xValues.front();
  const std::int64_t hi = in.xValues.back();
  switch (in.op) {
    // The default runs from two below the smallest value to two above the largest, so it falls
    // among the values, in a gap or outside. The saturating addition is needed because either side
    // may cross the end of the integers.
    case Op::Value: in.c = addIntValues(lo, pick(-2, static_cast<int>(hi - lo) + 2)); break;
    case Op::Plus:
    case Op::Minus: in.c = pick(-6, 6); break;
    // The constant stays between the smallest and largest value and can hit either, so the
    // shortcuts of the minimum and maximum factories are drawn too. The sum cannot overflow, being
    // at most hi.
    default: in.c = lo + pick(0, static_cast<int>(hi - lo)); break;
  }
  return in;
}

std::vector<Event> drawEvents(std::mt19937_64& rng, const Instance& in, const Values& rValues) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<Event> events(static_cast<std::size_t>(pick(1, 4)));
  for (Event& e : events) {
    e.target = pick(0, 1);
    const int roll = pick(0, 9);
    // Rolls 0 to 4 remove a value, 5 and 6 move a bound, and 7 to 9 settle the presence.
    e.kind = roll < 5 ? 0 : roll < 7 ? 3 + pick(0, 1) : 1 + pick(0, 1);
    // A result that is not enumerated offers no values, so its events borrow those of X; this also
    // keeps the pool from being empty. The pool holds starting values, so an event may name one
    // that is already gone.
    const Values& pool = e.target == 0 || rValues.empty() ? in.xValues : rValues;
    e.value = pool[static_cast<std::size_t>(pick(0, static_cast<int>(pool.size()) - 1))];
  }
  return events;
}

std::string instanceText(const Instance& in, const std::vector<Event>& events) {
  std::ostringstream out;
  out << "op " << static_cast<int>(in.op) << " c " << in.c << " X " << (in.xPresent ? "present" : "optional") << " {";
  for (const std::int64_t v : in.xValues) out << " " << v;
  out << " } events";
  for (const Event& e : events) out << " (" << e.kind << (e.target == 0 ? " X " : " R ") << e.value << ")";
  return out.str();
}

struct Built {
  SIntegerEnumVar* x = nullptr;
  SIntegerVar* r = nullptr;
};

Built buildInstance(SModel& m, const Instance& in) {
  Built b;
  b.x = enumOf(m, in.xValues, in.xPresent);
  b.r = buildAny(m, in.op, b.x, in.c);
  return b;
}

void applyEvent(SIntegerVar* v, const Event& e) {
  switch (e.kind) {
    case 0:
      if (SIntegerEnumVar* ev = asEnum(v)) {
        ev->removeValue(e.value);
      } else if (v->getMin() == e.value && v->getMax() == e.value) {
        // Without an enumerated domain there is no value to take out; when the value removed is
        // the only one left, absence is all that remains.
        v->setAbsent();
      }
      break;
    case 1: v->setPresent(); break;
    case 2: v->setAbsent(); break;
    case 3: v->setMin(e.value); break;
    default: v->setMax(e.value); break;
  }
}

// An empty value asks whether absence is still possible. For an enumerated variable the bounds are
// not enough, since a removed value can lie between them.
bool allows(const SIntegerVar* v, std::optional<std::int64_t> value) {
  if (!value) return !v->isPresent();
  if (v->isAbsent() || *value < v->getMin() || *value > v->getMax()) return false;
  const auto* ev = v->kind() == SIntegerKind::Enumerated ? static_cast<const SIntegerEnumVar*>(v) : nullptr;
  return ev == nullptr || ev->domain().contains(*value);
}

// What an event leaves of one variable's possible values.
bool eventAllows(const Event& e, std::optional<std::int64_t> v) {
  switch (e.kind) {
    // Absence passes removals and bounds alike, because they speak only of the value a present
    // variable takes. This is why an optional variable emptied by such events still has a world
    // left.
    case 0: return !v || *v != e.value;
    case 1: return v.has_value();
    case 2: return !v.has_value();
    case 3: return !v || *v >= e.value;
    default: return !v || *v <= e.value;
  }
}

struct World {
  std::optional<std::int64_t> x;
  std::optional<std::int64_t> r;
};

// Each operand state gives one result, and a world stays if it passes all events, so their order
// does not matter. For the minimum with 5 over an optional x in {2, 7}, the worlds are both
// absent, (2, 2) and (7, 5); removing 5 from R leaves the first two.
std::vector<World> worldsOf(const Instance& in, const std::vector<Event>& events) {
  std::vector<std::optional<std::int64_t>> xs;
  if (!in.xPresent) xs.push_back(std::nullopt);
  for (const std::int64_t v : in.xValues) xs.push_back(v);
  std::vector<World> worlds;
  for (const auto& x : xs) {
    const World w{x, evaluate(in.op, in.c, x)};
    bool valid = true;
    for (const Event& e : events) valid = valid && eventAllows(e, e.target == 0 ? w.x : w.r);
    if (valid) worlds.push_back(w);
  }
  return worlds;
}

std::string stateText(const SModel& m, const Built& b) {
  // Domains after a conflict may be half narrowed, so all conflicts read the same.
  if (m.conflict != nullptr) return "conflict";
  std::string out = "X " + text(b.x) + " R ";
  if (const SIntegerEnumVar* er = asEnum(b.r)) return out + text(er);
  return out + (b.r->isAbsent() ? "A" : b.r->isPresent() ? "P" : "?") + "[" + std::to_string(b.r->getMin()) + ", " +
         std::to_string(b.r->getMax()) + "]";
}

// The values and presence states some world gives one variable, against
// what the engine kept: true when they are the same.
bool supportsMatch(const SIntegerVar* v, const std::vector<World>& worlds, bool ofX, std::string& why) {
  bool canAbsent = false;
  bool canPresent = false;
  Values kept;
  for (const World& w : worlds) {
    const std::optional<std::int64_t> value = ofX ? w.x : w.r;
    if (!value) {
      canAbsent = true;
    } else {
      canPresent = true;
      kept.push_back(*value);
    }
  }
  // Equal flags are the mismatch: either a world has the variable absent and the engine made it
  // present, or no world does and the engine still leaves absence open. The next line does the
  // same for presence.
  if (canAbsent == v->isPresent()) why = "absence";
  if (canPresent == v->isAbsent()) why = "presence";
  if (!v->isAbsent()) {
    const auto* ev = v->kind() == SIntegerKind::Enumerated ? static_cast<const SIntegerEnumVar*>(v) : nullptr;
    // For a variable that is not enumerated only the two bounds are checked for support, not what
    // lies between them.
    const Values engine = ev != nullptr ? ev->domain().values() : Values{v->getMin(), v->getMax()};
    for (const std::int64_t value : engine) {
      if (std::find(kept.begin(), kept.end(), value) == kept.end()) why = "value " + std::to_string(value);
    }
  }
  // The answer rests on why, so the caller must pass it empty and clear it between two calls.
  return why.empty();
}

}  // namespace senumexprtest

// Soundness and exact supports: no world of the starting domains that the
// narrowings allow is ever removed, a conflict comes only when none is left,
// and in the normal mode every value and presence state the engine keeps
// belongs to some world. In the lazy mode, after the lazy fix-points of both
// variables, soundness still holds.
TEST(SIntegerEnumExprsOracle, KeepsExactlyTheAllowedWorlds) {
  using namespace senumexprtest;
  std::mt19937_64 rng(20270121);
  int checked = 0;
  int built = 0;
  for (int round = 0; round < 6000; ++round) {
    const bool lazy = round % 3 == 2;
    const senumexprtest::Instance in = drawInstance(rng);
    SModel m;
    const senumexprtest::Built b = buildInstance(m, in);
    // Factories that settle a trivial case leave no expression to test, so the real ones are
    // counted and a minimum is demanded at the end.
    if (b.r->definingExpression() != nullptr) ++built;
    senumexprtest::Values rValues;
    if (const SIntegerEnumVar* er = asEnum(b.r)) rValues = valuesOf(er);
    const std::vector<senumexprtest::Event> events = drawEvents(rng, in, rValues);
    SCOPED_TRACE("round " + std::to_string(round) + (lazy ? " lazy: " : ": ") + instanceText(in, events));
    const bool closed = stest::postExpressions(m);
    // No event has been applied yet and each operand has a value, so posting must succeed.
    ASSERT_TRUE(closed) << stateText(m, b);
    if (lazy) m.setFlag(SModel::kLazyMode);
    for (const senumexprtest::Event& e : events) {
      // Events stop at the first conflict although worldsOf below uses them all. Later events can
      // only remove worlds, so a justified conflict still leaves none.
      if (m.conflict == nullptr) applyEvent(e.target == 0 ? static_cast<SIntegerVar*>(b.x) : b.r, e);
    }
    if (lazy && m.conflict == nullptr) {
      // Lazy listeners must be run by hand before the domains are judged; the result follows only
      // if the operand's run raised no conflict.
      b.x->propagateLazyListeners();
      if (m.conflict == nullptr) b.r->propagateLazyListeners();
    }
    const std::vector<senumexprtest::World> worlds = worldsOf(in, events);
    if (m.conflict != nullptr) {
      EXPECT_TRUE(worlds.empty()) << "lost " << worlds.size() << " worlds";
      continue;
    }
    for (const senumexprtest::World& w : worlds) {
      // This is the soundness half, checked in both modes: each world must survive in both
      // variables. The exactness half below asks the reverse, that nothing without a world was
      // kept.
      EXPECT_TRUE(allows(b.x, w.x) && allows(b.r, w.r))
          << "world x=" << (w.x ? std::to_string(*w.x) : "absent") << " r=" << (w.r ? std::to_string(*w.r) : "absent")
          << " removed: " << stateText(m, b);
    }
    if (!lazy) {
      std::string why;
      EXPECT_TRUE(supportsMatch(b.x, worlds, true, why)) << "X keeps an unsupported " << why << ": "
                                                         << stateText(m, b);
      why.clear();
      EXPECT_TRUE(supportsMatch(b.r, worlds, false, why)) << "R keeps an unsupported " << why << ": "
                                                          << stateText(m, b);
    }
    ++checked;
    // One failing round is enough to report; going on would bury it under others.
    if (::testing::Test::HasFailure()) break;
  }
  // Counts the rounds that ended without a conflict, so the test cannot pass by drawing
  // contradictions nearly every time.
  EXPECT_GE(checked, 3000);
  EXPECT_GE(built, 3000);
}

// The expressions keep nothing to save: after a restore, a second run of
// narrowings gives what it gives on a fresh model.
TEST(SIntegerEnumExprsOracle, RestoredModelPropagatesAsAFreshOne) {
  using namespace senumexprtest;
  std::mt19937_64 rng(20270122);
  int compared = 0;
  for (int round = 0; round < 3000; ++round) {
    const senumexprtest::Instance in = drawInstance(rng);
    // Both models are built from the same instance, but only this one goes through the first run
    // of events before the restore.
    SModel restored;
    const senumexprtest::Built r = buildInstance(restored, in);
    SModel fresh;
    const senumexprtest::Built f = buildInstance(fresh, in);
    senumexprtest::Values rValues;
    if (const SIntegerEnumVar* er = asEnum(r.r)) rValues = valuesOf(er);
    const std::vector<senumexprtest::Event> first = drawEvents(rng, in, rValues);
    const std::vector<senumexprtest::Event> second = drawEvents(rng, in, rValues);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + instanceText(in, first) + " then " +
                 instanceText(in, second));
    ASSERT_TRUE(stest::postExpressions(restored));
    ASSERT_TRUE(stest::postExpressions(fresh));
    for (const senumexprtest::Event& e : first) {
      if (restored.conflict == nullptr) applyEvent(e.target == 0 ? static_cast<SIntegerVar*>(r.x) : r.r, e);
    }
    // The restore must succeed even when the first run ended in a conflict, and the state must
    // then equal that of the model which never saw those events.
    ASSERT_TRUE(restored.propagateFromScratch(false));
    ASSERT_EQ(stateText(restored, r), stateText(fresh, f));
    for (const senumexprtest::Event& e : second) {
      if (restored.conflict == nullptr) applyEvent(e.target == 0 ? static_cast<SIntegerVar*>(r.x) : r.r, e);
      if (fresh.conflict == nullptr) applyEvent(e.target == 0 ? static_cast<SIntegerVar*>(f.x) : f.r, e);
      // Comparing after each event, not just at the end, points to the narrowing where the two
      // models part. A conflict in only one of them shows up as a difference in the texts.
      ASSERT_EQ(stateText(restored, r), stateText(fresh, f));
    }
    ++compared;
  }
  // Every round that gets this far is counted, so all 3000 must have run to the end.
  EXPECT_GE(compared, 3000);
}

}  // namespace vorlan
