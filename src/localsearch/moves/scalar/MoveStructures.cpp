#include "localsearch/moves/scalar/MoveStructures.h"

#include <algorithm>

#include "core/EraseFirst.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/tracking/ComparisonTrackers.h"
#include "localsearch/tracking/StaticConstraintNodeFactory.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

constexpr SharedChild kNoSharedChild{};

SharedChild sharedAt(std::uint32_t positionA, std::uint32_t positionB) {
  return {static_cast<std::int32_t>(positionA), static_cast<std::int32_t>(positionB)};
}

}  // namespace

std::uint32_t randomChildCandidate(Dag& dag, RandomGenerator& random, NodeIndex node, bool decrease) {
  const Node& handler = dag.handler(node);
  std::uint32_t state = random.state();
  const std::uint32_t position = decrease ? handler.randomDecreaseCandidate(dag, state, node)
                                          : handler.randomIncreaseCandidate(dag, state, node);
  random.setState(state);
  return position < dag.kernel().nbChildren(node) ? position : Node::kNoCandidate;
}

// ---------------------------------------------------------------------------
// BasicMoveStructure

BasicMoveStructure::BasicMoveStructure(Dag& dag, const BasicMoveFixedFields& fixedFields, RandomGenerator& random)
    : dag_(&dag), fixedFields_(&fixedFields), random_(&random) {
  dag.commitEngine().commitListeners().push_back(this);
  dag.priorityListeners().push_back(this);
  const std::uint32_t count = fixedFields.atLeastOneBoolSums().count();
  zeroSums_.reset(count);
  for (std::uint32_t i = 0; i < count; ++i) refreshSum(i);
}

BasicMoveStructure::~BasicMoveStructure() {
  eraseFirst<CommitListener>(dag_->commitEngine().commitListeners(), this);
  eraseFirst<ChangedPriorityListener>(dag_->priorityListeners(), this);
  zeroSums_.release();
}

void BasicMoveStructure::refreshSum(std::uint32_t position) {
  const NodeIndex sum = fixedFields_->sumsOfBools().at(position);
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
      if (kernel.priority[sum] > dag.optimizedPriority()) continue;
      const std::uint32_t position = sums.indexOf(sum);
      if (position < nbAtLeastOne) refreshSum(position);
    }
  }
}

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
  random_->setState(state);
  return position < dag_->kernel().nbChildren(node) ? position : Node::kNoCandidate;
}

