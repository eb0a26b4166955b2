#include "routing/capcuts/CapacitySetHeuristics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "routing/capcuts/CutPool.h"
#include "routing/capcuts/NodeListTable.h"
#include "routing/capcuts/SupportGraphTestData.h"

namespace rcc_heuristics_test {

using namespace vorlan;

// A hand-made shrunk graph over super nodes 1..C and the depot C + 1: the
// symmetric matrix Y (inside values on the diagonal), the lists of
// neighbours with a value, and per super node its demand, customer count
// and members (super node v holds the customers listed for it).
class ShrunkGraph {
 public:
  ShrunkGraph(std::int32_t c, std::vector<double> demands, std::vector<std::int32_t> counts)
      : c_(c), w_(std::move(demands)), b_(std::move(counts)), d_(static_cast<std::size_t>(c) + 2, 0.0) {
    y_ = MemGetDoubleMatrix(static_cast<std::uint32_t>(c) + 2, static_cast<std::uint32_t>(c) + 2);
    for (std::int32_t r = 0; r <= c + 1; ++r)
      for (std::int32_t e = 0; e <= c + 1; ++e) y_[r][e] = 0.0;
    LTAB_Create(&graph_, c + 1);
    LTAB_Create(&members_, c + 1);
    std::int32_t customer = 0;
    for (std::int32_t v = 1; v <= c; ++v)
      for (std::int32_t k = 0; k < b_[v]; ++k) LTAB_Append(members_, v, ++customer);
    customers_ = customer;
    LTAB_Append(members_, c + 1, customer + 1);
  }
  ~ShrunkGraph() {
    LTAB_Free(&graph_);
    LTAB_Free(&members_);
    MemReleaseMatrix(y_, static_cast<std::uint32_t>(c_) + 2);
  }
  ShrunkGraph(const ShrunkGraph&) = delete;
  ShrunkGraph& operator=(const ShrunkGraph&) = delete;

  void edge(std::int32_t u, std::int32_t v, double value) { y_[u][v] = y_[v][u] = value; }
  void inside(std::int32_t v, double value) { y_[v][v] = d_[v] = value; }
  // Fills the neighbour lists from Y (call after the last edge).
  void finish() {
    LTAB_ClearPrimary(graph_);
    for (std::int32_t u = 1; u <= c_ + 1; ++u)
      for (std::int32_t v = 1; v <= c_ + 1; ++v)
        if (u != v && y_[u][v] >= 0.0001) LTAB_Append(graph_, u, v);
  }

