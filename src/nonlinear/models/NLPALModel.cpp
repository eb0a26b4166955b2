#include "nonlinear/models/NLPALModel.h"

#include "nonlinear/NlpParameters.h"

namespace vorlan {

void NLPALModel::initRecords() {
  const double tolerance = params_->epsilonFeas;
  const double boundTolerance = params_->epsilonFeasBnd;
  const std::int32_t mE = nbEqualities();
  const std::int32_t mI = nbInequalities();
  const std::int32_t n = nbVariables();
  records_.reserve(records_.size() + static_cast<std::size_t>(mE) + static_cast<std::size_t>(mI) +
                   (boundsAsRows_ ? 2 * static_cast<std::size_t>(n) : 0));
  AlConstraintRecord row;
  row.active = true;
  row.tolerance = tolerance;
  for (std::int32_t i = 0; i < mE; ++i) records_.push_back(row);
  row.isInequality = true;
  for (std::int32_t i = 0; i < mI; ++i) records_.push_back(row);
  if (!boundsAsRows_) return;
  // lower_j - x_j <= 0 and x_j - upper_j <= 0 for every variable j.
  AlConstraintRecord bound = row;
  bound.dropCurvatureAtZero = true;
  bound.tolerance = boundTolerance;
  for (std::int32_t j = 0; j < 2 * n; ++j) records_.push_back(bound);
}

}  // namespace vorlan
