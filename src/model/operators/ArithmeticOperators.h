// Descriptors of the arithmetic operators: sum, sub, prod, max, min, abs,
// dist, div and mod.
//
// Every operator has an integral rule ahead of its double rule, so an
// expression whose operands are all boolean or integer is integer-valued and
// one double operand makes it double-valued. The aggregates sum, prod, max
// and min also fold one array or collection, or an iterable through a
// one-argument lambda function.
#pragma once

#include "model/Operator.h"

namespace vorlan {

// sum(x...), sum(array), sum(iterable, lambda): integer or double.
// Printed in call form; "+" with precedence 3 decides parentheses around it.
class OpSum final : public OpNary {
public:
  OpSum();
};

// a - b: integer or double, infix.
class OpSub final : public OpBinary {
public:
  OpSub();
};

// prod(x...), prod(array), prod(iterable, lambda): integer or double.
// Printed in call form; "*" with precedence 2 decides parentheses around it.
class OpProd final : public OpNary {
public:
  OpProd();
};

// max and min: the forms of sum with at least one operand.
class OpMax final : public OpNary {
public:
  OpMax();
};

class OpMin final : public OpNary {
public:
  OpMin();
};

// abs(x): integer or double.
class OpAbs final : public Operator {
public:
  OpAbs();
};

// dist(a, b) = |a - b|: integer or double.
class OpDist final : public Operator {
public:
  OpDist();
};

// a / b: always double, infix.
class OpDiv final : public OpBinary {
public:
  OpDiv();
};

// a % b: integral operands only, infix.
class OpMod final : public OpBinary {
public:
  OpMod();
};

}  // namespace vorlan
