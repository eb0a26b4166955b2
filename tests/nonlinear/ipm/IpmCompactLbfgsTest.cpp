/*
 * Checks a limited-memory BFGS Hessian kept in compact form, and the KKT system built on it,
 * against slower computations that are easy to follow. The products are compared with a dense
 * recursion that replays the stored pairs, the augmented solves with Gaussian elimination on an
 * explicitly assembled matrix, and the KKT directions with an exact system fed the same Hessian
 * column by column. Helpers generate the random pairs, matrices and iterates; each test seeds its
 * own generator, so the draws depend on the order of the calls that share it. The remaining tests
 * fix the edge behavior: skipped or damped pairs, window overflow, singular matrices, stop
 * requests and status codes.
 */
#include "nonlinear/ipm/IpmCompactLbfgs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmKktSystem.h"
#include "nonlinear/linalg/IpmLinearSolver.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {
namespace ipm_compact_lbfgs_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Serves both as bad input for the update tests and as the bound value of variables that have no
// bound.
constexpr double kInf = std::numeric_limits<double>::infinity();

using Dense = std::vector<double>;  // n x n, row-major

IpmVector makeVector(const std::vector<double>& values) {
  IpmVector v(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) v[i] = values[i];
  return v;
}

// The loop runs over the length of a, so b must be at least as long.
double dot(const IpmVector& a, const IpmVector& b) {
  double sum = 0.0;
  for (std::uint64_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

IpmVector denseProduct(const Dense& B, const IpmVector& v) {
  const std::uint64_t n = v.size();
  // The products are accumulated with +=, so the code relies on a newly sized vector starting at
  // zero.
  IpmVector r(n);
  for (std::uint64_t i = 0; i < n; ++i)
    for (std::uint64_t j = 0; j < n; ++j) r[i] += B[i * n + j] * v[j];
  return r;
}

// The status check is a non-fatal expectation: on a failure the test is marked failed, but the
// caller still receives r and goes on.
IpmVector compactProduct(const IpmCompactLBFGS& B, const IpmVector& v) {
  IpmVector r(v.size());
  EXPECT_EQ(B.multiply(v, r), 0);
  return r;
}

std::string describe(const IpmVector& v) {
  std::ostringstream out;
  // Seventeen significant digits identify a double uniquely, so a printed pair can be pasted back
  // to reproduce a failure bit for bit.
  out.precision(17);
  out << '[';
  for (std::uint64_t i = 0; i < v.size(); ++i) out << (i ? " " : "") << v[i];
  out << ']';
  return out.str();
}

// The dense BFGS recursion with the same damping, skipping and window as the
// compact form: B restarts from gamma I (the current gamma) and replays the
// stored pairs.
struct DenseLbfgs {
  std::uint64_t n;
  std::uint64_t memory;
  bool damped;
  // Scale of the initial matrix. It stays 1 until a pair is stored and is then replaced by the
  // scaling of the newest stored pair.
  double gamma = 1.0;
  // Oldest pair first; s and y grow and shrink together, so s[p] belongs with y[p]. The y entries
  // are the damped vectors where damping applied, not the raw input.
  std::deque<IpmVector> s;
  std::deque<IpmVector> y;

  // Rebuilds the n x n matrix on each call, because a new gamma or a dropped pair changes the
  // starting point of the whole recursion. With no pair stored the result is gamma I.
  Dense matrix() const {
    Dense B(n * n, 0.0);
    for (std::uint64_t i = 0; i < n; ++i) B[i * n + i] = gamma;
    for (std::size_t p = 0; p < s.size(); ++p) {
      // Bs is a separate vector computed before B is touched, so the rank-two change below can
      // overwrite B in place. Each step makes B s[p] = y[p] for the pair just replayed.
      const IpmVector Bs = denseProduct(B, s[p]);
      const double sBs = dot(s[p], Bs);
      // Positive for each stored pair: update() refuses a pair whose scaling y.y / s.y is not
      // positive, so the division by sy below is well defined.
      const double sy = dot(s[p], y[p]);
      for (std::uint64_t i = 0; i < n; ++i)
        for (std::uint64_t j = 0; j < n; ++j) B[i * n + j] += -Bs[i] * Bs[j] / sBs + y[p][i] * y[p][j] / sy;
    }
    return B;
  }

  // True when the pair is stored.
  bool update(const IpmVector& sNew, const IpmVector& yNew) {
    // Rejects a step or a gradient change whose largest entry is below about 2.2e-14; memory 0
    // stores nothing at all.
    if (memory == 0 || sNew.maxNorm() < 2.220446049250313e-14 || yNew.maxNorm() < 2.220446049250313e-14)
      return false;
    const double sy = dot(sNew, yNew);
    IpmVector ybar(yNew);
    if (damped) {
      // Damping measures the new pair against the matrix before the update, with the old gamma and
      // with the oldest pair that may be dropped further down.
      const IpmVector Bs = denseProduct(matrix(), sNew);
      const double sBs = dot(sNew, Bs);
      // With s.y below a fifth of sBs, y is blended with Bs so that s.ybar becomes exactly 0.2
      // sBs. For sBs = 10 and s.y = -10, theta = 8 / 20 = 0.4 and s.ybar = 0.4 * (-10) + 0.6 * 10
      // = 2. The denominator sBs - sy exceeds 0.8 sBs here, so it is positive whenever sBs is.
      if (sy < 0.2 * sBs) {
        const double theta = 0.8 * sBs / (sBs - sy);
        for (std::uint64_t i = 0; i < n; ++i) ybar[i] = theta * yNew[i] + (1.0 - theta) * Bs[i];
      }
    } else if (sy <= 2.220446049250313e-16 * sNew.euclideanNorm() * yNew.euclideanNorm()) {
      return false;
    }
    const double scaling = dot(ybar, ybar) / dot(sNew, ybar);
    // The condition is written in the negative so that a NaN scaling, for which both comparisons
    // are false, is refused too. The upper limit is 2^52 and is itself accepted.
    if (!(scaling > 0.0 && scaling <= 4503599627370496.0)) return false;
    // The oldest pair leaves only after the new one has passed all the tests, so a refused pair
    // never shrinks the window.
    if (s.size() == memory) {
      s.pop_front();
      y.pop_front();
    }
    s.push_back(sNew);
    y.push_back(ybar);
    gamma = scaling;
    return true;
  }
};

struct OracleCase {
  std::uint64_t n;
  std::uint64_t memory;
  bool damped;
};

// Yields 30 * 12 * 2 = 720 combinations. Memories larger than n are included on purpose of
// coverage, since then the stored steps must be linearly dependent once the window holds more than
// n of them.
std::vector<OracleCase> oracleCases() {
  std::vector<OracleCase> cases;
  for (std::uint64_t n = 1; n <= 30; ++n)
    for (std::uint64_t memory = 1; memory <= 12; ++memory)
      for (bool damped : {true, false}) cases.push_back({n, memory, damped});
  return cases;
}

// Feeds identical pairs to the compact form and to DenseLbfgs, and compares the two after every
// update rather than only at the end, so a failure points at the update that caused the
// difference.
TEST(IpmCompactLbfgsTest, CompactProductEqualsDenseBfgsRecursion) {
  std::mt19937_64 rng(20261219);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> positive(0.0, 1.0);
  for (const OracleCase& c : oracleCases()) {
    const std::uint64_t n = c.n;
    // Curvature pairs from a fixed positive definite matrix A (y = A s plus
    // noise), a fifth of them turned to non-positive curvature.
    Dense A(n * n, 0.0);
    {
      Dense M(n * n);
      for (double& m : M) m = unit(rng);
      for (std::uint64_t i = 0; i < n; ++i)
        for (std::uint64_t j = 0; j < n; ++j) {
          // A becomes 0.5 I + M M^T / n, whose eigenvalues are at least 0.5 up to rounding, so y =
          // A s has positive curvature before the noise and the sign change.
          double sum = i == j ? 0.5 : 0.0;
          for (std::uint64_t l = 0; l < n; ++l) sum += M[i * n + l] * M[j * n + l] / static_cast<double>(n);
          A[i * n + j] = sum;
        }
    }
    // The second argument is the order of the augmented system and may exceed n; products must
    // depend on the n decisions alone.
    IpmCompactLBFGS compact(n, n + 2, c.memory, c.damped);
    DenseLbfgs dense{n, c.memory, c.damped, 1.0, {}, {}};
    std::ostringstream pairs;
    pairs.precision(17);
    // Draws 1 to memory + 6 updates, so some runs leave the window partly filled and others push
    // pairs out of it. With memory 3 that is 1 to 9 updates.
    const int updates = 1 + static_cast<int>(rng() % (c.memory + 6));
    for (int u = 0; u < updates; ++u) {
      IpmVector s(n);
      for (std::uint64_t i = 0; i < n; ++i) s[i] = unit(rng);
      IpmVector y = denseProduct(A, s);
      for (std::uint64_t i = 0; i < n; ++i) y[i] += 0.01 * unit(rng);
      if (positive(rng) < 0.2) {
        // The factor lies in (-1, 0], which reverses y and drives the damping branch in one mode
        // and the skipping branch in the other.
        const double scale = -positive(rng);
        for (std::uint64_t i = 0; i < n; ++i) y[i] *= scale;
      }
      pairs << "s" << u << '=' << describe(s) << " y" << u << '=' << describe(y) << '\n';
      // Both sides must see each pair in the same order, because the damping and the window depend
      // on what was stored before.
      dense.update(s, y);
      compact.update(s, y);
      const std::string instance = "n=" + std::to_string(n) + " memory=" + std::to_string(c.memory) +
                                   " damped=" + std::to_string(c.damped) + " after update " +
                                   std::to_string(u) + "\n" + pairs.str();
      // The pair counts are compared first: a differing decision to store or skip would make the
      // numerical comparisons below meaningless.
      ASSERT_EQ(compact.pairCount(), dense.s.size()) << instance;
      ASSERT_EQ(compact.columnCount(), dense.s.size()) << instance;
      ASSERT_NEAR(compact.gamma(), dense.gamma, 1e-12 * dense.gamma) << instance;
      const Dense B = dense.matrix();
      for (int trial = 0; trial < 3; ++trial) {
        IpmVector v(n);
        for (std::uint64_t i = 0; i < n; ++i) v[i] = unit(rng);
        const IpmVector expected = denseProduct(B, v);
        const IpmVector got = compactProduct(compact, v);
        double error = 0.0;
        for (std::uint64_t i = 0; i < n; ++i) error = std::max(error, std::fabs(got[i] - expected[i]));
        // The error bound is relative to the largest expected entry, since gamma and the pairs can
        // scale B by very different amounts from case to case.
        EXPECT_LE(error, 1e-10 * expected.maxNorm()) << instance << "v=" << describe(v);
        EXPECT_NEAR(compact.quadraticForm(v), dot(v, expected), 1e-10 * std::fabs(dot(v, expected)))
            << instance;
      }
      // The secant equation is tested with a looser tolerance than the products, and it must hold
      // after skipped and damped updates as well.
      EXPECT_TRUE(compact.secantCheck(1e-8)) << instance;
    }
  }
}

// With memory 0 the matrix remains the identity with gamma 1, so products return v exactly and the
// comparison needs no tolerance.
TEST(IpmCompactLbfgsTest, MemoryZeroStoresNothing) {
  IpmCompactLBFGS B(3, 3, 0, true);
  B.update(makeVector({1, 2, 3}), makeVector({2, 1, 5}));
  B.update(makeVector({0.5, 0, 1}), makeVector({1, 1, 1}));
  EXPECT_EQ(B.pairCount(), 0u);
  EXPECT_EQ(B.columnCount(), 0u);
  EXPECT_EQ(B.gamma(), 1.0);
  const IpmVector v = makeVector({1.5, -2, 4});
  const IpmVector r = compactProduct(B, v);
  for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(r[i], v[i]);
  EXPECT_TRUE(B.secantCheck(0.0));
}

struct SkipCase {
  const char* name;
  std::vector<double> s;
  std::vector<double> y;
  bool damped;
  // Whether the second pair must be kept; it settles both the expected pair count and whether the
  // state is compared afterwards.
  bool stored;
};

TEST(IpmCompactLbfgsTest, SkippedPairsLeaveTheStateUnchanged) {
  // The 2^52 rows pass the curvature tests and fail on the scaling alone: s.y = 1e-26 and y.y is
  // about 1e4, giving 1e30. In the damped row sBs is 3.4e-26, so s.y is above 0.2 sBs = 0.68e-26
  // and no damping steps in. The tiny bound is about 2.22e-14, which puts entries of 2e-14 and
  // 2.2e-14 below it and 3e-14 above it.
  const std::vector<SkipCase> cases = {
      {"tiny s", {2e-14, -1e-14}, {1, 1}, true, false},
      {"tiny y", {1, 1}, {-2.2e-14, 2.2e-14}, false, false},
      {"s just above the tiny bound", {3e-14, 0}, {3e-14, 0}, false, true},
      {"scaling above 2^52 undamped", {1e-13, 0}, {1e-13, 100}, false, false},
      {"scaling above 2^52 damped", {1e-13, 0}, {1e-13, 100}, true, false},
      {"non-positive curvature undamped", {1, 0}, {-1, 1}, false, false},
      {"orthogonal undamped", {1, 0}, {0, 1}, false, false},
      {"NaN in y damped", {1, 0}, {kNaN, 1}, true, false},
      {"NaN in y undamped", {1, 0}, {kNaN, 1}, false, false},
      {"infinity in s damped", {kInf, 1}, {1, 1}, true, false},
      {"infinity in s undamped", {kInf, 1}, {1, 1}, false, false},
      {"non-positive curvature damped", {1, 0}, {-1, 1}, true, true},
  };
  for (const SkipCase& c : cases) {
    IpmCompactLBFGS B(2, 4, 4, c.damped);
    B.update(makeVector({1, 2}), makeVector({3, 1}));
    ASSERT_EQ(B.pairCount(), 1u) << c.name;
    const double gamma = B.gamma();
    const IpmVector v = makeVector({0.3, -0.7});
    const IpmVector before = compactProduct(B, v);
    B.update(makeVector(c.s), makeVector(c.y));
    EXPECT_EQ(B.pairCount(), c.stored ? 2u : 1u) << c.name;
    // A stored pair is meant to change gamma and the product, so the comparisons below apply to
    // skipped pairs only.
    if (c.stored) continue;
    EXPECT_EQ(B.gamma(), gamma) << c.name;
    const IpmVector after = compactProduct(B, v);
    // Exact equality is intended: a skipped pair may not even cause a recomputation that rounds
    // differently.
    for (std::uint64_t i = 0; i < 2; ++i) EXPECT_EQ(after[i], before[i]) << c.name;
  }
}

TEST(IpmCompactLbfgsTest, DampedPairHasCurvatureOfOneFifthOfSBs) {
  struct Case {
    std::vector<double> s;
    std::vector<double> y;
  };
  // Each pair is chosen to trigger damping after the first update. For the last one s.y = 0.1,
  // while sBs is about 5.80 and the threshold 0.2 sBs about 1.16.
  const std::vector<Case> cases = {{{1, 0, 2}, {-1, 0.5, -0.2}}, {{0.5, 1, 0}, {-1, 0.5, 3}}, {{1, 1, 1}, {0, 0, 0.1}}};
  for (std::size_t c = 0; c < cases.size(); ++c) {
    IpmCompactLBFGS B(3, 3, 5, true);
    B.update(makeVector({1, 0.5, -1}), makeVector({2, 1, -1.5}));
    ASSERT_EQ(B.pairCount(), 1u);
    const IpmVector s = makeVector(cases[c].s);
    const IpmVector y = makeVector(cases[c].y);
    // Must be taken before the update, because damping uses the matrix that does not yet contain
    // the new pair.
    const IpmVector Bs = compactProduct(B, s);
    const double sBs = dot(s, Bs);
    // Guards the premise of the test: were the pair not damped, its curvature would be s.y itself
    // and the expectations below would not apply.
    ASSERT_LT(dot(s, y), 0.2 * sBs) << "case " << c;
    B.update(s, y);
    ASSERT_EQ(B.pairCount(), 2u) << "case " << c;
    // The recorded curvature and the one recomputed from the stored y are checked separately, so
    // that the cached value and the vector cannot drift apart.
    EXPECT_NEAR(B.curvatures().back(), 0.2 * sBs, 1e-13 * sBs) << "case " << c;
    EXPECT_NEAR(dot(s, B.yPairs().back()), 0.2 * sBs, 1e-13 * sBs) << "case " << c;
    // The same blend as in DenseLbfgs::update, recomputed here to check the stored y entry by
    // entry and not just through its product with s.
    const double theta = 0.8 * sBs / (sBs - dot(s, y));
    for (std::uint64_t i = 0; i < 3; ++i)
      EXPECT_NEAR(B.yPairs().back()[i], theta * y[i] + (1 - theta) * Bs[i], 1e-14) << "case " << c;
  }
}

TEST(IpmCompactLbfgsTest, WindowDropsTheOldestPair) {
  // A window of three pairs in two dimensions shows that more pairs than decisions can be held.
  // All four pairs have positive curvature (2, 3, 5.1 and 5.2), so none is skipped.
  IpmCompactLBFGS B(2, 2, 3, false);
  const std::vector<std::vector<double>> s = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
  const std::vector<std::vector<double>> y = {{2, 0}, {0, 3}, {2, 3.1}, {2.2, -3}};
  for (std::size_t u = 0; u < s.size(); ++u) {
    B.update(makeVector(s[u]), makeVector(y[u]));
    // The counts run 1, 2, 3, 3: the fourth update replaces the oldest pair.
    EXPECT_EQ(B.pairCount(), std::min<std::uint64_t>(u + 1, 3));
  }
  EXPECT_EQ(B.columnCount(), 3u);
  ASSERT_EQ(B.sPairs().size(), 3u);
  EXPECT_EQ(B.negativeColumns().size(), 3u);
  EXPECT_EQ(B.positiveColumns().size(), 3u);
  // Pairs are kept oldest first, so after the drop position p holds input p + 1.
  for (std::size_t p = 0; p < 3; ++p)
    for (std::uint64_t i = 0; i < 2; ++i) EXPECT_EQ(B.sPairs()[p][i], s[p + 1][i]);
  const IpmVector y3 = makeVector(y[3]);
  // The scaling follows the newest pair alone: 13.84 / 5.2, about 2.66.
  EXPECT_DOUBLE_EQ(B.gamma(), dot(y3, y3) / dot(makeVector(s[3]), y3));
}

// Two pairs with the same s and a scaling of 2^52 make the middle matrix
// gamma S^T S + L D^{-1} L^T singular in double precision: every entry
// rounds to gamma s.s. The diagonal shifts (1.49e-8 growing a hundredfold
// up to 1.49) rescue it when gamma s.s = 2^52 (an ulp of 1), not when it is
// 2^54 (an ulp of 4): the state is then emptied.
TEST(IpmCompactLbfgsTest, MiddleMatrixRetriesWithDiagonalShifts) {
  struct Case {
    double sFirst, yFirstHead, yLastHead, yLastTail;
    bool kept;
  };
  // Both cases reach a scaling of exactly 2^52, the largest one accepted: 4 / 2^-50 in the first,
  // 16 / 2^-48 in the second. They differ in s.s, 1 against 4, which moves gamma s.s from 2^52 to
  // 2^54.
  const std::vector<Case> cases = {
      {1.0, 0.25, std::ldexp(1.0, -50), 2.0, true},
      {2.0, 1.0, std::ldexp(1.0, -49), 4.0, false},
  };
  for (const Case& c : cases) {
    IpmCompactLBFGS B(2, 2, 3, false);
    const IpmVector s = makeVector({c.sFirst, 0});
    B.update(s, makeVector({c.yFirstHead, 1}));
    ASSERT_EQ(B.pairCount(), 1u);
    B.update(s, makeVector({c.yLastHead, c.yLastTail}));
    if (c.kept) {
      EXPECT_EQ(B.pairCount(), 2u);
      EXPECT_EQ(B.gamma(), 4503599627370496.0);
      // The shifted matrix is close to singular, so only finiteness of the product is required
      // here, not a particular value.
      const IpmVector r = compactProduct(B, makeVector({1, 1}));
      EXPECT_FALSE(r.hasNonFinite());
    } else {
      // Both pairs are gone, including the first, which was valid alone; gamma returns to 1 and no
      // column is left from the failed factorization.
      EXPECT_EQ(B.pairCount(), 0u);
      EXPECT_EQ(B.columnCount(), 0u);
      EXPECT_EQ(B.gamma(), 1.0);
      EXPECT_TRUE(B.negativeColumns().empty());
    }
  }
}

TEST(IpmCompactLbfgsTest, SecantCheck) {
  IpmCompactLBFGS B(2, 2, 2, false);
  EXPECT_TRUE(B.secantCheck(0.0));
  EXPECT_TRUE(B.secantCheck(-1.0));  // no pair: nothing to compare
  B.update(makeVector({1, 0.5}), makeVector({2, 1.5}));
  EXPECT_TRUE(B.secantCheck(1e-12));
  // A negative tolerance cannot be met by any error, so a false result proves that a stored pair
  // is really compared.
  EXPECT_FALSE(B.secantCheck(-1.0));
}

// After a reset the object must be indistinguishable from a new one: the cached curvatures and
// both column sets are cleared along with the pairs, and the product with v is exact because gamma
// is 1 again.
TEST(IpmCompactLbfgsTest, ResetReturnsToTheIdentity) {
  IpmCompactLBFGS B(2, 2, 4, true);
  B.update(makeVector({1, 0.5}), makeVector({2, 1.5}));
  B.update(makeVector({0.2, 1}), makeVector({0.1, 3}));
  ASSERT_EQ(B.pairCount(), 2u);
  B.reset();
  EXPECT_EQ(B.pairCount(), 0u);
  EXPECT_EQ(B.columnCount(), 0u);
  EXPECT_EQ(B.gamma(), 1.0);
  EXPECT_TRUE(B.curvatures().empty());
  EXPECT_TRUE(B.negativeColumns().empty());
  EXPECT_TRUE(B.positiveColumns().empty());
  const IpmVector v = makeVector({3, -4});
  const IpmVector r = compactProduct(B, v);
  EXPECT_EQ(r[0], 3.0);
  EXPECT_EQ(r[1], -4.0);
}

TEST(IpmCompactLbfgsTest, AppendToAddsTheScaledIdentity) {
  // The augmented order 5 exceeds the 3 decisions, to show that only the first 3 diagonal
  // positions receive gamma.
  IpmCompactLBFGS B(3, 5, 2, false);
  B.update(makeVector({1, 0, 0}), makeVector({4, 0, 0}));
  EXPECT_DOUBLE_EQ(B.gamma(), 4.0);
  EXPECT_EQ(B.nonZeros(), 3);
  // A null target must be accepted and ignored.
  B.appendTo(nullptr);
  SparseTripletMatrix T;
  T.nbRows = T.nbCols = 5;
  // An entry placed beforehand shows that appendTo adds after the existing triplets and leaves
  // them in place.
  T.add(0, 4, 7.0);
  B.appendTo(&T);
  ASSERT_EQ(T.entryCount(), 4u);
  EXPECT_EQ(T.rows[0], 0);
  EXPECT_EQ(T.cols[0], 4);
  for (std::int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(T.rows[i + 1], i);
    EXPECT_EQ(T.cols[i + 1], i);
    EXPECT_EQ(T.values[i + 1], 4.0);
  }
}

TEST(IpmCompactLbfgsTest, StepAndGradientChangeNeedARecordedPoint) {
  IpmCompactLBFGS B(3, 5, 2, true);
  SparseTripletMatrix J;
  J.nbRows = 2;
  J.nbCols = 3;
  J.add(0, 0, 1.0);
  J.add(0, 2, -2.0);
  J.add(1, 1, 3.0);
  J.add(1, 2, 0.5);
  IpmDecisionsVector x(3), g(3);
  // The sizes are equality, inequality, lower-bound and upper-bound multipliers. Only the first
  // two entries match rows of J; the 9s and 5s that follow must not enter J^T y.
  IpmMultipliersVector y(1, 1, 2, 0);
  // Before recordPoint there is no earlier point to subtract, and the empty optional turns that
  // misuse into an exception.
  EXPECT_THROW((void)B.step(x), std::bad_optional_access);
  EXPECT_THROW((void)B.gradientChange(g, J, y), std::bad_optional_access);

  const double x0[] = {1, 2, 3}, g0[] = {0.5, -1, 2}, y0[] = {2, -1, 9, 9};
  for (int i = 0; i < 3; ++i) x[i] = x0[i], g[i] = g0[i];
  for (int i = 0; i < 4; ++i) y[i] = y0[i];
  B.recordPoint(x, g, J, y);

  IpmDecisionsVector x1(3), g1(3);
  IpmMultipliersVector y1(1, 1, 2, 0);
  const double x1v[] = {1.5, 1, 3}, g1v[] = {1, 1, -1}, y1v[] = {1, 2, 5, 5};
  for (int i = 0; i < 3; ++i) x1[i] = x1v[i], g1[i] = g1v[i];
  for (int i = 0; i < 4; ++i) y1[i] = y1v[i];
  const IpmDecisionsVector s = B.step(x1);
  EXPECT_EQ(s[0], 0.5);
  EXPECT_EQ(s[1], -1.0);
  EXPECT_EQ(s[2], 0.0);
  // J^T (2, -1) = (2, -3, -4.5) recorded; J^T (1, 2) = (1, 6, -1) now.
  const IpmDecisionsVector d = B.gradientChange(g1, J, y1);
  // Each expected value is the change of g + J^T y, written as the new value minus the recorded
  // one. The three results are -0.5, 11 and 0.5; the signs would differ if the constraint term
  // were subtracted.
  EXPECT_DOUBLE_EQ(d[0], (1 + 1) - (0.5 + 2));
  EXPECT_DOUBLE_EQ(d[1], (1 + 6) - (-1 - 3));
  EXPECT_DOUBLE_EQ(d[2], (-1 - 1) - (2 - 4.5));
}

TEST(IpmCompactLbfgsTest, RefusesMisshapedInput) {
  // The augmented order may not be smaller than the number of decisions.
  EXPECT_THROW(IpmCompactLBFGS(3, 2, 2, true), std::invalid_argument);
  IpmCompactLBFGS B(2, 2, 2, true);
  EXPECT_THROW(B.update(makeVector({1, 2, 3}), makeVector({1, 2, 3})), std::invalid_argument);
  IpmVector shortVector(1);
  IpmVector r(2);
  EXPECT_THROW((void)B.multiply(shortVector, r), std::invalid_argument);
  SparseTripletMatrix J;
  // Column 5 lies outside the two decisions of B, so recording this Jacobian has to be refused.
  J.add(0, 5, 1.0);
  IpmDecisionsVector x(2);
  IpmMultipliersVector y(1, 0, 0, 0);
  EXPECT_THROW(B.recordPoint(x, x, J, y), std::invalid_argument);
}

// x = M^{-1} b by Gaussian elimination with partial pivoting (M row-major,
// order b.size()).
std::vector<double> denseSolve(Dense M, std::vector<double> b) {
  const std::size_t N = b.size();
  for (std::size_t c = 0; c < N; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < N; ++r)
      if (std::fabs(M[r * N + c]) > std::fabs(M[pivot * N + c])) pivot = r;
    for (std::size_t j = 0; j < N; ++j) std::swap(M[c * N + j], M[pivot * N + j]);
    std::swap(b[c], b[pivot]);
    for (std::size_t r = c + 1; r < N; ++r) {
      // The factor is stored before the row changes, because the loop below starts at column c and
      // overwrites the entry it was computed from.
      const double f = M[r * N + c] / M[c * N + c];
      for (std::size_t j = c; j < N; ++j) M[r * N + j] -= f * M[c * N + j];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(N);
  // The decrement inside the condition lets an unsigned index reach 0 and stop: for N = 3 the loop
  // visits 2, 1, 0.
  for (std::size_t c = N; c-- > 0;) {
    double sum = b[c];
    for (std::size_t j = c + 1; j < N; ++j) sum -= M[c * N + j] * x[j];
    x[c] = sum / M[c * N + c];
  }
  return x;
}

double maxAbs(const std::vector<double>& v) {
  double m = 0.0;
  for (const double x : v) m = std::max(m, std::fabs(x));
  return m;
}

// A compact L-BFGS matrix after a few damped updates with pairs from a
// random positive definite matrix (some pairs of negative curvature).
void fillPairs(IpmCompactLBFGS& B, int updates, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const std::uint64_t n = B.nbDecisions();
  Dense M(n * n);
  for (double& m : M) m = unit(rng);
  for (int u = 0; u < updates; ++u) {
    IpmVector s(n), y(n);
    for (std::uint64_t i = 0; i < n; ++i) s[i] = unit(rng);
    for (std::uint64_t i = 0; i < n; ++i) {
      // y is (0.3 I + M M^T / n) s, so each pair starts with positive curvature whatever M was
      // drawn.
      double sum = 0.3 * s[i];
      for (std::uint64_t j = 0; j < n; ++j)
        for (std::uint64_t l = 0; l < n; ++l) sum += M[i * n + l] * M[j * n + l] * s[j] / static_cast<double>(n);
      y[i] = sum;
    }
    // Updates 3, 7, 11 and so on get y reversed and halved. An undamped matrix would skip these
    // pairs; the callers pass damped ones.
    if (u % 4 == 3)
      for (std::uint64_t i = 0; i < n; ++i) y[i] = -0.5 * y[i];
    B.update(s, y);
  }
}

// A random augmented KKT matrix of order N = n + m (upper triangle): a
// Hessian block gamma I (appended by the L-BFGS object) plus a positive
// diagonal and a few symmetric off-diagonal entries, a dense constraint
// block and a negative constraint diagonal; its dense copy alongside.
struct RandomKkt {
  SparseTripletMatrix K;
  // Full symmetric copy, while K lists one triangle only. It lacks the low-rank part of B, which a
  // test has to add itself.
  Dense dense;
};

RandomKkt randomKkt(const IpmCompactLBFGS& B, std::uint64_t m, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> positive(0.1, 1.0);
  const std::uint64_t n = B.nbDecisions();
  const std::uint64_t N = n + m;
  RandomKkt out;
  out.K.nbRows = out.K.nbCols = static_cast<std::int64_t>(N);
  out.dense.assign(N * N, 0.0);
  // Orders the indices so that K receives the upper triangle, and mirrors off-diagonal entries in
  // the dense copy. Repeated positions are accumulated there, matching a triplet matrix whose
  // duplicates are summed.
  const auto add = [&](std::uint64_t i, std::uint64_t j, double a) {
    out.K.add(static_cast<std::int32_t>(std::min(i, j)), static_cast<std::int32_t>(std::max(i, j)), a);
    out.dense[i * N + j] += a;
    if (i != j) out.dense[j * N + i] += a;
  };
  B.appendTo(&out.K);
  // appendTo writes to K alone, so the same gamma diagonal is added to the dense copy by hand. The
  // next loop adds second triplets on these positions, so K contains duplicates.
  for (std::uint64_t i = 0; i < n; ++i) out.dense[i * N + i] += B.gamma();
  for (std::uint64_t i = 0; i < n; ++i) add(i, i, positive(rng));
  for (std::uint64_t i = 0; i + 1 < n; ++i) add(i, i + 1, 0.2 * unit(rng));
  for (std::uint64_t r = 0; r < m; ++r) {
    // Row n + r is below column j, and the helper turns it into the upper-triangle position (j, n
    // + r).
    for (std::uint64_t j = 0; j < n; ++j) add(n + r, j, unit(rng));
    add(n + r, n + r, -positive(rng));
  }
  return out;
}

TEST(IpmCompactLbfgsTest, SolveAugmentedMatchesDenseLowRankSolve) {
  std::mt19937_64 rng(424242);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  LinearSolverOptions options;
  options.checkResidual = true;
  options.computeResidual = true;
  options.residualTolerance = 1e-3;
  for (int trial = 0; trial < 60; ++trial) {
    const std::uint64_t n = 1 + rng() % 7;
    const std::uint64_t m = rng() % 4;
    const std::uint64_t memory = 1 + rng() % 5;
    IpmCompactLBFGS B(n, n + m, memory, true);
    // Draws 0 to memory + 2 updates, so the trials can include a matrix without pairs as well as
    // an overfilled window.
    fillPairs(B, static_cast<int>(rng() % (memory + 3)), rng);
    const RandomKkt kkt = randomKkt(B, m, rng);
    const std::uint64_t N = n + m;
    Dense M = kkt.dense;
    for (const IpmVector& v : B.negativeColumns())
      for (std::uint64_t i = 0; i < n; ++i)
        for (std::uint64_t j = 0; j < n; ++j) M[i * N + j] -= v[i] * v[j];
    for (const IpmVector& v : B.positiveColumns())
      for (std::uint64_t i = 0; i < n; ++i)
        for (std::uint64_t j = 0; j < n; ++j) M[i * N + j] += v[i] * v[j];
    std::vector<double> rhs(N);
    for (double& b : rhs) b = unit(rng);
    const std::vector<double> expected = denseSolve(M, rhs);
    IpmLinearSolver solver;
    std::vector<double> out;
    std::ostringstream instance;
    instance.precision(17);
    instance << "trial " << trial << " n=" << n << " m=" << m << " k=" << B.columnCount() << " K:";
    for (std::size_t e = 0; e < kkt.K.entryCount(); ++e)
      instance << " (" << kkt.K.rows[e] << ',' << kkt.K.cols[e] << ',' << kkt.K.values[e] << ')';
    // The solver receives K without the low-rank part, so agreement with the dense solution shows
    // that solveAugmented accounts for it.
    ASSERT_EQ(B.solveAugmented(out, kkt.K, solver, rhs, options), 0) << instance.str();
    ASSERT_EQ(out.size(), N);
    double error = 0.0;
    for (std::uint64_t i = 0; i < N; ++i) error = std::max(error, std::fabs(out[i] - expected[i]));
    EXPECT_LE(error, 1e-9 * maxAbs(expected)) << instance.str();
  }
}

TEST(IpmCompactLbfgsTest, SolveAugmentedWithoutPairsIsOnePlainSolve) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  IpmCompactLBFGS B(4, 6, 3, true);
  const RandomKkt kkt = randomKkt(B, 2, rng);
  std::vector<double> rhs(6);
  for (double& b : rhs) b = unit(rng);
  LinearSolverOptions options;
  options.computeResidual = true;
  IpmLinearSolver solver, reference;
  std::vector<double> out, expected(6);
  ASSERT_EQ(B.solveAugmented(out, kkt.K, solver, rhs, options), 0);
  LinearSolverInfo info;
  // Solves the same triplets directly with the same options; without low-rank columns the two
  // results must agree bit for bit, hence the exact comparison below.
  ASSERT_EQ(reference.solve(static_cast<std::int64_t>(kkt.K.entryCount()), kkt.K.rows.data(), kkt.K.cols.data(),
                            kkt.K.values.data(), 6, rhs.data(), expected.data(), &info, options),
            0);
  ASSERT_EQ(out.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]);

  // The caller's options reach that solve: a residual tolerance below 0
  // forces the extended-precision path. With pairs stored, the inner solves
  // use their own options and keep the double factor.
  LinearSolverOptions forceExtended;
  forceExtended.checkResidual = true;
  forceExtended.computeResidual = true;
  forceExtended.residualTolerance = -1.0;
  IpmLinearSolver plain;
  ASSERT_EQ(B.solveAugmented(out, kkt.K, plain, rhs, forceExtended), 0);
  EXPECT_TRUE(plain.hasExtendedFactor());
  // The extended-precision solve rounds differently from the double one, so the values are close
  // but need not be identical.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(out[i], expected[i], 1e-12 * maxAbs(expected));
  IpmCompactLBFGS withPairs(4, 6, 3, true);
  fillPairs(withPairs, 2, rng);
  ASSERT_GT(withPairs.pairCount(), 0u);
  const RandomKkt kkt2 = randomKkt(withPairs, 2, rng);
  IpmLinearSolver inner;
  ASSERT_EQ(withPairs.solveAugmented(out, kkt2.K, inner, rhs, forceExtended), 0);
  EXPECT_TRUE(inner.hasDoubleFactor());
  EXPECT_FALSE(inner.hasExtendedFactor());

  // A singular K: the caller's solve fails and so does solveAugmented.
  SparseTripletMatrix singular;
  singular.nbRows = singular.nbCols = 6;
  // The zero at position 3 is stored as an explicit entry, so the pattern is complete and the
  // failure comes from the pivot value.
  for (std::int32_t i = 0; i < 6; ++i) singular.add(i, i, i == 3 ? 0.0 : 1.0);
  IpmLinearSolver other;
  EXPECT_EQ(B.solveAugmented(out, singular, other, rhs, options), 1);
  // With pairs the inner solves fail on it too (the extended path meets the
  // same zero pivot).
  IpmLinearSolver other2;
  EXPECT_EQ(withPairs.solveAugmented(out, singular, other2, rhs, options), 1);
}

// One pair s = e_1, y = 4 e_1 gives gamma = 4 and v1 = 2 e_1; over K = 4 I
// the first Woodbury matrix 1 - v1^T K^{-1} v1 is exactly 0, so its
// factorization fails and K alone is solved (here B = 4 I as well).
TEST(IpmCompactLbfgsTest, SolveAugmentedFallsBackToKWhenAWoodburyMatrixIsSingular) {
  // The positive column is 2 e_1 as well, so the two low-rank terms cancel and B is exactly 4 I.
  IpmCompactLBFGS B(2, 2, 1, false);
  B.update(makeVector({1, 0}), makeVector({4, 0}));
  ASSERT_EQ(B.pairCount(), 1u);
  ASSERT_EQ(B.gamma(), 4.0);
  ASSERT_EQ(B.negativeColumns()[0][0], 2.0);
  SparseTripletMatrix K;
  K.nbRows = K.nbCols = 2;
  B.appendTo(&K);
  IpmLinearSolver solver;
  std::vector<double> out;
  const std::vector<double> rhs = {3.0, -1.0};
  ASSERT_EQ(B.solveAugmented(out, K, solver, rhs, LinearSolverOptions()), 0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], 0.75);
  EXPECT_EQ(out[1], -0.25);
}

