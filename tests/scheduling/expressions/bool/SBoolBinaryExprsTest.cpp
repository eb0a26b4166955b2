// Comparisons of two variables: the presence guard read from the logical
// network, the documented edge cases, the texts, the lazy and pull-first
// paths, and brute-force oracles. Propagation must never lose an assignment
// that the narrowings applied so far still allow (integer pairs over every
// value, float pairs over a grid of doubles whose pairs are either within
// the comparison tolerance or far apart), and a conflict must mean that no
// assignment is left.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/bool/SBoolBinaryExprs.h"

namespace vorlan {
namespace sboolbintest {

// Creates the expression and registers it with the model; stest::postExpressions must still run
// afterwards for it to propagate. Tests that look only at construction call model.create directly
// instead.
template <class T, class X>
T* postPair(SModel& model, X* x, X* y) {
  T* e = model.create<T>(x, y);
  model.addExpression(e);
  return e;
}

// Looks at the bounds alone, so it says nothing about whether the result is present. Its callers
// check presence separately where it matters.
bool undecided(const SIntegerVar* b) { return b->getMin() == 0 && b->getMax() == 1; }

// Makes the two presences equivalent in the logical network: either both variables exist or
// neither does. Both variables need a network node, so callers pass optional variables or test the
// nodes first.
void linkPresences(SModel& model, SIntegerVar* x, SIntegerVar* y) {
  model.logNet->addEquivalence(SLogNet::literal(x->logNetNode(), true), SLogNet::literal(y->logNetNode(), true));
}

}  // namespace sboolbintest

using sboolbintest::postPair;
using sboolbintest::undecided;

// --- construction, kinds, texts -------------------------------------------------

TEST(SBoolBinaryConstruction, ResultPresentExactlyWhenBothOperandsAre) {
  SModel model;
  SIntegerRangeVar* p = model.createIntegerVar(false, 0, 5);
  SIntegerRangeVar* q = model.createIntegerVar(false, 0, 5);
  SIntegerRangeVar* open = model.createIntegerVar(true, 0, 5);
  SIntegerRangeVar* gone = model.createIntegerVar(true, 0, 5);
  // Has to come before the expressions are created, because the test expects the third result to
  // be absent from construction on.
  gone->setAbsent();
  // None of the three expressions is added to the model or posted, so the checks below see what
  // construction alone settles. Result presence follows the operands: present with present gives
  // present, present with open stays open, and one absent operand is enough for absent.
  auto* both = model.create<SBoolBinaryIntegerEqExpr>(p, q);
  auto* one = model.create<SBoolBinaryIntegerLeExpr>(p, open);
  auto* dead = model.create<SBoolBinaryIntegerLtExpr>(open, gone);
  EXPECT_TRUE(both->result->isPresent());
  EXPECT_FALSE(one->result->isPresenceFixed());
  EXPECT_TRUE(dead->result->isAbsent());
  EXPECT_TRUE(undecided(both->result));
  // The implication flags stay false before posting, even though both operands are present. Code
  // that reads them must not expect them to be filled in at construction.
  EXPECT_FALSE(both->firstImpliesSecond);
  EXPECT_FALSE(both->secondImpliesFirst);
  EXPECT_EQ(both->result->definingExpression(), both);
}

TEST(SBoolBinaryConstruction, KindsAndTexts) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 5);
  SIntegerRangeVar* y = model.createIntegerVar(false, 0, 5);
  SFloatRangeVar* f = model.createFloatVar(false, 0, 5);
  SFloatRangeVar* g = model.createFloatVar(false, 0, 5);
  struct Row {
    // The common base pointer lets integer and float comparisons share one table.
    SIntegerBoolExpr* e;
    int kind;
    std::string form;
  };
  // The expected texts are built from the operands' own print output, so this test does not depend
  // on how variables are named.
  const std::string xs = x->print(false), ys = y->print(false), fs = f->print(false), gs = g->print(false);
  const Row rows[] = {
      {postPair<SBoolBinaryIntegerEqExpr>(model, x, y), 6, " = (" + xs + " == " + ys + ")"},
      {postPair<SBoolBinaryIntegerLeExpr>(model, x, y), 10, " = (" + xs + " <= " + ys + ")"},
      {postPair<SBoolBinaryIntegerLtExpr>(model, x, y), 11, " = (" + xs + " < " + ys + ")"},
      {postPair<SBoolBinaryFloatEqExpr>(model, f, g), 9, " = (" + fs + " == " + gs + ")"},
      {postPair<SBoolBinaryFloatLeExpr>(model, f, g), 12, " = (" + fs + " <= " + gs + ")"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.e->exprKind(), r.kind);
    // The short form is only "c" and the id. The long form adds padding, the result's short text
    // and the comparison.
    EXPECT_EQ(r.e->print(false), "c" + std::to_string(r.e->id));
    EXPECT_EQ(r.e->print(true),
              "c" + std::to_string(r.e->id) + sObjectPrintPadding(*r.e) + r.e->result->print(false) + r.form);
  }
}

