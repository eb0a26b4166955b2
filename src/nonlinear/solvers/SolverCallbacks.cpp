/*
 * Carries stop requests from a Stoppable into a solver, and log lines from a solver to a Traceable
 * or from an engine's Traceable back to a solver. The tick callbacks act only when the solver
 * calls onTick(), and they stop it through requestStop(). Registration uses the solver pointer
 * without a null test, while a null stoppable or traceable turns the callback into a no-op.
 */
#include "nonlinear/solvers/SolverCallbacks.h"

#include "nonlinear/hooks/Stoppable.h"

namespace vorlan {

SolverStoppingCallback::SolverStoppingCallback(AbstractSolver* solver, Stoppable* stoppable)
    : solver_(solver), stoppable_(stoppable) {
  solver_->addCallback(this);
}

SolverStoppingCallback::~SolverStoppingCallback() { solver_->removeCallback(this); }

void SolverStoppingCallback::onTick() {
  if (stoppable_ != nullptr && stoppable_->checkStop()) solver_->requestStop();
}

SolverTickLimitCallback::SolverTickLimitCallback(AbstractSolver* solver, Stoppable* stoppable,
                                                 std::int64_t tickLimit)
    : solver_(solver), stoppable_(stoppable), tickLimit_(tickLimit) {
  solver_->addCallback(this);
}

SolverTickLimitCallback::~SolverTickLimitCallback() { solver_->removeCallback(this); }

// With a limit of 3, ticks one to three pass and the fourth (4 > 3) requests the stop. The count
// is not reset between runs.
void SolverTickLimitCallback::onTick() {
  if (stoppable_ == nullptr) return;
  ++tickCount_;
  // The stoppable is asked at every tick, also past the limit.
  if (stoppable_->checkStop() || tickCount_ > tickLimit_) solver_->requestStop();
}

SolverLoggingCallback::SolverLoggingCallback(AbstractSolver* solver, Traceable* traceable)
    : solver_(solver), traceable_(traceable) {
  solver_->addCallback(this);
}

SolverLoggingCallback::~SolverLoggingCallback() { solver_->removeCallback(this); }

void SolverLoggingCallback::log(const std::string& line) {
  if (traceable_ != nullptr) traceable_->trace(line);
}

void SolverLoggingCallback::log(const char* line) {
  if (traceable_ != nullptr) traceable_->trace(line);
}

void SolverWrapperLoggingCallback::trace(const std::string& text) {
  if (solver_ != nullptr) solver_->log(text.c_str());
}

void SolverWrapperLoggingCallback::trace(const char* text) {
  if (solver_ != nullptr) solver_->log(text);
}

}  // namespace vorlan