TEST(IpmCompactLbfgsTest, HessianInterfaceMatchesTheVectorForms) {
  std::mt19937_64 rng(3);
  IpmCompactLBFGS B(4, 4, 3, true);
  fillPairs(B, 3, rng);
  ASSERT_GT(B.pairCount(), 0u);
  // Going through the base class reference selects the raw-pointer overloads, which must give the
  // same numbers as the vector forms.
  const IpmAbstractHessian& H = B;
  const IpmVector v = makeVector({0.5, -1, 2, 0.25});
  const IpmVector expected = compactProduct(B, v);
  // The filler 99 would remain in the result if multiply added to its output instead of
  // overwriting it.
  std::vector<double> r(4, 99.0);
  H.multiply(v.data(), r.data());
  for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(r[i], expected[i]);
  H.multiply(v.data(), nullptr);  // ignored
  EXPECT_EQ(H.quadraticForm(v.data()), B.quadraticForm(v));
  EXPECT_NEAR(H.quadraticForm(v.data()), dot(v, expected), 1e-14 * std::fabs(dot(v, expected)));
  // Counts the gamma diagonal only, even though pairs are stored; the low-rank part has no sparse
  // entries.
  EXPECT_EQ(H.nonZeros(), 4);
}

// One interior-point iterate for the KKT-system comparison.
struct KktInstance {
  std::uint64_t n, mE, mI;
  // Indices of the variables with a finite lower and a finite upper bound, in increasing order.
  // The bound parts of the slacks and multipliers are sized from these lists.
  std::vector<std::int64_t> L, U;
  IpmDecisionsVector x, r;
  IpmSlacksVector s;
  IpmMultipliersVector y, c;
  std::vector<double> l, u;
  SparseTripletMatrix J;
};

