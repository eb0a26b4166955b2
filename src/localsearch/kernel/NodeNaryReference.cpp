/*
 * Folds the tentative values of all children into one number, starting afresh at each call, so no
 * result depends on an earlier evaluation. computeTValue picks the fold from the node's kind, and
 * for sums and products the value type then selects double or integer arithmetic. checkChildren
 * settles what the folds take for granted: at least one child, suitable domains and a usable
 * coefficient row.
 */
#include "localsearch/kernel/NodeNaryReference.h"

#include <cmath>
#include <limits>
#include <string>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/ChildChecks.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/NodeVisitor.h"
#include "localsearch/kernel/SignedZero.h"
#include "model/ExactSum.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

[[noreturn]] void throwChildAt(const KernelDag& k, NodeIndex node, std::uint32_t i, const char* ending) {
  throw KernelError("Child #" + std::to_string(i) + " of " + k.describeNode(node) + ending);
}

bool isFloatNode(const KernelDag& k, NodeIndex node) { return k.valueType[node] == KernelDag::kFloatType; }

// The coefficient of child i: 1 for a sum, or for a scalar_sum whose row
// is empty (the check accepts only an empty row or one per child).
double coefficientAt(const KernelDag& k, NodeIndex node, std::uint32_t i) {
  if (k.kind[node] != kind::kScalarSum) return 1.0;
  const auto row = k.coefficientsOf(node);
  return row.empty() ? 1.0 : row[i];
}

double sumOf(const Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const auto children = k.childrenOf(node);
  if (isFloatNode(k, node)) {
    // Plain doubles would lose the 1 in 1e16 + 1 - 1e16 and give 0, hence an accumulator that
    // compensates for rounding.
    ExactSum e;
    e.add(k.extraAsDouble(node));
    for (std::uint32_t i = 0; i < children.size(); ++i) e.add(coefficientAt(k, node, i) * dag.tValue(children[i]));
    return e.value();
  }
  // With constant 5, coefficients 2 and -1 and children 3 and 4, acc runs 5, 11, 7. The doubles
  // are exact as long as the terms and partial sums stay within 2^53 in magnitude.
  double acc = k.extraAsDouble(node);
  for (std::uint32_t i = 0; i < children.size(); ++i) {
    const double t = dag.tValue(children[i]);
    if (std::isnan(t)) return kNaN;
    acc = acc + coefficientAt(k, node, i) * t;
  }
  return acc;
}

double productOf(const Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  if (isFloatNode(k, node)) {
    double r = k.extraAsDouble(node);
    for (NodeIndex c : k.childrenOf(node)) r = r * dag.tValue(c);
    return r;
  }
  // Saturation replaces wrapping: constant 4 times a child of 2^61 would be 2^63, and p is held at
  // 2^63 - 1. A later child 0 still brings the product to 0.
  std::int64_t p = toInt64Saturated(k.extraAsDouble(node));
  for (NodeIndex c : k.childrenOf(node)) {
    const double t = dag.tValue(c);
    // NaN must be caught before the conversion, since an int64 has no value that could carry it
    // on. The double branch needs no test because multiplication passes NaN along.
    if (std::isnan(t)) return kNaN;
    p = multiplyInt64Saturated(p, toInt64Saturated(t));
  }
  return int64ToDouble(p);
}

template <bool kMin>
double extremeOf(const Dag& dag, NodeIndex node) {
  // The constant competes with the children: a min with constant 10 gives 7 for children 7 and 9,
  // but 10 for children 12 and 15.
  double acc = dag.kernel().extraAsDouble(node);
  for (NodeIndex c : dag.kernel().childrenOf(node)) {
    const double t = dag.tValue(c);
    if (std::isnan(t)) return kNaN;
    acc = kMin ? minSignedZero(acc, t) : maxSignedZero(acc, t);
  }
  return acc;
}

// and: absorbing 0; or: absorbing 1 (any non-zero child).
template <bool kAnd>
double logicOf(const Dag& dag, NodeIndex node) {
  bool absorbed = false;
  for (NodeIndex c : dag.kernel().childrenOf(node)) {
    const double t = dag.tValue(c);
    if (std::isnan(t)) return kNaN;
    // The loop goes on after an absorbing child because a later NaN must still win: an and over 0
    // and NaN is NaN, not 0, whatever the order of the children.
    if (kAnd ? t == 0 : t != 0) absorbed = true;
  }
  return kAnd ? (absorbed ? 0 : 1) : (absorbed ? 1 : 0);
}

}  // namespace

void NodeNaryReference::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const NodeKind kd = k.kind[node];
  const auto children = k.childrenOf(node);
  if (children.empty()) throwChildError(k, node, "Node ", " must contain at least one child.");
  const bool sum = kd == kind::kSum || kd == kind::kScalarSum;
  const bool floating = isFloatNode(k, node);
  if (kd == kind::kScalarSum) {
    const std::size_t coefficients = k.coefficientsOf(node).size();
    // An empty row is accepted and means coefficient 1 for each child; any other length would make
    // coefficientAt read past the row or ignore coefficients.
    if (coefficients != 0 && coefficients != children.size()) {
      throwChildError(k, node, "Node ",
                      floating ? " must have the same number of children and coefficients plus a constant"
                               : " must have the same number of children and coefficients");
    }
  }
  // The first unsuitable child ends the check, and the message gives its position in the child
  // list. Both double branches apply the same test as min and max, so integer children are
  // accepted there; only integer sums and products insist on integers.
  for (std::uint32_t i = 0; i < children.size(); ++i) {
    const NodeIndex c = children[i];
    if (kd == kind::kAnd || kd == kind::kOr) {
      if (!isBooleanScalar(k, c)) throwChildAt(k, node, i, " must have a boolean domain.");
    } else if (kd == kind::kMin || kd == kind::kMax) {
      if (!isScalar(k, c)) throwChildAt(k, node, i, " must have an integer or double domain.");
    } else if (sum && floating) {
      if (!isScalar(k, c)) throwChildAt(k, node, i, " must have an integer or a double domain.");
    } else if (floating) {  // double product
      if (!isScalar(k, c)) throwChildAt(k, node, i, " must have an integer or double domain.");
    } else if (!isIntegerScalar(k, c)) {  // integer sum and product
      throwChildAt(k, node, i, " must have an integer domain.");
    }
  }
}

double NodeNaryReference::computeTValue(Dag& dag, NodeIndex node) {
  switch (dag.kernel().kind[node]) {
    case kind::kSum:
    case kind::kScalarSum:
      return sumOf(dag, node);
    case kind::kProduct:
      return productOf(dag, node);
    case kind::kMin:
      return extremeOf<true>(dag, node);
    case kind::kMax:
      return extremeOf<false>(dag, node);
    case kind::kAnd:
      return logicOf<true>(dag, node);
    // This branch serves or, but it would also evaluate any kind without a case above as an or, so
    // a new kind needs its own case.
    default:
      return logicOf<false>(dag, node);
  }
}

void NodeNaryReference::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeNaryReference::registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionBuilder&) {}

bool NodeNaryReference::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return dag.findDecisionViaRandomChild(node, decision, rs);
}

}  // namespace vorlan
