// The expensive external function of a black-box model, as the optimizer
// sees it: the kinds and bounds of its arguments, the return values the
// model reads (return slots), the checks on what the host returns, and the
// two stores of evaluated points with the best feasible one.
//
// Every evaluation is precious: each evaluated point is kept (finite return
// values in `validPoints`, the others in `invalidPoints`), a point within
// 1e-6 of a stored one counts as already evaluated, and a failed check or a
// failing host function throws before anything is stored, so the stores
// always hold exactly the evaluations that succeeded.
//
//   BbError                    a failed check of what the function returned
//   BbReturnSlot               one return value the model reads
//   BbFunction                 the descriptor and its stores
//   BBlackBoxArgumentValues    the argument list handed to the host function
//                              for one point
//   BbFunctionEvaluationResult whether an imported point was valid
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "blackbox/BbPoints.h"
#include "model/BArguments.h"

namespace vorlan {

class BArray;
class BEvaluationPoint;
class BModel;
class BNativeFunctionData;
class BSolution;

// A failed check of the function's result; the message is a full sentence.
class BbError : public std::exception {
public:
  explicit BbError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

private:
  std::string message_;
};

// The result of importing an already evaluated point: the function's
// `lastInvalid` after the import.
enum class BbFunctionEvaluationResult : std::uint32_t { VALID = 0, INVALID = 1 };

// "No index" for the u32 fields that may hold none (all bits set).
inline constexpr std::uint32_t kBbNone = 0xFFFFFFFF;

// Kinds of the function's result (`returnKind`).
inline constexpr std::uint32_t kBbIntScalar = 0;
inline constexpr std::uint32_t kBbDoubleScalar = 1;
inline constexpr std::uint32_t kBbIntArray = 2;
inline constexpr std::uint32_t kBbDoubleArray = 3;

// Kinds of arguments (`argumentKinds`).
inline constexpr std::int32_t kBbIntegerArgument = 0;
inline constexpr std::int32_t kBbFloatArgument = 1;
inline constexpr std::int32_t kBbBooleanArgument = 2;

// A return value the model reads: the call itself for a scalar function, an
// `at` of the call with a constant index for an array function.
struct BbReturnSlot {
  std::uint32_t position;    // index in BbFunction::returnSlots
  std::uint32_t expression;  // the expression standing for the value
  std::int32_t arrayIndex;   // the `at`'s constant index; -1 for a scalar
};

class BbFunction {
public:
  // The descriptor of `callExpression` in `model`, a closed model whose
  // expression is a call of an external function with one or more bool,
  // float or int decisions as arguments. The function data read (and later
  // called by `evaluate`) is that of the call's first operand in `model`,
  // which must outlive this object: pass the model whose host function is
  // attached. Parameters read: "doubleLowerBound", "doubleUpperBound",
  // "nanable" (double functions), "intLowerBound", "intUpperBound" (integer
  // functions), "evaluationLimit".
  BbFunction(const BModel& model, std::uint32_t callExpression);

  // --- return slots ---
  // The position of the slot of `expression`, appended when there is none:
  // arrayIndex -1 for a scalar function, else the constant second operand
  // of the `at` (a double constant truncated).
  std::uint32_t registerReturnSlot(const BModel& model, std::uint32_t expression);
  // The slot entered for `expression` in slotOfExpressionMap, and the
  // objective entered for `slot` in objectiveOfSlotMap. A missing key throws
  // VorlanError naming the expression or the slot.
  const BbReturnSlot& slotOfExpression(std::uint32_t expression) const;
  std::uint32_t objectiveOfSlot(std::uint32_t slot) const;

  // --- evaluation ---
  // Calls the host function (or the evaluation point standing in for it) on
  // `arguments`, a view over `point`; checks the result and returns
  // `point`'s coordinates with one value per return slot. Registers nothing.
  // Throws BbError from the checks and lets every error of the host call
  // pass unchanged.
  FunctionPoint evaluate(const Point& point, const BArguments& arguments) const;