// --- the presence guard ---------------------------------------------------------

TEST(SBoolBinaryPresence, EquivalentPresencesLetTheResultNarrowBothOperands) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 9);
  SIntegerRangeVar* y = model.createIntegerVar(true, 4, 20);
  // Linked before posting, so that the equivalence is already in the network when the guard flags
  // are determined.
  sboolbintest::linkPresences(model, x, y);
  auto* e = postPair<SBoolBinaryIntegerEqExpr>(model, x, y);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_TRUE(e->firstImpliesSecond);
  EXPECT_TRUE(e->secondImpliesFirst);
  // Forcing equality intersects 0..9 with 4..20, leaving 4..9 on both sides. This is allowed while
  // both presences are open, because neither operand can exist without the other. The setter
  // propagates at once, with no separate call.
  e->result->setMin(1);
  EXPECT_FALSE(x->isPresenceFixed());
  EXPECT_EQ(x->getRange(), (SIntRange{4, 9}));
  EXPECT_EQ(y->getRange(), (SIntRange{4, 9}));
}

// An operand may be narrowed only if its own presence implies that of its partner. Here x is
// always there but y may be absent, and then the comparison puts no demand on x.
TEST(SBoolBinaryPresence, OnlyTheOperandWhosePartnerIsPresentIsNarrowed) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 9);
  SIntegerRangeVar* y = model.createIntegerVar(true, 4, 20);
  auto* e = postPair<SBoolBinaryIntegerLeExpr>(model, x, y);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_FALSE(e->firstImpliesSecond);
  EXPECT_FALSE(e->mayNarrowFirst());
  EXPECT_TRUE(e->mayNarrowSecond());
  // With x at most 9, y can be at most 8, so 4..20 becomes 4..8. Without the guard x would also
  // rise to 5..9, wrongly losing 0..4 for the case where y is absent.
  e->result->setMax(0);  // y < x where y exists
  EXPECT_EQ(x->getRange(), (SIntRange{0, 9}));
  EXPECT_EQ(y->getRange(), (SIntRange{4, 8}));
  EXPECT_FALSE(y->isPresenceFixed());

  SModel second;
  SIntegerRangeVar* u = second.createIntegerVar(false, 0, 9);
  SIntegerRangeVar* v = second.createIntegerVar(true, 4, 20);
  auto* f = postPair<SBoolBinaryIntegerEqExpr>(second, u, v);
  ASSERT_TRUE(stest::postExpressions(second));
  // The same asymmetry for equality: v shrinks to 4..9 by intersection with u, while u keeps 0..3
  // because v may still turn out absent.
  f->result->setMin(1);
  EXPECT_EQ(u->getRange(), (SIntRange{0, 9}));
  EXPECT_EQ(v->getRange(), (SIntRange{4, 9}));
  EXPECT_FALSE(v->isPresenceFixed());
}

TEST(SBoolBinaryPresence, ExclusivePresencesKillTheResultAtAttach) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 9);
  SIntegerRangeVar* y = model.createIntegerVar(true, 0, 9);
  // If x is present then y is absent, so the two can never be compared and the result has no state
  // in which it exists.
  model.logNet->addImplication(SLogNet::literal(x->logNetNode(), true), SLogNet::literal(y->logNetNode(), false));
  auto* e = postPair<SBoolBinaryIntegerEqExpr>(model, x, y);
  SFloatRangeVar* f = model.createFloatVar(true, 0, 9);
  SFloatRangeVar* g = model.createFloatVar(true, 0, 9);
  model.logNet->addImplication(SLogNet::literal(f->logNetNode(), true), SLogNet::literal(g->logNetNode(), false));
  auto* h = postPair<SBoolBinaryFloatLeExpr>(model, f, g);
  // Counted after all variables and expressions exist, so the later comparison shows only what
  // posting itself adds. A result that is dead at posting must register nothing, neither in the
  // model nor on its operands.
  const std::size_t listenersBefore = model.listeners.size();
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_TRUE(e->result->isAbsent());
  EXPECT_TRUE(h->result->isAbsent());
  EXPECT_EQ(model.listeners.size(), listenersBefore);
  EXPECT_TRUE(x->boundsListeners.empty());
  // Killing the result must not decide the operands: x may still exist on its own.
  EXPECT_FALSE(x->isPresenceFixed());
}