// Builds a strictly interior iterate: bounds are at least 0.2 away from x and all slacks are at
// least 0.2, so no division by a vanishing slack occurs.
KktInstance randomInstance(std::uint64_t n, std::uint64_t mE, std::uint64_t mI, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> positive(0.2, 2.0);
  KktInstance p{n, mE, mI, {}, {}, IpmDecisionsVector(n), IpmDecisionsVector(n), IpmSlacksVector(),
                IpmMultipliersVector(), IpmMultipliersVector(), std::vector<double>(n, -kInf),
                std::vector<double>(n, kInf), SparseTripletMatrix()};
  for (std::uint64_t j = 0; j < n; ++j) {
    p.x[j] = unit(rng);
    p.r[j] = unit(rng);
    // Even variables get a lower bound, and those with j % 3 == 1 an upper one. Among the first
    // six, 0 and 2 have a lower bound only, 1 an upper only, 4 both, and 3 and 5 none.
    if (j % 2 == 0) {
      p.L.push_back(static_cast<std::int64_t>(j));
      p.l[j] = p.x[j] - positive(rng);
    }
    if (j % 3 == 1) {
      p.U.push_back(static_cast<std::int64_t>(j));
      p.u[j] = p.x[j] + positive(rng);
    }
  }
  // The vectors below need the final bound counts, so they can be sized only after the loop has
  // filled both lists.
  const std::uint64_t nL = p.L.size(), nU = p.U.size();
  p.s = IpmSlacksVector(mI, nL, nU);
  p.y = IpmMultipliersVector(mE, mI, nL, nU);
  p.c = IpmMultipliersVector(mE, mI, nL, nU);
  for (std::uint64_t i = 0; i < p.s.size(); ++i) p.s[i] = positive(rng);
  for (std::uint64_t i = 0; i < p.y.size(); ++i) {
    // Equality multipliers may have either sign; those of inequalities and bounds must be positive
    // at an interior point.
    p.y[i] = i < mE ? unit(rng) : positive(rng);
    p.c[i] = 0.1 * unit(rng);
  }
  p.J.nbRows = static_cast<std::int64_t>(mE + mI);
  p.J.nbCols = static_cast<std::int64_t>(n);
  for (std::uint64_t row = 0; row < mE + mI; ++row)
    for (std::uint64_t j = 0; j < n; ++j)
      if ((row + j) % 3 != 2 || j == row % n)
        p.J.add(static_cast<std::int32_t>(row), static_cast<std::int32_t>(j), unit(rng));
  return p;
}

