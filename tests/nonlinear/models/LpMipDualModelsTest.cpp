/*
 * Loads small linear, integer and quadratic instances into the LP and MIP dual models, then checks
 * the rows and columns a MipSolver facade receives and the bounds, multipliers and statuses that
 * come back. Relaxed owns the parameters, the factored model and the relaxation. A test fills the
 * model first, then the relaxation's row lists, then constructs a dual model over both and calls
 * build or a solver. Later changes to the domain, the cuts or the bound rows reach the facade
 * through update or resolve. Expected optima come from Clp, from enumeration, from dynamic
 * programming or from arithmetic small enough to do by hand.
 */
#include "nonlinear/models/LpMipDualModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/model/FactoredModelLinearity.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/oracles/ClpLpOracle.h"
#include "nonlinear/oracles/RandomQp.h"
#include "nonlinear/solvers/LpMipSolvers.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {
namespace lp_mip_dual_models_test {

using mipsolver::BoundKind;
using mipsolver::MipSolver;
using random_qp::QpOracleStatus;
using random_qp::RandomQp;

constexpr double kInf = std::numeric_limits<double>::infinity();
// The value -2^63, the lowest signed 64-bit integer, which a double holds exactly.
constexpr double kLowest = -9223372036854775808.0;

// A factored model, its relaxation and the parameters both read.
struct Relaxed {
  // The model and the relaxation are built from the member params, not from the argument p, which
  // is gone once the constructor returns. A parameter set on p must therefore be set before this
  // call.
  explicit Relaxed(NlpParameters p = {}) : params(p), model(params), relaxation(model, params, true) {}

  // Sizes a record through a throwaway LP model, so the inequality count includes the relaxation
  // rows and cuts present at this moment. Call it after the row lists are filled.
  SolverSolution record() {
    LPDualModel probe(params, relaxation);
    return SolverSolution(probe.nbVariables(), probe.nbEqualities(), probe.nbInequalities(), {true, true});
  }

