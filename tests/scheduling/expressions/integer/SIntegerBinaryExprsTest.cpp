// The two-operand integer sum and product: construction, the listed cases,
// the presence rules with and without implications of the logical network,
// the attach guard, text, lazy and pull-first propagation, and a
// brute-force oracle over small domains: the product keeps every supported
// assignment, the sum narrows every variable exactly to the bounds of its
// supported values.
#include "scheduling/expressions/integer/SIntegerBinaryExprs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {
namespace sintbinarytest {

// The result already has its range and presence when this returns, before any posting; several
// tests read them at that point. The concrete type is returned so that its own members stay
// reachable.
template <class T>
T* buildBinary(SModel& model, SIntegerVar* x, SIntegerVar* y) {
  T* e = model.create<T>(x, y);
  model.addExpression(e);
  return e;
}

// Reads the bounds as they stand without asking for propagation. The lazy tests depend on this to
// see the old range before the pull.
SIntRange rangeOfVar(const SIntegerVar* v) { return SIntRange{v->getMin(), v->getMax()}; }

// Records a => b between the presences of two optional variables.
void addPresenceImplication(SModel& model, SIntegerVar* a, bool aPresent, SIntegerVar* b, bool bPresent) {
  // A literal is a variable's node together with the presence value it stands for, so passing
  // false for b states that a's presence state implies b's absence.
  model.logNet->addImplication(SLogNet::literal(a->logNetNode(), aPresent), SLogNet::literal(b->logNetNode(), bPresent));
}

}  // namespace sintbinarytest

using sintbinarytest::buildBinary;
using sintbinarytest::rangeOfVar;

// --- sum and product ranges -----------------------------------------------------------

TEST(SIntegerBinaryTimesExpr, FixingTheProductNarrowsBothFactors) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 2, 5);
  SIntegerVar* y = model.createIntegerVar(false, 3, 4);
  auto* e = buildBinary<SIntegerBinaryTimesExpr>(model, x, y);
  // The corners of two positive ranges: 2 * 3 = 6 and 5 * 4 = 20.
  EXPECT_EQ(rangeOfVar(e->result), (SIntRange{6, 20}));
  EXPECT_TRUE(e->result->isPresent());
  ASSERT_TRUE(stest::postExpressions(model));
  // A product of 6 with y >= 3 caps x at 2, and with x >= 2 it caps y at 3, so both factors become
  // fixed on their minima.
  e->result->setRange(6, 6);
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(rangeOfVar(x), (SIntRange{2, 2}));
  EXPECT_EQ(rangeOfVar(y), (SIntRange{3, 3}));
}

TEST(SIntegerBinaryPlusExpr, LoweringTheSumLowersTheOperand) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerVar* y = model.createIntegerVar(false, 5, 5);
  auto* e = buildBinary<SIntegerBinaryPlusExpr>(model, x, y);
  EXPECT_EQ(rangeOfVar(e->result), (SIntRange{5, 15}));
  ASSERT_TRUE(stest::postExpressions(model));
  // y is fixed on 5, so x can be at most 7 - 5 = 2.
  e->result->setMax(7);
  EXPECT_EQ(rangeOfVar(x), (SIntRange{0, 2}));
  // The change now runs the other way: the sum's minimum becomes 1 + 5 = 6, while its maximum
  // stays at the imposed 7.
  x->setMin(1);
  EXPECT_EQ(rangeOfVar(e->result), (SIntRange{6, 7}));
}

