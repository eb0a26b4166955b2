// The incremental handler of the integer sums: sum (every child weighs 1)
// and scalar_sum (child i weighs coefficient i), value
//   constant + sum over positions i of c(i) * x(i).
//
// A move costs constant time per changed child: the old term goes out and
// the new one comes in. The handler gives up and recomputes from scratch
// (one pass) when a new term is undefined or infinite, when the sum is
// infinite, or when a magnitude met by the update reaches 2^52, so that no
// incrementally kept value can have lost exactness.
//
// It also keeps, on committed values, the positions through which the sum
// can be lowered or raised within the children's static bounds; the moves
// read them as candidate sets and the decision finders draw from them.
//
// Invariant after init and after every commit: position i is in
// childrenPosToDecrease_ exactly when canDecrease(i) holds, and in
// childrenPosToIncrease_ exactly when canIncrease(i) holds. Nothing
// tentative changes them: only init and childCommitted do.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>

#include "localsearch/kernel/scalar/NodeValue.h"
#include "localsearch/nary/DirectedPositionSets.h"
#include "localsearch/nary/NaryFrame.h"

namespace vorlan {

// The integer sums seen through one class, whatever their representation
// and selector pair.
class NodeScalarSum : public NodeValue<long long> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // The weight of child `position`: 1 for a sum, the kernel coefficient
  // for a scalar_sum.
  virtual double coefficientAt(const KernelDag& kernel, NodeIndex node, std::uint32_t position) const = 0;
};

template <typename S, typename C, typename W>
class NodeScalarSumTemplate final : public DirectedPositionSets<NodeScalarSum, S, W> {
  using Frame = DirectedPositionSets<NodeScalarSum, S, W>;
  using Frame::childrenPosToDecrease_;
  using Frame::childrenPosToIncrease_;

public:
  // Both sets empty, sized for n child positions.
  explicit NodeScalarSumTemplate(std::uint32_t n);

  // At least one child, an empty coefficient row or one coefficient per
  // child, boolean or integer scalar children.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  // Keeps the tValue childModified brought up to date, unless it is NaN
  // (a request to recompute) or the committed value is infinite.
  void evaluate(Dag& dag, NodeIndex node) override;
  void childModified(Dag& dag, NodeIndex node, std::uint32_t position, NodeIndex child) override;
  // Re-judges the one position in both sets on the child's new value.
  void childCommitted(Dag& dag, NodeIndex node, std::uint32_t position, NodeIndex child) override;
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  void writeDump(Dag& dag, NodeIndex node, std::ostream& os) override;

  // The decreasing and increasing finders and the candidate queries are
  // those of DirectedPositionSets.

  // The n-ary step of registerNaryStep, the fold computeTValue makes.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  void init(Dag& dag, NodeIndex node) override;
  // constant + c(i) * tValue(i) in position order; NaN at the first NaN
  // child; infinities and NaN of the arithmetic are kept.
  double computeTValue(Dag& dag, NodeIndex node) override;
  double coefficientAt(const KernelDag& kernel, NodeIndex node, std::uint32_t position) const override;

  // On committed values and static bounds; false for a NaN child and for a
  // coefficient of 0 or NaN.
  bool canIncrease(const Dag& dag, NodeIndex node, std::uint32_t position) const;
  bool canDecrease(const Dag& dag, NodeIndex node, std::uint32_t position) const;

};

// The evaluation step of an integer sum over argument values: constant +
// sum of coefficient(i) * arguments[i] in order (weight 1 when
// `coefficients` is empty), NaN as soon as an argument is NaN.
double sumStep(double constant, std::span<const double> coefficients, std::span<const double> arguments) noexcept;

// The factory's builders for an integer sum and an integer scalar_sum node.
Node& createSumTemplate(Dag& dag, NodeIndex node);
Node& createScalarSumTemplate(Dag& dag, NodeIndex node);

// The explicit instances over one representation S: DECLARE is extern
// here and empty where they are made.
#define VORLAN_SUM_TEMPLATES(DECLARE, S)                                                     \
  DECLARE template class NodeScalarSumTemplate<S, ConstantSelector, OneCoefficientSelector>; \
  DECLARE template class NodeScalarSumTemplate<S, CoefficientConstantSelector, CoefficientSelector>;
#define VORLAN_SUM_INSTANCES(S) VORLAN_SUM_TEMPLATES(extern, S)
VORLAN_FOR_EACH_SUBSET(VORLAN_SUM_INSTANCES)
#undef VORLAN_SUM_INSTANCES

}  // namespace vorlan