  // Must stay declared before model and relaxation: members are initialised in declaration order,
  // and both of the others are built from this one.
  NlpParameters params;
  FactoredModel model;
  ConvexRelaxation relaxation;
};

// The constant belongs to the left side, so a row reads a.x + constant = 0 or <= 0 and a
// right-hand side goes in negated. For example, terms x0 - x1 with constant -3 state x0 - x1 = 3.
LinearExpression expression(const std::vector<std::pair<std::uint64_t, double>>& terms, double constant) {
  LinearExpression e;
  for (const auto& [v, a] : terms) e.terms.push_back({v, a});
  e.constant = constant;
  return e;
}

// Cuts follow the same sign convention as expression: terms x0 + x4 with constant -8 mean x0 + x4
// <= 8.
SparseLinearFunction linearFunction(const std::vector<std::pair<std::uint64_t, double>>& terms, double constant) {
  SparseLinearFunction f;
  for (const auto& [v, a] : terms) f.addTerm(v, a);
  f.constant = constant;
  return f;
}

// Replaces the whole objective instead of adding to it, so a test may call it a second time on the
// same model. The quadratic part is left empty.
void setObjective(FactoredModel& model, const std::vector<std::pair<std::uint64_t, double>>& terms, double constant) {
  QuadraticExpression e;
  for (const auto& [v, a] : terms) e.linearTerms.push_back({v, a});
  e.constant = constant;
  model.objective.assign(e);
}

// States a x + b y + c <= 0. With a = 3, b = 1 and c = -6 the facade is expected to show 3 x + y
// <= 6. Two zero coefficients give an empty row.
Relax2 relax2(std::uint64_t x, std::uint64_t y, double a, double b, double c) {
  Relax2 r;
  r.firstVar = x;
  r.secondVar = y;
  r.firstCoef = a;
  r.secondCoef = b;
  r.constant = c;
  return r;
}

// The same variable may fill two places, and the model then merges the coefficients: x0 with 1 and
// again with 2 is expected as 3 x0.
Relax3 relax3(std::uint64_t x, std::uint64_t y, std::uint64_t z, double a, double b, double c, double d) {
  Relax3 r;
  r.firstVar = x;
  r.secondVar = y;
  r.thirdVar = z;
  r.firstCoef = a;
  r.secondCoef = b;
  r.thirdCoef = c;
  r.constant = d;
  return r;
}

// The rows of a RandomQp as sparse rows.
std::vector<std::vector<std::pair<std::uint64_t, double>>> rowsOf(const RandomQp& qp) {
  // One slot per row is made up front, so a row without entries stays in place as an empty vector
  // and the indices keep matching qp.b.
  std::vector<std::vector<std::pair<std::uint64_t, double>>> rows(static_cast<std::size_t>(qp.rowCount()));
  for (std::size_t k = 0; k < qp.a.entryCount(); ++k) {
    rows[static_cast<std::size_t>(qp.a.rows[k])].emplace_back(static_cast<std::uint64_t>(qp.a.cols[k]),
                                                              qp.a.values[k]);
  }
  return rows;
}

// Variables, objective and rows of a linear RandomQp.
void loadLp(const RandomQp& qp, FactoredModel& model) {
  // Variables go in first and in order, so that index j of the model is column j of the instance.
  // The cost and row terms below rely on that.
  for (std::int32_t j = 0; j < qp.n; ++j) {
    model.addFloatVariable(qp.lower[static_cast<std::size_t>(j)], qp.upper[static_cast<std::size_t>(j)]);
  }
  std::vector<std::pair<std::uint64_t, double>> cost;
  for (std::int32_t j = 0; j < qp.n; ++j) {
    if (qp.c[static_cast<std::size_t>(j)] != 0.0) cost.emplace_back(j, qp.c[static_cast<std::size_t>(j)]);
  }
  setObjective(model, cost, qp.constant);
  const auto rows = rowsOf(qp);
  for (std::int32_t i = 0; i < qp.rowCount(); ++i) {
    // The instance stores a.x <= b while the model wants the constant on the left, hence the
    // minus. Equalities occupy the first qp.equalities rows, so the index alone decides the kind.
    const auto e = expression(rows[static_cast<std::size_t>(i)], -qp.b[static_cast<std::size_t>(i)]);
    if (i < qp.equalities) {
      model.addLinearEq(e);
    } else {
      model.addLinearIneq(e);
    }
  }
}

// Appends a.x <= rhs to the instance.
void appendInequality(RandomQp& qp, const std::vector<std::pair<std::uint64_t, double>>& row, double rhs) {
  // Read before the counter grows, so it is the index of the new row. Inequalities follow the
  // equalities, so appending at the end renumbers nothing.
  const std::int32_t r = qp.rowCount();
  for (const auto& [v, a] : row) qp.a.add(r, static_cast<std::int32_t>(v), a);
  qp.b.push_back(rhs);
  ++qp.inequalities;
}

// Infinite bounds replaced by a box of 20 around the interior point.
RandomQp boxed(RandomQp qp) {
  for (std::size_t j = 0; j < qp.lower.size(); ++j) {
    // Finite bounds are kept. An infinite lower bound with the interior coordinate at 3 becomes
    // -17, so the interior point satisfies each replaced bound and the instance stays feasible.
    if (!std::isfinite(qp.lower[j])) qp.lower[j] = qp.interior[j] - 20.0;
    if (!std::isfinite(qp.upper[j])) qp.upper[j] = qp.interior[j] + 20.0;
  }
  return qp;
}

double dotAt(const std::vector<std::pair<std::uint64_t, double>>& row, const std::vector<double>& x) {
  double s = 0.0;
  for (const auto& [v, a] : row) s += a * x[v];
  return s;
}

// The model gathers its sums in this vector during a bound computation. Both the sum and its error
// term must be exactly zero afterwards, because a leftover in either would leak into the next
// bound.
bool accumulatorIsZero(const LPDualModel& model) {
  for (const CompensatedPair& p : model.accumulator()) {
    if (p.sum != 0.0 || p.error != 0.0) return false;
  }
  return true;
}

// ---- Row order and column rules ----------------------------------------

// x0 float [0, 10], x1 float without bounds, x2 integer [0, 5], x3 implied
// integer [1, 4], x4 float [-9.95e29, 9.95e29]; one equality, one
// inequality, linear relaxation rows (one empty per kind) and two cuts.
struct RowOrderInstance : Relaxed {
  RowOrderInstance() {
    model.addFloatVariable(0, 10);
    model.addFloatVariable(-kInf, kInf);
    model.addIntVariable(0, 5);
    model.addIntVariable(1, 4);
    // Still an integer variable of the model, but marked as implied by the others. The MIP model
    // is expected to load it as a continuous column.
    model.impliedInteger[3] = true;
    model.addFloatVariable(-9.95e29, 9.95e29);
    setObjective(model, {{0, 2.0}, {2, -1.0}}, 7.0);
    model.addLinearEq(expression({{0, 1.0}, {1, -1.0}}, -3.0));    // x0 - x1 = 3
    model.addLinearIneq(expression({{1, 1.0}, {2, 2.0}}, -4.0));   // x1 + 2 x2 <= 4
    auto& lists = relaxation.linear;
    // The row with two zero coefficients must still take a place in the facade, as a free row. If
    // it were dropped, the rows behind it would shift and later updates would address the wrong
    // ones.
    lists.staticRelax2 = {relax2(0, 1, 1.0, -2.0, 0.5), relax2(0, 1, 0.0, 0.0, 0.0)};
    lists.boundRelax2 = {relax2(2, 3, 3.0, 1.0, -6.0)};
    lists.staticRelax3 = {relax3(0, 1, 0, 1.0, 1.0, 2.0, -1.0)};  // x0 twice: 3 x0 + x1 <= 1
    lists.boundRelax3 = {relax3(0, 1, 2, 0.0, 0.0, 0.0, 0.0)};
    relaxation.cutRows = {linearFunction({{0, 1.0}, {4, 1.0}}, -8.0), linearFunction({{2, 1.0}}, -5.0)};
  }
};

// One row as the model states it, before scaling. For a Free row the upper value is a placeholder
// that expectRows does not compare.
struct ExpectedRow {
  BoundKind kind;
  double upper;
  std::vector<std::pair<std::int32_t, double>> coefficients;
};

// The power of two that brings the row's largest coefficient into [1, 2)
// where it reaches 2^10, else 1: the facade holds every row times it.
double facadeScaleOf(const ExpectedRow& row) {
  double largest = 0.0;
  for (const auto& [c, a] : row.coefficients) largest = std::max(largest, std::fabs(a));
  // Covers the empty row as well, whose logarithm would be minus infinity. A largest coefficient
  // of 1000 leaves the row alone. With 3000 the logarithm is about 11.55, the factor is 2^-11 and
  // the coefficient becomes about 1.46.
  if (largest < 1024) return 1.0;
  return std::exp2(-std::floor(std::log2(largest)));
}

// The facade's rows are the expected ones times their power of two; the
// scaled row's lower side, where `lowers` gives one, too.
void expectRows(MipSolver& facade, const std::vector<ExpectedRow>& rows, std::int32_t columns,
                const std::vector<std::pair<std::int32_t, double>>& lowers = {}) {
  // A failed assertion leaves this helper but not the calling test. It also keeps the index into
  // rows below within range.
  ASSERT_EQ(facade.constraintCount(), static_cast<std::int32_t>(rows.size()));
  for (std::int32_t i = 0; i < facade.constraintCount(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const ExpectedRow& e = rows[static_cast<std::size_t>(i)];
    const double s = facadeScaleOf(e);
    EXPECT_EQ(facade.getConstraintKind(i), e.kind);
    if (e.kind != BoundKind::Free) {
      // Exact comparison holds because multiplying by a power of two changes only the exponent, so
      // no rounding enters.
      EXPECT_EQ(facade.getConstraintUpper(i), e.upper * s);
    }
    for (const auto& [row, lower] : lowers) {
      // For a row of kind Upper the facade is expected to report its upper value here too: the
      // build test gives row 1, x1 + 2 x2 <= 4, a lower value of 4.
      if (row == i) {
        EXPECT_EQ(facade.getConstraintLower(i), lower * s);
      }
    }
    for (std::int32_t j = 0; j < columns; ++j) {
      double expected = 0.0;
      // Picks the coefficient listed for column j and leaves 0 when none is. Entries the facade
      // does not hold also count as 0, so stray coefficients in other columns are caught.
      for (const auto& [c, a] : e.coefficients) expected = c == j ? a : expected;
      EXPECT_EQ(facade.getCoefficient(i, j).value_or(0.0), expected * s) << "column " << j;
    }
  }
}

TEST(LpMipDualModels, BuildLoadsTheRowsInTheRelaxationOrder) {
  RowOrderInstance r;
  LPDualModel lp(r.params, r.relaxation);
  EXPECT_EQ(lp.nbVariables(), 5);
  EXPECT_EQ(lp.nbEqualities(), 1);
  // One model inequality, five relaxation rows including the two empty ones, and two cuts. Empty
  // rows count because they occupy a row.
  EXPECT_EQ(lp.nbInequalities(), 1 + 5 + 2);
  MipSolver facade;
  lp.build(facade);
  EXPECT_EQ(facade.variableCount(), 5);
  // The cut rows stay free until the first update.
  expectRows(facade,
             {{BoundKind::Fixed, 3.0, {{0, 1.0}, {1, -1.0}}},
              {BoundKind::Upper, 4.0, {{1, 1.0}, {2, 2.0}}},
              {BoundKind::Upper, -0.5, {{0, 1.0}, {1, -2.0}}},
              {BoundKind::Free, 0.0, {}},
              {BoundKind::Upper, 6.0, {{2, 3.0}, {3, 1.0}}},
              {BoundKind::Upper, 1.0, {{0, 3.0}, {1, 1.0}}},
              {BoundKind::Free, 0.0, {}},
              {BoundKind::Free, 0.0, {}},
              {BoundKind::Free, 0.0, {}}},
             5, {{0, 3.0}, {1, 4.0}});
  EXPECT_EQ(facade.getObjectiveCoefficient(0), 2.0);
  EXPECT_EQ(facade.getObjectiveCoefficient(1), 0.0);
  EXPECT_EQ(facade.getObjectiveCoefficient(2), -1.0);
  // The objective's constant 7 travels as the facade's offset, separate from the column costs.
  EXPECT_EQ(facade.getObjectiveOffset(), 7.0);
}

TEST(LpMipDualModels, UpdateReloadsBoundRowsAndReplacesTheCutRows) {
  // Changes one entry of each kind between build and update, so the expected rows show which parts
  // an update reads again.
  RowOrderInstance r;
  LPDualModel lp(r.params, r.relaxation);
  MipSolver facade;
  lp.build(facade);
  auto& lists = r.relaxation.linear;
  lists.staticRelax2[0] = relax2(0, 1, 5.0, 5.0, 5.0);  // static: never reloaded
  lists.boundRelax2[0] = relax2(2, 3, -1.0, 4.0, 2.0);
  // This row was empty at build time and becomes x0 + x2 <= 2, so an update must be able to turn a
  // free row into a bounded one in place.
  lists.boundRelax3[0] = relax3(0, 1, 2, 1.0, 0.0, 1.0, -2.0);
  // One cut takes the place of two: row 7 is overwritten and row 8 has to disappear, leaving eight
  // rows.
  r.relaxation.cutRows = {linearFunction({{1, -1.0}, {3, 2.0}}, 1.5)};
  // Equal bounds must turn the column's kind from Ranged to Fixed, as checked below.
  r.model.domain.lowerBounds[2] = 3.0;
  r.model.domain.upperBounds[2] = 3.0;
  lp.update(facade);
  expectRows(facade,
             {{BoundKind::Fixed, 3.0, {{0, 1.0}, {1, -1.0}}},
              {BoundKind::Upper, 4.0, {{1, 1.0}, {2, 2.0}}},
              {BoundKind::Upper, -0.5, {{0, 1.0}, {1, -2.0}}},
              {BoundKind::Free, 0.0, {}},
              {BoundKind::Upper, -2.0, {{2, -1.0}, {3, 4.0}}},
              {BoundKind::Upper, 1.0, {{0, 3.0}, {1, 1.0}}},
              {BoundKind::Upper, 2.0, {{0, 1.0}, {2, 1.0}}},
              {BoundKind::Upper, -1.5, {{1, -1.0}, {3, 2.0}}}},
             5);
  EXPECT_EQ(lp.nbInequalities(), 1 + 5 + 1);
  EXPECT_EQ(facade.getVariableKind(0), BoundKind::Ranged);
  // The column without bounds reads Ranged after an update, whereas ColumnRulesOfTheTwoModels
  // expects Free directly after a build.
  EXPECT_EQ(facade.getVariableKind(1), BoundKind::Ranged);
  EXPECT_EQ(facade.getVariableKind(2), BoundKind::Fixed);
  EXPECT_EQ(facade.getVariableLower(2), 3.0);
  // Without cuts the surplus rows go and none is added.
  r.relaxation.cutRows.clear();
  lp.update(facade);
  EXPECT_EQ(facade.constraintCount(), 7);
  // Repeating the update without a change must leave the count at 7: one equality, one inequality
  // and five relaxation rows.
  lp.update(facade);
  EXPECT_EQ(facade.constraintCount(), 7);
}

TEST(LpMipDualModels, CutRowsNeverExceedTheSeparationLimit) {
  RowOrderInstance r;
  // Set on the parameters inside r before the model is constructed, because the inequality count
  // is already expected to respect the limit.
  r.params.minlpMaxSepaCuts = 1;
  LPDualModel lp(r.params, r.relaxation);
  EXPECT_EQ(lp.nbInequalities(), 1 + 5 + 1);
  MipSolver facade;
  lp.build(facade);
  lp.update(facade);
  ASSERT_EQ(facade.constraintCount(), 8);
  // Row 7 is the first of the two cuts, x0 + x4 <= 8. The limit keeps cuts from the front of the
  // list.
  EXPECT_EQ(facade.getCoefficient(7, 0).value_or(0.0), 1.0);
  EXPECT_EQ(facade.getCoefficient(7, 4).value_or(0.0), 1.0);
}

TEST(LpMipDualModels, ColumnRulesOfTheTwoModels) {
  struct Case {
    std::int32_t column;
    BoundKind lpKind;
    double lpLower;
    BoundKind mipKind;
    double mipLower;
    mipsolver::Integrality mipIntegrality;
  };
  // The free column's factored bounds are +-1e64; 9.95e29 is beyond the LP
  // model's limit and within the MIP model's.
  const Case cases[] = {
      {0, BoundKind::Ranged, 0.0, BoundKind::Ranged, 0.0, mipsolver::Integrality::Continuous},
      {1, BoundKind::Free, -9.9e29, BoundKind::Free, -1e30, mipsolver::Integrality::Continuous},
      {2, BoundKind::Ranged, 0.0, BoundKind::Ranged, 0.0, mipsolver::Integrality::Integer},
      {3, BoundKind::Ranged, 1.0, BoundKind::Ranged, 1.0, mipsolver::Integrality::Continuous},
      {4, BoundKind::Free, -9.9e29, BoundKind::Ranged, -9.95e29, mipsolver::Integrality::Continuous},
  };
  RowOrderInstance r;
  LPDualModel lp(r.params, r.relaxation);
  MipDualModel mip(r.params, r.relaxation);
  MipSolver lpFacade;
  MipSolver mipFacade;
  lp.build(lpFacade);
  mip.build(mipFacade);
  for (const Case& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.column));
    EXPECT_EQ(lpFacade.getVariableKind(c.column), c.lpKind);
    EXPECT_EQ(lpFacade.getVariableLower(c.column), c.lpLower);
    EXPECT_EQ(mipFacade.getVariableKind(c.column), c.mipKind);
    EXPECT_EQ(mipFacade.getVariableLower(c.column), c.mipLower);
  }
  // Integrality is only observable through a solve: x2 must come out whole.
  mipFacade.clearModel();
  r.relaxation.cutRows.clear();
  r.relaxation.linear = RelaxationRowLists(&r.params);
  r.model.linearEqs.clear();
  r.model.linearIneqs.clear();
  // This row and the next cap their variable at 2.5. An integer column must stop at 2 while a
  // continuous one reaches 2.5, so the library's bound is -2 - 2.5 = -4.5.
  r.model.addLinearIneq(expression({{2, 2.0}}, -5.0));  // 2 x2 <= 5
  r.model.addLinearIneq(expression({{3, 2.0}}, -5.0));  // 2 x3 <= 5
  // The two wide columns occur in none of the remaining rows or costs. Fixing them at 0 leaves x2
  // and x3 to decide the result.
  for (std::size_t j : {1u, 4u}) r.model.domain.lowerBounds[j] = r.model.domain.upperBounds[j] = 0.0;
  setObjective(r.model, {{2, -1.0}, {3, -1.0}}, 0.0);
  // The dual model reads r.model and r.relaxation when the solver loads it, so the reduced
  // instance is solved although mip was constructed before the changes.
  MIPSolver solver(&mip, &r.params);
  SolverSolution s(5, 0, 2, false, false);
  solver.solve(s, nullptr);
  ASSERT_EQ(s.status, kSolverStatusOptimal);
  EXPECT_EQ(s.values[2], 2.0);
  EXPECT_EQ(s.values[3], 3.0);  // continuous 2.5, then rounded as an integer variable
  EXPECT_DOUBLE_EQ(s.objective, -5.0);
  EXPECT_NEAR(s.dualBound, -4.5, 1e-9);
  EXPECT_LE(s.dualBound, -4.5 + 1e-12);
}

