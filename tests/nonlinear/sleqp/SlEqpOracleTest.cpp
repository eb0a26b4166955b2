// SLEQP on the Hock-Schittkowski problems against their known optima, from
// the collection's starting point and from the default starting point; the
// same problems with a duplicated row (linearly dependent constraint
// gradients, no LICQ); and runs cut short by the iteration limit or a stop.
#include "nonlinear/sleqp/NLPSleqpSolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDFFCreator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/models/SlEqpDffModel.h"
#include "nonlinear/solvers/AbstractSolver.h"
#include "nonlinear/solvers/SolverSolution.h"
#include "../dff/DffTestBuilder.h"
#include "../oracles/HockSchittkowski.h"
#include "../oracles/IpoptQpOracle.h"
#include "../oracles/RandomQp.h"

namespace vorlan {
namespace sleqp_oracle_test {

using hock_schittkowski::HsProblem;

double relativeError(double value, double reference) {
  return std::fabs(value - reference) / std::max(1.0, std::fabs(reference));
}

std::string pointText(const std::vector<double>& x) {
  std::string text = "(";
  for (std::size_t j = 0; j < x.size(); ++j) text += (j == 0 ? "" : ", ") + std::to_string(x[j]);
  return text + ")";
}

struct Outcome {
  SolverSolution solution;
  SolverRunStatistics statistics;
};

// One run of the wrapper on the graph: from `start`, or from the default
// starting point when it is empty. `prepare` may set up the solver first.
template <class Prepare>
Outcome solveGraph(DffSolution& point, const std::vector<double>& start, const NlpParameters& parameters,
                   Prepare prepare) {
  std::unique_ptr<SlEqpDffModel> model = makeSlEqpDffModel(point, parameters, DffModelContext{});
  EXPECT_NE(model, nullptr);
  Outcome out{SolverSolution(model->nbVariables(), model->nbEqualities(), model->nbInequalities(),
                             SolverSolutionFlags{false, true}),
              SolverRunStatistics{}};
  NLPSleqpSolver solver(model.get(), &parameters);
  prepare(solver);
  if (start.empty()) {
    solver.solve(out.solution, &out.statistics);
  } else {
    out.solution.values = start;
    solver.solveFrom(out.solution, &out.statistics, 0);
  }
  return out;
}

Outcome solveGraph(DffSolution& point, const std::vector<double>& start, const NlpParameters& parameters = {}) {
  return solveGraph(point, start, parameters, [](NLPSleqpSolver&) {});
}

// The graph with every equality row, and its first inequality row, written
// a second time.
std::unique_ptr<LightDff> withDuplicatedRows(const LightDff& dff) {
  LightDFFCreator creator(dff);
  std::vector<std::uint64_t> rows(dff.equalities.begin(), dff.equalities.end());
  if (!dff.inequalities.empty()) rows.push_back(dff.inequalities.front());
  for (const std::uint64_t row : rows) {
    const NodeHandle copy = creator.addNode(static_cast<DffNodeType>(dff.nodeType(row)), dff.lower[row],
                                            dff.upper[row], false, 0, false, false);
    creator.addOperand(dff.operand(row, 0));
    creator.addOperand(dff.operand(row, 1));
    creator.addConstraint(copy.index);
  }
  return creator.create(0, 0);
}

void expectOptimum(const HsProblem& p, const LightDff& dff, const Outcome& run) {
  SCOPED_TRACE("x = " + pointText(run.solution.values) + " after " + std::to_string(run.solution.iterations) +
               " iterations");
  EXPECT_EQ(run.solution.status, kSolverStatusOptimal);
  EXPECT_LE(relativeError(run.solution.objective, p.optimum), 1e-6) << run.solution.objective;
  EXPECT_LE(hock_schittkowski::maxViolationAt(dff, run.solution.values), 1e-6);
  EXPECT_LE(relativeError(hock_schittkowski::objectiveAt(dff, run.solution.values), p.optimum), 1e-6);
  EXPECT_EQ(run.statistics.iterations, run.solution.iterations);
}

// HS106 (badly scaled: products of variables in the thousands) passes the
// convergence test at a point whose value is within 1e-5 of the optimum,
// not 1e-6: its multipliers are large, and the stationarity tolerance grows
// with them. It has its own test below.
std::vector<std::string> reachedProblems() {
  std::vector<std::string> names;
  for (const std::string& name : hock_schittkowski::problemNames()) {
    if (name != "HS106") names.push_back(name);
  }
  return names;
}

TEST(SlEqpOracle, HockSchittkowskiOptimaFromBothStartingPoints) {
  for (const std::string& name : reachedProblems()) {
    for (const bool collectionStart : {true, false}) {
      SCOPED_TRACE(name + (collectionStart ? " from the collection's start" : " from the default start"));
      HsProblem p = hock_schittkowski::makeProblem(name);
      const Outcome run = solveGraph(*p.solution, collectionStart ? p.start : std::vector<double>{});
      expectOptimum(p, *p.dff, run);
    }
  }
}

TEST(SlEqpOracle, HS071ReachesItsOptimumToOneMillionth) {
  HsProblem p = hock_schittkowski::makeProblem("HS071");
  const Outcome run = solveGraph(*p.solution, p.start);
  EXPECT_EQ(run.solution.status, kSolverStatusOptimal);
  EXPECT_LE(relativeError(run.solution.objective, 17.0140173), 1e-6) << run.solution.objective;
  // The multipliers are the LP's: the equality's is finite, the active
  // inequality's non-negative.
  ASSERT_EQ(run.solution.equalityDuals.size(), 1u);
  EXPECT_TRUE(std::isfinite(run.solution.equalityDuals[0]));
  EXPECT_GE(run.solution.inequalityDuals[0], 0.0);
}

TEST(SlEqpOracle, HS106ConvergesNearItsOptimum) {
  HsProblem p = hock_schittkowski::makeProblem("HS106");
  const Outcome run = solveGraph(*p.solution, p.start);
  SCOPED_TRACE("x = " + pointText(run.solution.values));
  EXPECT_EQ(run.solution.status, kSolverStatusOptimal);
  EXPECT_LE(hock_schittkowski::maxViolationAt(*p.dff, run.solution.values), 1e-5);
  EXPECT_LE(relativeError(run.solution.objective, p.optimum), 1e-5) << run.solution.objective;
}

TEST(SlEqpOracle, DuplicatedRowsLeaveTheOptimaUnchanged) {
  for (const std::string& name : reachedProblems()) {
    HsProblem p = hock_schittkowski::makeProblem(name);
    if (p.dff->nbEqualities + p.dff->nbInequalities == 0) continue;
    SCOPED_TRACE(name);
    const std::unique_ptr<LightDff> doubled = withDuplicatedRows(*p.dff);
    ASSERT_NE(doubled, nullptr);
    ASSERT_EQ(doubled->nbEqualities, 2 * p.dff->nbEqualities);
    ASSERT_EQ(doubled->nbInequalities, p.dff->nbInequalities + (p.dff->nbInequalities > 0 ? 1 : 0));
    DffSolution point(*doubled);
    const Outcome run = solveGraph(point, p.start);
    expectOptimum(p, *doubled, run);
  }
}

TEST(SlEqpOracle, TheIterationLimitEndsTheRunWithItsPoint) {
  HsProblem p = hock_schittkowski::makeProblem("HS071");
  NlpParameters parameters;
  for (const std::int64_t limit : {0, 2}) {
    SCOPED_TRACE(limit);
    parameters.ipmPrimalMaxIter = limit;
    const Outcome run = solveGraph(*p.solution, p.start, parameters);
    EXPECT_EQ(run.solution.iterations, limit);
    // Not converged: failed, or a feasible point when it is one.
    const bool feasible = hock_schittkowski::maxViolationAt(*p.dff, run.solution.values) < 1e-6 * 6;
    EXPECT_EQ(run.solution.status, feasible ? kSolverStatusFeasible : kSolverStatusFail);
    if (limit == 0) {
      EXPECT_EQ(run.solution.values, p.start);
    }
  }
}

// Asks to stop at its n-th tick.
class StopAfter final : public AbstractSolverTickCallback {
public:
  StopAfter(NLPSleqpSolver* solver, int ticks) : solver_(solver), left_(ticks) {}
  void onTick() override {
    ++seen;
    if (--left_ <= 0) solver_->requestStop();
  }
  int seen = 0;

private:
  NLPSleqpSolver* solver_;
  int left_;
};

TEST(SlEqpOracle, AStopEndsTheRunAtTheNextPoll) {
  for (const int ticks : {1, 20}) {
    SCOPED_TRACE(ticks);
    HsProblem p = hock_schittkowski::makeProblem("HS071");
    std::unique_ptr<StopAfter> stopper;
    const Outcome run = solveGraph(*p.solution, p.start, NlpParameters{}, [&](NLPSleqpSolver& solver) {
      stopper = std::make_unique<StopAfter>(&solver, ticks);
      solver.addCallback(stopper.get());
    });
    // The start of HS071 is infeasible: stopped, not feasible.
    EXPECT_EQ(run.solution.status, kSolverStatusStopped);
    EXPECT_GE(stopper->seen, ticks);
    EXPECT_LT(run.solution.iterations, 20);
  }
}

// A stop asked before the run: the run ends at the first poll with the
// start, which is reported feasible when it is, and optimal when it passes
// the convergence test before any poll.
TEST(SlEqpOracle, AStopBeforeTheRunKeepsTheStart) {
  struct Case {
    const char* name;
    std::vector<double> start;
    std::uint16_t status;
  };
  for (const Case& c : {Case{"HS035", {0.5, 0.5, 0.5}, kSolverStatusFeasible},
                        Case{"HS071", {1.0, 5.0, 5.0, 1.0}, kSolverStatusStopped},
                        Case{"HS038", {1.0, 1.0, 1.0, 1.0}, kSolverStatusOptimal}}) {
    SCOPED_TRACE(c.name);
    HsProblem p = hock_schittkowski::makeProblem(c.name);
    const Outcome run = solveGraph(*p.solution, c.start, NlpParameters{},
                                   [](NLPSleqpSolver& solver) { solver.requestStop(); });
    EXPECT_EQ(run.solution.status, c.status);
    EXPECT_EQ(run.solution.iterations, 0);
    EXPECT_EQ(run.solution.values, c.start);
  }
}

TEST(SlEqpOracle, AStartThatIsAlreadyOptimalTakesNoIteration) {
  // min (x - 1)^2 over [0, 3] from x = 1: the gradient vanishes.
  HsProblem p = hock_schittkowski::makeProblem("HS038");
  std::vector<double> optimum(4, 1.0);
  const Outcome run = solveGraph(*p.solution, optimum);
  EXPECT_EQ(run.solution.status, kSolverStatusOptimal);
  EXPECT_EQ(run.solution.iterations, 0);
  EXPECT_EQ(run.solution.values, optimum);
}

// The instance as a light DFF: constant + c.x + 0.5 x.Q.x over the bounds,
// each row of A one Eq or Leq node against its right-hand side.
std::unique_ptr<LightDff> qpGraph(const random_qp::RandomQp& qp) {
  using N = DffNodeType;
  dff_test_builder::DffTestBuilder b;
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

// Random convex QPs: SLEQP from its default start reaches Ipopt's optimum
// (the optimum value of a convex program is unique).
TEST(SlEqpOracle, RandomConvexQpsReachIpoptsOptimum) {
  std::uint64_t seed = 9100;
  for (const random_qp::RandomQpShape shape :
       {random_qp::RandomQpShape{4, 1, 2, 0.6}, random_qp::RandomQpShape{8, 2, 4, 0.5},
        random_qp::RandomQpShape{12, 3, 6, 0.4}}) {
    for (int repeat = 0; repeat < 4; ++repeat, ++seed) {
      const random_qp::RandomQp qp = random_qp::randomConvexQp(seed, shape);
      SCOPED_TRACE(qp.describe());
      const random_qp::QpOracleResult ipopt = ipopt_qp_oracle::solveWithIpopt(qp);
      ASSERT_EQ(ipopt.status, random_qp::QpOracleStatus::Optimal) << ipopt.detail;
      const std::unique_ptr<LightDff> dff = qpGraph(qp);
      DffSolution point(*dff);
      const Outcome run = solveGraph(point, {});
      EXPECT_EQ(run.solution.status, kSolverStatusOptimal);
      EXPECT_LE(qp.maxViolation(run.solution.values), 1e-6);
      EXPECT_LE(std::fabs(run.solution.objective - ipopt.objective), 1e-6 * std::max(1.0, std::fabs(ipopt.objective)))
          << run.solution.objective << " vs " << ipopt.objective;
    }
  }
}

}  // namespace sleqp_oracle_test
}  // namespace vorlan
