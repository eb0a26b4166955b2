// The recomputing handler of the n-ary kinds sum, scalar_sum, and, or, xor,
// min, max, scalar_min, scalar_max and product: every evaluation folds all
// children again.
//
// It is correct but costs one pass over the children per evaluation, so it
// serves as the reference the incremental n-ary handlers are checked
// against. The folds start from the node's constant (the extra word: the
// constant term of a sum, the constant factor of a product, the constant
// operand of min and max, the constant operand of xor) and run in child
// order:
// - integer sum: acc + c(i) * x(i) in doubles, NaN at the first NaN child;
//   double sum: a compensated (ExactSum) sum of the same terms;
// - and, or: NaN at the first NaN child, else 0 (and) when a child is 0,
//   1 (or) when a child is not 0;
// - xor: NaN when the constant or a child is NaN, else the parity of the
//   number of non-zero operands, the constant included;
// - min, max: minSignedZero / maxSignedZero of c(i) * x(i), NaN at the
//   first NaN child;
// - integer product: saturated int64 products, NaN at the first NaN child;
//   double product: plain double products.
// c(i) is the coefficient of a scalar_sum, scalar_min or scalar_max (1 when
// the node has no coefficient row), 1 for the other kinds.
//
// The decision finders and the candidate queries read committed values
// only, so their answers describe the node as of the last commit. The
// candidate sets they draw from are recomputed at each call and walked in
// increasing position order:
// - sums: the positions whose child can move the sum down (up) within its
//   bounds, by the sign of c(i); a NaN child belongs to neither set in an
//   integer sum and to both in a double sum;
// - and: the false children; or: the true children;
// - min, max: the supports (children whose contribution is the value) and
//   the improvement candidates (children whose contribution can pass the
//   value within their bounds, while the value is inside the node's bound).
// A random choice among c candidates makes one RandomGenerator step when
// c >= 2 and none otherwise.
#pragma once

#include "localsearch/kernel/scalar/NodeValue.h"

namespace vorlan {

class NodeNaryReference final : public NodeValue<double> {
public:
  // At least one child, of the domain the kind takes; a weighted node (the
  // sums, min and max kinds) has an empty coefficient row or one
  // coefficient per child.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // The step of registerNaryStep.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  double computeTValue(Dag& dag, NodeIndex node) override;

  // Sums: a random candidate child is asked to move its term the wanted
  // way. and, or: a random child that decides the value is asked to flip.
  // xor, product: a random child, unless the value is NaN (or, for xor,
  // already at the target). min, max: a random support or improvement
  // candidate, by the direction.
  bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  // and, or: the flip of the value; min, max: a move away from the node's
  // bound the value sits at (false inside its bounds); the other kinds: a
  // random child is asked to change.
  bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;

  // Candidate positions. Sums answer every query over their two sets. and
  // and or count their decisive children on one side and every child on
  // the other, and draw from them; min and max count and draw from their
  // supports and improvement candidates. xor and product have none.
  std::uint32_t nbIncreaseCandidates(const Dag& dag, NodeIndex node) const override;
  std::uint32_t nbDecreaseCandidates(const Dag& dag, NodeIndex node) const override;
  std::uint32_t increaseCandidateAt(const Dag& dag, NodeIndex node, std::uint32_t k) const override;
  std::uint32_t decreaseCandidateAt(const Dag& dag, NodeIndex node, std::uint32_t k) const override;
  bool isIncreaseCandidate(const Dag& dag, NodeIndex node, std::uint32_t position) const override;
  bool isDecreaseCandidate(const Dag& dag, NodeIndex node, std::uint32_t position) const override;
  std::uint32_t randomIncreaseCandidate(const Dag& dag, std::uint32_t& randomState, NodeIndex node) const override;
  std::uint32_t randomDecreaseCandidate(const Dag& dag, std::uint32_t& randomState, NodeIndex node) const override;
};

// The evaluation step of every n-ary kind (the folds above over the step's
// operands, one per child in child order), which the incremental n-ary
// handlers register too: their values are checked against these folds.
void registerNaryStep(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler);

}  // namespace vorlan
