#include "localsearch/nary/NodeScalarSumTemplate.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "core/NumericConstants.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/scalar/NodeNaryReference.h"
#include "localsearch/kernel/dag/NodeVisitor.h"

namespace vorlan {

namespace {

using numeric_constants::kNaN;
// Integer-valued doubles below this magnitude add and subtract exactly; an
// update that meets a larger magnitude hands over to a recomputation.
constexpr double kExactLimit = 4503599627370496.0;  // 2^52

bool isFinite(double x) noexcept { return std::isfinite(x); }

// The child at `position` can move the sum up (`up`) or down within its
// static bounds, on its committed value.
bool canMoveSum(const Dag& dag, NodeIndex node, std::uint32_t position, double c, bool up) {
  const KernelDag& k = dag.kernel();
  const NodeIndex x = k.child(node, position);
  const double v = dag.value(x);
  if (std::isnan(v)) return false;
  const bool raiseChild = up ? c > 0 : c < 0;
  const bool lowerChild = up ? c < 0 : c > 0;
  return (raiseChild && v < k.maxBound[x]) || (lowerChild && v > k.minBound[x]);
}

}  // namespace

void NodeScalarSum::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

double sumStep(double constant, std::span<const double> coefficients, std::span<const double> arguments) noexcept {
  double acc = constant;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const double t = arguments[i];
    if (std::isnan(t)) return kNaN;
    acc = coefficients.empty() ? acc + t : acc + coefficients[i] * t;
  }
  return acc;
}

template <typename S, typename C, typename W>
NodeScalarSumTemplate<S, C, W>::NodeScalarSumTemplate(std::uint32_t n) : Frame(n) {}

template <typename S, typename C, typename W>
void NodeScalarSumTemplate<S, C, W>::checkChildren(const Dag& dag, NodeIndex node) const {
  checkWeightedChildren(dag.kernel(), node, " must have the same number of children and coefficients",
                        isIntegerScalar, " must have an integer domain.");
}

template <typename S, typename C, typename W>
double NodeScalarSumTemplate<S, C, W>::computeTValue(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const std::span<const NodeIndex> children = k.childrenOf(node);
  double acc = C::constant(k, node);
  for (std::uint32_t i = 0; i < children.size(); ++i) {
    const double t = dag.tValue(children[i]);
    if (std::isnan(t)) return kNaN;
    if constexpr (W::kWeighted) {
      acc = acc + W::coefficient(k, node, i) * t;
    } else {
      acc = acc + t;
    }
  }
  return acc;
}

template <typename S, typename C, typename W>
void NodeScalarSumTemplate<S, C, W>::childModified(Dag& dag, NodeIndex node, std::uint32_t position,
                                                   NodeIndex child) {
  ValuePair& sum = dag.values(node);
  const double s = sum.tValue;
  if (!isFinite(s)) return;  // marked for recomputation already, or infinite
  const double c = W::coefficient(dag.kernel(), node, position);
  const double newTerm = W::kWeighted ? c * dag.tValue(child) : dag.tValue(child);
  if (!isFinite(newTerm)) {
    sum.tValue = kNaN;
    return;
  }
  const double oldTerm = W::kWeighted ? c * dag.value(child) : dag.value(child);
  const double without = s - oldTerm;
  const double updated = without + newTerm;
  if (std::fabs(s) >= kExactLimit || std::fabs(without) >= kExactLimit || std::fabs(updated) >= kExactLimit) {
    sum.tValue = kNaN;
    return;
  }
  sum.tValue = updated;
}

template <typename S, typename C, typename W>
void NodeScalarSumTemplate<S, C, W>::evaluate(Dag& dag, NodeIndex node) {
  ValuePair& sum = dag.values(node);
  if (!std::isnan(sum.tValue) && !std::isinf(sum.value)) return;
  sum.tValue = computeTValue(dag, node);
}

template <typename S, typename C, typename W>
bool NodeScalarSumTemplate<S, C, W>::canIncrease(const Dag& dag, NodeIndex node, std::uint32_t position) const {
  return canMoveSum(dag, node, position, W::coefficient(dag.kernel(), node, position), true);
}

template <typename S, typename C, typename W>
bool NodeScalarSumTemplate<S, C, W>::canDecrease(const Dag& dag, NodeIndex node, std::uint32_t position) const {
  return canMoveSum(dag, node, position, W::coefficient(dag.kernel(), node, position), false);
}

