// The four task views over integer and interval decisions.
//
// The interval views read the domain of their decision from its interval
// descriptor at every call rather than copying it: the views are built
// before the descriptors are final in some set-ups, and a read is a
// pointer chase. A decision without a descriptor is an optional interval
// over every start and end, of any non-negative length.
#include "localsearch/tasks/TaskView.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/intervals/NodeIntervalVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/tasks/TaskFamily.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The domain of an interval decision, flattened.
struct IntervalDomain {
  double startMin = -kInf;
  double startMax = kInf;
  double endMin = -kInf;
  double endMax = kInf;
  double lengthMin = 0;
  double lengthMax = kInf;
  std::int32_t presenceMode = NodeIntervalStructure::kOptional;

  // Bounds are inclusive, and a NaN fits nowhere because both comparisons are false for it.
  bool startFits(double x) const noexcept { return x >= startMin && x <= startMax; }
  bool endFits(double x) const noexcept { return x >= endMin && x <= endMax; }
  bool lengthFits(double x) const noexcept { return x >= lengthMin && x <= lengthMax; }
  bool alwaysAbsent() const noexcept { return presenceMode == NodeIntervalStructure::kAlwaysAbsent; }
};

// Returns a copy, so it is a snapshot for the current call. Without a descriptor the member
// defaults stay in place, and callers need no null check.
IntervalDomain domainOf(const KernelDag& kernel, NodeIndex node) noexcept {
  IntervalDomain d;
  if (const NodeIntervalStructure* s = intervalDomainOf(kernel, node)) {
    d.startMin = s->start.lo;
    d.startMax = s->start.hi;
    d.endMin = s->end.lo;
    d.endMax = s->end.hi;
    d.lengthMin = s->length.lo;
    d.lengthMax = s->length.hi;
    d.presenceMode = s->presenceMode;
  }
  return d;
}

// The cast is unchecked: the node must be an interval decision. What is read through the handler
// is the tentative state, which earlier writes of the same move have already changed.
const NodeInterval& intervalOf(const Dag& dag, NodeIndex node) noexcept {
  return static_cast<const NodeInterval&>(dag.handler(node));
}

bool isConstantNode(const KernelDag& kernel, NodeIndex node) noexcept { return kernel.kind[node] == kind::kConstant; }

// An integer decision set to x: refused outside its bounds, done when it
// already holds x.
bool setIntegerDecision(Dag& dag, NodeIndex node, double x) {
  const KernelDag& k = dag.kernel();
  // Writing the test as a negation makes a NaN fail it as well. The bounds come before the
  // equality test, so even the current value is refused when it lies outside them.
  if (!(x >= k.minBound[node] && x <= k.maxBound[node])) return false;
  if (x == dag.tValue(node)) return true;
  return dag.setScalarValue(node, x);
}

// The interval [s, s + d), present, within the domain. Done without a
// write only when the interval is already that one and present, so that a
// successful placement always leaves the task present.
bool placeInterval(Dag& dag, NodeIndex node, double s, double d) {
  const IntervalDomain dom = domainOf(dag.kernel(), node);
  // This comes first so that a decision that can never be present is refused even if its stored
  // bounds happen to match.
  if (dom.alwaysAbsent()) return false;
  const NodeInterval& cur = intervalOf(dag, node);
  // The stored interval is accepted without testing it against the domain again. An absent task
  // with the same bounds does not pass here and goes on to the write that makes it present.
  if (s == cur.tentativeStart() && s + d == cur.tentativeEnd() && cur.tentativePresent()) return true;
  // All three tests are needed, as none implies the others. With starts up to 10, ends up to 12
  // and lengths up to 5, s = 9 and d = 4 pass the first two but end at 13 and are refused.
  if (!dom.lengthFits(d) || !dom.startFits(s) || !dom.endFits(s + d)) return false;
  return dag.setIntervalValue(node, s, s + d, true);
}

