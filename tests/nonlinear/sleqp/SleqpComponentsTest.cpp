// The SLEQP model of a light DFF, the LP subproblem and the working set,
// and the algorithm's edge cases on small graphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/hooks/Stoppable.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/models/SlEqpDffModel.h"
#include "nonlinear/sleqp/NLPSleqpSolver.h"
#include "nonlinear/sleqp/SlEqp.h"
#include "nonlinear/sleqp/SleqpSubproblems.h"
#include "nonlinear/solvers/AbstractSolver.h"
#include "nonlinear/solvers/SolverSolution.h"
#include "../dff/DffTestBuilder.h"

namespace vorlan {
namespace sleqp_components_test {

using dff_test_builder::DffTestBuilder;
using N = DffNodeType;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Holds a graph and all that its model is built on. Declaration order matters: point is built from
// *dff, model from point and params, and destruction runs the other way round. The tests check
// model for null before using it.
struct Instance {
  explicit Instance(std::unique_ptr<LightDff> graph)
      : dff(std::move(graph)), point(std::make_unique<DffSolution>(*dff)) {
    // Built with default parameters; a test that changes params afterwards reaches only what it
    // constructs later, such as the solver.
    model = makeSlEqpDffModel(*point, params, DffModelContext{});
  }
  std::unique_ptr<LightDff> dff;
  std::unique_ptr<DffSolution> point;
  NlpParameters params;
  std::unique_ptr<SlEqpDffModel> model;
};

// min x + y subject to x y >= 1 (Geq), x - y = 0, on [0.5, 4]^2.
std::unique_ptr<LightDff> geqGraph() {
  DffTestBuilder b;
  const auto x = b.floatVar(0.5, 4);
  const auto y = b.floatVar(0.5, 4);
  // The last weight of the SSum is its constant term, so the left side is 1*x - 1*y + 0.
  b.constraint(b.add(N::Eq, {b.add(N::SSum, {x, y}, {1.0, -1.0, 0.0}), b.constant(0.0)}));
  b.constraint(b.add(N::Geq, {b.add(N::Prod, {x, y}, {1.0}), b.constant(1.0)}));
  // With x = y the product row becomes x^2 >= 1, so the optimum is (1, 1) with value 2.
  b.objective(b.add(N::Sum, {x, y}, {0.0}), true);
  return b.build();
}

// The model states inequalities as value <= 0, so x y >= 1 becomes 1 - x y <= 0. Values, gradients
// and second derivatives must all carry that sign, or the solver would work on inconsistent
// derivatives.
TEST(SlEqpDffModel, RowsJacobianAndHessianOfAGeqRowAreNegated) {
  Instance inst(geqGraph());
  ASSERT_NE(inst.model, nullptr);
  SlEqpDffModel& m = *inst.model;
  ASSERT_EQ(m.nbEqualities(), 1);
  ASSERT_EQ(m.nbInequalities(), 1);
  // The row starts are filled by jacobian(), so they are empty until its first call.
  EXPECT_TRUE(m.jacobianRowStarts().empty());
  IpmDecisionsVector x(2);
  x[0] = 2.0;
  x[1] = 3.0;
  IpmVector rows(2);
  m.constraintValues(x, &rows);
  // Equalities come first: 2 - 3 = -1.
  EXPECT_DOUBLE_EQ(rows[0], -1.0);
  EXPECT_DOUBLE_EQ(rows[1], 1.0 - 6.0);  // operand 1 minus operand 0
  IpmVector wrongSize(4);
  EXPECT_THROW(m.constraintValues(x, &wrongSize), std::invalid_argument);
  SparseTripletMatrix jac;
  m.jacobian(x, &jac);
  // Two entries per row, so row 1 occupies entries 2 to 3 and its end, 4, is exclusive.
  EXPECT_EQ(m.jacobianRowStarts(), (std::vector<std::int64_t>{0, 2, 4}));
  EXPECT_EQ(m.jacobianRowStart(1), 2);
  EXPECT_EQ(m.jacobianRowEnd(1), 4);
  std::vector<double> dense(4, 0.0);
  // Adds rather than assigns, because a triplet matrix may hold several entries for the same cell.
  for (std::size_t k = 0; k < jac.entryCount(); ++k) dense[static_cast<std::size_t>(jac.rows[k] * 2 + jac.cols[k])] += jac.values[k];
  // The second row is the gradient of 1 - x y, that is (-y, -x) = (-3, -2) at (2, 3).
  EXPECT_EQ(dense, (std::vector<double>{1.0, -1.0, -3.0, -2.0}));
  IpmMultipliersVector y(1, 1, 0, 0);
  y[0] = 5.0;
  y[1] = 2.0;
  SparseTripletMatrix hess;
  m.lagrangianHessian(x, y, &hess);
  double offDiagonal = 0.0;
  for (std::size_t k = 0; k < hess.entryCount(); ++k) {
    if (hess.rows[k] != hess.cols[k]) offDiagonal += hess.values[k];
  }
  // The multiplier 2 times the cross derivative -1 of 1 - x y gives -2. The linear equality adds
  // nothing despite its multiplier 5. The cross term is stored in one triangle only; storing both
  // would sum to -4.
  EXPECT_DOUBLE_EQ(offDiagonal, -2.0);
  EXPECT_FALSE(m.isQp());  // the product row is quadratic
  EXPECT_TRUE(m.isLinearEquality(0));
}

TEST(SlEqpDffModel, AModelWithoutConstraintsHasOneRowStart) {
  DffTestBuilder b;
  const auto x = b.floatVar(-1, 2);
  const auto two = b.constant(2.0);
  b.objective(b.add(N::Pow, {x, two}), true);
  Instance inst(b.build());
  ASSERT_NE(inst.model, nullptr);
  IpmDecisionsVector x0(1);
  SparseTripletMatrix jac;
  inst.model->jacobian(x0, &jac);
  EXPECT_EQ(jac.entryCount(), 0u);
  // Row starts have one more element than there are rows, so zero rows still leave the single 0.
  EXPECT_EQ(inst.model->jacobianRowStarts(), std::vector<std::int64_t>{0});
  EXPECT_TRUE(inst.model->isQp());
  EXPECT_TRUE(inst.model->isConvex());
}

// Bounds are passed as l - x and x - u, which are zero or negative inside the box. Each step
// component is thus limited to the tighter of its bound distance and the radius.
TEST(SleqpLpWrapper, WithoutRowsTheStepGoesToTheBoxCornerAgainstTheCosts) {
  SleqpLpWrapper lp(3, 0, 0);
  EXPECT_EQ(lp.nbRows(), 0);
  EXPECT_EQ(lp.nbColumns(), 3);
  // x - l = (0, 5, 5), u - x = (5, 0.1, 5), radius 1.
  lp.setUp({0.0, -5.0, -5.0}, {-5.0, -0.1, -5.0}, 1.0, SparseTripletMatrix{}, {}, {1.0, -1.0, 0.0}, 10.0);
  ASSERT_EQ(lp.solve(0), kSleqpLpSolved);
  // The positive cost pushes variable 0 down, but it already sits on its lower bound. Variable 1
  // has a negative cost and moves up min(1, 0.1) = 0.1.
  EXPECT_NEAR(lp.primalValues()[0], 0.0, 1e-12);
  EXPECT_NEAR(lp.primalValues()[1], 0.1, 1e-12);
  SparseTripletMatrix noJacobian;
  SleqpWorkSet w(3, 0, 0);
  w.assemble(lp, noJacobian, {0.0, -5.0, -5.0}, {-5.0, -0.1, -5.0}, 1.0);
  // Variable 0 at its lower bound, variable 1 at its upper bound; both
  // bounds lie within the radius. Variable 2 has no cost: any position.
  EXPECT_TRUE(w.working().count(lp.space().lowerIndex(0)) == 1);
  EXPECT_TRUE(w.working().count(lp.space().upperIndex(1)) == 1);
  // With a radius below the distance to the bound, the step ends at the
  // trust region, not at a bound: no bound enters.
  lp.setUp({-2.0, -5.0, -5.0}, {-5.0, -3.0, -5.0}, 1.0, SparseTripletMatrix{}, {}, {1.0, -1.0, 0.0}, 10.0);
  // Now the radius is the tighter limit: variable 0 stops at -1 with its bound 2 away, and
  // variable 1 at 1 with its bound 3 away.
  ASSERT_EQ(lp.solve(0), kSleqpLpSolved);
  EXPECT_NEAR(lp.primalValues()[0], -1.0, 1e-12);
  // The same work set is assembled again, and the bounds from the first call must not survive.
  w.assemble(lp, noJacobian, {-2.0, -5.0, -5.0}, {-5.0, -3.0, -5.0}, 1.0);
  EXPECT_TRUE(w.working().empty());
  std::vector<double> step;
  EXPECT_EQ(w.solveKKT({}, {-2.0, -5.0, -5.0}, {-5.0, -3.0, -5.0}, step), kSleqpKktSolved);
  // With nothing in the working set there is nothing to correct, so the step is zero but still has
  // one component per variable.
  EXPECT_EQ(step, std::vector<double>(3, 0.0));
}

// The elastic columns keep the LP feasible when the trust region is too small to satisfy a
// linearized row: they absorb what is left and are charged in the objective.
TEST(SleqpLpWrapper, ElasticColumnsMeasureTheLinearizedViolation) {
  // One equality row d0 + d1 = -c with c = 3 and radius 1: the best the
  // trust region allows is d = (-1, -1), leaving 1 in the elastic columns.
  SleqpLpWrapper lp(2, 1, 0);
  SparseTripletMatrix jac;
  jac.nbRows = 1;
  jac.nbCols = 2;
  jac.add(0, 0, 1.0);
  jac.add(0, 1, 1.0);
  // An infinite bound enters as -kInf on both sides, since l - x and x - u are then both -inf.
  // With zero costs on the step, only the elastic columns matter.
  lp.setUp({-kInf, -kInf}, {-kInf, -kInf}, 1.0, jac, {3.0}, {0.0, 0.0}, 1.0);
  ASSERT_EQ(lp.solve(0), kSleqpLpSolved);
  EXPECT_NEAR(lp.primalValues()[0], -1.0, 1e-9);
  EXPECT_NEAR(lp.primalValues()[1], -1.0, 1e-9);
  // Columns 2 and 3 are the equality's elastic pair, after the two step columns. The row needs -3
  // and the step reaches -2, so 1 remains.
  EXPECT_NEAR(lp.primalValues()[2] + lp.primalValues()[3], 1.0, 1e-9);
  SleqpWorkSet w(2, 1, 0);
  w.assemble(lp, jac, {-kInf, -kInf}, {-kInf, -kInf}, 1.0);
  // The elastic columns disagree: the row is not in the working set.
  EXPECT_EQ(w.working().count(0), 0u);
}

// Raises its owner's flag at the n-th poll.
class StopAtPoll final : public Stoppable::Callback {
public:
  // Passing the owner to the base class is all it takes to be polled; the test registers nothing
  // further.
  StopAtPoll(Stoppable* owner, int poll) : Stoppable::Callback(owner), left_(poll) {}
  void check() override {
    ++polls;
    // The comparison keeps asking at later polls too, once the count has run out.
    if (--left_ <= 0) stopOwner();
  }
  int polls = 0;

private:
  int left_;
};

TEST(SleqpLpWrapper, AStopAskedDuringTheSimplexEndsTheSolveAsStopped) {
  // Forty rows, so that the simplex ticks before it ends.
  const int n = 40;
  SleqpLpWrapper lp(n, 0, n);
  SparseTripletMatrix jac;
  jac.nbRows = n;
  jac.nbCols = n;
  for (int r = 0; r < n; ++r) {
    // Coefficients run from 1.0 to 2.0 and vary by row and column, for instance 1.2 at r = 1, j =
    // 2.
    for (int j = 0; j < n; ++j) jac.add(r, j, 1.0 + ((r * 7 + j * 3) % 11) / 10.0);
  }
  std::vector<double> c(static_cast<std::size_t>(n), 1.0);
  std::vector<double> far(static_cast<std::size_t>(n), -kInf);
  // The step 0 violates each row, as c is 1, while the costs of -1 pull the step up against the
  // rows, so the simplex has real work to do.
  lp.setUp(far, far, 10.0, jac, c, std::vector<double>(static_cast<std::size_t>(n), -1.0), 10.0);
  StopAtPoll stop(&lp, 1);
  EXPECT_EQ(lp.solve(0), kSleqpLpStopped);
  EXPECT_GE(stop.polls, 1);
  // A stopped solve exposes no partial point, so callers must check the status before reading
  // values.
  EXPECT_TRUE(lp.primalValues().empty());
}

// The normal step is the minimum-norm solution of A_W p = -c_W: oracle
// A^T (A A^T)^-1 (-c) on random 2 x n systems.
TEST(SleqpWorkSet, TheNormalStepIsTheMinimumNormSolution) {
  RandomGenerator random(77);
  for (int instance = 0; instance < 20; ++instance) {
    // The sizes cycle through 2 to 5. At n = 2 the system is square and has a single solution;
    // above that there are many, and only the shortest is accepted.
    const int n = 2 + instance % 4;
    SparseTripletMatrix jac;
    jac.nbRows = 2;
    jac.nbCols = n;
    std::vector<double> a(static_cast<std::size_t>(2 * n));
    for (int r = 0; r < 2; ++r) {
      for (int j = 0; j < n; ++j) {
        const double v = random.uniform(-2.0, 2.0);
        a[static_cast<std::size_t>(r * n + j)] = v;
        jac.add(r, j, v);
      }
    }
    const std::vector<double> c = {random.uniform(-1.0, 1.0), random.uniform(-1.0, 1.0)};
    SCOPED_TRACE("instance " + std::to_string(instance));
    SleqpWorkSet w(n, 2, 0);
    // Sets the working rows directly, so that the KKT solve is tested without an LP.
    w.setWorking({0, 1}, jac);
    std::vector<double> far(static_cast<std::size_t>(n), -kInf);
    std::vector<double> p;
    ASSERT_EQ(w.solveKKT(c, far, far, p), kSleqpKktSolved);
    // (A A^T) t = -c, p = A^T t.
    double g00 = 0, g01 = 0, g11 = 0;
    for (int j = 0; j < n; ++j) {
      // a is stored row by row: a[j] belongs to the first row and a[n + j] to the second.
      g00 += a[j] * a[j];
      g01 += a[j] * a[n + j];
      g11 += a[n + j] * a[n + j];
    }
    const double det = g00 * g11 - g01 * g01;
    // Nearly parallel rows make the reference formula itself inaccurate, so such instances check
    // only that the solve succeeds.
    if (std::fabs(det) < 1e-3) continue;
    // Cramer's rule on the symmetric 2 x 2 matrix of the g values with right-hand side -c.
    const double t0 = (-c[0] * g11 + c[1] * g01) / det;
    const double t1 = (-c[1] * g00 + c[0] * g01) / det;
    // The -1e-10 block regularizes: agreement to a relative 1e-6.
    for (int j = 0; j < n; ++j) {
      const double expected = a[j] * t0 + a[n + j] * t1;
      EXPECT_NEAR(p[static_cast<std::size_t>(j)], expected, 1e-6 * std::max(1.0, std::fabs(expected)));
    }
  }
}

// Here A A^T is (2, 2; 2, 2), with determinant 0, so the closed formula of the previous test
// cannot be used. The solver's regularizing block is what keeps its system solvable.
TEST(SleqpWorkSet, DuplicatedRowsStillGiveTheMinimumNormStep) {
  // Rows (1, 1) twice with the same right-hand side: p = (1, 1) solves both.
  SparseTripletMatrix jac;
  jac.nbRows = 2;
  jac.nbCols = 2;
  for (int r = 0; r < 2; ++r) {
    jac.add(r, 0, 1.0);
    jac.add(r, 1, 1.0);
  }
  SleqpWorkSet w(2, 2, 0);
  w.setWorking({0, 1}, jac);
  std::vector<double> far(2, -kInf);
  std::vector<double> p;
  // Each row reads p0 + p1 = 2, and the shortest such step splits it evenly.
  ASSERT_EQ(w.solveKKT({-2.0, -2.0}, far, far, p), kSleqpKktSolved);
  EXPECT_NEAR(p[0], 1.0, 1e-6);
  EXPECT_NEAR(p[1], 1.0, 1e-6);
}

TEST(SlEqp, ANonFiniteObjectiveAtTheStartFailsWithoutAnIteration) {
  // min log(x) over [0, 1]: the default start is 0.2 inside; from 0 the
  // objective is -inf.
  DffTestBuilder b;
  const auto x = b.floatVar(0, 1);
  b.objective(b.add(N::Log, {x}), true);
  Instance inst(b.build());
  ASSERT_NE(inst.model, nullptr);
  SlEqp algorithm(*inst.model, makeSleqpParams(inst.params));
  // An explicit start is used as given, even on a bound; pushed inside like the default start, it
  // would have a finite logarithm.
  algorithm.setStart({0.0});
  SolverSolution solution(1, 0, 0, SolverSolutionFlags{false, true});
  algorithm.run(solution, nullptr);
  EXPECT_EQ(algorithm.status(), kSleqpNumericalFailure);
  EXPECT_EQ(algorithm.iteration(), 0);
  // No row is violated, but a point of infinite value is no solution.
  EXPECT_EQ(solution.status, kSolverStatusFail);
}

TEST(SlEqp, WithoutConstraintsThePenaltyIsZeroAndTheBoxIsRespected) {
  // min (x - 3)^2 + (y + 2)^2 over [0, 1] x [-1, 1]: the optimum (1, -1)
  // sits at two bounds.
  DffTestBuilder b;
  const auto x = b.floatVar(0, 1);
  const auto y = b.floatVar(-1, 1);
  const auto two = b.constant(2.0);
  const auto dx = b.add(N::Pow, {b.add(N::Sum, {x}, {-3.0}), two});
  const auto dy = b.add(N::Pow, {b.add(N::Sum, {y}, {2.0}), two});
  // At (1, -1) the value is (1 - 3)^2 + (-1 + 2)^2 = 5 and the gradient is (-4, 2): descent would
  // need a larger x or a smaller y, and both bounds forbid it.
  b.objective(b.add(N::Sum, {dx, dy}, {0.0}), true);
  Instance inst(b.build());
  ASSERT_NE(inst.model, nullptr);
  SlEqp algorithm(*inst.model, makeSleqpParams(inst.params));
  algorithm.setDefaultStart();
  SolverSolution solution(2, 0, 0, SolverSolutionFlags{false, true});
  algorithm.run(solution, nullptr);
  EXPECT_EQ(algorithm.status(), kSleqpConverged);
  // The penalty only weighs constraint violation, so without rows it is zero and not the initial
  // 10 of the default parameters.
  EXPECT_EQ(algorithm.penalty(), 0.0);
  EXPECT_NEAR(solution.values[0], 1.0, 1e-9);
  EXPECT_NEAR(solution.values[1], -1.0, 1e-9);
  EXPECT_NEAR(solution.objective, 5.0, 1e-9);
}

TEST(SlEqp, TheDefaultStartPushesInsideTheBounds) {
  DffTestBuilder b;
  const auto free = b.floatVar();
  const auto above = b.floatVar(2, kInf);
  const auto below = b.floatVar(-kInf, -3);
  const auto box = b.floatVar(1, 1.5);
  b.objective(b.add(N::Sum, {free, above, below, box}, {0.0}), true);
  Instance inst(b.build());
  ASSERT_NE(inst.model, nullptr);
  SleqpParams params = makeSleqpParams(inst.params);
  // With no iteration allowed, run() hands back its starting point, which makes the default start
  // observable.
  params.maxIterations = 0;
  SlEqp algorithm(*inst.model, params);
  algorithm.setDefaultStart();
  SolverSolution solution(4, 0, 0, SolverSolutionFlags{false, true});
  algorithm.run(solution, nullptr);
  EXPECT_EQ(algorithm.status(), kSleqpLimitReached);
  ASSERT_EQ(solution.values.size(), 4u);
  EXPECT_EQ(solution.values[0], 0.0);
  // 0 is projected onto the bounds after they are drawn inwards. One-sided bounds move by a tiny
  // amount that grows with their size: 2e-12 for 2 and 3e-12 for -3. The comparisons are exact, so
  // a formula that rounds differently would fail here.
  EXPECT_EQ(solution.values[1], 2.0 + 2e-12);
  EXPECT_EQ(solution.values[2], -3.0 - 3e-12);
  // The two-sided margin is a fifth of the width: 0.2 * 0.5 = 0.1.
  EXPECT_EQ(solution.values[3], 1.1);  // 0 projected onto [1 + 0.1, 1.5 - 0.1]
}

// Both overloads append to the same list, so lines keep their order whichever form the solver
// uses.
class LineRecorder final : public AbstractSolverLoggingCallback {
public:
  void log(const std::string& line) override { lines.push_back(line); }
  void log(const char* line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

TEST(NLPSleqpSolver, TheLogHasTheSummaryTheHeaderOneLinePerIterationAndTheEnd) {
  Instance inst(geqGraph());
  ASSERT_NE(inst.model, nullptr);
  for (const int verbosity : {0, 1}) {
    SCOPED_TRACE(verbosity);
    // A fresh solver for each verbosity on the same model, so the second run also shows that the
    // model can be solved again.
    NLPSleqpSolver solver(inst.model.get(), &inst.params);
    LineRecorder recorder;
    solver.addCallback(&recorder);
    solver.setVerbosity(verbosity);
    SolverSolution solution(2, 1, 1, SolverSolutionFlags{false, true});
    solver.solve(solution, nullptr);
    ASSERT_EQ(solution.status, kSolverStatusOptimal);
    if (verbosity == 0) {
      EXPECT_TRUE(recorder.lines.empty());
      continue;
    }
    // Five is the least possible: two summary lines, the table header, one iteration and the end
    // message.
    ASSERT_GE(recorder.lines.size(), 5u);
    EXPECT_EQ(recorder.lines[0], "#decisions#equalities#inequalities\n");
    EXPECT_EQ(recorder.lines[1], "         2         1         1\n");
    EXPECT_EQ(recorder.lines[2].substr(0, 20), "      iter    status");
    EXPECT_NE(recorder.lines[2].find("   stationnarity"), std::string::npos);
    EXPECT_EQ(recorder.lines.back(), "!!! SLEQP SUCCESS !!!\n");
    // The line before the end is the converged iteration's: its count first.
    const std::string& last = recorder.lines[recorder.lines.size() - 2];
    // The iteration count fills the first 10 characters, padded on the left, and stoll skips the
    // padding.
    EXPECT_EQ(std::stoll(last.substr(0, 10)), solution.iterations);
    // The fixed column widths and the newline add up to 207 characters; a new or resized column
    // changes this sum and the header together.
    EXPECT_EQ(last.size(), 10u + 10u + 16u * 8u + 10u + 16u * 3u + 1u);
  }
}

TEST(NLPSleqpSolver, NameAndParametersComeFromTheRecord) {
  Instance inst(geqGraph());
  ASSERT_NE(inst.model, nullptr);
  // Must precede the solver's construction, where the limit is expected to arrive as
  // maxIterations.
  inst.params.ipmPrimalMaxIter = 17;
  NLPSleqpSolver solver(inst.model.get(), &inst.params);
  EXPECT_EQ(solver.name(), "NLP SLEQP");
  EXPECT_EQ(solver.sleqpParams().maxIterations, 17);
  EXPECT_EQ(solver.sleqpParams().initialPenalty, 10.0);
  EXPECT_THROW(NLPSleqpSolver(nullptr, &inst.params), std::invalid_argument);
  SolverSolution solution(2, 1, 1, SolverSolutionFlags{false, true});
  solver.solve(solution, nullptr);
  EXPECT_EQ(solution.status, kSolverStatusOptimal);
  // The 17 iterations allowed are enough to reach the optimum (1, 1), whose value is 2.
  EXPECT_NEAR(solution.objective, 2.0, 1e-8);
}

}  // namespace sleqp_components_test
}  // namespace vorlan
