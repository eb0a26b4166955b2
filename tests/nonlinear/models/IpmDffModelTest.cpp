/*
 * Checks a continuous nonlinear model built on an expression graph as an interior-point solver
 * sees it: values, constraint rows, gradients, Jacobian and Lagrangian Hessian, then convexity and
 * the dual bounds that rest on it. Small graphs come from DffTestBuilder, and ModelFixture turns
 * most of them into a model plus short query helpers; a refused graph shows up as a null model.
 * The caching tests write marker numbers straight into the shared DffSolution arrays, so a marker
 * that survives a query proves that nothing was recomputed. Order matters there, because the model
 * remembers the last point it evaluated. Other tests call the convexity test, the quadratic-form
 * test, the Hessian term writer and the point cache directly, without a fixture.
 */
#include "nonlinear/models/IpmDffModel.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/dff/NodeQuadratizator.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/models/DffModelMachinery.h"
#include "../dff/DffTestBuilder.h"
#include "IpmDffModelFixture.h"

namespace vorlan {
namespace ipm_dff_model_test {

using dff_test_builder::DffTestBuilder;
using dff_test_builder::kInf;
using ipm_dff_model_fixture::ModelFixture;
using N = DffNodeType;
using Matrix = std::vector<std::vector<double>>;

// Nodes of the mixed graph the tests read back.
struct MixedNodes {
  std::uint64_t x;
  std::uint64_t y;
  // Index of the node of f in the solution's value and adjoint arrays; the caching tests plant or
  // read numbers there.
  std::uint64_t objective;
};

// f = x^2 + 3y over x in [0, 4], y in [-inf, 2], with the rows
// x + y = 3, x y <= 2 and x >= y (presented as y - x <= 0).
std::unique_ptr<LightDff> mixedGraph(bool minimize, MixedNodes* nodes = nullptr) {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 4);
  const auto y = b.floatVar(-kInf, 2);
  const auto two = b.constant(2.0);
  const auto xx = b.add(N::Pow, {x, two});
  // The parameters are one coefficient per operand followed by a constant: 1 x^2 + 3 y + 0. The
  // plain Sum below takes only the constant, and Prod takes a factor.
  const auto f = b.add(N::SSum, {xx, y}, {1.0, 3.0, 0.0});
  const auto sum = b.add(N::Sum, {x, y}, {0.0});
  const auto three = b.constant(3.0);
  const auto eq = b.add(N::Eq, {sum, three});
  const auto xy = b.add(N::Prod, {x, y}, {1.0});
  const auto rhs = b.constant(2.0);
  const auto le = b.add(N::Leq, {xy, rhs});
  // The only row posted as Geq. Its sign is flipped when presented, so its Jacobian row is (-1, 1)
  // and at (1.5, -0.25) it reads -0.25 - 1.5 = -1.75.
  const auto ge = b.add(N::Geq, {x, y});
  b.constraint(eq);
  b.constraint(le);
  b.constraint(ge);
  b.objective(f, minimize);
  if (nodes != nullptr) *nodes = {x, y, f};
  return b.build();
}

void expectMatrix(const Matrix& actual, const Matrix& expected) {
  // A fatal assertion leaves only this helper, not the test that called it. It is needed here
  // because the loops below index both matrices with the expected sizes.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(actual[i].size(), expected[i].size());
    for (std::size_t j = 0; j < expected[i].size(); ++j) {
      EXPECT_DOUBLE_EQ(actual[i][j], expected[i][j]) << "entry (" << i << ", " << j << ")";
    }
  }
}

TEST(IpmDffModel, AnswersTheConstantQueriesAndTheSizes) {
  ModelFixture m(mixedGraph(true));
  // The factory answers null for a graph it refuses, so this has to be fatal: the next line
  // dereferences the pointer.
  ASSERT_NE(m.model, nullptr);
  const IpmDffModel& model = *m.model;
  EXPECT_TRUE(model.isDff());
  EXPECT_FALSE(model.isFactored());
  EXPECT_TRUE(model.isExact());
  EXPECT_FALSE(model.isRelaxation());
  EXPECT_FALSE(model.hasIntegers());
  EXPECT_EQ(model.size(), static_cast<std::int64_t>(m.dff->nbNodes + m.dff->operands.size()));
  EXPECT_EQ(model.nbVariables(), 2);
  EXPECT_EQ(model.nbEqualities(), 1);
  EXPECT_EQ(model.nbInequalities(), 2);
  // Counts the inequality rows alone; the single equality is reported separately and the variable
  // bounds are in neither figure.
  EXPECT_EQ(model.constraintSize(), 2);
  EXPECT_EQ(model.objectiveLowerBound(), 0.0);
  EXPECT_EQ(model.objectiveUpperBound(), 0.0);
  EXPECT_EQ(model.lowerBounds(), (std::vector<double>{0.0, -kInf}));
  EXPECT_EQ(model.upperBounds(), (std::vector<double>{4.0, 2.0}));
  // x y <= 2 is not convex.
  EXPECT_FALSE(model.isConvex());
  EXPECT_FALSE(model.isConvexQcqp());
  EXPECT_FALSE(model.isConvexQp());
}

