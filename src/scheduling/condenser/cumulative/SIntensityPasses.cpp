// The intensity recognisers: aggregates of a profile over an interval, or a
// profile read at the interval's start, end or length, compared with a
// value, where the profile and the value are chosen per member of a
// collection family by find(F, v) (the member holding item v), and such
// comparisons with a constant stated only when the interval is present or
// when a list or set holds a value.
//
// Each recognised comparison adds an intensity, restricted to the values
// the comparison allows, through the intensity table. Per family member,
// the intensity sits on the membership copy of the interval (present
// exactly when the member holds v), so that it only constrains the
// schedules where that member's profile is the one read.
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"
#include "presolve/patterns/TableMatchers.h"
#include "scheduling/condenser/bounds/SBoundPatterns.h"
#include "scheduling/condenser/bounds/SComparisonPatterns.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/sequences/SHoldPatterns.h"
#include "scheduling/condenser/cumulative/SIntensities.h"
#include "scheduling/condenser/cumulative/SIntensityPatterns.h"

namespace vorlan {

namespace intensity_passes {

constexpr std::int64_t kMinusInf = kIntMinusInfinity;
constexpr std::int64_t kPlusInf = kIntPlusInfinity;

bool isIntValued(PNode n) { return n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt; }

bool isIntConstant(PNode n) { return !n.isEmpty() && n.type() == kind::kConstant && isIntValued(n); }

bool isIntConstantOf(PNode n, std::int64_t v) { return isIntConstant(n) && n.value() == static_cast<double>(v); }

// An interval-valued node whose domain says it is never absent.
bool isPresentInterval(PNode n) {
  if (n.isEmpty() || nodeValueTypeOf(n.type()) != NodeValueType::Interval) return false;
  PMatcherContext probe;
  probe.root = n;
  return nonVoidIntervalValued.match(n, probe);
}

bool isIntervalValued(PNode n) { return !n.isEmpty() && nodeValueTypeOf(n.type()) == NodeValueType::Interval; }

bool isCompactArrayOfIntegers(PNode n) { return n.type() == kind::kCompactArray && isIntValued(n); }

// A profile that may be summed: its values are not negative (or it has none).
bool isNonNegativeProfile(PNode n) {
  if (!isCompactArrayOfIntegers(n)) return false;
  const DoubleInterval b = n.getBounds();
  return b.isEmpty() || b.lo >= 0;
}

bool isConstantIntegerArray(PNode n) {
  return (n.type() == kind::kConstArray || n.type() == kind::kCompactArray) && isIntValued(n);
}

// The aggregate kind of a compact-array reduction; false for any other node.
bool aggregateKindOf(PNode a, std::uint8_t& kind) {
  const NodeKind k = a.type();
  const bool integral = isIntValued(a);
  if (k == kind::kCompactArraySum && integral) {
    kind = IntensityFunction::kSum;
  } else if (k == kind::kCompactArrayMin && integral) {
    kind = IntensityFunction::kMin;
  } else if (k == kind::kCompactArrayMax && integral) {
    kind = IntensityFunction::kMax;
  } else if (k == kind::kCompactArrayAnd && a.subValueType() == subvalue::kBool) {
    kind = IntensityFunction::kAnd;
  } else if (k == kind::kCompactArrayOr && a.subValueType() == subvalue::kBool) {
    kind = IntensityFunction::kOr;
  } else {
    return false;
  }
  return true;
}

// Whether the profile operands from position `from` on suit the kind: the
// arrays of a sum must not hold negative values.
bool profilesSuit(PNode a, std::uint32_t from, std::uint8_t kind) {
  if (a.operandCount() <= from) return false;
  for (std::uint32_t i = from; i < a.operandCount(); ++i) {
    const PNode p = a.operand(i);
    if (kind == IntensityFunction::kSum ? !isNonNegativeProfile(p) : !isCompactArrayOfIntegers(p)) return false;
  }
  return true;
}

// find(F, v) with F a collection family and v an integer constant.
bool isFamilyFind(PNode s) {
  return !s.isEmpty() && s.type() == kind::kFind && s.operandCount() == 2 &&
         s.operand(0).type() == kind::kCollectionFamily && isIntConstant(s.operand(1));
}

// Every value lies in exactly one member of the family.
bool occursExactlyOnce(PNode family) {
  const auto* domain = dynamic_cast<const CollectionFamilyDomain*>(family.domain());
  if (domain == nullptr) return false;
  const DoubleInterval g = domain->globalOccurrence();
  return g.lo == 1.0 && g.hi == 1.0;
}

// --- The family-indexed frame ---------------------------------------------

// A family-indexed aggregate: compact_array_<agg>(I, S or 0, profiles...).
bool matchFamilyAggregate(PNode a, FamilyMatch& m) {
  std::uint8_t kind = 0;
  if (!aggregateKindOf(a, kind) || a.isFailable() || a.operandCount() < 3) return false;
  if (!isPresentInterval(a.operand(0))) return false;
  const PNode selector = a.operand(1);
  if (!isFamilyFind(selector) && !isIntConstantOf(selector, 0)) return false;
  if (!profilesSuit(a, 2, kind)) return false;
  m.interval = a.operand(0);
  m.selector = selector.type() == kind::kFind ? selector : PNode();
  m.aggregate = a;
  return true;
}

// A two-index read at(R, S, X) of a constant integer table, or any read of
// one whose indices are S and an expression of X, with X the start, end or
// length of a never-absent interval.
bool matchFamilyAt(PNode a, FamilyMatch& m) {
  if (a.type() != kind::kAt || !isIntValued(a) || a.isFailable() || a.operandCount() != 3) return false;
  const PNode s = a.operand(1);
  const PNode x = a.operand(2);
  if (!isFamilyFind(s)) return false;
  const PNode table = a.operand(0);
  const NodeKind tk = table.type();
  if (tk != kind::kArrayOfArrays && tk != kind::kConstArray && tk != kind::kCompactArray && tk != kind::kArray)
    return false;
  if (tk == kind::kArrayOfArrays || tk == kind::kArray) {
    for (std::uint32_t i = 0; i < table.operandCount(); ++i) {
      if (!isConstantIntegerArray(table.operand(i))) return false;
    }
  }
  if (x.type() != kind::kStart && x.type() != kind::kEnd && x.type() != kind::kLength) return false;
  if (x.operandCount() != 1 || !isPresentInterval(x.operand(0))) return false;
  m.interval = x.operand(0);
  m.attribute = x;
  m.selector = s;
  m.aggregate = a;
  return true;
}

// at(D, S): a read of a constant integer array at the same selector.
bool isElementAt(PNode e, PNode selector) {
  return !selector.isEmpty() && e.type() == kind::kAt && e.operandCount() == 2 && isIntValued(e) &&
         isConstantIntegerArray(e.operand(0)) && e.operand(1) == selector;
}

// x itself, or an integer sum whose only operand is x.
PNode unwrapSum(PNode side, PNode& sum) {
  sum = PNode();
  if (side.type() == kind::kSum && side.subValueType() == subvalue::kInt && side.operandCount() == 1) {
    sum = side;
    return side.operand(0);
  }
  return side;
}

// The relation of p to q written by `comparison` (either orientation),
// tried as the comparison pattern does: <, <=, =, >=, >. `swapped` says q
// was written first.
bool relationOf(NodeKind k, bool swapped, std::uint8_t& relation) {
  const auto flip = [swapped](NodeKind a, NodeKind b) { return swapped ? b : a; };
  switch (k) {
    case kind::kLt:
    case kind::kDoubleLt:
      relation = flip(kind::kLt, kind::kGt);
      return true;
    case kind::kGt:
    case kind::kDoubleGt:
      relation = flip(kind::kGt, kind::kLt);
      return true;
    case kind::kLeq:
    case kind::kDoubleLeq:
      relation = flip(kind::kLeq, kind::kGeq);
      return true;
    case kind::kGeq:
    case kind::kDoubleGeq:
      relation = flip(kind::kGeq, kind::kLeq);
      return true;
    case kind::kEq:
    case kind::kDoubleEq:
      relation = kind::kEq;
      return true;
    default:
      return false;
  }
}

bool isComparisonKind(NodeKind k) {
  return k == kind::kLt || k == kind::kDoubleLt || k == kind::kGt || k == kind::kDoubleGt || k == kind::kLeq ||
         k == kind::kDoubleLeq || k == kind::kGeq || k == kind::kDoubleGeq || k == kind::kEq || k == kind::kDoubleEq;
}

// A comparison of (a sum around) an aggregate with (a sum around) an
// element read at the aggregate's selector.
bool matchFamilyComparison(PNode c, AggregateMatcher aggregate, FamilyMatch& m) {
  if (!isComparisonKind(c.type()) || c.operandCount() != 2) return false;
  for (const bool swapped : {false, true}) {
    FamilyMatch probe;
    PNode aSum;
    PNode eSum;
    const PNode a = unwrapSum(c.operand(swapped ? 1 : 0), aSum);
    const PNode e = unwrapSum(c.operand(swapped ? 0 : 1), eSum);
    if (!aggregate(a, probe) || !isElementAt(e, probe.selector)) continue;
    if (!relationOf(c.type(), swapped, probe.relation)) return false;
    probe.aggregateSum = aSum;
    probe.element = e;
    probe.elementSum = eSum;
    probe.compared = true;
    m = probe;
    return true;
  }
  return false;
}

// The ranges the comparison allows the aggregate per member; A's own
// bounds without a comparison. Empty ranges read [1, -1].
bool rangesByMember(const FamilyMatch& m, std::int64_t n, std::vector<std::int64_t>& lo,
                    std::vector<std::int64_t>& hi) {
  lo.assign(static_cast<std::size_t>(n), 1);
  hi.assign(static_cast<std::size_t>(n), -1);
  const PNode first = m.aggregateSum.isEmpty() ? m.aggregate : m.aggregateSum;
  const PNode second = m.elementSum.isEmpty() ? m.element : m.elementSum;
  if (!m.compared) {
    if (!boundsFromMatchedComparison(first, PNode(), kind::kEq, m.aggregate, PNode(), PNode(), n, lo, hi)) {
      // An empty node allows nothing.
      lo.assign(static_cast<std::size_t>(n), 1);
      hi.assign(static_cast<std::size_t>(n), -1);
    }
    return true;
  }
  return boundsFromMatchedComparison(first, second, m.relation, m.aggregate, m.element, m.selector, n, lo, hi);
}

// The integer value of the item v of the selector, when it can index a
// collection (within 32 bits).
std::optional<std::int32_t> itemOf(PNode selector) {
  const std::int64_t v = toInt64Saturated(selector.operand(1).value());
  if (v < 0 || v > 0x7FFFFFFF) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// Whether member k's collection variable leaves item w out.
bool memberExcludes(SCondenser& condenser, PNode member, std::int64_t w) {
  if (member.type() != kind::kList && member.type() != kind::kSet) return true;
  const SCondenser::CollectionVar& var = condenser.collectionVarOf(member);
  return w < var.universeSize && var.isExcluded(w);
}

void addKey(SCondenser& condenser, IntensityTable& table, PNode node, std::uint32_t var, std::uint32_t function,
            std::int64_t lo, std::int64_t hi, std::uint8_t kind) {
  IntensityKey key;
  key.node = node;
  key.intervalVar = var;
  key.function = function;
  key.lo = lo > hi ? 1 : lo;
  key.hi = lo > hi ? -1 : hi;
  key.kind = kind;
  key.computeHash();
  condenser.addOrIntersectIntensity(table, key);
}

// The step table of read A of member k over [0, horizon) of its attribute,
// the selector held at k.
bool familyRowFunctionsOf(SCondenser& condenser, PNode a, PNode interval, PNode attribute, PNode selector,
                          std::int64_t n, std::vector<std::uint32_t>& functions) {
  functions.clear();
  const PNode table = a.operand(0);
  if (a.operandCount() == 3 && a.operand(2) == attribute &&
      (table.type() == kind::kArrayOfArrays || table.type() == kind::kArray)) {
    const std::int64_t rows = table.operandCount();
    for (std::int64_t k = 0; k < n; ++k) {
      if (k < rows) {
        functions.push_back(condenser.internConstantArrayFunction(table.operand(static_cast<std::uint32_t>(k))));
      } else if (k == rows) {
        functions.push_back(condenser.internValueList({}));
      } else {
        functions.push_back(functions.back());
      }
    }
    return true;
  }
  std::int64_t horizon = 0;
  if (!attributeHorizon(interval, horizon)) return false;
  for (std::int64_t k = 0; k < n; ++k) {
    const IndexValueFunction indexValue = [selector, k](PNode leaf) {
      return leaf == selector ? k : intConstantValue(leaf);
    };
    std::uint32_t function = 0;
    if (!internAttributeProfile(condenser, a, attribute, horizon, indexValue, function)) return false;
    functions.push_back(function);
  }
  return true;
}

bool isFamilyRoot(const PNode& n) {
  FamilyMatch m;
  return matchFamilyComparison(n, &matchFamilyAggregate, m);
}

bool isFamilyAggregate(const PNode& n) {
  FamilyMatch m;
  return matchFamilyAggregate(n, m);
}

bool isFamilyAtRoot(const PNode& n) {
  FamilyMatch m;
  return matchFamilyComparison(n, &matchFamilyAt, m);
}

bool isFamilyAtRead(const PNode& n) {
  FamilyMatch m;
  return matchFamilyAt(n, m);
}

// --- The conditional frame ------------------------------------------------

struct ConditionalMatch {
  PNode interval;
  PNode attribute;
  PNode aggregate;
  PNode bound;
  std::uint8_t relation = kind::kEq;
  PNode list;
  PNode value;
  PNode presence;
};

// A plain aggregate compact_array_<agg>(I, 0, P), or a read of a constant
// integer array at the start, end or length of I.
bool matchConditionalIntensity(PNode a, ConditionalMatch& m) {
  std::uint8_t kind = 0;
  if (aggregateKindOf(a, kind)) {
    if (a.operandCount() != 3 || !isIntervalValued(a.operand(0)) || !isIntConstantOf(a.operand(1), 0)) return false;
    if (!profilesSuit(a, 2, kind)) return false;
    m.interval = a.operand(0);
    m.attribute = PNode();
    m.aggregate = a;
    return true;
  }
  if (a.type() != kind::kAt || !isIntValued(a) || a.operandCount() < 2 || !isConstantIntegerArray(a.operand(0)))
    return false;
  // The attribute is the one index that is not a constant.
  PNode x;
  for (std::uint32_t i = 1; i < a.operandCount(); ++i) {
    const PNode index = a.operand(i);
    if (isIntConstant(index)) continue;
    if (!x.isEmpty()) return false;
    x = index;
  }
  if (x.isEmpty() || (x.type() != kind::kStart && x.type() != kind::kEnd && x.type() != kind::kLength)) return false;
  if (x.operandCount() != 1 || !isIntervalValued(x.operand(0))) return false;
  m.interval = x.operand(0);
  m.attribute = x;
  m.aggregate = a;
  return true;
}

// The body: A compared with an integer constant, or a boolean A itself.
bool matchConditionalBody(PNode b, ConditionalMatch& m) {
  if (matchConditionalIntensity(b, m)) {
    m.bound = PNode();
    return b.subValueType() == subvalue::kBool;
  }
  const NodeKind k = b.type();
  if ((!isComparisonKind(k) && k != kind::kIntervalEq) || b.operandCount() != 2) return false;
  for (const bool swapped : {false, true}) {
    const PNode a = b.operand(swapped ? 1 : 0);
    const PNode c = b.operand(swapped ? 0 : 1);
    if (!isIntConstant(c)) continue;
    ConditionalMatch probe = m;
    if (!matchConditionalIntensity(a, probe)) continue;
    if (k == kind::kIntervalEq) {
      probe.relation = kind::kEq;
    } else if (!relationOf(k, swapped, probe.relation)) {
      return false;
    }
    probe.bound = c;
    m = probe;
    return true;
  }
  return false;
}

// contains(L, c) with L a list or set and c an integer constant.
bool matchMembership(PNode n, PNode& list, PNode& value) {
  if (n.type() != kind::kContains || n.operandCount() != 2) return false;
  const PNode l = n.operand(0);
  if (l.type() != kind::kList && l.type() != kind::kSet) return false;
  if (!isIntConstant(n.operand(1))) return false;
  list = l;
  value = n.operand(1);
  return true;
}

bool isPresenceCondition(PNode p) {
  PMatcherContext probe;
  probe.root = p;
  return presenceConditionPattern().match(p, probe);
}

// The four conditional roots, tried in order: if(P, B, 1), if(not(P), 1,
// B), or(not(contains(L, c)), B) in either order, contains(L, c) <= B.
bool matchConditionalRoot(PNode root, ConditionalMatch& m) {
  const NodeKind k = root.type();
  if (k == kind::kIf && root.operandCount() == 3) {
    const PNode p = root.operand(0);
    if (isIntConstantOf(root.operand(2), 1) && isPresenceCondition(p) && matchConditionalBody(root.operand(1), m)) {
      m.presence = p;
      return true;
    }
    if (p.type() == kind::kNot && p.operandCount() == 1 && isPresenceCondition(p.operand(0)) &&
        isIntConstantOf(root.operand(1), 1) && matchConditionalBody(root.operand(2), m)) {
      m.presence = p.operand(0);
      return true;
    }
    return false;
  }
  if (k == kind::kOr && root.operandCount() == 2) {
    for (const std::uint32_t g : {0u, 1u}) {
      const PNode guard = root.operand(g);
      if (guard.type() != kind::kNot || guard.operandCount() != 1) continue;
      ConditionalMatch probe;
      if (!matchMembership(guard.operand(0), probe.list, probe.value)) continue;
      if (!matchConditionalBody(root.operand(1 - g), probe)) continue;
      m = probe;
      return true;
    }
    return false;
  }
  const bool leq = k == kind::kLeq || k == kind::kDoubleLeq;
  const bool geq = k == kind::kGeq || k == kind::kDoubleGeq;
  if ((leq || geq) && root.operandCount() == 2) {
    const PNode condition = root.operand(leq ? 0 : 1);
    const PNode body = root.operand(leq ? 1 : 0);
    ConditionalMatch probe;
    if (!matchMembership(condition, probe.list, probe.value) || !matchConditionalBody(body, probe)) return false;
    m = probe;
    return true;
  }
  return false;
}

bool isConditionalRoot(const PNode& n) {
  ConditionalMatch m;
  return matchConditionalRoot(n, m);
}

// The range a relation with constant K allows; [1, 1] for a bare body.
bool conditionalRange(const ConditionalMatch& m, std::int64_t& lo, std::int64_t& hi) {
  if (m.bound.isEmpty()) {
    lo = 1;
    hi = 1;
    return true;
  }
  const std::int64_t k = toInt64Saturated(m.bound.value());
  if (k == kIntUndefined) return false;
  const bool strict = m.relation == kind::kLt || m.relation == kind::kGt;
  const std::int64_t s = strict ? 1 : 0;
  const bool upperOnly = m.relation == kind::kLt || m.relation == kind::kLeq;
  const bool lowerOnly = m.relation == kind::kGt || m.relation == kind::kGeq;
  lo = upperOnly ? kMinusInf : saturatingAdd(k, s);
  hi = lowerOnly ? kPlusInf : saturatingSub(k, s);
  if (lo == kIntUndefined || hi == kIntUndefined) return false;
  if (hi < lo) {
    lo = 1;
    hi = -1;
  }
  return true;
}

}  // namespace intensity_passes

// --- passes ------------------------------------------------------------------

void SCondenser::detectFamilyIndexedIntensity(IntensityTable& table) {
  using namespace intensity_passes;
  if (dag_ == nullptr) return;
  const auto callback = [this, &table](const PMatcherContext& context) {
    const PNode root = context.root;
    FamilyMatch m;
    if (!matchFamilyComparison(root, &matchFamilyAggregate, m) && !matchFamilyAggregate(root, m)) return;
    const bool bound = !m.selector.isEmpty();
    const PNode family = bound ? m.selector.operand(0) : PNode();
    if (bound && (isCondensed(root) || !occursExactlyOnce(family))) return;
    const std::int64_t n = bound ? family.operandCount() : 1;
    std::vector<std::int64_t> lo;
    std::vector<std::int64_t> hi;
    if (n == 0 || !rangesByMember(m, n, lo, hi)) return;
    std::uint8_t kind = 0;
    aggregateKindOf(m.aggregate, kind);
    const PNode a = m.aggregate;
    const bool singleProfile = a.operand(1).type() == kind::kConstant;
    if (!singleProfile && a.operandCount() < 2 + n) return;
    std::optional<std::int32_t> item;
    if (bound) {
      item = itemOf(m.selector);
      if (!item) return;
    }
    for (std::int64_t k = 0; k < n; ++k) {
      VarKey intervalKey(m.interval);
      if (bound) {
        const PNode member = family.operand(static_cast<std::uint32_t>(k));
        if (memberExcludes(*this, member, *item)) continue;
        intervalKey = VarKey(m.interval, member, *item);
      }
      const PNode profile = a.operand(singleProfile ? 2 : static_cast<std::uint32_t>(2 + k));
      const std::uint32_t function = internConstantArrayFunction(profile);
      const std::uint32_t var = intervalVarOf(intervalKey);
      addKey(*this, table, bound ? PNode() : a, var, function, lo[static_cast<std::size_t>(k)],
             hi[static_cast<std::size_t>(k)], kind);
    }
    if (bound) markCondensed(root);
  };
  PMatcher matcher(*dag_, typeCounts_);
  matcher.addRule(makeTriOrPattern(PAndPattern(PLambdaPatternWithoutMatcher(&isFamilyRoot))), callback);
  matcher.addRule(PAndPattern(PLambdaPatternWithoutMatcher(&isFamilyAggregate)), callback);
  matcher.matchAll();
}

void SCondenser::detectFamilyIndexedAtIntensity(IntensityTable& table) {
  using namespace intensity_passes;
  if (dag_ == nullptr) return;
  const auto callback = [this, &table](const PMatcherContext& context) {
    const PNode root = context.root;
    if (isCondensed(root)) return;
    FamilyMatch m;
    if (!matchFamilyComparison(root, &matchFamilyAt, m) && !matchFamilyAt(root, m)) return;
    const PNode family = m.selector.operand(0);
    if (!occursExactlyOnce(family)) return;
    const std::int64_t n = family.operandCount();
    std::vector<std::int64_t> lo;
    std::vector<std::int64_t> hi;
    if (n == 0 || !rangesByMember(m, n, lo, hi)) return;
    const std::uint8_t kind = m.attribute.type() == kind::kEnd      ? IntensityFunction::kAtEnd
                              : m.attribute.type() == kind::kLength ? IntensityFunction::kAtLength
                                                                    : IntensityFunction::kAtStart;
    const std::optional<std::int32_t> item = itemOf(m.selector);
    if (!item) return;
    std::vector<std::uint32_t> functions;
    if (!familyRowFunctionsOf(*this, m.aggregate, m.interval, m.attribute, m.selector, n, functions)) return;
    for (std::int64_t k = 0; k < n; ++k) {
      const PNode member = family.operand(static_cast<std::uint32_t>(k));
      if (memberExcludes(*this, member, *item)) continue;
      const std::uint32_t var = intervalVarOf(VarKey(m.interval, member, *item));
      addKey(*this, table, PNode(), var, functions[static_cast<std::size_t>(k)], lo[static_cast<std::size_t>(k)],
             hi[static_cast<std::size_t>(k)], kind);
    }
    markCondensed(root);
  };
  PMatcher matcher(*dag_, typeCounts_);
  matcher.addRule(makeTriOrPattern(PAndPattern(PLambdaPatternWithoutMatcher(&isFamilyAtRoot))), callback);
  matcher.addRule(PAndPattern(PLambdaPatternWithoutMatcher(&isFamilyAtRead)), callback);
  matcher.matchAll();
}

void SCondenser::detectConditionalIntensity(IntensityTable& table) {
  using namespace intensity_passes;
  if (dag_ == nullptr) return;
  PMatcher matcher(*dag_, typeCounts_);
  matcher.addRule(makeTriOrPattern(PAndPattern(PLambdaPatternWithoutMatcher(&isConditionalRoot))),
                  [this, &table](const PMatcherContext& context) {
    const PNode root = context.root;
    if (isCondensed(root)) return;
    ConditionalMatch m;
    if (!matchConditionalRoot(root, m)) return;
    const Literal presence(m.interval, -1);
    VarKey intervalKey;
    bool onInterval = false;
    if (!m.presence.isEmpty()) {
      const auto [first, second] = presenceLiteralsOf(m.presence);
      if (!first.node.isEmpty()) {
        const bool toPresence = literalIsTrue(presence) || logNet.entails(first, false, presence) ||
                                (!second.node.isEmpty() && logNet.entails(second, false, presence));
        const bool fromPresence = logNet.entails(presence, false, first) &&
                                  (second.node.isEmpty() || logNet.entails(presence, false, second));
        onInterval = toPresence && fromPresence;
      }
      if (onInterval) intervalKey = VarKey(m.interval);
    }
    if (!onInterval) {
      if (m.list.isEmpty() && !matchMembership(m.presence, m.list, m.value)) return;
      const double c = m.value.value();
      if (std::isnan(c) || c <= -9.2233720368547758e18 || c < 0) return;
      const std::int64_t w = toInt64Saturated(c);
      const auto* data = dynamic_cast<const DomainSizeDataSet*>(m.list.dataSet());
      if (data == nullptr || w >= data->domainSize || w > 0x7FFFFFFF) return;
      const Literal membership(m.list, static_cast<std::int32_t>(w));
      if (!logNet.entails(membership, false, presence)) return;
      intervalKey = VarKey(m.interval, m.list, static_cast<std::int32_t>(w));
    }
    std::int64_t lo = 1;
    std::int64_t hi = -1;
    if (!conditionalRange(m, lo, hi)) return;
    std::uint8_t kind = 0;
    std::uint32_t function = 0;
    if (!m.attribute.isEmpty()) {
      kind = m.attribute.type() == kind::kEnd      ? IntensityFunction::kAtEnd
             : m.attribute.type() == kind::kLength ? IntensityFunction::kAtLength
                                                   : IntensityFunction::kAtStart;
      if (!attributeFunctionOf(*this, m.aggregate, m.interval, m.attribute, function)) return;
    } else {
      aggregateKindOf(m.aggregate, kind);
      function = internConstantArrayFunction(m.aggregate.operand(2));
    }
    const std::uint32_t var = intervalVarOf(intervalKey);
    addKey(*this, table, PNode(), var, function, lo, hi, kind);
    markCondensed(root);
  });
  matcher.matchAll();
}

}  // namespace vorlan
