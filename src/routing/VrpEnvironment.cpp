#include "routing/VrpEnvironment.h"

#include <memory>

#include "solver/EngineRegistry.h"

namespace vorlan {

void registerVrpEnvironment() {
  registerEnvironmentFactory(Engine::Vrp, [](BCorvane&) { return std::make_unique<VrpEnvironment>(); });
}

}  // namespace vorlan
