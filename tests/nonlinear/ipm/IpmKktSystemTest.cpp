/*
 * Exercises the Newton system of an interior-point method, from the formulas up to the factorizing
 * object. The free functions come first: building the symmetric augmented matrix, forming
 * right-hand sides, expanding a reduced solution to a full direction, and choosing regularisation
 * when the inertia is wrong. The later tests run the same work through a system created by the
 * Hessian, where factorize must precede solve and solveCorrector, and both reuse its factor.
 * Results are compared with hand values, with a dense elimination written here, and with the
 * linearised optimality conditions, which do not depend on how the system was reduced.
 */
#include "nonlinear/ipm/IpmKktSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <stdexcept>
#include <utility>
#include <vector>

#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmIterateOperations.h"
#include "nonlinear/linalg/IpmLinearSolver.h"

namespace vorlan {
namespace ipm_kkt_system_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwo52 = 4503599627370496.0;

using Dense = std::vector<std::vector<double>>;

// A wrong length is reported, but ASSERT_EQ returns from this helper alone, so the caller
// continues with unfilled values.
void fill(IpmVector& v, const std::vector<double>& values) {
  ASSERT_EQ(v.size(), values.size());
  for (std::size_t k = 0; k < values.size(); ++k) v[k] = values[k];
}

// Densified matrix: repeated positions summed, the stored triangle mirrored.
Dense densify(const SparseTripletMatrix& M) {
  const auto n = static_cast<std::size_t>(M.nbRows);
  Dense dense(n, std::vector<double>(n, 0.0));
  for (std::size_t e = 0; e < M.entryCount(); ++e) {
    const auto i = static_cast<std::size_t>(M.rows[e]);
    const auto j = static_cast<std::size_t>(M.cols[e]);
    dense[i][j] += M.values[e];
    // Off-diagonal entries are mirrored, diagonal ones must not be, or they would count twice.
    if (i != j) dense[j][i] += M.values[e];
  }
  return dense;
}

// Gaussian elimination with partial pivoting on a copy.
std::vector<double> denseSolve(Dense a, std::vector<double> b) {
  // Both arguments are copies, so the caller's matrix survives the elimination. The matrix must be
  // nonsingular; a zero pivot column would end in a division by zero.
  const std::size_t n = b.size();
  for (std::size_t k = 0; k < n; ++k) {
    // The largest entry of the column is brought to the diagonal. Augmented matrices are
    // indefinite and can have tiny diagonal entries, on which elimination without row exchanges
    // would lose accuracy.
    std::size_t pivot = k;
    for (std::size_t i = k + 1; i < n; ++i)
      if (std::fabs(a[i][k]) > std::fabs(a[pivot][k])) pivot = i;
    std::swap(a[k], a[pivot]);
    std::swap(b[k], b[pivot]);
    for (std::size_t i = k + 1; i < n; ++i) {
      const double f = a[i][k] / a[k][k];
      for (std::size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
      b[i] -= f * b[k];
    }
  }
  std::vector<double> x(n);
  // Back substitution from the last row up. The test decrements after comparing, so the unsigned
  // index visits n - 1 down to 0 without wrapping inside the loop.
  for (std::size_t k = n; k-- > 0;) {
    double sum = b[k];
    for (std::size_t j = k + 1; j < n; ++j) sum -= a[k][j] * x[j];
    x[k] = sum / a[k][k];
  }
  return x;
}

// The data of one KKT system: iterate, Hessian, Jacobian, bounds and the
// residuals the engine hands over.
struct Problem {
  // Sizes the blocks and J from the five counts. The index sets and bounds stay empty here and
  // must be filled with nL and nU indices and n bounds before the problem is used.
  Problem(std::uint64_t n, std::uint64_t mE, std::uint64_t mI, std::uint64_t nL, std::uint64_t nU)
      : H(static_cast<std::int64_t>(n)), x(n), s(mI, nL, nU), y(mE, mI, nL, nU), r(n), c(mE, mI, nL, nU) {
    J.nbRows = static_cast<std::int64_t>(mE + mI);
    J.nbCols = static_cast<std::int64_t>(n);
  }

  // Holds one triangle of the symmetric matrix; repeated positions are allowed and add up.
  IpmHessianMatrix H;
  SparseTripletMatrix J;
  IpmDecisionsVector x;
  IpmSlacksVector s;
  IpmMultipliersVector y;
  IpmRegularization regularization;
  // Variable indices with a lower bound. Entry i owns slack s_L[i] and multiplier z_L[i], so the
  // order of L fixes the order of those blocks; U works likewise.
  std::vector<std::int64_t> L;
  std::vector<std::int64_t> U;
  // Bounds are indexed by variable, not by position in L or U, and are infinite where there is
  // none.
  std::vector<double> l;
  std::vector<double> u;
  double mu = 0.1;
  IpmDecisionsVector r;
  // c_E = g(x); c_I = h(x) + s_I; c_L = l - x + s_L; c_U = x - u + s_U.
  IpmMultipliersVector c;
};

// The example: n = 3 variables, one equality row, one inequality row,
// lower bounds on x0 and x2, an upper bound on x1.
//   H (one triangle, a lower entry and a repeated diagonal position):
//     (0,0) 4, (1,0) 1.5, (1,1) 3, (2,2) 2, (2,2) 1
//   J: equality row x0 + x1 + x2, inequality row 2 x0 - x2
//   x = (0.5, 1, 2), l = (0, -inf, 1), u = (+inf, 3, +inf)
//   s_I = 0.5, s_L = (0.25, 2), s_U = 4; y_E = 1.5, y_I = 2,
//   z_L = (0.25, 4), z_U = 0.5; deltaW = 0.125, deltaC = 0.0625
struct Example : Problem {
  // The values are chosen so that the ratios are short binary fractions: z_L/s_L = (1, 2), z_U/s_U
  // = 0.125 and s_I/y_I = 0.25. This lets the assembled matrix be compared exactly.
  Example() : Problem(3, 1, 1, 2, 1) {
    H.entries().add(0, 0, 4.0);
    H.entries().add(1, 0, 1.5);
    H.entries().add(1, 1, 3.0);
    H.entries().add(2, 2, 2.0);
    H.entries().add(2, 2, 1.0);
    J.add(0, 0, 1.0);
    J.add(0, 1, 1.0);
    J.add(0, 2, 1.0);
    J.add(1, 0, 2.0);
    J.add(1, 2, -1.0);
    L = {0, 2};
    U = {1};
    l = {0.0, -kInf, 1.0};
    u = {kInf, 3.0, kInf};
    fill(x, {0.5, 1.0, 2.0});
    fill(s, {0.5, 0.25, 2.0, 4.0});
    fill(y, {1.5, 2.0, 0.25, 4.0, 0.5});
    regularization.deltaW = 0.125;
    regularization.deltaC = 0.0625;
    fill(r, {0.3, -0.2, 0.1});
    // The bound entries follow from the formulas: 0 - 0.5 + 0.25 = -0.25, 1 - 2 + 2 = 1 and 1 - 3
    // + 4 = 2. The first two entries are free choices.
    fill(c, {0.05, -0.1, -0.25, 1.0, 2.0});
  }
};

// The augmented matrix of the example, computed by hand.
const Dense kExampleMatrix = {
    {5.125, 1.5, 0.0, 1.0, 2.0},
    {1.5, 3.25, 0.0, 1.0, 0.0},
    {0.0, 0.0, 5.125, 1.0, -1.0},
    {1.0, 1.0, 1.0, -0.0625, 0.0},
    {2.0, 0.0, -1.0, 0.0, -0.3125},
};

// Diagonal entries collect several terms. Variable 0 has 4 + 0.125 + 0.25/0.25 = 5.125, variable 1
// has 3 + 0.125 + 0.5/4 = 3.25, variable 2 has 2 + 1 + 0.125 + 4/2 = 5.125, and the inequality row
// has -0.0625 - 0.5/2 = -0.3125.
TEST(IpmKktSystemTest, AssembledMatrixEqualsTheHandMatrix) {
  const Example ex;
  const SparseTripletMatrix M = buildAugmentedMatrix(ex.x, ex.s, ex.y, ex.H, ex.J, ex.regularization, ex.L, ex.U);
  EXPECT_EQ(M.nbRows, 5);
  EXPECT_EQ(M.nbCols, 5);
  // H 5, deltaW 3, bounds 2 + 1, inequality 1, J 5, deltaC 2.
  EXPECT_EQ(M.entryCount(), 19u);
  // The result must stay in one triangle, with row not above column: the entry stored below the
  // diagonal in H is flipped and J appears transposed to the right of H. A mix of triangles would
  // be summed wrongly by a symmetric solver.
  for (std::size_t e = 0; e < M.entryCount(); ++e) EXPECT_LE(M.rows[e], M.cols[e]) << "entry " << e;
  EXPECT_EQ(densify(M), kExampleMatrix);
  // The entries come in assembly order: H first (its lower entry mirrored).
  EXPECT_EQ(M.rows[1], 0);
  EXPECT_EQ(M.cols[1], 1);
  EXPECT_EQ(M.values[1], 1.5);
  EXPECT_EQ(M.values[5], 0.125);   // deltaW on (0, 0)
  EXPECT_EQ(M.values[8], 1.0);     // z_L0 / s_L0
  EXPECT_EQ(M.values[10], 0.125);  // z_U0 / s_U0
  EXPECT_EQ(M.values[11], -0.25);  // -(s_I / y_I)
  EXPECT_EQ(M.values[18], -0.0625);
  EXPECT_GE(M.values.capacity(), 19u);
}

// An unconstrained problem may pass a default J with no rows or columns. The empty diagonal
// position (0, 0) still gets deltaW, giving 0.5, and position (1, 1) becomes 2 + 0.5.
TEST(IpmKktSystemTest, WithoutConstraintsAndBoundsTheMatrixIsHPlusDeltaW) {
  IpmHessianMatrix H(2);
  H.entries().add(0, 1, -1.0);
  H.entries().add(1, 1, 2.0);
  IpmDecisionsVector x(2);
  IpmSlacksVector s;
  IpmMultipliersVector y;
  IpmRegularization regularization;
  regularization.deltaW = 0.5;
  const SparseTripletMatrix M = buildAugmentedMatrix(x, s, y, H, SparseTripletMatrix{}, regularization, {}, {});
  EXPECT_EQ(densify(M), (Dense{{0.5, -1.0}, {-1.0, 2.5}}));
  IpmDecisionsVector r(2);
  fill(r, {1.5, -2.0});
  // Without pairs the barrier parameter 0.3 has nothing to act on, and the right-hand side is
  // plainly -r.
  const std::vector<double> rhs =
      newtonRightHandSide(0.3, x, s, y, r, IpmMultipliersVector{}, {-kInf, -kInf}, {kInf, kInf}, {}, {});
  EXPECT_EQ(rhs, (std::vector<double>{-1.5, 2.0}));
}

// One variable with a lower bound and one inequality row, so each ratio is visible on a diagonal
// entry of its own.
struct RatioCase {
  const char* name;
  std::vector<double> s;  // s_I, s_L
  std::vector<double> y;  // y_I, z_L
  // Expected z_L/s_L, or its replacement.
  double variableDiagonal;
  // Expected -(s_I/y_I), or its replacement; the minus sign is applied after the replacement.
  double rowDiagonal;
};

// 1e300 / 1e-10 exceeds the largest double, about 1.8e308, and becomes infinite, just as 3/0 does.
// The replacement keeps the sign: with y_I = -1e-10 the ratio is minus infinity, replaced by
// -2^52, and the negated row entry is +2^52.
TEST(IpmKktSystemTest, InfiniteRatiosEnterAsTwoToThe52) {
  const std::vector<RatioCase> cases = {
      {"bound ratio overflows", {1.0, 1e-10}, {1.0, 1e300}, kTwo52, -1.0},
      {"inequality ratio overflows", {1e300, 1.0}, {1e-10, 1.0}, 1.0, -kTwo52},
      {"negative inequality multiplier", {1e300, 1.0}, {-1e-10, 1.0}, 1.0, kTwo52},
      {"zero bound slack", {1.0, 0.0}, {1.0, 3.0}, kTwo52, -1.0},
      {"zero inequality multiplier", {1.0, 1.0}, {0.0, 1.0}, 1.0, -kTwo52},
  };
  for (const RatioCase& c : cases) {
    SCOPED_TRACE(c.name);
    IpmHessianMatrix H(1);
    IpmDecisionsVector x(1);
    IpmSlacksVector s(1, 1, 0);
    IpmMultipliersVector y(0, 1, 1, 0);
    fill(s, c.s);
    fill(y, c.y);
    SparseTripletMatrix J;
    J.nbRows = 1;
    J.nbCols = 1;
    J.add(0, 0, 1.0);
    IpmRegularization regularization;
    // Both regularisations are switched off and H has no entries, so nothing but the ratio lands
    // on the diagonals.
    regularization.deltaW = 0.0;
    regularization.deltaC = 0.0;
    const SparseTripletMatrix M = buildAugmentedMatrix(x, s, y, H, J, regularization, {0}, {});
    const Dense dense = densify(M);
    EXPECT_EQ(dense[0][0], c.variableDiagonal);
    EXPECT_EQ(dense[1][1], c.rowDiagonal);
    EXPECT_FALSE(M.hasNonFinite());
  }
}

// The replacement covers infinite ratios and leaves 0/0 as NaN, so a broken pair stays visible in
// the matrix and is not turned into a plausible number.
TEST(IpmKktSystemTest, ANaNRatioStaysNaN) {
  IpmHessianMatrix H(1);
  IpmDecisionsVector x(1);
  IpmSlacksVector s(0, 1, 0);
  IpmMultipliersVector y(0, 0, 1, 0);
  fill(s, {0.0});
  fill(y, {0.0});
  const SparseTripletMatrix M = buildAugmentedMatrix(x, s, y, H, SparseTripletMatrix{}, IpmRegularization{}, {0}, {});
  EXPECT_TRUE(std::isnan(densify(M)[0][0]));
}

// The index set must be as long as its slack block, each index must be below n = 3, and each J row
// must belong to an equality or inequality. The three calls break these rules one at a time.
TEST(IpmKktSystemTest, AssemblyRefusesMismatchedBlocks) {
  const Example ex;
  EXPECT_THROW(buildAugmentedMatrix(ex.x, ex.s, ex.y, ex.H, ex.J, ex.regularization, {0}, ex.U),
               std::invalid_argument);
  EXPECT_THROW(buildAugmentedMatrix(ex.x, ex.s, ex.y, ex.H, ex.J, ex.regularization, {0, 3}, ex.U),
               std::invalid_argument);
  SparseTripletMatrix J = ex.J;
  J.add(2, 0, 1.0);
  EXPECT_THROW(buildAugmentedMatrix(ex.x, ex.s, ex.y, ex.H, J, ex.regularization, ex.L, ex.U),
               std::invalid_argument);
}

// Eliminating the slack and bound steps moves their terms to the right. Row 0 is -0.3 + 0.1/0.25 -
// 0.25 + 1 * (-0.25) = -0.4; for the upper bound the signs turn, so row 1 is 0.2 - (0.1/4 - 0.5 +
// 0.125 * 2) = 0.425; the inequality row is 0.1 - 0.1/2 + 0.5 = 0.55.
TEST(IpmKktSystemTest, NewtonRightHandSideAndExpansionMatchHandValues) {
  const Example ex;
  const std::vector<double> rhs = newtonRightHandSide(ex.mu, ex.x, ex.s, ex.y, ex.r, ex.c, ex.l, ex.u, ex.L, ex.U);
  const std::vector<double> expected = {-0.4, 0.425, -2.05, -0.05, 0.55};
  ASSERT_EQ(rhs.size(), expected.size());
  for (std::size_t k = 0; k < rhs.size(); ++k) EXPECT_NEAR(rhs[k], expected[k], 1e-15) << "row " << k;

  // An arbitrary reduced vector, not a solution of the system, so the expansion is tested apart
  // from any solve.
  const std::vector<double> w = {0.1, -0.2, 0.3, 0.4, -0.5};
  IpmSearchDirection d;  // takes the iterate's layout
  // The eliminated steps come from the bound equations and the pairs. For the first lower bound ds
  // = dx - c_L = 0.1 + 0.25 = 0.35, then dz = 0.1/0.25 - 0.25 - 1 * 0.35 = -0.2. The inequality
  // slack uses its multiplier step: 0.1/2 - 0.5 - 0.25 * (-0.5) = -0.325.
  expandNewtonDirection(w, ex.mu, ex.x, ex.s, ex.y, ex.c, ex.L, ex.U, d);
  EXPECT_EQ(d.nbDecisions(), 3u);
  EXPECT_EQ(d.nbEqualities(), 1u);
  EXPECT_EQ(d.nbInequalities(), 1u);
  EXPECT_EQ(d.nbLowerBounds(), 2u);
  EXPECT_EQ(d.nbUpperBounds(), 1u);
  // dx, dy_E, dy_I, dz_L, dz_U, ds_I, ds_L, ds_U
  const std::vector<double> direction = {0.1, -0.2, 0.3, 0.4, -0.5, -0.2, -2.55, -0.25, -0.325, 0.35, -0.7, -1.8};
  ASSERT_EQ(d.size(), direction.size());
  for (std::size_t k = 0; k < d.size(); ++k) EXPECT_NEAR(d[k], direction[k], 1e-15) << "entry " << k;
}

// The corrector has no residual terms; what remains is mu minus the product of the predictor's
// paired steps. Row 0 is (0.1 - 0.35 * (-0.2)) / 0.25 = 0.68, and the inequality row is -(0.1 -
// (-0.325) * (-0.5)) / 2 = 0.03125. The equality row is exactly 0.
TEST(IpmKktSystemTest, CorrectorRightHandSideAndExpansionMatchHandValues) {
  const Example ex;
  // The predictor has the values of the expanded direction in the Newton test, in the order dx,
  // dy_E, dy_I, dz_L, dz_U, ds_I, ds_L, ds_U.
  IpmSearchDirection p(3, 1, 1, 2, 1);
  fill(p, {0.1, -0.2, 0.3, 0.4, -0.5, -0.2, -2.55, -0.25, -0.325, 0.35, -0.7, -1.8});
  const std::vector<double> rhs = correctorRightHandSide(ex.mu, ex.x, ex.s, ex.y, p, ex.L, ex.U);
  const std::vector<double> expected = {0.68, 0.0875, -0.8425, 0.0, 0.03125};
  ASSERT_EQ(rhs.size(), expected.size());
  for (std::size_t k = 0; k < rhs.size(); ++k) EXPECT_NEAR(rhs[k], expected[k], 1e-15) << "row " << k;
  EXPECT_EQ(rhs[3], 0.0);

  const std::vector<double> w = {1.0, 2.0, -1.0, 0.5, 0.25};
  IpmSearchDirection d(3, 1, 1, 2, 1);
  double* storage = d.data();
  // With the residuals gone the bound slack steps are just dx or -dx: 1, -1 and -2. The first
  // multiplier step is then 0.68 - 1 * 1 = -0.32.
  expandCorrectorDirection(w, ex.mu, ex.x, ex.s, ex.y, p, ex.L, ex.U, d);
  EXPECT_EQ(d.data(), storage);  // a direction of the right layout keeps its storage
  const std::vector<double> direction = {1.0, 2.0, -1.0, 0.5, 0.25, -0.32, 1.1575, 0.1625, -0.09375, 1.0, -1.0, -2.0};
  for (std::size_t k = 0; k < d.size(); ++k) EXPECT_NEAR(d[k], direction[k], 1e-15) << "entry " << k;
}

// The residual is computed in either case, so it can be reported, while checkResidual decides
// whether it is also tested. With default options the tolerance is infinite, which accepts
// whatever residual comes out.
TEST(IpmKktSystemTest, LinearSolverOptionsFollowTheKktOptions) {
  KKTSolveOptions options;
  options.checkInertia = true;
  options.checkResidual = true;
  options.residualTolerance = 0.001;
  const LinearSolverOptions a = linearSolverOptions(options);
  EXPECT_TRUE(a.checkResidual);
  EXPECT_TRUE(a.computeInertia);
  EXPECT_TRUE(a.computeResidual);
  EXPECT_EQ(a.residualTolerance, 0.001);
  const LinearSolverOptions b = linearSolverOptions(KKTSolveOptions{});
  EXPECT_FALSE(b.checkResidual);
  EXPECT_FALSE(b.computeInertia);
  EXPECT_TRUE(b.computeResidual);
  EXPECT_EQ(b.residualTolerance, kInf);
  const KKTSolveOptions defaults;
  EXPECT_EQ(defaults.maxInertiaCorrections, 50);
  EXPECT_EQ(defaults.maxRegularization, kTwo52);
}

TEST(IpmKktSystemTest, StatisticsCountTheKindsOfWorkDone) {
  IpmStatistics statistics;
  LinearSolverInfo info;
  info.factorizedDouble = true;
  info.solvedDouble = true;
  // The flag says whether solves are to be counted. With false, solvedDouble is ignored even
  // though it is set.
  countLinearSolverInfo(info, false, statistics);
  EXPECT_EQ(statistics.factorizationsDouble, 1u);
  EXPECT_EQ(statistics.solvesDouble, 0u);
  info.factorizedExtended = true;
  info.solvedExtended = true;
  // Counters accumulate over calls: this second record raises the double factorizations to 2 and
  // counts one solve for each precision.
  countLinearSolverInfo(info, true, statistics);
  EXPECT_EQ(statistics.factorizationsDouble, 2u);
  EXPECT_EQ(statistics.factorizationsExtended, 1u);
  EXPECT_EQ(statistics.solvesDouble, 1u);
  EXPECT_EQ(statistics.solvesExtended, 1u);
}

// A scripted trial factorization: records the values it was called with and
// answers the inertia of the next scripted outcome.
struct ScriptedTrials {
  std::vector<KKTInertia> outcomes;
  // The (deltaW, deltaC) pairs in call order, read by the tests after the correction has returned.
  std::vector<std::pair<double, double>> calls;

  // The returned function refers to this object, so the object must outlive the correction that
  // calls it.
  KKTTrialFactorization function() {
    return [this](double deltaW, double deltaC) {
      calls.emplace_back(deltaW, deltaC);
      // Past the end of the script the answer has one positive eigenvalue, which is wrong for the
      // n = 2, m = 1 used in these tests, so an unexpected extra trial cannot pass as a success.
      return calls.size() <= outcomes.size() ? outcomes[calls.size() - 1] : KKTInertia{0, 1, 1, 0};
    };
  }
};

// The fields are the factorization code, then the numbers of positive, negative and zero
// eigenvalues. For n = 2 variables and m = 1 row the right inertia is 2 positive, 1 negative and
// no zero.
constexpr KKTInertia kWrong{0, 1, 2, 0};
constexpr KKTInertia kSingular{0, 1, 1, 1};
constexpr KKTInertia kRight{0, 2, 1, 0};

// Without an earlier correction the trials start at 1e-4 and grow by 100 until the fourth one has
// the right inertia. The accepted value is recorded, while deltaW and deltaC in the record keep
// their old values.
TEST(IpmKktSystemTest, CorrectionGrowsHundredfoldFromTheFirstTrialValue) {
  IpmRegularization regularization;
  regularization.deltaC = 1e-10;
  ScriptedTrials script{{kWrong, kWrong, kWrong, kRight}, {}};
  const KKTInertiaCorrection result =
      correctInertia(kWrong, 2, 1, regularization, KKTSolveOptions{}, false, script.function());
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.trials, 4);
  ASSERT_EQ(script.calls.size(), 4u);
  const std::vector<double> deltas = {1e-4, 1e-2, 1.0, 100.0};
  for (std::size_t k = 0; k < deltas.size(); ++k) {
    // Repeated multiplication rounds, so the values are compared with a relative tolerance.
    EXPECT_NEAR(script.calls[k].first, deltas[k], deltas[k] * 1e-14) << "trial " << k;
    EXPECT_EQ(script.calls[k].second, 1e-10);
  }
  EXPECT_TRUE(regularization.hasLastCorrection);
  EXPECT_EQ(regularization.lastCorrection, script.calls.back().first);
  EXPECT_EQ(regularization.deltaW, 1e-10);  // never added to
  EXPECT_EQ(regularization.deltaC, 1e-10);

  // The next correction starts at a third of the last value and grows eightfold.
  ScriptedTrials again{{kWrong, kWrong, kRight}, {}};
  const KKTInertiaCorrection second =
      correctInertia(kWrong, 2, 1, regularization, KKTSolveOptions{}, false, again.function());
  EXPECT_EQ(second.code, 0);
  EXPECT_EQ(second.trials, 3);
  // Trying a third of the last success lets the regularisation shrink again when less is enough:
  // from 100 the trials are 33.3, 266.7 and 2133.3.
  const double start = script.calls.back().first / 3.0;
  EXPECT_EQ(again.calls[0].first, start);
  EXPECT_EQ(again.calls[1].first, 8.0 * start);
  EXPECT_EQ(again.calls[2].first, 64.0 * start);
  EXPECT_EQ(regularization.lastCorrection, 64.0 * start);
}

// A third of 1e-25 would be too small to matter, and growing eightfold from there would waste
// trials, so the start is raised to 1e-20.
TEST(IpmKktSystemTest, RepeatedCorrectionNeverStartsBelow1e20) {
  IpmRegularization regularization;
  regularization.hasLastCorrection = true;
  regularization.lastCorrection = 1e-25;
  ScriptedTrials script{{kRight}, {}};
  correctInertia(kWrong, 2, 1, regularization, KKTSolveOptions{}, false, script.function());
  ASSERT_EQ(script.calls.size(), 1u);
  EXPECT_EQ(script.calls[0].first, 1e-20);
}

// Zero eigenvalues point to dependent rows, which deltaC addresses. Each trial looks at the
// factorization just before it: after a singular one deltaC is multiplied by 1000, after another
// wrong inertia it returns to its base value.
TEST(IpmKktSystemTest, ZeroEigenvaluesRaiseDeltaCForTheNextTrialOnly) {
  IpmRegularization regularization;
  regularization.deltaC = 2e-10;
  ScriptedTrials script{{kWrong, kSingular, kRight}, {}};
  const KKTInertiaCorrection result =
      correctInertia(kSingular, 2, 1, regularization, KKTSolveOptions{}, true, script.function());
  EXPECT_EQ(result.code, 0);
  ASSERT_EQ(script.calls.size(), 3u);
  EXPECT_EQ(script.calls[0].second, 2e-10 * 1000.0);  // the first factorization was singular
  EXPECT_EQ(script.calls[1].second, 2e-10);           // the first trial was not
  EXPECT_EQ(script.calls[2].second, 2e-10 * 1000.0);
  EXPECT_EQ(regularization.deltaC, 2e-10);
}

struct CorrectionLimitCase {
  const char* name;
  std::int32_t maxCorrections;
  double maxRegularization;
  KKTInertia first;
  // The outcome: 0 right inertia, 1 regularisation limit passed, 2 trial limit reached, 3 stopped.
  std::int32_t code;
  std::int32_t trials;
  // Whether a correction value must be stored for the next correction to start from.
  bool recorded;
  double lastCorrection;
};

// With the limit 10 the values 1e-4, 1e-2 and 1 are tried; the next, 100, is over the limit and is
// recorded without a trial. At the trial limit the recorded value is the last one tried, here 1e-2
// after two trials. With no trials, nothing is recorded.
TEST(IpmKktSystemTest, CorrectionEndsAtItsLimits) {
  const KKTInertia stopped{kLinearSolverStopped, -1, -1, -1};
  const std::vector<CorrectionLimitCase> cases = {
      {"regularisation limit", 50, 10.0, kWrong, 1, 3, true, 100.0},
      {"trial limit", 2, kTwo52, kWrong, 2, 2, true, 1e-2},
      {"no trial allowed", 0, kTwo52, kWrong, 2, 0, false, 0.0},
      {"first already right", 50, kTwo52, kRight, 0, 0, false, 0.0},
      {"failed factorization is retried", 1, kTwo52, KKTInertia{2, -1, -1, -1}, 2, 1, true, 1e-4},
  };
  for (const CorrectionLimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    IpmRegularization regularization;
    KKTSolveOptions options;
    options.maxInertiaCorrections = c.maxCorrections;
    options.maxRegularization = c.maxRegularization;
    // More wrong answers than these cases use up, so the limits end the loop and not the script.
    ScriptedTrials script{std::vector<KKTInertia>(10, kWrong), {}};
    const KKTInertiaCorrection result =
        correctInertia(c.first, 2, 1, regularization, options, false, script.function());
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.trials, c.trials);
    EXPECT_EQ(static_cast<std::int32_t>(script.calls.size()), c.trials);
    EXPECT_EQ(regularization.hasLastCorrection, c.recorded);
    // The tolerance scales with the expected value, so an expected 0 is compared exactly.
    EXPECT_NEAR(regularization.lastCorrection, c.lastCorrection, c.lastCorrection * 1e-14);
  }
  // A stop differs from a failed factorization, which is retried with a larger value. It ends the
  // loop at once, counts the interrupted trial and leaves the record as it was.
  IpmRegularization regularization;
  ScriptedTrials script{{kWrong, stopped}, {}};
  const KKTInertiaCorrection result =
      correctInertia(kWrong, 2, 1, regularization, KKTSolveOptions{}, false, script.function());
  EXPECT_EQ(result.code, 3);
  EXPECT_EQ(result.trials, 2);
  EXPECT_FALSE(regularization.hasLastCorrection);  // nothing updated on a stop
}

