// Writing a light DFF through the public vn_* calls, node by node in the
// graph's order (operands first), for the benches that solve the same
// graph through the library and through a peer.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "nonlinear/dff/LightDff.h"
#include "vorlan/vorlan.h"

namespace vorlan::dff_vn_export {

inline int constant(VnOptimizer* o, double value) { return vn_create_double_constant(o, value); }

inline int expression(VnOptimizer* o, VnOperator op, const std::vector<int>& operands) {
  return vn_create_expression_n(o, op, operands.data(), static_cast<int>(operands.size()));
}

// c * e, without the product when c is 1.
inline int scaled(VnOptimizer* o, double c, int e) {
  return c == 1.0 ? e : expression(o, VN_OPERATOR_PROD, {constant(o, c), e});
}

// A model written through vn_*: the expression of each graph variable (in
// the graph's variable order) and of the objective.
struct ExportedModel {
  std::vector<int> variables;
  int objective = -1;
};

// Writes the graph's nodes through vn_*: its variables (finite bounds
// only), constants, sums, products and powers, its rows as constraints and
// its one objective. Throws std::invalid_argument on what it cannot write.
inline ExportedModel exportGraph(VnOptimizer* o, const LightDff& dff) {
  using N = DffNodeType;
  if (dff.nbObjectives != 1) throw std::invalid_argument("The graph must have exactly one objective.");
  std::vector<int> exprOf(dff.nbNodes, -1);
  for (const std::uint64_t node : dff.order) {
    std::vector<int> ops;
    for (std::uint64_t k = 0; k < dff.nbOperands(node); ++k) ops.push_back(exprOf[dff.operand(node, k)]);
    const std::uint64_t nbCoefs = dff.nbCoefs(node);
    int e = -1;
    switch (static_cast<N>(dff.nodeType(node))) {
      case N::Float:
        if (!std::isfinite(dff.lower[node]) || !std::isfinite(dff.upper[node])) {
          throw std::invalid_argument("A float decision takes finite bounds.");
        }
        e = vn_create_expression_2(o, VN_OPERATOR_FLOAT, constant(o, dff.lower[node]), constant(o, dff.upper[node]));
        break;
      case N::Cte: e = constant(o, dff.coef(node, 0)); break;
      case N::Sum:
        if (dff.coef(node, 0) != 0.0) ops.push_back(constant(o, dff.coef(node, 0)));
        e = expression(o, VN_OPERATOR_SUM, ops);
        break;
      case N::SSum: {
        std::vector<int> terms;
        for (std::size_t k = 0; k < ops.size(); ++k) terms.push_back(scaled(o, dff.coef(node, k), ops[k]));
        if (dff.coef(node, nbCoefs - 1) != 0.0) terms.push_back(constant(o, dff.coef(node, nbCoefs - 1)));
        e = expression(o, VN_OPERATOR_SUM, terms);
        break;
      }
      case N::Prod:
        if (dff.coef(node, 0) != 1.0) ops.insert(ops.begin(), constant(o, dff.coef(node, 0)));
        e = expression(o, VN_OPERATOR_PROD, ops);
        break;
      case N::Pow: e = expression(o, VN_OPERATOR_POW, ops); break;
      case N::Eq: e = expression(o, VN_OPERATOR_EQ, ops); break;
      case N::Leq: e = expression(o, VN_OPERATOR_LEQ, ops); break;
      case N::Geq: e = expression(o, VN_OPERATOR_GEQ, ops); break;
      default:
        throw std::invalid_argument(std::string("No export for a node of type ") + nodeTypeName(dff.nodeType(node)) +
                                    ".");
    }
    exprOf[node] = e;
  }
  for (const std::uint64_t row : dff.constraints) vn_add_constraint(o, exprOf[row]);
  ExportedModel model;
  model.objective = exprOf[dff.objectives[0]];
  vn_add_objective(o, model.objective, dff.minimizeObjective[0] ? VN_OBJECTIVE_MINIMIZE : VN_OBJECTIVE_MAXIMIZE);
  for (const std::uint64_t node : dff.variables) model.variables.push_back(exprOf[node]);
  return model;
}

}  // namespace vorlan::dff_vn_export
