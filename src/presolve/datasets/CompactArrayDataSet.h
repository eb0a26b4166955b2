// The data set of a compact constant array node (kind compact_array): the
// array's content as runs of equal values. T is std::int64_t for nodes of
// sub value type bool or int, double for float nodes. The model converter
// appends the steps of the model's step array to `array`, one by one.
#pragma once

#include <cstdint>
#include <string>

#include "presolve/datasets/CompactArray.h"
#include "presolve/datasets/PDataSet.h"

namespace vorlan {

template <class T>
class CompactArrayDataSet final : public PDataSet {
public:
  CompactArrayDataSet() = default;
  CompactArrayDataSet(const CompactArrayDataSet&) = default;
  CompactArrayDataSet& operator=(const CompactArrayDataSet&) = default;

  // Empty: the content is too long to print.
  std::string toString() const override;
  // The compact array's hash.
  std::uint64_t hash() const override;
  // Equal runs, the sentinel included; prefix sums and bounds not compared.
  bool equals(const PDataSet& other) const override;

  CompactArray<T> array;
};

template <class T>
using CompactArrayDataSetManager = TypedDataSetManager<CompactArrayDataSet<T>>;

extern template class CompactArrayDataSet<std::int64_t>;
extern template class CompactArrayDataSet<double>;

}  // namespace vorlan
