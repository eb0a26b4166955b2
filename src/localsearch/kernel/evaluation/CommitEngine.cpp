/*
 * Carries one move through an evaluation context: decisions are marked and put in the bucket of
 * their rank, evaluation walks the buckets upward and lets changed nodes schedule their parents,
 * and commit or rollback then empties the buckets. initialize must run first, since it fills the
 * per-node flags and bucket slices that the other steps index without checks. Evaluation writes
 * the tentative side only, whereas commit moves the violation partition and the committed summary
 * to the new state. The dirty bits, buckets and pending lists are shared by all these steps, so
 * they have to be reset together.
 */
#include "localsearch/kernel/evaluation/CommitEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "core/SetUpInterrupt.h"
#include "localsearch/kernel/evaluation/CommitListener.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvalListener.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/propagation/NodePropagator.h"
#include "localsearch/kernel/evaluation/RollbackListener.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

bool isDecisionNodeKind(std::uint8_t k) noexcept {
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat || k == kind::kList ||
         k == kind::kSet || k == kind::kInterval;
}

// NaN on either side counts as a change; so does the sign of a zero. Two
// doubles are the same value exactly when their bits agree and are no NaN.
bool differs(double a, double b) noexcept {
  // Testing a alone for NaN is enough: if only b is NaN, the bits already differ. So 0.0 against
  // -0.0 is a change, 1.0 against 1.0 is not, and NaN against the same NaN is.
  return std::bit_cast<std::uint64_t>(a) != std::bit_cast<std::uint64_t>(b) || std::isnan(a);
}

bool isEqualityKind(std::uint8_t k) noexcept { return k == kind::kEq || k == kind::kDoubleEq; }

// Maps the committed state of a node to its partition block: 0 for a violated equality, 1 for
// another violated constraint, 2 for a satisfied constraint or a node that is no constraint.
std::uint32_t violationBlock(const Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  if (!isConstraintNode(kernel, node) || !dag.handler(node).isViolatedCommitted(dag, node)) return 2;
  return isEqualityKind(kernel.kind[node]) ? 0 : 1;
}

}  // namespace

bool CommitEngine::hasChanged(const Dag& dag, NodeIndex node) const noexcept {
  // Values of collections are taken as changed; so are the nodes of
  // function bodies.
  if ((nodeInfo_[node].flags & (kScalarFlag | kFunctionBodyFlag)) != kScalarFlag) return true;
  // value is the committed side and tValue the tentative one, so a node edited and then set back
  // to its old value counts as unchanged and does not wake its parents.
  const ValuePair& pair = dag.values(node);
  return differs(pair.value, pair.tValue);
}

