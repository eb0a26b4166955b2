// The within node and its three recognisers: windows on an integer
// expression, windows an interval must fit in, and windows or value lists
// of an interval's start, end or length, each possibly stated only when a
// list or set holds a value or under a presence condition.
//
// Every window list is read from the model's own comparisons; a comparison
// whose bound cannot be read exactly leaves the whole restriction to the
// ordinary translation, so that no window is ever wider or narrower than
// what the model says.
#include "scheduling/condenser/bounds/SWithin.h"

#include <algorithm>
#include <memory>

#include "core/NumericHelpers.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"
#include "presolve/patterns/AffineBoundPatterns.h"
#include "scheduling/condenser/bounds/SBoundPatterns.h"
#include "scheduling/condenser/bounds/SComparisonPatterns.h"
#include "scheduling/condenser/sequences/SHoldPatterns.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/constraints/SConstantIntervalSet.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace swithin {

// Capture slots shared by the three rules.
constexpr std::uint32_t kSlotX = 1;          // x, or the interval I
// Slot 2 serves two purposes: the integer rule captures its root there, the interval rules their
// start or attribute node. This works because no pattern uses both meanings; a rule that needed
// both would have to take a new number.
constexpr std::uint32_t kSlotRoot = 2;       // integer rule: the root
constexpr std::uint32_t kSlotStart = 2;      // interval rules: start(I), or the attribute X
constexpr std::uint32_t kSlotEnd = 3;        // window rule: end(I)
constexpr std::uint32_t kSlotList = 4;       // L
constexpr std::uint32_t kSlotValue = 5;      // c
constexpr std::uint32_t kSlotWindows = 6;    // W
constexpr std::uint32_t kSlotPresence = 7;   // P
constexpr std::uint32_t kSlotCondition = 8;  // C

constexpr std::int64_t kMinusInf = kIntMinusInfinity;
constexpr std::int64_t kPlusInf = kIntPlusInfinity;
constexpr std::int64_t kUndefined = kIntUndefined;

bool isIntValued(PNode n) { return n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt; }

// A scalar boolean or integer node that is not a constant side.
bool isNonConstantInteger(const PNode& n) {
  // Emptiness is tested first because the tests after it read the node's types.
  if (n.isEmpty() || !isIntValued(n)) return false;
  if (nodeValueTypeOf(n.type()) != NodeValueType::Scalar) return false;
  return !isIntConstantSide(n);
}

PAndPattern nonConstantIntegerPattern(std::uint32_t slot) {
  return PAndPattern(PLambdaPatternWithoutMatcher<bool (*)(const PNode&)>(&isNonConstantInteger),
                     PSubMatchFilter(slot));
}

PAndPattern capturedIntConstant(std::uint32_t slot) { return PAndPattern(typeIntConstant, PSubMatchFilter(slot)); }

// contains(L, c) over the slots of L and c.
PAndPattern membershipPattern() {
  return PAndPattern(typeContains, PChildrenPattern(PAndPattern(typeListOrSet, PSubMatchFilter(kSlotList)),
                                                     capturedIntConstant(kSlotValue)));
}

// not(contains(L, c)): a guard operand of the windows.
PAndPattern guardPattern() { return PAndPattern(typeNot, PChildrenPattern(membershipPattern())); }

// The seven operand forms of an integer window over x.
POrPattern integerWindowForms(const PAndPattern& x) {
  // Both ends of the range must be integer constants, since rangeWindow reads their values without
  // testing the operand types again.
  const PAndPattern range(typeRange, PChildrenPattern(typeIntConstant, typeIntConstant));
  const IntLowerBoundsAffinePattern lower(x);
  const IntUpperBoundsAffinePattern upper(x);
  // A one-operand `and` around a bound is accepted as well as the bare bound, and the two-operand
  // `and` takes its bounds in either order. integerWindowsOf must be able to read each form listed
  // here, so a form added to one needs its counterpart in the other.
  return POrPattern(PAndPattern(typeContains, PChildrenPattern(range, x)), makeCommutedPairPattern(x),
                    PAndPattern(typeAnd, PChildrenPattern(lower)), PAndPattern(typeAnd, PChildrenPattern(upper)), lower,
                    upper, PAndPattern(typeAnd, PUnorderedChildrenPattern(lower, upper)));
}

