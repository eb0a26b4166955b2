// Recognition of bounded cumul functions: the patterns, the parse of a cumul
// sum into a cumul expression, the two rules and the pass.
#include "scheduling/condenser/cumulative/SCumulDetection.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/actions/finders/CumulFinder.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/AtPatterns.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "presolve/patterns/PNodePattern.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternServices.h"
#include "scheduling/condenser/sequences/SHoldPatterns.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/condenser/SAttributeSums.h"
#include "scheduling/condenser/precedences/SPrecedences.h"

namespace vorlan {

namespace cumul_detection {

namespace slot {
// The slots index the captures of a PMatcherContext, so a captured sub-pattern and the code that
// reads it back must name the same slot. Between them the two rules fill the window, time, sum,
// side and comparison slots. The later ones are filled when the parse matches a single term again
// with capture on.
constexpr std::uint32_t kWindow = 0;
constexpr std::uint32_t kTime = 1;
constexpr std::uint32_t kSum = 2;
constexpr std::uint32_t kLower = 3;
constexpr std::uint32_t kUpper = 4;
constexpr std::uint32_t kComparison = 5;
constexpr std::uint32_t kCollection = 6;
constexpr std::uint32_t kRange = 7;
constexpr std::uint32_t kArgument = 8;
constexpr std::uint32_t kInterval = 9;
constexpr std::uint32_t kValue = 10;
constexpr std::uint32_t kStart = 11;
constexpr std::uint32_t kEnd = 12;
constexpr std::uint32_t kValueSum = 13;
constexpr std::uint32_t kStep = 14;
constexpr std::uint32_t kTerm = 15;
constexpr std::uint32_t kFactor1 = 16;
constexpr std::uint32_t kFactor2 = 17;
constexpr std::uint32_t kContains = 18;
constexpr std::uint32_t kElapsedLength = 19;
// The body of a fun_sum term, for the parse only.
constexpr std::uint32_t kBody = 19;
}  // namespace slot

// Booleans count as integers, so a sum or an array of 0/1 values passes the same tests as one of
// integers.
bool isIntSub(PNode n) noexcept { return n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt; }

bool isIntervalValued(PNode n) noexcept {
  return !n.isEmpty() && nodeValueTypeOf(n.type()) == NodeValueType::Interval;
}

// A result at one of these values is no longer an exact number. The parse tests for them after
// saturated arithmetic and declines the term, rather than build a function from a clipped value.
bool isSaturated(std::int64_t v) noexcept {
  return v == kIntUndefined || v == kIntPlusInfinity || v == kIntMinusInfinity;
}

// v + 1 and v - 1, the saturated values left as they are.
std::int64_t increment(std::int64_t v) noexcept { return isSaturated(v) ? v : addInt64Saturated(v, 1); }
std::int64_t decrement(std::int64_t v) noexcept { return isSaturated(v) ? v : addInt64Saturated(v, -1); }

// The shape x + c: the single operand is x and the constant is the node's own value, so
// getIntValue() on the sum gives c.
bool isOneOperandIntSum(PNode n) noexcept {
  return !n.isEmpty() && n.type() == kind::kSum && isIntSub(n) && n.operandCount() == 1;
}

bool isIntSumOrScalarSum(PNode n) noexcept {
  return !n.isEmpty() && (n.type() == kind::kSum || n.type() == kind::kScalarSum) && isIntSub(n);
}

bool isIntFunSum(PNode n) noexcept { return !n.isEmpty() && n.type() == kind::kFunSum && isIntSub(n); }

bool isIntConstant(PNode n) noexcept { return !n.isEmpty() && n.type() == kind::kConstant && isIntSub(n); }

// Two places rely on this: a strict step shifts its time by one in kindAndOffset, and a strict
// bound shifts its height by one in onWindowMatch.
bool isStrict(PNode comparison) noexcept {
  const NodeKind k = comparison.type();
  return k == kind::kGt || k == kind::kLt || k == kind::kDoubleGt || k == kind::kDoubleLt;
}

bool isConstantArray(PNode n) noexcept {
  return !n.isEmpty() && (n.type() == kind::kConstArray || n.type() == kind::kCompactArray) && isIntSub(n);
}

// A coefficient or constant part of the graph as an integer; undefined
// when it has a fractional part (truncating it would change the function).
std::int64_t integralValue(double x) noexcept {
  // 3.0 gives 3, while 2.5 and NaN give kIntUndefined, which parseSum takes as a refusal of the
  // whole sum.
  if (std::isnan(x) || std::trunc(x) != x) return kIntUndefined;
  return toInt64Saturated(x);
}

// The index-leaf values the readers ask for beyond the terms and the
// constants: none.
std::int64_t noValue(PNode) { return kIntUndefined; }

// Filtering on a slot that is still free binds it, and filtering on a bound slot asks for the same
// node again. Without capture the pattern is left unfiltered, so that it can match several
// different terms in one go.
PAndPattern captured(const PAndPattern& p, bool capture, std::uint32_t s) {
  return capture ? PAndPattern(p, PSubMatchFilter(s)) : p;
}
PAndPattern captured(const POrPattern& p, bool capture, std::uint32_t s) {
  return capture ? PAndPattern(p, PSubMatchFilter(s)) : PAndPattern(p);
}

// A scalar node of boolean or integer value.
PAndPattern intScalar() {
  return PAndPattern(PValueTypePattern({NodeValueType::Scalar}), PSubValueTypePattern({subvalue::kBool, subvalue::kInt}));
}

PTypeAndSubValueTypePattern intSumKinds() {
  return PTypeAndSubValueTypePattern({typeKeyOf(kind::kSum, subvalue::kInt), typeKeyOf(kind::kScalarSum, subvalue::kInt)});
}

// A product whose operands are exactly the given ones, in any order.
template <PatternClass... Ps>
PAndPattern productOf(const Ps&... ps) {
  // Only the operands are compared. A constant folded into the value of the product is not seen
  // here and is picked up by withProductConstant.
  return PAndPattern(typeProduct, PUnorderedChildrenPattern(ps...));
}

// The index of an array read by a fun_sum argument: the argument itself or
// the argument plus a constant.
PAndPattern argumentIndex(const PAndPattern& argument) { return PAndPattern(maybeInSum1(argument)); }

// An element of a constant array read at an expression of t (t itself or t
// plus a constant), the other indices constants.
AtPattern timeIndexedConstant(const PAndPattern& t) {
  // Used with t as an exact node, both to recognise a height or a bound that depends on the time
  // alone and to leave other uses of t to be refused.
  return AtPattern(copyPattern(typeIntConstOrCompactArray), nullptr, copyPattern(typeIntConstant),
                   {copyPattern(PAndPattern(maybeInSum1(t)))});
}

// An element of an array matched by `table` read through `at` at an
// expression of the argument and integer constants.
AtDeepPattern argumentIndexed(const PPatternPtr& table, const PAndPattern& argument) {
  return AtDeepPattern(table, copyPattern(typeIntConstant), copyPattern(argumentIndex(argument)));
}

// The kind and the offset of a term from its captured parts: a strict step
// comparison adds 1, the constant part of a one-operand start, end or value
// sum is added.
void kindAndOffset(const PMatcherContext& m, std::int64_t& offset, CumulTermKind& kind) {
  // Without a captured step the term is a pulse with offset 0. For a step, start(x) + 3 < t is
  // strict and its start side is a one-operand sum, so the offset is 1 + 3 = 4 and the kind
  // stepAtStart: the step rises at time start(x) + 4.
  kind = m.isBound(slot::kValueSum) ? CumulTermKind::stepAtValue : CumulTermKind::pulse;
  offset = 0;
  if (!m.isBound(slot::kStep)) return;
  offset = isStrict(m.capture(slot::kStep)) ? 1 : 0;
  const auto addConstantOf = [&offset](PNode side) {
    if (isOneOperandIntSum(side)) offset = addInt64Saturated(offset, side.getIntValue());
  };
  if (m.isBound(slot::kStart)) {
    addConstantOf(m.capture(slot::kStart));
    kind = CumulTermKind::stepAtStart;
  } else if (m.isBound(slot::kEnd)) {
    addConstantOf(m.capture(slot::kEnd));
    kind = CumulTermKind::stepAtEnd;
  } else {
    addConstantOf(m.capture(slot::kValueSum));
    kind = CumulTermKind::stepAtValue;
  }
}

// The coefficient times the constant part of the term when it is a
// product: the captured term, or else the indicator node itself (a product
// of the two comparisons of a pulse).
std::int64_t withProductConstant(const PMatcherContext& m, PNode indicator, std::int64_t coefficient) {
  // With 5 kept as the value of the product 5 * (start(x) <= t) * (t < end(x)), a coefficient of 2
  // becomes 10. Skipping this would lose the factor silently, since the pattern matches whether or
  // not the product carries a constant.
  const PNode term = m.isBound(slot::kTerm) ? m.capture(slot::kTerm) : indicator;
  if (term.isEmpty() || term.type() != kind::kProduct || !isIntSub(term)) return coefficient;
  return multiplyInt64Saturated(coefficient, integralValue(term.value()));
}

// x itself, or x plus a constant in a one-operand integer sum: the
// constant, or nothing for any other node.
std::optional<std::int64_t> shiftOf(PNode node, PNode x) {
  // An empty result means that the node is not an index this reader understands, which differs
  // from a shift of 0. A saturated constant also gives no shift.
  if (node == x) return 0;
  if (isOneOperandIntSum(node) && node.operand(0) == x) {
    const std::int64_t c = node.getIntValue();
    if (!isSaturated(c)) return c;
  }
  return std::nullopt;
}

// The times [lo, hi] of a window: a range of two constants from its first
// time to its last; any other interval from its earliest start to its
// latest end less one (nothing when it is absent); a constant time alone.
Int64Interval windowTimes(SCondenser& condenser, PNode window) {
  // The end of a range is exclusive: range(3, 8) gives [3, 7], and range(3, 3) gives {3, 2}, which
  // is returned as the empty interval. A range whose ends are not both constants falls through to
  // the tests below.
  if (window.type() == kind::kRange && window.operandCount() == 2) {
    const std::int64_t first = intConstantValueOf(window.operand(0));
    const std::int64_t end = intConstantValueOf(window.operand(1));
    if (first != kIntUndefined && end != kIntUndefined) {
      const Int64Interval r{first, decrement(end)};
      return r.isEmpty() ? Int64Interval::empty() : r;
    }
  }
  if (isIntervalValued(window)) {
    // The bounds come from the condenser's interval variable of the window and not from the node's
    // domain, so an absence recorded there gives no times at all.
    const SCondenser::IntervalVar& v = condenser.intervalVars[condenser.intervalVarOf(SCondenser::VarKey(window))];
    if (v.absent || v.start.isEmpty() || v.end.isEmpty()) return Int64Interval::empty();
    const Int64Interval r{v.start.lo, decrement(v.end.hi)};
    return r.isEmpty() ? Int64Interval::empty() : r;
  }
  // Point evaluations pass their constant time as the window, so a time of 7 gives [7, 7].
  return toIntInterval(window.getBounds());
}

// A comparison that at the single time `time` holds exactly while x runs
// (start(x) <= time < end(x)), given x's bounds: start(x) <= time when x
// cannot have ended by then; time < end(x) (time - start(x) < length(x),
// time < start(x) + length(x), time - start(x) < c for x's fixed length c)
// when x has started by then. The presolve leaves these halves of a pulse
// at the times where the other half always holds. The interval x, never
// absent; empty for any other comparison.
PNode pointPulseOf(PNode comparison, std::int64_t time) {
  // The comparison is read as a sum of starts, ends and a constant that must be below 0. Only a
  // sum over a single interval can be half of a pulse, so any other number of intervals ends the
  // search.
  const std::optional<AttributeSum> sum = readAttributeComparison(comparison);
  if (!sum) return PNode();
  const std::vector<PNode> intervals = sum->intervals();
  if (intervals.size() != 1) return PNode();
  const PNode x = intervals.front();
  const auto* domain = dynamic_cast<const IntervalDomain*>(x.domain());
  if (domain == nullptr) return PNode();
  const IntervalBounds& b = domain->bounds();
  // The void bounds must be exactly [0, 0]. For an interval that might be absent, the start and
  // end bounds would not prove that the missing half of the pulse holds.
  if (b.void_.lo != 0 || b.void_.hi != 0) return PNode();
  const Int64Interval start = toIntInterval(b.start);
  const Int64Interval end = toIntInterval(b.end);
  const Int64Interval length = toIntInterval(b.length);
  if (start.isEmpty() || end.isEmpty()) return PNode();
  // From here the comparison is decided by the coefficients of start(x) and end(x) and by the
  // constant. Only a lone start with coefficient 1 or a lone end with coefficient -1 is accepted
  // in the end.
  std::int64_t onStart = sum->coefficientOf(x, false);
  std::int64_t onEnd = sum->coefficientOf(x, true);
  std::int64_t constant = sum->constant;
  // With a fixed length L, start(x) is end(x) - L.
  if (!length.isEmpty() && length.lo == length.hi && !isSaturated(length.lo)) {
    // At time 10 with a fixed length of 4, 10 - start(x) < 4 is read as 6 - start(x) < 0.
    // Replacing start(x) by end(x) - 4 gives 10 - end(x) < 0, whose constant now equals the time
    // and passes the test for the end half below.
    if (onStart == -1 && onEnd == 0) {
      onStart = 0;
      onEnd = -1;
      constant += length.lo;
    } else if (onStart == 0 && onEnd == 1) {
      onStart = 1;
      onEnd = 0;
      constant += length.lo;
    }
  }
  // start(x) + constant < 0 reads start(x) <= -constant - 1.
  if (onStart == 1 && onEnd == 0 && -constant - 1 == time) return end.lo > time ? x : PNode();
  // constant - end(x) < 0 reads time < end(x).
  if (onStart == 0 && onEnd == -1 && constant == time) return start.hi <= time ? x : PNode();
  // A comparison that fits neither half, such as start(x) <= 8 read at time 10, is no pulse at
  // this time. The caller then tries it against the ordinary term patterns.
  return PNode();
}

}  // namespace cumul_detection

namespace cumdet = cumul_detection;

// --- Patterns ---

namespace cumul_detection {

// The end side of a pulse written through the time elapsed since the start:
// t - start(x) < length(x) (or length(x) > t - start(x)), the length
// possibly folded into the constant of a fixed length, captured then for
// the parse to check.
class ElapsedBelowLength final : public PPattern {
public:
  // fixedTime: the time when the parse knows it, so that a constant time
  // folded into the sum (c - start(x)) can be read; otherwise the time
  // captured in the time slot.
  ElapsedBelowLength(const PAndPattern& x, const PAndPattern& t, bool capture, PNode fixedTime)
      : x_(copyPattern(x)), t_(copyPattern(t)), capture_(capture), fixedTime_(fixedTime) {}

