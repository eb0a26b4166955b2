/*
 * Hands the lexicographic factory a list holding just the given evaluator, or an empty list when
 * that pointer is null.
 */
#include <memory>
#include <utility>
#include <vector>

#include "scheduling/search/SSelector.h"

namespace vorlan::scheduling {

std::unique_ptr<SSelector> createSimuSelector(SModel& /*model*/, SEvaluatorPtr evaluator) {
  std::vector<SEvaluatorPtr> evaluators;
  if (evaluator) evaluators.push_back(std::move(evaluator));
  return createLexicoSelector(std::move(evaluators));
}

}  // namespace vorlan::scheduling