TEST(IpmCompactLbfgsTest, KktSystemAgreesWithTheExactSystemOnTheDenseMatrix) {
  std::mt19937_64 rng(31337);
  for (int trial = 0; trial < 20; ++trial) {
    const std::uint64_t n = 2 + rng() % 6;
    const std::uint64_t mE = rng() % 2;
    const std::uint64_t mI = rng() % 3;
    const KktInstance p = randomInstance(n, mE, mI, rng);
    IpmCompactLBFGS B(n, n + mE + mI, 4, true);
    // Between 2 and 6 updates against a memory of 4, so the later trials of each group of five
    // also cover dropped pairs and, from the fourth update on, a damped one.
    fillPairs(B, 2 + trial % 5, rng);
    ASSERT_GT(B.pairCount(), 0u);
    IpmHessianMatrix exact(static_cast<std::int64_t>(n));
    exact.entries().nbRows = exact.entries().nbCols = static_cast<std::int64_t>(n);
    for (std::uint64_t j = 0; j < n; ++j) {
      // Multiplying B by each unit vector yields its columns. Only entries with i <= j are stored,
      // as the matrix holds the upper triangle.
      IpmVector e(n), column(n);
      e[j] = 1.0;
      ASSERT_EQ(B.multiply(e, column), 0);
      for (std::uint64_t i = 0; i <= j; ++i)
        exact.entries().add(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), column[i]);
    }
    std::unique_ptr<IpmAbstractKKTSystem> lbfgsSystem = B.createKKTSystem();
    std::unique_ptr<IpmAbstractKKTSystem> exactSystem = exact.createKKTSystem();
    ASSERT_NE(dynamic_cast<IpmAugmentedCompactLBFGSSystem*>(lbfgsSystem.get()), nullptr);
    IpmRegularization regularization;
    // Without pivoting, the exact system's sparse factorization of a dense
    // Hessian block may eliminate the -deltaC pivots of the equality rows
    // first and lose digits: a tight residual check sends such solves to
    // the extended precision.
    KKTSolveOptions options;
    options.checkResidual = true;
    options.residualTolerance = 1e-13;
    IpmStatistics statistics;
    const KKTFactorizeResult f1 =
        lbfgsSystem->factorize(p.x, p.s, p.y, B, p.J, regularization, p.L, p.U, options, statistics);
    const KKTFactorizeResult f2 =
        exactSystem->factorize(p.x, p.s, p.y, exact, p.J, regularization, p.L, p.U, options, statistics);
    ASSERT_EQ(f1.status, 0);
    // An inertia correction would shift the diagonal of this system, and the two directions would
    // then solve different problems.
    ASSERT_EQ(f1.inertiaCorrections, 0);
    ASSERT_EQ(f2.status, 0);
    const std::string instance = "trial " + std::to_string(trial) + " n=" + std::to_string(n) +
                                 " mE=" + std::to_string(mE) + " mI=" + std::to_string(mI) +
                                 " pairs=" + std::to_string(B.pairCount());
    const double mu = 0.1;
    IpmSearchDirection d1, d2;
    const KKTSolveResult s1 =
        lbfgsSystem->solve(mu, p.x, p.s, p.y, p.r, p.c, p.l, p.u, p.L, p.U, d1, options, statistics);
    const KKTSolveResult s2 =
        exactSystem->solve(mu, p.x, p.s, p.y, p.r, p.c, p.l, p.u, p.L, p.U, d2, options, statistics);
    ASSERT_EQ(s1.status, 0) << instance;
    ASSERT_EQ(s2.status, 0) << instance;
    // The low-rank system reports an infinite residual and no extended precision even though the
    // solve succeeds, so callers cannot use the residual as a quality measure here.
    EXPECT_EQ(s1.residual, kInf);
    EXPECT_FALSE(s1.extended);
    ASSERT_EQ(d1.size(), d2.size()) << instance;
    {
      // Both against a dense solve of the exact system's reduced matrix.
      const auto* exactConcrete = dynamic_cast<IpmAugmentedSystem*>(exactSystem.get());
      ASSERT_NE(exactConcrete, nullptr);
      const SparseTripletMatrix& K = exactConcrete->matrix().value();
      const auto N = static_cast<std::size_t>(K.nbRows);
      Dense M(N * N, 0.0);
      for (std::size_t e = 0; e < K.entryCount(); ++e) {
        const auto i = static_cast<std::size_t>(K.rows[e]), j = static_cast<std::size_t>(K.cols[e]);
        M[i * N + j] += K.values[e];
        // K holds one triangle; off-diagonal entries are mirrored, while diagonal ones must be
        // added once only.
        if (i != j) M[j * N + i] += K.values[e];
      }
      const std::vector<double> w =
          denseSolve(M, newtonRightHandSide(mu, p.x, p.s, p.y, p.r, p.c, p.l, p.u, p.L, p.U));
      // The first N entries of the direction are the unknowns of the reduced system, so they can
      // be compared with w directly; the remaining entries are covered by the comparison of d1
      // with d2.
      for (std::size_t i = 0; i < N; ++i) EXPECT_NEAR(d1[i], w[i], 1e-10 * maxAbs(w)) << instance << " i=" << i;
    }
    double scale = 0.0;
    for (std::uint64_t i = 0; i < d2.size(); ++i) scale = std::max(scale, std::fabs(d2[i]));
    for (std::uint64_t i = 0; i < d2.size(); ++i) EXPECT_NEAR(d1[i], d2[i], 1e-8 * scale) << instance << " i=" << i;

    IpmSearchDirection c1, c2;
    // Both correctors get the same predictor d2, so any difference between c1 and c2 comes from
    // the corrector solves and not from the earlier ones.
    ASSERT_EQ(lbfgsSystem->solveCorrector(mu, p.x, p.s, p.y, p.L, p.U, d2, c1, options, statistics).status, 0);
    ASSERT_EQ(exactSystem->solveCorrector(mu, p.x, p.s, p.y, p.L, p.U, d2, c2, options, statistics).status, 0);
    ASSERT_EQ(c1.size(), c2.size());
    scale = 0.0;
    for (std::uint64_t i = 0; i < c2.size(); ++i) scale = std::max(scale, std::fabs(c2[i]));
    for (std::uint64_t i = 0; i < c2.size(); ++i) EXPECT_NEAR(c1[i], c2[i], 1e-8 * scale) << instance << " i=" << i;
  }
}

