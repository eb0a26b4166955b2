// Sends the dual bounds a MIP solver proves to the factored model its
// model was built from (FactoredModel::notifyObjectiveLowerBound), which
// hands them to its dual callbacks. Only the solver's dual-bound events
// reach it: an incumbent value never becomes a bound here. Registers with
// the solver on construction and removes itself in its destructor.
#pragma once

#include "nonlinear/solvers/AbstractSolver.h"

namespace vorlan {

class FactoredModel;

// The new-bound behaviour of the solver bound callbacks: a proven bound of
// a solver goes to the model's dual callbacks (nothing for a null model).
void forwardProvenBound(FactoredModel* model, double bound);

class MipBoundCallback final : public AbstractSolverNewDualBoundCallback, public virtual AbstractSolverCallback {
public:
  // A null model drops the bounds.
  MipBoundCallback(FactoredModel* model, AbstractSolver& solver);
  ~MipBoundCallback() override;
  MipBoundCallback(const MipBoundCallback&) = delete;
  MipBoundCallback& operator=(const MipBoundCallback&) = delete;

  void onNewDualBound(double bound) override;

private:
  FactoredModel* model_;
  AbstractSolver* solver_;
};

}  // namespace vorlan
