// Interval bounds whose value depends on an index. Two written forms:
//
// - start(I) >= release[find(F, k)]: the bound is read from a constant
//   array at the position of the member of the collection family F that
//   holds the value k. It splits into one bound per member C_i, put on the
//   copy of I present when C_i holds k; a member whose bound leaves I no
//   room loses k.
// - and(S, i => start(tasks[i]) >= 2 * r[i] + 1): a bound per element of a
//   list or set, each put on the copy of the element's interval present
//   when S holds the element; an element whose copy can no longer be
//   present leaves S.
//
// Both fold their bounds into condenser interval variables and hand them
// to the engine through bound nodes, like the other interval bound passes.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/Interrupt.h"
#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/AffinePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternServices.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "presolve/patterns/TableMatchers.h"
#include "scheduling/condenser/bounds/SBoundPatterns.h"
#include "scheduling/condenser/bounds/SComparisonPatterns.h"
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

namespace indexed_interval_bounds {

bool isIntValued(PNode n) {
  return !n.isEmpty() && (n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt);
}

bool isIntConstant(PNode n) { return !n.isEmpty() && n.type() == kind::kConstant && isIntValued(n); }

bool isIntSum(PNode n) {
  return !n.isEmpty() && (n.type() == kind::kSum || n.type() == kind::kScalarSum) && isIntValued(n);
}

// The constant part of an integer sum or scalar sum, else 0.
std::int64_t constantPartOf(PNode n) { return isIntSum(n) ? toInt64Saturated(n.value()) : 0; }

// x itself, or the only operand of a one-operand integer sum.
PNode unwrapSum1(PNode n) {
  if (!n.isEmpty() && n.type() == kind::kSum && isIntValued(n) && n.operandCount() == 1) return n.operand(0);
  return n;
}

bool isIntervalValued(PNode n) { return !n.isEmpty() && nodeValueTypeOf(n.type()) == NodeValueType::Interval; }

// A start, end or length of an interval-valued node.
bool isAttribute(PNode n) {
  const NodeKind k = n.type();
  return (k == kind::kStart || k == kind::kEnd || k == kind::kLength) && n.operandCount() == 1 &&
         isIntervalValued(n.operand(0));
}

bool isConstantIntArray(PNode n) {
  return (n.type() == kind::kConstArray || n.type() == kind::kCompactArray) && isIntValued(n);
}

// The node must hold: a constraint, or fixed to one and unable to fail.
bool mustHold(PNode n) {
  if (n.isConstraint()) return true;
  const Int64Interval r = toIntInterval(n.getBounds());
  return !r.isEmpty() && r.lo == 1 && r.hi == 1 && !n.isFailable();
}

// The range of `var` an attribute of kind k addresses (length for any kind
// but start and end).
Int64Interval& rangeOf(SCondenser::IntervalVar& var, NodeKind k) {
  if (k == kind::kStart) return var.start;
  if (k == kind::kEnd) return var.end;
  return var.length;
}

Int64Interval narrowed(Int64Interval cur, Int64Interval r) {
  if (cur.isEmpty() || r.isEmpty()) return Int64Interval::empty();
  const Int64Interval n{std::max(cur.lo, r.lo), std::min(cur.hi, r.hi)};
  return n.isEmpty() ? Int64Interval::empty() : n;
}

// Narrows the addressed range of `var`, propagates its ranges and marks it
// inconsistent when it ends up both present and absent.
void foldRange(SCondenser::IntervalVar& var, NodeKind attributeKind, Int64Interval r) {
  Int64Interval& range = rangeOf(var, attributeKind);
  range = narrowed(range, r);
  var.normalize();
  if (var.present != 0 && var.absent != 0) var.consistent = 0;
}

// The direction of a bound on the interval's attribute.
enum class BoundSense { Lower, Upper, Both };

// --- The family-indexed form ---

// The parts of op(A', V') with A' the attribute A or A + h, V' the array
// read or that read + f, the read indexed by find(F, k) or find(F, k) + g.
struct FamilyBound {
  PNode root;
  PNode comparison;
  PNode condition;  // null in the unconditional form
  PNode attribute;
  PNode interval;
  PNode family;
  std::int64_t value = 0;  // k
  PNode index;             // find(F, k), or its one-operand sum
  PNode read;              // the `at`
  BoundSense sense = BoundSense::Both;
  std::int64_t offset = 0;  // d: the bound is array value + d
  std::int64_t indexOffset = 0;  // g
};

// find(F, k) with F a collection family and k an integer constant.
bool isFamilyFind(PNode n) {
  return n.type() == kind::kFind && n.operandCount() == 2 && n.operand(0).type() == kind::kCollectionFamily &&
         isIntConstant(n.operand(1));
}

// at(A, ...) over a constant integer array with integer constant elements,
// exactly one index operand being find(F, k) or its one-operand sum and
// every other an integer constant. The index operand.
PNode familyIndexOf(PNode at) {
  if (at.type() != kind::kAt || at.operandCount() < 2 || !isIntValued(at)) return PNode();
  if (!isConstantIntArray(at.operand(0))) return PNode();
  PNode index;
  for (std::uint32_t j = 1; j < at.operandCount(); ++j) {
    const PNode x = at.operand(j);
    if (isFamilyFind(unwrapSum1(x))) {
      if (!index.isEmpty()) return PNode();
      index = x;
    } else if (!isIntConstant(x)) {
      return PNode();
    }
  }
  return index;
}

std::optional<FamilyBound> readFamilyComparison(PNode comparison) {
  const NodeKind k = comparison.type();
  if (k != kind::kEq && k != kind::kGeq && k != kind::kLeq && k != kind::kGt && k != kind::kLt) return std::nullopt;
  if (comparison.operandCount() != 2) return std::nullopt;
  for (const bool attributeFirst : {true, false}) {
    const PNode side = comparison.operand(attributeFirst ? 0 : 1);
    const PNode valueSide = comparison.operand(attributeFirst ? 1 : 0);
    const PNode attribute = unwrapSum1(side);
    const PNode at = unwrapSum1(valueSide);
    if (!isAttribute(attribute) || (side != attribute && !isIntSum(side))) continue;
    if (at.type() != kind::kAt || (valueSide != at && !isIntSum(valueSide))) continue;
    const PNode index = familyIndexOf(at);
    if (index.isEmpty() || (index != unwrapSum1(index) && !isIntSum(index))) continue;
    FamilyBound b;
    b.comparison = comparison;
    b.attribute = attribute;
    b.interval = attribute.operand(0);
    b.index = index;
    b.read = at;
    const PNode find = unwrapSum1(index);
    b.family = find.operand(0);
    b.value = intConstantValue(find.operand(1));
    const bool strict = k == kind::kGt || k == kind::kLt;
    if (k == kind::kEq) {
      b.sense = BoundSense::Both;
    } else {
      const bool upper = (k == kind::kLeq || k == kind::kLt) == attributeFirst;
      b.sense = upper ? BoundSense::Upper : BoundSense::Lower;
    }
    const std::int64_t h = constantPartOf(side);
    const std::int64_t f = constantPartOf(valueSide);
    b.indexOffset = constantPartOf(index);
    if (h == kIntUndefined || f == kIntUndefined || b.indexOffset == kIntUndefined) return std::nullopt;
    b.offset = subIntValues(f, h);
    // On integers a < b is a <= b - 1 and a > b is a >= b + 1.
    if (strict) b.offset = addIntValues(b.offset, b.sense == BoundSense::Upper ? -1 : 1);
    if (b.offset == kIntUndefined) return std::nullopt;
    return b;
  }
  return std::nullopt;
}

// The comparison, if(W, comparison, 1) or if(not(W), 1, comparison), W a
// presence condition; the root must hold.
std::optional<FamilyBound> readFamilyBound(PNode root) {
  if (!mustHold(root)) return std::nullopt;
  PNode comparison = root;
  PNode condition;
  if (root.type() == kind::kIf && root.operandCount() == 3) {
    const PNode c = root.operand(0);
    const bool negated = c.type() == kind::kNot && c.operandCount() == 1;
    const PNode one = root.operand(negated ? 1 : 2);
    if (!isIntConstant(one) || intConstantValue(one) != 1) return std::nullopt;
    comparison = root.operand(negated ? 2 : 1);
    condition = negated ? c.operand(0) : c;
    PMatcherContext context;
    context.root = condition;
    if (!presenceConditionPattern().match(condition, context)) return std::nullopt;
  }
  auto b = readFamilyComparison(comparison);
  if (!b) return std::nullopt;
  b->root = root;
  b->condition = condition;
  return b;
}

// --- The element-wise form ---

struct ElementwiseBound {
  PNode collection;
  PNode argument;
  PNode side;       // the bounded attribute, alone or in a one-operand sum
  PNode element;    // the indexing node the attribute reads
  bool attributeArray = false;  // an array of attributes rather than of intervals
  NodeKind attributeKind = kind::kStart;
  PNode value;      // an integer constant, or affine in `read`
  PNode read;       // the constant array read by the argument; null for a constant
  NodeKind relation = kind::kEq;  // of the side against the value: eq, geq, leq, gt or lt
};

// An indexing node whose index operands are integer constants and exactly
// one occurrence of the argument.
bool indexedByArgument(PNode at, PNode argument) {
  if (at.operandCount() < 2) return false;
  int uses = 0;
  for (std::uint32_t j = 1; j < at.operandCount(); ++j) {
    const PNode x = at.operand(j);
    if (x == argument) {
      ++uses;
    } else if (!isIntConstant(x)) {
      return false;
    }
  }
  return uses == 1;
}

// The relation `side op value` once written with the side first.
std::optional<NodeKind> sideFirstRelation(NodeKind k, bool sideFirst) {
  switch (k) {
    case kind::kEq:
    case kind::kDoubleEq:
      return kind::kEq;
    case kind::kGeq:
    case kind::kDoubleGeq:
      return sideFirst ? kind::kGeq : kind::kLeq;
    case kind::kLeq:
    case kind::kDoubleLeq:
      return sideFirst ? kind::kLeq : kind::kGeq;
    case kind::kGt:
    case kind::kDoubleGt:
      return sideFirst ? kind::kGt : kind::kLt;
    case kind::kLt:
    case kind::kDoubleLt:
      return sideFirst ? kind::kLt : kind::kGt;
    default:
      return std::nullopt;
  }
}

// The side: start, end or length of an element of an interval array, or an
// element of an array of starts, ends or lengths, alone or in a
// one-operand integer sum.
bool readElementSide(PNode side, PNode argument, ElementwiseBound& b) {
  const PNode x = unwrapSum1(side);
  if (x != side && !isIntSum(side)) return false;
  const NodeKind k = x.type();
  if ((k == kind::kStart || k == kind::kEnd || k == kind::kLength) && x.operandCount() == 1) {
    const PNode e = x.operand(0);
    if (e.type() != kind::kAtInterval) return false;
    const NodeKind array = e.operandCount() > 0 ? e.operand(0).type() : kind::kConstant;
    if (array != kind::kIntervalArray && array != kind::kAtIntervalArray && array != kind::kArrayOfArrays) return false;
    if (!indexedByArgument(e, argument)) return false;
    b.side = side;
    b.element = e;
    b.attributeArray = false;
    b.attributeKind = k;
    return true;
  }
  if (k == kind::kAt && x.operandCount() >= 2 && isIntValued(x)) {
    const NodeKind array = x.operand(0).type();
    if (array != kind::kArray && array != kind::kArrayOfArrays) return false;
    if (!indexedByArgument(x, argument)) return false;
    b.side = side;
    b.element = x;
    b.attributeArray = true;
    return true;
  }
  return false;
}

// The value: an integer constant, or an affine expression of a constant
// integer array read by the argument.
bool readElementValue(PNode value, PNode argument, ElementwiseBound& b) {
  if (isIntConstant(value)) {
    b.value = value;
    b.read = PNode();
    return true;
  }
  PNode leaf = value;
  while ((leaf.type() == kind::kSum || leaf.type() == kind::kScalarSum || leaf.type() == kind::kProduct) &&
         leaf.operandCount() == 1 && isIntValued(leaf)) {
    leaf = leaf.operand(0);
  }
  if (leaf.type() != kind::kAt || !isIntValued(leaf) || leaf.operandCount() < 2) return false;
  if (!isConstantIntArray(leaf.operand(0)) || !indexedByArgument(leaf, argument)) return false;
  if (value != leaf && !isIntValued(value)) return false;
  b.value = value;
  b.read = leaf;
  return true;
}

// fun_and(C, function(i, body)) that must hold, body a comparison of an
// element's attribute with a constant or an affine array read.
std::optional<ElementwiseBound> readElementwiseBound(PNode root) {
  if (root.type() != kind::kFunAnd || root.operandCount() != 2 || !mustHold(root)) return std::nullopt;
  ElementwiseBound b;
  b.collection = root.operand(0);
  if (b.collection.type() != kind::kList && b.collection.type() != kind::kSet) return std::nullopt;
  const PNode f = root.operand(1);
  if (f.type() != kind::kFunction || f.operandCount() != 2 || !isIntValued(f)) return std::nullopt;
  b.argument = f.operand(0);
  if (b.argument.type() != kind::kFunArg || !isIntValued(b.argument)) return std::nullopt;
  const PNode body = f.operand(1);
  if (body.operandCount() != 2) return std::nullopt;
  for (const bool sideFirst : {true, false}) {
    const auto relation = sideFirstRelation(body.type(), sideFirst);
    if (!relation) return std::nullopt;
    ElementwiseBound c = b;
    if (!readElementSide(body.operand(sideFirst ? 0 : 1), b.argument, c)) continue;
    if (!readElementValue(body.operand(sideFirst ? 1 : 0), b.argument, c)) continue;
    c.relation = *relation;
    return c;
  }
  return std::nullopt;
}

// The number of values the collection's elements take, -1 when unknown.
std::int64_t universeOf(PNode collection) {
  const auto* d = dynamic_cast<const DomainSizeDataSet*>(collection.dataSet());
  return d != nullptr ? d->domainSize : -1;
}

}  // namespace indexed_interval_bounds

