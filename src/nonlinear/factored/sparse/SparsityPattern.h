// Two-phase assembly of a sparse symmetric Hessian.
//
// Pattern phase: every contributor adds the (i, j) pairs of the values it
// will produce, in a fixed order; each added pair gets a stamp, the running
// number of added pairs. finalize() then sorts and merges the pairs into
// unique entries (unordered pairs, stored as (min, max) and sorted) and
// records for every stamp the entry it landed in.
//
// Value phase: the owner calls beginValues(); the contributors, called again
// in the same order, add their k-th value with addValue() (one indexed
// addition, no search) or skip their values with skipValues(), so that the
// cursor stays aligned with the stamps. A contributor whose weight is 0
// still advances the cursor by its entry count.
//
// Storage: the upper triangle of the quadratic form x^T H x / 2, so an
// off-diagonal entry holds H_ij and a diagonal entry holds H_ii / 2 (the
// represented matrix is S + S^T).
//
// Invariants after finalize(): entries are unique and sorted by (lower,
// upper); stampToEntry()[s] is the entry of the pair stamped s (stamps below
// the first stamp map to entry 0 and are never added); entryValues() has
// nbEntries() values; diagonalEntries() lists the entries with lower ==
// upper in increasing order.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace vorlan {

struct HessianValueCursor;

class SparsityPattern {
public:
  // One added pair of the pattern phase.
  struct Entry {
    std::uint64_t row;
    std::uint64_t column;
    std::uint64_t stamp;

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // An empty pattern over `dimension` variables whose first added pair will
  // get `firstStamp`.
  explicit SparsityPattern(std::uint64_t dimension = 0, std::uint64_t firstStamp = 0) noexcept
      : nextStamp_(firstStamp), dimension_(dimension) {}

  // Appends (row, column, running stamp) to the pending pairs; both the
  // pending count and the stamp grow by one.
  void addEntry(std::uint64_t row, std::uint64_t column) {
    pending_.push_back(Entry{row, column, nextStamp_});
    ++entryCount_;
    ++nextStamp_;
  }

  // Builds the unique entries from the pending pairs (stable sort by
  // (min, max)) and releases the pending pairs.
  void finalize();

  // --- value phase ---
  // Cursor to 0 and every entry value to 0.
  void beginValues() noexcept;
  // Adds v at the entry of the cursor's stamp and advances the cursor.
  void addValue(double v) noexcept { entryValues_[stampToEntry_[cursor_++]] += v; }
  void skipValues(std::uint64_t count) noexcept { cursor_ += count; }
  // A cursor for the constraints' value operations, at this pattern's
  // cursor, over its stamp-to-entry map and its values.
  HessianValueCursor valueCursor() noexcept;

  // Pending pairs (pattern phase).
  const std::deque<Entry>& entries() const noexcept { return pending_; }
  // Number of pending pairs.
  std::uint64_t entryCount() const noexcept { return entryCount_; }
  // The stamp the next added pair gets.
  std::uint64_t nextStamp() const noexcept { return nextStamp_; }
  std::uint64_t cursor() const noexcept { return cursor_; }
  void setCursor(std::uint64_t cursor) noexcept { cursor_ = cursor; }
  std::uint64_t dimension() const noexcept { return dimension_; }

  std::uint64_t nbEntries() const noexcept { return nbEntries_; }
  const std::vector<std::uint64_t>& stampToEntry() const noexcept { return stampToEntry_; }
  const std::vector<std::uint64_t>& entryLower() const noexcept { return entryLower_; }
  const std::vector<std::uint64_t>& entryUpper() const noexcept { return entryUpper_; }
  const std::vector<double>& entryValues() const noexcept { return entryValues_; }
  std::vector<double>& entryValues() noexcept { return entryValues_; }
  const std::vector<std::uint64_t>& diagonalEntries() const noexcept { return diagonalEntries_; }

private:
  std::uint64_t cursor_ = 0;
  std::uint64_t nextStamp_;
  std::deque<Entry> pending_;
  std::uint64_t entryCount_ = 0;
  std::vector<std::uint64_t> stampToEntry_;
  std::uint64_t nbEntries_ = 0;
  std::vector<std::uint64_t> entryLower_;
  std::vector<std::uint64_t> entryUpper_;
  std::vector<double> entryValues_;
  std::vector<std::uint64_t> diagonalEntries_;
  std::uint64_t dimension_;
};

// A finalised pattern with its values read out as triplets (row >= column).
// dimension and entryCount are kept by the owner, which also sizes the
// triplet vectors and resets extraCount before each assembly.
struct SparseHessian {
  std::uint64_t dimension = 0;
  std::uint64_t entryCount = 0;
  std::vector<std::uint64_t> tripletRows;
  std::vector<std::uint64_t> tripletColumns;
  std::vector<double> tripletValues;
  std::uint64_t nbTriplets = 0;
  std::uint64_t extraCount = 0;
  SparsityPattern pattern;

  // Unless keep, every value of the first n diagonal entries (n the
  // pattern's dimension) that is not greater than 0, NaN included, becomes 1.
  // Requires the contributors to have added the n pairs (v, v).
  void regularizeDiagonal(bool keep);
  // Adds x to the value of every diagonal entry.
  void shiftDiagonal(double x);
  // Entry k becomes the triplet (upper, lower, value) at position k (the
  // triplet vectors hold at least nbEntries elements); extraCount grows by
  // n and nbTriplets becomes nbEntries.
  void exportTriplets();
};

}  // namespace vorlan
