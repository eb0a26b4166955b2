// The operators that build and read arrays: array (from its operands, or a
// lambda mapped over an interval or a list, possibly carrying the previous
// result along), at (an element or a sub-array of an array, an element of a
// list, a collection of a family) and stepArray (a constant array given by
// breakpoints and values), with the rule objects only they use.
#pragma once

#include <cstdint>

#include "model/ExprType.h"
#include "model/Operator.h"

namespace vorlan {

class OpArray final : public Operator {
public:
  OpArray();
  // One more than the dimensions of an element: the initial value of a
  // recursive lambda array, the body of a mapped one, else operand 0; an
  // empty array has one dimension.
  std::uint32_t dimensions(BModelPropagator& propagator, std::uint32_t expr) const override;
};

class OpAt final : public Operator {
public:
  OpAt();
  // 0 for a scalar or collection result; otherwise the dimensions of
  // operand 0 minus the number of indices.
  std::uint32_t dimensions(BModelPropagator& propagator, std::uint32_t expr) const override;
};

class OpStepArray final : public Operator {
public:
  OpStepArray();
  std::uint32_t dimensions(BModelPropagator& propagator, std::uint32_t expr) const override;
};

// Array operands of one array expression all have the same dimensions, and
// none is a multi-dimensional array built by a lambda.
class SameArrayDimensionChecker final : public OperatorChecker {
public:
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;
};

// Accepts an array expression whose operand 1 is a two-argument lambda
// (element, previous result) whose body type, at the fixed point of feeding
// the body's type back as the previous result, is in `returnTypes`.
// Expressions with fewer than two operands are accepted.
class RecursiveLambdaDiscriminator final : public OperatorDiscriminator {
public:
  explicit RecursiveLambdaDiscriminator(TypeMask returnTypes) : returnTypes_(returnTypes) {}

  bool test(BModelPropagator& propagator, std::uint32_t expr) const override;
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;

private:
  // The fixed point, or untyped when the body's type never settles (the
  // iteration is bounded by the number of types).
  ExprType bodyType(BModelPropagator& propagator, std::uint32_t expr) const;

  TypeMask returnTypes_;
};

// at with at least one index and fewer indices than operand 0 has
// dimensions: the result is still an array.
class PartialArrayAtDiscriminator final : public OperatorDiscriminator {
public:
  bool test(BModelPropagator& propagator, std::uint32_t expr) const override;
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;
};

// at with exactly as many indices as operand 0 has dimensions.
class FullArrayAtDiscriminator final : public OperatorDiscriminator {
public:
  bool test(BModelPropagator& propagator, std::uint32_t expr) const override;
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;
};

// A partial at: `oneDimensionalType` when exactly one dimension remains,
// else `multiDimensionalType`.
class PartialArrayReturnPolicy final : public OperatorReturnPolicy {
public:
  PartialArrayReturnPolicy(ExprType oneDimensionalType, ExprType multiDimensionalType)
      : oneDimensionalType_(oneDimensionalType), multiDimensionalType_(multiDimensionalType) {}

  ExprType resultType(BModelPropagator& propagator, std::uint32_t expr) const override;
  TypeMask resultTypes() const override;

private:
  ExprType oneDimensionalType_;
  ExprType multiDimensionalType_;
};

// Breakpoints (operand 0) and values (operand 1) of a stepArray are constant
// arrays of one length, and the breakpoints are strictly ascending from at
// least 1.
class StepArrayOperatorChecker final : public OperatorChecker {
public:
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;
};

// True when the values of `expr` are fixed when the model is built: a
// constArray, an `array` of constants, or a stepArray over such arrays.
bool hasConstantArrayValue(BModelPropagator& propagator, std::uint32_t expr);

}  // namespace vorlan
