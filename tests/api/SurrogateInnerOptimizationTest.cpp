// The three inner optimizations of the black-box optimizer, each with a real
// inner solve on a small model: the surrogate model's minimum (against a grid
// search of the fitted surrogate), the black-box constraints written on the
// surrogates, hard and soft, and the diversification inside the model's own
// constraints. Here because inner solves need every registered engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <initializer_list>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/EngineRegistration.h"
#include "blackbox/BbFunction.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbProblem.h"
#include "blackbox/BbSearchBox.h"
#include "blackbox/surrogates/KnnSurrogate.h"
#include "blackbox/surrogates/Surrogate.h"
#include "blackbox/surrogates/SurrogateConstraints.h"
#include "blackbox/surrogates/SurrogateManager.h"
#include "blackbox/surrogates/SurrogateTestModel.h"
#include "core/RandomGenerator.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace surrogate_inner_optimization_test {

using surrogate_test_model::addEvaluation;
using surrogate_test_model::Arg;
using surrogate_test_model::onlyMembers;
using surrogate_test_model::SurrogateModel;

// A problem over a closed model with its box, generator and manager; the
// evaluations are the host's values at `points`, then every set is fitted.
struct Optimizer {
  Optimizer(SurrogateModel& m, const std::vector<std::vector<double>>& points,
            std::initializer_list<std::string> members, const std::function<void(BParameters&)>& tweak = {})
      : problem(m.model) {
    registerEngines();
    BParameters& p = owner.parameters();
    onlyMembers(p, members);
    if (tweak) tweak(p);
    p.setInt("bbDefaultInnerSolverTimeLimit", 1);
    p.setInt("timeLimit", 2);
    box = std::make_unique<BbSearchBox>(problem, generator.stateWord());
    for (const auto& x : points) addEvaluation(problem, x, {m.host.value(x)});
    manager = std::make_unique<SurrogateManager>(problem, *box, p, generator);
    const std::vector<const FunctionPoint*> fit = manager->selectFitPoints();
    for (const auto& set : manager->sets()) set->fitAndRank(fit);
  }
  const Surrogate& surrogate() const { return manager->set(0).current(); }
  // The surrogate's value at a solution point of the inner model.
  double predictAt(const SolutionPoint& point) const { return surrogate().predict(problem.toFunctionPoint(point)); }
  // The smallest squared distance from a point to the evaluated ones.
  double minSquaredDistance(const FunctionPoint& x) const {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& p : problem.function()->validPoints) best = std::min(best, knnDistance(2, x.coordinates, p->coordinates));
    return best;
  }

  BCorvane owner;
  BbProblem problem;
  RandomGenerator generator{2027};
  std::unique_ptr<BbSearchBox> box;
  std::unique_ptr<SurrogateManager> manager;
};

// The smallest surrogate value on a grid of (n + 1)^2 points of [lo0, hi0] x
// [lo1, hi1] where `keep` holds.
template <typename Keep>
double gridMinimum(const Surrogate& s, double lo0, double hi0, double lo1, double hi1, int n, Keep keep) {
  double best = std::numeric_limits<double>::infinity();
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      const FunctionPoint x({lo0 + (hi0 - lo0) * i / n, lo1 + (hi1 - lo1) * j / n});
      if (keep(x)) best = std::min(best, s.predict(x));
    }
  }
  return best;
}

std::vector<std::vector<double>> grid(double lo, double hi, int n) {
  std::vector<std::vector<double>> points;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) points.push_back({lo + (hi - lo) * i / n, lo + (hi - lo) * j / n});
  return points;
}

std::string text(const SolutionPoint& p) {
  std::ostringstream out;
  out << p.toString() << " status " << p.status;
  return out.str();
}

// OPTIMIZE on a fitted quadratic: the inner solution is the surrogate's
// minimum over the box, also when the box has been reduced away from it.
TEST(SurrogateInnerOptimizationTest, OptimizeFindsTheSurrogateMinimum) {
  for (bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced box" : "full box");
    SurrogateModel m;
    m.host.centre = {1.0, -0.5};
    m.minimize(m.makeCall({Arg::Float, Arg::Float}, -3, 3));
    m.model.close();
    Optimizer t(m, grid(-3, 3, 3), {"bbRbfCubicSurrogate"});
    ASSERT_TRUE(t.manager->set(0).hasCurrent());
    double lo0 = -3, hi0 = 3, lo1 = -3, hi1 = 3;
    if (reduced) {
      lo0 = 1.5;
      hi1 = -1.0;
      t.box->lower = {lo0, lo1};
      t.box->upper = {hi0, hi1};
      t.box->reduced = true;
    }
    const SolutionPoint result = t.manager->optimize(false);
    SCOPED_TRACE(text(result));
    ASSERT_EQ(result.status, 1);
    ASSERT_EQ(result.coordinates.size(), 2u);
    EXPECT_GE(result.coordinates[0], lo0 - 1e-9);
    EXPECT_LE(result.coordinates[0], hi0 + 1e-9);
    EXPECT_GE(result.coordinates[1], lo1 - 1e-9);
    EXPECT_LE(result.coordinates[1], hi1 + 1e-9);
    const double best = gridMinimum(t.surrogate(), lo0, hi0, lo1, hi1, 240, [](const FunctionPoint&) { return true; });
    EXPECT_LE(t.predictAt(result), best + 1e-4) << "grid minimum " << best;
    // The host is never called by an inner solve.
    EXPECT_EQ(m.host.calls, 0);
  }
}