// The leading part dx, dy_E, dy_I is what the linear system solves for; the rest of a direction is
// derived from it. For the example it ends at 4 + 1 = 5 of 12 entries.
std::vector<double> reducedPart(const IpmSearchDirection& d) {
  return std::vector<double>(d.values().begin(),
                             d.values().begin() + static_cast<std::ptrdiff_t>(d.inequalityMultipliersStart() +
                                                                              d.nbInequalities()));
}

// The residual check stays off, so these options use the double factorization without a demand on
// its accuracy.
KKTSolveOptions inertiaOptions() {
  KKTSolveOptions options;
  options.checkInertia = true;
  return options;
}

// One factorization serves the Newton solve and the corrector solve. The dense elimination gets
// the same matrix and right-hand side, so agreement covers the factor, the solve and the place of
// the result in the direction.
TEST(IpmKktSystemTest, FactorizeAndSolveEqualADenseSolve) {
  Example ex;
  std::unique_ptr<IpmAbstractKKTSystem> system = ex.H.createKKTSystem();
  IpmStatistics statistics;
  const KKTFactorizeResult factorized = system->factorize(ex.x, ex.s, ex.y, ex.H, ex.J, ex.regularization, ex.L,
                                                          ex.U, inertiaOptions(), statistics);
  EXPECT_EQ(factorized.status, 0);
  EXPECT_EQ(factorized.inertiaCorrections, 0);
  EXPECT_FALSE(factorized.extended);
  EXPECT_EQ(statistics.factorizationsDouble, 1u);
  // The cast reaches the stored matrix and the linear solver; the reference form throws if the
  // Hessian created another kind of system.
  const auto& augmented = dynamic_cast<IpmAugmentedSystem&>(*system);
  ASSERT_TRUE(augmented.matrix().has_value());
  EXPECT_EQ(densify(*augmented.matrix()), kExampleMatrix);

  IpmSearchDirection d;
  const KKTSolveResult solved = system->solve(ex.mu, ex.x, ex.s, ex.y, ex.r, ex.c, ex.l, ex.u, ex.L, ex.U, d,
                                              inertiaOptions(), statistics);
  ASSERT_EQ(solved.status, 0);
  EXPECT_LT(solved.residual, 1e-14);
  EXPECT_FALSE(solved.extended);
  const std::vector<double> expected =
      denseSolve(kExampleMatrix, newtonRightHandSide(ex.mu, ex.x, ex.s, ex.y, ex.r, ex.c, ex.l, ex.u, ex.L, ex.U));
  const std::vector<double> w = reducedPart(d);
  ASSERT_EQ(w.size(), expected.size());
  for (std::size_t k = 0; k < w.size(); ++k) EXPECT_NEAR(w[k], expected[k], 1e-13) << "entry " << k;
  EXPECT_EQ(statistics.factorizationsDouble, 1u);  // the solve reused the factor
  EXPECT_EQ(statistics.solvesDouble, 1u);
  EXPECT_EQ(statistics.solvesExtended, 0u);

  // The corrector takes the Newton direction d as its predictor and depends on the factor left by
  // factorize, so a change to the iterate in between would make the two inconsistent.
  IpmSearchDirection corrector;
  const KKTSolveResult second = system->solveCorrector(ex.mu, ex.x, ex.s, ex.y, ex.L, ex.U, d, corrector,
                                                       inertiaOptions(), statistics);
  ASSERT_EQ(second.status, 0);
  const std::vector<double> expectedCorrector =
      denseSolve(kExampleMatrix, correctorRightHandSide(ex.mu, ex.x, ex.s, ex.y, d, ex.L, ex.U));
  const std::vector<double> wc = reducedPart(corrector);
  for (std::size_t k = 0; k < wc.size(); ++k) EXPECT_NEAR(wc[k], expectedCorrector[k], 1e-13) << "entry " << k;
  EXPECT_EQ(statistics.solvesDouble, 2u);
}

