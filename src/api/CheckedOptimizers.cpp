#include "api/CheckedOptimizers.h"

#include <cstdlib>
#include <memory>
#include <type_traits>
#include <utility>

#include "api/EngineRegistration.h"
#include "api/ErrorGuard.h"
#include "api/HostCallbacks.h"
#include "core/Errors.h"
#include "core/ConfigFile.h"
#include "model/BModel.h"
#include "remote/CloudSettings.h"
#include "remote/MessageChannel.h"
#include "solver/messaging/BRemoteSolver.h"
#include "solver/local/BCorvane.h"
#include "solver/checked/ApiChecks.h"

namespace vorlan {

static_assert(std::is_same_v<VnModelCallback, ModelListenerCallbacks::Callback>);

namespace {

// The configuration named by VORLAN_CONFIG, or none when the variable is
// unset or empty. A file that cannot be read is the caller's failure: the
// host asked for that configuration, so no optimizer is made without it.
std::unique_ptr<ConfigFile> loadConfiguration() {
  const char* path = std::getenv("VORLAN_CONFIG");
  if (path == nullptr || *path == '\0') return nullptr;
  auto configuration = std::make_unique<ConfigFile>();
  configuration->loadFile(path);
  return configuration;
}

}  // namespace

BSolver* apiCheckedCreateOptimizer() {
  registerEngines();
  std::unique_ptr<ConfigFile> configuration = loadConfiguration();
  if (configuration != nullptr && isRemoteConfigured(*configuration)) {
    return createRemoteSolver(std::move(configuration), makeSessionMaker(&classifyException)).release();
  }
  return new BCorvane(std::move(configuration));
}

void apiCheckedDeleteOptimizer(BSolver* optimizer) {
  // From a callback or the log writer the solver is still inside the call
  // that runs them, and would resume in freed memory.
  if (optimizer != nullptr && optimizer->insideOwnCall()) {
    throw ApiError("Cannot delete the optimizer while it is running or inside one of its own callbacks.");
  }
  deleteWithHostFunctions(optimizer);
}

void apiCheckedSetModelListener(BSolver* optimizer, const VnModelListener* listener, void* userData) {
  checkOptimizer(optimizer);
  ModelListenerCallbacks callbacks;
  if (listener != nullptr) {
    callbacks.expressionCreated = listener->expression_created;
    callbacks.constraintAdded = listener->constraint_added;
    callbacks.constraintRemoved = listener->constraint_removed;
    callbacks.objectiveAdded = listener->objective_added;
    callbacks.objectiveRemoved = listener->objective_removed;
  }
  callbacks.userData = userData;
  optimizer->model().setListener(callbacks);
}

}  // namespace vorlan
