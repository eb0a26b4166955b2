#include "scheduling/SchedulingEnvironment.h"

#include <memory>

#include "scheduling/engine/SModel.h"
#include "scheduling/engine/SSolution.h"
#include "solver/BCorvane.h"
#include "solver/BParameters.h"
#include "solver/ParameterHandles.h"
#include "solver/EngineRegistry.h"

namespace vorlan {

SchedulingEnvironment::TaskModel::TaskModel() = default;
SchedulingEnvironment::TaskModel::~TaskModel() = default;
SchedulingEnvironment::TaskModel::TaskModel(TaskModel&&) noexcept = default;
SchedulingEnvironment::TaskModel& SchedulingEnvironment::TaskModel::operator=(TaskModel&&) noexcept = default;

SchedulingEnvironment::SchedulingEnvironment(BCorvane& solver) : solver_(solver), dualBounds_(solver.model()) {
  dualBounds_.resetToInfinity();
  dualBounds_.setInfeasibility(0);
}

SchedulingEnvironment::~SchedulingEnvironment() = default;

BModel& SchedulingEnvironment::model() const noexcept { return solver_.model(); }

const BParameters& SchedulingEnvironment::parameters() const noexcept { return solver_.parameters(); }

// Filled in as the engine grows: until then the environment applies to no
// model.
void SchedulingEnvironment::preprocess(ModelPreprocessor&, ActionProgress&) { status_ = Disabled; }
void SchedulingEnvironment::createTasks(std::vector<std::unique_ptr<SolverTask>>&, ActionProgress&, std::uint32_t,
                                        std::uint32_t) {}
void SchedulingEnvironment::report() {}
bool SchedulingEnvironment::isEnabled() const { return parameters().get(param::scheduling) > 0; }
bool SchedulingEnvironment::isForced() const { return parameters().get(param::scheduling) == 2; }

std::vector<NodeKind> SchedulingEnvironment::intervalValueKinds() {
  std::vector<NodeKind> kinds;
  for (std::uint32_t k = 0; k <= kMaxNodeKind; ++k) {
    const auto nodeKind = static_cast<NodeKind>(k);
    if (nodeValueTypeOf(nodeKind) == NodeValueType::Interval) kinds.push_back(nodeKind);
  }
  return kinds;
}

SchedulingEnvironment::ConversionExclusions SchedulingEnvironment::conversionExclusions() const {
  const BParameters& p = parameters();
  const std::vector<NodeKind> intervals = intervalValueKinds();
  const std::vector<NodeKind> collections{kind::kSet, kind::kList};
  ConversionExclusions lists;
  if (!p.get(param::schedulingConvertIntervalStart)) lists.intervalStart = intervals;
  if (!p.get(param::schedulingConvertIntervalEnd)) lists.intervalEnd = intervals;
  if (!p.get(param::schedulingConvertIntervalLength)) lists.intervalLength = intervals;
  if (!p.get(param::schedulingConvertIntervalPresence)) lists.intervalPresence = intervals;
  if (!p.get(param::schedulingConvertContains)) lists.contains = collections;
  if (!p.get(param::schedulingConvertCount)) lists.count = collections;
  return lists;
}
void SchedulingEnvironment::addConversionActions(Preprocessor&) {}
bool SchedulingEnvironment::detect(Preprocessor&) { return false; }
bool SchedulingEnvironment::buildTaskModel(Preprocessor&, SCondenser&, bool) { return false; }
std::uint32_t SchedulingEnvironment::plannedTaskCount() const { return 1; }

void registerSchedulingEnvironment() {
  registerEnvironmentFactory(Engine::Scheduling,
                             [](BCorvane& solver) { return std::make_unique<SchedulingEnvironment>(solver); });
}

}  // namespace vorlan
