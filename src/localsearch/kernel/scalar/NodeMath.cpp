/*
 * Evaluates square root, logarithm, exponential, cosine, sine, tangent, power and piecewise-linear
 * nodes, and steers the local search towards decisions that may move their values. The finders
 * hold no search of their own: they choose a child and a direction and pass the question down
 * through the Dag, sharing one random state. Each value formula is written once and used both for
 * the Dag's tentative values and for steps of compiled functions, so the two ways of evaluating
 * agree. checkChildren establishes what evaluation relies on, above all the two constant arrays of
 * equal length, with at least two elements, of the piecewise node.
 */
#include "localsearch/kernel/scalar/NodeMath.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/DifferenceFinders.h"
#include "localsearch/kernel/scalar/DoubleOperand.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagStep.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

using numeric_constants::kNaN;

// The checks of the one-child functions.
void checkOneScalarChild(const Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  checkChildCount(kernel, node, 1, " must have exactly one child.");
  checkScalarChildren(kernel, node, "Child of ", " must have an integer or double domain.");
}

// Two node kinds count as constant arrays; the piecewise node reads the coefficients of either in
// the same way.
bool isConstArray(const KernelDag& kernel, NodeIndex node) noexcept {
  return kernel.kind[node] == kind::kConstArray || kernel.kind[node] == kind::kCompactArray;
}

// Every function here computes in the double domain: its operands are read
// as doubles.
double childTValue(const Dag& dag, NodeIndex node, std::uint32_t position) {
  return doubleOperandTValue(dag, dag.kernel().child(node, position));
}

constexpr double kZeroTolerance = 1e-6;  // a log argument this close to 0 is not negative

enum class Direction { Decrease, Increase, Change };

// The Dag's finders take the decision before the random state, the reverse of the handlers'
// finders in this file. Change leaves the switch and shares the final return, so the function
// returns a value on every path.
bool ask(Dag& dag, NodeIndex child, Direction direction, std::uint32_t& randomState, NodeIndex& decision) {
  switch (direction) {
    case Direction::Decrease: return dag.findDecreasingDecision(child, decision, randomState);
    case Direction::Increase: return dag.findIncreasingDecision(child, decision, randomState);
    case Direction::Change: break;
  }
  return dag.findChangingDecision(child, decision, randomState);
}

// A one-child function asks its argument to move in `direction`, unless its
// own value is undefined.
bool askArgumentUnlessNaN(Dag& dag, NodeIndex node, Direction direction, std::uint32_t& randomState,
                          NodeIndex& decision) {
  // An undefined value has no lower or higher neighbour to aim for, so a directed question is
  // refused before any random number is drawn.
  if (std::isnan(dag.value(node))) return false;
  return ask(dag, dag.kernel().child(node, 0), direction, randomState, decision);
}

// Has no NaN test on purpose of its callers: a change of the argument is still worth asking for
// when the value is undefined, since it may bring the argument back into the domain, as for the
// square root of -1.
bool askArgument(Dag& dag, NodeIndex node, Direction direction, std::uint32_t& randomState, NodeIndex& decision) {
  return ask(dag, dag.kernel().child(node, 0), direction, randomState, decision);
}

// The power's move toward a lower (`lower`) or higher value: on a random bit
// the exponent, when it can move the way the base's side of 1 calls for;
// else the base.
bool powTowards(Dag& dag, NodeIndex node, bool lower, std::uint32_t& randomState, NodeIndex& decision) {
  if (std::isnan(dag.value(node))) return false;
  const KernelDag& kernel = dag.kernel();
  const NodeIndex base = kernel.child(node, 0);
  const NodeIndex exponent = kernel.child(node, 1);
  // On a 0 bit the exponent is not considered at all and control goes straight to the base.
  if (drawRandomBit(randomState)) {
    const double c = dag.value(base);
    // A base of at least 1 grows with the exponent, a smaller one shrinks.
    if (c >= 1) {
      // Lowering 2^3 = 8 asks the exponent to decrease, as 2^2 = 4. Once the exponent is asked,
      // its answer is final: a false is returned without trying the base.
      if (lower && !isAtLowerBound(dag, exponent)) return ask(dag, exponent, Direction::Decrease, randomState, decision);
      // Base 1 also lands in this branch, although its power stays 1 whatever the finite exponent.
      if (!lower && !isAtUpperBound(dag, exponent)) return ask(dag, exponent, Direction::Increase, randomState, decision);
    } else if (c < 1) {
      // For a base between 0 and 1 the directions swap: lowering 0.5^3 = 0.125 asks the exponent
      // to increase, as 0.5^4 = 0.0625.
      if (lower && !isAtUpperBound(dag, exponent)) return ask(dag, exponent, Direction::Increase, randomState, decision);
      if (!lower && !isAtLowerBound(dag, exponent)) return ask(dag, exponent, Direction::Decrease, randomState, decision);
    }
  }
  // Reached on a 0 bit or when the exponent already sits at the bound it would have to cross. A
  // base at its own bound gives false without being asked.
  if (lower) return !isAtLowerBound(dag, base) && ask(dag, base, Direction::Decrease, randomState, decision);
  return !isAtUpperBound(dag, base) && ask(dag, base, Direction::Increase, randomState, decision);
}

}  // namespace

