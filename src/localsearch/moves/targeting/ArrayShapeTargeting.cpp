// The between-visitor's uses of the constant arrays' shapes and of the
// shortcut nodes: the monotone search of an index into a sorted constant
// array, and the direct application of a value to a node.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/moves/targeting/ConstArrayShapes.h"
#include "localsearch/moves/Move.h"
#include "localsearch/moves/targeting/TargetingContext.h"
#include "localsearch/moves/targeting/TargetingIndex.h"
#include "localsearch/moves/targeting/TargetingVisitors.h"
#include "localsearch/nary/NodeProduct.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// The number of values of a const_array or compact_array node.
std::int64_t constArraySize(const KernelDag& kernel, NodeIndex array) noexcept {
  if (kernel.kind[array] == kind::kConstArray) return static_cast<std::int64_t>(kernel.coefficientsOf(array).size());
  if (const auto* s = dynamic_cast<const NodeCompactArrayStructure*>(kernel.structure(array))) {
    // The closing entry of the runs holds the length in its start, so runs starting at 0 and 3
    // with a closing start of 5 make an array of 5 values.
    return s->runs.empty() ? 0 : s->runs.back().start;
  }
  return 0;
}

// The position is not checked against the array's end: a plain constant array is indexed directly,
// and a compact one answers its last run's value for any position past the end. Callers therefore
// keep it within [0, constArraySize).
double constArrayValue(const KernelDag& kernel, NodeIndex array, std::int64_t position) noexcept {
  if (kernel.kind[array] == kind::kConstArray) return kernel.coefficientsOf(array)[static_cast<std::size_t>(position)];
  const auto* s = dynamic_cast<const NodeCompactArrayStructure*>(kernel.structure(array));
  // With fewer than two entries there is at most the closing one, hence no value to return.
  if (s == nullptr || s->runs.size() < 2) return std::numeric_limits<double>::quiet_NaN();
  // The last run starting at or before the position (the closing entry
  // holds the length and is never a run of its own).
  auto it = std::upper_bound(s->runs.begin(), s->runs.end() - 1, position,
                             [](std::int64_t p, const NodeCompactArrayStructure::Run& r) { return p < r.start; });
  return it == s->runs.begin() ? std::numeric_limits<double>::quiet_NaN() : std::prev(it)->value;
}

}  // namespace

// Turns the value target into a range of positions by searching for each of its two ends. This
// relies on the array being sorted, so the walk fails when no shape is known or the shape has
// neither direction.
void FindBetweenVisitor::targetMonotoneIndex(NodeIndex array, NodeIndex index) {
  const KernelDag& k = kernel();
  const ConstArrayShapes* shapes = context_->shapes();
  const ConstArrayShape* shape = shapes != nullptr ? shapes->shapeOf(array) : nullptr;
  if (shape == nullptr || (!shape->nonDecreasing && !shape->nonIncreasing)) {
    fail();
    return;
  }
  const bool increasing = shape->nonDecreasing;
  const std::int64_t size = constArraySize(k, array);
  // Positions must satisfy the index's bounds and exist in the array: bounds [-2, 10] over 6
  // values give [0, 5]. An empty array gives last = -1 and fails below, before any value is read.
  const std::int64_t first = std::max<std::int64_t>(toInt64Saturated(k.minBound[index]), 0);
  const std::int64_t last = std::min<std::int64_t>(toInt64Saturated(k.maxBound[index]), size - 1);
  if (last < first) {
    fail();
    return;
  }
  const double committed = dag_->value(index);
  // Without a committed position there is nothing to start the search from, so the index may go
  // anywhere in the range.
  if (std::isnan(committed)) {
    setIntegerTarget(index, first, last);
    return;
  }
  const std::int64_t hint = std::clamp<std::int64_t>(toInt64Saturated(committed), first, last);
  // "before" is the order of the array: a value of y's side of position p.
  auto before = [&](double a, double b) { return increasing ? a < b : a > b; };
  // Finds a position for y by bisection. A y beyond either end value gives that end; otherwise the
  // value at low is never past y and the value at high never short of it, in array order. For 1,
  // 3, 5, 9 and y = 4 with the hint at 1, low starts at 1, the middle position 2 holds 5 and
  // becomes high, and the coin returns 1 or 2.
  auto search = [&](double y) -> std::int64_t {
    if (before(y, constArrayValue(k, array, first))) return first;
    if (before(constArrayValue(k, array, last), y)) return last;
    std::int64_t low = first;
    std::int64_t high = last;
    const double atHint = constArrayValue(k, array, hint);
    if (before(atHint, y)) {
      low = hint;
    } else if (before(y, atHint)) {
      high = hint;
    }
    while (high - low > 1) {
      const std::int64_t mid = low + (high - low) / 2;
      const double v = constArrayValue(k, array, mid);
      if (v == y) return mid;
      if (before(v, y)) {
        low = mid;
      } else {
        high = mid;
      }
    }
    return coin() ? low : high;
  };
  const std::int64_t p1 = search(targetLow);
  const std::int64_t p2 = search(targetHigh);
  // In a non-increasing array the low target sits at the higher position: over 9, 5, 3, 1 the
  // target [3, 5] gives p1 = 2 and p2 = 1. The coin can also cross the two when both ends fall
  // between the same neighbours.
  setIntegerTarget(index, std::min(p1, p2), std::max(p1, p2));
}

