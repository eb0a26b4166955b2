// The one-operand integer expressions: construction, the listed cases of
// narrowing both ways, presence, text, lazy and pull-first propagation, and
// a brute-force oracle: after posting and after random narrowings of the
// operand or the result, every assignment that satisfies the expression and
// the narrowings must still lie in the propagated domains.
#include "scheduling/expressions/integer/SIntegerExpr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/STestModel.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace sintexprtest {

// The arguments go in by value, and the expression is registered with the model right after it is
// created, since postExpressions takes nothing but the model. The returned pointer lets a test
// reach the concrete class, and the tests do not delete it.
template <class T, class... Args>
T* buildUnary(SModel& model, Args... args) {
  T* e = model.create<T>(args...);
  model.addExpression(e);
  return e;
}

// Bounds as one comparable value. Presence is left out, so a test that cares about it has to check
// isPresent or isAbsent as well.
SIntRange rangeOf(const SIntegerVar* v) { return SIntRange{v->getMin(), v->getMax()}; }

}  // namespace sintexprtest

using sintexprtest::buildUnary;
using sintexprtest::rangeOf;

// --- range helpers -------------------------------------------------------------

TEST(SIntegerUnaryRanges, AbsAndSquareRanges) {
  struct Case {
    SIntRange in, abs, square;
  };
  // A range that straddles zero starts at 0 and ends at the larger magnitude: -5..3 gives 0..5 and
  // 0..25. The empty range 1..-1 comes back unchanged. Squaring 4000000000 gives 1.6e19, above the
  // 64-bit maximum of about 9.2e18, so that bound has to become kSPlusInf instead of wrapping.
  const std::vector<Case> cases = {
      {{2, 5}, {2, 5}, {4, 25}},
      {{-5, -2}, {2, 5}, {4, 25}},
      {{-5, 3}, {0, 5}, {0, 25}},
      {{-2, 7}, {0, 7}, {0, 49}},
      {{0, 0}, {0, 0}, {0, 0}},
      {{1, -1}, {1, -1}, {1, -1}},
      {{kSMinusInf, -3}, {3, kSPlusInf}, {9, kSPlusInf}},
      {{kSMinusInf, kSPlusInf}, {0, kSPlusInf}, {0, kSPlusInf}},
      {{-4000000000, 4000000000}, {0, 4000000000}, {0, kSPlusInf}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in.min) + ".." + std::to_string(c.in.max));
    EXPECT_EQ(absRange(c.in), c.abs);
    EXPECT_EQ(squareRange(c.in), c.square);
  }
}

// --- value or default -----------------------------------------------------------

TEST(SIntegerValueExpr, UndecidedOperandKeepsTheHullWithTheDefault) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(true, 5, 9);
  auto* e = buildUnary<SIntegerValueExpr>(model, x, std::int64_t{0});
  ASSERT_TRUE(stest::postExpressions(model));
  // The result is present while the operand is still open, because an absent operand also yields a
  // value, the default.
  EXPECT_TRUE(e->result->isPresent());
  // The hull of 5..9 and the default 0 is 0..9. The values 1..4 cannot occur, but a range has no
  // way to leave them out.
  EXPECT_EQ(rangeOf(e->result), (SIntRange{0, 9}));
  x->setAbsent();
  EXPECT_EQ(rangeOf(e->result), (SIntRange{0, 0}));
  EXPECT_EQ(model.conflict, nullptr);
}

TEST(SIntegerValueExpr, ResultWithoutTheDefaultMakesTheOperandPresent) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(true, 5, 9);
  auto* e = buildUnary<SIntegerValueExpr>(model, x, std::int64_t{0});
  ASSERT_TRUE(stest::postExpressions(model));
  // A minimum of 6 rules out the default 0, so the value has to come from x. That decides the
  // presence of x and lets the bound pass through to it.
  e->result->setMin(6);
  EXPECT_TRUE(x->isPresent());
  EXPECT_EQ(rangeOf(x), (SIntRange{6, 9}));
  // With the operand present the default no longer widens the hull, so both variables now carry
  // the same range.
  x->setMax(7);
  EXPECT_EQ(rangeOf(e->result), (SIntRange{6, 7}));
}

TEST(SIntegerValueExpr, AbsentOperandAtConstructionGivesTheDefault) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(true, 5, 9);
  // Absence is decided before the expression exists and nothing is posted afterwards, so the
  // expected range must already be in place after creation and registration.
  x->setAbsent();
  auto* e = buildUnary<SIntegerValueExpr>(model, x, std::int64_t{-3});
  EXPECT_TRUE(e->result->isPresent());
  EXPECT_EQ(rangeOf(e->result), (SIntRange{-3, -3}));
}

