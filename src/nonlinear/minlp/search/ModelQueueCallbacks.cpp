/*
 * Passes the questions, bounds, trace lines and incumbents of a factored model or solution handler
 * on to the objective queue. The links keep no values of their own, so an answer is the queue's at
 * the moment of the call. The model and handler links register their raw this pointer, so such an
 * object must stay at its address until its destructor takes it off the list.
 */
#include "nonlinear/minlp/search/ModelQueueCallbacks.h"

#include "nonlinear/minlp/search/MinlpSolverQueue.h"

namespace vorlan {

PrimalCallback::PrimalCallback(FactoredModel& model, MinlpSolverQueue& queue) : model_(&model), queue_(&queue) {
  model_->primalCallbacks.push_back(this);
}

PrimalCallback::~PrimalCallback() { model_->removePrimalCallback(this); }

double PrimalCallback::bestPrimalValue() { return queue_->bestValue(); }

DualCallback::DualCallback(FactoredModel& model, MinlpSolverQueue& queue) : model_(&model), queue_(&queue) {
  model_->dualCallbacks.push_back(this);
}

DualCallback::~DualCallback() { model_->removeDualCallback(this); }

double DualCallback::objectiveCutoff() { return queue_->cutoff(); }

void DualCallback::onObjectiveLowerBound(double bound) { queue_->updateBound(bound); }

LoggingCallback::LoggingCallback(Traceable& owner, MinlpSolverQueue& queue)
    : Traceable::Callback(&owner), queue_(&queue) {}

void LoggingCallback::trace(const std::string& text) { queue_->trace(text); }

void LoggingCallback::trace(const char* text) { queue_->trace(text); }

SolutionHandlerCallback::SolutionHandlerCallback(SolutionHandler& handler, MinlpSolverQueue& queue)
    : handler_(&handler), queue_(&queue) {
  handler_->addCallback(this);
}

SolutionHandlerCallback::~SolutionHandlerCallback() { handler_->removeCallback(this); }

double SolutionHandlerCallback::bestValue() { return queue_->bestValue(); }

bool SolutionHandlerCallback::hasPrimal() { return queue_->hasPrimal(); }

void SolutionHandlerCallback::bestObjectiveValues(std::vector<double>& values) {
  queue_->bestObjectiveValues(&values);
}

void SolutionHandlerCallback::onNewIncumbent() { queue_->onNewIncumbent(); }

void SolutionHandlerCallback::requestSolution(double x, std::optional<std::vector<double>>* out) {
  // With a null out the queue is not asked, so its callbacks do no work for an answer nobody
  // receives; otherwise the queue writes straight into the caller's optional.
  if (out != nullptr) queue_->requestSolution(x, *out);
}

}  // namespace vorlan
