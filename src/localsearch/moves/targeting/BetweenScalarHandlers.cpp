// The between-targeting handlers of the scalar operators: sums, products,
// minimum and maximum, the mathematical functions, the conditional, the
// piecewise function, stocks, the boolean connectives and the comparisons.
//
// Each handler holds the target [targetLow, targetHigh] the node should
// move into. It picks one child and inverts the node's operation around the
// committed values of the other children, or, where no inverse exists,
// asks the child for any change in a useful direction. Integer inverses run
// in the saturated 64-bit value space, so an undefined operand ends the
// walk instead of producing a bogus range.
//
// The inverse ranges are built so that any value of the child's range puts
// the node into its target: the integer quotients never round past the
// target, and the rounding functions keep their ends off the points where
// the rounded value jumps.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/scalar/Comparisons.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/moves/targeting/ConstArrayShapes.h"
#include "localsearch/moves/targeting/TargetingArithmetic.h"
#include "localsearch/moves/targeting/TargetingContext.h"
#include "localsearch/moves/targeting/TargetingVisitors.h"
#include "localsearch/nary/NodeDoubleScalarSumTemplate.h"
#include "localsearch/nary/NodeProduct.h"
#include "localsearch/nary/NodeScalarMinMaxTemplate.h"
#include "localsearch/nary/NodeScalarSumTemplate.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace scalar_targeting {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTol = 1e-6;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// A product with a zero child is recomputed from its other children only
// while that stays cheap.
constexpr std::uint32_t kMaxRecomputedFactors = 4;

using V = FindBetweenVisitor;

std::int64_t asInt(double x) noexcept { return toInt64Saturated(x); }

bool isConstantNode(const KernelDag& k, NodeIndex n) noexcept { return k.kind[n] == kind::kConstant; }
bool isFloatNode(const KernelDag& k, NodeIndex n) noexcept { return k.valueType[n] == KernelDag::kFloatType; }
bool isScalarNode(const KernelDag& k, NodeIndex n) noexcept { return k.valueClass[n] == 0; }

// A candidate position of the node's handler in the wanted direction,
// drawn with the shared generator; Node::kNoCandidate when there is none.
std::uint32_t drawCandidate(V& v, NodeIndex node, bool up) {
  std::uint32_t state = v.random().state();
  const Node& h = v.dag().handler(node);
  const std::uint32_t p =
      up ? h.randomIncreaseCandidate(v.dag(), state, node) : h.randomDecreaseCandidate(v.dag(), state, node);
  v.random().setState(state);
  return p;
}

bool hasIncreaseCandidates(const V& v, NodeIndex node) {
  return v.dag().handler(node).nbIncreaseCandidates(v.dag(), node) != 0;
}
bool hasDecreaseCandidates(const V& v, NodeIndex node) {
  return v.dag().handler(node).nbDecreaseCandidates(v.dag(), node) != 0;
}

enum class Direction { None, Up, Down };

// Both open: a coin, heads up.
Direction chooseDirection(V& v, bool up, bool down) {
  if (up && down) return v.coin() ? Direction::Up : Direction::Down;
  if (up) return Direction::Up;
  if (down) return Direction::Down;
  return Direction::None;
}

// The candidate child position in the chosen direction, or kNoCandidate
// (the walk has then failed).
std::uint32_t candidateFor(V& v, NodeIndex node, bool up, bool down) {
  const Direction d = chooseDirection(v, up, down);
  if (d == Direction::None) {
    v.fail();
    return Node::kNoCandidate;
  }
  const std::uint32_t p = drawCandidate(v, node, d == Direction::Up);
  if (p == Node::kNoCandidate) v.fail();
  return p;
}

void setIntegerRange(V& v, NodeIndex child, std::int64_t a, std::int64_t b) {
  if (a == kIntUndefined || b == kIntUndefined) {
    v.fail();
    return;
  }
  v.setIntegerTarget(child, a, b);
}

// [ceil(((c < 1 ? H : L) - rest) / c), floor(((c < 1 ? L : H) - rest) / c)]:
// exactly the values x of the moved child with L <= rest + c * x <= H.
void setInverseOfTerm(V& v, NodeIndex child, std::int64_t c, std::int64_t rest, std::int64_t low, std::int64_t high) {
  const std::int64_t a = ceilingQuotient(subIntValues(c < 1 ? high : low, rest), c);
  const std::int64_t b = floorQuotient(subIntValues(c < 1 ? low : high, rest), c);
  setIntegerRange(v, child, a, b);
}

// Which child of a binary comparison moves.
enum class Side { X, Y };

