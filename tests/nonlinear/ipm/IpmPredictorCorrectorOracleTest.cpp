// The predictor-corrector run by the engine on random convex QPs and LPs,
// against Ipopt (QPs) and CLP (LPs) on the same instances; infeasible and
// unbounded instances must never be reported optimal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/ipm/Ipm.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/oracles/ClpLpOracle.h"
#include "nonlinear/oracles/IpoptQpOracle.h"
#include "nonlinear/oracles/RandomQp.h"

namespace vorlan {
namespace ipm_predictor_corrector_oracle_test {

using random_qp::QpOracleResult;
using random_qp::QpOracleStatus;
using random_qp::RandomQp;
using random_qp::RandomQpShape;

IpmPresolvedQPModel modelOf(const RandomQp& qp) {
  return IpmPresolvedQPModel(qp.q, qp.c, qp.constant, qp.a, qp.b, qp.equalities, qp.inequalities, qp.lower, qp.upper);
}

IpmResult solveWithEngine(const IpmPresolvedModel& model, std::int64_t maxIterations = 3000) {
  NlpParameters parameters;
  parameters.ipmPrimalMaxIter = maxIterations;
  const IpmParams params(kIpmPredictorCorrector, parameters, 0);
  Ipm engine;
  engine.setParams(&params);
  return engine.solve(model);
}

const char* statusName(IpmStatus status) {
  switch (status) {
    case IpmStatus::IpmOptimal: return "optimal";
    case IpmStatus::IpmFeasible: return "feasible";
    case IpmStatus::IpmInconsistent: return "inconsistent";
    case IpmStatus::IpmNoSolution: return "no solution";
  }
  return "?";
}

// The shapes of the instances: up to 30 variables.
std::vector<RandomQpShape> shapes() {
  return {
      {1, 0, 0, 1.0},   {2, 1, 0, 1.0},   {3, 0, 2, 0.7},  {5, 2, 3, 0.5},   {8, 3, 4, 0.4},
      {12, 4, 8, 0.3},  {16, 0, 10, 0.3}, {20, 6, 6, 0.2}, {25, 10, 15, 0.2}, {30, 12, 20, 0.15},
  };
}

struct Agreement {
  bool ok = true;
  std::string message;
};

// Optimal, the objective within 1e-6 of the oracle's relative to
// max(1, |f*|), rows and bounds held to 1e-6.
Agreement compare(const RandomQp& qp, const IpmResult& result, const QpOracleResult& oracle) {
  std::ostringstream out;
  if (oracle.status != QpOracleStatus::Optimal) {
    out << "the oracle did not solve " << qp.label << ": " << oracle.detail;
    return {false, out.str()};
  }
  if (result.status != IpmStatus::IpmOptimal || !result.solution) {
    out << qp.label << ": status " << statusName(result.status) << " after " << result.iterations << " iterations";
    return {false, out.str()};
  }
  const std::vector<double>& x = result.solution->x.values();
  const double f = qp.objective(x);
  const double gap = std::fabs(f - oracle.objective) / std::max(1.0, std::fabs(oracle.objective));
  const double violation = qp.maxViolation(x);
  if (gap > 1e-6 || violation > 1e-6) {
    out.precision(17);
    out << qp.label << ": objective " << f << " vs the oracle's " << oracle.objective << " (relative " << gap
        << "), violation " << violation << ", " << result.iterations << " iterations";
    return {false, out.str()};
  }
  return {};
}

TEST(IpmPredictorCorrectorOracleTest, ConvexQpsReachIpoptsObjective) {
  std::uint64_t seed = 1000;
  int solved = 0;
  for (const RandomQpShape& shape : shapes()) {
    for (int repeat = 0; repeat < 4; ++repeat, ++seed) {
      const RandomQp qp = random_qp::randomConvexQp(seed, shape);
      const IpmPresolvedQPModel model = modelOf(qp);
      const IpmResult result = solveWithEngine(model);
      const Agreement agreement = compare(qp, result, ipopt_qp_oracle::solveWithIpopt(qp));
      EXPECT_TRUE(agreement.ok) << agreement.message << "\n" << qp.describe();
      if (agreement.ok) ++solved;
    }
  }
  EXPECT_EQ(solved, 40);
}

TEST(IpmPredictorCorrectorOracleTest, LpsReachClpsObjective) {
  std::uint64_t seed = 2000;
  int solved = 0;
  for (const RandomQpShape& shape : shapes()) {
    for (int repeat = 0; repeat < 4; ++repeat, ++seed) {
      const RandomQp qp = random_qp::randomLp(seed, shape);
      const IpmPresolvedQPModel model = modelOf(qp);
      const IpmResult result = solveWithEngine(model);
      const Agreement agreement = compare(qp, result, clp_lp_oracle::solveLpWithClp(qp));
      EXPECT_TRUE(agreement.ok) << agreement.message << "\n" << qp.describe();
      if (agreement.ok) ++solved;
    }
  }
  EXPECT_EQ(solved, 40);
}

// Without a source model the engine has no infeasibility certificate: an
// infeasible or unbounded instance ends at the iteration limit or in a
// numerical failure, never as optimal; an infeasible one never with a
// point reported feasible either.
TEST(IpmPredictorCorrectorOracleTest, InfeasibleAndUnboundedAreNeverOptimal) {
  std::map<std::string, int> outcomes;
  std::uint64_t seed = 3000;
  for (const RandomQpShape& shape : shapes()) {
    if (shape.n < 3) continue;
    for (bool linear : {false, true}) {
      ++seed;
      const RandomQp infeasible = random_qp::randomInfeasibleQp(seed, shape, linear);
      const IpmResult a = solveWithEngine(modelOf(infeasible), 300);
      EXPECT_NE(a.status, IpmStatus::IpmOptimal) << infeasible.label << "\n" << infeasible.describe();
      EXPECT_NE(a.status, IpmStatus::IpmFeasible) << infeasible.label << "\n" << infeasible.describe();
      ++outcomes[std::string("infeasible: ") + statusName(a.status)];

      const RandomQp unbounded = random_qp::randomUnboundedQp(seed, shape, linear);
      const IpmResult b = solveWithEngine(modelOf(unbounded), 300);
      EXPECT_NE(b.status, IpmStatus::IpmOptimal) << unbounded.label << "\n" << unbounded.describe();
      ++outcomes[std::string("unbounded: ") + statusName(b.status)];
      // A point reported feasible really is.
      if (b.status == IpmStatus::IpmFeasible) {
        ASSERT_TRUE(b.solution.has_value());
        EXPECT_LE(unbounded.maxViolation(b.solution->x.values()), 1e-6) << unbounded.label;
      }
    }
  }
  std::ostringstream summary;
  for (const auto& [what, count] : outcomes) summary << what << " " << count << "; ";
  RecordProperty("outcomes", summary.str());
  EXPECT_FALSE(outcomes.empty());
}

// A run cut short by the iteration limit is not optimal, whatever the
// state it reached: the best point is returned as feasible only when its
// infeasibility is below the tolerance.
TEST(IpmPredictorCorrectorOracleTest, IterationLimitIsNeverOptimal) {
  std::uint64_t seed = 4000;
  int feasible = 0, noSolution = 0;
  for (const RandomQpShape& shape : shapes()) {
    const RandomQp qp = random_qp::randomConvexQp(++seed, shape);
    const IpmPresolvedQPModel model = modelOf(qp);
    const IpmResult full = solveWithEngine(model);
    ASSERT_EQ(full.status, IpmStatus::IpmOptimal) << qp.label << "\n" << qp.describe();
    ASSERT_GE(full.iterations, 1) << qp.label;
    for (std::int64_t limit = 1; limit < full.iterations; ++limit) {
      const IpmResult cut = solveWithEngine(model, limit);
      EXPECT_TRUE(cut.status == IpmStatus::IpmFeasible || cut.status == IpmStatus::IpmNoSolution)
          << qp.label << " limit " << limit << ": " << statusName(cut.status);
      EXPECT_EQ(cut.iterations, limit) << qp.label;
      feasible += cut.status == IpmStatus::IpmFeasible;
      noSolution += cut.status == IpmStatus::IpmNoSolution;
      EXPECT_EQ(cut.solution.has_value(), cut.status == IpmStatus::IpmFeasible) << qp.label;
      if (cut.solution) {
        EXPECT_LE(qp.maxViolation(cut.solution->x.values()), 1e-6) << qp.label << " limit " << limit;
      }
    }
  }
  // Both ends occur: early cuts before the rows hold, later ones after.
  EXPECT_GT(feasible, 0);
  EXPECT_GT(noSolution, 0);
}

}  // namespace ipm_predictor_corrector_oracle_test
}  // namespace vorlan
