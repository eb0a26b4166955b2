// k-nearest-neighbour surrogates inside an inner model: the prediction is a
// call of an external function that the local search optimizes, and the
// mean surrogate's threshold on that objective. Here because the inner
// solves need every registered engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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
#include "blackbox/surrogates/KnnSurrogate.h"
#include "core/RandomGenerator.h"
#include "model/BArguments.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace knn_inner_solve_test {

double neverCalled(BSolver*, const BArguments*, void* user) {
  ++*static_cast<int*>(user);
  return 0.0;
}

// x, y integers in [0, 6], the call f(x, y) the only objective.
struct GridModel {
  explicit GridModel(ObjectiveDirection direction) {
    x = node(op::kInt, {model.intConstant(0), model.intConstant(6)});
    y = node(op::kInt, {model.intConstant(0), model.intConstant(6)});
    auto settings = std::make_unique<BFunctionSettingValues>(ExprType::Double);
    settings->setSurrogateEnabled(true);
    const std::uint32_t f = model.createDoubleExternalFunction(nullptr, neverCalled, &calls, std::move(settings));
    call = node(op::kCall, {f, x, y});
    model.addObjective(call, direction);
    model.close();
  }
  std::uint32_t node(std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
    const std::uint32_t e = model.createExpression(code);
    for (std::uint32_t o : operands) model.addOperand(e, o);
    return e;
  }

  int calls = 0;
  BModel model;
  std::uint32_t x = 0, y = 0, call = 0;
};

// Evaluated points of a bowl around (2, 4), every third node of the grid.
struct Evaluated {
  std::vector<std::unique_ptr<FunctionPoint>> owned;
  std::vector<const FunctionPoint*> view;
  Evaluated() {
    for (int cell = 0; cell < 49; cell += 3) {
      const double px = cell % 7, py = cell / 7;
      const double value = (px - 2) * (px - 2) + 0.5 * (py - 4) * (py - 4) + 0.1 * px;
      owned.push_back(std::make_unique<FunctionPoint>(std::vector<double>{px, py}, std::vector<double>{value}));
      view.push_back(owned.back().get());
    }
  }
  std::string describe() const {
    std::ostringstream os;
    for (const auto& p : owned) os << p->toString() << "\n";
    return os.str();
  }
};

// Outer parameters with the reproducible engine choice, so that the inner
// local search is bounded by its iteration limit.
struct ReproducibleOuter {
  BCorvane solver;
  ReproducibleOuter() {
    registerEngines();
    solver.parameters().setInt("bbInnerSolverChoiceForReproducibility", 3);
    solver.parameters().setInt("seed", 3);
  }
  const BParameters& parameters() const { return solver.parameters(); }
};

// An inner solver over the problem's copy, open and without objectives.
std::unique_ptr<BCorvane> innerOver(const BbProblem& problem) {
  auto inner = std::make_unique<BCorvane>(nullptr, &problem.modelCopy());
  BModel& model = inner->model();
  if (model.closed()) model.reopen();
  while (!model.objectives().empty()) {
    model.removeObjectiveAt(static_cast<std::uint32_t>(model.objectives().size() - 1));
  }
  return inner;
}

