// The evaluators through which the nonlinear engines call a user's external
// function: one for its value and one for its gradient, each checking what
// the host code returns.
//
// A DffExternalFunction captures the model's function data (not owned: the
// model outlives every DFF built from it), its NaN-allowed flag and the
// bounds declared for its values. Two layers:
//
//  - evaluateValue / evaluateGradient are the checked calls. They throw
//    BuilderError when the host breaks its contract (a NaN it may not
//    return, a value outside its bounds, a gradient of the wrong length),
//    InterruptionError when the host requested an interruption, and let
//    whatever the host code itself throws pass.
//  - guardedValue / guardedGradient are what the DFF stores and the
//    evaluator calls. They never let a failure unwind through the
//    evaluator: any failure but an interruption makes the point undefined
//    (a NaN value; a gradient of NaN entries, so that no derivative is
//    silently wrong), counts it in the calling thread's failure record and
//    traces its message on the "nlp" channel at level 1. The guarded
//    gradient first evaluates the value: at a point where the function is
//    undefined (a NaN, allowed or not) the gradient is NaN too. An
//    interruption still ends the solve: InterruptionError passes.
//
// Every call builds its own argument list and output array, so one object
// serves several threads at once as long as the host function does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/BNativeFunctionData.h"

namespace vorlan {

struct PNode;

// What the guarded evaluators of the calling thread caught so far.
struct ExternalFunctionFailures {
  std::uint64_t count = 0;
  std::string lastMessage;
};

// The calling thread's record; reset it by assigning {}.
ExternalFunctionFailures& externalFunctionFailures() noexcept;

class DffExternalFunction {
public:
  // Requires a function; lower > upper stands for bounds that hold no value.
  DffExternalFunction(const BExternalFunctionData<double>* function, bool nanAllowed, double lower, double upper)
      : function_(function), nanAllowed_(nanAllowed), lower_(lower), upper_(upper) {}

  // The evaluators of an external node: a node of kind external whose sub
  // value type is float, whose data set is the double native data set of a
  // double external function with a gradient callback. Nothing otherwise.
  static std::optional<DffExternalFunction> fromNode(PNode node);

  // The function's value at `arguments`. Throws BuilderError "External
  // function returned NaN when it wasn't allowed." or "External function
  // returned a value that wasn't within its bounds."; a NaN that is allowed
  // is returned without the bound test.
  double evaluateValue(std::span<const double> arguments) const;
  // Writes the gradient at `arguments` into `out`, resized to the number of
  // arguments. Throws BuilderError "Output size provided for gradient of
  // function <name> is invalid: <n> was expected but <m> was provided." when
  // the host fills another number of entries (`out` is left as it was), or
  // InterruptionError with the host's message and data.
  void evaluateGradient(std::span<const double> arguments, std::vector<double>& out) const;

  // evaluateValue, a failure giving NaN (see above).
  double guardedValue(std::span<const double> arguments) const;
  // evaluateValue, then evaluateGradient unless the value is NaN; a NaN
  // value or a failure fills `out` with NaN. Returns whether the gradient is
  // defined.
  bool guardedGradient(std::span<const double> arguments, std::vector<double>& out) const;

  const BExternalFunctionData<double>* function() const noexcept { return function_; }
  bool nanAllowed() const noexcept { return nanAllowed_; }
  double lower() const noexcept { return lower_; }
  double upper() const noexcept { return upper_; }
  // The name the model gives the function's expression.
  std::string name() const;

private:
  const BExternalFunctionData<double>* function_;  // not owned
  bool nanAllowed_;
  double lower_;
  double upper_;
};

}  // namespace vorlan
