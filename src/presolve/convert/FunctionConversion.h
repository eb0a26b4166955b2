// Node types and builders for lambda functions and their uses, calls and
// external functions: which kind a reduction over a lambda or an aggregate,
// a lambda, an argument or a call gets, what an external function's node
// records, and the initial value that an array defined by a two-argument
// lambda receives.
//
// The value types these read are those of one use of the lambda (the
// converter gives the arguments their types before the body is typed).
// Types no kind stands for are refused with the converter's error
// "Node type <operator code> not supported".
#pragma once

#include <cstdint>

#include "model/ExprType.h"
#include "presolve/PNode.h"
#include "presolve/convert/DecisionConversion.h"  // PNodeType

namespace vorlan {

class BFunctionData;
class PConverter;
class PDag;

// The error for an operator that cannot become a node of the given types.
[[noreturn]] void throwNodeTypeNotSupported(std::uint8_t op);

// A reduction `op(I, L)` of a lambda L over an iterable: fun_sum, ... by
// operator (sum, prod, max, min, and, or, xor, distinct, hull) and the
// value type of L's body.
PNodeType functionalNodeType(std::uint8_t op, ExprType bodyType);
// A reduction `op(X)` of an aggregate X whose elements have type
// `elementType`: aggregate_sum, ... (sum, prod, max, min, and, or, xor).
PNodeType aggregateNodeType(std::uint8_t op, ExprType elementType);
// The node of a lambda function whose body has type `bodyType`.
PNodeType lambdaNodeType(ExprType bodyType);
// The node of an argument of type t: a scalar or a one-dimensional array.
PNodeType argumentNodeType(ExprType t);
// A call of a lambda whose body has type `bodyType`: a scalar, an interval
// or a one-dimensional array.
PNodeType lambdaCallNodeType(ExprType bodyType);
// An external function returning `returnType`, with or without surrogate.
PNodeType externalNodeType(ExprType returnType, bool surrogate);
// A call of such a function.
PNodeType externalCallNodeType(ExprType returnType, bool surrogate);
// sort by a key function over elements of type `elementType`.
PNodeType sortNodeType(ExprType elementType);
// An array of type t defined by a function; `dimensions` of the array.
PNodeType functionArrayNodeType(ExprType t, std::uint32_t dimensions);
// The type of the second argument of a lambda defining an array of type
// t: one element of that array.
ExprType functionArrayElementType(ExprType t);

// The node of external function `function`: its kind, and a data set with
// the function, the declared output range (empty when the bounds are out
// of order) and whether it may return NaN.
PNode addExternalFunction(PDag& dag, const BFunctionData& function);
// The initial value given to the second argument of a lambda that defines
// an array node of type `array`: a constant 0 for fun_array, a const_array
// of `length` zeros for array_fun_array.
PNode addFunctionArrayInitialValue(PDag& dag, PNodeType array, std::int64_t length);

// The converter's handler of an `array` defined by a lambda over an
// iterable (the lambda's first argument takes the index, an optional second
// one the element built before).
void convertFunctionArray(PConverter& converter, std::uint32_t e);

}  // namespace vorlan
