/*
 * Checks the pieces of an interior-point line search: the log-barrier value and its slope along a
 * direction, the filter's stored pairs, and the trial point built from a KKT solve. The first two
 * are tied together by comparing the slope with a finite difference of the value. The trial-point
 * tests replace the linear solver with a scripted one, so the direction is known in advance and
 * step lengths can be worked out by hand. Exact comparison is used where values should come
 * through without rounding, and tolerances elsewhere.
 */
#include "nonlinear/ipm/IpmLineSearchSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/ipm/ScriptedKkt.h"

namespace vorlan {
namespace ipm_line_search_support_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(IpmLineSearchSupportTest, BarrierValueSumsEverySlackBlock) {
  IpmSlacksVector s(1, 1, 1);
  // The logs are 0, 2 and -0.5, one per slack block, so their sum is 1.5 and a block left out
  // would change the result.
  s[0] = 1.0;
  s[1] = std::exp(2.0);
  s[2] = std::exp(-0.5);
  EXPECT_NEAR(barrierValue(10.0, s, 0.1), 10.0 - 0.1 * 1.5, 1e-14);
  EXPECT_EQ(barrierValue(10.0, s, 0.0), 10.0);
  // Without slacks the barrier is the objective, for any mu.
  EXPECT_EQ(barrierValue(-3.25, IpmSlacksVector(0, 0, 0), 7.0), -3.25);
}

TEST(IpmLineSearchSupportTest, BarrierSlopeWithoutSlacksIsTheGradientSlope) {
  IpmSearchDirection d(3, 1, 0, 0, 0);
  IpmDecisionsVector g(3);
  // d becomes 1, 2, 3 and g becomes 0.5, -0.5, -1.5, giving a slope of 0.5 - 1 - 4.5 = -5. With no
  // slacks, mu = 2 has nothing to scale.
  for (std::uint64_t i = 0; i < 3; ++i) {
    d[i] = 1.0 + static_cast<double>(i);
    g[i] = 0.5 - static_cast<double>(i);
  }
  d[3] = 100.0;  // the multiplier part does not count
  EXPECT_DOUBLE_EQ(barrierSlope(d, IpmSlacksVector(0, 0, 0), g, 2.0), 0.5 * 1 - 0.5 * 2 - 1.5 * 3);
}

// The slope is the derivative of t -> barrierValue(f(x + t dx), s + t ds)
// at t = 0 for a linear f(x) = g.x.
TEST(IpmLineSearchSupportTest, BarrierSlopeIsTheDirectionalDerivative) {
  std::mt19937_64 rng(31);
  // Slacks start at 0.5 or more and a direction entry is at most 1 in size, so the 1e-6 steps
  // below keep every logarithm's argument positive.
  std::uniform_real_distribution<double> unit(-1.0, 1.0), positive(0.5, 2.0);
  for (int trial = 0; trial < 30; ++trial) {
    // The remainders let every block except the decisions be empty, which exercises the offsets
    // into d for many layouts.
    const std::uint64_t n = 1 + rng() % 4, mE = rng() % 2, mI = rng() % 3, nL = rng() % 3, nU = rng() % 3;
    IpmSearchDirection d(n, mE, mI, nL, nU);
    for (std::uint64_t k = 0; k < d.size(); ++k) d[k] = unit(rng);
    IpmDecisionsVector g(n), x(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      g[i] = unit(rng);
      x[i] = unit(rng);
    }
    IpmSlacksVector s(mI, nL, nU);
    for (std::uint64_t k = 0; k < s.size(); ++k) s[k] = positive(rng);
    const double mu = positive(rng);
    auto phi = [&](double t) {
      double f = 0.0;
      for (std::uint64_t i = 0; i < n; ++i) f += g[i] * (x[i] + t * d[i]);
      IpmSlacksVector st = s;
      // Slack steps sit in d after the decision and multiplier parts, in the same order as the
      // entries of s.
      for (std::uint64_t k = 0; k < s.size(); ++k) st[k] += t * d[d.slacksStart() + k];
      return barrierValue(f, st, mu);
    };
    // A central difference has an error of order h squared, so truncation and rounding both stay
    // well below the 1e-7 tolerance.
    const double h = 1e-6;
    EXPECT_NEAR(barrierSlope(d, s, g, mu), (phi(h) - phi(-h)) / (2 * h), 1e-7) << "trial " << trial;
  }
}

TEST(IpmLineSearchSupportTest, FilterResetHoldsOnePair) {
  IpmFilter filter;
  EXPECT_FALSE(filter.initialized);
  // Gives reset an earlier pair to discard; only (-infinity, 5) may remain afterwards.
  filter.add(1.0, 2.0);
  filter.reset(5.0);
  EXPECT_TRUE(filter.initialized);
  EXPECT_EQ(filter.thetaMax, 5.0);
  EXPECT_EQ(filter.phiEntries, (std::vector<double>{-kInf}));
  EXPECT_EQ(filter.thetaEntries, (std::vector<double>{5.0}));
}

TEST(IpmLineSearchSupportTest, FilterAddAppliesTheMargins) {
  IpmFilter filter;
  filter.reset(10.0);
  filter.gammaPhi = 0.25;
  filter.gammaTheta = 0.5;
  struct Case {
    double phi, theta, storedPhi, storedTheta;
  };
  // Stored phi is phi - gammaPhi * theta and stored theta is (1 - gammaTheta) * theta: (3, 2)
  // gives 3 - 0.25 * 2 = 2.5 and 0.5 * 2 = 1. At theta = 0 both margins vanish. These values are
  // exact in binary, so equality is fair.
  const std::vector<Case> table = {{3.0, 2.0, 2.5, 1.0}, {-1.0, 0.0, -1.0, 0.0}, {4.0, 8.0, 2.0, 4.0}};
  for (const Case& t : table) filter.add(t.phi, t.theta);
  // Three additions plus the pair from reset. Nothing is pruned, even though (-1, 0) is smaller in
  // both parts than (2.5, 1). The reset pair keeps index 0, hence i + 1 below.
  ASSERT_EQ(filter.phiEntries.size(), 4u);
  ASSERT_EQ(filter.thetaEntries.size(), 4u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(filter.phiEntries[i + 1], table[i].storedPhi) << "pair " << i;
    EXPECT_EQ(filter.thetaEntries[i + 1], table[i].storedTheta) << "pair " << i;
  }
  EXPECT_EQ(filter.thetaMax, 10.0);
}

// x0 in [0, 4], x1 free, one row x0 + x1 <= 3.
IpmPresolvedQPModel trialModel() {
  SparseTripletMatrix a;
  a.add(0, 0, 1.0);
  a.add(0, 1, 1.0);
  // Infinite bounds on x1 create no slack, so there are three slacks and three multipliers: the
  // row, x0's lower bound and x0's upper bound.
  return IpmPresolvedQPModel(SparseTripletMatrix(), {1.0, 1.0}, 0.0, a, {3.0}, 0, 1, {0.0, -kInf}, {4.0, kInf});
}

// Members initialise in declaration order, so model must come before the vectors it makes. The
// solver is given the script's address, which lets a test alter the script after construction and
// read back what the solve received.
struct TrialSetup {
  IpmPresolvedQPModel model = trialModel();
  scripted_kkt::Script script;
  scripted_kkt::ScriptedKkt kkt{&script};
  IpmDecisionsVector x = model.makeDecisions(), r = model.makeDecisions();
  IpmSlacksVector s = model.makeSlacks();
  IpmMultipliersVector y = model.makeMultipliers(), c = model.makeMultipliers();
  IpmSearchDirection d{2, 0, 1, 1, 1};
  IpmDecisionsVector xTrial = model.makeDecisions();
  IpmSlacksVector sTrial = model.makeSlacks();
  IpmMultipliersVector yTrial = model.makeMultipliers();
  std::array<double, 2> alphas = {-1.0, -1.0};
  IpmStatistics statistics;

