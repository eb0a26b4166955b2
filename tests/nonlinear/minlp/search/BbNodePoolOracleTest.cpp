// Random runs of node creations, best-bound selections, prunings by a
// cutoff and removals on the pool and its queue, against a reference: a
// sorted vector of the queued nodes and plain counts of the pool's slots.
// After every operation both must agree on the selected node, the queued
// nodes with their bounds, the slot and free counts and the memory test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/minlp/search/BbNodePool.h"

namespace vorlan::bb_node_pool_oracle_test {

struct RefNode {
  std::uint64_t id;
  double lower;
  double upper;
};

// Best bound first, the larger id among equal bounds.
bool refBefore(const RefNode& a, const RefNode& b) {
  if (a.lower != b.lower) return a.lower < b.lower;
  return a.id > b.id;
}

struct RefPool {
  std::uint64_t slots = 10;
  std::uint64_t used = 1;  // the root
  std::uint64_t maxNodes;
  std::uint64_t nextId = 0;

  std::uint64_t freeCount() const { return slots - used; }
  // False when no record is free.
  bool acquire() {
    if (freeCount() == 0) return false;
    ++used;
    if (freeCount() == 0 && slots < maxNodes) slots = std::min(2 * slots, maxNodes);
    ++nextId;
    return true;
  }
  void release() {
    const std::uint64_t freeBefore = freeCount();
    --used;
    if (slots >= 20 && 4 * freeBefore > 3 * slots) slots /= 2;
  }
  bool exhausted() const { return used >= 1 && slots >= maxNodes && freeCount() < 4; }
};

std::vector<RefNode> contents(const BbNodeQueue& queue) {
  std::vector<RefNode> out;
  for (const BbNode* n : queue.nodes()) out.push_back({n->id, n->lowerBound, n->upperBound});
  std::sort(out.begin(), out.end(), refBefore);
  return out;
}

std::string describe(const std::vector<RefNode>& nodes) {
  std::ostringstream os;
  for (const RefNode& n : nodes) os << " #" << n.id << "[" << n.lower << "," << n.upper << "]";
  return os.str();
}

// One run of `steps` operations with a pool of at most `maxNodes` records.
void runOnce(std::uint32_t seed, std::uint64_t maxNodes, int steps) {
  std::mt19937_64 rng(seed);
  FactoredDomain domain;
  domain.lowerBounds.assign(3, 0.0);
  domain.upperBounds.assign(3, 1.0);
  domain.integer.assign(3, true);
  domain.nonzero.assign(3, false);
  domain.objectiveLowerBound = 0.0;
  domain.objectiveUpperBound = std::numeric_limits<double>::infinity();
  const std::uint64_t words = BbNodePool(domain, 2).nodeWords();
  BbNodePool pool(domain, 2, 8.0 * static_cast<double>(words * maxNodes));
  ASSERT_EQ(pool.maxNodes(), maxNodes);
  BbNodeQueue queue;
  RefPool refPool;
  refPool.maxNodes = maxNodes;
  std::vector<RefNode> ref;
  std::ostringstream log;

  auto boundDraw = [&rng]() { return static_cast<double>(rng() % 8) * 0.5; };
  // Creates a copy of `parent` with a bound not below the parent's, queues it.
  auto create = [&](const BbNode& parent) {
    const double parentLower = parent.lowerBound;
    const double parentUpper = parent.upperBound;
    BbNode* child = pool.acquireNode(parent);
    const bool expected = refPool.acquire();
    ASSERT_EQ(child != nullptr, expected) << log.str();
    if (child == nullptr) {
      log << " full";
      return;
    }
    child->lowerBound = std::min(parentLower + boundDraw(), parentUpper);
    child->depth = parent.depth + 1;
    child->path.push_back(child->id);
    queue.push(*child);
    ref.push_back({child->id, child->lowerBound, child->upperBound});
    log << " +" << child->id << "@" << child->lowerBound;
  };

  for (int step = 0; step < steps; ++step) {
    const std::uint64_t op = rng() % 10;
    if (op < 4 || queue.empty()) {
      // A new child of a queued node or of the root.
      if (queue.empty() || rng() % 4 == 0) {
        create(pool.rootNode());
      } else {
        create(*queue.nodes()[rng() % queue.size()]);
      }
    } else if (op < 7) {
      // Selection: the best node is branched into up to two children and
      // given back, or just closed.
      std::sort(ref.begin(), ref.end(), refBefore);
      BbNode* top = queue.pop();
      ASSERT_NE(top, nullptr);
      ASSERT_EQ(top->id, ref.front().id) << log.str() << "\nexpected:" << describe(ref);
      ref.erase(ref.begin());
      log << " sel" << top->id;
      const int children = static_cast<int>(rng() % 3);
      for (int c = 0; c < children; ++c) create(*top);
      ASSERT_TRUE(pool.releaseNode(*top));
      refPool.release();
    } else if (op < 9) {
      const double cutoff = boundDraw() + 0.5 * static_cast<double>(rng() % 3);
      log << " cut" << cutoff;
      std::uint64_t closed = 0;
      std::vector<RefNode> kept;
      for (RefNode n : ref) {
        n.upper = std::min(n.upper, cutoff);
        if (n.upper < n.lower) {
          ++closed;
          continue;
        }
        n.lower = std::min(n.lower, n.upper);
        kept.push_back(n);
      }
      ref = kept;
      ASSERT_EQ(queue.pruneByCutoff(cutoff, pool), closed) << log.str();
      for (std::uint64_t i = 0; i < closed; ++i) refPool.release();
    } else {
      BbNode* victim = queue.nodes()[rng() % queue.size()];
      log << " rm" << victim->id;
      ASSERT_TRUE(queue.remove(*victim));
      EXPECT_FALSE(queue.remove(*victim));
      ref.erase(std::find_if(ref.begin(), ref.end(), [victim](const RefNode& n) { return n.id == victim->id; }));
      ASSERT_TRUE(pool.releaseNode(*victim));
      refPool.release();
    }

    std::sort(ref.begin(), ref.end(), refBefore);
    const std::vector<RefNode> got = contents(queue);
    ASSERT_EQ(got.size(), ref.size()) << log.str();
    for (std::size_t i = 0; i < ref.size(); ++i) {
      ASSERT_TRUE(got[i].id == ref[i].id && got[i].lower == ref[i].lower && got[i].upper == ref[i].upper)
          << log.str() << "\nexpected:" << describe(ref) << "\ngot:" << describe(got);
    }
    if (!ref.empty()) {
      ASSERT_EQ(queue.top().id, ref.front().id) << log.str();
    }
    ASSERT_EQ(pool.slotCount(), refPool.slots) << log.str();
    ASSERT_EQ(pool.freeCount(), refPool.freeCount()) << log.str();
    ASSERT_EQ(pool.nextId(), refPool.nextId) << log.str();
    ASSERT_EQ(pool.memoryExhausted(), refPool.exhausted()) << log.str();
    // Every queued node and the root sit in their own slot, in use.
    for (const BbNode* n : queue.nodes()) {
      ASSERT_EQ(&pool.node(n->slot), n) << log.str();
      ASSERT_FALSE(pool.isFree(n->slot)) << log.str();
    }
    ASSERT_EQ(&pool.node(pool.rootNode().slot), &pool.rootNode());
  }
}

TEST(BbNodePoolOracleTest, QueueAndPoolFollowTheSortedReference) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    runOnce(seed, 1000, 400);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// A pool limited to 14 records: growth stops there, the memory test holds
// whenever fewer than 4 are free, and acquisitions past the last record
// answer null while the reference agrees.
TEST(BbNodePoolOracleTest, ASmallPoolReachesItsMemoryLimit) {
  bool sawExhausted = false;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    runOnce(seed, 14, 300);
    if (testing::Test::HasFatalFailure()) return;
  }
  // The limit is reached: fill a fresh small pool to the brim.
  FactoredDomain domain;
  domain.lowerBounds.assign(1, 0.0);
  domain.upperBounds.assign(1, 1.0);
  domain.integer.assign(1, false);
  domain.nonzero.assign(1, false);
  const std::uint64_t words = BbNodePool(domain, 0).nodeWords();
  BbNodePool pool(domain, 0, 8.0 * static_cast<double>(words * 14));
  int taken = 0;
  while (pool.acquireNode(pool.rootNode()) != nullptr) {
    ++taken;
    sawExhausted = sawExhausted || pool.memoryExhausted();
    ASSERT_LE(taken, 13);
  }
  EXPECT_EQ(taken, 13);
  EXPECT_TRUE(sawExhausted);
  EXPECT_EQ(pool.slotCount(), 14u);
}

}  // namespace vorlan::bb_node_pool_oracle_test
