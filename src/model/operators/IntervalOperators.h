// Operators that read interval values: start, end, length, presence, hull.
//
// An interval value is the half-open range [start, end); it is absent when
// end < start. All five print in call form.
#pragma once

#include <cstdint>

#include "model/Operator.h"

namespace vorlan {

class OpStart final : public Operator {
public:
  OpStart();
};

class OpEnd final : public Operator {
public:
  OpEnd();
};

class OpLength final : public Operator {
public:
  OpLength();
};

class OpPresence final : public Operator {
public:
  OpPresence();
};

// The smallest interval holding every present interval of its operands, of
// an interval array made by `array`, or of a lambda's values over an
// iterable.
class OpHull final : public Operator {
public:
  OpHull();
};

// Checks hull over an interval array: the array must be an `array`
// expression, whose operands fix its size when the model is built. Accepts
// an expression without operands.
class HullOperatorChecker final : public OperatorChecker {
public:
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;
};

}  // namespace vorlan
