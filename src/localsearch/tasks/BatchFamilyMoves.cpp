/*
 * Runs a set move and then adjusts the intervals of the batches whose sets it changed. Both
 * wrappers follow one path: apply the wrapped move, copy the list of modified decisions, map each
 * to a batch member, and compute a new window from the bounds over its content. The length wrapper
 * resizes the interval, while the release wrapper shifts it earlier at constant length. A decision
 * that maps to no suitable batch ends the move with false, possibly after earlier batches were
 * adjusted; an interval that cannot be adjusted is merely left as it is.
 */
#include "localsearch/tasks/BatchFamilyMoves.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/intervals/NodeIntervalVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/tasks/BatchFamily.h"
#include "localsearch/tasks/TaskFamilyDetection.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// The cast is unchecked, so the node must be an interval. Both callers get a non-null interval
// domain for it first.
const NodeInterval& batchIntervalOf(const Dag& dag, NodeIndex node) {
  return static_cast<const NodeInterval&>(dag.handler(node));
}

// Both ends are included, and a NaN fails.
bool within(double x, const DoubleInterval& range) { return x >= range.lo && x <= range.hi; }

}  // namespace

double splitAmount(double amount, RandomGenerator& random) {
  switch (random.next() >> 30) {
    case 0: return amount;
    case 1: return 0;
    // For 7 this gives 4, and for 10 it gives 5. The small term lets an amount just under an odd
    // integer, such as 6.9999999, still round up to 4.
    case 2: return std::floor(amount / 2 + 0.5 + 1e-6);
    default: {
      const double top = std::trunc(amount) - 1;
      // An amount of 10 draws from 1 to 9. An amount of 1 gives top = 0, an empty range that must
      // not reach inRange. The negated test also catches NaN.
      if (!(top >= 1)) return 1;
      return static_cast<double>(random.inRange(1, static_cast<std::int64_t>(top)));
    }
  }
}

bool setBatchLength(Dag& dag, NodeIndex interval, double x, RandomGenerator& random) {
  const NodeIntervalStructure* domain = intervalDomainOf(dag.kernel(), interval);
  if (domain == nullptr || !within(x, domain->length)) return false;
  const NodeInterval& cur = batchIntervalOf(dag, interval);
  const double start = cur.tentativeStart();
  const double length = cur.tentativeEnd() - start;
  // Leaves before the generator is used, so a batch that already fits consumes no random number.
  if (x == length) return true;
  const double delta = x - length;
  const double part = splitAmount(std::fabs(delta), random);
  double newStart = 0;
  if (delta > 0) {
    // With window [10, 14], x = 10 and part = 3, the start goes to 7 and the end to 17. A start
    // minimum of 8 would give [8, 18]. The term end.lo - x keeps the new end from falling below
    // the end minimum.
    newStart = std::max(start - part, std::max(domain->start.lo, domain->end.lo - x));
  } else {
    // With window [10, 20], x = 6 and part = 4, the start goes to 14 and the end stays at 20. An
    // end maximum of 18 holds the start at 12.
    newStart = std::min(start + part, std::min(domain->start.hi, domain->end.hi - x));
  }
  if (domain->presenceMode == NodeIntervalStructure::kAlwaysAbsent || !cur.tentativePresent()) return false;
  // The clamping above guards one side only, so the other is tested here. A batch at its start
  // minimum 0 that grows to 10 is refused when its end maximum is 8.
  if (!within(newStart, domain->start) || !within(newStart + x, domain->end)) return false;
  return dag.setIntervalValue(interval, newStart, newStart + x, cur.tentativePresent());
}

// The base class is initialized before wrapped_ takes ownership, so the parameter can still be
// read for the rate and the amplifiable flag. It must not be null.
MoveBatchWrapper::MoveBatchWrapper(Dag& dag, std::unique_ptr<Move> wrapped, const SchedulingFixedFields& fields,
                                   RandomGenerator& random, const char* suffix)
    : Move(static_cast<int>(wrapped->statistics().initialRate), &dag, &random, !wrapped->isAmplifiable()),
      wrapped_(std::move(wrapped)),
      fields_(&fields) {
  name_ = wrapped_->name() + suffix;
}

const BatchMember* MoveBatchWrapper::memberOf(NodeIndex node) const {
  if (dag().kernel().kind[node] != kind::kSet) return nullptr;
  return fields_->randomBatchMemberOf(node, random());
}

bool MoveBatchLength::apply(HeuristicPulsar* pulsar) {
  if (!applyWrapped(pulsar)) return false;
  // The adjustments below mark intervals, never sets: take the list as the
  // set move left it.
  const std::vector<NodeIndex> modified = dag().commitEngine().modifiedDecisions();
  for (const NodeIndex node : modified) {
    const BatchMember* member = memberOf(node);
    if (member == nullptr) return false;
    const BatchFamily& family = member->family();
    if (family.kind() == kBatchMaxRelease || family.lengthTable() == nullptr) return false;
    const NodeIntervalStructure* domain = intervalDomainOf(dag().kernel(), member->intervalNode());
    // Serves as the floor for x, so a batch left without tasks shrinks to its minimum length, not
    // to zero.
    const double lengthMin = domain == nullptr ? 0 : domain->length.lo;
    const double x = member->maxOverContent(dag(), *family.lengthTable(), lengthMin);
    // A refused adjustment leaves the batch as it is; the move stands.
    (void)setBatchLength(dag(), member->intervalNode(), x, random());
  }
  return true;
}

bool MoveBatchRelease::apply(HeuristicPulsar* pulsar) {
  if (!applyWrapped(pulsar)) return false;
  const std::vector<NodeIndex> modified = dag().commitEngine().modifiedDecisions();
  for (const NodeIndex node : modified) {
    const BatchMember* member = memberOf(node);
    if (member == nullptr) return false;
    const BatchFamily& family = member->family();
    if (family.kind() == kBatchLength || family.releaseTable() == nullptr) return false;
    const NodeIndex interval = member->intervalNode();
    const NodeIntervalStructure* domain = intervalDomainOf(dag().kernel(), interval);
    if (domain == nullptr) continue;
    const NodeInterval& cur = batchIntervalOf(dag(), interval);
    const double start = cur.tentativeStart();
    const double latest = member->maxOverContent(dag(), *family.releaseTable(), domain->start.lo);
    // The committed set still shows the content before the move, which makes the two maxima
    // comparable. With releases 1:5 and 2:9, taking task 2 out of {1, 2} gives formerLatest 9 and
    // latest 5, so a window [9, 13] becomes [5, 9]. A batch starting at 11 was not held by that
    // release and stays.
    const double formerLatest = member->maxOverCommittedContent(dag(), *family.releaseTable(), domain->start.lo);
    // Only a batch held back by the release that has just left it moves.
    if (start != formerLatest || !(formerLatest > latest)) continue;
    if (domain->presenceMode == NodeIntervalStructure::kAlwaysAbsent || !cur.tentativePresent()) continue;
    const double length = cur.tentativeEnd() - start;
    // The end moves by the same amount as the start, so it can drop below its own minimum; the
    // batch then stays where it is.
    if (!within(latest, domain->start) || !within(latest + length, domain->end) || latest == start) continue;
    (void)dag().setIntervalValue(interval, latest, latest + length, cur.tentativePresent());
  }
  return true;
}

}  // namespace vorlan
