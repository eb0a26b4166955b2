// Comparisons of one operand with a constant: the documented edge cases,
// the exact texts, the widening helpers, the lazy and pull-first paths, and
// brute-force oracles on small random domains. The integer and enumerated
// forms must leave every variable at exactly the hull (the value set for
// the enumerated one) of the assignments that remain possible; the float
// forms are checked against their exact semantics, b = (x <= c) with the
// excluded side starting at the next double beyond c.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/Interval.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/bool/SBoolExprs.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {
namespace sboolcsttest {

// Creates the comparison and registers it with the model, so that a later stest::postExpressions
// call covers it. The tests that look only at construction call model.create directly instead.
template <class T, class X, class C>
T* postCompare(SModel& model, X* x, C c) {
  T* e = model.create<T>(x, c);
  model.addExpression(e);
  return e;
}

// Looks at the value alone. A result of unknown truth can still have its presence fixed or open,
// so presence needs its own check.
bool isUndecided(const SIntegerVar* b) { return b->getMin() == 0 && b->getMax() == 1; }

}  // namespace sboolcsttest

using sboolcsttest::isUndecided;
using sboolcsttest::postCompare;

// --- construction, kinds and texts ------------------------------------------------

TEST(SBoolCstExprConstruction, ResultIsAnOptionalBooleanTiedToTheOperandPresence) {
  SModel model;
  SIntegerRangeVar* present = model.createIntegerVar(false, 0, 9);
  SIntegerRangeVar* open = model.createIntegerVar(true, 0, 9);
  SIntegerRangeVar* absent = model.createIntegerVar(true, 0, 9);
  // Absence is fixed before the comparison exists, so the last result has to be born absent.
  // Nothing is posted in this test: the tie between the presences must hold from construction on.
  absent->setAbsent();
  auto* a = model.create<SBoolIntegerEqCstExpr>(present, 3);
  auto* b = model.create<SBoolIntegerLeCstExpr>(open, 3);
  auto* c = model.create<SBoolIntegerGeCstExpr>(absent, 3);
  EXPECT_TRUE(a->result->isPresent());
  EXPECT_TRUE(isUndecided(a->result));
  EXPECT_FALSE(b->result->isPresenceFixed());
  EXPECT_TRUE(c->result->isAbsent());
  EXPECT_EQ(a->result->definingExpression(), a);
  EXPECT_FALSE(a->result->hasFlag(sflag::kDecision));
  EXPECT_EQ(a->exprType(), SExprType::Boolean);
  EXPECT_FALSE(a->isDynamic());
}

TEST(SBoolCstExprConstruction, KindsFollowTheClassTable) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 9);
  SIntegerEnumVar* e = model.createEnumVar(false, 0, 9);
  SFloatRangeVar* f = model.createFloatVar(false, 0, 9);
  EXPECT_EQ(model.create<SBoolIntegerEqCstExpr>(x, 1)->exprKind(), 0);
  EXPECT_EQ(model.create<SBoolEnumEqCstExpr>(e, 1)->exprKind(), 1);
  EXPECT_EQ(model.create<SBoolIntegerLeCstExpr>(x, 1)->exprKind(), 2);
  EXPECT_EQ(model.create<SBoolFloatLeCstExpr>(f, 1.0)->exprKind(), 3);
  EXPECT_EQ(model.create<SBoolIntegerGeCstExpr>(x, 1)->exprKind(), 4);
  EXPECT_EQ(model.create<SBoolFloatGeCstExpr>(f, 1.0)->exprKind(), 5);
}

