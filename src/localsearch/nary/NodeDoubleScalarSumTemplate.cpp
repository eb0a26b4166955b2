#include "localsearch/nary/NodeDoubleScalarSumTemplate.h"

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>

#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/scalar/DoubleOperand.h"
#include "localsearch/kernel/scalar/NodeNaryReference.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"
#include "presolve/Interval.h"

namespace vorlan {

namespace {

bool isNanOrInf(double x) noexcept { return std::isnan(x) || std::isinf(x); }

// "(<sum> + <compensation>) +/- <errorBound>", the compensation's sign
// written as the operator.
void writeExactSum(std::ostream& os, const ExactSum& e) {
  os << '(' << e.value();
  if (e.compensation() < 0) {
    os << " - " << -e.compensation();
  } else {
    os << " + " << e.compensation();
  }
  os << ") +/- " << e.errorMagnitude();
}

// The child at `position`, weighing c, can move the sum up (`up`) or down
// within its static bounds, on its committed value.
bool canMoveDoubleSum(const Dag& dag, NodeIndex node, std::uint32_t position, double c, bool up) {
  const KernelDag& k = dag.kernel();
  const NodeIndex x = k.child(node, position);
  const double v = dag.value(x);
  if (std::isnan(v)) return true;
  const bool raiseChild = up ? c > 0 : c < 0;
  const bool lowerChild = up ? c < 0 : c > 0;
  return (raiseChild && v < k.maxBound[x]) || (lowerChild && v > k.minBound[x]);
}

}  // namespace

// ---- Family base ----

void NodeDoubleScalarSum::checkChildren(const Dag& dag, NodeIndex node) const {
  checkWeightedChildren(dag.kernel(), node, " must have the same number of children and coefficients plus a constant",
                        isScalar, " must have an integer or a double domain.");
}

void NodeDoubleScalarSum::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeDoubleScalarSum::registerInSubDag(const KernelDag& kernel, NodeIndex node,
                                           SubDagFunctionCompiler& compiler) {
  registerNaryStep(kernel, node, compiler);
}

// ---- The template ----

template <typename S, typename C, typename W>
NodeDoubleScalarSumTemplate<S, C, W>::NodeDoubleScalarSumTemplate(std::uint32_t n) : Frame(n) {}

template <typename S, typename C, typename W>
ExactSum NodeDoubleScalarSumTemplate<S, C, W>::computeScratchValue(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const auto children = k.childrenOf(node);
  ExactSum e;
  e.add(C::constant(k, node));
  for (std::uint32_t i = 0; i < children.size(); ++i) {
    e.add(W::coefficient(k, node, i) * doubleOperandTValue(dag, children[i]));
  }
  return e;
}

template <typename S, typename C, typename W>
double NodeDoubleScalarSumTemplate<S, C, W>::computeTValue(Dag& dag, NodeIndex node) {
  return computeScratchValue(dag, node).value();
}

template <typename S, typename C, typename W>
void NodeDoubleScalarSumTemplate<S, C, W>::evaluate(Dag& dag, NodeIndex node) {
  if (isCompensatedSumUnstable(extendedValue_) || isCompensatedSumUnstable(committedExtendedValue_)) {
    extendedValue_ = computeScratchValue(dag, node);
  }
  dag.values(node).tValue = extendedValue_.value();
}

template <typename S, typename C, typename W>
void NodeDoubleScalarSumTemplate<S, C, W>::childModified(Dag& dag, NodeIndex node, std::uint32_t position,
                                                         NodeIndex child) {
  const KernelDag& k = dag.kernel();
  const double c = W::coefficient(k, node, position);
  // Two additions: the difference of the terms would round on its own.
  extendedValue_.add(-(c * asDoubleOperand(k, child, dag.value(child))));
  extendedValue_.add(c * asDoubleOperand(k, child, dag.tValue(child)));
}

template <typename S, typename C, typename W>
void NodeDoubleScalarSumTemplate<S, C, W>::commit(Dag& dag, NodeIndex node) {
  committedExtendedValue_ = extendedValue_;
  NodeValue<double>::commit(dag, node);
}

template <typename S, typename C, typename W>
void NodeDoubleScalarSumTemplate<S, C, W>::rollback(Dag& dag, NodeIndex node) {
  extendedValue_ = committedExtendedValue_;
  NodeValue<double>::rollback(dag, node);
}

template <typename S, typename C, typename W>
bool NodeDoubleScalarSumTemplate<S, C, W>::canDecreaseSum(const Dag& dag, NodeIndex node,
                                                          std::uint32_t position) const {
  return canMoveDoubleSum(dag, node, position, W::coefficient(dag.kernel(), node, position), false);
}

template <typename S, typename C, typename W>
bool NodeDoubleScalarSumTemplate<S, C, W>::canIncreaseSum(const Dag& dag, NodeIndex node,
                                                          std::uint32_t position) const {
  return canMoveDoubleSum(dag, node, position, W::coefficient(dag.kernel(), node, position), true);
}

template <typename S, typename C, typename W>
void NodeDoubleScalarSumTemplate<S, C, W>::init(Dag& dag, NodeIndex node) {
  NodeValue<double>::init(dag, node);
  const std::uint32_t n = dag.kernel().nbChildren(node);
  fillPositions(childrenPosToDecrease_, n, [&](std::uint32_t p) { return canDecreaseSum(dag, node, p); });
  fillPositions(childrenPosToIncrease_, n, [&](std::uint32_t p) { return canIncreaseSum(dag, node, p); });
  extendedValue_ = computeScratchValue(dag, node);
  committedExtendedValue_ = extendedValue_;
}

template <typename S, typename C, typename W>
void NodeDoubleScalarSumTemplate<S, C, W>::childCommitted(Dag& dag, NodeIndex node, std::uint32_t position,
                                                          NodeIndex) {
  if (canDecreaseSum(dag, node, position)) {
    childrenPosToDecrease_.promote(position);
  } else {
    childrenPosToDecrease_.demote(position);
  }
  if (canIncreaseSum(dag, node, position)) {
    childrenPosToIncrease_.promote(position);
  } else {
    childrenPosToIncrease_.demote(position);
  }
}

template <typename S, typename C, typename W>
bool NodeDoubleScalarSumTemplate<S, C, W>::isExtendedValueConsistent(const Dag& dag, NodeIndex node) const {
  ExactSum s = computeScratchValue(dag, node);
  if (isNanOrInf(extendedValue_.value()) || isNanOrInf(s.value())) return true;
  if (extendedValue_.value() != s.value() && !isCompensatedSumUnstable(extendedValue_) &&
      !isCompensatedSumUnstable(s)) {
    return false;
  }
  s.add(-extendedValue_.value());
  s.add(-extendedValue_.compensation());
  return std::fabs(s.value()) <= nextUp(s.errorMagnitude() + extendedValue_.errorMagnitude());
}

template <typename S, typename C, typename W>
bool NodeDoubleScalarSumTemplate<S, C, W>::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  const std::uint32_t n = dag.kernel().nbChildren(node);
  return isExtendedValueConsistent(dag, node) &&
         positionsMatch(childrenPosToDecrease_, n, [&](std::uint32_t p) { return canDecreaseSum(dag, node, p); }) &&
         positionsMatch(childrenPosToIncrease_, n, [&](std::uint32_t p) { return canIncreaseSum(dag, node, p); });
}

