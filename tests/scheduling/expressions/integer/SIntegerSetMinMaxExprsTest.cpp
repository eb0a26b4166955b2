// Minimum and maximum over members: construction, member simplification,
// precedence arcs, the listed behaviours of the optional-member and
// present-member forms, and a brute-force oracle over random small
// instances in normal and lazy mode, with save and restore.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/integer/SIntegerSetMinMaxExprs.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

inline SIntRange setExtremumRange(const SIntegerVar* v) { return v->getRange(); }

// Creates the expression and registers it, nothing more: the tests below call
// stest::postExpressions once all their expressions are registered, and only then check members
// and ranges. The construction tests call model.create directly, because they read the result as
// the constructor leaves it.
template <class T>
T* postSetExtremum(SModel& model, const std::vector<SIntegerVar*>& members) {
  T* e = model.create<T>(members);
  model.addExpression(e);
  return e;
}

// ------------------------------------------------------------ construction

TEST(SIntegerSetMinMaxConstruction, ResultRangeAndPresence) {
  SModel model;
  SIntegerVar* opt = model.createIntegerVar(true, 2, 9);
  SIntegerVar* pres = model.createIntegerVar(false, 5, 7);
  SIntegerVar* lone = model.createIntegerVar(true, -3, 4);
  // The lower bound is the smallest member min, 2. Only a member that is surely there can cap a
  // minimum, so the upper bound is 7 from pres, although opt reaches 9.
  auto* minOpt = model.create<SIntegerSetMinOptExpr>(std::vector<SIntegerVar*>{opt, pres});
  EXPECT_TRUE(minOpt->result->isPresent());
  EXPECT_EQ(setExtremumRange(minOpt->result), (SIntRange{2, 7}));
  // The maximum mirrors this: the present member guarantees at least 5, and opt, if it turns out
  // present, can push the result up to 9.
  auto* maxOpt = model.create<SIntegerSetMaxOptExpr>(std::vector<SIntegerVar*>{opt, pres});
  EXPECT_TRUE(maxOpt->result->isPresent());
  EXPECT_EQ(setExtremumRange(maxOpt->result), (SIntRange{5, 9}));
  // With no member surely present the result may be absent too, and either member may end up
  // alone. The range therefore spans both members, from the smallest min -3 to the largest max 9.
  auto* openOpt = model.create<SIntegerSetMinOptExpr>(std::vector<SIntegerVar*>{opt, lone});
  EXPECT_FALSE(openOpt->result->isPresenceFixed());
  EXPECT_EQ(setExtremumRange(openOpt->result), (SIntRange{-3, 9}));
  EXPECT_EQ(openOpt->nbCandidates, 2);
  // No member is fixed yet, so the best fixed value still holds the neutral element of a minimum,
  // which any real value replaces. For a maximum it is kSMinusInf, as checked further down.
  EXPECT_EQ(openOpt->fixedBest, kSPlusInf);

  SIntegerVar* a = model.createIntegerVar(false, 1, 10);
  SIntegerVar* b = model.createIntegerVar(false, 4, 6);
  // With every member present, both bounds are the extremum of the members' bounds: the minimum
  // lies in [min(1,4), min(10,6)] = [1,6] and the maximum in [max(1,4), max(10,6)] = [4,10].
  auto* minPres = model.create<SIntegerSetMinPresExpr>(std::vector<SIntegerVar*>{a, b});
  EXPECT_TRUE(minPres->result->isPresent());
  EXPECT_EQ(setExtremumRange(minPres->result), (SIntRange{1, 6}));
  auto* maxPres = model.create<SIntegerSetMaxPresExpr>(std::vector<SIntegerVar*>{a, b});
  EXPECT_EQ(setExtremumRange(maxPres->result), (SIntRange{4, 10}));
  EXPECT_EQ(maxPres->fixedBest, kSMinusInf);
  // The present form has no absent result to fall back on, so an empty member list gives a result
  // fixed at the neutral infinity of the operation.
  auto* emptyMin = model.create<SIntegerSetMinPresExpr>(std::vector<SIntegerVar*>{});
  EXPECT_EQ(setExtremumRange(emptyMin->result), (SIntRange{kSPlusInf, kSPlusInf}));
  auto* emptyMax = model.create<SIntegerSetMaxPresExpr>(std::vector<SIntegerVar*>{});
  EXPECT_EQ(setExtremumRange(emptyMax->result), (SIntRange{kSMinusInf, kSMinusInf}));
  EXPECT_EQ(minOpt->exprKind(), 15);
  EXPECT_EQ(maxPres->exprKind(), 16);
  EXPECT_TRUE(minPres->isDynamic());
}

TEST(SIntegerSetMinMaxConstruction, OptionalMembersWithoutRangeGiveAnAbsentResult) {
  SModel model;
  // The range 3..1 holds no value, so this optional member can never be present. It is the only
  // member, so nothing is left to give a minimum.
  SIntegerVar* a = model.createIntegerVar(true, 3, 1);
  auto* e = model.create<SIntegerSetMinOptExpr>(std::vector<SIntegerVar*>{a});
  EXPECT_TRUE(e->result->isAbsent());
}

TEST(SIntegerSetMinMaxConstruction, PrintsTheMembers) {
  SModel model;
  SIntegerVar* a = model.createIntegerVar(false, 1, 10);
  SIntegerVar* b = model.createIntegerVar(true, 4, 6);
  auto* mn = model.create<SIntegerSetMinOptExpr>(std::vector<SIntegerVar*>{a, b});
  auto* mx = model.create<SIntegerSetMaxPresExpr>(std::vector<SIntegerVar*>{a, a});
  const std::string head = mn->print(false);
  EXPECT_EQ(head, "c" + std::to_string(mn->id));
  const std::string text = mn->print(true);
  EXPECT_NE(text.find(" = min([" + a->print(false) + ", " + b->print(false) + "])"), std::string::npos) << text;
  // rfind with start position 0 can match only at the beginning, so this checks that the long form
  // starts with the short form followed by a space.
  EXPECT_EQ(text.rfind(head + " ", 0), 0U) << text;
  EXPECT_NE(mx->print(true).find(" = max(["), std::string::npos);
}