TEST(SBoolCstExprPrint, VerboseFormsWriteTheComparison) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, -5, 9);
  SIntegerEnumVar* e = model.createEnumVar(false, 0, 9);
  SFloatRangeVar* f = model.createFloatVar(false, 0, 9);
  auto* eq = postCompare<SBoolIntegerEqCstExpr>(model, x, -4);
  auto* en = postCompare<SBoolEnumEqCstExpr>(model, e, 7);
  auto* le = postCompare<SBoolIntegerLeCstExpr>(model, x, 3);
  auto* ge = postCompare<SBoolIntegerGeCstExpr>(model, x, 3);
  auto* fle = postCompare<SBoolFloatLeCstExpr>(model, f, 2.5);
  auto* fge = postCompare<SBoolFloatGeCstExpr>(model, f, 1.0 / 3.0);
  const std::string xs = x->print(false);
  const std::string es = e->print(false);
  const std::string fs = f->print(false);
  // Rebuilds the start of the line from the expression's own id and padding, so the expected texts
  // stay right whatever numbers the model hands out.
  auto head = [&](const SIntegerBoolExpr* expr) {
    return "c" + std::to_string(expr->id) + sObjectPrintPadding(*expr) + expr->result->print(false);
  };
  EXPECT_EQ(eq->print(false), "c" + std::to_string(eq->id));
  EXPECT_EQ(eq->print(true), head(eq) + " = (" + xs + " == -4)");
  EXPECT_EQ(en->print(true), head(en) + " = (" + es + " == 7)");
  EXPECT_EQ(le->print(true), head(le) + " = (" + xs + " <= 3)");
  // Greater-or-equal is printed with the constant first, as 3 <= x, not as x >= 3.
  EXPECT_EQ(ge->print(true), head(ge) + " = (3 <= " + xs + ")");
  EXPECT_EQ(fle->print(true), head(fle) + " = (" + fs + " <= 2.5)");
  // The constant is printed with six significant digits, so the text of 1/3 cannot be read back as
  // the same double.
  EXPECT_EQ(fge->print(true), head(fge) + " = (0.333333 <= " + fs + ")");
}

// --- widening -----------------------------------------------------------------

TEST(SBoolCstExprWidening, MovesOutwardsAbsolutelyNearZeroAndRelativelyBeyond) {
  // The relative factor. Dividing by k moves a positive value up and multiplying moves it down;
  // for a negative value the two swap, as the rows for 100 and -100 show.
  const double k = 1.0 - 2e-8;
  struct Case {
    double v, up, down;
  };
  // At 0.5 the step is a plain 2e-8. At 100 it grows with the value: 100 / k is about 100.000002
  // and 100 * k is 99.999998.
  const Case cases[] = {
      {0.0, 2e-8, -2e-8},        {0.5, 0.5 + 2e-8, 0.5 - 2e-8}, {-0.5, -0.5 + 2e-8, -0.5 - 2e-8},
      {1.0, 1.0 / k, 1.0 - 2e-8}, {-1.0, -1.0 + 2e-8, -1.0 / k}, {100.0, 100.0 / k, 100.0 * k},
      {-100.0, -100.0 * k, -100.0 / k}, {k, k + 2e-8, k - 2e-8}, {-k, -k + 2e-8, -k - 2e-8},
  };
  for (const Case& c : cases) {
    // The comparison tolerates a few units in the last place, because the table may round
    // differently from the helper. The strict checks after it make sure that each value really
    // moved outwards.
    EXPECT_DOUBLE_EQ(widenUp(c.v), c.up) << c.v;
    EXPECT_DOUBLE_EQ(widenDown(c.v), c.down) << c.v;
    EXPECT_GT(widenUp(c.v), c.v);
    EXPECT_LT(widenDown(c.v), c.v);
  }
  const double inf = std::numeric_limits<double>::infinity();
  // Infinite bounds must stay where they are, in both directions, and a NaN must stay a NaN. It
  // needs isnan because a NaN is not equal even to itself.
  EXPECT_EQ(widenUp(inf), inf);
  EXPECT_EQ(widenUp(-inf), -inf);
  EXPECT_EQ(widenDown(inf), inf);
  EXPECT_EQ(widenDown(-inf), -inf);
  EXPECT_TRUE(std::isnan(widenUp(std::nan(""))));
  EXPECT_TRUE(std::isnan(widenDown(std::nan(""))));
}

// --- documented edge cases ------------------------------------------------------

TEST(SBoolCstExprEdges, IntegerEqualityExcludesTheConstantAtEitherEnd) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 4, 9);
  auto* e = postCompare<SBoolIntegerEqCstExpr>(model, x, 4);
  SIntegerRangeVar* y = model.createIntegerVar(false, 2, 8);
  auto* f = postCompare<SBoolIntegerEqCstExpr>(model, y, 5);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_TRUE(isUndecided(e->result));
  // The constant 4 is the lower end of x, so a false result can cut it off at once, and the call
  // itself reports success.
  EXPECT_TRUE(e->result->setMax(0));
  EXPECT_EQ(x->getRange(), (SIntRange{5, 9}));

  // Here 5 lies inside [2, 8] and a range cannot hold a hole, so nothing moves yet. The exclusion
  // has to be remembered: when the maximum later comes down to 5, it must go on to 4.
  f->result->setMax(0);
  EXPECT_EQ(y->getRange(), (SIntRange{2, 8}));
  y->setMax(5);
  EXPECT_EQ(y->getRange(), (SIntRange{2, 4}));
  // This fixes y at 4, which differs from the constant, so the false result agrees and no conflict
  // may appear.
  y->setMin(4);
  EXPECT_EQ(y->getRange(), (SIntRange{4, 4}));
  EXPECT_EQ(model.conflict, nullptr);
}

