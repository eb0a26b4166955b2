/*
 * Builds the shared inference context and passes its listeners the notice of an engine that gave
 * up.
 */
#include "presolve/bounds/FailabilityContext.h"

#include "presolve/bounds/FailabilityEngines.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagLevels.h"

namespace vorlan {

namespace {

IfDescendantLists buildIfDescendants(PDag& dag) {
  // The levels serve this build only; the lists keep node indices and no reference to them.
  PDagLevels levels(dag);
  levels.computeLevels();
  levels.buildLevelIndex();
  return IfDescendantLists(dag, levels);
}

}  // namespace

FailabilityContext::FailabilityContext(PDag& dag)
    : dag_(dag), atGraph_(dag), ifDescendants_(buildIfDescendants(dag)) {}

void notifyInferenceIncomplete(FailabilityContext& inference) {
  auto& listeners = inference.failabilityListeners();
  for (std::size_t k = 0; k < listeners.size(); ++k) listeners[k]->onInferenceIncomplete();
}

}  // namespace vorlan