// Maximising is presented as minimising -f: the value, the gradient and the objective's part of
// the Hessian change sign, while the rows and their Jacobian stay as they are. With f = x^2 + 3y
// at (1.5, -0.25), f is 2.25 - 0.75 = 1.5 and the gradient is (2 * 1.5, 3) = (3, 3).
TEST(IpmDffModel, PresentsValuesRowsAndDerivativesInTheMinimisingOrientation) {
  struct Case {
    bool minimize;
    double f;
    std::vector<double> gradient;
    Matrix hessian;
  };
  // At (1.5, -0.25) with multipliers (0.7, 2, 5): x y <= 2 adds 2 at (x, y).
  const std::vector<Case> cases = {
      {true, 1.5, {3.0, 3.0}, {{2.0, 2.0}, {2.0, 0.0}}},
      {false, -1.5, {-3.0, -3.0}, {{-2.0, 2.0}, {2.0, 0.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minimize ? "minimised" : "maximised");
    ModelFixture m(mixedGraph(c.minimize));
    ASSERT_NE(m.model, nullptr);
    const std::vector<double> x = {1.5, -0.25};
    EXPECT_DOUBLE_EQ(m.objective(x), c.f);
    const std::vector<double> rows = m.rows(x);
    // One equality, two inequalities, two lower-bound and two upper-bound entries, seven in all,
    // stored in that order.
    IpmMultipliersVector both(1, 2, 2, 2);
    double f = 0.0;
    m.model->evaluate(m.point(x), &both, &f);
    // Exact comparison on purpose: the combined call must give the same bits as the separate
    // queries, not merely close figures.
    EXPECT_EQ(f, m.objective(x));
    EXPECT_EQ(both.values(), rows);
    // Every row is presented as a quantity compared with zero. In order: x + y - 3, x y - 2 =
    // -0.375 - 2, y - x, then lower bound minus variable (0 - 1.5, and -inf for the unbounded y),
    // then variable minus upper bound (1.5 - 4 and -0.25 - 2).
    const std::vector<double> expectedRows = {-1.75, -2.375, -1.75, -1.5, -kInf, -2.5, -2.25};
    ASSERT_EQ(rows.size(), expectedRows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_DOUBLE_EQ(rows[k], expectedRows[k]) << "row " << k;
    EXPECT_EQ(m.gradient(x), c.gradient);
    expectMatrix(m.jacobian(x), {{1.0, 1.0}, {-0.25, 1.5}, {-1.0, 1.0}});
    // The multipliers 0.7 and 5 belong to linear rows, which have no second derivatives, so only
    // the 2 on x y <= 2 shows up in the result.
    expectMatrix(m.hessian(x, {0.7, 2.0, 5.0}), c.hessian);
  }
}

TEST(IpmDffModel, JacobianAndHessianCarryTheirDimensionsAndOneTriangle) {
  ModelFixture m(mixedGraph(true));
  SparseTripletMatrix j;
  // A stale entry far outside the 3 by 2 result. The call must discard what the caller left in the
  // matrix, or row 9 would fail the range check below.
  j.add(9, 9, 9.0);
  m.model->jacobian(m.point({1.0, 1.0}), &j);
  EXPECT_EQ(j.nbRows, 3);
  EXPECT_EQ(j.nbCols, 2);
  for (std::size_t k = 0; k < j.entryCount(); ++k) EXPECT_LT(j.rows[k], 3);
  SparseTripletMatrix h;
  h.add(9, 9, 9.0);
  m.model->lagrangianHessian(m.point({1.0, 1.0}), m.multipliers({0.0, 1.0, 0.0}), &h);
  EXPECT_EQ(h.nbRows, 2);
  EXPECT_EQ(h.nbCols, 2);
  // The count also proves that the stale (9, 9) entry is gone. The objective gives (x, x) and the
  // multiplier 1 on the product row gives (x, y); a solver reading this matrix must mirror the
  // upper triangle itself.
  ASSERT_EQ(h.entryCount(), 2u);  // x^2 and x y, no mirrored copy
  for (std::size_t k = 0; k < h.entryCount(); ++k) EXPECT_LE(h.rows[k], h.cols[k]);
}

// The objective is read back from the solution's value array. Planting 99 there therefore tells a
// reused evaluation, which returns 99, from a fresh one, which overwrites it with 1.5^2 = 2.25.
TEST(IpmDffModel, SamePointIsNotEvaluatedAgainButASignedZeroIs) {
  MixedNodes nodes{};
  ModelFixture m(mixedGraph(true, &nodes));
  std::vector<double>& values = m.solution->values;
  EXPECT_DOUBLE_EQ(m.objective({1.5, 0.0}), 2.25);
  values[nodes.objective] = 99.0;
  EXPECT_EQ(m.objective({1.5, 0.0}), 99.0);  // cached point: no evaluation
  EXPECT_DOUBLE_EQ(m.objective({1.5, -0.0}), 2.25);  // -0.0 is another point
  EXPECT_DOUBLE_EQ(m.objective({1.5, 0.0}), 2.25);
}

// The reverse sweep leaves 1.0 as the adjoint of the objective node. Zeroing the adjoints and
// asking again at the same point shows that the gradient comes from a kept result: the numbers are
// right although the adjoints stay zero. A signed zero counts as a new point and brings the sweep
// back.
TEST(IpmDffModel, SamePointIsNotDifferentiatedAgain) {
  MixedNodes nodes{};
  ModelFixture m(mixedGraph(true, &nodes));
  std::vector<double>& adjoints = m.solution->adjoints;
  EXPECT_EQ(m.gradient({1.0, 0.0}), (std::vector<double>{2.0, 3.0}));
  EXPECT_EQ(adjoints[nodes.objective], 1.0);
  std::fill(adjoints.begin(), adjoints.end(), 0.0);
  EXPECT_EQ(m.gradient({1.0, 0.0}), (std::vector<double>{2.0, 3.0}));
  EXPECT_EQ(adjoints[nodes.objective], 0.0);  // no sweep ran
  EXPECT_EQ(m.gradient({1.0, -0.0}), (std::vector<double>{2.0, 3.0}));
  EXPECT_EQ(adjoints[nodes.objective], 1.0);
}

TEST(IpmDffModel, SecondOrderFormsAreRefreshedOncePerPoint) {
  MixedNodes nodes{};
  ModelFixture m(mixedGraph(true, &nodes));
  std::vector<double>& values = m.solution->values;
  // At (2, 0) the product row has the derivatives (y, x) = (0, 2); the other two rows are linear,
  // so they are the same at any point.
  const Matrix atPoint = {{1.0, 1.0}, {0.0, 2.0}, {-1.0, 1.0}};
  expectMatrix(m.jacobian({2.0, 0.0}), atPoint);
  values[nodes.x] = 100.0;
  values[nodes.y] = 100.0;
  expectMatrix(m.jacobian({2.0, 0.0}), atPoint);  // the forms were kept
  // Setting -0.0 evaluates again; the refresh at that point then reads the
  // values written afterwards.
  EXPECT_DOUBLE_EQ(m.objective({2.0, -0.0}), 4.0);
  values[nodes.x] = 100.0;
  values[nodes.y] = 100.0;
  expectMatrix(m.jacobian({2.0, -0.0}), {{1.0, 1.0}, {100.0, 100.0}, {-1.0, 1.0}});
  // Returning to 0.0 is again a change of point, so the evaluation overwrites the planted 100s
  // with 2 and 0 before the forms are refreshed.
  expectMatrix(m.jacobian({2.0, 0.0}), atPoint);
}

// A call with a null output must return before it touches the remembered point. Had one of them
// moved the model to (3, 3), the last query would evaluate (1, 1) afresh and give 1 + 3 = 4
// instead of the planted 99.
TEST(IpmDffModel, NullOutputsDoNothing) {
  MixedNodes nodes{};
  ModelFixture m(mixedGraph(true, &nodes));
  EXPECT_DOUBLE_EQ(m.objective({1.0, 1.0}), 4.0);
  m.solution->values[nodes.objective] = 99.0;
  IpmModel& model = *m.model;
  model.objectiveValue(m.point({3.0, 3.0}), nullptr);
  model.constraintValues(m.point({3.0, 3.0}), nullptr);
  model.evaluate(m.point({3.0, 3.0}), nullptr, nullptr);
  model.objectiveGradient(m.point({3.0, 3.0}), nullptr);
  model.jacobian(m.point({3.0, 3.0}), nullptr);
  model.lagrangianHessian(m.point({3.0, 3.0}), m.multipliers({1, 1, 1}), nullptr);
  EXPECT_EQ(m.objective({1.0, 1.0}), 99.0);  // still the point evaluated first
}

TEST(IpmDffModel, RefusesVectorsOfTheWrongSize) {
  ModelFixture m(mixedGraph(true));
  IpmModel& model = *m.model;
  double f = 0;
  try {
    // Sizes are checked before anything is evaluated, and a mismatch throws std::invalid_argument.
    // The messages are compared word for word, so rewording one in the model breaks this test.
    model.objectiveValue(IpmDecisionsVector(3), &f);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "A point of an interior-point DFF model has 2 entries, not 3.");
  }
  // One upper-bound entry short: 1 + 2 + 2 + 1 = 6, where two variables need 7.
  IpmMultipliersVector shortRows(1, 2, 2, 1);
  try {
    model.constraintValues(m.point({1, 1}), &shortRows);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The constraint values of an interior-point DFF model have 7 entries, not 6.");
  }
  try {
    // The multipliers have the wrong size here, but the null output makes the call return before
    // that check. The same vector with a real output must throw, as tested next.
    model.lagrangianHessian(m.point({1, 1}), IpmMultipliersVector(1, 1), nullptr);
  } catch (...) {
    ADD_FAILURE() << "a null output is not checked";
  }
  SparseTripletMatrix h;
  try {
    model.lagrangianHessian(m.point({1, 1}), IpmMultipliersVector(1, 1), &h);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The multipliers of an interior-point DFF model need 1 equality and 2 inequality entries.");
  }
}

// The model keeps its own copy of the bounds. Changing the graph's lower and upper arrays has no
// effect on the bounds it reports until refreshBounds is called, so a caller that tightens bounds
// must call it before the next query.
TEST(IpmDffModel, BoundsAreRefreshedOnlyOnRequest) {
  MixedNodes nodes{};
  ModelFixture m(mixedGraph(true, &nodes));
  m.dff->lower[nodes.x] = 1.0;
  m.dff->upper[nodes.y] = 7.0;
  EXPECT_EQ(m.model->lowerBounds()[0], 0.0);
  m.model->refreshBounds();
  EXPECT_EQ(m.model->lowerBounds(), (std::vector<double>{1.0, -kInf}));
  EXPECT_EQ(m.model->upperBounds(), (std::vector<double>{4.0, 7.0}));
  // Index 6 is the last row, the upper bound of y: it follows one equality, two inequalities, two
  // lower bounds and the upper bound of x. With the refreshed bound it reads 3 - 7 = -4.
  EXPECT_EQ(m.rows({2.0, 3.0})[6], 3.0 - 7.0);
  // The lower bound of x is already 1 from above, so this closes its interval to [1, 1] and makes
  // x a fixed variable; y keeps the open range [-inf, 7] and has no fixed value.
  m.dff->upper[nodes.x] = 1.0;
  m.model->refreshBounds();
  EXPECT_EQ(m.model->fixedValue(0, 0.0), std::optional<double>(1.0));
  EXPECT_EQ(m.model->fixedValue(1, 0.5), std::nullopt);
}

// --- The factory.

std::unique_ptr<LightDff> twoObjectiveGraph() {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 1);
  const auto y = b.floatVar(0, 1);
  b.objective(x, true);
  b.objective(y, false);
  return b.build();
}

std::unique_ptr<LightDff> graphWithExternalFunction() {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 1);
  const auto ext = b.add(N::Ext);
  b.objective(x, true);
  auto d = b.build();
  // The entry is default-constructed and nothing calls the node. Its mere presence is enough for
  // mode 1 to refuse the graph, while mode 0 accepts it.
  d->externalFunctions[ext] = ExternalFunctionEntry{};
  return d;
}

