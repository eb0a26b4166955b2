// The gap tree: cuts, insertions and erasures against a sorted vector of
// ranges, the AVL and longest-length invariants after every operation, and
// the two placement queries against a scan of the ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/engine/structures/SGapTree.h"

namespace vorlan {
namespace sgap_tree_test {

using Range = std::pair<std::int64_t, std::int64_t>;
constexpr std::int64_t kMinusInf = SGapTree::kMinusInfinity;
constexpr std::int64_t kPlusInf = SGapTree::kPlusInfinity;

// The linked ranges in symmetric order.
void gapInOrder(const SGapTree& tree, std::uint32_t n, std::vector<Range>& out) {
  if (n == SGapTree::kNone) return;
  gapInOrder(tree, tree.nodes[n].left, out);
  out.emplace_back(tree.nodes[n].start, tree.nodes[n].end);
  gapInOrder(tree, tree.nodes[n].right, out);
}

std::vector<Range> gapRanges(const SGapTree& tree) {
  std::vector<Range> out;
  gapInOrder(tree, tree.root, out);
  return out;
}

// Checks parent links, heights, balance and maxLength below n; returns the
// height (-1 for none) and appends the first fault to fault.
int gapCheck(const SGapTree& tree, std::uint32_t n, std::uint32_t parent, std::string& fault) {
  // A missing child counts as -1, so a leaf comes out with height 0.
  if (n == SGapTree::kNone) return -1;
  const SGapTreeNode& node = tree.nodes[n];
  if (node.parent != parent && fault.empty()) fault = "bad parent at node " + std::to_string(n);
  const int hl = gapCheck(tree, node.left, n, fault);
  const int hr = gapCheck(tree, node.right, n, fault);
  if (std::abs(hl - hr) > 1 && fault.empty()) fault = "unbalanced node " + std::to_string(n);
  if (static_cast<int>(node.height) != std::max(hl, hr) + 1 && fault.empty()) {
    fault = "wrong height at node " + std::to_string(n);
  }
  std::int64_t longest = SGapTree::ownLength(node.start, node.end);
  // The children's stored maxLength can be used here because the two recursive calls above have
  // already checked it.
  if (node.left != SGapTree::kNone) longest = std::max(longest, tree.nodes[node.left].maxLength);
  if (node.right != SGapTree::kNone) longest = std::max(longest, tree.nodes[node.right].maxLength);
  if (longest != node.maxLength && fault.empty()) fault = "wrong maxLength at node " + std::to_string(n);
  return std::max(hl, hr) + 1;
}

// An empty answer means that no fault was found. The structure is checked first, then the order of
// the ranges: touching ranges such as [0, 50] and [50, 90] pass, and so does a range whose start
// equals its end.
std::string gapFault(const SGapTree& tree) {
  std::string fault;
  gapCheck(tree, tree.root, SGapTree::kNone, fault);
  const std::vector<Range> ranges = gapRanges(tree);
  for (std::size_t i = 0; i < ranges.size() && fault.empty(); ++i) {
    if (ranges[i].second < ranges[i].first) fault = "empty range stored";
    if (i > 0 && ranges[i - 1].second > ranges[i].first) fault = "ranges overlap or are out of order";
  }
  return fault;
}

// The cut on the vector of ranges: the pieces keep the cut points and stay
// only when their length reaches minLength.
bool modelRemove(std::vector<Range>& ranges, std::int64_t lo, std::int64_t hi, std::int64_t minLength) {
  // Only a range that holds all of [lo, hi] can be cut; if there is none, the vector stays as it
  // was and the answer is false. With lo equal to hi the cut removes no time but splits: [40, 60]
  // cut at 50 becomes [40, 50] and [50, 60].
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    // This has to be a copy, since the erase below would change what a reference to ranges[i]
    // sees.
    const auto [s, e] = ranges[i];
    if (s > lo || hi > e) continue;
    std::vector<Range> pieces;
    // Both s and e can be infinities, so the differences are taken in 128 bits, where they cannot
    // overflow.
    const __int128 leftLength = static_cast<__int128>(lo) - s;
    const __int128 rightLength = static_cast<__int128>(e) - hi;
    if (lo != kMinusInf && leftLength >= minLength) pieces.emplace_back(s, lo);
    if (hi != kPlusInf && rightLength >= minLength) pieces.emplace_back(hi, e);
    // The pieces go in at the index of the range they replace, which keeps the vector sorted. For
    // [10, 30] cut by [12, 26] with minLength 3, the left piece has length 2 and goes, while the
    // right one has 4 and stays.
    ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(i));
    ranges.insert(ranges.begin() + static_cast<std::ptrdiff_t>(i), pieces.begin(), pieces.end());
    return true;
  }
  return false;
}