// ------------------------------------------------------ member simplification

TEST(SIntegerSetMinMaxSimplification, OneMemberPerBaseVariable) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerVar* y = model.createIntegerVar(false, 0, 10);
  // Both proxies are views of x at a constant distance, so their order is known whatever x
  // becomes: x + 1 is below x + 3 for every value.
  SIntegerVar* x1 = SIntegerVarProxyCstPlus::create(model, *x, 1);
  SIntegerVar* x3 = SIntegerVarProxyCstPlus::create(model, *x, 3);
  auto* mn = postSetExtremum<SIntegerSetMinPresExpr>(model, {x3, y, x1});
  auto* mx = postSetExtremum<SIntegerSetMaxPresExpr>(model, {x1, x3});
  auto* single = postSetExtremum<SIntegerSetMinPresExpr>(model, {x3, x1});
  ASSERT_TRUE(stest::postExpressions(model));
  // A minimum keeps the smallest offset of each base and a maximum the largest. The vectors are
  // compared whole, so the order counts too: the survivor x1 comes before y even though it was
  // given last.
  EXPECT_EQ(mn->members, (std::vector<SIntegerVar*>{x1, y}));
  EXPECT_EQ(mx->members, (std::vector<SIntegerVar*>{x3}));
  EXPECT_EQ(single->members, (std::vector<SIntegerVar*>{x1}));
  // The result follows the surviving member: x in 0..10 gives x + 1 in 1..11, and x + 3 in 3..13
  // for the maximum.
  EXPECT_EQ(setExtremumRange(single->result), (SIntRange{1, 11}));
  EXPECT_EQ(setExtremumRange(mx->result), (SIntRange{3, 13}));
}

struct SSetExtremumDominanceCase {
  // Length of the arc from x to y, which states x + delay <= y.
  std::int64_t delay;
  // Copied to model.precNetPathLimit. The dominance filter runs only when the expression has more
  // members than this, so 0 lets it run on x and y alone.
  std::int64_t pathLimit;
  int extraMembers;  // unrelated members added after x and y
  bool minDropsY;
  bool maxDropsX;
};

TEST(SIntegerSetMinMaxSimplification, MembersForcedAboveAnotherAreDropped) {
  const std::vector<SSetExtremumDominanceCase> cases = {
      {5, 0, 0, true, true},   // x + 5 <= y: y never gives the minimum, x never the maximum
      {0, 0, 0, false, false}, // x <= y: they can be equal, both stay
      {1, 0, 0, true, true},
      {5, 5, 3, false, false}, // five members, limit 5: the filter does not run
      {5, 5, 4, true, true},   // six members: it runs
  };
  for (const SSetExtremumDominanceCase& c : cases) {
    SModel model;
    model.precNetPathLimit = c.pathLimit;
    auto* x = model.createIntegerVar(false, 0, 100);
    auto* y = model.createIntegerVar(false, 0, 100);
    // The arc has to be in the network before the expressions are posted, since posting is when
    // the members are filtered against it.
    model.addPrecedenceArc(x->ensurePrecNetNode(), c.delay, y->ensurePrecNetNode(), false);
    std::vector<SIntegerVar*> members = {x, y};
    for (int k = 0; k < c.extraMembers; ++k) members.push_back(model.createIntegerVar(false, 0, 100));
    auto* mn = postSetExtremum<SIntegerSetMinPresExpr>(model, members);
    auto* mx = postSetExtremum<SIntegerSetMaxPresExpr>(model, members);
    ASSERT_TRUE(stest::postExpressions(model));
    const auto has = [](const std::vector<SIntegerVar*>& v, SIntegerVar* m) {
      return std::find(v.begin(), v.end(), m) != v.end();
    };
    // The cases share the assertions below, so the trace tells which delay and limit a failure
    // belongs to.
    SCOPED_TRACE("delay " + std::to_string(c.delay) + " limit " + std::to_string(c.pathLimit));
    EXPECT_EQ(!has(mn->members, y), c.minDropsY);
    EXPECT_TRUE(has(mn->members, x));
    EXPECT_EQ(!has(mx->members, x), c.maxDropsX);
    EXPECT_TRUE(has(mx->members, y));
    // At most y may disappear from the minimum; the unrelated members must all stay. With four
    // extras and y dropped, 5 + 1 matches the 6 members given.
    EXPECT_EQ(mn->members.size() + (c.minDropsY ? 1U : 0U), members.size());
  }
}

TEST(SIntegerSetMinMaxSimplification, OffsetsCountInTheDominance) {
  // x + 2 <= y and members x + 3, y: y = x + 2 is possible, below x + 3.
  SModel model;
  auto* x = model.createIntegerVar(false, 0, 100);
  auto* y = model.createIntegerVar(false, 0, 100);
  model.addPrecedenceArc(x->ensurePrecNetNode(), 2, y->ensurePrecNetNode(), false);
  SIntegerVar* x3 = SIntegerVarProxyCstPlus::create(model, *x, 3);
  SIntegerVar* x1 = SIntegerVarProxyCstPlus::create(model, *x, 1);
  auto* keepsBoth = postSetExtremum<SIntegerSetMinPresExpr>(model, {x3, y});
  // Here y >= x + 2 is strictly above x + 1, so y never gives the minimum. What decides is the arc
  // length less the member's offset: 2 - 1 = 1 is positive and drops y, while 2 - 3 = -1 keeps it.
  // Both expressions use the model's default path limit, which must let the filter run on two
  // members.
  auto* dropsY = postSetExtremum<SIntegerSetMinPresExpr>(model, {x1, y});
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(keepsBoth->members.size(), 2U);
  EXPECT_EQ(dropsY->members, (std::vector<SIntegerVar*>{x1}));
}

