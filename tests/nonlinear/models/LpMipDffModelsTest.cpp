#include "nonlinear/models/LpMipDffModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>

#include "algorithms/mipsolver/MipSolver.h"
#include "LpMipTestSupport.h"
#include "nonlinear/factored/relations/ComparisonWindow.h"
#include "nonlinear/solvers/LpMipSolvers.h"

namespace vorlan {
namespace lp_mip_dff_models_test {

using lp_mip_test_support::DffTestBuilder;
using lp_mip_test_support::Graph;
using lp_mip_test_support::kInf;
using lp_mip_test_support::linear;
using lp_mip_test_support::linearSum;
using lp_mip_test_support::N;
using mipsolver::BoundKind;

constexpr double kLowest = -9223372036854775808.0;

// minimise 3 + x + 2y + z (or maximise its negation) over x in [0, 10],
// y <= 5, z >= 1, w free, with x - y = 1, x + y + z >= 4, w - x <= 0.
// Optimum 6 at x = 0, y = -1, z = 5.
std::unique_ptr<LightDff> smallLp(bool minimize) {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 10);
  const auto y = b.floatVar(-kInf, 5);
  const auto z = b.floatVar(1, kInf);
  const auto w = b.floatVar();
  const double s = minimize ? 1.0 : -1.0;
  b.objective(linearSum(b, {x, y, z}, {s, 2 * s, s}, 3 * s), minimize);
  b.constraint(b.add(N::Eq, {linearSum(b, {x, y}, {1, -1}, 0), b.constant(1)}));
  b.constraint(b.add(N::Geq, {linearSum(b, {x, y, z}, {1, 1, 1}, 0), b.constant(4)}));
  b.constraint(b.add(N::Leq, {linearSum(b, {w, x}, {1, -1}, 0), b.constant(0)}));
  return linear(b.build());
}

// minimise -x - y over integers x, y in [0, 10] with 2x + 3y <= 12.5 and
// x - y <= 1.5; the graph starts with a constant node, so the variables are
// not its first nodes. Optimum -5 at (3, 2); the relaxation's is -5.3.
std::unique_ptr<LightDff> smallMip() {
  DffTestBuilder b;
  const auto twelve = b.constant(12.5);
  const auto x = b.intVar(0, 10);
  const auto y = b.intVar(0, 10);
  b.objective(linearSum(b, {x, y}, {-1, -1}, 0), true);
  b.constraint(b.add(N::Leq, {linearSum(b, {x, y}, {2, 3}, 0), twelve}));
  b.constraint(b.add(N::Leq, {linearSum(b, {x, y}, {1, -1}, 0), b.constant(1.5)}));
  return linear(b.build());
}

// x in [0, 1] with x >= 2: infeasible.
std::unique_ptr<LightDff> infeasibleLp() {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 1);
  const auto y = b.floatVar(0, 1);
  b.objective(linearSum(b, {x, y}, {1, 1}, 0), true);
  b.constraint(b.add(N::Geq, {linearSum(b, {x, y}, {1, 1}, 0), b.constant(3)}));
  return linear(b.build());
}

TEST(LpMipDffModels, FacadeStatusesMapToSolverStatuses) {
  const std::uint16_t expected[] = {kSolverStatusFail,         kSolverStatusOptimal, kSolverStatusStopped,
                                    kSolverStatusStopped,      kSolverStatusInconsistent, kSolverStatusFail,
                                    kSolverStatusStopped,      kSolverStatusInconsistent, kSolverStatusFail};
  for (std::uint8_t status = 0; status < 9; ++status) {
    EXPECT_EQ(solverStatusOfFacade(status), expected[status]) << "facade status " << int(status);
  }
}

TEST(LpMipDffModels, IntegerValuesAreRoundedWithTheShift) {
  const struct {
    double in;
    double out;
  } cases[] = {{2.4999995, 3.0}, {2.49, 2.0}, {-0.5, 0.0}, {-0.6, -1.0}, {7.0, 7.0},
               {std::nan(""), kLowest}, {1e19, kLowest}, {-1e19, kLowest}, {kInf, kLowest}};
  for (const auto& c : cases) EXPECT_EQ(roundIntegerValue(c.in), c.out) << "value " << c.in;
  EXPECT_EQ(clampIntoBounds(5.0, 0.0, 4.0), 4.0);
  EXPECT_EQ(clampIntoBounds(-1.0, 0.0, 4.0), 0.0);
  EXPECT_TRUE(std::isnan(clampIntoBounds(std::nan(""), 0.0, 4.0)));
}

