/*
 * Computes six comparison relations over two children, each in an exact integer and a tolerant
 * double form selected by T. The value functions take an operand reader, so computeTValue,
 * evaluate and the registered step share one formula. A violation starts from the node's bounds: a
 * value inside them costs 0, otherwise the leaf's relationViolation supplies a raw amount that
 * comparisonViolation clamps. The finders start from the committed value and hand the search on to
 * the children. Value and relationViolation have to agree on tolerances, or a missed bound could
 * show a zero violation.
 */
#include "localsearch/kernel/scalar/NodeComparison.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/scalar/Comparisons.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/DifferenceFinders.h"
#include "localsearch/kernel/scalar/DoubleOperand.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagStep.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

using numeric_constants::kNaN;
// windowMiss builds its window from this constant too, so the strict tests and their violation
// amounts move together when it changes.
constexpr double kStrictTolerance = 1e-6;  // of neq, lt and gt

// Selects the family at compile time. A type other than long long would take the double path; the
// instantiations at the end cover double and long long.
template <class T>
constexpr bool kIsInteger = std::is_same_v<T, long long>;

// A boolean value lies outside bounds when undefined or beyond them.
bool isOutsideBooleanBounds(const KernelDag& kernel, NodeIndex node, double x) noexcept {
  // NaN is tested first because both bound comparisons are false for it, which would make an
  // undefined value look as if it were within bounds.
  return std::isnan(x) || x < kernel.minBound[node] || x > kernel.maxBound[node];
}

// An ordered amount: never negative, NaN kept.
double ordered(double amount) noexcept { return std::isnan(amount) ? amount : std::max(amount, 0.0); }

double truth(bool b) noexcept { return b ? 1 : 0; }

// A child's value as an operand of the comparison: the double family reads
// both operands as doubles, the integer family as held.
template <class T>
double operand(const KernelDag& kernel, NodeIndex child, double value) noexcept {
  if constexpr (kIsInteger<T>) return value;
  return asDoubleOperand(kernel, child, value);
}

// Reads the tentative side of both children. The result belongs with the node's own tentative
// value; mixing it with the committed one would judge a value against operands it was not computed
// from.
template <class T>
std::pair<double, double> tentativeOperands(const Dag& dag, NodeIndex node) noexcept {
  const KernelDag& kernel = dag.kernel();
  const NodeIndex a = kernel.child(node, 0);
  const NodeIndex b = kernel.child(node, 1);
  return {operand<T>(kernel, a, dag.tValue(a)), operand<T>(kernel, b, dag.tValue(b))};
}

}  // namespace

// The count is checked before the domains, and the rest of the class relies on it: children 0 and
// 1 are read without a further test.
template <class T>
void NodeComparison<T>::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& kernel = dag.kernel();
  checkChildCount(kernel, node, 2, " must have exactly two children.");
  if constexpr (kIsInteger<T>) {
    checkIntegerChildren(kernel, node, "Children of  ", " must have an integer domain.");
  } else {
    checkScalarChildren(kernel, node, "Children of  ", " must have an integer or a double domain.");
  }
}

template <class T>
double NodeComparison<T>::comparisonViolation(const KernelDag& kernel, NodeIndex node, double own, double a,
                                              double b) const {
  // A value within bounds leaves here before the operands matter. With bounds [0, 1] both outcomes
  // are accepted, so only an undefined value goes on.
  if (!isOutsideBooleanBounds(kernel, node, own)) return 0;
  // An upper bound of 0 requires the comparison to be false. With bounds [1, 1] the flag is false
  // and the relation itself must hold.
  const bool mustFail = kernel.maxBound[node] == 0;
  if (std::isnan(a) || std::isnan(b)) return 1;
  // Infinite operands of one sign have no distance (inf - inf), yet the
  // comparison is violated.
  const double amount = relationViolation(a, b, mustFail);
  // Example for the integer lt with bounds [1, 1] and operands 7 and 5: the value is 0, the raw
  // amount is 7 - 5 + 1 = 3, and the clamp leaves 3.
  return std::isnan(amount) ? 1 : ordered(amount);
}

