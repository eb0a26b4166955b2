/*
 * Runs comb separation on small instances and judges its cuts against independent recomputation. A
 * run goes through separate, which calls COMB_Separate on a fresh pool and copies each record into
 * a Comb; checkCombs then recounts the right-hand side, evaluates the left side at the fractional
 * point and compares the comb with every route set that FeasibleSolutions enumerates. Node pairs
 * are indexed by pairIndex throughout, so crossing counts and edge multiplicities can be
 * multiplied entry by entry. Customers are nodes 1..n and the depot is n + 1. The remaining tests
 * check fixed examples, the cut limit, refused input, and the shrinking and handle steps on their
 * own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "routing/capcuts/CombSeparation.h"
#include "routing/capcuts/CutPool.h"
#include "routing/capcuts/GraphUtilities.h"
#include "routing/capcuts/NodeListTable.h"
#include "routing/capcuts/SupportGraphTestData.h"

namespace comb_separation_test {

using namespace vorlan;
using capcuts_testdata::SupportInstance;
using capcuts_testdata::vehiclesOf;

// A type-107 record read back as sets.
struct Comb {
  std::int32_t t = 0;
  std::vector<std::int32_t> handle;
  std::vector<std::vector<std::int32_t>> teeth;
  double rhs = 0.0;

  std::string describe() const {
    std::ostringstream out;
    out << "handle {";
    for (std::int32_t v : handle) out << ' ' << v;
    out << " } teeth";
    for (const auto& tooth : teeth) {
      out << " {";
      for (std::int32_t v : tooth) out << ' ' << v;
      out << " }";
    }
    out << " rhs " << rhs;
    return out.str();
  }
};

// Checks the record layout: type 107, key t, the handle's customers, the
// extension list of t start positions followed by the teeth, nothing else.
Comb readRecord(const CutRecord* r, std::int32_t n, const std::string& label) {
  Comb comb;
  EXPECT_EQ(r->typeCode, 107) << label;
  comb.t = r->key;
  EXPECT_GE(comb.t, 3) << label;
  EXPECT_EQ(comb.t % 2, 1) << label;
  EXPECT_EQ(r->thirdListSize, 0) << label;
  EXPECT_EQ(r->thirdList, nullptr) << label;
  EXPECT_EQ(r->coefficientList, nullptr) << label;
  EXPECT_EQ(r->auxiliaryFirst, 0) << label;
  EXPECT_EQ(r->auxiliarySecond, 0) << label;
  comb.rhs = r->rightHandSide;
  comb.handle.assign(r->nodeList + 1, r->nodeList + 1 + r->nodeListSize);
  EXPECT_EQ(std::set<std::int32_t>(comb.handle.begin(), comb.handle.end()).size(), comb.handle.size()) << label;
  for (std::int32_t v : comb.handle) EXPECT_TRUE(v >= 1 && v <= n) << label << " handle node " << v;
  const std::int32_t size = r->extensionListSize;
  EXPECT_GT(size, comb.t) << label;
  // EXPECT_GT does not stop the function, so a list too short to hold the t start positions and a
  // tooth node leaves here, before those positions are read.
  if (size <= comb.t) return comb;
  EXPECT_EQ(r->extensionList[1], comb.t + 1) << label;
  const std::set<std::int32_t> handle(comb.handle.begin(), comb.handle.end());
  for (std::int32_t j = 1; j <= comb.t; ++j) {
    const std::int32_t begin = r->extensionList[j];
    // A tooth ends where the next one starts, and the last ends with the list. With t = 3, starts
    // 4, 6, 8 and nine entries, the teeth occupy positions 4-5, 6-7 and 8-9, and the last end is
    // 10.
    const std::int32_t end = j < comb.t ? r->extensionList[j + 1] : size + 1;
    EXPECT_LT(begin, end) << label << " tooth " << j << " is empty";
    EXPECT_LE(end, size + 1) << label;
    std::vector<std::int32_t> tooth;
    bool in = false;
    bool out = false;
    // The second bound keeps the reads inside the list even when a start position is wrong,
    // because the expectations above only record the failure.
    for (std::int32_t p = begin; p < end && p <= size; ++p) {
      const std::int32_t v = r->extensionList[p];
      EXPECT_TRUE(v >= 1 && v <= n + 1) << label << " tooth node " << v;
      (handle.count(v) != 0 ? in : out) = true;
      tooth.push_back(v);
    }
    EXPECT_EQ(std::set<std::int32_t>(tooth.begin(), tooth.end()).size(), tooth.size()) << label;
    EXPECT_TRUE(in && out) << label << " tooth " << j << " does not cross the handle";
    comb.teeth.push_back(tooth);
  }
  return comb;
}

// What one call of separate yields: the combs copied out of the pool and the largest violation
// reported. The start value -1 cannot pass for a violation, so checkCombs notices if the call
// leaves it unset.
struct SeparationRun {
  std::vector<Comb> combs;
  double largest = -1.0;
};

// Owns the pool for the length of the call. The records are copied into vectors before
// CUTPOOL_Free, so the result holds no pointers into the pool.
SeparationRun separate(const SupportInstance& inst, double minimumRouteLoad, std::int32_t maxCuts,
                       const std::string& label) {
  CutPool* pool = nullptr;
  CUTPOOL_Create(&pool, 100);
  SeparationRun run;
  COMB_Separate(inst.n, inst.demands.data(), inst.capacity, minimumRouteLoad, inst.edgeCount(), inst.tails.data(),
                inst.heads.data(), inst.values.data(), maxCuts, 1e-6, &run.largest, pool);
  // A negative limit is read as zero, and the pool starts empty, so its size is the number of cuts
  // this call added.
  EXPECT_LE(pool->size, std::max(maxCuts, 0)) << label;
  for (std::int32_t slot = 0; slot < pool->size; ++slot)
    run.combs.push_back(readRecord(pool->slots[slot], inst.n, label));
  CUTPOOL_Free(&pool);
  return run;
}

// Recounts N without using the stored right-hand side: each tooth adds the vehicles of its part
// inside the handle, of its part outside, and of the whole tooth. With every count 1, three teeth
// give 3 * 3 = 9.
std::int64_t vehicleSum(const SupportInstance& inst, const Comb& comb) {
  const std::set<std::int32_t> handle(comb.handle.begin(), comb.handle.end());
  std::int64_t total = 0;
  for (const auto& tooth : comb.teeth) {
    std::set<std::int32_t> in;
    std::set<std::int32_t> out;
    for (std::int32_t v : tooth) (handle.count(v) != 0 ? in : out).insert(v);
    total += vehiclesOf(inst, in) + vehiclesOf(inst, out) +
             vehiclesOf(inst, std::set<std::int32_t>(tooth.begin(), tooth.end()));
  }
  return total;
}

// Index of the node pair {i, j} over nodes 1..n + 1.
std::size_t pairIndex(std::int32_t n, std::int32_t i, std::int32_t j) {
  // Ordering the ends makes {i, j} and {j, i} share one entry, so callers may pass them either way
  // round.
  if (i > j) std::swap(i, j);
  // Rows of n + 1 entries, counted from zero: for n = 5 the pair {3, 6} lands at 2 * 6 + 5 = 17.
  return static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(n + 1) + static_cast<std::size_t>(j - 1);
}

// Crossing count of every node pair: the number of the comb's sets
// holding exactly one of its ends.
std::vector<int> crossings(std::int32_t n, const Comb& comb) {
  // The handle counts as one set beside the teeth. In the classic comb the pair {1, 4} crosses
  // only the handle (count 1), while {1, 2} lies within the handle and crosses two teeth (count
  // 2).
  std::vector<std::set<std::int32_t>> sets{std::set<std::int32_t>(comb.handle.begin(), comb.handle.end())};
  for (const auto& tooth : comb.teeth) sets.emplace_back(tooth.begin(), tooth.end());
  std::vector<int> count(static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(n + 1), 0);
  for (std::int32_t i = 1; i <= n + 1; ++i)
    for (std::int32_t j = i + 1; j <= n + 1; ++j)
      for (const auto& set : sets)
        if ((set.count(i) != 0) != (set.count(j) != 0)) ++count[pairIndex(n, i, j)];
  return count;
}

// Weights each edge value by its crossing count, which equals the sum of x(delta) over the handle
// and teeth. For the classic comb: three edges of value 1 crossed once and six of value 1/2
// crossed twice, 3 + 6 = 9.
double leftSideAt(const SupportInstance& inst, const std::vector<int>& cross) {
  double total = 0.0;
  for (const auto& [edge, value] : inst.edges) total += value * cross[pairIndex(inst.n, edge.first, edge.second)];
  return total;
}

// Edge multiplicities of every feasible set of routes: every customer on
// exactly one route, each route a cycle through the depot of load at most
// Q (a one-customer route uses its depot edge twice), routes as node
// sequences up to reversal.
class FeasibleSolutions {
 public:
  // Keeps a reference to the instance, so the instance must outlive this object. The enumeration
  // starts from the mask with all n customer bits set and is complete when the constructor
  // returns.
  explicit FeasibleSolutions(const SupportInstance& inst)
      : inst_(inst), counts_(static_cast<std::size_t>(inst.n + 1) * static_cast<std::size_t>(inst.n + 1), 0) {
    enumerate((1u << inst.n) - 1);
  }
  const std::vector<std::vector<std::uint8_t>>& all() const { return solutions_; }

 private:
  // Walks depot, customers, depot and changes each edge passed by sign, so a call with -1 exactly
  // undoes the call with +1. For a single customer the first and the closing edge are the same
  // pair, which gives the multiplicity 2.
  void addRoute(const std::vector<std::int32_t>& route, int sign) {
    std::int32_t previous = inst_.n + 1;
    for (std::int32_t c : route) {
      counts_[pairIndex(inst_.n, previous, c)] =
          static_cast<std::uint8_t>(counts_[pairIndex(inst_.n, previous, c)] + sign);
      previous = c;
    }
    counts_[pairIndex(inst_.n, previous, inst_.n + 1)] =
        static_cast<std::uint8_t>(counts_[pairIndex(inst_.n, previous, inst_.n + 1)] + sign);
  }

  // Backtracking over the customers not yet on a route. The next route must contain the lowest of
  // them, so a set of routes is generated in one order only and not once per ordering of its
  // routes.
  void enumerate(std::uint32_t unserved) {
    if (unserved == 0) {
      solutions_.push_back(counts_);
      return;
    }
    // Isolates the lowest set bit: for unserved = 0110 the complement plus one ends in 1010, and
    // the AND leaves 0010.
    const std::uint32_t lowest = unserved & (~unserved + 1);
    const std::uint32_t rest = unserved ^ lowest;
    // Steps through the subsets of rest from the full one downwards: for rest = 101 the values are
    // 101, 100, 001, 000.
    for (std::uint32_t others = rest;; others = (others - 1) & rest) {
      const std::uint32_t routeMask = others | lowest;
      if (inst_.demandOf(routeMask) <= inst_.capacityUnits) {
        std::vector<std::int32_t> route;
        // The customers are collected in ascending order because next_permutation visits every
        // order only when it starts from the sorted one.
        for (std::int32_t i = 1; i <= inst_.n; ++i)
          if (inst_.inMask(routeMask, i)) route.push_back(i);
        do {
          // In a do-while loop, continue jumps to the condition, so next_permutation still
          // advances. A route of two or more customers has distinct ends, so exactly one of each
          // sequence and its reversal is kept.
          if (route.size() >= 2 && route.front() > route.back()) continue;  // the reversed sequence
          addRoute(route, 1);
          enumerate(unserved ^ routeMask);
          // Takes the route out again so that counts_ describes only the routes of the outer
          // levels when the next order is tried.
          addRoute(route, -1);
        } while (std::next_permutation(route.begin(), route.end()));
      }
      // The empty subset has to be handled before leaving, as it stands for a one-customer route.
      // Without the break, (0 - 1) & rest would give rest again and the loop would never end.
      if (others == 0) break;
    }
  }

  const SupportInstance& inst_;
  // Multiplicities of the routes on the current branch, copied into solutions_ once no customer is
  // left unserved.
  std::vector<std::uint8_t> counts_;
  std::vector<std::vector<std::uint8_t>> solutions_;
};

// Every comb returned: its right-hand side is 1 + N with N the vehicle sum
// counted here, N odd, the point violates it, and no feasible solution
// does. Returns the number of combs checked.
int checkCombs(const SupportInstance& inst, const SeparationRun& run, const FeasibleSolutions& feasible,
               const std::string& label) {
  // Starts at 0, so a run without combs is expected to report a largest violation of 0.
  double largest = 0.0;
  for (const Comb& comb : run.combs) {
    const std::string what = label + "\n" + comb.describe() + "\n" + inst.describe();
    const std::int64_t vehicles = vehicleSum(inst, comb);
    // Both sides are small whole numbers, which a double holds exactly, so equality needs no
    // tolerance.
    EXPECT_EQ(comb.rhs, static_cast<double>(vehicles + 1)) << what;
    EXPECT_EQ(vehicles % 2, 1) << what;
    const auto cross = crossings(inst.n, comb);
    const double left = leftSideAt(inst, cross);
    EXPECT_LT(left, comb.rhs - 1e-6) << what;
    largest = std::max(largest, comb.rhs - left);
    std::int64_t fewest = std::numeric_limits<std::int64_t>::max();
    for (const auto& solution : feasible.all()) {
      std::int64_t total = 0;
      // Both arrays use pairIndex, so the product over the whole square is the comb's left side
      // for this solution. Entries on or below the diagonal are zero in both.
      for (std::size_t p = 0; p < solution.size(); ++p) total += static_cast<std::int64_t>(solution[p]) * cross[p];
      fewest = std::min(fewest, total);
    }
    EXPECT_GE(static_cast<double>(fewest), comb.rhs) << what << "\na feasible solution violates the comb";
  }
  // The violation reported by the separation must be the largest one recomputed over the combs it
  // returned.
  EXPECT_NEAR(run.largest, largest, 1e-9) << label << '\n' << inst.describe();
  return static_cast<int>(run.combs.size());
}

// The enumeration behind the oracle: without a capacity limit, the route
// sets of n customers number 1, 2, 7, 34, 206, 1486, 12412 (n = 1..7).
TEST(CombSeparationTest, OracleEnumeratesEveryRouteSet) {
  // The entry at 0 only lets n serve as the index. For n = 3: one way with three single routes,
  // three with a pair and a single, and 3!/2 = 3 with one route of all, together 7.
  const std::int64_t expected[] = {0, 1, 2, 7, 34, 206, 1486, 12412};
  for (std::int32_t n = 1; n <= 7; ++n) {
    SupportInstance inst;
    inst.n = n;
    // With unit demands and n at most 7, the load never reaches this limit, so every grouping of
    // customers is allowed.
    inst.capacityUnits = 100;
    inst.demandUnits.assign(static_cast<std::size_t>(n) + 1, 1);
    inst.finish();
    EXPECT_EQ(static_cast<std::int64_t>(FeasibleSolutions(inst).all().size()), expected[n]) << "n = " << n;
  }
  // Capacity 1 leaves one route per customer.
  SupportInstance single;
  single.n = 5;
  single.capacityUnits = 1;
  single.demandUnits.assign(6, 1);
  single.finish();
  const FeasibleSolutions feasible(single);
  ASSERT_EQ(feasible.all().size(), 1u);
  for (std::int32_t i = 1; i <= 5; ++i) EXPECT_EQ(feasible.all()[0][pairIndex(5, i, 6)], 2);
}

// How a test point is built. FeasibleRoutes points must give no comb at all; the other kinds are
// there to provoke violated ones, with Arbitrary adding edges that need not come from routes.
enum class PointKind { FeasibleRoutes, OverloadedRoutes, Blossom, Arbitrary };

// One parameter set of the oracle test. The seed fixes the whole sequence of random instances, so
// a failing instance number can be reproduced; unit scales demands and loads, and 0.1 makes them
// inexact in binary.
struct OracleCase {
  const char* name;
  std::uint32_t seed;
  PointKind kind;
  double unit;
  std::int32_t instances;
  std::int32_t minCombs;  // the generator must give at least this many combs
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the bytes of the struct.
void PrintTo(const OracleCase& c, std::ostream* out) { *out << c.name; }

// The fractional point of the classic comb: handle triangle {h1, h2, h3}
// of values 1/2, teeth h_i - o_i of value 1, outer triangle {o1, o2, o3}
// of values 1/2 (o3 may be the depot).
void addBlossom(SupportInstance& inst, const std::vector<std::int32_t>& h, const std::vector<std::int32_t>& o,
                double weight) {
  // b follows a cyclically, so the pairs (0,1), (1,2), (2,0) close both triangles. Each node
  // receives 1/2 + 1/2 + 1 = 2 times the weight.
  for (int a = 0; a < 3; ++a) {
    const int b = (a + 1) % 3;
    // Keys hold the smaller node first, so an edge has one entry whatever the order of h and o;
    // adding rather than assigning lets several structures overlap in one instance.
    inst.edges[{std::min(h[a], h[b]), std::max(h[a], h[b])}] += 0.5 * weight;
    inst.edges[{std::min(o[a], o[b]), std::max(o[a], o[b])}] += 0.5 * weight;
    inst.edges[{std::min(h[a], o[a]), std::max(h[a], o[a])}] += weight;
  }
}

SupportInstance randomPoint(const OracleCase& tc, std::mt19937& rng) {
  const std::int32_t n = std::uniform_int_distribution<std::int32_t>(5, 7)(rng);
  const std::int64_t capacity = std::uniform_int_distribution<std::int64_t>(4, 16)(rng);
  auto inst = capcuts_testdata::randomCustomers(n, std::min<std::int64_t>(capacity, 5), capacity, tc.unit, rng);
  switch (tc.kind) {
    case PointKind::FeasibleRoutes:
      capcuts_testdata::addConvexCombination(inst, std::uniform_int_distribution<int>(2, 4)(rng), rng);
      break;
    case PointKind::OverloadedRoutes:
      // Passes twice the capacity for the routes, while the instance keeps its own capacity, which
      // the separation and the enumeration still use.
      capcuts_testdata::addConvexCombination(inst, std::uniform_int_distribution<int>(2, 4)(rng), rng, 2 * capacity);
      break;
    case PointKind::Blossom: {
      std::vector<std::int32_t> order;
      for (std::int32_t i = 1; i <= n; ++i) order.push_back(i);
      std::shuffle(order.begin(), order.end(), rng);
      // With five customers, three in the handle and two outside, order[5] does not exist, so the
      // depot must be the third outer node. The random draw takes place only for n above 5.
      const bool depotOuter = n == 5 || std::bernoulli_distribution(0.5)(rng);
      const std::vector<std::int32_t> h(order.begin(), order.begin() + 3);
      const std::vector<std::int32_t> o{order[3], order[4], depotOuter ? n + 1 : order[5]};
      // The repeated 1.0 makes half of the draws a blossom at full weight.
      const double weights[] = {1.0, 1.0, 0.9, 0.75};
      const double weight = weights[std::uniform_int_distribution<int>(0, 3)(rng)];
      addBlossom(inst, h, o, weight);
      // The customers left out and the rest of the weight go to routes.
      capcuts_testdata::addRoutes(inst, capcuts_testdata::randomRoutes(inst, rng), 1.0 - weight);
      // Each customer outside the blossom gets a one-customer route at the blossom's weight, using
      // its depot edge twice: at weight 0.75 the edge gains 1.5. The start is 5 when the depot
      // replaced order[5], otherwise 6.
      for (std::size_t p = depotOuter ? 5 : 6; p < order.size(); ++p) inst.edges[{order[p], n + 1}] += 2.0 * weight;
      break;
    }
    case PointKind::Arbitrary:
      capcuts_testdata::addArbitraryEdges(inst, 0.6, rng);
      break;
  }
  // Must follow the last change to the edges, as the builders here do, since the edge arrays are
  // read only afterwards.
  inst.finish();
  return inst;
}

class CombSeparationOracleTest : public ::testing::TestWithParam<OracleCase> {};

// The comb validity oracle: every comb returned on small random fractional
// points holds for every feasible solution of the instance, enumerated.
TEST_P(CombSeparationOracleTest, EveryCombHoldsForEveryFeasibleSolution) {
  const OracleCase& tc = GetParam();
  std::mt19937 rng(tc.seed);
  int combs = 0;
  for (std::int32_t k = 0; k < tc.instances; ++k) {
    const SupportInstance inst = randomPoint(tc, rng);
    const std::int64_t total = inst.demandOf((1u << inst.n) - 1);
    // Rounds the division up: a total of 17 with capacity 5 gives (17 + 4) / 5 = 4 vehicles.
    const std::int64_t fewest = (total + inst.capacityUnits - 1) / inst.capacityUnits;
    // The least route load of a model of v vehicles, or the total (v = 0).
    const std::int64_t v = std::uniform_int_distribution<std::int64_t>(fewest, fewest + 1)(rng);
    // When v - 1 vehicles are full, the last one carries at least the rest: total 17, capacity 5
    // and v = 4 leave 17 - 15 = 2. With a spare vehicle the value can drop to zero or below.
    const double minimumRouteLoad =
        std::bernoulli_distribution(0.3)(rng) ? inst.unit * total : inst.unit * (total - (v - 1) * inst.capacityUnits);
    const std::string label = std::string(tc.name) + " instance " + std::to_string(k);
    const SeparationRun run = separate(inst, minimumRouteLoad, 100, label);
    // The enumeration does not limit the number of routes to v, so the combs must hold for
    // solutions with any number of vehicles.
    const FeasibleSolutions feasible(inst);
    combs += checkCombs(inst, run, feasible, label);
    // A weighted average of feasible solutions satisfies every linear inequality that each of them
    // satisfies, so a cut here would be invalid.
    if (tc.kind == PointKind::FeasibleRoutes) {
      EXPECT_TRUE(run.combs.empty()) << label << '\n' << inst.describe();
    }
  }
  // Keeps the test from passing merely because the separation returned nothing to check.
  EXPECT_GE(combs, tc.minCombs) << tc.name;
}

// The case names become test name suffixes, so they must be unique and contain only letters and
// digits. FeasibleRoutes has minimum 0 because its points must not give combs.
INSTANTIATE_TEST_SUITE_P(RandomPoints, CombSeparationOracleTest,
                         ::testing::Values(OracleCase{"FeasibleRoutes", 11, PointKind::FeasibleRoutes, 1.0, 100, 0},
                                           OracleCase{"OverloadedRoutes", 12, PointKind::OverloadedRoutes, 1.0, 150,
                                                      20},
                                           OracleCase{"Blossom", 13, PointKind::Blossom, 1.0, 200, 100},
                                           OracleCase{"BlossomTenths", 14, PointKind::Blossom, 0.1, 100, 30},
                                           OracleCase{"Arbitrary", 15, PointKind::Arbitrary, 1.0, 150, 10}),
                         [](const ::testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.name); });

// Customers 1..5 and the depot 6: the classic comb with handle {1, 2, 3}
// and teeth {1, 4}, {2, 5}, {3, D}, all counts 1: x(delta(H)) + sum
// x(delta(T)) = 3 + 3 * 2 = 9 against 3 * 3 + 1 = 10.
SupportInstance classicComb() {
  SupportInstance inst;
  inst.n = 5;
  inst.capacityUnits = 10;
  // Entry 0 is unused. The five customers weigh 5 in total against capacity 10, so one vehicle is
  // enough for any set of them.
  inst.demandUnits = {0, 1, 1, 1, 1, 1};
  addBlossom(inst, {1, 2, 3}, {4, 5, 6}, 1.0);
  inst.finish();
  return inst;
}

TEST(CombSeparationTest, FindsTheClassicViolatedComb) {
  const SupportInstance inst = classicComb();
  // The least route load 5 equals the total demand, as with a single vehicle.
  const SeparationRun run = separate(inst, 5.0, 100, "classic");
  // The blossom search would find the same comb again: it must not run
  // once the handle candidates gave a cut.
  ASSERT_EQ(run.combs.size(), 1u);
  const Comb& comb = run.combs[0];
  EXPECT_EQ(comb.t, 3);
  EXPECT_EQ(std::set<std::int32_t>(comb.handle.begin(), comb.handle.end()), (std::set<std::int32_t>{1, 2, 3}));
  std::set<std::set<std::int32_t>> teeth;
  for (const auto& tooth : comb.teeth) teeth.emplace(tooth.begin(), tooth.end());
  EXPECT_EQ(teeth, (std::set<std::set<std::int32_t>>{{1, 4}, {2, 5}, {3, 6}}));
  EXPECT_EQ(comb.rhs, 10.0);
  EXPECT_NEAR(run.largest, 1.0, 1e-12);

  // The raw record: positions 4, 6, 8 of an 9-entry list.
  CutPool* pool = nullptr;
  CUTPOOL_Create(&pool, 100);
  double largest = 0.0;
  COMB_Separate(inst.n, inst.demands.data(), inst.capacity, 5.0, inst.edgeCount(), inst.tails.data(), inst.heads.data(),
                inst.values.data(), 100, 1e-6, &largest, pool);
  ASSERT_EQ(pool->size, 1);
  const CutRecord* r = pool->slots[0];
  EXPECT_EQ(r->key, 3);
  EXPECT_EQ(r->nodeListSize, 3);
  // Three start positions plus three teeth of two nodes: 3 + 6 = 9.
  ASSERT_EQ(r->extensionListSize, 9);
  EXPECT_EQ(r->extensionList[1], 4);
  EXPECT_EQ(r->extensionList[2], 6);
  EXPECT_EQ(r->extensionList[3], 8);
  CUTPOOL_Free(&pool);
}

// Two classic combs sharing only the depot: customers 1..5 and 6..10.
TEST(CombSeparationTest, MaxCutsLimitsTheNumberOfCombs) {
  SupportInstance inst;
  inst.n = 10;
  inst.capacityUnits = 5;
  inst.demandUnits.assign(11, 1);
  addBlossom(inst, {1, 2, 3}, {4, 5, 11}, 1.0);
  addBlossom(inst, {6, 7, 8}, {9, 10, 11}, 1.0);
  inst.finish();
  struct Case {
    std::int32_t maxCuts;
    std::size_t expected;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{100, 2}}) {
    // The least load of a two-vehicle model: total demand 10 less one full vehicle of 5.
    const SeparationRun run = separate(inst, 10.0 - 5.0, c.maxCuts, "M = " + std::to_string(c.maxCuts));
    EXPECT_EQ(run.combs.size(), c.expected) << "M = " << c.maxCuts;
    for (const Comb& comb : run.combs) EXPECT_EQ(comb.rhs, static_cast<double>(vehicleSum(inst, comb) + 1));
  }
}

TEST(CombSeparationTest, BadInputIsRefusedAndNoCapacitySeparatesNothing) {
  // Each refused call below replaces one array by a copy with a single bad entry, so the exception
  // can be traced to that entry alone.
  SupportInstance inst = classicComb();
  CutPool* pool = nullptr;
  CUTPOOL_Create(&pool, 10);
  double largest = -1.0;
  std::vector<double> demands = inst.demands;
  demands[2] = -1.0;
  EXPECT_THROW(COMB_Separate(inst.n, demands.data(), inst.capacity, 5.0, inst.edgeCount(), inst.tails.data(),
                             inst.heads.data(), inst.values.data(), 100, 1e-6, &largest, pool),
               std::invalid_argument);
  std::vector<std::int32_t> heads = inst.heads;
  // The nodes end at the depot, 6, so 9 is out of range.
  heads[1] = 9;
  EXPECT_THROW(COMB_Separate(inst.n, inst.demands.data(), inst.capacity, 5.0, inst.edgeCount(), inst.tails.data(),
                             heads.data(), inst.values.data(), 100, 1e-6, &largest, pool),
               std::invalid_argument);
  std::vector<double> values = inst.values;
  values[1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(COMB_Separate(inst.n, inst.demands.data(), inst.capacity, 5.0, inst.edgeCount(), inst.tails.data(),
                             inst.heads.data(), values.data(), 100, 1e-6, &largest, pool),
               std::invalid_argument);
  // Capacity zero is not an error: the call returns normally without cuts.
  COMB_Separate(inst.n, inst.demands.data(), 0.0, 5.0, inst.edgeCount(), inst.tails.data(), inst.heads.data(),
                inst.values.data(), 100, 1e-6, &largest, pool);
  // The pool is shared by all four calls, so this also shows that the refused ones left no cut
  // behind.
  EXPECT_EQ(pool->size, 0);
  EXPECT_EQ(largest, 0.0);
  CUTPOOL_Free(&pool);
}

// Shrinking: customers 1 and 2 joined by value 1 whose only confirming
// third component is the depot (1/2 + 1/2), or customer 3 (the pair rule),
// and the triangle {1, 2, 3} of value 2 confirmed by the depot (1/3 each).
TEST(CombSeparationTest, ShrinkMergesThroughTheDepotOnlyWhenItIsTight) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::pair<std::int32_t, std::int32_t>, double>> edges;
    bool depotTight;
    double minimumRouteLoad;
    // Counts the depot: 5 means nothing was merged, 4 one merged pair, 3 the merged triangle. In
    // the first case {3, 4} also has value 1 but no third component to confirm it, so only {1, 2}
    // merges.
    std::int32_t expectedSuperNodes;
  };
  // Customers 1..4, depot 5.
  const Case cases[] = {
      {"pair through a tight depot", {{{1, 2}, 1.0}, {{1, 5}, 0.5}, {{2, 5}, 0.5}, {{3, 4}, 1.0}}, true, 10.0, 4},
      {"pair, depot not tight", {{{1, 2}, 1.0}, {{1, 5}, 0.5}, {{2, 5}, 0.5}, {{3, 4}, 1.0}}, false, 10.0, 5},
      {"pair, merged demand not below the least load", {{{1, 2}, 1.0}, {{1, 5}, 0.5}, {{2, 5}, 0.5}}, true, 2.0, 5},
      {"pair through a customer", {{{1, 2}, 1.0}, {{1, 3}, 0.5}, {{2, 3}, 0.5}}, false, 10.0, 4},
      {"triangle through a tight depot",
       {{{1, 2}, 2.0 / 3},
        {{1, 3}, 2.0 / 3},
        {{2, 3}, 2.0 / 3},
        {{1, 5}, 1.0 / 3},
        {{2, 5}, 1.0 / 3},
        {{3, 5}, 1.0 / 3}},
       true,
       10.0,
       3},
      {"triangle, depot not tight",
       {{{1, 2}, 2.0 / 3},
        {{1, 3}, 2.0 / 3},
        {{2, 3}, 2.0 / 3},
        {{1, 5}, 1.0 / 3},
        {{2, 5}, 1.0 / 3},
        {{3, 5}, 1.0 / 3}},
       false,
       10.0,
       5},
  };
  for (const auto& c : cases) {
    SupportInstance inst;
    inst.n = 4;
    inst.capacityUnits = 10;
    inst.demandUnits = {0, 1, 1, 1, 1};
    for (const auto& [e, value] : c.edges) inst.edges[e] = value;
    inst.finish();
    NodeListTable* graph = nullptr;
    double** x = nullptr;
    // Allocates the neighbour lists and the value matrix; both belong to this loop pass and are
    // released at its end.
    GRAPH_SupportGraph(inst.n, inst.edgeCount(), inst.tails.data(), inst.heads.data(), inst.values.data(), &graph, &x);
    CombShrinkResult result;
    COMB_Shrink(graph, inst.n, inst.demands.data(), c.minimumRouteLoad, c.depotTight, x, 1e-6, &result);
    EXPECT_EQ(result.superNodes, c.expectedSuperNodes) << c.name;
    // The depot is the last super node, so S serves both as the number of super nodes and as the
    // depot's index.
    const std::int32_t S = result.superNodes;
    EXPECT_EQ(result.members[S], std::vector<std::int32_t>{5}) << c.name << ": the depot stays alone";
    EXPECT_EQ(result.superNodeOf[5], S) << c.name;
    // Super demands and values add up to those of the customers.
    double demand = 0.0;
    double between = 0.0;
    for (std::int32_t v = 1; v <= S; ++v) {
      demand += result.demands[v];
      between += result.boundary[v];
      for (std::int32_t i : result.members[v]) EXPECT_EQ(result.superNodeOf[i], v) << c.name;
    }
    // Four customers of demand 1, so the depot must contribute nothing to the sum.
    EXPECT_DOUBLE_EQ(demand, 4.0) << c.name;
    double inside = 0.0;
    for (std::int32_t v = 1; v <= S; ++v) inside += result.shrunk[v][v];
    double all = 0.0;
    for (const auto& [e, value] : c.edges) all += value;
    // An edge between two super nodes appears in both boundaries, hence the half; merged edges sit
    // on the diagonal. In the first case the boundaries add to 4 and the inside is 1: 4 / 2 + 1 =
    // 3 = 1 + 1/2 + 1/2 + 1.
    EXPECT_NEAR(between / 2.0 + inside, all, 1e-12) << c.name;
    LTAB_Free(&graph);
    MemReleaseMatrix(x, static_cast<std::uint32_t>(inst.n) + 2);
  }
}

// Handles: a triangle {1, 2, 3} of values 1/2 with node 4 hanging off 3 by
// value 1. Merging gives {1, 2, 3} and {1, 2, 3, 4}; the block pass finds
// the triangle again and must not store it twice.
TEST(CombSeparationTest, HandlesAreStoredOnceUpToTheLimit) {
  const std::int32_t s = 4;
  std::vector<std::vector<double>> y(6, std::vector<double>(6, 0.0));
  auto set = [&](std::int32_t a, std::int32_t b, double value) { y[a][b] = y[b][a] = value; };
  set(1, 2, 0.5);
  set(1, 3, 0.5);
  set(2, 3, 0.5);
  set(3, 4, 1.0);
  set(4, 5, 1.0);
  set(1, 5, 0.5);
  set(2, 5, 0.5);
  // Points into the vectors of y, which therefore must not be resized while rows is in use. Entry
  // 0 stays null because the nodes start at 1, with the depot at s + 1 = 5.
  std::vector<const double*> rows(6, nullptr);
  NodeListTable* superGraph = nullptr;
  LTAB_Create(&superGraph, 5);
  for (std::int32_t v = 1; v <= 5; ++v) {
    rows[v] = y[v].data();
    for (std::int32_t u = 1; u <= 5; ++u)
      if (u != v && y[v][u] > 0.0) LTAB_Append(superGraph, v, u);
  }
  for (std::int32_t limit : {8, 1}) {
    NodeListTable* handles = nullptr;
    // The table has exactly limit rows, so the search must stop storing once that many handles are
    // in it.
    LTAB_Create(&handles, limit);
    std::int32_t count = -1;
    COMB_Handles(superGraph, s, rows.data(), handles, limit, &count);
    std::set<std::set<std::int32_t>> sets;
    for (std::int32_t r = 1; r <= count; ++r) {
      const NodeListRow& row = handles->rows[r];
      sets.emplace(row.primary + 1, row.primary + 1 + row.primarySize);
      std::int32_t sum = 0;
      for (std::int32_t p = 1; p <= row.primarySize; ++p) sum += row.primary[p];
      ASSERT_GE(row.secondarySize, 1);
      // The first secondary entry of a row is the sum of its nodes: 6 for {1, 2, 3} and 10 for {1,
      // 2, 3, 4}.
      EXPECT_EQ(row.secondary[1], sum);
    }
    // The set of sets drops repeats, so a smaller size than count reveals a duplicate row even if
    // its nodes are in another order.
    EXPECT_EQ(static_cast<std::int32_t>(sets.size()), count) << "limit " << limit << ": a handle stored twice";
    if (limit == 8) {
      EXPECT_EQ(sets, (std::set<std::set<std::int32_t>>{{1, 2, 3}, {1, 2, 3, 4}}));
    } else {
      // With room for one handle, the triangle is kept because it is found before the larger set.
      EXPECT_EQ(sets, (std::set<std::set<std::int32_t>>{{1, 2, 3}}));
    }
    LTAB_Free(&handles);
  }
  LTAB_Free(&superGraph);
}

}  // namespace comb_separation_test
