// Collection values: the value of a list or set expression, an ordered
// sequence of distinct non-negative integers (a list keeps its order; a set's
// order carries no meaning). The host reads them through the collection
// functions of the C interface, arrays of collections hold them as owned
// pointers, external functions receive them as arguments.
//
// Three implementations differ in where the values live:
//   BDynamicCollection          an owned vector (the evaluator's and the
//                               solutions' values)
//   BLazyCollection             a vector produced by a filler on first read
//   BGetterCollectionTemplate   a view reading each value through a getter
//
// Every operation taking an index requires 0 <= i < count(); the collections
// do not check it, their callers do. Collections belong to one thread: a lazy
// collection fills itself on first read without locking.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/BContainer.h"

namespace vorlan {

class BCollection : public BContainer {
public:
  // Always Int: the values are integers.
  PublicType elementType() const override { return PublicType::Int; }
  // "{ ", the values in order in decimal separated by ", ", " }"; an empty
  // collection gives "{  }".
  std::string toString() const override;

  // Value i; requires i < count().
  virtual std::int64_t get(std::uint32_t i) const = 0;
  // A new, independent collection owned by the caller. Views clone into
  // views of the same source.
  virtual std::unique_ptr<BCollection> clone() const = 0;
  // Whether some get(i), i < count(), equals v.
  virtual bool contains(std::int64_t v) const;
  // The first value repeated among values[0 .. n), else the first value of
  // the collection (in index order) that is among them, else -1. The given
  // values are expected in [0, domainSize): those are tracked in a bit set of
  // domainSize bits; any others are still handled, only more slowly.
  virtual std::int64_t firstCommonValue(const std::int64_t* values, std::uint32_t n,
                                        std::uint32_t domainSize) const;
  // Writes values start .. min(count, start + n) - 1 to out[0], out[1], ...;
  // touches nothing else of out. A start at or past count writes nothing.
  virtual void copy(std::int64_t* out, std::uint32_t start, std::uint32_t n) const;

protected:
  BCollection() = default;
  BCollection(const BCollection&) = default;
  BCollection& operator=(const BCollection&) = default;
};

// A collection owning its values in a vector; built empty and appended to by
// its producer (the evaluator, the value setters, the solutions).
class BDynamicCollection final : public BCollection {
public:
  explicit BDynamicCollection(std::vector<std::int64_t> values = {}) : values_(std::move(values)) {}

  std::uint32_t count() const override { return static_cast<std::uint32_t>(values_.size()); }
  std::int64_t get(std::uint32_t i) const override { return values_[i]; }
  // A deep copy of the values.
  std::unique_ptr<BCollection> clone() const override;
  bool contains(std::int64_t v) const override;
  void copy(std::int64_t* out, std::uint32_t start, std::uint32_t n) const override;

  void add(std::int64_t v) { values_.push_back(v); }
  void reserve(std::uint32_t n) { values_.reserve(n); }
  const std::vector<std::int64_t>& values() const noexcept { return values_; }

private:
  std::vector<std::int64_t> values_;
};

// A collection whose values are produced by a filler on the first count, get
// or copy and then kept, so it keeps the value it had at its first read.
class BLazyCollection final : public BCollection {
public:
  // Appends the values to the vector it is given (which is empty).
  using Filler = std::function<void(std::vector<std::int64_t>&)>;

  // An empty filler gives an empty collection.
  explicit BLazyCollection(Filler filler) : filler_(std::move(filler)) {}

  std::uint32_t count() const override;
  std::int64_t get(std::uint32_t i) const override;
  // An unfilled lazy collection with a copy of the filler: it fills itself
  // again on its own first read.
  std::unique_ptr<BCollection> clone() const override;
  void copy(std::int64_t* out, std::uint32_t start, std::uint32_t n) const override;

  bool filled() const noexcept { return filled_; }

private:
  void fill() const;

  Filler filler_;
  // Filled inside const reads: logically the values were always there.
  mutable std::vector<std::int64_t> values_;
  mutable bool filled_ = false;
};

// A view over a value source, one class per getter type so that reading a
// value costs one inlined call. getter(i) (i a std::uint32_t) gives value i
// as a double, which is truncated toward zero; NaN and doubles outside the
// 64-bit range give the undefined integer. The count is fixed when the view
// is made, and the view must not outlive the source its getter reads.
template <typename Getter>
class BGetterCollectionTemplate final : public BCollection {
public:
  // Requires getter(i) to be valid for every i < size.
  BGetterCollectionTemplate(Getter getter, std::uint32_t size) : getter_(std::move(getter)), size_(size) {}

  std::uint32_t count() const override { return size_; }
  std::int64_t get(std::uint32_t i) const override { return truncate(static_cast<double>(getter_(i))); }
  // A view of the same source with the same count.
  std::unique_ptr<BCollection> clone() const override {
    return std::make_unique<BGetterCollectionTemplate>(getter_, size_);
  }

  const Getter& getter() const noexcept { return getter_; }

private:
  static std::int64_t truncate(double x) noexcept {
    // 2^63 itself does not fit; -2^63 does. A plain cast of anything outside
    // is undefined behaviour.
    constexpr double kLimit = 9223372036854775808.0;
    if (!(x >= -kLimit && x < kLimit)) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(x));
  }

  Getter getter_;
  std::uint32_t size_;
};

}  // namespace vorlan