// ---- Model slots --------------------------------------------------------

TEST(LpMipDualModels, SlotsFollowTheModel) {
  struct Case {
    const char* name;
    bool integer;
    bool bilinear;
    bool lpExact;
    bool mipExact;
    bool mipIntegers;
  };
  // Read by column, the table gives the rules: the LP model's exactness depends on integer
  // variables alone, the MIP model's on bilinear relations alone, and the MIP model reports
  // integers whenever the factored model has them.
  const Case cases[] = {
      {"linear, continuous", false, false, true, true, false},
      {"linear, integer", true, false, false, true, true},
      {"bilinear, continuous", false, true, true, false, false},
      {"bilinear, integer", true, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Relaxed r;
    r.model.addFloatVariable(0, 1);
    r.model.addFloatVariable(0, 2);
    // Either branch creates variable 2 with the same bounds, so the row and the bilinear relation
    // below can refer to it in each case.
    if (c.integer) r.model.addIntVariable(0, 3);
    if (!c.integer) r.model.addFloatVariable(0, 3);
    r.model.addLinearIneq(expression({{0, 1.0}, {1, 1.0}, {2, 1.0}}, -2.0));
    if (c.bilinear) r.model.addBilinearRelation(2, 0, 1);
    r.relaxation.linear.staticRelax2 = {relax2(0, 1, 1.0, 1.0, -1.0)};
    r.model.domain.objectiveLowerBound = -3.0;
    r.model.domain.objectiveUpperBound = 8.0;
    LPDualModel lp(r.params, r.relaxation);
    MipDualModel mip(r.params, r.relaxation);
    EXPECT_EQ(lp.isExact(), c.lpExact);
    EXPECT_EQ(mip.isExact(), c.mipExact);
    EXPECT_FALSE(lp.hasIntegers());
    EXPECT_EQ(mip.hasIntegers(), c.mipIntegers);
    EXPECT_EQ(isLinearFactoredModel(r.model), !c.bilinear);
    // Three terms for the linear row and three for a bilinear relation. The relaxation row's two
    // terms are not counted.
    const std::int64_t terms = 3 + (c.bilinear ? 3 : 0);
    EXPECT_EQ(lp.constraintSize(), terms);
    EXPECT_EQ(mip.constraintSize(), terms);
    EXPECT_EQ(lp.size(), static_cast<std::int64_t>(r.model.size));
    // The linear row plus one relaxation row. The bilinear relation itself adds no row.
    EXPECT_EQ(lp.nbInequalities(), 2);
    EXPECT_EQ(mip.nbInequalities(), 2);
    for (const AbstractModel* m : {static_cast<const AbstractModel*>(&lp), static_cast<const AbstractModel*>(&mip)}) {
      EXPECT_FALSE(m->isDff());
      EXPECT_TRUE(m->isFactored());
      EXPECT_TRUE(m->isRelaxation());
      EXPECT_TRUE(m->isConvex());
      EXPECT_EQ(m->nbVariables(), 3);
      // Addresses are compared, not contents: the dual models hand out the domain's own vectors,
      // so a later bound change is visible without copying.
      EXPECT_EQ(&m->lowerBounds(), &r.model.domain.lowerBounds);
      EXPECT_EQ(&m->upperBounds(), &r.model.domain.upperBounds);
      EXPECT_EQ(m->objectiveLowerBound(), -3.0);
      EXPECT_EQ(m->objectiveUpperBound(), 8.0);
    }
  }
}

// ---- The safe LP bound ---------------------------------------------------

// A random boxed LP with a two-variable, an empty and a three-variable
// relaxation row, each slack at the interior point; every row (and its
// side) multiplied by `rowFactor`, which leaves the optimum as it is.
struct RandomInstance {
  explicit RandomInstance(std::uint64_t seed, double rowFactor = 1.0)
      : qp(boxed(random_qp::randomLp(seed, {5, 1, 3, 0.6}))) {
    // Rows and right-hand sides grow together while bounds and costs stay, so the feasible set and
    // the optimal value are unchanged.
    for (double& v : qp.a.values) v *= rowFactor;
    for (double& v : qp.b) v *= rowFactor;
    std::mt19937_64 rng(seed * 7 + 1);
    std::uniform_real_distribution<double> u(-2.0 * rowFactor, 2.0 * rowFactor);
    const auto& x = qp.interior;
    // Each declarator is evaluated before the next, so a seed gives the same five coefficients in
    // the same order.
    const double a = u(rng), b = u(rng), c = u(rng), d = u(rng), e = u(rng);
    // The right-hand side lies 0.3 above the row's value at the interior point, times the factor.
    // That point therefore satisfies the row and the LP cannot become infeasible.
    const double r2 = a * x[0] + b * x[1] + 0.3 * rowFactor;
    const double r3 = c * x[2] + d * x[3] + e * x[4] + 0.2 * rowFactor;
    // Has to run before the two appends. Otherwise the factored model would hold the relaxation
    // rows as its own rows as well.
    loadLp(qp, relaxed.model);
    // The oracle's instance gets the relaxation rows as plain rows.
    appendInequality(qp, {{0, a}, {1, b}}, r2);
    appendInequality(qp, {{2, c}, {3, d}, {4, e}}, r3);
    relaxed.relaxation.linear.staticRelax2 = {relax2(0, 1, a, b, -r2), relax2(0, 1, 0.0, 0.0, 0.0)};
    relaxed.relaxation.linear.boundRelax3 = {relax3(2, 3, 4, c, d, e, -r3)};
  }

  RandomQp qp;
  Relaxed relaxed;
};

// The rows reach the facade scaled by powers of two, whatever their
// magnitude; the bound from the facade's duals, multiplied back, is the
// optimum.
TEST(LpMipDualModels, SafeBoundMatchesTheOptimumOfRandomBoxedLps) {
  // The first and last factors keep coefficients below 2^10, where no scaling applies. The two
  // large ones push them far beyond it.
  for (const double rowFactor : {1.0, 3e7, 7e12, 1e-5}) {
  for (std::uint64_t seed = 1; seed <= 30; ++seed) {
    RandomInstance instance(seed, rowFactor);
    SCOPED_TRACE(::testing::Message() << "rows times " << rowFactor << "\n" << instance.qp.describe());
    // Clp solves the plain instance, in which the relaxation rows are ordinary rows, so its
    // optimum is the value the relaxed model must reach.
    const auto oracle = clp_lp_oracle::solveLpWithClp(instance.qp);
    ASSERT_EQ(oracle.status, QpOracleStatus::Optimal) << oracle.detail;
    Relaxed& r = instance.relaxed;
    LPDualModel model(r.params, r.relaxation);
    LPSolver solver(&model, &r.params, 0, 0);
    SolverSolution s = r.record();
    solver.solve(s, nullptr);
    ASSERT_EQ(s.status, kSolverStatusOptimal);
    const double tolerance = 1e-6 * (1.0 + std::fabs(oracle.objective));
    EXPECT_NEAR(s.objective, oracle.objective, tolerance);
    EXPECT_NEAR(s.dualBound, oracle.objective, tolerance);
    // One-sided and a thousand times tighter than the check before it: the bound may fall a little
    // short of the optimum but may exceed it by no more than rounding of the oracle's figure.
    EXPECT_LE(s.dualBound, oracle.objective + 1e-9 * (1.0 + std::fabs(oracle.objective)));
    EXPECT_TRUE(accumulatorIsZero(model));
    // Every multiplier is >= 0 and the empty row's is 0: the rows' duals
    // (3 inequalities, 3 relaxation rows), then a pair per variable.
    ASSERT_EQ(s.inequalityDuals.size(), 6u + 10u);
    for (double mu : s.inequalityDuals) EXPECT_GE(mu, 0.0);
    // Entries 0 to 2 belong to the model's inequalities and 3 to 5 to the relaxation rows, of
    // which the second is the empty one.
    EXPECT_EQ(s.inequalityDuals[4], 0.0);
    EXPECT_EQ(r.params.mipInconsistencies, 0u);
    EXPECT_EQ(r.params.mipUndetectedInconsistencies, 0u);
    // Each row as the facade holds it: its largest coefficient in [1, 2)
    // where the rows were multiplied past 2^10.
    MipSolver& facade = solver.facade();
    const bool scaled = rowFactor > 1e3;
    for (std::int32_t i = 0; scaled && i < facade.constraintCount(); ++i) {
      double largest = 0.0;
      for (std::int32_t j = 0; j < facade.variableCount(); ++j) {
        largest = std::max(largest, std::fabs(facade.getCoefficient(i, j).value_or(0.0)));
      }
      // The empty relaxation row has no coefficient to scale and is left out.
      if (largest != 0.0) {
        EXPECT_GE(largest, 1.0) << "row " << i;
        EXPECT_LT(largest, 2.0) << "row " << i;
      }
    }
  }
  }
}

TEST(LpMipDualModels, PerturbedDualsNeverBoundAboveTheOptimum) {
  std::mt19937_64 rng(20261220);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (std::uint64_t seed = 1; seed <= 30; ++seed) {
    RandomInstance instance(seed);
    SCOPED_TRACE(instance.qp.describe());
    const auto oracle = clp_lp_oracle::solveLpWithClp(instance.qp);
    ASSERT_EQ(oracle.status, QpOracleStatus::Optimal) << oracle.detail;
    Relaxed& r = instance.relaxed;
    LPDualModel model(r.params, r.relaxation);
    LPSolver solver(&model, &r.params, 0, 0);
    SolverSolution s = r.record();
    solver.solve(s, nullptr);
    ASSERT_EQ(s.status, kSolverStatusOptimal);
    MipSolver& facade = solver.facade();
    // By weak duality any multipliers give a lower bound, provided those of the inequalities are
    // not negative. The bound may become poor as the noise grows, but it must not rise above the
    // optimum.
    for (const double scale : {1e-9, 1e-6, 1e-3, 1e-1, 1.0}) {
      std::vector<double> duals;
      for (std::int32_t i = 0; i < facade.constraintCount(); ++i) {
        // The relative term alone would leave zero duals at zero. The absolute term also disturbs
        // those, and at the larger scales it can flip signs, which boundFromDuals has to clip.
        duals.push_back(facade.getConstraintDual(i) * (1.0 + scale * u(rng)) + scale * u(rng));
      }
      const FacadeRowDual perturbed = [&duals](std::int32_t row) -> std::optional<double> {
        return duals[static_cast<std::size_t>(row)];
      };
      // Fresh vectors for each scale, since boundFromDuals both reads and writes them and old
      // multipliers would otherwise be carried over.
      std::vector<double> equalities, inequalities, cuts;
      const double bound = model.boundFromDuals(perturbed, false, &equalities, &inequalities, &cuts);
      EXPECT_LE(bound, oracle.objective + 1e-9 * (1.0 + std::fabs(oracle.objective))) << "scale " << scale;
      EXPECT_TRUE(accumulatorIsZero(model));
    }
  }
}

TEST(LpMipDualModels, ResolveWithTighterBoundsAndACutStaysSafe) {
  for (std::uint64_t seed = 31; seed <= 50; ++seed) {
    RandomInstance instance(seed);
    Relaxed& r = instance.relaxed;
    LPDualModel model(r.params, r.relaxation);
    LPSolver solver(&model, &r.params, 0, 0);
    SolverSolution s = r.record();
    solver.solve(s, nullptr);
    ASSERT_EQ(s.status, kSolverStatusOptimal);
    // A cut through the interior side of the optimum and a halved box on x0.
    RandomQp& qp = instance.qp;
    std::vector<std::pair<std::uint64_t, double>> cut;
    for (std::int32_t j = 0; j < qp.n; ++j) cut.emplace_back(j, 1.0);
    // Keeps the interior point feasible and, where possible, cuts the optimum off. With sums 4 at
    // the interior and 10 at the optimum the limit is 9.5; with 10 and 4 it is 10 and the old
    // optimum survives.
    const double rhs = std::max(dotAt(cut, qp.interior), dotAt(cut, s.values) - 0.5);
    appendInequality(qp, cut, rhs);
    r.relaxation.cutRows = {linearFunction(cut, -rhs)};
    // Takes the middle of the box unless the interior point lies above it. For the box [0, 10], an
    // interior value of 2 gives 5 and a value of 7 gives 7.
    qp.upper[0] = std::max(qp.interior[0], 0.5 * (qp.lower[0] + qp.upper[0]));
    // The same bound goes into the domain, which resolve reads. Without this the oracle and the
    // solver would work on different instances.
    r.model.domain.upperBounds[0] = qp.upper[0];
    SCOPED_TRACE(qp.describe());
    const auto oracle = clp_lp_oracle::solveLpWithClp(qp);
    ASSERT_EQ(oracle.status, QpOracleStatus::Optimal) << oracle.detail;
    solver.resolve(s, nullptr, 0);
    ASSERT_EQ(s.status, kSolverStatusOptimal);
    const double tolerance = 1e-6 * (1.0 + std::fabs(oracle.objective));
    EXPECT_NEAR(s.dualBound, oracle.objective, tolerance);
    EXPECT_LE(s.dualBound, oracle.objective + 1e-9 * (1.0 + std::fabs(oracle.objective)));
    // One entry per active cut, holding that cut's multiplier.
    ASSERT_EQ(s.extraValues.size(), 1u);
    EXPECT_GE(s.extraValues[0], 0.0);
    EXPECT_EQ(solver.facade().constraintCount(), qp.rowCount() + 1);  // with the empty relaxation row
  }
}

// minimise x over a free x with x >= -1e13 (the row -x - 1e13 <= 0). With
// the multiplier 1 - 1e-9 instead of 1 the reduced cost of x is about
// 1e-9: boxing x into [-1e12, 1e12] would give about -1e13 + 9e3, above
// the optimum -1e13.
TEST(LpMipDualModels, FreeVariableWithSlightlyInfeasibleDualsGetsNoFiniteBound) {
  struct Case {
    const char* name;
    double bound;  // of x, both sides
    double published;
  };
  const Case cases[] = {
      {"bounds as the model stores them", 1e64, -1e54},
      {"infinite bounds", kInf, -kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Relaxed r;
    r.model.addFloatVariable(-kInf, kInf);
    // Written straight into the domain because addFloatVariable stores an unbounded side as 1e64,
    // and the second case needs a true infinity.
    r.model.domain.lowerBounds[0] = -c.bound;
    r.model.domain.upperBounds[0] = c.bound;
    setObjective(r.model, {{0, 1.0}}, 0.0);
    r.model.addLinearIneq(expression({{0, -1.0}}, -1e13));
    LPDualModel model(r.params, r.relaxation);
    LPSolver solver(&model, &r.params, 0, 0);
    SolverSolution s = r.record();
    solver.solve(s, nullptr);
    ASSERT_EQ(s.status, kSolverStatusOptimal);
    EXPECT_EQ(s.objective, -1e13);
    EXPECT_EQ(s.dualBound, -1e13);  // exact duals: reduced cost 0
    // The facade's dual of a <= row in a minimisation has the opposite sign of the multiplier, so
    // this stands for the multiplier 1 - 1e-9.
    const FacadeRowDual slightlyOff = [](std::int32_t) -> std::optional<double> { return -(1.0 - 1e-9); };
    // The three vectors may be null when the bound alone is wanted.
    const double bound = model.boundFromDuals(slightlyOff, false, nullptr, nullptr, nullptr);
    EXPECT_LE(bound, -1e13);
    if (std::isinf(c.published)) {
      EXPECT_EQ(bound, -kInf);
    } else {
      // The reduced cost 1e-9 times the lower bound -1e64 is about -1e55, well below the published
      // limit. With an infinite bound the same product is minus infinity.
      EXPECT_LE(bound, c.published);
    }
    EXPECT_GT(model.lastBoxedBound(), -1e13 + 8e3);  // the boxed figure overshoots
    EXPECT_TRUE(accumulatorIsZero(model));
  }
}

// Without values from the facade every multiplier is the one its vector
// held, an inequality's never below 0, an empty row's always 0.
TEST(LpMipDualModels, BoundWithoutFacadeDualsUsesTheMultipliersItIsGiven) {
  Relaxed r;
  r.model.addFloatVariable(0, 4);
  r.model.addFloatVariable(0, 4);
  setObjective(r.model, {{0, 1.0}, {1, 1.0}}, 0.0);
  r.model.addLinearEq(expression({{0, 1.0}, {1, -1.0}}, -1.0));  // x - y = 1
  r.model.addLinearIneq(expression({{0, -1.0}}, 1.0));            // x >= 1
  r.relaxation.linear.staticRelax2 = {relax2(0, 1, 0.0, 0.0, 0.0)};
  LPDualModel model(r.params, r.relaxation);
  const FacadeRowDual none = [](std::int32_t) -> std::optional<double> { return std::nullopt; };
  std::vector<double> equalities{0.5};
  // The first entry belongs to the model's inequality and the second to the empty relaxation row.
  // Both values are inadmissible on purpose.
  std::vector<double> inequalities{-3.0, 7.0};
  std::vector<double> cuts;
  // L = 0.5 (x - y - 1) + x + y = -0.5 + 1.5 x + 0.5 y, at least -0.5 over the box.
  EXPECT_EQ(model.boundFromDuals(none, false, &equalities, &inequalities, &cuts), -0.5);
  EXPECT_EQ(equalities, std::vector<double>({0.5}));
  // The -3 is raised to 0 and the empty row's 7 is dropped. Then each variable gets a lower and an
  // upper multiplier: the reduced costs 1 + 0.5 and 1 - 0.5 are positive, so they fall on the
  // lower bounds.
  EXPECT_EQ(inequalities, std::vector<double>({0.0, 0.0, 1.5, 0.0, 0.5, 0.0}));
  EXPECT_TRUE(cuts.empty());
  EXPECT_TRUE(accumulatorIsZero(model));
  EXPECT_EQ(r.params.mipInconsistencies, 0u);
}

TEST(LpMipDualModels, InfeasibleLpsAreProvenByTheDualRay) {
  std::int32_t proofs = 0;
  for (std::uint64_t seed = 1; seed <= 30; ++seed) {
    const RandomQp qp = random_qp::randomInfeasibleQp(seed, {5, 1, 3, 0.6}, true);
    SCOPED_TRACE(qp.describe());
    ASSERT_EQ(clp_lp_oracle::solveLpWithClp(qp).status, QpOracleStatus::Infeasible);
    Relaxed r;
    // The instance is not boxed here, so some variables may keep infinite bounds. That is why a
    // proof can fail for some seeds.
    loadLp(qp, r.model);
    LPDualModel model(r.params, r.relaxation);
    LPSolver solver(&model, &r.params, 0, 0);
    SolverSolution s = r.record();
    solver.solve(s, nullptr);
    // Each seed has its own parameters, so the counter starts at 0. It counts the facade's verdict
    // whether or not a proof follows.
    EXPECT_EQ(r.params.mipInconsistencies, 1u);
    EXPECT_TRUE(accumulatorIsZero(model));
    // A proof needs finite bounds wherever the ray's combination has a
    // nonzero coefficient; without one the verdict is not believed.
    if (s.dualBound == kInf) {
      ++proofs;
      EXPECT_EQ(s.status, kSolverStatusInconsistent);
      EXPECT_EQ(r.params.mipAcceptedInconsistencies, 1u);
    } else {
      EXPECT_EQ(s.status, kSolverStatusFail);
      EXPECT_EQ(r.params.mipAcceptedInconsistencies, 0u);
    }
  }
  // Keeps the test from passing with most verdicts unproven, since the branch above accepts both
  // outcomes.
  EXPECT_GE(proofs, 25);
}

// The row 1 <= 0 has no entries: the facade finds the LP infeasible
// without a run, so there are neither duals nor a ray to prove it.
TEST(LpMipDualModels, InfeasibleVerdictWithoutProofFollowsTheTrustParameter) {
  for (const bool trust : {false, true}) {
    SCOPED_TRACE(trust ? "verdict trusted" : "verdict not trusted");
    NlpParameters p;
    // Set before Relaxed is constructed, because Relaxed takes a copy of the parameters.
    p.trustMipsolverInconsistencies = trust;
    Relaxed r(p);
    r.model.addFloatVariable(0, 1);
    setObjective(r.model, {{0, 1.0}}, 0.0);
    r.model.addLinearIneq(expression({}, 1.0));
    // Makes sure the model kept the row although it has no terms. Without the row the LP would be
    // feasible and the checks below would mean nothing.
    ASSERT_EQ(r.model.linearIneqs.size(), 1u);
    LPDualModel model(r.params, r.relaxation);
    LPSolver solver(&model, &r.params, 0, 0);
    SolverSolution s = r.record();
    solver.solve(s, nullptr);
    EXPECT_EQ(s.dualBound, 0.0);  // the objective's minimum over the box
    EXPECT_EQ(s.status, trust ? kSolverStatusInconsistent : kSolverStatusFail);
    EXPECT_EQ(r.params.mipInconsistencies, 1u);
    // Stays 0 even when the verdict is trusted: the accepted counter is for verdicts confirmed by
    // a dual ray.
    EXPECT_EQ(r.params.mipAcceptedInconsistencies, 0u);
  }
}

// The LP model bounds the quadratic part through its epigraph column (here
// only by the box minimum of -x^2: the relaxation was never updated, so
// there is no tangent); the MIP model loads the linear part only and
// bounds nothing.
TEST(LpMipDualModels, QuadraticObjectiveIsBoundedByTheLpEpigraphOnly) {
  Relaxed r;
  r.model.addFloatVariable(-1, 1);
  QuadraticExpression e;
  e.linearTerms.push_back({0, 1.0});
  e.quadraticTerms.push_back({0, 0, -1.0});  // x - x^2 reaches -2 at x = -1
  r.model.objective.assign(e);
  LPDualModel lp(r.params, r.relaxation);
  LPSolver lpSolver(&lp, &r.params, 0, 0);
  SolverSolution s = r.record();
  lpSolver.solve(s, nullptr);
  EXPECT_EQ(s.status, kSolverStatusOptimal);
  EXPECT_EQ(s.objective, -2.0);  // the model's own objective at the LP's x = -1
  // The linear part and -x^2 each reach -1 over the box, both at x = -1. Adding the two minima
  // therefore loses nothing, and the bound meets the true minimum -2.
  EXPECT_NEAR(s.dualBound, -2.0, 1e-12);
  EXPECT_LE(s.dualBound, -2.0);
  EXPECT_NEAR(lp.lastRelaxationObjective(), -2.0, 1e-12);
  MipDualModel mip(r.params, r.relaxation);
  MipSolver facade;
  // Without a MIPSolver the steps are made by hand and must keep this order: build, run, read.
  mip.build(facade);
  facade.Optimize();
  SolverSolution m(1, 0, 0, false, false);
  mip.readSolution(facade, m);
  EXPECT_EQ(m.status, kSolverStatusOptimal);
  // The linear part alone has its minimum at -1, above the true minimum -2. Publishing the
  // library's figure as a bound would be wrong, so minus infinity is expected.
  EXPECT_EQ(m.dualBound, -kInf);
}

// ---- The MIP model -----------------------------------------------------

// A random pure-integer program: n variables in small boxes, integer rows
// and costs, so that enumeration is exact.
struct RandomMilp {
  explicit RandomMilp(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> coefficient(-3, 3);
    std::uniform_int_distribution<int> start(-2, 1);
    std::uniform_int_distribution<int> width(1, 3);
    // Three or four variables with at most four values each give no more than 256 points to
    // enumerate.
    n = 3 + static_cast<std::int32_t>(seed % 2);
    for (std::int32_t j = 0; j < n; ++j) {
      lower.push_back(start(rng));
      upper.push_back(lower.back() + width(rng));
      cost.push_back(coefficient(rng));
    }
    const std::int32_t rows = 2 + static_cast<std::int32_t>(seed % 3);
    for (std::int32_t i = 0; i < rows; ++i) {
      std::vector<double> a;
      for (std::int32_t j = 0; j < n; ++j) a.push_back(coefficient(rng));
      double level = 0.0;
      for (std::int32_t j = 0; j < n; ++j) level += a[static_cast<std::size_t>(j)] * (lower[j] + upper[j]) / 2;
      // The right-hand side is stored as the row's last entry, after the n coefficients. It lies
      // near the row's value at the box centre: a level of 2.5 gives -1 to 4, so both feasible and
      // infeasible programs occur.
      a.push_back(std::floor(level) + std::uniform_int_distribution<int>(-3, 2)(rng));  // a.x <= rhs
      rowData.push_back(a);
    }
    equality = seed % 4 == 0;
  }

  // Rows are a.x <= rhs, the first one a.x == rhs when `equality`.
  bool feasible(const std::vector<double>& x) const {
    for (std::size_t i = 0; i < rowData.size(); ++i) {
      double s = 0.0;
      // Runs over the size of x and so stops before the right-hand side at the end of the row.
      for (std::size_t j = 0; j < x.size(); ++j) s += rowData[i][j] * x[j];
      const double rhs = rowData[i].back();
      // Exact comparison is sound here because all data and points are small whole numbers, which
      // doubles add and multiply without rounding.
      if (s > rhs || (equality && i == 0 && s != rhs)) return false;
    }
    return true;
  }

  // +inf when infeasible.
  double bruteForce() const {
    std::vector<double> x(lower.begin(), lower.end());
    double best = kInf;
    while (true) {
      if (feasible(x)) {
        double v = 0.0;
        for (std::int32_t j = 0; j < n; ++j) v += cost[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)];
        best = std::min(best, v);
      }
      std::size_t j = 0;
      // Counts through the box like an odometer: coordinates at their upper bound wrap to the
      // lower one and the next one steps. Two variables in [0, 1] give (0,0), (1,0), (0,1), (1,1),
      // and then the wrap passes the last coordinate and the search ends.
      while (j < x.size() && x[j] == upper[j]) {
        x[j] = lower[j];
        ++j;
      }
      if (j == x.size()) return best;
      x[j] += 1.0;
    }
  }

  void load(FactoredModel& model) const {
    for (std::size_t j = 0; j < lower.size(); ++j) model.addIntVariable(lower[j], upper[j]);
    std::vector<std::pair<std::uint64_t, double>> c;
    for (std::int32_t j = 0; j < n; ++j) c.emplace_back(j, cost[static_cast<std::size_t>(j)]);
    setObjective(model, c, 0.0);
    for (std::size_t i = 0; i < rowData.size(); ++i) {
      std::vector<std::pair<std::uint64_t, double>> terms;
      for (std::int32_t j = 0; j < n; ++j) {
        const double a = rowData[i][static_cast<std::size_t>(j)];
        if (a != 0.0) terms.emplace_back(j, a);
      }
      // A row whose coefficients are all zero keeps the term 0 * x0, so its right-hand side still
      // reaches the model. With -2 on the right it must make the program infeasible, as feasible()
      // has it.
      if (terms.empty()) terms.emplace_back(0, 0.0);
      const auto e = expression(terms, -rowData[i].back());
      if (equality && i == 0) {
        model.addLinearEq(e);
      } else {
        model.addLinearIneq(e);
      }
    }
  }

  std::string describe() const {
    std::ostringstream out;
    out << "n " << n << (equality ? ", first row an equality" : "") << "\nbounds";
    for (std::int32_t j = 0; j < n; ++j) out << " [" << lower[j] << ", " << upper[j] << "]";
    out << "\ncost";
    for (double c : cost) out << " " << c;
    for (const auto& row : rowData) {
      out << "\nrow";
      for (double a : row) out << " " << a;
    }
    return out.str();
  }

  std::int32_t n = 0;
  std::vector<double> lower, upper, cost;
  std::vector<std::vector<double>> rowData;
  bool equality = false;
};

TEST(LpMipDualModels, MipModelEqualsBruteForceOnSmallMilps) {
  std::int32_t infeasible = 0;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    const RandomMilp milp(seed);
    SCOPED_TRACE(milp.describe());
    const double best = milp.bruteForce();
    Relaxed r;
    milp.load(r.model);
    MipDualModel model(r.params, r.relaxation);
    MIPSolver solver(&model, &r.params);
    SolverSolution s(static_cast<std::uint64_t>(model.nbVariables()), 0, 0, false, false);
    solver.solve(s, nullptr);
    if (best == kInf) {
      // The facade ends a MIP whose root LP is infeasible without a
      // verdict: no status but INCONS may claim anything then.
      ++infeasible;
      EXPECT_NE(s.status, kSolverStatusOptimal);
      EXPECT_NE(s.status, kSolverStatusStopped);
      if (s.status == kSolverStatusInconsistent) {
        EXPECT_EQ(s.dualBound, kInf);
      }
      continue;
    }
    ASSERT_EQ(s.status, kSolverStatusOptimal);
    // Costs and solution are whole numbers, so the objective can be compared exactly.
    EXPECT_EQ(s.objective, best);
    EXPECT_TRUE(milp.feasible(s.values));
    EXPECT_LE(s.dualBound, best);
    // Allows the relative gap at which a MIP search may stop: with an optimum of -9 the bound may
    // be lower by 0.001.
    EXPECT_GE(s.dualBound, best - 1e-4 * (1.0 + std::fabs(best)));
  }
  // Both kinds of program must occur among the 40 seeds, or one of the branches above would go
  // untested.
  EXPECT_GT(infeasible, 0);
  EXPECT_LT(infeasible, 40);
}

