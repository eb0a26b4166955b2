/*
 * Implements the helpers that expression classes share. The presence overloads forward to two
 * templates, one for a single operand and one for a pair, so the rule is the same for integer,
 * float and interval operands. The text and range helpers keep no state.
 */
#include "scheduling/expressions/SExprSupport.h"

#include "presolve/Interval.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"

namespace vorlan {

namespace {

// Works one way only: the result follows x, and x is never changed from here.
template <class X>
bool copyPresence(X* x, SIntegerVar* result) {
  if (x->isPresent()) return result->setPresent();
  if (x->isAbsent()) return result->setAbsent();
  return false;
}

// One absent operand settles the result even while the other is open, whereas presence has to wait
// for both.
template <class X>
bool copyPairPresence(X* x, X* y, SIntegerVar* result) {
  if (x->isPresent() && y->isPresent()) return result->setPresent();
  if (x->isAbsent() || y->isAbsent()) return result->setAbsent();
  return false;
}

}  // namespace

bool presenceFromOperand(SIntegerVar* x, SIntegerVar* result) { return copyPresence(x, result); }
bool presenceFromOperand(SFloatVar* x, SIntegerVar* result) { return copyPresence(x, result); }
bool presenceFromOperand(SIntervalVar* x, SIntegerVar* result) { return copyPresence(x, result); }
bool presenceFromOperands(SIntegerVar* x, SIntegerVar* y, SIntegerVar* result) {
  return copyPairPresence(x, y, result);
}
bool presenceFromOperands(SFloatVar* x, SFloatVar* y, SIntegerVar* result) { return copyPairPresence(x, y, result); }
bool presenceFromOperands(SIntervalVar* x, SIntervalVar* y, SIntegerVar* result) {
  return copyPairPresence(x, y, result);
}

// Both tests answer false while the range is still [0, 1], so a false boolIsTrue does not mean the
// result is false.
bool boolIsTrue(const SIntegerVar* b) { return b->getMin() == 1; }
bool boolIsFalse(const SIntegerVar* b) { return b->getMax() == 0; }

std::string exprShortName(const SObject& expression) { return "c" + std::to_string(expression.id); }

std::string exprPrintHead(const SObject& expression, const SVar& result, bool verbose) {
  std::string text = exprShortName(expression);
  if (!verbose) return text;
  return text + sObjectPrintPadding(expression) + result.print(false);
}

std::string joinObjects(const std::vector<SObject*>& objects, const std::string& separator,
                        const std::function<bool(const SObject*)>& skip) {
  return joinObjectsIndexed(objects, separator, skip, false);
}

std::string joinObjectsIndexed(const std::vector<SObject*>& objects, const std::string& separator,
                               const std::function<bool(const SObject*)>& skip, bool withIndex) {
  std::string text;
  bool first = true;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // An empty std::function throws when called, so it is tested before use.
    if (skip && skip(objects[i])) continue;
    // Tracked by a flag rather than by i > 0, so that skipped leading objects leave no stray
    // separator.
    if (!first) text += separator;
    first = false;
    text += objects[i]->print(false);
    if (withIndex) text += ":" + std::to_string(i);
  }
  return text;
}

SIntRange shiftRange(SIntRange range, std::int64_t c) {
  // Answered before the sums, because saturation could make an empty range look filled:
  // [INT64_MAX, INT64_MAX - 1] shifted by 5 would have both ends at INT64_MAX.
  if (range.empty()) return {1, -1};
  const SIntRange shifted{saturatingAdd(range.min, c), saturatingAdd(range.max, c)};
  if (shifted.empty()) return {1, -1};
  return shifted;
}

bool rangesDisjoint(SIntRange a, SIntRange b) {
  if (a.empty() || b.empty()) return true;
  // Both ends belong to a range, hence the strict tests: [1, 3] and [3, 5] share 3, while [1, 3]
  // and [4, 6] are disjoint.
  return a.max < b.min || b.max < a.min;
}

void refuseUnavailableExpression(const char* className) {
  throw SError(std::string(className) + " is not available in the scheduling engine.");
}

}  // namespace vorlan
