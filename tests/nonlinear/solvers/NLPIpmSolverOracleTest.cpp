// End-to-end checks of the interior-point solver on light DFFs: the
// Hock-Schittkowski problems beside their known optima and beside Ipopt,
// every solve method on one convex QP, infeasible and unbounded programs,
// dual bounds on convex QPs, warm starts, and runs cut short by the
// iteration limit or a stop.
#include "nonlinear/solvers/NLPIpmSolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/models/IpmDffModel.h"
#include "nonlinear/solvers/AbstractSolver.h"
#include "nonlinear/solvers/SolverSolution.h"
#include "../dff/DffTestBuilder.h"
#include "../oracles/HockSchittkowski.h"
#include "../oracles/IpoptDffOracle.h"
#include "../oracles/IpoptQpOracle.h"
#include "../oracles/RandomQp.h"

namespace vorlan {
namespace nlp_ipm_solver_oracle_test {

using dff_test_builder::DffTestBuilder;
using dff_test_builder::kInf;
using hock_schittkowski::HsProblem;
using N = DffNodeType;
using random_qp::RandomQp;

// The engine stops once its objective is within a relative ipmGapTol of
// the best proven bound (1e-4 by default); the checks here are to 1e-6, so
// the runs ask for a gap of 1e-10.
NlpParameters accurate() {
  NlpParameters parameters;
  parameters.ipmGapTol = 1e-10;
  return parameters;
}

// A graph, its point, the parameters and the model over them.
struct Instance {
  Instance(std::unique_ptr<LightDff> graph, int mode = 1, NlpParameters parameters = accurate())
      : dff(std::move(graph)), solution(std::make_unique<DffSolution>(*dff)), params(parameters) {
    model = makeIpmDffModel(*solution, params, mode, DffModelContext{});
  }
  Instance(HsProblem& problem, int mode = 1, NlpParameters parameters = accurate()) : params(parameters) {
    model = makeIpmDffModel(*problem.solution, params, mode, DffModelContext{});
  }

  SolverSolution emptySolution() const {
    return SolverSolution(model->nbVariables(), model->nbEqualities(), model->nbInequalities(),
                          SolverSolutionFlags{});
  }

