// The recomputing handler of the n-ary kinds sum, scalar_sum, and, or, min,
// max and product: every evaluation folds all children again.
//
// It is correct but costs one pass over the children per evaluation, so it
// serves as the reference the incremental n-ary handlers are checked
// against. The folds start from the node's constant (the extra word: the
// constant term of a sum, the constant factor of a product, the constant
// operand of min and max) and run in child order:
// - integer sum: acc + c(i) * x(i) in doubles, NaN at the first NaN child;
//   double sum: a compensated (ExactSum) sum of the same terms;
// - and, or: NaN at the first NaN child, else 0 (and) when a child is 0,
//   1 (or) when a child is not 0;
// - min, max: minSignedZero / maxSignedZero, NaN at the first NaN child;
// - integer product: saturated int64 products, NaN at the first NaN child;
//   double product: plain double products.
// c(i) is the coefficient of a scalar_sum, 1 otherwise.
#pragma once

#include "localsearch/kernel/NodeValue.h"

namespace vorlan {

class NodeNaryReference final : public NodeValue<double> {
public:
  // At least one child, of the domain the kind takes; a scalar_sum has one
  // coefficient per child.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // Function bodies are not compiled by this kernel yet (the factory
  // rejects function kinds), so nothing is registered.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionBuilder& builder) override;
  double computeTValue(Dag& dag, NodeIndex node) override;
  // A random child is asked to change.
  bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
};

}  // namespace vorlan
