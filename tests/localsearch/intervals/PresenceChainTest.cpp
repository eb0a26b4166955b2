/*
 * Checks how a chain of optional interval decisions is read, edited and drawn from, first on
 * hand-worked windows and then on random chains. A chain holds node indices and delays, while the
 * windows live in the Dag, so the window tests build a model with chainSpec, commit starting
 * windows, run an operation and compare the tentative windows read back. Expected tables include
 * the start and end that absent elements keep. The closing oracle test recomputes bounds and order
 * by itself and treats rollback after a failed operation as the caller's duty.
 */
#include "localsearch/intervals/PresenceChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/intervals/IntervalMoveFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/intervals/NodeIntervalVar.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace presence_chain_test {

using testing_interval::Domain;
using testing_interval::kInf;
using testing_interval::kNaN;
using testing_interval::Model;
using testing_interval::Spec;

constexpr std::int32_t kOptional = NodeIntervalStructure::kOptional;
constexpr std::int32_t kAbsent = NodeIntervalStructure::kAlwaysAbsent;

// Copy of one interval's tentative state. An absent interval still has a start and an end, and
// both matter when windows are compared.
struct Window {
  double start;
  double end;
  bool present;
  // Compares the doubles exactly and includes the ends of absent windows, so an expected table
  // must spell out what an absent element keeps. A NaN end would make a window unequal even to
  // itself.
  bool operator==(const Window&) const = default;
};

// Square brackets mark present windows and round ones absent windows: {0, 4, true}, {6, 8, false}
// prints as "[0, 4] (6, 8) ".
std::string text(const std::vector<Window>& ws) {
  std::ostringstream os;
  for (const Window& w : ws) os << (w.present ? "[" : "(") << w.start << ", " << w.end << (w.present ? "] " : ") ");
  return os.str();
}

// Interval decisions 0 .. n - 1 with the given domains, then an integer
// decision and its sum, the objective.
Spec chainSpec(const std::vector<Domain>& domains) {
  Spec spec;
  const auto n = static_cast<NodeIndex>(domains.size());
  // Interval i must be row i, because chains, domains and the oracle's checks use the same number
  // for all three. With 3 domains the intervals are rows 0 to 2, the integer is row 3 and the sum,
  // the objective, is row 4.
  for (NodeIndex i = 0; i < n; ++i) {
    spec.rows.push_back({kind::kInterval});
    spec.domains[i] = domains[i];
  }
  spec.rows.push_back({kind::kInteger, {}, testing_interval::kInt, 0, 3});
  spec.rows.push_back({kind::kSum, {n}});
  spec.objective = n + 1;
  return spec;
}

// Chains nodes 0 to n - 1 in order, padding missing delays with 0. delays[i] is the gap required
// between elements i and i + 1, so chainOver(3, {2, 1}) gives delays {2, 1, 0}.
PresenceChain chainOver(std::uint32_t n, std::vector<double> delays) {
  PresenceChain chain;
  for (std::uint32_t i = 0; i < n; ++i) chain.intervals.push_back(i);
  delays.resize(n, 0);
  // The last element has no successor, so its delay is cleared even if the caller gave one. This
  // needs n of at least 1, as back() on an empty vector is undefined.
  delays.back() = 0;
  chain.delays = delays;
  return chain;
}

// Reads tentative values in chain order, so edits that are not yet committed show up here.
std::vector<Window> windowsOf(const Dag& dag, const PresenceChain& chain) {
  std::vector<Window> ws;
  for (std::uint32_t node : chain.intervals) {
    const NodeInterval& h = intervalValueOf(dag, node);
    ws.push_back({h.tentativeStart(), h.tentativeEnd(), h.tentativePresent()});
  }
  return ws;
}

// Writes the windows and commits them.
void setWindows(Dag& dag, const PresenceChain& chain, const std::vector<Window>& ws) {
  // Writes straight to the Dag instead of through the chain, which lets tests set up overlapping
  // windows or presences with holes. ws may be shorter than the chain, leaving the remaining
  // elements as they were, but not longer.
  for (std::uint32_t i = 0; i < ws.size(); ++i) dag.setIntervalValue(chain.intervals[i], ws[i].start, ws[i].end, ws[i].present);
  dag.commit();
}