  std::unique_ptr<LightDff> dff;
  std::unique_ptr<DffSolution> solution;
  NlpParameters params;
  std::unique_ptr<IpmDffModel> model;
};

struct RunOutcome {
  SolverSolution solution;
  SolverRunStatistics statistics;
};

// One run from `start` (a warm start) or cold when start is empty.
RunOutcome runSolver(Instance& instance, NLPIpmSolver& solver, const std::vector<double>& start) {
  RunOutcome out{instance.emptySolution(), SolverRunStatistics{}};
  if (start.empty()) {
    solver.solve(out.solution, &out.statistics);
  } else {
    out.solution.values = start;
    solver.solveFrom(out.solution, &out.statistics, 0);
  }
  return out;
}

double relativeError(double value, double reference) {
  return std::fabs(value - reference) / std::max(1.0, std::fabs(reference));
}

double maxDistance(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0.0;
  for (std::size_t j = 0; j < a.size() && j < b.size(); ++j) d = std::max(d, std::fabs(a[j] - b[j]));
  return a.size() == b.size() ? d : kInf;
}

std::string pointText(const std::vector<double>& x) {
  std::string text = "(";
  for (std::size_t j = 0; j < x.size(); ++j) text += (j == 0 ? "" : ", ") + std::to_string(x[j]);
  return text + ")";
}

// min x^2 + y^2 over x^2 + y^2 <= 1 and x + y = 3: no point meets both.
std::unique_ptr<LightDff> diskMeetsLine() {
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto y = b.floatVar();
  const auto two = b.constant(2.0);
  const auto xx = b.add(N::Pow, {x, two});
  const auto yy = b.add(N::Pow, {y, two});
  const auto disk = b.add(N::Sum, {xx, yy}, {0.0});
  const auto one = b.constant(1.0);
  b.constraint(b.add(N::Leq, {disk, one}));
  const auto line = b.add(N::Sum, {x, y}, {0.0});
  const auto three = b.constant(3.0);
  b.constraint(b.add(N::Eq, {line, three}));
  b.objective(b.add(N::Sum, {xx, yy}, {0.0}), true);
  return b.build();
}

// The instance as a light DFF: constant + c.x + 0.5 x.Q.x over the bounds,
// each row of A one Eq or Leq node against its right-hand side.
std::unique_ptr<LightDff> qpGraph(const RandomQp& qp) {
  DffTestBuilder b;
  std::vector<std::uint64_t> x;
  for (std::int32_t j = 0; j < qp.n; ++j) {
    x.push_back(b.floatVar(qp.lower[static_cast<std::size_t>(j)], qp.upper[static_cast<std::size_t>(j)]));
  }
  const auto two = b.constant(2.0);
  std::vector<std::uint64_t> terms;
  std::vector<double> weights;
  for (std::int32_t j = 0; j < qp.n; ++j) {
    terms.push_back(x[static_cast<std::size_t>(j)]);
    weights.push_back(qp.c[static_cast<std::size_t>(j)]);
  }
  for (std::size_t k = 0; k < qp.q.entryCount(); ++k) {
    const auto i = static_cast<std::size_t>(qp.q.rows[k]);
    const auto j = static_cast<std::size_t>(qp.q.cols[k]);
    if (i == j) {
      terms.push_back(b.add(N::Pow, {x[i], two}));
      weights.push_back(0.5 * qp.q.values[k]);
    } else {
      terms.push_back(b.add(N::Prod, {x[i], x[j]}, {1.0}));
      weights.push_back(qp.q.values[k]);
    }
  }
  weights.push_back(qp.constant);
  b.objective(b.add(N::SSum, terms, weights), true);

  std::vector<std::vector<std::uint64_t>> rowTerms(static_cast<std::size_t>(qp.rowCount()));
  std::vector<std::vector<double>> rowWeights(static_cast<std::size_t>(qp.rowCount()));
  for (std::size_t k = 0; k < qp.a.entryCount(); ++k) {
    const auto r = static_cast<std::size_t>(qp.a.rows[k]);
    rowTerms[r].push_back(x[static_cast<std::size_t>(qp.a.cols[k])]);
    rowWeights[r].push_back(qp.a.values[k]);
  }
  for (std::int32_t r = 0; r < qp.rowCount(); ++r) {
    auto& w = rowWeights[static_cast<std::size_t>(r)];
    w.push_back(0.0);
    const auto lhs = b.add(N::SSum, rowTerms[static_cast<std::size_t>(r)], w);
    const auto rhs = b.constant(qp.b[static_cast<std::size_t>(r)]);
    b.constraint(b.add(r < qp.equalities ? N::Eq : N::Leq, {lhs, rhs}));
  }
  return b.build();
}

// min -x over x >= 0.
std::unique_ptr<LightDff> unboundedRay() {
  DffTestBuilder b;
  const auto x = b.floatVar(0, kInf);
  b.objective(b.add(N::SSum, {x}, {-1.0, 0.0}), true);
  return b.build();
}

// The methods the parameters choose: a model built as a general program
// (mode 0) is not a QP to the solver, so "ipmConvexMethod" picks among the
// convex methods.
TEST(NLPIpmSolverOracle, AnUnboundedProgramIsNotOptimal) {
  Instance instance(unboundedRay());
  ASSERT_NE(instance.model, nullptr);
  NLPIpmSolver solver(instance.model.get());
  SolverSolution solution = instance.emptySolution();
  solver.solve(solution, nullptr);
  EXPECT_NE(solution.status, kSolverStatusOptimal);
  EXPECT_EQ(solution.dualBound, -kInf);
}

TEST(NLPIpmSolverOracle, DualBoundOnHs035IsTight) {
  HsProblem problem = hock_schittkowski::makeProblem("HS035");
  Instance instance(problem);
  ASSERT_NE(instance.model, nullptr);
  NLPIpmSolver solver(instance.model.get());
  const RunOutcome run = runSolver(instance, solver, problem.start);
  ASSERT_EQ(run.solution.status, kSolverStatusOptimal);
  EXPECT_LE(run.solution.dualBound, 1.0 / 9.0);
  EXPECT_GE(run.solution.dualBound, 1.0 / 9.0 - 1e-6);
}

// The bound is the model's Lagrangian bound at the final point: the
// linearisation of the convex Lagrangian minimised over the box. It is
// finite only when every direction in which the box is open has a zero
// reduced cost, which a free or one-sided variable inside its bounds meets
// only by chance; so the instances are solved twice: as generated, where
// every published bound must be valid, and with every open side closed far
// from the optimum (which leaves the optimum unchanged), where the bound
// must also be finite and tight.
TEST(NLPIpmSolverOracle, DualBoundsOnRandomConvexQpsAreValidAndTight) {
  std::uint64_t seed = 6100;
  int finiteAsGenerated = 0;
  int instances = 0;
  for (const random_qp::RandomQpShape shape :
       {random_qp::RandomQpShape{4, 1, 2, 0.6}, random_qp::RandomQpShape{8, 2, 4, 0.5},
        random_qp::RandomQpShape{12, 3, 6, 0.4}}) {
    for (int repeat = 0; repeat < 4; ++repeat, ++seed) {
      RandomQp qp = random_qp::randomConvexQp(seed, shape);
      SCOPED_TRACE(qp.describe());
      const random_qp::QpOracleResult reference = ipopt_qp_oracle::solveWithIpopt(qp);
      ASSERT_EQ(reference.status, random_qp::QpOracleStatus::Optimal) << reference.detail;
      const double optimum = reference.objective;
      const double scale = std::max(1.0, std::fabs(optimum));
      for (const bool boxed : {false, true}) {
        SCOPED_TRACE(boxed ? "boxed" : "as generated");
        if (boxed) {
          for (std::size_t j = 0; j < qp.lower.size(); ++j) {
            if (qp.lower[j] == -kInf) qp.lower[j] = std::floor(reference.x[j]) - 10.0;
            if (qp.upper[j] == kInf) qp.upper[j] = std::ceil(reference.x[j]) + 10.0;
          }
        }
        Instance instance(qpGraph(qp));
        ASSERT_NE(instance.model, nullptr);
        ASSERT_TRUE(instance.model->isConvexQp());
        NLPIpmSolver solver(instance.model.get());
        const RunOutcome run = runSolver(instance, solver, {});
        ASSERT_EQ(run.solution.status, kSolverStatusOptimal);
        EXPECT_LE(relativeError(run.solution.objective, optimum), 1e-6) << run.solution.objective;
        EXPECT_LE(run.solution.dualBound, optimum + 1e-9 * scale);
        if (boxed || run.solution.dualBound > -kInf) {
          EXPECT_GE(run.solution.dualBound, optimum - 1e-6 * scale) << "optimum " << optimum;
        }
        if (!boxed) {
          ++instances;
          if (run.solution.dualBound > -kInf) ++finiteAsGenerated;
        }
      }
    }
  }
  RecordProperty("finiteBoundsAsGenerated", std::to_string(finiteAsGenerated) + " of " + std::to_string(instances));
}

// Each method as the solver picks it: the predictor-corrector for the QP,
// the convex methods by "ipmConvexMethod" on the model built as a general
// program (mode 0: not a QP to the solver, but proven convex), the methods
// for non-convex programs by their code on that model (HS035 is convex, so
// "ipmNlpMethod" never applies to it); then every method by its code on
// the QP form.
TEST(NLPIpmSolverOracle, EveryMethodReachesTheHs035Optimum) {
  constexpr std::int32_t kByParameters = -1;
  struct Case {
    const char* what;
    int mode;
    std::int32_t convexMethod;
    std::int32_t forcedMethod;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {"predictor-corrector", 1, 0, kByParameters, kIpmPredictorCorrector},
      {"barrier subproblems, convex", 0, 0, kByParameters, kIpmBarrierSubproblemsConvex},
      {"infeasible path following", 0, 1, kByParameters, kIpmInfeasiblePathFollowing},
      {"barrier subproblems, non-convex", 0, 0, kIpmBarrierSubproblemsNonConvex, kIpmBarrierSubproblemsNonConvex},
      {"trust region", 0, 0, kIpmTrustRegion, kIpmTrustRegion},
      {"hybrid line search and trust region", 0, 0, kIpmHybridLineSearchTr, kIpmHybridLineSearchTr},
      // The same methods by their codes on the QP form of the model.
      {"barrier subproblems, convex, on the QP", 1, 0, kIpmBarrierSubproblemsConvex, kIpmBarrierSubproblemsConvex},
      {"infeasible path following, on the QP", 1, 0, kIpmInfeasiblePathFollowing, kIpmInfeasiblePathFollowing},
      {"barrier subproblems, non-convex, on the QP", 1, 0, kIpmBarrierSubproblemsNonConvex,
       kIpmBarrierSubproblemsNonConvex},
      {"trust region, on the QP", 1, 0, kIpmTrustRegion, kIpmTrustRegion},
      {"hybrid line search and trust region, on the QP", 1, 0, kIpmHybridLineSearchTr, kIpmHybridLineSearchTr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HsProblem problem = hock_schittkowski::makeProblem("HS035");
    NlpParameters parameters = accurate();
    parameters.ipmConvexMethod = c.convexMethod;
    Instance instance(problem, c.mode, parameters);
    ASSERT_NE(instance.model, nullptr);
    ASSERT_TRUE(instance.model->isConvex());
    ASSERT_EQ(instance.model->isConvexQp(), c.mode == 1);
    const IpmParams record = c.forcedMethod == kByParameters ? IpmParams(*instance.model, instance.params, 0)
                                                              : IpmParams(c.forcedMethod, instance.params, 0);
    NLPIpmSolver solver(instance.model.get(), record);
    ASSERT_EQ(solver.ipmParams().method, c.expected);
    const RunOutcome run = runSolver(instance, solver, problem.start);
    EXPECT_EQ(run.solution.status, kSolverStatusOptimal) << "status " << run.solution.status;
    if (run.solution.status != kSolverStatusOptimal) continue;
    EXPECT_LE(relativeError(run.solution.objective, 1.0 / 9.0), 1e-6) << run.solution.objective;
    EXPECT_LE(maxDistance(run.solution.values, problem.optimalPoint), 1e-4)
        << pointText(run.solution.values);
    EXPECT_LE(hock_schittkowski::maxViolationAt(*problem.dff, run.solution.values), 1e-6);
    // Whatever bound a method's final point gives is valid.
    EXPECT_LE(run.solution.dualBound, 1.0 / 9.0 + 1e-12);
  }
}

// On a non-convex program "ipmNlpMethod" picks the method: barrier
// subproblems, trust region or the hybrid method, each reaching HS071's
// optimum.
TEST(NLPIpmSolverOracle, ParametersChooseTheNonConvexMethod) {
  struct Case {
    std::int32_t nlpMethod;
    std::int32_t expected;
  };
  for (const Case& c : std::vector<Case>{{0, kIpmBarrierSubproblemsNonConvex},
                                         {1, kIpmTrustRegion},
                                         {2, kIpmHybridLineSearchTr}}) {
    SCOPED_TRACE(c.nlpMethod);
    HsProblem problem = hock_schittkowski::makeProblem("HS071");
    NlpParameters parameters = accurate();
    parameters.ipmNlpMethod = c.nlpMethod;
    Instance instance(problem, 1, parameters);
    ASSERT_NE(instance.model, nullptr);
    ASSERT_FALSE(instance.model->isConvex());
    NLPIpmSolver solver(instance.model.get());
    ASSERT_EQ(solver.ipmParams().method, c.expected);
    const RunOutcome run = runSolver(instance, solver, problem.start);
    ASSERT_EQ(run.solution.status, kSolverStatusOptimal) << "status " << run.solution.status;
    EXPECT_LE(relativeError(run.solution.objective, problem.optimum), 1e-6) << run.solution.objective;
    EXPECT_LE(maxDistance(run.solution.values, problem.optimalPoint), 1e-4)
        << pointText(run.solution.values);
    EXPECT_EQ(run.solution.dualBound, -kInf);
  }
}

TEST(NLPIpmSolverOracle, AnInfeasibleProgramIsInconsistent) {
  Instance instance(diskMeetsLine());
  ASSERT_NE(instance.model, nullptr);
  ASSERT_TRUE(instance.model->isConvex());
  NLPIpmSolver solver(instance.model.get());
  SolverSolution solution = instance.emptySolution();
  solution.objective = 42.0;
  solver.solve(solution, nullptr);
  EXPECT_EQ(solution.status, kSolverStatusInconsistent);
  EXPECT_EQ(solution.objective, 42.0);
  EXPECT_EQ(solution.values, instance.model->lowerBounds());
}

TEST(NLPIpmSolverOracle, NoFiniteBoundOnANonConvexProgram) {
  HsProblem problem = hock_schittkowski::makeProblem("HS071");
  Instance instance(problem);
  ASSERT_NE(instance.model, nullptr);
  ASSERT_FALSE(instance.model->isConvex());
  NLPIpmSolver solver(instance.model.get());
  const RunOutcome run = runSolver(instance, solver, problem.start);
  ASSERT_EQ(run.solution.status, kSolverStatusOptimal);
  EXPECT_EQ(run.solution.dualBound, -kInf);
}

// Checks one run against the collection's optimum and against Ipopt.
void expectCollectionOptimum(const HsProblem& problem, const RunOutcome& run, double optimum,
                             const std::vector<double>& point, double ipoptObjective) {
  ASSERT_EQ(run.solution.status, kSolverStatusOptimal)
      << "status " << run.solution.status << " after " << run.statistics.iterations << " iterations";
  EXPECT_LE(relativeError(run.solution.objective, optimum), 1e-6)
      << "f = " << run.solution.objective << ", f* = " << optimum;
  if (!point.empty()) {
    EXPECT_LE(maxDistance(run.solution.values, point), 1e-4)
        << pointText(run.solution.values) << " against " << pointText(point);
  }
  EXPECT_LE(hock_schittkowski::maxViolationAt(*problem.dff, run.solution.values), 1e-6);
  if (optimum == problem.optimum) {
    EXPECT_LE(relativeError(run.solution.objective, ipoptObjective), 1e-6)
        << "ours " << run.solution.objective << ", Ipopt " << ipoptObjective;
  }
}

// Every problem from a cold start and from the collection's starting point,
// with the method the solver picks (the predictor-corrector for the convex
// QPs HS035, HS076 and HS118, the hybrid method for the others). HS044's
// starting point is 0, on every lower bound: a warm start moves such a
// variable one unit into its box, and from (1, 1, 1, 1) the method reaches
// the problem's other local minimum, f = -13 at (3, 0, 4, 0); the cold start
// reaches the collection's f* = -15 at (0, 3, 0, 4). Either minimum is
// accepted from that start.
TEST(NLPIpmSolverOracle, HockSchittkowskiOptimaBesideIpopt) {
  for (const std::string& name : hock_schittkowski::problemNames()) {
    SCOPED_TRACE(name);
    HsProblem problem = hock_schittkowski::makeProblem(name);
    const auto ipopt = ipopt_dff_oracle::solveWithIpopt(*problem.dff, problem.start);
    ASSERT_EQ(ipopt.status, ipopt_dff_oracle::IpoptDffStatus::Optimal) << ipopt.detail;
    EXPECT_LE(relativeError(ipopt.objective, problem.optimum), 1e-6) << "Ipopt " << ipopt.objective;
    Instance instance(problem);
    ASSERT_NE(instance.model, nullptr);
    NLPIpmSolver solver(instance.model.get());
    EXPECT_EQ(solver.ipmParams().method,
              instance.model->isConvexQp() ? kIpmPredictorCorrector : kIpmHybridLineSearchTr);
    {
      SCOPED_TRACE("cold start");
      expectCollectionOptimum(problem, runSolver(instance, solver, {}), problem.optimum, problem.optimalPoint,
                              ipopt.objective);
    }
    {
      SCOPED_TRACE("from the collection's start");
      const RunOutcome run = runSolver(instance, solver, problem.start);
      // HS044 may end in either local minimum; the other one is f = -13.
      const bool otherMinimum = name == "HS044" && relativeError(run.solution.objective, -13.0) <= 1e-6;
      expectCollectionOptimum(problem, run, otherMinimum ? -13.0 : problem.optimum,
                              otherMinimum ? std::vector<double>{3, 0, 4, 0} : problem.optimalPoint,
                              ipopt.objective);
    }
  }
}

// A warm start keeps the caller's point but not its slacks and multipliers:
// they restart at 1 or more, and a variable on a bound moves into its box
// (HS071's x1 = 1 goes to 1.8), so the run from the optimum is a short run,
// not an immediate stop. It must come back to the optimum.
TEST(NLPIpmSolverOracle, WarmStartFromTheHs071OptimumReturnsToIt) {
  HsProblem problem = hock_schittkowski::makeProblem("HS071");
  Instance instance(problem);
  ASSERT_NE(instance.model, nullptr);
  NLPIpmSolver solver(instance.model.get());
  const RunOutcome cold = runSolver(instance, solver, problem.start);
  ASSERT_EQ(cold.solution.status, kSolverStatusOptimal);
  const RunOutcome warm = runSolver(instance, solver, cold.solution.values);
  ASSERT_EQ(warm.solution.status, kSolverStatusOptimal);
  EXPECT_LE(relativeError(warm.solution.objective, problem.optimum), 1e-6);
  EXPECT_LE(maxDistance(warm.solution.values, problem.optimalPoint), 1e-4)
      << pointText(warm.solution.values);
  EXPECT_GT(warm.statistics.iterations, 0);
  RecordProperty("coldIterations", std::to_string(cold.statistics.iterations));
  RecordProperty("warmIterations", std::to_string(warm.statistics.iterations));
}

// Counts of the outcomes of runs cut short.
struct CutShortCounts {
  int feasible = 0;
  int failed = 0;
};

// A run cut short is never optimal unless the engine's test passed; a
// reported point (status 2) is feasible within epsilonFeas by the graph's
// own evaluation and carries no bound; otherwise the run fails with the
// lower bounds as values.
void expectCutShortOutcome(const HsProblem& problem, const Instance& instance, const RunOutcome& run,
                           CutShortCounts& counts) {
  switch (run.solution.status) {
    case kSolverStatusOptimal:
      EXPECT_LE(relativeError(run.solution.objective, problem.optimum), 1e-4);
      break;
    case kSolverStatusFeasible:
      ++counts.feasible;
      EXPECT_LE(hock_schittkowski::maxViolationAt(*problem.dff, run.solution.values),
                instance.params.epsilonFeas);
      EXPECT_EQ(run.solution.dualBound, -kInf);
      EXPECT_EQ(run.solution.objective, hock_schittkowski::objectiveAt(*problem.dff, run.solution.values));
      break;
    case kSolverStatusFail:
      ++counts.failed;
      EXPECT_EQ(run.solution.values, instance.model->lowerBounds());
      EXPECT_EQ(run.solution.objective, kInf);
      EXPECT_EQ(run.statistics.failedRuns, 1);
      break;
    default:
      ADD_FAILURE() << "status " << run.solution.status;
  }
}

// Stops the solver at a given tick.
class StopAtTick final : public AbstractSolverTickCallback {
public:
  StopAtTick(AbstractSolver* solver, int tick) : solver_(solver), tick_(tick) {}
  void onTick() override {
    if (++ticks_ >= tick_) solver_->requestStop();
  }

private:
  AbstractSolver* solver_;
  int tick_;
  int ticks_ = 0;
};

const char* const kCutShortProblems[] = {"HS071", "HS100", "HS106", "HS118"};

// With a loose engine feasibility tolerance the engine offers best points
// that the solver must refuse.
TEST(NLPIpmSolverOracle, RunsEndedByTheIterationLimitReportOnlyFeasiblePoints) {
  CutShortCounts counts;
  for (const double engineTolerance : {1e-6, 1e-1}) {
    for (const char* name : kCutShortProblems) {
      for (std::int64_t limit = 1; limit <= 12; ++limit) {
        SCOPED_TRACE(std::string(name) + " after " + std::to_string(limit) + " iterations, engine tolerance " +
                     std::to_string(engineTolerance));
        HsProblem problem = hock_schittkowski::makeProblem(name);
        Instance instance(problem);
        ASSERT_NE(instance.model, nullptr);
        IpmParams record(*instance.model, instance.params, 0);
        record.maxIterations = limit;
        record.feasibilityTol = engineTolerance;
        NLPIpmSolver solver(instance.model.get(), record);
        const RunOutcome run = runSolver(instance, solver, problem.start);
        EXPECT_LE(run.statistics.iterations, limit);
        expectCutShortOutcome(problem, instance, run, counts);
      }
    }
  }
  // Both outcomes occur, so both branches were checked.
  EXPECT_GT(counts.feasible, 0);
  EXPECT_GT(counts.failed, 0);
}

TEST(NLPIpmSolverOracle, StoppedRunsReportOnlyFeasiblePoints) {
  CutShortCounts counts;
  for (const char* name : kCutShortProblems) {
    for (int tick = 1; tick <= 60; tick += 3) {
      SCOPED_TRACE(std::string(name) + " stopped at tick " + std::to_string(tick));
      HsProblem problem = hock_schittkowski::makeProblem(name);
      Instance instance(problem);
      ASSERT_NE(instance.model, nullptr);
      IpmParams record(*instance.model, instance.params, 0);
      record.feasibilityTol = 1e-1;
      NLPIpmSolver solver(instance.model.get(), record);
      StopAtTick stop(&solver, tick);
      solver.addCallback(&stop);
      const RunOutcome run = runSolver(instance, solver, problem.start);
      solver.removeCallback(&stop);
      expectCutShortOutcome(problem, instance, run, counts);
    }
  }
  EXPECT_GT(counts.feasible, 0);
  EXPECT_GT(counts.failed, 0);
}

}  // namespace nlp_ipm_solver_oracle_test
}  // namespace vorlan
