#include "api/CheckedOptimizers.h"

#include <type_traits>

#include "api/EngineRegistration.h"
#include "api/HostCallbacks.h"
#include "core/Errors.h"
#include "model/BModel.h"
#include "solver/BCorvane.h"
#include "solver/checked/ApiChecks.h"

namespace vorlan {

static_assert(std::is_same_v<VnModelCallback, ModelListenerCallbacks::Callback>);

BSolver* apiCheckedCreateOptimizer() {
  // The library reads no configuration, so remote solving is never
  // configured and every optimizer solves locally, with the registry's
  // defaults.
  registerEngines();
  return new BCorvane();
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
