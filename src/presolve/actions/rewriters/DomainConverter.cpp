/*
 * Compares what each node's domain says with what its operands or its universe imply, and writes
 * the difference into the graph as bounded nodes. The run picks the nodes and convertNode sends
 * each to the path for intervals, list and set decisions, counted collections or collection
 * families. The paths share one pattern: find or make a node that expresses the fact, narrow its
 * bounds, settle its failability and set keep marks for the sides that carry news. Skip lists must
 * be filled before the run, since a skipped fact marks the node itself instead. Integer constants
 * made through the cache are shared within one run.
 */
#include "presolve/actions/rewriters/DomainConverter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "core/RoundingModeGuard.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/ArrayDomain.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/domains/PDomain.h"
#include "presolve/domains/RangeNarrowing.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PNodeArgumentMap.h"

namespace vorlan {

namespace {

constexpr std::uint8_t kKeepBounds = kMarkLower | kMarkUpper;
constexpr std::uint8_t kKeepAll = kMarkLower | kMarkUpper | kMarkNonFailable;

// The keep marks a boolean node's bounds call for: the lower bit when it is
// surely true, the upper bit when it is surely false.
std::uint8_t dcBooleanKeepMarks(PNode node) {
  // Bounds [1, 1] give the lower mark, [0, 0] the upper mark, and an undecided [0, 1] or empty
  // bounds give none.
  const DoubleInterval b = node.getBounds();
  if (b.isEmpty()) return 0;
  std::uint8_t marks = 0;
  if (b.lo > 0) marks |= kMarkLower;
  if (b.hi < 1) marks |= kMarkUpper;
  return marks;
}

// The count range of a collection or countable-array domain, in `count`;
// false for a domain of another class.
bool dcCountOf(const PDomain& d, DoubleInterval& count) {
  // The kind is tested before each cast, as the cast itself checks nothing. When the result is
  // false, `count` keeps the caller's value, which convertTotalOccurrence uses as its default.
  if (isCollectionDomainKind(d.kind())) {
    count = static_cast<const CollectionDomain&>(d).count();
    return true;
  }
  if (d.kind() == PDomainKind::CountableArray) {
    count = static_cast<const CountableArrayDomain&>(d).count();
    return true;
  }
  return false;
}

// (1 when own's lower end is above inferred's) + (2 when own's upper end is
// below inferred's).
std::uint8_t dcTighterSides(DoubleInterval own, DoubleInterval inferred) {
  // The comparisons are strict, so an equal end is no news: own [2, 5] against inferred [0, 5]
  // gives kMarkLower alone.
  std::uint8_t sides = 0;
  if (own.lo > inferred.lo) sides |= kMarkLower;
  if (own.hi < inferred.hi) sides |= kMarkUpper;
  return sides;
}

// [lo, hi] rounded inward to integers with a tolerance of 1e-6; infinite
// ends stay.
DoubleInterval dcToleratedIntegers(DoubleInterval r) {
  // The tolerance keeps a bound that misses an integer by rounding noise from losing that integer:
  // [2.0000001, 3.9999999] becomes [2, 4], where plain inward rounding would give [3, 3].
  if (r.isEmpty()) return DoubleInterval::empty();
  const double lo = std::isinf(r.lo) ? r.lo : std::ceil(r.lo - 1e-6);
  const double hi = std::isinf(r.hi) ? r.hi : std::floor(r.hi + 1e-6);
  return makeDoubleInterval(lo, hi);
}

bool dcIsCountedKind(NodeKind k) {
  switch (k) {
    case kind::kFunArray:
    case kind::kPureFunArray:
    case kind::kArrayFunArray:
    case kind::kSort:
    case kind::kAtList:
    case kind::kAtSet:
    case kind::kFunDistinct:
    case kind::kDistinct:
    case kind::kIntersection:
    case kind::kUnion:
      return true;
    default:
      return false;
  }
}

}  // namespace

void DomainConverter::skipCountFor(const std::vector<NodeKind>& kinds) {
  countSkipKinds_.insert(countSkipKinds_.end(), kinds.begin(), kinds.end());
}
void DomainConverter::skipContainsFor(const std::vector<NodeKind>& kinds) {
  containsSkipKinds_.insert(containsSkipKinds_.end(), kinds.begin(), kinds.end());
}
void DomainConverter::skipStartFor(const std::vector<NodeKind>& kinds) {
  startSkipKinds_.insert(startSkipKinds_.end(), kinds.begin(), kinds.end());
}
void DomainConverter::skipEndFor(const std::vector<NodeKind>& kinds) {
  endSkipKinds_.insert(endSkipKinds_.end(), kinds.begin(), kinds.end());
}
void DomainConverter::skipLengthFor(const std::vector<NodeKind>& kinds) {
  lengthSkipKinds_.insert(lengthSkipKinds_.end(), kinds.begin(), kinds.end());
}
void DomainConverter::skipPresenceFor(const std::vector<NodeKind>& kinds) {
  presenceSkipKinds_.insert(presenceSkipKinds_.end(), kinds.begin(), kinds.end());
}

bool DomainConverter::skips(const std::vector<NodeKind>& list, NodeKind k) {
  return std::find(list.begin(), list.end(), k) != list.end();
}

void DomainConverter::keep(PNode node, std::uint8_t marks) {
  // Marks are added by OR, so those set earlier, by another fact or another action, survive.
  dag_->setKeepMarks(node.index, static_cast<std::uint8_t>(node.keepMarks() | marks));
}

void DomainConverter::run() {
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  // Handles of constants made by an earlier run may name other nodes now.
  intConstants_.clear();
  if (!dag_->hasDomainColumn()) return;
  // The domain of a node inside a lambda body holds for every call at once;
  // a node stating it would stand outside any call, where the body has no
  // value. Such nodes keep their facts in their domains.
  const PNodeArgumentMap arguments(*dag_);
  // Fixed before the loop, so created nodes are not converted in turn. The argument map is also
  // built before any node is added, and is asked only about indices below this count.
  const std::uint32_t count = dag_->nodeCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const PDomain* d = dag_->domain(i);
    if (d == nullptr || d->isEmpty()) continue;
    const PNode node = dag_->node(i);
    if (node.isMarkedForRemoval() || arguments.dependsOnArgument(node)) continue;
    convertNode(node);
  }
}

