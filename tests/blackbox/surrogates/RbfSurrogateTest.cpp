#include "blackbox/surrogates/RbfSurrogate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "blackbox/BbFunction.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbProblem.h"
#include "model/BArguments.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace rbf_surrogate_test {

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

// The random points lie in [-5, 5]^d. The Gaussian's bounds are [-1, 1]
// per argument: its shape then gives kernel matrices that stay well
// conditioned on those points (bounds as wide as the points make the kernel
// so flat in one dimension that the interpolation itself loses digits).
std::unique_ptr<RbfSurrogate> makeSurrogate(Kind kind, std::uint32_t d) {
  const std::vector<double> lower(d, -1.0), upper(d, 1.0);
  switch (kind) {
    case Kind::ThinPlate: return std::make_unique<RbfThinPlateSurrogate>(d, 0, nullptr);
    case Kind::Cubic: return std::make_unique<RbfCubicSurrogate>(d, 0, nullptr);
    case Kind::Multiquadric: return std::make_unique<RbfMultiquadricSurrogate>(d, 0, nullptr);
    case Kind::Gaussian: return std::make_unique<RbfGaussianSurrogate>(lower, upper, 0, nullptr);
  }
  return nullptr;
}

// Owned points plus the pointer view a fit takes.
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
  std::string text() const {
    std::ostringstream out;
    out.precision(17);
    for (const auto& p : owned) {
      out << "(";
      for (double c : p->coordinates) out << c << " ";
      out << ") -> " << p->returnValues[0] << "\n";
    }
    return out.str();
  }
};

double smoothValue(const std::vector<double>& x) {
  double v = 1.0;
  for (std::size_t k = 0; k < x.size(); ++k) v += std::sin(x[k] * (k + 1) * 0.7) + 0.1 * x[k] * x[k];
  return v;
}

// n random points in [-5, 5]^d; with `onHyperplane` the first coordinate of
// every point is exactly 1, so a linear tail's coordinate column equals its
// constant column.
PointSet randomPoints(std::mt19937& rng, std::uint32_t d, std::uint32_t n, bool onHyperplane) {
  std::uniform_real_distribution<double> coordinate(-5.0, 5.0);
  PointSet set;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::vector<double> x(d);
    for (double& c : x) c = coordinate(rng);
    if (onHyperplane) x[0] = 1.0;
    set.add(x, smoothValue(x));
  }
  return set;
}

double relativeError(double a, double b) { return std::fabs(a - b) / std::max(1.0, std::fabs(b)); }

// How the tail is exercised: the natural bordered system, or a point set for
// which it is singular so that the fit drops the tail.
enum class TailCase { WithTail, TailDropped };

struct FitCase {
  Kind kind;
  TailCase tail;
};

const FitCase kFitCases[] = {
    {Kind::ThinPlate, TailCase::WithTail},    {Kind::ThinPlate, TailCase::TailDropped},
    {Kind::Cubic, TailCase::WithTail},        {Kind::Cubic, TailCase::TailDropped},
    {Kind::Multiquadric, TailCase::WithTail}, {Kind::Multiquadric, TailCase::TailDropped},
    {Kind::Gaussian, TailCase::WithTail},
};

// Points for a case: the tail of ThinPlate and Cubic is dropped for points on
// a hyperplane, the constant tail of Multiquadric for a single point (its
// bordered matrix is then [[1, 1], [1, 1]]).
PointSet pointsFor(std::mt19937& rng, const FitCase& c, std::uint32_t d) {
  if (c.tail == TailCase::TailDropped && c.kind == Kind::Multiquadric) return randomPoints(rng, d, 1, false);
  std::uniform_int_distribution<std::uint32_t> extra(2, d + 6);
  return randomPoints(rng, d, d + 1 + extra(rng), c.tail == TailCase::TailDropped);
}

