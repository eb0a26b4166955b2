/*
 * Evaluates the scalar nodes if, abs, distance, divide, round, floor, ceil, modulo and not, and
 * steers the local search through them. checkChildren rejects a malformed node by throwing;
 * computeTValue reads the children's tentative values and returns the node's own, with NaN
 * standing for undefined. The finders work from committed values instead: they pick a child and a
 * direction meant to move the node as wanted, and pass the request down through the Dag. They
 * return false when there is nothing to ask for, and the random state rs travels by reference
 * through the whole descent.
 */
#include "localsearch/kernel/NodeArithmetic.h"

#include <cmath>
#include <limits>

#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/ChildChecks.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/DifferenceFinders.h"
#include "localsearch/kernel/DoubleOperand.h"
#include "localsearch/kernel/NodeVisitor.h"

namespace vorlan {

namespace {

using numeric_constants::kNaN;
// Slack for the rounding nodes and for the finders' comparisons: a value this close to an integer
// is taken as that integer, and two values this close count as equal.
constexpr double kTolerance = 1e-6;
using numeric_constants::kTwoPow63;

// Committed value, read by the finders. computeTValue has to use the tentative readers below, or
// it would miss the move being evaluated.
double childValue(const Dag& dag, NodeIndex node, std::uint32_t position) {
  return dag.value(dag.kernel().child(node, position));
}

double childTValue(const Dag& dag, NodeIndex node, std::uint32_t position) {
  return dag.tValue(dag.kernel().child(node, position));
}

// The child's tentative value as a double operand.
double childDoubleTValue(const Dag& dag, NodeIndex node, std::uint32_t position) {
  return doubleOperandTValue(dag, dag.kernel().child(node, position));
}

// The child's tentative value as an operand of the node: a double operand
// when the node is double-valued, else as held (an integer node keeps the
// integer infinities).
double childOperandTValue(const Dag& dag, NodeIndex node, std::uint32_t position) {
  return isDoubleValued(dag.kernel(), node) ? childDoubleTValue(dag, node, position) : childTValue(dag, node, position);
}

// A rounded value as an integer value: NaN beyond the int64 range, and +0
// for a zero of either sign.
double inIntegerRange(double r) noexcept {
  // Both ends are excluded, so a result of exactly -2^63 is undefined too, as are the infinities.
  if (std::isnan(r) || r <= -kTwoPow63 || r >= kTwoPow63) return kNaN;
  // Adding +0 turns -0 into +0 and changes no other value: the ceil of -0.3 is -0 and comes back
  // as 0.
  return r + 0.0;
}

// A condition selects its first branch when it truncates to non-zero
// (values beyond the int64 range included).
bool truncatesToNonZero(double x) noexcept { return std::fabs(x) >= 1; }

// The three ask helpers turn a child position into a node index and hand the request to that
// child; its answer becomes the finder's answer.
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

// Function bodies are not compiled by this kernel yet (the factory rejects
// function kinds), so the operators register no step.
#define VORLAN_NO_SUBDAG_STEP(Class) \
  void Class::registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionBuilder&) {} \
  void Class::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

// Each line defines two members: an empty registerInSubDag, so the class adds nothing to a
// compiled function body, and an accept that passes *this with its concrete class to the visitor.
// A new operator class in this family needs its own line here.
VORLAN_NO_SUBDAG_STEP(NodeIf)
VORLAN_NO_SUBDAG_STEP(NodeAbs)
VORLAN_NO_SUBDAG_STEP(NodeDistance)
VORLAN_NO_SUBDAG_STEP(NodeDivide)
VORLAN_NO_SUBDAG_STEP(NodeRound)
VORLAN_NO_SUBDAG_STEP(NodeFloor)
VORLAN_NO_SUBDAG_STEP(NodeCeil)
VORLAN_NO_SUBDAG_STEP(NodeModulo)
VORLAN_NO_SUBDAG_STEP(NodeNot)

#undef VORLAN_NO_SUBDAG_STEP

// --- child checks ---

void NodeIf::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  // The count comes first: child() indexes straight into the shared children column, so asking for
  // a missing child would read into another node's row.
  checkChildCount(k, node, 3, " must have exactly three children.");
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

// Shared by round, floor and ceil, which take the same single scalar child.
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
  // Integer children are required because computeTValue converts both operands to int64 for the %
  // operator.
  checkIntegerChildren(dag.kernel(), node, "Children of  ", " must have an integer domain.");
}