TEST(SIntegerBinaryExprs, InfiniteBoundsDoNotWrapAround) {
  struct Case {
    const char* name;
    SIntRange x, y, sum, product;
  };
  // A finite end stays exact even when the other end is infinite: -oo..-1 plus 1..2 ends at -1 + 2
  // = 1. Near the top, (+oo - 1) + 1 reaches the sentinel, while the product with 0..1 runs from 0
  // to +oo - 1. Zero times an unbounded range is 0, not an unbounded result.
  const std::vector<Case> cases = {
      {"x up to +oo", {1, kSPlusInf}, {1, 2}, {2, kSPlusInf}, {1, kSPlusInf}},
      {"x from -oo", {kSMinusInf, -1}, {1, 2}, {kSMinusInf, 1}, {kSMinusInf, -1}},
      {"both unbounded", {kSMinusInf, kSPlusInf}, {kSMinusInf, kSPlusInf}, {kSMinusInf, kSPlusInf},
       {kSMinusInf, kSPlusInf}},
      {"near the top", {kSPlusInf - 5, kSPlusInf - 1}, {0, 1}, {kSPlusInf - 5, kSPlusInf}, {0, kSPlusInf - 1}},
      {"zero times unbounded", {0, 0}, {kSMinusInf, kSPlusInf}, {kSMinusInf, kSPlusInf}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    SIntegerVar* x = model.createIntegerVar(false, c.x.min, c.x.max);
    SIntegerVar* y = model.createIntegerVar(false, c.y.min, c.y.max);
    // Both expressions share x and y, so the operand checks below also prove that neither one
    // narrows them through the other.
    auto* sum = buildBinary<SIntegerBinaryPlusExpr>(model, x, y);
    auto* product = buildBinary<SIntegerBinaryTimesExpr>(model, x, y);
    EXPECT_EQ(rangeOfVar(sum->result), c.sum);
    EXPECT_EQ(rangeOfVar(product->result), c.product);
    // Posting must change nothing: the ranges were already as tight as the operands allow, and an
    // infinite bound must not flow back as a finite one.
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(rangeOfVar(sum->result), c.sum);
    EXPECT_EQ(rangeOfVar(product->result), c.product);
    EXPECT_EQ(rangeOfVar(x), c.x);
    EXPECT_EQ(rangeOfVar(y), c.y);
  }
}

TEST(SIntegerBinaryExprs, SaturatedResultsKeepTheirOperands) {
  // Finite operands whose sum or product saturates to an infinity: the
  // assignment is valid, so nothing may be narrowed to the sentinel.
  constexpr std::int64_t kTop = kSPlusInf - 1;
  // The operands are fixed, so the result has exactly one value and a single wrong step in
  // narrowing them shows up as a conflict.
  struct Case {
    const char* name;
    bool sum;
    std::int64_t x, y, result;
  };
  // For the first case, reading +oo as the plain number 2^63 - 1 would cap x at 2^63 - 1 - 5 =
  // 2^63 - 6, below its only value 2^63 - 2, and empty it. The products overflow by far: 2^62 * 4
  // is 2^64 and 2^40 * 2^30 is 2^70.
  const std::vector<Case> cases = {
      {"sum above the top", true, kTop, 5, kSPlusInf},
      {"sum reaching the top", true, kTop, 1, kSPlusInf},
      {"sum below the bottom", true, -kTop, -5, kSMinusInf},
      {"product above the top", false, std::int64_t{1} << 62, 4, kSPlusInf},
      {"product below the bottom", false, std::int64_t{1} << 62, -4, kSMinusInf},
      {"product of two negatives", false, -(std::int64_t{1} << 40), -(std::int64_t{1} << 30), kSPlusInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    SIntegerVar* x = model.createIntegerVar(false, c.x, c.x);
    SIntegerVar* y = model.createIntegerVar(false, c.y, c.y);
    // The common base type is enough here, since only the result is read.
    SIntegerRangeBinaryExpr* e = nullptr;
    if (c.sum) {
      e = buildBinary<SIntegerBinaryPlusExpr>(model, x, y);
    } else {
      e = buildBinary<SIntegerBinaryTimesExpr>(model, x, y);
    }
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(model.conflict, nullptr);
    EXPECT_EQ(rangeOfVar(e->result), (SIntRange{c.result, c.result}));
    EXPECT_EQ(rangeOfVar(x), (SIntRange{c.x, c.x}));
    EXPECT_EQ(rangeOfVar(y), (SIntRange{c.y, c.y}));
  }
}

TEST(SIntegerBinaryExprs, SaturatedResultBoundsTheOperandsByTheLargestValue) {
  // A result of at least +oo is a sum of at least 2^63 - 1: x >= 2^63 - 6
  // with y <= 5; a result of at most -oo a sum of at most -(2^63 - 1).
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, kSPlusInf - 1);
  SIntegerVar* y = model.createIntegerVar(false, 2, 5);
  SIntegerVar* u = model.createIntegerVar(false, kSMinusInf + 1, 0);
  SIntegerVar* v = model.createIntegerVar(false, -5, -2);
  auto* high = buildBinary<SIntegerBinaryPlusExpr>(model, x, y);
  auto* low = buildBinary<SIntegerBinaryPlusExpr>(model, u, v);
  ASSERT_TRUE(stest::postExpressions(model));
  // x must supply what y cannot: with y at most 5, x is at least 2^63 - 1 - 5. In turn y would
  // need only 2^63 - 1 - (2^63 - 2) = 1, which its minimum of 2 already meets, so y stays.
  high->result->setMin(kSPlusInf);
  // The mirror image: with v at least -5, u is at most -oo + 5, and v would need to be at most -1,
  // which it already is.
  low->result->setMax(kSMinusInf);
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(rangeOfVar(x), (SIntRange{kSPlusInf - 5, kSPlusInf - 1}));
  EXPECT_EQ(rangeOfVar(y), (SIntRange{2, 5}));
  EXPECT_EQ(rangeOfVar(u), (SIntRange{kSMinusInf + 1, kSMinusInf + 5}));
  EXPECT_EQ(rangeOfVar(v), (SIntRange{-5, -2}));
}

TEST(SIntegerBinaryTimesExpr, SaturatedProductBoundsTheFactorByTheLargestValue) {
  // A product of at least 2^63 - 1 with y = 4 needs x >= 2^61 (rounded
  // outward through doubles, never past it).
  const std::int64_t half = std::int64_t{1} << 61;
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 1, std::int64_t{1} << 62);
  SIntegerVar* y = model.createIntegerVar(false, 4, 4);
  auto* e = buildBinary<SIntegerBinaryTimesExpr>(model, x, y);
  ASSERT_TRUE(stest::postExpressions(model));
  e->result->setMin(kSPlusInf);
  EXPECT_EQ(model.conflict, nullptr);
  // The exact bound is (2^63 - 1) / 4 rounded up, which is 2^61. A larger minimum would lose a
  // valid factor, so that side is strict.
  EXPECT_LE(x->getMin(), half);
  // The other side proves that x was narrowed at all, as its minimum started at 1. Doubles just
  // below 2^61 are 256 apart, so 4096 leaves room for a few roundings.
  EXPECT_GT(x->getMin(), half - 4096);
  EXPECT_EQ(x->getMax(), std::int64_t{1} << 62);
  EXPECT_EQ(rangeOfVar(y), (SIntRange{4, 4}));
}

