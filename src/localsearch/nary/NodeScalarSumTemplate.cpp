/*
 * Keeps the tentative value of an integer sum node current while moves change its children, and
 * tracks which positions could still lower or raise it. childModified swaps one term of the sum,
 * or leaves NaN there when the swap could be inexact; evaluate then keeps that number or folds all
 * the children again. After a commit, childCommitted judges the changed position anew in both
 * sets, from committed values. computeTValue and the free function sumStep go through the same
 * fold, so equal operands give equal results on both paths.
 */
#include "localsearch/nary/NodeScalarSumTemplate.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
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

// The magnitude below which doubles hold every integer.
constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
using Wide = __int128;
// Terms and partial sums of the exact fold stay below 2^120, so that no
// sum of a few of them overflows.
constexpr Wide kWideReach = Wide{1} << 120;

// x as an exact integer, when it is one below 2^63 in magnitude.
std::optional<Wide> exactInteger(double x) noexcept {
  // The negated comparison also turns NaN away, and the 2^63 limit keeps the cast to int64
  // defined. A fraction such as 2.5 fails the floor test.
  if (!(std::fabs(x) < 9223372036854775808.0) || x != std::floor(x)) return std::nullopt;
  return static_cast<Wide>(static_cast<std::int64_t>(x));
}

// constant + sum of coefficient(i) * argument(i) over n terms, folded in
// doubles in order; past 2^53, where the fold rounds at every step and may
// leave the bounds of the sum, the integers are summed exactly and rounded
// once, which keeps the value within the (rounded) bounds. NaN at the
// first NaN argument.
template <class Coefficient, class Argument>
double foldIntegerSum(double constant, std::size_t n, const Coefficient& coefficient, const Argument& argument) {
  double acc = constant;
  // Stays true only while the constant, each term and each partial sum are below 2^53. Once false
  // it never comes back, since a rounding made on the way is not undone by a small final sum.
  bool exact = std::fabs(acc) < kExactIntegers;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = argument(i);
    if (std::isnan(t)) return kNaN;
    const double term = coefficient(i) * t;
    acc = acc + term;
    exact = exact && std::fabs(term) < kExactIntegers && std::fabs(acc) < kExactIntegers;
  }
  // An infinite or NaN result has no exact integer to recover, so it goes out as the arithmetic
  // left it.
  if (exact || !std::isfinite(acc)) return acc;
  // With constant 2^53 and two terms of 1, the double fold rounds back to 2^53 at each step and
  // ends at 2^53. The second pass adds the integers in 128 bits and returns 2^53 + 2.
  std::optional<Wide> wide = exactInteger(constant);
  for (std::size_t i = 0; i < n && wide; ++i) {
    const std::optional<Wide> c = exactInteger(coefficient(i));
    const std::optional<Wide> t = exactInteger(argument(i));
    // One operand that is fractional or too large rules out the exact sum, and the double fold
    // stands.
    if (!c || !t) return acc;
    const Wide term = *c * *t;
    // Both factors are below 2^63, so the product is below 2^126 and fits. Testing it before the
    // addition, and the sum after it, keeps every intermediate within 2^121.
    if (term > kWideReach || term < -kWideReach) return acc;
    *wide += term;
    if (*wide > kWideReach || *wide < -kWideReach) return acc;
  }
  // `wide` is empty here when the constant itself was not an exact integer; the second loop then
  // never ran.
  return wide ? static_cast<double>(*wide) : acc;
}

// The child at `position` can move the sum up (`up`) or down within its
// static bounds, on its committed value.
bool canMoveSum(const Dag& dag, NodeIndex node, std::uint32_t position, double c, bool up) {
  const KernelDag& k = dag.kernel();
  const NodeIndex x = k.child(node, position);
  const double v = dag.value(x);
  if (std::isnan(v)) return false;
  // A negative coefficient swaps the direction the child has to take. With c = -2 and a child in
  // [0, 5] standing at 5, the sum can go up by lowering the child but cannot go down, as the child
  // has no room above.
  const bool raiseChild = up ? c > 0 : c < 0;
  const bool lowerChild = up ? c < 0 : c > 0;
  return (raiseChild && v < k.maxBound[x]) || (lowerChild && v > k.minBound[x]);
}

}  // namespace

