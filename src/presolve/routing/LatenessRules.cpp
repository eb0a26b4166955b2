#include "presolve/routing/LatenessRules.h"

#include <cstdint>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/routing/RoutingStructureRules.h"

namespace vorlan {

namespace lateness_rules_detail {

// The capture slots of the two rules' chains.
constexpr VisitEndTimeChainSlots kCustomerChain{2, 1, 3, 4, 5, 7, 8, 10, 11, 12, 13, 14, 16, 17};
constexpr VisitEndTimeChainSlots kReturnChain{2, -1, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16};
// The unguarded return reads its chain over count(L) or the constant n.
constexpr VisitEndTimeChainSlots kUnguardedReturnChain{2, 1, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16};
// The position of the customer lateness sum, the constant of the return.
constexpr std::uint32_t kSlotLatenessPosition = 15;
constexpr std::uint32_t kSlotReturnSum = 9;
constexpr std::uint32_t kSlotDueArray = 6;
constexpr std::uint32_t kSlotBackArray = 8;
// The constant last position of a full list, at its two reads.
constexpr std::uint32_t kSlotLastOfTimes = 17;
constexpr std::uint32_t kSlotLastOfList = 18;

// A max node whose folded constant is at most 0.
bool constantAtMostZero(PNode n) { return n.value() <= 0.0; }
using AtMostZero = PLambdaPatternWithoutMatcher<bool (*)(PNode)>;

PAndPattern slot(std::int32_t s) { return PAndPattern(PSubMatchFilter(static_cast<std::uint32_t>(s))); }

// at(L, x).
template <PatternClass X>
PAndPattern elementOf(const PAndPattern& list, const X& x) {
  return PAndPattern(routing_rules::kindIn({kind::kAt}), PChildrenPattern(list, x));
}

// The stored constant of the node of a slot, 0 when the slot is unbound.
double constantOf(const PMatcherContext& context, std::uint32_t s) {
  return context.isBound(s) ? context.capture(s).value() : 0.0;
}

// The term of the first bound of two constant slots, with the array slot.
ItemValueTerm termOf(const PMatcherContext& context, std::uint32_t first, std::uint32_t second,
                           std::uint32_t array) {
  const double c = context.isBound(first) ? context.capture(first).value() : constantOf(context, second);
  return {c, context.capture(array)};
}

// The count of the decision list's values as the presolve knows it; empty
// when the list has no collection domain.
DoubleInterval listCount(PNode list) {
  const auto* domain = dynamic_cast<const CollectionDomain*>(list.domain());
  return domain != nullptr ? domain->count() : DoubleInterval::empty();
}

// The record of a return match whose chain and back leg sit in the
// captures of kReturnChain.
ReturnLatenessMatch returnMatch(const PMatcherContext& context, PNode root) {
  ReturnLatenessMatch match;
  match.rootNode = root;
  match.listNode = context.capture(2);
  match.travelMatrix = context.capture(6);
  match.routeStart = 0.0;
  match.serviceTerm = {constantOf(context, 4), context.capture(3)};
  match.readyTerm = termOf(context, 10, 11, 5);
  match.fromDepotTerm = termOf(context, 13, 12, 7);
  match.depotDue = -constantOf(context, kSlotReturnSum);
  match.toDepotTerm = {0.0, context.capture(kSlotBackArray)};
  return match;
}

}  // namespace lateness_rules_detail

PAndPattern visitEndTimeRange(const VisitEndTimeChainSlots& slots) {
  using namespace routing_rules;
  const PAndPattern list(kindIn({kind::kList}), PSubMatchFilter(static_cast<std::uint32_t>(slots.list)));
  const PAndPattern countOfList = countOf(list);
  if (slots.rangeEnd < 0) {
    return PAndPattern(kindIn({kind::kRange}), PChildrenPattern(PNodeIntConstantPattern(0), countOfList));
  }
  const POrPattern end(countOfList, constantIn(static_cast<std::uint32_t>(slots.rangeEnd)));
  return PAndPattern(kindIn({kind::kRange}), PChildrenPattern(PNodeIntConstantPattern(0), end));
}

PAndPattern visitEndTimeChain(const VisitEndTimeChainSlots& slots) {
  using namespace routing_rules;
  using lateness_rules_detail::slot;
  const PAndPattern list(kindIn({kind::kList}), PSubMatchFilter(static_cast<std::uint32_t>(slots.list)));
  const PAndPattern i = slot(slots.position);
  const PAndPattern p = slot(slots.previousEnd);
  const PAndPattern atI = lateness_rules_detail::elementOf(list, i);
  const lateness_rules_detail::AtMostZero atMostZero(&lateness_rules_detail::constantAtMostZero);

  // Arrival: if(i == 0, from-depot travel, p + M[L[i - 1]][L[i]]).
  const PAndPattern first(kindIn({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}),
                          PUnorderedChildrenPattern(i, PNodeIntConstantPattern(0)));
  const PAndPattern fromDepotArray = PAndPattern(kindIn({kind::kConstArray}), PSubMatchFilter(static_cast<std::uint32_t>(slots.fromDepotArray)));
  const PAndPattern fromDepotRead(
      kindIn({kind::kAt}),
      PChildrenPattern(fromDepotArray, lateness_rules_detail::elementOf(list, POrPattern(i, PNodeIntConstantPattern(0)))));
  const POrPattern fromDepot(
      fromDepotRead,
      PAndPattern(kindIn({kind::kConstant}), PSubMatchFilter(static_cast<std::uint32_t>(slots.fromDepotConstant))),
      PAndPattern(kindIn({kind::kSum}), PSubMatchFilter(static_cast<std::uint32_t>(slots.fromDepotSum)),
                  PChildrenPattern(fromDepotRead)));
  const PAndPattern before = shiftedIntSum(-1, copyPattern(i));
  const PAndPattern travel(
      kindIn({kind::kAt}),
      PChildrenPattern(PAndPattern(kindIn({kind::kArrayOfArrays}), PSubMatchFilter(static_cast<std::uint32_t>(slots.travelMatrix))),
                       lateness_rules_detail::elementOf(list, before), atI));
  const PAndPattern next(withConstant(kindIn({kind::kSum}), 0), PUnorderedChildrenPattern(p, travel));
  const PAndPattern arrival(kindIn({kind::kIf}), PChildrenPattern(first, fromDepot, next));

  // Start: the ready time, when there is one, against the arrival.
  const PAndPattern ready(kindIn({kind::kAt}),
                          PChildrenPattern(PAndPattern(kindIn({kind::kConstArray}), PSubMatchFilter(static_cast<std::uint32_t>(slots.readyArray))), atI));
  const POrPattern start(
      PAndPattern(kindIn({kind::kMax}), atMostZero, PUnorderedChildrenPattern(ready, arrival)),
      PAndPattern(kindIn({kind::kMax}), PSubMatchFilter(static_cast<std::uint32_t>(slots.readyMax)), PChildrenPattern(arrival)),
      PAndPattern(kindIn({kind::kMax}), atMostZero,
                  PUnorderedChildrenPattern(PAndPattern(kindIn({kind::kSum}), PSubMatchFilter(static_cast<std::uint32_t>(slots.readySum)),
                                                        PChildrenPattern(ready)),
                                            arrival)),
      arrival);

  // End: the start plus the service time, when there is one.
  const PAndPattern service(kindIn({kind::kAt}),
                            PChildrenPattern(PAndPattern(kindIn({kind::kConstArray}), PSubMatchFilter(static_cast<std::uint32_t>(slots.serviceArray))), atI));
  const PSubMatchFilter endSum(static_cast<std::uint32_t>(slots.endSum));
  const POrPattern end(PAndPattern(kindIn({kind::kSum}), endSum, PUnorderedChildrenPattern(start, service)),
                       PAndPattern(kindIn({kind::kSum}), endSum, PChildrenPattern(start)), start);

  const PAndPattern function(kindIn({kind::kFunction}),
                             PChildrenPattern(intOrBool(kind::kFunArg).withSubMatch(slots.position),
                                              PAndPattern(kindIn({kind::kFunArg}), PSubMatchFilter(static_cast<std::uint32_t>(slots.previousEnd))), end));
  const PAndPattern initial = withConstant(kindIn({kind::kConstant}), 0);
  return PAndPattern(kindIn({kind::kFunArray}), PSubMatchFilter(static_cast<std::uint32_t>(slots.funArray)),
                     PChildrenPattern(visitEndTimeRange(slots), function, initial));
}

namespace lateness_rules_detail {

// The capture slot of the comparison of a late-visit count or punctuality
// rule, bound in those forms only.
constexpr std::uint32_t kSlotComparison = 18;

// The record of a customer lateness match whose chain sits in the captures
// of kCustomerChain; false when a constant range end is not the list's n.
bool customerMatch(const PMatcherContext& context, PNode root, LatenessMeasure measure, CustomerLatenessMatch& match,
                   bool& visitsAll) {
  using routing_rules::rangeConstantValue;
  const PNode listNode = context.capture(2);
  visitsAll = context.isBound(1);
  if (visitsAll && rangeConstantValue(context.capture(1)) != collectionDomainSizeOf(listNode)) return false;
  match.rootNode = root;
  match.measure = measure;
  match.listNode = listNode;
  match.travelMatrix = context.capture(7);
  match.routeStart = 0.0;
  match.serviceTerm = {constantOf(context, 4), context.capture(3)};
  match.readyTerm = termOf(context, 10, 11, 5);
  match.fromDepotTerm = termOf(context, 13, 12, 8);
  match.dueTerm = {0.0, context.capture(kSlotDueArray)};
  return true;
}

// The end of visit j and its due time, the two reads every form compares.
struct VisitReads {
  PAndPattern endAtJ;
  PAndPattern due;
  PAndPattern late;  // end - due
};

VisitReads visitReads() {
  using namespace routing_rules;
  const VisitEndTimeChainSlots& s = kCustomerChain;
  const PAndPattern list(kindIn({kind::kList}), PSubMatchFilter(static_cast<std::uint32_t>(s.list)));
  const PAndPattern j{PSubMatchFilter(kSlotLatenessPosition)};
  const PAndPattern endAtJ(kindIn({kind::kAt}), PChildrenPattern(visitEndTimeChain(s), j));
  const PAndPattern due(kindIn({kind::kAt}), PChildrenPattern(constArrayIn(kSlotDueArray), elementOf(list, j)));
  const PAndPattern late(withConstant(kindIn({kind::kScalarSum}), 0), PCoeffPattern<double>({1.0, -1.0}),
                         PChildrenPattern(endAtJ, due));
  return {endAtJ, due, late};
}

// A comparison of the two reads: with `strict`, a late visit (end > due,
// or due < end); without, a punctual one (end <= due, or due >= end).
POrPattern comparison(const VisitReads& r, bool strict) {
  using namespace routing_rules;
  const PSubMatchFilter mark(kSlotComparison);
  const NodeKind endFirst = strict ? kind::kGt : kind::kLeq;
  const NodeKind dueFirst = strict ? kind::kLt : kind::kGeq;
  return POrPattern(PAndPattern(kindIn({endFirst}), mark, PChildrenPattern(r.endAtJ, r.due)),
                    PAndPattern(kindIn({dueFirst}), mark, PChildrenPattern(r.due, r.endAtJ)));
}

// sum or and over range(0, e) of function(j, body).
PAndPattern overPositions(NodeKind root, const PAndPattern& body) {
  using namespace routing_rules;
  const PAndPattern function(kindIn({kind::kFunction}),
                             PChildrenPattern(intOrBool(kind::kFunArg).withSubMatch(kSlotLatenessPosition), body));
  return PAndPattern(kindIn({root}), PChildrenPattern(visitEndTimeRange(kCustomerChain), function));
}

}  // namespace lateness_rules_detail

void addCustomerLatenessRule(PMatcher& matcher, std::span<std::vector<CustomerLatenessMatch>, 2> out) {
  using namespace routing_rules;
  using namespace lateness_rules_detail;
  const VisitReads r = visitReads();
  const PAndPattern positive(withConstant(kindIn({kind::kMax}), 0), PChildrenPattern(r.late));
  std::vector<CustomerLatenessMatch>* lists = out.data();
  matcher.addRule(overPositions(kind::kFunSum, positive), [lists](const PMatcherContext& context) {
    CustomerLatenessMatch match;
    bool visitsAll = false;
    if (customerMatch(context, context.root, LatenessMeasure::Lateness, match, visitsAll)) {
      lists[visitsAll ? 0 : 1].push_back(match);
    }
  });
}

void addCustomerLatenessFormRules(PMatcher& matcher, std::span<std::vector<CustomerLatenessMatch>, 2> out) {
  using namespace routing_rules;
  using namespace lateness_rules_detail;
  const VisitReads r = visitReads();
  std::vector<CustomerLatenessMatch>* lists = out.data();
  // if(end > due, end - due, 0): the lateness itself. The comparison's
  // slot tells it from the count below, which it also binds.
  const PAndPattern iif(kindIn({kind::kIf}), PChildrenPattern(comparison(r, true), r.late, PNodeIntConstantPattern(0)));
  matcher.addRule(overPositions(kind::kFunSum, iif), [lists](const PMatcherContext& context) {
    CustomerLatenessMatch match;
    bool visitsAll = false;
    if (customerMatch(context, context.root, LatenessMeasure::Lateness, match, visitsAll)) {
      lists[visitsAll ? 0 : 1].push_back(match);
    }
  });
  matcher.addRule(overPositions(kind::kFunSum, PAndPattern(comparison(r, true))), [lists](const PMatcherContext& context) {
    CustomerLatenessMatch match;
    bool visitsAll = false;
    if (customerMatch(context, context.root, LatenessMeasure::LateVisits, match, visitsAll)) {
      lists[visitsAll ? 0 : 1].push_back(match);
    }
  });
  matcher.addRule(overPositions(kind::kFunAnd, PAndPattern(comparison(r, false))), [lists](const PMatcherContext& context) {
    CustomerLatenessMatch match;
    bool visitsAll = false;
    if (customerMatch(context, context.root, LatenessMeasure::Punctuality, match, visitsAll)) {
      lists[visitsAll ? 0 : 1].push_back(match);
    }
  });
}

void addReturnLatenessRule(PMatcher& matcher, std::vector<ReturnLatenessMatch>& out) {
  using namespace routing_rules;
  using namespace lateness_rules_detail;
  const VisitEndTimeChainSlots& s = kReturnChain;
  const PAndPattern list(kindIn({kind::kList}), PSubMatchFilter(static_cast<std::uint32_t>(s.list)));
  const PAndPattern last = shiftedIntSum(-1, copyPattern(countOf(list)));
  const PAndPattern endAtLast(kindIn({kind::kAt}), PChildrenPattern(visitEndTimeChain(s), last));
  const PAndPattern back(kindIn({kind::kAt}), PChildrenPattern(constArrayIn(kSlotBackArray), elementOf(list, last)));
  const POrPattern lateness(
      PAndPattern(kindIn({kind::kSum}), PSubMatchFilter(kSlotReturnSum), PUnorderedChildrenPattern(endAtLast, back)),
      PAndPattern(kindIn({kind::kSum}), PSubMatchFilter(kSlotReturnSum), PChildrenPattern(endAtLast)));
  const PAndPattern positive(withConstant(kindIn({kind::kMax}), 0), PChildrenPattern(lateness));
  const PAndPattern rule(kindIn({kind::kIf}), PSubMatchFilter(1),
                         PChildrenPattern(countTest(list), positive, PNodeIntConstantPattern(0)));
  matcher.addRule(rule, [&out](const PMatcherContext& context) { out.push_back(returnMatch(context, context.capture(1))); });

  // The same return once the presolve knows the route is never empty: the
  // guard is gone, and on a list that holds all its n values the last
  // position is the constant n - 1 and the chain may run over range(0, n).
  // A single route under a partition, or a tour visiting every customer,
  // is written so.
  const VisitEndTimeChainSlots& u = kUnguardedReturnChain;
  const PAndPattern fullList(kindIn({kind::kList}), PSubMatchFilter(static_cast<std::uint32_t>(u.list)));
  const POrPattern lastOfTimes(shiftedIntSum(-1, copyPattern(countOf(fullList))), constantIn(kSlotLastOfTimes));
  const POrPattern lastOfList(shiftedIntSum(-1, copyPattern(countOf(fullList))), constantIn(kSlotLastOfList));
  const PAndPattern unguardedEnd(kindIn({kind::kAt}), PChildrenPattern(visitEndTimeChain(u), lastOfTimes));
  const PAndPattern unguardedBack(kindIn({kind::kAt}),
                                  PChildrenPattern(constArrayIn(kSlotBackArray), elementOf(fullList, lastOfList)));
  const POrPattern unguardedLateness(
      PAndPattern(kindIn({kind::kSum}), PSubMatchFilter(kSlotReturnSum), PUnorderedChildrenPattern(unguardedEnd, unguardedBack)),
      PAndPattern(kindIn({kind::kSum}), PSubMatchFilter(kSlotReturnSum), PChildrenPattern(unguardedEnd)));
  const PAndPattern unguarded(withConstant(kindIn({kind::kMax}), 0), PChildrenPattern(unguardedLateness));
  matcher.addRule(unguarded, [&out](const PMatcherContext& context) {
    const PNode listNode = context.capture(2);
    const std::int64_t n = collectionDomainSizeOf(listNode);
    const DoubleInterval count = listCount(listNode);
    // Every read of the last visit is the same position, and that visit
    // exists in every solution.
    const bool constantLast = context.isBound(kSlotLastOfTimes) || context.isBound(kSlotLastOfList);
    const bool full = count.isGreaterOrEqual(static_cast<double>(n)) && n >= 1;
    if (constantLast) {
      if (!full) return;
      for (const std::uint32_t s : {kSlotLastOfTimes, kSlotLastOfList}) {
        if (context.isBound(s) && rangeConstantValue(context.capture(s)) != n - 1) return;
      }
    } else if (!count.isGreaterOrEqual(1.0)) {
      return;
    }
    // A chain over the constant range end reads n visits: the list must
    // hold them all.
    if (context.isBound(1) && (!full || rangeConstantValue(context.capture(1)) != n)) return;
    out.push_back(returnMatch(context, context.root));
  });
}

}  // namespace vorlan
