// The propagator of one node: when the node has changed, the commit engine
// asks it to schedule the node's parents instead of marking every one.
//
// Some nodes have many parents of which most need no notification when the
// node changes, or can be told more cheaply by a specialised object. A
// derived propagator says which parents it takes over (takesParent) and
// does its own marking (propagate); the base keeps the other parents, the
// targets, grouped by priority level, and marks and notifies them level
// range by level range, as the engine does for a node without propagator.
// The model owns the propagators and every context built over it calls the
// same ones, so what a propagator learns about one search belongs in that
// search's context, not in the propagator.
//
// Invariants once collectTargets has run: targets_ and parentSlots_ have one
// entry per target, in the node's parent order (lowest level first);
// levelCounts_ has L + 1 entries, entry j the number of targets of level at
// most j.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class CommitEngine;
class Dag;
class KernelDag;

class NodePropagator {
public:
  virtual ~NodePropagator() = default;
  NodePropagator(const NodePropagator&) = delete;
  NodePropagator& operator=(const NodePropagator&) = delete;

  // Called by the engine for the changed node with the level range
  // [from, to] it evaluates: nothing when the propagator is inactive; else
  // the derived propagation, then every target of level in [from, to] is
  // marked and told that the node changed. The node is deferred to the
  // engine's next range when the derived propagation asks for it or a
  // target lies above `to`.
  void scheduleParents(Dag& dag, CommitEngine& engine, std::uint32_t from, std::uint32_t to);

  std::uint32_t node() const noexcept { return node_; }
  const std::vector<std::uint32_t>& targets() const noexcept { return targets_; }
  const std::vector<std::uint32_t>& levelCounts() const noexcept { return levelCounts_; }
  const std::vector<std::uint32_t>& parentSlots() const noexcept { return parentSlots_; }

protected:
  explicit NodePropagator(std::uint32_t node) : node_(node) {}

  // Keeps as targets the parents of the node (of a finalised model) that
  // takesParent refuses. Derived constructors call it once, after the
  // members takesParent reads are set.
  void collectTargets(const KernelDag& kernel);

  // True when the propagator handles the parent at index k of the node's
  // parent list (node `parent`) itself.
  virtual bool takesParent(const KernelDag& kernel, std::uint32_t k, std::uint32_t parent) const = 0;
  // False when nothing is to be propagated.
  virtual bool isActive(const Dag& dag) const = 0;
  // The derived marking over the level range [from, to] (the range may be
  // empty: from > to); true when work remains above it.
  virtual bool propagate(Dag& dag, CommitEngine& engine, std::uint32_t from, std::uint32_t to) = 0;

private:
  std::uint32_t node_;
  std::vector<std::uint32_t> targets_;
  std::vector<std::uint32_t> levelCounts_;
  std::vector<std::uint32_t> parentSlots_;
};

}  // namespace vorlan