// Dispatches on the node's kind, but checks the domain's class as well before each cast; a node
// whose domain is of another class is left as it is.
void DomainConverter::convertNode(PNode node) {
  const NodeKind k = node.type();
  PDomain& d = *node.domain();
  if (nodeValueTypeOf(k) == NodeValueType::Interval) {
    if (d.kind() != PDomainKind::Interval || node.checkDomain()) return;
    convertInterval(node, static_cast<const IntervalDomain&>(d).bounds());
    return;
  }
  if (k == kind::kList || k == kind::kSet) {
    if (d.kind() != PDomainKind::List && d.kind() != PDomainKind::Set) return;
    convertCollectionDecision(node);
    if (k == kind::kList) convertPositions(node);
    return;
  }
  if (dcIsCountedKind(k)) {
    DoubleInterval own;
    if (!dcCountOf(d, own)) return;
    // The domain is inferred afresh from the operands, so that the comparison shows only what came
    // from elsewhere. If either domain has no count range there is nothing to compare, and nothing
    // is stated.
    const std::unique_ptr<PDomain> inferred = node.inferDomain();
    DoubleInterval implied;
    if (inferred == nullptr || !dcCountOf(*inferred, implied)) return;
    convertCount(node, own, implied);
    return;
  }
  if (k == kind::kCollectionFamily && d.kind() == PDomainKind::CollectionFamily) convertCollectionFamily(node);
}

// --- Finding and making parents ---

PNode DomainConverter::firstParent(PNode node, NodeKind k) const {
  // The first match in parent order is taken; further parents of the same kind are neither looked
  // at nor tightened.
  for (PNode p : node.parents()) {
    if (p.type() == k) return p;
  }
  return {};
}

PNode DomainConverter::addParent(PNode node, NodeKind k, SubValueType s) {
  const PNode p = dag_->addNode(k, s);
  p.addOperand(node);
  dag_->setRestrictionMarks(p.index, 0);
  return p;
}

