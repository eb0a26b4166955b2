/*
 * Gives host code guarded access to the evaluation points of external functions. Function-level
 * calls check the optimizer and its state, then resolve an expression index to the function's host
 * data through functionOf. Point-level calls pass through readable or writable, which pick the
 * state check by whether the call reads or changes the point. Checks on position and kind follow
 * where a call has them, and the typed access to the point comes last. Nothing is kept here
 * between calls: the points belong to the function's data, and callers hold plain pointers to
 * them.
 */
#include "solver/checked/CheckedEvaluationPoints.h"

#include <string>

#include "solver/checked/ApiChecks.h"
#include "core/Errors.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"
#include "solver/BSolver.h"

namespace vorlan {

namespace {

constexpr const char* kPoint = "point";
constexpr const char* kReturnValues = "retValues";
constexpr const char* kNotIntegerReturn =
    "Cannot use this method. The function associated to this evaluation point does not return integer values.";
constexpr const char* kNotDoubleReturn =
    "Cannot use this method. The function associated to this evaluation point does not return double values.";
constexpr const char* kNotArrayReturn =
    "Cannot use this method. The function associated to this evaluation point does not return array values.";
constexpr const char* kNotIntArrayReturn =
    "Cannot use this method. The function associated to this evaluation point does not return integer arrays.";
constexpr const char* kNotDoubleArrayReturn =
    "Cannot use this method. The function associated to this evaluation point does not return double arrays.";
constexpr const char* kNotIntegerArgument = "Cannot use this method. The argument is not an integer.";
constexpr const char* kNotDoubleArgument = "Cannot use this method. The argument is not a double.";

// The host data of external function `expression`, after the existence
// check. Only an externalFunction without operands holds a data pointer.
BNativeFunctionData& functionOf(const BSolver& optimizer, std::int32_t expression) {
  // Must come before the cast below: the index is signed, and -1 cast to unsigned would become
  // 4294967295 and be used to look up the model.
  checkExpressionExists(optimizer, expression);
  const BModel& model = optimizer.model();
  const auto e = static_cast<std::uint32_t>(expression);
  BNativeFunctionData* data = nullptr;
  if (model.op(e) == op::kExternalFunction && model.operandCount(e) == 0) {
    // dynamic_cast gives null both for a null data pointer and for data of another class, so these
    // cases and a wrong operator or operand count all end in the one error below.
    data = dynamic_cast<BNativeFunctionData*>(model.data(e));
  }
  if (data == nullptr) {
    throw ApiError("Cannot use this method. The expression is not a " + operatorName(op::kExternalFunction) + ".");
  }
  return *data;
}

// The owner-state checks of a point; a point without owner passes.
const BEvaluationPoint& readable(const BEvaluationPoint* point) {
  checkArgument(point, kPoint);
  // The null check above has to run first, since the owner is read through the point.
  if (const BSolver* owner = point->optimizer()) checkNotRunning(*owner);
  return *point;
}

// Counterpart of readable for calls that change the point. The state rule is stricter: being not
// Running is not enough, the owner must pass the Modeling-or-Stopped check.
BEvaluationPoint& writable(BEvaluationPoint* point) {
  checkArgument(point, kPoint);
  if (const BSolver* owner = point->optimizer()) checkModelingOrStopped(*owner);
  return *point;
}

// Tests the point's return kind against a set of accepted kinds, so one helper serves callers that
// accept a single kind (maskOf) and callers that accept a group (masks::kIntegral, masks::kArray).
void checkReturnKind(const BEvaluationPoint& point, TypeMask accepted, const char* message) {
  if (!inMask(accepted, point.returnType())) throw ApiError(message);
}

// Callers run checkPosition first: the position is cast to unsigned and used to read the
// argument's type without a range test here.
void checkArgumentKind(const BEvaluationPoint& point, std::int32_t position, TypeMask accepted,
                       const char* message) {
  if (!inMask(accepted, point.argumentType(static_cast<std::uint32_t>(position)))) throw ApiError(message);
}

// `values` and the count as the function stores them: a count of 0 or less
// gives the empty array.
template <typename T, typename Array>
void replaceContent(Array& array, const T* values, std::int32_t count) {
  // Clearing first makes this a replacement, not an append: an array holding 5 values that
  // receives count 2 ends with 2. The loop index is signed like count, so a count of -1 runs no
  // iteration.
  array.clear();
  for (std::int32_t i = 0; i < count; ++i) array.add(values[i]);
}

}  // namespace

// --- function level ---

BEvaluationPoint* apiCheckedCreateEvaluationPoint(BSolver* optimizer, std::int32_t expression) {
  checkOptimizer(optimizer);
  checkModelingOrStopped(*optimizer);
  // The caller gets the address of the point held by the function's data and must not delete it.
  return &functionOf(*optimizer, expression).newEvaluationPoint();
}

std::int32_t apiCheckedEvaluationPointCount(const BSolver* optimizer, std::int32_t expression) {
  checkOptimizer(optimizer);
  checkNotRunning(*optimizer);
  return static_cast<std::int32_t>(functionOf(*optimizer, expression).evaluationPointCount());
}

BEvaluationPoint* apiCheckedEvaluationPoint(BSolver* optimizer, std::int32_t expression, std::int32_t index) {
  checkOptimizer(optimizer);
  checkNotRunning(*optimizer);
  BNativeFunctionData& function = functionOf(*optimizer, expression);
  // Runs before the cast, so a negative index is refused while still signed. With 3 points,
  // indexes 0 to 2 pass.
  checkIndex("Evaluation point", index, function.evaluationPointCount());
  return &function.evaluationPointAt(static_cast<std::uint32_t>(index));
}

// --- return value ---

std::int32_t apiCheckedEvaluationPointReturnType(const BEvaluationPoint* point) {
  // Two conversions: code gives the internal number of the type, which toPublicExpressionType maps
  // to the number hosts see.
  return toPublicExpressionType(code(readable(point).returnType()));
}

std::int64_t apiCheckedEvaluationPointIntReturnValue(const BEvaluationPoint* point) {
  const BEvaluationPoint& p = readable(point);
  checkReturnKind(p, masks::kIntegral, kNotIntegerReturn);
  return p.intReturn();
}

double apiCheckedEvaluationPointDoubleReturnValue(const BEvaluationPoint* point) {
  const BEvaluationPoint& p = readable(point);
  checkReturnKind(p, maskOf(ExprType::Double), kNotDoubleReturn);
  return p.doubleReturn();
}

BArray* apiCheckedEvaluationPointArrayReturnValue(BEvaluationPoint* point) {
  // Called for its checks alone. The result is dropped because it is const, while the array
  // returned below must be modifiable.
  readable(point);
  checkReturnKind(*point, masks::kArray, kNotArrayReturn);
  // The kind check has left only array kinds, so whatever is not a double array is served by the
  // integer array.
  if (point->returnType() == ExprType::DoubleArray) return &point->doubleArrayReturn();
  return &point->intArrayReturn();
}

void apiCheckedSetEvaluationPointIntReturnValue(BEvaluationPoint* point, std::int64_t value) {
  BEvaluationPoint& p = writable(point);
  checkReturnKind(p, masks::kIntegral, kNotIntegerReturn);
  p.setIntReturn(value);
}

void apiCheckedSetEvaluationPointDoubleReturnValue(BEvaluationPoint* point, double value) {
  BEvaluationPoint& p = writable(point);
  checkReturnKind(p, maskOf(ExprType::Double), kNotDoubleReturn);
  p.setDoubleReturn(value);
}

void apiCheckedSetEvaluationPointIntArrayReturnValue(BEvaluationPoint* point, const std::int64_t* values,
                                                     std::int32_t count) {
  BEvaluationPoint& p = writable(point);
  // Comes before the kind check, so a null array given to a point of the wrong kind is reported as
  // the null argument.
  checkArgument(values, kReturnValues);
  // Narrower than the array getter, which accepts either array kind: here the element type must
  // match the array being filled.
  checkReturnKind(p, maskOf(ExprType::IntArray), kNotIntArrayReturn);
  replaceContent(p.intArrayReturn(), values, count);
}

void apiCheckedSetEvaluationPointDoubleArrayReturnValue(BEvaluationPoint* point, const double* values,
                                                        std::int32_t count) {
  BEvaluationPoint& p = writable(point);
  checkArgument(values, kReturnValues);
  checkReturnKind(p, maskOf(ExprType::DoubleArray), kNotDoubleArrayReturn);
  replaceContent(p.doubleArrayReturn(), values, count);
}

// --- arguments ---

std::int32_t apiCheckedEvaluationPointArgumentCount(const BEvaluationPoint* point) {
  return static_cast<std::int32_t>(readable(point).nbArguments());
}

std::int32_t apiCheckedEvaluationPointArgumentType(const BEvaluationPoint* point, std::int32_t position) {
  const BEvaluationPoint& p = readable(point);
  // The type lookup below indexes by position, so the range must be settled first.
  checkPosition(position, p.nbArguments());
  return toPublicExpressionType(code(p.argumentType(static_cast<std::uint32_t>(position))));
}

std::int64_t apiCheckedEvaluationPointIntArgument(const BEvaluationPoint* point, std::int32_t position) {
  const BEvaluationPoint& p = readable(point);
  checkPosition(position, p.nbArguments());
  // Reads the type at this position, hence after checkPosition. A double argument is refused here,
  // not converted.
  checkArgumentKind(p, position, masks::kIntegral, kNotIntegerArgument);
  return p.intArgument(static_cast<std::uint32_t>(position));
}

double apiCheckedEvaluationPointDoubleArgument(const BEvaluationPoint* point, std::int32_t position) {
  const BEvaluationPoint& p = readable(point);
  checkPosition(position, p.nbArguments());
  checkArgumentKind(p, position, maskOf(ExprType::Double), kNotDoubleArgument);
  return p.doubleArgument(static_cast<std::uint32_t>(position));
}

void apiCheckedAddEvaluationPointIntArgument(BEvaluationPoint* point, std::int64_t value) {
  writable(point).addIntArgument(value);
}

void apiCheckedSetEvaluationPointIntArgument(BEvaluationPoint* point, std::int32_t position, std::int64_t value) {
  BEvaluationPoint& p = writable(point);
  // Replaces existing arguments only: with 2 arguments, positions 0 and 1 pass and 2 is refused. A
  // new argument goes through the add call.
  checkPosition(position, p.nbArguments());
  p.setIntArgument(static_cast<std::uint32_t>(position), value);
}

void apiCheckedAddEvaluationPointDoubleArgument(BEvaluationPoint* point, double value) {
  writable(point).addDoubleArgument(value);
}

void apiCheckedSetEvaluationPointDoubleArgument(BEvaluationPoint* point, std::int32_t position, double value) {
  BEvaluationPoint& p = writable(point);
  checkPosition(position, p.nbArguments());
  p.setDoubleArgument(static_cast<std::uint32_t>(position), value);
}

}  // namespace vorlan