TEST(IpmCompactLbfgsTest, KktSystemStopsRefusesAndNeedsAFactorization) {
  std::mt19937_64 rng(5);
  KktInstance p = randomInstance(3, 1, 1, rng);
  IpmCompactLBFGS B(3, 5, 3, true);
  fillPairs(B, 2, rng);
  IpmRegularization regularization;
  KKTSolveOptions options;
  IpmStatistics statistics;
  IpmSearchDirection d;

  std::unique_ptr<IpmAbstractKKTSystem> fresh = B.createKKTSystem();
  // Solving before any factorization is a programming error and throws, unlike numerical failures,
  // which are reported through the status.
  EXPECT_THROW((void)fresh->solve(0.1, p.x, p.s, p.y, p.r, p.c, p.l, p.u, p.L, p.U, d, options, statistics),
               std::logic_error);
  EXPECT_THROW((void)fresh->solveCorrector(0.1, p.x, p.s, p.y, p.L, p.U, d, d, options, statistics),
               std::logic_error);

  // A zero bound slack is refused before anything is assembled.
  IpmSlacksVector zero = p.s;
  ASSERT_GT(zero.size(), zero.lowerStart());
  // The first lower-bound slack sits at lowerStart(), after the inequality slacks.
  zero[zero.lowerStart()] = 0.0;
  std::unique_ptr<IpmAbstractKKTSystem> refusing = B.createKKTSystem();
  EXPECT_EQ(refusing->factorize(p.x, zero, p.y, B, p.J, regularization, p.L, p.U, options, statistics).status, 2);
  auto* concrete = dynamic_cast<IpmAugmentedCompactLBFGSSystem*>(refusing.get());
  ASSERT_NE(concrete, nullptr);
  EXPECT_FALSE(concrete->matrix().has_value());
  // After a refused factorize the solve returns status 2 instead of throwing: the call order was
  // right, but there is nothing to solve with.
  EXPECT_EQ(refusing->solve(0.1, p.x, zero, p.y, p.r, p.c, p.l, p.u, p.L, p.U, d, options, statistics).status, 2);

  // Factorized, then stopped: every operation reports status 1.
  std::unique_ptr<IpmAbstractKKTSystem> system = B.createKKTSystem();
  ASSERT_EQ(system->factorize(p.x, p.s, p.y, B, p.J, regularization, p.L, p.U, options, statistics).status, 0);
  // The request persists: the solve, the corrector and even a new factorization that follow all
  // see it.
  system->requestStop();
  const KKTSolveResult stopped =
      system->solve(0.1, p.x, p.s, p.y, p.r, p.c, p.l, p.u, p.L, p.U, d, options, statistics);
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.residual, kInf);
  EXPECT_EQ(system->solveCorrector(0.1, p.x, p.s, p.y, p.L, p.U, d, d, options, statistics).status, 1);
  EXPECT_EQ(system->factorize(p.x, p.s, p.y, B, p.J, regularization, p.L, p.U, options, statistics).status, 1);
}