// Comparisons of x with an integer constant, either orientation: x >= c or
// x > c when `lower`, else x <= c or x < c.
POrPattern constantBound(const PAndPattern& x, bool lower) {
  // The four kinds of each direction cover strict and non-strict comparisons, on integers and on
  // doubles. With the constant on the left the direction flips: c <= x is a lower bound on x, so
  // `lower` picks the other set for the second orientation.
  const PTypePattern geq = kindPattern({kind::kGeq, kind::kDoubleGeq, kind::kGt, kind::kDoubleGt});
  const PTypePattern leq = kindPattern({kind::kLeq, kind::kDoubleLeq, kind::kLt, kind::kDoubleLt});
  return POrPattern(PAndPattern(lower ? geq : leq, PChildrenPattern(x, typeIntConstant)),
                    PAndPattern(lower ? leq : geq, PChildrenPattern(typeIntConstant, x)));
}

// The frame both interval rules share: W alone, contains(L, c) <= W, and
// the two `if` forms over C (contains(L, c) or a presence condition).
POrPattern intervalRoot(const PAndPattern& windows) {
  // Each form says that a condition implies the windows W. With truth values 0 and 1, contains(L,
  // c) <= W forces W to 1 when L holds c and leaves it free otherwise. Only the two `if` forms
  // bind kSlotCondition; the comparison forms bind just the slots of L and c, and
  // intervalCondition uses that difference to choose its checks.
  const PAndPattern member = membershipPattern();
  const PAndPattern presence = presenceConditionPattern().withSubMatch(kSlotPresence);
  const PAndPattern condition = POrPattern(member, presence).withSubMatch(kSlotCondition);
  // The branch taken when the condition fails must be the constant 1, a restriction that holds
  // trivially. With another value there, the `if` would no longer be a plain implication.
  const PAndPattern one(typeIntConstant, PNodeIntConstantPattern(1));
  return POrPattern(windows,
                    PAndPattern(kindPattern({kind::kLeq, kind::kDoubleLeq}), PChildrenPattern(member, windows)),
                    PAndPattern(kindPattern({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(windows, member)),
                    PAndPattern(typeIf, PChildrenPattern(condition, windows, one)),
                    PAndPattern(typeIf, PChildrenPattern(PAndPattern(typeNot, PChildrenPattern(condition)), one, windows)));
}

// The window readers skip guards because a guard carries no bound: its L and c are already in
// their capture slots, and intervalCondition turns them into the condition of the restriction.
bool isGuard(PNode n) {
  return n.type() == kind::kNot && n.operandCount() == 1 && n.operand(0).type() == kind::kContains;
}

// The empty range.
constexpr std::pair<std::int64_t, std::int64_t> kEmpty{1, -1};

// The window of one `eq` operand; false when no operand is a constant.
bool equalityWindow(PNode eq, std::pair<std::int64_t, std::int64_t>& r) {
  // The operand that is not the constant is not compared with x, so the caller's pattern must
  // already have established that it is x. As an example, 5 == x and x == 5 both give {5, 5}.
  if (eq.operandCount() != 2) return false;
  PNode constant;
  if (eq.operand(0).type() == kind::kConstant) {
    constant = eq.operand(0);
  } else if (eq.operand(1).type() == kind::kConstant) {
    constant = eq.operand(1);
  } else {
    return false;
  }
  // A constant that is undefined or infinite still counts as read: the result is true with an
  // empty window. False is kept for an operand that cannot be read at all, which abandons the
  // whole `or`.
  const std::int64_t v = toInt64Saturated(constant.value());
  if (v == kUndefined || v == kMinusInf || v == kPlusInf) {
    // No integer equals an undefined value or an infinity.
    r = kEmpty;
    return true;
  }
  r = {v, v};
  return true;
}

// contains(range(a, b), x): a to b - 1.
std::pair<std::int64_t, std::int64_t> rangeWindow(PNode contains) {
  // The upper end of the range is excluded, so range(3, 8) gives {3, 7}, and range(5, 5) gives a
  // last value of 4, below 5, hence the empty window. An infinite upper end is kept as it is,
  // because subtracting 1 would turn it into an ordinary finite bound.
  const PNode range = contains.operand(0);
  if (range.operandCount() != 2) return kEmpty;
  const std::int64_t a = toInt64Saturated(range.operand(0).value());
  const std::int64_t b = toInt64Saturated(range.operand(1).value());
  if (a == kUndefined || b == kUndefined) return kEmpty;
  const std::int64_t last = b == kPlusInf ? kPlusInf : saturatingSub(b, 1);
  if (last < a) return kEmpty;
  return {a == kMinusInf ? kMinusInf : a, last};
}

// Narrows r by one bound comparison on x; false when the comparison gives
// no readable bound.
bool narrowByBound(PNode comparison, PNode x, std::pair<std::int64_t, std::int64_t>& r) {
  // The comparison is tried as a lower bound first, then as an upper one, and r is intersected
  // with the result. Successive calls therefore accumulate: from the unbounded window, x >= 3 and
  // then x <= 7 give {3, 7}. An undefined bound empties r, since no value of x can satisfy the
  // comparison, and still returns true.
  std::int64_t v = 0;
  if (affineComparisonBound(comparison, true, x, v)) {
    if (v == kUndefined) {
      r = kEmpty;
    } else {
      r.first = std::max(r.first, v);
    }
    return true;
  }
  if (affineComparisonBound(comparison, false, x, v)) {
    if (v == kUndefined) {
      r = kEmpty;
    } else {
      r.second = std::min(r.second, v);
    }
    return true;
  }
  return false;
}

// The interval patterns admit a negation only as a guard, so this is the number of real windows in
// W.
std::uint32_t countNonNegated(PNode w) {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < w.operandCount(); ++i) {
    if (w.operand(i).type() != kind::kNot) ++n;
  }
  return n;
}

}  // namespace swithin