// --- absolute value ----------------------------------------------------------------

TEST(SIntegerAbsExpr, RaisingTheResultMinCutsTheSideThatCannotReachIt) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, -5, 3);
  auto* e = buildUnary<SIntegerAbsExpr>(model, x);
  // Checked before posting: the first result range comes from building the expression, not from
  // propagation.
  EXPECT_EQ(rangeOf(e->result), (SIntRange{0, 5}));
  EXPECT_TRUE(e->result->isPresent());
  ASSERT_TRUE(stest::postExpressions(model));
  // On the positive side x reaches only 3, which is below 4, so that side goes entirely. What is
  // left is x <= -4, that is -5..-4.
  e->result->setMin(4);
  EXPECT_EQ(rangeOf(x), (SIntRange{-5, -4}));
  EXPECT_EQ(rangeOf(e->result), (SIntRange{4, 5}));
}

TEST(SIntegerAbsExpr, ResultRangeBoundsTheOperandWithoutHoles) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, -10, 10);
  auto* e = buildUnary<SIntegerAbsExpr>(model, x);
  ASSERT_TRUE(stest::postExpressions(model));
  // |x| in 2..6 means x in -6..-2 or 2..6. The gap -1..1 cannot be stored, so the hull -6..6
  // stays.
  e->result->setRange(2, 6);
  EXPECT_EQ(rangeOf(x), (SIntRange{-6, 6}));
  // The negative side would need x <= -2, which the new minimum -1 excludes. The minimum then
  // jumps over the gap to 2.
  x->setMin(-1);
  EXPECT_EQ(rangeOf(x), (SIntRange{2, 6}));
}

// --- square ------------------------------------------------------------------------

TEST(SIntegerSquareExpr, ResultWithoutASquareEmptiesOptionalOrFailsPresent) {
  for (bool optional : {true, false}) {
    SCOPED_TRACE(optional ? "optional" : "present");
    SModel model;
    SIntegerVar* x = model.createIntegerVar(optional, -10, 10);
    auto* e = buildUnary<SIntegerSquareExpr>(model, x);
    ASSERT_TRUE(stest::postExpressions(model));
    // No square lies in 5..8, since 2 * 2 = 4 and 3 * 3 = 9. An optional pair escapes by becoming
    // absent without a conflict, while a present operand has no way out and the model must report
    // one.
    e->result->setRange(5, 8);
    if (optional) {
      EXPECT_EQ(model.conflict, nullptr);
      EXPECT_TRUE(e->result->isAbsent());
      EXPECT_TRUE(x->isAbsent());
    } else {
      EXPECT_NE(model.conflict, nullptr);
    }
  }
}

TEST(SIntegerSquareExpr, ResultNarrowsToSquaresAndTheOperandToRoots) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, -10, 10);
  auto* e = buildUnary<SIntegerSquareExpr>(model, x);
  EXPECT_EQ(rangeOf(e->result), (SIntRange{0, 100}));
  ASSERT_TRUE(stest::postExpressions(model));
  // The result bounds move inward to real squares, 5 up to 9 and 20 down to 16. The roots are then
  // 3..4 on either side of zero, and their hull is -4..4.
  e->result->setRange(5, 20);
  EXPECT_EQ(rangeOf(e->result), (SIntRange{9, 16}));
  EXPECT_EQ(rangeOf(x), (SIntRange{-4, 4}));
  // Dropping the positive roots leaves -4..-3. The maximum lands on -3, not -1, because the result
  // minimum 9 still needs a magnitude of at least 3.
  x->setMax(-1);
  EXPECT_EQ(rangeOf(x), (SIntRange{-4, -3}));
}

// --- floor, ceiling, rounding ---------------------------------------------------------

