/*
 * Computes the values of the arithmetic, rounding, if and not nodes, and looks for decisions that
 * move them. Each value is one template over an operand reader, bound by a macro both to the Dag
 * and to the steps of a compiled function, so that the two follow the same formula. The finders
 * read committed values, choose a child and a direction, and pass the request on through the Dag,
 * with the random state rs carried by reference. The child checks establish the child counts and
 * types that the values and finders rely on.
 */
#include "localsearch/kernel/scalar/NodeArithmetic.h"

#include <cmath>
#include <limits>

#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/DifferenceFinders.h"
#include "localsearch/kernel/scalar/DoubleOperand.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagStep.h"

namespace vorlan {

namespace {

using numeric_constants::kNaN;
// Serves both as the slack added or subtracted before rounding and as the tolerance the finders
// give to approxEqual.
constexpr double kTolerance = 1e-6;
using numeric_constants::kTwoPow63;

double childValue(const Dag& dag, NodeIndex node, std::uint32_t position) {
  return dag.value(dag.kernel().child(node, position));
}

// A rounded value as an integer value: NaN beyond the int64 range, and +0
// for a zero of either sign.
double inIntegerRange(double r) noexcept {
  // The bounds themselves are refused as well: an integer infinity, which doubleOperand reads as
  // 2^63 or -2^63, comes out of round, floor and ceil as NaN.
  if (std::isnan(r) || r <= -kTwoPow63 || r >= kTwoPow63) return kNaN;
  // Adding +0.0 turns -0.0 into +0.0 and leaves other numbers unchanged; std::ceil(-0.3), for one,
  // gives -0.0.
  return r + 0.0;
}

// A condition selects its first branch when it truncates to non-zero
// (values beyond the int64 range included).
bool truncatesToNonZero(double x) noexcept { return std::fabs(x) >= 1; }

// The three ask helpers turn a child position into a node index, hand the search to that child and
// return its answer unchanged.
bool askDecrease(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node, std::uint32_t position) {
  return dag.findDecreasingDecision(dag.kernel().child(node, position), decision, rs);
}

bool askIncrease(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node, std::uint32_t position) {
  return dag.findIncreasingDecision(dag.kernel().child(node, position), decision, rs);
}

bool askChange(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node, std::uint32_t position) {
  return dag.findChangingDecision(dag.kernel().child(node, position), decision, rs);
}

}  // namespace

// The body has to be repeated in each class: only there does *this have that class as its static
// type, which is what picks the visit overload.
#define VORLAN_ACCEPT(Class) \
  void Class::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

VORLAN_ACCEPT(NodeIf)
VORLAN_ACCEPT(NodeAbs)
VORLAN_ACCEPT(NodeDistance)
VORLAN_ACCEPT(NodeDivide)
VORLAN_ACCEPT(NodeRound)
VORLAN_ACCEPT(NodeFloor)
VORLAN_ACCEPT(NodeCeil)
VORLAN_ACCEPT(NodeModulo)
VORLAN_ACCEPT(NodeNot)

#undef VORLAN_ACCEPT

// --- child checks ---

void NodeIf::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  // The count is checked first because the lines below read children 0, 1 and 2 by position.
  checkChildCount(k, node, 3, " must have exactly three children.");
  // An integer condition is rejected here, which lets findIfMove and flipCondition compare the
  // condition with 1.
  if (!isBooleanScalar(k, k.child(node, 0))) throwChildError(k, node, "First child of ", " must have a boolean domain");
  if (!isScalar(k, k.child(node, 1)) || !isScalar(k, k.child(node, 2))) {
    throwChildError(k, node, "Children of  ", " must have an double or integer domain.");
  }
}

void NodeAbs::checkChildren(const Dag& dag, NodeIndex node) const {
  checkChildCount(dag.kernel(), node, 1, " must have exactly one child.");
  checkScalarChildren(dag.kernel(), node, "First child of ", " must have an integer domain or a double domain.");
}