TEST(RbfSurrogateTest, InterpolatesTheFittedPoints) {
  std::mt19937 rng(8101);
  for (const FitCase& c : kFitCases) {
    // On a hyperplane through a one-dimensional space all points coincide.
    const bool hyperplane = c.tail == TailCase::TailDropped && c.kind != Kind::Multiquadric;
    for (std::uint32_t d = hyperplane ? 2 : 1; d <= 6; ++d) {
      for (int trial = 0; trial < 4; ++trial) {
        auto surrogate = makeSurrogate(c.kind, d);
        PointSet set = pointsFor(rng, c, d);
        SCOPED_TRACE(std::string(kindName(c.kind)) + " d=" + std::to_string(d) + "\n" + set.text());
        ASSERT_TRUE(surrogate->fit(set.view));
        const std::size_t n = set.view.size();
        ASSERT_EQ(surrogate->weights().size(), n + surrogate->tailSize());
        const std::size_t a = c.tail == TailCase::TailDropped ? n : n + surrogate->tailSize();
        EXPECT_EQ(surrogate->inverse().size(), a * a);
        if (c.tail == TailCase::TailDropped) {
          for (std::size_t j = n; j < surrogate->weights().size(); ++j) EXPECT_EQ(surrogate->weights()[j], 0.0);
        }
        for (const FunctionPoint* p : set.view)
          EXPECT_LE(relativeError(surrogate->predict(*p), p->returnValues[0]), 1e-8);
      }
    }
  }
}

TEST(RbfSurrogateTest, LeaveOneOutEqualsARefitWithoutThePoint) {
  std::mt19937 rng(8102);
  for (const FitCase& c : kFitCases) {
    if (c.kind == Kind::Multiquadric && c.tail == TailCase::TailDropped) continue;  // one point only
    for (std::uint32_t d = c.tail == TailCase::TailDropped ? 2 : 1; d <= 6; ++d) {
      auto surrogate = makeSurrogate(c.kind, d);
      PointSet set = pointsFor(rng, c, d);
      SCOPED_TRACE(std::string(kindName(c.kind)) + " d=" + std::to_string(d) + "\n" + set.text());
      ASSERT_TRUE(surrogate->fit(set.view));
      for (std::uint32_t k = 0; k < set.view.size(); ++k) {
        auto refit = makeSurrogate(c.kind, d);
        PointSet rest = set.without(k);
        ASSERT_TRUE(refit->fit(rest.view));
        const double direct = refit->predict(*set.view[k]);
        EXPECT_LE(relativeError(surrogate->predictLeaveOneOut(k), direct), 1e-8) << "left out " << k;
      }
    }
  }
}

// Values generated by a kernel sum in which point 0 has weight 0: the fit
// recovers that weight, and the leave-one-out prediction at point 0 is the
// ordinary prediction minus its own kernel term.
TEST(RbfSurrogateTest, LeaveOneOutAtAZeroWeightDropsOnlyItsKernelTerm) {
  std::mt19937 rng(8103);
  std::uniform_real_distribution<double> coordinate(-5.0, 5.0), weight(-2.0, 2.0);
  const std::uint32_t d = 2, n = 6;
  auto surrogate = makeSurrogate(Kind::Gaussian, d);
  std::vector<std::vector<double>> xs(n, std::vector<double>(d));
  for (auto& x : xs)
    for (double& c : x) c = coordinate(rng);
  std::vector<double> w(n);
  for (double& v : w) v = weight(rng);
  w[0] = 0.0;
  PointSet set;
  for (std::uint32_t i = 0; i < n; ++i) {
    double v = 0;
    for (std::uint32_t j = 0; j < n; ++j) {
      double s = 0;
      for (std::uint32_t k = 0; k < d; ++k) s += (xs[i][k] - xs[j][k]) * (xs[i][k] - xs[j][k]);
      v += w[j] * surrogate->kernel(s);
    }
    set.add(xs[i], v);
  }
  ASSERT_TRUE(surrogate->fit(set.view));
  ASSERT_LE(std::fabs(surrogate->weights()[0]), 1e-10);
  const double expected = surrogate->predict(*set.view[0]) - surrogate->weights()[0] * surrogate->kernel(0.0);
  EXPECT_DOUBLE_EQ(surrogate->predictLeaveOneOut(0), expected);
  auto refit = makeSurrogate(Kind::Gaussian, d);
  PointSet rest = set.without(0);
  ASSERT_TRUE(refit->fit(rest.view));
  EXPECT_LE(relativeError(surrogate->predictLeaveOneOut(0), refit->predict(*set.view[0])), 1e-8);
}

