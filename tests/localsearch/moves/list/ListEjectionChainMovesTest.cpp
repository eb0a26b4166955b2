#include "localsearch/moves/list/ListEjectionChainMoves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "localsearch/moves/ListChainHarness.h"

namespace vorlan::list_ejection_chain_test {

using namespace testing_list_chains;

std::unique_ptr<MoveListEjectionChain> chainMove(Harness& h, std::uint32_t maxLength = 4) {
  return buildMoveListEjectionChain("MoveListEjectionChain", 10, 0, maxLength, h.lists);
}

// The total distance change the chain claims: a cycle keeps it in its
// first step, any other chain in its last.
double claimedChange(const std::vector<ListChainStep>& chain) {
  return chain.front().insertAt >= 0 ? chain.front().cumulative : chain.back().cumulative;
}

std::string chainText(const std::vector<ListChainStep>& chain) {
  std::string s;
  for (const ListChainStep& st : chain) {
    s += "[list " + std::to_string(st.list) + " value " + std::to_string(st.value) + " at " +
         std::to_string(st.insertAt) + " out " + std::to_string(st.removeAt) + " cum " +
         std::to_string(st.cumulative) + "] ";
  }
  return s;
}

TEST(MoveListEjectionChainTest, TuningValues) {
  std::mt19937 rng(1);
  Harness h(routeModel(2, 6), randomDistance(rng, 6), 1);
  const auto move = chainMove(h);
  EXPECT_EQ(move->name(), "MoveListEjectionChain");
  EXPECT_DOUBLE_EQ(move->ratio(), 2.0);
  EXPECT_DOUBLE_EQ(move->bonus(), 2.5);
  EXPECT_EQ(move->minAttemptsToDecrease(), 1200u);
  EXPECT_EQ(move->maxChainLength(), 4u);
}

// Lists that hold nothing give no start: no chain, no change.
TEST(MoveListEjectionChainTest, EmptyStartListYieldsFalse) {
  std::mt19937 rng(2);
  Harness h(routeModel(3, 6), randomDistance(rng, 6), 2);
  h.setLists({{}, {}, {}});
  const auto move = chainMove(h);
  for (int attempt = 0; attempt < 200; ++attempt) {
    ASSERT_FALSE(move->apply(nullptr));
    ASSERT_EQ(h.ctx.contents(), Contents({{}, {}, {}}));
    h.rollback();
  }
}

// Two full lists of one value each and every leg of cost 1: the only chain
// is the exchange of the two values, a cycle of total exactly 0, which
// closes on a fair coin.
TEST(MoveListEjectionChainTest, CycleOfTotalZeroClosesHalfTheTime) {
  Harness h(routeModel(2, 2, {1, 1}), uniformDistance(2, 1.0), 3);
  h.setLists({{0}, {1}});
  ASSERT_TRUE(h.ctx.dag().isFeasible());
  const auto move = chainMove(h);
  int closed = 0;
  const int attempts = 4000;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (move->apply(nullptr)) {
      ++closed;
      ASSERT_EQ(h.ctx.contents(), Contents({{1}, {0}}));
      ASSERT_EQ(move->chain().size(), 2u);
      ASSERT_EQ(move->chain().front().cumulative, 0.0);
    } else {
      ASSERT_EQ(h.ctx.contents(), Contents({{0}, {1}}));
    }
    h.rollback();
  }
  EXPECT_GT(closed, attempts * 45 / 100);
  EXPECT_LT(closed, attempts * 55 / 100);
}

// Oracle: on feasible random routes every chain carried out keeps each
// running total at or below 0, its claimed total is the real change of the
// route lengths, every value stays in exactly one list and no list passes
// its size bound; a refused chain changes nothing.
TEST(MoveListEjectionChainTest, OracleFeasibleChainsNeverLengthenTheRoutes) {
  std::mt19937 rng(20261231);
  int applied = 0;
  int cycles = 0;
  for (int instance = 0; instance < 40; ++instance) {
    const std::uint32_t n = 6 + rng() % 25;
    const std::uint32_t k = 2 + rng() % 5;
    Contents start = randomSplit(rng, k, n);
    std::vector<double> bounds;
    for (const Items& l : start) bounds.push_back(static_cast<double>(l.size() + rng() % 2));
    Harness h(routeModel(k, n, bounds), randomDistance(rng, n), static_cast<std::uint32_t>(rng()));
    h.setLists(start);
    ASSERT_TRUE(h.ctx.dag().isFeasible());
    SCOPED_TRACE(h.ctx.model().describe() + h.distance->describe());
    const auto move = chainMove(h);
    for (int step = 0; step < 150; ++step) {
      const Contents before = h.ctx.contents();
      const double cost = h.totalCost();
      if (!move->apply(nullptr)) {
        ASSERT_EQ(h.ctx.contents(), before);
        h.rollback();
        continue;
      }
      ++applied;
      const std::vector<ListChainStep>& chain = move->chain();
      SCOPED_TRACE("before " + text(before) + " chain " + chainText(chain));
      if (chain.front().insertAt >= 0) ++cycles;
      for (const ListChainStep& s : chain) ASSERT_LE(s.cumulative, 1e-9);
      const Contents after = h.ctx.contents();
      for (int seen : occurrences(after, n)) ASSERT_EQ(seen, 1) << text(after);
      for (std::uint32_t i = 0; i < k; ++i) ASSERT_LE(static_cast<double>(after[i].size()), bounds[i]);
      ASSERT_NEAR(h.totalCost() - cost, claimedChange(chain), 1e-6) << text(after);
      ASSERT_NE(after, before);
      h.commit();
      ASSERT_TRUE(h.ctx.dag().isFeasible());
    }
  }
  EXPECT_GT(applied, 100);
  EXPECT_GT(cycles, 0);
}

