// The data set of a node that calls an external or black-box function (the
// external, array_external, black_box and array_black_box kinds): which
// function, the range the user declared for its values and whether it may
// fail. T is std::int64_t for nodes of sub value type bool or int, double
// for float nodes.
#pragma once

#include <cstdint>
#include <string>

#include "presolve/datasets/CompactArray.h"
#include "presolve/datasets/PDataSet.h"

namespace vorlan {

class BFunctionData;

template <class T>
class NativeDataSet final : public PDataSet {
public:
  using Bounds = CompactBounds<T>;

  NativeDataSet() = default;
  NativeDataSet(const NativeDataSet&) = default;
  NativeDataSet& operator=(const NativeDataSet&) = default;

  // "{ failable = true, bounds = 1..-1 }": the bounds as their lower end,
  // then ".." and the upper end unless both are equal (doubles: unless they
  // are equal values, so NaN ends print twice).
  std::string toString() const override;
  // The pointer word of function, whether the bounds are empty, the two
  // ends (only when not empty), failable. Double bounds are empty unless
  // lower <= upper, so NaN bounds count as empty.
  std::uint64_t hash() const override;
  // Same function, equal ends (doubles compared as values, NaN unequal),
  // same failable.
  bool equals(const PDataSet& other) const override;

  const BFunctionData* function = nullptr;  // the model's function; not owned
  Bounds bounds = Bounds::empty();
  bool failable = true;
};

template <class T>
using NativeDataSetManager = TypedDataSetManager<NativeDataSet<T>>;

extern template class NativeDataSet<std::int64_t>;
extern template class NativeDataSet<double>;

}  // namespace vorlan