// Residuals of the linearised barrier KKT conditions at the problem's
// iterate for a direction d (no regularisation):
//   H dx + J^T dy - dz_L (at L) + dz_U (at U) = -r
//   J_E dx = -c_E,  J_I dx + ds_I = -c_I,  -dx_L + ds_L = -c_L,  dx_U + ds_U = -c_U
//   s dz + z ds = mu - s z for every pair
// For a corrector (predictor p given) the residual terms vanish and the
// pair equations read s dz + z ds = mu - p.ds p.dz.
// With a regularisation record the equations are those of the regularised
// system: deltaW dx added to the first block, -deltaC dy to the rows.
std::vector<double> linearisedKktResiduals(const Problem& ex, const IpmSearchDirection& d,
                                           const IpmSearchDirection* predictor,
                                           const IpmRegularization* regularization = nullptr) {
  const std::size_t n = ex.x.size();
  const std::size_t mE = ex.y.nbEqualities();
  const std::size_t m = mE + ex.y.nbInequalities();
  const bool corrector = predictor != nullptr;
  std::vector<double> out;
  const std::vector<double> dx(d.values().begin(), d.values().begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<double> dual(n);
  // Starts the stationarity equation with H dx, to which the transposed Jacobian and the bound
  // multipliers are added. H stores one triangle, so the product has to account for the mirrored
  // half.
  ex.H.multiply(dx.data(), dual.data());
  for (std::size_t e = 0; e < ex.J.entryCount(); ++e) {
    // J numbers its equality rows first and its inequality rows after them, the same order as dy,
    // so one offset serves both.
    const double dy = d[d.multipliersStart() + static_cast<std::uint64_t>(ex.J.rows[e])];
    dual[static_cast<std::size_t>(ex.J.cols[e])] += ex.J.values[e] * dy;
  }
  for (std::size_t i = 0; i < ex.L.size(); ++i)
    dual[static_cast<std::size_t>(ex.L[i])] -= d[d.lowerMultipliersStart() + i];
  for (std::size_t i = 0; i < ex.U.size(); ++i)
    dual[static_cast<std::size_t>(ex.U[i])] += d[d.upperMultipliersStart() + i];
  // Without a record both terms vanish and the equations are those of the original problem.
  const double deltaW = regularization != nullptr ? regularization->deltaW : 0.0;
  const double deltaC = regularization != nullptr ? regularization->deltaC : 0.0;
  for (std::size_t j = 0; j < n; ++j) out.push_back(dual[j] + deltaW * dx[j] + (corrector ? 0.0 : ex.r[j]));
  std::vector<double> Jdx(m, 0.0);
  for (std::size_t e = 0; e < ex.J.entryCount(); ++e)
    Jdx[static_cast<std::size_t>(ex.J.rows[e])] += ex.J.values[e] * dx[static_cast<std::size_t>(ex.J.cols[e])];
  for (std::size_t i = 0; i < m; ++i) {
    // Equality rows have no slack. For i >= m_E the slack step has index i - m_E, since ds begins
    // with the inequality block.
    const double slack = i < mE ? 0.0 : d[d.slacksStart() + (i - mE)];
    out.push_back(Jdx[i] + slack - deltaC * d[d.multipliersStart() + i] + (corrector ? 0.0 : ex.c[i]));
  }
  for (std::size_t i = 0; i < ex.L.size(); ++i)
    out.push_back(-dx[static_cast<std::size_t>(ex.L[i])] + d[d.lowerSlacksStart() + i] +
                  (corrector ? 0.0 : ex.c[ex.c.lowerStart() + i]));
  for (std::size_t i = 0; i < ex.U.size(); ++i)
    out.push_back(dx[static_cast<std::size_t>(ex.U[i])] + d[d.upperSlacksStart() + i] +
                  (corrector ? 0.0 : ex.c[ex.c.upperStart() + i]));
  // Pairs: (s_k, y[m_E + k]) with steps (ds_k, d[inequalityMultipliersStart + k]).
  for (std::uint64_t k = 0; k < ex.s.size(); ++k) {
    const double sk = ex.s[k];
    // Inequality and bound pairs are handled in one loop: past the equality block y has the same
    // block order as s. The same holds for dz and ds in the direction.
    const double zk = ex.y[ex.y.nbEqualities() + k];
    const double dsk = d[d.slacksStart() + k];
    const double dzk = d[d.inequalityMultipliersStart() + k];
    // The predictor has the same layout as d, so d's offsets apply to both. The full second-order
    // product replaces the current s z of the Newton equation.
    const double right = corrector ? ex.mu - (*predictor)[d.slacksStart() + k] *
                                                 (*predictor)[d.inequalityMultipliersStart() + k]
                                   : ex.mu - sk * zk;
    out.push_back(sk * dzk + zk * dsk - right);
  }
  return out;
}

// Checks the equations before any elimination, so a sign error shared by the right-hand side and
// the expansion would still show. Regularisation is zero because it would alter the first two
// groups of equations.
TEST(IpmKktSystemTest, NewtonAndCorrectorDirectionsSatisfyTheFullLinearisedKkt) {
  Example ex;
  ex.regularization.deltaW = 0.0;
  ex.regularization.deltaC = 0.0;
  std::unique_ptr<IpmAbstractKKTSystem> system = ex.H.createKKTSystem();
  IpmStatistics statistics;
  ASSERT_EQ(system->factorize(ex.x, ex.s, ex.y, ex.H, ex.J, ex.regularization, ex.L, ex.U, inertiaOptions(),
                              statistics).status, 0);
  IpmSearchDirection d;
  ASSERT_EQ(system->solve(ex.mu, ex.x, ex.s, ex.y, ex.r, ex.c, ex.l, ex.u, ex.L, ex.U, d, inertiaOptions(),
                          statistics).status, 0);
  const std::vector<double> residuals = linearisedKktResiduals(ex, d, nullptr);
  // Three stationarity equations, two rows, three bounds and four pairs: twelve equations for the
  // twelve entries of the direction.
  ASSERT_EQ(residuals.size(), 3u + 2u + 3u + 4u);
  for (std::size_t k = 0; k < residuals.size(); ++k) EXPECT_NEAR(residuals[k], 0.0, 1e-10) << "equation " << k;

  IpmSearchDirection corrector;
  ASSERT_EQ(system->solveCorrector(ex.mu, ex.x, ex.s, ex.y, ex.L, ex.U, d, corrector, inertiaOptions(), statistics)
                .status, 0);
  const std::vector<double> correctorResiduals = linearisedKktResiduals(ex, corrector, &d);
  for (std::size_t k = 0; k < correctorResiduals.size(); ++k)
    EXPECT_NEAR(correctorResiduals[k], 0.0, 1e-10) << "equation " << k;
}

// One variable, no rows or bounds: the matrix is h + deltaW (h + trial value
// during a correction).
struct Scalar {
  IpmHessianMatrix H{1};
  IpmDecisionsVector x{1};
  IpmSlacksVector s;
  IpmMultipliersVector y;
  SparseTripletMatrix J;
  // Updated by factorize, so a second call on the same object starts from the correction the first
  // one recorded.
  IpmRegularization regularization;
  std::unique_ptr<IpmAbstractKKTSystem> system;

  // The entry is added before the system is created from H. A negative value makes the inertia
  // wrong, because one variable without rows needs one positive eigenvalue.
  explicit Scalar(double h) {
    H.entries().add(0, 0, h);
    system = H.createKKTSystem();
  }

  KKTFactorizeResult factorize(const KKTSolveOptions& options, IpmStatistics& statistics) {
    return system->factorize(x, s, y, H, J, regularization, {}, {}, options, statistics);
  }

  // An assembled matrix is required, so factorize must have got past its own checks first.
  double storedValue() const { return densify(*dynamic_cast<IpmAugmentedSystem&>(*system).matrix())[0][0]; }
};

// With h = -50 the trials 1e-4, 1e-2 and 1 leave the matrix negative and 100 makes it 50. Together
// with the initial attempt that is five factorizations.
TEST(IpmKktSystemTest, WrongInertiaIsCorrectedWithTheGrowingTrialSequence) {
  Scalar problem(-50.0);  // non-convex: the single eigenvalue is negative
  IpmStatistics statistics;
  const KKTFactorizeResult first = problem.factorize(inertiaOptions(), statistics);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.inertiaCorrections, 4);  // 1e-4, 1e-2, 1, 100
  EXPECT_EQ(statistics.factorizationsDouble, 5u);
  EXPECT_TRUE(problem.regularization.hasLastCorrection);
  EXPECT_NEAR(problem.regularization.lastCorrection, 100.0, 1e-12);
  EXPECT_EQ(problem.regularization.deltaW, 1e-10);
  EXPECT_NEAR(problem.storedValue(), 50.0, 1e-12);  // the stored matrix is the last trial's

  // The next correction starts at 100/3 (too small), then 800/3.
  const KKTFactorizeResult second = problem.factorize(inertiaOptions(), statistics);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.inertiaCorrections, 2);
  EXPECT_NEAR(problem.regularization.lastCorrection, 800.0 / 3.0, 1e-10);
  EXPECT_NEAR(problem.storedValue(), 800.0 / 3.0 - 50.0, 1e-10);
  EXPECT_EQ(statistics.factorizationsDouble, 8u);

  // The correction's factor is the one the solves use: x = -r / (h + delta).
  IpmDecisionsVector r(1);
  fill(r, {-4.0});
  IpmSearchDirection d;
  const KKTSolveResult solved = problem.system->solve(0.1, problem.x, problem.s, problem.y, r,
                                                      IpmMultipliersVector{}, {-kInf}, {kInf}, {}, {}, d,
                                                      inertiaOptions(), statistics);
  ASSERT_EQ(solved.status, 0);
  // A solve against the uncorrected matrix would give -0.08; the trial's factor gives 4 / 216.7 =
  // 0.0185.
  EXPECT_NEAR(d[0], 4.0 / (800.0 / 3.0 - 50.0), 1e-14);
}

