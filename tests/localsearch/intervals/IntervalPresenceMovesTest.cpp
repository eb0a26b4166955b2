/*
 * Checks the presence moves on small models where the possible results can be counted by hand. The
 * cases commit a chosen set of present intervals, apply a move, compare the tentative presences
 * with the committed ones, and reject the move so that the next attempt starts from the same
 * state. Repeated attempts cover the random choices: some results must hold each time, others must
 * turn up at least once. Targeted cases add a module that proposes a fixed interval and counts how
 * often it is asked.
 */
#include "localsearch/intervals/IntervalPresenceMoves.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "localsearch/intervals/IntervalMoveModels.h"

namespace vorlan {
namespace interval_presence_moves_test {

using interval_move_models::Context;
using interval_move_models::IntervalProposalModule;
using interval_move_models::ModelSpec;
using interval_move_models::optionalFixed;
using interval_move_models::SumSpec;

// n optional intervals of distinct fixed lengths and one sum over all of
// them in [lo, hi], the model's only alternative.
ModelSpec oneAlternative(std::uint32_t n, double lo, double hi) {
  ModelSpec spec;
  // The lengths 1, 2, ..., n differ, so a window mistakenly copied from one interval to another
  // would not go unnoticed.
  for (std::uint32_t i = 0; i < n; ++i) spec.intervals.push_back(optionalFixed(0, 30, 1 + i));
  SumSpec sum;
  for (std::uint32_t i = 0; i < n; ++i) sum.members.push_back(i);
  sum.lo = lo;
  sum.hi = hi;
  spec.sums = {sum};
  return spec;
}

// Nodes 0 to count - 1, which are the first intervals of the model because the tests rely on
// intervals being numbered first.
std::vector<NodeIndex> firstNodes(std::uint32_t count) {
  std::vector<NodeIndex> nodes;
  for (NodeIndex i = 0; i < count; ++i) nodes.push_back(i);
  return nodes;
}

// Every interval keeps its committed window.
void expectWindowsKept(Context& c, std::uint32_t n) {
  for (NodeIndex i = 0; i < n; ++i) {
    // Compares tentative with committed values, so it says something only while a move is pending,
    // before its outcome is reported.
    EXPECT_EQ(c.interval(i).tentativeStart(), c.interval(i).committedStart()) << i;
    EXPECT_EQ(c.interval(i).tentativeEnd(), c.interval(i).committedEnd()) << i;
  }
}

TEST(IntervalPresenceMovesTest, NamesAndWeightFactors) {
  Context c(oneAlternative(3, 0, 3), 1);
  // Pairs of k and the expected bonus: it halves with each further interval, from 4 for k = 1 to 1
  // for k = 3.
  const std::pair<std::uint32_t, double> flips[] = {{1, 4.0}, {2, 2.0}, {3, 1.0}};
  for (const auto& [k, bonus] : flips) {
    const MoveIntervalKFlipPresence move(k, 5, 0, c.structure());
    EXPECT_EQ(move.name(), std::to_string(k) + "-IntervalKFlipPresence");
    EXPECT_EQ(move.bonus(), bonus);
    EXPECT_FALSE(move.isAmplifiable());
  }
  EXPECT_EQ(MoveIntervalKSwapAlternative(2, 5, c.structure()).name(), "2-IntervalSwapAlternative");
  EXPECT_EQ(MoveIntervalKSwapAlternative(2, 5, c.structure()).bonus(), 1.0);
  EXPECT_EQ(MoveIntervalKFlipAlternative(1, 5, c.structure()).name(), "1-IntervalFlipAlternative");
  EXPECT_EQ(MoveIntervalKFlipAlternative(1, 5, c.structure()).bonus(), 1.0);
}

// A swap applies when both sides hold at least k members: 3 of 4 present leaves one absent, enough
// for k = 1 but not for k = 2.
struct SwapCase {
  std::uint32_t members;
  std::uint32_t present;
  std::uint32_t k;
  bool applies;
};

TEST(IntervalPresenceMovesTest, SwapNeedsKMembersOnEachSideAndKeepsTheCount) {
  const SwapCase cases[] = {
      {4, 3, 2, false},  // one absent member
      {4, 3, 1, true},
      {4, 2, 2, true},
      {4, 0, 1, false},  // nobody present
      {5, 2, 2, true},
  };
  for (const SwapCase& t : cases) {
    SCOPED_TRACE(std::to_string(t.present) + " of " + std::to_string(t.members) + " present, k = " +
                 std::to_string(t.k));
    // The bounds run from 0 to the number of members, so they exclude no count and only the sizes
    // of the two sides decide.
    Context c(oneAlternative(t.members, 0, t.members), 7);
    const std::vector<NodeIndex> all = firstNodes(t.members);
    c.commitPresent(firstNodes(t.present));
    MoveIntervalKSwapAlternative move(t.k, 5, c.structure());
    for (int attempt = 0; attempt < 20; ++attempt) {
      const bool applied = move.apply(nullptr);
      // The result must be the same in all 20 attempts: whether a swap exists depends on the
      // committed counts, not on which members are drawn.
      ASSERT_EQ(applied, t.applies);
      if (!applied) {
        EXPECT_TRUE(c.dag().commitEngine().modifiedDecisions().empty());
      } else {
        EXPECT_EQ(c.presentAmong(all), t.present);
        std::uint32_t flipped = 0;
        for (const NodeIndex d : all) {
          flipped += c.interval(d).tentativePresent() != c.interval(d).committedPresent() ? 1 : 0;
        }
        // The unchanged count alone would also hold if nothing happened; 2 * k differences show
        // that k members left and k others entered.
        EXPECT_EQ(flipped, 2 * t.k);
        expectWindowsKept(c, t.members);
      }
      move.onOutcome(MoveOutcome::Rejected, false);
    }
  }
}

// The direction a case allows, judged over all attempts of that case. Either demands that both
// directions are seen, not just permitted.
enum class Direction { Add, Remove, Either, Nothing, Fail };

struct FlipCase {
  std::string name;
  std::uint32_t members;
  std::uint32_t present;
  double lo;
  double hi;
  std::uint32_t k;
  Direction expected;
};

// A direction is open when its side has k members to flip and the new count stays within the bound
// ahead. At 2 present with bounds [0, 2], adding one gives 3 and is out, removing one gives 1 and
// fits. With 1 of 4 present, bounds [0, 1] and k = 2, adding gives 3 and removing lacks a second
// present member, so nothing happens.
TEST(IntervalPresenceMovesTest, AlternativeFlipKeepsTheSumWithinItsBounds) {
  const FlipCase cases[] = {
      {"at its upper bound only removes", 4, 2, 0, 2, 1, Direction::Remove},
      {"at zero with lower bound zero only adds", 4, 0, 0, 4, 1, Direction::Add},
      {"inside its bounds does both", 4, 2, 0, 4, 1, Direction::Either},
      {"neither way fits for k = 2", 4, 1, 0, 1, 2, Direction::Nothing},
      {"too few absent for k = 2 removes", 4, 3, 0, 4, 2, Direction::Remove},
      {"too few present for k = 2 adds", 3, 1, 0, 3, 2, Direction::Add},
      {"fewer than k on both sides fails", 2, 1, 0, 2, 2, Direction::Fail},
  };
  for (const FlipCase& t : cases) {
    SCOPED_TRACE(t.name);
    Context c(oneAlternative(t.members, t.lo, t.hi), 11);
    const std::vector<NodeIndex> all = firstNodes(t.members);
    c.commitPresent(firstNodes(t.present));
    ASSERT_EQ(c.structure().nbAlternativeFamilies(), 1u);
    // The single family must belong to this sum; otherwise the counts below would say nothing
    // about its bounds.
    ASSERT_EQ(c.structure().alternativeFamily(0).alternative(), c.sum(0));
    MoveIntervalKFlipAlternative move(t.k, 5, c.structure());
    int added = 0;
    int removed = 0;
    int unchanged = 0;
    // Many attempts are needed because the direction is random when both are open; a single one
    // could not show both.
    for (int attempt = 0; attempt < 60; ++attempt) {
      const bool applied = move.apply(nullptr);
      const std::uint32_t now = c.presentAmong(all);
      if (now == t.present + t.k) ++added;
      // Written as a sum because the counts are unsigned: with 0 present and k = 1, t.present -
      // t.k would wrap around to a huge number.
      if (now + t.k == t.present) ++removed;
      if (now == t.present) ++unchanged;
      // All k flips go the same way, so an applied move always changes the count, and an unchanged
      // count means that it did not apply.
      EXPECT_EQ(applied, now != t.present);
      expectWindowsKept(c, t.members);
      move.onOutcome(MoveOutcome::Rejected, false);
    }
    switch (t.expected) {
      case Direction::Add: EXPECT_EQ(removed, 0); EXPECT_GT(added, 0); break;
      case Direction::Remove: EXPECT_EQ(added, 0); EXPECT_GT(removed, 0); break;
      case Direction::Either: EXPECT_GT(added, 0); EXPECT_GT(removed, 0); break;
      case Direction::Nothing: EXPECT_EQ(added + removed, 0); EXPECT_GT(unchanged, 0); break;
      case Direction::Fail: EXPECT_EQ(unchanged, 60); break;
    }
  }
}

TEST(IntervalPresenceMovesTest, FlipPresenceFailsOnATargetThatIsNotOptional) {
  ModelSpec spec = oneAlternative(3, 0, 3);
  // Interval 3 stays outside the sum. Intervals 0 to 2 remain optional and could be flipped, so
  // the failure comes from the target alone.
  spec.intervals.push_back(optionalFixed(0, 30, 2));
  spec.intervals.back().presenceMode = IntervalDecisionBounds::kAlwaysPresent;
  Context c(spec, 13);
  int requests = 0;
  c.targeting().addOptimModule(std::make_unique<IntervalProposalModule>(3, 0.0, IntervalPart::Start, &requests));
  MoveIntervalKFlipPresence move(1, 5, 100, c.structure());
  EXPECT_FALSE(move.apply(nullptr));
  // One request shows that the move did ask for a target and gave up on it, without asking again
  // or falling back to a random interval.
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(c.dag().commitEngine().modifiedDecisions().empty());
  move.onOutcome(MoveOutcome::Rejected, false);
}

TEST(IntervalPresenceMovesTest, FlipPresenceFlipsATargetDrawnAgainOnlyOnce) {
  // One optional interval, k = 2: the target takes one of the two places
  // and the single random draw can only name it again.
  ModelSpec spec;
  spec.intervals.push_back(optionalFixed(0, 30, 2));
  spec.intervals.push_back(optionalFixed(0, 30, 3));
  spec.intervals.back().presenceMode = IntervalDecisionBounds::kAlwaysPresent;
  Context c(spec, 17);
  int requests = 0;
  c.targeting().addOptimModule(std::make_unique<IntervalProposalModule>(0, 0.0, IntervalPart::Start, &requests));
  MoveIntervalKFlipPresence tooMany(2, 5, 100, c.structure());
  EXPECT_FALSE(tooMany.apply(nullptr));  // k above the optional intervals
  // The module was never asked, so k is compared with the number of optional intervals before any
  // target is requested.
  EXPECT_EQ(requests, 0);

  MoveIntervalKFlipPresence move(1, 5, 100, c.structure());
  ASSERT_TRUE(move.apply(nullptr));
  // The interval starts absent, so present means an odd number of flips; a second flip would have
  // undone the first.
  EXPECT_TRUE(c.interval(0).tentativePresent());
  move.onOutcome(MoveOutcome::Rejected, false);

  // Two optional intervals now, target 0, k = 2: the one random interval is
  // either 0 (skipped) or 1.
  ModelSpec two;
  two.intervals.push_back(optionalFixed(0, 30, 2));
  two.intervals.push_back(optionalFixed(0, 30, 3));
  Context d(two, 19);
  d.targeting().addOptimModule(std::make_unique<IntervalProposalModule>(0, 0.0, IntervalPart::Start, &requests));
  MoveIntervalKFlipPresence pair(2, 5, 100, d.structure());
  bool sawBoth = false;
  bool sawTargetAlone = false;
  // Drawing interval 1 flips both, drawing 0 again flips the target alone, and apply succeeds
  // either way. Forty attempts give both draws ample room to occur.
  for (int attempt = 0; attempt < 40; ++attempt) {
    ASSERT_TRUE(pair.apply(nullptr));
    EXPECT_TRUE(d.interval(0).tentativePresent());
    if (d.interval(1).tentativePresent()) {
      sawBoth = true;
    } else {
      sawTargetAlone = true;
    }
    pair.onOutcome(MoveOutcome::Rejected, false);
  }
  EXPECT_TRUE(sawBoth);
  EXPECT_TRUE(sawTargetAlone);
}

TEST(IntervalPresenceMovesTest, UntargetedFlipPresenceFlipsKDistinctOptionalIntervals) {
  ModelSpec spec = oneAlternative(5, 0, 5);
  spec.intervals.push_back(optionalFixed(0, 30, 2));
  spec.intervals.back().presenceMode = IntervalDecisionBounds::kAlwaysAbsent;
  Context c(spec, 23);
  // Two present and three absent optional intervals make the flips go both ways, so the count of
  // differences is used rather than the count of present members.
  c.commitPresent({1, 3});
  // At k = 5 every optional interval has to flip exactly once, the strictest test that the draws
  // are distinct.
  for (std::uint32_t k = 1; k <= 5; ++k) {
    MoveIntervalKFlipPresence move(k, 5, 0, c.structure());
    for (int attempt = 0; attempt < 10; ++attempt) {
      ASSERT_TRUE(move.apply(nullptr));
      std::uint32_t flipped = 0;
      for (NodeIndex d = 0; d < 6; ++d) {
        flipped += c.interval(d).tentativePresent() != c.interval(d).committedPresent() ? 1 : 0;
      }
      EXPECT_EQ(flipped, k);
      EXPECT_FALSE(c.interval(5).tentativePresent());
      expectWindowsKept(c, 6);
      move.onOutcome(MoveOutcome::Rejected, false);
    }
  }
  // Six intervals exist but only five are optional; the always-absent one does not count towards
  // k.
  EXPECT_FALSE(MoveIntervalKFlipPresence(6, 5, 0, c.structure()).apply(nullptr));
}

}  // namespace interval_presence_moves_test
}  // namespace vorlan