// Turns the windows of an integer into a sorted list of disjoint ones. Windows that overlap or
// share an end are merged: {1, 5}, {3, 8}, {8, 9} become {1, 9}. Windows that merely touch, such
// as {1, 1} and {2, 2}, stay apart, which lets detectIntervalAttributeWithin still recognise a
// list of single values. Suitable only for integer values, not for windows an interval must fit
// in, where merging would change the meaning.
SRangeList normalizeRanges(SRangeList ranges) {
  std::stable_sort(ranges.begin(), ranges.end());
  SRangeList out;
  bool collecting = false;
  std::pair<std::int64_t, std::int64_t> current{0, 0};
  for (const auto& r : ranges) {
    // Empty windows are dropped before the merge test, so one sorted between two overlapping
    // windows does not separate them.
    if (r.second < r.first) continue;
    if (collecting && r.first <= current.second) {
      // The maximum is needed because a later window may lie inside the current one: {1, 9}
      // followed by {2, 3} must stay {1, 9}.
      current.second = std::max(current.second, r.second);
      continue;
    }
    if (collecting) out.push_back(current);
    current = r;
    collecting = true;
  }
  if (collecting) out.push_back(current);
  return out;
}

// Reads the operands of the `or` as a union of windows on x. The output is written only on
// success, so a false result leaves `windows` untouched. When each window is empty the result is
// true with an empty list, meaning that no value is allowed.
bool integerWindowsOf(PNode orNode, PNode x, SRangeList& windows) {
  using namespace swithin;
  SRangeList list;
  for (std::uint32_t i = 0; i < orNode.operandCount(); ++i) {
    const PNode op = orNode.operand(i);
    if (isGuard(op)) continue;
    std::pair<std::int64_t, std::int64_t> r{kMinusInf, kPlusInf};
    const NodeKind k = op.type();
    if (k == kind::kEq || k == kind::kDoubleEq || k == kind::kIntervalEq) {
      if (!equalityWindow(op, r)) return false;
    } else if (k == kind::kContains) {
      r = rangeWindow(op);
    } else if (k == kind::kAnd) {
      // The operands of an `and` narrow one window in turn, and the loop stops once it is empty.
      // For x >= 9 and x <= 4 the window becomes {9, 4}, which is then stored as the common empty
      // range.
      for (std::uint32_t j = 0; j < op.operandCount() && r.first <= r.second; ++j) {
        if (!narrowByBound(op.operand(j), x, r)) return false;
      }
    } else if (!narrowByBound(op, x, r)) {
      return false;
    }
    list.push_back(r.first <= r.second ? r : kEmpty);
  }
  windows = normalizeRanges(std::move(list));
  return true;
}

