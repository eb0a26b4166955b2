/*
 * Gives constraint trackers their access to the owner and the kernel, their upward push of
 * changes, and their sampling and error helpers. After updating its own value, a tracker calls
 * propagateChange or propagateDoubleChange; these compare against the abilities last sent and
 * notify the tracked parents, whose own updates carry the climb on. The tracker list, the node
 * table, the dag and the violated set are all reached through owner_, so the trackers of one owner
 * share them. Children's trackers must exist before a parent reads them, and recordSentAbilities
 * has to run before the first propagation.
 */
#include "localsearch/tracking/ConstraintTracking.h"

#include <algorithm>
#include <string>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/scalar/MoveStructures.h"

namespace vorlan {

// ---------------------------------------------------------------------------
// StaticConstraintNode

bool StaticConstraintNode::listsChildren(const ConstraintNodeTable&) const { return false; }

// A single rank lookup on the node itself answers for all its children, with no loop over them.
bool StaticConstraintNode::childrenAreLeaves(const ConstraintNodeTable& table) const {
  return table.kernel().rank[node_] == 1;
}

bool StaticConstraintNodeBool::listsChildren(const ConstraintNodeTable&) const { return true; }

// ---------------------------------------------------------------------------
// DynamicConstraintNode: defaults of the optional operations

bool DynamicConstraintNode::pickRepairChild(std::uint32_t&, bool, std::uint32_t&, bool&) { return false; }

void DynamicConstraintNode::collectMovableDecisions(bool, std::span<const std::uint32_t>,
                                                    std::vector<std::uint32_t>&) const {}

void DynamicConstraintNode::sampleSharedDecisions(std::uint32_t&, std::span<const std::uint32_t>,
                                                  std::vector<std::uint32_t>&, std::uint32_t) const {}

void DynamicConstraintNode::childChangedDouble(std::uint32_t, double, double, bool, bool) {}

// ---------------------------------------------------------------------------
// What the trackers read of their owner

Dag& DynamicConstraintNode::dag() const noexcept { return *owner_->dag_; }

const KernelDag& DynamicConstraintNode::kernel() const noexcept { return owner_->dag_->kernel(); }

const ConstraintNodeTable& DynamicConstraintNode::table() const noexcept { return *owner_->table_; }

DynamicConstraintNode& DynamicConstraintNode::tracker(std::uint32_t i) const noexcept {
  return *owner_->trackers_[i];
}

IndexedPermutation& DynamicConstraintNode::flippedDecisions() const noexcept { return owner_->flippedDecisions_; }

IndexedPermutation& DynamicConstraintNode::violatedConstraints() const noexcept {
  return owner_->violatedConstraints_;
}

// ---------------------------------------------------------------------------
// Children

std::int64_t DynamicConstraintNode::constantTerm() const noexcept {
  return toTrackedValue(kernel().extraAsDouble(trackedNode()));
}

// An untracked child relies on wrap-around: a table index of -1 converts to 0xFFFFFFFF, which is
// kNoTracker. The result must be compared with kNoTracker before it serves as an index into
// trackers_.
std::uint32_t DynamicConstraintNode::childTrackerIndex(std::uint32_t pos) const noexcept {
  return static_cast<std::uint32_t>(owner_->table_->indexOfNode(kernel().child(trackedNode(), pos)));
}

DynamicConstraintNode* DynamicConstraintNode::childTracker(std::uint32_t pos) const noexcept {
  const std::uint32_t index = childTrackerIndex(pos);
  return index == kNoTracker ? nullptr : owner_->trackers_[index];
}

// A tracked child must be read from its tracker, because the dag holds committed values and does
// not see virtual flips: a decision committed at 0 and virtually flipped gives 1 here while
// dag().value still gives 0. An untracked constant of 2.7 enters as 2.
std::int64_t DynamicConstraintNode::childIntValue(std::uint32_t pos) const noexcept {
  if (const DynamicConstraintNode* child = childTracker(pos)) return child->intValue();
  return toTrackedValue(dag().value(kernel().child(trackedNode(), pos)));
}

double DynamicConstraintNode::childDoubleValue(std::uint32_t pos) const noexcept {
  if (const DynamicConstraintNode* child = childTracker(pos)) return child->doubleValue();
  return dag().value(kernel().child(trackedNode(), pos));
}

// The conversion drops fractions, so a coefficient of 2.9 counts as 2 and one of 0.5 as 0. The
// double scalar sum reads coefficientsOf itself and keeps the fraction.
std::int64_t DynamicConstraintNode::childCoefficient(std::uint32_t pos) const noexcept {
  return toTrackedValue(kernel().coefficientsOf(trackedNode())[pos]);
}

// The null test short-circuits, so an untracked child leaves randomState unadvanced. increaseChild
// and decreaseChild behave alike.
bool DynamicConstraintNode::flipRandomInChild(std::uint32_t pos, std::uint32_t& randomState,
                                              bool onlyRepairing) const {
  DynamicConstraintNode* child = childTracker(pos);
  return child != nullptr && child->flipRandom(randomState, onlyRepairing);
}

bool DynamicConstraintNode::increaseChild(std::uint32_t pos, std::uint32_t& randomState, bool onlyRepairing) const {
  DynamicConstraintNode* child = childTracker(pos);
  return child != nullptr && child->increase(randomState, onlyRepairing);
}

bool DynamicConstraintNode::decreaseChild(std::uint32_t pos, std::uint32_t& randomState, bool onlyRepairing) const {
  DynamicConstraintNode* child = childTracker(pos);
  return child != nullptr && child->decrease(randomState, onlyRepairing);
}

// ---------------------------------------------------------------------------
// Propagation

void DynamicConstraintNode::recordSentAbilities() {
  // Both counts are pure virtual in this class, so this cannot run from the base constructor.
  // Until it runs both flags are false, and abilitiesChanged would report as new an ability that
  // the parents already read at construction.
  sentCanIncrease_ = nbIncreasing() != 0;
  sentCanDecrease_ = nbDecreasing() != 0;
}

// Tests and records in one step: a second call with the same arguments answers false, so a
// propagation must call it exactly once.
bool DynamicConstraintNode::abilitiesChanged(bool canIncrease, bool canDecrease) noexcept {
  if (canIncrease == sentCanIncrease_ && canDecrease == sentCanDecrease_) return false;
  sentCanIncrease_ = canIncrease;
  sentCanDecrease_ = canDecrease;
  return true;
}

void DynamicConstraintNode::propagateChange(NodeIndex node, std::uint32_t index, std::int64_t oldValue,
                                            std::int64_t newValue, bool canIncrease, bool canDecrease) {
  // Called ahead of the value test, not inside it: in a short-circuited condition a changed value
  // would skip the call and leave the new abilities unrecorded.
  const bool flagsChanged = abilitiesChanged(canIncrease, canDecrease);
  if (oldValue == newValue && !flagsChanged) return;
  const KernelDag& k = kernel();
  // The set is updated before the climb, so it already agrees with newValue when a parent's
  // childChanged runs. A comparison going from 1 to 0 enters it, one going from 0 to 1 leaves it.
  if (oldValue != newValue && k.constraintIndex[node] >= 0) {
    if (newValue != 0) {
      owner_->violatedConstraints_.remove(index);
    } else {
      owner_->violatedConstraints_.insert(index);
    }
  }
  const std::span<const NodeIndex> parents = k.parentsOf(node);
  // The parents span is indexed from 0, whereas parentPosition is one array shared by the nodes,
  // so i needs this offset. With start = 10, the parent at i = 2 finds this child's position among
  // its own children in parentPosition[12].
  const std::uint32_t start = k.parentStart[node];
  for (std::uint32_t i = 0; i < parents.size(); ++i) {
    const std::int32_t parent = owner_->table_->indexOfNode(parents[i]);
    // A parent outside the table has no tracker: the climb ends on that branch, and the remaining
    // parents are still notified.
    if (parent < 0) continue;
    // The parent's whole climb finishes before the next parent hears of the change. A node above
    // two of these parents can thus be updated once through each, every time with the old and new
    // values of that step.
    owner_->trackers_[static_cast<std::uint32_t>(parent)]->childChanged(k.parentPosition[start + i], oldValue,
                                                                         newValue, canIncrease, canDecrease);
  }
}

void DynamicConstraintNode::propagateDoubleChange(NodeIndex node, double oldValue, double newValue, bool canIncrease,
                                                  bool canDecrease) {
  const bool flagsChanged = abilitiesChanged(canIncrease, canDecrease);
  // A NaN on either side makes the equality false, so a total that is NaN before and after is
  // still sent up, even with unchanged abilities.
  if (oldValue == newValue && !flagsChanged) return;
  const KernelDag& k = kernel();
  const std::span<const NodeIndex> parents = k.parentsOf(node);
  const std::uint32_t start = k.parentStart[node];
  for (std::uint32_t i = 0; i < parents.size(); ++i) {
    const std::int32_t parent = owner_->table_->indexOfNode(parents[i]);
    if (parent < 0) continue;
    owner_->trackers_[static_cast<std::uint32_t>(parent)]->childChangedDouble(
        k.parentPosition[start + i], oldValue, newValue, canIncrease, canDecrease);
  }
}

// ---------------------------------------------------------------------------
// Shared helpers

std::uint32_t DynamicConstraintNode::drawBelow(std::uint32_t& randomState, std::uint32_t n) noexcept {
  // With n = 0 the result 0 is no valid index, so an empty list must be ruled out beforehand, as
  // sampleCommonIndices does.
  if (n < 2) return 0;
  RandomGenerator rng(randomState);
  const std::uint32_t drawn = rng.below(n);
  // Without this write the caller's next draw would start from the same state and repeat this one.
  randomState = rng.state();
  return drawn;
}

bool DynamicConstraintNode::sortedContains(std::span<const std::uint32_t> sortedList, std::uint32_t x) noexcept {
  return std::binary_search(sortedList.begin(), sortedList.end(), x);
}

namespace {

// The first position p >= from of the ascending list with list[p] >= x,
// list.size() when none: probes from, from + 1, from + 3, ... then binary
// search behind the last probe below x.
std::size_t gallop(std::span<const std::uint32_t> list, std::size_t from, std::uint32_t x) {
  // Needs from <= list.size(). For {1, 3, 5, 7, 9, 11}, from = 0 and x = 8, the probes read 1, 3
  // and 7, which leaves lo = 4 and probe = 7; hi is cut to 6 and the search over [4, 6) returns 4,
  // the position of 9.
  std::size_t lo = from;
  std::size_t probe = from;
  std::size_t step = 1;
  while (probe < list.size() && list[probe] < x) {
    lo = probe + 1;
    probe += step;
    step *= 2;
  }
  // The search leaves hi out: when all of [lo, hi) is below x, lower_bound returns hi, which is
  // either the last probe, known to be at least x, or list.size().
  const std::size_t hi = std::min(probe, list.size());
  return static_cast<std::size_t>(std::lower_bound(list.begin() + lo, list.begin() + hi, x) - list.begin());
}

// Appends the values common to a and b (both ascending), in increasing
// order, galloping alternately in the two lists; stops once `out` holds
// more than `max` values.
void collectCommon(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b,
                   std::vector<std::uint32_t>& out, std::uint32_t max) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    j = gallop(b, j, a[i]);
    if (j == b.size()) return;
    if (b[j] == a[i]) {
      out.push_back(a[i]);
      // The test follows the push and counts what `out` held on entry: starting empty with max =
      // 2, a third value is still appended before the return.
      if (out.size() > max) return;
      ++i;
      ++j;
      continue;
    }
    // Here b[j] is above a[i], so this gallop moves i forward by at least one and the loop cannot
    // stall. With a = {2, 5, 9} and b = {5, 9, 12}, i jumps from 2 to 5, then 5 and 9 match.
    i = gallop(a, i, b[j]);
    if (i == a.size()) return;
    if (a[i] == b[j]) {
      out.push_back(a[i]);
      if (out.size() > max) return;
      ++i;
      ++j;
    }
  }
}

}  // namespace