void NodeDistance::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  checkChildCount(k, node, 2, " must have exactly two children.");
  // The children are tested one at a time so that the message can tell which of the two failed.
  if (!isScalar(k, k.child(node, 0))) {
    throwChildError(k, node, "First child of ", " must have an integer domain or a double domain.");
  }
  if (!isScalar(k, k.child(node, 1))) {
    throwChildError(k, node, "Second child of ", " must have an integer domain or a double domain.");
  }
}

void NodeDivide::checkChildren(const Dag& dag, NodeIndex node) const {
  checkChildCount(dag.kernel(), node, 2, " must have exactly two children.");
  checkScalarChildren(dag.kernel(), node, "Children of  ", " must have an integer domain.");
}

namespace {

void checkOneScalarChild(const Dag& dag, NodeIndex node) {
  checkChildCount(dag.kernel(), node, 1, " must have exactly one child.");
  checkScalarChildren(dag.kernel(), node, "Child of ", " must have an integer or double domain.");
}

}  // namespace

void NodeRound::checkChildren(const Dag& dag, NodeIndex node) const { checkOneScalarChild(dag, node); }
void NodeFloor::checkChildren(const Dag& dag, NodeIndex node) const { checkOneScalarChild(dag, node); }
void NodeCeil::checkChildren(const Dag& dag, NodeIndex node) const { checkOneScalarChild(dag, node); }

void NodeModulo::checkChildren(const Dag& dag, NodeIndex node) const {
  checkChildCount(dag.kernel(), node, 2, " must have exactly two children.");
  // Float children are rejected, as moduloValue takes an integer remainder of the truncated
  // values.
  checkIntegerChildren(dag.kernel(), node, "Children of  ", " must have an integer domain.");
}

void NodeNot::checkChildren(const Dag& dag, NodeIndex node) const {
  checkChildCount(dag.kernel(), node, 1, " must have exactly one child.");
  // Integers are accepted beside booleans, so the child may hold values other than 0 and 1.
  checkIntegerChildren(dag.kernel(), node, "Child of  ", " must have an integer domain.");
}

// --- values ---