TEST(SIntegerSetMinMaxSimplification, AnOptionalPredecessorDominatesNothing) {
  // When x is absent, y alone gives the minimum.
  SModel model;
  auto* x = model.createIntegerVar(true, 0, 100);
  auto* y = model.createIntegerVar(false, 0, 100);
  // The arc alone would put y at least 5 above x, enough to drop y if x were sure to be present.
  model.addPrecedenceArc(x->ensurePrecNetNode(), 5, y->ensurePrecNetNode(), false);
  auto* mn = postSetExtremum<SIntegerSetMinOptExpr>(model, {x, y});
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(mn->members.size(), 2U);
  // The reason for keeping y: had it been dropped, no member would remain now and the present
  // result could not be given a value.
  x->setAbsent();
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_TRUE(mn->result->isPresent());
  EXPECT_EQ(setExtremumRange(mn->result), setExtremumRange(y));
}

TEST(SIntegerSetMinMaxArcs, ResultIsLinkedToTheMembersInThePrecedenceNetwork) {
  SModel model;
  auto* x = model.createIntegerVar(false, 10, 20);
  auto* y = model.createIntegerVar(true, 5, 30);
  // The members' nodes exist before posting, and y2 is a view of y, so its offset shows up in the
  // arc lengths instead of needing a node for y + 2.
  x->ensurePrecNetNode();
  y->ensurePrecNetNode();
  SIntegerVar* y2 = SIntegerVarProxyCstPlus::create(model, *y, 2);
  auto* mn = postSetExtremum<SIntegerSetMinOptExpr>(model, {x, y2});
  auto* mx = postSetExtremum<SIntegerSetMaxOptExpr>(model, {x, y2});
  const std::size_t arcsBefore = model.precNet->arcs.size();
  ASSERT_TRUE(stest::postExpressions(model));
  // Two expressions with two members each give one arc per member, four in all.
  EXPECT_EQ(model.precNet->arcs.size(), arcsBefore + 4);
  ASSERT_NE(mn->result->precNetNode(), nullptr);
  ASSERT_NE(mx->result->precNetNode(), nullptr);
  // The network alone keeps r <= x for the minimum and x <= r for the maximum.
  EXPECT_EQ(mn->result->precNetNode()->outArcs().size(), 2U);
  // Arcs leave the result of a minimum and enter the result of a maximum, because the result is
  // below its members in one case and above them in the other.
  EXPECT_EQ(mx->result->precNetNode()->inArcs().size(), 2U);
  EXPECT_EQ(mn->result->precNetNode()->outArcs().front()->length(), 0);
  // The arcs follow the member order, so the last one belongs to y2. The rule r <= y + 2 is
  // written r - 2 <= y, hence length -2; for the maximum, y + 2 <= r gives length 2.
  EXPECT_EQ(mn->result->precNetNode()->outArcs().back()->length(), -2);
  EXPECT_EQ(mx->result->precNetNode()->inArcs().back()->length(), 2);
}

// --------------------------------------------------- optional-member forms

TEST(SIntegerSetMinMaxOpt, OptionalMemberBecomingAbsent) {
  SModel model;
  auto* opt = model.createIntegerVar(true, 2, 9);
  auto* pres = model.createIntegerVar(false, 5, 7);
  auto* e = postSetExtremum<SIntegerSetMinOptExpr>(model, {opt, pres});
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_TRUE(e->result->isPresent());
  EXPECT_EQ(setExtremumRange(e->result), (SIntRange{2, 7}));
  opt->setAbsent();
  // The lower bound 2 came from opt alone. Once opt is absent the result is computed again from
  // pres, which is also the only member left in the list.
  EXPECT_EQ(setExtremumRange(e->result), (SIntRange{5, 7}));
  EXPECT_EQ(e->members, (std::vector<SIntegerVar*>{pres}));
}

TEST(SIntegerSetMinMaxOpt, LoneMemberFollowsThePresentResult) {
  SModel model;
  auto* a = model.createIntegerVar(true, 2, 9);
  auto* b = model.createIntegerVar(true, 4, 8);
  auto* e = postSetExtremum<SIntegerSetMinOptExpr>(model, {a, b});
  ASSERT_TRUE(stest::postExpressions(model));
  b->setAbsent();
  // One candidate is left, but the result may still be absent, so a must stay undecided. Only when
  // the result becomes present does some member have to give its value.
  EXPECT_FALSE(a->isPresenceFixed());
  e->result->setPresent();
  EXPECT_TRUE(a->isPresent());
  // A single candidate while the result is present: made present, max cut.
  SModel model2;
  auto* c = model2.createIntegerVar(true, 1, 3);
  auto* d = model2.createIntegerVar(true, 6, 9);
  auto* f = postSetExtremum<SIntegerSetMinOptExpr>(model2, {c, d});
  ASSERT_TRUE(stest::postExpressions(model2));
  f->result->setPresent();
  // d starts at 6, so only c can give a minimum of at most 4. The result is present, which forces
  // c to be present as well.
  f->result->setMax(4);
  EXPECT_TRUE(f->singleCandidate);
  EXPECT_TRUE(c->isPresent());
  // d may be present: above c, it does not change the minimum.
  EXPECT_FALSE(d->isPresenceFixed());
  // The cut at 4 changes nothing here, as c already ends at 3.
  EXPECT_EQ(setExtremumRange(c), (SIntRange{1, 3}));
}

