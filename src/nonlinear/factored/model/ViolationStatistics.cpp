// Violation statistics of a point over a factored model: every row and
// relation in the fixed kind order, then the bounds and the integrality of
// each variable.
#include "nonlinear/factored/model/ViolationStatistics.h"

#include <cmath>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"

namespace vorlan {

namespace violation_statistics {

// Raises `largest` to v when v is larger or NaN; a NaN largest stays.
void raiseKeepingNaN(double& largest, double v) noexcept {
  // Once NaN, the maximum stays NaN: the values 1, NaN, 5 end in NaN, not 5. A plain comparison
  // with NaN is false, so without these tests the bad value would vanish.
  if (std::isnan(largest)) return;
  if (std::isnan(v) || v > largest) largest = v;
}

// max(0, r) with a NaN kept.
double positivePart(double r) noexcept { return std::isnan(r) || r > 0.0 ? r : 0.0; }

// An equality is violated by any deviation from 0, so the magnitude of the row's value counts on
// either side.
template <class Rows>
void addEqualityRows(Rows& rows, const std::vector<double>& point, ViolationStatistics& statistics) {
  for (auto& row : rows) statistics.addConstraintViolation(std::fabs(row.evaluate(point)), row.violationScale(point));
}

template <class Rows>
void addInequalityRows(Rows& rows, const std::vector<double>& point, ViolationStatistics& statistics) {
  for (auto& row : rows) statistics.addConstraintViolation(positivePart(row.evaluate(point)), row.violationScale(point));
}

}  // namespace violation_statistics

// Every violation passes through here, whatever its source, which makes the two sums and
// maxViolation cover rows, relations, bounds and integrality alike.
void ViolationStatistics::addMeasure(double v) noexcept {
  sumViolation += v;
  sumSquaredViolation += v * v;
  violation_statistics::raiseKeepingNaN(maxViolation, v);
}

// Counts the row against the plain and the scaled tolerance separately. With tolerance 1e-6, scale
// 1000 and v = 1e-4, the plain count rises but the scaled one does not, its limit being 1e-3. A
// NaN fails both tests and shows in the maxima and sums instead.
void ViolationStatistics::addConstraintViolation(double v, double scale) noexcept {
  addMeasure(v);
  violation_statistics::raiseKeepingNaN(maxConstraintViolation, v);
  if (v > tolerance * scale) ++nbScaledConstraintViolations;
  if (v > tolerance) ++nbConstraintViolations;
}

void ViolationStatistics::addRelationViolation(double v, double scale) noexcept {
  addMeasure(v);
  violation_statistics::raiseKeepingNaN(maxRelationViolation, v);
  if (v > tolerance * scale) ++nbScaledRelationViolations;
  if (v > tolerance) ++nbRelationViolations;
}

void FactoredModel::addConstraintViolations(const std::vector<double>& point, ViolationStatistics& statistics) {
  violation_statistics::addEqualityRows(linearEqs, point, statistics);
  violation_statistics::addInequalityRows(linearIneqs, point, statistics);
  // Each relation's evaluate returns its residual, whose magnitude is its
  // violation, and fills the caches the search reads afterwards; its
  // violationScale is max(1, |value of its result variable|).
  visitRelationKinds([&](auto& relations) {
    for (auto& relation : relations) {
      statistics.addRelationViolation(std::fabs(relation.evaluate(point)), relation.violationScale(point));
    }
  });
  violation_statistics::addEqualityRows(quadraticEqs, point, statistics);
  violation_statistics::addInequalityRows(quadraticIneqs, point, statistics);
}

// Measures the point, which needs an entry for each variable. Evaluating the relations refills
// their caches, so the call is not const.
ViolationStatistics FactoredModel::computeViolationStats(const std::vector<double>& point) {
  ViolationStatistics statistics;
  // The tolerance must be set before any violation is added, because the counters compare against
  // it at once.
  statistics.tolerance = parameters->epsilonFeas;
  addConstraintViolations(point, statistics);
  for (std::uint64_t i = 0; i < nbVariables; ++i) {
    const double x = point[i];
    // Bound excesses enter the sums and maxViolation and have no counter of their own.
    statistics.addMeasure(violation_statistics::positivePart(domain.lowerBounds[i] - x));
    statistics.addMeasure(violation_statistics::positivePart(x - domain.upperBounds[i]));
    if (!domain.integer[i]) continue;
    // Distance to the nearest integer, at most 0.5 for finite x: 2.7 gives floor(3.2) = 3 and thus
    // 0.3.
    const double f = std::fabs(std::floor(x + 0.5) - x);
    statistics.addMeasure(f);
    if (f > statistics.tolerance) ++statistics.nbIntegralityViolations;
  }
  // The total uses the counts against the plain tolerance; the scaled counts stay separate.
  statistics.nbViolations =
      statistics.nbIntegralityViolations + statistics.nbRelationViolations + statistics.nbConstraintViolations;
  violation_statistics::raiseKeepingNaN(statistics.maxViolation, statistics.maxRelationViolation);
  violation_statistics::raiseKeepingNaN(statistics.maxViolation, statistics.maxConstraintViolation);
  return statistics;
}

}  // namespace vorlan
