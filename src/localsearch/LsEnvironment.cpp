#include "localsearch/LsEnvironment.h"

#include <memory>

#include "solver/EngineRegistry.h"

namespace vorlan {

void registerLsEnvironment() {
  registerEnvironmentFactory(Engine::Ls, [](BCorvane&) { return std::make_unique<LsEnvironment>(); });
}

}  // namespace vorlan
