/*
 * Collects a region of the graph, levels it by releasing nodes from their predecessors, and lists
 * it level by level. explore(), supplied by the top-down and bottom-up rankers, fills the entries
 * and sets each pending count to the number of edges from collected predecessors. assignLevels()
 * uses those counts up and buildOrder() sorts by the resulting levels, so rank() must run the
 * three in this order.
 */
#include "presolve/graph/PSubDagRanker.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "presolve/graph/PDag.h"

namespace vorlan {

PSubDagRanker::~PSubDagRanker() = default;

// Callers check positionOf() first: emplace() would keep the old position of a known node, yet a
// second entry would still be appended.
void PSubDagRanker::addEntry(PNode node, std::uint64_t pending) {
  index_.emplace(node.index, static_cast<std::uint32_t>(entries_.size()));
  entries_.push_back({node, pending, 0});
}

std::uint32_t PSubDagRanker::positionOf(std::uint32_t node) const {
  const auto found = index_.find(node);
  return found == index_.end() ? kNoNode : found->second;
}

void PSubDagRanker::rank() {
  explore();
  // An empty region still counts as one level, with nothing in it.
  levelCount_ = assignLevels() + 1;
  buildOrder();
}

std::uint32_t PSubDagRanker::assignLevels() {
  std::vector<std::uint32_t> queue;
  queue.reserve(entries_.size());
  for (std::uint32_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].pending == 0) queue.push_back(i);
  }
  std::uint32_t highest = 0;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const Entry& released = entries_[queue[head]];
    const std::uint32_t above = released.level + 1;
    for (const std::uint32_t p : dag_->parents(released.node.index)) {
      const std::uint32_t position = positionOf(p);
      if (position == kNoNode) continue;
      Entry& parent = entries_[position];
      assert(parent.pending > 0);  // every counted predecessor is collected
      // The last predecessor queues the node, so its level, one more than the highest of theirs,
      // is final before its own parents read it.
      if (--parent.pending == 0) queue.push_back(position);
      if (parent.level < above) {
        parent.level = above;
        highest = std::max(highest, above);
      }
    }
  }
  assert(queue.size() == entries_.size());
  return highest;
}

void PSubDagRanker::buildOrder() {
  levelStart_.assign(std::size_t{levelCount_} + 1, 0);
  // Counting sort: entries at levels 0, 1, 1, 2 give the starts 0, 1, 3, 4. Within a level, nodes
  // keep the order in which they were collected.
  for (const Entry& entry : entries_) ++levelStart_[entry.level + 1];
  for (std::uint32_t l = 0; l < levelCount_; ++l) levelStart_[l + 1] += levelStart_[l];
  std::vector<std::uint32_t> next(levelStart_.begin(), levelStart_.end() - 1);
  order_.assign(entries_.size(), 0);
  for (const Entry& entry : entries_) order_[next[entry.level]++] = entry.node.index;
}

PTopDownSubDagRanker::PTopDownSubDagRanker(PDag& dag, PNode root, Filter filter)
    : PSubDagRanker(dag), root_(root), filter_(std::move(filter)) {}

void PTopDownSubDagRanker::explore() {
  const PDag& graph = dag();
  addEntry(root_, graph.operands(root_.index).size());
  // Walks by index because addEntry() may move the entries as the vector grows; nodes added here
  // are visited in turn. The root itself is never put to the filter.
  for (std::uint32_t i = 0; i < entries_.size(); ++i) {
    const std::uint32_t u = entries_[i].node.index;
    for (const std::uint32_t g : graph.operands(u)) {
      const PNode operand{&dag(), g};
      if (filter_ && !filter_(operand)) {
        --entries_[i].pending;  // a rejected operand is no predecessor
      } else if (positionOf(g) == kNoNode) {
        addEntry(operand, graph.operands(g).size());
      }
    }
  }
}

PBottomUpSubDagRanker::PBottomUpSubDagRanker(PDag& dag, PNode excluded, std::vector<PNode> roots, Filter filter)
    : PSubDagRanker(dag), excluded_(excluded), roots_(std::move(roots)), filter_(std::move(filter)) {}

void PBottomUpSubDagRanker::explore() {
  for (const PNode root : roots_) {
    if (root != excluded_ && positionOf(root.index) == kNoNode) addEntry(root, 0);
  }
  for (std::uint32_t i = 0; i < entries_.size(); ++i) {
    for (const std::uint32_t p : dag().parents(entries_[i].node.index)) {
      if (PNode{&dag(), p} == excluded_) continue;
      // A root above another collected node counts it even when the filter
      // rejects it: rank() releases along every edge inside the region.
      const std::uint32_t position = positionOf(p);
      if (position != kNoNode) {
        ++entries_[position].pending;
      } else if (!filter_ || filter_(PNode{&dag(), p})) {
        // The edge just followed is the first one counted. If a root has parents a and b, both
        // operands of c, then c starts at 1 from a and reaches 2 from b.
        addEntry(PNode{&dag(), p}, 1);
      }
    }
  }
}

// Refuses constants and the listed array types; a type not named here passes.
bool rankableNode(PNode node) {
  switch (node.type()) {
    case kind::kConstant:
    case kind::kArrayOfArrays:
    case kind::kConstArray:
    case kind::kCompactArray:
    case kind::kIntervalArray:
      return false;
    default:
      return true;
  }
}

}  // namespace vorlan