void CommitEngine::initialize(Dag& dag) {
  const KernelDag& kernel = dag.kernel();
  topLevel_ = kernel.nbPriorities;
  minDirtyLevel_ = topLevel_ + 1;
  dirty_.resize(kernel.nbNodes);
  nodeInfo_.resize(kernel.nbNodes);
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
    std::uint8_t flags = 0;
    if (isDecisionNodeKind(kernel.kind[node])) flags |= kDecisionFlag;
    if (isConstraintNode(kernel, node)) flags |= kConstraintFlag;
    if (kernel.valueClass[node] == static_cast<std::uint8_t>(NodeValueType::Scalar)) flags |= kScalarFlag;
    if (kernel.propagator(node) != nullptr) flags |= kPropagatorFlag;
    nodeInfo_[node] = NodeInfo{kernel.rank[node], kernel.priority[node], flags};
  }
  // Runs after the loop above because that loop assigns whole NodeInfo entries and would wipe a
  // flag set earlier; the function body flags are added later for the same reason.
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
    if (!dag.handler(node).followsChildren()) nodeInfo_[node].flags |= kQuietParentFlag;
  }
  markFunctionBodies(kernel);
  SetUpPoller poller(dag.settings().interrupt);
  // Going by rank initialises children before the parents that may read them.
  for (const std::vector<NodeIndex>& nodes : kernel.nodesByRank) {
    for (NodeIndex node : nodes) {
      Node& handler = dag.handler(node);
      handler.checkChildren(dag, node);
      handler.init(dag, node);
      poller.tick();
    }
  }
  poller.check();
  pending_.clear();
  nextPending_.clear();
  pending_.reserve(kernel.nbNodes);
  nextPending_.reserve(kernel.nbNodes);
  // One slice per rank, as long as the rank's node count.
  std::uint32_t nbRanks = static_cast<std::uint32_t>(kernel.nodesByRank.size());
  // Covers a node whose rank lies beyond the nodesByRank lists, so that indexing a bucket by
  // info.rank stays in bounds.
  for (const NodeInfo& info : nodeInfo_) nbRanks = std::max(nbRanks, info.rank + 1);
  bucketStarts_.assign(nbRanks + 1, 0);
  // Counts go one slot to the right so that the running sum yields start offsets. Ranks 0, 0, 1
  // give counts 0, 2, 1 and then starts 0, 2, 3: rank 0 owns slots 0 and 1, rank 1 owns slot 2.
  for (const NodeInfo& info : nodeInfo_) ++bucketStarts_[info.rank + 1];
  for (std::uint32_t r = 0; r < nbRanks; ++r) bucketStarts_[r + 1] += bucketStarts_[r];
  bucketNodes_.assign(kernel.nbNodes, 0);
  // The last start is only the end of the final slice and has no bucket of its own. Ends and
  // cursors equal to the starts mean that every bucket is empty.
  bucketEnds_.assign(bucketStarts_.begin(), bucketStarts_.end() - 1);
  bucketCursors_ = bucketEnds_;
  clearRankRange();
  modifiedDecisions_.clear();
  modifiedDecisions_.reserve(kernel.aggregate(KernelAggregate::Decisions).count());
  // The partition and the summaries ask the handlers for committed violations, so they come after
  // every init; the check then compares both with a fresh scan.
  buildViolationPartition(dag);
  computeViolationSummary(dag);
  checkViolationState(dag);
}

std::uint32_t CommitEngine::markModified(const Dag&, NodeIndex node) {
  const NodeInfo& info = nodeInfo_[node];
  if (!dirty_.test(node)) {
    dirty_.set(node);
    schedule(node, info.rank);
    if ((info.flags & kDecisionFlag) != 0) modifiedDecisions_.push_back(node);
  }
  const std::uint32_t level = info.level;
  minDirtyLevel_ = std::min(minDirtyLevel_, level);
  return level;
}

bool CommitEngine::setDecisionValue(Dag& dag, NodeIndex node, double x) {
  ValuePair& pair = dag.values(node);
  if (!differs(pair.tValue, x)) return false;
  pair.tValue = x;
  markModified(dag, node);
  return true;
}

bool CommitEngine::evaluateUpToLevel(Dag& dag, EvaluationRequest request) {
  // Levels below minDirtyLevel_ are already up to date, so the listeners are not called either.
  // After a feasibility pass that failed, minDirtyLevel_ has not moved and the same request is
  // evaluated again.
  if (request.level < minDirtyLevel_) return true;
  for (EvalListener* listener : evalListeners_) listener->beforeEvaluation(dag, request.level);
  const bool feasible = evaluate(dag, request.level, request.feasibilityMode);
  // Also called when the pass stopped at a violated constraint, so a listener cannot take this
  // call as a sign that all nodes up to the level were evaluated.
  for (EvalListener* listener : evalListeners_) listener->afterEvaluation(dag, request.level);
  return feasible;
}

