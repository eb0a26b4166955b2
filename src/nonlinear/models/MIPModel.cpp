/*
 * Passes the first nbVariables() entries of a start vector to the facade, one per column, all with
 * status Nonbasic; further entries are ignored.
 */
#include "nonlinear/models/MIPModel.h"

#include <cassert>

#include "algorithms/mipsolver/MipSolver.h"

namespace vorlan {

void MIPModel::setStart(const std::vector<double>& values, mipsolver::MipSolver& facade) {
  const std::int32_t n = nbVariables();
  assert(values.size() >= static_cast<std::size_t>(n) && "a start holds one value per variable");
  for (std::int32_t j = 0; j < n; ++j) {
    facade.setVariableStart(j, values[static_cast<std::size_t>(j)], mipsolver::BasisStatus::Nonbasic);
  }
}

}  // namespace vorlan