std::int64_t gapSatAdd(std::int64_t a, std::int64_t b) {
  return static_cast<__int128>(a) + b > kPlusInf ? kPlusInf : a + b;
}

// Earliest: a range holding s serves s when it reaches e; a later range
// serves its start when it holds the task from there.
std::int64_t bruteEarliest(const std::vector<Range>& ranges, std::int64_t s, std::int64_t e, std::int64_t length,
                           std::int64_t& rangeEnd) {
  for (const auto& [start, end] : ranges) {
    if (start <= s) {
      // There is no length test for s itself: the callers pass an e of at least s + length, so
      // reaching e is enough.
      if (e <= end) {
        rangeEnd = end;
        return s;
      }
    } else if (std::max(e, gapSatAdd(start, length)) <= end && SGapTree::ownLength(start, end) >= length) {
      // The length is compared as well because a sum capped at kPlusInf could pass the end test
      // for a range that is too short. With [20, kPlusInf], s = 5, e = 13 and length 8, the needed
      // end is max(13, 28) = 28 and the answer is 20.
      rangeEnd = end;
      return start;
    }
  }
  return kPlusInf;
}

// Latest: a range reaching e serves s when it holds s; an earlier range
// serves the time before its end.
std::int64_t bruteLatest(const std::vector<Range>& ranges, std::int64_t s, std::int64_t e, std::int64_t& rangeEnd) {
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    const auto [start, end] = *it;
    // A range that ends before e can give at most end - 1, and nothing later than s. With
    // [kMinusInf, 10] and [20, kPlusInf], s = 15 and e = 16, the later range gives 15, which is
    // before its start, and the earlier one gives min(15, 9) = 9.
    const std::int64_t t = e > end ? std::min(s, end - 1) : s;
    if (t >= start) {
      rangeEnd = end;
      return t;
    }
  }
  return kMinusInf;
}

std::string gapText(const std::vector<Range>& ranges) {
  std::ostringstream out;
  for (const auto& [s, e] : ranges) out << "[" << s << "," << e << "] ";
  return out.str();
}

TEST(SGapTreeTest, NewTreeHoldsAllOfTime) {
  SGapTree tree;
  EXPECT_EQ(gapRanges(tree), (std::vector<Range>{{kMinusInf, kPlusInf}}));
  EXPECT_EQ(tree.nodes[tree.root].maxLength, kPlusInf);
  EXPECT_EQ(tree.minLength, 1);
}

TEST(SGapTreeTest, CutFromAllOfTimeThenPlace) {
  SGapTree tree;
  ASSERT_TRUE(tree.removeRange(10, 20));
  EXPECT_EQ(gapRanges(tree), (std::vector<Range>{{kMinusInf, 10}, {20, kPlusInf}}));
  EXPECT_EQ(gapFault(tree), "");
  std::int64_t out = 0;
  EXPECT_EQ(tree.findEarliest(tree.root, 5, 13, 8, out), 20);
  EXPECT_EQ(out, kPlusInf);
  EXPECT_EQ(tree.findEarliest(tree.root, 0, 2, 2, out), 0);
  EXPECT_EQ(out, 10);
  EXPECT_EQ(tree.findLatest(tree.root, 15, 16, out), 9);
  EXPECT_EQ(out, 10);
  EXPECT_EQ(tree.findLatest(tree.root, 25, 26, out), 25);
  EXPECT_EQ(out, kPlusInf);
}

