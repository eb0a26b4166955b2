#include "api/CheckedOptimizers.h"

#include <type_traits>

#include "api/EngineRegistration.h"
#include "api/HostCallbacks.h"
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

void apiCheckedDeleteOptimizer(BSolver* optimizer) { deleteWithHostFunctions(optimizer); }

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