TEST(SIntegerBinaryTimesExpr, QuotientsBeyondExactDoublesKeepTheFactor) {
  // 3 * (10^17 + 1): neither the product nor its quotient by 3 is exactly a
  // double, and the factor must survive the conversion.
  const std::int64_t factor = 100000000000000001;
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 3, 3);
  SIntegerVar* y = model.createIntegerVar(false, 1, 1000000000000000000);
  auto* e = buildBinary<SIntegerBinaryTimesExpr>(model, x, y);
  ASSERT_TRUE(stest::postExpressions(model));
  // Doubles near 3 * 10^17 are 64 apart and those near 10^17 are 16 apart, so the quotient cannot
  // come back exactly.
  e->result->setRange(3 * factor, 3 * factor);
  EXPECT_EQ(model.conflict, nullptr);
  // These two keep the true factor inside y. The two after them show that y, which started as
  // 1..10^18, really was cut to a narrow band around it.
  EXPECT_LE(y->getMin(), factor);
  EXPECT_GE(y->getMax(), factor);
  EXPECT_GT(y->getMin(), factor - 1000);
  EXPECT_LT(y->getMax(), factor + 1000);
}

// --- presence -----------------------------------------------------------------------------

TEST(SIntegerBinaryPresence, ConstructionAppliesThePairRule) {
  SModel model;
  SIntegerVar* p1 = model.createIntegerVar(false, 0, 3);
  SIntegerVar* p2 = model.createIntegerVar(false, 0, 3);
  SIntegerVar* open = model.createIntegerVar(true, 0, 3);
  SIntegerVar* gone = model.createIntegerVar(true, 0, 3);
  gone->setAbsent();
  // Nothing is posted in this test, so the presence seen here comes from construction alone:
  // present if both operands are, absent if one is absent, otherwise open.
  EXPECT_TRUE(buildBinary<SIntegerBinaryPlusExpr>(model, p1, p2)->result->isPresent());
  EXPECT_TRUE(buildBinary<SIntegerBinaryTimesExpr>(model, p1, p2)->result->isPresent());
  EXPECT_TRUE(buildBinary<SIntegerBinaryPlusExpr>(model, p1, gone)->result->isAbsent());
  EXPECT_TRUE(buildBinary<SIntegerBinaryTimesExpr>(model, gone, open)->result->isAbsent());
  EXPECT_FALSE(buildBinary<SIntegerBinaryPlusExpr>(model, p1, open)->result->isPresenceFixed());
}