bool atOrBelowLower(const V& v, NodeIndex n) {
  const KernelDag& k = v.kernel();
  if (!isScalarNode(k, n)) return false;
  const double x = v.dag().value(n);
  return x <= k.minBound[n] || (isFloatNode(k, n) && approxEqual(x, k.minBound[n], kTol));
}
bool atOrAboveUpper(const V& v, NodeIndex n) {
  const KernelDag& k = v.kernel();
  if (!isScalarNode(k, n)) return false;
  const double x = v.dag().value(n);
  return x >= k.maxBound[n] || (isFloatNode(k, n) && approxEqual(x, k.maxBound[n], kTol));
}

// Lowers x or raises y: a child that cannot go that way leaves it to the
// other; otherwise a coin, heads y.
Side lowerXOrRaiseY(V& v, NodeIndex x, NodeIndex y) {
  if (atOrBelowLower(v, x)) return Side::Y;
  if (atOrAboveUpper(v, y)) return Side::X;
  return v.coin() ? Side::Y : Side::X;
}
Side raiseXOrLowerY(V& v, NodeIndex x, NodeIndex y) {
  if (atOrAboveUpper(v, x)) return Side::Y;
  if (atOrBelowLower(v, y)) return Side::X;
  return v.coin() ? Side::Y : Side::X;
}

// A coin between the two children (heads the first), the other when the
// one picked is a constant; kNoTargetNode when both are.
NodeIndex pickNonConstantOfTwo(V& v, NodeIndex x, NodeIndex y) {
  const KernelDag& k = v.kernel();
  NodeIndex picked = v.coin() ? x : y;
  if (isConstantNode(k, picked)) picked = picked == x ? y : x;
  return isConstantNode(k, picked) ? kNoTargetNode : picked;
}

// A uniformly drawn child that is not a constant; kNoTargetNode when all
// are.
NodeIndex randomNonConstantChild(V& v, NodeIndex node) {
  const KernelDag& k = v.kernel();
  v.candidates.clear();
  for (NodeIndex c : k.childrenOf(node)) {
    if (!isConstantNode(k, c)) v.candidates.push_back(c);
  }
  if (v.candidates.empty()) return kNoTargetNode;
  return v.candidates[v.random().below(static_cast<std::uint32_t>(v.candidates.size()))];
}

NodeIndex randomChild(V& v, NodeIndex node) {
  const KernelDag& k = v.kernel();
  const std::uint32_t n = k.nbChildren(node);
  if (n == 0) return kNoTargetNode;
  return k.child(node, v.random().below(n));
}

// The test every boolean connective and comparison starts with: the value
// lies outside [L, H] (an undefined value always does) and the target
// holds 0 or 1.
bool booleanTargetOpen(const V& v, NodeIndex node, std::int64_t low, std::int64_t high) {
  const std::int64_t x = asInt(v.dag().value(node));
  return (x < low || x > high) && high >= 0 && low <= 1;
}

// The inverse ranges of an order comparison for one wanted truth value:
// with g the value of the child that stays, a lower-x chooser gives y
// [g + yShift * step, +inf] and x [-inf, g + xShift * step], a raise-x
// chooser y [-inf, g + yShift * step] and x [g + xShift * step, +inf].
struct OrderRule {
  bool raiseX;
  int yShift;
  int xShift;
};

// The smallest change of one side that makes a strict comparison hold:
// 1 between integers; between floats, past the tolerance within which the
// float comparisons take the sides as equal (2e-6 relative to the largest
// of 1, the node's comparison scale and the magnitudes compared), with a
// margin against rounding.
double strictStep(const V& v, NodeIndex node, double g, bool isDouble) {
  if (!isDouble) return 1;
  return 3 * kTol * std::max({1.0, comparisonScale(v.kernel(), node), std::fabs(g)});
}

void applyOrderRule(V& v, NodeIndex node, const OrderRule& rule, bool isDouble) {
  const KernelDag& k = v.kernel();
  const NodeIndex x = k.child(node, 0);
  const NodeIndex y = k.child(node, 1);
  const Side side = rule.raiseX ? raiseXOrLowerY(v, x, y) : lowerXOrRaiseY(v, x, y);
  if (side == Side::Y) {
    const double g = v.dag().tValue(x);
    const double end = g + rule.yShift * strictStep(v, node, g, isDouble);
    if (rule.raiseX) {
      v.setTarget(y, -kInf, end);
    } else {
      v.setTarget(y, end, kInf);
    }
  } else {
    const double g = v.dag().tValue(y);
    const double end = g + rule.xShift * strictStep(v, node, g, isDouble);
    if (rule.raiseX) {
      v.setTarget(x, end, kInf);
    } else {
      v.setTarget(x, -kInf, end);
    }
  }
}

