// The augmented-Lagrangian method behind the common solver interface. Each
// run builds its own method object over the model, starts it from a point
// (a new one for solve, the solution's point and duals for resolve), and
// turns the result into the caller's SolverSolution:
//
//   method result                    solution status
//   optimal, no violated entry       1 "OPT"
//   inconsistent                     3 "INCONS"
//   failed, point within epsilonFeas 2 (a feasible point without proof)
//   failed otherwise                 0 "FAIL"
//   interrupted                      4 "STOP"
//
// A stop of this solver (its tick callbacks or its stop flag) reaches the
// method at its next stopping test. Log lines go to the logging callbacks;
// feasible points met on the way are announced to the DFF-solution
// callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "nonlinear/solvers/AbstractSolver.h"

namespace vorlan {

class NLPALModel;
struct ALResult;
struct SolverSolution;

class NLPALSolver final : public AbstractSolver {
public:
  // The random state may be null (every start then deterministic) and may
  // be shared with the caller.
  NLPALSolver(NLPALModel* model, std::uint32_t* randomState);

  std::string name() const override { return "Augmented Lagrangian"; }
  void solve(SolverSolution& solution, SolverRunStatistics* statistics) override;
  // The given point is discarded: the same as solve.
  void solveFrom(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t options) override;
  // From the solution's point and duals; statistics accumulated.
  void resolve(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t options) override;

  // The starting point rule: the box point nearest 0 first (random draws
  // with "nlpRandInit"), redrawn while the augmented Lagrangian is not
  // finite there and the solver need not stop.
  void initialPoint(SolverSolution& solution);
  static void storeResult(const NLPALModel& model, SolverSolution& solution, const ALResult& result);

  // When the source answers true, every start is a random draw (as with
  // "nlpRandInit"): a restart loop sets it after its first start.
  void setRandomStartSource(std::function<bool()> source) { randomStarts_ = std::move(source); }

  // Runs of this solver since its construction.
  std::uint64_t runs() const noexcept { return runs_; }

private:
  void run(SolverSolution& solution, SolverRunStatistics* statistics, bool fresh);

  NLPALModel* alModel_;
  std::uint32_t* randomState_;
  std::uint64_t runs_ = 0;
  std::function<bool()> randomStarts_;
};

}  // namespace vorlan