// Here a pair means start(I) >= first and end(I) <= second, not a set of values. `start` and `end`
// are used only by the comparison forms; a containment is read from its range alone.
bool intervalWindowsOf(PNode orNode, PNode start, PNode end, bool conditioned, SRangeList& windows) {
  using namespace swithin;
  SRangeList list;
  bool singleSeen = false;
  for (std::uint32_t i = 0; i < orNode.operandCount(); ++i) {
    const PNode op = orNode.operand(i);
    if (isGuard(op)) continue;
    if (op.type() == kind::kIntervalContains) {
      const PNode range = op.operand(0);
      // The upper end is kept without subtracting 1, unlike in rangeWindow: it bounds the end of
      // the interval, which may equal it. range(8, 17) gives {8, 17}, so an interval ending at 17
      // fits.
      if (range.operandCount() != 2) return false;
      const std::int64_t a = toInt64Saturated(range.operand(0).value());
      const std::int64_t b = toInt64Saturated(range.operand(1).value());
      if (a == kUndefined || b == kUndefined) return false;
      list.push_back(b < a ? kEmpty : std::make_pair(a, b));
      continue;
    }
    if (op.type() == kind::kAnd && op.operandCount() == 2) {
      PNode o1 = op.operand(0);
      PNode o2 = op.operand(1);
      std::int64_t lo = 0;
      std::int64_t hi = 0;
      // The two bounds may come in either order. For end(I) <= 17 and start(I) >= 8 the first test
      // fails, the swap puts the start bound in o1, and the window is {8, 17}. Both are then read
      // again, so two bounds on the same side are refused.
      if (!affineComparisonBound(o1, true, start, lo)) std::swap(o1, o2);
      if (!affineComparisonBound(o1, true, start, lo) || !affineComparisonBound(o2, false, end, hi)) return false;
      if (lo == kUndefined || hi == kUndefined) return false;
      list.push_back(hi < lo ? kEmpty : std::make_pair(lo, hi));
      continue;
    }
    // An unconditioned `or` of exactly two one-sided bounds, such as end(I) <= 8 or start(I) >=
    // 17, is not taken by this rule. With a third operand, or under a membership condition,
    // one-sided bounds are accepted.
    if (!conditioned && orNode.operandCount() == 2 && singleSeen) return false;
    singleSeen = true;
    const PNode bound = op.type() == kind::kAnd && op.operandCount() == 1 ? op.operand(0) : op;
    std::int64_t v = 0;
    // The side the comparison leaves open becomes infinite: start(I) >= 17 gives {17, +inf}, and
    // end(I) <= 8 gives {-inf, 8}.
    if (affineComparisonBound(bound, true, start, v)) {
      list.push_back(v == kUndefined ? kEmpty : std::make_pair(v, kPlusInf));
    } else if (affineComparisonBound(bound, false, end, v)) {
      list.push_back(v == kUndefined ? kEmpty : std::make_pair(kMinusInf, v));
    } else {
      return false;
    }
  }
  // The windows are passed on as read, without normalizeRanges, because the interval must fit
  // entirely in one of them. Merging {0, 10} and {5, 20} into {0, 20} would admit an interval from
  // 3 to 18, which fits in neither.
  windows = std::move(list);
  return true;
}

// An expression, when set, is the restricted integer; otherwise attributeKind decides whether the
// start, end or length of the interval variable is restricted, or the interval as a whole. A
// variable that cannot be obtained makes the build return false before anything is posted.
bool CPNodeWithinCt::build(SchedulingTranslator& translator) {
  SModel& m = translator.model();
  SIntegerVar* v = nullptr;
  if (expression.isEmpty()) {
    SIntervalVar* a = translator.intervalVarOf(intervalVar);
    if (a == nullptr) return false;
    if (attributeKind == kind::kStart) {
      v = m.createIntervalStart(a);
    } else if (attributeKind == kind::kEnd) {
      v = m.createIntervalEnd(a);
    } else if (attributeKind == kind::kLength) {
      v = m.createIntervalLength(a);
    } else {
      // Reached when attributeKind is none of the three attributes, as when
      // detectIntervalWithinWindows passes the interval node's own kind.
      if (valueSet != kNone || rangeList == kNone) return true;
      m.postIntervalWithin(a, translator.engineIntervalSets().at(rangeList));
      return true;
    }
  } else {
    v = dynamic_cast<SIntegerVar*>(translator.integerVarOf(expression));
  }
  if (v == nullptr) return false;
  if (valueSet != kNone) {
    // The values as single-value windows: the same restriction as a
    // membership in the value array.
    SRangeList singles;
    // valueSet only selects this branch; the posted values come from the node's own array. Values
    // 2 and 5 become the windows {2, 2} and {5, 5}.
    singles.reserve(values.size());
    for (const std::int64_t x : values) singles.emplace_back(x, x);
    m.postWithin(v, m.create<SConstantIntervalSet>(singles));
    return true;
  }
  if (rangeList == kNone) return false;
  m.postWithin(v, translator.engineIntervalSets().at(rangeList));
  return true;
}