TEST(LpMipDffModels, FactoriesRefuseGraphsThatAreNotLinear) {
  Graph lp(smallLp(true));
  lp.dff->isLp = 0;
  EXPECT_EQ(makeLPDffModel(*lp.point, lp.params), nullptr);
  EXPECT_NE(makeMIPDffModel(*lp.point, lp.params), nullptr);  // still linear
  lp.dff->isLinear = 0;
  EXPECT_EQ(makeMIPDffModel(*lp.point, lp.params), nullptr);

  DffTestBuilder b;
  const auto x = b.floatVar(0, 1);
  b.objective(linearSum(b, {x}, {1}, 0), true);
  b.objective(linearSum(b, {x}, {-1}, 0), true);
  Graph two(linear(b.build()));
  EXPECT_EQ(makeLPDffModel(*two.point, two.params), nullptr);
  EXPECT_EQ(makeMIPDffModel(*two.point, two.params), nullptr);
}

TEST(LpMipDffModels, BuildLoadsColumnsRowsAndObjectiveInBothSenses) {
  for (const bool minimize : {true, false}) {
    SCOPED_TRACE(minimize ? "minimise" : "maximise");
    Graph g(smallLp(minimize));
    auto model = makeLPDffModel(*g.point, g.params);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->nbVariables(), 4);
    EXPECT_EQ(model->nbEqualities(), 1);
    EXPECT_EQ(model->nbInequalities(), 2);
    mipsolver::MipSolver facade;
    model->build(facade);
    ASSERT_EQ(facade.variableCount(), 4);
    ASSERT_EQ(facade.constraintCount(), 3);
    const BoundKind kinds[] = {BoundKind::Ranged, BoundKind::Upper, BoundKind::Lower, BoundKind::Free};
    for (std::int32_t j = 0; j < 4; ++j) EXPECT_EQ(facade.getVariableKind(j), kinds[j]) << "column " << j;
    EXPECT_EQ(facade.getVariableLower(0), 0.0);
    EXPECT_EQ(facade.getVariableUpper(0), 10.0);
    EXPECT_EQ(facade.getVariableUpper(1), 5.0);
    EXPECT_EQ(facade.getVariableLower(2), 1.0);
    EXPECT_EQ(facade.getObjectiveOffset(), 3.0);
    const double costs[] = {1, 2, 1, 0};
    for (std::int32_t j = 0; j < 4; ++j) EXPECT_EQ(facade.getObjectiveCoefficient(j), costs[j]) << "column " << j;
    EXPECT_EQ(facade.getConstraintKind(0), BoundKind::Fixed);
    EXPECT_EQ(facade.getConstraintLower(0), 1.0);
    EXPECT_EQ(facade.getConstraintUpper(0), 1.0);
    EXPECT_EQ(facade.getCoefficient(0, 0), 1.0);
    EXPECT_EQ(facade.getCoefficient(0, 1), -1.0);
    EXPECT_FALSE(facade.getCoefficient(0, 2).has_value());
    // x + y + z >= 4 is loaded as -x - y - z <= -4.
    EXPECT_EQ(facade.getConstraintKind(1), BoundKind::Upper);
    EXPECT_EQ(facade.getConstraintUpper(1), -4.0);
    for (std::int32_t j = 0; j < 3; ++j) EXPECT_EQ(facade.getCoefficient(1, j), -1.0) << "column " << j;
    EXPECT_EQ(facade.getConstraintKind(2), BoundKind::Upper);
    EXPECT_EQ(facade.getConstraintUpper(2), 0.0);
    EXPECT_EQ(facade.getCoefficient(2, 3), 1.0);
    EXPECT_EQ(facade.getCoefficient(2, 0), -1.0);
    // The objective of a point, in the minimisation sense.
    SolverSolution point = g.record();
    point.values = {1, 2, 3, 0};
    EXPECT_DOUBLE_EQ(model->objectiveValue(point), 3 + 1 + 4 + 3);
  }
}