void SCondenser::detectFamilyIndexedIntervalBounds() {
  using namespace indexed_interval_bounds;
  if (dag_ == nullptr) return;
  PMatcher matcher(*dag_, typeCounts_);
  const PAndPattern rule(kindPattern({kind::kEq, kind::kGeq, kind::kLeq, kind::kGt, kind::kLt, kind::kIf}),
                         PLambdaPatternWithoutMatcher([](const PNode& n) { return readFamilyBound(n).has_value(); }));
  matcher.addRule(rule, [this](const PMatcherContext& context) {
    if (isCondensed(context.root)) return;
    const auto b = readFamilyBound(context.root);
    if (!b) return;
    // Each value must lie in at most one member: then find(F, k) names the
    // member holding k, and the bound read there is the bound of I when
    // that member holds k.
    if (!isSingleOccurrenceFamily(b->family)) return;
    const Literal presence(b->interval, -1);
    if (!b->condition.isEmpty()) {
      const auto [l1, l2] = presenceLiteralsOf(b->condition);
      if (l1.node.isEmpty()) return;
      const bool givesPresence = literalIsTrue(presence) || logNet.entails(l1, false, presence) ||
                                 (!l2.node.isEmpty() && logNet.entails(l2, false, presence));
      const bool fromPresence =
          logNet.entails(presence, false, l1) && (l2.node.isEmpty() || logNet.entails(presence, false, l2));
      if (!givesPresence || !fromPresence) return;
    } else if (!literalIsTrue(presence)) {
      return;
    }
    // A value in no member leaves find(F, k) undefined and the comparison
    // violated; the split bounds would not say so. The family must surely
    // hold k, unless the read cannot fail.
    const std::uint32_t m = b->family.operandCount();
    if (b->value < 0 || b->value > std::int64_t{INT32_MAX}) return;
    const auto k = static_cast<std::int32_t>(b->value);
    if (!literalIsTrue(Literal(b->family, k)) && b->read.isFailable()) return;
    // The array values for the members 0 .. m - 1, at the indices g .. g + m - 1.
    const std::int64_t g = b->indexOffset;
    const std::int64_t end = addIntValues(g, static_cast<std::int64_t>(m));
    if (g < 0 || end == kIntPlusInfinity || end == kIntUndefined) return;
    SumTermsMatch<std::int64_t> reader(b->read, {b->index}, &intConstantValue);
    if (!reader.valid()) return;
    std::vector<std::int64_t> values;
    const TermRange ranges[] = {{b->index, g, end}};
    if (!reader.match(ranges, false, values) || values.size() != m) return;
    // An undefined entry is no bound: the read would fail there.
    for (const std::int64_t v : values) {
      if (v == kIntUndefined) return;
    }
    for (std::uint32_t i = 0; i < m; ++i) {
      const PNode member = b->family.operand(i);
      if (member.type() != kind::kList && member.type() != kind::kSet) return;
    }

    const std::uint32_t plain = intervalVarOf(VarKey(b->interval));
    const NodeKind attributeKind = b->attribute.type();
    InterruptPoller poller;
    for (std::uint32_t i = 0; i < m; ++i) {
      poller.tick();
      const PNode member = b->family.operand(i);
      if (!logNet.entails(Literal(member, k), false, presence)) return;
      const CollectionVar& e = collectionVarOf(member);
      // A value beyond the member's candidates is never in it.
      if (b->value >= e.universeSize || e.isExcluded(b->value)) continue;
      const std::int64_t w = addIntValues(values[i], b->offset);
      if (w == kIntUndefined) return;
      const Int64Interval cur = rangeOf(intervalVars[plain], attributeKind);
      Int64Interval bound{kIntMinusInfinity, kIntPlusInfinity};
      if (b->sense != BoundSense::Upper) bound.lo = w;
      if (b->sense != BoundSense::Lower) bound.hi = w;
      const Int64Interval next = narrowed(cur, bound);
      if (next.isEmpty()) {
        // I cannot meet the member's bound: the member cannot hold k.
        collectionVarOf(member).excludeAndPropagate(b->value);
        continue;
      }
      const std::uint32_t copy = intervalVarOf(VarKey(b->interval, member, k));
      // Index 0 is the shared absent variable: it is never narrowed.
      if (copy == 0) continue;
      foldRange(intervalVars[copy], attributeKind, next);
      addIntervalBoundNode(b->interval, copy);
    }
    markCondensed(b->root);
    if (b->sense == BoundSense::Both) markCondensed(b->read);
  });
  matcher.matchAll();
}

