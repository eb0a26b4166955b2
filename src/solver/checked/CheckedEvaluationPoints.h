// The checked operations on the evaluation points of external functions: a
// point records one known evaluation, the argument values and the value the
// function returns for them (model/BNativeFunctionData.h).
//
// Function-level operations name the function by the index of its
// externalFunction expression: after the optimizer-null and state checks the
// expression must exist and be an external function with host data, else
// ApiError "Cannot use this method. The expression is not a
// externalFunction.". Point-level operations take the point itself; their
// state checks apply to the point's owner and are skipped when it has none.
// Reads are refused only while the owner is Running; writes need it in
// Modeling with an open model, or Stopped. A position outside the point's
// arguments fails the position check (BuilderError); a return value or an
// argument of another kind is refused with ApiError. Every check runs before
// anything changes.
#pragma once

#include <cstdint>

namespace vorlan {

class BArray;
class BEvaluationPoint;
class BSolver;

// --- function level ---
// optimizer-null, Modeling-or-Stopped, the function; a new point of the
// function's return kind, with zero values, empty arrays and no argument.
// It stays valid while the function's data lives.
BEvaluationPoint* apiCheckedCreateEvaluationPoint(BSolver* optimizer, std::int32_t expression);
// optimizer-null, not-Running, the function; the number of its points.
std::int32_t apiCheckedEvaluationPointCount(const BSolver* optimizer, std::int32_t expression);
// optimizer-null, not-Running, the function, then the index check with the
// word "Evaluation point" over its points, in creation order.
BEvaluationPoint* apiCheckedEvaluationPoint(BSolver* optimizer, std::int32_t expression, std::int32_t index);

// --- return value: "point" not null, then the owner's state, then the kind
// of the function ---
// The public type code of the return kind: 2 integer, 4 double, 8 arrays.
std::int32_t apiCheckedEvaluationPointReturnType(const BEvaluationPoint* point);
// Integer points.
std::int64_t apiCheckedEvaluationPointIntReturnValue(const BEvaluationPoint* point);
// Double points.
double apiCheckedEvaluationPointDoubleReturnValue(const BEvaluationPoint* point);
// Array points: the stored return array itself (the double array of a
// double-array point, the integer array otherwise), modifiable by the host.
BArray* apiCheckedEvaluationPointArrayReturnValue(BEvaluationPoint* point);
void apiCheckedSetEvaluationPointIntReturnValue(BEvaluationPoint* point, std::int64_t value);
void apiCheckedSetEvaluationPointDoubleReturnValue(BEvaluationPoint* point, double value);
// "retValues" not null (after the state check, whatever the count); the
// array becomes values[0 .. count - 1], empty for a count of 0 or less.
void apiCheckedSetEvaluationPointIntArrayReturnValue(BEvaluationPoint* point, const std::int64_t* values,
                                                     std::int32_t count);
void apiCheckedSetEvaluationPointDoubleArrayReturnValue(BEvaluationPoint* point, const double* values,
                                                        std::int32_t count);

// --- arguments: "point" not null, the owner's state, then the position ---
std::int32_t apiCheckedEvaluationPointArgumentCount(const BEvaluationPoint* point);
// The public type code of the argument: 1 boolean, 2 integer, 4 double.
std::int32_t apiCheckedEvaluationPointArgumentType(const BEvaluationPoint* point, std::int32_t position);
// A boolean or integer argument.
std::int64_t apiCheckedEvaluationPointIntArgument(const BEvaluationPoint* point, std::int32_t position);
// A double argument.
double apiCheckedEvaluationPointDoubleArgument(const BEvaluationPoint* point, std::int32_t position);
// Appends, or replaces, a boolean (0 and 1) or integer argument.
void apiCheckedAddEvaluationPointIntArgument(BEvaluationPoint* point, std::int64_t value);
void apiCheckedSetEvaluationPointIntArgument(BEvaluationPoint* point, std::int32_t position, std::int64_t value);
// Appends, or replaces, a double argument.
void apiCheckedAddEvaluationPointDoubleArgument(BEvaluationPoint* point, double value);
void apiCheckedSetEvaluationPointDoubleArgument(BEvaluationPoint* point, std::int32_t position, double value);

}  // namespace vorlan
