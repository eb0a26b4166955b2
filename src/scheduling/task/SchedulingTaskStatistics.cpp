// The statistics a scheduling task publishes: a snapshot of its engine
// model's counts taken when the task is built, and the live iteration count
// of its search.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "scheduling/SchedulingEnvironment.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/model/SModelStatistics.h"
#include "scheduling/task/SchedulingSearchTask.h"
#include "solver/local/BCorvane.h"
#include "solver/attributes/BFunctionalAttributes.h"

namespace vorlan {

void SchedulingSearchTask::registerStatistics() {
  statistics_ = std::make_unique<BFunctionalAttributes>(&environment_.solver());
  // The census counts every object once: "constantVars" and "proxyVars"
  // are numbers of variables.
  const SModelStatistics record = model_.computeStatistics();

  FunctionalAttributeRegistrar modelGroup(*statistics_, "model");
  const std::string stem = statisticsPrefix() + ".model.";
  for (const auto& [key, value] : publishedStatistics(record)) {
    const auto widened = static_cast<std::int64_t>(static_cast<std::uint64_t>(value));
    modelGroup.define<std::int64_t>(stem + key, [widened] { return widened; });
  }
  const bool overConstrained = environment_.overConstrained();
  modelGroup.define<bool>(stem + "overConstrained", [overConstrained] { return overConstrained; });
  const auto lifted = static_cast<std::int64_t>(environment_.liftedCount());
  modelGroup.define<std::int64_t>(stem + "liftedNodes", [lifted] { return lifted; });

  FunctionalAttributeRegistrar solverGroup(*statistics_, "solver");
  solverGroup.define<std::int64_t>(statisticsPrefix() + ".solver.nbIterations",
                                   [this] { return iterations_.load(std::memory_order_relaxed); });
}

}  // namespace vorlan
