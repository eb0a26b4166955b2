// The test oracles for the interior-point method checked against each other
// and against small programs solved by hand; the generator's promises
// (feasible at its interior point, convex, bounded, infeasible, unbounded)
// checked directly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "nonlinear/oracles/ClpLpOracle.h"
#include "nonlinear/oracles/IpoptQpOracle.h"
#include "nonlinear/oracles/RandomQp.h"

namespace vorlan {
namespace qp_oracles_test {

using random_qp::QpOracleResult;
using random_qp::QpOracleStatus;
using random_qp::RandomQp;
using random_qp::RandomQpShape;

// Stands for a missing bound in the hand-built instances.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Relative to b for large values, absolute below 1: 201 against 200 gives 0.005, 0.001 against 0
// gives 0.001. b is the reference, so swapping the arguments can change the result.
double relativeGap(double a, double b) { return std::abs(a - b) / std::max(1.0, std::abs(b)); }

struct HandQp {
  const char* name;
  RandomQp qp;
  std::vector<double> x;  // the optimum worked out by hand
  // Includes the instance's constant term.
  double objective;
};

// Builds an instance of constant + c x + 1/2 x'Qx, so a diagonal 2.0 stands for x^2. The first
// `equalities` rows are equations, the others are <= rows. The interior point is left empty, which
// makes the Ipopt oracle choose its own start.
RandomQp handQp(std::int32_t n, std::vector<std::tuple<std::int32_t, std::int32_t, double>> q, std::vector<double> c,
                double constant, std::int32_t equalities, std::vector<std::vector<double>> rows, std::vector<double> b,
                std::vector<double> lower, std::vector<double> upper) {
  RandomQp qp;
  qp.n = n;
  qp.label = "hand-built";
  qp.q.nbRows = qp.q.nbCols = n;
  // Triplets go in as given, in either triangle and with repeats, since some instances are there
  // to test just that.
  for (const auto& [i, j, v] : q) qp.q.add(i, j, v);
  qp.c = std::move(c);
  qp.constant = constant;
  qp.equalities = equalities;
  // Derived from the row count, so `equalities` must not exceed rows.size().
  qp.inequalities = static_cast<std::int32_t>(rows.size()) - equalities;
  qp.a.nbRows = static_cast<std::int64_t>(rows.size());
  qp.a.nbCols = n;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < rows[i].size(); ++j) {
      // Zeros are left out: a row {3, 0, 1} gives two entries, which also shapes the text of
      // describe.
      if (rows[i][j] != 0.0) qp.a.add(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), rows[i][j]);
    }
  }
  qp.b = std::move(b);
  qp.lower = std::move(lower);
  qp.upper = std::move(upper);
  return qp;
}

// Each optimum follows by hand. For the half-plane, (0, 1) gives 5 - 4 + 1 = 2. For the
// off-diagonal term the gradient vanishes where 2x + y = 3 and x + 2y = 0, at (2, -1), with value
// 4 - 2 + 1 - 6 = -3. The last instance splits the same coefficient as 0.25 + 0.75 and must have
// the same answer.
std::vector<HandQp> handQps() {
  return {
      // (x - 1)^2 + (y - 2)^2 with x + y <= 1.
      {"distance to a half-plane",
       handQp(2, {{0, 0, 2.0}, {1, 1, 2.0}}, {-2.0, -4.0}, 5.0, 0, {{1.0, 1.0}}, {1.0}, {-kInf, -kInf}, {kInf, kInf}),
       {0.0, 1.0}, 2.0},
      // x^2 + y^2 with x + y = 2.
      {"distance to a line", handQp(2, {{0, 0, 2.0}, {1, 1, 2.0}}, {0.0, 0.0}, 0.0, 1, {{1.0, 1.0}}, {2.0},
                                    {-kInf, -kInf}, {kInf, kInf}),
       {1.0, 1.0}, 2.0},
      // (x - 3)^2 on [0, 1].
      {"active upper bound", handQp(1, {{0, 0, 2.0}}, {-6.0}, 9.0, 0, {}, {}, {0.0}, {1.0}), {1.0}, 4.0},
      // x^2 + xy + y^2 - 3x, free: the off-diagonal entry stands for both.
      {"off-diagonal term", handQp(2, {{0, 0, 2.0}, {0, 1, 1.0}, {1, 1, 2.0}}, {-3.0, 0.0}, 0.0, 0, {}, {},
                                   {-kInf, -kInf}, {kInf, kInf}),
       {2.0, -1.0}, -3.0},
      // The same term given in the lower triangle and split in two.
      {"lower triangle, repeated", handQp(2, {{0, 0, 2.0}, {1, 0, 0.25}, {1, 0, 0.75}, {1, 1, 2.0}}, {-3.0, 0.0}, 0.0,
                                          0, {}, {}, {-kInf, -kInf}, {kInf, kInf}),
       {2.0, -1.0}, -3.0},
  };
}