TEST(SBoolCstExprEdges, FixedOperandOnTheConstantContradictsAFalseResult) {
  for (bool optional : {false, true}) {
    SModel model;
    SIntegerRangeVar* x = model.createIntegerVar(false, 0, 9);
    auto* e = postCompare<SBoolIntegerEqCstExpr>(model, x, 7);
    // Only z changes with the loop. It is fixed on the constant from the start, so its comparison
    // is already true after posting, while x reaches 7 by a later narrowing.
    SIntegerRangeVar* z = model.createIntegerVar(optional, 7, 7);
    auto* g = postCompare<SBoolIntegerEqCstExpr>(model, z, 7);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_TRUE(isUndecided(e->result));
    x->setRange(7, 7);
    EXPECT_EQ(e->result->getMin(), 1);
    EXPECT_EQ(g->result->getMin(), 1);
    // A false result contradicts z = 7. An optional pair escapes by becoming absent together; a
    // present pair has no way out and must report a conflict.
    g->result->setMax(0);
    if (optional) {
      EXPECT_TRUE(g->result->isAbsent());
      EXPECT_TRUE(z->isAbsent());
      EXPECT_EQ(model.conflict, nullptr);
    } else {
      EXPECT_NE(model.conflict, nullptr);
    }
  }
}

TEST(SBoolCstExprEdges, EnumeratedEqualityRemovesTheValueInTheMiddle) {
  SModel model;
  SIntegerEnumVar* x = model.createEnumVarFromValues(SEnumDomain(std::vector<std::int64_t>{1, 3, 5}));
  x->setPresent();
  auto* e = postCompare<SBoolEnumEqCstExpr>(model, x, 3);
  // The value 3 lies between 1 and 5 but is not in the set, so the comparison is false right after
  // posting, even though the presence of y is still open.
  SIntegerEnumVar* y = model.createEnumVarFromValues(SEnumDomain(std::vector<std::int64_t>{1, 5}));
  auto* f = postCompare<SBoolEnumEqCstExpr>(model, y, 3);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_TRUE(isUndecided(e->result));
  EXPECT_EQ(f->result->getMax(), 0);
  EXPECT_FALSE(f->result->isPresenceFixed());
  // Unlike a range, an enumerated operand can lose 3 from the middle at once, and its bounds 1 and
  // 5 do not move.
  e->result->setMax(0);
  EXPECT_FALSE(x->domain().contains(3));
  EXPECT_TRUE(x->domain().contains(1));
  EXPECT_TRUE(x->domain().contains(5));
  EXPECT_EQ(x->getRange(), (SIntRange{1, 5}));
  // Removing every other value makes the comparison true.
  SModel second;
  SIntegerEnumVar* z = second.createEnumVarFromValues(SEnumDomain(std::vector<std::int64_t>{1, 3, 5}));
  auto* g = postCompare<SBoolEnumEqCstExpr>(second, z, 3);
  ASSERT_TRUE(stest::postExpressions(second));
  // After this 3 and 5 remain, so both answers are possible; removing 5 as well leaves only the
  // constant.
  z->removeValue(1);
  EXPECT_TRUE(isUndecided(g->result));
  z->removeValue(5);
  EXPECT_EQ(g->result->getMin(), 1);
}

TEST(SBoolCstExprEdges, IntegerOrderComparisons) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  // The upper bound equals the constant, so x <= 10 holds for every value and is true at posting.
  // With 9 a single value, 10, breaks the comparison, and that is where a false result sends y.
  auto* at10 = postCompare<SBoolIntegerLeCstExpr>(model, x, 10);
  SIntegerRangeVar* y = model.createIntegerVar(false, 0, 10);
  auto* at9 = postCompare<SBoolIntegerLeCstExpr>(model, y, 9);
  SIntegerRangeVar* z = model.createIntegerVar(false, 0, 10);
  auto* ge = postCompare<SBoolIntegerGeCstExpr>(model, z, 4);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(at10->result->getMin(), 1);
  EXPECT_TRUE(isUndecided(at9->result));
  at9->result->setMax(0);
  EXPECT_EQ(y->getRange(), (SIntRange{10, 10}));
  // False for z >= 4 means at most 3, so the upper bound becomes the constant minus one.
  ge->result->setMax(0);
  EXPECT_EQ(z->getRange(), (SIntRange{0, 3}));
}