TEST(LpMipDualModels, MipReadSolutionWithoutValuesClampsAndRoundsTheRecord) {
  Relaxed r;
  r.model.addIntVariable(0, 10);
  r.model.addIntVariable(0, 10);
  r.model.addFloatVariable(0, 1);
  r.model.addIntVariable(-5, 5);
  MipDualModel model(r.params, r.relaxation);
  MipSolver facade;  // never run: no values to read
  model.build(facade);
  SolverSolution s(4, 0, 0, false, false);
  // One entry per rule: a value 5e-7 below a half is expected to round up to 3, 12 is clamped to
  // the upper bound 10, the continuous 0.7 is left as it is, and the NaN becomes kLowest.
  s.values = {2.4999995, 12.0, 0.7, std::numeric_limits<double>::quiet_NaN()};
  model.readSolution(facade, s);
  EXPECT_EQ(s.status, kSolverStatusFail);
  EXPECT_EQ(s.values[0], 3.0);
  EXPECT_EQ(s.values[1], 10.0);
  EXPECT_EQ(s.values[2], 0.7);
  EXPECT_EQ(s.values[3], kLowest);
  EXPECT_EQ(s.dualBound, -kInf);
}

// maximise sum v_i x_i over 0-1 items with sum w_i x_i <= capacity,
// stated as minimising -sum v_i x_i; its optimum by dynamic programming.
struct RandomKnapsack {
  explicit RandomKnapsack(std::uint64_t seed, std::int32_t items) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> weight(20, 60);
    std::int32_t total = 0;
    for (std::int32_t i = 0; i < items; ++i) {
      weights.push_back(weight(rng));
      // Values within 5 of the weights make the items nearly equal in value per weight, which is
      // known to be hard for branch and bound. The search is then unlikely to finish at one node.
      values.push_back(weights.back() + std::uniform_int_distribution<int>(-5, 5)(rng));
      total += weights.back();
    }
    capacity = total / 2 + 1;
  }

  double optimum() const {
    std::vector<double> best(static_cast<std::size_t>(capacity) + 1, 0.0);
    for (std::size_t i = 0; i < weights.size(); ++i) {
      // Descending capacities use each item at most once. With weight 2, value 3 and capacity 4,
      // the entry for 4 reads the entry for 2 before this item has changed it and gets 3;
      // ascending would give 6.
      for (std::int32_t c = capacity; c >= weights[i]; --c) {
        const auto k = static_cast<std::size_t>(c);
        best[k] = std::max(best[k], best[k - static_cast<std::size_t>(weights[i])] + values[i]);
      }
    }
    // The last entry is the best value within the full capacity. It is negated because the model
    // minimises.
    return -best.back();
  }

  void load(FactoredModel& model) const {
    std::vector<std::pair<std::uint64_t, double>> objective, row;
    for (std::size_t i = 0; i < weights.size(); ++i) {
      model.addIntVariable(0, 1);
      objective.emplace_back(i, -values[i]);
      row.emplace_back(i, weights[i]);
    }
    setObjective(model, objective, 0.0);
    model.addLinearIneq(expression(row, -capacity));
  }

  std::vector<std::int32_t> weights;
  std::vector<double> values;
  std::int32_t capacity = 0;
};

