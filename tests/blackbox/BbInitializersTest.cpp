// The random initializer: the bounds it draws in (the arguments' possibly
// tightened bounds, the model copy's bounds for every other decision) and
// its points, which stay within them and carry the copy's verdict.
#include "blackbox/BbInitializers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "blackbox/BbFunction.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbProblem.h"
#include "blackbox/BbSearchBox.h"
#include "blackbox/BbSmallModel.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace bb_initializers_test {

using bb_small_model::SmallModel;
using Bounds = std::pair<double, double>;

// The call on x float [0, 8] and k int [-3, 3] is the objective; y float
// [-1, 2], j int [5, 9] and a boolean b are no arguments, and the copy keeps
// the constraint y + j + b <= 9.5 on them.
struct InitModel {
  InitModel() {
    y = m.floatVar(-1, 2);
    x = m.floatVar(0, 8);
    j = m.intVar(5, 9);
    k = m.intVar(-3, 3);
    b = m.boolVar();
    const std::uint32_t total = m.node(op::kSum, {y, j, b});
    m.model.addConstraint(m.node(op::kLeq, {total, m.model.doubleConstant(9.5)}));
    m.close(m.call({x, k}));
    problem = std::make_unique<BbProblem>(m.model);
  }

  SmallModel m;
  std::uint32_t x = 0, k = 0, y = 0, j = 0, b = 0;
  std::unique_ptr<BbProblem> problem;
};

TEST(BbInitializersTest, RandomInitializerReadsItsBounds) {
  InitModel t;
  std::uint32_t state = 1;
  RandomInitializer init(*t.problem, &state);
  EXPECT_EQ(init.name, "Random");
  EXPECT_EQ(init.failureBudget, kBbNone);
  ASSERT_EQ(t.problem->modelCopy().decisions(), (std::vector<std::uint32_t>{t.y, t.x, t.j, t.k, t.b}));

  init.prepare();
  EXPECT_EQ(init.decisionBounds, (std::vector<Bounds>{{-1, 2}, {0, 8}, {5, 9}, {-3, 3}, {0, 1}}));

  // Tightened argument bounds are used as they are; an argument whose range
  // is empty falls back to its decision's bounds.
  BbFunction& f = *t.problem->function();
  f.argumentLower = {2.5, 1};
  f.argumentUpper = {3, -1};
  init.prepare();
  EXPECT_EQ(init.decisionBounds, (std::vector<Bounds>{{-1, 2}, {2.5, 3}, {5, 9}, {-3, 3}, {0, 1}}));
  EXPECT_EQ(state, 1u);
}

TEST(BbInitializersTest, RandomPointsStayInTheirBoundsWithTheCopysVerdict) {
  InitModel t;
  BbFunction& f = *t.problem->function();
  f.argumentLower = {2.5, -1};
  f.argumentUpper = {3, 1};
  std::uint32_t state = 2024;
  RandomInitializer init(*t.problem, &state);
  init.prepare();

  // The first point replays the draws in decision order.
  std::uint32_t replay = 2024;
  const std::vector<double> first{bbDrawFloat(replay, -1, 2), bbDrawFloat(replay, 2.5, 3),
                                  static_cast<double>(bbDrawInteger(replay, 5, 9)),
                                  static_cast<double>(bbDrawInteger(replay, -1, 1)),
                                  static_cast<double>(bbDrawInteger(replay, 0, 1))};
  const SolutionPoint p0 = init.nextPoint();
  EXPECT_EQ(p0.coordinates, first);
  EXPECT_EQ(state, replay);

  int feasible = 0;
  int infeasible = 0;
  for (int n = 0; n < 300; ++n) {
    const SolutionPoint p = init.nextPoint();
    ASSERT_EQ(p.coordinates.size(), 5u);
    const double y = p.coordinates[0], x = p.coordinates[1], j = p.coordinates[2], k = p.coordinates[3],
                 b = p.coordinates[4];
    EXPECT_TRUE(y >= -1 && y <= 2) << y;
    EXPECT_TRUE(x >= 2.5 && x <= 3) << x;
    EXPECT_TRUE(j >= 5 && j <= 9 && std::trunc(j) == j) << j;
    EXPECT_TRUE(k >= -1 && k <= 1 && std::trunc(k) == k) << k;
    EXPECT_TRUE(b == 0 || b == 1) << b;
    const bool satisfied = y + j + b <= 9.5;
    EXPECT_EQ(p.status, satisfied ? kPointFeasible : kPointInfeasible) << y << " + " << j << " + " << b;
    (satisfied ? feasible : infeasible) += 1;
  }
  EXPECT_GT(feasible, 0);
  EXPECT_GT(infeasible, 0);
}

}  // namespace bb_initializers_test
}  // namespace vorlan