// With h = 0 and no deltaW the matrix is exactly zero. That is handled as a wrong inertia to be
// corrected, not as a final failure, and 1e-4 is already enough.
TEST(IpmKktSystemTest, ASingularMatrixIsCorrectedByTheFirstTrial) {
  Scalar problem(0.0);
  problem.regularization.deltaW = 0.0;
  IpmStatistics statistics;
  const KKTFactorizeResult result = problem.factorize(inertiaOptions(), statistics);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.inertiaCorrections, 1);
  EXPECT_EQ(problem.regularization.lastCorrection, 1e-4);
}

// The trials 1e-4, 1e-2 and 1 fail and 100 would exceed the limit 10, so status 2 comes back after
// the first attempt and three trials. The value 100 is still recorded as the next starting basis.
TEST(IpmKktSystemTest, ReachingMaxRegularizationFails) {
  Scalar problem(-50.0);
  KKTSolveOptions options = inertiaOptions();
  options.maxRegularization = 10.0;
  IpmStatistics statistics;
  const KKTFactorizeResult result = problem.factorize(options, statistics);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.inertiaCorrections, 3);
  EXPECT_EQ(statistics.factorizationsDouble, 4u);
  EXPECT_NEAR(problem.regularization.lastCorrection, 100.0, 1e-12);
  EXPECT_TRUE(problem.regularization.hasLastCorrection);

  // The other way to fail: two trials are allowed and neither 1e-4 nor 1e-2 outweighs -50. The
  // caller sees the same status 2 for both limits.
  KKTSolveOptions few = inertiaOptions();
  few.maxInertiaCorrections = 2;
  Scalar other(-50.0);
  const KKTFactorizeResult limited = other.factorize(few, statistics);
  EXPECT_EQ(limited.status, 2);
  EXPECT_EQ(limited.inertiaCorrections, 2);
}

