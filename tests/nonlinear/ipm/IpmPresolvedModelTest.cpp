/*
 * Exercises the presolved interior-point model on small quadratic programs whose values,
 * derivatives, error codes and dual bounds can be worked out by hand or checked numerically. Two
 * fixed builders supply the hand-checked problems, a stub subclass injects non-finite values into
 * the base class evaluation, and two seeded random loops cover varying shapes. The tests share one
 * vector layout: multipliers and constraint values hold equalities, inequalities, finite lower
 * bounds and finite upper bounds in that order, while slacks use the same order without the
 * equalities. Changing that layout or the evaluation order shifts the expected arrays and codes
 * throughout.
 */
#include "nonlinear/ipm/IpmPresolvedModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/ipm/IpmTestModels.h"

namespace vorlan {
namespace ipm_presolved_model_test {

using ipm_test_models::triplets;

// An infinite entry in a bound vector marks that side as open, so it gets no slack, no multiplier
// and no constraint row. It also stands for "nothing proven" in the dual bound (-inf) and the
// duality measure (+inf).
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// minimise 3 + x0 - x1 + 0.5 x2 + 0.5 (2 x0^2 + 2 x0 x1 + 4 x2^2)
// s.t. x0 + x1 + x2 = 1, 2 x0 - x2 <= 4, 0 <= x0 <= 10, x1 <= 5, x2 >= -1.
// Q is given partly as two entries at one position: (2, 2) = 3 + 1.
IpmPresolvedQPModel handModel(bool convex = true) {
  // Q is passed as one triangle: the single entry 1 at (1, 0) stands for both halves and yields
  // the term x0 x1 after the factor 0.5. Equality rows come first in A, so the right-hand side {1,
  // 4} with counts 1 and 1 makes row 0 the equality and row 1 the inequality.
  return IpmPresolvedQPModel(triplets({0, 1, 2, 2}, {0, 0, 2, 2}, {2.0, 1.0, 3.0, 1.0}), {1.0, -1.0, 0.5}, 3.0,
                             triplets({0, 0, 0, 1, 1}, {0, 1, 2, 0, 2}, {1.0, 1.0, 1.0, 2.0, -1.0}), {1.0, 4.0}, 1, 1,
                             {0.0, -kInf, -1.0}, {10.0, 5.0, kInf}, convex);
}

// Copies a plain vector entry by entry, so that test points can be written as brace lists.
IpmDecisionsVector decisions(const std::vector<double>& v) {
  IpmDecisionsVector x(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) x[i] = v[i];
  return x;
}

TEST(IpmPresolvedModelTest, SizesAndBoundLists) {
  // Only finite bounds are counted: x0 and x2 have a lower one, x0 and x1 an upper one. The 5
  // slacks are 1 inequality + 2 lower + 2 upper; the equality has none. The full bound vectors
  // still keep their infinite entries, so the index lists are what map a bound row to its
  // variable.
  const IpmPresolvedQPModel model = handModel();
  EXPECT_EQ(model.nbVariables(), 3);
  EXPECT_EQ(model.nbEqualities(), 1);
  EXPECT_EQ(model.nbInequalities(), 1);
  EXPECT_EQ(model.nbLowerBounded(), 2);
  EXPECT_EQ(model.nbUpperBounded(), 2);
  EXPECT_EQ(model.nbSlacks(), 5);
  EXPECT_EQ(model.lowerIndices(), (std::vector<std::int64_t>{0, 2}));
  EXPECT_EQ(model.upperIndices(), (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(model.lowerBounds(), (std::vector<double>{0.0, -kInf, -1.0}));
  EXPECT_EQ(model.upperBounds(), (std::vector<double>{10.0, 5.0, kInf}));
  // This model is built directly from data and has no source model behind it, so the source
  // mapping is the identity over its 3 variables.
  EXPECT_EQ(model.sourceModel(), nullptr);
  EXPECT_EQ(model.sourceVariableCount(), 3);
  EXPECT_EQ(model.sourceVariableIndex(), (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_TRUE(model.isConvex());
  EXPECT_TRUE(model.isConvexQuadratic());
  const IpmMultipliersVector y = model.makeMultipliers();
  EXPECT_EQ(y.nbEqualities(), 1u);
  EXPECT_EQ(y.nbInequalities(), 1u);
  EXPECT_EQ(y.nbLowerBounds(), 2u);
  EXPECT_EQ(y.nbUpperBounds(), 2u);
  EXPECT_EQ(model.makeSlacks().size(), 5u);
  EXPECT_EQ(model.makeDecisions().size(), 3u);
}

TEST(IpmPresolvedModelTest, HandValues) {
  IpmPresolvedQPModel model = handModel();
  const IpmDecisionsVector x = decisions({1.0, 2.0, 3.0});
  IpmSlacksVector s = model.makeSlacks();
  // The slack order is the inequality first (2), then the lower bounds of x0 and x2 (0.5, 0.25),
  // then the upper bounds of x0 and x1 (1, 4).
  const std::vector<double> slacks = {2.0, 0.5, 0.25, 1.0, 4.0};
  for (std::size_t k = 0; k < slacks.size(); ++k) s[k] = slacks[k];
  IpmMultipliersVector y = model.makeMultipliers();
  IpmMultipliersVector c = model.makeMultipliers();
  IpmDecisionsVector g = model.makeDecisions();
  SparseTripletMatrix J, H;
  J.add(9, 9, 9.0);  // evaluate empties both before filling them
  H.add(9, 9, 9.0);
  IpmStatistics statistics;
  double f = 0.0;
  ASSERT_EQ(model.evaluate(x, s, y, &f, c, g, &J, &H, statistics), 0);
  // At (1, 2, 3) the linear part is 3 + 1 - 2 + 1.5 = 3.5 and the quadratic part is 0.5 (2 + 4 +
  // 36) = 21.
  EXPECT_DOUBLE_EQ(f, 24.5);
  // The equality has no slack: 6 - 1 = 5. The inequality is 2 - 3 - 4 + 2 = -3. Lower rows are l -
  // x + s: 0 - 1 + 0.5 = -0.5 and -1 - 3 + 0.25 = -3.75. Upper rows are x - u + s: 1 - 10 + 1 = -8
  // and 2 - 5 + 4 = 1.
  const std::vector<double> expectedC = {5.0, -3.0, -0.5, -3.75, -8.0, 1.0};
  for (std::size_t k = 0; k < expectedC.size(); ++k) EXPECT_DOUBLE_EQ(c[k], expectedC[k]) << "entry " << k;
  // The gradient is c + Q x with the off-diagonal entry used in both directions: 1 + 2 + 2 = 5, -1
  // + 1 = 0 and 0.5 + 4 * 3 = 12.5.
  EXPECT_DOUBLE_EQ(g[0], 5.0);
  EXPECT_DOUBLE_EQ(g[1], 0.0);
  EXPECT_DOUBLE_EQ(g[2], 12.5);
  EXPECT_EQ(J.rows, (std::vector<std::int32_t>{0, 0, 0, 1, 1}));
  EXPECT_EQ(J.cols, (std::vector<std::int32_t>{0, 1, 2, 0, 2}));
  EXPECT_EQ(J.values, (std::vector<double>{1.0, 1.0, 1.0, 2.0, -1.0}));
  // The Hessian keeps the triplets as they were given: the two entries at (2, 2) are not merged
  // into 4, so a consumer has to add up duplicates.
  EXPECT_EQ(H.rows, (std::vector<std::int32_t>{0, 1, 2, 2}));
  EXPECT_EQ(H.values, (std::vector<double>{2.0, 1.0, 3.0, 1.0}));

  // Nothing happens with absent outputs.
  model.constraintValues(x, s, nullptr);
  model.objectiveValue(x, nullptr);
  EXPECT_DOUBLE_EQ(model.sourceObjective(24.5), 24.5);

  // Unscaling works in place while postsolving returns a new vector, so a copy is changed here and
  // x stays available for both comparisons.
  IpmDecisionsVector unscaled = x;
  model.unscaleDecisions(unscaled);
  EXPECT_EQ(unscaled.values(), x.values());
  EXPECT_EQ(model.postsolveDecisions(x).values(), x.values());
  // Distinct values 0.5 to 5.5 make a swapped or shifted block visible after postsolving.
  for (std::size_t k = 0; k < y.size(); ++k) y[k] = 0.5 + static_cast<double>(k);
  // The source layout has one lower and one upper entry per variable; the
  // unbounded sides (x1 below, x2 above) get 0.
  const IpmMultipliersVector postsolved = model.postsolveMultipliers(y);
  EXPECT_EQ(postsolved.values(), (std::vector<double>{0.5, 1.5, 2.5, 0.0, 3.5, 4.5, 5.5, 0.0}));
  EXPECT_EQ(postsolved.nbLowerBounds(), 3u);
  EXPECT_EQ(postsolved.nbUpperBounds(), 3u);
}

TEST(IpmPresolvedModelTest, EvaluationErrorTexts) {
  // The codes follow the order of evaluation. Zero means success and gives an empty text, and so
  // do values outside 1 to 5 on either side.
  const std::vector<std::pair<std::int32_t, std::string>> table = {
      {0, ""},
      {1, "objective evaluation failed"},
      {2, "constraints evaluation failed"},
      {3, "gradient evaluation failed"},
      {4, "jacobian evaluation failed"},
      {5, "hessian evaluation failed"},
      {6, ""},
      {-1, ""},
  };
  for (const auto& [code, text] : table) EXPECT_EQ(evaluationErrorText(code), text) << "code " << code;
}

// A one-variable model whose items can each be made non-finite, to check
// the order of the evaluation and its codes.
class FaultyModel final : public IpmPresolvedModel {
public:
  // One equality and one variable that is open on both sides, so there are no slacks and the
  // constraint vector has the single entry that constraintValues writes. A faulty number of 0
  // matches no item and gives a model that evaluates cleanly.
  explicit FaultyModel(int faulty) : IpmPresolvedModel(1, 0, {-kInf}, {kInf}), faulty_(faulty) {}

  void constraintValues(const IpmDecisionsVector&, const IpmSlacksVector&, IpmMultipliersVector* c) const override {
    if (c != nullptr) (*c)[0] = value(2);
  }
  void objectiveValue(const IpmDecisionsVector&, double* out) const override {
    if (out != nullptr) *out = value(1);
  }
  void objectiveGradient(const IpmDecisionsVector&, IpmDecisionsVector& g, IpmStatistics&) const override {
    g[0] = value(3);
  }
  void constraintJacobian(const IpmDecisionsVector&, SparseTripletMatrix& J, IpmStatistics&) const override {
    // The entry is appended and nothing is cleared here; the override relies on evaluate emptying
    // the matrix beforehand. The Hessian override does the same.
    J.add(0, 0, value(4));
  }
  void lagrangianHessian(const IpmDecisionsVector&, const IpmMultipliersVector&, SparseTripletMatrix& H,
                         IpmStatistics&) const override {
    H.add(0, 0, value(5));
  }
  double sourceObjective(double f) const override { return f; }
  bool isConvex() const override { return false; }
  bool isConvexQuadratic() const override { return false; }
  double optimalBound(const IpmDecisionsVector&, const IpmMultipliersVector&) const override { return -kInf; }
  double dualityMeasure(const IpmDecisionsVector&, const IpmMultipliersVector&) const override { return kInf; }
  void unscaleDecisions(IpmDecisionsVector&) const override {}
  IpmDecisionsVector postsolveDecisions(const IpmDecisionsVector& x) const override { return x; }
  IpmMultipliersVector postsolveMultipliers(const IpmMultipliersVector& y) const override { return y; }

private:
  // Items carry the number of their error code. The faulty one yields NaN when even and +inf when
  // odd, so both kinds of non-finite value have to be caught; for example item 2 gives NaN
  // constraints and item 3 an infinite gradient.
  double value(int item) const { return item == faulty_ ? (item % 2 == 0 ? kNaN : kInf) : 1.0; }
  int faulty_;
};

TEST(IpmPresolvedModelTest, EvaluateStopsAtTheFirstFailingItem) {
  // The three flags say which optional outputs are requested; constraints and gradient are
  // computed in every case.
  struct Case {
    int faulty;
    bool objective, jacobian, hessian;
    std::int32_t code;
  };
  // A fault in an item that is not requested must go unnoticed: item 1 gives code 1 with an
  // objective pointer but 0 without one, and items 4 and 5 behave alike for their matrices.
  const std::vector<Case> table = {
      {0, true, true, true, 0},  {1, true, true, true, 1},   {1, false, true, true, 0},
      {2, true, true, true, 2},  {3, true, true, true, 3},   {4, true, true, true, 4},
      {4, true, false, true, 0}, {5, true, true, true, 5},   {5, true, true, false, 0},
  };
  for (const Case& t : table) {
    FaultyModel model(t.faulty);
    IpmDecisionsVector x = model.makeDecisions(), g = model.makeDecisions();
    IpmMultipliersVector c = model.makeMultipliers();
    SparseTripletMatrix J, H;
    IpmStatistics statistics;
    double f = 0.0;
    // A null pointer is how a caller leaves out the objective, the Jacobian or the Hessian.
    const std::int32_t code = model.evaluate(x, model.makeSlacks(), model.makeMultipliers(), t.objective ? &f : nullptr,
                                             c, g, t.jacobian ? &J : nullptr, t.hessian ? &H : nullptr, statistics);
    EXPECT_EQ(code, t.code) << "faulty item " << t.faulty;
    // The items after the failing one were not computed.
    if (t.code != 0 && t.code < 4) {
      // The Jacobian was requested in each case with code 1 to 3, so an empty matrix shows that
      // evaluation stopped before it. Code 4 is left out since there the Jacobian itself has been
      // computed.
      EXPECT_EQ(J.entryCount(), 0u) << "faulty item " << t.faulty;
    }
  }
}

TEST(IpmPresolvedModelTest, EvaluateCodesOfTheQuadraticModel) {
  IpmPresolvedQPModel model = handModel();
  struct Case {
    std::vector<double> x;
    bool objective;
    std::int32_t code;
  };
  // The same point can give different codes, because the first failing item decides. With x2 =
  // 1e308 the squared term already overflows the objective, giving 1; without the objective, the
  // rows pass and the gradient reports 3. A NaN in x0 moves from 1 to 2 in the same way.
  const std::vector<Case> table = {
      {{kNaN, 0.0, 0.0}, true, 1},
      {{kNaN, 0.0, 0.0}, false, 2},
      {{0.0, kInf, 0.0}, false, 2},
      // 4 x2 overflows in the gradient while the rows and bounds stay finite.
      {{0.0, 0.0, 1e308}, false, 3},
      {{0.0, 0.0, 1e308}, true, 1},
  };
  for (const Case& t : table) {
    IpmDecisionsVector g = model.makeDecisions();
    IpmMultipliersVector c = model.makeMultipliers();
    IpmStatistics statistics;
    double f = 0.0;
    EXPECT_EQ(model.evaluate(decisions(t.x), model.makeSlacks(), model.makeMultipliers(), t.objective ? &f : nullptr,
                             c, g, nullptr, nullptr, statistics),
              t.code)
        << "x = (" << t.x[0] << ", " << t.x[1] << ", " << t.x[2] << ")";
  }
}

TEST(IpmPresolvedModelTest, DerivativesMatchFiniteDifferences) {
  // The fixed seed makes the engine repeat its sequence on each run, while the values drawn
  // through the distribution may still differ between standard libraries. The checks below
  // therefore must not depend on particular instances.
  std::mt19937_64 rng(20261219);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int instance = 0; instance < 20; ++instance) {
    const std::int32_t n = 1 + static_cast<std::int32_t>(rng() % 6);
    // m may be 0, which also covers a model without rows in A.
    const std::int32_t m = static_cast<std::int32_t>(rng() % 4);
    SparseTripletMatrix q, a;
    // Positions are drawn freely, so Q can hold duplicates and entries on both sides of the
    // diagonal. Nothing makes it positive semidefinite, which is why the model is built with the
    // convex flag off.
    for (int k = 0; k < 2 * n; ++k) {
      const std::int32_t i = static_cast<std::int32_t>(rng() % n), j = static_cast<std::int32_t>(rng() % n);
      q.add(i, j, unit(rng));
    }
    for (std::int32_t i = 0; i < m; ++i)
      for (std::int32_t j = 0; j < n; ++j)
        if (rng() % 2 == 0) a.add(i, j, unit(rng));
    std::vector<double> c(n), b(m), lower(n, -kInf), upper(n, kInf);
    for (auto& v : c) v = unit(rng);
    for (auto& v : b) v = unit(rng);
    for (std::int32_t j = 0; j < n; ++j) {
      if (rng() % 2 == 0) lower[j] = -2.0;
      if (rng() % 2 == 0) upper[j] = 2.0;
    }
    // Integer division gives the odd row to the inequalities: m = 3 splits into 1 equality and 2
    // inequalities, and m = 1 into 0 and 1.
    const std::int64_t mE = m / 2;
    IpmPresolvedQPModel model(q, c, unit(rng), a, b, mE, m - mE, lower, upper, false);
    IpmDecisionsVector x = model.makeDecisions();
    for (std::int32_t j = 0; j < n; ++j) x[j] = unit(rng);
    IpmSlacksVector s = model.makeSlacks();
    // The slacks are the same at both shifted points, so they cancel in the differences and their
    // values do not affect the derivative checks.
    for (std::uint64_t k = 0; k < s.size(); ++k) s[k] = 1.0 + unit(rng);
    IpmStatistics statistics;
    IpmDecisionsVector g = model.makeDecisions();
    model.objectiveGradient(x, g, statistics);
    SparseTripletMatrix J, H;
    model.constraintJacobian(x, J, statistics);
    // The rows are linear and add no curvature, so the multipliers passed here do not matter to
    // the expected Hessian.
    model.lagrangianHessian(x, model.makeMultipliers(), H, statistics);
    std::vector<std::vector<double>> dense(m, std::vector<double>(n, 0.0)), hess(n, std::vector<double>(n, 0.0));
    // Adding instead of assigning sums duplicate triplets, as the sparse format requires.
    for (std::size_t k = 0; k < J.entryCount(); ++k) dense[J.rows[k]][J.cols[k]] += J.values[k];
    for (std::size_t k = 0; k < H.entryCount(); ++k) {
      hess[H.rows[k]][H.cols[k]] += H.values[k];
      // An off-diagonal triplet stands for both symmetric positions and is mirrored. A diagonal
      // one is added once, since mirroring it would double it.
      if (H.rows[k] != H.cols[k]) hess[H.cols[k]][H.rows[k]] += H.values[k];
    }
    // Central differences have no truncation error on quadratic and linear functions, so only
    // rounding remains. It is roughly machine precision divided by h, about 1e-11 here, well below
    // the tolerances.
    const double h = 1e-5;
    for (std::int32_t j = 0; j < n; ++j) {
      IpmDecisionsVector xp = x, xm = x;
      xp[j] += h;
      xm[j] -= h;
      double fp = 0.0, fm = 0.0;
      model.objectiveValue(xp, &fp);
      model.objectiveValue(xm, &fm);
      EXPECT_NEAR((fp - fm) / (2 * h), g[j], 1e-7) << "instance " << instance << " gradient " << j;
      IpmMultipliersVector cp = model.makeMultipliers(), cm = model.makeMultipliers();
      model.constraintValues(xp, s, &cp);
      model.constraintValues(xm, s, &cm);
      for (std::int32_t i = 0; i < m; ++i)
        EXPECT_NEAR((cp[i] - cm[i]) / (2 * h), dense[i][j], 1e-8)
            << "instance " << instance << " jacobian (" << i << ", " << j << ")";
      // The bound rows move with -x_j (lower) and +x_j (upper).
      for (std::uint64_t k = 0; k < model.lowerIndices().size(); ++k)
        EXPECT_NEAR((cp[cp.lowerStart() + k] - cm[cm.lowerStart() + k]) / (2 * h),
                    model.lowerIndices()[k] == j ? -1.0 : 0.0, 1e-8);
      for (std::uint64_t k = 0; k < model.upperIndices().size(); ++k)
        EXPECT_NEAR((cp[cp.upperStart() + k] - cm[cm.upperStart() + k]) / (2 * h),
                    model.upperIndices()[k] == j ? 1.0 : 0.0, 1e-8);
      // Differencing the gradient along x_j gives column j of the full Hessian, which is why the
      // mirrored matrix is compared and not the stored triplets.
      IpmDecisionsVector gp = model.makeDecisions(), gm = model.makeDecisions();
      model.objectiveGradient(xp, gp, statistics);
      model.objectiveGradient(xm, gm, statistics);
      for (std::int32_t i = 0; i < n; ++i)
        EXPECT_NEAR((gp[i] - gm[i]) / (2 * h), hess[i][j], 1e-7)
            << "instance " << instance << " hessian (" << i << ", " << j << ")";
    }
  }
}

TEST(IpmPresolvedModelTest, ConstructionRefusesBadData) {
  const auto q = triplets({0}, {0}, {1.0});
  // The only entry sits in column 1, so this matrix fits one row and two variables, the shape the
  // cases below start from.
  const auto a = triplets({0}, {1}, {1.0});
  struct Case {
    std::function<void()> build;
    std::string message;
  };
  // Each case is meant to trip one check only. With counts -1 and 1 the sum 0 matches the empty
  // right-hand side, so only the sign check can refuse it. Bounds that are both +inf or both -inf
  // are equal, so the crossed-bounds check does not catch them and the separate infinity checks
  // must.
  const std::vector<Case> table = {
      {[&] { IpmPresolvedQPModel(q, {1.0}, 0.0, a, {1.0}, 1, 0, {0.0, 0.0}, {1.0, 1.0}); },
       "IpmPresolvedQPModel: the cost vector has 1 entries for 2 variables."},
      {[&] { IpmPresolvedQPModel(q, {1.0, 1.0}, 0.0, a, {1.0}, 1, 0, {0.0}, {1.0, 1.0}); },
       "IpmPresolvedQPModel: there are 1 lower bounds but 2 upper bounds."},
      {[&] { IpmPresolvedQPModel(q, {1.0, 1.0}, 0.0, a, {1.0, 2.0}, 1, 0, {0.0, 0.0}, {1.0, 1.0}); },
       "IpmPresolvedQPModel: the right-hand side has 2 entries for 1 rows."},
      {[&] { IpmPresolvedQPModel(q, {1.0, 1.0}, 0.0, a, {}, -1, 1, {0.0, 0.0}, {1.0, 1.0}); },
       "IpmPresolvedQPModel: the numbers of equality and inequality rows must not be negative."},
      {[&] { IpmPresolvedQPModel(q, {1.0, 1.0}, 0.0, a, {1.0}, 1, 0, {0.0, kNaN}, {1.0, 1.0}); },
       "IpmPresolvedQPModel: a bound of variable 1 is NaN."},
      {[&] { IpmPresolvedQPModel(q, {1.0, 1.0}, 0.0, a, {1.0}, 1, 0, {0.0, 0.0}, {kNaN, 1.0}); },
       "IpmPresolvedQPModel: a bound of variable 0 is NaN."},
      {[&] { IpmPresolvedQPModel(q, {1.0, 1.0}, 0.0, a, {1.0}, 1, 0, {0.0, 2.0}, {1.0, 1.0}); },
       "IpmPresolvedQPModel: the lower bound of variable 1 exceeds its upper bound."},
      {[&] { IpmPresolvedQPModel(q, {1.0, 1.0}, 0.0, a, {1.0}, 1, 0, {kInf, 0.0}, {kInf, 1.0}); },
       "IpmPresolvedQPModel: the lower bound of variable 0 is +inf."},
      {[&] { IpmPresolvedQPModel(q, {1.0, 1.0}, 0.0, a, {1.0}, 1, 0, {-kInf, 0.0}, {-kInf, 1.0}); },
       "IpmPresolvedQPModel: the upper bound of variable 0 is -inf."},
      {[&] { IpmPresolvedQPModel(q, {1.0, kInf}, 0.0, a, {1.0}, 1, 0, {0.0, 0.0}, {1.0, 1.0}); },
       "IpmPresolvedQPModel: the cost vector has a non-finite entry."},
      {[&] { IpmPresolvedQPModel(q, {1.0, 1.0}, kNaN, a, {1.0}, 1, 0, {0.0, 0.0}, {1.0, 1.0}); },
       "IpmPresolvedQPModel: the constant term is not finite."},
      {[&] { IpmPresolvedQPModel(q, {1.0, 1.0}, 0.0, a, {-kInf}, 0, 1, {0.0, 0.0}, {1.0, 1.0}); },
       "IpmPresolvedQPModel: the right-hand side has a non-finite entry."},
      {[&] { IpmPresolvedQPModel(triplets({0}, {2}, {1.0}), {1.0, 1.0}, 0.0, a, {1.0}, 1, 0, {0.0, 0.0}, {1.0, 1.0}); },
       "IpmPresolvedQPModel: entry 0 of Q at (0, 2) lies outside its 2 x 2 shape."},
      {[&] { IpmPresolvedQPModel(triplets({1}, {0}, {kNaN}), {1.0, 1.0}, 0.0, a, {1.0}, 1, 0, {0.0, 0.0}, {1.0, 1.0}); },
       "IpmPresolvedQPModel: entry 0 of Q is not finite."},
      {[&] { IpmPresolvedQPModel(q, {1.0, 1.0}, 0.0, triplets({0, 1}, {0, 0}, {1.0, 1.0}), {1.0}, 1, 0, {0.0, 0.0},
                                 {1.0, 1.0}); },
       "IpmPresolvedQPModel: entry 1 of A at (1, 0) lies outside its 1 x 2 shape."},
      {[&] { IpmPresolvedQPModel(q, {1.0, 1.0}, 0.0, triplets({0}, {-1}, {1.0}), {1.0}, 1, 0, {0.0, 0.0}, {1.0, 1.0}); },
       "IpmPresolvedQPModel: entry 0 of A at (0, -1) lies outside its 1 x 2 shape."},
      {[&] { IpmPresolvedQPModel(q, {1.0, 1.0}, 0.0, triplets({0}, {0}, {-kInf}), {1.0}, 1, 0, {0.0, 0.0}, {1.0, 1.0}); },
       "IpmPresolvedQPModel: entry 0 of A is not finite."},
      {[&] {
         SparseTripletMatrix bad = a;
         // A second column index without a matching row or value gives lengths 1, 2 and 1.
         bad.cols.push_back(0);
         IpmPresolvedQPModel(q, {1.0, 1.0}, 0.0, bad, {1.0}, 1, 0, {0.0, 0.0}, {1.0, 1.0});
       },
       "IpmPresolvedQPModel: the row, column and value vectors of A have different lengths."},
  };
  for (const Case& t : table) {
    // The full text is compared, so rewording a constructor message means changing this table too.
    // Only std::invalid_argument is accepted as a refusal, and a failed case does not stop the
    // ones after it.
    try {
      t.build();
      ADD_FAILURE() << "accepted; expected: " << t.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), t.message);
    }
  }
  // Equal bounds and infinite bounds on the open side are accepted.
  EXPECT_NO_THROW(IpmPresolvedQPModel(q, {1.0, 1.0}, 0.0, a, {1.0}, 1, 0, {1.0, -kInf}, {1.0, kInf}));
}

// minimise 0.5 (x0^2 + x1^2) s.t. x0 + x1 = 2, x0 <= 0.5: optimum (0.5, 1.5),
// f* = 1.25, multipliers y_E = -1.5, z_U = 1.
IpmPresolvedQPModel boundModel(bool convex) {
  // There is no inequality and no finite lower bound, so the multiplier vector has just two
  // entries: y[0] for the equality and y[1] for the upper bound of x0. Stationarity x0 + y_E + z_U
  // = 0 and x1 + y_E = 0 gives the values stated above.
  return IpmPresolvedQPModel(triplets({0, 1}, {0, 1}, {1.0, 1.0}), {0.0, 0.0}, 0.0, triplets({0, 0}, {0, 1}, {1.0, 1.0}),
                             {2.0}, 1, 0, {-kInf, -kInf}, {0.5, kInf}, convex);
}

TEST(IpmPresolvedModelTest, DualBoundAndGapAtTheOptimum) {
  const IpmPresolvedQPModel model = boundModel(true);
  const IpmDecisionsVector x = decisions({0.5, 1.5});
  struct Case {
    std::vector<double> x;
    double yE, zU;
    double bound;  // expected
    const char* why;
  };
  // The residual of x0 is x0 + y_E + z_U. With z_U = 1.1 it is 0.1, which lowering z_U to 1
  // removes; with 0.9 it is -0.1 and z_U rises to 1. At x0 = 3 it is 2.5, but z_U can drop by 1 at
  // most. In the last row x1 leaves 1.5 - 1.4 = 0.1 and has no bound multiplier to absorb it, so
  // no finite bound follows.
  const std::vector<Case> table = {
      {{0.5, 1.5}, -1.5, 1.0, 1.25, "the exact multipliers"},
      {{0.5, 1.5}, -1.5, 1.1, 1.25, "a surplus on z_U is given back"},
      {{0.5, 1.5}, -1.5, 0.9, 1.25, "a deficit is made up on z_U"},
      {{0.5, 1.5}, -1.5, -1.0, 1.25, "a negative z_U is raised to 0, then made up"},
      {{3.0, 1.5}, -1.5, 1.0, -kInf, "x0 has no lower bound and z_U cannot give 2.5 back"},
      {{0.5, 1.5}, -1.4, 1.0, -kInf, "the free x1 keeps a residual"},
  };
  for (const Case& t : table) {
    IpmMultipliersVector y = model.makeMultipliers();
    y[0] = t.yE;
    y[1] = t.zU;
    EXPECT_EQ(model.optimalBound(decisions(t.x), y), t.bound) << t.why;
  }
  IpmMultipliersVector y = model.makeMultipliers();
  y[0] = -1.5;
  y[1] = 1.0;
  // The measure does not need a stationary point, unlike the bound. At (0, 2) below, the free x1
  // has the residual 2 - 1.5 = 0.5, yet a finite 0.25 is expected.
  EXPECT_EQ(model.dualityMeasure(x, y), 0.0);
  // Both constraints are active at the optimum, so their terms vanish and the Lagrangian equals
  // the objective.
  EXPECT_DOUBLE_EQ(model.lagrangianValue(x, y), 1.25);
  // At x = (0, 2), s_U = 0.5: the gap is z_U s_U = 0.5 over max(1, f = 2).
  EXPECT_DOUBLE_EQ(model.dualityMeasure(decisions({0.0, 2.0}), y), 0.25);
  // A NaN multiplier must turn into the "nothing proven" values and not spread as NaN, which would
  // fail an equality comparison and could mislead a stopping test.
  y[0] = kNaN;
  EXPECT_EQ(model.optimalBound(x, y), -kInf);
  EXPECT_EQ(model.dualityMeasure(x, y), kInf);

  // A non-convex model proves nothing.
  const IpmPresolvedQPModel nonConvex = boundModel(false);
  // The valid multiplier is put back so that the convex flag is the only difference from the model
  // that gave 1.25 and 0.
  y[0] = -1.5;
  EXPECT_FALSE(nonConvex.isConvex());
  EXPECT_FALSE(nonConvex.isConvexQuadratic());
  EXPECT_EQ(nonConvex.optimalBound(x, y), -kInf);
  EXPECT_EQ(nonConvex.dualityMeasure(x, y), kInf);
}

// Weak duality on random boxed convex QPs: whatever (x, y) the bound is
// computed from, it never exceeds the objective of a feasible point.
TEST(IpmPresolvedModelTest, DualBoundNeverExceedsAFeasibleObjective) {
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // Counts the finite bounds. A bound of -inf passes the inequality below trivially, so without
  // this count the test could succeed while proving nothing.
  int proven = 0;
  for (int instance = 0; instance < 200; ++instance) {
    const std::int32_t n = 1 + static_cast<std::int32_t>(rng() % 5);
    const std::int32_t mE = static_cast<std::int32_t>(rng() % 3), mI = static_cast<std::int32_t>(rng() % 3);
    // Q = F F^T is positive semidefinite.
    const std::int32_t rank = 1 + static_cast<std::int32_t>(rng() % n);
    std::vector<std::vector<double>> f(n, std::vector<double>(rank));
    for (auto& row : f)
      for (auto& v : row) v = unit(rng);
    SparseTripletMatrix q, a;
    for (std::int32_t i = 0; i < n; ++i)
      for (std::int32_t j = 0; j <= i; ++j) {
        double v = 0.0;
        for (std::int32_t k = 0; k < rank; ++k) v += f[i][k] * f[j][k];
        // Only the lower triangle with the diagonal is added; giving both halves would count the
        // off-diagonal products twice.
        q.add(i, j, v);
      }
    std::vector<double> feasible(n), c(n), lower(n), upper(n);
    for (std::int32_t j = 0; j < n; ++j) {
      feasible[j] = unit(rng);
      // Each bound lies between 1 and 3 away from the feasible point, so that point is strictly
      // inside the box and both sides are finite.
      lower[j] = feasible[j] - 1.0 - (unit(rng) + 1.0);
      upper[j] = feasible[j] + 1.0 + (unit(rng) + 1.0);
      c[j] = unit(rng);
    }
    std::vector<double> b(mE + mI);
    for (std::int32_t i = 0; i < mE + mI; ++i) {
      double row = 0.0;
      for (std::int32_t j = 0; j < n; ++j) {
        const double v = unit(rng);
        a.add(i, j, v);
        row += v * feasible[j];
      }
      // Equalities are set to the row value at the feasible point and inequalities get extra room
      // between 0 and 1, so the point satisfies each row by construction.
      b[i] = i < mE ? row : row + 0.5 * (unit(rng) + 1.0);
    }
    // The convex argument is left to its default, and the final count relies on that default being
    // convex, since a non-convex model returns -inf.
    const IpmPresolvedQPModel model(q, c, unit(rng), a, b, mE, mI, lower, upper);
    double fFeasible = 0.0;
    model.objectiveValue(decisions(feasible), &fFeasible);
    for (int trial = 0; trial < 5; ++trial) {
      IpmDecisionsVector x = model.makeDecisions();
      // Trial points reach up to 3 in size and may violate both box and rows, and the multipliers
      // below may be negative even for inequalities and bounds. The bound has to hold from such
      // input too.
      for (std::int32_t j = 0; j < n; ++j) x[j] = 3.0 * unit(rng);
      IpmMultipliersVector y = model.makeMultipliers();
      for (std::uint64_t k = 0; k < y.size(); ++k) y[k] = 2.0 * unit(rng);
      const double bound = model.optimalBound(x, y);
      if (bound > -kInf) ++proven;
      std::ostringstream instanceText;
      instanceText << "instance " << instance << " trial " << trial << " n " << n << " mE " << mE << " mI " << mI;
      // The tolerance is relative for large objectives and absolute for small ones, and covers
      // rounding only.
      EXPECT_LE(bound, fFeasible + 1e-9 * std::max(1.0, std::fabs(fFeasible))) << instanceText.str();
    }
  }
  // Every variable is boxed, so every bound is proven.
  EXPECT_EQ(proven, 1000);
}

}  // namespace ipm_presolved_model_test
}  // namespace vorlan