// x >= y, x > y, x <= y, x < y.
enum class Order { Geq, Gt, Leq, Lt };

OrderRule orderRule(Order order, bool wanted) {
  switch (order) {
    case Order::Geq: return wanted ? OrderRule{true, 0, 0} : OrderRule{false, 1, -1};
    case Order::Gt: return wanted ? OrderRule{true, -1, 1} : OrderRule{false, 0, 0};
    case Order::Leq: return wanted ? OrderRule{false, 0, 0} : OrderRule{true, -1, 1};
    case Order::Lt: return wanted ? OrderRule{false, 1, -1} : OrderRule{true, 0, 0};
  }
  return {};
}

void targetOrder(V& v, NodeIndex node, Order order, bool isDouble) {
  const KernelDag& k = v.kernel();
  const std::int64_t low = asInt(v.targetLow);
  const std::int64_t high = asInt(v.targetHigh);
  if (!booleanTargetOpen(v, node, low, high)) return v.fail();
  if (low < 1 && high > 0) {
    // Either truth value will do (the value is undefined).
    const NodeIndex picked = pickNonConstantOfTwo(v, k.child(node, 0), k.child(node, 1));
    if (picked == kNoTargetNode) return v.fail();
    if (order == Order::Lt) return v.setTarget(picked, -kInf, kInf);
    return v.targetAnyChange(picked);
  }
  applyOrderRule(v, node, orderRule(order, low >= 1), isDouble);
}

void targetEquality(V& v, NodeIndex node) {
  const KernelDag& k = v.kernel();
  const std::int64_t low = asInt(v.targetLow);
  const std::int64_t high = asInt(v.targetHigh);
  if (!booleanTargetOpen(v, node, low, high)) return v.fail();
  const NodeIndex x = k.child(node, 0);
  const NodeIndex y = k.child(node, 1);
  if (low < 1) {
    const NodeIndex c = randomNonConstantChild(v, node);
    if (c == kNoTargetNode) return v.fail();
    return v.targetAnyChange(c);
  }
  const Side side = v.dag().tValue(y) > v.dag().tValue(x) ? raiseXOrLowerY(v, x, y) : lowerXOrRaiseY(v, x, y);
  const NodeIndex moved = side == Side::X ? x : y;
  const double g = v.dag().tValue(side == Side::X ? y : x);
  v.setTarget(moved, g, g);
}

void targetDifference(V& v, NodeIndex node) {
  const KernelDag& k = v.kernel();
  const std::int64_t low = asInt(v.targetLow);
  const std::int64_t high = asInt(v.targetHigh);
  if (!booleanTargetOpen(v, node, low, high)) return v.fail();
  const NodeIndex c = randomNonConstantChild(v, node);
  if (c == kNoTargetNode) return v.fail();
  if (low >= 1) return v.targetAnyChange(c);
  const NodeIndex other = c == k.child(node, 0) ? k.child(node, 1) : k.child(node, 0);
  const double g = v.dag().tValue(other);
  v.setTarget(c, g, g);
}

// "and" and "or": one candidate child raised or lowered.
void targetConnective(V& v, NodeIndex node) {
  const std::int64_t low = asInt(v.targetLow);
  const std::int64_t high = asInt(v.targetHigh);
  if (!booleanTargetOpen(v, node, low, high)) return v.fail();
  const double x = v.dag().value(node);
  const bool up = v.targetHigh > x && hasIncreaseCandidates(v, node);
  const bool down = x > v.targetLow && hasDecreaseCandidates(v, node);
  const Direction d = chooseDirection(v, up, down);
  if (d == Direction::None) return v.fail();
  const std::uint32_t p = drawCandidate(v, node, d == Direction::Up);
  if (p == Node::kNoCandidate) return v.fail();
  const NodeIndex child = v.kernel().child(node, p);
  if (d == Direction::Up) {
    v.targetIncrease(child);
  } else {
    v.targetDecrease(child);
  }
}

// One of the periodic functions: the child's range shifted by a whole
// number of periods drawn between two below and two above its current
// period.
double periodShift(V& v, NodeIndex x, double period) {
  const double turn = std::floor(v.dag().value(x) / period);
  return (static_cast<double>(v.random().below(5)) - 2 + turn) * period;
}

