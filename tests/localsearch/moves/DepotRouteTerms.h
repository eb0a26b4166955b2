// The parts the routing move tests share when they write a route model:
// rounded Euclidean distances between grid points, the matrix and depot
// legs of one depot at point 0 with customers 1 .. n, the length of one
// route list, the list decisions of a model, and the values a list holds.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "localsearch/LsSolverFixture.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"

namespace vorlan::testing_depot_route_terms {

using Points = std::vector<std::pair<int, int>>;

// The Euclidean distance between points a and b, rounded to the nearest integer.
inline std::int64_t roundedDistance(const Points& points, int a, int b) {
  return static_cast<std::int64_t>(
      std::lround(std::hypot(points[a].first - points[b].first, points[a].second - points[b].second)));
}

// The n x n array of the distances between customers 1 .. n (point 0 is the
// depot), customer i + 1 at row and column i.
inline std::uint32_t writeCustomerMatrix(testing_ls::LsSolver& solver, const Points& points) {
  const int n = static_cast<int>(points.size()) - 1;
  std::vector<std::uint32_t> rows;
  for (int i = 1; i <= n; ++i) {
    std::vector<std::int64_t> row;
    for (int j = 1; j <= n; ++j) row.push_back(roundedDistance(points, i, j));
    rows.push_back(solver.model().createIntConstArray(row.data(), static_cast<std::uint32_t>(n)));
  }
  const std::uint32_t matrix = solver.model().createExpression(op::kArray);
  for (const std::uint32_t r : rows) solver.model().addOperand(matrix, r);
  return matrix;
}

// The arrays of the legs from the depot (point 0) to each customer and back,
// in that order.
inline std::pair<std::uint32_t, std::uint32_t> writeDepotLegs(testing_ls::LsSolver& solver, const Points& points) {
  const int n = static_cast<int>(points.size()) - 1;
  std::vector<std::int64_t> out;
  std::vector<std::int64_t> in;
  for (int i = 1; i <= n; ++i) {
    out.push_back(roundedDistance(points, 0, i));
    in.push_back(roundedDistance(points, i, 0));
  }
  const std::uint32_t outArray = solver.model().createIntConstArray(out.data(), static_cast<std::uint32_t>(n));
  const std::uint32_t inArray = solver.model().createIntConstArray(in.data(), static_cast<std::uint32_t>(n));
  return {outArray, inArray};
}

// The length of route list x of `count` values: the arcs between its
// consecutive values, and when it is not empty the legs from the depot to
// its first value and from its last value back.
inline std::uint32_t writeRouteLength(testing_ls::LsSolver& solver, std::uint32_t matrix, std::uint32_t outArray,
                                      std::uint32_t inArray, std::uint32_t x, std::uint32_t count) {
  const auto e = [&](std::uint8_t o, std::initializer_list<std::uint32_t> operands) {
    return solver.expression(o, operands);
  };
  const auto c = [&](std::int64_t v) { return solver.intConstant(v); };
  const std::uint32_t i = solver.model().createExpression(op::kArgument);
  const std::uint32_t arc = e(op::kAt, {matrix, e(op::kAt, {x, e(op::kSub, {i, c(1)})}), e(op::kAt, {x, i})});
  const std::uint32_t between = e(op::kSum, {e(op::kRange, {c(1), count}), e(op::kLambdaFunction, {i, arc})});
  const std::uint32_t legs = e(op::kSum, {e(op::kAt, {outArray, e(op::kAt, {x, c(0)})}),
                                          e(op::kAt, {inArray, e(op::kAt, {x, e(op::kSub, {count, c(1)})})})});
  return e(op::kSum, {between, e(op::kIf, {e(op::kGt, {count, c(0)}), legs, c(0)})});
}

// The list decisions of the model of `dag`, in category order.
inline std::vector<NodeIndex> listDecisions(const Dag& dag) {
  std::vector<NodeIndex> out;
  const auto& category = dag.kernel().category(KernelCategory::ListDecisions);
  for (std::uint32_t i = 0; i < category.count(); ++i) out.push_back(category.at(i));
  return out;
}

// The values of list `list`, committed or tentative, in order.
inline std::vector<std::int64_t> listItems(const Dag& dag, NodeIndex list, bool committed) {
  const auto& node = dynamic_cast<const NodeListVar&>(dag.handler(list));
  std::vector<std::int64_t> out;
  const std::uint32_t length = committed ? node.committedLength() : node.tentativeLength();
  for (std::uint32_t p = 0; p < length; ++p) {
    out.push_back(static_cast<std::int64_t>(committed ? node.committedElementAt(p) : node.tentativeElementAt(p)));
  }
  return out;
}

}  // namespace vorlan::testing_depot_route_terms
