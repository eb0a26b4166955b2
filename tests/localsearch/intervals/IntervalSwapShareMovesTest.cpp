/*
 * Checks the moves that exchange the starts of two intervals or pass one unit of length from one
 * interval to another. Each case sets up initial windows in a harness, applies a move and compares
 * the tentative windows with results worked out by hand; a refused move must leave nothing
 * modified. Where a choice is random, the move is repeated with a rollback in between, and a
 * module that always proposes interval 0 fixes one side of it. The last case calls the grouping
 * step of the share move directly, without applying anything.
 */
#include "localsearch/intervals/IntervalSwapShareMoves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "localsearch/intervals/IntervalMoveHarness.h"

namespace vorlan {
namespace interval_swap_share_moves_test {

using interval_move_harness::Domain;
using interval_move_harness::Harness;
using interval_move_harness::IntervalModelSpec;
using interval_move_harness::IntervalSpec;
using interval_move_harness::kOptional;
using interval_move_harness::kPresent;
using interval_move_harness::LengthSum;
using interval_move_harness::sameWindow;
using interval_move_harness::text;
using interval_move_harness::Window;

// Only the start minimum and the end maximum vary; the other ends of the two ranges are fixed at
// 100 and 0, so a case can tighten just the bound it is about.
Domain domain(double startMin, double endMax, double lengthMin, double lengthMax, std::int32_t mode = kPresent) {
  return Domain{{startMin, 100}, {0, endMax}, {lengthMin, lengthMax}, mode};
}

TEST(IntervalSwapShareMovesTest, NamesAndWeightFactors) {
  Harness h(IntervalModelSpec{{IntervalSpec{domain(0, 100, 0, 10), {0, 1, true}}}}, 1);
  MoveIntervalSwap swap(8, 0, h.structure());
  EXPECT_EQ(swap.name(), "IntervalSwap");
  EXPECT_EQ(swap.bonus(), 0.0);
  // Rows follow the choice, columns the type, in the order in which the constructor receives them
  // reversed: expected[choice][type] against (type, choice).
  const char* const expected[3][4] = {
      {"IntervalShareAESE-Gap", "IntervalShareAESS-Gap", "IntervalShareASSE-Gap", "IntervalShareASSS-Gap"},
      {"IntervalShareAESE-0", "IntervalShareAESS-0", "IntervalShareASSE-0", "IntervalShareASSS-0"},
      {"IntervalShareAESE", "IntervalShareAESS", "IntervalShareASSE", "IntervalShareASSS"}};
  for (std::int32_t choice = 0; choice < 3; ++choice) {
    for (std::int32_t type = 0; type < 4; ++type) {
      MoveIntervalShare share(8, 0, h.structure(), type, choice);
      EXPECT_EQ(share.name(), expected[choice][type]);
      EXPECT_EQ(share.bonus(), 1.0);
    }
  }
}

// Each interval keeps its own length and takes the other's start. With an end maximum of 10, A
// would end at 12 and the swap is refused; with a start minimum of 5, B would start at 0 and it is
// refused too.
TEST(IntervalSwapShareMovesTest, SwapExchangesStartsOnlyWhenBothWindowsKeepTheirBounds) {
  struct Case {
    const char* name;
    Domain a;
    Domain b;
    bool done;
  };
  // A is [0, 4), B is [8, 9): A would become [8, 12), B [0, 1).
  const std::vector<Case> cases = {
      {"both within", domain(0, 100, 0, 10), domain(0, 100, 0, 10), true},
      {"A's new end leaves its end bound", domain(0, 10, 0, 10), domain(0, 100, 0, 10), false},
      {"B's new start leaves its start bound", domain(0, 100, 0, 10), domain(5, 100, 0, 10), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(IntervalModelSpec{{IntervalSpec{c.a, {0, 4, true}}, IntervalSpec{c.b, {8, 9, true}}}}, 2);
    MoveIntervalSwap swap(8, 0, h.structure());
    EXPECT_EQ(swap.apply(nullptr), c.done);
    if (c.done) {
      EXPECT_TRUE(sameWindow(h.tentative(0), Window{8, 12, true})) << text(h.tentative(0));
      EXPECT_TRUE(sameWindow(h.tentative(1), Window{0, 1, true})) << text(h.tentative(1));
    } else {
      // Refusal must not leave one interval moved and the other in place, so the list of modified
      // decisions has to be empty.
      EXPECT_TRUE(h.modified().empty());
    }
  }
}

TEST(IntervalSwapShareMovesTest, ASwapOfTheTargetedIntervalWithItselfWritesNothing) {
  IntervalModelSpec spec{{IntervalSpec{domain(0, 100, 0, 10), {0, 4, true}},
                          IntervalSpec{domain(0, 100, 0, 10), {8, 9, true}}},
                         {},
                         {},
                         true};
  Harness h(spec, 4);
  int requests = 0;
  // Interval 0 is proposed each time. The value 50 does not show up in the result: a swap takes
  // the partner's start, 8.
  h.proposeAlways(0, 50, IntervalPart::Start, &requests);
  MoveIntervalSwap swap(8, 100, h.structure());
  int done = 0;
  int refused = 0;
  for (int attempt = 0; attempt < 30; ++attempt) {
    if (swap.apply(nullptr)) {
      ++done;
      EXPECT_TRUE(sameWindow(h.tentative(0), Window{8, 12, true})) << text(h.tentative(0));
      EXPECT_TRUE(sameWindow(h.tentative(1), Window{0, 1, true})) << text(h.tentative(1));
    } else {
      // The partner drawn was the target itself. Such a swap would change nothing, so it has to
      // count as not applied.
      ++refused;
      EXPECT_TRUE(h.modified().empty());
    }
    h.rollback();
  }
  // One request per attempt, refused attempts included.
  EXPECT_EQ(requests, 30);
  EXPECT_GT(done, 0);
  EXPECT_GT(refused, 0);
}

TEST(IntervalSwapShareMovesTest, ShareMovesOneUnitWithinTheLengthBounds) {
  struct Case {
    const char* name;
    // Side pair as the cases show it: type 0 shortens the giver at its end and lengthens the
    // receiver at its end, 1 takes from the giver's start, 2 adds at the receiver's start, 3 does
    // both at the start.
    std::int32_t type;
    std::int32_t choice;
    // With minimum 1 the giver of length 1 has nothing to spare, so the share is refused; with
    // minimum 0 it may shrink to an empty window and stay present.
    double giverLengthMin;
    Window receiver;  // interval 1's initial window
    bool done;
    Window giverAfter;
    Window receiverAfter;
  };
  // The giver is [0, 1), the only interval of positive length.
  const std::vector<Case> cases = {
      {"length 1 to 0, minimum 0", 0, 2, 0, {5, 5, true}, true, {0, 0, true}, {5, 6, true}},
      {"length 1, minimum 1", 0, 2, 1, {5, 5, true}, false, {0, 1, true}, {5, 5, true}},
      {"giver's start moves right", 1, 2, 0, {5, 5, true}, true, {1, 1, true}, {5, 6, true}},
      {"receiver's start moves left", 3, 2, 0, {5, 5, true}, true, {1, 1, true}, {4, 5, true}},
      {"an absent receiver becomes present", 0, 1, 0, {5, 5, false}, true, {0, 0, true}, {5, 6, true}},
      {"an absent receiver grows to the left", 2, 1, 0, {5, 5, false}, true, {0, 0, true}, {4, 5, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntervalModelSpec spec{{IntervalSpec{domain(0, 100, c.giverLengthMin, 10), {0, 1, true}},
                            IntervalSpec{domain(0, 100, 0, 10, kOptional), c.receiver},
                            // Present and of no length: never a giver, out of the sum.
                            IntervalSpec{domain(0, 100, 0, 10), {20, 20, true}}},
                           {},
                           {LengthSum{{0, 1}, 100}}};
    Harness h(spec, 6);
    // No target is used, yet the result is certain: only one interval has length to give and only
    // one other member shares its sum.
    MoveIntervalShare share(8, 0, h.structure(), c.type, c.choice);
    EXPECT_EQ(share.apply(nullptr), c.done);
    if (!c.done) {
      EXPECT_TRUE(h.modified().empty());
    }
    // Checked for refused shares as well, where the expected windows equal the initial ones.
    EXPECT_TRUE(sameWindow(h.tentative(0), c.giverAfter)) << text(h.tentative(0));
    EXPECT_TRUE(sameWindow(h.tentative(1), c.receiverAfter)) << text(h.tentative(1));
  }
}

TEST(IntervalSwapShareMovesTest, GapShareNeverGrowsIntoTheNextMember) {
  // A [0, 3) gives (proposed); B [3, 8) touches C [8, 9), so only C, whose
  // end has room up to its end maximum, may receive on its end.
  IntervalModelSpec spec{{IntervalSpec{domain(0, 100, 0, 10), {0, 3, true}},
                          IntervalSpec{domain(0, 100, 0, 10), {3, 8, true}},
                          IntervalSpec{domain(0, 100, 0, 10), {8, 9, true}}},
                         {},
                         {LengthSum{{0, 1, 2}, 100}},
                         true};
  Harness h(spec, 8);
  int requests = 0;
  h.proposeAlways(0, 1, IntervalPart::Start, &requests);
  MoveIntervalShare share(8, 100, h.structure(), 0, 0);
  for (int attempt = 0; attempt < 20; ++attempt) {
    // B could grow from length 5 to 6 within its own domain, so only the missing gap before C
    // rules it out. Repeating the move gives a wrong choice of B many chances to appear.
    ASSERT_TRUE(share.apply(nullptr));
    EXPECT_TRUE(sameWindow(h.tentative(0), Window{0, 2, true})) << text(h.tentative(0));
    EXPECT_TRUE(sameWindow(h.tentative(1), Window{3, 8, true})) << text(h.tentative(1));
    EXPECT_TRUE(sameWindow(h.tentative(2), Window{8, 10, true})) << text(h.tentative(2));
    h.rollback();
  }
  EXPECT_EQ(requests, 20);
}

TEST(IntervalSwapShareMovesTest, ShareGroupIsTheSumOfTheGiversLengthReader) {
  IntervalModelSpec spec{{IntervalSpec{domain(0, 100, 0, 10), {0, 3, true}},
                          IntervalSpec{domain(0, 100, 0, 10, kOptional), {4, 4, false}},
                          IntervalSpec{domain(0, 100, 0, 10), {6, 9, true}}},
                         {},
                         {LengthSum{{0, 1}, 100}}};
  Harness h(spec, 9);
  MoveIntervalShare share(8, 0, h.structure(), 0, 1);
  // The group holds all members of the sum, the giver included, in the order of the sum. The
  // absent interval 1 is listed a second time among the empty members.
  ASSERT_TRUE(share.collectShareGroup(0));
  ASSERT_EQ(share.members().size(), 2u);
  EXPECT_EQ(share.members()[0].decision, 0u);
  EXPECT_EQ(share.members()[1].decision, 1u);
  ASSERT_EQ(share.emptyMembers().size(), 1u);
  EXPECT_EQ(share.emptyMembers()[0].decision, 1u);
  // Interval 2's length is read by nothing.
  EXPECT_FALSE(share.collectShareGroup(2));
}

}  // namespace interval_swap_share_moves_test
}  // namespace vorlan
