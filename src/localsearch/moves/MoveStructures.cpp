/*
 * Keeps the set of zero "at least one" sums in step with the search and finds a child that two
 * nodes share. The set changes on two signals, a commit and a change of the optimized level, and
 * both go through refreshSum. The shared-child search first settles the case of a node with a
 * single candidate, then merges the two child lists from a random start; it depends on those lists
 * being sorted by node index. AutonomousStructure registers for the same two signals, but its
 * hooks do nothing.
 */
#include "localsearch/moves/MoveStructures.h"

#include <algorithm>

#include "core/EraseFirst.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/Node.h"
#include "localsearch/moves/BasicMoveFixedFields.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// Erases the first entry equal to `item`; the others keep their order.
constexpr SharedChild kNoSharedChild{};

SharedChild sharedAt(std::uint32_t positionA, std::uint32_t positionB) {
  return {static_cast<std::int32_t>(positionA), static_cast<std::int32_t>(positionB)};
}

}  // namespace

// ---------------------------------------------------------------------------
// BasicMoveStructure

BasicMoveStructure::BasicMoveStructure(Dag& dag, const BasicMoveFixedFields& fixedFields, RandomGenerator& random)
    : dag_(&dag), fixedFields_(&fixedFields), random_(&random) {
  dag.commitEngine().commitListeners().push_back(this);
  dag.priorityListeners().push_back(this);
  const std::uint32_t count = fixedFields.atLeastOneBoolSums().count();
  zeroSums_.reset(count);
  // The listeners report only later changes, so a sum that is already zero at construction has to
  // be picked up here.
  for (std::uint32_t i = 0; i < count; ++i) refreshSum(i);
}

BasicMoveStructure::~BasicMoveStructure() {
  // The lists hold base class pointers, so the template argument is spelled out: `this` must
  // convert to the matching base before entries are compared. An entry left behind would be called
  // after the object is gone.
  eraseFirst<CommitListener>(dag_->commitEngine().commitListeners(), this);
  eraseFirst<ChangedPriorityListener>(dag_->priorityListeners(), this);
  zeroSums_.release();
}

void BasicMoveStructure::refreshSum(std::uint32_t position) {
  const NodeIndex sum = fixedFields_->sumsOfBools().at(position);
  // With an optimized level of 1, a sum of level 0 or 1 enters while its tentative value is 0. A
  // sum of level 2 is taken out whatever its value, and so is a sum of level 0 whose value becomes
  // 1.
  if (dag_->kernel().priority[sum] <= dag_->optimizedPriority() && dag_->tValue(sum) == 0) {
    zeroSums_.insert(position);
  } else {
    zeroSums_.remove(position);
  }
}

void BasicMoveStructure::beforeCommit(Dag& dag) {
  const std::uint32_t nbAtLeastOne = fixedFields_->atLeastOneBoolSums().count();
  if (nbAtLeastOne == 0) return;
  const KernelDag& kernel = dag.kernel();
  const AgregatedCategory& sums = fixedFields_->sumsOfBools();
  for (NodeIndex decision : dag.commitEngine().modifiedDecisions()) {
    if (kernel.kind[decision] != kind::kBoolean) continue;
    const DecisionSumRecord& record = fixedFields_->recordOf(decision);
    for (std::int32_t k = 0; k < record.nbFreeBoolSums; ++k) {
      const auto sum = static_cast<NodeIndex>(record.boolSums[k]);
      // refreshSum never inserts a sum above the optimized level, so the index lookup is skipped
      // for it. Such a sum is considered again once priorityChanged reports a new level.
      if (kernel.priority[sum] > dag.optimizedPriority()) continue;
      const std::uint32_t position = sums.indexOf(sum);
      // The "at least one" sums come first in sumsOfBools, so a position below their count is also
      // a position in zeroSums_; later sums are not tracked. A sum that holds two modified
      // decisions is refreshed twice with the same result.
      if (position < nbAtLeastOne) refreshSum(position);
    }
  }
}

// Nothing is left to do here, since beforeCommit already worked from the tentative values.
void BasicMoveStructure::afterCommit(Dag&) {}

void BasicMoveStructure::priorityChanged(std::uint32_t) {
  for (std::uint32_t i = 0; i < zeroSums_.size(); ++i) refreshSum(i);
}