template <typename S, typename C, typename W>
void NodeDoubleScalarSumTemplate<S, C, W>::writeDump(Dag& dag, NodeIndex node, std::ostream& os) {
  NodeValue<double>::writeDump(dag, node, os);
  const KernelDag& k = dag.kernel();
  const std::uint32_t n = k.nbChildren(node);
  // The exact sums need all 17 digits; a local stream keeps the caller's
  // precision untouched.
  std::ostringstream out;
  out.precision(17);
  out << "extendedValue= ";
  writeExactSum(out, extendedValue_);
  out << "\nscratchValue = ";
  writeExactSum(out, computeScratchValue(dag, node));
  out << '\n';
  const bool decreaseOk =
      positionsMatch(childrenPosToDecrease_, n, [&](std::uint32_t p) { return canDecreaseSum(dag, node, p); });
  const bool increaseOk =
      positionsMatch(childrenPosToIncrease_, n, [&](std::uint32_t p) { return canIncreaseSum(dag, node, p); });
  out << "childrenToDecreaseIsCorrectlyCommitted=" << (decreaseOk ? 1 : 0) << '\n';
  out << "childrenToIncreaseIsCorrectlyCommitted=" << (increaseOk ? 1 : 0) << '\n';
  printPositions(out, "childrenPosToDecrease=", childrenPosToDecrease_, n);
  printPositions(out, "childrenPosToIncrease=", childrenPosToIncrease_, n);
  const auto row = k.coefficientsOf(node);  // printed whatever the selector
  for (std::size_t j = 0; j < row.size(); ++j) out << "coeff[" << j << "]=" << row[j] << " \n";
  out << "constant=" << C::constant(k, node) << '\n';
  out << '\n';
  os << out.str();
  os.flush();
}

template <typename S, typename C, typename W>
bool NodeDoubleScalarSumTemplate<S, C, W>::findChangingDecision(Dag& dag, std::uint32_t& randomState,
                                                                NodeIndex& decision, NodeIndex node) {
  return dag.findDecisionViaRandomChild(node, decision, randomState);
}

template <typename S, typename C, typename W>
double NodeDoubleScalarSumTemplate<S, C, W>::coefficientAt(const KernelDag& kernel, NodeIndex node,
                                                           std::uint32_t position) const {
  return W::coefficient(kernel, node, position);
}

#define VORLAN_DOUBLE_SUM_INSTANTIATE(S) VORLAN_DOUBLE_SUM_TEMPLATES(, S)
VORLAN_FOR_EACH_SUBSET(VORLAN_DOUBLE_SUM_INSTANTIATE)
#undef VORLAN_DOUBLE_SUM_INSTANTIATE
#undef VORLAN_DOUBLE_SUM_TEMPLATES

namespace {

template <typename S>
using DoubleSumOf = NodeDoubleScalarSumTemplate<S, ConstantSelector, OneCoefficientSelector>;
template <typename S>
using DoubleScalarSumOf = NodeDoubleScalarSumTemplate<S, CoefficientConstantSelector, CoefficientSelector>;

}  // namespace

Node& createDoubleSumTemplate(Dag& dag, NodeIndex node) { return emplaceOverSubset<DoubleSumOf>(dag, node); }
Node& createDoubleScalarSumTemplate(Dag& dag, NodeIndex node) {
  return emplaceOverSubset<DoubleScalarSumOf>(dag, node);
}

}  // namespace vorlan