// The extremum handlers' direction tests: a float node must also be clear
// of the bound by more than the tolerance.
bool clearlyBelow(bool isFloat, double x, double bound) {
  return x < bound && !(isFloat && approxEqual(x, bound, kTol));
}

}  // namespace scalar_targeting

// --- Sums and products.

void FindBetweenVisitor::visit(NodeScalarSum& handler, NodeIndex node) {
  const KernelDag& k = kernel();
  const std::int64_t s = scalar_targeting::asInt(dag().value(node));
  const std::int64_t low = scalar_targeting::asInt(targetLow);
  const std::int64_t high = scalar_targeting::asInt(targetHigh);
  const bool up = s < high && scalar_targeting::hasIncreaseCandidates(*this, node);
  const bool down = low < s && scalar_targeting::hasDecreaseCandidates(*this, node);
  const std::uint32_t p = scalar_targeting::candidateFor(*this, node, up, down);
  if (p == Node::kNoCandidate) return;
  const NodeIndex child = k.child(node, p);
  const std::int64_t c = scalar_targeting::asInt(handler.coefficientAt(k, node, p));
  const std::int64_t rest = subIntValues(s, multiplyInt64Saturated(scalar_targeting::asInt(dag().value(child)), c));
  sensitivity *= static_cast<double>(c);
  scalar_targeting::setInverseOfTerm(*this, child, c, rest, low, high);
}

void FindBetweenVisitor::visit(NodeDoubleScalarSum& handler, NodeIndex node) {
  const KernelDag& k = kernel();
  if (dag().isFeasible() && valueWithin(node, targetLow, targetHigh)) return fail();
  const double s = dag().value(node);
  const bool up = targetHigh > s && scalar_targeting::hasIncreaseCandidates(*this, node);
  const bool down = targetLow < s && scalar_targeting::hasDecreaseCandidates(*this, node);
  const std::uint32_t p = scalar_targeting::candidateFor(*this, node, up, down);
  if (p == Node::kNoCandidate) return;
  const NodeIndex child = k.child(node, p);
  const double g = handler.coefficientAt(k, node, p);
  if (g == 0 || std::isnan(g)) return fail();
  const double rest = s - dag().value(child) * g;
  const double a = (targetLow - rest) / g;
  const double b = (targetHigh - rest) / g;
  sensitivity *= g;
  if (g > 0) {
    setTarget(child, a, b);
  } else {
    setTarget(child, b, a);
  }
}

void FindBetweenVisitor::visit(NodeDoubleProduct& handler, NodeIndex node) {
  const KernelDag& k = kernel();
  const std::uint32_t n = k.nbChildren(node);
  if (n == 0) return fail();
  const std::uint32_t p = random().below(n);
  const NodeIndex child = k.child(node, p);
  const double x = dag().value(child);
  double q = 0;
  if (approxEqual(x, 0, scalar_targeting::kTol)) {
    if (n > scalar_targeting::kMaxRecomputedFactors) return fail();
    q = handler.constant(k, node);
    for (std::uint32_t i = 0; i < n; ++i) {
      if (i != p) q *= dag().value(k.child(node, i));
    }
  } else {
    q = dag().value(node) / x;
  }
  if (approxEqual(q, 0, scalar_targeting::kTol)) return fail();
  sensitivity *= q;
  if (q > 0) {
    setTarget(child, targetLow / q, targetHigh / q);
  } else {
    setTarget(child, targetHigh / q, targetLow / q);
  }
}

void FindBetweenVisitor::visit(NodeProduct& handler, NodeIndex node) {
  const KernelDag& k = kernel();
  const std::uint32_t n = k.nbChildren(node);
  if (n == 0) return fail();
  const std::uint32_t p = random().below(n);
  const NodeIndex child = k.child(node, p);
  const std::int64_t x = scalar_targeting::asInt(dag().value(child));
  std::int64_t q = kIntUndefined;
  if (x != kIntUndefined && x != 0) {
    q = truncatedQuotient(scalar_targeting::asInt(dag().value(node)), x);
  } else if (x == 0) {
    if (n > scalar_targeting::kMaxRecomputedFactors) return fail();
    q = scalar_targeting::asInt(handler.constant(k, node));
    for (std::uint32_t i = 0; i < n; ++i) {
      if (i != p) q = multiplyInt64Saturated(q, scalar_targeting::asInt(dag().value(k.child(node, i))));
    }
  }
  if (q == 0 || q == kIntUndefined) return fail();
  sensitivity *= static_cast<double>(q);
  scalar_targeting::setInverseOfTerm(*this, child, q, 0, scalar_targeting::asInt(targetLow),
                                     scalar_targeting::asInt(targetHigh));
}

