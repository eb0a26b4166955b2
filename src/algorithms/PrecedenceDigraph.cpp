// Precedence digraph queries: Kahn's topological sort and breadth-first
// reachability, both iterative over the graph's own queue.

#include "algorithms/PrecedenceDigraph.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace vorlan {

// Each arc is stored in both directions: the sort counts predecessors, and both walks follow
// successors. Each query resets the marks first, because the other gives them a different meaning.
// Each also drains the queue, leaving it ready for the next.
PrecedenceDigraph::PrecedenceDigraph(uint32_t nodeCount)
    : nodeCount_(nodeCount), successors_(nodeCount), predecessors_(nodeCount), marks_(nodeCount, 0) {}

void PrecedenceDigraph::checkNode(uint32_t node) const {
  if (node >= nodeCount_) {
    throw std::invalid_argument("Node " + std::to_string(node) + " is not a node of a precedence graph of " +
                                std::to_string(nodeCount_) + " nodes.");
  }
}

void PrecedenceDigraph::addArc(uint32_t from, uint32_t to) {
  // Both ends are checked before either list changes, so a rejected arc is not half stored.
  checkNode(from);
  checkNode(to);
  successors_[from].push_back(to);
  predecessors_[to].push_back(from);
}

void PrecedenceDigraph::topologicalSort(std::vector<uint32_t>& order) {
  order.clear();
  for (uint32_t i = 0; i < nodeCount_; ++i) {
    // Duplicate arcs balance out: with 0 -> 1 added twice, node 1 starts at 2 and is queued once,
    // at the second decrement.
    marks_[i] = static_cast<int32_t>(predecessors_[i].size());
    if (marks_[i] == 0) queue_.push_back(i);
  }
  while (!queue_.empty()) {
    const uint32_t u = queue_.front();
    queue_.pop_front();
    order.push_back(u);
    for (const uint32_t v : successors_[u]) {
      if (--marks_[v] == 0) queue_.push_back(v);
    }
  }
}

void PrecedenceDigraph::reachableFrom(uint32_t node, std::vector<uint32_t>& reached) {
  checkNode(node);
  reached.clear();
  std::fill(marks_.begin(), marks_.end(), 0);
  auto visit = [this](uint32_t v) {
    if (marks_[v] != 0) return;
    // Marking before queueing keeps a node with several predecessors from being queued twice.
    marks_[v] = 1;
    queue_.push_back(v);
  };
  // The start stays unmarked, so a cycle back to it can still report it.
  for (const uint32_t v : successors_[node]) visit(v);
  while (!queue_.empty()) {
    const uint32_t w = queue_.front();
    queue_.pop_front();
    reached.push_back(w);
    for (const uint32_t v : successors_[w]) visit(v);
  }
}

}  // namespace vorlan