TEST(SBoolBinaryPresence, AbsentResultRemovesThePartnerOfAPresentOperand) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 9);
  SIntegerRangeVar* y = model.createIntegerVar(true, 0, 9);
  auto* e = postPair<SBoolBinaryIntegerLtExpr>(model, x, y);
  SIntegerRangeVar* u = model.createIntegerVar(true, 0, 9);
  SIntegerRangeVar* v = model.createIntegerVar(true, 0, 9);
  auto* f = postPair<SBoolBinaryIntegerLtExpr>(model, u, v);
  ASSERT_TRUE(stest::postExpressions(model));
  // The result is absent only when at least one operand is. As x is present, the missing one must
  // be y.
  e->result->setAbsent();
  EXPECT_TRUE(y->isAbsent());
  EXPECT_TRUE(x->isPresent());
  // The opposite direction: a present result needs both operands, so two open presences are fixed
  // by one call.
  f->result->setPresent();
  EXPECT_TRUE(u->isPresent());
  EXPECT_TRUE(v->isPresent());
  EXPECT_EQ(model.conflict, nullptr);
}

// --- documented edge cases ------------------------------------------------------

TEST(SBoolBinaryEdges, IntegerEquality) {
  struct Case {
    SIntRange x, y;
    int setResult;  // -1 none, 0 false, 1 true
    int expectedMin, expectedMax;
    SIntRange xAfter, yAfter;
  };
  // Disjoint ranges decide false and equal fixed values decide true without help. A true result
  // intersects, so 1..5 and 3..9 give 3..5. A false result against a fixed 5 can only trim an end:
  // 5..8 becomes 6..8 and 2..5 becomes 2..4, but 2..8 stays whole because a range cannot hold a
  // hole.
  const Case cases[] = {
      {{1, 5}, {6, 9}, -1, 0, 0, {1, 5}, {6, 9}},  {{3, 3}, {3, 3}, -1, 1, 1, {3, 3}, {3, 3}},
      {{1, 5}, {3, 9}, 1, 1, 1, {3, 5}, {3, 5}},   {{5, 8}, {5, 5}, 0, 0, 0, {6, 8}, {5, 5}},
      {{2, 8}, {5, 5}, 0, 0, 0, {2, 8}, {5, 5}},   {{5, 5}, {2, 5}, 0, 0, 0, {5, 5}, {2, 4}},
  };
  for (const Case& c : cases) {
    SModel model;
    SIntegerRangeVar* x = model.createIntegerVar(false, c.x.min, c.x.max);
    SIntegerRangeVar* y = model.createIntegerVar(false, c.y.min, c.y.max);
    auto* e = postPair<SBoolBinaryIntegerEqExpr>(model, x, y);
    ASSERT_TRUE(stest::postExpressions(model));
    // With setResult at -1 neither call is made, so those rows test what posting alone derives.
    if (c.setResult == 1) e->result->setMin(1);
    if (c.setResult == 0) e->result->setMax(0);
    SCOPED_TRACE(std::to_string(c.x.min) + ".." + std::to_string(c.x.max) + " vs " + std::to_string(c.y.min) + ".." +
                 std::to_string(c.y.max));
    EXPECT_EQ(e->result->getMin(), c.expectedMin);
    EXPECT_EQ(e->result->getMax(), c.expectedMax);
    EXPECT_EQ(x->getRange(), c.xAfter);
    EXPECT_EQ(y->getRange(), c.yAfter);
  }
}

