/*
 * Runs the LP and MIP solver wrappers on small generated models and checks statuses, objectives,
 * dual bounds, callbacks, run counters and dump files. The solving tests build a graph and give it
 * to LpRun or MipRun, which make the model and the solver and attach a Recorder; they then take a
 * record from graph.record() and pass it to solve, resolve or solveFrom. CLP is the reference
 * where the optimum of a random LP is checked. The solver works on the parameter record kept
 * inside the run, so a test can change it between runs and read counters from it afterwards.
 */
#include "nonlinear/solvers/LpMipSolvers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "algorithms/mipsolver/MipSolverException.h"
#include "nonlinear/factored/relations/ComparisonWindow.h"
#include "nonlinear/models/LpMipTestSupport.h"
#include "nonlinear/models/LpMipDffModels.h"
#include "nonlinear/oracles/ClpLpOracle.h"

namespace vorlan {
namespace lp_mip_solvers_test {

namespace fs = std::filesystem;
using lp_mip_test_support::DffTestBuilder;
using lp_mip_test_support::Graph;
using lp_mip_test_support::kInf;
using lp_mip_test_support::linear;
using lp_mip_test_support::linearSum;
using lp_mip_test_support::N;
using random_qp::QpOracleStatus;
using random_qp::RandomQp;
using random_qp::RandomQpShape;

// A fresh directory under the system's temporary directory, removed with
// the object.
struct TempDir {
  TempDir() {
    // mkdtemp writes the chosen name over the six trailing X characters in place, so the pattern
    // must be a writable string and not a literal.
    std::string pattern = (fs::temp_directory_path() / "vorlan-lpmip-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The overload taking an error code reports a failed removal there instead of throwing, which
    // would end the program if it left a destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  // Gives bare file names, sorted because directory iteration has no specified order and the tests
  // compare the result with exact lists.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path path;
};

// Records ticks, bounds, solutions and log lines; may stop the solver or
// throw on a chosen tick.
class Recorder final : public AbstractSolverTickCallback,
                       public AbstractSolverNewDualBoundCallback,
                       public AbstractSolverFactoredSolutionCallback,
                       public AbstractSolverLoggingCallback {
public:
  // The counter goes up first, so ticks are numbered from 1. A stop request comes before a
  // failure, and both can happen on the same tick. The exception leaves through the solver's own
  // run, which is how the failure tests get an error into the middle of a solve.
  void onTick() override {
    ++ticks;
    if (ticks == stopAtTick && solver != nullptr) solver->requestStop();
    if (ticks == failAtTick) {
      if (failWithFacadeCode != 0) throw mipsolver::MipSolverException(failWithFacadeCode, "tick failure");
      throw std::runtime_error("tick failure");
    }
  }
  void onNewDualBound(double bound) override { bounds.push_back(bound); }
  // Copies the point, since the pointer is not known to stay valid after the call.
  void onFactoredSolution(std::int32_t count, const double* values) override {
    solutions.emplace_back(values, values + count);
  }
  void log(const std::string& line) override { lines.push_back(line); }
  void log(const char* line) override { lines.emplace_back(line); }

  // True when at least one recorded line contains the text, so a test need not know what surrounds
  // it.
  bool logged(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }

  // stopAtTick has no effect while this is null; LpRun and MipRun fill it in as soon as the solver
  // exists.
  AbstractSolver* solver = nullptr;
  int ticks = 0;
  // Ticks start at 1, so the default of -1 here and in failAtTick matches no tick.
  int stopAtTick = -1;
  int failAtTick = -1;
  // Zero selects a plain std::runtime_error; another value is carried as the code of a
  // MipSolverException.
  std::int32_t failWithFacadeCode = 0;
  std::vector<double> bounds;
  std::vector<std::vector<double>> solutions;
  std::vector<std::string> lines;
};

// minimise -x - y over integers in [0, 10] with 2x + 3y <= 12.5 and
// x - y <= 1.5: optimum -5 at (3, 2).
std::unique_ptr<LightDff> smallMip() {
  // At (3, 2) the rows give 12 <= 12.5 and 1 <= 1.5. No other integer point reaches x + y = 5 or
  // more: (2, 3) gives 13 in the first row and (4, 1) gives 3 in the second. The optimum is
  // therefore unique and tests may compare the point itself. Without integrality the best corner
  // is (3.4, 1.9) with -5.3, so the integer step matters.
  DffTestBuilder b;
  const auto x = b.intVar(0, 10);
  const auto y = b.intVar(0, 10);
  b.objective(linearSum(b, {x, y}, {-1, -1}, 0), true);
  b.constraint(b.add(N::Leq, {linearSum(b, {x, y}, {2, 3}, 0), b.constant(12.5)}));
  b.constraint(b.add(N::Leq, {linearSum(b, {x, y}, {1, -1}, 0), b.constant(1.5)}));
  return linear(b.build());
}

// A knapsack whose relaxation is fractional at the root and that the
// library cannot close without branching: maximise sum v_i x_i with
// sum w_i x_i <= capacity over binaries.
std::unique_ptr<LightDff> knapsack(int items) {
  DffTestBuilder b;
  std::vector<std::uint64_t> x;
  std::vector<double> value;
  std::vector<double> weight;
  double total = 0.0;
  for (int i = 0; i < items; ++i) {
    x.push_back(b.intVar(0, 1));
    // The remainders scatter the weights without a random generator, so an instance depends on the
    // item count alone. Item 0 gets weight 1000 and value 1000; for item 1, 7919 % 101 = 41 gives
    // weight 2517 and 104729 % 17 = 9 gives value 2634. Values stay close to weights, so no item
    // is clearly better than the rest.
    weight.push_back(1000.0 + 37.0 * ((i * 7919) % 101));
    value.push_back(weight.back() + 13.0 * ((i * 104729) % 17));
    total += weight.back();
  }
  b.objective(linearSum(b, x, value, 0), false);
  // The weights are whole numbers, so a capacity ending in .5 is not met exactly by a choice of
  // whole items. With two items the total is 3517 and the capacity 1758.5.
  b.constraint(b.add(N::Leq, {linearSum(b, x, weight, 0), b.constant(std::floor(total / 2) + 0.5)}));
  return linear(b.build());
}

// Derives a repeatable shape from the seed. Seed 1 gives 47 rows, of which 11 are equalities and
// 36 inequalities, and 11 + 5 + 13 = 29 columns. The column count exceeds the equalities by at
// least 5, so the equalities alone cannot use up the freedom of the variables.
RandomQpShape lpShape(std::uint64_t seed) {
  const auto rows = static_cast<std::int32_t>(10 + (seed * 37) % 191);  // 10 .. 200
  const auto equalities = static_cast<std::int32_t>(rows / 4);
  const auto n = static_cast<std::int32_t>(equalities + 5 + (seed * 13) % 60);
  return RandomQpShape{n, equalities, rows - equalities, 0.3};
}

// Bundles what one LP solve needs. The solver keeps addresses of this object's parameters and
// recorder, so a run must stay where it was constructed. If the model cannot be made, model and
// solver stay null, which is why some tests assert on the solver first.
struct LpRun {
  explicit LpRun(std::unique_ptr<LightDff> graph, NlpParameters params = {}, std::uint32_t algorithm = 0,
                 bool windows = false)
      : graph(std::move(graph), params) {
    // The constructor's parameter has the same name as the member and has been moved from by now,
    // so the body must go through this->graph.
    model = makeLPDffModel(*this->graph.point, this->graph.params);
    if (model != nullptr) model->setToleranceWindows(windows);
    if (model != nullptr) {
      solver = std::make_unique<LPSolver>(model.get(), &this->graph.params, algorithm, -1);
      recorder.solver = solver.get();
      solver->addCallback(&recorder);
    }
  }
  // The order of the members matters: the model is built on the graph and the solver on the model,
  // and destruction in reverse order removes the solver before the model and the model before the
  // graph.
  Graph graph;
  std::unique_ptr<LPDffModel> model;
  std::unique_ptr<LPSolver> solver;
  Recorder recorder;
};

// The MIP counterpart of LpRun, with the same ownership, member order and null solver when no
// model is made.
struct MipRun {
  explicit MipRun(std::unique_ptr<LightDff> graph, NlpParameters params = {}) : graph(std::move(graph), params) {
    model = makeMIPDffModel(*this->graph.point, this->graph.params);
    if (model != nullptr) {
      solver = std::make_unique<MIPSolver>(model.get(), &this->graph.params);
      recorder.solver = solver.get();
      solver->addCallback(&recorder);
    }
  }
  Graph graph;
  std::unique_ptr<MIPDffModel> model;
  std::unique_ptr<MIPSolver> solver;
  Recorder recorder;
};

// The optimum of the LP under the model's tolerant comparisons: every row
// of the graph reaches out by its comparison's reach (an equality to both
// sides), solved by CLP. The safe bound must never exceed it, and sits on
// it up to the duals' rounding.
random_qp::QpOracleResult tolerantOptimum(const random_qp::RandomQp& qp, const LightDff& dff) {
  // Starts from a copy to keep the remaining fields, such as the objective, and rebuilds the rows
  // from nothing. An equality becomes two inequalities, hence the doubled count; the stored
  // interior point is dropped because it belongs to the old rows.
  random_qp::RandomQp widened = qp;
  widened.equalities = 0;
  widened.inequalities = 2 * qp.equalities + qp.inequalities;
  widened.a = SparseTripletMatrix{};
  widened.a.nbCols = qp.a.nbCols;
  widened.b.clear();
  widened.interior.clear();
  // Appends row i times sign with the given right-hand side. The new row's index is the current
  // length of b, so b has to grow by exactly one entry per call. The scan over the triplets makes
  // no assumption about their order.
  const auto rowOf = [&qp](std::int32_t i, double sign, double rhs, random_qp::RandomQp& out) {
    const std::int32_t row = static_cast<std::int32_t>(out.b.size());
    for (std::size_t k = 0; k < qp.a.entryCount(); ++k) {
      if (qp.a.rows[k] != i) continue;
      out.a.rows.push_back(row);
      out.a.cols.push_back(qp.a.cols[k]);
      out.a.values.push_back(sign * qp.a.values[k]);
    }
    out.b.push_back(rhs);
  };
  for (std::int32_t i = 0; i < qp.rowCount(); ++i) {
    // The first qp.equalities rows are equalities, and the graph keeps the two kinds in separate
    // lists, so inequality rows are shifted by that count. With 4 equalities, row 6 is
    // dff.inequalities[2].
    const bool equality = i < qp.equalities;
    const std::uint64_t node = equality ? dff.equalities[static_cast<std::size_t>(i)]
                                        : dff.inequalities[static_cast<std::size_t>(i - qp.equalities)];
    const double reach = comparisonReach(dff, node);
    const double b = qp.b[static_cast<std::size_t>(i)];
    rowOf(i, 1.0, b + reach, widened);
    // The second half of an equality, with signs turned. For a right-hand side of 4 and a reach of
    // 0.001 the pair reads ax <= 4.001 and -ax <= -3.999, which keeps ax between 3.999 and 4.001.
    if (equality) rowOf(i, -1.0, -b + reach, widened);
  }
  widened.a.nbRows = widened.inequalities;
  return clp_lp_oracle::solveLpWithClp(widened);
}

// With the limit on, the budget is 2 * 5 * (100 + 50) + 100 = 1600 when the third flag is set and
// 2 * (100 + 50) + 100 = 400 when it is not. The first flag overrides both with a flat 500, even
// when the limit is off. Without either, the budget is the largest 32-bit integer, and the last
// case shows that a product beyond that range is capped there instead of wrapping.
TEST(LpMipSolvers, IterationBudgets) {
  EXPECT_EQ(lpIterationBudget(false, true, true, 100, 50), 1600);
  EXPECT_EQ(lpIterationBudget(false, true, false, 100, 50), 400);
  EXPECT_EQ(lpIterationBudget(true, true, true, 100, 50), 500);
  EXPECT_EQ(lpIterationBudget(true, false, false, 100, 50), 500);
  EXPECT_EQ(lpIterationBudget(false, false, true, 100, 50), 2147483647);
  EXPECT_EQ(lpIterationBudget(false, true, true, 1000000000, 1000000000), 2147483647);
}

TEST(LpMipSolvers, NamesAndDumpReasons) {
  const char* names[] = {"LP Dual Simplex",       "LP Primal Simplex",   "LP Ipm with crossover",
                         "LP Ipm without crossover", "PDLP with crossover", "PDLP without crossover", "unknown"};
  // The algorithm number indexes the array, and 6 lies past the known algorithms to reach the
  // fallback name.
  for (std::uint32_t a = 0; a < 7; ++a) {
    LpRun run(lp_mip_test_support::dffOfLp(random_qp::randomLp(3, RandomQpShape{}) ), {}, a);
    ASSERT_NE(run.solver, nullptr);
    EXPECT_EQ(run.solver->name(), names[a]);
  }
  MipRun mip(smallMip());
  EXPECT_EQ(mip.solver->name(), "MIP Solver");
  EXPECT_STREQ(dumpReasonOfCode(4), "numerical");
  EXPECT_STREQ(dumpReasonOfCode(33), "posbug");
  EXPECT_STREQ(dumpReasonOfCode(43), "bnderror");
  // A code without a name of its own falls back to this text, which also ends up in dump file
  // names.
  EXPECT_STREQ(dumpReasonOfCode(35), "unknown");
  EXPECT_EQ(dumpDirectoryOfLogFile("/var/log/vorlan/run.log"), "/var/log/vorlan");
  // A log file without a slash, or no log file, yields an empty directory.
  EXPECT_EQ(dumpDirectoryOfLogFile("run.log"), "");
  EXPECT_EQ(dumpDirectoryOfLogFile(""), "");
}

// Twelve seeds take each of the six algorithms twice. Since 6 is even, seed % 6 has the parity of
// the seed: the odd algorithm numbers run with windows and the even ones without.
TEST(LpMipSolvers, RandomLpsMatchTheOracleWhateverTheAlgorithm) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    const RandomQp qp = random_qp::randomLp(seed, lpShape(seed));
    const random_qp::QpOracleResult oracle = clp_lp_oracle::solveLpWithClp(qp);
    ASSERT_EQ(oracle.status, QpOracleStatus::Optimal) << oracle.detail << "\n" << qp.describe();
    const std::uint32_t algorithm = static_cast<std::uint32_t>(seed % 6);
    // Odd seeds leave the comparisons' windows to the bound.
    const bool windows = seed % 2 == 1;
    LpRun run(lp_mip_test_support::dffOfLp(qp), {}, algorithm, windows);
    ASSERT_NE(run.solver, nullptr) << qp.describe();
    SolverSolution s = run.graph.record();
    SolverRunStatistics statistics;
    run.solver->solve(s, &statistics);
    SCOPED_TRACE(qp.describe());
    // Makes the tolerances relative for large objectives and absolute near zero: an objective of
    // 250 allows 2.5e-5 at 1e-7, one of 0.01 allows 1e-7.
    const double scale = std::max(1.0, std::fabs(oracle.objective));
    EXPECT_EQ(s.status, kSolverStatusOptimal) << "algorithm " << algorithm;
    EXPECT_LE(std::fabs(s.objective - oracle.objective), 1e-7 * scale);
    EXPECT_LE(qp.maxViolation(s.values), 1e-6);
    if (windows) {
      const random_qp::QpOracleResult tolerant = tolerantOptimum(qp, *run.graph.dff);
      ASSERT_EQ(tolerant.status, QpOracleStatus::Optimal) << tolerant.detail;
      // With windows the bound belongs to the widened LP, so that optimum is the reference. The
      // two sides differ on purpose: a bound above the optimum would be false, while one a little
      // below it is merely weaker.
      EXPECT_LE(s.dualBound, tolerant.objective + 1e-9 * scale);
      EXPECT_GE(s.dualBound, tolerant.objective - 1e-7 * scale);
    } else {
      EXPECT_LE(std::fabs(s.dualBound - oracle.objective), 1e-7 * scale);
    }
    EXPECT_EQ(statistics.solverName, run.solver->name());
    EXPECT_EQ(statistics.iterations, s.iterations);
    EXPECT_EQ(run.graph.params.rowCount, static_cast<std::uint64_t>(qp.rowCount()));
    EXPECT_EQ(run.graph.params.columnCount, static_cast<std::uint64_t>(qp.n));
    EXPECT_EQ(run.graph.params.matrixEntries, qp.a.entryCount());
    EXPECT_EQ(run.graph.params.runCount, 1u);
  }
}

TEST(LpMipSolvers, SafeBoundsOfRandomLpsNeverExceedTheOptimum) {
  NlpParameters params;
  // With this switch off the bound is checked more tightly from above than from below, and the
  // lower side gets 1e-6 because some slack may be lost there.
  params.lpDffTrustMipsolverInconsistencies = false;
  for (std::uint64_t seed = 20; seed < 30; ++seed) {
    const RandomQp qp = random_qp::randomLp(seed, lpShape(seed));
    const random_qp::QpOracleResult oracle = clp_lp_oracle::solveLpWithClp(qp);
    ASSERT_EQ(oracle.status, QpOracleStatus::Optimal) << oracle.detail << "\n" << qp.describe();
    SCOPED_TRACE(qp.describe());
    const double scale = std::max(1.0, std::fabs(oracle.objective));
    {
      // This first run leaves the windows off, so its bound is measured against the plain optimum;
      // the second run of the same LP turns them on and uses the tolerant one.
      LpRun exact(lp_mip_test_support::dffOfLp(qp), params);
      SolverSolution s = exact.graph.record();
      exact.solver->solve(s, nullptr);
      EXPECT_EQ(s.status, kSolverStatusOptimal);
      EXPECT_LE(s.dualBound, oracle.objective + 1e-9 * scale);
      EXPECT_GE(s.dualBound, oracle.objective - 1e-6 * scale);
    }
    LpRun run(lp_mip_test_support::dffOfLp(qp), params, 0, true);
    SolverSolution s = run.graph.record();
    run.solver->solve(s, nullptr);
    EXPECT_EQ(s.status, kSolverStatusOptimal);
    EXPECT_LE(std::fabs(s.objective - oracle.objective), 1e-7 * scale);
    const random_qp::QpOracleResult tolerant = tolerantOptimum(qp, *run.graph.dff);
    ASSERT_EQ(tolerant.status, QpOracleStatus::Optimal) << tolerant.detail;
    // Guards the test itself: if widening the rows did not lower the optimum, the checks below
    // could not tell the two references apart.
    EXPECT_LT(tolerant.objective, oracle.objective);
    EXPECT_LE(s.dualBound, tolerant.objective + 1e-9 * scale);
    EXPECT_GE(s.dualBound, tolerant.objective - 1e-6 * scale);
  }
}

TEST(LpMipSolvers, InfeasibleAndUnboundedLpsAreNeverOptimal) {
  for (std::uint64_t seed = 40; seed < 48; ++seed) {
    const RandomQpShape shape = lpShape(seed);
    const RandomQp infeasible = random_qp::randomInfeasibleQp(seed, shape, true);
    LpRun a(lp_mip_test_support::dffOfLp(infeasible));
    SolverSolution s = a.graph.record();
    a.solver->solve(s, nullptr);
    EXPECT_EQ(s.status, kSolverStatusInconsistent) << infeasible.describe();
    // For a minimisation, an infinite lower bound states that no feasible point exists. The
    // unbounded case below must therefore not report it, although that run gives no optimum
    // either.
    EXPECT_EQ(s.dualBound, kInf);

    const RandomQp unbounded = random_qp::randomUnboundedQp(seed, shape, true);
    LpRun b(lp_mip_test_support::dffOfLp(unbounded));
    SolverSolution u = b.graph.record();
    b.solver->solve(u, nullptr);
    EXPECT_EQ(u.status, kSolverStatusFail) << unbounded.describe();
    EXPECT_NE(u.dualBound, kInf);
  }
}

TEST(LpMipSolvers, BatchedRunsReportTheBoundOfEachIntermediatePoint) {
  NlpParameters params;
  // A batch of one iteration forces a stop after each step, so even this small LP passes through
  // several intermediate points.
  params.minlpBatchLpIters = 1;
  const RandomQp qp = random_qp::randomLp(5, RandomQpShape{30, 5, 25, 0.4});
  const random_qp::QpOracleResult oracle = clp_lp_oracle::solveLpWithClp(qp);
  ASSERT_EQ(oracle.status, QpOracleStatus::Optimal);
  LpRun run(lp_mip_test_support::dffOfLp(qp), params);
  SolverSolution s = run.graph.record();
  run.solver->solve(s, nullptr);
  const std::vector<std::int32_t>& limits = run.solver->runLimits();
  ASSERT_GE(limits.size(), 3u);
  for (std::int32_t limit : limits) EXPECT_EQ(limit, 1);
  // One bound per batch that ended at its limit.
  EXPECT_EQ(run.recorder.bounds.size(), limits.size() - 1);
  EXPECT_EQ(s.status, kSolverStatusOptimal);
  EXPECT_NEAR(s.objective, oracle.objective, 1e-7 * std::max(1.0, std::fabs(oracle.objective)));
  // A re-run is never batched.
  run.solver->resolve(s, nullptr, 0);
  // The list of limits restarts with each run, so a size of 1 means that the resolve went through
  // in a single piece although the batch size is still 1.
  EXPECT_EQ(run.solver->runLimits().size(), 1u);
  EXPECT_EQ(s.status, kSolverStatusOptimal);
}

TEST(LpMipSolvers, IterationBudgetFollowsTheCandidateFlagAndTheLimitSwitch) {
  const RandomQp qp = random_qp::randomLp(6, RandomQpShape{20, 4, 10, 0.4});
  LpRun run(lp_mip_test_support::dffOfLp(qp));
  SolverSolution s = run.graph.record();
  run.solver->setLimitIterations(true);
  run.solver->solve(s, nullptr);
  // The LP has 4 + 10 = 14 rows and 20 columns. The first solve gets 440 iterations and the
  // resolve 168, as the factor 5 applies to the first solve alone.
  EXPECT_EQ(run.solver->iterationBudget(), 2 * 5 * (14 + 20) + 100);
  run.solver->resolve(s, nullptr, 0);
  EXPECT_EQ(run.solver->iterationBudget(), 2 * (14 + 20) + 100);
  // Changed after the solver was built, so the 500 below shows that the flag is read anew at each
  // run.
  run.graph.params.evaluatingCandidates = true;
  run.solver->resolve(s, nullptr, 0);
  EXPECT_EQ(run.solver->iterationBudget(), 500);
  EXPECT_EQ(s.status, kSolverStatusOptimal);
}

TEST(LpMipSolvers, TheCandidatesBudgetStopsALongLp) {
  const RandomQp qp = random_qp::randomLp(7, RandomQpShape{600, 100, 400, 0.05});
  LpRun full(lp_mip_test_support::dffOfLp(qp));
  SolverSolution f = full.graph.record();
  full.solver->solve(f, nullptr);
  ASSERT_EQ(f.status, kSolverStatusOptimal);
  // If the LP finished within 500 iterations, the budget would cut nothing and the loop below
  // would prove nothing.
  ASSERT_GT(f.iterations, 500) << "the instance must need more than the budget";
  // The first value is the largest 32-bit integer, which leaves the budget as the sole limit; 200
  // splits the budget into batches.
  for (const std::int32_t batch : {2147483647, 200}) {
    SCOPED_TRACE("batch " + std::to_string(batch));
    NlpParameters params;
    params.minlpBatchLpIters = batch;
    params.evaluatingCandidates = true;
    LpRun cut(lp_mip_test_support::dffOfLp(qp), params);
    SolverSolution c = cut.graph.record();
    cut.solver->solve(c, nullptr);
    EXPECT_NE(c.status, kSolverStatusOptimal);
    EXPECT_TRUE(c.status == kSolverStatusStopped || c.status == kSolverStatusFail) << c.status;
    // Two full batches use 400 of the 500 iterations, so the last one may take 100, and that
    // remainder is what the getter then returns.
    EXPECT_EQ(cut.solver->iterationBudget(), batch == 200 ? 100 : 500);
    if (batch == 200) {
      EXPECT_EQ(cut.solver->runLimits(), (std::vector<std::int32_t>{200, 200, 100}));
      // The first two batches end at their batch limit and report a bound; the third exhausts the
      // budget and reports none.
      EXPECT_EQ(cut.recorder.bounds.size(), 2u);
    }
    // A run that was cut short may have a poor bound, but it must still lie at or below the true
    // optimum.
    EXPECT_LE(c.dualBound, f.objective + 1e-9 * std::max(1.0, std::fabs(f.objective)));
  }
}

TEST(LpMipSolvers, MipRunsReachTheOptimumAndFeedTheCallbacks) {
  MipRun run(smallMip());
  ASSERT_NE(run.solver, nullptr);
  SolverSolution s = run.graph.record(false, false);
  run.solver->solve(s, nullptr);
  EXPECT_EQ(s.status, kSolverStatusOptimal);
  // Compared without tolerance, so integer variables must come back as exact whole numbers.
  EXPECT_EQ(s.values, (std::vector<double>{3.0, 2.0}));
  EXPECT_DOUBLE_EQ(s.objective, -5.0);
  ASSERT_FALSE(run.recorder.solutions.empty());
  for (const auto& point : run.recorder.solutions) EXPECT_EQ(point.size(), 2u);
  // The last reported point has to be the final one; earlier ones may be worse, which is why only
  // their length is checked.
  EXPECT_EQ(run.recorder.solutions.back(), (std::vector<double>{3.0, 2.0}));
  for (double bound : run.recorder.bounds) EXPECT_LE(bound, -5.0 + 1e-9);
  EXPECT_EQ(run.graph.params.runCount, 1u);
  EXPECT_EQ(run.graph.params.columnCount, 2u);
  EXPECT_EQ(run.graph.params.rowCount, 2u);
  EXPECT_EQ(run.graph.params.matrixEntries, 4u);
}

TEST(LpMipSolvers, LibraryLogLinesReachTheLogOnlyWithVerbosity) {
  for (const std::int32_t verbosity : {0, 1}) {
    SCOPED_TRACE("verbosity " + std::to_string(verbosity));
    MipRun mip(knapsack(20));
    mip.solver->setVerbosity(verbosity);
    SolverSolution m = mip.graph.record(false, false);
    mip.solver->solve(m, nullptr);
    EXPECT_EQ(m.status, kSolverStatusOptimal);
    // One comparison covers both directions: no line at verbosity 0 and at least one at verbosity
    // 1.
    EXPECT_EQ(mip.recorder.lines.empty(), verbosity == 0);
    LpRun lp(lp_mip_test_support::dffOfLp(random_qp::randomLp(13, RandomQpShape{})));
    lp.solver->setVerbosity(verbosity);
    SolverSolution l = lp.graph.record();
    lp.solver->solve(l, nullptr);
    EXPECT_EQ(l.status, kSolverStatusOptimal);
    EXPECT_EQ(lp.recorder.lines.empty(), verbosity == 0);
  }
}

TEST(LpMipSolvers, AfterAResolveLibraryDualBoundsAreNoLongerReported) {
  MipRun run(knapsack(24));
  SolverSolution s = run.graph.record(false, false);
  run.solver->solve(s, nullptr);
  EXPECT_EQ(s.status, kSolverStatusOptimal);
  EXPECT_GT(run.recorder.ticks, 0);
  EXPECT_TRUE(run.solver->reportDualBounds());
  EXPECT_FALSE(run.recorder.bounds.empty());
  run.solver->resolve(s, nullptr, 0);
  EXPECT_FALSE(run.solver->reportDualBounds());
  // Counted after the first resolve, so the equality below concerns the bounds of the second
  // resolve.
  const std::size_t reported = run.recorder.bounds.size();
  run.solver->resolve(s, nullptr, 0);
  EXPECT_EQ(run.recorder.bounds.size(), reported);
  EXPECT_EQ(s.status, kSolverStatusOptimal);
  EXPECT_EQ(run.graph.params.runCount, 3u);
}

TEST(LpMipSolvers, NodeBudgetStopsTheSearch) {
  NlpParameters params;
  params.nodeLimit = 1;
  MipRun limited(knapsack(40), params);
  SolverSolution s = limited.graph.record(false, false);
  limited.solver->solve(s, nullptr);
  // Whether the search has a feasible point when the node limit ends it is left open, so both
  // stopped and failed are accepted.
  EXPECT_NE(s.status, kSolverStatusOptimal);
  EXPECT_TRUE(s.status == kSolverStatusStopped || s.status == kSolverStatusFail) << s.status;

  MipRun full(knapsack(40));
  SolverSolution f = full.graph.record(false, false);
  full.solver->solve(f, nullptr);
  EXPECT_EQ(f.status, kSolverStatusOptimal);
  if (s.status == kSolverStatusStopped) {
    // The recorded objective is compared as a value to minimise, although the knapsack is stated
    // as a maximisation: a stopped run cannot be better than the full one.
    EXPECT_GE(s.objective, f.objective - 1e-9);
  }
}

TEST(LpMipSolvers, StopRequestsEndRunsAsStoppedWithoutDump) {
  TempDir dir;
  NlpParameters params;
  // Dumps on failure are switched on so that an empty directory at the end shows that a stop does
  // not count as a failure. Both solvers share the directory and one check covers them.
  params.exportFailLP = true;
  LpRun lp(lp_mip_test_support::dffOfLp(random_qp::randomLp(8, RandomQpShape{40, 8, 30, 0.4})), params);
  lp.solver->setDumpDirectory(dir.path.string());
  lp.recorder.stopAtTick = 1;
  SolverSolution a = lp.graph.record();
  lp.solver->solve(a, nullptr);
  EXPECT_EQ(a.status, kSolverStatusStopped);

  MipRun mip(knapsack(30), params);
  mip.solver->setDumpDirectory(dir.path.string());
  mip.recorder.stopAtTick = 1;
  SolverSolution b = mip.graph.record(false, false);
  mip.solver->solve(b, nullptr);
  EXPECT_EQ(b.status, kSolverStatusStopped);
  EXPECT_TRUE(dir.files().empty());
}

TEST(LpMipSolvers, SolveFromLeavesTheRecordUntouched) {
  LpRun lp(lp_mip_test_support::dffOfLp(random_qp::randomLp(9, RandomQpShape{})));
  SolverSolution s = lp.graph.record();
  // The values and the status are set to marks that a solve would be likely to overwrite, so an
  // untouched record can be recognised.
  s.values.assign(s.values.size(), 0.25);
  s.status = kSolverStatusFeasible;
  lp.solver->solveFrom(s, nullptr, 0);
  EXPECT_EQ(s.status, kSolverStatusFeasible);
  EXPECT_EQ(s.values, std::vector<double>(s.values.size(), 0.25));
  MipRun mip(smallMip());
  SolverSolution m = mip.graph.record(false, false);
  m.objective = 3.0;
  mip.solver->solveFrom(m, nullptr, 0);
  EXPECT_EQ(m.objective, 3.0);
  // The test does not set this status; it is the one a fresh record starts with.
  EXPECT_EQ(m.status, kSolverStatusFail);
  EXPECT_EQ(mip.graph.params.runCount, 0u);
}

TEST(LpMipSolvers, RootDumpsAreNamedFromTicksAndRunsAndNeverOverwrite) {
  TempDir dir;
  NlpParameters params;
  params.exportDualLP = true;
  LpRun lp(lp_mip_test_support::dffOfLp(random_qp::randomLp(10, RandomQpShape{})), params);
  lp.solver->setDumpDirectory(dir.path.string());
  // Set after construction and before the run; it becomes the first number in the dump names.
  lp.graph.params.branchAndBoundTicks = 7;
  {
    // Occupies the name that the second run would choose. The block closes the stream, so the
    // content is on file before the solver looks.
    std::ofstream existing(dir.path / "7_1_root.mps");
    existing << "keep me\n";
  }
  SolverSolution s = lp.graph.record();
  lp.solver->solve(s, nullptr);
  lp.solver->resolve(s, nullptr, 0);
  EXPECT_EQ(s.status, kSolverStatusOptimal);
  // The second number is the count of runs before the dump: 0 for solve and 1 for resolve. As
  // 7_1_root.mps is taken, the resolve's dump gets the suffix _1.
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"7_0_root.mps", "7_1_root.mps", "7_1_root_1.mps"}));
  std::ifstream kept(dir.path / "7_1_root.mps");
  std::string first;
  std::getline(kept, first);
  EXPECT_EQ(first, "keep me");
  std::ifstream written(dir.path / "7_0_root.mps");
  std::stringstream text;
  text << written.rdbuf();
  // ROWS is a section header of the MPS format, so finding it shows that a model was written and
  // not an empty file.
  EXPECT_NE(text.str().find("ROWS"), std::string::npos);
  // Counts the solver's own two files and not the one placed there beforehand.
  EXPECT_EQ(lp.solver->dumps().size(), 2u);
}

