// The diversifiers whose work runs inner solves: the repulsion search of
// HostileBrothers (an inner model over the model copy), and the integer
// neighbourhood search on every surrogate, the radial-basis ones included
// (their fits on singular systems solve a least-squares inner model).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "api/EngineRegistration.h"
#include "blackbox/BbDiversifierTestModel.h"
#include "blackbox/BbDiversifiers.h"
#include "blackbox/BbFunction.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbProblem.h"
#include "blackbox/BbSearchBox.h"
#include "blackbox/surrogates/SurrogateManager.h"
#include "core/RandomGenerator.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace bb_diversifiers_solve_test {

using bb_diversifier_model::Arg;
using bb_diversifier_model::Optimizer;
using bb_diversifier_model::UserModel;

TEST(BbDiversifiersSolveTest, TheIntegerDiversifierFindsTheBruteForceBestOnEverySurrogate) {
  registerEngines();
  EXPECT_GE(bb_diversifier_model::runIntegerOracle(47115, 25, false), 12);
}

// A float problem on [0, 10]^2 with the model constraint x + y <= 15 whose
// evaluated points (the brothers) sit in the corner [1, 2]^2, the best one
// at (1, 1); the function is x + y. Optionally a black-box constraint
// `call >= floor`, and a reduced box with four more evaluated points inside
// it.
enum class Box { Full, NearOrigin, FarCorner };

struct BrothersCase {
  const char* text;
  bool callConstraint;
  double floor;
  Box box;
  int expectedRepulsions;  // 1: hard only, 2: hard then soft
  std::int32_t expectedStatus;
};

struct BrothersProblem {
  explicit BrothersProblem(const BrothersCase& c)
      : user({{Arg::Float, 0, 10}, {Arg::Float, 0, 10}}, options(c)), o(user.model, 3) {
    BParameters& p = o.outer.parameters();
    for (const char* name : {"bbWeightedKnnSurrogate", "bbMeanKnnSurrogate"}) p.setBool(name, false);
    p.setInt("bbInnerSolverChoiceForReproducibility", 2);
    p.setInt("bbMaxIterForReproducibleSolver", 3000);
    p.setInt("timeLimit", 2);
    o.build();
    std::vector<std::vector<double>> points{{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1.5, 1.5}};
    if (c.box == Box::NearOrigin) {
      points.insert(points.end(), {{0.1, 0.1}, {0.4, 0.1}, {0.1, 0.4}, {0.4, 0.4}});
    } else if (c.box == Box::FarCorner) {
      points.insert(points.end(), {{9, 9}, {9.5, 9}, {9, 9.5}, {9.5, 9.5}});
    }
    for (const auto& x : points) o.evaluate(x, x[0] + x[1]);
    o.fit();
    if (c.box == Box::NearOrigin) {
      o.box->lower = {0, 0};
      o.box->upper = {0.5, 0.5};
      o.box->reduced = true;
    } else if (c.box == Box::FarCorner) {
      o.box->lower = {8.5, 8.5};
      o.box->upper = {10, 10};
      o.box->reduced = true;
    }
    // The surrogates were fitted on every point; the repulsion takes two
    // brothers out of those the box keeps, so every search draws and the
    // generator shows how many ran.
    p.setInt("bbNbMaxFitEvalPoints", 2);
  }

  static UserModel::Options options(const BrothersCase& c) {
    UserModel::Options options;
    options.sumConstraint = true;
    options.sumLimit = 15;
    options.callConstraint = c.callConstraint;
    options.callFloor = c.floor;
    return options;
  }

  UserModel user;
  Optimizer o;
};

// The generator state after `repulsions` draws of two brothers out of
// `kept` points.
std::uint32_t stateAfterRepulsions(std::uint32_t state, std::uint32_t kept, int repulsions) {
  RandomGenerator replay(state);
  std::vector<std::uint32_t> drawn(2);
  for (int k = 0; k < repulsions; ++k) replay.sampleDistinct(kept, 2, drawn);
  return *replay.stateWord();
}

TEST(BbDiversifiersSolveTest, HostileBrothersRepelsAndSearchesSoftOnlyWithBlackBoxConstraints) {
  registerEngines();
  const BrothersCase cases[] = {
      {"no black-box constraint", false, 0.0, Box::Full, 1, kPointFeasible},
      {"a black-box constraint met far away", true, 2.0, Box::Full, 1, kPointFeasible},
      {"a black-box constraint the box cannot meet: soft search", true, 2.0, Box::NearOrigin, 2, kPointFeasible},
      {"an infeasible box without black-box constraint: no soft search", false, 0.0, Box::FarCorner, 1,
       kPointInfeasible},
  };
  for (const BrothersCase& c : cases) {
    SCOPED_TRACE(c.text);
    BrothersProblem p(c);
    Optimizer& o = p.o;
    ASSERT_NE(o.problem.function()->bestIndex, kBbNone);
    ASSERT_EQ(o.problem.constraintNodes().size(), c.callConstraint ? 1u : 0u);
    const std::uint32_t kept =
        c.box == Box::Full ? static_cast<std::uint32_t>(o.problem.function()->validPoints.size()) : 4u;
    const std::uint32_t expectedState =
        stateAfterRepulsions(*o.generator.stateWord(), kept, c.expectedRepulsions);

    DiversifierHostileBrothers brothers(o.problem, *o.box, o.manager->constraints(), o.generator,
                                        o.outer.parameters());
    EXPECT_EQ(brothers.name(), "HostileBrothers");
    const SolutionPoint point = brothers.diversify();
    EXPECT_EQ(*o.generator.stateWord(), expectedState);
    EXPECT_EQ(point.status, c.expectedStatus);
    ASSERT_EQ(point.coordinates.size(), 2u);
    if (c.expectedStatus != kPointFeasible) continue;

    const FunctionPoint x = o.problem.toFunctionPoint(point);
    const std::string text = "(" + std::to_string(x.coordinates[0]) + ", " + std::to_string(x.coordinates[1]) + ")";
    EXPECT_EQ(BbProblem::pointStatus(o.problem.assess(point)), kPointFeasible) << text;
    EXPECT_LE(x.coordinates[0] + x.coordinates[1], 15.0 + 1e-4) << text;  // the model's relative tolerance
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_GE(x.coordinates[i], o.box->lower[i] - 1e-6) << text;
      EXPECT_LE(x.coordinates[i], o.box->upper[i] + 1e-6) << text;
    }
    if (c.box != Box::Full) continue;
    // Far from the brothers: at least half as far from the nearest one as
    // the farthest feasible point of a grid is.
    const auto nearest = [&o](double a, double b) {
      double best = std::numeric_limits<double>::infinity();
      for (const auto& q : o.problem.function()->validPoints) {
        best = std::min(best, std::hypot(a - q->coordinates[0], b - q->coordinates[1]));
      }
      return best;
    };
    double farthest = 0.0;
    for (int i = 0; i <= 20; ++i) {
      for (int j = 0; j <= 20; ++j) {
        if (i + j <= 30) farthest = std::max(farthest, nearest(i * 0.5, j * 0.5));
      }
    }
    EXPECT_GE(nearest(x.coordinates[0], x.coordinates[1]), 0.5 * farthest) << text;
  }
}

}  // namespace bb_diversifiers_solve_test
}  // namespace vorlan
