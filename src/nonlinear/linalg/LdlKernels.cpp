// The symbolic and numeric kernels of the sparse LDL^T factorization.
//
// The numeric factorization is up-looking: row k of L is the solution of a
// sparse triangular system whose nonzero pattern is the set of nodes reached
// by walking the elimination tree from the row indices of column k of the
// upper triangle (Liu, "The role of elimination trees in sparse
// factorization", SIMAX 11, 1990). The counts of the columns of L are known
// in advance, so each column of L is filled in place and row indices come out
// sorted. The extended-precision variant runs the same steps on double-double
// pairs; the double kernel is the hot one and keeps its inner loops unrolled.
#include "nonlinear/linalg/LdlKernels.h"

#include <amd.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace vorlan {
// Named inside the anonymous namespace so that a unity batch merging this
// file with others cannot clash on helper names.
namespace {
namespace ldlkernels {

// Counted in columns: eliminationTree polls when k + 1 is a multiple of this, so an order below
// 1000 is analysed without polling.
constexpr std::int32_t kTreeStopInterval = 1000;
// Counted in column updates, not arithmetic operations, so the time between two polls grows with
// the length of the columns of L.
constexpr std::int64_t kUpdateStopInterval = 100000;

bool stopRequested(const LdlStopPredicate& stop) { return stop && stop(); }

std::int32_t orderOf(const CompressedColumnMatrix& a) { return a.nbCols; }

// The column starts of L from the column counts.
template <class Factor>
void sizeFactor(Factor& factor, std::int32_t n, std::span<const std::int32_t> columnCounts) {
  // Counts {2, 1, 0} give starts {0, 2, 3, 3}. The 32-bit running sum relies on eliminationTree
  // having rejected totals beyond the int32 range.
  factor.columnStarts.assign(static_cast<std::size_t>(n) + 1, 0);
  for (std::int32_t k = 0; k < n; ++k) {
    factor.columnStarts[k + 1] = factor.columnStarts[k] + columnCounts[k];
  }
  const std::size_t total = static_cast<std::size_t>(factor.columnStarts[n]);
  // When a factor is reused, resize may keep entries of the previous factorization. That is
  // harmless because factorize writes each slot before reading it.
  factor.rowIndices.resize(total);
  factor.values.resize(total);
  factor.diagonal.assign(static_cast<std::size_t>(n), {});
  factor.inverseDiagonal.assign(static_cast<std::size_t>(n), {});
}

// The work of one column of the up-looking factorization: scatters column k
// into y (the diagonal into d) and writes the pattern of row k of L into
// pattern[top .. n-1] in topological order. Returns top.
template <class Value>
std::int32_t scatterAndReach(const CompressedColumnMatrix& a, std::span<const std::int32_t> parent,
                             std::int32_t k, std::vector<Value>& y, Value& d,
                             std::vector<std::int32_t>& flag, std::vector<std::int32_t>& pattern) {
  const std::int32_t n = orderOf(a);
  std::int32_t top = n;
  // Marking k itself ends each walk below, since every path from a row index of column k leads up
  // to k. Flags hold the column number, so they need no reset between columns.
  flag[k] = k;
  for (std::int32_t p = a.columnStarts[k]; p < a.columnStarts[k + 1]; ++p) {
    std::int32_t i = a.rowIndices[p];
    if (i > k) continue;  // not part of the upper triangle
    if (i == k) {
      // Repeated entries add up here and in y, so d and y must be zero on entry; factorize clears
      // both.
      d += Value{a.values[p]};
      continue;
    }
    y[i] += Value{a.values[p]};
    std::int32_t length = 0;
    // Climbs until a node already collected for this k, so each node enters the pattern once even
    // when several paths share ancestors.
    for (; flag[i] != k; i = parent[i]) {
      assert(i >= 0 && i < k);
      pattern[length++] = i;
      flag[i] = k;
    }
    while (length > 0) pattern[--top] = pattern[--length];
  }
  return top;
}

// y[rows[p]] -= values[p] * yi over one column of L, unrolled by four.
void subtractColumn(const std::int32_t* rows, const double* values, std::int32_t count,
                    double yi, double* y) {
  std::int32_t p = 0;
  for (; p + 4 <= count; p += 4) {
    y[rows[p]] -= values[p] * yi;
    y[rows[p + 1]] -= values[p + 1] * yi;
    y[rows[p + 2]] -= values[p + 2] * yi;
    y[rows[p + 3]] -= values[p + 3] * yi;
  }
  for (; p < count; ++p) y[rows[p]] -= values[p] * yi;
}

// The sum of values[p] * x[rows[p]] over one column of L, unrolled by four.
double columnDot(const std::int32_t* rows, const double* values, std::int32_t count,
                 const double* x) {
  // Four independent partial sums are combined at the end, so rounding can differ from a plain
  // left-to-right sum. With count 6, entries 4 and 5 both go to s0.
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  std::int32_t p = 0;
  for (; p + 4 <= count; p += 4) {
    s0 += values[p] * x[rows[p]];
    s1 += values[p + 1] * x[rows[p + 1]];
    s2 += values[p + 2] * x[rows[p + 2]];
    s3 += values[p + 3] * x[rows[p + 3]];
  }
  for (; p < count; ++p) s0 += values[p] * x[rows[p]];
  return (s0 + s1) + (s2 + s3);
}

// NaN compares unequal to zero, hence the separate finiteness test. A non-finite y[i] of the row
// also reaches d through l * yi, so testing the pivot alone catches it.
bool isZeroPivot(double d) { return d == 0.0 || !std::isfinite(d); }
bool isZeroPivot(const DoubleDouble& d) { return isZero(d) || !isFinite(d); }
bool isPositivePivot(double d) { return d > 0.0; }
bool isPositivePivot(const DoubleDouble& d) { return isPositive(d); }
double inverseOf(double d) { return 1.0 / d; }
DoubleDouble inverseOf(const DoubleDouble& d) { return reciprocal(d); }

void subtractColumn(const std::int32_t* rows, const DoubleDouble* values, std::int32_t count,
                    const DoubleDouble& yi, DoubleDouble* y) {
  for (std::int32_t p = 0; p < count; ++p) y[rows[p]] -= values[p] * yi;
}

// The up-looking factorization on either value type.
template <class Value, class Factor>
std::int32_t factorize(const CompressedColumnMatrix& a, std::span<const std::int32_t> parent,
                       std::span<const std::int32_t> columnCounts, Factor& factor,
                       const LdlStopPredicate& stop) {
  // Returns the number of positive pivots, -1 for a zero or non-finite pivot, or -3 when stopped.
  // After success no pivot is zero, so the negative ones number n minus the result.
  const std::int32_t n = orderOf(a);
  sizeFactor(factor, n, columnCounts);
  if (n == 0) return 0;
  std::vector<Value> y(static_cast<std::size_t>(n));
  std::vector<std::int32_t> flag(static_cast<std::size_t>(n), -1);
  std::vector<std::int32_t> pattern(static_cast<std::size_t>(n));
  // Entries written so far in each column of L. Rows are produced in increasing k, so appending at
  // this position keeps the row indices sorted.
  std::vector<std::int32_t> filled(static_cast<std::size_t>(n), 0);
  std::int32_t* li = factor.rowIndices.data();
  Value* lx = factor.values.data();
  std::int64_t updates = 0;
  std::int32_t positive = 0;
  for (std::int32_t k = 0; k < n; ++k) {
    Value& d = factor.diagonal[k];
    d = Value{};
    std::int32_t top = scatterAndReach(a, parent, k, y, d, flag, pattern);
    for (; top < n; ++top) {
      // The counter runs over the whole factorization, not per column, and advances only when a
      // predicate is set.
      if (stop && ++updates % kUpdateStopInterval == 0 && stop()) return -3;
      const std::int32_t i = pattern[top];
      const Value yi = y[i];
      // Restores the all-zero y that the next column's scatter expects.
      y[i] = Value{};
      const std::int32_t start = factor.columnStarts[i];
      // The topological order guarantees that yi has already received the updates of all its
      // descendants. Column i holds only rows below k at this point; the contribution to row k
      // itself goes into d below.
      subtractColumn(li + start, lx + start, filled[i], yi, y.data());
      // For the matrix with rows (4, 2) and (2, 3), k = 1 has yi = 2 and inverse pivot 0.25, so l
      // = 0.5 and d = 3 - 0.5 * 2 = 2.
      const Value l = yi * factor.inverseDiagonal[i];
      d -= l * yi;
      li[start + filled[i]] = k;
      lx[start + filled[i]] = l;
      ++filled[i];
    }
    // Without pivoting, even a nonsingular matrix can end here: rows (0, 1) and (1, 0) fail at k =
    // 0. The factor then stays partly filled and must not be used for solving.
    if (isZeroPivot(d)) return -1;
    factor.inverseDiagonal[k] = inverseOf(d);
    if (isPositivePivot(d)) ++positive;
  }
  return positive;
}

}  // namespace ldlkernels
}  // namespace

