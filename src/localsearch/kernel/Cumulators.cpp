#include "localsearch/kernel/Cumulators.h"

#include <cmath>

#include "presolve/Interval.h"

namespace vorlan {

bool isCompensationUnstable(double value, double error, double totalError) noexcept {
  if (!std::isfinite(value)) return true;
  if (totalError == 0) return false;
  const double lo = nextDown(error - totalError) + value;
  const double hi = nextUp(totalError + error) + value;
  return !(lo == hi);  // a NaN on either side counts as a difference
}

}  // namespace vorlan
