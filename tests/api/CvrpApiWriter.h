// A routing instance written through the C interface the way users write
// it: one list per truck over the customers, tied by a partition; the load
// of a list, a sum of demands over it, bounded by the capacity; the
// distance of a route summed over its consecutive customers from a matrix,
// plus the depot legs of a non-empty route; the total of the routes
// minimised. A closed tour is one list holding every city, its count
// fixed, its length the arcs between consecutive cities plus the arc back
// to the first.
#pragma once

#include <cstdint>
#include <vector>

#include "routing/CvrpInstances.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace cvrp_api_writer {

// The model's expressions that a caller reads back.
struct Written {
  std::vector<int> lists;
  int total = -1;
};

class RoutingWriter {
public:
  explicit RoutingWriter(VnOptimizer* o) : o_(o) {}

  // Every route's load through one demand function instead of a function
  // of its own per route.
  RoutingWriter& shareDemandFunction(bool shared) {
    sharedDemand_ = shared;
    return *this;
  }

  int constant(std::int64_t v) { return vn_create_int_constant(o_, v); }
  int constArray(const std::vector<std::int64_t>& values) {
    return vn_create_int_const_array(o_, values.data(), static_cast<int>(values.size()));
  }
  int e1(int op, int a) { return vn_create_expression_1(o_, op, a); }
  int e2(int op, int a, int b) { return vn_create_expression_2(o_, op, a, b); }
  int e3(int op, int a, int b, int c) { return vn_create_expression_3(o_, op, a, b, c); }

  // sum(1..end, i => M[x[i - 1]][x[i]]).
  int routeDistance(int matrix, int x, int end) {
    const int i = vn_create_expression(o_, VN_OPERATOR_ARGUMENT);
    const int arc = e3(VN_OPERATOR_AT, matrix, e2(VN_OPERATOR_AT, x, e2(VN_OPERATOR_SUB, i, constant(1))),
                       e2(VN_OPERATOR_AT, x, i));
    return e2(VN_OPERATOR_SUM, e2(VN_OPERATOR_RANGE, constant(1), end), e2(VN_OPERATOR_LAMBDA_FUNCTION, i, arc));
  }

  Written write(const cvrp_instances::CvrpInstance& inst) {
    Written out;
    std::vector<int> rows;
    for (const auto& row : inst.distances) rows.push_back(constArray(row));
    const int matrix = vn_create_expression_n(o_, VN_OPERATOR_ARRAY, rows.data(), static_cast<int>(rows.size()));
    if (inst.closedTour) {
      const int x = e1(VN_OPERATOR_LIST, constant(inst.n));
      out.lists.push_back(x);
      const int count = e1(VN_OPERATOR_COUNT, x);
      vn_add_constraint(o_, e2(VN_OPERATOR_EQ, count, constant(inst.n)));
      const int closing = e3(VN_OPERATOR_AT, matrix, e2(VN_OPERATOR_AT, x, constant(inst.n - 1)),
                             e2(VN_OPERATOR_AT, x, constant(0)));
      out.total = e2(VN_OPERATOR_SUM, routeDistance(matrix, x, count), closing);
      vn_add_objective(o_, out.total, VN_OBJECTIVE_MINIMIZE);
      return out;
    }
    const int demands = constArray(inst.demands);
    const int depotOut = constArray(inst.depotOut);
    const int depotIn = constArray(inst.depotIn);
    std::vector<int> costs;
    int sharedDemand = -1;
    if (sharedDemand_) {
      const int a = vn_create_expression(o_, VN_OPERATOR_ARGUMENT);
      sharedDemand = e2(VN_OPERATOR_LAMBDA_FUNCTION, a, e2(VN_OPERATOR_AT, demands, a));
    }
    for (std::int64_t k = 0; k < inst.trucks; ++k) {
      const int x = e1(VN_OPERATOR_LIST, constant(inst.n));
      out.lists.push_back(x);
      const int count = e1(VN_OPERATOR_COUNT, x);
      const int last = e2(VN_OPERATOR_SUB, count, constant(1));
      const int legs = e2(VN_OPERATOR_SUM, e2(VN_OPERATOR_AT, depotOut, e2(VN_OPERATOR_AT, x, constant(0))),
                          e2(VN_OPERATOR_AT, depotIn, e2(VN_OPERATOR_AT, x, last)));
      const int guarded = e3(VN_OPERATOR_IF, e2(VN_OPERATOR_GT, count, constant(0)), legs, constant(0));
      costs.push_back(e2(VN_OPERATOR_SUM, routeDistance(matrix, x, count), guarded));
      int load = -1;
      if (sharedDemand_) {
        load = e2(VN_OPERATOR_SUM, x, sharedDemand);
      } else {
        const int v = vn_create_expression(o_, VN_OPERATOR_ARGUMENT);
        load = e2(VN_OPERATOR_SUM, x, e2(VN_OPERATOR_LAMBDA_FUNCTION, v, e2(VN_OPERATOR_AT, demands, v)));
      }
      vn_add_constraint(o_, e2(VN_OPERATOR_LEQ, load, constant(inst.capacity)));
    }
    vn_add_constraint(o_, vn_create_expression_n(o_, VN_OPERATOR_PARTITION, out.lists.data(),
                                                 static_cast<int>(out.lists.size())));
    out.total = vn_create_expression_n(o_, VN_OPERATOR_SUM, costs.data(), static_cast<int>(costs.size()));
    vn_add_objective(o_, out.total, VN_OBJECTIVE_MINIMIZE);
    return out;
  }

private:
  VnOptimizer* o_;
  bool sharedDemand_ = false;
};

// The routes of a solution, as the lists hold them (empty lists left out).
inline cvrp_instances::Routes readRoutes(VnSolution* solution, const Written& written) {
  cvrp_instances::Routes routes;
  for (const int list : written.lists) {
    VnCollection* value = vn_solution_collection_value(solution, list);
    std::vector<std::int64_t> route;
    for (int p = 0; p < vn_collection_count(value); ++p) route.push_back(vn_collection_get(value, p));
    if (!route.empty()) routes.push_back(route);
  }
  return routes;
}

}  // namespace cvrp_api_writer
}  // namespace vorlan::test