TEST(SBoolCstExprEdges, FloatOrderExcludesFromTheNextDouble) {
  struct Case {
    double c;
    double expectedMin;
  };
  // Above 2.5 the excluded side starts at the neighbouring double. Above 0 it starts at the
  // smallest normal double, not at the far smaller subnormal that std::nextafter would give.
  const Case cases[] = {{2.5, std::nextafter(2.5, 10.0)}, {0.0, 2.2250738585072014e-308}};
  for (const Case& k : cases) {
    SModel model;
    SFloatRangeVar* x = model.createFloatVar(false, -5.0, 5.0);
    auto* e = postCompare<SBoolFloatLeCstExpr>(model, x, k.c);
    ASSERT_TRUE(stest::postExpressions(model));
    e->result->setMax(0);
    EXPECT_EQ(x->getMin(), k.expectedMin) << k.c;
    EXPECT_EQ(x->getMax(), 5.0);
  }
  SModel model;
  // The range of a ends exactly on the constant, which still satisfies <=, so the answer is true.
  // The range of b starts just above it, so the answer is false.
  SFloatRangeVar* a = model.createFloatVar(false, 1.0, 2.5);
  SFloatRangeVar* b = model.createFloatVar(false, 2.5000001, 3.0);
  SFloatRangeVar* g = model.createFloatVar(false, -1.0, 1.0);
  auto* ea = postCompare<SBoolFloatLeCstExpr>(model, a, 2.5);
  auto* eb = postCompare<SBoolFloatLeCstExpr>(model, b, 2.5);
  auto* eg = postCompare<SBoolFloatGeCstExpr>(model, g, 0.0);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(ea->result->getMin(), 1);
  EXPECT_EQ(eb->result->getMax(), 0);
  eg->result->setMax(0);
  // Below 0 the excluded side ends at minus the smallest normal double, the mirror of the case
  // above.
  EXPECT_EQ(g->getMax(), -2.2250738585072014e-308);
}

TEST(SBoolCstExprEdges, AbsenceTravelsBothWaysAndOpenPresenceStillDecides) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 5);
  auto* e = postCompare<SBoolIntegerLeCstExpr>(model, x, 2);
  SIntegerRangeVar* y = model.createIntegerVar(true, 0, 5);
  auto* f = postCompare<SBoolIntegerGeCstExpr>(model, y, 2);
  // No value from 3 to 5 equals 2, so the result is known to be false while its presence is still
  // open.
  SIntegerRangeVar* z = model.createIntegerVar(true, 3, 5);
  auto* g = postCompare<SBoolIntegerEqCstExpr>(model, z, 2);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_FALSE(g->result->isPresenceFixed());
  EXPECT_EQ(g->result->getMax(), 0);

  // The three steps cover different directions: absence from operand to result, absence from
  // result to operand, then presence from result to operand.
  x->setAbsent();
  EXPECT_TRUE(e->result->isAbsent());
  f->result->setAbsent();
  EXPECT_TRUE(y->isAbsent());
  // Becoming absent through its result must leave the bounds of y alone.
  EXPECT_EQ(y->getRange(), (SIntRange{0, 5}));
  g->result->setPresent();
  EXPECT_TRUE(z->isPresent());
  EXPECT_EQ(model.conflict, nullptr);
}

// --- lazy mode and pull-first ---------------------------------------------------

TEST(SBoolCstExprLazy, LazyListenersBringTheResultAndTheOperandUpToDate) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  auto* e = postCompare<SBoolIntegerLeCstExpr>(model, x, 5);
  ASSERT_TRUE(stest::postExpressions(model));
  // The flag is set after posting, so the first propagation runs normally and only the later
  // changes are lazy.
  model.setFlag(SModel::kLazyMode);
  x->setMax(4);
  // Bounds listeners stay silent in lazy mode: the result is pulled.
  EXPECT_TRUE(isUndecided(e->result));
  // The call asks the result to catch up with x, whose maximum of 4 already makes x <= 5 true.
  EXPECT_TRUE(e->result->propagateLazyListeners());
  EXPECT_EQ(e->result->getMin(), 1);

  SModel second;
  SIntegerRangeVar* y = second.createIntegerVar(false, 0, 10);
  auto* f = postCompare<SBoolIntegerGeCstExpr>(second, y, 5);
  ASSERT_TRUE(stest::postExpressions(second));
  second.setFlag(SModel::kLazyMode);
  f->result->setMin(1);  // fixed: the fixed listener narrows y
  EXPECT_EQ(y->getRange(), (SIntRange{5, 10}));
}

