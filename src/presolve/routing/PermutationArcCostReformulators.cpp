/*
 * Replaces the operands of matched permutation cost terms with arc variables weighted by the data
 * of each term. The shared run asks a derived class for its terms and for their operand and
 * coefficient lists, then passes both lists to the in-place rewrite. The lists are parallel, so
 * code that fills them must append to both in step. Data sizes are checked before the lists are
 * filled, so an undersized term throws before its own node is touched, while terms rewritten
 * earlier in the run stay rewritten.
 */
#include "presolve/routing/PermutationArcCostReformulators.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/domains/PDomain.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace permutation_arc_cost_detail {

inline constexpr int kResetTraceLevel = 7;

// The data of a term must cover every value of the list.
inline void requireValues(std::size_t size, std::uint32_t n) {
  if (size < n) throw std::invalid_argument("A permutation term holds fewer values than its list");
}

// Each row is measured on its own because rows may differ in length. Extra rows or columns are
// accepted and stay unread.
inline void requireMatrix(const DoubleMatrix& matrix, std::uint32_t n) {
  requireValues(matrix.size(), n);
  for (std::uint32_t i = 0; i < n; ++i) requireValues(matrix[i].size(), n);
}

// The weighted arcs of a matrix over the pairs i != j of values.
inline void pairArcs(const DoubleMatrix& matrix, const std::vector<std::vector<PNode>>& arcs, std::uint32_t n,
                     std::vector<PNode>& operands, std::vector<double>& coefficients) {
  requireMatrix(matrix, n);
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) {
      // Skipping the diagonal makes n = 3 give the pairs 01, 02, 10, 12, 20, 21, while n = 1 adds
      // nothing.
      if (i == j) continue;
      operands.push_back(arcs[i][j]);
      coefficients.push_back(matrix[i][j]);
    }
  }
}

}  // namespace permutation_arc_cost_detail

void rewritePermutationTerm(PNode node, NodeKind type, SubValueType subValueType, std::span<const PNode> operands,
                            std::span<const double> coefficients, bool keepConstant) {
  namespace d = permutation_arc_cost_detail;
  // An empty coefficient list means unweighted operands and is exempt. Testing before the reset
  // leaves the node intact on a mismatch.
  if (!coefficients.empty() && coefficients.size() != operands.size()) {
    throw std::invalid_argument("A term rewrite needs one coefficient per operand");
  }
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  if (auto* os = trace(TraceChannel::Preprocessing, d::kResetTraceLevel)) {
    *os << "Resetting " << node.toString() << std::endl;
  }
  std::unique_ptr<PDomain> kept;
  // Domain and marks are saved before the reset, while they still describe the node in its old
  // form.
  if (!node.checkDomain()) kept = node.domain()->manager().clone(*node.domain());
  const std::uint8_t marks = node.restrictionMarks();
  // Unless kept, the folded constant goes with the operands: the term
  // stands for the weighted arcs alone.
  const bool hadConstant = kindHasValueAttribute(node.type());
  resetNodeContent(node, type, subValueType, keepConstant ? kResetDropOperands : kResetDropOperands | kResetDropValue);
  // hadConstant had to be read before the reset, since node.type() would now answer for the new
  // kind.
  if (keepConstant && !hadConstant) node.dag->setValue(node.index, 0.0);
  for (std::size_t s = 0; s < operands.size(); ++s) {
    if (coefficients.empty()) {
      node.addOperand(operands[s]);
    } else if (coefficients[s] != 0) {
      // Operand and weight are skipped together to stay aligned: a, b, c with weights 2, 0, 5
      // become a, c with 2, 5.
      node.addOperand(operands[s]);
      node.addCoefficient(coefficients[s]);
    }
  }
  if (kept && node.domain() != nullptr) (void)kept->transferTo(node, node.domain());
  node.dag->setRestrictionMarks(node.index, node.finalize(marks));
  if (auto* os = trace(TraceChannel::Preprocessing, d::kResetTraceLevel)) {
    *os << "       to " << node.toString() << std::endl;
  }
}

void PermutationArcCostReformulator::run(std::vector<PNode>& out, const PermutationMatch& match,
                                         const PermutationVariables& variables) {
  const auto n = static_cast<std::uint32_t>(match.n);
  std::vector<PNode> candidates;
  std::vector<PNode> operands;
  std::vector<double> coefficients;
  for (const PermutationTerm& term : terms(match)) {
    // Former operands are gathered before the rewrite drops them, but tested for use only after
    // the last term, since one term may still hold what another has released.
    for (const PNode operand : term.node.operands()) candidates.push_back(operand);
    operands.clear();
    coefficients.clear();
    weightedArcs(term, variables, n, operands, coefficients);
    rewritePermutationTerm(term.node, kind::kScalarSum, subvalue::kFloat, operands, coefficients);
  }
  if (candidates.empty()) return;
  PDagCleaner cleaner;
  (void)cleaner.collectUnused(dag(), candidates);
  out.insert(out.end(), cleaner.output().begin(), cleaner.output().end());
}

void PermutationDistanceReformulator::weightedArcs(const PermutationTerm& term, const PermutationVariables& variables,
                                                   std::uint32_t n, std::vector<PNode>& operands,
                                                   std::vector<double>& coefficients) const {
  permutation_arc_cost_detail::pairArcs(term.matrix, variables.arcs, n, operands, coefficients);
}

void PermutationReturnArcReformulator::weightedArcs(const PermutationTerm& term,
                                                    const PermutationVariables& variables, std::uint32_t n,
                                                    std::vector<PNode>& operands,
                                                    std::vector<double>& coefficients) const {
  // An empty list needs no return arcs at all, whereas n = 4 needs at least four rows of them.
  if (n >= 1 && variables.returnArcs.size() < n) {
    throw std::invalid_argument("A return-arc term needs the return-arc variables");
  }
  permutation_arc_cost_detail::pairArcs(term.matrix, variables.returnArcs, n, operands, coefficients);
}

void PermutationToDepotDistanceReformulator::weightedArcs(const PermutationTerm& term,
                                                          const PermutationVariables& variables, std::uint32_t n,
                                                          std::vector<PNode>& operands,
                                                          std::vector<double>& coefficients) const {
  permutation_arc_cost_detail::requireValues(term.values.size(), n);
  for (std::uint32_t i = 0; i < n; ++i) {
    // With n = 3 and values 4, 0, 7 this lists arcs [0][3], [1][3], [2][3]; the zero weight is
    // listed too and dropped later by the rewrite.
    operands.push_back(variables.arcs[i][n]);
    coefficients.push_back(term.values[i]);
  }
}

void PermutationFromDepotDistanceReformulator::weightedArcs(const PermutationTerm& term,
                                                            const PermutationVariables& variables, std::uint32_t n,
                                                            std::vector<PNode>& operands,
                                                            std::vector<double>& coefficients) const {
  permutation_arc_cost_detail::requireValues(term.values.size(), n);
  for (std::uint32_t i = 0; i < n; ++i) {
    // The indices are swapped against the to-depot case: here arcs must have a row n, there each
    // of the first n rows must have a column n.
    operands.push_back(variables.arcs[n][i]);
    coefficients.push_back(term.values[i]);
  }
}

}  // namespace vorlan
