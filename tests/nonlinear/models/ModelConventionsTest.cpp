// One small problem seen through each middle base of the solver-facing
// models: row order, orientation of inequalities, minimisation sign, bound
// rows and the order of multipliers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverException.h"
#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"
#include "nonlinear/models/AbstractModel.h"
#include "nonlinear/models/IpmModel.h"
#include "nonlinear/models/LPModel.h"
#include "nonlinear/models/MIPModel.h"
#include "nonlinear/models/SqpModel.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {
namespace model_conventions_test {

// Tabulates small problems with linear and quadratic terms, exposes them through test subclasses
// of the interior-point, SQP, LP and MIP model bases, and compares the results with figures worked
// out by hand. A Problem becomes a PresentedProblem, which fixes signs and row order once; the
// evaluating models and the facade loader both read that form, so the tests can use one row
// numbering for all. Presented functions point into the Problem rather than copy it, so the
// Problem must outlive its model. On the LP and MIP path the order is build, Optimize, then
// readSolution.
constexpr double kInf = std::numeric_limits<double>::infinity();

// constant + sum a_j x_j + sum c x_i x_j.
struct Quadratic {
  double constant = 0.0;
  std::vector<std::pair<int, double>> linear;
  // Each entry is one product (i, j, c), with no implied factor of one half: (0, 0, 1.0) means
  // x0^2 and (0, 1, 1.0) means x0 x1.
  std::vector<std::tuple<int, int, double>> quadratic;

  double value(const std::vector<double>& x) const {
    double v = constant;
    for (auto [j, a] : linear) v += a * x[j];
    for (auto [i, j, c] : quadratic) v += c * x[i] * x[j];
    return v;
  }
  // Adds w times the gradient.
  void addGradient(const std::vector<double>& x, double w, std::vector<double>& g) const {
    for (auto [j, a] : linear) g[j] += w * a;
    // Applies the product rule to both factors. For a square i == j, so the two additions hit the
    // same slot and give 2 c x_i: x0^2 at x0 = 1.5 adds 1.5 twice, which is 3.
    for (auto [i, j, c] : quadratic) {
      g[i] += w * c * x[j];
      g[j] += w * c * x[i];
    }
  }
};

enum class Comparison { Eq, Leq, Geq };

// a OP b.
struct Row {
  Comparison op;
  Quadratic a;
  Quadratic b;
};

// The lower vector sets the number of variables. The upper vector must match it in length, and so
// must the integer flags when a MIP is loaded.
struct Problem {
  bool minimize = true;
  Quadratic objective;
  std::vector<Row> rows;  // in any order
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<bool> integer;
};

// A presented function: sign * (a - b), as a list of signed parts.
struct Presented {
  // The pointers are not owned; they refer to the sides and the objective held by the Problem, so
  // adding or removing rows there after the presentation is built can leave them dangling.
  std::vector<std::pair<double, const Quadratic*>> parts;

  double value(const std::vector<double>& x) const {
    double v = 0.0;
    for (auto [s, q] : parts) v += s * q->value(x);
    return v;
  }
  // Accumulates into g, which must therefore be zeroed by the caller when a plain gradient is
  // wanted.
  void addGradient(const std::vector<double>& x, double w, std::vector<double>& g) const {
    for (auto [s, q] : parts) q->addGradient(x, s * w, g);
  }
  // Emits the upper triangle (row <= column) by ordering the index pair. A mixed product has
  // second derivative c and a square has 2c, hence the factor: -x0^2 with weight 0.3 gives 2 * -1
  // * 1 * 0.3 = -0.6. Terms of different parts or functions may land on one position as separate
  // entries.
  void addHessian(double w, SparseTripletMatrix& out) const {
    for (auto [s, q] : parts) {
      for (auto [i, j, c] : q->quadratic) {
        const int r = std::min(i, j);
        const int k = std::max(i, j);
        out.add(r, k, (i == j ? 2.0 : 1.0) * s * c * w);
      }
    }
  }
  // Constant and linear coefficients of a linear function.
  std::pair<double, std::vector<double>> linearForm(int n) const {
    // Quadratic terms are ignored here, so the result describes the function fully only when it
    // has none.
    std::vector<double> coefficients(static_cast<std::size_t>(n), 0.0);
    double constant = 0.0;
    for (auto [s, q] : parts) {
      constant += s * q->constant;
      for (auto [j, a] : q->linear) coefficients[j] += s * a;
    }
    return {constant, coefficients};
  }
};

// The rows of a problem in the models' order: equalities, then
// inequalities in the <= orientation, each in problem order.
struct PresentedProblem {
  explicit PresentedProblem(const Problem& p) : problem(p) {
    // Maximisation is turned into minimisation by negating the objective; its constant changes
    // sign too.
    const double s = minimizationSign(p.minimize);
    objective.parts = {{s, &p.objective}};
    // Two passes give a stable partition. Rows given as >=, =, <= come out as =, >=, <=, so the
    // equality that stood second becomes row 0.
    for (const Row& r : p.rows) {
      if (r.op == Comparison::Eq) rows.push_back({{{1.0, &r.a}, {-1.0, &r.b}}});
    }
    // Must be read between the two passes, while rows still holds nothing but equalities.
    nbEqualities = static_cast<int>(rows.size());
    for (const Row& r : p.rows) {
      if (r.op == Comparison::Eq) continue;
      // A >= row is negated to fit "<= 0": x0^2 >= 1 has t = -1 and is presented as -(x0^2) + 1,
      // that is 1 - x0^2 <= 0.
      const double t = inequalitySign(r.op == Comparison::Leq ? InequalitySense::Leq : InequalitySense::Geq);
      rows.push_back({{{t, &r.a}, {-t, &r.b}}});
    }
  }

