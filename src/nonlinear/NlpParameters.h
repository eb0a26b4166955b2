// Tolerances and limits of the nonlinear engines, handed to every model,
// evaluator and solver wrapper they build. The record grows with the
// engines; each field keeps the default of its registry parameter.
#pragma once

#include <cstdint>

namespace vorlan {

struct NlpParameters {
  // Largest distance of an integer decision's value from its rounding.
  double epsilonFeas = 1e-6;
  // Violation tolerance of variable bounds presented as rows.
  double epsilonFeasBnd = 1e-8;
  // Relative gap under which an objective counts as optimal.
  double gapLimit = 1e-4;
  // Terms all quadratic forms of a quadratization may hold at once.
  std::uint64_t quadratizatorMaxTermsInMem = 50000000;
  // Largest linear part of an operand whose outer product is formed.
  std::uint64_t quadratizatorMaxDenseProd = 7000;
};

}  // namespace vorlan