  // The checks on returned values, each throwing BbError:
  //   "External function returned NaN when it wasn't allowed."
  //   "External function returned value <x> that wasn't within its bounds."
  //   "External function returned nullptr." (also for an array that holds
  //   no numbers)
  //   "External array is missing some values."
  //   "External function returned wrong number of values."
  void checkReturnValue(double x) const;
  void checkReturnArray(const BArray* array) const;
  // Checks an already evaluated point (one value per slot, each by
  // checkReturnValue), then registers it.
  void checkImportedPoint(const FunctionPoint& point);

  // --- the stores ---
  // Appends a copy of `point` to invalidPoints when one of its return values
  // is NaN or infinite (lastInvalid and lastViolated set), else to
  // validPoints (lastInvalid cleared).
  void registerEvaluation(const FunctionPoint& point);
  // Whether a stored point (valid ones first) is within 1e-6 of `point` in
  // every coordinate.
  bool isAlreadyEvaluated(const Point& point) const;
  // After registering a point: records `violated`, and makes the last valid
  // point the best when it is feasible and better on the first objective
  // where it differs from the best by more than 1e-6 (approxEqual).
  void updateBestFeasible(bool violated, const std::vector<double>& objectiveValues);
  // validPoints.size() + invalidPoints.size().
  std::uint32_t evaluatedCount() const noexcept {
    return static_cast<std::uint32_t>(validPoints.size() + invalidPoints.size());
  }

  // --- points from the user's data ---
  // The point of an evaluation point the user attached to the function:
  // its bool, int and double arguments in order, and its return value (an
  // array's values at the slots' indices, checked by checkReturnArray).
  FunctionPoint pointOfEvaluation(const BEvaluationPoint& evaluation) const;
  // The point of a solution of the model this descriptor was built on: the
  // double values of the call's arguments, and the values of the slots'
  // expressions (scalar function) or of the call's array (array function,
  // checked by checkReturnArray).
  FunctionPoint pointOfSolution(BSolution& solution) const;

  std::uint32_t callExpression;
  std::uint32_t returnKind;
  // Per objective of the user model: 1 minimized, 0 maximized, 2 until set.
  std::vector<std::uint32_t> minimizeObjective;
  // Bounds every returned value must respect; (1, -1) is empty.
  double returnLower = 1.0;
  double returnUpper = -1.0;
  bool nanAllowed = false;
  std::vector<std::int32_t> argumentKinds;
  std::vector<double> argumentLower;
  std::vector<double> argumentUpper;
  FunctionPointStore validPoints;
  FunctionPointStore invalidPoints;
  std::uint32_t bestIndex = kBbNone;  // into validPoints
  std::uint32_t evaluationBudget = 0;
  std::uint32_t importedCount = 0;
  std::uint32_t lastInvalid = 1;
  std::uint32_t lastViolated = 1;
  BNativeFunctionData* functionData = nullptr;  // not owned
  std::vector<BbReturnSlot> returnSlots;
  // Return-value operand expression -> slot position.
  std::unordered_map<std::uint32_t, std::uint32_t> slotOfExpressionMap;
  // Per objective: its slot, or kBbNone when the objective is no return
  // value.
  std::vector<std::uint32_t> objectiveSlot;
  // Slot position -> objective index.
  std::unordered_map<std::uint32_t, std::uint32_t> objectiveOfSlotMap;
  std::vector<double> bestObjectiveValues;
  std::uint32_t objectiveCount = 0;

private:
  // The value at every slot's index of a checked array, in slot order.
  std::vector<double> slotValues(const BArray& array) const;
};

// The arguments of one evaluation: a view over a function and a point,
// neither owned. Integer and boolean arguments read as integers (the
// coordinate truncated toward zero, saturating; NaN gives the undefined
// integer), float arguments as doubles.
class BBlackBoxArgumentValues final : public BArguments {
public:
  BBlackBoxArgumentValues(const BbFunction& function, const Point& point) noexcept
      : function_(&function), point_(&point) {}

  std::uint32_t count() const override;
  PublicType type(std::uint32_t i) const override;
  std::int64_t getInt(std::uint32_t i) const override;
  double getDouble(std::uint32_t i) const override;
  // The undefined interval.
  BInterval getInterval(std::uint32_t i) const override;
  // None.
  const BCollection* getCollection(std::uint32_t i) const override;
  const BArray* getArray(std::uint32_t i) const override;

private:
  const BbFunction* function_;  // not owned
  const Point* point_;          // not owned
};

}  // namespace vorlan
