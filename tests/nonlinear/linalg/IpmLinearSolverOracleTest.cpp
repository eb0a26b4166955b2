// The sparse symmetric solver against LAPACK's dense symmetric eigensolver:
// on random sparse indefinite matrices the solution's residual is tiny and
// the reported inertia equals the signs of the eigenvalues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "nonlinear/linalg/IpmLinearSolver.h"

// A Fortran routine, so its arguments go by pointer. The two lengths at the end are the hidden
// character lengths that Fortran compilers commonly append, passed by value.
extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
                       double* w, double* work, const int* lwork, int* info, std::size_t jobzLength,
                       std::size_t uploLength);

namespace vorlan {
namespace ipm_linear_solver_oracle_test {

// A symmetric matrix as triplets of its upper triangle, where repeated positions add up. The first
// fields record how it was generated, so that a failure message identifies the instance.
struct Instance {
  std::uint32_t seed = 0;
  std::int32_t n = 0;
  double density = 0.0;
  bool dominant = true;
  std::vector<std::int32_t> rows;
  std::vector<std::int32_t> cols;
  std::vector<double> values;

  // Counts list entries, so a position split in two counts twice.
  std::int64_t nnz() const { return static_cast<std::int64_t>(values.size()); }
  void add(std::int32_t i, std::int32_t j, double v) {
    rows.push_back(i);
    cols.push_back(j);
    values.push_back(v);
  }
  std::string describe() const {
    std::ostringstream out;
    out << "seed " << seed << ", n " << n << ", density " << density
        << (dominant ? ", diagonally dominant" : ", general") << ", " << values.size() << " entries";
    return out.str();
  }
};

// Off-diagonal entries in the upper triangle with the given density; a
// dominant instance gets diagonals of random sign exceeding the row's
// off-diagonal sum (so the factorization without pivoting exists in any
// order), a general one random diagonals in [-1, 1]. Some positions are
// split into two summed entries, listed in shuffled order.
Instance randomInstance(std::uint32_t seed, std::int32_t n, double density, bool dominant) {
  // All choices come from this one generator in a fixed order, so the four arguments determine the
  // instance, and a changed draw alters everything after it.
  RandomGenerator rng(seed);
  Instance instance;
  instance.seed = seed;
  instance.n = n;
  instance.density = density;
  instance.dominant = dominant;
  std::vector<double> rowSums(static_cast<std::size_t>(n), 0.0);
  struct Entry {
    std::int32_t i, j;
    double v;
  };
  std::vector<Entry> entries;
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t i = 0; i < j; ++i) {
      if (rng.uniform(0.0, 1.0) >= density) continue;
      const double v = rng.uniform(-1.0, 1.0);
      // The entry stands for (i, j) and (j, i), so its magnitude counts towards both rows.
      rowSums[static_cast<std::size_t>(i)] += std::fabs(v);
      rowSums[static_cast<std::size_t>(j)] += std::fabs(v);
      entries.push_back({i, j, v});
    }
  }
  for (std::int32_t k = 0; k < n; ++k) {
    const double sign = rng.below(2) == 0 ? -1.0 : 1.0;
    // The diagonal exceeds the off-diagonal sum by at least 0.5. With a sum of 1.5 and a draw of
    // 0.5 it is 2 or -2. By Gershgorin's theorem no eigenvalue of a dominant instance is then
    // closer to zero than about 0.5, and the random signs make the matrix indefinite.
    const double v = dominant ? sign * (rowSums[static_cast<std::size_t>(k)] + rng.uniform(0.5, 2.0))
                              : rng.uniform(-1.0, 1.0);
    // Each diagonal position gets an entry, so none is missing from the pattern.
    entries.push_back({k, k, v});
  }
  std::vector<std::uint32_t> order(entries.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::uint32_t>(k);
  rng.shuffle(order);
  for (std::uint32_t k : order) {
    const Entry& e = entries[k];
    if (rng.below(8) == 0) {
      // 0.75 * v may round, so the two parts need not add up to exactly v. That does no harm, as
      // dense() sums the same parts that the solver receives.
      instance.add(e.i, e.j, 0.25 * e.v);
      instance.add(e.i, e.j, 0.75 * e.v);
    } else {
      instance.add(e.i, e.j, e.v);
    }
  }
  return instance;
}

// The dense symmetric copy, column-major.
std::vector<double> dense(const Instance& m) {
  const auto n = static_cast<std::size_t>(m.n);
  std::vector<double> a(n * n, 0.0);
  for (std::size_t k = 0; k < m.values.size(); ++k) {
    const auto i = static_cast<std::size_t>(m.rows[k]);
    const auto j = static_cast<std::size_t>(m.cols[k]);
    a[i + j * n] += m.values[k];
    // The mirrored entry is skipped on the diagonal, which would otherwise be counted twice.
    if (i != j) a[j + i * n] += m.values[k];
  }
  return a;
}

std::vector<double> eigenvalues(const Instance& m) {
  // A private copy, because dsyev_ overwrites its matrix.
  std::vector<double> a = dense(m);
  const int n = m.n;
  std::vector<double> w(static_cast<std::size_t>(n));
  // A work length of -1 asks only for the best workspace size, which the first call returns in
  // query as a double. The second call then computes the eigenvalues; "N" leaves out the
  // eigenvectors.
  int lwork = -1;
  int info = 0;
  double query = 0.0;
  dsyev_("N", "U", &n, a.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<std::size_t>(std::max(1, lwork)));
  dsyev_("N", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0) << m.describe();
  return w;
}

// ||A x - b||_inf / (||A||_inf ||x||_inf + ||b||_inf), accumulated in long
// double.
double relativeResidual(const Instance& m, const std::vector<double>& x,
                        const std::vector<double>& b) {
  const auto n = static_cast<std::size_t>(m.n);
  const std::vector<double> a = dense(m);
  // The wider type keeps the rounding of this check small next to the residual being measured. The
  // full matrix is rebuilt from the triplets, so nothing the solver reports about itself enters
  // the result.
  long double worst = 0.0L;
  long double normA = 0.0L;
  for (std::size_t i = 0; i < n; ++i) {
    long double q = 0.0L;
    long double rowNorm = 0.0L;
    for (std::size_t j = 0; j < n; ++j) {
      q += static_cast<long double>(a[i + j * n]) * x[j];
      rowNorm += std::fabs(static_cast<long double>(a[i + j * n]));
    }
    worst = std::max(worst, std::fabs(q - b[i]));
    normA = std::max(normA, rowNorm);
  }
  long double normX = 0.0L;
  long double normB = 0.0L;
  for (std::size_t i = 0; i < n; ++i) {
    normX = std::max(normX, std::fabs(static_cast<long double>(x[i])));
    normB = std::max(normB, std::fabs(static_cast<long double>(b[i])));
  }
  // The denominator must not be 0, which holds for a non-zero b. Dividing by these norms makes the
  // result independent of the scale of A and b.
  return static_cast<double>(worst / (normA * normX + normB));
}

// Numbers of positive, negative and zero eigenvalues, which add up to the order of the matrix. By
// Sylvester's law of inertia the pivot signs of a symmetric factorization give the same counts.
struct Inertia {
  std::int32_t positive = 0, negative = 0, zero = 0;
};

// Eigenvalue signs, |lambda| <= zeroBand counting as zero.
Inertia signsOf(const std::vector<double>& w, double zeroBand) {
  Inertia s;
  for (double v : w) {
    // Tested before the sign, so a small value of either sign counts as zero. With a band of 0
    // only an exact zero does.
    if (std::fabs(v) <= zeroBand) {
      ++s.zero;
    } else if (v > 0.0) {
      ++s.positive;
    } else {
      ++s.negative;
    }
  }
  return s;
}

// The tests below rely on these settings: they read the inertia and the residual from the info,
// and hold double precision solves to the same 1e-14.
LinearSolverOptions refined() {
  LinearSolverOptions o;
  o.checkResidual = true;
  o.computeInertia = true;
  o.computeResidual = true;
  o.residualTolerance = 1e-14;
  return o;
}

std::vector<double> randomRhs(std::uint32_t seed, std::int32_t n) {
  // Unsigned arithmetic, so a large seed wraps around harmlessly. The seed is changed so that the
  // right-hand side does not replay the draws that made the matrix: seed 1 becomes 7932.
  RandomGenerator rng(seed * 7919u + 13u);
  std::vector<double> b(static_cast<std::size_t>(n));
  for (double& v : b) v = rng.uniform(-10.0, 10.0);
  return b;
}

double smallestMagnitude(const std::vector<double>& w) {
  // Starts at infinity, the neutral value for a minimum.
  double s = std::numeric_limits<double>::infinity();
  for (double v : w) s = std::min(s, std::fabs(v));
  return s;
}

double largestMagnitude(const std::vector<double>& w) {
  double s = 0.0;
  for (double v : w) s = std::max(s, std::fabs(v));
  return s;
}

// The solver is passed in by the caller because it keeps its factor between calls, which the
// second solve of the random test depends on.
std::int32_t solveInstance(IpmLinearSolver& solver, const Instance& m, const std::vector<double>& b,
                           std::vector<double>& x, LinearSolverInfo& info) {
  return solver.solve(m.nnz(), m.rows.data(), m.cols.data(), m.values.data(), m.n, b.data(),
                      x.data(), &info, refined());
}

TEST(IpmLinearSolverOracleTest, RandomSparseIndefiniteMatricesMatchTheDenseEigensolver) {
  // Separate from the generators of the instances, so sizes and densities do not depend on how
  // many draws an instance takes.
  RandomGenerator sizes(20261219);
  int checkedGeneral = 0;
  int extendedSolves = 0;
  for (std::uint32_t seed = 1; seed <= 120; ++seed) {
    // The first twelve seeds cover the orders 1 to 12 for certain; later ones draw an order from 1
    // to 300.
    const std::int32_t n = seed <= 12 ? static_cast<std::int32_t>(seed)
                                      : static_cast<std::int32_t>(1 + sizes.below(300));
    const double density = sizes.uniform(0.01, 0.20);
    // Each fourth seed gives a general matrix, which makes 30 of the 120.
    const bool dominant = seed % 4 != 0;
    const Instance m = randomInstance(seed, n, density, dominant);
    const std::vector<double> w = eigenvalues(m);
    const std::vector<double> b = randomRhs(seed, n);
    std::vector<double> x(static_cast<std::size_t>(n), 0.0);
    // A new solver for each seed, so the first solve has no earlier factor to reuse.
    IpmLinearSolver solver;
    LinearSolverInfo info;
    const std::int32_t status = solveInstance(solver, m, b, x, info);
    const double spread = largestMagnitude(w);
    // Eigenvalues well away from zero decide the inertia beyond doubt.
    const bool wellSeparated = smallestMagnitude(w) > 1e-8 * std::max(1.0, spread);
    if (dominant) {
      ASSERT_EQ(status, kLinearSolverSuccess) << m.describe();
      EXPECT_TRUE(wellSeparated) << m.describe();
    } else {
      // Without pivoting a general matrix may meet a zero pivot in both
      // precisions; that is reported as a numeric failure, never as success.
      ASSERT_TRUE(status == kLinearSolverSuccess || status == kLinearSolverNumericFailure)
          << m.describe() << ": status " << status;
      if (status != kLinearSolverSuccess) {
        // After a failure the counts are -1, which cannot be mistaken for an inertia.
        EXPECT_EQ(info.nbPositive, -1) << m.describe();
        EXPECT_FALSE(info.solvedDouble || info.solvedExtended) << m.describe();
        // Without a factor there is nothing to reuse, so the second solve is skipped too.
        continue;
      }
      ++checkedGeneral;
    }
    // Exactly one of the two precisions has to claim the solution.
    EXPECT_TRUE(info.solvedDouble != info.solvedExtended) << m.describe();
    if (info.solvedExtended) ++extendedSolves;
    EXPECT_LT(relativeResidual(m, x, b), 1e-12) << m.describe();
    // Fatal, because the next check dereferences the optional value.
    ASSERT_TRUE(info.residual.has_value()) << m.describe();
    if (info.solvedDouble) {
      EXPECT_LE(info.residual->relative, 1e-14) << m.describe();
    }
    if (wellSeparated) {
      // The eigenvalues are known to be well away from zero here, so their signs are taken without
      // a band.
      const Inertia expected = signsOf(w, 0.0);
      EXPECT_EQ(info.nbPositive, expected.positive) << m.describe();
      EXPECT_EQ(info.nbNegative, expected.negative) << m.describe();
      EXPECT_EQ(info.nbZero, 0) << m.describe();
    }

    // A second right-hand side reuses the factor and is as accurate.
    const std::vector<double> b2 = randomRhs(seed + 1000u, n);
    ASSERT_EQ(solveInstance(solver, m, b2, x, info), kLinearSolverSuccess) << m.describe();
    // The same info object is passed again, so its flags have to describe this call alone and keep
    // nothing from the first.
    EXPECT_TRUE(info.reusedDouble || info.reusedExtended) << m.describe();
    EXPECT_FALSE(info.factorizedDouble || info.factorizedExtended) << m.describe();
    EXPECT_LT(relativeResidual(m, x, b2), 1e-12) << m.describe();
  }
  // Growth without pivoting sends most larger general matrices through the
  // double-double fallback.
  EXPECT_GT(checkedGeneral, 10);
  // These counts guard against a run in which hardly any general matrix was solved or the fallback
  // was hardly used, when the checks above would prove little.
  EXPECT_GT(extendedSolves, 10);
}

TEST(IpmLinearSolverOracleTest, SingularAndNearlySingularMatrices) {
  struct Case {
    const char* name;
    std::int32_t n;
    std::vector<double> upper;  // dense upper triangle by columns: (0,0), (0,1), (1,1), (0,2), ...
    std::int32_t status;
    std::int32_t positive, negative, zero;  // -1 each for a failure
    std::int32_t eigenZeros;                // eigenvalues of magnitude <= 1e-14
  };
  // Small entries let a difference of 1e-16 survive. Doubles near 1e-3 are about 2e-19 apart,
  // whereas 1 + 1e-16 would round to 1 and make the two rows exactly equal.
  const double tiny = 1e-3;
  // The first matrix has the eigenvalues 1 and -1 and is far from singular, yet it fails because
  // both possible first pivots are 0. In the duplicated case rows 1 and 2 are both (1, 1, 1). The
  // last matrix has determinant 1e-12 and a smallest eigenvalue of about 5e-13, above the 1e-14
  // band, so both signs count as positive.
  const std::vector<Case> cases = {
      {"zero pivot [[0, 1], [1, 0]]", 2, {0, 1, 0}, kLinearSolverNumericFailure, -1, -1, -1, 0},
      {"duplicated row", 3, {2, 1, 1, 1, 1, 1}, kLinearSolverNumericFailure, -1, -1, -1, 1},
      {"zero matrix", 2, {0, 0, 0}, kLinearSolverNumericFailure, -1, -1, -1, 2},
      {"tiny diagonal pivot", 3, {1, 0, -1, 0, 0, 1e-17}, kLinearSolverSuccess, 1, 1, 1, 1},
      {"nearly duplicated row", 3,
       {2 * tiny, tiny, tiny, tiny, tiny, tiny + 1e-16},
       kLinearSolverSuccess, 2, 0, 1, 1},
      {"nearly singular but resolved", 2, {1, 1, 1 + 1e-12}, kLinearSolverSuccess, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Instance m;
    m.n = c.n;
    std::size_t p = 0;
    for (std::int32_t j = 0; j < c.n; ++j) {
      // Walks the columns downwards to the diagonal in the order of the upper field. Zeros are
      // added as entries as well, so the pattern is full.
      for (std::int32_t i = 0; i <= j; ++i) m.add(i, j, c.upper[p++]);
    }
    // Catches a case whose list is longer than n * (n + 1) / 2, which the loop would leave partly
    // unread.
    ASSERT_EQ(p, c.upper.size()) << c.name;
    const std::vector<double> w = eigenvalues(m);
    EXPECT_EQ(signsOf(w, 1e-14).zero, c.eigenZeros) << c.name;
    // Status and inertia have to be the same with and without the residual check, so one expected
    // row serves both runs.
    for (const bool fallback : {false, true}) {
      const std::string name = std::string(c.name) + (fallback ? " (fallback)" : "");
      IpmLinearSolver solver;
      LinearSolverInfo info;
      LinearSolverOptions options = refined();
      options.checkResidual = fallback;
      std::vector<double> b(static_cast<std::size_t>(c.n), 1.0);
      std::vector<double> x(b.size(), 0.0);
      // Called directly because solveInstance fixes the options to refined().
      const std::int32_t status = solver.solve(m.nnz(), m.rows.data(), m.cols.data(),
                                               m.values.data(), m.n, b.data(), x.data(), &info,
                                               options);
      EXPECT_EQ(status, c.status) << name;
      EXPECT_EQ(info.nbPositive, c.positive) << name;
      EXPECT_EQ(info.nbNegative, c.negative) << name;
      EXPECT_EQ(info.nbZero, c.zero) << name;
      if (status == kLinearSolverSuccess) {
        // A nearly singular matrix may rightly have a very large solution, so only finite values
        // are asked for, not a small residual.
        for (double v : x) EXPECT_TRUE(std::isfinite(v)) << name;
      }
    }
  }
}

}  // namespace ipm_linear_solver_oracle_test
}  // namespace vorlan
