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
class CutManager;
class FactoredModel;
class RandomGenerator;
class SolutionHandler;

// Whether the dual bounds `solver` proves bound the model's objective: the
// MIP wrapper loads the linear part of the objective only, so with
// quadratic objective terms its bounds bound nothing of the model; the LP
// model bounds them through its epigraph column and tangent rows.
bool solverBoundsModelObjective(const FactoredModel& model, const AbstractSolver& solver);

class RootNode {
public:
  // All borrowed; the cut manager, the handler and the generator may be
  // null.
  RootNode(FactoredModel& model, ConvexRelaxation& relaxation, AbstractSolver& solver, CutManager* cuts,
           SolutionHandler* handler, RandomGenerator* random);
  RootNode(const RootNode&) = delete;
  RootNode& operator=(const RootNode&) = delete;
  ~RootNode();

  // Brings the relaxation up to the model's bounds and solves it once.
  void solve();
  // Separates cuts at the last relaxation point (when the cut manager is
  // enabled and the point is the relaxation's optimum), brings the
  // relaxation up to the current bounds and solves it again; a bound it
  // proves replaces a lower one.
  void secondPass();
  // The root run of the primal heuristics. The factored-model heuristic
  // runs are not part of this object: the run is traced as skipped.
  void primalHeuristics();

  // False once the root relaxation is proven infeasible.
  bool feasible() const noexcept { return feasible_; }
  // The proven bound of the relaxation, -inf when none was proven.
  double bound() const noexcept { return bound_; }
  // What the last relaxation solve bounds the objective by over the
  // relaxation, proven or not: the solver's objective value; for a
  // quadratic objective on the LP model the LP's own objective, the linear
  // part plus the epigraph column of the quadratic part; on the MIP model,
  // which optimises the linear part only, the linear part at its optimum
  // plus, per quadratic term, the smallest value the term takes on the box.
  // -inf without an optimal solve.
  double relaxationValue() const noexcept { return relaxationValue_; }
  // The status of the last relaxation solve (kSolverStatus*).
  std::uint16_t status() const noexcept { return status_; }
  const SolverSolution& solution() const noexcept { return solution_; }
  // Solver iterations of every solve so far.
  std::int64_t iterations() const noexcept { return iterations_; }
  // Linear-system solves of every solve so far (interior-point solvers).
  std::int64_t linearSolves() const noexcept { return linearSolves_; }
  std::uint32_t nbSolves() const noexcept { return nbSolves_; }
  // The generator the root heuristics draw from (may be null).
  RandomGenerator* random() const noexcept { return random_; }

private:
  void runSolver(bool again);
  void readOutcome();

  FactoredModel* model_;
  ConvexRelaxation* relaxation_;
  AbstractSolver* solver_;
  CutManager* cuts_;
  SolutionHandler* handler_;
  RandomGenerator* random_;
  SolverSolution solution_;
  bool feasible_ = true;
  double bound_ = -std::numeric_limits<double>::infinity();
  double relaxationValue_ = -std::numeric_limits<double>::infinity();
  std::uint16_t status_ = kSolverStatusFail;
  std::int64_t iterations_ = 0;
  std::int64_t linearSolves_ = 0;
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
