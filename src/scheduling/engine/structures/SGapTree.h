// A set of disjoint ranges of time with fast placement queries.
//
// The gap objects of the search keep the windows where a variable may still
// take its values in one, the level index of cumulative functions keeps one
// per level, and the disjunctive constraints ask it the same two questions:
// where is the earliest place at or after a time for a task of some length,
// and what is the latest allowed time at or before a time. The ranges form
// an AVL tree ordered by start, stored in one array of nodes linked by
// 32-bit indices. Every node also knows the longest range of its subtree,
// so that both searches skip whole subtrees whose ranges are all too short.
//
// A range [start, end] holds the tasks that start at or after start and end
// at or before end; its own length is end - start + 1 (saturated), an upper
// bound of what it can hold that lets the searches prune soundly.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace vorlan {

struct SGapTreeNode {
  std::int64_t start;
  std::int64_t end;
  std::uint32_t parent;
  std::uint32_t left;
  std::uint32_t right;
  std::uint32_t height;  // 0 for a leaf
  std::int64_t maxLength;  // longest own length in the subtree
};

class SGapTree {
 public:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::int64_t kMinusInfinity = -std::numeric_limits<std::int64_t>::max();
  static constexpr std::int64_t kPlusInfinity = std::numeric_limits<std::int64_t>::max();

  // One range holding all of time, minLength 1.
  SGapTree();

  // end - start + 1, saturated to kPlusInfinity when it overflows.
  static std::int64_t ownLength(std::int64_t start, std::int64_t end) noexcept;

  // Drops every node; the tree is then empty (root kNone).
  void clear() noexcept;
  // Appends a node for [s, e] and links it below from (or as the root of an
  // empty tree when from is kNone), then rebalances upwards. Returns the new
  // node's index.
  std::uint32_t insert(std::uint32_t from, std::int64_t s, std::int64_t e);
  // Unlinks node n and rebalances; the slot stays in the array.
  void erase(std::uint32_t n);
  // Takes [lo, hi] out of the one range containing it, keeping the cut
  // points in the pieces: [start, lo] and [hi, end] remain, each only when
  // its length (lo - start, end - hi) is at least minLength. False, with
  // nothing changed, when no single range contains [lo, hi].
  bool removeRange(std::int64_t lo, std::int64_t hi);

  // In the subtree rooted at n: the earliest start at or after s of a task
  // of the given length that ends at or after e (callers pass
  // e >= s + length), with the end of the range found in rangeEnd;
  // kPlusInfinity when nothing fits.
  std::int64_t findEarliest(std::uint32_t n, std::int64_t s, std::int64_t e, std::int64_t length,
                            std::int64_t& rangeEnd) const;
  // In the subtree rooted at n: the latest time at or before s inside a
  // range (a range [start, end] only offers times before end to a query
  // whose e lies beyond end), with that range's end in rangeEnd;
  // kMinusInfinity when there is none.
  std::int64_t findLatest(std::uint32_t n, std::int64_t s, std::int64_t e, std::int64_t& rangeEnd) const;
  // Appends, in order, every node of the subtree rooted at n whose range
  // meets the open window (a, b): start < b and a < end.
  void collectOverlapping(std::uint32_t n, std::int64_t a, std::int64_t b, std::vector<std::uint32_t>& out) const;

  // Move one end of node n's range; a move past the other end leaves the
  // empty range [1, -1]. The longest lengths above n follow.
  void setStart(std::uint32_t n, std::int64_t v);
  void setEnd(std::uint32_t n, std::int64_t v);
  // maxLength of n from its own range and its children.
  void updateMaxLength(std::uint32_t n) noexcept;
  // updateMaxLength from n upwards until a node's value does not change.
  void propagateMaxLength(std::uint32_t n) noexcept;

  std::vector<SGapTreeNode> nodes;
  std::uint32_t root = kNone;
  std::int64_t minLength = 1;

 private:
  int heightOf(std::uint32_t n) const noexcept;
  std::int64_t maxLengthOf(std::uint32_t n) const noexcept;
  void updateNode(std::uint32_t n) noexcept;
  void replaceChild(std::uint32_t parent, std::uint32_t oldChild, std::uint32_t newChild) noexcept;
  // Lifts n's child on the rising side into n's place; n sinks to the
  // other side of it.
  std::uint32_t rotate(std::uint32_t n, std::uint32_t SGapTreeNode::*rising,
                       std::uint32_t SGapTreeNode::*sinking) noexcept;
  std::uint32_t rotateLeft(std::uint32_t n) noexcept;
  std::uint32_t rotateRight(std::uint32_t n) noexcept;
  std::uint32_t rebalance(std::uint32_t n) noexcept;
};

}  // namespace vorlan
