// Functions in the model: external functions written by the host, lambda
// functions written in the model, their arguments, calls of either kind,
// and ranges (the interval an integer lambda iterates over).
//
// A lambda function's last operand is its body; every other operand is an
// argument expression. The body is typed again at each use, inside a type
// scope keyed by the lambda, with the argument types bound for that use.
#pragma once

#include <cstdint>

#include "model/ExprType.h"
#include "model/Operator.h"

namespace vorlan {

// A host function; its record holds the function's data object
// (BFunctionData). Has no operands and the value type function.
class OpExternalFunction final : public Operator {
public:
  OpExternalFunction();
};

// Applies a function to values: operand 0 is the function, operands 1 and
// later its arguments. Rule 1 calls a lambda, rule 2 an external function.
class OpCall final : public Operator {
public:
  OpCall();
  // 1 when the call returns an array, else 0.
  std::uint32_t dimensions(BModelPropagator& propagator, std::uint32_t expr) const override;
};

// Arguments first, body last.
class OpLambdaFunction final : public Operator {
public:
  OpLambdaFunction();
};

// A lambda argument. Its type is the one bound at each use of its lambda;
// the rules only list the types an argument may take.
class OpArgument final : public Operator {
public:
  OpArgument();
  // From the argument's type when known. An untyped argument (a lambda body
  // asked for its shape before any use typed it) is guessed from its
  // lambda: the element argument of an iterating lambda is a scalar, the
  // previous-result argument of a recursive one follows the lambda's body.
  std::uint32_t dimensions(BModelPropagator& propagator, std::uint32_t expr) const override;
};

// The interval [operand 0, operand 1) of two integral values.
class OpRange final : public Operator {
public:
  OpRange();
};

// Every operand but the last must be an argument expression.
class LambdaFunctionOperatorChecker final : public OperatorChecker {
public:
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;
};

// Accepts a call of a lambda function with one value per argument whose
// body, typed for this call, returns a scalar, an interval or a
// one-dimensional bool, int or double array.
class LambdaCallOperatorDiscriminator final : public OperatorDiscriminator {
public:
  bool test(BModelPropagator& propagator, std::uint32_t expr) const override;
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;
};

// Accepts a call whose operand 0 is an externalFunction expression.
class ExternalCallOperatorDiscriminator final : public OperatorDiscriminator {
public:
  bool test(BModelPropagator& propagator, std::uint32_t expr) const override;
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;
};

// The type of the called lambda's body, typed for this call.
// Precondition: the lambda call discriminator accepted the call.
class LambdaCallReturnPolicy final : public OperatorReturnPolicy {
public:
  ExprType resultType(BModelPropagator& propagator, std::uint32_t expr) const override;
  TypeMask resultTypes() const override;
};

// The return type of the called external function; untyped when operand 0
// holds no function data object (an externalFunction record not made by the
// model's function factories).
class ExternalCallReturnPolicy final : public OperatorReturnPolicy {
public:
  ExprType resultType(BModelPropagator& propagator, std::uint32_t expr) const override;
  TypeMask resultTypes() const override;
};

// The type of the body of `lambda` when its argument i takes the type of
// operand i + 1 of `call`. Typed inside a scope keyed by the lambda, which
// is closed again (also when typing throws), so no type set for this use
// survives. Precondition: `call` has as many operands as `lambda`.
ExprType typeLambdaCall(BModelPropagator& propagator, std::uint32_t call, std::uint32_t lambda);

}  // namespace vorlan
