// Sparse matrices in compressed columns: the form the sparse LDL^T solver
// and the presolved models keep the matrices they factorize or scale in. A
// symmetric matrix is stored as its upper triangle (row <= column).
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

struct CompressedColumnMatrix {
  std::int32_t nbRows = 0;
  std::int32_t nbCols = 0;
  // nbCols + 1 entries, first 0, non-decreasing; column j occupies the
  // positions columnStarts[j] .. columnStarts[j + 1] - 1.
  std::vector<std::int32_t> columnStarts{0};
  std::vector<std::int32_t> rowIndices;
  std::vector<double> values;

  CompressedColumnMatrix() = default;
  // From count triplets; repeated positions are summed.
  CompressedColumnMatrix(std::int32_t nbRows, std::int32_t nbCols, std::int64_t count,
                         const std::int32_t* rows, const std::int32_t* cols,
                         const double* values);

  std::int64_t entryCount() const noexcept { return static_cast<std::int64_t>(values.size()); }
};

// Refills target from count triplets: repeated positions are summed and the
// row indices of every column come out strictly increasing. A matrix with no
// rows or no columns keeps no entry. Throws std::out_of_range for an index
// outside the dimensions, a negative dimension or count, or more entries
// than int32 positions can number.
void buildCompressedColumns(CompressedColumnMatrix& target, std::int32_t nbRows,
                            std::int32_t nbCols, std::int64_t count, const std::int32_t* rows,
                            const std::int32_t* cols, const double* values);

// The square matrix of order A.nbCols + B.nbCols whose columns are A's
// followed by B's, row indices copied unchanged (the caller numbers B's rows
// in the joined space).
CompressedColumnMatrix concatenateColumns(const CompressedColumnMatrix& a,
                                          const CompressedColumnMatrix& b);

// w_i = the largest absolute entry of row i of the symmetric matrix whose
// upper triangle A holds (NaN when the row holds a NaN); w must already have
// A's order as length (std::invalid_argument otherwise, or when A is not
// square).
void symmetricRowMaxNorms(const CompressedColumnMatrix& a, std::vector<double>& w);

// Scales the symmetric A in place to diag(d) A diag(d), with row max-norms
// driven towards 1. Returns 0 when converged within tolerance, otherwise 1
// when every d_i is finite after the last pass and 2 when not (a NaN or
// infinite entry never converges). d must already have A's order as length
// (std::invalid_argument otherwise, or when A is not square).
std::int32_t equilibrateSymmetric(CompressedColumnMatrix& a, std::vector<double>& d,
                                  double tolerance);

}  // namespace vorlan