PNode DomainConverter::intConstant(double x) {
  std::int64_t v;
  // The range tests must come before the cast, because converting NaN or an out-of-range double to
  // an integer is undefined in C++. The smallest integer stands for NaN, so values at or below
  // -2^63 map to the one above it.
  if (std::isnan(x)) {
    v = std::numeric_limits<std::int64_t>::min();
  } else if (x >= 9223372036854775808.0) {
    v = std::numeric_limits<std::int64_t>::max();
  } else if (x <= -9223372036854775808.0) {
    v = std::numeric_limits<std::int64_t>::min() + 1;
  } else {
    v = static_cast<std::int64_t>(x);
  }
  const auto found = intConstants_.find(v);
  if (found != intConstants_.end()) return found->second;
  const PNode c = dag_->addIntConstant(v);
  intConstants_.emplace(v, c);
  return c;
}

// --- Intervals ---

void DomainConverter::convertInterval(PNode node, const IntervalBounds& bounds) {
  // The range is about being void, so 0 means present. [0, 0] leads to the three facts and to
  // presence, [0, 1] to the three facts alone, and [1, 1] to presence alone. The facts must come
  // first: convertPresence looks at the parents they leave behind.
  const DoubleInterval v = bounds.void_;
  if (v.lo <= v.hi && v.lo <= 0 && v.hi >= 0) {
    convertIntervalFact(node, bounds, IntervalFact::Start);
    convertIntervalFact(node, bounds, IntervalFact::End);
    convertIntervalFact(node, bounds, IntervalFact::Length);
  }
  if (v.lo == v.hi) convertPresence(node, v);
}

void DomainConverter::convertIntervalFact(PNode node, const IntervalBounds& bounds, IntervalFact fact) {
  const std::vector<NodeKind>* skipList = &startSkipKinds_;
  NodeKind k = kind::kStart;
  DoubleInterval range = bounds.start;
  if (fact == IntervalFact::End) {
    skipList = &endSkipKinds_;
    k = kind::kEnd;
    range = bounds.end;
  } else if (fact == IntervalFact::Length) {
    skipList = &lengthSkipKinds_;
    k = kind::kLength;
    range = bounds.length;
  }
  // Nothing is stated for a skipped kind; the marks on the node tell that its domain carries facts
  // of its own.
  if (skips(*skipList, node.type())) {
    keep(node, kKeepAll);
    return;
  }
  // The parent can lack a value if the interval itself can fail or if it may be void.
  const bool mayFail = node.isFailable() || bounds.void_.contains(1);
  PNode p = firstParent(node, k);
  // An existing parent is good enough when its bounds lie within the range and it is not failable
  // without cause. It then needs only the marks.
  if (!p.isEmpty() && range_detail::includes(range, p.getBounds()) && (!p.isFailable() || mayFail)) {
    keep(p, kKeepBounds);
    return;
  }
  if (p.isEmpty()) p = addParent(node, k, subvalue::kInt);
  // Intersecting keeps what the parent already knew: range [0, 10] on a parent with [5, 20] gives
  // [5, 10].
  p.intersectBoundsTyped(range);
  // Failability is only ever taken away here; a parent already known not to fail stays so.
  p.setFailable(p.isFailable() && mayFail);
  keep(p, kKeepBounds);
}

