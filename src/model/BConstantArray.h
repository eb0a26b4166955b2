// Constant array values: arrays whose elements are fixed by the model.
//
// A constArray expression's values, an `array` expression whose operands
// are all constants and a step array over constant breakpoints all have a
// value known from the model alone. The first two are views that copy
// nothing (exposing such a value costs one small allocation); a step array
// owns its compact step function, which answers an element in logarithmic
// time however long the array is.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/StepFunction.h"
#include "model/BArray.h"
#include "model/BExpressionData.h"

namespace vorlan {

class BModel;

// View over the stored values of a constArray expression (T = int64 or
// double). Must not outlive the data it reads.
template <typename T>
class BConstantArray final : public ArrayClassOf<T> {
public:
  BConstantArray(const T* data, std::uint32_t size) : data_(data), size_(size) {}
  explicit BConstantArray(const BTypedConstArrayData<T>& data) : BConstantArray(data.data(), data.size()) {}

  std::uint32_t count() const override { return size_; }
  T get(std::uint32_t i) const override { return data_[i]; }
  void copy(T* out, std::uint32_t start, std::uint32_t n) const override;
  // Another view of the same data.
  std::unique_ptr<BArray> clone() const override;

private:
  const T* data_;  // not owned
  std::uint32_t size_;
};

// View over the constant operands of an `array` expression of a model: every
// operand must be a const expression. Element i is the constant of operand
// i, read as a double when that constant is a double and as an integer
// otherwise, then converted to T (doubles to integers as toInt64Saturated).
// Reads the model at each access, so it stays valid while expressions are
// added, but must not outlive the model.
template <typename T>
class BConstOperandsArray final : public ArrayClassOf<T> {
public:
  BConstOperandsArray(const BModel& model, std::uint32_t expression) : model_(&model), expression_(expression) {}

  std::uint32_t count() const override;
  T get(std::uint32_t i) const override;
  // Another view of the same expression.
  std::unique_ptr<BArray> clone() const override;

private:
  const BModel* model_;
  std::uint32_t expression_;
};

// An array whose element i is the step function's value at i; its count is
// the end of the last segment (saturated to 32 bits).
template <typename T>
class BStepArray final : public ArrayClassOf<T> {
public:
  explicit BStepArray(StepFunction<T> steps) : steps_(std::move(steps)) {}

  std::uint32_t count() const override;
  T get(std::uint32_t i) const override { return steps_.valueAt(i); }
  bool isStepArray() const override { return true; }
  const BStepArray<std::int64_t>* asIntStepArray() const override;
  const BStepArray<double>* asDoubleStepArray() const override;
  // A step array over a copy of the step function.
  std::unique_ptr<BArray> clone() const override;

  const StepFunction<T>& steps() const noexcept { return steps_; }

private:
  StepFunction<T> steps_;
};

extern template class BConstantArray<std::int64_t>;
extern template class BConstantArray<double>;
extern template class BConstOperandsArray<std::int64_t>;
extern template class BConstOperandsArray<double>;
extern template class BStepArray<std::int64_t>;
extern template class BStepArray<double>;

}  // namespace vorlan
