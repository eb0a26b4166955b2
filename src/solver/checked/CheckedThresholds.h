// The checked operations on objective thresholds: a target value per entry
// of the objective list, read by the solver as a stopping rule.
//
// Checks in order: optimizer-null; the state (reads Paused or Stopped,
// writes Stopped); the index check with the word "Objective" over the
// objective list; the type rule: the integer pair serves boolean and integer
// objectives, the double pair double objectives, else BuilderError "Cannot
// use this method. Expression of type <type> but <accepted types> was
// expected.". A refused call stores nothing. The model keeps the thresholds
// (BModel::setIntObjectiveThreshold and the rest).
#pragma once

#include <cstdint>

namespace vorlan {

class BSolver;

// The threshold set with the setter of the same pair, else the infinity of
// the objective's direction: -9223372036854775807 or 9223372036854775807,
// minus or plus infinity.
std::int64_t apiCheckedIntObjectiveThreshold(const BSolver* optimizer, std::int32_t position);
double apiCheckedDoubleObjectiveThreshold(const BSolver* optimizer, std::int32_t position);
// Stored as a boolean threshold for 0 and 1, an integer one otherwise.
void apiCheckedSetIntObjectiveThreshold(BSolver* optimizer, std::int32_t position, std::int64_t value);
// After the type rule, NaN fails with BuilderError "Cannot use NaN (Not a
// Number) as objective bound."; the infinities are accepted.
void apiCheckedSetDoubleObjectiveThreshold(BSolver* optimizer, std::int32_t position, double value);

}  // namespace vorlan