TEST(QpOraclesTest, ViolationsAndDescriptionOfAHandBuiltInstance) {
  // x + y = 1, x - y <= 0.5, 0 <= x, y <= 2.
  const RandomQp qp = handQp(2, {{0, 1, 1.5}}, {1.0, -1.0}, 0.25, 1, {{1.0, 1.0}, {1.0, -1.0}}, {1.0, 0.5},
                             {0.0, -kInf}, {kInf, 2.0});
  struct Case {
    std::vector<double> x;
    // The largest single violation, not the sum: (-2, 3) misses the lower bound of x by 2 and the
    // upper bound of y by 1, and 2 is expected.
    double violation;
    double objective;
  };
  // Worked for (1, 1): the linear part 1 - 1 cancels and the entry (0, 1, 1.5) adds 1.5 * 1 * 1,
  // so the objective is 0.25 + 1.5. At (0, 0) the equality falls short by 1, which counts like an
  // excess.
  const Case cases[] = {
      {{0.5, 0.5}, 0.0, 0.25 + 0.375},
      {{1.0, 1.0}, 1.0, 0.25 + 1.5},     // equality off by 1
      {{1.0, 0.0}, 0.5, 0.25 + 1.0},     // inequality over by 0.5
      {{-0.25, 1.25}, 0.25, 0.25 - 1.5 - 0.46875},  // lower bound of x
      {{-2.0, 3.0}, 2.0, 0.25 - 5.0 - 9.0},         // lower bound of x
      {{0.0, 0.0}, 1.0, 0.25},
      {{1.5, 2.5}, 3.0, 0.25 - 1.0 + 5.625},        // equality off by 3
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(qp.maxViolation(c.x), c.violation) << c.x[0] << ", " << c.x[1];
    EXPECT_DOUBLE_EQ(qp.objective(c.x), c.objective) << c.x[0] << ", " << c.x[1];
  }
  // Pins the exact text, including the triplets in insertion order and the empty interior, since
  // failing random tests print it to identify their instance.
  EXPECT_EQ(qp.describe(),
            "hand-built: n = 2, equalities = 1, inequalities = 1, constant = 0.25\n"
            "Q (upper triangle) = (0,1,1.5)\n"
            "c = 1 -1\n"
            "A = (0,0,1) (0,1,1) (1,0,1) (1,1,-1)\n"
            "b = 1 0.5\n"
            "lower = 0 -inf\n"
            "upper = inf 2\n"
            "interior =\n");
}

TEST(QpOraclesTest, IpoptSolvesHandWorkedQps) {
  for (const HandQp& hand : handQps()) {
    SCOPED_TRACE(hand.name);
    // Checks the table itself first, so that a slip in the hand work is not taken for a solver
    // error.
    EXPECT_NEAR(hand.qp.objective(hand.x), hand.objective, 1e-14);
    const QpOracleResult result = ipopt_qp_oracle::solveWithIpopt(hand.qp);
    // ASSERT leaves the test here: without an optimum, result.x is not filled and the comparisons
    // below would have nothing to read.
    ASSERT_EQ(result.status, QpOracleStatus::Optimal) << result.detail << "\n" << hand.qp.describe();
    EXPECT_NEAR(result.objective, hand.objective, 1e-8);
    ASSERT_EQ(result.x.size(), hand.x.size());
    for (std::size_t j = 0; j < hand.x.size(); ++j) EXPECT_NEAR(result.x[j], hand.x[j], 1e-6) << "x" << j;
  }
}