// With default options the factorization counts as successful although the eigenvalue is negative.
// The stored value shows the ordinary deltaW of 1e-10, with no correction on top.
TEST(IpmKktSystemTest, WithoutTheInertiaCheckAWrongInertiaIsAccepted) {
  Scalar problem(-50.0);
  IpmStatistics statistics;
  const KKTFactorizeResult result = problem.factorize(KKTSolveOptions{}, statistics);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.inertiaCorrections, 0);
  EXPECT_EQ(statistics.factorizationsDouble, 1u);
  EXPECT_FALSE(problem.regularization.hasLastCorrection);
  EXPECT_EQ(problem.storedValue(), -50.0 + 1e-10);
}

// A stop has its own status 1, apart from the failure status 2. It can take effect before assembly
// or inside the linear solver, and the two halves differ in whether a matrix exists afterwards.
TEST(IpmKktSystemTest, AStopRegisteredOnTheSystemGivesStatusOne) {
  Example ex;
  std::unique_ptr<IpmAbstractKKTSystem> system = ex.H.createKKTSystem();
  auto& augmented = dynamic_cast<IpmAugmentedSystem&>(*system);
  IpmStatistics statistics;
  {
    // Asked at the system's own check first: nothing is assembled.
    StopCallback<void> stop(system.get(), [] { return true; });
    const KKTFactorizeResult result = system->factorize(ex.x, ex.s, ex.y, ex.H, ex.J, ex.regularization, ex.L,
                                                        ex.U, inertiaOptions(), statistics);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.inertiaCorrections, 0);
    EXPECT_FALSE(augmented.matrix().has_value());
    EXPECT_EQ(statistics.factorizationsDouble, 0u);
    // The system hooks its stop question into the linear solver for the duration of a call; a hook
    // left behind would be asked during later, unrelated work.
    EXPECT_TRUE(augmented.linearSolver().callbacks().empty());
  }
  Example other;
  std::unique_ptr<IpmAbstractKKTSystem> second = other.H.createKKTSystem();
  auto& secondAugmented = dynamic_cast<IpmAugmentedSystem&>(*second);
  int calls = 0;
  // Says stop from its second question on: the system's first check passes,
  // the linear solver's polling reaches it through the registered hook.
  StopCallback<void> late(second.get(), [&calls] { return ++calls >= 2; });
  const KKTFactorizeResult result = second->factorize(other.x, other.s, other.y, other.H, other.J,
                                                      other.regularization, other.L, other.U, inertiaOptions(),
                                                      statistics);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(secondAugmented.matrix().has_value());  // the matrix stays as assembled
  EXPECT_TRUE(secondAugmented.linearSolver().stopped());
  EXPECT_TRUE(secondAugmented.linearSolver().callbacks().empty());
  IpmSearchDirection d;
  // The callback is still registered and keeps answering stop, so the solve is interrupted too. An
  // infinite residual marks that no solution was judged.
  const KKTSolveResult solved = second->solve(other.mu, other.x, other.s, other.y, other.r, other.c, other.l,
                                              other.u, other.L, other.U, d, inertiaOptions(), statistics);
  EXPECT_EQ(solved.status, 1);
  EXPECT_EQ(solved.residual, kInf);
}