TEST(SBoolBinaryEdges, IntegerOrderAndStrictOrder) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 4);
  SIntegerRangeVar* y = model.createIntegerVar(false, 4, 9);
  auto* le = postPair<SBoolBinaryIntegerLeExpr>(model, x, y);
  SIntegerRangeVar* u = model.createIntegerVar(false, 0, 4);
  SIntegerRangeVar* v = model.createIntegerVar(false, 4, 9);
  auto* lt = postPair<SBoolBinaryIntegerLtExpr>(model, u, v);
  ASSERT_TRUE(stest::postExpressions(model));
  // The largest x, 4, is not above the smallest y, 4, so the non-strict order is already certain.
  // The strict order on the same ranges stays open: 0 < 4 holds but 4 < 4 does not.
  EXPECT_EQ(le->result->getMin(), 1);
  EXPECT_TRUE(undecided(lt->result));
  // Denying u < v means u >= v. That lifts u to at least 4 and lowers v to at most 4, leaving one
  // value each.
  lt->result->setMax(0);
  EXPECT_EQ(u->getRange(), (SIntRange{4, 4}));
  EXPECT_EQ(v->getRange(), (SIntRange{4, 4}));
}

TEST(SBoolBinaryEdges, FloatEqualityTolerance) {
  struct Case {
    double y;
    int expectedMin, expectedMax;
  };
  // A gap wider than the widening decides false before near equality is
  // looked at.
  const Case cases[] = {{1.00000001, 1, 1}, {1.0000005, 0, 0}, {1.0, 1, 1}, {1.5, 0, 0}};
  // Both operands are fixed, so posting has to decide every case. A gap of 1e-8 counts as equal,
  // while 5e-7 is already different.
  for (const Case& c : cases) {
    SModel model;
    SFloatRangeVar* x = model.createFloatVar(false, 1.0, 1.0);
    SFloatRangeVar* y = model.createFloatVar(false, c.y, c.y);
    auto* e = postPair<SBoolBinaryFloatEqExpr>(model, x, y);
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(e->result->getMin(), c.expectedMin) << c.y;
    EXPECT_EQ(e->result->getMax(), c.expectedMax) << c.y;
    EXPECT_EQ(model.conflict, nullptr);
  }
  SModel model;
  SFloatRangeVar* x = model.createFloatVar(false, -10.0, 10.0);
  SFloatRangeVar* y = model.createFloatVar(false, 2.0, 3.0);
  auto* e = postPair<SBoolBinaryFloatEqExpr>(model, x, y);
  ASSERT_TRUE(stest::postExpressions(model));
  // x is cut to y's range plus a margin that grows with the value: 4e-8 below 2 and 6e-8 above 3.
  // The 1e-12 allowance is far smaller than either margin, so a missing margin would fail. y lies
  // well inside x and must keep its exact bounds.
  e->result->setMin(1);
  EXPECT_NEAR(x->getMin(), 1.99999996, 1e-12);
  EXPECT_NEAR(x->getMax(), 3.00000006, 1e-12);
  EXPECT_EQ(y->getMin(), 2.0);
  EXPECT_EQ(y->getMax(), 3.0);
}

TEST(SBoolBinaryEdges, FloatEqualityFalseKeepsClearOfAFixedPoint) {
  SModel model;
  SFloatRangeVar* x = model.createFloatVar(false, 2.0, 5.0);
  SFloatRangeVar* y = model.createFloatVar(false, 2.0, 2.0);
  auto* e = postPair<SBoolBinaryFloatEqExpr>(model, x, y);
  ASSERT_TRUE(stest::postExpressions(model));
  // Moving the lower bound only just past 2.0 would leave values that still count as equal to y.
  // The bound therefore jumps to widenUp(2.0), compared exactly because the test calls the same
  // function. The far end, 5.0, has no reason to move.
  e->result->setMax(0);
  EXPECT_EQ(x->getMin(), widenUp(2.0));
  EXPECT_EQ(x->getMax(), 5.0);
  EXPECT_EQ(model.conflict, nullptr);
}

