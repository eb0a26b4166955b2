// The collector of a Hessian's sparsity pattern: entries (row, column) in
// the order the model's constraints and relations add them, each stamped
// with a running number so that the Hessian writers can find every added
// entry again.
//
// Invariants: entryCount_ == entries_.size(); the entries' stamps run from
// the starting stamp upwards by one in queue order; stamp_ is the stamp the
// next entry gets.
#pragma once

#include <cstdint>
#include <deque>

namespace vorlan {

class SparsityPattern {
public:
  struct Entry {
    std::uint64_t row;
    std::uint64_t column;
    std::uint64_t stamp;

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // An empty queue whose first entry will get `firstStamp`.
  explicit SparsityPattern(std::uint64_t firstStamp = 0) noexcept : stamp_(firstStamp) {}

  // Appends (row, column, running stamp) at the back; both counters grow by
  // one.
  void addEntry(std::uint64_t row, std::uint64_t column) {
    entries_.push_back(Entry{row, column, stamp_});
    ++entryCount_;
    ++stamp_;
  }

  const std::deque<Entry>& entries() const noexcept { return entries_; }
  std::uint64_t entryCount() const noexcept { return entryCount_; }
  std::uint64_t stamp() const noexcept { return stamp_; }

private:
  std::deque<Entry> entries_;
  std::uint64_t entryCount_ = 0;
  std::uint64_t stamp_;
};

}  // namespace vorlan