template <typename S, typename C, typename W>
void NodeScalarSumTemplate<S, C, W>::init(Dag& dag, NodeIndex node) {
  NodeValue<long long>::init(dag, node);
  const std::uint32_t n = dag.kernel().nbChildren(node);
  fillPositions(childrenPosToDecrease_, n, [&](std::uint32_t p) { return canDecrease(dag, node, p); });
  fillPositions(childrenPosToIncrease_, n, [&](std::uint32_t p) { return canIncrease(dag, node, p); });
}

template <typename S, typename C, typename W>
void NodeScalarSumTemplate<S, C, W>::childCommitted(Dag& dag, NodeIndex node, std::uint32_t position, NodeIndex) {
  if (canDecrease(dag, node, position)) {
    childrenPosToDecrease_.promote(position);
  } else {
    childrenPosToDecrease_.demote(position);
  }
  if (canIncrease(dag, node, position)) {
    childrenPosToIncrease_.promote(position);
  } else {
    childrenPosToIncrease_.demote(position);
  }
}

template <typename S, typename C, typename W>
bool NodeScalarSumTemplate<S, C, W>::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  const std::uint32_t n = dag.kernel().nbChildren(node);
  return NodeValue<long long>::isCorrectlyCommitted(dag, node) &&
         positionsMatch(childrenPosToDecrease_, n, [&](std::uint32_t p) { return canDecrease(dag, node, p); }) &&
         positionsMatch(childrenPosToIncrease_, n, [&](std::uint32_t p) { return canIncrease(dag, node, p); });
}

template <typename S, typename C, typename W>
void NodeScalarSumTemplate<S, C, W>::writeDump(Dag& dag, NodeIndex node, std::ostream& os) {
  NodeValue<long long>::writeDump(dag, node, os);
  const KernelDag& k = dag.kernel();
  const std::uint32_t n = k.nbChildren(node);
  const bool decreaseOk =
      positionsMatch(childrenPosToDecrease_, n, [&](std::uint32_t p) { return canDecrease(dag, node, p); });
  const bool increaseOk =
      positionsMatch(childrenPosToIncrease_, n, [&](std::uint32_t p) { return canIncrease(dag, node, p); });
  os << "childrenToDecreaseCorrectlyCommitted=" << (decreaseOk ? 1 : 0) << '\n';
  os << "childrenToIncreaseCorrectlyCommitted=" << (increaseOk ? 1 : 0) << '\n';
  printPositions(os, "childrenPosToDecrease=", childrenPosToDecrease_, n);
  printPositions(os, "childrenPosToIncrease=", childrenPosToIncrease_, n);
  os << "coeffs\n";
  const std::span<const double> row = k.coefficientsOf(node);  // printed whatever the selector
  for (std::size_t j = 0; j < row.size(); ++j) os << "coeff[" << j << "]=" << row[j] << " \n";
  os << "constant=" << k.extraAsDouble(node) << '\n';
  os << '\n';
  os.flush();
}

template <typename S, typename C, typename W>
void NodeScalarSumTemplate<S, C, W>::registerInSubDag(const KernelDag& kernel, NodeIndex node,
                                                       SubDagFunctionCompiler& compiler) {
  registerNaryStep(kernel, node, compiler);
}

template <typename S, typename C, typename W>
double NodeScalarSumTemplate<S, C, W>::coefficientAt(const KernelDag& kernel, NodeIndex node,
                                                     std::uint32_t position) const {
  return W::coefficient(kernel, node, position);
}

#define VORLAN_SUM_INSTANCES(S) VORLAN_SUM_TEMPLATES(, S)
VORLAN_FOR_EACH_SUBSET(VORLAN_SUM_INSTANCES)
#undef VORLAN_SUM_INSTANCES
#undef VORLAN_SUM_TEMPLATES

namespace {

template <typename S>
using SumOf = NodeScalarSumTemplate<S, ConstantSelector, OneCoefficientSelector>;
template <typename S>
using ScalarSumOf = NodeScalarSumTemplate<S, CoefficientConstantSelector, CoefficientSelector>;

}  // namespace

Node& createSumTemplate(Dag& dag, NodeIndex node) { return emplaceOverSubset<SumOf>(dag, node); }
Node& createScalarSumTemplate(Dag& dag, NodeIndex node) { return emplaceOverSubset<ScalarSumOf>(dag, node); }

}  // namespace vorlan
