// Route capacities written in the forms users give them, solved through
// the C interface by the routing engine alone against the canonical
// spelling, the load as a sum over the route's visits: the load as a sum
// over every customer of its demand times contains(route, c), or of
// iif(contains(route, c), demand, 0), and each of them bounded through its
// slack (C - load >= 0, 0 <= C - load, -load >= -C, load - C <= 0). Each
// form is detected as a capacity and gives the same status, value and
// bound, with the routing engine alone and at the defaults. A slack less
// the route's count is no load the detector reads: the report names it,
// and the solve stays sound against the enumeration.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/CapacityForms.h"
#include "api/CInterfaceWriter.h"
#include "api/RoutingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace routing_capacity_forms_test {

using routing_solve_support::Result;
using routing_solve_support::routingAlone;
using routing_solve_support::solveInto;

using capacity_forms::Cvrp;
using capacity_forms::Load;
using capacity_forms::randomCvrp;
using capacity_forms::text;

using capacity_forms::Bound;

// With `alone` the routing engine alone, else every engine at its default.
Result solve(const Cvrp& c, Load load, Bound bound = Bound::AtMost, bool alone = true, int verbosity = 1,
             int timeLimit = 60) {
  Result r;
  OptimizerPtr o = alone ? routingAlone(r, verbosity, timeLimit) : createOptimizer();
  if (!alone) {
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "vrpVerbosity", verbosity);
    vn_attrs_set_int(params, "timeLimit", timeLimit);
    vn_attrs_set_int(params, "nbThreads", 2);
    vn_set_log_writer(o.get(), routing_solve_support::appendToLog, &r.log, 0);
  }
  CInterfaceWriter w{o.get()};
  const capacity_forms::CapacityModel model = capacity_forms::writeCapacityForm(w, c, load, bound);
  solveInto(o.get(), model.total, r);
  return r;
}

class RoutingCapacityFormsTest : public ApiTest {};

TEST_F(RoutingCapacityFormsTest, EveryLoadFormIsACapacityWithTheCanonicalResult) {
  for (const std::uint32_t seed : {1u, 2u}) {
    const Cvrp c = randomCvrp(seed, 8, 3);
    SCOPED_TRACE(c.toString());
    const Result canonical = solve(c, Load::OverVisits);
    ASSERT_EQ(canonical.status, VN_SOLUTION_STATUS_OPTIMAL) << canonical.log;
    ASSERT_NE(canonical.log.find("capacity constraints detected: 1"), std::string::npos) << canonical.log;
    for (const Load l : {Load::DemandTimesContains, Load::IifContains}) {
      SCOPED_TRACE(text(l));
      const Result r = solve(c, l);
      EXPECT_NE(r.log.find("capacity constraints detected: 1"), std::string::npos) << r.log;
      EXPECT_EQ(r.status, canonical.status) << r.log;
      EXPECT_EQ(r.value, canonical.value) << r.log;
      EXPECT_EQ(r.bound, canonical.bound) << r.log;
    }
  }
}

TEST_F(RoutingCapacityFormsTest, EverySlackOfALoadIsACapacityWithTheCanonicalResult) {
  const Cvrp c = randomCvrp(3, 8, 3);
  SCOPED_TRACE(c.toString());
  const route_plans::BestPlan best = capacity_forms::bruteForce(c);
  ASSERT_TRUE(best.feasible);
  for (const bool alone : {true, false}) {
    SCOPED_TRACE(alone ? "routing engine alone" : "default engines");
    const Result canonical = solve(c, Load::OverVisits, Bound::AtMost, alone);
    ASSERT_EQ(canonical.status, VN_SOLUTION_STATUS_OPTIMAL) << canonical.log;
    ASSERT_EQ(canonical.value, best.value) << canonical.log;
    for (const Load l : {Load::OverVisits, Load::DemandTimesContains, Load::IifContains}) {
      for (const Bound b : {Bound::SlackAtLeastZero, Bound::ZeroAtMostSlack, Bound::NegatedAtLeast,
                            Bound::DifferenceAtMostZero, Bound::DoubledSlack, Bound::StrictOneAbove,
                            Bound::DoubledStrict}) {
        SCOPED_TRACE(std::string(text(l)) + ", " + text(b));
        const Result r = solve(c, l, b, alone);
        EXPECT_NE(r.log.find("capacity constraints detected: 1"), std::string::npos) << r.log;
        EXPECT_NE(r.log.find("| truckCapacity: " + std::to_string(c.capacity)), std::string::npos) << r.log;
        EXPECT_EQ(r.status, canonical.status) << r.log;
        EXPECT_EQ(r.value, canonical.value) << r.log;
        EXPECT_EQ(r.bound, canonical.bound) << r.log;
      }
    }
  }
}

// C - load - count(route) >= 0 weighs every visit one more than its
// demand: no load over the route's memberships alone. The report names
// it, no capacity of the demands is reported, and whatever the solve
// publishes holds against the enumeration of the heavier loads.
TEST_F(RoutingCapacityFormsTest, ASlackLessTheCountIsNotReadAndStaysSound) {
  Cvrp c = randomCvrp(4, 6, 3);
  SCOPED_TRACE(c.toString());
  const route_plans::BestPlan best = capacity_forms::bruteForce(c, capacity_forms::perVisitOf(Bound::SlackLessCount));
  ASSERT_TRUE(best.feasible);
  const Result reported = solve(c, Load::DemandTimesContains, Bound::SlackLessCount, true, 2, 2);
  EXPECT_NE(reported.log.find("is not read as a route's load: "), std::string::npos) << reported.log;
  EXPECT_EQ(reported.log.find("| truckCapacity: " + std::to_string(c.capacity)), std::string::npos) << reported.log;
  for (const bool alone : {true, false}) {
    for (const Load l : {Load::OverVisits, Load::DemandTimesContains}) {
      SCOPED_TRACE(std::string(alone ? "routing engine alone, " : "default engines, ") + text(l));
      const Result r = solve(c, l, Bound::SlackLessCount, alone, 1, 2);
      EXPECT_LE(r.bound, best.value) << r.log;
      if (r.status == VN_SOLUTION_STATUS_OPTIMAL || r.status == VN_SOLUTION_STATUS_FEASIBLE) {
        EXPECT_GE(r.value, best.value) << r.log;
      }
      if (r.status == VN_SOLUTION_STATUS_OPTIMAL) {
        EXPECT_EQ(r.value, best.value) << r.log;
      }
    }
  }
}

}  // namespace routing_capacity_forms_test
}  // namespace vorlan::test
