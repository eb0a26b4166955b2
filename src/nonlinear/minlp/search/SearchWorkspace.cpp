/*
 * Resizes and clears the search's per-variable arrays for the model's current variable count, so
 * reset() has to run again after that count changes.
 */
#include "nonlinear/minlp/search/SearchWorkspace.h"

#include <algorithm>

#include "nonlinear/factored/model/FactoredModel.h"

namespace vorlan {

SearchWorkspace::SearchWorkspace(FactoredModel& model, FBBTStructure& fbbt) : model_(&model), fbbt_(&fbbt) {}

void SearchWorkspace::reset() {
  const std::uint64_t n = model_->nbVariables;
  lowerWork.assign(n, 0.0);
  upperWork.assign(n, 0.0);
  scores.assign(n, 0.0);
  batchSize = std::max<std::uint64_t>(1, n / 20);
  candidates.clear();
}

}  // namespace vorlan
