// The form a model must have for the black-box optimizer: one external
// function with surrogate modeling enabled, called exactly once on one or
// more bool, float or int decisions; no list, set or interval expression
// anywhere; and around the call only `at` with a constant index directly on
// the call, and comparisons that are constraints of the model.
//
// The check is strict on purpose: a model that uses a surrogate-enabled
// function in any other way is refused when it is closed rather than left
// to engines that would call the expensive function freely.
#pragma once

namespace vorlan {

class BModel;

// Scans the closed model's expressions in index order and throws
// BuilderError with the message of the first rule that fails:
//   "Surrogate modeling feature is not currently compatible with operator "
//       + name                      a list, set, interval or optionalInterval
//   "Operator " + name + " containing the call must be directly
//       constrained."               a comparison of the call that is no
//                                   constraint
//   "Operator " + at + " can only be used directly on the call."
//   "The index of the " + at + " operator used on the call must be a
//       constant value."
//   "Operator of type " + name + " cannot currently contains a call."
//                                   any other operator over the call
//   "Only bool, float and integer variables are accepted as function call
//       arguments when surrogate modeling is enabled"
//   "At least one decision must be passed to the function's call"
// and after the scan
//   "The model should have exactly one external function with surrogate
//       modeling"
//   "External function with surrogate modeling should be called exactly
//       once"
// `name` is the operator's registered name. Returns normally when the model
// passes.
void checkSurrogateModel(const BModel& model);

}  // namespace vorlan
