/*
 * Walks the graph once and rewrites distances, conditionals on a negation and powers in place, so
 * parents go on reading the same node. The walk first sets the rounding mode and resets the
 * intrinsic ranges, because the power rewrite computes and consults intervals. Distances and
 * conditionals are checked for shape alone, while a power also has to pass tests on its operands'
 * ranges and failability. New nodes are built before the old one is reset, since they read its
 * operands.
 */
#include "presolve/actions/simplifiers/LightDffSimplifier.h"

#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

bool dffIsScalar(PNode node) { return nodeValueTypeOf(node.type()) == NodeValueType::Scalar; }

// Whether x^y and exp(y * log x) agree at every point of the ranges: the
// base is at least 0, and a zero base meets neither a zero exponent (the
// power is 1, the exponential form NaN) nor, when the base may be a
// negative zero (a float), a negative exponent (the power is -inf, the
// exponential form +inf).
bool dffExpFormAgrees(DoubleInterval base, DoubleInterval exponent, bool integralBase) {
  // The tests run in order: past the next two, the base range starts at exactly 0 and reaches
  // above it, so only the behaviour at a zero base is left to decide.
  if (base.isEmpty() || exponent.isEmpty() || base.lo < 0) return false;
  if (base.lo == 0 && base.hi == 0) return false;
  if (base.lo > 0) return true;
  // With base 0 and exponent 2 both forms give 0, since exp(2 * -inf) is 0.
  if (exponent.lo > 0) return true;
  // With base 0 and exponent -1 both forms give +inf, since -1 * -inf is +inf.
  return integralBase && exponent.hi < 0;
}

}  // namespace

void LightDffSimplifier::run() {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  const std::uint32_t n = dag_->nodeCount();
  intrinsic_.reset(*dag_);
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode node = dag_->node(i);
    // Written as a negated comparison so that a NaN bound skips the node too.
    if (!(node.upper() >= node.lower())) continue;
    switch (node.type()) {
      case kind::kDistance:
        rewriteDistance(node);
        break;
      case kind::kIf:
        rewriteIf(node);
        break;
      case kind::kDoublePow:
        rewritePower(node);
        break;
      default:
        break;
    }
  }
}

void LightDffSimplifier::rewriteDistance(PNode node) {
  if (node.operandCount() != 2) return;
  const PNode a = node.operand(0);
  const PNode b = node.operand(1);
  const SubValueType s = node.subValueType() == subvalue::kFloat ? subvalue::kFloat : subvalue::kInt;
  // The sum is 1*b + (-1)*a: distance(3, 8) gives 8 - 3 = 5, and abs makes the order of a and b
  // irrelevant.
  const PNode difference = dag_->addNode(kind::kScalarSum, s);
  difference.addOperand(b);
  difference.addCoefficient(1);
  difference.addOperand(a);
  difference.addCoefficient(-1);
  resetNodeWith(node, kind::kAbs, s, [&] { node.addOperand(difference); });
}

void LightDffSimplifier::rewriteIf(PNode node) {
  if (node.operandCount() != 3) return;
  const PNode condition = node.operand(0);
  if (condition.type() != kind::kNot || condition.operandCount() != 1) return;
  const PNode inner = condition.operand(0);
  const PNode whenTrue = node.operand(1);
  const PNode whenFalse = node.operand(2);
  // The three operands were read into locals above, because clearing the list loses them. A double
  // negation loses one level here, as the node is visited once.
  node.clearOperands();
  node.addOperands(std::vector<PNode>{inner, whenFalse, whenTrue});
}

void LightDffSimplifier::rewritePower(PNode node) {
  if (node.operandCount() != 2) return;
  const PNode x = node.operand(0);
  const PNode y = node.operand(1);
  if (!dffIsScalar(x) || !dffIsScalar(y)) return;
  const DoubleInterval yBounds = intrinsic_.of(y);
  if (yBounds.lo == 0 && yBounds.hi == 0) {
    // x^0 is 1 for every x, but a failing operand makes the power fail.
    if (x.isFailable() || y.isFailable()) return;
    node.resetToFloatConstant(subvalue::kBool, 1);
    return;
  }
  // Tested after the zero case, so a constant exponent 0 still folds to 1 while x^2 stays a power.
  if (y.type() == kind::kConstant) return;
  if (x.subValueType() == subvalue::kBool && y.subValueType() == subvalue::kBool) {
    // Over 0 and 1 a power is 0 only for 0^1, which is exactly when or(x, not(y)) is 0.
    const PNode negation = dag_->addNode(kind::kNot, subvalue::kBool);
    negation.addOperand(y);
    const DoubleInterval yStored = y.getBounds();
    // The range of not(y) is 1 - y: y in [0, 1] gives [0, 1], and y fixed at 1 gives [0, 0].
    negation.intersectBoundsTyped(addDoubleIntervals({1, 1}, {-yStored.hi, -yStored.lo}));
    resetNodeWith(node, kind::kOr, subvalue::kBool, [&] { node.addOperands(std::vector<PNode>{x, negation}); });
    return;
  }
  const DoubleInterval xBounds = intrinsic_.of(x);
  if (!dffExpFormAgrees(xBounds, yBounds, x.subValueType() != subvalue::kFloat)) return;
  if (multiplyDoubleIntervals(xBounds, yBounds).isEmpty()) return;
  const PNode logarithm = dag_->addNode(kind::kDoubleLog, subvalue::kFloat);
  logarithm.addOperand(x);
  // The intrinsic ranges decided whether to rewrite; the stored bounds serve only to narrow the
  // new nodes.
  logarithm.intersectBoundsTyped(logInterval(x.getBounds()));
  const PNode product = dag_->addNode(kind::kProduct, subvalue::kFloat);
  // The product's own constant factor is 1, so its value is y * log x and nothing more.
  dag_->setValue(product.index, 1);
  product.addOperands(std::vector<PNode>{y, logarithm});
  product.intersectBoundsTyped(multiplyDoubleIntervals(logarithm.getBounds(), y.getBounds()));
  resetNodeWith(node, kind::kDoubleExp, subvalue::kFloat, [&] { node.addOperand(product); });
}

}  // namespace vorlan
