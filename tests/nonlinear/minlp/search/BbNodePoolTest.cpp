// The node pool: the slots handed out, growth by doubling up to the memory
// limit, shrinking when mostly free, the copy of a node, the node bound
// update and the queue's order.
#include "nonlinear/minlp/search/BbNodePool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "nonlinear/factored/model/FactoredDomain.h"

namespace vorlan::bb_node_pool_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// n float variables in [0, 10], objective bounds [-5, 50].
void fill(FactoredDomain& domain, std::uint64_t n) {
  // The domain's consistent flag is left alone here, so a test that needs an inconsistent domain
  // sets it after this call.
  domain.lowerBounds.assign(n, 0.0);
  domain.upperBounds.assign(n, 10.0);
  domain.integer.assign(n, false);
  domain.nonzero.assign(n, false);
  domain.objectiveLowerBound = -5.0;
  domain.objectiveUpperBound = 50.0;
}

// The budget in bytes that gives exactly `nodes` records of `words` words.
double budgetFor(std::uint64_t nodes, std::uint64_t words) { return 8.0 * static_cast<double>(words * nodes); }

// Slots are handed out from the high end. With ten initial records the root sits in 9, and the two
// copies get 8 and 7, which leaves 7 free.
TEST(BbNodePoolTest, RootTakesTheLastInitialSlotAndCopiesFollowDownwards) {
  FactoredDomain domain;
  fill(domain, 3);
  BbNodePool pool(domain, 2);
  EXPECT_EQ(pool.slotCount(), 10u);
  EXPECT_EQ(pool.freeCount(), 9u);
  BbNode& root = pool.rootNode();
  EXPECT_EQ(root.slot, 9u);
  EXPECT_FALSE(pool.isFree(9));
  EXPECT_EQ(&pool.node(9), &root);
  // The root starts over the whole domain, unbranched.
  EXPECT_EQ(root.id, 0u);
  EXPECT_EQ(root.depth, 0u);
  EXPECT_EQ(root.lowerBound, -5.0);
  EXPECT_EQ(root.upperBound, 50.0);
  EXPECT_EQ(root.parentLower, -5.0);
  EXPECT_EQ(root.parentUpper, 50.0);
  EXPECT_TRUE(root.open);
  EXPECT_EQ(root.lower, std::vector<double>(3, 0.0));
  EXPECT_EQ(root.upper, std::vector<double>(3, 10.0));
  // The relaxation's vectors are sized by the constructor: one point entry per variable (3) and
  // one cut dual per row given as the second argument (2).
  EXPECT_EQ(root.relax.point.size(), 3u);
  EXPECT_EQ(root.relax.cutDuals.size(), 2u);
  EXPECT_EQ(root.relax.status, 0u);
  EXPECT_EQ(root.decision.kind, BranchKind::Unbranched);
  EXPECT_EQ(root.decision.index, 4294967295ULL);
  // NaN compares unequal to itself, so the missing branching value needs isnan instead of
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(root.decision.value));
  EXPECT_EQ(root.decision.score, 0.0);
  EXPECT_EQ(root.path, std::vector<std::uint64_t>{0});
  EXPECT_EQ(root.lastIndex, 4294967295ULL);
  EXPECT_EQ(root.runLength, 1u);
  EXPECT_EQ(root.sepaRounds, 0u);
  EXPECT_FALSE(root.installed);

  BbNode* first = pool.acquireNode(root);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->slot, 8u);
  // The root does not consume an id: it carries 0, and the first copy gets 0 as well. An id alone
  // therefore does not tell the root from its first copy.
  EXPECT_EQ(first->id, 0u);
  BbNode* second = pool.acquireNode(root);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->slot, 7u);
  EXPECT_EQ(second->id, 1u);
  EXPECT_EQ(pool.nextId(), 2u);
  EXPECT_EQ(pool.freeCount(), 7u);
}

TEST(BbNodePoolTest, AnInconsistentDomainGivesAClosedRoot) {
  FactoredDomain domain;
  fill(domain, 1);
  // This has to come before the pool is built, because the constructor sets up the root from the
  // domain as it then stands.
  domain.consistent = false;
  BbNodePool pool(domain, 0);
  EXPECT_FALSE(pool.rootNode().open);
}