TEST(SIntegerRoundingExprs, ResultBoundsTheFloatOperand) {
  // lo and hi are the operand bounds expected once the result is held to 3..5.
  struct Case {
    const char* name;
    double lo, hi;
  };
  // Each threshold is shifted by the tolerance 1e-6. For floor, a result of at most 5 means x
  // stays under 6, less the tolerance. For ceil, a result of at least 3 means x is above 2, plus
  // the tolerance. For round the thresholds are the half-integers 2.5 and 5.5, both lowered.
  const std::vector<Case> cases = {
      {"floor", 3 - 1e-6, 6 - 1e-6},
      {"ceil", 2 + 1e-6, 5 + 1e-6},
      {"round", 2.5 - 1e-6, 5.5 - 1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    SFloatVar* x = model.createFloatVar(false, -100.0, 100.0);
    SIntegerRangeExpr* e = nullptr;
    // The class is picked by the first letter of the name, so a new case needs a different initial
    // or another way to choose. With no match, e stays null.
    if (c.name[0] == 'f') e = buildUnary<SIntegerFloorExpr>(model, x);
    if (c.name[0] == 'c') e = buildUnary<SIntegerCeilExpr>(model, x);
    if (c.name[0] == 'r') e = buildUnary<SIntegerRoundExpr>(model, x);
    ASSERT_TRUE(stest::postExpressions(model));
    e->result->setRange(3, 5);
    // Exact comparison of doubles: the bound has to come out bit for bit as the expression in the
    // table does, so reordering the arithmetic that computes it can break this test.
    EXPECT_EQ(x->getMin(), c.lo);
    EXPECT_EQ(x->getMax(), c.hi);
    EXPECT_EQ(rangeOf(e->result), (SIntRange{3, 5}));
  }
}

TEST(SIntegerRoundingExprs, InfiniteResultBoundsSetNoFloatBound) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 2.5, kSInf);
  auto* e = buildUnary<SIntegerFloorExpr>(model, x);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(rangeOf(e->result), (SIntRange{2, kSPlusInf}));
  // The result minimum 2 asks only for x >= 2 - 1e-6, which is weaker than 2.5, so the operand
  // keeps its own bound. The infinite maximum must not be turned into a finite float.
  EXPECT_EQ(x->getMin(), 2.5);
  EXPECT_EQ(x->getMax(), kSInf);
  // Now floor(x) >= 3 is stronger than 2.5 and moves the minimum, while the open upper end stays
  // as it was.
  e->result->setMin(3);
  EXPECT_EQ(x->getMin(), 3 - 1e-6);
  EXPECT_EQ(x->getMax(), kSInf);
}