// Outer parameters that fix the inner engine choice (3: NLP alone).
struct ReproducibleOuter {
  BCorvane solver;
  ReproducibleOuter() { solver.parameters().setInt("bbInnerSolverChoiceForReproducibility", 3); }
  const BParameters* parameters() const { return &solver.parameters(); }
};

// A fit with nothing to interpolate fails and keeps nothing of the previous
// fit: no coefficients, no inverse, NaN predictions.
TEST(RbfSurrogateTest, FailedFitLeavesNoStaleWeights) {
  std::mt19937 rng(8104);
  for (Kind kind : kAllKinds) {
    SCOPED_TRACE(kindName(kind));
    auto surrogate = makeSurrogate(kind, 2);
    PointSet good = randomPoints(rng, 2, 6, false);
    ASSERT_TRUE(surrogate->fit(good.view));
    ASSERT_FALSE(std::isnan(surrogate->predict(*good.view[0])));
    EXPECT_FALSE(surrogate->fit({}));
    EXPECT_TRUE(surrogate->weights().empty());
    EXPECT_TRUE(surrogate->inverse().empty());
    EXPECT_TRUE(surrogate->points().empty());
    EXPECT_TRUE(std::isnan(surrogate->predict(*good.view[0])));
    EXPECT_TRUE(std::isnan(surrogate->predictLeaveOneOut(0)));
  }
}

// A Gaussian over bounds as wide as its points, on a dense set of distinct
// points: the kernel matrix is ill-conditioned far below the unit roundoff
// but not singular, so the fit interpolates (its inverse is kept) instead of
// falling back to the least-squares inner solve, which a library-level
// surrogate without parameters could not even run. (Coincident points,
// which are singular, are covered with the fallback in the api tests.)
TEST(RbfSurrogateTest, IllConditionedGaussianOfDistinctPointsStillInterpolates) {
  std::mt19937 rng(5519);
  const std::vector<double> lower(2, -5.0), upper(2, 5.0);
  RbfGaussianSurrogate surrogate(lower, upper, 0, nullptr);
  PointSet set = randomPoints(rng, 2, 100, false);
  ASSERT_TRUE(surrogate.fit(set.view)) << set.text();
  EXPECT_EQ(surrogate.weights().size(), 100u);
  EXPECT_EQ(surrogate.inverse().size(), 100u * 100u);
  double scale = 0;
  for (const FunctionPoint* p : set.view) scale = std::max(scale, std::fabs(p->returnValues[0]));
  double worst = 0;
  for (const FunctionPoint* p : set.view) worst = std::max(worst, std::fabs(surrogate.predict(*p) - p->returnValues[0]));
  RecordProperty("worstResidual", std::to_string(worst));
  EXPECT_LE(worst, 1e-3 * scale) << set.text();
}

TEST(RbfSurrogateTest, TooFewPointsForTheLinearTailFitWithoutIt) {
  // Two points in three dimensions: the bordered system of size 6 is
  // singular, the kernel block [[0, r], [r, 0]] is not.
  for (Kind kind : {Kind::ThinPlate, Kind::Cubic}) {
    SCOPED_TRACE(kindName(kind));
    auto surrogate = makeSurrogate(kind, 3);
    PointSet set;
    set.add({0.0, 1.0, 2.0}, 3.0);
    set.add({1.0, -1.0, 0.5}, -2.0);
    ASSERT_TRUE(surrogate->fit(set.view));
    ASSERT_EQ(surrogate->weights().size(), 2u + 4u);
    EXPECT_EQ(surrogate->inverse().size(), 4u);
    for (std::size_t j = 2; j < 6; ++j) EXPECT_EQ(surrogate->weights()[j], 0.0);
    // The pure kernel sum at a third point.
    FunctionPoint x({0.5, 0.5, 0.5});
    double expected = 0;
    for (std::size_t i = 0; i < 2; ++i) {
      double s = 0;
      for (std::size_t k = 0; k < 3; ++k) s += std::pow(x.coordinates[k] - set.view[i]->coordinates[k], 2);
      expected += surrogate->weights()[i] * surrogate->kernel(s);
    }
    EXPECT_NEAR(surrogate->predict(x), expected, 1e-12);
  }
}

