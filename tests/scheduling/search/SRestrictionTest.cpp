/*
 * Checks how restrictions narrow a model around an incumbent solution: which leaves of an
 * objective term are collected, how a domain is cut, when random numbers are drawn and how choices
 * are described. A restriction adds its learners to a list passed to its constructor, and the
 * tests own them through Learners. Results are read from the restriction's fields and the
 * variables' bounds.
 */
#include "scheduling/search/SRestriction.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "scheduling/engine/SIntegerVars.h"
#include "scheduling/engine/SIntervalVar.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SPositionalNetwork.h"

namespace vorlan::scheduling {
namespace {

// Owns the learners that a restriction adds to the list. It is declared before the restriction in
// each test, so the restriction is destroyed first and the learners are deleted after it.
struct Learners {
  std::vector<SLearnerBase*> list;
  ~Learners() {
    for (SLearnerBase* l : list) delete l;
  }
};

// The direction of a leaf flips under a minus: with direction 0, x and 3 * y are minimised and z,
// found in 10 - z, is maximised, which read from the last operand gives the bits {false, true,
// true}.
TEST(SObjectiveSumRestrictTest, SumTermCollectsLeavesLastOperandFirst) {
  for (const int direction : {0, 1}) {
    SModel model;
    SIntegerVar* x = model.createIntegerVar(false, 0, 10);
    SIntegerVar* y = model.createIntegerVar(false, 0, 10);
    SIntegerVar* z = model.createIntegerVar(false, 0, 10);
    SIntegerVar* sum =
        model.createSum({x, model.createPosTimesView(y, 3), model.createConstantMinusView(z, 10)});
    model.objective->addTerm(direction, sum);
    // A lone decision variable does not expand: as the last term it is cut.
    model.objective->addTerm(0, model.createIntegerVar(false, 0, 5));
    Learners learners;
    SObjectiveSumRestrict r(nullptr, &model, learners.list);
    ASSERT_EQ(r.terms.size(), 1u);
    const bool b = direction == 0;
    EXPECT_EQ(r.terms[0].vars, (std::vector<SVar*>{z, y, x}));
    EXPECT_EQ(r.terms[0].minimizeBits, (std::vector<bool>{!b, b, b}));
    EXPECT_EQ(learners.list.size(), 3u);
    EXPECT_EQ(r.proportionsLearner->size(), 12u);
  }
}

// Each row: mode, bit, domain, incumbent value, expected domain after adjust.
struct AdjustRow {
  SObjectiveSumRestrict::Mode mode;
  bool minimize;
  std::int64_t lo, hi, v;
  // Compared only for the keep rows. Improve and relax rows check just that the new maximum lies
  // in a range, from lo to v or from v to hi.
  std::int64_t newLo, newHi;
};

TEST(SObjectiveSumRestrictTest, AdjustKeepTable) {
  using M = SObjectiveSumRestrict::Mode;
  const std::vector<AdjustRow> rows = {
      {M::keep, true, 0, 10, 4, 0, 4},    // cannot worsen above v
      {M::keep, true, 6, 10, 4, 6, 10},   // minimum above v: nothing changes
      {M::keep, false, 0, 10, 4, 4, 10},  // mirror
      {M::keep, false, 0, 3, 4, 0, 3},    // maximum below v: nothing changes
      {M::improve, true, 0, 10, 4, 0, 4}, // new max in [lo, v]
      {M::relax, true, 0, 10, 4, 0, 10},  // new max in [v, hi]
  };
  for (const AdjustRow& row : rows) {
    // The incumbent comes from a twin model whose variable is fixed to v.
    SModel incumbent;
    incumbent.createIntegerVar(false, row.v, row.v);
    const SSolution solution(incumbent);
    SModel model;
    SIntegerVar* x = model.createIntegerVar(false, row.lo, row.hi);
    Learners learners;
    SObjectiveSumRestrict r(nullptr, &model, learners.list);
    r.adjust(x, solution, 1.0, row.mode, row.minimize);
    if (row.mode == M::keep) {
      EXPECT_EQ(x->getMin(), row.newLo) << "row v=" << row.v << " lo=" << row.lo;
      EXPECT_EQ(x->getMax(), row.newHi) << "row v=" << row.v << " lo=" << row.lo;
    } else if (row.mode == M::improve) {
      EXPECT_GE(x->getMax(), row.lo);
      EXPECT_LE(x->getMax(), row.v);
    } else {
      EXPECT_GE(x->getMax(), row.v);
      EXPECT_LE(x->getMax(), row.hi);
    }
  }
}

TEST(SIncumbentRestrictTest, FixIntegersWithZeroProbabilityDrawsNothing) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 10);
  SSolution solution(model);
  Learners learners;
  SIncumbentRestrict r(nullptr, &model, learners.list);
  r.fixIntegers(solution, 0.0);
  // An untouched twin model holds the generator's initial state.
  SModel twin;
  // Both generators start alike, so equal next values show that fixIntegers took none from the
  // model's.
  EXPECT_EQ(model.randomB.next(), twin.randomB.next());
  EXPECT_EQ(x->getMax(), 10);
}

// A learner is named only when its pending list holds exactly one choice and that choice is 1; two
// choices, or a single 0, leave its word out.
TEST(SIncumbentRestrictTest, DescribeNamesOnlyASingleTrueChoice) {
  SModel model;
  Learners learners;
  SIncumbentRestrict r(nullptr, &model, learners.list);
  EXPECT_EQ(r.describe(), "");
  r.intervalLearner->pending = {1};
  EXPECT_EQ(r.describe(), " fixitv");
  r.integerLearner->pending = {1};
  EXPECT_EQ(r.describe(), " fixitv fixint");
  r.integerLearner->pending = {1, 1};
  EXPECT_EQ(r.describe(), " fixitv");
  r.intervalLearner->pending = {0};
  EXPECT_EQ(r.describe(), "");
}

// Values very close to an integer snap to it, so 2.9999999 rounds down to 3. NaN and values too
// large for 64 bits give the smallest int64.
TEST(SRestrictionRoundingTest, Table) {
  EXPECT_EQ(restrictionRoundDown(2.9999999), 3);
  EXPECT_EQ(restrictionRoundDown(2.5), 2);
  EXPECT_EQ(restrictionRoundUp(3.0000001), 3);
  EXPECT_EQ(restrictionRoundUp(2.5), 3);
  EXPECT_EQ(restrictionRoundUp(std::nan("")), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(restrictionRoundDown(1e30), std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace vorlan::scheduling
