// The fixed prefixes and suffixes of the list decisions: per list decision
// (by its index in the kernel model's category of list decisions), the
// values that every solution puts first, in order (first value first), and
// last (the last element first, then backwards), each also held as a hash
// set for membership tests.
//
// The ends come from the equalities that pin positions of a list
// (FixedListPositions, found on the presolve graph): the prefix is the run
// of fixed items from position 0 upward, the suffix the run from the last
// position downward; a position counts only when every position before it
// (from its end) is fixed as well. For a list of domain size n, the prefix
// and suffix together hold at most n items, and a prefix of n items leaves
// no suffix. Built once per environment; read-only while the tasks search.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "localsearch/collections/structure/FixedListPositions.h"

namespace vorlan {

class KernelDag;

class ListFixedEnds {
public:
  // Empty ends for `nbLists` list decisions.
  explicit ListFixedEnds(std::uint32_t nbLists);

  // Fills the ends of every list decision of `kernel`, by its index in the
  // kernel model's list category, from the rows of `positions` (keyed by
  // node index, which the kernel model keeps from the graph), replacing
  // what the record held; then releases the table. A list without a row
  // keeps empty ends. A row's entries are read as items of the list only
  // when they are integers in [0, n) not read before for that list: any
  // other entry ends the run it lies in, as an unfixed one does. On "ls"
  // trace level 2, reports the lists with a fixed prefix and their
  // cumulated length, then the same for suffixes, each pair only when some
  // list has one.
  void build(const KernelDag& kernel, FixedListPositions& positions);

  std::uint32_t nbLists() const noexcept { return static_cast<std::uint32_t>(prefixes_.size()); }
  // Records the ends of one list, replacing what it held. Set-up only.
  void assign(std::uint32_t listIndex, std::vector<std::uint32_t> prefix, std::vector<std::uint32_t> suffix);

  std::span<const std::uint32_t> prefix(std::uint32_t listIndex) const noexcept { return prefixes_[listIndex]; }
  std::span<const std::uint32_t> suffix(std::uint32_t listIndex) const noexcept { return suffixes_[listIndex]; }
  bool inPrefix(std::uint32_t listIndex, std::uint32_t value) const noexcept {
    return prefixValues_[listIndex].count(value) != 0;
  }
  bool inSuffix(std::uint32_t listIndex, std::uint32_t value) const noexcept {
    return suffixValues_[listIndex].count(value) != 0;
  }
  // The prefix or the suffix holds the value: false for a value that is
  // not a non-negative integer below 2^32, and for a list index out of
  // range.
  bool holds(std::uint32_t listIndex, double value) const noexcept;
  // Every list has an empty prefix and suffix.
  bool empty() const noexcept { return nbFixed_ == 0; }

private:
  std::vector<std::vector<std::uint32_t>> prefixes_;
  std::vector<std::vector<std::uint32_t>> suffixes_;
  std::vector<std::unordered_set<std::uint32_t>> prefixValues_;
  std::vector<std::unordered_set<std::uint32_t>> suffixValues_;
  std::uint64_t nbFixed_ = 0;
};

}  // namespace vorlan