// Writes into the move the decisions that bring the node to x or near it, and returns whether the
// value differs from the one read on entry by more than the tolerance. The earlier value has to be
// read before the first setValue. `retry` matters only for "at" shortcuts, where it forces a
// position other than the committed one.
bool FindBetweenVisitor::applyTargetValue(Move& move, NodeIndex node, double x, bool retry) {
  const KernelDag& k = kernel();
  if (!context_->isShortcut(node)) {
    const double old = dag_->tValue(node);
    move.setValue(node, x);
    return !approxEqual(old, dag_->tValue(node), 1e-6);
  }
  if (k.kind[node] == kind::kProduct) {
    const NodeIndex c0 = k.child(node, 0);
    const NodeIndex c1 = k.child(node, 1);
    // When both children are boolean, the first acts as the switch and the second takes the value.
    const NodeIndex b = k.kind[c0] == kind::kBoolean ? c0 : c1;
    const NodeIndex y = b == c0 ? c1 : c0;
    double factor = 1;
    if (const auto* p = dynamic_cast<const NodeProduct*>(&dag_->handler(node))) {
      factor = p->constant(k, node);
    } else if (const auto* d = dynamic_cast<const NodeDoubleProduct*>(&dag_->handler(node))) {
      factor = d->constant(k, node);
    }
    const double before = factor * dag_->tValue(b) * dag_->tValue(y);
    // A zero target only needs the boolean off, so y keeps its value. Otherwise y carries the
    // whole value: with factor 2 and x = 6, y becomes 3.
    if (std::fabs(x) <= 1e-6) {
      move.setValue(b, 0);
    } else {
      if (dag_->value(b) == 0) move.setValue(b, 1);
      move.setValue(y, x / factor);
    }
    const double after = factor * dag_->tValue(b) * dag_->tValue(y);
    return !approxEqual(before, after, 1e-6);
  }
  // An "at" shortcut: an array of constants, or of decisions and constants,
  // indexed by a boolean or integer.
  const NodeIndex array = k.child(node, 0);
  const NodeIndex index = k.child(node, 1);
  const bool constant = k.kind[array] == kind::kConstArray || k.kind[array] == kind::kCompactArray;
  const std::int64_t size = constant ? constArraySize(k, array) : static_cast<std::int64_t>(k.nbChildren(array));
  // Reads constants and decision elements alike; a position outside the array yields NaN, which
  // stands for an undefined element.
  auto elementValue = [&](std::int64_t p) {
    if (p < 0 || p >= size) return std::numeric_limits<double>::quiet_NaN();
    return constant ? constArrayValue(k, array, p) : dag_->tValue(k.child(array, static_cast<std::uint32_t>(p)));
  };
  const double tIndex = dag_->tValue(index);
  const double before = std::isnan(tIndex) ? tIndex : elementValue(toInt64Saturated(tIndex));
  // With decision elements the committed position may still serve, by changing the element there,
  // so a pass that allows it comes first. Only if that pass changes nothing does the search below
  // run with that position excluded. The inner call passes false, so the recursion is one level
  // deep.
  if (!constant && retry && applyTargetValue(move, node, x, false)) return true;
  const double committedIndex = dag_->value(index);
  const std::int64_t committedPosition = std::isnan(committedIndex) ? -1 : toInt64Saturated(committedIndex);
  const std::int64_t first = std::max<std::int64_t>(toInt64Saturated(k.minBound[index]), 0);
  const std::int64_t last = std::min<std::int64_t>(toInt64Saturated(k.maxBound[index]), size - 1);
  std::int64_t choice = -1;
  double best = std::numeric_limits<double>::infinity();
  for (std::int64_t p = first; p <= last; ++p) {
    if (retry && p == committedPosition) continue;
    double distance;
    if (constant) {
      distance = std::fabs(constArrayValue(k, array, p) - x);
    } else {
      const NodeIndex element = k.child(array, static_cast<std::uint32_t>(p));
      // A decision element costs the distance from x to its bounds, whatever its current value: 0
      // when x fits, 2 for x = 12 and bounds [0, 10].
      distance = std::fabs(x - std::clamp(x, k.minBound[element], k.maxBound[element]));
    }
    // The strict comparison keeps the lowest position among equally distant ones.
    if (choice < 0 || distance < best) {
      choice = p;
      best = distance;
    }
  }
  // No choice is left when the index range is empty or when retry excludes its only position.
  const double chosen = choice < 0 ? 2147483647.0 : static_cast<double>(choice);
  if (chosen != committedIndex) move.setValue(index, chosen);
  if (!constant && choice >= 0) {
    const NodeIndex element = k.child(array, static_cast<std::uint32_t>(choice));
    // A constant element cannot be written, so there the change can come only from the index.
    if (isSettableDecisionKind(k.kind[element])) move.setValue(element, x);
  }
  const double t = dag_->tValue(index);
  const double after = std::isnan(t) ? t : elementValue(toInt64Saturated(t));
  // Going from undefined to undefined counts as no change.
  return !approxEqual(before, after, 1e-6) && !(std::isnan(before) && std::isnan(after));
}

}  // namespace vorlan