  // A reference, not a copy, so the bounds the models return are the vectors of the Problem
  // itself.
  const Problem& problem;
  Presented objective;
  std::vector<Presented> rows;
  int nbEqualities = 0;
  int n() const { return static_cast<int>(problem.lower.size()); }
};

std::vector<double> toStd(const IpmVector& v) { return v.values(); }

// Slots 1-15 over a tabled problem.
template <class Base>
class TabledModel : public Base {
public:
  explicit TabledModel(const Problem& p) : presented_(p) {}

  bool isDff() const override { return false; }
  bool isFactored() const override { return false; }
  std::int64_t size() const override { return static_cast<std::int64_t>(presented_.rows.size()) + 1; }
  std::int32_t nbVariables() const override { return presented_.n(); }
  std::int32_t nbEqualities() const override { return presented_.nbEqualities; }
  // Counts general inequalities, without variable bounds: three rows with one equality give 2,
  // however many variables are bounded.
  std::int32_t nbInequalities() const override {
    return static_cast<std::int32_t>(presented_.rows.size()) - presented_.nbEqualities;
  }
  std::int64_t constraintSize() const override { return static_cast<std::int64_t>(presented_.rows.size()); }
  bool isExact() const override { return true; }
  bool isRelaxation() const override { return false; }
  bool isConvex() const override { return false; }
  const std::vector<double>& lowerBounds() const override { return presented_.problem.lower; }
  const std::vector<double>& upperBounds() const override { return presented_.problem.upper; }
  double objectiveLowerBound() const override { return 0.0; }
  double objectiveUpperBound() const override { return 0.0; }

protected:
  PresentedProblem presented_;
};

// Evaluation slots shared by the interior-point and SLEQP test models.
template <class Base>
class EvaluatingModel : public TabledModel<Base> {
public:
  using TabledModel<Base>::TabledModel;