TEST(RbfSurrogateTest, MultiquadricWeightsAndConstantSumToZero) {
  std::mt19937 rng(8105);
  for (std::uint32_t d = 1; d <= 4; ++d) {
    auto surrogate = makeSurrogate(Kind::Multiquadric, d);
    PointSet set = randomPoints(rng, d, d + 4, false);
    ASSERT_TRUE(surrogate->fit(set.view));
    const auto& w = surrogate->weights();
    ASSERT_EQ(w.size(), set.view.size() + 1);
    double sum = 0, scale = 1;
    for (double v : w) {
      sum += v;
      scale = std::max(scale, std::fabs(v));
    }
    EXPECT_LE(std::fabs(sum) / scale, 1e-10);
  }
}

TEST(RbfSurrogateTest, KernelsAndConstants) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> lower{0.0, 3.0, nan}, upper{2.0, 1.0, 4.0};
  RbfThinPlateSurrogate thinPlate(3, 1, nullptr);
  RbfCubicSurrogate cubic(3, 1, nullptr);
  RbfMultiquadricSurrogate multiquadric(3, 1, nullptr);
  RbfGaussianSurrogate gaussian(lower, upper, 1, nullptr);
  // Widths 2, -2 (unordered) and -2 (NaN bound).
  const double c = 0.5 / std::sqrt(12.0);
  EXPECT_DOUBLE_EQ(gaussian.shape(), c);
  EXPECT_DOUBLE_EQ(multiquadric.shape(), 1.0);

  struct Row {
    const RbfSurrogate* surrogate;
    const char* name;
    std::uint32_t tail;
    double bound;
    double at0, at4;
  };
  const Row rows[] = {
      {&thinPlate, "RbfThinPlate", 4, 1e9, 0.0, 4 * std::log(2.0)},
      {&cubic, "RbfCubic", 4, 1e9, 0.0, 8.0},
      {&multiquadric, "RbfMultiquadric", 1, 1e9, 1.0, std::sqrt(5.0)},
      {&gaussian, "RbfGaussian", 0, 1e12, 1.0, std::exp(-4 * c)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.surrogate->name(), r.name);
    EXPECT_EQ(r.surrogate->tailSize(), r.tail);
    EXPECT_EQ(r.surrogate->weightBound(), r.bound);
    EXPECT_EQ(r.surrogate->minPoints(), 4u);
    EXPECT_EQ(r.surrogate->norm(), 2u);
    EXPECT_EQ(r.surrogate->outputIndex(), 1u);
    EXPECT_FALSE(r.surrogate->flatPredictions());
    EXPECT_DOUBLE_EQ(r.surrogate->kernel(0.0), r.at0);
    EXPECT_DOUBLE_EQ(r.surrogate->kernel(4.0), r.at4);
  }
}

TEST(RbfSurrogateTest, FitsTheSelectedReturnSlot) {
  RbfCubicSurrogate surrogate(1, 1, nullptr);
  std::vector<std::unique_ptr<FunctionPoint>> owned;
  std::vector<const FunctionPoint*> view;
  for (double x : {-1.0, 0.0, 2.0, 3.5}) {
    owned.push_back(std::make_unique<FunctionPoint>(std::vector<double>{x}, std::vector<double>{100.0, x * x}));
    view.push_back(owned.back().get());
  }
  ASSERT_TRUE(surrogate.fit(view));
  for (const FunctionPoint* p : view) EXPECT_NEAR(surrogate.predict(*p), p->returnValues[1], 1e-9);
}