double piecewiseLinearValue(std::span<const double> xs, std::span<const double> ys, double a) noexcept {
  if (std::isnan(a)) return kNaN;
  std::size_t lo = 0;
  // With the required minimum of two points hi starts at 1 or more; for exactly two points the
  // loop does not run and the only piece is used.
  std::size_t hi = xs.size() - 1;
  // The search settles on the last of equal breakpoints, so a jump takes
  // the value of its right-hand piece.
  while (hi - lo > 1) {
    // With xs = 0, 1, 1, 2 and a = 1, mid is 1 and then 2, and lo moves there each time. The
    // search ends with lo = 2 and hi = 3, so the result is ys[2], the right-hand value of the
    // jump.
    const std::size_t mid = (lo + hi) / 2;
    if (xs[mid] <= a) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // The upper end is tested first so that a jump at the very last breakpoint also gives the later
  // ordinate: for xs = 0, 1, 1 and a = 1 the result is ys[2].
  if (a == xs[hi]) return ys[hi];
  if (a == xs[lo]) return ys[lo];
  // The division cannot be by zero: if both breakpoints were equal, an argument between them would
  // equal both and have returned above. Example: through (0, 0) and (10, 5), a = 4 gives 5 * 4 /
  // 10 + 0 = 2.
  if (xs[lo] <= a && a <= xs[hi]) return (ys[hi] - ys[lo]) * (a - xs[lo]) / (xs[hi] - xs[lo]) + ys[lo];
  // An argument outside the breakpoints ends the search in the first or last piece and fails the
  // range test; nothing is extrapolated.
  return kNaN;
}

void NodeSqrt::checkChildren(const Dag& dag, NodeIndex node) const { checkOneScalarChild(dag, node); }
void NodeLog::checkChildren(const Dag& dag, NodeIndex node) const { checkOneScalarChild(dag, node); }
void NodeExp::checkChildren(const Dag& dag, NodeIndex node) const { checkOneScalarChild(dag, node); }
void NodeCos::checkChildren(const Dag& dag, NodeIndex node) const { checkOneScalarChild(dag, node); }
void NodeSin::checkChildren(const Dag& dag, NodeIndex node) const { checkOneScalarChild(dag, node); }
void NodeTan::checkChildren(const Dag& dag, NodeIndex node) const { checkOneScalarChild(dag, node); }

// Only the base is checked: the exponent may be any node.
void NodePow::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& kernel = dag.kernel();
  checkChildCount(kernel, node, 2, " must have exactly two children.");
  if (!isScalar(kernel, kernel.child(node, 0))) {
    throwChildError(kernel, node, "Child of ", " must have an integer or double domain.");
  }
}

void NodePiecewise::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& kernel = dag.kernel();
  checkChildCount(kernel, node, 3, " must have exactly three children.");
  const NodeIndex xs = kernel.child(node, 0);
  const NodeIndex ys = kernel.child(node, 1);
  if (!isScalar(kernel, kernel.child(node, 2))) {
    throwChildError(kernel, node, "Child #3 of  ", " must have an integer or double domain.");
  }
  // Both kinds are confirmed before coefficientsOf is called on either node below.
  if (!isConstArray(kernel, xs)) throwChildError(kernel, node, "Child #1 of ", " must be a const array.");
  if (!isConstArray(kernel, ys)) throwChildError(kernel, node, "Child #2 of ", " must be a const array.");
  const std::size_t n = kernel.coefficientsOf(xs).size();
  if (kernel.coefficientsOf(ys).size() != n) {
    throwChildError(kernel, node, "Children #1 and #2 of ", " must be arrays of same length.");
  }
  // Testing one length is enough here, since both are known to be equal. piecewiseLinearValue
  // needs two points to form a piece.
  if (n < 2) throwChildError(kernel, node, "Children #1 and #2 of ", " must contain at least two elements.");
}

