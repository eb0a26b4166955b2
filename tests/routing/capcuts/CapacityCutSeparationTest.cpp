#include "routing/capcuts/CapacityCutSeparation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "routing/capcuts/CutPool.h"
#include "routing/capcuts/GraphUtilities.h"
#include "routing/capcuts/NodeListTable.h"
#include "routing/capcuts/SupportGraphTestData.h"

namespace rcc_separation_test {

using namespace vorlan;
using capcuts_testdata::Routes;
using capcuts_testdata::SupportInstance;

struct SeparationResult {
  unsigned char integralAndFeasible = 7;
  double largestViolation = -1.0;
  std::vector<std::vector<std::int32_t>> sets;  // node lists of the new cuts
  std::vector<double> rightHandSides;
};

// Runs the separation with the callers' settings; `earlier` may be null.
SeparationResult separate(const SupportInstance& inst, const CutPool* earlier, std::int32_t maxCuts = 100) {
  CutPool* pool = nullptr;
  CUTPOOL_Create(&pool, 100);
  SeparationResult result;
  RCC_Separate(inst.n, inst.demands.data(), inst.capacity, inst.edgeCount(), inst.tails.data(), inst.heads.data(),
               inst.values.data(), earlier, maxCuts, 1e-6, 1e-6, &result.integralAndFeasible,
               &result.largestViolation, pool);
  for (std::int32_t slot = 0; slot < pool->size; ++slot) {
    const CutRecord* record = pool->slots[slot];
    EXPECT_EQ(record->typeCode, 103);
    EXPECT_EQ(record->key, 0);
    result.sets.emplace_back(record->nodeList + 1, record->nodeList + 1 + record->nodeListSize);
    result.rightHandSides.push_back(record->rightHandSide);
  }
  CUTPOOL_Free(&pool);
  return result;
}

// A pool of type-103 records for the given sets with their exact
// right-hand sides |S| - k(S).
CutPool* poolOf(const SupportInstance& inst, const std::vector<std::vector<std::int32_t>>& sets) {
  CutPool* pool = nullptr;
  CUTPOOL_Create(&pool, 100);
  for (const auto& set : sets) {
    std::vector<std::int32_t> list{0};
    list.insert(list.end(), set.begin(), set.end());
    const std::uint32_t mask = inst.maskOf(list.data(), static_cast<std::int32_t>(set.size()));
    CUTPOOL_Add(pool, 103, 0, static_cast<std::int32_t>(set.size()), list.data(),
                static_cast<double>(static_cast<std::int64_t>(set.size()) - inst.vehicles(mask)));
  }
  return pool;
}

// Every returned cut is a sorted set of distinct customers, its right-hand
// side is |S| - k(S) on integers and the solution violates it.
void expectValidViolatedCuts(const SupportInstance& inst, const SeparationResult& result, const std::string& label) {
  double largestCut = 0.0;
  for (std::size_t c = 0; c < result.sets.size(); ++c) {
    const auto& set = result.sets[c];
    ASSERT_FALSE(set.empty()) << label << '\n' << inst.describe();
    ASSERT_TRUE(std::is_sorted(set.begin(), set.end())) << label << '\n' << inst.describe();
    ASSERT_EQ(std::set<std::int32_t>(set.begin(), set.end()).size(), set.size()) << label;
    std::vector<std::int32_t> list{0};
    list.insert(list.end(), set.begin(), set.end());
    for (std::int32_t v : set) ASSERT_TRUE(v >= 1 && v <= inst.n) << label << '\n' << inst.describe();
    const std::uint32_t mask = inst.maskOf(list.data(), static_cast<std::int32_t>(set.size()));
    const auto size = static_cast<std::int64_t>(set.size());
    const std::int64_t vehicles = std::max<std::int64_t>(inst.vehicles(mask), 1);
    const std::int64_t vehiclesZero = inst.vehicles(mask);
    // Component cuts count a zero-demand set as one vehicle; every other
    // cut counts it as none.
    EXPECT_TRUE(result.rightHandSides[c] == static_cast<double>(size - vehicles) ||
                result.rightHandSides[c] == static_cast<double>(size - vehiclesZero))
        << label << " set " << c << " rhs " << result.rightHandSides[c] << '\n' << inst.describe();
    const double violation = inst.inside(mask) - result.rightHandSides[c];
    EXPECT_GT(violation, 1e-7) << label << " set " << c << '\n' << inst.describe();
    largestCut = std::max(largestCut, inst.violation(mask));
  }
  EXPECT_GE(result.largestViolation, 0.0) << label;
  EXPECT_GE(result.largestViolation, largestCut - 1e-9) << label << '\n' << inst.describe();
  if (inst.n <= 12) {
    const double enumerated = std::max(0.0, inst.largestViolationByEnumeration());
    EXPECT_LE(result.largestViolation, enumerated + 1e-9) << label << '\n' << inst.describe();
  }
}

struct OracleCase {
  const char* name;
  std::uint32_t seed;
  std::int32_t minCustomers;
  std::int32_t maxCustomers;
  std::int64_t maxDemand;
  std::int64_t capacity;
  double unit;
  bool arbitrary;  // arbitrary fractional edge values instead of route combinations
  std::int32_t instances;
};

void PrintTo(const OracleCase& c, std::ostream* out) { *out << c.name; }

class RccSeparationOracleTest : public ::testing::TestWithParam<OracleCase> {};

// On random fractional support graphs, every returned cut is violated, and
// a set violated by more than 0.1 is never missed altogether.
TEST_P(RccSeparationOracleTest, CutsAreViolatedAndStrongViolationsAreFound) {
  const OracleCase& tc = GetParam();
  std::mt19937 rng(tc.seed);
  std::int32_t strong = 0;
  for (std::int32_t k = 0; k < tc.instances; ++k) {
    const std::int32_t n = std::uniform_int_distribution<std::int32_t>(tc.minCustomers, tc.maxCustomers)(rng);
    SupportInstance inst = capcuts_testdata::randomCustomers(n, tc.maxDemand, tc.capacity, tc.unit, rng);
    if (tc.arbitrary) {
      capcuts_testdata::addArbitraryEdges(inst, 0.35, rng);
    } else {
      capcuts_testdata::addConvexCombination(inst, std::uniform_int_distribution<std::int32_t>(2, 4)(rng), rng,
                                             tc.capacity * 2);
    }
    inst.finish();
    const std::string label = std::string(tc.name) + " instance " + std::to_string(k);
    const SeparationResult first = separate(inst, nullptr);
    expectValidViolatedCuts(inst, first, label);
    const double enumerated = inst.largestViolationByEnumeration();
    if (enumerated > 0.1) {
      ++strong;
      EXPECT_FALSE(first.sets.empty()) << label << " misses a violation of " << enumerated << '\n' << inst.describe();
    }
    // The flag claims exactly the integral solutions without violated sets.
    bool integral = true;
    for (const auto& [edge, value] : inst.edges) integral = integral && std::fabs(value - std::round(value)) < 1e-6;
    EXPECT_EQ(first.integralAndFeasible, integral && enumerated < 0.5 ? 1 : 0) << label << '\n' << inst.describe();

    // Again with the cuts found so far and pairs of consecutive customers
    // as the earlier pool: the tight-set shrinking and the pool-set search
    // take part.
    std::vector<std::vector<std::int32_t>> earlierSets = first.sets;
    for (std::int32_t i = 1; i + 1 <= inst.n; i += 2) earlierSets.push_back({i, i + 1});
    CutPool* earlier = poolOf(inst, earlierSets);
    const SeparationResult second = separate(inst, earlier);
    CUTPOOL_Free(&earlier);
    expectValidViolatedCuts(inst, second, label + " (with earlier cuts)");
    if (enumerated > 0.1) {
      EXPECT_FALSE(second.sets.empty()) << label << '\n' << inst.describe();
    }
  }
  // The case table is built so that the completeness claim is exercised.
  EXPECT_GT(strong, tc.instances / 5) << tc.name;
}

INSTANTIATE_TEST_SUITE_P(
    RandomSupportGraphs, RccSeparationOracleTest,
    ::testing::Values(OracleCase{"routes", 11, 4, 10, 10, 20, 1.0, false, 120},
                      OracleCase{"tight", 12, 6, 10, 9, 10, 1.0, false, 120},
                      OracleCase{"tenths", 13, 4, 10, 6, 9, 0.1, false, 100},
                      OracleCase{"arbitrary", 14, 4, 10, 10, 25, 1.0, true, 120},
                      OracleCase{"arbitrary tenths", 15, 4, 9, 7, 10, 0.1, true, 100}),
    [](const ::testing::TestParamInfo<OracleCase>& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// Larger support graphs (beyond enumeration): every returned cut, from an
// empty or a filled earlier pool, is still violated.
TEST(RccSeparationTest, LargerSupportGraphsGiveOnlyViolatedCuts) {
  std::mt19937 rng(17);
  std::int32_t withCuts = 0;
  for (std::int32_t k = 0; k < 30; ++k) {
    const std::int32_t n = std::uniform_int_distribution<std::int32_t>(15, 30)(rng);
    SupportInstance inst = capcuts_testdata::randomCustomers(n, 10, 30, 1.0, rng);
    capcuts_testdata::addConvexCombination(inst, 2, rng, 60);
    inst.finish();
    const std::string label = "instance " + std::to_string(k);
    const SeparationResult first = separate(inst, nullptr);
    expectValidViolatedCuts(inst, first, label);
    CutPool* earlier = poolOf(inst, first.sets);
    expectValidViolatedCuts(inst, separate(inst, earlier), label + " (with earlier cuts)");
    CUTPOOL_Free(&earlier);
    if (!first.sets.empty()) ++withCuts;
  }
  EXPECT_GE(withCuts, 10);
}

// An integral solution of routes within capacity: no cut, no violation and
// the flag set.
TEST(RccSeparationTest, IntegralFeasibleRoutesSetTheFlag) {
  std::mt19937 rng(21);
  for (std::int32_t k = 0; k < 40; ++k) {
    SupportInstance inst = capcuts_testdata::randomCustomers(8, 10, 20, 1.0, rng);
    capcuts_testdata::addRoutes(inst, capcuts_testdata::randomRoutes(inst, rng), 1.0);
    inst.finish();
    const SeparationResult result = separate(inst, nullptr);
    EXPECT_EQ(result.integralAndFeasible, 1) << inst.describe();
    EXPECT_TRUE(result.sets.empty()) << inst.describe();
    EXPECT_EQ(result.largestViolation, 0.0) << inst.describe();
  }
}

// Decimal demands whose binary sums overshoot a multiple of the capacity:
// 0.1 + 0.2 > 0.3 and (0.1 + 0.2) / 0.1 > 3 in doubles. Routes that fill the
// trucks exactly are feasible, so no cut may appear.
TEST(RccSeparationTest, RoutesFillingTrucksExactlyGiveNoCut) {
  ASSERT_GT(0.1 + 0.2, 0.3);            // the trap is there
  ASSERT_GT((0.1 + 0.2) / 0.1, 3.0);    // a quotient would need four trucks
  struct Case {
    double capacity;
    std::vector<double> demands;  // 1-based
    Routes routes;
  };
  const std::vector<Case> cases = {
      {0.3, {0, 0.1, 0.2, 0.1, 0.2}, {{1, 2}, {3, 4}}},
      {0.3, {0, 0.1, 0.2, 0.2, 0.1, 0.3}, {{1, 2}, {3, 4}, {5}}},
      {0.6, {0, 0.1, 0.2, 0.3, 0.3, 0.2, 0.1}, {{1, 2, 3}, {4, 5, 6}}},
      {0.7, {0, 0.1, 0.2, 0.4, 0.3, 0.4}, {{1, 2, 3}, {4, 5}}},
  };
  for (const Case& c : cases) {
    SupportInstance inst;
    inst.n = static_cast<std::int32_t>(c.demands.size()) - 1;
    inst.unit = 0.1;
    inst.capacityUnits = static_cast<std::int64_t>(c.capacity * 10 + 0.5);
    inst.demandUnits.assign(c.demands.size(), 0);
    for (std::size_t i = 1; i < c.demands.size(); ++i) inst.demandUnits[i] = static_cast<std::int64_t>(c.demands[i] * 10 + 0.5);
    capcuts_testdata::addRoutes(inst, c.routes, 1.0);
    inst.finish();
    // The arrays the separation sees hold the decimal literals themselves.
    inst.demands = c.demands;
    inst.capacity = c.capacity;
    const SeparationResult result = separate(inst, nullptr);
    EXPECT_EQ(result.integralAndFeasible, 1) << inst.describe();
    EXPECT_TRUE(result.sets.empty()) << inst.describe();
    // Half of each route: the sets stay within their trucks.
    SupportInstance half = inst;
    half.edges.clear();
    capcuts_testdata::addRoutes(half, c.routes, 0.5);
    Routes singles;
    for (std::int32_t i = 1; i <= inst.n; ++i) singles.push_back({i});
    capcuts_testdata::addRoutes(half, singles, 0.5);
    half.finish();
    half.demands = c.demands;
    half.capacity = c.capacity;
    const SeparationResult fractional = separate(half, nullptr);
    EXPECT_TRUE(fractional.sets.empty()) << half.describe();
  }
}

// Demands no power of ten makes whole (sevenths): 1/7 + 5/7 exceeds 6/7 in
// doubles, yet the route fits, and no rounding may add a truck.
TEST(RccSeparationTest, NonDecimalDemandsFillingATruckGiveNoCut) {
  ASSERT_GT(1.0 / 7 + 5.0 / 7, 6.0 / 7);
  SupportInstance inst;
  inst.n = 3;
  inst.unit = 1.0 / 7;
  inst.capacityUnits = 6;
  inst.demandUnits = {0, 1, 5, 3};
  capcuts_testdata::addRoutes(inst, {{1, 2}, {3}}, 1.0);
  inst.finish();
  inst.demands = {0, 1.0 / 7, 5.0 / 7, 3.0 / 7};
  inst.capacity = 6.0 / 7;
  const SeparationResult result = separate(inst, nullptr);
  EXPECT_EQ(result.integralAndFeasible, 1) << inst.describe();
  EXPECT_TRUE(result.sets.empty()) << inst.describe();
}

// A set whose demand is exactly three trucks (0.1 + 0.2 + 0.6 = 3 x 0.3)
// needs three vehicles, never four: the cut on it has right-hand side
// |S| - 3.
TEST(RccSeparationTest, DemandOfExactlyThreeTrucksCountsThree) {
  SupportInstance inst;
  inst.n = 4;
  inst.unit = 0.1;
  inst.capacityUnits = 3;
  inst.demandUnits = {0, 1, 2, 3, 3};
  // One overloaded route over all customers plus a fractional shortcut,
  // so that neither the components nor integrality settle it.
  capcuts_testdata::addRoutes(inst, {{1, 2, 3, 4}}, 0.8);
  capcuts_testdata::addRoutes(inst, {{1, 3}, {2, 4}}, 0.2);
  inst.finish();
  inst.demands = {0, 0.1, 0.2, 0.3, 0.3};
  inst.capacity = 0.3;
  ASSERT_GT(0.1 + 0.2 + 0.3 + 0.3, 0.9);  // the binary sum overshoots 3 x 0.3
  const SeparationResult result = separate(inst, nullptr);
  expectValidViolatedCuts(inst, result, "three trucks");
  ASSERT_FALSE(result.sets.empty()) << inst.describe();
  for (std::size_t c = 0; c < result.sets.size(); ++c) {
    if (result.sets[c] == std::vector<std::int32_t>{1, 2, 3, 4}) {
      EXPECT_EQ(result.rightHandSides[c], 4.0 - 3.0);
    }
  }
}

// One overloaded route among feasible ones: exactly its component cut,
// violation 1, flag clear.
TEST(RccSeparationTest, OverloadedRouteGivesItsComponentCut) {
  SupportInstance inst;
  inst.n = 7;
  inst.capacityUnits = 10;
  inst.demandUnits = {0, 4, 4, 4, 3, 3, 2, 5};
  capcuts_testdata::addRoutes(inst, {{3, 1, 2}, {4, 5}, {6, 7}}, 1.0);
  inst.finish();
  const SeparationResult result = separate(inst, nullptr);
  EXPECT_EQ(result.integralAndFeasible, 0);
  ASSERT_EQ(result.sets.size(), 1u) << inst.describe();
  EXPECT_EQ(result.sets[0], (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(result.rightHandSides[0], 1.0);
  EXPECT_DOUBLE_EQ(result.largestViolation, 1.0);
}

// Components and their complements: with four components (depot
// included), an overloaded component and the complement of a light one.
TEST(RccSeparationTest, ComponentCutsCoverComponentsAndComplements) {
  SupportInstance inst;
  inst.n = 6;
  inst.capacityUnits = 10;
  inst.demandUnits = {0, 6, 6, 3, 3, 4, 4};
  // {1,2} is a closed cycle away from the depot (x = 2 inside, one
  // vehicle short twice over); {3,4} and {5,6} are routes.
  inst.edges[{1, 2}] = 2.0;
  capcuts_testdata::addRoutes(inst, {{3, 4}, {5, 6}}, 1.0);
  inst.finish();
  const SeparationResult result = separate(inst, nullptr);
  EXPECT_EQ(result.integralAndFeasible, 0);
  expectValidViolatedCuts(inst, result, "components");
  const std::set<std::vector<std::int32_t>> sets(result.sets.begin(), result.sets.end());
  EXPECT_TRUE(sets.count({1, 2})) << inst.describe();
  // The complement of {3,4} is {1,2,5,6}: demand 20 needs 2 trucks, inside
  // 2 + 1 = 3 > 4 - 2.
  EXPECT_TRUE(sets.count({1, 2, 5, 6})) << inst.describe();
}

// A single route through every customer whose load exceeds the capacity:
// one customer component, so no component cut, but the flag must not claim
// feasibility and the set of all customers is cut.
TEST(RccSeparationTest, OneOverloadedRouteThroughAllCustomersIsNotFeasible) {
  SupportInstance inst;
  inst.n = 5;
  inst.capacityUnits = 10;
  inst.demandUnits = {0, 3, 3, 3, 3, 3};
  capcuts_testdata::addRoutes(inst, {{1, 2, 3, 4, 5}}, 1.0);
  inst.finish();
  const SeparationResult result = separate(inst, nullptr);
  EXPECT_EQ(result.integralAndFeasible, 0);
  expectValidViolatedCuts(inst, result, "one route");
  ASSERT_FALSE(result.sets.empty());
}

// The maximum number of cuts bounds what the heuristics return; a limit of
// one still finds a cut.
TEST(RccSeparationTest, LimitOfOneStillFindsACut) {
  std::mt19937 rng(31);
  std::int32_t checked = 0;
  for (std::int32_t k = 0; k < 60 && checked < 15; ++k) {
    SupportInstance inst = capcuts_testdata::randomCustomers(9, 9, 10, 1.0, rng);
    capcuts_testdata::addConvexCombination(inst, 3, rng, 20);
    inst.finish();
    const SeparationResult full = separate(inst, nullptr);
    if (full.sets.empty()) continue;
    const SeparationResult one = separate(inst, nullptr, 1);
    expectValidViolatedCuts(inst, one, "limit 1");
    EXPECT_FALSE(one.sets.empty()) << inst.describe();
    EXPECT_LE(one.sets.size(), 3u) << inst.describe();  // component cuts aside, at most M sets are checked
    ++checked;
  }
  EXPECT_GE(checked, 10);
}

// Without a capacity limit every set needs one vehicle: the cuts are
// subtour eliminations x(E(S)) <= |S| - 1; without a positive capacity
// nothing is separated.
TEST(RccSeparationTest, UnlimitedAndMissingCapacities) {
  std::mt19937 rng(51);
  std::int32_t withCuts = 0;
  for (std::int32_t k = 0; k < 20; ++k) {
    SupportInstance inst = capcuts_testdata::randomCustomers(8, 10, 1000, 1.0, rng);
    capcuts_testdata::addArbitraryEdges(inst, 0.4, rng);
    inst.finish();
    inst.capacity = std::numeric_limits<double>::infinity();
    const SeparationResult unlimited = separate(inst, nullptr);
    if (!unlimited.sets.empty()) ++withCuts;
    for (std::size_t c = 0; c < unlimited.sets.size(); ++c) {
      const auto& set = unlimited.sets[c];
      std::vector<std::int32_t> list{0};
      list.insert(list.end(), set.begin(), set.end());
      const std::uint32_t mask = inst.maskOf(list.data(), static_cast<std::int32_t>(set.size()));
      EXPECT_EQ(unlimited.rightHandSides[c], static_cast<double>(set.size()) - 1.0) << inst.describe();
      EXPECT_GT(inst.inside(mask) - unlimited.rightHandSides[c], 1e-7) << inst.describe();
    }
    for (double capacity : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
      inst.capacity = capacity;
      const SeparationResult none = separate(inst, nullptr);
      EXPECT_TRUE(none.sets.empty());
      EXPECT_EQ(none.integralAndFeasible, 0);
      EXPECT_EQ(none.largestViolation, 0.0);
    }
  }
  EXPECT_GE(withCuts, 10);
}

// The shrinking contracts customers joined by edges of value one and keeps
// the values between super nodes.
TEST(RccShrinkTest, EdgesOfValueOneBecomeSuperNodes) {
  SupportInstance inst;
  inst.n = 5;
  inst.capacityUnits = 10;
  inst.demandUnits = {0, 1, 1, 1, 1, 1};
  capcuts_testdata::addRoutes(inst, {{1, 2, 3}}, 1.0);  // 1-2, 2-3 of value one
  capcuts_testdata::addRoutes(inst, {{4}, {5}}, 0.5);
  capcuts_testdata::addRoutes(inst, {{4, 5}}, 0.5);
  inst.finish();
  NodeListTable* support = nullptr;
  double** x = nullptr;
  GRAPH_SupportGraph(inst.n, inst.edgeCount(), inst.tails.data(), inst.heads.data(), inst.values.data(), &support, &x);
  double** y = MemGetDoubleMatrix(7, 7);
  NodeListTable* shrunk = nullptr;
  NodeListTable* members = nullptr;
  LTAB_Create(&shrunk, 6);
  LTAB_Create(&members, 6);
  std::int32_t count = 0;
  RCC_Shrink(support, inst.n, x, y, nullptr, 0, shrunk, members, &count);
  // {1,2,3} is closed (inside 2 = |c| - 1), {4}, {5} open with 0.5 between:
  // neither the pair rule nor a triangle applies.
  ASSERT_EQ(count, 3);
  std::vector<std::set<std::int32_t>> groups;
  for (std::int32_t c = 1; c <= count; ++c)
    groups.emplace_back(members->rows[c].primary + 1, members->rows[c].primary + 1 + members->rows[c].primarySize);
  EXPECT_NE(std::find(groups.begin(), groups.end(), std::set<std::int32_t>{1, 2, 3}), groups.end());
  EXPECT_EQ(members->rows[count + 1].primarySize, 1);
  EXPECT_EQ(members->rows[count + 1].primary[1], 6);
  double total = 0.0;
  for (std::int32_t c = 1; c <= count + 1; ++c) {
    for (std::int32_t e = c; e <= count + 1; ++e) total += y[c][e];
    // Each listed neighbour carries value, each unlisted one none.
    for (std::int32_t p = 1; p <= shrunk->rows[c].primarySize; ++p) EXPECT_GE(y[c][shrunk->rows[c].primary[p]], 1e-4);
  }
  double edgeTotal = 0.0;
  for (const auto& [edge, value] : inst.edges) edgeTotal += value;
  EXPECT_NEAR(total, edgeTotal, 1e-12);
  for (std::int32_t c = 1; c <= count; ++c)
    if (members->rows[c].primarySize == 3) {
      EXPECT_NEAR(y[c][c], 2.0, 1e-12);
    }
  LTAB_Free(&shrunk);
  LTAB_Free(&members);
  LTAB_Free(&support);
  MemReleaseMatrix(y, 7);
  MemReleaseMatrix(x, 7);
}

}  // namespace rcc_separation_test
