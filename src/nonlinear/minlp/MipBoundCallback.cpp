/*
 * Ties the registration with the solver to the object's lifetime and hands every bound on
 * unchanged; the destructor still calls the solver, so the solver must outlive the callback.
 */
#include "nonlinear/minlp/MipBoundCallback.h"

#include "nonlinear/factored/model/FactoredModel.h"

namespace vorlan {

MipBoundCallback::MipBoundCallback(FactoredModel* model, AbstractSolver& solver) : model_(model), solver_(&solver) {
  solver_->addCallback(this);
}

MipBoundCallback::~MipBoundCallback() { solver_->removeCallback(this); }

void forwardProvenBound(FactoredModel* model, double bound) {
  if (model != nullptr) model->notifyObjectiveLowerBound(bound);
}

void MipBoundCallback::onNewDualBound(double bound) { forwardProvenBound(model_, bound); }

}  // namespace vorlan