TEST(IpmCompactLbfgsTest, KktSystemReportsAFailedFactorizationInItsSolves) {
  // A NaN Jacobian entry makes the factorization fail: factorize still
  // reports success, the solve reports the failure.
  std::mt19937_64 rng(11);
  KktInstance p = randomInstance(2, 1, 0, rng);
  p.J.values[0] = kNaN;
  IpmCompactLBFGS B(2, 3, 2, true);
  IpmRegularization regularization;
  KKTSolveOptions options;
  IpmStatistics statistics;
  std::unique_ptr<IpmAbstractKKTSystem> system = B.createKKTSystem();
  const KKTFactorizeResult f =
      system->factorize(p.x, p.s, p.y, B, p.J, regularization, p.L, p.U, options, statistics);
  EXPECT_EQ(f.status, 0);
  IpmSearchDirection d;
  EXPECT_EQ(system->solve(0.1, p.x, p.s, p.y, p.r, p.c, p.l, p.u, p.L, p.U, d, options, statistics).status, 2);
  // The predictor has the block sizes of the instance, so the status 2 below stems from the failed
  // factorization and not from a shape mismatch.
  const IpmSearchDirection predictor(2, 1, 0, p.L.size(), p.U.size());
  EXPECT_EQ(system->solveCorrector(0.1, p.x, p.s, p.y, p.L, p.U, predictor, d, options, statistics).status, 2);
}

