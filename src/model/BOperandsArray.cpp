// Element access and detaching clones of the operand views.
#include "model/BOperandsArray.h"

#include <type_traits>

#include "core/NumericHelpers.h"
#include "model/BDynamicArray.h"
#include "model/BSolutionPropagator.h"

namespace vorlan {

template <typename T>
T BOperandsArray<T>::get(std::uint32_t i) const {
  const std::uint32_t e = operands_[i];
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return evaluator_->readInteger(e);
  } else if constexpr (std::is_same_v<T, double>) {
    return evaluator_->readDouble(e);
  } else if constexpr (std::is_same_v<T, BInterval>) {
    const BInterval* interval = evaluator_->intervalValue(e);
    // An interval is returned by value, so absence cannot be a null pointer and is expressed by
    // two undefined bounds.
    return interval != nullptr ? *interval : BInterval{kIntUndefined, kIntUndefined};
  } else if constexpr (std::is_same_v<T, const BCollection*>) {
    return evaluator_->collectionValue(e);
  } else {
    return evaluator_->arrayValue(e);
  }
}

namespace {

template <typename Dynamic, typename View>
std::unique_ptr<BArray> copyPrimitives(const View& view) {
  auto copy = std::make_unique<Dynamic>(true);
  copy->reserve(view.count());
  // Each get reads the evaluator's current value, so the copy is frozen at this moment and no
  // longer follows the evaluator.
  for (std::uint32_t i = 0; i < view.count(); ++i) copy->add(view.get(i));
  return copy;
}

template <typename Dynamic, typename View>
std::unique_ptr<BArray> copyComposites(const View& view) {
  auto copy = std::make_unique<Dynamic>(true);
  copy->reserve(view.count());
  for (std::uint32_t i = 0; i < view.count(); ++i) {
    const auto* element = view.get(i);
    // An absent element is added as null instead of being skipped, which keeps the count and the
    // positions of the view.
    copy->add(element != nullptr ? element->clone() : nullptr);
  }
  return copy;
}

}  // namespace

template <typename T>
std::unique_ptr<BArray> BOperandsArray<T>::clone() const {
  if (!detachOnClone_) {
    // The new view shares the evaluator and the operand list, so it costs the same whatever the
    // count is, and it shows later changes of the values just as this one does.
    return std::make_unique<BOperandsArray<T>>(*evaluator_, detachOnClone_, operands_, operandCount_);
  }
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return copyPrimitives<BIntDynamicArray>(*this);
  } else if constexpr (std::is_same_v<T, double>) {
    return copyPrimitives<BDoubleDynamicArray>(*this);
  } else if constexpr (std::is_same_v<T, BInterval>) {
    return copyPrimitives<BIntervalDynamicArray>(*this);
  } else if constexpr (std::is_same_v<T, const BCollection*>) {
    return copyComposites<BCollectionDynamicArray>(*this);
  } else {
    return copyComposites<BArrayDynamicArray>(*this);
  }
}

// The bodies of get and clone live in this source file, so other files link against these
// instantiations. They match the extern declarations in the header; a further element type needs a
// line in both places, and a branch in get and clone if the last one does not suit it.
template class BOperandsArray<std::int64_t>;
template class BOperandsArray<double>;
template class BOperandsArray<BInterval>;
template class BOperandsArray<const BCollection*>;
template class BOperandsArray<const BArray*>;

}  // namespace vorlan
