#include "scheduling/condenser/sequences/SSequencePatterns.h"

#include <memory>
#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/SameValue.h"
#include "presolve/patterns/AffinePatterns.h"
#include "presolve/patterns/AtPatterns.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternServices.h"
#include "scheduling/condenser/bounds/SComparisonPatterns.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"

namespace vorlan {

namespace sequence_patterns {

// x captured in `slot` after it matched.
template <PatternClass X>
PAndPattern captured(const X& x, std::uint32_t slot) {
  return PAndPattern(x, PSubMatchFilter(slot));
}

// x behind a PTrueFilter.
template <PatternClass X>
PAndPattern trueFiltered(const X& x) {
  return PAndPattern(PTrueFilter(), x);
}

// A node of kind k whose operands match xs, in order.
template <PatternClass... Xs>
PAndPattern kindOf(const PTypePattern& k, const Xs&... xs) {
  return PAndPattern(k, PChildrenPattern(xs...));
}

// An integer sum, resp. scalar sum, of exactly x and y in either order.
template <PatternClass X, PatternClass Y>
PAndPattern sum2(const X& x, const Y& y) {
  return PAndPattern(typeIntSum, PUnorderedChildrenPattern(x, y));
}
template <PatternClass X, PatternClass Y>
PAndPattern scalarSum2(const X& x, const Y& y) {
  return PAndPattern(typeIntScalarSum, PUnorderedChildrenPattern(x, y));
}

// An `and` node with exactly these operands in any order.
template <PatternClass... Xs>
PAndPattern andOfAll(const Xs&... xs) {
  return PAndPattern(typeAnd, PUnorderedChildrenPattern(xs...));
}

template <PatternClass X>
PPatternPtr shared(const X& x) {
  return std::make_shared<const X>(x);
}

// The integer-constant leaves a lookup passes over.
PPatternPtr constantLeaves() { return shared(typeIntConstant); }

// A lookup in a table matching `table`, whose one free index leaf (seen
// through nested constant-table lookups) matches `index`.
template <PatternClass T, PatternClass I>
AtDeepPattern deepLookup(const T& table, const I& index) {
  return AtDeepPattern(shared(table), constantLeaves(), shared(index));
}

// Every element of the innermost arrays of an indexing node (those its last
// index selects from) matches the element pattern. Captures made by the
// element pattern are not kept.
class InnermostElementsTest {
public:
  explicit InnermostElementsTest(PPatternPtr element) : element_(std::move(element)) {}

  bool operator()(const PNode& node, const PMatcherContext& context) const {
    if (node.operandCount() < 2) return false;
    std::vector<PNode> level{node.operand(0)};
    for (std::uint32_t d = 0; d + 2 < node.operandCount(); ++d) {
      std::vector<PNode> next;
      for (const PNode n : level)
        for (std::uint32_t i = 0; i < n.operandCount(); ++i) next.push_back(n.operand(i));
      level = std::move(next);
    }
    for (const PNode n : level) {
      for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
        PMatcherContext attempt = context;
        if (!element_->match(n.operand(i), attempt)) return false;
      }
    }
    return true;
  }

private:
  PPatternPtr element_;
};

// A deep lookup in a table matching `table` whose elements all match
// `element`.
template <PatternClass T, PatternClass I, PatternClass E>
PAndPattern deepLookupWithElements(const T& table, const I& index, const E& element) {
  return PAndPattern(deepLookup(table, index), PLambdaPatternWithMatcher<InnermostElementsTest>(
                                                   InnermostElementsTest(shared(element))));
}

// A lookup in a bool or int constant table whose non-constant index
// operands match the index patterns one to one, in any order. With two
// indices the table is an array of tables.
AtPattern tableLookup(std::vector<PPatternPtr> indices) {
  return AtPattern(shared(typeIntConstOrCompactArray), nullptr, constantLeaves(), std::move(indices));
}

// q itself, or a lookup into constant tables whose one index leaf, seen
// through nested lookups, matches q.
POrPattern throughLookups(const PAndPattern& q) {
  const PAndPattern nested(PLambdaPatternWithoutMatcher<bool (*)(PNode) noexcept>(&isLookedThroughLookup),
                           AtDeepPattern(nullptr, constantLeaves(), shared(q)));
  return POrPattern(q, nested);
}

// The list element at the iterator or the iterator plus a fixed offset,
// with the index expression in slot `indexSlot` and the element in
// `elementSlot`; a second occurrence of the element may be a copy of the
// first.
PAndPattern listElement(const PAndPattern& list, const PAndPattern& iterator, std::uint32_t indexSlot,
                        std::uint32_t elementSlot) {
  const PAndPattern index(POrPattern(iterator, sum1(iterator)), PSubMatchFilter(indexSlot));
  return PAndPattern(PAndPattern(typeIntAt, PChildrenPattern(list, index)), PSubMatchFilter(elementSlot));
}

// The interval selected through `element`.
PAndPattern intervalOf(const PAndPattern& element, std::uint32_t slot) {
  return captured(trueFiltered(deepLookup(typeAnyIntervalArray, element)), slot);
}

// start or end of the interval, or an element, selected through `element`,
// of an array of interval ends (then of interval starts).
PAndPattern boundaryOf(const PAndPattern& interval, const PAndPattern& element, std::uint32_t slot) {
  const PAndPattern ofInterval(POrPattern(typeStart, typeEnd), PChildrenPattern(interval));
  const PAndPattern anyEnd = kindOf(typeEnd, valueTypeInterval);
  const PAndPattern anyStart = kindOf(typeStart, valueTypeInterval);
  return captured(trueFiltered(POrPattern(ofInterval, deepLookupWithElements(typeArray, element, anyEnd),
                                          deepLookupWithElements(typeArray, element, anyStart))),
                  slot);
}

// The boundary plus the delay, or alone in a one-operand sum whose folded
// constant is a fixed delay.
PAndPattern delayedBoundary(const PAndPattern& boundary, const PAndPattern& delay, std::uint32_t slot) {
  return captured(POrPattern(POrPattern(sum1(boundary), sum2(boundary, delay)), scalarSum2(boundary, delay)), slot);
}

// The difference x - y as a two-operand integer scalar sum.
PAndPattern difference(const PAndPattern& x, const PAndPattern& y, std::uint32_t slot) {
  return captured(PAndPattern(typeIntScalarSum, PUnorderedChildrenWithCoeffsPattern<double>({1.0, -1.0}, x, y)),
                  slot);
}

}  // namespace sequence_patterns