template <class T>
double NodeComparison<T>::committedViolation(const Dag& dag, NodeIndex node) const {
  const KernelDag& kernel = dag.kernel();
  const NodeIndex a = kernel.child(node, 0);
  const NodeIndex b = kernel.child(node, 1);
  return comparisonViolation(kernel, node, dag.value(node), operand<T>(kernel, a, dag.value(a)),
                             operand<T>(kernel, b, dag.value(b)));
}

template <class T>
double NodeComparison<T>::tentativeViolation(const Dag& dag, NodeIndex node) const {
  const auto [a, b] = tentativeOperands<T>(dag, node);
  return comparisonViolation(dag.kernel(), node, dag.tValue(node), a, b);
}

// The four methods from here on route one amount by family: the integer family answers through the
// int pair, the double family through the double pair, and the other pair gives 0. Adding both
// kinds therefore counts a miss once.
template <class T>
double NodeComparison<T>::intViolation(const Dag& dag, NodeIndex node) const {
  return kIsInteger<T> ? committedViolation(dag, node) : 0;
}

template <class T>
double NodeComparison<T>::doubleViolation(const Dag& dag, NodeIndex node) const {
  return kIsInteger<T> ? 0 : committedViolation(dag, node);
}

template <class T>
double NodeComparison<T>::intTentativeViolation(const Dag& dag, NodeIndex node) const {
  return kIsInteger<T> ? tentativeViolation(dag, node) : 0;
}

template <class T>
double NodeComparison<T>::doubleTentativeViolation(const Dag& dag, NodeIndex node) const {
  return kIsInteger<T> ? 0 : tentativeViolation(dag, node);
}

// --- the leaves: value and relation violation ---

namespace {

// Each value is written once over an operand reader x (x(p): the value of
// child p), for the Dag and for the evaluation step alike. NaN when either
// operand is.
template <class T, class X>
std::pair<double, double> operandsOf(const KernelDag& k, NodeIndex node, const X& x) noexcept {
  return {operand<T>(k, k.child(node, 0), x(0)), operand<T>(k, k.child(node, 1), x(1))};
}

template <class T, class X>
double eqValue(const KernelDag& k, NodeIndex node, const X& x) {
  const auto [a, b] = operandsOf<T>(k, node, x);
  // The undefined case has to leave before the test: comparisons with NaN are false, so an
  // undefined operand would otherwise turn into a definite 0 or 1. The other five value functions
  // keep the same order.
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  if constexpr (kIsInteger<T>) return truth(integerEquals(a, b));
  // The tolerance depends on the node through comparisonScale, whereas the strict relations use
  // the fixed kStrictTolerance.
  return truth(nearlyEqual(a, b, comparisonScale(k, node)));
}

template <class T, class X>
double neqValue(const KernelDag& k, NodeIndex node, const X& x) {
  const auto [a, b] = operandsOf<T>(k, node, x);
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  if constexpr (kIsInteger<T>) return truth(integerDiffers(a, b));
  return truth(!approxEqual(a, b, kStrictTolerance));
}

template <class T, class X>
double ltValue(const KernelDag& k, NodeIndex node, const X& x) {
  const auto [a, b] = operandsOf<T>(k, node, x);
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  // a < b is taken as the negation of a >= b: for 4 and 4 the inner test holds and the value is 0.
  if constexpr (kIsInteger<T>) return truth(!integerAtLeast(a, b));  // both defined here
  // The order alone is not enough; the gap must also exceed the tolerance. 99.9999076 < 100 gives
  // 0, because the two count as approximately equal.
  return truth(a < b && !approxEqual(a, b, kStrictTolerance));
}

template <class T, class X>
double leqValue(const KernelDag& k, NodeIndex node, const X& x) {
  const auto [a, b] = operandsOf<T>(k, node, x);
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  // The operands are swapped, since a <= b is the same as b >= a.
  if constexpr (kIsInteger<T>) return truth(integerAtLeast(b, a));  // both defined here
  // The plain test comes first, so the tolerance can only widen the relation: an a slightly above
  // b still gives 1, and equal infinities are accepted without a look at their difference.
  return truth(a <= b || nearlyEqual(a, b, comparisonScale(k, node)));
}

template <class T, class X>
double gtValue(const KernelDag& k, NodeIndex node, const X& x) {
  const auto [a, b] = operandsOf<T>(k, node, x);
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  if constexpr (kIsInteger<T>) return truth(!integerAtLeast(b, a));  // both defined here
  // Mirror of lt: a must lie above b by more than the tolerance, so two nearly equal operands give
  // 0 for both strict relations.
  return truth(a > b && !approxEqual(a, b, kStrictTolerance));
}

template <class T, class X>
double geqValue(const KernelDag& k, NodeIndex node, const X& x) {
  const auto [a, b] = operandsOf<T>(k, node, x);
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  if constexpr (kIsInteger<T>) return truth(integerAtLeast(a, b));  // both defined here
  return truth(a >= b || nearlyEqual(a, b, comparisonScale(k, node)));
}

// The step of the comparison of the node's kind: the two operands, then
// the result.
template <class T>
SubDagStepCallback comparisonStep(NodeKind k) noexcept {
  // The kind selects the relation and T the family, which is why the integer and the double kind
  // share a case. The handler's T must therefore match the kind of the node it serves.
  switch (k) {
    case kind::kEq: case kind::kDoubleEq: return scalarStep<eqValue<T, SlotOperands>>;
    case kind::kNeq: case kind::kDoubleNeq: return scalarStep<neqValue<T, SlotOperands>>;
    case kind::kLt: case kind::kDoubleLt: return scalarStep<ltValue<T, SlotOperands>>;
    case kind::kLeq: case kind::kDoubleLeq: return scalarStep<leqValue<T, SlotOperands>>;
    case kind::kGt: case kind::kDoubleGt: return scalarStep<gtValue<T, SlotOperands>>;
    // Stands for geq and its double form. A kind not listed above also ends here, so a new
    // relation needs its own case.
    default: return scalarStep<geqValue<T, SlotOperands>>;
  }
}

}  // namespace

