#include "nonlinear/NlpEnvironment.h"

#include <memory>

#include "solver/EngineRegistry.h"

namespace vorlan {

void registerNlpEnvironment() {
  registerEnvironmentFactory(Engine::Nlp, [](BCorvane&) { return std::make_unique<NlpEnvironment>(); });
}

}  // namespace vorlan
