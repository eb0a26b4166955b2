#include "localsearch/kernel/scalar/NodeNaryReference.h"

#include <cmath>
#include <limits>
#include <string>

#include "core/Errors.h"
#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/scalar/DoubleOperand.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/scalar/SignedZero.h"
#include "localsearch/kernel/functions/SubDagStep.h"
#include "model/ExactSum.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

using numeric_constants::kNaN;
constexpr double kBoundTolerance = 1e-6;

[[noreturn]] void throwChildAt(const KernelDag& k, NodeIndex node, std::uint32_t i, const char* ending) {
  throw KernelError("Child #" + std::to_string(i) + " of " + k.describeNode(node) + ending);
}

bool isFloatNode(const KernelDag& k, NodeIndex node) { return k.valueType[node] == KernelDag::kFloatType; }

bool isSumKind(NodeKind kd) { return kd == kind::kSum || kd == kind::kScalarSum; }
bool isMinKind(NodeKind kd) { return kd == kind::kMin || kd == kind::kScalarMin; }
bool isMaxKind(NodeKind kd) { return kd == kind::kMax || kd == kind::kScalarMax; }
bool hasCoefficients(NodeKind kd) {
  return kd == kind::kScalarSum || kd == kind::kScalarMin || kd == kind::kScalarMax;
}

// The coefficient of child i: 1 for the unweighted kinds whatever their
// row holds, and for a weighted node whose row is empty (the check accepts
// only an empty row or one per child).
double coefficientAt(const KernelDag& k, NodeIndex node, std::uint32_t i) {
  if (!hasCoefficients(k.kind[node])) return 1.0;
  const auto row = k.coefficientsOf(node);
  return row.empty() ? 1.0 : row[i];
}

// ---- Values ----
//
// Each fold is written once over an operand reader x (x(i): the value of
// child i), for the Dag and for the evaluation step alike.

template <class X>
double sumOf(const KernelDag& k, NodeIndex node, const X& x) {
  const std::uint32_t n = k.nbChildren(node);
  if (isFloatNode(k, node)) {
    ExactSum e;
    e.add(k.extraAsDouble(node));
    for (std::uint32_t i = 0; i < n; ++i) e.add(coefficientAt(k, node, i) * asDoubleOperand(k, k.child(node, i), x(i)));
    return e.value();
  }
  double acc = k.extraAsDouble(node);
  for (std::uint32_t i = 0; i < n; ++i) {
    const double t = x(i);
    if (std::isnan(t)) return kNaN;
    acc = acc + coefficientAt(k, node, i) * t;
  }
  return acc;
}

template <class X>
double productOf(const KernelDag& k, NodeIndex node, const X& x) {
  const std::uint32_t n = k.nbChildren(node);
  if (isFloatNode(k, node)) {
    double r = k.extraAsDouble(node);
    for (std::uint32_t i = 0; i < n; ++i) r = r * asDoubleOperand(k, k.child(node, i), x(i));
    return r;
  }
  std::int64_t p = toInt64Saturated(k.extraAsDouble(node));
  for (std::uint32_t i = 0; i < n; ++i) {
    const double t = x(i);
    if (std::isnan(t)) return kNaN;
    p = multiplyInt64Saturated(p, toInt64Saturated(t));
  }
  return int64ToDouble(p);
}

// A child's value as an operand of the n-ary node: a double operand when
// the node is double-valued.
double operandOf(const KernelDag& k, NodeIndex node, NodeIndex child, double value) {
  return isDoubleValued(k, node) ? asDoubleOperand(k, child, value) : value;
}

// A weighted extreme folds c(i) * x(i); 0 * inf gives NaN, which the
// signed-zero extremes carry to the end.
template <bool kMin, class X>
double extremeOf(const KernelDag& k, NodeIndex node, const X& x) {
  const bool weighted = hasCoefficients(k.kind[node]);
  const std::uint32_t n = k.nbChildren(node);
  double acc = k.extraAsDouble(node);
  for (std::uint32_t i = 0; i < n; ++i) {
    double t = operandOf(k, node, k.child(node, i), x(i));
    if (std::isnan(t)) return kNaN;
    if (weighted) t = coefficientAt(k, node, i) * t;
    acc = kMin ? minSignedZero(acc, t) : maxSignedZero(acc, t);
  }
  return acc;
}

