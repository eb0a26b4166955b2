// The objective-bound propagation of the presolve and its progress rule.
#include "nonlinear/minlp/presolve/tightening/ObjectiveInference.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/factored/model/DomainMeasures.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace objective_inference {

// The share of |lower bound| + 1 by which a run must raise the objective
// lower bound to count (computed as 1 - 0.95, slightly above 0.05).
constexpr double kObjectiveGain = 1.0 - 0.95;

// Points the engine's statistics at `record` for a scope when it has none.
class StatisticsScope {
public:
  StatisticsScope(FBBTStructure& fbbt, MinlpStatistics& record) noexcept
      : fbbt_(fbbt), saved_(fbbt.statistics) {
    if (saved_ == nullptr) fbbt.statistics = &record;
  }
  ~StatisticsScope() { fbbt_.statistics = saved_; }
  StatisticsScope(const StatisticsScope&) = delete;
  StatisticsScope& operator=(const StatisticsScope&) = delete;

private:
  FBBTStructure& fbbt_;
  MinlpStatistics* saved_;
};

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
  {
    // The run's time and work go to the presolve's statistics unless the
    // engine reports to a record of its own.
    objective_inference::StatisticsScope scope(fbbt, presolver.statistics);
    fbbt.runWithObjectiveBounds(before, model.minTrackedValue());
  }
  reductions += fbbt.tightenings - tightenings;
  const double after = domain.objectiveLowerBound;
  const double volumeAfter = logVolume(domain.lowerBounds, domain.upperBounds);
  const bool raised = after - before > (std::fabs(before) + 1.0) * objective_inference::kObjectiveGain;
  if (!raised && volumeAfter >= volume - std::numbers::ln2) reductions = 0;
}

}  // namespace vorlan
