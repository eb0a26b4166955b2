/*
 * Checks the tooth growing, coefficient, crossing sum and blossom routines of the comb separation
 * on small graphs with hand-worked results, and on random ones where the outcome is recounted
 * directly. The tooth and blossom tests build a ShrunkFixture, which owns the arrays that its
 * CombShrunkGraph points into; flags() then marks the handle, and a CombTeethTable holds the teeth
 * that growth reads and shaping rewrites. The comb sum tests work on customers 1..n and pass
 * handles and teeth as flat 1-based integer arrays. Nodes count from 1 throughout, and the depot
 * is numbered just after the last customer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "routing/capcuts/CombTeeth.h"
#include "routing/capcuts/CutPool.h"
#include "routing/capcuts/GraphUtilities.h"
#include "routing/capcuts/NodeListTable.h"
#include "routing/capcuts/SupportGraphTestData.h"

namespace comb_teeth_test {

using namespace vorlan;
using capcuts_testdata::vehiclesOf;

// A shrunk graph over customer super nodes 1..s and the depot's super node
// s + 1, from a list of edge values.
struct ShrunkFixture {
  std::int32_t s = 0;
  // y owns the edge values as a symmetric matrix and rows points at its rows. Index 0 is unused in
  // both, so rows[0] stays null.
  std::vector<std::vector<double>> y;
  std::vector<const double*> rows;
  std::vector<double> demands;
  std::vector<double> boundary;
  NodeListTable* superGraph = nullptr;
  // Holds raw pointers into demands, boundary and rows, so it is usable only while this fixture
  // lives and those vectors are not resized.
  CombShrunkGraph graph;

  // w is indexed by super node and needs at least s + 1 entries, element 0 being unused. An edge
  // is listed once, in either direction; a pair listed twice keeps the last value instead of
  // adding up.
  ShrunkFixture(std::int32_t customers, std::vector<double> w, double capacity,
                const std::vector<std::pair<std::pair<std::int32_t, std::int32_t>, double>>& edges)
      : s(customers), demands(std::move(w)) {
    const std::int32_t S = s + 1;
    y.assign(static_cast<std::size_t>(S) + 1, std::vector<double>(static_cast<std::size_t>(S) + 1, 0.0));
    for (const auto& [e, value] : edges) {
      y[e.first][e.second] = value;
      y[e.second][e.first] = value;
    }
    rows.assign(static_cast<std::size_t>(S) + 1, nullptr);
    boundary.assign(static_cast<std::size_t>(S) + 1, 0.0);
    LTAB_Create(&superGraph, S);
    for (std::int32_t v = 1; v <= S; ++v) {
      rows[v] = y[v].data();
      for (std::int32_t u = 1; u <= S; ++u) {
        if (u == v) continue;
        // The boundary sums the whole row, values under 1e-6 included, while the adjacency lists
        // take only neighbours at or above that bound.
        boundary[v] += y[v][u];
        if (y[v][u] >= 1e-6) LTAB_Append(superGraph, v, u);
      }
    }
    graph.superGraph = superGraph;
    graph.customerSuperNodes = s;
    graph.demands = demands.data();
    // Only customers count towards the total, so an entry for the depot in demands has no effect
    // on it.
    for (std::int32_t v = 1; v <= s; ++v) graph.totalDemand += demands[v];
    graph.capacity = capacity;
    graph.boundary = boundary.data();
    graph.shrunk = rows.data();
  }
  // A copy would leave graph pointing into the source's vectors, and both destructors would free
  // the same superGraph.
  ShrunkFixture(const ShrunkFixture&) = delete;
  ShrunkFixture& operator=(const ShrunkFixture&) = delete;
  ~ShrunkFixture() { LTAB_Free(&superGraph); }

  std::vector<unsigned char> flags(const std::vector<std::int32_t>& handle) const {
    // With s + 2 entries the depot's index s + 1 can be read too; it stays 0 unless the handle
    // lists it.
    std::vector<unsigned char> f(static_cast<std::size_t>(s) + 2, 0);
    for (std::int32_t v : handle) f[v] = 1;
    return f;
  }
};

struct CoefficientCase {
  double qIn;
  double qOut;
  bool holdsDepot;
  double total;
  double capacity;
  std::int32_t expected;
};

TEST(CombTeethTest, ToothCoefficientCountsEachPartFromOne) {
  // The coefficient adds the vehicles for the part in the handle, the part outside it and the
  // whole tooth. In the last row these are 1 for demand 3, then 30 - 0 = 30 and 30 - 3 = 27, which
  // need 3 each, so 7 in all.
  const CoefficientCase cases[] = {
      {3, 4, false, 20, 10, 3},                                     // every part fits one vehicle
      {6, 5, false, 20, 10, 4},                                     // the whole tooth needs two
      {0, 0, false, 20, 10, 3},                                     // empty parts still count one
      {10, 10, false, 30, 10, 4},                                   // a part of exactly Q is one vehicle
      {11, 10, false, 30, 10, 2 + 1 + 3},                           // 11, 10 and 21
      {3, 4, true, 20, 10, 5},  // outside parts: 20 - 4 = 16 and 20 - 7 = 13
      {3, 0, true, 30, 10, 1 + 3 + 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(COMB_ToothCoefficient(c.qIn, c.qOut, c.holdsDepot, c.total, c.capacity), c.expected)
        << c.qIn << ' ' << c.qOut << ' ' << c.holdsDepot;
}

// Tooth {1, 2} crossing the handle {1}; node 3 hangs off node 2 outside the
// handle, node 4 is the depot's super node.
struct GrowthCase {
  const char* name;
  double w3;
  bool thirdInOtherToothInsideHandle;  // node 3 in the handle and in another tooth
  // Compared in order: the tooth enters the table as {2, 1}, yet the prefix must come out with 1
  // before 2.
  std::vector<std::int32_t> expected;
  std::int32_t expectedCoefficient;
};

TEST(CombTeethTest, GrowthKeepsTheFirstOddPrefixOrTheEvenStart) {
  const GrowthCase cases[] = {
      // 6 + 6 needs two vehicles: c = 1 + 1 + 2 = 4, even; adding 5 gives
      // 1 + 2 + 2 = 5.
      {"odd prefix replaces the even start", 5, false, {1, 2, 3}, 5},
      // Adding 9 gives 1 + 2 + 3 = 6: no odd prefix, the start stays.
      {"no odd prefix keeps the start", 9, false, {1, 2}, 4},
      // Node 3 belongs to another tooth inside the handle: never allowed.
      {"other tooth's handle node is not allowed", 5, true, {1, 2}, 4},
  };
  for (const auto& c : cases) {
    // Growing from {1, 2} to {1, 2, 3} raises the boundary value from 1 + 0.5 + 0.5 = 2 to 1 + 0.5
    // + 1.5 = 3, so the first case would notice a boundary left over from the start.
    ShrunkFixture f(3, {0.0, 6.0, 6.0, c.w3, 0.0}, 10.0,
                    {{{1, 2}, 1.0}, {{2, 3}, 0.5}, {{1, 4}, 1.0}, {{2, 4}, 0.5}, {{3, 4}, 1.5}});
    std::vector<std::int32_t> handle{1};
    if (c.thirdInOtherToothInsideHandle) handle.push_back(3);
    const auto flags = f.flags(handle);
    CombTeethTable teeth(4, 2);
    teeth.add({2, 1});
    if (c.thirdInOtherToothInsideHandle) teeth.add({3, 4});
    std::vector<std::int32_t> prefix;
    double boundary = 0.0;
    std::int32_t coefficient = 0;
    COMB_GrowTooth(f.graph, flags.data(), teeth, 1, &prefix, &boundary, &coefficient);
    EXPECT_EQ(prefix, c.expected) << c.name;
    EXPECT_EQ(coefficient, c.expectedCoefficient) << c.name;
    // The boundary value returned is that of the prefix.
    double direct = 0.0;
    // Adds up the edges that leave the prefix straight from the matrix; the nodes outside it
    // include the depot, 4.
    for (std::int32_t u : prefix)
      for (std::int32_t v = 1; v <= 4; ++v)
        if (std::find(prefix.begin(), prefix.end(), v) == prefix.end()) direct += f.y[u][v];
    EXPECT_NEAR(boundary, direct, 1e-12) << c.name;
    EXPECT_EQ(teeth.members[1], (std::vector<std::int32_t>{2, 1})) << c.name << ": growth leaves the table alone";
  }
}

// Tooth {1, 2} (handle {1}) whose slack improves with the depot: x({1, 2})
// is 4 with coefficient 3, x({1, 2, D}) only 1.
TEST(CombTeethTest, ShapeToothAddsTheDepotOnlyWhenAllowed) {
  struct Case {
    const char* name;
    bool startWithDepot;
    bool depotToothSharesNode;
    bool expectDepot;
  };
  const Case cases[] = {
      {"depot improves the slack", false, false, true},
      {"a depot tooth sharing a node forbids the second try", false, true, false},
      {"a tooth holding the depot is grown once", true, false, true},
  };
  for (const auto& c : cases) {
    // Total demand is 3. The start {1, 2} has slack 4 - 3 = 1. With the depot, node 1 needs one
    // vehicle, the outside part leaves 3 - 1 = 2 and the tooth 3 - 2 = 1, one vehicle each, so the
    // slack becomes 1 - 3 = -2.
    ShrunkFixture f(3, {0.0, 1.0, 1.0, 1.0, 0.0}, 10.0,
                    {{{1, 2}, 1.0}, {{1, 4}, 1.0}, {{2, 4}, 1.5}, {{1, 3}, 0.5}, {{3, 4}, 0.5}});
    const auto flags = f.flags({1});
    CombTeethTable teeth(4, 2);
    teeth.add(c.startWithDepot ? std::vector<std::int32_t>{1, 2, 4} : std::vector<std::int32_t>{1, 2});
    // Tooth 2 holds node 2, which tooth 1 has as well, so taking in the depot would give the two
    // teeth a second common node.
    if (c.depotToothSharesNode) teeth.add({2, 4});
    std::vector<std::int32_t> grown;
    double grownBoundary = 0.0;
    std::int32_t grownCoefficient = 0;
    // Growth has to run before shaping, because shaping rewrites tooth 1 in the table and the
    // starting tooth would be gone.
    COMB_GrowTooth(f.graph, flags.data(), teeth, 1, &grown, &grownBoundary, &grownCoefficient);
    double boundary = 0.0;
    std::int32_t coefficient = 0;
    COMB_ShapeTooth(f.graph, flags.data(), teeth, 1, &boundary, &coefficient);
    const auto& kept = teeth.members[1];
    EXPECT_EQ(std::find(kept.begin(), kept.end(), 4) != kept.end(), c.expectDepot) << c.name;
    // The member list and the contains() lookup describe the same tooth, so a change to one
    // without the other shows up here.
    for (std::int32_t v = 1; v <= 4; ++v)
      EXPECT_EQ(teeth.contains(1, v), std::find(kept.begin(), kept.end(), v) != kept.end()) << c.name << " node " << v;
    // Where the depot is refused or was present from the start, shaping must give exactly the
    // plain growth. Otherwise the try with the depot must have won by a strictly smaller slack.
    if (!c.expectDepot || c.startWithDepot) {
      EXPECT_EQ(kept, grown) << c.name << ": the first growth is kept";
      EXPECT_EQ(coefficient, grownCoefficient) << c.name;
      EXPECT_DOUBLE_EQ(boundary, grownBoundary) << c.name;
    } else {
      EXPECT_LT(boundary - coefficient, grownBoundary - grownCoefficient) << c.name;
    }
  }
}

// Teeth growing next to each other never meet on both sides of the handle.
TEST(CombTeethTest, GrownTeethMeetOnOneSideOfTheHandleOnly) {
  // The fixed seed makes failures repeatable. The generator's sequence is set by the standard, but
  // the distributions may differ between standard libraries, so a round number identifies an
  // instance only within one library.
  std::mt19937 rng(20261231);
  for (int round = 0; round < 300; ++round) {
    const std::int32_t s = std::uniform_int_distribution<std::int32_t>(4, 9)(rng);
    std::vector<std::pair<std::pair<std::int32_t, std::int32_t>, double>> edges;
    std::uniform_real_distribution<double> value(0.0, 1.2);
    std::bernoulli_distribution present(0.5);
    for (std::int32_t a = 1; a <= s + 1; ++a)
      for (std::int32_t b = a + 1; b <= s + 1; ++b)
        if (present(rng)) edges.push_back({{a, b}, value(rng)});
    std::vector<double> w(static_cast<std::size_t>(s) + 2, 0.0);
    // Each customer alone fits the capacity of 10, but two together may not, for example 5 + 6, so
    // the coefficients vary as teeth grow.
    for (std::int32_t v = 1; v <= s; ++v) w[v] = std::uniform_int_distribution<int>(1, 6)(rng);
    ShrunkFixture f(s, w, 10.0, edges);
    std::vector<std::int32_t> handle;
    for (std::int32_t v = 1; v <= s; ++v)
      if (present(rng)) handle.push_back(v);
    const auto flags = f.flags(handle);
    std::vector<std::int32_t> inside(handle);
    // Starting with the depot keeps this list from being empty, so size() - 1 below cannot wrap
    // around. The handle list can be empty and is checked before it is drawn from.
    std::vector<std::int32_t> outside{s + 1};
    for (std::int32_t v = 1; v <= s; ++v)
      if (!flags[v]) outside.push_back(v);
    if (inside.empty()) continue;
    // Distinct two-node teeth crossing the handle, as the tooth edges give.
    CombTeethTable teeth(s + 1, 3);
    std::set<std::pair<std::int32_t, std::int32_t>> pairs;
    // With s at least 4, the two sides hold five or more nodes and so at least 1 * 4 = 4 crossing
    // pairs. Three distinct ones therefore exist, and the cap of 20 only ends an unlucky run of
    // repeats.
    for (int attempt = 0; attempt < 20 && pairs.size() < 3; ++attempt) {
      const std::int32_t a = inside[std::uniform_int_distribution<std::size_t>(0, inside.size() - 1)(rng)];
      const std::int32_t b = outside[std::uniform_int_distribution<std::size_t>(0, outside.size() - 1)(rng)];
      // Two different pairs share at most one end, so no two teeth meet on both sides of the
      // handle before growth; the check at the end asks that shaping keeps it so.
      if (pairs.insert({a, b}).second) teeth.add({a, b});
    }
    if (teeth.count < 3) continue;
    // The teeth are shaped one after another in one table, so tooth 2 must respect what tooth 1
    // has become, and tooth 3 both of them.
    for (std::int32_t j = 1; j <= 3; ++j) {
      double boundary = 0.0;
      std::int32_t coefficient = 0;
      COMB_ShapeTooth(f.graph, flags.data(), teeth, j, &boundary, &coefficient);
    }
    for (std::int32_t i = 1; i <= 3; ++i)
      for (std::int32_t k = i + 1; k <= 3; ++k) {
        bool in = false;
        bool out = false;
        // A shared node sets in or out by its side of the handle, the depot counting as outside.
        // Sharing several nodes on one side is fine; only both marks together fail.
        for (std::int32_t v : teeth.members[i])
          if (teeth.contains(k, v)) (v <= s && flags[v] ? in : out) = true;
        EXPECT_FALSE(in && out) << "round " << round << " teeth " << i << ", " << k;
      }
  }
}

// Direct measures of a comb on a test instance: the crossing count and the
// vehicle sum on integers, a part with the depot counted by its outside.
struct CombSets {
  // Holds customers only, while a tooth may also contain the depot n + 1.
  std::set<std::int32_t> handle;
  std::vector<std::set<std::int32_t>> teeth;
};

TEST(CombTeethTest, CrossingSumAndRightHandSideMatchDirectCounts) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const std::int32_t n = std::uniform_int_distribution<std::int32_t>(3, 9)(rng);
    auto inst = capcuts_testdata::randomCustomers(n, 7, std::uniform_int_distribution<int>(5, 15)(rng), 0.1, rng);
    capcuts_testdata::addArbitraryEdges(inst, 0.6, rng);
    inst.finish();
    CombSets comb;
    std::bernoulli_distribution coin(0.4);
    for (std::int32_t i = 1; i <= n; ++i)
      if (coin(rng)) comb.handle.insert(i);
    if (comb.handle.empty()) comb.handle.insert(1);
    const std::int32_t t = std::uniform_int_distribution<std::int32_t>(1, 4)(rng);
    // Teeth are drawn freely and may be empty, overlap or miss the handle, so both sums are tested
    // on arbitrary sets and not just on proper combs.
    for (std::int32_t j = 0; j < t; ++j) {
      std::set<std::int32_t> tooth;
      for (std::int32_t i = 1; i <= n + 1; ++i)
        if (coin(rng)) tooth.insert(i);
      comb.teeth.push_back(tooth);
    }
    std::vector<std::int32_t> handle{0};
    handle.insert(handle.end(), comb.handle.begin(), comb.handle.end());
    std::vector<std::int32_t> extension(static_cast<std::size_t>(t) + 1, 0);
    for (std::int32_t j = 1; j <= t; ++j) {
      // The start must be taken before the nodes are appended. Slots 1..t hold the starts and the
      // node lists follow: teeth {1, 4} and {2} give {0, 3, 5, 1, 4, 2}. An empty last tooth gets
      // a start one past the end, which both routines have to accept.
      extension[j] = static_cast<std::int32_t>(extension.size());
      extension.insert(extension.end(), comb.teeth[j - 1].begin(), comb.teeth[j - 1].end());
    }

    double crossing = 0.0;
    std::int64_t vehicles = 0;
    for (const auto& [edge, value] : inst.edges) {
      // An edge counts once for each set it crosses: with value 0.5, crossing the handle and two
      // teeth, it adds 1.5.
      int count = (comb.handle.count(edge.first) != 0) != (comb.handle.count(edge.second) != 0) ? 1 : 0;
      for (const auto& tooth : comb.teeth)
        if ((tooth.count(edge.first) != 0) != (tooth.count(edge.second) != 0)) ++count;
      crossing += value * count;
    }
    for (const auto& tooth : comb.teeth) {
      std::set<std::int32_t> in;
      std::set<std::int32_t> out;
      // The depot is not in the handle, so a tooth that holds it has it in the outside part. The
      // handle itself adds nothing to the vehicle sum.
      for (std::int32_t v : tooth) (comb.handle.count(v) != 0 ? in : out).insert(v);
      vehicles += vehiclesOf(inst, in) + vehiclesOf(inst, out) + vehiclesOf(inst, tooth);
    }

    NodeListTable* graph = nullptr;
    double** x = nullptr;
    GRAPH_SupportGraph(n, inst.edgeCount(), inst.tails.data(), inst.heads.data(), inst.values.data(), &graph, &x);
    // The sizes leave out the unused element 0, so they are also the last valid index.
    const auto handleSize = static_cast<std::int32_t>(handle.size()) - 1;
    const auto extensionSize = static_cast<std::int32_t>(extension.size()) - 1;
    // The crossing sum gets a tolerance because the additions may run in another order; the
    // vehicle sum is an integer and must match exactly.
    EXPECT_NEAR(COMB_CrossingSum(graph, n, x, t, handle.data(), handleSize, extension.data(), extensionSize), crossing,
                1e-9)
        << inst.describe();
    EXPECT_EQ(COMB_RightHandSide(n, t, inst.demands.data(), inst.capacity, handle.data(), handleSize, extension.data(),
                                 extensionSize),
              vehicles)
        << inst.describe();
    LTAB_Free(&graph);
    // Rows 0..n + 1 make n + 2, the unused row 0 and the depot's row included.
    MemReleaseMatrix(x, static_cast<std::uint32_t>(n) + 2);
  }
}

TEST(CombTeethTest, MalformedCombsAreRejected) {
  const std::int32_t n = 3;
  const double demands[] = {0, 1, 1, 1};
  const std::int32_t handle[] = {0, 1, 2};
  struct Case {
    const char* name;
    std::vector<std::int32_t> extension;
    std::int32_t t;
    std::vector<std::int32_t> handleList;
  };
  // With n = 3 the depot is node 4. For t = 2 the starts fill positions 1 and 2, so a tooth may
  // begin at 3 at the earliest; the first case begins at 1, the second runs from 4 back to 3, and
  // the third points to 9 in a list that ends at 3. Node 7 lies beyond the depot.
  const Case cases[] = {
      {"start inside the position block", {0, 1, 3, 3}, 2, {0, 1, 2}},
      {"starts out of order", {0, 4, 3, 1, 3}, 2, {0, 1, 2}},
      {"start past the end", {0, 3, 9, 1}, 2, {0, 1, 2}},
      {"tooth node out of range", {0, 2, 7}, 1, {0, 1, 2}},
      {"depot in the handle", {0, 2, 1}, 1, {0, 1, 4}},
  };
  for (const auto& c : cases) {
    const auto size = static_cast<std::int32_t>(c.extension.size()) - 1;
    EXPECT_THROW(COMB_RightHandSide(n, c.t, demands, 2.0, c.handleList.data(), 2, c.extension.data(), size),
                 std::invalid_argument)
        << c.name;
  }
  const std::int32_t fine[] = {0, 2, 1, 4};
  // Tooth {1, D}: k({1}) = 1, the depot's part counts the 3 customers
  // outside it (2 vehicles), the tooth the 2 outside it (1 vehicle).
  EXPECT_EQ(COMB_RightHandSide(n, 1, demands, 2.0, handle, 2, fine, 3), 1 + 2 + 1);
}

// The blossom search on the classic fractional point: handle triangle
// {1, 2, 3} of values 1/2, teeth {1, 4}, {2, 5}, {3, D} of value 1, outer
// triangle {4, 5, D} of values 1/2.
TEST(CombTeethTest, BlossomSearchFindsTheClassicBlossom) {
  // The edges at each node sum to 2. For the handle {1, 2, 3} the values are 1.5 inside and 3 on
  // the teeth, 4.5 together, against a bound of 3 + (3 - 1) / 2 = 4.
  ShrunkFixture f(5, {0, 1, 1, 1, 1, 1, 0}, 10.0,
                  {{{1, 2}, 0.5},
                   {{1, 3}, 0.5},
                   {{2, 3}, 0.5},
                   {{1, 4}, 1.0},
                   {{2, 5}, 1.0},
                   {{3, 6}, 1.0},
                   {{4, 5}, 0.5},
                   {{4, 6}, 0.5},
                   {{5, 6}, 0.5}});
  for (unsigned char mark : {1, 2}) {
    std::vector<unsigned char> marks(7, mark);
    CutPool* pool = nullptr;
    CUTPOOL_Create(&pool, 100);
    COMB_BlossomHandles(f.graph, marks.data(), pool);
    bool found = false;
    // The search may store other blossoms too, so each record is checked for its form, whichever
    // mark is in use.
    for (std::int32_t slot = 0; slot < pool->size; ++slot) {
      const CutRecord* r = pool->slots[slot];
      ASSERT_EQ(r->typeCode, 105);
      // Unlike the comb layout above, this list has no block of start positions: tooth j is simply
      // the pair at 2j - 1 and 2j.
      const std::int32_t g = r->extensionListSize / 2;
      ASSERT_EQ(r->extensionListSize % 2, 0);
      EXPECT_TRUE(g >= 3 && g % 2 == 1);
      EXPECT_EQ(r->rightHandSide, r->nodeListSize + (g - 1) / 2);
      std::set<std::int32_t> handle(r->nodeList + 1, r->nodeList + 1 + r->nodeListSize);
      EXPECT_GT(handle.size(), 2u);
      std::set<std::int32_t> used;
      std::set<std::pair<std::int32_t, std::int32_t>> teeth;
      for (std::int32_t j = 1; j <= g; ++j) {
        const std::int32_t a = r->extensionList[2 * j - 1];
        const std::int32_t b = r->extensionList[2 * j];
        EXPECT_NE(handle.count(a) != 0, handle.count(b) != 0) << "a tooth crosses the handle";
        for (std::int32_t v : {a, b}) {
          if (v != 6) {
            EXPECT_TRUE(used.insert(v).second) << "teeth are disjoint but for the depot";
          }
        }
        teeth.insert({a, b});
      }
      // Pairs are compared as stored, so the end in the handle must come first: {1, 4} matches and
      // {4, 1} would not.
      if (handle == std::set<std::int32_t>{1, 2, 3} &&
          teeth == std::set<std::pair<std::int32_t, std::int32_t>>{{1, 4}, {2, 5}, {3, 6}})
        found = true;
    }
    // The depot edge is split only for nodes marked 1; otherwise the tooth
    // {3, D} cannot come from the split edges.
    if (mark == 1) {
      EXPECT_TRUE(found) << "mark " << int(mark);
    }
    CUTPOOL_Free(&pool);
  }
}

}  // namespace comb_teeth_test