TEST(SBoolCstExprLazy, PullFirstReadsAnUpToDateResult) {
  // The same narrowing runs with and without the pull-first flag, both in lazy mode, so any
  // difference comes from that flag alone.
  for (bool pullFirst : {false, true}) {
    SModel model;
    SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
    auto* e = postCompare<SBoolIntegerLeCstExpr>(model, x, 5);
    ASSERT_TRUE(stest::postExpressions(model));
    model.setFlag(SModel::kLazyMode);
    if (pullFirst) model.setFlag(SModel::kPullFirst);
    x->setMax(3);
    // With pull-first the call brings the result up to date before answering, and x <= 3 proves x
    // <= 5. Without it the call returns false and the minimum stays at the stale 0.
    EXPECT_EQ(e->propagateResult(), pullFirst);
    EXPECT_EQ(e->result->getMin(), pullFirst ? 1 : 0);
  }
}

// --- brute force: integer and enumerated forms ----------------------------------

namespace sboolcsttest {

// The random test casts a number from 0 to 3 to this type, so a new form also needs a wider draw
// there and a case in each switch.
enum class IntForm { Eq, Le, Ge, EnumEq };

// What a variable may still be: absent and/or one of the listed values.
struct Shadow {
  bool canAbsent = true;
  bool canPresent = true;
  std::vector<std::int64_t> values;

  void keep(std::int64_t lo, std::int64_t hi) {
    std::vector<std::int64_t> kept;
    for (std::int64_t v : values) {
      if (v >= lo && v <= hi) kept.push_back(v);
    }
    values = kept;
    // A variable without values cannot be present, though it may still be absent. Keeping 3 to 100
    // of 1 and 2, for example, leaves absence as the only choice.
    if (values.empty()) canPresent = false;
  }
};

// Must be called before posting, while the domains still show just the starting choices. An absent
// variable may list values here, but supportOf ignores them because canPresent is false.
Shadow shadowOf(const SIntegerVar* v, const SIntegerEnumVar* asEnum) {
  Shadow s;
  s.canAbsent = !v->isPresent();
  s.canPresent = !v->isAbsent();
  for (std::int64_t k = v->getMin(); k <= v->getMax(); ++k) {
    if (asEnum == nullptr || asEnum->domain().contains(k)) s.values.push_back(k);
  }
  return s;
}

bool holds(IntForm form, std::int64_t v, std::int64_t c) {
  switch (form) {
    case IntForm::Eq:
    case IntForm::EnumEq: return v == c;
    case IntForm::Le: return v <= c;
    case IntForm::Ge: return c <= v;
  }
  return false;
}

struct Support {
  bool empty = true;
  bool xAbsent = false, xPresent = false, bAbsent = false, bPresent = false;
  std::vector<std::int64_t> xValues;
  // Both start outside 0 to 1 and the wrong way round, so the first supported result replaces
  // them: for b = 1 the minimum becomes 1 and the maximum becomes 1.
  std::int64_t bMin = 2, bMax = -1;
};

// Finds what can still be part of a solution, where x and b are both absent or both present. For x
// <= 2 with x in 1, 2, 3 and b fixed to 0, only 3 has support, so xValues is 3 and both bounds of
// b are 0.
Support supportOf(IntForm form, std::int64_t c, const Shadow& xs, const Shadow& bs) {
  Support s;
  if (xs.canAbsent && bs.canAbsent) {
    s.empty = false;
    s.xAbsent = s.bAbsent = true;
  }
  if (xs.canPresent && bs.canPresent) {
    for (std::int64_t v : xs.values) {
      const std::int64_t b = holds(form, v, c) ? 1 : 0;
      bool allowed = false;
      for (std::int64_t w : bs.values) allowed = allowed || w == b;
      if (!allowed) continue;
      s.empty = false;
      s.xPresent = s.bPresent = true;
      // The shadow lists its values in ascending order, so these stay sorted as well, and the
      // checks can use the first and last as the expected bounds.
      s.xValues.push_back(v);
      s.bMin = std::min(s.bMin, b);
      s.bMax = std::max(s.bMax, b);
    }
  }
  return s;
}

std::string shadowText(const Shadow& s) {
  std::ostringstream out;
  out << (s.canAbsent ? "a" : "") << (s.canPresent ? "p" : "") << "{";
  for (std::int64_t v : s.values) out << " " << v;
  out << " }";
  return out.str();
}

}  // namespace sboolcsttest