TEST(SIntegerBinaryPresence, AbsentResultRemovesTheOperandWhoseOtherIsPresent) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(true, 0, 3);
  SIntegerVar* y = model.createIntegerVar(true, 0, 3);
  SIntegerVar* u = model.createIntegerVar(true, 0, 3);
  SIntegerVar* v = model.createIntegerVar(true, 0, 3);
  auto* withPresent = buildBinary<SIntegerBinaryPlusExpr>(model, x, y);
  auto* undecided = buildBinary<SIntegerBinaryTimesExpr>(model, u, v);
  ASSERT_TRUE(stest::postExpressions(model));
  // With y present, an absent result leaves only one explanation, that x is absent.
  y->setPresent();
  withPresent->result->setAbsent();
  EXPECT_TRUE(x->isAbsent());
  EXPECT_TRUE(y->isPresent());
  undecided->result->setAbsent();
  // An absent result needs just one absent operand. As neither u nor v is known to be present,
  // either could be the one, and so neither may be decided.
  EXPECT_FALSE(u->isPresenceFixed());
  EXPECT_FALSE(v->isPresenceFixed());
  EXPECT_EQ(model.conflict, nullptr);
}

TEST(SIntegerBinaryPresence, PresentResultMakesBothOperandsPresent) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(true, 0, 3);
  SIntegerVar* y = model.createIntegerVar(true, 0, 3);
  auto* e = buildBinary<SIntegerBinaryTimesExpr>(model, x, y);
  ASSERT_TRUE(stest::postExpressions(model));
  // The result is present exactly when both operands are, so its presence settles both at once.
  e->result->setPresent();
  EXPECT_TRUE(x->isPresent());
  EXPECT_TRUE(y->isPresent());
}

TEST(SIntegerBinaryPresence, OptionalOperandWithoutImplicationIsNotNarrowed) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(true, 0, 10);
  SIntegerVar* y = model.createIntegerVar(true, 0, 10);
  auto* e = buildBinary<SIntegerBinaryPlusExpr>(model, x, y);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_FALSE(e->xImpliesY);
  EXPECT_FALSE(e->yImpliesX);
  // If x is present and y absent, the result is absent and its bound says nothing about x. The
  // same holds with the roles exchanged, so both operands must keep 0..10.
  e->result->setMax(4);
  EXPECT_EQ(rangeOfVar(x), (SIntRange{0, 10}));
  EXPECT_EQ(rangeOfVar(y), (SIntRange{0, 10}));
  // Once y is present, x's presence implies the result's: x is narrowed.
  y->setRange(1, 10);
  y->setPresent();
  // The result's maximum of 4 less y's minimum of 1 gives 3. y itself stays, because x is still
  // optional and y could be present without it.
  EXPECT_EQ(rangeOfVar(x), (SIntRange{0, 3}));
  EXPECT_EQ(rangeOfVar(y), (SIntRange{1, 10}));
}

TEST(SIntegerBinaryPresence, ImplicationOfTheNetworkLetsTheOperandBeNarrowed) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(true, 0, 10);
  SIntegerVar* y = model.createIntegerVar(true, 0, 10);
  // Given in one direction only, so that the two operands can be told apart below.
  sintbinarytest::addPresenceImplication(model, x, true, y, true);
  auto* e = buildBinary<SIntegerBinaryPlusExpr>(model, x, y);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_TRUE(e->xImpliesY);
  EXPECT_FALSE(e->yImpliesX);
  // If x is present then so is y, and hence the result, so the bound holds for x: 4 - 0 = 4. y may
  // be present without x and therefore keeps its range.
  e->result->setMax(4);
  EXPECT_EQ(rangeOfVar(x), (SIntRange{0, 4}));
  EXPECT_EQ(rangeOfVar(y), (SIntRange{0, 10}));
  // An absent result with x's presence implying y's removes x.
  e->result->setAbsent();
  // A present x would bring y and with it the result, against the result's absence. y can still be
  // present on its own, so it stays open.
  EXPECT_TRUE(x->isAbsent());
  EXPECT_FALSE(y->isPresenceFixed());
}