// Inlined into the evaluation loop: it runs once per evaluated node.
[[gnu::always_inline]] inline void CommitEngine::propagateChange(Dag& dag, NodeIndex node, std::uint32_t from,
                                                                  std::uint32_t to) {
  if (!hasChanged(dag, node)) return;
  const KernelDag& kernel = dag.kernel();
  if ((nodeInfo_[node].flags & kPropagatorFlag) != 0) {
    // The propagator takes over the whole job, including deferring the node when parents above
    // `to` remain; the code below is not run for it.
    kernel.propagator(node)->propagate(dag, *this, from, to);
    return;
  }
  // parentLevelEnd has topLevel_ + 1 entries per node; entry k is the end, counted from the node's
  // first parent, of the parents of level k or lower. With ends 2, 2, 5, from = 1 and to = 2 visit
  // parents 2 to 4, while a pass with to = 1 stops at 2 and leaves the node pending. The product
  // is taken in size_t so that it cannot wrap at 32 bits.
  const std::size_t row = static_cast<std::size_t>(node) * (topLevel_ + 1);
  const std::uint32_t first = from == 0 ? 0 : kernel.parentLevelEnd[row + from - 1];
  const std::uint32_t last = kernel.parentLevelEnd[row + to];
  const std::uint32_t start = kernel.parentStart[node];
  const NodeIndex* parents = kernel.parents.data() + start;
  const std::uint32_t* positions = kernel.parentPosition.data() + start;
  for (std::uint32_t j = first; j < last; ++j) {
    const NodeIndex parent = parents[j];
    const NodeInfo& info = nodeInfo_[parent];
    if (!dirty_.test(parent)) {
      dirty_.set(parent);
      schedule(parent, info.rank);
    }
    // Called for a parent that is already dirty too: it is scheduled once but hears of each
    // changed child, with that child's position.
    if ((info.flags & kQuietParentFlag) == 0) dag.handler(parent).childModified(dag, parent, positions[j], node);
  }
  if (last < kernel.nbParents(node)) nextPending_.push_back(node);
}

// Buckets are walked by index: propagation appends parents to buckets of
// higher ranks, and entries appended to the bucket being walked wait for the
// next pass.
bool CommitEngine::evaluate(Dag& dag, std::uint32_t level, bool feasibilityMode) {
  // The clamp keeps `to` a valid column of parentLevelEnd.
  const std::uint32_t to = std::min(level, topLevel_);
  if (to < minDirtyLevel_) return true;
  const std::uint32_t from = minDirtyLevel_;
  // Pending nodes already told their parents up to pendingFrom_ - 1.
  const std::uint32_t pendingFrom = std::max(from, pendingFrom_);
  // Must precede the read of firstUnevaluatedRank_ below, as the parents scheduled here can lower
  // it. Example for the start level: a feasibility pass to level 0 that stopped leaves
  // minDirtyLevel_ at 0 but pendingFrom_ at 1, so a later pass to level 2 tells the pending nodes'
  // parents from level 1 on and new nodes' parents from level 0 on.
  for (NodeIndex node : pending_) propagateChange(dag, node, pendingFrom, to);
  // Only ranks that hold unevaluated entries are walked; lastRank_ grows
  // while parents are scheduled.
  const std::uint32_t firstRank = firstUnevaluatedRank_;
  // Reset before the walk, so that afterwards it names only buckets that received entries at or
  // below the rank being walked. With nothing scheduled firstRank is kNoRank, which exceeds
  // lastRank_, and the loop does not run.
  firstUnevaluatedRank_ = kNoRank;
  for (std::uint32_t r = firstRank; r <= lastRank_; ++r) {
    walkedRank_ = r;
    const std::uint32_t first = bucketCursors_[r];
    const std::uint32_t end = bucketEnds_[r];
    for (std::uint32_t i = first; i < end; ++i) {
      const NodeIndex node = bucketNodes_[i];
      Node& handler = dag.handler(node);
      handler.evaluate(dag, node);
      if ((nodeInfo_[node].flags & kConstraintFlag) == 0) continue;
      if (!feasibilityMode) {
        tentativeSummary_.update(dag, node);
      } else if (handler.isViolatedTentative(dag, node)) {
        // The nodes propagated so far keep their place for a later pass;
        // this bucket and the ones above are evaluated again then.
        std::swap(pending_, nextPending_);
        nextPending_.clear();
        pendingFrom_ = to + 1;
        walkedRank_ = kNoRank;
        // The cursor of r was not advanced, so the later pass starts again at the first entry of
        // this bucket.
        firstUnevaluatedRank_ = std::min(firstUnevaluatedRank_, r);
        return false;
      }
    }
    // Propagation waits until the whole bucket is evaluated. If a constraint in it stops the pass,
    // none of its nodes has told its parents yet, and evaluating the bucket again notifies nobody
    // twice.
    for (std::uint32_t i = first; i < end; ++i) propagateChange(dag, bucketNodes_[i], from, to);
    // Set to the end read before the walk, not to bucketEnds_[r], which would skip entries
    // appended meanwhile.
    bucketCursors_[r] = end;
  }
  walkedRank_ = kNoRank;
  if (tentativeSummary_.hasUnstableSums()) tentativeSummary_.recompute(dag);
  std::swap(pending_, nextPending_);
  nextPending_.clear();
  pendingFrom_ = to + 1;
  // Everything up to `to` is now current. After a pass to level 0, another request for level 0
  // returns at once and one for level 2 starts from level 1.
  minDirtyLevel_ = to + 1;
  return true;
}