  // There is nothing to refresh, since the bound accessors hand out the Problem's own vectors.
  void refreshBounds() override {}
  void objectiveValue(const IpmDecisionsVector& x, double* out) override {
    if (out != nullptr) *out = this->presented_.objective.value(x.values());
  }
  void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector* out) override {
    if (out == nullptr) return;
    // Collected in a zeroed local vector because addGradient adds to what is there; the assignment
    // below then overwrites any earlier content of the output.
    std::vector<double> g(x.size(), 0.0);
    this->presented_.objective.addGradient(x.values(), 1.0, g);
    for (std::size_t j = 0; j < g.size(); ++j) (*out)[j] = g[j];
  }
  void jacobian(const IpmDecisionsVector& x, SparseTripletMatrix* out) override {
    if (out == nullptr) return;
    out->clear();
    // Rebuilt on each call that has an output. After the loop it holds one more entry than there
    // are rows, and row i owns the entries from rowStarts_[i] up to but excluding rowStarts_[i +
    // 1].
    rowStarts_.assign(1, 0);
    const auto& rows = this->presented_.rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::vector<double> g(x.size(), 0.0);
      rows[i].addGradient(x.values(), 1.0, g);
      for (std::size_t j = 0; j < g.size(); ++j) {
        // Derivatives that are zero at this x are skipped, so the pattern depends on the point:
        // the row 1 - x0^2 has an entry at x0 = 1.5 but none at x0 = 0. Row starts from one call
        // therefore need not fit a matrix filled at another point.
        if (g[j] != 0.0) out->add(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), g[j]);
      }
      rowStarts_.push_back(static_cast<std::int64_t>(out->entryCount()));
    }
  }
  // The point is unused because second derivatives of functions of degree two are constant.
  void lagrangianHessian(const IpmDecisionsVector&, const IpmMultipliersVector& multipliers,
                         SparseTripletMatrix* out) override {
    if (out == nullptr) return;
    out->clear();
    // Weight 1.0 suffices, as the presented objective already carries the minimisation sign.
    this->presented_.objective.addHessian(1.0, *out);
    const auto& rows = this->presented_.rows;
    // Multiplier i belongs to presented row i. Entries after the general rows, such as bound
    // multipliers, are not read; bounds are linear and add no curvature.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].addHessian(multipliers[i], *out);
  }

protected:
  // Fills the leading slots and leaves the rest alone, so out needs at least as many slots as
  // there are rows.
  void writeRows(const IpmDecisionsVector& x, IpmVector& out) const {
    const auto& rows = this->presented_.rows;
    for (std::size_t i = 0; i < rows.size(); ++i) out[i] = rows[i].value(x.values());
  }
  // Empty until jacobian has run with a non-null output.
  std::vector<std::int64_t> rowStarts_;
};

class TestIpmModel final : public EvaluatingModel<IpmModel> {
public:
  using EvaluatingModel<IpmModel>::EvaluatingModel;

  void constraintValues(const IpmDecisionsVector& x, IpmMultipliersVector* out) override {
    if (out == nullptr) return;
    // The general rows go first; the base's writeBoundRows then supplies lower - x and x - upper
    // for the slots behind them.
    writeRows(x, *out);
    writeBoundRows(x, *out);
  }
  // Minus infinity is a valid lower bound for any minimisation, so this and the next method claim
  // nothing about the problem.
  double dualBound(const IpmDecisionsVector&, const IpmMultipliersVector&) override { return -kInf; }
  double infeasibilityBound(const IpmDecisionsVector&, const IpmMultipliersVector&) override { return -kInf; }
  bool isConvexQcqp() const override { return false; }
  bool isConvexQp() const override { return false; }
  bool hasIntegers() const override { return false; }
};

class TestSqpModel final : public EvaluatingModel<SqpModel> {
public:
  using EvaluatingModel<SqpModel>::EvaluatingModel;

  // Variable bounds get no rows here, so the output is as long as the list of general rows.
  void constraintValues(const IpmDecisionsVector& x, IpmVector* out) override {
    if (out != nullptr) writeRows(x, *out);
  }
  bool isQp() const override { return false; }
  // Ignores the index. It holds for the problems below, whose sole equality is x0 + x1 = 3.
  bool isLinearEquality(std::int32_t) const override { return true; }
  // Returns a reference to the table that the latest jacobian call built, so call jacobian first
  // and expect the contents to change with the next call.
  const std::vector<std::int64_t>& jacobianRowStarts() const override { return rowStarts_; }
  bool hasIntegers() const override { return false; }
};

