// Shared behaviour of the array values (text form, bulk copy, undefined
// test, number conversions) and the bodies of the implementation templates,
// instantiated here for their fixed element types.
#include "model/BArray.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>
#include <type_traits>

#include "core/NumericHelpers.h"
#include "model/BConstantArray.h"
#include "model/BDynamicArray.h"
#include "model/BGetterArray.h"
#include "model/BModel.h"

namespace vorlan {

namespace {

void printArrayElement(std::ostream& out, std::int64_t v) { out << v; }

void printArrayElement(std::ostream& out, double v) {
  // The stream would print "-nan" for a NaN with its sign bit set.
  if (std::isnan(v)) {
    out << "nan";
  } else {
    out << v;
  }
}

void printArrayElement(std::ostream& out, const BInterval& v) { out << v.toString(); }

void printArrayElement(std::ostream& out, const BCollection* v) {
  out << (v != nullptr ? v->toString() : "(undefined collection)");
}

void printArrayElement(std::ostream& out, const BArray* v) {
  out << (v != nullptr ? v->toString() : "(undefined array)");
}

bool isUndefinedElement(std::int64_t v) { return v == kIntUndefined; }
bool isUndefinedElement(double v) { return std::isnan(v); }
bool isUndefinedElement(const BInterval& v) { return v.isUndefined(); }
bool isUndefinedElement(const BContainer* v) { return v == nullptr; }

// One past the last index copy(out, start, n) writes over `count` elements;
// start when start >= count. Computed without overflowing start + n.
std::uint32_t elementRangeEnd(std::uint32_t count, std::uint32_t start, std::uint32_t n) {
  if (start >= count) return start;
  return start + std::min(n, count - start);
}

}  // namespace

// --- typed layer ---

template <typename T, typename Base>
void BTypedArray<T, Base>::copy(T* out, std::uint32_t start, std::uint32_t n) const {
  const std::uint32_t end = elementRangeEnd(this->count(), start, n);
  for (std::uint32_t i = start; i < end; ++i) *out++ = get(i);
}

template <typename T, typename Base>
void BTypedArray<T, Base>::printElement(std::ostream& out, std::uint32_t i) const {
  printArrayElement(out, get(i));
}

template <typename T, typename Base>
bool BTypedArray<T, Base>::isUndefined(std::uint32_t i) const {
  return isUndefinedElement(get(i));
}

template <typename T, typename Base>
std::string BTypedArray<T, Base>::toString() const {
  std::ostringstream out;
  out << "{ ";
  const std::uint32_t n = this->count();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i > 0) out << ", ";
    printElement(out, i);
  }
  out << " }";
  return out.str();
}

template class BTypedArray<std::int64_t, BNumberArray>;
template class BTypedArray<double, BNumberArray>;
template class BTypedArray<BInterval, BArray>;
template class BTypedArray<const BCollection*, BArray>;
template class BTypedArray<const BArray*, BArray>;

std::int64_t BDoubleArray::getInt(std::uint32_t i) const { return toInt64Saturated(get(i)); }

// --- constant arrays ---

template <typename T>
void BConstantArray<T>::copy(T* out, std::uint32_t start, std::uint32_t n) const {
  const std::uint32_t end = elementRangeEnd(size_, start, n);
  if (start >= end) return;  // no pointer past the data is formed
  std::copy(data_ + start, data_ + end, out);
}

template <typename T>
std::unique_ptr<BArray> BConstantArray<T>::clone() const {
  return std::make_unique<BConstantArray<T>>(data_, size_);
}

template <typename T>
std::uint32_t BConstOperandsArray<T>::count() const {
  return model_->operandCount(expression_);
}

template <typename T>
T BConstOperandsArray<T>::get(std::uint32_t i) const {
  const ExpressionRecord& constant = model_->record(model_->operandAt(expression_, i));
  if (constant.exprType() == ExprType::Double) {
    const double v = constant.payload.doubleValue;
    if constexpr (std::is_same_v<T, double>) {
      return v;
    } else {
      // A plain cast is undefined for NaN and out-of-range values.
      return toInt64Saturated(v);
    }
  }
  return static_cast<T>(constant.payload.intValue);
}