TEST(SIntegerSetMinMaxOpt, AbsentResultMakesEveryMemberAbsent) {
  SModel model;
  auto* a = model.createIntegerVar(true, 2, 9);
  auto* b = model.createIntegerVar(true, 4, 8);
  auto* e = postSetExtremum<SIntegerSetMaxOptExpr>(model, {a, b});
  ASSERT_TRUE(stest::postExpressions(model));
  // The result is absent exactly when no member is present, so this decides all members at once.
  // Both are optional, which is why it ends without a conflict.
  e->result->setAbsent();
  EXPECT_TRUE(a->isAbsent());
  EXPECT_TRUE(b->isAbsent());
  EXPECT_TRUE(e->members.empty());
  EXPECT_EQ(model.conflict, nullptr);
}

TEST(SIntegerSetMinMaxOpt, RaisingTheResultMinRemovesOrFails) {
  {
    SModel model;
    auto* low = model.createIntegerVar(true, 1, 5);
    auto* high = model.createIntegerVar(false, 3, 9);
    auto* e = postSetExtremum<SIntegerSetMinOptExpr>(model, {low, high});
    ASSERT_TRUE(stest::postExpressions(model));
    // No present member may lie below the minimum. low ends at 5 and cannot reach 6, but being
    // optional it can leave; high is present and loses its values 3 to 5.
    e->result->setMin(6);
    EXPECT_TRUE(low->isAbsent());
    EXPECT_EQ(setExtremumRange(high), (SIntRange{6, 9}));
    EXPECT_EQ(model.conflict, nullptr);
  }
  {
    SModel model;
    auto* low = model.createIntegerVar(false, 1, 5);
    auto* high = model.createIntegerVar(true, 3, 9);
    auto* e = postSetExtremum<SIntegerSetMinOptExpr>(model, {low, high});
    ASSERT_TRUE(stest::postExpressions(model));
    // Same ranges with the presence swapped: low is now certain, so the minimum exists and is at
    // most 5. Asking for 6 leaves no way out but a conflict.
    e->result->setMin(6);
    EXPECT_NE(model.conflict, nullptr);
  }
}

TEST(SIntegerSetMinMaxOpt, SingleCandidateBecomingAbsentEmptiesTheExpression) {
  SModel model;
  auto* a = model.createIntegerVar(true, 1, 3);
  auto* b = model.createIntegerVar(true, 6, 9);
  auto* e = postSetExtremum<SIntegerSetMinOptExpr>(model, {a, b});
  ASSERT_TRUE(stest::postExpressions(model));
  // b starts at 6, so a is the only member able to give a value of at most 4. The result is still
  // optional, so a becomes the single candidate without being made present.
  e->result->setMax(4);
  EXPECT_TRUE(e->singleCandidate);
  EXPECT_EQ(e->upperSupport, a);
  // With a gone, a present b would give a minimum of at least 6, against the result's max of 4.
  // The only consistent outcome is that b and the result are both absent, and since neither was
  // present there is no conflict.
  a->setAbsent();
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_TRUE(e->result->isAbsent());
  EXPECT_TRUE(b->isAbsent());
}

TEST(SIntegerSetMinMaxOpt, LazyModeCountsFixedPresentMembers) {
  SModel model;
  model.setFlag(SModel::kLazyMode);
  auto* a = model.createIntegerVar(true, 0, 10);
  auto* b = model.createIntegerVar(true, 0, 10);
  auto* e = postSetExtremum<SIntegerSetMinOptExpr>(model, {a, b});
  ASSERT_TRUE(stest::postExpressions(model));
  a->setPresent();
  // A fixed present member caps the minimum at its value even in lazy mode. The lower bound stays
  // 0 because b is open and could still take 0.
  a->setRange(7, 7);
  EXPECT_TRUE(e->result->isPresent());
  EXPECT_EQ(setExtremumRange(e->result), (SIntRange{0, 7}));
  b->setPresent();
  // The last open member is now fixed, so the result becomes the smaller of 7 and 4.
  b->setRange(4, 4);
  EXPECT_EQ(setExtremumRange(e->result), (SIntRange{4, 4}));
}

// ---------------------------------------------------- present-member forms

TEST(SIntegerSetMinMaxPres, SingleCandidateIsNarrowedToTheResult) {
  SModel model;
  auto* a = model.createIntegerVar(false, 1, 10);
  auto* b = model.createIntegerVar(false, 4, 6);
  auto* e = postSetExtremum<SIntegerSetMinPresExpr>(model, {a, b});
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(setExtremumRange(e->result), (SIntRange{1, 6}));
  // b starts at 4 and can no longer give the minimum. That leaves a, whose max has to follow the
  // result's from 10 down to 3.
  e->result->setMax(3);
  EXPECT_EQ(e->singleCandidate, a);
  EXPECT_EQ(setExtremumRange(a), (SIntRange{1, 3}));
  // A member's max falling lowers the result's.
  a->setMax(2);
  EXPECT_EQ(setExtremumRange(e->result), (SIntRange{1, 2}));
}

TEST(SIntegerSetMinMaxPres, ConflictsAndDirectMaxima) {
  SModel model;
  auto* a = model.createIntegerVar(false, 1, 5);
  auto* b = model.createIntegerVar(false, 3, 9);
  auto* e = postSetExtremum<SIntegerSetMinPresExpr>(model, {a, b});
  ASSERT_TRUE(stest::postExpressions(model));
  b->setMax(4);
  EXPECT_EQ(setExtremumRange(e->result), (SIntRange{1, 4}));
  // Both members are present and b ends at 4, so the minimum cannot exceed 4. Nothing can be
  // removed to allow 6.
  e->result->setMin(6);
  EXPECT_NE(model.conflict, nullptr);
}

