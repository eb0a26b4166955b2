/*
 * Registers rules on a matcher that recognise the ways a routing model reads its lists, and
 * appends one record per accepted match to a vector of the caller. Small pattern builders (the
 * list, an element of it, a data read, the used guard) are composed into the rules; those about a
 * single route name its list through one capture slot, which ties its mentions in an expression to
 * the same node. Callbacks read the captures back by slot and test what the pattern cannot
 * express, such as a position against the domain size. Vectors are captured by reference, so they
 * must outlive the matcher's use of the rules.
 */
#include "presolve/routing/RoutingPatterns.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/routing/RoutingStructureRules.h"

namespace vorlan {

namespace routing_patterns_detail {

// Capture slots shared by the rules.
constexpr std::uint32_t kSlotRouteList = 1;
constexpr std::uint32_t kSlotFirstData = 2;
// Used by the rule that reads both ends at once: the first-element array goes to kSlotFirstData
// and the last-element array here. Rules with a single read use kSlotFirstData for either end.
constexpr std::uint32_t kSlotSecondData = 3;
constexpr std::uint32_t kSlotTerm = 4;
constexpr std::uint32_t kSlotFirstPosition = 5;
constexpr std::uint32_t kSlotSecondPosition = 6;


// The list of slot kSlotRouteList (bound at its first use, the same node after).
PAndPattern theList() { return PAndPattern(typeIs(kind::kList), PSubMatchFilter(kSlotRouteList)); }

PAndPattern intConstantIn(std::uint32_t slot) { return routing_rules::constantIn(slot); }

// Built on theList(), so in L[count(L) - 1] the counted list has to be the one that is read;
// L1[count(L2) - 1] does not match.
PAndPattern countOfTheList() { return PAndPattern(typeIs(kind::kCount), PChildrenPattern(theList())); }

// count(L) - 1, as an integer sum.
PAndPattern lastPosition() { return routing_rules::shiftedIntSum(-1, copyPattern(countOfTheList())); }

template <PatternClass P>
PAndPattern elementAt(const P& position) {
  // The list is operand 0 and the position operand 1; appendOneEnd depends on this order when it
  // walks back down to the position.
  return PAndPattern(typeIs(kind::kAt), PChildrenPattern(theList(), position));
}

// data[L[position]], data a constant array in `slot`.
template <PatternClass P>
PAndPattern readAt(std::uint32_t slot, const P& position) {
  return PAndPattern(typeIs(kind::kAt),
                     PChildrenPattern(PAndPattern(typeIs(kind::kConstArray)).withSubMatch(slot), elementAt(position)));
}

// The list is not empty: the count test the routing structure rules use.
POrPattern usedIndicator() { return routing_rules::countTest(theList()); }

// if(used(L), body, 0).
template <PatternClass P>
PAndPattern guarded(const P& body) {
  // The else branch must be the integer constant 0, so an empty route contributes nothing. The
  // body is operand 1 of the matched node, after the test.
  return PAndPattern(typeIs(kind::kIf), PChildrenPattern(usedIndicator(), body, PNodeIntConstantPattern(0)));
}

// Suits patterns that put the first-element array in kSlotFirstData. The root recorded is the
// whole matched expression: the conditional for a guarded pattern, the bare read otherwise.
void appendEndElement(std::vector<EndElementMatch>& out, const PMatcherContext& context) {
  out.push_back({context.root, context.capture(kSlotRouteList), context.capture(kSlotFirstData),
                 context.capture(kSlotSecondData)});
}

// The single read of kSlotFirstData, at the first element when `read` is
// Y[L[0]] and else at the last.
void appendOneEnd(std::vector<EndElementMatch>& out, const PMatcherContext& context, PNode read) {
  // Two steps down: operand 1 of Y[L[p]] is L[p], and operand 1 of that is p. The last position is
  // a sum over count(L), not a constant, so a constant 0 singles out the first element.
  const PNode position = read.operand(1).operand(1);
  const bool atFirst = position.type() == kind::kConstant && position.value() == 0;
  const PNode data = context.capture(kSlotFirstData);
  // Exactly one of the two array fields is filled, and the empty one tells the reader which end
  // was not read.
  out.push_back({context.root, context.capture(kSlotRouteList), atFirst ? data : PNode{}, atFirst ? PNode{} : data});
}

// fun_sum(L, v => A[v]) with A a constant array: sets list and array.
bool isElementSum(PNode t, PNode& list, PNode& array) {
  // Operand counts are tested before operands are fetched, here and below. The outputs are written
  // only once the whole shape is confirmed, so a false result leaves them untouched.
  if (t.type() != kind::kFunSum || t.operandCount() != 2) return false;
  const PNode l = t.operand(0);
  const PNode f = t.operand(1);
  if (l.type() != kind::kList || f.type() != kind::kFunction || f.operandCount() != 2) return false;
  const PNode v = f.operand(0);
  const PNode read = f.operand(1);
  if (v.type() != kind::kFunArg || (v.subValueType() != subvalue::kInt && v.subValueType() != subvalue::kBool)) return false;
  // The index has to be the function's own argument node: A[v] passes, while A[v + 1] or A[w] does
  // not.
  if (read.type() != kind::kAt || read.operandCount() != 2 || read.operand(1) != v) return false;
  if (read.operand(0).type() != kind::kConstArray) return false;
  list = l;
  array = read.operand(0);
  return true;
}

}  // namespace routing_patterns_detail

namespace routing_patterns_detail {

// The fixed-position rules: the position (or the count(L) + k sum it is
// read from) and the value.
constexpr std::uint32_t kSlotFixedPosition = 2;
// These two slots reuse the numbers of kSlotFirstData and kSlotSecondData, so a pattern must not
// combine fixedPosition with readAt. The list slot is shared and keeps its number.
constexpr std::uint32_t kSlotFixedValue = 3;

// Does not ask for an integer constant, which is why the callbacks pass the captured values
// through roundedInteger.
PAndPattern constantIn(std::uint32_t slot) { return PAndPattern(typeIs(kind::kConstant)).withSubMatch(slot); }

// x = L[position] or indexOf(L, x) = position, either way round, x the
// value constant of kSlotFixedValue.
template <PatternClass P>
POrPattern fixedPosition(const P& position) {
  const PAndPattern value = constantIn(kSlotFixedValue);
  const PAndPattern read(typeIs(kind::kEq), PUnorderedChildrenPattern(elementAt(position), value));
  // Either side of the equality may hold the indexOf: both indexOf(L, 7) = 2 and 2 = indexOf(L, 7)
  // give position 2 and value 7.
  const PAndPattern search(
      typeIs(kind::kEq),
      PUnorderedChildrenPattern(PAndPattern(typeIs(kind::kIndexOf), PChildrenPattern(theList(), value)), position));
  return POrPattern(read, search);
}

// floor(x + 0.5 + 1e-6); the smallest value when that is NaN or outside
// the 64-bit range.
std::int64_t roundedInteger(double x) {
  // Halves go up, and the 1e-6 also lifts values just under a half: 2.4999995 becomes 3, 2.4 stays
  // 2 and -1 stays -1. The range test below is written negated so that NaN, which fails every
  // comparison, takes the early return before the cast.
  const double r = std::floor(x + 0.5 + 1e-6);
  // 2^63 is exact in a double; every double below it converts.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// A matrix of constants read at two constant positions of the route list,
// M[L[a]][b] written flat or nested: the matrix in kSlotFirstData, the
// positions in kSlotFirstPosition and kSlotSecondPosition, the read in
// kSlotTerm.
PAndPattern matrixReadAtConstantPositions() {
  const PAndPattern matrix = PAndPattern(typeIs(kind::kArrayOfArrays)).withSubMatch(kSlotFirstData);
  // Both positions go through theList(), so M[L1[4]][L2[0]] on two different lists is refused.
  const PAndPattern from = elementAt(intConstantIn(kSlotFirstPosition));
  const PAndPattern to = elementAt(intConstantIn(kSlotSecondPosition));
  const PAndPattern flat = PAndPattern(typeIs(kind::kAt), PChildrenPattern(matrix, from, to));
  const PAndPattern nested =
      PAndPattern(typeIs(kind::kAt), PChildrenPattern(PAndPattern(typeIs(kind::kAt), PChildrenPattern(matrix, from)), to));
  return POrPattern(flat, nested).withSubMatch(kSlotTerm);
}

}  // namespace routing_patterns_detail

std::uint32_t collectionDomainSize(PNode node) {
  // A node without this data set, or with a negative size, yields 0, so callers cannot tell an
  // unknown size from an empty domain.
  const auto* data = dynamic_cast<const DomainSizeDataSet*>(node.dataSet());
  if (data == nullptr || data->domainSize < 0) return 0;
  return static_cast<std::uint32_t>(data->domainSize);
}

void addClosingArcRule(PMatcher& matcher, std::vector<ClosingArcMatch>& out) {
  using namespace routing_patterns_detail;
  matcher.addRule(matrixReadAtConstantPositions(), [&out](const PMatcherContext& context) {
    const PNode list = context.capture(kSlotRouteList);
    // Held as a signed 64-bit value so that n - 1 is -1 for a size of 0 instead of wrapping
    // around.
    const std::int64_t n = collectionDomainSize(list);
    // With n = 5 only M[L[4]][L[0]] is kept, the step from the last position back to the first.
    if (context.capture(kSlotFirstPosition).getIntValue() != n - 1) return;
    if (context.capture(kSlotSecondPosition).getIntValue() != 0) return;
    out.push_back({context.capture(kSlotTerm), list, context.capture(kSlotFirstData)});
  });
}

void addReversedClosingArcRule(PMatcher& matcher, std::vector<ClosingArcMatch>& out) {
  using namespace routing_patterns_detail;
  matcher.addRule(matrixReadAtConstantPositions(), [&out](const PMatcherContext& context) {
    const PNode list = context.capture(kSlotRouteList);
    const std::int64_t n = collectionDomainSize(list);
    // Two elements are needed for a distinct reverse arc: with n = 1 both positions are 0, a read
    // addClosingArcRule already accepts. With n = 5 this rule keeps M[L[0]][L[4]].
    if (n < 2 || context.capture(kSlotFirstPosition).getIntValue() != 0) return;
    if (context.capture(kSlotSecondPosition).getIntValue() != n - 1) return;
    out.push_back({context.capture(kSlotTerm), list, context.capture(kSlotFirstData)});
  });
}

void addBothEndsRule(PMatcher& matcher, std::vector<EndElementMatch>& out) {
  using namespace routing_patterns_detail;
  // The sum's constant part must be 0, because the record has no field for it and a fixed cost
  // added to the two reads would be lost. The reads may come in either order; the slots still tell
  // first from last.
  const PAndPattern ends = PAndPattern(
      typeIs(kind::kSum), PLambdaPatternWithoutMatcher([](PNode n) { return n.value() == 0; }),
      PUnorderedChildrenPattern(readAt(kSlotFirstData, PNodeIntConstantPattern(0)), readAt(kSlotSecondData, lastPosition())));
  matcher.addRule(guarded(ends), [&out](const PMatcherContext& context) { appendEndElement(out, context); });
}

void addEndElementRule(PMatcher& matcher, std::vector<EndElementMatch>& out) {
  using namespace routing_patterns_detail;
  matcher.addRule(readAt(kSlotFirstData, PNodeIntConstantPattern(0)),
                  [&out](const PMatcherContext& context) { appendEndElement(out, context); });
}

void addEndElementTermRule(PMatcher& matcher, std::vector<EndElementMatch>& out) {
  using namespace routing_patterns_detail;
  // Both alternatives fill the same slot, so the capture alone does not say which end was read;
  // appendOneEnd finds out from the position node.
  const POrPattern read(readAt(kSlotFirstData, PNodeIntConstantPattern(0)), readAt(kSlotFirstData, lastPosition()));
  matcher.addRule(guarded(read), [&out](const PMatcherContext& context) {
    appendOneEnd(out, context, context.root.operand(1));
  });
}

void addLastElementRule(PMatcher& matcher, std::vector<EndElementMatch>& out) {
  using namespace routing_patterns_detail;
  matcher.addRule(readAt(kSlotFirstData, lastPosition()), [&out](const PMatcherContext& context) {
    // The array goes in the last-element field and the first-element field stays empty, as
    // appendOneEnd does for a read at the end.
    out.push_back({context.root, context.capture(kSlotRouteList), PNode{}, context.capture(kSlotFirstData)});
  });
}

void addFixedEndElementRule(PMatcher& matcher, std::vector<EndElementMatch>& out) {
  using namespace routing_patterns_detail;
  matcher.addRule(readAt(kSlotFirstData, intConstantIn(kSlotFirstPosition)), [&out](const PMatcherContext& context) {
    const std::int64_t n = collectionDomainSize(context.capture(kSlotRouteList));
    // The comparison is with the domain size, not the list's count, so position n - 1 is the last
    // one only in a list holding all n values. Below n = 2 the size is unknown or position n - 1
    // is also the first, which addEndElementRule handles.
    if (n < 2 || context.capture(kSlotFirstPosition).getIntValue() != n - 1) return;
    out.push_back({context.root, context.capture(kSlotRouteList), PNode{}, context.capture(kSlotFirstData)});
  });
}

void addUsedIndicatorRule(PMatcher& matcher, std::vector<UsedIndicatorMatch>& out) {
  using namespace routing_patterns_detail;
  matcher.addRule(usedIndicator(), [&out](const PMatcherContext& context) {
    out.push_back({context.root, context.capture(kSlotRouteList)});
  });
}

void addCountTermsRule(PMatcher& matcher, std::vector<CountTermsMatch>& out, int useSets) {
  using namespace routing_patterns_detail;
  const NodeKind collection = useSets != 0 ? kind::kSet : kind::kList;
  const PAndPattern count = PAndPattern(typeIs(kind::kCount), PChildrenPattern(PAndPattern(typeIs(collection))));
  // One matching count is enough, so the sum may hold other terms as well.
  matcher.addRule(PAndPattern(PTypePattern({kind::kSum, kind::kScalarSum}), PAnyChildrenPattern(count)),
                  [&out, collection](const PMatcherContext& context) {
                    const PNode sum = context.root;
                    const bool weighted = sum.type() == kind::kScalarSum;
                    CountTermsMatch match{sum, {}};
                    for (std::uint32_t i = 0; i < sum.operandCount(); ++i) {
                      const PNode c = sum.operand(i);
                      // Other operands are skipped, not refused: 3*count(A) + 2*x + 5*count(B)
                      // gives A with 3 and B with 5. Fewer items than operands means the sum has
                      // further terms that a rewrite has to keep.
                      if (c.type() != kind::kCount || c.operandCount() != 1 || c.operand(0).type() != collection) continue;
                      // Operands of a plain sum weigh 1, as does a scalar_sum operand that has no
                      // coefficient stored.
                      const double w = weighted && i < sum.coefficientCount() ? sum.coefficient(i) : 1.0;
                      match.items.push_back({c.operand(0), c, w});
                    }
                    out.push_back(std::move(match));
                  });
}

void addElementSumRule(PMatcher& matcher, std::vector<ElementSumMatch>& out) {
  using namespace routing_patterns_detail;
  const auto elementSum = [](PNode t) {
    PNode list, array;
    return isElementSum(t, list, array);
  };
  matcher.addRule(PAndPattern(typeIs(kind::kSum), PAnyChildrenPattern(PLambdaPatternWithoutMatcher(elementSum))),
                  [&out](const PMatcherContext& context) {
                    ElementSumMatch match{context.root, PNode{}, {}, {}};
                    for (const PNode t : context.root.operands()) {
                      PNode list, array;
                      if (!isElementSum(t, list, array)) continue;
                      // The first element sum fixes the array and terms over another array are
                      // left out: for sums of A over L1, B over L2 and A over L3, the match has
                      // array A and lists L1 and L3. Lists and terms stay parallel, entry by
                      // entry.
                      if (match.array.isEmpty()) match.array = array;
                      if (array != match.array) continue;
                      match.lists.push_back(list);
                      match.terms.push_back(t);
                    }
                    out.push_back(std::move(match));
                  });
}

void addFixedPositionRule(PMatcher& matcher, std::vector<FixedPositionMatch>& out) {
  using namespace routing_patterns_detail;
  matcher.addRule(fixedPosition(constantIn(kSlotFixedPosition)), [&out](const PMatcherContext& context) {
    // The position counts from the start of the list and is not range-checked here; indexOf(L, x)
    // = -1 is reported with position -1.
    out.push_back({context.root, context.capture(kSlotRouteList),
                   roundedInteger(context.capture(kSlotFixedPosition).value()),
                   roundedInteger(context.capture(kSlotFixedValue).value())});
  });
}

void addFixedPositionFromEndRule(PMatcher& matcher, std::vector<FixedPositionMatch>& out) {
  using namespace routing_patterns_detail;
  // count(L) + k with any constant part k.
  const PAndPattern fromEnd =
      PAndPattern(typeIs(kind::kSum), PSubValueTypePattern({subvalue::kInt}), PChildrenPattern(countOfTheList()))
          .withSubMatch(kSlotFixedPosition);
  matcher.addRule(fixedPosition(fromEnd), [&out](const PMatcherContext& context) {
    // -k - 1: 0 for the last element, 1 for the one before.
    const std::int64_t k = roundedInteger(context.capture(kSlotFixedPosition).value());
    // The position field counts from the end here, unlike in addFixedPositionRule. For L[count(L)
    // - 2] = 7, k is -2 and ~k is 1. The complement equals -k - 1 without overflowing when
    // roundedInteger returns the smallest 64-bit value.
    out.push_back({context.root, context.capture(kSlotRouteList), ~k,
                   roundedInteger(context.capture(kSlotFixedValue).value())});
  });
}

}  // namespace vorlan
