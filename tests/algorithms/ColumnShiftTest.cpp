// The far columns' shift before a branch-and-cut run: which columns move,
// by how much, and the exact sides and objective constant of the shifted
// model; and, through the facade, the remainder row that CLP's rounding at
// 7.3e9 lost, solved to its optimum with its point and bound in the
// model's terms.
#include "algorithms/mipsolver/ColumnShift.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "algorithms/mipsolver/MipSolver.h"

namespace vorlan::mipsolver {
namespace column_shift_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A column-major model to shift.
struct Model {
  std::vector<double> columnLower;
  std::vector<double> columnUpper;
  std::vector<std::uint8_t> integer;
  std::vector<double> costs;
  std::vector<double> rowLower;
  std::vector<double> rowUpper;
  std::vector<std::int64_t> starts;
  std::vector<std::int32_t> lengths;
  std::vector<std::int32_t> rows;
  std::vector<double> elements;

  void column(double lower, double upper, bool isInteger, double cost,
              const std::vector<std::pair<std::int32_t, double>>& entries) {
    columnLower.push_back(lower);
    columnUpper.push_back(upper);
    integer.push_back(isInteger ? 1 : 0);
    costs.push_back(cost);
    starts.push_back(static_cast<std::int64_t>(rows.size()));
    lengths.push_back(static_cast<std::int32_t>(entries.size()));
    for (const auto& [row, a] : entries) {
      rows.push_back(row);
      elements.push_back(a);
    }
  }
  ColumnShift shift() const {
    ShiftInput in;
    in.columnLower = columnLower;
    in.columnUpper = columnUpper;
    in.integer = integer;
    in.costs = costs;
    in.rowLower = rowLower;
    in.rowUpper = rowUpper;
    in.starts = starts;
    in.lengths = lengths;
    in.rowIndices = rows;
    in.elements = elements;
    return shiftFarColumns(in);
  }
};

// The remainder row of the sample: s - r - 6 q = 0 with s in
// [-7331967791, -7331967785] (continuous), r in [-5, 0] and q in
// [-1221994631, -1221994630], minimize r.
Model remainderRow() {
  Model m;
  m.rowLower = {0.0};
  m.rowUpper = {0.0};
  m.column(-7331967791.0, -7331967785.0, false, 0.0, {{0, 1.0}});
  m.column(-5.0, 0.0, true, 1.0, {{0, -1.0}});
  m.column(-1221994631.0, -1221994630.0, true, 0.0, {{0, -6.0}});
  return m;
}

TEST(ColumnShiftTest, FarNarrowColumnsMoveToTheirLowerBoundsAndTheRowSidesMoveExactly) {
  const ColumnShift shift = remainderRow().shift();
  ASSERT_TRUE(shift.active());
  EXPECT_EQ(shift.shiftedColumns, 2);
  EXPECT_EQ(shift.offsets, (std::vector<double>{-7331967791.0, 0.0, -1221994631.0}));
  EXPECT_EQ(shift.columnLower, (std::vector<double>{0.0, -5.0, 0.0}));
  EXPECT_EQ(shift.columnUpper, (std::vector<double>{6.0, 0.0, 1.0}));
  // 0 - (-7331967791 - 6 (-1221994631)) = 7331967791 - 7331967786.
  EXPECT_EQ(shift.rowLower, (std::vector<double>{5.0}));
  EXPECT_EQ(shift.rowUpper, (std::vector<double>{5.0}));
  EXPECT_EQ(shift.objectiveShift, 0.0);
  const std::vector<double> point = {-7331967791.0, -5.0, -1221994631.0};
  std::vector<double> moved(3);
  std::vector<double> back(3);
  shift.toShifted(point.data(), moved.data());
  EXPECT_EQ(moved, (std::vector<double>{0.0, -5.0, 0.0}));
  shift.toModel(moved.data(), back.data());
  EXPECT_EQ(back, point);
}

// Columns near 0, wide ones, unbounded ones and integer columns whose range
// holds no integer stay as they are; an integer column's fractional lower
// bound is rounded up to the integer it shifts by.
TEST(ColumnShiftTest, OnlyFarColumnsOfASmallSpanMove) {
  Model m;
  m.rowLower = {-kInf};
  m.rowUpper = {1e13};
  m.column(1000.0, 1004.0, true, 0.0, {{0, 1.0}});                 // near 0
  m.column(-3e9, 3e9, true, 0.0, {{0, 1.0}});                      // wide
  m.column(5e9, kInf, false, 0.0, {{0, 1.0}});                     // no upper bound
  m.column(4294967296.5, 4294967296.75, true, 0.0, {{0, 1.0}});    // no integer
  m.column(4294967296.5, 4294967299.0, true, 0.0, {{0, 1.0}});     // rounded up
  m.column(2e9, 2e9 + 1e6, false, 0.0, {{0, 1.0}});                // span 5e-4 of it
  m.column(2e9, 2e9 + 2e6, false, 0.0, {{0, 1.0}});                // span 1e-3: too wide
  const ColumnShift shift = m.shift();
  ASSERT_TRUE(shift.active());
  EXPECT_EQ(shift.offsets, (std::vector<double>{0.0, 0.0, 0.0, 0.0, 4294967297.0, 2e9, 0.0}));
  EXPECT_EQ(shift.columnUpper[5], 1e6);
  EXPECT_EQ(shift.columnLower[4], -0.5);
  EXPECT_EQ(shift.columnUpper[4], 2.0);
  EXPECT_EQ(shift.rowLower[0], -kInf);
  EXPECT_EQ(shift.rowUpper[0], 1e13 - 4294967297.0 - 2e9);
}

// Where a shifted side would not be one double, the shifts of that row's
// columns are dropped and its sides stay; the other rows keep theirs.
TEST(ColumnShiftTest, ARowWhoseShiftedSideWouldRoundKeepsItsColumnsInPlace) {
  Model m;
  m.rowLower = {0.1, 3.0};
  m.rowUpper = {0.1, 3.0};
  // Row 0: 0.1 - 3 * 2^40 is not a double; row 1: 3 - 5e9 is.
  m.column(1099511627776.0, 1099511627779.0, true, 0.0, {{0, 3.0}});
  m.column(5e9, 5e9 + 4.0, true, 0.0, {{1, 1.0}});
  const ColumnShift shift = m.shift();
  ASSERT_TRUE(shift.active());
  EXPECT_EQ(shift.offsets, (std::vector<double>{0.0, 5e9}));
  EXPECT_EQ(shift.rowLower, (std::vector<double>{0.1, 3.0 - 5e9}));
  EXPECT_EQ(shift.columnLower, (std::vector<double>{1099511627776.0, 0.0}));

  // A dropped shift may leave another row inexact: the passes settle.
  // Here row 1, x0 + x1 = 0.1, is exact with both shifts (their offsets
  // cancel) and not with x1's alone.
  Model chain;
  chain.rowLower = {0.1, 0.1};
  chain.rowUpper = {0.1, 0.1};
  chain.column(1099511627776.0, 1099511627777.0, true, 0.0, {{0, 3.0}, {1, 1.0}});
  chain.column(-1099511627776.0, -1099511627775.0, true, 0.0, {{1, 1.0}});
  EXPECT_FALSE(chain.shift().active());
}

// The objective's constant is exact, or the objective's columns stay.
TEST(ColumnShiftTest, TheObjectiveConstantIsExactOrItsColumnsStay) {
  Model m;
  m.rowLower = {-kInf};
  m.rowUpper = {kInf};
  m.column(-3037000500.0, -3037000498.0, true, 7.0, {{0, 1.0}});
  ColumnShift shift = m.shift();
  ASSERT_TRUE(shift.active());
  EXPECT_EQ(shift.objectiveShift, 7.0 * -3037000500.0);

  Model inexact;
  inexact.rowLower = {-kInf};
  inexact.rowUpper = {kInf};
  // 0.1 times 2^40 + 1 is not a double (0.1's 53 bits and 41 more).
  inexact.column(1099511627777.0, 1099511627778.0, true, 0.1, {{0, 1.0}});
  EXPECT_FALSE(inexact.shift().active());
}

// exactShiftedSide against sums of integers taken in 128 bits: the value
// is found where it is one double and refused where it is not.
TEST(ColumnShiftTest, ShiftedSidesAreExactOrRefused) {
  std::mt19937_64 random(20270104);
  int heldCount = 0;
  int refusedCount = 0;
  for (int k = 0; k < 2000; ++k) {
    const int terms = 1 + static_cast<int>(random() % 4);
    std::vector<double> a;
    std::vector<double> b;
    __int128 exact = static_cast<__int128>(static_cast<std::int64_t>(random() % 2000001) - 1000000);
    const double side = static_cast<double>(static_cast<std::int64_t>(exact));
    for (int t = 0; t < terms; ++t) {
      const auto coefficient = static_cast<std::int64_t>(random() % 2001) - 1000;
      const auto value = static_cast<std::int64_t>(random() % (std::int64_t{1} << (20 + random() % 34))) *
                         ((random() & 1) != 0 ? 1 : -1);
      a.push_back(static_cast<double>(coefficient));
      b.push_back(static_cast<double>(value));
      exact -= static_cast<__int128>(coefficient) * value;
    }
    double out = 0.0;
    const bool held = exactShiftedSide(side, a, b, out);
    const auto rounded = static_cast<double>(exact);
    const bool representable = static_cast<__int128>(rounded) == exact;
    EXPECT_EQ(held, representable) << "case " << k;
    ++(held ? heldCount : refusedCount);
    if (held) {
      EXPECT_TRUE(static_cast<__int128>(out) == exact) << "case " << k << ": " << out;
    }
  }
  // Both outcomes are drawn often.
  EXPECT_GT(heldCount, 200);
  EXPECT_GT(refusedCount, 200);
}

// Through the facade: minimize r under s - r - 6 q = 0 and s = x + k, x
// an integer of [-7331967791, -7331967785] (s continuous), r an integer of
// [-5, 5], q an integer: the optimum -5 at x = -7331967791, the point and
// the bound in the model's terms, on 1 and 4 threads.
TEST(ColumnShiftTest, TheFacadeSolvesTheFarRemainderRowToItsOptimum) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    MipSolver facade;
    facade.setIntParameter(kParamLogging, 0);
    facade.setIntParameter(kParamThreads, threads);
    facade.addVariables(4);
    facade.addConstraints(2);
    const double lower[] = {-7331967791.0, -7331967791.0, -5.0, -1221994632.0};
    const double upper[] = {-7331967785.0, -7331967785.0, 5.0, -1221994629.0};
    const Integrality kinds[] = {Integrality::Integer, Integrality::Continuous, Integrality::Integer,
                                 Integrality::Integer};
    for (std::int32_t j = 0; j < 4; ++j) {
      facade.setVariableKind(j, BoundKind::Ranged);
      facade.setVariableLower(j, lower[j]);
      facade.setVariableUpper(j, upper[j]);
      facade.setVariableIntegrality(j, kinds[j]);
    }
    facade.setObjectiveCoefficient(2, 1.0);
    facade.setObjectiveOffset(3.0);
    // s - x = 0; s - r - 6 q = 0.
    facade.setConstraintKind(0, BoundKind::Fixed);
    facade.setConstraintLower(0, 0.0);
    facade.setConstraintUpper(0, 0.0);
    facade.setCoefficient(0, 1, 1.0);
    facade.setCoefficient(0, 0, -1.0);
    facade.setConstraintKind(1, BoundKind::Fixed);
    facade.setConstraintLower(1, 0.0);
    facade.setConstraintUpper(1, 0.0);
    facade.setCoefficient(1, 1, 1.0);
    facade.setCoefficient(1, 2, -1.0);
    facade.setCoefficient(1, 3, -6.0);
    facade.Optimize();
    ASSERT_EQ(facade.getStatus(), SolveStatus::Optimal);
    EXPECT_EQ(facade.getObjectiveValue(), -2.0);
    EXPECT_LE(facade.getDualBound(), -2.0);
    EXPECT_GE(facade.getDualBound(), -2.0 - 1e-6);
    EXPECT_EQ(std::round(facade.getVariableValue(0)), -7331967791.0);
    EXPECT_NEAR(facade.getVariableValue(1), -7331967791.0, 1e-5);
    EXPECT_EQ(std::round(facade.getVariableValue(2)), -5.0);
    EXPECT_EQ(std::round(facade.getVariableValue(3)), -1221994631.0);
    EXPECT_NEAR(facade.getConstraintValue(1), 0.0, 1e-5);
  }
}

}  // namespace column_shift_test
}  // namespace vorlan::mipsolver