template <class T>
void NodeComparison<T>::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  // The kind is resolved once, at registration, and the resulting callback is already specialised
  // for the relation and the family.
  registerScalarStep(kernel, node, compiler, comparisonStep<T>(kernel.kind[node]));
}

// Generates both entry points of a leaf from one value function, so they cannot drift apart.
// evaluate stores only the tentative value and leaves the committed one alone.
#define VORLAN_COMPARISON_VALUE(Name, value)                                     \
  template <class T>                                                             \
  double Name<T>::computeTValue(Dag& dag, NodeIndex node) {                      \
    return value<T>(dag.kernel(), node, DagOperands{dag, node});                 \
  }                                                                              \
  template <class T>                                                             \
  void Name<T>::evaluate(Dag& dag, NodeIndex node) {                             \
    dag.values(node).tValue = value<T>(dag.kernel(), node, DagOperands{dag, node}); \
  }

VORLAN_COMPARISON_VALUE(NodeEq, eqValue)
VORLAN_COMPARISON_VALUE(NodeNeq, neqValue)
VORLAN_COMPARISON_VALUE(NodeLt, ltValue)
VORLAN_COMPARISON_VALUE(NodeLeq, leqValue)
VORLAN_COMPARISON_VALUE(NodeGt, gtValue)
VORLAN_COMPARISON_VALUE(NodeGeq, geqValue)

#undef VORLAN_COMPARISON_VALUE

// The integer family needs a gap of one where the relation is strict; the
// double family asks lt and gt for the window of their test instead,
// 2e-6 max(1, |a|, |b|), as does a leq or geq that must fail: the amount
// stays positive whenever the value misses its bound. An absolute 1e-6
// read 99.9999076 < 100 as met (a - b + 1e-6 < 0) where the value is
// false: the search took a route loaded 24.9999076 + 25 + 50 for
// feasible, published it (268), and the routing engine's branch-and-price,
// bounded by that value, could not reach the optimum 270.

namespace {

double windowMiss(double gap, double a, double b) noexcept {
  // The window grows with the larger operand but never falls below 2e-6, so operands near zero
  // still get a usable width. For 99.9999076 and 100 it is 2e-6 * 100 = 0.0002.
  const double window = 2 * kStrictTolerance * std::max({1.0, std::fabs(a), std::fabs(b)});
  // With the gap 99.9999076 - 100 = -0.0000924 the sum is 0.0001076, a positive miss. If the gap
  // lies further below zero than the window, the second term keeps the amount positive at a
  // thousandth of the window.
  return std::max(gap + window, window * 1e-3);
}

}  // namespace
template <class T>
double NodeEq<T>::relationViolation(double a, double b, bool mustFail) const {
  // An equality that must fail has no distance to cover, as the operands coincide or nearly do, so
  // the miss is a flat 1. One that must hold is missed by the gap: 3 and 8 give 5.
  return mustFail ? 1 : std::fabs(b - a);
}

