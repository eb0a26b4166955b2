// Sparse matrices as (row, column, value) triplets: the form in which the
// solver-facing models deliver Jacobians and Hessians. Entries come in any
// order and may repeat a position; consumers sum repeated positions. A
// symmetric matrix stores one triangle.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

struct SparseTripletMatrix {
  // The three vectors always have the same length.
  std::vector<std::int32_t> rows;
  std::vector<std::int32_t> cols;
  std::vector<double> values;
  std::int64_t nbRows = 0;
  std::int64_t nbCols = 0;

  std::size_t entryCount() const noexcept { return values.size(); }

  // Room for count entries in each of the three vectors.
  void reserve(std::size_t count);

  // Copies the entries and both dimensions.
  void assign(const SparseTripletMatrix& other);

  // Sums repeated positions and orders the entries by row, then column; a
  // sum of 0 stays an explicit entry.
  void sortAndMerge();

  // Moves every entry below the diagonal to its mirror position above it.
  void makeUpperTriangle() noexcept;

  // y = A x for the symmetric matrix whose one triangle the entries hold:
  // an off-diagonal entry counts at its position and its mirror. y keeps its
  // length (every index must lie below it) and is overwritten.
  void symmetricProduct(const std::vector<double>& x, std::vector<double>& y) const;
  // y = J v and y = J^T v for a general (e.g. Jacobian) matrix.
  void product(const std::vector<double>& v, std::vector<double>& y) const;
  void transposedProduct(const std::vector<double>& v, std::vector<double>& y) const;

  // Sum of v_i a v_j over the entries, off-diagonal entries counted twice.
  double symmetricQuadraticForm(const std::vector<double>& v) const noexcept;

  // True when a value is NaN or infinite.
  bool hasNonFinite() const noexcept;

  // Drops the entries; the dimensions stay.
  void clear() noexcept {
    rows.clear();
    cols.clear();
    values.clear();
  }

  void add(std::int32_t row, std::int32_t col, double value) {
    rows.push_back(row);
    cols.push_back(col);
    values.push_back(value);
  }

  // Appends the other matrix's entries in storage order, their rows shifted
  // by rowOffset; the dimensions do not change.
  void append(const SparseTripletMatrix& other, std::int32_t rowOffset) {
    rows.reserve(rows.size() + other.rows.size());
    cols.reserve(cols.size() + other.cols.size());
    values.reserve(values.size() + other.values.size());
    for (std::int32_t r : other.rows) rows.push_back(r + rowOffset);
    cols.insert(cols.end(), other.cols.begin(), other.cols.end());
    values.insert(values.end(), other.values.begin(), other.values.end());
  }
};

}  // namespace vorlan
