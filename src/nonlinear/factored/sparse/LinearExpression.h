// An affine form over numbered variables: sum of (variable, coefficient)
// terms plus a constant, the usual source of a new linear row. Terms keep
// the order in which they were added and may repeat a variable.
#pragma once

#include <cstdint>
#include <vector>

#include "nonlinear/factored/sparse/QuadraticExpression.h"

namespace vorlan {

struct LinearExpression {
  using Term = QuadraticExpression::LinearTerm;

  std::vector<Term> terms;
  double constant = 0.0;
};

}  // namespace vorlan
