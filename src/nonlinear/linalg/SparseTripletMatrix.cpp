/*
 * Stores a sparse matrix as three parallel arrays, so that entry k is the triple found at index k
 * of each, and builds the merge, the mirror step and the products on one pass over them. The
 * products accumulate entry by entry, so repeated positions add up without sortAndMerge having
 * run. Each product collects its result in a local vector and swaps it into y at the end.
 */
#include "nonlinear/linalg/SparseTripletMatrix.h"

#include <cmath>
#include <map>
#include <utility>

namespace vorlan {

void SparseTripletMatrix::reserve(std::size_t count) {
  rows.reserve(count);
  cols.reserve(count);
  values.reserve(count);
}

void SparseTripletMatrix::assign(const SparseTripletMatrix& other) {
  if (this == &other) return;
  rows = other.rows;
  cols = other.cols;
  values = other.values;
  nbRows = other.nbRows;
  nbCols = other.nbCols;
}

// The map key (row, column) gives the final order, and a new key starts at 0.0. For example
// (1,0,2), (0,1,3), (1,0,-2) become (0,1,3), (1,0,0). Entry numbers change, so an index into the
// old order no longer holds.
void SparseTripletMatrix::sortAndMerge() {
  std::map<std::pair<std::int32_t, std::int32_t>, double> merged;
  for (std::size_t k = 0; k < values.size(); ++k) merged[{rows[k], cols[k]}] += values[k];
  rows.clear();
  cols.clear();
  values.clear();
  reserve(merged.size());
  for (const auto& [key, value] : merged) add(key.first, key.second, value);
}

// Swapping indices can create duplicates: (2,1) and (1,2) both end at (1,2). Run this before
// sortAndMerge when unique positions are needed.
void SparseTripletMatrix::makeUpperTriangle() noexcept {
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (cols[k] < rows[k]) std::swap(rows[k], cols[k]);
  }
}

// x is read in full before y changes, so both may be the same vector. The entry (0,1,3) with x =
// (1,2) gives y = (6,3).
void SparseTripletMatrix::symmetricProduct(const std::vector<double>& x,
                                           std::vector<double>& y) const {
  std::vector<double> result(y.size(), 0.0);
  for (std::size_t k = 0; k < values.size(); ++k) {
    const std::int32_t i = rows[k];
    const std::int32_t j = cols[k];
    result[static_cast<std::size_t>(i)] += values[k] * x[static_cast<std::size_t>(j)];
    // A diagonal entry is its own mirror; without the test it would count twice.
    if (i != j) result[static_cast<std::size_t>(j)] += values[k] * x[static_cast<std::size_t>(i)];
  }
  y.swap(result);
}

// The length of y on entry sets the length of the result, so it must cover every row index, as v
// must cover every column index.
void SparseTripletMatrix::product(const std::vector<double>& v, std::vector<double>& y) const {
  std::vector<double> result(y.size(), 0.0);
  for (std::size_t k = 0; k < values.size(); ++k) {
    result[static_cast<std::size_t>(rows[k])] += values[k] * v[static_cast<std::size_t>(cols[k])];
  }
  y.swap(result);
}

void SparseTripletMatrix::transposedProduct(const std::vector<double>& v,
                                            std::vector<double>& y) const {
  std::vector<double> result(y.size(), 0.0);
  for (std::size_t k = 0; k < values.size(); ++k) {
    result[static_cast<std::size_t>(cols[k])] += values[k] * v[static_cast<std::size_t>(rows[k])];
  }
  y.swap(result);
}

double SparseTripletMatrix::symmetricQuadraticForm(const std::vector<double>& v) const noexcept {
  double sum = 0.0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const double term = v[static_cast<std::size_t>(rows[k])] * values[k] *
                        v[static_cast<std::size_t>(cols[k])];
    // The stored entry stands for itself and its mirror. With (0,1,3) and v = (1,2) the term is 6
    // and adds 12.
    sum += rows[k] == cols[k] ? term : 2.0 * term;
  }
  return sum;
}

bool SparseTripletMatrix::hasNonFinite() const noexcept {
  for (double value : values) {
    if (!std::isfinite(value)) return true;
  }
  return false;
}

}  // namespace vorlan