template <typename T>
std::unique_ptr<BArray> BConstOperandsArray<T>::clone() const {
  return std::make_unique<BConstOperandsArray<T>>(*model_, expression_);
}

template <typename T>
std::uint32_t BStepArray<T>::count() const {
  const std::int64_t end = steps_.end();
  if (end <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(end, std::numeric_limits<std::uint32_t>::max()));
}

template <typename T>
const BStepArray<std::int64_t>* BStepArray<T>::asIntStepArray() const {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return this;
  } else {
    return nullptr;
  }
}

template <typename T>
const BStepArray<double>* BStepArray<T>::asDoubleStepArray() const {
  if constexpr (std::is_same_v<T, double>) {
    return this;
  } else {
    return nullptr;
  }
}

template <typename T>
std::unique_ptr<BArray> BStepArray<T>::clone() const {
  return std::make_unique<BStepArray<T>>(steps_);
}

template class BConstantArray<std::int64_t>;
template class BConstantArray<double>;
template class BConstOperandsArray<std::int64_t>;
template class BConstOperandsArray<double>;
template class BStepArray<std::int64_t>;
template class BStepArray<double>;

// --- dynamic arrays ---

template <typename T, typename Derived>
void BPrimitiveDynamicArray<T, Derived>::copy(T* out, std::uint32_t start, std::uint32_t n) const {
  const std::uint32_t end = elementRangeEnd(count(), start, n);
  if (start >= end) return;  // no iterator past the values is formed
  std::copy(values_.begin() + start, values_.begin() + end, out);
}

template <typename T, typename Derived>
std::unique_ptr<BArray> BPrimitiveDynamicArray<T, Derived>::clone() const {
  return std::make_unique<Derived>(readOnly_, values_);
}

template <typename T, typename Derived>
std::unique_ptr<BArray> BCompositeDynamicArray<T, Derived>::clone() const {
  auto copy = std::make_unique<Derived>(readOnly_);
  copy->reserve(count());
  for (const std::unique_ptr<T>& element : elements_) copy->add(element ? element->clone() : nullptr);
  return copy;
}

template <typename T, typename Derived>
void BCompositeLazyArray<T, Derived>::fill() const {
  if (filled_) return;
  elements_.clear();
  if (filler_) filler_(elements_);
  filled_ = true;
}

template <typename T, typename Derived>
std::uint32_t BCompositeLazyArray<T, Derived>::count() const {
  fill();
  return static_cast<std::uint32_t>(elements_.size());
}

template <typename T, typename Derived>
const T* BCompositeLazyArray<T, Derived>::get(std::uint32_t i) const {
  fill();
  return elements_[i].get();
}

template <typename T, typename Derived>
std::unique_ptr<BArray> BCompositeLazyArray<T, Derived>::clone() const {
  return std::make_unique<Derived>(filler_);
}

template class BPrimitiveDynamicArray<std::int64_t, BIntDynamicArray>;
template class BPrimitiveDynamicArray<double, BDoubleDynamicArray>;
template class BPrimitiveDynamicArray<BInterval, BIntervalDynamicArray>;
template class BCompositeDynamicArray<BArray, BArrayDynamicArray>;
template class BCompositeDynamicArray<BCollection, BCollectionDynamicArray>;
template class BCompositeLazyArray<BArray, BArrayLazyArray>;
template class BCompositeLazyArray<BCollection, BCollectionLazyArray>;

// --- getter arrays ---

template class BIntGetterArray<BSnapshotGetter>;
template class BDoubleGetterArray<BSnapshotGetter>;

std::int64_t arrayElementAsInt(const BArray& array, std::uint32_t i) {
  if (const BIntArray* ints = array.asIntArray()) return ints->get(i);
  if (const BDoubleArray* doubles = array.asDoubleArray()) return doubles->getInt(i);
  return kIntUndefined;
}

double arrayElementAsDouble(const BArray& array, std::uint32_t i) {
  if (const BDoubleArray* doubles = array.asDoubleArray()) return doubles->get(i);
  if (const BIntArray* ints = array.asIntArray()) {
    const std::int64_t v = ints->get(i);
    return v == kIntUndefined ? std::nan("") : static_cast<double>(v);
  }
  return std::nan("");
}

}  // namespace vorlan