// --- passes ------------------------------------------------------------------

void SCondenser::detectIntegerWithin() {
  using namespace swithin;
  if (dag_ == nullptr) return;
  const PAndPattern x = nonConstantIntegerPattern(kSlotX);
  // Each operand of the `or` must have one of the window forms; a single operand of another shape
  // keeps the rule from applying.
  const PAndPattern root(typeOr, PAllChildrenPattern(copyPattern(integerWindowForms(x)), 1), PSubMatchFilter(kSlotRoot));
  PMatcher matcher(*dag_, typeCounts_);
  matcher.addRule(makeTriOrPattern(root), [this](const PMatcherContext& context) {
    // A root that is already condensed is skipped, so that the same restriction is not stated by
    // two nodes.
    if (isCondensed(context.root) || !context.isBound(kSlotX)) return;
    SRangeList windows;
    if (!integerWindowsOf(context.root, context.capture(kSlotX), windows)) return;
    const std::uint32_t d = internPairVector(SIntervalSetEntry::fromPairs(std::move(windows)));
    auto node = std::make_unique<CPNodeWithinCt>();
    // Setting the expression is what sends build to its integer branch; the interval fields are
    // left alone.
    node->expression = context.capture(kSlotX);
    node->rangeList = d;
    node->read.push_back(context.capture(kSlotX));
    cpNodes.push_back(std::move(node));
    markCondensed(context.root);
  });
  matcher.matchAll();
}

