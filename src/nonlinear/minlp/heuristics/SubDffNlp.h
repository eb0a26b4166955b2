// SubDffNlp: for models whose integer variables are all booleans. The
// binaries of the factored model are fixed one after the other to their
// rounded relaxation values with propagation (a dive), the boolean values
// reached are checked by interval propagation on the DFF, the model as the
// user stated it, and the DFF with those booleans fixed is then solved as a
// continuous nonlinear program by the interior point; its point goes to the
// solution callbacks as a DFF point. Off by default; it runs at the root and
// periodically in the tree.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"

namespace vorlan {

class DffBoundPropagator;

// g(x) = max(x - floor(x + 1e-6), ceil(x - 1e-6) - x): about 0 for values
// within 1e-6 of an integer, 0.5 at one half, near 1 just off an integer.
double binaryOrderKey(double x) noexcept;

class SubDffNlp final : public PrimalHeuristic {
public:
  // `diving` and `relaxationSolver` are the branch and bound's relaxation
  // and solver, which the dive re-solves; `handler` maps the factored point
  // to the DFF variables. All borrowed.
  SubDffNlp(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random, MinlpStatistics& statistics,
            DivingRelaxation& diving, AbstractSolver& relaxationSolver, SolutionHandler& handler);
  ~SubDffNlp() override;

  // "minlpSubDffNlp", no integer variable other than booleans in the
  // factored model and in the DFF.
  bool isEnabled() override;
  bool reportsFactoredSolution() const override { return false; }
  bool run() override;
  double* bestValueStatistic() override;

  // Variable a before b: integers first, then by increasing
  // binaryOrderKey of the start values, then the smaller index.
  bool binaryOrderBefore(std::uint64_t a, std::uint64_t b) const;
  bool fixBooleansInDff();
  bool solveNlp();
  // The stop request of the searched model.
  bool stopPredicate();

  SolutionHandler* handler;
  std::unique_ptr<DffBoundPropagator> intervals;  // over the heuristic's DFF
  std::unique_ptr<LightDff> dffCopy;              // receives the propagated bounds
  std::unique_ptr<DffSolution> dffCopySolution;
};

}  // namespace vorlan