// The pair kNoRank and 0 makes loops from firstRank_ to lastRank_ empty, and lets the min and max
// in schedule() take the first rank they meet.
void CommitEngine::clearRankRange() noexcept {
  firstRank_ = kNoRank;
  lastRank_ = 0;
  firstUnevaluatedRank_ = kNoRank;
  walkedRank_ = kNoRank;
}

void CommitEngine::markFunctionBodies(const KernelDag& kernel) {
  const NodeKind last = static_cast<NodeKind>(kernel.nbNodesByKind.size());
  std::uint32_t count = 0;
  for (NodeKind f : {kind::kFunction, kind::kArrayFunction, kind::kIntervalFunction}) {
    // The per-kind table may be shorter than a kind's number, so the kind is compared with its
    // size before indexing.
    if (f < last) count += kernel.nbNodesByKind[f];
  }
  if (count == 0) return;  // also a model not finalised: it has no categories
  const NodeCategory& functions = kernel.category(KernelCategory::Functions);
  for (std::uint32_t i = 0; i < functions.count(); ++i) {
    const SubDagFunctionDefinition* definition = kernel.functionDefinition(functions.at(i));
    if (definition == nullptr) continue;
    for (NodeIndex n : definition->order) nodeInfo_[n].flags |= kFunctionBodyFlag;
  }
}

void CommitEngine::placeInPartition(const Dag& dag, NodeIndex node) noexcept {
  // Reads the committed violation, so the handler must have committed first.
  partition_.moveToBlock(node, violationBlock(dag, node));
}

void CommitEngine::commit(Dag& dag) {
  // Returns at once if the move is already evaluated to the top level. The eval listeners are not
  // called here, and the result can be ignored because without feasibility mode it is always true.
  evaluate(dag, topLevel_, false);
  for (CommitListener* listener : commitListeners_) listener->beforeCommit(dag);
  const KernelDag& kernel = dag.kernel();
  for (std::uint32_t r = firstRank_; r <= lastRank_; ++r) {
    // Starts at the slice's start rather than its cursor: every scheduled node is committed,
    // whichever pass evaluated it.
    for (std::uint32_t i = bucketStarts_[r]; i < bucketEnds_[r]; ++i) {
      const NodeIndex node = bucketNodes_[i];
      dag.recordCommit(node);
      dirty_.reset(node);
      dag.handler(node).commit(dag, node);
      placeInPartition(dag, node);
      const std::uint32_t start = kernel.parentStart[node];
      const std::uint32_t count = kernel.nbParents(node);
      for (std::uint32_t j = 0; j < count; ++j) {
        const NodeIndex parent = kernel.parents[start + j];
        if ((nodeInfo_[parent].flags & kQuietParentFlag) != 0) continue;
        // Told for every committed child, even one whose value did not change, and also when the
        // parent itself is not dirty.
        dag.handler(parent).childCommitted(dag, parent, kernel.parentPosition[start + j], node);
      }
    }
    clearBucket(r);
  }
  clearRankRange();
  // At this point the buckets and dirty bits are cleared, but modifiedDecisions_ still lists the
  // move's decisions and committedSummary_ still holds the state before it. Moving the lines below
  // ahead of this call would hide both from the listeners.
  for (CommitListener* listener : commitListeners_) listener->afterCommit(dag);
  modifiedDecisions_.clear();
  pending_.clear();
  nextPending_.clear();
  pendingFrom_ = 0;
  committedSummary_ = tentativeSummary_;
  dag.saveCommittedState();
  minDirtyLevel_ = topLevel_ + 1;
}

