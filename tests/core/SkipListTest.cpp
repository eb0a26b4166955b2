/*
 * Exercises a step function over the 64-bit integers, kept as half-open pieces between two
 * infinities. Tables of edits and of function-with-function operations compare return values and
 * toString() with exact expectations. Other tests replay the generator that picks node heights,
 * which shows when a node is recycled and when a new one is drawn. A last randomized run applies
 * the same edits to the list and to a plain array of cells and compares the two after each step.
 * Each list advances a caller-owned random state through a pointer, so that state must outlive the
 * list.
 */
#include "core/SkipList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan {
namespace skip_list_test {

using Piece = SkipList::Piece;

constexpr std::int64_t kPlus = SkipList::kPlusInfinity;
constexpr std::int64_t kMinus = SkipList::kMinusInfinity;
// kMinus is -(2^63 - 1), so this is the one integer below minus infinity. As a range start it acts
// like kMinus; as a stored value it stays distinct, although it prints as -oo.
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

static_assert(std::bidirectional_iterator<SkipList::PieceIterator>);

// The braces pick the iterator-range constructor, since two iterators are not two Pieces.
std::vector<Piece> piecesOf(const SkipList& list) { return {list.begin(), list.end()}; }

// ---------------------------------------------------------------------------
// Text

TEST(SkipListTest, FormatExtendedInt) {
  // Up to a distance of 9 from an infinity the text is an offset from it; at distance 10 the plain
  // digits return. The raw number is streamed on failure because several values can share the text
  // -oo.
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {kPlus, "+oo"},           {kPlus - 1, "+oo-1"},     {kPlus - 9, "+oo-9"},
      {kPlus - 10, "9223372036854775797"},                {kMinus, "-oo"},
      {kInt64Min, "-oo"},       {kMinus + 1, "-oo+1"},    {kMinus + 9, "-oo+9"},
      {kMinus + 10, "-9223372036854775797"},              {0, "0"},
      {-42, "-42"},             {123456789, "123456789"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatExtendedInt(c.value), c.text) << c.value;
}

// ---------------------------------------------------------------------------
// Edit scenarios with their exact texts

enum class Edit { kAssign, kAdd, kSubtract, kCapAt, kRaiseTo };

struct Step {
  Edit edit;
  // The range is [a, b), and v is the assigned value, the addend, the subtrahend, the upper bound
  // or the lower bound, depending on edit.
  std::int64_t a, b, v;
  bool result;
  // EditScenarios skips the text check when this is nullptr; the pool test further down compares
  // it unconditionally, so each of its steps needs a text.
  const char* text;  // expected toString() after the step
};

bool apply(SkipList& list, const Step& s) {
  switch (s.edit) {
    case Edit::kAssign: return list.assign(s.a, s.b, s.v);
    case Edit::kAdd: return list.add(s.a, s.b, s.v);
    case Edit::kSubtract: return list.subtract(s.a, s.b, s.v);
    case Edit::kCapAt: return list.capAt(s.a, s.b, s.v);
    case Edit::kRaiseTo: return list.raiseTo(s.a, s.b, s.v);
  }
  // Not reached for the five enumerators; it only keeps control from running off the end of a
  // function that returns a value.
  return false;
}

// The steps of a scenario run in order on one list, so each expected text builds on all the steps
// before it.
struct Scenario {
  const char* name;
  std::int64_t initial;
  std::vector<Step> steps;
};

// Runs each scenario on a fresh list and checks the return value, the text and the internal
// structure after every step, so a failure points to the first edit that went wrong and not to its
// later effects.
TEST(SkipListTest, EditScenarios) {
  using enum Edit;
  // What the return value means differs by edit. assign, capAt and raiseTo report whether the
  // function changed. add reports true for any non-empty range, even with a delta of 0 or when all
  // values are already saturated, while subtract with 0 reports false. Empty and reversed ranges
  // give false throughout. The infinities clamp but do not absorb: +oo plus -3 is +oo-3, and -oo
  // minus kInt64Min is -(2^63 - 1) + 2^63 = 1. A cap of kPlus - 1 counts as no cap at all.
  const Scenario scenarios[] = {
      {"assign, repeat, merge to the end", 0,
       {{kAssign, 5, 10, 3, true, "{ [-oo,5):0, [5,10):3, [10,+oo):0 }"},
        {kAssign, 5, 10, 3, false, "{ [-oo,5):0, [5,10):3, [10,+oo):0 }"},
        {kAssign, 10, kPlus, 3, true, "{ [-oo,5):0, [5,+oo):3 }"},
        {kAssign, 7, kPlus, 3, false, "{ [-oo,5):0, [5,+oo):3 }"},
        {kAssign, 0, 5, 3, true, "{ [-oo,0):0, [0,+oo):3 }"},
        {kAssign, kMinus, kPlus, 4, true, "{ [-oo,+oo):4 }"}}},
      {"assign splits and rejoins a piece", 0,
       {{kAssign, 0, 10, 1, true, "{ [-oo,0):0, [0,10):1, [10,+oo):0 }"},
        {kAssign, 3, 6, 2, true, "{ [-oo,0):0, [0,3):1, [3,6):2, [6,10):1, [10,+oo):0 }"},
        {kAssign, 3, 6, 1, true, "{ [-oo,0):0, [0,10):1, [10,+oo):0 }"},
        {kAssign, -5, 20, 0, true, "{ [-oo,+oo):0 }"}}},
      {"assign over several breakpoints", 0,
       {{kAssign, 0, 2, 1, true, nullptr},
        {kAssign, 4, 6, 2, true, nullptr},
        {kAssign, 8, 10, 3, true, "{ [-oo,0):0, [0,2):1, [2,4):0, [4,6):2, [6,8):0, [8,10):3, [10,+oo):0 }"},
        {kAssign, 1, 9, 3, true, "{ [-oo,0):0, [0,1):1, [1,10):3, [10,+oo):0 }"},
        {kAssign, 0, 10, 0, true, "{ [-oo,+oo):0 }"}}},
      {"ranges starting below minus infinity or empty", 0,
       {{kAssign, kInt64Min, 0, 7, true, "{ [-oo,0):7, [0,+oo):0 }"},
        {kAssign, 4, 4, 1, false, "{ [-oo,0):7, [0,+oo):0 }"},
        {kAdd, 9, 2, 1, false, "{ [-oo,0):7, [0,+oo):0 }"},
        {kCapAt, 5, 5, -1, false, "{ [-oo,0):7, [0,+oo):0 }"},
        {kRaiseTo, 5, 1, 9, false, "{ [-oo,0):7, [0,+oo):0 }"}}},
      {"add and its inverse", 0,
       {{kAdd, 0, 10, 2, true, "{ [-oo,0):0, [0,10):2, [10,+oo):0 }"},
        {kAdd, 0, 10, -2, true, "{ [-oo,+oo):0 }"},
        {kAdd, 0, 0, 5, false, "{ [-oo,+oo):0 }"},
        {kAdd, 3, 8, 0, true, "{ [-oo,+oo):0 }"}}},
      {"add merges at both ends", 0,
       {{kAssign, 0, 5, 1, true, nullptr},
        {kAssign, 10, 15, 1, true, "{ [-oo,0):0, [0,5):1, [5,10):0, [10,15):1, [15,+oo):0 }"},
        {kAdd, 5, 10, 1, true, "{ [-oo,0):0, [0,15):1, [15,+oo):0 }"},
        {kSubtract, 0, 15, 1, true, "{ [-oo,+oo):0 }"},
        {kSubtract, 0, 15, 0, false, "{ [-oo,+oo):0 }"}}},
      {"add saturates at the infinities", kPlus - 1,
       {{kAdd, 0, 10, 5, true, "{ [-oo,0):+oo-1, [0,10):+oo, [10,+oo):+oo-1 }"},
        {kAdd, kMinus, kPlus, 1, true, "{ [-oo,+oo):+oo }"},
        {kAdd, 2, 4, -3, true, "{ [-oo,2):+oo, [2,4):+oo-3, [4,+oo):+oo }"},
        {kAssign, kMinus, kPlus, kMinus + 1, true, "{ [-oo,+oo):-oo+1 }"},
        {kAdd, 0, 10, -2, true, "{ [-oo,0):-oo+1, [0,10):-oo, [10,+oo):-oo+1 }"},
        {kAdd, 5, 20, -1, true, "{ [-oo,0):-oo+1, [0,20):-oo, [20,+oo):-oo+1 }"},
        {kAdd, 0, 20, -1, true, "{ [-oo,0):-oo+1, [0,20):-oo, [20,+oo):-oo+1 }"}}},
      {"subtracting the smallest value", kMinus,
       {{kSubtract, 0, 10, kInt64Min, true, "{ [-oo,0):-oo, [0,10):1, [10,+oo):-oo }"},
        {kAdd, kMinus, kPlus, kInt64Min, true, "{ [-oo,+oo):-oo }"}}},
      {"cap", kPlus,
       {{kCapAt, kMinus, kPlus, kPlus - 1, false, "{ [-oo,+oo):+oo }"},
        {kCapAt, 0, 10, kPlus - 2, true, "{ [-oo,0):+oo, [0,10):+oo-2, [10,+oo):+oo }"},
        {kCapAt, 0, 10, kPlus - 2, false, "{ [-oo,0):+oo, [0,10):+oo-2, [10,+oo):+oo }"},
        {kCapAt, 5, 15, 4, true, "{ [-oo,0):+oo, [0,5):+oo-2, [5,15):4, [15,+oo):+oo }"}}},
      {"cap merges neighbouring pieces", 0,
       {{kAssign, 0, 4, 5, true, nullptr},
        {kAssign, 4, 8, 2, true, nullptr},
        {kAssign, 8, 12, 6, true, nullptr},
        {kAssign, 12, 14, 1, true, "{ [-oo,0):0, [0,4):5, [4,8):2, [8,12):6, [12,14):1, [14,+oo):0 }"},
        {kCapAt, kMinus, kPlus, 2, true, "{ [-oo,0):0, [0,12):2, [12,14):1, [14,+oo):0 }"}}},
      {"raise", 0,
       {{kAssign, 0, 10, 5, true, nullptr},
        {kRaiseTo, kMinus, kPlus, 3, true, "{ [-oo,0):3, [0,10):5, [10,+oo):3 }"},
        {kRaiseTo, 0, 10, 5, false, "{ [-oo,0):3, [0,10):5, [10,+oo):3 }"},
        {kRaiseTo, 8, 12, 6, true, "{ [-oo,0):3, [0,8):5, [8,12):6, [12,+oo):3 }"}}},
  };
  for (const Scenario& scenario : scenarios) {
    // A fixed seed per scenario makes the node heights, and with them the shape of the list, the
    // same in every run.
    std::uint32_t state = 7;
    SkipList list(&state, scenario.initial, 8);
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      EXPECT_EQ(apply(list, step), step.result) << scenario.name << ", step " << i;
      if (step.text) {
        EXPECT_EQ(list.toString(), step.text) << scenario.name << ", step " << i;
      }
      // checkInvariants() returns a description of the first problem or an empty string. The text
      // alone could look right while links between the nodes are broken.
      EXPECT_EQ(list.checkInvariants(), "") << scenario.name << ", step " << i;
    }
  }
}