// The reverse of eq: a failed neq costs a flat 1, while a neq that must be false costs the gap
// still to be closed.
template <class T>
double NodeNeq<T>::relationViolation(double a, double b, bool mustFail) const {
  return mustFail ? std::fabs(b - a) : 1;
}

template <class T>
double NodeLt<T>::relationViolation(double a, double b, bool mustFail) const {
  // Reached when lt is true, hence a < b and the difference is positive: 3 < 5 that must be false
  // is missed by 2.
  if (mustFail) return b - a;
  // Equal integers miss a strict relation by one unit: 5 < 5 gives 5 - 5 + 1 = 1, where the bare
  // difference would read 0.
  if constexpr (kIsInteger<T>) return a - b + 1;
  return windowMiss(a - b, a, b);
}

template <class T>
double NodeLeq<T>::relationViolation(double a, double b, bool mustFail) const {
  // leq accepts a <= b outright, so a false leq implies a > b and the plain difference is already
  // positive in both families.
  if (!mustFail) return a - b;
  if constexpr (kIsInteger<T>) return b - a + 1;
  // The tolerance can make leq true with a slightly above b, where b - a is negative; the window
  // keeps the miss positive.
  return windowMiss(b - a, a, b);
}

template <class T>
double NodeGt<T>::relationViolation(double a, double b, bool mustFail) const {
  // The amounts for gt are those for lt with a and b exchanged, including the added unit for
  // integers and the window for doubles.
  if (mustFail) return a - b;
  if constexpr (kIsInteger<T>) return b - a + 1;
  return windowMiss(b - a, a, b);
}

template <class T>
double NodeGeq<T>::relationViolation(double a, double b, bool mustFail) const {
  // Follows leq with the operands exchanged. Negating an integer geq asks for a < b, so 6 >= 4
  // that must be false is missed by 6 - 4 + 1 = 3.
  if (!mustFail) return b - a;
  if constexpr (kIsInteger<T>) return a - b + 1;
  return windowMiss(a - b, a, b);
}

// --- the leaves: decision finders (own value: the committed value) ---

namespace {

// Guards the decreasing finders: a value of 0 cannot go lower, and an undefined one has no
// direction to move in. isTrueOrUndefined does the same for the increasing finders.
bool isFalseOrUndefined(const Dag& dag, NodeIndex node) noexcept {
  const double v = dag.value(node);
  return std::isnan(v) || v == 0;
}

bool isTrueOrUndefined(const Dag& dag, NodeIndex node) noexcept {
  const double v = dag.value(node);
  return std::isnan(v) || v == 1;
}

}  // namespace

// Making a true a < b false means raising a - b: 3 < 5 has the difference -2 and turns false once
// it reaches 0.
template <class T>
bool NodeLt<T>::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return !isFalseOrUndefined(dag, node) && findIncreasingDifference(dag, rs, decision, node);
}
template <class T>
bool NodeLt<T>::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return !isTrueOrUndefined(dag, node) && findDecreasingDifference(dag, rs, decision, node);
}
template <class T>
bool NodeLt<T>::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const double v = dag.value(node);
  // The directed finders refuse an undefined value, but here a move of either child might define
  // it, so a random one is tried.
  if (std::isnan(v)) return dag.findDecisionViaRandomChild(node, decision, rs);
  // The committed value decides the direction: true asks for a larger a - b, false for a smaller
  // one.
  if (v == 1) return findIncreasingDifference(dag, rs, decision, node);
  return findDecreasingDifference(dag, rs, decision, node);
}

// The tolerance shifts where leq flips but not the direction, so its three finders steer the
// difference exactly as those of lt do.
template <class T>
bool NodeLeq<T>::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return !isFalseOrUndefined(dag, node) && findIncreasingDifference(dag, rs, decision, node);
}
template <class T>
bool NodeLeq<T>::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return !isTrueOrUndefined(dag, node) && findDecreasingDifference(dag, rs, decision, node);
}
template <class T>
bool NodeLeq<T>::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const double v = dag.value(node);
  if (std::isnan(v)) return dag.findDecisionViaRandomChild(node, decision, rs);
  if (v == 1) return findIncreasingDifference(dag, rs, decision, node);
  return findDecreasingDifference(dag, rs, decision, node);
}

