// Route capacities written in the forms users give them, solved through
// the C interface by the routing engine alone against the canonical
// spelling, the load as a sum over the route's visits: the load as a sum
// over every customer of its demand times contains(route, c), or of
// iif(contains(route, c), demand, 0). Each form is detected as a capacity
// and gives the same status, value and bound.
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

Result solve(const Cvrp& c, Load load) {
  Result r;
  OptimizerPtr o = routingAlone(r, 1, 60);
  CInterfaceWriter w{o.get()};
  const capacity_forms::CapacityModel model = capacity_forms::writeCapacityForm(w, c, load);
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

}  // namespace routing_capacity_forms_test
}  // namespace vorlan::test