// Two ways for the operands never to be present together: the network excludes it, or y is already
// absent. In both the result can only be absent, and there is nothing left to propagate.
TEST(SIntegerBinaryPresence, ExclusiveOperandsAtPostingGetNoListener) {
  for (bool throughNetwork : {true, false}) {
    SCOPED_TRACE(throughNetwork ? "x implies y absent" : "y absent");
    SModel model;
    SIntegerVar* x = model.createIntegerVar(true, 0, 10);
    SIntegerVar* y = model.createIntegerVar(true, 0, 10);
    if (throughNetwork) sintbinarytest::addPresenceImplication(model, x, true, y, false);
    auto* e = buildBinary<SIntegerBinaryTimesExpr>(model, x, y);
    EXPECT_FALSE(e->result->isPresenceFixed());
    // y becomes absent only after the expression is built. Done earlier, construction would
    // already make the result absent and the check above would fail.
    if (!throughNetwork) y->setAbsent();
    // Counted after all setup, so the comparison covers posting alone.
    const std::size_t before = model.listeners.size();
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(model.listeners.size(), before);
    EXPECT_TRUE(e->result->isAbsent());
    EXPECT_EQ(rangeOfVar(x), (SIntRange{0, 10}));
  }
}

// --- text ------------------------------------------------------------------------------------

TEST(SIntegerBinaryText, ShortAndVerboseForms) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(true, -3, 3);
  SIntegerVar* y = model.createIntegerVar(false, 0, 3);
  auto* sum = buildBinary<SIntegerBinaryPlusExpr>(model, x, y);
  // The operands are given in the opposite order to the sum, which shows that the text follows the
  // constructor's order and does not sort them.
  auto* product = buildBinary<SIntegerBinaryTimesExpr>(model, y, x);
  const std::string xs = x->print(false);
  const std::string ys = y->print(false);
  auto digits = [](std::size_t n) { return std::to_string(n).size(); };
  const std::size_t count = model.objects.size() + model.staticObjects.size();
  // The expected texts put a single blank after the id. This makes sure first that the id has as
  // many digits as the object count, the case those texts are written for.
  ASSERT_EQ(digits(sum->id), digits(count));
  const std::string pad = " ";
  EXPECT_EQ(sum->print(false), "c" + std::to_string(sum->id));
  EXPECT_EQ(sum->print(true), "c" + std::to_string(sum->id) + pad + sum->result->print(false) + " = " + xs + " + " + ys);
  EXPECT_EQ(product->print(true),
            "c" + std::to_string(product->id) + pad + product->result->print(false) + " = " + ys + " * " + xs);
  EXPECT_EQ(sum->exprKind(), 33);
  EXPECT_EQ(product->exprKind(), 34);
}

// --- lazy and pull-first modes -----------------------------------------------------------

TEST(SIntegerBinaryLazy, ResultIsPulledFromTheOperandsInLazyMode) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerVar* y = model.createIntegerVar(false, 0, 10);
  auto* e = buildBinary<SIntegerBinaryPlusExpr>(model, x, y);
  ASSERT_TRUE(stest::postExpressions(model));
  // The flag goes on after posting, so the narrowings below are the first changes made in lazy
  // mode.
  model.setFlag(SModel::kLazyMode);
  x->setMax(3);
  y->setMax(4);
  // The result still has its old range although both operands have shrunk. Only the pull that
  // follows brings it to 0 + 0 = 0 and 3 + 4 = 7.
  EXPECT_EQ(rangeOfVar(e->result), (SIntRange{0, 20}));
  EXPECT_TRUE(e->result->propagateLazyListeners());
  EXPECT_EQ(rangeOfVar(e->result), (SIntRange{0, 7}));
  // A fixed operand runs the fixed listeners at once.
  x->setRange(2, 2);
  // No pull is needed this time: 2 + 0 = 2 and 2 + 4 = 6.
  EXPECT_EQ(rangeOfVar(e->result), (SIntRange{2, 6}));
}

