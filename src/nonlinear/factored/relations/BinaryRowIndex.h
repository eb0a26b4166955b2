// The index of the factored model's linear rows that say that at most one,
// or exactly one, of a set of binary literals is true. For a binary
// variable it lists every such row in which the variable occurs plainly or
// complemented, so that clique tightening and probing find them without a
// scan of the rows. The model decides which rows qualify and builds their
// literal lists; the index only stores and registers them.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorlan {

// (variable, complemented): a complemented literal stands for 1 - x.
using BinaryLiteral = std::pair<std::uint64_t, bool>;

struct BinaryRow {
  // Sorted by variable once the row is registered.
  std::vector<BinaryLiteral> literals;
  // True: at most one literal is true (from an inequality); false: exactly
  // one is (from an equality).
  bool atMostOne = true;
  // The row's place in the index's row list.
  std::uint64_t position = 0;
  // (index of the originating constraint, whether it is an inequality),
  // set by the caller after insertion; insertion stores (position,
  // atMostOne).
  std::pair<std::uint64_t, bool> source{0, true};
};

class BinaryRowIndex {
public:
  BinaryRowIndex() = default;
  BinaryRowIndex(const BinaryRowIndex&) = delete;
  BinaryRowIndex& operator=(const BinaryRowIndex&) = delete;

  // Copies the literals into a new row, sorts them by variable, registers
  // the row under each literal's variable and returns it so that the
  // caller can set its source. The row stays at the same address for the
  // index's lifetime. When a registration step throws (memory, map size),
  // the row is unregistered again and released, and the error propagates.
  BinaryRow& addRow(const std::vector<BinaryLiteral>& literals, bool atMostOne);

  // Rows in insertion order, owned by the index.
  std::vector<std::unique_ptr<BinaryRow>> rows;
  // Variable -> rows in which it occurs uncomplemented, in insertion order.
  std::unordered_map<std::uint64_t, std::vector<BinaryRow*>> plainRows;
  // Variable -> rows in which it occurs complemented, in insertion order.
  std::unordered_map<std::uint64_t, std::vector<BinaryRow*>> complementedRows;
  // Bit v set when v has an entry in plainRows, resp. complementedRows;
  // both grow together to one past the largest variable seen.
  std::vector<bool> plainFlags;
  std::vector<bool> complementedFlags;
};

}  // namespace vorlan