TEST(SIntegerRoundingExprs, FixedOperandUsesTheToleranceOfTheRounding) {
  struct Case {
    const char* name;
    double value;
    std::int64_t expected;
  };
  // A value within 1e-6 of a threshold counts as having reached it: 2.9999995 floors to 3, but
  // 2.999 is a thousandth away and floors to 2. Halves round up, toward plus infinity, so -2.5
  // gives -2 and not -3.
  const std::vector<Case> cases = {
      {"floor", 2.9999995, 3}, {"floor", 2.999, 2},  {"ceil", 3.0000005, 3},
      {"ceil", 3.001, 4},      {"round", 2.4999995, 3}, {"round", -2.5, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
    SModel model;
    SFloatVar* x = model.createFloatVar(false, c.value, c.value);
    SIntegerRangeExpr* e = nullptr;
    if (c.name[0] == 'f') e = buildUnary<SIntegerFloorExpr>(model, x);
    if (c.name[0] == 'c') e = buildUnary<SIntegerCeilExpr>(model, x);
    if (c.name[0] == 'r') e = buildUnary<SIntegerRoundExpr>(model, x);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(rangeOf(e->result), (SIntRange{c.expected, c.expected}));
  }
}

TEST(SIntegerRoundingExprs, ToleranceFixedOperandKeepsAnImageTheResultAllows) {
  // round(x) >= 0 puts x at or above -0.5 - 1e-6; x <= -0.5 then leaves a
  // range fixed by the float tolerance whose minimum reads as -1, while
  // x = -0.5 itself rounds to 0.
  SModel model;
  SFloatVar* x = model.createFloatVar(false, -1.5, 4.5);
  auto* e = buildUnary<SIntegerRoundExpr>(model, x);
  ASSERT_TRUE(stest::postExpressions(model));
  e->result->setMin(0);
  EXPECT_EQ(x->getMin(), -0.5 - 1e-6);
  x->setMax(-0.5);
  ASSERT_TRUE(x->isFixed());
  EXPECT_EQ(model.conflict, nullptr);
  // Taking -1 as the image would clash with the result minimum 0 and raise a conflict, although x
  // = -0.5 is still a valid solution.
  EXPECT_EQ(rangeOf(e->result), (SIntRange{0, 0}));
}

// --- presence, both ways, for every class that copies it ---------------------------

TEST(SIntegerUnaryPresence, PresenceFollowsTheOperandBothWays) {
  using Maker = std::function<SIntegerRangeExpr*(SModel&, SIntegerVar**, SFloatVar**)>;
  // Each maker fills one of the two operand pointers and leaves the other null, and the loop below
  // tells integer from float operands by that. The value-or-default class is absent from the list
  // because its result stays present even when the operand is not.
  const std::vector<std::pair<const char*, Maker>> makers = {
      {"abs",
       [](SModel& m, SIntegerVar** xi, SFloatVar**) {
         *xi = m.createIntegerVar(true, -3, 3);
         return buildUnary<SIntegerAbsExpr>(m, *xi);
       }},
      {"square",
       [](SModel& m, SIntegerVar** xi, SFloatVar**) {
         *xi = m.createIntegerVar(true, -3, 3);
         return buildUnary<SIntegerSquareExpr>(m, *xi);
       }},
      {"floor",
       [](SModel& m, SIntegerVar**, SFloatVar** xf) {
         *xf = m.createFloatVar(true, -3.0, 3.0);
         return buildUnary<SIntegerFloorExpr>(m, *xf);
       }},
      {"ceil",
       [](SModel& m, SIntegerVar**, SFloatVar** xf) {
         *xf = m.createFloatVar(true, -3.0, 3.0);
         return buildUnary<SIntegerCeilExpr>(m, *xf);
       }},
      {"round",
       [](SModel& m, SIntegerVar**, SFloatVar** xf) {
         *xf = m.createFloatVar(true, -3.0, 3.0);
         return buildUnary<SIntegerRoundExpr>(m, *xf);
       }},
  };
  // 0: operand absent, 1: operand present, 2: result absent, 3: result present.
  for (const auto& [name, make] : makers) {
    for (int what = 0; what < 4; ++what) {
      SCOPED_TRACE(std::string(name) + " case " + std::to_string(what));
      SModel model;
      SIntegerVar* xi = nullptr;
      SFloatVar* xf = nullptr;
      SIntegerRangeExpr* e = make(model, &xi, &xf);
      ASSERT_TRUE(stest::postExpressions(model));
      // Posting alone must not decide presence, otherwise the four cases would start from a
      // settled state and prove nothing.
      EXPECT_FALSE(e->result->isPresenceFixed());
      const bool absent = what == 0 || what == 2;
      if (what < 2) {
        if (xi != nullptr) absent ? xi->setAbsent() : xi->setPresent();
        if (xf != nullptr) absent ? xf->setAbsent() : xf->setPresent();
        // Narrowing one side has to show on the other at once, as the model is not in lazy mode
        // here.
        EXPECT_EQ(absent ? e->result->isAbsent() : e->result->isPresent(), true);
      } else {
        absent ? e->result->setAbsent() : e->result->setPresent();
        if (xi != nullptr) {
          EXPECT_TRUE(absent ? xi->isAbsent() : xi->isPresent());
        }
        if (xf != nullptr) {
          EXPECT_TRUE(absent ? xf->isAbsent() : xf->isPresent());
        }
      }
      EXPECT_EQ(model.conflict, nullptr);
    }
  }
}

// Covers the three starting states of an operand: present, absent and open. Nothing is posted, so
// the copy has to happen while the expression is built.
TEST(SIntegerUnaryPresence, ConstructionCopiesADecidedPresence) {
  SModel model;
  SIntegerVar* present = model.createIntegerVar(false, -3, 3);
  SIntegerVar* absent = model.createIntegerVar(true, -3, 3);
  absent->setAbsent();
  SIntegerVar* open = model.createIntegerVar(true, -3, 3);
  EXPECT_TRUE(buildUnary<SIntegerAbsExpr>(model, present)->result->isPresent());
  EXPECT_TRUE(buildUnary<SIntegerSquareExpr>(model, absent)->result->isAbsent());
  EXPECT_FALSE(buildUnary<SIntegerAbsExpr>(model, open)->result->isPresenceFixed());
}

// --- text ----------------------------------------------------------------------------------

TEST(SIntegerUnaryText, ShortAndVerboseForms) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(true, -3, 3);
  SFloatVar* f = model.createFloatVar(true, -3.0, 3.0);
  // The order of insertion matters: the exprKind checks at the end address the entries by index.
  std::vector<std::pair<SIntegerRangeExpr*, std::string>> cases;
  const std::string xs = x->print(false);
  const std::string fs = f->print(false);
  auto* value = buildUnary<SIntegerValueExpr>(model, x, std::int64_t{-7});
  cases.emplace_back(value, " = " + xs + " | -7");
  cases.emplace_back(buildUnary<SIntegerAbsExpr>(model, x), " = abs(" + xs + ")");
  cases.emplace_back(buildUnary<SIntegerSquareExpr>(model, x), " = " + xs + " ^ 2");
  cases.emplace_back(buildUnary<SIntegerFloorExpr>(model, f), " = floor(" + fs + ")");
  cases.emplace_back(buildUnary<SIntegerCeilExpr>(model, f), " = ceil(" + fs + ")");
  cases.emplace_back(buildUnary<SIntegerRoundExpr>(model, f), " = round(" + fs + ")");
  for (const auto& [e, tail] : cases) {
    const std::string head = "c" + std::to_string(e->id);
    EXPECT_EQ(e->print(false), head);
    const std::string verbose = e->print(true);
    ASSERT_EQ(verbose.rfind(head, 0), 0u) << verbose;
    const std::string rest = verbose.substr(head.size());
    // The amount of padding depends on how many objects the model holds, so this test accepts any
    // run of at least one space. The exact width is checked in the next test.
    const std::size_t spaces = rest.find_first_not_of(' ');
    ASSERT_GE(spaces, 1u) << verbose;
    EXPECT_EQ(rest.substr(spaces), e->result->print(false) + tail);
  }
  // The kinds are pinned as plain numbers, so renumbering them in the expression classes shows up
  // here.
  EXPECT_EQ(value->exprKind(), 0);
  EXPECT_EQ(cases[1].first->exprKind(), 4);
  EXPECT_EQ(cases[2].first->exprKind(), 5);
  EXPECT_EQ(cases[3].first->exprKind(), 6);
  EXPECT_EQ(cases[4].first->exprKind(), 7);
  EXPECT_EQ(cases[5].first->exprKind(), 8);
}

