// Kernels of the sparse symmetric LDL^T factorization without pivoting: the
// fill-reducing ordering (SuiteSparse AMD), the symmetric permutation of an
// upper triangle, the elimination tree with the column counts of L, the
// up-looking numeric factorization in double and in double-double, and the
// triangular solves.
//
// Matrices are symmetric, of order n = nbCols, and given by their upper
// triangle (row <= column, diagonal included) in compressed columns. The
// order of elimination is fixed by the ordering, so a zero pivot is a
// failure; the number of positive pivots is returned so that the caller can
// check the inertia. Every failure is a negative return code; nothing
// throws. The up-looking scheme follows T. A. Davis, "Algorithm 849: A
// concise sparse Cholesky factorization package" (ACM TOMS 31, 2005).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "nonlinear/linalg/CompressedColumnMatrix.h"
#include "nonlinear/linalg/DoubleDouble.h"

namespace vorlan {

// Asked now and then during long work; true stops it. An empty predicate
// never stops.
using LdlStopPredicate = std::function<bool()>;

// L is unit lower triangular and kept by columns without its diagonal:
// column j holds rowIndices/values[columnStarts[j] .. columnStarts[j+1]-1],
// rows in increasing order, all > j. diagonal is D, inverseDiagonal 1/D.
struct LdlFactor {
  std::vector<std::int32_t> columnStarts;
  std::vector<std::int32_t> rowIndices;
  std::vector<double> values;
  std::vector<double> diagonal;
  std::vector<double> inverseDiagonal;
};

// The same factor with every value a double-double pair.
struct LdlExtendedFactor {
  std::vector<std::int32_t> columnStarts;
  std::vector<std::int32_t> rowIndices;
  std::vector<DoubleDouble> values;
  std::vector<DoubleDouble> diagonal;
  std::vector<DoubleDouble> inverseDiagonal;
};

// The approximate minimum degree ordering of the pattern of the symmetric
// matrix whose upper triangle (or any part whose union with its transpose is
// the full pattern) is given, with AMD's default controls. permutation is
// resized to n and maps new index to old index. Returns 0 when done, 1 when
// done but the pattern held unsorted or duplicate row indices, -1 when out of
// memory, -2 on an invalid pattern; after the ordering returns, a stop
// answered true gives -3. On a negative result the permutation is
// unspecified (callers fall back to the identity).
std::int32_t fillReducingOrdering(const CompressedColumnMatrix& upper,
                                  std::vector<std::int32_t>& permutation,
                                  const LdlStopPredicate& stop = {});

// permuted = P * upper * P^T stored as its upper triangle, where
// inversePermutation maps old index to new index. The entry (i, j) with
// i <= j goes to column max(i', j'), row min(i', j'); entries keep the input
// order within each target column (rows are not sorted). positionMap is
// resized to upper's entry count and gives, for each input position, its
// position in permuted, or -1 for an entry below the diagonal (skipped).
void permuteUpperTriangle(const CompressedColumnMatrix& upper,
                          std::span<const std::int32_t> inversePermutation,
                          CompressedColumnMatrix& permuted,
                          std::vector<std::int32_t>& positionMap);

// The elimination tree of the upper triangle: parent is resized to n with -1
// for a root, columnCounts to n with the number of entries of each column of
// L below the diagonal. Returns the total of columnCounts, or -1 when a
// column is empty or holds a row index above its column, -2 when the total
// exceeds the int32 range, -3 on a stop (asked before every 1000th column).
std::int32_t eliminationTree(const CompressedColumnMatrix& upper,
                             std::vector<std::int32_t>& parent,
                             std::vector<std::int32_t>& columnCounts,
                             const LdlStopPredicate& stop = {});

// The numeric factorization upper = L D L^T with the tree and counts of
// eliminationTree; factor's vectors are resized here. Returns the number of
// positive pivots, -1 on a zero pivot (or a NaN or infinite one, which no
// solve could use), -3 on a stop (asked before every 100000th row update).
// Failures leave the factor partially written. An empty matrix gives 0.
std::int32_t factorizeLdl(const CompressedColumnMatrix& upper,
                          std::span<const std::int32_t> parent,
                          std::span<const std::int32_t> columnCounts, LdlFactor& factor,
                          const LdlStopPredicate& stop = {});

// Solves (P^T L D L^T P) x = b in place: b is overwritten by x; work has
// length n. permutation maps new index to old index.
void solveLdl(std::span<double> b, std::span<double> work, const LdlFactor& factor,
              std::span<const std::int32_t> permutation);

// factorizeLdl with every matrix value read as (value, 0) and all arithmetic
// in double-double. A pivot is zero when both of its parts are 0 (a
// non-finite one fails as well); it is positive when hi > 0, or hi = 0 and
// lo > 0.
std::int32_t factorizeLdlExtended(const CompressedColumnMatrix& upper,
                                  std::span<const std::int32_t> parent,
                                  std::span<const std::int32_t> columnCounts,
                                  LdlExtendedFactor& factor, const LdlStopPredicate& stop = {});

// x := L^{-1} x in double-double (x has length n, already permuted).
void forwardSolveExtended(const LdlExtendedFactor& factor, std::span<DoubleDouble> x);

// x := L^{-T} x in double-double.
void backwardSolveExtended(const LdlExtendedFactor& factor, std::span<DoubleDouble> x);

}  // namespace vorlan