namespace swithin {

// The condition check of the interval rules. Sets `conditioned` and
// `member` (the value c, when conditioned); false when the restriction's
// condition does not match the interval's presence.
bool intervalCondition(SCondenser& condenser, const PMatcherContext& context, bool& conditioned,
                       std::int64_t& member) {
  using Literal = SCondenser::Literal;
  // There are three outcomes. False leaves the restriction uncondensed; true with `conditioned`
  // unset puts it on the interval itself; true with `conditioned` set puts it on the copy of the
  // interval for value c of L, and `member` is then c.
  const PNode interval = context.capture(kSlotX);
  const Literal presence(interval, -1);
  conditioned = false;
  if (context.isBound(kSlotCondition)) {
    if (context.isBound(kSlotPresence)) {
      const auto [first, second] = presenceLiteralsOf(context.capture(kSlotPresence));
      if (first.node.isEmpty()) return false;
      // The one or two literals stand for a conjunction, which is why the two directions are
      // tested differently. For the condition to imply presence, one literal implying it is
      // enough; for presence to imply the condition, each literal must follow. Both directions are
      // required: the condition then holds exactly when the interval is present, and the
      // restriction needs no copy.
      const bool toPresence = SCondenser::literalIsTrue(presence) || condenser.logNet.entails(first, false, presence) ||
                              (!second.node.isEmpty() && condenser.logNet.entails(second, false, presence));
      const bool fromPresence = condenser.logNet.entails(presence, false, first) &&
                                (second.node.isEmpty() || condenser.logNet.entails(presence, false, second));
      return toPresence && fromPresence;
    }
    if (!context.isBound(kSlotList) || !context.isBound(kSlotValue)) return false;
    const std::int64_t c = toInt64Saturated(context.capture(kSlotValue).value());
    // The literal stores the value in 32 bits, so a value outside that range is refused before the
    // cast.
    if (c < 0 || c > 0x7FFFFFFF) return false;
    const Literal m(context.capture(kSlotList), static_cast<std::int32_t>(c));
    // If the first test succeeds the plain interval carries the restriction. If only the second
    // does, the membership copy must carry it, so that the windows apply just when L holds c. If
    // neither does, the rule gives up.
    if (condenser.logNet.entails(m, true, presence)) return true;
    if (!condenser.logNet.entails(m, false, presence)) return false;
    conditioned = true;
  } else {
    // Without an `if`, a bound list slot means that the membership came from contains(L, c) <= W
    // or from a guard not(contains(L, c)) inside W. Both say that the windows apply when L holds
    // c.
    conditioned = context.isBound(kSlotList);
    if (conditioned) {
      // The captures are read-only here, so the pattern runs on a context of its own.
      PMatcherContext probe;
      probe.root = interval;
      if (!nonVoidIntervalValued.match(interval, probe)) return false;
    }
  }
  if (!conditioned) return true;
  // The membership copy needs a value of the collection's universe.
  const auto* data = dynamic_cast<const DomainSizeDataSet*>(context.capture(kSlotList).dataSet());
  // Values of the collection run from 0 to domainSize - 1: with a domainSize of 10, value 9 is
  // accepted and 10 refused. A collection without this data set is refused too, as the range of c
  // could not be checked.
  if (data == nullptr) return false;
  const std::int64_t c = toInt64Saturated(context.capture(kSlotValue).value());
  if (c < 0 || c >= data->domainSize || c > 0x7FFFFFFF) return false;
  member = c;
  return true;
}

// `member` is read only when `conditioned` is set, so the -1 the callers start from never reaches
// a key. The callers ask for the variable after the windows have been read, so a restriction that
// is refused requests none.
std::uint32_t restrictedInterval(SCondenser& condenser, const PMatcherContext& context, bool conditioned,
                                 std::int64_t member) {
  const PNode interval = context.capture(kSlotX);
  if (!conditioned) return condenser.intervalVarOf(SCondenser::VarKey(interval));
  return condenser.intervalVarOf(
      SCondenser::VarKey(interval, context.capture(kSlotList), static_cast<std::int32_t>(member)));
}

}  // namespace swithin

// attributeKind selects the branch of build: start, end or length restricts that attribute,
// another kind the whole interval. The model node behind the variable, if it has one, is recorded
// as read by the new node.
void SCondenser::addIntervalWithinNode(std::uint32_t var, std::uint32_t rangeList, NodeKind attributeKind) {
  auto node = std::make_unique<CPNodeWithinCt>();
  node->intervalVar = var;
  node->rangeList = rangeList;
  node->attributeKind = attributeKind;
  const PNode modelNode = intervalVars.at(var).key.node;
  if (!modelNode.isEmpty()) node->read.push_back(modelNode);
  cpNodes.push_back(std::move(node));
}

void SCondenser::detectIntervalWithinWindows() {
  using namespace swithin;
  if (dag_ == nullptr) return;
  const PAndPattern interval(valueTypeInterval, PSubMatchFilter(kSlotX));
  const PAndPattern start(typeStart, PChildrenPattern(interval), PSubMatchFilter(kSlotStart));
  const PAndPattern end(typeEnd, PChildrenPattern(interval), PSubMatchFilter(kSlotEnd));
  const POrPattern lower = constantBound(start, true);
  const POrPattern upper = constantBound(end, false);
  const PAndPattern range(typeRange, PChildrenPattern(typeIntConstant, typeIntConstant));
  const POrPattern operand(guardPattern(), PAndPattern(typeIntervalContains, PChildrenPattern(range, interval)),
                           PAndPattern(typeAnd, PChildrenPattern(lower)), PAndPattern(typeAnd, PChildrenPattern(upper)),
                           lower, upper, PAndPattern(typeAnd, PUnorderedChildrenPattern(lower, upper)));
  // W has its own slot because the root of the match may be the comparison or the `if` around it,
  // while the windows are read from the `or` itself.
  const PAndPattern windows(typeOr, PAllChildrenPattern(copyPattern(operand), 1), PSubMatchFilter(kSlotWindows));
  PMatcher matcher(*dag_, typeCounts_);
  matcher.addRule(makeTriOrPattern(intervalRoot(windows)), [this](const PMatcherContext& context) {
    if (isCondensed(context.root) || !context.isBound(kSlotX) || !context.isBound(kSlotWindows)) return;
    bool conditioned = false;
    std::int64_t member = -1;
    // The condition is settled before the windows are read, since intervalWindowsOf depends on
    // `conditioned` for an `or` of two one-sided bounds.
    if (!intervalCondition(*this, context, conditioned, member)) return;
    const PNode w = context.capture(kSlotWindows);
    // An or of guards alone names no start or end.
    if (!context.isBound(kSlotStart) && !context.isBound(kSlotEnd) && countNonNegated(w) == 0) return;
    const PNode intervalNode = context.capture(kSlotX);
    // Either slot may be unbound: windows written only as containments name neither attribute, and
    // one-sided windows may name just one.
    PNode startNode = context.capture(kSlotStart);
    PNode endNode = context.capture(kSlotEnd);
    SRangeList list;
    if (!intervalWindowsOf(w, startNode, endNode, conditioned, list)) return;
    const std::uint32_t var = restrictedInterval(*this, context, conditioned, member);
    const std::uint32_t d = internPairVector(SIntervalSetEntry::fromPairs(std::move(list)));
    addIntervalWithinNode(var, d, intervalNode.type());
    // The whole root is marked, not only W, because the node states the condition as well as the
    // windows.
    markCondensed(context.root);
  });
  matcher.matchAll();
}