// An optional interval made absent, its bounds kept; an always-present or
// always-absent one is left as it is.
void removeInterval(Dag& dag, NodeIndex node) {
  // Leaving quietly is what lets callers request removal of a task that must stay; they have to
  // read isPresent to learn whether it went.
  if (domainOf(dag.kernel(), node).presenceMode != NodeIntervalStructure::kOptional) return;
  const NodeInterval& cur = intervalOf(dag, node);
  (void)dag.setIntervalValue(node, cur.tentativeStart(), cur.tentativeEnd(), false);
}

// One possible start and one possible end also settle the length. Without a descriptor the
// decision is unbounded, hence not pinned.
bool isPinnedInterval(const KernelDag& kernel, NodeIndex node) noexcept {
  const NodeIntervalStructure* s = intervalDomainOf(kernel, node);
  return s != nullptr && s->start.lo == s->start.hi && s->end.lo == s->end.hi;
}

}  // namespace

// --- TaskVar

TaskVar::~TaskVar() = default;

// These defaults describe a task that is always there and refuses each change. A view overrides
// what its decisions can do, and a move that asks for more gets false and fails in the ordinary
// way.
bool TaskVar::isPresent(const Dag&) const { return true; }
bool TaskVar::isOptional(const Dag&) const { return false; }
bool TaskVar::setStart(Dag&, double) { return false; }
bool TaskVar::place(Dag&, double, double) { return false; }
bool TaskVar::setDuration(Dag&, double) { return false; }
void TaskVar::remove(Dag&) {}
// True here means that nothing has to be adapted: a view without a stored length that depends on
// the resource already fits.
bool TaskVar::fitToResource(Dag&, const TaskResource&) { return true; }
// With the three variable durations at 0, the two room methods below offer no room to a view that
// does not override them, as long as its start is within its bounds.
double TaskVar::variableDuration(const Dag&) const { return 0; }
double TaskVar::variableMinDuration(const Dag&) const { return 0; }
double TaskVar::variableMaxDuration(const Dag&) const { return 0; }
bool TaskVar::setEnd(Dag&, double) { return false; }

// How far the start can move right while the end stays. With start 10, startMax 14, duration 6 and
// minimum duration 3, the room is min(4, 3) = 3.
double TaskVar::rightShrinkRoom(const Dag& dag) const {
  return std::min(startMax(dag) - start(dag), variableDuration(dag) - variableMinDuration(dag));
}

// How far the start can move left while the end stays. With start 10, startMin 8, duration 6 and
// maximum duration 9, the room is min(3, 2) = 2.
double TaskVar::leftGrowRoom(const Dag& dag) const {
  return std::min(variableMaxDuration(dag) - variableDuration(dag), start(dag) - startMin(dag));
}

// --- TaskFixedTime

TaskFixedTime::TaskFixedTime(std::uint32_t index, TaskFamily& family, std::vector<double> durations)
    : TaskVar(index, family), durations_(std::move(durations)) {
  // The table is read by resource index later on, so it must not be empty; the assert checks this
  // in debug builds only.
  assert(!durations_.empty());
}

double TaskFixedTime::duration(const Dag&, const TaskResource& resource) const { return durationAt(resource.index()); }
// The end depends on the resource asked about: start 10 with durations 4 and 7 on two resources
// ends at 14 on one and 17 on the other. Passing a resource other than the task's own gives a
// hypothetical end.
double TaskFixedTime::end(const Dag& dag, const TaskResource& resource) const {
  return start(dag) + durationAt(resource.index());
}
// On a given resource the duration has a single value, so minimum, maximum and current duration
// coincide.
double TaskFixedTime::minDuration(const Dag&, const TaskResource& resource) const {
  return durationAt(resource.index());
}
double TaskFixedTime::maxDuration(const Dag&, const TaskResource& resource) const {
  return durationAt(resource.index());
}

// --- TaskFixedTimeInteger

TaskFixedTimeInteger::TaskFixedTimeInteger(std::uint32_t index, TaskFamily& family, std::vector<double> durations,
                                           NodeIndex startNode)
    : TaskFixedTime(index, family, std::move(durations)), startNode_(startNode) {}