void DomainConverter::convertPresence(PNode node, DoubleInterval voidRange) {
  if (skips(presenceSkipKinds_, node.type())) {
    keep(node, kKeepAll);
    return;
  }
  // A start, end or length that cannot fail already says that the interval is present. For a
  // surely present, non-failable interval, convertIntervalFact has just left such a parent unless
  // those kinds are skipped, so no presence node is needed.
  for (PNode p : node.parents()) {
    const NodeKind k = p.type();
    if ((k == kind::kStart || k == kind::kEnd || k == kind::kLength) && !p.isFailable()) return;
  }
  // Presence is 1 minus void, which swaps the ends: void [1, 1] gives presence [0, 0].
  const DoubleInterval present =
      voidRange.isEmpty() ? DoubleInterval::empty() : DoubleInterval{1 - voidRange.hi, 1 - voidRange.lo};
  PNode p = firstParent(node, kind::kPresence);
  if (!p.isEmpty() && range_detail::includes(present, p.getBounds()) && (node.isFailable() || !p.isFailable())) {
    keep(p, dcBooleanKeepMarks(p));
    return;
  }
  if (p.isEmpty()) p = addParent(node, kind::kPresence, subvalue::kBool);
  p.intersectBoundsTyped(present);
  p.setFailable(p.isFailable() && node.isFailable());
  // The marks are computed after the intersection, since they depend on the final bounds.
  keep(p, dcBooleanKeepMarks(p));
}

// --- Collections ---

void DomainConverter::convertCount(PNode node, DoubleInterval own, DoubleInterval inferred) {
  // An empty range on either side states nothing; convertCollectionDecision relies on this when
  // the universe size is unknown.
  if (own.isEmpty() || inferred.isEmpty()) return;
  const std::uint8_t tighter = dcTighterSides(own, inferred);
  if (tighter == 0) return;
  if (skips(countSkipKinds_, node.type())) {
    keep(node, kKeepAll);
    return;
  }
  PNode p = firstParent(node, kind::kCount);
  if (p.isEmpty()) p = addParent(node, kind::kCount, subvalue::kInt);
  p.intersectBoundsTyped(own);
  p.setFailable(p.isFailable() && node.isFailable());
  // The bounds take the whole own range, but only the sides that the operands do not imply are
  // marked. Own [2, 5] against inferred [0, 5] bounds the count to [2, 5] and marks the lower
  // side.
  keep(p, tighter);
}

void DomainConverter::convertCollectionDecision(PNode node) {
  const auto& d = static_cast<const DecisionCollectionDomain&>(*node.domain());
  const std::int64_t n = collectionDomainSizeOf(node);
  // Without further knowledge the count of a decision over n values lies in [0, n]; a negative
  // size leaves the universe empty.
  DoubleInterval universe = n < 0 ? DoubleInterval::empty() : DoubleInterval{0, static_cast<double>(n)};
  const DoubleInterval count = d.count();
  const bool maybeNonEmpty = count.isEmpty() || count.hi > 0;
  // convertContains stands last because it adds nodes, and it must run only when the other tests
  // pass. A count that is surely 0 needs no contains facts, as the count bound says it all.
  if (maybeNonEmpty && !d.certainlyContainsAll() && d.nbIn() + d.nbOut() > 0 && convertContains(node)) {
    if (!universe.isEmpty()) {
      // The contains nodes now imply part of the count. With n = 10, 2 values in and 3 out, the
      // universe shrinks to [2, 7], so a count of [2, 7] adds no count parent. When the kind is
      // skipped this narrowing must not happen, as nothing was stated.
      range_detail::narrow(universe, {static_cast<double>(d.nbIn()), static_cast<double>(n) - d.nbOut()});
      if (universe.isEmpty()) universe = DoubleInterval::empty();
    }
  }
  convertCount(node, count, universe);
}

bool DomainConverter::convertContains(PNode node) {
  if (skips(containsSkipKinds_, node.type())) {
    keep(node, kKeepAll);
    return false;
  }
  std::vector<std::int64_t> in, out;
  // The values are copied out before the loops below add nodes to the graph.
  static_cast<const CollectionDomain&>(*node.domain()).inOutValues(&in, &out);
  for (const std::int64_t v : in) addContains(node, v, true);
  for (const std::int64_t v : out) addContains(node, v, false);
  return true;
}

void DomainConverter::addContains(PNode collection, std::int64_t v, bool truth) {
  const PNode value = intConstant(static_cast<double>(v));
  const PNode c = dag_->addNode(kind::kContains, subvalue::kBool);
  c.addOperand(collection);
  c.addOperand(value);
  dag_->setRestrictionMarks(c.index, 0);
  const double b = truth ? 1.0 : 0.0;
  c.intersectBoundsTyped({b, b});
  c.setFailable(collection.isFailable());
  // A value in gives bounds [1, 1] and the lower mark, a value out [0, 0] and the upper mark.
  keep(c, dcBooleanKeepMarks(c));
}

