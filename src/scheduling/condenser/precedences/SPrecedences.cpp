// Precedences between time points: the node, the relation pattern, the
// delay rule and the two passes that read precedences off difference nodes
// and off comparisons.
#include "scheduling/condenser/precedences/SPrecedences.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "core/NumericHelpers.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "scheduling/condenser/bounds/SBoundPatterns.h"
#include "scheduling/condenser/sequences/SHoldPatterns.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace precedences {

// A value of the saturated encoding that is an ordinary integer.
bool isFiniteValue(std::int64_t v) noexcept {
  return v != kIntUndefined && v != kIntPlusInfinity && v != kIntMinusInfinity;
}

// The exact value of a combination of constant parts, nothing when one of
// them is not finite or the result leaves the finite values.
std::optional<std::int64_t> exactFinite(std::initializer_list<std::int64_t> added,
                                        std::initializer_list<std::int64_t> subtracted) noexcept {
  __int128 r = 0;
  for (const std::int64_t v : added) {
    if (!isFiniteValue(v)) return std::nullopt;
    r += v;
  }
  for (const std::int64_t v : subtracted) {
    if (!isFiniteValue(v)) return std::nullopt;
    r -= v;
  }
  if (r <= kIntMinusInfinity || r >= kIntPlusInfinity) return std::nullopt;
  return static_cast<std::int64_t>(r);
}

// r shifted by a finite k. Nothing when a finite end would leave the finite
// values: saturating it would turn a bound into an open end (or into a
// fixed infinite distance) and change what the range says.
// An undefined end, or an end at the wrong infinity (a lower end at plus
// infinity, an upper end at minus infinity), states no distance the node can
// carry, and is refused too.
std::optional<Int64Interval> shiftedExactly(Int64Interval r, std::int64_t k) {
  if (r.lo == kIntUndefined || r.hi == kIntUndefined) return std::nullopt;
  if (r.isEmpty()) return Int64Interval::empty();
  if (r.lo == kIntPlusInfinity || r.hi == kIntMinusInfinity) return std::nullopt;
  const auto shiftEnd = [k](std::int64_t v) -> std::optional<std::int64_t> {
    if (!isFiniteValue(v)) return v;
    return exactFinite({v, k}, {});
  };
  const std::optional<std::int64_t> lo = shiftEnd(r.lo);
  const std::optional<std::int64_t> hi = shiftEnd(r.hi);
  if (!lo || !hi) return std::nullopt;
  return Int64Interval{*lo, *hi};
}

// A constant operand of the comparison (or of its range) without a value: the
// comparison then states no distance at all.
bool hasUndefinedConstant(PNode comparison) noexcept {
  const auto undefined = [](PNode n) { return n.type() == kind::kConstant && std::isnan(n.value()); };
  for (std::uint32_t i = 0; i < comparison.operandCount(); ++i) {
    const PNode o = comparison.operand(i);
    if (undefined(o)) return true;
    if (o.type() == kind::kRange) {
      for (std::uint32_t j = 0; j < o.operandCount(); ++j)
        if (undefined(o.operand(j))) return true;
    }
  }
  return false;
}

// A start or end node over an interval matching `interval`, captured in `slot`.
PAndPattern timePointOf(const PAndPattern& interval, std::uint32_t slot) {
  return PAndPattern(kindPattern({kind::kStart, kind::kEnd}), PChildrenPattern(interval), PSubMatchFilter(slot));
}

// The point itself or a one-operand integer sum of it, captured in `slot`.
PAndPattern pointOrOffset(const PAndPattern& point, std::uint32_t slot) {
  return PAndPattern(maybeInSum1(point), PSubMatchFilter(slot));
}

}  // namespace precedences

// --- The node ---

CPNodePrecedenceCt::CPNodePrecedenceCt(const SCondenser& condenser, bool firstIsStart_, std::uint32_t first,
                                       bool secondIsStart_, std::uint32_t second, Int64Interval range)
    : firstInterval(first),
      secondInterval(second),
      flags(static_cast<std::uint8_t>((firstIsStart_ ? kFirstIsStart : 0) | (secondIsStart_ ? kSecondIsStart : 0))),
      delayRange(range) {
  for (const std::uint32_t v : {first, second}) {
    const PNode node = condenser.intervalVars.at(v).key.node;
    if (!node.isEmpty()) read.push_back(node);
  }
}