namespace sequence_values {

constexpr int kDepth = 8;

PNode findCopy(const PNode& root, const PNode& target, int depth) {
  if (computeSameValue(root, target)) return root;
  if (depth <= 0) return PNode();
  for (std::uint32_t i = 0; i < root.operandCount(); ++i) {
    const PNode found = findCopy(root.operand(i), target, depth - 1);
    if (!found.isEmpty()) return found;
  }
  return PNode();
}

}  // namespace sequence_values

PNode copyUnder(const PNode& root, const PNode& target) {
  if (root.isEmpty() || target.isEmpty()) return target;
  const PNode found = sequence_values::findCopy(root, target, sequence_values::kDepth);
  return found.isEmpty() ? target : found;
}

ListPositionPatterns makeListPositionPatterns() {
  using namespace sequence_patterns;
  const PAndPattern list = captured(typeList, sequence_slot::kList);
  const PAndPattern countOfList = kindOf(typeCount, list);
  const PAndPattern iterator = trueFiltered(typeIntFunArg);
  return ListPositionPatterns{
      iterator,
      captured(typeIntConstant, sequence_slot::kLowerConstant),
      captured(trueFiltered(intConstantOr(countOfList, sum1(countOfList))), sequence_slot::kUpperBound),
      listElement(list, iterator, sequence_slot::kIndexA, sequence_slot::kElementA),
      listElement(list, iterator, sequence_slot::kIndexB, sequence_slot::kElementB),
      list,
  };
}

ListIntervalPatterns makeListIntervalPatterns() {
  using namespace sequence_patterns;
  ListIntervalPatterns p{makeListPositionPatterns(), PAndPattern(), PAndPattern(), PAndPattern(), PAndPattern()};
  p.intervalA = intervalOf(p.elementA, sequence_slot::kIntervalA);
  p.intervalB = intervalOf(p.elementB, sequence_slot::kIntervalB);
  p.boundaryA = boundaryOf(p.intervalA, p.elementA, sequence_slot::kBoundaryA);
  p.boundaryB = boundaryOf(p.intervalB, p.elementB, sequence_slot::kBoundaryB);
  return p;
}

ListElementPairPatterns makeListElementPairPatterns(const ListPositionPatterns& positions, bool captureIndices) {
  using namespace sequence_patterns;
  if (captureIndices)
    return {captured(positions.elementA, sequence_slot::kPairFirst),
            captured(positions.elementB, sequence_slot::kPairSecond)};
  const PAndPattern anyElement(typeIntAt,
                               PChildrenPattern(positions.list, POrPattern(typeIntFunArg, sum1(typeIntFunArg))));
  return {captured(anyElement, sequence_slot::kPairFirst), captured(anyElement, sequence_slot::kPairSecond)};
}

ArrayLookupPairPatterns makeArrayLookupPairPatterns(const PAndPattern& p, const PAndPattern& q) {
  using namespace sequence_patterns;
  return {captured(trueFiltered(deepLookup(typeIntConstOrCompactArray, p)), sequence_slot::kLookupFirst),
          captured(trueFiltered(deepLookup(typeIntConstOrCompactArray, q)), sequence_slot::kLookupSecond)};
}

PAndPattern makeAffineArrayLookupPattern(const ArrayLookupPairPatterns& lookups) {
  using namespace sequence_patterns;
  const PPatternPtr first = shared(captured(lookups.first, sequence_slot::kLookupIndexFirst));
  const PPatternPtr second = shared(captured(lookups.second, sequence_slot::kLookupIndexSecond));
  const POrPattern element(tableLookup({first, second}), tableLookup({first}), tableLookup({second}));
  return captured(trueFiltered(IntAffinePattern(captured(trueFiltered(element), sequence_slot::kAffineElement))),
                  sequence_slot::kAffineLookup);
}

