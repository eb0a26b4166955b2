/*
 * Maintains integer and double products of a constant and a node's children. The integer node
 * splits its state into a product of the factors that are neither zero nor NaN, a count of zeros
 * and a count of NaNs, each in a committed and a tentative copy. Child changes update the
 * tentative copies, evaluate turns them into the node's value, and commit or rollback then makes
 * both copies agree again. The double product and the two step functions shown here are plain
 * folds over their factors.
 */
#include "localsearch/nary/NodeProduct.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "core/Errors.h"
#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/scalar/DoubleOperand.h"
#include "localsearch/kernel/scalar/NodeNaryReference.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "presolve/SaturatedHelpers.h"

namespace vorlan {

namespace {

using numeric_constants::kNaN;

// These three values mark an undefined or overflowed product, from which an old factor can no
// longer be divided out to recover the exact remainder.
bool isSpecial(std::int64_t p) noexcept {
  return p == kIntUndefined || p == kIntPlusInfinity || p == kIntMinusInfinity;
}

// Zero of either sign; NaN is not zero.
bool isZero(double x) noexcept { return x == 0; }

// A factor of the kept product: neither NaN nor zero.
bool isKeptFactor(double x) noexcept { return !std::isnan(x) && x != 0; }

// The per-child check would accept an empty list, so both product kinds run this one first.
void checkHasChildren(const KernelDag& kernel, NodeIndex node) {
  if (kernel.nbChildren(node) == 0) throwChildError(kernel, node, "Node ", " must contain at least one child.");
}

// The first child failing `accepts` is reported by its position.
template <class Accepts>
void checkEachChild(const KernelDag& kernel, NodeIndex node, Accepts accepts, const char* ending) {
  // Positions count from 0, and checking stops at the first rejected child, so later bad children
  // go unreported.
  const auto children = kernel.childrenOf(node);
  for (std::uint32_t i = 0; i < children.size(); ++i) {
    if (!accepts(kernel, children[i])) {
      throw KernelError("Child #" + std::to_string(i) + " of " + kernel.describeNode(node) + ending);
    }
  }
}

}  // namespace

// With no values the result is the constant. The NaN test runs for each factor even once the
// result is zero, so 0 followed by NaN gives NaN, matching the precedence in
// NodeProduct::evaluate.
double integerProductStep(double constant, std::span<const double> values) noexcept {
  double r = constant;
  for (double x : values) {
    if (std::isnan(x)) return kNaN;
    r = int64ToDouble(multiplyInt64Saturated(toInt64Saturated(r), toInt64Saturated(x)));
  }
  return r;
}

// NaN needs no test here because floating-point multiplication carries it through; zero times an
// infinity also gives NaN.
double doubleProductStep(double constant, std::span<const double> values) noexcept {
  double r = constant;
  for (double x : values) r = r * x;
  return r;
}

// ---- Integer product ----

void NodeProduct::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& kernel = dag.kernel();
  checkHasChildren(kernel, node);
  checkEachChild(kernel, node, isIntegerScalar, " must have an integer domain.");
}

// Compares the child's committed and tentative values, so it must run at most once per changed
// child in a move; a second call would divide the old factor out again. With constant 1 and
// children 3 and 5 the product is 15. If 3 becomes 0, the product becomes 15 / 3 = 5 with one
// zero, and the node's value is 0. After a commit, 0 becoming 4 divides nothing, multiplies 5 by 4
// and drops the zero count, giving 20.
void NodeProduct::childModified(Dag& dag, NodeIndex, std::uint32_t, NodeIndex child) {
  const double before = dag.value(child);
  const double after = dag.tValue(child);
  const bool nanBefore = std::isnan(before);
  const bool nanAfter = std::isnan(after);
  // Counts move only on a transition, so a child that stays NaN, or stays zero, leaves them alone.
  if (nanAfter && !nanBefore) ++tNans_;
  if (nanBefore && !nanAfter) --tNans_;
  const bool zeroBefore = isZero(before);
  const bool zeroAfter = isZero(after);
  if (zeroAfter && !zeroBefore) ++tZeros_;
  if (zeroBefore && !zeroAfter) --tZeros_;
  // The old factor is one of the kept product's, so the division is exact
  // while the product is finite; an infinite product stays infinite (or
  // becomes undefined) and is repaired by evaluate.
  if (isKeptFactor(before)) tProduct_ = saturatedQuotient(tProduct_, toInt64Saturated(before));
  // Multiplying after the division avoids needless saturation: if the product is 6e18 and a factor
  // goes from 3 to 2, multiplying first would reach 1.2e19, beyond 64 bits, while dividing first
  // gives 2e18 and then 4e18.
  if (isKeptFactor(after)) tProduct_ = multiplyInt64Saturated(tProduct_, toInt64Saturated(after));
}