void NodeNot::checkChildren(const Dag& dag, NodeIndex node) const {
  checkChildCount(dag.kernel(), node, 1, " must have exactly one child.");
  checkIntegerChildren(dag.kernel(), node, "Child of  ", " must have an integer domain.");
}

// --- values ---

double NodeIf::computeTValue(Dag& dag, NodeIndex node) {
  const double x = childTValue(dag, node, 0);
  if (std::isnan(x)) return kNaN;
  // The branch that is not selected is not read, so an undefined value there does no harm: if(1,
  // 4, NaN) is 4.
  return childOperandTValue(dag, node, truncatesToNonZero(x) ? 1 : 2);
}

// fabs keeps NaN, so an undefined child gives an undefined result without a test.
double NodeAbs::computeTValue(Dag& dag, NodeIndex node) { return std::fabs(childOperandTValue(dag, node, 0)); }

// An integer distance is the model's, on the children read back as
// value-space integers.
double NodeDistance::computeTValue(Dag& dag, NodeIndex node) {
  if (isDoubleValued(dag.kernel(), node)) {
    // The order of the operands does not matter under fabs, and NaN on either side carries
    // through.
    return std::fabs(childDoubleTValue(dag, node, 1) - childDoubleTValue(dag, node, 0));
  }
  const std::int64_t a = toInt64Saturated(childTValue(dag, node, 0));
  const std::int64_t b = toInt64Saturated(childTValue(dag, node, 1));
  return int64ToDouble(distanceInt64Saturated(a, b));
}

double NodeDivide::computeTValue(Dag& dag, NodeIndex node) {
  // Nothing is tested here: under IEEE arithmetic 1 / 0 gives infinity, while 0 / 0 and an
  // undefined operand give NaN.
  return childDoubleTValue(dag, node, 0) / childDoubleTValue(dag, node, 1);
}

double NodeRound::computeTValue(Dag& dag, NodeIndex node) {
  // Adding a half and taking the floor sends halves upward: 2.5 gives 3 and -2.5 gives -2. With
  // the tolerance on top, 2.4999995 becomes 3.0000005 and gives 3 as well.
  const double a = childDoubleTValue(dag, node, 0) + 0.5;
  if (std::isnan(a)) return kNaN;
  return inIntegerRange(std::floor(a + kTolerance));
}

double NodeFloor::computeTValue(Dag& dag, NodeIndex node) {
  // The tolerance lifts values just under an integer: 2.9999995 gives 3, while 2.9 still gives 2.
  // NaN passes through floor and is returned by inIntegerRange.
  return inIntegerRange(std::floor(childDoubleTValue(dag, node, 0) + kTolerance));
}

double NodeCeil::computeTValue(Dag& dag, NodeIndex node) {
  // Mirror image of the floor, so the tolerance is subtracted: 3.0000005 gives 3, while 3.1 gives
  // 4.
  return inIntegerRange(std::ceil(childDoubleTValue(dag, node, 0) - kTolerance));
}

double NodeModulo::computeTValue(Dag& dag, NodeIndex node) {
  const double x = childTValue(dag, node, 0);
  const double y = childTValue(dag, node, 1);
  if (std::isnan(x) || std::isnan(y) || y == 0) return kNaN;
  const std::int64_t d = toInt64Saturated(x);
  const std::int64_t c = toInt64Saturated(y);
  // The divisor is tested again after the conversion, since % by zero is undefined behaviour in
  // C++. The integer mark for an undefined value must not enter the arithmetic either.
  if (d == kIntUndefined || c == 0 || c == kIntUndefined) return kNaN;
  // The remainder takes the sign of the dividend: 7 % 3 is 1, -7 % 3 is -1 and 7 % -3 is 1.
  return int64ToDouble(d % c);
}

double NodeNot::computeTValue(Dag& dag, NodeIndex node) {
  const double x = childTValue(dag, node, 0);
  // Without this test NaN == 0 would be false and an undefined child would give 0.
  if (std::isnan(x)) return kNaN;
  return x == 0 ? 1 : 0;
}

// --- finders (own and children's values: the committed ones) ---

