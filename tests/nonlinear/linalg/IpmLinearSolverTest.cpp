/*
 * Exercises a sparse symmetric linear solver through small matrices held as upper-triangle
 * triplets. The builders make matrices with a known inertia, rounding behaviour or defect, and two
 * thin wrappers pass their raw arrays to the solver. Tests then read three things: the returned
 * status, the info record condensed by flags() into eight characters, and the state the solver
 * keeps between calls. That state is a cached pattern plus a current factor, either double or
 * extended, so several tests depend on the exact order of their calls. Output vectors are
 * prefilled with a marker value wherever a failing solve must leave them alone.
 */
#include "nonlinear/linalg/IpmLinearSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "nonlinear/hooks/StopCallback.h"

namespace vorlan {
namespace ipm_linear_solver_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A symmetric matrix as upper-triangle triplets.
struct Triplets {
  // Set by hand and not derived from the entries, so a test can give an order that has no entries
  // or does not fit them.
  std::int32_t n = 0;
  std::vector<std::int32_t> rows;
  std::vector<std::int32_t> cols;
  std::vector<double> values;

  // Checks neither range nor triangle, which lets the tests build malformed matrices. A repeated
  // position is appended as a separate triplet.
  void add(std::int32_t i, std::int32_t j, double v) {
    rows.push_back(i);
    cols.push_back(j);
    values.push_back(v);
  }
  // Counts triplets, not distinct positions: indefinite4() gives 9 although it fills only 8
  // positions.
  std::int64_t nnz() const { return static_cast<std::int64_t>(values.size()); }
};

// Entry k of d lands at (k, k) with n = d.size(), so for an unpermuted or permuted factorization
// alike the pivots are simply the given numbers.
Triplets diagonal(const std::vector<double>& d) {
  Triplets t;
  t.n = static_cast<std::int32_t>(d.size());
  for (std::size_t k = 0; k < d.size(); ++k) {
    t.add(static_cast<std::int32_t>(k), static_cast<std::int32_t>(k), d[k]);
  }
  return t;
}

// A well-conditioned indefinite 4 x 4 matrix with a repeated position.
Triplets indefinite4() {
  Triplets t;
  t.n = 4;
  // The order of these calls matters: other tests change entries by index, with values[0] at (0,
  // 0), values[1] at (0, 1), values[2] at (1, 1), values[4] at (2, 2) and values[7] the second (3,
  // 3) entry. Inserting or moving a line would make them alter a different entry.
  t.add(0, 0, 4);
  t.add(0, 1, 1);
  t.add(1, 1, -3);
  t.add(1, 2, 0.5);
  t.add(2, 2, 5);
  t.add(0, 3, 0.25);
  t.add(3, 3, -2);
  t.add(3, 3, -1);  // summed: -3
  t.add(2, 3, 1);
  return t;
}

// An ill-conditioned dense matrix whose double solve leaves a residual.
Triplets hilbertLike(std::int32_t n) {
  Triplets t;
  t.n = n;
  for (std::int32_t j = 0; j < n; ++j) {
    // Runs down each column to the diagonal and so stores n(n+1)/2 entries. For n = 2 these are 1,
    // 1/2 and 1/3; for n = 9 there are 45.
    for (std::int32_t i = 0; i <= j; ++i) t.add(i, j, 1.0 / (i + j + 1));
  }
  return t;
}

// Computes A x from the upper triangle alone; x must have t.n entries. Repeated positions need no
// special care because each triplet adds its own share.
std::vector<long double> product(const Triplets& t, const std::vector<double>& x) {
  std::vector<long double> q(static_cast<std::size_t>(t.n), 0.0L);
  for (std::size_t k = 0; k < t.values.size(); ++k) {
    const auto i = static_cast<std::size_t>(t.rows[k]);
    const auto j = static_cast<std::size_t>(t.cols[k]);
    q[i] += static_cast<long double>(t.values[k]) * x[j];
    // An off-diagonal triplet also stands for its mirror image. With value 1 at (0, 1) and x = (1,
    // -2), q[0] gains -2 and q[1] gains 1. Without the test i != j a diagonal entry would count
    // twice.
    if (i != j) q[j] += static_cast<long double>(t.values[k]) * x[i];
  }
  return q;
}

// max |A x - b| in extended precision.
double residual(const Triplets& t, const std::vector<double>& x, const std::vector<double>& b) {
  const std::vector<long double> q = product(t, x);
  long double worst = 0.0L;
  for (std::size_t k = 0; k < q.size(); ++k) worst = std::max(worst, std::fabs(q[k] - b[k]));
  return static_cast<double>(worst);
}

// Each sum is rounded to double only at the end. Where the sums are representable, x is the exact
// solution for the returned right-hand side; otherwise it is so only up to that rounding.
std::vector<double> rhsOf(const Triplets& t, const std::vector<double>& x) {
  const std::vector<long double> q = product(t, x);
  return std::vector<double>(q.begin(), q.end());
}

// Many callers pass a temporary matrix whose arrays die with the call, so a later solve has to
// hand over its triplets again.
std::int32_t factorize(IpmLinearSolver& solver, const Triplets& t, LinearSolverInfo* info,
                       const LinearSolverOptions& options) {
  return solver.factorize(t.nnz(), t.rows.data(), t.cols.data(), t.values.data(), t.n, info,
                          options);
}

// x must already have t.n entries, since only its data pointer is passed on and the solver cannot
// resize it.
std::int32_t solve(IpmLinearSolver& solver, const Triplets& t, const std::vector<double>& b,
                   std::vector<double>& x, LinearSolverInfo* info,
                   const LinearSolverOptions& options) {
  return solver.solve(t.nnz(), t.rows.data(), t.cols.data(), t.values.data(), t.n, b.data(),
                      x.data(), info, options);
}

// Options with the residual check on: a failed double factorization, or a double solution whose
// relative residual exceeds the tolerance, leads to an attempt with the extended factor.
LinearSolverOptions checked(double tolerance = 1e-14) {
  LinearSolverOptions o;
  o.checkResidual = true;
  o.computeInertia = true;
  o.computeResidual = true;
  o.residualTolerance = tolerance;
  return o;
}

// Leaves checkResidual at its default. The tests use this for runs that must stay with the double
// factor and report its failure directly.
LinearSolverOptions plain() {
  LinearSolverOptions o;
  o.computeInertia = true;
  o.computeResidual = true;
  return o;
}

// The flags of an info record as a string, for compact expectations.
std::string flags(const LinearSolverInfo& i) {
  std::string s;
  s += i.patternAnalysed ? 'A' : '-';
  s += i.patternReused ? 'P' : '-';
  s += i.factorizedDouble ? 'F' : '-';
  s += i.reusedDouble ? 'R' : '-';
  s += i.factorizedExtended ? 'E' : '-';
  s += i.reusedExtended ? 'X' : '-';
  s += i.solvedDouble ? 'd' : '-';
  s += i.solvedExtended ? 'e' : '-';
  return s;
}

// Three times -1 stands for an unknown inertia, either not requested or not available after a
// failure. The where text tells apart the cases of a loop when a count is wrong.
void expectInertia(const LinearSolverInfo& info, std::int32_t positive, std::int32_t negative,
                   std::int32_t zero, const std::string& where) {
  EXPECT_EQ(info.nbPositive, positive) << where;
  EXPECT_EQ(info.nbNegative, negative) << where;
  EXPECT_EQ(info.nbZero, zero) << where;
}

// The 2 x 2 matrix [[1, b], [b, fl(b^2)]] with b = 1 + 2^-30: its second
// pivot fl(b^2) - b*b rounds to exactly 0 in double but is -2^-60 in
// double-double. A (1, -1) = (-2^-30, -2^-30) exactly.
Triplets cancellingPivot() {
  const double b = 1.0 + std::ldexp(1.0, -30);
  Triplets t;
  t.n = 2;
  t.add(0, 0, 1.0);
  t.add(0, 1, b);
  t.add(1, 1, b * b);
  return t;
}

// A dimension of -1 marks the absence of a pattern, which keeps it distinct from a matrix of order
// 0.
TEST(IpmLinearSolverTest, FreshSolverHasNoFactorAndNoPattern) {
  IpmLinearSolver solver;
  EXPECT_FALSE(solver.hasDoubleFactor());
  EXPECT_FALSE(solver.hasExtendedFactor());
  EXPECT_EQ(solver.dimension(), -1);
  EXPECT_FALSE(solver.patternAnalysed());
  EXPECT_EQ(solver.factorEntryCount(), 0);
  EXPECT_FALSE(solver.stopped());
}

TEST(IpmLinearSolverTest, EmptyOrderSucceedsAndEmptyMatrixFails) {
  IpmLinearSolver solver;
  LinearSolverInfo info;
  // With n = 0 there is nothing to compute, yet both calls report success. No pattern is recorded
  // for it, so the dimension stays -1.
  Triplets empty;
  std::vector<double> b;
  std::vector<double> x;
  EXPECT_EQ(factorize(solver, empty, &info, checked()), kLinearSolverSuccess);
  EXPECT_EQ(solve(solver, empty, b, x, &info, checked()), kLinearSolverSuccess);
  EXPECT_EQ(solver.dimension(), -1);

  // Order 3 without a single entry is a numeric failure, unlike the missing diagonal in
  // AFailedAnalysisDropsTheCachedPattern, which is a symbolic one. The 7.0 in x must survive.
  Triplets noEntries;
  noEntries.n = 3;
  b.assign(3, 1.0);
  x.assign(3, 7.0);
  EXPECT_EQ(factorize(solver, noEntries, &info, checked()), kLinearSolverNumericFailure);
  EXPECT_EQ(solve(solver, noEntries, b, x, &info, checked()), kLinearSolverNumericFailure);
  EXPECT_EQ(x, std::vector<double>(3, 7.0));
  EXPECT_FALSE(solver.hasDoubleFactor());
}

TEST(IpmLinearSolverTest, EveryCallResetsTheInfoRecord) {
  IpmLinearSolver solver;
  LinearSolverInfo info;
  // Fills the record with values this call cannot produce, so that any field left over from before
  // would show up in the checks below.
  info.patternReused = info.reusedDouble = info.reusedExtended = info.solvedExtended = true;
  info.nbPositive = info.nbNegative = info.nbZero = 7;
  info.residual = LinearSolverResidual{3, 4};
  EXPECT_EQ(factorize(solver, indefinite4(), &info, LinearSolverOptions{}), kLinearSolverSuccess);
  EXPECT_EQ(flags(info), "A-F-----");
  expectInertia(info, -1, -1, -1, "no inertia asked");
  EXPECT_FALSE(info.residual.has_value());
  EXPECT_TRUE(solver.hasDoubleFactor());
  EXPECT_EQ(solver.dimension(), 4);
  EXPECT_TRUE(solver.patternAnalysed());
}

TEST(IpmLinearSolverTest, SolvesAnIndefiniteSystemWithRepeatedPositions) {
  const Triplets t = indefinite4();
  const std::vector<double> expected = {1, -2, 0.5, 3};
  // The product is exactly (2.75, 7.25, 4.5, -8.25), all representable in double, so the expected
  // vector is the true solution and any deviation comes from the solver.
  const std::vector<double> b = rhsOf(t, expected);
  IpmLinearSolver solver;
  LinearSolverInfo info;
  std::vector<double> x(4);
  ASSERT_EQ(solve(solver, t, b, x, &info, checked()), kLinearSolverSuccess);
  EXPECT_EQ(flags(info), "A-F---d-");
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(x[k], expected[k], 1e-14) << k;
  ASSERT_TRUE(info.residual.has_value());
  EXPECT_LE(info.residual->relative, 1e-14);
  EXPECT_LE(info.residual->absolute, 1e-13);
  expectInertia(info, 2, 2, 0, "indefinite4");

  // Without a residual measure the pair is reported infinite.
  LinearSolverOptions noMeasure = plain();
  noMeasure.computeResidual = false;
  ASSERT_EQ(solve(solver, t, b, x, &info, noMeasure), kLinearSolverSuccess);
  ASSERT_TRUE(info.residual.has_value());
  EXPECT_EQ(info.residual->absolute, kInf);
  EXPECT_EQ(info.residual->relative, kInf);
}

TEST(IpmLinearSolverTest, ZeroPivotFailsWithoutFallbackAndTriesTheExtendedFactor) {
  struct Case {
    const char* name;
    Triplets matrix;
    bool checkResidual;
    std::int32_t status;
    const char* flags;
    bool extendedFactor;
  };
  Triplets swap;  // [[0, 1], [1, 0]]: a zero pivot in any order, in any precision
  swap.n = 2;
  // The zeros are stored as explicit entries so that the pattern analysis succeeds and the failure
  // comes from the pivot. The leading 'A' in the expected flags depends on this.
  swap.add(0, 0, 0);
  swap.add(0, 1, 1);
  swap.add(1, 1, 0);
  const std::vector<Case> cases = {
      {"exact zero, no fallback", swap, false, kLinearSolverNumericFailure, "A-------", false},
      {"exact zero, fallback fails too", swap, true, kLinearSolverNumericFailure, "A-------", false},
      {"rounding zero, no fallback", cancellingPivot(), false, kLinearSolverNumericFailure, "A-------",
       false},
      {"rounding zero, extended factor", cancellingPivot(), true, kLinearSolverSuccess, "A---E---",
       true},
  };
  for (const Case& c : cases) {
    // A new solver for each case keeps a pattern or factor of the previous one from changing the
    // flags.
    IpmLinearSolver solver;
    LinearSolverInfo info;
    LinearSolverOptions options = checked();
    options.checkResidual = c.checkResidual;
    EXPECT_EQ(factorize(solver, c.matrix, &info, options), c.status) << c.name;
    EXPECT_EQ(flags(info), c.flags) << c.name;
    EXPECT_FALSE(solver.hasDoubleFactor()) << c.name;
    EXPECT_EQ(solver.hasExtendedFactor(), c.extendedFactor) << c.name;
    // Only failures are checked here; the inertia of the successful case follows with the solve
    // below.
    if (c.status != kLinearSolverSuccess) expectInertia(info, -1, -1, -1, c.name);
  }

  // The extended factor solves the cancelling system accurately: its
  // condition number is about 2^61.
  IpmLinearSolver solver;
  LinearSolverInfo info;
  const Triplets t = cancellingPivot();
  const double tiny = -std::ldexp(1.0, -30);
  const std::vector<double> b = {tiny, tiny};
  std::vector<double> x(2, 0.0);
  ASSERT_EQ(solve(solver, t, b, x, &info, checked()), kLinearSolverSuccess);
  EXPECT_EQ(flags(info), "A---E--e");
  // With a condition number near 2e18 a double solve, good to about 1e-16, could lose every digit.
  // Working to about 1e-32 leaves an error far below this bound.
  EXPECT_NEAR(x[0], 1.0, 1e-9);
  EXPECT_NEAR(x[1], -1.0, 1e-9);
  // The second pivot -2^-60 lies inside the zero band of the inertia.
  expectInertia(info, 1, 0, 1, "cancelling pivot");
  ASSERT_TRUE(info.residual.has_value());
  EXPECT_LE(info.residual->relative, 1e-25);

  // Without the fallback no solution is written.
  IpmLinearSolver strict;
  std::vector<double> untouched(2, 5.0);
  EXPECT_EQ(solve(strict, t, b, untouched, &info, plain()), kLinearSolverNumericFailure);
  EXPECT_EQ(untouched, std::vector<double>(2, 5.0));
}

TEST(IpmLinearSolverTest, SolvingTwiceReusesTheFactor) {
  const Triplets t = indefinite4();
  IpmLinearSolver solver;
  LinearSolverInfo info;
  const std::vector<double> b1 = {1, 2, 3, 4};
  const std::vector<double> b2 = {-1, 0, 2, 0.5};
  std::vector<double> x1(4);
  std::vector<double> x2(4);
  ASSERT_EQ(solve(solver, t, b1, x1, &info, checked()), kLinearSolverSuccess);
  EXPECT_EQ(flags(info), "A-F---d-");
  // Kept to show that the second solve leaves the size of the factor unchanged.
  const std::int64_t entries = solver.factorEntryCount();
  ASSERT_EQ(solve(solver, t, b2, x2, &info, checked()), kLinearSolverSuccess);
  EXPECT_EQ(flags(info), "-P-R--d-");
  expectInertia(info, 2, 2, 0, "reused");
  EXPECT_LE(residual(t, x2, b2), 1e-14);
  EXPECT_EQ(solver.factorEntryCount(), entries);
  // The reused factor gives the very same solution as a fresh one.
  std::vector<double> again(4);
  ASSERT_EQ(solve(solver, t, b1, again, &info, checked()), kLinearSolverSuccess);
  // Compared bit for bit, without a tolerance: the reuse must run the same arithmetic on the same
  // factor, even after a solve with another right-hand side in between.
  EXPECT_EQ(again, x1);
}

TEST(IpmLinearSolverTest, OneValueChangedRefactorizesWithoutAnalysis) {
  Triplets t = indefinite4();
  IpmLinearSolver solver;
  LinearSolverInfo info;
  const std::vector<double> b = {1, 2, 3, 4};
  std::vector<double> x(4);
  ASSERT_EQ(solve(solver, t, b, x, &info, checked()), kLinearSolverSuccess);
  t.values[2] = 3.0;  // the (1, 1) entry changes sign: inertia (3, 1)
  ASSERT_EQ(solve(solver, t, b, x, &info, checked()), kLinearSolverSuccess);
  EXPECT_EQ(flags(info), "-PF---d-");
  expectInertia(info, 3, 1, 0, "changed");
  EXPECT_LE(residual(t, x, b), 1e-14);
  // A changed repeated entry counts as a change too.
  t.values[7] = 0.0;
  // The two (3, 3) entries now sum to -2 + 0 = -2 instead of -3. The pattern is untouched, so only
  // the numeric part runs again.
  ASSERT_EQ(factorize(solver, t, &info, checked()), kLinearSolverSuccess);
  EXPECT_EQ(flags(info), "-PF-----");
  // A different entry count is a new pattern.
  t.add(1, 3, 0.0);
  // An explicit zero leaves the matrix numerically the same, but the count rises from 9 to 10
  // triplets, and that alone forces a new analysis.
  ASSERT_EQ(factorize(solver, t, &info, checked()), kLinearSolverSuccess);
  EXPECT_EQ(flags(info), "A-F-----");
}

TEST(IpmLinearSolverTest, ResidualJustAboveToleranceSwitchesToTheExtendedFactor) {
  const Triplets t = hilbertLike(9);
  std::vector<double> b(9);
  for (std::size_t k = 0; k < b.size(); ++k) b[k] = 1.0 + 0.1 * static_cast<double>(k);
  std::vector<double> x(9);

  // The relative residual of the double solve.
  IpmLinearSolver probe;
  LinearSolverInfo info;
  ASSERT_EQ(solve(probe, t, b, x, &info, plain()), kLinearSolverSuccess);
  ASSERT_TRUE(info.residual.has_value());
  const double r = info.residual->relative;
  // Guards the rest of the test: with r = 0 there would be no smaller tolerance to try.
  ASSERT_GT(r, 0.0);
  // Has to be taken before the next solve, which overwrites x.
  const double doubleResidual = residual(t, x, b);

  // At the tolerance the double solution stands.
  IpmLinearSolver atTolerance;
  ASSERT_EQ(solve(atTolerance, t, b, x, &info, checked(r)), kLinearSolverSuccess);
  EXPECT_EQ(flags(info), "A-F---d-");
  // Exact equality holds because the same double solve is repeated; it also shows that a residual
  // equal to the tolerance is accepted.
  EXPECT_EQ(info.residual->relative, r);

  // Just above it the extended factor takes over, and stays current.
  IpmLinearSolver solver;
  // The largest double below r, so the same residual r now exceeds the tolerance by the smallest
  // possible step.
  const LinearSolverOptions options = checked(std::nextafter(r, 0.0));
  ASSERT_EQ(solve(solver, t, b, x, &info, options), kLinearSolverSuccess);
  // Both F and E are set: the double factor was computed and tried first, and only its residual
  // led to the extended one. Afterwards just the extended factor is current.
  EXPECT_EQ(flags(info), "A-F-E--e");
  EXPECT_TRUE(solver.hasExtendedFactor());
  EXPECT_FALSE(solver.hasDoubleFactor());
  expectInertia(info, 9, 0, 0, "extended");
  EXPECT_LT(info.residual->relative, r);
  EXPECT_LT(residual(t, x, b), doubleResidual);

  std::vector<double> b2(9, 1.0);
  std::vector<double> x2(9);
  ASSERT_EQ(solve(solver, t, b2, x2, &info, options), kLinearSolverSuccess);
  // A new right-hand side goes straight to the extended factor; the double factorization is not
  // tried again while the values stay the same.
  EXPECT_EQ(flags(info), "-P---X-e");
  expectInertia(info, 9, 0, 0, "reused extended");
  ASSERT_EQ(factorize(solver, t, &info, options), kLinearSolverSuccess);
  EXPECT_EQ(flags(info), "-P---X--");

  // New values make the extended factor stale: the double one comes back.
  Triplets scaled = t;
  // Doubling is exact and changes each entry but no position, so the pattern can be reused while
  // the factor cannot.
  for (double& v : scaled.values) v *= 2.0;
  ASSERT_EQ(factorize(solver, scaled, &info, options), kLinearSolverSuccess);
  EXPECT_EQ(flags(info), "-PF-----");
  EXPECT_TRUE(solver.hasDoubleFactor());
  EXPECT_FALSE(solver.hasExtendedFactor());
}

TEST(IpmLinearSolverTest, InertiaOfDiagonalMatrices) {
  struct Case {
    std::vector<double> diagonal;
    std::int32_t positive, negative, zero;
  };
  // The zero band is absolute and ends between 2.23e-16 and 2.24e-16: of the four entries in the
  // second case the first two count as zero and the others as one positive and one negative. The
  // 1e300 in the last case does not widen it, since 3 still counts as positive. A tiny pivot is
  // only counted as zero; the factorization succeeds.
  const std::vector<Case> cases = {
      {{1, -1, 1e-17}, 1, 1, 1},
      {{2.23e-16, -2.23e-16, 2.24e-16, -2.24e-16}, 1, 1, 2},
      {{-5}, 0, 1, 0},
      {{3, 1e300, -1e-300}, 2, 0, 1},
  };
  for (const Case& c : cases) {
    const std::string name = "diagonal of order " + std::to_string(c.diagonal.size());
    IpmLinearSolver solver;
    LinearSolverInfo info;
    ASSERT_EQ(factorize(solver, diagonal(c.diagonal), &info, plain()), kLinearSolverSuccess) << name;
    expectInertia(info, c.positive, c.negative, c.zero, name);
    // A diagonal matrix has no off-diagonal factor entries, and the pivots themselves are not
    // counted.
    EXPECT_EQ(solver.factorEntryCount(), 0) << name;
  }
  // Inertia without a record to report it: status 1; the factor stands.
  IpmLinearSolver solver;
  EXPECT_EQ(factorize(solver, diagonal({1, -1, 1e-17}), nullptr, plain()), kLinearSolverNoInfo);
  EXPECT_TRUE(solver.hasDoubleFactor());
  LinearSolverOptions noInertia = plain();
  noInertia.computeInertia = false;
  // Without the inertia request a null record is accepted, so the status above comes from the
  // combination and not from the null pointer alone.
  EXPECT_EQ(factorize(solver, diagonal({1, -1, 1e-17}), nullptr, noInertia), kLinearSolverSuccess);
}

TEST(IpmLinearSolverTest, RegisteredStopCallbackStopsTheFactorization) {
  const Triplets t = indefinite4();
  // A stop from the first call on: nothing is factorized.
  {
    IpmLinearSolver solver;
    // Counts the calls to show that the solver really consults the callback, so the status is not
    // the result of some other early exit.
    int asked = 0;
    StopCallback<void> stop(&solver, [&asked] {
      ++asked;
      return true;
    });
    LinearSolverInfo info;
    std::vector<double> b(4, 1.0);
    std::vector<double> x(4, 9.0);
    EXPECT_EQ(solve(solver, t, b, x, &info, checked()), kLinearSolverStopped);
    EXPECT_GT(asked, 0);
    EXPECT_FALSE(solver.hasDoubleFactor());
    EXPECT_FALSE(solver.hasExtendedFactor());
    EXPECT_FALSE(info.factorizedDouble);
    expectInertia(info, -1, -1, -1, "stopped");
    EXPECT_EQ(x, std::vector<double>(4, 9.0));
  }
  // A stop after an analysed pattern: the numeric factorization is refused
  // and the old factor is no longer current.
  {
    IpmLinearSolver solver;
    LinearSolverInfo info;
    ASSERT_EQ(factorize(solver, t, &info, checked()), kLinearSolverSuccess);
    StopCallback<void> stop(&solver, [] { return true; });
    // One changed value rules out reuse, so the solver has to start a numeric factorization, which
    // is where the stop takes effect.
    Triplets changed = t;
    changed.values[0] = 6.0;
    EXPECT_EQ(factorize(solver, changed, &info, checked()), kLinearSolverStopped);
    EXPECT_EQ(flags(info), "-P------");
    EXPECT_FALSE(solver.hasDoubleFactor());
    // The values are again those of the first, successful factorization. The answer is still a
    // stop and not a reuse, because that factor was given up by the call before.
    EXPECT_EQ(factorize(solver, t, &info, checked()), kLinearSolverStopped);
  }
  // A callback that does not stop leaves the work alone.
  {
    IpmLinearSolver solver;
    StopCallback<void> stop(&solver, [] { return false; });
    LinearSolverInfo info;
    EXPECT_EQ(factorize(solver, t, &info, checked()), kLinearSolverSuccess);
  }
}

TEST(IpmLinearSolverTest, NonFiniteValuesAndPivotsFailWithUnknownInertia) {
  // Eliminating either variable needs 1e200 * 1e200 / 1e-300, far beyond the double range of about
  // 1.8e308. Double-double adds digits but no exponent range, so the fallback fails as well.
  Triplets overflow;  // 1/1e-300 times 1e200 overflows in either order
  overflow.n = 2;
  overflow.add(0, 0, 1e-300);
  overflow.add(0, 1, 1e200);
  overflow.add(1, 1, 1e-300);
  struct Case {
    const char* name;
    Triplets matrix;
  };
  Triplets withNaN = indefinite4();
  withNaN.values[4] = kNaN;
  Triplets withInf = indefinite4();
  withInf.values[1] = -kInf;
  Triplets nanCancelled = indefinite4();  // a repeat cannot cancel a NaN
  nanCancelled.values[7] = kNaN;
  const std::vector<Case> cases = {
      {"NaN value", withNaN}, {"infinite value", withInf}, {"NaN in a repeat", nanCancelled},
      {"overflowing pivot", overflow}};
  for (const Case& c : cases) {
    // The result must not depend on the fallback: more precision cannot repair a NaN or an
    // infinity.
    for (const bool fallback : {false, true}) {
      const std::string name = std::string(c.name) + (fallback ? " with fallback" : "");
      IpmLinearSolver solver;
      LinearSolverInfo info;
      LinearSolverOptions options = checked();
      options.checkResidual = fallback;
      std::vector<double> b(static_cast<std::size_t>(c.matrix.n), 1.0);
      std::vector<double> x(b.size(), 4.0);
      EXPECT_EQ(solve(solver, c.matrix, b, x, &info, options), kLinearSolverNumericFailure) << name;
      expectInertia(info, -1, -1, -1, name);
      EXPECT_FALSE(info.solvedDouble || info.solvedExtended) << name;
      EXPECT_FALSE(solver.hasDoubleFactor() || solver.hasExtendedFactor()) << name;
      EXPECT_EQ(x, std::vector<double>(b.size(), 4.0)) << name;
      // The same matrix again is factorized again, never taken as reused.
      EXPECT_EQ(factorize(solver, c.matrix, &info, options), kLinearSolverNumericFailure) << name;
      // Comparing values would not be enough here: a NaN differs from itself, but the infinite and
      // the overflowing matrix equal their earlier copies. The failure itself must prevent the
      // reuse.
      EXPECT_FALSE(info.reusedDouble || info.reusedExtended) << name;
    }
  }
}

TEST(IpmLinearSolverTest, AnOverflowingResidualProductIsReportedInfinite) {
  // The solution (about (-1.33, 2)) is finite, but the products of A x
  // overflow: no residual can be measured, in either precision.
  Triplets t;
  t.n = 2;
  // By hand: the second row gives x1 = -1.5 x0, and the first then gives -0.75 x0 = 1, so x =
  // (-4/3, 2). The product 1.5e308 * 2 = 3e308 exceeds the double range although both factors are
  // finite.
  t.add(0, 0, 1.5e308);
  t.add(0, 1, 1.5e308);
  t.add(1, 1, 1e308);
  const std::vector<double> b = {1e308, 0.0};
  for (const bool fallback : {false, true}) {
    IpmLinearSolver solver;
    LinearSolverInfo info;
    LinearSolverOptions options = checked();
    options.checkResidual = fallback;
    std::vector<double> x(2, 0.0);
    ASSERT_EQ(solve(solver, t, b, x, &info, options), kLinearSolverSuccess) << fallback;
    // An infinite residual fails the tolerance test, so with the check on the extended factor is
    // tried. Its residual is infinite too, yet the solve still reports success and keeps the
    // extended solution.
    EXPECT_EQ(flags(info), fallback ? "A-F-E--e" : "A-F---d-");
    EXPECT_NEAR(x[0], -4.0 / 3.0, 1e-12) << fallback;
    EXPECT_NEAR(x[1], 2.0, 1e-12) << fallback;
    ASSERT_TRUE(info.residual.has_value());
    EXPECT_EQ(info.residual->absolute, kInf) << fallback;
    EXPECT_EQ(info.residual->relative, kInf) << fallback;
  }
}

TEST(IpmLinearSolverTest, AFailedFactorizationIsRetriedForThePreviousMatrix) {
  const Triplets t = indefinite4();
  Triplets broken = t;
  broken.values[0] = kNaN;
  const std::vector<double> b = {1, 2, 3, 4};
  std::vector<double> x(4);
  IpmLinearSolver solver;
  LinearSolverInfo info;
  ASSERT_EQ(solve(solver, t, b, x, &info, checked()), kLinearSolverSuccess);
  ASSERT_EQ(factorize(solver, broken, &info, checked()), kLinearSolverNumericFailure);
  // The pattern was reused, but no F appears: that flag stands for a factorization that succeeded.
  EXPECT_EQ(flags(info), "-P------");
  // The values equal those of the last successful factorization, but that
  // factor is gone: the matrix is factorized again.
  std::vector<double> y(4);
  ASSERT_EQ(solve(solver, t, b, y, &info, checked()), kLinearSolverSuccess);
  EXPECT_EQ(flags(info), "-PF---d-");
  // Refactorizing the same values must reproduce the first solution bit for bit, with nothing left
  // over from the broken matrix.
  EXPECT_EQ(y, x);
}

TEST(IpmLinearSolverTest, AFailedAnalysisDropsTheCachedPattern) {
  const Triplets first = diagonal({2, -4});
  Triplets noDiagonal;  // column 0 of any order is empty: the analysis fails
  noDiagonal.n = 2;
  // Two triplets at one position give the same order 2 and entry count 2 as the first matrix, so a
  // pattern wrongly kept could not be told apart by these numbers.
  noDiagonal.add(0, 1, 1);
  noDiagonal.add(0, 1, 2);
  IpmLinearSolver solver;
  LinearSolverInfo info;
  const std::vector<double> b = {1, 1};
  std::vector<double> x(2);
  ASSERT_EQ(solve(solver, first, b, x, &info, checked()), kLinearSolverSuccess);
  EXPECT_EQ(factorize(solver, noDiagonal, &info, checked()), kLinearSolverSymbolicFailure);
  EXPECT_EQ(solver.dimension(), -1);
  EXPECT_FALSE(solver.patternAnalysed());
  // Same order and entry count as the first pattern: it is analysed afresh.
  ASSERT_EQ(solve(solver, first, b, x, &info, checked()), kLinearSolverSuccess);
  EXPECT_EQ(flags(info), "A-F---d-");
  EXPECT_EQ(x, (std::vector<double>{0.5, -0.25}));
}

TEST(IpmLinearSolverTest, RefusesMalformedInput) {
  IpmLinearSolver solver;
  LinearSolverInfo info;
  Triplets lower;
  lower.n = 3;
  lower.add(0, 0, 1);
  // This is the second triplet; the message counts from zero and therefore names entry 1.
  lower.add(2, 1, 1);
  try {
    factorize(solver, lower, &info, checked());
    ADD_FAILURE() << "an entry below the diagonal was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "IpmLinearSolver: entry 1 (2, 1) lies below the diagonal.");
  }
  Triplets outside = diagonal({1, 1});
  // For order 2 the valid indices are 0 and 1. Column 2 lies above the diagonal, so only the range
  // check can refuse this entry, with a different exception type.
  outside.add(1, 2, 1);
  EXPECT_THROW(factorize(solver, outside, &info, checked()), std::out_of_range);
  try {
    // With zero entries the null arrays are no obstacle, which leaves the order as the reason for
    // the refusal.
    solver.factorize(0, nullptr, nullptr, nullptr, -1, &info, checked());
    ADD_FAILURE() << "a negative order was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "IpmLinearSolver: the order must not be negative.");
  }
  // None of the refused calls left a pattern behind.
  EXPECT_EQ(solver.dimension(), -1);
  // The solver is still usable.
  EXPECT_EQ(factorize(solver, diagonal({1, 2}), &info, checked()), kLinearSolverSuccess);
}

}  // namespace ipm_linear_solver_test
}  // namespace vorlan
