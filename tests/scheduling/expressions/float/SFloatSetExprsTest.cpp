// The float minimum, maximum and sums over members: the listed cases, the
// float-sum factory's choices, lazy mode and restores, the recognisers that
// read them, and a random oracle over member sets with optional and absent
// members (sampled images stay in the result; narrowing the result back
// keeps every sampled point whose image stays inside it).
#include "scheduling/expressions/float/SFloatSetExprs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/search/SRecognisers.h"

namespace vorlan {
namespace sfloatsettest {
// Each case builds a fresh SModel, creates members, posts an expression either directly through
// post or through a model factory, and calls stest::postExpressions before it narrows anything.
// Narrowings of the result or of members are then read back as ranges, presence and
// model.conflict. The oracle cases draw a Box per member, sample a Point from each, and compute
// the expected Image in long double apart from the engine. A saveAll after posting fixes the state
// that a later propagateFromScratch gives back, so steps before and after a restore must not be
// swapped.
constexpr double kInf = std::numeric_limits<double>::infinity();

SFloatRange rangeOf(const SFloatVar* v) { return v->getRange(); }

// Gives null both when the variable has no defining expression and when that expression is of
// another class, since dynamic_cast of a null pointer is null. The factory cases rely on this to
// tell which class was chosen.
template <class T>
T* definedAs(SFloatVar* v) {
  return dynamic_cast<T*>(v->definingExpression());
}

// Goes round the model's factories, so the class under test is the one named by T whatever the
// members look like. The returned expression gives access to fields such as members,
// singleCandidate and upperSupport, which the result variable alone does not show.
template <class T>
T* post(SModel& model, const std::vector<SFloatVar*>& members) {
  T* e = model.create<T>(members);
  model.addExpression(e);
  return e;
}


// --- minimum and maximum over members ---------------------------------------------------

TEST(SFloatSetMinExpr, WithoutMembersTheResultIsAbsent) {
  SModel model;
  auto* e = post<SFloatSetMinExpr>(model, {});
  EXPECT_TRUE(e->result->isAbsent());
  // Pointer comparison: with no members the factory hands out the model's shared absent variable
  // instead of building an expression.
  EXPECT_EQ(model.createFloatMinPresent({}), model.absentFloat);
}

TEST(SFloatSetMinExpr, RangeOverPresentAndUndecidedMembers) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 1, 5);
  SFloatVar* y = model.createFloatVar(true, 2, 8);
  SFloatVar* z = model.createFloatVar(true, 3, 9);
  SFloatVar* r = model.createFloatMinPresent({x, y, z});
  ASSERT_NE(definedAs<SFloatSetMinExpr>(r), nullptr);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_TRUE(r->isPresent());
  // The lower bound takes the least minimum of all members, min(1, 2, 3) = 1. The upper bound may
  // rest only on members known to be present: x is the only one, so it is 5. An undecided member
  // cannot cap the result, because it may turn out absent.
  EXPECT_EQ(rangeOf(r), (SFloatRange{1, 5}));

  SModel open;
  std::vector<SFloatVar*> members;
  for (double hi : {5.0, 8.0, 6.0}) members.push_back(open.createFloatVar(true, 1, hi));
  SFloatVar* q = open.createFloatMinPresent(members);
  ASSERT_TRUE(stest::postExpressions(open));
  EXPECT_FALSE(q->isPresenceFixed());
  // With no member known to be present, the minimum may come from whichever one remains, so the
  // upper bound is the greatest maximum, max(5, 8, 6) = 8. Presence stays open because all three
  // may still become absent.
  EXPECT_EQ(rangeOf(q), (SFloatRange{1, 8}));
}

TEST(SFloatSetMinExpr, ResultPresenceReachesTheMembers) {
  SModel model;
  std::vector<SFloatVar*> members;
  for (int k = 0; k < 3; ++k) members.push_back(model.createFloatVar(true, k, 10));
  auto* e = post<SFloatSetMinExpr>(model, members);
  ASSERT_TRUE(stest::postExpressions(model));
  e->result->setAbsent();
  for (const SFloatVar* m : members) EXPECT_TRUE(m->isAbsent());
  // Members found absent are taken out of the expression's own list, so that list is state a
  // restore has to rebuild along with the variables.
  EXPECT_TRUE(e->members.empty());
  // restore brings the members back.
  ASSERT_TRUE(model.propagateFromScratch(false));
  EXPECT_EQ(e->members.size(), 3U);
  members[0]->setAbsent();
  members[1]->setAbsent();
  // Two of the three members are absent by now. A present minimum needs at least one present
  // member, so the last one is forced.
  e->result->setPresent();
  EXPECT_TRUE(members[2]->isPresent());
}

