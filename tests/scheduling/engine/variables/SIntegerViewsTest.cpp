#include "scheduling/engine/variables/SIntegerViews.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "../STestModel.h"

namespace vorlan {
namespace sviewtest {

constexpr std::int64_t kMax = INT64_MAX;

std::string idText(const SObject& o) { return std::to_string(o.id); }

// --- x + c, c - x, c * x: queries, narrowing, saturation --------------------

struct ArithRangeCase {
  const char* name;
  int kind;  // 7 plus, 8 minus, 9 times
  std::int64_t c;
  std::int64_t xMin, xMax;
  std::int64_t viewMin, viewMax;
};

SIntegerVar* makeArithView(SModel& m, int kind, std::int64_t c, SIntegerVar& x) {
  switch (kind) {
    case 7: return SIntegerVarProxyCstPlus::create(m, x, c);
    case 8: return SIntegerVarProxyCstMinus::create(m, c, x);
    default: return SIntegerVarProxyPosCstTimes::create(m, c, x);
  }
}

TEST(SIntegerViews, ArithmeticRangesSaturateAtTheInfinities) {
  const std::vector<ArithRangeCase> cases = {
      {"plus, -oo kept", 7, 10, kSMinusInf, 5, kSMinusInf, 15},
      {"plus, overflow to +oo", 7, 10, 0, kMax - 3, 10, kSPlusInf},
      {"plus, +oo kept", 7, -10, 0, kSPlusInf, -10, kSPlusInf},
      {"plus, underflow to -oo", 7, -10, kSMinusInf + 3, 0, kSMinusInf, -10},
      {"plus, both infinite", 7, 3, kSMinusInf, kSPlusInf, kSMinusInf, kSPlusInf},
      {"plus, finite", 7, -3, 2, 7, -1, 4},
      {"minus, finite", 8, 10, 0, 20, -10, 10},
      {"minus, infinities swap", 8, 5, kSMinusInf, kSPlusInf, kSMinusInf, kSPlusInf},
      {"minus, overflow to +oo", 8, 10, kSMinusInf + 3, 0, 10, kSPlusInf},
      {"minus, zero constant", 8, 0, -4, 9, -9, 4},
      {"minus, underflow to -oo", 8, -10, 0, kMax - 3, kSMinusInf, -10},
      {"times, finite", 9, 3, -2, 10, -6, 30},
      {"times, overflow to +oo", 9, 2, 0, kMax / 2 + 1, 0, kSPlusInf},
      {"times, underflow to -oo", 9, 2, -(kMax / 2) - 1, 1, kSMinusInf, 2},
      {"times, infinities kept", 9, 7, kSMinusInf, kSPlusInf, kSMinusInf, kSPlusInf},
  };
  for (const ArithRangeCase& tc : cases) {
    SModel m;
    SIntegerRangeVar* x = m.createIntegerVar(false, tc.xMin, tc.xMax);
    SIntegerVar* v = makeArithView(m, tc.kind, tc.c, *x);
    EXPECT_EQ(v->getMin(), tc.viewMin) << tc.name;
    EXPECT_EQ(v->getMax(), tc.viewMax) << tc.name;
    EXPECT_EQ(v->getRange(), (SIntRange{tc.viewMin, tc.viewMax})) << tc.name;
    EXPECT_NE(v->getMin(), kSUndefined) << tc.name;
    EXPECT_NE(v->getMax(), kSUndefined) << tc.name;
  }
}

// An empty underlying range is shown as it is, not transformed.
TEST(SIntegerViews, EmptyUnderlyingRangeIsPassedOn) {
  for (int kind : {7, 8, 9}) {
    SModel m;
    SIntegerRangeVar* x = m.createIntegerVar(true, 5, 2);
    SIntegerVar* v = makeArithView(m, kind, 3, *x);
    EXPECT_TRUE(v->getRange().empty()) << kind;
    EXPECT_EQ(v->getRange(), (SIntRange{1, -1})) << kind;
  }
}

struct ArithNarrowCase {
  const char* name;
  int kind;
  std::int64_t c;
  std::int64_t xMin, xMax;
  char op;  // 'l' setMin, 'u' setMax, 'r' setRange
  std::int64_t a, b;
  std::int64_t xMinAfter, xMaxAfter;  // empty: xMinAfter > xMaxAfter
};

TEST(SIntegerViews, ArithmeticNarrowingGoesBackToTheVariable) {
  const std::vector<ArithNarrowCase> cases = {
      {"plus setMin", 7, 4, 0, 10, 'l', 7, 0, 3, 10},
      {"plus setMax", 7, 4, 0, 10, 'u', 7, 0, 0, 3},
      {"plus setRange", 7, -2, 0, 10, 'r', 1, 5, 3, 7},
      {"plus setMin -oo", 7, 4, 0, 10, 'l', kSMinusInf, 0, 0, 10},
      {"plus setMax +oo", 7, 4, 0, 10, 'u', kSPlusInf, 0, 0, 10},
      {"minus setMax narrows the min", 8, 10, 0, 20, 'u', 4, 0, 6, 20},
      {"minus setMin narrows the max", 8, 10, 0, 20, 'l', 4, 0, 0, 6},
      {"minus setRange", 8, 10, 0, 20, 'r', -3, 4, 6, 13},
      {"minus setMin -oo", 8, 10, 0, 20, 'l', kSMinusInf, 0, 0, 20},
      {"times setRange", 9, 3, 0, 10, 'r', 4, 20, 2, 6},
      {"times setRange without a multiple", 9, 3, 0, 10, 'r', 4, 5, 1, 0},
      {"times setMin rounds up", 9, 3, 0, 10, 'l', 7, 0, 3, 10},
      {"times setMin exact", 9, 3, 0, 10, 'l', 6, 0, 2, 10},
      {"times setMax rounds down", 9, 3, 0, 10, 'u', 7, 0, 0, 2},
      {"times setMax negative", 9, 3, -10, 10, 'u', -7, 0, -10, -3},
      {"times setMin negative", 9, 3, -10, 10, 'l', -7, 0, -2, 10},
      {"times setMax +oo", 9, 3, 0, 10, 'u', kSPlusInf, 0, 0, 10},
      {"times setMin -oo", 9, 3, 0, 10, 'l', kSMinusInf, 0, 0, 10},
      // Beyond 2^53 a double quotient would round; the integer one is exact.
      {"times large exact", 9, 3, 0, kMax / 3, 'l', 3 * ((std::int64_t{1} << 60) + 1) - 2, 0,
       (std::int64_t{1} << 60) + 1, kMax / 3},
      {"times large setMax", 9, 3, 0, kMax / 3, 'u', 3 * ((std::int64_t{1} << 60) + 1) - 1, 0, 0,
       std::int64_t{1} << 60},
      // 3 * 2^60 + 300 and 3 * 2^60 - 300 round to doubles 212 away from
      // them, toward the side that would remove x = 2^60 +- 100.
      {"times large setMin keeps the exact bound", 9, 3, 0, kMax / 3, 'l', 3 * (std::int64_t{1} << 60) + 300, 0,
       (std::int64_t{1} << 60) + 100, kMax / 3},
      {"times large setMax keeps the exact bound", 9, 3, 0, kMax / 3, 'u', 3 * (std::int64_t{1} << 60) - 300, 0, 0,
       (std::int64_t{1} << 60) - 100},
  };
  for (const ArithNarrowCase& tc : cases) {
    SModel m;
    SIntegerRangeVar* x = m.createIntegerVar(true, tc.xMin, tc.xMax);
    SIntegerVar* v = makeArithView(m, tc.kind, tc.c, *x);
    bool changed = false;
    if (tc.op == 'l') changed = v->setMin(tc.a);
    if (tc.op == 'u') changed = v->setMax(tc.a);
    if (tc.op == 'r') changed = v->setRange(tc.a, tc.b);
    const bool expectEmpty = tc.xMinAfter > tc.xMaxAfter;
    EXPECT_EQ(changed, expectEmpty || tc.xMinAfter != tc.xMin || tc.xMaxAfter != tc.xMax) << tc.name;
    if (expectEmpty) {
      EXPECT_TRUE(x->isAbsent()) << tc.name;  // optional: emptied means absent
    } else {
      EXPECT_FALSE(x->isAbsent()) << tc.name;
      EXPECT_EQ(x->getMin(), tc.xMinAfter) << tc.name;
      EXPECT_EQ(x->getMax(), tc.xMaxAfter) << tc.name;
    }
    EXPECT_EQ(m.conflict, nullptr) << tc.name;
  }
}

// An empty range handed to a view reaches the variable as it is.
TEST(SIntegerViews, EmptyRangeEmptiesThePresentVariable) {
  for (int kind : {7, 8, 9}) {
    SModel m;
    SIntegerRangeVar* x = m.createIntegerVar(false, 0, 10);
    SIntegerVar* v = makeArithView(m, kind, 2, *x);
    EXPECT_TRUE(v->setRange(3, 2)) << kind;
    EXPECT_EQ(m.conflict, x) << kind;
    EXPECT_TRUE(x->isFailed()) << kind;
    EXPECT_FALSE(v->isFailed()) << kind;
  }
}

// Presence, fixedness and last/saved bounds come from the variable.
TEST(SIntegerViews, ArithmeticLastAndSavedBoundsFollowTheVariable) {
  SModel m;
  SIntegerRangeVar* x = m.createIntegerVar(true, 0, 10);
  auto* minus = SIntegerVarProxyCstMinus::create(m, 10, *x);
  auto* plus = SIntegerVarProxyCstPlus::create(m, *x, 5);
  auto* times = SIntegerVarProxyPosCstTimes::create(m, 2, *x);
  m.saveAll();
  EXPECT_TRUE(x->setRange(3, 8));
  EXPECT_TRUE(x->setPresent());
  EXPECT_EQ(minus->getRange(), (SIntRange{2, 7}));
  EXPECT_EQ(minus->getLastMin(), 0);
  EXPECT_EQ(minus->getLastMax(), 10);
  EXPECT_EQ(minus->getSavedMin(), 0);
  EXPECT_EQ(minus->getSavedMax(), 10);
  EXPECT_TRUE(minus->minChanged());  // x's max moved
  EXPECT_TRUE(minus->maxChanged());
  EXPECT_EQ(plus->getLastMin(), 5);
  EXPECT_EQ(plus->getSavedMax(), 15);
  EXPECT_EQ(times->getLastMax(), 20);
  EXPECT_EQ(times->getSavedMin(), 0);
  for (SIntegerVar* v : std::vector<SIntegerVar*>{minus, plus, times}) {
    EXPECT_TRUE(v->isPresent());
    EXPECT_TRUE(v->presenceChanged());
    EXPECT_FALSE(v->wasPresent());
    EXPECT_FALSE(v->wasSavedPresent());
    EXPECT_FALSE(v->isFixed());
    EXPECT_EQ(v->presenceVar(), x->presenceVar());
    EXPECT_EQ(v->logNetNode(), x->logNetNode());
    EXPECT_EQ(v->precNetNode(), nullptr);
  }
  // Only the min of x moves: for c - x only the max of the view moves.
  SModel m2;
  SIntegerRangeVar* y = m2.createIntegerVar(false, 0, 10);
  auto* minus2 = SIntegerVarProxyCstMinus::create(m2, 10, *y);
  EXPECT_TRUE(y->setMin(4));
  EXPECT_FALSE(minus2->minChanged());
  EXPECT_TRUE(minus2->maxChanged());
  EXPECT_TRUE(minus2->setMin(10));  // y <= 0 with y >= 4: empty
  EXPECT_EQ(m2.conflict, y);
}

TEST(SIntegerViews, SetPresentAndSetAbsentReachTheVariable) {
  SModel m;
  SIntegerRangeVar* x = m.createIntegerVar(true, 0, 10);
  SIntegerRangeVar* y = m.createIntegerVar(true, 0, 10);
  auto* plus = SIntegerVarProxyCstPlus::create(m, *x, 1);
  auto* times = SIntegerVarProxyPosCstTimes::create(m, 3, *y);
  EXPECT_TRUE(plus->setPresent());
  EXPECT_TRUE(x->isPresent());
  EXPECT_FALSE(plus->setPresent());
  EXPECT_TRUE(times->setAbsent());
  EXPECT_TRUE(y->isAbsent());
  EXPECT_TRUE(times->isFixed());
  EXPECT_EQ(m.conflict, nullptr);
}

// An integer variable that records the arguments of its narrowings and
// answers fixed bounds, to watch what a view computes at the extremes.
class SViewTestRecorder final : public SIntegerVar {
 public:
  SViewTestRecorder(SModel& model, std::int64_t lo, std::int64_t hi) : SIntegerVar(model), lo_(lo), hi_(hi) {}
  std::string print(bool /*verbose*/) const override { return "rec"; }
  bool isFixed() const override { return false; }
  SIntegerKind kind() const override { return SIntegerKind::Range; }
  bool isPresent() const override { return true; }
  bool isAbsent() const override { return false; }
  SIntRange getRange() const override { return {lo_, hi_}; }
  std::int64_t getMin() const override { return lo_; }
  std::int64_t getMax() const override { return hi_; }
  bool isPresenceFixed() const override { return true; }
  bool presenceChanged() const override { return false; }
  bool minChanged() const override { return false; }
  bool maxChanged() const override { return false; }
  bool wasPresent() const override { return true; }
  bool wasAbsent() const override { return false; }
  bool wasFixed() const override { return false; }
  std::int64_t getLastMin() const override { return lo_; }
  std::int64_t getLastMax() const override { return hi_; }
  bool wasSavedPresent() const override { return true; }
  bool wasSavedAbsent() const override { return false; }
  std::int64_t getSavedMin() const override { return lo_; }
  std::int64_t getSavedMax() const override { return hi_; }
  bool setPresent() override { return false; }
  bool setAbsent() override { return false; }
  bool setRange(std::int64_t lo, std::int64_t hi) override {
    args.push_back(lo);
    args.push_back(hi);
    return false;
  }
  bool setMin(std::int64_t v) override {
    args.push_back(v);
    return false;
  }
  bool setMax(std::int64_t v) override {
    args.push_back(v);
    return false;
  }
  void addPresenceListener(SListener* /*listener*/) override {}
  void addBoundsListener(SListener* /*listener*/) override {}
  void addFixedListener(SListener* /*listener*/) override {}
  SIntegerVar* presenceVar() override { return nullptr; }
  SLogNetNode* logNetNode() const override { return nullptr; }

