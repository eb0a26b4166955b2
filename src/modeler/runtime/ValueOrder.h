// The one order of modeler values.
//
// Keys of tree maps are kept in this order, and sorting a map without a
// comparator uses it. Types come first: nil, then integers (ints and bools by
// their signed value, so true equals 1), then doubles (every NaN after every
// other double and equal to another NaN; 0.0 equals -0.0), then objects,
// which the compare operation of the first object's class orders. An int and
// a double are never equal, so 1 and 1.0 are different keys.
#pragma once

#include "modeler/runtime/Value.h"

namespace vorlan {

// Negative when a comes first, 0 when a and b are equal, positive when b
// comes first.
int compareValues(const Value& a, const Value& b);

// Strict weak order over values for ordered containers.
struct ValueLess {
  bool operator()(const Value& a, const Value& b) const { return compareValues(a, b) < 0; }
};

}  // namespace vorlan
