/*
 * Runs BRSET_Separate on small fractional routing solutions and checks the customer sets it leaves
 * in a cut pool. branchingSets turns the pool into plain values, which the checks compare as bit
 * masks with quantities recomputed from the instance. Random instances test general properties and
 * the effect of the set limit, while hand-built ones pin down particular sets. Edges must be added
 * before finish(), and hand-written decimal demands assigned after it.
 */
#include "routing/capcuts/BranchingSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "routing/capcuts/CutPool.h"
#include "routing/capcuts/SupportGraphTestData.h"

namespace brset_test {

using namespace vorlan;
using capcuts_testdata::SupportInstance;

// customers keeps the order of the pool record, so tests that look for a particular grown set sort
// a copy first. boundary comes from the record's right-hand side.
struct BranchingSet {
  std::vector<std::int32_t> customers;
  double boundary = 0.0;
};

std::vector<BranchingSet> branchingSets(const SupportInstance& inst, std::int32_t maxSets,
                                        const CutPool* earlier = nullptr) {
  CutPool* pool = nullptr;
  CUTPOOL_Create(&pool, maxSets);
  // The target 3.0 must match the one in rankScore, or the rank-order check measures against the
  // wrong centre.
  BRSET_Separate(inst.n, inst.demands.data(), inst.capacity, inst.edgeCount(), inst.tails.data(), inst.heads.data(),
                 inst.values.data(), earlier, 3.0, maxSets, pool);
  std::vector<BranchingSet> sets;
  for (std::int32_t slot = 0; slot < pool->size; ++slot) {
    const CutRecord* record = pool->slots[slot];
    EXPECT_EQ(record->typeCode, 0);
    EXPECT_EQ(record->key, 0);
    // Node lists are 1-based: entry 0 is unused and the customers sit at 1..nodeListSize, hence
    // the offset at both ends. The copy has to happen before the pool is freed.
    sets.push_back({std::vector<std::int32_t>(record->nodeList + 1, record->nodeList + 1 + record->nodeListSize),
                    record->rightHandSide});
  }
  CUTPOOL_Free(&pool);
  return sets;
}

// Customer i is bit i - 1, so {1, 3} gives 5 in whichever order it is listed. The leading 0 fills
// the unused entry of the 1-based list.
std::uint32_t maskOf(const SupportInstance& inst, const std::vector<std::int32_t>& customers) {
  std::vector<std::int32_t> list{0};
  list.insert(list.end(), customers.begin(), customers.end());
  return inst.maskOf(list.data(), static_cast<std::int32_t>(customers.size()));
}

// Lower is better. The 0.0001 lets demand decide between sets exactly on target: at boundary 3,
// demand 6 scores 0.0001 / 6 and ranks ahead of demand 4 with 0.0001 / 4.
double rankScore(const SupportInstance& inst, const BranchingSet& set) {
  return (std::fabs(set.boundary - 3.0) + 0.0001) / static_cast<double>(inst.demandOf(maskOf(inst, set.customers)));
}

// Every set is a proper candidate: its boundary value is the one recorded,
// a grown set is close to one route, a pair is a fractional edge; the list
// is ranked by score and holds no set twice.
void expectProperCandidates(const SupportInstance& inst, const std::vector<BranchingSet>& sets,
                            const std::string& label) {
  std::set<std::uint32_t> seen;
  // Scores are never negative, so the first set passes the order check.
  double previous = -1.0;
  for (const BranchingSet& set : sets) {
    const std::uint32_t mask = maskOf(inst, set.customers);
    // A customer listed twice would set one bit but count twice in the size.
    ASSERT_EQ(static_cast<std::size_t>(SupportInstance::popcount(mask)), set.customers.size()) << label;
    EXPECT_TRUE(seen.insert(mask).second) << label << " repeats a set\n" << inst.describe();
    EXPECT_NEAR(set.boundary, inst.boundary(mask), 1e-9) << label << '\n' << inst.describe();
    const auto size = static_cast<double>(set.customers.size());
    if (set.customers.size() == 2) {
      const double x = inst.x(set.customers[0], set.customers[1]);
      EXPECT_TRUE(x >= 0.0001 && x <= 0.9999) << label << '\n' << inst.describe();
    } else {
      EXPECT_GT(set.customers.size(), 2u) << label;
      EXPECT_TRUE(set.boundary >= 2.002 && set.boundary <= 3.998) << label << ' ' << set.boundary;
      const double inside = inst.inside(mask);
      // With degree two at every customer, boundary = 2|S| - 2 inside, so this range mirrors the
      // one on the boundary: 2.002 gives |S| - 1.001 and 3.998 gives |S| - 1.999.
      EXPECT_TRUE(inside >= size - 1.999 && inside <= size - 1.001) << label << " inside " << inside;
    }
    const double score = rankScore(inst, set);
    // Ties are allowed, and the tolerance absorbs rounding in the recomputed score.
    EXPECT_GE(score, previous - 1e-15) << label << " out of rank order\n" << inst.describe();
    previous = score;
  }
}

// Random convex combinations of route sets (degree two at every customer):
// proper candidates, every fractional customer edge among them when the
// limit allows, and a smaller limit keeps the best-ranked ones.
TEST(BranchingSetsTest, CandidatesOnRandomFractionalSolutions) {
  std::mt19937 rng(41);
  std::int32_t grownSeen = 0;
  for (std::int32_t k = 0; k < 150; ++k) {
    const std::int32_t n = std::uniform_int_distribution<std::int32_t>(4, 10)(rng);
    SupportInstance inst = capcuts_testdata::randomCustomers(n, 10, 20, 1.0, rng);
    capcuts_testdata::addConvexCombination(inst, std::uniform_int_distribution<std::int32_t>(2, 4)(rng), rng);
    inst.finish();
    const std::string label = "instance " + std::to_string(k);
    const std::vector<BranchingSet> all = branchingSets(inst, 1000);
    expectProperCandidates(inst, all, label);
    std::set<std::uint32_t> pairs;
    for (const BranchingSet& set : all) {
      if (set.customers.size() == 2) pairs.insert(maskOf(inst, set.customers));
      else ++grownSeen;
    }
    for (const auto& [edge, value] : inst.edges) {
      // An endpoint above n is the depot, numbered n + 1. Depot edges form no customer pair.
      if (edge.second > inst.n || value < 0.0001 || value > 0.9999) continue;
      // Edge 2-4 sets bits 1 and 3, mask 10. The check relies on the limit of 1000 not cutting the
      // list short.
      EXPECT_TRUE(pairs.count((1u << (edge.first - 1)) | (1u << (edge.second - 1))))
          << label << " misses pair " << edge.first << ',' << edge.second << '\n' << inst.describe();
    }
    // With a single set the halved limit would be 0.
    if (all.size() < 2) continue;
    const auto limit = static_cast<std::int32_t>(all.size() / 2);
    const std::vector<BranchingSet> best = branchingSets(inst, limit);
    ASSERT_EQ(best.size(), static_cast<std::size_t>(limit)) << label;
    // The comparison includes the order of customers within a set, so repeated runs on one
    // instance must list them identically.
    for (std::int32_t i = 0; i < limit; ++i) EXPECT_EQ(best[i].customers, all[i].customers) << label;
    const std::vector<BranchingSet> one = branchingSets(inst, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].customers, all[0].customers);
    // Earlier capacity cuts change the shrinking, never the properties.
    CutPool* earlier = nullptr;
    CUTPOOL_Create(&earlier, 100);
    for (const BranchingSet& set : all) {
      std::vector<std::int32_t> list{0};
      list.insert(list.end(), set.customers.begin(), set.customers.end());
      // The right-hand side |S| - 1 is that of a set served by one vehicle, for example 2 for
      // three customers.
      CUTPOOL_Add(earlier, 103, 0, static_cast<std::int32_t>(set.customers.size()), list.data(),
                  static_cast<double>(set.customers.size()) - 1.0);
    }
    // The sets may differ from those in all, so only their properties are compared.
    expectProperCandidates(inst, branchingSets(inst, 1000, earlier), label + " (earlier cuts)");
    CUTPOOL_Free(&earlier);
  }
  // Without this count the checks on grown sets could pass simply because none appeared.
  EXPECT_GT(grownSeen, 20);
}