  void setBounds(std::int64_t lo, std::int64_t hi) {
    lo_ = lo;
    hi_ = hi;
  }

  std::vector<std::int64_t> args;

 private:
  std::int64_t lo_, hi_;
};

// Whatever the bounds of x and the argument, within the value space, no view
// reads or passes on the undefined value, and each answer is the saturated
// result of its arithmetic.
TEST(SIntegerViews, ExtremeValuesNeverBecomeUndefined) {
  const std::vector<std::int64_t> extremes = {kSMinusInf, kSMinusInf + 1, -1, 0, 1, kSPlusInf - 1, kSPlusInf};
  const std::vector<std::pair<int, std::int64_t>> views = {
      {6, 0},         {7, 1},          {7, -1},         {7, kSPlusInf - 1}, {7, kSMinusInf + 1},
      {8, 0},         {8, 1},          {8, -1},         {8, kSPlusInf - 1}, {8, kSMinusInf + 1},
      {9, 1},         {9, 2},          {9, kSPlusInf - 1},
  };
  for (const auto& [kind, c] : views) {
    for (std::int64_t lo : extremes) {
      for (std::int64_t hi : extremes) {
        if (hi < lo) continue;
        SModel m;
        auto* x = m.registerObject<SViewTestRecorder>(0, 1);
        // The not view checks x's range at construction only.
        SIntegerVar* v = kind == 6 ? SIntegerBoolVarProxyNot::create(m, *x) : makeArithView(m, kind, c, *x);
        x->setBounds(lo, hi);
        const std::string where = v->print(false) + " over [" + std::to_string(x->getMin()) + ", " +
                                  std::to_string(x->getMax()) + "], c = " + std::to_string(c);
        for (std::int64_t a : {v->getMin(), v->getMax(), v->getLastMin(), v->getLastMax(), v->getSavedMin(),
                               v->getSavedMax(), v->getRange().min, v->getRange().max}) {
          EXPECT_NE(a, kSUndefined) << where;
        }
        for (std::int64_t a : extremes) {
          v->setMin(a);
          v->setMax(a);
          for (std::int64_t b : extremes) v->setRange(a, b);
        }
        for (std::int64_t arg : x->args) EXPECT_NE(arg, kSUndefined) << where;
      }
    }
  }
}

// The saturated arithmetic at the extremes, value by value.
TEST(SIntegerViews, ExtremeArguments) {
  struct Case {
    int kind;
    std::int64_t c;
    char op;
    std::int64_t v;
    std::int64_t passed;
  };
  const std::vector<Case> cases = {
      {7, 5, 'l', kSPlusInf, kSPlusInf},
      {7, 5, 'l', kSMinusInf, kSMinusInf},
      {7, 5, 'l', kSMinusInf + 3, kSMinusInf},       // below -oo: saturates
      {7, -5, 'u', kSPlusInf - 3, kSPlusInf},        // beyond +oo: saturates
      {7, kSPlusInf - 1, 'l', 0, kSMinusInf + 1},    // 0 - (2^63 - 2), finite
      {8, 5, 'l', kSMinusInf, kSPlusInf},            // x <= 5 + oo
      {8, 5, 'u', kSPlusInf, kSMinusInf},            // x >= 5 - oo
      {8, 0, 'l', kSPlusInf - 1, kSMinusInf + 1},    // plain negation
      {8, 5, 'u', kSMinusInf + 2, kSPlusInf},        // 5 + 2^63 - 3 saturates
      {8, -5, 'u', kSMinusInf + 2, kSPlusInf - 7},   // -5 + 2^63 - 3
      {9, 2, 'l', kSPlusInf, kSPlusInf},
      {9, 2, 'u', kSMinusInf, kSMinusInf},
      {9, 2, 'l', kSPlusInf - 1, (kSPlusInf - 1) / 2},
      {9, 2, 'u', kSMinusInf + 1, (kSMinusInf + 1) / 2},
      {9, kSPlusInf - 1, 'l', 1, 1},
      {9, kSPlusInf - 1, 'u', -1, -1},
      {9, kSPlusInf - 1, 'u', kSPlusInf - 2, 0},
      {6, 0, 'l', kSMinusInf, kSPlusInf},            // x <= 1 + oo
      {6, 0, 'u', kSPlusInf, kSMinusInf},            // x >= 1 - oo
      {6, 0, 'l', 2, -1},
  };
  for (const Case& tc : cases) {
    SModel m;
    auto* x = m.registerObject<SViewTestRecorder>(0, 1);
    SIntegerVar* v = tc.kind == 6 ? SIntegerBoolVarProxyNot::create(m, *x) : makeArithView(m, tc.kind, tc.c, *x);
    if (tc.op == 'l') v->setMin(tc.v);
    if (tc.op == 'u') v->setMax(tc.v);
    ASSERT_EQ(x->args.size(), 1u);
    EXPECT_EQ(x->args[0], tc.passed) << v->print(false) << " " << tc.op << " " << tc.v;
  }
}

// --- not -----------------------------------------------------------------------

TEST(SIntegerViews, NotViewOverAFixedTrueBoolean) {
  SModel m;
  SIntegerBoolVar* b = m.createBoolVar(false, 1, 1);
  auto* n = SIntegerBoolVarProxyNot::create(m, *b);
  EXPECT_EQ(n->getRange(), (SIntRange{0, 0}));
  EXPECT_EQ(n->getMin(), 0);
  EXPECT_EQ(n->getMax(), 0);
  EXPECT_TRUE(n->isFixed());
  EXPECT_TRUE(n->setMin(1));  // b.setMax(0) on a present 1: conflict on b
  EXPECT_EQ(m.conflict, b);
  EXPECT_FALSE(n->isFailed());
}

TEST(SIntegerViews, NotViewNarrowsTheOppositeBound) {
  SModel m;
  SIntegerBoolVar* b = m.createBoolVar(false, 0, 1);
  SIntegerRangeVar* r = m.createIntegerVar(true, 0, 1);
  auto* nb = SIntegerBoolVarProxyNot::create(m, *b);
  auto* nr = SIntegerBoolVarProxyNot::create(m, *r);
  EXPECT_EQ(nb->getRange(), (SIntRange{0, 1}));
  EXPECT_TRUE(nb->setMin(1));
  EXPECT_EQ(b->getRange(), (SIntRange{0, 0}));
  EXPECT_EQ(nb->getRange(), (SIntRange{1, 1}));
  EXPECT_TRUE(nb->minChanged());  // b's max fell
  EXPECT_FALSE(nb->maxChanged());
  EXPECT_TRUE(nr->setMax(0));
  EXPECT_EQ(r->getRange(), (SIntRange{1, 1}));
  EXPECT_FALSE(nr->setRange(-5, 0));  // already 0
  EXPECT_TRUE(nr->setRange(1, 4));   // r in [-3, 0]: empty, r absent
  EXPECT_TRUE(r->isAbsent());
  EXPECT_EQ(m.conflict, nullptr);
  // Bounds far beyond [0, 1], infinities included, stay well defined.
  SModel m2;
  SIntegerBoolVar* c = m2.createBoolVar(false, 0, 1);
  auto* nc = SIntegerBoolVarProxyNot::create(m2, *c);
  EXPECT_FALSE(nc->setMin(kSMinusInf));
  EXPECT_FALSE(nc->setMax(kSPlusInf));
  EXPECT_FALSE(nc->setRange(kSMinusInf, kSPlusInf));
  EXPECT_EQ(c->getRange(), (SIntRange{0, 1}));
}

// --- refusals ------------------------------------------------------------------

TEST(SIntegerViews, NotViewOverANonBooleanIsRefused) {
  SModel m;
  SIntegerRangeVar* x = m.createIntegerVar(false, 0, 2);
  SIntegerRangeVar* y = m.createIntegerVar(true, -1, 0);
  for (SIntegerVar* v : std::vector<SIntegerVar*>{x, y}) {
    const std::size_t before = m.objects.size();
    try {
      SIntegerBoolVarProxyNot::create(m, *v);
      ADD_FAILURE() << "a not view over " << v->print(true) << " was built";
    } catch (const SError& e) {
      EXPECT_EQ(std::string(e.what()), "Variable " + v->print(true) + " is not boolean whereas it should be.");
    }
    EXPECT_EQ(m.objects.size(), before);
  }
}

struct RefusalCase {
  int kind;
  std::int64_t c;
  const char* message;  // with %x for the variable's verbose print
};

TEST(SIntegerViews, ArithmeticViewsRefuseMeaninglessConstants) {
  const std::vector<RefusalCase> cases = {
      {9, 0, "Cannot view 0 times variable %x: the factor must be positive and finite."},
      {9, -3, "Cannot view -3 times variable %x: the factor must be positive and finite."},
      {9, INT64_MIN, "Cannot view -9223372036854775808 times variable %x: the factor must be positive and finite."},
      {9, kSMinusInf, "Cannot view -9223372036854775807 times variable %x: the factor must be positive and finite."},
      {9, kSPlusInf, "Cannot view 9223372036854775807 times variable %x: the factor must be positive and finite."},
      {7, kSPlusInf, "Cannot view variable %x plus 9223372036854775807: the constant must be finite."},
      {7, kSMinusInf, "Cannot view variable %x plus -9223372036854775807: the constant must be finite."},
      {7, INT64_MIN, "Cannot view variable %x plus -9223372036854775808: the constant must be finite."},
      {8, kSPlusInf, "Cannot view 9223372036854775807 minus variable %x: the constant must be finite."},
      {8, INT64_MIN, "Cannot view -9223372036854775808 minus variable %x: the constant must be finite."},
  };
  for (const RefusalCase& tc : cases) {
    SModel m;
    SIntegerRangeVar* x = m.createIntegerVar(false, 0, 4);
    const std::size_t before = m.objects.size();
    std::string expected = tc.message;
    expected.replace(expected.find("%x"), 2, x->print(true));
    try {
      makeArithView(m, tc.kind, tc.c, *x);
      ADD_FAILURE() << "built kind " << tc.kind << " with " << tc.c;
    } catch (const SError& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
    EXPECT_EQ(m.objects.size(), before) << tc.message;
  }
}

TEST(SIntegerViews, OptionalConstantRefusesTheUndefinedValue) {
  SModel m;
  SIntegerRangeVar* y = m.createIntegerVar(true, 0, 4);
  const std::size_t before = m.objects.size();
  try {
    SIntegerVarProxyOptionalCst<SIntegerVar>::create(m, *y, kSUndefined);
    ADD_FAILURE() << "built";
  } catch (const SError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot view an undefined constant present with variable " + y->print(true) + ".");
  }
  EXPECT_EQ(m.objects.size(), before);
}

// --- presence views ------------------------------------------------------------

TEST(SIntegerViews, IntegerPresenceViewQueries) {
  SModel m;
  SIntegerRangeVar* x = m.createIntegerVar(true, 0, 10);
  auto* p = SIntegerVarProxyIntegerPresence::create(m, *x);
  m.saveAll();
  EXPECT_EQ(p->getRange(), (SIntRange{0, 1}));
  EXPECT_FALSE(p->isFixed());
  EXPECT_TRUE(p->isPresent());
  EXPECT_FALSE(p->isAbsent());
  EXPECT_TRUE(p->isPresenceFixed());
  EXPECT_FALSE(p->presenceChanged());
  EXPECT_FALSE(p->wasFixed());
  EXPECT_TRUE(x->setPresent());
  EXPECT_EQ(p->getRange(), (SIntRange{1, 1}));
  EXPECT_TRUE(p->isFixed());
  EXPECT_TRUE(p->minChanged());
  EXPECT_FALSE(p->maxChanged());
  EXPECT_EQ(p->getLastMin(), 0);
  EXPECT_EQ(p->getLastMax(), 1);
  EXPECT_EQ(p->getSavedMin(), 0);
  EXPECT_FALSE(p->wasFixed());
  EXPECT_EQ(p->presenceVar(), m.getIntegerConstant(1));
  EXPECT_EQ(p->logNetNode(), m.logNet->trueNode);
  EXPECT_EQ(p->precNetNode(), nullptr);
  EXPECT_EQ(p->proxyKind(), 0);
  EXPECT_EQ(SVar::proxiedVar(p), x);
  // Present and absent at once reads as the empty range.
  SModel m2;
  SIntegerRangeVar* y = m2.createIntegerVar(false, 0, 10);
  auto* q = SIntegerVarProxyIntegerPresence::create(m2, *y);
  EXPECT_TRUE(y->setAbsent());
  EXPECT_EQ(q->getRange(), (SIntRange{1, -1}));
}

struct PresenceNarrowCase {
  const char* name;
  char op;  // 'l' setMin, 'u' setMax, 'r' setRange
  std::int64_t a, b;
  bool changed, present, absent, conflictOnX;
};

TEST(SIntegerViews, PresenceViewNarrowing) {
  const std::vector<PresenceNarrowCase> cases = {
      {"setMin 1 makes present", 'l', 1, 0, true, true, false, false},
      {"setMin 0 nothing", 'l', 0, 0, false, false, false, false},
      {"setMin 2 is a conflict on x", 'l', 2, 0, true, true, true, true},
      {"setMax 0 makes absent", 'u', 0, 0, true, false, true, false},
      {"setMax 1 nothing", 'u', 1, 0, false, false, false, false},
      {"setMax -1 is a conflict on x", 'u', -1, 0, true, true, true, true},
      {"setRange [1, 1]", 'r', 1, 1, true, true, false, false},
      {"setRange [0, 0]", 'r', 0, 0, true, false, true, false},
      {"setRange [0, 1]", 'r', 0, 1, false, false, false, false},
      {"setRange [1, 0]", 'r', 1, 0, true, true, true, true},
      {"setRange [-oo, +oo]", 'r', kSMinusInf, kSPlusInf, false, false, false, false},
  };
  for (int family = 0; family < 2; ++family) {
    for (const PresenceNarrowCase& tc : cases) {
      SModel m;
      SIntegerVar* p = nullptr;
      std::function<bool()> present, absent;
      SObject* x = nullptr;
      if (family == 0) {
        SIntegerRangeVar* xi = m.createIntegerVar(true, 0, 10);
        p = SIntegerVarProxyIntegerPresence::create(m, *xi);
        present = [xi] { return xi->isPresent(); };
        absent = [xi] { return xi->isAbsent(); };
        x = xi;
      } else {
        SFloatRangeVar* xf = m.createFloatVar(true, 0.0, 10.0);
        p = SIntegerVarProxyFloatPresence::create(m, *xf);
        present = [xf] { return xf->isPresent(); };
        absent = [xf] { return xf->isAbsent(); };
        x = xf;
      }
      bool changed = false;
      if (tc.op == 'l') changed = p->setMin(tc.a);
      if (tc.op == 'u') changed = p->setMax(tc.a);
      if (tc.op == 'r') changed = p->setRange(tc.a, tc.b);
      EXPECT_EQ(changed, tc.changed) << tc.name << " family " << family;
      EXPECT_EQ(present(), tc.present) << tc.name << " family " << family;
      EXPECT_EQ(absent(), tc.absent) << tc.name << " family " << family;
      EXPECT_EQ(m.conflict, tc.conflictOnX ? x : nullptr) << tc.name << " family " << family;
      EXPECT_FALSE(p->isFailed()) << tc.name;
    }
  }
}

TEST(SIntegerViews, PresenceViewSetAbsentIsAConflictOnTheView) {
  SModel m;
  SIntegerRangeVar* x = m.createIntegerVar(true, 0, 10);
  SFloatRangeVar* f = m.createFloatVar(true, 0.0, 1.0);
  auto* p = SIntegerVarProxyIntegerPresence::create(m, *x);
  auto* q = SIntegerVarProxyFloatPresence::create(m, *f);
  EXPECT_FALSE(p->setPresent());
  EXPECT_FALSE(x->isPresenceFixed());
  EXPECT_TRUE(p->setAbsent());
  EXPECT_TRUE(p->isFailed());
  EXPECT_EQ(m.conflict, p);
  EXPECT_FALSE(x->isPresenceFixed());
  EXPECT_TRUE(q->setAbsent());
  EXPECT_EQ(m.conflict, q);
  EXPECT_EQ(q->proxyKind(), 1);
  EXPECT_EQ(SVar::proxiedVar(q), f);
  EXPECT_EQ(q->presenceVar(), m.getIntegerConstant(1));
}

// The failed mark of a presence view's own conflict goes with the restore
// that brings back the saved domains.
TEST(SIntegerViews, RestoreClearsThePresenceViewsConflict) {
  SModel m;
  SIntegerRangeVar* x = m.createIntegerVar(true, 0, 10);
  auto* p = SIntegerVarProxyIntegerPresence::create(m, *x);
  stest::openForPropagation(m);
  EXPECT_TRUE(p->setAbsent());
  EXPECT_TRUE(p->isFailed());
  EXPECT_TRUE(m.propagateFromScratch(false));
  EXPECT_FALSE(p->isFailed());
  EXPECT_TRUE(p->setMin(1));
  EXPECT_TRUE(x->isPresent());
  EXPECT_EQ(m.conflict, nullptr);
}

TEST(SIntegerViews, FloatPresenceViewQueries) {
  SModel m;
  SFloatRangeVar* f = m.createFloatVar(true, 0.0, 10.0);
  auto* q = SIntegerVarProxyFloatPresence::create(m, *f);
  m.saveAll();
  EXPECT_EQ(q->getRange(), (SIntRange{0, 1}));
  EXPECT_TRUE(f->setAbsent());
  EXPECT_EQ(q->getRange(), (SIntRange{0, 0}));
  EXPECT_TRUE(q->isFixed());
  EXPECT_TRUE(q->maxChanged());
  EXPECT_FALSE(q->minChanged());
  EXPECT_EQ(q->getLastMax(), 1);
  EXPECT_EQ(q->getSavedMax(), 1);
  EXPECT_FALSE(q->wasFixed());
}

// --- optional constant ---------------------------------------------------------

TEST(SIntegerViews, OptionalConstantExcludedValuesMakeTheHolderAbsent) {
  SModel m;
  SIntegerRangeVar* y = m.createIntegerVar(true, 0, 3);
  auto* o = SIntegerVarProxyOptionalCst<SIntegerVar>::create(m, *y, 5);
  EXPECT_EQ(o->getRange(), (SIntRange{5, 5}));
  EXPECT_FALSE(o->isFixed());
  EXPECT_FALSE(o->setMin(5));
  EXPECT_FALSE(o->setMax(5));
  EXPECT_FALSE(o->setRange(4, 6));
  EXPECT_FALSE(y->isPresenceFixed());
  EXPECT_TRUE(o->setMin(6));
  EXPECT_TRUE(y->isAbsent());
  EXPECT_TRUE(o->isFixed());
  EXPECT_EQ(m.conflict, nullptr);
  EXPECT_EQ(o->proxyKind(), 10);
  EXPECT_EQ(o->logNetNode(), nullptr);
  EXPECT_EQ(o->presenceVar(), y->presenceVar());

  SModel m2;
  SIntegerRangeVar* z = m2.createIntegerVar(false, 0, 3);
  auto* o2 = SIntegerVarProxyOptionalCst<SIntegerVar>::create(m2, *z, 5);
  EXPECT_TRUE(o2->setMin(6));  // z is present: conflict on z
  EXPECT_EQ(m2.conflict, z);
}

TEST(SIntegerViews, OptionalConstantOverAFloatVariable) {
  SModel m;
  SFloatRangeVar* y = m.createFloatVar(true, 0.0, 3.0);
  auto* o = SIntegerVarProxyOptionalCst<SFloatVar>::create(m, *y, -2);
  EXPECT_EQ(o->proxyKind(), 11);
  EXPECT_FALSE(o->setRange(-2, -2));
  EXPECT_TRUE(o->setPresent());
  EXPECT_TRUE(y->isPresent());
  EXPECT_TRUE(o->isFixed());
  EXPECT_TRUE(o->setMax(-3));  // y present: conflict on y
  EXPECT_EQ(m.conflict, y);
}

// --- subscriptions -------------------------------------------------------------

TEST(SIntegerViews, ListenersOfViewsRunOnTheVariablesNotification) {
  SModel m;
  SIntegerRangeVar* x = m.createIntegerVar(true, 0, 10);
  auto* plus = SIntegerVarProxyCstPlus::create(m, *x, 3);
  auto* presence = SIntegerVarProxyIntegerPresence::create(m, *x);
  auto* optional = SIntegerVarProxyOptionalCst<SIntegerVar>::create(m, *x, 4);
  int boundsCalls = 0, presenceBoundsCalls = 0, optionalBoundsCalls = 0, optionalPresenceCalls = 0;
  plus->addBoundsListener(stest::makeListener(m, [&] { ++boundsCalls; return false; }));
  presence->addBoundsListener(stest::makeListener(m, [&] { ++presenceBoundsCalls; return false; }));
  optional->addBoundsListener(stest::makeListener(m, [&] { ++optionalBoundsCalls; return false; }));
  optional->addPresenceListener(stest::makeListener(m, [&] { ++optionalPresenceCalls; return false; }));
  presence->addPresenceListener(stest::makeListener(m, [] {
    ADD_FAILURE() << "presence of a presence";
    return false;
  }));
  EXPECT_EQ(x->boundsListeners.size(), 1u);
  EXPECT_EQ(x->presenceListeners.size(), 2u);
  stest::openForPropagation(m);
  EXPECT_TRUE(plus->setMin(5));  // x >= 2
  EXPECT_EQ(boundsCalls, 1);
  EXPECT_EQ(presenceBoundsCalls, 0);
  EXPECT_TRUE(presence->setMin(1));  // x present
  EXPECT_EQ(presenceBoundsCalls, 1);
  EXPECT_EQ(optionalPresenceCalls, 1);
  EXPECT_EQ(optionalBoundsCalls, 0);
  EXPECT_EQ(m.conflict, nullptr);
}

TEST(SIntegerViews, LazyListenersAreTheVariables) {
  SModel m;
  SIntegerRangeVar* x = m.createIntegerVar(false, 0, 10);
  auto* times = SIntegerVarProxyPosCstTimes::create(m, 2, *x);
  SListener* l = stest::makeListener(m, [] { return false; });
  times->addLazyListener(l);
  ASSERT_EQ(x->lazyListeners().size(), 1u);
  EXPECT_EQ(x->lazyListeners()[0], l);
  EXPECT_EQ(&times->lazyListeners(), &x->lazyListeners());
}

// --- framework answers and prints -----------------------------------------------

TEST(SIntegerViews, FrameworkAnswers) {
  SModel m;
  SIntegerBoolVar* b = m.createBoolVar(true, 0, 1);
  SFloatRangeVar* f = m.createFloatVar(true, 0.0, 1.0);
  const std::vector<std::pair<SIntegerVar*, int>> views = {
      {SIntegerVarProxyIntegerPresence::create(m, *b), 0},
      {SIntegerVarProxyFloatPresence::create(m, *f), 1},
      {SIntegerBoolVarProxyNot::create(m, *b), 6},
      {SIntegerVarProxyCstPlus::create(m, *b, 2), 7},
      {SIntegerVarProxyCstMinus::create(m, 2, *b), 8},
      {SIntegerVarProxyPosCstTimes::create(m, 2, *b), 9},
      {SIntegerVarProxyOptionalCst<SIntegerVar>::create(m, *b, 2), 10},
      {SIntegerVarProxyOptionalCst<SFloatVar>::create(m, *f, 2), 11},
  };
  for (const auto& [v, kind] : views) {
    auto* proxy = static_cast<SIntegerVarProxy*>(v);
    EXPECT_EQ(v->kind(), SIntegerKind::View);
    EXPECT_EQ(proxy->proxyKind(), kind);
    EXPECT_EQ(v->category(), SCategory::Variable);
    EXPECT_EQ(v->type(), SVarType::Integer);
    EXPECT_FALSE(v->isDynamic());
    EXPECT_FALSE(v->registersLast());
    EXPECT_FALSE(v->isResourcePropagator());
    EXPECT_EQ(v->definingExpression(), nullptr);
    EXPECT_EQ(SVar::proxiedVar(v), kind == 1 || kind == 11 ? static_cast<SVar*>(f) : static_cast<SVar*>(b));
    EXPECT_EQ(m.objects[v->id].get(), v);
    EXPECT_FALSE(v->hasFlag(sflag::kListed));
    EXPECT_EQ(isPresenceView(v), kind <= 1);
  }
  EXPECT_EQ(m.integerVars.size(), 0u);
  EXPECT_EQ(m.boolVars.size(), 1u);
}

TEST(SIntegerViews, Prints) {
  SModel m;
  SIntegerRangeVar* x = m.createIntegerVar(false, 0, 4);
  SFloatRangeVar* f = m.createFloatVar(true, 0.0, 1.0);
  const std::string xs = "v" + idText(*x);
  const std::string fs = "v" + idText(*f);
  struct PrintCase {
    SIntegerVar* view;
    std::string shortForm, verboseBody;
  };
  const std::vector<PrintCase> cases = {
      {SIntegerVarProxyIntegerPresence::create(m, *x), "p_" + xs, "presence(" + xs + ")"},
      {SIntegerVarProxyFloatPresence::create(m, *f), "p_" + fs, "presence(" + fs + ")"},
      {SIntegerVarProxyCstPlus::create(m, *x, 3), "(" + xs + "+3)", "(" + xs + " + 3)"},
      {SIntegerVarProxyCstPlus::create(m, *x, -3), "(" + xs + "-3)", "(" + xs + " - 3)"},
      {SIntegerVarProxyCstMinus::create(m, 7, *x), "(7-" + xs + ")", "(7 - " + xs + ")"},
      {SIntegerVarProxyCstMinus::create(m, -7, *x), "(-7-" + xs + ")", "(-7 - " + xs + ")"},
      {SIntegerVarProxyCstMinus::create(m, 0, *x), "-" + xs, " - " + xs},
      {SIntegerVarProxyPosCstTimes::create(m, 12, *x), "(12*" + xs + ")", "(12 * " + xs + ")"},
      {SIntegerVarProxyOptionalCst<SIntegerVar>::create(m, *x, -4), "optional(" + xs + ",-4)",
       "optional(" + xs + ",-4)"},
      {SIntegerVarProxyOptionalCst<SFloatVar>::create(m, *f, 9), "optional(" + fs + ",9)", "optional(" + fs + ",9)"},
  };
  SIntegerBoolVar* b = m.createBoolVar(false, 0, 1);
  auto* n = SIntegerBoolVarProxyNot::create(m, *b);
  const std::string bs = "v" + idText(*b);
  EXPECT_EQ(n->print(false), "!" + bs);
  EXPECT_EQ(n->print(true), "v" + idText(*n) + sObjectPrintPadding(*n) + "!" + bs);
  for (const PrintCase& tc : cases) {
    EXPECT_EQ(tc.view->print(false), tc.shortForm);
    EXPECT_EQ(tc.view->print(true), "v" + idText(*tc.view) + sObjectPrintPadding(*tc.view) + tc.verboseBody);
  }
  // A view over a view prints the inner view's short form.
  auto* nested = SIntegerVarProxyCstPlus::create(m, *SIntegerVarProxyPosCstTimes::create(m, 2, *x), 1);
  EXPECT_EQ(nested->print(false), "((2*" + xs + ")+1)");
}

}  // namespace sviewtest
}  // namespace vorlan
