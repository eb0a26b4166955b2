/*
 * Copies the domain's objective bounds and consistency flag at construction, so later changes to
 * the domain leave the start values untouched.
 */
#include "nonlinear/minlp/ProbingStructure.h"

#include "nonlinear/factored/FactoredModel.h"

namespace vorlan {

ProbingStructure::ProbingStructure(FactoredModel& model)
    : startObjectiveLowerBound(model.domain.objectiveLowerBound),
      startObjectiveUpperBound(model.domain.objectiveUpperBound),
      startConsistent(model.domain.consistent),
      model_(&model) {}

}  // namespace vorlan
