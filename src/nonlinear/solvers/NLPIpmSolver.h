// The solver wrapper that runs the interior-point engine on an IpmModel.
//
// Every run builds its own presolved model and engine and destroys them at
// its end, so one solver runs many times on one model (the bounds are
// re-read at the start of each run). The engine's log lines reach this
// solver's logging callbacks, a stop of this solver (a tick callback or its
// stop flag) stops the engine at its next poll, and the engine's result is
// turned into the caller's SolverSolution and statistics record:
//
//   engine status    solution status   point              dual bound
//   optimal          1 "OPT"           the final point    rigorous bound (*)
//   feasible         2                 the best point     -inf
//   inconsistent     3 "INCONS"        the lower bounds   unchanged
//   no solution      0 "FAIL"          the lower bounds   -inf
//
// A stopped or failed run's best point is reported (status 2) only when it
// is feasible for the model within epsilonFeas; otherwise the run reports
// status 0, which the statistics count as a failed run. (*) The published
// bound is the model's own Lagrangian bound at the final point, which a
// model gives only when it is proven convex: a non-convex model's bound
// stays -inf.
//
// A run that finds a point hands it to the factored-solution callbacks and
// signals the DFF-solution callbacks (the model's graph solution then holds
// it); a finite dual bound goes to the dual-bound callbacks.
#pragma once

#include <cstdint>
#include <string>

#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/solvers/AbstractSolver.h"

namespace vorlan {

class IpmModel;
struct SolverSolution;

class NLPIpmSolver final : public AbstractSolver {
public:
  // The presolve tolerance below which a variable's bounds count as equal.
  static constexpr double kBoundTolerance = kIpmPresolveTolerance;

  // Copies the record whole: later changes of the caller's record do not
  // reach the solver. The model must outlive the solver and carry its
  // parameter record (std::invalid_argument for a null model or a model
  // without one).
  NLPIpmSolver(IpmModel* model, const IpmParams& ipmParams);
  // With IpmParams(*model, model's parameters, 0).
  explicit NLPIpmSolver(IpmModel* model);

  std::string name() const override { return "NLP IPM"; }
  IpmModel* ipmModel() const noexcept { return ipmModel_; }
  const IpmParams& ipmParams() const noexcept { return ipmParams_; }

  // Cold start. Statistics, when given, are overwritten.
  void solve(SolverSolution& solution, SolverRunStatistics* statistics) override;
  // Warm start from the first nbVariables() values of the solution (slacks
  // and multipliers zero: the engine makes them usable); std::invalid_argument
  // when the solution holds fewer values. The options are not read.
  void solveFrom(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t options) override;
  // Cold start after the caller changed the model; statistics, when given,
  // are accumulated (iterations, solve work, failed runs) instead of
  // overwritten. The options are not read.
  void resolve(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t options) override;

private:
  enum class StatisticsFill : std::uint8_t { Overwrite, Accumulate };

  void run(SolverSolution& solution, SolverRunStatistics* statistics, bool warmStart, StatisticsFill fill);
  void fillSolution(const IpmPresolvedModel& presolved, const IpmResult& result, SolverSolution& solution);
  void fillFailure(SolverSolution& solution, std::uint16_t status) const;

  IpmParams ipmParams_;
  IpmModel* ipmModel_;
};

}  // namespace vorlan