// With the registered maximum of 4 a chain holds at most four ejecting
// steps followed by at most one step that only inserts, and no list but
// the start list twice. Infeasible starts (a value left out of every list)
// let chains grow without a gain, so the bound is reached.
TEST(MoveListEjectionChainTest, RegisteredMaximumBoundsTheChain) {
  std::mt19937 rng(4242);
  std::size_t longest = 0;
  int applied = 0;
  for (int instance = 0; instance < 30; ++instance) {
    const std::uint32_t n = 20 + rng() % 30;
    const std::uint32_t k = 6 + rng() % 3;
    Contents start = randomSplit(rng, k, n - 1);
    std::vector<double> bounds;
    for (std::uint32_t i = 0; i < k; ++i) bounds.push_back(static_cast<double>(start[i].size() + (i == 0 ? 3 : 0)));
    Harness h(routeModel(k, n, bounds), randomDistance(rng, n), static_cast<std::uint32_t>(rng()));
    h.setLists(start);
    ASSERT_FALSE(h.ctx.dag().isFeasible());
    SCOPED_TRACE(h.ctx.model().describe());
    const auto move = chainMove(h, 4);
    for (int step = 0; step < 200; ++step) {
      if (!move->apply(nullptr)) {
        h.rollback();
        continue;
      }
      ++applied;
      const std::vector<ListChainStep>& chain = move->chain();
      SCOPED_TRACE(chainText(chain));
      std::size_t ejecting = 0;
      for (std::size_t i = 0; i < chain.size(); ++i) {
        if (chain[i].removeAt >= 0) {
          ++ejecting;
        } else {
          ASSERT_EQ(i + 1, chain.size()) << "only the last step may only insert";
        }
      }
      ASSERT_LE(ejecting, 4u);
      ASSERT_LE(chain.size(), 5u);
      std::set<NodeIndex> lists;
      for (const ListChainStep& s : chain) ASSERT_TRUE(lists.insert(s.list).second);
      longest = std::max(longest, chain.size());
      h.rollback();
    }
  }
  EXPECT_GT(applied, 50);
  EXPECT_EQ(longest, 5u);
}

// Fixed list ends keep their values: no chain removes from them or
// inserts before a fixed prefix or after a fixed suffix.
TEST(MoveListEjectionChainTest, FixedListEndsStayInPlace) {
  std::mt19937 rng(515);
  int applied = 0;
  for (int instance = 0; instance < 20; ++instance) {
    const std::uint32_t k = 3 + rng() % 3;
    const std::uint32_t n = 4 * k + rng() % 20;
    Contents start = randomSplit(rng, k, n - 1);
    for (Items& l : start) {
      while (l.size() < 2) {
        for (Items& other : start) {
          if (other.size() > 3) {
            l.push_back(other.back());
            other.pop_back();
            break;
          }
        }
      }
    }
    Harness h(routeModel(k, n), randomDistance(rng, n), static_cast<std::uint32_t>(rng()));
    h.setLists(start, std::vector<std::uint32_t>(k, 1), std::vector<std::uint32_t>(k, 1));
    SCOPED_TRACE(text(start));
    const auto move = chainMove(h);
    for (int step = 0; step < 200; ++step) {
      if (!move->apply(nullptr)) {
        h.rollback();
        continue;
      }
      ++applied;
      const Contents after = h.ctx.contents();
      for (std::uint32_t i = 0; i < k; ++i) {
        ASSERT_GE(after[i].size(), 2u);
        ASSERT_EQ(after[i].front(), start[i].front());
        ASSERT_EQ(after[i].back(), start[i].back());
      }
      h.rollback();
    }
  }
  EXPECT_GT(applied, 50);
}

}  // namespace vorlan::list_ejection_chain_test
