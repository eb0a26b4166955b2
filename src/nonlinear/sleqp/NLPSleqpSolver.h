// The solver wrapper that runs SLEQP on an SqpModel.
//
// Every call creates a fresh SlEqp object over the model and the wrapper's
// parameter record, forwards the algorithm's log lines to the wrapper's
// logging callbacks and lets the wrapper's stop (its tick callbacks and its
// stop flag) end the run at the algorithm's next poll. The result lands in
// the caller's SolverSolution: the point, the equality and inequality
// multipliers, the objective, the iteration count and the status, 1 when
// the algorithm converged, else 4 when stopped or 0, each of the two
// becoming 2 when the final point is feasible (violation below the
// feasibility tolerance times 1 + |x|, inside the bounds up to 1e-12). No
// dual bound is given.
#pragma once

#include <cstdint>
#include <string>

#include "nonlinear/sleqp/SleqpParams.h"
#include "nonlinear/solvers/AbstractSolver.h"

namespace vorlan {

class SqpModel;

// The record of the parameters: the iteration limit from ipmPrimalMaxIter,
// the scaling flag from ipmScaleIfPossible, the rest fixed.
SleqpParams makeSleqpParams(const NlpParameters& parameters);

class NLPSleqpSolver final : public AbstractSolver {
public:
  // The model and the parameter record must outlive the solver
  // (std::invalid_argument for a null model or record).
  NLPSleqpSolver(SqpModel* model, const NlpParameters* parameters);

  std::string name() const override { return "NLP SLEQP"; }
  const SleqpParams& sleqpParams() const noexcept { return sleqpParams_; }
  SleqpParams& sleqpParams() noexcept { return sleqpParams_; }

  // From the default starting point.
  void solve(SolverSolution& solution, SolverRunStatistics* statistics) override;
  // After refreshing the model's bounds, from the solution's point (at
  // least nbVariables values, std::invalid_argument otherwise); its
  // equality and inequality multipliers seed the reported ones.
  void solveFrom(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t options) override;
  // After refreshing the model's bounds, from the default starting point.
  void resolve(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t options) override;

private:
  void run(SolverSolution& solution, SolverRunStatistics* statistics, bool fromSolution);

  SqpModel* sqpModel_;
  SleqpParams sleqpParams_;
};

}  // namespace vorlan
