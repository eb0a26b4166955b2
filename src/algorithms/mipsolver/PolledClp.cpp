#include "algorithms/mipsolver/PolledClp.h"

#include <ClpSimplex.hpp>
#include <CoinWarmStartBasis.hpp>

#include <memory>

#include "algorithms/mipsolver/RunContext.h"

namespace vorlan::mipsolver {

OsiSolverInterface* PolledClp::clone(bool copyData) const {
  return copyData ? new PolledClp(*this) : new PolledClp(*context_);
}

void PolledClp::initialSolve() {
  if (!abandonedByStop()) OsiClpSolverInterface::initialSolve();
}

void PolledClp::resolve() {
  if (!abandonedByStop()) OsiClpSolverInterface::resolve();
}

bool PolledClp::abandonedByStop() {
  PollState polls;
  if (!pollRunNow(*context_, polls)) return false;
  keepShapedBasis();
  getModelPtr()->setProblemStatus(4);
  return true;
}

void PolledClp::keepShapedBasis() {
  const int columns = getNumCols();
  const int rows = getNumRows();
  const std::unique_ptr<CoinWarmStart> current(getWarmStart());
  const auto* basis = dynamic_cast<const CoinWarmStartBasis*>(current.get());
  if (basis != nullptr && basis->getNumStructural() == columns && basis->getNumArtificial() == rows) return;
  CoinWarmStartBasis slack;
  slack.setSize(columns, rows);
  const double* lower = getColLower();
  const double* upper = getColUpper();
  const double infinity = getInfinity();
  for (int j = 0; j < columns; ++j) {
    if (lower[j] > -infinity) {
      slack.setStructStatus(j, CoinWarmStartBasis::atLowerBound);
    } else if (upper[j] < infinity) {
      slack.setStructStatus(j, CoinWarmStartBasis::atUpperBound);
    } else {
      slack.setStructStatus(j, CoinWarmStartBasis::isFree);
    }
  }
  for (int i = 0; i < rows; ++i) slack.setArtifStatus(i, CoinWarmStartBasis::basic);
  setWarmStart(&slack);
}

}  // namespace vorlan::mipsolver
