/*
 * Evaluates the relaxed objective at a point and leaves the row residuals in penaltyValues, where
 * the gradient code later reads them.
 */
#include "nonlinear/minlp/ObjectivePenaltyRecord.h"

#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/relaxations/SparseQuadraticRelaxation.h"

namespace vorlan {

CompensatedPair ObjectivePenaltyRecord::valueWithPenalty(const std::vector<double>& point) {
  penaltyValues.resize(penaltyRows.size());
  CompensatedPair penalty;
  for (std::size_t r = 0; r < penaltyRows.size(); ++r) {
    const double value = penaltyRows[r]->SparseLinearFunction::evaluate(point);
    penaltyValues[r] = value;
    addCompensated(penalty, rho * value * value);
  }
  const CompensatedPair terms = relaxation->termPair(point);
  // (terms.sum, terms.error) + (penalty.sum, penalty.error): two-sums of
  // the high and of the low parts, renormalised twice.
  const double s = terms.sum + penalty.sum;
  // sz is the part of penalty.sum that reached s, and se is what rounding lost: 1e16 + 1 gives s =
  // 1e16, sz = 0, se = 1.
  const double sz = s - terms.sum;
  const double se = (terms.sum - (s - sz)) + (penalty.sum - sz);
  const double t = terms.error + penalty.error;
  const double tz = t - terms.error;
  const double te = (terms.error - (t - tz)) + (penalty.error - tz);
  double hi = s;
  double lo = se + t;
  double head = hi + lo;
  lo = lo - (head - hi);
  hi = head;
  // te goes in only after the first renormalisation, so a second one is needed before returning.
  lo += te;
  head = hi + lo;
  lo = lo - (head - hi);
  return {head, lo};
}

}  // namespace vorlan
