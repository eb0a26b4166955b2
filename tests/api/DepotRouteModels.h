// Helpers of the api tests that write pick-up-and-delivery route models
// through the C interface for the local search: points of a square with
// rounded Euclidean travel times and the depot at its centre, the arrays
// of the travel times between the points and from and to the depot, and a
// fixture with the short spellings of the expressions of the optimizer
// under test.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::depot_route_models {

struct Point {
  double x = 0;
  double y = 0;
};

// The travel time from a to b, the Euclidean distance rounded.
inline std::int64_t travel(Point a, Point b) { return std::llround(std::hypot(a.x - b.x, a.y - b.y)); }

inline const Point kDepot{50, 50};

// The constant arrays of the travel times of `points`.
struct DepotDistances {
  int matrix = -1;     // matrix[a][b]: from point a to point b
  int fromDepot = -1;  // from the depot to each point
  int toDepot = -1;    // from each point to the depot
};

// Writes the arrays of the travel times of `points` in m, the rows of the
// matrix first.
inline DepotDistances writeDepotDistances(VnOptimizer* m, const std::vector<Point>& points) {
  const auto array = [&](const std::vector<std::int64_t>& values) {
    return vn_create_int_const_array(m, values.data(), static_cast<int>(values.size()));
  };
  std::vector<int> rows;
  std::vector<std::int64_t> fromDepot;
  std::vector<std::int64_t> toDepot;
  for (const Point& a : points) {
    std::vector<std::int64_t> row;
    for (const Point& b : points) row.push_back(travel(a, b));
    rows.push_back(array(row));
    fromDepot.push_back(travel(kDepot, a));
    toDepot.push_back(travel(a, kDepot));
  }
  DepotDistances d;
  d.matrix = vn_create_expression_n(m, VN_OPERATOR_ARRAY, rows.data(), static_cast<int>(points.size()));
  d.fromDepot = array(fromDepot);
  d.toDepot = array(toDepot);
  return d;
}

// A local-search fixture whose model is written in m_ (set by the test)
// through short spellings of constants, arguments and expressions.
class RouteModelFixture : public local_search_solve_support::LocalSearchSolveFixture {
protected:
  int c(std::int64_t v) { return vn_create_int_constant(m_, v); }
  int arg() { return vn_create_expression(m_, VN_OPERATOR_ARGUMENT); }
  int e1(int op, int a) { return vn_create_expression_1(m_, op, a); }
  int e2(int op, int a, int b) { return vn_create_expression_2(m_, op, a, b); }
  int e3(int op, int a, int b, int d) { return vn_create_expression_3(m_, op, a, b, d); }
  int array(const std::vector<std::int64_t>& values) {
    return vn_create_int_const_array(m_, values.data(), static_cast<int>(values.size()));
  }

  VnOptimizer* m_ = nullptr;
};

}  // namespace vorlan::test::depot_route_models