// A chain of n optional intervals over [0, 100] of lengths 0 to 20.
struct Fixture {
  // Every element gets the same domain, so a window that fits one element fits them all. Moving
  // windows along the chain then cannot fail on bounds while they stay within [0, 100] and at most
  // 20 long.
  explicit Fixture(std::uint32_t n, std::vector<double> delays = {})
      : model(chainSpec(std::vector<Domain>(n, Domain{{0, 100}, {0, 100}, {0, 20}, kOptional}))),
        chain(chainOver(n, std::move(delays))) {}
  Dag& dag() { return *model.dag; }
  Model model;
  PresenceChain chain;
};

// ---------------------------------------------------------------------------
// Uniform integers

TEST(PresenceChainDrawTest, OrdinaryWindowsDrawAsTheOneStepForm) {
  struct Case {
    double a;
    double b;
  };
  // Every range here holds fewer than 2^32 integers; the largest, 0 to 4294967294, holds 2^32 - 1.
  // Fractional and negative ends check that both ends go through the same saturating conversion as
  // the reference.
  const std::vector<Case> cases = {{0, 10},  {-5, 5},       {2.7, 9.9}, {-1.5, 1},
                                   {0, 1},   {100, 4e9},    {0, 4294967294.0}, {-3e9, 1e9 - 2}};
  for (const Case& c : cases) {
    RandomGenerator rng(12345);
    // Same seed as rng, so the two generators stay in step only if each draw uses the same amount
    // of randomness.
    RandomGenerator reference(12345);
    for (int draw = 0; draw < 50; ++draw) {
      const double got = uniformIntegerBetween(rng, c.a, c.b);
      const auto expected = static_cast<double>(reference.inRange(toInt64Saturated(c.a), toInt64Saturated(c.b)));
      ASSERT_EQ(got, expected) << "[" << c.a << ", " << c.b << "] draw " << draw;
    }
    // Equal states catch a draw that returns the right values but advances the generator
    // differently, which would change every later draw.
    EXPECT_EQ(rng.state(), reference.state()) << "[" << c.a << ", " << c.b << "]";
  }
}

// When the converted first end is not below the second, that first end is the answer: [2.7, 2.2]
// becomes 2 and 2, giving 2, and the reversed [7, 2] gives 7. Infinity saturates to the largest
// 64-bit integer before it is returned.
TEST(PresenceChainDrawTest, EmptyOrSingleWindowsGiveTheirFirstEndWithoutADraw) {
  struct Case {
    double a;
    double b;
    double expected;
  };
  const std::vector<Case> cases = {{3, 3, 3}, {7, 2, 7}, {2.7, 2.2, 2}, {5.9, 5.1, 5}, {kInf, -kInf, 9223372036854775807.0}};
  for (const Case& c : cases) {
    RandomGenerator rng(99);
    EXPECT_EQ(uniformIntegerBetween(rng, c.a, c.b), c.expected) << c.a << ", " << c.b;
    // The state still equals the seed, which shows that no random number was used.
    EXPECT_EQ(rng.state(), 99u) << c.a << ", " << c.b;
  }
}