// The number of polls depends on the solver, so it is measured and not assumed. The same problem
// runs the same way twice, which places the stop in the fourth trial.
TEST(IpmKktSystemTest, AStopDuringTheInertiaCorrectionGivesStatusOne) {
  // Count the stop questions of an unstopped run (the system's own checks
  // and the linear solver's polls reaching it through its hook) ...
  std::int64_t questions = 0;
  {
    Scalar problem(-50.0);
    StopCallback<void> counter(problem.system.get(), [&questions] {
      ++questions;
      return false;
    });
    IpmStatistics statistics;
    // The counting run must finish undisturbed with its four trials, otherwise the last question
    // would belong to another stage.
    ASSERT_EQ(problem.factorize(inertiaOptions(), statistics).inertiaCorrections, 4);
  }
  ASSERT_GT(questions, 2);  // the solver polled
  // ... then say stop at the last one, a poll of the last trial's factorization.
  Scalar problem(-50.0);
  std::int64_t asked = 0;
  StopCallback<void> late(problem.system.get(), [&asked, questions] { return ++asked >= questions; });
  IpmStatistics statistics;
  const KKTFactorizeResult result = problem.factorize(inertiaOptions(), statistics);
  EXPECT_EQ(result.status, 1);
  // The interrupted trial is included in the count, although it produced no usable inertia.
  EXPECT_EQ(result.inertiaCorrections, 4);
  EXPECT_FALSE(problem.regularization.hasLastCorrection);  // a stopped correction records nothing
}

// An iterate with one bad entry; the remaining values are those of the example.
struct RefusalCase {
  const char* name;
  std::vector<double> s;  // s_I, s_L0, s_L1, s_U0
  std::vector<double> y;  // y_E, y_I, z_L0, z_L1, z_U0
};

// The inequality slacks only multiply (-s_I / y_I on the diagonal): the
// default initial point factorizes at s_I = 0, and that must go through.
TEST(IpmKktSystemTest, AZeroInequalitySlackIsFactorized) {
  Example ex;
  std::unique_ptr<IpmAbstractKKTSystem> system = ex.H.createKKTSystem();
  IpmSlacksVector s = ex.s;
  // The row's diagonal becomes -(0/2) - 0.0625 = -0.0625, which is still a usable pivot. A zero
  // bound slack is different, since it would be a divisor.
  s[0] = 0.0;
  IpmStatistics statistics;
  const KKTFactorizeResult result =
      system->factorize(ex.x, s, ex.y, ex.H, ex.J, ex.regularization, ex.L, ex.U, inertiaOptions(), statistics);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(statistics.factorizationsDouble, 1u);
  IpmSearchDirection d;
  EXPECT_EQ(system->solve(ex.mu, ex.x, s, ex.y, ex.r, ex.c, ex.l, ex.u, ex.L, ex.U, d, inertiaOptions(), statistics)
                .status, 0);
  EXPECT_FALSE(d.hasNonFinite());
}

