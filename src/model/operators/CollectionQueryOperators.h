// Operators that ask questions about collections, arrays, families and
// intervals: count, indexOf, contains, find, and the coverage tests
// disjoint, partition and cover. All print in call form.
#pragma once

#include <cstdint>

#include "model/Operator.h"

namespace vorlan {

// The number of values of an interval, or of elements of an array,
// collection or family.
class OpCount final : public Operator {
public:
  OpCount();
};

// The position of a value in a list; lists only.
class OpIndexOf final : public Operator {
public:
  OpIndexOf();
};

// Membership of a value in an interval, a collection, a constant array or a
// family; or inclusion of an interval in another.
class OpContains final : public Operator {
public:
  OpContains();
};

// The index of the first collection of a family holding a value.
class OpFind final : public Operator {
public:
  OpFind();
};

// Coverage tests over a family, or over list decisions (or set decisions)
// that share one domain: how many of the collections each value of the
// domain belongs to.
class OpPartition final : public OpSetAlgebra {
public:
  OpPartition();
};

class OpDisjoint final : public OpSetAlgebra {
public:
  OpDisjoint();
};

class OpCover final : public OpSetAlgebra {
public:
  OpCover();
};

// Checks contains over a bool or int array: the array's values must be
// known when the model is built (a constArray, or an array of constants).
class ContainsOperatorChecker final : public OperatorChecker {
public:
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;
};

}  // namespace vorlan