// Called for lists after their contains and count facts, and not governed by any skip list. Each
// known position p becomes an index_of fixed to [p, p], so position 3 of value 7 reads
// index_of(list, 7) = 3.
void DomainConverter::convertPositions(PNode list) {
  std::vector<ValuePosition> positions;
  static_cast<const CollectionDomain&>(*list.domain()).positionedValues(positions);
  for (const ValuePosition& vp : positions) {
    const PNode value = intConstant(static_cast<double>(vp.value));
    const PNode x = dag_->addNode(kind::kIndexOf, subvalue::kInt);
    x.addOperand(list);
    x.addOperand(value);
    dag_->setRestrictionMarks(x.index, 0);
    const double p = static_cast<double>(vp.position);
    x.intersectBoundsTyped({p, p});
    x.setFailable(list.isFailable());
    keep(x, kKeepAll);
  }
}

// --- Collection families ---

namespace {

// Whether the constant x lies in `range`.
bool holdsConstant(DoubleInterval range, std::int64_t x) {
  const auto v = static_cast<double>(x);
  return !range.isEmpty() && range.lo <= v && v <= range.hi;
}

// What a family member's domain says of value v: surely out (an empty
// collection, or v excluded), surely in, or not known.
enum class Holding { Out, In, Unknown };

Holding holdingOf(PNode member, std::int64_t v) {
  const PDomain* d = member.domain();
  // A member with no domain, or one of another class, is Unknown, so it stays a term of the sum.
  const CollectionDomain* cd =
      d != nullptr && isCollectionDomainKind(d->kind()) ? static_cast<const CollectionDomain*>(d) : nullptr;
  if (cd != nullptr && (cd->count().isLessOrEqual(0) || cd->certainlyExcludes(v))) return Holding::Out;
  if (cd != nullptr && cd->certainlyContains(v)) return Holding::In;
  return Holding::Unknown;
}

}  // namespace

// The three ranges are tested independently, so one family can get nodes for each of them.
void DomainConverter::convertCollectionFamily(PNode family) {
  const auto& own = static_cast<const CollectionFamilyDomain&>(*family.domain());
  const std::unique_ptr<PDomain> inferred = family.inferDomain();
  if (inferred == nullptr || inferred->kind() != PDomainKind::CollectionFamily) return;
  const auto& implied = static_cast<const CollectionFamilyDomain&>(*inferred);
  // Each range is stated only when the operands do not imply it already.
  const auto says = [](DoubleInterval ownRange, DoubleInterval impliedRange) {
    return !impliedRange.isEmpty() && !range_detail::includes(ownRange, impliedRange);
  };
  if (says(own.globalOccurrence(), implied.globalOccurrence())) {
    convertGlobalOccurrence(family, own.globalOccurrence(), implied.globalOccurrence());
  }
  if (says(own.nbInValues(), implied.nbInValues())) convertNbInValues(family, own, implied.nbInValues());
  if (says(own.totalOccurrence(), implied.totalOccurrence())) {
    convertTotalOccurrence(family, own.totalOccurrence(), implied.totalOccurrence());
  }
}

