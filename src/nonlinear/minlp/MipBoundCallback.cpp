#include "nonlinear/minlp/MipBoundCallback.h"

#include "nonlinear/factored/FactoredModel.h"

namespace vorlan {

MipBoundCallback::MipBoundCallback(FactoredModel* model, AbstractSolver& solver) : model_(model), solver_(&solver) {
  solver_->addCallback(this);
}

MipBoundCallback::~MipBoundCallback() { solver_->removeCallback(this); }

void MipBoundCallback::onNewDualBound(double bound) {
  if (model_ != nullptr) model_->notifyObjectiveLowerBound(bound);
}

}  // namespace vorlan
