/*
 * Runs the augmented Lagrangian solver on Hock-Schittkowski problems and checks status, objective
 * and feasibility against known optima and Ipopt. A test makes an HsProblem, wraps it in an
 * Instance that owns the parameters and the model, and gives that model to a solver; the result
 * comes back in a SolverSolution sized from the same model. resolve works from the point already
 * in the solution, so the values are filled before it, while solve picks its own start. Other
 * tests call storeResult and initialPoint directly, or stop a run from a tick callback.
 */
#include "nonlinear/al/NLPALSolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/al/AugmentedLagrangian.h"
#include "nonlinear/al/NLPALDFFModel.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/models/IpmDffModel.h"
#include "nonlinear/solvers/AbstractSolver.h"
#include "nonlinear/solvers/SolverSolution.h"
#include "../oracles/HockSchittkowski.h"
#include "../oracles/IpoptDffOracle.h"

namespace vorlan::nlpal_solver_test {

using hock_schittkowski::HsProblem;

// The divisor is at least 1, so for a reference below 1 in size this is the absolute error. For
// 17.0140173, a limit of 1e-6 allows a difference of about 1.7e-5.
double relativeError(double value, double reference) {
  return std::fabs(value - reference) / std::max(1.0, std::fabs(reference));
}

std::string pointText(const std::vector<double>& x) {
  std::ostringstream out;
  out.precision(12);
  for (double v : x) out << v << ' ';
  return out.str();
}

// The model is given the address of params, so params is declared before model: it is constructed
// first and destroyed last.
struct Instance {
  explicit Instance(HsProblem& problem, NlpParameters parameters = {}) : params(parameters) {
    model = std::make_unique<NLPALDFFModel>(makeIpmDffModel(*problem.solution, params, 1, DffModelContext{}),
                                            &params, true);
  }
  SolverSolution emptySolution() const {
    return SolverSolution(model->nbVariables(), model->nbEqualities(), model->nbInequalities(),
                          SolverSolutionFlags{false, true});
  }
  NlpParameters params;
  std::unique_ptr<NLPALDFFModel> model;
};

// The interior point's Hock-Schittkowski table solved by the augmented
// Lagrangian alone, from the collection's start: the known optimum to
// 1e-6, and Ipopt's value from the same start.
TEST(NLPALSolverTest, HockSchittkowskiProblemsReachTheirKnownOptima) {
  for (const std::string& name : hock_schittkowski::problemNames()) {
    HsProblem problem = hock_schittkowski::makeProblem(name);
    Instance instance(problem);
    NLPALSolver solver(instance.model.get(), nullptr);
    SolverSolution solution = instance.emptySolution();
    // This start is what sets the run apart from solve: resolve reads the point, so it must be in
    // place before the call.
    std::copy(problem.start.begin(), problem.start.end(), solution.values.begin());
    solver.resolve(solution, nullptr, 0);
    // Placed after resolve so that a failure in the rest of this iteration prints the final point
    // and not the start.
    SCOPED_TRACE(name + " x = " + pointText(solution.values));
    EXPECT_EQ(solution.status, kSolverStatusOptimal);
    const ipopt_dff_oracle::IpoptDffResult ipopt = ipopt_dff_oracle::solveWithIpopt(*problem.dff, problem.start);
    // HS044 is a non-convex QP with other local minima: -13, and the flat
    // face f = -3 at x3 = 3, x4 = 2 (every x1 = 0, x2 in [0, 3] is a KKT
    // point there), which a first-order start from the collection's point
    // reaches.
    const bool otherMinimum = name == "HS044" && (relativeError(solution.objective, -13.0) <= 1e-6 ||
                                                  relativeError(solution.objective, -3.0) <= 1e-6);
    if (!otherMinimum) {
      EXPECT_LE(relativeError(solution.objective, problem.optimum), 1e-6) << solution.objective;
    }
    // HS044 is left out because two solvers may settle in different local minima; the other
    // problems must match Ipopt as well as the table.
    if (name != "HS044") {
      EXPECT_LE(relativeError(solution.objective, ipopt.objective), 1e-6);
    }
    // The violation is computed from the problem's own expressions at the returned point, not
    // taken from what the solver reports.
    EXPECT_LE(hock_schittkowski::maxViolationAt(*problem.dff, solution.values), 1e-6);
  }
}

TEST(NLPALSolverTest, Hs071FromTheSolversOwnStartReachesItsValue) {
  HsProblem problem = hock_schittkowski::makeProblem("HS071");
  Instance instance(problem);
  NLPALSolver solver(instance.model.get(), nullptr);
  EXPECT_EQ(solver.name(), "Augmented Lagrangian");
  SolverSolution solution = instance.emptySolution();
  SolverRunStatistics statistics;
  solver.solve(solution, &statistics);
  EXPECT_EQ(solution.status, kSolverStatusOptimal);
  EXPECT_LE(relativeError(solution.objective, 17.0140173), 1e-6) << solution.objective;
  EXPECT_EQ(statistics.solverName, "al");
  EXPECT_GT(statistics.iterations, 0);
  EXPECT_EQ(statistics.failedRuns, 0);
  // resolve adds its counters to the record's.
  SolverRunStatistics twice = statistics;
  // The second run starts from the point solve leaves here, and its record starts as a copy of the
  // first one. The strict comparison below fails if resolve leaves counters[0] unchanged.
  SolverSolution again = instance.emptySolution();
  solver.solve(again, nullptr);
  solver.resolve(again, &twice, 0);
  EXPECT_GT(twice.counters[0], statistics.counters[0]);
}

// A run that its limits end on an infeasible point reports no point (status
// 0, counted as failed); a point within epsilonFeas without an optimality
// proof is status 2.
TEST(NLPALSolverTest, ALimitedRunReportsAPointOnlyWhenItIsFeasible) {
  HsProblem problem = hock_schittkowski::makeProblem("HS071");
  NlpParameters parameters;
  // Both limits are set before the Instance is built, because it copies the parameters; a later
  // change to this local would not reach the model.
  parameters.alOuterLimit = 0;
  parameters.alMaxIter = 1;
  Instance instance(problem, parameters);
  NLPALSolver solver(instance.model.get(), nullptr);
  SolverSolution solution = instance.emptySolution();
  SolverRunStatistics statistics;
  solver.solve(solution, &statistics);
  EXPECT_EQ(solution.status, kSolverStatusFail);
  EXPECT_EQ(statistics.failedRuns, 1);

  // Each row feeds storeResult a made-up result, so no run is needed. Feasibility can override the
  // method's status both ways: Fail with a violation of 1e-7 becomes feasible, Optimal with 1e-3
  // becomes a failure. Inconsistent and Interrupted keep their meaning despite the violation.
  struct Case {
    AlResultStatus status;
    double maxViolation;
    std::int64_t violated;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {AlResultStatus::Fail, 1e-3, 1, kSolverStatusFail},
      {AlResultStatus::Fail, 1e-7, 0, kSolverStatusFeasible},
      {AlResultStatus::Optimal, 1e-7, 0, kSolverStatusOptimal},
      {AlResultStatus::Optimal, 1e-3, 1, kSolverStatusFail},
      {AlResultStatus::Inconsistent, 1e-3, 1, kSolverStatusInconsistent},
      {AlResultStatus::Interrupted, 1e-3, 1, kSolverStatusStopped},
  };
  for (const Case& c : cases) {
    ALResult result;
    result.status = c.status;
    result.maxViolation = c.maxViolation;
    result.nbViolated = c.violated;
    result.objectiveValue = 3.0;
    SolverSolution out = instance.emptySolution();
    NLPALSolver::storeResult(*instance.model, out, result);
    EXPECT_EQ(out.status, c.expected) << static_cast<int>(c.status) << ' ' << c.maxViolation;
    // The objective is stored for every row, the failing ones included.
    EXPECT_EQ(out.objective, 3.0);
  }
}

// A tick callback that stops the solver reaches the method's stopping
// tests: the run ends interrupted with a complete point.
TEST(NLPALSolverTest, ATickCallbackStopsTheRun) {
  class StopAfter final : public AbstractSolverTickCallback {
  public:
    StopAfter(AbstractSolver* solver, int ticks) : solver_(solver), ticks_(ticks) {}
    void onTick() override {
      // Every tick from the given count on repeats the request, so the stop does not hang on one
      // single tick.
      if (++seen >= ticks_) solver_->requestStop();
    }
    int seen = 0;

  private:
    AbstractSolver* solver_;
    int ticks_;
  };
  HsProblem problem = hock_schittkowski::makeProblem("HS100");
  Instance instance(problem);
  NLPALSolver solver(instance.model.get(), nullptr);
  StopAfter stop(&solver, 3);
  solver.addCallback(&stop);
  SolverSolution solution = instance.emptySolution();
  solver.solve(solution, nullptr);
  // stop is declared after solver and so destroyed before it; it is unregistered while both still
  // exist.
  solver.removeCallback(&stop);
  EXPECT_EQ(solution.status, kSolverStatusStopped);
  // A lower bound, since more ticks may come between the request and the next stopping test.
  EXPECT_GE(stop.seen, 3);
  EXPECT_EQ(solution.values.size(), problem.start.size());
  for (double v : solution.values) EXPECT_TRUE(std::isfinite(v));
}

// The starting-point rule: the box point nearest 0, then draws.
TEST(NLPALSolverTest, StartingPointsFollowTheBoxes) {
  HsProblem problem = hock_schittkowski::makeProblem("HS071");  // 1 <= x <= 5
  Instance instance(problem);
  std::uint32_t state = 1;
  NLPALSolver solver(instance.model.get(), &state);
  SolverSolution solution = instance.emptySolution();
  solver.initialPoint(solution);
  // In the box [1, 5] the point nearest 0 is the lower bound, hit exactly, hence the equality test
  // on doubles.
  for (double v : solution.values) EXPECT_EQ(v, 1.0);
  solver.setRandomStartSource([] { return true; });
  solver.initialPoint(solution);
  for (double v : solution.values) {
    EXPECT_GE(v, 1.0);
    // The draw is expected within 1 of the bound nearest 0, not across the whole box up to 5.
    EXPECT_LE(v, 2.0);
  }
  const std::vector<double> first = solution.values;
  // A second draw must differ from the first, so the random state has to advance between calls.
  solver.initialPoint(solution);
  EXPECT_NE(first, solution.values);
}

}  // namespace vorlan::nlpal_solver_test
