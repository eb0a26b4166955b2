// Routing instances written into a model the way users write them: one
// list per truck over the customers, tied by a partition; the load of a
// list, a sum of demands over it, bounded by the capacity; the distance of
// a route summed over its consecutive customers from a matrix, plus the
// depot legs of a non-empty route; the total of the routes minimised. A
// closed tour is one list holding every city, its count fixed, its length
// the arcs between consecutive cities plus the arc back to the first.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "routing/CvrpInstances.h"

namespace vorlan {
namespace cvrp_model_writer {

using Expr = std::uint32_t;

struct WrittenRouting {
  std::vector<Expr> lists;
  Expr total = 0;
  std::vector<Expr> loads;
};

class RoutingWriter {
public:
  explicit RoutingWriter(BModel& model) : m_(model) {}

  Expr expr(std::uint8_t o, std::initializer_list<Expr> operands) {
    const Expr e = m_.createExpression(o);
    for (const Expr x : operands) m_.addOperand(e, x);
    return e;
  }
  Expr constant(std::int64_t v) { return m_.intConstant(v); }
  Expr constArray(const std::vector<std::int64_t>& values) {
    return m_.createIntConstArray(values.data(), static_cast<std::uint32_t>(values.size()));
  }
  Expr matrix(const std::vector<std::vector<std::int64_t>>& rows) {
    const Expr matrix = m_.createExpression(op::kArray);
    for (const auto& row : rows) m_.addOperand(matrix, constArray(row));
    return matrix;
  }
  // sum(1..end, i => M[x[i - 1]][x[i]]).
  Expr routeDistance(Expr matrix, Expr x, Expr end) {
    const Expr i = m_.createExpression(op::kArgument);
    const Expr previous = expr(op::kAt, {x, expr(op::kSub, {i, constant(1)})});
    const Expr arc = expr(op::kAt, {matrix, previous, expr(op::kAt, {x, i})});
    return expr(op::kSum, {expr(op::kRange, {constant(1), end}), expr(op::kLambdaFunction, {i, arc})});
  }
  // sum(x, v => weights[v]).
  Expr load(Expr x, Expr weights) {
    const Expr v = m_.createExpression(op::kArgument);
    return expr(op::kSum, {x, expr(op::kLambdaFunction, {v, expr(op::kAt, {weights, v})})});
  }

  // A CVRP, or a closed tour when the instance says so; the total is the
  // model's only objective, minimised.
  WrittenRouting write(const cvrp_instances::CvrpInstance& inst) {
    return inst.closedTour ? writeTour(inst) : writeFleet(inst);
  }

private:
  WrittenRouting writeFleet(const cvrp_instances::CvrpInstance& inst) {
    WrittenRouting out;
    const Expr distances = matrix(inst.distances);
    const Expr demands = inst.demands.empty() ? 0 : constArray(inst.demands);
    const bool legs = !inst.depotOut.empty();
    const Expr depotOut = legs ? constArray(inst.depotOut) : 0;
    const Expr depotIn = legs ? constArray(inst.depotIn) : 0;
    const Expr partition = m_.createExpression(op::kPartition);
    out.total = m_.createExpression(op::kSum);
    for (std::int64_t k = 0; k < inst.trucks; ++k) {
      const Expr x = expr(op::kList, {constant(inst.n)});
      out.lists.push_back(x);
      m_.addOperand(partition, x);
      const Expr count = expr(op::kCount, {x});
      Expr cost = routeDistance(distances, x, count);
      if (legs) {
        const Expr last = expr(op::kSub, {count, constant(1)});
        const Expr both = expr(op::kSum, {expr(op::kAt, {depotOut, expr(op::kAt, {x, constant(0)})}),
                                          expr(op::kAt, {depotIn, expr(op::kAt, {x, last})})});
        cost = expr(op::kSum, {cost, expr(op::kIf, {expr(op::kGt, {count, constant(0)}), both, constant(0)})});
      }
      if (inst.capacity > 0) {
        const Expr l = load(x, demands);
        out.loads.push_back(l);
        m_.addConstraint(expr(op::kLeq, {l, constant(inst.capacity)}));
      }
      m_.addOperand(out.total, cost);
    }
    m_.addConstraint(partition);
    m_.addObjective(out.total, ObjectiveDirection::Minimize);
    return out;
  }

  WrittenRouting writeTour(const cvrp_instances::CvrpInstance& inst) {
    WrittenRouting out;
    const Expr distances = matrix(inst.distances);
    const Expr x = expr(op::kList, {constant(inst.n)});
    out.lists.push_back(x);
    const Expr count = expr(op::kCount, {x});
    m_.addConstraint(expr(op::kEq, {count, constant(inst.n)}));
    const Expr last = expr(op::kAt, {x, constant(inst.n - 1)});
    const Expr closing = expr(op::kAt, {distances, last, expr(op::kAt, {x, constant(0)})});
    out.total = expr(op::kSum, {routeDistance(distances, x, count), closing});
    m_.addObjective(out.total, ObjectiveDirection::Minimize);
    return out;
  }

  BModel& m_;
};

}  // namespace cvrp_model_writer
}  // namespace vorlan