TEST(SFloatSetMinExpr, ASingleCandidateBecomesPresent) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 6, 9);
  SFloatVar* y = model.createFloatVar(true, 1, 5);
  SFloatVar* z = model.createFloatVar(true, 7, 12);
  auto* e = post<SFloatSetMinExpr>(model, {x, y, z});
  ASSERT_TRUE(stest::postExpressions(model));
  // The 1 comes from the undecided y, the 9 from x, the only present member.
  EXPECT_EQ(rangeOf(e->result), (SFloatRange{1, 9}));
  // x starts at 6 and z at 7, so neither can give a minimum of 5 or less. Only y in [1, 5] can, so
  // it must be present; its range already fits and stays as it was.
  e->result->setMax(5);
  EXPECT_TRUE(y->isPresent());
  EXPECT_EQ(rangeOf(y), (SFloatRange{1, 5}));
  EXPECT_TRUE(e->singleCandidate);
}

TEST(SFloatSetMinExpr, AnUnboundedPresentMemberLeavesTheSupportToTheNextPresentOne) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 0, kInf);
  SFloatVar* y = model.createFloatVar(true, 1, 2);
  SFloatVar* z = model.createFloatVar(true, 1, 3);
  auto* e = post<SFloatSetMinExpr>(model, {x, y, z});
  ASSERT_TRUE(stest::postExpressions(model));
  // An infinite maximum bounds nothing, so x does not become the upper support although it is
  // present. Once y is present its maximum 2 takes that role, and the result drops from [0, +inf]
  // to a maximum of 2.
  EXPECT_EQ(e->upperSupport, nullptr);
  EXPECT_EQ(rangeOf(e->result), (SFloatRange{0, kInf}));
  y->setPresent();
  EXPECT_EQ(e->upperSupport, y);
  EXPECT_EQ(e->result->getMax(), 2);
}

TEST(SFloatSetMinExpr, RaisingTheResultRaisesEveryMember) {
  SModel model;
  std::vector<SFloatVar*> members = {model.createFloatVar(false, 0, 10), model.createFloatVar(true, 1, 10),
                                     model.createFloatVar(true, 2, 10)};
  auto* e = post<SFloatSetMinExpr>(model, members);
  ASSERT_TRUE(stest::postExpressions(model));
  // A minimum of at least 3 means that no member may lie below 3. This holds for undecided members
  // too, since it restricts the value they have if present; they need not become present for it.
  e->result->setMin(3);
  for (const SFloatVar* m : members) EXPECT_EQ(m->getMin(), 3);
}

TEST(SFloatSetMaxExpr, IsTheMirror) {
  SModel model;
  SFloatVar* x = model.createFloatVar(false, 1, 4);
  SFloatVar* y = model.createFloatVar(true, 5, 9);
  SFloatVar* z = model.createFloatVar(true, -3, 0);
  auto* e = post<SFloatSetMaxExpr>(model, {x, y, z});
  ASSERT_TRUE(stest::postExpressions(model));
  // The roles of the bounds are swapped: the lower bound needs a present member, so it is x's 1
  // and not the 5 of the undecided y. The upper bound is the greatest maximum, max(4, 9, 0) = 9.
  EXPECT_EQ(rangeOf(e->result), (SFloatRange{1, 9}));
  // Only y can give a value of at least 5.
  e->result->setMin(5);
  EXPECT_TRUE(y->isPresent());
  // Raising the result's minimum does not raise the members: x only has to stay at or below the
  // maximum, so it keeps its 4. Lowering the result's maximum, in contrast, cuts the members, and
  // y goes from 9 to 6.
  EXPECT_EQ(x->getMax(), 4);
  e->result->setMax(6);
  EXPECT_EQ(rangeOf(y), (SFloatRange{5, 6}));
  std::vector<SVar*> operands;
  EXPECT_TRUE(scheduling::floatMaxOperands(e->result, operands));
  EXPECT_EQ(operands.size(), 3U);
  // x is a plain variable and not the result of a maximum, so the recogniser must refuse it.
  EXPECT_FALSE(scheduling::floatMaxOperands(x, operands));
}

// Lazy mode: members fixed at 4 and 7 and a third one open.
TEST(SFloatSetMinExpr, LazyCountsFixTheResult) {
  for (const bool absentThird : {false, true}) {
    SModel model;
    std::vector<SFloatVar*> members = {model.createFloatVar(false, 4, 4), model.createFloatVar(false, 7, 7),
                                       model.createFloatVar(true, 0, 10)};
    auto* e = post<SFloatSetMinExpr>(model, members);
    ASSERT_TRUE(stest::postExpressions(model));
    // The flag is set only after posting, and the state is saved after that, so the member events
    // below are the first ones handled in lazy mode.
    model.setFlag(SModel::kLazyMode);
    model.saveAll();
    if (absentThird) {
      members[2]->setAbsent();
    } else {
      members[2]->setPresent();
      members[2]->setRange(6, 6);
    }
    EXPECT_EQ(model.conflict, nullptr);
    // Both variants end at 4: min(4, 7) with the third member absent, min(4, 7, 6) with it fixed
    // at 6. The bounds must coincide once the last open member is decided.
    EXPECT_EQ(rangeOf(e->result), (SFloatRange{4, 4})) << absentThird;
  }
}

