// The root node of a MINLP configuration's search: the convex relaxation
// of the whole domain solved with the configuration's dual solver.
//
// The solve reports whether the relaxation may hold a feasible point, the
// relaxation's status and its bound. The bound is only ever the one the
// solver proved (the solution's dual bound, or +inf from a proof of
// infeasibility); a value a solver clamped or guessed (an optimal
// objective without a dual bound, a heuristic point's value) is traced,
// never used as a bound. The points the solver finds go to the solution
// handler, which publishes them only when the DFF's check accepts them.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "nonlinear/solvers/AbstractSolver.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {

class ConvexRelaxation;
class FactoredModel;
class RandomGenerator;
class SolutionHandler;

class RootNode {
public:
  // All borrowed; the handler and the generator may be null.
  RootNode(FactoredModel& model, ConvexRelaxation& relaxation, AbstractSolver& solver, SolutionHandler* handler,
           RandomGenerator* random);
  RootNode(const RootNode&) = delete;
  RootNode& operator=(const RootNode&) = delete;
  ~RootNode();

  // Brings the relaxation up to the model's bounds and solves it once.
  void solve();
  // Solves the relaxation again from the current relaxation rows (after a
  // change of bounds or cuts); a bound it proves replaces a lower one.
  void secondPass();
  // The root run of the primal heuristics. The factored-model heuristic
  // runs are not part of this object: the run is traced as skipped.
  void primalHeuristics();

  // False once the root relaxation is proven infeasible.
  bool feasible() const noexcept { return feasible_; }
  // The proven bound of the relaxation, -inf when none was proven.
  double bound() const noexcept { return bound_; }
  // The status of the last relaxation solve (kSolverStatus*).
  std::uint16_t status() const noexcept { return status_; }
  const SolverSolution& solution() const noexcept { return solution_; }
  // Solver iterations of every solve so far.
  std::int64_t iterations() const noexcept { return iterations_; }
  std::uint32_t nbSolves() const noexcept { return nbSolves_; }

private:
  void runSolver(bool again);

  FactoredModel* model_;
  ConvexRelaxation* relaxation_;
  AbstractSolver* solver_;
  SolutionHandler* handler_;
  RandomGenerator* random_;
  SolverSolution solution_;
  bool feasible_ = true;
  double bound_ = -std::numeric_limits<double>::infinity();
  std::uint16_t status_ = kSolverStatusFail;
  std::int64_t iterations_ = 0;
  std::uint32_t nbSolves_ = 0;
};

// Sends the dual bounds the root's solver proves to the factored model, as
// MipBoundCallback does for the MIP solver; registers with the solver and
// removes itself in its destructor.
class RootBoundCallback final : public AbstractSolverNewDualBoundCallback, public virtual AbstractSolverCallback {
public:
  RootBoundCallback(FactoredModel* model, AbstractSolver& solver);
  ~RootBoundCallback() override;
  RootBoundCallback(const RootBoundCallback&) = delete;
  RootBoundCallback& operator=(const RootBoundCallback&) = delete;

  void onNewDualBound(double bound) override;

private:
  FactoredModel* model_;
  AbstractSolver* solver_;
};

}  // namespace vorlan
