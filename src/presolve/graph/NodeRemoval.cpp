// Node removal: the raw removal with its parent check, and the cascade
// cleaner.
//
// removeNodes checks the parents of every listed node before it tells any
// listener, so a refused removal leaves no trace in the observers'
// bookkeeping. The cleaner is a reference-counting sweep: each node starts
// with its parent count, every removed node releases one count per operand
// slot, and a node whose count reaches zero is examined once. Both passes
// are linear in the nodes and operand slots visited.
#include "presolve/graph/NodeRemoval.h"

#include "core/Errors.h"
#include "core/RoundingModeGuard.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

// --- Node predicates ---

bool PNode::isInconsistent() const {
  if (isFailable()) return false;
  // The negated test also catches a NaN bound: every comparison with NaN is false, so the node
  // counts as inconsistent. Bounds [1, 1] pass, [2, 1] do not.
  if (nodeValueTypeOf(type()) == NodeValueType::Scalar && !(upper() >= lower())) return true;
  const PDomain* d = domain();
  return d != nullptr && d->isEmpty();
}

// Keep marks hold any kind of node. Boolean, integer, float and interval kinds then go without a
// look at their bounds or domain, while a list or set goes only when its domain is a collection
// domain with a count of exactly [0, 0]; a missing domain keeps it. Other kinds need empty
// restriction flags and a passing domain check.
bool PNode::canBeDropped() const {
  if (keepMarks() != 0) return false;
  switch (type()) {
    case kind::kBoolean:
    case kind::kInteger:
    case kind::kFloat:
    case kind::kInterval:
      return true;
    case kind::kList:
    case kind::kSet: {
      const PDomain* d = domain();
      if (d == nullptr || !isCollectionDomainKind(d->kind())) return false;
      const DoubleInterval count = static_cast<const CollectionDomain*>(d)->count();
      return count.lo == 0.0 && count.hi == 0.0;
    }
    default:
      return restrictionFlags() == 0 && checkDomain();
  }
}

namespace {

// The rule for the operands a rewrite left behind: an operand whose own
// facts, as an edit would record them, are none.
bool carriesNothingAfterEdit(PNode node) {
  // Differs from canBeDropped only for the kinds that reach the default branch, where finalize(0)
  // is asked instead of the stored restriction flags.
  if (node.keepMarks() != 0) return false;
  switch (node.type()) {
    case kind::kBoolean:
    case kind::kInteger:
    case kind::kFloat:
    case kind::kInterval:
    case kind::kList:
    case kind::kSet:
      return node.canBeDropped();
    default:
      // finalize without marks reports the facts the node holds on its own.
      return node.finalize(0) == 0 && node.checkDomain();
  }
}

}  // namespace

// --- Raw removal ---

void removeNodes(PDag& dag, std::span<const PNode> nodes) {
  if (nodes.empty()) return;
  dag.clearRemovalMarks();
  // All nodes are marked before any parent is checked, so a parent and its operand may be listed
  // in either order, and a repeat only sets the same flag again.
  for (PNode n : nodes) dag.setFlag(n.index, PNodeFlag::MarkedForRemoval);
  for (PNode n : nodes) {
    for (std::uint32_t parent : dag.parents(n.index)) {
      if (dag.testFlag(parent, PNodeFlag::MarkedForRemoval)) continue;
      dag.clearRemovalMarks();
      throw PreprocessorError("Cannot remove a node with parents");
    }
  }
  const std::vector<NodeListener*>& listeners = dag.listeners();
  for (PNode n : nodes)
    for (std::size_t k = 0; k < listeners.size(); ++k) listeners[k]->removed(n);
  // Compaction comes last because it renumbers the nodes: the indices held in the caller's list
  // are good for the listeners above but not after this call.
  dag.compact();
}

// --- Cascade cleaner ---

bool PDagCleaner::collectRemovable(PDag& dag, std::span<const PNode> seeds, CleanerSeeds rule) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  rule_ = rule;
  prepare(dag);
  seed(seeds);
  while (!queue_.empty()) {
    const PNode d = queue_.front();
    queue_.pop_front();
    // A node that stays releases nothing, so its operands keep a count above zero and are never
    // queued.
    if (removed_[d.index] || stays(d)) continue;
    releaseOperands(d);
    output_.push_back(d);
    removed_[d.index] = true;
    if (seeded_[d.index]) ++removedSeeds_;
  }
  // A seed still held by a parent was never examined and makes this false; with no seeds, 0 == 0
  // gives true.
  return removedSeeds_ == seedCount_;
}

bool PDagCleaner::collectFromRange(PDag& dag, const PNode* first, const PNode* last) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  prepare(dag);
  seed(std::span<const PNode>(first, last));
  return drain([this](PNode d) { return staysInRange(d); });
}

bool PDagCleaner::collectUnused(PDag& dag, std::span<const PNode> candidates) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  prepare(dag);
  seed(candidates);
  return drain([this](PNode d) { return staysUnused(d); });
}