TEST(SkipListTest, NewListIsConstantEverywhere) {
  std::uint32_t state = 1;
  SkipList list(&state, -6, 4);
  EXPECT_EQ(list.toString(), "{ [-oo,+oo):-6 }");
  // valueAt() accepts every 64-bit argument: kInt64Min reads the first piece and kPlus the last,
  // although pieces are half-open and end before +oo.
  for (std::int64_t t : {kInt64Min, kMinus, std::int64_t{0}, kPlus - 1, kPlus}) EXPECT_EQ(list.valueAt(t), -6) << t;
  EXPECT_EQ(piecesOf(list), (std::vector<Piece>{{kMinus, kPlus, -6}}));
}

// ---------------------------------------------------------------------------
// Functions combined with functions

struct FunctionCase {
  const char* name;
  // f and g each start constant and then receive their assigns in order, so later triples
  // overwrite earlier ones where they overlap.
  std::int64_t fInitial;
  std::vector<std::array<std::int64_t, 3>> fAssigns;  // {a, b, v}
  std::int64_t gInitial;
  std::vector<std::array<std::int64_t, 3>> gAssigns;
  // Called as (f.*op)(g): only f is changed, and result and text describe f afterwards.
  bool (SkipList::*op)(const SkipList&);
  bool result;
  const char* text;
};

