// Radial-basis surrogates whose interpolation system is singular: their
// coefficients and leave-one-out predictions come from a bounded
// least-squares fit solved by an inner solver, which needs the engines of the
// whole library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/EngineRegistration.h"
#include "blackbox/BbPoints.h"
#include "blackbox/surrogates/RbfSurrogate.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace rbf_least_squares_test {

enum class Kind { ThinPlate, Cubic, Multiquadric, Gaussian };
const Kind kAllKinds[] = {Kind::ThinPlate, Kind::Cubic, Kind::Multiquadric, Kind::Gaussian};

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::ThinPlate: return "RbfThinPlate";
    case Kind::Cubic: return "RbfCubic";
    case Kind::Multiquadric: return "RbfMultiquadric";
    case Kind::Gaussian: return "RbfGaussian";
  }
  return "";
}

struct PointSet {
  std::vector<std::unique_ptr<FunctionPoint>> owned;
  std::vector<const FunctionPoint*> view;

  void add(std::vector<double> x, double value) {
    owned.push_back(std::make_unique<FunctionPoint>(std::move(x), std::vector<double>{value}));
    view.push_back(owned.back().get());
  }
  PointSet without(std::size_t k) const {
    PointSet rest;
    for (std::size_t i = 0; i < owned.size(); ++i)
      if (i != k) rest.add(owned[i]->coordinates, owned[i]->returnValues[0]);
    return rest;
  }
};

// n random points in [-5, 5]^d with smooth values.
PointSet randomPoints(std::mt19937& rng, std::uint32_t d, std::uint32_t n) {
  std::uniform_real_distribution<double> coordinate(-5.0, 5.0);
  PointSet set;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::vector<double> x(d);
    double v = 1.0;
    for (std::size_t k = 0; k < d; ++k) {
      x[k] = coordinate(rng);
      v += std::sin(x[k] * (k + 1) * 0.7) + 0.1 * x[k] * x[k];
    }
    set.add(x, v);
  }
  return set;
}

// Outer parameters that fix the inner engine choice (3: NLP alone), so that
// the least-squares solves run without a time limit.
struct ReproducibleOuter {
  BCorvane solver;
  ReproducibleOuter() {
    registerEngines();
    solver.parameters().setInt("bbInnerSolverChoiceForReproducibility", 3);
  }
  const BParameters* parameters() const { return &solver.parameters(); }
};

// The Gaussian's bounds are narrower than the points, for a well
// conditioned kernel.
std::unique_ptr<RbfSurrogate> makeSurrogate(Kind kind, std::uint32_t d, const BParameters* parameters) {
  const std::vector<double> lower(d, -1.0), upper(d, 1.0);
  switch (kind) {
    case Kind::ThinPlate: return std::make_unique<RbfThinPlateSurrogate>(d, 0, parameters);
    case Kind::Cubic: return std::make_unique<RbfCubicSurrogate>(d, 0, parameters);
    case Kind::Multiquadric: return std::make_unique<RbfMultiquadricSurrogate>(d, 0, parameters);
    case Kind::Gaussian: return std::make_unique<RbfGaussianSurrogate>(lower, upper, 0, parameters);
  }
  return nullptr;
}

// A duplicate point makes the kernel block singular with or without the
// tail: the coefficients then come from the least-squares inner solve over
// the new points only, nothing of the previous fit is used, and the
// duplicate's two values are matched by their mean.
TEST(RbfLeastSquaresSurrogateTest, SingularKernelBlockFallsBackToLeastSquaresOverTheNewPoints) {
  ReproducibleOuter outer;
  std::mt19937 rng(8104);
  for (Kind kind : kAllKinds) {
    SCOPED_TRACE(kindName(kind));
    const std::uint32_t d = 2;
    auto surrogate = makeSurrogate(kind, d, outer.parameters());
    PointSet good = randomPoints(rng, d, 6);
    ASSERT_TRUE(surrogate->fit(good.view));
    ASSERT_FALSE(surrogate->inverse().empty());

    PointSet bad = randomPoints(rng, d, 5);
    bad.add(bad.owned[2]->coordinates, bad.owned[2]->returnValues[0] + 2.0);
    ASSERT_TRUE(surrogate->fit(bad.view));
    EXPECT_EQ(surrogate->points(), bad.view);
    EXPECT_TRUE(surrogate->inverse().empty());
    ASSERT_EQ(surrogate->weights().size(), bad.view.size() + surrogate->tailSize());
    for (double w : surrogate->weights()) EXPECT_LE(std::fabs(w), surrogate->weightBound());
    for (std::size_t i = 0; i < bad.view.size(); ++i) {
      const double expected = i == 2 || i == 5 ? bad.view[2]->returnValues[0] + 1.0 : bad.view[i]->returnValues[0];
      EXPECT_NEAR(surrogate->predict(*bad.view[i]), expected, 1e-4) << "at point " << i;
    }

  }
}

// Without an inverse every leave-one-out prediction is a least-squares fit
// without the point: it equals a refit without the point, computed directly
// (the duplicate's two weights are not unique, their sum and so the
// prediction are).
TEST(RbfLeastSquaresSurrogateTest, LeaveOneOutWithoutAnInverseEqualsARefitWithoutThePoint) {
  ReproducibleOuter outer;
  std::mt19937 rng(8107);
  for (Kind kind : kAllKinds) {
    SCOPED_TRACE(kindName(kind));
    const std::uint32_t d = 2;
    auto surrogate = makeSurrogate(kind, d, outer.parameters());
    PointSet set = randomPoints(rng, d, 5);
    set.add(set.owned[1]->coordinates, set.owned[1]->returnValues[0] - 1.0);
    ASSERT_TRUE(surrogate->fit(set.view));
    ASSERT_TRUE(surrogate->inverse().empty());
    for (std::uint32_t k = 0; k < set.view.size(); ++k) {
      auto refit = makeSurrogate(kind, d, outer.parameters());
      PointSet rest = set.without(k);
      ASSERT_TRUE(refit->fit(rest.view));
      EXPECT_NEAR(surrogate->predictLeaveOneOut(k), refit->predict(*set.view[k]), 1e-4) << "left out " << k;
    }
  }
}

}  // namespace rbf_least_squares_test
}  // namespace vorlan
