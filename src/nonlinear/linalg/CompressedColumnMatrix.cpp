/*
 * Builds, joins and scales sparse matrices held in compressed columns. Triplets are bucketed by
 * row, repeated positions are merged inside their row, and the rows are then dealt out to the
 * columns, so that rows come out sorted without a comparison sort. The symmetric routines read an
 * upper triangle and let an entry act on both its row and its column. Scaling alternates between
 * measuring the row norms and dividing by their square roots, until the norms settle or the passes
 * run out.
 */
#include "nonlinear/linalg/CompressedColumnMatrix.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace vorlan {

namespace {

// The larger of two magnitudes, NaN as soon as either is NaN: a NaN entry
// must show in the norms instead of vanishing behind a comparison.
double normMaxOrNaN(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a < b ? b : a;
}

}  // namespace

CompressedColumnMatrix::CompressedColumnMatrix(std::int32_t nbRows, std::int32_t nbCols,
                                               std::int64_t count, const std::int32_t* rows,
                                               const std::int32_t* cols, const double* values) {
  buildCompressedColumns(*this, nbRows, nbCols, count, rows, cols, values);
}

void buildCompressedColumns(CompressedColumnMatrix& target, std::int32_t nbRows,
                            std::int32_t nbCols, std::int64_t count, const std::int32_t* rows,
                            const std::int32_t* cols, const double* values) {
  if (nbRows < 0 || nbCols < 0 || count < 0) {
    throw std::out_of_range("compressed columns: negative dimension or entry count");
  }
  if (count > std::numeric_limits<std::int32_t>::max()) {
    throw std::out_of_range("compressed columns: more entries than 32-bit positions hold");
  }
  const std::size_t n = static_cast<std::size_t>(count);
  const std::size_t nr = static_cast<std::size_t>(nbRows);
  const std::size_t nc = static_cast<std::size_t>(nbCols);
  // Leaves before any triplet is read, so indices are not checked here. columnStarts still gets
  // its nc + 1 zeros, which loops over the columns rely on.
  if (nbRows == 0 || nbCols == 0) {
    target.nbRows = nbRows;
    target.nbCols = nbCols;
    target.columnStarts.assign(nc + 1, 0);
    target.rowIndices.clear();
    target.values.clear();
    return;
  }
  // All indices are checked before target is touched, so an out-of-range entry leaves its old
  // content intact. The counting below also uses the indices as subscripts unchecked.
  for (std::size_t k = 0; k < n; ++k) {
    if (rows[k] < 0 || rows[k] >= nbRows || cols[k] < 0 || cols[k] >= nbCols) {
      throw std::out_of_range("compressed columns: entry " + std::to_string(k) + " at (" +
                              std::to_string(rows[k]) + ", " + std::to_string(cols[k]) +
                              ") lies outside " + std::to_string(nbRows) + " x " +
                              std::to_string(nbCols));
    }
  }
  // Counting sort by row, input order kept within a row.
  std::vector<std::size_t> rowStarts(nr + 1, 0);
  // Counts go one slot up so that the running sum turns them into start positions: rows {1, 0, 1}
  // with two rows count to {0, 1, 2} and sum to {0, 1, 3}.
  for (std::size_t k = 0; k < n; ++k) ++rowStarts[static_cast<std::size_t>(rows[k]) + 1];
  for (std::size_t i = 0; i < nr; ++i) rowStarts[i + 1] += rowStarts[i];
  std::vector<std::int32_t> bucketCols(n);
  std::vector<double> bucketValues(n);
  {
    std::vector<std::size_t> next(rowStarts.begin(), rowStarts.end() - 1);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t at = next[static_cast<std::size_t>(rows[k])]++;
      bucketCols[at] = cols[k];
      bucketValues[at] = values[k];
    }
  }
  // Merge repeated columns within each row; distinct entries are compacted
  // to the front of their row's range.
  std::vector<std::size_t> rowEnds(nr);
  // marker[j] is the bucket position where column j was last stored, SIZE_MAX before its first
  // appearance.
  std::vector<std::size_t> marker(nc, SIZE_MAX);
  std::vector<std::int32_t> columnCounts(nc, 0);
  for (std::size_t i = 0; i < nr; ++i) {
    std::size_t out = rowStarts[i];
    for (std::size_t p = rowStarts[i]; p < rowStarts[i + 1]; ++p) {
      const std::size_t j = static_cast<std::size_t>(bucketCols[p]);
      // Positions of earlier rows are all below rowStarts[i], so a marker at or above it was set
      // in this row and marks a repeat; marker needs no clearing between rows. With row 0 holding
      // columns {3, 1, 3} and values {1, 2, 4}, the third entry finds marker[3] = 0, turns the
      // first value into 5, and the row ends at 2.
      if (marker[j] != SIZE_MAX && marker[j] >= rowStarts[i]) {
        bucketValues[marker[j]] += bucketValues[p];
      } else {
        marker[j] = out;
        // out never passes p, so compacting in place overwrites only entries already read.
        bucketCols[out] = bucketCols[p];
        bucketValues[out] = bucketValues[p];
        ++out;
        // Counts distinct positions only, so the column starts computed from it leave no gaps for
        // merged entries.
        ++columnCounts[j];
      }
    }
    rowEnds[i] = out;
  }
  target.nbRows = nbRows;
  target.nbCols = nbCols;
  target.columnStarts.assign(nc + 1, 0);
  for (std::size_t j = 0; j < nc; ++j) {
    target.columnStarts[j + 1] = target.columnStarts[j] + columnCounts[j];
  }
  const std::size_t total = static_cast<std::size_t>(target.columnStarts[nc]);
  target.rowIndices.assign(total, 0);
  target.values.assign(total, 0.0);
  std::vector<std::int32_t> next(target.columnStarts.begin(), target.columnStarts.end() - 1);
  // Taking the rows in ascending order is what makes the row indices strictly increasing within a
  // column. The binary search in IpmLinearSolver::factorize depends on that order.
  for (std::size_t i = 0; i < nr; ++i) {
    for (std::size_t p = rowStarts[i]; p < rowEnds[i]; ++p) {
      const std::size_t at = static_cast<std::size_t>(next[static_cast<std::size_t>(bucketCols[p])]++);
      target.rowIndices[at] = static_cast<std::int32_t>(i);
      target.values[at] = bucketValues[p];
    }
  }
}

