/*
 * Ties a solver to the search that runs it for the lifetime of one object: the constructor
 * registers it and the destructor removes it, so the solver must outlive it. Stop requests travel
 * from the owner to the solver on each tick, while points, log lines and solution requests travel
 * the other way. With a null target, points and solution requests are dropped.
 */
#include "nonlinear/solvers/DualSolverCallback.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "nonlinear/hooks/Stoppable.h"
#include "nonlinear/hooks/Traceable.h"
#include "nonlinear/minlp/FactoredPointChecker.h"
#include "nonlinear/models/AbstractModel.h"

namespace vorlan {

DualSolverCallback::DualSolverCallback(Stoppable* stopOwner, Traceable* traceOwner, AbstractSolver* solver,
                                       FactoredPointChecker* target)
    : stopOwner_(stopOwner), traceOwner_(traceOwner), solver_(solver), target_(target) {
  solver_->addCallback(this);
}

DualSolverCallback::~DualSolverCallback() { solver_->removeCallback(this); }

void DualSolverCallback::onTick() {
  if (stopOwner_->checkStop()) solver_->requestStop();
}

void DualSolverCallback::onFactoredSolution(std::int32_t count, const double* values) {
  if (target_ == nullptr) return;
  const AbstractModel* model = solver_->model();
  const std::vector<double>& lower = model->lowerBounds();
  const std::vector<double>& upper = model->upperBounds();
  // The buffer is reused from point to point, so clampedPoint() shows the latest one. The model
  // may have more columns than the point, but not fewer.
  clampedPoint_.resize(static_cast<std::size_t>(count));
  assert(lower.size() >= clampedPoint_.size() && upper.size() >= clampedPoint_.size());
  for (std::size_t k = 0; k < clampedPoint_.size(); ++k) {
    // With bounds 0 and 5, a value of 7 becomes 5 and a value of -2 becomes 0.
    const double l = lower[k];
    const double u = upper[k];
    const double x = values[k];
    // std::min and std::max would let a NaN through or drop it depending on
    // the argument order.
    clampedPoint_[k] = std::isnan(l) || std::isnan(u) || std::isnan(x) ? std::numeric_limits<double>::quiet_NaN()
                                                                      : std::max(l, std::min(u, x));
  }
  target_->tryPoint(clampedPoint_);
}

void DualSolverCallback::log(const std::string& line) {
  if (traceOwner_->traceLevel() != 0) traceOwner_->trace(line);
}

void DualSolverCallback::log(const char* line) {
  // The level is tested first, so no string is built while tracing is off.
  if (traceOwner_->traceLevel() != 0) traceOwner_->trace(std::string(line));
}

void DualSolverCallback::onSolutionRequest(double value, SolutionRequest& request) {
  if (target_ == nullptr) return;
  // All providers share one request and the loop does not end at the first answer, so a later
  // provider can write over an earlier one's values.
  for (AbstractSolverSolutionRequestCallback* provider : target_->solutionProviders()) {
    provider->onSolutionRequest(value, request);
  }
}

}  // namespace vorlan
