/*
 * Builds small hand-made interval models with one to three chains, runs one presence-chain move on
 * each, and compares the tentative windows with what the case demands. Tables pair a Scenario with
 * a MoveMaker, because a move needs the interval structure of a ChainHarness and that harness is
 * built anew for each seed. The chains go in twice, through modelOf for the intervals and again as
 * the harness's own argument, which adds the links and files the chains. Most tests call apply and
 * read the windows directly, without evaluating the solution. Two tests go below apply, calling
 * drawStep and flipWindow with explicit numbers so that one rule can be checked on its own.
 */
#include "localsearch/intervals/PresenceChainMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/intervals/PresenceChainMovesHarness.h"

namespace vorlan {
namespace presence_chain_moves_test {

using presence_chain_moves_harness::ChainHarness;
using presence_chain_moves_harness::ChainSpec;
using presence_chain_moves_harness::Domain;
using presence_chain_moves_harness::IntervalModelSpec;
using presence_chain_moves_harness::IntervalSpec;
using presence_chain_moves_harness::kOptional;
using presence_chain_moves_harness::kPresent;
using presence_chain_moves_harness::Window;

using MoveMaker = std::function<std::unique_ptr<Move>(IntervalMoveStructure&)>;

// Optional over [0, 100] with lengths [lengthMin, 20] unless told.
Domain domain(double lengthMin = 0, double startMax = 100, std::int32_t mode = kOptional) {
  // Ends stay within [0, 100] whatever startMax is, so lowering startMax alone gives an occurrence
  // that fits only early: domain(2, 3) must start by 3 and last at least 2.
  return Domain{{0, startMax}, {0, 100}, {lengthMin, 20}, mode};
}

// The window is taken as given and not checked against the domain, so a new case has to choose
// start, end and length that fit it.
IntervalSpec on(double s, double e, Domain d = domain()) { return IntervalSpec{d, Window{s, e, true}}; }
// An absent occurrence still carries a window that its start and length bounds accept.
IntervalSpec off(Domain d = domain()) {
  const double s = d.start.lo;
  // The earliest start with the shortest length: a domain starting from 5 with lengths from 2
  // gives [5, 7], absent.
  return IntervalSpec{d, Window{s, s + d.length.lo, false}};
}

// Chain over the consecutive nodes first .. first + count - 1.
ChainSpec chainOver(std::uint32_t first, std::uint32_t count, double delay = 0, bool linked = true) {
  // variableLength keeps its default of true, so these chains are filed with the variable-length
  // ones, which is where the tests below look them up.
  ChainSpec c;
  for (std::uint32_t i = 0; i < count; ++i) {
    c.intervals.push_back(first + i);
    // The last occurrence gets the delay too, but chainOf in the harness sets the final one to 0:
    // chainOver(0, 3, 2) is filed with delays 2, 2, 0.
    c.delays.push_back(delay);
  }
  // With linked false the delays belong to the filed chain only and the model has no
  // end-before-start links for them, so the initial windows may break them without violating a
  // constraint.
  c.linked = linked;
  return c;
}

// Chains refer to intervals by their index in this list, so inserting an interval in the middle
// shifts the nodes that the chains name.
struct Scenario {
  std::vector<IntervalSpec> intervals;
  std::vector<ChainSpec> chains;
  bool violated = false;
};

// Leaves the chains out on purpose: ChainHarness adds their links through withChainLinks, and
// adding them here as well would post each link twice.
IntervalModelSpec modelOf(const Scenario& s) {
  IntervalModelSpec m;
  m.intervals = s.intervals;
  m.violated = s.violated;
  return m;
}

template <class M, class... Args>
MoveMaker make(Args... args) {
  // The arguments are captured by copy, so a maker kept in a case table stays valid after make
  // returns and can build a fresh move for every seed.
  return [=](IntervalMoveStructure& s) -> std::unique_ptr<Move> { return std::make_unique<M>(100, s, args...); };
}

// Serves as the comparison itself and not only as output: equal strings mean the same number of
// windows, in the same order, with the same printed bounds. The presence flag is not printed, so
// callers pass lists that hold present windows only, and an empty chain gives an empty string.
std::string text(const std::vector<Window>& ws) {
  std::ostringstream os;
  for (const Window& w : ws) os << "[" << w.start << ", " << w.end << "] ";
  return os.str();
}

// ---------------------------------------------------------------------------
// Names

TEST(PresenceChainMovesTest, MovesAreNamedAfterTheirClassAndVariant) {
  struct Case {
    MoveMaker make;
    const char* name;
  };
  const std::vector<Case> cases = {
      {make<MovePresenceChainInsert>(0), "MovePresenceChainInsertLeft"},
      {make<MovePresenceChainInsert>(2), "MovePresenceChainInsertRandom"},
      {make<MovePresenceChainRemove>(), "MovePresenceChainRemove"},
      {make<MovePresenceChainFlipPresence>(0), "MovePresenceChainFlipPresent"},
      {make<MovePresenceChainFlipPresence>(1), "MovePresenceChainFlipAbsent"},
      {make<MovePresenceChainSplit>(), "MovePresenceChainSplit"},
      {make<MovePresenceChainMerge>(2), "MovePresenceChainMergeFull"},
      {make<MovePresenceChainSwitchResource>(0), "MovePresenceChainSwitchResourceMerge"},
      {make<MovePresenceChainSwitchResource>(1), "MovePresenceChainSwitchResourceShrink"},
      {make<MovePresenceChainSwitchResource>(2), "MovePresenceChainSwitchResource"},
      {make<MovePresenceChainSwapResource>(), "MovePresenceChainSwapResource"},
      {make<MovePresenceChainSplitSwitch>(1), "MovePresenceChainSplitSwitchCutMiddle"},
      {make<MovePresenceChainClearResource>(0), "MovePresenceChainClearResource"},
      {make<MovePresenceChainClearResource>(1), "MovePresenceChainClearResourceSubset"},
      {make<MovePresenceChainSwapPresence>(), "MovePresenceChainSwapPresence"},
      {make<MovePresenceChainResourceSpan>(false, false), "MovePresenceChainResourceSpanLeft"},
      {make<MovePresenceChainResourceSpan>(true, true), "MovePresenceChainResourceSpanRightPop"},
      {make<MovePresenceChainSlide>(), "MovePresenceChainSlide"},
      {make<MovePresenceChainShift>(0, 1), "MovePresenceChainShiftSmallRight"},
      {make<MovePresenceChainShift>(1, 0), "MovePresenceChainShiftRandomLeft"},
      {make<MovePresenceChainChangeStart>(0), "MovePresenceChainChangeStartSmall"},
      {make<MovePresenceChainSwapDuration>(4u), "MovePresenceChain4SwapDuration"},
      {make<MovePresenceChainSmallWindowFlip>(5u), "5-MovePresenceChainSmallWindowFlip"},
  };
  // One harness serves every row, since the moves are only constructed and asked for their names,
  // never applied.
  ChainHarness h(modelOf({{on(0, 2), off()}, {chainOver(0, 2)}}), {chainOver(0, 2)}, 1);
  for (const Case& c : cases) EXPECT_EQ(c.make(h.structure())->name(), c.name);
}

// ---------------------------------------------------------------------------
// Refusals

struct RefusalCase {
  // A scenario must leave the move no way to succeed for any seed, because the test expects a
  // refusal on each of them.
  const char* name;
  Scenario scenario;
  MoveMaker make;
  // The move refuses before writing anything.
  bool writesNothing = true;
};

std::vector<RefusalCase> refusalCases() {
  // With a minimum length of 2, windows of length 2 such as [0, 2] and [2, 4] cannot give up any
  // room to a neighbour.
  const Domain tight = domain(2);
  // Rules out appending: after [0, 2] and [2, 4] a third window could start at 4 at the earliest,
  // but this domain must start by 3.
  const Domain closesEarly = domain(2, 3);
  // Several rows depend on their numbers. [0, 3] is shorter than two parts of 2, so it cannot be
  // split. A start of 0.5 leaves a room of 0.5 on the left, which truncates to a step of 0. In the
  // unlinked rows a delay of 5 makes the chain inconsistent, since 2 + 5 is past the next start at
  // 3. The rows with chain {2, 1} share interval 1 between both chains, so switching it off in one
  // would also take it from the other.
  return {
      {"insert into a full chain", {{on(0, 2), on(3, 5), on(6, 8)}, {chainOver(0, 3)}}, make<MovePresenceChainInsert>(2)},
      {"insert where no gap fits a minimum window",
       {{on(0, 2, tight), on(2, 4, tight), off(closesEarly)}, {chainOver(0, 3)}},
       make<MovePresenceChainInsert>(2)},
      {"remove from an empty chain", {{off(), off()}, {chainOver(0, 2)}}, make<MovePresenceChainRemove>()},
      {"flip the last present of an empty chain", {{off(), off()}, {chainOver(0, 2)}},
       make<MovePresenceChainFlipPresence>(0)},
      {"flip an absent occurrence of a full chain", {{on(0, 2), on(3, 5)}, {chainOver(0, 2)}},
       make<MovePresenceChainFlipPresence>(1)},
      {"split on a full chain", {{on(0, 8), on(9, 15)}, {chainOver(0, 2)}}, make<MovePresenceChainSplit>()},
      {"split a window shorter than two minimum parts", {{on(0, 3, tight), off(tight)}, {chainOver(0, 2)}},
       make<MovePresenceChainSplit>()},
      {"merge a single window", {{on(0, 3), off()}, {chainOver(0, 2)}}, make<MovePresenceChainMerge>(2)},
      {"slide two windows with no room between their minimum lengths",
       {{on(0, 2, tight), on(2, 4, tight), off()}, {chainOver(0, 3)}},
       make<MovePresenceChainSlide>()},
      {"shift left a window at its start minimum", {{on(0, 3), off()}, {chainOver(0, 2)}},
       make<MovePresenceChainShift>(1, 0)},
      {"shift whose step is 0", {{on(0.5, 3), off()}, {chainOver(0, 2)}}, make<MovePresenceChainShift>(0, 0)},
      {"change the start of a window at its start minimum",
       {{on(0, 3), on(5, 8), off()}, {chainOver(0, 3, 2)}},
       make<MovePresenceChainChangeStart>(1)},
      {"rotate the lengths of more windows than are present", {{on(0, 3), on(4, 8), off()}, {chainOver(0, 3)}},
       make<MovePresenceChainSwapDuration>(3u)},
      {"small window flip on a full chain", {{on(0, 10), on(11, 20)}, {chainOver(0, 2)}},
       make<MovePresenceChainSmallWindowFlip>(3u)},
      // Both chains full, so that whichever is drawn first, the other is.
      {"switch to a full chain",
       {{on(0, 3), on(5, 8), on(10, 12), on(13, 15)}, {chainOver(0, 2), chainOver(2, 2)}},
       make<MovePresenceChainSwitchResource>(2)},
      {"switch off an interval the target chain holds",
       {{on(0, 3), on(5, 8), off()},
        {chainOver(0, 2, 0, false), ChainSpec{{2, 1}, {0, 0}, true, false, false}}},
       make<MovePresenceChainSwitchResource>(0)},
      {"swap presence between chains sharing the interval switched off",
       {{on(0, 3), on(5, 8), off()},
        {chainOver(0, 2, 0, false), ChainSpec{{2, 1}, {0, 0}, true, false, false}}},
       make<MovePresenceChainSwapPresence>()},
      {"clear in subset mode with every other chain full",
       {{on(0, 2), on(3, 5), on(0, 2), on(3, 5), on(0, 2), on(3, 5)}, {chainOver(0, 2), chainOver(2, 2), chainOver(4, 2)}},
       make<MovePresenceChainClearResource>(1)},
      {"resource span left with windows touching their predecessors",
       {{on(0, 2), on(2, 4), on(4, 6), off()}, {chainOver(0, 4)}},
       make<MovePresenceChainResourceSpan>(false, false)},
      // Element 0 never moves on the right side: over two windows there is
      // nothing to stretch, and the move says so.
      {"resource span right over two windows", {{on(0, 2), on(5, 8), off()}, {chainOver(0, 3)}},
       make<MovePresenceChainResourceSpan>(true, false)},
      {"resource span pop with two present windows",
       {{on(0, 2), on(3, 5), off(), off()}, {chainOver(0, 2), chainOver(2, 2)}},
       make<MovePresenceChainResourceSpan>(false, true)},
      {"resource span pop of a window that must stay present",
       {{on(0, 2, domain(0, 100, kPresent)), on(3, 5), on(6, 8), off(), off()}, {chainOver(0, 3), chainOver(3, 2)}},
       make<MovePresenceChainResourceSpan>(false, true)},
      // Unlinked: the chain's delays are no constraint of the model, so its
      // windows may break them; the violated constraint puts the check in
      // force.
      {"remove on an inconsistent chain of an infeasible solution",
       {{on(0, 2), on(3, 5), off()}, {chainOver(0, 3, 5, false)}, true},
       make<MovePresenceChainRemove>()},
      {"split on an inconsistent chain of an infeasible solution",
       {{on(0, 8), on(9, 15), off()}, {chainOver(0, 3, 5, false)}, true},
       make<MovePresenceChainSplit>()},
      {"shift on an inconsistent chain of an infeasible solution",
       {{on(4, 8), on(9, 15), off()}, {chainOver(0, 3, 5, false)}, true},
       make<MovePresenceChainShift>(1, 1)},
  };
}

// Moves draw their chain and position at random, so each case runs over twenty seeds to show that
// the refusal does not hang on one lucky draw.
TEST(PresenceChainMovesTest, RefusalsReturnFalse) {
  for (const RefusalCase& c : refusalCases()) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      ChainHarness h(modelOf(c.scenario), c.scenario.chains, seed);
      const std::unique_ptr<Move> move = c.make(h.structure());
      const std::vector<Window> before = h.tentativeWindows();
      EXPECT_FALSE(move->apply(nullptr)) << c.name << ", seed " << seed << "\n" << h.describe();
      // An empty modified list is stronger than equal windows afterwards: it shows that nothing
      // was written, not merely that the writes were undone.
      if (c.writesNothing) {
        EXPECT_TRUE(h.modified().empty()) << c.name << ", seed " << seed;
      }
      // The rejection comes straight after apply, with no evaluation in between, and must leave
      // every window as it was, including for a case that clears writesNothing.
      move->onOutcome(MoveOutcome::Rejected, false);
      const std::vector<Window> after = h.tentativeWindows();
      for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_TRUE(interval_move_harness::sameWindow(before[i], after[i])) << c.name << ", interval " << i;
      }
    }
  }
}