PAndPattern makeSequenceTransitionPattern(const ListElementPairPatterns& pair) {
  using namespace sequence_patterns;
  const PAndPattern byTypes = makeAffineArrayLookupPattern(makeArrayLookupPairPatterns(pair.first, pair.second));
  // A lookup with both elements as indices addresses an array of tables;
  // the index operands may come in either order, and each may reach its
  // element through lookups into constant tables.
  const POrPattern direct(tableLookup({shared(throughLookups(pair.first)), shared(throughLookups(pair.second))}),
                          deepLookup(typeIntConstOrCompactArray, pair.first),
                          deepLookup(typeIntConstOrCompactArray, pair.second));
  const IntAffinePattern byElements(captured(trueFiltered(direct), sequence_slot::kDirectLookup));
  return captured(POrPattern(byTypes, byElements), sequence_slot::kTransition);
}

PAndPattern makeSequencePrecedencePattern(const ListIntervalPatterns& intervals, const PAndPattern& delay) {
  using namespace sequence_patterns;
  const PAndPattern& e1 = intervals.boundaryA;
  const PAndPattern& e2 = intervals.boundaryB;
  const PAndPattern p1 = delayedBoundary(e1, delay, sequence_slot::kDelayedA);
  const PAndPattern p2 = delayedBoundary(e2, delay, sequence_slot::kDelayedB);
  const PAndPattern p3 = difference(e2, e1, sequence_slot::kDifferenceBA);
  const PAndPattern p4 = difference(e1, e2, sequence_slot::kDifferenceAB);
  const PAndPattern k(POrPattern(typeIntConstant, delay));
  const POrPattern alternatives(
      kindOf(typeBefore, intervals.intervalA, intervals.intervalB), eitherOrientationPattern11(e1, e2),
      eitherOrientationPattern12(e1, e2), eitherOrderPattern7(e1, e2), eitherOrientationPattern11(p1, e2),
      eitherOrientationPattern12(p1, e2), eitherOrderPattern7(p1, e2), eitherOrientationPattern11(e1, p2),
      eitherOrientationPattern12(e1, p2), eitherOrderPattern7(e1, p2), eitherOrientationPattern8(p3, k),
      eitherOrientationPattern9(p3, k), eitherOrderPattern7(p3, k), eitherOrientationIntConstPattern11(p4),
      eitherOrientationIntConstPattern12(p4), makeCommutedPairPattern(p4));
  return captured(trueFiltered(alternatives), sequence_slot::kPrecedence);
}

POrPattern makeSameIntervalPattern(const ListIntervalPatterns& intervals, const ListElementPairPatterns& pair) {
  using namespace sequence_patterns;
  const PAndPattern s1 = kindOf(typeStart, intervals.intervalA);
  const PAndPattern n1 = kindOf(typeEnd, intervals.intervalA);
  const PAndPattern g1 = kindOf(typeLength, intervals.intervalA);
  const PAndPattern s2 = kindOf(typeStart, intervals.intervalB);
  const PAndPattern n2 = kindOf(typeEnd, intervals.intervalB);
  const PAndPattern g2 = kindOf(typeLength, intervals.intervalB);
  const PAndPattern starts = eitherOrderPattern7(s1, s2);
  const PAndPattern ends = eitherOrderPattern7(n1, n2);
  const PAndPattern lengths = eitherOrderPattern7(g1, g2);
  const PAndPattern eqI = eitherOrderPattern7(intervals.intervalA, intervals.intervalB);
  const PAndPattern eqQ = eitherOrderPattern7(pair.first, pair.second);
  const POrPattern withElements(andOfAll(starts, ends, eqQ), andOfAll(starts, lengths, eqQ),
                                andOfAll(lengths, ends, eqQ), andOfAll(eqI, eqQ));
  const PAndPattern x = captured(trueFiltered(withElements), sequence_slot::kSameInterval);
  const POrPattern y(andOfAll(starts, ends), andOfAll(starts, lengths), andOfAll(lengths, ends), eqI);
  return POrPattern(x, y);
}

PAndPattern makeGapSumPattern(const ListIntervalPatterns& intervals, const PAndPattern& delay) {
  using namespace sequence_patterns;
  const PAndPattern range =
      kindOf(typeRange, kindOf(typeEnd, intervals.intervalA), kindOf(typeStart, intervals.intervalB));
  const PAndPattern zero(typeIntConstant, PNodeIntConstantPattern(0));
  const PAndPattern gap =
      captured(makeCompactArraySumPattern(range, zero, nonNegativeCompactArrayPattern()), sequence_slot::kGapSum);
  const PAndPattern threshold = captured(POrPattern(typeConstant, delay), sequence_slot::kGapThreshold);
  return captured(trueFiltered(POrPattern(eitherOrientationPattern8(gap, threshold),
                                          eitherOrientationPattern9(gap, threshold))),
                  sequence_slot::kGap);
}

}  // namespace vorlan
