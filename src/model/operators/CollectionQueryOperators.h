// Operators that ask questions about collections, arrays, families and
// intervals: count, indexOf, contains, find, and the coverage tests
// disjoint, partition and cover. All print in call form.
//
// Values: an undefined operand (the undefined integer, a collection, array
// or family without value, an interval with an undefined bound) makes the
// result the undefined integer; a collection without value inside a family
// is passed over. Counts are 64-bit and saturate to plus infinity.
#pragma once

#include <cstdint>
#include <vector>

#include "model/Operator.h"

namespace vorlan {

class BCollection;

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

// The index of the first collection of a family holding a value; -1 when
// none does.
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

// The evaluation shared by disjoint, partition and cover: whether each
// value 0 .. n - 1 belongs to at least `least` and at most `greatest`
// (kUnbounded: no limit) of the collections. A null entry is a collection
// without value and is passed over; values outside [0, n) are not counted.
// Runs in time proportional to n plus the number of elements.
bool coverageTest(const std::vector<const BCollection*>& collections, std::uint32_t n, std::uint32_t least,
                  std::uint32_t greatest);

// Checks contains over a bool or int array: the array's values must be
// known when the model is built (a constArray, or an array of constants).
class ContainsOperatorChecker final : public OperatorChecker {
public:
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;
};

}  // namespace vorlan
