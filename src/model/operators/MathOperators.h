// Descriptors of the one- and two-operand math functions: ceil, floor,
// round, sqrt, log, exp, pow, cos, sin and tan. All print in call form.
//
// The rounding operators are integer-valued: an integral operand takes their
// first rule and is passed through, only a double operand is rounded. The
// other functions are double-valued over any numeric operand.
#pragma once

#include "model/Operator.h"

namespace vorlan {

class OpCeil final : public Operator {
public:
  OpCeil();
};

class OpFloor final : public Operator {
public:
  OpFloor();
};

class OpRound final : public Operator {
public:
  OpRound();
};

class OpSqrt final : public Operator {
public:
  OpSqrt();
};

// Natural logarithm.
class OpLog final : public Operator {
public:
  OpLog();
};

class OpExp final : public Operator {
public:
  OpExp();
};

// pow(base, exponent).
class OpPow final : public Operator {
public:
  OpPow();
};

class OpCos final : public Operator {
public:
  OpCos();
};

class OpSin final : public Operator {
public:
  OpSin();
};

class OpTan final : public Operator {
public:
  OpTan();
};

}  // namespace vorlan
