/*
 * Decides whether a level built from cumul events satisfies a bound over a range of times, by
 * sweeping the sorted events instead of calling the function at each time. evaluateCumulative
 * gathers the events, and checkLevels keeps a running level over them and counts failed and
 * undefined checks in an AndCumulator. The Dag methods and the compiled step share this path and
 * differ in how they read the children and the bound. evaluate fills the tentative counts, with a
 * shorter sweep when the committed value is 1, so init must have set the committed state first.
 */
#include "localsearch/kernel/functions/NodeFunCumulative.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "model/NodeKinds.h"

namespace vorlan {

// NaN is settled before the counts are read, so an undefined value gives 0 or 1 however many
// checks failed. With bounds [1, 1] and a defined value, three failed checks give 3.
double conflictCountViolation(const KernelDag& kernel, NodeIndex node, double x, const AndCumulator& c) noexcept {
  if (std::isnan(x)) return kernel.isFailable(node) ? 0 : 1;
  if (kernel.maxBound[node] != 0) {
    if (kernel.minBound[node] == 1) return static_cast<double>(c.falseCount()) + static_cast<double>(c.undefinedCount());
    return 0;
  }
  return x == 1 ? 1 : 0;
}

// Named apart: unity builds batch this file with others.
namespace fun_cumulative_detail {

using LevelEvent = NodeFunCumulative::LevelEvent;
constexpr double kCumulativeNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double compareLevel(std::uint8_t relation, double level, double bound) noexcept {
  // Tested first because comparisons with NaN do not yield NaN: kNeq would pass and the other
  // relations would count as plain failures.
  if (std::isnan(level) || std::isnan(bound)) return kCumulativeNaN;
  switch (relation) {
    case kind::kEq: return level == bound ? 1 : 0;
    case kind::kGeq: return level >= bound ? 1 : 0;
    case kind::kGt: return level > bound ? 1 : 0;
    case kind::kLeq: return level <= bound ? 1 : 0;
    case kind::kLt: return level < bound ? 1 : 0;
    case kind::kNeq: return level != bound ? 1 : 0;
    default: return 0;
  }
}

// The profile's level at time t: its level at time 0 for a profile of one
// time, NaN outside its times.
double profileValueAt(const NodeFunCumulativeStructure& s, double t) noexcept {
  const CompactArray<std::int64_t>& p = s.data.profile;
  const std::int64_t end = p.length();
  // A profile of one time acts as a constant bound, so t is not even converted here and no t is
  // out of range.
  if (end == 1) return int64ToDouble(p.runs()[0].value);
  const std::int64_t k = toInt64Saturated(t);
  // With a length of 10, times 0 to 9 are readable and t = 10 gives NaN, which the caller counts
  // as an undefined check.
  if (k == kIntUndefined || k >= end || k < 0) return kCumulativeNaN;
  return int64ToDouble(p.valueAt(k));
}

// The times at which the profile's level changes (none for a profile of
// fewer than two runs).
const std::vector<std::int64_t>& profileTimes(const NodeFunCumulativeStructure& s) noexcept {
  // Static, because the function returns a reference that must outlive the call.
  static const std::vector<std::int64_t> none;
  return s.data.profile.runs().size() >= 3 ? s.runStarts : none;
}

// The changes of one cumul value, every pair but the closing one (a
// change of 0 left out); false for an undefined value.
bool appendChanges(const CollectionDataBase* view, std::vector<LevelEvent>& events) {
  const CollectionData<double>* v = view == nullptr ? nullptr : asNumberView(view);
  if (v == nullptr || ValueSource::isUndefined(*view)) return false;
  const std::int64_t size = v->size();
  // Values lie in pairs, time then change, and the last pair is the closing one. With size 6, j
  // takes 0 and 1, and the pair at positions 4 and 5 is left out.
  for (std::int64_t j = 0; 2 * j + 2 < size; ++j) {
    const double change = v->valueAt(2 * j + 1);
    // Written as a negation so that a NaN change is kept: it then turns the running level, and
    // with it the later checks, into NaN.
    if (!(change == 0)) events.push_back({v->valueAt(2 * j), change});
  }
  return true;
}

// The closing time of a cumul value: +infinity when it has none (the
// value lost its events, which could lie anywhere) or it is NaN.
double closingTime(const CollectionDataBase* view) {
  const CollectionData<double>* v = view == nullptr ? nullptr : asNumberView(view);
  if (v == nullptr) return kInf;
  const std::int64_t size = v->size();
  if (size < 2) return kInf;
  const double t = v->valueAt(size - 2);
  // An infinite closing time pushes the horizon of evaluate to infinity, so no event is dropped
  // when the extent of the cumul is unknown.
  return std::isnan(t) ? kInf : t;
}

void appendProfileTimes(const NodeFunCumulativeStructure& s, double limit, std::vector<LevelEvent>& events) {
  for (const std::int64_t t : profileTimes(s)) {
    const double time = static_cast<double>(t);
    // Stopping at the first time past the limit relies on the run starts being in ascending order.
    if (time > limit) break;
    // A change of 0 leaves the level alone and only makes checkLevels test this time, where the
    // bound may differ.
    events.push_back({time, 0});
  }
}

// Order among events of equal time is left open: checkLevels adds all the changes of one time
// before it checks that time.
void sortEvents(std::vector<LevelEvent>& events) {
  std::sort(events.begin(), events.end(), [](const LevelEvent& a, const LevelEvent& b) { return a.time < b.time; });
}

// Checks each distinct time from `first` on once, with the level that
// holds from it to the next event; the last event is always checked.
template <class Bound>
void checkLevels(const NodeFunCumulativeStructure& s, double first, const std::vector<LevelEvent>& events,
                 AndCumulator& c, const Bound& boundAt) {
  const std::uint8_t relation = s.data.secondFlag;
  // Passed checks are not recorded, since the value and the violation depend on the failed and
  // undefined counts alone.
  const auto count = [&](double r) {
    if (std::isnan(r)) {
      c.add(kCumulativeNaN);
    } else if (r == 0) {
      c.add(0);
    }
  };
  // Needs at least one event. The level starts from the descriptor's initial level plus the first
  // change, and the loop then looks one event back.
  double level = s.data.value + events[0].change;
  for (std::size_t i = 1; i < events.size(); ++i) {
    const double previous = events[i - 1].time;
    // A time is checked only when a later one follows, so its changes are complete. From level 0,
    // events (2, +3), (2, -1), (5, 0) give one check at time 2 with level 2, then one at 5. Times
    // before `first` move the level but are not checked.
    if (events[i].time > previous && previous >= first) count(compareLevel(relation, level, boundAt(previous)));
    level += events[i].change;
  }
  const double lastTime = events.back().time;
  count(compareLevel(relation, level, boundAt(lastTime)));
}

// The full evaluation into c: `range` the tentative range, cumul(j) the
// view of child #(3 + j).
template <class Cumul, class Bound>
void evaluateCumulative(const NodeFunCumulativeStructure* s, const IntervalCell& range, std::uint32_t nbCumuls,
                        const Cumul& cumul, const Bound& boundAt, AndCumulator& c, std::vector<LevelEvent>& events) {
  // The accumulator is not reset here, so callers pass a fresh one; an undefined range then leaves
  // a single undefined count.
  if (s == nullptr || !isDefinedInterval(range)) {
    c.add(kCumulativeNaN);
    return;
  }
  // Nothing is added for an absent or empty range, so a freshly reset accumulator keeps the value
  // of an empty conjunction, 1.
  if (!range.present || !(range.end > range.start)) return;
  const double first = range.start;
  // The end is exclusive: a range from 3 to 8 has 7 as its last time.
  const double last = range.end - 1;
  events.clear();
  // Both ends of the range enter with a change of 0, so they are checked even without any cumul
  // event, and the list is never empty for checkLevels.
  events.push_back({first, 0});
  events.push_back({last, 0});
  for (std::uint32_t j = 0; j < nbCumuls; ++j) {
    if (!appendChanges(cumul(j), events)) {
      c.add(kCumulativeNaN);
      // One undefined cumul settles the result as NaN, so the sweep is skipped.
      return;
    }
  }
  appendProfileTimes(*s, last, events);
  sortEvents(events);
  checkLevels(*s, first, events, c, boundAt);
}

// Gives null when the node carries no structure of this type; callers turn that into NaN before
// they dereference it.
const NodeFunCumulativeStructure* structureOf(const KernelDag& k, NodeIndex node) noexcept {
  return dynamic_cast<const NodeFunCumulativeStructure*>(k.structure(node));
}

// The bound at a time, read in the Dag.
struct DagBound {
  const Dag& dag;
  const NodeFunCumulativeStructure& s;
  NodeIndex boundChild;
  double operator()(double t) const noexcept {
    // When the flag is set the bound is the tentative value of child #2, the same at every t;
    // otherwise the profile is read at t.
    return s.data.firstFlag ? dag.tValue(boundChild) : profileValueAt(s, t);
  }
};

struct SlotBound {
  const NodeFunCumulativeStructure& s;
  const ValueSlot* slot;
  double operator()(double t) const noexcept { return s.data.firstFlag ? slot->scalar() : profileValueAt(s, t); }
};

void funCumulativeStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const KernelDag& k = *frame.model;
  const std::uint32_t n = k.nbChildren(node);
  double& out = slots[n].scalarCell();
  const NodeFunCumulativeStructure* s = structureOf(k, node);
  // Kept between calls so that repeated steps reuse its capacity. Sharing it within a thread works
  // because nothing called while it is filled evaluates a nested function.
  thread_local std::vector<LevelEvent> events;
  AndCumulator c;
  c.reset();
  const auto cumul = [&](std::uint32_t j) { return slots[3 + j].collection(); };
  // Tested before SlotBound is built, because that takes a reference to *s.
  if (s == nullptr) {
    out = kCumulativeNaN;
    return;
  }
  evaluateCumulative(s, tentativeIntervalOf(slots[0].collection()), n - 3, cumul, SlotBound{*s, &slots[2]}, c,
                     events);
  out = c.value();
}

}  // namespace fun_cumulative_detail