void DynamicConstraintNode::sampleCommonIndices(std::span<const std::uint32_t> childIndices,
                                                std::uint32_t& randomState, std::span<const std::uint32_t> sortedList,
                                                std::vector<std::uint32_t>& out, std::uint32_t max) {
  const auto m = static_cast<std::uint32_t>(childIndices.size());
  if (m == 0) return;
  const std::uint32_t drawn = drawBelow(randomState, m);
  const std::size_t before = out.size();
  collectCommon(childIndices, sortedList, out, max);
  // Only the values added by this call are compared with max here. The second pass can append a
  // value again: {2, 5, 9} against {5, 9, 12} with max = 4 and drawn = 0 gives 5, 9, 5, 9.
  if (out.size() - before < max && drawn + 1 < m) collectCommon(childIndices.subspan(drawn + 1), sortedList, out, max);
}

void DynamicConstraintNode::failCheck(std::string_view prefix) const {
  std::string message(prefix);
  message += std::to_string(trackerIndex());
  throw KernelError(message);
}

void DynamicConstraintNode::failCheck(std::string_view prefix, std::uint32_t pos) const {
  std::string message(prefix);
  message += std::to_string(trackerIndex());
  message += ' ';
  message += std::to_string(pos);
  throw KernelError(message);
}

}  // namespace vorlan