TEST(SIntegerUnaryText, PaddingFollowsTheObjectCount) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, -3, 3);
  auto* e = buildUnary<SIntegerAbsExpr>(model, x);
  while (model.objects.size() + model.staticObjects.size() < 120) model.createIntegerVar(false, 0, 1);
  // A total of 120 has three digits, which sets the column width. The fillers are added after the
  // expression, so the width must follow the count at the time of printing.
  ASSERT_EQ(model.objects.size() + model.staticObjects.size(), 120u);
  const std::string head = "c" + std::to_string(e->id);
  // Three digits for the count, less the digits of the id, plus one separating space: a one-digit
  // id is followed by 3 spaces, a two-digit id by 2.
  const std::size_t width = 3 - std::to_string(e->id).size() + 1;
  EXPECT_EQ(e->print(true), head + std::string(width, ' ') + e->result->print(false) + " = abs(" + x->print(false) + ")");
}

// --- lazy and pull-first modes ------------------------------------------------------------

TEST(SIntegerUnaryLazy, LazyModeWaitsForTheLazyListenersOrAFixedVariable) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, -5, 3);
  auto* e = buildUnary<SIntegerAbsExpr>(model, x);
  ASSERT_TRUE(stest::postExpressions(model));
  // Set after posting, so the initial propagation still runs in the normal way and only later
  // changes are held back.
  model.setFlag(SModel::kLazyMode);
  x->setMin(-2);
  // With x in -2..3 the result could already be 0..3, but it keeps the old 0..5 until someone asks
  // for it.
  EXPECT_EQ(rangeOf(e->result), (SIntRange{0, 5}));
  // Asking the result to run its lazy listeners is what pulls the pending change across.
  EXPECT_TRUE(e->result->propagateLazyListeners());
  EXPECT_EQ(rangeOf(e->result), (SIntRange{0, 3}));
  // Fixing the operand propagates right away even in lazy mode: the result becomes 2 without a
  // further call.
  x->setRange(-2, -2);
  EXPECT_EQ(rangeOf(e->result), (SIntRange{2, 2}));
  EXPECT_EQ(model.conflict, nullptr);
}

TEST(SIntegerUnaryLazy, PullFirstBringsTheResultUpToDateBeforeNarrowingTheOperand) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, -10, 10);
  auto* e = buildUnary<SIntegerSquareExpr>(model, x);
  ASSERT_TRUE(stest::postExpressions(model));
  model.setFlag(SModel::kLazyMode);
  e->result->setMax(20);
  // The new result maximum would allow only -4..4, but the operand stays stale while lazy mode is
  // on.
  EXPECT_EQ(rangeOf(x), (SIntRange{-10, 10}));
  model.setFlag(SModel::kPullFirst);
  // The request is made on the operand, yet both sides end up current: x shrinks to -4..4, and the
  // result maximum drops from 20 to 16, the largest square it can still take.
  EXPECT_TRUE(x->propagateLazyListeners());
  EXPECT_EQ(rangeOf(x), (SIntRange{-4, 4}));
  EXPECT_EQ(rangeOf(e->result), (SIntRange{0, 16}));
}