void NodeFunCumulative::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::uint32_t n = k.nbChildren(node);
  // The count comes first because the checks below read children #0 to #2 without testing that
  // they exist.
  if (n < 3) throw KernelError("Node " + k.describeNode(node) + " must have at least 3 children.");
  if (nodeValueTypeOf(k.kind[k.child(node, 0)]) != NodeValueType::Interval) {
    throwChildError(k, node, "Child #0 of ", " must have an interval domain.");
  }
  const NodeIndex f = k.child(node, 1);
  if (k.kind[f] != kind::kFunction || k.valueType[f] == KernelDag::kFloatType) {
    throwChildError(k, node, "Child #1 of ", " must be an integer function.");
  }
  if (k.valueType[k.child(node, 2)] == KernelDag::kFloatType) {
    throwChildError(k, node, "Child #2 of ", " must have integer type.");
  }
  // Three children are enough: without cumuls the level stays at its initial value over the whole
  // range.
  for (std::uint32_t j = 3; j < n; ++j) {
    const NodeKind ck = k.kind[k.child(node, j)];
    if (ck != kind::kIntCumul && ck != kind::kIntervalCumul && ck != kind::kStepCumul) {
      throw KernelError("Child #" + std::to_string(j) + " of " + k.describeNode(node) + " must be a cumul.");
    }
  }
}