// The overload is chosen on NodeScalarSum, so a visitor handles every representation and selector
// pair through one visit function.
void NodeScalarSum::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

double sumStep(double constant, std::span<const double> coefficients, std::span<const double> arguments) noexcept {
  // A non-empty coefficient span has to be at least as long as `arguments`, because the index is
  // not checked.
  return foldIntegerSum(
      constant, arguments.size(), [&](std::size_t i) { return coefficients.empty() ? 1.0 : coefficients[i]; },
      [&](std::size_t i) { return arguments[i]; });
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
  return foldIntegerSum(
      C::constant(k, node), children.size(),
      [&](std::size_t i) {
        // Settled at compile time: an unweighted instance folds with a literal 1 and never asks
        // the selector for a coefficient.
        if constexpr (W::kWeighted) {
          return W::coefficient(k, node, static_cast<std::uint32_t>(i));
        } else {
          return 1.0;
        }
      },
      [&](std::size_t i) { return dag.tValue(children[i]); });
}

// Several children may change in one move, each adjusting the same tValue in turn. With a sum of
// 10 and coefficient 2, a child going from 4 to 1 gives 10 - 8 + 2 = 4. Once one of them has set
// NaN, the later calls return at once, so the request survives until evaluate.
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
  // The term taken out is the committed one, so this has to run once per changed position in a
  // move; a second call would subtract the same old term again. A NaN old term makes `updated`
  // NaN, which asks for a recomputation too.
  const double oldTerm = W::kWeighted ? c * dag.value(child) : dag.value(child);
  const double without = s - oldTerm;
  const double updated = without + newTerm;
  // The middle value needs its own test, because it can be large while both ends are small: with s
  // = 5 and an old term of -2^52, `without` is 2^52 + 5.
  if (std::fabs(s) >= kExactLimit || std::fabs(without) >= kExactLimit || std::fabs(updated) >= kExactLimit) {
    sum.tValue = kNaN;
    return;
  }
  sum.tValue = updated;
}

template <typename S, typename C, typename W>
void NodeScalarSumTemplate<S, C, W>::evaluate(Dag& dag, NodeIndex node) {
  ValuePair& sum = dag.values(node);
  // childModified leaves an infinite tValue untouched, so NaN alone would not reveal that it is
  // stale. Without the test on the committed value, a sum whose infinite child became finite would
  // stay infinite.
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
  // Both tests read the children's committed values and static bounds, so these must be in place
  // before the sets are filled.
  fillPositions(childrenPosToDecrease_, n, [&](std::uint32_t p) { return canDecrease(dag, node, p); });
  fillPositions(childrenPosToIncrease_, n, [&](std::uint32_t p) { return canIncrease(dag, node, p); });
}

template <typename S, typename C, typename W>
void NodeScalarSumTemplate<S, C, W>::childCommitted(Dag& dag, NodeIndex node, std::uint32_t position, NodeIndex) {
  // The two sets are judged separately: with a non-zero coefficient, a child strictly between its
  // bounds belongs to both, and a child whose bounds are equal belongs to neither. The position is
  // promoted or demoted without asking where it stands now.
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
  // Both sets are judged again from the committed values, so a 0 in the dump tells that a stored
  // set has drifted from them.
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

// The member bodies are visible only in this source file, so other files can link only against the
// instances listed here.
#define VORLAN_SUM_INSTANCES(S) VORLAN_SUM_TEMPLATES(, S)
VORLAN_FOR_EACH_SUBSET(VORLAN_SUM_INSTANCES)
#undef VORLAN_SUM_INSTANCES
#undef VORLAN_SUM_TEMPLATES

namespace {

// Fixes both selectors and leaves S open, which gives emplaceOverSubset a template with a single
// parameter.
template <typename S>
using SumOf = NodeScalarSumTemplate<S, ConstantSelector, OneCoefficientSelector>;
template <typename S>
using ScalarSumOf = NodeScalarSumTemplate<S, CoefficientConstantSelector, CoefficientSelector>;

}  // namespace

Node& createSumTemplate(Dag& dag, NodeIndex node) { return emplaceOverSubset<SumOf>(dag, node); }
Node& createScalarSumTemplate(Dag& dag, NodeIndex node) { return emplaceOverSubset<ScalarSumOf>(dag, node); }

}  // namespace vorlan