// Membership is read on a's handler increase candidates, whatever the want.
bool BasicMoveStructure::isMember(NodeIndex node, std::uint32_t position) const {
  return dag_->handler(node).isIncreaseCandidate(*dag_, node, position);
}

// A random candidate position, or kNoCandidate. The handler draws on the
// raw state of the structure's generator; a handler without candidates is
// not asked at all.
std::uint32_t BasicMoveStructure::randomCandidate(NodeIndex node, bool increase) {
  const Node& handler = dag_->handler(node);
  const std::uint32_t count =
      increase ? handler.nbIncreaseCandidates(*dag_, node) : handler.nbDecreaseCandidates(*dag_, node);
  if (count == 0) return Node::kNoCandidate;
  std::uint32_t state = random_->state();
  const std::uint32_t position = increase ? handler.randomIncreaseCandidate(*dag_, state, node)
                                          : handler.randomDecreaseCandidate(*dag_, state, node);
  // The handler draws on a local copy of the state. Without this write-back the next draw would
  // start from the same state again.
  random_->setState(state);
  return position < dag_->kernel().nbChildren(node) ? position : Node::kNoCandidate;
}

SharedChild BasicMoveStructure::findSharedChild(NodeIndex a, NodeIndex b, bool wantA, bool wantB) {
  if (a == b) {
    // One child cannot both be and not be an increase candidate of the same node.
    if (wantA != wantB) return kNoSharedChild;
    const std::uint32_t d = randomCandidate(a, wantA);
    return d == Node::kNoCandidate ? kNoSharedChild : sharedAt(d, d);
  }
  SharedChild result;
  // A true return means the question is settled, not that a child was found: result may still be
  // empty, and then no random draw is made.
  if (matchSingleCandidate(a, b, wantA, wantB, result)) return result;
  // The roles are swapped in this call, so its positionA belongs to b and the pair is turned round
  // before it is returned.
  if (matchSingleCandidate(b, a, wantB, wantA, result)) return {result.positionB, result.positionA};
  const std::uint32_t d = randomCandidate(a, wantA);
  if (d == Node::kNoCandidate) return kNoSharedChild;
  result = findSharedChildInRange(d, dag_->kernel().nbChildren(a) - 1, a, b, wantA, wantB);
  // With 10 children and d = 4, positions 4 to 9 are tried first, then 0 to 3. The test on d keeps
  // the unsigned d - 1 from wrapping when the first range already covered everything. Each range
  // has its own step budget.
  if (!result.found() && d > 0) result = findSharedChildInRange(0, d - 1, a, b, wantA, wantB);
  return result;
}

// Settles the question when a has exactly one candidate in its direction:
// that child is the only one tried.
bool BasicMoveStructure::matchSingleCandidate(NodeIndex a, NodeIndex b, bool wantA, bool wantB,
                                              SharedChild& result) const {
  const Node& handler = dag_->handler(a);
  const std::uint32_t count = wantA ? handler.nbIncreaseCandidates(*dag_, a) : handler.nbDecreaseCandidates(*dag_, a);
  if (count != 1) return false;
  const std::uint32_t position =
      wantA ? handler.increaseCandidateAt(*dag_, a, 0) : handler.decreaseCandidateAt(*dag_, a, 0);
  const KernelDag& kernel = dag_->kernel();
  const NodeIndex x = kernel.child(a, position);
  const std::uint32_t nbB = kernel.nbChildren(b);
  // The upper bound is signed so that a node b without children gives -1, an empty range; i is
  // then 0 and fails the i < nbB test.
  const std::uint32_t i = lowerBoundChild(b, x, 0, std::int64_t{nbB} - 1);
  const bool shared = i < nbB && kernel.child(b, i) == x && isMember(b, i) == wantB;
  result = shared ? sharedAt(position, i) : kNoSharedChild;
  return true;
}