  // The work goes in three steps: orient the comparison so that elapsed < length, find start(x)
  // inside the elapsed sum, then check that the length belongs to the same x or is a constant.
  bool match(const PNode& node, PMatcherContext& context) const override {
    if (node.operandCount() != 2) return false;
    PNode elapsed;
    PNode length;
    if (node.type() == kind::kLt) {
      elapsed = node.operand(0);
      length = node.operand(1);
    } else if (node.type() == kind::kGt) {
      elapsed = node.operand(1);
      length = node.operand(0);
    } else {
      return false;
    }
    // Every operand needs its own coefficient, because the tests below read the coefficients by
    // operand position.
    if (elapsed.type() != kind::kScalarSum || !isIntSub(elapsed) || elapsed.coefficientCount() != elapsed.operandCount()) {
      return false;
    }
    PNode start;
    // Two operands mean t - start(x) with t still a node. The sum must have no constant part: t -
    // start(x) + 2 < length(x) would describe a pulse that ends two units early.
    if (elapsed.operandCount() == 2 && elapsed.value() == 0.0) {
      for (std::uint32_t s = 0; s < 2 && start.isEmpty(); ++s) {
        // s is the position tried for the start and 1 - s the one left for the time, so both
        // operand orders are accepted: -1 on the start and +1 on the time.
        if (elapsed.coefficient(s) != -1.0 || elapsed.coefficient(1 - s) != 1.0) continue;
        if (elapsed.operand(s).type() != kind::kStart || elapsed.operand(s).operandCount() != 1) continue;
        if (!t_->match(elapsed.operand(1 - s), context)) return false;
        start = elapsed.operand(s);
      }
    } else if (elapsed.operandCount() == 1 && elapsed.coefficient(0) == -1.0) {
      // A constant time folded into the sum.
      const PNode time = context.isBound(slot::kTime) ? context.captures[slot::kTime] : fixedTime_;
      // With time 10 the elapsed sum is stored as 10 - start(x), a single operand with value 10.
      // That value must equal the known time; otherwise the constant also holds some shift and the
      // comparison is not the end of this pulse.
      if (!isIntConstant(time) || time.value() != elapsed.value()) return false;
      start = elapsed.operand(0);
      if (start.type() != kind::kStart || start.operandCount() != 1) return false;
    }
    if (start.isEmpty() || !x_->match(start.operand(0), context)) return false;
    // The length must be that of the very interval whose start was read. The length of another
    // interval would not give the end of x.
    if (length.type() == kind::kLength && length.operandCount() == 1) return length.operand(0) == start.operand(0);
    if (!isIntConstant(length)) return false;
    // A constant length is only a candidate, since this pattern does not look at the domain of x.
    // It is stored for parseTerm, and the vector is grown first because the slot may lie beyond
    // its current size.
    if (capture_) {
      std::vector<PNode>& captures = context.captures;
      if (captures.size() <= slot::kElapsedLength) captures.resize(slot::kElapsedLength + 1);
      captures[slot::kElapsedLength] = length;
    }
    return true;
  }
  // No node type is required by this test, so the type counts are never a ground for ruling the
  // pattern out.
  bool canOccur(const PDagTypeCounts&) const override { return true; }

private:
  PPatternPtr x_;
  PPatternPtr t_;
  bool capture_;
  PNode fixedTime_;
};

}  // namespace cumul_detection

PAndPattern cumulTermPattern(const PAndPattern& x, const PAndPattern& h, const PAndPattern& t, bool capture,
                             PNode fixedTime) {
  // The rules call this without capture, to recognise a whole sum, and parseTerm and
  // parseFunSumTerm call it with capture, to take one term apart. Any shape added here must
  // therefore also be understood by kindAndOffset and withProductConstant.
  const PAndPattern startX(typeStart, PChildrenPattern(x));
  const PAndPattern endX(typeEnd, PChildrenPattern(x));
  const PAndPattern start = cumdet::captured(POrPattern(startX, sum1(startX)), capture, cumdet::slot::kStart);
  const PAndPattern end = cumdet::captured(POrPattern(endX, sum1(endX)), capture, cumdet::slot::kEnd);
  // In the choice that follows, this value alternative comes after the start and end ones. A start
  // or an end is itself an integer scalar, so trying the value first could take start(x) for a
  // plain integer time.
  const PAndPattern value = cumdet::captured(POrPattern(sum1(h), h), capture, cumdet::slot::kValueSum);
  const PAndPattern u{POrPattern(start, end, value)};
  // A step is u <= t or u < t, in either orientation. The comparison itself is captured because
  // its strictness is what adds 1 to the offset.
  const PAndPattern step =
      cumdet::captured(POrPattern(eitherOrientationPattern11(u, t), eitherOrientationPattern12(u, t)), capture, cumdet::slot::kStep);
  // The two halves of a pulse: start(x) <= t and t < end(x). Together they hold over [start(x),
  // end(x)); a3 is the same end half written through the elapsed time.
  const PAndPattern a1{eitherOrientationPattern11(startX, t)};
  const PAndPattern a2{eitherOrientationPattern12(t, endX)};
  const PAndPattern a3{cumdet::ElapsedBelowLength(x, t, capture, fixedTime)};
  const PAndPattern pulse{
      POrPattern(cumdet::captured(PAndPattern(typeContains, PChildrenPattern(x, t)), capture, cumdet::slot::kContains),
                 PAndPattern(kindPattern({kind::kAnd, kind::kProduct}), PUnorderedChildrenPattern(a1, a2)),
                 PAndPattern(kindPattern({kind::kAnd, kind::kProduct}), PUnorderedChildrenPattern(a1, a3)))};
  const PAndPattern ind{POrPattern(pulse, step)};
  const PAndPattern f1 = cumdet::captured(cumdet::intScalar(), capture, cumdet::slot::kFactor1);
  const PAndPattern f2 = cumdet::captured(cumdet::intScalar(), capture, cumdet::slot::kFactor2);
  // The conditional terms need a zero in the branch where the indicator is false. With another
  // value there, the term would contribute outside the pulse or step and could not be written as
  // height times indicator.
  const PAndPattern zero(typeIntConstant, PNodeIntConstantPattern(0));
  const PAndPattern notInd(typeNot, PChildrenPattern(ind));
  // Up to two factors are accepted beside the indicator, such as a demand and a coefficient that
  // depends on time. The captured node is the whole product or conditional, from which
  // withProductConstant reads the folded constant.
  const PAndPattern term = cumdet::captured(
      POrPattern(cumdet::productOf(a1, a2), cumdet::productOf(f1, a1, a2), cumdet::productOf(f1, f2, a1, a2), cumdet::productOf(ind),
                 cumdet::productOf(f1, ind), cumdet::productOf(f1, f2, ind), PAndPattern(typeIf, PChildrenPattern(ind, f1, zero)),
                 PAndPattern(typeIf, PChildrenPattern(notInd, zero, f1))),
      capture, cumdet::slot::kTerm);
  return PAndPattern(POrPattern(ind, term));
}

PAndPattern funSumTermPattern(const PAndPattern& t, bool capture) {
  // Binding the argument first lets the element and height reads below be tied to this very
  // argument, and not to the argument of an enclosing function. Without capture the reads are
  // checked by type alone, and the parse settles the rest.
  const PAndPattern argument = cumdet::captured(PAndPattern(typeIntFunArg), capture, cumdet::slot::kArgument);
  // The reads inside the body name the argument bound above.
  const PAndPattern argumentRef = capture ? PAndPattern(PSubMatchFilter(cumdet::slot::kArgument)) : PAndPattern(typeIntFunArg);
  const PAndPattern x = cumdet::captured(PAndPattern(AtDeepPattern(copyPattern(typeIntConstant), copyPattern(cumdet::argumentIndex(argumentRef)))),
                                 capture, cumdet::slot::kInterval);
  const PAndPattern h =
      cumdet::captured(PAndPattern(cumdet::argumentIndexed(copyPattern(typeIntArray), argumentRef)), capture, cumdet::slot::kValue);
  const PAndPattern body = cumdet::captured(cumulTermPattern(x, h, t, capture), capture, cumdet::slot::kBody);
  const PAndPattern function(typeIntFunction, PChildrenPattern(argument, body));
  const PAndPattern constantRange(typeRange, PChildrenPattern(typeIntConstant, typeIntConstant));
  // The collection is either a list or set variable or a range of two constants. They use separate
  // slots because parseFunSumTerm takes its element values from a universe size in one case and
  // from the two constants in the other.
  const PAndPattern collection{POrPattern(cumdet::captured(PAndPattern(typeListOrSet), capture, cumdet::slot::kCollection),
                                          cumdet::captured(constantRange, capture, cumdet::slot::kRange))};
  return PAndPattern(typeIntFunSum, PChildrenPattern(collection, function));
}

POrPattern cumulSumPattern(const PAndPattern& t) {
  // Capture is off because one sum may hold many terms with different intervals and heights. A
  // shared slot would ask all of them to be the same node. parseSum goes through the terms one at
  // a time afterwards.
  const POrPattern e(cumulTermPattern(PAndPattern(valueTypeInterval), cumdet::intScalar(), t, false),
                     funSumTermPattern(t, false));
  // A single term or a sum of terms. The sum needs at least one operand, and each of its operands
  // must be a term.
  return POrPattern(e, PAndPattern(cumdet::intSumKinds(), PAllChildrenPattern(copyPattern(e), 1)));
}

PAndPattern cumulWindowBodyPattern(const PAndPattern& t) {
  // Exactly one sum is captured, with one or both sides. For f(t) <= c just the upper slot is
  // bound, for an equality just the lower one, and for contains(range(lo, hi), f(t)) both;
  // onWindowMatch depends on this.
  const PAndPattern s(cumulSumPattern(t), PSubMatchFilter(cumdet::slot::kSum));
  const PAndPattern lo(cumdet::intScalar(), PSubMatchFilter(cumdet::slot::kLower));
  const PAndPattern hi(cumdet::intScalar(), PSubMatchFilter(cumdet::slot::kUpper));
  const PAndPattern range(typeRange, PChildrenPattern(lo, hi));
  return PAndPattern(POrPattern(eitherOrientationPattern11(s, hi), eitherOrientationPattern12(s, hi),
                                eitherOrientationPattern11(lo, s), eitherOrientationPattern12(lo, s),
                                eitherOrderPattern7(lo, s), PAndPattern(typeContains, PChildrenPattern(range, s))),
                     PSubMatchFilter(cumdet::slot::kComparison));
}

PAndPattern cumulWindowPattern() {
  // The argument pattern binds the time slot, and the bare filter t then stands for that same
  // argument in the body. The argument must come before the body among the children for this to
  // work.
  const PAndPattern window(valueTypeInterval, PSubMatchFilter(cumdet::slot::kWindow));
  const PAndPattern argument(typeIntFunArg, PSubMatchFilter(cumdet::slot::kTime));
  const PAndPattern t{PSubMatchFilter(cumdet::slot::kTime)};
  const PAndPattern lambda(typeIntFunction, PChildrenPattern(argument, cumulWindowBodyPattern(t)));
  // fun_cumulative may have operands after the lambda, which are accepted whatever they are; for
  // fun_and the window and the lambda are the only ones.
  const POrPattern roots(PAndPattern(typeFunAnd, PChildrenPattern(window, lambda)),
                         PAndPattern(typeFunCumulative, PartialChildrenPattern(window, lambda, PTrueFilter())));
  return withHasConstraints(makeTriOrPattern(roots));
}

PAndPattern cumulPointPattern() {
  // The first constant met binds the time slot, so all terms of the sum have to be read at the
  // same constant time. A sum that mixes times 3 and 4 is not one point of a cumul function.
  const PAndPattern k(typeIntConstant, PSubMatchFilter(cumdet::slot::kTime));
  const PTypeAndSubValueTypePattern roots({typeKeyOf(kind::kSum, subvalue::kInt),
                                           typeKeyOf(kind::kScalarSum, subvalue::kInt),
                                           typeKeyOf(kind::kFunSum, subvalue::kInt)});
  return withHasConstraints(PAndPattern(roots, cumulSumPattern(k)));
}

void normalizeTimeObject(PNode& node, std::int64_t& offset, CumulTermKind& kind) {
  // Needed after an element of an array has been resolved: the term pattern saw a plain integer,
  // but the element may be start(x) + 2. With an offset of 1 from a strict comparison, the result
  // is the object x, offset 3 and kind stepAtStart. The constant has to be peeled off first, as it
  // hides the start or end beneath it.
  if (cumdet::isOneOperandIntSum(node)) {
    offset = addInt64Saturated(offset, node.getIntValue());
    node = node.operand(0);
  }
  if (node.type() == kind::kStart && node.operandCount() == 1) {
    node = node.operand(0);
    kind = CumulTermKind::stepAtStart;
  } else if (node.type() == kind::kEnd && node.operandCount() == 1) {
    node = node.operand(0);
    kind = CumulTermKind::stepAtEnd;
  }
}

// --- Parsing ---

void CumulDetection::reset() {
  // Both rules share one CumulDetection, and a declined match can leave terms of a half-read sum
  // behind, so each match must start here. The expression begins with the positive-pulses flag
  // set; the rules clear it when the lower side may require a positive height.
  expression_ = SCondenser::CumulExpr();
  expression_.consistent = 1;
  expression_.flags = SCondenser::CumulExpr::kPositivePulses;
  accumulator_ = 0;
}

// Splits the sum into terms, added to expression_, and a constant, added to accumulator_. For 2 *
// pulse(x) + 3 the expression gets a term of height 2 and the accumulator 3, which the rules later
// subtract from the bounds. On false both may be partly filled and must not be used.
bool CumulDetection::parseSum(PNode window, PNode t, PNode node) {
  if (cumdet::isIntSumOrScalarSum(node)) {
    const std::int64_t constant = cumdet::integralValue(node.value());
    if (constant == kIntUndefined) return false;
    accumulator_ = addInt64Saturated(accumulator_, constant);
    const bool scalar = node.type() == kind::kScalarSum;
    // A scalar sum without one coefficient per operand cannot be read by position, so it is
    // declined.
    if (scalar && node.coefficientCount() != node.operandCount()) return false;
    for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
      const std::int64_t coefficient = scalar ? cumdet::integralValue(node.coefficient(i)) : 1;
      if (coefficient == kIntUndefined) return false;
      const PNode operand = node.operand(i);
      const bool ok = cumdet::isIntFunSum(operand) ? parseFunSumTerm(window, t, operand, coefficient)
                                           : parseTerm(window, t, operand, coefficient);
      if (!ok) return false;
    }
    return true;
  }
  return cumdet::isIntFunSum(node) ? parseFunSumTerm(window, t, node, 1) : parseTerm(window, t, node, 1);
}

