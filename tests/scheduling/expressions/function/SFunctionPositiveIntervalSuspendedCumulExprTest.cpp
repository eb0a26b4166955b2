/*
 * Posts models that hold a single pulse scaled by an intensity function and checks what reaches
 * the function's lower profile and the bounds of the interval and the height. Each test creates
 * the variables, sets the upper profile and its upperNeeded flag, and then posts the expressions.
 * The first tests use small cases worked out by hand, including a commit in lazy mode. The last
 * one enumerates starts and heights on random instances and requires that no feasible pair is
 * lost.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/SkipList.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalSuspendedCumulExpr.h"

namespace vorlan {

namespace ssuspcumultest {

// Together these bounds span the whole line, so a profile assigned over them has no leftover level
// outside the tested times.
constexpr std::int64_t kTimeFirst = SkipList::kMinusInfinity;
constexpr std::int64_t kTimeLast = SkipList::kPlusInfinity;

// Each point is (time, factor), and the factor holds until the next point's time. The last point
// ends the domain, so its own factor is not used as a level.
SConstantFunction* intensityFunction(SModel& model, std::vector<std::pair<std::int64_t, std::int64_t>> points) {
  return model.createConstantFunction(SStepFunction{std::move(points)});
}

}  // namespace ssuspcumultest

using namespace ssuspcumultest;

TEST(SFunctionPositiveIntervalSuspendedCumulExpr, ContributionsAndPushesFollowTheIntensity) {
  // The start range fixes the part that is certainly covered, from startMax up to startMin + 6:
  // starts 0..4 give [4, 6). The expected levels sample both sides of its borders after
  // propagation.
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, std::int64_t>> intensity;
    std::int64_t startMin, startMax;  // the interval's start range (length 6)
    std::vector<std::pair<std::int64_t, std::int64_t>> lower;  // expected (time, level)
    std::int64_t endMax;                                       // expected
  };
  // Height 2; upper profile 5 except 1 on [8, 9).
  const std::vector<Case> cases = {
      // Room (5 - 4 + 2 * 2) / 2 = 2 on its own part [4, 6), (1 - 0) / 2 = 0
      // on [8, 9): the end max drops to 8 and the part grows to [2, 6).
      {"intensity 2", {{0, 2}, {20, 0}}, 0, 4, {{1, 0}, {2, 4}, {5, 4}, {6, 0}}, 8},
      // Suspended on [4, 6) and on [8, 9): nothing certain, nothing blocks.
      {"suspended", {{0, 1}, {4, 0}, {6, 1}, {8, 0}, {9, 1}, {20, 0}}, 0, 4, {{4, 0}, {5, 0}}, 10},
      // The compulsory part [-1, 2) begins before 0: nothing is added.
      {"part before the intensity", {{0, 1}, {20, 0}}, -3, -1, {{0, 0}, {1, 0}}, 5},
      // The compulsory part lies beyond the intensity's end.
      {"part after the intensity", {{0, 1}, {3, 1}}, 0, 4, {{4, 0}, {5, 0}}, 10},
  };
  for (const Case& c : cases) {
    SModel model;
    SIntervalVar* x = model.createIntervalVar(false, c.startMin, c.startMax, c.startMin + 6, c.startMax + 6, 6, 6);
    SIntegerVar* h = model.createIntegerVar(false, 2, 2);
    SConstantFunction* g = intensityFunction(model, c.intensity);
    SFunctionVar* f = model.createSuspendedIntervalCumul({x}, {h}, {g});
    f->upperNeeded = 1;
    f->upper.assign(kTimeFirst, kTimeLast, 5);
    // This is the only unit that can push the interval. At intensity 2 the pulse needs 2 * 2 = 4,
    // so a start of 3, covering [3, 9), breaks the cap of 1, while a start of 2 ends at 8 and just
    // misses it.
    f->upper.assign(8, 9, 1);
    ASSERT_TRUE(stest::postExpressions(model)) << c.name;
    // Height and length are fixed, so the level on the certain part is the full contribution,
    // height times intensity.
    for (const auto& [t, level] : c.lower) EXPECT_EQ(f->lower.valueAt(t), level) << c.name << " at " << t;
    EXPECT_EQ(x->domain.endMax, c.endMax) << c.name;
    // The narrow unit lies at the late end of the window, so only the end max may move and the
    // start min has to stay.
    EXPECT_EQ(x->domain.startMin, c.startMin) << c.name;
  }
}

// The room has to be divided by the intensity and rounded down: height 2 needs 2 * 3 = 6 of the 7,
// while height 3 would need 9. The height min is 0, so the pulse itself has taken none of that
// room yet.
TEST(SFunctionPositiveIntervalSuspendedCumulExpr, HeightIsBoundedByTheRoomInHeightUnits) {
  SModel model;
  SIntervalVar* x = model.createIntervalVar(false, 0, 2, 6, 8, 6, 6);
  SIntegerVar* h = model.createIntegerVar(false, 0, 10);
  SConstantFunction* g = intensityFunction(model, {{0, 3}, {20, 0}});
  SFunctionVar* f = model.createSuspendedIntervalCumul({x}, {h}, {g});
  f->upperNeeded = 1;
  f->upper.assign(kTimeFirst, kTimeLast, 7);
  ASSERT_TRUE(stest::postExpressions(model));
  // The compulsory part [2, 6) has room 7 / 3 = 2 per unit of height.
  EXPECT_EQ(h->getMax(), 2);
}

TEST(SFunctionPositiveIntervalSuspendedCumulExpr, ALazyCommitAddsTheExactContribution) {
  // No flag asks for an exact function: the commit adds the contribution
  // all the same.
  SModel model;
  SIntervalVar* x = model.createIntervalVar(false, 0, 6, 3, 9, 3, 3);
  SIntegerVar* h = model.createIntegerVar(false, 1, 3);
  SConstantFunction* g = intensityFunction(model, {{0, 2}, {20, 0}});
  SFunctionVar* f = model.createSuspendedIntervalCumul({x}, {h}, {g});
  // A cap of 100 is far above the largest contribution, 3 * 2 = 6, so no bound moves because of
  // the profile.
  f->upperNeeded = 1;
  f->upper.assign(kTimeFirst, kTimeLast, 100);
  ASSERT_TRUE(stest::postExpressions(model));
  // The mode is switched on after posting, and the model is then propagated from scratch, so the
  // changes below are handled under the flag.
  model.setFlag(SModel::kLazyMode);
  ASSERT_TRUE(model.propagateFromScratch(false));
  ASSERT_TRUE(x->setStartRange(2, 2));
  // With the start fixed at 2 and the height still 1..3, a level of at least 1 * 2 is already
  // certain at time 3. Lazy mode does not add it yet; the contribution waits until the height is
  // fixed too.
  EXPECT_EQ(f->lower.valueAt(3), 0);
  ASSERT_TRUE(h->setRange(2, 2));
  ASSERT_EQ(model.conflict, nullptr);
  // Height 2 times intensity 2 gives 4 on [2, 5). The times on both sides check that the pulse is
  // neither shifted nor stretched.
  for (std::int64_t t = 0; t < 7; ++t) EXPECT_EQ(f->lower.valueAt(t), t >= 2 && t < 5 ? 4 : 0) << t;
}

// Single pulses against brute force: every start and height that keeps
// h * G(t) under the cap at every time survives.
TEST(SFunctionPositiveIntervalSuspendedCumulOracle, PulsesKeepEveryFeasiblePlacement) {
  std::mt19937 rng(4242);
  int narrowed = 0;
  for (int round = 0; round < 300; ++round) {
    const std::int64_t horizon = 12;
    std::vector<std::pair<std::int64_t, std::int64_t>> points;
    for (std::int64_t t = 0; t < horizon; t += 1 + static_cast<std::int64_t>(rng() % 3)) {
      points.emplace_back(t, static_cast<std::int64_t>(rng() % 3));
    }
    points.emplace_back(horizon, 0);
    std::vector<std::int64_t> cap(horizon);
    // Caps are 2..5 and factors 0..2, so height 1 fits everywhere and each start keeps a feasible
    // height. Narrowing has to come from the height max: height 4 at factor 2 needs 8, over any
    // cap drawn here.
    for (auto& c : cap) c = 2 + static_cast<std::int64_t>(rng() % 4);
    const std::int64_t p = 1 + static_cast<std::int64_t>(rng() % 4);
    const std::int64_t est = static_cast<std::int64_t>(rng() % (horizon - p));
    // The modulus includes the last start horizon - p, so the pulse ends by the horizon and the
    // scan below never indexes past the caps.
    const std::int64_t lst = est + static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(horizon - p - est + 1));
    const std::int64_t hMax = 1 + static_cast<std::int64_t>(rng() % 4);
    std::string text = "p " + std::to_string(p) + " start [" + std::to_string(est) + ", " + std::to_string(lst) +
                       "] height [1, " + std::to_string(hMax) + "] G";
    for (const auto& [t, v] : points) text += " " + std::to_string(t) + ":" + std::to_string(v);
    text += " cap";
    for (std::int64_t c : cap) text += " " + std::to_string(c);

    SModel model;
    SIntervalVar* x = model.createIntervalVar(false, est, lst, est + p, lst + p, p, p);
    SIntegerVar* h = model.createIntegerVar(false, 1, hMax);
    SConstantFunction* g = intensityFunction(model, points);
    SFunctionVar* f = model.createSuspendedIntervalCumul({x}, {h}, {g});
    // Rounds whose function gets no defining expression are skipped, before a cap is set.
    if (f->definingExpr == nullptr) continue;
    f->upperNeeded = 1;
    f->upper.assign(kTimeFirst, kTimeLast, 0);
    for (std::int64_t t = 0; t < horizon; ++t) f->upper.assign(t, t + 1, cap[t]);
    const bool ok = stest::postExpressions(model);
    // The points rise in time, so the last one at or before t wins. Before the first point the
    // factor would be 0.
    auto gAt = [&](std::int64_t t) {
      std::int64_t v = 0;
      for (const auto& [u, w] : points) {
        if (u <= t) v = w;
      }
      return v;
    };
    int feasible = 0;
    for (std::int64_t s = est; s <= lst; ++s) {
      for (std::int64_t v = 1; v <= hMax; ++v) {
        bool fits = true;
        for (std::int64_t t = s; t < s + p; ++t) fits = fits && v * gAt(t) <= cap[t];
        if (!fits) continue;
        ++feasible;
        // One feasible pair is enough to forbid a failure. The bounds must then still contain that
        // pair, though they may also contain infeasible ones: the check is about lost solutions,
        // not about full pruning.
        ASSERT_TRUE(ok) << text << " fails with start " << s << " height " << v;
        EXPECT_LE(x->domain.startMin, s) << text;
        EXPECT_GE(x->domain.startMax, s) << text;
        EXPECT_GE(h->getMax(), v) << text;
      }
    }
    if (ok && (x->domain.startMin != est || x->domain.startMax != lst || h->getMax() != hMax)) ++narrowed;
    if (!ok) {
      EXPECT_EQ(feasible, 0) << text;
    }
  }
  // Without this count, a propagation that never narrows a bound would pass the whole loop.
  EXPECT_GT(narrowed, 50);
}

}  // namespace vorlan