double TaskFixedTimeInteger::start(const Dag& dag) const { return dag.tValue(startNode_); }
double TaskFixedTimeInteger::startMin(const Dag& dag) const { return dag.kernel().minBound[startNode_]; }
double TaskFixedTimeInteger::startMax(const Dag& dag) const { return dag.kernel().maxBound[startNode_]; }
bool TaskFixedTimeInteger::setStart(Dag& dag, double x) { return setIntegerDecision(dag, startNode_, x); }
// The requested duration is ignored, since the table alone decides it. Success therefore says
// nothing about whether the two agree.
bool TaskFixedTimeInteger::place(Dag& dag, double start, double) { return setStart(dag, start); }
bool TaskFixedTimeInteger::isFixed(const KernelDag& kernel) const { return isConstantNode(kernel, startNode_); }

// --- TaskFixedTimeInterval

TaskFixedTimeInterval::TaskFixedTimeInterval(std::uint32_t index, TaskFamily& family, std::vector<double> durations,
                                             NodeIndex intervalNode)
    : TaskFixedTime(index, family, std::move(durations)), intervalNode_(intervalNode) {}

bool TaskFixedTimeInterval::isPresent(const Dag& dag) const { return intervalOf(dag, intervalNode_).tentativePresent(); }
double TaskFixedTimeInterval::start(const Dag& dag) const { return intervalOf(dag, intervalNode_).tentativeStart(); }
double TaskFixedTimeInterval::startMin(const Dag& dag) const { return domainOf(dag.kernel(), intervalNode_).startMin; }
double TaskFixedTimeInterval::startMax(const Dag& dag) const { return domainOf(dag.kernel(), intervalNode_).startMax; }
bool TaskFixedTimeInterval::isOptional(const Dag& dag) const {
  return domainOf(dag.kernel(), intervalNode_).presenceMode == NodeIntervalStructure::kOptional;
}

bool TaskFixedTimeInterval::setStart(Dag& dag, double x) {
  const NodeInterval& cur = intervalOf(dag, intervalNode_);
  // Presence is part of the test: an absent task asked for its stored start must still be written,
  // because a successful setStart leaves the task present.
  if (x == cur.tentativeStart() && cur.tentativePresent()) return true;
  // The length carried over is the stored one, not the table's value for some resource. After a
  // change of resource, fitToResource is what brings the two together.
  return place(dag, x, cur.tentativeEnd() - cur.tentativeStart());
}

bool TaskFixedTimeInterval::place(Dag& dag, double start, double duration) {
  return placeInterval(dag, intervalNode_, start, duration);
}

void TaskFixedTimeInterval::remove(Dag& dag) { removeInterval(dag, intervalNode_); }

// Makes the stored length equal to the duration on the given resource. It keeps the start if it
// can and otherwise moves it just enough to bring the end back within its bounds.
bool TaskFixedTimeInterval::fitToResource(Dag& dag, const TaskResource& resource) {
  const IntervalDomain dom = domainOf(dag.kernel(), intervalNode_);
  if (dom.alwaysAbsent()) return false;
  const NodeInterval& cur = intervalOf(dag, intervalNode_);
  const double s = cur.tentativeStart();
  const double d = durationAt(resource.index());
  // Nothing is written when the length is already right, but an absent task continues, so that
  // success implies presence.
  if (d == cur.tentativeEnd() - s && cur.tentativePresent()) return true;
  if (!dom.lengthFits(d)) return false;
  double shift = 0;
  // The shift is signed and is subtracted from the start. With s = 10 and d = 7, an endMax of 15
  // gives a shift of 2 and [8, 15); an endMin of 20 gives -3 and [13, 20).
  if (s + d > dom.endMax) {
    shift = (s + d) - dom.endMax;
  } else if (s + d < dom.endMin) {
    shift = (s + d) - dom.endMin;
  }
  const double newStart = s - shift;
  // Only the shifted start is tested, since the original one may be outside or inside the bounds
  // without mattering. If no start satisfies both ends, the task does not fit.
  if (!dom.startFits(newStart)) return false;
  (void)dag.setIntervalValue(intervalNode_, newStart, newStart + d, true);
  return true;
}

bool TaskFixedTimeInterval::isFixed(const KernelDag& kernel) const { return isPinnedInterval(kernel, intervalNode_); }

// --- TaskVariableTimeInteger