// A half edge between two customers is a two-customer set of boundary 3 at
// the top of the ranking; edges of value 1 or below 0.0001 give none.
TEST(BranchingSetsTest, FractionalEdgesGiveTwoCustomerSets) {
  SupportInstance inst;
  inst.n = 5;
  inst.capacityUnits = 10;
  inst.demandUnits = {0, 3, 3, 2, 2, 2};
  capcuts_testdata::addRoutes(inst, {{1, 2}, {3}}, 0.5);
  capcuts_testdata::addRoutes(inst, {{1}, {2}, {3}}, 0.5);
  capcuts_testdata::addRoutes(inst, {{4, 5}}, 1.0);
  inst.edges[{1, 3}] = 0.00005;  // below the threshold
  inst.finish();
  const std::vector<BranchingSet> sets = branchingSets(inst, 10);
  ASSERT_FALSE(sets.empty()) << inst.describe();
  EXPECT_EQ(sets[0].customers, (std::vector<std::int32_t>{1, 2}));
  // Two customers with 0.5 between them give 4 - 1 = 3. Counting the tiny edge 1-3 as crossing
  // would give 3.00005 and fail here.
  EXPECT_DOUBLE_EQ(sets[0].boundary, 3.0);
  for (const BranchingSet& set : sets) {
    EXPECT_NE(set.customers, (std::vector<std::int32_t>{4, 5})) << "edge of value one";
    EXPECT_NE(set.customers, (std::vector<std::int32_t>{1, 3})) << "edge below 0.0001";
  }
  const std::vector<BranchingSet> one = branchingSets(inst, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].customers, (std::vector<std::int32_t>{1, 2}));
}