// For gt the direction is reversed: 5 > 3 has the difference 2 and turns false when that falls to
// 0, so lowering the value means shrinking a - b.
template <class T>
bool NodeGt<T>::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return !isFalseOrUndefined(dag, node) && findDecreasingDifference(dag, rs, decision, node);
}
template <class T>
bool NodeGt<T>::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return !isTrueOrUndefined(dag, node) && findIncreasingDifference(dag, rs, decision, node);
}
template <class T>
bool NodeGt<T>::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const double v = dag.value(node);
  if (std::isnan(v)) return dag.findDecisionViaRandomChild(node, decision, rs);
  // True shrinks the difference and false grows it, the opposite of lt and leq.
  if (v == 1) return findDecreasingDifference(dag, rs, decision, node);
  return findIncreasingDifference(dag, rs, decision, node);
}

// Same steering as gt; the two differ in their value at equality, not in the direction that leads
// there.
template <class T>
bool NodeGeq<T>::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return !isFalseOrUndefined(dag, node) && findDecreasingDifference(dag, rs, decision, node);
}
template <class T>
bool NodeGeq<T>::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return !isTrueOrUndefined(dag, node) && findIncreasingDifference(dag, rs, decision, node);
}
template <class T>
bool NodeGeq<T>::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const double v = dag.value(node);
  if (std::isnan(v)) return dag.findDecisionViaRandomChild(node, decision, rs);
  if (v == 1) return findDecreasingDifference(dag, rs, decision, node);
  return findIncreasingDifference(dag, rs, decision, node);
}

// Moving either operand either way can break an equality, so no direction is asked for and a
// random child serves.
template <class T>
bool NodeEq<T>::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return !isFalseOrUndefined(dag, node) && dag.findDecisionViaRandomChild(node, decision, rs);
}
template <class T>
bool NodeEq<T>::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  // Reaching equality does need a direction, which depends on the side the gap lies on;
  // findClosingDecision handles that.
  return !isTrueOrUndefined(dag, node) && findClosingDecision(dag, rs, decision, node);
}
template <class T>
bool NodeEq<T>::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  // True and undefined share a branch because neither has a gap to close; false closes the gap.
  if (isTrueOrUndefined(dag, node)) return dag.findDecisionViaRandomChild(node, decision, rs);
  return findClosingDecision(dag, rs, decision, node);
}

// The finders of neq are those of eq with the outcomes exchanged: making it false closes the gap,
// making it true moves a random child.
template <class T>
bool NodeNeq<T>::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return !isFalseOrUndefined(dag, node) && findClosingDecision(dag, rs, decision, node);
}
template <class T>
bool NodeNeq<T>::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return !isTrueOrUndefined(dag, node) && dag.findDecisionViaRandomChild(node, decision, rs);
}
template <class T>
bool NodeNeq<T>::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  // Testing for 1 alone sends both 0 and NaN to the random child.
  if (dag.value(node) == 1) return findClosingDecision(dag, rs, decision, node);
  return dag.findDecisionViaRandomChild(node, decision, rs);
}

// accept is repeated in each leaf because *this must have the concrete leaf type when visit is
// resolved; in the shared base it would be the base type.
template <class T>
void NodeEq<T>::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
template <class T>
void NodeNeq<T>::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
template <class T>
void NodeLt<T>::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
template <class T>
void NodeLeq<T>::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
template <class T>
void NodeGt<T>::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
template <class T>
void NodeGeq<T>::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

// The header declares these as extern templates, so their code has to be emitted here. They stay
// at the end because an explicit instantiation covers only the members defined before it, and a
// further T would need entries in both places.
template class NodeComparison<double>;
template class NodeComparison<long long>;
template class NodeEq<double>;
template class NodeEq<long long>;
template class NodeNeq<double>;
template class NodeNeq<long long>;
template class NodeLt<double>;
template class NodeLt<long long>;
template class NodeLeq<double>;
template class NodeLeq<long long>;
template class NodeGt<double>;
template class NodeGt<long long>;
template class NodeGeq<double>;
template class NodeGeq<long long>;

}  // namespace vorlan