// Bounds how many members hold each value. The limits 0 and 1 have kinds of their own: [1, 1] is a
// partition, an upper end of at most 1 disjoint, a lower end of at least 1 a cover. Larger limits
// need one sum per value.
void DomainConverter::convertGlobalOccurrence(PNode family, DoubleInterval own, DoubleInterval inferred) {
  const double lo = own.lo, hi = own.hi;
  const std::uint8_t tighter = dcTighterSides(own, inferred);
  if (tighter == 0) return;
  if (lo == 1 && hi == 1) {
    assertParent(family, kind::kPartition, 1);
  } else if (lo <= hi) {
    if (hi <= 1) {
      assertParent(family, kind::kDisjoint, 1);
    } else if (lo >= 1) {
      assertParent(family, kind::kCover, 1);
    }
  }
  std::uint8_t sides = 0;
  // A lower end of 1 is said by cover and an upper end of 1 by disjoint, so a side is left for the
  // sums only from 2 on. Own [1, 3] against inferred [0, 5] asserts cover and leaves only the
  // upper side.
  if ((tighter & kMarkLower) != 0 && lo <= hi && lo >= 2) sides |= kMarkLower;
  if ((tighter & kMarkUpper) != 0 && lo <= hi && hi >= 2) sides |= kMarkUpper;
  if (sides == 0) return;
  const std::int64_t n = collectionDomainSizeOf(family);
  // The operands, copied: the loop adds nodes to the graph.
  std::vector<PNode> members;
  for (PNode k : family.operands()) members.push_back(k);
  for (std::int64_t v = 0; v < n; ++v) {
    // When every member is known to hold v or not, the occurrence of v is a
    // constant: nothing to state when the range holds it.
    std::int64_t holders = 0;
    bool allKnown = true;
    for (const PNode k : members) {
      const Holding h = holdingOf(k, v);
      if (h == Holding::Unknown) {
        allKnown = false;
        break;
      }
      if (h == Holding::In) ++holders;
    }
    // When the count is known but outside the range, the sum is still made, and its value and
    // bounds then carry the contradiction.
    if (allKnown && holdsConstant(dcToleratedIntegers(own), holders)) continue;
    const PNode s = dag_->addNode(kind::kSum, subvalue::kInt);
    dag_->setRestrictionMarks(s.index, 0);
    const PNode value = dag_->addIntConstant(v);
    std::int64_t known = 0;
    // Members surely without v are dropped, sure holders go into the constant, and the rest become
    // contains terms. With own range [2, 3], one holder, one excluded and two unknown members, the
    // node is 1 + c1 + c2 in [2, 3], so at least one unknown member must hold v.
    for (const PNode k : members) {
      const Holding h = holdingOf(k, v);
      if (h == Holding::Out) continue;
      if (h == Holding::In) {
        ++known;
        continue;
      }
      const PNode c = dag_->addNode(kind::kContains, subvalue::kBool);
      c.addOperand(k);
      c.addOperand(value);
      c.setFailable(false);
      dag_->setRestrictionMarks(c.index, 0);
      s.addOperand(c);
    }
    // The sum's own value is its constant term, so the holders left out of the operands still
    // count.
    dag_->setValue(s.index, static_cast<double>(known));
    s.setBounds(dcToleratedIntegers(own));
    s.setFailable(false);
    keep(s, sides);
  }
}

// Bounds how many distinct values occur in the family at all, as a sum with one term for each
// value not surely excluded.
void DomainConverter::convertNbInValues(PNode family, const CollectionFamilyDomain& own, DoubleInterval inferred) {
  const DoubleInterval range = own.nbInValues();
  const double lo = range.lo, hi = range.hi;
  if (!(hi < inferred.hi || lo > inferred.lo)) return;
  const std::int64_t n = collectionDomainSizeOf(family);
  std::uint8_t upper = 0;
  if (hi < inferred.hi) {
    upper = kMarkUpper;
    // At most n - 1 values used is the same as not covering: with n = 5 and hi = 4, cover fixed to
    // 0 says it. The upper side is then done, and a sum is made only if the lower side has news.
    if (hi + 1 == static_cast<double>(n)) {
      // Some value is in no collection: the family does not cover.
      assertParent(family, kind::kCover, 0);
      upper = 0;
    }
  }
  if (!(lo > inferred.lo || upper != 0)) return;
  const DoubleInterval g = own.globalOccurrence();
  const bool everyValueUsed = !g.isEmpty() && g.lo >= 1;
  if (everyValueUsed) {
    // Every value not surely out is in: the number is a constant, and a
    // sum without operands (which no engine evaluates) would state nothing
    // when the range holds it.
    std::int64_t inValues = 0;
    for (std::int64_t v = 0; v < n; ++v) {
      const double x = static_cast<double>(v);
      if (!own.certainlyExcludesValues({x, x})) ++inValues;
    }
    if (holdsConstant(range, inValues)) return;
  }
  const PNode s = dag_->addNode(kind::kSum, subvalue::kInt);
  dag_->setRestrictionMarks(s.index, 0);
  std::int64_t known = 0;
  for (std::int64_t v = 0; v < n; ++v) {
    const double x = static_cast<double>(v);
    // An excluded value would contribute 0, so it gets no term.
    if (own.certainlyExcludesValues({x, x})) continue;
    if (everyValueUsed) {
      ++known;
      continue;
    }
    const PNode value = dag_->addIntConstant(v);
    const PNode c = dag_->addNode(kind::kFamilyContains, subvalue::kBool);
    c.addOperand(family);
    c.addOperand(value);
    c.setFailable(false);
    dag_->setRestrictionMarks(c.index, 0);
    s.addOperand(c);
  }
  dag_->setValue(s.index, static_cast<double>(known));
  s.setBoundsRounded(range);
  s.setFailable(false);
  // Only a side that is news and not already said by cover is marked.
  keep(s, static_cast<std::uint8_t>((lo > inferred.lo ? kMarkLower : 0) | upper));
}

