// Vehicle routing with time windows solved by the local search through the
// C interface: two vehicles share out six customers, each service starts
// no earlier than its customer's earliest start and ends by its due time,
// each vehicle is home by the horizon, and the total distance is minimised.
// The end times are written as a recursive array along each route, the due
// times and the horizon as constraints on the lateness sums (see
// TimeWindowModels.h), which the search recognises as route dimensions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "api/TimeWindowModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_time_windows_solve_test {

using local_search_solve_support::LocalSearchSolveFixture;
using namespace time_window_models;

class LocalSearchTimeWindowsSolveTest : public LocalSearchSolveFixture {};

TimeWindowInstance sixCustomers() {
  TimeWindowInstance t;
  t.depot = {50, 50};
  t.customers = {{57, 71}, {99, 59}, {57, 65}, {75, 24}, {23, 65}, {60, 80}};
  t.service.assign(6, 10);
  t.earliest = {47, 24, 114, 77, 36, 23};
  t.due = {141, 135, 230, 181, 136, 85};
  t.vehicles = 2;
  t.horizon = 400;
  t.computeTravel();
  return t;
}

TEST_F(LocalSearchTimeWindowsSolveTest, TwoVehiclesServingSixCustomersWithinTheirWindowsReachTheShortestDistance) {
  const TimeWindowInstance t = sixCustomers();
  const std::int64_t optimum = bruteForceTwoRoutes(t, true);
  ASSERT_EQ(optimum, 243) << t.text();

  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "lsVerbosity", 2);
  vn_attrs_set_llong(params, "iterationLimit", std::numeric_limits<std::int64_t>::max());
  vn_attrs_set_int(params, "timeLimit", 10);
  const TimeWindowModel model = buildTimeWindowModel(m, t);
  // The search stops as soon as it reaches the optimum the enumeration
  // proved; otherwise it runs to the time limit.
  vn_close(m);
  vn_set_int_objective_threshold(m, 0, optimum);
  vn_solve(m);
  expectNoError();
  EXPECT_EQ(log_.find("does not handle"), std::string::npos) << log_;
  EXPECT_GT(vn_attrs_get_llong(vn_stats(m), "nbIterations"), 0) << log_;
  VnSolution* solution = vn_best_solution(m);
  const VnSolutionStatus status = vn_solution_status(solution);
  EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status;

  EXPECT_EQ(vn_solution_int_value(solution, model.distance), optimum) << t.text() << log_;
  // The recursion is recognised on both routes: one travel element and one
  // set of windows shared by the routes, one lateness element per route
  // (its due-time and horizon terms together), and the distance of the
  // routes follows the windows.
  EXPECT_NE(log_.find("Dimensions:\n"
                      "<ls...> - Numbers of dimension elements (by type):\n"
                      "<ls...>  * ArrayDistances: 1\n"
                      "<ls...>  * TimeWindows: 1\n"
                      "<ls...>  * Lateness: 2\n"),
            std::string::npos)
      << log_;
  EXPECT_NE(log_.find("Distances:\n"
                      "<ls...> - Numbers of distances by type:\n"
                      "<ls...>  * Classic: 1\n"
                      "<ls...>  * TimeWindows: 1\n"),
            std::string::npos)
      << log_;
  // The routes read back serve every customer once, meet every window and
  // the horizon when their times are recomputed, and have that distance.
  std::vector<int> seen(t.size(), 0);
  std::int64_t distance = 0;
  for (const std::vector<int>& route : solutionRoutes(solution, model)) {
    const RouteTimes times = routeTimes(t, route);
    for (const int c : route) ++seen[c];
    for (std::size_t k = 0; k < route.size(); ++k) {
      EXPECT_LE(times.ends[k], t.due[route[k]]) << "customer " << route[k] << '\n' << t.text();
    }
    EXPECT_EQ(times.homeLateness, 0) << t.text();
    distance += times.distance;
  }
  for (int c = 0; c < t.size(); ++c) EXPECT_EQ(seen[c], 1) << "customer " << c;
  EXPECT_EQ(distance, optimum);
  for (std::size_t v = 0; v < model.routes.size(); ++v) {
    EXPECT_EQ(vn_solution_int_value(solution, model.lateness[v]), 0);
    EXPECT_EQ(vn_solution_int_value(solution, model.homeLateness[v]), 0);
  }
  expectNoError();
}

}  // namespace local_search_time_windows_solve_test
}  // namespace vorlan::test