TEST(IpmDffModel, ModeZeroPresentsExternalCallsToFirstOrder) {
  // min x sin(y) through an external function, with x sin(y) <= 1 as a row.
  DffTestBuilder b;
  const auto x = b.floatVar(-2, 2);
  const auto y = b.floatVar(-2, 2);
  const auto ext = b.add(N::Ext);
  // The entry holds two callbacks, one for the value and one that fills the gradient, one slot per
  // argument in call order.
  b.dff().externalFunctions.emplace(
      ext, ExternalFunctionEntry{[](const std::vector<double>& a) { return a[0] * std::sin(a[1]); },
                                 [](const std::vector<double>& a, std::vector<double>& g) {
                                   g[0] = std::sin(a[1]);
                                   g[1] = a[0] * std::cos(a[1]);
                                 }});
  // The same call node serves as objective and as left side of the row, so the row's Jacobian must
  // equal the objective's gradient; the constant 1 drops out.
  const auto call = b.add(N::ExtCall, {ext, x, y});
  b.constraint(b.add(N::Leq, {call, b.constant(1.0)}));
  b.objective(call, true);
  ModelFixture m(b.build(), 0);
  ASSERT_NE(m.model, nullptr);
  EXPECT_FALSE(m.model->isConvex());
  const std::vector<double> p = {1.5, 0.5};
  EXPECT_DOUBLE_EQ(m.objective(p), 1.5 * std::sin(0.5));
  const std::vector<double> g = m.gradient(p);
  EXPECT_DOUBLE_EQ(g[0], std::sin(0.5));
  EXPECT_DOUBLE_EQ(g[1], 1.5 * std::cos(0.5));
  expectMatrix(m.jacobian(p), {{std::sin(0.5), 1.5 * std::cos(0.5)}});
  // The external function offers no second derivatives, so its share of the Hessian is zero even
  // with a multiplier of 2. The true cross derivative of x sin(y) is cos(y), about 0.88 here, so a
  // user of mode 0 must not take this matrix for exact curvature.
  expectMatrix(m.hessian(p, {2.0}), {{0.0, 0.0}, {0.0, 0.0}});
}