TEST(SBoolBinaryEdges, FloatOrderTolerance) {
  SModel model;
  SFloatRangeVar* x = model.createFloatVar(false, 0.0, 1.00000001);
  SFloatRangeVar* y = model.createFloatVar(false, 1.0, 2.0);
  auto* e = postPair<SBoolBinaryFloatLeExpr>(model, x, y);
  SFloatRangeVar* u = model.createFloatVar(false, 0.0, 4.0);
  SFloatRangeVar* v = model.createFloatVar(false, 1.0, 2.0);
  auto* f = postPair<SBoolBinaryFloatLeExpr>(model, u, v);
  ASSERT_TRUE(stest::postExpressions(model));
  // x can exceed y by 1e-8 at most, which is within tolerance, so the order is decided as true. A
  // strict comparison of 1.00000001 with 1.0 would have left it open.
  EXPECT_EQ(e->result->getMin(), 1);
  EXPECT_TRUE(undecided(f->result));
  // A false result asks for u clearly above v, so u starts beyond v's minimum of 1.0 by the
  // widening. v keeps 2.0 because u can still reach 4.0.
  f->result->setMax(0);
  EXPECT_EQ(u->getMin(), widenUp(1.0));
  EXPECT_EQ(v->getMax(), 2.0);
}

// --- lazy mode and pull-first ---------------------------------------------------

TEST(SBoolBinaryLazy, LazyListenersDecideAndPullFirstReadsTheResult) {
  for (bool pullFirst : {false, true}) {
    SModel model;
    SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
    SIntegerRangeVar* y = model.createIntegerVar(false, 0, 10);
    auto* e = postPair<SBoolBinaryIntegerLeExpr>(model, x, y);
    ASSERT_TRUE(stest::postExpressions(model));
    // Switched on only after posting, so the expression is attached in the normal way and just the
    // two bound changes below run lazily.
    model.setFlag(SModel::kLazyMode);
    if (pullFirst) model.setFlag(SModel::kPullFirst);
    // x at most 3 and y at least 5 make x <= y certain, yet in lazy mode these calls leave the
    // result at 0..1.
    x->setMax(3);
    y->setMin(5);
    EXPECT_TRUE(undecided(e->result));
    // With pull-first the call works out the result from the operands and reports true. Without it
    // the call returns false and the result stays open.
    EXPECT_EQ(e->propagateResult(), pullFirst);
    EXPECT_EQ(e->result->getMin(), pullFirst ? 1 : 0);
    // The result's lazy listener decides it either way.
    e->result->propagateLazyListeners();
    EXPECT_EQ(e->result->getMin(), 1);
  }
}

// --- brute force: integer pairs -------------------------------------------------

namespace sboolbintest {

// The random test casts a number from 0 to 2 to this type, so the enumerators must stay contiguous
// from zero and match that draw's range.
enum class IntPairForm { Eq, Le, Lt };

// The test's own record of what a variable may still be. It takes in only the narrowings the test
// applies, never those propagation derives, which is what makes it an independent yardstick.
struct PairShadow {
  bool canAbsent = true, canPresent = true;
  std::int64_t lo = 0, hi = -1;
};

PairShadow pairShadowOf(const SIntegerVar* v) {
  return PairShadow{!v->isPresent(), !v->isAbsent(), v->getMin(), v->getMax()};
}

bool pairHolds(IntPairForm f, std::int64_t a, std::int64_t b) {
  return f == IntPairForm::Eq ? a == b : f == IntPairForm::Le ? a <= b : a < b;
}

// True when the variable's domain allows the state (absent when present
// is false).
bool allows(const SIntegerVar* v, bool present, std::int64_t value) {
  // An absent variable has no value, so the value argument is ignored here.
  if (!present) return !v->isPresent();
  return !v->isAbsent() && value >= v->getMin() && value <= v->getMax();
}

// For example "ap[0, 5]" is an optional variable with range 0 to 5, and "p[3, 3]" is a present one
// fixed at 3.
std::string pairShadowText(const PairShadow& s) {
  return std::string(s.canAbsent ? "a" : "") + (s.canPresent ? "p" : "") + "[" + std::to_string(s.lo) + ", " +
         std::to_string(s.hi) + "]";
}

}  // namespace sboolbintest