// Loads the presented linear rows: equality rows fixed at minus their
// constant, inequality rows bounded above by minus theirs.
void loadFacade(const PresentedProblem& p, mipsolver::MipSolver& facade, bool withIntegers) {
  const int n = p.n();
  // The columns must exist before their bounds, costs and integrality can be set by index.
  facade.addVariables(n);
  const auto [objectiveConstant, cost] = p.objective.linearForm(n);
  facade.setObjectiveOffset(objectiveConstant);
  for (int j = 0; j < n; ++j) {
    facade.setVariableKind(j, mipsolver::BoundKind::Ranged);
    facade.setVariableLower(j, p.problem.lower[j]);
    facade.setVariableUpper(j, p.problem.upper[j]);
    facade.setObjectiveCoefficient(j, cost[j]);
    // The LP passes false here, so the same Problem loads as its continuous relaxation even when
    // it flags integer variables.
    if (withIntegers && p.problem.integer[j]) facade.setVariableIntegrality(j, mipsolver::Integrality::Integer);
  }
  for (std::size_t i = 0; i < p.rows.size(); ++i) {
    const auto [constant, coefficients] = p.rows[i].linearForm(n);
    std::vector<std::int32_t> columns;
    std::vector<double> values;
    for (int j = 0; j < n; ++j) {
      // Terms that cancel between the two sides of a row are dropped as well, since linearForm has
      // already combined them.
      if (coefficients[j] != 0.0) {
        columns.push_back(j);
        values.push_back(coefficients[j]);
      }
    }
    const bool equality = static_cast<int>(i) < p.nbEqualities;
    // A presented row reads constant + a x, compared with 0, so the constant moves to the right
    // negated. For 1 - x0 <= 0 the constant is 1 and the row becomes -x0 <= -1; for x0 + x1 - 3 =
    // 0 it is -3 and the row is fixed at 3.
    facade.addConstraint(static_cast<std::int32_t>(columns.size()), columns.data(), values.data(),
                         equality ? mipsolver::BoundKind::Fixed : mipsolver::BoundKind::Upper,
                         equality ? -constant : -kInf, -constant);
  }
}

void readFacade(const PresentedProblem& p, mipsolver::MipSolver& facade, SolverSolution& solution) {
  // The values come first because the rows and the objective are evaluated from them, not taken
  // from the facade. Row values thus include the constant and compare with 0.
  for (int j = 0; j < p.n(); ++j) solution.values[j] = facade.getVariableValue(j);
  for (std::size_t i = 0; i < p.rows.size(); ++i) solution.rowValues[i] = p.rows[i].value(solution.values);
  solution.objective = p.objective.value(solution.values);
  // Any outcome other than Optimal is folded into the failure status.
  solution.status = facade.getStatus() == mipsolver::SolveStatus::Optimal ? kSolverStatusOptimal : kSolverStatusFail;
}

class TestLPModel final : public TabledModel<LPModel> {
public:
  using TabledModel<LPModel>::TabledModel;

  void build(mipsolver::MipSolver& facade) override { loadFacade(presented_, facade, false); }
  void update(mipsolver::MipSolver&) override {}
  // The Lagrangian bound min over the box of f + lambda g + mu h, with the
  // multipliers lambda = -y_E, mu = -y_I of the facade's row duals y and the
  // bound pairs from the reduced costs.
  double dualBound(mipsolver::MipSolver& facade, std::vector<double>* equalityDuals,
                   std::vector<double>* inequalityDuals, std::vector<double>*, bool) override {
    const int n = presented_.n();
    const int mE = nbEqualities();
    // The reduced vector starts as the objective's coefficients and gathers the
    // multiplier-weighted rows; constants are gathered alongside.
    auto [constant, reduced] = presented_.objective.linearForm(n);
    for (std::size_t i = 0; i < presented_.rows.size(); ++i) {
      const double multiplier = -facade.getConstraintDual(static_cast<std::int32_t>(i));
      const auto [rowConstant, coefficients] = presented_.rows[i].linearForm(n);
      constant += multiplier * rowConstant;
      for (int j = 0; j < n; ++j) reduced[j] += multiplier * coefficients[j];
      if (static_cast<int>(i) < mE) {
        // Row index i serves directly for equalities, which come first; inequalities are shifted
        // down by mE, so row 1 with one equality goes to slot 0.
        if (equalityDuals != nullptr) (*equalityDuals)[i] = multiplier;
      } else if (inequalityDuals != nullptr) {
        (*inequalityDuals)[i - mE] = multiplier;
      }
    }
    // With the variables separated, each term takes its minimum over its interval: the lower bound
    // for a positive coefficient, otherwise the upper. For linearProblem with multipliers 1, 0 and
    // 1 the constant is -3 + 0 - 1.5 = -4.5 and both coefficients vanish, leaving -4.5.
    double bound = constant;
    for (int j = 0; j < n; ++j) {
      bound += reduced[j] * (reduced[j] > 0 ? presented_.problem.lower[j] : presented_.problem.upper[j]);
      if (inequalityDuals != nullptr) {
        // The signed reduced cost is split into two nonnegative multipliers, lower then upper,
        // interleaved per variable. With two inequalities x0 uses slots 2 and 3 and x1 uses 4 and
        // 5, so two variables need six slots; the interior-point vector instead groups lowers
        // before uppers.
        const double d = facade.getReducedCost(j);
        (*inequalityDuals)[nbInequalities() + 2 * j] = std::max(d, 0.0);
        (*inequalityDuals)[nbInequalities() + 2 * j + 1] = std::max(-d, 0.0);
      }
    }
    return bound;
  }
  double objectiveValue(const SolverSolution& solution) override {
    return presented_.objective.value(solution.values);
  }
  void setStart(const SolverSolution&, mipsolver::MipSolver&) override {}
  // Needs a facade that has been optimised and a solution record created with duals, because
  // dualBound writes into both dual vectors.
  void readSolution(mipsolver::MipSolver& facade, SolverSolution& solution) override {
    readFacade(presented_, facade, solution);
    solution.objective = objectiveValue(solution);
    solution.dualBound = dualBound(facade, &solution.equalityDuals, &solution.inequalityDuals, nullptr, false);
  }
};

