/*
 * Checks the point-wise functions of IpmPrimalModel: row values, Jacobian, objective and its
 * gradient, and the Hessian of the Lagrangian. Each test fills a FactoredModel, calls
 * rebuildIndices once everything is added, and only then wraps it in an IpmPrimalModel. Small
 * hand-computed models fix the layout, signs and error messages. A seeded generator then builds
 * random smooth models, whose linear and quadratic rows are evaluated a second time from stored
 * coefficients and whose derivatives are compared with central differences. Sparse results are
 * summed into dense form before they are compared.
 */
#include "nonlinear/models/IpmPrimalModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {
namespace ipm_primal_model_test {

// The constant stays on the left with the terms, so a row x0 + x1 <= 1 is given as terms 1, 1 and
// constant -1.
LinearExpression linear(const std::vector<std::pair<std::uint64_t, double>>& terms, double constant) {
  LinearExpression e;
  for (const auto& [v, a] : terms) e.terms.push_back({v, a});
  e.constant = constant;
  return e;
}

IpmDecisionsVector point(const std::vector<double>& values) {
  IpmDecisionsVector x(values.size());
  for (std::size_t j = 0; j < values.size(); ++j) x[j] = values[j];
  return x;
}

// Entries stand in four blocks: equalities, inequalities, lower bounds, upper bounds. The same
// type holds row values and multipliers, so the tests use this for both. One inequality over two
// variables gives 0 + 1 + 2 + 2 = 5 entries.
IpmMultipliersVector valuesFor(const IpmPrimalModel& m) {
  const auto n = static_cast<std::uint64_t>(m.nbVariables());
  return IpmMultipliersVector(static_cast<std::uint64_t>(m.nbEqualities()),
                              static_cast<std::uint64_t>(m.nbInequalities()), n, n);
}

// The full symmetric matrix of one stored triangle (repeated positions
// summed).
std::vector<std::vector<double>> symmetric(const SparseTripletMatrix& h, std::size_t n) {
  std::vector<std::vector<double>> full(n, std::vector<double>(n, 0.0));
  for (std::size_t k = 0; k < h.values.size(); ++k) {
    const auto i = static_cast<std::size_t>(h.rows[k]);
    const auto j = static_cast<std::size_t>(h.cols[k]);
    full[i][j] += h.values[k];
    // A diagonal entry has no mirror image; without the test it would be counted twice.
    if (i != j) full[j][i] += h.values[k];
  }
  return full;
}

TEST(IpmPrimalModel, ModelWithOnlyBoundsHasTwoBoundRowsPerVariableAndNoJacobian) {
  NlpParameters params;
  FactoredModel model(params);
  model.addFloatVariable(-1, 2);
  model.addFloatVariable(0, 5);
  model.rebuildIndices();
  IpmPrimalModel m(params, model);
  ASSERT_EQ(m.nbEqualities(), 0);
  ASSERT_EQ(m.nbInequalities(), 0);
  IpmMultipliersVector out = valuesFor(m);
  m.constraintValues(point({0.5, 4.0}), &out);
  // Lower bounds come first as lower - x, then upper bounds as x - upper, so a satisfied bound is
  // at most zero: -1 - 0.5, 0 - 4, 0.5 - 2, 4 - 5.
  EXPECT_EQ(out.values(), (std::vector<double>{-1.5, -4.0, -1.5, -1.0}));
  SparseTripletMatrix jacobian;
  jacobian.add(3, 3, 1.0);  // cleared by the call
  m.jacobian(point({0.5, 4.0}), &jacobian);
  EXPECT_TRUE(jacobian.values.empty());
  EXPECT_EQ(jacobian.nbRows, 0);
  // The column count is set even though no triplet is stored, so the matrix has the shape 0 x 2.
  EXPECT_EQ(jacobian.nbCols, 2);
}

TEST(IpmPrimalModel, CoincidentBoundsAreFixedWhateverTheTolerance) {
  NlpParameters params;
  FactoredModel model(params);
  model.addFloatVariable(3.25, 3.25);
  model.addFloatVariable(1.0, 1.0 + 1e-12);
  model.rebuildIndices();
  const IpmPrimalModel m(params, model);
  // Tolerance 0 is the edge case: a width of exactly zero must still count as within it.
  for (const double tolerance : {0.0, 1e-15, 1e-3}) {
    EXPECT_EQ(m.fixedValue(0, tolerance), std::optional<double>(3.25)) << tolerance;
  }
  // The second variable is about 1e-12 wide: free at tolerance 0, fixed at 1e-9. Only the presence
  // of a value is checked there, not which point of the interval is chosen.
  EXPECT_EQ(m.fixedValue(1, 0.0), std::nullopt);
  EXPECT_TRUE(m.fixedValue(1, 1e-9).has_value());
}

TEST(IpmPrimalModel, ObjectiveValueGradientAndHessianOfAQuadraticObjective) {
  NlpParameters params;
  FactoredModel model(params);
  for (int j = 0; j < 3; ++j) model.addFloatVariable(-5, 5);
  // f = 1 + 2 x0 - x2 + 3 x0^2 + 4 x0 x1
  QuadraticExpression q;
  q.constant = 1.0;
  q.linearTerms = {{0, 2.0}, {2, -1.0}};
  // Each term is coefficient * xi * xj with no factor 1/2, so 3 x0^2 contributes 6 to the Hessian
  // diagonal, and 4 x0 x1 contributes 4 at both mirrored positions.
  q.quadraticTerms = {{0, 0, 3.0}, {0, 1, 4.0}};
  model.objective.assign(q);
  model.rebuildIndices();
  IpmPrimalModel m(params, model);
  const IpmDecisionsVector x = point({1.0, -2.0, 0.5});
  double f = 0.0;
  m.objectiveValue(x, &f);
  EXPECT_DOUBLE_EQ(f, 1.0 + 2.0 - 0.5 + 3.0 - 8.0);
  IpmDecisionsVector g(3);
  m.objectiveGradient(x, &g);
  // At (1, -2, 0.5) the partial derivatives are 2 + 6 x0 + 4 x1 = 0, 4 x0 = 4 and -1. These small
  // integers are exact in doubles, so plain equality is used.
  EXPECT_EQ(g.values(), (std::vector<double>{2.0 + 6.0 - 8.0, 4.0, -1.0}));
  SparseTripletMatrix h;
  // This model has no rows, and bounds are linear, so the expected matrix is the curvature of the
  // objective alone.
  m.lagrangianHessian(x, valuesFor(m), &h);
  EXPECT_EQ(symmetric(h, 3), (std::vector<std::vector<double>>{{6.0, 4.0, 0.0}, {4.0, 0.0, 0.0}, {0.0, 0.0, 0.0}}));
  // As a lower bound, minus infinity claims nothing; the test pins that this model offers no
  // finite bound here.
  EXPECT_EQ(m.dualBound(x, valuesFor(m)), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(m.infeasibilityBound(x, valuesFor(m)), -std::numeric_limits<double>::infinity());
}

TEST(IpmPrimalModel, WrongSizesAreRefused) {
  NlpParameters params;
  FactoredModel model(params);
  model.addFloatVariable(0, 1);
  model.addFloatVariable(0, 1);
  model.addLinearIneq(linear({{0, 1.0}, {1, 1.0}}, -1.0));
  model.rebuildIndices();
  IpmPrimalModel m(params, model);
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  // In each case one argument has the wrong size and the others fit, so the message can be tied to
  // that argument. The lambdas capture m by reference and run inside this test, while it is still
  // alive.
  const Case cases[] = {
      {"short point",
       [&] {
         IpmMultipliersVector out = valuesFor(m);
         m.constraintValues(point({0.5}), &out);
       },
       "The point of an interior-point factored model has 1 entries, not 2."},
      {"short values",
       [&] {
         // The four blocks of one entry make 4, where one inequality and two variables need 5.
         IpmMultipliersVector out(1, 1, 1, 1);
         m.constraintValues(point({0.5, 0.5}), &out);
       },
       "The constraint values of an interior-point factored model have 5 entries, not 4."},
      {"short gradient",
       [&] {
         IpmDecisionsVector g(3);
         m.objectiveGradient(point({0.5, 0.5}), &g);
       },
       "The gradient of an interior-point factored model has 2 entries, not 3."},
      {"short multipliers",
       [&] {
         // The expected message counts row multipliers only: the model has one inequality, and a
         // default-constructed vector has none.
         SparseTripletMatrix h;
         m.lagrangianHessian(point({0.5, 0.5}), IpmMultipliersVector(), &h);
       },
       "The multipliers of an interior-point factored model need 1 row entries, not 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      // Reached only when the call returns normally. An exception of another type is not caught
      // here and fails the test through the framework.
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// A random smooth model: linear equalities and inequalities, quadratic
// rows, bilinear, exp and square relations, a quadratic objective; with
// the residuals of its linear and quadratic rows kept for the check.
struct RandomSmoothModel {
  struct Row {
    bool equality;
    double constant;
    std::vector<std::pair<std::uint64_t, double>> linearTerms;
    std::vector<QuadraticExpression::QuadraticTerm> quadraticTerms;

    // Evaluates the row straight from its stored coefficients, without the model, so that the
    // comparison in the test is independent.
    double at(const std::vector<double>& x) const {
      double r = constant;
      for (const auto& [v, a] : linearTerms) r += a * x[v];
      for (const auto& t : quadraticTerms) r += t.coefficient * x[t.i] * x[t.j];
      return r;
    }
  };

  explicit RandomSmoothModel(std::uint64_t seed) : model(params), rng(seed) {
    // Gives 3 to 7 variables. Three is the least that pick(3) below can serve with distinct
    // indices.
    n = 3 + uniform(5);
    for (std::uint64_t j = 0; j < n; ++j) model.addFloatVariable(-1.5, 1.5);
    QuadraticExpression objective;
    objective.constant = coefficient();
    for (std::uint64_t j = 0; j < n; ++j) objective.linearTerms.push_back({j, coefficient()});
    objective.quadraticTerms.push_back({0, 0, coefficient()});
    objective.quadraticTerms.push_back({0, 1, coefficient()});
    model.objective.assign(objective);
    const std::uint64_t rows = 1 + uniform(5);
    for (std::uint64_t r = 0; r < rows; ++r) {
      // Braced initialisation evaluates from left to right, so the random draws for the kind and
      // the constant happen in a fixed order for a given seed.
      Row row{uniform(2) == 0, coefficient(), {}, {}};
      std::vector<std::uint64_t> vars = pick(2);
      row.linearTerms = {{vars[0], coefficient()}, {vars[1], coefficient()}};
      // Orders the two terms by variable index; the indices are distinct, so the coefficients
      // never decide.
      std::sort(row.linearTerms.begin(), row.linearTerms.end());
      if (uniform(2) == 0) {
        QuadraticExpression q;
        q.constant = row.constant;
        for (const auto& [v, a] : row.linearTerms) q.linearTerms.push_back({v, a});
        const std::vector<std::uint64_t> w = pick(2);
        // One square and one cross term, the latter with its smaller index first: w = {4, 1} gives
        // (4, 4) and (1, 4). The pair is drawn apart from the linear terms and may share variables
        // with them.
        row.quadraticTerms = {{w[0], w[0], coefficient()}, {std::min(w[0], w[1]), std::max(w[0], w[1]), coefficient()}};
        q.quadraticTerms = row.quadraticTerms;
        if (row.equality) {
          model.addQuadraticEq(q);
        } else {
          model.addQuadraticIneq(q, false);
        }
        (row.equality ? quadraticEqualities : quadraticInequalities).push_back(row);
      } else {
        if (row.equality) {
          model.addLinearEq(linear(row.linearTerms, row.constant));
        } else {
          model.addLinearIneq(linear(row.linearTerms, row.constant));
        }
        (row.equality ? linearEqualities : linearInequalities).push_back(row);
      }
    }
    // Zero to three relations. They are not recorded as Row, so the test checks them through their
    // derivatives and not against a separate value.
    const std::uint64_t relations = uniform(4);
    for (std::uint64_t r = 0; r < relations; ++r) {
      const std::vector<std::uint64_t> v = pick(3);
      switch (uniform(3)) {
        case 0:
          model.addBilinearRelation(v[2], v[0], v[1]);
          break;
        case 1:
          model.addUnaryRelation(v[1], v[0], UnaryKind::Exp);
          break;
        default:
          model.addUnaryRelation(v[1], v[0], UnaryKind::Square);
          break;
      }
    }
    model.rebuildIndices();
  }

  // The distribution includes both ends, hence k - 1. k must be at least 1, since 0 would wrap to
  // the largest unsigned value. The sequence drawn may differ between standard libraries, and with
  // it the model a seed gives.
  std::uint64_t uniform(std::uint64_t k) { return std::uniform_int_distribution<std::uint64_t>(0, k - 1)(rng); }
  double coefficient() { return std::uniform_real_distribution<double>(-2.0, 2.0)(rng); }
  // Shuffles all indices and keeps the first k, so they are distinct. k must not exceed n: resize
  // would then pad with zeros and repeat variable 0.
  std::vector<std::uint64_t> pick(std::uint64_t k) {
    std::vector<std::uint64_t> all(n);
    for (std::uint64_t j = 0; j < n; ++j) all[j] = j;
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(k);
    return all;
  }

  // Members are initialised in the order of declaration, and model is constructed from params, so
  // params must stay ahead of it.
  NlpParameters params;
  FactoredModel model;
  std::mt19937_64 rng;
  std::uint64_t n = 0;
  // Each list keeps the order of insertion, which the test relies on to match entry i with the
  // i-th row of its group.
  std::vector<Row> linearEqualities, linearInequalities, quadraticEqualities, quadraticInequalities;
};

// The Lagrangian's gradient  grad f + J^T y  at x.
std::vector<double> lagrangianGradient(IpmPrimalModel& m, const std::vector<double>& x, const std::vector<double>& y) {
  IpmDecisionsVector g(x.size());
  m.objectiveGradient(point(x), &g);
  SparseTripletMatrix jacobian;
  m.jacobian(point(x), &jacobian);
  std::vector<double> out = g.values();
  for (std::size_t k = 0; k < jacobian.values.size(); ++k) {
    // Each triplet (row, column, value) adds y[row] * value to its column, so repeated positions
    // sum up by themselves. y covers equalities and inequalities, not the bounds, whose gradient
    // is constant and would cancel in the differences taken later.
    out[static_cast<std::size_t>(jacobian.cols[k])] += y[static_cast<std::size_t>(jacobian.rows[k])] *
                                                       jacobian.values[k];
  }
  return out;
}

TEST(IpmPrimalModel, ValuesAndDerivativesAgreeWithAnIndependentEvaluationOnRandomModels) {
  // With this step the truncation and rounding errors of a central difference on these models stay
  // far below the 1e-5 allowed.
  constexpr double kStep = 1e-6;
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    RandomSmoothModel r(seed);
    SCOPED_TRACE(::testing::Message() << "seed " << seed << "\n" << r.model.detailedReport());
    IpmPrimalModel m(r.params, r.model);
    const auto n = static_cast<std::size_t>(r.n);
    const auto mE = static_cast<std::size_t>(m.nbEqualities());
    const auto mI = static_cast<std::size_t>(m.nbInequalities());
    // Points keep a distance of at least 0.5 from the bounds at -1.5 and 1.5, so a step in either
    // direction stays inside.
    std::uniform_real_distribution<double> inside(-1.0, 1.0);
    std::vector<double> x(n), y(mE + mI);
    for (double& v : x) v = inside(r.rng);
    // Multipliers of inequalities may be negative here: the derivative identities are linear in y
    // and hold for either sign.
    for (double& v : y) v = inside(r.rng);

    // Row values: the linear and quadratic rows against their own
    // residuals, in the documented order; the bound rows.
    IpmMultipliersVector values = valuesFor(m);
    m.constraintValues(point(x), &values);
    // Stops the test before the loops below index into a vector of the wrong size.
    ASSERT_EQ(values.size(), mE + mI + 2 * n);
    for (std::size_t i = 0; i < r.linearEqualities.size(); ++i) {
      EXPECT_NEAR(values[i], r.linearEqualities[i].at(x), 1e-12) << "linear equality " << i;
    }
    // Counted back from the end of the equalities, because other equality rows may stand between
    // the linear and the quadratic ones.
    const std::size_t quadraticEqStart = mE - r.quadraticEqualities.size();
    for (std::size_t i = 0; i < r.quadraticEqualities.size(); ++i) {
      EXPECT_NEAR(values[quadraticEqStart + i], r.quadraticEqualities[i].at(x), 1e-12) << "quadratic equality " << i;
    }
    for (std::size_t i = 0; i < r.linearInequalities.size(); ++i) {
      EXPECT_NEAR(values[mE + i], r.linearInequalities[i].at(x), 1e-12) << "linear inequality " << i;
    }
    for (std::size_t i = 0; i < r.quadraticInequalities.size(); ++i) {
      EXPECT_NEAR(values[mE + r.linearInequalities.size() + i], r.quadraticInequalities[i].at(x), 1e-12)
          << "quadratic inequality " << i;
    }
    for (std::size_t j = 0; j < n; ++j) {
      // Exact comparison works because 1.5 is representable and each bound row is a single
      // subtraction: x = 0.5 gives -2 and -1.
      EXPECT_EQ(values[mE + mI + j], -1.5 - x[j]);
      EXPECT_EQ(values[mE + mI + n + j], x[j] - 1.5);
    }

    // Jacobian and objective gradient against central differences.
    SparseTripletMatrix jacobian;
    m.jacobian(point(x), &jacobian);
    std::vector<std::vector<double>> dense(mE + mI, std::vector<double>(n, 0.0));
    for (std::size_t k = 0; k < jacobian.values.size(); ++k) {
      // Adds instead of assigning, since the same position may be stored more than once.
      dense[static_cast<std::size_t>(jacobian.rows[k])][static_cast<std::size_t>(jacobian.cols[k])] +=
          jacobian.values[k];
    }
    IpmDecisionsVector gradient(n);
    m.objectiveGradient(point(x), &gradient);
    const std::vector<double> lagrangian = lagrangianGradient(m, x, y);
    SparseTripletMatrix hessian;
    IpmMultipliersVector multipliers = valuesFor(m);
    // Fills the row multipliers only; the bound entries behind them concern linear rows and have
    // no second derivative.
    for (std::size_t i = 0; i < y.size(); ++i) multipliers[i] = y[i];
    m.lagrangianHessian(point(x), multipliers, &hessian);
    const auto full = symmetric(hessian, n);
    for (std::size_t j = 0; j < n; ++j) {
      std::vector<double> up = x, down = x;
      up[j] += kStep;
      down[j] -= kStep;
      IpmMultipliersVector vUp = valuesFor(m), vDown = valuesFor(m);
      m.constraintValues(point(up), &vUp);
      m.constraintValues(point(down), &vDown);
      for (std::size_t i = 0; i < mE + mI; ++i) {
        EXPECT_NEAR(dense[i][j], (vUp[i] - vDown[i]) / (2 * kStep), 1e-5) << "row " << i << " column " << j;
      }
      double fUp = 0.0, fDown = 0.0;
      m.objectiveValue(point(up), &fUp);
      m.objectiveValue(point(down), &fDown);
      EXPECT_NEAR(gradient[j], (fUp - fDown) / (2 * kStep), 1e-5) << "gradient " << j;
      // y is held fixed while x moves, so the difference of the two gradients is column j of the
      // Hessian, objective included with weight 1.
      const std::vector<double> lUp = lagrangianGradient(m, up, y);
      const std::vector<double> lDown = lagrangianGradient(m, down, y);
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(full[i][j], (lUp[i] - lDown[i]) / (2 * kStep), 1e-5) << "Hessian " << i << ", " << j;
      }
    }
    // Ends at the first failing seed, so its report is not buried under those of later models.
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace ipm_primal_model_test
}  // namespace vorlan
