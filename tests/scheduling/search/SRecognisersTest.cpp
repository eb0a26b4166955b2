/*
 * Checks functions that look at a model object and decide which scheduling pattern it stands for,
 * such as a scaled view, a set maximum, a completion time, a constant, a late indicator or a
 * tardiness term. The tests build small models through SModel, and most list objects with the
 * expected answers in a table. Some recognisers fill their outputs even when they answer false, so
 * the tables keep the expected output apart from the answer. The late and tardiness tests also
 * close the model, fix intervals to single values and compare the propagated result with the
 * reported formula.
 */
#include "scheduling/search/SRecognisers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SFloatViews.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"
#include "scheduling/expressions/bool/SBoolBinaryExprs.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"

namespace vorlan::scheduling {
namespace srecognisers_test {

using Cast = std::function<SObject*(SObject*)>;

struct NamedCast {
  const char* name;
  Cast cast;
};

// Converts each typed result back to SObject*, so a kept object can be compared with the pointer
// that went in. A new cast is checked against the table only once it is listed here.
std::vector<NamedCast> allCasts() {
  return {
      {"asIntegerVar", [](SObject* o) -> SObject* { return asIntegerVar(o); }},
      {"asFloatVar", [](SObject* o) -> SObject* { return asFloatVar(o); }},
      {"asIntervalVar", [](SObject* o) -> SObject* { return asIntervalVar(o); }},
      {"asIntegerBoolVar", [](SObject* o) -> SObject* { return asIntegerBoolVar(o); }},
      {"asIntegerEnumVar", [](SObject* o) -> SObject* { return asIntegerEnumVar(o); }},
      {"asIntegerVarProxyPosCstTimes", [](SObject* o) -> SObject* { return asIntegerVarProxyPosCstTimes(o); }},
      {"asIntegerVarProxyCstMinus", [](SObject* o) -> SObject* { return asIntegerVarProxyCstMinus(o); }},
      {"asFloatVarProxyPosCstTimes", [](SObject* o) -> SObject* { return asFloatVarProxyPosCstTimes(o); }},
      {"asFloatVarProxyMinus", [](SObject* o) -> SObject* { return asFloatVarProxyMinus(o); }},
      {"asIntegerSetSumExpr", [](SObject* o) -> SObject* { return asIntegerSetSumExpr(o); }},
  };
}

// Crosses 14 objects with the 10 casts, so accepting too much fails just as accepting too little
// does. For b, two casts must return b itself and the other eight must return null.
TEST(SRecognisersTest, EveryCastMatchesExactlyItsOwnObjects) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 20, 1, 5);
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 9);
  SIntegerRangeVar* y = model.createIntegerVar(false, 0, 9);
  SIntegerBoolVar* b = model.createBoolVar(false, 0, 1);
  SIntegerEnumVar* en = model.createEnumVar(false, 0, 4);
  SFloatRangeVar* f = model.createFloatVar(false, 0.0, 3.0);
  SIntegerVar* length = model.createIntervalLength(a);
  SIntegerVar* scaledLength = model.createPosTimesView(length, 3);
  SIntegerVar* minus = model.createConstantMinusView(x, 5);
  SFloatVar* fTimes = model.createFloatPosTimesView(f, 2.5);
  SFloatVar* fMinus = model.createFloatMinusView(f);
  SIntegerVar* sum = model.createSum({x, y});
  // The sum has two objects: the variable that callers get and the expression that defines it.
  // Only the expression is expected to pass asIntegerSetSumExpr; the variable counts as a plain
  // integer variable.
  SExpr* sumExpr = sum->definingExpression();
  ASSERT_NE(sumExpr, nullptr);
  SIntegerVar* shifted = model.createCstPlusView(x, 4);

  // Each row: the object and the names of the casts that keep it.
  const std::vector<std::pair<SObject*, std::vector<std::string>>> rows = {
      {a, {"asIntervalVar"}},
      {x, {"asIntegerVar"}},
      {b, {"asIntegerVar", "asIntegerBoolVar"}},
      {en, {"asIntegerVar", "asIntegerEnumVar"}},
      {f, {"asFloatVar"}},
      {length, {"asIntegerVar"}},
      {scaledLength, {"asIntegerVar", "asIntegerVarProxyPosCstTimes"}},
      {minus, {"asIntegerVar", "asIntegerVarProxyCstMinus"}},
      {fTimes, {"asFloatVar", "asFloatVarProxyPosCstTimes"}},
      {fMinus, {"asFloatVar", "asFloatVarProxyMinus"}},
      {sumExpr, {"asIntegerSetSumExpr"}},
      {sum, {"asIntegerVar"}},
      {shifted, {"asIntegerVar"}},
      {model.precNet, {}},
  };
  for (const auto& [object, keepers] : rows) {
    for (const NamedCast& c : allCasts()) {
      const bool keeps = std::find(keepers.begin(), keepers.end(), c.name) != keepers.end();
      EXPECT_EQ(c.cast(object), keeps ? object : nullptr) << c.name << " of " << object->print(false);
    }
  }
  for (const NamedCast& c : allCasts()) EXPECT_EQ(c.cast(nullptr), nullptr) << c.name;
  // A positive multiple of a length view is seen through to the length.
  SIntegerVarProxyPosCstTimes* times = asIntegerVarProxyPosCstTimes(scaledLength);
  ASSERT_NE(times, nullptr);
  // viewed() is a reference, so taking its address tests that the proxy refers to the very
  // variable it was built from, not to an equal one.
  EXPECT_EQ(&times->viewed(), length);
  EXPECT_EQ(times->constant(), 3);
  EXPECT_TRUE(isIntervalLengthView(&times->viewed()));
}