TEST(SkipListTest, FunctionOperations) {
  // minWith skips the pieces of g at or above kPlus - 1, and maxWith those at or below kMinus + 1.
  // So f = +oo stays +oo against g = +oo-1, and an f of kInt64Min stays put against kMinus + 1. In
  // the addFunction case the overlap [5,10) gives 2 + 3 = 5 and [10,15) gives 1 + 3 = 4.
  // addFunction with an all-zero g reports false.
  const FunctionCase cases[] = {
      {"min with", 5, {}, 9, {{0, 4, 1}, {6, 8, 7}}, &SkipList::minWith, true, "{ [-oo,0):5, [0,4):1, [4,+oo):5 }"},
      {"min ignores g near plus infinity", kPlus, {}, kPlus - 1, {{0, 5, 3}}, &SkipList::minWith, true,
       "{ [-oo,0):+oo, [0,5):3, [5,+oo):+oo }"},
      {"min without effect", 0, {}, kPlus - 1, {{0, 5, 3}}, &SkipList::minWith, false, "{ [-oo,+oo):0 }"},
      {"max with", 5, {}, 0, {{0, 4, 8}, {6, 8, 2}}, &SkipList::maxWith, true, "{ [-oo,0):5, [0,4):8, [4,+oo):5 }"},
      {"max ignores g near minus infinity", kMinus, {}, kMinus + 1, {{0, 5, -3}}, &SkipList::maxWith, true,
       "{ [-oo,0):-oo, [0,5):-3, [5,+oo):-oo }"},
      {"max ignores the smallest value", kInt64Min, {}, kMinus + 1, {}, &SkipList::maxWith, false,
       "{ [-oo,+oo):-oo }"},
      {"add function", 1, {{0, 10, 2}}, 0, {{5, 15, 3}}, &SkipList::addFunction, true,
       "{ [-oo,0):1, [0,5):2, [5,10):5, [10,15):4, [15,+oo):1 }"},
      {"add zero function", 1, {{0, 10, 2}}, 0, {}, &SkipList::addFunction, false,
       "{ [-oo,0):1, [0,10):2, [10,+oo):1 }"},
      {"copy", 1, {{0, 10, 2}}, 4, {{3, 6, -1}, {8, kPlus, 0}}, &SkipList::copyFrom, true,
       "{ [-oo,3):4, [3,6):-1, [6,8):4, [8,+oo):0 }"},
  };
  for (const FunctionCase& c : cases) {
    std::uint32_t state = 3;
    SkipList f(&state, c.fInitial, 4);
    // Both lists draw heights from the same state. That changes only their inner shape, never the
    // values expected here.
    SkipList g(&state, c.gInitial, 4);
    for (const auto& [a, b, v] : c.fAssigns) f.assign(a, b, v);
    for (const auto& [a, b, v] : c.gAssigns) g.assign(a, b, v);
    EXPECT_EQ((f.*c.op)(g), c.result) << c.name;
    EXPECT_EQ(f.toString(), c.text) << c.name;
    EXPECT_EQ(f.checkInvariants(), "") << c.name;
  }
}

// The argument is the list being changed, so an operation must not read back a value it has just
// written or lose its place while editing. Adding f to itself has to double each value exactly
// once: 1, 2 and -4 become 2, 4 and -8. min and max with itself change nothing and report false,
// whereas copyFrom reports true even then.
TEST(SkipListTest, FunctionOperationsWithItself) {
  std::uint32_t state = 3;
  SkipList f(&state, 1, 2);
  f.assign(0, 10, 2);
  f.assign(20, 30, -4);
  EXPECT_TRUE(f.addFunction(f));
  EXPECT_EQ(f.toString(), "{ [-oo,0):2, [0,10):4, [10,20):2, [20,30):-8, [30,+oo):2 }");
  EXPECT_FALSE(f.minWith(f));
  EXPECT_FALSE(f.maxWith(f));
  EXPECT_TRUE(f.copyFrom(f));
  EXPECT_EQ(f.toString(), "{ [-oo,0):2, [0,10):4, [10,20):2, [20,30):-8, [30,+oo):2 }");
  EXPECT_EQ(f.checkInvariants(), "");
}

// ---------------------------------------------------------------------------
// Queries

