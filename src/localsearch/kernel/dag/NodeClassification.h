// Groups of nodes of a kernel model for moves, repairers and move structures.
//
// A NodeClassification partitions the nodes of one model into categories,
// each defined by a predicate over node indices or by an explicit list. A
// node belongs to the first category, in creation order, that claims it.
// Closing the classification fixes one order of all members: category by
// category, and inside a category by priority level, then by node index
// (predicate categories) or list order (list categories). The members of a
// category whose level is at most k therefore form a prefix of it, and a
// move working at level k draws among the first countAt(k) members.
//
// NodeCategory is a small value naming one category of a classification;
// AgregatedCategory joins several of them, of one or several
// classifications, into one category. Category queries do not check their
// indices: callers stay below count.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

// The priority levels of the nodes of a kernel model.
struct NodeLevels {
  std::span<const std::uint32_t> levelOf;  // per node, each at most topLevel
  std::uint32_t topLevel = 0;              // L
  std::uint32_t lastUsedLevel = 0;         // the last level holding a node
};

// A group of nodes. Levels are priority levels; kTopLevel stands for L.
class Category {
 public:
  static constexpr std::uint32_t kTopLevel = ~std::uint32_t{0};
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};

  virtual ~Category() = default;
  // Members whose level is at most level.
  virtual std::uint32_t countAt(std::uint32_t level) const = 0;
  virtual std::uint32_t count() const = 0;
  // The i-th member.
  virtual NodeIndex at(std::uint32_t i) const = 0;
  virtual bool containsNode(NodeIndex node) const = 0;
  // The member's index in the category; meaningful for members only.
  virtual std::uint32_t indexOf(NodeIndex node) const = 0;

 protected:
  Category() = default;
  Category(const Category&) = default;
  Category& operator=(const Category&) = default;
};

class NodeClassification;

// One category of a classification; default-built holders name none until
// assigned.
class NodeCategory final : public Category {
 public:
  NodeCategory() = default;
  NodeCategory(const NodeClassification* classification, std::uint32_t index)
      : classification_(classification), index_(index) {}
  NodeCategory(const NodeCategory&) = default;
  NodeCategory& operator=(const NodeCategory&) = default;

  std::uint32_t countAt(std::uint32_t level) const override;
  std::uint32_t count() const override { return countAt(kTopLevel); }
  NodeIndex at(std::uint32_t i) const override;
  // The i-th member for a caller working at `level`: the members counted
  // at any level are a prefix of the category, so the level changes
  // nothing. Unchecked: i must be below countAt(level).
  NodeIndex atPriority(std::uint32_t i, std::uint32_t /*level*/) const { return at(i); }
  // False for a node in no category.
  bool containsNode(NodeIndex node) const override;
  std::uint32_t indexOf(NodeIndex node) const override;

  std::uint32_t index() const { return index_; }

 private:
  const NodeClassification* classification_ = nullptr;
  std::uint32_t index_ = kNone;
};

// Invariants once closed: order_ and positions_ are inverse on the placed
// nodes (order_[positions_[n]] == n); category c occupies positions
// [offsets_[c], offsets_[c] + count of c); counts_ holds L + 1 cumulative
// counts per category.
class NodeClassification {
 public:
  using Predicate = std::function<bool(NodeIndex)>;

  // A category of the nodes the predicate accepts. Throws KernelError
  // "NodeClassification is closed." once closed.
  NodeCategory createCategory(Predicate predicate);
  // A category of the listed nodes; the list is not copied and must live
  // until close. Same error as createCategory.
  NodeCategory createCategoryFromList(const std::vector<NodeIndex>* nodes);
  // Places every claimed node and fixes the order.
  void close(const NodeLevels& levels);
  bool isClosed() const { return closed_; }

  // Members of category c whose level is at most level (kTopLevel: all).
  std::uint32_t countAt(std::uint32_t category, std::uint32_t level) const;
  std::uint32_t offsetOf(std::uint32_t category) const { return offsets_[category]; }
  // The node at a position of the order; kNone after the last member.
  NodeIndex nodeAt(std::uint32_t position) const { return order_[position]; }
  // The position of a node; kNone for a node in no category.
  std::uint32_t positionOf(NodeIndex node) const { return positions_[node]; }

 private:
  void checkOpen() const;
  void place(NodeIndex node, std::uint32_t& next, std::uint32_t& levelCount);

  bool closed_ = false;
  std::uint32_t topLevel_ = 0;
  std::vector<Predicate> predicates_;  // empty for a list category
  std::vector<const std::vector<NodeIndex>*> lists_;
  std::vector<std::uint32_t> offsets_;
  std::vector<std::uint32_t> counts_;  // (L + 1) per category
  std::vector<NodeIndex> order_;
  std::vector<std::uint32_t> positions_;
};

// The concatenation of node categories (not owned), in order.
class AgregatedCategory final : public Category {
 public:
  AgregatedCategory() = default;
  explicit AgregatedCategory(std::vector<const NodeCategory*> parts) : parts_(std::move(parts)) {}

  std::uint32_t countAt(std::uint32_t level) const override;
  std::uint32_t count() const override { return countAt(kTopLevel); }
  // kNone when i is beyond every part.
  NodeIndex at(std::uint32_t i) const override;
  bool containsNode(NodeIndex node) const override;
  // kNone for a node in no part.
  std::uint32_t indexOf(NodeIndex node) const override;
  // As at, each part contributing only its members of level at most level.
  NodeIndex atPriority(std::uint32_t i, std::uint32_t level) const;

 private:
  std::vector<const NodeCategory*> parts_;
};

}  // namespace vorlan