SharedChild BasicMoveStructure::findSharedChild(NodeIndex a, NodeIndex b, bool wantA, bool wantB) {
  if (a == b) {
    if (wantA != wantB) return kNoSharedChild;
    const std::uint32_t d = randomCandidate(a, wantA);
    return d == Node::kNoCandidate ? kNoSharedChild : sharedAt(d, d);
  }
  SharedChild result;
  if (matchSingleCandidate(a, b, wantA, wantB, result)) return result;
  if (matchSingleCandidate(b, a, wantB, wantA, result)) return {result.positionB, result.positionA};
  const std::uint32_t d = randomCandidate(a, wantA);
  if (d == Node::kNoCandidate) return kNoSharedChild;
  result = findSharedChildInRange(d, dag_->kernel().nbChildren(a) - 1, a, b, wantA, wantB);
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
  while (from <= to && i < nbB && steps < kMaxSearchSteps) {
    const NodeIndex x = kernel.child(a, from);
    const bool okA = isMember(a, from) == wantA;
    const std::int32_t foundB = gallopTo(b, x, i, nbB - 1);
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
// ConstraintNodeTable

ConstraintNodeTable::ConstraintNodeTable(const KernelDag& kernel, bool enabled) : kernel_(&kernel), enabled_(enabled) {
  if (enabled_) build();
}

ConstraintNodeTable::~ConstraintNodeTable() = default;

// Bottom-up, a node is admitted when its kind has a tracker (or it is a
// constant) and all its children are admitted; top-down, an admitted node
// that is no constraint stays only under an admitted parent.
void ConstraintNodeTable::build() {
  const KernelDag& k = *kernel_;
  std::vector<bool> tracked(k.nbNodes, false);
  if (k.nodesByRank.empty()) return;
  const std::uint32_t maxRank =
      std::min(static_cast<std::uint32_t>(k.nodesByRank.size() - 1), kMaxTrackedRank);
  for (std::uint32_t r = 0; r <= maxRank; ++r) {
    for (const NodeIndex node : k.nodesByRank[r]) {
      if (k.kind[node] != kind::kConstant && staticConstraintNodeMaker(k, node) == nullptr) continue;
      const auto children = k.childrenOf(node);
      tracked[node] = std::all_of(children.begin(), children.end(), [&](NodeIndex c) { return tracked[c]; });
    }
  }
  for (std::uint32_t r = maxRank + 1; r-- > 0;) {
    for (const NodeIndex node : k.nodesByRank[r]) {
      if (!tracked[node] || k.constraintIndex[node] >= 0) continue;
      const auto parents = k.parentsOf(node);
      tracked[node] = std::any_of(parents.begin(), parents.end(), [&](NodeIndex p) { return tracked[p]; });
    }
  }
  createStaticNodes(tracked, maxRank);
}

void ConstraintNodeTable::createStaticNodes(const std::vector<bool>& tracked, std::uint32_t maxRank) {
  const KernelDag& k = *kernel_;
  indexOfNode_.assign(k.nbNodes, -1);
  boolNodes_.assign(k.category(KernelCategory::BooleanDecisions).count(), nullptr);
  for (std::uint32_t r = 0; r <= maxRank; ++r) {
    for (const NodeIndex node : k.nodesByRank[r]) {
      if (!tracked[node] || k.kind[node] == kind::kConstant) continue;
      const auto index = static_cast<std::uint32_t>(nodes_.size());
      nodes_.push_back(createStaticConstraintNode(k, node, index));
      indexOfNode_[node] = static_cast<std::int32_t>(index);
      if (const auto* boolNode = dynamic_cast<const StaticConstraintNodeBool*>(nodes_.back().get())) {
        boolNodes_[boolNode->decision()] = boolNode;
      }
    }
  }
  for (const std::unique_ptr<StaticConstraintNode>& staticNode : nodes_) {
    if (!staticNode->listsChildren(*this)) continue;
    std::vector<std::uint32_t>& indices = staticNode->childIndices_;
    for (const NodeIndex child : k.childrenOf(staticNode->node())) {
      if (indexOfNode_[child] >= 0) indices.push_back(static_cast<std::uint32_t>(indexOfNode_[child]));
    }
    std::sort(indices.begin(), indices.end());
  }
}

// ---------------------------------------------------------------------------
// AutonomousStructure

AutonomousStructure::AutonomousStructure(Dag& dag, const ConstraintNodeTable& table, RandomGenerator& random,
                                         TargetingManager& targeting)
    : dag_(&dag), table_(&table), random_(&random), targeting_(&targeting) {
  dag.commitEngine().commitListeners().push_back(this);
  dag.priorityListeners().push_back(this);
  if (table.enabled()) rebuild();
}

AutonomousStructure::~AutonomousStructure() {
  eraseFirst<CommitListener>(dag_->commitEngine().commitListeners(), this);
  eraseFirst<ChangedPriorityListener>(dag_->priorityListeners(), this);
}

NodeIndex AutonomousStructure::decisionNode(std::uint32_t position) const noexcept {
  return dag_->kernel().category(KernelCategory::BooleanDecisions).at(position);
}

// Trackers are created in index order, children first, each appended
// before the next is made: constructors read their children's trackers.
// Each records the abilities its parents read when they are built as the
// ones it sent.
void AutonomousStructure::rebuild() {
  trackers_.clear();
  boolTrackers_.clear();
  boolTrackerPool_.clear();
  ownedTrackers_.clear();
  trackedConstraints_.clear();
  const ConstraintNodeTable& table = *table_;
  violatedConstraints_.reset(table.nbNodes());
  flippedDecisions_.reset(table.nbBoolPositions());
  trackers_.reserve(table.nbNodes());
  for (std::uint32_t i = 0; i < table.nbNodes(); ++i) {
    const StaticConstraintNode& node = table.node(i);
    DynamicConstraintNode* tracker = nullptr;
    if (const auto* boolNode = dynamic_cast<const StaticConstraintNodeBool*>(&node)) {
      tracker = &boolTrackerPool_.emplace_back(*this, *boolNode);
    } else {
      ownedTrackers_.push_back(node.createDynamic(*this));
      tracker = ownedTrackers_.back().get();
    }
    trackers_.push_back(tracker);
    tracker->recordSentAbilities();
    if (dag_->kernel().constraintIndex[node.node()] >= 0) trackedConstraints_.push_back(i);
  }
  boolTrackers_.assign(table.nbBoolPositions(), nullptr);
  for (std::uint32_t p = 0; p < table.nbBoolPositions(); ++p) {
    if (const StaticConstraintNodeBool* boolNode = table.boolNode(p)) {
      boolTrackers_[p] = static_cast<DynamicConstraintNodeBool*>(trackers_[boolNode->index()]);
    }
  }
  refreshViolated();
}

void AutonomousStructure::refreshViolated() {
  const KernelDag& k = dag_->kernel();
  const std::uint32_t level = dag_->optimizedPriority();
  for (std::uint32_t i = 0; i < nbTrackers(); ++i) {
    const NodeIndex node = table_->node(i).node();
    if (k.priority[node] <= level) {
      if (k.constraintIndex[node] >= 0 && trackers_[i]->intValue() == 0) violatedConstraints_.insert(i);
    } else {
      violatedConstraints_.remove(i);
    }
  }
}

// The decision's tracker goes back from the flipped value to the committed
// one; the decision leaves the set first so that the tracker reads the
// value it announces.
void AutonomousStructure::unflip(std::uint32_t position) {
  flippedDecisions_.remove(position);
  DynamicConstraintNodeBool& tracker = *boolTrackers_[position];
  const bool v = tracker.committedValue();
  tracker.propagateChange(tracker.boolNode().node(), tracker.boolNode().index(), v ? 0 : 1, v ? 1 : 0, !v, v);
}

void AutonomousStructure::unflipAll() {
  while (flippedDecisions_.top() > 0) unflip(flippedDecisions_.item(flippedDecisions_.top() - 1));
}

void AutonomousStructure::unflipRandom(std::uint32_t& randomState) {
  const std::uint32_t top = flippedDecisions_.top();
  std::uint32_t drawn = 0;
  if (top > 1) {
    RandomGenerator rng(randomState);
    drawn = rng.below(top);
    randomState = rng.state();
  }
  unflip(flippedDecisions_.item(drawn));
}

void AutonomousStructure::unflipRandom() {
  std::uint32_t state = random_->state();
  unflipRandom(state);
  random_->setState(state);
}

// RandomGenerator::below draws nothing below two.
std::uint32_t AutonomousStructure::drawTrackedConstraint() {
  const auto count = static_cast<std::uint32_t>(trackedConstraints_.size());
  return count == 0 ? kNoTracker : trackedConstraints_[random_->below(count)];
}

std::uint32_t AutonomousStructure::drawViolatedConstraint() {
  const std::uint32_t count = violatedConstraints_.top();
  return count == 0 ? kNoTracker : violatedConstraints_.item(random_->below(count));
}

bool AutonomousStructure::repairStep(std::uint32_t index, bool onlyRepairing) {
  std::uint32_t state = random_->state();
  const bool flipped = trackers_[index]->flipRandom(state, onlyRepairing);
  random_->setState(state);
  return flipped;
}

void AutonomousStructure::applyFlips() {
  for (std::uint32_t i = 0; i < flippedDecisions_.top(); ++i) {
    const NodeIndex node = decisionNode(flippedDecisions_.item(i));
    dag_->setScalarValue(node, dag_->value(node) != 0 ? 0.0 : 1.0);
  }
}

// Runs while the tentative values are those about to be committed. A
// decision the commit changes outside the flips is propagated; a flip that
// the commit does not apply (the move left the decision at its committed
// value) is undone, so that no tracker keeps a change the context never
// made. While its change climbs, such a decision is held as flipped, so
// that its tracker already reads the value it announces (the parents that
// read its counts then see its new abilities); emptying the flips at the
// end leaves it reading the committed value, which is the same.
void AutonomousStructure::beforeCommit(Dag& dag) {
  if (!table_->enabled()) return;
  const KernelDag& k = dag.kernel();
  const NodeCategory& decisions = k.category(KernelCategory::BooleanDecisions);
  for (std::uint32_t i = flippedDecisions_.top(); i-- > 0;) {
    const std::uint32_t position = flippedDecisions_.item(i);
    const NodeIndex node = decisionNode(position);
    if ((dag.tValue(node) != 0) == (dag.value(node) != 0)) unflip(position);
  }
  for (const NodeIndex decision : dag.commitEngine().modifiedDecisions()) {
    if (k.kind[decision] != kind::kBoolean || !decisions.containsNode(decision)) continue;
    const std::uint32_t position = decisions.indexOf(decision);
    if (flippedDecisions_.contains(position)) continue;
    DynamicConstraintNodeBool* tracker = boolTracker(position);
    if (tracker == nullptr) continue;
    const bool before = dag.value(decision) != 0;
    const bool after = dag.tValue(decision) != 0;
    if (before == after) continue;
    flippedDecisions_.insert(position);
    tracker->propagateChange(decision, tracker->boolNode().index(), before ? 1 : 0, after ? 1 : 0, !after, after);
  }
  flippedDecisions_.setTop(0);
}

void AutonomousStructure::afterCommit(Dag&) {}

void AutonomousStructure::priorityChanged(std::uint32_t) {
  if (table_->enabled()) refreshViolated();
}

}  // namespace vorlan