TEST(SkipListTest, ArgMaxOverTakesTheFirstMaximum) {
  std::uint32_t state = 5;
  SkipList list(&state, 0, 8);
  list.assign(0, 5, 3);
  list.assign(5, 7, 1);
  list.assign(7, 9, 3);
  // The list is 3 on [0,5), 1 on [5,7), 3 on [7,9) and 0 elsewhere. The answer is the first point
  // inside the range that reaches the maximum, so [2,10) gives 2, the range start, and not 0 where
  // the piece begins; [5,20) gives 7. A start below minus infinity is raised to kMinus, and an
  // empty or reversed range returns a.
  const struct {
    std::int64_t a, b, expected;
  } cases[] = {
      {2, 10, 2}, {-4, 20, 0}, {5, 20, 7}, {6, 8, 7}, {9, 12, 9}, {kMinus, kPlus, 0}, {kInt64Min, -1, kMinus},
      {5, 5, 5},  {8, 3, 8},
  };
  for (const auto& c : cases) EXPECT_EQ(list.argMaxOver(c.a, c.b), c.expected) << c.a << ", " << c.b;
}

// An empty range yields the neutral element of each operation, +oo for min and -oo for max, so
// combining it with other results has no effect.
TEST(SkipListTest, MinAndMaxOverEmptyRanges) {
  std::uint32_t state = 5;
  SkipList list(&state, 4, 0);
  EXPECT_EQ(list.minOver(3, 3), kPlus);
  EXPECT_EQ(list.maxOver(3, 2), kMinus);
  EXPECT_EQ(list.minOver(3, 4), 4);
  // After the start is raised to kMinus, this range still holds one point and is therefore not
  // empty.
  EXPECT_EQ(list.maxOver(kInt64Min, kMinus + 1), 4);
}