// Writes the old index of each new position into permutation. Returns 0, or 1 when AMD found
// unsorted or repeated row indices but still produced an ordering; -1 means out of memory, -2
// invalid input, -3 stopped.
std::int32_t fillReducingOrdering(const CompressedColumnMatrix& upper,
                                  std::vector<std::int32_t>& permutation,
                                  const LdlStopPredicate& stop) {
  static_assert(sizeof(int) == sizeof(std::int32_t), "AMD's int must be 32 bits wide");
  const std::int32_t n = ldlkernels::orderOf(upper);
  permutation.resize(static_cast<std::size_t>(n));
  double control[AMD_CONTROL];
  double info[AMD_INFO];
  amd_defaults(control);
  // AMD refuses null arrays even when they would hold nothing.
  const std::int32_t noRow = 0;
  std::int32_t noPosition = 0;
  const std::int32_t* rows = upper.rowIndices.empty() ? &noRow : upper.rowIndices.data();
  std::int32_t* order = permutation.empty() ? &noPosition : permutation.data();
  // The length is checked first because AMD reads n + 1 column starts without knowing the size of
  // the array.
  const int status = upper.columnStarts.size() == static_cast<std::size_t>(n) + 1
                         ? amd_order(n, upper.columnStarts.data(), rows, order, control, info)
                         : AMD_INVALID;
  std::int32_t result = -2;
  switch (status) {
    case AMD_OK: result = 0; break;
    case AMD_OK_BUT_JUMBLED: result = 1; break;
    case AMD_OUT_OF_MEMORY: result = -1; break;
    default: result = -2; break;
  }
  // The stop request is polled only once AMD has returned, and it takes precedence over any other
  // result, including an error.
  return ldlkernels::stopRequested(stop) ? -3 : result;
}

