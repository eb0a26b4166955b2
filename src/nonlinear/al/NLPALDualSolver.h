// The augmented-Lagrangian method as the dual solver of a convex
// relaxation: runs NLPALSolver on an NLPALDualModel and publishes as the
// solution's dual bound only what the model's rigorous evaluation
// (NLPALDualModel::safeDualBound) proves from the run's point and
// multipliers, never the method's own estimate:
//
//   safe bound          published
//   finite              dualBound, sent to the dual-bound callbacks
//   +infinity           dualBound +infinity, status 3 "INCONS"
//   -infinity (none)    dualBound -infinity
//
// Everything else of the solution (point, multipliers, status, primal
// bound) is the wrapped solver's. The wrapped solver polls this solver's
// tick callbacks and stop request, and its log lines and graph points go
// to this solver's callbacks. A point with status optimal or feasible
// goes to the factored-solution callbacks. The row list and factors of the
// model are read again before every run.
#pragma once

#include <cstdint>
#include <string>

#include "nonlinear/al/NLPALSolver.h"
#include "nonlinear/solvers/AbstractSolver.h"

namespace vorlan {

class NLPALDualModel;

class NLPALDualSolver final : public AbstractSolver {
public:
  // The random state may be null; the model must outlive the solver.
  NLPALDualSolver(NLPALDualModel* model, std::uint32_t* randomState);
  ~NLPALDualSolver() override;

  std::string name() const override { return "Augmented Lagrangian"; }
  void solve(SolverSolution& solution, SolverRunStatistics* statistics) override;
  void solveFrom(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t options) override;
  void resolve(SolverSolution& solution, SolverRunStatistics* statistics, std::uint32_t options) override;

  NLPALSolver& wrapped() noexcept { return inner_; }

private:
  // The wrapped solver's callbacks, forwarded to this solver's.
  class Forward final : public AbstractSolverTickCallback,
                        public AbstractSolverLoggingCallback,
                        public AbstractSolverDffSolutionCallback {
  public:
    explicit Forward(NLPALDualSolver* owner) : owner_(owner) {}
    void onTick() override;
    void log(const std::string& line) override;
    void log(const char* line) override;
    void onDffSolution() override;

  private:
    NLPALDualSolver* owner_;
  };

  enum class RunKind { Fresh, From, Again };
  void run(SolverSolution& solution, SolverRunStatistics* statistics, RunKind kind, std::uint32_t options);
  void publish(SolverSolution& solution);

  NLPALDualModel* dualModel_;
  NLPALSolver inner_;
  Forward forward_;
};

}  // namespace vorlan
