// Normalisation of the associative n-ary operators of the presolve graph.
//
// NArySimplifier walks the graph breadth first from its roots and, at every
// and, or, max, min (plain and scalar), product, sum (plain and scalar),
// interval intersection and hull, flattens nested operators of the same
// kind that have no other parent, folds fixed operands into the constant
// part, drops neutral and duplicate operands, applies absorbing elements
// and turns an operator left without operands into a constant. Every other
// node is only traversed. A folded constant that the node's bounds exclude
// is kept as it is, so that the node comes out inconsistent rather than
// silently feasible. A sum's fold keeps the windows of the tolerant
// comparisons above it (collectRewrittenWindows).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/actions/bounds/FixedByOperands.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class NArySimplifier final : public PAction<void> {
public:
  explicit NArySimplifier(PDag& dag) : dag_(&dag) {}

  // One breadth-first pass from the parentless nodes; nodes created during
  // the pass are not visited. Holds downward rounding for the whole pass.
  void run() override;
  std::string name() const override { return "NarySimplifier"; }

  // The per-kind rewrites; each leaves the node alone when it cannot be
  // simplified. `neutral` and `absorbing` are 1 and 0 for and, 0 and 1 for
  // or; `takeLarger` selects max over min.
  void simplifyAndOr(PNode v, double neutral, double absorbing);
  void simplifyMinMax(PNode v, NodeKind plain, NodeKind scalar, bool takeLarger);
  void simplifySum(PNode v);
  void simplifyProduct(PNode v);
  void simplifyIntervalCombination(PNode v);

  // The term k·b the node stands for, when it is one: if(c, k, 0) over a
  // 0/1 condition, a product with one non-fixed factor, or a division by a
  // fixed d whose reciprocal is exact. The caller holds downward rounding.
  bool asScaledTerm(PNode u, double& k, PNode& b);

  // The node takes one value whatever the rest of the graph requires: a
  // constant or a decision with a single value, or a node, not failable,
  // all of whose operands are fixed in this sense. Bounds narrowed from a
  // parent's requirement do not count, since folding the node away would
  // drop that requirement.
  bool isFixed(PNode u);

private:
  struct Term {
    double coefficient;
    PNode node;
  };

  // Pushes u's operands on the operand stack, each with c times its
  // coefficient (1 when u carries no coefficient per operand). False, with
  // nothing pushed, when one of the products is not exact.
  bool pushOperands(PNode u, double c);
  // Adds the coefficients of repeated nodes among the kept terms into one
  // term at the place of the node's last occurrence; a merged coefficient
  // of 0 drops the term unless the node may fail or is unbounded.
  void mergeDuplicateTerms();
  // Keeps the first occurrence of every kept node.
  void removeDuplicateOperands();
  // Rewrites v in place as `type` with constant `value` and the kept terms
  // (with their coefficients when `withCoefficients`), written from the
  // last kept term to the first.
  void rewrite(PNode v, NodeKind type, double value, bool withCoefficients);

  PDag* dag_;  // not owned
  std::deque<PNode> queue_;
  std::vector<std::uint8_t> status_;  // 0 not reached, 1 queued, 2 done
  FixedByOperands fixed_;
  std::vector<Term> stack_;
  std::vector<Term> kept_;
  std::vector<double> foldParts_;  // the exact fold of a sum's constants
  std::vector<bool> seen_;              // by node index, duplicate detection
  std::vector<double> mergedCoefficient_;  // by node index
  bool mergeDuplicates_ = true;
};

}  // namespace vorlan
