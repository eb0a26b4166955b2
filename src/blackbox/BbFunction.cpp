/*
 * Wraps the expensive host function: it reads the function's signature, bounds and budget from the
 * model, calls it on a point, checks the result and keeps the evaluated points with the best
 * feasible one. Return slots must be registered before any array result is read, because they
 * select which elements are checked and copied. A new point goes through evaluate, then
 * registerEvaluation, then updateBestFeasible; the last relies on the flags and the store position
 * left by the one before. Points from user data or a solution are converted first and enter the
 * stores through checkImportedPoint.
 */
#include "blackbox/BbFunction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "core/Errors.h"
#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "model/BArray.h"
#include "model/BDynamicArray.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "solver/attributes/BFunctionContext.h"

namespace vorlan {

namespace {

using numeric_constants::kInfinity;

constexpr double kBestTolerance = 1e-6;
constexpr std::int32_t kDefaultEvaluationLimit = std::numeric_limits<std::int32_t>::max();

// An integer result as a double. The undefined integer is the integer
// function's NaN: it must meet the NaN check, not pass as -2^63.
double integerResult(std::int64_t v) {
  return v == kIntUndefined ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(v);
}

std::uint32_t returnKindOf(ExprType t) {
  switch (t) {
    case ExprType::Double:
      return kBbDoubleScalar;
    case ExprType::DoubleArray:
    case ExprType::DoubleArrayN:
      return kBbDoubleArray;
    case ExprType::BoolArray:
    case ExprType::IntArray:
    case ExprType::BoolArrayN:
    case ExprType::IntArrayN:
      return kBbIntArray;
    // Bool and Int calls both end here: their results are fetched through evaluateInt.
    default:
      return kBbIntScalar;
  }
}

// A decision's bound operand j as a double; a missing or non-constant bound
// is unbounded on its side.
double boundOperand(const BModel& model, std::uint32_t decision, std::uint32_t j, double absent) {
  if (model.operandCount(decision) <= j) return absent;
  const std::uint32_t b = model.operandAt(decision, j);
  // Only a literal constant is read; a bound given by any other expression is treated like a
  // missing one, which leaves the range wider but never wrongly narrow.
  if (model.op(b) != op::kConst) return absent;
  return model.constantAsDouble(b);
}

// The same bound read as an integer (a double constant truncated).
double integerBoundOperand(const BModel& model, std::uint32_t decision, std::uint32_t j, double absent) {
  const double x = boundOperand(model, decision, j, absent);
  // An infinite bound skips the conversion, which would otherwise saturate it to a finite integer
  // and lose the meaning "unbounded". A finite 2.7 becomes 2.
  return std::isfinite(x) ? static_cast<double>(toInt64Saturated(x)) : x;
}

std::int32_t evaluationLimitOf(BNativeFunctionData& data) {
  const BFunctionContext* context = data.functionContext();
  if (context == nullptr || !context->isDefined("evaluationLimit")) return kDefaultEvaluationLimit;
  return context->getInt("evaluationLimit");
}

}  // namespace

// --- construction ---

BbFunction::BbFunction(const BModel& model, std::uint32_t call)
    : callExpression(call), returnKind(returnKindOf(model.type(call))) {
  objectiveCount = static_cast<std::uint32_t>(model.objectives().size());
  // Placeholders, sized here so that later code can fill them by objective index: 2 means the
  // direction is not set, kBbNone that the objective has no slot.
  minimizeObjective.assign(objectiveCount, 2);
  objectiveSlot.assign(objectiveCount, kBbNone);

  // Operand 0 of the call is the function itself, which is why the arguments are read from operand
  // 1 on.
  functionData = dynamic_cast<BNativeFunctionData*>(model.data(model.operandAt(call, 0)));
  if (functionData == nullptr) throw VorlanError("The black-box call has no host function.");
  const BFunctionSettings& settings = functionData->settings();
  if (returnKind == kBbDoubleScalar || returnKind == kBbDoubleArray) {
    const auto [lo, hi] = settings.getDoubleBounds();
    returnLower = lo;
    returnUpper = hi;
    nanAllowed = settings.isNanable();
  } else {
    const auto [lo, hi] = settings.getIntBounds();
    returnLower = static_cast<double>(lo);
    returnUpper = static_cast<double>(hi);
    // An undefined integer is turned into NaN before the checks, so with this flag false it is
    // refused for integer functions.
    nanAllowed = false;
  }
  // Written as a negation so that a NaN bound also ends in the empty range, which refuses every
  // number.
  if (!(returnLower <= returnUpper)) {
    returnLower = 1.0;
    returnUpper = -1.0;
  }
  const std::int32_t limit = evaluationLimitOf(*functionData);
  // The budget is one less than the limit: 10 gives 9, and 1 gives 0, as do zero and negative
  // limits. Testing the sign first keeps the unsigned conversion from wrapping to a huge budget.
  evaluationBudget = limit <= 0 ? 0 : static_cast<std::uint32_t>(limit - 1);

  // The three argument vectors grow together, one entry per operand, so index i in each describes
  // call operand i + 1.
  for (std::uint32_t j = 1; j < model.operandCount(call); ++j) {
    const std::uint32_t argument = model.operandAt(call, j);
    switch (model.type(argument)) {
      case ExprType::Double:
        argumentKinds.push_back(kBbFloatArgument);
        argumentLower.push_back(boundOperand(model, argument, 0, -kInfinity));
        argumentUpper.push_back(boundOperand(model, argument, 1, kInfinity));
        break;
      case ExprType::Bool:
        argumentKinds.push_back(kBbBooleanArgument);
        argumentLower.push_back(0.0);
        argumentUpper.push_back(1.0);
        break;
      default:
        argumentKinds.push_back(kBbIntegerArgument);
        argumentLower.push_back(integerBoundOperand(model, argument, 0, -kInfinity));
        argumentUpper.push_back(integerBoundOperand(model, argument, 1, kInfinity));
        break;
    }
  }
}

// --- return slots ---

std::uint32_t BbFunction::registerReturnSlot(const BModel& model, std::uint32_t expression) {
  // Registering an expression twice returns its first position, so positions stay dense and
  // stable. The caller enters the position in slotOfExpressionMap; this method does not.
  for (const BbReturnSlot& slot : returnSlots) {
    if (slot.expression == expression) return slot.position;
  }
  std::int32_t index = -1;
  if (returnKind == kBbIntArray || returnKind == kBbDoubleArray) {
    const std::uint32_t k = model.operandAt(expression, 1);
    // Truncation makes 2.9 select element 2. A NaN index fails both comparisons below and so stays
    // -1.
    const double x = std::trunc(model.constantAsDouble(k));
    // An index no array can have stays -1, which every array check refuses.
    if (x >= 0 && x <= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
      index = static_cast<std::int32_t>(x);
    }
  }
  const auto position = static_cast<std::uint32_t>(returnSlots.size());
  returnSlots.push_back(BbReturnSlot{position, expression, index});
  return position;
}

const BbReturnSlot& BbFunction::slotOfExpression(std::uint32_t expression) const {
  const auto it = slotOfExpressionMap.find(expression);
  // The map is filled separately from returnSlots, so a position past the end is rejected like a
  // missing key. The returned reference points into the vector and may dangle after another
  // registerReturnSlot.
  if (it == slotOfExpressionMap.end() || it->second >= returnSlots.size()) {
    throw VorlanError("Expression " + std::to_string(expression) +
                      " is not a return value of the black-box function.");
  }
  return returnSlots[it->second];
}

std::uint32_t BbFunction::objectiveOfSlot(std::uint32_t slot) const {
  const auto it = objectiveOfSlotMap.find(slot);
  if (it == objectiveOfSlotMap.end()) {
    throw VorlanError("Return slot " + std::to_string(slot) + " of the black-box function is no objective.");
  }
  return it->second;
}

// --- checks ---

void BbFunction::checkReturnValue(double x) const {
  // NaN is settled before the range test, because its comparisons are all false and it would pass
  // as within bounds.
  if (std::isnan(x)) {
    if (!nanAllowed) throw BbError("External function returned NaN when it wasn't allowed.");
    return;
  }
  // An infinite value passes when the bounds are infinite too; registerEvaluation then files the
  // point as invalid.
  if (returnLower > returnUpper || x < returnLower || x > returnUpper) {
    throw BbError("External function returned value " + pointNumberText(x) + " that wasn't within its bounds.");
  }
}

void BbFunction::checkReturnArray(const BArray* array) const {
  // The cast gives null both for a null pointer and for an array of another kind, so one test
  // covers the two.
  const auto* numbers = dynamic_cast<const BNumberArray*>(array);
  if (numbers == nullptr) throw BbError("External function returned nullptr.");
  const bool integers = numbers->asIntArray() != nullptr;
  // Only the elements that slots refer to are examined; other elements may hold anything.
  for (const BbReturnSlot& slot : returnSlots) {
    // Compared unsigned, so that the scalar index -1 fails too.
    const auto index = static_cast<std::uint32_t>(slot.arrayIndex);
    if (index >= numbers->count()) throw BbError("External array is missing some values.");
    checkReturnValue(integers ? integerResult(numbers->getInt(index)) : numbers->getDouble(index));
  }
}

// Every check comes before the registration, so a throw leaves the stores and flags unchanged. The
// size test also ensures one value per slot.
void BbFunction::checkImportedPoint(const FunctionPoint& point) {
  if (point.returnValues.size() != returnSlots.size()) {
    throw BbError("External function returned wrong number of values.");
  }
  for (double x : point.returnValues) checkReturnValue(x);
  registerEvaluation(point);
}

// Expects an array that checkReturnArray accepted: the indices are not tested again here.
std::vector<double> BbFunction::slotValues(const BArray& array) const {
  const auto& numbers = dynamic_cast<const BNumberArray&>(array);
  const bool integers = numbers.asIntArray() != nullptr;
  std::vector<double> values;
  values.reserve(returnSlots.size());
  for (const BbReturnSlot& slot : returnSlots) {
    const auto index = static_cast<std::uint32_t>(slot.arrayIndex);
    values.push_back(integers ? integerResult(numbers.getInt(index)) : numbers.getDouble(index));
  }
  return values;
}

// --- evaluation ---

FunctionPoint BbFunction::evaluate(const Point& point, const BArguments& arguments) const {
  // In the array cases the result object lives only inside its case, so the slot values are copied
  // out before it is destroyed.
  switch (returnKind) {
    case kBbDoubleArray: {
      BDoubleDynamicArray result(false);
      functionData->evaluateDoubleArray(&arguments, result);
      checkReturnArray(&result);
      return FunctionPoint(point.coordinates, slotValues(result));
    }
    case kBbIntArray: {
      BIntDynamicArray result(false);
      functionData->evaluateIntArray(&arguments, result);
      checkReturnArray(&result);
      return FunctionPoint(point.coordinates, slotValues(result));
    }
    case kBbDoubleScalar: {
      const double x = functionData->evaluateDouble(&arguments);
      checkReturnValue(x);
      return FunctionPoint(point, x);
    }
    default: {
      const double x = integerResult(functionData->evaluateInt(&arguments));
      checkReturnValue(x);
      return FunctionPoint(point, x);
    }
  }
}

// --- the stores ---

void BbFunction::registerEvaluation(const FunctionPoint& point) {
  // A single non-finite value makes the whole point invalid: (3, NaN) goes to invalidPoints with
  // both values. The early return keeps lastInvalid at 1.
  for (double x : point.returnValues) {
    if (!std::isfinite(x)) {
      invalidPoints.push_back(std::make_unique<FunctionPoint>(point));
      lastInvalid = 1;
      lastViolated = 1;
      return;
    }
  }
  validPoints.push_back(std::make_unique<FunctionPoint>(point));
  lastInvalid = 0;
}

bool BbFunction::isAlreadyEvaluated(const Point& point) const {
  // Invalid points are searched too, so a location that once gave NaN is not paid for again.
  return findSamePoint(validPoints, point) != nullptr || findSamePoint(invalidPoints, point) != nullptr;
}

// Must directly follow registerEvaluation of the same point, since the new best is taken to be the
// last entry of validPoints. The first feasible point becomes the best without a comparison.
void BbFunction::updateBestFeasible(bool violated, const std::vector<double>& objectiveValues) {
  lastViolated = violated ? 1 : 0;
  if (lastInvalid != 0 || violated) return;
  if (bestIndex != kBbNone) {
    const std::size_t n = std::min(objectiveValues.size(), bestObjectiveValues.size());
    // Objectives are compared in order and the first real difference decides. With both minimized,
    // best (5, 3) and new (5.0000001, 2), the first counts as a tie and 2 < 3 makes the new point
    // best.
    std::size_t i = 0;
    while (i < n && approxEqual(objectiveValues[i], bestObjectiveValues[i], kBestTolerance)) ++i;
    if (i == n) return;  // a tie keeps the older best
    // A direction still at 2 is nonzero and counts as minimized.
    const bool minimized = i >= minimizeObjective.size() || minimizeObjective[i] != 0;
    const bool better = minimized ? objectiveValues[i] < bestObjectiveValues[i]
                                  : objectiveValues[i] > bestObjectiveValues[i];
    if (!better) return;
  }
  bestIndex = static_cast<std::uint32_t>(validPoints.size() - 1);
  bestObjectiveValues = objectiveValues;
}

// --- points from the user's data ---

FunctionPoint BbFunction::pointOfEvaluation(const BEvaluationPoint& evaluation) const {
  FunctionPoint point;
  for (std::uint32_t k = 0; k < evaluation.nbArguments(); ++k) {
    const ExprType t = evaluation.argumentType(k);
    if (t == ExprType::Double) {
      point.coordinates.push_back(evaluation.doubleArgument(k));
    } else if (t == ExprType::Bool || t == ExprType::Int) {
      point.coordinates.push_back(static_cast<double>(evaluation.intArgument(k)));
    }
  }
  // Scalar results are taken unchecked here and array results are checked only because their
  // elements are about to be read; range checks on scalars are left to checkImportedPoint.
  switch (evaluation.returnType()) {
    case ExprType::Bool:
    case ExprType::Int:
      point.returnValues.push_back(integerResult(evaluation.intReturn()));
      break;
    case ExprType::Double:
      point.returnValues.push_back(evaluation.doubleReturn());
      break;
    case ExprType::DoubleArray:
      checkReturnArray(&evaluation.doubleArrayReturn());
      point.returnValues = slotValues(evaluation.doubleArrayReturn());
      break;
    default:
      checkReturnArray(&evaluation.intArrayReturn());
      point.returnValues = slotValues(evaluation.intArrayReturn());
      break;
  }
  return point;
}

FunctionPoint BbFunction::pointOfSolution(BSolution& solution) const {
  const BModel& model = solution.model();
  FunctionPoint point;
  // Expression indices are used directly on the solution's model, so it must number its
  // expressions as the descriptor's model does.
  for (std::uint32_t j = 1; j < model.operandCount(callExpression); ++j) {
    point.coordinates.push_back(solution.doubleValue(model.operandAt(callExpression, j)));
  }
  if (returnKind == kBbIntArray || returnKind == kBbDoubleArray) {
    const BArray* array = solution.arrayValue(callExpression);
    checkReturnArray(array);
    point.returnValues = slotValues(*array);
  } else {
    // A scalar function gives one value per slot, which matches the count checkImportedPoint
    // requires.
    for (const BbReturnSlot& slot : returnSlots) point.returnValues.push_back(solution.doubleValue(slot.expression));
  }
  return point;
}

// --- the argument list ---

std::uint32_t BBlackBoxArgumentValues::count() const {
  // The count comes from the function, not the point, so the point must hold at least that many
  // coordinates.
  return static_cast<std::uint32_t>(function_->argumentKinds.size());
}

PublicType BBlackBoxArgumentValues::type(std::uint32_t i) const {
  // Booleans are presented as integers, so the host reads them through getInt as well.
  return function_->argumentKinds[i] == kBbFloatArgument ? PublicType::Double : PublicType::Int;
}

std::int64_t BBlackBoxArgumentValues::getInt(std::uint32_t i) const {
  const double x = point_->coordinates[i];
  if (std::isnan(x)) return kIntUndefined;
  // Casting a double outside the int64 range is undefined behaviour, hence the clamps. The lower
  // one stops at the minimum plus one, because the minimum itself is the undefined integer: -1e30
  // gives -2^63 + 1.
  if (x >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  if (x <= -0x1p63) return std::numeric_limits<std::int64_t>::min() + 1;
  return static_cast<std::int64_t>(x);
}

double BBlackBoxArgumentValues::getDouble(std::uint32_t i) const { return point_->coordinates[i]; }

BInterval BBlackBoxArgumentValues::getInterval(std::uint32_t) const { return BInterval{kIntUndefined, kIntUndefined}; }

const BCollection* BBlackBoxArgumentValues::getCollection(std::uint32_t) const { return nullptr; }

const BArray* BBlackBoxArgumentValues::getArray(std::uint32_t) const { return nullptr; }

}  // namespace vorlan
