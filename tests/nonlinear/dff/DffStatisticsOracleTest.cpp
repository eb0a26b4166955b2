// The statistics of random points against a direct count: random models of
// linear and rational constraints over float and integer variables, with
// points that often violate them, some undefined (a division by 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DffTestBuilder.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/dff/ObjectiveLevel.h"
#include "nonlinear/minlp/DffSolution.h"

namespace vorlan {
namespace dff_statistics_oracle_test {

using dff_test_builder::DffTestBuilder;
using N = DffNodeType;

// A model built whole in its constructor: five variables, four terms over them, three comparisons,
// one Or and one objective. The members vars, constraints and logical hold node indices that stay
// valid in dff, since build() keeps the numbering; b has handed its record over by then.
struct RandomModel {
  explicit RandomModel(std::mt19937_64& rng) {
    std::uniform_int_distribution<int> coin(0, 1);
    for (int j = 0; j < 3; ++j) vars.push_back(b.floatVar(-2, 2));
    for (int j = 0; j < 2; ++j) vars.push_back(b.intVar(-2, 2));
    std::vector<std::uint64_t> terms = vars;
    const auto pick = [&](const std::vector<std::uint64_t>& from) {
      return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
    };
    for (int t = 0; t < 4; ++t) {
      // The constants are one factor per operand and then the added constant: operands 1 and 2
      // give 1 - 4 + 0.5 = -2.5.
      terms.push_back(coin(rng) ? b.add(N::SSum, {pick(vars), pick(vars)}, {1, -2, 0.5})
                                : b.add(N::Div, {pick(vars), pick(vars)}));
    }
    const N comparisons[] = {N::Eq, N::Leq, N::Lt, N::Geq, N::Gt};
    for (int c = 0; c < 3; ++c) {
      const N type = comparisons[std::uniform_int_distribution<int>(0, 4)(rng)];
      const auto node = b.add(type, {pick(terms), pick(terms)});
      b.constraint(node);
      constraints.push_back(node);
    }
    // Or has no left and right side to subtract, so its index is kept and countDirectly leaves it
    // out of the violation sizes.
    logical = b.add(N::Or, {b.add(N::Leq, {pick(terms), pick(terms)}), b.add(N::Gt, {pick(vars), pick(vars)})});
    b.constraint(logical);
    b.objective(pick(terms), coin(rng) == 1);
    dff = b.build();
  }

  DffTestBuilder b;
  std::vector<std::uint64_t> vars;
  std::vector<std::uint64_t> constraints;
  std::uint64_t logical = 0;
  std::unique_ptr<LightDff> dff;
};

// The statistics, counted directly from the node values.
struct Expected {
  double objective = 0;
  std::uint64_t integrality = 0, unsatisfied = 0, falseLogical = 0, undefined = 0;
  double maxViolation = 0, maxRelative = 0, sumSquares = 0;
};

Expected countDirectly(const RandomModel& m, const std::vector<double>& v, double epsilonFeas) {
  const LightDff& dff = *m.dff;
  Expected x;
  // The objective is counted in the minimising direction: a maximised value of 3 is expected as
  // -3.
  x.objective = (dff.minimizeObjective[0] ? 1 : -1) * v[dff.objectives[0]];
  for (double value : v) x.undefined += std::isnan(value) ? 1 : 0;
  // A NaN node counts as a false logical too, whatever its type; below, only the Or can add to
  // this.
  x.falseLogical = x.undefined;
  for (auto j : m.vars) {
    if (dff.nodeType(j) == dffCode(N::Int) && std::fabs(v[j] - std::round(v[j])) > epsilonFeas) ++x.integrality;
  }
  for (auto c : dff.constraints) {
    // Already in the undefined count; without this line NaN != 1 would count it as unsatisfied as
    // well.
    if (std::isnan(v[c])) continue;
    if (v[c] != 1) ++x.unsatisfied;
    if (c == m.logical) {
      if (v[c] == 0) ++x.falseLogical;
      continue;
    }
    const auto type = static_cast<N>(dff.nodeType(c));
    double a = v[dff.operand(c, 0)];
    double b = v[dff.operand(c, 1)];
    if (type == N::Geq || type == N::Gt) std::swap(a, b);
    double d = 0;
    double r = 0;
    if (type == N::Eq) {
      // Testing a == b first gives 0 for two equal infinities, whose difference would be NaN.
      d = a == b ? 0 : std::fabs(a - b);
      // Sides 2 and -1 miss by 3 / max(1, 2, 1) = 1.5; the floor of 1 stops small sides from
      // inflating the ratio.
      r = std::isinf(a) || std::isinf(b) ? 1 : std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b)});
    } else {
      // a should not exceed b.
      d = std::isnan(a - b) ? NAN : std::max(0.0, a - b);
      if (a == INFINITY || b == -INFINITY) {
        r = 1;
      } else if (a == -INFINITY || b == INFINITY) {
        r = 0;
      } else {
        r = std::max(0.0, (a - b) / std::max({1.0, std::fabs(a), std::fabs(b)}));
      }
    }
    // std::max(x, NaN) returns x, so without this test a NaN would vanish; once NaN, the maximum
    // stays NaN.
    if (std::isnan(d) || std::isnan(x.maxViolation)) {
      x.maxViolation = NAN;
    } else {
      x.maxViolation = std::max(x.maxViolation, d);
    }
    if (std::isnan(r) || std::isnan(x.maxRelative)) {
      x.maxRelative = NAN;
    } else {
      x.maxRelative = std::max(x.maxRelative, r);
    }
    x.sumSquares += d * d;
  }
  return x;
}