void FindBetweenVisitor::visit(NodeScalarMax& handler, NodeIndex node) {
  const KernelDag& k = kernel();
  const bool isFloat = scalar_targeting::isFloatNode(k, node);
  const double x = dag().value(node);
  const bool up =
      scalar_targeting::clearlyBelow(isFloat, x, targetHigh) && scalar_targeting::hasIncreaseCandidates(*this, node);
  const bool down =
      scalar_targeting::clearlyBelow(isFloat, targetLow, x) && scalar_targeting::hasDecreaseCandidates(*this, node);
  const std::uint32_t p = scalar_targeting::candidateFor(*this, node, up, down);
  if (p == Node::kNoCandidate) return;
  const double e = handler.coefficientAt(k, node, p);
  if (e == 0 || std::isnan(e)) return fail();
  setTarget(k.child(node, p), (e > 0 ? targetLow : targetHigh) / e, (e > 0 ? targetHigh : targetLow) / e);
}

void FindBetweenVisitor::visit(NodeScalarMin& handler, NodeIndex node) {
  const KernelDag& k = kernel();
  const bool isFloat = scalar_targeting::isFloatNode(k, node);
  const double x = dag().value(node);
  const bool up =
      scalar_targeting::clearlyBelow(isFloat, x, targetHigh) && scalar_targeting::hasIncreaseCandidates(*this, node);
  const bool down =
      scalar_targeting::clearlyBelow(isFloat, targetLow, x) && scalar_targeting::hasDecreaseCandidates(*this, node);
  const scalar_targeting::Direction d = scalar_targeting::chooseDirection(*this, up, down);
  if (d == scalar_targeting::Direction::None) return fail();
  const std::uint32_t p = scalar_targeting::drawCandidate(*this, node, d == scalar_targeting::Direction::Up);
  if (p == Node::kNoCandidate) return fail();
  const NodeIndex child = k.child(node, p);
  const double e = handler.coefficientAt(k, node, p);
  if (e == 0 || std::isnan(e)) return fail();
  if (isFloat) {
    return setTarget(child, (e > 0 ? targetLow : targetHigh) / e, (e > 0 ? targetHigh : targetLow) / e);
  }
  const std::int64_t m =
      ceilingQuotient(scalar_targeting::asInt(e > 0 ? targetLow : targetHigh), scalar_targeting::asInt(e));
  if (m == kIntUndefined) return fail();
  const double top = d == scalar_targeting::Direction::Down ? dag().value(child) - 1 : k.maxBound[child];
  setTarget(child, int64ToDouble(m), top);
}

// --- Functions of one or two children (x first, y second).

void FindBetweenVisitor::visit(NodeAbs&, NodeIndex node) {
  const NodeIndex x = kernel().child(node, 0);
  if (targetHigh < 0) return fail();
  // No value of x has an absolute value below 0.
  const double low = std::max(targetLow, 0.0);
  if (approxEqual(low, 0, scalar_targeting::kTol)) return setTarget(x, -targetHigh, targetHigh);
  chooseSide(x, low, targetHigh, -targetHigh, -low);
}

void FindBetweenVisitor::visit(NodeDistance&, NodeIndex node) {
  const KernelDag& k = kernel();
  const NodeIndex x = k.child(node, 0);
  const NodeIndex y = k.child(node, 1);
  NodeIndex moved = x;
  double w = 0;
  if (k.isFixed(y)) {
    w = dag().value(y);
  } else if (coin() || k.isFixed(x)) {
    moved = y;
    w = dag().value(x);
  } else {
    w = dag().value(y);
  }
  chooseSide(moved, w + targetLow, w + targetHigh, w - targetHigh, w - targetLow);
}

