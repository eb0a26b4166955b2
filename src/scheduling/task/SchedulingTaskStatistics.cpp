// The statistics a scheduling task publishes: a snapshot of its engine
// model's counts taken when the task is built, and the live iteration count
// of its search.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "scheduling/SchedulingEnvironment.h"
#include "scheduling/engine/SFloatVar.h"
#include "scheduling/engine/SIntegerVar.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/engine/SModelStatistics.h"
#include "scheduling/task/SchedulingSearchTask.h"
#include "solver/BCorvane.h"
#include "solver/BFunctionalAttributes.h"

namespace vorlan {

namespace schedulingtaskstatistics {

// One object of every variable of the model with its kind: the number of
// constant variables and of proxy (view) variables, integer and float.
struct VariableKindCounts {
  std::uint32_t constants = 0;
  std::uint32_t proxies = 0;
};

void countVariableKind(const SObject& object, VariableKindCounts& counts) {
  if (object.category() != SCategory::Variable) return;
  const auto& var = static_cast<const SVar&>(object);
  if (var.type() == SVarType::Integer) {
    const SIntegerKind kind = static_cast<const SIntegerVar&>(var).kind();
    if (kind == SIntegerKind::Constant) ++counts.constants;
    if (kind == SIntegerKind::View) ++counts.proxies;
  } else if (var.type() == SVarType::Float) {
    const SFloatKind kind = static_cast<const SFloatVar&>(var).kind();
    if (kind == SFloatKind::Constant) ++counts.constants;
    if (kind == SFloatKind::View) ++counts.proxies;
  }
}

VariableKindCounts countVariableKinds(const SModel& model) {
  VariableKindCounts counts;
  for (const auto& object : model.objects) countVariableKind(*object, counts);
  for (const auto& object : model.staticObjects) countVariableKind(*object, counts);
  return counts;
}

}  // namespace schedulingtaskstatistics

void SchedulingSearchTask::registerStatistics() {
  statistics_ = std::make_unique<BFunctionalAttributes>(&environment_.solver());
  SModelStatistics record = model_.computeStatistics();
  // The census counts these variables once per listing they appear in;
  // what is published is the number of variables.
  const schedulingtaskstatistics::VariableKindCounts kinds = schedulingtaskstatistics::countVariableKinds(model_);
  record.constantVariables = kinds.constants;
  record.proxyVariables = kinds.proxies;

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