// An inconsistent chain is edited when no constraint is violated: the check
// is skipped on a feasible solution. (Every interval is present, since an
// absent one leaves the model's objective undefined, which counts as a
// violation.)
TEST(PresenceChainMovesTest, FeasibleSolutionsEditInconsistentChainsWithoutTheCheck) {
  // The delay of 5 is broken by each pair, as 2 + 5 > 3 and 5 + 5 > 6, but the chain is unlinked,
  // so the model itself has no complaint.
  const Scenario s{{on(0, 2), on(3, 5), on(6, 8)}, {chainOver(0, 3, 5, false)}, false};
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    ChainHarness h(modelOf(s), s.chains, seed);
    // Both preconditions are asserted because the test would prove nothing without them: a
    // consistent chain would pass the check anyway, and an infeasible solution would put the check
    // in force.
    ASSERT_FALSE(h.fields().variableLengthChains()[0].isConsistent(h.dag()));
    ASSERT_TRUE(h.dag().isFeasible());
    MovePresenceChainRemove move(100, h.structure());
    EXPECT_TRUE(move.apply(nullptr)) << "seed " << seed;
    // Two of the three windows remain whichever one was drawn.
    EXPECT_EQ(h.presentWindows(s.chains[0]).size(), 2u) << "seed " << seed;
  }
}