namespace {

// Each value is written once over an operand reader x (x(p): the value of
// child p), for the Dag and for the evaluation step alike.

// Child p as a double operand.
template <class X>
double doubleOperand(const KernelDag& k, NodeIndex node, const X& x, std::uint32_t p) {
  return asDoubleOperand(k, k.child(node, p), x(p));
}

// Child p as an operand of the node: a double operand when the node is
// double-valued, else as held (an integer node keeps the integer
// infinities).
template <class X>
double nodeOperand(const KernelDag& k, NodeIndex node, const X& x, std::uint32_t p) {
  return isDoubleValued(k, node) ? doubleOperand(k, node, x, p) : x(p);
}

template <class X>
double ifValue(const KernelDag& k, NodeIndex node, const X& x) {
  // Only the selected branch is read, so an undefined value in the other does not reach the
  // result: with branches 8 and NaN, a condition of 1 gives 8 and a condition of 0 gives NaN.
  const double c = x(0);
  if (std::isnan(c)) return kNaN;
  return nodeOperand(k, node, x, truncatesToNonZero(c) ? 1 : 2);
}

template <class X>
double absValue(const KernelDag& k, NodeIndex node, const X& x) {
  return std::fabs(nodeOperand(k, node, x, 0));
}

// An integer distance is the model's, on the children read back as
// value-space integers.
template <class X>
double distanceValue(const KernelDag& k, NodeIndex node, const X& x) {
  // For two integer children that are both +infinity the operands are 2^63 each and the distance
  // is 0, where IEEE infinities would give NaN.
  if (isDoubleValued(k, node)) return std::fabs(doubleOperand(k, node, x, 1) - doubleOperand(k, node, x, 0));
  // Going through int64 codes keeps the infinities held by the kernel from meeting in a
  // floating-point subtraction.
  const std::int64_t a = toInt64Saturated(x(0));
  const std::int64_t b = toInt64Saturated(x(1));
  return int64ToDouble(distanceInt64Saturated(a, b));
}

template <class X>
double divideValue(const KernelDag& k, NodeIndex node, const X& x) {
  // A zero divisor is not singled out: by the IEEE rules 6 / 0 gives an infinity and 0 / 0 gives
  // NaN, a case that findChangingDecision deals with.
  return doubleOperand(k, node, x, 0) / doubleOperand(k, node, x, 1);
}

template <class X>
double roundValue(const KernelDag& k, NodeIndex node, const X& x) {
  // Halves go up: 2.5 gives 3 and -2.5 gives -2. The tolerance added below also lifts values just
  // short of a half: 2.4999995 becomes 2.9999995, then 3.0000005, and gives 3.
  const double a = doubleOperand(k, node, x, 0) + 0.5;
  if (std::isnan(a)) return kNaN;
  return inIntegerRange(std::floor(a + kTolerance));
}

template <class X>
double floorValue(const KernelDag& k, NodeIndex node, const X& x) {
  // The tolerance absorbs small errors just under an integer: 2.9999995 gives 3, while 2.9 still
  // gives 2.
  return inIntegerRange(std::floor(doubleOperand(k, node, x, 0) + kTolerance));
}

template <class X>
double ceilValue(const KernelDag& k, NodeIndex node, const X& x) {
  // The tolerance is subtracted here, to absorb errors just above an integer: 3.0000005 gives 3,
  // while 3.1 gives 4.
  return inIntegerRange(std::ceil(doubleOperand(k, node, x, 0) - kTolerance));
}

template <class X>
double moduloValue(const KernelDag&, NodeIndex, const X& x) {
  const double a = x(0);
  const double b = x(1);
  if (std::isnan(a) || std::isnan(b) || b == 0) return kNaN;
  const std::int64_t d = toInt64Saturated(a);
  const std::int64_t c = toInt64Saturated(b);
  // The divisor is tested again after truncation, since a value such as 0.5 becomes 0 only then,
  // and an integer remainder by zero is undefined behaviour.
  if (d == kIntUndefined || c == 0 || c == kIntUndefined) return kNaN;
  // The C++ remainder takes the sign of the dividend: 7 % -3 is 1 and -7 % 3 is -1.
  return int64ToDouble(d % c);
}

template <class X>
double notValue(const KernelDag&, NodeIndex, const X& x) {
  const double a = x(0);
  if (std::isnan(a)) return kNaN;
  // Only zero counts as false, so children of 3 and of -2 both give 0.
  return a == 0 ? 1 : 0;
}

}  // namespace

// The Dag value, the step over every child and its registration.
#define VORLAN_OPERATOR_VALUE(Class, value)                                                          \
  double Class::computeTValue(Dag& dag, NodeIndex node) {                                            \
    return value(dag.kernel(), node, DagOperands{dag, node});                                        \
  }                                                                                                  \
  void Class::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) { \
    registerScalarStep(kernel, node, compiler, scalarStep<value<SlotOperands>>);                     \
  }

// Each line defines computeTValue and registerInSubDag for one class from the same template,
// reading through DagOperands in the first and SlotOperands in the second. A new operator needs a
// value template with this signature, declared above, and its own line here.
VORLAN_OPERATOR_VALUE(NodeIf, ifValue)
VORLAN_OPERATOR_VALUE(NodeAbs, absValue)
VORLAN_OPERATOR_VALUE(NodeDistance, distanceValue)
VORLAN_OPERATOR_VALUE(NodeDivide, divideValue)
VORLAN_OPERATOR_VALUE(NodeRound, roundValue)
VORLAN_OPERATOR_VALUE(NodeFloor, floorValue)
VORLAN_OPERATOR_VALUE(NodeCeil, ceilValue)
VORLAN_OPERATOR_VALUE(NodeModulo, moduloValue)
VORLAN_OPERATOR_VALUE(NodeNot, notValue)