TaskVariableTimeInteger::TaskVariableTimeInteger(std::uint32_t index, TaskFamily& family, NodeIndex startNode,
                                                 NodeIndex durationNode)
    : TaskVar(index, family), startNode_(startNode), durationNode_(durationNode) {}

double TaskVariableTimeInteger::start(const Dag& dag) const { return dag.tValue(startNode_); }
double TaskVariableTimeInteger::duration(const Dag& dag, const TaskResource&) const { return variableDuration(dag); }
double TaskVariableTimeInteger::end(const Dag& dag, const TaskResource&) const {
  return dag.tValue(startNode_) + dag.tValue(durationNode_);
}
double TaskVariableTimeInteger::startMin(const Dag& dag) const { return dag.kernel().minBound[startNode_]; }
double TaskVariableTimeInteger::minDuration(const Dag& dag, const TaskResource&) const {
  return variableMinDuration(dag);
}
double TaskVariableTimeInteger::startMax(const Dag& dag) const { return dag.kernel().maxBound[startNode_]; }
double TaskVariableTimeInteger::maxDuration(const Dag& dag, const TaskResource&) const {
  return variableMaxDuration(dag);
}
bool TaskVariableTimeInteger::setStart(Dag& dag, double x) { return setIntegerDecision(dag, startNode_, x); }
bool TaskVariableTimeInteger::place(Dag& dag, double start, double duration) {
  // The duration is written first, so a refused start returns false with the new duration already
  // in place.
  return setDuration(dag, duration) && setStart(dag, start);
}
bool TaskVariableTimeInteger::setDuration(Dag& dag, double d) { return setIntegerDecision(dag, durationNode_, d); }
bool TaskVariableTimeInteger::isFixed(const KernelDag& kernel) const {
  // One constant is not enough: a task with a constant start can still change its end through its
  // duration.
  return isConstantNode(kernel, startNode_) && isConstantNode(kernel, durationNode_);
}
double TaskVariableTimeInteger::variableDuration(const Dag& dag) const { return dag.tValue(durationNode_); }
double TaskVariableTimeInteger::variableMinDuration(const Dag& dag) const {
  return dag.kernel().minBound[durationNode_];
}
double TaskVariableTimeInteger::variableMaxDuration(const Dag& dag) const {
  return dag.kernel().maxBound[durationNode_];
}

// Keeps the start and reaches for the end x by changing the duration, as far as the duration's
// bounds allow.
bool TaskVariableTimeInteger::setEnd(Dag& dag, double x) {
  const double current = dag.tValue(durationNode_);
  const double lo = dag.kernel().minBound[durationNode_];
  const double hi = dag.kernel().maxBound[durationNode_];
  const double wanted = x - dag.tValue(startNode_);
  // With start 10 and durations in [2, 8], x = 16 gives 6, while x = 25 wants 15 and is cut to 8,
  // which ends at 18. A successful write thus does not promise an end of exactly x.
  const double clamped = std::clamp(wanted, lo, hi);
  // When no change is possible, the answer tells whether x is already met: a duration of 8 at its
  // maximum is true for x = 18 and false for x = 25.
  if (clamped == current) return wanted == clamped;
  return dag.setScalarValue(durationNode_, clamped);
}

// --- TaskVariableTimeInterval

TaskVariableTimeInterval::TaskVariableTimeInterval(std::uint32_t index, TaskFamily& family, NodeIndex intervalNode)
    : TaskVar(index, family), intervalNode_(intervalNode) {}

bool TaskVariableTimeInterval::isPresent(const Dag& dag) const {
  return intervalOf(dag, intervalNode_).tentativePresent();
}
double TaskVariableTimeInterval::start(const Dag& dag) const { return intervalOf(dag, intervalNode_).tentativeStart(); }
double TaskVariableTimeInterval::duration(const Dag& dag, const TaskResource&) const { return variableDuration(dag); }
double TaskVariableTimeInterval::end(const Dag& dag, const TaskResource&) const {
  return intervalOf(dag, intervalNode_).tentativeEnd();
}
double TaskVariableTimeInterval::startMin(const Dag& dag) const {
  return domainOf(dag.kernel(), intervalNode_).startMin;
}
double TaskVariableTimeInterval::minDuration(const Dag& dag, const TaskResource&) const {
  return variableMinDuration(dag);
}
double TaskVariableTimeInterval::startMax(const Dag& dag) const {
  return domainOf(dag.kernel(), intervalNode_).startMax;
}
double TaskVariableTimeInterval::maxDuration(const Dag& dag, const TaskResource&) const {
  return variableMaxDuration(dag);
}
bool TaskVariableTimeInterval::isOptional(const Dag& dag) const {
  return domainOf(dag.kernel(), intervalNode_).presenceMode == NodeIntervalStructure::kOptional;
}