namespace {

// The branches of an if node: s is the one the condition selects, o the
// other.
struct Branches {
  // Child positions, 1 or 2, and not node indices; position 0 is the condition.
  std::uint32_t selected;
  std::uint32_t other;
};

Branches branchesOf(bool selectsFirst) {
  return selectsFirst ? Branches{1, 2} : Branches{2, 1};
}

// Flips the condition of an if node.
bool flipCondition(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  // A condition at 0 has to rise to select the other branch, and one at 1 has to fall.
  if (childValue(dag, node, 0) != 1) return askIncrease(dag, rs, decision, node, 0);
  return askDecrease(dag, rs, decision, node, 0);
}

// Moves the if node's value down (downward) or up: through the selected
// branch, or by switching to the other branch where that helps.
bool findIfMove(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node, bool downward) {
  const KernelDag& k = dag.kernel();
  const double own = dag.value(node);
  // An undefined value has no direction to move in, and a node already at the bound it is asked to
  // move towards has no room left.
  if (std::isnan(own) || approxEqual(own, downward ? k.minBound[node] : k.maxBound[node], kTolerance)) return false;
  const double cond = childValue(dag, node, 0);
  const Branches b = branchesOf(cond == 1);
  const double vs = childValue(dag, node, b.selected);
  const double vo = childValue(dag, node, b.other);
  // A switch helps only when the condition is free and the other branch is better by more than the
  // tolerance. Going down with 5 selected, another branch at 3 qualifies; one at 8 does not, nor
  // does NaN, since both comparisons are false for it.
  const bool better = downward ? vo < vs : vo > vs;
  const bool switchHelps = !k.isFixed(k.child(node, 0)) && better && !approxEqual(vo, vs, kTolerance);
  const NodeIndex s = k.child(node, b.selected);
  const bool atBound = downward ? isAtLowerBound(dag, s) : isAtUpperBound(dag, s);
  if (atBound) {
    // The selected branch can go no further, so the switch is the only way left.
    if (!switchHelps) return false;
  } else if (!switchHelps || drawRandomBit(rs)) {
    // Reached when a switch does not help, or when both ways are open and the random bit picks
    // this one. The bit is drawn only in the second case, so the number of draws depends on the
    // state of the node.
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
  // While the condition is undefined the node is undefined whatever the branches hold, so changing
  // a branch would achieve nothing.
  if (std::isnan(cond)) return askChange(dag, rs, decision, node, 0);
  const Branches b = branchesOf(truncatesToNonZero(cond));
  const double vs = childValue(dag, node, b.selected);
  const double vo = childValue(dag, node, b.other);
  const bool conditionFixed = k.isFixed(k.child(node, 0));
  const bool canSwitch = !conditionFixed && !approxEqual(vo, vs, kTolerance);
  // Position 0 is the condition, so a target left at 0 means a switch of branch.
  std::uint32_t target = 0;
  if (std::isnan(vs)) {
    // An undefined selected branch can be repaired or left behind; with a fixed condition only the
    // repair remains.
    target = conditionFixed || drawRandomBit(rs) ? b.selected : 0;
  } else if (!k.isFixed(k.child(node, b.selected))) {
    // Without a useful switch the free branch is the only candidate and no bit is drawn.
    target = !canSwitch || drawRandomBit(rs) ? b.selected : 0;
  } else if (!canSwitch) {
    // The branch is fixed and a switch would not change the value. When a switch would, this test
    // fails and the target stays at the condition.
    return false;
  }
  return askChange(dag, rs, decision, node, target);
}

bool NodeAbs::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const double c = childValue(dag, node, 0);
  // Zero is the lowest absolute value, so there is nothing below it to look for.
  if (std::isnan(dag.value(node)) || c == 0) return false;
  // The child moves towards zero: 3 is asked to decrease, -3 to increase.
  return c > 0 ? askDecrease(dag, rs, decision, node, 0) : askIncrease(dag, rs, decision, node, 0);
}

bool NodeAbs::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  if (std::isnan(dag.value(node))) return false;
  // The child moves away from zero: 3 is asked to increase, -3 to decrease. From 0 either
  // direction would raise the absolute value, and the code asks for a decrease.
  return childValue(dag, node, 0) > 0 ? askIncrease(dag, rs, decision, node, 0)
                                      : askDecrease(dag, rs, decision, node, 0);
}

bool NodeAbs::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return askChange(dag, rs, decision, node, 0);
}