  TrialSetup() {
    x[0] = 1.0;
    x[1] = 0.5;
    for (std::uint64_t k = 0; k < 3; ++k) {
      s[k] = 1.0 + static_cast<double>(k);
      y[k] = 2.0;
    }
    // dx, dy_I, dz_L, dz_U, ds_I, ds_L, ds_U.
    script.solveDirection = IpmSearchDirection(2, 0, 1, 1, 1);
    // Indices 0-1 are dx, 2-4 the multiplier steps and 5-7 the slack steps; the equality block is
    // empty. Only one slack step and one multiplier step are negative, so each step length has a
    // single limiting entry.
    const std::vector<double> d0 = {0.5, -1.0, -4.0, 1.0, 1.0, -2.0, 0.5, 0.25};
    for (std::size_t k = 0; k < d0.size(); ++k) script.solveDirection[k] = d0[k];
    // The 99s, like the -1 step lengths, are values no successful step here produces, so any write
    // shows up.
    for (std::uint64_t k = 0; k < 2; ++k) xTrial[k] = 99.0;
    for (std::uint64_t k = 0; k < 3; ++k) sTrial[k] = yTrial[k] = 99.0;
  }
  bool run(double mu) {
    return computeTrialPoint(model, d, alphas, kkt, r, x, s, y, mu, xTrial, sTrial, yTrial, c, statistics);
  }
};

TEST(IpmLineSearchSupportTest, TrialPointTakesTheFractionToTheBoundary) {
  TrialSetup t;
  ASSERT_TRUE(t.run(0.125));
  EXPECT_EQ(t.script.solveMu, 0.125);
  EXPECT_FALSE(t.script.solveOptions.checkInertia);
  EXPECT_EQ(t.script.solveOptions.maxInertiaCorrections, 50);
  EXPECT_FALSE(t.script.solveOptions.checkResidual);
  EXPECT_EQ(t.script.solveOptions.residualTolerance, kInf);
  EXPECT_EQ(t.script.solveOptions.maxRegularization, 4503599627370496.0);
  // Slack steps: s_I 1 - 2a >= 0 limits at 0.5; multipliers: y_I 2 - 4a
  // limits at 0.5 too.
  EXPECT_EQ(t.alphas[0], 0.9999 * 0.5);
  EXPECT_EQ(t.alphas[1], 0.9999 * 0.5);
  // The primal length moves x and s, the dual length moves y. The limiting entries stay just above
  // zero: 1 - 0.49995 * 2 = 0.0001 for the slack and 2 - 0.49995 * 4 = 0.0002 for the multiplier.
  const double aP = t.alphas[0], aD = t.alphas[1];
  EXPECT_DOUBLE_EQ(t.xTrial[0], 1.0 + aP * 0.5);
  EXPECT_DOUBLE_EQ(t.xTrial[1], 0.5 - aP * 1.0);
  EXPECT_DOUBLE_EQ(t.sTrial[0], 1.0 - aP * 2.0);
  EXPECT_DOUBLE_EQ(t.sTrial[1], 2.0 + aP * 0.5);
  EXPECT_DOUBLE_EQ(t.sTrial[2], 3.0 + aP * 0.25);
  EXPECT_DOUBLE_EQ(t.yTrial[0], 2.0 - aD * 4.0);
  EXPECT_DOUBLE_EQ(t.yTrial[1], 2.0 + aD * 1.0);
  EXPECT_DOUBLE_EQ(t.yTrial[2], 2.0 + aD * 1.0);
  EXPECT_EQ(t.sTrial.nbLowerSlacks(), 1u);
  EXPECT_EQ(t.yTrial.nbInequalities(), 1u);
  // The direction the system wrote is the caller's.
  EXPECT_EQ(t.d.values(), t.script.solveDirection.values());
}

TEST(IpmLineSearchSupportTest, FailedOrStoppedSolveLeavesTheTrialUntouched) {
  for (std::int32_t status : {1, 2}) {
    // A fresh setup per status restores the marker values, so one pass cannot hide a write made in
    // the other.
    TrialSetup t;
    t.script.solveStatus = status;
    EXPECT_FALSE(t.run(0.5)) << "status " << status;
    EXPECT_EQ(t.alphas[0], -1.0);
    EXPECT_EQ(t.alphas[1], -1.0);
    for (std::uint64_t k = 0; k < 2; ++k) EXPECT_EQ(t.xTrial[k], 99.0);
    for (std::uint64_t k = 0; k < 3; ++k) {
      EXPECT_EQ(t.sTrial[k], 99.0);
      EXPECT_EQ(t.yTrial[k], 99.0);
    }
  }
}

}  // namespace ipm_line_search_support_test
}  // namespace vorlan
