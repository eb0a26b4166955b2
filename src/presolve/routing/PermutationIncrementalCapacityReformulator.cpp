#include "presolve/routing/PermutationIncrementalCapacityReformulator.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "model/NodeKinds.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace permutation_capacity_detail {

constexpr double kInf = std::numeric_limits<double>::infinity();

PNode newRow(PDag& dag) {
  const PNode row = dag.addNode(kind::kScalarSum, subvalue::kFloat);
  row.setFailable(false);
  return row;
}

void addTerm(PNode row, PNode operand, double coefficient) {
  row.addOperand(operand);
  row.addCoefficient(coefficient);
}

// The two rows that make u equal `load` when the arc is used: u + (lb -
// load) arc >= lb and u + (ub - load) arc <= ub; the arc is fixed to 0
// instead when `load` lies outside [lb, ub].
void addEndRows(PDag& dag, PNode u, PNode arc, double load, double lb, double ub) {
  if (load > ub || lb > load) {
    arc.intersectBounds({0, 0});
    return;
  }
  const PNode atLeast = newRow(dag);
  addTerm(atLeast, u, 1);
  addTerm(atLeast, arc, lb - load);
  atLeast.intersectBoundsTyped({lb, kInf});
  const PNode atMost = newRow(dag);
  addTerm(atMost, u, 1);
  addTerm(atMost, arc, ub - load);
  atMost.intersectBoundsTyped({-kInf, ub});
}

}  // namespace permutation_capacity_detail

void PermutationIncrementalCapacityReformulator::run(std::vector<PNode>& out, const PermutationMatch& match,
                                                     const PermutationVariables& variables) {
  std::vector<PNode> candidates;
  for (const CapacityRecord& record : match.capacities) {
    candidates.insert(candidates.end(), record.constraintNodes.begin(), record.constraintNodes.end());
    addLoadRows(match, variables, record);
  }
  PDagCleaner cleaner;
  cleaner.collectUnused(dag(), candidates);
  out.insert(out.end(), cleaner.output().begin(), cleaner.output().end());
}

void PermutationIncrementalCapacityReformulator::addLoadRows(const PermutationMatch& match,
                                                             const PermutationVariables& variables,
                                                             const CapacityRecord& record) {
  namespace d = permutation_capacity_detail;
  PDag& graph = dag();
  const auto n = static_cast<std::uint32_t>(match.n);
  const std::vector<PNode>& u = variables.loadVariables.at(record.id);
  const auto& x = variables.arcs;
  const auto& demand = record.demand;
  double total = 0.0;
  double least = 0.0;
  double most = 0.0;
  for (std::uint32_t j = 0; j < n; ++j) {
    total += demand[j];
    least += std::min(0.0, demand[j]);
    most += std::max(0.0, demand[j]);
  }
  // Every running load is the sum of some of the demands, so a missing
  // limit on one side is the reachable extreme on that side: the rows stay
  // finite and no order is lost.
  const double lo = record.lowerLimit == -d::kInf ? least : record.lowerLimit;
  const double hi = record.upperLimit == d::kInf ? most : record.upperLimit;
  std::vector<double> lb(n);
  std::vector<double> ub(n);
  for (std::uint32_t j = 0; j < n; ++j) {
    lb[j] = std::max(lo, lo + demand[j]);
    ub[j] = std::min(hi, hi + demand[j]);
    u[j].intersectBounds(ub[j] < lb[j] ? DoubleInterval::empty() : DoubleInterval{lb[j], ub[j]});
  }

  for (std::uint32_t j = 0; j < n; ++j) {
    for (std::uint32_t k = 0; k < n; ++k) {
      if (k == j) continue;
      if (lb[j] + demand[k] > ub[k] || lb[k] > ub[j] + demand[k]) {
        x[j][k].intersectBounds({0, 0});
        continue;
      }
      const double bigM = ub[j] - lb[k];
      const PNode row = d::newRow(graph);
      d::addTerm(row, u[j], 1);
      d::addTerm(row, u[k], -1);
      d::addTerm(row, x[j][k], bigM + demand[k]);
      if (bigM - demand[j] > 0) d::addTerm(row, x[k][j], bigM - demand[j]);
      row.intersectBoundsTyped({-d::kInf, bigM});
    }
    d::addEndRows(graph, u[j], x[n][j], demand[j], lb[j], ub[j]);
    d::addEndRows(graph, u[j], x[j][n], total, lb[j], ub[j]);
  }
}

}  // namespace vorlan
