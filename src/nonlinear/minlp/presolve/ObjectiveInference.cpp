// The objective-bound propagation of the presolve and its progress rule.
#include "nonlinear/minlp/presolve/ObjectiveInference.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "nonlinear/factored/DomainMeasures.h"
#include "nonlinear/factored/FactoredModel.h"
#include "nonlinear/minlp/FBBTStructure.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace objective_inference {

// The share of |lower bound| + 1 by which a run must raise the objective
// lower bound to count (computed as 1 - 0.95, slightly above 0.05).
constexpr double kObjectiveGain = 1.0 - 0.95;

}  // namespace objective_inference

void ObjectiveInference::apply(Presolver& presolver, int) {
  FactoredModel& model = presolver.model;
  if (model.objective.nbLinear + model.objective.nbQuadratic == 0) return;
  presolver.refreshIndexes();
  FactoredDomain& domain = model.domain;
  FBBTStructure& fbbt = *model.fbbt;
  const double before = domain.objectiveLowerBound;
  const double volume = logVolume(domain.lowerBounds, domain.upperBounds);
  const std::uint64_t tightenings = fbbt.tightenings;
  fbbt.runWithObjectiveBounds(before, model.minTrackedValue());
  reductions += fbbt.tightenings - tightenings;
  const double after = domain.objectiveLowerBound;
  const double volumeAfter = logVolume(domain.lowerBounds, domain.upperBounds);
  const bool raised = after - before > (std::fabs(before) + 1.0) * objective_inference::kObjectiveGain;
  if (!raised && volumeAfter >= volume - std::numbers::ln2) reductions = 0;
}

}  // namespace vorlan
