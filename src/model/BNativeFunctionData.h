// External functions: functions written by the host and called by the engine
// on the values of a call's arguments.
//
//   BFunctionSettings          the per-function parameters the model reads
//                              (return bounds, NaN allowed, surrogate use)
//   BFunctionSettingValues     those parameters held as plain values
//   BEvaluationPoint           an argument list with its known return value
//   BNativeFunctionData        the data object of an externalFunction
//                              expression: owner, return type, user data,
//                              settings and evaluation points
//   BExternalFunctionData<T>   scalar functions (T = std::int64_t, double)
//   BArrayExternalFunctionData<T>  functions filling an int or double array
//
// The settings belong to the solver layer (an attribute container the host
// edits by name); the model reads them only through BFunctionSettings, so the
// model library does not depend on the solver. A solver-side implementation
// wraps that container; BFunctionSettingValues serves models built without
// one.
//
// During a solve the data objects are only read, by several threads at once;
// the host function must itself be safe to call concurrently.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <type_traits>
#include <utility>

#include "model/BArguments.h"
#include "model/BDynamicArray.h"
#include "model/BFunctionData.h"
#include "model/ExprType.h"

namespace vorlan {

class BFunctionContext;
class BModel;
class BSolver;

// The parameters of one external function that the model itself reads.
// Implementations answer for the return type they were made for: "nanable"
// is false for integer functions, the bounds of the other kind are
// irrelevant.
class BFunctionSettings {
public:
  virtual ~BFunctionSettings() = default;

  // An independent copy, for a copied model.
  virtual std::unique_ptr<BFunctionSettings> clone() const = 0;
  // Whether evaluation points stand in for calls of the host function.
  virtual bool surrogateEnabled() const = 0;
  // Whether the function may return NaN (false when it has no such setting).
  virtual bool isNanable() const = 0;
  // (lower, upper), or the empty pair (1, -1) when upper < lower.
  virtual std::pair<std::int64_t, std::int64_t> getIntBounds() const = 0;
  // (lower, upper), or the empty pair (1.0, -1.0) unless upper >= lower.
  virtual std::pair<double, double> getDoubleBounds() const = 0;
  // The solver's attribute container behind these settings, if any; owned by
  // this object.
  virtual BFunctionContext* functionContext() noexcept { return nullptr; }
};

// Settings held as values, at the defaults of a function returning
// `returnType` until changed: no surrogate; NaN allowed for double and double
// array functions only; bounds [-9223372036854775807, 9223372036854775807]
// and [-inf, +inf].
class BFunctionSettingValues final : public BFunctionSettings {
public:
  explicit BFunctionSettingValues(ExprType returnType) noexcept;

  std::unique_ptr<BFunctionSettings> clone() const override;
  bool surrogateEnabled() const override { return surrogateEnabled_; }
  bool isNanable() const override { return nanable_; }
  std::pair<std::int64_t, std::int64_t> getIntBounds() const override;
  std::pair<double, double> getDoubleBounds() const override;

  void setSurrogateEnabled(bool enabled) noexcept { surrogateEnabled_ = enabled; }
  // Ignored by integer functions, which never return NaN legitimately.
  void setNanable(bool nanable) noexcept { nanable_ = nanable; }
  void setIntBounds(std::int64_t lower, std::int64_t upper) noexcept;
  void setDoubleBounds(double lower, double upper) noexcept;

private:
  bool surrogateEnabled_ = false;
  bool nanable_;
  std::int64_t intLower_;
  std::int64_t intUpper_;
  double doubleLower_;
  double doubleUpper_;
};

// A known result of the function: the arguments (inherited) and the return
// value matching `returnType` (intReturn for boolean and integer, the arrays
// for the array types). The other return fields stay at their initial
// values (0, empty).
class BEvaluationPoint : public BEvaluationPointArguments {
public:
  BEvaluationPoint(BSolver* optimizer, ExprType returnType)
      : optimizer_(optimizer), returnType_(returnType) {}

  BSolver* optimizer() const noexcept { return optimizer_; }
  ExprType returnType() const noexcept { return returnType_; }

