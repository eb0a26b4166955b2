#include "localsearch/rules/intervals/RuleIntervalCumul.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/rules/intervals/RuleIntervalCumulModel.h"

namespace vorlan {
namespace rule_interval_cumul_test {

using testing_interval_cumul::BruteProfile;
using testing_interval_cumul::CumulBench;
using testing_interval_cumul::CumulDesc;
using testing_interval_cumul::CumulModelDesc;
using testing_interval_cumul::IntervalDesc;
using testing_interval_cumul::Membership;

// Capacity 3 except 1 over [10, 15), over the window [0, 40).
std::vector<std::int64_t> notchedCapacity() {
  std::vector<std::int64_t> g(40, 3);
  for (int t = 10; t < 15; ++t) g[static_cast<std::size_t>(t)] = 1;
  return g;
}

// One interval of height 2, committed at [0, 7), a constant member.
CumulModelDesc oneInterval(double endMax) {
  CumulModelDesc d;
  IntervalDesc a{0, 7};
  a.startMin = 0;
  a.startMax = 30;
  a.endMin = 0;
  a.endMax = endMax;
  d.intervals = {a};
  d.cumuls = {{{0}, {2}, Membership::Constant, {0}}};
  d.capacity = notchedCapacity();
  return d;
}

IntervalCell cellOf(const CumulBench& bench, std::size_t i) { return bench.model.cell(i); }

// The move puts the interval over the notch, moving it later, so the rule
// may only shift it further on: to the first place after the notch where
// its height fits, unless that passes its end's upper bound.
TEST(RuleIntervalCumulTest, AnIntervalMovedLaterIsShiftedPastTheOverload) {
  struct Case {
    const char* name;
    double endMax;
    double start, end;  // after the evaluation
    std::int64_t failures;
  };
  const std::vector<Case> cases = {
      {"room after the notch", 40, 15, 22, 0},
      {"the end's bound forbids the shift", 20, 8, 15, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CumulBench bench(oneInterval(c.endMax));
    ASSERT_TRUE(bench.hasRule());
    bench.dag().setIntervalValue(bench.model.intervals[0], 8, 15, true);
    bench.evaluate();
    EXPECT_EQ(cellOf(bench, 0).start, c.start);
    EXPECT_EQ(cellOf(bench, 0).end, c.end);
    EXPECT_EQ(bench.network->totalNbFailures(), c.failures);
    EXPECT_EQ(bench.rule().isSatisfied(*bench.network), c.failures == 0);
    EXPECT_EQ(BruteProfile(bench.model, 0, 40).firstDifference(bench.structure(), -2, 45), "");
    bench.dag().commit();
    EXPECT_EQ(BruteProfile(bench.model, 0, 40).firstDifference(bench.structure(), -2, 45), "");
  }
}

// A load exactly at the capacity breaks the strict form only. Moved later
// with nothing after the window that fits, the strict form fails.
TEST(RuleIntervalCumulTest, TheStrictFormTreatsAFullLoadAsViolated) {
  struct Case {
    const char* name;
    std::uint8_t relation;
    std::int64_t failures;
    bool satisfied;
  };
  const std::vector<Case> cases = {
      {"leq", kind::kLeq, 0, true},
      {"lt", kind::kLt, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CumulModelDesc d = oneInterval(40);
    d.capacity = {2};
    d.relation = c.relation;
    CumulBench bench(d);
    bench.dag().setIntervalValue(bench.model.intervals[0], 5, 9, true);
    bench.evaluate();
    EXPECT_EQ(bench.network->totalNbFailures(), c.failures);
    EXPECT_EQ(bench.rule().isSatisfied(*bench.network), c.satisfied);
    EXPECT_EQ(cellOf(bench, 0).start, 5);
  }
}

// Two intervals of height 2 over [10, 14) on a capacity of 3: the move
// brings the second in through the list. Either may be picked and either
// direction drawn; the picked one lands just before or just after the
// other, and across seeds both directions occur.
TEST(RuleIntervalCumulTest, BothDirectionsOpenShiftToTheNearestFitOnTheDrawnSide) {
  std::set<std::pair<double, double>> landings;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    CumulModelDesc d;
    d.intervals = {{10, 14}, {10, 14}};
    d.cumuls = {{{0}, {2}, Membership::Constant, {0}}, {{1}, {2}, Membership::List, {}}};
    d.capacity = {3};
    CumulBench bench(d, seed);
    bench.dag().appendListElement(bench.model.memberships[1], 0);
    bench.evaluate();
    EXPECT_EQ(bench.network->totalNbFailures(), 0);
    const IntervalCell a = cellOf(bench, 0);
    const IntervalCell b = cellOf(bench, 1);
    const bool aMoved = a.start != 10;
    const IntervalCell moved = aMoved ? a : b;
    const IntervalCell kept = aMoved ? b : a;
    EXPECT_EQ(kept.start, 10);
    EXPECT_TRUE((moved.start == 6 && moved.end == 10) || (moved.start == 14 && moved.end == 18))
        << moved.start << " " << moved.end;
    landings.insert({moved.start, moved.end});
    EXPECT_TRUE(bench.rule().isSatisfied(*bench.network));
  }
  EXPECT_EQ(landings.size(), 2u);
}

TEST(RuleIntervalCumulTest, AnAbsentMemberMakesTheConstraintUndefined) {
  CumulModelDesc d = oneInterval(40);
  d.cumuls[0].membership = Membership::List;
  d.cumuls[0].absentMode = kind::kStart;
  d.capacity = {5};
  CumulBench bench(d);
  bench.dag().setIntervalValue(bench.model.intervals[0], 0, 7, false);
  bench.evaluate();
  EXPECT_EQ(bench.network->totalNbFailures(), 1);
  EXPECT_FALSE(bench.rule().isSatisfied(*bench.network));
  bench.dag().rollback();
  EXPECT_TRUE(bench.rule().isSatisfied(*bench.network));
  // Leaving the membership brings it back.
  bench.dag().setIntervalValue(bench.model.intervals[0], 0, 7, false);
  bench.dag().removeListElement(bench.model.memberships[0], 0);
  bench.evaluate();
  bench.dag().commit();
  EXPECT_TRUE(bench.rule().isSatisfied(*bench.network));
}

TEST(RuleIntervalCumulTest, RemovalsAloneQueueNothing) {
  CumulModelDesc d;
  d.intervals = {{0, 5}, {3, 9}};
  d.cumuls = {{{0, 1}, {3}, Membership::List, {0, 1}}};
  d.capacity = {4};  // overloaded on [3, 5) already
  CumulBench bench(d);
  const std::int64_t before = bench.network->totalNbPropagatedRules();
  bench.dag().removeListElement(bench.model.memberships[0], 1);
  bench.evaluate();
  EXPECT_EQ(bench.network->totalNbPropagatedRules(), before);
  bench.dag().commit();
  EXPECT_EQ(BruteProfile(bench.model, 0, 40).firstDifference(bench.structure(), -2, 45), "");
  EXPECT_TRUE(bench.rule().isSatisfied(*bench.network));
}

TEST(RuleIntervalCumulTest, AttachedNodesFollowTheCumulsOfACollection) {
  CumulModelDesc d;
  d.intervals = {{0, 5}, {3, 9}, {1, 2}, {4, 6}};
  CumulDesc first{{0, 1}, {1}, Membership::List, {0}};
  CumulDesc second{{2, 3}, {1}, Membership::List, {}};
  second.sharesMembershipOf = 0;
  d.cumuls = {first, second, {{0}, {1}, Membership::Constant, {0}}};
  d.capacity = {10};
  CumulBench bench(d);
  const RuleIntervalCumul& rule = bench.rule();
  std::vector<NodeIndex> out = {99};
  rule.attachedNodes(*bench.network, bench.model.memberships[0], 1, out);
  EXPECT_EQ(out, (std::vector<NodeIndex>{bench.model.intervals[1], bench.model.intervals[3]}));
  rule.attachedNodes(*bench.network, bench.model.range, 0, out);
  EXPECT_TRUE(out.empty());
  rule.attachedNodes(*bench.network, bench.model.memberships[0], 2, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(rule.keepsAttachmentOnRemoval(*bench.network, bench.model.intervals[0]));
  EXPECT_FALSE(rule.keepsAttachmentOnRemoval(*bench.network, bench.model.intervals[1]));
}

}  // namespace rule_interval_cumul_test
}  // namespace vorlan