// Moves entry (i, j) to row min(a, b) and column max(a, b) of the new indices, so the result is
// again an upper triangle. With inverse permutation {2, 0, 1}, entry (0, 1) becomes (0, 2). Rows
// inside a column may come out unsorted, which the tree and the factorization accept. positionMap
// gives the new place of each value, or -1 for a dropped entry below the diagonal.
void permuteUpperTriangle(const CompressedColumnMatrix& upper,
                          std::span<const std::int32_t> inversePermutation,
                          CompressedColumnMatrix& permuted,
                          std::vector<std::int32_t>& positionMap) {
  const std::int32_t n = ldlkernels::orderOf(upper);
  const std::size_t count = upper.rowIndices.size();
  permuted.nbRows = n;
  permuted.nbCols = n;
  permuted.columnStarts.assign(static_cast<std::size_t>(n) + 1, 0);
  positionMap.assign(count, -1);
  auto targetColumn = [&](std::int32_t row, std::int32_t col) {
    return std::max(inversePermutation[row], inversePermutation[col]);
  };
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t p = upper.columnStarts[j]; p < upper.columnStarts[j + 1]; ++p) {
      const std::int32_t i = upper.rowIndices[p];
      // Counting one slot ahead lets the running sum below turn the counts into column starts in
      // place.
      if (i <= j) ++permuted.columnStarts[targetColumn(i, j) + 1];
    }
  }
  for (std::int32_t j = 0; j < n; ++j) permuted.columnStarts[j + 1] += permuted.columnStarts[j];
  const std::size_t kept = static_cast<std::size_t>(permuted.columnStarts[n]);
  permuted.rowIndices.resize(kept);
  permuted.values.resize(kept);
  // The next free position of each column; a copy, because columnStarts itself must stay intact.
  std::vector<std::int32_t> next(permuted.columnStarts.begin(), permuted.columnStarts.end() - 1);
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t p = upper.columnStarts[j]; p < upper.columnStarts[j + 1]; ++p) {
      const std::int32_t i = upper.rowIndices[p];
      if (i > j) continue;
      const std::int32_t a = inversePermutation[i];
      const std::int32_t b = inversePermutation[j];
      const std::int32_t q = next[std::max(a, b)]++;
      permuted.rowIndices[q] = std::min(a, b);
      permuted.values[q] = upper.values[p];
      positionMap[p] = q;
    }
  }
}