// The output list behaves like a set, so a member already in it is not added twice. The refused
// calls share one list, checked after the last of them, to show that a false answer leaves it
// alone.
TEST(SRecognisersTest, IntegerMaxOperandsAreTheMembersOfASetMaximum) {
  SModel model;
  std::vector<SIntegerVar*> members;
  for (int i = 0; i < 3; ++i) members.push_back(model.createIntegerVar(false, i, 10 + i));
  SIntegerVar* mx = model.createMaxPresent(members);
  SIntegerVar* binary = model.createMax(members[0], members[1]);
  // The list starts with the last member. Plain appending would give members 2, 0, 1, 2; the
  // expected result has three entries in creation order.
  std::vector<SVar*> out = {members[2]};
  ASSERT_TRUE(integerMaxOperands(mx, out));
  EXPECT_EQ(out, (std::vector<SVar*>{members[0], members[1], members[2]}));
  // Asked again with its own result the list stays the same.
  ASSERT_TRUE(integerMaxOperands(mx, out));
  EXPECT_EQ(out.size(), 3u);
  std::vector<SVar*> untouched = {members[0]};
  EXPECT_FALSE(integerMaxOperands(binary, untouched));
  EXPECT_FALSE(integerMaxOperands(members[0], untouched));
  EXPECT_FALSE(integerMaxOperands(nullptr, untouched));
  EXPECT_EQ(untouched, (std::vector<SVar*>{members[0]}));
}

// An end is a completion time. A start is one only when the length is fixed at 0, because then
// start and end coincide: zero has length 0 to 0 and passes, upToThree has length 0 to 3 and does
// not.
TEST(SRecognisersTest, CompletionIntervalOfEndsAndOfZeroLengthStarts) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 20, 1, 5);
  SIntervalVar* zero = model.createIntervalVar(false, 0, 10, 0, 20, 0, 0);
  SIntervalVar* upToThree = model.createIntervalVar(false, 0, 10, 0, 20, 0, 3);
  struct Case {
    SVar* v;
    bool answer;
    // Expected output after the call, also for a false answer: the start of a is refused, yet the
    // interval is still reported as a. Null means that nothing was written.
    SIntervalVar* written;
  };
  const std::vector<Case> cases = {
      {model.createIntervalEnd(a), true, a},
      {model.createIntervalStart(a), false, a},
      {model.createIntervalStart(zero), true, zero},
      {model.createIntervalEnd(zero), true, zero},
      {model.createIntervalStart(upToThree), false, upToThree},
      {model.createIntervalLength(a), false, nullptr},
      {model.createIntegerVar(false, 0, 4), false, nullptr},
      {a, false, nullptr},
      {nullptr, false, nullptr},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SIntervalVar* out = nullptr;
    EXPECT_EQ(completionInterval(cases[i].v, out), cases[i].answer) << "case " << i;
    EXPECT_EQ(out, cases[i].written) << "case " << i;
  }
}