void NodeProduct::evaluate(Dag& dag, NodeIndex node) {
  double v;
  // NaN is tested before zero, so a product with both an undefined and a zero child is undefined.
  if (tNans_ > 0) {
    v = kNaN;
  } else if (tZeros_ > 0) {
    v = 0.0;
  } else {
    // Saturation can be an effect of update order alone. With factors 4e9 and 2e9 becoming 8e9 and
    // 1, the first update gives 2e9 * 8e9, which saturates, and the second cannot undo it; the
    // scan over the tentative values returns 8e9. A product that really overflows is scanned again
    // at each evaluation that reaches this line.
    if (isSpecial(tProduct_)) tProduct_ = computeTValueWithoutZerosAndNaN(dag, node);
    v = int64ToDouble(tProduct_);
  }
  dag.values(node).tValue = v;
}

void NodeProduct::commit(Dag& dag, NodeIndex node) {
  product_ = tProduct_;
  zeros_ = tZeros_;
  nans_ = tNans_;
  NodeValue<long long>::commit(dag, node);
}

// Restores all three parts together, since the next childModified starts from the tentative copies
// and assumes they describe the committed children.
void NodeProduct::rollback(Dag& dag, NodeIndex node) {
  tProduct_ = product_;
  tZeros_ = zeros_;
  tNans_ = nans_;
  NodeValue<long long>::rollback(dag, node);
}

bool NodeProduct::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  if (!NodeValue<long long>::isCorrectlyCommitted(dag, node)) return false;
  // A special product is not compared, because it may be stale: evaluate leaves it unrepaired
  // while a NaN or a zero decides the value. The counts are compared regardless.
  if (!isSpecial(product_) && (product_ != computeTValueWithoutZerosAndNaN(dag, node) || product_ != tProduct_)) {
    return false;
  }
  if (tNans_ != computeTNaNCount(dag, node) || tNans_ != nans_) return false;
  return tZeros_ == computeTZerosCount(dag, node) && tZeros_ == zeros_;
}

// Prints each recomputed quantity beside its tentative and committed copies, so a divergence shows
// up directly; the recomputation leaves the node's state untouched.
void NodeProduct::writeDump(Dag& dag, NodeIndex node, std::ostream& os) {
  NodeValue<long long>::writeDump(dag, node, os);
  os << "constant=" << constantOf(dag.kernel(), node) << "\n";
  os << "computeTValueWithoutZerosAndNaN=" << computeTValueWithoutZerosAndNaN(dag, node) << "\n";
  os << "tProductWithoutZerosAndNaN_=" << tProduct_ << "\n";
  os << "productWithoutZerosAndNaN_=" << product_ << "\n";
  os << "computeTNaNCount=" << computeTNaNCount(dag, node) << "\n";
  os << "tNaNCount=" << tNans_ << "\n";
  os << "NaNCount=" << nans_ << "\n";
  os << "computeTZerosCount=" << computeTZerosCount(dag, node) << "\n";
  os << "tZerosCount=" << tZeros_ << "\n";
  os << "zerosCount=" << zeros_ << "\n";
  os << "\n";
}

void NodeProduct::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

// The child search is given no direction: raising a factor lowers the product when the others
// multiply to a negative number, so a child's direction does not follow from the node's. A NaN
// value has no order and is refused.
bool NodeProduct::findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  if (std::isnan(dag.value(node))) return false;
  return dag.findDecisionViaRandomChild(node, decision, randomState);
}

bool NodeProduct::findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  if (std::isnan(dag.value(node))) return false;
  return dag.findDecisionViaRandomChild(node, decision, randomState);
}

// Unlike the two directed searches, this one also runs from a NaN value, since leaving NaN counts
// as a change.
bool NodeProduct::findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return dag.findDecisionViaRandomChild(node, decision, randomState);
}

void NodeProduct::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  registerNaryStep(kernel, node, compiler);
}

