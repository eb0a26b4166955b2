/*
 * Sets up the relaxation from the model's objective and variable bounds and counts its rows from
 * the current sizes of the model's and its own lists, so a count is outdated once one of them
 * changes.
 */
#include "nonlinear/minlp/ConvexRelaxation.h"

#include "nonlinear/factored/FactoredModel.h"

namespace vorlan {

ConvexRelaxation::ConvexRelaxation(FactoredModel& model, NlpParameters& parameters, bool linearOnly,
                                   CutManager* cutManager)
    : linearOnly(linearOnly),
      model(&model),
      parameters(&parameters),
      objective(model.objective, model.domain.lowerBounds, model.domain.upperBounds),
      convexifier(parameters, model.nbVariables, model.domain.lowerBounds, model.domain.upperBounds),
      linear(&parameters),
      cutManager(cutManager) {
  convexifier.resize();
}

ConvexRelaxation::~ConvexRelaxation() = default;

// Adds to counter instead of setting it, so the caller chooses the starting value.
void ConvexRelaxation::countInequalities(std::uint64_t& counter) const noexcept {
  counter += model->linearIneqs.size() + model->unaryRelations.size() + linearRelaxationSize() +
             oddPowerOver.size() + oddPowerUnder.size() + productRelaxations.size() + quadraticRelaxations.size() +
             cutRows.size();
}

// Equalities are added here and the rest by countInequalities: from counter 0, 2 equalities and 3
// inequalities give 5.
void ConvexRelaxation::countRows(std::uint64_t& counter) const noexcept {
  counter += model->linearEqs.size();
  countInequalities(counter);
}

}  // namespace vorlan