// Bound slacks and inequality multipliers are divisors in the matrix, so a zero or NaN there is
// refused with status 2 before assembly. The negative slack in the table belongs to the upper
// bound. A NaN inequality slack is refused as well, unlike a zero one.
TEST(IpmKktSystemTest, AnIterateWithAZeroSlackOrInequalityMultiplierIsNeverFactorized) {
  const std::vector<RefusalCase> cases = {
      {"zero bound slack", {0.5, 0.0, 2.0, 4.0}, {1.5, 2.0, 0.25, 4.0, 0.5}},
      {"NaN inequality slack", {kNaN, 0.25, 2.0, 4.0}, {1.5, 2.0, 0.25, 4.0, 0.5}},
      {"negative slack", {0.5, 0.25, 2.0, -1.0}, {1.5, 2.0, 0.25, 4.0, 0.5}},
      {"NaN slack", {0.5, 0.25, kNaN, 4.0}, {1.5, 2.0, 0.25, 4.0, 0.5}},
      {"zero inequality multiplier", {0.5, 0.25, 2.0, 4.0}, {1.5, 0.0, 0.25, 4.0, 0.5}},
      {"NaN inequality multiplier", {0.5, 0.25, 2.0, 4.0}, {1.5, kNaN, 0.25, 4.0, 0.5}},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Example ex;
    std::unique_ptr<IpmAbstractKKTSystem> system = ex.H.createKKTSystem();
    auto& augmented = dynamic_cast<IpmAugmentedSystem&>(*system);
    IpmSlacksVector s = ex.s;
    IpmMultipliersVector y = ex.y;
    fill(s, c.s);
    fill(y, c.y);
    IpmStatistics statistics;
    const KKTFactorizeResult result =
        system->factorize(ex.x, s, y, ex.H, ex.J, ex.regularization, ex.L, ex.U, inertiaOptions(), statistics);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.inertiaCorrections, 0);
    EXPECT_FALSE(augmented.matrix().has_value());
    EXPECT_EQ(augmented.linearSolver().dimension(), -1);  // no factorization was attempted
    EXPECT_EQ(statistics.factorizationsDouble, 0u);
    EXPECT_EQ(statistics.factorizationsExtended, 0u);
    EXPECT_FALSE(ex.regularization.hasLastCorrection);
    // After a refusal there is no factor, and solve answers with status 2 instead of throwing; the
    // direction keeps its empty layout.
    IpmSearchDirection d;
    EXPECT_EQ(system->solve(ex.mu, ex.x, s, y, ex.r, ex.c, ex.l, ex.u, ex.L, ex.U, d, inertiaOptions(), statistics)
                  .status, 2);
    EXPECT_EQ(d.size(), 0u);
    EXPECT_EQ(statistics.solvesDouble, 0u);

    // A valid iterate afterwards is factorized; a refused one after it leaves
    // the earlier matrix and refuses the solves.
    ASSERT_EQ(system->factorize(ex.x, ex.s, ex.y, ex.H, ex.J, ex.regularization, ex.L, ex.U, inertiaOptions(),
                                statistics).status, 0);
    // The matrix of the valid iterate is still stored at this point, but it does not belong to the
    // refused iterate. Solves must therefore depend on the outcome of the latest factorize and not
    // on the presence of a matrix.
    EXPECT_EQ(system->factorize(ex.x, s, y, ex.H, ex.J, ex.regularization, ex.L, ex.U, inertiaOptions(),
                                statistics).status, 2);
    EXPECT_EQ(densify(*augmented.matrix()), kExampleMatrix);
    EXPECT_EQ(statistics.factorizationsDouble, 1u);
    EXPECT_EQ(system->solveCorrector(ex.mu, ex.x, s, y, ex.L, ex.U, IpmSearchDirection(3, 1, 1, 2, 1), d,
                                     inertiaOptions(), statistics).status, 2);
  }
}

// A tiny positive slack is acceptable even when its ratio 1e300 / 1e-10 overflows: the entry
// becomes 2^52 and the factorization goes ahead without a correction of the iterate.
TEST(IpmKktSystemTest, AnOverflowingRatioWithPositiveSlacksIsReplacedAndFactorized) {
  Example ex;
  fill(ex.s, {0.5, 1e-10, 2.0, 4.0});
  fill(ex.y, {1.5, 2.0, 1e300, 4.0, 0.5});
  std::unique_ptr<IpmAbstractKKTSystem> system = ex.H.createKKTSystem();
  IpmStatistics statistics;
  const KKTFactorizeResult result = system->factorize(ex.x, ex.s, ex.y, ex.H, ex.J, ex.regularization, ex.L, ex.U,
                                                      inertiaOptions(), statistics);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(statistics.factorizationsDouble, 1u);
  const SparseTripletMatrix& M = *dynamic_cast<IpmAugmentedSystem&>(*system).matrix();
  // Index 8 is the first lower bound ratio, after five H entries and three deltaW entries.
  EXPECT_EQ(M.values[8], kTwo52);
  EXPECT_FALSE(M.hasNonFinite());
}

// A call without any earlier factorize is a programming error and throws, whereas a factorize that
// was refused or stopped is reported by status.
TEST(IpmKktSystemTest, SolvingBeforeAnyAssemblyIsAPreconditionViolation) {
  Example ex;
  std::unique_ptr<IpmAbstractKKTSystem> system = ex.H.createKKTSystem();
  IpmStatistics statistics;
  IpmSearchDirection d;
  EXPECT_THROW(system->solve(ex.mu, ex.x, ex.s, ex.y, ex.r, ex.c, ex.l, ex.u, ex.L, ex.U, d, KKTSolveOptions{},
                             statistics),
               std::logic_error);
  EXPECT_THROW(system->solveCorrector(ex.mu, ex.x, ex.s, ex.y, ex.L, ex.U, d, d, KKTSolveOptions{}, statistics),
               std::logic_error);
}

// A random instance: positive definite H = B B^T + I/2 (one triangle),
// random Jacobian with a strong diagonal on the equality rows, random
// bounded subsets, positive pairs, random residuals.
std::unique_ptr<Problem> randomProblem(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> positive(0.1, 3.0);
  // Sizes are small enough for dense comparison and include the edges: n from 1 to 6, at most
  // min(n, 2) equalities and at most 3 inequalities, either of which may be absent.
  const std::uint64_t n = 1 + rng() % 6;
  const std::uint64_t mE = rng() % (std::min<std::uint64_t>(n, 2) + 1);
  const std::uint64_t mI = rng() % 4;
  std::vector<std::int64_t> L, U;
  // A variable can end up in L, in U, in both or in neither, and the indices are ascending. The
  // counts are needed before the problem can be built, because they set its block sizes.
  for (std::uint64_t j = 0; j < n; ++j) {
    if (rng() % 2 == 0) L.push_back(static_cast<std::int64_t>(j));
    if (rng() % 2 == 0) U.push_back(static_cast<std::int64_t>(j));
  }
  auto p = std::make_unique<Problem>(n, mE, mI, L.size(), U.size());
  p->L = L;
  p->U = U;
  std::vector<std::vector<double>> B(n, std::vector<double>(n));
  for (auto& row : B)
    for (double& v : row) v = unit(rng);
  for (std::uint64_t i = 0; i < n; ++i)
    for (std::uint64_t j = i; j < n; ++j) {
      // The added I/2 keeps the eigenvalues of H at 1/2 or more up to rounding, so no inertia
      // correction is expected for these problems. Each position of the upper triangle is stored
      // once.
      double v = i == j ? 0.5 : 0.0;
      for (std::uint64_t k = 0; k < n; ++k) v += B[i][k] * B[j][k];
      p->H.entries().add(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), v);
    }
  for (std::uint64_t i = 0; i < mE + mI; ++i)
    for (std::uint64_t j = 0; j < n; ++j) {
      // Roughly 70 percent of the entries are drawn, the rest are left out of the triplets.
      double v = rng() % 10 < 7 ? unit(rng) : 0.0;
      // The equality diagonal ends up between 1 and 3 while the other entries are at most 1 in
      // size, which makes dependent equality rows very unlikely.
      if (i < mE && j == i) v += 2.0;
      if (v != 0.0) p->J.add(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), v);
    }
  for (std::uint64_t j = 0; j < n; ++j) {
    p->x[j] = 2.0 * unit(rng);
    p->r[j] = unit(rng);
  }
  p->l.assign(n, -kInf);
  p->u.assign(n, kInf);
  for (std::uint64_t k = 0; k < p->s.size(); ++k) p->s[k] = positive(rng);
  // Equality multipliers may have either sign; those in pairs are drawn from 0.1 to 3, so the
  // ratios stay moderate.
  for (std::uint64_t k = 0; k < p->y.size(); ++k) p->y[k] = k < mE ? unit(rng) : positive(rng);
  // Fills just the row residuals. The bound residuals are fixed by l, u, x and s and are computed
  // next, as an independent random value would contradict the right-hand side's use of the bounds.
  for (std::uint64_t i = 0; i < mE + mI; ++i) p->c[i] = unit(rng);
  for (std::size_t i = 0; i < L.size(); ++i) {
    const auto j = static_cast<std::size_t>(L[i]);
    p->l[j] = p->x[j] - positive(rng);
    p->c[p->c.lowerStart() + i] = p->l[j] - p->x[j] + p->s[p->s.lowerStart() + i];
  }
  for (std::size_t i = 0; i < U.size(); ++i) {
    const auto j = static_cast<std::size_t>(U[i]);
    p->u[j] = p->x[j] + positive(rng);
    p->c[p->c.upperStart() + i] = p->x[j] - p->u[j] + p->s[p->s.upperStart() + i];
  }
  p->mu = positive(rng) / 3.0;
  // H needs no help to be positive definite, so deltaW is removed and deltaC alone keeps its
  // preset value.
  p->regularization.deltaW = 0.0;
  return p;
}