void CommitEngine::rollback(Dag& dag) {
  for (RollbackListener* listener : rollbackListeners_) listener->beforeRollback(dag);
  for (std::uint32_t r = firstRank_; r <= lastRank_; ++r) {
    for (std::uint32_t i = bucketStarts_[r]; i < bucketEnds_[r]; ++i) {
      const NodeIndex node = bucketNodes_[i];
      dirty_.reset(node);
      // Also reaches nodes that were scheduled but never evaluated. The partition needs no undo,
      // since only commit moves nodes in it.
      dag.handler(node).rollback(dag, node);
    }
    clearBucket(r);
  }
  clearRankRange();
  modifiedDecisions_.clear();
  pending_.clear();
  nextPending_.clear();
  pendingFrom_ = 0;
  tentativeSummary_ = committedSummary_;
  minDirtyLevel_ = topLevel_ + 1;
  // Unlike afterCommit, this runs once everything is reset, so the list of modified decisions is
  // already empty; a listener that needs it must read it in beforeRollback.
  for (RollbackListener* listener : rollbackListeners_) listener->afterRollback(dag);
}

std::int32_t CommitEngine::pickViolatedConstraint(RandomGenerator& rng) const {
  const std::uint32_t coin = rng.below(2);
  // Blocks 0 and 1 lie side by side at the front, so blockStart(2) is the number of violated
  // constraints. With three violated equalities and one other violated constraint, each equality
  // is picked with probability 1/8 + 1/6 = 7/24 and the other with 1/8.
  if (coin == 0) return static_cast<std::int32_t>(partition_.at(rng.below(partition_.blockStart(2))));
  for (std::uint32_t block = 0; block < 2; ++block) {
    const std::uint32_t size = partition_.blockSize(block);
    if (size != 0) return static_cast<std::int32_t>(partition_.at(partition_.blockStart(block) + rng.below(size)));
  }
  return -1;
}

void CommitEngine::buildViolationPartition(const Dag& dag) {
  const KernelDag& kernel = dag.kernel();
  partition_.reset(kernel.nbNodes);
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
    const std::uint32_t block = violationBlock(dag, node);
    // Skipping block 2 relies on reset() having put every node there.
    if (block != 2) partition_.moveToBlock(node, block);
  }
}

void CommitEngine::computeViolationSummary(const Dag& dag) {
  const KernelDag& kernel = dag.kernel();
  committedSummary_ = ViolationSummary();
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
    if (isConstraintNode(kernel, node) && dag.handler(node).isViolatedCommitted(dag, node)) {
      committedSummary_.addCommitted(dag, node);
    }
  }
  tentativeSummary_ = committedSummary_;
}

void CommitEngine::checkViolationState(const Dag& dag) const {
  const KernelDag& kernel = dag.kernel();
  std::int64_t constraints = 0;
  std::int64_t others = 0;
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
    if (kernel.priority[node] > dag.optimizedPriority()) continue;
    if (!dag.handler(node).isViolatedCommitted(dag, node)) continue;
    if (isConstraintNode(kernel, node)) {
      ++constraints;
    } else if (kernel.valueClass[node] == static_cast<std::uint8_t>(NodeValueType::Scalar) &&
               kernel.valueType[node] != KernelDag::kFloatType && !kernel.isFailable(node)) {
      ++others;
    }
  }
  if (constraints == 0 && others > 0) {
    throw KernelError("Check failed: considered as feasible whereas some nodes are violated.");
  }
  if (constraints != committedSummary_.violatedCount) {
    throw KernelError("Check failed : number of violated nodes incorrect: " +
                      std::to_string(committedSummary_.violatedCount) + " computed but " +
                      std::to_string(constraints) + " found.");
  }
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
    const std::uint32_t block = partition_.blockOf(node);
    const std::uint32_t expected = violationBlock(dag, node);
    // Separates two errors: a node wrongly held as violated or not, such as block 2 where 0 is
    // expected, and below it a violated constraint in the wrong block, such as 1 where 0 is
    // expected.
    if ((block == 2) != (expected == 2)) {
      throw KernelError("Incoherent violation state for node " + std::to_string(node));
    }
    if (block != expected) throw KernelError("Incoherent violated partition state for node " + std::to_string(node));
  }
}

}  // namespace vorlan
