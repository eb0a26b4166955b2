/*
 * Exercises the weight-driven ejection chain move on small bin packings, with the bins held as
 * sets and, in the last test, as lists. The applying tests share one cycle: snapshot the contents,
 * apply the move, inspect the tentative contents and the recorded chain, then commit or roll back
 * before the next attempt. Hand-built instances pin the minimum lengths and the cases that must be
 * refused, while a seeded random run checks properties of each applied chain. Counts of applied
 * moves at the end keep those checks from passing without having run.
 */
#include "localsearch/moves/packing/CollectionEjectionChainWeight.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/PackingFixture.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan::collection_ejection_chain_weight_test {

using testing_packing::BinPackingModel;
using testing_packing::PackingContext;
using Contents = std::vector<std::vector<std::int64_t>>;
using Move = MoveCollectionEjectionChainWeight;

std::unique_ptr<Move> weightChain(PackingContext& c, std::uint32_t size, std::int32_t kind = Move::kSets,
                                  std::int32_t mode = Move::kRandomReceivers) {
  return buildMoveCollectionEjectionChainWeight("MoveListEjectionChainWeight_" + std::to_string(size), 10, size, kind,
                                                c.packing(), mode);
}

// Sums the weights of a given snapshot instead of reading the context's current loads, so a caller
// can weigh a bin as it stood before the move.
double loadOf(const PackingContext& c, const std::vector<std::int64_t>& content) {
  double total = 0;
  for (std::int64_t v : content) total += c.weight(static_cast<std::uint32_t>(v));
  return total;
}

// Items placed first fit in a random order; the rest in the emptiest bin.
template <class Rng>
Contents firstFit(Rng& rng, const BinPackingModel& m) {
  Contents out(m.nbBins());
  std::vector<double> load(m.nbBins(), 0.0);
  std::vector<std::int64_t> order;
  for (std::uint32_t v = 0; v < m.nbItems(); ++v) order.push_back(v);
  std::shuffle(order.begin(), order.end(), rng);
  for (std::int64_t v : order) {
    std::uint32_t at = 0;
    bool placed = false;
    for (std::uint32_t b = 0; b < m.nbBins() && !placed; ++b) {
      // A bin filled exactly to its capacity still counts as a fit.
      if (load[b] + m.weights[static_cast<std::size_t>(v)] <= m.capacities[b]) {
        at = b;
        placed = true;
      }
    }
    // With no fitting bin the item goes over capacity on purpose, so a start may be infeasible.
    // With capacities of 10 and loads 8 and 7, an item of 4 lands in the second bin and brings it
    // to 11. Equal loads resolve to the lowest bin.
    if (!placed) at = static_cast<std::uint32_t>(std::min_element(load.begin(), load.end()) - load.begin());
    out[at].push_back(v);
    load[at] += m.weights[static_cast<std::size_t>(v)];
  }
  return out;
}

TEST(MoveCollectionEjectionChainWeightTest, MinimumLengths) {
  PackingContext c(testing_packing::uniformBinPacking({1, 2, 3}, 2, 5));
  // The expected length is size - 1 but not below 2: size 4 gives 3 and size 10 gives 9, while 1,
  // 2 and 3 all give 2.
  const struct {
    std::uint32_t size;
    std::uint32_t minLength;
  } cases[] = {{1, 2}, {2, 2}, {3, 2}, {4, 3}, {6, 5}, {10, 9}};
  for (const auto& k : cases) EXPECT_EQ(weightChain(c, k.size)->minLength(), k.minLength) << k.size;
}

// A packing group of one collection has nowhere to send an item.
TEST(MoveCollectionEjectionChainWeightTest, GroupOfOneCollectionYieldsFalse) {
  BinPackingModel m = testing_packing::uniformBinPacking({3, 4, 5}, 1, 6);
  // The bin holds 3 + 4 + 5 = 12 against a capacity of 6, so even an overfull bin must not make
  // the move act when there is no receiver.
  m.start = {{0, 1, 2}};
  PackingContext c(m);
  for (const std::uint32_t size : {2u, 4u, 10u}) {
    const auto move = weightChain(c, size);
    for (int attempt = 0; attempt < 100; ++attempt) {
      ASSERT_FALSE(move->apply(nullptr));
      ASSERT_EQ(c.contents(), m.start);
      c.rollback();
    }
  }
}

// Every bin but one is full: chains of length 2 that cannot end by first
// fit take the bin with the largest slack, which is never a full bin.
TEST(MoveCollectionEjectionChainWeightTest, LargestSlackNeverTakesAFullCollection) {
  BinPackingModel m = testing_packing::uniformBinPacking({5, 5, 4, 6, 3, 7, 2, 8, 6}, 5, 10);
  // Loads are 10, 10, 10, 10 and 6, so bin 4 alone has slack. No attempt is committed, hence each
  // one starts from this packing.
  m.start = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8}};
  PackingContext c(m, 17);
  const auto move = weightChain(c, 2);
  int applied = 0;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    const Contents before = c.contents();
    if (!move->apply(nullptr)) {
      ASSERT_EQ(c.contents(), before);
      c.rollback();
      continue;
    }
    ++applied;
    const std::vector<WeightChainStep>& chain = move->chain();
    const WeightChainStep& last = chain.back();
    // Nothing leaves the last step when its bin only receives. The load is taken from the snapshot
    // because the current one already includes the arriving item; here only bin 4 can pass.
    if (last.leaving.empty()) {
      ASSERT_LT(loadOf(c, before[last.position]), m.capacities[last.position]) << "bin " << last.position;
    }
    c.rollback();
  }
  EXPECT_GT(applied, 100);
}