// The mean kNN surrogate is flat: among the points of its lowest plateau the
// inner search takes one away from every evaluated point.
TEST(SurrogateInnerOptimizationTest, OptimizeOnAFlatSurrogateMovesAwayFromEvaluatedPoints) {
  SurrogateModel m;
  m.host.centre = {2.0, 3.0};
  m.minimize(m.makeCall({Arg::Integer, Arg::Integer}, 0, 5));
  m.model.close();
  const std::vector<std::vector<double>> evaluated = {{0, 0}, {5, 0}, {0, 5}, {5, 5}, {2, 2}, {4, 1}, {1, 4}, {3, 5}};
  // k = 1: the prediction is the value of the nearest evaluated point.
  Optimizer t(m, evaluated, {"bbMeanKnnSurrogate"}, [](BParameters& p) {
    p.setInt("bbKMinKnn", 1);
    p.setInt("bbKMaxKnn", 1);
  });
  const Surrogate& s = t.surrogate();
  ASSERT_TRUE(s.flatPredictions());
  double best = std::numeric_limits<double>::infinity();
  for (int i = 0; i <= 5; ++i)
    for (int j = 0; j <= 5; ++j) best = std::min(best, s.predict(FunctionPoint({double(i), double(j)})));
  const SolutionPoint result = t.manager->optimize(false);
  SCOPED_TRACE(text(result));
  ASSERT_EQ(result.status, 1);
  EXPECT_EQ(t.predictAt(result), best);
  EXPECT_FALSE(t.problem.function()->isAlreadyEvaluated(t.problem.toFunctionPoint(result)));
}

// CONSTRAINED_OPTIMIZE with the black-box constraint f(x, y) <= limit on
// f = x^2 + y^2: hard, the inner solution satisfies it on the surrogate;
// with an unreachable limit the hard model has no feasible solution and the
// soft one minimizes the violation, i.e. the surrogate.
TEST(SurrogateInnerOptimizationTest, ConstrainedOptimizeRespectsOrRelaxesTheConstraint) {
  struct Case {
    double limit;
    bool soft;
    std::int32_t status;
  };
  const Case cases[] = {{1.0, false, 1}, {1.0, true, 1}, {-1.0, false, 2}, {-1.0, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit) + (c.soft ? " soft" : " hard"));
    SurrogateModel m;
    const std::uint32_t call = m.makeCall({Arg::Float, Arg::Float}, -2, 2);
    m.constrain(op::kLeq, call, m.real(c.limit));
    m.minimize(m.node(op::kSum, {m.arguments[0], m.arguments[1]}));
    m.model.close();
    Optimizer t(m, grid(-2, 2, 3), {"bbRbfCubicSurrogate"});
    ASSERT_EQ(t.problem.constraintNodes().size(), 1u);
    const SolutionPoint result = t.manager->constraints().constrainedOptimize(c.soft);
    SCOPED_TRACE(text(result));
    EXPECT_EQ(result.status, c.status);
    if (c.status != 1) continue;
    const double value = t.predictAt(result);
    if (c.limit > 0) {
      EXPECT_LE(value, c.limit + 1e-5);
      // The distance objective keeps it off the evaluated points.
      EXPECT_GT(t.minSquaredDistance(t.problem.toFunctionPoint(result)), 1e-2);
    } else {
      const double best = gridMinimum(t.surrogate(), -2, 2, -2, 2, 160, [](const FunctionPoint&) { return true; });
      EXPECT_LE(value, best + 1e-3) << "grid minimum " << best;
    }
    EXPECT_EQ(m.host.calls, 0);
  }
}

// The inner solve of a random diversification keeps the model's own
// constraint x + y <= 1 and the search box, and goes far from the evaluated
// points (against a grid of the feasible region).
TEST(SurrogateInnerOptimizationTest, RandomDiversifyInnerRespectsTheModelConstraints) {
  for (bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced box" : "full box");
    SurrogateModel m;
    const std::uint32_t call = m.makeCall({Arg::Float, Arg::Float}, 0, 2);
    m.constrain(op::kLeq, m.node(op::kSum, {m.arguments[0], m.arguments[1]}), m.real(1.0));
    m.minimize(call);
    m.model.close();
    Optimizer t(m, {{0, 0}, {0.5, 0}, {0, 0.5}, {0.2, 0.2}}, {"bbRbfCubicSurrogate"});
    double hi0 = 2.0;
    if (reduced) {
      hi0 = 0.4;
      t.box->lower = {0.0, 0.0};
      t.box->upper = {hi0, 2.0};
      t.box->reduced = true;
    }
    const SolutionPoint result = randomDiversifyInner(t.problem, *t.box, t.owner.parameters());
    SCOPED_TRACE(text(result));
    ASSERT_EQ(result.status, 1);
    const FunctionPoint x = t.problem.toFunctionPoint(result);
    // Within the solver's feasibility tolerance.
    EXPECT_LE(x.coordinates[0] + x.coordinates[1], 1.0 + 1e-5) << std::setprecision(17) << x.coordinates[0] << " " << x.coordinates[1];
    EXPECT_LE(x.coordinates[0], hi0 + 1e-9);
    double farthest = 0;
    for (int i = 0; i <= 100; ++i) {
      for (int j = 0; j <= 100; ++j) {
        const FunctionPoint g({hi0 * i / 100, 2.0 * j / 100});
        if (g.coordinates[0] + g.coordinates[1] <= 1.0) farthest = std::max(farthest, t.minSquaredDistance(g));
      }
    }
    EXPECT_GE(t.minSquaredDistance(x), 0.5 * farthest) << "grid farthest " << farthest;
    EXPECT_EQ(m.host.calls, 0);
  }
}

}  // namespace surrogate_inner_optimization_test
}  // namespace vorlan
