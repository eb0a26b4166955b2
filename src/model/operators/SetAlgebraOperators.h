// Operators that build collections and arrays from collections, arrays and
// intervals: union, intersection, distinct and sort. All print in call form.
//
// Values: an undefined operand, element or lambda value makes the result
// undefined (no collection or array; the undefined interval for interval
// intersection). Collection results hold each value once.
#pragma once

#include <cstdint>

#include "model/Operator.h"

namespace vorlan {

// The values of any number of collections and bool or int arrays, each once.
class OpUnion final : public Operator {
public:
  OpUnion();
};

// The common part of intervals, or the common values of two collections or
// bool or int arrays.
class OpIntersection final : public Operator {
public:
  OpIntersection();
};

// The distinct values of an operand, or of a lambda over an iterable, in
// the order of their first occurrence.
class OpDistinct final : public Operator {
public:
  OpDistinct();
};

// The elements of an array or collection in ascending order, of the values
// or of a lambda's keys. A bool array stays a bool array; a collection
// becomes an int array. Its value is always a one-dimensional array.
class OpSort final : public Operator {
public:
  OpSort();
  std::uint32_t dimensions(BModelPropagator& propagator, std::uint32_t expr) const override;
};

}  // namespace vorlan
