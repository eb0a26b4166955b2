#include "nonlinear/factored/relations/BinaryRowIndex.h"

#include <algorithm>

namespace vorlan {

namespace {

using BinaryRowMap = std::unordered_map<std::uint64_t, std::vector<BinaryRow*>>;

// Takes back the registrations of the first `count` literals of `row`,
// last first. Every registration appended `row` at the back of its
// variable's list, so the row's entries sit at the backs of the lists; an
// entry only popped when it is the row's keeps the lists of other rows
// intact even when the last literal counted never got registered.
void unregisterBinaryRow(const BinaryRow& row, std::size_t count, BinaryRowMap& plain, BinaryRowMap& complemented,
                std::vector<bool>& plainFlags, std::vector<bool>& complementedFlags) noexcept {
  while (count > 0) {
    --count;
    const auto [variable, isComplemented] = row.literals[count];
    BinaryRowMap& map = isComplemented ? complemented : plain;
    const auto it = map.find(variable);
    if (it == map.end()) continue;
    if (!it->second.empty() && it->second.back() == &row) it->second.pop_back();
    if (it->second.empty()) {
      map.erase(it);
      std::vector<bool>& flags = isComplemented ? complementedFlags : plainFlags;
      if (variable < flags.size()) flags[variable] = false;
    }
  }
}

}  // namespace

BinaryRow& BinaryRowIndex::addRow(const std::vector<BinaryLiteral>& literals, bool atMostOne) {
  auto row = std::make_unique<BinaryRow>();
  row->literals = literals;
  row->atMostOne = atMostOne;
  row->position = rows.size();
  row->source = {row->position, atMostOne};
  std::stable_sort(row->literals.begin(), row->literals.end(),
                   [](const BinaryLiteral& a, const BinaryLiteral& b) { return a.first < b.first; });
  rows.reserve(rows.size() + 1);  // the final append cannot throw then
  std::size_t done = 0;
  try {
    for (const auto& [variable, isComplemented] : row->literals) {
      if (variable >= plainFlags.size()) {
        plainFlags.resize(variable + 1, false);
        complementedFlags.resize(variable + 1, false);
      }
      BinaryRowMap& map = isComplemented ? complementedRows : plainRows;
      map[variable].push_back(row.get());
      (isComplemented ? complementedFlags : plainFlags)[variable] = true;
      ++done;
    }
  } catch (...) {
    // The literal that failed may have left an empty list behind.
    const std::size_t count = std::min(done + 1, row->literals.size());
    unregisterBinaryRow(*row, count, plainRows, complementedRows, plainFlags, complementedFlags);
    throw;
  }
  rows.push_back(std::move(row));
  return *rows.back();
}

}  // namespace vorlan