TEST(LpMipDffModels, LpAnswerIsReadBackWithItsSafeBound) {
  for (const bool trust : {true, false}) {
   for (const bool windows : {false, true}) {
    SCOPED_TRACE(std::string(trust ? "library trusted" : "safe bound") + (windows ? ", windows" : ""));
    NlpParameters params;
    params.lpDffTrustMipsolverInconsistencies = trust;
    Graph g(smallLp(false), params);
    auto model = makeLPDffModel(*g.point, g.params);
    ASSERT_NE(model, nullptr);
    model->setToleranceWindows(windows);
    LPSolver solver(model.get(), &g.params, 0, -1);
    SolverSolution s = g.record();
    solver.solve(s, nullptr);
    EXPECT_EQ(s.status, kSolverStatusOptimal);
    EXPECT_NEAR(s.objective, 6.0, 1e-9);
    EXPECT_NEAR(s.values[0], 0.0, 1e-9);
    EXPECT_NEAR(s.values[1], -1.0, 1e-9);
    EXPECT_NEAR(s.values[2], 5.0, 1e-9);
    EXPECT_LE(s.values[3], 1e-9);
    EXPECT_NEAR(s.rowValues[0], 1.0, 1e-9);
    // With the windows the bound leaves room for the model's tolerant
    // comparisons: x - y = 1 accepts x - y up to 1 / (1 - 2e-6) and
    // x + y + z >= 4 down to 4 - 8e-6, which lowers the optimum by both.
    const double optimum = windows ? 6.0 - (1.0 / (1.0 - 2e-6) - 1.0) - 8e-6 : 6.0;
    EXPECT_NEAR(s.dualBound, optimum, 1e-9);
    EXPECT_LE(s.dualBound, optimum + (windows ? 0.0 : 1e-12));
    EXPECT_EQ(g.params.mipInconsistencies, 0u);
    if (!trust) {
      // Multipliers: the equality's y, the rows' mu >= 0, then the bound pairs.
      ASSERT_EQ(s.inequalityDuals.size(), 2u + 8u);
      for (double mu : s.inequalityDuals) EXPECT_GE(mu, 0.0);
      EXPECT_NEAR(s.inequalityDuals[0], 1.0, 1e-9);  // x + y + z >= 4 binds with weight 1
    }
   }
  }
}

// minimise -x - y over x, y in [0, 10] with 3e12 x + 1.5e12 y <= 6e12 and
// 0.999 x - y <= 0: optimum -4 at x = 0, y = 4.
std::unique_ptr<LightDff> largeRowLp() {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 10);
  const auto y = b.floatVar(0, 10);
  b.objective(linearSum(b, {x, y}, {-1, -1}, 0), true);
  b.constraint(b.add(N::Leq, {linearSum(b, {x, y}, {3e12, 1.5e12}, 0), b.constant(6e12)}));
  b.constraint(b.add(N::Leq, {linearSum(b, {x, y}, {0.999, -1}, 0), b.constant(0)}));
  return linear(b.build());
}

// A row of 3e12 goes to the library divided by 2^41 (its largest
// coefficient into [1, 2), exactly), a row of unit coefficients as it
// stands; the row values and the duals read back are the rows' own, so
// that the answer and both bounds are those of the rows as written.
TEST(LpMipDffModels, RowsGoToTheLibraryByTheirExactPowerOfTwo) {
  for (const bool trust : {true, false}) {
    SCOPED_TRACE(trust ? "library trusted" : "safe bound");
    NlpParameters params;
    params.lpDffTrustMipsolverInconsistencies = trust;
    Graph g(largeRowLp(), params);
    auto model = makeLPDffModel(*g.point, g.params);
    ASSERT_NE(model, nullptr);
    mipsolver::MipSolver facade;
    model->build(facade);
    ASSERT_EQ(facade.constraintCount(), 2);
    EXPECT_EQ(facade.getCoefficient(0, 0), std::ldexp(3e12, -41));
    EXPECT_EQ(facade.getCoefficient(0, 1), std::ldexp(1.5e12, -41));
    EXPECT_EQ(facade.getConstraintUpper(0), std::ldexp(6e12, -41));
    EXPECT_EQ(facade.getCoefficient(1, 0), 0.999);
    EXPECT_EQ(facade.getCoefficient(1, 1), -1.0);

    LPSolver solver(model.get(), &g.params, 0, -1);
    SolverSolution s = g.record();
    solver.solve(s, nullptr);
    EXPECT_EQ(s.status, kSolverStatusOptimal);
    EXPECT_NEAR(s.objective, -4.0, 1e-9);
    EXPECT_NEAR(s.values[1], 4.0, 1e-9);
    ASSERT_GE(s.rowValues.size(), 2u);
    EXPECT_NEAR(s.rowValues[0], 6e12, 1e-3);
    EXPECT_NEAR(s.dualBound, -4.0, 1e-9);
    EXPECT_LE(s.dualBound, -4.0 + 1e-12);
    if (!trust) {
      // The row's multiplier in its own units: 1 / 1.5e12 per unit of y.
      ASSERT_GE(s.inequalityDuals.size(), 1u);
      EXPECT_NEAR(s.inequalityDuals[0] * 1.5e12, 1.0, 1e-9);
    }
  }
}