// ---------------------------------------------------------------------------
// Shift steps

TEST(PresenceChainMovesTest, ShiftStepsStayWithinTheTruncatedRoom) {
  // Each room is passed straight to drawStep, so values that no small model would produce, such as
  // NaN or 2^63, can be tried.
  struct Case {
    const char* name;
    std::int32_t size;
    double room;
    double highest;  // the largest step the room allows
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 2^63 is one more than the largest signed 64-bit integer, and the expected step there is 0, as
  // it is for NaN. A room of 5.7 allows the steps 0 to 5, and size 0 allows at most 3 even in a
  // room of 1000.
  const std::vector<Case> cases = {
      {"a NaN room", 1, nan, 0},
      {"a room below 1", 1, 0.9, 0},
      {"a room of 2^63 or more", 1, 9223372036854775808.0, 0},
      {"a room of 1", 1, 1, 1},
      {"a fractional room truncated", 1, 5.7, 5},
      {"a small step capped at 3", 0, 1000, 3},
      {"a room wider than 2^32", 1, 1e12, 1e12},
  };
  // The windows of this model play no part in the steps; the harness is needed only to construct
  // the moves. It is shared by all cases, so adding or reordering cases changes the draws that
  // later ones see.
  ChainHarness h(modelOf({{on(0, 2), off()}, {chainOver(0, 2)}}), {chainOver(0, 2)}, 11);
  for (const Case& c : cases) {
    MovePresenceChainShift move(100, h.structure(), c.size, 0);
    double largest = 0;
    for (int draw = 0; draw < 200; ++draw) {
      const double step = move.drawStep(c.room);
      // A NaN step would fail here as well, because every ordered comparison with NaN is false.
      ASSERT_GE(step, 0) << c.name;
      ASSERT_LE(step, c.highest) << c.name;
      // Steps are whole numbers, so a shift by one keeps integral windows integral.
      ASSERT_EQ(step, std::trunc(step)) << c.name;
      largest = std::max(largest, step);
    }
    // The draws spread over the room: the largest of 200 reaches its upper
    // half (for the wide room too, which a 32-bit count would cut).
    EXPECT_GE(largest, c.highest / 2) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Exact results

struct ResultCase {
  // The expected windows are the tentative ones right after apply. No outcome is reported in this
  // test, so a case whose result is false lists what the move had written by the time it gave up.
  const char* name;
  Scenario scenario;
  MoveMaker make;
  // The present windows of every chain afterwards, whatever the seed.
  std::vector<std::vector<Window>> expected;
  bool result = true;
  // Across two chains: only the seeds whose first draw (the source chain)
  // names chain 0 are run.
  bool sourceFirst = false;
};

std::vector<ResultCase> resultCases() {
  // Lengths run from 2 to 10 and starts from 5 to 50, which fixes both insertions into an empty
  // chain: leftmost is [5, 7], the earliest start with the shortest length, and rightmost is [50,
  // 60], the latest start with the longest.
  const Domain later{{5, 50}, {0, 100}, {2, 10}, kOptional};
  const Domain tight = domain(2);
  // Used for the third element, which holds the last window after an insertion. Its start of at
  // most 12 accepts [10, 14] but forbids a new window after 14, so the gap from 4 to 10 is the
  // only place left and the result no longer depends on the draw.
  const Domain noLastSlot{{0, 12}, {0, 100}, {2, 20}, kOptional};
  // In the last two rows the writes outlive the failure. Clipping [5, 9] to the gap from 10 to 12
  // would put the start at 10 after the end at 9, and by then the source chain is already empty.
  // In the swap, [4, 6] goes to chain 0, where [6, 9] follows without the delay of 2, so the two
  // join as [4, 9]; that chain now has one window where it had two, and the move returns false.
  return {
      {"insert left into an empty chain starts at element 0's start minimum",
       {{off(later), off(later), off(later)}, {chainOver(0, 3)}},
       make<MovePresenceChainInsert>(0),
       {{{5, 7, true}}}},
      {"insert right into an empty chain ends at the largest fitting length",
       {{off(later), off(later), off(later)}, {chainOver(0, 3)}},
       make<MovePresenceChainInsert>(1),
       {{{50, 60, true}}}},
      {"insert left puts a minimum window at the earliest start of the gap",
       {{on(0, 4, tight), on(10, 14, tight), off(noLastSlot), off(tight)}, {chainOver(0, 4)}},
       make<MovePresenceChainInsert>(0),
       {{{0, 4, true}, {4, 6, true}, {10, 14, true}}}},
      {"insert right fills the gap up to the next window",
       {{on(0, 4, tight), on(10, 14, tight), off(noLastSlot), off(tight)}, {chainOver(0, 4)}},
       make<MovePresenceChainInsert>(1),
       {{{0, 4, true}, {8, 10, true}, {10, 14, true}}}},
      {"merge full of [0, 2] and [5, 6] gives [0, 6]",
       {{on(0, 2), on(5, 6), off()}, {chainOver(0, 3)}},
       make<MovePresenceChainMerge>(2),
       {{{0, 6, true}}}},
      {"flipping the only present occurrence leaves none",
       {{on(3, 5), off(), off()}, {chainOver(0, 3)}},
       make<MovePresenceChainFlipPresence>(0),
       {{}}},
      {"switch merge of an overlapping window joins the two",
       {{on(10, 14), off(), off(), on(12, 18), off(), off()}, {chainOver(0, 3), chainOver(3, 3)}},
       make<MovePresenceChainSwitchResource>(0),
       {{}, {{10, 18, true}}},
       true,
       true},
      {"switch shrink clips the window to the target's gap",
       {{on(5, 15), off(), off(), on(0, 8), on(12, 20), off()}, {chainOver(0, 3), chainOver(3, 3)}},
       make<MovePresenceChainSwitchResource>(1),
       {{}, {{0, 8, true}, {8, 12, true}, {12, 20, true}}},
       true,
       true},
      {"switch shrink to a gap narrower than nothing fails on the length bounds",
       {{on(5, 9), off(), off(), on(0, 10), on(12, 20), off()}, {chainOver(0, 3), chainOver(3, 3)}},
       make<MovePresenceChainSwitchResource>(1),
       {{}, {{0, 10, true}, {12, 20, true}}},
       false,
       true},
      {"swap of windows whose insertion merges with a neighbour fails the count check",
       {{on(0, 4), on(6, 9), off(), on(4, 6), off(), off()},
        {chainOver(0, 3, 2), chainOver(3, 3)}},
       make<MovePresenceChainSwapResource>(),
       {{{4, 9, true}}, {{0, 4, true}}},
       false,
       true},
  };
}

TEST(PresenceChainMovesTest, ResultsAreTheExpectedWindows) {
  for (const ResultCase& c : resultCases()) {
    int runs = 0;
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      // Replays the first draw the move will make, from a generator with the harness's seed. This
      // works only while the harness draws nothing before apply and the move draws its source
      // among the two chains first; an extra draw in either place would select the wrong seeds.
      RandomGenerator firstDraw(seed);
      if (c.sourceFirst && firstDraw.below(2) != 0) continue;
      ++runs;
      ChainHarness h(modelOf(c.scenario), c.scenario.chains, seed);
      const std::unique_ptr<Move> move = c.make(h.structure());
      EXPECT_EQ(move->apply(nullptr), c.result) << c.name << ", seed " << seed << "\n" << h.describe();
      for (std::size_t k = 0; k < c.expected.size(); ++k) {
        // Expected lists are matched to chains by position, so a two-chain case gives an empty
        // list for a chain that must end up without windows.
        const std::vector<Window> got = h.presentWindows(c.scenario.chains[k]);
        EXPECT_EQ(text(got), text(c.expected[k])) << c.name << ", seed " << seed << ", chain " << k;
      }
    }
    // Guards against a case that passes because nearly all of its seeds were skipped.
    EXPECT_GT(runs, 2) << c.name;
  }
}

// ---------------------------------------------------------------------------
// The small window on one chain

TEST(PresenceChainMovesTest, SmallWindowFlipCarvesOrAddsTheWindow) {
  // ws and we are the start and end of the window to flip, and delay applies between all
  // neighbours of the chain.
  struct Case {
    const char* name;
    std::vector<IntervalSpec> intervals;
    double delay;
    double ws;
    double we;
    std::vector<Window> expected;
  };
  const Domain tight = domain(2);
  // Traced by number: [8, 12] overlaps [0, 10] by 2, half its width of 4, so the element is cut to
  // [0, 8]; [9, 13] overlaps by only 1, so the two join as [0, 13]. With a delay of 6 the hole [8,
  // 12] widens around 10 to [7, 13]. With a delay of 3 a window after [0, 4] must start at 7 or
  // later: [10, 12] does and is added, while [6, 8] does not and is merged into [0, 8].
  const std::vector<Case> cases = {
      {"an overlap of exactly half the width carves the element", {on(0, 10), off(), off()}, 0, 8, 12, {{0, 8, true}}},
      {"an overlap below half the width merges with the element", {on(0, 10), off(), off()}, 0, 9, 13, {{0, 13, true}}},
      {"a window inside an element splits it", {on(0, 20, tight), off(tight), off(tight)}, 0, 8, 12,
       {{0, 8, true}, {12, 20, true}}},
      {"a hole narrower than the delay widens around its centre", {on(0, 20, tight), off(tight), off(tight)}, 6, 8, 12,
       {{0, 7, true}, {13, 20, true}}},
      {"a window in a gap is added between the neighbours", {on(0, 4), on(20, 24), off()}, 3, 10, 12,
       {{0, 4, true}, {10, 12, true}, {20, 24, true}}},
      {"a window closer to a neighbour than its delay merges with it", {on(0, 4), on(20, 24), off()}, 3, 6, 8,
       {{0, 8, true}, {20, 24, true}}},
      {"a window covering a short element removes it", {on(0, 4, tight), on(10, 13, tight), off(tight)}, 0, 9, 14,
       {{0, 4, true}}},
  };
  for (const Case& c : cases) {
    const ChainSpec chain = chainOver(0, 3, c.delay);
    ChainHarness h(modelOf({c.intervals, {chain}}), {chain}, 5);
    MovePresenceChainSmallWindowFlip move(100, h.structure(), 3);
    // Calling flipWindow with a given chain and window leaves out the random choice of both, which
    // is why a single seed is enough. The chain must be the record filed in the fields of this
    // harness.
    EXPECT_TRUE(move.flipWindow(h.fields().variableLengthChains()[0], c.ws, c.we)) << c.name;
    EXPECT_EQ(text(h.presentWindows(chain)), text(c.expected)) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Draws and the shapes they keep, over many seeds

// With three present windows the drawn position is 0 or 1: the third
// window is still one of the present windows afterwards, unchanged.
TEST(PresenceChainMovesTest, MovesDrawPositionsBeforeTheLastPresentWindow) {
  struct Case {
    const char* name;
    MoveMaker make;
  };
  const std::vector<Case> cases = {
      {"split", make<MovePresenceChainSplit>()},
      {"remove", make<MovePresenceChainRemove>()},
      {"shift left", make<MovePresenceChainShift>(1, 0)},
      {"shift right", make<MovePresenceChainShift>(1, 1)},
      {"change start", make<MovePresenceChainChangeStart>(1)},
      {"small window flip", make<MovePresenceChainSmallWindowFlip>(3u)},
  };
  // Gaps of 8 and 10 between windows of length 10, plus two absent elements, leave room for every
  // move in the table to succeed on many seeds.
  const Scenario s{{on(2, 12), on(20, 30), on(40, 50), off(), off()}, {chainOver(0, 5)}};
  for (const Case& c : cases) {
    int applied = 0;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
      ChainHarness h(modelOf(s), s.chains, seed);
      const std::unique_ptr<Move> move = c.make(h.structure());
      if (!move->apply(nullptr)) continue;
      ++applied;
      const std::vector<Window> present = h.presentWindows(s.chains[0]);
      // Looks for the window by its bounds and not by its element, since the element holding it
      // can change: removing an earlier window moves [40, 50] from the third element to the
      // second, and a split moves it to the fourth.
      const bool kept = std::any_of(present.begin(), present.end(), [](const Window& w) {
        return w.start == 40 && w.end == 50;
      });
      EXPECT_TRUE(kept) << c.name << ", seed " << seed << ": " << text(present);
    }
    // Refused draws are skipped above, so this makes sure that enough of the 60 seeds reached the
    // check.
    EXPECT_GT(applied, 10) << c.name;
  }
}

TEST(PresenceChainMovesTest, SlideMovesTheBoundaryAndKeepsTheGap) {
  // The gap of 3 is wider than the chain's delay of 0, so keeping it is a property of the move and
  // not forced by the model.
  const Scenario s{{on(0, 6), on(9, 15), off()}, {chainOver(0, 3)}};
  int applied = 0;
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    ChainHarness h(modelOf(s), s.chains, seed);
    MovePresenceChainSlide move(100, h.structure());
    if (!move.apply(nullptr)) continue;
    ++applied;
    const Window f = h.tentative(0);
    const Window g = h.tentative(1);
    // Only the inner boundary may move: if the first window ends at 4 the second starts at 7, and
    // the outer bounds 0 and 15 stay.
    EXPECT_EQ(f.start, 0) << "seed " << seed;
    EXPECT_EQ(g.end, 15) << "seed " << seed;
    EXPECT_EQ(g.start - f.end, 3) << "seed " << seed;
    // A slide by nothing must not be reported as a success.
    EXPECT_NE(f.end, 6) << "seed " << seed;
  }
  EXPECT_GT(applied, 30);
}

TEST(PresenceChainMovesTest, SwapDurationOverEveryPresentWindowRotatesAllLengths) {
  // Three present windows and a rotation of three leave no choice of position. The longest length,
  // 3, fits at every start, since even [0, 3] ends well before 10, so the move has to succeed on
  // every seed.
  const Scenario s{{on(0, 1), on(10, 12), on(20, 23), off()}, {chainOver(0, 4)}};
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    ChainHarness h(modelOf(s), s.chains, seed);
    MovePresenceChainSwapDuration move(100, h.structure(), 3);
    ASSERT_TRUE(move.apply(nullptr)) << "seed " << seed;
    std::vector<double> lengths;
    for (NodeIndex i = 0; i < 3; ++i) {
      const Window w = h.tentative(i);
      // Starts stay fixed and only the ends change, as lengths pass from one window to another.
      EXPECT_EQ(w.start, s.intervals[i].initial.start) << "seed " << seed << ", window " << i;
      // A rotation of three distinct lengths moves every one of them.
      EXPECT_NE(w.end - w.start, s.intervals[i].initial.end - s.intervals[i].initial.start) << "seed " << seed;
      lengths.push_back(w.end - w.start);
    }
    // The lengths are sorted because either direction of rotation is acceptable; what matters is
    // that 1, 2 and 3 are all still there, none lost or duplicated.
    std::sort(lengths.begin(), lengths.end());
    EXPECT_EQ(lengths, (std::vector<double>{1, 2, 3})) << "seed " << seed;
  }
}

}  // namespace presence_chain_moves_test
}  // namespace vorlan
