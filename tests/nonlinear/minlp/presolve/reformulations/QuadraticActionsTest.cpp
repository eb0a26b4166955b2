// The quadratic simplifier and the quadratic linearizer: the rewritten
// functions of small models, and a linearized model whose relations the
// relation linearizer then turns into rows.
#include "nonlinear/minlp/presolve/reformulations/QuadraticActions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/LinearExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"

#include "../PresolveTestSupport.h"

namespace vorlan::QuadraticActionsTest {

using presolve_test_support::PresolveState;

QuadraticExpression expression(double constant, std::vector<QuadraticExpression::LinearTerm> linear,
                               std::vector<QuadraticExpression::QuadraticTerm> quadratic) {
  QuadraticExpression e;
  e.constant = constant;
  e.linearTerms = std::move(linear);
  e.quadraticTerms = std::move(quadratic);
  e.normalize();
  return e;
}

// The value of f at the point.
double valueAt(const SparseQuadraticFunction& f, const std::vector<double>& point) {
  CompensatedPair value = f.evaluate(point);
  addCompensated(value, f.constant);
  return value.sum + value.error;
}

// The point completed by the relations and equalities the actions add:
// every new variable computed from the old ones.
void completeNewVariables(FactoredModel& model, std::vector<double>& point, std::uint64_t oldCount) {
  point.resize(model.nbVariables, 0.0);
  for (int pass = 0; pass < 4; ++pass) {
    for (const SparseLinearEq& row : model.linearEqs) {
      // Two-term rows x - v + c == 0 (or -x + w - c == 0) define the new one.
      if (row.indices.size() != 2) continue;
      const std::uint64_t fresh = row.indices[0] >= oldCount ? 0 : (row.indices[1] >= oldCount ? 1 : 2);
      if (fresh == 2) continue;
      const std::uint64_t other = 1 - fresh;
      point[row.indices[fresh]] =
          -(row.constant + row.coefficients[other] * point[row.indices[other]]) / row.coefficients[fresh];
    }
    for (const UnaryRelation& r : model.unaryRelations) point[r.result] = point[r.argument] * point[r.argument];
    for (const BilinearRelation& r : model.bilinearRelations) {
      point[r.result] = point[r.factor1] * point[r.factor2];
    }
  }
}

// --- QuadraticSimplifier ---

TEST(QuadraticSimplifierTest, IsolatedProductBecomesProductVariable) {
  PresolveState s;
  const std::uint64_t x = s.model.addFloatVariable(0, 4);
  const std::uint64_t y = s.model.addFloatVariable(-1, 2);
  const std::uint64_t z = s.model.addFloatVariable(-3, 3);
  // 3 x y + z^2 <= 5.
  s.model.addQuadraticIneq(expression(-5, {}, {{x, y, 3.0}, {z, z, 1.0}}), false);
  s.model.finalize();
  QuadraticSimplifier action;
  action.apply(s.start(), 0);
  EXPECT_EQ(action.reductions, 1u);
  ASSERT_EQ(s.model.nbVariables, 4u);
  ASSERT_EQ(s.model.bilinearRelations.size(), 1u);
  const BilinearRelation& r = s.model.bilinearRelations.front();
  EXPECT_EQ(r.result, 3u);
  EXPECT_EQ(r.factor1, x);
  EXPECT_EQ(r.factor2, y);
  const SparseQuadraticFunction& f = s.model.quadraticIneqs.front();
  ASSERT_EQ(f.nbQuadratic, 1u);
  EXPECT_EQ(f.quadFirst[0], z);  // z^2 stays
  ASSERT_EQ(f.nbLinear, 1u);
  EXPECT_EQ(f.linearVariables[0], 3u);
  EXPECT_EQ(f.linearCoefficients[0], 3.0);
  EXPECT_EQ(s.postsolve.size(), 1u);  // the new variable's record
  EXPECT_FALSE(s.presolver->relationIndexValid);
}

TEST(QuadraticSimplifierTest, FunctionsWithoutIsolatedProductStay) {
  struct Case {
    const char* name;
    QuadraticExpression row;
  };
  // Variables x0, x1, x2 floats and x3 binary.
  const Case cases[] = {
      {"x shares two products", expression(-1, {}, {{0, 1, 1.0}, {0, 2, 1.0}})},
      {"a linear term on a factor of a row's product", expression(-1, {{0, 2.0}}, {{0, 1, 1.0}})},
      {"a binary square without an isolated product", expression(-1, {{1, 1.0}}, {{3, 3, 2.0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresolveState s;
    for (int v = 0; v < 3; ++v) s.model.addFloatVariable(-2, 2);
    s.model.addIntVariable(0, 1);
    s.model.addQuadraticIneq(c.row, false);
    s.model.finalize();
    const SparseQuadraticFunction before = s.model.quadraticIneqs.front();
    QuadraticSimplifier action;
    action.apply(s.start(), 0);
    EXPECT_EQ(action.reductions, 0u);
    EXPECT_EQ(s.model.nbVariables, 4u);
    const SparseQuadraticFunction& after = s.model.quadraticIneqs.front();
    EXPECT_EQ(after.quadFirst, before.quadFirst);
    EXPECT_EQ(after.quadSecond, before.quadSecond);
    EXPECT_EQ(after.linearVariables, before.linearVariables);
  }
}

TEST(QuadraticSimplifierTest, WideObjectiveProductAbsorbsItsLinearTerms) {
  PresolveState s;
  const std::uint64_t x = s.model.addFloatVariable(0, 1e9);
  const std::uint64_t y = s.model.addFloatVariable(-5, 5);
  // x y + 2 x + 3 y.
  s.model.objective.assign(expression(0, {{x, 2.0}, {y, 3.0}}, {{x, y, 1.0}}));
  s.model.finalize();
  QuadraticSimplifier action;
  action.apply(s.start(), 0);
  EXPECT_EQ(action.reductions, 1u);
  // v = x + 3, w = y + 2, p = v w: objective p - 6.
  ASSERT_EQ(s.model.nbVariables, 5u);
  const SparseQuadraticFunction& f = s.model.objective;
  EXPECT_EQ(f.nbQuadratic, 0u);
  ASSERT_EQ(f.nbLinear, 1u);
  EXPECT_EQ(f.linearVariables[0], 4u);
  EXPECT_EQ(f.constant, -6.0);
  // The same value at every point once the new variables are computed.
  for (const std::vector<double>& base : {std::vector<double>{0, 0}, {7, -2}, {1e6, 4.5}, {3.25, -5}}) {
    std::vector<double> point = base;
    completeNewVariables(s.model, point, 2);
    const double expected = base[0] * base[1] + 2 * base[0] + 3 * base[1];
    EXPECT_NEAR(valueAt(f, point), expected, 1e-9 * std::max(1.0, std::fabs(expected)));
  }
}

TEST(QuadraticSimplifierTest, ProductVariablesAreShared) {
  PresolveState s;
  const std::uint64_t x = s.model.addFloatVariable(0, 4);
  const std::uint64_t y = s.model.addFloatVariable(0, 4);
  const std::uint64_t z = s.model.addFloatVariable(0, 16);
  const std::uint64_t u = s.model.addFloatVariable(0, 4);
  const std::uint64_t w = s.model.addFloatVariable(0, 4);
  s.model.addBilinearRelation(z, x, y);  // an existing product
  s.model.addQuadraticIneq(expression(-1, {}, {{x, y, 1.0}}), false);
  s.model.addQuadraticEq(expression(-2, {}, {{u, w, 2.0}}));
  s.model.objective.assign(expression(0, {}, {{u, w, 1.0}}));
  s.model.finalize();
  QuadraticSimplifier action;
  action.apply(s.start(), 0);
  EXPECT_EQ(action.reductions, 3u);
  ASSERT_EQ(s.model.bilinearRelations.size(), 2u);  // z reused, one new for u w
  EXPECT_EQ(s.model.nbVariables, 6u);
  EXPECT_EQ(s.model.quadraticIneqs.front().linearVariables, std::vector<std::uint64_t>{z});
  EXPECT_EQ(s.model.quadraticEqs.front().linearVariables, std::vector<std::uint64_t>{5});
  EXPECT_EQ(s.model.objective.linearVariables, std::vector<std::uint64_t>{5});
}

// --- QuadraticLinearizer ---

TEST(QuadraticLinearizerTest, CompletesSquaresAndLinearizesProducts) {
  PresolveState s;
  s.model.keepQuadratic = false;
  const std::uint64_t x = s.model.addFloatVariable(-3, 3);
  const std::uint64_t y = s.model.addFloatVariable(-2, 2);
  const std::uint64_t b = s.model.addIntVariable(0, 1);
  // Objective 2 x^2 + 4 x + 1 + 3 b^2 + x y; row x^2 + y^2 <= 4; row x y - 1 == 0.
  s.model.objective.assign(expression(1, {{x, 4.0}}, {{x, x, 2.0}, {b, b, 3.0}, {x, y, 1.0}}));
  s.model.addQuadraticIneq(expression(-4, {}, {{x, x, 1.0}, {y, y, 1.0}}), false);
  s.model.addQuadraticEq(expression(-1, {}, {{x, y, 1.0}}));
  s.model.finalize();
  QuadraticLinearizer action;
  action.apply(s.start(), 0);
  EXPECT_EQ(action.reductions, 6u);  // every quadratic term
  EXPECT_EQ(s.model.objective.nbQuadratic, 0u);
  EXPECT_EQ(s.model.quadraticIneqs.front().nbQuadratic, 0u);
  EXPECT_EQ(s.model.quadraticEqs.front().nbQuadratic, 0u);
  // Objective: s = (x + 1)^2 through w = x + 1, the product x y and the
  // squares x^2, y^2 of the row, one product shared by two functions.
  EXPECT_EQ(s.model.bilinearRelations.size(), 1u);
  EXPECT_EQ(s.model.unaryRelations.size(), 3u);
  EXPECT_EQ(s.model.objective.constant, -1.0);  // 1 - 16 / 8
  // Every function keeps its value once the new variables are computed.
  const std::vector<std::vector<double>> points = {{0, 0, 0}, {1, -2, 1}, {-3, 0.5, 0}, {2.5, 2, 1}};
  for (const std::vector<double>& base : points) {
    SCOPED_TRACE(base[0]);
    std::vector<double> point = base;
    completeNewVariables(s.model, point, 3);
    const double objective = 2 * base[0] * base[0] + 4 * base[0] + 1 + 3 * base[2] + base[0] * base[1];
    EXPECT_NEAR(valueAt(s.model.objective, point), objective, 1e-12);
    EXPECT_NEAR(valueAt(s.model.quadraticIneqs.front(), point), base[0] * base[0] + base[1] * base[1] - 4, 1e-12);
    EXPECT_NEAR(valueAt(s.model.quadraticEqs.front(), point), base[0] * base[1] - 1, 1e-12);
  }
}

TEST(QuadraticLinearizerTest, LeavesQuadraticModelsAlone) {
  PresolveState s;
  const std::uint64_t x = s.model.addFloatVariable(-3, 3);
  s.model.objective.assign(expression(0, {}, {{x, x, 1.0}}));
  s.model.finalize();
  ASSERT_TRUE(s.model.keepQuadratic);
  QuadraticLinearizer action;
  action.apply(s.start(), 0);
  EXPECT_EQ(action.reductions, 0u);
  EXPECT_EQ(s.model.objective.nbQuadratic, 1u);
  EXPECT_EQ(s.model.nbVariables, 1u);
}

// The linear configuration: x y with x binary ends as linear rows after
// the linearization sequences (the quadratic linearizer makes it a product
// relation) and the full relation linearizer.
TEST(QuadraticLinearizerTest, BinaryTimesIntegerEndsLinear) {
  PresolveState s;
  registerPresolveActions(s.factories);
  s.model.keepQuadratic = false;
  const std::uint64_t x = s.model.addIntVariable(0, 1);
  const std::uint64_t y = s.model.addIntVariable(0, 5);
  const std::uint64_t u = s.model.addIntVariable(0, 3);
  // min -x y + u subject to y + u >= 2, x + u <= 3.
  s.model.objective.assign(expression(0, {{u, 1.0}}, {{x, y, -1.0}}));
  s.model.addLinearIneq(LinearExpression{{{y, -1.0}, {u, -1.0}}, 2});
  s.model.addLinearIneq(LinearExpression{{{x, 1.0}, {u, 1.0}}, -3});
  s.model.finalize();
  const auto original = s.model.clone([] { return false; });
  Presolver& presolver = s.start();
  presolver.selectLinearizationSequences();
  presolver.run();
  presolver.linearizeRelations();
  ASSERT_TRUE(s.model.domain.consistent);
  EXPECT_TRUE(s.model.isLinear()) << s.model.detailedReport() << s.model.relationsReport();
  // Every variable left takes whole values at the points that matter (the
  // product of two integers): the presolved optimum over the integer
  // points of its box is the original -5 (x = 1, y = 5, u = 0), and every
  // feasible point maps back feasible with its objective.
  const std::uint64_t n = s.model.nbVariables;
  std::vector<double> point(n);
  std::vector<double> digit(n);
  for (std::uint64_t v = 0; v < n; ++v) {
    ASSERT_LE(s.model.domain.upperBounds[v] - s.model.domain.lowerBounds[v], 10.0) << "x" << v;
    digit[v] = std::ceil(s.model.domain.lowerBounds[v]);
  }
  double best = std::numeric_limits<double>::infinity();
  while (true) {
    point = digit;
    if (isFeasiblePoint(s.model, point, 1e-9)) {
      const double value = valueAt(s.model.objective, point);
      best = std::min(best, value);
      std::vector<double> mapped = point;
      ASSERT_TRUE(s.postsolve.postsolveChecked(s.model, *original, mapped, 1e-9));
      EXPECT_NEAR(valueAt(original->objective, mapped), value, 1e-9);
    }
    std::uint64_t v = 0;
    while (v < n && ++digit[v] > s.model.domain.upperBounds[v]) {
      digit[v] = std::ceil(s.model.domain.lowerBounds[v]);
      ++v;
    }
    if (v == n) break;
  }
  EXPECT_EQ(best, -5.0);
}

}  // namespace vorlan::QuadraticActionsTest