TEST(SFloatSetMinExpr, LazyModeWithEveryMemberAbsent) {
  for (const bool present : {false, true}) {
    SModel model;
    std::vector<SFloatVar*> members;
    for (int k = 0; k < 3; ++k) members.push_back(model.createFloatVar(true, k, 5));
    auto* e = post<SFloatSetMinExpr>(model, members);
    // Fixing the presence before posting decides how the case ends. A present result cannot lose
    // its last member, which gives a conflict, while an undecided one simply becomes absent.
    if (present) e->result->setPresent();
    ASSERT_TRUE(stest::postExpressions(model));
    model.setFlag(SModel::kLazyMode);
    model.saveAll();
    for (SFloatVar* m : members) m->setAbsent();
    if (present) {
      EXPECT_NE(model.conflict, nullptr);
    } else {
      EXPECT_TRUE(e->result->isAbsent());
    }
  }
}

// --- sums ----------------------------------------------------------------------------

TEST(SFloatSetSumExpr, FactoryChoices) {
  SModel model;
  SFloatVar* zero = model.createFloatVar(false, 0, 0);
  SFloatVar* absent = model.createFloatVar(true, 1, 2);
  absent->setAbsent();
  SFloatVar* x = model.createFloatVar(false, 0, 5);
  SFloatVar* y = model.createFloatVar(false, 1, 2);
  SFloatVar* optional = model.createFloatVar(true, 1, 2);
  SFloatVar* unbounded = model.createFloatVar(false, 0, kInf);
  // Members fixed at 0 and absent members add nothing, and the sum of nothing is 0. So the result
  // is a present [0, 0], whereas a minimum over no members is absent.
  EXPECT_EQ(rangeOf(model.createFloatSum({zero, absent})), (SFloatRange{0, 0}));
  // With a single present member left beside the zero, the factory returns that very variable and
  // builds no sum.
  EXPECT_EQ(model.createFloatSum({zero, x}), x);
  // One optional member: 0 while it is absent, so a sum.
  SFloatVar* alone = model.createFloatSum({optional, zero});
  ASSERT_NE(definedAs<SFloatSetSumExpr>(alone), nullptr);
  EXPECT_TRUE(alone->isPresent());
  EXPECT_EQ(rangeOf(alone), (SFloatRange{0, 2}));
  // One unbounded member is enough for the factory to pick the class that copes with infinite
  // bounds.
  SFloatVar* safe = model.createFloatSum({unbounded, y});
  ASSERT_NE(definedAs<SFloatSetSumSafeExpr>(safe), nullptr);
  SFloatVar* sum = model.createFloatSum({x, y, absent});
  auto* e = definedAs<SFloatSetSumExpr>(sum);
  ASSERT_NE(e, nullptr);
  // The absent member still counts in the list at this point, yet adds nothing to the range: [0 +
  // 1, 5 + 2] = [1, 7].
  EXPECT_EQ(e->members.size(), 3U);
  EXPECT_EQ(rangeOf(sum), (SFloatRange{1, 7}));
  // The plain sum's result is entered in floatSumResults exactly once; the result of the sum with
  // an unbounded member is not entered at all.
  EXPECT_EQ(std::count(model.floatSumResults.begin(), model.floatSumResults.end(), sum), 1);
  EXPECT_EQ(std::count(model.floatSumResults.begin(), model.floatSumResults.end(), safe), 0);
  EXPECT_EQ(scheduling::asFloatSetSumExpr(e), e);
  // The recogniser accepts only the plain sum. It must give null for the other sum class, for a
  // null pointer and for a variable that is no expression of this kind.
  EXPECT_EQ(scheduling::asFloatSetSumExpr(safe->definingExpression()), nullptr);
  EXPECT_EQ(scheduling::asFloatSetSumExpr(nullptr), nullptr);
  EXPECT_EQ(scheduling::asFloatSetSumExpr(x), nullptr);
}

