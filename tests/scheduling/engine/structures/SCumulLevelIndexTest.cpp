// The level index of cumul functions: the levels chosen for a height range,
// loading, consuming and lowering capacity (with overloads and infinite
// capacities), placement queries, and random sequences of operations
// against per-time-unit arrays (exact residual and capacity, trees that
// hold every window the residual allows, exact placements).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/structures/SCumulLevelIndex.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace scumul_level_index_test {

using Window = std::pair<std::int64_t, std::int64_t>;
using Pieces = std::vector<SkipList::Piece>;
constexpr std::int64_t kMinusInf = SkipList::kMinusInfinity;
constexpr std::int64_t kPlusInf = SkipList::kPlusInfinity;

void inOrder(const SGapTree& tree, std::uint32_t n, std::vector<Window>& out) {
  if (n == SGapTree::kNone) return;
  inOrder(tree, tree.nodes[n].left, out);
  out.emplace_back(tree.nodes[n].start, tree.nodes[n].end);
  inOrder(tree, tree.nodes[n].right, out);
}

std::vector<Window> windows(const SGapTree& tree) {
  std::vector<Window> out;
  inOrder(tree, tree.root, out);
  return out;
}

Pieces pieces(const SkipList& list) { return Pieces(list.begin(), list.end()); }

// An index with its own random state.
struct Index {
  // The index is given the address of seed, so seed is declared first: members are initialised in
  // declaration order, and the value 3 is in place before the constructor of index runs.
  Index() : index(&seed, 8) {}
  std::uint32_t seed = 3;
  SCumulLevelIndex index;
};

struct Profile {
  explicit Profile(std::int64_t initial) : list(&seed, initial, 8) {}
  std::uint32_t seed = 5;
  SkipList list;
};

struct LevelCase {
  std::int64_t lo, hi;
  std::vector<std::int64_t> thresholds;
};

