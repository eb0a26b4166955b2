#include "localsearch/rules/intervals/RuleCumulStructure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "localsearch/rules/intervals/RuleIntervalCumulModel.h"

namespace vorlan {
namespace rule_interval_cumul_structure_test {

using testing_interval_cumul::BruteProfile;
using testing_interval_cumul::CumulBench;
using testing_interval_cumul::CumulDesc;
using testing_interval_cumul::CumulModelDesc;
using testing_interval_cumul::IntervalDesc;
using testing_interval_cumul::Membership;

// Three intervals in one cumul of heights 1, 2, 3 whose membership is a
// list over the positions, with a capacity far above any load.
CumulModelDesc threeIntervals(Membership membership, std::vector<double> members) {
  CumulModelDesc d;
  d.intervals = {{2, 6}, {4, 9}, {8, 12}};
  d.cumuls = {{{0, 1, 2}, {1, 2, 3}, membership, std::move(members)}};
  d.capacity = {100};
  return d;
}

TEST(RuleIntervalCumulStructureTest, AnEmptyWindowKeepsTheProfileAtZeroEverywhere) {
  CumulModelDesc d = threeIntervals(Membership::List, {0, 1, 2});
  d.constraint = false;
  d.offset = 4;
  d.capacity = {0, 0, 5, 5, 1, 1};
  CumulBench bench(d, 5, 5);
  RuleIntervalCumulStructure& s = bench.structure();
  const auto allZero = [&] {
    for (const SkipList::Piece piece : s.profile()) {
      if (piece.value != 0) return false;
    }
    return true;
  };
  EXPECT_TRUE(allZero()) << s.profile().toString();
  EXPECT_TRUE(bench.rule().isSatisfied(*bench.network));
  // A move over the window's time changes nothing either way.
  bench.dag().setIntervalValue(bench.model.intervals[0], 3, 8, true);
  bench.dag().removeListElement(bench.model.memberships[0], 1);
  bench.evaluate();
  EXPECT_TRUE(allZero()) << s.profile().toString();
  bench.dag().commit();
  EXPECT_TRUE(allZero()) << s.profile().toString();
  EXPECT_TRUE(bench.rule().isSatisfied(*bench.network));
}

TEST(RuleIntervalCumulStructureTest, AbsentMembersAreCountedUntilPresentOrOut) {
  struct Case {
    const char* name;
    std::uint8_t absentMode;
    bool makePresent;  // else the interval leaves the membership
    std::int64_t before;
  };
  const std::vector<Case> cases = {
      {"contains mode, made present", kind::kContains, true, 0},
      {"start mode, made present", kind::kStart, true, 1},
      {"start mode, removed from the membership", kind::kStart, false, 1},
      {"contains mode, removed from the membership", kind::kContains, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CumulModelDesc d = threeIntervals(Membership::List, {0, 1, 2});
    d.intervals[1].present = false;
    d.cumuls[0].absentMode = c.absentMode;
    CumulBench bench(d);
    RuleIntervalCumulStructure& s = bench.structure();
    EXPECT_EQ(s.nbAbsentMembers(), c.before);
    EXPECT_EQ(bench.rule().isSatisfied(*bench.network), c.before == 0);
    if (c.makePresent) {
      bench.dag().setIntervalValue(bench.model.intervals[1], 4, 9, true);
    } else {
      bench.dag().removeListElement(bench.model.memberships[0], 1);
    }
    bench.evaluate();
    bench.dag().commit();
    EXPECT_EQ(s.nbAbsentMembers(), 0);
    EXPECT_EQ(s.nbAbsentMembers(), BruteProfile(bench.model, 0, 40).absentMembers());
    EXPECT_EQ(BruteProfile(bench.model, 0, 40).firstDifference(s, -2, 45), "");
    EXPECT_TRUE(bench.rule().isSatisfied(*bench.network));
  }
}

TEST(RuleIntervalCumulStructureTest, ARolledBackMoveLeavesTheProfileAsItWas) {
  struct Case {
    const char* name;
    Membership membership;
    bool evaluated;  // the rule propagates the move before the rollback
  };
  const std::vector<Case> cases = {
      {"list, evaluated", Membership::List, true},
      {"list, rolled back unevaluated", Membership::List, false},
      {"set, evaluated", Membership::Set, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CumulModelDesc d;
    d.intervals = {{0, 5}, {3, 8}, {6, 14}, {10, 12}};
    // Cumul 0 holds intervals 0 to 2 and lists 0 and 2; cumul 1 holds
    // interval 2 again and 3, both constant members.
    d.cumuls = {{{0, 1, 2}, {2, 3, 1}, c.membership, {0, 2}}, {{2, 3}, {4}, Membership::Constant, {0, 1}}};
    d.capacity = {50};
    CumulBench bench(d);
    RuleIntervalCumulStructure& s = bench.structure();
    const std::string before = s.profile().toString();
    ASSERT_EQ(BruteProfile(bench.model, 0, 40).firstDifference(s, -2, 45), "");
    if (c.membership == Membership::List) {
      bench.dag().appendListElement(bench.model.memberships[0], 1);
    } else {
      bench.dag().addSetElement(bench.model.memberships[0], 1);
    }
    bench.dag().setIntervalValue(bench.model.intervals[1], 20, 26, true);
    bench.dag().setIntervalValue(bench.model.intervals[2], 1, 4, true);
    bench.dag().setIntervalValue(bench.model.intervals[3], 11, 30, false);
    if (c.evaluated) {
      bench.evaluate();
      EXPECT_EQ(BruteProfile(bench.model, 0, 40).firstDifference(s, -2, 45), "");
    }
    bench.dag().rollback();
    EXPECT_EQ(s.profile().toString(), before);
    EXPECT_EQ(s.nbAbsentMembers(), 0);
  }
}

// Membership values that name no position: a list whose domain is wider
// than the cumul's positions, and a constant array listing values outside
// them, repeating one and leaving one out.
TEST(RuleIntervalCumulStructureTest, MembershipValuesOutsideThePositionsAreIgnored) {
  CumulModelDesc d;
  d.intervals = {{0, 5}, {3, 8}, {6, 14}};
  d.cumuls = {{{0, 1}, {2}, Membership::List, {0, 3}, kind::kContains, 5},
              {{1, 2}, {3}, Membership::Constant, {1, 7, -1, 1}}};
  d.capacity = {50};
  CumulBench bench(d);
  RuleIntervalCumulStructure& s = bench.structure();
  const BruteProfile brute(bench.model, 0, 40);
  EXPECT_EQ(brute.firstDifference(s, -2, 45), "");
  std::vector<NodeIndex> attached;
  bench.rule().attachedNodes(*bench.network, bench.model.memberships[0], 4, attached);
  EXPECT_TRUE(attached.empty());
  // The move adds a value past the positions and one inside, moving the
  // constant member.
  bench.dag().appendListElement(bench.model.memberships[0], 4);
  bench.dag().appendListElement(bench.model.memberships[0], 1);
  bench.dag().setIntervalValue(bench.model.intervals[2], 9, 17, true);
  bench.evaluate();
  EXPECT_EQ(brute.firstDifference(s, -2, 45), "");
  bench.dag().rollback();
  EXPECT_EQ(brute.firstDifference(s, -2, 45), "");
  bench.dag().appendListElement(bench.model.memberships[0], 2);
  bench.dag().appendListElement(bench.model.memberships[0], 1);
  bench.evaluate();
  bench.dag().commit();
  EXPECT_EQ(brute.firstDifference(s, -2, 45), "");
}

// The constant array lists position 0 twice and leaves position 1 out:
// position 0 counts once, position 1 never, whatever moves.
TEST(RuleIntervalCumulStructureTest, AFixedMembershipCountsEachListedPositionOnce) {
  CumulModelDesc d;
  d.intervals = {{0, 5}, {3, 8}, {6, 14}};
  d.cumuls = {{{0, 1, 2}, {1, 2, 4}, Membership::Constant, {0, 2, 0}}};
  d.capacity = {50};
  CumulBench bench(d);
  RuleIntervalCumulStructure& s = bench.structure();
  const BruteProfile brute(bench.model, 0, 40);
  EXPECT_EQ(brute.firstDifference(s, -2, 45), "");
  EXPECT_EQ(s.profile().valueAt(1), 1 - 50);
  EXPECT_FALSE(s.entries()[0].member(1));
  for (const auto& [interval, start, end] : std::vector<std::tuple<int, double, double>>{{1, 20, 30}, {0, 2, 9}}) {
    bench.dag().setIntervalValue(bench.model.intervals[static_cast<std::size_t>(interval)], start, end, true);
    bench.evaluate();
    bench.dag().commit();
    EXPECT_EQ(brute.firstDifference(s, -2, 45), "");
  }
  EXPECT_FALSE(s.hasMemberOccurrence(bench.model.intervals[1]));
  EXPECT_TRUE(s.hasMemberOccurrence(bench.model.intervals[0]));
}

// The move shifts interval 1 first and only then brings it into the list:
// its change is queued before the list's, and it enters the profile once.
TEST(RuleIntervalCumulStructureTest, AnIntervalMovedBeforeItsAdditionCountsOnce) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    CumulModelDesc d = threeIntervals(Membership::List, {0, 2});
    CumulBench bench(d);
    RuleIntervalCumulStructure& s = bench.structure();
    const std::string before = s.profile().toString();
    const BruteProfile brute(bench.model, 0, 40);
    bench.dag().setIntervalValue(bench.model.intervals[1], 15, 22, true);
    bench.dag().appendListElement(bench.model.memberships[0], 1);
    bench.evaluate();
    EXPECT_EQ(brute.firstDifference(s, -2, 45), "");
    EXPECT_EQ(s.profile().valueAt(16), 2 - 100);
    if (commit) {
      bench.dag().commit();
      EXPECT_EQ(brute.firstDifference(s, -2, 45), "");
    } else {
      bench.dag().rollback();
      EXPECT_EQ(s.profile().toString(), before);
    }
  }
}

TEST(RuleIntervalCumulStructureTest, WindowClippingAndCapacities) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> capacity;
    double offset;
  };
  const std::vector<Case> cases = {
      {"constant capacity", {6}, 0},
      {"step capacity", {1, 1, 4, 4, 4, 0, 2, 2, 2, 2, 2, 3}, 2},
      {"capacity ending inside the window", {3, 3, 3}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CumulModelDesc d;
    d.windowStart = 2;
    d.windowEnd = 9;
    // Reaching out on the left, inside, reaching out on the right, wholly
    // outside; interval 1 stands twice in the cumul and once in another.
    d.intervals = {{-3, 4}, {3, 6}, {7, 12}, {10, 15}};
    d.cumuls = {{{0, 1, 1, 2, 3}, {1}, Membership::Constant, {0, 1, 2, 3, 4}},
                {{1}, {5}, Membership::List, {0}}};
    d.capacity = c.capacity;
    d.offset = c.offset;
    CumulBench bench(d);
    RuleIntervalCumulStructure& s = bench.structure();
    const BruteProfile brute(bench.model, 2, 9);
    EXPECT_EQ(brute.firstDifference(s, -5, 20), "");
    EXPECT_TRUE(s.chooseInterval(4));
    EXPECT_EQ(s.chosenInterval(), bench.model.intervals[1]);
    EXPECT_EQ(s.chosenHeight(), 1 + 1 + 5);
    // Shifts by less than the length and past the old end.
    for (const auto& [start, end] : std::vector<std::pair<double, double>>{{4, 7}, {11, 14}, {-1, 2}}) {
      bench.dag().setIntervalValue(bench.model.intervals[1], start, end, true);
      bench.evaluate();
      EXPECT_EQ(brute.firstDifference(s, -5, 20), "");
      bench.dag().commit();
      EXPECT_EQ(brute.firstDifference(s, -5, 20), "");
    }
  }
}

TEST(RuleIntervalCumulStructureTest, DirtyWindowAndChoiceEdges) {
  CumulModelDesc d = threeIntervals(Membership::List, {});
  CumulBench bench(d);
  RuleIntervalCumulStructure& s = bench.structure();
  s.updateDirtyWindow();
  EXPECT_EQ(s.dirtyEnd(), s.windowStart());
  EXPECT_EQ(s.dirtyStart(), s.windowEnd());
  // An empty membership collection offers nothing to choose.
  EXPECT_FALSE(s.chooseInterval(5));
  // Members that all start after t are each visited once, in vain.
  CumulBench later(threeIntervals(Membership::List, {0, 1, 2}));
  EXPECT_FALSE(later.structure().chooseInterval(1));
  EXPECT_TRUE(later.structure().chooseInterval(2));
  EXPECT_EQ(later.structure().chosenInterval(), later.model.intervals[0]);
}

}  // namespace rule_interval_cumul_structure_test
}  // namespace vorlan