std::string describe(const Problem& p) {
  std::ostringstream out;
  // Seventeen significant digits are enough to restore a double exactly, so a failing problem can
  // be rebuilt from the printed text.
  out.precision(17);
  out << "n=" << p.x.size() << " mE=" << p.y.nbEqualities() << " mI=" << p.y.nbInequalities() << " L=";
  for (const std::int64_t j : p.L) out << j << ',';
  out << " U=";
  for (const std::int64_t j : p.U) out << j << ',';
  out << " mu=" << p.mu << "\nH:";
  for (std::size_t e = 0; e < p.H.entries().entryCount(); ++e)
    out << " (" << p.H.entries().rows[e] << ',' << p.H.entries().cols[e] << ',' << p.H.entries().values[e] << ')';
  out << "\nJ:";
  for (std::size_t e = 0; e < p.J.entryCount(); ++e)
    out << " (" << p.J.rows[e] << ',' << p.J.cols[e] << ',' << p.J.values[e] << ')';
  const auto list = [&out](const char* name, const IpmVector& v) {
    out << '\n' << name << ':';
    for (std::uint64_t k = 0; k < v.size(); ++k) out << ' ' << v[k];
  };
  list("x", p.x);
  list("s", p.s);
  list("y", p.y);
  list("r", p.r);
  list("c", p.c);
  return out.str();
}

// The engine's constraint regularisation deltaC = 1e-10 keeps the zero
// diagonal of the equality rows away from an exact zero pivot; the residual
// check brings in the extended precision where the small pivot costs
// accuracy.
TEST(IpmKktSystemTest, RandomNewtonAndCorrectorDirectionsMatchADenseSolveAndTheLinearisedKkt) {
  // A fixed seed makes a failing round repeatable with the same standard library.
  std::mt19937_64 rng(6020261219ULL);
  KKTSolveOptions options = inertiaOptions();
  options.checkResidual = true;
  // Tight enough that the double solve misses it in some rounds, which brings the extended path
  // into the comparison.
  options.residualTolerance = 1e-14;
  int extendedSolves = 0;
  for (int round = 0; round < 200; ++round) {
    const std::unique_ptr<Problem> owned = randomProblem(rng);
    Problem& p = *owned;
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + describe(p));
    std::unique_ptr<IpmAbstractKKTSystem> system = p.H.createKKTSystem();
    IpmStatistics statistics;
    const KKTFactorizeResult factorized =
        system->factorize(p.x, p.s, p.y, p.H, p.J, p.regularization, p.L, p.U, options, statistics);
    ASSERT_EQ(factorized.status, 0);
    ASSERT_EQ(factorized.inertiaCorrections, 0);  // H positive definite: the inertia is right
    IpmSearchDirection d;
    const KKTSolveResult solved =
        system->solve(p.mu, p.x, p.s, p.y, p.r, p.c, p.l, p.u, p.L, p.U, d, options, statistics);
    ASSERT_EQ(solved.status, 0);
    EXPECT_LE(solved.residual, 1e-14);
    const Dense dense = densify(*dynamic_cast<IpmAugmentedSystem&>(*system).matrix());
    const std::vector<double> expected =
        denseSolve(dense, newtonRightHandSide(p.mu, p.x, p.s, p.y, p.r, p.c, p.l, p.u, p.L, p.U));
    const std::vector<double> w = reducedPart(d);
    ASSERT_EQ(w.size(), expected.size());
    // The tolerance is absolute for entries up to 1 and relative above. It is looser than the
    // residual limits because a small equality pivot can magnify errors in the solution.
    for (std::size_t k = 0; k < w.size(); ++k)
      EXPECT_NEAR(w[k], expected[k], 1e-8 * std::max(1.0, std::fabs(expected[k]))) << "entry " << k;
    // The system solved contains deltaC, so the equations are checked with the same record first.
    const std::vector<double> residuals = linearisedKktResiduals(p, d, nullptr, &p.regularization);
    for (std::size_t k = 0; k < residuals.size(); ++k) EXPECT_NEAR(residuals[k], 0.0, 1e-10) << "equation " << k;
    // Without the regularisation terms the equations hold up to deltaC |dy|.
    double dyNorm = 0.0;
    for (std::size_t k = p.x.size(); k < w.size(); ++k) dyNorm = std::max(dyNorm, std::fabs(w[k]));
    // Leaving the record out drops the term -deltaC dy from each row equation, so the error
    // allowed grows with the largest multiplier step.
    const std::vector<double> plain = linearisedKktResiduals(p, d, nullptr);
    for (std::size_t k = 0; k < plain.size(); ++k)
      EXPECT_NEAR(plain[k], 0.0, 1e-10 + p.regularization.deltaC * dyNorm) << "unregularised equation " << k;

    IpmSearchDirection corrector;
    const KKTSolveResult second =
        system->solveCorrector(p.mu, p.x, p.s, p.y, p.L, p.U, d, corrector, options, statistics);
    ASSERT_EQ(second.status, 0);
    const std::vector<double> correctorResiduals = linearisedKktResiduals(p, corrector, &d, &p.regularization);
    for (std::size_t k = 0; k < correctorResiduals.size(); ++k)
      EXPECT_NEAR(correctorResiduals[k], 0.0, 1e-10) << "corrector equation " << k;
    // One double factorization; the extended one only when a solve needed it.
    EXPECT_EQ(statistics.factorizationsDouble, 1u);
    // At most one extended factorization is expected even if both solves fell back, since the
    // second reuses the factor of the first.
    EXPECT_EQ(statistics.factorizationsExtended, solved.extended || second.extended ? 1u : 0u);
    EXPECT_EQ(statistics.solvesDouble + statistics.solvesExtended, 2u);
    extendedSolves += solved.extended ? 1 : 0;
    // Stops at the first bad round, whose trace describes the whole problem, instead of printing
    // up to 200 of them.
    if (HasFailure()) return;
  }
  // Both paths were exercised.
  EXPECT_GT(extendedSolves, 0);
  EXPECT_LT(extendedSolves, 200);
}

TEST(IpmKktSystemTest, TheExtendedPrecisionPathIsReportedAndCounted) {
  // H = [[1, b], [b, b^2]] with b = 1 + 2^-30: the double factorization
  // meets a pivot that cancels to 0, the double-double one does not.
  const double b = 1.0 + std::ldexp(1.0, -30);
  struct Case {
    bool checkResidual;
    std::int32_t factorizeStatus;
    bool extended;
  };
  // The residual check also enables the fallback: without it the zero pivot is a failure with
  // status 2, with it the extended factorization takes over.
  for (const Case c : {Case{false, 2, false}, Case{true, 0, true}}) {
    SCOPED_TRACE(c.checkResidual ? "with fallback" : "without fallback");
    Problem p(2, 0, 0, 0, 0);
    p.H.entries().add(0, 0, 1.0);
    p.H.entries().add(0, 1, b);
    p.H.entries().add(1, 1, b * b);
    p.regularization.deltaW = 0.0;
    p.l.assign(2, -kInf);
    p.u.assign(2, kInf);
    std::unique_ptr<IpmAbstractKKTSystem> system = p.H.createKKTSystem();
    // The inertia check must stay off here. The pivot -2^-60 is negative, so two variables without
    // rows would have a wrong inertia and trigger a correction.
    KKTSolveOptions options;
    options.checkResidual = c.checkResidual;
    options.residualTolerance = 0.001;
    IpmStatistics statistics;
    const KKTFactorizeResult factorized =
        system->factorize(p.x, p.s, p.y, p.H, p.J, p.regularization, p.L, p.U, options, statistics);
    EXPECT_EQ(factorized.status, c.factorizeStatus);
    EXPECT_EQ(factorized.extended, c.extended);
    // The double attempt that broke down is not counted, so the counters describe completed
    // factorizations.
    EXPECT_EQ(statistics.factorizationsDouble, 0u);
    EXPECT_EQ(statistics.factorizationsExtended, c.extended ? 1u : 0u);
    if (!c.checkResidual) continue;
    const double tiny = -std::ldexp(1.0, -30);
    // With the right-hand side -2^-30 in both rows the second elimination step reads -2^-60 d1 =
    // 2^-60, so d1 = -1 and d0 = b - 2^-30 = 1.
    fill(p.r, {-tiny, -tiny});  // right-hand side -r
    IpmSearchDirection d;
    const KKTSolveResult solved =
        system->solve(0.0, p.x, p.s, p.y, p.r, p.c, p.l, p.u, p.L, p.U, d, options, statistics);
    ASSERT_EQ(solved.status, 0);
    EXPECT_TRUE(solved.extended);
    EXPECT_LT(solved.residual, 1e-20);
    EXPECT_NEAR(d[0], 1.0, 1e-9);
    EXPECT_NEAR(d[1], -1.0, 1e-9);
    EXPECT_EQ(statistics.solvesExtended, 1u);
    EXPECT_EQ(statistics.solvesDouble, 0u);
    EXPECT_EQ(statistics.factorizationsExtended, 1u);  // the solve reused the extended factor
  }
}

}  // namespace ipm_kkt_system_test
}  // namespace vorlan
