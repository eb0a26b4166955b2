/*
 * Copies an interval decision into a plain IntervalState, derives from that copy how far its end
 * points may move, and writes moved intervals back through the Dag before notifying the network.
 * The copy is not refreshed by a write, so a rule that has changed an interval must read the state
 * again before testing it. Parameter blocks are evaluated here too, on tentative values, with NaN
 * standing for a value that cannot be used.
 */
#include "localsearch/rules/intervals/RuleIntervalSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/intervals/NodeIntervalVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/RuleParameterBlock.h"
#include "localsearch/rules/RulesNetwork.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace rule_interval_support {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace rule_interval_support

IntervalState readIntervalState(const Dag& dag, NodeIndex node) {
  using rule_interval_support::kInf;
  using rule_interval_support::kNaN;
  IntervalState s;
  const auto* interval = dynamic_cast<const NodeInterval*>(&dag.handler(node));
  if (interval == nullptr) {
    // Not an interval: every test reads NaN and answers false.
    s.committedStart = s.committedEnd = s.start = s.end = kNaN;
    s.startMin = s.startMax = s.endMin = s.endMax = s.lengthMin = s.lengthMax = kNaN;
    return s;
  }
  s.committedStart = interval->committedStart();
  s.committedEnd = interval->committedEnd();
  s.committedPresent = interval->committedPresent();
  s.start = interval->tentativeStart();
  s.end = interval->tentativeEnd();
  s.present = interval->tentativePresent();
  if (const NodeIntervalStructure* d = intervalDomainOf(dag.kernel(), node)) {
    s.startMin = d->start.lo;
    s.startMax = d->start.hi;
    s.endMin = d->end.lo;
    s.endMax = d->end.hi;
    s.lengthMin = d->length.lo;
    s.lengthMax = d->length.hi;
    s.presenceMode = d->presenceMode;
  } else {
    // Infinite bounds make the rooms and the largest shifts infinite as well, so callers cannot
    // take them as finite amounts.
    s.startMin = s.endMin = -kInf;
    s.startMax = s.endMax = s.lengthMax = kInf;
    s.lengthMin = 0;
    s.presenceMode = NodeIntervalStructure::kOptional;
  }
  return s;
}

// NaN compares false everywhere, so a NaN in the state forbids the move.
bool canIncreaseStart(const IntervalState& s, IntervalMobility m) noexcept {
  // With a committed start of 10, a tentative start of 12 and startMax 20, the start may still
  // increase by 8, but canDecreaseStart refuses because 10 >= 12 is false.
  return s.startMax > s.start && (m == IntervalMobility::WithinBounds || s.start >= s.committedStart);
}

bool canDecreaseStart(const IntervalState& s, IntervalMobility m) noexcept {
  return s.start > s.startMin && (m == IntervalMobility::WithinBounds || s.committedStart >= s.start);
}

bool canIncreaseEnd(const IntervalState& s, IntervalMobility m) noexcept {
  return s.endMax > s.end && (m == IntervalMobility::WithinBounds || s.end >= s.committedEnd);
}

bool canDecreaseEnd(const IntervalState& s, IntervalMobility m) noexcept {
  return s.end > s.endMin && (m == IntervalMobility::WithinBounds || s.committedEnd >= s.end);
}

EndPointRooms endPointRooms(const IntervalState& s, IntervalMobility m) noexcept {
  EndPointRooms r;
  // The tests compare strictly with the bounds, so a room filled in here is above zero, and zero
  // can only mean that the end point may not move.
  if (canDecreaseStart(s, m)) r.decreaseStart = s.start - s.startMin;
  if (canIncreaseStart(s, m)) r.increaseStart = s.startMax - s.start;
  if (canDecreaseEnd(s, m)) r.decreaseEnd = s.end - s.endMin;
  if (canIncreaseEnd(s, m)) r.increaseEnd = s.endMax - s.end;
  return r;
}

bool canShiftLeft(const IntervalState& s) noexcept { return canDecreaseStart(s) && canDecreaseEnd(s); }

bool canShiftRight(const IntervalState& s) noexcept { return canIncreaseStart(s) && canIncreaseEnd(s); }

double maxShiftLeft(const IntervalState& s) noexcept {
  // The end point nearer its bound decides: start 5 with startMin 2 and end 12 with endMin 11 give
  // min(3, 1) = 1. The result is a distance, so a left shift hands its negative to shiftInterval.
  return canShiftLeft(s) ? std::min(s.start - s.startMin, s.end - s.endMin) : 0;
}

double maxShiftRight(const IntervalState& s) noexcept {
  return canShiftRight(s) ? std::min(s.startMax - s.start, s.endMax - s.end) : 0;
}

bool canChangePresence(const IntervalState& s) noexcept {
  return s.presenceMode == NodeIntervalStructure::kOptional && s.present == s.committedPresent;
}

bool writeInterval(RulesNetwork& network, NodeIndex node, double start, double end, bool present) {
  if (!network.dag().setIntervalValue(node, start, end, present)) return false;
  network.notifyChanged(node, nullptr);
  return true;
}

bool shiftInterval(RulesNetwork& network, NodeIndex node, const IntervalState& s, double c) {
  // The new ends are computed from s, not from the current interval. Shifting by 2 and then by 3
  // with the same s ends at s.start + 3, not s.start + 5.
  return writeInterval(network, node, s.start + c, s.end + c, true);
}

double parameterBlockValue(const RuleParameterBlock* block, const Dag& dag) noexcept {
  if (block == nullptr) return 0;
  if (block->general) return rule_interval_support::kNaN;
  // Coefficients 2 and -1 on values 3 and 1 give 2 * 3 - 1 * 1 = 5.
  double total = 0;
  for (std::size_t i = 0; i < block->parameters.size(); ++i) {
    const NodeIndex p = block->parameters[i];
    const NodeKind k = dag.kernel().kind[p];
    const double v = k == kind::kBoolean || k == kind::kInteger ? dag.tValue(p) : evaluateSimpleAt(dag, p);
    // One undefined parameter makes the whole value NaN, and the parameters after it are not
    // evaluated.
    if (std::isnan(v)) return v;
    total += block->coefficients[i] * v;
  }
  return total;
}

}  // namespace vorlan
