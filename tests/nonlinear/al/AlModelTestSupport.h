// Helpers of the tests of the augmented Lagrangian's smooth models.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nonlinear/al/AlSmoothModel.h"

namespace vorlan::al_model_test_support {

// The weighted Lagrangian's gradient w0 grad f + sum w_k grad c_k at x from
// the model's gradients, each read after the objective's value at x as the
// solver reads them.
inline std::vector<double> lagrangianGradient(AlSmoothModel& m, const std::vector<double>& x, double w0,
                                              const std::vector<double>& w) {
  std::vector<double> g(x.size(), 0.0);
  m.objectiveValue(x.data());
  m.objectiveGradientAt(x.data(), g.data());
  for (double& v : g) v *= w0;
  AlSmoothModel::SparseRow row;
  for (std::size_t k = 0; k < w.size(); ++k) {
    m.constraintGradientAt(static_cast<std::int32_t>(k), x.data(), row);
    for (const auto& [j, a] : row) g[static_cast<std::size_t>(j)] += w[k] * a;
  }
  return g;
}

}  // namespace vorlan::al_model_test_support