// The square root grows with its argument, so a question about the node becomes the same question
// about the child.
bool NodeSqrt::findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return askArgumentUnlessNaN(dag, node, Direction::Decrease, randomState, decision);
}
bool NodeSqrt::findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return askArgumentUnlessNaN(dag, node, Direction::Increase, randomState, decision);
}
// Asked even when the value is NaN, unlike the directed finders above.
bool NodeSqrt::findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return askArgument(dag, node, Direction::Change, randomState, decision);
}

bool NodeLog::findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return askArgumentUnlessNaN(dag, node, Direction::Decrease, randomState, decision);
}
bool NodeLog::findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return askArgumentUnlessNaN(dag, node, Direction::Increase, randomState, decision);
}
// A clearly negative argument is outside the domain: only raising it helps.
bool NodeLog::findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  // Reads the argument's tentative value. An argument of -0.5 is asked to increase; -1e-9 counts
  // as zero and is asked only to change, and so is a NaN argument.
  const double x = childTValue(dag, node, 0);
  const bool negative = !std::isnan(x) && x < 0 && !approxEqual(x, 0, kZeroTolerance);
  return askArgument(dag, node, negative ? Direction::Increase : Direction::Change, randomState, decision);
}

// The exponential also grows with its argument, so directions pass through unchanged.
bool NodeExp::findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return askArgumentUnlessNaN(dag, node, Direction::Decrease, randomState, decision);
}
bool NodeExp::findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return askArgumentUnlessNaN(dag, node, Direction::Increase, randomState, decision);
}
bool NodeExp::findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return askArgument(dag, node, Direction::Change, randomState, decision);
}

// The slope of the cosine changes sign, so no direction can be passed on: around 1 it falls as the
// argument grows, around 4 it rises. Both directed questions become a request for any change, and
// the move found may go either way.
bool NodeCos::findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return askArgumentUnlessNaN(dag, node, Direction::Change, randomState, decision);
}
bool NodeCos::findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return askArgumentUnlessNaN(dag, node, Direction::Change, randomState, decision);
}
bool NodeCos::findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return askArgument(dag, node, Direction::Change, randomState, decision);
}

// As for the cosine: the sine rises around 1 and falls around 2, so only a change is requested.
bool NodeSin::findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return askArgumentUnlessNaN(dag, node, Direction::Change, randomState, decision);
}
bool NodeSin::findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return askArgumentUnlessNaN(dag, node, Direction::Change, randomState, decision);
}
bool NodeSin::findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return askArgument(dag, node, Direction::Change, randomState, decision);
}

bool NodeTan::findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return askArgumentUnlessNaN(dag, node, Direction::Change, randomState, decision);
}
bool NodeTan::findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return askArgumentUnlessNaN(dag, node, Direction::Change, randomState, decision);
}
bool NodeTan::findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return askArgument(dag, node, Direction::Change, randomState, decision);
}

// Both directed finders share powTowards and differ only in the flag.
bool NodePow::findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return powTowards(dag, node, true, randomState, decision);
}
bool NodePow::findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  return powTowards(dag, node, false, randomState, decision);
}
bool NodePow::findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  const NodeIndex base = kernel.child(node, 0);
  const NodeIndex exponent = kernel.child(node, 1);
  // The bit is drawn before the fixed test, so the random state advances even for a fixed base. A
  // 1 bit picks the base if it can move; otherwise the exponent is asked. With a 0 bit and a fixed
  // exponent the answer is false, so a false from one draw does not prove that the node cannot
  // change.
  if (drawRandomBit(randomState) && !kernel.isFixed(base)) return ask(dag, base, Direction::Change, randomState, decision);
  return !kernel.isFixed(exponent) && ask(dag, exponent, Direction::Change, randomState, decision);
}

// These bodies look alike but cannot be merged into a common base: the static type of *this
// selects the visitor's overload.
void NodeSqrt::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeLog::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeExp::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeCos::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeSin::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeTan::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodePow::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodePiecewise::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