TEST(QpOraclesTest, BothOraclesSolveAHandWorkedLp) {
  // max x + y with x + 2y <= 4, 3x + y <= 6, x, y >= 0: the vertex (8/5, 6/5).
  const RandomQp lp =
      handQp(2, {}, {-1.0, -1.0}, 1.0, 0, {{1.0, 2.0}, {3.0, 1.0}}, {4.0, 6.0}, {0.0, 0.0}, {kInf, kInf});
  // The oracles minimise -x - y + 1, and x + y is 8/5 + 6/5 = 14/5 at the vertex, so -1.8 is
  // expected. The constant 1 shows whether an oracle forgets that term.
  const double expected = 1.0 - 14.0 / 5.0;
  for (const QpOracleResult& result : {clp_lp_oracle::solveLpWithClp(lp), ipopt_qp_oracle::solveWithIpopt(lp)}) {
    ASSERT_EQ(result.status, QpOracleStatus::Optimal) << result.detail;
    EXPECT_NEAR(result.objective, expected, 1e-8) << result.detail;
    ASSERT_EQ(result.x.size(), 2u);
    EXPECT_NEAR(result.x[0], 1.6, 1e-6) << result.detail;
    EXPECT_NEAR(result.x[1], 1.2, 1e-6) << result.detail;
  }
}

// Sizes shared by the tests that loop over random instances. Tests that build unbounded instances
// leave out shapes with n below 2.
std::vector<RandomQpShape> shapes() {
  return {{1, 0, 1, 1.0}, {3, 1, 2, 0.6}, {6, 2, 3, 0.5}, {10, 3, 6, 0.3}, {15, 5, 10, 0.25}, {8, 0, 12, 0.4}};
}

TEST(QpOraclesTest, GeneratedInstancesAreFeasibleAtTheirInteriorPoint) {
  for (const RandomQpShape& shape : shapes()) {
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
      std::vector<RandomQp> instances = {random_qp::randomConvexQp(seed, shape), random_qp::randomLp(seed, shape)};
      // The last argument asks for a linear instance, so even seeds give LPs and odd ones QPs.
      if (shape.n >= 2) instances.push_back(random_qp::randomUnboundedQp(seed, shape, seed % 2 == 0));
      for (const RandomQp& qp : instances) {
        SCOPED_TRACE(qp.describe());
        // The sizes are asserted before the loops below index by them.
        ASSERT_EQ(qp.interior.size(), static_cast<std::size_t>(qp.n));
        ASSERT_EQ(qp.b.size(), static_cast<std::size_t>(qp.rowCount()));
        ASSERT_EQ(qp.a.nbRows, qp.rowCount());
        const std::vector<double> activity = qp.rowActivities(qp.interior);
        for (std::int32_t i = 0; i < qp.rowCount(); ++i) {
          const double residual = activity[static_cast<std::size_t>(i)] - qp.b[static_cast<std::size_t>(i)];
          if (i < qp.equalities) {
            EXPECT_NEAR(residual, 0.0, 1e-12) << "row " << i;
          } else {
            // Inequalities need a slack of at least 0.1, so the point is strictly inside; the
            // 1e-12 allows for rounding.
            EXPECT_LE(residual, -0.1 + 1e-12) << "row " << i;
          }
        }
        for (std::size_t j = 0; j < qp.interior.size(); ++j) {
          // An infinite bound passes this test by itself; a finite one has to keep a distance of
          // 0.1.
          EXPECT_LE(qp.lower[j], qp.interior[j] - 0.1) << "x" << j;
          EXPECT_GE(qp.upper[j], qp.interior[j] + 0.1) << "x" << j;
        }
        // Compared with no tolerance, unlike the residuals above.
        EXPECT_EQ(qp.maxViolation(qp.interior), 0.0);
        // The generator promises the upper triangle, diagonal included; hand-built instances may
        // use either.
        for (std::size_t k = 0; k < qp.q.entryCount(); ++k) EXPECT_LE(qp.q.rows[k], qp.q.cols[k]);
      }
    }
  }
}