// --- brute-force oracle ---------------------------------------------------------------------

namespace sintexprtest {

// What the narrowings applied so far allow of one variable.
struct Allowed {
  bool mustPresent = false;
  bool mustAbsent = false;
  double lo = -1e18;
  double hi = 1e18;
  // Value bounds count only for a present variable; an absent one is refused just when presence
  // was demanded. If both flags are set, neither branch admits anything, so no assignment survives
  // and a conflict is the right outcome.
  bool admits(bool present, double v) const {
    if (present) return !mustAbsent && lo <= v && v <= hi;
    return !mustPresent;
  }
};

// One assignment: operand and result presence and values.
struct Tuple {
  // vx means nothing when px is false, and vr means nothing when pr is false.
  bool px;
  double vx;
  bool pr;
  std::int64_t vr;
};

enum class UnaryKind { Value, Abs, Square, Floor, Ceil, Round };

const char* unaryName(UnaryKind k) {
  switch (k) {
    case UnaryKind::Value: return "value";
    case UnaryKind::Abs: return "abs";
    case UnaryKind::Square: return "square";
    case UnaryKind::Floor: return "floor";
    case UnaryKind::Ceil: return "ceil";
    case UnaryKind::Round: return "round";
  }
  return "?";
}

bool isFloatKind(UnaryKind k) { return k == UnaryKind::Floor || k == UnaryKind::Ceil || k == UnaryKind::Round; }

// The result of the expression for an operand assignment.
void unaryImage(UnaryKind k, std::int64_t d, bool px, double vx, bool& pr, std::int64_t& vr) {
  // Value is the one kind whose result is present with an absent operand; for the others the
  // result copies the presence.
  pr = k == UnaryKind::Value || px;
  vr = 0;
  if (!px) {
    if (k == UnaryKind::Value) vr = d;
    return;
  }
  // The integer kinds get whole candidates, so the cast loses nothing. The float kinds ignore iv
  // and work on vx.
  const auto iv = static_cast<std::int64_t>(vx);
  switch (k) {
    case UnaryKind::Value: vr = iv; break;
    case UnaryKind::Abs: vr = iv < 0 ? -iv : iv; break;
    case UnaryKind::Square: vr = iv * iv; break;
    // The float images use the project's own rounding helpers, so the oracle tests propagation
    // against them and does not test the helpers themselves.
    case UnaryKind::Floor: vr = floorToInt64(vx); break;
    case UnaryKind::Ceil: vr = ceilToInt64(vx); break;
    case UnaryKind::Round: vr = floorToInt64(vx + 0.5); break;
  }
}

// The float operand's candidate values: quarter steps and points just off
// the integers and half-integers, away from the rounding thresholds. The
// ranges and narrowings of the operand use quarter steps only: bounds a few
// millionths apart would make the operand fixed by the float tolerance,
// where it reads as one value and a conflict may drop values the grid holds.
std::vector<double> floatGrid() {
  std::vector<double> grid;
  for (int k = -24; k <= 24; ++k) grid.push_back(k * 0.25);
  for (int k = -6; k <= 6; ++k) {
    // Around each integer and half-integer the offsets fall on both sides of the 1e-6 tolerance:
    // 5e-7 is within it, 2e-6 beyond it. Points outside the operand's drawn range, such as 6.5 +
    // 2e-6, are later dropped by Allowed::admits.
    for (double base : {static_cast<double>(k), k + 0.5}) {
      for (double off : {-2e-6, -5e-7, 5e-7, 2e-6}) grid.push_back(base + off);
    }
  }
  return grid;
}

// State of one random run. Exactly one of xi and xf is set, depending on the kind. ax and ar
// record independently of the model what the narrowings allow for operand and result, and text
// collects the steps so that a failure can be replayed by hand.
struct UnaryTrial {
  SModel model;
  UnaryKind kind;
  std::int64_t d = 0;
  SIntegerVar* xi = nullptr;
  SFloatVar* xf = nullptr;
  SIntegerRangeExpr* e = nullptr;
  Allowed ax, ar;
  std::ostringstream text;

