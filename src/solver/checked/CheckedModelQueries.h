// The checked operations that read a model and edit its constraint and
// objective lists.
//
// Reading needs any state but Running (the expression type: Paused or
// Stopped, the operand count: no state at all); editing needs Modeling with
// the model open. Failures leave as exceptions (ApiError for null, state,
// index and existence checks and names; BuilderError for the list limits,
// the constraint and objective rules and the direction code); every check
// runs before the lists change.
#pragma once

#include <cstdint>

namespace vorlan {

class BSolver;

// The most entries of the constraint list, and of the objective list.
inline constexpr std::uint32_t kMaxListEntries = 2000000000;

// --- counts: optimizer-null, not-Running ---
std::int32_t apiCheckedExpressionCount(const BSolver* optimizer);
std::int32_t apiCheckedDecisionCount(const BSolver* optimizer);
std::int32_t apiCheckedConstraintCount(const BSolver* optimizer);
std::int32_t apiCheckedObjectiveCount(const BSolver* optimizer);
// The number of operands over all expressions.
std::int32_t apiCheckedOperandTotal(const BSolver* optimizer);

// --- list entries: optimizer-null, not-Running, the index check with the
// word "Decision", "Constraint" or "Objective" ---
std::int32_t apiCheckedDecision(const BSolver* optimizer, std::int32_t position);
std::int32_t apiCheckedConstraint(const BSolver* optimizer, std::int32_t position);
std::int32_t apiCheckedObjective(const BSolver* optimizer, std::int32_t position);
// 0 minimise, 1 maximise.
std::int32_t apiCheckedObjectiveDirection(const BSolver* optimizer, std::int32_t position);

// --- editing: optimizer-null, Modeling ---
// Then the list limit, expression-exists and the constraint rule: a
// constant must be the integer 0 or 1, any other expression's operator must
// be able to give a boolean, else "Cannot constraint <display name>: only
// boolean expressions can be constrained (...)." An expression already in
// the list stays where it is.
void apiCheckedAddConstraint(BSolver* optimizer, std::int32_t expression);
// Then the index check ("Constraint").
void apiCheckedRemoveConstraint(BSolver* optimizer, std::int32_t position);
// Then expression-exists; an expression that is no constraint is left alone.
void apiCheckedRemoveConstraintWithExpression(BSolver* optimizer, std::int32_t expression);
// Then the list limit, expression-exists, the objective rule (the operator
// must be able to give a boolean, integer or double: "Cannot add <display
// name> to the objective list: ...") and the direction code ("Invalid enum
// member for VnObjectiveDirection."). Appends one entry, also for an
// expression that has some already.
void apiCheckedAddObjective(BSolver* optimizer, std::int32_t expression, std::int32_t direction);
// Then the index check ("Objective"); the entry leaves with its direction
// and threshold.
void apiCheckedRemoveObjective(BSolver* optimizer, std::int32_t position);

// --- per expression ---
// optimizer-null, "name" neither null nor empty, not-Running; "No operator
// found with name '<name>'." when no expression bears it.
std::int32_t apiCheckedExpressionWithName(const BSolver* optimizer, const char* name);
// optimizer-null, not-Running, expression-exists.
bool apiCheckedIsObjective(const BSolver* optimizer, std::int32_t expression);
bool apiCheckedIsConstraint(const BSolver* optimizer, std::int32_t expression);
bool apiCheckedIsDecision(const BSolver* optimizer, std::int32_t expression);
std::int32_t apiCheckedExpressionOperator(const BSolver* optimizer, std::int32_t expression);
// optimizer-null, Paused-or-Stopped, expression-exists; the public type code.
std::int32_t apiCheckedExpressionType(const BSolver* optimizer, std::int32_t expression);
// optimizer-null, expression-exists; no state check.
std::int32_t apiCheckedOperandCount(const BSolver* optimizer, std::int32_t expression);
// optimizer-null, not-Running, expression-exists, index check ("Operands").
std::int32_t apiCheckedOperand(const BSolver* optimizer, std::int32_t expression, std::int32_t position);

}  // namespace vorlan