TEST(QpOraclesTest, GeneratedQIsConvexAndDefiniteOffTheBoxedVariables) {
  // A fixed seed gives the same directions on each run.
  std::mt19937_64 rng(99);
  std::normal_distribution<double> normal;
  for (const RandomQpShape& shape : shapes()) {
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
      const RandomQp qp = random_qp::randomConvexQp(seed, shape);
      SCOPED_TRACE(qp.describe());
      for (int trial = 0; trial < 20; ++trial) {
        std::vector<double> v(static_cast<std::size_t>(qp.n));
        double onOpen = 0.0;  // squared norm of v on variables without two bounds
        for (std::size_t j = 0; j < v.size(); ++j) {
          v[j] = normal(rng);
          // Odd trials clear the variables with two finite bounds, leaving a direction on the open
          // ones alone, where the curvature has to hold without help from the boxed part.
          if (trial % 2 == 1 && std::isfinite(qp.lower[j]) && std::isfinite(qp.upper[j])) v[j] = 0.0;
          if (!std::isfinite(qp.lower[j]) || !std::isfinite(qp.upper[j])) onOpen += v[j] * v[j];
        }
        // On the open variables the form must reach half the squared norm, which keeps the program
        // bounded there. Where v touches boxed variables alone, onOpen is 0 and this asks for
        // convexity only, up to rounding.
        EXPECT_GE(qp.q.symmetricQuadraticForm(v), 0.5 * onOpen - 1e-10);
      }
    }
  }
}

TEST(QpOraclesTest, OraclesAgreeOnRandomLps) {
  for (const RandomQpShape& shape : shapes()) {
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
      const RandomQp lp = random_qp::randomLp(seed, shape);
      SCOPED_TRACE(lp.describe());
      // The Clp oracle refuses instances with quadratic terms, so this has to hold first.
      ASSERT_TRUE(lp.isLinear());
      const QpOracleResult clp = clp_lp_oracle::solveLpWithClp(lp);
      const QpOracleResult ipopt = ipopt_qp_oracle::solveWithIpopt(lp);
      ASSERT_EQ(clp.status, QpOracleStatus::Optimal) << clp.detail;
      ASSERT_EQ(ipopt.status, QpOracleStatus::Optimal) << ipopt.detail;
      // Objectives are compared, not points: an LP can have several optimal points, and a simplex
      // and an interior-point method may stop at different ones.
      EXPECT_LT(relativeGap(ipopt.objective, clp.objective), 1e-6) << ipopt.objective << " vs " << clp.objective;
      for (const QpOracleResult* result : {&clp, &ipopt}) {
        EXPECT_LT(lp.maxViolation(result->x), 1e-7) << result->detail;
        // Recomputes the objective from the returned point, so a value and a point that do not
        // belong together are caught even when both oracles agree on the value.
        EXPECT_NEAR(lp.objective(result->x), result->objective, 1e-7 * std::max(1.0, std::abs(result->objective)));
        // The interior point is feasible, so an optimum cannot be worse than it, apart from
        // rounding.
        EXPECT_LE(result->objective, lp.objective(lp.interior) + 1e-9);
      }
    }
  }
}

TEST(QpOraclesTest, IpoptSolvesRandomConvexQpsToFeasiblePointsNoWorseThanTheInteriorPoint) {
  // Fixed seed, so a failing step t can be reproduced.
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> step(0.0, 1.0);
  for (const RandomQpShape& shape : shapes()) {
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
      const RandomQp qp = random_qp::randomConvexQp(seed, shape);
      SCOPED_TRACE(qp.describe());
      const QpOracleResult result = ipopt_qp_oracle::solveWithIpopt(qp);
      ASSERT_EQ(result.status, QpOracleStatus::Optimal) << result.detail;
      // Ipopt meets rows and bounds to a tolerance, hence a small limit instead of exact zero.
      EXPECT_LT(qp.maxViolation(result.x), 1e-7);
      EXPECT_NEAR(qp.objective(result.x), result.objective, 1e-7 * std::max(1.0, std::abs(result.objective)));
      // Convexity: every point of the segment from x* to the interior point
      // is feasible and no better than x*.
      for (int k = 0; k < 10; ++k) {
        const double t = step(rng);
        std::vector<double> y(result.x.size());
        // t = 0 is the reported optimum, and t near 1 comes close to the interior point.
        for (std::size_t j = 0; j < y.size(); ++j) y[j] = (1.0 - t) * result.x[j] + t * qp.interior[j];
        // The slack grows with the objective: 1e-7 up to size 1, 1e-5 for an objective of 100.
        EXPECT_GE(qp.objective(y), result.objective - 1e-7 * std::max(1.0, std::abs(result.objective))) << "t " << t;
      }
    }
  }
}

