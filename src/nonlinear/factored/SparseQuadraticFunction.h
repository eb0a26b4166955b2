// A sparse quadratic function over the factored model's variables:
// constant + sum of linear terms + sum of quadratic terms
// coefficient * x_first * x_second, with the list of the distinct
// variables it reads.
#pragma once

#include <cstdint>
#include <vector>

#include "nonlinear/factored/QuadraticExpression.h"

namespace vorlan {

class SparseQuadraticFunction {
public:
  // The same term records as a quadratic form's.
  using LinearTerm = QuadraticExpression::LinearTerm;
  using QuadraticTerm = QuadraticExpression::QuadraticTerm;

  // Quadratic terms per variable: their count over the variable count, 0
  // for a function without variables.
  double termDensity() const noexcept {
    if (variables.empty()) return 0.0;
    return static_cast<double>(static_cast<std::uint64_t>(quadraticTerms.size())) /
           static_cast<double>(static_cast<std::uint64_t>(variables.size()));
  }

  double constant = 0.0;
  std::vector<LinearTerm> linearTerms;
  std::vector<QuadraticTerm> quadraticTerms;
  std::vector<std::uint64_t> variables;  // the distinct variables read
};

}  // namespace vorlan