// Integer infinities become floating infinities and the undefined value becomes NaN. Being fixed
// is not enough: a range variable over 4 to 4 is no constant and gets a false answer.
TEST(SRecognisersTest, ConstantValueMapsTheIntegerSpecialValues) {
  SModel model;
  struct Case {
    SVar* v;
    bool answer;
    double value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {model.getIntegerConstant(7), true, 7.0},
      {model.getIntegerConstant(-3), true, -3.0},
      {model.getIntegerConstant(kSPlusInf), true, inf},
      {model.getIntegerConstant(kSMinusInf), true, -inf},
      {model.getFloatConstant(2.5), true, 2.5},
      {model.createIntegerVar(false, 4, 4), false, 0.0},
      {model.createFloatVar(false, 1.0, 1.0), false, 0.0},
      {nullptr, false, 0.0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    double out = -99.0;
    EXPECT_EQ(constantValue(cases[i].v, out), cases[i].answer) << "case " << i;
    if (cases[i].answer) {
      EXPECT_EQ(out, cases[i].value) << "case " << i;
    }
  }
  // NaN compares unequal to itself, so this case cannot go through the EXPECT_EQ of the table.
  double nan = 0.0;
  ASSERT_TRUE(constantValue(model.getIntegerConstant(kSUndefined), nan));
  EXPECT_TRUE(std::isnan(nan));
}

// Registers x op y through the expression class itself (the factories
// rewrite a constant side into a comparison with a constant).
template <class E>
SIntegerVar* comparison(SModel& model, SIntegerVar* x, SIntegerVar* y) {
  // The cast is unchecked, so E must be an expression whose variable is an integer variable.
  return static_cast<SIntegerVar*>(model.addExpression(model.create<E>(x, y)));
}

// An indicator is reported as an interval and a k such that it is true exactly when end > k.
// Strict and non-strict forms get the same shape: 10 < end gives k = 10, while 10 <= end and end
// >= 10 give k = 9 because ends are integers. Minus infinity is passed on as it stands, with no 1
// subtracted.
TEST(SRecognisersTest, LateIndicatorsSayThatTheEndIsPastK) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 20, 0, 25, 1, 5);
  SIntegerVar* end = model.createIntervalEnd(a);
  SIntegerVar* ten = model.getIntegerConstant(10);
  struct Case {
    const char* name;
    SIntegerVar* b;
    bool answer;
    std::int64_t k;
  };
  // Upper bounds on the end and bounds on the start are refused. So is a left side that is not a
  // constant, even if it is a variable fixed at 3.
  const std::vector<Case> cases = {
      {"end >= 10", model.createGreaterOrEqualConstant(end, 10), true, 9},
      {"10 < end (factory)", model.createLess(ten, end), true, 10},
      {"10 < end", comparison<SBoolBinaryIntegerLtExpr>(model, ten, end), true, 10},
      {"10 <= end", comparison<SBoolBinaryIntegerLeExpr>(model, ten, end), true, 9},
      {"-inf <= end", comparison<SBoolBinaryIntegerLeExpr>(model, model.getIntegerConstant(kSMinusInf), end), true,
       kSMinusInf},
      {"end <= 10", model.createLessOrEqualConstant(end, 10), false, 0},
      {"start >= 10", model.createGreaterOrEqualConstant(model.createIntervalStart(a), 10), false, 0},
      {"end < 10", comparison<SBoolBinaryIntegerLtExpr>(model, end, ten), false, 0},
      {"undefined < end",
       comparison<SBoolBinaryIntegerLtExpr>(model, model.getIntegerConstant(kSUndefined), end), false, 0},
      {"fixed range variable <= end",
       comparison<SBoolBinaryIntegerLeExpr>(model, model.createIntegerVar(false, 3, 3), end), false, 0},
      {"plain boolean", model.createBoolVar(false, 0, 1), false, 0},
      {"null", nullptr, false, 0},
  };
  for (const Case& c : cases) {
    SIntervalVar* interval = nullptr;
    std::int64_t k = -1;
    ASSERT_EQ(lateIndicator(c.b, interval, k), c.answer) << c.name;
    if (!c.answer) continue;
    EXPECT_EQ(interval, a) << c.name;
    EXPECT_EQ(k, c.k) << c.name;
  }
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  // The engine's own propagation agrees: with the end fixed at e, each
  // recognised indicator is fixed at (e > k).
  for (std::int64_t e = 1; e <= 25; ++e) {
    // Fixing the end narrows the domains, so each value of e needs the initial state again.
    ASSERT_TRUE(model.propagateFromScratch(false));
    a->setEndRange(e, e);
    ASSERT_EQ(model.conflict, nullptr) << "end " << e;
    for (const Case& c : cases) {
      if (!c.answer) continue;
      ASSERT_TRUE(c.b->isFixed()) << c.name << " at end " << e;
      EXPECT_EQ(c.b->getMin(), e > c.k ? 1 : 0) << c.name << " at end " << e;
    }
  }
}

