// Array values that own their elements in a vector.
//
// Dynamic arrays are built by the value evaluator (detached copies of views,
// arrays mapped by a lambda) or handed empty to an external function for its
// result, which the host then fills. Only a dynamic array whose read-only
// flag is clear reports isModifiable; the C interface refuses to change any
// other array. The arrays themselves do not check the flag: their producer
// fills read-only arrays through the same operations.
//
// Lazy arrays are the kernel's views of nested values: their elements are
// produced by a filler on first use and then kept, so the array keeps the
// value it had at its first read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "model/BArray.h"

namespace vorlan {

// A growable vector of numbers or intervals. Derived is the final class,
// which clone reproduces.
template <typename T, typename Derived>
class BPrimitiveDynamicArray : public ArrayClassOf<T> {
public:
  explicit BPrimitiveDynamicArray(bool readOnly, std::vector<T> values = {})
      : readOnly_(readOnly), values_(std::move(values)) {}

  bool isModifiable() const override { return !readOnly_; }
  bool readOnly() const noexcept { return readOnly_; }
  // Closes the array to the host once it holds a computed value (the result
  // an external function filled): from then on it is read like any other.
  void setReadOnly() noexcept { readOnly_ = true; }

  std::uint32_t count() const override { return static_cast<std::uint32_t>(values_.size()); }
  T get(std::uint32_t i) const override { return values_[i]; }
  void copy(T* out, std::uint32_t start, std::uint32_t n) const override;
  // The same final class with the same read-only flag and a copy of the
  // values.
  std::unique_ptr<BArray> clone() const override;

  void add(T value) { values_.push_back(value); }
  // Requires i < count().
  void set(std::uint32_t i, T value) { values_[i] = value; }
  void clear() noexcept { values_.clear(); }
  void reserve(std::uint32_t n) { values_.reserve(n); }
  const std::vector<T>& values() const noexcept { return values_; }

private:
  bool readOnly_;
  std::vector<T> values_;
};

class BIntDynamicArray;
class BDoubleDynamicArray;
class BIntervalDynamicArray;
extern template class BPrimitiveDynamicArray<std::int64_t, BIntDynamicArray>;
extern template class BPrimitiveDynamicArray<double, BDoubleDynamicArray>;
extern template class BPrimitiveDynamicArray<BInterval, BIntervalDynamicArray>;

class BIntDynamicArray final : public BPrimitiveDynamicArray<std::int64_t, BIntDynamicArray> {
public:
  using BPrimitiveDynamicArray::BPrimitiveDynamicArray;
};

class BDoubleDynamicArray final : public BPrimitiveDynamicArray<double, BDoubleDynamicArray> {
public:
  using BPrimitiveDynamicArray::BPrimitiveDynamicArray;
};

class BIntervalDynamicArray final : public BPrimitiveDynamicArray<BInterval, BIntervalDynamicArray> {
public:
  using BPrimitiveDynamicArray::BPrimitiveDynamicArray;
};

// A growable vector of owned sub-values (T = BArray or BCollection); a null
// entry is an undefined element.
template <typename T, typename Derived>
class BCompositeDynamicArray : public ArrayClassOf<const T*> {
public:
  explicit BCompositeDynamicArray(bool readOnly) : readOnly_(readOnly) {}

  bool isModifiable() const override { return !readOnly_; }
  bool readOnly() const noexcept { return readOnly_; }

  std::uint32_t count() const override { return static_cast<std::uint32_t>(elements_.size()); }
  const T* get(std::uint32_t i) const override { return elements_[i].get(); }
  // The same final class with the same read-only flag and a clone of every
  // element; null entries stay null.
  std::unique_ptr<BArray> clone() const override;

  // Takes ownership; null appends an undefined element.
  void add(std::unique_ptr<T> element) { elements_.push_back(std::move(element)); }
  // Requires i < count(); destroys the element it replaces.
  void set(std::uint32_t i, std::unique_ptr<T> element) { elements_[i] = std::move(element); }
  // Destroys every element.
  void clear() noexcept { elements_.clear(); }
  void reserve(std::uint32_t n) { elements_.reserve(n); }

  // Detaches the elements with the array: a handle to a sub-value is
  // refused as the array is.
  void markDetached() noexcept override {
    this->BContainer::markDetached();
    for (const std::unique_ptr<T>& element : elements_) {
      if (element) element->markDetached();
    }
  }

private:
  bool readOnly_;
  std::vector<std::unique_ptr<T>> elements_;
};

class BArrayDynamicArray;
class BCollectionDynamicArray;
extern template class BCompositeDynamicArray<BArray, BArrayDynamicArray>;
extern template class BCompositeDynamicArray<BCollection, BCollectionDynamicArray>;

class BArrayDynamicArray final : public BCompositeDynamicArray<BArray, BArrayDynamicArray> {
public:
  using BCompositeDynamicArray::BCompositeDynamicArray;
};

class BCollectionDynamicArray final : public BCompositeDynamicArray<BCollection, BCollectionDynamicArray> {
public:
  using BCompositeDynamicArray::BCompositeDynamicArray;
};

// A vector of owned sub-values (T = BArray or BCollection) produced by the
// filler on the first count, get or copy; later reads see the same
// elements. A null entry is an undefined element. Never modifiable.
template <typename T, typename Derived>
class BCompositeLazyArray : public ArrayClassOf<const T*> {
public:
  // Appends the elements to the vector it is given.
  using Filler = std::function<void(std::vector<std::unique_ptr<T>>&)>;

  explicit BCompositeLazyArray(Filler filler) : filler_(std::move(filler)) {}

  std::uint32_t count() const override;
  const T* get(std::uint32_t i) const override;
  // The same final class with a copy of the filler, not yet filled.
  std::unique_ptr<BArray> clone() const override;

  bool filled() const noexcept { return filled_; }

  // Detaches the elements with the array; an array not filled yet has
  // none, and is not filled for this.
  void markDetached() noexcept override {
    this->BContainer::markDetached();
    for (const std::unique_ptr<T>& element : elements_) {
      if (element) element->markDetached();
    }
  }

private:
  void fill() const;

  Filler filler_;
  // Filling happens inside const reads: logically the elements were always
  // there.
  mutable std::vector<std::unique_ptr<T>> elements_;
  mutable bool filled_ = false;
};

class BArrayLazyArray;
class BCollectionLazyArray;
extern template class BCompositeLazyArray<BArray, BArrayLazyArray>;
extern template class BCompositeLazyArray<BCollection, BCollectionLazyArray>;

class BArrayLazyArray final : public BCompositeLazyArray<BArray, BArrayLazyArray> {
public:
  using BCompositeLazyArray::BCompositeLazyArray;
};

class BCollectionLazyArray final : public BCompositeLazyArray<BCollection, BCollectionLazyArray> {
public:
  using BCompositeLazyArray::BCompositeLazyArray;
};

}  // namespace vorlan
