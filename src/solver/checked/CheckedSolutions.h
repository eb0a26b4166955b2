// The checked operations over solutions: reading the status, the objective
// bounds and gaps and the value of any expression, and setting decision
// values as an initial solution.
//
// A solution's state checks run on its optimizer (every solution the C
// interface hands out has one; a solution of no optimizer passes them) and
// its expression indices are checked against its model. Each operation runs
// its export's checks in the export's order and throws at the first failure;
// every check runs before the solution changes, so a refused call leaves it
// as it was.
//
// Common pieces of the checks:
//   solution   "Argument solution cannot be null."
//   state      Paused-or-Stopped for the reads, Stopped for the setters.
//   exists     checkExpressionExists over the solution's model.
//   lambda     BuilderError "This expression belongs to a lambda function
//              and has no value." for an expression depending on a lambda's
//              argument.
//   type       BuilderError "Cannot use this method. Expression of type
//              <type of the expression> but <expected types> was expected.".
//   decision   "Only decisions can be set." unless the expression's operator
//              is a decision operator.
//   defined    "Expression <index> has no valid value (arithmetic or out of
//              bounds exception)." for an undefined value.
#pragma once

#include <cstdint>

#include "model/BInterval.h"

namespace vorlan {

class BArray;
class BCollection;
class BSolution;
enum class SolutionStatus : std::int32_t;

// --- reading: solution, Paused-or-Stopped, then as stated ---
// The status under the optimizer's "gapLimit" (the registry's default for a
// solution of no optimizer).
SolutionStatus apiCheckedSolutionStatus(BSolution* solution);
// Then the index check ("Objective") over the model's objectives and, for
// the bounds, the type of the objective (boolean or integer; double). The
// dual bound carried by the solution, or the solution's own value when that
// is better; the dual bound alone when the solution is infeasible.
std::int64_t apiCheckedSolutionIntObjectiveBound(BSolution* solution, std::int32_t objective);
double apiCheckedSolutionDoubleObjectiveBound(BSolution* solution, std::int32_t objective);
// The relative gap of the objective (+inf for an inconsistent model or an
// infeasible solution).
double apiCheckedSolutionObjectiveGap(BSolution* solution, std::int32_t objective);
// Then exists; false for an expression inside a lambda function.
bool apiCheckedSolutionIsViolated(BSolution* solution, std::int32_t expression);
bool apiCheckedSolutionIsUndefined(BSolution* solution, std::int32_t expression);
// Then exists, lambda, type, defined.
std::int64_t apiCheckedSolutionIntValue(BSolution* solution, std::int32_t expression);
double apiCheckedSolutionDoubleValue(BSolution* solution, std::int32_t expression);
// An absent interval (start above end) comes back as [0, -1).
BInterval apiCheckedSolutionIntervalValue(BSolution* solution, std::int32_t expression);
// The solution's own value objects, handed out: valid until the solution
// replaces or releases them, detached afterwards.
const BCollection* apiCheckedSolutionCollectionValue(BSolution* solution, std::int32_t expression);
const BArray* apiCheckedSolutionArrayValue(BSolution* solution, std::int32_t expression);

// --- editing: solution, Stopped, then as stated ---
// Every decision back to its default, no value marked as set.
void apiCheckedClearSolution(BSolution* solution);
// Then exists, lambda, type, (NaN: "Cannot use NaN (Not a Number) as
// decision value."), decision, and the domain ("Cannot set a decision
// outside of its bounds").
void apiCheckedSetSolutionIntValue(BSolution* solution, std::int32_t expression, std::int64_t value);
void apiCheckedSetSolutionDoubleValue(BSolution* solution, std::int32_t expression, double value);
void apiCheckedSetSolutionIntervalValue(BSolution* solution, std::int32_t expression, const BInterval& value);
// Then exists, lambda, type (collection), decision. Empties the collection
// in place.
void apiCheckedClearSolutionCollection(BSolution* solution, std::int32_t expression);
// As the clear, then the range ("Value v is out of range (must be in
// [0..n)).") and the repetition ("Value v is already included."); appends.
void apiCheckedAddToSolutionCollection(BSolution* solution, std::int32_t expression, std::int64_t value);
// As the clear, then "count must be positive.", then no value may be the
// smallest 64-bit integer ("Cannot use this number as an integer constant.
// Constants cannot be smaller than -9223372036854775807"), then the range
// and repetition of every value before the first is appended. `values` is
// read without a null test: the exports test it first.
void apiCheckedSetSolutionValue(BSolution* solution, std::int32_t decision, const std::int64_t* values,
                                std::int32_t count);

}  // namespace vorlan