// Returns the number of entries of L below the diagonal, -1 for an empty column or an index
// outside the upper triangle, -2 when the total exceeds int32, or -3 when stopped.
std::int32_t eliminationTree(const CompressedColumnMatrix& upper,
                             std::vector<std::int32_t>& parent,
                             std::vector<std::int32_t>& columnCounts,
                             const LdlStopPredicate& stop) {
  const std::int32_t n = ldlkernels::orderOf(upper);
  parent.assign(static_cast<std::size_t>(n), -1);
  columnCounts.assign(static_cast<std::size_t>(n), 0);
  std::vector<std::int32_t> flag(static_cast<std::size_t>(n), -1);
  for (std::int32_t k = 0; k < n; ++k) {
    if ((k + 1) % ldlkernels::kTreeStopInterval == 0 && ldlkernels::stopRequested(stop)) return -3;
    flag[k] = k;
    const std::int32_t begin = upper.columnStarts[k];
    const std::int32_t end = upper.columnStarts[k + 1];
    // Such a column has neither a diagonal entry nor updates, so its pivot would be exactly zero.
    if (begin == end) return -1;
    for (std::int32_t p = begin; p < end; ++p) {
      std::int32_t i = upper.rowIndices[p];
      if (i > k || i < 0) return -1;
      // Each node newly reached from column k stands for one entry in row k of L. With
      // off-diagonal entries (0, 1) and (0, 2), k = 1 makes 1 the parent of 0; k = 2 then visits 0
      // and 1, giving counts {2, 1, 0}. The entry (1, 2) of L is fill.
      for (; flag[i] != k; i = parent[i]) {
        if (parent[i] == -1) parent[i] = k;
        ++columnCounts[i];
        flag[i] = k;
      }
    }
  }
  std::int64_t total = 0;
  for (std::int32_t c : columnCounts) total += c;
  if (total > std::numeric_limits<std::int32_t>::max()) return -2;
  return static_cast<std::int32_t>(total);
}

// parent and columnCounts must come from eliminationTree on this same pattern, because the columns
// of L are filled without bounds checks.
std::int32_t factorizeLdl(const CompressedColumnMatrix& upper,
                          std::span<const std::int32_t> parent,
                          std::span<const std::int32_t> columnCounts, LdlFactor& factor,
                          const LdlStopPredicate& stop) {
  return ldlkernels::factorize<double>(upper, parent, columnCounts, factor, stop);
}

std::int32_t factorizeLdlExtended(const CompressedColumnMatrix& upper,
                                  std::span<const std::int32_t> parent,
                                  std::span<const std::int32_t> columnCounts,
                                  LdlExtendedFactor& factor, const LdlStopPredicate& stop) {
  return ldlkernels::factorize<DoubleDouble>(upper, parent, columnCounts, factor, stop);
}

// Overwrites b with the solution, using the first n elements of work for the permuted vector.
void solveLdl(std::span<double> b, std::span<double> work, const LdlFactor& factor,
              std::span<const std::int32_t> permutation) {
  const std::int32_t n = static_cast<std::int32_t>(factor.diagonal.size());
  assert(b.size() >= static_cast<std::size_t>(n) && work.size() >= static_cast<std::size_t>(n));
  double* x = work.data();
  const std::int32_t* lp = factor.columnStarts.data();
  const std::int32_t* li = factor.rowIndices.data();
  const double* lx = factor.values.data();
  for (std::int32_t i = 0; i < n; ++i) x[i] = b[permutation[i]];
  for (std::int32_t j = 0; j < n; ++j) {
    // By the time column j is reached, all earlier columns have been subtracted, so x[j] is final.
    ldlkernels::subtractColumn(li + lp[j], lx + lp[j], lp[j + 1] - lp[j], x[j], x);
  }
  for (std::int32_t i = 0; i < n; ++i) x[i] *= factor.inverseDiagonal[i];
  // Runs downwards because column j of L refers only to rows above j in number, whose solution
  // values must be final first.
  for (std::int32_t j = n - 1; j >= 0; --j) {
    x[j] -= ldlkernels::columnDot(li + lp[j], lx + lp[j], lp[j + 1] - lp[j], x);
  }
  for (std::int32_t i = 0; i < n; ++i) b[permutation[i]] = x[i];
}

// Solves with L alone, in place and in the permuted order; the permutation and the scaling by the
// inverse diagonal are left to the caller.
void forwardSolveExtended(const LdlExtendedFactor& factor, std::span<DoubleDouble> x) {
  const std::int32_t n = static_cast<std::int32_t>(factor.diagonal.size());
  for (std::int32_t j = 0; j < n; ++j) {
    const DoubleDouble xj = x[j];
    for (std::int32_t p = factor.columnStarts[j]; p < factor.columnStarts[j + 1]; ++p) {
      x[factor.rowIndices[p]] -= factor.values[p] * xj;
    }
  }
}

// Solves with the transpose of L, in place; the diagonal scaling must already have been applied to
// x.
void backwardSolveExtended(const LdlExtendedFactor& factor, std::span<DoubleDouble> x) {
  const std::int32_t n = static_cast<std::int32_t>(factor.diagonal.size());
  for (std::int32_t j = n - 1; j >= 0; --j) {
    DoubleDouble xj = x[j];
    for (std::int32_t p = factor.columnStarts[j]; p < factor.columnStarts[j + 1]; ++p) {
      xj -= factor.values[p] * x[factor.rowIndices[p]];
    }
    x[j] = xj;
  }
}

}  // namespace vorlan