bool CumulDetection::parseTerm(PNode window, PNode t, PNode node, std::int64_t coefficient) {
  // The term is matched again, this time with capture and with t as an exact node. x and h bind
  // the interval and value slots, of which the time object is later taken.
  const PAndPattern x(valueTypeInterval, PSubMatchFilter(cumdet::slot::kInterval));
  const PAndPattern h(cumdet::intScalar(), PSubMatchFilter(cumdet::slot::kValue));
  const PAndPattern time{PNodePattern(t)};
  // Window and time are the same node only when onPointMatch makes the call. The test is tried
  // before the patterns because a lone start(x) <= t would otherwise match as a step, which has
  // the same value at this time but does not share its terms with the pulses at other times.
  if (window == t && cumdet::isIntConstant(t)) {
    // At a single time, half of a pulse may stand for the pulse.
    const PNode running = cumdet::pointPulseOf(node, t.getIntValue());
    if (!running.isEmpty()) {
      const SCondenser::VarKey key(running);
      // The comparison is the whole term, so there are no factors and the height is the
      // coefficient alone.
      const std::optional<CumulHeight> height = termHeight(window, t, key, coefficient, PNode(), PNode());
      if (!height) return false;
      condenser_->intervalVarOf(key);
      SCondenser::CumulExpr::addTerm(expression_, key, *height, 0, CumulTermKind::pulse);
      return true;
    }
  }
  PMatcherContext m;
  m.root = node;
  if (!cumulTermPattern(x, h, time, true, t).match(node, m)) return false;
  // Must come before termHeight, so that the constant of the product is part of the coefficient
  // tested for saturation there.
  coefficient = cumdet::withProductConstant(m, node, coefficient);

  // A start, an end or a contains binds the interval slot; a step at a plain integer binds the
  // value slot instead.
  PNode object = m.isBound(cumdet::slot::kInterval) ? m.capture(cumdet::slot::kInterval) : m.capture(cumdet::slot::kValue);
  if (m.isBound(cumdet::slot::kElapsedLength)) {
    // t - start(x) < c is t < end(x) only when x's length is c.
    const auto* domain = object.isEmpty() ? nullptr : dynamic_cast<const IntervalDomain*>(object.domain());
    // With x of fixed length 4, t - start(x) < 4 is the end of the pulse, but t - start(x) < 3
    // would end it one unit early. A length that can vary is refused as well, since a constant
    // cannot follow it.
    const Int64Interval length = domain == nullptr ? Int64Interval::empty() : toIntInterval(domain->bounds().length);
    const std::int64_t c = m.capture(cumdet::slot::kElapsedLength).getIntValue();
    if (length.isEmpty() || length.lo != c || length.hi != c) {
      if (condenser_->verbosity >= 2) {
        if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) {
          *os << "condenser: pulse " << node.toShortString() << " not read: " << m.capture(cumdet::slot::kElapsedLength).toShortString()
              << " is not the fixed length of " << object.toShortString() << std::endl;
        }
      }
      return false;
    }
  }
  std::int64_t offset = 0;
  CumulTermKind kind = CumulTermKind::pulse;
  cumdet::kindAndOffset(m, offset, kind);
  normalizeTimeObject(object, offset, kind);
  if (object.isEmpty()) return false;

  const bool interval = cumdet::isIntervalValued(object);
  // A time object that moves with t gives no function of t.
  if (CumulFinder::dependsOn(t, object)) return false;
  if (interval) {
    // An interval that may be absent is accepted only through contains. The written comparisons on
    // its start and end are read only when its void bounds are exactly [0, 0].
    const auto* domain = dynamic_cast<const IntervalDomain*>(object.domain());
    const bool neverAbsent = domain != nullptr && domain->bounds().void_.lo == 0 && domain->bounds().void_.hi == 0;
    if (!neverAbsent && !m.isBound(cumdet::slot::kContains)) return false;
  } else if (object.isFailable()) {
    return false;
  }
  const SCondenser::VarKey key(object);
  const std::optional<CumulHeight> height =
      termHeight(window, t, key, coefficient, m.capture(cumdet::slot::kFactor1), m.capture(cumdet::slot::kFactor2));
  if (!height) return false;
  // The variable is registered under the same key as the term, after the checks on the object and
  // the height have passed.
  if (interval) {
    condenser_->intervalVarOf(key);
  } else {
    condenser_->integerVarOf(key);
  }
  SCondenser::CumulExpr::addTerm(expression_, key, *height, offset, kind);
  return true;
}