TEST(SBoolCstExprOracle, IntegerAndEnumeratedFormsReachTheSupportExactly) {
  using namespace sboolcsttest;
  std::mt19937 rng(20261229);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int checks = 0;
  for (int instance = 0; instance < 6000; ++instance) {
    const IntForm form = static_cast<IntForm>(pick(0, 3));
    const bool optional = pick(0, 1) == 1;
    const std::int64_t lo = pick(-6, 6);
    const std::int64_t hi = pick(static_cast<int>(lo), 6);
    // The constant can lie one beyond either end of the widest operand, so comparisons that are
    // true or false from the start also occur.
    const std::int64_t c = pick(-7, 7);
    SModel model;
    SIntegerVar* x = nullptr;
    SIntegerEnumVar* ex = nullptr;
    if (form == IntForm::EnumEq) {
      ex = model.createEnumVar(optional, lo, hi);
      // The two ends are kept, so the set is never empty and its bounds are still lo and hi.
      for (std::int64_t v = lo + 1; v < hi; ++v) {
        if (pick(0, 2) == 0) ex->removeValue(v);
      }
      x = ex;
    } else {
      x = model.createIntegerVar(optional, lo, hi);
    }
    if (optional && pick(0, 5) == 0) x->setPresent();
    if (optional && pick(0, 9) == 0) x->setAbsent();
    SIntegerBoolExpr* e = nullptr;
    switch (form) {
      case IntForm::Eq: e = postCompare<SBoolIntegerEqCstExpr>(model, x, c); break;
      case IntForm::Le: e = postCompare<SBoolIntegerLeCstExpr>(model, x, c); break;
      case IntForm::Ge: e = postCompare<SBoolIntegerGeCstExpr>(model, x, c); break;
      // This form takes the enumerated pointer, since it has to remove single values; the others
      // accept x through its base type.
      case IntForm::EnumEq: e = postCompare<SBoolEnumEqCstExpr>(model, ex, c); break;
    }
    SIntegerVar* b = e->result;
    if (pick(0, 3) == 0) b->setMin(1);
    if (pick(0, 3) == 0) b->setMax(0);
    if (pick(0, 5) == 0) b->setPresent();
    // The snapshots come after the early narrowings and before posting, so they hold the exact
    // starting point of the propagation under test.
    Shadow xs = shadowOf(x, ex);
    Shadow bs = shadowOf(b, nullptr);
    std::ostringstream trace;
    trace << "form " << static_cast<int>(form) << " c " << c << " x " << shadowText(xs) << " b " << shadowText(bs);
    const bool posted = stest::postExpressions(model);
    // Step 0 checks the state after posting, and each later step checks one more narrowing, up to
    // six.
    for (int step = 0;; ++step) {
      const Support s = supportOf(form, c, xs, bs);
      SCOPED_TRACE(trace.str());
      ++checks;
      // When no solution is left the model must have noticed it, so a missed conflict fails here
      // just as a false one fails below. Nothing can be checked after a conflict, so the run ends.
      if (s.empty) {
        EXPECT_NE(model.conflict, nullptr);
        break;
      }
      ASSERT_EQ(model.conflict, nullptr);
      // The answer of the posting call is relevant only to step 0; later steps rely on the
      // conflict check alone.
      ASSERT_TRUE(posted || step > 0);
      EXPECT_EQ(x->isPresent(), !s.xAbsent);
      EXPECT_EQ(x->isAbsent(), !s.xPresent);
      EXPECT_EQ(b->isPresent(), !s.bAbsent);
      EXPECT_EQ(b->isAbsent(), !s.bPresent);
      if (s.xPresent) {
        EXPECT_EQ(x->getMin(), s.xValues.front());
        EXPECT_EQ(x->getMax(), s.xValues.back());
        if (ex != nullptr) {
          // Checking every integer between the ends catches a value that should have gone as well
          // as one that should have stayed. Values outside are already ruled out by the two bounds
          // checks.
          for (std::int64_t v = s.xValues.front(); v <= s.xValues.back(); ++v) {
            const bool supported = std::find(s.xValues.begin(), s.xValues.end(), v) != s.xValues.end();
            EXPECT_EQ(ex->domain().contains(v), supported) << v;
          }
        }
        EXPECT_EQ(b->getMin(), s.bMin);
        EXPECT_EQ(b->getMax(), s.bMax);
      }
      if (step == 6 || ::testing::Test::HasFailure()) break;
      // One random narrowing of the operand or of the result; presence
      // decisions are rarer, as they often end a run in a conflict.
      const bool onX = pick(0, 1) == 0;
      const int roll = pick(0, 9);
      // Rolls 0 to 3 and 4 to 7 give the two narrowings of the value, 8 gives absence and 9 gives
      // presence, so each presence decision has one chance in ten.
      const int op = roll < 4 ? 0 : roll < 8 ? 1 : roll == 8 ? 2 : 3;
      if (onX) {
        // Bounds near the constant are where the comparisons cut.
        const std::int64_t v = pick(0, 1) == 0 ? pick(-7, 7) : c + pick(-1, 1);
        switch (op) {
          // The limits 100 and -100 act as infinity, far outside any value drawn here. The real
          // variable and its shadow must receive the same narrowing, or the oracle would blame the
          // propagation for a slip in the test.
          case 0: x->setMin(v); xs.keep(v, 100); trace << " | x>=" << v; break;
          case 1: x->setMax(v); xs.keep(-100, v); trace << " | x<=" << v; break;
          case 2: x->setAbsent(); xs.canPresent = false; trace << " | x absent"; break;
          default: x->setPresent(); xs.canAbsent = false; trace << " | x present"; break;
        }
      } else {
        switch (op) {
          case 0: b->setMin(1); bs.keep(1, 1); trace << " | b true"; break;
          case 1: b->setMax(0); bs.keep(0, 0); trace << " | b false"; break;
          case 2: b->setAbsent(); bs.canPresent = false; trace << " | b absent"; break;
          default: b->setPresent(); bs.canAbsent = false; trace << " | b present"; break;
        }
      }
      // With neither presence left there is no solution, and the next round expects a conflict.
      if (!xs.canPresent && !xs.canAbsent) xs.values.clear();
    }
    if (::testing::Test::HasFailure()) break;
  }
  // Requires more than three checks per instance on average, so the test cannot pass by running
  // into conflicts at once.
  EXPECT_GT(checks, 20000);
}