bool PDagCleaner::collectFromSet(PDag& dag, std::span<const PNode> seeds) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  prepare(dag);
  seed(seeds);
  return drain([this](PNode d) { return staysInSet(d); });
}

// The same sweep as in collectRemovable, with the rule for staying passed in; rule_ plays no part
// here.
template <class Stays>
bool PDagCleaner::drain(Stays stays) {
  while (!queue_.empty()) {
    const PNode d = queue_.front();
    queue_.pop_front();
    if (removed_[d.index] || stays(d)) continue;
    releaseOperands(d);
    output_.push_back(d);
    removed_[d.index] = true;
    if (seeded_[d.index]) ++removedSeeds_;
  }
  return removedSeeds_ == seedCount_;
}

void PDagCleaner::prepare(PDag& dag) {
  const std::uint32_t n = dag.nodeCount();
  queue_.clear();
  output_.clear();
  remainingParents_.resize(n);
  // Counts operand slots, not distinct parents, to match releaseOperands, which releases one per
  // slot.
  for (std::uint32_t i = 0; i < n; ++i) remainingParents_[i] = dag.parentCount(i);
  removed_.assign(n, false);
  seeded_.assign(n, false);
  seedCount_ = 0;
  removedSeeds_ = 0;
}

// Only parentless seeds enter the queue at once. With seeds a and b, where b is an operand of a
// alone, a is queued here and b once a has been removed.
void PDagCleaner::seed(std::span<const PNode> seeds) {
  for (PNode s : seeds) {
    if (seeded_[s.index]) continue;
    seeded_[s.index] = true;
    ++seedCount_;
    if (remainingParents_[s.index] == 0) queue_.push_back(s);
  }
}

bool PDagCleaner::stays(PNode d) {
  if (hasLiveParent(d)) return true;
  if (d.isObjective()) return true;
  if (d.isInconsistent()) return true;
  // With bounds [1, 1] the node is already known to be true, so the constraint entry alone does
  // not hold it.
  if (d.isConstraint() && !(d.lower() == 1.0 && d.upper() == 1.0)) return true;
  if (d.isTagged()) return true;
  // Under Orphaned a seed that got this far goes whatever facts it carries; only operands below
  // are asked for theirs.
  if (rule_ == CleanerSeeds::Orphaned) return !seeded_[d.index] && !carriesNothingAfterEdit(d);
  return !d.canBeDropped();
}

bool PDagCleaner::staysInRange(PNode d) {
  if (hasLiveParent(d)) return true;
  if (d.isObjective()) return true;
  // Unlike stays, this keeps every failable node, seeds included.
  if (d.isFailable() || d.isInconsistent()) return true;
  if (d.isConstraint() && !(d.lower() == 1.0 && d.upper() == 1.0)) return true;
  if (d.isTagged()) return true;
  if (seeded_[d.index]) return false;
  // Marks other than the two bound bits do not hold an operand here.
  constexpr std::uint8_t kBoundBits = kMarkLower | kMarkUpper;
  return (d.restrictionMarks() & kBoundBits) != 0 || (d.keepMarks() & kBoundBits) != 0;
}

// Has no exemption for seeds: a candidate with a bound bit in either set of marks stays, just as
// an operand would.
bool PDagCleaner::staysUnused(PNode d) {
  if (hasLiveParent(d)) return true;
  if (d.isObjective()) return true;
  if (d.isFailable() || d.isInconsistent()) return true;
  if (d.isConstraint() && !(d.lower() == 1.0 && d.upper() == 1.0)) return true;
  if (d.isTagged()) return true;
  constexpr std::uint8_t kBoundBits = kMarkLower | kMarkUpper;
  return (d.restrictionMarks() & kBoundBits) != 0 || (d.keepMarks() & kBoundBits) != 0;
}

bool PDagCleaner::staysInSet(PNode d) {
  if (hasLiveParent(d)) return true;
  if (d.isObjective()) return true;
  if (d.isFailable() || d.isInconsistent()) return true;
  if (d.isConstraint() && !(d.lower() == 1.0 && d.upper() == 1.0)) return true;
  if (d.isTagged()) return true;
  if (seeded_[d.index]) return false;
  // Reached by operands only, and stricter than the bound bits of staysInRange in that any keep
  // mark holds the node.
  return !d.canBeDropped();
}

// Reads removed_, so a parent counts as live until it has been chosen, even if it is queued or a
// seed itself.
bool PDagCleaner::hasLiveParent(PNode d) {
  for (std::uint32_t parent : d.dag->parents(d.index))
    if (!removed_[parent]) return true;
  return false;
}

void PDagCleaner::releaseOperands(PNode d) {
  // For sum(x, x) the count of x goes 2, 1, 0 and x is queued once, on the second slot. The test
  // for > 0 stops the unsigned count from wrapping around.
  for (std::uint32_t child : d.dag->operands(d.index))
    if (remainingParents_[child] > 0 && --remainingParents_[child] == 0) queue_.push_back({d.dag, child});
}

}  // namespace vorlan