// The integral comes back as two words of a 128-bit two's complement number. The whole axis is
// 2^64 - 2 wide, which already exceeds 64-bit signed arithmetic before any value is multiplied in.
TEST(SkipListTest, IntegralIsExactIn128Bits) {
  const struct {
    const char* name;
    std::int64_t value;
    std::int64_t a, b;
    // The low word comes first. For 3 over [0, +oo) the area is 3 * (2^63 - 1) = 2^64 + 2^63 - 3,
    // hence high 1 and low 2^63 - 3. Negative areas are sign-extended, so -12 has a high word of
    // all ones.
    std::uint64_t low, high;
  } cases[] = {
      {"constant 3 over [0, 4)", 3, 0, 4, 12, 0},
      {"negative", -3, 0, 4, static_cast<std::uint64_t>(-12), ~std::uint64_t{0}},
      {"empty range", 3, 4, 4, 0, 0},
      {"to plus infinity", 3, 0, kPlus, 0x7FFF'FFFF'FFFF'FFFDu, 1},
      // -(2^64 - 2)
      {"whole axis, -1", -1, kMinus, kPlus, 2, ~std::uint64_t{0}},
      // (2^63 - 1)(2^64 - 2) = 2^127 - 2^65 + 2
      {"whole axis, plus infinity", kPlus, kMinus, kPlus, 2, 0x7FFF'FFFF'FFFF'FFFEu},
      // -2^63 (2^64 - 2) = -2^127 + 2^64
      {"whole axis, smallest value", kInt64Min, kInt64Min, kPlus, 0, 0x8000'0000'0000'0001u},
  };
  for (const auto& c : cases) {
    std::uint32_t state = 9;
    SkipList list(&state, c.value, 1);
    const std::array<std::uint64_t, 2> words = list.integral(c.a, c.b);
    EXPECT_EQ(words[0], c.low) << c.name;
    EXPECT_EQ(words[1], c.high) << c.name;
  }
}

TEST(SkipListTest, IntegralAddsPartialPieces) {
  std::uint32_t state = 9;
  SkipList list(&state, 1, 4);
  list.assign(0, 10, 5);
  list.assign(10, 20, -2);
  // [-3, 0): 3 * 1, [0, 10): 50, [10, 15): -10
  EXPECT_EQ(list.integral(-3, 15), (std::array<std::uint64_t, 2>{43, 0}));
  // A range strictly inside one piece: one unit at -2.
  EXPECT_EQ(list.integral(12, 13), (std::array<std::uint64_t, 2>{static_cast<std::uint64_t>(-2), ~std::uint64_t{0}}));
}

TEST(SkipListTest, PieceIteration) {
  std::uint32_t state = 11;
  SkipList list(&state, 0, 4);
  list.assign(0, 10, 1);
  list.assign(20, kPlus, 2);
  const std::vector<Piece> expected = {{kMinus, 0, 0}, {0, 10, 1}, {10, 20, 0}, {20, kPlus, 2}};
  EXPECT_EQ(piecesOf(list), expected);

  // A point inside a piece finds the piece that contains it, and from there the iterator can move
  // both ways.
  SkipList::PieceIterator it = list.pieceAt(15);
  EXPECT_EQ(*it, (Piece{10, 20, 0}));
  EXPECT_EQ(*std::prev(it), (Piece{0, 10, 1}));
  EXPECT_EQ(*std::next(it), (Piece{20, kPlus, 2}));
  EXPECT_EQ(std::next(it, 2), list.end());
  // end() has to be decrementable, since the backward walk in compare() starts from it.
  EXPECT_EQ(*std::prev(list.end()), (Piece{20, kPlus, 2}));
  // Points beyond the ends are mapped to the outermost pieces, and a breakpoint belongs to the
  // piece it starts: 10 finds [10,20) and not [0,10).
  EXPECT_EQ(*list.pieceAt(kInt64Min), (Piece{kMinus, 0, 0}));
  EXPECT_EQ(*list.pieceAt(kPlus), (Piece{20, kPlus, 2}));
  EXPECT_EQ(*list.pieceAt(10), (Piece{10, 20, 0}));
}

// ---------------------------------------------------------------------------
// Heights and the node pool

constexpr std::uint32_t lcgStep(std::uint32_t s) { return s * 1664525u + 1013904223u; }

// Maps a state to [0, 1). The product is formed in 64 bits, and after the shift it is at most 2^31
// - 2, so the quotient stays below 1. For s = 2^31 the shifted product is 1073741823, and dividing
// by 2147483647 gives a double just under one half.
double drawAsDouble(std::uint32_t s) {
  return static_cast<double>((static_cast<std::uint64_t>(s) * 2147483647u) >> 32) / 2147483647.0;
}

// The state after drawing `heights` node heights: each height takes one
// draw per level, stopping at a draw of at least one half (in single
// precision) or after the 24th level.
std::uint32_t afterHeightDraws(std::uint32_t state, std::size_t heights) {
  // Zero heights return the state unchanged, which is how the callers express that no draw is
  // expected.
  for (std::size_t i = 0; i < heights; ++i) {
    for (int levels = 1;; ++levels) {
      state = lcgStep(state);
      // The level limit is tested after a draw, so a node of full height costs 24 draws and not
      // 23. Draws of 0.3, 0.1 and 0.7 make one height of three levels.
      if (static_cast<float>(drawAsDouble(state)) >= 0.5f || levels >= 24) break;
    }
  }
  return state;
}

// The first breakpoint takes one of the n pooled nodes, so construction costs n heights and not n
// + 1, and even a pool of one satisfies allFromPool().
TEST(SkipListTest, ConstructionDrawsOneHeightPerPooledNode) {
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{1000}}) {
    for (std::uint32_t seed : {0u, 12345u, 0xFFFFFFFFu}) {
      std::uint32_t state = seed;
      SkipList list(&state, 3, n);
      EXPECT_EQ(state, afterHeightDraws(seed, n)) << n << " nodes, seed " << seed;
      EXPECT_TRUE(list.allFromPool());
      EXPECT_EQ(list.checkInvariants(), "");
    }
  }
}

TEST(SkipListTest, EmptyPoolDrawsTheFirstBreakpointsHeight) {
  std::uint32_t state = 77;
  SkipList list(&state, 3, 0);
  // With no pool the node for the first breakpoint is created separately and still needs a height,
  // hence one height and a false allFromPool().
  EXPECT_EQ(state, afterHeightDraws(77, 1));
  EXPECT_FALSE(list.allFromPool());
  EXPECT_EQ(list.toString(), "{ [-oo,+oo):3 }");
}

TEST(SkipListTest, HeightsStopAtTwentyFourLevels) {
  // From this state the next 25 draws are all below one half.
  const std::uint32_t seed = 2636936750u;
  std::uint32_t s = seed;
  for (int i = 0; i < 25; ++i) {
    s = lcgStep(s);
    // Confirms the premise about the seed. If the generator or the scaling changes, this stops the
    // test before it can pass without ever reaching the limit.
    ASSERT_LT(static_cast<float>(drawAsDouble(s)), 0.5f) << "draw " << i;
  }
  std::uint32_t state = seed;
  SkipList list(&state, 0, 1);
  std::uint32_t expected = seed;
  // Steps the generator directly instead of calling afterHeightDraws(), so the limit of 24 is
  // checked independently of that helper.
  for (int i = 0; i < 24; ++i) expected = lcgStep(expected);
  EXPECT_EQ(state, expected);
  EXPECT_EQ(list.checkInvariants(), "");
}

TEST(SkipListTest, HeightDrawIsComparedInSinglePrecision) {
  // The first draw from this state is just below one half in double precision
  // but rounds to one half in single precision, so the height stops at one
  // level; the second draw would have stopped too late at two.
  const std::uint32_t seed = 2801121056u;
  // Both halves of the premise are asserted: the draw lies below one half as a double and equals
  // one half as a float. Without both, the two ways of comparing would agree and the test would
  // show nothing.
  ASSERT_LT(drawAsDouble(lcgStep(seed)), 0.5);
  ASSERT_EQ(static_cast<float>(drawAsDouble(lcgStep(seed))), 0.5f);
  std::uint32_t state = seed;
  SkipList list(&state, 0, 1);
  EXPECT_EQ(state, lcgStep(seed));
}

TEST(SkipListTest, EditsDrawOnlyWhenThePoolIsExhausted) {
  std::uint32_t state = 99;
  SkipList list(&state, 0, 1);  // the one pooled node holds the first breakpoint
  std::uint32_t expected = afterHeightDraws(99, 1);
  ASSERT_EQ(state, expected);
  ASSERT_TRUE(list.allFromPool());

  const struct {
    Step step;
    // Counts the node heights drawn, not generator steps; one height may take up to 24 steps. It
    // is also the number of nodes the step needs beyond those already free.
    int draws;
  } steps[] = {
      {{Edit::kAssign, 5, 10, 3, true, "{ [-oo,5):0, [5,10):3, [10,+oo):0 }"}, 2},  // both allocated
      {{Edit::kAssign, 5, 10, 0, true, "{ [-oo,+oo):0 }"}, 0},                      // two free nodes
      {{Edit::kAdd, 20, 30, 1, true, "{ [-oo,20):0, [20,30):1, [30,+oo):0 }"}, 0},  // both reused
      // The breakpoint at 30 merges away before the one at 40 is needed.
      {{Edit::kAdd, 30, 40, 1, true, "{ [-oo,20):0, [20,40):1, [40,+oo):0 }"}, 0},
      // The breakpoint at 20 is dropped before the one at 30 is needed.
      {{Edit::kCapAt, kMinus, 30, 0, true, "{ [-oo,30):0, [30,40):1, [40,+oo):0 }"}, 0},
      {{Edit::kAdd, 50, 60, 1, true, "{ [-oo,30):0, [30,40):1, [40,50):0, [50,60):1, [60,+oo):0 }"}, 2},
      {{Edit::kAssign, 40, kPlus, 0, true, "{ [-oo,30):0, [30,40):1, [40,+oo):0 }"}, 0},
      // Frees the breakpoint at 40 and takes two: two free nodes before, one after.
      {{Edit::kAssign, 35, 45, 2, true, "{ [-oo,30):0, [30,35):1, [35,45):2, [45,+oo):0 }"}, 0},
      {{Edit::kSubtract, 70, 80, 1, true, "{ [-oo,30):0, [30,35):1, [35,45):2, [45,70):0, [70,80):-1, [80,+oo):0 }"},
       1},
  };
  // State, free nodes and function all carry over between steps. The comparison of states
  // therefore also proves that nodes released by a merge are available before the same edit asks
  // for a new one.
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(apply(list, steps[i].step), steps[i].step.result) << "step " << i;
    EXPECT_EQ(list.toString(), steps[i].step.text) << "step " << i;
    // The expected state advances from its own previous value and not from state, so a surplus
    // draw in one step cannot be hidden by the next.
    expected = afterHeightDraws(expected, steps[i].draws);
    EXPECT_EQ(state, expected) << "step " << i;
  }
  EXPECT_FALSE(list.allFromPool());
  EXPECT_EQ(list.checkInvariants(), "");
}