// The kernel expressions: operator, operands and constants in order.
TEST(RbfSurrogateTest, KernelExpressions) {
  BModel model;
  const std::uint32_t s = model.doubleConstant(2.0);
  const std::vector<double> lower{0.0}, upper{4.0};

  RbfThinPlateSurrogate thinPlate(1, 0, nullptr);
  std::uint32_t e = thinPlate.buildKernelExpression(model, s);
  ASSERT_EQ(model.op(e), op::kProd);
  ASSERT_EQ(model.operandCount(e), 2u);
  EXPECT_EQ(model.operandAt(e, 0), s);
  const std::uint32_t clamp = model.operandAt(e, 1);
  ASSERT_EQ(model.op(clamp), op::kMax);
  ASSERT_EQ(model.operandCount(clamp), 2u);
  EXPECT_EQ(model.doubleValue(model.operandAt(clamp, 1)), -708.0);
  const std::uint32_t log = model.operandAt(clamp, 0);
  ASSERT_EQ(model.op(log), op::kLog);
  ASSERT_EQ(model.op(model.operandAt(log, 0)), op::kSqrt);
  EXPECT_EQ(model.operandAt(model.operandAt(log, 0), 0), s);

  RbfCubicSurrogate cubic(1, 0, nullptr);
  e = cubic.buildKernelExpression(model, s);
  ASSERT_EQ(model.op(e), op::kPow);
  ASSERT_EQ(model.op(model.operandAt(e, 0)), op::kSqrt);
  EXPECT_EQ(model.operandAt(model.operandAt(e, 0), 0), s);
  EXPECT_EQ(model.type(model.operandAt(e, 1)), ExprType::Int);
  EXPECT_EQ(model.intValue(model.operandAt(e, 1)), 3);

  RbfMultiquadricSurrogate multiquadric(1, 0, nullptr);
  e = multiquadric.buildKernelExpression(model, s);
  ASSERT_EQ(model.op(e), op::kSqrt);
  const std::uint32_t sum = model.operandAt(e, 0);
  ASSERT_EQ(model.op(sum), op::kSum);
  EXPECT_EQ(model.operandAt(sum, 0), s);
  EXPECT_EQ(model.doubleValue(model.operandAt(sum, 1)), 1.0);

  RbfGaussianSurrogate gaussian(lower, upper, 0, nullptr);
  e = gaussian.buildKernelExpression(model, s);
  ASSERT_EQ(model.op(e), op::kExp);
  const std::uint32_t product = model.operandAt(e, 0);
  ASSERT_EQ(model.op(product), op::kProd);
  EXPECT_EQ(model.operandAt(product, 0), s);
  EXPECT_EQ(model.doubleValue(model.operandAt(product, 1)), -0.125);
}

// The prediction written as a model expression over float decisions takes,
// at any assignment of the decisions, the value that predict computes.
TEST(RbfSurrogateTest, ExpressionValueEqualsThePrediction) {
  std::mt19937 rng(8106);
  std::uniform_real_distribution<double> coordinate(-5.0, 5.0);
  for (Kind kind : kAllKinds) {
    for (std::uint32_t d : {1u, 3u}) {
      SCOPED_TRACE(std::string(kindName(kind)) + " d=" + std::to_string(d));
      auto surrogate = makeSurrogate(kind, d);
      PointSet set = randomPoints(rng, d, d + 4, false);
      ASSERT_TRUE(surrogate->fit(set.view));
      BModel model;
      std::vector<std::uint32_t> arguments;
      for (std::uint32_t k = 0; k < d; ++k) {
        const std::uint32_t x = model.createExpression(op::kFloat);
        model.addOperand(x, model.doubleConstant(-5.0));
        model.addOperand(x, model.doubleConstant(5.0));
        arguments.push_back(x);
      }
      const std::uint32_t e = surrogate->buildExpression(model, arguments);
      ASSERT_EQ(model.op(e), op::kSum);
      ASSERT_EQ(model.operandCount(e), set.view.size() + surrogate->tailSize());
      model.addObjective(e, ObjectiveDirection::Minimize);
      model.close();
      BSolution solution(model);
      // The fitting points (a zero distance for every kernel) and fresh points.
      std::vector<FunctionPoint> at;
      for (const FunctionPoint* p : set.view) at.emplace_back(p->coordinates);
      for (int j = 0; j < 5; ++j) {
        std::vector<double> x(d);
        for (double& c : x) c = coordinate(rng);
        at.emplace_back(x);
      }
      for (const FunctionPoint& p : at) {
        solution.clear();
        for (std::uint32_t k = 0; k < d; ++k) {
          solution.setDoubleChecked(arguments[k], p.coordinates[k]);
          solution.setAssigned(arguments[k], true);
        }
        EXPECT_LE(relativeError(solution.doubleValue(e), surrogate->predict(p)), 1e-12);
      }
    }
  }
}

double rbfSumHost(BSolver*, const BArguments* args, void*) {
  double total = 0;
  for (std::uint32_t i = 0; i < args->count(); ++i) total += args->getDouble(i);
  return total;
}