TEST(IpmDffModel, FactoryRefusesGraphsItCannotPresent) {
  EXPECT_EQ(ModelFixture(twoObjectiveGraph(), 0).model, nullptr);
  EXPECT_EQ(ModelFixture(twoObjectiveGraph(), 1).model, nullptr);
  EXPECT_EQ(ModelFixture(graphWithExternalFunction(), 1).model, nullptr);
  EXPECT_NE(ModelFixture(graphWithExternalFunction(), 0).model, nullptr);
  NlpParameters tiny;
  // A limit of one stored term makes the quadratization of the mixed graph abort, and the factory
  // then hands out no model at all.
  tiny.quadratizatorMaxTermsInMem = 1;
  EXPECT_EQ(ModelFixture(mixedGraph(true), 1, tiny).model, nullptr);
}

// First counts how often an undisturbed build asks whether to stop, then replays the same build
// and says stop only at the last question. If the total were 5, the replay would answer no four
// times and yes on the fifth, which falls after the construction itself has finished; the complete
// model must still be thrown away.
TEST(IpmDffModel, FactoryDiscardsAModelStoppedDuringOrRightAfterItsConstruction) {
  int calls = 0;
  DffModelContext counting{[&calls] {
    ++calls;
    return false;
  }};
  ASSERT_NE(ModelFixture(mixedGraph(true), 1, {}, counting).model, nullptr);
  // The construction's questions and the factory's last one.
  const int total = calls;
  ASSERT_GT(total, 1);
  EXPECT_EQ(ModelFixture(mixedGraph(true), 1, {}, DffModelContext{[] { return true; }}).model, nullptr);
  calls = 0;
  DffModelContext after{[&calls, total] { return ++calls >= total; }};
  EXPECT_EQ(ModelFixture(mixedGraph(true), 1, {}, after).model, nullptr);
  // Equality shows that the late stop was really asked for and that nothing was asked after it.
  EXPECT_EQ(calls, total);
}