TEST(SkipListTest, EnoughPooledNodesNeedNoDraw) {
  std::uint32_t state = 99;
  // Five nodes are exactly enough: one for the first breakpoint and four for those at 5, 10, 20
  // and 30.
  SkipList list(&state, 0, 5);
  const std::uint32_t afterConstruction = state;
  list.assign(5, 10, 3);
  list.assign(20, 30, 3);
  SkipList other(&state, 1, 0);
  // Building other draws one height from the shared state, so the baseline for the remaining edits
  // has to be taken again here.
  const std::uint32_t afterOther = state;
  // Shrinks the list to a single piece and returns the surplus nodes, which then serve the two
  // breakpoints of the next assign.
  list.copyFrom(other);
  list.assign(1, 2, 3);
  list.capAt(0, 100, 1);
  EXPECT_EQ(afterConstruction, afterHeightDraws(99, 5));
  EXPECT_EQ(state, afterOther);
  EXPECT_TRUE(list.allFromPool());
}

TEST(SkipListTest, WorksLongAfterThePoolRunsOut) {
  std::uint32_t state = 4;
  SkipList list(&state, 0, 0);
  // Each unit interval gets a value from 1 to 5 and is followed by a gap of 0, so no neighbours
  // merge and 4000 breakpoints are added to the first one.
  for (std::int64_t i = 0; i < 2000; ++i) list.assign(2 * i, 2 * i + 1, i % 5 + 1);
  EXPECT_EQ(list.valueAt(2 * 1234), 1234 % 5 + 1);
  EXPECT_EQ(list.valueAt(2 * 1234 + 1), 0);
  EXPECT_EQ(list.checkInvariants(), "");
  list.reset(2);
  EXPECT_EQ(list.toString(), "{ [-oo,+oo):2 }");
  const std::uint32_t afterReset = state;
  // These adds need at most 2000 breakpoints, fewer than the 4000 that reset() released, so no
  // height may be drawn.
  for (std::int64_t i = 0; i < 1000; ++i) list.add(3 * i, 3 * i + 2, 1);
  EXPECT_EQ(state, afterReset);  // all recycled
  EXPECT_EQ(list.checkInvariants(), "");
}

// ---------------------------------------------------------------------------
// Brute-force oracle: random edits on breakpoints in [0, kSpan], compared with
// a plain array of the function's value on unit cells.

constexpr std::int64_t kSpan = 12;
// Random breakpoints are limited to 0..kSpan and the infinities, so an edit covers a cell entirely
// or not at all, and one value per cell is enough to describe the function.
constexpr int kCells = kSpan + 2;  // [-oo, 0), [0, 1), ..., [kSpan - 1, kSpan), [kSpan, +oo)

// Cell 0 is [-oo, 0) and cell i is [i - 1, i); the last one, cell 13, is [12, +oo).
std::int64_t cellStart(int i) { return i == 0 ? kMinus : i - 1; }
std::int64_t cellEnd(int i) { return i == kCells - 1 ? kPlus : i; }

// Reference for the list: update() changes cells one at a time without merging, and pieces()
// derives the merged form only for comparison.
struct Model {
  std::vector<std::int64_t> cells;

  explicit Model(std::int64_t v) : cells(kCells, v) {}

  // Applies f to every cell inside [a, b); true when a cell changed.
  bool update(std::int64_t a, std::int64_t b, const std::function<std::int64_t(int, std::int64_t)>& f) {
    bool changed = false;
    for (int i = 0; i < kCells; ++i) {
      // Takes only cells that lie wholly inside the range. An empty or reversed range contains
      // none, so update() then returns false.
      if (cellStart(i) < std::max(a, kMinus) || cellEnd(i) > b) continue;
      const std::int64_t v = f(i, cells[i]);
      changed |= v != cells[i];
      cells[i] = v;
    }
    return changed;
  }

  std::vector<Piece> pieces() const {
    // Starts with one piece over the whole axis. Each change of value cuts the last piece short
    // and opens a new one up to +oo, so the pieces cover the axis without gaps. Cells 0, 3, 3, 0,
    // 0, ... give [-oo,0):0, [0,2):3, [2,+oo):0.
    std::vector<Piece> result{{kMinus, kPlus, cells[0]}};
    for (int i = 1; i < kCells; ++i) {
      if (cells[i] == cells[i - 1]) continue;
      result.back().end = cellStart(i);
      result.push_back({cellStart(i), kPlus, cells[i]});
    }
    return result;
  }

  std::vector<int> cellsIn(std::int64_t a, std::int64_t b) const {
    std::vector<int> result;
    for (int i = 0; i < kCells; ++i) {
      // Tests overlap where update() tests containment; for the points drawn here both select the
      // same cells, and none when b is not above a.
      if (cellEnd(i) > std::max(a, kMinus) && cellStart(i) < b) result.push_back(i);
    }
    return result;
  }
};

