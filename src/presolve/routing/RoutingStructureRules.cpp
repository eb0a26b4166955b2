/*
 * Turns vehicle-routing shapes into node patterns and registers them as rules that append plain
 * records. Small builders supply the recurring pieces, such as count tests, first and last element
 * reads and bound constants, and the rule functions nest them into one pattern for the matcher.
 * The slot number given to a piece while the pattern is built is the number the rule's callback
 * later passes to capture, so the two must change together. Several rules add a check in the
 * callback for conditions the pattern does not express.
 */
#include "presolve/routing/RoutingStructureRules.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternFilters.h"

namespace vorlan {

namespace routing_rules {

PTypePattern kindIn(std::vector<NodeKind> kinds) { return PTypePattern(std::move(kinds)); }

PAndPattern intOrBool(NodeKind k) {
  return PAndPattern(PTypeAndSubValueTypePattern({typeKeyOf(k, subvalue::kInt), typeKeyOf(k, subvalue::kBool)}));
}

// The offset belongs to the sum node itself and is not an operand: count(L) - 1 is a sum with
// constant part -1 over the one operand count(L). Hence c goes to a constant pattern and child to
// a one-element operand list.
PAndPattern shiftedIntSum(std::int32_t c, const PPatternPtr& child) {
  return PAndPattern(std::vector<PPatternPtr>{
      copyPattern(PTypeAndSubValueTypePattern({typeKeyOf(kind::kSum, subvalue::kInt)})),
      copyPattern(PConstantPattern<std::int64_t>(c)), copyPattern(PChildrenPattern(std::vector<PPatternPtr>{child}))});
}

PAndPattern collectionIn(std::uint32_t slot, int useSets) {
  return PAndPattern(kindIn({useSets != 0 ? kind::kSet : kind::kList}), PSubMatchFilter(slot));
}

PAndPattern countOf(const PAndPattern& list) { return PAndPattern(kindIn({kind::kCount}), PChildrenPattern(list)); }

// A count is a non-negative integer, so > 0, >= 1 and != 0 accept the same lists. Each ordering
// comparison needs a mirrored alternative with its operands swapped, while != is symmetric and
// needs one unordered alternative. Other thresholds do not match: count(L) > 1 would reject a list
// of one element.
POrPattern countTest(const PAndPattern& list) {
  const PAndPattern count = countOf(list);
  const PNodeIntConstantPattern zero(0);
  const PNodeIntConstantPattern one(1);
  return POrPattern(PAndPattern(kindIn({kind::kGt, kind::kDoubleGt}), PChildrenPattern(count, zero)),
                    PAndPattern(kindIn({kind::kLt, kind::kDoubleLt}), PChildrenPattern(zero, count)),
                    PAndPattern(kindIn({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(count, one)),
                    PAndPattern(kindIn({kind::kLeq, kind::kDoubleLeq}), PChildrenPattern(one, count)),
                    PAndPattern(kindIn({kind::kNeq, kind::kDoubleNeq}), PUnorderedChildrenPattern(count, zero)));
}

PAndPattern firstElementOf(const PAndPattern& list) {
  return PAndPattern(intOrBool(kind::kAt), PChildrenPattern(list, PNodeIntConstantPattern(0)));
}

PAndPattern constArrayIn(std::uint32_t slot) { return PAndPattern(kindIn({kind::kConstArray}), PSubMatchFilter(slot)); }

PAndPattern constantIn(std::uint32_t slot) { return intOrBool(kind::kConstant).withSubMatch(static_cast<std::int32_t>(slot)); }

// The geq form swaps the operands so that a stays on the smaller side. With a reading customer 4
// and b customer 7, both a <= b and b >= a bind 4 to the slot of a and 7 to the slot of b.
POrPattern lessOrEqualPattern(const PAndPattern& a, const PAndPattern& b) {
  return POrPattern(PAndPattern(kindIn({kind::kLeq, kind::kDoubleLeq}), PChildrenPattern(a, b)),
                    PAndPattern(kindIn({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(b, a)));
}

std::int64_t rangeConstantValue(PNode constant) {
  const double lo = constant.lower();
  const double hi = constant.upper();
  // The comparison is also false for a NaN bound, which therefore reads as 1 like an empty range;
  // bounds [7, 7] read as 7.
  return toInt64Saturated(lo <= hi ? lo : 1.0);
}

}  // namespace routing_rules

namespace routing_rules_detail {

// A customer pair from slots 2 and 3 of the match, the collection in slot 1.
CustomerPairMatch customerPair(const PMatcherContext& context) {
  // The two precedence rules and the two pairing rules share this reading, so their patterns must
  // all keep this slot numbering; the root is the matched constraint itself.
  return {context.root, context.capture(1), context.capture(2).getIntValue(), context.capture(3).getIntValue()};
}

// indexOf(F[find(F, c)], c), the at_list in `atListSlot`, c in `customerSlot`.
PAndPattern positionInFamily(const PAndPattern& family, std::uint32_t atListSlot, std::uint32_t customerSlot) {
  const PAndPattern customer = routing_rules::constantIn(customerSlot);
  const PAndPattern find(routing_rules::kindIn({kind::kFind}), PChildrenPattern(family, customer));
  const PAndPattern atList = PAndPattern(routing_rules::kindIn({kind::kAtList}), PChildrenPattern(family, find))
                                 .withSubMatch(static_cast<std::int32_t>(atListSlot));
  return PAndPattern(routing_rules::kindIn({kind::kIndexOf}), PChildrenPattern(atList, customer));
}

// A collection family bound to slot 1 with at least two lists (sets).
PAndPattern familyOfCollections(int useSets) {
  return withAllChildren(PAndPattern(routing_rules::kindIn({kind::kCollectionFamily}), PSubMatchFilter(1)),
                         routing_rules::kindIn({useSets != 0 ? kind::kSet : kind::kList}));
}

}  // namespace routing_rules_detail

PAndPattern atLastElementPattern(const PAndPattern& list, const PAndPattern& array) {
  using namespace routing_rules;
  // Lists are indexed from 0: with 5 elements the last one is at 5 - 1 = 4.
  const PAndPattern last = shiftedIntSum(-1, copyPattern(countOf(list)));
  const PAndPattern read(intOrBool(kind::kAt), PChildrenPattern(list, last));
  return PAndPattern(kindIn({kind::kAt}), PChildrenPattern(array, read));
}

void addListPartitionRule(PMatcher& matcher, std::vector<PartitionMatch>& out, int useSets, int useDisjoint) {
  using namespace routing_rules;
  // The flag selects one kind, so recognising both partition and disjoint takes two registrations.
  // The bounds (1, 1) require a node already fixed to true; while its truth is open, the customers
  // need not be partitioned.
  const PAndPattern rule =
      PAndPattern(kindIn({useDisjoint != 0 ? kind::kDisjoint : kind::kPartition}), PSubMatchFilter(2),
                  PBoundsPattern<std::int64_t>(1, 1), PChildrenPattern(routing_rules_detail::familyOfCollections(useSets)));
  matcher.addRule(rule, [&out](const PMatcherContext& context) {
    const PNode family = context.capture(1);
    PartitionMatch match{context.capture(2), family, {}};
    if (!family.isEmpty()) {
      for (const PNode list : family.operands()) match.lists.push_back(list);
    }
    out.push_back(std::move(match));
  });
}

void addCapacityRule(PMatcher& matcher, std::vector<CapacityMatch>& out, int useSets) {
  using namespace routing_rules;
  // No slot is bound here, so nothing ties the argument read in W[u] to the function's own
  // parameter. The distance rule binds its arguments to slots to get that tie.
  const PAndPattern argument = intOrBool(kind::kFunArg);
  const PAndPattern read(kindIn({kind::kAt}), PChildrenPattern(constArrayIn(3), argument));
  const PAndPattern function(kindIn({kind::kFunction}), PChildrenPattern(argument, read));
  const PAndPattern rule(kindIn({kind::kFunSum}), PSubMatchFilter(1), PChildrenPattern(collectionIn(2, useSets), function));
  matcher.addRule(rule, [&out](const PMatcherContext& context) {
    const PNode sum = context.capture(1);
    // The initialisers follow the field order, with upper before lower. A sum bounded by [0, 40]
    // ends up with upper 40 and lower 0.
    CapacityMatch match{sum, context.capture(2), context.capture(3), -1.0, 1.0};
    if (sum.lower() <= sum.upper()) {
      match.upper = sum.upper();
      match.lower = sum.lower();
    }
    out.push_back(match);
  });
}

void addNbTrucksUsedRule(PMatcher& matcher, std::vector<NbTrucksUsedMatch>& out, int useSets) {
  using namespace routing_rules;
  const PAndPattern rule = countTest(collectionIn(1, useSets)).withSubMatch(2);
  matcher.addRule(rule, [&out](const PMatcherContext& context) {
    out.push_back({context.capture(2), context.capture(1)});
  });
}

void addFirstElementValueRule(PMatcher& matcher, std::vector<FirstElementValueMatch>& out) {
  using namespace routing_rules;
  const PAndPattern rule(kindIn({kind::kAt}), PChildrenPattern(constArrayIn(2), firstElementOf(collectionIn(1))));
  matcher.addRule(rule, [&out](const PMatcherContext& context) {
    out.push_back({context.root, context.capture(1), context.capture(2), PNode{}});
  });
}

void addCustomerDistanceRule(PMatcher& matcher, std::span<std::vector<CustomerDistanceMatch>, 2> out) {
  using namespace routing_rules;
  const PAndPattern list = collectionIn(2);
  // 0, 1 - 1 or 2 - 2.
  const POrPattern start(withConstant(PTypeAndSubValueTypePattern({typeKeyOf(kind::kConstant, subvalue::kInt),
                                                                   typeKeyOf(kind::kConstant, subvalue::kBool)}),
                                      0),
                         shiftedIntSum(-1, copyPattern(PNodeIntConstantPattern(1))),
                         shiftedIntSum(-2, copyPattern(PNodeIntConstantPattern(2))));
  // count(L) - 1, n - 1 with n in slot 4, or the constant n - 1 in slot 5.
  const POrPattern end(shiftedIntSum(-1, copyPattern(POrPattern(countOf(list), constantIn(4)))), constantIn(5));
  const PAndPattern range(kindIn({kind::kRange}), PChildrenPattern(start, end));
  // Slots 6 and 7 return in the function's parameter list below, which ties the row index to the
  // first parameter and the column index to the second. Swapping them would read M[b][a], a
  // different distance when the matrix is not symmetric.
  const PAndPattern read(kindIn({kind::kAt}), PChildrenPattern(PAndPattern(kindIn({kind::kArrayOfArrays}), PSubMatchFilter(3)),
                                                               PSubMatchFilter(6), PSubMatchFilter(7)));
  const PAndPattern function(kindIn({kind::kFunction}),
                             PChildrenPattern(intOrBool(kind::kFunArg).withSubMatch(6),
                                              intOrBool(kind::kFunArg).withSubMatch(7), read));
  const PAndPattern rule(kindIn({kind::kListAdjSum}), PSubMatchFilter(1), PChildrenPattern(range, list, function));
  // The span is a by-value parameter that ends with this function, so the callback copies the
  // pointer to the two vectors and does not refer to the span.
  std::vector<CustomerDistanceMatch>* lists = out.data();
  matcher.addRule(rule, [lists](const PMatcherContext& context) {
    const PNode list = context.capture(2);
    const std::int64_t n = collectionDomainSizeOf(list);
    // For a list over 10 values, the end 10 - 1 binds slot 4 to 10 and the end 9 binds slot 5 to
    // 9; both pass and go to lists[1]. An end of 8 binds slot 5, differs from 9 and is dropped.
    // With count(L) - 1 neither slot is bound, both checks are skipped and the record goes to
    // lists[0].
    if (context.isBound(4) && rangeConstantValue(context.capture(4)) != n) return;
    if (context.isBound(5) && rangeConstantValue(context.capture(5)) != n - 1) return;
    const bool visitsAll = context.isBound(4) || context.isBound(5);
    lists[visitsAll ? 1 : 0].push_back({context.capture(1), list, context.capture(3)});
  });
}

void addDepotDistanceRule(PMatcher& matcher, std::vector<DepotDistanceMatch>& out) {
  using namespace routing_rules;
  const PAndPattern list = collectionIn(2);
  const PAndPattern outbound(kindIn({kind::kAt}), PChildrenPattern(constArrayIn(3), firstElementOf(list)));
  const PAndPattern inbound = atLastElementPattern(list, constArrayIn(4));
  // The sum must have constant part 0 because the record has no field for a fixed cost, which
  // would otherwise be lost. A single leg matches too and leaves the other array's slot unbound.
  const POrPattern legsOrSum(PAndPattern(withConstant(kindIn({kind::kSum}), 0), PUnorderedChildrenPattern(outbound, inbound)),
                             outbound, inbound);
  const PAndPattern guarded(kindIn({kind::kIf}), PSubMatchFilter(1),
                            PChildrenPattern(countTest(list), legsOrSum, PNodeIntConstantPattern(0)));
  // The guard is optional, so the root may be the if, the sum or a single array read. The record
  // uses context.root because slot 1 is bound in the guarded form only.
  matcher.addRule(POrPattern(guarded, legsOrSum), [&out](const PMatcherContext& context) {
    out.push_back({context.root, context.capture(2), context.capture(3), context.capture(4)});
  });
}

void addListPrecedenceRule(PMatcher& matcher, std::vector<CustomerPairMatch>& out) {
  using namespace routing_rules;
  const PAndPattern list = collectionIn(1);
  const PAndPattern first(kindIn({kind::kIndexOf}), PChildrenPattern(list, constantIn(2)));
  const PAndPattern second(kindIn({kind::kIndexOf}), PChildrenPattern(list, constantIn(3)));
  const POrPattern rule(withBounds(lessOrEqualPattern(first, second), 1, 1),
                        withBounds(eitherOrientationPattern12(first, second), 1, 1));
  matcher.addRule(rule, [&out](const PMatcherContext& context) {
    const CustomerPairMatch match = routing_rules_detail::customerPair(context);
    // Customer numbers are compared, not nodes, so two separate constant nodes that both hold 4
    // count as the same customer.
    if (match.first == match.second) return;
    out.push_back(match);
  });
}

void addFamilyPrecedenceRule(PMatcher& matcher, std::vector<CustomerPairMatch>& out) {
  using namespace routing_rules;
  const PAndPattern family(kindIn({kind::kCollectionFamily}), PSubMatchFilter(1));
  // The two at_list nodes get slots of their own, 4 and 5, because different customers are looked
  // up through different nodes; the callback reads neither slot.
  const PAndPattern first = routing_rules_detail::positionInFamily(family, 4, 2);
  const PAndPattern second = routing_rules_detail::positionInFamily(family, 5, 3);
  const PAndPattern rule =
      withBounds(POrPattern(eitherOrientationPattern12(first, second), lessOrEqualPattern(first, second)), 1, 1);
  matcher.addRule(rule, [&out](const PMatcherContext& context) {
    out.push_back(routing_rules_detail::customerPair(context));
  });
}

void addListPairRule(PMatcher& matcher, std::vector<CustomerPairMatch>& out) {
  using namespace routing_rules;
  const PAndPattern list = collectionIn(1);
  const PAndPattern first(kindIn({kind::kContains}), PChildrenPattern(list, constantIn(2)));
  const PAndPattern second(kindIn({kind::kContains}), PChildrenPattern(list, constantIn(3)));
  // Equality also holds when both tests are false, so a match means that the two customers are on
  // L together or absent together, not that L contains them.
  matcher.addRule(eitherOrderPattern7(first, second).withBounds(1, 1), [&out](const PMatcherContext& context) {
    out.push_back(routing_rules_detail::customerPair(context));
  });
}

void addFamilyPairRule(PMatcher& matcher, std::vector<CustomerPairMatch>& out, int useSets) {
  using namespace routing_rules;
  const PAndPattern family = routing_rules_detail::familyOfCollections(useSets);
  const PAndPattern first(kindIn({kind::kFind}), PChildrenPattern(family, constantIn(2)));
  const PAndPattern second(kindIn({kind::kFind}), PChildrenPattern(family, constantIn(3)));
  matcher.addRule(eitherOrderPattern7(first, second).withBounds(1, 1), [&out](const PMatcherContext& context) {
    out.push_back(routing_rules_detail::customerPair(context));
  });
}

void addCustomerPositionRule(PMatcher& matcher, std::vector<CustomerPositionMatch>& out) {
  using namespace routing_rules;
  const PAndPattern family(kindIn({kind::kCollectionFamily}), PSubMatchFilter(1));
  // Slot 4 is put on the finished pattern and so captures the indexOf node. No bounds are
  // required, since a position is a value and not a constraint that must be true.
  const PAndPattern rule = routing_rules_detail::positionInFamily(family, 3, 2).withSubMatch(4);
  matcher.addRule(rule, [&out](const PMatcherContext& context) {
    out.push_back({context.capture(4), context.capture(1), context.capture(2).getIntValue()});
  });
}

}  // namespace vorlan