// Oracle (fixed seed): random bin packings, every chain length and both
// weight types; an applied chain keeps each item in exactly one bin,
// visits no bin twice but to close on the first, ends in a bin that was
// not full or on its first bin, and is at least two steps long; a refused
// one changes nothing.
TEST(MoveCollectionEjectionChainWeightTest, OracleItemsStayPackedOnce) {
  std::mt19937 rng(31);
  int applied = 0;
  for (int instance = 0; instance < 40; ++instance) {
    const bool floats = instance % 2 == 1;
    BinPackingModel m = testing_packing::randomBinPacking(rng, floats, 5, 40, 2, 10);
    m.start = firstFit(rng, m);
    // The context's seed is drawn from the same generator, so the whole run follows from the one
    // fixed seed.
    PackingContext c(m, static_cast<std::uint32_t>(rng()));
    SCOPED_TRACE(m.describe());
    for (const std::uint32_t size : {2u, 4u, 6u, 10u}) {
      const auto move = weightChain(c, size);
      for (int step = 0; step < 100; ++step) {
        const Contents before = c.contents();
        if (!move->apply(nullptr)) {
          ASSERT_EQ(c.contents(), before);
          c.rollback();
          continue;
        }
        ++applied;
        const std::vector<WeightChainStep>& chain = move->chain();
        ASSERT_GE(chain.size(), 2u);
        std::set<std::uint32_t> positions;
        // Starting at 1 leaves the first bin out of the set, which lets a chain close on it.
        // Positions 2, 0, 3, 2 pass, since 0, 3 and 2 are each inserted once; 2, 0, 3, 0 fails on
        // the second 0.
        for (std::size_t i = 1; i < chain.size(); ++i) ASSERT_TRUE(positions.insert(chain[i].position).second);
        const WeightChainStep& last = chain.back();
        // A closing chain is exempt: its first bin gave something away at the start, so it can
        // receive even if it was full in the snapshot.
        if (last.leaving.empty() && last.position != chain.front().position) {
          ASSERT_LT(loadOf(c, before[last.position]), m.capacities[last.position]);
        }
        // A lost item shows up as a count of 0 and a duplicated one as 2.
        std::vector<int> seen(m.nbItems(), 0);
        for (const auto& bin : c.contents()) {
          for (std::int64_t v : bin) ++seen[static_cast<std::size_t>(v)];
        }
        for (std::uint32_t v = 0; v < m.nbItems(); ++v) ASSERT_EQ(seen[v], 1) << "item " << v;
        ASSERT_NE(c.contents(), before);
        // Commits let later steps start from packings the move itself produced. This draw happens
        // only after an applied move, so a change in how often the move succeeds also changes the
        // random instances that follow.
        if (rng() % 2 == 0) {
          c.commit();
        } else {
          c.rollback();
        }
      }
    }
  }
  EXPECT_GT(applied, 200);
}

// Bins as lists, with the list-move machinery but no distance: the
// neighbour receivers find nothing, while random receivers still act.
TEST(MoveCollectionEjectionChainWeightTest, NeighborInstancesOnAListWithoutDistanceYieldFalse) {
  BinPackingModel m = testing_packing::uniformBinPacking({3, 3, 3, 3, 3, 3}, 3, 6);
  m.lists = true;
  PackingContext c(m, 23);
  ListFixedEnds ends(c.kernel().nbListDecisions());
  // The record keeps the address of this local, which must stay alive while the moves run, and it
  // is set before the routing structure is built from the record.
  c.record().listFixedEnds = &ends;
  RoutingStructure routing(c.record());
  ListMoveStructure lists(routing, c.moveStructure());
  // Loads are 6, 6 and 3 against a capacity of 6. Item 5 is left out of all three lists, so only
  // list 2 has room.
  const Contents start = {{0, 1}, {2, 3}, {4}};
  for (std::uint32_t b = 0; b < start.size(); ++b) {
    for (std::int64_t v : start[b]) c.dag().appendListElement(c.bin(b), static_cast<double>(v));
  }
  // Makes the start the committed state, to which the rollbacks below return.
  c.commit();
  // Reads tentative lengths and elements, so it shows a move's effect before any commit.
  const auto listContents = [&] {
    Contents out;
    for (std::uint32_t b = 0; b < c.nbBins(); ++b) {
      const auto& l = static_cast<const NodeListVar&>(c.dag().handler(c.bin(b)));
      std::vector<std::int64_t> items;
      for (std::uint32_t p = 0; p < l.tentativeLength(); ++p) items.push_back(static_cast<std::int64_t>(l.tentativeElementAt(p)));
      out.push_back(items);
    }
    return out;
  };
  ASSERT_EQ(listContents(), start);
  for (const std::uint32_t size : {2u, 4u, 6u, 10u}) {
    const auto move = weightChain(c, size, Move::kLists, Move::kNeighborReceivers);
    for (int attempt = 0; attempt < 100; ++attempt) {
      ASSERT_FALSE(move->apply(nullptr));
      ASSERT_EQ(listContents(), start);
      c.rollback();
    }
  }
  // The same lists with the other receiver mode show that the refusals above come from the missing
  // neighbours and not from a setup in which no chain could act.
  const auto random = weightChain(c, 2, Move::kLists, Move::kRandomReceivers);
  int applied = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (random->apply(nullptr)) {
      ++applied;
      std::vector<int> seen(m.nbItems(), 0);
      for (const auto& l : listContents()) {
        for (std::int64_t v : l) ++seen[static_cast<std::size_t>(v)];
      }
      // Stops at 5 because item 5 was placed in no list.
      for (std::uint32_t v = 0; v < 5; ++v) ASSERT_EQ(seen[v], 1);
    }
    c.rollback();
  }
  EXPECT_GT(applied, 0);
}

}  // namespace vorlan::collection_ejection_chain_weight_test