// Bounds the sum of the members' counts. Counts known exactly are folded into a constant and the
// others become count nodes.
void DomainConverter::convertTotalOccurrence(PNode family, DoubleInterval own, DoubleInterval inferred) {
  const std::uint8_t tighter = dcTighterSides(own, inferred);
  if (tighter == 0) return;
  std::vector<PNode> members;
  for (PNode k : family.operands()) members.push_back(k);
  // With every count known the total is a constant: nothing to state when
  // the range holds it.
  std::int64_t knownTotal = 0;
  bool allKnown = true;
  for (const PNode k : members) {
    // The widest count range is the default for a member without a domain or with one that has no
    // count.
    DoubleInterval count{0, std::numeric_limits<double>::infinity()};
    if (const PDomain* kd = k.domain(); kd != nullptr) dcCountOf(*kd, count);
    if (count.isEmpty() || count.lo != count.hi) {
      allKnown = false;
      break;
    }
    knownTotal += static_cast<std::int64_t>(count.lo);
  }
  if (allKnown && holdsConstant(own, knownTotal)) return;
  const PNode s = dag_->addNode(kind::kSum, subvalue::kInt);
  dag_->setRestrictionMarks(s.index, 0);
  double total = 0;
  for (const PNode k : members) {
    DoubleInterval count{0, std::numeric_limits<double>::infinity()};
    if (const PDomain* kd = k.domain(); kd != nullptr) dcCountOf(*kd, count);
    if (!count.isEmpty() && count.lo == count.hi) {
      // With counts [2, 2] and [0, 4] and own range [3, 5], the node is 2 + count(k) in [3, 5],
      // which leaves the second count between 1 and 3.
      total += count.lo;
      continue;
    }
    // A count node is added here even if the member has one. It takes the member's own count range
    // and gets no keep marks; those go on the sum, which holds the new fact.
    const PNode c = addParent(k, kind::kCount, subvalue::kInt);
    c.setFailable(false);
    c.setBoundsRounded(count);
    s.addOperand(c);
  }
  dag_->setValue(s.index, total);
  s.setBoundsRounded(own);
  s.setFailable(false);
  keep(s, tighter);
}

// Callers pass 1 to assert the property and 0 to deny it. A parent already fixed to x needs no new
// bounds. Otherwise x is intersected with what the parent holds, not written over it, so an
// earlier bound is not lost.
void DomainConverter::assertParent(PNode node, NodeKind k, double x) {
  PNode p = firstParent(node, k);
  if (!p.isEmpty() && p.lower() == x && p.upper() == x) {
    p.setFailable(false);
  } else {
    if (p.isEmpty()) p = addParent(node, k, subvalue::kBool);
    p.intersectBoundsTyped(std::isnan(x) ? DoubleInterval::empty() : DoubleInterval{x, x});
    p.setFailable(false);
  }
  // Read after the bounds are settled, so the mark matches the side that x fixes: lower for 1,
  // upper for 0.
  keep(p, dcBooleanKeepMarks(p));
}

}  // namespace vorlan
