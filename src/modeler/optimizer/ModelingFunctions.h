// The modeling functions: bool(), sum(x, y), iif(c, a, b), ... as native
// builtin functions of the module "vorlan" that program modules receive as
// globals of their own, by modeling-set version. Each checks its argument
// count first, then either computes a constant result (ConstantFolding.cpp),
// applies its special rule, or builds one expression of its operator in the
// model of the module's active optimizer with buildOperatorExpression.
#pragma once

#include <cstdint>

#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

// Count messages besides the exact one (checkArgumentCount, BuiltinChecks.h):
// "At least " or "At most ", the bound, " argument(s) were expected but ",
// the count, " were provided.".
void checkAtLeastCount(std::int64_t bound, std::int64_t count);
void checkAtMostCount(std::int64_t bound, std::int64_t count);

// The generic builder: a new expression of operator `op` in the active
// optimizer's model with one operand per argument, in order (numbers become
// constants, maps arrays, ranges ranges, user functions lambdas,
// expressions must be of that optimizer); `out` receives its VnExpression.
// `function` is the modeling function called (its module is the
// VorlanModule).
void buildOperatorExpression(Value* out, std::int32_t op, Reference* function, Value* arguments,
                             std::int64_t count);

// "Operator '<name>' cannot handle argument of type '<type>' : <accepted
// types> expression expected for argument #<index>."
[[noreturn]] void throwOperandTypeError(std::int32_t op, const Value& argument, std::int64_t index);

// The native callbacks of the folded functions (ConstantFolding.cpp); each
// applies its count rule first.
namespace folded {
void sum(Value* out, Reference* function, Value* arguments, std::int64_t count);
void sub(Value* out, Reference* function, Value* arguments, std::int64_t count);
void prod(Value* out, Reference* function, Value* arguments, std::int64_t count);
void max(Value* out, Reference* function, Value* arguments, std::int64_t count);
void min(Value* out, Reference* function, Value* arguments, std::int64_t count);
void eq(Value* out, Reference* function, Value* arguments, std::int64_t count);
void neq(Value* out, Reference* function, Value* arguments, std::int64_t count);
void geq(Value* out, Reference* function, Value* arguments, std::int64_t count);
void leq(Value* out, Reference* function, Value* arguments, std::int64_t count);
void gt(Value* out, Reference* function, Value* arguments, std::int64_t count);
void lt(Value* out, Reference* function, Value* arguments, std::int64_t count);
void iif(Value* out, Reference* function, Value* arguments, std::int64_t count);
void logicalNot(Value* out, Reference* function, Value* arguments, std::int64_t count);
void logicalAnd(Value* out, Reference* function, Value* arguments, std::int64_t count);
void logicalOr(Value* out, Reference* function, Value* arguments, std::int64_t count);
void logicalXor(Value* out, Reference* function, Value* arguments, std::int64_t count);
void abs(Value* out, Reference* function, Value* arguments, std::int64_t count);
void dist(Value* out, Reference* function, Value* arguments, std::int64_t count);
void div(Value* out, Reference* function, Value* arguments, std::int64_t count);
void mod(Value* out, Reference* function, Value* arguments, std::int64_t count);
void ceil(Value* out, Reference* function, Value* arguments, std::int64_t count);
void floor(Value* out, Reference* function, Value* arguments, std::int64_t count);
void round(Value* out, Reference* function, Value* arguments, std::int64_t count);
void sqrt(Value* out, Reference* function, Value* arguments, std::int64_t count);
void log(Value* out, Reference* function, Value* arguments, std::int64_t count);
void exp(Value* out, Reference* function, Value* arguments, std::int64_t count);
void pow(Value* out, Reference* function, Value* arguments, std::int64_t count);
void cos(Value* out, Reference* function, Value* arguments, std::int64_t count);
void sin(Value* out, Reference* function, Value* arguments, std::int64_t count);
void tan(Value* out, Reference* function, Value* arguments, std::int64_t count);
}  // namespace folded

}  // namespace vorlan
