// Small quadratic models and builders shared by the engine's method tests.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {
namespace ipm_test_models {

inline SparseTripletMatrix triplets(std::vector<std::int32_t> rows, std::vector<std::int32_t> cols,
                                    std::vector<double> values) {
  SparseTripletMatrix m;
  m.rows = std::move(rows);
  m.cols = std::move(cols);
  m.values = std::move(values);
  return m;
}

// Q = diag(1, 2, 3), c = (1, -1, 0.5); rows x0 + x1 + x2 = 1 and
// x0 - x2 <= 2; x0 in [-1, 2], x1 >= 0.5, x2 <= 3: five slacks.
inline IpmPresolvedQPModel threeVariableModel() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  return IpmPresolvedQPModel(triplets({0, 1, 2}, {0, 1, 2}, {1.0, 2.0, 3.0}), {1.0, -1.0, 0.5}, 0.0,
                             triplets({0, 0, 0, 1, 1}, {0, 1, 2, 0, 2}, {1.0, 1.0, 1.0, 1.0, -1.0}), {1.0, 2.0}, 1, 1,
                             {-1.0, 0.5, -kInf}, {2.0, kInf, 3.0});
}

// A zero direction shaped after the model.
inline IpmSearchDirection directionOf(const IpmPresolvedModel& model) {
  return IpmSearchDirection(model.nbVariables(), model.nbEqualities(), model.nbInequalities(), model.nbLowerBounded(),
                            model.nbUpperBounded());
}

}  // namespace ipm_test_models
}  // namespace vorlan
