/*
 * Keeps an aggregate (sum, minimum, maximum, "and" or "or") over the stretch [start, end) of a
 * compact array within integer bounds. The propagation picks the bounds and the array element,
 * tests the aggregate, and on a violation either moves one end point (sum) or shifts the whole
 * stretch at constant length (the other four). The base class holds the tests and the sum search,
 * while the derived classes supply the end points, either those of an interval decision or two
 * integer nodes, and do the writing. A found place is evaluated again before it is written, since
 * the searches may stop at a place that does not satisfy the bounds. Repairs respect the
 * directions still open to the current move, and their random draws come from the network's
 * generator.
 */
#include "localsearch/rules/collections/RuleCompactArray.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/rules/collections/RuleCompactArraySearch.h"
#include "localsearch/rules/intervals/RuleIntervalSupport.h"
#include "localsearch/rules/RulesNetwork.h"
#include "model/NodeKinds.h"

namespace vorlan {

// Named apart: unity builds batch this file with others.
namespace rule_compact_array {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Marks a missing bound, index or aggregate. Ordered comparisons with NaN are false, which is why
// many tests below are written as !(x >= y): that form refuses NaN, where x < y would let it
// through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One draw of the network's generator: bit 31 of the new state.
bool drawHighBit(RulesNetwork& network) { return (network.random().next() >> 31) != 0; }

// Called from the constructor's initializer list, so an unsupported kind throws before an interval
// rule exists.
RuleType intervalRuleType(std::uint8_t aggregateKind) {
  switch (aggregateKind) {
    case RuleCompactArrayBase::kSum: return RuleType::CompactArrayIntervalSum;
    case RuleCompactArrayBase::kMin: return RuleType::CompactArrayIntervalMin;
    case RuleCompactArrayBase::kMax: return RuleType::CompactArrayIntervalMax;
    case RuleCompactArrayBase::kAnd: return RuleType::CompactArrayIntervalAnd;
    case RuleCompactArrayBase::kOr: return RuleType::CompactArrayIntervalOr;
    default: break;
  }
  throw std::invalid_argument("A compact-array rule needs an aggregate of kind 103 to 107, not " +
                              std::to_string(aggregateKind) + ".");
}

void appendList(std::ostringstream& os, const char* name, const std::vector<std::int64_t>& values) {
  os << ", " << name << " [";
  for (const std::int64_t v : values) os << v << ' ';
  os << ']';
}

// A shift moves both end points the same way: allowed only when both may
// still move that way.
bool shiftAllowed(const IntervalState& s, double start) noexcept {
  if (start > s.start) return canShiftRight(s);
  if (start < s.start) return canShiftLeft(s);
  // An unchanged start asks for no movement, so neither direction needs to be open.
  return true;
}

}  // namespace rule_compact_array

// --- RuleCompactArrayBase ---

double RuleCompactArrayBase::aggregateValue(const KernelDag& kernel, double start, double end,
                                            double index) const noexcept {
  using rule_compact_array::kNaN;
  // The sum is computed from the end points as doubles, while the other kinds go through the
  // segment searches, which take integers.
  if (aggregateKind_ == kSum) return compactArraySum(kernel, compactArray_, start, end, true, index);
  if (aggregateKind_ < kMin || aggregateKind_ > kOr) return kNaN;
  // Over an empty stretch "and" is 1 and "or" is 0. Answering here keeps these cases away from the
  // extreme search and from the element lookup, so they hold even when the index selects no
  // element.
  if (aggregateKind_ == kAnd && start >= end) return 1;
  if (aggregateKind_ == kOr && start >= end) return 0;
  const NodeCompactArrayStructure* element = compactArrayElement(kernel, compactArray_, index);
  if (element == nullptr) return kNaN;
  const CompactArraySteps steps(*element);
  const std::int64_t a = toInt64Saturated(start);
  const std::int64_t b = toInt64Saturated(end);
  // On 0/1 values "and" is the minimum and "or" the maximum, so two searches serve four kinds.
  const bool lowest = aggregateKind_ == kMin || aggregateKind_ == kAnd;
  const double m = lowest ? steps.minimum(a, b) : steps.maximum(a, b);
  // An infinite extreme counts as undefined. Returned as it is, a minimum of plus infinity would
  // pass the test h >= vmin in holds.
  return std::isinf(m) ? kNaN : m;
}

// --- RuleCompactArray ---

RuleCompactArray::RuleCompactArray(RuleType type, NodeIndex compactArray, std::uint8_t aggregateKind,
                                   std::vector<std::int64_t> vmin, std::vector<std::int64_t> vmax,
                                   std::int32_t targetFind)
    : Rule(type),
      RuleCompactArrayBase(compactArray, aggregateKind),
      vmin_(std::move(vmin)),
      vmax_(std::move(vmax)),
      targetFind_(targetFind) {}

// With at most one pair the find node is not consulted. With several, its result selects the pair:
// for vmin {2, 5} and vmax {4, 9}, a result of 1 gives [5, 9]. No usable pair gives two NaN, which
// both propagate and isWithinBounds treat as a failure.
RuleCompactArray::BoundPair RuleCompactArray::boundPair(const Dag& dag) const noexcept {
  using rule_compact_array::kNaN;
  const BoundPair none{kNaN, kNaN};
  if (vmin_.size() <= 1) {
    if (vmin_.empty() || vmax_.empty()) return none;
    return {static_cast<double>(vmin_[0]), static_cast<double>(vmax_[0])};
  }
  if (targetFind_ < 0) return none;
  const double j = evaluateFind(dag, static_cast<NodeIndex>(targetFind_));
  // The negated comparisons also catch a NaN result. This must come before the cast below, because
  // converting NaN or a negative value to an unsigned integer is undefined behaviour.
  if (!(j >= 0) || !(j < static_cast<double>(vmin_.size())) || !(j < static_cast<double>(vmax_.size()))) {
    return none;
  }
  const auto i = static_cast<std::size_t>(j);
  return {static_cast<double>(vmin_[i]), static_cast<double>(vmax_[i])};
}

// Gives the index of the array element on tentative values. An index that is itself a find node is
// evaluated through evaluateFind, as the bound selector is, and an array node with fewer than two
// children has no index and yields NaN.
double RuleCompactArray::elementIndex(const Dag& dag) const noexcept {
  const KernelDag& kernel = dag.kernel();
  if (kernel.nbChildren(compactArray_) < 2) return rule_compact_array::kNaN;
  const NodeIndex index = kernel.child(compactArray_, 1);
  if (kernel.kind[index] == kind::kConstant && kernel.valueType[index] <= KernelDag::kIntegerType) return 0;
  if (kernel.kind[index] == kind::kFind) return evaluateFind(dag, index);
  return dag.tValue(index);
}

// Each kind reads only the bounds it keeps: a minimum ignores vmax and a maximum ignores vmin. For
// a sum of 12, bounds [5, 9] hold because they differ, but [5, 5] do not. A NaN aggregate fails
// for every kind.
bool RuleCompactArray::holds(double h, double vmin, double vmax) const noexcept {
  switch (aggregateKind_) {
    // A plain upper bound on a sum is not the rule's to keep: only an
    // equality binds the sum from above.
    case kSum: return h >= vmin && (vmax > vmin || h <= vmax);
    case kMin: return h >= vmin;
    case kMax: return h <= vmax;
    case kAnd:
    case kOr: return h >= vmin && h <= vmax;
    default: return false;
  }
}

// The interval form overrides this to settle absence first. The end points are read through
// virtual calls, so the same test serves both forms.
bool RuleCompactArray::isWithinBounds(const Dag& dag, double vmin, double vmax, double index) const {
  if (std::isnan(vmin) || std::isnan(vmax)) return false;
  return holds(aggregateValue(dag.kernel(), currentStart(dag), currentEnd(dag), index), vmin, vmax);
}

bool RuleCompactArray::isSatisfied(const RulesNetwork& network) const {
  const Dag& dag = network.dag();
  const BoundPair bounds = boundPair(dag);
  return isWithinBounds(dag, bounds.vmin, bounds.vmax, elementIndex(dag));
}

RuleStatus RuleCompactArray::propagate(RulesNetwork& network) const {
  const Dag& dag = network.dag();
  const BoundPair bounds = boundPair(dag);
  // Merging can cross the bounds: [1, 4] with [6, 9] gives vmin 6 and vmax 4. The test is needed
  // here because minimum and maximum rules look at one bound only and would not notice the
  // conflict.
  if (std::isnan(bounds.vmin) || std::isnan(bounds.vmax) || bounds.vmin > bounds.vmax) return RuleStatus::Failed;
  // An absent target is never repaired, as moving its end points would not change its
  // contribution. It passes only if 0 lies within the bounds and absentIsNeutral agrees.
  if (!isPresent(dag)) {
    const bool zeroFits = bounds.vmin <= 0 && 0 <= bounds.vmax;
    return zeroFits && absentIsNeutral() ? RuleStatus::Holds : RuleStatus::Failed;
  }
  // Computed once and handed down, so that the test and the repair work on the same array element.
  const double index = elementIndex(dag);
  if (isWithinBounds(dag, bounds.vmin, bounds.vmax, index)) return RuleStatus::Holds;
  bool repaired = false;
  if (aggregateKind_ == kSum) {
    repaired = repairSum(network, bounds.vmin, bounds.vmax, index);
  } else if (aggregateKind_ >= kMin && aggregateKind_ <= kOr) {
    repaired = repairByShift(network, bounds.vmin, bounds.vmax, index);
  }
  return repaired ? RuleStatus::Holds : RuleStatus::Failed;
}

// The side chooseSide names is tried first; when it may not move the way
// the repair needs (the move took it the other way) the other side is
// tried, so that a repair never undoes the move.
bool RuleCompactArray::repairSum(RulesNetwork& network, double vmin, double vmax, double index) const {
  // Asked once, since the choice may consume a random draw; the second attempt takes the opposite
  // side without drawing again.
  const std::uint8_t side = chooseSide(network);
  if (repairSumOnSide(network, side, vmin, vmax, index)) return true;
  return repairSumOnSide(network, side == kEndSide ? kStartSide : kEndSide, vmin, vmax, index);
}

// Keeps one end point fixed and looks for the place of the other where the sum reaches vmin. With
// a value of 2 at each position, start 3 and vmin 6, the end becomes 6, covering positions 3, 4
// and 5. Aiming at vmin is enough: the sum is bound from above only when vmax equals vmin.
bool RuleCompactArray::repairSumOnSide(RulesNetwork& network, std::uint8_t side, double vmin, double vmax,
                                       double index) const {
  const Dag& dag = network.dag();
  const KernelDag& kernel = dag.kernel();
  const bool exact = vmin == vmax;
  double s = currentStart(dag);
  double e = currentEnd(dag);
  if (side == kEndSide) {
    // The first end from which the sum since the start reaches vmin.
    e = compactArrayForward(kernel, compactArray_, s, vmin, index);
    // A result that is not finite means that no end was found. One beyond endMax cannot be pulled
    // back, as the sum does not reach vmin at an earlier end.
    if (!std::isfinite(e) || e > endMax(dag)) return false;
    // An end below its minimum is pushed up to it, which is acceptable only for an inequality. In
    // the example above, endMin 8 gives a sum of 10: fine for "at least 6", but not for "exactly
    // 6".
    if (e < endMin(dag)) {
      if (exact) return false;
      e = endMin(dag);
    }
  } else {
    // The mirror case: the end is fixed and the start is sought backwards. A start before startMin
    // fails, and one after startMax is pulled back to it, which lengthens the stretch.
    s = compactArrayBackward(kernel, compactArray_, e, vmin, index);
    if (!std::isfinite(s) || s < startMin(dag)) return false;
    if (s > startMax(dag)) {
      if (exact) return false;
      s = startMax(dag);
    }
  }
  // The sum is taken again because the search may step over vmin and the adjustment may change it.
  // With 4 per position and vmin 6, two positions give 8, which serves an inequality but not an
  // equality. A NaN sum is refused either way.
  const double v = aggregateValue(kernel, s, e, index);
  if (exact ? v != vmin : !(v >= vmin)) return false;
  return moveSide(network, side, side == kEndSide ? e : s);
}

// Narrows this rule's bounds to the intersection with the other's: [2, 8] and [5, 9] become [5,
// 8]. Each refusal comes before the first write, so on false this rule is unchanged and both rules
// must be kept.
bool RuleCompactArray::mergeBounds(const RuleCompactArray& other) {
  if (!sameTarget(other) || other.compactArray_ != compactArray_) return false;
  if (targetFind_ == other.targetFind_) {
    if (other.vmin_.size() != vmin_.size() || other.vmax_.size() != vmax_.size()) return false;
    for (std::size_t i = 0; i < vmin_.size(); ++i) vmin_[i] = std::max(vmin_[i], other.vmin_[i]);
    for (std::size_t i = 0; i < vmax_.size(); ++i) vmax_[i] = std::min(vmax_[i], other.vmax_[i]);
    return true;
  }
  // Two different find nodes select independently, so their lists cannot be combined entry by
  // entry. A targetFind of -1 marks a rule with a single pair.
  if (targetFind_ != -1 && other.targetFind_ != -1) return false;
  const RuleCompactArray& selector = targetFind_ != -1 ? *this : other;
  const RuleCompactArray& single = targetFind_ != -1 ? other : *this;
  if (single.vmin_.empty() || single.vmax_.empty() || selector.vmin_.size() != selector.vmax_.size()) return false;
  // The single pair is applied to each selectable one: vmin {1, 4} and vmax {6, 9} with [3, 7]
  // give {3, 4} and {6, 7}. Separate vectors are filled because one of the two inputs is this rule
  // itself, whose lists must stay intact until the loop ends.
  std::vector<std::int64_t> lo(selector.vmin_.size());
  std::vector<std::int64_t> hi(selector.vmax_.size());
  for (std::size_t i = 0; i < lo.size(); ++i) {
    lo[i] = std::max(selector.vmin_[i], single.vmin_[0]);
    hi[i] = std::min(single.vmax_[0], selector.vmax_[i]);
  }
  // This rule now selects by the find node of whichever side had one, in step with the list
  // lengths stored next.
  targetFind_ = selector.targetFind_;
  vmin_ = std::move(lo);
  vmax_ = std::move(hi);
  return true;
}

std::string RuleCompactArray::boundsText() const {
  std::ostringstream os;
  os << ", targetFind: " << targetFind_ << ", compactArray: " << compactArray_;
  rule_compact_array::appendList(os, "vmin", vmin_);
  rule_compact_array::appendList(os, "vmax", vmax_);
  return os.str();
}

// --- RuleIntervalCompactArray ---

RuleIntervalCompactArray::RuleIntervalCompactArray(NodeIndex compactArray, std::uint8_t aggregateKind,
                                                   std::vector<std::int64_t> vmin, std::vector<std::int64_t> vmax,
                                                   std::int32_t targetFind, NodeIndex interval, bool usesEndPoints)
    : RuleCompactArray(rule_compact_array::intervalRuleType(aggregateKind), compactArray, aggregateKind,
                       std::move(vmin), std::move(vmax), targetFind),
      interval_(interval),
      usesEndPoints_(usesEndPoints) {}

std::string RuleIntervalCompactArray::toString() const {
  std::ostringstream os;
  os << Rule::toString() << "intervalId: " << interval_ << ", usesEndPoints_: " << (usesEndPoints_ ? 1 : 0)
     << boundsText();
  return os.str();
}

bool RuleIntervalCompactArray::isWithinBounds(const Dag& dag, double vmin, double vmax, double index) const {
  if (std::isnan(vmin) || std::isnan(vmax)) return false;
  // The same condition as the absence test in propagate, so that both agree on an absent interval.
  // It comes first so that the end points of an absent interval are not used to evaluate the
  // aggregate.
  if (!isPresent(dag)) return absentIsNeutral() && vmin <= 0 && 0 <= vmax;
  return RuleCompactArray::isWithinBounds(dag, vmin, vmax, index);
}

bool RuleIntervalCompactArray::sameTarget(const RuleCompactArray& other) const {
  // The cast gives null for the integer-node form, so rules of the two forms are never merged.
  const auto* o = dynamic_cast<const RuleIntervalCompactArray*>(&other);
  return o != nullptr && o->interval_ == interval_;
}

// These accessors read the state anew at each call and keep no copy, so they stay usable after a
// repair has written the interval.
bool RuleIntervalCompactArray::isPresent(const Dag& dag) const { return readIntervalState(dag, interval_).present; }
double RuleIntervalCompactArray::currentStart(const Dag& dag) const { return readIntervalState(dag, interval_).start; }
double RuleIntervalCompactArray::currentEnd(const Dag& dag) const { return readIntervalState(dag, interval_).end; }
double RuleIntervalCompactArray::startMax(const Dag& dag) const { return readIntervalState(dag, interval_).startMax; }
double RuleIntervalCompactArray::endMax(const Dag& dag) const { return readIntervalState(dag, interval_).endMax; }
double RuleIntervalCompactArray::startMin(const Dag& dag) const { return readIntervalState(dag, interval_).startMin; }
double RuleIntervalCompactArray::endMin(const Dag& dag) const { return readIntervalState(dag, interval_).endMin; }

// The end point the move left alone is the one to move; when it moved both
// or neither, a draw decides.
std::uint8_t RuleIntervalCompactArray::chooseSide(RulesNetwork& network) const {
  const IntervalState s = readIntervalState(network.dag(), interval_);
  const bool startMoved = s.start != s.committedStart;
  const bool endMoved = s.end != s.committedEnd;
  if (endMoved && !startMoved) return kStartSide;
  if (startMoved && !endMoved) return kEndSide;
  // The draw is taken only in the undecided case. Drawing earlier would advance the generator on
  // each repair and change the later random choices of a run.
  return rule_compact_array::drawHighBit(network) ? kStartSide : kEndSide;
}

// Moves one end point while the other stays, so the length changes and must be tested: from [4,
// 9), moving the end to 12 gives length 8, which has to lie in [lengthMin, lengthMax]. Then come
// the open direction and the bounds of the moved end point, all before the write.
bool RuleIntervalCompactArray::moveSide(RulesNetwork& network, std::uint8_t side, double x) const {
  const IntervalState s = readIntervalState(network.dag(), interval_);
  if (side != kStartSide && side != kEndSide) return false;
  const bool start = side == kStartSide;
  const double length = start ? s.end - x : x - s.start;
  if (!(length >= s.lengthMin && length <= s.lengthMax)) return false;
  const double current = start ? s.start : s.end;
  if (x > current && !(start ? canIncreaseStart(s) : canIncreaseEnd(s))) return false;
  if (x < current && !(start ? canDecreaseStart(s) : canDecreaseEnd(s))) return false;
  if (start ? !(x >= s.startMin && x <= s.startMax) : !(x >= s.endMin && x <= s.endMax)) return false;
  // The other end point and the presence are passed on as they were read, because the write takes
  // the whole interval.
  return start ? writeInterval(network, interval_, x, s.end, s.present)
               : writeInterval(network, interval_, s.start, x, s.present);
}

bool RuleIntervalCompactArray::repairByShift(RulesNetwork& network, double vmin, double vmax, double index) const {
  const IntervalState s = readIntervalState(network.dag(), interval_);
  const bool left = canShiftLeft(s);
  const bool right = canShiftRight(s);
  if (!left && !right) return false;
  // With both directions open, the draw decides. With one open, both outcomes give that one: if
  // only right is open, a set bit yields right (true) and a clear bit yields !left (also true).
  // The opposite direction is not tried if the search then fails.
  const bool goRight = rule_compact_array::drawHighBit(network) ? right : !left;
  if (aggregateKind_ == kMin || aggregateKind_ == kMax) return shiftToWindow(network, goRight, vmin, vmax, index);
  // The value the aggregate must take: bounds on a 0/1 aggregate read as
  // the one value of {0, 1} they admit first.
  const double target = vmin >= 1 ? 1 : 0;
  // Bounds such as [-3, -1] admit neither 0 nor 1, so no shift can help.
  if (target > vmax) return false;
  return shiftToValue(network, goRight, target, vmin, vmax, index);
}

// The common last step of the shift searches. Callers derive one end point from the other with the
// current length, so the length needs no test here. Presence is written as true because propagate
// has already settled absent intervals.
bool RuleIntervalCompactArray::placeShifted(RulesNetwork& network, double start, double end, double vmin,
                                            double vmax, double index) const {
  const IntervalState s = readIntervalState(network.dag(), interval_);
  if (!(start >= s.startMin && start <= s.startMax && end >= s.endMin && end <= s.endMax)) return false;
  if (!rule_compact_array::shiftAllowed(s, start)) return false;
  // The searches stop at segment boundaries; near the ends of the array a
  // found place may still leave it, and such a place repairs nothing.
  if (!holds(aggregateValue(network.dag().kernel(), start, end, index), vmin, vmax)) return false;
  return writeInterval(network, interval_, start, end, true);
}

bool RuleIntervalCompactArray::shiftToWindow(RulesNetwork& network, bool right, double vmin, double vmax,
                                             double index) const {
  using rule_compact_array::kInf;
  const IntervalState s = readIntervalState(network.dag(), interval_);
  const double len = s.end - s.start;
  // An empty stretch has no minimum or maximum to improve, and shifting leaves it empty.
  if (!(len > 0)) return false;
  const NodeCompactArrayStructure* element = compactArrayElement(network.dag().kernel(), compactArray_, index);
  if (element == nullptr) return false;
  const CompactArraySteps steps(*element);
  // The side that the kind does not keep is left open: a minimum asks for values of at least vmin
  // without a ceiling, a maximum for values of at most vmax without a floor.
  const double lo = aggregateKind_ == kMin ? vmin : -kInf;
  const double hi = aggregateKind_ == kMin ? kInf : vmax;
  const std::int64_t length = toInt64Saturated(len);
  if (right) {
    const std::optional<std::int64_t> p = steps.forwardWindow(toInt64Saturated(s.start), length, lo, hi);
    if (!p) return false;
    const auto start = static_cast<double>(*p);
    // The latest start that keeps both end points within their bounds. With length 4, endMax 20
    // and startMax 18 it is min(16, 18) = 16.
    if (!(start <= std::min(s.endMax - len, s.startMax))) return false;
    return placeShifted(network, start, start + len, vmin, vmax, index);
  }
  // Going left, the search starts from the current end and its result is used as the end of the
  // window; the start follows by subtracting the length.
  const std::optional<std::int64_t> p = steps.backwardWindow(toInt64Saturated(s.end), length, lo, hi);
  if (!p) return false;
  const auto end = static_cast<double>(*p);
  if (!(end >= std::max(s.startMin + len, s.endMin))) return false;
  return placeShifted(network, end - len, end, vmin, vmax, index);
}

bool RuleIntervalCompactArray::shiftToValue(RulesNetwork& network, bool right, double target, double vmin,
                                            double vmax, double index) const {
  const IntervalState s = readIntervalState(network.dag(), interval_);
  const double len = s.end - s.start;
  const bool isAnd = aggregateKind_ == kAnd;
  // Shifting cannot change the aggregate of an empty stretch, which is 1 for "and" and 0 for "or".
  // The answer is therefore whether that value is already the target, and nothing is written.
  if (!(len > 0)) return (isAnd ? 1.0 : 0.0) == target;
  const NodeCompactArrayStructure* element = compactArrayElement(network.dag().kernel(), compactArray_, index);
  if (element == nullptr) return false;
  const CompactArraySteps steps(*element);
  const std::int64_t length = toInt64Saturated(len);
  // "and" = 1 and "or" = 0 need a window of that value throughout; the
  // other two need one position of it, taken from the neighbouring
  // segment, which holds the other value.
  const bool throughout = isAnd ? target != 0 : target != 1;
  // A run must cover the full length, so the target value is sought over a window as long as the
  // interval, with the same limits on the end points as in shiftToWindow.
  if (throughout) {
    if (right) {
      const std::optional<std::int64_t> p = steps.forwardRun(toInt64Saturated(s.start), length, target);
      if (!p) return false;
      const auto start = static_cast<double>(*p);
      if (!(start <= std::min(s.endMax - len, s.startMax))) return false;
      return placeShifted(network, start, start + len, vmin, vmax, index);
    }
    const std::optional<std::int64_t> p = steps.backwardRun(toInt64Saturated(s.end), length, target);
    if (!p) return false;
    const auto end = static_cast<double>(*p);
    if (!(end >= std::max(s.startMin + len, s.endMin))) return false;
    return placeShifted(network, end - len, end, vmin, vmax, index);
  }
  if (!right) {
    // Places the start one position before the segment it lies in, so that the first covered
    // position belongs to the previous segment. With the start at 7 in a segment that begins at 5,
    // the new start is 4.
    const std::size_t k = steps.segmentAt(toInt64Saturated(s.start));
    if (k >= steps.nbSegments()) return false;
    const auto start = static_cast<double>(steps.segmentStart(k) - 1);
    if (!(start >= std::max(s.endMin - len, s.startMin))) return false;
    return placeShifted(network, start, start + len, vmin, vmax, index);
  }
  // The end is exclusive, so the last covered position is end - 1. The new end lies one past the
  // first position of the next segment: with end 9 and the next segment beginning at 12, it
  // becomes 13 and position 12 is covered.
  const std::int64_t last = toInt64Saturated(s.end);
  // An undefined end, or one with no covered position from 0 on, has no segment to look up.
  if (last == kIntUndefined || last - 1 < 0) return false;
  const std::size_t k = steps.segmentAt(last - 1);
  if (k >= steps.nbSegments()) return false;
  const auto end = static_cast<double>(steps.segmentStart(k + 1) + 1);
  if (!(end <= std::min(s.startMax + len, s.endMax))) return false;
  return placeShifted(network, end - len, end, vmin, vmax, index);
}

// --- RuleIntCompactArray ---

RuleIntCompactArray::RuleIntCompactArray(NodeIndex compactArray, std::vector<std::int64_t> vmin,
                                         std::vector<std::int64_t> vmax, std::int32_t targetFind, NodeIndex start,
                                         NodeIndex end)
    : RuleCompactArray(RuleType::CompactArrayIntSum, compactArray, kSum, std::move(vmin), std::move(vmax),
                       targetFind),
      start_(start),
      end_(end) {
  // The repair methods are const, so the end point changed last is kept in a structure held by the
  // network and not in the rule.
  hasStructure_ = true;
}

// Records the changed node before queueing the rule, for chooseSide to read during the repair. A
// later report overwrites an earlier one. Without a structure nothing is recorded and the side is
// drawn at random.
void RuleIntCompactArray::schedule(RulesNetwork& network, NodeIndex node) const {
  if (structureId_ != kNoId) {
    static_cast<RuleCompactArrayStructure&>(network.structure(structureId_)).lastChangedNode =
        static_cast<std::int32_t>(node);
  }
  network.enqueue(this);
}

std::unique_ptr<RuleStructure> RuleIntCompactArray::createStructure(RulesNetwork&, std::int32_t) const {
  return std::make_unique<RuleCompactArrayStructure>(level());
}

std::string RuleIntCompactArray::toString() const {
  std::ostringstream os;
  os << Rule::toString() << "start: " << start_ << ", end: " << end_ << boundsText();
  return os.str();
}

bool RuleIntCompactArray::sameTarget(const RuleCompactArray& other) const {
  const auto* o = dynamic_cast<const RuleIntCompactArray*>(&other);
  // The order matters: a rule with the two nodes exchanged covers a different stretch and is not
  // merged.
  return o != nullptr && o->start_ == start_ && o->end_ == end_;
}

// The end point reported changed last in this pass is the preferred one
// (the sum repair falls back on the other when it may not move).
std::uint8_t RuleIntCompactArray::chooseSide(RulesNetwork& network) const {
  // -1 stands for no report and leads to the draw. Unlike the interval form, which moves the end
  // point that the move left alone, this one first tries to move the reported end point further.
  std::int32_t last = -1;
  if (structureId_ != kNoId) last = static_cast<RuleCompactArrayStructure&>(network.structure(structureId_)).lastChangedNode;
  if (last == static_cast<std::int32_t>(start_)) return kStartSide;
  if (last == static_cast<std::int32_t>(end_)) return kEndSide;
  return rule_compact_array::drawHighBit(network) ? kStartSide : kEndSide;
}

double RuleIntCompactArray::currentStart(const Dag& dag) const { return dag.tValue(start_); }
double RuleIntCompactArray::currentEnd(const Dag& dag) const { return dag.tValue(end_); }
// The limits come from the kernel model, while the current positions above are tentative values.
double RuleIntCompactArray::startMax(const Dag& dag) const { return dag.kernel().maxBound[start_]; }
double RuleIntCompactArray::endMax(const Dag& dag) const { return dag.kernel().maxBound[end_]; }
double RuleIntCompactArray::startMin(const Dag& dag) const { return dag.kernel().minBound[start_]; }
double RuleIntCompactArray::endMin(const Dag& dag) const { return dag.kernel().minBound[end_]; }

// Changes one of the two nodes. Each refusal returns false, which lets repairSum try the other end
// point. No length is tested here, as the two nodes are separate decisions with only their own
// bounds.
bool RuleIntCompactArray::moveSide(RulesNetwork& network, std::uint8_t side, double x) const {
  Dag& dag = network.dag();
  const KernelDag& kernel = dag.kernel();
  const NodeIndex node = side == kStartSide ? start_ : end_;
  // A constant end point cannot move, so only the opposite side can repair the sum.
  if (kernel.kind[node] == kind::kConstant) return false;
  const double current = dag.tValue(node);
  if (current == x || !(x >= kernel.minBound[node] && x <= kernel.maxBound[node])) return false;
  if (x > current ? !RulesNetwork::canIncrease(network, node) : !RulesNetwork::canDecrease(network, node)) {
    return false;
  }
  if (!dag.assignValue(node, x)) return false;
  // Sent only after the value was assigned, so that whoever is notified finds the new value.
  network.notifyChanged(node, parentRule_);
  return true;
}

}  // namespace vorlan