double NodeFunCumulative::computeTValue(Dag& dag, NodeIndex node) {
  using namespace fun_cumulative_detail;
  const KernelDag& k = dag.kernel();
  const NodeFunCumulativeStructure* s = structureOf(k, node);
  if (s == nullptr) return kCumulativeNaN;
  // Local accumulator and event list: a value can be computed here without disturbing tentative_
  // or events_.
  AndCumulator c;
  c.reset();
  std::vector<LevelEvent> events;
  const auto cumul = [&](std::uint32_t j) { return collectionViewOf(dag, k.child(node, 3 + j)); };
  evaluateCumulative(s, tentativeIntervalOf(collectionViewOf(dag, k.child(node, 0))), k.nbChildren(node) - 3, cumul,
                     DagBound{dag, *s, k.child(node, 2)}, c, events);
  return c.value();
}

void NodeFunCumulative::evaluate(Dag& dag, NodeIndex node) {
  using namespace fun_cumulative_detail;
  const KernelDag& k = dag.kernel();
  const NodeFunCumulativeStructure* s = structureOf(k, node);
  tentative_.reset();
  lastIncremental_ = false;
  if (s == nullptr) {
    tentative_.add(kCumulativeNaN);
    dag.values(node).tValue = tentative_.value();
    return;
  }
  const CollectionDataBase* rangeView = collectionViewOf(dag, k.child(node, 0));
  const IntervalCell range = tentativeIntervalOf(rangeView);
  const IntervalCell committedRange = committedIntervalOf(rangeView);
  const auto holdsTimes = [](const IntervalCell& r) { return isDefinedInterval(r) && r.present && r.end > r.start; };
  const NodeIndex boundChild = k.child(node, 2);
  const std::uint32_t nbCumuls = k.nbChildren(node) - 3;
  const auto cumul = [&](std::uint32_t j) { return collectionViewOf(dag, k.child(node, 3 + j)); };
  const DagBound bound{dag, *s, boundChild};
  // The short sweep needs a committed state in which every check passed, so a committed 0 or NaN
  // goes to the full evaluation. So does a changed or NaN bound child, since a new bound touches
  // every time. The negated comparisons send NaN the same way.
  if (!(dag.value(node) > 0) || !holdsTimes(committedRange) || !holdsTimes(range) ||
      (s->data.firstFlag && !(dag.tValue(boundChild) == dag.value(boundChild)))) {
    evaluateCumulative(s, range, nbCumuls, cumul, bound, tentative_, events_);
    dag.values(node).tValue = tentative_.value();
    return;
  }
  // Every time after the horizon keeps its committed level and bound,
  // which passed their checks.
  lastIncremental_ = true;
  // tentative_ was reset above and not copied from committed_. A committed value of 1 means no
  // failed check, so the failures found up to the horizon are the whole count.
  const double first = range.start;
  const double last = range.end - 1;
  events_.clear();
  events_.push_back({first, 0});
  events_.push_back({last, 0});
  // The horizon covers the times that the range newly reaches. From a committed range of 5 to 20,
  // a new range of 3 to 25 first gives 5 for the earlier start, then 24 for the later end. A
  // shrunk range of 7 to 15 leaves it at 7, before the cumuls extend it.
  double horizon = first;
  if (committedRange.start > horizon) horizon = committedRange.start;
  if (last > committedRange.end - 1) horizon = std::max(horizon, last);
  bool undefined = false;
  for (std::uint32_t j = 0; j < nbCumuls && !undefined; ++j) undefined = !appendChanges(cumul(j), events_);
  if (undefined) {
    tentative_.add(kCumulativeNaN);
  } else {
    for (std::uint32_t j = 0; j < nbCumuls; ++j) horizon = std::max(horizon, closingTime(cumul(j)));
    // The events after the horizon go before the sort, which then orders
    // only what is checked.
    events_.erase(std::remove_if(events_.begin(), events_.end(), [&](const LevelEvent& e) { return e.time > horizon; }),
                  events_.end());
    // The limit is the horizon and not the range's last time, because later changes of the profile
    // were already checked in the committed state.
    appendProfileTimes(*s, horizon, events_);
    sortEvents(events_);
    if (!events_.empty()) checkLevels(*s, first, events_, tentative_, bound);
  }
  dag.values(node).tValue = tentative_.value();
}