// Adding 0 touches nothing, not even a value below minus infinity.
std::int64_t clampedSum(std::int64_t v, __int128 c) {
  if (c == 0) return v;
  // The sum is formed in 128 bits because both operands can be near 2^63. Clamping to kMinus means
  // that a non-zero delta never yields kInt64Min: kMinus plus -1 stays kMinus.
  const __int128 s = v + c;
  return s > kPlus ? kPlus : s < kMinus ? kMinus : static_cast<std::int64_t>(s);
}

// Source of all random choices for one seed. Edits and queries draw from the same engine, so
// adding or removing a draw anywhere changes everything that follows it in that run.
class Oracle {
public:
  explicit Oracle(unsigned seed) : rng_(seed) {}

  std::int64_t point() {
    // Of twelve outcomes one gives the lower end, a quarter of those kInt64Min, and one gives +oo.
    // The other ten are finite breakpoints, so a and b often coincide or come reversed, which
    // tests empty ranges too.
    switch (uniform(0, 11)) {
      case 0: return uniform(0, 3) == 0 ? kInt64Min : kMinus;
      case 1: return kPlus;
      default: return uniform(0, kSpan);
    }
  }

  std::int64_t value() {
    static constexpr std::int64_t kExtremes[] = {kPlus, kPlus - 1, kMinus, kMinus + 1, kInt64Min};
    // Ordinary values span only -2..2, so neighbouring pieces often become equal and have to
    // merge; one draw in ten is an extreme.
    return uniform(0, 9) == 0 ? kExtremes[uniform(0, 4)] : uniform(-2, 2);
  }

  std::int64_t delta() {
    // Large enough to hit the clamping soon: adding 2^62 twice to 0 gives 2^63, which is already
    // above kPlus.
    static constexpr std::int64_t kLarge[] = {kPlus, kInt64Min, std::int64_t{1} << 62, -(std::int64_t{1} << 62)};
    return uniform(0, 9) == 0 ? kLarge[uniform(0, 3)] : uniform(-2, 2);
  }

  std::int64_t uniform(std::int64_t lo, std::int64_t hi) {
    // Both bounds are inclusive. The mapping from engine to value is left to the standard library,
    // so a seed reproduces a run only with the same implementation.
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
  }

private:
  std::mt19937_64 rng_;
};

std::string show(std::int64_t v) { return formatExtendedInt(v); }

// Everything observable about f, compared with the model; empty when equal.
std::string compare(const SkipList& f, const Model& m, Oracle& oracle) {
  std::ostringstream out;
  // Comes first because the walks and queries below follow the links that it verifies.
  if (std::string fault = f.checkInvariants(); !fault.empty()) return "invariant: " + fault;
  const std::vector<Piece> pieces = piecesOf(f);
  if (pieces != m.pieces()) {
    out << "pieces " << f.toString() << ", model cells";
    for (std::int64_t v : m.cells) out << ' ' << show(v);
    return out.str();
  }
  // Back links, read backwards through the public walk.
  std::vector<Piece> backwards;
  // Decrements before reading, as end() has no piece of its own, and stops once begin() has been
  // read.
  for (auto it = f.end(); it != f.begin();) backwards.push_back(*--it);
  std::reverse(backwards.begin(), backwards.end());
  if (backwards != pieces) return "backward walk differs";

  for (int i = 0; i < kCells; ++i) {
    if (f.valueAt(cellStart(i)) != m.cells[i]) return "valueAt " + show(cellStart(i));
  }
  if (f.valueAt(kPlus) != m.cells.back() || f.valueAt(kInt64Min) != m.cells.front()) return "valueAt at the ends";

  for (int q = 0; q < 4; ++q) {
    const std::int64_t a = oracle.point(), b = oracle.point();
    const std::vector<int> cells = m.cellsIn(a, b);
    // These starting values are also the expected answers for an empty range, where argMaxOver()
    // returns a unchanged, even if a is kInt64Min.
    std::int64_t lo = kPlus, hi = kMinus, arg = a;
    __int128 sum = 0;
    bool first = true;
    for (int i : cells) {
      const std::int64_t v = m.cells[i];
      lo = std::min(lo, v);
      // The strict comparison keeps the first maximum. The position is the start of the cell, or
      // the start of the range if that lies later.
      if (first || v > hi) arg = std::max(std::max(a, kMinus), cellStart(i));
      // The first cell replaces hi outright, because a stored kInt64Min lies below the initial
      // kMinus and would otherwise be lost.
      hi = first ? v : std::max(hi, v);
      first = false;
      // Widened before subtracting, since the distance between the infinities does not fit in 64
      // bits.
      sum += static_cast<__int128>(v) * (static_cast<__int128>(std::min(b, cellEnd(i))) -
                                         std::max<__int128>(std::max(a, kMinus), cellStart(i)));
    }
    if (cells.empty()) hi = kMinus;
    // The conversion to unsigned keeps the two's complement bits, which are then split into a low
    // and a high word as integral() returns them.
    const auto bits = static_cast<unsigned __int128>(sum);
    const std::array<std::uint64_t, 2> words{static_cast<std::uint64_t>(bits), static_cast<std::uint64_t>(bits >> 64)};
    const std::string range = "[" + show(a) + ", " + show(b) + ")";
    if (f.minOver(a, b) != lo) return "minOver" + range;
    if (f.maxOver(a, b) != hi) return "maxOver" + range;
    if (f.argMaxOver(a, b) != arg) return "argMaxOver" + range + " gave " + show(f.argMaxOver(a, b));
    if (f.integral(a, b) != words) return "integral" + range;
  }
  return {};
}