  std::int64_t intReturn() const noexcept { return intReturn_; }
  void setIntReturn(std::int64_t v) noexcept { intReturn_ = v; }
  double doubleReturn() const noexcept { return doubleReturn_; }
  void setDoubleReturn(double x) noexcept { doubleReturn_ = x; }
  // Filled in place by the host through the array functions.
  BIntDynamicArray& intArrayReturn() noexcept { return intArrayReturn_; }
  const BIntDynamicArray& intArrayReturn() const noexcept { return intArrayReturn_; }
  BDoubleDynamicArray& doubleArrayReturn() noexcept { return doubleArrayReturn_; }
  const BDoubleDynamicArray& doubleArrayReturn() const noexcept { return doubleArrayReturn_; }

private:
  BSolver* optimizer_;  // not owned
  ExprType returnType_;
  std::int64_t intReturn_ = 0;
  double doubleReturn_ = 0.0;
  BIntDynamicArray intArrayReturn_{false};
  BDoubleDynamicArray doubleArrayReturn_{false};
};

// The data object of an externalFunction expression.
//
// Evaluating with surrogate use enabled first scans the evaluation points in
// creation order and returns the first stored value whose point matches the
// arguments; otherwise it calls the host function under the interruption
// protocol (api/Errors.h): an interruption requested from inside the host
// function is thrown as InterruptionError once the function returns. With no
// host function (after detachFunction) every evaluation gives the undefined
// value of its kind and writes nothing.
//
// Invariant: every point in points_ has returnType_ as its return type.
class BNativeFunctionData : public BFunctionData {
public:
  ExprType returnType() const override { return returnType_; }
  BFunctionContext* functionContext() noexcept override { return settings_->functionContext(); }
  void attachModel(const BModel* model) noexcept override { model_ = model; }

  const BFunctionSettings& settings() const noexcept { return *settings_; }
  BFunctionSettings& settings() noexcept { return *settings_; }
  BSolver* optimizer() const noexcept { return optimizer_; }
  void* userData() const noexcept { return userData_; }
  // Index of the externalFunction expression holding this object.
  std::uint32_t expression() const noexcept { return expression_; }
  // The model attached last (null: none yet); not owned.
  const BModel* model() const noexcept { return model_; }
  bool nativeFunctionUsesSurrogate() const { return settings_->surrogateEnabled(); }

  // Checks every evaluation point against every call of the function in the
  // attached model (none attached: nothing to check). Throws BuilderError
  // "Evaluation point for function " + roleLabel of the function + reason
  // at the first point that does not fit a call.
  void validate() override;

  // Forgets the host function (and gradient): the host is going away.
  virtual void detachFunction() noexcept = 0;

  // Appends a point for this function's return type. The reference stays
  // valid while this object lives.
  BEvaluationPoint& newEvaluationPoint();
  std::uint32_t evaluationPointCount() const noexcept { return static_cast<std::uint32_t>(points_.size()); }
  // Requires i < evaluationPointCount().
  BEvaluationPoint& evaluationPointAt(std::uint32_t i) { return points_[i]; }
  const BEvaluationPoint& evaluationPointAt(std::uint32_t i) const { return points_[i]; }
  // Forgets every evaluation point: for a copy of the model that must never
  // stand for the host's function (its calls give the undefined value), whose
  // decisions may be narrowed so that the points no longer fit its calls.
  void discardEvaluationPoints() noexcept { points_.clear(); }

  // The function's value at `arguments` (null: no argument list, so no
  // cached point applies). Each applies to the matching return type only; on
  // a function of another return type they give the undefined value (the
  // undefined integer, NaN) and write nothing.
  virtual std::int64_t evaluateInt(const BArguments* arguments) const;
  virtual double evaluateDouble(const BArguments* arguments) const;
  // The host appends to `result`; a cached point's array replaces its
  // contents.
  virtual void evaluateIntArray(const BArguments* arguments, BIntDynamicArray& result) const;
  virtual void evaluateDoubleArray(const BArguments* arguments, BDoubleDynamicArray& result) const;

  // The checks of validate, each throwing BuilderError with the full
  // message. All require an attached model; `call` is a call expression of
  // this function in it, `i` an argument position (the call's operand
  // i + 1).
  void checkReturnValue(const BEvaluationPoint& point, std::uint32_t call) const;
  void checkArguments(const BEvaluationPoint& point, std::uint32_t call) const;
  void checkIntReturn(std::int64_t value) const;
  void checkDoubleReturn(double value) const;
  void checkArrayReturnType(ExprType expected, ExprType found) const;
  void checkIntArgument(std::uint32_t i, std::int64_t value, std::int64_t lower, std::int64_t upper) const;
  void checkDoubleArgument(std::uint32_t i, double value, double lower, double upper) const;

protected:
  // Requires settings for `returnType` (integer, double, one-dimensional int
  // or double array).
  BNativeFunctionData(BSolver* optimizer, ExprType returnType, void* userData, std::uint32_t expression,
                      std::unique_ptr<BFunctionSettings> settings);
  // Copies settings and points; the copy stays attached to the same model
  // until its new holder attaches it.
  BNativeFunctionData(const BNativeFunctionData& other);
  BNativeFunctionData& operator=(const BNativeFunctionData&) = delete;