bool CPNodePrecedenceCt::build(SchedulingTranslator& translator) {
  const std::int64_t lo = delayRange.lo;
  const std::int64_t hi = delayRange.hi;
  if (lo == kIntMinusInfinity && hi == kIntPlusInfinity) return true;
  SModel& e = translator.model();
  SIntervalVar* a = translator.intervalVarOf(firstInterval);
  SIntervalVar* b = translator.intervalVarOf(secondInterval);
  SIntegerVar* x = firstIsStart() ? e.createIntervalStart(a) : e.createIntervalEnd(a);
  SIntegerVar* y = secondIsStart() ? e.createIntervalStart(b) : e.createIntervalEnd(b);
  const auto shifted = [&](std::int64_t c) { return c == 0 ? x : e.createPlusConstant(x, c); };
  if (lo == hi) {
    e.postEqual(shifted(lo), y);
    return true;
  }
  if (lo != kIntMinusInfinity) e.postLessOrEqual(shifted(lo), y);
  if (hi != kIntPlusInfinity) e.postLessOrEqual(y, shifted(hi));
  return true;
}

std::string CPNodePrecedenceCt::toString(const SCondenser& condenser) const {
  // A variable without a model node (the recognisers never make such a
  // node) prints "?".
  const auto point = [&condenser](bool isStart, std::uint32_t var) {
    const PNode node = var < condenser.intervalVars.size() ? condenser.intervalVars[var].key.node : PNode();
    const std::string index = node.isEmpty() ? "?" : "#" + std::to_string(node.index);
    return std::string(isStart ? "start(" : "end(") + index + ")";
  };
  std::string s = point(secondIsStart(), secondInterval) + " - " + point(firstIsStart(), firstInterval) + " ";
  if (delayRange.hi == kIntPlusInfinity) return s + ">= " + formatValue(delayRange.lo);
  if (delayRange.lo == kIntMinusInfinity) return s + "<= " + formatValue(delayRange.hi);
  return s + "in [" + formatRange(delayRange.lo, delayRange.hi) + "]";
}

// --- Patterns ---

bool PHasConstraintsPattern::match(const PNode& node, PMatcherContext&) const {
  return node.restrictionMarks() != 0 || node.keepMarks() != 0;
}

bool PHasConstraintsPattern::canOccur(const PDagTypeCounts&) const { return true; }

PAndPattern withHasConstraints(const PAndPattern& pattern) { return PAndPattern(pattern, PHasConstraintsPattern()); }

PAndPattern makeTimePointRelationPattern(const PAndPattern& p, const PAndPattern& q, std::uint32_t a, std::uint32_t b,
                                         std::uint32_t c, std::uint32_t d, std::uint32_t e, std::uint32_t f) {
  const PAndPattern t1 = precedences::timePointOf(p, a);
  const PAndPattern t2 = precedences::timePointOf(q, b);
  const PAndPattern sideA = precedences::pointOrOffset(t1, c);
  const PAndPattern sideB = precedences::pointOrOffset(t2, d);
  const PAndPattern difference(
      POrPattern(PAndPattern(typeIntScalarSum, PCoeffPattern<std::int64_t>({1, -1}), PChildrenPattern(sideB, sideA)),
                 PAndPattern(typeIntScalarSum, PCoeffPattern<std::int64_t>({-1, 1}), PChildrenPattern(sideA, sideB))),
      PSubMatchFilter(e));
  const POrPattern forms(typedWithChildren(typeBefore, p, q), eitherOrientationPattern11(sideA, sideB),
                         eitherOrientationPattern12(sideA, sideB), eitherOrderPattern7(sideA, sideB),
                         boundComparisonPattern(difference));
  return PAndPattern(forms, PSubMatchFilter(f));
}

std::int64_t constantPartOf(PNode node) noexcept {
  if (node.isEmpty()) return 0;
  const NodeKind k = node.type();
  const SubValueType s = node.subValueType();
  if ((k != kind::kSum && k != kind::kScalarSum) || (s != subvalue::kBool && s != subvalue::kInt)) return 0;
  return toInt64Saturated(node.value());
}

std::optional<TimePointRelation> timePointRelationRange(PNode t1, PNode t2, PNode a, PNode b, PNode d, PNode root) {
  TimePointRelation r;
  if (t1.isEmpty()) {
    r.firstIsStart = false;
    r.secondIsStart = true;
    r.range = {0, kIntPlusInfinity};
    return r;
  }
  r.firstIsStart = t1.type() == kind::kStart;
  r.secondIsStart = !t2.isEmpty() && t2.type() == kind::kStart;
  const std::optional<std::int64_t> k = precedences::exactFinite({constantPartOf(a)}, {constantPartOf(b)});
  if (!k) return std::nullopt;
  if (!d.isEmpty()) {
    if (precedences::hasUndefinedConstant(root)) return std::nullopt;
    // The comparison gives the range of its compared side without that
    // side's constant part: B - A when D itself is compared, D = B - A + c(D)
    // when a one-operand sum of D is.
    bool compared = false;
    for (std::uint32_t i = 0; i < root.operandCount(); ++i) compared = compared || root.operand(i) == d;
    const std::optional<std::int64_t> shift = compared ? k : precedences::exactFinite({*k}, {constantPartOf(d)});
    if (!shift) return std::nullopt;
    const std::optional<Int64Interval> shifted =
        precedences::shiftedExactly(comparisonBoundRange(root).range, *shift);
    if (!shifted) return std::nullopt;
    r.range = *shifted;
    return r;
  }
  const NodeKind rootKind = root.type();
  if (rootKind == kind::kEq || rootKind == kind::kDoubleEq || rootKind == kind::kIntervalEq) {
    r.range = {*k, *k};
  } else if (rootKind == kind::kGt || rootKind == kind::kLt || rootKind == kind::kDoubleGt ||
             rootKind == kind::kDoubleLt) {
    // k + 1 must stay finite: an open lower end would drop the comparison.
    const std::optional<std::int64_t> next = precedences::exactFinite({*k, 1}, {});
    if (!next) return std::nullopt;
    r.range = {*next, kIntPlusInfinity};
  } else {
    r.range = {*k, kIntPlusInfinity};
  }
  return r;
}