TEST(SGapTreeTest, CutsDropShortPiecesAndRefuseSpanningCuts) {
  struct Case {
    std::int64_t minLength;
    std::int64_t lo, hi;
    bool answer;
    std::vector<Range> after;
  };
  // Piece lengths are plain differences here: [10, 12] counts 2, enough for minLength 2 but not
  // for 3. A refused cut leaves both ranges as they were.
  const std::vector<Case> cases = {
      {1, 10, 20, true, {{20, 30}, {40, 50}}},   // left piece of length 0 dropped
      {1, 25, 30, true, {{10, 25}, {40, 50}}},   // right piece of length 0 dropped
      {1, 12, 28, true, {{10, 12}, {28, 30}, {40, 50}}},
      {3, 12, 26, true, {{26, 30}, {40, 50}}},   // [10, 12] is too short
      {3, 12, 28, true, {{40, 50}}},             // both pieces too short
      {2, 12, 28, true, {{10, 12}, {28, 30}, {40, 50}}},
      {1, 10, 30, true, {{40, 50}}},             // the whole range goes
      {1, 25, 45, false, {{10, 30}, {40, 50}}},  // spans two ranges
      {1, 31, 39, false, {{10, 30}, {40, 50}}},  // in no range
  };
  for (const Case& c : cases) {
    SGapTree tree;
    tree.clear();
    tree.insert(SGapTree::kNone, 10, 30);
    tree.insert(tree.root, 40, 50);
    tree.minLength = c.minLength;
    EXPECT_EQ(tree.removeRange(c.lo, c.hi), c.answer) << c.lo << " " << c.hi;
    EXPECT_EQ(gapRanges(tree), c.after) << c.lo << " " << c.hi;
    EXPECT_EQ(gapFault(tree), "");
  }
}

TEST(SGapTreeTest, EmptyTreeAnswersTheInfinities) {
  SGapTree tree;
  tree.clear();
  std::int64_t out = 7;
  EXPECT_FALSE(tree.removeRange(0, 1));
  EXPECT_EQ(tree.findEarliest(tree.root, 0, 1, 1, out), kPlusInf);
  EXPECT_EQ(tree.findLatest(tree.root, 0, 1, out), kMinusInf);
  // The initial 7 survives: a query that finds nothing leaves out alone, so out has a meaning only
  // after a successful query.
  EXPECT_EQ(out, 7);
}

TEST(SGapTreeTest, IncreasingInsertionsStayWithinTheAvlBound) {
  SGapTree tree;
  tree.clear();
  for (std::int64_t i = 0; i < 1000; ++i) tree.insert(tree.root, 10 * i, 10 * i + 5);
  EXPECT_EQ(gapFault(tree), "");
  EXPECT_EQ(gapRanges(tree).size(), 1000u);
  // A leaf has height 0, so height + 1 counts the levels. 1.44 * log2(1000) + 1 is about 15.35,
  // and the cast makes the bound 15.
  EXPECT_LE(tree.nodes[tree.root].height + 1, static_cast<std::uint32_t>(1.44 * std::log2(1000.0) + 1));
}

TEST(SGapTreeTest, CollectOverlappingListsTheMeetingRangesInOrder) {
  SGapTree tree;
  tree.clear();
  for (std::int64_t i = 0; i < 20; ++i) tree.insert(tree.root, 10 * i, 10 * i + 5);
  std::vector<std::uint32_t> out;
  tree.collectOverlapping(tree.root, 5, 31, out);  // meets [10,15], [20,25], [30,35]; [0,5] only touches
  std::vector<Range> seen;
  for (std::uint32_t n : out) seen.emplace_back(tree.nodes[n].start, tree.nodes[n].end);
  EXPECT_EQ(seen, (std::vector<Range>{{10, 15}, {20, 25}, {30, 35}}));
}

TEST(SGapTreeTest, SetStartAndEndMoveOneEndAndKeepLongestLengths) {
  SGapTree tree;
  tree.clear();
  for (std::int64_t i = 0; i < 8; ++i) tree.insert(tree.root, 100 * i, 100 * i + 10);
  // The eighth insertion after clear sits at index 7 of tree.nodes, which is how this test
  // addresses [700, 710].
  const std::uint32_t last = 7;
  tree.setEnd(last, 790);
  // ownLength counts both ends, so [700, 790] has 790 - 700 + 1 = 91, and the change has to travel
  // up to the root.
  EXPECT_EQ(tree.nodes[tree.root].maxLength, 91);
  EXPECT_EQ(gapFault(tree), "");
  tree.setStart(last, 791);
  // Moving the start past the end empties the range, which the node shows as start 1 and end -1.
  // The root falls back to 11, the length of the other ranges such as [0, 10].
  EXPECT_EQ(tree.nodes[last].start, 1);
  EXPECT_EQ(tree.nodes[last].end, -1);
  EXPECT_EQ(tree.nodes[tree.root].maxLength, 11);
}

