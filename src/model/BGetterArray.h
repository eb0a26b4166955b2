// Array values read through a getter.
//
// Element i of a getter array is getter(i), converted to the array's element
// type; the count is fixed when the array is made. The getter carries the
// state: an owned copy of values for a snapshot, a reference into some other
// store for a view (such a view must not outlive the store). There is one
// array class per getter type, so reading an element costs one inlined call.
//
// A Getter is a copyable callable taking the index (std::uint32_t): it gives
// a double or a 64-bit integer for the integer and double arrays and a
// BInterval for the interval array. Clone copies the getter and the count.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/BArray.h"

namespace vorlan {

template <typename T, typename Derived, typename Getter>
class BGetterArrayTemplate : public ArrayClassOf<T> {
public:
  // Requires getter(i) to be valid for every i < size.
  BGetterArrayTemplate(Getter getter, std::uint32_t size) : getter_(std::move(getter)), size_(size) {}

  std::uint32_t count() const override { return size_; }
  std::unique_ptr<BArray> clone() const override { return std::make_unique<Derived>(getter_, size_); }

  const Getter& getter() const noexcept { return getter_; }

protected:
  Getter getter_;
  std::uint32_t size_;
};

// Integer elements; a double from the getter converts as toInt64Saturated.
template <typename Getter>
class BIntGetterArray final : public BGetterArrayTemplate<std::int64_t, BIntGetterArray<Getter>, Getter> {
  using Base = BGetterArrayTemplate<std::int64_t, BIntGetterArray<Getter>, Getter>;

public:
  using Base::Base;

  std::int64_t get(std::uint32_t i) const override {
    const auto value = this->getter_(i);
    if constexpr (std::is_floating_point_v<decltype(value)>) {
      return toInt64Saturated(value);
    } else {
      return value;
    }
  }
};

// Double elements; an integer from the getter converts as int64ToDouble.
template <typename Getter>
class BDoubleGetterArray final : public BGetterArrayTemplate<double, BDoubleGetterArray<Getter>, Getter> {
  using Base = BGetterArrayTemplate<double, BDoubleGetterArray<Getter>, Getter>;

public:
  using Base::Base;

  double get(std::uint32_t i) const override {
    const auto value = this->getter_(i);
    if constexpr (std::is_floating_point_v<decltype(value)>) {
      return value;
    } else {
      return int64ToDouble(value);
    }
  }
};

template <typename Getter>
class BIntervalGetterArray final : public BGetterArrayTemplate<BInterval, BIntervalGetterArray<Getter>, Getter> {
  using Base = BGetterArrayTemplate<BInterval, BIntervalGetterArray<Getter>, Getter>;

public:
  using Base::Base;

  BInterval get(std::uint32_t i) const override { return this->getter_(i); }
};

// The snapshot getter: an owned copy of the values taken when the array was
// made, so the array no longer depends on where they came from. Used as
// BIntGetterArray<BSnapshotGetter> and BDoubleGetterArray<BSnapshotGetter>,
// with a count of at most values().size().
class BSnapshotGetter {
public:
  explicit BSnapshotGetter(std::vector<double> values) : values_(std::move(values)) {}

  double operator()(std::uint32_t i) const { return values_[i]; }
  const std::vector<double>& values() const noexcept { return values_; }

private:
  std::vector<double> values_;
};

}  // namespace vorlan
