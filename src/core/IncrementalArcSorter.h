// Arcs handed out cheapest first, by rank, for spanning-tree loops.
//
// Kruskal's algorithm reads arcs in increasing cost and usually has its
// tree long before the end of the list. The sorter answers "the arc of rank
// p" in the order of increasing (cost, to, from): the key orders any two
// arcs of distinct ends strictly, so the sequence handed out is the same
// whatever sorting method produces it, and a tree built from it does not
// depend on the method either.
//
// This form sorts the whole list, in place, on the first request; a list
// that is never read is never sorted. A NaN cost sorts after every number
// (the comparison stays a strict weak order), but callers should not rely
// on the place of such arcs.
//
// Arc is any record with `from` and `to` (unsigned) and `cost` (double)
// members.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace vorlan {

// The arc order: cost, then to, then from, all increasing.
template <class Arc>
bool arcOrderLess(const Arc& a, const Arc& b) noexcept {
  const bool nanA = std::isnan(a.cost);
  const bool nanB = std::isnan(b.cost);
  if (nanA != nanB) return nanB;
  if (!nanA && a.cost != b.cost) return a.cost < b.cost;
  if (a.to != b.to) return a.to < b.to;
  return a.from < b.from;
}

template <class Arc>
class IncrementalArcSorter {
 public:
  // The list is reordered in place when ranks are asked for; it must not
  // change size while the sorter is in use.
  explicit IncrementalArcSorter(std::vector<Arc>& arcs) : arcs_(&arcs) {}

  std::size_t size() const noexcept { return arcs_->size(); }

  // The arc of rank p (p < size()).
  const Arc& at(std::size_t p) {
    if (!sorted_) {
      std::sort(arcs_->begin(), arcs_->end(), arcOrderLess<Arc>);
      sorted_ = true;
    }
    return (*arcs_)[p];
  }

 private:
  std::vector<Arc>* arcs_;
  bool sorted_ = false;
};

}  // namespace vorlan