// Uses the constructor directly, since the factory would return null here. A failed quadratization
// does not throw: the object exists, reports its result code, has empty bound vectors and leaves
// convexity without a value, which isConvex reads as false.
TEST(IpmDffModel, FailedQuadratizationLeavesNoBoundsAndNoConvexity) {
  struct Case {
    const char* name;
    std::uint64_t maxTerms;
    DffModelContext context;
    int result;
  };
  const std::vector<Case> cases = {
      {"aborted", 1, {}, NodeQuadratizator::kAborted},
      {"stopped", 50000000, DffModelContext{[] { return true; }}, NodeQuadratizator::kStopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dff = mixedGraph(true);
    DffSolution solution(*dff);
    NlpParameters params;
    params.quadratizatorMaxTermsInMem = c.maxTerms;
    IpmDffModel model(solution, params, 1, c.context);
    EXPECT_EQ(model.quadratizationResult(), c.result);
    EXPECT_TRUE(model.lowerBounds().empty());
    EXPECT_TRUE(model.upperBounds().empty());
    EXPECT_FALSE(model.machinery().convex.has_value());
    EXPECT_FALSE(model.isConvex());
    // The construction's hook is gone.
    EXPECT_TRUE(model.machinery().quadratizator.callbacks().empty());
  }
}

TEST(IpmDffModel, ConstructorRefusesAModeOtherThanZeroOrOne) {
  auto dff = mixedGraph(true);
  DffSolution solution(*dff);
  NlpParameters params;
  try {
    IpmDffModel model(solution, params, 2, {});
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The mode of an interior-point DFF model must be 0 or 1, not 2.");
  }
}

// --- Structure and convexity.

// min x^2 + y^2 over [-5, 5]^2 with the row built by `row` from the
// nodes x and y (none when it returns kDffNone).
template <class Row>
std::unique_ptr<LightDff> boxGraph(const Row& row, const std::function<std::uint64_t(DffTestBuilder&, std::uint64_t,
                                                                                    std::uint64_t)>& objective,
                                   bool minimize, bool ownConvexityProof = false) {
  DffTestBuilder b;
  const auto x = b.floatVar(-5, 5);
  const auto y = b.floatVar(-5, 5);
  // Runs before the objective is built, so the row's nodes come first in the graph. A builder that
  // returns kDffNone leaves the model without constraints.
  const std::uint64_t r = row(b, x, y);
  if (r != kDffNone) b.constraint(r);
  b.objective(objective(b, x, y), minimize);
  auto d = b.build();
  // Status 0 is what the model takes as proof of convexity supplied by the graph itself. It lets
  // exponential functions through, which the quadratic test cannot judge.
  if (ownConvexityProof) d->convexityStatus = 0;
  return d;
}

std::uint64_t square(DffTestBuilder& b, std::uint64_t v) { return b.add(N::Pow, {v, b.constant(2.0)}); }

// Builds c x^2 + c y^2, convex for a positive c and concave for a negative one, so the table can
// turn the curvature with one number.
std::uint64_t sumOfSquares(DffTestBuilder& b, std::uint64_t x, std::uint64_t y, double c) {
  return b.add(N::SSum, {square(b, x), square(b, y)}, {c, c, 0.0});
}

using Builder = std::function<std::uint64_t(DffTestBuilder&, std::uint64_t, std::uint64_t)>;

// A model counts as convex when the minimised objective is convex, <= rows are convex, >= rows are
// concave and equalities are linear, or when the graph brings its own proof. The QCQP and QP
// answers also need the quadratic forms of mode 1, so they are false in mode 0 even for the same
// convex graph; QP further asks for linear rows.
TEST(IpmDffModel, ConvexityAndStructureTable) {
  const Builder noRow = [](DffTestBuilder&, std::uint64_t, std::uint64_t) { return kDffNone; };
  const Builder linearGeq = [](DffTestBuilder& b, std::uint64_t x, std::uint64_t y) {
    return b.add(N::Geq, {b.add(N::Sum, {x, y}, {0.0}), b.constant(1.0)});
  };
  const Builder linearEq = [](DffTestBuilder& b, std::uint64_t x, std::uint64_t y) {
    return b.add(N::Eq, {b.add(N::Sum, {x, y}, {0.0}), b.constant(1.0)});
  };
  const auto comparison = [](N type, double c, double rhs) {
    // Captures by value, because the returned builder is stored in the table and runs after the
    // parameters of this call are gone.
    return Builder([type, c, rhs](DffTestBuilder& b, std::uint64_t x, std::uint64_t y) {
      return b.add(type, {sumOfSquares(b, x, y, c), b.constant(rhs)});
    });
  };
  const Builder expBelow = [](DffTestBuilder& b, std::uint64_t x, std::uint64_t) {
    return b.add(N::Leq, {b.add(N::Exp, {x}), b.constant(2.0)});
  };
  const auto objectiveSquares = [](double c) {
    return Builder([c](DffTestBuilder& b, std::uint64_t x, std::uint64_t y) { return sumOfSquares(b, x, y, c); });
  };
  const Builder bilinear = [](DffTestBuilder& b, std::uint64_t x, std::uint64_t y) {
    return b.add(N::Prod, {x, y}, {1.0});
  };
  const Builder linear = [](DffTestBuilder& b, std::uint64_t x, std::uint64_t y) {
    return b.add(N::Sum, {x, y}, {0.0});
  };
  const Builder exponential = [](DffTestBuilder& b, std::uint64_t x, std::uint64_t) { return b.add(N::Exp, {x}); };

  struct Case {
    const char* name;
    Builder row;
    Builder objective;
    bool minimize;
    int mode;
    bool ownProof;
    bool convex;
    bool qcqp;
    bool qp;
  };
  // The functions are judged, not the set they describe. -(x^2 + y^2) <= 1 holds everywhere yet
  // counts as non-convex, since its left side is concave, whereas -(x^2 + y^2) >= -1 is the unit
  // disc and passes. An exponential row is refused until the graph claims convexity, and then
  // still is no QCQP.
  const std::vector<Case> cases = {
      {"convex QP", linearGeq, objectiveSquares(1), true, 1, false, true, true, true},
      {"convex QP in mode 0", linearGeq, objectiveSquares(1), true, 0, false, true, false, false},
      {"concave objective minimised", linearGeq, objectiveSquares(-1), true, 1, false, false, false, false},
      {"concave objective maximised", linearGeq, objectiveSquares(-1), false, 1, false, true, true, true},
      {"convex objective maximised", noRow, objectiveSquares(1), false, 1, false, false, false, false},
      {"indefinite objective", linearGeq, bilinear, true, 1, false, false, false, false},
      {"linear equality", linearEq, objectiveSquares(1), true, 1, false, true, true, true},
      {"quadratic equality", comparison(N::Eq, 1, 1), linear, true, 1, false, false, false, false},
      {"convex Leq row", comparison(N::Leq, 1, 1), linear, true, 1, false, true, true, false},
      {"convex Lt row", comparison(N::Lt, 1, 1), linear, true, 1, false, true, true, false},
      {"concave Leq row", comparison(N::Leq, -1, 1), linear, true, 1, false, false, false, false},
      {"concave Geq row", comparison(N::Geq, -1, -1), linear, true, 1, false, true, true, false},
      {"convex Geq row", comparison(N::Geq, 1, 1), linear, true, 1, false, false, false, false},
      {"convex Gt row", comparison(N::Gt, 1, 1), linear, true, 1, false, false, false, false},
      {"convex QCQP in mode 0", comparison(N::Leq, 1, 1), linear, true, 0, false, true, false, false},
      {"exponential row", expBelow, linear, true, 1, false, false, false, false},
      {"exponential row, graph proven convex", expBelow, linear, true, 1, true, true, false, false},
      {"exponential objective, graph proven convex", linearGeq, exponential, true, 1, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelFixture m(boxGraph(c.row, c.objective, c.minimize, c.ownProof), c.mode);
    ASSERT_NE(m.model, nullptr);
    EXPECT_EQ(m.model->isConvex(), c.convex);
    EXPECT_EQ(m.model->isConvexQcqp(), c.qcqp);
    EXPECT_EQ(m.model->isConvexQp(), c.qp);
    EXPECT_EQ(m.model->structureSwitch(), c.mode == 0);
  }
}

// This is the convex QP of the table above with the computation switched off. The answer is stored
// as a definite no, unlike the missing value after a failed quadratization, and with it the dual
// bound falls back to minus infinity.
TEST(IpmDffModel, ConvexityIsNotComputedWhenSwitchedOff) {
  const Builder linearGeq = [](DffTestBuilder& b, std::uint64_t x, std::uint64_t y) {
    return b.add(N::Geq, {b.add(N::Sum, {x, y}, {0.0}), b.constant(1.0)});
  };
  NlpParameters off;
  off.nlpComputeConvexity = false;
  const auto squares = [](DffTestBuilder& b, std::uint64_t x, std::uint64_t y) { return sumOfSquares(b, x, y, 1); };
  ModelFixture m(boxGraph(linearGeq, squares, true), 1, off);
  ASSERT_NE(m.model, nullptr);
  ASSERT_TRUE(m.model->machinery().convex.has_value());
  EXPECT_FALSE(m.model->isConvex());
  EXPECT_FALSE(m.model->isConvexQp());
  EXPECT_EQ(m.dualBound({0.5, 0.5}, {0.0, 1.0}), -kInf);
}

// With linearOnly set, a quadratic objective or row is enough to fail the test although it is
// convex. Clearing the flag on the same quadratization makes the three cases pass, so the flag
// alone decides.
TEST(IpmDffModel, StrictModeAsksForLinearFunctions) {
  struct Case {
    const char* name;
    bool quadraticObjective;
    bool quadraticRow;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"linear", false, false, true},
      {"quadratic objective", true, false, false},
      {"quadratic row", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DffTestBuilder b;
    const auto x = b.floatVar(-1, 1);
    const auto y = b.floatVar(-1, 1);
    const auto left = c.quadraticRow ? sumOfSquares(b, x, y, 1) : b.add(N::Sum, {x, y}, {0.0});
    b.constraint(b.add(N::Leq, {left, b.constant(1.0)}));
    b.objective(c.quadraticObjective ? sumOfSquares(b, x, y, 1) : b.add(N::SSum, {x, y}, {1.0, -2.0, 0.0}), true);
    auto dff = b.build();
    DffSolution solution(*dff);
    NlpParameters params;
    NodeQuadratizator q(solution, params);
    q.linearOnly = 1;
    ASSERT_EQ(q.quadratize(), NodeQuadratizator::kDone);
    EXPECT_EQ(convexityTest(q, 1e-10, {}), c.expected);
    q.linearOnly = 0;
    EXPECT_TRUE(convexityTest(q, 1e-10, {}));
    // An interrupted test must answer no, since an unfinished check proves nothing and a false yes
    // would allow invalid bounds.
    EXPECT_FALSE(convexityTest(q, 1e-10, DffModelContext{[] { return true; }}));
  }
}

// A term {i, j, c} stands for c xi xj, so an off-diagonal matrix entry is c / 2. The form x^2 +
// 3xy + 3y^2 has the matrix (1, 1.5; 1.5, 3): row 0 is not dominant, since 1 < 1.5, but the
// determinant 3 - 2.25 is positive. With 1 as the last coefficient it is 1 - 2.25, and the form is
// indefinite.
TEST(IpmDffModel, QuadraticFormTestTable) {
  using Q = QuadraticExpression::QuadraticTerm;
  struct Case {
    const char* name;
    std::vector<Q> terms;
    std::uint64_t n;
    bool concave;
    double tolerance;
    bool expected;
  };
  const std::vector<Q> psdNotDominant = {{0, 0, 1}, {0, 1, 3}, {1, 1, 3}};
  const std::vector<Q> indefinite2 = {{0, 0, 1}, {0, 1, 3}, {1, 1, 1}};
  // Every 2x2 minor is 0.19 but the determinant is negative.
  const std::vector<Q> indefiniteMinorsPass = {{0, 0, 1}, {1, 1, 1}, {2, 2, 1},
                                               {0, 1, 1.8}, {0, 2, 1.8}, {1, 2, -1.8}};
  // (x0 + x1 + x2)^2: singular, semidefinite.
  const std::vector<Q> rankOne = {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {0, 1, 2}, {0, 2, 2}, {1, 2, 2}};
  // Takes its argument by value, so the original list stays usable in the other cases.
  const auto negated = [](std::vector<Q> t) {
    for (Q& q : t) q.coefficient = -q.coefficient;
    return t;
  };
  // The same terms appear with a small and a large variable count, to cover dense and sparse forms
  // alike. The tolerance decides on -1e-4: rejected at 1e-10, ignored at 1e-3. In the last case
  // the two halves 1.5 must be added to 3 whatever their index order; taken singly, the minor 1 -
  // 0.75^2 would be positive and the form would pass.
  const std::vector<Case> cases = {
      {"empty", {}, 2, false, 1e-10, true},
      {"no variables", indefinite2, 0, false, 1e-10, true},
      {"dominant diagonal", {{0, 0, 2}, {0, 1, 1}, {1, 1, 2}}, 2, false, 1e-10, true},
      {"dominant negative diagonal", {{0, 0, -2}, {0, 1, 1}, {1, 1, -2}}, 2, true, 1e-10, true},
      {"dense semidefinite, not dominant", psdNotDominant, 2, false, 1e-10, true},
      {"sparse semidefinite, not dominant", psdNotDominant, 10, false, 1e-10, true},
      {"dense indefinite minor", indefinite2, 2, false, 1e-10, false},
      {"sparse indefinite minor", indefinite2, 10, false, 1e-10, false},
      {"minors pass, indefinite", indefiniteMinorsPass, 3, false, 1e-10, false},
      {"minors pass, indefinite, sparse", indefiniteMinorsPass, 30, false, 1e-10, false},
      {"rank one", rankOne, 3, false, 1e-10, true},
      {"rank one as concave", rankOne, 3, true, 1e-10, false},
      {"negated rank one as concave", negated(rankOne), 3, true, 1e-10, true},
      {"negated rank one as convex", negated(rankOne), 3, false, 1e-10, false},
      {"negated indefinite as concave", negated(indefiniteMinorsPass), 3, true, 1e-10, false},
      {"negative diagonal", {{0, 0, 1}, {1, 1, -1e-4}}, 2, false, 1e-10, false},
      {"negligible negative diagonal", {{0, 0, 1}, {1, 1, -1e-4}}, 2, false, 1e-3, true},
      {"repeated terms summed", {{0, 0, 1}, {1, 0, 1.5}, {0, 1, 1.5}, {1, 1, 1}}, 2, false, 1e-10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuadraticExpression form;
    form.quadraticTerms = c.terms;
    EXPECT_EQ(quadraticFormIsConvex(form, c.n, c.concave, c.tolerance, {}), c.expected);
  }
}

TEST(IpmDffModel, HessianTermsDoubleTheDiagonal) {
  QuadraticExpression form;
  form.quadraticTerms = {{0, 0, 1.5}, {0, 2, -4.0}, {1, 1, 0.25}};
  SparseTripletMatrix out;
  out.add(7, 7, 1.0);
  // Appends without clearing, so the caller's entry at (7, 7) stays in front. Second derivatives
  // double squares only: 2 * 1.5 * -2 = -6 on the diagonal, but -4 * -2 = 8 for the mixed term,
  // which is written once.
  appendHessianTerms(form, -2.0, out);
  EXPECT_EQ(out.rows, (std::vector<std::int32_t>{7, 0, 0, 1}));
  EXPECT_EQ(out.cols, (std::vector<std::int32_t>{7, 0, 2, 1}));
  EXPECT_EQ(out.values, (std::vector<double>{1.0, -6.0, 8.0, -1.0}));
}

// Comparing with == would fail both ways: it takes 0.0 and -0.0 for the same point, though they
// can evaluate differently (1/x for instance), and it never matches a NaN with itself, so such a
// point would be evaluated again at each query.
TEST(IpmDffModel, PointCacheComparesBytes) {
  DffPointCache cache;
  const double a[2] = {0.0, std::numeric_limits<double>::quiet_NaN()};
  const double b[2] = {-0.0, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_FALSE(cache.engaged());
  EXPECT_FALSE(cache.hits(a, 2));
  cache.store(a, 2);
  EXPECT_TRUE(cache.engaged());
  EXPECT_TRUE(cache.hits(a, 2));  // the same NaN bits
  EXPECT_FALSE(cache.hits(b, 2));
  // The length is part of the key; a prefix of the stored point is no hit.
  EXPECT_FALSE(cache.hits(a, 1));
  cache.clear();
  EXPECT_FALSE(cache.hits(a, 2));
}

// --- The dual bound.

// min f over x in [lo, hi] with the graph made by `objective` of x.
std::unique_ptr<LightDff> oneVariableGraph(double lo, double hi,
                                           const std::function<std::uint64_t(DffTestBuilder&, std::uint64_t)>& f) {
  DffTestBuilder b;
  const auto x = b.floatVar(lo, hi);
  b.objective(f(b, x), true);
  return b.build();
}

// A tangent lies below a function only if the function is convex. For -x^2 on [-1, 1] the slope at
// 0 is zero, so the bound formula would claim 0 although the minimum is -1; minus infinity is the
// only honest answer.
TEST(IpmDffModel, DualBoundOfANonConvexModelIsMinusInfinity) {
  ModelFixture m(mixedGraph(true));
  EXPECT_FALSE(m.model->isConvex());
  EXPECT_EQ(m.dualBound({1.5, 1.5}, {0.0, 0.0, 0.0}), -kInf);
  EXPECT_EQ(m.infeasibilityBound({1.5, 1.5}, {0.0, 0.0, 0.0}), -kInf);
  ModelFixture concave(oneVariableGraph(-1, 1, [](DffTestBuilder& b, std::uint64_t x) {
    return b.add(N::SSum, {square(b, x)}, {-1.0, 0.0});
  }));
  EXPECT_FALSE(concave.model->isConvex());
  EXPECT_EQ(concave.dualBound({0.0}, {}), -kInf);
}

// The tangent at any point of the box bounds a convex function from below, and its minimum over
// the box is found variable by variable. Inside, at 0.5, the value is 0.25 and the slope 1, so the
// lower bound -1 gives 0.25 - 1.5 = -1.25, below the true minimum 0.
TEST(IpmDffModel, DualBoundClipsThePointAndMinimisesOverTheBox) {
  struct Case {
    const char* name;
    double lo;
    double hi;
    double x;
    double expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // min x^2: at the clipped point c the bound is c^2 + 2c (b - c), b the
  // bound the slope points to.
  const std::vector<Case> cases = {
      {"inside", -1, 2, 0.5, 0.25 + 1.0 * (-1 - 0.5)},
      {"above", -1, 2, 5.0, 4.0 + 4.0 * (-1 - 2)},
      {"NaN takes the upper bound", -1, 2, nan, 4.0 + 4.0 * (-1 - 2)},
      {"below", -1, 2, -3.0, 1.0 - 2.0 * (2 + 1)},
      {"at the optimum", -1, 2, 0.0, 0.0},
      {"at the optimum, no bounds", -kInf, kInf, 0.0, 0.0},
      {"slope without the bound it needs", -kInf, 2, 0.5, -kInf},
      {"negative slope without upper bound", -1, kInf, -0.5, -kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelFixture m(oneVariableGraph(c.lo, c.hi, [](DffTestBuilder& b, std::uint64_t x) { return square(b, x); }));
    ASSERT_TRUE(m.model->isConvex());
    EXPECT_DOUBLE_EQ(m.dualBound({c.x}, {}), c.expected);
  }
}

TEST(IpmDffModel, DualBoundIgnoresVariablesWithoutSlope) {
  // min (x - 1)^2 + y, x free, y >= 0: at (1, 0.5) only y has a slope.
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto y = b.floatVar(0, kInf);
  const auto shifted = b.add(N::Sum, {x}, {-1.0});
  b.objective(b.add(N::Sum, {square(b, shifted), y}, {0.0}), true);
  ModelFixture m(b.build());
  ASSERT_TRUE(m.model->isConvex());
  // The value is 0 + 0.5 and y can fall by 0.5 to its lower bound at slope 1, which gives 0.5 -
  // 0.5 = 0, the true optimum. The free x adds nothing because its slope 2 (1 - 1) is zero.
  EXPECT_DOUBLE_EQ(m.dualBound({1.0, 0.5}, {}), 0.0);
  EXPECT_EQ(m.dualBound({2.0, 0.5}, {}), -kInf);  // x has a slope and no bounds
}

TEST(IpmDffModel, InfeasibilityBoundCertifiesAnEmptyRegion) {
  // x^2 <= 1 and x = 3 over [-10, 10]: with mu = 1 and lambda = -6 the
  // Lagrangian x^2 - 1 - 6 (x - 3) has minimum 8 at x = 3.
  DffTestBuilder b;
  const auto x = b.floatVar(-10, 10);
  b.constraint(b.add(N::Eq, {x, b.constant(3.0)}));
  b.constraint(b.add(N::Leq, {square(b, x), b.constant(1.0)}));
  b.objective(x, true);
  ModelFixture m(b.build());
  ASSERT_TRUE(m.model->isConvex());
  // The objective plays no part in this bound. A positive minimum means that no point of the box
  // meets both rows, because at a feasible point the equality term vanishes and the inequality
  // term is at most zero. The slope 2 * 3 - 6 is zero, so the box adds nothing to 9 - 1 = 8.
  EXPECT_DOUBLE_EQ(m.infeasibilityBound({3.0}, {-6.0, 1.0}), 8.0);
  // The inequality multiplier counts by its magnitude.
  EXPECT_DOUBLE_EQ(m.infeasibilityBound({3.0}, {-6.0, -1.0}), 8.0);
  // With the objective x (slope 1 at x = 3, lower bound -10): 3 + 8 - 13.
  EXPECT_DOUBLE_EQ(m.dualBound({3.0}, {-6.0, 1.0}), -2.0);
}

TEST(IpmDffModel, NonFiniteValuesPassThroughButGiveNoBound) {
  // min -log(x) on [-1, 1], taken as proven convex: at -0.5 the value is NaN.
  auto dff = oneVariableGraph(-1, 1, [](DffTestBuilder& b, std::uint64_t x) {
    return b.add(N::SSum, {b.add(N::Log, {x})}, {-1.0, 0.0});
  });
  dff->convexityStatus = 0;
  ModelFixture m(std::move(dff));
  ASSERT_NE(m.model, nullptr);
  ASSERT_TRUE(m.model->isConvex());
  // The objective query passes the NaN on to the solver, while the bound must turn it into minus
  // infinity, as a NaN would slip through the comparisons that use bounds.
  EXPECT_TRUE(std::isnan(m.objective({-0.5})));
  EXPECT_EQ(m.dualBound({-0.5}, {}), -kInf);
  // At 0.5: -log(0.5) + (-2) (1 - 0.5).
  EXPECT_NEAR(m.dualBound({0.5}, {}), -std::log(0.5) - 1.0, 1e-15);
}

TEST(IpmDffModel, NoBoundFromFormsAQuadratizationAbortDropped) {
  ModelFixture m(oneVariableGraph(-1, 2, [](DffTestBuilder& b, std::uint64_t x) { return square(b, x); }));
  ASSERT_TRUE(m.model->isConvex());
  // Computed once before the abort, so that the check at 0.5 further down also covers a point
  // whose bound was already known.
  EXPECT_DOUBLE_EQ(m.dualBound({0.5}, {}), -1.25);
  // Empty forms would read as a zero slope and claim f(0.7) = 0.49 > 0, the
  // optimum.
  m.model->machinery().quadratizator.abort();
  EXPECT_EQ(m.dualBound({0.7}, {}), -kInf);
  // The earlier -1.25 must not come back: once the forms are dropped, no bound is given even at a
  // point used before.
  EXPECT_EQ(m.dualBound({0.5}, {}), -kInf);
}

// min 0.1 x + 0.2 y + 0.3 z + x^2 + y^2 + z^2 over [-1, 1]^3, whose value at
// thirds depends on the rounding mode.
std::unique_ptr<LightDff> roundingSensitiveGraph() {
  DffTestBuilder b;
  const auto x = b.floatVar(-1, 1);
  const auto y = b.floatVar(-1, 1);
  const auto z = b.floatVar(-1, 1);
  b.objective(b.add(N::SSum, {x, y, z, square(b, x), square(b, y), square(b, z)}, {0.1, 0.2, 0.3, 1, 1, 1, 0.0}),
              true);
  return b.build();
}

TEST(IpmDffModel, DualBoundRoundsToNearestWhateverTheCallersMode) {
  const std::vector<double> x = {1.0 / 3, -2.0 / 3, 0.1};
  ModelFixture reference(roundingSensitiveGraph());
  ASSERT_TRUE(reference.model->isConvex());
  // Taken in the default rounding mode, before any guard is active; the point lies inside the box,
  // so clipping does not alter it.
  const double nearest = reference.dualBound(x, {});
  for (const std::uint32_t mode : {RoundingModeGuard::kUpward, RoundingModeGuard::kDownward,
                                   RoundingModeGuard::kTowardZero}) {
    SCOPED_TRACE(mode);
    ModelFixture m(roundingSensitiveGraph());
    // A second model for the plain evaluation, because a model remembers its last point: asking
    // the first one for the objective after its bound could return figures computed in the bound's
    // own rounding mode.
    ModelFixture plain(roundingSensitiveGraph());
    double bound = 0.0;
    double directed = 0.0;
    {
      // The guard covers only the two calls and restores the previous mode at the end of the
      // block, so the graphs are built and the results compared under normal rounding.
      RoundingModeGuard callers(mode);
      const int before = std::fegetround();
      bound = m.dualBound(x, {});
      EXPECT_EQ(std::fegetround(), before);  // the caller's mode is back
      directed = plain.objective(x);
    }
    EXPECT_EQ(bound, nearest);
    // The figures do depend on the mode: the plain evaluation differs.
    EXPECT_NE(directed, reference.objective(x));
  }
}

}  // namespace ipm_dff_model_test
}  // namespace vorlan
