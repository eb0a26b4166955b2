// Disjoint sets over the elements 0 .. n-1: union by rank, find with path
// splitting.
//
// The structure is built once for a fixed n and only ever merges sets; it
// keeps no set sizes, no set count and no payload. Find splits the path it
// walks: every element on the way is pointed at its former grandparent, in
// one pass without recursion, so repeated finds flatten the trees while
// each find touches every element once. Unite attaches the root of lower
// rank under the other; at equal rank the second argument's root goes under
// the first argument's root, whose rank grows by one. With both rules the
// amortised cost of an operation is inverse-Ackermann and no tree is higher
// than its root's rank, at most log2(n) (Tarjan and van Leeuwen, "Worst-case
// analysis of set union algorithms", J. ACM 31(2), 1984).
//
// Callers that walk `parent` themselves in a tight loop use the same
// splitting walk as find, so the forest stays what find would leave.
// Every element passed in must be below n (not checked).
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class UnionFind {
public:
  // n singletons: parent[i] = i, rank[i] = 0. n = 0 gives empty vectors.
  explicit UnionFind(std::uint32_t n);

  // The root of x's tree; every element on the path except the root and its
  // child is re-pointed at its former grandparent. Allocates nothing.
  std::uint32_t find(std::uint32_t x) noexcept {
    std::uint32_t c = x;
    while (parent[c] != c) {
      const std::uint32_t p = parent[c];
      parent[c] = parent[p];
      c = p;  // continue from the former parent, not the new one
    }
    return c;
  }

  // Merges the sets of x and y (x's path is split first, then y's).
  // Nothing but the splitting changes when they already share a root.
  void unite(std::uint32_t x, std::uint32_t y) noexcept;

  // parent[i] is the element i points to; i is a root exactly when
  // parent[i] == i.
  std::vector<std::uint32_t> parent;
  // Meaningful at roots only: an upper bound on the root's tree height,
  // never decreasing.
  std::vector<std::uint32_t> rank;
};

}  // namespace vorlan
