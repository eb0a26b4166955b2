// The dispatch of the scheduled primal heuristics: makes the heuristic of
// a schedule entry over what the caller holds (the factored model, the
// relaxation and its solver, the solution handler), runs it from the
// caller's start point, and traces at trace level 3 which heuristic ran
// with what outcome. Every point a heuristic finds goes through the
// handler, whose check on the DFF decides what is published.
#pragma once

#include <cstdint>
#include <memory>

#include "nonlinear/minlp/heuristics/HeuristicSchedule.h"
#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"

namespace vorlan {

class ConvexRelaxation;

// What a heuristic run borrows. The relaxation and the solver may be null
// (before the branch and bound), and so may the generator: the run then
// draws from a generator of its own.
struct HeuristicSources {
  FactoredModel* model = nullptr;
  ConvexRelaxation* relaxation = nullptr;
  AbstractSolver* solver = nullptr;
  SolutionHandler* handler = nullptr;
  RandomGenerator* random = nullptr;
  // The propagation work (ticks) earlier runs of the same heuristic spent
  // on the same model, which the run's budget counts and to which it adds
  // its own; null where each run has a budget of its own.
  std::uint64_t* spentTicks = nullptr;
};

// The diving view of the branch and bound's relaxation: the bounds of its
// solver-side model and its update at a point.
class ConvexRelaxationDiving final : public DivingRelaxation {
public:
  ConvexRelaxationDiving(ConvexRelaxation& relaxation, AbstractSolver& solver) noexcept
      : relaxation_(&relaxation), solver_(&solver) {}
  const std::vector<double>& lowerBounds() const override;
  const std::vector<double>& upperBounds() const override;
  void updateAtPoint(const std::vector<double>& point) override;
  // The relaxation offers no reduced-cost fixing of its own: the domain is
  // left as the fixings' propagation made it.
  void tightenByReducedCosts(const SolverSolution& solution) override;

private:
  ConvexRelaxation* relaxation_;
  AbstractSolver* solver_;
};

// The callback the scheduled heuristics report through. Before a point
// goes to the handler it is checked on the DFF as the handler will see it
// (mapped back through the presolve, clamped and rounded): a point that
// breaks a constraint by more than "epsilonFeas" in relative terms is
// rejected here, even where the constraint's own comparison scale would
// let it pass, since a heuristic point that undercuts a row can beat the
// true optimum and then keep every exact point out.
class CheckedSolutionCallback final : public PrimalHeuristicSolutionCallback {
public:
  CheckedSolutionCallback(PrimalHeuristic& heuristic, SolutionHandler& handler)
      : PrimalHeuristicSolutionCallback(heuristic, handler) {}
  void onFactoredSolution(const std::vector<double>& values, double* objective, ViolationStatistics* statistics,
                          double* dffObjective, std::uint64_t* violations) override;
  void onDffSolution(const std::vector<double>& values, double* dffObjective, std::uint64_t* violations) override;
  // Whether the DFF point of variable values `y` (clamped and rounded
  // already) passes the check above.
  bool passesCheck(const std::vector<double>& y) const;

  std::uint64_t nbRejected = 0;  // points kept from the handler
};

// The heuristic of `kind` over the sources; null when this library has no
// such heuristic yet or when a source it needs is missing. `diving` is the
// relaxation view the diving heuristics re-solve through.
std::unique_ptr<PrimalHeuristic> makePrimalHeuristic(HeuristicKind kind, const HeuristicSources& sources,
                                                     RandomGenerator& random, DivingRelaxation* diving);

// Runs the heuristic of `kind` from `start` (nothing when it is disabled)
// and traces "<place> heuristic <name> : <outcome>". False when there is
// no such heuristic to run; the caller then traces the skip.
bool runScheduledHeuristic(HeuristicKind kind, const HeuristicSources& sources, const SolverSolution& start,
                           const char* place);

}  // namespace vorlan
