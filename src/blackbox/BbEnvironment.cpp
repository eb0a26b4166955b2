#include "blackbox/BbEnvironment.h"

#include <memory>

#include "solver/EngineRegistry.h"

namespace vorlan {

void registerBbEnvironment() {
  registerEnvironmentFactory(Engine::Bb, [](BCorvane&) { return std::make_unique<BbEnvironment>(); });
}

}  // namespace vorlan