TEST(LpMipDffModels, InfeasibleLpEndsInconsistentWithAnInfiniteBound) {
  for (const bool trust : {true, false}) {
    SCOPED_TRACE(trust ? "library trusted" : "proof from the dual ray");
    NlpParameters params;
    params.lpDffTrustMipsolverInconsistencies = trust;
    Graph g(infeasibleLp(), params);
    auto model = makeLPDffModel(*g.point, g.params);
    ASSERT_NE(model, nullptr);
    LPSolver solver(model.get(), &g.params, 0, -1);
    SolverSolution s = g.record();
    solver.solve(s, nullptr);
    EXPECT_EQ(s.status, kSolverStatusInconsistent);
    EXPECT_EQ(s.dualBound, kInf);
    EXPECT_EQ(g.params.mipInconsistencies, 1u);
    EXPECT_EQ(g.params.mipAcceptedInconsistencies, trust ? 0u : 1u);
    EXPECT_EQ(g.params.mipUndetectedInconsistencies, 0u);
  }
}

// minimise x over x in [0, 1] with a x >= a + excess (or a x == a +
// excess): the exact row has no point once the excess is positive, and the
// model accepts x = 1 while the excess stays within the row's reach
// (comparisonReach). The excess passes the library's primal tolerance in
// its units (the row divided by its power of two), so that CLP calls every
// such LP infeasible.
std::unique_ptr<LightDff> roundedOffRowLp(double a, double excess, bool equality) {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 1);
  b.objective(linearSum(b, {x}, {1}, 0), true);
  b.constraint(b.add(equality ? N::Eq : N::Geq, {linearSum(b, {x}, {a}, 0), b.constant(a + excess)}));
  return linear(b.build());
}

// With the windows on, an infeasible verdict of the library stands only
// where the ray proves it over the windows, trusted or not: within the
// reach the model accepts x = 1, and INCONSISTENT would be wrong (a
// constant the presolve folded a rounding off 0, 0 <= -2^-22 as the row of
// -405621828.3 (x0 + x1) == -2028109141.6876066 at fixed x0 = 3, x1 = 2,
// was called infeasible by the trusted verdict where the optimum -4 is
// feasible). Past the reach the ray proves it. Without the windows the
// verdict is the exact rows', as before.
TEST(LpMipDffModels, AnInfeasibleVerdictOverTheWindowsStandsOnlyWhereTheRayProvesIt) {
  struct Case {
    double a;
    double reaches;  // the excess, in reaches of the row
    bool equality;
  };
  const Case cases[] = {{1e9, 0.25, false}, {1e9, 0.25, true}, {3e11, 0.5, false}, {5e7, 0.9, true},
                        {2.1e12, 0.1, true}, {1e9, 4.0, false}, {3e11, 8.0, true}, {5e7, 3.0, false}};
  for (const Case& c : cases) {
    for (const bool trust : {true, false}) {
      for (const bool windows : {true, false}) {
        NlpParameters params;
        params.lpDffTrustMipsolverInconsistencies = trust;
        // The reach of the row at the excess asked (a first graph measures it).
        Graph probe(roundedOffRowLp(c.a, 0.0, c.equality), params);
        const LightDff& d = *probe.dff;
        const double reach = comparisonReach(d, d.constraints.front());
        ASSERT_GT(reach, 0.0);
        const double excess = c.reaches * reach;
        Graph g(roundedOffRowLp(c.a, excess, c.equality), params);
        const LightDff& graph = *g.dff;
        const double reachThere = comparisonReach(graph, graph.constraints.front());
        const bool accepted = excess < reachThere;
        SCOPED_TRACE(::testing::Message() << std::setprecision(17) << c.a << " x " << (c.equality ? "==" : ">=") << " "
                                          << c.a << " + " << excess << " over x in [0, 1], reach " << reachThere
                                          << (trust ? ", trusted" : ", ray proof")
                                          << (windows ? ", windows" : ", exact rows"));
        auto model = makeLPDffModel(*g.point, g.params);
        ASSERT_NE(model, nullptr);
        model->setToleranceWindows(windows);
        LPSolver solver(model.get(), &g.params, 0, -1);
        SolverSolution s = g.record();
        solver.solve(s, nullptr);
        // The library's verdict on the exact rows.
        ASSERT_EQ(g.params.mipInconsistencies, 1u);
        if (windows && accepted) {
          EXPECT_NE(s.status, kSolverStatusInconsistent);
          EXPECT_NE(s.status, kSolverStatusOptimal);
          // Any bound left holds at x = 1, the point the model accepts.
          EXPECT_LE(s.dualBound, 1.0);
        } else if (windows || trust) {
          EXPECT_EQ(s.status, kSolverStatusInconsistent);
          EXPECT_EQ(s.dualBound, kInf);
        }
      }
    }
  }
}

