// The generic callbacks between a solver and the hooks of the objects that
// run it or that it runs. Each registers itself with its solver when built
// and removes itself when destroyed; the solver must outlive it.
#pragma once

#include <cstdint>
#include <string>

#include "nonlinear/hooks/Traceable.h"
#include "nonlinear/solvers/AbstractSolver.h"

namespace vorlan {

class Stoppable;

// Stops the solver when the stoppable (if any) says stop.
class SolverStoppingCallback final : public AbstractSolverTickCallback {
public:
  SolverStoppingCallback(AbstractSolver* solver, Stoppable* stoppable);
  ~SolverStoppingCallback() override;
  SolverStoppingCallback(const SolverStoppingCallback&) = delete;
  SolverStoppingCallback& operator=(const SolverStoppingCallback&) = delete;

  void onTick() override;

private:
  AbstractSolver* solver_;
  Stoppable* stoppable_;
};

// Stops the solver when the stoppable says stop or after more than
// tickLimit ticks. Without a stoppable it neither counts nor stops.
class SolverTickLimitCallback final : public AbstractSolverTickCallback {
public:
  SolverTickLimitCallback(AbstractSolver* solver, Stoppable* stoppable, std::int64_t tickLimit);
  ~SolverTickLimitCallback() override;
  SolverTickLimitCallback(const SolverTickLimitCallback&) = delete;
  SolverTickLimitCallback& operator=(const SolverTickLimitCallback&) = delete;

  void onTick() override;
  std::int64_t tickCount() const noexcept { return tickCount_; }

private:
  AbstractSolver* solver_;
  Stoppable* stoppable_;
  std::int64_t tickLimit_;
  std::int64_t tickCount_ = 0;
};

// Hands the solver's log lines, in the same form, to a Traceable (which
// passes them to its own callbacks); without one the lines are dropped.
class SolverLoggingCallback final : public AbstractSolverLoggingCallback {
public:
  SolverLoggingCallback(AbstractSolver* solver, Traceable* traceable);
  ~SolverLoggingCallback() override;
  SolverLoggingCallback(const SolverLoggingCallback&) = delete;
  SolverLoggingCallback& operator=(const SolverLoggingCallback&) = delete;

  void log(const std::string& line) override;
  void log(const char* line) override;

private:
  AbstractSolver* solver_;
  Traceable* traceable_;
};

// The other direction: the lines an engine traces go, as character arrays,
// to the log() of the solver wrapper that runs it, and so to the wrapper's
// logging callbacks. A null solver drops them.
class SolverWrapperLoggingCallback : public Traceable::Callback {
public:
  SolverWrapperLoggingCallback(Traceable* owner, AbstractSolver* solver)
      : Traceable::Callback(owner), solver_(solver) {}

  void trace(const std::string& text) override;
  void trace(const char* text) override;

private:
  AbstractSolver* solver_;
};

// The three engine wrappers share the body.
using SLEQPLoggingCallback = SolverWrapperLoggingCallback;
using NLPIpmLoggingCallback = SolverWrapperLoggingCallback;
using NLPALLoggingCallback = SolverWrapperLoggingCallback;

}  // namespace vorlan
