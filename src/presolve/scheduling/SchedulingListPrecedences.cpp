// Lists used as sequences: for every position i along a small list L,
//   end(L[i]) (+ gap) (+ transition[L[i]][L[i + 1]]) <= start(L[i + 1])
// written as a fun_and over a range of a function of i, the end being an
// end array, a start plus a duration array, or a start or end plus a
// constant. Each list becomes a sequence collection (kind 0) with one
// entry per value: its task, duration and row of transition times.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/IndexExpressions.h"
#include "presolve/patterns/AtPatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/scheduling/SchedulingDetection.h"
#include "presolve/scheduling/SchedulingPatterns.h"

namespace vorlan {
namespace list_precedences_detail {

namespace sp = scheduling_patterns;

// Capture slots shared by rootPattern and the callback in detectListPrecedences. Some are filled
// only by one alternative of the pattern, so the matching fields may be empty nodes.
inline constexpr std::uint32_t kList = 1;
inline constexpr std::uint32_t kRangeStart = 2;
inline constexpr std::uint32_t kRangeEnd = 3;
inline constexpr std::uint32_t kArgument = 4;
inline constexpr std::uint32_t kFirstElement = 5;
inline constexpr std::uint32_t kFirstPosition = 6;
inline constexpr std::uint32_t kNextElement = 7;
inline constexpr std::uint32_t kNextPosition = 8;
inline constexpr std::uint32_t kComparison = 9;
inline constexpr std::uint32_t kFirstStart = 10;
inline constexpr std::uint32_t kFirstDuration = 11;
inline constexpr std::uint32_t kFirstEnd = 12;
inline constexpr std::uint32_t kNextStart = 13;
inline constexpr std::uint32_t kFirstEndPlus = 14;
inline constexpr std::uint32_t kTransition = 15;
inline constexpr std::uint32_t kTransitionFirst = 16;
inline constexpr std::uint32_t kTransitionNext = 17;

// The nodes come from the captures; validate fills the rest. The vectors are indexed by list
// value, 0 to domainSize - 1, and not by position in the list: starts[v] is the start used when
// the list holds v. The gap is the part of the delay common to all pairs.
struct ListPrecedenceMatch {
  PNode root;
  PNode list;
  PNode rangeStart;
  PNode rangeEnd;
  PNode firstPosition;
  PNode firstElement;
  PNode nextPosition;
  PNode nextElement;
  PNode comparison;
  PNode firstStart;
  PNode firstDuration;
  PNode firstEnd;
  PNode firstEndPlus;
  PNode nextStart;
  PNode transition;
  PNode transitionFirstIndex;
  PNode transitionNextIndex;
  std::vector<PNode> starts;
  std::vector<PNode> secondNodes;
  std::vector<std::int64_t> durations;
  std::vector<std::vector<std::int64_t>> transitionMatrix;
  std::int64_t gap = 0;
  std::uint32_t domainSize = 0;
  std::vector<PNode> ends;
  std::vector<std::int64_t> rawDurations;
};

// Tells an end read from an array apart from an end written as a sum, since both are captured in
// kFirstEnd.
bool isIntAt(PNode n) { return !n.isEmpty() && n.type() == kind::kAt && n.subValueType() != subvalue::kFloat; }

bool isDecision(PNode n) {
  return n.type() == kind::kBoolean || n.type() == kind::kInteger || n.type() == kind::kFloat;
}

// An integer sum whose single operand matches p.
template <PatternClass P>
PAndPattern singleOperandSum(const P& p) {
  return PAndPattern(sp::integerKinds({kind::kSum}), PChildrenPattern(p));
}

PAndPattern rootPattern(std::uint32_t maxCollectionSize) {
  // The size limit is applied while matching, before any work is done per list value.
  const PAndPattern list = sp::captured(
      PAndPattern(sp::kinds({kind::kList}),
                  PLambdaPatternWithoutMatcher([maxCollectionSize](PNode n) { return isSmallList(n, maxCollectionSize); })),
      kList);
  const PAndPattern start = sp::captured(sp::intConstant(), kRangeStart);
  const PAndPattern count = sp::node(kind::kCount, list);
  // The range may end at a constant, at count(L), or at count(L) plus a constant such as -1.
  // checkRangeAndPositions handles the constant separately from the other two.
  const PAndPattern end = sp::captured(POrPattern(sp::intConstant(), count, singleOperandSum(count)), kRangeEnd);
  const PAndPattern arg = sp::captured(sp::integerKinds({kind::kFunArg}), kArgument);
  // Both positions use the same shape, i or i plus a constant. The pattern does not require them
  // to be adjacent; checkRangeAndPositions does.
  const PAndPattern p1 = sp::captured(POrPattern(arg, singleOperandSum(arg)), kFirstPosition);
  const PAndPattern a = sp::captured(PAndPattern(sp::integerKinds({kind::kAt}), PChildrenPattern(list, p1)), kFirstElement);
  const PAndPattern p2 = sp::captured(POrPattern(arg, singleOperandSum(arg)), kNextPosition);
  const PAndPattern b = sp::captured(PAndPattern(sp::integerKinds({kind::kAt}), PChildrenPattern(list, p2)), kNextElement);
  const PPatternPtr g = copyPattern(freeIndexTermPattern());
  const PPatternPtr table = copyPattern(sp::integerKinds({kind::kConstArray, kind::kArray}));
  // Lets the element pass through a table first, so an access indexed by type[L[i]] is accepted as
  // well as one indexed by L[i].
  const IndexedAccessPattern ma(nullptr, g, {copyPattern(a)}, table);
  const IndexedAccessPattern mb(nullptr, g, {copyPattern(b)}, table);
  const PPatternPtr fa = copyPattern(POrPattern(std::vector<PPatternPtr>{g, copyPattern(ma)}));
  const PPatternPtr fb = copyPattern(POrPattern(std::vector<PPatternPtr>{g, copyPattern(mb)}));
  const PPatternPtr h = copyPattern(indexDecisionPattern());
  // Durations and transition times must be constants, either from a table or written directly,
  // because they are later evaluated for each list value.
  const PPatternPtr entry = copyPattern(POrPattern(constantTableEntryPattern(), sp::intConstant()));
  const PPatternPtr n = copyPattern(indexTermPattern());
  const PAndPattern st1 = sp::captured(IndexedAccessPattern(h, fa, {copyPattern(a)}), kFirstStart);
  const PAndPattern du1 = sp::captured(IndexedAccessPattern(entry, fa, {copyPattern(a)}), kFirstDuration);
  const PAndPattern en1 = sp::captured(IndexedAccessPattern(n, fa, {copyPattern(a)}), kFirstEnd);
  const PPatternPtr ta = copyPattern(sp::captured(POrPattern(a, ma), kTransitionFirst));
  const PPatternPtr tb = copyPattern(sp::captured(POrPattern(b, mb), kTransitionNext));
  const PAndPattern tr = sp::captured(IndexedAccessPattern(entry, g, {ta, tb}), kTransition);
  // Three forms of the earlier side: an end alone; start + duration with an optional transition,
  // captured as kFirstEnd; or a sum around an end, captured as kFirstEndPlus. In the second form
  // kFirstStart and kFirstDuration are set too, and validate chooses its path from what was
  // captured.
  const POrPattern lhs(
      en1,
      sp::captured(PAndPattern(sp::integerKinds({kind::kSum}),
                               POrPattern(PUnorderedChildrenPattern(st1, du1), PUnorderedChildrenPattern(st1, du1, tr))),
                   kFirstEnd),
      sp::captured(PAndPattern(sp::integerKinds({kind::kSum}), POrPattern(PChildrenPattern(en1), PUnorderedChildrenPattern(en1, tr))),
                   kFirstEndPlus));
  const PAndPattern st2 = sp::captured(IndexedAccessPattern(h, fb, {copyPattern(b)}), kNextStart);
  // Whichever way the comparison is written, lhs is the earlier side and st2 the later one.
  const PAndPattern prec = sp::captured(POrPattern(sp::nodeOf({kind::kLeq, kind::kLt}, lhs, st2),
                                                   sp::nodeOf({kind::kGeq, kind::kGt}, st2, lhs)),
                                        kComparison);
  const PAndPattern fn(sp::integerKinds({kind::kFunction}), PChildrenPattern(arg, prec));
  const PAndPattern root = sp::node(kind::kFunAnd, sp::node(kind::kRange, start, end), fn);
  return PAndPattern(sp::holds(root));
}

// The constant part of a position: 0 for the argument itself.
std::int64_t positionOffset(PNode p) { return p.type() == kind::kSum ? p.getIntValue() : 0; }

// Makes sure that the quantifier visits each adjacent pair of the list, from the first to the
// last.
bool checkRangeAndPositions(const ListPrecedenceMatch& m) {
  const std::int64_t s = m.rangeStart.getIntValue();
  const PNode z = m.rangeEnd;
  if (z.type() == kind::kConstant) {
    // A constant range end can only fit a list whose size is fixed.
    const std::optional<DoubleInterval> size = sp::collectionSizeRange(m.list);
    if (!size || size->lo != size->hi) return false;
    // A list of size m has m - 1 adjacent pairs. With L[i], L[i + 1] and a range from 0 to an
    // exclusive 4, the size must be 4 - 0 + 1 = 5. Using doubles avoids integer overflow in the
    // subtraction.
    if (size->lo != double(z.getIntValue()) - double(s) + 1) return false;
  } else {
    const std::int64_t k = z.type() == kind::kCount ? 0 : z.getIntValue();
    // With an end of count + k, the start must be k + 1: a range from 0 to count - 1 suits L[i],
    // L[i + 1], and one from 1 to count suits L[i - 1], L[i].
    if (s != addInt64Saturated(k, 1)) return false;
  }
  const std::int64_t o1 = positionOffset(m.firstPosition);
  const std::int64_t o2 = positionOffset(m.nextPosition);
  // The second position is one past the first, and the first one begins at 0, so no leading pair
  // is skipped.
  return subIntValues(o2, o1) == 1 && addIntValues(s, o1) == 0;
}

// Checks the index operands of an access, which follow the array in operand 0. Each must be the
// list element itself or resolvable for the n list values. An empty access passes, because parts
// such as the duration are optional.
bool indexOperandsResolvable(PNode access, PNode list, PNode anchor, std::int64_t n) {
  if (access.isEmpty()) return true;
  for (std::uint32_t j = 1; j < access.operandCount(); ++j) {
    const PNode x = access.operand(j);
    if (!(x == anchor) && !isResolvableIndex(x, list, anchor, n)) return false;
  }
  return true;
}

// Whether x is `anchor` or an integer lookup into a constant table whose
// index terms hold `anchor`.
bool holdsAnchor(PNode x, PNode anchor) {
  if (x == anchor) return true;
  // The search goes down only through table lookups that may be looked through; another expression
  // ends it, even if the element occurs deeper inside.
  if (!isLookedThroughLookup(x)) return false;
  for (std::uint32_t j = 1; j < x.operandCount(); ++j)
    if (holdsAnchor(x.operand(j), anchor)) return true;
  return false;
}

// The index operand of the transition access that the element `anchor`
// selects: the captured term when it is an operand, else the table lookup
// holding the element (a lookup such as type[L[i]] is matched through to
// L[i] itself).
PNode transitionIndex(PNode transition, PNode captured, PNode anchor) {
  // An exact operand wins; only when there is none does the second loop search inside the lookups.
  for (std::uint32_t j = 1; j < transition.operandCount(); ++j)
    if (transition.operand(j) == captured) return captured;
  for (std::uint32_t j = 1; j < transition.operandCount(); ++j)
    if (holdsAnchor(transition.operand(j), anchor)) return transition.operand(j);
  // The empty node tells readTransitionMatrix that no index depends on the element, and the match
  // is dropped.
  return PNode{};
}

// The value each list value gives the transition index, and the range
// [lo, hi) those values span.
bool positionMap(PNode index, PNode element, PNode list, std::int64_t n, std::vector<std::int64_t>& map,
                 std::int64_t& lo, std::int64_t& hi) {
  // The element indexes the table directly, so each value maps to itself: n = 3 gives 0, 1, 2 and
  // the range [0, 3).
  if (index == element) {
    map.resize(std::size_t(n));
    for (std::int64_t v = 0; v < n; ++v) map[std::size_t(v)] = v;
    lo = 0;
    hi = n;
    return true;
  }
  // Otherwise the lookup is evaluated for each list value. A type table with 4, 2, 4 gives that
  // map, with lo = 2 and hi = 5; repeated values are fine.
  const ArrayAccessReader reader(index, {element}, list);
  const std::optional<std::vector<std::int64_t>> values = reader.readRange(0, n);
  if (!values || values->empty()) return false;
  map = *values;
  const auto [mn, mx] = std::minmax_element(map.begin(), map.end());
  // A negative index leaves every table.
  if (*mn < 0 || *mx == std::numeric_limits<std::int64_t>::max()) return false;
  lo = *mn;
  // The upper end is exclusive. The test above excludes the largest int64, for which this addition
  // would overflow.
  hi = *mx + 1;
  return true;
}

// Fills transitionMatrix so that row v, column w holds the extra time when w directly follows v.
// The smallest entry is then moved into gap, so gap must have its other parts before this call.
bool readTransitionMatrix(ListPrecedenceMatch& m) {
  const std::int64_t n = m.domainSize;
  // One row per value exists even without a transition, as detectListPrecedences reads row k for
  // each entry; the rows are then empty.
  m.transitionMatrix.assign(std::size_t(n), {});
  if (m.transition.isEmpty()) return true;
  const PNode ta = transitionIndex(m.transition, m.transitionFirstIndex, m.firstElement);
  const PNode tb = transitionIndex(m.transition, m.transitionNextIndex, m.nextElement);
  // Two different index operands are needed, one for each element; a single operand cannot stand
  // for both the row and the column.
  if (ta.isEmpty() || tb.isEmpty() || ta == tb) return false;
  std::vector<std::int64_t> map1, map2;
  std::int64_t lo1 = 0, hi1 = 0, lo2 = 0, hi2 = 0;
  // Must come before positionMap, which fails on an empty set of values.
  if (n == 0) return true;
  if (!positionMap(ta, m.firstElement, m.list, n, map1, lo1, hi1)) return false;
  if (!positionMap(tb, m.nextElement, m.list, n, map2, lo2, hi2)) return false;
  const ArrayAccessReader reader(m.transition, {ta, tb}, m.list);
  std::int64_t smallest = std::numeric_limits<std::int64_t>::max();
  for (std::int64_t v = 0; v < n; ++v) {
    // An entry that does not evaluate to a constant leaves the row empty:
    // the transition time is unknown and the match is dropped.
    const std::optional<std::vector<std::int64_t>> row = reader.readRow(map1[std::size_t(v)], lo2, hi2);
    if (!row || row->empty()) return false;
    std::vector<std::int64_t>& out = m.transitionMatrix[std::size_t(v)];
    out.resize(std::size_t(n));
    for (std::int64_t w = 0; w < n; ++w) {
      // The row begins at lo2, so the mapped column is shifted: with lo2 = 2, a value w mapped to
      // 4 reads row position 2.
      const std::int64_t x = (*row)[std::size_t(map2[std::size_t(w)] - lo2)];
      // Infinite and undefined entries are refused before they can enter the minimum or the
      // subtraction below.
      if (x == kIntUndefined || numeric_detail::isInfinity(x)) return false;
      out[std::size_t(w)] = x;
      smallest = std::min(smallest, x);
    }
  }
  // With gap 0, rows {3, 5} and {4, 3} become {0, 2} and {1, 0} with gap 3. Each gap + entry total
  // is unchanged, and the smallest entry is 0. A negative minimum is moved in the same way.
  if (smallest != 0) {
    for (std::vector<std::int64_t>& row : m.transitionMatrix)
      for (std::int64_t& x : row) x = subIntValues(x, smallest);
    m.gap = addIntValues(m.gap, smallest);
  }
  return true;
}

// Checks a match and computes its data per list value. The steps depend on each other: domainSize
// is needed by readTransitionMatrix, starts by the end checks, and gap must be set before the
// matrix is normalised. A false result only makes the caller skip this match.
bool validate(ListPrecedenceMatch& m) {
  const std::optional<std::int64_t> size = SchedulingDetectionContext::domainSizeOf(m.list);
  if (!size || *size < 0) return false;
  m.domainSize = std::uint32_t(*size);
  const std::int64_t n = *size;
  if (!checkRangeAndPositions(m)) return false;
  // Selects between the two ways to describe the first task: by its end array, or by its start and
  // duration.
  const bool endAccess = isIntAt(m.firstEnd);
  if (endAccess) {
    if (!indexOperandsResolvable(m.firstEnd, m.list, m.firstElement, n)) return false;
  } else if (!indexOperandsResolvable(m.firstStart, m.list, m.firstElement, n) ||
             !indexOperandsResolvable(m.firstDuration, m.list, m.firstElement, n)) {
    return false;
  }
  if (!indexOperandsResolvable(m.nextStart, m.list, m.nextElement, n)) return false;
  if (endAccess) {
    std::optional<std::vector<PNode>> ends = unrollElementNodes(m.firstEnd, m.list, m.firstElement, n, false);
    if (!ends) return false;
    m.ends = std::move(*ends);
  }
  // Any value may stand in the second place, so the later side's access supplies the starts for
  // all n values, including those used for the earlier task.
  std::optional<std::vector<PNode>> starts = unrollElementNodes(m.nextStart, m.list, m.nextElement, n, true);
  if (!starts) return false;
  m.starts = std::move(*starts);
  if (endAccess) {
    for (std::int64_t k = 0; k < n; ++k) {
      const PNode e = m.ends[std::size_t(k)];
      // Each value's end is compared with the start of the same value, which is why starts had to
      // be unrolled first.
      if (!endNotBeforeStart(e, m.starts[std::size_t(k)])) return false;
      // Keeps the end node itself when it is a decision or an integer constant; other ends are
      // replaced by the start. detectListPrecedences passes this node to endNodeOf together with
      // the start.
      m.secondNodes.push_back(isDecision(e) || sp::isIntConstant(e) ? e : m.starts[std::size_t(k)]);
    }
  } else {
    // In the sum form no end nodes exist, so the starts read on the earlier side take their place.
    std::optional<std::vector<PNode>> second = unrollElementNodes(m.firstStart, m.list, m.firstElement, n, true);
    if (!second) return false;
    m.secondNodes = std::move(*second);
  }
  if (!m.firstDuration.isEmpty()) {
    std::optional<std::vector<std::int64_t>> raw = unrollConstantValues(m.firstDuration, m.list, m.firstElement, n);
    if (!raw) return false;
    m.rawDurations = std::move(*raw);
  } else {
    // With no duration expression, the length can only be derived from an end array, as end minus
    // start for each value.
    if (!endAccess) return false;
    for (std::int64_t k = 0; k < n; ++k) {
      const std::optional<std::int64_t> d = endMinusStart(m.ends[std::size_t(k)], m.starts[std::size_t(k)], m.list);
      if (!d || *d == kIntPlusInfinity || *d == kIntUndefined) return false;
      m.rawDurations.push_back(*d);
    }
  }
  // Applies to both sources of durations, as the values read from a table have not been checked
  // yet.
  for (const std::int64_t d : m.rawDurations)
    if (d < 0 || d == kIntPlusInfinity) return false;
  m.durations = m.rawDurations;
  const NodeKind c = m.comparison.type();
  // Over integers, end < start is end + 1 <= start, so a strict comparison adds a gap of 1.
  m.gap = (c == kind::kLt || c == kind::kGt) ? 1 : 0;
  // The constant of the outer sum is added to the gap: end + 3 < start gives 1 + 3 = 4. A smallest
  // transition of 2 would raise this to 6 in the call below.
  if (!m.firstEndPlus.isEmpty()) {
    const std::int64_t plus = m.firstEndPlus.getIntValue();
    if (plus == kIntUndefined || numeric_detail::isInfinity(plus)) return false;
    m.gap = addIntValues(m.gap, plus);
  }
  return readTransitionMatrix(m);
}

}  // namespace list_precedences_detail

bool detectListPrecedences(SchedulingDetectionContext& context) {
  namespace lp = list_precedences_detail;
  std::vector<lp::ListPrecedenceMatch> matches;
  {
    PMatcher matcher(*context.dag, context.typeCounts);
    // The callback only copies captures; validation waits until matching is finished.
    matcher.addRule(lp::rootPattern(context.maxCollectionSize), [&matches](const PMatcherContext& m) {
      lp::ListPrecedenceMatch match;
      match.root = m.root;
      match.list = m.capture(lp::kList);
      match.rangeStart = m.capture(lp::kRangeStart);
      match.rangeEnd = m.capture(lp::kRangeEnd);
      match.firstPosition = m.capture(lp::kFirstPosition);
      match.firstElement = m.capture(lp::kFirstElement);
      match.nextPosition = m.capture(lp::kNextPosition);
      match.nextElement = m.capture(lp::kNextElement);
      match.comparison = m.capture(lp::kComparison);
      match.firstStart = m.capture(lp::kFirstStart);
      match.firstDuration = m.capture(lp::kFirstDuration);
      match.firstEnd = m.capture(lp::kFirstEnd);
      match.firstEndPlus = m.capture(lp::kFirstEndPlus);
      match.nextStart = m.capture(lp::kNextStart);
      match.transition = m.capture(lp::kTransition);
      match.transitionFirstIndex = m.capture(lp::kTransitionFirst);
      match.transitionNextIndex = m.capture(lp::kTransitionNext);
      matches.push_back(std::move(match));
    });
    matcher.matchAll();
  }
  for (lp::ListPrecedenceMatch& m : matches) {
    // A match that fails validation is skipped, whereas the failures below end the whole detection
    // with false.
    if (!lp::validate(m)) continue;
    if (context.ownerOf(m.list).isEmpty()) return false;
    // The list must not have a collection yet, so a second valid match on the same list also ends
    // the detection.
    if (context.collectionIndexOf(m.list) != -1) return false;
    // The last argument is the index the new sequence structure will get from the push_back at the
    // end of this loop body.
    const int c = context.findOrAddCollection(m.list, kSequenceCollection, int(context.sequenceStructures.size()));
    const int g = int(context.collections[std::size_t(c)].group);
    const std::size_t n = m.starts.size();
    // A group that already has bindings is not extended. Its tasks must agree with this match,
    // value by value and in the same number.
    const bool known = !context.groups[std::size_t(g)].bindings.empty();
    if (known && context.groups[std::size_t(g)].bindings.size() != n) return false;
    for (std::size_t k = 0; k < n; ++k) {
      const PNode e = SchedulingDetectionContext::endNodeOf(m.starts[k], m.secondNodes[k]);
      if (known) {
        const DetectedTask& task =
            context.tasks[std::size_t(context.bindings[std::size_t(context.groups[std::size_t(g)].bindings[k])].task)];
        // Both start and end must be the same node or an equal constant; otherwise value k would
        // stand for two different tasks.
        if (!sameNodeOrEqualConstant(task.start, m.starts[k]) || !sameNodeOrEqualConstant(task.end, e)) return false;
        continue;
      }
      const int t = context.findOrAddTaskOfPair(m.starts[k], e);
      if (t == -1) return false;
      // The binding's position is the list value k, which keeps the group in the same order as
      // durations and transitionMatrix.
      const int binding = context.findOrAddBinding(g, t, int(k));
      context.groups[std::size_t(g)].bindings.push_back(binding);
    }
    SequenceStructure s;
    s.collection = std::uint32_t(c);
    s.gap = m.gap;
    s.root = m.root;
    // In both cases the group now has n bindings, so index k below picks the binding, duration and
    // transition row of the same list value.
    const std::vector<int>& bindings = context.groups[std::size_t(g)].bindings;
    for (std::size_t k = 0; k < bindings.size(); ++k)
      s.entries.push_back({bindings[k], m.durations[k], m.transitionMatrix[k]});
    context.sequenceStructures.push_back(std::move(s));
  }
  return true;
}

}  // namespace vorlan
