// The exception types of the LP/MIP facade: MipSolverException (a numeric
// code and a message) for every failure but one, MipLibraryFailure for a
// failed internal check of CLP or CBC.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "core/Errors.h"

namespace vorlan::mipsolver {

// Thrown by every operation of MipSolver. The code says what happened. The
// message is a sentence for an unexpected end of MipSolver::Optimize, for
// values CLP or CBC cannot take, start indices outside the model, a second
// concurrent MipSolver::Optimize and running out of memory; it is empty
// otherwise.
// Limits and interruptions of MipSolver::Optimize are thrown after the run's
// results were read back, so a caller that catches them still finds them.
class MipSolverException : public std::exception {
public:
  static constexpr std::int32_t kUnknownOutcome = 4;  // the solver could not tell how the run ended
  static constexpr std::int32_t kTimeLimit = 30;
  static constexpr std::int32_t kObjectiveBound = 31;
  static constexpr std::int32_t kInterrupted = 32;       // a stop was requested
  static constexpr std::int32_t kFailure = 33;           // bad index or argument, refusal, bad state
  static constexpr std::int32_t kLpIterationLimit = 35;  // iteration limit on a model without integer columns
  static constexpr std::int32_t kMipLimit = 38;  // node, solution or iteration limit with integer columns
  static constexpr std::int32_t kObjectiveTarget = 41;

  explicit MipSolverException(std::int32_t code, std::string message = {})
      : code_(code), message_(std::move(message)) {}

  std::int32_t code() const noexcept { return code_; }
  const char* what() const noexcept override { return message_.c_str(); }

private:
  std::int32_t code_;
  std::string message_;
};

// Thrown by the facade when CLP or CBC failed one of its internal checks
// during the operation: the message names the library's file, line,
// function and failed condition. Not a MipSolverException: the callers'
// handlers of refusals and limits let it pass, so that it ends the task
// that runs the facade (the solve goes on with the other tasks).
class MipLibraryFailure final : public DependencyFailure {
public:
  using DependencyFailure::DependencyFailure;
};

}  // namespace vorlan::mipsolver