std::optional<CumulHeight> CumulDetection::termHeight(PNode window, PNode t, const SCondenser::VarKey& key,
                                                      std::int64_t coefficient, PNode factor1, PNode factor2) {
  // A height is a coefficient times at most one variable times at most one function of time. From
  // coefficient 2 and the factors 3 and d comes coefficient 6 with variable d; a second variable
  // factor makes the term unreadable.
  CumulHeight height{coefficient, PNode(), -1};
  const AtPattern timeIndexed = cumdet::timeIndexedConstant(PAndPattern(PNodePattern(t)));
  for (const PNode f : {factor1, factor2}) {
    if (f.isEmpty()) continue;
    PMatcherContext scratch;
    scratch.root = f;
    // The time-indexed read is tested before the general case, which would refuse it for depending
    // on t.
    if (timeIndexed.match(f, scratch)) {
      const std::optional<std::int32_t> fn = timeFunction(f, window, t, 0);
      if (!fn || !setHeightFunction(height, key, *fn)) return std::nullopt;
    } else if (cumdet::isIntConstant(f)) {
      height.coefficient = multiplyInt64Saturated(height.coefficient, f.getIntValue());
    } else {
      if (!height.variable.isEmpty() || CumulFinder::dependsOn(t, f)) return std::nullopt;
      height.variable = f;
    }
  }
  // An overflow among the constants ends in a saturated value, which is refused here and not kept
  // as a height.
  if (cumdet::isSaturated(height.coefficient)) return std::nullopt;
  return height;
}