// Two route pairs in equal parts: {1,2,3} has boundary 3 and inside 1.5
// (|S| - 1.5), a grown candidate; {1,2,3,4} has boundary 4 and is dropped.
TEST(BranchingSetsTest, GrownSetNearTheTargetIsKept) {
  SupportInstance inst;
  inst.n = 4;
  inst.capacityUnits = 10;
  inst.demandUnits = {0, 2, 2, 2, 2};
  capcuts_testdata::addRoutes(inst, {{3, 1, 2}, {4}}, 0.5);
  capcuts_testdata::addRoutes(inst, {{4, 1, 2}, {3}}, 0.5);
  inst.finish();
  const std::vector<BranchingSet> sets = branchingSets(inst, 100);
  expectProperCandidates(inst, sets, "grown");
  bool found = false;
  for (const BranchingSet& set : sets) {
    std::vector<std::int32_t> sorted = set.customers;
    std::sort(sorted.begin(), sorted.end());
    // Customers 3 and 4 play symmetric roles with equal demand, so either set will do.
    if (sorted == std::vector<std::int32_t>{1, 2, 3} || sorted == std::vector<std::int32_t>{1, 2, 4}) found = true;
    EXPECT_NE(sorted, (std::vector<std::int32_t>{1, 2, 3, 4})) << "boundary 4 is not near the target";
  }
  EXPECT_TRUE(found) << inst.describe();
}

// Decimal demands: a set that fits the truck exactly (0.1 + 0.2 = 0.3) may
// still be grown.
TEST(BranchingSetsTest, DecimalDemandsFillingTheTruckStillGrow) {
  SupportInstance inst;
  inst.n = 4;
  inst.unit = 0.1;
  inst.capacityUnits = 6;
  inst.demandUnits = {0, 1, 2, 3, 3};
  capcuts_testdata::addRoutes(inst, {{3, 1, 2}, {4}}, 0.5);
  capcuts_testdata::addRoutes(inst, {{4, 1, 2}, {3}}, 0.5);
  inst.finish();
  // Replaced after finish() so that the separation sees the decimal literals themselves. In whole
  // units the load is 1 + 2 + 3 = 6, exactly the capacity.
  inst.demands = {0, 0.1, 0.2, 0.3, 0.3};
  inst.capacity = 0.6;
  ASSERT_GT(0.1 + 0.2 + 0.3, 0.6);  // the binary sum overshoots the truck
  const std::vector<BranchingSet> sets = branchingSets(inst, 100);
  expectProperCandidates(inst, sets, "decimal");
  bool grown = false;
  for (const BranchingSet& set : sets) grown = grown || set.customers.size() == 3;
  EXPECT_TRUE(grown) << inst.describe();
}

// A pool handed in with records is emptied, not appended to.
TEST(BranchingSetsTest, NewSetsReplaceThePoolContents) {
  SupportInstance inst;
  inst.n = 3;
  inst.capacityUnits = 10;
  inst.demandUnits = {0, 2, 2, 2};
  capcuts_testdata::addRoutes(inst, {{1, 2}, {3}}, 0.5);
  capcuts_testdata::addRoutes(inst, {{1}, {2, 3}}, 0.5);
  inst.finish();
  CutPool* pool = nullptr;
  CUTPOOL_Create(&pool, 4);
  // Customers 1 and 3 share no edge, so this set cannot return as a fractional pair.
  const std::int32_t stale[3] = {0, 1, 3};
  CUTPOOL_Add(pool, 103, 0, 2, stale, 1.0);
  BRSET_Separate(inst.n, inst.demands.data(), inst.capacity, inst.edgeCount(), inst.tails.data(), inst.heads.data(),
                 inst.values.data(), nullptr, 3.0, 4, pool);
  // The pairs {1,2} and {2,3} each have an edge of 0.5 and boundary 3. All three customers
  // together have inside 1 and boundary 4, too far from the target. A surviving stale record would
  // make the size 3.
  ASSERT_EQ(pool->size, 2);
  for (std::int32_t slot = 0; slot < pool->size; ++slot) {
    EXPECT_EQ(pool->slots[slot]->typeCode, 0);
    EXPECT_EQ(pool->slots[slot]->nodeListSize, 2);
    EXPECT_DOUBLE_EQ(pool->slots[slot]->rightHandSide, 3.0);
  }
  CUTPOOL_Free(&pool);
}

}  // namespace brset_test
