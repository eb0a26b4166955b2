/*
 * Checks the sum of pulses, each an interval with a height, that createIntervalCumul builds: its
 * lower profile, the bounds it pushes to intervals and heights, its pull, its lazy commits and its
 * settled state. The tests create the variables, bound the result, post the model and then read
 * the domains, because the bounds must be in place when posting first propagates. Small cases with
 * levels worked out by hand come first. Random instances follow, compared with a recomputed sum, a
 * simple time-tabling or an enumeration of schedules. Where the global propagators are used, the
 * closed flag and strong propagation are set before they are created.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/SkipList.h"
#include "scheduling/constraints/cumulative/SCumulPropagators.h"
#include "scheduling/constraints/SCumulTestSupport.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalCumulExpr.h"

namespace vorlan {

using scumultest::Task;

namespace sposcumultest {

// Ends of the time line, so that assign(kMinus, kPlus, level) sets a level at every time before
// finer ranges overwrite it.
constexpr std::int64_t kMinus = SkipList::kMinusInfinity;
constexpr std::int64_t kPlus = SkipList::kPlusInfinity;

// The cast is unchecked, so f must be defined by a pulse sum. The random tests skip results whose
// definingExpr is null before they come here.
SFunctionPositiveIntervalCumulExpr* exprOf(SFunctionVar* f) {
  return static_cast<SFunctionPositiveIntervalCumulExpr*>(f->definingExpr);
}

// Bounds f from above: level everywhere, then the dips (a, b, level).
void capResult(SFunctionVar* f, std::int64_t level,
               const std::vector<std::array<std::int64_t, 3>>& dips = {}) {
  // The ranges are assigned in order, so a later one wins where two overlap. A range may also lie
  // above the level: QueriesAndPrint puts 7 on [15, 30) over a level of 6.
  f->upperNeeded = 1;
  f->upper.assign(kMinus, kPlus, level);
  for (const auto& d : dips) f->upper.assign(d[0], d[1], d[2]);
}

}  // namespace sposcumultest

using namespace sposcumultest;

TEST(SFunctionPositiveIntervalCumulExpr, CompulsoryPartAndPushFromTheUpperProfile) {
  // Start in [0, 4], length 6, height 2: 2 on [4, 6). Under a cap of 3 with
  // 1 on [8, 9) the end max drops to 8 (its own 2 on [4, 6) is given back,
  // so the room there is 3 and the start min stays 0); the compulsory part
  // then grows to [2, 6).
  struct Case {
    const char* name;
    bool dip;
    std::int64_t endMax, partStart;
  };
  // The compulsory part starts at the latest start, which is the end max minus the length: 10 - 6
  // = 4 without the dip, 8 - 6 = 2 with it. Ending at 9 or 10 would cover time 8, where only 1 is
  // left for a height of 2.
  const Case cases[] = {{"cap 3", false, 10, 4}, {"cap 3, 1 on [8, 9)", true, 8, 2}};
  for (const Case& c : cases) {
    SModel model;
    SIntervalVar* x = model.createIntervalVar(false, 0, 4, 6, 10, 6, 6);
    SIntegerVar* h = model.createIntegerVar(false, 2, 2);
    SFunctionVar* f = model.createIntervalCumul({x}, {h});
    if (c.dip) {
      capResult(f, 3, {{8, 9, 1}});
    } else {
      capResult(f, 3);
    }
    ASSERT_TRUE(stest::postExpressions(model)) << c.name;
    // The scan goes beyond the part on both sides, so a pulse that is too wide, or one that
    // includes the exclusive end 6, is noticed as well.
    for (std::int64_t t = -1; t <= 7; ++t) {
      EXPECT_EQ(f->lower.valueAt(t), t >= c.partStart && t < 6 ? 2 : 0) << c.name << " at " << t;
    }
    EXPECT_EQ(x->domain.startMin, 0) << c.name;
    EXPECT_EQ(x->domain.endMax, c.endMax) << c.name;
  }
}

TEST(SFunctionPositiveIntervalCumulExpr, ZeroMinimaPushNothing) {
  struct Case {
    const char* name;
    std::int64_t hMin, lMin;
    std::int64_t endMax, hMax;  // expected
  };
  // Upper profile 1 everywhere: a height of 2 fits nowhere.
  const Case cases[] = {
      {"height minimum 0 never pushes the interval", 0, 6, 10, 1},
      // Any positive length is too high: the interval keeps length 0 and ends
      // by its start maximum.
      {"length minimum 0 never pushes the height", 2, 0, 4, 5},
  };
  // In the first case the length is fixed at 6, so the interval covers some time wherever it lies
  // and the height maximum falls from 5 to the cap of 1. A height of 0 still fits, which is why
  // the interval itself keeps its end max of 10.
  for (const Case& c : cases) {
    SModel model;
    SIntervalVar* x = model.createIntervalVar(false, 0, 4, 0, 10, c.lMin, 6);
    SIntegerVar* h = model.createIntegerVar(false, c.hMin, 5);
    SFunctionVar* f = model.createIntervalCumul({x}, {h});
    capResult(f, 1);
    ASSERT_TRUE(stest::postExpressions(model)) << c.name;
    EXPECT_EQ(x->domain.endMax, c.endMax) << c.name;
    // Length 0 is a legal way to take part: the interval covers no time and stays present although
    // its height fits nowhere.
    EXPECT_FALSE(x->isAbsent()) << c.name;
    EXPECT_EQ(h->getMax(), c.hMax) << c.name;
  }
}

TEST(SFunctionPositiveIntervalCumulExpr, OnlyLowerBoundsPropagateNothing) {
  SModel model;
  SIntervalVar* x = model.createIntervalVar(false, 0, 4, 6, 10, 6, 6);
  SIntegerVar* h = model.createIntegerVar(false, 2, 2);
  SFunctionVar* f = model.createIntervalCumul({x}, {h});
  f->lowerNeeded = 1;
  ASSERT_TRUE(stest::postExpressions(model));
  // Time 4 lies in the compulsory part [4, 6) of a pulse of height 2, yet the lower profile stays
  // 0. With only a lower bound needed, the certain contributions are not added to the result.
  EXPECT_EQ(f->lower.valueAt(4), 0);
  // The pull leaves the choice to the search.
  SFunctionPositiveIntervalCumulExpr* e = exprOf(f);
  EXPECT_FALSE(e->pull(0));
  EXPECT_EQ(x->domain.startMin, 0);
  EXPECT_EQ(x->domain.startMax, 4);
}

TEST(SFunctionPositiveIntervalCumulExpr, PullFixesTheHeightToTheSlackOverTheCoveredStretch) {
  // The cap is 1 on [2, 4): the height may stay 1 there, and the pull fixes
  // it to the smallest slack over [start min, end min) = [0, 3).
  SModel model;
  SIntervalVar* x = model.createIntervalVar(false, 0, 10, 3, 13, 3, 3);
  SIntegerVar* h = model.createIntegerVar(false, 1, 4);
  SFunctionVar* f = model.createIntervalCumul({x}, {h});
  capResult(f, 3, {{2, 4, 1}});
  ASSERT_TRUE(stest::postExpressions(model));
  SFunctionPositiveIntervalCumulExpr* e = exprOf(f);
  // The height falls from 4 to 3, the highest cap found anywhere. The stretch with cap 1 does not
  // lower it further, because the interval can still avoid it, for example by starting at 4.
  EXPECT_EQ(h->getMax(), 3);
  EXPECT_EQ(x->domain.startMin, 0);
  // With the start at 0 the interval covers [0, 3), where the cap is 3, 3 and 1. The smallest
  // value, 1, becomes both minimum and maximum of the height.
  EXPECT_TRUE(e->pull(0));
  EXPECT_EQ(x->domain.startMin, 0);
  EXPECT_EQ(h->getMin(), 1);
  EXPECT_EQ(h->getMax(), 1);
  // The height is fixed now, so a second pull has nothing to change and reports that.
  EXPECT_FALSE(e->pull(0));
}

TEST(SFunctionPositiveIntervalCumulExpr, BothBoundsKeepTheCertainContributionsApart) {
  // A required level of 2 on [0, 10) must not count as used capacity: the
  // interval of height 2 still fits under the cap of 3.
  SModel model;
  SIntervalVar* x = model.createIntervalVar(false, 0, 4, 6, 10, 6, 6);
  SIntegerVar* h = model.createIntegerVar(false, 2, 2);
  SFunctionVar* f = model.createIntervalCumul({x}, {h});
  capResult(f, 3, {{8, 9, 1}});
  f->lowerNeeded = 1;
  // The requirement stops at 8 because the cap is 1 on [8, 9), and a lower bound of 2 there would
  // contradict it. Were the 2 counted as load, only 3 - 2 = 1 would remain on [0, 8) and the
  // height of 2 would not fit.
  f->lower.raiseTo(0, 8, 2);
  ASSERT_TRUE(stest::postExpressions(model));
  SFunctionPositiveIntervalCumulExpr* e = exprOf(f);
  // With both bounds needed the certain contributions go to a separate function, so that
  // propagation can tell them from the requirement written in f->lower.
  EXPECT_NE(e->internal, f);
  EXPECT_EQ(e->internal, e->spareInternal);
  EXPECT_EQ(x->domain.startMin, 0);
  EXPECT_EQ(x->domain.endMax, 8);
  // The end max of 8 gives a latest start of 2, so the part is [2, 6): time 4 carries the pulse,
  // time 0 only the requirement, which must not show up here.
  EXPECT_EQ(e->internal->lower.valueAt(4), 2);
  EXPECT_EQ(e->internal->lower.valueAt(0), 0);
  // The result's lower profile holds both the requirement and the pulse.
  EXPECT_EQ(f->lower.valueAt(0), 2);
  // At 5 the requirement and the pulse overlap, and the profile holds the larger of the two, not
  // their sum of 4.
  EXPECT_EQ(f->lower.valueAt(5), 2);
}

TEST(SFunctionPositiveIntervalCumulExpr, QueriesAndPrint) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 2, 4, 5, 9, 3, 5);
  SIntervalVar* b = model.createIntervalVar(true, 0, 1, 3, 20, 3, 19);
  SIntegerVar* h = model.createIntegerVar(false, 1, 3);
  // Both intervals use the same height variable, so the printed text must name it once for each
  // interval.
  SFunctionVar* f = model.createIntervalCumul({a, b}, {h, h});
  capResult(f, 6, {{10, 12, 4}, {15, 30, 7}});
  SFunctionPositiveIntervalCumulExpr* e = exprOf(f);
  EXPECT_EQ(e->functionKind(), 1);
  EXPECT_EQ(e->initialLevelRange(), (SIntRange{0, 0}));
  EXPECT_EQ(e->finalLevelRange(), (SIntRange{0, 0}));
  // The hull reaches from the start min 0 to the end max 20 of b and so meets the 7 on [15, 30).
  // Once b is absent only [2, 9) of a counts, where the level is 6. Without a present or optional
  // interval left there is no limit to report, hence kPlus.
  EXPECT_EQ(e->maxLevelInHull(), 7);
  EXPECT_EQ(e->print(false), "c" + std::to_string(e->id));
  const std::string text = e->print(true);
  EXPECT_NE(text.find(f->print(false) + " = sum([" + a->print(false) + ":" + h->print(false) + ", " +
                      b->print(false) + ":" + h->print(false) + "])"),
            std::string::npos)
      << text;
  ASSERT_TRUE(b->setAbsent());
  EXPECT_EQ(e->maxLevelInHull(), 6);
  ASSERT_TRUE(a->setAbsent());
  EXPECT_EQ(e->maxLevelInHull(), kPlus);
}

TEST(SFunctionPositiveIntervalCumulExpr, HeightsOfThePropagatorsAreThoseOfTheirCreation) {
  SModel model;
  const std::vector<Task> tasks = {{false, 0, 4, 4, {1}}, {false, 0, 4, 3, {1}}, {false, 0, 10, 2, {1}}};
  const auto xs = scumultest::makeIntervals(model, tasks);
  SIntegerVar* h2 = model.createIntegerVar(false, 1, 2);
  SFunctionVar* f = model.createIntervalCumul(xs, {model.createIntegerVar(false, 1, 1),
                                                   model.createIntegerVar(false, 1, 1), h2});
  capResult(f, 2);
  ASSERT_TRUE(stest::postExpressions(model));
  SFunctionPositiveIntervalCumulExpr* e = exprOf(f);
  // Both settings come before createCumulPropagators, in the same order as in the random tests
  // that call it.
  model.setFlag(SModel::kClosed);
  model.options = static_cast<std::uint8_t>(model.options | SModel::kStrongPropagation);
  e->createCumulPropagators(true, true);
  ASSERT_EQ(e->dependents.size(), 2U);
  // The cast relies on the order of creation: the edge-finding propagator is the second dependent.
  auto* ef = static_cast<SCumulEFPropagator*>(e->dependents[1]);
  EXPECT_EQ(ef->capacity, 2);
  // The third height is still open in [1, 2] and enters with its minimum, 1.
  EXPECT_EQ(ef->heights, (std::vector<std::int64_t>{1, 1, 1}));
  // Run at once: with height 1 the third task starts at 3 at the earliest.
  EXPECT_EQ(xs[2]->domain.startMin, 3);
  ASSERT_TRUE(h2->setMin(2));
  // The propagator keeps the 1 although the variable is now at 2. A height that is too small
  // understates the load, which can weaken a push but cannot remove a feasible schedule.
  EXPECT_EQ(ef->heights[2], 1);
  EXPECT_EQ(ef->print(true), "EF" + std::to_string(ef->id) + "(" + e->print(false) + ")");
}

TEST(SFunctionPositiveIntervalCumulExpr, PresenceImplicationsGateThePushes) {
  struct Case {
    const char* name;
    bool xOptional, yOptional;
    std::int64_t yMin;
    bool xAbsent;              // expected
    std::int64_t endMax, yMax;  // expected
  };
  // Cap 1 everywhere; the interval starts in [0, 4] with length 6.
  const Case cases[] = {
      {"height not implied by the interval: no interval push", false, true, 2, false, 10, 1},
      {"present height: the optional interval cannot fit", true, false, 2, true, 10, 2},
      {"interval not implied by the height: no height push", true, true, 0, false, 10, 5},
      {"both present: the height is capped", false, false, 0, false, 10, 1},
  };
  // A push on one operand is allowed only if its presence implies that of the other. In the third
  // case the height can be present while the interval is absent, so it keeps its maximum of 5
  // although the cap is 1. In the fourth both are present and the maximum drops to 1.
  for (const Case& c : cases) {
    SModel model;
    SIntervalVar* x = model.createIntervalVar(c.xOptional, 0, 4, 6, 10, 6, 6);
    SIntegerVar* h = model.createIntegerVar(c.yOptional, c.yMin, 5);
    SFunctionVar* f = model.createIntervalCumul({x}, {h});
    capResult(f, 1);
    ASSERT_TRUE(stest::postExpressions(model)) << c.name;
    EXPECT_EQ(x->isAbsent(), c.xAbsent) << c.name;
    // An absent interval has no bounds worth comparing, so the last two columns of that case are
    // not read.
    if (!c.xAbsent) {
      EXPECT_EQ(x->domain.endMax, c.endMax) << c.name;
      EXPECT_EQ(h->getMax(), c.yMax) << c.name;
    }
  }
}

TEST(SFunctionPositiveIntervalCumulExpr, AHeightThatIsTheLengthGrowsWithIt) {
  // Start in [0, 2], length in [3, 5]: the length 3 counts on [2, 3); a
  // length of at least 4 counts 4 on [2, 4).
  SModel model;
  SIntervalVar* x = model.createIntervalVar(false, 0, 2, 3, 7, 3, 5);
  SIntegerVar* len = model.createIntervalLength(x);
  SFunctionVar* f = model.createIntervalCumul({x}, {len});
  capResult(f, 10);
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(f->lower.valueAt(1), 0);
  EXPECT_EQ(f->lower.valueAt(2), 3);
  EXPECT_EQ(f->lower.valueAt(3), 0);
  // The length minimum changes the width and the height of the pulse at once: the end min moves
  // from 3 to 4 and the height from 3 to 4. The old 3 at time 2 has to be replaced; adding the new
  // pulse to it would give 7.
  ASSERT_TRUE(x->setLengthMin(4));
  EXPECT_EQ(model.conflict, nullptr);
  for (std::int64_t t = 0; t < 6; ++t) EXPECT_EQ(f->lower.valueAt(t), t == 2 || t == 3 ? 4 : 0) << t;
}

TEST(SFunctionPositiveIntervalCumulExpr, LazyCommitsTakeTheirHeightFromTheSlack) {
  for (const bool upperBound : {true, false}) {
    SModel model;
    SIntervalVar* x = model.createIntervalVar(false, 0, 6, 3, 9, 3, 3);
    SIntegerVar* h = model.createIntegerVar(false, 1, 3);
    SFunctionVar* f = model.createIntervalCumul({x}, {h});
    if (upperBound) {
      capResult(f, 5);
    } else {
      f->lowerNeeded = 1;
    }
    ASSERT_TRUE(stest::postExpressions(model));
    SFunctionPositiveIntervalCumulExpr* e = exprOf(f);
    // Without an upper bound the slack starts from kNoLowering, and a commit is subtracted from it
    // just as from a real cap.
    const std::int64_t level = upperBound ? 5 : SFunctionVar::kNoLowering;
    model.setFlag(SModel::kLazyMode);
    ASSERT_TRUE(model.propagateFromScratch(false));
    EXPECT_EQ(e->pendingCount, 1);
    ASSERT_TRUE(x->setStartRange(2, 2));
    // Fixing the start is not enough to commit, because the height is still open in [1, 3] and the
    // amount to subtract is unknown. The pulse stays pending until the height is fixed too.
    EXPECT_EQ(e->pendingCount, 1);
    ASSERT_TRUE(h->setRange(2, 2));
    EXPECT_EQ(model.conflict, nullptr);
    EXPECT_EQ(e->pendingCount, 0);
    // The pulse starts at 2 with length 3, so the slack loses 2 on [2, 5). Times 1 and 5 are its
    // neighbours on both sides and must keep the full level.
    EXPECT_EQ(e->slack.slack.valueAt(1), level);
    EXPECT_EQ(e->slack.slack.valueAt(2), level - 2);
    EXPECT_EQ(e->slack.slack.valueAt(4), level - 2);
    EXPECT_EQ(e->slack.slack.valueAt(5), level);
    // A restore in lazy mode starts from the saved state again.
    ASSERT_TRUE(model.propagateFromScratch(false));
    EXPECT_EQ(e->slack.slack.valueAt(2), level);
  }
}

TEST(SFunctionPositiveIntervalCumulExpr, ALazyCommitBeyondTheSlackFails) {
  SModel model;
  std::vector<SIntervalVar*> xs;
  std::vector<SIntegerVar*> hs;
  for (int i = 0; i < 2; ++i) {
    xs.push_back(model.createIntervalVar(false, 0, 6, 3, 9, 3, 3));
    hs.push_back(model.createIntegerVar(false, 3, 3));
  }
  SFunctionVar* f = model.createIntervalCumul(xs, hs);
  capResult(f, 5);
  ASSERT_TRUE(stest::postExpressions(model));
  model.setFlag(SModel::kLazyMode);
  ASSERT_TRUE(model.propagateFromScratch(false));
  // This commit leaves a slack of 5 - 3 = 2 on [2, 5). No conflict may arise yet, since the second
  // interval can still go elsewhere.
  ASSERT_TRUE(xs[0]->setStartRange(2, 2));
  EXPECT_EQ(model.conflict, nullptr);
  (void)xs[1]->setStartRange(3, 3);
  // The second pulse would cover [3, 6) and needs 3 where only 2 is left on [3, 5). The conflict
  // names the interval whose commit failed.
  EXPECT_EQ(model.conflict, xs[1]);
}

// The certain contributions stay exact through any sequence of narrowings
// and restores: with a cap that never binds, the lower profile is the sum,
// over the present intervals and heights, of the height minimum on the
// compulsory part. Some heights are the interval's own length.
TEST(SFunctionPositiveIntervalCumulOracle, TheLowerProfileIsTheSumOfTheCompulsoryParts) {
  // The seed is fixed, so the engine yields the same numbers on each run and a failing round can
  // be reached again from its trace.
  std::mt19937 rng(5150);
  for (int round = 0; round < 300; ++round) {
    // Every third round the result has both bounds: the sum is kept in the
    // separate internal function.
    const bool bothBounds = round % 3 == 2;
    SModel model;
    const std::size_t n = 2 + rng() % 4;
    std::vector<SIntervalVar*> xs;
    std::vector<SIntegerVar*> hs;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t s = static_cast<std::int64_t>(rng() % 6);
      SIntervalVar* x = model.createIntervalVar(rng() % 3 == 0, s, s + 6, s + 1, s + 12, 1, 6);
      xs.push_back(x);
      hs.push_back(rng() % 4 == 0 ? model.createIntervalLength(x)
                                  : model.createIntegerVar(rng() % 3 == 0, static_cast<std::int64_t>(rng() % 2), 4));
    }
    SFunctionVar* f = model.createIntervalCumul(xs, hs);
    // Without a defining expression there is nothing for exprOf to cast and no profile to check.
    if (f->definingExpr == nullptr) continue;
    // At most five pulses of height at most 6 add up to 30, so the cap of 1000 never pushes and
    // the sum can be compared exactly.
    capResult(f, 1000);
    if (bothBounds) f->lowerNeeded = 1;
    ASSERT_TRUE(stest::postExpressions(model));
    const SFunctionVar* sum = exprOf(f)->internal;
    // Without a lower bound the result's own lower profile serves as the sum; with both bounds the
    // two must be distinct objects.
    ASSERT_EQ(sum == f, !bothBounds);
    auto check = [&](const std::string& where) {
      // The latest end is 5 + 12 = 17, so the range from -1 to 19 covers every time a pulse can
      // reach and some empty time around it.
      for (std::int64_t t = -1; t < 20; ++t) {
        std::int64_t total = 0;
        for (std::size_t i = 0; i < n; ++i) {
          const SIntervalDomain& d = xs[i]->domain;
          // The part [startMax, endMin) is empty when the latest start is not before the earliest
          // end, and such a pulse adds nothing. An optional interval or height counts only once it
          // is known to be present.
          if (xs[i]->isPresent() && hs[i]->isPresent() && d.startMax <= t && t < d.endMin) total += hs[i]->getMin();
        }
        ASSERT_EQ(sum->lower.valueAt(t), total) << where << " at " << t;
        ASSERT_GE(f->lower.valueAt(t), total) << where << " at " << t;
      }
    };
    std::string trace = "round " + std::to_string(round);
    for (int step = 0; step < 12; ++step) {
      const std::size_t i = rng() % n;
      const std::int64_t v = static_cast<std::int64_t>(rng() % 12);
      // Results are ignored because a random step may well fail; the conflict is dealt with after
      // the switch. The steps mix presence, position, length and height, so that parts appear,
      // widen and grow in different orders, and the restore checks that all of it is taken back.
      switch (rng() % 7) {
        case 0: (void)xs[i]->setPresent(); trace += " x" + std::to_string(i) + "+"; break;
        case 1: (void)xs[i]->setStartMin(v); trace += " x" + std::to_string(i) + ".s>=" + std::to_string(v); break;
        case 2: (void)xs[i]->setEndMax(v + 6); trace += " x" + std::to_string(i) + ".e<=" + std::to_string(v + 6); break;
        case 3: (void)xs[i]->setLengthMin(1 + v % 6); trace += " x" + std::to_string(i) + ".l>=" + std::to_string(1 + v % 6); break;
        case 4: (void)hs[i]->setPresent(); trace += " h" + std::to_string(i) + "+"; break;
        case 5: (void)hs[i]->setMin(v % 5); trace += " h" + std::to_string(i) + ">=" + std::to_string(v % 5); break;
        default: ASSERT_TRUE(model.propagateFromScratch(false)); trace += " restore"; break;
      }
      // After a failure the domains may be half narrowed, so the walk goes on from the restored
      // state, which is checked like any other.
      if (model.conflict != nullptr) {
        ASSERT_TRUE(model.propagateFromScratch(false));
        trace += " (conflict, restore)";
      }
      check(trace);
    }
  }
}

TEST(SFunctionPositiveIntervalCumulExpr, SettledOperandsMakeTheFunctionExact) {
  for (const bool bothBounds : {false, true}) {
    SModel model;
    SIntervalVar* x = model.createIntervalVar(false, 0, 4, 3, 7, 3, 3);
    SIntegerVar* h = model.createIntegerVar(false, 2, 2);
    SFunctionVar* f = model.createIntervalCumul({x}, {h});
    capResult(f, 5);
    f->variableBounded = 1;
    if (bothBounds) f->lowerNeeded = 1;
    ASSERT_TRUE(stest::postExpressions(model));
    // The height is fixed from the outset, but the start is still open in [0, 4], so the level at
    // a given time is not yet known.
    EXPECT_FALSE(f->isFixed());
    ASSERT_TRUE(x->setStartRange(1, 1));
    ASSERT_EQ(model.conflict, nullptr);
    EXPECT_TRUE(f->isFixed()) << f->print(true);
    for (std::int64_t t = -1; t < 6; ++t) {
      // With the start at 1 and length 3 the upper profile falls from the cap of 5 to the pulse
      // itself, 2 on [1, 4) and 0 elsewhere.
      EXPECT_EQ(f->upper.valueAt(t), t >= 1 && t < 4 ? 2 : 0) << (bothBounds ? "both bounds" : "upper bound") << t;
    }
  }
}

TEST(SFunctionPositiveIntervalCumulExpr, APostedCapacityBoundsThePulses) {
  // Two pulses of height 1 fill [0, 4) under the capacity 2: the pulse of
  // height 2 starts at 4.
  SModel model;
  const std::vector<Task> tasks = {{false, 0, 4, 4, {1}}, {false, 0, 4, 4, {1}}, {false, 0, 10, 2, {2}}};
  const auto xs = scumultest::makeIntervals(model, tasks);
  SFunctionVar* f = model.createIntervalCumul(xs, scumultest::makeHeights(model, tasks));
  // The capacity comes from a posted constraint instead of capResult, and it must show as an upper
  // bound even before the model is posted.
  model.postFunctionLeqValue(f, 2);
  EXPECT_TRUE(f->hasUpperBound());
  ASSERT_TRUE(stest::postExpressions(model));
  EXPECT_EQ(xs[2]->domain.startMin, 4);
  EXPECT_EQ(f->lower.valueAt(0), 2);
  EXPECT_EQ(f->upper.valueAt(5), 2);
}

namespace sposcumultest {

// Time-tabling by hand over unit times: the compulsory parts of the other
// tasks are subtracted from the capacity, and each task moves to the
// earliest start (latest end) at which it fits, until nothing moves. False
// when the parts overload the capacity or a task has no place left.
bool naiveTimeTabling(std::vector<Task>& tasks, const std::vector<std::int64_t>& cap) {
  const auto horizon = static_cast<std::int64_t>(cap.size());
  // Each pass rebuilds the profile from the current windows. A window only shrinks, so the passes
  // end either without a move or with a failure.
  for (bool changed = true; changed;) {
    changed = false;
    std::vector<std::int64_t> part(horizon, 0);
    for (const Task& t : tasks) {
      // The part is [lct - p, est + p), empty if the window is wide enough: est 0, lct 10 and p 6
      // give [4, 6). The windows must lie in [0, horizon), since u indexes the vector directly.
      for (std::int64_t u = t.lct - t.p; u < t.est + t.p; ++u) part[u] += t.h[0];
    }
    for (std::int64_t u = 0; u < horizon; ++u) {
      if (part[u] > cap[u]) return false;
    }
    for (Task& t : tasks) {
      if (t.h[0] == 0) continue;
      // The task's own share is given back, or it would block itself. This works because est and
      // lct are written only after both scans, so `own` describes exactly what this pass added for
      // the task.
      auto room = [&](std::int64_t u) {
        const bool own = u >= t.lct - t.p && u < t.est + t.p;
        return cap[u] - part[u] + (own ? t.h[0] : 0);
      };
      std::int64_t s = t.est;
      // A blocked time u moves the start behind it, and the loop goes on from there with a later
      // end. With p = 3, a block at 1 sets s to 2 and the scan continues over 2, 3 and 4. It stops
      // once the task no longer fits before lct.
      for (std::int64_t u = s; u < s + t.p && s + t.p <= t.lct; ++u) {
        if (room(u) < t.h[0]) s = u + 1;
      }
      std::int64_t e = t.lct;
      // The mirror image from the right: e is exclusive, so a block at u makes u itself the new
      // end. The scan stops if the task would have to start before s.
      for (std::int64_t u = e - 1; u >= e - t.p && e - t.p >= s; --u) {
        if (room(u) < t.h[0]) e = u;
      }
      if (s + t.p > e) return false;
      // `part` still holds the old windows of the tasks moved in this pass, so any move calls for
      // another pass.
      if (s != t.est || e != t.lct) changed = true;
      t.est = s;
      t.lct = e;
    }
  }
  return true;
}

struct Built {
  std::vector<SIntervalVar*> xs;
  SFunctionVar* f = nullptr;
};

Built buildResource(SModel& model, const std::vector<Task>& tasks, const std::vector<std::int64_t>& cap) {
  Built b;
  b.xs = scumultest::makeIntervals(model, tasks);
  b.f = model.createIntervalCumul(b.xs, scumultest::makeHeights(model, tasks));
  b.f->upperNeeded = 1;
  // Capacity is 0 outside the given time units, so a pulse of positive height has no room there.
  // The levels inside are then set one unit at a time.
  b.f->upper.assign(kMinus, kPlus, 0);
  for (std::size_t u = 0; u < cap.size(); ++u) {
    b.f->upper.assign(static_cast<std::int64_t>(u), static_cast<std::int64_t>(u) + 1, cap[u]);
  }
  return b;
}

// Enumerates the schedules of `tasks` under `capacities` that `admits`
// keeps: when the propagation succeeded (`ok`), each must lie within the
// domains of `xs`, whose narrowed tasks are counted; a conflict must come
// only without any such schedule, and is counted.
template <class Admits>
void checkSchedulesSurvive(const std::vector<Task>& tasks, const std::vector<std::int64_t>& capacities,
                           const std::vector<SIntervalVar*>& xs, bool ok, Admits admits, const std::string& text,
                           int& conflicts, int& narrowed) {
  const std::size_t n = tasks.size();
  int feasible = 0;
  bool contained = true;
  std::string witness;
  scumultest::enumerateSchedules(tasks, capacities, [&](const std::vector<std::int64_t>& start,
                                                        const std::vector<bool>&) {
    // The enumeration knows only the capacities; further conditions such as precedences or a
    // required level are applied here.
    if (!admits(start)) return;
    ++feasible;
    // After a failed propagation the domains mean nothing, so the schedule is only counted.
    if (!ok) return;
    // The loop stops at the first loss, so the witness names the task and start that were cut off
    // first.
    for (std::size_t i = 0; i < n && contained; ++i) {
      const SIntervalDomain& d = xs[i]->domain;
      if (start[i] < d.startMin || start[i] + tasks[i].p > d.endMax) {
        contained = false;
        witness = "task " + std::to_string(i) + " at " + std::to_string(start[i]);
      }
    }
  });
  ASSERT_TRUE(contained) << text << " loses " << witness;
  if (!ok) {
    ASSERT_EQ(feasible, 0) << text << " fails with a feasible schedule";
    ++conflicts;
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (xs[i]->domain.startMin != tasks[i].est || xs[i]->domain.endMax != tasks[i].lct) ++narrowed;
  }
}

}  // namespace sposcumultest

using namespace sposcumultest;

// The expression's own propagation is time-tabling: its fix-point equals
// the one computed by hand; edge finding on top never loosens a bound.
TEST(SFunctionPositiveIntervalCumulOracle, TimeTablingMatchesAUnitTimeProfile) {
  std::mt19937 rng(31337);
  int pushed = 0;
  int failures = 0;
  for (int round = 0; round < 400; ++round) {
    const std::int64_t horizon = 12;
    const std::int64_t level = 1 + static_cast<std::int64_t>(rng() % 3);
    std::vector<std::int64_t> cap(horizon, level);
    if (rng() % 2 == 0) cap[rng() % horizon] = static_cast<std::int64_t>(rng() % 2);
    std::vector<Task> tasks;
    const std::size_t n = 2 + rng() % 4;
    for (std::size_t i = 0; i < n; ++i) tasks.push_back(scumultest::randomTask(rng, horizon, level, false));
    const std::string text = scumultest::instanceText(tasks, cap);

    // The time-tabling narrows its tasks in place, hence the copy; the original windows are needed
    // below to build the models and to count moves.
    std::vector<Task> expected = tasks;
    const bool feasible = naiveTimeTabling(expected, cap);

    SModel model;
    Built b = buildResource(model, tasks, cap);
    const bool ok = stest::postExpressions(model);
    // The comparison goes both ways: a failure must be one the hand computation finds too, and an
    // overload it finds must not be missed.
    ASSERT_EQ(ok, feasible) << text;
    if (!ok) {
      ++failures;
      continue;
    }
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(b.xs[i]->domain.startMin, expected[i].est) << text << " task " << i;
      EXPECT_EQ(b.xs[i]->domain.endMax, expected[i].lct) << text << " task " << i;
      if (expected[i].est != tasks[i].est || expected[i].lct != tasks[i].lct) ++pushed;
    }

    // Edge finding on top.
    SModel strong;
    Built s = buildResource(strong, tasks, cap);
    ASSERT_TRUE(stest::postExpressions(strong)) << text;
    if (s.f->definingExpr == nullptr) continue;
    strong.setFlag(SModel::kClosed);
    strong.options = static_cast<std::uint8_t>(strong.options | SModel::kStrongPropagation);
    exprOf(s.f)->createCumulPropagators(false, true);
    // Edge finding can refute an instance that time-tabling accepts, and then there are no bounds
    // left to compare.
    if (strong.conflict != nullptr) continue;
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_GE(s.xs[i]->domain.startMin, expected[i].est) << text << " task " << i;
      EXPECT_LE(s.xs[i]->domain.endMax, expected[i].lct) << text << " task " << i;
    }
  }
  // These counts keep the test from passing on instances where nothing is ever pushed or refuted.
  EXPECT_GT(pushed, 40);
  EXPECT_GT(failures, 10);
}

// Small resource-constrained project scheduling problems: every feasible
// start assignment survives the propagation of the resources (time-tabling
// and both global propagators) and of the precedences; a conflict comes
// only without any feasible schedule.
TEST(SFunctionPositiveIntervalCumulOracle, ProjectSchedulesSurviveThePropagation) {
  std::mt19937 rng(2718);
  int narrowed = 0;
  int conflicts = 0;
  for (int round = 0; round < 300; ++round) {
    const std::int64_t horizon = 8 + static_cast<std::int64_t>(rng() % 5);
    const std::size_t resources = 1 + rng() % 2;
    const std::size_t n = 4 + rng() % 3;
    std::vector<std::int64_t> capacities;
    for (std::size_t r = 0; r < resources; ++r) capacities.push_back(1 + static_cast<std::int64_t>(rng() % 3));
    std::vector<Task> tasks;
    for (std::size_t i = 0; i < n; ++i) {
      Task t = scumultest::randomTask(rng, horizon, 3, false, resources);
      t.lct = std::min(horizon, t.lct + static_cast<std::int64_t>(rng() % 4));
      // No task needs more than a resource offers, so a conflict stems from how tasks meet and not
      // from one task that cannot fit alone.
      for (std::size_t r = 0; r < resources; ++r) t.h[r] = std::min(t.h[r], capacities[r]);
      tasks.push_back(t);
    }
    std::vector<std::pair<std::size_t, std::size_t>> precedences;
    for (std::size_t i = 0; i < n; ++i) {
      // Arcs go only from a lower to a higher index, so the precedences have no cycle.
      for (std::size_t j = i + 1; j < n; ++j) {
        if (rng() % 6 == 0) precedences.emplace_back(i, j);
      }
    }
    std::string text = scumultest::instanceText(tasks, capacities) + " precedences";
    for (const auto& [i, j] : precedences) text += " " + std::to_string(i) + "<" + std::to_string(j);

    SModel model;
    const auto xs = scumultest::makeIntervals(model, tasks);
    std::vector<SFunctionVar*> fs;
    for (std::size_t r = 0; r < resources; ++r) {
      SFunctionVar* f = model.createIntervalCumul(xs, scumultest::makeHeights(model, tasks, r));
      if (f->definingExpr == nullptr) continue;
      capResult(f, capacities[r]);
      fs.push_back(f);
    }
    for (const auto& [i, j] : precedences) {
      // End of i plus 0 is at most the start of j, the same condition that respectsPrecedences
      // tests on a schedule.
      model.addPrecedenceArc(xs[i]->endNode, 0, xs[j]->startNode, false);
    }
    bool ok = stest::postExpressions(model);
    if (ok) {
      model.setFlag(SModel::kClosed);
      model.options = static_cast<std::uint8_t>(model.options | SModel::kStrongPropagation);
      for (SFunctionVar* f : fs) exprOf(f)->createCumulPropagators(true, true);
      // The new propagators run as soon as they are created and may find a conflict after the
      // posting succeeded, so the outcome is read again.
      ok = model.conflict == nullptr;
    }
    auto respectsPrecedences = [&](const std::vector<std::int64_t>& start) {
      for (const auto& [i, j] : precedences) {
        if (start[i] + tasks[i].p > start[j]) return false;
      }
      return true;
    };
    // A fatal assertion inside the helper leaves only the helper; this wrapper makes it end the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(
        checkSchedulesSurvive(tasks, capacities, xs, ok, respectsPrecedences, text, conflicts, narrowed));
  }
  EXPECT_GT(narrowed, 50);
  EXPECT_GT(conflicts, 10);
}

// A pulse sum bounded from above and from below: the lower requirement is
// never taken for used capacity, every feasible schedule survives, and a
// conflict comes only when there is none.
TEST(SFunctionPositiveIntervalCumulOracle, BoundsOnBothSidesKeepEveryFeasibleSchedule) {
  std::mt19937 rng(1618);
  int conflicts = 0;
  int narrowed = 0;
  for (int round = 0; round < 400; ++round) {
    const std::int64_t horizon = 10;
    const std::int64_t level = 2 + static_cast<std::int64_t>(rng() % 2);
    const std::int64_t a = static_cast<std::int64_t>(rng() % 8);
    // The largest b is 7 + 1 + 2 = 10, so the required stretch stays inside the horizon. The
    // requirement is at most 2 and the level at least 2, so the two bounds never contradict each
    // other by themselves.
    const std::int64_t b = a + 1 + static_cast<std::int64_t>(rng() % 3);
    const std::int64_t required = 1 + static_cast<std::int64_t>(rng() % 2);
    std::vector<Task> tasks;
    const std::size_t n = 2 + rng() % 3;
    for (std::size_t i = 0; i < n; ++i) tasks.push_back(scumultest::randomTask(rng, horizon, level, false));
    const std::string text = scumultest::instanceText(tasks, {level}) + " at least " + std::to_string(required) +
                             " on [" + std::to_string(a) + ", " + std::to_string(b) + ")";

    SModel model;
    const auto xs = scumultest::makeIntervals(model, tasks);
    SFunctionVar* f = model.createIntervalCumul(xs, scumultest::makeHeights(model, tasks));
    if (f->definingExpr == nullptr) continue;
    capResult(f, level);
    f->lowerNeeded = 1;
    f->lower.raiseTo(a, b, required);
    const bool ok = stest::postExpressions(model);

    // A schedule counts only if its load reaches the requirement at every time of [a, b). If those
    // schedules alone survive, nothing is lost; a conflict is right only when there are none.
    auto meetsRequirement = [&](const std::vector<std::int64_t>& start) {
      for (std::int64_t u = a; u < b; ++u) {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
          if (start[i] <= u && u < start[i] + tasks[i].p) sum += tasks[i].h[0];
        }
        if (sum < required) return false;
      }
      return true;
    };
    ASSERT_NO_FATAL_FAILURE(checkSchedulesSurvive(tasks, {level}, xs, ok, meetsRequirement, text, conflicts, narrowed));
  }
  EXPECT_GT(narrowed, 20);
  EXPECT_GT(conflicts, 5);
}

// Optional intervals with variable heights under a cap that varies in
// time: every assignment of presences, starts and heights that keeps the
// sum under the cap survives the expression's propagation.
TEST(SFunctionPositiveIntervalCumulOracle, OptionalPulsesWithVariableHeightsKeepEveryAssignment) {
  std::mt19937 rng(777);
  int narrowed = 0;
  int conflicts = 0;
  for (int round = 0; round < 400; ++round) {
    const std::int64_t horizon = 10;
    std::vector<std::int64_t> cap(horizon);
    for (auto& c : cap) c = 1 + static_cast<std::int64_t>(rng() % 3);
    const std::size_t n = 2 + rng() % 3;
    std::vector<Task> tasks;
    std::vector<std::int64_t> hLo;
    std::vector<std::int64_t> hHi;
    for (std::size_t i = 0; i < n; ++i) {
      tasks.push_back(scumultest::randomTask(rng, horizon, 3, true));
      hLo.push_back(static_cast<std::int64_t>(rng() % 3));
      // Heights reach up to 4 while the cap is at most 3, so some maxima have to come down. The
      // model takes its heights from these ranges and not from the tasks.
      hHi.push_back(hLo.back() + static_cast<std::int64_t>(rng() % 3));
    }
    std::string text = scumultest::instanceText(tasks, cap) + " heights";
    for (std::size_t i = 0; i < n; ++i) text += " [" + std::to_string(hLo[i]) + ", " + std::to_string(hHi[i]) + "]";

    SModel model;
    const auto xs = scumultest::makeIntervals(model, tasks);
    std::vector<SIntegerVar*> hs;
    for (std::size_t i = 0; i < n; ++i) hs.push_back(model.createIntegerVar(false, hLo[i], hHi[i]));
    SFunctionVar* f = model.createIntervalCumul(xs, hs);
    if (f->definingExpr == nullptr) continue;
    f->upperNeeded = 1;
    f->upper.assign(kMinus, kPlus, 0);
    for (std::int64_t u = 0; u < horizon; ++u) f->upper.assign(u, u + 1, cap[u]);
    const bool ok = stest::postExpressions(model);

    std::vector<std::int64_t> load(horizon, 0);
    std::vector<std::int64_t> start(n, 0);
    std::vector<std::int64_t> height(n, 0);
    std::vector<bool> present(n, false);
    int feasible = 0;
    std::string lost;
    // Tries the choices task by task: absent if it is optional, then each start with each height.
    // `load` holds the sum of the tasks placed so far.
    std::function<void(std::size_t)> visit = [&](std::size_t i) {
      if (!lost.empty()) return;
      if (i == n) {
        ++feasible;
        if (!ok) return;
        for (std::size_t k = 0; k < n && lost.empty(); ++k) {
          const SIntervalDomain& d = xs[k]->domain;
          // A present task needs its start and height inside the domains and its interval not
          // absent. For an absent one it is enough that the interval was not forced to be present.
          const bool kept = present[k] ? !xs[k]->isAbsent() && d.startMin <= start[k] && start[k] <= d.startMax &&
                                             hs[k]->getMin() <= height[k] && height[k] <= hs[k]->getMax()
                                       : !xs[k]->isPresent();
          if (!kept) {
            lost = "task " + std::to_string(k) +
                   (present[k] ? " at " + std::to_string(start[k]) + " height " + std::to_string(height[k])
                               : " absent");
          }
        }
        return;
      }
      if (tasks[i].optional) {
        present[i] = false;
        visit(i + 1);
      }
      present[i] = true;
      for (std::int64_t s0 = tasks[i].est; s0 + tasks[i].p <= tasks[i].lct; ++s0) {
        for (std::int64_t v = hLo[i]; v <= hHi[i]; ++v) {
          bool fits = true;
          // The loop adds the height to all units even after one overflows, so that the loop below
          // can subtract the same amount from the same units.
          for (std::int64_t u = s0; u < s0 + tasks[i].p; ++u) {
            load[u] += v;
            fits = fits && load[u] <= cap[u];
          }
          start[i] = s0;
          height[i] = v;
          // Heights are never negative, so a later task cannot repair an overload and the branch
          // can be cut here.
          if (fits) visit(i + 1);
          for (std::int64_t u = s0; u < s0 + tasks[i].p; ++u) load[u] -= v;
        }
      }
      present[i] = false;
    };
    visit(0);
    ASSERT_TRUE(lost.empty()) << text << " loses " << lost;
    if (!ok) {
      ASSERT_EQ(feasible, 0) << text << " fails with a feasible assignment";
      ++conflicts;
      continue;
    }
    for (std::size_t i = 0; i < n; ++i) {
      // An interval made absent counts as narrowed, and so does a lowered height maximum, since
      // the cap may act on the height alone.
      if (xs[i]->isAbsent() || xs[i]->domain.startMin != tasks[i].est || xs[i]->domain.endMax != tasks[i].lct ||
          hs[i]->getMax() != hHi[i]) {
        ++narrowed;
      }
    }
  }
  EXPECT_GT(narrowed, 100);
  EXPECT_GT(conflicts, 5);
}

}  // namespace vorlan