TEST(SIntegerSetMinMaxPres, LazyModeFixesTheResultOnceEveryMemberIs) {
  SModel model;
  model.setFlag(SModel::kLazyMode);
  auto* a = model.createIntegerVar(false, 0, 10);
  auto* b = model.createIntegerVar(false, 0, 10);
  auto* e = postSetExtremum<SIntegerSetMinPresExpr>(model, {a, b});
  ASSERT_TRUE(stest::postExpressions(model));
  // Fixing one of the two members gives only one bound: the minimum is at most 7, but b may still
  // go down to 0.
  a->setRange(7, 7);
  EXPECT_EQ(setExtremumRange(e->result), (SIntRange{0, 7}));
  b->setRange(4, 4);
  EXPECT_EQ(setExtremumRange(e->result), (SIntRange{4, 4}));
}

TEST(SIntegerSetMinMaxPres, LazyRestoreRecountsTheFixedMembers) {
  SModel model;
  model.setFlag(SModel::kLazyMode);
  auto* a = model.createIntegerVar(false, 0, 10);
  auto* b = model.createIntegerVar(false, 0, 10);
  auto* e = postSetExtremum<SIntegerSetMaxPresExpr>(model, {a, b});
  ASSERT_TRUE(stest::postExpressions(model));
  a->setRange(3, 3);
  // The save happens with exactly one member fixed, so the count and the best value must come back
  // as 1 and 3 after the restore.
  model.saveAll();
  b->setRange(8, 8);
  EXPECT_EQ(setExtremumRange(e->result), (SIntRange{8, 8}));
  ASSERT_TRUE(model.propagateFromScratch(false));
  // These fields summarise the members' state and must agree with the restored domains, in which b
  // is open again.
  EXPECT_EQ(e->nbFixedPresent, 1U);
  EXPECT_EQ(e->fixedBest, 3);
  // max(3, 2) = 3. If the 8 seen before the restore had stayed in fixedBest, the result would
  // wrongly be 8.
  b->setRange(2, 2);
  EXPECT_EQ(setExtremumRange(e->result), (SIntRange{3, 3}));
}

TEST(SIntegerSetMinMaxPres, LazyPullNarrowsTheLastOpenMember) {
  SModel model;
  model.setFlag(SModel::kLazyMode);
  auto* a = model.createIntegerVar(false, 7, 7);
  auto* b = model.createIntegerVar(false, 0, 10);
  auto* e = postSetExtremum<SIntegerSetMinPresExpr>(model, {a, b});
  ASSERT_TRUE(stest::postExpressions(model));
  // a is fixed at 7, above the result's new max of 5, so the minimum must come from b. That makes
  // b follow both bounds of the result.
  e->result->setRange(2, 5);
  // Lazy mode: nothing reaches b until the search pulls it.
  EXPECT_EQ(setExtremumRange(b), (SIntRange{0, 10}));
  EXPECT_TRUE(b->propagateLazyListeners());
  EXPECT_EQ(setExtremumRange(b), (SIntRange{2, 5}));
}

TEST(SIntegerSetMinMaxOpt, LazyPullNarrowsTheLastOpenMember) {
  SModel model;
  model.setFlag(SModel::kLazyMode);
  auto* a = model.createIntegerVar(false, 2, 2);
  auto* b = model.createIntegerVar(true, 0, 10);
  auto* e = postSetExtremum<SIntegerSetMaxOptExpr>(model, {a, b});
  ASSERT_TRUE(stest::postExpressions(model));
  // a is fixed at 2, too low for a maximum of at least 4, so the result now rests on b.
  e->result->setRange(4, 6);
  EXPECT_TRUE(b->propagateLazyListeners());
  // b alone can give a maximum of at least 4, and no member exceeds it.
  EXPECT_EQ(setExtremumRange(b), (SIntRange{4, 6}));
}

TEST(SIntegerSetMinMaxPres, LazyMemberFixedBeforePostingCounts) {
  SModel model;
  model.setFlag(SModel::kLazyMode);
  // a is fixed from its creation, so no later change of a will announce it. Posting itself has to
  // count it, or fixing b at 1 would give 1 instead of max(3, 1) = 3.
  auto* a = model.createIntegerVar(false, 3, 3);
  auto* b = model.createIntegerVar(false, 0, 10);
  auto* e = postSetExtremum<SIntegerSetMaxPresExpr>(model, {a, b});
  ASSERT_TRUE(stest::postExpressions(model));
  b->setRange(1, 1);
  EXPECT_EQ(setExtremumRange(e->result), (SIntRange{3, 3}));
}

TEST(SIntegerSetMinMaxOpt, LazyEveryMemberAbsentMakesAnUnboundedResultAbsent) {
  SModel model;
  model.setFlag(SModel::kLazyMode);
  // With unbounded members the result's range reaches kSPlusInf, which is also the neutral value
  // of an empty minimum. The range alone would therefore not show that no member is left; the
  // absence has to be noticed as such.
  auto* a = model.createIntegerVar(true, 0, kSPlusInf);
  auto* b = model.createIntegerVar(true, 5, kSPlusInf);
  auto* e = postSetExtremum<SIntegerSetMinOptExpr>(model, {a, b});
  ASSERT_TRUE(stest::postExpressions(model));
  a->setAbsent();
  b->setAbsent();
  EXPECT_TRUE(e->result->isAbsent());
}

// ------------------------------------------------------ brute-force oracle

struct SSetExtremumSupport {
  // Whether some accepted assignment leaves the variable absent, or respectively present. Both may
  // be true, and both stay false when no assignment was accepted.
  bool canAbsent = false;
  bool canPresent = false;
  // Starts as an inverted range, so the first value added sets both bounds. Only the smallest and
  // largest values are kept, not the gaps between them, which suits a comparison with interval
  // domains.
  std::int64_t min = kSPlusInf;
  std::int64_t max = kSMinusInf;
  void addValue(std::int64_t v) {
    canPresent = true;
    min = std::min(min, v);
    max = std::max(max, v);
  }
};

