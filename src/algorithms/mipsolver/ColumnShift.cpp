/*
 * Moves columns whose narrow range lies far from zero close to it, by subtracting an offset from
 * each, and rewrites the row sides, column bounds and objective constant to match. A shift stands
 * only when every rewritten number is held exactly by one double. shiftFarColumns picks
 * candidates, then makes passes over the rows, taking the offsets away from columns in rows that
 * would round, until a pass drops nothing. ColumnShift's two conversions then carry points between
 * the shifted and the model's columns.
 */
#include "algorithms/mipsolver/ColumnShift.h"

#include <cmath>
#include <cstddef>

namespace vorlan::mipsolver {
namespace {

// Passes of dropping the shifts of rows whose sides would round: each pass
// drops at least one, and a model whose shifts are still not settled after
// these goes to the library as it is.
constexpr int kShiftPasses = 8;

// Gives the rounded sum and its rounding error, so that a + b equals sum + error exactly unless
// the sum overflows; neither argument has to be the larger. For 2^53 and 1, sum is 2^53 and error
// is 1. The order of operations matters: compiler options that reassociate floating-point
// arithmetic would reduce the error to zero.
void twoSum(double a, double b, double& sum, double& error) noexcept {
  sum = a + b;
  const double bVirtual = sum - a;
  error = (a - (sum - bVirtual)) + (b - bVirtual);
}

// A sum held exactly as a nonoverlapping expansion (its parts in
// increasing magnitude, zeros dropped), grown one double at a time.
class ExactSum {
public:
  // Carries x upwards through the parts, leaving each rounding error behind as a part. Adding 1 to
  // {2^53} gives {1, 2^53}; adding -2^53 then leaves {1}. A value that is not finite marks the sum
  // as failed for good.
  void add(double x) {
    if (!std::isfinite(x)) {
      finite_ = false;
      return;
    }
    double running = x;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      double sum = 0.0;
      double error = 0.0;
      twoSum(running, parts_[i], sum, error);
      if (!std::isfinite(sum)) {
        finite_ = false;
        return;
      }
      // At most one part is written for each part read, so the unread ones stay intact.
      if (error != 0.0) parts_[kept++] = error;
      running = sum;
    }
    parts_.resize(kept);
    if (running != 0.0) parts_.push_back(running);
  }
  void addProduct(double a, double b) {
    const double product = a * b;
    if (!std::isfinite(product)) {
      finite_ = false;
      return;
    }
    add(product);
    // The fused operation rounds once, so short of underflow it returns exactly what the product
    // lost to rounding.
    add(std::fma(a, b, -product));
  }
  // The sum when one double holds it: a nonoverlapping expansion is zero
  // only when every part is.
  bool exact(double& out) const {
    if (!finite_) return false;
    double value = 0.0;
    for (const double part : parts_) value += part;
    // Subtracting the rounded value from a copy shows whether rounding lost anything. For {1,
    // 2^53} value is 2^53, the part 1 remains and the answer is false, with out untouched.
    ExactSum rest = *this;
    rest.add(-value);
    if (!rest.finite_ || !rest.parts_.empty()) return false;
    out = value;
    return true;
  }

private:
  std::vector<double> parts_;
  bool finite_ = true;
};

bool exactDifference(double a, double b, double& out) noexcept {
  double error = 0.0;
  twoSum(a, -b, out, error);
  return std::isfinite(out) && error == 0.0;
}

}  // namespace

// A zero offset marks an unshifted column, whose value is copied bit for bit. Both arrays need one
// entry per offset and may be the same array.
void ColumnShift::toModel(const double* shifted, double* out) const {
  for (std::size_t j = 0; j < offsets.size(); ++j) out[j] = offsets[j] == 0.0 ? shifted[j] : shifted[j] + offsets[j];
}

void ColumnShift::toShifted(const double* values, double* out) const {
  for (std::size_t j = 0; j < offsets.size(); ++j) out[j] = offsets[j] == 0.0 ? values[j] : values[j] - offsets[j];
}

