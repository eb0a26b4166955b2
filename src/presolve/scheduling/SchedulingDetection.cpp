/*
 * Drives the whole detection and holds the steps around its searches: recording which family holds
 * which list or set, deciding which groups use each value exactly once, and collecting conditions
 * on the ends of lists. The steps pass results to each other only through the context. The family
 * record must exist before a collection is registered, since it decides the group the collection
 * joins. The completeness results must exist before the family end rule matches, since that rule
 * accepts complete families only.
 */
#include "presolve/scheduling/SchedulingDetection.h"

#include <algorithm>
#include <utility>

#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/scheduling/SchedulingPatterns.h"

namespace vorlan {
namespace scheduling_detection_detail {

namespace sp = scheduling_patterns;

bool hasExactBounds(PNode node, double lo, double hi) { return node.lower() == lo && node.upper() == hi; }

// The family's global occurrence, nullopt without a family domain.
std::optional<DoubleInterval> familyOccurrence(PNode family) {
  const PDomain* d = family.domain();
  if (d == nullptr || d->kind() != PDomainKind::CollectionFamily) return std::nullopt;
  return static_cast<const CollectionFamilyDomain*>(d)->globalOccurrence();
}

void assessListOrSet(CollectionGroup& group) {
  const PNode owner = group.owner;
  const std::int64_t n = SchedulingDetectionContext::domainSizeOf(owner).value_or(-1);
  for (const PNode parent : owner.parents()) {
    // A list or set holds a value at most once, so a count fixed to the domain size n forces every
    // value in. With n = 5, bounds [5, 5] prove it and [4, 5] do not.
    if (parent.type() == kind::kCount && hasExactBounds(parent, double(n), double(n))) {
      group.witness = parent;
      group.complete = true;
      return;
    }
  }
  const std::optional<DoubleInterval> size = sp::collectionSizeRange(owner);
  group.complete = size && !size->isEmpty() && size->lo >= double(n);
}

void assessFamily(SchedulingDetectionContext& context, int g) {
  const PNode family = context.groups[std::size_t(g)].owner;
  for (const PNode c : family.operands()) {
    if (context.collectionIndexOf(c) != -1) continue;
    const std::optional<DoubleInterval> size = sp::collectionSizeRange(c);
    // An unregistered member that could hold a value might take it away from the registered
    // collections, so the family is not complete. A missing or empty size range is no proof of
    // emptiness. Members entered as idle before this return stay registered.
    if (!size || size->hi < size->lo || size->hi > 0) {
      context.groups[std::size_t(g)].complete = false;
      return;
    }
    // The tag is the position this collection takes in idleCollections, so the size is read before
    // the push_back.
    const int idle = context.findOrAddCollection(c, kIdleCollection, int(context.idleCollections.size()));
    context.idleCollections.push_back(idle);
  }
  CollectionGroup& group = context.groups[std::size_t(g)];
  for (const PNode parent : family.parents()) {
    // A partition proves completeness only when it must hold: as a constraint, or with its value
    // fixed to 1.
    if (parent.type() == kind::kPartition && (parent.isConstraint() || hasExactBounds(parent, 1, 1))) {
      group.witness = parent;
      group.complete = true;
      return;
    }
  }
  const std::optional<DoubleInterval> occurrence = familyOccurrence(family);
  group.complete = occurrence && occurrence->lo == 1 && occurrence->hi == 1;
}

// at(L, 0) .. at(L, c) or at(L, count(L) - 1), over a pattern of L.
POrPattern endElement(const PAndPattern& list, std::uint32_t constantSlot) {
  const PAndPattern last = sp::shifted(sp::node(kind::kCount, list), -1);
  // Only the constant branch binds constantSlot, so a callback that finds it unbound knows the
  // count(L) - 1 form matched.
  return POrPattern(sp::node(kind::kAt, list, sp::captured(sp::intConstant(), constantSlot)),
                    sp::node(kind::kAt, list, last));
}

// E != c, either order, as a constraint or fixed to 1.
POrPattern excludedValue(const PAndPattern& element, std::uint32_t constantSlot) {
  return sp::holds(
      sp::eitherOrder({kind::kNeq, kind::kDoubleNeq}, element, sp::captured(sp::intConstant(), constantSlot)));
}

}  // namespace scheduling_detection_detail

void collectFamilies(SchedulingDetectionContext& context) {
  namespace sp = scheduling_patterns;
  PMatcher matcher(*context.dag, context.typeCounts);
  const PAndPattern family(
      sp::kinds({kind::kCollectionFamily}),
      PAllChildrenPattern(copyPattern(sp::kinds({kind::kList, kind::kSet})), 1), PSubMatchFilter(1));
  // Both maps are filled together, so ownerOf can look up a recorded family with at(). The inner
  // set keeps a family once even when it lists the same operand twice.
  matcher.addRule(family, [&context](const PMatcherContext& m) {
    const PNode f = m.capture(1);
    context.familyNodes[f.index] = f;
    for (const PNode operand : f.operands()) context.familiesOfCollection[operand.index].insert(f.index);
  });
  matcher.matchAll();
}

void assessCompleteness(SchedulingDetectionContext& context, int g) {
  using namespace scheduling_detection_detail;
  CollectionGroup& group = context.groups[std::size_t(g)];
  if (group.owner.isEmpty()) {
    // Without an owner there is no node to examine, so virtual groups and the shared ownerless
    // group count as complete.
    group.complete = true;
    return;
  }
  const NodeKind k = group.owner.type();
  if (k == kind::kList || k == kind::kSet) {
    assessListOrSet(group);
  } else if (k == kind::kCollectionFamily) {
    assessFamily(context, g);
  } else {
    group.complete = false;
  }
}

void addSequenceEndRule(PMatcher& matcher, const SchedulingDetectionContext& context,
                        std::vector<EndCondition>& out) {
  using namespace scheduling_detection_detail;
  const SchedulingDetectionContext* ctx = &context;
  // Captures: 1 the list, 2 a constant index, 3 the excluded value, 4 the inequality, 5 the bare
  // element expression.
  const PAndPattern list(sp::kinds({kind::kList}),
                         PLambdaPatternWithoutMatcher([ctx](PNode n) { return ctx->collectionIndexOf(n) != -1; }),
                         PSubMatchFilter(1));
  const POrPattern element = endElement(list, 2);
  const PAndPattern formA = sp::captured(excludedValue(PAndPattern(element), 3), 4);
  const PAndPattern formB = sp::captured(element, 5);
  matcher.addRule(PAndPattern(POrPattern(formA, formB)), [&out](const PMatcherContext& m) {
    const PNode l = m.capture(1);
    const std::int64_t n = SchedulingDetectionContext::domainSizeOf(l).value_or(0);
    std::uint32_t atEnd = 1;
    if (m.isBound(2)) {
      const std::int64_t c = m.capture(2).getIntValue();
      // Index 0 is the first element whatever the size. Another constant c is the last element
      // only when the size is fixed to c + 1: at(L, 3) is kept for a size range of [4, 4] and
      // dropped for [4, 6].
      if (c == 0) {
        atEnd = 0;
      } else {
        const std::optional<DoubleInterval> size = sp::collectionSizeRange(l);
        if (!size || size->lo != double(c) + 1 || size->hi != double(c) + 1) return;
      }
    }
    EndCondition e;
    e.nodes = {m.root};
    e.collections = {l};
    e.atEnd = atEnd;
    // With slot 5 unbound the inequality matched, and slot 3 holds its constant. A constant
    // outside 0 .. n - 1 excludes no value of the domain, so the match is dropped.
    if (!m.isBound(5)) {
      const std::int64_t v = m.capture(3).getIntValue();
      if (v < 0 || v >= n) return;
      e.values = {int(v)};
      e.forbidden = 1;
    } else {
      const Int64Interval b = sp::intBounds(m.capture(5));
      e.lowerBoundNonNegative = b.lo >= 0;
      if (b.lo == b.hi) {
        if (b.lo < 0 || b.lo >= n) return;
        e.values = {int(b.lo)};
      } else {
        for (std::int64_t v = 0; v < std::min(b.lo, n); ++v) e.values.push_back(int(v));
        // With n = 6 and bounds [2, 4], the loop above adds 0 and 1, this start becomes 5 and the
        // loop below adds 5. Comparing b.hi with n first keeps the + 1 from overflowing on a huge
        // upper bound; the max with -1 makes the start 0 when b.hi is negative.
        const std::int64_t above = b.hi >= n ? n : std::max<std::int64_t>(b.hi, -1) + 1;
        for (std::int64_t v = above; v < n; ++v) e.values.push_back(int(v));
        e.forbidden = 1;
      }
    }
    out.push_back(std::move(e));
  });
}

void addFamilyEndRule(PMatcher& matcher, const SchedulingDetectionContext& context, std::vector<EndCondition>& out) {
  using namespace scheduling_detection_detail;
  const SchedulingDetectionContext* ctx = &context;
  const PAndPattern family(sp::kinds({kind::kCollectionFamily}), PLambdaPatternWithoutMatcher([ctx](PNode f) {
                             if (f.operandCount() == 0 || f.operand(0).type() != kind::kList) return false;
                             // In a complete family each value sits in exactly one list, so the
                             // list found for the value exists. Families without a group or with
                             // an incomplete one are refused.
                             const auto it = ctx->groupOfNode.find(f.index);
                             return it != ctx->groupOfNode.end() && it->second != -1 &&
                                    ctx->groups[std::size_t(it->second)].complete;
                           }),
                           PSubMatchFilter(1));
  const PAndPattern value = sp::captured(sp::intConstant(), 2);
  const PAndPattern k = sp::node(kind::kFind, family, value);
  const PAndPattern listOfV = sp::nodeOf({kind::kAtList, kind::kAtSet}, family, k);
  const PAndPattern zero(sp::intConstant(), PNodeIntConstantPattern(0));
  const PAndPattern first =
      sp::captured(POrPattern(sp::node(kind::kAt, listOfV, zero), sp::node(kind::kAt, family, k, zero)), 3);
  const PAndPattern lastIndex = sp::shifted(sp::node(kind::kCount, listOfV), -1);
  const PAndPattern last =
      sp::captured(POrPattern(sp::node(kind::kAt, listOfV, lastIndex), sp::node(kind::kAt, family, k, lastIndex)), 4);
  const PAndPattern element = sp::captured(POrPattern(first, last), 5);
  const PAndPattern formA = sp::captured(excludedValue(element, 6), 7);
  matcher.addRule(PAndPattern(POrPattern(formA, element)), [&out](const PMatcherContext& m) {
    const PNode f = m.capture(1);
    const std::int64_t n = SchedulingDetectionContext::domainSizeOf(f.operand(0)).value_or(0);
    const std::int64_t v = m.capture(2).getIntValue();
    const Int64Interval b = sp::intBounds(m.capture(5));
    EndCondition e;
    std::int64_t value = 0;
    if (!m.isBound(7)) {
      if (b.lo != b.hi) return;
      value = b.lo;
      e.nodes = {m.root};
    } else {
      value = m.capture(6).getIntValue();
      e.forbidden = 1;
      // The element's bounds may already leave out the excluded value, so it is joined back in
      // before the comparison with 0 .. n - 1. With n = 5 and value 0, bounds [1, 4] give the hull
      // [0, 4] and pass, while [1, 3] give [0, 3] and are dropped.
      Int64Interval hull{value, value};
      if (!b.isEmpty()) hull = {std::min(b.lo, value), std::max(b.hi, value)};
      if (hull.lo != 0 || hull.hi != n - 1) return;
      e.nodes = {m.root, m.capture(5)};
    }
    // Kept only when the value compared is the very one whose list is looked up: v is, or is not,
    // at the end of its own list.
    if (value != v || value < 0 || value >= n) return;
    for (const PNode c : f.operands()) e.collections.push_back(c);
    e.values = {int(value)};
    e.atEnd = m.isBound(3) ? 0 : 1;
    out.push_back(std::move(e));
  });
}

bool detectSchedulingStructure(SchedulingDetectionContext& context) {
  collectFamilies(context);
  if (!detectExplicitCumulatives(context)) return false;
  if (!detectTimeIndexedCumulatives(context)) return false;
  if (!detectPointwiseCumulatives(context)) return false;
  if (!detectListPrecedences(context)) return false;
  if (context.collections.empty()) return false;
  detectWorkRequirements(context);
  detectTaskWindows(context);
  detectMembershipConditions(context);
  detectSuccessionConditions(context);
  detectIntervalUnions(context);
  // The size is read again on each round because assessFamily can append a group: an idle member
  // held by several families opens the ownerless group if there is none yet.
  for (std::size_t g = 0; g < context.groups.size(); ++g) assessCompleteness(context, int(g));
  std::vector<EndCondition> ends;
  PMatcher matcher(*context.dag, context.typeCounts);
  addSequenceEndRule(matcher, context, ends);
  addFamilyEndRule(matcher, context, ends);
  matcher.matchAll();
  context.endConditions = std::move(ends);
  return true;
}

}  // namespace vorlan
