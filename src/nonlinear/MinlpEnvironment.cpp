#include "nonlinear/MinlpEnvironment.h"

#include <memory>

#include "solver/EngineRegistry.h"

namespace vorlan {

void registerMinlpEnvironment() {
  registerEnvironmentFactory(Engine::Minlp, [](BCorvane&) { return std::make_unique<MinlpEnvironment>(); });
}

}  // namespace vorlan
