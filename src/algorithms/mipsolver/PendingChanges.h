// What the facade has not handed to the solver yet: the entries of rows
// added since the last transfer and the changes of single matrix entries,
// plus a by-row copy of the solver's matrix for entry and row queries.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vorlan::mipsolver {

// Entries of one row added since the last transfer. index is -1 for a row
// without recorded entries, else the row's own number.
struct PendingRow {
  std::int32_t index = -1;
  std::vector<std::int32_t> columns;
  std::vector<double> values;
};

// Changes of single matrix entries (row, column) -> value, last one wins.
// Recording is an append to a log; the log becomes a hash map only when an
// entry is looked up before the next transfer, and stays one until then.
class CoefficientStore {
public:
  void record(std::int32_t row, std::int32_t column, double value);
  // The last value recorded for the entry, if any (enters map mode).
  std::optional<double> lookup(std::int32_t row, std::int32_t column);
  // One entry per (row, column) with its last value, ordered by row, then
  // column.
  void collect(std::vector<std::int32_t>& rows, std::vector<std::int32_t>& columns,
               std::vector<double>& values) const;
  bool empty() const noexcept { return logMode_ ? logRows_.empty() : map_.empty(); }
  // Empty, in log mode.
  void reset();

private:
  static std::uint64_t key(std::int32_t row, std::int32_t column) noexcept {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) << 32) |
           static_cast<std::uint32_t>(column);
  }
  void enterMapMode();

  // Log mode: parallel lists in recording order (the position is the
  // sequence number). Map mode: the log is empty.
  bool logMode_ = true;
  std::vector<std::int32_t> logRows_;
  std::vector<std::int32_t> logColumns_;
  std::vector<double> logValues_;
  std::unordered_map<std::uint64_t, double> map_;
};

// Invariant: when structureChanged or coefficientsChanged is false, the
// corresponding part is empty; pendingRows is empty right after a transfer
// and otherwise has one record per facade row once rows were added.
struct PendingChanges {
  std::vector<PendingRow> pendingRows;
  bool structureChanged = false;
  CoefficientStore store;
  bool coefficientsChanged = false;

  void reset();
};

// The solver's matrix by rows: starts has one entry per cached row plus one;
// within a row the columns ascend.
struct RowCache {
  std::vector<std::int32_t> starts;
  std::vector<std::int32_t> columns;
  std::vector<double> values;
  bool valid = false;

  void drop() noexcept { valid = false; }
  std::int32_t rowCount() const noexcept { return valid ? static_cast<std::int32_t>(starts.size()) - 1 : 0; }
};

}  // namespace vorlan::mipsolver
