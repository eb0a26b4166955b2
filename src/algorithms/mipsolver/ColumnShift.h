// The shift of far columns before a branch-and-cut run.
//
// CLP holds a row to an absolute primal tolerance of about 1e-7 and adds
// its terms in doubles: on a row whose activity is near 7.3e9, where one
// double is 9.5e-7 wide, its own rounding passes that tolerance. The row
// s - r - 6 q = 0 of the remainder of a sum s in [-7331967791,
// -7331967785] with the quotient q in [-1221994631, -1221994630] and r in
// [-5, -4] was found "primal infeasible" on a node's resolve, the node of
// r = -5 was lost, and CBC ended "optimal" at -4 where -5 holds.
//
// A column whose finite bounds lie far from 0 within a span much smaller
// than their magnitude goes to the library as x = o + x': o is its lower
// bound (rounded up to an integer for an integer column), and CLP works on
// x' in [0, span], on values of the size of the span. Each row's sides
// move by the sum of a_j o_j over its shifted columns, the objective by
// the sum of c_j o_j; both are computed exactly (error-free products and
// sums) and a shift is kept only where every side it moves, and the
// objective's constant, are again held exactly by one double: the shifted
// model holds exactly the points of the model, moved by o. Where a side
// would round, the shifts of that row's columns are dropped (nothing is
// widened). Points go back as o + x', forth as x - o.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vorlan::mipsolver {

// The model's columns, rows (column-major matrix) and costs as the
// library holds them; a bound of magnitude `infinite` or more is none.
struct ShiftInput {
  std::span<const double> columnLower;
  std::span<const double> columnUpper;
  std::span<const std::uint8_t> integer;  // 1 for an integer column
  std::span<const double> costs;
  std::span<const double> rowLower;
  std::span<const double> rowUpper;
  // Column j's entries are starts[j] .. starts[j] + lengths[j] of
  // rowIndices and elements.
  std::span<const std::int64_t> starts;
  std::span<const std::int32_t> lengths;
  std::span<const std::int32_t> rowIndices;
  std::span<const double> elements;
  double infinite = 1e30;
};

struct ColumnShift {
  // o_j for each column, 0 where it is not shifted.
  std::vector<double> offsets;
  // The shifted model's bounds and row sides (valid when active()).
  std::vector<double> columnLower;
  std::vector<double> columnUpper;
  std::vector<double> rowLower;
  std::vector<double> rowUpper;
  // The exact sum of c_j o_j: the shifted objective plus it is the
  // objective.
  double objectiveShift = 0.0;
  std::int32_t shiftedColumns = 0;

  bool active() const noexcept { return shiftedColumns > 0; }
  // x = o + x' and x' = x - o over all columns.
  void toModel(const double* shifted, double* out) const;
  void toShifted(const double* values, double* out) const;
};

// The least magnitude of a shifted column's lower bound, and the largest
// share of it its span may take.
inline constexpr double kFarColumn = 1048576.0;  // 2^20
inline constexpr double kFarSpanShare = 1.0 / 1024.0;

// The shift of the model's far columns (none shifted when no column is
// far, or when no far column's shift keeps every side it moves exact).
ColumnShift shiftFarColumns(const ShiftInput& input);

// side - sum a[k] b[k] when that value is one double, else false: the sum
// is taken exactly (products split by fma, sums in an expansion).
bool exactShiftedSide(double side, std::span<const double> a, std::span<const double> b, double& out);

}  // namespace vorlan::mipsolver