#undef VORLAN_OPERATOR_VALUE

// --- finders (own and children's values: the committed ones) ---

namespace {

// The branches of an if node: s is the one the condition selects, o the
// other.
struct Branches {
  // Both fields are child positions, not node indices; position 0 is the condition, which leaves 1
  // and 2 for the branches.
  std::uint32_t selected;
  std::uint32_t other;
};

Branches branchesOf(bool selectsFirst) {
  return selectsFirst ? Branches{1, 2} : Branches{2, 1};
}

// Flips the condition of an if node.
bool flipCondition(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  // This relies on a boolean condition: 1 is asked to fall, and anything else is asked to rise.
  if (childValue(dag, node, 0) != 1) return askIncrease(dag, rs, decision, node, 0);
  return askDecrease(dag, rs, decision, node, 0);
}

// Moves the if node's value down (downward) or up: through the selected
// branch, or by switching to the other branch where that helps.
bool findIfMove(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node, bool downward) {
  const KernelDag& k = dag.kernel();
  const double own = dag.value(node);
  // An undefined node, or one already at its own bound in the wanted direction, is given up at
  // once.
  if (std::isnan(own) || approxEqual(own, downward ? k.minBound[node] : k.maxBound[node], kTolerance)) return false;
  const double cond = childValue(dag, node, 0);
  // A NaN condition does not get this far, because ifValue then makes the node itself NaN.
  const Branches b = branchesOf(cond == 1);
  const double vs = childValue(dag, node, b.selected);
  const double vo = childValue(dag, node, b.other);
  // Both comparisons are false when the other branch is NaN, so a switch to an undefined value
  // never counts as better.
  const bool better = downward ? vo < vs : vo > vs;
  const bool switchHelps = !k.isFixed(k.child(node, 0)) && better && !approxEqual(vo, vs, kTolerance);
  const NodeIndex s = k.child(node, b.selected);
  const bool atBound = downward ? isAtLowerBound(dag, s) : isAtUpperBound(dag, s);
  // A selected branch at its bound leaves the switch as the only way. Otherwise the branch is
  // asked if switching does not help, and a random bit decides when both ways are open. Going down
  // with condition 1 and branches 8 and 3, the switch would take the value from 8 to 3, so a
  // branch that can still fall leads to a draw. The bit is drawn only in that case, so reordering
  // these tests would change the random sequence.
  if (atBound) {
    if (!switchHelps) return false;
  } else if (!switchHelps || drawRandomBit(rs)) {
    return downward ? askDecrease(dag, rs, decision, node, b.selected)
                    : askIncrease(dag, rs, decision, node, b.selected);
  }
  return flipCondition(dag, rs, decision, node);
}

}  // namespace

bool NodeIf::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return findIfMove(dag, rs, decision, node, true);
}

bool NodeIf::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return findIfMove(dag, rs, decision, node, false);
}

bool NodeIf::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const double cond = childValue(dag, node, 0);
  // No branch is selected while the condition is undefined, so the condition has to change first.
  if (std::isnan(cond)) return askChange(dag, rs, decision, node, 0);
  const Branches b = branchesOf(truncatesToNonZero(cond));
  const double vs = childValue(dag, node, b.selected);
  const double vo = childValue(dag, node, b.other);
  const bool conditionFixed = k.isFixed(k.child(node, 0));
  const bool canSwitch = !conditionFixed && !approxEqual(vo, vs, kTolerance);
  // The target is a child position. It stays 0, the condition, when the selected branch is fixed
  // and a switch would change the value.
  std::uint32_t target = 0;
  // An undefined selected branch can be changed itself or left for the other one; a fixed
  // condition rules out the second way.
  if (std::isnan(vs)) {
    target = conditionFixed || drawRandomBit(rs) ? b.selected : 0;
  } else if (!k.isFixed(k.child(node, b.selected))) {
    target = !canSwitch || drawRandomBit(rs) ? b.selected : 0;
  } else if (!canSwitch) {
    // The selected branch is fixed and switching is impossible or would give the same value, so no
    // child is worth asking.
    return false;
  }
  return askChange(dag, rs, decision, node, target);
}

