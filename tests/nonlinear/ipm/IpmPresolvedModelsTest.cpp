// The presolved interior-point models against their source models: the
// reduction (fixed variables removed, huge bounds made infinite, the
// full-layout maps), evaluation in the reduced and scaled space against the
// source at the postsolved point on random points (fixed seeds), the
// round trips of the maps, the unscale operations, the finite-difference
// derivative checks, and convex QPs solved through the engine on the
// presolved model of a DFF against Ipopt on the same instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/ipm/Ipm.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/models/IpmModel.h"
#include "nonlinear/oracles/IpoptQpOracle.h"
#include "nonlinear/oracles/RandomQp.h"
#include "../dff/DffTestBuilder.h"
#include "../models/IpmDffModelFixture.h"

namespace vorlan {
namespace ipm_presolved_models_test {

// Marks an absent bound in the fixtures, and is the value the reduction is expected to write in
// place of a bound of magnitude 1e15 or more.
constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so the tests use it as an input that must be refused and
// not as an expected value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Dense = std::vector<std::vector<double>>;

// A four-variable model with one equality and two inequalities, in closed
// form:
//   f  = w (x0^2 + x0 x1 + 2 x1^2 + exp(0.5 x2) + x2 x3 + 0.25 x3^4 + x0) + 3
//   g0 = x0 + x1 x2 + x3 - 1
//   h0 = x0^2 + x3^2 - 4
//   h1 = sin(x1) + k x2 - x3
// w and k make the objective and the last row badly scaled. gradientError
// is added to the reported df/dx1 (a wrong derivative for the checks).
class SmoothModel final : public IpmModel {
public:
  // Both vectors need four entries, one per variable, because nbVariables() returns a fixed 4. An
  // entry with equal lower and upper bound is how a test asks for a fixed variable.
  SmoothModel(std::vector<double> lower, std::vector<double> upper, double w = 1.0, double k = 2.0)
      : lower_(std::move(lower)), upper_(std::move(upper)), w_(w), k_(k) {}

  // Public and read afresh by gradient() on each call, so a test can change it while a presolved
  // model already refers to this source. It is added after the factor w, so its size does not
  // depend on w.
  double gradientError = 0.0;

  // Static, so that a test can compute the expected objective from a point and w alone. The
  // constant 3 stands outside w, but an objective factor of the presolved model multiplies it too:
  // the tests expect sigma * f with the 3 included.
  static double objective(const std::vector<double>& x, double w) {
    return w * (x[0] * x[0] + x[0] * x[1] + 2 * x[1] * x[1] + std::exp(0.5 * x[2]) + x[2] * x[3] +
                0.25 * std::pow(x[3], 4) + x[0]) +
           3.0;
  }
  // Row order is the contract for the multipliers as well: the equality first, then the two
  // inequalities. Right-hand sides are already subtracted, so a feasible point has g0 = 0 and h0,
  // h1 <= 0, and the slack of an inequality is minus its row value.
  std::vector<double> rows(const std::vector<double>& x) const {
    return {x[0] + x[1] * x[2] + x[3] - 1.0, x[0] * x[0] + x[3] * x[3] - 4.0, std::sin(x[1]) + k_ * x[2] - x[3]};
  }
  // Derivatives by hand of the objective; the quartic term, for example, gives 4 * 0.25 x3^3 =
  // x3^3. The presolved results and the finite differences are both compared with these formulas,
  // so a change to objective() has to be repeated here and in hessianDense().
  std::vector<double> gradient(const std::vector<double>& x) const {
    return {w_ * (2 * x[0] + x[1] + 1.0), w_ * (x[0] + 4 * x[1]) + gradientError,
            w_ * (0.5 * std::exp(0.5 * x[2]) + x[3]), w_ * (x[2] + std::pow(x[3], 3))};
  }
  // One line per row of rows(), one column per variable. The line of h0 vanishes when x0 = x3 = 0,
  // which gives the scaling tests a row without entries at the zero point.
  Dense jacobianDense(const std::vector<double>& x) const {
    return {{1.0, x[2], x[1], 1.0}, {2 * x[0], 0.0, 0.0, 2 * x[3]}, {0.0, std::cos(x[1]), k_, -1.0}};
  }
  // Hessian of f + y0 g0 + y1 h0 + y2 h1.
  Dense hessianDense(const std::vector<double>& x, const std::vector<double>& y) const {
    // Both triangles are filled here, so that a test can read h[i][j] in either order;
    // lagrangianHessian() passes on the upper one.
    Dense h(4, std::vector<double>(4, 0.0));
    h[0][0] = 2 * w_ + 2 * y[1];
    h[0][1] = h[1][0] = w_;
    // The second derivative of sin(x1) is -sin(x1), hence the minus sign on y2. The term k x2 - x3
    // of the same row is linear and adds nothing.
    h[1][1] = 4 * w_ - y[2] * std::sin(x[1]);
    // The product x1 x2 in g0 is the source of this entry: its mixed derivative is 1, times the
    // multiplier of the equality.
    h[1][2] = h[2][1] = y[0];
    h[2][2] = w_ * 0.25 * std::exp(0.5 * x[2]);
    h[2][3] = h[3][2] = w_;
    h[3][3] = w_ * 3 * x[3] * x[3] + 2 * y[1];
    return h;
  }

  bool isDff() const override { return false; }
  bool isFactored() const override { return false; }
  std::int64_t size() const override { return 4; }
  std::int32_t nbVariables() const override { return 4; }
  std::int32_t nbEqualities() const override { return 1; }
  std::int32_t nbInequalities() const override { return 2; }
  std::int64_t constraintSize() const override { return 4; }
  bool isExact() const override { return true; }
  bool isRelaxation() const override { return false; }
  bool isConvex() const override { return false; }
  bool hasIntegers() const override { return false; }
  const std::vector<double>& lowerBounds() const override { return lower_; }
  const std::vector<double>& upperBounds() const override { return upper_; }
  double objectiveLowerBound() const override { return 0.0; }
  double objectiveUpperBound() const override { return 0.0; }
  // Nothing to refresh: the bounds are plain members set by the constructor.
  void refreshBounds() override {}
  // Fills the three constraint rows at the front by index, so out must already have its full size,
  // and then leaves the bound rows behind them to the inherited helper.
  void constraintValues(const IpmDecisionsVector& x, IpmMultipliersVector* out) override {
    const std::vector<double> r = rows(x.values());
    for (std::size_t i = 0; i < r.size(); ++i) (*out)[i] = r[i];
    writeBoundRows(x, *out);
  }
  void objectiveValue(const IpmDecisionsVector& x, double* out) override { *out = objective(x.values(), w_); }
  // The clear comes first because add() appends to what is there. Exact zeros are skipped, so the
  // pattern can differ between points: at x = 0 the row of h0 has no triplet, while at x0 = 1 it
  // has one with value 2.
  void jacobian(const IpmDecisionsVector& x, SparseTripletMatrix* out) override {
    out->clear();
    const Dense j = jacobianDense(x.values());
    for (std::size_t r = 0; r < j.size(); ++r)
      for (std::size_t c = 0; c < 4; ++c)
        if (j[r][c] != 0.0) out->add(static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), j[r][c]);
  }
  void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector* out) override {
    const std::vector<double> g = gradient(x.values());
    for (std::size_t j = 0; j < 4; ++j) (*out)[j] = g[j];
  }
  // Takes the three row multipliers and ignores those of the bounds, since bound rows are linear
  // and have no second derivative. Columns start at c = r, so just the upper triangle is written
  // and an off-diagonal entry appears once.
  void lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& y,
                         SparseTripletMatrix* out) override {
    out->clear();
    const Dense h = hessianDense(x.values(), {y[0], y[1], y[2]});
    for (std::size_t r = 0; r < 4; ++r)
      for (std::size_t c = r; c < 4; ++c)
        if (h[r][c] != 0.0) out->add(static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), h[r][c]);
  }
  // Minus infinity is a valid lower bound for any minimisation, so this source claims nothing
  // about its optimum. The same holds for the next method.
  double dualBound(const IpmDecisionsVector&, const IpmMultipliersVector&) override { return -kInf; }
  double infeasibilityBound(const IpmDecisionsVector&, const IpmMultipliersVector&) override { return -kInf; }
  bool isConvexQcqp() const override { return false; }
  bool isConvexQp() const override { return false; }

private:
  std::vector<double> lower_, upper_;
  double w_, k_;
};

// A RandomQp behind the IpmModel interface.
class QuadraticModel final : public IpmModel {
public:
  // Takes the instance by value and keeps it, so the model does not depend on the lifetime of the
  // caller's copy.
  explicit QuadraticModel(random_qp::RandomQp qp) : qp_(std::move(qp)) {}

  // The reference points into this model and lasts as long as it does. The tests use it as the
  // ground truth, computing expected values from the raw data and not through the interface.
  const random_qp::RandomQp& qp() const { return qp_; }