TEST(LpMipDffModels, InfeasibleVerdictWithoutProofFailsUnlessTrusted) {
  // Without rays and with no usable duals nothing proves the verdict.
  for (const bool trustVerdict : {false, true}) {
    NlpParameters params;
    params.lpDffTrustMipsolverInconsistencies = false;
    params.minlpFarkasRays = false;
    params.trustMipsolverInconsistencies = trustVerdict;
    Graph g(infeasibleLp(), params);
    auto model = makeLPDffModel(*g.point, g.params);
    ASSERT_NE(model, nullptr);
    LPSolver solver(model.get(), &g.params, 0, -1);
    SolverSolution s = g.record();
    solver.solve(s, nullptr);
    EXPECT_NE(s.dualBound, kInf);
    EXPECT_EQ(s.status, trustVerdict ? kSolverStatusInconsistent : kSolverStatusFail);
    EXPECT_NE(s.status, kSolverStatusOptimal);
  }
}

TEST(LpMipDffModels, MipAnswerIsRoundedAndUsesTheVariablesOwnIntegerBits) {
  Graph g(smallMip());
  auto model = makeMIPDffModel(*g.point, g.params);
  ASSERT_NE(model, nullptr);
  mipsolver::MipSolver probe;
  model->build(probe);
  EXPECT_EQ(probe.getVariableKind(0), BoundKind::Ranged);
  MIPSolver solver(model.get(), &g.params);
  SolverSolution s = g.record(false, false);
  solver.solve(s, nullptr);
  EXPECT_EQ(s.status, kSolverStatusOptimal);
  EXPECT_EQ(s.values[0], 3.0);
  EXPECT_EQ(s.values[1], 2.0);
  EXPECT_DOUBLE_EQ(s.objective, -5.0);
  EXPECT_DOUBLE_EQ(model->objectiveValue({1.0, 1.0}), -2.0);
}

TEST(LpMipDffModels, IntegralityComesFromTheVariableNodesWhereverTheyStand) {
  // minimise -x - y over integers in [0, 10] with 2x + 2y <= 5, the
  // variables behind two constant nodes. Optimum -2; the relaxation's
  // vertex (2.5, 0) or (0, 2.5) would round to a sum of 3.
  DffTestBuilder b;
  const auto five = b.constant(5.0);
  b.constant(7.0);
  const auto x = b.intVar(0, 10);
  const auto y = b.intVar(0, 10);
  b.objective(linearSum(b, {x, y}, {-1, -1}, 0), true);
  b.constraint(b.add(N::Leq, {linearSum(b, {x, y}, {2, 2}, 0), five}));
  Graph g(linear(b.build()));
  auto model = makeMIPDffModel(*g.point, g.params);
  ASSERT_NE(model, nullptr);
  MIPSolver solver(model.get(), &g.params);
  SolverSolution s = g.record(false, false);
  solver.solve(s, nullptr);
  EXPECT_EQ(s.status, kSolverStatusOptimal);
  EXPECT_DOUBLE_EQ(s.objective, -2.0);
  EXPECT_EQ(s.values[0] + s.values[1], 2.0);
}

TEST(LpMipDffModels, MipReadSolutionWithoutFacadeValuesClampsAndRoundsTheRecord) {
  Graph g(smallMip());
  auto model = makeMIPDffModel(*g.point, g.params);
  ASSERT_NE(model, nullptr);
  mipsolver::MipSolver facade;  // never run: no values to read
  model->build(facade);
  SolverSolution s = g.record(false, false);
  s.values = {2.4999995, 12.0};
  model->readSolution(facade, s);
  EXPECT_EQ(s.status, kSolverStatusFail);
  EXPECT_EQ(s.values[0], 3.0);
  EXPECT_EQ(s.values[1], 10.0);
}

}  // namespace lp_mip_dff_models_test
}  // namespace vorlan