std::optional<std::int32_t> CumulDetection::timeFunction(PNode side, PNode window, PNode t, std::int64_t offset) {
  // The function is indexed from time 0, so a window that may start below 0 or has no finite end
  // cannot be tabulated.
  const Int64Interval times = cumdet::windowTimes(*condenser_, window);
  if (times.isEmpty() || times.lo < 0 || cumdet::isSaturated(times.hi)) return std::nullopt;
  const std::int64_t horizon = addInt64Saturated(times.hi, 1);
  // A plain array[t] with no offset can be used as it stands, without building a table. It must
  // cover every time up to the horizon: for times [2, 5] the horizon is 6, so an array of 5 values
  // is too short.
  if (offset == 0 && side.type() == kind::kAt && cumdet::isIntSub(side) && side.operandCount() == 2 &&
      cumdet::isConstantArray(side.operand(0)) && side.operand(1) == t) {
    const PNode array = side.operand(0);
    const auto n = static_cast<std::int64_t>(array.type() == kind::kCompactArray
                                                 ? compactArrayPayloadOf(array).array.length()
                                                 : static_cast<std::int64_t>(array.nbValues()));
    if (n < horizon) return std::nullopt;
    return static_cast<std::int32_t>(condenser_->compactArrayOf(array));
  }
  PMatcherContext scratch;
  scratch.root = side;
  if (side.type() != kind::kAt || !cumdet::isIntSub(side) ||
      !cumdet::timeIndexedConstant(PAndPattern(PNodePattern(t))).match(side, scratch)) {
    return std::nullopt;
  }
  // The number of times to evaluate one by one. Since lo is at least 0, the width cannot exceed
  // the horizon; the cap keeps a long window from being expanded in memory.
  const std::int64_t width = times.hi - times.lo + 1;
  if (width > kMaxCumulReadWidth) {
    traceDecline("function of time", width);
    return std::nullopt;
  }
  const AffineSumTermsMatch reader(side, {TermRange{t, times.lo, horizon}}, &cumdet::noValue);
  std::vector<std::int64_t> values;
  // A read that fails at some time, or gives fewer values than there are times, declines the whole
  // function, as a gap would shift the later values to wrong times.
  if (!reader.valid() || !reader.match(values) || static_cast<std::int64_t>(values.size()) != width) {
    return std::nullopt;
  }
  // The times before the window take the window's first value, so that
  // the function's value range is the window's.
  CompactArrayDataSet<std::int64_t> table;
  // With times [3, 5], values 4, 4, 6 and offset 1, the table holds 5 for the times 0 to 2 and
  // then 5, 5, 7. Its length is 6, the horizon, and index t is time t.
  table.array.appendStep(times.lo, addInt64Saturated(values.front(), offset));
  for (const std::int64_t v : values) table.array.appendStep(1, addInt64Saturated(v, offset));
  return static_cast<std::int32_t>(condenser_->internRecord(table));
}

bool CumulDetection::setHeightFunction(CumulHeight& height, const SCondenser::VarKey& key, std::int32_t fn) {
  // A height holds one function at most, and only interval objects can carry one; a step at an
  // integer time is refused.
  if (height.function != -1 || !cumdet::isIntervalValued(key.node) || fn < 0) return false;
  const SCondenser::IntervalVar& v = condenser_->intervalVars[condenser_->intervalVarOf(SCondenser::VarKey(key.node))];
  // Unless x is known to be absent, the function must be non-negative and defined wherever x may
  // run: x starts at 0 or later, and the function is at least as long as the latest end of x. An
  // absent x does not run, so these ranges do not matter for it.
  if (!v.absent) {
    const CompactArray<std::int64_t>& f = condenser_->compactArrays()[static_cast<std::size_t>(fn)].payload.array;
    if (!f.bounds().isEmpty() && f.bounds().lo < 0) return false;
    if (v.start.isEmpty() || v.start.lo < 0) return false;
    if (v.end.isEmpty() || f.length() < v.end.hi) return false;
  }
  height.function = fn;
  return true;
}

// --- Terms over collections ---

bool CumulDetection::parseFunSumTerm(PNode window, PNode t, PNode node, std::int64_t coefficient) {
  PMatcherContext m;
  m.root = node;
  if (!funSumTermPattern(PAndPattern(PNodePattern(t)), true).match(node, m)) return false;
  // The constant comes from the body of the lambda, as the fun_sum node is not the product. The
  // result multiplies the height of every element.
  coefficient = cumdet::withProductConstant(m, m.capture(cumdet::slot::kBody), coefficient);
  if (cumdet::isSaturated(coefficient)) return false;
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  if (m.isBound(cumdet::slot::kCollection)) {
    // For a list or set the candidate values are 0 to universeSize - 1; those that cannot be
    // members are dropped in expandFunSumTerms.
    hi = condenser_->collectionVarOf(m.capture(cumdet::slot::kCollection)).universeSize;
  } else {
    const PNode range = m.capture(cumdet::slot::kRange);
    lo = intConstantValueOf(range.operand(0));
    hi = intConstantValueOf(range.operand(1));
    // The end of the range is exclusive, so range(0, 3) gives the elements 0, 1 and 2. An empty
    // range, a negative first value or an end that is not a constant declines the term.
    if (cumdet::isSaturated(lo) || cumdet::isSaturated(hi) || !(lo < hi) || lo < 0) return false;
  }
  if (hi - lo > kMaxCumulReadWidth) {
    traceDecline("fun_sum elements", hi - lo);
    return false;
  }
  const std::optional<std::vector<ElementRecord>> records = expandFunSumTerms(m, t, lo, hi);
  if (!records) return false;
  // Heights and records are parallel vectors: the height at position i belongs to record i. No
  // term is added to the expression until both are complete.
  const std::optional<std::vector<CumulHeight>> heights = funSumHeights(
      *records, coefficient, m.capture(cumdet::slot::kFactor1), m.capture(cumdet::slot::kFactor2), window, t, m.capture(cumdet::slot::kArgument));
  if (!heights) return false;
  for (std::size_t i = 0; i < records->size(); ++i) {
    const ElementRecord& r = (*records)[i];
    SCondenser::CumulExpr::addTerm(expression_, r.key, (*heights)[i], r.offset, r.kind);
  }
  return true;
}

