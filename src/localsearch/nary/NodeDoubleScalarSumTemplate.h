// The incremental handler of the double sums: sum (every child weighs 1)
// and scalar_sum (child i weighs coefficient i) whose value type is double,
// value
//   constant + sum over positions i of c(i) * x(i).
//
// The running tentative sum lives in a compensated accumulator (ExactSum:
// the rounded sum, the low-order part the error-free additions kept, and a
// bound on the rounding errors they could not keep). A changed child costs
// two additions, its old term taken out and its new one put in, whatever
// the child count. The sum is recomputed from the children only when the
// accumulated error bound could change the double the node reports, or
// when the sum is NaN or infinite (the incremental updates never have to
// undo an infinity): the decision is made on the error bound, never on a
// count of updates, so a node whose additions are exact never recomputes.
//
// Beside the sum the handler keeps, on committed values, the positions
// through which the sum can be lowered or raised within the children's
// static bounds (a NaN child can go either way); the moves read them as
// candidate sets and the decision finders draw from them.
//
// Invariants: outside a move extendedValue == committedExtendedValue;
// after init and after every commit position i is in childrenPosToDecrease
// exactly when canDecreaseSum(i) holds, and in childrenPosToIncrease exactly
// when canIncreaseSum(i) holds. Nothing tentative changes the two sets:
// only init and childCommitted do.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "localsearch/kernel/scalar/NodeValue.h"
#include "localsearch/nary/DirectedPositionSets.h"
#include "localsearch/nary/NaryFrame.h"
#include "model/ExactSum.h"

namespace vorlan {

// The double sums seen through one class, whatever their representation
// and selector pair.
class NodeDoubleScalarSum : public NodeValue<double> {
public:
  // At least one child, an empty coefficient row or one coefficient per
  // child, scalar children: "Node <d> must contain at least one child.",
  // "Node <d> must have the same number of children and coefficients plus a
  // constant", "Child #<i> of <d> must have an integer or a double domain.".
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // The n-ary step of registerNaryStep: the compensated sum of the constant
  // and the weighted arguments, the value computeTValue gives.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // The weight of child `position`: 1 for a sum, the kernel coefficient
  // for a scalar_sum.
  virtual double coefficientAt(const KernelDag& kernel, NodeIndex node, std::uint32_t position) const = 0;
};

template <typename S, typename C, typename W>
class NodeDoubleScalarSumTemplate final : public DirectedPositionSets<NodeDoubleScalarSum, S, W> {
  using Frame = DirectedPositionSets<NodeDoubleScalarSum, S, W>;
  using Frame::childrenPosToDecrease_;
  using Frame::childrenPosToIncrease_;

public:
  // Both sets empty, sized for n child positions; both sums zero.
  explicit NodeDoubleScalarSumTemplate(std::uint32_t n);

  // Recomputes extendedValue when it or committedExtendedValue is
  // unstable, then publishes its rounded sum as tValue.
  void evaluate(Dag& dag, NodeIndex node) override;
  // extendedValue += -(c * value(child)), then += c * tValue(child).
  void childModified(Dag& dag, NodeIndex node, std::uint32_t position, NodeIndex child) override;
  void commit(Dag& dag, NodeIndex node) override;
  // Re-judges the one position in both sets on the child's new value.
  void childCommitted(Dag& dag, NodeIndex node, std::uint32_t position, NodeIndex child) override;
  void rollback(Dag& dag, NodeIndex node) override;
  // isExtendedValueConsistent, then both sets against their predicates.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  // The value-node lines, then the two sums, the set checks, the sets, the
  // coefficients and the constant at 17 significant digits, and an empty
  // line. The stream's own formatting state is left as it was.
  void writeDump(Dag& dag, NodeIndex node, std::ostream& os) override;

  // The decreasing and increasing finders and the candidate queries are
  // those of DirectedPositionSets; a changing decision goes through a
  // random child.
  bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;

  void init(Dag& dag, NodeIndex node) override;
  // The rounded sum of computeScratchValue.
  double computeTValue(Dag& dag, NodeIndex node) override;
  double coefficientAt(const KernelDag& kernel, NodeIndex node, std::uint32_t position) const override;

  // The compensated sum of the constant and c(i) * tValue(i) in position
  // order (integral operands read as double operands), from zero.
  ExactSum computeScratchValue(const Dag& dag, NodeIndex node) const;
  // extendedValue agrees with computeScratchValue: always when either sum
  // is NaN or infinite; never when their rounded sums differ while both
  // are stable; otherwise when their difference lies within the two error
  // bounds (widened by one double).
  bool isExtendedValueConsistent(const Dag& dag, NodeIndex node) const;

  // On committed values and static bounds, exact comparisons: a NaN child
  // is a candidate both ways, a child with coefficient 0 neither way.
  bool canDecreaseSum(const Dag& dag, NodeIndex node, std::uint32_t position) const;
  bool canIncreaseSum(const Dag& dag, NodeIndex node, std::uint32_t position) const;

  const ExactSum& extendedValue() const noexcept { return extendedValue_; }
  const ExactSum& committedExtendedValue() const noexcept { return committedExtendedValue_; }

private:
  ExactSum extendedValue_;
  ExactSum committedExtendedValue_;
};

// The factories of a double sum and a double scalar_sum node.
Node& createDoubleSumTemplate(Dag& dag, NodeIndex node);
Node& createDoubleScalarSumTemplate(Dag& dag, NodeIndex node);

// The explicit instances over one representation S: DECLARE is extern
// here and empty where they are made.
#define VORLAN_DOUBLE_SUM_TEMPLATES(DECLARE, S)                                                    \
  DECLARE template class NodeDoubleScalarSumTemplate<S, ConstantSelector, OneCoefficientSelector>; \
  DECLARE template class NodeDoubleScalarSumTemplate<S, CoefficientConstantSelector, CoefficientSelector>;
#define VORLAN_DOUBLE_SUM_EXTERN(S) VORLAN_DOUBLE_SUM_TEMPLATES(extern, S)
VORLAN_FOR_EACH_SUBSET(VORLAN_DOUBLE_SUM_EXTERN)
#undef VORLAN_DOUBLE_SUM_EXTERN

}  // namespace vorlan
