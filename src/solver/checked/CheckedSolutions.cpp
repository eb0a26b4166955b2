/*
 * Reads and edits the values of a solution behind checks of the handle, the solver's state, the
 * expression and its type. Readers accept a Paused or Stopped solver, editors only a Stopped one.
 * Value readers pass through checkReadable, fetch the value and turn its undefined form into an
 * exception. Setters run the same chain through checkSettable and then require a decision before
 * the solution is changed. Objectives are addressed by their position in the model's objective
 * list, not by expression index.
 */
#include "solver/checked/CheckedSolutions.h"

#include <cmath>
#include <limits>
#include <string>

#include "solver/checked/ApiChecks.h"
#include "core/Errors.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "model/ExprType.h"
#include "model/ObjectiveComparator.h"
#include "model/Operator.h"
#include "solver/parameters/BParameters.h"
#include "solver/BSolver.h"

namespace vorlan {

namespace {

// This is -9223372036854775807, one above the lowest 64-bit integer, so that lowest integer itself
// is refused as a collection value.
constexpr std::int64_t kSmallestConstant = std::numeric_limits<std::int64_t>::min() + 1;

// The expected-type texts of the type rule.
constexpr const char* kIntegralText = "boolean or integer";
constexpr const char* kDoubleText = "double";
constexpr const char* kIntervalText = "interval";
constexpr const char* kCollectionText = "collection";
constexpr const char* kArrayText = "array or collection array";

// The solution-null check, then the state check on its optimizer.
BSolution& checkSolution(BSolution* solution, void (*stateCheck)(const BSolver&)) {
  checkArgument(solution, "solution");
  // A solution may have no optimizer. There is then no state to test and it is accepted as it
  // stands.
  if (const BSolver* optimizer = solution->optimizer()) stateCheck(*optimizer);
  return *solution;
}

// Turns the caller's signed index into the unsigned one used by the model. The existence check
// must come first, since the cast would turn -1 into 4294967295.
std::uint32_t checkExpression(const BSolution& solution, std::int32_t expression) {
  checkExpressionExists(solution.model(), expression);
  return static_cast<std::uint32_t>(expression);
}

bool insideLambda(const BSolution& solution, std::uint32_t e) { return solution.model().isArgumentDependent(e); }

// Used where a value is needed. The violated and undefined queries ask insideLambda directly and
// answer false instead of throwing.
void checkNotInLambda(const BSolution& solution, std::uint32_t e) {
  if (insideLambda(solution, e)) throw BuilderError("This expression belongs to a lambda function and has no value.");
}

void checkType(const BSolution& solution, std::uint32_t e, TypeMask accepted, const char* expected) {
  const ExprType type = solution.model().type(e);
  if (inMask(accepted, type)) return;
  throw BuilderError("Cannot use this method. Expression of type " + typeListText(maskOf(type)) + " but " + expected +
                     " was expected.");
}

// The checks every value getter starts with, after the solution's.
std::uint32_t checkReadable(const BSolution& solution, std::int32_t expression, TypeMask accepted,
                            const char* expected) {
  // Existence comes first because the next two checks look the expression up in the model. The
  // lambda check precedes the type check, so an expression that fails both is reported as
  // belonging to a lambda.
  const std::uint32_t e = checkExpression(solution, expression);
  checkNotInLambda(solution, e);
  checkType(solution, e, accepted, expected);
  return e;
}

// The checks every setter starts with: Stopped, exists, lambda, type.
std::uint32_t checkSettable(BSolution* solution, std::int32_t expression, TypeMask accepted, const char* expected) {
  // Once this returns, the solution pointer is known not to be null, which is why the setters
  // dereference it without a test of their own.
  return checkReadable(checkSolution(solution, checkStopped), expression, accepted, expected);
}

void checkDecision(const BSolution& solution, std::uint32_t e) {
  // Being a decision is a property of the operator. A computed expression of the right type gets
  // through checkSettable and is stopped here.
  if (!operatorDescriptor(solution.model().op(e)).isDecision) throw ApiError("Only decisions can be set.");
}

[[noreturn]] void throwUndefined(std::uint32_t e) {
  throw ApiError("Expression " + std::to_string(e) + " has no valid value (arithmetic or out of bounds exception).");
}

// Passes a pointer through unless it is null, so that the collection and array readers can check
// and return in one expression.
template <typename T>
T* definedValue(T* value, std::uint32_t e) {
  if (value == nullptr) throwUndefined(e);
  return value;
}

// The objective at a checked position, its expression of the accepted type.
std::uint32_t checkObjective(const BSolution& solution, std::int32_t objective) {
  checkIndex("Objective", objective, static_cast<std::uint32_t>(solution.model().objectives().size()));
  return static_cast<std::uint32_t>(objective);
}

std::uint32_t checkObjectiveOfType(const BSolution& solution, std::int32_t objective, TypeMask accepted,
                                   const char* expected) {
  const std::uint32_t k = checkObjective(solution, objective);
  // The type belongs to the expression behind the objective, while the result stays the position.
  // With objectives {7, 4}, position 1 checks the type of expression 4 and returns 1. Dual bounds
  // and the comparator take the position, value reads take the expression; swapping them would
  // read something unrelated.
  checkType(solution, solution.model().objectives()[k], accepted, expected);
  return k;
}

double gapLimitOf(const BSolution& solution) {
  if (const BSolver* optimizer = solution.optimizer()) return optimizer->parameters().get(param::gapLimit);
  // Computed on the first call that finds no optimizer, by registering the parameters in a
  // container without an owner and reading the limit from it. Later calls reuse the number, and
  // the language makes concurrent first calls wait for one initialisation.
  static const double registryDefault = [] {
    BParameters defaults(nullptr);
    defaults.registerParameters();
    return defaults.get(param::gapLimit);
  }();
  return registryDefault;
}

}  // namespace

// --- reading ---

SolutionStatus apiCheckedSolutionStatus(BSolution* solution) {
  BSolution& s = checkSolution(solution, checkPausedOrStopped);
  // The limit is fetched at each call, so a changed gap limit counts from the next status query
  // on.
  return s.comparator().status(gapLimitOf(s));
}

std::int64_t apiCheckedSolutionIntObjectiveBound(BSolution* solution, std::int32_t objective) {
  BSolution& s = checkSolution(solution, checkPausedOrStopped);
  const std::uint32_t k = checkObjectiveOfType(s, objective, masks::kIntegral, kIntegralText);
  const std::int64_t value = s.intValue(s.model().objectives()[k]);
  // The comparator receives the objective's value in this solution and the dual bound's cell, and
  // its choice between them is the result. The position tells it which objective they belong to.
  return s.comparator().betterInt(value, s.dualBounds().intCell(k), k);
}

double apiCheckedSolutionDoubleObjectiveBound(BSolution* solution, std::int32_t objective) {
  BSolution& s = checkSolution(solution, checkPausedOrStopped);
  const std::uint32_t k = checkObjectiveOfType(s, objective, maskOf(ExprType::Double), kDoubleText);
  const double value = s.doubleValue(s.model().objectives()[k]);
  return s.comparator().betterDouble(value, s.dualBounds().doubleCell(k), k);
}

double apiCheckedSolutionObjectiveGap(BSolution* solution, std::int32_t objective) {
  BSolution& s = checkSolution(solution, checkPausedOrStopped);
  // No type is required here, since the comparator needs only the position. The two bound readers
  // require one because each returns a fixed number type.
  return s.comparator().gap(checkObjective(s, objective));
}

bool apiCheckedSolutionIsViolated(BSolution* solution, std::int32_t expression) {
  BSolution& s = checkSolution(solution, checkPausedOrStopped);
  const std::uint32_t e = checkExpression(s, expression);
  // The lambda test must stand on the left: isViolated is then asked only about expressions that
  // have a value in the solution.
  return !insideLambda(s, e) && s.isViolated(e);
}

bool apiCheckedSolutionIsUndefined(BSolution* solution, std::int32_t expression) {
  BSolution& s = checkSolution(solution, checkPausedOrStopped);
  const std::uint32_t e = checkExpression(s, expression);
  return !insideLambda(s, e) && s.isUndefined(e);
}

std::int64_t apiCheckedSolutionIntValue(BSolution* solution, std::int32_t expression) {
  BSolution& s = checkSolution(solution, checkPausedOrStopped);
  const std::uint32_t e = checkReadable(s, expression, masks::kIntegral, kIntegralText);
  const std::int64_t value = s.intValue(e);
  // The marker is an ordinary 64-bit integer, so without this test a failed computation would pass
  // for a real result.
  if (value == kIntUndefined) throwUndefined(e);
  return value;
}

double apiCheckedSolutionDoubleValue(BSolution* solution, std::int32_t expression) {
  BSolution& s = checkSolution(solution, checkPausedOrStopped);
  const std::uint32_t e = checkReadable(s, expression, maskOf(ExprType::Double), kDoubleText);
  const double value = s.doubleValue(e);
  // NaN is unequal to everything, itself included, so an equality test like the one for integers
  // wouldn't find it.
  if (std::isnan(value)) throwUndefined(e);
  return value;
}

BInterval apiCheckedSolutionIntervalValue(BSolution* solution, std::int32_t expression) {
  BSolution& s = checkSolution(solution, checkPausedOrStopped);
  const std::uint32_t e = checkReadable(s, expression, maskOf(ExprType::Interval), kIntervalText);
  const BInterval* interval = s.intervalValue(e);
  // The null test has to come first, as isUndefined is called through the pointer. Undefined
  // throws, whereas an absent interval is a proper value and is handled next.
  if (interval == nullptr || interval->isUndefined()) throwUndefined(e);
  // The absent interval of an optional interval decision.
  if (interval->start > interval->end) return BInterval{0, -1};
  // Here start is not greater than end, so 5 to 5 comes back unchanged, while a stored 3 to 1 has
  // already been returned as 0 to -1.
  return *interval;
}

const BCollection* apiCheckedSolutionCollectionValue(BSolution* solution, std::int32_t expression) {
  BSolution& s = checkSolution(solution, checkPausedOrStopped);
  const std::uint32_t e = checkReadable(s, expression, masks::kCollection, kCollectionText);
  return definedValue(s.exportCollection(e), e);
}

const BArray* apiCheckedSolutionArrayValue(BSolution* solution, std::int32_t expression) {
  BSolution& s = checkSolution(solution, checkPausedOrStopped);
  const std::uint32_t e = checkReadable(s, expression, masks::kArray | masks::kFamily, kArrayText);
  return definedValue(s.exportArray(e), e);
}

// --- editing ---

void apiCheckedClearSolution(BSolution* solution) { checkSolution(solution, checkStopped).clear(); }

void apiCheckedSetSolutionIntValue(BSolution* solution, std::int32_t expression, std::int64_t value) {
  const std::uint32_t e = checkSettable(solution, expression, masks::kIntegral, kIntegralText);
  checkDecision(*solution, e);
  solution->setIntChecked(e, value);
}

void apiCheckedSetSolutionDoubleValue(BSolution* solution, std::int32_t expression, double value) {
  const std::uint32_t e = checkSettable(solution, expression, maskOf(ExprType::Double), kDoubleText);
  // A stored NaN would read back as undefined in apiCheckedSolutionDoubleValue. The test precedes
  // the decision check, so NaN offered to a computed expression is reported as NaN.
  if (std::isnan(value)) throw BuilderError("Cannot use NaN (Not a Number) as decision value.");
  checkDecision(*solution, e);
  solution->setDoubleChecked(e, value);
}

void apiCheckedSetSolutionIntervalValue(BSolution* solution, std::int32_t expression, const BInterval& value) {
  const std::uint32_t e = checkSettable(solution, expression, maskOf(ExprType::Interval), kIntervalText);
  checkDecision(*solution, e);
  solution->setIntervalChecked(e, {value.start, value.end});
}

void apiCheckedClearSolutionCollection(BSolution* solution, std::int32_t expression) {
  const std::uint32_t e = checkSettable(solution, expression, masks::kCollection, kCollectionText);
  checkDecision(*solution, e);
  solution->clearCollection(e);
}

void apiCheckedAddToSolutionCollection(BSolution* solution, std::int32_t expression, std::int64_t value) {
  const std::uint32_t e = checkSettable(solution, expression, masks::kCollection, kCollectionText);
  checkDecision(*solution, e);
  solution->addToCollection(e, value);
}

void apiCheckedSetSolutionValue(BSolution* solution, std::int32_t decision, const std::int64_t* values,
                                std::int32_t count) {
  const std::uint32_t e = checkSettable(solution, decision, masks::kCollection, kCollectionText);
  checkDecision(*solution, e);
  // Needed before the loop and the unsigned cast at the end, which would turn a count of -1 into
  // 4294967295.
  checkPositive(count, "count");
  // All values are tested before the first is added, so a bad one leaves the collection as it was.
  // With 4, 9 and the lowest 64-bit integer, the throw comes at k = 2 and neither 4 nor 9 is
  // stored.
  for (std::int32_t k = 0; k < count; ++k) {
    if (values[k] < kSmallestConstant) {
      throw BuilderError("Cannot use this number as an integer constant. Constants cannot be smaller than " +
                         std::to_string(kSmallestConstant));
    }
  }
  solution->addAllToCollection(e, values, static_cast<std::uint32_t>(count));
}

}  // namespace vorlan