std::optional<std::vector<CumulDetection::ElementRecord>> CumulDetection::expandFunSumTerms(const PMatcherContext& m,
                                                                                            PNode t, std::int64_t lo,
                                                                                            std::int64_t hi) {
  // One kind and one offset are read from the body and given to every element; normalizeTimeObject
  // may then change them per element, when the array holds starts, ends or shifted values.
  std::int64_t offset = 0;
  CumulTermKind kind = CumulTermKind::pulse;
  cumdet::kindAndOffset(m, offset, kind);
  const PNode element = m.isBound(cumdet::slot::kInterval) ? m.capture(cumdet::slot::kInterval) : m.capture(cumdet::slot::kValue);
  const PNode argument = m.capture(cumdet::slot::kArgument);
  const PNode collection = m.capture(cumdet::slot::kCollection);
  // The reader resolves the element expression for a given argument value: with intervals[i + 1]
  // and value 2 it builds the node intervals[3].
  const AffineAtSumMatch reader = AffineAtSumMatch::forElementNodes(element, argument, &cumdet::noValue, nullptr);
  if (!reader.valid()) return std::nullopt;
  std::vector<ElementRecord> records;
  for (std::int64_t v = lo; v < hi; ++v) {
    if (!collection.isEmpty()) {
      const SCondenser::CollectionVar& c = condenser_->collectionVarOf(collection);
      // A collection that can hold nothing, or a value it excludes, contributes no term. Skipping
      // leaves holes, so a record keeps its own value v and its position must not be taken for the
      // value.
      if ((!c.size.isEmpty() && c.size.hi <= 0) || c.isExcluded(v)) continue;
    }
    PNode object = reader.buildNode(v);
    if (object.isEmpty()) return std::nullopt;
    ElementRecord r;
    r.offset = offset;
    r.kind = kind;
    r.value = v;
    normalizeTimeObject(object, r.offset, r.kind);
    const bool interval = cumdet::isIntervalValued(object);
    // One element that cannot be read declines the whole fun_sum, because dropping it would give a
    // smaller function than the model's.
    if (CumulFinder::dependsOn(t, object) || (!interval && object.isFailable())) return std::nullopt;
    if (collection.isEmpty()) {
      if (interval) {
        const auto* domain = dynamic_cast<const IntervalDomain*>(object.domain());
        const bool neverAbsent =
            domain != nullptr && domain->bounds().void_.lo == 0 && domain->bounds().void_.hi == 0;
        if (!neverAbsent && !m.isBound(cumdet::slot::kContains)) return std::nullopt;
      }
      r.key = SCondenser::VarKey(object);
    } else {
      // The collection and the value are part of the key, so the same interval reached through two
      // collections gives two different terms, each tied to its own membership.
      r.key = SCondenser::VarKey(object, collection, static_cast<std::int32_t>(v));
      if (interval && !condenser_->valueInDomain(collection, v, condenser_->intervalVarOf(r.key))) {
        return std::nullopt;
      }
    }
    records.push_back(r);
  }
  // The flags wait until every element has been expanded, so an element refused in the loop above
  // leaves none of them set. The variables are looked up again by key.
  for (const ElementRecord& r : records) {
    if (cumdet::isIntervalValued(r.key.node)) {
      const std::uint32_t var = condenser_->intervalVarOf(r.key);
      if (r.key.hasCollection()) {
        condenser_->intervalVars[var].flags |= SCondenser::kMembershipExpressed | SCondenser::kNodePresent;
      }
    } else {
      const std::uint32_t var = condenser_->integerVarOf(r.key);
      if (r.key.hasCollection()) condenser_->integerVars[var].flags |= SCondenser::kMembershipExpressed;
    }
  }
  return records;
}

std::optional<std::vector<CumulHeight>> CumulDetection::funSumHeights(const std::vector<ElementRecord>& records,
                                                                      std::int64_t coefficient, PNode factor1,
                                                                      PNode factor2, PNode window, PNode t,
                                                                      PNode argument) {
  // Each element starts from the common coefficient and is then specialised by the factors in
  // turn.
  std::vector<CumulHeight> heights(records.size(), CumulHeight{coefficient, PNode(), -1});
  for (const PNode f : {factor1, factor2}) {
    if (f.isEmpty()) continue;
    if (!applyElementFactor(heights, records, f, window, t, argument)) return std::nullopt;
  }
  for (const CumulHeight& h : heights) {
    if (cumdet::isSaturated(h.coefficient)) return std::nullopt;
  }
  return heights;
}

bool CumulDetection::applyElementFactor(std::vector<CumulHeight>& heights, const std::vector<ElementRecord>& records,
                                        PNode f, PNode window, PNode t, PNode argument) {
  // The cases go from the most specific to the general one: an entry of a constant array, an entry
  // of an array of nodes, a constant, a table by element and time, a function of time, and last a
  // variable shared by all elements. A new case that reads the argument or t has to come before
  // the last one, which refuses both.
  const PAndPattern argumentRef{PNodePattern(argument)};
  PMatcherContext scratch;
  scratch.root = f;
  // Scales the height of element i alone, despite its name, and reports false once the product
  // saturates.
  const auto multiplyAll = [&heights](std::size_t i, std::int64_t k) {
    heights[i].coefficient = multiplyInt64Saturated(heights[i].coefficient, k);
    return !cumdet::isSaturated(heights[i].coefficient);
  };
  if (cumdet::argumentIndexed(copyPattern(typeIntConstOrCompactArray), argumentRef).match(f, scratch)) {
    const AffineAtSumMatch reader(f, argument, &cumdet::noValue, nullptr);
    if (!reader.valid()) return false;
    for (std::size_t i = 0; i < records.size(); ++i) {
      // The array is read at the value of the element and not at its position i, since excluded
      // values may have been skipped: with records for 0 and 2, the second one reads entry 2.
      const std::int64_t value = reader.collectTerms(records[i].value);
      if (value == kIntUndefined || !multiplyAll(i, value)) return false;
    }
    return true;
  }
  if (cumdet::argumentIndexed(copyPattern(typeIntArray), argumentRef).match(f, scratch)) {
    const AffineAtSumMatch reader = AffineAtSumMatch::forElementNodes(f, argument, &cumdet::noValue, nullptr);
    if (!reader.valid()) return false;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const PNode e = reader.buildNode(records[i].value);
      if (e.isEmpty()) return false;
      // An array of nodes can mix constants and variables. A constant entry goes into the
      // coefficient, a variable one takes the single variable place of that element.
      if (cumdet::isIntConstant(e)) {
        if (!multiplyAll(i, e.getIntValue())) return false;
      } else {
        if (!heights[i].variable.isEmpty() || CumulFinder::dependsOn(t, e)) return false;
        heights[i].variable = e;
      }
    }
    return true;
  }
  if (cumdet::isIntConstant(f)) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (!multiplyAll(i, f.getIntValue())) return false;
    }
    return true;
  }
  bool profiled = false;
  // The return value says whether the factor has the table shape, and profiled whether it could be
  // used. A table that was recognised but refused must end here and not be tried as something
  // else.
  if (applyTimeProfileFactor(heights, records, f, window, t, argument, profiled)) return profiled;
  if (f.type() == kind::kAt && cumdet::timeIndexedConstant(PAndPattern(PNodePattern(t))).match(f, scratch)) {
    const std::optional<std::int32_t> fn = timeFunction(f, window, t, 0);
    if (!fn) return false;
    // A single function is shared by all elements, but each has to pass the checks of
    // setHeightFunction against its own interval.
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (!setHeightFunction(heights[i], records[i].key, *fn)) return false;
    }
    return true;
  }
  // A factor read through the argument or through t in any other way would
  // differ from element to element or from time to time: not a height.
  if (CumulFinder::dependsOn(argument, f) || CumulFinder::dependsOn(t, f)) return false;
  // What remains depends on neither the argument nor t, so the same variable scales every element.
  for (CumulHeight& h : heights) {
    if (!h.variable.isEmpty()) return false;
    h.variable = f;
  }
  return true;
}