// A stop source that answers "stop" from its second question on.
struct SecondCallStops {
  // The first question is answered with false and the second with true, so a stop can appear only
  // after work has begun.
  int calls = 0;
  bool operator()() { return ++calls >= 2; }
};

TEST(IpmCompactLbfgsTest, KktSystemChecksForAStopAfterTheSolve) {
  std::mt19937_64 rng(23);
  const KktInstance p = randomInstance(4, 1, 1, rng);
  IpmCompactLBFGS B(4, 6, 3, true);
  fillPairs(B, 3, rng);
  IpmRegularization regularization;
  KKTSolveOptions options;
  IpmStatistics statistics;
  for (const bool failingMatrix : {false, true}) {
    KktInstance q = p;
    if (failingMatrix) q.J.values[0] = kNaN;
    std::unique_ptr<IpmAbstractKKTSystem> system = B.createKKTSystem();
    // Factorizing comes before the callback is attached, so the questions counted below are those
    // of the solve alone.
    ASSERT_EQ(system->factorize(q.x, q.s, q.y, B, q.J, regularization, q.L, q.U, options, statistics).status, 0);
    SecondCallStops source;
    // The callback asks the counter by reference, so source.calls shows how often the solve asked.
    // It is declared last and is therefore destroyed before the counter and the system it is
    // attached to.
    StopCallback<void> callback(system.get(), [&source]() { return source(); });
    IpmSearchDirection d;
    const KKTSolveResult result =
        system->solve(0.1, q.x, q.s, q.y, q.r, q.c, q.l, q.u, q.L, q.U, d, options, statistics);
    // Asked before and after the solve; a stop wins over a failed solve.
    EXPECT_EQ(result.status, 1) << "failing matrix " << failingMatrix;
    EXPECT_GE(source.calls, 2);
    EXPECT_EQ(d.size(), 0u) << "no direction is expanded after a stop";
  }
}

