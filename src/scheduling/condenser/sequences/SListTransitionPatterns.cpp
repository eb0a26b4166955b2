/*
 * Builds the term grammar from the bottom up: constant-table and interval lookups become
 * transition values and element times, these become comparisons, precedences, works and
 * containments, and a bounded recursion joins them with if, and and or. The loop bundle feeds its
 * own capturing element patterns into that grammar, so matching the term is what binds the current
 * and next elements. The leaves otherwise write no slots there; their parts are obtained by
 * running a leaf builder again with captures on. Decoding comes last and checks the arithmetic
 * that ties the index range to the list's length, which the patterns leave open.
 */
#include "scheduling/condenser/sequences/SListTransitionPatterns.h"

#include <memory>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/SaturatedHelpers.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/patterns/AffinePatterns.h"
#include "presolve/patterns/AtPatterns.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternServices.h"
#include "scheduling/condenser/bounds/SComparisonPatterns.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"

namespace vorlan {

namespace list_transition_patterns {

namespace slot = list_transition_slot;

// x captured in `s` when captures are on, x alone otherwise.
template <PatternClass X>
PAndPattern maybeCaptured(const X& x, std::uint32_t s, bool captures) {
  // Both settings accept the same nodes; only the slot writes differ. The filter stands after x,
  // so the slot is written for a node that x has already accepted.
  if (!captures) return PAndPattern(x);
  return PAndPattern(x, PSubMatchFilter(s));
}

template <PatternClass X>
PAndPattern captured(const X& x, std::uint32_t s) {
  return PAndPattern(x, PSubMatchFilter(s));
}

template <PatternClass X>
PAndPattern trueFiltered(const X& x) {
  return PAndPattern(PTrueFilter(), x);
}

template <PatternClass X>
PPatternPtr shared(const X& x) {
  // Copies x to the heap because the lookup patterns take their parts by pointer; the argument can
  // therefore be a temporary.
  return std::make_shared<const X>(x);
}

template <PatternClass... Xs>
PAndPattern kindOf(const PTypePattern& k, const Xs&... xs) {
  return PAndPattern(k, PChildrenPattern(xs...));
}

PPatternPtr constantLeaves() { return shared(typeIntConstant); }

// A constant integer table read through the element x, seen through nested
// lookups into constant tables.
PAndPattern deepTable(const PAndPattern& x) {
  return trueFiltered(AtDeepPattern(shared(typeIntConstOrCompactArray), constantLeaves(), shared(x)));
}

// A constant integer table read by exactly the index patterns given.
AtPattern table(std::vector<PPatternPtr> indices) {
  return AtPattern(shared(typeIntConstOrCompactArray), nullptr, constantLeaves(), std::move(indices));
}

// The interval an interval array gives for the element x.
PAndPattern intervalOf(const PAndPattern& x) {
  return trueFiltered(AtDeepPattern(shared(typeAnyIntervalArray), constantLeaves(), shared(x)));
}

// The entry for x of an array literal whose entries all match `element`.
PAndPattern arrayLiteral(const PAndPattern& element, const PAndPattern& x) {
  return PAndPattern(AtPattern(shared(typeArray), shared(element), constantLeaves(), {shared(x)}));
}

// Used for the entries of an array literal: an entry has to be the end of something of interval
// type, but nothing here relates that interval to the element used as index.
PAndPattern anyEnd() { return kindOf(typeEnd, valueTypeInterval); }
PAndPattern anyStart() { return kindOf(typeStart, valueTypeInterval); }

bool isIntSubValue(PNode node) noexcept {
  return node.subValueType() == subvalue::kBool || node.subValueType() == subvalue::kInt;
}

}  // namespace list_transition_patterns

PAndPattern makeTwoLevelTransitionValuePattern(const TransitionElementPair& types, bool captures) {
  using namespace list_transition_patterns;
  const PPatternPtr a = shared(maybeCaptured(types.current, slot::kTypeCurrent, captures));
  const PPatternPtr b = shared(maybeCaptured(types.next, slot::kTypeNext, captures));
  // A table indexed by both types is tried before one indexed by a single type. With
  // T[type(current)] alone, the next type has no place in the matching alternative, so a reader
  // cannot count on both type slots.
  const PAndPattern lookup =
      maybeCaptured(trueFiltered(POrPattern(table({a, b}), table({a}), table({b}))), slot::kTypedLookup, captures);
  return maybeCaptured(trueFiltered(IntAffinePattern(lookup)), slot::kTypedAffine, captures);
}

PAndPattern makeTransitionValuePattern(const TransitionElementPair& pair, bool captures) {
  using namespace list_transition_patterns;
  const PAndPattern cur = maybeCaptured(pair.current, slot::kLookupCurrent, captures);
  const PAndPattern nxt = maybeCaptured(pair.next, slot::kLookupNext, captures);
  // The direct reading: a matrix indexed by exactly the two elements, or a table reached from one
  // element, possibly through nested lookups. Only the matrix form names both elements at once.
  const PAndPattern lookup = maybeCaptured(
      trueFiltered(POrPattern(table({shared(cur), shared(nxt)}), deepTable(cur), deepTable(nxt))), slot::kLookup,
      captures);
  // These wrap the uncaptured element patterns, so a match through the types fills the type slots
  // and leaves the slots for direct lookups to the other alternative.
  const TransitionElementPair types{maybeCaptured(deepTable(pair.current), slot::kCurrentType, captures),
                                    maybeCaptured(deepTable(pair.next), slot::kNextType, captures)};
  const PAndPattern constant = maybeCaptured(typeIntConstant, slot::kValueConstant, captures);
  // The typed form has to come first. T[type[current]] also fits the direct form, since a deep
  // table sees through nested lookups; in the other order it would be reported as one table read
  // by the element and its type would be lost.
  const PAndPattern expression = maybeCaptured(
      POrPattern(makeTwoLevelTransitionValuePattern(types, captures), IntAffinePattern(lookup)), slot::kValueExpr,
      captures);
  // Trying the constant first sends a plain number such as 5 to the constant slot, so the two
  // value slots tell a reader which kind of value it has.
  return trueFiltered(POrPattern(constant, expression));
}

PAndPattern makeElementTimeComparisonPattern(const TransitionElementPair& pair, bool captures) {
  using namespace list_transition_patterns;
  const PAndPattern element =
      maybeCaptured(POrPattern(maybeCaptured(pair.current, slot::kComparedCurrent, captures),
                               maybeCaptured(pair.next, slot::kComparedNext, captures)),
                    slot::kComparedElement, captures);
  const PAndPattern interval = maybeCaptured(intervalOf(element), slot::kComparedInterval, captures);
  // A length is accepted only when read straight from the interval; the array literals below offer
  // ends and starts. A literal also has no interval lookup inside it, so that form supplies
  // nothing for the compared-interval slot.
  const PAndPattern ofInterval(POrPattern(POrPattern(typeStart, typeEnd), typeLength), PChildrenPattern(interval));
  const PAndPattern time = maybeCaptured(
      trueFiltered(POrPattern(ofInterval, arrayLiteral(anyEnd(), element), arrayLiteral(anyStart(), element))),
      slot::kComparedTime, captures);
  const PAndPattern side = maybeCaptured(POrPattern(time, sum1(time)), slot::kComparedSide, captures);
  // The value is built from the whole pair, so the time of one element may be compared with a
  // table that also reads the other, as in start(I[next]) against T[current][next].
  const PAndPattern value = makeTransitionValuePattern(pair, captures);
  return maybeCaptured(trueFiltered(POrPattern(eitherOrientationPattern11(side, value),
                                               eitherOrientationPattern12(side, value),
                                               eitherOrientationPattern8(side, value),
                                               eitherOrientationPattern9(side, value), eitherOrderPattern7(side, value))),
                       slot::kComparison, captures);
}

PAndPattern makeElementWorkComparisonPattern(const TransitionElementPair& pair, bool captures) {
  using namespace list_transition_patterns;
  // Each end of the work range gets its own element and time slots, because the two ends may read
  // different elements or the same one. For range(end(I[current]), start(I[next])), the first end
  // fills slots 36 and 40 and the second fills slots 39 and 41.
  const auto timeOf = [&](std::uint32_t current, std::uint32_t next, std::uint32_t s) {
    const PAndPattern element(
        POrPattern(maybeCaptured(pair.current, current, captures), maybeCaptured(pair.next, next, captures)));
    return maybeCaptured(PAndPattern(POrPattern(typeStart, typeEnd), PChildrenPattern(intervalOf(element))), s,
                         captures);
  };
  const PAndPattern span = kindOf(typeRange, timeOf(slot::kWorkFromCurrent, slot::kWorkFromNext, slot::kWorkFrom),
                                  timeOf(slot::kWorkToCurrent, slot::kWorkToNext, slot::kWorkTo));
  // The middle argument of the sum has to be the constant 0; any other value there is not read as
  // plain work.
  const PAndPattern zero(typeIntConstant, PNodeIntConstantPattern(0));
  const PAndPattern work =
      maybeCaptured(makeCompactArraySumPattern(span, zero, nonNegativeCompactArrayPattern()), slot::kWork, captures);
  const PAndPattern value = makeTransitionValuePattern(pair, captures);
  return maybeCaptured(trueFiltered(POrPattern(eitherOrientationPattern11(work, value),
                                               eitherOrientationPattern12(work, value),
                                               eitherOrientationPattern8(work, value),
                                               eitherOrientationPattern9(work, value), eitherOrderPattern7(work, value))),
                       slot::kWorkComparison, captures);
}

namespace list_transition_patterns {

// A start or end of one element's interval (slot s), read directly or
// through an array literal of interval times.
PAndPattern elementTime(const PAndPattern& itv, const PAndPattern& element, std::uint32_t s, bool captures) {
  const PAndPattern ofInterval(POrPattern(typeStart, typeEnd), PChildrenPattern(itv));
  return maybeCaptured(
      trueFiltered(POrPattern(ofInterval, arrayLiteral(anyEnd(), element), arrayLiteral(anyStart(), element))), s,
      captures);
}

// The time t plus a constant part, or plus a transition value (slot s).
PAndPattern shiftedTime(const PAndPattern& t, const PAndPattern& value, std::uint32_t s, bool captures) {
  // The first form is the time in a one-operand sum, whose constant part is the shift; the other
  // two add a transition value, with the operands in either order.
  return maybeCaptured(POrPattern(POrPattern(sum1(t), PAndPattern(typeIntSum, PUnorderedChildrenPattern(t, value))),
                                  PAndPattern(typeIntScalarSum, PUnorderedChildrenPattern(t, value))),
                       s, captures);
}

}  // namespace list_transition_patterns

PAndPattern makeElementTimeBoundPattern(const TransitionElementPair& pair, bool next, bool captures) {
  using namespace list_transition_patterns;
  // The flag selects both the element and its slots, which are the ones the precedence builder
  // uses. For end(I[current]) + T[current][next] with next false, the interval, time and shifted
  // time land in slots 8, 10 and 12.
  const PAndPattern itv = maybeCaptured(intervalOf(next ? pair.next : pair.current),
                                        next ? slot::kNextInterval : slot::kCurrentInterval, captures);
  const PAndPattern t = elementTime(itv, next ? pair.next : pair.current, next ? slot::kNextTime : slot::kCurrentTime,
                                    captures);
  const PAndPattern value = makeTransitionValuePattern(pair, captures);
  return trueFiltered(POrPattern(t, shiftedTime(t, value, next ? slot::kNextShifted : slot::kCurrentShifted, captures)));
}

PAndPattern makeElementContainsPattern(const TransitionElementPair& pair) {
  using namespace list_transition_patterns;
  // Both ends of the range use this one pattern, and with captures on they would compete for the
  // same slots; a reader that needs the parts can match each end separately. The ends are
  // independent: range(end(I[current]) + 5, 100) may contain I[next].
  const PAndPattern bound(POrPattern(makeTransitionValuePattern(pair, false), makeElementTimeBoundPattern(pair, false, false),
                                     makeElementTimeBoundPattern(pair, true, false)));
  const PAndPattern contained = intervalOf(PAndPattern(POrPattern(pair.current, pair.next)));
  return kindOf(typeIntervalContains, kindOf(typeRange, bound, bound), contained);
}

PAndPattern makeElementPrecedencePattern(const TransitionElementPair& pair, bool captures) {
  using namespace list_transition_patterns;
  const PAndPattern itvC = maybeCaptured(intervalOf(pair.current), slot::kCurrentInterval, captures);
  const PAndPattern itvN = maybeCaptured(intervalOf(pair.next), slot::kNextInterval, captures);
  const PAndPattern tc = elementTime(itvC, pair.current, slot::kCurrentTime, captures);
  const PAndPattern tn = elementTime(itvN, pair.next, slot::kNextTime, captures);
  const PAndPattern value = makeTransitionValuePattern(pair, captures);
  const PAndPattern sc = shiftedTime(tc, value, slot::kCurrentShifted, captures);
  const PAndPattern sn = shiftedTime(tn, value, slot::kNextShifted, captures);
  // The coefficients fix the sign: here it is next minus current, which may be compared with any
  // transition value. The opposite difference below is paired only with integer constants, as in
  // end(I[current]) - start(I[next]) against -5.
  const PAndPattern dnc = maybeCaptured(
      PAndPattern(typeIntScalarSum, PUnorderedChildrenWithCoeffsPattern<double>({1.0, -1.0}, tn, tc)),
      slot::kNextMinusCurrent, captures);
  const PAndPattern dcn = maybeCaptured(
      PAndPattern(typeIntScalarSum, PUnorderedChildrenWithCoeffsPattern<double>({1.0, -1.0}, tc, tn)),
      slot::kCurrentMinusNext, captures);
  // The two-time forms pass the current side first and the next side second, whatever the written
  // orientation. A shift is accepted on one side at a time; no alternative shifts both.
  const POrPattern alternatives(
      kindOf(typeBefore, itvC, itvN), eitherOrientationPattern11(tc, tn), eitherOrientationPattern12(tc, tn),
      eitherOrderPattern7(tc, tn), eitherOrientationPattern11(sc, tn), eitherOrientationPattern12(sc, tn),
      eitherOrderPattern7(sc, tn), eitherOrientationPattern11(tc, sn), eitherOrientationPattern12(tc, sn),
      eitherOrderPattern7(tc, sn), eitherOrientationPattern8(dnc, value), eitherOrientationPattern9(dnc, value),
      eitherOrderPattern7(dnc, value), eitherOrientationIntConstPattern11(dcn),
      eitherOrientationIntConstPattern12(dcn), makeCommutedPairPattern(dcn));
  return maybeCaptured(trueFiltered(alternatives), slot::kPrecedence, captures);
}

PAndPattern makeTransitionTermPattern(const TransitionElementPair& pair, int depth) {
  using namespace list_transition_patterns;
  // Captures stay off because a combined term can hold several leaves, while a slot has room for
  // the parts of one.
  const PAndPattern value = makeTransitionValuePattern(pair, false);
  const PAndPattern comparison = makeElementTimeComparisonPattern(pair, false);
  const PAndPattern precedence = makeElementPrecedencePattern(pair, false);
  const PAndPattern work = makeElementWorkComparisonPattern(pair, false);
  const PAndPattern contains = makeElementContainsPattern(pair);
  // Ends the recursion: at depth 0 only leaves are accepted, so a more deeply nested term does not
  // match.
  if (depth <= 0) return trueFiltered(POrPattern(value, comparison, precedence, work, contains));
  // Builds a fresh sub-grammar at each call, and a level makes four such calls: two for if, one
  // each for and and or. Depth 3 therefore constructs 1 + 4 + 16 + 64 = 85 grammars, so each extra
  // level costs about four times as much.
  const auto term = [&pair, depth]() { return makeTransitionTermPattern(pair, depth - 1); };
  // The condition has to be a transition value; a comparison or precedence is accepted in the
  // branches only.
  const PAndPattern ifTerm(typeIf, PChildrenPattern(value, term(), term()));
  const PAndPattern andTerm(typeAnd, PAllChildrenPattern(shared(term()), 1));
  const PAndPattern orTerm(typeOr, PAllChildrenPattern(shared(term()), 1));
  return trueFiltered(POrPattern(value, comparison, precedence, work, contains, ifTerm, andTerm, orTerm));
}

ListTransitionPatterns makeListTransitionPatterns() {
  using namespace list_transition_patterns;
  ListTransitionPatterns p;
  p.list = captured(typeList, slot::kList);
  p.anyArg = trueFiltered(typeIntFunArg);
  p.offset = captured(typeIntConstant, slot::kOffset);
  const PAndPattern countOfList = kindOf(typeCount, p.list);
  p.bound = captured(trueFiltered(intConstantOr(countOfList, sum1(countOfList))), slot::kBound);
  const PAndPattern argOrSum(POrPattern(p.anyArg, sum1(p.anyArg)));
  // The index test works relative to the captured offset, so the offset must be matched before the
  // term. For a range starting at 1, L[i - 1] is the current element and L[i] the next; starting
  // at 0, they are L[i] and L[i + 1].
  const PAndPattern i0 = captured(PAndPattern(argOrSum, offsetIsZeroPattern()), slot::kCurrentIndex);
  const PAndPattern i1 = captured(PAndPattern(argOrSum, offsetIsOnePattern()), slot::kNextIndex);
  p.current = captured(PAndPattern(typeIntAt, PChildrenPattern(p.list, i0)), slot::kCurrent);
  p.next = captured(PAndPattern(typeIntAt, PChildrenPattern(p.list, i1)), slot::kNext);
  p.term = captured(makeTransitionTermPattern({p.current, p.next}, 3), slot::kTerm);
  return p;
}

ListTransition decodeListTransitionMatch(const PMatcherContext& match) {
  using namespace list_transition_patterns;
  const PNode list = match.capture(slot::kList);
  const PNode offset = match.capture(slot::kOffset);
  const PNode bound = match.capture(slot::kBound);
  if (list.isEmpty() || offset.isEmpty() || bound.isEmpty()) return {};
  // The cast also gives null when the list has no data set, so a list without a known number of
  // element values is refused.
  const auto* size = dynamic_cast<const DomainSizeDataSet*>(list.dataSet());
  if (size == nullptr || size->domainSize < 0) return {};
  const std::int64_t c1 = toInt64Saturated(offset.value());
  if (c1 == kIntUndefined) return {};
  if (bound.type() == kind::kConstant && isIntSubValue(bound)) {
    // The range's end is exclusive, so k is the number of positions visited, and a list of n
    // elements needs n - 1 of them. For range(1, 5), k is 4 and the list must have exactly 5
    // elements; a list whose count can vary is refused, since a constant end cannot follow it.
    const std::int64_t k = subIntValues(toInt64Saturated(bound.value()), c1);
    const auto* domain = dynamic_cast<const CollectionDomain*>(list.domain());
    if (domain == nullptr) return {};
    const Int64Interval count = toIntInterval(domain->count());
    if (count.isEmpty() || count.lo != count.hi || count.lo != addIntValues(k, 1)) return {};
  } else if (bound.type() == kind::kCount) {
    // With count(L) as the exclusive end, only a start of 1 visits n - 1 positions.
    if (c1 != 1) return {};
  } else {
    // The constant part o moves the end, and the start has to move with it: count(L) + o - c
    // equals n - 1 only when c is o + 1. For example, range(0, count(L) - 1) has o = -1 and c = 0.
    const std::int64_t o = toInt64Saturated(bound.value());
    if (o == kIntUndefined || c1 != addIntValues(o, 1)) return {};
  }
  // One bound element is enough, so an accepted record may lack either current or next, and its
  // user has to test for that.
  if (!match.isBound(slot::kCurrent) && !match.isBound(slot::kNext)) return {};
  ListTransition t;
  t.list = list;
  t.size = size->domainSize;
  t.current = match.capture(slot::kCurrent);
  t.next = match.capture(slot::kNext);
  t.term = match.capture(slot::kTerm);
  t.valid = true;
  return t;
}

}  // namespace vorlan