TEST(SBoolBinaryOracle, IntegerPairsKeepEverySupportedAssignment) {
  using namespace sboolbintest;
  // The fixed seed makes a failing instance come up again on the next run.
  std::mt19937 rng(424242);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int supported = 0;
  for (int instance = 0; instance < 4000; ++instance) {
    const IntPairForm form = static_cast<IntPairForm>(pick(0, 2));
    SModel model;
    auto makeVar = [&] {
      // Drawn in a statement of its own because the upper bound is then drawn from lo..6, which
      // keeps every range non-empty; lo = 6 gives a fixed variable.
      const int lo = pick(-6, 6);
      return model.createIntegerVar(pick(0, 1) == 1, lo, pick(lo, 6));
    };
    SIntegerRangeVar* x = makeVar();
    SIntegerRangeVar* y = makeVar();
    // The node tests come first because linkPresences uses both nodes. About a third of the pairs
    // that qualify are linked.
    const bool linked = x->logNetNode() != nullptr && y->logNetNode() != nullptr &&
                        x->logNetNode()->positive != nullptr && y->logNetNode()->positive != nullptr && pick(0, 2) == 0;
    if (linked) linkPresences(model, x, y);
    SIntegerBoolExpr* e = nullptr;
    switch (form) {
      case IntPairForm::Eq: e = postPair<SBoolBinaryIntegerEqExpr>(model, x, y); break;
      case IntPairForm::Le: e = postPair<SBoolBinaryIntegerLeExpr>(model, x, y); break;
      case IntPairForm::Lt: e = postPair<SBoolBinaryIntegerLtExpr>(model, x, y); break;
    }
    SIntegerVar* b = e->result;
    // Taken before posting, so anything posting removes is also checked against the full starting
    // ranges.
    PairShadow xs = pairShadowOf(x), ys = pairShadowOf(y);
    PairShadow bs{true, true, 0, 1};
    std::ostringstream trace;
    trace << "form " << static_cast<int>(form) << (linked ? " linked" : "") << " x " << pairShadowText(xs) << " y "
          << pairShadowText(ys);
    // The return value is not asserted, since random narrowings may rightly end in conflict. The
    // loop judges that through model.conflict.
    stest::postExpressions(model);
    // Each round checks first and narrows afterwards, so the first round tests the effect of
    // posting alone.
    for (int step = 0; step < 7; ++step) {
      SCOPED_TRACE(trace.str());
      // Every assignment the shadows allow that satisfies the comparison.
      bool any = false;
      for (int px = 0; px <= 1; ++px) {
        for (int py = 0; py <= 1; ++py) {
          if (linked && px != py) continue;
          if (!(px ? xs.canPresent : xs.canAbsent) || !(py ? ys.canPresent : ys.canAbsent)) continue;
          const bool bPresent = px == 1 && py == 1;
          if (!(bPresent ? bs.canPresent : bs.canAbsent)) continue;
          // An absent operand gets the dummy range 0..0, so its loop runs once and the state is
          // counted once.
          const std::int64_t xlo = px ? xs.lo : 0, xhi = px ? xs.hi : 0;
          const std::int64_t ylo = py ? ys.lo : 0, yhi = py ? ys.hi : 0;
          for (std::int64_t a = xlo; a <= xhi; ++a) {
            for (std::int64_t c = ylo; c <= yhi; ++c) {
              const std::int64_t truth = bPresent ? (pairHolds(form, a, c) ? 1 : 0) : 0;
              // Once b has been forced to 1, for instance, the pair 3 and 2 under Le has truth 0
              // and is no longer an assignment that must survive.
              if (bPresent && (truth < bs.lo || truth > bs.hi)) continue;
              any = true;
              ++supported;
              // After a conflict the domains mean nothing, so assignments are only noted in any
              // and not compared.
              if (model.conflict != nullptr) continue;
              // This checks one direction only: domains may be wider than the shadows, as
              // propagation need not be complete, but they may never exclude a supported
              // assignment.
              EXPECT_TRUE(allows(x, px == 1, a) && allows(y, py == 1, c) && allows(b, bPresent, truth))
                  << "lost x " << (px ? std::to_string(a) : "absent") << " y " << (py ? std::to_string(c) : "absent")
                  << " b " << (bPresent ? std::to_string(truth) : "absent");
            }
          }
        }
      }
      if (model.conflict != nullptr) {
        // A conflict is justified only if the enumeration found nothing. The reverse is not
        // demanded: no assignments without a conflict passes.
        EXPECT_FALSE(any) << "conflict with assignments left";
        break;
      }
      if (::testing::Test::HasFailure()) break;
      // Picks b, x or y with equal chance. The cast gives the two arms of the inner conditional a
      // common pointer type.
      SIntegerVar* target = pick(0, 2) == 0 ? b : pick(0, 1) == 0 ? static_cast<SIntegerVar*>(x) : y;
      PairShadow& ts = target == b ? bs : target == x ? xs : ys;
      const std::string name = target == b ? "b" : target == x ? "x" : "y";
      const int roll = pick(0, 9);
      // The value may lie outside the target's current range, which is wanted: it empties domains
      // and so provokes absences and conflicts.
      const std::int64_t v = target == b ? pick(0, 1) : pick(-6, 6);
      if (roll < 4) {
        target->setMin(v);
        // Mirrors a setter that can only tighten: asking for at least -2 when lo is 0 leaves 0.
        ts.lo = std::max(ts.lo, v);
        trace << " | " << name << ">=" << v;
      } else if (roll < 8) {
        target->setMax(v);
        ts.hi = std::min(ts.hi, v);
        trace << " | " << name << "<=" << v;
      } else if (roll == 8) {
        target->setAbsent();
        ts.canPresent = false;
        trace << " | " << name << " absent";
      } else {
        target->setPresent();
        ts.canAbsent = false;
        trace << " | " << name << " present";
      }
      // An empty range rules out presence, not the variable. With lo 4 and hi 2 an optional
      // variable can still be absent; if absence is excluded too, no assignment is left and a
      // conflict is legitimate.
      if (ts.lo > ts.hi) ts.canPresent = false;
    }
    if (::testing::Test::HasFailure()) break;
  }
  // Guards against a test that passes because it compared almost nothing, for example if the
  // instances ran into conflict too early.
  EXPECT_GT(supported, 100000);
}

