// The checked operations that build a model: constants, constant arrays,
// external functions and expressions with their first operands.
//
// Each runs the checks of its export in the export's order with the same
// messages, then asks the model to create the expression, and returns its
// index; failures leave as exceptions (ApiError for null, state, count and
// existence checks; BuilderError for limits, the operator code, constant
// values, operand counts and types, and decision bounds). Every check runs
// before the model changes, so a refused call adds no expression, constant
// or operand.
#pragma once

#include <cstdint>

namespace vorlan {

class BArguments;
class BDoubleDynamicArray;
class BIntDynamicArray;
class BModel;
class BSolver;
class Operator;

// Host functions as the model stores them (model/BNativeFunctionData.h).
using IntExternalFunction = std::int64_t (*)(BSolver* optimizer, const BArguments* arguments, void* userData);
using DoubleExternalFunction = double (*)(BSolver* optimizer, const BArguments* arguments, void* userData);
using DoubleGradientFunction = void (*)(BSolver* optimizer, const BArguments* arguments,
                                        BDoubleDynamicArray* gradient, void* userData);
using IntArrayExternalFunction = void (*)(BSolver* optimizer, const BArguments* arguments, BIntDynamicArray* result,
                                          void* userData);
using DoubleArrayExternalFunction = void (*)(BSolver* optimizer, const BArguments* arguments,
                                             BDoubleDynamicArray* result, void* userData);

// The largest operand total of a model.
inline constexpr std::uint32_t kMaxOperandTotal = 2000000000;

// --- constants: optimizer-null, Modeling, expression limit, then values ---
// The shared constant of the value. INT64_MIN: "Cannot use this number as an
// integer constant. Constants cannot be smaller than -9223372036854775807".
std::int32_t apiCheckedCreateIntConstant(BSolver* optimizer, std::int64_t value);
// NaN: "Cannot use NaN (Not a Number) as a double constant."; an infinity:
// "Cannot use infinity as a double constant.".
std::int32_t apiCheckedCreateDoubleConstant(BSolver* optimizer, double value);
// A new constant array with a copy of the values. After the limit: a
// negative count fails "nbValues must be positive.", a null array with a
// positive count "Argument values cannot be null."; then each value in
// order by the rules of the scalar constants.
std::int32_t apiCheckedCreateIntConstArray(BSolver* optimizer, const std::int64_t* values, std::int32_t nbValues);
std::int32_t apiCheckedCreateDoubleConstArray(BSolver* optimizer, const double* values, std::int32_t nbValues);

// --- external functions: optimizer-null, "func" (and "grad") not null,
// Modeling, expression limit. The function's settings are its function
// context (solver/attributes/BFunctionContext.h), at the defaults of its result type.
std::int32_t apiCheckedCreateIntExternalFunction(BSolver* optimizer, IntExternalFunction function, void* userData);
std::int32_t apiCheckedCreateDoubleExternalFunction(BSolver* optimizer, DoubleExternalFunction function,
                                                    void* userData);
std::int32_t apiCheckedCreateDoubleExternalFunctionWithGradient(BSolver* optimizer, DoubleExternalFunction function,
                                                                DoubleGradientFunction gradient, void* userData);
std::int32_t apiCheckedCreateIntArrayExternalFunction(BSolver* optimizer, IntArrayExternalFunction function,
                                                      void* userData);
std::int32_t apiCheckedCreateDoubleArrayExternalFunction(BSolver* optimizer, DoubleArrayExternalFunction function,
                                                         void* userData);

// --- expressions ---
// Common checks: optimizer-null, Modeling, expression limit, then the
// operator code: above 65 or negative "Invalid enum member for VnOperator.",
// 50 "This operator is deprecated.", 2 "Cannot create constants with this
// method. Use 'createConstant' instead.".
std::int32_t apiCheckedCreateExpression(BSolver* optimizer, std::int32_t op);
// Then: each operand exists (in argument order), the operand total stays
// within kMaxOperandTotal, the operator takes that many operands, each
// operand's operator can give a type accepted at its position; then the
// special rules: the domain size of a list or set (one operand), the bounds
// of an int or float decision (two operands).
std::int32_t apiCheckedCreateExpression1(BSolver* optimizer, std::int32_t op, std::int32_t operand0);
std::int32_t apiCheckedCreateExpression2(BSolver* optimizer, std::int32_t op, std::int32_t operand0,
                                         std::int32_t operand1);
std::int32_t apiCheckedCreateExpression3(BSolver* optimizer, std::int32_t op, std::int32_t operand0,
                                         std::int32_t operand1, std::int32_t operand2);
// The same for one fixed operator: not (one operand) and iif (condition,
// value if true, value if false). No operator code to check; no special
// rule applies.
std::int32_t apiCheckedCreateNot(BSolver* optimizer, std::int32_t operand);
std::int32_t apiCheckedCreateIif(BSolver* optimizer, std::int32_t condition, std::int32_t ifTrue,
                                 std::int32_t ifFalse);
// As above for `count` operands read from `operands`, except that each
// operand's existence is checked just before its type. After the operator
// code: a negative count fails "count must be positive.", a null array with
// a positive count "Argument operands cannot be null.".
std::int32_t apiCheckedCreateExpressionN(BSolver* optimizer, std::int32_t op, const std::int32_t* operands,
                                         std::int32_t count);

// --- the rules of constants and operands, shared with the operations that
// edit operands (solver/checked/CheckedModelEditing.h); each throws BuilderError ---
// A position of 0 or more names the value's place in a host array: "Cannot
// use this number as an integer constant in array at position 2. ...".
void checkIntConstant(std::int64_t value, std::int32_t position = -1);
void checkDoubleConstant(double value, std::int32_t position = -1);
// The model's operand total plus `added` stays within kMaxOperandTotal.
void checkOperandTotal(const BModel& model, std::uint32_t added);
// An expression of the operator may hold `count` operands.
void checkOperandCount(const Operator& descriptor, std::uint64_t count);
// The operand's operator can give a type the operator accepts at `position`.
void checkOperandType(const BModel& model, const Operator& descriptor, std::uint32_t position,
                      std::uint32_t operand);
// The only operand of a list or set decision (`op`): its domain size.
void checkDomainSize(const BModel& model, std::int32_t op, std::uint32_t size);
// The two operands of an int or a float decision: its bounds.
void checkIntBounds(const BModel& model, std::uint32_t lower, std::uint32_t upper);
void checkFloatBounds(const BModel& model, std::uint32_t lower, std::uint32_t upper);

}  // namespace vorlan
