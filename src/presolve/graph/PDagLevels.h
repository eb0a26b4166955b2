// Level orders of the presolve graph.
//
// PDagLevels orders the nodes bottom-up: level 0 for nodes without
// operands, every other node one above its highest operand. PDagObjectiveLevels
// orders them top-down by the most important role they serve: level 0 for
// nodes that matter for feasibility (constraints, failable nodes, nodes
// with restriction or keep marks, and everything below them), level k + 1
// for nodes needed only by objective k and later ones.
//
// Both are one breadth-first pass over nodes and operand slots with a
// counter per node (no recursion), and both store node indices: rebuild
// them after any structural change of the graph.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class PDag;

class PDagLevels {
public:
  // Binds the graph (not owned); computeLevels and buildLevelIndex, in
  // this order, fill the levels.
  explicit PDagLevels(PDag& dag) noexcept : dag_(&dag) {}

  // Sets the level of every node (rebuilding stale parent lists).
  void computeLevels();
  // Orders the nodes by level, in index order within a level (a stable
  // counting sort), and records where each level starts.
  void buildLevelIndex();

  PDag& dag() const noexcept { return *dag_; }
  // The largest level + 1; 0 for a graph without nodes.
  std::uint64_t levelCount() const noexcept { return levelCount_; }
  const std::vector<std::uint32_t>& levels() const noexcept { return levels_; }
  std::uint32_t level(std::uint32_t node) const noexcept { return levels_[node]; }
  // Nodes of level 0, then of level 1, ...
  const std::vector<std::uint32_t>& order() const noexcept { return order_; }
  // levelCount() + 1 entries: level k occupies order() positions
  // offsets()[k] to offsets()[k + 1] - 1.
  const std::vector<std::uint32_t>& offsets() const noexcept { return offsets_; }

private:
  PDag* dag_;
  std::uint64_t levelCount_ = 0;
  std::vector<std::uint32_t> levels_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> offsets_;
};

class PDagObjectiveLevels {
public:
  // Binds the graph (not owned) and computes everything: number of
  // objectives + 1 levels.
  explicit PDagObjectiveLevels(PDag& dag);

  PDag& dag() const noexcept { return *dag_; }
  std::uint64_t levelCount() const noexcept { return levelCount_; }
  std::uint64_t objectiveCount() const noexcept { return objectiveCount_; }
  const std::vector<std::uint32_t>& levels() const noexcept { return levels_; }
  std::uint32_t level(std::uint32_t node) const noexcept { return levels_[node]; }
  // The nodes, highest level first.
  const std::vector<std::uint32_t>& order() const noexcept { return order_; }
  // levelCount() + 1 entries: offsets()[k] is the number of nodes in
  // levels k and above, so level k occupies order() positions
  // offsets()[k + 1] to offsets()[k] - 1, and offsets()[levelCount()] is 0.
  const std::vector<std::uint32_t>& offsets() const noexcept { return offsets_; }

private:
  void compute();
  // The level of d once all its parents have theirs.
  std::uint32_t levelOf(std::uint32_t d);

  PDag* dag_;
  std::uint64_t levelCount_;
  std::uint64_t objectiveCount_;
  std::vector<std::uint32_t> levels_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> offsets_;
  std::vector<std::uint32_t> objectivePosition_;  // per node: first position in objectives, or none
};

}  // namespace vorlan