class TestMIPModel final : public TabledModel<MIPModel> {
public:
  using TabledModel<MIPModel>::TabledModel;

  bool hasIntegers() const override { return true; }
  void build(mipsolver::MipSolver& facade) override { loadFacade(presented_, facade, true); }
  void update(mipsolver::MipSolver&) override {}
  double objectiveValue(const std::vector<double>& values) override { return presented_.objective.value(values); }
  // Duals are not touched, so a record made without them will do.
  void readSolution(mipsolver::MipSolver& facade, SolverSolution& solution) override {
    readFacade(presented_, facade, solution);
  }
};

// maximise x0 x1 + 2 x0 subject to, in this order,
//   x0^2 >= 1,  x0 + x1 = 3,  x0 x1 <= 2.5,  x0 in [0, 4], x1 in [1, 3].
Problem nonlinearProblem() {
  Problem p;
  p.minimize = false;
  p.objective = {0.0, {{0, 2.0}}, {{0, 1, 1.0}}};
  // This >= row stands ahead of the equality, so problem order and presented order differ: it
  // becomes row 1, not row 0.
  p.rows.push_back({Comparison::Geq, {0.0, {}, {{0, 0, 1.0}}}, {1.0, {}, {}}});
  p.rows.push_back({Comparison::Eq, {0.0, {{0, 1.0}, {1, 1.0}}, {}}, {3.0, {}, {}}});
  p.rows.push_back({Comparison::Leq, {0.0, {}, {{0, 1, 1.0}}}, {2.5, {}, {}}});
  p.lower = {0.0, 1.0};
  p.upper = {4.0, 3.0};
  p.integer = {false, false};
  return p;
}

// maximise x0 + 2 x1 subject to, in this order,
//   x0 >= 1,  x0 + x1 = 3,  x1 <= 1.5,  x in [0, 4]^2, x1 integer for the MIP.
Problem linearProblem() {
  // On the equality the objective equals 3 + x1, so the best x1 decides. The relaxation reaches x1
  // = 1.5 with value 4.5 at (1.5, 1.5); an integer x1 stops at 1 with value 4 at (2, 1).
  Problem p;
  p.minimize = false;
  p.objective = {0.0, {{0, 1.0}, {1, 2.0}}, {}};
  p.rows.push_back({Comparison::Geq, {0.0, {{0, 1.0}}, {}}, {1.0, {}, {}}});
  p.rows.push_back({Comparison::Eq, {0.0, {{0, 1.0}, {1, 1.0}}, {}}, {3.0, {}, {}}});
  p.rows.push_back({Comparison::Leq, {0.0, {{1, 1.0}}, {}}, {1.5, {}, {}}});
  p.lower = {0.0, 0.0};
  p.upper = {4.0, 4.0};
  p.integer = {false, true};
  return p;
}

IpmDecisionsVector point(std::vector<double> values) {
  IpmDecisionsVector x(values.size());
  for (std::size_t j = 0; j < values.size(); ++j) x[j] = values[j];
  return x;
}

// Sums repeated positions, as the consumers do.
std::map<std::pair<int, int>, double> summed(const SparseTripletMatrix& m) {
  std::map<std::pair<int, int>, double> entries;
  for (std::size_t k = 0; k < m.entryCount(); ++k) entries[{m.rows[k], m.cols[k]}] += m.values[k];
  return entries;
}

