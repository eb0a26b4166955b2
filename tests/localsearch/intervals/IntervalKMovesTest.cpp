/*
 * Runs the interval moves that change k intervals at once (flip, slide, flip to bound and stretch)
 * on small models and compares tentative windows with committed ones. A harness builds the model,
 * can install a targeting module that proposes a fixed interval, and reports which decisions a
 * move modified. A proposal the move can use takes one of the k places, while the rest are drawn
 * among the present intervals. Tests that repeat a move roll back after each attempt, so that each
 * one starts from the same committed state. The failing cases check that nothing was written.
 */
#include "localsearch/intervals/IntervalKMoves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/intervals/IntervalMoveHarness.h"

namespace vorlan {
namespace interval_k_moves_test {

using interval_move_harness::Domain;
using interval_move_harness::Harness;
using interval_move_harness::IntervalModelSpec;
using interval_move_harness::IntervalSpec;
using interval_move_harness::kInf;
using interval_move_harness::kOptional;
using interval_move_harness::kPresent;
using interval_move_harness::sameWindow;
using interval_move_harness::text;
using interval_move_harness::Window;

// Three intervals in [0, 100], lengths [1, 10]; interval 0 at [10, 14),
// 1 at [30, 33), 2 optional at [50, 52), present unless `thirdAbsent`.
IntervalModelSpec threeIntervals(bool thirdAbsent, bool violated) {
  // The ranges are those of start, end and length, in that order. The same domain serves all three
  // intervals, and only the third is made optional.
  const Domain d{{0, 100}, {0, 100}, {1, 10}, kPresent};
  Domain optional = d;
  optional.presenceMode = kOptional;
  // An absent third interval still gets the window [50, 52); only its presence flag differs.
  return IntervalModelSpec{{IntervalSpec{d, {10, 14, true}}, IntervalSpec{d, {30, 33, true}},
                            IntervalSpec{optional, {50, 52, !thirdAbsent}}},
                           {},
                           {},
                           violated};
}

TEST(IntervalKMovesTest, NamesFollowModeAndK) {
  Harness h(threeIntervals(false, false), 1);
  IntervalMoveStructure& s = h.structure();
  struct Case {
    std::unique_ptr<Move> move;
    const char* name;
    double bonus;
  };
  std::vector<Case> cases;
  // For flips and slides the bonus falls with k: 4 for one interval, 2 for two, 1 for three. A
  // stretch has bonus 1 already at k = 1.
  cases.push_back({std::make_unique<MoveIntervalKFlip>(1, 0, 8, 0, s), "1-IntervalKFlipStartEnd", 4.0});
  cases.push_back({std::make_unique<MoveIntervalKFlip>(2, 1, 8, 0, s), "2-IntervalKFlipEndStart", 2.0});
  cases.push_back({std::make_unique<MoveIntervalKSlide>(3, 1, 1, 10, 0, s), "3-IntervalSlideLeft", 1.0});
  cases.push_back({std::make_unique<MoveIntervalKSlide>(1, 1, 0, 10, 0, s), "1-IntervalSlideRight", 4.0});
  // Direction 7 gives a right slide just like 0, so an odd value does not mean left. The flip to
  // bound below differs: its mode 5 gives the maximum.
  cases.push_back({std::make_unique<MoveIntervalKSlide>(1, 1, 7, 10, 0, s), "1-IntervalSlideRight", 4.0});
  cases.push_back({std::make_unique<MoveIntervalKFlipToBound>(1, 0, 8, 100, s), "1-IntervalFlipMin", 4.0});
  cases.push_back({std::make_unique<MoveIntervalKFlipToBound>(2, 5, 8, 100, s), "2-IntervalFlipMax", 2.0});
  // The four stretch modes are 0 expand right, 1 retract right, 2 expand left and 3 retract left.
  // Later tests pass these numbers directly.
  cases.push_back({std::make_unique<MoveIntervalKStretch>(1, 0, 8, 0, s), "1-IntervalExpandRight", 1.0});
  cases.push_back({std::make_unique<MoveIntervalKStretch>(1, 1, 8, 0, s), "1-IntervalRetractRight", 1.0});
  cases.push_back({std::make_unique<MoveIntervalKStretch>(1, 2, 8, 0, s), "1-IntervalExpandLeft", 1.0});
  cases.push_back({std::make_unique<MoveIntervalKStretch>(1, 3, 8, 0, s), "1-IntervalRetractLeft", 1.0});
  for (const Case& c : cases) {
    EXPECT_EQ(c.move->name(), c.name);
    EXPECT_EQ(c.move->bonus(), c.bonus) << c.name;
  }
}

TEST(IntervalKMovesTest, TooFewPresentIntervalsFailWithoutDrawing) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<Move>(IntervalMoveStructure&)> make;
    bool thirdAbsent;
  };
  const std::vector<Case> cases = {
      {"3-flip, 2 present", [](IntervalMoveStructure& s) { return std::make_unique<MoveIntervalKFlip>(3, 0, 8, 100, s); }, true},
      {"3-flip end first, 2 present", [](IntervalMoveStructure& s) { return std::make_unique<MoveIntervalKFlip>(3, 1, 8, 100, s); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(threeIntervals(c.thirdAbsent, true), 7);
    int requests = 0;
    // The proposed interval 0 is present, so the failure must come from k = 3 exceeding the two
    // present intervals and not from a lack of proposals.
    h.proposeAlways(0, 20, IntervalPart::Start, &requests);
    const std::unique_ptr<Move> move = c.make(h.structure());
    // Read after the move is built, so that only draws made by apply count.
    const std::uint32_t state = h.random().state();
    EXPECT_FALSE(move->apply(nullptr));
    EXPECT_EQ(h.random().state(), state);
    // Even at rate 100 the targeting must not be asked, so the count of present intervals has to
    // be checked first.
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(h.modified().empty());
  }
}

// A proposal (interval 0, value, part) at rate 100 for a move of k = 1:
// the proposal is the move's only interval. `expected` is interval 0's
// window afterwards (NaN for a side that is drawn, checked within bounds).
TEST(IntervalKMovesTest, ACountedProposalTakesThePlaceOfOneDrawnInterval) {
  // NaN compares unequal to everything, itself included, so the checks below have to test for it
  // with std::isnan.
  constexpr double kDrawn = NAN;
  struct Case {
    const char* name;
    std::function<std::unique_ptr<Move>(IntervalMoveStructure&)> make;
    double value;
    IntervalPart part;
    double start;
    double end;
  };
  // Interval 0 starts at [10, 14). Slides keep its length 4: start 12 gives [12, 16), end 11 gives
  // [7, 11). Flips to a bound use only the proposed part and ignore the value 0: start maximum 100
  // gives [100, 104), end minimum -10 gives [-14, -10). Stretches move one side and keep the
  // other.
  const std::vector<Case> cases = {
      {"flip, start proposed", [](IntervalMoveStructure& s) { return std::make_unique<MoveIntervalKFlip>(1, 0, 8, 100, s); }, 20, IntervalPart::Start, 20, kDrawn},
      {"flip, end proposed", [](IntervalMoveStructure& s) { return std::make_unique<MoveIntervalKFlip>(1, 1, 8, 100, s); }, 25, IntervalPart::End, kDrawn, 25},
      {"flip, length proposed", [](IntervalMoveStructure& s) { return std::make_unique<MoveIntervalKFlip>(1, 0, 8, 100, s); }, 10, IntervalPart::Length, kDrawn, kDrawn},
      {"slide right, start after the committed one", [](IntervalMoveStructure& s) { return std::make_unique<MoveIntervalKSlide>(1, 1, 0, 10, 100, s); }, 12, IntervalPart::Start, 12, 16},
      {"slide left, end before the committed one", [](IntervalMoveStructure& s) { return std::make_unique<MoveIntervalKSlide>(1, 1, 1, 10, 100, s); }, 11, IntervalPart::End, 7, 11},
      {"flip to max, start part", [](IntervalMoveStructure& s) { return std::make_unique<MoveIntervalKFlipToBound>(1, 1, 8, 100, s); }, 0, IntervalPart::Start, 100, 104},
      {"flip to min, end part", [](IntervalMoveStructure& s) { return std::make_unique<MoveIntervalKFlipToBound>(1, 0, 8, 100, s); }, 0, IntervalPart::End, -14, -10},
      {"expand right to a proposed end", [](IntervalMoveStructure& s) { return std::make_unique<MoveIntervalKStretch>(1, 0, 8, 100, s); }, 18, IntervalPart::End, 10, 18},
      {"retract left to a proposed start", [](IntervalMoveStructure& s) { return std::make_unique<MoveIntervalKStretch>(1, 3, 8, 100, s); }, 12, IntervalPart::Start, 12, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntervalModelSpec spec = threeIntervals(false, true);
    // Room below 0 for the flip to the end minimum.
    spec.intervals[0].domain.start.lo = -20;
    spec.intervals[0].domain.end.lo = -10;
    // The flip to the start maximum 100 ends at 104, which the default end maximum of 100 would
    // forbid.
    spec.intervals[0].domain.end.hi = 110;
    Harness h(spec, 3);
    int requests = 0;
    h.proposeAlways(0, c.value, c.part, &requests);
    const std::unique_ptr<Move> move = c.make(h.structure());
    const bool changed = move->apply(nullptr);
    EXPECT_EQ(requests, 1);
    const Window w = h.tentative(0);
    EXPECT_TRUE(changed);
    EXPECT_EQ(h.modified(), std::vector<NodeIndex>{0});
    // Only the proposed interval moved: k - 1 = 0 intervals were drawn.
    for (NodeIndex other = 1; other < 3; ++other) {
      EXPECT_TRUE(sameWindow(h.tentative(other), h.committed(other))) << other << " " << text(h.tentative(other));
    }
    if (!std::isnan(c.start)) {
      EXPECT_EQ(w.start, c.start) << text(w);
    }
    if (!std::isnan(c.end)) {
      EXPECT_EQ(w.end, c.end) << text(w);
    }
    // With a proposed length both sides are drawn, so only their distance is known. The value 10
    // is also the largest length the domain allows.
    if (c.part == IntervalPart::Length) {
      EXPECT_EQ(w.end - w.start, c.value) << text(w);
    }
    // For a drawn side this is the only check on its value, so the bounds are read from the kernel
    // and not repeated here.
    const IntervalDecisionBounds b = intervalDecisionBounds(h.kernel(), 0);
    EXPECT_TRUE(b.windowWithin(w.start, w.end)) << text(w);
    EXPECT_TRUE(w.present);
  }
}

TEST(IntervalKMovesTest, ACountedProposalLeavesKMinusOneIntervalsToTheDraw) {
  // k = 2 over three present intervals: the proposed interval 0 and one
  // drawn interval (which may be interval 0 again), never both others.
  Harness h(threeIntervals(false, true), 17);
  int requests = 0;
  h.proposeAlways(0, 20, IntervalPart::Start, &requests);
  MoveIntervalKFlip move(2, 0, 8, 100, h.structure());
  int othersSeen = 0;
  int proposalKept = 0;
  for (int attempt = 0; attempt < 40; ++attempt) {
    ASSERT_TRUE(move.apply(nullptr));
    // The start is not 20 in every attempt, because interval 0 may be drawn again for the second
    // place and given another window.
    proposalKept += h.tentative(0).start == 20 ? 1 : 0;
    const bool first = !sameWindow(h.tentative(1), h.committed(1));
    const bool second = !sameWindow(h.tentative(2), h.committed(2));
    // With one of the two places taken by the proposal, a change to both other intervals would
    // mean that two were drawn.
    EXPECT_FALSE(first && second) << text(h.tentative(1)) << " " << text(h.tentative(2));
    othersSeen += first || second ? 1 : 0;
    // Without the rollback, changes would pile up over the attempts and both other intervals could
    // differ from their committed windows.
    h.rollback();
  }
  // One request per apply, not one per interval: 40 attempts with k = 2 still make 40 requests.
  EXPECT_EQ(requests, 40);
  EXPECT_GT(othersSeen, 0);
  EXPECT_GT(proposalKept, 0);
}

TEST(IntervalKMovesTest, AnUncountedProposalLeavesAllKIntervalsToTheDraw) {
  // A left slide proposed a start after the committed one: ignored, and the
  // one interval of k = 1 is drawn among the present ones.
  Harness h(threeIntervals(false, true), 5);
  int requests = 0;
  // Interval 0 starts at 10, so a start of 40 lies to its right, where a left slide cannot take
  // it.
  h.proposeAlways(0, 40, IntervalPart::Start, &requests);
  MoveIntervalKSlide move(1, 1, 1, 10, 100, h.structure());
  std::uint32_t draws = 0;
  for (int attempt = 0; attempt < 40; ++attempt) {
    // The result is not checked, since the test only needs some attempts to change an interval.
    // The sum below counts those that modified exactly one.
    move.apply(nullptr);
    EXPECT_NE(h.tentative(0).start, 40);
    // Interval 0 can still be the one drawn, but a left slide may only lower its start from 10 or
    // leave it there.
    EXPECT_LE(h.tentative(0).start, 10);
    draws += h.modified().size() == 1 ? 1 : 0;
    h.rollback();
  }
  // The targeting is asked in each attempt even though its answer is dropped every time.
  EXPECT_EQ(requests, 40);
  EXPECT_GT(draws, 0u);
}

TEST(IntervalKMovesTest, StretchProposalsThatFailOrWriteNothing) {
  struct Case {
    const char* name;
    std::int32_t mode;
    double value;
    IntervalPart part;
    double endMax;
    bool propose;
  };
  const std::vector<Case> cases = {
      // Interval 0 is [10, 14): length 4.
      {"length proposal equal to the current length", 0, 4, IntervalPart::Length, 100, true},
      {"length proposal equal to the current length, left mode", 3, 4, IntervalPart::Length, 100, true},
      {"expand right at the end maximum", 0, 0, IntervalPart::None, 14, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntervalModelSpec spec = threeIntervals(false, true);
    // In the last case the end maximum 14 equals the current end of [10, 14), which leaves no room
    // to expand right. The other cases keep the maximum at 100.
    spec.intervals[0].domain.end.hi = c.endMax;
    // Interval 0 alone is present.
    spec.intervals[1].domain.presenceMode = kOptional;
    // Interval 1 must be optional before it can start absent. With 1 and 2 absent, a draw can only
    // pick interval 0, so the outcome does not depend on the seed.
    spec.intervals[1].initial.present = false;
    spec.intervals[2].initial.present = false;
    Harness h(spec, 11);
    int requests = 0;
    if (c.propose) h.proposeAlways(0, c.value, c.part, &requests);
    // Rate 0 in the case without a proposal sends the move straight to the draw.
    MoveIntervalKStretch move(1, c.mode, 8, c.propose ? 100 : 0, h.structure());
    // A proposal that repeats the length 4 must count as no change: apply returns false and no
    // decision is marked as modified.
    EXPECT_FALSE(move.apply(nullptr));
    EXPECT_TRUE(h.modified().empty());
    EXPECT_TRUE(sameWindow(h.tentative(0), Window{10, 14, true})) << text(h.tentative(0));
  }
}

TEST(IntervalKMovesTest, FlipToMinWritesNothingWhenTheEndMinimumLeavesNoStart) {
  // [10, 14) of length 4 with end minimum 2: the window [-2, 2) starts
  // before the start minimum 0.
  IntervalModelSpec spec = threeIntervals(false, false);
  // Raising the end minimum from 0 to 2 still leaves [10, 14) valid, but a window of length 4
  // ending at 2 would start at -2.
  spec.intervals[0].domain.end.lo = 2;
  spec.intervals[1].domain.presenceMode = kOptional;
  spec.intervals[1].initial.present = false;
  spec.intervals[2].initial.present = false;
  Harness h(spec, 13);
  // Mode 0 is the flip to the minimum, and rate 0 keeps the targeting out, so interval 0 is taken
  // by the draw as the only present one.
  MoveIntervalKFlipToBound move(1, 0, 8, 0, h.structure());
  EXPECT_FALSE(move.apply(nullptr));
  EXPECT_TRUE(h.modified().empty());
}

TEST(IntervalKMovesTest, UnboundedWindowsDrawNumbersWithinTheirBounds) {
  // Start and end over every integer, any non-negative length: the draws
  // span the whole 64-bit range and read the saturated ends back as the
  // infinities; every written window must still be one of the domain.
  const Domain unbounded{{-kInf, kInf}, {-kInf, kInf}, {0, kInf}, kPresent};
  // Both intervals start from finite windows, [0, 5) and [10, 12), so infinite sides can come only
  // from the moves.
  const IntervalModelSpec spec{{IntervalSpec{unbounded, {0, 5, true}}, IntervalSpec{unbounded, {10, 12, true}}}};
  Harness h(spec, 19);
  IntervalMoveStructure& s = h.structure();
  std::vector<std::unique_ptr<Move>> moves;
  moves.push_back(std::make_unique<MoveIntervalKFlip>(1, 0, 8, 0, s));
  moves.push_back(std::make_unique<MoveIntervalKFlip>(2, 1, 8, 0, s));
  moves.push_back(std::make_unique<MoveIntervalKSlide>(1, 1, 0, 10, 0, s));
  moves.push_back(std::make_unique<MoveIntervalKSlide>(1, 1, 1, 10, 0, s));
  // Covers all four stretch modes, so each side is both expanded and retracted without a finite
  // limit.
  for (std::int32_t mode = 0; mode < 4; ++mode) moves.push_back(std::make_unique<MoveIntervalKStretch>(1, mode, 8, 0, s));
  int changed = 0;
  for (const std::unique_ptr<Move>& move : moves) {
    for (int attempt = 0; attempt < 50; ++attempt) {
      // A single attempt may fail or change nothing. The windows are checked either way, and the
      // sum only has to show that some moves took effect.
      changed += move->apply(nullptr) ? 1 : 0;
      for (NodeIndex i = 0; i < 2; ++i) {
        const Window w = h.tentative(i);
        // Subtracting infinities of the same sign gives NaN, so a length or shift computed from
        // unbounded sides could end up in a window. Testing this first gives a clearer message
        // than the comparison below, which NaN would fail too.
        ASSERT_FALSE(std::isnan(w.start) || std::isnan(w.end)) << move->name() << " " << text(w);
        // Equality is allowed because the domain accepts length 0.
        ASSERT_LE(w.start, w.end) << move->name() << " " << text(w);
        ASSERT_TRUE(w.present) << move->name();
      }
      // Brings back the finite windows, so that an infinite side from one attempt does not feed
      // into the next.
      h.rollback();
    }
  }
  EXPECT_GT(changed, 0);
}

}  // namespace interval_k_moves_test
}  // namespace vorlan