struct SSetExtremumDomain {
  bool present;
  bool absent;
  std::int64_t min;
  std::int64_t max;
  friend bool operator==(const SSetExtremumDomain&, const SSetExtremumDomain&) = default;
};

// The bounds of an absent variable are replaced by 0, so two snapshots of an absent variable
// compare equal whatever range it had when it left.
inline SSetExtremumDomain setExtremumDomainOf(const SIntegerVar* v) {
  return {v->isPresent(), v->isAbsent(), v->isAbsent() ? 0 : v->getMin(), v->isAbsent() ? 0 : v->getMax()};
}

inline std::string setExtremumDescribe(const std::vector<SIntegerVar*>& vars) {
  std::ostringstream out;
  for (std::size_t i = 0; i < vars.size(); ++i) {
    const SIntegerVar* v = vars[i];
    // The last variable in the list is taken to be the result and printed as r, the others as m0,
    // m1 and so on, for example " m0=[1,3] m1=opt[0,2] r=absent". Callers must append the result
    // last.
    out << (i + 1 == vars.size() ? " r" : " m") << (i + 1 == vars.size() ? std::string() : std::to_string(i)) << "=";
    if (v->isAbsent()) {
      out << "absent";
    } else {
      out << (v->isPresent() ? "" : "opt") << "[" << v->getMin() << "," << v->getMax() << "]";
    }
  }
  return out.str();
}

// A member: base variable (by position) plus an offset.
struct SSetExtremumTerm {
  // Index into the vector of base variables. Two terms may share a base, and then they are present
  // or absent together.
  std::size_t base;
  std::int64_t offset;
};

// Enumerates every assignment of the base variables (absent included where
// allowed) and keeps those the result's domain accepts; each member is its
// base plus its offset. The last entry of the answer is the result's
// support. Answers whether one exists.
inline bool setExtremumSupports(const std::vector<SIntegerVar*>& members, const std::vector<SSetExtremumTerm>& terms,
                                const SIntegerVar* r, bool isMin, std::vector<SSetExtremumSupport>& out) {
  const std::size_t n = members.size();
  // One entry per base variable, not per term, with the result at index n.
  out.assign(n + 1, SSetExtremumSupport{});
  std::vector<std::int64_t> value(n, 0);
  std::vector<bool> there(n, false);
  bool any = false;
  std::vector<std::size_t> stack;
  // Iterative odometer over the choices of each member.
  const auto choices = [&](std::size_t i) {
    std::vector<std::pair<bool, std::int64_t>> c;
    const SIntegerVar* m = members[i];
    // The 0 is only a placeholder: the value of an absent base is skipped both when the terms are
    // evaluated and when the support is recorded.
    if (!m->isPresent()) c.push_back({false, 0});
    if (!m->isAbsent()) {
      // Every value of the range is listed, so the ranges must be finite and small. The oracle
      // below has at most four bases with seven values plus absence, so at most 8^4 = 4096
      // assignments.
      for (std::int64_t v = m->getMin(); v <= m->getMax(); ++v) c.push_back({true, v});
    }
    return c;
  };
  std::vector<std::vector<std::pair<bool, std::int64_t>>> all;
  for (std::size_t i = 0; i < n; ++i) {
    all.push_back(choices(i));
    // A base that is present with an empty range has no choice at all, so no assignment exists.
    // The answers gathered so far are then meaningless and callers must not read them.
    if (all.back().empty()) return false;
  }
  std::vector<std::size_t> at(n, 0);
  while (true) {
    bool hasPresent = false;
    std::int64_t best = isMin ? kSPlusInf : kSMinusInf;
    for (std::size_t i = 0; i < n; ++i) {
      there[i] = all[i][at[i]].first;
      value[i] = all[i][at[i]].second;
    }
    // The extremum is taken over the terms, not the bases, so a base used twice counts with both
    // offsets and an absent base takes all its terms with it.
    for (const SSetExtremumTerm& t : terms) {
      if (!there[t.base]) continue;
      hasPresent = true;
      const std::int64_t v = value[t.base] + t.offset;
      best = isMin ? std::min(best, v) : std::max(best, v);
    }
    // Some present term requires a result that can be present with best in its range; no present
    // term requires a result that can be absent. A result already made present thus rejects the
    // assignment in which every base is absent.
    const bool accepted = hasPresent ? (!r->isAbsent() && r->getMin() <= best && best <= r->getMax()) : !r->isPresent();
    if (accepted) {
      any = true;
      for (std::size_t i = 0; i < n; ++i) {
        if (there[i]) {
          out[i].addValue(value[i]);
        } else {
          out[i].canAbsent = true;
        }
      }
      if (hasPresent) {
        out[n].addValue(best);
      } else {
        out[n].canAbsent = true;
      }
    }
    // Advances the odometer: position k moves to its next choice, and on wrapping returns to 0 and
    // carries to k + 1. With 2 and 3 choices the order is (0,0), (1,0), (0,1), (1,1), (0,2),
    // (1,2); after that the carry runs past the last position and the loop ends.
    std::size_t k = 0;
    while (k < n && ++at[k] == all[k].size()) at[k++] = 0;
    if (k == n) break;
  }
  return any;
}