// and: absorbing 0; or: absorbing 1 (any non-zero child).
template <bool kAnd, class X>
double logicOf(const KernelDag& k, NodeIndex node, const X& x) {
  bool absorbed = false;
  const std::uint32_t n = k.nbChildren(node);
  for (std::uint32_t i = 0; i < n; ++i) {
    const double t = x(i);
    if (std::isnan(t)) return kNaN;
    if (kAnd ? t == 0 : t != 0) absorbed = true;
  }
  return kAnd ? (absorbed ? 0 : 1) : (absorbed ? 1 : 0);
}

// The constant counts as one more operand.
template <class X>
double parityOf(const KernelDag& k, NodeIndex node, const X& x) {
  const double constant = k.extraAsDouble(node);
  if (std::isnan(constant)) return kNaN;
  bool odd = constant != 0;
  const std::uint32_t n = k.nbChildren(node);
  for (std::uint32_t i = 0; i < n; ++i) {
    const double t = x(i);
    if (std::isnan(t)) return kNaN;
    if (t != 0) odd = !odd;
  }
  return odd ? 1 : 0;
}

template <class X>
double naryValue(const KernelDag& k, NodeIndex node, const X& x) {
  switch (k.kind[node]) {
    case kind::kSum:
    case kind::kScalarSum:
      return sumOf(k, node, x);
    case kind::kProduct:
      return productOf(k, node, x);
    case kind::kMin:
    case kind::kScalarMin:
      return extremeOf<true>(k, node, x);
    case kind::kMax:
    case kind::kScalarMax:
      return extremeOf<false>(k, node, x);
    case kind::kAnd:
      return logicOf<true>(k, node, x);
    case kind::kXor:
      return parityOf(k, node, x);
    default:
      return logicOf<false>(k, node, x);
  }
}

// ---- Candidate sets, judged on committed values ----

enum class Set {
  kNone,       // no candidate set
  kAll,        // every position
  kSumUp,      // the child can raise the sum
  kSumDown,    // the child can lower the sum
  kFalse,      // the child is 0
  kNotFalse,   // the child is not 0 (NaN included)
  kTrue,       // the child is a number other than 0
  kNotTrue,    // the child is 0 or NaN
  kSupports,   // the child's contribution is the extreme
  kImprovers,  // the child's contribution can pass the extreme
};

Set increaseSetOf(NodeKind kd) {
  if (isSumKind(kd)) return Set::kSumUp;
  if (kd == kind::kAnd) return Set::kFalse;
  if (kd == kind::kOr) return Set::kAll;
  if (isMinKind(kd)) return Set::kSupports;
  if (isMaxKind(kd)) return Set::kImprovers;
  return Set::kNone;
}

Set decreaseSetOf(NodeKind kd) {
  if (isSumKind(kd)) return Set::kSumDown;
  if (kd == kind::kAnd) return Set::kAll;
  if (kd == kind::kOr) return Set::kTrue;
  if (isMinKind(kd)) return Set::kImprovers;
  if (isMaxKind(kd)) return Set::kSupports;
  return Set::kNone;
}

// A NaN child is a candidate of neither side in an integer sum and of both
// in a double sum.
bool canMoveSum(const Dag& dag, NodeIndex node, std::uint32_t i, bool up) {
  const KernelDag& k = dag.kernel();
  const NodeIndex x = k.child(node, i);
  const double v = dag.value(x);
  if (std::isnan(v)) return isFloatNode(k, node);
  const double c = coefficientAt(k, node, i);
  const bool raiseChild = up ? c > 0 : c < 0;
  const bool lowerChild = up ? c < 0 : c > 0;
  return (raiseChild && v < k.maxBound[x]) || (lowerChild && v > k.minBound[x]);
}