// --- brute force: float pairs ---------------------------------------------------

TEST(SBoolBinaryOracle, FloatPairsKeepEveryAssignmentTheToleranceAllows) {
  std::mt19937 rng(99);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Halves and points 1e-8 above them: two grid points are either within
  // the 2e-8 widening of each other or at least 0.5 apart, so every pair
  // is plainly equal or plainly different for the tolerant comparisons.
  std::vector<double> grid;
  // Gives 13 halves from -3 to 3, each with a close neighbour, so 26 points in all.
  for (int k = -6; k <= 6; ++k) {
    grid.push_back(k / 2.0);
    grid.push_back(k / 2.0 + 1e-8);
  }
  auto gridValue = [&] { return grid[static_cast<std::size_t>(pick(0, static_cast<int>(grid.size()) - 1))]; };
  // The threshold 1e-7 lies between the 1e-8 gap of neighbours and the next larger gap of nearly
  // 0.5, so its exact value cannot change any verdict on the grid.
  auto tolerantEq = [](double a, double b) { return std::fabs(a - b) < 1e-7; };
  auto tolerantLe = [](double a, double b) { return a <= b + 1e-7; };
  for (int instance = 0; instance < 3000; ++instance) {
    const bool eq = pick(0, 1) == 0;
    SModel model;
    auto makeVar = [&] {
      double lo = gridValue(), hi = gridValue();
      if (hi < lo) std::swap(lo, hi);
      return model.createFloatVar(pick(0, 1) == 1, lo, hi);
    };
    SFloatRangeVar* x = makeVar();
    SFloatRangeVar* y = makeVar();
    // The arms have unrelated pointer types, so both are cast to the shared base.
    SIntegerBoolExpr* e = eq ? static_cast<SIntegerBoolExpr*>(postPair<SBoolBinaryFloatEqExpr>(model, x, y))
                             : static_cast<SIntegerBoolExpr*>(postPair<SBoolBinaryFloatLeExpr>(model, x, y));
    SIntegerVar* b = e->result;
    struct FloatShadow {
      bool canAbsent, canPresent;
      double lo, hi;
    };
    // canPresent starts as true because nothing has made these new variables absent yet.
    FloatShadow xs{!x->isPresent(), true, x->getMin(), x->getMax()};
    FloatShadow ys{!y->isPresent(), true, y->getMin(), y->getMax()};
    // The result can only be absent, false or true, so flags replace the bounds a FloatShadow
    // would carry.
    bool bAbsentOk = true, bPresentOk = true, bTrueOk = true, bFalseOk = true;
    std::ostringstream trace;
    // Seventeen digits identify a double exactly. With the default six, 1.00000001 would be
    // printed as 1.
    trace.precision(17);
    trace << (eq ? "eq" : "le") << " x [" << xs.lo << ", " << xs.hi << "]" << (xs.canAbsent ? "?" : "") << " y ["
          << ys.lo << ", " << ys.hi << "]" << (ys.canAbsent ? "?" : "");
    stest::postExpressions(model);
    for (int step = 0; step < 6; ++step) {
      SCOPED_TRACE(trace.str());
      bool any = false;
      for (int px = 0; px <= 1; ++px) {
        for (int py = 0; py <= 1; ++py) {
          if (!(px ? xs.canPresent : xs.canAbsent) || !(py ? ys.canPresent : ys.canAbsent)) continue;
          const bool bPresent = px == 1 && py == 1;
          if (!(bPresent ? bPresentOk : bAbsentOk)) continue;
          // Only grid points are tried, so a lost value between them would go unnoticed; the
          // integer test covers its whole ranges.
          for (double a : grid) {
            if (px == 1 && (a < xs.lo || a > xs.hi)) continue;
            for (double c : grid) {
              if (py == 1 && (c < ys.lo || c > ys.hi)) continue;
              const bool truth = eq ? tolerantEq(a, c) : tolerantLe(a, c);
              if (bPresent && !(truth ? bTrueOk : bFalseOk)) continue;
              any = true;
              if (model.conflict != nullptr) continue;
              // Compared with the real bounds without tolerance. With b true and y fixed at 1.0, x
              // = 1.00000001 still counts as equal, so cutting x to exactly 1.0 would be reported
              // as a loss. This is what makes the widening necessary.
              const bool xOk = px ? (!x->isAbsent() && a >= x->getMin() && a <= x->getMax()) : !x->isPresent();
              const bool yOk = py ? (!y->isAbsent() && c >= y->getMin() && c <= y->getMax()) : !y->isPresent();
              const bool bOk = bPresent ? (!b->isAbsent() && (truth ? b->getMax() == 1 : b->getMin() == 0))
                                        : !b->isPresent();
              EXPECT_TRUE(xOk && yOk && bOk) << "lost x " << (px ? std::to_string(a) : "absent") << " y "
                                             << (py ? std::to_string(c) : "absent") << " b "
                                             << (bPresent ? (truth ? "1" : "0") : "absent");
              if (py == 0) break;  // one absent y stands for all
            }
            // Likewise, an absent x has no value, so one pass of the outer loop covers it.
            if (px == 0) break;
          }
        }
      }
      if (model.conflict != nullptr) {
        EXPECT_FALSE(any) << "conflict with assignments left";
        break;
      }
      if (::testing::Test::HasFailure()) break;
      const int which = pick(0, 2);
      const int roll = pick(0, 9);
      if (which == 2) {
        if (roll < 4) {
          b->setMin(1);
          bFalseOk = false;
          trace << " | b true";
        } else if (roll < 8) {
          b->setMax(0);
          bTrueOk = false;
          trace << " | b false";
        } else if (roll == 8) {
          b->setAbsent();
          bPresentOk = false;
          trace << " | b absent";
        } else {
          b->setPresent();
          bAbsentOk = false;
          trace << " | b present";
        }
        // Skips the bound handling below, because b has no FloatShadow to update.
        continue;
      }
      SFloatRangeVar* target = which == 0 ? x : y;
      FloatShadow& ts = which == 0 ? xs : ys;
      const char* name = which == 0 ? "x" : "y";
      // New bounds come from the grid as well, so shadow bounds coincide with grid points and the
      // exact comparisons in the enumeration have no rounding cases.
      const double v = gridValue();
      if (roll < 4) {
        target->setMin(v);
        ts.lo = std::max(ts.lo, v);
        trace << " | " << name << ">=" << v;
      } else if (roll < 8) {
        target->setMax(v);
        ts.hi = std::min(ts.hi, v);
        trace << " | " << name << "<=" << v;
      } else if (roll == 8) {
        target->setAbsent();
        ts.canPresent = false;
        trace << " | " << name << " absent";
      } else {
        target->setPresent();
        ts.canAbsent = false;
        trace << " | " << name << " present";
      }
      // As with the integers, crossed bounds leave absence as the one remaining state, provided it
      // was still allowed.
      if (ts.lo > ts.hi) ts.canPresent = false;
    }
    // Stops at the first failing instance, so its trace is not buried under later ones.
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace vorlan