TEST(ModelConventionsTest, SignsOfTheTwoConventions) {
  EXPECT_EQ(minimizationSign(true), 1.0);
  EXPECT_EQ(minimizationSign(false), -1.0);
  // Strict and non-strict senses share a sign; the direction alone matters.
  EXPECT_EQ(inequalitySign(InequalitySense::Leq), 1.0);
  EXPECT_EQ(inequalitySign(InequalitySense::Lt), 1.0);
  EXPECT_EQ(inequalitySign(InequalitySense::Geq), -1.0);
  EXPECT_EQ(inequalitySign(InequalitySense::Gt), -1.0);
}

TEST(IpmModelTest, RowsComeEqualitiesFirstThenInequalitiesThenBoundRows) {
  const Problem p = nonlinearProblem();
  TestIpmModel model(p);
  ASSERT_EQ(model.nbEqualities(), 1);
  ASSERT_EQ(model.nbInequalities(), 2);
  const IpmDecisionsVector x = point({1.5, 2.0});
  // Block sizes for equalities, inequalities, lower bounds and upper bounds: 1 + 2 + 2 + 2 = 7
  // slots.
  IpmMultipliersVector c(1, 2, 2, 2);
  double f = 0.0;
  model.evaluate(x, &c, &f);
  // The point and coefficients are exactly representable in binary, so exact equality is sound;
  // the value is -(3 + 3) = -6.
  EXPECT_EQ(f, -(1.5 * 2.0 + 2 * 1.5));  // the maximised objective, negated
  // g = x0 + x1 - 3; h0 = 1 - x0^2 (the >= reversed); h1 = x0 x1 - 2.5;
  // lower - x; x - upper.
  EXPECT_EQ(toStd(c), (std::vector<double>{0.5, -1.25, 0.5, -1.5, -1.0, -2.5, -1.0}));
  model.evaluate(x, nullptr, nullptr);  // null outputs: nothing written
}

TEST(IpmModelTest, GradientJacobianAndHessianCarryTheSigns) {
  const Problem p = nonlinearProblem();
  TestIpmModel model(p);
  const IpmDecisionsVector x = point({1.5, 2.0});
  IpmDecisionsVector g(2);
  model.objectiveGradient(x, &g);
  EXPECT_EQ(toStd(g), (std::vector<double>{-(2.0 + 2.0), -1.5}));
  SparseTripletMatrix jacobian;
  jacobian.add(9, 9, 9.0);  // cleared first
  model.jacobian(x, &jacobian);
  // Row 0 is the equality, row 1 has -2 x0 = -3 with no x1 entry, and row 2 has (x1, x0) = (2,
  // 1.5).
  const std::map<std::pair<int, int>, double> expectedJacobian = {
      {{0, 0}, 1.0}, {{0, 1}, 1.0}, {{1, 0}, -3.0}, {{2, 0}, 2.0}, {{2, 1}, 1.5}};
  EXPECT_EQ(summed(jacobian), expectedJacobian);
  // Multipliers in row order: lambda_0, mu_0 (the >= row), mu_1; the bound
  // multipliers do not enter the Hessian.
  IpmMultipliersVector y(1, 2, 2, 2);
  EXPECT_EQ(y.inequalityStart(), 1u);
  EXPECT_EQ(y.lowerStart(), 3u);
  EXPECT_EQ(y.upperStart(), 5u);
  // The equality is linear, so its multiplier 0.7 must leave no trace in the Hessian.
  y[0] = 0.7;
  y[1] = 0.3;
  y[2] = 0.2;
  SparseTripletMatrix hessian;
  model.lagrangianHessian(x, y, &hessian);
  // -x0 x1 gives (0, 1, -1); 0.3 (1 - x0^2) gives (0, 0, -0.6);
  // 0.2 (x0 x1 - 2.5) gives (0, 1, 0.2).
  const auto entries = summed(hessian);
  // Three triplets fall on two positions, since -1 and 0.2 both sit at (0, 1) and sum to -0.8.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_DOUBLE_EQ(entries.at({0, 0}), -0.6);
  EXPECT_DOUBLE_EQ(entries.at({0, 1}), -0.8);
}