TEST(LpMipDualModels, MipStoppedByTheNodeLimitPublishesTheProvenBound) {
  std::int32_t stopped = 0;
  for (std::uint64_t seed = 1; seed <= 10; ++seed) {
    const RandomKnapsack knapsack(seed, 60);
    const double optimum = knapsack.optimum();
    NlpParameters p;
    // Must be set before Relaxed copies the parameters.
    p.nodeLimit = 1;
    Relaxed r(p);
    knapsack.load(r.model);
    MipDualModel model(r.params, r.relaxation);
    MIPSolver solver(&model, &r.params);
    SolverSolution s(static_cast<std::uint64_t>(model.nbVariables()), 0, 0, false, false);
    solver.solve(s, nullptr);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", optimum " + std::to_string(optimum));
    // Holds whether or not the limit stopped the run: the bound is on the minimised objective and
    // may not pass its true optimum.
    EXPECT_LE(s.dualBound, optimum);
    if (s.status == kSolverStatusStopped) {
      ++stopped;
      // The incumbent of a stopped run is feasible but perhaps not optimal, so the optimum lies
      // between the bound and the objective.
      EXPECT_GE(s.objective, optimum);
      EXPECT_GT(s.dualBound, -kInf);
      EXPECT_LE(s.dualBound, s.objective);
    } else {
      EXPECT_EQ(s.status, kSolverStatusOptimal);
    }
  }
  EXPECT_GT(stopped, 0);
}