  bool isDff() const override { return false; }
  bool isFactored() const override { return false; }
  std::int64_t size() const override { return qp_.n; }
  std::int32_t nbVariables() const override { return qp_.n; }
  std::int32_t nbEqualities() const override { return qp_.equalities; }
  std::int32_t nbInequalities() const override { return qp_.inequalities; }
  std::int64_t constraintSize() const override { return qp_.n; }
  bool isExact() const override { return true; }
  bool isRelaxation() const override { return false; }
  bool isConvex() const override { return true; }
  bool hasIntegers() const override { return false; }
  const std::vector<double>& lowerBounds() const override { return qp_.lower; }
  const std::vector<double>& upperBounds() const override { return qp_.upper; }
  double objectiveLowerBound() const override { return 0.0; }
  double objectiveUpperBound() const override { return 0.0; }
  void refreshBounds() override {}
  // Writes activity minus right-hand side, the same convention as SmoothModel: 0 for a satisfied
  // equality, at most 0 for a satisfied inequality.
  void constraintValues(const IpmDecisionsVector& x, IpmMultipliersVector* out) override {
    const std::vector<double> act = qp_.rowActivities(x.values());
    for (std::size_t i = 0; i < act.size(); ++i) (*out)[i] = act[i] - qp_.b[i];
    writeBoundRows(x, *out);
  }
  void objectiveValue(const IpmDecisionsVector& x, double* out) override { *out = qp_.objective(x.values()); }
  // The rows are linear, so the point is ignored and the stored matrix is copied out. Without the
  // clear a second call would double the entries when they are summed.
  void jacobian(const IpmDecisionsVector&, SparseTripletMatrix* out) override {
    out->clear();
    out->append(qp_.a, 0);
  }
  // The gradient is Q x + c. The matrix q stores one triangle, so the symmetric product is needed
  // to count an off-diagonal entry for both of its variables.
  void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector* out) override {
    std::vector<double> qx(static_cast<std::size_t>(qp_.n), 0.0);
    qp_.q.symmetricProduct(x.values(), qx);
    for (std::size_t j = 0; j < qx.size(); ++j) (*out)[j] = qx[j] + qp_.c[j];
  }
  // Neither the point nor the multipliers matter: linear rows have no curvature, and the
  // objective's is the constant Q. One triangle is written, as in SmoothModel.
  void lagrangianHessian(const IpmDecisionsVector&, const IpmMultipliersVector&, SparseTripletMatrix* out) override {
    out->clear();
    out->append(qp_.q, 0);
  }
  double dualBound(const IpmDecisionsVector&, const IpmMultipliersVector&) override { return -kInf; }
  double infeasibilityBound(const IpmDecisionsVector&, const IpmMultipliersVector&) override { return -kInf; }
  bool isConvexQcqp() const override { return true; }
  bool isConvexQp() const override { return true; }

private:
  random_qp::RandomQp qp_;
};

