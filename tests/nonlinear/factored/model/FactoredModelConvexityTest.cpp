/*
 * Checks how a FactoredModel judges its own convexity and whether its bulk derivative passes agree
 * with row-by-row evaluation. A table of small models, each built by a lambda, is compared with
 * two expected verdicts. A ten-variable model then has its values and Jacobian held against direct
 * evaluation and central differences, and its weighted Hessian against differences of that
 * Jacobian. One row order ties this together: equality rows come first, then inequality rows, and
 * values, Jacobian rows and weights share that numbering. Each model prepares its quadratic
 * functions after the last one is added and before evaluation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {
namespace factored_model_convexity_test {

using Matrix = std::vector<std::vector<double>>;

// Stores the terms as given, without merging or normalizing them. A linear term is {variable,
// coefficient} and a quadratic term {i, j, coefficient} with no implied factor one half: {0, 0,
// 3.0} means 3 x0^2, whose second derivative is 6.
QuadraticExpression quadratic(double constant, std::vector<QuadraticExpression::LinearTerm> linear,
                              std::vector<QuadraticExpression::QuadraticTerm> terms) {
  QuadraticExpression e;
  e.constant = constant;
  e.linearTerms = std::move(linear);
  e.quadraticTerms = std::move(terms);
  return e;
}

// Four float variables in [-2, 2], a linear objective and a linear row.
struct Model {
  NlpParameters parameters;
  // Declared after the parameters because members are built in declaration order and the model is
  // constructed from them. Destruction runs the other way, so the parameters outlive the model.
  FactoredModel model{parameters};
  Model() {
    for (int v = 0; v < 4; ++v) model.addFloatVariable(-2.0, 2.0);
    model.objective = SparseQuadraticFunction(quadratic(0, {{0, 1.0}, {3, -1.0}}, {}));
    // The objective is x0 - x3 and this row reads x0 + 2 x2 - 4 <= 0. Both are affine, so a false
    // verdict in the table comes from what the case itself adds.
    model.addLinearIneq(LinearExpression{{{0, 1.0}, {2, 2.0}}, -4.0});
  }
  // Prepares the quadratic functions and stores their curvatures.
  void finish() {
    // Has to run after a case has set its last quadratic row or objective: a function added later
    // would be neither prepared nor given a curvature.
    model.prepareQuadraticFunctions();
    model.computeCurvatures();
  }
};

// The lambda does its own preparation, so a case can leave out the curvature step or overwrite an
// eigenvalue afterwards. The two verdicts differ where the objective alone is not convex:
// allConvex judges the rows and relations, isConvexQuadratic the objective as well.
struct ConvexityCase {
  const char* name;
  std::function<void(Model&)> build;
  bool convexQuadratic;
  bool allConvex;
};

TEST(FactoredModelConvexityTest, ConvexityTable) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const auto objectiveWithEigenvalue = [](double lambda) {
    // Captures lambda by value, because the returned function runs after this call has ended.
    return [lambda](Model& m) {
      m.model.objective = SparseQuadraticFunction(quadratic(0, {}, {{0, 0, 1.0}}));
      m.finish();
      // Written after finish(), whose curvature step would otherwise replace it. The cases bracket
      // the tolerance: -1.5e-8 still counts as convex, while -1.6e-8 and NaN do not.
      m.model.objective.minEigenvalue = lambda;
    };
  };
  const ConvexityCase cases[] = {
      {"linear rows only", [](Model& m) { m.finish(); }, true, true},
      {"linear equality", [](Model& m) {
         m.model.addLinearEq2(1.0, 0, -1.0, 1, 0.5);
         m.finish();
       }, true, true},
      {"convex objective", [](Model& m) {
         // The form's matrix [[1, 0.5], [0.5, 1]] has eigenvalues 0.5 and 1.5, so the function is
         // convex in spite of its cross term.
         m.model.objective = SparseQuadraticFunction(quadratic(1, {{1, 2.0}}, {{0, 0, 1.0}, {0, 1, 1.0}, {1, 1, 1.0}}));
         m.finish();
       }, true, true},
      {"nonconvex objective", [](Model& m) {
         // The lone product x0 x1 has eigenvalues -0.5 and 0.5. The rows are still linear, which
         // is why allConvex stays true.
         m.model.objective = SparseQuadraticFunction(quadratic(0, {}, {{0, 1, 1.0}}));
         m.finish();
       }, false, true},
      {"objective curvature never computed", [](Model& m) {
         m.model.objective = SparseQuadraticFunction(quadratic(0, {}, {{0, 0, 1.0}}));
         // x0^2 is convex, but computeCurvatures() is left out here, and a curvature that was not
         // computed has to count as not convex.
         m.model.prepareQuadraticFunctions();
       }, false, true},
      {"objective eigenvalue at the tolerance", objectiveWithEigenvalue(-1.5e-8), true, true},
      {"objective eigenvalue below the tolerance", objectiveWithEigenvalue(-1.6e-8), false, true},
      {"objective eigenvalue NaN", objectiveWithEigenvalue(nan), false, true},
      {"convex quadratic inequality", [](Model& m) {
         m.model.addQuadraticIneq(quadratic(-1, {}, {{0, 0, 1.0}, {1, 1, 1.0}}), false);
         m.finish();
       }, true, true},
      {"nonconvex quadratic inequality", [](Model& m) {
         // The row -x0^2 + x1 <= 0 has second derivative -2 in x0, so both verdicts must fail.
         m.model.addQuadraticIneq(quadratic(0, {{1, 1.0}}, {{0, 0, -1.0}}), false);
         m.finish();
       }, false, false},
      {"quadratic inequality with a NaN eigenvalue", [](Model& m) {
         m.model.addQuadraticIneq(quadratic(-1, {}, {{0, 0, 1.0}}), false);
         m.finish();
         // NaN compares false with every number, so a check that merely looks for an eigenvalue
         // below the tolerance would let this row pass as convex.
         m.model.quadraticIneqs.back().minEigenvalue = nan;
       }, false, false},
      {"quadratic equality", [](Model& m) {
         // x0^2 - x1 is a convex function, but its zero set is a curve: (0, 0) and (1, 1) satisfy
         // the row and their midpoint (0.5, 0.5) gives -0.25.
         m.model.addQuadraticEq(quadratic(0, {{1, -1.0}}, {{0, 0, 1.0}}));
         m.finish();
       }, false, false},
      {"min relation", [](Model& m) {
         // Each case from here on holds one relation and expects both verdicts to be false, so a
         // kind left out of the model's check shows up under its own name.
         MinRelation r(3, {2, 0});
         m.model.addMinRelation(r);
         m.finish();
       }, false, false},
      {"max relation", [](Model& m) {
         MaxRelation r(3, {2, 1}, 0.5);
         m.model.addMaxRelation(r);
         m.finish();
       }, false, false},
      {"piecewise relation", [](Model& m) {
         m.model.piecewiseRelations.emplace_back(3, 0, std::vector<double>{0, 1}, std::vector<double>{0, 2});
         m.finish();
       }, false, false},
      {"comparison relation", [](Model& m) {
         m.model.addComparisonRelation(1, 2, ComparisonRelation::kGreaterEqual, 1.0);
         m.finish();
       }, false, false},
      {"abs relation", [](Model& m) {
         m.model.addAbsRelation(3, 2);
         m.finish();
       }, false, false},
      {"unary relation", [](Model& m) {
         m.model.addUnaryRelation(3, 2, UnaryKind::Exp);
         m.finish();
       }, false, false},
      {"trigonometric relation", [](Model& m) {
         m.model.addTrigoRelation(3, 2, TrigoRelation::kSin);
         m.finish();
       }, false, false},
      {"odd-power relation", [](Model& m) {
         m.model.addOddPowerRelation(3, 2, 1);
         m.finish();
       }, false, false},
      {"product relation", [](Model& m) {
         m.model.addProductRelation(1, 2, 3.0);
         m.finish();
       }, false, false},
      {"bilinear relation", [](Model& m) {
         m.model.addBilinearRelation(3, 1, 2);
         m.finish();
       }, false, false},
  };
  for (const ConvexityCase& c : cases) {
    // A new model for each case keeps one case's rows and overwritten eigenvalues out of the next.
    Model m;
    c.build(m);
    EXPECT_EQ(m.model.isConvexQuadratic(), c.convexQuadratic) << c.name;
    EXPECT_EQ(m.model.allConvex(), c.allConvex) << c.name;
  }
}

// A model with a row of every differentiable kind, the relation arguments
// kept away from the kinks: x0..x3 in [0.5, 2], results x4..x9 free.
struct PassModel {
  // jacobianAt takes the width of its dense matrix from this constant, so it has to equal the
  // number of variables added in the constructor.
  static constexpr std::uint64_t n = 10;
  NlpParameters parameters;
  FactoredModel model{parameters};
  PassModel() {
    for (std::uint64_t v = 0; v < 4; ++v) model.addFloatVariable(0.5, 2.0);
    for (std::uint64_t v = 4; v < n; ++v) model.addFloatVariable(-10.0, 10.0);
    model.addLinearEq(LinearExpression{{{0, 1.0}, {4, -2.0}, {9, 0.5}}, 1.0});
    model.addUnaryRelation(4, 0, UnaryKind::Exp);
    model.addPowerRelation(5, 1, 2.0);  // a square: diagonal second derivative 2
    model.addTrigoRelation(6, 2, TrigoRelation::kSin);
    model.addOddPowerRelation(7, 3, 1);
    model.addProductRelation(0, 1, 1.5);
    model.addBilinearRelation(8, 2, 3);
    // The row 3 x0^2 - x0 x2 + x9 - 1 = 0 mixes a diagonal and an off-diagonal term. With weight y
    // its second derivatives are 6y at (0, 0) and -y at (0, 2).
    model.addQuadraticEq(quadratic(-1, {{9, 1.0}}, {{0, 0, 3.0}, {0, 2, -1.0}}));
    model.addLinearIneq(LinearExpression{{{1, 1.0}, {5, 1.0}}, -3.0});
    // The form 2 x1^2 + 0.5 x1 x3 - 1.5 x3^2 is indefinite. Derivatives do not depend on
    // convexity, so this model does without the curvature step.
    model.addQuadraticIneq(quadratic(-2, {{4, 1.0}}, {{1, 1, 2.0}, {1, 3, 0.5}, {3, 3, -1.5}}), false);
    model.prepareQuadraticFunctions();
  }
  // Gives the index of the first inequality row: 1 linear, 2 unary (the exponential and the
  // square), 1 trigonometric, 1 odd-power, 1 product, 1 bilinear and 1 quadratic row make 8. The
  // lists have to match those walked by directValues.
  std::uint64_t nbEqualities() const {
    return model.linearEqs.size() + model.unaryRelations.size() + model.trigoRelations.size() +
           model.oddPowerRelations.size() + model.productRelations.size() + model.bilinearRelations.size() +
           model.quadraticEqs.size();
  }
};

// The rows of every pass in their expected order, each evaluated directly.
std::vector<double> directValues(FactoredModel& m, const std::vector<double>& x, bool equalities) {
  // The order of these loops is what the tests expect of the model's passes. Swapping two of them
  // would compare a row with another row's value or derivative.
  std::vector<double> values;
  if (equalities) {
    for (auto& r : m.linearEqs) values.push_back(r.evaluate(x));
    for (auto& r : m.unaryRelations) values.push_back(r.evaluate(x));
    for (auto& r : m.trigoRelations) values.push_back(r.evaluate(x));
    for (auto& r : m.oddPowerRelations) values.push_back(r.evaluate(x));
    for (auto& r : m.productRelations) values.push_back(r.evaluate(x));
    for (auto& r : m.bilinearRelations) values.push_back(r.evaluate(x));
    for (auto& r : m.quadraticEqs) values.push_back(r.evaluate(x));
  } else {
    for (auto& r : m.linearIneqs) values.push_back(r.evaluate(x));
    for (auto& r : m.quadraticIneqs) values.push_back(r.evaluate(x));
  }
  return values;
}

// The dense Jacobian of both passes (equality rows first).
Matrix jacobianAt(FactoredModel& m, const std::vector<double>& x, std::uint64_t rows) {
  SparseTripletMatrix jacobian;
  std::int64_t row = 0, inequality = 0;
  // The pass moves row forward by one per equality, and the next pass carries on from there, so
  // both write into one numbering.
  m.appendEqualityJacobian(x, jacobian, row);
  const std::int64_t equalities = row;
  m.appendInequalityJacobian(x, jacobian, row, inequality);
  EXPECT_EQ(static_cast<std::uint64_t>(row), rows);
  // The second counter starts at zero and counts inequality rows alone, so it must equal the
  // distance row has moved since the equality pass.
  EXPECT_EQ(row - equalities, inequality);
  Matrix dense(rows, std::vector<double>(PassModel::n, 0.0));
  // Adds instead of assigning, because a triplet matrix may hold several entries for one position
  // and their sum is the value.
  for (std::size_t k = 0; k < jacobian.entryCount(); ++k) dense[jacobian.rows[k]][jacobian.cols[k]] += jacobian.values[k];
  return dense;
}

std::string pointText(const std::vector<double>& x) {
  std::ostringstream out;
  for (const double v : x) out << " " << v;
  return out.str();
}

// Values, Jacobian and weighted Hessians of the passes at random points
// against direct evaluation and central differences: the Jacobian from the
// values, the Hessian of y.c(x) from the Jacobian. The Hessian passes run
// after the differences have moved every row's caches elsewhere.
TEST(FactoredModelConvexityTest, PassesAgreeWithDifferences) {
  // The fixed seed makes runs repeatable. The standard fixes the engine's output but not that of
  // the real distribution, so points may differ between standard libraries; the failure text
  // therefore prints the point.
  std::mt19937_64 generator(2207);
  PassModel p;
  FactoredModel& m = p.model;
  const std::uint64_t n = PassModel::n;
  const std::uint64_t mE = p.nbEqualities();
  const std::uint64_t rows = mE + m.linearIneqs.size() + m.quadraticIneqs.size();
  ASSERT_EQ(mE, 8u);
  for (int trial = 0; trial < 30; ++trial) {
    std::vector<double> x(n), y(rows);
    for (std::uint64_t v = 0; v < n; ++v) {
      // The first four variables stay 0.1 inside their bounds, so a step of 1e-5 cannot leave the
      // box. The result variables are drawn independently, so the rows are tested away from zero
      // residual too.
      x[v] = std::uniform_real_distribution<double>(v < 4 ? 0.6 : -3.0, v < 4 ? 1.9 : 3.0)(generator);
    }
    for (double& w : y) w = std::uniform_real_distribution<double>(-2.0, 2.0)(generator);
    const std::string where = "point" + pointText(x);

    // The leading 42.0 shows that the pass appends: clearing or overwriting the vector would lose
    // it.
    std::vector<double> values = {42.0};
    m.appendEqualityValues(x, values);
    std::vector<double> expected = {42.0};
    for (const double v : directValues(m, x, true)) expected.push_back(v);
    // Compared exactly, so the pass must round just as the rows' own evaluate does.
    EXPECT_EQ(values, expected) << where;

    const Matrix jacobian = jacobianAt(m, x, rows);
    Matrix hessian(n, std::vector<double>(n, 0.0));
    for (std::uint64_t v = 0; v < n; ++v) {
      // Truncation error grows with h^2, about 1e-10, and rounding error with 1e-16 / h, about
      // 1e-11. Both lie well below the 1e-6 tolerance for values near one.
      const double h = 1e-5;
      std::vector<double> up = x, down = x;
      up[v] += h;
      down[v] -= h;
      std::vector<double> valuesUp = directValues(m, up, true), valuesDown = directValues(m, down, true);
      // Inequality values go behind the equality values, so index r means the same row here and in
      // the Jacobian.
      for (const double c : directValues(m, up, false)) valuesUp.push_back(c);
      for (const double c : directValues(m, down, false)) valuesDown.push_back(c);
      for (std::uint64_t r = 0; r < rows; ++r) {
        const double difference = (valuesUp[r] - valuesDown[r]) / (2 * h);
        EXPECT_NEAR(jacobian[r][v], difference, 1e-6 * std::max(1.0, std::fabs(difference)))
            << where << ": row " << r << ", variable " << v;
      }
      const Matrix jacobianUp = jacobianAt(m, up, rows), jacobianDown = jacobianAt(m, down, rows);
      for (std::uint64_t w = 0; w < n; ++w) {
        // Fills column v: the derivative by x_v of the sum over r of y[r] times J[r][w].
        for (std::uint64_t r = 0; r < rows; ++r) hessian[w][v] += y[r] * (jacobianUp[r][w] - jacobianDown[r][w]) / (2 * h);
      }
    }

    SparseTripletMatrix triplets;
    m.appendEqualityHessian(x, y, triplets);
    m.appendInequalityHessian(x, y, triplets);
    Matrix assembled(n, std::vector<double>(n, 0.0));
    for (std::size_t k = 0; k < triplets.entryCount(); ++k) {
      const auto i = static_cast<std::uint64_t>(triplets.rows[k]), j = static_cast<std::uint64_t>(triplets.cols[k]);
      // The passes emit the upper triangle alone. An entry below the diagonal would be counted
      // twice by the mirroring that follows.
      EXPECT_LE(i, j) << where;
      assembled[i][j] += triplets.values[k];
      // Mirrors off-diagonal entries; a diagonal entry must be added once or it would double.
      if (i != j) assembled[j][i] += triplets.values[k];
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      for (std::uint64_t j = 0; j < n; ++j) {
        // The tolerance is looser than for the Jacobian because errors of ten weighted rows add up
        // here.
        EXPECT_NEAR(assembled[i][j], hessian[i][j], 1e-5 * std::max(1.0, std::fabs(hessian[i][j])))
            << where << ": d2/dx" << i << "dx" << j;
      }
    }
  }
}

// The inequality passes alone: weights read from y after the equality
// rows, the diagonal of a quadratic row's form doubled, a relation's
// second derivative taken as it is.
TEST(FactoredModelConvexityTest, HessianPassesOnAHandModel) {
  NlpParameters parameters;
  FactoredModel m(parameters);
  for (int v = 0; v < 3; ++v) m.addFloatVariable(-2.0, 2.0);
  m.addPowerRelation(1, 0, 2.0);                                           // x0^2 - x1 = 0
  m.addQuadraticEq(quadratic(0, {{2, 1.0}}, {{0, 0, 1.0}}));               // x0^2 + x2 = 0
  m.addQuadraticIneq(quadratic(-1, {}, {{0, 1, 2.0}, {1, 1, 3.0}}), false);  // 2 x0 x1 + 3 x1^2 - 1 <= 0
  m.prepareQuadraticFunctions();
  const std::vector<double> x = {0.5, 1.0, -1.0};
  // Weights of different magnitude show which row an entry came from: 10 is the relation, 100 the
  // quadratic equality, 1000 the inequality.
  const std::vector<double> y = {10.0, 100.0, 1000.0};
  SparseTripletMatrix equalities;
  m.appendEqualityHessian(x, y, equalities);
  EXPECT_EQ(equalities.rows, (std::vector<std::int32_t>{0, 0, 1, 0}));
  EXPECT_EQ(equalities.cols, (std::vector<std::int32_t>{0, 1, 1, 0}));
  // The relation gives 10 * 2 = 20 and keeps its two zero entries; the quadratic row gives 100 * 2
  // = 200. Position (0, 0) appears twice, since the pass does not merge entries.
  EXPECT_EQ(equalities.values, (std::vector<double>{20.0, 0.0, 0.0, 200.0}));
  SparseTripletMatrix inequalities;
  m.appendInequalityHessian(x, y, inequalities);
  EXPECT_EQ(inequalities.rows, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(inequalities.cols, (std::vector<std::int32_t>{1, 1}));
  // The cross term gives 1000 * 2 = 2000 and the square 1000 * 2 * 3 = 6000.
  EXPECT_EQ(inequalities.values, (std::vector<double>{2000.0, 6000.0}));

  SparseTripletMatrix jacobian;
  // Starting at 5 proves that the pass numbers rows from the caller's counter and not from zero.
  std::int64_t row = 5, inequality = 0;
  m.appendInequalityJacobian(x, jacobian, row, inequality);
  EXPECT_EQ(row, 6);
  EXPECT_EQ(inequality, 1);
  EXPECT_EQ(jacobian.rows, (std::vector<std::int32_t>{5, 5}));
  EXPECT_EQ(jacobian.cols, (std::vector<std::int32_t>{0, 1}));
  // (2 x1, 2 x0 + 6 x1).
  EXPECT_EQ(jacobian.values, (std::vector<double>{2.0, 7.0}));
}

}  // namespace factored_model_convexity_test
}  // namespace vorlan