// --- brute force: float forms ---------------------------------------------------

TEST(SBoolCstExprOracle, FloatFormsMatchTheirExactSemantics) {
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // A grid of halves with points one double away from each of them.
  std::vector<double> grid;
  for (int k = -6; k <= 6; ++k) {
    // Each half from -3 to 3 adds three neighbouring points, with the half itself in the middle,
    // so position 3 * i + 1 of the grid is always an exact half.
    const double v = k / 2.0;
    grid.push_back(std::nextafter(v, -10.0));
    grid.push_back(v);
    grid.push_back(std::nextafter(v, 10.0));
  }
  auto gridValue = [&] { return grid[static_cast<std::size_t>(pick(0, static_cast<int>(grid.size()) - 1))]; };
  for (int instance = 0; instance < 2000; ++instance) {
    const bool le = pick(0, 1) == 0;
    const bool optional = pick(0, 1) == 1;
    double lo = gridValue(), hi = gridValue();
    // The two draws may come in either order. They may also be equal, which gives an operand fixed
    // from the start.
    if (hi < lo) std::swap(lo, hi);
    // Picks the middle point of a triple, so the constant is an exact half and the operand's
    // bounds can fall on it or one double to either side.
    const double c = grid[static_cast<std::size_t>(pick(0, 12)) * 3 + 1];
    SModel model;
    SFloatRangeVar* x = model.createFloatVar(optional, lo, hi);
    // The two comparison classes are different types, so both branches are cast to their common
    // base.
    SIntegerBoolExpr* e = le ? static_cast<SIntegerBoolExpr*>(postCompare<SBoolFloatLeCstExpr>(model, x, c))
                             : static_cast<SIntegerBoolExpr*>(postCompare<SBoolFloatGeCstExpr>(model, x, c));
    std::ostringstream trace;
    // Seventeen digits tell any two doubles apart; with fewer, a bound and its neighbour would
    // look the same in the trace.
    trace.precision(17);
    trace << (le ? "x <= " : "x >= ") << c << " x [" << lo << ", " << hi << "]" << (optional ? " optional" : "");
    // At this point only the operand's range is restricted, and each value in it gives some
    // result, so posting cannot fail.
    ASSERT_TRUE(stest::postExpressions(model)) << trace.str();
    SIntegerVar* b = e->result;
    // What the narrowings applied so far leave possible.
    double slo = lo, shi = hi;
    // Absence needs both flags. A present operand therefore rules it out from the start, even
    // though the flag of b begins as true.
    bool xMayBeAbsent = optional, bTrueAllowed = true, bFalseAllowed = true, bMayBeAbsent = true;
    for (int step = 0; step < 5; ++step) {
      SCOPED_TRACE(trace.str());
      // The assignments the narrowings leave: x at a grid point of the
      // shadow range with b true when it satisfies the comparison, b false
      // when it lies beyond the next double past c; or both absent.
      auto truthHolds = [&](double v) { return le ? v <= c : c <= v; };
      // Not simply the opposite of truthHolds: a point strictly between c and the next double used
      // by the comparison would satisfy neither, and the loops below then ask nothing of it.
      auto falsityHolds = [&](double v) { return le ? v >= nextUp(c) : v <= nextDown(c); };
      bool anyAssignment = xMayBeAbsent && bMayBeAbsent;
      for (double v : grid) {
        if (v < slo || v > shi) continue;
        anyAssignment = anyAssignment || (bTrueAllowed && truthHolds(v)) || (bFalseAllowed && falsityHolds(v));
      }
      // A conflict is wrong if even one grid assignment remains. The reverse is not demanded,
      // because x may still take a value between grid points that the oracle does not see.
      if (model.conflict != nullptr) {
        EXPECT_FALSE(anyAssignment);
        break;
      }
      // An absent result can be neither true nor false, whatever bounds it still shows.
      const bool canTrue = b->getMax() == 1 && !b->isAbsent();
      const bool canFalse = b->getMin() == 0 && !b->isAbsent();
      EXPECT_EQ(x->isPresent(), b->isPresent());
      EXPECT_EQ(x->isAbsent(), b->isAbsent());
      if (xMayBeAbsent && bMayBeAbsent) {
        EXPECT_FALSE(x->isPresent());
      }
      // Every remaining assignment is still allowed by the domains.
      for (double v : grid) {
        if (v < slo || v > shi) continue;
        const bool keptTrue = bTrueAllowed && truthHolds(v);
        const bool keptFalse = bFalseAllowed && falsityHolds(v);
        if (!keptTrue && !keptFalse) continue;
        EXPECT_FALSE(x->isAbsent()) << v;
        EXPECT_TRUE(v >= x->getMin() && v <= x->getMax()) << v;
        // One surviving reading of the point is enough: the result must still allow true where the
        // comparison holds, or false where it fails.
        EXPECT_TRUE((keptTrue && canTrue) || (keptFalse && canFalse)) << v;
      }
      if (!x->isAbsent()) {
        const double xlo = x->getMin(), xhi = x->getMax();
        if (le) {
          // Ties the result to the operand's bounds in both directions. With c = 2.5 and x in [1,
          // 2.5] true is possible and false is not; raising the maximum by one double makes false
          // possible again.
          EXPECT_EQ(canTrue, xlo <= c);
          EXPECT_EQ(canFalse, xhi > c);
          if (!canFalse) {
            EXPECT_LE(xhi, c);
          }
          if (!canTrue) {
            // Once true is ruled out, x must start at the next double or later; stopping at c
            // itself would keep a value for which the comparison holds.
            EXPECT_GE(xlo, nextUp(c));
          }
        } else {
          // The same four rules with the ends swapped: for c <= x the upper bound decides whether
          // true is possible and the lower bound whether false is.
          EXPECT_EQ(canTrue, xhi >= c);
          EXPECT_EQ(canFalse, xlo < c);
          if (!canFalse) {
            EXPECT_GE(xlo, c);
          }
          if (!canTrue) {
            EXPECT_LE(xhi, nextDown(c));
          }
        }
      }
      if (::testing::Test::HasFailure()) break;
      // Six equally likely narrowings, none of which asks for absence directly; it can still
      // follow when an optional pair runs out of values.
      const int op = pick(0, 5);
      const double v = gridValue();
      switch (op) {
        // The expected range is the intersection of all requests so far, kept apart from the
        // bounds the model computes. A request weaker than the current bound changes nothing,
        // hence the max.
        case 0: x->setMin(v); slo = std::max(slo, v); trace << " | x>=" << v; break;
        case 1: x->setMax(v); shi = std::min(shi, v); trace << " | x<=" << v; break;
        case 2: b->setMin(1); bFalseAllowed = false; trace << " | b true"; break;
        case 3: b->setMax(0); bTrueAllowed = false; trace << " | b false"; break;
        case 4: b->setPresent(); bMayBeAbsent = false; trace << " | b present"; break;
        default: x->setPresent(); xMayBeAbsent = false; trace << " | x present"; break;
      }
    }
    // Stops at the first failing instance, so the output shows one trace instead of many that
    // follow from the same cause.
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace vorlan
