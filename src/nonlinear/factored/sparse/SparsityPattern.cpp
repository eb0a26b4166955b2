// Finalising a Hessian pattern: one stable sort of the added pairs by
// their unordered key, so that pairs of the same entry keep their stamp
// order, then one walk that numbers the distinct entries and maps every
// stamp to its entry.
#include "nonlinear/factored/sparse/SparsityPattern.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "nonlinear/factored/model/FactoredConstraint.h"

namespace vorlan {

void SparsityPattern::finalize() {
  using Key = std::pair<std::uint64_t, std::uint64_t>;
  // Order within a pair is dropped, so (5, 2) and (2, 5) share the key (2, 5) and end up in one
  // entry.
  const auto keyOf = [](const Entry& e) { return Key{std::min(e.row, e.column), std::max(e.row, e.column)}; };
  std::vector<Entry> sorted(pending_.begin(), pending_.end());
  // Swapping with an empty deque gives its memory back, which clear() need not do. nextStamp_ is
  // not rewound.
  std::deque<Entry>().swap(pending_);
  entryCount_ = 0;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const Entry& a, const Entry& b) { return keyOf(a) < keyOf(b); });
  // Sized by the running stamp rather than the number of pairs, since numbering may start above 0.
  stampToEntry_.assign(nextStamp_, 0);
  entryLower_.clear();
  entryUpper_.clear();
  nbEntries_ = 0;
  for (const Entry& e : sorted) {
    const Key key = keyOf(e);
    // Equal keys are adjacent after the sort, so comparing with the last entry is enough; the
    // count test keeps back() off empty vectors. Pairs (2, 5), (1, 1), (5, 2) stamped 0, 1, 2 give
    // entries (1, 1), (2, 5) and the map 1, 0, 1.
    if (nbEntries_ == 0 || entryLower_.back() != key.first || entryUpper_.back() != key.second) {
      entryLower_.push_back(key.first);
      entryUpper_.push_back(key.second);
      ++nbEntries_;
    }
    stampToEntry_[e.stamp] = nbEntries_ - 1;
  }
  entryValues_.assign(nbEntries_, 0.0);
  diagonalEntries_.clear();
  for (std::uint64_t k = 0; k < nbEntries_; ++k) {
    if (entryLower_[k] == entryUpper_[k]) diagonalEntries_.push_back(k);
  }
}

void SparsityPattern::beginValues() noexcept {
  cursor_ = 0;
  std::fill(entryValues_.begin(), entryValues_.end(), 0.0);
}

HessianValueCursor SparsityPattern::valueCursor() noexcept {
  return HessianValueCursor{cursor_, &stampToEntry_, &entryValues_};
}

void SparseHessian::regularizeDiagonal(bool keep) {
  if (keep) return;
  const std::vector<std::uint64_t>& diagonal = pattern.diagonalEntries();
  std::vector<double>& values = pattern.entryValues();
  const std::uint64_t n = std::min<std::uint64_t>(pattern.dimension(), diagonal.size());
  for (std::uint64_t k = 0; k < n; ++k) {
    double& v = values[diagonal[k]];
    // The negated test also catches NaN, which v <= 0.0 would let through.
    if (!(v > 0.0)) v = 1.0;
  }
}

void SparseHessian::shiftDiagonal(double x) {
  std::vector<double>& values = pattern.entryValues();
  // Diagonal entries hold half of H_ii, so the represented matrix's diagonal rises by 2x.
  for (const std::uint64_t k : pattern.diagonalEntries()) values[k] += x;
}

void SparseHessian::exportTriplets() {
  const std::uint64_t m = pattern.nbEntries();
  for (std::uint64_t k = 0; k < m; ++k) {
    // Upper becomes the row, so entry (2, 5) is written at row 5, column 2.
    tripletRows[k] = pattern.entryUpper()[k];
    tripletColumns[k] = pattern.entryLower()[k];
    tripletValues[k] = pattern.entryValues()[k];
  }
  // Accumulates over calls, while nbTriplets is overwritten.
  extraCount += pattern.dimension();
  nbTriplets = m;
}

}  // namespace vorlan
