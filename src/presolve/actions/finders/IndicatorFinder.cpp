/*
 * Turns a required or/if gate around a comparison with a constant into one comparison against a
 * linear bound in the indicator. The run has two phases: find collects every match while the graph
 * is untouched, then each match goes to the integer or the float rewrite. Both rewrites take the
 * released end of the bound from intrinsic_, build a new scalar_sum node for the bound and turn
 * the gate node itself into the comparison. A rewrite that can't be exact returns before it
 * touches the graph.
 */
#include "presolve/actions/finders/IndicatorFinder.h"

#include <cmath>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

// Integers of larger magnitude are not all doubles.
constexpr std::int64_t kIndicatorExactLimit = std::int64_t{1} << 53;

bool indicatorIsScalar(PNode node) { return nodeValueTypeOf(node.type()) == NodeValueType::Scalar; }

// Float nodes are refused outright; for the others both ends of the range must be exactly 1, so
// [0, 1] does not count.
bool indicatorFixedToOne(PNode node) {
  if (node.subValueType() == subvalue::kFloat) return false;
  const Int64Interval b = toIntInterval(node.getBounds());
  return b.lo == 1 && b.hi == 1;
}

// A constraint qualifies even if it is failable, whereas a node that is merely fixed to 1 must
// also be unable to fail.
bool indicatorRequired(PNode gate) {
  return gate.isConstraint() || (indicatorFixedToOne(gate) && !gate.isFailable());
}

bool indicatorIsBoolean(PNode node) { return indicatorIsScalar(node) && node.subValueType() == subvalue::kBool; }

// Strict float comparisons are left out: an integer x < 6 can become x <= 5, but doubles have no
// such unit step.
bool indicatorComparisonKind(NodeKind k) {
  return k == kind::kLeq || k == kind::kGeq || k == kind::kLt || k == kind::kGt || k == kind::kDoubleLeq ||
         k == kind::kDoubleGeq;
}

bool indicatorExact(std::int64_t v) { return v >= -kIndicatorExactLimit && v <= kIndicatorExactLimit; }

}  // namespace

void IndicatorFinder::run() {
  // Must stay in force through the second loop, because rewriteFloat derives its exactness test
  // from this rounding direction.
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  matches_.clear();
  intrinsic_.reset(*dag_);
  const std::uint32_t n = dag_->nodeCount();
  for (std::uint32_t i = 0; i < n; ++i) find(dag_->node(i));
  for (const IndicatorMatch& match : matches_) {
    if (match.comparisonKind == kind::kDoubleLeq || match.comparisonKind == kind::kDoubleGeq) {
      rewriteFloat(match);
    } else {
      rewriteInteger(match);
    }
  }
}

bool IndicatorFinder::readComparison(PNode node, IndicatorMatch& match) const {
  if (!indicatorComparisonKind(node.type()) || node.operandCount() != 2) return false;
  const PNode left = node.operand(0);
  const PNode right = node.operand(1);
  if (right.type() == kind::kConstant) {
    match.expression = left;
    match.constant = right;
    match.comparisonKind = node.type();
    return true;
  }
  if (left.type() == kind::kConstant) {
    match.expression = right;
    match.constant = left;
    // With the constant on the left the kind flips along with the sides: 5 >= x is stored as x <=
    // 5.
    match.comparisonKind = mirroredComparisonKind(node.type());
    return true;
  }
  return false;
}

void IndicatorFinder::find(PNode gate) {
  const NodeKind k = gate.type();
  if (k != kind::kOr && k != kind::kIf) return;
  if (!indicatorRequired(gate)) return;
  // The release value starts at 1, which is right for the or form; the if branches below set their
  // own.
  IndicatorMatch match{gate, PNode(), 1, kind::kEq, PNode(), PNode()};
  if (k == kind::kOr) {
    if (gate.operandCount() != 2) return;
    // Either operand may be the indicator. A comparison can itself be a boolean, so in or(y <= 3,
    // x <= 5) the first operand becomes the indicator and the second the comparison.
    for (std::uint32_t first = 0; first < 2; ++first) {
      const PNode b = gate.operand(first);
      if (indicatorIsBoolean(b) && readComparison(gate.operand(1 - first), match)) {
        match.indicator = b;
        matches_.push_back(match);
        return;
      }
    }
    return;
  }
  if (gate.operandCount() != 3) return;
  const PNode b = gate.operand(0);
  if (!indicatorIsBoolean(b)) return;
  const PNode one = gate.operand(2);
  // Operand 1 is the branch taken when b is 1, so a comparison there is released by b = 0.
  if (indicatorFixedToOne(one) && !one.isFailable() && readComparison(gate.operand(1), match)) {
    match.indicator = b;
    match.releaseValue = 0;
    matches_.push_back(match);
    return;
  }
  const PNode other = gate.operand(1);
  if (indicatorFixedToOne(other) && !other.isFailable() && readComparison(gate.operand(2), match)) {
    match.indicator = b;
    match.releaseValue = 1;
    matches_.push_back(match);
  }
}

