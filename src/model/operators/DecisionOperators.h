// Leaves of a model: the decision operators, whose values the solver
// chooses, and the constant operators, whose values the model stores.
//
// Decisions take their bounds or domain size as constant operands, checked
// by DecisionBoundsChecker and CollectionDomainChecker; they print in the
// base call form with their index (int#3(0, 10)). Constants have no operands:
// a const keeps its value in its own record, a constArray owns a data object
// with its values. A constant's type is fixed when the model creates it, so
// type inference never chooses among the rules of const and constArray.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "model/Operator.h"

namespace vorlan {

class OpBool final : public Operator {
public:
  OpBool();
};

// Operands: lower and upper bound, numeric constants.
class OpFloat final : public Operator {
public:
  OpFloat();
};

// Operands: lower and upper bound, integral constants.
class OpInt final : public Operator {
public:
  OpInt();
};

// Operands: the bounds of the interval's domain, integral constants.
class OpInterval final : public Operator {
public:
  OpInterval();
};

class OpOptionalInterval final : public Operator {
public:
  OpOptionalInterval();
};

// Operand: the domain size n (values 0 to n - 1), a constant.
class OpList final : public Operator {
public:
  OpList();
};

class OpSet final : public Operator {
public:
  OpSet();
};

// Prints its value (or its name); the budget is not used.
class OpConst final : public Operator {
public:
  OpConst();
  void print(const BModel& model, std::uint32_t expr, std::int32_t budget, std::ostream& out) const override;
};

// A one-dimensional array of constant values. Prints name(v0, v1, ...) when
// the budget is at least the element count, constArray#index otherwise.
class OpConstArray final : public Operator {
public:
  OpConstArray();
  std::uint32_t dimensions(BModelPropagator& propagator, std::uint32_t expr) const override;
  void print(const BModel& model, std::uint32_t expr, std::int32_t budget, std::ostream& out) const override;
};

// NaN when any argument is NaN, otherwise the largest of the four.
double maxOfFour(double a, double b, double c, double d);

}  // namespace vorlan