TEST(QpOraclesTest, ClpReportsGeneratedInfeasibleLpsAsInfeasible) {
  // The generator makes instances infeasible in different ways and names the way in the label; the
  // counters show that both ways were met.
  int equalityKind = 0;
  int inequalityKind = 0;
  for (const RandomQpShape& shape : shapes()) {
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
      const RandomQp lp = random_qp::randomInfeasibleQp(seed, shape, true);
      SCOPED_TRACE(lp.describe());
      EXPECT_TRUE(lp.isLinear());
      // No point can satisfy the instance, so there is no interior point to offer.
      EXPECT_TRUE(lp.interior.empty());
      const QpOracleResult result = clp_lp_oracle::solveLpWithClp(lp);
      EXPECT_EQ(result.status, QpOracleStatus::Infeasible) << result.detail;
      // Adds 1 when the word is found. "equality" is not part of "inequalities", so that word does
      // not raise this counter.
      equalityKind += lp.label.find("equality") != std::string::npos;
      inequalityKind += lp.label.find("inequalities") != std::string::npos;
    }
  }
  // Without these two checks the test would still pass if the generator stopped producing one of
  // the kinds.
  EXPECT_GT(equalityKind, 0);
  EXPECT_GT(inequalityKind, 0);
}

TEST(QpOraclesTest, ClpRefusesInstancesWithQuadraticTerms) {
  // The final false asks for an instance with quadratic terms.
  const RandomQp qp = random_qp::randomInfeasibleQp(3, {6, 2, 3, 0.5}, false);
  EXPECT_FALSE(qp.isLinear());
  const QpOracleResult clp = clp_lp_oracle::solveLpWithClp(qp);
  // A refusal comes back as Other, not as a verdict on the instance, and the detail gives the
  // reason.
  EXPECT_EQ(clp.status, QpOracleStatus::Other);
  EXPECT_EQ(clp.detail, "the instance has quadratic terms");
}

TEST(QpOraclesTest, ClpReportsGeneratedUnboundedLpsAsUnbounded) {
  for (const RandomQpShape& shape : shapes()) {
    // The unbounded generator is used for n >= 2 throughout these tests.
    if (shape.n < 2) continue;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
      const RandomQp lp = random_qp::randomUnboundedQp(seed, shape, true);
      SCOPED_TRACE(lp.describe());
      const QpOracleResult result = clp_lp_oracle::solveLpWithClp(lp);
      EXPECT_EQ(result.status, QpOracleStatus::Unbounded) << result.detail;
      // The free last variable lowers the objective without end.
      std::vector<double> far = lp.interior;
      // Moves against the sign of the cost: with c = 0.5 the variable goes to -1e6 and the
      // objective falls by about 5e5, well past the 1e5 asked for below. A zero cost would fail
      // that check.
      far.back() = lp.c.back() > 0.0 ? -1e6 : 1e6;
      // A move this long must break no row and no bound, which makes the descent a proof of
      // unboundedness that does not depend on Clp.
      EXPECT_EQ(lp.maxViolation(far), 0.0);
      EXPECT_LT(lp.objective(far), lp.objective(lp.interior) - 1e5);
    }
  }
}

TEST(QpOraclesTest, IpoptReportsGeneratedInfeasibleAndUnboundedQps) {
  for (const RandomQpShape& shape : shapes()) {
    // Skips the shape for both kinds, although the limit comes from the unbounded generator.
    if (shape.n < 2) continue;
    for (std::uint64_t seed = 1; seed <= 2; ++seed) {
      // Covers the quadratic instances too, which the Clp tests above cannot.
      for (bool linear : {true, false}) {
        const RandomQp infeasible = random_qp::randomInfeasibleQp(seed, shape, linear);
        // These instances have no interior point, so Ipopt starts from 0 projected into the
        // bounds.
        EXPECT_EQ(ipopt_qp_oracle::solveWithIpopt(infeasible).status, QpOracleStatus::Infeasible)
            << infeasible.describe();
        const RandomQp unbounded = random_qp::randomUnboundedQp(seed, shape, linear);
        // Ipopt reports this when its iterates grow beyond its divergence limit, so the verdict
        // rests on the path of the solve, not on a certificate.
        EXPECT_EQ(ipopt_qp_oracle::solveWithIpopt(unbounded).status, QpOracleStatus::Unbounded)
            << unbounded.describe();
      }
    }
  }
}

}  // namespace qp_oracles_test
}  // namespace vorlan
