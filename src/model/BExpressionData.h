// Data objects that some expressions hold in place of operands: the values of
// a constant array, the host function of an external function.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "model/ExprType.h"

namespace vorlan {

// Owned by the expression record that points to it; cloned when the model is
// copied, deleted with the model.
class BExpressionData {
public:
  virtual ~BExpressionData() = default;
  // Run at the start of every solve.
  virtual void validate() = 0;
  // A new, independent copy.
  virtual std::unique_ptr<BExpressionData> clone() const = 0;
};

class BConstArrayData : public BExpressionData {
public:
  // The value type of the constArray expression holding this data.
  virtual ExprType valueType() const = 0;
  void validate() override {}
};

// The values of a constant array. Integer arrays whose values are all 0 or 1
// are bool arrays.
template <typename T>
class BTypedConstArrayData final : public BConstArrayData {
public:
  BTypedConstArrayData(const T* values, std::uint32_t count) : values_(values, values + count) {
    if constexpr (std::is_same_v<T, double>) {
      type_ = ExprType::DoubleArray;
    } else {
      type_ = ExprType::BoolArray;
      for (T v : values_) {
        if (static_cast<std::uint64_t>(v) > 1) {
          type_ = ExprType::IntArray;
          break;
        }
      }
    }
  }

  ExprType valueType() const override { return type_; }
  std::unique_ptr<BExpressionData> clone() const override {
    return std::make_unique<BTypedConstArrayData<T>>(*this);
  }

  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(values_.size()); }
  const T* data() const noexcept { return values_.data(); }
  T operator[](std::uint32_t i) const noexcept { return values_[i]; }

private:
  std::vector<T> values_;
  ExprType type_;
};

using BIntConstArrayData = BTypedConstArrayData<std::int64_t>;
using BDoubleConstArrayData = BTypedConstArrayData<double>;

}  // namespace vorlan