// The MIP model loads the linear part of the objective only: with a
// quadratic term its library bound bounds nothing, also when a limit stops
// the run (where the wrapper reads the library's bound after the model).
TEST(LpMipDualModels, MipStoppedOverAQuadraticObjectivePublishesNoBound) {
  std::int32_t stopped = 0;
  for (std::uint64_t seed = 1; seed <= 10; ++seed) {
    const RandomKnapsack knapsack(seed, 60);
    NlpParameters p;
    p.nodeLimit = 1;
    Relaxed r(p);
    knapsack.load(r.model);
    QuadraticExpression e;
    // Assigning an objective replaces it, so the knapsack's linear terms are read back and copied
    // before the product of the first two variables is added.
    for (std::size_t k = 0; k < r.model.objective.linearVariables.size(); ++k) {
      e.linearTerms.push_back({r.model.objective.linearVariables[k], r.model.objective.linearCoefficients[k]});
    }
    e.quadraticTerms.push_back({0, 1, -50.0});
    r.model.objective.assign(e);
    MipDualModel model(r.params, r.relaxation);
    EXPECT_FALSE(model.boundsObjective());
    MIPSolver solver(&model, &r.params);
    SolverSolution s(static_cast<std::uint64_t>(model.nbVariables()), 0, 0, false, false);
    solver.solve(s, nullptr);
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (s.status == kSolverStatusStopped) ++stopped;
    // An infeasibility verdict is left out because its bound says something about the constraints,
    // not about the objective.
    if (s.status != kSolverStatusInconsistent) {
      EXPECT_EQ(s.dualBound, -kInf);
    }
  }
  EXPECT_GT(stopped, 0);
}