TEST(SqpModelTest, RowsWithoutBoundRowsAndTheJacobianRowStarts) {
  const Problem p = nonlinearProblem();
  TestSqpModel model(p);
  const IpmDecisionsVector x = point({1.5, 2.0});
  IpmVector c(3);
  double f = 0.0;
  model.evaluate(x, &c, &f);
  EXPECT_EQ(f, -6.0);
  EXPECT_EQ(toStd(c), (std::vector<double>{0.5, -1.25, 0.5}));
  SparseTripletMatrix jacobian;
  model.jacobian(x, &jacobian);
  // The rows have 2, 1 and 2 nonzeros at this point, so the running totals are 0, 2, 3 and 5.
  EXPECT_EQ(model.jacobianRowStarts(), (std::vector<std::int64_t>{0, 2, 3, 5}));
  for (std::int32_t i = 0; i < 3; ++i) {
    for (std::int64_t k = model.jacobianRowStart(i); k < model.jacobianRowEnd(i); ++k) {
      EXPECT_EQ(jacobian.rows[static_cast<std::size_t>(k)], i) << "entry " << k;
    }
  }
}

TEST(IpmModelTest, WithoutConstraintsOnlyTheBoundRowsAreWritten) {
  Problem p = nonlinearProblem();
  p.rows.clear();
  TestIpmModel ipm(p);
  TestSqpModel sqp(p);
  EXPECT_EQ(ipm.nbEqualities(), 0);
  EXPECT_EQ(ipm.nbInequalities(), 0);
  const IpmDecisionsVector x = point({1.0, 2.0});
  // With no general rows the bound blocks start at slot 0: lower - x is (0 - 1, 1 - 2) and x -
  // upper is (1 - 4, 2 - 3).
  IpmMultipliersVector c(0, 0, 2, 2);
  ipm.constraintValues(x, &c);
  EXPECT_EQ(toStd(c), (std::vector<double>{-1.0, -1.0, -3.0, -1.0}));
  // A vector of length zero is enough here because the row loop never runs.
  IpmVector none(0);
  sqp.constraintValues(x, &none);
  EXPECT_EQ(none.size(), 0u);
}

TEST(IpmModelTest, FixedValuesFollowTheBoundsAndTheTolerance) {
  struct Case {
    double lower, upper, tolerance;
    std::optional<double> expected;
  };
  // Equal bounds count as fixed even with a negative tolerance or at infinity. Otherwise the
  // relative gap must not exceed the tolerance, and the midpoint is returned: for 1e6 and 1e6 + 1
  // the gap is just under 1e-6, giving 1e6 + 0.5. The range [0, inf] has gap 1, so 0.99 rejects it
  // and 1.0 accepts it, while a range infinite on both sides is never fixed.
  const std::vector<Case> cases = {
      {2.0, 2.0, 0.0, 2.0},     {2.0, 2.0, -1.0, 2.0},     {-kInf, -kInf, 0.0, -kInf},
      {1.0, 1.0 + 1e-9, 1e-6, 1.0 + 0.5e-9}, {1.0, 1.1, 1e-6, std::nullopt}, {0.0, kInf, 0.99, std::nullopt},
      {0.0, kInf, 1.0, kInf},   {1e6, 1e6 + 1.0, 1e-6, 1e6 + 0.5}, {-kInf, kInf, 1.0, std::nullopt},
      {-kInf, kInf, 2.0, std::nullopt},
  };
  for (const Case& c : cases) {
    Problem p = nonlinearProblem();
    p.lower[1] = c.lower;
    p.upper[1] = c.upper;
    TestIpmModel ipm(p);
    TestSqpModel sqp(p);
    SCOPED_TRACE(testing::Message() << "[" << c.lower << ", " << c.upper << "] tolerance " << c.tolerance);
    EXPECT_EQ(ipm.fixedValue(1, c.tolerance), c.expected);
    EXPECT_EQ(sqp.fixedValue(1, c.tolerance), c.expected);
  }
  // These figures fit |a - b| / max(1, |a|, |b|), with 1 for an infinite value against a finite
  // one: 3 and -1 give 4 / 3, while 0.5 and 0.25 are divided by 1.
  EXPECT_EQ(relativeAbsDifference(-kInf, 0.0), 1.0);
  EXPECT_DOUBLE_EQ(relativeAbsDifference(3.0, -1.0), 4.0 / 3.0);
  EXPECT_DOUBLE_EQ(relativeAbsDifference(0.5, 0.25), 0.25);
}

