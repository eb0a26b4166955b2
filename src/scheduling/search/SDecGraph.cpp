/*
 * Rewinds a decision graph to a recorded size and prints it as text. save notes the node count and
 * the arc counts of each node; restore cuts the lists back to those lengths, which undoes
 * additions at the tail but not removals or reordering. It also resets the decisions and
 * recomputes the counters from what remains.
 */
#include "scheduling/search/SDecGraph.h"

namespace vorlan::scheduling {

SDecGraph::SDecGraph(SModel& owner) : SObject(owner) {}

SDecGraph::~SDecGraph() = default;

void SDecGraph::save() {
  for (const auto& node : nodes) {
    node->savedPredecessorCount = static_cast<std::int32_t>(node->predecessors.size());
    node->savedSuccessorCount = static_cast<std::int32_t>(node->successors.size());
  }
  savedNodeCount = static_cast<std::int32_t>(nodes.size());
}

void SDecGraph::restoreNode(SDecNode& node) {
  for (SDec* decision : node.decisions) decision->reset();
  // A count of -1 means nothing was saved, and the arcs stay as they are.
  if (node.savedPredecessorCount != -1) node.predecessors.resize(static_cast<std::size_t>(node.savedPredecessorCount));
  if (node.savedSuccessorCount != -1) node.successors.resize(static_cast<std::size_t>(node.savedSuccessorCount));
  node.openCount = static_cast<std::uint32_t>(node.decisions.size());
  // Taken after the cut, so predecessors dropped above are not waited for.
  node.waitingCount = static_cast<std::uint32_t>(node.predecessors.size());
}

void SDecGraph::restore() {
  for (const auto& node : nodes) restoreNode(*node);
  if (savedNodeCount != -1 && !nodes.empty()) {
    const auto keep = static_cast<std::size_t>(savedNodeCount);
    if (keep > 0 && keep < nodes.size()) {
      // The last node survives the cut: with 5 nodes and keep 3, node 4 moves to slot 2 and the
      // former slot 2 is dropped with the rest.
      std::swap(nodes.back(), nodes[keep - 1]);
      nodes.resize(keep);
    }
  }
  // Replaces the count from restoreNode, since the last node waits for all others; this needs the
  // final size, so it follows the resize.
  if (!nodes.empty()) nodes.back()->waitingCount = static_cast<std::uint32_t>(nodes.size() - 1);
  readyStack.clear();
  examinedCount = 0;
  decidedCount = 0;
}

std::string SDecGraph::print(bool) const { return toString(); }

std::string SDecGraph::toString() const {
  std::string text = "Decisions:\n";
  const auto count = static_cast<std::uint32_t>(decisions.size());
  for (const auto& decision : decisions) text += "   " + decision->toString(true, count) + "\n";
  for (const auto& node : nodes) text += " D " + nodeToString(*node, true) + "\n";
  for (const auto& node : nodes) {
    for (const SDecNode* next : node->successors) {
      text += " D \tn" + std::to_string(node->index) + " --> n" + std::to_string(next->index) + "\n";
    }
  }
  return text;
}

std::string SDecGraph::nodeToString(const SDecNode& node, bool detail) const {
  std::string text = "n" + std::to_string(node.index);
  if (!detail) return text;
  text += "\t{";
  const auto count = static_cast<std::uint32_t>(decisions.size());
  for (std::size_t k = 0; k < node.decisions.size(); ++k) {
    if (k > 0) text += ", ";
    text += node.decisions[k]->toString(false, count);
  }
  return text + "}";
}

}  // namespace vorlan::scheduling
