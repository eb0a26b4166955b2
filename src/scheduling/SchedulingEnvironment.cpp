#include "scheduling/SchedulingEnvironment.h"

#include <memory>

#include "solver/EngineRegistry.h"

namespace vorlan {

void registerSchedulingEnvironment() {
  registerEnvironmentFactory(Engine::Scheduling, [](BCorvane&) { return std::make_unique<SchedulingEnvironment>(); });
}

}  // namespace vorlan
