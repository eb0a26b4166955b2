/*
 * Checks the rankers that collect a region of a graph and give each collected node a level one
 * above its highest collected operand, or 0 without one. PTopDownSubDagRanker walks from one root
 * to operands, PBottomUpSubDagRanker from several roots to users, never through the excluded node;
 * a filter can reject further nodes, but not the roots. After rank(), entries() keeps the order of
 * collection, order() arranges the nodes by level and levelStart() marks where each level begins.
 * Hand-built graphs cover the edge cases, then random graphs are compared with a brute-force
 * calculation.
 */
#include "presolve/graph/PSubDagRanker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/graph/GraphTestSupport.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"

namespace vorlan {
namespace p_sub_dag_ranker_test {

using Indices = std::vector<std::uint32_t>;

PNode add(PDag& dag, NodeKind type, std::initializer_list<std::uint32_t> operands = {}) {
  const PNode n = dag.addNode(type, subvalue::kInt);
  n.appendOperands(std::span<const std::uint32_t>(operands.begin(), operands.size()));
  return n;
}

// The level of every collected node, by node index.
std::vector<std::pair<std::uint32_t, std::uint32_t>> levelsOf(const PSubDagRanker& ranker) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> levels;
  for (const PSubDagRanker::Entry& entry : ranker.entries()) levels.emplace_back(entry.node.index, entry.level);
  std::sort(levels.begin(), levels.end());
  return levels;
}

using Levels = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TEST(PSubDagRankerTest, ALeafIsOneLevelOfItself) {
  PDag dag;
  add(dag, kind::kInteger);
  const PNode leaf = add(dag, kind::kInteger);
  PTopDownSubDagRanker ranker(dag, leaf);
  ranker.rank();
  ASSERT_EQ(ranker.entries().size(), 1u);
  EXPECT_EQ(ranker.levelCount(), 1u);
  EXPECT_EQ(ranker.order(), (Indices{leaf.index}));
  // One element more than there are levels: level l occupies order() from levelStart()[l] up to,
  // but not including, levelStart()[l + 1].
  EXPECT_EQ(ranker.levelStart(), (Indices{0, 1}));
}

TEST(PSubDagRankerTest, TopDownLevelsFollowTheLongestPath) {
  // n = sum(x, y) with y = x + 1: y sits between x and n.
  PDag dag;
  const PNode x = add(dag, kind::kInteger);
  const PNode one = dag.addIntConstant(1);
  const PNode y = add(dag, kind::kSum, {x.index, one.index});
  const PNode n = add(dag, kind::kSum, {x.index, y.index});
  PTopDownSubDagRanker ranker(dag, n, rankableNode);
  ranker.rank();
  // The direct operand x alone would put n at level 1; the path through y raises it to 2.
  EXPECT_EQ(levelsOf(ranker), (Levels{{x.index, 0}, {y.index, 1}, {n.index, 2}}));
  EXPECT_EQ(ranker.levelCount(), 3u);
  EXPECT_EQ(ranker.order(), (Indices{x.index, y.index, n.index}));
  EXPECT_EQ(ranker.levelStart(), (Indices{0, 1, 2, 3}));
  EXPECT_FALSE(ranker.index().contains(one.index));
}

TEST(PSubDagRankerTest, TopDownWithEveryOperandRejectedHoldsTheRoot) {
  PDag dag;
  const PNode x = add(dag, kind::kInteger);
  const PNode n = add(dag, kind::kSum, {x.index, x.index});
  PTopDownSubDagRanker ranker(dag, n, [](PNode) { return false; });
  ranker.rank();
  ASSERT_EQ(ranker.entries().size(), 1u);
  // Both operand slots lead to the rejected x, and neither may leave the root waiting.
  EXPECT_EQ(ranker.entries()[0].pending, 0u);
  EXPECT_EQ(ranker.order(), (Indices{n.index}));
  EXPECT_EQ(ranker.levelCount(), 1u);
}

TEST(PSubDagRankerTest, ARepeatedOperandRaisesItsUserOnce) {
  PDag dag;
  const PNode x = add(dag, kind::kInteger);
  const PNode p = add(dag, kind::kProduct, {x.index, x.index});
  // Two of the three slots hold p, yet s ends one level above p, however often p is repeated.
  const PNode s = add(dag, kind::kSum, {p.index, x.index, p.index});
  PTopDownSubDagRanker topDown(dag, s);
  topDown.rank();
  EXPECT_EQ(levelsOf(topDown), (Levels{{x.index, 0}, {p.index, 1}, {s.index, 2}}));
  PBottomUpSubDagRanker bottomUp(dag, PNode{}, {x});
  bottomUp.rank();
  EXPECT_EQ(levelsOf(bottomUp), (Levels{{x.index, 0}, {p.index, 1}, {s.index, 2}}));
}

TEST(PSubDagRankerTest, BottomUpRootsWithoutParentsFormOneLevel) {
  PDag dag;
  const PNode x = add(dag, kind::kInteger);
  const PNode y = add(dag, kind::kInteger);
  PBottomUpSubDagRanker ranker(dag, PNode{}, {y, x});
  ranker.rank();
  EXPECT_EQ(ranker.levelCount(), 1u);
  // Within a level the roots keep the order in which they were given, not index order.
  EXPECT_EQ(ranker.order(), (Indices{y.index, x.index}));
  EXPECT_EQ(ranker.levelStart(), (Indices{0, 2}));
}

TEST(PSubDagRankerTest, BottomUpNeverCollectsOrPassesTheExcludedNode) {
  // f uses a and b and feeds g; h uses a directly and feeds g too.
  PDag dag;
  const PNode a = add(dag, kind::kInteger);
  const PNode b = add(dag, kind::kInteger);
  const PNode f = add(dag, kind::kSum, {a.index, b.index});
  const PNode g = add(dag, kind::kSum, {f.index});
  const PNode h = add(dag, kind::kProduct, {a.index});
  const PNode top = add(dag, kind::kSum, {g.index, h.index});
  struct Case {
    const char* name;
    PNode excluded;
    std::vector<PNode> roots;
    Levels levels;
  };
  // With f excluded, a still reaches top through h. g hangs on f alone and stays out, so top is at
  // level 2 and not 3. The excluded node is dropped even when it is given as a root, and a root
  // named twice gets one entry.
  const Case cases[] = {
      {"only parent excluded", f, {b}, {{b.index, 0}}},
      {"excluded cuts one path", f, {a}, {{a.index, 0}, {h.index, 1}, {top.index, 2}}},
      {"excluded root", f, {f, b}, {{b.index, 0}}},
      {"repeated root", g, {a, a}, {{a.index, 0}, {f.index, 1}, {h.index, 1}, {top.index, 2}}},
  };
  for (const Case& c : cases) {
    PBottomUpSubDagRanker ranker(dag, c.excluded, c.roots);
    ranker.rank();
    EXPECT_EQ(levelsOf(ranker), c.levels) << c.name;
    EXPECT_EQ(ranker.order().size(), c.levels.size()) << c.name;
  }
}

TEST(PSubDagRankerTest, BottomUpRanksASharedParentOnceAboveBothRoots) {
  PDag dag;
  const PNode x = add(dag, kind::kInteger);
  const PNode y = add(dag, kind::kInteger);
  const PNode s = add(dag, kind::kSum, {x.index, y.index});
  PBottomUpSubDagRanker ranker(dag, PNode{}, {x, y});
  ranker.rank();
  ASSERT_EQ(ranker.entries().size(), 3u);
  // Both roots are entered before their user, and the second path to s must find the existing
  // entry.
  EXPECT_EQ(ranker.entries()[2].node, s);
  EXPECT_EQ(levelsOf(ranker), (Levels{{x.index, 0}, {y.index, 0}, {s.index, 1}}));
}

TEST(PSubDagRankerTest, BottomUpRootAboveAnotherRootKeepsItsEntryAndRises) {
  PDag dag;
  const PNode x = add(dag, kind::kInteger);
  const PNode s = add(dag, kind::kSum, {x.index});
  const PNode t = add(dag, kind::kSum, {s.index});
  struct Case {
    const char* name;
    PSubDagRanker::Filter filter;
    Levels levels;
  };
  // s is listed first and keeps entry 0, though x below it lifts it to level 1. The filter decides
  // on nodes met during the walk, so rejecting everything removes t but not the root s.
  const Case cases[] = {
      {"accept all", nullptr, {{x.index, 0}, {s.index, 1}, {t.index, 2}}},
      {"reject all", [](PNode) { return false; }, {{x.index, 0}, {s.index, 1}}},
      // The rejected root still joins the region and holds t above it.
      {"reject the upper root", [s](PNode node) { return node != s; }, {{x.index, 0}, {s.index, 1}, {t.index, 2}}},
  };
  for (const Case& c : cases) {
    PBottomUpSubDagRanker ranker(dag, PNode{}, {s, x}, c.filter);
    ranker.rank();
    ASSERT_GE(ranker.entries().size(), 2u) << c.name;
    EXPECT_EQ(ranker.entries()[0].node, s) << c.name;
    EXPECT_EQ(ranker.index().at(s.index), 0u) << c.name;
    EXPECT_EQ(levelsOf(ranker), c.levels) << c.name;
  }
}

TEST(PSubDagRankerTest, BottomUpRejectingEveryParentHoldsExactlyTheRoots) {
  PDag dag;
  const PNode x = add(dag, kind::kInteger);
  const PNode y = add(dag, kind::kInteger);
  add(dag, kind::kSum, {x.index, y.index});
  PBottomUpSubDagRanker ranker(dag, PNode{}, {x, y}, [](PNode) { return false; });
  ranker.rank();
  EXPECT_EQ(ranker.order(), (Indices{x.index, y.index}));
  EXPECT_EQ(ranker.levelCount(), 1u);
}

TEST(PSubDagRankerTest, BottomUpRebuildsStaleParentListsFirst) {
  PDag dag;
  const PNode x = add(dag, kind::kInteger);
  const PNode y = add(dag, kind::kInteger);
  const PNode s = add(dag, kind::kSum, {x.index});
  s.clearOperands();  // x keeps s in its stale parent list
  const std::uint32_t operand = y.index;
  s.appendOperands(std::span<const std::uint32_t>(&operand, 1));
  // s now uses y alone. A walk along the stale parent list of x would still collect s, so the
  // lists have to be rebuilt before the walk.
  PBottomUpSubDagRanker ranker(dag, PNode{}, {x});
  ranker.rank();
  EXPECT_EQ(ranker.order(), (Indices{x.index}));
}

TEST(PSubDagRankerTest, RankableNodeRejectsConstantsAndConstantArrays) {
  const std::pair<NodeKind, bool> cases[] = {
      {kind::kConstant, false},   {kind::kArrayOfArrays, false}, {kind::kConstArray, false},
      {kind::kCompactArray, false}, {kind::kIntervalArray, false}, {kind::kInteger, true},
      {kind::kSum, true},         {kind::kAt, true},
  };
  for (const auto& [type, rankable] : cases) {
    PDag dag;
    EXPECT_EQ(rankableNode(dag.addNode(type, subvalue::kInt)), rankable) << "kind " << static_cast<int>(type);
  }
}

TEST(PSubDagRankerTest, LongChainsNeedNoDeepStack) {
  PDag dag;
  constexpr std::uint32_t kDepth = 100'000;
  const PNode bottom = add(dag, kind::kInteger);
  PNode last = bottom;
  // One integer and kDepth - 1 sums give kDepth levels; a walk that recursed once per level would
  // need 100,000 nested calls.
  for (std::uint32_t i = 1; i < kDepth; ++i) last = add(dag, kind::kSum, {last.index});
  graph_test::runOnSmallStack([&] {
    PTopDownSubDagRanker topDown(dag, last);
    topDown.rank();
    EXPECT_EQ(topDown.levelCount(), kDepth);
    PBottomUpSubDagRanker bottomUp(dag, PNode{}, {bottom});
    bottomUp.rank();
    EXPECT_EQ(bottomUp.levelCount(), kDepth);
    EXPECT_EQ(bottomUp.order().back(), last.index);
  });
}

// --- Oracle: random graphs against a brute-force region and level ---

struct Scenario {
  bool topDown;
  PNode root;                  // top-down
  // An empty node means that nothing is excluded.
  PNode excluded;              // bottom-up
  std::vector<PNode> roots;    // bottom-up
  // Applies to nodes reached by the walk; a root stays in the region even if it is marked here.
  std::vector<char> rejected;  // by node index
};

// Text for failure messages. googletest evaluates streamed operands only when a check fails, so
// passing checks do not pay for it.
std::string describe(const PDag& dag, const Scenario& s) {
  std::ostringstream out;
  out << toString(dag) << (s.topDown ? "top-down from #" + std::to_string(s.root.index) : std::string("bottom-up"));
  if (!s.topDown) {
    out << " excluding " << (s.excluded.isEmpty() ? std::string("none") : "#" + std::to_string(s.excluded.index))
        << " from";
    for (const PNode r : s.roots) out << " #" << r.index;
  }
  out << "; rejected:";
  for (std::uint32_t i = 0; i < s.rejected.size(); ++i) {
    if (s.rejected[i] != 0) out << " #" << i;
  }
  return out.str();
}

// Builds a graph whose operands always precede their user, some nodes
// rewired after their first operands were set (stale parent lists).
void buildRandomDag(PDag& dag, std::mt19937& random, std::uint32_t size) {
  // Uniform in 0 to below - 1. below must be at least 1, since 0 - 1 wraps to the largest 32-bit
  // value.
  auto pick = [&](std::uint32_t below) { return std::uniform_int_distribution<std::uint32_t>(0, below - 1)(random); };
  auto operandsBelow = [&](std::uint32_t i) {
    std::vector<std::uint32_t> operands(1 + pick(3));
    for (std::uint32_t& o : operands) o = pick(i);
    return operands;
  };
  for (std::uint32_t i = 0; i < size; ++i) {
    // Nodes 0 and 1 are forced to be leaves, so operands are not drawn from an empty range; later
    // rounds make a leaf about one time in four. i stands for the index of the new node, which
    // holds only while each round adds exactly one.
    if (i < 2 || pick(4) == 0) {
      if (pick(3) == 0) {
        dag.addIntConstant(pick(10));
      } else {
        dag.addNode(kind::kInteger, subvalue::kInt);
      }
      continue;
    }
    const PNode n = dag.addNode(pick(2) == 0 ? kind::kSum : kind::kProduct, subvalue::kInt);
    n.appendOperands(operandsBelow(i));
    // About one user in five gets its operands replaced. The new ones are again below i, so the
    // index order that bruteRegion relies on survives.
    if (pick(5) == 0) {
      n.clearOperands();
      n.appendOperands(operandsBelow(i));
    }
  }
}

// The region by its definition, as a fixed point over all operand slots.
std::vector<char> bruteRegion(PDag& dag, const Scenario& s) {
  const std::uint32_t n = dag.nodeCount();
  std::vector<char> in(n, 0);
  if (s.topDown) {
    in[s.root.index] = 1;
    // Descending order makes one pass enough: when u is visited, every user that could add it has
    // been handled. Testing u-- > 0 lets the unsigned counter include node 0 and then stop.
    for (std::uint32_t u = n; u-- > 0;) {  // users have higher indices than operands
      if (in[u] == 0) continue;
      for (const std::uint32_t g : dag.operands(u)) {
        if (s.rejected[g] == 0) in[g] = 1;
      }
    }
  } else {
    for (const PNode r : s.roots) {
      if (r != s.excluded) in[r.index] = 1;
    }
    // Ascending here, since a user is admitted through its operands, which have lower indices and
    // are already decided.
    for (std::uint32_t p = 0; p < n; ++p) {
      if (in[p] != 0 || dag.node(p) == s.excluded || s.rejected[p] != 0) continue;
      for (const std::uint32_t c : dag.operands(p)) {
        if (in[c] != 0) in[p] = 1;
      }
    }
  }
  return in;
}

void checkAgainstOracle(PDag& dag, const Scenario& s, const PSubDagRanker& ranker) {
  const std::uint32_t n = dag.nodeCount();
  const std::vector<char> in = bruteRegion(dag, s);
  // One above the highest collected operand, 0 without one.
  std::vector<std::uint32_t> level(n, 0);
  Levels expected;
  std::uint32_t highest = 0;
  // Operand levels are final when v is reached, as operands have lower indices. One outside the
  // region does not raise v; with collected operands at levels 0 and 2, v gets 3.
  for (std::uint32_t v = 0; v < n; ++v) {
    if (in[v] == 0) continue;
    for (const std::uint32_t g : dag.operands(v)) {
      if (in[g] != 0) level[v] = std::max(level[v], level[g] + 1);
    }
    expected.emplace_back(v, level[v]);
    highest = std::max(highest, level[v]);
  }
  ASSERT_EQ(levelsOf(ranker), expected) << describe(dag, s);
  // Also covers an empty region, as when the single root is the excluded node: highest stays 0, so
  // one level without nodes is expected.
  ASSERT_EQ(ranker.levelCount(), highest + 1) << describe(dag, s);
  ASSERT_EQ(ranker.index().size(), ranker.entries().size()) << describe(dag, s);
  // order lists each level's nodes in entry order, levels ascending.
  Indices byLevel;
  for (std::uint32_t l = 0; l <= highest; ++l) {
    EXPECT_EQ(ranker.levelStart()[l], byLevel.size()) << "level " << l << "\n" << describe(dag, s);
    // Scanning the entries afresh for each level keeps the collection order within it, which a
    // sort by node index would lose.
    for (const PSubDagRanker::Entry& entry : ranker.entries()) {
      if (entry.level == l) byLevel.push_back(entry.node.index);
    }
  }
  EXPECT_EQ(ranker.levelStart().back(), byLevel.size()) << describe(dag, s);
  EXPECT_EQ(ranker.order(), byLevel) << describe(dag, s);
}

TEST(PSubDagRankerTest, LevelsMatchTheLongestPathOnRandomGraphs) {
  // The constant seed repeats the same graphs from run to run; another standard library may draw
  // different ones, since the algorithm of uniform_int_distribution is left to the implementation.
  std::mt19937 random(20261217);
  auto pick = [&](std::uint32_t below) { return std::uniform_int_distribution<std::uint32_t>(0, below - 1)(random); };
  for (int graph = 0; graph < 200; ++graph) {
    PDag dag;
    const std::uint32_t size = 3 + pick(22);
    buildRandomDag(dag, random, size);
    for (int trial = 0; trial < 10; ++trial) {
      Scenario s;
      s.topDown = trial % 2 == 0;
      s.rejected.assign(size, 0);
      const std::uint32_t rejectOneIn = 2 + pick(5);  // sometimes 1 in 2, sometimes rarely
      for (char& r : s.rejected) r = pick(rejectOneIn) == 0 ? 1 : 0;
      auto filter = [&s](PNode node) { return s.rejected[node.index] == 0; };
      if (s.topDown) {
        s.root = dag.node(pick(size));
        PTopDownSubDagRanker ranker(dag, s.root, filter);
        ranker.rank();
        checkAgainstOracle(dag, s, ranker);
      } else {
        // About one time in three nothing is excluded. Otherwise the excluded node may coincide
        // with a root, and roots may repeat.
        if (pick(3) != 0) s.excluded = dag.node(pick(size));
        for (std::uint32_t k = 1 + pick(3); k-- > 0;) s.roots.push_back(dag.node(pick(size)));
        PBottomUpSubDagRanker ranker(dag, s.excluded, s.roots, filter);
        ranker.rank();
        checkAgainstOracle(dag, s, ranker);
      }
      // A failed ASSERT in checkAgainstOracle leaves that function only, so the loops have to be
      // stopped here.
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace vorlan