// Each draw advances the caller's generator. The numbers a fixed seed yields therefore depend on
// the order of the calls, and a new draw in the middle of a test shifts the ones after it.
double uniform(std::mt19937& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

// The vector type is built from a size, so the entries are copied one by one afterwards.
IpmDecisionsVector decisions(const std::vector<double>& v) {
  IpmDecisionsVector x(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) x[i] = v[i];
  return x;
}

// Works through the common base, so one helper serves decisions, slacks and multipliers. The
// vector keeps its size: it has to come from the model's make functions or be sized beforehand.
void fillRandom(IpmVector& v, std::mt19937& rng, double lo, double hi) {
  for (std::uint64_t i = 0; i < v.size(); ++i) v[i] = uniform(rng, lo, hi);
}

// Dense views of triplets (repeated positions summed; a triangle is
// mirrored when symmetric).
Dense denseOf(const SparseTripletMatrix& m, std::size_t rows, std::size_t cols, bool symmetric) {
  // With symmetric set the input must hold a single triangle; a matrix with both would come out
  // doubled off the diagonal. For example, the triplet (0, 1, 2.0) gives 2 at [0][1] and at
  // [1][0].
  Dense d(rows, std::vector<double>(cols, 0.0));
  for (std::size_t k = 0; k < m.entryCount(); ++k) {
    const auto r = static_cast<std::size_t>(m.rows[k]);
    const auto c = static_cast<std::size_t>(m.cols[k]);
    d[r][c] += m.values[k];
    // The test r != c keeps a diagonal entry from being added twice.
    if (symmetric && r != c) d[c][r] += m.values[k];
  }
  return d;
}

// The tolerance is relative for large expected values and absolute below 1. With 1e-14, an
// expected 4000 allows 4e-11, and an expected 0.025 or 0 allows 1e-14, so zero entries do not
// demand an exact match.
void expectClose(double actual, double expected, double relative, const std::string& what) {
  EXPECT_NEAR(actual, expected, relative * std::max(1.0, std::fabs(expected))) << what;
}

// The reduced-space Lagrangian gradient g + J^T y_rows of a presolved model.
std::vector<double> reducedLagrangianGradient(const IpmPresolvedModel& model, const IpmDecisionsVector& x,
                                              const IpmMultipliersVector& y) {
  // The evaluation functions want a statistics object to write to; here it is thrown away so that
  // it cannot disturb the one a test inspects.
  IpmStatistics unused;
  IpmDecisionsVector g = model.makeDecisions();
  model.objectiveGradient(x, g, unused);
  SparseTripletMatrix J;
  model.constraintJacobian(x, J, unused);
  std::vector<double> out = g.values();
  // The Jacobian triplets cover the constraint rows, so y is read at its leading entries. Bound
  // multipliers do not enter; a caller who needs them adds them separately. Repeated triplets are
  // summed by the += as they should be.
  for (std::size_t k = 0; k < J.entryCount(); ++k)
    out[static_cast<std::size_t>(J.cols[k])] += J.values[k] * y[static_cast<std::uint64_t>(J.rows[k])];
  return out;
}

// x0 fixed at 3, x1's upper bound 2e15 and x2's lower bound -5e15 huge.
SmoothModel mappedModel() { return SmoothModel({3.0, -1.0, -5e15, 0.5}, {3.0, 2e15, 4.0, 2.0}); }

TEST(IpmPresolvedModelsTest, ReductionRemovesFixedVariablesAndHugeBounds) {
  SmoothModel source = mappedModel();
  // The third argument true switches scaling off, and the fourth true switches the derivative
  // checks off; isScaled() and checksDerivatives() confirm this in later tests. Bounds and maps
  // are therefore in source units here.
  const IpmPresolvedNlpModel model(source, kIpmPresolveTolerance, true, true);
  EXPECT_EQ(model.sourceModel(), &source);
  EXPECT_EQ(model.nbVariables(), 3);
  EXPECT_EQ(model.sourceVariableCount(), 4);
  EXPECT_EQ(model.nbEqualities(), 1);
  EXPECT_EQ(model.nbInequalities(), 2);
  EXPECT_EQ(model.fixedValues(), (std::vector<double>{3.0}));
  // Indexed by source variable and giving the reduced index, with -1 for a variable that was
  // removed. The kept ones are renumbered without gaps and in their old order.
  EXPECT_EQ(model.sourceVariableIndex(), (std::vector<std::int64_t>{-1, 0, 1, 2}));
  EXPECT_EQ(model.lowerBounds(), (std::vector<double>{-1.0, -kInf, 0.5}));
  EXPECT_EQ(model.upperBounds(), (std::vector<double>{kInf, 4.0, 2.0}));
  // Reduced indices of the variables with a finite bound on that side. Reduced variable 1 is the
  // source's x2, whose lower bound of -5e15 is gone, so it is missing here but present in the
  // upper list.
  EXPECT_EQ(model.lowerIndices(), (std::vector<std::int64_t>{0, 2}));
  EXPECT_EQ(model.upperIndices(), (std::vector<std::int64_t>{1, 2}));
  // Variables, 2 inequality slacks, 4 lower-bound slacks, 4 upper-bound
  // slacks; reduced slacks follow the 3 kept variables.
  EXPECT_EQ(model.primalMap(), (std::vector<std::int64_t>{-1, 0, 1, 2, 3, 4, -1, 5, -1, 6, -1, -1, 7, 8}));
  // Source layout: 1 equality, 2 inequalities, 4 lower and 4 upper multipliers, 11 slots. The
  // lower part reads x0 dropped, x1 at 3, x2 dropped, x3 at 4; the upper part reads x0 and x1
  // dropped, x2 at 5, x3 at 6.
  EXPECT_EQ(model.multiplierMap(), (std::vector<std::int64_t>{0, 1, 2, -1, 3, -1, 4, -1, -1, 5, 6}));
  // Two inequality slacks, two for the finite lower bounds and two for the finite upper ones. The
  // equality has none.
  EXPECT_EQ(model.nbSlacks(), 6);
  // The fixed value 3 goes back to position 0 and the reduced entries shift up around it.
  const IpmDecisionsVector full = model.postsolveDecisions(decisions({0.25, -0.5, 1.5}));
  EXPECT_EQ(full.values(), (std::vector<double>{3.0, 0.25, -0.5, 1.5}));
}

TEST(IpmPresolvedModelsTest, NearlyEqualBoundsFixAtTheMidpoint) {
  // Close to 1 but still a different double, so this case is not caught by comparing the bounds
  // for equality.
  const double upper = 1.0 + 1e-15;
  // Variable 1 is narrower than the tolerance and gets fixed. Variable 2, with a width of 1e-13,
  // lies on the other side of it and must stay; variable 3 has no bounds and must stay as well.
  SmoothModel source({-1.0, 1.0, 0.0, -kInf}, {1.0, upper, 1e-13, kInf});
  const IpmPresolvedNlpModel model(source, kIpmPresolveTolerance, true, true);
  EXPECT_EQ(model.sourceVariableIndex(), (std::vector<std::int64_t>{0, -1, 1, 2}));
  // Compared exactly, so the expected value is written as the same midpoint formula and not as a
  // literal.
  EXPECT_EQ(model.fixedValues(), (std::vector<double>{(1.0 + upper) / 2}));
  // Without a source the explicit data are reduced by the same rule.
  const IpmPresolvedQPModel qp(SparseTripletMatrix(), {0.0, 0.0, 0.0}, 0.0, SparseTripletMatrix(), {}, 0, 0,
                               {-1.0, 1.0, 0.0}, {1.0, upper, 1e-13});
  EXPECT_EQ(qp.sourceModel(), nullptr);
  EXPECT_EQ(qp.sourceVariableIndex(), (std::vector<std::int64_t>{0, -1, 1}));
  EXPECT_EQ(qp.fixedValues(), (std::vector<double>{(1.0 + upper) / 2}));
}

// minimise 0.5 + x0 - x1 + 0.5 (2 x0^2 + 2 x0 x1 + 4 x1^2) s.t. x0 + 3 x1 <= 5
// with x0 fixed at 2: 6.5 + x1 + 2 x1^2 s.t. 3 x1 <= 3.
TEST(IpmPresolvedModelsTest, ExplicitDataFoldTheFixedVariables) {
  // The entry (0, 1) is given once and stands for both halves of Q = [[2, 1], [1, 4]].
  SparseTripletMatrix q, a;
  q.add(0, 0, 2.0);
  q.add(0, 1, 1.0);
  q.add(1, 1, 4.0);
  a.add(0, 0, 1.0);
  a.add(0, 1, 3.0);
  // The two counts after the right-hand side say 0 equalities and 1 inequality. Equal bounds fix
  // x0 at 2, and x1 is left free.
  const IpmPresolvedQPModel model(q, {1.0, -1.0}, 0.5, a, {5.0}, 0, 1, {2.0, -kInf}, {2.0, kInf});
  ASSERT_EQ(model.nbVariables(), 1);
  // Constant: 0.5 + 1 * 2 + 0.5 * 2 * 2^2 = 6.5.
  EXPECT_DOUBLE_EQ(model.constantTerm(), 6.5);
  // The cross term 1 * x0 * x1 turns into 2 x1 once x0 is 2, so the coefficient becomes -1 + 2 =
  // 1.
  EXPECT_EQ(model.linearTerm(), (std::vector<double>{1.0}));
  // The fixed column moves to the right: 5 - 1 * 2 = 3.
  EXPECT_EQ(model.rightHandSide(), (std::vector<double>{3.0}));
  EXPECT_EQ(model.quadraticTerm().values, (std::vector<double>{4.0}));
  EXPECT_EQ(model.constraintMatrix().values, (std::vector<double>{3.0}));
  // Checks the reduced function against the original formula with x0 = 2 put in. At x1 = -1.5 both
  // give 9.5. The point 2.0 violates 3 x1 <= 3, which does not matter for evaluating the
  // objective.
  for (double x1 : {-1.5, 0.0, 0.7, 2.0}) {
    double f = 0.0;
    model.objectiveValue(decisions({x1}), &f);
    EXPECT_DOUBLE_EQ(f, 0.5 + 2.0 - x1 + 0.5 * (8.0 + 4.0 * x1 + 4.0 * x1 * x1)) << x1;
  }
}

TEST(IpmPresolvedModelsTest, NanBoundsAreRefused) {
  struct Case {
    double lower, upper;
  };
  // NaN on both sides, on one side, and next to an infinity. Comparisons with NaN are false, so
  // such a bound would count neither as huge nor as fixed if it were not tested for explicitly.
  const std::vector<Case> table = {{kNaN, kNaN}, {2.0, kNaN}, {kNaN, 2.0}, {kNaN, kInf}};
  for (const Case& t : table) {
    const std::string where = "[" + std::to_string(t.lower) + ", " + std::to_string(t.upper) + "]";
    SmoothModel source({0.0, t.lower, 0.0, 0.0}, {1.0, t.upper, 1.0, 1.0});
    // The callables capture source and t by reference and are run within the same pass of the
    // loop, while both are alive. There is one for each way of building a model, because each has
    // to report its own class name.
    const std::vector<std::pair<std::function<void()>, std::string>> builds = {
        {[&] { IpmPresolvedNlpModel(source, kIpmPresolveTolerance, true, true); },
         "IpmPresolvedNlpModel: a bound of variable 1 is NaN."},
        {[&] { IpmPresolvedConvexQPModel(source, kIpmPresolveTolerance, true); },
         "IpmPresolvedConvexQPModel: a bound of variable 1 is NaN."},
        {[&] { IpmPresolvedQPModel(source, kIpmPresolveTolerance, true); },
         "IpmPresolvedQPModel: a bound of variable 1 is NaN."},
        {[&] {
           IpmPresolvedQPModel(SparseTripletMatrix(), {0.0, 0.0}, 0.0, SparseTripletMatrix(), {}, 0, 0,
                               {0.0, t.lower}, {1.0, t.upper});
         },
         "IpmPresolvedQPModel: a bound of variable 1 is NaN."},
    };
    for (const auto& [build, message] : builds) {
      try {
        build();
        // Reached just when the constructor returned normally. An exception of another type is not
        // caught here and fails the test by itself.
        ADD_FAILURE() << "accepted " << where << "; expected: " << message;
      } catch (const std::invalid_argument& e) {
        // The index in the message is that of the source variable, 1, in every construction, and
        // the text is compared in full.
        EXPECT_EQ(std::string(e.what()), message) << where;
      }
    }
  }
}

TEST(IpmPresolvedModelsTest, HugeBoundsOfExplicitDataBecomeInfinite) {
  // The limit of 1e15 is inclusive: the lower bound -1e15 is dropped, while the last upper bound,
  // just under 1e15, stays finite and unchanged.
  const IpmPresolvedQPModel model(SparseTripletMatrix(), {0.0, 0.0, 0.0}, 0.0, SparseTripletMatrix(), {}, 0, 0,
                                  {-1e15, 0.0, -3.0}, {1.0, 2e15, 1e15 * (1.0 - 1e-15)});
  EXPECT_EQ(model.lowerBounds(), (std::vector<double>{-kInf, 0.0, -3.0}));
  EXPECT_EQ(model.upperBounds(), (std::vector<double>{1.0, kInf, 1e15 * (1.0 - 1e-15)}));
  EXPECT_EQ(model.lowerIndices(), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(model.upperIndices(), (std::vector<std::int64_t>{0, 2}));
  // No upper-bound slack or multiplier for x1.
  EXPECT_EQ(model.makeSlacks().nbUpperSlacks(), 2u);
  // There are no constraint rows, so the map starts with the three lower slots: x0 dropped, x1 at
  // 0, x2 at 1. The upper slots follow: x0 at 2, x1 dropped, x2 at 3.
  EXPECT_EQ(model.multiplierMap(), (std::vector<std::int64_t>{-1, 0, 1, 2, -1, 3}));
}

TEST(IpmPresolvedModelsTest, UnusableBoundsTable) {
  struct Case {
    double lower, upper;
    // With 0, bounds are unusable when the lower one reaches 1e15 or the upper one -1e15. With 1,
    // an interval narrower than the tolerance counts as unusable too, so [2, 2] changes from false
    // to true.
    std::int32_t strict;
    bool expected;
  };
  const std::vector<Case> table = {
      {1e15, kInf, 0, true},        {2e15, 3e15, 0, true},     {-kInf, -1e15, 0, true},
      {kInf, kInf, 0, true},        {-1e15, 1e15, 0, false},   {1e14, kInf, 0, false},
      {2.0, 2.0, 0, false},         {2.0, 2.0, 1, true},       {1.0, 1.0 + 1e-15, 1, true},
      {1.0, 1.0 + 1e-13, 1, false}, {-kInf, kInf, 1, false},   {0.0, kInf, 1, false},
      {1e15, kInf, 1, true},        {-3.0, 4.0, 1, false},
  };
  for (const Case& t : table) {
    // The bounds under test sit at variable 1; the others are ordinary or infinite, so they cannot
    // decide the answer.
    SmoothModel model({0.0, t.lower, -1.0, -kInf}, {1.0, t.upper, 1.0, kInf});
    EXPECT_EQ(model.hasUnusableBounds(t.strict, kIpmPresolveTolerance), t.expected)
        << "[" << t.lower << ", " << t.upper << "] strict " << t.strict;
  }
}

// w = 1000 and k = 500 make scaling matter; x1 is fixed at 3 and x3's
// upper bound is huge.
SmoothModel scaledSource() { return SmoothModel({-2.0, 3.0, -kInf, 0.5}, {2.0, 3.0, 4.0, 1e16}, 1000.0, 500.0); }

TEST(IpmPresolvedModelsTest, NonlinearScalingFactorsFromTheZeroPoint) {
  // The zero point is not moved into the bounds: x3 is taken as 0 although its lower bound is 0.5.
  // The fixed x1 does enter with its value 3.
  SmoothModel source = scaledSource();
  const IpmPresolvedNlpModel scaled(source, kIpmPresolveTolerance, false, true);
  ASSERT_TRUE(scaled.isScaled());
  // At (0, 3, 0, 0): the kept gradient is (4000, 500, 0); the kept Jacobian
  // rows have largest entries 3, none and 500.
  EXPECT_DOUBLE_EQ(scaled.objectiveFactor(), 100.0 / 4000.0);
  // The largest entry is x1 = 3, the coefficient of x2. Entries up to 100 need no reduction, so
  // the factor stays 1; small rows are not scaled up.
  EXPECT_DOUBLE_EQ(scaled.rowFactor(0), 1.0);
  // All entries of h0 vanish at the zero point, and an empty row must give 1 and not a division by
  // zero.
  EXPECT_DOUBLE_EQ(scaled.rowFactor(1), 1.0);
  EXPECT_DOUBLE_EQ(scaled.rowFactor(2), 100.0 / 500.0);
  // The reverse of the factor: 5 / 0.025 = 200.
  EXPECT_DOUBLE_EQ(scaled.sourceObjective(5.0), 5.0 / 0.025);
  const IpmPresolvedNlpModel plain(source, kIpmPresolveTolerance, true, true);
  EXPECT_FALSE(plain.isScaled());
  EXPECT_EQ(plain.objectiveFactor(), 1.0);
  EXPECT_EQ(plain.sourceObjective(5.0), 5.0);
}

// Row factors: 100 / the largest entry, floored at sqrt(eps); rows whose
// largest entry reaches 2^52 keep 1. A non-finite gradient at the zero
// point leaves the model unscaled.
TEST(IpmPresolvedModelsTest, NonlinearScalingLimits) {
  // About 1.5e-8, the lower limit of a factor. For an entry of 1e12 the quotient would be 1e-10,
  // so this value is used in its place.
  const double e = std::sqrt(std::numeric_limits<double>::epsilon());
  struct Case {
    double w, k;
    bool scaled;
    // The factor of h1, the row whose coefficient k varies in the table.
    double objectiveFactor, lastRowFactor;
  };
  // With w = 1 the gradient at zero is (1, 0, 0.5, 0), too small to need scaling. With w infinite
  // the product with a zero derivative is NaN, and the row factors stay at 1 along with the
  // objective's.
  const std::vector<Case> table = {
      {1.0, 2.0, true, 1.0, 1.0},
      {1.0, 1e4, true, 1.0, 1e-2},
      {1.0, 1e12, true, 1.0, e},
      {1.0, 4503599627370496.0, true, 1.0, 1.0},
      {1e12, 2.0, true, e, 1.0},
      {kInf, 2.0, false, 1.0, 1.0},
  };
  for (const Case& t : table) {
    SmoothModel source({-1.0, -1.0, -1.0, -1.0}, {1.0, 1.0, 1.0, 1.0}, t.w, t.k);
    const IpmPresolvedNlpModel model(source, kIpmPresolveTolerance, false, true);
    EXPECT_EQ(model.isScaled(), t.scaled) << "w " << t.w << ", k " << t.k;
    EXPECT_DOUBLE_EQ(model.objectiveFactor(), t.objectiveFactor) << "w " << t.w << ", k " << t.k;
    EXPECT_DOUBLE_EQ(model.rowFactor(2), t.lastRowFactor) << "w " << t.w << ", k " << t.k;
  }
}

TEST(IpmPresolvedModelsTest, NonlinearEvaluationEqualsTheSourceAtThePostsolvedPoint) {
  for (const bool noScaling : {true, false}) {
    SCOPED_TRACE(noScaling ? "unscaled" : "scaled");
    SmoothModel source = scaledSource();
    const IpmPresolvedNlpModel model(source, kIpmPresolveTolerance, noScaling, true);
    ASSERT_EQ(model.nbVariables(), 3);
    const std::vector<std::int64_t>& map = model.sourceVariableIndex();
    const double sigma = model.objectiveFactor();
    // A different seed for each pass, so the scaled and unscaled models are tried at different
    // points; a failure can be repeated because both seeds are fixed.
    std::mt19937 rng(7100 + (noScaling ? 0 : 1));
    for (int trial = 0; trial < 20; ++trial) {
      IpmDecisionsVector x = model.makeDecisions();
      // Drawn without regard to the bounds, so x3 may lie below 0.5. The identities tested here
      // hold at any point, feasible or not.
      fillRandom(x, rng, -1.0, 1.0);
      IpmSlacksVector s = model.makeSlacks();
      fillRandom(s, rng, 0.1, 2.0);
      IpmMultipliersVector y = model.makeMultipliers();
      // Signs are mixed on purpose of the identity alone: it is linear in y, and no optimality is
      // assumed.
      fillRandom(y, rng, -2.0, 2.0);
      const std::vector<double> full = model.postsolveDecisions(x).values();
      // Exact, because the fixed value is copied in and not computed.
      ASSERT_EQ(full[1], 3.0);
      IpmMultipliersVector c = model.makeMultipliers();
      IpmDecisionsVector g = model.makeDecisions();
      SparseTripletMatrix J, H;
      IpmStatistics statistics;
      double f = 0.0;
      ASSERT_EQ(model.evaluate(x, s, y, &f, c, g, &J, &H, statistics), kIpmEvaluationOk);
      // The second argument repeats the w that scaledSource() uses; the two have to be changed
      // together.
      const double fSource = SmoothModel::objective(full, 1000.0);
      expectClose(f, sigma * fSource, 1e-14, "objective");
      expectClose(model.sourceObjective(f), fSource, 1e-14, "source objective");
      // Rows times their factors, then the slacks; bound rows of the kept
      // finite bounds.
      const std::vector<double> rows = source.rows(full);
      // Row 0 is the equality and has no slack, so inequality row k takes slack k - 1. The slack
      // is added after the row factor and is not multiplied by it, which means it lives in the
      // scaled space.
      for (std::uint64_t k = 0; k < 3; ++k)
        expectClose(c[k], model.rowFactor(static_cast<std::int64_t>(k)) * rows[k] + (k >= 1 ? s[k - 1] : 0.0), 1e-14,
                    "row " + std::to_string(k));
      // Order: lower bounds of x0 and x3, then upper bounds of x0 and x2. A lower row is bound - x
      // + s and an upper row x - bound + s. No factor appears, since the variables of this model
      // are not scaled.
      const std::vector<double> expectedBounds = {-2.0 - full[0] + s[2], 0.5 - full[3] + s[3], full[0] - 2.0 + s[4],
                                                  full[2] - 4.0 + s[5]};
      for (std::uint64_t k = 0; k < 4; ++k) expectClose(c[3 + k], expectedBounds[k], 1e-14, "bound row");
      const std::vector<double> gSource = source.gradient(full);
      const Dense jSource = source.jacobianDense(full);
      // The source multipliers of the scaled rows.
      std::vector<double> ySource(3);
      // The scaled Lagrangian is sigma f + sum y_k r_k row_k = sigma (f + sum (y_k r_k / sigma)
      // row_k). Dividing by sigma here lets the source Hessian be computed once and multiplied by
      // sigma below.
      for (std::uint64_t k = 0; k < 3; ++k) ySource[k] = y[k] * model.rowFactor(static_cast<std::int64_t>(k)) / sigma;
      const Dense hSource = source.hessianDense(full, ySource);
      const Dense jDense = denseOf(J, 3, 3, false);
      const Dense hDense = denseOf(H, 3, 3, true);
      for (std::size_t j = 0; j < 4; ++j) {
        // A fixed variable has no row or column in the reduced matrices, so its derivatives have
        // nothing to be compared with.
        if (map[j] < 0) continue;
        const auto r = static_cast<std::size_t>(map[j]);
        expectClose(g[r], sigma * gSource[j], 1e-14, "gradient");
        for (std::size_t k = 0; k < 3; ++k)
          expectClose(jDense[k][r], model.rowFactor(static_cast<std::int64_t>(k)) * jSource[k][j], 1e-14, "Jacobian");
        for (std::size_t i = 0; i < 4; ++i)
          if (map[i] >= 0)
            expectClose(hDense[static_cast<std::size_t>(map[i])][r], sigma * hSource[i][j], 1e-13, "Hessian");
      }
      // The reduced Hessian is the derivative of the reduced Lagrangian
      // gradient: the multipliers were mapped consistently.
      for (std::uint64_t j = 0; j < 3; ++j) {
        // Central differences have an error of order h^2 plus rounding of about 1e-16 times the
        // gradient divided by h. That is why the tolerance below is 1e-5, much wider than for the
        // closed-form comparisons.
        const double h = 1e-6;
        IpmDecisionsVector up = x, down = x;
        up[j] += h;
        down[j] -= h;
        const std::vector<double> gUp = reducedLagrangianGradient(model, up, y);
        const std::vector<double> gDown = reducedLagrangianGradient(model, down, y);
        for (std::size_t i = 0; i < 3; ++i)
          EXPECT_NEAR(hDense[i][j], (gUp[i] - gDown[i]) / (2 * h), 1e-5 * std::max(1.0, std::fabs(hDense[i][j])))
              << "Hessian (" << i << ", " << j << ") against differences";
      }
      // The postsolved multipliers carry the same unscaling.
      const IpmMultipliersVector yFull = model.postsolveMultipliers(y);
      // The leading three entries are the same in both layouts, so k needs no map here.
      for (std::uint64_t k = 0; k < 3; ++k) expectClose(yFull[k], ySource[k], 1e-14, "row multiplier");
      // The remaining slots follow the source layout. A dropped bound gets 0; a kept one is
      // divided by sigma alone because its row carries no factor.
      for (std::size_t p = 3; p < model.multiplierMap().size(); ++p) {
        const std::int64_t m = model.multiplierMap()[p];
        expectClose(yFull[p], m < 0 ? 0.0 : y[static_cast<std::uint64_t>(m)] / sigma, 1e-14, "bound multiplier");
      }
    }
  }
}

// A random convex QP with variables 1 and 3 fixed at their interior value
// and, when finite, the upper bound of variable 0 pushed to 4e15.
random_qp::RandomQp qpWithFixedVariables(std::uint64_t seed, const random_qp::RandomQpShape& shape) {
  random_qp::RandomQp qp = random_qp::randomConvexQp(seed, shape);
  // Indices that the instance does not have are skipped, as is everything when there is no
  // interior point. Tests that count on two fixed variables use at least four.
  for (std::size_t j : {std::size_t{1}, std::size_t{3}}) {
    if (j >= qp.lower.size() || qp.interior.empty()) continue;
    // Fixing at the interior point's own coordinates keeps that point within the changed bounds.
    qp.lower[j] = qp.interior[j];
    qp.upper[j] = qp.interior[j];
  }
  // The value is above the limit of 1e15, so the reduction must drop it. An upper bound that was
  // infinite is left as it is.
  if (std::isfinite(qp.upper[0])) qp.upper[0] = 4e15;
  return qp;
}

TEST(IpmPresolvedModelsTest, QpExtractionEqualsTheSourceAtThePostsolvedPoint) {
  // Counts instances with real factors; without the check at the end, the test could pass with
  // unit scaling throughout and say nothing about the scaled formulas.
  int scaledInstances = 0;
  for (std::uint64_t seed = 300; seed < 306; ++seed) {
    for (const bool noScaling : {true, false}) {
      QuadraticModel source(qpWithFixedVariables(seed, {7, 2, 3, 0.6}));
      const random_qp::RandomQp& qp = source.qp();
      SCOPED_TRACE(std::string(noScaling ? "unscaled\n" : "scaled\n") + qp.describe());
      const IpmPresolvedConvexQPModel model(source, kIpmPresolveTolerance, noScaling);
      EXPECT_TRUE(model.isConvex());
      EXPECT_TRUE(model.isConvexQuadratic());
      EXPECT_TRUE(model.isConvexQuadraticallyConstrained());
      const std::int64_t n = model.nbVariables();
      // Variables 1 and 3 are the two that were removed.
      ASSERT_EQ(n, qp.n - 2);
      const std::vector<double>& d = model.columnScale();
      const std::vector<double>& r = model.rowScale();
      // Exact comparison with 1 is intended: unscaled models must hold the factor 1 itself, not a
      // value near it.
      const bool unitFactors = std::all_of(d.begin(), d.end(), [](double v) { return v == 1.0; }) &&
                               std::all_of(r.begin(), r.end(), [](double v) { return v == 1.0; });
      if (noScaling) {
        EXPECT_TRUE(unitFactors);
      }
      if (!unitFactors) ++scaledInstances;
      const std::vector<std::int64_t>& map = model.sourceVariableIndex();
      const std::size_t m = static_cast<std::size_t>(qp.rowCount());
      std::mt19937 rng(static_cast<std::uint32_t>(seed));
      for (int trial = 0; trial < 5; ++trial) {
        // The point is drawn in the scaled space. The source point is D times it, with the fixed
        // values put back.
        IpmDecisionsVector xs = model.makeDecisions();
        fillRandom(xs, rng, -2.0, 2.0);
        IpmSlacksVector s = model.makeSlacks();
        fillRandom(s, rng, 0.1, 1.0);
        IpmDecisionsVector x = xs;
        // Works in place, hence the copy. The order matters: the postsolve of decisions restores
        // positions and fixed values but does not unscale, so leaving this out would compare a
        // wrong source point.
        model.unscaleDecisions(x);
        const std::vector<double> full = model.postsolveDecisions(x).values();
        double f = 0.0;
        model.objectiveValue(xs, &f);
        // No objective factor appears: this model scales rows and columns, and its objective value
        // equals the source's directly.
        expectClose(f, qp.objective(full), 1e-12, "objective");
        IpmMultipliersVector c = model.makeMultipliers();
        model.constraintValues(xs, s, &c);
        const std::vector<double> act = qp.rowActivities(full);
        for (std::size_t k = 0; k < m; ++k)
          expectClose(c[k], r[k] * (act[k] - qp.b[k]) + (k >= static_cast<std::size_t>(qp.equalities) ? s[k - qp.equalities] : 0.0),
                      1e-12, "row " + std::to_string(k));
        const auto& L = model.lowerIndices();
        // The bounds of the model are themselves scaled, so they are compared with xs and not with
        // the unscaled x. L holds reduced indices, and k counts the finite bounds.
        for (std::size_t k = 0; k < L.size(); ++k)
          expectClose(c[c.lowerStart() + k], model.lowerBounds()[L[k]] - xs[L[k]] + s[s.lowerStart() + k], 1e-14,
                      "lower row");
        IpmDecisionsVector g = model.makeDecisions();
        IpmStatistics unused;
        model.objectiveGradient(xs, g, unused);
        std::vector<double> qx(static_cast<std::size_t>(qp.n), 0.0);
        qp.q.symmetricProduct(full, qx);
        SparseTripletMatrix J, H;
        model.constraintJacobian(xs, J, unused);
        // Any multipliers would do, because linear rows add nothing to the Hessian.
        model.lagrangianHessian(xs, model.makeMultipliers(), H, unused);
        const Dense jDense = denseOf(J, m, static_cast<std::size_t>(n), false);
        const Dense hDense = denseOf(H, static_cast<std::size_t>(n), static_cast<std::size_t>(n), true);
        const Dense aSource = denseOf(qp.a, m, static_cast<std::size_t>(qp.n), false);
        const Dense qSource = denseOf(qp.q, static_cast<std::size_t>(qp.n), static_cast<std::size_t>(qp.n), true);
        for (std::size_t j = 0; j < full.size(); ++j) {
          if (map[j] < 0) {
            // Restored exactly, although the other entries passed through the scaling.
            EXPECT_EQ(full[j], qp.interior[j]) << "fixed variable " << j;
            continue;
          }
          const auto rj = static_cast<std::size_t>(map[j]);
          // Chain rule for x = D xs: each derivative picks up the factor of its own column.
          expectClose(g[rj], d[rj] * (qx[j] + qp.c[j]), 1e-12, "gradient");
          // A bound divides by the factor that the variable multiplies, so lower <= x stays the
          // same condition on xs.
          if (std::isfinite(qp.lower[j])) expectClose(model.lowerBounds()[rj], qp.lower[j] / d[rj], 1e-15, "lower");
          for (std::size_t k = 0; k < m; ++k)
            expectClose(jDense[k][rj], r[k] * aSource[k][j] * d[rj], 1e-14, "Jacobian");
          for (std::size_t i = 0; i < full.size(); ++i)
            if (map[i] >= 0)
              expectClose(hDense[static_cast<std::size_t>(map[i])][rj], d[static_cast<std::size_t>(map[i])] * qSource[i][j] * d[rj],
                          1e-14, "Hessian");
        }
        // 4e15 is no bound.
        if (map[0] >= 0 && qp.upper[0] == 4e15) {
          // Column scaling must not turn the huge bound back into a finite one.
          EXPECT_EQ(model.upperBounds()[static_cast<std::size_t>(map[0])], kInf);
        }
      }
    }
  }
  EXPECT_GE(scaledInstances, 3);
}

// The plain QP adapter extracts the same data but does not claim convexity.
TEST(IpmPresolvedModelsTest, PlainQpAdapterAnswersNotConvex) {
  QuadraticModel source(qpWithFixedVariables(301, {5, 1, 2, 0.6}));
  const IpmPresolvedQPModel plain(source, kIpmPresolveTolerance, true);
  const IpmPresolvedConvexQPModel convex(source, kIpmPresolveTolerance, true);
  EXPECT_FALSE(plain.isConvex());
  EXPECT_FALSE(plain.isConvexQuadratic());
  EXPECT_FALSE(plain.isConvexQuadraticallyConstrained());
  // Exact equality is possible because both models extract the same data and neither is scaled.
  EXPECT_EQ(plain.linearTerm(), convex.linearTerm());
  EXPECT_EQ(plain.rightHandSide(), convex.rightHandSide());
  EXPECT_EQ(plain.constantTerm(), convex.constantTerm());
  // A dual bound relies on convexity, which this adapter does not claim, so it has to give minus
  // infinity even though the underlying QP is convex.
  EXPECT_EQ(plain.optimalBound(plain.makeDecisions(), plain.makeMultipliers()), -kInf);
}

// Scaled slacks and multipliers unscale to the source's: the exact slacks of
// a scaled point become the source's exact slacks, and the scaled
// stationarity residual is D times the source's.
TEST(IpmPresolvedModelsTest, QpUnscaleGivesTheSourceSlacksAndMultipliers) {
  for (std::uint64_t seed = 400; seed < 404; ++seed) {
    QuadraticModel source(qpWithFixedVariables(seed, {6, 2, 3, 0.6}));
    const random_qp::RandomQp& qp = source.qp();
    SCOPED_TRACE(qp.describe());
    const IpmPresolvedConvexQPModel model(source, kIpmPresolveTolerance, false);
    const std::vector<double>& d = model.columnScale();
    const auto& L = model.lowerIndices();
    const auto& U = model.upperIndices();
    const auto mE = static_cast<std::uint64_t>(qp.equalities);
    std::mt19937 rng(static_cast<std::uint32_t>(seed));
    IpmDecisionsVector xs = model.makeDecisions();
    fillRandom(xs, rng, -1.0, 1.0);
    // Exact slacks of the scaled model: every residual after the equalities 0.
    IpmSlacksVector s = model.makeSlacks();
    IpmMultipliersVector c = model.makeMultipliers();
    // Evaluated with the fresh slacks, taken as zero, so c holds the bare row values. Each slack
    // enters its row with coefficient 1.
    model.constraintValues(xs, s, &c);
    // After the equalities, the rows of c come in the same order as the slacks, so one offset is
    // enough. A negative result is fine here: the point need not be feasible.
    for (std::uint64_t k = 0; k < s.size(); ++k) s[k] = -c[mE + k];
    IpmDecisionsVector x = xs;
    model.unscaleDecisions(x);
    const std::vector<double> full = model.postsolveDecisions(x).values();
    const std::vector<double> act = qp.rowActivities(full);
    IpmSlacksVector unscaled = s;
    model.unscaleSlacks(unscaled);
    // In the source a slack is b - a x, without a row factor.
    for (std::uint64_t i = 0; i < unscaled.nbInequalitySlacks(); ++i)
      expectClose(unscaled[i], qp.b[mE + i] - act[mE + i], 1e-12, "inequality slack");
    // The presolved bounds are the reduced ones before scaling, unlike lowerBounds(), so they
    // belong with the unscaled x.
    for (std::size_t k = 0; k < L.size(); ++k)
      expectClose(unscaled[unscaled.lowerStart() + k], x[L[k]] - model.presolvedLowerBounds()[L[k]], 1e-12,
                  "lower slack");
    for (std::size_t k = 0; k < U.size(); ++k)
      expectClose(unscaled[unscaled.upperStart() + k], model.presolvedUpperBounds()[U[k]] - x[U[k]], 1e-12,
                  "upper slack");

    // Stationarity residuals g + J^T y - z_L + z_U in both spaces.
    IpmMultipliersVector y = model.makeMultipliers();
    // The signs are random, even for bound multipliers. The relation being tested is linear and
    // holds for any values.
    fillRandom(y, rng, -1.0, 1.0);
    std::vector<double> scaledResidual = reducedLagrangianGradient(model, xs, y);
    // The signs follow from the bound rows: x appears as -x in bound - x + s and as +x in x -
    // bound + s.
    for (std::size_t k = 0; k < L.size(); ++k) scaledResidual[L[k]] -= y[y.lowerStart() + k];
    for (std::size_t k = 0; k < U.size(); ++k) scaledResidual[U[k]] += y[y.upperStart() + k];
    // Unlike the postsolve of decisions, this one also unscales, so no separate call comes before
    // it.
    const IpmMultipliersVector yFull = model.postsolveMultipliers(y);
    std::vector<double> qx(static_cast<std::size_t>(qp.n), 0.0);
    qp.q.symmetricProduct(full, qx);
    std::vector<double> rowsPart(static_cast<std::size_t>(qp.n), 0.0);
    // Passes the leading rowCount() entries, the equalities and inequalities; the bound
    // multipliers behind them are added by hand below.
    qp.a.transposedProduct(std::vector<double>(yFull.values().begin(), yFull.values().begin() + qp.rowCount()),
                           rowsPart);
    const std::vector<std::int64_t>& map = model.sourceVariableIndex();
    for (std::size_t j = 0; j < full.size(); ++j) {
      if (map[j] < 0) continue;
      // In the source layout each variable has a slot on both sides, so j is used directly. Slots
      // of absent bounds hold 0 and drop out.
      const double sourceResidual = qx[j] + qp.c[j] + rowsPart[j] - yFull[yFull.lowerStart() + j] +
                                    yFull[yFull.upperStart() + j];
      expectClose(scaledResidual[static_cast<std::size_t>(map[j])], d[static_cast<std::size_t>(map[j])] * sourceResidual,
                  1e-12, "stationarity of variable " + std::to_string(j));
    }
  }
}

TEST(IpmPresolvedModelsTest, MapsRoundTrip) {
  for (const bool noScaling : {true, false}) {
    SmoothModel source = scaledSource();
    const IpmPresolvedNlpModel model(source, kIpmPresolveTolerance, noScaling, true);
    std::mt19937 rng(55);
    // Source points: the kept entries survive, the fixed one is restored.
    IpmDecisionsVector full(4);
    fillRandom(full, rng, -1.0, 1.0);
    const IpmDecisionsVector back = model.postsolveDecisions(model.presolveDecisions(full));
    // The random value at position 1 is lost in the presolve and comes back as 3, the fixed value.
    EXPECT_EQ(back.values(), (std::vector<double>{full[0], 3.0, full[2], full[3]}));
    IpmDecisionsVector x = model.makeDecisions();
    fillRandom(x, rng, -1.0, 1.0);
    // Exact in both passes, since the nonlinear model does not scale its variables.
    EXPECT_EQ(model.presolveDecisions(model.postsolveDecisions(x)).values(), x.values());
    // Slacks: (m_I, n, n) in the source; the kept bound slots are x0 and x3
    // below, x0 and x2 above.
    IpmSlacksVector fullSlacks(2, 4, 4);
    // The values 10 to 19 tell the slots apart: 10 and 11 for the inequalities, 12 to 15 below, 16
    // to 19 above. Keeping x0 and x3 below gives 12 and 15, and x0 and x2 above gives 16 and 18.
    for (std::uint64_t k = 0; k < fullSlacks.size(); ++k) fullSlacks[k] = 10.0 + static_cast<double>(k);
    const IpmSlacksVector s = model.presolveSlacks(fullSlacks);
    // The same numbers are expected with scaling on, so the presolve of this model picks entries
    // and applies no factor.
    EXPECT_EQ(s.values(), (std::vector<double>{10.0, 11.0, 12.0, 15.0, 16.0, 18.0}));
    EXPECT_EQ(s.nbLowerSlacks(), 2u);
    // Multipliers: mapped entries kept, dropped ones 0 after postsolve.
    IpmMultipliersVector fullY(1, 2, 4, 4);
    for (std::uint64_t k = 0; k < fullY.size(); ++k) fullY[k] = 1.0 + static_cast<double>(k);
    const IpmMultipliersVector y = model.presolveMultipliers(fullY);
    // Eleven slots numbered from 1: the rows keep 1, 2, 3, the lower bounds of x0 and x3 keep 4
    // and 7, and the upper bounds of x0 and x2 keep 8 and 10.
    EXPECT_EQ(y.values(), (std::vector<double>{1.0, 2.0, 3.0, 4.0, 7.0, 8.0, 10.0}));
    if (noScaling) {
      const IpmMultipliersVector again = model.postsolveMultipliers(y);
      EXPECT_EQ(again.values(), (std::vector<double>{1.0, 2.0, 3.0, 4.0, 0.0, 0.0, 7.0, 8.0, 0.0, 10.0, 0.0}));
      EXPECT_EQ(model.presolveMultipliers(again).values(), y.values());
    } else {
      // Postsolve unscales: presolving its result gives the unscaled copy.
      IpmMultipliersVector unscaled = y;
      model.unscaleMultipliers(unscaled);
      // Guards the next line: if the factors changed nothing, the comparison would hold without
      // testing the unscaling.
      EXPECT_NE(unscaled.values(), y.values());
      EXPECT_EQ(model.presolveMultipliers(model.postsolveMultipliers(y)).values(), unscaled.values());
    }
  }
}

// A source point brought into a scaled QP (a warm start) comes back through
// unscale and postsolve: the presolve of points applies the scaling.
TEST(IpmPresolvedModelsTest, PresolvedPointsOfAScaledQpRoundTrip) {
  QuadraticModel source(qpWithFixedVariables(320, {6, 2, 3, 0.6}));
  const IpmPresolvedConvexQPModel model(source, kIpmPresolveTolerance, false);
  const std::vector<double>& d = model.columnScale();
  // The round trip would be trivial with unit factors, so the seed must give at least one that
  // differs from 1.
  ASSERT_TRUE(std::any_of(d.begin(), d.end(), [](double v) { return v != 1.0; }));
  std::mt19937 rng(77);
  IpmDecisionsVector full(static_cast<std::uint64_t>(source.nbVariables()));
  fillRandom(full, rng, -1.0, 1.0);
  // Here the presolve divides by the column factors, whereas the nonlinear model's presolve of
  // decisions just selects entries.
  const IpmDecisionsVector xs = model.presolveDecisions(full);
  IpmDecisionsVector x = xs;
  model.unscaleDecisions(x);
  const IpmDecisionsVector back = model.postsolveDecisions(x);
  const std::vector<std::int64_t>& map = model.sourceVariableIndex();
  for (std::uint64_t j = 0; j < full.size(); ++j) {
    if (map[j] >= 0) {
      // A division and a multiplication by the same factor can each round, so the kept entries are
      // compared within 1e-15 and not exactly.
      expectClose(back[j], full[j], 1e-15, "kept variable " + std::to_string(j));
      expectClose(xs[static_cast<std::uint64_t>(map[j])], full[j] / d[static_cast<std::size_t>(map[j])], 1e-15,
                  "scaled variable");
    } else {
      // The random entry at a fixed position is replaced by the fixed value.
      EXPECT_EQ(back[j], source.qp().interior[j]) << "fixed variable " << j;
    }
  }
  // The objective of the presolved point is the source's at that point.
  double f = 0.0;
  model.objectiveValue(xs, &f);
  // The comparison uses back and not full: the two differ at the fixed variables, where the
  // reduced objective has the fixed values folded in.
  expectClose(f, source.qp().objective(back.values()), 1e-12, "objective");
}

TEST(IpmPresolvedModelsTest, ModelWithoutInequalitiesHasOnlyBoundSlacks) {
  SparseTripletMatrix a;
  a.add(0, 0, 1.0);
  a.add(0, 2, 1.0);
  // One equality, no inequality. x1 is fixed at 5 and does not occur in the row; x2 has an upper
  // bound alone.
  const IpmPresolvedQPModel model(SparseTripletMatrix(), {1.0, 1.0, 1.0}, 0.0, a, {1.0}, 1, 0, {0.0, 5.0, -kInf},
                                  {2.0, 5.0, 3.0});
  EXPECT_EQ(model.nbSlacks(), 3);
  const IpmSlacksVector s = model.makeSlacks();
  EXPECT_EQ(s.nbInequalitySlacks(), 0u);
  // No inequality slots, then three lower (0 to 2) and three upper (3 to 5). Kept are slot 0 for
  // x0 below, 3 for x0 above and 5 for x2 above.
  IpmSlacksVector fullSlacks(0, 3, 3);
  for (std::uint64_t k = 0; k < fullSlacks.size(); ++k) fullSlacks[k] = static_cast<double>(k);
  // Kept: x0 (reduced 0) below and above, x2 (reduced 1) above.
  EXPECT_EQ(model.presolveSlacks(fullSlacks).values(), (std::vector<double>{0.0, 3.0, 5.0}));
}

TEST(IpmPresolvedModelsTest, UnitFactorsLeaveTheVectorsUnchanged) {
  SmoothModel nlpSource = scaledSource();
  const IpmPresolvedNlpModel nlp(nlpSource, kIpmPresolveTolerance, true, true);
  QuadraticModel qpSource(qpWithFixedVariables(310, {5, 1, 2, 0.6}));
  const IpmPresolvedConvexQPModel qp(qpSource, kIpmPresolveTolerance, true);
  std::mt19937 rng(9);
  // Goes through the base class, so each model's own unscale functions are exercised by the same
  // code.
  for (const IpmPresolvedModel* model : {static_cast<const IpmPresolvedModel*>(&nlp),
                                         static_cast<const IpmPresolvedModel*>(&qp)}) {
    IpmDecisionsVector x = model->makeDecisions();
    IpmSlacksVector s = model->makeSlacks();
    IpmMultipliersVector y = model->makeMultipliers();
    fillRandom(x, rng, -3.0, 3.0);
    fillRandom(s, rng, -3.0, 3.0);
    fillRandom(y, rng, -3.0, 3.0);
    IpmDecisionsVector x2 = x;
    IpmSlacksVector s2 = s;
    IpmMultipliersVector y2 = y;
    model->unscaleDecisions(x2);
    model->unscaleSlacks(s2);
    model->unscaleMultipliers(y2);
    // Exact comparison: with unit factors the unscale must return the same doubles.
    EXPECT_EQ(x2.values(), x.values());
    EXPECT_EQ(s2.values(), s.values());
    EXPECT_EQ(y2.values(), y.values());
  }
}

// One full evaluation whose outputs are dropped; what counts is what it records in statistics. A
// failing ASSERT leaves just this helper, and the calling test goes on.
void evaluateOnce(const IpmPresolvedModel& model, const IpmDecisionsVector& x, IpmStatistics& statistics) {
  IpmMultipliersVector c = model.makeMultipliers(), y = model.makeMultipliers();
  // Fixed, differing multipliers (0.5, 0.25, 0, -0.25, ...) bring curvature of the rows into the
  // Hessian and make repeated calls comparable.
  for (std::uint64_t k = 0; k < y.size(); ++k) y[k] = 0.5 - 0.25 * static_cast<double>(k);
  IpmDecisionsVector g = model.makeDecisions();
  SparseTripletMatrix J, H;
  double f = 0.0;
  ASSERT_EQ(model.evaluate(x, model.makeSlacks(), y, &f, c, g, &J, &H, statistics), kIpmEvaluationOk);
}

TEST(IpmPresolvedModelsTest, DerivativeChecksRecordDifferencesOnlyWhenEnabled) {
  // No two bounds are equal, so the four variables are kept and reduced and source indices agree.
  SmoothModel source({-2.0, -2.0, -2.0, -2.0}, {2.0, 2.0, 2.0, 2.0});
  const IpmDecisionsVector x = decisions({0.3, -0.7, 0.4, 1.1});
  {
    const IpmPresolvedNlpModel unchecked(source, kIpmPresolveTolerance, true, true);
    EXPECT_FALSE(unchecked.checksDerivatives());
    IpmStatistics statistics;
    evaluateOnce(unchecked, x, statistics);
    // The value -1 means that nothing was recorded. A measured difference is at least 0, so the
    // two cannot be confused.
    for (double v : {statistics.maxGradientFiniteDiffDifference, statistics.maxNorm1GradientFiniteDiffDifference,
                     statistics.maxJacobianFiniteDiffDifference, statistics.maxNorm1JacobianFiniteDiffDifference,
                     statistics.maxHessianFiniteDiffDifference, statistics.maxNorm1HessianFiniteDiffDifference})
      EXPECT_EQ(v, -1.0);
  }
  for (const bool noScaling : {true, false}) {
    SCOPED_TRACE(noScaling ? "unscaled" : "scaled");
    // The previous pass leaves 0.1 here, so the reset is needed before the model is built and
    // evaluated again.
    source.gradientError = 0.0;
    const IpmPresolvedNlpModel checked(source, kIpmPresolveTolerance, noScaling, false);
    // New for each pass, because the fields keep the largest difference seen and would carry the
    // error of the pass before into this one.
    IpmStatistics statistics;
    evaluateOnce(checked, x, statistics);
    // Exact derivatives: only the differences' own error (O(h^2) for the
    // first, O(g^2) ~ 6e-6 times fourth derivatives for the second ones).
    for (double v : {statistics.maxGradientFiniteDiffDifference, statistics.maxNorm1GradientFiniteDiffDifference,
                     statistics.maxJacobianFiniteDiffDifference, statistics.maxNorm1JacobianFiniteDiffDifference}) {
      EXPECT_GE(v, 0.0);
      EXPECT_LT(v, 1e-6);
    }
    // Second derivatives get a wider limit: their differences lose more digits than those of first
    // derivatives.
    for (double v : {statistics.maxHessianFiniteDiffDifference, statistics.maxNorm1HessianFiniteDiffDifference}) {
      EXPECT_GE(v, 0.0);
      EXPECT_LT(v, 1e-4);
    }
    // A wrong df/dx1 shows as that difference (times the objective factor).
    source.gradientError = 0.5;
    // The presolved model reads its source at each evaluation, so the changed error takes effect
    // without building it again.
    evaluateOnce(checked, x, statistics);
    // The objective factor applies to the reported gradient, error included. With w = 1 the
    // gradient at zero is at most 1, so the factor is 1 in both passes and 0.5 is expected.
    const double expected = 0.5 * checked.objectiveFactor();
    EXPECT_NEAR(statistics.maxGradientFiniteDiffDifference, expected, 1e-6);
    // One component is wrong, so the 1-norm and the largest entry agree; the other components add
    // their small difference errors, hence the wider tolerance.
    EXPECT_NEAR(statistics.maxNorm1GradientFiniteDiffDifference, expected, 1e-5);
    EXPECT_LT(statistics.maxJacobianFiniteDiffDifference, 1e-5);
    // A smaller error later leaves the largest one recorded.
    source.gradientError = 0.1;
    evaluateOnce(checked, x, statistics);
    EXPECT_NEAR(statistics.maxGradientFiniteDiffDifference, expected, 1e-6);
  }
}

// The light DFF of a RandomQp: one variable node per variable with its
// bounds, the objective constant + c.x + 0.5 x.Q.x from squares and
// products, the rows as linear sums compared with their right-hand sides.
std::unique_ptr<LightDff> dffOf(const random_qp::RandomQp& qp) {
  using N = DffNodeType;
  dff_test_builder::DffTestBuilder b;
  std::vector<std::uint64_t> vars;
  // vars[j] is the node of variable j. The matrix indices below depend on this order.
  for (std::int32_t j = 0; j < qp.n; ++j) vars.push_back(b.floatVar(qp.lower[j], qp.upper[j]));
  // terms and coefs grow in step: entry k of one belongs to entry k of the other. They start with
  // the linear part, c_j x_j.
  std::vector<std::uint64_t> terms = vars;
  std::vector<double> coefs = qp.c;
  for (std::size_t k = 0; k < qp.q.entryCount(); ++k) {
    const auto i = static_cast<std::size_t>(qp.q.rows[k]), j = static_cast<std::size_t>(qp.q.cols[k]);
    // The diagonal gives 0.5 q_ii x_i^2. An off-diagonal entry is stored once for q_ij and q_ji,
    // so the half cancels and q_ij x_i x_j remains. For Q = [[2, 1], [1, 4]] this is x0^2 + x0 x1
    // + 2 x1^2.
    if (i == j) {
      terms.push_back(b.add(N::Pow, {vars[i], b.constant(2.0)}));
      coefs.push_back(0.5 * qp.q.values[k]);
    } else {
      terms.push_back(b.add(N::Prod, {vars[i], vars[j]}, {1.0}));
      coefs.push_back(qp.q.values[k]);
    }
  }
  // The sum node takes one more coefficient than it has terms, the last being the constant. It
  // therefore has to be added after the loop.
  coefs.push_back(qp.constant);
  b.objective(b.add(N::SSum, terms, coefs), true);
  // The dense form sums repeated positions and gives each row a coefficient for each variable,
  // zeros included, so a row can use vars unchanged.
  const Dense a = denseOf(qp.a, static_cast<std::size_t>(qp.rowCount()), static_cast<std::size_t>(qp.n), false);
  for (std::int32_t i = 0; i < qp.rowCount(); ++i) {
    std::vector<double> row = a[static_cast<std::size_t>(i)];
    // The rows have no constant of their own; the right-hand side is a separate node of the
    // comparison.
    row.push_back(0.0);
    const auto sum = b.add(N::SSum, vars, row);
    // Equalities come first in the QP, and the constraints are added in that order so that the row
    // indices match.
    b.constraint(b.add(i < qp.equalities ? N::Eq : N::Leq, {sum, b.constant(qp.b[static_cast<std::size_t>(i)])}));
  }
  return b.build();
}

TEST(IpmPresolvedModelsTest, ConvexQpsThroughTheEngineReachTheUnpresolvedOptimum) {
  int solved = 0, runs = 0, scaledRuns = 0;
  for (std::uint64_t seed = 500; seed < 508; ++seed) {
    // Between 4 and 8 variables, so variables 1 and 3 exist in each instance and at least two
    // remain after the reduction.
    const random_qp::RandomQpShape shape{static_cast<std::int32_t>(4 + seed % 5), static_cast<std::int32_t>(seed % 3),
                                         static_cast<std::int32_t>(1 + seed % 4), 0.5};
    const random_qp::RandomQp qp = qpWithFixedVariables(seed, shape);
    // Solves the QP with the fixed variables still in it, which makes it an independent reference
    // for the reduced solve.
    const random_qp::QpOracleResult oracle = ipopt_qp_oracle::solveWithIpopt(qp);
    ASSERT_EQ(oracle.status, random_qp::QpOracleStatus::Optimal) << oracle.detail << "\n" << qp.describe();
    ipm_dff_model_fixture::ModelFixture fixture(dffOf(qp));
    ASSERT_NE(fixture.model, nullptr) << qp.describe();
    ASSERT_TRUE(fixture.model->isConvexQp()) << qp.describe();
    for (const bool noScaling : {true, false}) {
      SCOPED_TRACE(std::string(noScaling ? "unscaled\n" : "scaled\n") + qp.describe());
      ++runs;
      // Strict 0, because the source has fixed variables, which the presolve removes; with strict
      // 1 their zero-width intervals would count as unusable.
      ASSERT_FALSE(fixture.model->hasUnusableBounds(0, kIpmPresolveTolerance));
      const IpmPresolvedConvexQPModel model(*fixture.model, kIpmPresolveTolerance, noScaling);
      EXPECT_EQ(model.nbVariables(), qp.n - 2);
      const std::vector<double>& d = model.columnScale();
      if (std::any_of(d.begin(), d.end(), [](double v) { return v != 1.0; })) ++scaledRuns;
      NlpParameters parameters;
      // The engine also stops once the objective is within the gap
      // tolerance (1e-4 relative) of the source model's dual bound; a
      // tighter one leaves the end to the stationarity and gap measures.
      parameters.ipmGapTol = 1e-9;
      // The engine gets a pointer to this object, so it is declared first and outlives the solve.
      const IpmParams params(kIpmPredictorCorrector, parameters, 0);
      Ipm engine;
      engine.setParams(&params);
      const IpmResult result = engine.solve(model);
      ASSERT_EQ(result.status, IpmStatus::IpmOptimal) << "after " << result.iterations << " iterations";
      // A copy in the scaled space of the model. It is unscaled in place, while the original stays
      // available for evaluating the model below.
      IpmDecisionsVector x = result.solution->x;
      model.unscaleDecisions(x);
      const std::vector<double> full = model.postsolveDecisions(x).values();
      const double f = qp.objective(full);
      EXPECT_NEAR(f, oracle.objective, 1e-6 * std::max(1.0, std::fabs(oracle.objective)));
      // Checked on the source QP at the full point, so an error in the maps or factors would show
      // up here even if the reduced problem was solved well.
      EXPECT_LE(qp.maxViolation(full), 1e-6);
      double modelObjective = 0.0;
      // Takes the scaled solution, because the model's functions expect its own space; x has been
      // unscaled by now.
      model.objectiveValue(result.solution->x, &modelObjective);
      EXPECT_NEAR(model.sourceObjective(modelObjective), f, 1e-9 * std::max(1.0, std::fabs(f)));
      // A published bound never exceeds the optimum.
      EXPECT_LE(result.bound, oracle.objective + 1e-9 * std::max(1.0, std::fabs(oracle.objective)));
      if (std::fabs(f - oracle.objective) <= 1e-6 * std::max(1.0, std::fabs(oracle.objective))) ++solved;
    }
  }
  EXPECT_EQ(solved, runs);
  // The scaled runs did scale.
  EXPECT_GE(scaledRuns, 6);
}

// min exp(0.3 x0 + 0.2 x2) + 500 x0 x1 + x2^2
// s.t. x0 + x1 x2 = 0.3, x0^2 + x2^2 <= 4, x0 in [-1, 2], x1 = 0.5, x2 free.
std::unique_ptr<LightDff> smallNonlinearDff() {
  using N = DffNodeType;
  dff_test_builder::DffTestBuilder b;
  const auto x0 = b.floatVar(-1.0, 2.0);
  // Equal bounds make this a variable node that the presolve has to remove, not a constant of the
  // graph.
  const auto x1 = b.floatVar(0.5, 0.5);
  const auto x2 = b.floatVar();
  // The last coefficient of each sum is its constant, 0 here.
  const auto e = b.add(N::Exp, {b.add(N::SSum, {x0, x2}, {0.3, 0.2, 0.0})});
  // The factor 500 makes the objective badly scaled: with x1 = 0.5 it contributes 250 to the
  // derivative for x0.
  const auto p = b.add(N::Prod, {x0, x1}, {500.0});
  // This node is used twice, in the objective and in the inequality, so the derivatives have to
  // collect it from both places.
  const auto sq2 = b.add(N::Pow, {x2, b.constant(2.0)});
  b.objective(b.add(N::SSum, {e, p, sq2}, {1.0, 1.0, 1.0, 0.0}), true);
  const auto lhs = b.add(N::SSum, {x0, b.add(N::Prod, {x1, x2}, {1.0})}, {1.0, 1.0, 0.0});
  b.constraint(b.add(N::Eq, {lhs, b.constant(0.3)}));
  const auto sq0 = b.add(N::Pow, {x0, b.constant(2.0)});
  b.constraint(b.add(N::Leq, {b.add(N::SSum, {sq0, sq2}, {1.0, 1.0, 0.0}), b.constant(4.0)}));
  return b.build();
}

TEST(IpmPresolvedModelsTest, NonlinearModelOfADffEqualsItsSource) {
  ipm_dff_model_fixture::ModelFixture fixture(smallNonlinearDff(), 0);
  ASSERT_NE(fixture.model, nullptr);
  IpmDffModel& source = *fixture.model;
  for (const bool noScaling : {true, false}) {
    SCOPED_TRACE(noScaling ? "unscaled" : "scaled");
    // The last argument false turns the finite-difference checks on, which the statistics at the
    // end rely on.
    const IpmPresolvedNlpModel model(source, kIpmPresolveTolerance, noScaling, false);
    ASSERT_EQ(model.nbVariables(), 2);
    EXPECT_EQ(model.fixedValues(), (std::vector<double>{0.5}));
    // At (0, 0.5, 0) the kept gradient is (0.3 + 250, 0.2).
    EXPECT_DOUBLE_EQ(model.objectiveFactor(), noScaling ? 1.0 : 100.0 / 250.3);
    const double sigma = model.objectiveFactor();
    std::mt19937 rng(noScaling ? 31 : 32);
    // Declared outside the trial loop, so it gathers the largest differences over the ten points.
    IpmStatistics statistics;
    for (int trial = 0; trial < 10; ++trial) {
      IpmDecisionsVector x = model.makeDecisions();
      fillRandom(x, rng, -0.9, 0.9);
      IpmMultipliersVector y = model.makeMultipliers();
      fillRandom(y, rng, -1.0, 1.0);
      IpmMultipliersVector c = model.makeMultipliers();
      IpmDecisionsVector g = model.makeDecisions();
      SparseTripletMatrix J, H;
      double f = 0.0;
      // Evaluated with fresh slacks, taken as zero, so the rows below are compared without a slack
      // term.
      ASSERT_EQ(model.evaluate(x, model.makeSlacks(), y, &f, c, g, &J, &H, statistics), kIpmEvaluationOk);
      const std::vector<double> full = model.postsolveDecisions(x).values();
      expectClose(f, sigma * fixture.objective(full), 1e-14, "objective");
      const std::vector<double> rows = fixture.rows(full);
      for (std::uint64_t k = 0; k < 2; ++k)
        expectClose(c[k], model.rowFactor(static_cast<std::int64_t>(k)) * rows[k], 1e-14, "row");
      const std::vector<double> gSource = fixture.gradient(full);
      const auto jSource = fixture.jacobian(full);
      std::vector<double> ySource(2);
      // The same mapping as in the closed-form test: row factor in, objective factor out.
      for (std::uint64_t k = 0; k < 2; ++k) ySource[k] = y[k] * model.rowFactor(static_cast<std::int64_t>(k)) / sigma;
      const auto hSource = fixture.hessian(full, ySource);
      const Dense jDense = denseOf(J, 2, 2, false);
      const Dense hDense = denseOf(H, 2, 2, true);
      // Source indices of reduced variables 0 and 1; x1 is the one removed.
      const std::vector<std::size_t> kept = {0, 2};
      for (std::size_t a = 0; a < 2; ++a) {
        expectClose(g[a], sigma * gSource[kept[a]], 1e-14, "gradient");
        for (std::size_t k = 0; k < 2; ++k)
          expectClose(jDense[k][a], model.rowFactor(static_cast<std::int64_t>(k)) * jSource[k][kept[a]], 1e-14,
                      "Jacobian");
        for (std::size_t b = 0; b < 2; ++b)
          expectClose(hDense[a][b], sigma * hSource[kept[a]][kept[b]], 1e-13, "Hessian");
      }
    }
    // The DFF's derivatives are exact: the checks see only the differences'
    // own error.
    EXPECT_GE(statistics.maxGradientFiniteDiffDifference, 0.0);
    EXPECT_LT(statistics.maxGradientFiniteDiffDifference, 1e-6);
    EXPECT_GE(statistics.maxJacobianFiniteDiffDifference, 0.0);
    EXPECT_LT(statistics.maxJacobianFiniteDiffDifference, 1e-6);
    EXPECT_GE(statistics.maxHessianFiniteDiffDifference, 0.0);
    EXPECT_LT(statistics.maxHessianFiniteDiffDifference, 1e-4);
  }
}

}  // namespace ipm_presolved_models_test
}  // namespace vorlan
