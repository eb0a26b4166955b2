/*
 * Checks how the model's factories for cumulative functions and bucket energies reduce their
 * input: which members are dropped, which are merged, and which heights or intensities are
 * refused. Each test builds its own SModel, so the lists it inspects hold nothing from other
 * tests. Variables are brought into their wanted state, such as absent, before the factory is
 * called, because the reduced members are examined straight after that call. The results are read
 * back through the function's defining expression and through the model's list for that kind of
 * expression.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/SkipList.h"
#include "scheduling/constraints/SConstantIntervalSet.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/interval/SBucketEnergyExpr.h"
#include "scheduling/expressions/function/SFunctionIntegerCumulExpr.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalCumulExpr.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalSuspendedCumulExpr.h"

namespace vorlan {

namespace smodelcumultest {

const std::string kOnlyPositive = "Currently, only positive cumul functions are supported.";

// Looking at the first piece of each bound is enough, because a first piece that ends at plus
// infinity is also the last. The missing defining expression and decision flag separate the
// constant zero function from one whose bounds merely happen to be 0. Both bounds need at least
// one piece, since begin() is dereferenced.
bool isZeroFunction(const SFunctionVar* f) {
  const SkipList::Piece low = *f->lower.begin();
  const SkipList::Piece up = *f->upper.begin();
  return f->definingExpr == nullptr && low.end == SkipList::kPlusInfinity && low.value == 0 &&
         up.end == SkipList::kPlusInfinity && up.value == 0 && !f->hasFlag(sflag::kDecision);
}

// The fixed text returned when nothing is thrown differs from every expected message, so a
// comparison then fails and shows why. Exceptions that are not an SError pass through to the test
// framework.
std::string thrownMessage(const std::function<void()>& body) {
  try {
    body();
  } catch (const SError& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// Each point is a position and the value that holds from there to the next point: {0, 5}, {4, -2},
// {10, 0} is 5 on [0, 4) and -2 on [4, 10).
SConstantFunction* constantSteps(SModel& model, std::vector<std::pair<std::int64_t, std::int64_t>> points) {
  return model.createConstantFunction(SStepFunction{std::move(points)});
}

}  // namespace smodelcumultest

using namespace smodelcumultest;

TEST(SModelCumuls, IntervalPulsesKeepOnlyWhatCounts) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 5, 2, 9, 2, 4);
  SIntervalVar* b = model.createIntervalVar(false, 0, 5, 2, 9, 2, 4);
  // The interval is present, but its length is fixed at 0, so its pulse covers no time.
  SIntervalVar* zeroLength = model.createIntervalVar(false, 0, 5, 0, 5, 0, 0);
  SIntervalVar* absent = model.createIntervalVar(true, 0, 5, 2, 9, 2, 4);
  ASSERT_TRUE(absent->setAbsent());
  SIntegerVar* h = model.createIntegerVar(false, 1, 3);
  SIntegerVar* absentHeight = model.createIntegerVar(true, 1, 3);
  ASSERT_TRUE(absentHeight->setAbsent());
  // Of the five pairs only (a, h) survives: b goes once for its constant height 0 and once for an
  // absent height, zeroLength for its length, and absent for its status.
  SFunctionVar* f = model.createIntervalCumul({a, b, zeroLength, absent, b},
                                              {h, model.getIntegerConstant(0), h, h, absentHeight});
  auto* e = dynamic_cast<SFunctionPositiveIntervalCumulExpr*>(f->definingExpr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->intervals, (std::vector<SIntervalVar*>{a}));
  EXPECT_EQ(e->heights, (std::vector<SIntegerVar*>{h}));
  EXPECT_EQ(e->result, f);
  EXPECT_FALSE(f->hasFlag(sflag::kDecision));
  ASSERT_EQ(model.intervalCumuls.size(), 1U);
  EXPECT_EQ(model.intervalCumuls[0], e);
  EXPECT_EQ(model.constraints.back(), e);
  EXPECT_GT(e->id, f->id);
}

TEST(SModelCumuls, NegativeHeightsAreRefusedUnlessTheirPulseIsDropped) {
  {
    SModel model;
    SIntervalVar* a = model.createIntervalVar(false, 0, 5, 2, 9, 2, 4);
    SIntegerVar* h = model.createIntegerVar(false, -1, 2);
    // Counted once a and h exist, so an equal count after the call shows that the refusal happened
    // before any object was added to the model.
    const std::size_t objects = model.objects.size();
    EXPECT_EQ(thrownMessage([&] { model.createIntervalCumul({a}, {h}); }), kOnlyPositive);
    EXPECT_EQ(model.objects.size(), objects);
  }
  {
    SModel model;
    SIntervalVar* a = model.createIntervalVar(true, 0, 5, 2, 9, 2, 4);
    ASSERT_TRUE(a->setAbsent());
    // The range -1..2 would be refused for a present interval. Here the pulse is dropped first, so
    // its height no longer matters.
    SIntegerVar* h = model.createIntegerVar(false, -1, 2);
    SFunctionVar* f = model.createIntervalCumul({a}, {h});
    EXPECT_TRUE(isZeroFunction(f));
    EXPECT_TRUE(model.intervalCumuls.empty());
  }
  {
    SModel model;
    EXPECT_TRUE(isZeroFunction(model.createIntervalCumul({}, {})));
  }
}

TEST(SModelCumuls, SuspendedPulsesCheckTheirIntensities) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, std::int64_t>> points;
    bool throws;
    bool zero;
  };
  // An intensity may be 0 on part of its range: the last case is 3 on [0, 4) and 0 afterwards, and
  // its pulse stays. Only the function that is 0 throughout makes the whole result zero, and a
  // single negative step is enough for a refusal.
  const std::vector<Case> cases = {
      {"values in [-2, 5]", {{0, 5}, {4, -2}, {10, 0}}, true, false},
      {"zero everywhere", {{0, 0}, {10, 0}}, false, true},
      {"values in [0, 3]", {{0, 3}, {4, 0}, {10, 0}}, false, false},
  };
  for (const Case& c : cases) {
    SModel model;
    SIntervalVar* a = model.createIntervalVar(false, 0, 5, 2, 9, 2, 4);
    SIntegerVar* h = model.createIntegerVar(false, 1, 2);
    SConstantFunction* g = constantSteps(model, c.points);
    if (c.throws) {
      EXPECT_EQ(thrownMessage([&] { model.createSuspendedIntervalCumul({a}, {h}, {g}); }), kOnlyPositive) << c.name;
      continue;
    }
    SFunctionVar* f = model.createSuspendedIntervalCumul({a}, {h}, {g});
    EXPECT_EQ(isZeroFunction(f), c.zero) << c.name;
    EXPECT_EQ(model.suspendedCumuls.size(), c.zero ? 0U : 1U) << c.name;
    if (!c.zero) {
      auto* e = dynamic_cast<SFunctionPositiveIntervalSuspendedCumulExpr*>(f->definingExpr);
      ASSERT_NE(e, nullptr) << c.name;
      EXPECT_EQ(e->intensities, (std::vector<SConstantFunction*>{g})) << c.name;
      EXPECT_EQ(e->functionKind(), 2);
      // In the long text the intensity's short text comes last in its member, after a colon.
      EXPECT_NE(e->print(true).find(":" + g->print(false) + "])"), std::string::npos) << e->print(true);
    }
  }
  // A negative height is reported before the intensity is looked at.
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 5, 2, 9, 2, 4);
  SIntegerVar* h = model.createIntegerVar(false, -3, 2);
  SConstantFunction* g = constantSteps(model, {{0, -1}, {10, 0}});
  EXPECT_EQ(thrownMessage([&] { model.createSuspendedIntervalCumul({a}, {h}, {g}); }), kOnlyPositive);
}

TEST(SModelCumuls, StepsOnOneTimeVariableAreMergedAndMayBeNegative) {
  SModel model;
  SIntegerVar* t = model.createIntegerVar(false, 0, 10);
  SIntegerVar* u = model.createIntegerVar(false, 0, 10);
  SIntegerVar* h1 = model.createIntegerVar(false, 1, 2);
  SIntegerVar* h2 = model.createIntegerVar(false, -5, -1);
  SIntegerVar* absentTime = model.createIntegerVar(true, 0, 10);
  ASSERT_TRUE(absentTime->setAbsent());
  // The pairs (t, h1) and (t, h2) merge, (u, h2) stays, (absentTime, h1) goes with its absent
  // time, and (u, 0) adds nothing. Positions keep the order of first appearance, t before u.
  SFunctionVar* f = model.createIntegerCumul({t, u, t, absentTime, u}, {h1, h2, h2, h1, model.getIntegerConstant(0)});
  auto* e = dynamic_cast<SFunctionIntegerCumulExpr*>(f->definingExpr);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->positions, (std::vector<SIntegerVar*>{t, u}));
  ASSERT_EQ(e->heights.size(), 2U);
  // With one height left for u no sum is needed, and the given variable itself is used.
  EXPECT_EQ(e->heights[1], h2);
  // The merged height is the sum h1 + h2, in [-4, 1].
  EXPECT_EQ(e->heights[0]->getMin(), -4);
  EXPECT_EQ(e->heights[0]->getMax(), 1);
  ASSERT_EQ(model.integerCumuls.size(), 1U);
  EXPECT_EQ(model.integerCumuls[0], e);
  EXPECT_TRUE(isZeroFunction(model.createIntegerCumul({}, {})));
}

// The bucket-energy factory drops members with an absent interval or
// height and heights fixed at 0, sums the heights of one interval, accepts
// negative heights and builds the expression even with no member left.
TEST(SModelCumuls, BucketEnergiesDropInertMembersAndMergeSharedIntervals) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 5, 2, 9, 2, 4);
  SIntervalVar* b = model.createIntervalVar(true, 0, 5, 2, 9, 2, 4);
  SIntervalVar* gone = model.createIntervalVar(true, 0, 5, 2, 9, 2, 4);
  gone->setAbsent();
  SIntegerVar* h1 = model.createIntegerVar(false, 1, 2);
  SIntegerVar* h2 = model.createIntegerVar(false, -3, -1);
  // Fixed by its bounds instead of being taken from getIntegerConstant, so being dropped depends
  // on the range of the variable.
  SIntegerVar* zero = model.createIntegerVar(false, 0, 0);
  SIntegerVar* absentHeight = model.createIntegerVar(true, 1, 2);
  absentHeight->setAbsent();
  auto* set = model.create<SConstantIntervalSet>(std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 4}, {6, 6}});
  // Members 1, 4 and 6 belong to a and add up to [1, 2] + [-3, -1] + [1, 2] = [-1, 3]. Both
  // members of b go, one for the height fixed at 0 and one for the absent height, so b vanishes
  // although it could still be present.
  const std::vector<SIntegerVar*> r =
      model.createBucketEnergy({a, gone, b, a, b, a}, {h1, h1, zero, h2, absentHeight, h1}, set);
  ASSERT_EQ(model.bucketEnergies.size(), 1U);
  auto* e = static_cast<SBucketEnergyExpr*>(model.bucketEnergies[0]);
  ASSERT_EQ(e->members.size(), 1U);
  EXPECT_EQ(e->members[0].interval, a);
  // h1 + h2 + h1, summed in the order given.
  EXPECT_EQ(e->members[0].height->getRange(), (SIntRange{-1, 3}));
  // There is one result for each pair of the set. The pair {6, 6} yields the shared constant 0
  // instead of a new variable.
  ASSERT_EQ(r.size(), 2U);
  EXPECT_EQ(r[1], model.getIntegerConstant(0));
  EXPECT_TRUE(r[0]->isPresent());
  EXPECT_FALSE(r[0]->hasFlag(sflag::kDecision));
  EXPECT_NE(std::find(model.constraints.begin(), model.constraints.end(), e), model.constraints.end());

  const std::vector<SIntegerVar*> none = model.createBucketEnergy({gone}, {h1}, set);
  EXPECT_EQ(model.bucketEnergies.size(), 2U);
  // The comparison is by pointer: with no member left, each bucket's result is the model's one
  // object for 0.
  for (SIntegerVar* v : none) EXPECT_EQ(v, model.getIntegerConstant(0));
}

}  // namespace vorlan