TEST(LpMipSolvers, DumpsGoToTheDirectoryOfTheParameterRecord) {
  TempDir dir;
  NlpParameters params;
  params.exportDualLP = true;
  // Given before construction, so the solver picks up the directory without a call to
  // setDumpDirectory.
  params.dumpDirectory = dir.path.string();
  LpRun lp(lp_mip_test_support::dffOfLp(random_qp::randomLp(10, RandomQpShape{})), params);
  EXPECT_EQ(lp.solver->dumpDirectory(), dir.path.string());
  SolverSolution s = lp.graph.record();
  lp.solver->solve(s, nullptr);
  EXPECT_EQ(s.status, kSolverStatusOptimal);
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"0_0_root.mps"}));
}

TEST(LpMipSolvers, DumpsAreWrittenOnlyWhenAsked) {
  TempDir dir;
  NlpParameters params;
  // With exportDualLP left alone, the empty directory also shows that this flag does not bring the
  // root dump.
  params.exportFailLP = true;  // no failure: nothing written
  MipRun mip(smallMip(), params);
  mip.solver->setDumpDirectory(dir.path.string());
  SolverSolution s = mip.graph.record(false, false);
  mip.solver->solve(s, nullptr);
  EXPECT_EQ(s.status, kSolverStatusOptimal);
  EXPECT_TRUE(dir.files().empty());
}

