// The checked operations that edit existing expressions: their operands,
// names and host flags; the texts of an expression and of the model.
//
// Each runs the checks of its export in the export's order with the same
// messages, then does the work. Operand editing and naming need Modeling
// with the model open; reading flags, names and texts, and changing flags,
// any state but Running. Failures leave as
// exceptions: ApiError for null, state, index and existence checks and
// counts; BuilderError for the operand total, the operator's operand count,
// operand types, the domain size of lists and sets, the bounds of int and
// float decisions, constant values, operands that would close a cycle and
// taken names. Every check runs before
// the model changes, so a refused call changes nothing; the one exception is
// a refused name, after which the expression has no name.
#pragma once

#include <cstdint>

namespace vorlan {

class BSolver;

// --- operands: optimizer-null, Modeling, the expression exists ---
// Then the operand exists, 0 <= position < operand count (index check with
// the word "Operands") and the operand type at that position; last, the
// operand is not the expression and does not have it below it ("An
// expression cannot be one of its own operands, directly or through other
// expressions."), the same last check for every operand added below. Count
// and total are unchanged; no decision rule runs.
void apiCheckedSetOperand(BSolver* optimizer, std::int32_t expression, std::int32_t position,
                          std::int32_t operand);
// Then the operand exists, the operand total, the operator's operand count,
// the operand type at the next position; then the domain size of a list or
// set getting its first operand, and the bounds of an int or float decision
// getting its second (the existing operand and the new one).
void apiCheckedAddOperand(BSolver* optimizer, std::int32_t expression, std::int32_t operand);
// After optimizer-null: "operands" not null. After the expression: the
// count is not negative ("count must be positive."), the operand total and
// the operand count for all of them; then each operand in order exists and
// has a type accepted at its position; then the domain size (one operand
// given to an empty list or set) and the bounds (one given to an int or
// float decision of one operand, or two given to one of none).
void apiCheckedAddOperands(BSolver* optimizer, std::int32_t expression, const std::int32_t* operands,
                           std::int32_t count);
// As above up to the counts; then every value is a valid constant (the
// message names its position in the array) before the first is appended;
// then the shared constant of each value is appended, created on first use.
void apiCheckedAddIntOperands(BSolver* optimizer, std::int32_t expression, const std::int64_t* operands,
                              std::int32_t count);
void apiCheckedAddDoubleOperands(BSolver* optimizer, std::int32_t expression, const double* operands,
                                 std::int32_t count);
// Then the count is not negative ("count must be positive."). Room for
// exactly `count` operands when that is more than 2 and more than the
// expression holds; nothing otherwise.
void apiCheckedReserveOperands(BSolver* optimizer, std::int32_t expression, std::int32_t count);

// --- host flags: optimizer-null, not-Running, the expression exists ---
// The four flags, 0 to 15.
std::int32_t apiCheckedExpressionFlags(const BSolver* optimizer, std::int32_t expression);
// Clears the flags in `clear`, then sets those in `set` (low four bits).
void apiCheckedSetExpressionFlags(BSolver* optimizer, std::int32_t expression, std::int32_t clear,
                                  std::int32_t set);
// Sets flag 1, the lowest; the others stay.
void apiCheckedSetExpressionFlag(BSolver* optimizer, std::int32_t expression);
// The modeler's "exposed" mark: flag 1 (bit 0x10 of the record's flags),
// set on expressions a program has been handed through a list; never
// cleared. A program may extend only expressions that are not exposed.
void apiCheckedMarkExposed(BSolver* optimizer, std::int32_t expression);
bool apiCheckedIsExposed(const BSolver* optimizer, std::int32_t expression);

// --- names and texts ---
// Texts by the caller-buffer rule: the full length is returned; a negative
// size fails "bufferSize must be positive." after the optimizer-null check.
// Then not-Running and the expression exists. The name, "" when none.
std::int32_t apiCheckedExpressionName(const BSolver* optimizer, std::int32_t expression, char* buffer,
                                      std::int32_t bufferSize);
// optimizer-null, "name" neither null nor empty, Modeling, the expression
// exists; "An expression with name \"<name>\" already exists." when another
// expression bears it, the expression then having no name.
void apiCheckedSetExpressionName(BSolver* optimizer, std::int32_t expression, const char* name);
// "objective ", "constraint " as they apply, the display name, ": " and the
// expression's text.
std::int32_t apiCheckedExpressionToString(const BSolver* optimizer, std::int32_t expression, char* buffer,
                                          std::int32_t bufferSize);
// "Model:  expressions = <n>, decisions = <n>, constraints = <n>,
// objectives = <n>"; not-Running.
std::int32_t apiCheckedModelToString(const BSolver* optimizer, char* buffer, std::int32_t bufferSize);

}  // namespace vorlan