// Covers ranges of 2^32 integers or more, which a single 32-bit draw cannot cover. The ends are
// converted first, so -infinity to infinity means the whole signed 64-bit range.
TEST(PresenceChainDrawTest, WideWindowsDrawWithinTheirEndsAndSpreadOverThem) {
  struct Case {
    const char* name;
    double a;
    double b;
  };
  const double two32 = 4294967296.0;
  const std::vector<Case> cases = {
      {"width exactly 2^32", 0, two32 - 1},
      {"width 2^32 + 1", -1, two32 - 1},
      {"width 2^41", -two32 * 256, two32 * 256 - 1},
      {"saturated infinite ends", -kInf, kInf},
      {"saturated upper end", 0, kInf},
      {"saturated lower end", -1e300, 5},
  };
  for (const Case& c : cases) {
    const auto lo = static_cast<double>(toInt64Saturated(c.a));
    const auto hi = static_cast<double>(toInt64Saturated(c.b));
    const double middle = lo / 2 + hi / 2;
    RandomGenerator rng(2024);
    int below = 0;
    int above = 0;
    // A uniform draw puts about 200 of the 400 values on each side of the middle, so the limit of
    // 100 leaves wide room. The fixed seed makes the outcome repeatable.
    for (int draw = 0; draw < 400; ++draw) {
      const double x = uniformIntegerBetween(rng, c.a, c.b);
      ASSERT_TRUE(x >= lo && x <= hi) << c.name << ": " << x;
      // This check has force for the narrower ranges; beyond 2^53 in size every double is a whole
      // number anyway.
      ASSERT_EQ(x, std::trunc(x)) << c.name;
      (x < middle ? below : above) += 1;
    }
    // Both halves are hit: the draw is neither stuck at a nor folded into
    // a 32-bit residue near it.
    EXPECT_GT(below, 100) << c.name;
    EXPECT_GT(above, 100) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Reads

TEST(PresenceChainTest, LastPresentAndPrefixFollowThePresences) {
  struct Case {
    std::vector<bool> presences;
    std::int32_t last;  // what the bisection answers
    std::int32_t prefix;  // k with a presence prefix 0..k, or -2 when none
  };
  // The last two rows break the prefix rule and record what lastPresent answers all the same. Its
  // result is the last present element only when the presences form a prefix, which
  // hasPresencePrefix verifies for a given k.
  const std::vector<Case> cases = {
      {{false, false, false, false, false, false}, -1, -1},
      {{true, true, true, true, true, true}, 5, 5},
      {{true, true, true, false, false, false}, 2, 2},
      {{true, false, false, false, false, false}, 0, 0},
      {{true, true, true, true, true, false}, 4, 4},
      // No prefix: the bisection finds position 1, not the last present 4.
      {{true, true, false, false, true, false}, 1, -2},
      {{false, true, true, true, true, true}, -1, -2},
  };
  for (const Case& c : cases) {
    Fixture f(6);
    std::vector<Window> ws;
    for (std::uint32_t i = 0; i < 6; ++i) ws.push_back({10.0 * i, 10.0 * i + 5, c.presences[i]});
    setWindows(f.dag(), f.chain, ws);
    EXPECT_EQ(f.chain.lastPresent(f.dag()), c.last) << text(ws);
    // Trying every k from -1 to 5 shows that exactly one k is accepted for a prefix. The marker -2
    // never matches, so rows without a prefix must be refused for every k.
    for (std::int32_t k = -1; k < 6; ++k) EXPECT_EQ(f.chain.hasPresencePrefix(f.dag(), k), k == c.prefix) << text(ws) << k;
  }
  // An empty chain satisfies the prefix for k = -1, the value that stands for no present element.
  PresenceChain empty;
  EXPECT_TRUE(empty.hasPresencePrefix(*Fixture(1).model.dag, -1));
}

// With delays 2 and 1, the first row passes at equality: 4 + 2 = 6 and 8 + 1 = 9. Starting the
// second window at 5 or the third at 8 breaks it. Gaps are not checked for absent elements, so an
// overlapping absent tail is still consistent.
TEST(PresenceChainTest, ConsistencyNeedsAPresencePrefixAndWindowsApartByTheDelays) {
  struct Case {
    const char* name;
    std::vector<Window> windows;
    bool consistent;
  };
  const std::vector<Case> cases = {
      {"ordered, gaps equal to the delays", {{0, 4, true}, {6, 8, true}, {9, 12, true}}, true},
      {"gap below the delay", {{0, 4, true}, {5, 8, true}, {9, 12, true}}, false},
      {"second gap below the delay", {{0, 4, true}, {6, 8, true}, {8, 12, true}}, false},
      {"absent before present", {{0, 4, true}, {6, 8, false}, {9, 12, true}}, false},
      {"absent tail overlapping", {{0, 4, true}, {1, 2, false}, {0, 3, false}}, true},
      {"all absent", {{5, 6, false}, {0, 1, false}, {0, 1, false}}, true},
  };
  for (const Case& c : cases) {
    Fixture f(3, {2, 1});
    setWindows(f.dag(), f.chain, c.windows);
    EXPECT_EQ(f.chain.isConsistent(f.dag()), c.consistent) << c.name;
  }
  // A single element has no neighbour and is a prefix whether present or absent, so its starting
  // value needs no setup.
  Fixture one(1);
  EXPECT_TRUE(one.chain.isConsistent(one.dag()));
}

// Between two starts the index is the number of present starts below x, so 21 gives 2. Ties depend
// on the place: a tie with the first or last present start counts that start (10 gives 1, 40 gives
// 4), while a tie with an inner one does not (20 gives 1, 30 gives 2). With last = -1 the index is
// 0 for the x tried.
TEST(PresenceChainTest, InsertionIndexBisectsThePresentStarts) {
  struct Case {
    std::int32_t last;
    double x;
    std::uint32_t expected;
  };
  // Present starts 10, 20, 30, 40.
  const std::vector<Case> cases = {{-1, 50, 0}, {3, 5, 0},  {3, 10, 1}, {3, 11, 1}, {3, 20, 1},
                                   {3, 21, 2},  {3, 30, 2}, {3, 39, 3}, {3, 40, 4}, {3, 99, 4},
                                   {0, 10, 1},  {1, 10, 1}, {1, 15, 1}};
  Fixture f(5);
  setWindows(f.dag(), f.chain, {{10, 12, true}, {20, 22, true}, {30, 32, true}, {40, 42, true}, {0, 0, false}});
  for (const Case& c : cases) EXPECT_EQ(f.chain.insertionIndex(f.dag(), c.last, c.x), c.expected) << c.last << ", " << c.x;
}

// ---------------------------------------------------------------------------
// Writes

TEST(PresenceChainTest, PlaceChecksTheBoundsAndFailsOnAnUnchangedWindow) {
  struct Case {
    const char* name;
    double s;
    double e;
    bool placed;
  };
  // Element 0: start [5, 50], end [0, 60], length [2, 8]; now [10, 14] present.
  const std::vector<Case> cases = {
      {"its own window", 10, 14, false}, {"a new window", 11, 15, true},  {"start below", 4, 8, false},
      {"start above", 51, 55, false},     {"end above", 50, 61, false},    {"too short", 20, 21, false},
      {"too long", 20, 29, false},        {"longest", 20, 28, true},       {"undefined start", kNaN, 14, false},
  };
  for (const Case& c : cases) {
    // A fresh model for each row keeps a window placed by one row out of the next.
    Model m(chainSpec({Domain{{5, 50}, {0, 60}, {2, 8}, kOptional}}));
    const PresenceChain chain = chainOver(1, {});
    setWindows(*m.dag, chain, {{10, 14, true}});
    EXPECT_EQ(chain.place(*m.dag, 0, c.s, c.e), c.placed) << c.name;
    // A refused window must leave the old one in place, still present.
    const Window expected = c.placed ? Window{c.s, c.e, true} : Window{10, 14, true};
    EXPECT_EQ(windowsOf(*m.dag, chain)[0], expected) << c.name;
  }
  // An element that must stay absent is never written present.
  Model m(chainSpec({Domain{{0, 50}, {0, 60}, {0, 8}, kAbsent}}));
  const PresenceChain chain = chainOver(1, {});
  // [1, 3] satisfies every bound of this element, so its presence mode alone causes the refusal.
  EXPECT_FALSE(chain.place(*m.dag, 0, 1, 3));
  EXPECT_FALSE(windowsOf(*m.dag, chain)[0].present);
}

// The arguments are the position, the last present index before the insertion, then start and end.
// Pushed windows keep their length: [5, 13] becomes [6, 14], then 14 + 2 = 16 moves [10, 14] to
// [16, 20], and 20 + 2 = 22 moves [20, 24] to [22, 26]. Element 3 turns present and element 4 is
// untouched.
TEST(PresenceChainTest, InsertAtShiftsTheFollowingWindowsUpAndApartByTheDelays) {
  Fixture f(5, {2, 2, 2, 2});
  setWindows(f.dag(), f.chain, {{0, 4, true}, {10, 14, true}, {20, 24, true}, {0, 0, false}, {0, 0, false}});
  ASSERT_TRUE(f.chain.insertAt(f.dag(), 1, 2, 5, 13));
  // [5, 13] is pushed to 6 by end 4 + delay 2, and every old window moves
  // up one place, pushed behind the window before it.
  EXPECT_EQ(windowsOf(f.dag(), f.chain),
            (std::vector<Window>{{0, 4, true}, {6, 14, true}, {16, 20, true}, {22, 26, true}, {0, 0, false}}))
      << text(windowsOf(f.dag(), f.chain));
  EXPECT_TRUE(f.chain.isConsistent(f.dag()));
}

// Later windows move down one element but keep their times, so nothing is pulled left to fill the
// gap. The old last element only loses its presence, which is why [20, 24] appears twice, once
// present and once absent. Delays belong to positions and not to windows; they are equal here, so
// the table does not depend on that.
TEST(PresenceChainTest, RemoveAtMovesTheWindowsDownAndMakesTheLastAbsent) {
  struct Case {
    std::uint32_t pos;
    std::vector<Window> expected;
  };
  const std::vector<Case> cases = {
      {0, {{10, 14, true}, {20, 24, true}, {20, 24, false}, {0, 0, false}}},
      {1, {{0, 4, true}, {20, 24, true}, {20, 24, false}, {0, 0, false}}},
      // removeAt(last, last) only makes element last absent.
      {2, {{0, 4, true}, {10, 14, true}, {20, 24, false}, {0, 0, false}}},
  };
  for (const Case& c : cases) {
    Fixture f(4, {1, 1, 1});
    setWindows(f.dag(), f.chain, {{0, 4, true}, {10, 14, true}, {20, 24, true}, {0, 0, false}});
    ASSERT_TRUE(f.chain.removeAt(f.dag(), c.pos, 2)) << c.pos;
    EXPECT_EQ(windowsOf(f.dag(), f.chain), c.expected) << c.pos << ": " << text(windowsOf(f.dag(), f.chain));
  }
  // A window moved onto an element whose bounds refuse it fails the removal.
  Model m(chainSpec({Domain{{0, 5}, {0, 100}, {0, 20}, kOptional}, Domain{{0, 100}, {0, 100}, {0, 20}, kOptional}}));
  const PresenceChain chain = chainOver(2, {0});
  setWindows(*m.dag, chain, {{0, 4, true}, {10, 14, true}});
  // Element 0 accepts starts in [0, 5], and the window moving down to it starts at 10.
  EXPECT_FALSE(chain.removeAt(*m.dag, 0, 1));
}

// A window whose gap is no larger than the delay is joined into the union: 3 + 2 = 5 merges [0, 3]
// with [5, 7] into [0, 7]. In the second row [1, 11] swallows three windows to give [0, 12], and
// [20, 22] moves from element 3 to element 1. Element 2 is left absent but holding [20, 22], a
// trace of that move.
TEST(PresenceChainTest, InsertMergedJoinsTheWindowsItTouchesWithinTheDelays) {
  struct Case {
    const char* name;
    std::vector<Window> before;
    double s;
    double e;
    std::vector<Window> after;
  };
  const Window off{0, 0, false};
  const std::vector<Case> cases = {
      {"touching the previous window within the delay",
       {{0, 3, true}, {10, 13, true}, off, off},
       5,
       7,
       {{0, 7, true}, {10, 13, true}, off, off}},
      {"overlapping three windows",
       {{0, 2, true}, {5, 7, true}, {10, 12, true}, {20, 22, true}},
       1,
       11,
       {{0, 12, true}, {20, 22, true}, {20, 22, false}, {20, 22, false}}},
      {"covering a window whole",
       {{0, 2, true}, {10, 12, true}, off, off},
       8,
       15,
       {{0, 2, true}, {8, 15, true}, off, off}},
      {"apart from every window", {{0, 2, true}, {20, 22, true}, off, off}, 8, 10, {{0, 2, true}, {8, 10, true}, {20, 22, true}, off}},
      {"inside a window", {{0, 10, true}, {20, 22, true}, off, off}, 3, 5, {{0, 10, true}, {20, 22, true}, off, off}},
      {"into an empty chain", {off, off, off, off}, 8, 10, {{8, 10, true}, off, off, off}},
  };
  for (const Case& c : cases) {
    Fixture f(4, {2, 2, 2});
    setWindows(f.dag(), f.chain, c.before);
    // Success is also required for the row "inside a window", where no window changes. This
    // differs from place, which returns false for an unchanged window.
    ASSERT_TRUE(f.chain.insertMerged(f.dag(), f.chain.lastPresent(f.dag()), c.s, c.e)) << c.name;
    EXPECT_EQ(windowsOf(f.dag(), f.chain), c.after) << c.name << ": " << text(windowsOf(f.dag(), f.chain));
    EXPECT_TRUE(f.chain.isConsistent(f.dag())) << c.name;
  }
}

TEST(PresenceChainTest, SetAbsentKeepsTheWindowAndFailsWhenNothingChanges) {
  Fixture f(2);
  setWindows(f.dag(), f.chain, {{3, 9, true}, {0, 0, false}});
  EXPECT_TRUE(f.chain.setAbsent(f.dag(), 0));
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(windowsOf(f.dag(), f.chain)[0], (Window{3, 9, false}));
  // Element 1 is already absent, so there is nothing to change and the call returns false.
  EXPECT_FALSE(f.chain.setAbsent(f.dag(), 1));
}

// ---------------------------------------------------------------------------
// Picker

TEST(PresenceChainPickerTest, DrawsCoverTheGroupsAndTheOtherChainIsNeverTheGivenOne) {
  std::vector<PresenceChain> variable(4);
  std::vector<PresenceChain> uniform(2);
  for (std::uint32_t i = 0; i < 4; ++i) variable[i].intervals = {i};
  // Nodes from 10 upwards tell the second group apart from the first, so a wrong group shows in
  // the node number.
  for (std::uint32_t i = 0; i < 2; ++i) uniform[i].intervals = {10 + i};
  RandomGenerator rng(7);
  PresenceChainPicker picker(variable, uniform, rng);
  std::vector<int> seen(4, 0);
  std::vector<int> seenFirst(6, 0);
  for (int draw = 0; draw < 400; ++draw) {
    // pickChain and pickOtherChain choose among the first group's 4 chains, while
    // pickChainOfFirstGroups numbers both groups in a row, 0 to 3 and then 4 to 5. Index 5 is
    // therefore the second uniform chain, node 11.
    const std::uint32_t a = picker.pickChain();
    ASSERT_LT(a, 4u);
    ++seen[a];
    const std::uint32_t b = picker.pickOtherChain(a);
    ASSERT_LT(b, 4u);
    ASSERT_NE(b, a);
    const std::uint32_t k = picker.pickChainOfFirstGroups();
    ASSERT_LT(k, 6u);
    ++seenFirst[k];
    const std::uint32_t expectedNode = k < 4 ? k : 10 + (k - 4);
    ASSERT_EQ(picker.chainOfFirstGroups(k).intervals, std::vector<std::uint32_t>{expectedNode});
  }
  // Even spreads would be about 100 draws for each of 4 chains and about 67 for each of 6, so
  // these limits catch a neglected chain without demanding exact uniformity.
  for (int n : seen) EXPECT_GT(n, 50);
  for (int n : seenFirst) EXPECT_GT(n, 30);
  // Fewer than two chains: the first, without a draw.
  std::vector<PresenceChain> single(1);
  std::vector<PresenceChain> none;
  RandomGenerator quiet(5);
  PresenceChainPicker small(single, none, quiet);
  EXPECT_EQ(small.pickChain(), 0u);
  EXPECT_EQ(small.pickChainOfFirstGroups(), 0u);
  EXPECT_EQ(quiet.state(), 5u);
}

// ---------------------------------------------------------------------------
// Oracle: random chains under random window operations

struct RandomChainModel {
  // Holds the domains of all chains in one list, indexed by node. If the first chain has 3
  // elements, the second one starts at node 3.
  std::vector<Domain> domains;
  std::vector<PresenceChain> chains;
  std::string description;
};

// Builds 1 to 3 chains of 2 to 7 elements each. A chain is either fixed, with one length shared by
// all its elements, or variable, with a length range drawn for each element.
RandomChainModel randomChains(RandomGenerator& rng) {
  RandomChainModel m;
  const std::uint32_t nbChains = 1 + rng.below(3);
  std::ostringstream os;
  for (std::uint32_t c = 0; c < nbChains; ++c) {
    PresenceChain chain;
    const std::uint32_t n = 2 + rng.below(6);
    const bool fixed = rng.below(2) == 0;
    // Drawn for variable chains too. Moving it into the fixed branch would shift every later draw
    // and so change the models this seed produces.
    const double fixedLength = static_cast<double>(1 + rng.below(5));
    os << "chain " << c << ":";
    for (std::uint32_t i = 0; i < n; ++i) {
      Domain d;
      // Braced initialisers are evaluated from left to right, so the draw order, and with it the
      // generated model, is fixed by the seed.
      d.start = {static_cast<double>(rng.below(10)), static_cast<double>(60 + rng.below(40))};
      d.end = {0, static_cast<double>(70 + rng.below(40))};
      if (fixed) {
        d.length = {fixedLength, fixedLength};
      } else {
        const double lo = static_cast<double>(rng.below(4));
        d.length = {lo, lo + static_cast<double>(rng.below(8))};
      }
      d.presenceMode = kOptional;
      // Must come before the domain is pushed, since the current size is the index that domain
      // will get.
      chain.intervals.push_back(static_cast<std::uint32_t>(m.domains.size()));
      chain.delays.push_back(i + 1 == n ? 0 : static_cast<double>(rng.below(4)));
      m.domains.push_back(d);
      os << " #" << chain.intervals.back() << " s[" << d.start.lo << "," << d.start.hi << "] e[" << d.end.lo << ","
         << d.end.hi << "] l[" << d.length.lo << "," << d.length.hi << "] d" << chain.delays.back();
    }
    os << "\n";
    chain.hasVariableLength = !fixed;
    chain.hasEqualFixedLengths = fixed;
    m.chains.push_back(std::move(chain));
  }
  m.description = os.str();
  return m;
}

// Present windows within their element's bounds; absent elements keep the
// window they had.
::testing::AssertionResult withinBounds(const Dag& dag, const RandomChainModel& m) {
  // Walks every node of the model and not just the edited chain, so a bad write to another chain
  // is caught too.
  for (NodeIndex node = 0; node < m.domains.size(); ++node) {
    const NodeInterval& h = intervalValueOf(dag, node);
    if (!h.tentativePresent()) continue;
    const Domain& d = m.domains[node];
    const double s = h.tentativeStart();
    const double e = h.tentativeEnd();
    // Written as the negation of "all bounds hold", so a NaN start or end counts as out of bounds.
    if (!(s >= d.start.lo && s <= d.start.hi && e >= d.end.lo && e <= d.end.hi && e - s >= d.length.lo &&
          e - s <= d.length.hi)) {
      return ::testing::AssertionFailure() << "#" << node << " holds [" << s << ", " << e << "]";
    }
  }
  return ::testing::AssertionSuccess();
}

// The chain's presences are the prefix 0 .. k and each present window
// starts no earlier than its predecessor's end plus the delay (recomputed
// here, not through the chain's own checks).
::testing::AssertionResult orderedPrefix(const Dag& dag, const PresenceChain& chain, std::int32_t k) {
  const std::vector<Window> ws = windowsOf(dag, chain);
  for (std::uint32_t i = 0; i < ws.size(); ++i) {
    // k = -1 requires every element to be absent.
    if (ws[i].present != (static_cast<std::int32_t>(i) <= k)) {
      return ::testing::AssertionFailure() << "not the prefix 0.." << k << ": " << text(ws);
    }
    // The predecessor is known to be present here: i is at most k, and the loop has already passed
    // i - 1.
    if (i > 0 && ws[i].present && !(ws[i - 1].end + chain.delays[i - 1] <= ws[i].start)) {
      return ::testing::AssertionFailure() << "windows " << i - 1 << " and " << i << " too close: " << text(ws);
    }
  }
  return ::testing::AssertionSuccess();
}

// A consistent start: a random number of windows laid out left to right.
void layOut(Dag& dag, const PresenceChain& chain, RandomGenerator& rng) {
  // Anything from no window to a full chain may be asked for, but fewer may result if an element
  // refuses its window.
  const std::uint32_t wanted = rng.below(chain.size() + 1);
  double t = static_cast<double>(rng.below(10));
  std::int32_t last = -1;
  for (std::uint32_t i = 0; i < wanted; ++i) {
    const NodeIntervalStructure* d = intervalDomainOf(dag.kernel(), chain.intervals[i]);
    // Each window starts at the earliest time its element allows after t and takes the shortest
    // length, which leaves later edits room to move.
    const double s = std::max(t, d->start.lo);
    const double e = s + d->length.lo;
    // Stopping at the first refusal keeps the presences a prefix; skipping the element would leave
    // a hole.
    if (!chain.place(dag, i, s, e)) break;
    last = static_cast<std::int32_t>(i);
    t = e + chain.delays[i] + static_cast<double>(rng.below(3));
  }
  // If nothing was placed, last is -1 and this starts at element 0. The result is ignored because
  // false only means the element was already absent.
  for (std::uint32_t i = static_cast<std::uint32_t>(last + 1); i < chain.size(); ++i) chain.setAbsent(dag, i);
  dag.commit();
}

TEST(PresenceChainOracleTest, OperationsThatSucceedLeaveAPresencePrefixOfOrderedWindows) {
  RandomGenerator rng(20261230);
  std::uint32_t succeeded[3] = {0, 0, 0};
  for (int round = 0; round < 40; ++round) {
    const RandomChainModel m = randomChains(rng);
    // Attaches the generated model to any failure in this round, so the failing chains can be read
    // from the log.
    SCOPED_TRACE("round " + std::to_string(round) + ", model:\n" + m.description);
    Model model(chainSpec(m.domains));
    Dag& dag = *model.dag;
    for (const PresenceChain& chain : m.chains) layOut(dag, chain, rng);
    for (const PresenceChain& chain : m.chains) ASSERT_TRUE(chain.isConsistent(dag));
    for (int step = 0; step < 250; ++step) {
      const PresenceChain& chain = m.chains[rng.below(static_cast<std::uint32_t>(m.chains.size()))];
      const std::int32_t last = chain.lastPresent(dag);
      ASSERT_TRUE(orderedPrefix(dag, chain, last)) << "step " << step << " before";
      const std::vector<Window> before = windowsOf(dag, chain);
      // Times and lengths are drawn without regard to the element's bounds, so refusals are an
      // expected outcome and not an error.
      const double s = static_cast<double>(rng.below(90));
      const double e = s + static_cast<double>(rng.below(9));
      const std::uint32_t op = rng.below(3);
      bool ok = false;
      std::int32_t expectedLast = last;
      // Insertions need a free element behind the prefix. When the drawn operation does not apply,
      // ok stays false and the step ends in a rollback with nothing to undo.
      const bool full = last + 1 == static_cast<std::int32_t>(chain.size());
      if (op == 0 && !full) {
        // There are last + 2 positions: with last = 2 these are 0 to 3, where 3 appends behind the
        // last present window.
        ok = chain.insertAt(dag, rng.below(static_cast<std::uint32_t>(last + 2)), last, s, e);
        expectedLast = last + 1;
      } else if (op == 1 && last >= 0) {
        ok = chain.removeAt(dag, rng.below(static_cast<std::uint32_t>(last + 1)), last);
        expectedLast = last - 1;
      } else if (op == 2 && !full) {
        ok = chain.insertMerged(dag, last, s, e);
        expectedLast = -2;  // read back below: merges shorten the prefix
      }
      // Checked even when the operation failed: a half-done edit may break the order but must not
      // leave a present window outside its bounds.
      ASSERT_TRUE(withinBounds(dag, m)) << "step " << step << ", operation " << op;
      if (ok) {
        ++succeeded[op];
        const std::int32_t now = chain.lastPresent(dag);
        if (expectedLast != -2) {
          ASSERT_EQ(now, expectedLast) << "step " << step << ", operation " << op;
        }
        // A merge adds at most one window and may join several, so only this upper limit is known
        // for it. After either kind of insertion at least one window must be present.
        ASSERT_LE(now, last + 1);
        if (op != 1) {
          ASSERT_GE(now, 0);
        }
        ASSERT_TRUE(orderedPrefix(dag, chain, now)) << "step " << step << ", operation " << op << ", from "
                                                     << text(before) << " with [" << s << ", " << e << "]";
      }
      // Failed operations are always rolled back, since they may have written some windows
      // already. The coin is tossed only after a success, so that edits are both built upon and
      // undone.
      if (ok && rng.below(2) == 0) {
        dag.commit();
      } else {
        dag.rollback();
        // Compares absent windows as well, so rollback must restore start, end and presence
        // exactly.
        ASSERT_EQ(windowsOf(dag, chain), before) << "step " << step << ": rollback";
      }
    }
  }
  // Every operation succeeded often enough for the check to mean something.
  for (std::uint32_t n : succeeded) EXPECT_GT(n, 200u);
}

}  // namespace presence_chain_test
}  // namespace vorlan