TEST(SIntegerBinaryLazy, PullFirstUpdatesTheResultBeforeNarrowingAnOperand) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 1, 10);
  SIntegerVar* y = model.createIntegerVar(false, 1, 10);
  SIntegerVar* z = model.createIntegerVar(false, 1, 10);
  auto* product = buildBinary<SIntegerBinaryTimesExpr>(model, x, y);
  auto* outer = buildBinary<SIntegerBinaryPlusExpr>(model, product->result, z);
  ASSERT_TRUE(stest::postExpressions(model));
  // Lazy mode is on before the two narrowings, so their effect on the product can wait until x is
  // pulled.
  model.setFlag(SModel::kLazyMode);
  outer->result->setMax(9);
  z->setMin(5);
  model.setFlag(SModel::kPullFirst);
  // x's lazy listener narrows x from the product's result, which is first
  // brought up to date from the outer sum: product <= 9 - 5 = 4, x <= 4.
  EXPECT_TRUE(x->propagateLazyListeners());
  EXPECT_EQ(rangeOfVar(product->result), (SIntRange{1, 4}));
  // y is at least 1, so a product of at most 4 allows x up to 4 / 1 = 4.
  EXPECT_EQ(rangeOfVar(x), (SIntRange{1, 4}));
}

// --- brute-force oracle ---------------------------------------------------------------------