// A merge of the two sorted child lists, galloping on each side in turn.
SharedChild BasicMoveStructure::findSharedChildInRange(std::uint32_t from, std::uint32_t to, NodeIndex a,
                                                       NodeIndex b, bool wantA, bool wantB) const {
  const KernelDag& kernel = dag_->kernel();
  const std::uint32_t nbB = kernel.nbChildren(b);
  if (nbB == 0) return kNoSharedChild;
  std::uint32_t i = 0;
  std::uint16_t steps = 0;
  // Take a with children 2, 5, 9 and b with 5, 9. Child 2 lands on 5 in b without a match, then 5
  // gallops in a to position 1 and matches. If a status is wrong there, both sides move on and 9
  // is compared next. The budget is tested once per round, so a round may overrun it by a step or
  // two.
  while (from <= to && i < nbB && steps < kMaxSearchSteps) {
    const NodeIndex x = kernel.child(a, from);
    const bool okA = isMember(a, from) == wantA;
    const std::int32_t foundB = gallopTo(b, x, i, nbB - 1);
    // The last child of b is below x and the remaining children of a are larger still, so no later
    // match is possible.
    if (foundB < 0) return kNoSharedChild;
    i = static_cast<std::uint32_t>(foundB);
    if (kernel.child(b, i) == x) {
      ++steps;
      if (okA && isMember(b, i) == wantB) return sharedAt(from, i);
      ++i;
    }
    if (++from > to) break;
    if (i >= nbB) continue;
    ++steps;
    const NodeIndex y = kernel.child(b, i);
    const bool okB = isMember(b, i) == wantB;
    const std::int32_t foundA = gallopTo(a, y, from, to);
    if (foundA < 0) return kNoSharedChild;
    from = static_cast<std::uint32_t>(foundA);
    if (kernel.child(a, from) == y) {
      ++steps;
      if (okB && isMember(a, from) == wantA) return sharedAt(from, i);
      ++from;
    }
    // y has been either matched and refused or found missing in a, so b can move past it.
    ++i;
  }
  return kNoSharedChild;
}

// The first position in [start, last] whose child is at least x, found by
// probes at start, start + 1, start + 3, start + 7, ... and a binary search
// behind the last probe; -1 when the child at last is below x.
std::int32_t BasicMoveStructure::gallopTo(NodeIndex node, NodeIndex x, std::uint32_t start, std::uint32_t last) const {
  const KernelDag& kernel = dag_->kernel();
  if (kernel.child(node, last) < x) return -1;
  std::uint32_t lo = start;
  std::uint32_t probe = start;
  std::uint32_t step = 1;
  // For children 2, 5, 9, 14, 20 and x = 14 from position 0, the probes at 0 and 1 are too small
  // and the one at 3 is not. The binary search then covers only positions 2 to 3. The check of the
  // last child above guarantees that an answer exists.
  while (probe <= last && kernel.child(node, probe) < x) {
    lo = probe + 1;
    probe += step;
    step *= 2;
  }
  return static_cast<std::int32_t>(lowerBoundChild(node, x, lo, std::min(probe, last)));
}

// The position of x among the children in [lo, hi], else the first one
// whose child exceeds x; lo when the range is empty.
std::uint32_t BasicMoveStructure::lowerBoundChild(NodeIndex node, NodeIndex x, std::uint32_t lo,
                                                  std::int64_t hi) const {
  if (hi < std::int64_t{lo}) return lo;
  const auto children = dag_->kernel().childrenOf(node);
  const auto first = children.begin() + lo;
  const auto last = children.begin() + (hi + 1);
  return static_cast<std::uint32_t>(std::lower_bound(first, last, x) - children.begin());
}

// ---------------------------------------------------------------------------
// ConstraintNodeTable and AutonomousStructure

ConstraintNodeTable::ConstraintNodeTable(const KernelDag& kernel) : kernel_(&kernel) {}

AutonomousStructure::AutonomousStructure(Dag& dag, const ConstraintNodeTable& table) : dag_(&dag), table_(&table) {
  dag.commitEngine().commitListeners().push_back(this);
  dag.priorityListeners().push_back(this);
}

// The constructor registers even with a disabled table, so both entries have to be erased before
// the object goes away.
AutonomousStructure::~AutonomousStructure() {
  eraseFirst<CommitListener>(dag_->commitEngine().commitListeners(), this);
  eraseFirst<ChangedPriorityListener>(dag_->priorityListeners(), this);
}

void AutonomousStructure::beforeCommit(Dag&) {}

void AutonomousStructure::afterCommit(Dag&) {}

void AutonomousStructure::priorityChanged(std::uint32_t) {}

}  // namespace vorlan