// The extreme v (not NaN, not yet at the node's own bound on the improving
// side) can be passed by the child's best contribution within its bounds:
// below v for a min, above v for a max.
bool canImprove(const Dag& dag, NodeIndex node, std::uint32_t i) {
  const KernelDag& k = dag.kernel();
  const double v = dag.value(node);
  const NodeIndex x = k.child(node, i);
  const double c = coefficientAt(k, node, i);
  if (isMinKind(k.kind[node])) {
    const double lowest = c > 0 ? c * k.minBound[x] : c * k.maxBound[x];
    return !std::isnan(v) && v > k.minBound[node] && !std::isnan(lowest) && v > lowest;
  }
  const double highest = c > 0 ? c * k.maxBound[x] : c * k.minBound[x];
  return !std::isnan(v) && v < k.maxBound[node] && !std::isnan(highest) && v < highest;
}

bool isMember(const Dag& dag, NodeIndex node, Set set, std::uint32_t i) {
  const KernelDag& k = dag.kernel();
  const double v = dag.value(k.child(node, i));
  switch (set) {
    case Set::kNone: return false;
    case Set::kAll: return true;
    case Set::kSumUp: return canMoveSum(dag, node, i, true);
    case Set::kSumDown: return canMoveSum(dag, node, i, false);
    case Set::kFalse: return v == 0;
    case Set::kNotFalse: return !(v == 0);
    case Set::kTrue: return !std::isnan(v) && v != 0;
    case Set::kNotTrue: return std::isnan(v) || v == 0;
    case Set::kSupports:
      return sameValue(coefficientAt(k, node, i) * operandOf(k, node, k.child(node, i), v), dag.value(node));
    case Set::kImprovers: return canImprove(dag, node, i);
  }
  return false;
}

std::uint32_t memberCount(const Dag& dag, NodeIndex node, Set set) {
  const std::uint32_t n = dag.kernel().nbChildren(node);
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < n; ++i) count += isMember(dag, node, set, i) ? 1 : 0;
  return count;
}

// The member of rank k in increasing position order; kNoCandidate when the
// set has k members or fewer.
std::uint32_t memberAt(const Dag& dag, NodeIndex node, Set set, std::uint32_t k) {
  const std::uint32_t n = dag.kernel().nbChildren(node);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (isMember(dag, node, set, i) && k-- == 0) return i;
  }
  return Node::kNoCandidate;
}

// A uniformly drawn member: no step for one member, kNoCandidate (and no
// step) for none.
std::uint32_t randomMember(const Dag& dag, NodeIndex node, Set set, std::uint32_t& randomState) {
  const std::uint32_t count = memberCount(dag, node, set);
  if (count == 0) return Node::kNoCandidate;
  RandomGenerator rng(randomState);
  const std::uint32_t rank = rng.below(count);
  randomState = rng.state();
  return memberAt(dag, node, set, rank);
}

// ---- Finders ----

bool ask(Dag& dag, NodeIndex child, bool up, NodeIndex& decision, std::uint32_t& randomState) {
  return up ? dag.findIncreasingDecision(child, decision, randomState)
            : dag.findDecreasingDecision(child, decision, randomState);
}

// A random member of `set` is asked to move its own way: `up` for a
// coefficient of 0 or more, the other way for a negative (or NaN) one.
bool sumFinder(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node, bool up) {
  if (std::isnan(dag.value(node))) return false;
  const std::uint32_t p = randomMember(dag, node, up ? Set::kSumUp : Set::kSumDown, rs);
  if (p == Node::kNoCandidate) return false;
  const bool same = coefficientAt(dag.kernel(), node, p) >= 0;
  return ask(dag, dag.kernel().child(node, p), same ? up : !up, decision, rs);
}