void FindBetweenVisitor::visit(NodeDivide&, NodeIndex node) {
  const KernelDag& k = kernel();
  const NodeIndex x = k.child(node, 0);
  const NodeIndex y = k.child(node, 1);
  const double a = dag().value(y);
  const double b = dag().value(x);
  const bool aNearZero = approxEqual(a, 0, scalar_targeting::kTol);
  const bool negative = !(a > 0);
  bool moveY = false;
  if (!approxEqual(b, 0, scalar_targeting::kTol)) {
    const double value = dag().value(node);
    const bool isFloat = scalar_targeting::isFloatNode(k, node);
    const bool needUp = isFloat ? targetLow >= value : targetLow > value;
    const bool needDown = isFloat ? value >= targetHigh : value > targetHigh;
    const bool flipped = negative || aNearZero;
    if (needUp || needDown) {
      const bool lowerX = needUp ? flipped : !flipped;
      moveY = (lowerX ? scalar_targeting::lowerXOrRaiseY(*this, x, y)
                      : scalar_targeting::raiseXOrLowerY(*this, x, y)) == scalar_targeting::Side::Y;
    } else {
      const NodeIndex picked = scalar_targeting::pickNonConstantOfTwo(*this, x, y);
      if (picked == kNoTargetNode) return fail();
      moveY = picked == y;
    }
  }
  if (moveY) {
    return setTarget(y, b / (b < 0 ? targetLow : targetHigh), b / (b < 0 ? targetHigh : targetLow));
  }
  if (aNearZero) return fail();
  setTarget(x, (negative ? targetHigh : targetLow) * a, (negative ? targetLow : targetHigh) * a);
}

void FindBetweenVisitor::visit(NodeModulo&, NodeIndex node) {
  const KernelDag& k = kernel();
  const NodeIndex x = k.child(node, 0);
  const NodeIndex y = k.child(node, 1);
  const std::int64_t xv = scalar_targeting::asInt(dag().value(x));
  const std::int64_t yv = scalar_targeting::asInt(dag().value(y));
  if (xv == kIntUndefined || yv == kIntUndefined) return fail();
  if (yv == 0) return chooseSide(y, k.minBound[y], -1, 1, k.maxBound[y]);
  if (xv != 0 && !k.isFixed(y) && (k.isFixed(x) || !coin())) {
    return setIntegerTarget(y, 0, addInt64Saturated(xv, 1));
  }
  const std::int64_t e = scalar_targeting::asInt(dag().value(node));
  if (e == kIntUndefined) return fail();
  const std::int64_t top = std::min(scalar_targeting::asInt(targetHigh), subIntValues(yv, 1));
  const std::int64_t bottom = std::max(scalar_targeting::asInt(targetLow), std::int64_t{0});
  const std::int64_t base = subIntValues(xv, subIntValues(e, bottom));
  const std::int64_t end = subIntValues(xv, subIntValues(e, top));
  if (base == kIntUndefined || end == kIntUndefined) return fail();
  chooseSide(x, int64ToDouble(base), int64ToDouble(end), int64ToDouble(addIntValues(base, yv)),
             int64ToDouble(addIntValues(end, yv)));
}

void FindBetweenVisitor::visit(NodePow&, NodeIndex node) {
  const KernelDag& k = kernel();
  const NodeIndex x = k.child(node, 0);
  const double b = dag().value(k.child(node, 1));
  if (targetHigh <= 0 || approxEqual(targetHigh, 0, scalar_targeting::kTol)) return fail();
  const double f = std::max(targetLow, 0.0);
  const double r = 1 / b;
  const auto root = [r](double t) { return r == 2 ? t * t : std::pow(t, r); };
  const double a = b > 0 ? root(f) : root(targetHigh);
  const double c = b > 0 ? root(targetHigh) : root(f);
  if (std::isnan(a) || std::isnan(c)) return fail();
  setTarget(x, a, c);
}

void FindBetweenVisitor::visit(NodeExp&, NodeIndex node) {
  if (targetHigh <= 0) return fail();
  setTarget(kernel().child(node, 0), targetLow > 0 ? std::log(targetLow) : -scalar_targeting::kInf,
            std::log(targetHigh));
}

void FindBetweenVisitor::visit(NodeLog&, NodeIndex node) {
  setTarget(kernel().child(node, 0), std::exp(targetLow), std::exp(targetHigh));
}

void FindBetweenVisitor::visit(NodeSqrt&, NodeIndex node) {
  if (targetHigh < 0) return fail();
  const double low = std::max(targetLow, 0.0);
  setTarget(kernel().child(node, 0), low * low, targetHigh * targetHigh);
}

void FindBetweenVisitor::visit(NodeSin&, NodeIndex node) {
  if (targetHigh < -1 || targetLow > 1) return fail();
  const NodeIndex x = kernel().child(node, 0);
  const double d = std::asin(std::max(targetLow, -1.0));
  const double e = std::asin(std::min(targetHigh, 1.0));
  const double shift = scalar_targeting::periodShift(*this, x, scalar_targeting::kTwoPi);
  chooseSide(x, shift + d, shift + e, scalar_targeting::kPi - e + shift, scalar_targeting::kPi - d + shift);
}

