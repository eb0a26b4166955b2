/*
 * Builds graph patterns that recognise tours, depot legs and cumulated loads over a list decision,
 * and registers each with a matcher. Work is split in two: the pattern fixes the shape and binds
 * nodes to numbered slots, then the callback checks what depends on the list, mainly that a length
 * equals n or an index equals n - 1, and appends a record. Slot numbers are local to one rule, so
 * a pattern and its callback must be changed together. The load rules share one array pattern, and
 * the helpers on top read slots, list domains and bounds for the callbacks.
 */
#include "presolve/routing/PermutationRules.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/routing/RoutingStructureRules.h"

namespace vorlan {

namespace permutation_rules_detail {

// The slots of the visit end-time chain in the permutation time-window rule.
constexpr VisitEndTimeChainSlots kTourChain{2, 1, 3, 4, 5, 6, 7, 10, 11, 12, 13, 15, 16, 17};
// The chain above leaves out slots 8, 9 and 14, and these three constants take exactly those gaps.
// A number already used by the chain would make two different nodes compete for one slot.
constexpr std::uint32_t kSlotTourSum = 9;
constexpr std::uint32_t kSlotBackArray = 8;
constexpr std::uint32_t kSlotLastPosition = 14;

PAndPattern listIn(std::uint32_t slot) { return routing_rules::collectionIn(slot); }

// at(L, x) of value type int or bool.
template <PatternClass X>
PAndPattern intElementOf(const PAndPattern& list, const X& x) {
  return PAndPattern(routing_rules::intOrBool(kind::kAt), PChildrenPattern(list, x));
}

// The number of values of the list in the match's slot.
std::int64_t domainSizeIn(const PMatcherContext& context, std::uint32_t slot) {
  return collectionDomainSizeOf(context.capture(slot));
}

// Whether the slot is bound to a constant that reads as `value`.
bool slotValueIs(const PMatcherContext& context, std::uint32_t slot, std::int64_t value) {
  // The bound test comes first so that an empty slot is not read. The result is false both for an
  // empty slot and for a wrong value, so a caller that must tell the two apart asks isBound
  // itself.
  return context.isBound(slot) && routing_rules::rangeConstantValue(context.capture(slot)) == value;
}

// The stored value of a slot's node, 0 when the slot is empty.
double storedValue(const PMatcherContext& context, std::uint32_t slot) {
  // Zero is the neutral constant of a sum, so an optional offset that did not take part in the
  // match adds nothing to the record.
  return context.isBound(slot) ? context.capture(slot).value() : 0.0;
}

// Whether the list's domain fixes a value at `position`, and that it is
// `value`.
bool fixesValueAt(PNode list, std::int64_t position, std::int64_t value) {
  const PDomain* d = list.domain();
  // The kind test guards the static_cast below: a node may have no domain, or one that is not a
  // list domain, and then nothing is known to be fixed.
  if (d == nullptr || d->kind() != PDomainKind::List) return false;
  std::int64_t v = 0;
  // The lookup reports through its result whether a value is fixed, so v is compared only after it
  // succeeds. Otherwise its initial 0 could pass for a fixed value 0.
  return static_cast<const ListDomain*>(d)->valueAtPosition(position, v) && v == value;
}

// The bounds of a node, an empty range stored as [1, -1].
void boundsOf(PNode node, double& lower, double& upper) {
  // The empty range is written first and replaced only when lower <= upper, so every empty range
  // ends up as the same pair, whatever crossed bounds the node holds.
  lower = 1.0;
  upper = -1.0;
  if (node.lower() <= node.upper()) {
    lower = node.lower();
    upper = node.upper();
  }
}

}  // namespace permutation_rules_detail

// Matches the running sum by its recursive definition. With W = [4, 3, 5] and L = [2, 0], load(0)
// = 0 + W[2] = 5 and load(1) = 5 + W[0] = 9. The caller chooses the slots and must keep them
// distinct from the others in its rule.
PAndPattern cumulatedLoadArray(const PAndPattern& list, std::uint32_t demandSlot, const PPatternPtr& end,
                               std::uint32_t positionSlot, std::uint32_t previousSlot) {
  using namespace routing_rules;
  // The position and previous slots appear twice, here for the uses inside the body and again
  // below for the declared arguments, which is how the pattern refers to the same argument in both
  // places.
  const PAndPattern i(PSubMatchFilter{positionSlot});
  const PAndPattern p(PSubMatchFilter{previousSlot});
  const PAndPattern demand(kindIn({kind::kAt}), PChildrenPattern(constArrayIn(demandSlot),
                                                                 permutation_rules_detail::intElementOf(list, i)));
  const PAndPattern next(PTypeAndSubValueTypePattern({typeKeyOf(kind::kSum, subvalue::kInt)}), PChildrenPattern(p, demand));
  // Argument order matters: the position comes first and the previous load second, while the body
  // adds the previous load first and the demand second.
  const PAndPattern function(intOrBool(kind::kFunction),
                             PChildrenPattern(intOrBool(kind::kFunArg).withSubMatch(static_cast<std::int32_t>(positionSlot)),
                                              PAndPattern(kindIn({kind::kFunArg}), PSubMatchFilter(previousSlot)), next));
  const PAndPattern range(kindIn({kind::kRange}),
                          PChildrenPattern(std::vector<PPatternPtr>{copyPattern(PNodeIntConstantPattern(0)), end}));
  const PTypeAndSubValueTypePattern arrays({typeKeyOf(kind::kFunArray, subvalue::kInt), typeKeyOf(kind::kFunArray, subvalue::kBool),
                                            typeKeyOf(kind::kPureFunArray, subvalue::kInt),
                                            typeKeyOf(kind::kPureFunArray, subvalue::kBool)});
  // The last child is the load before position 0. It must be the constant 0, so an array that
  // starts from an initial load does not match.
  return PAndPattern(arrays, PChildrenPattern(range, function, PNodeIntConstantPattern(0)));
}

void addPermutationListRule(PMatcher& matcher, std::vector<PermutationListMatch>& out) {
  using namespace routing_rules;
  const PAndPattern list = permutation_rules_detail::listIn(1);
  // Only a count whose bounds hold a single value qualifies, since the list length must be known
  // before it can be compared with n.
  const PAndPattern count(kindIn({kind::kCount}), PSubMatchFilter(2), PSingletonBoundsPattern<std::int64_t>(),
                          PChildrenPattern(list));
  const PAndPattern family(kindIn({kind::kCollectionFamily}), PChildrenPattern(list));
  const PAndPattern partition(kindIn({kind::kPartition}), PSubMatchFilter(3), PBoundsPattern<std::int64_t>(1, 1),
                              PChildrenPattern(family));
  // With n = 5, a count fixed to 5 is recorded and one fixed to 3 is dropped. The partition form
  // skips this test, because a partition made of one list already forces that list to hold every
  // value.
  matcher.addRule(POrPattern(count, partition), [&out](const PMatcherContext& context) {
    // A list of fixed length shorter than its domain is no permutation.
    if (!context.isBound(3) &&
        !permutation_rules_detail::slotValueIs(context, 2, permutation_rules_detail::domainSizeIn(context, 1))) {
      return;
    }
    // The root is either a count or a partition, so just one of the last two handles is set, and
    // readers can tell the form from it.
    out.push_back({context.capture(1), context.capture(2), context.capture(3)});
  });
}

void addPermutationFromDepotDistanceRule(PMatcher& matcher, std::vector<PermutationDepotDistanceMatch>& out) {
  using namespace routing_rules;
  const PAndPattern rule(kindIn({kind::kAt}), PSubMatchFilter(3),
                         PChildrenPattern(constArrayIn(2), firstElementOf(permutation_rules_detail::listIn(1))));
  matcher.addRule(rule, [&out](const PMatcherContext& context) {
    // No length test is needed here, as the first position is 0 whatever n is. The empty last
    // field marks the record as a leg from the depot.
    out.push_back({context.capture(3), context.capture(1), context.capture(2), PNode{}});
  });
}

void addPermutationToDepotDistanceRule(PMatcher& matcher, std::vector<PermutationDepotDistanceMatch>& out) {
  using namespace routing_rules;
  // The last position may be written as c - 1, with c in slot 4, or as a plain constant in slot 5.
  // A match binds the slot of the form it used.
  const POrPattern last(shiftedIntSum(-1, copyPattern(constantIn(4))), constantIn(5));
  const PAndPattern rule(kindIn({kind::kAt}), PSubMatchFilter(3),
                         PChildrenPattern(constArrayIn(2), permutation_rules_detail::intElementOf(
                                                               permutation_rules_detail::listIn(1), last)));
  matcher.addRule(rule, [&out](const PMatcherContext& context) {
    using namespace permutation_rules_detail;
    const std::int64_t n = domainSizeIn(context, 1);
    // For n = 5, L[5 - 1] passes through slot 4 and L[4] through slot 5. The unused slot reads as
    // false, so the match is dropped only when the form actually written misses the last position.
    if (!slotValueIs(context, 4, n) && !slotValueIs(context, 5, n - 1)) return;
    out.push_back({context.capture(3), context.capture(1), PNode{}, context.capture(2)});
  });
}

void addPermutationTimeWindowsRule(PMatcher& matcher, std::vector<ReturnLatenessMatch>& out) {
  using namespace routing_rules;
  using namespace permutation_rules_detail;
  const VisitEndTimeChainSlots& s = kTourChain;
  const PAndPattern list = listIn(static_cast<std::uint32_t>(s.list));
  // The c - 1 form reuses the chain's range-end slot, tying the index to the length of the chain,
  // while a plain constant goes to its own slot.
  const POrPattern last(shiftedIntSum(-1, copyPattern(PAndPattern(PSubMatchFilter(static_cast<std::uint32_t>(s.rangeEnd))))),
                        constantIn(kSlotLastPosition));
  const PAndPattern endAtLast(kindIn({kind::kAt}), PChildrenPattern(visitEndTimeChain(s), last));
  const PAndPattern back(kindIn({kind::kAt}),
                         PChildrenPattern(constArrayIn(kSlotBackArray), PAndPattern(kindIn({kind::kAt}), PChildrenPattern(list, last))));
  // The leg back to the depot is optional: the second alternative accepts a sum holding only the
  // end time at the last position. Both bind the sum to the same slot, so the due date is read the
  // same way below.
  const POrPattern lateness(
      PAndPattern(kindIn({kind::kSum}), PSubMatchFilter(kSlotTourSum), PUnorderedChildrenPattern(endAtLast, back)),
      PAndPattern(kindIn({kind::kSum}), PSubMatchFilter(kSlotTourSum), PChildrenPattern(endAtLast)));
  const PAndPattern rule(withConstant(kindIn({kind::kMax}), 0), PChildrenPattern(lateness));
  matcher.addRule(rule, [&out](const PMatcherContext& context) {
    const VisitEndTimeChainSlots& c = kTourChain;
    const PNode listNode = context.capture(static_cast<std::uint32_t>(c.list));
    const std::int64_t n = collectionDomainSizeOf(listNode);
    const auto end = static_cast<std::uint32_t>(c.rangeEnd);
    // The chain's range must end at the constant n (not at count(L)).
    const PNode chain = context.capture(static_cast<std::uint32_t>(c.funArray));
    // A bound end slot is not proof enough, because the index c - 1 can fill it too. Comparing it
    // with the second operand of the chain's own range makes sure that the range itself ends at
    // that node.
    if (!context.isBound(end) || chain.isEmpty() || chain.operand(0).operand(1) != context.capture(end)) return;
    if (!slotValueIs(context, end, n)) return;
    // Only the plain constant index needs this test. With n = 6 the end must be 6 and such an
    // index 5; the c - 1 form is already settled by the end being n.
    if (context.isBound(kSlotLastPosition) && !slotValueIs(context, kSlotLastPosition, n - 1)) return;
    ReturnLatenessMatch match;
    match.rootNode = context.root;
    match.listNode = listNode;
    match.travelMatrix = context.capture(static_cast<std::uint32_t>(c.travelMatrix));
    match.routeStart = 0.0;
    match.serviceTerm = {storedValue(context, static_cast<std::uint32_t>(c.endSum)),
                         context.capture(static_cast<std::uint32_t>(c.serviceArray))};
    const auto readySum = static_cast<std::uint32_t>(c.readySum);
    const auto readyMax = static_cast<std::uint32_t>(c.readyMax);
    // The ready-time constant may sit on a sum or on the max itself. The sum is preferred when
    // bound, and with neither bound the constant is 0. The depot leg below chooses between its two
    // slots in the same way.
    match.readyTerm = {context.isBound(readySum) ? storedValue(context, readySum) : storedValue(context, readyMax),
                       context.capture(static_cast<std::uint32_t>(c.readyArray))};
    const auto fromSum = static_cast<std::uint32_t>(c.fromDepotSum);
    const auto fromConstant = static_cast<std::uint32_t>(c.fromDepotConstant);
    match.fromDepotTerm = {context.isBound(fromSum) ? storedValue(context, fromSum) : storedValue(context, fromConstant),
                           context.capture(static_cast<std::uint32_t>(c.fromDepotArray))};
    // The sum stores the due date with a minus sign, so a stored -480 gives a due date of 480.
    // That constant is used up here, which is why the return term below carries 0.
    match.depotDue = -storedValue(context, kSlotTourSum);
    match.toDepotTerm = {0.0, context.capture(kSlotBackArray)};
    out.push_back(match);
  });
}

void addPermutationReturnArcRule(PMatcher& matcher, std::vector<PermutationReturnArcMatch>& out) {
  using namespace routing_rules;
  using permutation_rules_detail::listIn;
  const PAndPattern firstPosition(intOrBool(kind::kConstant), PConstantPattern<std::int64_t>(0));
  const POrPattern from(PAndPattern(kindIn({kind::kAt}), PChildrenPattern(listIn(1), constantIn(3))), constantIn(6));
  const POrPattern to(PAndPattern(kindIn({kind::kAt}), PChildrenPattern(listIn(1), firstPosition)), constantIn(5));
  const PAndPattern rule(kindIn({kind::kAt}), PSubMatchFilter(4),
                         PChildrenPattern(PAndPattern(kindIn({kind::kArrayOfArrays}), PSubMatchFilter(2)), from, to));
  matcher.addRule(rule, [&out](const PMatcherContext& context) {
    using namespace permutation_rules_detail;
    // Both ends may match as constants, and then no list is bound: there is no domain to check
    // them against and no list to record.
    if (!context.isBound(1)) return;
    const PNode list = context.capture(1);
    const std::int64_t n = collectionDomainSizeOf(list);
    // A constant end stands for the element the domain fixes there.
    if (context.isBound(6) && !fixesValueAt(list, n - 1, rangeConstantValue(context.capture(6)))) return;
    if (context.isBound(5) && !fixesValueAt(list, 0, rangeConstantValue(context.capture(5)))) return;
    // When the source end is read from the list, its index has to be n - 1; any other position
    // would be an arc inside the tour.
    if (!context.isBound(6) && !slotValueIs(context, 3, n - 1)) return;
    out.push_back({context.capture(4), list, context.capture(2)});
  });
}

void addIncrementalCapacityRule(PMatcher& matcher, IncrementalCapacityLists& out) {
  using namespace routing_rules;
  const PAndPattern list = permutation_rules_detail::listIn(2);
  // This end is used for the outer range and, copied, for the load array, so the bounds and the
  // loads are both matched against the same two forms of length.
  const POrPattern end(countOf(list), constantIn(8));
  const PAndPattern range(kindIn({kind::kRange}), PChildrenPattern(PNodeIntConstantPattern(0), end));
  const PAndPattern load = cumulatedLoadArray(list, 3, copyPattern(end), 5, 6);
  const PAndPattern loadAt(kindIn({kind::kAt}), PChildrenPattern(load, intOrBool(kind::kFunArg)));
  const PAndPattern capacity(kindIn({kind::kConstant}), PSubMatchFilter(4));
  const PAndPattern lowerLimit(kindIn({kind::kConstant}), PSubMatchFilter(7));
  const POrPattern upper = lessOrEqualPattern(loadAt, capacity);
  const POrPattern lower = lessOrEqualPattern(lowerLimit, loadAt);
  // An upper limit alone is enough, or a conjunction of a lower and an upper limit in either
  // order. A lower limit alone does not match.
  const POrPattern body(upper, PAndPattern(kindIn({kind::kAnd}), PUnorderedChildrenPattern(lower, upper)));
  const PAndPattern function(intOrBool(kind::kFunction), PChildrenPattern(intOrBool(kind::kFunArg), body));
  // The bounds [1, 1] keep only conjunctions that must hold; one that may still be false limits
  // nothing.
  const PAndPattern rule(kindIn({kind::kFunAnd}), PSubMatchFilter(1), PBoundsPattern<std::int64_t>(1, 1),
                         PChildrenPattern(range, function));
  IncrementalCapacityLists* lists = &out;
  matcher.addRule(rule, [lists](const PMatcherContext& context) {
    using namespace permutation_rules_detail;
    const bool allValues = context.isBound(8);
    // A constant end is accepted only when it is n: for n = 8, an end of 8 goes to allValues and
    // an end of 6 is dropped. An end written as count(L) leaves slot 8 empty and goes to upToCount
    // untested.
    if (allValues && !slotValueIs(context, 8, domainSizeIn(context, 2))) return;
    IncrementalCapacityMatch match{context.capture(1), context.capture(2), context.capture(3), context.capture(4),
                                   storedValue(context, 4), -std::numeric_limits<double>::infinity()};
    // Without a lower limit the field stays at minus infinity, which no load can violate.
    if (context.isBound(7)) match.lowerLimit = context.capture(7).value();
    (allValues ? lists->allValues : lists->upToCount).push_back(match);
  });
}

void addIncrementalCapacityAtRule(PMatcher& matcher, IncrementalCapacityLists& out) {
  using namespace routing_rules;
  const PAndPattern load = cumulatedLoadArray(permutation_rules_detail::listIn(1), 2, copyPattern(constantIn(5)), 3, 4);
  // The read position must be a constant, as the record stores it as a plain integer.
  const PAndPattern rule(kindIn({kind::kAt}), PChildrenPattern(load, constantIn(6)));
  IncrementalCapacityLists* lists = &out;
  matcher.addRule(rule, [lists](const PMatcherContext& context) {
    using namespace permutation_rules_detail;
    if (!slotValueIs(context, 5, domainSizeIn(context, 1))) return;
    IncrementalCapacityAtMatch match{context.root, context.capture(1), context.capture(2), -1.0, 1.0,
                                     context.capture(6).getIntValue()};
    // The record lists upper before lower while boundsOf takes lower first, so the fields are
    // passed by name in that order. Swapping them would turn a valid range into an empty one.
    boundsOf(context.root, match.lower, match.upper);
    lists->atPosition.push_back(match);
  });
}

}  // namespace vorlan