// A record with more cut entries than the relaxation has cuts: the extra
// entries read as status 5 and value 0.
TEST(LpMipDualModels, LpReadSolutionFillsCutEntriesBeyondTheActiveCuts) {
  Relaxed r;
  r.model.addFloatVariable(0, 4);
  r.model.addFloatVariable(0, 4);
  setObjective(r.model, {{0, -1.0}, {1, -1.0}}, 0.0);
  r.relaxation.cutRows = {linearFunction({{0, 1.0}, {1, 1.0}}, -3.0)};  // x + y <= 3
  LPDualModel model(r.params, r.relaxation);
  LPSolver solver(&model, &r.params, 0, 0);
  SolverSolution s(2, 0, 3, {true, true});  // no model row: the three entries are cut entries
  solver.solve(s, nullptr);  // the build leaves the cut row free
  ASSERT_EQ(s.status, kSolverStatusOptimal);
  // With the cut row still free, both variables reach their upper bound 4 and the objective is -4
  // - 4 = -8.
  EXPECT_EQ(s.dualBound, -8.0);
  solver.resolve(s, nullptr, 0);  // the update loads it
  ASSERT_EQ(s.status, kSolverStatusOptimal);
  EXPECT_NEAR(s.dualBound, -3.0, 1e-12);
  EXPECT_LE(s.dualBound, -3.0);
  ASSERT_EQ(s.rowValues.size(), 3u);
  EXPECT_NEAR(s.rowValues[0], 3.0, 1e-9);
  EXPECT_EQ(s.rowValues[1], 0.0);
  EXPECT_EQ(s.rowValues[2], 0.0);
  EXPECT_EQ(s.rowStatus[1], 5);
  EXPECT_EQ(s.rowStatus[2], 5);
  // Follows the number of active cuts, not the three entries the record was sized for.
  ASSERT_EQ(s.extraValues.size(), 1u);
  // With multiplier 1 on x + y <= 3 both reduced costs are -1 + 1 = 0, which leaves -3 as the
  // bound.
  EXPECT_NEAR(s.extraValues[0], 1.0, 1e-9);
}

}  // namespace lp_mip_dual_models_test
}  // namespace vorlan
