/*
 * Starts every element as its own root and merges trees by rank.
 */
#include "core/UnionFind.h"

namespace vorlan {

UnionFind::UnionFind(std::uint32_t n) : rank(n, 0) {
  parent.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) parent.push_back(i);
}

void UnionFind::unite(std::uint32_t x, std::uint32_t y) noexcept {
  const std::uint32_t rx = find(x);
  const std::uint32_t ry = find(y);
  if (rx == ry) return;
  if (rank[rx] < rank[ry]) {
    parent[rx] = ry;
    return;
  }
  parent[ry] = rx;
  // Only a tie raises the bound: ranks 0 and 0 give 1.
  if (rank[rx] == rank[ry]) ++rank[rx];
}

}  // namespace vorlan