bool NodeAbs::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const double c = childValue(dag, node, 0);
  // An absolute value of 0 is already the lowest there is.
  if (std::isnan(dag.value(node)) || c == 0) return false;
  // The sign of the child sets the direction: for a child of -4 the value 4 falls to 3 when the
  // child rises to -3.
  return c > 0 ? askDecrease(dag, rs, decision, node, 0) : askIncrease(dag, rs, decision, node, 0);
}

bool NodeAbs::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  if (std::isnan(dag.value(node))) return false;
  // A child of 0 or less is pushed down, away from zero: from -4 to -5 the value goes from 4 to 5.
  return childValue(dag, node, 0) > 0 ? askIncrease(dag, rs, decision, node, 0)
                                      : askDecrease(dag, rs, decision, node, 0);
}

bool NodeAbs::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return askChange(dag, rs, decision, node, 0);
}

bool NodeDistance::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const double own = dag.value(node);
  // A distance cannot go below 0, so one within the tolerance of it is left alone.
  if (std::isnan(own) || approxEqual(own, 0, kTolerance)) return false;
  return findClosingDecision(dag, rs, decision, node);
}

bool NodeDistance::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  if (std::isnan(dag.value(node))) return false;
  const double c1 = childValue(dag, node, 0);
  const double c2 = childValue(dag, node, 1);
  // With equal children neither direction is better than the other, as moving either child can
  // open a gap.
  if (approxEqual(c1, c2, kTolerance)) return dag.findDecisionViaRandomChild(node, decision, rs);
  // The gap is widened on the side where it already lies: with children 2 and 5, first minus
  // second is -3, and taking it to -4 raises the distance from 3 to 4.
  if (c2 > c1) return findDecreasingDifference(dag, rs, decision, node);
  return findIncreasingDifference(dag, rs, decision, node);
}

bool NodeDistance::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return dag.findDecisionViaRandomChild(node, decision, rs);
}

bool NodeDivide::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  if (std::isnan(dag.value(node))) return false;
  const double c1 = childValue(dag, node, 0);
  const double c2 = childValue(dag, node, 1);
  // A divisor within the tolerance of zero counts as not positive and takes the same path as a
  // negative one.
  const bool positive = c2 > 0 && !approxEqual(c2, 0, kTolerance);
  const bool zero = approxEqual(c1, 0, kTolerance);
  // With a dividend of 0 a new divisor would leave the quotient at 0, so the dividend is asked.
  // For 6 / 3, lowering the dividend to 3 or raising the divisor to 6 takes the quotient from 2 to
  // 1, and both lower the difference of the children.
  if (positive) return zero ? askDecrease(dag, rs, decision, node, 0) : findDecreasingDifference(dag, rs, decision, node);
  return zero ? askIncrease(dag, rs, decision, node, 0) : findIncreasingDifference(dag, rs, decision, node);
}

bool NodeDivide::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  if (std::isnan(dag.value(node))) return false;
  const double c1 = childValue(dag, node, 0);
  const double c2 = childValue(dag, node, 1);
  const bool positive = c2 > 0 && !approxEqual(c2, 0, kTolerance);
  const bool zero = approxEqual(c1, 0, kTolerance);
  // The directions are the reverse of those in findDecreasingDecision: raising the dividend of 6 /
  // 3 to 9 takes the quotient from 2 to 3.
  if (positive) return zero ? askIncrease(dag, rs, decision, node, 0) : findIncreasingDifference(dag, rs, decision, node);
  return zero ? askDecrease(dag, rs, decision, node, 0) : findDecreasingDifference(dag, rs, decision, node);
}

