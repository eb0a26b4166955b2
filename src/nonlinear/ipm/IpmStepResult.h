// The outcome of one step computation of a solve method: the trial point
// it proposes, its status code and the residual of the linear solves.
#pragma once

#include <cstdint>
#include <limits>

#include "nonlinear/ipm/IpmVector.h"

namespace vorlan {

struct IpmStepResult {
  // The point the step leads to (values and block sizes).
  IpmIterate iterate;
  // 0 success, 1 stopped, 2 failure (the codes of the KKT systems).
  std::int32_t status = 0;
  // Relative residual of the last linear solve; +inf when none was made.
  double residual = std::numeric_limits<double>::infinity();
};

}  // namespace vorlan