void IndicatorFinder::rewriteInteger(const IndicatorMatch& match) {
  const PNode x = match.expression;
  const NodeKind k = match.comparisonKind;
  if (x.isFailable() || x.subValueType() == subvalue::kFloat) return;
  const double c = match.constant.value();
  if (!std::isfinite(c) || c != std::floor(c)) return;
  const Int64Interval range = toIntInterval(intrinsic_.of(x));
  if (range.lo > range.hi) return;
  const bool lowerSide = k == kind::kGeq || k == kind::kGt;
  // The end of the range that makes the comparison hold for every x: the low end for geq and gt,
  // the high end for leq and lt.
  const std::int64_t m = lowerSide ? range.lo : range.hi;
  std::int64_t a = toInt64Saturated(c);
  // The infinities (+-INT64_MAX) and NaN (INT64_MIN) fail the test too.
  if (!indicatorExact(m) || !indicatorExact(a)) return;
  // Strict forms move by one to the equivalent inclusive constant, so x < 6 uses a = 5. The target
  // kind below changes to match.
  if (k == kind::kLt) a -= 1;
  if (k == kind::kGt) a += 1;
  std::int64_t released = 0;  // the coefficient of b
  if (__builtin_sub_overflow(m, a, &released) || !indicatorExact(released)) return;
  const PNode bound = dag_->addNode(kind::kScalarSum, subvalue::kInt);
  // The bound must equal a when the comparison is enforced and m when it is released. With a = 5
  // and m = 9, release at 1 gives 5 + 4b and release at 0 gives 9 - 4b.
  if (match.releaseValue == 1) {
    bound.storeFloatFromInt(a);
    bound.addOperandWithIntCoefficient(match.indicator, released);
  } else {
    bound.storeFloatFromInt(m);
    bound.addOperandWithIntCoefficient(match.indicator, -released);
  }
  const NodeKind target = k == kind::kLt ? kind::kLeq : (k == kind::kGt ? kind::kGeq : k);
  const PNode gate = match.gate;
  // The gate is edited in place, so nodes that refer to it now see the comparison.
  resetNodeWith(gate, target, subvalue::kBool, [&] { gate.addOperands(std::vector<PNode>{x, bound}); });
}

void IndicatorFinder::rewriteFloat(const IndicatorMatch& match) {
  const PNode x = match.expression;
  if (x.isFailable()) return;
  const DoubleInterval range = intrinsic_.of(x);
  if (range.isEmpty()) return;
  const double m = match.comparisonKind == kind::kDoubleGeq ? range.lo : range.hi;
  const double g = match.constant.value();
  if (!std::isfinite(m) || !std::isfinite(g)) return;
  // Under rounding toward minus infinity: the difference rounded down, and
  // rounded up; the form is exact only when they agree.
  const double down = m - g;
  // Negating a downward-rounded g - m gives m - g rounded up. For m = 9 and g = 5 both are 4; for
  // m = 1 and g = 1e-30 they are neighbouring doubles, and the gate is left alone.
  const double up = -(g - m);
  if (down != up || !std::isfinite(down)) return;
  const PNode bound = dag_->addNode(kind::kScalarSum, subvalue::kFloat);
  dag_->setValue(bound.index, match.releaseValue == 1 ? g : m);
  bound.addOperand(match.indicator);
  bound.addCoefficient(match.releaseValue == 1 ? down : -down);
  const PNode gate = match.gate;
  const NodeKind target = match.comparisonKind;
  resetNodeWith(gate, target, subvalue::kBool, [&] { gate.addOperands(std::vector<PNode>{x, bound}); });
}

}  // namespace vorlan