void NodeFunCumulative::init(Dag& dag, NodeIndex node) {
  using namespace fun_cumulative_detail;
  const KernelDag& k = dag.kernel();
  const double v = computeTValue(dag, node);
  // The value pair comes from computeTValue, and the sweep is then repeated into tentative_
  // because the violation methods also need the counts.
  dag.values(node) = ValuePair{v, v};
  tentative_.reset();
  const auto cumul = [&](std::uint32_t j) { return collectionViewOf(dag, k.child(node, 3 + j)); };
  if (const NodeFunCumulativeStructure* s = structureOf(k, node)) {
    evaluateCumulative(s, tentativeIntervalOf(collectionViewOf(dag, k.child(node, 0))), k.nbChildren(node) - 3, cumul,
                       DagBound{dag, *s, k.child(node, 2)}, tentative_, events_);
  } else {
    tentative_.add(kCumulativeNaN);
  }
  // Committed counts must match the committed value set above, since intViolation reads the two
  // together.
  committed_ = tentative_;
}

double NodeFunConflictCount::intViolation(const Dag& dag, NodeIndex node) const {
  return conflictCountViolation(dag.kernel(), node, dag.value(node), committed_);
}

double NodeFunConflictCount::intTentativeViolation(const Dag& dag, NodeIndex node) const {
  return conflictCountViolation(dag.kernel(), node, dag.tValue(node), tentative_);
}

void NodeFunConflictCount::registerConflictStep(const KernelDag& kernel, NodeIndex node,
                                                SubDagFunctionCompiler& compiler, SubDagStepCallback step) {
  // Registration order fixes the slots: child j lands in slot j and the output in slot nbChildren.
  // The function is registered even though funCumulativeStep never reads slot 1, which keeps the
  // bound at 2 and the cumuls from 3.
  compiler.beginStep(node, step);
  compiler.registerNode(kernel.child(node, 0));
  compiler.registerFunctionChild(kernel.child(node, 1));
  for (std::uint32_t j = 2; j < kernel.nbChildren(node); ++j) compiler.registerNode(kernel.child(node, j));
  compiler.registerScalarOutput(node);
}

void NodeFunCumulative::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeFunCumulative::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  registerConflictStep(kernel, node, compiler, fun_cumulative_detail::funCumulativeStep);
}

}  // namespace vorlan