  bool xAbsent() const { return xi != nullptr ? xi->isAbsent() : xf->isAbsent(); }
  bool xPresent() const { return xi != nullptr ? xi->isPresent() : xf->isPresent(); }
  double xMin() const { return xi != nullptr ? static_cast<double>(xi->getMin()) : xf->getMin(); }
  double xMax() const { return xi != nullptr ? static_cast<double>(xi->getMax()) : xf->getMax(); }
};

// Lists the assignments that satisfy both the expression and the recorded narrowings, then demands
// that the model still holds each one. The check works in one direction: a domain left too wide
// passes, so tight bounds have to be covered by the hand-written cases above.
void checkUnarySupport(UnaryTrial& t, const std::vector<double>& allCandidates) {
  SCOPED_TRACE(t.text.str());
  // A float operand whose range lies within the fixing tolerance is one
  // value, the one its rounding reads: the maximum for floor, the minimum
  // for ceil and round.
  std::vector<double> fixedValue;
  if (t.xf != nullptr && t.model.conflict == nullptr && !t.xf->isAbsent() && t.xf->isFixed()) {
    fixedValue.push_back(t.kind == UnaryKind::Floor ? t.xf->getMax() : t.xf->getMin());
  }
  const std::vector<double>& candidates = fixedValue.empty() ? allCandidates : fixedValue;
  std::vector<Tuple> support;
  for (bool px : {false, true}) {
    for (double vx : candidates) {
      if (!t.ax.admits(px, vx)) continue;
      Tuple tuple{px, vx, false, 0};
      unaryImage(t.kind, t.d, px, vx, tuple.pr, tuple.vr);
      if (t.ar.admits(tuple.pr, static_cast<double>(tuple.vr))) support.push_back(tuple);
      // An absent operand has no value, so a single tuple stands for all candidates.
      if (!px) break;
    }
  }
  // A conflict is right only when no assignment is left. The domains are not compared afterwards.
  if (t.model.conflict != nullptr) {
    EXPECT_TRUE(support.empty()) << "conflict with " << support.size() << " assignments left";
    return;
  }
  for (const Tuple& s : support) {
    std::ostringstream out;
    // With the default six digits 3.000002 would print as 3, hiding the very offset that made the
    // case fail.
    out.precision(17);
    out << " x ";
    if (s.px) out << s.vx << " in [" << t.xMin() << ", " << t.xMax() << "]";
    else out << "absent";
    out << " r ";
    if (s.pr) out << s.vr << " in [" << t.e->result->getMin() << ", " << t.e->result->getMax() << "]";
    else out << "absent";
    const std::string what = out.str();
    if (s.px) {
      EXPECT_TRUE(!t.xAbsent() && t.xMin() <= s.vx && s.vx <= t.xMax()) << "operand lost" << what;
    } else {
      // Losing absence means the operand was forced present although leaving it out is still a
      // solution.
      EXPECT_FALSE(t.xPresent()) << "operand absence lost" << what;
    }
    if (s.pr) {
      EXPECT_TRUE(!t.e->result->isAbsent() && t.e->result->getMin() <= s.vr && s.vr <= t.e->result->getMax())
          << "result lost" << what;
    } else {
      EXPECT_FALSE(t.e->result->isPresent()) << "result absence lost" << what;
    }
  }
}

// The seed is fixed, so a failing trial comes back on every run with the same standard library.
// Another library may map the generator's output to different draws, because the distribution's
// algorithm is not standardised.
void runUnaryOracle(UnaryKind kind, std::uint32_t seed) {
  std::mt19937 random(seed);
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const std::vector<double> grid = floatGrid();
  std::vector<double> integers;
  for (int v = -6; v <= 6; ++v) integers.push_back(v);
  const std::vector<double>& candidates = isFloatKind(kind) ? grid : integers;
  // Operands lie in -6..6, so results reach 36 for squares and 6 in magnitude otherwise. The spans
  // go a little further, so that some narrowings have no effect and others empty the domain.
  const int resultSpan = kind == UnaryKind::Square ? 40 : 8;
  for (int trialIndex = 0; trialIndex < 400; ++trialIndex) {
    UnaryTrial t;
    t.kind = kind;
    t.text.precision(17);
    const bool optional = draw(0, 2) != 0;
    t.text << unaryName(kind) << " trial " << trialIndex << ": x " << (optional ? "optional" : "present");
    if (isFloatKind(kind)) {
      double a = draw(-24, 24) * 0.25;
      double b = draw(-24, 24) * 0.25;
      if (a > b) std::swap(a, b);
      t.xf = t.model.createFloatVar(optional, a, b);
      // The starting range counts as the first narrowing. ar starts open, because at this point
      // the result is limited by the expression alone.
      t.ax.lo = a;
      t.ax.hi = b;
      t.text << " [" << a << ", " << b << "]";
    } else {
      int a = draw(-6, 6);
      int b = draw(-6, 6);
      if (a > b) std::swap(a, b);
      t.xi = t.model.createIntegerVar(optional, a, b);
      t.ax.lo = a;
      t.ax.hi = b;
      t.text << " [" << a << ", " << b << "]";
    }
    t.ax.mustPresent = !optional;
    switch (kind) {
      case UnaryKind::Value:
        t.d = draw(-6, 6);
        t.text << " d " << t.d;
        t.e = buildUnary<SIntegerValueExpr>(t.model, t.xi, t.d);
        break;
      case UnaryKind::Abs: t.e = buildUnary<SIntegerAbsExpr>(t.model, t.xi); break;
      case UnaryKind::Square: t.e = buildUnary<SIntegerSquareExpr>(t.model, t.xi); break;
      case UnaryKind::Floor: t.e = buildUnary<SIntegerFloorExpr>(t.model, t.xf); break;
      case UnaryKind::Ceil: t.e = buildUnary<SIntegerCeilExpr>(t.model, t.xf); break;
      case UnaryKind::Round: t.e = buildUnary<SIntegerRoundExpr>(t.model, t.xf); break;
    }
    // The return value is not used: posting may fail legitimately, and the check below judges
    // model.conflict against the remaining assignments.
    stest::postExpressions(t.model);
    t.text << "; posted";
    checkUnarySupport(t, candidates);
    for (int step = 0; step < 6 && t.model.conflict == nullptr; ++step) {
      const bool onResult = draw(0, 1) == 0;
      // 0 sets absent, 1 sets present, and 2 to 5 move a bound, the minimum for even numbers and
      // the maximum for odd ones. Bounds are therefore drawn twice as often as presence.
      const int op = draw(0, 5);
      Allowed& a = onResult ? t.ar : t.ax;
      if (op == 0) {
        t.text << (onResult ? "; r" : "; x") << " absent";
        a.mustAbsent = true;
        if (onResult) t.e->result->setAbsent();
        else if (t.xi != nullptr) t.xi->setAbsent();
        else t.xf->setAbsent();
      } else if (op == 1) {
        t.text << (onResult ? "; r" : "; x") << " present";
        a.mustPresent = true;
        if (onResult) t.e->result->setPresent();
        else if (t.xi != nullptr) t.xi->setPresent();
        else t.xf->setPresent();
      } else {
        const bool isMin = op % 2 == 0;
        double v;
        if (onResult) v = draw(-resultSpan, resultSpan);
        else if (t.xf != nullptr) v = draw(-28, 28) * 0.25;
        else v = draw(-7, 7);
        t.text << (onResult ? "; r" : "; x") << (isMin ? " min " : " max ") << v;
        // The record tightens just as a domain does: with lo at 2, a drawn minimum of 1 changes
        // nothing.
        if (isMin) a.lo = std::max(a.lo, v);
        else a.hi = std::min(a.hi, v);
        if (onResult) {
          const auto iv = static_cast<std::int64_t>(v);
          isMin ? t.e->result->setMin(iv) : t.e->result->setMax(iv);
        } else if (t.xi != nullptr) {
          const auto iv = static_cast<std::int64_t>(v);
          isMin ? t.xi->setMin(iv) : t.xi->setMax(iv);
        } else {
          isMin ? t.xf->setMin(v) : t.xf->setMax(v);
        }
      }
      checkUnarySupport(t, candidates);
      // EXPECT failures inside the helper do not stop this function, so it leaves at the first bad
      // step to keep one fault from being reported hundreds of times.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace sintexprtest

// Each kind has a test and a seed of its own, so a failure names the expression class and can be
// rerun alone.
TEST(SIntegerUnaryOracle, ValueKeepsEverySupport) { sintexprtest::runUnaryOracle(sintexprtest::UnaryKind::Value, 11); }
TEST(SIntegerUnaryOracle, AbsKeepsEverySupport) { sintexprtest::runUnaryOracle(sintexprtest::UnaryKind::Abs, 12); }
TEST(SIntegerUnaryOracle, SquareKeepsEverySupport) { sintexprtest::runUnaryOracle(sintexprtest::UnaryKind::Square, 13); }
TEST(SIntegerUnaryOracle, FloorKeepsEverySupport) { sintexprtest::runUnaryOracle(sintexprtest::UnaryKind::Floor, 14); }
TEST(SIntegerUnaryOracle, CeilKeepsEverySupport) { sintexprtest::runUnaryOracle(sintexprtest::UnaryKind::Ceil, 15); }
TEST(SIntegerUnaryOracle, RoundKeepsEverySupport) { sintexprtest::runUnaryOracle(sintexprtest::UnaryKind::Round, 16); }

}  // namespace vorlan
