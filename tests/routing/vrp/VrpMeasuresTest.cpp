/*
 * Tests the quantities the model derives from its data: forbidden arcs, tightness ratios, and
 * bounds on route length and truck count. Small models built by hand have expected values that can
 * be worked out on paper. Random instances with fixed seeds are compared with brute-force
 * enumerations, which are exponential and so need few customers. Most of those comparisons are
 * one-sided, since a bound may be loose but must not cut off a route set that exists.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace vrp_measures_test {

using vrp_instances::makeVrpInstance;
using vrp_instances::VrpInstanceOptions;

// n customers, one truck type of `trucks` trucks, finalized by the caller.
VrpModel plainModel(std::uint32_t n, std::uint32_t trucks) {
  VrpModel m;
  m.setNbCustomers(n);
  VrpModel::TruckType t;
  t.depotIndex = n;
  t.nbTrucks = trucks;
  t.formatIndex = 0;
  for (std::uint32_t k = 0; k < trucks; ++k) t.truckLists.push_back(k);
  m.truckTypes.push_back(t);
  // The one format has no capacities yet. A test that adds a capacity constraint sets the truck
  // capacity, the format's capacity or both, depending on what it measures.
  m.truckFormats.resize(1);
  m.nbTrucks_ = trucks;
  return m;
}

TEST(VrpMeasuresTest, IncompatibleCustomersForbidEveryArc) {
  VrpModel m = plainModel(3, 1);
  m.truckTypes[0].incompatibleCustomers = {1};
  m.finalize();
  // Runs to 3 to include the depot, and tests both directions of each arc.
  for (std::uint32_t i = 0; i <= 3; ++i) {
    if (i == 1) continue;
    EXPECT_TRUE(m.isArcForbidden(0, i, 1, 0)) << i;
    EXPECT_TRUE(m.isArcForbidden(0, 1, i, 0)) << i;
  }
  // Starting from the depot, index 3, customer 1 is refused and customer 2 accepted.
  EXPECT_FALSE(m.canAppend(0, 3, 1));
  EXPECT_TRUE(m.canAppend(0, 3, 2));
  EXPECT_FALSE(m.isArcForbidden(0, 0, 2, 0));
}

TEST(VrpMeasuresTest, PrecedencesForbidArcs) {
  VrpModel m = plainModel(4, 2);
  m.addPrecedence(0, 1);  // a = 0 before b = 1
  m.addPrecedence(2, 3);  // 2 before 3 before ... nothing
  m.finalize();
  EXPECT_TRUE(m.isArcForbidden(0, 1, 0, 0));
  // Starting with b would leave no place for a before it; in the same way, a cannot be last.
  EXPECT_TRUE(m.isArcForbidden(0, 4, 1, 0));  // depot to b
  EXPECT_TRUE(m.isArcForbidden(0, 0, 4, 0));  // a to depot
  EXPECT_FALSE(m.isArcForbidden(0, 0, 1, 0));
  EXPECT_FALSE(m.isArcForbidden(0, 4, 0, 0));
  // a before mid before b: nothing may go straight from a to b.
  VrpModel chain = plainModel(3, 1);
  chain.addPrecedence(0, 1);
  chain.addPrecedence(1, 2);
  chain.addPrecedence(0, 2);
  chain.finalize();
  // All three share a route, so going straight from 0 to 2 would leave 1 no place between them.
  EXPECT_TRUE(chain.isArcForbidden(0, 0, 2, 0));
  EXPECT_FALSE(chain.isArcForbidden(0, 0, 1, 0));
  EXPECT_FALSE(chain.isArcForbidden(0, 1, 2, 0));
}

TEST(VrpMeasuresTest, FixedPiecesForbidArcs) {
  VrpModel m = plainModel(5, 2);
  // Truck 0 starts with 0 then 1; truck 1 starts with 2 and ends with 4. Customer 3 is free and
  // the depot is index 5.
  m.truckTypes[0].fixedStarts[0] = {0, 1};
  m.truckTypes[0].fixedStarts[1] = {2};
  m.truckTypes[0].fixedEnds[1] = {4};
  m.finalize();
  // Both trucks have fixed starts: only the fixed first customers follow the depot.
  EXPECT_FALSE(m.isFirstArcForbidden(0, 0, 0));
  EXPECT_FALSE(m.isFirstArcForbidden(0, 2, 0));
  EXPECT_TRUE(m.isFirstArcForbidden(0, 3, 0));
  EXPECT_TRUE(m.isFirstArcForbidden(0, 1, 0));    // it has a fixed predecessor
  EXPECT_TRUE(m.isArcForbidden(0, 0, 3, 0));      // 0 must be followed by 1
  EXPECT_TRUE(m.isArcForbidden(0, 3, 1, 0));      // 1 must follow 0
  EXPECT_TRUE(m.isArcForbidden(0, 4, 3, 0));      // 4 is a fixed last
  EXPECT_TRUE(m.isArcForbidden(0, 3, 2, 0));      // 2 is a fixed first
  // 1 closes its piece, so a free customer may follow it.
  EXPECT_FALSE(m.isArcForbidden(0, 1, 3, 0));
  EXPECT_FALSE(m.isLastArcForbidden(0, 4, 0));
  EXPECT_FALSE(m.isLastArcForbidden(0, 3, 0));    // one truck has no fixed end
  EXPECT_TRUE(m.isLastArcForbidden(0, 0, 0));     // 0 has a fixed successor
  // Another truck type may not serve customers fixed to type 0.
  m.truckTypes.push_back(m.truckTypes[0]);
  // The copied type would otherwise hold the same pieces itself. Cleared, it shows that 4 and 1
  // are refused because type 0 holds them, while 3 is in no piece.
  m.truckTypes[1].fixedStarts.clear();
  m.truckTypes[1].fixedEnds.clear();
  EXPECT_FALSE(m.canServe(1, 4));
  EXPECT_FALSE(m.canServe(1, 1));
  EXPECT_TRUE(m.canServe(1, 3));
}

TEST(VrpMeasuresTest, TimeTestsOnlyWithTheFlagOne) {
  VrpModel m = plainModel(2, 1);
  // Row-major, two by two: 10 in either direction. The depot table below serves for both the way
  // out and the way back.
  std::vector<double> matrix{0, 10, 10, 0};
  std::vector<double> depot{20, 5};
  m.hasTimeWindows_ = true;
  m.travelMatrix = matrix.data();
  m.depotTravelTimes = depot.data();
  m.returnTravelTimes = depot.data();
  // Ready, due and service time in that order. The latest start is due minus service, here 28.
  m.timeWindows[0] = {0, 30, 2};
  m.timeWindows[1] = {0, 11, 1};  // latest start 10
  m.horizon = 100;
  m.finalize();
  EXPECT_FALSE(m.isArcForbidden(0, 0, 1, 0));
  EXPECT_TRUE(m.isArcForbidden(0, 0, 1, 1));    // 0 + 2 + 10 > 10
  EXPECT_FALSE(m.isArcForbidden(0, 0, 1, 2));   // any flag but 1 skips the test
  EXPECT_FALSE(m.isFirstArcForbidden(0, 1, 1)); // 5 <= 10
  EXPECT_FALSE(m.isFirstArcForbidden(0, 0, 1)); // 20 <= 28
  // The latest start drops to 19, below the 20 needed from the depot. The change comes after
  // finalize, so the test must read the current window.
  m.timeWindows[0].dueTime = 21;
  EXPECT_TRUE(m.isFirstArcForbidden(0, 0, 1));
  m.horizon = 21;
  EXPECT_TRUE(m.isLastArcForbidden(0, 0, 1));   // 0 + 2 + 20 > 21
  EXPECT_FALSE(m.isLastArcForbidden(0, 1, 1));  // 0 + 1 + 5
}

TEST(VrpMeasuresTest, TightnessRatios) {
  VrpModel m = plainModel(10, 1);
  // Without a capacity constraint the expected value for ten customers is 0.1.
  EXPECT_DOUBLE_EQ(m.capacityTightness(), 0.1);
  CapacityConstraint cc;
  cc.demands.assign(10, 5);
  cc.totalDemand = 50;
  cc.truckCapacity = 20;
  m.capacityConstraints.push_back(cc);
  // Mean demand 5 over capacity 20.
  EXPECT_DOUBLE_EQ(m.capacityTightness(), 0.25);
  // A zero capacity cannot be divided by, so the value without constraints is expected again.
  m.capacityConstraints[0].truckCapacity = 0;
  EXPECT_DOUBLE_EQ(m.capacityTightness(), 0.1);
  // Without time windows the time measures take neutral values as well.
  EXPECT_DOUBLE_EQ(m.timeWindowTightness(), 0.1);
  EXPECT_EQ(m.timeCompatibleArcRatio(), 1);
  EXPECT_EQ(m.meanWindowSlack(), 1);
}

TEST(VrpMeasuresTest, TimeMeasuresOnTwoCustomers) {
  VrpModel m = plainModel(2, 1);
  std::vector<double> matrix{0, 4, 6, 0};
  std::vector<double> out{3, 5};
  std::vector<double> back{2, 1};
  m.hasTimeWindows_ = true;
  m.travelMatrix = matrix.data();
  m.depotTravelTimes = out.data();
  m.returnTravelTimes = back.data();
  m.timeWindows[0] = {0, 20, 1};
  m.timeWindows[1] = {10, 40, 2};
  m.horizon = 50;
  // Successor times of 0: 4 + 2, 3 + 1, 1 + 2 -> mean 13/3; of 1: 6 + 1, 5 + 2,
  // 2 + 1 -> 17/3; m = min(3, 10) takes all.
  EXPECT_DOUBLE_EQ(m.meanSuccessorTime(), (13.0 / 3 + 17.0 / 3) / 2);
  // The mean of 13/3 and 17/3 is 5, so the ratio is 5 / 40; the divisor is not the horizon of 50.
  EXPECT_DOUBLE_EQ(m.timeWindowTightness(), m.meanSuccessorTime() / 40);
  // 0 then 1: 0 + 1 + 4 + 2 <= 40; 1 then 0: 10 + 2 + 6 + 1 <= 20.
  EXPECT_EQ(m.nbTwoWayCompatiblePairs(), 1u);
  // Going from 1 to 0 ends at 19, so a due time of 18.9 is just too early and the pair stops
  // counting.
  m.timeWindows[0].dueTime = 18.9;
  EXPECT_EQ(m.nbTwoWayCompatiblePairs(), 0u);
  m.timeWindows[0].dueTime = 20;
  // Slack is due minus ready minus service: 19 / 40 and 28 / 40, with a mean of 0.5875.
  EXPECT_DOUBLE_EQ(m.meanWindowSlack(), ((20 - 0 - 1) / 40.0 + (40 - 10 - 2) / 40.0) / 2);
  // While lateness is allowed, every arc counts as compatible.
  EXPECT_EQ(m.timeCompatibleArcRatio(), 1);
  m.noLatenessMode = true;
  m.timeWindows[0].dueTime = 15;  // 1 then 0: 10 + 2 + 6 = 18 > 14
  // From 0 to 1 still works, since 0 + 1 + 4 is well before 38, so one arc of two remains.
  EXPECT_DOUBLE_EQ(m.timeCompatibleArcRatio(), 0.5);
}

TEST(VrpMeasuresTest, RouteLengthByCapacity) {
  VrpModel m = plainModel(4, 1);
  // The length counts one more than the customers, so four customers without a capacity give 5.
  EXPECT_EQ(m.maxRouteLengthByCapacity(), 5u);
  CapacityConstraint cc;
  cc.demands = {3, 1, 4, 2};
  cc.truckCapacity = 6;
  m.capacityConstraints.push_back(cc);
  m.truckFormats[0].capacities = {6};
  EXPECT_EQ(m.maxRouteLengthByCapacity(), 4u);  // 1 + 2 + 3
}

// The most customers one route of some truck type carries, by enumeration of
// subsets.
std::uint32_t mostCustomersByCapacity(const VrpModel& m) {
  // Bit c of the mask stands for customer c, so n must stay below 32. The empty subset keeps the
  // result at 0 when nothing fits.
  const std::uint32_t n = m.nbCustomers();
  std::uint32_t best = 0;
  for (const auto& type : m.truckTypes) {
    const auto& caps = m.truckFormats[type.formatIndex].capacities;
    for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
      bool fits = true;
      for (std::size_t i = 0; i < m.capacityConstraints.size(); ++i) {
        double load = 0;
        for (std::uint32_t c = 0; c < n; ++c)
          if (mask >> c & 1) load += m.capacityConstraints[i].demands[c];
        fits = fits && load <= caps[i];
      }
      if (fits) best = std::max<std::uint32_t>(best, static_cast<std::uint32_t>(__builtin_popcount(mask)));
    }
  }
  return best;
}

// The fewest routes that carry the members under every truck capacity, by
// enumeration of assignments.
std::uint32_t fewestRoutes(const VrpModel& m, const std::vector<std::uint32_t>& members) {
  // Tries one route, then two, and so on, so the first assignment that fits uses the fewest. It
  // tests against the largest truck capacity and ignores how many trucks exist.
  const std::size_t k = members.size();
  for (std::uint32_t routes = 1; routes <= std::max<std::size_t>(k, 1); ++routes) {
    std::vector<std::uint32_t> assign(k, 0);
    while (true) {
      bool fits = true;
      for (std::size_t i = 0; i < m.capacityConstraints.size() && fits; ++i) {
        std::vector<double> load(routes, 0);
        for (std::size_t c = 0; c < k; ++c) load[assign[c]] += m.capacityConstraints[i].demands[members[c]];
        for (const double l : load) fits = fits && l <= m.capacityConstraints[i].truckCapacity;
      }
      if (fits) return routes;
      // Counts through the assignments like an odometer in base `routes`: with two routes and two
      // members, 00, 10, 01, 11. A carry past the last digit means all have been tried.
      std::size_t pos = 0;
      while (pos < k && ++assign[pos] == routes) assign[pos++] = 0;
      if (pos == k) break;
    }
  }
  // Reached when some member alone exceeds a capacity. Generated instances do not get here, as
  // their capacities are at least twice the largest demand.
  return static_cast<std::uint32_t>(k);
}

TEST(VrpMeasuresTest, CapacityMeasuresAgainstEnumeration) {
  std::mt19937 rng(44106);
  for (int trial = 0; trial < 60; ++trial) {
    VrpInstanceOptions o;
    // At most seven customers: 128 subsets and at most 7 to the power 7 assignments per route
    // count.
    o.nbCustomers = 1 + rng() % 7;
    o.nbTruckTypes = 1 + rng() % 2;
    o.nbCapacities = 1 + rng() % 2;
    // Ranges from 0.5 to 2.3, so some trials ask for less capacity than demand. The measures do
    // not need a solvable instance.
    o.capacitySlack = 0.5 + (rng() % 10) / 5.0;
    auto inst = makeVrpInstance(o, rng);
    const VrpModel& m = inst->model;
    const std::uint32_t most = mostCustomersByCapacity(m);
    // Under one capacity, taking the lightest customers first is optimal, so the value must be
    // exact. Two capacities can each favour other customers: demands 1, 1, 9 and 9, 2, 1 with
    // capacities of 5 allow two customers each, but just one jointly.
    if (o.nbCapacities == 1) {
      EXPECT_EQ(m.maxRouteLengthByCapacity(), most + 1) << inst->text();
    } else {
      EXPECT_GE(m.maxRouteLengthByCapacity(), most + 1) << inst->text();
    }
    std::vector<std::uint32_t> members;
    for (std::uint32_t c = 0; c < inst->n; ++c)
      if (rng() % 2 == 0) members.push_back(c);
    const std::uint32_t bound = m.minTrucksForSubset(members, false);
    if (members.empty()) {
      EXPECT_EQ(bound, 0u);
    } else {
      EXPECT_GE(bound, 1u);
      EXPECT_LE(bound, fewestRoutes(m, members)) << inst->text();
    }
    // Index n lies outside the demand table, so the depot must be skipped there. With it the
    // result is at least 1, even when there are no members.
    members.push_back(inst->n);  // the depot weighs nothing
    EXPECT_EQ(m.minTrucksForSubset(members, true), std::max<std::uint32_t>(bound, 1));
  }
}

TEST(VrpMeasuresTest, MinTrucksForSubsetCases) {
  VrpModel m = plainModel(3, 3);
  CapacityConstraint cc;
  cc.demands = {6, 7, 5};
  cc.truckCapacity = 10;
  m.capacityConstraints.push_back(cc);
  // 6 + 7 = 13 exceeds 10, so one truck is not enough.
  EXPECT_EQ(m.minTrucksForSubset({0, 1}, false), 2u);
  EXPECT_EQ(m.minTrucksForSubset({}, true), 1u);
  EXPECT_EQ(m.minTrucksForSubset({}, false), 0u);
  // Index 3 is the depot here, which leaves a load of 5.
  EXPECT_EQ(m.minTrucksForSubset({2, 3}, true), 1u);
}

// The most customers a route visits in the no-lateness mode, by enumeration
// of sequences with their schedules.
std::uint32_t longestOnTimeRoute(const VrpModel& m) {
  const std::uint32_t n = m.nbCustomers();
  std::uint32_t best = 0;
  std::vector<std::uint32_t> seq;
  std::vector<bool> used(n, false);
  // Depth-first search over visiting orders; `time` is the end of service at the last customer. It
  // is a std::function because the lambda calls itself.
  std::function<void(double)> extend = [&](double time) {
    const std::uint32_t last = seq.empty() ? n : seq.back();
    // A late return keeps the route from counting but does not stop the search: with rounded
    // distances a longer route can get back sooner.
    if (!seq.empty() && time + m.travelTime(last, n) <= m.horizon)
      best = std::max<std::uint32_t>(best, static_cast<std::uint32_t>(seq.size()));
    for (std::uint32_t c = 0; c < n; ++c) {
      if (used[c]) continue;
      const TimeWindow& w = m.timeWindows[c];
      const double end = std::max(w.readyTime, time + m.travelTime(last, c)) + w.serviceTime;
      if (end > w.dueTime) continue;
      used[c] = true;
      seq.push_back(c);
      extend(end);
      // Undoes the choice so that the next candidate starts from the same prefix.
      seq.pop_back();
      used[c] = false;
    }
  };
  extend(0);
  return best;
}

TEST(VrpMeasuresTest, RouteLengthByTimeBoundsEveryOnTimeRoute) {
  std::mt19937 rng(4410);
  int limited = 0;
  for (int trial = 0; trial < 40; ++trial) {
    VrpInstanceOptions o;
    // Two to six customers, so at most 720 complete orders.
    o.nbCustomers = 2 + rng() % 5;
    o.timeWindows = true;
    o.noLateness = true;
    auto inst = makeVrpInstance(o, rng);
    VrpModel& m = inst->model;
    // Replaces the generator's wide horizon with 150 to 549, so that time really limits the
    // routes.
    m.horizon = 150 + rng() % 400;
    const std::uint32_t bound = m.maxRouteLengthByTime();
    const std::uint32_t longest = longestOnTimeRoute(m);
    EXPECT_GE(bound, longest + 1) << inst->text();
    // Counts the trials where the bound is below n + 1, the value that sets no limit.
    limited += bound <= inst->n ? 1 : 0;
  }
  // A bound of n + 1 would pass every comparison above, so more than five trials must give a
  // smaller one.
  EXPECT_GT(limited, 5);
  VrpModel plain = plainModel(3, 1);
  // Without time windows the bound is the number of customers plus one.
  EXPECT_EQ(plain.maxRouteLengthByTime(), 4u);
}

}  // namespace vrp_measures_test
}  // namespace vorlan