bool sameDouble(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(DffStatisticsOracleTest, StatisticsEqualADirectCount) {
  std::mt19937_64 rng(38110);
  std::size_t feasible = 0;
  std::size_t undefinedPoints = 0;
  for (int instance = 0; instance < 300; ++instance) {
    const RandomModel m(rng);
    DffSolution point(*m.dff);
    NlpParameters params;
    params.epsilonFeas = 1e-3;
    DffEvaluator evaluator(params, point);
    const ObjectiveLevel level(*m.dff, 0);
    for (int p = 0; p < 10; ++p) {
      std::ostringstream where;
      for (auto j : m.vars) {
        // Mostly integral values: zeros (undefined divisions) and
        // satisfied constraints are common, and integers off by little.
        double x = std::uniform_int_distribution<int>(-2, 2)(rng);
        if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) x += std::uniform_real_distribution<double>(-1, 1)(rng);
        // An integer moved by 5e-4 alone stays within epsilonFeas = 1e-3 and must not count as a
        // violation, while the noise above usually exceeds it.
        if (std::uniform_int_distribution<int>(0, 5)(rng) == 0) x += 5e-4;
        point.values[j] = x;
        where << " #" << j << "=" << x;
      }
      // evaluate() fills the node values from the variables just set; countDirectly then reads the
      // same point.values.
      evaluator.evaluate();
      evaluator.computeStatistics(level);
      const Expected x = countDirectly(m, point.values, params.epsilonFeas);
      const std::string at = where.str();
      EXPECT_TRUE(sameDouble(evaluator.objective, x.objective)) << at;
      EXPECT_EQ(evaluator.integralityViolations, x.integrality) << at;
      EXPECT_EQ(evaluator.unsatisfiedCount, x.unsatisfied) << at;
      EXPECT_EQ(evaluator.falseLogicalCount, x.falseLogical) << at;
      EXPECT_EQ(evaluator.undefinedCount, x.undefined) << at;
      // An infinite objective is a defect of its own; a NaN one is already among the undefined
      // nodes.
      const std::uint64_t objectiveDefects = std::isinf(x.objective) ? 1 : 0;
      EXPECT_EQ(evaluator.objectiveDefects, objectiveDefects) << at;
      // falseLogical is no term of this sum, because its cases are already in unsatisfied or
      // undefined.
      EXPECT_EQ(evaluator.violationCount, x.integrality + x.unsatisfied + x.undefined + objectiveDefects) << at;
      EXPECT_TRUE(sameDouble(evaluator.maxViolation, x.maxViolation)) << at << ": " << evaluator.maxViolation;
      EXPECT_TRUE(sameDouble(evaluator.maxRelativeViolation, x.maxRelative)) << at;
      EXPECT_TRUE(sameDouble(evaluator.sumSquaredViolations, x.sumSquares)) << at;
      if (evaluator.violationCount == 0) ++feasible;
      if (x.undefined > 0) ++undefinedPoints;
    }
  }
  // Keeps the test from passing emptily: of the 3000 points, enough must be feasible and enough
  // undefined.
  EXPECT_GT(feasible, 20u);
  EXPECT_GT(undefinedPoints, 200u);
}

}  // namespace dff_statistics_oracle_test
}  // namespace vorlan
