// Arrays indexed by the elements of a list decision: an integer array read
// at the item in some position of the list, such as the loads or service
// times of the items a route visits. The query finds, for one list, the
// first array read through an element of the list and tells whether the
// values it addresses are not all one same constant.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

// The first integer `array` (one-dimensional) or `array_of_arrays` read at
// an element of the list. On true, `array` is the array found and `path`
// the constant indices that follow the element index (empty for a
// one-dimensional array); the first one-dimensional array met decides, its
// answer being whether its values vary. `path` is cleared on entry.
bool findListIndexedArray(const KernelDag& kernel, NodeIndex list, NodeIndex& array, std::vector<std::int64_t>& path);

// The read `access` of the array of arrays `array` takes `element` as its
// first index and constant indices after it (stored in `path`), and every
// sub-array of `array` can be walked along the path without meeting a
// constant array. False (path cleared) otherwise.
bool matchArrayOfArraysAccess(const KernelDag& kernel, NodeIndex element, NodeIndex access, NodeIndex array,
                              std::vector<std::int64_t>& path);

// Whether the elements the path addresses in the children of `array` do
// not all have one same lower bound and one same upper bound.
bool addressedValuesVary(const KernelDag& kernel, NodeIndex array, const std::vector<std::int64_t>& path);

}  // namespace vorlan