  std::int32_t c_;
  std::vector<double> w_;
  std::vector<std::int32_t> b_;
  std::vector<double> d_;
  double** y_ = nullptr;
  NodeListTable* graph_ = nullptr;
  NodeListTable* members_ = nullptr;
  std::int32_t customers_ = 0;
};

std::vector<std::int32_t> rowOf(const NodeListTable* table, std::int32_t row) {
  return std::vector<std::int32_t>(table->rows[row].primary + 1,
                                   table->rows[row].primary + 1 + table->rows[row].primarySize);
}

// The estimate of the heuristics, recomputed: inside - (size - k) with k
// at least one.
double estimatedViolation(const ShrunkGraph& g, const std::vector<std::int32_t>& set, double capacity) {
  double demand = 0.0;
  double inside = 0.0;
  std::int32_t size = 0;
  for (std::size_t p = 0; p < set.size(); ++p) {
    demand += g.w_[set[p]];
    size += g.b_[set[p]];
    inside += g.y_[set[p]][set[p]];
    for (std::size_t r = p + 1; r < set.size(); ++r) inside += g.y_[set[p]][set[r]];
  }
  std::int32_t k = 1;
  for (double bound = capacity; demand > bound; bound += capacity) ++k;
  return inside - (size - k);
}

// The neighbour chosen is the one most tied to the set among those that
// need another vehicle; forbidden nodes and light nodes are passed over.
TEST(RccBestNeighbourTest, PicksTheStrongestNeighbourNeedingAVehicle) {
  ShrunkGraph g(4, {0, 6, 3, 5, 6, 0}, {0, 1, 1, 1, 1});
  g.edge(1, 2, 0.8);  // 6 + 3 fits in 10: no further vehicle
  g.edge(1, 3, 0.3);
  g.edge(1, 4, 0.5);
  g.edge(1, 5, 0.4);  // the depot is never chosen
  g.finish();
  std::vector<unsigned char> members(7, 0);
  std::vector<unsigned char> forbidden(7, 0);
  members[1] = 1;
  EXPECT_EQ(RCC_BestNeighbour(g.graph_, 4, g.w_.data(), 10.0, g.y_, members.data(), forbidden.data()), 4);
  forbidden[4] = 1;
  EXPECT_EQ(RCC_BestNeighbour(g.graph_, 4, g.w_.data(), 10.0, g.y_, members.data(), forbidden.data()), 3);
  forbidden[3] = 1;
  EXPECT_EQ(RCC_BestNeighbour(g.graph_, 4, g.w_.data(), 10.0, g.y_, members.data(), forbidden.data()), 0);
}

// A super node that violates its inequality alone is stored at once and
// not grown; a set grown from another seed is stored with its running sums.
TEST(RccGreedyGrowTest, ViolatingSingleSuperNodeIsStoredAtOnce) {
  ShrunkGraph g(2, {0, 15, 1, 0}, {0, 3, 1});
  g.inside(1, 2.0);  // three customers, inside 2, demand 15 > 10: violation 1
  g.edge(1, 2, 0.5);
  g.edge(1, 3, 1.0);
  g.edge(2, 3, 1.5);
  g.finish();
  NodeListTable* found = nullptr;
  NodeListTable* sequences = nullptr;
  LTAB_Create(&found, 10);
  LTAB_Create(&sequences, 12);
  std::int32_t foundCount = 0;
  std::int32_t sequenceCount = 0;
  RCC_GreedyGrow(g.graph_, 2, g.w_.data(), 10.0, g.b_.data(), g.d_.data(), g.y_, &foundCount, &sequenceCount, found,
                 sequences, 10);
  // Seed 2 grows to {2, 1} (inside 2.5, four customers, two vehicles);
  // seed 1 is stored alone.
  ASSERT_EQ(foundCount, 2);
  EXPECT_EQ(rowOf(found, 1), (std::vector<std::int32_t>{2, 1}));
  ASSERT_EQ(found->rows[1].secondarySize, 2);
  EXPECT_EQ(found->rows[1].secondary[1], 2);
  EXPECT_EQ(found->rows[1].secondary[2], 3);
  EXPECT_EQ(rowOf(found, 2), (std::vector<std::int32_t>{1}));
  EXPECT_GE(sequenceCount, 1);
  EXPECT_EQ(rowOf(sequences, 1), (std::vector<std::int32_t>{2, 1}));
  // The limit stops the growth once reached.
  foundCount = 0;
  sequenceCount = 0;
  RCC_GreedyGrow(g.graph_, 2, g.w_.data(), 10.0, g.b_.data(), g.d_.data(), g.y_, &foundCount, &sequenceCount, found,
                 sequences, 1);
  EXPECT_EQ(foundCount, 1);
  LTAB_Free(&found);
  LTAB_Free(&sequences);
}

// A seed that is a one-member row of the sequence table given in is not
// grown again.
TEST(RccGreedyGrowTest, EarlierSingleSetsAreNotSeeds) {
  ShrunkGraph g(2, {0, 15, 1, 0}, {0, 3, 1});
  g.inside(1, 2.0);
  g.edge(1, 2, 0.5);
  g.edge(1, 3, 1.0);
  g.edge(2, 3, 1.5);
  g.finish();
  NodeListTable* found = nullptr;
  NodeListTable* sequences = nullptr;
  LTAB_Create(&found, 10);
  LTAB_Create(&sequences, 12);
  const std::int32_t single[2] = {0, 1};
  LTAB_StoreSet(found, 1, 1, single, false);
  LTAB_StoreSet(sequences, 1, 1, single, false);
  std::int32_t foundCount = 1;
  std::int32_t sequenceCount = 1;
  RCC_GreedyGrow(g.graph_, 2, g.w_.data(), 10.0, g.b_.data(), g.d_.data(), g.y_, &foundCount, &sequenceCount, found,
                 sequences, 10);
  ASSERT_EQ(foundCount, 2);  // only seed 2's growth was added
  EXPECT_EQ(rowOf(found, 2), (std::vector<std::int32_t>{2, 1}));
  LTAB_Free(&found);
  LTAB_Free(&sequences);
}

// Every set the flow search returns is estimated violated; with a limit of
// 0 it stops at the first.
TEST(RccFlowSearchTest, FoundSetsAreEstimatedViolatedAndTheLimitStops) {
  // Two pairs of heavy customers, each pair needing two trucks, each
  // customer half-tied to its partner.
  ShrunkGraph g(4, {0, 6, 6, 6, 6, 0}, {0, 1, 1, 1, 1});
  g.edge(1, 2, 0.9);
  g.edge(3, 4, 0.9);
  g.edge(1, 5, 1.1);
  g.edge(2, 5, 1.1);
  g.edge(3, 5, 1.1);
  g.edge(4, 5, 1.1);
  g.edge(2, 3, 0.1);
  g.finish();
  for (std::int32_t limit : {0, 1, 50}) {
    NodeListTable* found = nullptr;
    LTAB_Create(&found, 60);
    std::int32_t count = -1;
    RCC_FlowSearch(g.graph_, 4, g.w_.data(), 10.0, g.b_.data(), g.y_, limit, 3, &count, found);
    if (limit <= 1) {
      EXPECT_EQ(count, 1) << "limit " << limit;
    } else {
      EXPECT_GE(count, 1);
    }
    for (std::int32_t r = 1; r <= count; ++r)
      EXPECT_GE(estimatedViolation(g, rowOf(found, r), 10.0), 0.01) << "limit " << limit << " row " << r;
    LTAB_Free(&found);
  }
}

// On fractional route combinations over single customers, the first seed
// is cut without forced nodes: when some set containing customer 1 violates
// the fractional capacity inequality x(delta(S)) >= 2 demand(S) / Q clearly
// (by more than the integral rounding of the network can hide), the search
// returns a set, and every set it returns is estimated violated.
TEST(RccFlowSearchTest, FindsAClearFractionalViolationThroughTheFirstSeed) {
  std::mt19937 rng(61);
  std::int32_t clear = 0;
  for (std::int32_t k = 0; k < 150; ++k) {
    const std::int32_t n = std::uniform_int_distribution<std::int32_t>(4, 10)(rng);
    capcuts_testdata::SupportInstance inst = capcuts_testdata::randomCustomers(n, 10, 20, 1.0, rng);
    capcuts_testdata::addConvexCombination(inst, std::uniform_int_distribution<std::int32_t>(2, 4)(rng), rng, 40);
    inst.finish();
    std::vector<double> w(static_cast<std::size_t>(n) + 2, 0.0);
    for (std::int32_t i = 1; i <= n; ++i) w[i] = static_cast<double>(inst.demandUnits[i]);
    ShrunkGraph g(n, w, std::vector<std::int32_t>(static_cast<std::size_t>(n) + 1, 1));
    for (const auto& [edge, value] : inst.edges) g.edge(edge.first, edge.second, value);
    g.finish();
    double minSlack = 1e300;
    for (std::uint32_t mask = 1; mask < (1u << n); mask += 2)
      minSlack = std::min(minSlack, inst.boundary(mask) - 2.0 * static_cast<double>(inst.demandOf(mask)) / 20.0);
    NodeListTable* found = nullptr;
    LTAB_Create(&found, 60);
    std::int32_t count = 0;
    RCC_FlowSearch(g.graph_, n, g.w_.data(), 20.0, g.b_.data(), g.y_, 50, 3, &count, found);
    if (minSlack < -0.3) {
      ++clear;
      EXPECT_GE(count, 1) << "slack " << minSlack << '\n' << inst.describe();
    }
    for (std::int32_t r = 1; r <= count; ++r)
      EXPECT_GE(estimatedViolation(g, rowOf(found, r), 20.0), 0.01) << inst.describe();
    LTAB_Free(&found);
  }
  EXPECT_GE(clear, 15);
}

CutPool* poolWith(const std::vector<std::vector<std::int32_t>>& sets) {
  CutPool* pool = nullptr;
  CUTPOOL_Create(&pool, 10);
  for (const auto& set : sets) {
    std::vector<std::int32_t> list{0};
    list.insert(list.end(), set.begin(), set.end());
    CUTPOOL_Add(pool, 103, 0, static_cast<std::int32_t>(set.size()), list.data(),
                static_cast<double>(set.size()) - 1.0);
  }
  const std::int32_t comb[3] = {0, 1, 2};
  CUTPOOL_Add(pool, 107, 1, 2, comb, 5.0);  // other types are skipped
  return pool;
}

// Earlier sets are improved (a strongly tied neighbour joins) and stored
// once; nothing happens when a super node alone exceeds the capacity.
TEST(RccPoolSetSearchTest, ImprovesEarlierSetsAndStoresEachOnce) {
  for (double heavy : {3.0, 12.0}) {
    ShrunkGraph g(3, {0, 3, 3, heavy, 0}, {0, 1, 1, 1});
    g.edge(1, 2, 1.0);
    g.edge(2, 3, 1.0);
    g.edge(1, 3, 1.0);
    g.finish();
    CutPool* earlier = poolWith({{1, 2, 3}, {1, 2}});
    NodeListTable* sets = nullptr;
    LTAB_Create(&sets, 10);
    std::int32_t count = 0;
    RCC_PoolSetSearch(g.graph_, 3, 3, g.w_.data(), 10.0, g.b_.data(), g.d_.data(), g.members_, g.y_, 1e-6, earlier,
                      &count, 10, sets);
    if (heavy > 10.0) {
      EXPECT_EQ(count, 0);
    } else {
      // {1,2} grows by 3 into the set already stored from the first record.
      ASSERT_EQ(count, 1);
      EXPECT_EQ(rowOf(sets, 1), (std::vector<std::int32_t>{1, 2, 3}));
      ASSERT_EQ(sets->rows[1].secondarySize, 1);
      EXPECT_EQ(sets->rows[1].secondary[1], 6);
    }
    LTAB_Free(&sets);
    CUTPOOL_Free(&earlier);
  }
}

}  // namespace rcc_heuristics_test