TEST(SkipListTest, MatchesBruteForceOracle) {
  for (unsigned seed = 0; seed < 60; ++seed) {
    Oracle oracle(seed);
    std::uint32_t state = seed;
    const std::int64_t initial = oracle.value();
    SkipList f(&state, initial, seed % 5);  // small pools: most runs outgrow them
    SkipList g(&state, 0, seed % 3);
    Model fm(initial), gm(0);
    // Keeps each operation as text, so that a failure prints the whole sequence leading up to it.
    std::vector<std::string> log{"f = " + show(initial)};

    for (int step = 0; step < 150; ++step) {
      const std::int64_t a = oracle.point(), b = oracle.point();
      std::ostringstream op;
      bool got = false, want = false;
      // The ranges of kind set the weights: 0-3 assign, 4-5 add, 6 subtract, 7 cap, 8 raise, 9
      // reset, 10-11 edit g, and 12-16 combine or copy whole functions.
      const int kind = static_cast<int>(oracle.uniform(0, 16));
      const bool self = oracle.uniform(0, 7) == 0;
      // A copy, so the operand keeps its values from before the step even when f is combined with
      // itself.
      const Model source = self ? fm : gm;
      const SkipList& other = self ? f : g;
      if (kind <= 3) {
        const std::int64_t v = oracle.value();
        op << "assign(" << show(a) << ", " << show(b) << ", " << show(v) << ")";
        got = f.assign(a, b, v);
        want = fm.update(a, b, [&](int, std::int64_t) { return v; });
      } else if (kind <= 6) {
        const std::int64_t c = oracle.delta();
        const bool sub = kind == 6;
        op << (sub ? "subtract(" : "add(") << show(a) << ", " << show(b) << ", " << c << ")";
        got = sub ? f.subtract(a, b, c) : f.add(a, b, c);
        // Negated in 128 bits, because the negative of kInt64Min is 2^63 and has no 64-bit signed
        // form.
        const __int128 d = sub ? -static_cast<__int128>(c) : c;
        fm.update(a, b, [&](int, std::int64_t v) { return clampedSum(v, d); });
        // The result of update() is ignored here: add reports any non-empty range, whether or not
        // a value moved, and subtract does the same except for a zero operand.
        want = std::max(a, kMinus) < b && !(sub && c == 0);
      } else if (kind <= 8) {
        const std::int64_t c = oracle.value();
        const bool cap = kind == 7;
        op << (cap ? "capAt(" : "raiseTo(") << show(a) << ", " << show(b) << ", " << show(c) << ")";
        got = cap ? f.capAt(a, b, c) : f.raiseTo(a, b, c);
        // A cap at or above kPlus - 1 leaves the model untouched and want false. raiseTo has no
        // matching exception, unlike maxWith.
        if (!cap || c < kPlus - 1) {
          want = fm.update(a, b, [&](int, std::int64_t v) { return cap ? std::min(v, c) : std::max(v, c); });
        }
      } else if (kind == 9) {
        const std::int64_t v = oracle.value();
        op << "reset(" << show(v) << ")";
        f.reset(v);
        fm = Model(v);
      } else if (kind <= 11) {
        const std::int64_t v = oracle.value();
        op << "g.assign(" << show(a) << ", " << show(b) << ", " << show(v) << ")";
        g.assign(a, b, v);
        gm.update(a, b, [&](int, std::int64_t) { return v; });
        // The results of edits to g are not compared; g itself is checked against gm after the
        // step.
        got = want = false;
      } else if (kind == 12) {
        op << (self ? "f.addFunction(f)" : "f.addFunction(g)");
        got = f.addFunction(other);
        // True as soon as the operand has a non-zero value somewhere, even if saturation leaves f
        // unchanged.
        want = std::any_of(source.cells.begin(), source.cells.end(), [](std::int64_t v) { return v != 0; });
        fm.update(kMinus, kPlus, [&](int i, std::int64_t v) { return clampedSum(v, source.cells[i]); });
      } else if (kind == 13) {
        op << (self ? "f.minWith(f)" : "f.minWith(g)");
        got = f.minWith(other);
        want = fm.update(kMinus, kPlus, [&](int i, std::int64_t v) {
          return source.cells[i] < kPlus - 1 ? std::min(v, source.cells[i]) : v;
        });
      } else if (kind == 14) {
        op << (self ? "f.maxWith(f)" : "f.maxWith(g)");
        got = f.maxWith(other);
        want = fm.update(kMinus, kPlus, [&](int i, std::int64_t v) {
          return source.cells[i] > kMinus + 1 ? std::max(v, source.cells[i]) : v;
        });
      } else if (kind == 15) {
        op << (self ? "f.copyFrom(f)" : "f.copyFrom(g)");
        got = f.copyFrom(other);
        want = true;
        fm = source;
      } else {
        op << "g.copyFrom(f)";
        g.copyFrom(f);
        gm = fm;
        got = want = false;
      }
      op << " -> " << got;
      log.push_back(op.str());

      // The return value is judged first, and compare() runs only if it matches. g is then checked
      // as well, which also shows that operations on f left their operand alone.
      std::string problem = got != want ? "result should be " + std::to_string(want) : compare(f, fm, oracle);
      if (problem.empty() && piecesOf(g) != gm.pieces()) problem = "g differs: " + g.toString();
      if (problem.empty()) problem = g.checkInvariants();
      if (!problem.empty()) {
        std::ostringstream all;
        for (const std::string& line : log) all << "  " << line << '\n';
        // FAIL() returns from the test body, so the first mismatch ends all seeds and the printed
        // log stays limited to one run.
        FAIL() << "seed " << seed << ", step " << step << ": " << problem << "\nafter:\n" << all.str()
               << "f = " << f.toString();
      }
    }
  }
}

}  // namespace
}  // namespace vorlan