  // The first point a cached evaluation may answer with: surrogate use on,
  // an argument list given, the point accepted by `usable` and matching.
  template <typename Usable>
  const BEvaluationPoint* cachedPoint(const BArguments* arguments, Usable usable) const;

private:
  [[noreturn]] void fail(const std::string& reason) const;

  std::unique_ptr<BFunctionSettings> settings_;  // never null
  BSolver* optimizer_;                           // not owned; handed to the host function
  ExprType returnType_;
  void* userData_;
  std::uint32_t expression_;
  std::deque<BEvaluationPoint> points_;  // deque: references survive appends
  const BModel* model_ = nullptr;        // not owned
};

// A host function returning one integer (T = std::int64_t) or one double
// (T = double). Only double functions may carry a gradient, stored for the
// engines that use derivatives.
template <typename T>
class BExternalFunctionData final : public BNativeFunctionData {
  static_assert(std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>);

public:
  using Function = T (*)(BSolver* optimizer, const BArguments* arguments, void* userData);
  // Fills `gradient` with the partial derivatives at `arguments`.
  using Gradient = void (*)(BSolver* optimizer, const BArguments* arguments, BDoubleDynamicArray* gradient,
                            void* userData);

  // Null settings: the defaults of the return type.
  BExternalFunctionData(BSolver* optimizer, void* userData, std::uint32_t expression,
                        std::unique_ptr<BFunctionSettings> settings = nullptr);

  // Requires gradient to be null for an integer function.
  void setFunction(Function function, Gradient gradient = nullptr) noexcept;
  Function function() const noexcept { return function_; }
  Gradient gradient() const noexcept { return gradient_; }
  void detachFunction() noexcept override;

  std::int64_t evaluateInt(const BArguments* arguments) const override;
  double evaluateDouble(const BArguments* arguments) const override;
  std::unique_ptr<BExpressionData> clone() const override;

private:
  T evaluate(const BArguments* arguments) const;

  Function function_ = nullptr;
  Gradient gradient_ = nullptr;
};

// A host function filling a one-dimensional int array (T = std::int64_t) or
// double array (T = double) handed to it empty.
template <typename T>
class BArrayExternalFunctionData final : public BNativeFunctionData {
  static_assert(std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>);

public:
  using Result = std::conditional_t<std::is_same_v<T, double>, BDoubleDynamicArray, BIntDynamicArray>;
  using Function = void (*)(BSolver* optimizer, const BArguments* arguments, Result* result, void* userData);

  // Null settings: the defaults of the return type.
  BArrayExternalFunctionData(BSolver* optimizer, void* userData, std::uint32_t expression,
                             std::unique_ptr<BFunctionSettings> settings = nullptr);

  void setFunction(Function function) noexcept { function_ = function; }
  Function function() const noexcept { return function_; }
  void detachFunction() noexcept override { function_ = nullptr; }

  void evaluateIntArray(const BArguments* arguments, BIntDynamicArray& result) const override;
  void evaluateDoubleArray(const BArguments* arguments, BDoubleDynamicArray& result) const override;
  std::unique_ptr<BExpressionData> clone() const override;

private:
  void evaluate(const BArguments* arguments, Result& result) const;

  Function function_ = nullptr;
};

extern template class BExternalFunctionData<std::int64_t>;
extern template class BExternalFunctionData<double>;
extern template class BArrayExternalFunctionData<std::int64_t>;
extern template class BArrayExternalFunctionData<double>;

// For host functions reading their arguments. Both require i < count().
// Argument i is a boolean or an integer.
bool isIntegralArgument(const BArguments& arguments, std::uint32_t i);
// Argument i has no value: the undefined integer, NaN, a missing array or
// collection, an interval with an undefined end, or a type without values.
bool isUndefinedArgument(const BArguments& arguments, std::uint32_t i);

}  // namespace vorlan