// Empty when the propagated domains are what the enumeration allows: a
// superset of the support, or exactly its bounds when exact.
inline std::string setExtremumCheck(const SModel& model, const std::vector<SIntegerVar*>& members,
                                    const std::vector<SSetExtremumTerm>& terms, SIntegerVar* r, bool isMin,
                                    bool exact) {
  std::vector<SIntegerVar*> vars = members;
  // The result goes last so that vars and support share the same indices.
  vars.push_back(r);
  if (model.conflict != nullptr) return std::string();  // checked before the narrowing
  std::vector<SSetExtremumSupport> support;
  if (!setExtremumSupports(members, terms, r, isMin, support)) {
    // Without a solution, full propagation must have raised a conflict. When exactness is not
    // required, propagation may simply not have noticed yet.
    return exact ? "no solution but no conflict:" + setExtremumDescribe(vars) : std::string();
  }
  for (std::size_t i = 0; i < vars.size(); ++i) {
    const SIntegerVar* v = vars[i];
    const SSetExtremumSupport& s = support[i];
    const std::string name = i + 1 == vars.size() ? "r" : "m" + std::to_string(i);
    // Soundness, required in both modes: propagation may never remove a value or a presence state
    // that some solution uses. Domains that are too wide pass this part.
    if (s.canPresent && (v->isAbsent() || v->getMin() > s.min || v->getMax() < s.max)) {
      return name + " lost a supported value:" + setExtremumDescribe(vars);
    }
    if (s.canAbsent && v->isPresent()) return name + " made present wrongly:" + setExtremumDescribe(vars);
    if (!exact) continue;
    // From here on completeness: whatever the enumeration rules out must have been removed, and
    // the bounds must equal the smallest and largest supported values.
    if (!s.canAbsent && !v->isPresent()) return name + " should be present:" + setExtremumDescribe(vars);
    if (!s.canPresent && !v->isAbsent()) return name + " should be absent:" + setExtremumDescribe(vars);
    if (s.canPresent && (v->getMin() != s.min || v->getMax() != s.max)) {
      return name + " bounds not tight, support [" + std::to_string(s.min) + "," + std::to_string(s.max) +
             "]:" + setExtremumDescribe(vars);
    }
  }
  return std::string();
}

// One random narrowing of a member or of the result, applied while the
// model is suspended so that the enumeration sees the narrowed domains
// before any propagation; then the fix-point. A conflict is right only when
// no assignment remained; the answer is the fault, empty when none.
inline std::string setExtremumNarrow(SModel& model, const std::vector<SIntegerVar*>& members,
                                     const std::vector<SSetExtremumTerm>& terms, SIntegerVar* r, bool isMin,
                                     std::mt19937& rng, std::string& log) {
  std::vector<SIntegerVar*> vars = members;
  vars.push_back(r);
  // The result is picked with the same probability as any member, so propagation is exercised in
  // both directions.
  const std::size_t index = std::uniform_int_distribution<std::size_t>(0, vars.size() - 1)(rng);
  SIntegerVar* v = vars[index];
  const int action = std::uniform_int_distribution<int>(0, 5)(rng);
  const std::int64_t value = std::uniform_int_distribution<std::int64_t>(-6, 6)(rng);
  // The log collects every draw that shapes the instance, so a failure message is enough to
  // rebuild it by hand.
  log += " | " + (index + 1 == vars.size() ? std::string("r") : "m" + std::to_string(index)) + " op" +
         std::to_string(action) + " " + std::to_string(value);
  model.setFlag(SModel::kSuspended);
  switch (action) {
    case 0: v->setMin(value); break;
    case 1: v->setMax(value); break;
    case 2: v->setPresent(); break;
    case 3: v->setAbsent(); break;
    case 4: v->setRange(value, value); break;
    default: v->setRange(value - 2, value + 2); break;
  }
  std::vector<SSetExtremumSupport> support;
  // The narrowing can conflict by itself, for instance by emptying the range of a present
  // variable. Then no solution remains and the conflict is accepted without enumerating.
  const bool solvable = model.conflict == nullptr && setExtremumSupports(members, terms, r, isMin, support);
  model.clearFlag(SModel::kSuspended);
  model.propagate();
  // Only the wrong conflict is caught here. The opposite case, no solution and yet no conflict, is
  // left to setExtremumCheck, which reports it when exactness is required.
  if (model.conflict != nullptr && solvable) return "conflict although a solution remains";
  return std::string();
}

// An empty string means that every member is fixed. Lazy instances are held to exact bounds only
// then.
inline std::string setExtremumAllFixed(const std::vector<SIntegerVar*>& members) {
  for (const SIntegerVar* m : members) {
    if (!m->isFixed()) return "open";
  }
  return std::string();
}

