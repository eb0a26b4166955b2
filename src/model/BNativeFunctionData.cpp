/*
 * Answers calls of host-written functions, from stored results where allowed and otherwise by
 * calling the host, and checks host-supplied points against the model's calls. A typed evaluate
 * first asks cachedPoint, which scans points_ and then remembered_; on a miss it runs the host
 * function through callHost and hands the answer to remember. Both cache steps do nothing unless
 * the settings enable surrogate use. Evaluation is const yet appends to remembered_, so that
 * container is accessed under rememberedMutex_, while points_ is read without a lock and must not
 * change during evaluations. The validation half reads points_ only and reports the first misfit
 * by throwing.
 */
#include "model/BNativeFunctionData.h"

#include <cassert>
#include <cmath>
#include <limits>
#include <string>

#include "core/Errors.h"
#include "core/Interrupt.h"
#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"

namespace vorlan {

namespace {

// Negated for the default lower bound, this gives -9223372036854775807, so the default range is
// symmetric and leaves out the smallest 64-bit value.
constexpr std::int64_t kIntBoundDefault = std::numeric_limits<std::int64_t>::max();
using numeric_constants::kInfinity;
// Applies to double arguments only; integer arguments and the return values of both kinds are
// compared with their bounds exactly.
constexpr double kArgumentTolerance = 1e-6;

bool returnsDoubles(ExprType t) { return t == ExprType::Double || t == ExprType::DoubleArray; }

// A decision bound operand as a double; a non-constant bound is absent.
double doubleBound(const BModel& model, std::uint32_t e, double absent) {
  // Callers pass an infinity on the matching side as absent, so a bound that is not a constant
  // restricts nothing.
  if (model.op(e) != op::kConst) return absent;
  return model.type(e) == ExprType::Double ? model.doubleValue(e) : static_cast<double>(model.intValue(e));
}

// A decision bound operand as an integer, a double truncated (NaN and values
// beyond the range saturate); a non-constant bound is absent (undefined).
std::int64_t intBound(const BModel& model, std::uint32_t e) {
  if (model.op(e) != op::kConst) return kIntUndefined;
  if (model.type(e) != ExprType::Double) return model.intValue(e);
  const double x = model.doubleValue(e);
  // The NaN and range tests must come before the cast, because converting a double that does not
  // fit in 64 bits is undefined behaviour in C++.
  if (std::isnan(x)) return kIntUndefined;
  // 2^63 is exactly representable as a double but the largest 64-bit integer, 2^63 - 1, is not, so
  // the test is made against the power of two with >=.
  if (x >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  // Saturates to the negated maximum, the same lowest value the default integer bounds use.
  if (x <= -0x1p63) return -std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(x);
}

}  // namespace

// --- settings held as values ---

BFunctionSettingValues::BFunctionSettingValues(ExprType returnType) noexcept
    : nanable_(returnsDoubles(returnType)),
      intLower_(-kIntBoundDefault),
      intUpper_(kIntBoundDefault),
      doubleLower_(-kInfinity),
      doubleUpper_(kInfinity) {}

std::unique_ptr<BFunctionSettings> BFunctionSettingValues::clone() const {
  return std::make_unique<BFunctionSettingValues>(*this);
}

std::pair<std::int64_t, std::int64_t> BFunctionSettingValues::getIntBounds() const {
  // The setters store whatever they are given, so an inverted range is normalised here: after
  // setIntBounds(5, 3) the result is (1, -1), which checkIntReturn recognises by hi < lo and
  // rejects every value.
  if (intUpper_ < intLower_) return {1, -1};
  return {intLower_, intUpper_};
}

std::pair<double, double> BFunctionSettingValues::getDoubleBounds() const {
  // Written as a negated >= so that a NaN bound also gives the empty pair; a plain doubleUpper_ <
  // doubleLower_ would be false for NaN and let it through.
  if (!(doubleUpper_ >= doubleLower_)) return {1.0, -1.0};
  return {doubleLower_, doubleUpper_};
}

void BFunctionSettingValues::setIntBounds(std::int64_t lower, std::int64_t upper) noexcept {
  intLower_ = lower;
  intUpper_ = upper;
}

void BFunctionSettingValues::setDoubleBounds(double lower, double upper) noexcept {
  doubleLower_ = lower;
  doubleUpper_ = upper;
}

// --- the data object ---

BNativeFunctionData::BNativeFunctionData(BSolver* optimizer, ExprType returnType, void* userData,
                                         std::uint32_t expression, std::unique_ptr<BFunctionSettings> settings)
    : settings_(settings != nullptr ? std::move(settings) : std::make_unique<BFunctionSettingValues>(returnType)),
      optimizer_(optimizer),
      returnType_(returnType),
      userData_(userData),
      expression_(expression) {}

// The settings are cloned, so later changes to one object's bounds do not reach the other; the
// solver, user data and model pointers are shared with the source.
BNativeFunctionData::BNativeFunctionData(const BNativeFunctionData& other)
    : BFunctionData(other),
      settings_(other.settings_->clone()),
      optimizer_(other.optimizer_),
      returnType_(other.returnType_),
      userData_(other.userData_),
      expression_(other.expression_),
      points_(other.points_),
      model_(other.model_) {
  // The source may be gaining remembered results from a concurrent evaluation, so its list is
  // copied under its own mutex. The copy's mutex is a new one.
  const std::lock_guard lock(other.rememberedMutex_);
  remembered_ = other.remembered_;
}

// Empties both the host's points and the remembered results, since either could answer a later
// evaluation. References from newEvaluationPoint and pointers from cachedPoint dangle afterwards,
// so no evaluation may be running.
void BNativeFunctionData::discardEvaluationPoints() noexcept {
  points_.clear();
  const std::lock_guard lock(rememberedMutex_);
  remembered_.clear();
}

std::uint32_t BNativeFunctionData::rememberedCount() const {
  // The lock is needed even for reading the size, because a const evaluation on another thread may
  // be appending.
  const std::lock_guard lock(rememberedMutex_);
  return static_cast<std::uint32_t>(remembered_.size());
}

// Stores a fresh host answer as a point: the arguments are copied one by one, then fill writes the
// return value. Without an argument list there is nothing to match later, so nothing is stored.
template <typename Fill>
void BNativeFunctionData::remember(const BArguments* arguments, Fill fill) const {
  if (arguments == nullptr || !settings_->surrogateEnabled()) return;
  BEvaluationPoint point(optimizer_, returnType_);
  const std::uint32_t n = arguments->count();
  for (std::uint32_t k = 0; k < n; ++k) {
    const PublicType type = arguments->type(k);
    // Booleans and integers are both stored through addIntArgument.
    if (isIntegralArgument(*arguments, k)) {
      point.addIntArgument(arguments->getInt(k));
    } else if (type == PublicType::Double) {
      point.addDoubleArgument(arguments->getDouble(k));
    } else {
      return;  // intervals and collections are never cached
    }
  }
  fill(point);
  // The point is built before the lock is taken, which keeps the critical section to the size test
  // and the append. Once kRememberedLimit results are held, new ones are dropped and no older one
  // is evicted. Two threads that missed on the same arguments may both append; the lookup then
  // answers with the earlier entry.
  const std::lock_guard lock(rememberedMutex_);
  if (remembered_.size() < kRememberedLimit) remembered_.push_back(std::move(point));
}

// Creating the point with returnType_ is what keeps all points of one kind, which the array
// evaluation relies on when it accepts any point.
BEvaluationPoint& BNativeFunctionData::newEvaluationPoint() {
  return points_.emplace_back(optimizer_, returnType_);
}

// The host's own points are searched first, so they take precedence over a remembered result for
// the same arguments. The caller reads the returned point after the lock is released, so
// remembered_ must keep its elements in place when it grows.
template <typename Usable>
const BEvaluationPoint* BNativeFunctionData::cachedPoint(const BArguments* arguments, Usable usable) const {
  if (arguments == nullptr || !settings_->surrogateEnabled()) return nullptr;
  for (const BEvaluationPoint& point : points_) {
    if (usable(point.returnType()) && point.matches(*arguments)) return &point;
  }
  const std::lock_guard lock(rememberedMutex_);
  // No usable test is needed here: remember builds its points with returnType_ from a value of
  // that kind.
  for (const BEvaluationPoint& point : remembered_) {
    if (point.matches(*arguments)) return &point;
  }
  return nullptr;
}

// These four are the answers for a kind the function does not return; the typed classes fall back
// on them from the overrides that do not match their T.
std::int64_t BNativeFunctionData::evaluateInt(const BArguments*) const { return kIntUndefined; }

double BNativeFunctionData::evaluateDouble(const BArguments*) const { return std::nan(""); }

void BNativeFunctionData::evaluateIntArray(const BArguments*, BIntDynamicArray&) const {}

void BNativeFunctionData::evaluateDoubleArray(const BArguments*, BDoubleDynamicArray&) const {}

// --- validation ---

void BNativeFunctionData::validate() {
  if (model_ == nullptr) return;
  const BModel& model = *model_;
  for (std::uint32_t call = 0; call < model.expressionCount(); ++call) {
    // Operand 0 of a call is the function expression itself and the arguments follow it, so a call
    // without operands names no function and is skipped.
    if (model.op(call) != op::kCall || model.operandCount(call) == 0) continue;
    if (model.operandAt(call, 0) != expression_) continue;
    for (const BEvaluationPoint& point : points_) {
      checkReturnValue(point, call);
      checkArguments(point, call);
    }
  }
}

// The message needs the model for the function's label, so even a check that takes plain values,
// such as checkIntReturn, depends on an attached model as soon as it fails.
void BNativeFunctionData::fail(const std::string& reason) const {
  assert(model_ != nullptr);
  throw BuilderError("Evaluation point for function " + model_->roleLabel(expression_) + reason);
}

// Compares the call's type in the model with the point's. A boolean call accepts a boolean or an
// integer point, an integer call only an integer one. An integer point on a boolean call is held
// to the function's bounds, not to 0 and 1.
void BNativeFunctionData::checkReturnValue(const BEvaluationPoint& point, std::uint32_t call) const {
  const ExprType t = model_->type(call);
  const ExprType r = point.returnType();
  const bool integral = t == ExprType::Bool || t == ExprType::Int;
  if ((t == ExprType::Bool && r == ExprType::Bool) || (integral && r == ExprType::Int)) {
    checkIntReturn(point.intReturn());
  } else if (t == ExprType::Double && r == ExprType::Double) {
    checkDoubleReturn(point.doubleReturn());
  } else if (inMask(masks::kArray, t) && inMask(masks::kArray, r)) {
    // Arrays are compared by type only; their elements are not tested against the bounds.
    checkArrayReturnType(t, r);
  } else {
    fail(" is invalid: the function expects a return value of type '" + typeListText(maskOf(t)) + "' but '" +
         typeListText(maskOf(r)) + "' was provided in the evaluation point.");
  }
}

void BNativeFunctionData::checkIntReturn(std::int64_t value) const {
  if (value == kIntUndefined && !settings_->isNanable()) {
    fail(" is invalid: the return value is NaN but the function is defined to disallow NaN values.");
  }
  const auto [lo, hi] = settings_->getIntBounds();
  if (hi < lo || value < lo || value > hi) {
    fail(" is invalid: the return value is out of the bounds set for the function.");
  }
}

void BNativeFunctionData::checkDoubleReturn(double value) const {
  // NaN is settled before the range test, where both comparisons would be false and let it pass
  // unnoticed.
  if (std::isnan(value)) {
    if (settings_->isNanable()) return;
    fail(" is invalid: the return value is NaN but the function is defined to disallow NaN values.");
  }
  const auto [lo, hi] = settings_->getDoubleBounds();
  if (hi < lo || value < lo || value > hi) {
    fail(" is invalid: the return value is out of the bounds set for the function.");
  }
}

void BNativeFunctionData::checkArrayReturnType(ExprType expected, ExprType found) const {
  if (expected == found) return;
  fail(" is invalid: the function expects an array of type '" + typeListText(maskOf(expected)) +
       "' as return value, but an array of type '" + typeListText(maskOf(found)) + "' was found.");
}

void BNativeFunctionData::checkArguments(const BEvaluationPoint& point, std::uint32_t call) const {
  const BModel& model = *model_;
  // Leaves out the function in operand 0: a call with 3 operands expects 2 arguments, and argument
  // 0 is operand 1. The count must agree before the loop, which indexes the call's operands by the
  // point's argument count.
  const std::uint32_t expected = model.operandCount(call) - 1;
  const std::uint32_t n = point.nbArguments();
  if (expected != n) {
    fail(" is invalid: " + std::to_string(expected) + " arguments were expected but " + std::to_string(n) +
         " were provided.");
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t arg = model.operandAt(call, i + 1);
    const ExprType b = model.type(arg);
    const ExprType a = point.argumentType(i);
    // A boolean value may stand for an integer argument, but not the reverse; otherwise the types
    // must be equal.
    if (b != a && !(a == ExprType::Bool && b == ExprType::Int)) {
      fail(" is invalid: argument " + std::to_string(i) + " expected a value of type '" + typeListText(maskOf(b)) +
           "' but a value of type '" + typeListText(maskOf(a)) + "' was found.");
    }
    const std::uint8_t op = model.op(arg);
    // The type test passed, so a float decision's argument is a double and
    // an int or bool decision's one is integral.
    if (op == op::kFloat && model.operandCount(arg) >= 2) {
      // Operands 0 and 1 of a decision are its lower and upper bounds. Arguments that are not
      // decisions get the type test alone.
      checkDoubleArgument(i, point.doubleArgument(i), doubleBound(model, model.operandAt(arg, 0), -kInfinity),
                          doubleBound(model, model.operandAt(arg, 1), kInfinity));
    } else if (op == op::kInt && model.operandCount(arg) >= 2) {
      // A bound that is not a constant arrives as the undefined integer, which switches off the
      // test on that side.
      checkIntArgument(i, point.intArgument(i), intBound(model, model.operandAt(arg, 0)),
                       intBound(model, model.operandAt(arg, 1)));
    } else if (op == op::kBool) {
      checkIntArgument(i, point.intArgument(i), 0, 1);
    }
  }
}

void BNativeFunctionData::checkIntArgument(std::uint32_t i, std::int64_t value, std::int64_t lower,
                                           std::int64_t upper) const {
  if (value == kIntUndefined) {
    fail(" is invalid: argument " + std::to_string(i) + " cannot be NaN (Not a Number).");
  }
  // Each side is tested on its own: with lower 0 and an undefined upper, -1 fails and 1000 passes.
  if ((lower != kIntUndefined && value < lower) || (upper != kIntUndefined && value > upper)) {
    fail(" is invalid: argument " + std::to_string(i) + " is out of bounds.");
  }
}

void BNativeFunctionData::checkDoubleArgument(std::uint32_t i, double value, double lower, double upper) const {
  // A value outside a bound is still accepted when approxEqual finds it equal to that bound within
  // the tolerance, so small rounding differences in a point do not reject it.
  if ((value < lower && !approxEqual(value, lower, kArgumentTolerance)) ||
      (value > upper && !approxEqual(value, upper, kArgumentTolerance))) {
    fail(" is invalid: argument " + std::to_string(i) + " is out of bounds.");
  }
  // NaN compares false with both bounds, so it gets past the range test and is reported here with
  // its own message.
  if (std::isnan(value)) {
    fail(" is invalid: argument " + std::to_string(i) + " cannot be NaN (Not a Number).");
  }
}

// --- scalar functions ---

template <typename T>
BExternalFunctionData<T>::BExternalFunctionData(BSolver* optimizer, void* userData, std::uint32_t expression,
                                                std::unique_ptr<BFunctionSettings> settings)
    : BNativeFunctionData(optimizer, std::is_same_v<T, double> ? ExprType::Double : ExprType::Int, userData,
                          expression, std::move(settings)) {}

template <typename T>
void BExternalFunctionData<T>::setFunction(Function function, Gradient gradient) noexcept {
  function_ = function;
  gradient_ = gradient;
}

template <typename T>
void BExternalFunctionData<T>::detachFunction() noexcept {
  // Only the pointers are dropped. Stored points stay and can still answer evaluations while
  // surrogate use is enabled.
  function_ = nullptr;
  gradient_ = nullptr;
}

// Tries a stored point, then the host function. The lambda restricts the host's points to those
// whose return type fills the field read below: doubleReturn for double, intReturn for boolean and
// integer.
template <typename T>
T BExternalFunctionData<T>::evaluate(const BArguments* arguments) const {
  const BEvaluationPoint* point = cachedPoint(arguments, [](ExprType r) {
    if constexpr (std::is_same_v<T, double>) {
      return r == ExprType::Double;
    } else {
      return r == ExprType::Bool || r == ExprType::Int;
    }
  });
  if (point != nullptr) {
    if constexpr (std::is_same_v<T, double>) {
      return point->doubleReturn();
    } else {
      return point->intReturn();
    }
  }
  // Tested after the lookup, so a detached function still answers for arguments that match a
  // stored point.
  if (function_ == nullptr) {
    if constexpr (std::is_same_v<T, double>) {
      return std::nan("");
    } else {
      return kIntUndefined;
    }
  }
  // If callHost throws, for instance because of an interruption, control leaves here and nothing
  // is remembered.
  const T value = callHost([&] { return function_(optimizer(), arguments, userData()); });
  // An undefined answer (NaN, the undefined integer) is not remembered: the
  // engines reject it, or the host may answer differently next time.
  bool undefined;
  if constexpr (std::is_same_v<T, double>) {
    undefined = std::isnan(value);
  } else {
    undefined = value == kIntUndefined;
  }
  if (undefined) return value;
  // The lambda runs inside remember, and only once all arguments have proved to be of a cacheable
  // type.
  remember(arguments, [&](BEvaluationPoint& p) {
    if constexpr (std::is_same_v<T, double>) {
      p.setDoubleReturn(value);
    } else {
      p.setIntReturn(value);
    }
  });
  return value;
}

// Only the instantiation whose T matches calls evaluate; the other falls back on the base and
// gives the undefined integer without touching the host or the cache.
template <typename T>
std::int64_t BExternalFunctionData<T>::evaluateInt(const BArguments* arguments) const {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return evaluate(arguments);
  } else {
    return BNativeFunctionData::evaluateInt(arguments);
  }
}

template <typename T>
double BExternalFunctionData<T>::evaluateDouble(const BArguments* arguments) const {
  if constexpr (std::is_same_v<T, double>) {
    return evaluate(arguments);
  } else {
    return BNativeFunctionData::evaluateDouble(arguments);
  }
}

template <typename T>
std::unique_ptr<BExpressionData> BExternalFunctionData<T>::clone() const {
  // The copy calls the same host function with the same user data, but has its own settings,
  // points and remembered results.
  return std::make_unique<BExternalFunctionData<T>>(*this);
}

// --- array functions ---

template <typename T>
BArrayExternalFunctionData<T>::BArrayExternalFunctionData(BSolver* optimizer, void* userData,
                                                          std::uint32_t expression,
                                                          std::unique_ptr<BFunctionSettings> settings)
    : BNativeFunctionData(optimizer, std::is_same_v<T, double> ? ExprType::DoubleArray : ExprType::IntArray,
                          userData, expression, std::move(settings)) {}

// A stored array replaces what result holds, whereas the host function is given result as it
// stands and may append to it. With neither available, result is left untouched.
template <typename T>
void BArrayExternalFunctionData<T>::evaluate(const BArguments* arguments, Result& result) const {
  // Any point may answer: its array of this element type is the value.
  const BEvaluationPoint* point = cachedPoint(arguments, [](ExprType) { return true; });
  if (point != nullptr) {
    result.clear();
    if constexpr (std::is_same_v<T, double>) {
      for (double x : point->doubleArrayReturn().values()) result.add(x);
    } else {
      for (std::int64_t v : point->intArrayReturn().values()) result.add(v);
    }
    return;
  }
  if (function_ == nullptr) return;
  // Marks where the host's output starts: if result already holds 2 values and the host appends 3,
  // indices 2 to 4 are remembered. Without it, the older values would be stored as part of this
  // answer.
  const std::size_t before = result.values().size();
  callHost([&] { function_(optimizer(), arguments, &result, userData()); });
  // Only the values this call appended are its result.
  remember(arguments, [&](BEvaluationPoint& p) {
    const auto& values = result.values();
    for (std::size_t i = before; i < values.size(); ++i) {
      if constexpr (std::is_same_v<T, double>) {
        p.doubleArrayReturn().add(values[i]);
      } else {
        p.intArrayReturn().add(values[i]);
      }
    }
  });
}

template <typename T>
void BArrayExternalFunctionData<T>::evaluateIntArray(const BArguments* arguments, BIntDynamicArray& result) const {
  // The choice must be made at compile time, because evaluate takes a Result of the element type T
  // and the other array type would not compile.
  if constexpr (std::is_same_v<T, std::int64_t>) {
    evaluate(arguments, result);
  } else {
    BNativeFunctionData::evaluateIntArray(arguments, result);
  }
}

template <typename T>
void BArrayExternalFunctionData<T>::evaluateDoubleArray(const BArguments* arguments,
                                                        BDoubleDynamicArray& result) const {
  if constexpr (std::is_same_v<T, double>) {
    evaluate(arguments, result);
  } else {
    BNativeFunctionData::evaluateDoubleArray(arguments, result);
  }
}

template <typename T>
std::unique_ptr<BExpressionData> BArrayExternalFunctionData<T>::clone() const {
  return std::make_unique<BArrayExternalFunctionData<T>>(*this);
}

// The template members are defined in this source file and the header declares these four
// instantiations extern, so they must be generated here for other sources to link.
template class BExternalFunctionData<std::int64_t>;
template class BExternalFunctionData<double>;
template class BArrayExternalFunctionData<std::int64_t>;
template class BArrayExternalFunctionData<double>;

// --- argument queries for host functions ---

bool isIntegralArgument(const BArguments& arguments, std::uint32_t i) {
  const PublicType t = arguments.type(i);
  return t == PublicType::Bool || t == PublicType::Int;
}

// Reads each argument with the getter of its type, booleans through getInt like integers. For
// arrays and collections only a null pointer counts as undefined; one that is present but empty
// has a value.
bool isUndefinedArgument(const BArguments& arguments, std::uint32_t i) {
  switch (arguments.type(i)) {
    case PublicType::Bool:
    case PublicType::Int:
      return arguments.getInt(i) == kIntUndefined;
    case PublicType::Double:
      return std::isnan(arguments.getDouble(i));
    case PublicType::Array:
      return arguments.getArray(i) == nullptr;
    case PublicType::Collection:
      return arguments.getCollection(i) == nullptr;
    case PublicType::Interval:
      return arguments.getInterval(i).isUndefined();
    default:
      return true;
  }
}

}  // namespace vorlan