namespace sintbinarytest {

// The decisions made on one variable, kept apart from what propagation derives. The default bounds
// lie far outside the values that occur, at most 36 in size, so they exclude nothing.
struct BinAllowed {
  bool mustPresent = false;
  bool mustAbsent = false;
  std::int64_t lo = -1000;
  std::int64_t hi = 1000;
  // The value counts only for a present variable. With lo above hi only absence is admitted, and
  // with both flags set nothing is.
  bool admits(bool present, std::int64_t v) const {
    if (present) return !mustAbsent && lo <= v && v <= hi;
    return !mustPresent;
  }
};

// What the supported assignments say of one variable.
struct BinSupport {
  bool anyPresent = false;
  bool anyAbsent = false;
  // The bounds start crossed so that the first present value sets both. An absent case adds no
  // value, which leaves them crossed if the variable is never present.
  std::int64_t lo = 1000;
  std::int64_t hi = -1000;
  void add(bool present, std::int64_t v) {
    if (!present) {
      anyAbsent = true;
      return;
    }
    anyPresent = true;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
};

// Superset, and with exact set, equality of presence and bounds.
void checkBinaryVar(const char* name, const SIntegerVar* v, const BinSupport& s, bool exact) {
  SCOPED_TRACE(name);
  if (s.anyPresent) {
    // An assertion that fails here leaves only this function; the caller has to look for the
    // failure itself.
    ASSERT_FALSE(v->isAbsent());
    EXPECT_LE(v->getMin(), s.lo);
    EXPECT_GE(v->getMax(), s.hi);
  }
  if (s.anyAbsent) {
    EXPECT_FALSE(v->isPresent());
  }
  if (!exact) return;
  // Under exact, presence must be decided as soon as the supports agree on it: no present support
  // means absent, no absent support means present. This needs at least one support, which the
  // caller asserts first.
  EXPECT_EQ(v->isAbsent(), !s.anyPresent);
  EXPECT_EQ(v->isPresent(), !s.anyAbsent);
  if (s.anyPresent) {
    EXPECT_EQ(rangeOfVar(v), (SIntRange{s.lo, s.hi}));
  }
}

// Makes random narrowings on x, y or the result, and after each one enumerates the assignments the
// decisions still allow. Their projection is then compared with the variables: exactly for the
// sum, as a superset for the product.
void runBinaryOracle(bool sum, std::uint32_t seed) {
  std::mt19937 random(seed);
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  // Slightly wider than the reachable results, -12..12 for sums and -36..36 for products, so that
  // some bounds miss them altogether and others exclude nothing.
  const int resultSpan = sum ? 14 : 40;
  for (int trial = 0; trial < 500; ++trial) {
    SModel model;
    std::ostringstream text;
    text << (sum ? "sum" : "product") << " trial " << trial << ":";
    BinAllowed allowed[3];
    SIntegerVar* vars[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
      const bool optional = draw(0, 2) != 0;
      int a = draw(-6, 6);
      int b = draw(-6, 6);
      if (a > b) std::swap(a, b);
      vars[i] = model.createIntegerVar(optional, a, b);
      allowed[i].mustPresent = !optional;
      allowed[i].lo = a;
      allowed[i].hi = b;
      text << (i == 0 ? " x " : " y ") << (optional ? "optional " : "present ") << a << ".." << b;
    }
    SIntegerRangeBinaryExpr* e = nullptr;
    if (sum) e = buildBinary<SIntegerBinaryPlusExpr>(model, vars[0], vars[1]);
    else e = buildBinary<SIntegerBinaryTimesExpr>(model, vars[0], vars[1]);
    vars[2] = e->result;
    // The returned value is not needed, because the conflict is read from the model after the
    // enumeration.
    stest::postExpressions(model);
    text << "; posted";
    // Step 0 checks the state after posting alone; the six that follow each make one narrowing
    // first.
    for (int step = 0; step <= 6; ++step) {
      if (step > 0) {
        const int target = draw(0, 2);
        // Operation 0 sets absent, 1 sets present, the even 2 and 4 raise the minimum, and the odd
        // 3 and 5 lower the maximum. Bounds are therefore tried twice as often as presence.
        const int op = draw(0, 5);
        const char* name = target == 0 ? " x" : target == 1 ? " y" : " r";
        BinAllowed& a = allowed[target];
        SIntegerVar* v = vars[target];
        if (op == 0) {
          text << ";" << name << " absent";
          a.mustAbsent = true;
          v->setAbsent();
        } else if (op == 1) {
          text << ";" << name << " present";
          a.mustPresent = true;
          v->setPresent();
        } else {
          // Operand bounds reach one past the drawn -6..6 on each side, so a single step can also
          // rule out presence entirely.
          const std::int64_t bound = target == 2 ? draw(-resultSpan, resultSpan) : draw(-7, 7);
          if (op % 2 == 0) {
            text << ";" << name << " min " << bound;
            a.lo = std::max(a.lo, bound);
            v->setMin(bound);
          } else {
            text << ";" << name << " max " << bound;
            a.hi = std::min(a.hi, bound);
            v->setMax(bound);
          }
        }
      }
      SCOPED_TRACE(text.str());
      BinSupport support[3];
      std::size_t count = 0;
      for (bool px : {false, true}) {
        // An absent operand passes through once, with -6 as a placeholder that admits and add
        // ignore. A present one covers -6..6, the full span its range was drawn from.
        for (std::int64_t vx = -6; vx <= (px ? 6 : -6); ++vx) {
          if (!allowed[0].admits(px, vx)) continue;
          for (bool py : {false, true}) {
            for (std::int64_t vy = -6; vy <= (py ? 6 : -6); ++vy) {
              if (!allowed[1].admits(py, vy)) continue;
              // vr is computed in any case but has no meaning when pr is false; admits and add
              // then look at the presence alone.
              const bool pr = px && py;
              const std::int64_t vr = sum ? vx + vy : vx * vy;
              if (!allowed[2].admits(pr, vr)) continue;
              ++count;
              support[0].add(px, vx);
              support[1].add(py, vy);
              support[2].add(pr, vr);
            }
          }
        }
      }
      // A conflict is justified only if no assignment is left. The trial ends with it, since the
      // model is not restored.
      if (model.conflict != nullptr) {
        EXPECT_EQ(count, 0u) << "conflict with supported assignments left";
        break;
      }
      // The sum must notice each dead end. The product may miss one; its supports are then empty
      // and the superset checks below pass without testing anything.
      if (sum) {
        ASSERT_GT(count, 0u) << "no supported assignment but no conflict";
      }
      checkBinaryVar("x", vars[0], support[0], sum);
      checkBinaryVar("y", vars[1], support[1], sum);
      checkBinaryVar("r", vars[2], support[2], sum);
      // One failing trial is enough, and later steps would only repeat it. This also picks up
      // assertions that failed inside checkBinaryVar.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace sintbinarytest

TEST(SIntegerBinaryOracle, SumIsBoundsConsistent) { sintbinarytest::runBinaryOracle(true, 21); }
TEST(SIntegerBinaryOracle, ProductKeepsEverySupport) { sintbinarytest::runBinaryOracle(false, 22); }

}  // namespace vorlan
