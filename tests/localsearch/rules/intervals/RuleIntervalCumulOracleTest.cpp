// Random cumulative models against a time-by-time recount: up to 12
// intervals of heights 0 to 5, two cumuls sharing intervals, constant and
// list (or set) memberships, constant and step capacities, windows with a
// constant end or open to the right. After every move's evaluation in
// which the rule ran and held, the profile matches the recount and no
// time of the dirty window breaks the limit; after every commit and
// rollback the profile and the absent-member count match the recount.
#include "localsearch/rules/intervals/RuleIntervalCumul.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/rules/intervals/RuleIntervalCumulModel.h"

namespace vorlan {
namespace rule_interval_cumul_oracle_test {

using testing_interval_cumul::BruteProfile;
using testing_interval_cumul::CumulBench;
using testing_interval_cumul::CumulDesc;
using testing_interval_cumul::CumulModelDesc;
using testing_interval_cumul::IntervalDesc;
using testing_interval_cumul::Membership;

// The recount covers times up to here; intervals end by 50 at the latest.
constexpr std::int64_t kHorizon = 70;

CumulModelDesc randomModel(std::mt19937& rng) {
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  CumulModelDesc d;
  const int n = draw(2, 12);
  for (int i = 0; i < n; ++i) {
    IntervalDesc v;
    v.startMin = -5;
    v.startMax = 40;
    v.endMin = -5;
    v.endMax = 50;
    v.start = draw(-3, 30);
    v.end = v.start + draw(0, 8);
    v.presenceMode = draw(0, 3) == 0 ? NodeIntervalStructure::kAlwaysPresent : NodeIntervalStructure::kOptional;
    v.present = v.presenceMode == NodeIntervalStructure::kAlwaysPresent || draw(0, 5) != 0;
    d.intervals.push_back(v);
  }
  // Two cumuls over random subsets that overlap; an interval may stand
  // twice in one cumul.
  for (int c = 0; c < 2; ++c) {
    CumulDesc cumul;
    const int size = draw(1, n);
    for (int p = 0; p < size; ++p) cumul.intervals.push_back(static_cast<std::uint32_t>(draw(0, n - 1)));
    if (draw(0, 2) == 0) {
      cumul.heights = {static_cast<double>(draw(0, 5))};
    } else {
      for (int p = 0; p < size; ++p) cumul.heights.push_back(draw(0, 5));
    }
    const int kind = draw(0, 3);
    cumul.membership = kind == 0 ? Membership::Constant : kind == 1 ? Membership::Set : Membership::List;
    for (int p = 0; p < size; ++p) {
      if (draw(0, 2) != 0) cumul.members.push_back(p);
    }
    cumul.absentMode = draw(0, 2) == 0 ? kind::kStart : kind::kContains;
    d.cumuls.push_back(cumul);
  }
  if (draw(0, 1) == 0) {
    d.capacity = {draw(2, 12)};
  } else {
    const int length = draw(20, 45);
    for (int t = 0; t < length; ++t) d.capacity.push_back(t == 0 || draw(0, 4) != 0 ? 0 : draw(0, 12));
    for (int t = 1; t < length; ++t) {
      if (d.capacity[static_cast<std::size_t>(t)] == 0) d.capacity[static_cast<std::size_t>(t)] = d.capacity[static_cast<std::size_t>(t - 1)];
    }
    if (d.capacity[0] == 0) d.capacity[0] = draw(2, 12);
  }
  d.relation = draw(0, 1) == 0 ? kind::kLeq : kind::kLt;
  d.offset = draw(-2, 2);
  d.windowStart = draw(-2, 5);
  d.makespanEnd = draw(0, 3) == 0;
  d.windowEnd = draw(25, 45);
  return d;
}

// One random change of the model's decisions.
void randomChange(std::mt19937& rng, const CumulBench& bench, std::ostringstream& log) {
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const CumulModelDesc& d = bench.model.desc;
  const int what = draw(0, 3);
  if (what <= 1) {
    const auto i = static_cast<std::size_t>(draw(0, static_cast<int>(d.intervals.size()) - 1));
    const IntervalCell cell = bench.model.cell(i);
    double start = cell.start + draw(-6, 6);
    double length = what == 0 ? cell.end - cell.start : draw(0, 8);
    start = std::clamp(start, -5.0, 40.0);
    length = std::min(length, 50 - start);
    bool present = cell.present;
    if (d.intervals[i].presenceMode == NodeIntervalStructure::kOptional && draw(0, 4) == 0) present = !present;
    bench.dag().setIntervalValue(bench.model.intervals[i], start, start + length, present);
    log << " interval " << i << " -> [" << start << ", " << start + length << ") " << present;
    return;
  }
  const auto c = static_cast<std::size_t>(draw(0, 1));
  const CumulDesc& cumul = d.cumuls[c];
  if (cumul.membership == Membership::Constant) return;
  const NodeIndex m = bench.model.memberships[c];
  const double v = draw(0, static_cast<int>(cumul.intervals.size()) - 1);
  if (cumul.membership == Membership::Set) {
    bench.dag().flipSetElement(m, v);
    log << " flip " << v << " in set " << c;
  } else if (!bench.dag().appendListElement(m, v)) {
    bench.dag().removeListElement(m, v);
    log << " remove " << v << " from list " << c;
  } else {
    log << " append " << v << " to list " << c;
  }
}

TEST(RuleIntervalCumulOracleTest, TheProfileMatchesARecountAfterEveryMove) {
  std::mt19937 rng(20261231);
  int checkedPropagations = 0;
  for (int instance = 0; instance < 150; ++instance) {
    const CumulModelDesc d = randomModel(rng);
    CumulBench bench(d, static_cast<std::uint32_t>(instance + 1));
    ASSERT_TRUE(bench.hasRule()) << d.text();
    const RuleIntervalCumul& rule = bench.rule();
    RuleIntervalCumulStructure& s = bench.structure();
    const BruteProfile brute(bench.model, rule.windowStart(), rule.windowEnd());
    const std::int64_t strict = d.relation == kind::kLt ? 1 : 0;
    std::ostringstream log;
    const auto context = [&] { return d.text() + "\nmoves:" + log.str(); };
    ASSERT_EQ(brute.firstDifference(s, -8, kHorizon), "") << context();
    for (int move = 0; move < 25; ++move) {
      log << "\n move " << move << ":";
      const int changes = std::uniform_int_distribution<int>(1, 3)(rng);
      for (int k = 0; k < changes; ++k) randomChange(rng, bench, log);
      const std::int64_t calls = bench.network->totalNbPropagatedRules();
      const std::int64_t failures = bench.network->totalNbFailures();
      bench.evaluate();
      if (bench.network->totalNbPropagatedRules() > calls && bench.network->totalNbFailures() == failures) {
        // The rule ran and held: every change is in the profile, and the
        // area it watched is within the limit.
        ++checkedPropagations;
        ASSERT_EQ(brute.firstDifference(s, -8, kHorizon), "") << context();
        for (std::int64_t t = s.dirtyStart(); t < std::min(s.dirtyEnd(), kHorizon); ++t) {
          ASSERT_LE(brute.at(t) + strict, 0) << "t = " << t << "\n" << context();
        }
      }
      const bool commit = std::uniform_int_distribution<int>(0, 1)(rng) == 0;
      log << (commit ? " commit" : " rollback");
      if (commit) {
        bench.dag().commit();
      } else {
        bench.dag().rollback();
      }
      ASSERT_EQ(brute.firstDifference(s, -8, kHorizon), "") << context();
      ASSERT_EQ(s.nbAbsentMembers(), brute.absentMembers()) << context();
    }
  }
  // The fixed seed exercises the repairs, not only the bookkeeping.
  EXPECT_GT(checkedPropagations, 200);
}

}  // namespace rule_interval_cumul_oracle_test
}  // namespace vorlan