TEST(KnnSurrogateInnerSolveTest, TheLocalSearchFindsTheBestPredictionOnTheGrid) {
  for (bool weighted : {false, true}) {
    for (ObjectiveDirection direction : {ObjectiveDirection::Minimize, ObjectiveDirection::Maximize}) {
      const bool minimize = direction == ObjectiveDirection::Minimize;
      SCOPED_TRACE(std::string(weighted ? "weighted" : "mean") + (minimize ? " minimized" : " maximized"));
      GridModel user(direction);
      BbProblem problem(user.model);
      ReproducibleOuter outer;
      RandomGenerator generator(11);
      std::unique_ptr<KNearestNeighborsSurrogate> s;
      if (weighted) {
        s = std::make_unique<WeightedKNearestNeighborsSurrogate>(problem, &outer.parameters(), 0, &generator, 2, 6);
      } else {
        s = std::make_unique<MeanKNearestNeighborsSurrogate>(problem, &outer.parameters(), 0, &generator, 2, 6);
      }
      Evaluated points;
      ASSERT_TRUE(s->fit(points.view));

      auto inner = innerOver(problem);
      const std::uint32_t prediction = s->buildExpression(*inner);
      inner->model().addObjective(prediction, direction);
      s->configureInnerSolver(*inner, outer.parameters());
      inner->close();
      inner->solve();
      BSolution* solution = inner->solution();
      ASSERT_NE(solution, nullptr);
      ASSERT_EQ(BbProblem::pointStatus(*solution), 1);

      // The brute-force best prediction over the 49 nodes; a weighted
      // prediction on an evaluated node is NaN and never best.
      double best = minimize ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
      for (int cell = 0; cell < 49; ++cell) {
        const double p = s->predict(FunctionPoint({static_cast<double>(cell % 7), static_cast<double>(cell / 7)}));
        if (std::isnan(p)) continue;
        if (minimize ? p < best : p > best) best = p;
      }
      const double foundX = solution->doubleValue(user.x), foundY = solution->doubleValue(user.y);
      const double found = solution->doubleValue(prediction);
      // The callback and the surrogate agree at the solution...
      EXPECT_DOUBLE_EQ(found, s->predict(FunctionPoint({foundX, foundY})));
      // ...which is a best node.
      EXPECT_DOUBLE_EQ(found, best) << "at (" << foundX << ", " << foundY << "), k " << s->k() << " norm "
                                    << s->norm() << "\n"
                                    << points.describe();
      EXPECT_EQ(user.calls, 0);
    }
  }
}

TEST(KnnSurrogateInnerSolveTest, MeanThresholdGoesOnTheObjectiveOfItsCall) {
  for (ObjectiveDirection direction : {ObjectiveDirection::Minimize, ObjectiveDirection::Maximize}) {
    const bool minimize = direction == ObjectiveDirection::Minimize;
    GridModel user(direction);
    BbProblem problem(user.model);
    ReproducibleOuter outer;
    RandomGenerator generator(4);
    MeanKNearestNeighborsSurrogate mean(problem, &outer.parameters(), 0, &generator, 2, 6);
    Evaluated points;
    ASSERT_TRUE(mean.fit(points.view));

    // Alone: position 0.
    {
      auto inner = innerOver(problem);
      inner->model().addObjective(mean.buildExpression(*inner), direction);
      mean.configureInnerSolver(*inner, outer.parameters());
      ASSERT_EQ(inner->model().thresholdKind(0), 3);
      EXPECT_DOUBLE_EQ(inner->model().doubleObjectiveThreshold(0), mean.bestMean(minimize));
    }
    // Behind a violation objective (a soft constraint x <= 3): the
    // threshold is the second objective's, the violation keeps none.
    {
      auto inner = innerOver(problem);
      BModel& model = inner->model();
      const std::uint32_t excess = model.createExpression(op::kSub);
      model.addOperand(excess, user.x);
      model.addOperand(excess, model.intConstant(3));
      const std::uint32_t violation = model.createExpression(op::kMax);
      model.addOperand(violation, excess);
      model.addOperand(violation, model.doubleConstant(0.0));
      model.addObjective(violation, ObjectiveDirection::Minimize);
      model.addObjective(mean.buildExpression(*inner), direction);
      mean.configureInnerSolver(*inner, outer.parameters());
      EXPECT_EQ(model.thresholdKind(0), 0);
      ASSERT_EQ(model.thresholdKind(1), 3);
      EXPECT_DOUBLE_EQ(model.doubleObjectiveThreshold(1), mean.bestMean(minimize));
    }
  }
}

}  // namespace knn_inner_solve_test
}  // namespace vorlan
