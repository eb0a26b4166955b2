// The propagator of one node: when the node has changed, the commit engine
// asks it to schedule the node's parents instead of marking every one.
//
// Some nodes have many parents of which most need no notification when the
// node changes, or can be told more cheaply by a specialised object. A
// derived propagator says which parents it tracks itself (acceptParent) and
// marks those a change affects (markAffectedParents); the base keeps the
// other parents, the generic ones, grouped by priority level, and marks and
// notifies them level range by level range, as the engine does for a node
// without propagator. The model owns the propagators and every context
// built over it calls the same ones, so what a propagator learns about one
// search belongs in that search's context, not in the propagator.
//
// Invariants once init has run: genericParents_ and genericSlots_ have one
// entry per generic parent, in the node's parent order (lowest level
// first); genericCounts_ has L + 1 entries, entry j the number of generic
// parents of level at most j.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class CommitEngine;
class Dag;
class KernelDag;
struct PropagatorSettings;

class NodePropagator {
public:
  virtual ~NodePropagator() = default;
  NodePropagator(const NodePropagator&) = delete;
  NodePropagator& operator=(const NodePropagator&) = delete;

  // Offers every parent of the node (of a finalised model), level by level
  // and in parent-list order, to acceptParent; the refused ones become the
  // generic parents. Called once, after construction.
  void init(const KernelDag& kernel, const PropagatorSettings& settings);

  // Called by the engine for the changed node with the level range
  // [first, last] it evaluates: nothing when hasChanges answers false; else
  // markAffectedParents, then every generic parent of level in [first,
  // last] is marked and told that the node changed. The node is left to the
  // engine's next range when markAffectedParents reports pending work or a
  // generic parent lies above `last`.
  void propagate(Dag& dag, CommitEngine& engine, std::uint32_t first, std::uint32_t last);

  std::uint32_t node() const noexcept { return node_; }
  const std::vector<std::uint32_t>& genericParents() const noexcept { return genericParents_; }
  const std::vector<std::uint32_t>& genericCounts() const noexcept { return genericCounts_; }
  // The index in the node's parent list of each generic parent.
  const std::vector<std::uint32_t>& genericSlots() const noexcept { return genericSlots_; }

  // True when the propagator tracks the parent at index k of the node's
  // parent list (node `parent`) itself; it then records what it needs.
  virtual bool acceptParent(const KernelDag& kernel, const PropagatorSettings& settings, std::uint32_t k,
                            std::uint32_t parent) = 0;
  // False when the node did not change in the current move.
  virtual bool hasChanges(const Dag& dag) const = 0;
  // Marks the tracked parents the move affects within the level range
  // [first, last] (the range may be empty: first > last); true when an
  // affected parent lies above it.
  virtual bool markAffectedParents(Dag& dag, CommitEngine& engine, std::uint32_t first, std::uint32_t last) = 0;

protected:
  explicit NodePropagator(std::uint32_t node) : node_(node) {}

  // Marks a tracked parent when its level lies within [first, last],
  // without telling it which child changed; sets `pending` when it lies
  // above.
  static void markParent(Dag& dag, CommitEngine& engine, std::uint32_t parent, std::uint32_t first,
                         std::uint32_t last, bool& pending);

private:
  std::uint32_t node_;
  std::vector<std::uint32_t> genericParents_;
  std::vector<std::uint32_t> genericCounts_;
  std::vector<std::uint32_t> genericSlots_;
};

}  // namespace vorlan
