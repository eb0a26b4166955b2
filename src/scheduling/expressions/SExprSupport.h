// Pieces every expression class of the engine shares: the presence rules
// between operands and results, the text helpers of the model listing, the
// range helpers of construction, and the refusal of expression classes the
// engine does not provide yet.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

class SFloatVar;
class SIntegerVar;
class SIntervalVar;

// Result present when x is, absent when x is; nothing while x is open.
// Answers whether the result changed.
bool presenceFromOperand(SIntegerVar* x, SIntegerVar* result);
bool presenceFromOperand(SFloatVar* x, SIntegerVar* result);
bool presenceFromOperand(SIntervalVar* x, SIntegerVar* result);
// Result present when both are, absent when either is.
bool presenceFromOperands(SIntegerVar* x, SIntegerVar* y, SIntegerVar* result);
bool presenceFromOperands(SFloatVar* x, SFloatVar* y, SIntegerVar* result);
bool presenceFromOperands(SIntervalVar* x, SIntervalVar* y, SIntegerVar* result);

// The two decided states of a 0/1 result: true once its minimum is 1,
// false once its maximum is 0.
bool boolIsTrue(const SIntegerVar* b);
bool boolIsFalse(const SIntegerVar* b);

// "c" and the expression's id: the short text of a constraint or expression.
std::string exprShortName(const SObject& expression);
// The opening of a verbose expression line: the short name, the alignment
// padding of the listing and the result's short text; the short name alone
// when not verbose.
std::string exprPrintHead(const SObject& expression, const SVar& result, bool verbose);

// The short texts of the objects in order, separated by `separator`,
// skipping those `skip` accepts (none when it is empty).
std::string joinObjects(const std::vector<SObject*>& objects, const std::string& separator,
                        const std::function<bool(const SObject*)>& skip = {});
// The same with ":" and the position after each text when withIndex
// (positions count skipped objects too).
std::string joinObjectsIndexed(const std::vector<SObject*>& objects, const std::string& separator,
                               const std::function<bool(const SObject*)>& skip, bool withIndex);
template <class T>
std::vector<SObject*> asObjects(const std::vector<T*>& vars) {
  return std::vector<SObject*>(vars.begin(), vars.end());
}

// The range shifted by c with saturating sums on both ends; an empty range
// stays [1, -1], and so does one whose shifted ends cross.
SIntRange shiftRange(SIntRange range, std::int64_t c);
// True when a or b is empty or the two have no common value.
bool rangesDisjoint(SIntRange a, SIntRange b);

// Refuses to build an expression class that this engine does not provide
// yet: SError "<class> is not available in the scheduling engine."
[[noreturn]] void refuseUnavailableExpression(const char* className);

}  // namespace vorlan
