#include "core/UnionFind.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vorlan {
namespace union_find_test {

using Vec = std::vector<std::uint32_t>;

// The root reached by following parent without touching the forest.
std::uint32_t rootOf(const UnionFind& uf, std::uint32_t x) {
  while (uf.parent[x] != x) x = uf.parent[x];
  return x;
}

std::uint32_t depthOf(const UnionFind& uf, std::uint32_t x) {
  std::uint32_t depth = 0;
  while (uf.parent[x] != x) {
    x = uf.parent[x];
    ++depth;
  }
  return depth;
}

TEST(UnionFindTest, StartsWithSingletons) {
  const UnionFind uf(5);
  EXPECT_EQ(uf.parent, (Vec{0, 1, 2, 3, 4}));
  EXPECT_EQ(uf.rank, (Vec{0, 0, 0, 0, 0}));
  const UnionFind empty(0);
  EXPECT_TRUE(empty.parent.empty());
  EXPECT_TRUE(empty.rank.empty());
}

TEST(UnionFindTest, SecondRootGoesUnderFirstAtEqualRank) {
  UnionFind uf(6);
  uf.unite(3, 5);
  EXPECT_EQ(uf.parent[5], 3u);
  EXPECT_EQ(uf.parent[3], 3u);
  EXPECT_EQ(uf.rank[3], 1u);
  EXPECT_EQ(uf.rank[5], 0u);
  EXPECT_EQ(uf.find(5), 3u);
}

// Each element is visited once and pointed at its former grandparent: on
// the path 0 -> 1 -> 2 -> 3 -> 4 -> 5 every element but the root and its
// child moves up exactly one level (halving would leave 1 alone, full
// compression would point everything at 5).
TEST(UnionFindTest, FindSplitsThePath) {
  struct Case {
    Vec parent;
    std::uint32_t start;
    std::uint32_t root;
    Vec after;
  };
  const Case cases[] = {
      // x = 0, p = 1, q = 2, r = 3: parent[x] = q, parent[p] = r, parent[q] = r.
      {{1, 2, 3, 3}, 0, 3, {2, 3, 3, 3}},
      {{1, 2, 3, 4, 5, 5}, 0, 5, {2, 3, 4, 5, 5, 5}},
      // Starting halfway leaves the elements below untouched.
      {{1, 2, 3, 4, 5, 5}, 2, 5, {1, 2, 4, 5, 5, 5}},
      // A root and the child of a root: nothing is written.
      {{1, 1, 1}, 1, 1, {1, 1, 1}},
      {{1, 1, 1}, 2, 1, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    UnionFind uf(static_cast<std::uint32_t>(c.parent.size()));
    uf.parent = c.parent;
    EXPECT_EQ(uf.find(c.start), c.root) << "start " << c.start;
    EXPECT_EQ(uf.parent, c.after) << "start " << c.start;
  }
}

// The root of lower rank goes under the other whatever the argument order,
// and no rank changes.
TEST(UnionFindTest, LowerRankRootGoesUnderHigherRank) {
  for (const bool highFirst : {true, false}) {
    UnionFind uf(4);
    uf.unite(0, 1);  // root 0, rank 1
    EXPECT_EQ(uf.rank[0], 1u);
    if (highFirst) {
      uf.unite(1, 2);
    } else {
      uf.unite(2, 1);
    }
    EXPECT_EQ(uf.parent, (Vec{0, 0, 0, 3})) << "highFirst " << highFirst;
    EXPECT_EQ(uf.rank, (Vec{1, 0, 0, 0})) << "highFirst " << highFirst;
  }
}

// unite within one set changes nothing but the splitting of both paths.
TEST(UnionFindTest, UniteWithinOneSetOnlySplits) {
  UnionFind uf(4);
  uf.parent = {1, 2, 3, 3};
  uf.rank = {0, 0, 0, 3};
  uf.unite(2, 2);
  EXPECT_EQ(uf.parent, (Vec{1, 2, 3, 3}));
  uf.unite(0, 3);
  EXPECT_EQ(uf.parent, (Vec{2, 3, 3, 3}));
  EXPECT_EQ(uf.rank, (Vec{0, 0, 0, 3}));
}

// Eight elements merged pairwise, pairs of pairs, then halves: a tree of
// rank 3 with element 7 at depth 3. Merging it with a fresh pair, in either
// argument order, keeps 7 in its set and the tree's root on top.
TEST(UnionFindTest, DeepElementKeepsItsSetThroughLaterUnions) {
  for (const bool treeFirst : {true, false}) {
    UnionFind uf(10);
    for (std::uint32_t i = 0; i < 8; i += 2) uf.unite(i, i + 1);
    uf.unite(0, 2);
    uf.unite(4, 6);
    uf.unite(0, 4);
    ASSERT_EQ(uf.rank[0], 3u);
    ASSERT_EQ(depthOf(uf, 7), 3u);
    uf.unite(8, 9);
    if (treeFirst) {
      uf.unite(0, 9);
    } else {
      uf.unite(9, 0);
    }
    EXPECT_EQ(uf.parent[8], 0u) << "treeFirst " << treeFirst;
    EXPECT_EQ(uf.rank[0], 3u) << "treeFirst " << treeFirst;
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(uf.find(i), 0u) << "element " << i;
  }
}

// Random unions against a brute-force labelling: same partition, every
// tree no higher than its root's rank, every rank at most log2(n).
TEST(UnionFindTest, MatchesBruteForcePartition) {
  std::mt19937 random(47);
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t n = 1 + random() % 40;
    UnionFind uf(n);
    Vec label(n);
    for (std::uint32_t i = 0; i < n; ++i) label[i] = i;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> unions;
    const std::uint32_t steps = random() % (2 * n);
    for (std::uint32_t s = 0; s < steps; ++s) {
      const std::uint32_t x = random() % n;
      const std::uint32_t y = random() % n;
      unions.emplace_back(x, y);
      if (random() % 3 == 0) uf.find(random() % n);
      uf.unite(x, y);
      const std::uint32_t from = label[y];
      for (std::uint32_t& l : label) {
        if (l == from) l = label[x];
      }
    }
    std::ostringstream instance;
    instance << "n = " << n << ", unions:";
    for (const auto& [x, y] : unions) instance << " (" << x << ", " << y << ")";
    std::uint32_t log2n = 0;
    while ((std::uint32_t{2} << log2n) <= n) ++log2n;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t root = rootOf(uf, i);
      EXPECT_LE(depthOf(uf, i), uf.rank[root]) << instance.str();
      EXPECT_LE(uf.rank[root], log2n) << instance.str();
      for (std::uint32_t j = 0; j < n; ++j) {
        ASSERT_EQ(label[i] == label[j], root == rootOf(uf, j)) << instance.str() << "; elements " << i << ", " << j;
      }
    }
  }
}

}  // namespace union_find_test
}  // namespace vorlan
