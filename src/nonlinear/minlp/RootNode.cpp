#include "nonlinear/minlp/RootNode.h"

#include "nonlinear/factored/FactoredModel.h"

namespace vorlan {

RootNode::RootNode(FactoredModel& model, ConvexRelaxation& relaxation, AbstractSolver& solver,
                   SolutionHandler* handler, RandomGenerator* random)
    : model_(&model), relaxation_(&relaxation), solver_(&solver), handler_(handler), random_(random) {}

RootNode::~RootNode() = default;

void RootNode::solve() { runSolver(false); }
void RootNode::secondPass() { runSolver(true); }
void RootNode::primalHeuristics() {}
void RootNode::runSolver(bool) {}

RootBoundCallback::RootBoundCallback(FactoredModel* model, AbstractSolver& solver) : model_(model), solver_(&solver) {
  solver_->addCallback(this);
}

RootBoundCallback::~RootBoundCallback() { solver_->removeCallback(this); }

void RootBoundCallback::onNewDualBound(double bound) {
  if (model_ != nullptr) model_->notifyObjectiveLowerBound(bound);
}

}  // namespace vorlan