// A user model minimizing one surrogate-enabled call over x in [0, 2] and
// y in [-1, 3].
struct RbfUserModel {
  BModel model;
  std::uint32_t x = 0, y = 0;
  RbfUserModel() {
    x = decision(0.0, 2.0);
    y = decision(-1.0, 3.0);
    auto settings = std::make_unique<BFunctionSettingValues>(ExprType::Double);
    settings->setSurrogateEnabled(true);
    const std::uint32_t f = model.createDoubleExternalFunction(nullptr, rbfSumHost, nullptr, std::move(settings));
    const std::uint32_t c = model.createExpression(op::kCall);
    model.addOperand(c, f);
    model.addOperand(c, x);
    model.addOperand(c, y);
    model.addObjective(c, ObjectiveDirection::Minimize);
    model.close();
  }
  std::uint32_t decision(double lo, double hi) {
    const std::uint32_t e = model.createExpression(op::kFloat);
    model.addOperand(e, model.doubleConstant(lo));
    model.addOperand(e, model.doubleConstant(hi));
    return e;
  }
};

// Surrogates built over a problem take d and the Gaussian's shape from its
// function, and their expression, added to an inner solver over the model
// copy, is the prediction at the copy's argument decisions.
TEST(RbfSurrogateTest, OverAProblemTheExpressionReadsTheArgumentDecisions) {
  RbfUserModel user;
  BbProblem problem(user.model);
  ASSERT_NE(problem.function(), nullptr);
  ASSERT_EQ(problem.argumentExpressions(), (std::vector<std::uint32_t>{user.x, user.y}));
  ReproducibleOuter outer;
  std::vector<std::unique_ptr<RbfSurrogate>> surrogates;
  surrogates.push_back(std::make_unique<RbfThinPlateSurrogate>(problem, 0, outer.parameters()));
  surrogates.push_back(std::make_unique<RbfCubicSurrogate>(problem, 0, outer.parameters()));
  surrogates.push_back(std::make_unique<RbfMultiquadricSurrogate>(problem, 0, outer.parameters()));
  surrogates.push_back(std::make_unique<RbfGaussianSurrogate>(problem, 0, outer.parameters()));
  EXPECT_DOUBLE_EQ(surrogates[3]->shape(), 0.5 / std::sqrt(4.0 + 16.0));

  std::mt19937 rng(8108);
  std::uniform_real_distribution<double> ux(0.0, 2.0), uy(-1.0, 3.0);
  PointSet set;
  for (int i = 0; i < 7; ++i) {
    std::vector<double> p{ux(rng), uy(rng)};
    set.add(p, smoothValue(p));
  }
  for (const auto& surrogate : surrogates) {
    SCOPED_TRACE(surrogate->name());
    EXPECT_EQ(surrogate->problem(), &problem);
    EXPECT_EQ(surrogate->dimension(), 2u);
    EXPECT_EQ(surrogate->minPoints(), 3u);
    ASSERT_TRUE(surrogate->fit(set.view));

    BCorvane inner(nullptr, &problem.modelCopy());
    BModel& model = inner.model();
    if (model.closed()) model.reopen();
    const std::uint32_t e = surrogate->buildExpression(inner);
    model.addObjective(e, ObjectiveDirection::Minimize);
    // The outer choice of a fixed engine (3: NLP alone, interior point)
    // reaches the inner solver, with the silent base set-up.
    surrogate->configureInnerSolver(inner, *outer.parameters());
    EXPECT_EQ(inner.parameters().getInt("verbosity"), 0);
    EXPECT_EQ(inner.parameters().getInt("bbInnerSolverChoiceForReproducibility"), 3);
    EXPECT_EQ(inner.parameters().getInt("ls"), 0);
    EXPECT_EQ(inner.parameters().getInt("minlp"), 0);
    EXPECT_EQ(inner.parameters().getInt("nlpPrimalSolver"), 2);
    model.close();
    BSolution solution(model);
    for (int j = 0; j < 5; ++j) {
      const FunctionPoint at({ux(rng), uy(rng)});
      solution.clear();
      for (std::uint32_t k = 0; k < 2; ++k) {
        solution.setDoubleChecked(problem.argumentExpressions()[k], at.coordinates[k]);
        solution.setAssigned(problem.argumentExpressions()[k], true);
      }
      EXPECT_LE(relativeError(solution.doubleValue(e), surrogate->predict(at)), 1e-12);
    }
  }
}

}  // namespace rbf_surrogate_test
}  // namespace vorlan