TEST(BbNodePoolTest, TakingTheLastFreeSlotDoublesThePool) {
  FactoredDomain domain;
  fill(domain, 2);
  BbNodePool pool(domain, 1);
  std::vector<std::uint64_t> slots;
  // The ninth copy takes slot 0 and leaves nothing free, and the pool grows inside that same call.
  // Afterwards 10 of 20 slots are free, and the caller never sees a full pool while growth is
  // still possible.
  for (int i = 0; i < 9; ++i) slots.push_back(pool.acquireNode(pool.rootNode())->slot);
  EXPECT_EQ(slots, (std::vector<std::uint64_t>{8, 7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(pool.slotCount(), 20u);
  EXPECT_EQ(pool.freeCount(), 10u);
  // The new records are over the domain, the next one taken is the highest.
  for (std::uint64_t s = 10; s < 20; ++s) {
    EXPECT_TRUE(pool.isFree(s));
    EXPECT_EQ(pool.node(s).slot, s);
    EXPECT_EQ(pool.node(s).lower.size(), 2u);
  }
  EXPECT_EQ(pool.acquireNode(pool.rootNode())->slot, 19u);
  EXPECT_EQ(pool.acquireNode(pool.rootNode())->slot, 18u);
}

// The growth stops at the memory limit, whatever the doubling asks.
TEST(BbNodePoolTest, GrowthStopsAtTheMemoryLimit) {
  FactoredDomain domain;
  fill(domain, 2);
  // A throwaway pool measures the record size. It must have the same variable and row counts as
  // the pool under test, since both enter the size and the budget would otherwise give another
  // node limit.
  const std::uint64_t words = BbNodePool(domain, 1).nodeWords();
  BbNodePool pool(domain, 1, budgetFor(15, words));
  ASSERT_EQ(pool.maxNodes(), 15u);
  // The ninth copy triggers growth. Doubling asks for 20 records, the limit cuts that to 15, and
  // with the root and nine copies in use 5 remain free.
  for (int i = 0; i < 9; ++i) pool.acquireNode(pool.rootNode());
  EXPECT_EQ(pool.slotCount(), 15u);
  EXPECT_EQ(pool.freeCount(), 5u);
  for (int i = 0; i < 5; ++i) ASSERT_NE(pool.acquireNode(pool.rootNode()), nullptr);
  EXPECT_EQ(pool.slotCount(), 15u);
  EXPECT_EQ(pool.freeCount(), 0u);
}

TEST(BbNodePoolTest, TheNodeEstimateGrowsWithVariablesAndRows) {
  // w = point (n) + five row vectors (5m) + half the bytes of the two bound
  // vectors and the one-entry path (8n + 4) + 2 (n + 20).
  struct Case {
    std::uint64_t n, m;
  };
  for (const Case c : {Case{0, 0}, Case{3, 2}, Case{100, 40}, Case{1000, 0}}) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " m=" << c.m);
    FactoredDomain domain;
    fill(domain, c.n);
    BbNodePool pool(domain, c.m);
    // The terms add up to n + 5m + (8n + 4) + (2n + 40). For n = 3 and m = 2 that is 33 + 10 + 44
    // = 87 words.
    const std::uint64_t w = 11 * c.n + 5 * c.m + 44;
    EXPECT_EQ(pool.nodeWords(), w);
    // This is the default budget at 8 bytes a word, since 1.6e10 / 64w equals 2e9 / 8w. With w =
    // 87 the quotient is about 2873563.2, so the limit is 2873563 nodes; a partial record does not
    // count.
    EXPECT_EQ(pool.maxNodes(), static_cast<std::uint64_t>(std::floor(1.6e10 / (64.0 * static_cast<double>(w)))));
  }
}

TEST(BbNodePoolTest, ABudgetBelowOneNodeNeverGrowsAndNeverCrashes) {
  // The last budget, 8 bytes, pays for one word, while a node here takes 22 + 5 + 44 = 71. Like
  // zero, a negative value and NaN, it gives a limit of 0 nodes.
  for (const double budget : {0.0, -1.0, kNaN, 8.0}) {
    SCOPED_TRACE(budget);
    FactoredDomain domain;
    fill(domain, 2);
    BbNodePool pool(domain, 1, budget);
    EXPECT_EQ(pool.maxNodes(), 0u);
    // The ten initial records exist whatever the limit, so nine copies still fit beside the root.
    // Only the tenth request finds nothing free and no room to grow.
    for (int i = 0; i < 9; ++i) ASSERT_NE(pool.acquireNode(pool.rootNode()), nullptr);
    EXPECT_EQ(pool.slotCount(), 10u);
    EXPECT_TRUE(pool.memoryExhausted());
    EXPECT_EQ(pool.acquireNode(pool.rootNode()), nullptr);
  }
}

// At the limit the memory test holds once fewer than 4 records are free; an
// acquisition past the last free record answers null, and a release makes
// the next one succeed.
TEST(BbNodePoolTest, MemoryLimitReachedIsReportedNotFailed) {
  FactoredDomain domain;
  fill(domain, 4);
  const std::uint64_t words = BbNodePool(domain, 3).nodeWords();
  BbNodePool pool(domain, 3, budgetFor(10, words));
  ASSERT_EQ(pool.maxNodes(), 10u);
  std::vector<BbNode*> taken;
  // The root and five copies use 6 of the 10 records. Exactly 4 free is not yet exhausted; the
  // next copy leaves 3 and tips the test.
  for (int i = 0; i < 5; ++i) taken.push_back(pool.acquireNode(pool.rootNode()));
  EXPECT_EQ(pool.freeCount(), 4u);
  EXPECT_FALSE(pool.memoryExhausted());
  taken.push_back(pool.acquireNode(pool.rootNode()));
  EXPECT_EQ(pool.freeCount(), 3u);
  EXPECT_TRUE(pool.memoryExhausted());
  for (int i = 0; i < 3; ++i) taken.push_back(pool.acquireNode(pool.rootNode()));
  EXPECT_EQ(pool.freeCount(), 0u);
  EXPECT_EQ(pool.slotCount(), 10u);
  const std::uint64_t idBefore = pool.nextId();
  EXPECT_EQ(pool.acquireNode(pool.rootNode()), nullptr);
  // A refused acquisition consumes no id, so the next successful one continues the numbering
  // without a gap.
  EXPECT_EQ(pool.nextId(), idBefore);
  EXPECT_TRUE(pool.releaseNode(*taken[2]));
  BbNode* again = pool.acquireNode(pool.rootNode());
  ASSERT_NE(again, nullptr);
  // The released record is the only free one, so the same address comes back under a new id. A
  // pointer kept across a release may thus denote a different node.
  EXPECT_EQ(again, taken[2]);
  EXPECT_EQ(again->id, idBefore);
}

TEST(BbNodePoolTest, ReleasingMostSlotsOfTwentyHalvesThePool) {
  FactoredDomain domain;
  fill(domain, 2);
  BbNodePool pool(domain, 1);
  std::vector<BbNode*> taken;
  // The first nine copies take slots 8 down to 0 and the pool grows to 20. The other seven take 19
  // down to 13, leaving 10, 11 and 12 free.
  for (int i = 0; i < 16; ++i) taken.push_back(pool.acquireNode(pool.rootNode()));
  ASSERT_EQ(pool.slotCount(), 20u);
  ASSERT_EQ(pool.freeCount(), 3u);
  // Keep the nodes in slots 0 (the ninth copy) and 13 beside the root (slot
  // 9) and slot 8: release the others, up to 16 free.
  BbNode* low = taken[8];
  BbNode* high = taken[15];
  ASSERT_EQ(low->slot, 0u);
  ASSERT_EQ(high->slot, 13u);
  // These distinct values mark the two records, to show later that their contents survive the move
  // to other slots.
  low->sepaRounds = 7;
  high->sepaRounds = 8;
  std::vector<BbNode*> rest;
  for (BbNode* n : taken)
    if (n != low && n != high && n != taken[0]) rest.push_back(n);
  for (BbNode* n : rest) ASSERT_TRUE(pool.releaseNode(*n));
  // Sixteen free already exceeds 15, three quarters of 20, yet the pool keeps its size. The
  // halving comes with the next release, the one that starts from 16 free.
  EXPECT_EQ(pool.slotCount(), 20u);
  EXPECT_EQ(pool.freeCount(), 16u);
  // The 17th free slot: more than three quarters of 20.
  ASSERT_TRUE(pool.releaseNode(*taken[0]));
  EXPECT_EQ(pool.slotCount(), 10u);
  EXPECT_EQ(pool.freeCount(), 7u);
  // The free list is ascending and slots are taken from its back, which is why the acquisition at
  // the end of this test gets slot 9.
  EXPECT_EQ(pool.freeSlots(), (std::deque<std::uint64_t>{3, 4, 5, 6, 7, 8, 9}));
  // The nodes in use kept their addresses and moved to slots 0 to 2.
  std::vector<BbNode*> used{&pool.rootNode(), low, high};
  std::vector<bool> seen(3, false);
  for (BbNode* n : used) {
    ASSERT_LT(n->slot, 3u);
    // A release can renumber nodes that stay in use. Callers may keep their pointers, but a slot
    // number read before the release can be stale and must be read again from the node.
    EXPECT_EQ(&pool.node(n->slot), n);
    EXPECT_FALSE(pool.isFree(n->slot));
    seen[n->slot] = true;
  }
  EXPECT_EQ(seen, std::vector<bool>(3, true));
  EXPECT_EQ(low->sepaRounds, 7u);
  EXPECT_EQ(high->sepaRounds, 8u);
  EXPECT_EQ(pool.acquireNode(*low)->slot, 9u);
}

TEST(BbNodePoolTest, NoShrinkBelowTwentySlots) {
  FactoredDomain domain;
  fill(domain, 2);
  BbNodePool pool(domain, 1);
  // Releasing this copy leaves 9 of 10 free, well above three quarters, so it is only the minimum
  // size of twenty that prevents a halving.
  BbNode* a = pool.acquireNode(pool.rootNode());
  ASSERT_TRUE(pool.releaseNode(*a));
  EXPECT_EQ(pool.slotCount(), 10u);
  EXPECT_EQ(pool.freeCount(), 9u);
}

TEST(BbNodePoolTest, ACopyTakesTheNodeButNotItsRoundsOrDirection) {
  FactoredDomain domain;
  fill(domain, 2);
  BbNodePool pool(domain, 1);
  BbNode& src = *pool.acquireNode(pool.rootNode());
  src.depth = 3;
  src.lowerBound = 1.5;
  src.upperBound = 9.0;
  // A closed source shows that the flag is copied and not reset to open.
  src.open = false;
  src.lower = {1.0, 2.0};
  src.upper = {3.0, 4.0};
  src.relax.point = {0.5, 0.25};
  src.relax.status = 1;
  src.relax.l0 = 4;
  src.relax.linf = 0.125;
  src.parentLower = 1.0;
  src.parentUpper = 11.0;
  src.decision = BranchingDecision{BranchKind::Variable, 1, 2.5, 3.25};
  src.direction = -1;
  src.path = {0, 5, 9};
  src.lastIndex = 1;
  src.runLength = 2;
  src.sepaRounds = 6;
  src.installed = true;
  // A recycled record: its old rounds and direction must not survive.
  BbNode& stale = *pool.acquireNode(pool.rootNode());
  stale.sepaRounds = 9;
  stale.direction = 1;
  // The slot released last is the next one taken, so the copy below lands in this used record.
  ASSERT_TRUE(pool.releaseNode(stale));
  BbNode& copy = *pool.acquireNode(src);
  EXPECT_EQ(&copy, &stale);
  EXPECT_EQ(copy.id, 2u);
  EXPECT_EQ(copy.depth, 3u);
  EXPECT_EQ(copy.lowerBound, 1.5);
  EXPECT_EQ(copy.upperBound, 9.0);
  EXPECT_FALSE(copy.open);
  EXPECT_EQ(copy.lower, src.lower);
  EXPECT_EQ(copy.upper, src.upper);
  EXPECT_EQ(copy.relax.point, src.relax.point);
  EXPECT_EQ(copy.relax.status, 1u);
  EXPECT_EQ(copy.relax.l0, 4u);
  EXPECT_EQ(copy.relax.linf, 0.125);
  EXPECT_EQ(copy.parentLower, 1.0);
  EXPECT_EQ(copy.parentUpper, 11.0);
  EXPECT_EQ(copy.decision.kind, BranchKind::Variable);
  EXPECT_EQ(copy.decision.index, 1u);
  EXPECT_EQ(copy.decision.value, 2.5);
  EXPECT_EQ(copy.decision.score, 3.25);
  // The path is taken over unchanged. The copy's own id is not appended; whoever creates a child
  // has to do that.
  EXPECT_EQ(copy.path, src.path);
  EXPECT_EQ(copy.lastIndex, 1u);
  EXPECT_EQ(copy.runLength, 2u);
  // The source holds 6 rounds, direction -1 and the installed flag, and the recycled record held 9
  // and 1. Neither set of values may reach the copy.
  EXPECT_EQ(copy.sepaRounds, 0u);
  EXPECT_EQ(copy.direction, 0);
  EXPECT_FALSE(copy.installed);
  EXPECT_EQ(copy.slot, stale.slot);
}

TEST(BbNodePoolTest, ReleaseRefusesNodesNotInUseHere) {
  FactoredDomain domain;
  fill(domain, 1);
  BbNodePool pool(domain, 0);
  BbNodePool other(domain, 0);
  BbNode* a = pool.acquireNode(pool.rootNode());
  ASSERT_TRUE(pool.releaseNode(*a));
  EXPECT_FALSE(pool.releaseNode(*a));
  // The other pool's root also has slot 9, which is in use here too. The slot number and its free
  // flag would match, so the refusal depends on the record itself belonging to this pool.
  EXPECT_FALSE(pool.releaseNode(other.rootNode()));
  EXPECT_EQ(pool.freeCount(), 9u);
}

TEST(BbNodePoolTest, NodeBoundUpdateFromACutoff) {
  struct Case {
    double lower, upper, x;
    double lowerAfter, upperAfter;
    bool openAfter;
  };
  // Comparisons with NaN are false, so neither NaN row closes the node. A NaN cutoff spreads to
  // both bounds, while a NaN lower bound still lets the upper bound drop from 10 to 5.
  const Case cases[] = {
      {1.0, 10.0, 5.0, 1.0, 5.0, true},      // lowered, still above the bound
      {1.0, 10.0, 20.0, 1.0, 10.0, true},    // a larger cutoff changes nothing
      {1.0, 10.0, 1.0, 1.0, 1.0, true},      // equal to the bound: still open
      {3.0, 10.0, 2.0, 2.0, 2.0, false},     // below the bound: closed, bound follows
      {-kInf, kInf, 4.0, -kInf, 4.0, true},  // infinite bounds
      {1.0, 10.0, kNaN, kNaN, kNaN, true},   // NaN cutoff: both bounds NaN
      {kNaN, 10.0, 5.0, kNaN, 5.0, true},    // NaN lower bound stays NaN
  };
  FactoredDomain domain;
  fill(domain, 1);
  BbNodePool pool(domain, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lower << " " << c.upper << " " << c.x);
    BbNode& node = pool.rootNode();
    node.lowerBound = c.lower;
    node.upperBound = c.upper;
    // All cases share the root, and the fourth one closes it, so the flag has to be set again
    // along with the bounds.
    node.open = true;
    node.updateUpperBound(c.x);
    auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    EXPECT_TRUE(same(node.lowerBound, c.lowerAfter)) << node.lowerBound;
    EXPECT_TRUE(same(node.upperBound, c.upperAfter)) << node.upperBound;
    EXPECT_EQ(node.open, c.openAfter);
  }
}

TEST(BbNodePoolTest, QueueTakesTheBestBoundThenTheNewestAndNaNFirst) {
  FactoredDomain domain;
  fill(domain, 1);
  BbNodePool pool(domain, 0);
  BbNodeQueue queue;
  const double bounds[] = {3.0, 1.0, 1.0, kNaN, -kInf, 2.0, 1.0};
  for (const double b : bounds) {
    BbNode* n = pool.acquireNode(pool.rootNode());
    // The bound is set before the push because the queue orders its nodes by it.
    n->lowerBound = b;
    queue.push(*n);
  }
  std::vector<std::uint64_t> order;
  while (BbNode* n = queue.pop()) order.push_back(n->id);
  // NaN (id 3) leads, then -inf (4). The three nodes at 1.0 follow newest first (6, 2, 1), then
  // 2.0 (5) and 3.0 (0).
  EXPECT_EQ(order, (std::vector<std::uint64_t>{3, 4, 6, 2, 1, 5, 0}));
  // An empty queue answers null, which is also what ends the loop above.
  EXPECT_EQ(queue.pop(), nullptr);
}

}  // namespace vorlan::bb_node_pool_test