CompressedColumnMatrix concatenateColumns(const CompressedColumnMatrix& a,
                                          const CompressedColumnMatrix& b) {
  CompressedColumnMatrix result;
  const std::int32_t order = a.nbCols + b.nbCols;
  result.nbRows = order;
  result.nbCols = order;
  result.columnStarts.assign(a.columnStarts.begin(), a.columnStarts.end());
  const std::int32_t shift = a.columnStarts.back();
  // Starts at 1 because b's leading 0 coincides with a's last start. Starts {0, 2} and {0, 1, 3}
  // join to {0, 2, 3, 5}.
  for (std::size_t j = 1; j < b.columnStarts.size(); ++j) {
    result.columnStarts.push_back(shift + b.columnStarts[j]);
  }
  result.rowIndices = a.rowIndices;
  result.rowIndices.insert(result.rowIndices.end(), b.rowIndices.begin(), b.rowIndices.end());
  result.values = a.values;
  result.values.insert(result.values.end(), b.values.begin(), b.values.end());
  return result;
}

void symmetricRowMaxNorms(const CompressedColumnMatrix& a, std::vector<double>& w) {
  if (a.nbRows != a.nbCols || w.size() != static_cast<std::size_t>(a.nbCols)) {
    throw std::invalid_argument("symmetric matrix: not square or vector length differs from its order");
  }
  std::fill(w.begin(), w.end(), 0.0);
  for (std::size_t j = 0; j < static_cast<std::size_t>(a.nbCols); ++j) {
    for (std::int32_t p = a.columnStarts[j]; p < a.columnStarts[j + 1]; ++p) {
      const std::size_t i = static_cast<std::size_t>(a.rowIndices[static_cast<std::size_t>(p)]);
      const double magnitude = std::fabs(a.values[static_cast<std::size_t>(p)]);
      // An off-diagonal entry stands for its mirror image too, so it counts for row i and for row
      // j; on the diagonal the second update changes nothing.
      w[i] = normMaxOrNaN(w[i], magnitude);
      w[j] = normMaxOrNaN(w[j], magnitude);
    }
  }
}

std::int32_t equilibrateSymmetric(CompressedColumnMatrix& a, std::vector<double>& d,
                                  double tolerance) {
  constexpr int kMaxPasses = 100;
  if (a.nbRows != a.nbCols || d.size() != static_cast<std::size_t>(a.nbCols)) {
    throw std::invalid_argument("symmetric matrix: not square or vector length differs from its order");
  }
  std::fill(d.begin(), d.end(), 1.0);
  std::vector<double> w(d.size(), 0.0);
  std::vector<double> g(d.size(), 1.0);
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    symmetricRowMaxNorms(a, w);
    double worst = 0.0;
    for (std::size_t i = 0; i < d.size(); ++i) {
      // An empty or all-zero row keeps the factor 1, which avoids a division by zero and leaves
      // its d_i alone.
      g[i] = w[i] == 0.0 ? 1.0 : std::sqrt(w[i]);
      d[i] /= g[i];
      // worst measures the norms as they were before this pass, and a NaN in it stays there for
      // the rest of the pass.
      worst = normMaxOrNaN(worst, std::fabs(1.0 - g[i]));
    }
    for (std::size_t j = 0; j < static_cast<std::size_t>(a.nbCols); ++j) {
      for (std::int32_t p = a.columnStarts[j]; p < a.columnStarts[j + 1]; ++p) {
        const std::size_t at = static_cast<std::size_t>(p);
        // Dividing by both square roots keeps the matrix symmetric. For the 1 x 1 matrix [4], g =
        // 2 gives d = 0.5 and the entry 4 / (2 * 2) = 1; the next pass finds worst = 0 and returns
        // 0.
        a.values[at] /= g[static_cast<std::size_t>(a.rowIndices[at])] * g[j];
      }
    }
    // Tested after the scaling, so that d and the matrix agree on return. Written this way round,
    // the comparison is false for a NaN worst, which therefore does not pass as converged.
    if (tolerance >= worst) return 0;
  }
  for (double di : d) {
    if (!std::isfinite(di)) return 2;
  }
  return 1;
}

}  // namespace vorlan