bool CumulDetection::applyTimeProfileFactor(std::vector<CumulHeight>& heights, const std::vector<ElementRecord>& records,
                                            PNode f, PNode window, PNode t, PNode argument, bool& ok) {
  ok = false;
  // The shape is at(table, row, time) with the argument, possibly shifted, as the row and t,
  // possibly shifted, as the column. False means another shape; once the shape is known the result
  // is true, and ok stays false until every element has its function.
  if (f.type() != kind::kAt || !cumdet::isIntSub(f) || f.operandCount() != 3) return false;
  const PNode table = f.operand(0);
  const std::optional<std::int64_t> rowShift = cumdet::shiftOf(f.operand(1), argument);
  const std::optional<std::int64_t> timeShift = cumdet::shiftOf(f.operand(2), t);
  if (table.type() != kind::kArrayOfArrays || !rowShift || !timeShift) return false;
  const Int64Interval times = cumdet::windowTimes(*condenser_, window);
  if (times.isEmpty() || times.lo < 0 || cumdet::isSaturated(times.hi)) return true;
  const std::int64_t horizon = addInt64Saturated(times.hi, 1);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // For value 2 and the row index i - 1 this is row 1. A row outside the table refuses the
    // factor for all elements.
    const std::int64_t r = addInt64Saturated(records[i].value, *rowShift);
    if (r < 0 || r >= static_cast<std::int64_t>(table.operandCount())) return true;
    const PNode row = table.operand(static_cast<std::uint32_t>(r));
    if (!cumdet::isConstantArray(row)) return true;
    std::int32_t fn = -1;
    // An unshifted row that covers the horizon is used directly. A row that is too short also goes
    // to the other branch, where the test of its length refuses it.
    if (*timeShift == 0 && static_cast<std::int64_t>(compactArrayPayloadOf(row).array.length()) >= horizon) {
      fn = static_cast<std::int32_t>(condenser_->compactArrayOf(row));
    } else {
      // The row read at t + shift over the window; the times before the
      // window take its first value. An index outside the row fails.
      const CompactArray<std::int64_t> values = compactArrayPayloadOf(row).array;
      const std::int64_t from = addInt64Saturated(times.lo, *timeShift);
      const std::int64_t to = addInt64Saturated(horizon, *timeShift);
      if (from < 0 || cumdet::isSaturated(to) || to > values.length()) return true;
      CompactArrayDataSet<std::int64_t> profile;
      // With times [4, 6] and shift 2, the horizon is 7 and the slice is entries 6, 7 and 8. Entry
      // 6 is repeated for the times 0 to 3, so the profile has length 7 and index t again means
      // time t.
      profile.array.appendStep(times.lo, values.valueAt(from));
      profile.array.appendAll(values.slice(from, to));
      fn = static_cast<std::int32_t>(condenser_->internRecord(profile));
    }
    if (!setHeightFunction(heights[i], records[i].key, fn)) return true;
  }
  ok = true;
  return true;
}

void CumulDetection::traceDecline(const char* what, std::int64_t width) const {
  if (condenser_->verbosity < 2) return;
  if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) {
    *os << "condenser: cumul " << what << " over " << width << " times declined (more than " << kMaxCumulReadWidth
        << ")" << std::endl;
  }
}

// --- Bounds and the two rules ---

std::optional<CumulBound> CumulDetection::boundSide(PNode window, PNode t, PNode side, std::int64_t offset) {
  // offset is what must be added to the side once the constant of the sum has moved across the
  // comparison. A side d + 4 with offset -3 becomes expression d with constant 1.
  if (side.isEmpty()) return CumulBound{};
  if (cumdet::isOneOperandIntSum(side)) {
    offset = addInt64Saturated(side.getIntValue(), offset);
    side = side.operand(0);
  }
  if (cumdet::isIntConstant(side)) return CumulBound{addInt64Saturated(side.getIntValue(), offset), PNode(), -1, true};
  // The offset is passed into the table, because a bound given by a function carries no separate
  // constant.
  if (const std::optional<std::int32_t> fn = timeFunction(side, window, t, offset)) {
    return CumulBound{0, PNode(), *fn, true};
  }
  // A bound that moves with t but is no function of time read here.
  if (CumulFinder::dependsOn(t, side)) return std::nullopt;
  return CumulBound{offset, side, -1, true};
}

void CumulDetection::onWindowMatch(const PMatcherContext& m) {
  using Expr = SCondenser::CumulExpr;
  reset();
  const PNode window = m.capture(cumdet::slot::kWindow);
  const PNode t = m.capture(cumdet::slot::kTime);
  const PNode sum = m.capture(cumdet::slot::kSum);
  // Every decline in this method returns before markCondensed, so a constraint that is only partly
  // understood is not marked.
  if (!parseSum(window, t, sum)) return;
  expression_.node = sum;
  // The sum equals the expression plus accumulator_, so both sides move by its negation: pulse(x)
  // + 3 <= 10 becomes an upper side of 7.
  const std::int64_t d = SCondenser::CumulExpr::negated(accumulator_);
  const PNode comparison = m.capture(cumdet::slot::kComparison);
  const NodeKind k = comparison.type();
  std::int64_t lowerOffset = d;
  std::int64_t upperOffset = d;
  if (k == kind::kContains) {
    // The end of the range is exclusive, so a contains with range(0, 5) allows 0 to 4. The lower
    // end stays as it is.
    upperOffset = cumdet::decrement(d);
  } else if (cumdet::isStrict(comparison)) {
    // The heights are integers, so f(t) > 2 is f(t) >= 3 and f(t) < 5 is f(t) <= 4.
    lowerOffset = cumdet::increment(d);
    upperOffset = cumdet::decrement(d);
  }
  const bool equality = k == kind::kEq || k == kind::kDoubleEq;
  // A slot left unbound gives an empty side and so a bound that is not present, whereas nullopt
  // means a side that could not be read.
  const std::optional<CumulBound> lower = boundSide(window, t, m.capture(cumdet::slot::kLower), lowerOffset);
  std::optional<CumulBound> upper = boundSide(window, t, m.capture(cumdet::slot::kUpper), upperOffset);
  if (!lower || !upper) return;
  Expr::normalize(expression_);
  // A constant lower side of 0 or less keeps the flag. A positive one requires some height to be
  // reached, and a function or an expression might do so; the flag is then cleared. The hash is
  // recomputed after the change, before the expression is interned.
  if (lower->present && (lower->function != -1 || !lower->expression.isEmpty() || lower->constant > 0)) {
    expression_.flags &= static_cast<std::uint8_t>(~(Expr::kPositivePulses | Expr::kHashValid));
    expression_.computeHash();
  }
  // Heights that vary with time are supported only while the flag is still set, so this test has
  // to follow the one above.
  if (expression_.hasFlag(Expr::kFunctionHeight) && !expression_.hasFlag(Expr::kPositivePulses)) return;
  const std::uint32_t expression = condenser_->internCumulExpr(expression_);
  const std::uint32_t windowVar = condenser_->intervalVarOf(SCondenser::VarKey(window));
  // An equality binds only the lower slot, so the same bound serves as the upper side.
  if (equality) upper = lower;
  auto node = std::make_unique<CPNodeCumulCt>(*condenser_, windowVar, expression, *lower, *upper);
  node->keepRoot(m.root);
  condenser_->cpNodes.push_back(std::move(node));
  // Comes last, when the node that takes over the constraint is in the list.
  condenser_->markCondensed(m.root);
}

void CumulDetection::onPointMatch(const PMatcherContext& m) {
  using Expr = SCondenser::CumulExpr;
  reset();
  const PNode k = m.capture(cumdet::slot::kTime);
  // The range is checked before the cast, because converting a double outside the range of int64
  // is undefined. The second literal rounds to 2^63 as a double, so >= excludes exactly the values
  // that do not fit.
  const double v = k.value();
  // A time at an infinity is no time a list can be indexed by.
  if (std::isnan(v) || v <= -9223372036854775808.0 || v >= 9223372036854775807.0) return;
  const auto time = static_cast<std::int64_t>(std::trunc(v));
  // Functions are indexed from time 0, so a negative time has no entry.
  if (time < 0 || cumdet::isSaturated(time)) return;
  const PNode root = m.root;
  // The constant is passed as window and as t, which is how parseTerm knows that it works at a
  // single time.
  if (!parseSum(k, k, root)) return;
  expression_.node = root;
  Expr::normalize(expression_);
  // There is no comparison to read here: the limits are the bounds of the sum node itself. A sum
  // pulse(x) + 3 bounded by [3, 10] limits the function to [0, 7].
  Int64Interval bounds = toIntInterval(root.getBounds());
  if (!bounds.isEmpty()) {
    const std::int64_t d = SCondenser::CumulExpr::negated(accumulator_);
    bounds = {addInt64Saturated(bounds.lo, d), addInt64Saturated(bounds.hi, d)};
    if (bounds.isEmpty()) bounds = Int64Interval::empty();
  }
  // The counterpart of the test in onWindowMatch. It has to be done before the expression serves
  // as a key, because evaluations with and without the flag are kept in separate groups.
  if (!bounds.isEmpty() && bounds.lo > 0) {
    expression_.flags &= static_cast<std::uint8_t>(~(Expr::kPositivePulses | Expr::kHashValid));
    expression_.computeHash();
  }
  // The normalised expression is the key, so evaluations of the same terms at different times meet
  // in one group.
  points_[expression_].push_back(PointEvaluation{root, bounds, time});
}