void FindBetweenVisitor::visit(NodeCos&, NodeIndex node) {
  if (targetHigh < -1 || targetLow > 1) return fail();
  const NodeIndex x = kernel().child(node, 0);
  const double d = std::acos(std::min(targetHigh, 1.0));
  const double e = std::acos(std::max(targetLow, -1.0));
  const double shift = scalar_targeting::periodShift(*this, x, scalar_targeting::kTwoPi);
  chooseSide(x, shift + d, shift + e, shift - e, shift - d);
}

void FindBetweenVisitor::visit(NodeTan&, NodeIndex node) {
  const NodeIndex x = kernel().child(node, 0);
  const double c = std::atan(targetLow);
  const double d = std::atan(targetHigh);
  if (std::isnan(c) || std::isnan(d)) return fail();
  const double shift = scalar_targeting::periodShift(*this, x, scalar_targeting::kPi);
  setTarget(x, c + shift, d + shift);
}

// round(x) = floor(x + 0.5 + 1e-6) lies in [lo, hi] for x in
// [lo - 0.5 - 1e-6, hi + 0.5 - 1e-6). Both ends sit one tolerance inside,
// away from the points where the rounded value jumps, so that neither
// the open end nor the rounding of the sum can step past the target.
void FindBetweenVisitor::visit(NodeRound&, NodeIndex node) {
  setTarget(kernel().child(node, 0), targetLow - 0.5, targetHigh + (0.5 - 2 * scalar_targeting::kTol));
}

// ceil(x) = ceil(x - 1e-6) lies in [lo, hi] for x in (lo - 1 + 1e-6,
// hi + 1e-6]; the ends are kept inside as for round.
void FindBetweenVisitor::visit(NodeCeil&, NodeIndex node) {
  setTarget(kernel().child(node, 0), targetLow - (1 - 2 * scalar_targeting::kTol), targetHigh);
}

// floor(x) = floor(x + 1e-6) lies in [lo, hi] for x in [lo - 1e-6,
// hi + 1 - 1e-6); the ends are kept inside as for round.
void FindBetweenVisitor::visit(NodeFloor&, NodeIndex node) {
  setTarget(kernel().child(node, 0), targetLow, targetHigh + (1 - 2 * scalar_targeting::kTol));
}

// --- Conditional, piecewise, stock.

void FindBetweenVisitor::visit(NodeIf&, NodeIndex node) {
  const KernelDag& k = kernel();
  const NodeIndex condition = k.child(node, 0);
  const bool thenActive = dag().value(condition) == 1;
  const NodeIndex active = k.child(node, thenActive ? 1 : 2);
  const NodeIndex inactive = k.child(node, thenActive ? 2 : 1);
  const bool integer = !scalar_targeting::isFloatNode(k, node);
  const std::int64_t low = scalar_targeting::asInt(targetLow);
  const std::int64_t high = scalar_targeting::asInt(targetHigh);
  bool switchHelps = false;
  if (!k.isFixed(condition)) {
    switchHelps = integer ? integerValueWithin(inactive, low, high) : valueWithin(inactive, targetLow, targetHigh);
  }
  bool activeOk = !k.isFixed(active);
  if (activeOk && integer) {
    activeOk = scalar_targeting::isScalarNode(k, active) && !scalar_targeting::isFloatNode(k, active) && low <= high &&
               scalar_targeting::asInt(k.minBound[active]) <= low &&
               high <= scalar_targeting::asInt(k.maxBound[active]);
  } else if (activeOk) {
    activeOk = isValidTarget(active, targetLow, targetHigh);
  }
  // Switching the condition is tried on heads only when the other branch
  // already lies in the target: otherwise the switch could not help.
  if (activeOk && !(coin() && switchHelps)) {
    if (integer) return setIntegerTarget(active, low, high);
    return setTarget(active, targetLow, targetHigh);
  }
  if (!switchHelps) return fail();
  targetAnyChange(condition);
}

void FindBetweenVisitor::visit(NodePiecewise&, NodeIndex node) {
  const KernelDag& k = kernel();
  const double x = dag().value(node);
  if (!(targetHigh >= x) && !(x >= targetLow)) return fail();
  bool down = false;
  if (x > targetHigh) {
    down = true;
  } else if (x < targetLow) {
    down = false;
  } else {
    down = coin();
  }
  const NodeIndex t = k.child(node, 2);
  const ConstArrayShapes* shapes = context().shapes();
  const ConstArrayShape* shape = shapes != nullptr ? shapes->shapeOf(k.child(node, 1)) : nullptr;
  if (shape == nullptr || shape->nonDecreasing == shape->nonIncreasing) return targetAnyChange(t);
  if (down == shape->nonDecreasing) return targetDecrease(t);
  targetIncrease(t);
}