// Random cuts, insertions into free space and erasures against the vector
// model, with both queries checked against the scan after every step.
TEST(SGapTreeTest, RandomOperationsMatchTheRangeModel) {
  std::mt19937_64 rng(20261229);
  for (int round = 0; round < 200; ++round) {
    SGapTree tree;
    std::vector<Range> model = {{kMinusInf, kPlusInf}};
    tree.minLength = 1 + static_cast<std::int64_t>(rng() % 4);
    std::ostringstream log;
    log << "minLength " << tree.minLength << "; ";
    auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
      // Both ends are included, so pick(0, 20) can give 0 and cuts or insertions of zero width
      // occur.
      return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
    };
    for (int step = 0; step < 60; ++step) {
      // Six draws in ten cut, two erase and two insert; with an empty model the erase draws try an
      // insertion instead.
      const int kind = static_cast<int>(rng() % 10);
      if (kind < 6) {
        const std::int64_t lo = pick(-5, 200);
        const std::int64_t hi = lo + pick(0, 20);
        log << "cut[" << lo << "," << hi << "] ";
        ASSERT_EQ(tree.removeRange(lo, hi), modelRemove(model, lo, hi, tree.minLength)) << log.str();
      } else if (kind < 8 && !model.empty()) {
        const std::size_t i = rng() % model.size();
        const Range r = model[i];
        std::uint32_t node = SGapTree::kNone;
        for (std::uint32_t k = 0; k < tree.nodes.size(); ++k) {
          // An entry of tree.nodes is in the tree only if it has a parent or is the root. An
          // unlinked entry may still carry the same bounds, and it must not be the one handed to
          // erase.
          const bool linked = tree.nodes[k].parent != SGapTree::kNone || k == tree.root;
          if (linked && tree.nodes[k].start == r.first && tree.nodes[k].end == r.second) node = k;
        }
        ASSERT_NE(node, SGapTree::kNone) << log.str();
        log << "erase[" << r.first << "," << r.second << "] ";
        tree.erase(node);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        // A range in free space, strictly between its neighbours.
        const std::int64_t s = pick(-5, 220);
        const std::int64_t e = s + pick(0, 15);
        // A neighbour has to be at least 2 away: next to [10, 20] a start of 21 is refused and 22
        // is accepted. Touching ranges therefore come from cuts alone.
        const bool free = std::none_of(model.begin(), model.end(),
                                       [&](const Range& r) { return r.first <= e + 1 && s - 1 <= r.second; });
        if (free) {
          log << "insert[" << s << "," << e << "] ";
          tree.insert(tree.root, s, e);
          model.insert(std::lower_bound(model.begin(), model.end(), Range{s, e}), Range{s, e});
        }
      }
      ASSERT_EQ(gapRanges(tree), model) << log.str() << "\nmodel " << gapText(model);
      ASSERT_EQ(gapFault(tree), "") << log.str();
      for (int q = 0; q < 6; ++q) {
        const std::int64_t s = pick(-10, 240);
        const std::int64_t length = pick(1, 12);
        const std::int64_t e = s + length + pick(0, 3);
        std::int64_t out = 0, expectedOut = 0;
        const std::int64_t expected = bruteEarliest(model, s, e, length, expectedOut);
        ASSERT_EQ(tree.findEarliest(tree.root, s, e, length, out), expected)
            << log.str() << "\nearliest(" << s << "," << e << "," << length << ") on " << gapText(model);
        if (expected != kPlusInf) {
          ASSERT_EQ(out, expectedOut) << log.str();
        }
        const std::int64_t e2 = s + pick(0, 3);
        const std::int64_t latest = bruteLatest(model, s, e2, expectedOut);
        ASSERT_EQ(tree.findLatest(tree.root, s, e2, out), latest)
            << log.str() << "\nlatest(" << s << "," << e2 << ") on " << gapText(model);
        // expectedOut is shared by both queries and would still hold the end from the earliest
        // query if no latest time exists.
        if (latest != kMinusInf) {
          ASSERT_EQ(out, expectedOut) << log.str();
        }
      }
    }
  }
}

}  // namespace sgap_tree_test
}  // namespace vorlan
