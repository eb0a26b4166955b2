// The operations every between-targeting handler shares, and the
// satisfaction visitor.
#include "localsearch/moves/targeting/TargetingVisitors.h"

#include <algorithm>
#include <cmath>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/intervals/NodeStock.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/moves/targeting/TargetingContext.h"

namespace vorlan {

namespace {


// Cuts exactly at the bounds, unlike the tolerant version below. A NaN x passes through unchanged.
double clampInto(double x, double lower, double upper) noexcept { return std::min(std::max(x, lower), upper); }

// x raised to the lower bound and lowered to the upper one, each only when
// beyond it by more than the 1e-6 tolerance.
double clampTolerant(double x, double lower, double upper) noexcept {
  // With a lower bound of 1, 0.99999995 is kept as it is while 0.5 becomes 1.
  if (x < lower && !approxEqual(x, lower, 1e-6)) x = lower;
  if (x > upper && !approxEqual(x, upper, 1e-6)) x = upper;
  return x;
}

// The integer clamp that leaves undefined ends alone.
std::int64_t clampInteger(std::int64_t x, std::int64_t lower, std::int64_t upper) noexcept {
  // An undefined x is returned before any comparison, and an undefined bound sets no limit on its
  // side.
  if (x == kIntUndefined) return x;
  if (lower != kIntUndefined && x < lower) x = lower;
  if (upper != kIntUndefined && x > upper) x = upper;
  return x;
}

// The running maximum of the stock handler: a NaN on either side stays NaN.
double stickyMax(double running, double x) noexcept {
  // std::max alone could drop a NaN, depending on the argument order, and hide an undefined level.
  if (std::isnan(running) || std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
  return std::max(running, x);
}

}  // namespace

// ---------------------------------------------------------------------------
// FindBetweenVisitor: the shared operations

FindBetweenVisitor::FindBetweenVisitor(TargetingContext* context, Dag& dag, RandomGenerator& random)
    : context_(context), dag_(&dag), random_(&random) {}

const KernelDag& FindBetweenVisitor::kernel() const noexcept { return dag_->kernel(); }

bool FindBetweenVisitor::coin() { return random_->below(2) == 1; }

void FindBetweenVisitor::setTarget(NodeIndex node, double a, double b) {
  if (std::isnan(a) || std::isnan(b)) {
    fail();
    return;
  }
  const KernelDag& k = kernel();
  const std::uint8_t valueClass = k.valueClass[node];
  if (valueClass == kScalarValueClass) {
    if (k.valueType[node] == KernelDag::kFloatType) {
      setClampedTarget(node, a, b);
    } else {
      // The slack absorbs rounding noise: [2.0000001, 4.9999999] becomes [2, 5]. A range holding
      // no integer, such as [2.3, 2.7], becomes the reversed [3, 2] and is not rejected here.
      setClampedTarget(node, std::ceil(a - 1e-6), std::floor(b + 1e-6));
    }
  } else if (valueClass == kIntervalValueClass) {
    next = node;
    targetLow = std::ceil(a - 1e-6);
    targetHigh = std::floor(b + 1e-6);
  } else {
    fail();
  }
}

void FindBetweenVisitor::setClampedTarget(NodeIndex node, double a, double b) {
  const KernelDag& k = kernel();
  next = node;
  // A range wholly outside the bounds collapses onto the nearest one: [12, 15] in a node bounded
  // by [0, 10] becomes [10, 10].
  targetLow = clampInto(a, k.minBound[node], k.maxBound[node]);
  targetHigh = clampInto(b, k.minBound[node], k.maxBound[node]);
}

void FindBetweenVisitor::setIntegerTarget(NodeIndex node, std::int64_t a, std::int64_t b) {
  const KernelDag& k = kernel();
  const std::uint8_t valueClass = k.valueClass[node];
  if (valueClass == kScalarValueClass) {
    setClampedTarget(node, int64ToDouble(a), int64ToDouble(b));
  } else if (valueClass == kIntervalValueClass) {
    next = node;
    targetLow = int64ToDouble(a);
    targetHigh = int64ToDouble(b);
  } else {
    fail();
  }
}

void FindBetweenVisitor::targetAnyChange(NodeIndex node) {
  const KernelDag& k = kernel();
  if (k.valueClass[node] != kScalarValueClass) {
    next = node;
    // The pending element value survives from step to step, so it is cleared here to keep an old
    // element from reaching the decision.
    pendingValue = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  const double lower = k.minBound[node];
  const double upper = k.maxBound[node];
  if (k.valueType[node] == KernelDag::kFloatType) {
    setTarget(node, lower, upper);
    return;
  }
  const double v = dag_->value(node);
  // A value at a bound has one open side. A boolean at 0 is sent to [1, 1] and one at 1 to [0, 0],
  // while an integer 5 in [0, 10] leaves a choice between [0, 4] and [6, 10].
  if (lower >= v) {
    targetIncrease(node);
  } else if (upper <= v) {
    targetDecrease(node);
  } else {
    chooseSide(node, lower, v - 1, v + 1, upper);
  }
}

void FindBetweenVisitor::targetDecrease(NodeIndex node) {
  const KernelDag& k = kernel();
  if (k.valueClass[node] != kScalarValueClass) {
    fail();
    return;
  }
  const double v = dag_->value(node);
  const double a = k.valueType[node] == KernelDag::kFloatType ? v - 1e-6 : v - 1;
  // An integer 5 in [0, 10] is aimed at [0, 4]. The min keeps the low end from passing the high
  // end when a falls below the lower bound.
  setClampedTarget(node, std::min(k.minBound[node], a), a);
}

void FindBetweenVisitor::targetIncrease(NodeIndex node) {
  const KernelDag& k = kernel();
  if (k.valueClass[node] != kScalarValueClass) {
    fail();
    return;
  }
  const double v = dag_->value(node);
  const double a = k.valueType[node] == KernelDag::kFloatType ? v + 1e-6 : v + 1;
  const double lower = k.minBound[node];
  const double upper = k.maxBound[node];
  next = node;
  targetLow = clampInto(a, lower, upper);
  // Mirrors the decrease: 5 in [0, 10] gives [6, 10], and the max keeps the ends in order when a
  // exceeds the upper bound.
  targetHigh = clampInto(std::max(a, upper), lower, upper);
}

bool FindBetweenVisitor::isValidTarget(NodeIndex node, double a, double b) const {
  const KernelDag& k = kernel();
  const double lower = k.minBound[node];
  const double upper = k.maxBound[node];
  // The a <= b test rejects reversed ranges and NaN ends. An end that is off its bound by rounding
  // noise still counts as inside.
  return a <= b && (a >= lower || approxEqual(a, lower, 1e-6)) && (b <= upper || approxEqual(b, upper, 1e-6));
}

bool FindBetweenVisitor::valueWithin(NodeIndex node, double a, double b) const {
  const double c = dag_->value(node);
  return (a <= c || approxEqual(c, a, 1e-6)) && (b >= c || approxEqual(c, b, 1e-6));
}

bool FindBetweenVisitor::integerValueWithin(NodeIndex node, std::int64_t a, std::int64_t b) const {
  // No tolerance is needed here, since both sides are compared as integers.
  const std::int64_t c = toInt64Saturated(dag_->value(node));
  return a <= c && c <= b;
}

void FindBetweenVisitor::chooseSide(NodeIndex node, double a1, double b1, double a2, double b2) {
  const bool first = isValidTarget(node, a1, b1);
  const bool second = isValidTarget(node, a2, b2);
  bool takeFirst;
  if (first != second) {
    takeFirst = first;
  } else if (!first && a2 > b2) {
    takeFirst = true;
  } else {
    // Both ranges are valid, or neither is. The coin stands left of the &&, so this branch uses
    // one draw whatever a1 and b1 are; heads takes the first range only if it is wider than a
    // point.
    takeFirst = coin() && a1 < b1;
  }
  if (takeFirst) {
    setTarget(node, a1, b1);
  } else {
    setTarget(node, a2, b2);
  }
}

void FindBetweenVisitor::acceptDecision(NodeIndex decision) {
  const KernelDag& k = kernel();
  const double lower = k.minBound[decision];
  const double upper = k.maxBound[decision];
  // For a class other than scalar, foundLow and foundHigh are not written and keep what they held
  // before.
  if (k.valueClass[decision] == kScalarValueClass) {
    if (k.valueType[decision] == KernelDag::kFloatType) {
      foundLow = clampTolerant(targetLow, lower, upper);
      foundHigh = clampTolerant(targetHigh, lower, upper);
    } else {
      const std::int64_t lo = toInt64Saturated(lower);
      const std::int64_t hi = toInt64Saturated(upper);
      foundLow = int64ToDouble(clampInteger(toInt64Saturated(targetLow), lo, hi));
      foundHigh = int64ToDouble(clampInteger(toInt64Saturated(targetHigh), lo, hi));
    }
  }
  found = decision;
  // Clearing next stops the walk, and success tells this ending apart from a failed one.
  next = kNoTargetNode;
  success = true;
}

void FindBetweenVisitor::acceptShortcut(NodeIndex node) {
  const KernelDag& k = kernel();
  // There is no test of the value class or type, so integer nodes get the tolerant float clamp
  // here too and are not rounded.
  foundLow = clampTolerant(targetLow, k.minBound[node], k.maxBound[node]);
  foundHigh = clampTolerant(targetHigh, k.minBound[node], k.maxBound[node]);
  found = node;
  success = true;
  next = kNoTargetNode;
}

// ---------------------------------------------------------------------------
// FindNodeForSatVisitor

FindNodeForSatVisitor::FindNodeForSatVisitor(TargetingContext* context, Dag& dag, RandomGenerator& random)
    : context_(context), dag_(&dag), random_(&random) {}

namespace {

// Every class but the stock asks for its violated bound.
template <class T>
void satisfy(FindNodeForSatVisitor& visitor, T&, NodeIndex node) {
  visitor.satisfyScalar(node);
}
// On an equal match a plain function is preferred to a template, so a NodeStock handler lands here
// and the other classes use the template above.
void satisfy(FindNodeForSatVisitor& visitor, NodeStock& stock, NodeIndex node) { visitor.satisfyStock(stock, node); }

}  // namespace

// Each expansion knows its handler's static type, so the choice between the two satisfy overloads
// is made at compile time. A class added to the list gets its visit operation here without further
// code.
#define VORLAN_DEFINE_SAT_VISIT(T) \
  void FindNodeForSatVisitor::visit(T& handler, NodeIndex node) { satisfy(*this, handler, node); }
VORLAN_TARGETED_NODE_CLASSES(VORLAN_DEFINE_SAT_VISIT)
#undef VORLAN_DEFINE_SAT_VISIT

void FindNodeForSatVisitor::satisfyScalar(NodeIndex node) {
  const KernelDag& k = dag_->kernel();
  next = kNoTargetNode;
  if (k.valueClass[node] != kScalarValueClass) {
    success = false;
    return;
  }
  const double lower = k.minBound[node];
  // Expects a constraint outside its bounds. With a lower bound of 1 and a tentative value of 0
  // the target is 1; with bounds [0, 5] and a value of 7 it is 5. A NaN value fails the comparison
  // and takes the upper bound.
  const double x = lower > dag_->tValue(node) ? lower : k.maxBound[node];
  success = context_->findDecisionForValue(node, x, found, wantValue ? &foundValue : nullptr);
  // The part of an interval decision the walk aimed at, so that a move on
  // the interval changes the side the constraint reads.
  intervalPart = context_->betweenVisitor().intervalPart;
}

void FindNodeForSatVisitor::satisfyStock(NodeStock&, NodeIndex node) {
  const KernelDag& k = dag_->kernel();
  next = kNoTargetNode;
  success = false;
  const std::uint32_t n = k.nbChildren(node);
  const auto* levels = dynamic_cast<const NodeStockStructure*>(k.structure(node));
  // The loop below indexes both bound arrays up to n - 1, so a missing structure or a short array
  // ends the request as a failure.
  if (n == 0 || levels == nullptr || levels->lowerBounds.size() < n || levels->upperBounds.size() < n) return;
  // A single flow leaves nothing to choose, so no draw is spent on it.
  const std::uint32_t first = n > 1 ? random_->below(n) : 0;
  double level = 0;
  double up = 0;
  double down = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    // The level is a running sum, so flows before the chosen step must be added too. Their bounds
    // are skipped because changing the chosen flow moves only the levels from its own step on.
    level += dag_->tValue(k.child(node, i));
    if (i < first) continue;
    // Both maxima start at 0 and so hold the worst shortfall and the worst excess. Flows 3, -5, 1
    // with bounds [0, 10] and first = 1 give levels 3, -2, -1, hence up = 2 and down = 0; the flow
    // -5 is aimed at -3, and the levels become 3, 0, 1.
    up = stickyMax(up, levels->lowerBounds[i] - level);
    down = stickyMax(down, level - levels->upperBounds[i]);
  }
  // No level from the chosen step on is out of bounds, so this flow has nothing to repair and the
  // request fails. A NaN differs from 0 and goes on to produce a NaN target.
  if (up == 0 && down == 0) return;
  const NodeIndex flow = k.child(node, first);
  const double v = dag_->tValue(flow);
  double target;
  if (down == 0) {
    target = v + up;
  } else if (up == 0) {
    target = v - down;
  } else {
    // One step lies too low and another too high. Shifting a single flow moves both the same way,
    // so it cannot cure both, and the coin picks the side to repair.
    target = random_->below(2) == 1 ? v + up : v - down;
  }
  // The walk starts at the flow and not at the stock node, because the target is a value for that
  // one child.
  success = context_->findDecisionForValue(flow, target, found, wantValue ? &foundValue : nullptr);
}

}  // namespace vorlan
