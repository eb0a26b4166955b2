// The aggregate operand patterns and the conditional forms with a default.
#include "scheduling/translation/SAggregatePatterns.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/AffinePatterns.h"
#include "presolve/patterns/AtPatterns.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"
#include "presolve/patterns/PDagTypeCounts.h"

namespace vorlan {

namespace aggregate_patterns_detail {

// The kinds, each with the sub value types boolean and integer.
PTypeAndSubValueTypePattern integerTyped(std::initializer_list<NodeKind> kinds) {
  // Each kind contributes two keys, so {kIf} matches a boolean or an integer `if`, while a node of
  // the same kind with any other sub value type has no key in the list and is refused.
  std::vector<std::uint16_t> keys;
  for (const NodeKind k : kinds) {
    keys.push_back(typeKeyOf(k, subvalue::kBool));
    keys.push_back(typeKeyOf(k, subvalue::kInt));
  }
  return PTypeAndSubValueTypePattern(std::move(keys));
}

// The kinds with the sub value type integer only.
PTypeAndSubValueTypePattern strictlyIntegerTyped(std::initializer_list<NodeKind> kinds) {
  std::vector<std::uint16_t> keys;
  for (const NodeKind k : kinds) keys.push_back(typeKeyOf(k, subvalue::kInt));
  return PTypeAndSubValueTypePattern(std::move(keys));
}

PAndPattern integerFunctionArgument() { return PAndPattern(integerTyped({kind::kFunArg})); }

// Puts no condition on the node's type. When the slot is already bound, the node must be the one
// bound there, which is how the patterns below tie two occurrences together.
PAndPattern captured(std::uint32_t slot) { return PAndPattern(PSubMatchFilter(slot)); }

// The integer constant tables an indexing chain may end in.
PPatternPtr integerTablePattern() {
  return copyPattern(integerTyped({kind::kConstArray, kind::kCompactArray}));
}

// count(x), x bound to slot 1.
PAndPattern countOfCollection() {
  // Slot 1 is also the slot of the aggregate's own collection, so a conditional form matches only
  // when the emptiness test counts the same x that the aggregate runs over.
  return PAndPattern(PTypePattern({kind::kCount}), PChildrenPattern(PSubMatchFilter(aggregate_slots::kCollection)));
}

// a <= k: leq or double_leq over (a, k), geq or double_geq over (k, a).
POrPattern atMostConstant(const PAndPattern& a, std::int64_t k) {
  const PNodeIntConstantPattern constant(k);
  // The second alternative is the mirrored spelling: 0 >= a says the same as a <= 0, so the
  // operands swap along with the operator.
  return POrPattern(PAndPattern(PTypePattern({kind::kLeq, kind::kDoubleLeq}), PChildrenPattern(a, constant)),
                    PAndPattern(PTypePattern({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(constant, a)));
}

// a < k: lt or double_lt over (a, k), gt or double_gt over (k, a).
POrPattern lessThanConstant(const PAndPattern& a, std::int64_t k) {
  const PNodeIntConstantPattern constant(k);
  return POrPattern(PAndPattern(PTypePattern({kind::kLt, kind::kDoubleLt}), PChildrenPattern(a, constant)),
                    PAndPattern(PTypePattern({kind::kGt, kind::kDoubleGt}), PChildrenPattern(constant, a)));
}

// x empty: count(x) = 0, count(x) <= 0 or count(x) < 1.
POrPattern emptyTest() {
  const PAndPattern count = countOfCollection();
  // A count is a non-negative integer, which makes the three tests equivalent: a count of 0
  // satisfies 0 = 0, 0 <= 0 and 0 < 1, and a count of 1 fails all of them.
  return POrPattern(equalToConstantPattern(count, 0), atMostConstant(count, 0), lessThanConstant(count, 1));
}

// x not empty: count(x) != 0, count(x) > 0 or count(x) >= 1.
POrPattern notEmptyTest() {
  const PAndPattern count = countOfCollection();
  return POrPattern(notEqualToConstantPattern(count, 0), greaterThanConstantPattern(count, 0),
                    atLeastConstantPattern(count, 1));
}

PAndPattern defaultConstant() {
  // A boolean constant is accepted beside an integer one, but a floating-point default makes the
  // whole conditional form fail.
  return PAndPattern(integerTyped({kind::kConstant}), PSubMatchFilter(aggregate_slots::kDefault));
}

// if(x not empty, F, c) or if(x empty, c, F) over an integer `if`.
PAndPattern conditionalWith(const PAndPattern& aggregate) {
  const PAndPattern c = defaultConstant();
  // Both orientations share the same sub-patterns, so the slots mean the same whichever one
  // matches: if(count(x) > 0, F, 7) and if(count(x) = 0, 7, F) both leave F in slot 4 and 7 in
  // slot 6.
  return PAndPattern(integerTyped({kind::kIf}), POrPattern(PChildrenPattern(notEmptyTest(), aggregate, c),
                                                           PChildrenPattern(emptyTest(), c, aggregate)));
}

// An integer fun_min or fun_max (sub value type integer, not boolean).
PTypeAndSubValueTypePattern integerFunExtremum() { return strictlyIntegerTyped({kind::kFunMin, kind::kFunMax}); }

bool matchAt(const PPattern& pattern, PNode node, PMatcherContext& context) {
  // The caller's context is replaced even when the match then fails, so captures still needed from
  // an earlier match must be read before this call.
  context = aggregateContextAt(node);
  return pattern.match(node, context);
}

// The number of values of the array equals the collection's domain size.
bool lookupSizesAgree(const PMatcherContext& context) {
  // Reads slots 1 and 2 as the direct lookup fills them, so it may run only after that pattern has
  // matched; in the other forms slot 2 holds something other than the array.
  const PNode collection = context.capture(aggregate_slots::kCollection);
  const PNode array = context.capture(aggregate_slots::kArrayOrArgument);
  if (collection.isEmpty() || array.isEmpty()) return false;
  // The cast gives null when the collection carries no data set or one of another type; without a
  // known domain size the lookup is refused.
  const auto* size = dynamic_cast<const DomainSizeDataSet*>(collection.dataSet());
  // A negative size has to go before the unsigned comparison below, where -1 would turn into 2^64
  // - 1.
  if (size == nullptr || size->domainSize < 0) return false;
  // Equality is required, not mere coverage: a collection with domain size 5 needs an array of
  // exactly 5 values, and one of 6 is refused.
  return array.nbValues() == static_cast<std::uint64_t>(size->domainSize);
}

}  // namespace aggregate_patterns_detail

PAndPattern makeCollectionValuedPattern() {
  return PAndPattern(PTypePattern({kind::kSet, kind::kList, kind::kFunDistinct, kind::kIntersection, kind::kUnion}),
                     PSubMatchFilter(aggregate_slots::kCollection));
}

PChildrenPattern makeLookupFunctionOperandsPattern() {
  using namespace aggregate_patterns_detail;
  using namespace aggregate_slots;
  const PAndPattern collection(PTypePattern({kind::kList, kind::kSet}), PSubMatchFilter(kCollection));
  // Used both as the function's argument and as the index of the `at`. Slot 7 forces the two to be
  // one node, so i => A[i] matches, but a body indexed by the argument of another enclosing
  // function does not.
  const PAndPattern argument(integerFunctionArgument(), PSubMatchFilter(kLookupArgument));
  const PAndPattern array(integerTyped({kind::kConstArray}), PSubMatchFilter(kArrayOrArgument));
  const PAndPattern lookup(integerTyped({kind::kAt}), PChildrenPattern(array, argument));
  // The lookup must be the entire body; i => A[i] + 1 does not match here and is left to the
  // affine form.
  const PAndPattern function(integerTyped({kind::kFunction}), PChildrenPattern(argument, lookup));
  return PChildrenPattern(collection, function);
}

PChildrenPattern makeAffineLookupOperandsPattern() {
  using namespace aggregate_patterns_detail;
  using namespace aggregate_slots;
  const PAndPattern argument(integerFunctionArgument(), PSubMatchFilter(kArrayOrArgument));
  // The three patterns describe, in order, the table at the end of the chain, the constant indexes
  // along it, and the varying index, which slot 2 ties to the function's argument.
  const AtDeepPattern chain(integerTablePattern(), copyPattern(integerTyped({kind::kConstant})),
                            copyPattern(PSubMatchFilter(kArrayOrArgument)));
  // Two slots are filled from one body: for i => 2 * A[i] + 3, slot 5 holds the whole expression
  // and slot 3 only the read A[i].
  const PAndPattern body(PSubMatchFilter(kBodyOrArgument),
                         IntAffinePattern(PAndPattern(integerTyped({kind::kAt}), chain, PSubMatchFilter(kChainOrSum))));
  const PAndPattern function(integerTyped({kind::kFunction}), PChildrenPattern(argument, body));
  return PChildrenPattern(makeCollectionValuedPattern(), function);
}

POrPattern makeAggregateOperandsPattern() {
  using namespace aggregate_patterns_detail;
  using namespace aggregate_slots;
  // This alternative tests the aggregate node itself, which has x as its one operand and no
  // function; the other alternative looks only at the operands (x, f) of whatever node it is
  // given.
  const PAndPattern alone(PTypePattern({kind::kAggregateSum, kind::kAggregateMin, kind::kAggregateMax}),
                          PSubMatchFilter(kArrayOrArgument), PChildrenPattern(makeCollectionValuedPattern()));
  const PAndPattern argument(integerFunctionArgument(), PSubMatchFilter(kBodyOrArgument));
  // The constant of a sum is kept apart from its operands, so i => i + 5 is a sum with the single
  // operand i. A sum with a second operand is refused.
  const PAndPattern shifted(integerTyped({kind::kSum}), PSubMatchFilter(kChainOrSum),
                            PChildrenPattern(PSubMatchFilter(kBodyOrArgument)));
  // The first alternative is the identity i => i, as slot 5 already holds the argument. It leaves
  // slot 3 unbound, which distinguishes it from the shifted body.
  const POrPattern body(captured(kBodyOrArgument), shifted);
  const PAndPattern function(integerTyped({kind::kFunction}), PChildrenPattern(argument, body));
  return POrPattern(alone, PChildrenPattern(makeCollectionValuedPattern(), function));
}

PMatcherContext aggregateContextAt(PNode node) {
  PMatcherContext context;
  context.root = node;
  return context;
}

bool matchLookupFunctionOperands(PNode node, PMatcherContext& context) {
  using namespace aggregate_patterns_detail;
  using namespace aggregate_slots;
  // The order matters: the size check reads the captures that the match has just made.
  return matchAt(makeLookupFunctionOperandsPattern(), node, context) && lookupSizesAgree(context);
}

bool matchIfLookupAggregate(PNode node, PMatcherContext& context) {
  using namespace aggregate_patterns_detail;
  using namespace aggregate_slots;
  const PAndPattern aggregate(integerFunExtremum(), PSubMatchFilter(kAggregate), makeLookupFunctionOperandsPattern());
  return matchAt(conditionalWith(aggregate), node, context) && lookupSizesAgree(context);
}

bool matchIfAffineAggregate(PNode node, PMatcherContext& context) {
  using namespace aggregate_patterns_detail;
  using namespace aggregate_slots;
  const PAndPattern aggregate(integerFunExtremum(), PSubMatchFilter(kAggregate), makeAffineLookupOperandsPattern());
  // No size check follows, unlike in the direct lookup: slot 2 holds the function's argument here,
  // not an array whose values could be counted.
  return matchAt(conditionalWith(aggregate), node, context);
}

bool matchIfAggregate(PNode node, PMatcherContext& context) {
  using namespace aggregate_patterns_detail;
  using namespace aggregate_slots;
  // This narrows what the operand pattern admits: aggregate_sum would pass there but is not among
  // these kinds, so a conditional around a sum is not matched.
  const POrPattern kinds(integerFunExtremum(), PTypePattern({kind::kAggregateMin, kind::kAggregateMax}));
  const PAndPattern aggregate(kinds, PSubMatchFilter(kAggregate), makeAggregateOperandsPattern());
  return matchAt(conditionalWith(aggregate), node, context);
}

}  // namespace vorlan
