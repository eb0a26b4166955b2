#include "nonlinear/ipm/IpmLineSearchSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace vorlan {
namespace ipm_line_search_support_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(IpmLineSearchSupportTest, BarrierValueSumsEverySlackBlock) {
  IpmSlacksVector s(1, 1, 1);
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
  std::uniform_real_distribution<double> unit(-1.0, 1.0), positive(0.5, 2.0);
  for (int trial = 0; trial < 30; ++trial) {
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
      for (std::uint64_t k = 0; k < s.size(); ++k) st[k] += t * d[d.slacksStart() + k];
      return barrierValue(f, st, mu);
    };
    const double h = 1e-6;
    EXPECT_NEAR(barrierSlope(d, s, g, mu), (phi(h) - phi(-h)) / (2 * h), 1e-7) << "trial " << trial;
  }
}

TEST(IpmLineSearchSupportTest, FilterResetHoldsOnePair) {
  IpmFilter filter;
  EXPECT_FALSE(filter.initialized);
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
  const std::vector<Case> table = {{3.0, 2.0, 2.5, 1.0}, {-1.0, 0.0, -1.0, 0.0}, {4.0, 8.0, 2.0, 4.0}};
  for (const Case& t : table) filter.add(t.phi, t.theta);
  ASSERT_EQ(filter.phiEntries.size(), 4u);
  ASSERT_EQ(filter.thetaEntries.size(), 4u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(filter.phiEntries[i + 1], table[i].storedPhi) << "pair " << i;
    EXPECT_EQ(filter.thetaEntries[i + 1], table[i].storedTheta) << "pair " << i;
  }
  EXPECT_EQ(filter.thetaMax, 10.0);
}

}  // namespace ipm_line_search_support_test
}  // namespace vorlan