TEST(SIntegerSetMinMaxOracle, PropagationMatchesEnumeration) {
  // A fixed seed repeats the same run with a given standard library. All instances draw from this
  // one generator, so adding or removing a draw anywhere changes every instance after it.
  std::mt19937 rng(20261229);
  for (const bool lazy : {false, true}) {
    for (int instance = 0; instance < 400; ++instance) {
      SModel model;
      if (lazy) model.setFlag(SModel::kLazyMode);
      const bool isMin = (instance % 2) == 0;
      const int n = std::uniform_int_distribution<int>(1, 4)(rng);
      std::vector<SIntegerVar*> members;
      bool anyOptional = false;
      std::string log = std::string(lazy ? "lazy " : "") + (isMin ? "min" : "max") + ":";
      for (int k = 0; k < n; ++k) {
        const bool optional = std::uniform_int_distribution<int>(0, 2)(rng) != 0;
        const std::int64_t lo = std::uniform_int_distribution<std::int64_t>(-6, 6)(rng);
        // lo is at most 6 as well, so the cap never inverts the range: lo 4 with width 5 gives
        // min(6, 9) = 6, hence [4,6].
        const std::int64_t hi = std::min<std::int64_t>(6, lo + std::uniform_int_distribution<std::int64_t>(0, 6)(rng));
        anyOptional = anyOptional || optional;
        members.push_back(model.createIntegerVar(optional, lo, hi));
        log += " " + std::string(optional ? "opt" : "") + "[" + std::to_string(lo) + "," + std::to_string(hi) + "]";
      }
      // Members: each base alone or plus an offset; now and then a second
      // member over a base already used.
      std::vector<SSetExtremumTerm> terms;
      std::vector<SIntegerVar*> memberVars;
      const auto addTerm = [&](std::size_t base) {
        const int shape = std::uniform_int_distribution<int>(0, 2)(rng);
        const std::int64_t c = shape == 0 ? 0 : std::uniform_int_distribution<std::int64_t>(-2, 2)(rng);
        terms.push_back({base, c});
        // A zero offset uses the base variable itself, so instances mix plain variables with
        // proxies.
        memberVars.push_back(c == 0 ? members[base] : SIntegerVarProxyCstPlus::create(model, *members[base], c));
        log += " m" + std::to_string(base) + (c >= 0 ? "+" : "") + std::to_string(c);
      };
      // Each base gets at least one term, so no variable is unrelated to the result.
      for (std::size_t k = 0; k < members.size(); ++k) addTerm(k);
      if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
        addTerm(std::uniform_int_distribution<std::size_t>(0, members.size() - 1)(rng));
      }
      // The present form is chosen only when no base is optional, and then half of the time, so
      // the optional form is also tried on members that are all present.
      const bool pres = !anyOptional && std::uniform_int_distribution<int>(0, 1)(rng) == 1;
      log += pres ? " (present form)" : "";
      SExpr* e = nullptr;
      if (isMin) {
        e = pres ? static_cast<SExpr*>(model.create<SIntegerSetMinPresExpr>(memberVars))
                 : static_cast<SExpr*>(model.create<SIntegerSetMinOptExpr>(memberVars));
      } else {
        e = pres ? static_cast<SExpr*>(model.create<SIntegerSetMaxPresExpr>(memberVars))
                 : static_cast<SExpr*>(model.create<SIntegerSetMaxOptExpr>(memberVars));
      }
      model.addExpression(e);
      auto* r = static_cast<SIntegerVar*>(e->resultVar());
      const bool posted = stest::postExpressions(model);
      // Posting cannot fail: every range has at least one value, and the result has so far been
      // restricted only by its members.
      ASSERT_TRUE(posted) << log;
      const auto check = [&](const char* stage) {
        const bool exact = !lazy || setExtremumAllFixed(members).empty();
        const std::string fault = setExtremumCheck(model, members, terms, r, isMin, exact);
        return fault.empty() ? fault : std::string(stage) + ": " + fault + "\n  instance " + log;
      };
      std::string fault = check("posted");
      ASSERT_TRUE(fault.empty()) << fault;
      std::vector<SIntegerVar*> vars = members;
      vars.push_back(r);
      const auto snapshot = [&]() {
        std::vector<SSetExtremumDomain> d;
        for (SIntegerVar* v : vars) d.push_back(setExtremumDomainOf(v));
        return d;
      };
      // Narrow, save, narrow further, restore, and narrow again.
      bool saved = false;
      bool savedSolvable = true;
      // Starts as the posted state. If a conflict prevents the save at step 2, the restore is
      // compared with this one.
      std::vector<SSetExtremumDomain> savedState = snapshot();
      for (int step = 0; step < 9; ++step) {
        // The save comes before the narrowing of step 2, so steps 2 to 4 are the changes that the
        // restore at step 5 has to undo.
        if (step == 2 && model.conflict == nullptr) {
          model.saveAll();
          savedState = snapshot();
          std::vector<SSetExtremumSupport> unused;
          // Recorded at the time of the save, since a failed lazy restore is excused only if the
          // saved domains already had no solution.
          savedSolvable = setExtremumSupports(members, terms, r, isMin, unused);
          saved = true;
          log += " | save";
        }
        if (step == 5) {
          log += " | restore";
          const bool consistent = model.propagateFromScratch(false);
          // Lazy mode may have saved a state that only a new scan finds
          // impossible.
          if (!consistent && lazy && !savedSolvable) break;
          ASSERT_TRUE(consistent) << log;
          // A saved fix-point comes back as it was. In lazy mode the saved
          // state is not one (members are read once fixed), and the new scan
          // of the restore may narrow further: then within the saved domains
          // and still sound.
          const std::vector<SSetExtremumDomain> now = snapshot();
          for (std::size_t k = 0; k < vars.size(); ++k) {
            const SSetExtremumDomain& was = savedState[k];
            const SSetExtremumDomain& is = now[k];
            // An absent variable is inside if it was not present before. Otherwise its presence
            // may only have been decided, never reopened, and its bounds may only have moved
            // inwards: optional [0,5] may come back as present [1,4], but not as [0,6].
            const bool inside = (is.absent && !was.present) ||
                                (!is.absent && !was.absent && (is.present || !was.present) && is.min >= was.min &&
                                 is.max <= was.max);
            ASSERT_TRUE(lazy ? inside : is == was) << "restore: domains differ from the saved ones\n  instance " << log
                                                   << "\n  now" << setExtremumDescribe(vars);
          }
          fault = check("restored");
          ASSERT_TRUE(fault.empty()) << fault;
          (void)saved;
        }
        // Continues rather than leaves the loop: after a conflict in the early steps the restore
        // at step 5 must still run, to show that the model recovers from it.
        if (model.conflict != nullptr) continue;
        // Enumerate before and after: a conflict is right only when the
        // narrowed domains leave no assignment.
        fault = setExtremumNarrow(model, members, terms, r, isMin, rng, log);
        ASSERT_TRUE(fault.empty()) << fault << "\n  instance " << log;
        if (model.conflict != nullptr) continue;
        fault = check("narrowed");
        ASSERT_TRUE(fault.empty()) << fault;
      }
    }
  }
}

}  // namespace vorlan
