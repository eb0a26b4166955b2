// A vehicle routing model with time windows written through the C
// interface: the local search recognises its end-time arrays, the lateness
// of each visit and of each return to the depot, and reports them as route
// dimensions at "lsVerbosity" 2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_dimensions_report_test {

using local_search_solve_support::LocalSearchSolveFixture;

// Builds a two-route model over constant arrays of distances, time windows and service times,
// solves it, and checks the dimension counts printed in the log. Each route is a list whose
// elements index those arrays, and an end-time array is computed from it position by position.
// Visit lateness and return lateness are read from that array, while the distance is summed from
// the legs alone. The solve must come before the assertions, since they read the text it leaves in
// the fixture's log_.
class LocalSearchDimensionsReportTest : public LocalSearchSolveFixture {};

struct Point {
  double x;
  double y;
};

// Rounds the straight-line distance to the nearest integer, so the whole model stays in integers:
// from the depot to (57, 71) it is sqrt(49 + 441) = 22.1, hence 22. The result is the same in both
// directions.
std::int64_t travel(Point a, Point b) { return std::llround(std::hypot(a.x - b.x, a.y - b.y)); }

// Six customers served by two vehicles from the depot at (50, 50), service
// 10 each; a service ending after its due time, or a return after 400, is
// late. Minimised: the total lateness, then the distance.
TEST_F(LocalSearchDimensionsReportTest, TimeWindowRoutesAreReportedAsDimensions) {
  const Point depot{50, 50};
  const std::vector<Point> customers{{57, 71}, {99, 59}, {57, 65}, {75, 24}, {23, 65}, {60, 80}};
  const std::vector<std::int64_t> earliest{47, 24, 114, 77, 36, 23};
  const std::vector<std::int64_t> due{141, 135, 230, 181, 136, 85};
  const int n = static_cast<int>(customers.size());

  OptimizerPtr o = searchOnly();
  VnOptimizer* m = o.get();
  vn_attrs_set_int(vn_params(m), "lsVerbosity", 2);
  vn_attrs_set_llong(vn_params(m), "iterationLimit", 2000);
  const auto constant = [&](std::int64_t v) { return vn_create_int_constant(m, v); };
  const auto array = [&](const std::vector<std::int64_t>& values) {
    return vn_create_int_const_array(m, values.data(), static_cast<int>(values.size()));
  };
  std::vector<int> rows;
  std::vector<std::int64_t> fromDepot;
  std::vector<std::int64_t> toDepot;
  for (const Point& a : customers) {
    std::vector<std::int64_t> row;
    for (const Point& b : customers) row.push_back(travel(a, b));
    // Row a holds the distances from customer a, so the matrix is read as matrix[from][to]. Rows
    // follow the order of customers, which is also the order of the other arrays.
    rows.push_back(array(row));
    fromDepot.push_back(travel(depot, a));
    toDepot.push_back(travel(a, depot));
  }
  const int matrix = vn_create_expression_n(m, VN_OPERATOR_ARRAY, rows.data(), n);
  const int startDist = array(fromDepot);
  const int endDist = array(toDepot);
  const int earliestStart = array(earliest);
  const int dueEnd = array(due);
  const int service = array(std::vector<std::int64_t>(customers.size(), 10));

  std::vector<int> routes;
  // Each list draws its values from 0 to n - 1, the customer indices; the partition below then
  // puts every customer in exactly one route. A route may stay empty.
  for (int v = 0; v < 2; ++v) routes.push_back(vn_create_expression_1(m, VN_OPERATOR_LIST, constant(n)));
  vn_add_constraint(m, vn_create_expression_n(m, VN_OPERATOR_PARTITION, routes.data(), 2));

  std::vector<int> lateness;
  std::vector<int> distance;
  for (const int route : routes) {
    const auto at = [&](int a, int index) { return vn_create_expression_2(m, VN_OPERATOR_AT, a, index); };
    const auto element = [&](int index) { return at(route, index); };
    const auto minusOne = [&](int x) { return vn_create_expression_2(m, VN_OPERATOR_SUB, x, constant(1)); };
    const int count = vn_create_expression_1(m, VN_OPERATOR_COUNT, route);
    const int positions = vn_create_expression_2(m, VN_OPERATOR_RANGE, constant(0), count);

    // END[i] = max(earliest, i == 0 ? startDist : END[i - 1] + travel) + service.
    const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    // Stands for the array's value at the position before i. The lambda takes i first and this
    // second, and that order is what makes the array recursive.
    const int previous = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int arrival = vn_create_expression_2(
        m, VN_OPERATOR_SUM, previous, vn_create_expression_3(m, VN_OPERATOR_AT, matrix, element(minusOne(i)), element(i)));
    // The max makes an early vehicle wait for the window to open. For route [2, 5], position 0
    // begins at max(114, 17) = 114 and ends at 124; position 1 arrives at 124 + 15 = 139, begins
    // at max(23, 139) and ends at 149. Position 0 has no predecessor, so the condition selects the
    // depot leg there.
    const int begin = vn_create_expression_2(
        m, VN_OPERATOR_MAX, at(earliestStart, element(i)),
        vn_create_expression_3(m, VN_OPERATOR_IF, vn_create_expression_2(m, VN_OPERATOR_EQ, i, constant(0)),
                               at(startDist, element(constant(0))), arrival));
    const int body = vn_create_expression_2(m, VN_OPERATOR_SUM, begin, at(service, element(i)));
    const int end = vn_create_expression_2(m, VN_OPERATOR_ARRAY, positions,
                                           vn_create_expression_3(m, VN_OPERATOR_LAMBDA_FUNCTION, i, previous, body));

    const int j = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    // The due time is compared with the end of service, not its beginning. In route [2, 5],
    // customer 5 ends at 149 against a due time of 85 and is 64 late; an early end gives 0, never
    // a credit.
    const int late = vn_create_expression_2(
        m, VN_OPERATOR_MAX, constant(0),
        vn_create_expression_2(m, VN_OPERATOR_SUB, at(end, j), at(dueEnd, element(j))));
    lateness.push_back(vn_create_expression_2(m, VN_OPERATOR_SUM, positions,
                                              vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, j, late)));

    // Guards the return lateness and the distance: with a count of 0, the first element does not
    // exist and the last would be at position -1. The visit lateness needs no guard, as its sum
    // then runs over an empty range.
    const int nonEmpty = vn_create_expression_2(m, VN_OPERATOR_GT, count, constant(0));
    const int last = element(minusOne(count));
    const int back = vn_create_expression_2(m, VN_OPERATOR_SUM, at(end, minusOne(count)), at(endDist, last));
    const int home = vn_create_expression_2(
        m, VN_OPERATOR_MAX, constant(0), vn_create_expression_2(m, VN_OPERATOR_SUB, back, constant(400)));
    lateness.push_back(vn_create_expression_3(m, VN_OPERATOR_IF, nonEmpty, home, constant(0)));

    const int k = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    // Starts at 1 because each leg joins position k - 1 to k. A route with one customer has no
    // such leg, and its length is just out and back: 22 + 22 = 44 for customer 0.
    const int legs = vn_create_expression_2(
        m, VN_OPERATOR_SUM, vn_create_expression_2(m, VN_OPERATOR_RANGE, constant(1), count),
        vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, k,
                               vn_create_expression_3(m, VN_OPERATOR_AT, matrix, element(minusOne(k)), element(k))));
    const int length = vn_create_expression_3(m, VN_OPERATOR_SUM, at(startDist, element(constant(0))), legs,
                                              at(endDist, last));
    distance.push_back(vn_create_expression_3(m, VN_OPERATOR_IF, nonEmpty, length, constant(0)));
  }
  const int totalLateness =
      vn_create_expression_n(m, VN_OPERATOR_SUM, lateness.data(), static_cast<int>(lateness.size()));
  const int totalDistance =
      vn_create_expression_n(m, VN_OPERATOR_SUM, distance.data(), static_cast<int>(distance.size()));
  // The order of these two calls sets the priority: lateness first, distance second.
  vn_add_objective(m, totalLateness, VN_OBJECTIVE_MINIMIZE);
  vn_add_objective(m, totalDistance, VN_OBJECTIVE_MINIMIZE);
  solve(m);

  // One travel-time element and one set of time windows shared by both
  // routes; one lateness element per route, holding its visit and home
  // lateness.
  const std::size_t report = log_.find("Dimensions:\n");
  // Asserted rather than expected, because substr would throw if given npos as its start.
  ASSERT_NE(report, std::string::npos) << log_;
  const std::string counts = log_.substr(report, log_.find("Distances:\n", report) - report);
  // The newline closing each entry keeps a count such as 1 from matching the beginning of 12.
  for (const char* line : {" * ArrayDistances: 1\n", " * TimeWindows: 1\n", " * Lateness: 2\n", " * SubDag: 0\n",
                           " * PickUpAndDeliveryWeights: 0\n", "with extra variables: 0\n",
                           "with waiting variables: 0\n"}) {
    EXPECT_NE(counts.find(line), std::string::npos) << line << "\n" << log_;
  }
  expectNoError();
}

}  // namespace local_search_dimensions_report_test
}  // namespace vorlan::test