void FindBetweenVisitor::visit(NodeStock&, NodeIndex node) {
  const KernelDag& k = kernel();
  const double s = dag().value(node);
  const std::uint32_t n = k.nbChildren(node);
  const auto* levels = dynamic_cast<const NodeStockStructure*>(k.structure(node));
  if (std::isnan(s) || n == 0 || levels == nullptr) return fail();
  const std::uint32_t i = random().below(n);
  if (i >= levels->lowerBounds.size() || i >= levels->upperBounds.size()) return fail();
  const NodeIndex flow = k.child(node, i);
  const double w = dag().value(flow);
  const double a = w + (targetLow - s);
  const double b = w + (targetHigh - s);
  const double lowLevel = levels->lowerBounds[i];
  const double highLevel = levels->upperBounds[i];
  const double nan = std::numeric_limits<double>::quiet_NaN();
  setTarget(flow, std::isnan(a) || std::isnan(lowLevel) ? nan : std::max(a, lowLevel),
            std::isnan(b) || std::isnan(highLevel) ? nan : std::min(b, highLevel));
}

// --- Boolean connectives.

void FindBetweenVisitor::visit(NodeNot&, NodeIndex node) {
  const std::int64_t low = scalar_targeting::asInt(targetLow);
  const std::int64_t high = scalar_targeting::asInt(targetHigh);
  if (!scalar_targeting::booleanTargetOpen(*this, node, low, high)) return fail();
  const NodeIndex x = kernel().child(node, 0);
  if (low < 1) return setIntegerTarget(x, 1, 1);
  setIntegerTarget(x, 0, 0);
}

void FindBetweenVisitor::visit(NodeAnd&, NodeIndex node) { scalar_targeting::targetConnective(*this, node); }
void FindBetweenVisitor::visit(NodeOr&, NodeIndex node) { scalar_targeting::targetConnective(*this, node); }

void FindBetweenVisitor::visit(NodeXor&, NodeIndex node) {
  if (!scalar_targeting::booleanTargetOpen(*this, node, scalar_targeting::asInt(targetLow),
                                           scalar_targeting::asInt(targetHigh)))
    return fail();
  const NodeIndex c = scalar_targeting::randomChild(*this, node);
  if (c == kNoTargetNode) return fail();
  targetAnyChange(c);
}

// --- Comparisons.

void FindBetweenVisitor::visit(NodeGeq<long long>&, NodeIndex node) {
  scalar_targeting::targetOrder(*this, node, scalar_targeting::Order::Geq, false);
}
void FindBetweenVisitor::visit(NodeGt<long long>&, NodeIndex node) {
  scalar_targeting::targetOrder(*this, node, scalar_targeting::Order::Gt, false);
}
void FindBetweenVisitor::visit(NodeLeq<long long>&, NodeIndex node) {
  scalar_targeting::targetOrder(*this, node, scalar_targeting::Order::Leq, false);
}
void FindBetweenVisitor::visit(NodeLt<long long>&, NodeIndex node) {
  scalar_targeting::targetOrder(*this, node, scalar_targeting::Order::Lt, false);
}
void FindBetweenVisitor::visit(NodeGeq<double>&, NodeIndex node) {
  scalar_targeting::targetOrder(*this, node, scalar_targeting::Order::Geq, true);
}
void FindBetweenVisitor::visit(NodeGt<double>&, NodeIndex node) {
  scalar_targeting::targetOrder(*this, node, scalar_targeting::Order::Gt, true);
}
void FindBetweenVisitor::visit(NodeLeq<double>&, NodeIndex node) {
  scalar_targeting::targetOrder(*this, node, scalar_targeting::Order::Leq, true);
}
void FindBetweenVisitor::visit(NodeLt<double>&, NodeIndex node) {
  scalar_targeting::targetOrder(*this, node, scalar_targeting::Order::Lt, true);
}
void FindBetweenVisitor::visit(NodeEq<long long>&, NodeIndex node) { scalar_targeting::targetEquality(*this, node); }
void FindBetweenVisitor::visit(NodeEq<double>&, NodeIndex node) { scalar_targeting::targetEquality(*this, node); }
void FindBetweenVisitor::visit(NodeNeq<long long>&, NodeIndex node) { scalar_targeting::targetDifference(*this, node); }
void FindBetweenVisitor::visit(NodeNeq<double>&, NodeIndex node) { scalar_targeting::targetDifference(*this, node); }

}  // namespace vorlan
