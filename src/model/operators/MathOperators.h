// Descriptors of the one- and two-operand math functions: ceil, floor,
// round, sqrt, log, exp, pow, cos, sin and tan. All print in call form.
//
// The rounding operators are integer-valued: an integral operand takes their
// first rule and is passed through, only a double operand is rounded (with a
// tolerance of 1e-6 in favour of the nearby integer; NaN and results outside
// the 64-bit range are undefined). The other functions are double-valued
// over any numeric operand and give NaN or an infinity outside their domain;
// evaluation never reports an error.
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
