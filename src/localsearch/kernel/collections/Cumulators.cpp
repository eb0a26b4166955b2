/*
 * Decides when a compensated value needs refolding, and turns the counts of logical folds into
 * violation amounts.
 */
#include "localsearch/kernel/collections/Cumulators.h"

#include <cmath>

#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/scalar/NodeValue.h"
#include "presolve/Interval.h"

namespace vorlan {

bool isCompensationUnstable(double value, double error, double totalError) noexcept {
  if (!std::isfinite(value)) return true;
  if (totalError == 0) return false;
  // With value 1 and error 0, a totalError of 1e-20 leaves both sums at 1 (stable), while 1e-15
  // separates them.
  const double lo = nextDown(error - totalError) + value;
  const double hi = nextUp(totalError + error) + value;
  return !(lo == hi);  // a NaN on either side counts as a difference
}

double logicalAndViolation(const KernelDag& kernel, NodeIndex node, double x, const AndCumulator& c) noexcept {
  if (!isIntegerScalar(kernel, node)) return 0;
  if (std::isnan(x)) return scalarViolation(kernel, node, x);
  if (kernel.maxBound[node] == 0) return x == 1 ? 1 : 0;
  // When x is c.value(), an undefined term has already returned above, so three false terms give
  // 3.
  if (kernel.minBound[node] == 1) return static_cast<double>(c.falseCount() + c.undefinedCount());
  return 0;
}

double logicalOrViolation(const KernelDag& kernel, NodeIndex node, double x, const OrCumulator& c) noexcept {
  if (!isIntegerScalar(kernel, node)) return 0;
  if (std::isnan(x)) return scalarViolation(kernel, node, x);
  if (kernel.minBound[node] == 1) return x == 0 ? 1 : 0;
  // The amount grows with the terms that must change: two true terms give 2, not 1.
  if (kernel.maxBound[node] == 0) return static_cast<double>(c.trueCount() + c.undefinedCount());
  return 0;
}

}  // namespace vorlan
