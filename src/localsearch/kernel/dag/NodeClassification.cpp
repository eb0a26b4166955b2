/*
 * Lays the claimed nodes out in one flat order where each category fills a contiguous run, so that
 * membership and index queries become arithmetic on positions. Categories are registered first,
 * then close fills the arrays in a single pass, and the queries read those arrays, so they are
 * meaningful only after close. A NodeCategory holds just a pointer and an index, so its
 * classification must outlive it and stay at the same address. AgregatedCategory walks its parts,
 * converting between its own indices and theirs.
 */
#include "localsearch/kernel/dag/NodeClassification.h"

#include <cassert>
#include <utility>

#include "core/Errors.h"

namespace vorlan {

std::uint32_t NodeCategory::countAt(std::uint32_t level) const { return classification_->countAt(index_, level); }

NodeIndex NodeCategory::at(std::uint32_t i) const {
  return classification_->nodeAt(classification_->offsetOf(index_) + i);
}

bool NodeCategory::containsNode(NodeIndex node) const {
  const std::uint32_t position = classification_->positionOf(node);
  const std::uint32_t offset = classification_->offsetOf(index_);
  // Testing position >= offset first keeps the unsigned subtraction from wrapping. With offset 5
  // and count 3, positions 5 to 7 are members.
  return position != kNone && position >= offset && position - offset < count();
}

std::uint32_t NodeCategory::indexOf(NodeIndex node) const {
  return classification_->positionOf(node) - classification_->offsetOf(index_);
}

void NodeClassification::checkOpen() const {
  if (closed_) throw KernelError("NodeClassification is closed.");
}

NodeCategory NodeClassification::createCategory(Predicate predicate) {
  checkOpen();
  predicates_.push_back(std::move(predicate));
  return NodeCategory(this, static_cast<std::uint32_t>(predicates_.size() - 1));
}

NodeCategory NodeClassification::createCategoryFromList(const std::vector<NodeIndex>* nodes) {
  checkOpen();
  lists_.push_back(nodes);
  // The empty predicate marks a list category. close pairs the n-th empty predicate with the n-th
  // list, so both pushes must stay together.
  predicates_.emplace_back();
  return NodeCategory(this, static_cast<std::uint32_t>(predicates_.size() - 1));
}

void NodeClassification::place(NodeIndex node, std::uint32_t& next, std::uint32_t& levelCount) {
  positions_[node] = next;
  order_[next] = node;
  ++next;
  ++levelCount;
}

// For example, levels 0, 1, 0 for nodes 0, 1, 2 and one predicate accepting all of them give the
// order 0, 2, 1 and the cumulative counts 2, 3.
void NodeClassification::close(const NodeLevels& levels) {
  const auto n = static_cast<std::uint32_t>(levels.levelOf.size());
  const std::uint32_t width = levels.topLevel + 1;
  topLevel_ = levels.topLevel;
  order_.assign(n, Category::kNone);
  positions_.assign(n, Category::kNone);
  offsets_.clear();
  counts_.assign(predicates_.size() * width, 0);
  // Nodes of each level in increasing index: the order in which a predicate
  // category takes them.
  std::vector<std::vector<NodeIndex>> byLevel(width);
  for (NodeIndex node = 0; node < n; ++node) {
    assert(levels.levelOf[node] <= levels.topLevel);
    byLevel[levels.levelOf[node]].push_back(node);
  }
  std::uint32_t next = 0;
  std::size_t nextList = 0;
  for (std::size_t c = 0; c < predicates_.size(); ++c) {
    offsets_.push_back(next);
    const std::vector<NodeIndex>* list = predicates_[c] ? nullptr : lists_[nextList++];
    std::uint32_t* counts = counts_.data() + c * width;
    for (std::uint32_t j = 0; j <= levels.topLevel; ++j) {
      // Carrying the count forward must precede the skip below, so that levels past the last used
      // one still report the full total.
      if (j > 0) counts[j] = counts[j - 1];
      if (j > levels.lastUsedLevel) continue;
      if (list != nullptr) {
        for (NodeIndex node : *list) {
          // The list is rescanned per level because its entries need not be sorted by level. The
          // position test drops repeated entries and nodes claimed by an earlier category.
          if (levels.levelOf[node] == j && positions_[node] == Category::kNone) place(node, next, counts[j]);
        }
      } else {
        for (NodeIndex node : byLevel[j]) {
          if (positions_[node] == Category::kNone && predicates_[c](node)) place(node, next, counts[j]);
        }
      }
    }
  }
  closed_ = true;
}

std::uint32_t NodeClassification::countAt(std::uint32_t category, std::uint32_t level) const {
  // kTopLevel is a marker and would index far outside counts_ if used directly.
  const std::uint32_t j = level == Category::kTopLevel ? topLevel_ : level;
  return counts_[std::size_t{category} * (topLevel_ + 1) + j];
}

std::uint32_t AgregatedCategory::countAt(std::uint32_t level) const {
  std::uint32_t total = 0;
  for (const NodeCategory* part : parts_) total += part->countAt(level);
  return total;
}

NodeIndex AgregatedCategory::at(std::uint32_t i) const { return atPriority(i, kTopLevel); }

NodeIndex AgregatedCategory::atPriority(std::uint32_t i, std::uint32_t level) const {
  for (const NodeCategory* part : parts_) {
    const std::uint32_t size = part->countAt(level);
    if (i < size) return part->at(i);
    // With parts of 3 and 2 members at this level, i = 4 becomes 1 and selects the second part's
    // member 1.
    i -= size;
  }
  return kNone;
}

bool AgregatedCategory::containsNode(NodeIndex node) const {
  for (const NodeCategory* part : parts_) {
    if (part->containsNode(node)) return true;
  }
  return false;
}

std::uint32_t AgregatedCategory::indexOf(NodeIndex node) const {
  std::uint32_t before = 0;
  for (const NodeCategory* part : parts_) {
    if (part->containsNode(node)) return before + part->indexOf(node);
    // Skipped parts add their full count, so the result is the inverse of at, not of atPriority at
    // a lower level.
    before += part->count();
  }
  return kNone;
}

}  // namespace vorlan
