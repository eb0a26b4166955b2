/*
 * Edits to the range tree first change a range or a link, then climb through the parent indices to
 * recompute height and longest length bottom-up, because each node's values derive from its
 * children. The searches descend and rely on those longest lengths to skip subtrees, so a node
 * left stale could hide a range that fits. Insertion appends to the array and erasure leaves the
 * slot unused, so the indices of other nodes survive both, while references may dangle once the
 * array grows. Cutting a range ties these together: it erases, trims or splits one node.
 */
#include "scheduling/engine/structures/SGapTree.h"

#include <algorithm>

namespace vorlan {

namespace gap_tree {

// a + b for b >= 0, saturated to the tree's plus infinity.
inline std::int64_t saturatedAdd(std::int64_t a, std::int64_t b) noexcept {
  // Comparing against the limit minus b cannot itself overflow for b >= 0, whereas testing a + b
  // would.
  if (a > SGapTree::kPlusInfinity - b) return SGapTree::kPlusInfinity;
  return a + b;
}

}  // namespace gap_tree

SGapTree::SGapTree() {
  nodes.push_back(SGapTreeNode{kMinusInfinity, kPlusInfinity, kNone, kNone, kNone, 0,
                               ownLength(kMinusInfinity, kPlusInfinity)});
  root = 0;
}

std::int64_t SGapTree::ownLength(std::int64_t start, std::int64_t end) noexcept {
  std::int64_t difference = 0;
  // All of time overflows and gives plus infinity. Without overflow, [4, 4] gives 1 and the
  // emptied range [1, -1] gives -1.
  if (__builtin_sub_overflow(end, start, &difference)) return end < start ? -kPlusInfinity : kPlusInfinity;
  // Adding 1 to this difference would overflow.
  if (difference == kPlusInfinity) return kPlusInfinity;
  return difference + 1;
}

// Later insertions number nodes from 0 again, so indices held from before must be dropped;
// minLength is kept.
void SGapTree::clear() noexcept {
  nodes.clear();
  root = kNone;
}

int SGapTree::heightOf(std::uint32_t n) const noexcept {
  // With -1 for a missing child, a leaf computes to height 0 and a lone leaf child to a balance of
  // 1.
  return n == kNone ? -1 : static_cast<int>(nodes[n].height);
}

std::int64_t SGapTree::maxLengthOf(std::uint32_t n) const noexcept {
  // Lower than anything ownLength returns, so a missing child never wins the maximum.
  return n == kNone ? std::numeric_limits<std::int64_t>::min() : nodes[n].maxLength;
}

void SGapTree::updateMaxLength(std::uint32_t n) noexcept {
  SGapTreeNode& node = nodes[n];
  node.maxLength = std::max({ownLength(node.start, node.end), maxLengthOf(node.left), maxLengthOf(node.right)});
}

void SGapTree::propagateMaxLength(std::uint32_t n) noexcept {
  while (n != kNone) {
    const std::int64_t before = nodes[n].maxLength;
    updateMaxLength(n);
    // A parent sees this subtree only through maxLength, so an unchanged value ends the climb.
    // Node n must therefore still hold its old value on entry: had it been refreshed already, the
    // climb would stop at once.
    if (nodes[n].maxLength == before) return;
    n = nodes[n].parent;
  }
}

void SGapTree::updateNode(std::uint32_t n) noexcept {
  SGapTreeNode& node = nodes[n];
  node.height = static_cast<std::uint32_t>(std::max(heightOf(node.left), heightOf(node.right)) + 1);
  updateMaxLength(n);
}

// Only the downward link and newChild's parent change; oldChild keeps its own links, which the
// caller must reset.
void SGapTree::replaceChild(std::uint32_t parent, std::uint32_t oldChild, std::uint32_t newChild) noexcept {
  if (newChild != kNone) nodes[newChild].parent = parent;
  if (parent == kNone) {
    root = newChild;
  } else if (nodes[parent].left == oldChild) {
    nodes[parent].left = newChild;
  } else {
    nodes[parent].right = newChild;
  }
}

std::uint32_t SGapTree::rotate(std::uint32_t n, std::uint32_t SGapTreeNode::*rising,
                              std::uint32_t SGapTreeNode::*sinking) noexcept {
  const std::uint32_t c = nodes[n].*rising;
  const std::uint32_t inner = nodes[c].*sinking;
  // Must run while n still records its old parent, which is overwritten below.
  replaceChild(nodes[n].parent, n, c);
  nodes[n].*rising = inner;
  if (inner != kNone) nodes[inner].parent = n;
  nodes[c].*sinking = n;
  nodes[n].parent = c;
  // n is now a child of c, so its values have to be right before c's are computed.
  updateNode(n);
  updateNode(c);
  return c;
}

std::uint32_t SGapTree::rotateLeft(std::uint32_t n) noexcept {
  return rotate(n, &SGapTreeNode::right, &SGapTreeNode::left);
}

std::uint32_t SGapTree::rotateRight(std::uint32_t n) noexcept {
  return rotate(n, &SGapTreeNode::left, &SGapTreeNode::right);
}

std::uint32_t SGapTree::rebalance(std::uint32_t n) noexcept {
  const std::uint32_t l = nodes[n].left;
  const std::uint32_t r = nodes[n].right;
  const int balance = heightOf(l) - heightOf(r);
  if (balance >= 2) {
    // If the inner grandchild is the taller one, a single rotation would only carry it across and
    // leave the tree uneven, so it is first turned to the outside. Equal heights need just the
    // single rotation.
    if (heightOf(nodes[l].left) - heightOf(nodes[l].right) < 0) rotateLeft(l);
    return rotateRight(n);
  }
  if (balance <= -2) {
    if (heightOf(nodes[r].left) - heightOf(nodes[r].right) > 0) rotateRight(r);
    return rotateLeft(n);
  }
  updateNode(n);
  return n;
}

std::uint32_t SGapTree::insert(std::uint32_t from, std::int64_t s, std::int64_t e) {
  const auto index = static_cast<std::uint32_t>(nodes.size());
  if (from == kNone) from = root;
  std::uint32_t parent = kNone;
  bool asRight = false;
  for (std::uint32_t p = from; p != kNone;) {
    parent = p;
    // Since ranges are disjoint, a node starting before e lies wholly before the new range; one
    // starting exactly at e lies after it.
    asRight = nodes[p].start < e;
    p = asRight ? nodes[p].right : nodes[p].left;
  }
  nodes.push_back(SGapTreeNode{s, e, parent, kNone, kNone, 0, ownLength(s, e)});
  if (parent == kNone) {
    root = index;
    return index;
  }
  (asRight ? nodes[parent].right : nodes[parent].left) = index;

  for (std::uint32_t p = parent; p != kNone;) {
    const std::uint32_t height = nodes[p].height;
    const std::int64_t longest = nodes[p].maxLength;
    const std::uint32_t top = rebalance(p);
    // With the subtree's height as before, no ancestor can lose its balance; only the longest
    // length may still have to travel up.
    if (nodes[top].height == height) {
      if (nodes[top].maxLength != longest) propagateMaxLength(nodes[top].parent);
      break;
    }
    p = nodes[top].parent;
  }
  return index;
}

void SGapTree::erase(std::uint32_t n) {
  SGapTreeNode& node = nodes[n];
  std::uint32_t lowest = kNone;  // the lowest node whose subtree changed
  if (node.left == kNone || node.right == kNone) {
    const std::uint32_t child = node.left != kNone ? node.left : node.right;
    lowest = node.parent;
    replaceChild(node.parent, n, child);
  } else {
    std::uint32_t m = kNone;
    // The replacement comes from the taller side, the right one on a tie, which keeps the
    // imbalance small.
    if (heightOf(node.left) <= heightOf(node.right)) {
      m = node.right;
      while (nodes[m].left != kNone) m = nodes[m].left;
      // When m is n's direct child, its old parent is the node being removed, so the repair starts
      // at m itself.
      lowest = nodes[m].parent == n ? m : nodes[m].parent;
      replaceChild(nodes[m].parent, m, nodes[m].right);
    } else {
      m = node.left;
      while (nodes[m].right != kNone) m = nodes[m].right;
      lowest = nodes[m].parent == n ? m : nodes[m].parent;
      replaceChild(nodes[m].parent, m, nodes[m].left);
    }
    // m takes n's place with n's (possibly updated) children.
    SGapTreeNode& hole = nodes[n];
    nodes[m].left = hole.left;
    nodes[m].right = hole.right;
    if (hole.left != kNone) nodes[hole.left].parent = m;
    if (hole.right != kNone) nodes[hole.right].parent = m;
    replaceChild(hole.parent, n, m);
  }
  nodes[n].parent = kNone;
  nodes[n].left = kNone;
  nodes[n].right = kNone;
  nodes[n].height = 0;
  // No early stop here: the longest length may have changed even where heights did not.
  for (std::uint32_t p = lowest; p != kNone;) p = nodes[rebalance(p)].parent;
}

bool SGapTree::removeRange(std::int64_t lo, std::int64_t hi) {
  std::uint32_t n = root;
  while (n != kNone) {
    const SGapTreeNode& node = nodes[n];
    if (node.start <= node.end && node.start <= lo && hi <= node.end) break;
    n = hi > node.start ? node.right : node.left;
  }
  if (n == kNone || lo > hi) return false;

  // Copied out because insert may reallocate the array.
  const std::int64_t start = nodes[n].start;
  const std::int64_t end = nodes[n].end;
  // The left piece is too short when lo - start < minLength, written as a sum so that an infinite
  // start cannot overflow. With minLength 1, cutting [3, 5] from [0, 10] leaves [0, 3] and [5,
  // 10]; cutting [0, 5] leaves only [5, 10].
  const bool dropLeft = lo == kMinusInfinity || lo < gap_tree::saturatedAdd(start, minLength);
  const bool dropRight = hi == kPlusInfinity || end - minLength < hi;
  if (dropLeft && dropRight) {
    erase(n);
    return true;
  }
  if (dropLeft) {
    nodes[n].start = hi;
  } else if (dropRight) {
    nodes[n].end = lo;
  } else if (heightOf(nodes[n].right) < heightOf(nodes[n].left)) {
    nodes[n].end = lo;
    updateMaxLength(n);
    insert(n, hi, end);
  } else {
    // The start must move before the insertion: with the old one, insert would send the left piece
    // to the right of n.
    nodes[n].start = hi;
    updateMaxLength(n);
    insert(n, start, lo);
  }
  // The node's own range shrank: its ancestors may have lost their longest.
  for (std::uint32_t p = n; p != kNone; p = nodes[p].parent) updateMaxLength(p);
  return true;
}

std::int64_t SGapTree::findEarliest(std::uint32_t n, std::int64_t s, std::int64_t e, std::int64_t length,
                                    std::int64_t& rangeEnd) const {
  if (n == kNone || nodes[n].maxLength < length) return kPlusInfinity;
  for (std::uint32_t p = n;;) {
    const SGapTreeNode& node = nodes[p];
    // Ranges on the left end by node.start, so they can only serve while e does not exceed it. The
    // recursion works on copies, leaving s and e intact if it fails.
    if (e <= node.start && node.left != kNone) {
      const std::int64_t found = findEarliest(node.left, s, e, length, rangeEnd);
      if (found != kPlusInfinity) return found;
    }
    if (s < node.start) {
      s = node.start;
      // The maximum keeps a required end later than start + length. With [0, 4] and [6, 20], s =
      // 2, e = 5 and length 3 move to s = 6, e = 9, and 6 is returned.
      e = std::max(e, gap_tree::saturatedAdd(node.start, length));
    }
    if (e <= node.end) {
      rangeEnd = node.end;
      return s;
    }
    p = node.right;
    if (p == kNone || nodes[p].maxLength < length) return kPlusInfinity;
  }
}

std::int64_t SGapTree::findLatest(std::uint32_t n, std::int64_t s, std::int64_t e, std::int64_t& rangeEnd) const {
  if (n == kNone || nodes[n].maxLength < 1) return kMinusInfinity;
  for (std::uint32_t p = n;;) {
    const SGapTreeNode& node = nodes[p];
    if (s >= node.end && node.right != kNone) {
      const std::int64_t found = findLatest(node.right, s, e, rangeEnd);
      if (found != kMinusInfinity) return found;
    }
    if (e > node.end) {
      e = node.end;
      // With [0, 4] and [6, 20], s = 5 and e = 6 find nothing on the right, then fall back to s =
      // 3 in [0, 4].
      s = std::min(s, node.end - 1);
    }
    if (s >= node.start) {
      rangeEnd = node.end;
      return s;
    }
    p = node.left;
    if (p == kNone || nodes[p].maxLength < 1) return kMinusInfinity;
  }
}

void SGapTree::collectOverlapping(std::uint32_t n, std::int64_t a, std::int64_t b,
                                  std::vector<std::uint32_t>& out) const {
  if (n == kNone) return;
  const SGapTreeNode& node = nodes[n];
  // Ranges are disjoint and ordered: the left ones end by this start, the
  // right ones start from this end.
  if (a < node.start) collectOverlapping(node.left, a, b, out);
  // Strict on both sides: a range merely touching the window is left out. Pushing between the two
  // recursions gives ascending order.
  if (node.start < b && a < node.end) out.push_back(n);
  if (node.end < b) collectOverlapping(node.right, a, b, out);
}

// The node is not relinked, so v must keep the range in order with its neighbours. Setting v equal
// to the end leaves a one-point range of own length 1.
void SGapTree::setStart(std::uint32_t n, std::int64_t v) {
  SGapTreeNode& node = nodes[n];
  if (v > node.end) {
    node.start = 1;
    node.end = -1;
  } else {
    node.start = v;
  }
  for (std::uint32_t p = n; p != kNone; p = nodes[p].parent) updateMaxLength(p);
}

void SGapTree::setEnd(std::uint32_t n, std::int64_t v) {
  SGapTreeNode& node = nodes[n];
  if (v < node.start) {
    node.start = 1;
    node.end = -1;
  } else {
    node.end = v;
  }
  for (std::uint32_t p = n; p != kNone; p = nodes[p].parent) updateMaxLength(p);
}

}  // namespace vorlan