bool CumulDetection::zeroAt(const CumulTerm& term, std::int64_t time) {
  // Only a pulse of a plain interval can be shown to be zero from bounds. A step stays up after it
  // rises, and the presence of a collection's element is not decided here.
  if (term.kind != CumulTermKind::pulse || term.timeKey.hasCollection() || term.timeKey.node.isEmpty()) return false;
  // A zero coefficient, an interval known to be absent or one without a possible start or end adds
  // nothing at any time.
  if (term.height.coefficient == 0) return true;
  const auto* domain = dynamic_cast<const IntervalDomain*>(term.timeKey.node.domain());
  if (domain == nullptr) return false;
  const IntervalBounds& b = domain->bounds();
  if (b.void_.lo >= 1) return true;
  const Int64Interval start = toIntInterval(b.start);
  const Int64Interval end = toIntInterval(b.end);
  if (start.isEmpty() || end.isEmpty()) return true;
  // The pulse runs over [start, end) shifted by its offset.
  const std::int64_t t = addInt64Saturated(time, -term.offset);
  // With offset 2, time 10 is compared as 8: the pulse is zero there if x starts at 9 or later, or
  // has ended by 8. The end is exclusive, hence <=.
  return start.lo > t || end.hi <= t;
}

void CumulDetection::mergePointGroups() {
  using Expr = SCondenser::CumulExpr;
  // Candidate hosts, the largest expressions first.
  std::vector<const Expr*> order;
  // The pointers refer to keys inside points_, so no entry may be erased until the loops below are
  // done.
  for (const auto& [expr, evaluations] : points_) order.push_back(&expr);
  std::stable_sort(order.begin(), order.end(),
                   [](const Expr* a, const Expr* b) { return a->terms.size() > b->terms.size(); });
  std::vector<const Expr*> merged;
  // The walk goes from the smallest expression up, so evaluations moved into a group travel on
  // with it if that group is later merged into a larger one. Hosts are tried from the largest
  // down.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const Expr& small = **it;
    std::vector<PointEvaluation>& moving = points_.at(small);
    for (const Expr* host : order) {
      if (host == &small || host->terms.size() <= small.terms.size()) continue;
      if (std::find(merged.begin(), merged.end(), host) != merged.end()) continue;
      // The flag is part of what the merged function promises, so a group that needs positive
      // heights is not mixed with one that does not.
      if ((host->flags & Expr::kPositivePulses) != (small.flags & Expr::kPositivePulses)) continue;
      // Both term lists are sorted by termLess: walk them together, the
      // host's terms the small one lacks set apart.
      std::vector<const CumulTerm*> missing;
      std::size_t k = 0;
      for (const CumulTerm& term : host->terms) {
        if (k < small.terms.size() && small.terms[k] == term) {
          ++k;
        } else {
          missing.push_back(&term);
        }
      }
      // Some term of the small expression was not found in the host, so the host is not an
      // extension of it.
      if (k != small.terms.size()) continue;
      bool fits = true;
      for (const CumulTerm* term : missing) {
        // The host may replace the small expression only if each term it adds is zero at every
        // time being moved. With terms {a, b} for the host and {a} for the small one at time 5, b
        // must be unable to run at 5. The host's own evaluations are not affected.
        for (const PointEvaluation& e : moving) {
          if (zeroAt(*term, e.time)) continue;
          fits = false;
          if (condenser_->verbosity >= 2) {
            if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) {
              *os << "condenser: capacity " << e.root.toShortString() << " kept apart from the cumul of "
                  << host->terms.size() << " terms: the pulse of " << SCondenser::varKeyToString(term->timeKey)
                  << " it leaves out may run at " << e.time << std::endl;
            }
          }
          break;
        }
        if (!fits) break;
      }
      if (!fits) continue;
      // Both lookups use at(), which inserts nothing, so the reference to the moving group and the
      // pointers in order stay valid.
      std::vector<PointEvaluation>& into = points_.at(*host);
      into.insert(into.end(), moving.begin(), moving.end());
      moving.clear();
      merged.push_back(&small);
      break;
    }
  }
  // The emptied groups have to go, since finishPointEvaluations reads the first and the last
  // evaluation of each group it meets.
  for (const Expr* e : merged) points_.erase(*e);
}

void CumulDetection::finishPointEvaluations() {
  // Merging comes first, because two groups with a single time each may together have the two
  // times needed below.
  mergePointGroups();
  for (auto& [expr, evaluations] : points_) {
    // Ties in time are broken by node index, which makes the order fixed whatever order the
    // matches came in.
    std::sort(evaluations.begin(), evaluations.end(), [](const PointEvaluation& a, const PointEvaluation& b) {
      return a.time != b.time ? a.time < b.time : a.root.index < b.root.index;
    });
    // A group that covers a single time is left alone: no node is made and its roots are not
    // marked as condensed.
    if (evaluations.front().time == evaluations.back().time) continue;
    // One entry per distinct time; the times between them are runs.
    std::map<std::int64_t, Int64Interval> bounds;
    for (const PointEvaluation& e : evaluations) {
      // Several constraints at one time are intersected: [0, 5] and [1, 4] give [1, 4].
      auto [it, fresh] = bounds.try_emplace(e.time, Int64Interval{kIntMinusInfinity, kIntPlusInfinity});
      it->second.lo = std::max(it->second.lo, e.bounds.lo);
      it->second.hi = std::min(it->second.hi, e.bounds.hi);
      condenser_->markCondensed(e.root);
    }
    CompactArrayDataSet<std::int64_t> lower;
    CompactArrayDataSet<std::int64_t> upper;
    std::int64_t next = 0;
    for (const auto& [time, range] : bounds) {
      // With [0, 5] at time 2 and [0, 3] at time 4, the upper function is two steps of plus
      // infinity, then 5, one more of plus infinity, and 3. Its length is 5, one more than the
      // last time. The filler keeps index and time equal and leaves the times in between
      // unbounded; between consecutive times its length is 0.
      lower.array.appendStep(time - next, kIntMinusInfinity);
      upper.array.appendStep(time - next, kIntPlusInfinity);
      lower.array.appendStep(1, range.lo);
      upper.array.appendStep(1, range.hi);
      next = time + 1;
    }
    const std::uint32_t expression = condenser_->internCumulExpr(expr);
    const auto lf = static_cast<std::int32_t>(condenser_->internRecord(lower));
    const auto uf = static_cast<std::int32_t>(condenser_->internRecord(upper));
    // No window is needed, as the two functions already say at which times there is a limit.
    condenser_->cpNodes.push_back(std::make_unique<CPNodeCumulCt>(*condenser_, CPNodeCumulCt::kNoWindow, expression,
                                                                  CumulBound{0, PNode(), lf, true},
                                                                  CumulBound{0, PNode(), uf, true}));
  }
}

// --- The pass ---

void SCondenser::detectCumuls() {
  // One object serves both rules. A window match adds its node at once, while point matches are
  // only collected, so finishPointEvaluations must run after matchAll has seen the whole graph;
  // without it the collected points would give no constraint.
  CumulDetection detection(*this);
  PMatcher matcher(*dag(), typeCounts());
  matcher.addRule(cumulWindowPattern(), [&detection](const PMatcherContext& m) { detection.onWindowMatch(m); });
  matcher.addRule(cumulPointPattern(), [&detection](const PMatcherContext& m) { detection.onPointMatch(m); });
  matcher.matchAll();
  detection.finishPointEvaluations();
}

}  // namespace vorlan