TEST(LpMipSolvers, AnUnwritableDumpIsLoggedAndTheSolveGoesOn) {
  TempDir dir;
  NlpParameters params;
  params.exportDualLP = true;
  LpRun lp(lp_mip_test_support::dffOfLp(random_qp::randomLp(11, RandomQpShape{})), params);
  // Neither level exists and the solver does not create them, so opening the file fails. The
  // failure must show up as a log line with the full path and leave the status alone.
  lp.solver->setDumpDirectory((dir.path / "missing" / "deeper").string());
  SolverSolution s = lp.graph.record();
  lp.solver->solve(s, nullptr);
  EXPECT_EQ(s.status, kSolverStatusOptimal);
  EXPECT_TRUE(lp.solver->dumps().empty());
  EXPECT_TRUE(lp.recorder.logged("Could not write the model dump " + (dir.path / "missing" / "deeper" / "0_0_root.mps").string()));
}

TEST(LpMipSolvers, LibraryFailuresBecomeFailStatusesAndDumpWhenAsked) {
  // Codes 4 and 43 have names that go into the file name and 36 has none. A standard exception
  // carries no code and leaves no dump even when dumps are asked for. The failure dump of this
  // single solve is numbered 1, where a first root dump has 0.
  const struct {
    std::int32_t code;  // 0: a standard exception
    bool exportFail;
    std::vector<std::string> files;
  } cases[] = {
      {4, true, {"0_1_numerical.mps"}},
      {43, true, {"0_1_bnderror.mps"}},
      {36, true, {"0_1_unknown.mps"}},
      {4, false, {}},
      {0, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    TempDir dir;
    NlpParameters params;
    params.exportFailLP = c.exportFail;
    LpRun lp(lp_mip_test_support::dffOfLp(random_qp::randomLp(12, RandomQpShape{40, 8, 30, 0.4})), params);
    lp.solver->setDumpDirectory(dir.path.string());
    // The first tick passes, so the exception strikes a run already under way.
    lp.recorder.failAtTick = 2;
    lp.recorder.failWithFacadeCode = c.code;
    SolverSolution s = lp.graph.record();
    EXPECT_NO_THROW(lp.solver->solve(s, nullptr));
    EXPECT_NE(s.status, kSolverStatusOptimal);
    EXPECT_EQ(dir.files(), c.files);
  }
}

}  // namespace lp_mip_solvers_test
}  // namespace vorlan