TEST(SFloatSetSumExpr, ListedCases) {
  {
    SModel model;
    SFloatVar* x = model.createFloatVar(false, 1, 2);
    SFloatVar* y = model.createFloatVar(true, 3, 4);
    auto* e = post<SFloatSetSumExpr>(model, {x, y});
    ASSERT_TRUE(stest::postExpressions(model));
    // An undecided member widens the sum towards 0: y adds at least 0 (absent) and at most 4, so
    // the range is [1 + 0, 2 + 4]. When y becomes absent, x's own range remains.
    EXPECT_EQ(rangeOf(e->result), (SFloatRange{1, 6}));
    y->setAbsent();
    EXPECT_EQ(rangeOf(e->result), (SFloatRange{1, 2}));
  }
  {
    SModel model;
    SFloatVar* x = model.createFloatVar(false, 1, 2);
    SFloatVar* y = model.createFloatVar(false, 1, 2);
    auto* e = post<SFloatSetSumExpr>(model, {x, y});
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(rangeOf(e->result), (SFloatRange{2, 4}));
    // Each member may use what the others leave at their least: x <= 2.5 - 1 = 1.5, and the same
    // for y. The later minimum of 2.5 changes nothing, since x >= 2.5 - 1.5 = 1 already holds.
    e->result->setMax(2.5);
    EXPECT_EQ(x->getMax(), 1.5);
    EXPECT_EQ(y->getMax(), 1.5);
    e->result->setMin(2.5);
    EXPECT_EQ(rangeOf(x), (SFloatRange{1, 1.5}));
    // The restore is needed before the next step: with both maxima at 1.5 the sum reaches only 3,
    // and a minimum of 3.5 would conflict. From [1, 2] each, it gives x >= 3.5 - 2 = 1.5.
    ASSERT_TRUE(model.propagateFromScratch(false));
    e->result->setMin(3.5);
    EXPECT_EQ(x->getMin(), 1.5);
    EXPECT_EQ(y->getMin(), 1.5);
  }
  {
    SModel model;
    SFloatVar* x = model.createFloatVar(false, 0, 1);
    SFloatVar* y = model.createFloatVar(true, 2, 5);
    auto* e = post<SFloatSetSumExpr>(model, {x, y});
    ASSERT_TRUE(stest::postExpressions(model));
    EXPECT_EQ(rangeOf(e->result), (SFloatRange{0, 6}));
    // x reaches at most 1, so a sum of 1.5 cannot be had without y.
    e->result->setMin(1.5);
    EXPECT_TRUE(y->isPresent());
  }
}

// Sums are rounded outward: 0.1 + 0.2 is enclosed, not rounded to nearest.
TEST(SFloatSetSumExpr, SumsEncloseTheRealSum) {
  SModel model;
  std::vector<SFloatVar*> members;
  for (int k = 0; k < 10; ++k) members.push_back(model.createFloatVar(false, 0.1, 0.1));
  members.push_back(model.createFloatVar(true, 0.2, 0.3));
  auto* e = post<SFloatSetSumExpr>(model, members);
  ASSERT_TRUE(stest::postExpressions(model));
  members.back()->setPresent();
  const long double lo = 10.0L * 0.1L + 0.2L;
  const long double hi = 10.0L * 0.1L + 0.3L;
  EXPECT_LE(static_cast<long double>(e->result->getMin()), lo);
  EXPECT_GE(static_cast<long double>(e->result->getMax()), hi);
  // The open range of the last member accounts for a width of 0.1. What goes beyond it may only be
  // the rounding of the additions, so this limit catches an enclosure that is valid but too wide.
  EXPECT_LT(e->result->getMax() - e->result->getMin(), 0.1 + 1e-12);
}

TEST(SFloatSetSumExpr, LazyModeNarrowsToTheExactSum) {
  SModel model;
  std::vector<SFloatVar*> members;
  for (int k = 0; k < 3; ++k) members.push_back(model.createFloatVar(true, 0, 5));
  auto* e = post<SFloatSetSumExpr>(model, members);
  ASSERT_TRUE(stest::postExpressions(model));
  model.setFlag(SModel::kLazyMode);
  model.saveAll();
  members[0]->setPresent();
  members[0]->setRange(1.5, 1.5);
  members[1]->setPresent();
  members[1]->setRange(2.25, 2.25);
  EXPECT_GE(e->result->getMin(), 3.75);
  // The last open member, pulled, takes the result's range less the rest.
  e->result->setRange(4, 4.5);
  e->pullMember(members[2]);
  // The two fixed members give 1.5 + 2.25 = 3.75, below the result's minimum of 4, so the third
  // one cannot be absent. Its range is [4 - 3.75, 4.5 - 3.75]; these values are exact in binary,
  // which allows the comparison for equality.
  EXPECT_TRUE(members[2]->isPresent());
  EXPECT_EQ(rangeOf(members[2]), (SFloatRange{0.25, 0.75}));
  members[2]->setRange(0.5, 0.5);
  EXPECT_EQ(rangeOf(e->result), (SFloatRange{4.25, 4.25}));
}

TEST(SFloatSetSumSafeExpr, WaitsForFixedMembers) {
  SModel model;
  SFloatVar* x = model.createFloatVar(true, 0, kInf);
  SFloatVar* y = model.createFloatVar(false, 1, 2);
  SFloatVar* r = model.createFloatSum({x, y});
  ASSERT_NE(definedAs<SFloatSetSumSafeExpr>(r), nullptr);
  ASSERT_TRUE(stest::postExpressions(model));
  r->setRange(5, 10);
  // Nothing reaches x while y is still open, although [5, 10] less [1, 2] would already bound it.
  // Once y is fixed at 2, x gets [5 - 2, 10 - 2] = [3, 8].
  EXPECT_EQ(rangeOf(x), (SFloatRange{0, kInf}));
  y->setRange(2, 2);
  EXPECT_EQ(rangeOf(x), (SFloatRange{3, 8}));
  x->setAbsent();
  // Without x the sum would be y alone, 2, which lies outside [5, 10]. After the restore the
  // result is no longer narrowed, and the same step ends at [2, 2] with no conflict.
  EXPECT_NE(model.conflict, nullptr);
  ASSERT_TRUE(model.propagateFromScratch(false));
  y->setRange(2, 2);
  x->setAbsent();
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(rangeOf(r), (SFloatRange{2, 2}));
}

