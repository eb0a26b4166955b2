/*
 * Gives scalar nodes their two-value life cycle and measures how far a value lies outside the
 * node's bounds. A subclass supplies computeTValue; init fills both the committed and the
 * tentative value from it, evaluate refreshes the tentative one, and then commit or rollback
 * copies one over the other. The violation queries pass either value to scalarViolation, which
 * picks integer or tolerant arithmetic by the node's domain. State lives in the Dag, indexed by
 * node, so these methods keep nothing in the handler itself.
 */
#include "localsearch/kernel/scalar/NodeValue.h"

#include <cmath>
#include <ostream>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/scalar/SignedZero.h"

namespace vorlan {

namespace {

constexpr double kFormerDecisionTolerance = 1e-8;
constexpr double kFloatTolerance = 1e-6;

// A value just outside a bound counts as inside when approxEqual accepts it; beyond that the full
// distance is returned, with the tolerance not subtracted. With bounds 0 and 10, x = 12 gives 2. A
// NaN x would fail both comparisons and give 0, so the caller must deal with NaN first.
double toleratedViolation(double x, double lo, double hi, double tol) noexcept {
  if (x < lo && !approxEqual(x, lo, tol)) return lo - x;
  if (x > hi && !approxEqual(x, hi, tol)) return x - hi;
  return 0;
}

// Differences in the integer value space: an infinite operand makes the
// amount infinite, finite ones subtract exactly (saturating to infinity).
double integerViolation(double x, double lo, double hi) noexcept {
  const std::int64_t xi = toInt64Saturated(x);
  const std::int64_t loi = toInt64Saturated(lo);
  const std::int64_t hii = toInt64Saturated(hi);
  // A bound equal to kIntUndefined does not limit its side. With bounds 0 and 10, x = 12 passes
  // the lower test and gives 12 - 10 = 2, while x = -3 gives 0 - (-3) = 3.
  if (loi == kIntUndefined || xi >= loi) {
    if (hii == kIntUndefined || hii >= xi) return 0;
    return int64ToDouble(subIntValues(xi, hii));
  }
  return int64ToDouble(subIntValues(loi, xi));
}

}  // namespace

double scalarViolation(const KernelDag& kernel, NodeIndex node, double x) noexcept {
  // NaN has no distance to a bound, so it costs a flat 1, or 0 when the node may fail and is not a
  // checked objective.
  if (std::isnan(x)) return kernel.isFailable(node) && !kernel.isCheckedObjective(node) ? 0 : 1;
  const double lo = kernel.minBound[node];
  const double hi = kernel.maxBound[node];
  if (isIntegerScalar(kernel, node)) return integerViolation(x, lo, hi);
  // Float nodes that are former decisions get the tighter tolerance.
  const bool former = kernel.valueType[node] == KernelDag::kFloatType && kernel.isFormerDecision(node);
  return toleratedViolation(x, lo, hi, former ? kFormerDecisionTolerance : kFloatTolerance);
}

template <class T>
void NodeValue<T>::evaluate(Dag& dag, NodeIndex node) {
  const double v = computeTValue(dag, node);
  dag.values(node).tValue = v;
}

template <class T>
void NodeValue<T>::commit(Dag& dag, NodeIndex node) {
  dag.values(node).value = dag.values(node).tValue;
}

template <class T>
void NodeValue<T>::rollback(Dag& dag, NodeIndex node) {
  // Undoes an evaluate, provided no commit came between: the committed value is still the old one.
  dag.values(node).tValue = dag.values(node).value;
}

template <class T>
bool NodeValue<T>::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  const double v = dag.value(node);
  const double c = computeTValue(dag, node);
  // NaN differs from itself under ==, so two NaN results must be matched before the comparisons by
  // type.
  if (std::isnan(v) && std::isnan(c)) return true;
  const std::uint8_t type = dag.kernel().valueType[node];
  if (type == KernelDag::kBooleanType || type == KernelDag::kIntegerType) return v == c;
  if (type == KernelDag::kFloatType) return sameValue(v, c);
  return true;
}

template <class T>
void NodeValue<T>::writeDump(Dag& dag, NodeIndex node, std::ostream& os) {
  Node::writeDump(dag, node, os);
  const KernelDag& kernel = dag.kernel();
  os << "value=" << dag.value(node) << "\n";
  os << "tValue=" << dag.tValue(node) << "\n";
  os << "computeTValue=" << computeTValue(dag, node) << "\n";
  os << "minBound=" << kernel.minBound[node] << "\n";
  os << "maxBound=" << kernel.maxBound[node] << "\n";
  const auto children = kernel.childrenOf(node);
  for (std::size_t i = 0; i < children.size(); ++i) {
    os << "Child " << i << "(id = " << children[i] << ") : " << kernel.describeNode(children[i])
       << ", v = " << dag.value(children[i]) << "\n";
  }
}

template <class T>
bool NodeValue<T>::isViolatedTentative(const Dag& dag, NodeIndex node) const {
  // At most one of the two terms can be non-zero, since each returns 0 for the domain the other
  // handles.
  return intTentativeViolation(dag, node) > 0 || doubleTentativeViolation(dag, node) > 0;
}

template <class T>
bool NodeValue<T>::isViolatedCommitted(const Dag& dag, NodeIndex node) const {
  return intViolation(dag, node) > 0 || doubleViolation(dag, node) > 0;
}

template <class T>
double NodeValue<T>::intViolation(const Dag& dag, NodeIndex node) const {
  if (!isIntegerScalar(dag.kernel(), node)) return 0;
  return scalarViolation(dag.kernel(), node, dag.value(node));
}

template <class T>
double NodeValue<T>::doubleViolation(const Dag& dag, NodeIndex node) const {
  if (isIntegerScalar(dag.kernel(), node)) return 0;
  return scalarViolation(dag.kernel(), node, dag.value(node));
}

template <class T>
double NodeValue<T>::intTentativeViolation(const Dag& dag, NodeIndex node) const {
  if (!isIntegerScalar(dag.kernel(), node)) return 0;
  return scalarViolation(dag.kernel(), node, dag.tValue(node));
}

template <class T>
double NodeValue<T>::doubleTentativeViolation(const Dag& dag, NodeIndex node) const {
  if (isIntegerScalar(dag.kernel(), node)) return 0;
  return scalarViolation(dag.kernel(), node, dag.tValue(node));
}

template <class T>
void NodeValue<T>::init(Dag& dag, NodeIndex node) {
  const double v = computeTValue(dag, node);
  // Both values start equal, so a rollback before the first evaluate changes nothing.
  dag.values(node) = ValuePair{v, v};
}

// The template bodies are in this source file, so a handler over another T needs its own
// instantiation here to link.
template class NodeValue<double>;
template class NodeValue<long long>;

}  // namespace vorlan