// A term counts as tardiness when it equals max(0, end - k). That holds with a clamp at 0, or
// without one when the end cannot drop below k: with ends from 6 the term end - 5 is at least 1,
// with ends from 2 it can be -3. A start works too if the length is fixed, since start - 1 with
// length 4 is end - 5.
TEST(SRecognisersTest, TardinessTermsAreClampedOrNeverNegativeLateness) {
  SModel model;
  SIntervalVar* early = model.createIntervalVar(false, 0, 20, 2, 30, 1, 5);
  SIntervalVar* late = model.createIntervalVar(false, 6, 20, 6, 30, 0, 5);
  SIntervalVar* fixedLength = model.createIntervalVar(false, 0, 20, 0, 30, 4, 4);
  SIntegerVar* earlyEnd = model.createIntervalEnd(early);
  struct Case {
    const char* name;
    SIntegerVar* v;
    bool answer;
    // Null means that the outputs are not compared. The refused end - 5 has an interval and a k
    // here all the same, since the call fills them despite its answer.
    SIntervalVar* interval;
    std::int64_t k;
  };
  const std::vector<Case> cases = {
      {"max(end - 5, 0)", model.createMaxConstant(model.createPlusConstant(earlyEnd, -5), 0), true, early, 5},
      {"end - 5, end may be below 5", model.createPlusConstant(earlyEnd, -5), false, early, 5},
      {"end - 5, end at least 6", model.createPlusConstant(model.createIntervalEnd(late), -5), true, late, 5},
      {"end", earlyEnd, true, early, 0},
      {"max(start - 1, 0), length 4",
       model.createMaxConstant(model.createPlusConstant(model.createIntervalStart(fixedLength), -1), 0), true,
       fixedLength, 5},
      {"max(end - 5, 1)", model.createMaxConstant(model.createPlusConstant(earlyEnd, -5), 1), false, nullptr, 0},
      {"max(start - 1, 0), length open",
       model.createMaxConstant(model.createPlusConstant(model.createIntervalStart(early), -1), 0), false, nullptr,
       0},
      {"length", model.createIntervalLength(early), false, nullptr, 0},
      {"null", nullptr, false, nullptr, 0},
  };
  for (const Case& c : cases) {
    SIntervalVar* interval = nullptr;
    std::int64_t k = -1;
    ASSERT_EQ(tardinessTerm(c.v, interval, k), c.answer) << c.name;
    if (c.interval == nullptr) continue;
    EXPECT_EQ(interval, c.interval) << c.name;
    EXPECT_EQ(k, c.k) << c.name;
  }
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  // With the interval fixed, each recognised term equals max(0, end - k).
  for (const Case& c : cases) {
    if (!c.answer) continue;
    for (std::int64_t s = c.interval->domain.startMin; s <= c.interval->domain.startMax; ++s) {
      ASSERT_TRUE(model.propagateFromScratch(false));
      // The end follows from the shortest length: fixedLength at start 3 ends at 7, so the term is
      // 7 - 5 = 2, the same as 3 - 1.
      const std::int64_t e = s + c.interval->domain.lengthMin;
      c.interval->setStartRange(s, s);
      c.interval->setEndRange(e, e);
      // Not every start goes with the shortest length: early at start 0 would end at 1, below its
      // earliest end of 2, and such starts are skipped.
      if (model.conflict != nullptr) continue;
      ASSERT_TRUE(c.v->isFixed()) << c.name << " at start " << s;
      EXPECT_EQ(c.v->getMin(), std::max<std::int64_t>(0, e - c.k)) << c.name << " at start " << s;
    }
  }
}

}  // namespace srecognisers_test
}  // namespace vorlan::scheduling