// Members (-inf, 0) and (0, +inf): no bound of the result or of a member
// ever becomes NaN, through fixings of either member and with results
// at the infinities.
TEST(SFloatSetSumSafeExpr, InfiniteBoundsNeverGiveNaN) {
  const double results[][2] = {{-kInf, kInf}, {5, 10}, {kInf, kInf}, {-kInf, -kInf}, {-kInf, 3}};
  for (const auto& bounds : results) {
    for (const int fixed : {0, 1}) {
      SModel model;
      SFloatVar* x = model.createFloatVar(false, -kInf, 0);
      SFloatVar* y = model.createFloatVar(false, 0, kInf);
      SFloatVar* r = model.createFloatSum({x, y});
      ASSERT_NE(definedAs<SFloatSetSumSafeExpr>(r), nullptr);
      ASSERT_TRUE(stest::postExpressions(model));
      r->setRange(bounds[0], bounds[1]);
      SFloatVar* decided = fixed == 0 ? x : y;
      SFloatVar* other = fixed == 0 ? y : x;
      // The member is fixed at its infinite end, the case where the sum or the difference of
      // bounds would be infinity minus infinity. A conflict is acceptable here; a NaN bound is
      // not.
      decided->setRange(fixed == 0 ? -kInf : kInf, fixed == 0 ? -kInf : kInf);
      for (const SFloatVar* v : {x, y, r}) {
        EXPECT_FALSE(std::isnan(v->getMin())) << bounds[0] << " " << bounds[1] << " " << v->print(true);
        EXPECT_FALSE(std::isnan(v->getMax())) << bounds[0] << " " << bounds[1] << " " << v->print(true);
      }
      // An infinite fixed member leaves the other open whatever the result.
      if (model.conflict == nullptr && std::isinf(bounds[0]) && bounds[0] == bounds[1]) {
        EXPECT_FALSE(other->isAbsent());
      }
    }
  }
  // [+inf, +inf] less itself is undetermined, so the difference opens up to the whole line. An
  // empty operand, as [1, -1], must stay empty and not turn into a range.
  EXPECT_EQ(subtractFloatRanges({kInf, kInf}, {kInf, kInf}).lo, -kInf);
  EXPECT_EQ(subtractFloatRanges({kInf, kInf}, {kInf, kInf}).hi, kInf);
  EXPECT_TRUE(subtractFloatRanges({1, -1}, {0, 0}).isEmpty());
}

// --- oracle ---------------------------------------------------------------------------------

struct Point {
  bool present = false;
  double value = 0;
};

struct Box {
  double lo = 0;
  double hi = 0;
  bool optional = false;
  bool absent = false;
};

// The two infinities must stay last in the pool, because a finite draw drops them by shortening
// the index range by two. Half of the draws skip the pool and are uniform in [-10, 10].
double randomEnd(std::mt19937_64& rng, bool finite) {
  static const double pool[] = {0.0, -0.0, 4.9e-324, -4.9e-324, 1e-310, 1.0, -1.0, 0.1, 2.5, -7.25, 1e15, -1e15,
                                kInf, -kInf};
  const std::size_t n = sizeof(pool) / sizeof(pool[0]) - (finite ? 2 : 0);
  if (rng() % 2 == 0) return std::uniform_real_distribution<double>(-10, 10)(rng);
  return pool[rng() % n];
}

Box randomBox(std::mt19937_64& rng, bool finite) {
  double a = randomEnd(rng, finite);
  double b = randomEnd(rng, finite);
  if (a > b) std::swap(a, b);
  // After the swap, a lower end of +inf means that both ends are +inf. Moving it to 1e15 leaves a
  // finite value in the box, and the mirrored case is handled likewise; samplePoint cuts at the
  // same 1e15 and needs lo <= hi.
  if (a == kInf) a = 1e15;
  if (b == -kInf) b = -1e15;
  Box box{a, b, rng() % 2 == 0, false};
  box.absent = box.optional && rng() % 6 == 0;
  return box;
}

// An absent box gives only the absent point, an optional one gives it in a third of the draws.
// Half of the present points are the box's ends, where a wrongly rounded bound would first lose a
// value; the clamp keeps a rounded draw inside the box.
Point samplePoint(std::mt19937_64& rng, const Box& box) {
  if (box.absent || (box.optional && rng() % 3 == 0)) return {};
  const double lo = std::max(box.lo, -1e15);
  const double hi = std::min(box.hi, 1e15);
  switch (rng() % 4) {
    case 0:
      return {true, lo};
    case 1:
      return {true, hi};
    default:
      return {true, std::clamp(std::uniform_real_distribution<double>(lo, hi)(rng), lo, hi)};
  }
}