bool NodeDivide::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const double c1 = childValue(dag, node, 0);
  const double c2 = childValue(dag, node, 1);
  if (std::isnan(dag.value(node))) {
    // The dividend is defined, so the divisor is asked, as in 0 / 0 or 5 / NaN.
    if (!std::isnan(c1)) return askChange(dag, rs, decision, node, 1);
    if (std::isnan(c2) || approxEqual(c2, 0, kTolerance)) return dag.findDecisionViaRandomChild(node, decision, rs);
    // The divisor is defined and not near zero here, so the dividend alone keeps the quotient
    // undefined.
    return askChange(dag, rs, decision, node, 0);
  }
  if (!approxEqual(c1, 0, kTolerance)) return dag.findDecisionViaRandomChild(node, decision, rs);
  // Zero divided by any non-zero number stays 0, so changing the divisor would have no effect.
  return askChange(dag, rs, decision, node, 0);
}

bool NodeRound::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  // Rounding never reverses an order, so the direction goes to the child unchanged. The node may
  // still keep its value: a child moving from 2.4 to 2.1 rounds to 2 both times.
  return askDecrease(dag, rs, decision, node, 0);
}
bool NodeRound::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return askIncrease(dag, rs, decision, node, 0);
}
bool NodeRound::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return askChange(dag, rs, decision, node, 0);
}

bool NodeFloor::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return askDecrease(dag, rs, decision, node, 0);
}
bool NodeFloor::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return askIncrease(dag, rs, decision, node, 0);
}
bool NodeFloor::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return askChange(dag, rs, decision, node, 0);
}

bool NodeCeil::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return askDecrease(dag, rs, decision, node, 0);
}
bool NodeCeil::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return askIncrease(dag, rs, decision, node, 0);
}
bool NodeCeil::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return dag.findDecisionViaRandomChild(node, decision, rs);
}

// A modulo moves monotonically with a zero dividend only: elsewhere it
// wraps, so a random child is asked.
bool NodeModulo::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  if (std::isnan(dag.value(node))) return false;
  const double c1 = childValue(dag, node, 0);
  if (std::isnan(c1) || c1 != 0) return dag.findDecisionViaRandomChild(node, decision, rs);
  return childValue(dag, node, 1) > 0 ? askDecrease(dag, rs, decision, node, 0)
                                      : askIncrease(dag, rs, decision, node, 0);
}

bool NodeModulo::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  if (std::isnan(dag.value(node))) return false;
  const double c1 = childValue(dag, node, 0);
  if (std::isnan(c1) || c1 != 0) return dag.findDecisionViaRandomChild(node, decision, rs);
  return childValue(dag, node, 1) > 0 ? askIncrease(dag, rs, decision, node, 0)
                                      : askDecrease(dag, rs, decision, node, 0);
}

bool NodeModulo::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const double c1 = childValue(dag, node, 0);
  // A zero dividend gives 0 for every valid divisor, and a NaN dividend gives NaN for every
  // divisor, so in both cases the dividend is what must change.
  if (std::isnan(c1) || c1 == 0) return askChange(dag, rs, decision, node, 0);
  return dag.findDecisionViaRandomChild(node, decision, rs);
}

bool NodeNot::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const double own = dag.value(node);
  // A defined value is 0 or 1, so 0 cannot fall any further.
  if (std::isnan(own) || own == 0) return false;
  // The node is 1 here, hence its child is 0; raising the child to 1 brings the node to 0.
  return askIncrease(dag, rs, decision, node, 0);
}

bool NodeNot::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const double own = dag.value(node);
  if (std::isnan(own) || own == 1) return false;
  // The node is 0 here, hence its child is not zero; lowering a child of 1 to 0 brings the node to
  // 1.
  return askDecrease(dag, rs, decision, node, 0);
}

bool NodeNot::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return askChange(dag, rs, decision, node, 0);
}

}  // namespace vorlan
