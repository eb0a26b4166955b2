#pragma once
// A small directed graph over interval indices, for precedence reasoning:
// a topological order of its nodes and the set of nodes reachable from one.

#include <cstdint>
#include <deque>
#include <vector>

namespace vorlan {

// Nodes 0 .. nodeCount() - 1 fixed at construction; arcs are kept in
// insertion order, duplicates included. Both queries are breadth-first walks
// over a work queue and a mark vector owned by the graph, so a graph answers
// one query at a time.
class PrecedenceDigraph {
 public:
  explicit PrecedenceDigraph(uint32_t nodeCount);

  // Adds the arc from -> to. Both queries and addArc throw
  // std::invalid_argument when given an index that is not a node.
  void addArc(uint32_t from, uint32_t to);

  uint32_t nodeCount() const { return nodeCount_; }
  const std::vector<uint32_t>& successors(uint32_t node) const { return successors_[node]; }
  const std::vector<uint32_t>& predecessors(uint32_t node) const { return predecessors_[node]; }

  // Replaces `order` by the nodes in a topological order (Kahn's algorithm,
  // ready nodes taken first in, first out, starting in index order). Nodes on
  // a cycle or reachable from one are left out.
  void topologicalSort(std::vector<uint32_t>& order);

  // Replaces `reached` by every node reachable from `node` by at least one
  // arc, in breadth-first order; `node` itself is there only when it lies on
  // a cycle.
  void reachableFrom(uint32_t node, std::vector<uint32_t>& reached);

 private:
  void checkNode(uint32_t node) const;

  uint32_t nodeCount_;
  std::vector<std::vector<uint32_t>> successors_;
  std::vector<std::vector<uint32_t>> predecessors_;
  std::deque<uint32_t> queue_;  // empty between queries
  std::vector<int32_t> marks_;  // remaining predecessors, or reached (1) / not (0)
};

}  // namespace vorlan