TEST(IpmCompactLbfgsTest, KktSystemCountsFactorizationsButNotSolves) {
  std::mt19937_64 rng(99);
  const KktInstance p = randomInstance(5, 1, 2, rng);
  IpmCompactLBFGS B(5, 8, 4, true);
  fillPairs(B, 4, rng);
  ASSERT_GT(B.pairCount(), 0u);
  IpmRegularization regularization;
  KKTSolveOptions options;
  IpmStatistics statistics;
  std::unique_ptr<IpmAbstractKKTSystem> system = B.createKKTSystem();
  const KKTFactorizeResult f =
      system->factorize(p.x, p.s, p.y, B, p.J, regularization, p.L, p.U, options, statistics);
  EXPECT_EQ(f.status, 0);
  EXPECT_FALSE(f.extended);
  EXPECT_EQ(f.inertiaCorrections, 0);
  // One factorize call counts as one double factorization, and the same counter is checked again
  // after the solves to show that their inner work adds nothing.
  EXPECT_EQ(statistics.factorizationsDouble, 1u);
  IpmSearchDirection d, c;
  ASSERT_EQ(system->solve(0.1, p.x, p.s, p.y, p.r, p.c, p.l, p.u, p.L, p.U, d, options, statistics).status, 0);
  ASSERT_EQ(system->solveCorrector(0.1, p.x, p.s, p.y, p.L, p.U, d, c, options, statistics).status, 0);
  EXPECT_EQ(statistics.factorizationsDouble, 1u);
  EXPECT_EQ(statistics.factorizationsExtended, 0u);
  EXPECT_EQ(statistics.solvesDouble, 0u);
  EXPECT_EQ(statistics.solvesExtended, 0u);
  // The matrix holds gamma + deltaW on the variable diagonal, no other
  // Hessian entry.
  const auto* concrete = dynamic_cast<IpmAugmentedCompactLBFGSSystem*>(system.get());
  ASSERT_NE(concrete, nullptr);
  ASSERT_TRUE(concrete->matrix().has_value());
  const SparseTripletMatrix& K = *concrete->matrix();
  // The gamma diagonal occupies the first five triplets. Comparing with gamma alone also shows
  // that no regularization was added to the variables in this run.
  for (std::int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(K.rows[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(K.cols[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(K.values[static_cast<std::size_t>(i)], B.gamma());
  }
  // The order is 5 decisions plus 1 equality and 2 inequalities; the low-rank columns do not
  // enlarge the matrix.
  EXPECT_EQ(K.nbRows, 8);
}

}  // namespace ipm_compact_lbfgs_test
}  // namespace vorlan