bool NodeDistance::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const double own = dag.value(node);
  // A distance cannot go below 0, so equal children end the descent here.
  if (std::isnan(own) || approxEqual(own, 0, kTolerance)) return false;
  return findClosingDecision(dag, rs, decision, node);
}

bool NodeDistance::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  if (std::isnan(dag.value(node))) return false;
  const double c1 = childValue(dag, node, 0);
  const double c2 = childValue(dag, node, 1);
  // Equal children have no order to widen; moving either one in either direction separates them.
  if (approxEqual(c1, c2, kTolerance)) return dag.findDecisionViaRandomChild(node, decision, rs);
  // The difference is child 0 minus child 1. With 2 and 5 it is -3, and lowering it to -4 widens
  // the distance to 4; with 5 and 2 it has to rise instead.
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
  const bool positive = c2 > 0 && !approxEqual(c2, 0, kTolerance);
  // A zero numerator keeps the quotient at 0 for every non-zero divisor, so in that case only
  // child 0 is asked.
  const bool zero = approxEqual(c1, 0, kTolerance);
  if (positive) return zero ? askDecrease(dag, rs, decision, node, 0) : findDecreasingDifference(dag, rs, decision, node);
  return zero ? askIncrease(dag, rs, decision, node, 0) : findIncreasingDifference(dag, rs, decision, node);
}

bool NodeDivide::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  if (std::isnan(dag.value(node))) return false;
  const double c1 = childValue(dag, node, 0);
  const double c2 = childValue(dag, node, 1);
  const bool positive = c2 > 0 && !approxEqual(c2, 0, kTolerance);
  // As in the decreasing finder, a zero numerator leaves child 0 as the only useful request: 0 / 2
  // rises when the numerator rises.
  const bool zero = approxEqual(c1, 0, kTolerance);
  if (positive) return zero ? askIncrease(dag, rs, decision, node, 0) : findIncreasingDifference(dag, rs, decision, node);
  return zero ? askDecrease(dag, rs, decision, node, 0) : findDecreasingDifference(dag, rs, decision, node);
}

bool NodeDivide::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const double c1 = childValue(dag, node, 0);
  const double c2 = childValue(dag, node, 1);
  if (std::isnan(dag.value(node))) {
    // The numerator is defined, so the divisor is asked, as for 0 / 0.
    if (!std::isnan(c1)) return askChange(dag, rs, decision, node, 1);
    // The numerator is undefined and the divisor is undefined or near zero, so a change to either
    // child may be needed.
    if (std::isnan(c2) || approxEqual(c2, 0, kTolerance)) return dag.findDecisionViaRandomChild(node, decision, rs);
    // The divisor is usable here, which leaves the undefined numerator as the obstacle.
    return askChange(dag, rs, decision, node, 0);
  }
  // With a numerator of 0 a new divisor would leave the quotient at 0, so the random choice is
  // limited to non-zero numerators.
  if (!approxEqual(c1, 0, kTolerance)) return dag.findDecisionViaRandomChild(node, decision, rs);
  return askChange(dag, rs, decision, node, 0);
}

bool NodeRound::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  // Rounding preserves order, so the request goes down with its direction unchanged, and the same
  // holds for floor and ceil. The child's move may be too small to show: 2.1 and 1.9 both round to
  // 2.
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
  // A ceil has one child, so the random choice can only fall on child 0.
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
  // 0 % c is 0 for every non-zero c, and an undefined dividend makes the result undefined for
  // every divisor, so in both cases only the dividend is worth changing.
  if (std::isnan(c1) || c1 == 0) return askChange(dag, rs, decision, node, 0);
  return dag.findDecisionViaRandomChild(node, decision, rs);
}

bool NodeNot::findDecreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const double own = dag.value(node);
  // The result is 0 or 1, so 0 cannot decrease. A result of 1 means the child is 0, and it has to
  // leave 0 for the result to fall.
  if (std::isnan(own) || own == 0) return false;
  return askIncrease(dag, rs, decision, node, 0);
}

bool NodeNot::findIncreasingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  const double own = dag.value(node);
  // 1 is the highest value a negation takes.
  if (std::isnan(own) || own == 1) return false;
  return askDecrease(dag, rs, decision, node, 0);
}

bool NodeNot::findChangingDecision(Dag& dag, std::uint32_t& rs, NodeIndex& decision, NodeIndex node) {
  return askChange(dag, rs, decision, node, 0);
}

}  // namespace vorlan