namespace {

// Each value is written once over an operand reader x (x(p): the value of
// child p), for the Dag and for the evaluation step alike.
template <class X>
double mathOperand(const KernelDag& k, NodeIndex node, const X& x, std::uint32_t p) {
  // The conversion to double goes through this one place for the formulas below, whichever reader
  // x supplies the raw value.
  return asDoubleOperand(k, k.child(node, p), x(p));
}

// A negative argument gives NaN, which the directed finders above treat as undefined.
template <class X>
double sqrtValue(const KernelDag& k, NodeIndex node, const X& x) { return std::sqrt(mathOperand(k, node, x, 0)); }
// log(0) is minus infinity and a negative argument gives NaN; only the NaN blocks the directed
// finders.
template <class X>
double logValue(const KernelDag& k, NodeIndex node, const X& x) { return std::log(mathOperand(k, node, x, 0)); }
// Large arguments overflow to infinity without an error: exp(710) is already infinite in double
// arithmetic.
template <class X>
double expValue(const KernelDag& k, NodeIndex node, const X& x) { return std::exp(mathOperand(k, node, x, 0)); }
// The argument is in radians, as for the sine and the tangent; an infinite one gives NaN.
template <class X>
double cosValue(const KernelDag& k, NodeIndex node, const X& x) { return std::cos(mathOperand(k, node, x, 0)); }
template <class X>
double sinValue(const KernelDag& k, NodeIndex node, const X& x) { return std::sin(mathOperand(k, node, x, 0)); }
template <class X>
double tanValue(const KernelDag& k, NodeIndex node, const X& x) { return std::tan(mathOperand(k, node, x, 0)); }

// An undefined base or exponent leaves the power undefined, also where the
// C library gives 1 (pow(NaN, 0), pow(1, NaN)).
template <class X>
double powValue(const KernelDag& k, NodeIndex node, const X& x) {
  const double a = mathOperand(k, node, x, 0);
  const double b = mathOperand(k, node, x, 1);
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  // Squares take the plain product, so (-3)^2 is 9 without a library call. Other cases follow
  // std::pow: a negative finite base with a non-integer exponent gives NaN, and 0 to the power -1
  // gives infinity.
  return b == 2 ? a * a : std::pow(a, b);
}

// The argument is the piecewise node's third child, whose step reads it as
// its only input.
double piecewiseAt(const KernelDag& k, NodeIndex node, double argument) {
  // The argument is passed in raw and converted here, so the Dag and the step evaluation share one
  // conversion.
  return piecewiseLinearValue(k.coefficientsOf(k.child(node, 0)), k.coefficientsOf(k.child(node, 1)),
                              asDoubleOperand(k, k.child(node, 2), argument));
}

void piecewiseStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  // Slot 0 is the argument and slot 1 the output, matching the single input that registerInSubDag
  // registers, even though the node has three children.
  slots[1].scalarCell() = piecewiseAt(*frame.model, node, slots[0].scalar());
}

}  // namespace

// Defines both evaluation methods of a class from one formula: computeTValue instantiates it with
// a reader over the Dag, registerInSubDag with a reader over slots. A correction to a formula
// therefore reaches both.
#define VORLAN_MATH_VALUE(Class, value)                                                              \
  double Class::computeTValue(Dag& dag, NodeIndex node) {                                            \
    return value(dag.kernel(), node, DagOperands{dag, node});                                        \
  }                                                                                                  \
  void Class::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) { \
    registerScalarStep(kernel, node, compiler, scalarStep<value<SlotOperands>>);                     \
  }

// A new function of this form needs its value template above and a line here; NodePiecewise stays
// outside because its step takes only one of its children as input.
VORLAN_MATH_VALUE(NodeSqrt, sqrtValue)
VORLAN_MATH_VALUE(NodeLog, logValue)
VORLAN_MATH_VALUE(NodeExp, expValue)
VORLAN_MATH_VALUE(NodeCos, cosValue)
VORLAN_MATH_VALUE(NodeSin, sinValue)
VORLAN_MATH_VALUE(NodeTan, tanValue)
VORLAN_MATH_VALUE(NodePow, powValue)

#undef VORLAN_MATH_VALUE

// The abscissas and ordinates are read from the model; only the argument
// is an input.
void NodePiecewise::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  // Input before output: this order gives the argument slot 0 and the result slot 1 in
  // piecewiseStep.
  compiler.beginStep(node, piecewiseStep);
  compiler.registerNode(kernel.child(node, 2));
  compiler.registerScalarOutput(node);
}

double NodePiecewise::computeTValue(Dag& dag, NodeIndex node) {
  // Takes the raw tentative value and not childTValue, because piecewiseAt does the conversion to
  // double itself.
  return piecewiseAt(dag.kernel(), node, dag.tValue(dag.kernel().child(node, 2)));
}

}  // namespace vorlan
