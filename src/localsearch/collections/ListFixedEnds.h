// The fixed prefixes and suffixes of the list decisions: per list decision
// (by its index in the kernel model's category of list decisions), the
// values that every solution puts first, in order (first value first), and
// last (the last element first, then backwards), each also held as a hash
// set for membership tests.
//
// No detection fills these ends yet: the structure is built with every
// prefix and suffix empty, and the list moves treat no element as fixed.
// Built once per environment; read-only while the tasks search.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

namespace vorlan {

class ListFixedEnds {
public:
  // Empty ends for `nbLists` list decisions.
  explicit ListFixedEnds(std::uint32_t nbLists);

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
