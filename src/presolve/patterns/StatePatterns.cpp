/*
 * Recognises pairs of intervals kept apart by a delay that may depend on a state value of each,
 * and decodes a match into lists and a transition matrix. The make functions build on one another:
 * the domain's argument patterns go into the interval elements, and the state value patterns into
 * the table lookups. Captures in the state_slot slots carry the findings to the decode functions.
 * Those run in order: the domain gives n and both arguments, intervals and state values are read
 * for each index below n, and the matrix needs the hull of the values and the symmetric delay.
 */
#include "presolve/patterns/StatePatterns.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/SaturatedHelpers.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/patterns/AtPatterns.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternServices.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "presolve/patterns/TableMatchers.h"

namespace vorlan {

namespace state_patterns {

// The largest number of state values a transition matrix is built for.
inline constexpr std::int64_t kMaxStateValues = std::int64_t{1} << 12;

template <PatternClass X>
PAndPattern captured(const X& x, std::uint32_t slot) {
  return PAndPattern(x, PSubMatchFilter(slot));
}

// The at patterns take their parts as shared pointers, so the pattern is copied to the heap and
// does not depend on the lifetime of the caller's local.
template <PatternClass X>
PPatternPtr shared(const X& x) {
  return std::make_shared<const X>(x);
}

template <PatternClass... Xs>
PAndPattern kindOf(const PTypePattern& k, const Xs&... xs) {
  return PAndPattern(k, PChildrenPattern(xs...));
}

PAndPattern rangeOf(const PAndPattern& lo, const PAndPattern& hi) { return kindOf(typeRange, lo, hi); }

PPatternPtr constantLeaves() { return shared(typeIntConstant); }

bool isIntSubValue(PNode node) noexcept {
  return node.subValueType() == subvalue::kBool || node.subValueType() == subvalue::kInt;
}

// The stored value is a double; saturating keeps a huge one from wrapping in the conversion.
std::int64_t valueOf(PNode node) noexcept { return toInt64Saturated(node.value()); }

bool isConstantNode(PNode node) noexcept { return node.type() == kind::kConstant && isIntSubValue(node); }

// Sentinels rather than numbers: ordinary arithmetic on one of them would yield a value that looks
// valid, so callers test for them first.
bool isSpecial(std::int64_t v) noexcept {
  return v == kIntUndefined || v == kIntPlusInfinity || v == kIntMinusInfinity;
}

bool isStrict(PNode node) noexcept {
  const NodeKind k = node.type();
  return k == kind::kGt || k == kind::kLt || k == kind::kDoubleGt || k == kind::kDoubleLt;
}

// The kinds whose stored value is the bound of a range end that depends on
// the outer argument.
bool holdsStoredValue(PNode node) noexcept {
  switch (node.type()) {
    case kind::kConstant:
    case kind::kMax:
    case kind::kMin:
    case kind::kProduct:
    case kind::kScalarMax:
    case kind::kScalarMin:
    case kind::kScalarSum:
    case kind::kSum:
    case kind::kXor:
      return true;
    default:
      return false;
  }
}

// The constant part of a sum around a value, the value of a constant, 0
// for anything else.
std::int64_t constantPartOf(PNode node) noexcept {
  if (node.isEmpty()) return 0;
  const NodeKind k = node.type();
  if (k == kind::kConstant || k == kind::kSum || k == kind::kScalarSum) return valueOf(node);
  return 0;
}

// The operand of a two-operand comparison that is not `side`.
PNode otherOperand(PNode comparison, PNode side) noexcept {
  if (comparison.isEmpty() || comparison.operandCount() != 2) return {};
  if (comparison.operand(0) == side) return comparison.operand(1);
  return comparison.operand(0);
}

// The inner range's first operand lets j start at i + 1 at the latest.
bool acceptableInnerStart(PNode lo) noexcept {
  if (isConstantNode(lo)) return intConstantValue(lo) == 0;
  if (!holdsStoredValue(lo)) return true;
  const double v = lo.value();
  if (std::isnan(v)) return true;
  // The start i + 1 has the stored value 1 and still meets each pair i < j. With i + 2 the pair of
  // i and i + 1 would never be visited, so a value of 2 is refused.
  return v <= 1.0;
}

// The inner range's second operand lets j run to n, or to i plus a
// non-negative constant.
bool acceptableInnerEnd(PNode hi, std::uint32_t n) noexcept {
  if (isConstantNode(hi)) return intConstantValue(hi) == static_cast<std::int64_t>(n);
  // A bare i as the end has no stored value and passes: with j below i, each pair is met from its
  // larger index. An end of i - 1 stores -1 and fails below, since it would skip j = i - 1.
  if (!holdsStoredValue(hi)) return true;
  const double v = hi.value();
  return !std::isnan(v) && v >= 0.0;
}

}  // namespace state_patterns

StateDomainPatterns makeStateDomainPatterns() {
  using namespace state_patterns;
  StateDomainPatterns p;
  p.collection = captured(typeListOrSet, state_slot::kCollection);
  const PAndPattern c(typeIntConstant);
  p.outerDomain = captured(POrPattern(p.collection, rangeOf(c, c)), state_slot::kOuterDomain);
  p.outerArg = captured(typeIntFunArg, state_slot::kOuterArg);
  const PAndPattern argOrSum(POrPattern(p.outerArg, sum1(p.outerArg)));
  // Besides the collection and the full range, the inner domain may be a triangle with the outer
  // argument, bare or in a one-operand sum, at one end. The pattern accepts any constants;
  // decodeStateDomainMatch checks that the ranges really cover all pairs.
  p.innerDomain = captured(POrPattern(p.collection, rangeOf(c, c), rangeOf(argOrSum, c), rangeOf(c, argOrSum)),
                           state_slot::kInnerDomain);
  p.innerArg = captured(typeIntFunArg, state_slot::kInnerArg);
  return p;
}

StateIntervalPatterns makeStateIntervalPatterns(const StateDomainPatterns& domain) {
  using namespace state_patterns;
  const auto element = [](const PAndPattern& arg, std::uint32_t slot) {
    // The argument pattern is the single index and brings its own capture along, so a match ties
    // the interval array to the argument that selects from it.
    const AtPattern at(shared(typeAnyIntervalArray), nullptr, constantLeaves(), {shared(arg)});
    return captured(PAndPattern(PTrueFilter(), at), slot);
  };
  return {element(domain.outerArg, state_slot::kOuterInterval), element(domain.innerArg, state_slot::kInnerInterval)};
}

POrPattern makeStateValuePattern(const PAndPattern& index, std::uint32_t p, std::uint32_t q) {
  using namespace state_patterns;
  // The slot that gets bound records how the state is stored: p for an element of a constant
  // table, q for an element of an array of expressions. decodeStateValueMatch relies on this to
  // choose its reader, so p and q must differ.
  const AtDeepPattern constant(shared(typeIntConstOrCompactArray), constantLeaves(), shared(index));
  const AtDeepPattern expression(shared(typeIntArray), constantLeaves(), shared(index));
  return POrPattern(captured(trueFilteredAtDeep(constant), p), captured(trueFilteredAtDeep(expression), q));
}

TransitionLookupPatterns makeTransitionLookupPatterns(const POrPattern& outerValue, const POrPattern& innerValue) {
  using namespace state_patterns;
  const auto lookup = [](const POrPattern& x, const POrPattern& y, std::uint32_t slot) {
    const AtPattern at(shared(typeIntConstOrCompactArray), nullptr, constantLeaves(), {shared(x), shared(y)});
    return captured(PAndPattern(PTrueFilter(), at), slot);
  };
  // The backward lookup swaps the two indexes, giving table[inner][outer] against
  // table[outer][inner]. decodeTransitionMatrixMatch depends on this order when it compares the
  // two directions.
  return {lookup(outerValue, innerValue, state_slot::kForward), lookup(innerValue, outerValue, state_slot::kBackward)};
}

PAndPattern makeDelayedPrecedencePattern(const PAndPattern& first, const PAndPattern& second, const PAndPattern& x,
                                         std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  using namespace state_patterns;
  const PAndPattern e = kindOf(typeEnd, first);
  const PAndPattern st = kindOf(typeStart, second);
  // Slot a holds the end of the first interval in a sum, alone or together with x; the sum's
  // constant part is the delay.
  const PAndPattern ea = captured(POrPattern(sum1(e), PAndPattern(typeIntSum, PUnorderedChildrenPattern(e, x))), a);
  // Slot b holds start minus end, whose constant part counts towards the gap already and is
  // therefore subtracted by precedenceDelayOf.
  const PAndPattern db =
      captured(PAndPattern(typeIntScalarSum, PUnorderedChildrenWithCoeffsPattern<double>({1.0, -1.0}, st, e)), b);
  // Slot c holds end minus start, which is compared only with an integer constant in the
  // alternatives below, never with x.
  const PAndPattern dc =
      captured(PAndPattern(typeIntScalarSum, PUnorderedChildrenWithCoeffsPattern<double>({1.0, -1.0}, e, st)), c);
  const PAndPattern xc(intConstantOr(x, sum1(x)));
  const PAndPattern greater(
      POrPattern(PAndPattern(kindPattern({kind::kGt, kind::kDoubleGt}), PChildrenPattern(db, xc)),
                 PAndPattern(kindPattern({kind::kLt, kind::kDoubleLt}), PChildrenPattern(xc, db))));
  const POrPattern alternatives(kindOf(typeBefore, first, second), eitherOrientationPattern11(e, st),
                                eitherOrientationPattern11(ea, st), eitherOrientationPattern12(e, st),
                                eitherOrientationPattern12(ea, st), eitherOrientationPattern8(db, xc), greater,
                                eitherOrientationIntConstPattern11(dc), eitherOrientationIntConstPattern12(dc));
  // Slot d keeps the whole comparison: precedenceDelayOf needs it for strictness and to find the
  // side opposite b or c.
  return captured(PAndPattern(PTrueFilter(), alternatives), d);
}

StateDomain decodeStateDomainMatch(const PMatcherContext& match) {
  using namespace state_patterns;
  const PNode s1 = match.capture(state_slot::kCollection);
  const PNode s2 = match.capture(state_slot::kOuterDomain);
  const PNode s3 = match.capture(state_slot::kOuterArg);
  const PNode s4 = match.capture(state_slot::kInnerDomain);
  const PNode s5 = match.capture(state_slot::kInnerArg);
  // The collection slot is left out of this test because it stays empty when both domains are
  // ranges.
  if (s2.isEmpty() || s3.isEmpty() || s4.isEmpty() || s5.isEmpty()) return {};
  std::uint32_t n = 0;
  if (!s1.isEmpty()) {
    // Both loops must run over the same collection; a collection paired with a range is refused
    // here too.
    if (s2 != s1 || s4 != s1) return {};
    const auto* size = dynamic_cast<const DomainSizeDataSet*>(s1.dataSet());
    if (size == nullptr || size->domainSize < 0 || size->domainSize > INT32_MAX) return {};
    n = static_cast<std::uint32_t>(size->domainSize);
  } else {
    if (s2.type() != kind::kRange || s2.operandCount() != 2 || s4.type() != kind::kRange || s4.operandCount() != 2)
      return {};
    if (intConstantValue(s2.operand(0)) != 0) return {};
    const std::int64_t count = intConstantValue(s2.operand(1));
    if (count < 0 || count > INT32_MAX) return {};
    n = static_cast<std::uint32_t>(count);
    const PNode lo = s4.operand(0);
    const PNode hi = s4.operand(1);
    // At least one inner end must be constant. For an outer range(0, 5), the inner ranges (0, 5),
    // (i + 1, 5) and (0, i) pass, while (i + 2, 5) and (0, 4) fail.
    if (!isConstantNode(lo) && !isConstantNode(hi)) return {};
    if (!acceptableInnerStart(lo) || !acceptableInnerEnd(hi, n)) return {};
  }
  return {s1, s3, s5, !s1.isEmpty(), n, true};
}

StateIntervals decodeStateIntervalsMatch(const PMatcherContext& match, const StateDomain& domain) {
  if (!domain.valid) return {};
  const auto collect = [&domain](PNode indexing, PNode arg) -> std::optional<std::vector<PNode>> {
    if (indexing.isEmpty()) return std::nullopt;
    // The argument is the only wanted index, so any other index operand has to be an integer
    // constant. Running it over [0, n) lists the interval of each index in order.
    const OrderedChildrenMatch reader(indexing, {arg}, intConstantValue);
    const IndexRange range[1] = {{arg, 0, static_cast<std::int64_t>(domain.size)}};
    return reader.collect(range);
  };
  std::optional<std::vector<PNode>> outer = collect(match.capture(state_slot::kOuterInterval), domain.outerArg);
  std::optional<std::vector<PNode>> inner = collect(match.capture(state_slot::kInnerInterval), domain.innerArg);
  // Position i in either list stands for index i, so both must have exactly n entries; n = 0
  // leaves both empty.
  if (!outer || !inner || outer->size() != domain.size || inner->size() != domain.size) return {};
  return {std::move(*outer), std::move(*inner), true};
}

StateValues decodeStateValueMatch(const PMatcherContext& match, const StateDomain& domain) {
  using namespace state_patterns;
  if (!domain.valid) return {};
  // Outer and inner state must be stored the same way; a constant table on one side and
  // expressions on the other give an invalid result.
  const bool c18 = match.isBound(state_slot::kOuterConstState);
  const bool c19 = match.isBound(state_slot::kOuterExprState);
  const bool c20 = match.isBound(state_slot::kInnerConstState);
  const bool c21 = match.isBound(state_slot::kInnerExprState);
  StateValues result;
  if (c18 && c20 && !c19 && !c21) {
    result.constant = true;
  } else if (c19 && c21 && !c18) {
    result.constant = false;
  } else {
    return {};
  }
  result.outer = match.capture(result.constant ? state_slot::kOuterConstState : state_slot::kOuterExprState);
  result.inner = match.capture(result.constant ? state_slot::kInnerConstState : state_slot::kInnerExprState);
  const std::int64_t n = domain.size;
  // Widens [lo, hi] to take in another interval. An empty interval is ignored, and a stored lo
  // above hi counts as empty and is replaced, not widened.
  const auto hull = [&result](std::int64_t lo, std::int64_t hi) {
    if (lo > hi) return;
    if (result.lo > result.hi) {
      result.lo = lo;
      result.hi = hi;
    } else {
      result.lo = std::min(result.lo, lo);
      result.hi = std::max(result.hi, hi);
    }
  };
  if (result.constant) {
    const AtSumMatch<std::int64_t> p(result.outer, {TermRange{domain.outerArg, 0, n}}, intConstantValue, nullptr);
    if (!p.valid()) return {};
    const AtSumMatch<std::int64_t> q(result.inner, {TermRange{domain.innerArg, 0, n}}, intConstantValue, nullptr);
    if (!q.valid()) return {};
    for (std::int64_t i = 0; i < n; ++i) {
      const std::int64_t at[1] = {i};
      const std::int64_t v = p.evaluate(at);
      // Outer and inner must give index i the same state, since a single list serves both roles. A
      // sentinel is refused because the values later bound the matrix indexes.
      if (v != q.evaluate(at) || isSpecial(v)) return {};
      result.values.push_back(v);
      hull(v, v);
    }
  } else {
    const AtSumMatch<PNode> p(result.outer, {TermRange{domain.outerArg, 0, n}}, intConstantValue, identityNode);
    const AtSumMatch<PNode> q(result.inner, {TermRange{domain.innerArg, 0, n}}, intConstantValue, identityNode);
    if (!p.valid() || !q.valid()) return {};
    for (std::int64_t i = 0; i < n; ++i) {
      const std::int64_t at[1] = {i};
      const PNode v = p.evaluate(at);
      // Expressions are compared as nodes, not by their bounds: two different nodes with equal
      // bounds may still take different values.
      if (v.isEmpty() || v != q.evaluate(at)) return {};
      const Int64Interval b = toIntInterval(v.getBounds());
      // The hull sizes the matrix, so an expression unbounded on either side cannot be used.
      if (b.lo == kIntMinusInfinity || b.lo == kIntPlusInfinity || b.hi == kIntMinusInfinity ||
          b.hi == kIntPlusInfinity)
        return {};
      result.nodes.push_back(v);
      hull(b.lo, b.hi);
    }
  }
  result.valid = true;
  return result;
}

// Gives the constant k in start >= end + k, or start >= end + x + k when a transition x takes
// part. A strict comparison of integers adds 1. With end - start + 5 <= 2 in slot c, k is 5 - 2 =
// 3; with start - end + 2 > x + 5 in slot b, it is 5 - 2 + 1 = 4. A plain before sets none of a, b
// and c and gives 0.
std::int64_t precedenceDelayOf(PNode a, PNode b, PNode c, PNode d) {
  using namespace state_patterns;
  if (d.isEmpty()) return 0;
  const std::int64_t strict = isStrict(d) ? 1 : 0;
  std::int64_t v = 0;
  if (!a.isEmpty()) {
    v = valueOf(a);
  } else if (!c.isEmpty()) {
    v = subIntValues(valueOf(c), valueOf(otherOperand(d, c)));
  } else if (!b.isEmpty()) {
    // The other side is a constant, the transition itself (0) or the
    // transition in a one-operand sum (its constant part).
    v = subIntValues(constantPartOf(otherOperand(d, b)), valueOf(b));
  }
  // Adding 1 to a sentinel would turn it into an ordinary number, so it is passed on as it is.
  return isSpecial(v) ? v : v + strict;
}

std::optional<std::int64_t> decodeSymmetricDelayMatch(const PMatcherContext& match) {
  // Expects the four slots of one precedence to be consecutive, in the order a, b, c, d of
  // makeDelayedPrecedencePattern.
  const auto delayFrom = [&match](std::uint32_t first) {
    return precedenceDelayOf(match.capture(first), match.capture(first + 1), match.capture(first + 2),
                             match.capture(first + 3));
  };
  const std::int64_t d1 = delayFrom(state_slot::kForwardPrecedence);
  const std::int64_t d2 = delayFrom(state_slot::kBackwardPrecedence);
  // One matrix has to serve both directions, so unequal delays are refused. Two equal undefined
  // delays get through here and are stopped by decodeTransitionMatrixMatch.
  if (d1 != d2) return std::nullopt;
  return d1;
}

StateTransitionMatrix decodeTransitionMatrixMatch(const PMatcherContext& match, const StateValues& values,
                                                  std::int64_t delay) {
  using namespace state_patterns;
  if (!values.valid || delay == kIntUndefined) return {};
  const std::int64_t lo = values.lo;
  const std::int64_t hi = values.hi;
  const PNode f = match.capture(state_slot::kForward);
  const PNode b = match.capture(state_slot::kBackward);
  StateTransitionMatrix result;
  // Without a lookup the delay is the same for all states, and one row is enough. For delay 5 and
  // hi = 3, the matrix is the single entry 5 and remap sends states 0 to 3 to row 0. A zero delay
  // needs no remap, so the states' range is not checked then.
  if (f.isEmpty()) {
    if (!b.isEmpty() || delay < 0) return {};
    result.matrix = ConstantMatrix(1);
    if (delay != 0) {
      if (lo < 0 || hi >= kMaxStateValues) return {};
      result.matrix.rows[0][0] = delay;
      result.matrix.remap.assign(hi < 0 ? 0 : static_cast<std::size_t>(hi + 1), 0u);
    }
    result.matrix.computeHash();
    result.valid = true;
    return result;
  }
  // State values index rows and columns directly, hence no negative ones. The upper limit matters
  // because the matrix has (hi + 1) squared entries.
  if (b.isEmpty() || lo < 0 || lo > hi || hi >= kMaxStateValues) return {};
  const auto side = static_cast<std::size_t>(hi + 1);
  result.matrix = ConstantMatrix(side);
  // The entries of one direction, checked against `expected` when given.
  const auto read = [&](PNode lookup, PNode first, PNode second, const ConstantMatrix* expected) {
    SumTermsMatch<std::int64_t> reader(lookup, {first, second}, intConstantValue);
    if (!reader.valid()) return false;
    std::vector<std::int64_t> found;
    for (std::int64_t i = lo; i <= hi; ++i) {
      // Fixes the first state to i and runs the second over [lo, hi], so found[j - lo] is the
      // entry for j. With lo = 1 and hi = 3, three values are expected and state 2 sits at
      // found[1].
      const TermRange ranges[2] = {{first, i, i + 1}, {second, lo, hi + 1}};
      if (!reader.match(ranges, false, found) || static_cast<std::int64_t>(found.size()) != hi - lo + 1) return false;
      for (std::int64_t j = lo; j <= hi; ++j) {
        // The diagonal is neither written nor compared, so an undefined or negative entry there
        // does not spoil the match.
        if (j == i) continue;
        const std::int64_t t = found[static_cast<std::size_t>(j - lo)];
        if (t == kIntUndefined) return false;
        // Only the total must be non-negative: delay -1 with a table entry of 4 gives 3, while
        // with an entry of 0 it is refused.
        const std::int64_t v = addIntValues(delay, t);
        if (v < 0 || v == kIntUndefined) return false;
        const auto ui = static_cast<std::size_t>(i);
        const auto uj = static_cast<std::size_t>(j);
        if (expected == nullptr) {
          result.matrix.rows[ui][uj] = v;
        } else if (expected->rows[ui][uj] != v) {
          return false;
        }
      }
    }
    return true;
  };
  // The forward pass fills the matrix and the backward pass only compares with it, which is why
  // the hash can be taken in between. Both passes put the first state of their lookup in the row,
  // so entry [i][j] has to agree whichever interval comes first.
  if (!read(f, values.outer, values.inner, nullptr)) return {};
  result.matrix.computeHash();
  if (!read(b, values.inner, values.outer, &result.matrix)) return {};
  result.valid = true;
  return result;
}

}  // namespace vorlan