TEST(SCumulLevelIndexTest, LevelsOfAHeightRange) {
  // Ranges of up to ten heights get one level per height, as 0..9 does. Wider ones get levels that
  // spread out towards the top, and a value may occur twice, like 4 in 0..100. A range with hi
  // below lo has no level, and the last row has to stop at kPlusInf without stepping past it.
  const std::vector<LevelCase> cases = {
      {0, 5, {0, 1, 2, 3, 4, 5}},
      {0, 100, {0, 1, 2, 4, 4, 8, 16, 32, 64}},
      {10, 20, {10, 11, 12, 14, 14, 18}},
      {0, 1000, {0, 1, 2, 4, 8, 16, 32, 64, 128, 256}},
      {7, 7, {7}},
      {0, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {5, 2, {}},
      {kPlusInf - 3, kPlusInf, {kPlusInf - 3, kPlusInf - 2, kPlusInf - 1, kPlusInf}},
  };
  for (const LevelCase& lc : cases) {
    Index x;
    x.index.buildLevels(lc.lo, lc.hi);
    EXPECT_EQ(x.index.thresholds, lc.thresholds) << lc.lo << ".." << lc.hi;
    ASSERT_EQ(x.index.trees.size(), lc.thresholds.size());
    for (const SGapTree& tree : x.index.trees) {
      EXPECT_EQ(windows(tree), (std::vector<Window>{{kMinusInf, kPlusInf}}));
      EXPECT_EQ(tree.minLength, 1);
    }
  }
}

TEST(SCumulLevelIndexTest, ConsumingCutsTheLevelsItPassesBelow) {
  Index x;
  x.index.buildLevels(1, 3);
  Profile three(3);
  x.index.load(three.list);
  // The levels are 1, 2 and 3. On [10, 20) the residual falls from 3 to 1, which still reaches
  // level 1 but no longer 2 or 3, so trees[1] and trees[2] are cut and trees[0] keeps all of time.
  EXPECT_TRUE(x.index.consume(10, 20, 2));
  EXPECT_EQ(pieces(x.index.residual), (Pieces{{kMinusInf, 10, 3}, {10, 20, 1}, {20, kPlusInf, 3}}));
  EXPECT_EQ(pieces(x.index.capacity), (Pieces{{kMinusInf, kPlusInf, 3}}));
  EXPECT_EQ(windows(x.index.trees[0]), (std::vector<Window>{{kMinusInf, kPlusInf}}));
  EXPECT_EQ(windows(x.index.trees[1]), (std::vector<Window>{{kMinusInf, 10}, {20, kPlusInf}}));
  EXPECT_EQ(windows(x.index.trees[2]), (std::vector<Window>{{kMinusInf, 10}, {20, kPlusInf}}));
  EXPECT_EQ(x.index.findEarliest(0, 5, 5, 2), 0);
  EXPECT_EQ(x.index.findEarliest(8, 13, 5, 2), 20);
  EXPECT_EQ(x.index.findEarliest(8, 13, 5, 1), 8);
  // A pulse that only needs to end by 10 fits before the cut.
  EXPECT_EQ(x.index.findEarliest(2, 10, 8, 3), 2);
  EXPECT_EQ(x.index.findEarliest(3, 11, 8, 3), 20);
  // A pulse of length 0 needs room only up to the end it must reach; placed
  // at that end it covers nothing.
  EXPECT_EQ(x.index.findEarliest(12, 15, 0, 2), 15);
  // Each start from 5 to 11 would still cover time 11, where only 1 is left, so the answer is 12
  // although it lies inside the cut. With the end at 9, as in the next query, the cut is not
  // reached and 5 stands.
  EXPECT_EQ(x.index.findEarliest(5, 12, 0, 2), 12);
  EXPECT_EQ(x.index.findEarliest(5, 9, 0, 2), 5);
}

TEST(SCumulLevelIndexTest, OverloadAnswersFalseAndKeepsTheSubtraction) {
  Index x;
  x.index.buildLevels(1, 4);
  Profile four(4);
  x.index.load(four.list);
  EXPECT_TRUE(x.index.consume(0, 10, 3));
  // The first pulse leaves 1 on [0, 10). This one takes 2 from [5, 15): 1 - 2 = -1 up to 10 and 4
  // - 2 = 2 after it. The subtraction is finished over the whole span despite the false answer.
  EXPECT_FALSE(x.index.consume(5, 15, 2));
  EXPECT_EQ(x.index.residual.valueAt(7), -1);
  EXPECT_EQ(x.index.residual.valueAt(12), 2);
  EXPECT_EQ(x.index.findEarliest(0, 1, 1, 1), 0);
  EXPECT_EQ(x.index.findEarliest(4, 6, 2, 1), 10);
  // Nothing to use is never an overload, even over a negative residual.
  EXPECT_TRUE(x.index.consume(5, 5, 9));
}

TEST(SCumulLevelIndexTest, ZeroHeightAndEmptyQueriesAnswerTheStart) {
  Index x;
  x.index.buildLevels(2, 5);
  Profile none(0);
  x.index.load(none.list);
  ASSERT_EQ(x.index.trees[0].root, SGapTree::kNone);
  EXPECT_EQ(x.index.findEarliest(4, 9, 5, 0), 4);
  EXPECT_EQ(x.index.findEarliest(4, 4, 0, 3), 4);
  EXPECT_EQ(x.index.findEarliest(4, 9, 5, 3), SCumulLevelIndex::kNoStart);
  // A height below every level is answered from the residual alone.
  Profile one(1);
  x.index.load(one.list);
  EXPECT_EQ(x.index.findEarliest(4, 9, 5, 1), 4);
}

TEST(SCumulLevelIndexTest, LoweringToAFunctionConsumesWhatTheCapacityLoses) {
  SModel model;
  // The closing step at 20 only ends the function: outside [0, 20) it sets no limit, and its 0 is
  // not taken as a capacity.
  SConstantFunction* three = model.createConstantFunction({{{0, 3}, {20, 0}}});
  SConstantFunction* one = model.createConstantFunction({{{0, 1}, {20, 0}}});
  Index x;
  x.index.buildLevels(1, 5);
  Profile five(5);
  x.index.load(five.list);
  ASSERT_TRUE(x.index.consume(0, 10, 2));
  // The range [-5, 30) reaches beyond the function, so just [0, 20) is lowered. Capacity goes from
  // 5 to 3 and the loss of 2 is taken from the residual: 3 - 2 = 1 under the pulse, 5 - 2 = 3
  // beside it.
  EXPECT_TRUE(x.index.lowerToFunction(-5, 30, *three));
  EXPECT_EQ(pieces(x.index.capacity), (Pieces{{kMinusInf, 0, 5}, {0, 20, 3}, {20, kPlusInf, 5}}));
  EXPECT_EQ(pieces(x.index.residual), (Pieces{{kMinusInf, 0, 5}, {0, 10, 1}, {10, 20, 3}, {20, kPlusInf, 5}}));
  EXPECT_EQ(x.index.findEarliest(0, 4, 4, 2), 10);
  // Down to 1 the pulse of 2 overloads; the capacity is lowered anyway.
  EXPECT_FALSE(x.index.lowerToFunction(0, 20, *one));
  EXPECT_EQ(x.index.capacity.valueAt(15), 1);
  EXPECT_EQ(x.index.residual.valueAt(5), -1);
}

TEST(SCumulLevelIndexTest, InfiniteCapacityAbsorbsAndIsCappedWhenLowered) {
  SModel model;
  SConstantFunction* four = model.createConstantFunction({{{0, 4}, {10, 0}}});
  Index x;
  x.index.buildLevels(1, 3);
  Profile open(kPlusInf);
  open.list.assign(20, 30, 2);
  x.index.load(open.list);
  ASSERT_TRUE(x.index.consume(0, 25, 1));
  // The infinite part stays infinite; the finite part is a plain sum.
  EXPECT_EQ(x.index.residual.valueAt(5), kPlusInf);
  EXPECT_EQ(x.index.residual.valueAt(22), 1);
  EXPECT_FALSE(x.index.consume(0, 25, 2));
  EXPECT_EQ(x.index.residual.valueAt(5), kPlusInf);
  Index y;
  y.index.buildLevels(1, 3);
  y.index.load(open.list);
  ASSERT_TRUE(y.index.consume(0, 5, 3));
  EXPECT_TRUE(y.index.lowerToFunction(0, 10, *four));
  EXPECT_EQ(y.index.capacity.valueAt(3), 4);
  // An infinite residual keeps no record of the pulse of 3 consumed before, so lowering to 4
  // leaves a residual of 4, not 4 - 3 = 1.
  EXPECT_EQ(y.index.residual.valueAt(3), 4);
  EXPECT_EQ(y.index.residual.valueAt(15), kPlusInf);
  // A finite residual next to the top of the encoding saturates to it.
  Profile high(kPlusInf - 1);
  Index z;
  z.index.buildLevels(0, 2);
  z.index.load(high.list);
  // A negative height gives capacity back. Adding 10 to kPlusInf - 1 would pass the top, so the
  // result is held at kPlusInf and from then on reads as infinite.
  ASSERT_TRUE(z.index.consume(0, 5, -10));
  EXPECT_EQ(z.index.residual.valueAt(2), kPlusInf);
}

// --- oracle ---------------------------------------------------------------------

constexpr std::int64_t kSpan = 24;

// Per-unit levels: index t + 1 for t in [-1, kSpan], index 0 standing for
// every time before 0 and index kSpan + 1 for every time from kSpan on.
struct Levels {
  std::vector<std::int64_t> v;
  std::int64_t at(std::int64_t t) const { return v[static_cast<std::size_t>(std::clamp<std::int64_t>(t + 1, 0, kSpan + 1))]; }
  // Writes are not clamped as reads are: t has to lie in [-1, kSpan], and writing at either end
  // changes all the time on that side. The random test writes to 0..kSpan - 1 only.
  std::int64_t& ref(std::int64_t t) { return v[static_cast<std::size_t>(t + 1)]; }
};

std::string describe(const Levels& l) {
  std::ostringstream out;
  for (std::int64_t x : l.v) out << " " << x;
  return out.str();
}

// Every window of tree holds [t, t + 1] for the times whose residual
// reaches the level; when exact, no other time.
void checkTree(const SCumulLevelIndex& index, std::size_t i, const Levels& residual, bool exact,
               const std::string& trace) {
  const std::vector<Window> ws = windows(index.trees[i]);
  for (std::int64_t t = -3; t < kSpan + 3; ++t) {
    const bool held = std::any_of(ws.begin(), ws.end(), [t](const Window& w) { return w.first <= t && t + 1 <= w.second; });
    const bool reaches = residual.at(t) >= index.thresholds[i];
    // A missing window would make a query skip a start that fits, so it is an error in both modes.
    // A surplus one is accepted unless exact is set, as long as the placements still match
    // scanEarliest.
    if (reaches) {
      ASSERT_TRUE(held) << "level " << index.thresholds[i] << " misses " << t << trace;
    } else if (exact) {
      ASSERT_FALSE(held) << "level " << index.thresholds[i] << " holds " << t << trace;
    }
  }
}

// Tries each start from s on and asks for room over [x, max(e, x + length)). From kSpan on the
// residual is constant, so later starts bring nothing new, except that a length of 0 makes the
// span empty at x = e. The largest e used is 21 + 6 + 4 = 31, well below the limit of 64.
std::int64_t scanEarliest(const Levels& residual, std::int64_t s, std::int64_t e, std::int64_t length, std::int64_t h) {
  if (h == 0 || s == e) return s;
  for (std::int64_t x = s; x < kSpan + 40; ++x) {
    bool fits = true;
    for (std::int64_t t = x; t < std::max(e, x + length) && fits; ++t) fits = residual.at(t) >= h;
    if (fits) return x;
  }
  return SCumulLevelIndex::kNoStart;
}

TEST(SCumulLevelIndexTest, RandomOperationsMatchPerTimeUnitArrays) {
  std::mt19937_64 rng(29108);
  SModel model;
  for (int round = 0; round < 300; ++round) {
    // Levels start at 3 or lower and end at 23 or lower, while heights run from 0 to 8, so a query
    // can fall below the lowest level, on a level, between two levels or above the highest one.
    std::uniform_int_distribution<int> value(0, 25), change(0, 2), lo(0, 3), width(0, 20), height(0, 8),
        time(0, static_cast<int>(kSpan) - 1), slack(0, 4), length(0, 6);
    Levels capacity;
    std::int64_t level = value(rng);
    for (std::int64_t i = 0; i <= kSpan + 1; ++i) {
      if (change(rng) == 0) level = value(rng);
      capacity.v.push_back(level);
    }
    Profile profile(0);
    profile.list.reset(capacity.at(-1));
    // The reset gives the value before time 0. The last assignment stretches to kPlusInf because
    // the last array entry stands for all time from kSpan on.
    for (std::int64_t t = 0; t <= kSpan; ++t) profile.list.assign(t, t == kSpan ? kPlusInf : t + 1, capacity.at(t));
    Index x;
    const std::int64_t low = lo(rng);
    x.index.buildLevels(low, low + width(rng));
    x.index.load(profile.list);
    Levels residual = capacity;
    std::ostringstream trace;
    trace << "\nlevels " << x.index.thresholds.front() << ".." << x.index.thresholds.back() << "\ncapacity"
          << describe(capacity);
    for (std::size_t i = 0; i < x.index.trees.size(); ++i) checkTree(x.index, i, residual, true, trace.str());
    for (int step = 0; step < 12; ++step) {
      const int kind = std::uniform_int_distribution<int>(0, 4)(rng);
      if (kind <= 2) {
        // Equal ends are possible, such as a = 5 and b = 5: nothing is subtracted and true is
        // expected. A height of 0 over a time already below 0 is expected to answer false.
        std::int64_t a = time(rng), b = time(rng) + 1;
        if (b < a) std::swap(a, b);
        const std::int64_t h = height(rng);
        bool expected = true;
        for (std::int64_t t = a; t < b; ++t) {
          residual.ref(t) -= h;
          if (residual.at(t) < 0) expected = false;
        }
        trace << "\nconsume(" << a << ", " << b << ", " << h << ")";
        ASSERT_EQ(x.index.consume(a, b, h), expected) << trace.str();
      } else if (kind == 3) {
        // A constant function over [x0, L) lowering the capacity on [a, b).
        std::vector<std::pair<std::int64_t, std::int64_t>> steps;
        std::int64_t pos = std::uniform_int_distribution<int>(0, 3)(rng);
        const std::int64_t end = std::uniform_int_distribution<int>(static_cast<int>(pos) + 1, static_cast<int>(kSpan))(rng);
        while (pos < end) {
          steps.emplace_back(pos, value(rng));
          pos = std::min(end, pos + 1 + slack(rng));
        }
        // Closes the function at end. Its value 0 is not applied, so the lookup of w stops one
        // step before the last.
        steps.emplace_back(end, 0);
        SConstantFunction* f = model.createConstantFunction({steps});
        const std::int64_t a = time(rng) - 3, b = a + 1 + time(rng);
        trace << "\nlowerToFunction(" << a << ", " << b << ", " << f->print(true) << ")";
        bool expected = true;
        // The change goes into a copy because after an overload the residual is no longer
        // compared. The capacity is updated in place, since it has to match whether or not the
        // answer is false.
        Levels nextResidual = residual;
        for (std::int64_t t = std::max<std::int64_t>(a, 0); t < std::min(b, end); ++t) {
          std::int64_t w = -1;
          for (std::size_t k = 0; k + 1 < steps.size(); ++k) {
            if (steps[k].first <= t && t < steps[k + 1].first) w = steps[k].second;
          }
          // Skips times before the first step, where w is still -1, and times where the function
          // is not lower, since this operation does not raise a capacity. Otherwise the loss goes
          // to the residual: capacity 7, w 4 and residual 5 leave 5 - 3 = 2.
          if (w < 0 || w >= capacity.at(t)) continue;
          nextResidual.ref(t) -= capacity.at(t) - w;
          if (nextResidual.at(t) < 0) expected = false;
          capacity.ref(t) = w;
        }
        const bool got = x.index.lowerToFunction(a, b, *f);
        ASSERT_EQ(got, expected) << trace.str();
        for (std::int64_t t = -2; t < kSpan + 2; ++t) {
          ASSERT_EQ(x.index.capacity.valueAt(t), capacity.at(t)) << "capacity at " << t << trace.str();
        }
        // After an overload the rest of the residual is left as it was.
        if (!got) break;
        residual = nextResidual;
      } else {
        const std::int64_t s = time(rng) - 2, len = length(rng), e = s + len + slack(rng), h = height(rng);
        trace << "\nfindEarliest(" << s << ", " << e << ", " << len << ", " << h << ")";
        ASSERT_EQ(x.index.findEarliest(s, e, len, h), scanEarliest(residual, s, e, len, h)) << trace.str();
      }
      for (std::int64_t t = -2; t < kSpan + 2; ++t) {
        ASSERT_EQ(x.index.residual.valueAt(t), residual.at(t)) << "residual at " << t << trace.str();
      }
      for (std::size_t i = 0; i < x.index.trees.size(); ++i) checkTree(x.index, i, residual, false, trace.str());
    }
  }
}

}  // namespace scumul_level_index_test
}  // namespace vorlan
