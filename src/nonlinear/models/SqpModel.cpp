/*
 * Default implementations of the SLEQP model interface, built only on the bounds, evaluations and
 * row starts a concrete model supplies.
 */
#include "nonlinear/models/SqpModel.h"

#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/models/IpmModel.h"

namespace vorlan {

std::optional<double> SqpModel::fixedValue(std::int32_t j, double tolerance) const {
  const auto k = static_cast<std::size_t>(j);
  return fixedBoundValue(lowerBounds()[k], upperBounds()[k], tolerance);
}

void SqpModel::evaluate(const IpmDecisionsVector& x, IpmVector* constraintsOut, double* objectiveOut) {
  objectiveValue(x, objectiveOut);
  constraintValues(x, constraintsOut);
}

std::int64_t SqpModel::jacobianRowStart(std::int32_t i) const {
  return jacobianRowStarts()[static_cast<std::size_t>(i)];
}

std::int64_t SqpModel::jacobianRowEnd(std::int32_t i) const {
  // Row i ends where row i + 1 starts; the extra final entry serves the last row.
  return jacobianRowStarts()[static_cast<std::size_t>(i) + 1];
}

}  // namespace vorlan