TEST(LPModelTest, TheFacadeSolvesThePresentedMinimisationAndTheMultipliersFollowTheRows) {
  const Problem p = linearProblem();
  TestLPModel model(p);
  // The Problem flags x1 as integer, yet the LP model reports none and solves the relaxation.
  EXPECT_FALSE(model.hasIntegers());
  mipsolver::MipSolver facade;
  model.build(facade);
  facade.Optimize();
  SolverSolution solution(2, 1, 2, {true, true});
  model.readSolution(facade, solution);
  // Asserted rather than expected, so the test stops before reading values of a failed solve.
  ASSERT_EQ(solution.status, kSolverStatusOptimal);
  EXPECT_NEAR(solution.objective, -4.5, 1e-9);  // max x0 + 2 x1 = 4.5 at (1.5, 1.5)
  EXPECT_NEAR(solution.values[0], 1.5, 1e-9);
  EXPECT_NEAR(solution.values[1], 1.5, 1e-9);
  // g = x0 + x1 - 3; h0 = 1 - x0; h1 = x1 - 1.5.
  EXPECT_NEAR(solution.rowValues[0], 0.0, 1e-9);
  EXPECT_NEAR(solution.rowValues[1], -0.5, 1e-9);
  EXPECT_NEAR(solution.rowValues[2], 0.0, 1e-9);
  // Stationarity of L = f + lambda g + mu h - zL (x - l) ... in row order:
  // grad f = (-1, -2), grad g = (1, 1), grad h0 = (-1, 0), grad h1 = (0, 1).
  const double lambda = solution.equalityDuals[0];
  const double mu0 = solution.inequalityDuals[0];
  const double mu1 = solution.inequalityDuals[1];
  // Complementary slackness: h0 is -0.5 at the optimum, so its multiplier must vanish.
  EXPECT_NEAR(mu0, 0.0, 1e-9);  // h0 is slack
  EXPECT_GE(mu1, -1e-9);
  // Slots 2 and 3 are the lower and upper multipliers of x0. At 1.5 it lies strictly inside [0,
  // 4], so both are zero and lambda = 1 follows; the x1 line then gives mu1 = 2 - 1 = 1.
  EXPECT_NEAR(-1.0 + lambda - mu0 - solution.inequalityDuals[2] + solution.inequalityDuals[3], 0.0, 1e-9);
  EXPECT_NEAR(-2.0 + lambda + mu1 - solution.inequalityDuals[4] + solution.inequalityDuals[5], 0.0, 1e-9);
  EXPECT_NEAR(lambda, 1.0, 1e-9);
  EXPECT_NEAR(mu1, 1.0, 1e-9);
  // The Lagrangian bound from these multipliers closes the gap.
  EXPECT_NEAR(solution.dualBound, -4.5, 1e-9);
}

TEST(MIPModelTest, IntegralityIsHonouredAndStartsGoToEveryColumn) {
  const Problem p = linearProblem();
  TestMIPModel model(p);
  EXPECT_TRUE(model.hasIntegers());
  mipsolver::MipSolver facade;
  model.build(facade);
  // The start is feasible and already optimal for the integer problem: 2 + 1 = 3, x0 >= 1 and x1
  // <= 1.5.
  model.setStart({2.0, 1.0}, facade);
  facade.Optimize();
  SolverSolution solution(2, 1, 2, {});
  model.readSolution(facade, solution);
  ASSERT_EQ(solution.status, kSolverStatusOptimal);
  EXPECT_NEAR(solution.objective, -4.0, 1e-9);  // x1 = 1, x0 = 2
  EXPECT_NEAR(model.objectiveValue({2.0, 1.0}), -4.0, 1e-12);
  // A facade with fewer columns than the model refuses the start of the
  // missing column.
  mipsolver::MipSolver narrow;
  // One column against two start values, so the value for x1 has nowhere to go and setStart must
  // throw.
  narrow.addVariables(1);
  try {
    model.setStart({2.0, 1.0}, narrow);
    // Reached when nothing was thrown; without it the test would pass silently in that case.
    ADD_FAILURE() << "a start beyond the facade's columns was accepted";
  } catch (const mipsolver::MipSolverException& e) {
    EXPECT_EQ(e.code(), mipsolver::MipSolverException::kFailure);
  }
}

}  // namespace model_conventions_test
}  // namespace vorlan