// Computes side minus the sum of a[k] * b[k]. A side of 2000010 with coefficient 2 and offset
// 1000000 becomes 10. On failure out keeps its old value.
bool exactShiftedSide(double side, std::span<const double> a, std::span<const double> b, double& out) {
  ExactSum sum;
  sum.add(side);
  for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) sum.addProduct(-a[k], b[k]);
  return sum.exact(out);
}

// The matrix comes by columns: column j's entries are the lengths[j] positions from starts[j] on,
// with row indices below the number of rows. When nothing is shifted, the offsets are all zero and
// the vectors of sides and bounds are not filled.
ColumnShift shiftFarColumns(const ShiftInput& in) {
  const std::size_t n = in.columnLower.size();
  const std::size_t m = in.rowLower.size();
  ColumnShift shift;
  shift.offsets.assign(n, 0.0);
  // NaN fails this comparison and so counts as not finite.
  const auto finite = [&](double v) { return std::fabs(v) < in.infinite; };
  std::size_t candidates = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const double lower = in.columnLower[j];
    const double upper = in.columnUpper[j];
    if (!finite(lower) || !finite(upper) || !(upper >= lower) || !(std::fabs(lower) >= kFarColumn)) continue;
    if (!(upper - lower <= kFarSpanShare * std::fabs(lower))) continue;
    const bool integer = j < in.integer.size() && in.integer[j] != 0;
    // An integer column needs a whole offset to stay integer: bounds [1000000.5, 1000004] give
    // offset 1000001 and shifted bounds [-0.5, 3].
    const double offset = integer ? std::ceil(lower) : lower;
    double shiftedLower = 0.0;
    double shiftedUpper = 0.0;
    // The offset passes the upper bound when an integer column has no whole number in its range;
    // such a column stays as it is.
    if (offset > upper || !exactDifference(lower, offset, shiftedLower) ||
        !exactDifference(upper, offset, shiftedUpper)) {
      continue;
    }
    shift.offsets[j] = offset;
    ++candidates;
  }
  if (candidates == 0) return shift;

  // The shifted columns' entries by row.
  std::vector<std::size_t> rowStart(m + 1, 0);
  std::vector<std::int32_t> termColumn;
  std::vector<double> termCoefficient;
  std::vector<double> termOffset;
  std::vector<double> lowerOut(in.rowLower.begin(), in.rowLower.end());
  std::vector<double> upperOut(in.rowUpper.begin(), in.rowUpper.end());
  double objectiveShift = 0.0;
  bool settled = false;
  // Dropping an offset changes the sums of every other row its column appears in, so each pass
  // rebuilds the terms and checks all rows again.
  for (int pass = 0; pass < kShiftPasses && !settled; ++pass) {
    std::fill(rowStart.begin(), rowStart.end(), 0);
    for (std::size_t j = 0; j < n; ++j) {
      if (shift.offsets[j] == 0.0) continue;
      const auto begin = static_cast<std::size_t>(in.starts[j]);
      const auto end = begin + static_cast<std::size_t>(in.lengths[j]);
      // Counting one slot ahead lets the running sum turn counts into starts: row counts 2, 0, 3
      // give {0, 2, 2, 5}.
      for (std::size_t k = begin; k < end; ++k) ++rowStart[static_cast<std::size_t>(in.rowIndices[k]) + 1];
    }
    for (std::size_t i = 0; i < m; ++i) rowStart[i + 1] += rowStart[i];
    termColumn.assign(rowStart[m], 0);
    termCoefficient.assign(rowStart[m], 0.0);
    termOffset.assign(rowStart[m], 0.0);
    // A separate write cursor per row, because rowStart is still needed to delimit the rows below.
    std::vector<std::size_t> fill(rowStart.begin(), rowStart.end() - 1);
    for (std::size_t j = 0; j < n; ++j) {
      if (shift.offsets[j] == 0.0) continue;
      const auto begin = static_cast<std::size_t>(in.starts[j]);
      const auto end = begin + static_cast<std::size_t>(in.lengths[j]);
      for (std::size_t k = begin; k < end; ++k) {
        const std::size_t at = fill[static_cast<std::size_t>(in.rowIndices[k])]++;
        termColumn[at] = static_cast<std::int32_t>(j);
        termCoefficient[at] = in.elements[k];
        termOffset[at] = shift.offsets[j];
      }
    }
    std::vector<std::size_t> dropped;
    for (std::size_t i = 0; i < m; ++i) {
      const std::size_t begin = rowStart[i];
      const std::size_t count = rowStart[i + 1] - begin;
      // Discards what an earlier pass wrote; rows without shifted columns and infinite sides keep
      // these values.
      lowerOut[i] = in.rowLower[i];
      upperOut[i] = in.rowUpper[i];
      if (count == 0) continue;
      const std::span<const double> a(termCoefficient.data() + begin, count);
      const std::span<const double> o(termOffset.data() + begin, count);
      const bool lowerHeld = !finite(in.rowLower[i]) || exactShiftedSide(in.rowLower[i], a, o, lowerOut[i]);
      const bool upperHeld = !finite(in.rowUpper[i]) || exactShiftedSide(in.rowUpper[i], a, o, upperOut[i]);
      if (!lowerHeld || !upperHeld) dropped.push_back(i);
    }
    // Offsets are cleared after all rows were checked, so every row of a pass is judged against
    // the same offsets.
    for (const std::size_t i : dropped) {
      for (std::size_t k = rowStart[i]; k < rowStart[i + 1]; ++k) shift.offsets[static_cast<std::size_t>(termColumn[k])] = 0.0;
    }
    // The objective's constant, held exactly too.
    std::vector<double> costs;
    std::vector<double> offsets;
    for (std::size_t j = 0; j < n && j < in.costs.size(); ++j) {
      if (shift.offsets[j] == 0.0 || in.costs[j] == 0.0) continue;
      costs.push_back(in.costs[j]);
      offsets.push_back(shift.offsets[j]);
    }
    double negated = 0.0;
    // With side 0 the result is minus the constant, hence the sign change below: cost 3 and offset
    // 1000000 give -3000000, then 3000000.
    if (!exactShiftedSide(0.0, costs, offsets, negated)) {
      for (std::size_t j = 0; j < n && j < in.costs.size(); ++j) {
        if (in.costs[j] != 0.0) shift.offsets[j] = 0.0;
      }
      // Here m is no row, just a mark that the pass changed offsets; the loop over dropped rows
      // has already run.
      dropped.push_back(m);
    }
    objectiveShift = -negated;
    // A pass that dropped nothing computed its sides and constant from the final offsets, so they
    // belong together.
    settled = dropped.empty();
  }
  std::int32_t shifted = 0;
  for (const double offset : shift.offsets) shifted += offset != 0.0 ? 1 : 0;
  // Sides from an unsettled pass may not match the offsets, so the whole shift is given up.
  if (!settled || shifted == 0) {
    shift.offsets.assign(n, 0.0);
    return shift;
  }
  shift.shiftedColumns = shifted;
  shift.objectiveShift = objectiveShift;
  shift.rowLower = std::move(lowerOut);
  shift.rowUpper = std::move(upperOut);
  shift.columnLower.assign(in.columnLower.begin(), in.columnLower.end());
  shift.columnUpper.assign(in.columnUpper.begin(), in.columnUpper.end());
  for (std::size_t j = 0; j < n; ++j) {
    if (shift.offsets[j] == 0.0) continue;
    // These subtractions do not round: exactDifference accepted the same operands when the offset
    // was chosen.
    shift.columnLower[j] -= shift.offsets[j];
    shift.columnUpper[j] -= shift.offsets[j];
  }
  return shift;
}

}  // namespace vorlan::mipsolver
