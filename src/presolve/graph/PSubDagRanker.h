// Sub-DAG rankers: collect a bounded region of the presolve graph and
// order it by levels.
//
// A computation that must visit a region operands-before-parents (level 0
// up) or parents-before-operands (top level down) ranks it first:
//  - PTopDownSubDagRanker collects one root and everything below it through
//    operand lists;
//  - PBottomUpSubDagRanker collects a set of roots and everything above
//    them through parent lists, never passing through one excluded node.
// Both number the levels alike: a node's level is the length of the
// longest path reaching it, from operand to parent, from a collected node
// with no collected predecessor.
//
// The ordering is Kahn's algorithm restricted to the region: explore()
// counts in every entry's `pending` its predecessor occurrences inside the
// region, rank() releases entries whose count drops to 0 in FIFO order and
// raises each parent to one above the entries released below it. A
// counting sort then lists the nodes level by level. Both walks are
// linear in the collected nodes plus their operand or parent slots, with
// no recursion.
//
// A ranker holds node handles of a graph it does not own: it must not
// outlive the graph, and it is stale after any structural change.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

class PDag;

class PSubDagRanker {
public:
  // Decides whether a reached node joins the region.
  using Filter = std::function<bool(PNode)>;

  // A collected node. `pending` counts its predecessor occurrences in the
  // region not yet released; `level` is final once rank() has returned.
  struct Entry {
    PNode node;
    std::uint64_t pending = 0;
    std::uint32_t level = 0;
  };

  explicit PSubDagRanker(PDag& dag) noexcept : dag_(&dag) {}
  PSubDagRanker(const PSubDagRanker&) = delete;
  PSubDagRanker& operator=(const PSubDagRanker&) = delete;
  virtual ~PSubDagRanker();

  // Collects the region, then sets every entry's level, the level count,
  // the order and the level offsets. Called once, after construction.
  void rank();

  PDag& dag() const noexcept { return *dag_; }
  // The largest level + 1 (at least 1 once ranked).
  std::uint32_t levelCount() const noexcept { return levelCount_; }
  // Node indices by level, in entry (discovery) order within a level.
  const std::vector<std::uint32_t>& order() const noexcept { return order_; }
  // levelCount() + 1 offsets: level l occupies order() positions
  // levelStart()[l] up to, not including, levelStart()[l + 1].
  const std::vector<std::uint32_t>& levelStart() const noexcept { return levelStart_; }
  // The collected nodes in discovery order.
  const std::vector<Entry>& entries() const noexcept { return entries_; }
  // Node index -> position in entries(); every collected node once.
  const std::unordered_map<std::uint32_t, std::uint32_t>& index() const noexcept { return index_; }

protected:
  // Fills entries_ and index_, each entry's pending set to the number of
  // its predecessor occurrences (operand slots whose operand is collected)
  // inside the region.
  virtual void explore() = 0;

  // Appends an entry at level 0 and indexes it.
  void addEntry(PNode node, std::uint64_t pending);
  // Position of the node's entry, or kNoNode.
  std::uint32_t positionOf(std::uint32_t node) const;

  std::vector<Entry> entries_;
  std::unordered_map<std::uint32_t, std::uint32_t> index_;

private:
  // Releases entries in FIFO order and sets the levels; returns the largest.
  std::uint32_t assignLevels();
  // The stable counting sort of the entries by level.
  void buildOrder();

  PDag* dag_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> levelStart_;
  std::uint32_t levelCount_ = 0;
};

// The root and everything below it through operands that pass the filter
// (the root itself is not tested). Breadth-first discovery order.
class PTopDownSubDagRanker final : public PSubDagRanker {
public:
  PTopDownSubDagRanker(PDag& dag, PNode root, Filter filter = nullptr);

  PNode root() const noexcept { return root_; }

private:
  void explore() override;

  PNode root_;
  Filter filter_;  // null accepts every node
};

// The roots and everything above them through parents that pass the filter,
// except `excluded`: it is never collected (not even as a root), so nothing
// is reached through it. A repeated root is collected once. Breadth-first
// discovery order, roots first.
class PBottomUpSubDagRanker final : public PSubDagRanker {
public:
  PBottomUpSubDagRanker(PDag& dag, PNode excluded, std::vector<PNode> roots, Filter filter = nullptr);

  PNode excluded() const noexcept { return excluded_; }
  const std::vector<PNode>& roots() const noexcept { return roots_; }

private:
  void explore() override;

  PNode excluded_;
  std::vector<PNode> roots_;
  Filter filter_;  // null accepts every node
};

// The filter of rankers whose region is re-propagated: false for the
// constant and constant-array kinds (constant, array_of_arrays,
// const_array, compact_array, interval_array), which never change; true
// for every other kind.
bool rankableNode(PNode node);

}  // namespace vorlan