void SCondenser::detectElementwiseIntervalBounds() {
  using namespace indexed_interval_bounds;
  if (dag_ == nullptr) return;
  PMatcher matcher(*dag_, typeCounts_);
  const PAndPattern rule(kindPattern({kind::kFunAnd}), PLambdaPatternWithoutMatcher([](const PNode& n) {
                           return readElementwiseBound(n).has_value();
                         }));
  matcher.addRule(rule, [this](const PMatcherContext& context) {
    if (isCondensed(context.root)) return;
    const auto b = readElementwiseBound(context.root);
    if (!b) return;
    const std::int64_t n = universeOf(b->collection);
    if (n < 0 || n > std::int64_t{INT32_MAX}) return;
    InterruptPoller poller;

    // The interval and attribute kind each element value bounds.
    std::vector<PNode> intervals;
    std::vector<NodeKind> kinds;
    if (n > 0) {
      const OrderedChildrenMatch elements(b->element, {b->argument}, [](PNode x) { return intConstantValueOf(x); });
      const IndexRange range[] = {{b->argument, 0, n}};
      const auto collected = elements.collect(range);
      if (!collected || collected->size() != static_cast<std::size_t>(n)) return;
      for (const PNode e : *collected) {
        poller.tick();
        if (b->attributeArray) {
          if (!isAttribute(e)) return;
          intervals.push_back(e.operand(0));
          kinds.push_back(e.type());
        } else {
          if (!isIntervalValued(e)) return;
          intervals.push_back(e);
          kinds.push_back(b->attributeKind);
        }
      }
    }
    // Each element's interval must be present when the collection holds it.
    for (std::int64_t i = 0; i < n; ++i) {
      poller.tick();
      const std::uint32_t plain = intervalVarOf(VarKey(intervals[static_cast<std::size_t>(i)]));
      if (!valueInDomain(b->collection, i, plain)) return;
    }
    // The bound values: the constant, or b + a * X_i with saturation.
    std::vector<std::int64_t> values(static_cast<std::size_t>(n));
    if (b->read.isEmpty()) {
      const std::int64_t c = intConstantValue(b->value);
      if (c == kIntUndefined) return;
      std::fill(values.begin(), values.end(), c);
    } else if (n > 0) {
      std::int64_t a = 1;
      std::int64_t c = 0;
      if (!affineOf(b->value, b->read, a, c) || a == 0) return;
      SumTermsMatch<std::int64_t> reader(b->read, {b->argument}, &intConstantValue);
      if (!reader.valid()) return;
      std::vector<std::int64_t> x;
      const TermRange range[] = {{b->argument, 0, n}};
      if (!reader.match(range, false, x) || x.size() != static_cast<std::size_t>(n)) return;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] == kIntUndefined) return;
        values[i] = addIntValues(c, multiplyInt64Saturated(a, x[i]));
        if (values[i] == kIntUndefined) return;
      }
    }
    // side + p op value, p the side's constant part: the attribute op value - p.
    const std::int64_t p = constantPartOf(b->side);
    if (p == kIntUndefined) return;
    for (std::int64_t j = 0; j < n; ++j) {
      poller.tick();
      if (collectionVarOf(b->collection).isExcluded(j)) continue;
      const std::int64_t v = subIntValues(values[static_cast<std::size_t>(j)], p);
      if (v == kIntUndefined) return;
      Int64Interval r{kIntMinusInfinity, kIntPlusInfinity};
      switch (b->relation) {
        case kind::kEq:
          r = {v, v};
          break;
        case kind::kGeq:
          r.lo = v;
          break;
        case kind::kGt:
          r.lo = addIntValues(v, 1);
          break;
        case kind::kLeq:
          r.hi = v;
          break;
        default:
          r.hi = addIntValues(v, -1);
          break;
      }
      if (r.lo > r.hi) r = Int64Interval::empty();
      const PNode interval = intervals[static_cast<std::size_t>(j)];
      const std::uint32_t copy = intervalVarOf(VarKey(interval, b->collection, static_cast<std::int32_t>(j)));
      if (copy == 0) {
        collectionVarOf(b->collection).excludeAndPropagate(j);
        continue;
      }
      IntervalVar& w = intervalVars[copy];
      foldRange(w, kinds[static_cast<std::size_t>(j)], r);
      if (w.absent != 0) collectionVarOf(b->collection).excludeAndPropagate(j);
      addIntervalBoundNode(interval, copy);
    }
    markCondensed(context.root);
  });
  matcher.matchAll();
}

}  // namespace vorlan
