/*
 * Buffers matrix-entry changes as cheap appends and pays for hashing only once one is read back.
 * Until then writes go to three parallel lists; afterwards they go straight into the map.
 * Collecting yields the same sorted, duplicate-free triples from either form and removes nothing,
 * so entries stay until a reset.
 */
#include "algorithms/mipsolver/PendingChanges.h"

#include <algorithm>
#include <numeric>

namespace vorlan::mipsolver {

void CoefficientStore::record(std::int32_t row, std::int32_t column, double value) {
  if (logMode_) {
    logRows_.push_back(row);
    logColumns_.push_back(column);
    logValues_.push_back(value);
  } else {
    map_[key(row, column)] = value;
  }
}

void CoefficientStore::enterMapMode() {
  // Replaying in recording order lets later duplicates overwrite earlier ones: (2, 5) logged as
  // 1.0, then 3.0, ends as 3.0.
  for (std::size_t k = 0; k < logRows_.size(); ++k) map_[key(logRows_[k], logColumns_[k])] = logValues_[k];
  logRows_.clear();
  logColumns_.clear();
  logValues_.clear();
  logMode_ = false;
}

std::optional<double> CoefficientStore::lookup(std::int32_t row, std::int32_t column) {
  if (logMode_) enterMapMode();
  auto it = map_.find(key(row, column));
  // No value means no recorded change, unlike a recorded 0.0.
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

void CoefficientStore::collect(std::vector<std::int32_t>& rows, std::vector<std::int32_t>& columns,
                               std::vector<double>& values) const {
  rows.clear();
  columns.clear();
  values.clear();
  if (logMode_) {
    std::vector<std::size_t> order(logRows_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable: among equal entries the recording order stays, so the last
    // of each run is the last value recorded.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return key(logRows_[a], logColumns_[a]) < key(logRows_[b], logColumns_[b]);
    });
    for (std::size_t p = 0; p < order.size(); ++p) {
      const std::size_t k = order[p];
      // The end test comes first, so order[p + 1] is never read past the last position.
      const bool lastOfEntry = p + 1 == order.size() || logRows_[order[p + 1]] != logRows_[k] ||
                               logColumns_[order[p + 1]] != logColumns_[k];
      if (!lastOfEntry) continue;
      rows.push_back(logRows_[k]);
      columns.push_back(logColumns_[k]);
      values.push_back(logValues_[k]);
    }
    return;
  }
  std::vector<std::pair<std::uint64_t, double>> entries(map_.begin(), map_.end());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [k, v] : entries) {
    // Undoes key(): row 2, column 5 is packed as 0x200000005, which shifts to 2 and masks to 5.
    rows.push_back(static_cast<std::int32_t>(k >> 32));
    columns.push_back(static_cast<std::int32_t>(k & 0xffffffffu));
    values.push_back(v);
  }
}

void CoefficientStore::reset() {
  logRows_.clear();
  logColumns_.clear();
  logValues_.clear();
  // Entries left here would resurface at the next switch to map mode, which adds to the map
  // without clearing it.
  map_.clear();
  logMode_ = true;
}

void PendingChanges::reset() {
  pendingRows.clear();
  store.reset();
  structureChanged = false;
  coefficientsChanged = false;
}

}  // namespace vorlan::mipsolver