void NodeProduct::init(Dag& dag, NodeIndex node) {
  NodeValue<long long>::init(dag, node);
  product_ = tProduct_ = computeTValueWithoutZerosAndNaN(dag, node);
  nans_ = tNans_ = computeTNaNCount(dag, node);
  zeros_ = tZeros_ = computeTZerosCount(dag, node);
}

// Works from the children alone, without the kept product or counts, and keeps the running product
// in integers until the final conversion.
double NodeProduct::computeTValue(Dag& dag, NodeIndex node) {
  std::int64_t p = toInt64Saturated(constantOf(dag.kernel(), node));
  for (NodeIndex c : dag.kernel().childrenOf(node)) {
    const double x = dag.tValue(c);
    if (std::isnan(x)) return kNaN;
    p = multiplyInt64Saturated(p, toInt64Saturated(x));
  }
  return int64ToDouble(p);
}

// Children 0, NaN and 5 with constant 2 give 10; if no child qualifies, the result is the
// constant. A zero constant stays in this product and is not part of the zero count, which covers
// children only.
std::int64_t NodeProduct::computeTValueWithoutZerosAndNaN(const Dag& dag, NodeIndex node) const {
  std::int64_t p = toInt64Saturated(constantOf(dag.kernel(), node));
  for (NodeIndex c : dag.kernel().childrenOf(node)) {
    const double x = dag.tValue(c);
    if (isKeptFactor(x)) p = multiplyInt64Saturated(p, toInt64Saturated(x));
  }
  return p;
}

std::uint32_t NodeProduct::computeTNaNCount(const Dag& dag, NodeIndex node) const {
  std::uint32_t count = 0;
  for (NodeIndex c : dag.kernel().childrenOf(node)) count += std::isnan(dag.tValue(c)) ? 1 : 0;
  return count;
}

std::uint32_t NodeProduct::computeTZerosCount(const Dag& dag, NodeIndex node) const {
  std::uint32_t count = 0;
  for (NodeIndex c : dag.kernel().childrenOf(node)) count += isZero(dag.tValue(c)) ? 1 : 0;
  return count;
}

// ---- Double product ----

void NodeDoubleProduct::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& kernel = dag.kernel();
  checkHasChildren(kernel, node);
  checkEachChild(kernel, node, isScalar, " must have an integer or double domain.");
}

void NodeDoubleProduct::writeDump(Dag& dag, NodeIndex node, std::ostream& os) {
  NodeValue<double>::writeDump(dag, node, os);
  os << "constant=" << constantOf(dag.kernel(), node) << "\n";
}

void NodeDoubleProduct::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

bool NodeDoubleProduct::findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision,
                                               NodeIndex node) {
  if (std::isnan(dag.value(node))) return false;
  return dag.findDecisionViaRandomChild(node, decision, randomState);
}

bool NodeDoubleProduct::findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision,
                                               NodeIndex node) {
  if (std::isnan(dag.value(node))) return false;
  return dag.findDecisionViaRandomChild(node, decision, randomState);
}

bool NodeDoubleProduct::findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision,
                                             NodeIndex node) {
  return dag.findDecisionViaRandomChild(node, decision, randomState);
}

void NodeDoubleProduct::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  registerNaryStep(kernel, node, compiler);
}

// Multiplies in child order starting from the constant; the order matters for the last bits, as
// floating-point products are rounded at each step.
double NodeDoubleProduct::computeTValue(Dag& dag, NodeIndex node) {
  double r = constantOf(dag.kernel(), node);
  for (NodeIndex c : dag.kernel().childrenOf(node)) r = r * doubleOperandTValue(dag, c);
  return r;
}

// ---- Factories ----

namespace {

// Fixes the selector argument, leaving the one-parameter template over the representation that
// emplaceOverSubset is given.
template <class S>
using IntegerProductOf = NodeProductTemplate<S, ConstantSelector>;
template <class S>
using DoubleProductOf = NodeDoubleProductTemplate<S, ConstantSelector>;

}  // namespace

Node& createProductTemplate(Dag& dag, NodeIndex node) { return emplaceOverSubset<IntegerProductOf>(dag, node); }

Node& createDoubleProductTemplate(Dag& dag, NodeIndex node) { return emplaceOverSubset<DoubleProductOf>(dag, node); }

}  // namespace vorlan