// Raising an and lifts one of its false children; raising an or lifts one
// child that is not true; lowering mirrors both.
bool logicPath(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node, bool up) {
  const bool isAnd = dag.kernel().kind[node] == kind::kAnd;
  const Set set = up ? (isAnd ? Set::kFalse : Set::kNotTrue) : (isAnd ? Set::kNotFalse : Set::kTrue);
  const std::uint32_t p = randomMember(dag, node, set, rs);
  if (p == Node::kNoCandidate) return false;
  return ask(dag, dag.kernel().child(node, p), up, decision, rs);
}

// A coefficient strictly below 0 turns the direction asked of the child.
bool extremeFinder(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node, bool up) {
  if (std::isnan(dag.value(node))) return false;
  const Set set = up ? increaseSetOf(dag.kernel().kind[node]) : decreaseSetOf(dag.kernel().kind[node]);
  const std::uint32_t p = randomMember(dag, node, set, rs);
  if (p == Node::kNoCandidate) return false;
  const bool turned = coefficientAt(dag.kernel(), node, p) < 0;
  return ask(dag, dag.kernel().child(node, p), turned ? !up : up, decision, rs);
}

// The node's value at its upper bound (`upper`) or lower bound, strictly
// away from the other one; floats within 1e-6 count as at the bound.
bool isExtremeAtBound(const Dag& dag, NodeIndex node, bool upper) {
  const KernelDag& k = dag.kernel();
  if (k.valueClass[node] != 0) return false;
  const double v = dag.value(node);
  const double at = upper ? k.maxBound[node] : k.minBound[node];
  const double other = upper ? k.minBound[node] : k.maxBound[node];
  const bool reached = upper ? v >= at : v <= at;
  const bool away = upper ? v > other : v < other;
  if (!isFloatNode(k, node)) return reached && away;
  return (reached || approxEqual(v, at, kBoundTolerance)) && away && !approxEqual(v, other, kBoundTolerance);
}

}  // namespace

void NodeNaryReference::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const NodeKind kd = k.kind[node];
  const auto children = k.childrenOf(node);
  if (children.empty()) throwChildError(k, node, "Node ", " must contain at least one child.");
  const bool sum = isSumKind(kd);
  const bool extreme = isMinKind(kd) || isMaxKind(kd);
  const bool floating = isFloatNode(k, node);
  if (sum || extreme) {
    const std::size_t coefficients = k.coefficientsOf(node).size();
    if (coefficients != 0 && coefficients != children.size()) {
      throwChildError(k, node, "Node ",
                      sum && floating ? " must have the same number of children and coefficients plus a constant"
                                      : " must have the same number of children and coefficients");
    }
  }
  for (std::uint32_t i = 0; i < children.size(); ++i) {
    const NodeIndex c = children[i];
    if (kd == kind::kAnd || kd == kind::kOr || kd == kind::kXor) {
      if (!isBooleanScalar(k, c)) throwChildAt(k, node, i, " must have a boolean domain.");
    } else if (extreme) {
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
  return naryValue(dag.kernel(), node, DagOperands{dag, node});
}

void registerNaryStep(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  registerScalarStep(kernel, node, compiler, scalarStep<naryValue<SlotOperands>>);
}

void NodeNaryReference::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeNaryReference::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  registerNaryStep(kernel, node, compiler);
}

bool NodeNaryReference::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const NodeKind kd = dag.kernel().kind[node];
  const double v = dag.value(node);
  if (isSumKind(kd)) return sumFinder(dag, rs, decision, node, false);
  if (isMinKind(kd) || isMaxKind(kd)) return extremeFinder(dag, rs, decision, node, false);
  if (std::isnan(v)) return false;
  if (kd == kind::kAnd || kd == kind::kOr) return v != 0 && logicPath(dag, rs, decision, node, false);
  if (kd == kind::kXor && v == 0) return false;
  return dag.findDecisionViaRandomChild(node, decision, rs);
}