bool TaskVariableTimeInterval::setStart(Dag& dag, double x) {
  const IntervalDomain dom = domainOf(dag.kernel(), intervalNode_);
  if (dom.alwaysAbsent()) return false;
  const NodeInterval& cur = intervalOf(dag, intervalNode_);
  const double length = cur.tentativeEnd() - cur.tentativeStart();
  // The domain is tested before the shortcut below, so a start that matches the stored one is
  // still refused if the interval lies outside the domain. The length is not tested, because it is
  // carried over unchanged.
  if (!dom.startFits(x) || !dom.endFits(x + length)) return false;
  if (x == cur.tentativeStart() && cur.tentativePresent()) return true;
  return dag.setIntervalValue(intervalNode_, x, x + length, true);
}

bool TaskVariableTimeInterval::place(Dag& dag, double start, double duration) {
  return placeInterval(dag, intervalNode_, start, duration);
}

bool TaskVariableTimeInterval::setDuration(Dag& dag, double d) {
  const NodeInterval& cur = intervalOf(dag, intervalNode_);
  const double s = cur.tentativeStart();
  // As in setStart, an absent task does not take this exit, and place then makes it present.
  if (d == cur.tentativeEnd() - s && cur.tentativePresent()) return true;
  const double endMax = domainOf(dag.kernel(), intervalNode_).endMax;
  // The start gives way when the longer task would pass its latest end: s = 10, d = 8 and endMax
  // 15 give [7, 15). The start may therefore move left, and place refuses the result if that goes
  // below its minimum.
  return place(dag, std::min(s, endMax - d), d);
}

void TaskVariableTimeInterval::remove(Dag& dag) { removeInterval(dag, intervalNode_); }

bool TaskVariableTimeInterval::isFixed(const KernelDag& kernel) const {
  return isPinnedInterval(kernel, intervalNode_);
}

// Read from the stored bounds whatever the presence, so an absent task reports the length it was
// left with.
double TaskVariableTimeInterval::variableDuration(const Dag& dag) const {
  const NodeInterval& cur = intervalOf(dag, intervalNode_);
  return cur.tentativeEnd() - cur.tentativeStart();
}
double TaskVariableTimeInterval::variableMinDuration(const Dag& dag) const {
  return domainOf(dag.kernel(), intervalNode_).lengthMin;
}
double TaskVariableTimeInterval::variableMaxDuration(const Dag& dag) const {
  return domainOf(dag.kernel(), intervalNode_).lengthMax;
}

bool TaskVariableTimeInterval::setEnd(Dag& dag, double x) {
  const IntervalDomain dom = domainOf(dag.kernel(), intervalNode_);
  if (dom.alwaysAbsent()) return false;
  const NodeInterval& cur = intervalOf(dag, intervalNode_);
  const double s = cur.tentativeStart();
  const double wanted = x - s;
  const double clamped = std::clamp(wanted, dom.lengthMin, dom.lengthMax);
  // Requiring wanted == clamped keeps an unreachable x from being reported as met just because the
  // length already sits at its limit.
  if (wanted == clamped && clamped == cur.tentativeEnd() - s && cur.tentativePresent()) return true;
  // Cutting the length does not guarantee a valid end: start 10, a largest length of 8 and endMax
  // 17 turn x = 30 into an end of 18, which is refused. The start is kept and needs no test here.
  if (!dom.endFits(s + clamped)) return false;
  return dag.setIntervalValue(intervalNode_, s, s + clamped, true);
}

}  // namespace vorlan