// --- Passes ---

void SCondenser::detectDifferencePrecedences() {
  const PAndPattern i1(nonVoidIntervalValued, PSubMatchFilter(1));
  const PAndPattern i2(nonVoidIntervalValued, PSubMatchFilter(2));
  const PAndPattern t1 = precedences::timePointOf(i1, 3);
  const PAndPattern t2 = precedences::timePointOf(i2, 4);
  const PAndPattern sideA = precedences::pointOrOffset(t1, 5);
  const PAndPattern sideB = precedences::pointOrOffset(t2, 6);
  const PAndPattern difference(typeIntScalarSum,
                               PUnorderedChildrenWithCoeffsPattern<double>({1.0, -1.0}, sideB, sideA),
                               PSubMatchFilter(7));
  PMatcher matcher(*dag(), typeCounts());
  matcher.addRule(withHasConstraints(difference), [this](const PMatcherContext& m) {
    const PNode s = m.capture(7);
    const PNode t1n = m.capture(3);
    const PNode t2n = m.capture(4);
    // T2 - T1 = S - c(S) + c(A) - c(B).
    const std::optional<std::int64_t> shift =
        precedences::exactFinite({constantPartOf(m.capture(5))}, {constantPartOf(s), constantPartOf(m.capture(6))});
    if (!shift) return;
    const std::optional<Int64Interval> range =
        precedences::shiftedExactly(toIntInterval(s.getBounds()), *shift);
    if (!range) return;
    const std::uint32_t j1 = intervalVarOf(VarKey(m.capture(1)));
    const std::uint32_t j2 = intervalVarOf(VarKey(m.capture(2)));
    cpNodes.push_back(std::make_unique<CPNodePrecedenceCt>(*this, t1n.type() == kind::kStart, j1,
                                                           t2n.type() == kind::kStart, j2, *range));
    markCondensed(s);
  });
  matcher.matchAll();
}

void SCondenser::detectComparisonPrecedences() {
  const PAndPattern i1(valueTypeInterval, PSubMatchFilter(1));
  const PAndPattern i2(valueTypeInterval, PSubMatchFilter(2));
  const PAndPattern relation =
      PAndPattern(makeTimePointRelationPattern(i1, i2, 11, 12, 13, 14, 15, 16), PSubMatchFilter(10));
  const PAndPattern condition(presenceConditionPattern(), PSubMatchFilter(5));
  const PAndPattern notCondition(typeNot, PChildrenPattern(condition));
  const PAndPattern one(typeIntConstant, PNodeIntConstantPattern(1));
  const POrPattern guarded(PAndPattern(typeIntIf, PChildrenPattern(condition, relation, one)),
                           PAndPattern(typeIntIf, PChildrenPattern(notCondition, one, relation)),
                           PAndPattern(typeOr, PUnorderedChildrenPattern(notCondition, relation)), relation);
  PMatcher matcher(*dag(), typeCounts());
  matcher.addRule(makeTriOrPattern(guarded), [this](const PMatcherContext& m) {
    // Without a condition both literals are missing.
    const auto [l1, l2] = presenceLiteralsOf(m.capture(5));
    const Literal e1(m.capture(1), -1);
    const Literal e2(m.capture(2), -1);
    if (!logNet.pairHolds(l1, l2, e1, e2) || !logNet.pairHolds(e1, e2, l1, l2)) return;
    const std::optional<TimePointRelation> relation = timePointRelationRange(
        m.capture(11), m.capture(12), m.capture(13), m.capture(14), m.capture(15), m.capture(16));
    if (!relation) return;
    const std::uint32_t j1 = intervalVarOf(VarKey(m.capture(1)));
    const std::uint32_t j2 = intervalVarOf(VarKey(m.capture(2)));
    cpNodes.push_back(std::make_unique<CPNodePrecedenceCt>(*this, relation->firstIsStart, j1, relation->secondIsStart,
                                                           j2, relation->range));
    markCondensed(m.root);
  });
  matcher.matchAll();
}

}  // namespace vorlan
