/*
 * Supplies the shared parts of interior-point models: the rule for when two bounds fix a variable,
 * and default methods that work through a subclass's bound vectors and evaluation methods.
 */
#include "nonlinear/models/IpmModel.h"

#include <cmath>

#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/ipm/IpmVector.h"

namespace vorlan {

std::optional<double> fixedBoundValue(double lower, double upper, double tolerance) {
  if (lower == upper) return lower;
  // The equality test above comes first, so equal bounds return the exact bound whatever the
  // tolerance.
  if (relativeAbsDifference(lower, upper) > tolerance) return std::nullopt;
  const double midpoint = (lower + upper) / 2;
  // A free variable, [-inf, +inf], has no midpoint: it is not fixed.
  if (std::isnan(midpoint)) return std::nullopt;
  return midpoint;
}

std::optional<double> IpmModel::fixedValue(std::int32_t j, double tolerance) const {
  const auto k = static_cast<std::size_t>(j);
  return fixedBoundValue(lowerBounds()[k], upperBounds()[k], tolerance);
}

void IpmModel::evaluate(const IpmDecisionsVector& x, IpmMultipliersVector* constraintsOut, double* objectiveOut) {
  objectiveValue(x, objectiveOut);
  constraintValues(x, constraintsOut);
}

// Positions come from out's own block starts, so out must be laid out for this model's rows. For
// bounds [1, 4] and x_j = 3 the entries are -2 and -1, both negative inside the range.
void IpmModel::writeBoundRows(const IpmDecisionsVector& x, IpmMultipliersVector& out) const {
  const auto n = static_cast<std::size_t>(nbVariables());
  const std::vector<double>& lower = lowerBounds();
  const std::vector<double>& upper = upperBounds();
  const std::uint64_t lowerRow = out.lowerStart();
  const std::uint64_t upperRow = out.upperStart();
  for (std::size_t j = 0; j < n; ++j) {
    out[lowerRow + j] = lower[j] - x[j];
    out[upperRow + j] = x[j] - upper[j];
  }
}

}  // namespace vorlan
