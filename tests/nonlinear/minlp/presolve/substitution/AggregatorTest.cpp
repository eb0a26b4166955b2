#include "nonlinear/minlp/presolve/substitution/Aggregator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/Presolver.h"

#include "../PresolveTestSupport.h"

namespace vorlan::AggregatorTest {

constexpr double kInf = std::numeric_limits<double>::infinity();
using State = presolve_test_support::PresolveState;
using Terms = std::vector<QuadraticExpression::LinearTerm>;

struct AggregationCase {
  const char* name;
  double xLower, xUpper;  // x0; x1 in [0, 5] and x2 in [0, 3]
  bool xInteger, yInteger;
  Terms pivot;            // the equality, with its constant below
  double pivotConstant;
  bool inObjective;       // x0 in the objective
  bool inInequality;      // x0 + x2 - 7 <= 0
  bool secondEquality;    // x0 - x2 = 0
  std::vector<bool> eliminated;
};

TEST(AggregatorTest, PivotTable) {
  const AggregationCase cases[] = {
      {"x0 + x1 = 5, x0 in [0, 10]", 0, 10, false, false, {{0, 1}, {1, 1}}, -5, false, true, false,
       {true, false, false}},
      {"x0 in [1, 10] cuts the implied range", 1, 10, false, false, {{0, 1}, {1, 1}}, -5, false, true, false,
       {false, false, false}},
      {"objective and two equalities: three places", 0, 10, false, false, {{0, 1}, {1, 1}}, -5, true, false, true,
       {false, false, false}},
      {"an integer x0 with coefficient 2", -kInf, kInf, true, true, {{0, 2}, {1, 1}}, -5, false, true, false,
       {false, false, false}},
      {"an integer x0 beside a continuous x1", -kInf, kInf, true, false, {{0, 1}, {1, 1}}, -5, false, true, false,
       {false, false, false}},
      {"an integer x0 with a fractional constant", -kInf, kInf, true, true, {{0, 1}, {1, 1}}, -4.5, false, true,
       false, {false, false, false}},
      {"an integer x0 in an integral row", -kInf, kInf, true, true, {{0, 1}, {1, -2}}, -5, true, false, false,
       {true, false, false}},
      {"a pivot of 1e-12", -kInf, kInf, false, false, {{0, 1e-12}, {1, 1}}, -5, false, true, false,
       {false, false, false}},
      {"a pivot small beside its row", -kInf, kInf, false, false, {{0, 1e-5}, {1, 1}}, -5, false, true, false,
       {false, false, false}},
  };
  for (const AggregationCase& c : cases) {
    SCOPED_TRACE(c.name);
    State s;
    if (c.xInteger) {
      s.model.addIntVariable(c.xLower, c.xUpper);
    } else {
      s.model.addFloatVariable(c.xLower, c.xUpper);
    }
    if (c.yInteger) {
      s.model.addIntVariable(0, 5);
    } else {
      s.model.addFloatVariable(0, 5);
    }
    s.model.addFloatVariable(0, 3);
    s.model.linearEqs.emplace_back(LinearExpression{c.pivot, c.pivotConstant});
    if (c.inInequality) s.model.addLinearIneq2(1, 0, 1, 2, -7);
    if (c.secondEquality) s.model.addLinearEq2(1, 0, -1, 2, 0);
    QuadraticExpression objective;
    if (c.inObjective) objective.addTerm(0, 1.0);
    objective.addTerm(2, 1.0);
    objective.normalize();
    s.model.objective = SparseQuadraticFunction(objective);
    s.model.finalize();
    Presolver& p = s.start();
    p.determined.assign(3, false);
    Aggregator aggregator;
    aggregator.apply(p, 0);
    std::uint64_t count = 0;
    for (std::size_t v = 0; v < c.eliminated.size(); ++v) {
      EXPECT_EQ(aggregator.eliminated[v], c.eliminated[v]) << "x" << v;
      EXPECT_EQ(p.determined[v], c.eliminated[v]) << "x" << v;
      count += c.eliminated[v] ? 1 : 0;
    }
    EXPECT_EQ(aggregator.reductions, count);
    EXPECT_EQ(aggregator.aggregations, count);
    EXPECT_EQ(s.postsolve.size(), count);
    EXPECT_EQ(std::isnan(s.model.linearEqs[0].constant), count > 0);
    if (count == 0) continue;
    // No row or objective term refers to x0 any more, and the record puts
    // it back on the equality.
    for (const SparseLinearIneq& row : s.model.linearIneqs) {
      for (const std::uint64_t v : row.indices) EXPECT_NE(v, 0u);
    }
    for (const std::uint64_t v : s.model.objective.linearVariables) EXPECT_NE(v, 0u);
    std::vector<double> point{std::nan(""), 2.0, 1.0};
    s.postsolve.postsolve(s.model, point);
    double activity = c.pivotConstant;
    for (const auto& t : c.pivot) activity += t.coefficient * point[t.variable];
    EXPECT_DOUBLE_EQ(activity, 0.0);
  }
}

// x0 + x1 = 5 eliminates x0 (in [0, 10]) and x0 + x2 - 7 <= 0 receives
// 5 - x1: -x1 + x2 - 2 <= 0.
TEST(AggregatorTest, TheOtherRowReceivesTheExpression) {
  State s;
  s.model.addFloatVariable(0, 10);
  s.model.addFloatVariable(0, 5);
  s.model.addFloatVariable(0, 3);
  s.model.addLinearEq2(1, 0, 1, 1, -5);
  s.model.addLinearIneq2(1, 0, 1, 2, -7);
  s.model.finalize();
  Presolver& p = s.start();
  Aggregator aggregator;
  aggregator.apply(p, 0);
  ASSERT_EQ(aggregator.reductions, 1u);
  const SparseLinearIneq& row = s.model.linearIneqs[0];
  ASSERT_EQ(row.nbTerms, 2u);
  EXPECT_EQ(row.indices, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(row.coefficients, (std::vector<double>{-1.0, 1.0}));
  EXPECT_DOUBLE_EQ(row.constant, -2.0);
  EXPECT_TRUE(aggregator.repeat);
  aggregator.reportStatistics(s.statistics.presolve);
  EXPECT_EQ(s.statistics.presolve.nagg, 1);
}

// x0 = x1 x2 from a quadratic equality, x0 in a linear inequality: the
// inequality becomes a quadratic one and the linear row is deleted.
TEST(AggregatorTest, QuadraticPivotTurnsALinearRowQuadratic) {
  State s;
  s.model.addFloatVariable(-kInf, kInf);
  s.model.addFloatVariable(0, 2);
  s.model.addFloatVariable(0, 3);
  QuadraticExpression definition;
  definition.addTerm(0, 1.0);
  definition.quadraticTerms.push_back({1, 2, -1.0});
  s.model.quadraticEqs.emplace_back(definition);
  s.model.addLinearIneq2(1, 0, 1, 1, -4);
  s.model.finalize();
  Presolver& p = s.start();
  Aggregator aggregator;
  aggregator.apply(p, 0);
  EXPECT_EQ(aggregator.aggregations, 1u);
  EXPECT_EQ(aggregator.reductions, 2u);
  EXPECT_TRUE(std::isnan(s.model.quadraticEqs[0].constant));
  EXPECT_TRUE(std::isnan(s.model.linearIneqs[0].constant));
  ASSERT_EQ(s.model.quadraticIneqs.size(), 1u);
  const SparseQuadraticIneq& row = s.model.quadraticIneqs[0];
  EXPECT_EQ(row.nbQuadratic, 1u);
  EXPECT_DOUBLE_EQ(row.quadCoefficients[0], 1.0);
  EXPECT_DOUBLE_EQ(row.constant, -4.0);
}

// Two variables of one equality are never both eliminated in one run (x1
// and x2 would be implied free once x0 is gone); a deleted equality is no
// pivot.
TEST(AggregatorTest, OnePivotPerEqualityAndNoDeletedOrEmptyPivots) {
  State s;
  s.model.addFloatVariable(-100, 100);
  s.model.addFloatVariable(-10, 10);
  s.model.addFloatVariable(-10, 10);
  s.model.addLinearEq3(1, 0, 1, 1, 1, 2, -1);
  s.model.linearEqs.emplace_back(LinearExpression{{{2, 1.0}}, std::nan("")});
  s.model.finalize();
  Presolver& p = s.start();
  Aggregator aggregator;
  aggregator.apply(p, 0);
  EXPECT_EQ(aggregator.aggregations, 1u);
  EXPECT_TRUE(aggregator.eliminated[0]);
  EXPECT_FALSE(aggregator.eliminated[1]);
  EXPECT_FALSE(aggregator.eliminated[2]);
}

// An integer pivot x0 + x2 = K (x0 of a few values, K up to 3e9) beside
// c x0 + x3 = 0 (c up to 1e9): x0 = K - x2 enters the second row as c K -
// c x2 + x3 = 0, whose constant and terms reach c K. Over random such
// pairs, every row the aggregator leaves holds, computed exactly in 128-bit
// integers from the doubles it stores, at each integer point of the model:
// x3 = -466254991 x0 beside x0 = 932509980 - x2 once stored 4.3e17, no
// double, and the model's one point read 98 == 0.
TEST(AggregatorTest, AnIntegerExpressionKeepsTheRowsItEntersExact) {
  std::mt19937_64 random(20270105);
  const auto logUniform = [&](double from, double to) {
    return std::round(std::exp(std::uniform_real_distribution<double>(std::log(from), std::log(to))(random)));
  };
  int eliminated = 0;
  for (int instance = 0; instance < 400; ++instance) {
    const std::int64_t l0 = std::uniform_int_distribution<std::int64_t>(-4, 2)(random);
    const std::int64_t u0 = l0 + std::uniform_int_distribution<std::int64_t>(0, 3)(random);
    const auto k = static_cast<std::int64_t>(logUniform(1.0, 3e9)) * (random() % 2 == 0 ? 1 : -1);
    const auto c = static_cast<std::int64_t>(logUniform(1.0, 1e9)) * (random() % 2 == 0 ? 1 : -1);
    std::ostringstream text;
    text << "x0 in [" << l0 << ", " << u0 << "], x0 + x2 = " << k << ", " << c << " x0 + x3 = 0";
    SCOPED_TRACE(text.str());
    State s;
    s.model.addIntVariable(static_cast<double>(l0), static_cast<double>(u0));
    s.model.addIntVariable(0, 1);
    s.model.addIntVariable(static_cast<double>(k - u0), static_cast<double>(k - l0));
    s.model.addIntVariable(static_cast<double>(std::min(-c * l0, -c * u0)), static_cast<double>(std::max(-c * l0, -c * u0)));
    s.model.addLinearEq2(1, 0, 1, 2, static_cast<double>(-k));
    s.model.addLinearEq2(static_cast<double>(c), 0, 1, 3, 0);
    QuadraticExpression objective;
    objective.addTerm(1, 1.0);
    objective.normalize();
    s.model.objective = SparseQuadraticFunction(objective);
    s.model.finalize();
    Presolver& p = s.start();
    Aggregator aggregator;
    aggregator.apply(p, 0);
    if (aggregator.eliminated[0]) ++eliminated;
    for (std::int64_t x0 = l0; x0 <= u0; ++x0) {
      const std::vector<__int128> point{x0, 0, k - x0, -c * x0};
      for (const SparseLinearEq& row : s.model.linearEqs) {
        if (std::isnan(row.constant)) continue;
        ASSERT_EQ(row.constant, std::nearbyint(row.constant));
        __int128 activity = static_cast<__int128>(row.constant);
        for (std::uint64_t t = 0; t < row.nbTerms; ++t) {
          ASSERT_EQ(row.coefficients[t], std::nearbyint(row.coefficients[t]));
          activity += static_cast<__int128>(row.coefficients[t]) * point[row.indices[t]];
        }
        EXPECT_TRUE(activity == 0) << "at x0 = " << x0 << ", a row misses by "
                                   << static_cast<long double>(activity);
      }
    }
  }
  // The small ones are still eliminated.
  EXPECT_GT(eliminated, 100);
}

}  // namespace vorlan::AggregatorTest