// An absent point needs only that absence is still possible, so an undecided variable holds it as
// well as an absent one. A present point needs a variable that is not absent and a range around
// the value.
bool holds(const SFloatVar* v, const Point& p) {
  if (!p.present) return !v->isPresent();
  return !v->isAbsent() && v->getMin() <= p.value && p.value <= v->getMax();
}

// The image as an enclosure [lo, hi] of the real value (sums in long
// double under directed rounding); absent for an extremum of no value.
struct Image {
  bool present = false;
  long double lo = 0;
  long double hi = 0;
};

enum class Shape { Min, Max, Sum };

// A sum is present even with no present member, with value 0. The two directed sums run in
// separate blocks so that their rounding modes do not mix. For an extremum both ends are the same
// value, as a double converts to long double without loss.
Image imageOf(Shape shape, const std::vector<Point>& p) {
  if (shape == Shape::Sum) {
    Image image{true, 0, 0};
    {
      const RoundingModeGuard down(RoundingModeGuard::kDownward);
      for (const Point& q : p) {
        if (q.present) image.lo += static_cast<long double>(q.value);
      }
    }
    {
      const RoundingModeGuard up(RoundingModeGuard::kUpward);
      for (const Point& q : p) {
        if (q.present) image.hi += static_cast<long double>(q.value);
      }
    }
    return image;
  }
  Image image;
  for (const Point& q : p) {
    if (!q.present) continue;
    const long double v = q.value;
    if (!image.present) {
      image = {true, v, v};
    } else if (shape == Shape::Min ? v < image.lo : v > image.lo) {
      image.lo = v;
      image.hi = v;
    }
  }
  return image;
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


TEST(SFloatSetExprsOracle, ImagesStayAndNarrowingKeepsSupportedPoints) {
  std::mt19937_64 rng(2718);
  const Shape shapes[] = {Shape::Min, Shape::Max, Shape::Sum};
  int narrowings = 0;
  for (int trial = 0; trial < 1200; ++trial) {
    const Shape shape = shapes[trial % 3];
    const std::size_t n = 3 + rng() % 4;
    std::vector<Box> boxes;
    std::ostringstream instance;
    instance.precision(17);
    instance << "shape " << static_cast<int>(shape) << " members";
    for (std::size_t k = 0; k < n; ++k) {
      // Sums get finite boxes only: post creates the plain sum directly, and the factory would
      // pick the other class for unbounded members.
      boxes.push_back(randomBox(rng, shape == Shape::Sum));
      instance << " " << (boxes.back().absent ? "absent" : boxes.back().optional ? "opt" : "") << "["
               << boxes.back().lo << ", " << boxes.back().hi << "]";
    }
    SCOPED_TRACE(instance.str());
    SModel model;
    std::vector<SFloatVar*> vars;
    for (const Box& box : boxes) {
      vars.push_back(model.createFloatVar(box.optional, box.lo, box.hi));
      if (box.absent) vars.back()->setAbsent();
    }
    SFloatVar* r = shape == Shape::Min   ? post<SFloatSetMinExpr>(model, vars)->result
                   : shape == Shape::Max ? post<SFloatSetMaxExpr>(model, vars)->result
                                         : post<SFloatSetSumExpr>(model, vars)->result;
    ASSERT_TRUE(stest::postExpressions(model));
    std::vector<std::vector<Point>> samples;
    std::vector<Image> images;
    for (int s = 0; s < 300; ++s) {
      std::vector<Point> p;
      for (const Box& box : boxes) p.push_back(samplePoint(rng, box));
      samples.push_back(p);
      images.push_back(imageOf(shape, p));
    }
    // For a present image this tests for overlap, not containment. The real sum is known only to
    // lie between image.lo and image.hi, so a result that cuts into this enclosure may still hold
    // it; only a result wholly to one side has surely lost it.
    const auto resultAllows = [r](const Image& image) {
      if (!image.present) return !r->isPresent();
      return !r->isAbsent() && static_cast<long double>(r->getMin()) <= image.hi &&
             image.lo <= static_cast<long double>(r->getMax());
    };
    for (std::size_t s = 0; s < samples.size(); ++s) {
      ASSERT_TRUE(resultAllows(images[s])) << "image of" << pointText(samples[s]) << " lost: " << r->print(true);
    }
    model.saveAll();
    // Up to three narrowings of the result in a row, each kept sample
    // checked after each.
    std::vector<bool> kept(samples.size(), true);
    for (int step = 0; step < 3 && model.conflict == nullptr; ++step) {
      const SFloatRange before = r->getRange();
      const int action = static_cast<int>(rng() % 5);
      double a = before.min;
      double z = before.max;
      bool absentOnly = false;
      bool presentOnly = false;
      // Only an extremum is made absent, since a sum is always present. For a sum this draw goes
      // on to the range branch below.
      if (action == 0 && shape != Shape::Sum) {
        absentOnly = true;
        r->setAbsent();
      } else if (action == 1) {
        presentOnly = true;
        r->setPresent();
      } else if (!before.empty()) {
        // Building the window around a sampled image makes it likely that some sample supports it.
        // After earlier narrowings the anchor may lie outside the range: with z = 3 and v = 10 the
        // window can become 9.5 to 3. No present image is then allowed, so a conflict passes.
        const Image& anchor = images[rng() % images.size()];
        if (anchor.present) {
          const double v = static_cast<double>(anchor.lo);
          a = rng() % 2 == 0 ? std::max(a, v - 0.5) : a;
          z = rng() % 2 == 0 ? std::min(z, v + 0.5) : std::max(a, z);
        }
        r->setRange(a, z);
      }
      ++narrowings;
      for (std::size_t s = 0; s < samples.size(); ++s) {
        const Image& image = images[s];
        // Here the whole enclosure must lie in [a, z], which makes sure that the real value does;
        // borderline samples are dropped and not tested. A dropped sample stays out for later
        // steps, because the narrowings add up.
        bool allowed = image.present ? !absentOnly && static_cast<long double>(a) <= image.lo &&
                                           image.hi <= static_cast<long double>(z)
                                     : !presentOnly;
        kept[s] = kept[s] && allowed;
        if (!kept[s]) continue;
        ASSERT_EQ(model.conflict, nullptr) << "step " << step << ": conflict although" << pointText(samples[s])
                                           << " is supported";
        for (std::size_t k = 0; k < n; ++k) {
          ASSERT_TRUE(holds(vars[k], samples[s][k]))
              << "step " << step << ": member " << k << " lost" << pointText(samples[s]) << ": "
              << vars[k]->print(true);
        }
      }
    }
    // A restore gives back the posted state: every image is held again.
    ASSERT_TRUE(model.propagateFromScratch(false));
    for (std::size_t s = 0; s < samples.size(); ++s) {
      ASSERT_TRUE(resultAllows(images[s])) << "after restore, image of" << pointText(samples[s]) << " lost";
    }
  }
  // Up to three narrowings in each of 1200 trials are possible, 3600 in all. The limit guards
  // against a run that passes because conflicts cut most trials short.
  EXPECT_GT(narrowings, 2000);
}

// Members fixed one at a time in random order, in normal and lazy mode:
// once every member is decided the sum's result encloses the exact sum.
TEST(SFloatSetExprsOracle, DecidedMembersGiveTheExactSumAndExtremum) {
  std::mt19937_64 rng(161);
  for (int trial = 0; trial < 300; ++trial) {
    const Shape shape = trial % 3 == 0 ? Shape::Min : trial % 3 == 1 ? Shape::Max : Shape::Sum;
    const bool lazy = trial % 2 == 0;
    SModel model;
    const std::size_t n = 3 + rng() % 3;
    std::vector<Box> boxes;
    std::vector<SFloatVar*> vars;
    std::ostringstream log;
    log.precision(17);
    log << "shape " << static_cast<int>(shape) << (lazy ? " lazy" : "");
    for (std::size_t k = 0; k < n; ++k) {
      boxes.push_back(randomBox(rng, true));
      // The flag is cleared because the variable itself is not made absent here, and samplePoint
      // would otherwise give nothing but absent points for this member.
      boxes.back().absent = false;
      vars.push_back(model.createFloatVar(boxes.back().optional, boxes.back().lo, boxes.back().hi));
      log << " " << vars.back()->print(true);
    }
    SFloatVar* r = shape == Shape::Min   ? post<SFloatSetMinExpr>(model, vars)->result
                   : shape == Shape::Max ? post<SFloatSetMaxExpr>(model, vars)->result
                                         : post<SFloatSetSumExpr>(model, vars)->result;
    ASSERT_TRUE(stest::postExpressions(model)) << log.str();
    if (lazy) model.setFlag(SModel::kLazyMode);
    model.saveAll();
    // The second round starts from the restored state, so counts or sums left over from the first
    // set of decisions would show up as a wrong result.
    for (int round = 0; round < 2; ++round) {
      std::vector<Point> p;
      for (const Box& box : boxes) p.push_back(samplePoint(rng, box));
      // Decide in random order.
      std::vector<std::size_t> order(n);
      for (std::size_t k = 0; k < n; ++k) order[k] = k;
      std::shuffle(order.begin(), order.end(), rng);
      for (std::size_t k : order) {
        if (p[k].present) {
          vars[k]->setPresent();
          vars[k]->setRange(p[k].value, p[k].value);
        } else {
          vars[k]->setAbsent();
        }
      }
      const Image image = imageOf(shape, p);
      SCOPED_TRACE(log.str() + " decided" + pointText(p));
      ASSERT_EQ(model.conflict, nullptr);
      if (!image.present) {
        EXPECT_TRUE(r->isAbsent());
      } else {
        EXPECT_TRUE(r->isPresent());
        EXPECT_LE(static_cast<long double>(r->getMin()), image.hi);
        EXPECT_GE(static_cast<long double>(r->getMax()), image.lo);
        // Exact up to the outward rounding of the sums.
        const double width = r->getMax() - r->getMin();
        // The allowance grows with the size of the result: 1e-6 near 0, about 1 near 1e6.
        EXPECT_LE(width, 1e-6 * (1 + std::fabs(r->getMin()))) << r->print(true);
      }
      ASSERT_TRUE(model.propagateFromScratch(false));
    }
  }
}


// Random narrowings of the members (presence, either bound), with saves
// and restores: after every step the result holds the image of points drawn
// from the members' current domains.
TEST(SFloatSetExprsOracle, MemberEventsKeepEveryImageOfTheCurrentDomains) {
  std::mt19937_64 rng(5077);
  const Shape shapes[] = {Shape::Min, Shape::Max, Shape::Sum};
  int checks = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const Shape shape = shapes[trial % 3];
    const std::size_t n = 3 + rng() % 4;
    SModel model;
    std::vector<SFloatVar*> vars;
    std::ostringstream log;
    log.precision(17);
    log << "shape " << static_cast<int>(shape);
    for (std::size_t k = 0; k < n; ++k) {
      Box box = randomBox(rng, true);
      vars.push_back(model.createFloatVar(box.optional, box.lo, box.hi));
      log << " " << vars.back()->print(true);
    }
    SFloatVar* r = shape == Shape::Min   ? post<SFloatSetMinExpr>(model, vars)->result
                   : shape == Shape::Max ? post<SFloatSetMaxExpr>(model, vars)->result
                                         : post<SFloatSetSumExpr>(model, vars)->result;
    ASSERT_TRUE(stest::postExpressions(model)) << log.str();
    for (int step = 0; step < 12; ++step) {
      const int action = static_cast<int>(rng() % 6);
      if (action == 0) {
        log << " | save";
        model.saveAll();
        // A save changes no domain, so there is nothing new to sample.
        continue;
      }
      if (action == 1) {
        log << " | restore";
        ASSERT_TRUE(model.propagateFromScratch(false)) << log.str();
      } else {
        SFloatVar* m = vars[rng() % n];
        if (m->isAbsent()) continue;
        const double lo = m->getMin();
        const double hi = m->getMax();
        // The new bound lies between the current ones, so narrowing a member does not by itself
        // empty its range.
        const double mid = lo + (hi - lo) * std::uniform_real_distribution<double>(0, 1)(rng);
        // A member that is already present is not made absent; this draw then ends in the last
        // branch and lowers its maximum.
        if (action == 2 && !m->isPresent()) {
          log << " | " << m->print(false) << " absent";
          m->setAbsent();
        } else if (action == 3) {
          log << " | " << m->print(false) << " present";
          m->setPresent();
        } else if (action == 4) {
          log << " | " << m->print(false) << " min " << mid;
          m->setMin(mid);
        } else {
          log << " | " << m->print(false) << " max " << mid;
          m->setMax(mid);
        }
        if (model.conflict != nullptr) {
          // Only a present result with every member gone can conflict.
          ASSERT_TRUE(shape != Shape::Sum) << log.str();
          ASSERT_TRUE(model.propagateFromScratch(false)) << log.str();
          log << " | restore";
          continue;
        }
      }
      for (int s = 0; s < 60; ++s) {
        std::vector<Point> p;
        bool possible = true;
        for (const SFloatVar* m : vars) {
          // The box is built from the member's present state and not from the first draw: it is
          // optional as long as presence is undecided, so the samples follow the narrowings and
          // restores made so far.
          Box box{m->getMin(), m->getMax(), !m->isPresent(), m->isAbsent()};
          if (!m->isAbsent() && !(box.lo <= box.hi)) possible = false;
          p.push_back(possible ? samplePoint(rng, box) : Point{});
        }
        if (!possible) break;
        const Image image = imageOf(shape, p);
        // An extremum over no present member is absent: possible only when
        // the result may be absent.
        if (!image.present && r->isPresent()) continue;
        ++checks;
        if (!image.present) continue;
        ASSERT_FALSE(r->isAbsent()) << log.str() << " sample" << pointText(p);
        ASSERT_LE(static_cast<long double>(r->getMin()), image.hi) << log.str() << " sample" << pointText(p);
        ASSERT_GE(static_cast<long double>(r->getMax()), image.lo) << log.str() << " sample" << pointText(p);
      }
    }
  }
  // At most 400 * 12 * 60 = 288000 samples can be counted. Saves, skipped absent members and
  // restores after a conflict lower that, and the limit makes sure enough of them remain.
  EXPECT_GT(checks, 50000);
}

}  // namespace sfloatsettest
}  // namespace vorlan