bool NodeNaryReference::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const NodeKind kd = dag.kernel().kind[node];
  const double v = dag.value(node);
  if (isSumKind(kd)) return sumFinder(dag, rs, decision, node, true);
  if (isMinKind(kd) || isMaxKind(kd)) return extremeFinder(dag, rs, decision, node, true);
  if (std::isnan(v)) return false;
  if (kd == kind::kAnd || kd == kind::kOr) return v != 1 && logicPath(dag, rs, decision, node, true);
  if (kd == kind::kXor && v == 1) return false;
  return dag.findDecisionViaRandomChild(node, decision, rs);
}

bool NodeNaryReference::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const NodeKind kd = dag.kernel().kind[node];
  const double v = dag.value(node);
  if (kd == kind::kAnd || kd == kind::kOr) {
    if (std::isnan(v)) return dag.findDecisionViaRandomChild(node, decision, rs);
    return logicPath(dag, rs, decision, node, v != 1);
  }
  if (!isMinKind(kd) && !isMaxKind(kd)) return dag.findDecisionViaRandomChild(node, decision, rs);
  if (std::isnan(v)) return false;
  // The two bound tests exclude each other; the coin is drawn all the same.
  const bool atUpper = isExtremeAtBound(dag, node, true);
  const bool atLower = isExtremeAtBound(dag, node, false);
  if (atUpper) {
    RandomGenerator rng(rs);
    const bool coin = rng.below(2) == 1;
    rs = rng.state();
    if (coin || !atLower) return findDecreasingDecision(dag, rs, decision, node);
  }
  if (atLower) {
    RandomGenerator rng(rs);
    const bool coin = rng.below(2) == 1;
    rs = rng.state();
    if (coin || !atUpper) return findIncreasingDecision(dag, rs, decision, node);
  }
  return false;
}

std::uint32_t NodeNaryReference::nbIncreaseCandidates(const Dag& dag, NodeIndex node) const {
  return memberCount(dag, node, increaseSetOf(dag.kernel().kind[node]));
}

std::uint32_t NodeNaryReference::nbDecreaseCandidates(const Dag& dag, NodeIndex node) const {
  return memberCount(dag, node, decreaseSetOf(dag.kernel().kind[node]));
}

std::uint32_t NodeNaryReference::increaseCandidateAt(const Dag& dag, NodeIndex node, std::uint32_t k) const {
  if (!isSumKind(dag.kernel().kind[node])) return Node::increaseCandidateAt(dag, node, k);
  return memberAt(dag, node, Set::kSumUp, k);
}

std::uint32_t NodeNaryReference::decreaseCandidateAt(const Dag& dag, NodeIndex node, std::uint32_t k) const {
  if (!isSumKind(dag.kernel().kind[node])) return Node::decreaseCandidateAt(dag, node, k);
  return memberAt(dag, node, Set::kSumDown, k);
}

bool NodeNaryReference::isIncreaseCandidate(const Dag& dag, NodeIndex node, std::uint32_t position) const {
  return isSumKind(dag.kernel().kind[node]) && isMember(dag, node, Set::kSumUp, position);
}

bool NodeNaryReference::isDecreaseCandidate(const Dag& dag, NodeIndex node, std::uint32_t position) const {
  return isSumKind(dag.kernel().kind[node]) && isMember(dag, node, Set::kSumDown, position);
}

std::uint32_t NodeNaryReference::randomIncreaseCandidate(const Dag& dag, std::uint32_t& rs, NodeIndex node) const {
  const Set set = increaseSetOf(dag.kernel().kind[node]);
  if (set == Set::kNone) return Node::randomIncreaseCandidate(dag, rs, node);
  return randomMember(dag, node, set, rs);
}

std::uint32_t NodeNaryReference::randomDecreaseCandidate(const Dag& dag, std::uint32_t& rs, NodeIndex node) const {
  const Set set = decreaseSetOf(dag.kernel().kind[node]);
  if (set == Set::kNone) return Node::randomDecreaseCandidate(dag, rs, node);
  return randomMember(dag, node, set, rs);
}

}  // namespace vorlan
