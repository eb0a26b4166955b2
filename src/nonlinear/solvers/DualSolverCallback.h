// The callback through which the dual bounding of the mixed-integer search
// runs a solver: the search's stop reaches the solver, the solver's points
// are clamped into the model's bounds and tried on the incumbent, its log
// lines go to the search's trace when that is on, and its solution requests
// go to the search's solution providers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/solvers/AbstractSolver.h"

namespace vorlan {

class FactoredPointChecker;
class Stoppable;
class Traceable;

class DualSolverCallback final : public AbstractSolverTickCallback,
                                 public AbstractSolverFactoredSolutionCallback,
                                 public AbstractSolverLoggingCallback,
                                 public AbstractSolverSolutionRequestCallback {
public:
  // The owner is an object that is both a Stoppable and a Traceable; the
  // target may be null. Registers with the solver.
  template <class Owner>
  DualSolverCallback(Owner* owner, AbstractSolver* solver, FactoredPointChecker* target)
      : DualSolverCallback(static_cast<Stoppable*>(owner), static_cast<Traceable*>(owner), solver, target) {}
  ~DualSolverCallback() override;
  DualSolverCallback(const DualSolverCallback&) = delete;
  DualSolverCallback& operator=(const DualSolverCallback&) = delete;

  void onTick() override;
  // Clamps the point into the model's bounds (NaN where the value or a
  // bound is NaN) and hands it to the target.
  void onFactoredSolution(std::int32_t count, const double* values) override;
  void log(const std::string& line) override;
  void log(const char* line) override;
  void onSolutionRequest(double value, SolutionRequest& request) override;

  const std::vector<double>& clampedPoint() const noexcept { return clampedPoint_; }

private:
  DualSolverCallback(Stoppable* stopOwner, Traceable* traceOwner, AbstractSolver* solver,
                     FactoredPointChecker* target);

  Stoppable* stopOwner_;
  Traceable* traceOwner_;
  AbstractSolver* solver_;
  FactoredPointChecker* target_;
  std::vector<double> clampedPoint_;
};

}  // namespace vorlan
