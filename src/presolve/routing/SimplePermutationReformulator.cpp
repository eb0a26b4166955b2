/*
 * Writes a permutation as linear rows, then gathers the nodes that declared it for deletion. Index
 * n is the closing node, so the arc matrix is read at 0..n in both directions, while positions and
 * return arcs are read for the n values alone. A row becomes a restriction through the bounds
 * intersected into it after its terms are added.
 */
#include "presolve/routing/SimplePermutationReformulator.h"

#include <limits>
#include <stdexcept>

#include "model/NodeKinds.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace simple_permutation_detail {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A fresh parentless row node; the failability change is told to the
// graph's listeners by setFailable.
PNode newRow(PDag& dag, NodeKind type, SubValueType subValueType) {
  const PNode row = dag.addNode(type, subValueType);
  row.setFailable(false);
  return row;
}

// Operands and coefficients are parallel lists, so they must grow together for each coefficient to
// stay with its operand.
void addTerm(PNode row, PNode operand, double coefficient) {
  row.addOperand(operand);
  row.addCoefficient(coefficient);
}

}  // namespace simple_permutation_detail

void SimplePermutationReformulator::run(std::vector<PNode>& nodesToDelete, const PermutationMatch& match,
                                        const PermutationVariables& variables) {
  namespace d = simple_permutation_detail;
  PDag& graph = dag();
  const auto n = static_cast<std::uint32_t>(match.n);
  const bool returnArcRows = !match.returnArcTerms.empty() && n >= 1;
  // This check comes before the first row is created, so the throw leaves the graph unchanged.
  if (returnArcRows && variables.returnArcs.size() < n) {
    throw std::invalid_argument("The return-arc terms of a permutation come without their variables");
  }
  const auto& x = variables.arcs;
  const auto& u = variables.positions;
  const auto& y = variables.returnArcs;

  // Degree rows over the n values and the closing node.
  for (std::uint32_t i = 0; i <= n; ++i) {
    const PNode out = d::newRow(graph, kind::kSum, subvalue::kInt);
    for (std::uint32_t j = 0; j <= n; ++j) out.addOperand(x[i][j]);
    out.intersectBoundsTyped({1, 1});
    const PNode in = d::newRow(graph, kind::kSum, subvalue::kInt);
    for (std::uint32_t j = 0; j <= n; ++j) in.addOperand(x[j][i]);
    in.intersectBoundsTyped({1, 1});
  }

  // Subtour elimination and the positions next to the closing node.
  if (n >= 1) {
    const double nd = static_cast<double>(n);
    for (std::uint32_t j = 0; j < n; ++j) {
      for (std::uint32_t k = 0; k < n; ++k) {
        if (k == j) continue;
        // With n = 5 and x[j][k] = 1 this row reads u[j] - u[k] + 5 <= 4, so u[k] >= u[j] + 1. The
        // row of the swapped pair weighs the same arc by 3 and gives u[k] <= u[j] + 1, hence a
        // step of exactly one. With neither arc it reads u[j] - u[k] <= 4, true for positions in
        // 0..4.
        const PNode row = d::newRow(graph, kind::kScalarSum, subvalue::kFloat);
        d::addTerm(row, u[k], -1);
        d::addTerm(row, u[j], 1);
        d::addTerm(row, x[j][k], nd);
        d::addTerm(row, x[k][j], nd - 2);
        row.intersectBounds({-d::kInf, nd - 1});
      }
      // With n = 5, x[n][j] = 1 makes this pair of rows give u[j] >= 0 and u[j] <= 0, and x[j][n]
      // = 1 gives u[j] >= 4 and u[j] <= 4. With neither arc, u[j] stays within 1..3.
      const PNode first = d::newRow(graph, kind::kScalarSum, subvalue::kFloat);
      d::addTerm(first, u[j], 1);
      d::addTerm(first, x[n][j], 1);
      d::addTerm(first, x[j][n], -(nd - 2));
      first.intersectBounds({1, d::kInf});
      const PNode last = d::newRow(graph, kind::kScalarSum, subvalue::kFloat);
      d::addTerm(last, u[j], 1);
      d::addTerm(last, x[n][j], nd - 2);
      d::addTerm(last, x[j][n], -1);
      last.intersectBounds({-d::kInf, nd - 2});
    }
  }

  // Return arcs leave the last value and enter the first one.
  if (returnArcRows) {
    for (std::uint32_t i = 0; i < n; ++i) {
      // A value with x[i][n] = 1 must have one return arc leaving it, and for the others the sum
      // is 0. The enters row does the same for the first value, so the arc chosen runs from last
      // to first.
      const PNode leaves = d::newRow(graph, kind::kScalarSum, subvalue::kInt);
      d::addTerm(leaves, x[i][n], -1);
      for (std::uint32_t k = 0; k < n; ++k)
        if (k != i) d::addTerm(leaves, y[i][k], 1);
      leaves.intersectBoundsTyped({0, 0});
      const PNode enters = d::newRow(graph, kind::kScalarSum, subvalue::kInt);
      d::addTerm(enters, x[n][i], -1);
      for (std::uint32_t k = 0; k < n; ++k)
        if (k != i) d::addTerm(enters, y[k][i], 1);
      enters.intersectBoundsTyped({0, 0});
    }
  }

  // The declarations made obsolete by the rows.
  std::vector<PNode> seeds;
  if (!match.countNode.isEmpty()) seeds.push_back(match.countNode);
  if (!match.partitionNode.isEmpty()) seeds.push_back(match.partitionNode);
  PDagCleaner cleaner;
  cleaner.collectFromRange(graph, seeds.data(), seeds.data() + seeds.size());
  nodesToDelete.insert(nodesToDelete.end(), cleaner.output().begin(), cleaner.output().end());
}

}  // namespace vorlan