void SCondenser::detectIntervalAttributeWithin() {
  using namespace swithin;
  if (dag_ == nullptr) return;
  const PAndPattern interval(valueTypeInterval, PSubMatchFilter(kSlotX));
  const PAndPattern attribute(kindPattern({kind::kStart, kind::kEnd, kind::kLength}), PChildrenPattern(interval),
                              PSubMatchFilter(kSlotStart));
  // The attribute takes the place of x in the integer window forms, so these windows are sets of
  // values and are read by integerWindowsOf.
  const POrPattern operand(guardPattern(), integerWindowForms(attribute));
  const PAndPattern windows(typeOr, PAllChildrenPattern(copyPattern(operand), 1), PSubMatchFilter(kSlotWindows));
  PMatcher matcher(*dag_, typeCounts_);
  matcher.addRule(makeTriOrPattern(intervalRoot(windows)), [this](const PMatcherContext& context) {
    if (isCondensed(context.root) || !context.isBound(kSlotX) || !context.isBound(kSlotStart) ||
        !context.isBound(kSlotWindows))
      return;
    bool conditioned = false;
    std::int64_t member = -1;
    if (!intervalCondition(*this, context, conditioned, member)) return;
    const PNode w = context.capture(kSlotWindows);
    // At least two real windows are required. A guard with a single bound, such as not(contains(L,
    // 3)) or start(I) >= 5, is not taken by this rule.
    if (countNonNegated(w) <= 1) return;
    const PNode x = context.capture(kSlotStart);
    SRangeList list;
    if (!integerWindowsOf(w, x, list)) return;
    const std::uint32_t var = restrictedInterval(*this, context, conditioned, member);
    // Values 1, 2 and 5 stay three single windows and become a value list, whereas {1, 4} and {9,
    // 9} become a range list. An empty list also passes this test and gives a value list without
    // values.
    const bool singles = std::all_of(list.begin(), list.end(), [](const auto& r) { return r.first == r.second; });
    if (!singles) {
      const std::uint32_t d = internPairVector(SIntervalSetEntry::fromPairs(std::move(list)));
      addIntervalWithinNode(var, d, x.type());
    } else {
      std::vector<std::int64_t> values;
      values.reserve(list.size());
      for (const auto& r : list) values.push_back(r.first);
      auto node = std::make_unique<CPNodeWithinCt>();
      node->intervalVar = var;
      // The values are interned before they are moved into the node two lines below; in the other
      // order an emptied vector would be interned.
      node->valueSet = internIntArray(values);
      node->attributeKind = x.type();
      node->values = std::move(values);
      const PNode modelNode = intervalVars.at(var).key.node;
      if (!modelNode.isEmpty()) node->read.push_back(modelNode);
      cpNodes.push_back(std::move(node));
    }
    markCondensed(context.root);
  });
  matcher.matchAll();
}

}  // namespace vorlan
