// The between-targeting handlers that end a walk at a decision, and those
// of "at" nodes, collection operators, interval expressions and the
// operators that can only pass a request for any change to one child.
//
// Decisions already changed in the current move are refused, so that a
// move never undoes its own first step. A list or set decision reports the
// element a parent carried down (pendingValue), an interval decision the
// part of it the walk aims at (intervalPart) with the target clamped into
// that part's range.
//
// Index values are read with care: an undefined, negative or too large
// index of an "at" node ends the walk instead of reading outside the
// array or list.
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/KernelNodeTests.h"
#include "localsearch/kernel/solution/ListDecisionReads.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/intervals/NodeIntervalVar.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "localsearch/moves/targeting/ConstArrayShapes.h"
#include "localsearch/moves/targeting/TargetingContext.h"
#include "localsearch/moves/targeting/TargetingVisitors.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace structure_targeting {

// NaN in foundLow tells the receiver that a collection decision was found but no particular
// element of it is meant.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Only clampTolerant uses this tolerance; the other comparisons of values and bounds in these
// handlers are exact.
constexpr double kTol = 1e-6;

using V = FindBetweenVisitor;

bool isConstantNode(const KernelDag& k, NodeIndex n) noexcept { return k.kind[n] == kind::kConstant; }
bool isListOrSet(const KernelDag& k, NodeIndex n) noexcept {
  return k.kind[n] == kind::kList || k.kind[n] == kind::kSet;
}
// This tests the value class, not the kind, so it accepts operators that yield an interval as well
// as interval decisions. Handlers that need a decision itself test for kind::kInterval instead.
bool isIntervalValued(const KernelDag& k, NodeIndex n) noexcept { return k.valueClass[n] == kIntervalValueClass; }

// The position a committed index value designates among `count` entries;
// -1 for an undefined, negative or too large value.
std::int64_t positionOf(double x, std::int64_t count) noexcept {
  // NaN needs its own test because both comparisons with it are false. The range is checked before
  // the conversion, so an infinite index is refused too. With count 3, the values -0.5 and 3 give
  // -1, and with count 0 every value does.
  if (std::isnan(x) || x < 0 || x >= static_cast<double>(count)) return -1;
  return toInt64Saturated(x);
}

// x raised to a and lowered to b, each only when beyond it by more than
// the tolerance.
double clampTolerant(double x, double a, double b) noexcept {
  // A value that lies just outside a bound but passes approxEqual is kept as it is, not snapped
  // onto the bound. For a = 10, x = 9.5 becomes 10. An infinite bound leaves x alone.
  if (x < a && !approxEqual(x, a, kTol)) x = a;
  if (x > b && !approxEqual(x, b, kTol)) x = b;
  return x;
}

// The target holds only the node's value: nothing to change.
bool targetIsValue(const V& v, NodeIndex node) {
  // With value 5, the target [5, 5] gives true, while [5, 8] gives false because other values
  // would also meet it. An undefined value compares false, so the walk may go on.
  const double x = v.dag().value(node);
  return v.targetLow >= x && v.targetHigh <= x;
}

// Ends the walk at a whole collection, with no element named. It doesn't test whether the decision
// has already changed, so callers must do that before they get here.
void reportCollection(V& v, NodeIndex decision) {
  v.found = decision;
  v.foundLow = kNaN;
  v.success = true;
  v.next = kNoTargetNode;
}

NodeIndex randomChild(V& v, NodeIndex node) {
  const KernelDag& k = v.kernel();
  const std::uint32_t n = k.nbChildren(node);
  // An empty node is answered before the draw, since there is no child position to draw from.
  if (n == 0) return kNoTargetNode;
  return k.child(node, v.random().below(n));
}

// Any change of one child: the first, the last or a random one.
void passToChild(V& v, NodeIndex child) {
  // Callers hand over kNoTargetNode when the wanted child doesn't exist, so the refusal of too
  // short nodes is made here once for all of them.
  if (child == kNoTargetNode) return v.fail();
  v.targetAnyChange(child);
}
void passToFirst(V& v, NodeIndex node) {
  passToChild(v, v.kernel().nbChildren(node) > 0 ? v.kernel().child(node, 0) : kNoTargetNode);
}
void passToLast(V& v, NodeIndex node) {
  // The count is unsigned, so n - 1 would wrap around to a huge position on a node without
  // children; the test below keeps that from happening.
  const std::uint32_t n = v.kernel().nbChildren(node);
  passToChild(v, n > 0 ? v.kernel().child(node, n - 1) : kNoTargetNode);
}

// External evaluations: child 0 is the function, a random argument that
// is a scalar is asked for any change.
void passToArgument(V& v, NodeIndex node) {
  const KernelDag& k = v.kernel();
  const std::uint32_t n = k.nbChildren(node);
  // A node that holds just the function has no argument, and the draw below would have an empty
  // range.
  if (n < 2) return v.fail();
  // The offset of 1 skips the function. With n = 4 the draw gives 0 to 2, hence children 1 to 3.
  const NodeIndex argument = k.child(node, 1 + v.random().below(n - 1));
  // The draw isn't repeated. One argument that isn't a scalar ends the walk even when another
  // argument would have qualified.
  if (k.valueClass[argument] != kScalarValueClass) return v.fail();
  v.targetAnyChange(argument);
}

IntervalCell committedInterval(const V& v, NodeIndex node) {
  return committedIntervalOf(collectionViewOf(v.dag(), node));
}

// The ranges of an interval decision's start, end and length; unbounded
// without a domain record.
struct IntervalRanges {
  DoubleInterval start{-kInf, kInf};
  DoubleInterval end{-kInf, kInf};
  // Length starts at 0 instead of minus infinity, so a node without a domain record still refuses
  // a negative length in canTake.
  DoubleInterval length{0, kInf};
};

IntervalRanges rangesOf(const KernelDag& k, NodeIndex node) {
  IntervalRanges r;
  // A null record keeps the defaults above, so callers can compare ranges without asking whether
  // the node has a domain.
  if (const NodeIntervalStructure* d = intervalDomainOf(k, node)) {
    r.start = d->start;
    r.end = d->end;
    r.length = d->length;
  }
  return r;
}

// The upper bound is excluded: for the range 0 to 10, 9 passes and 10 doesn't. An infinite upper
// bound lets every finite value through, and NaN fails.
bool inHalfOpen(double x, const DoubleInterval& range) noexcept { return x >= range.lo && x < range.hi; }

// `mover` can take the start, end and length of `model`.
bool canTake(const IntervalRanges& mover, const IntervalCell& model) noexcept {
  // The length has a range of its own, so it must be tested even when both ends fit. A model from
  // 2 to 7 has length 5 and is refused by a mover whose length range is 0 to 4.
  return inHalfOpen(model.start, mover.start) && inHalfOpen(model.end, mover.end) &&
         inHalfOpen(model.end - model.start, mover.length);
}

// The fallback of the "at" handlers: the monotone search over a constant
// array operand with a shape, else a random index child anywhere in its
// domain.
void atFallback(V& v, NodeIndex node) {
  // The caller must have checked that the node has at least one index child. Otherwise the draw
  // further down would have an empty range.
  const KernelDag& k = v.kernel();
  const std::uint32_t n = k.nbChildren(node);
  const NodeIndex array = k.child(node, 0);
  if (isConstantArrayNode(k, array)) {
    // The shapes may be absent, for the whole context or for this array; both cases lead to the
    // random index below.
    const ConstArrayShapes* shapes = v.context().shapes();
    const ConstArrayShape* shape = shapes != nullptr ? shapes->shapeOf(array) : nullptr;
    // Either direction of monotonicity will do. The search is given the last index child only, and
    // the node's own target stays in the visitor for it.
    if (shape != nullptr && (shape->nonDecreasing || shape->nonIncreasing)) {
      return v.targetMonotoneIndex(array, k.child(node, n - 1));
    }
  }
  const NodeIndex index = k.child(node, 1 + v.random().below(n - 1));
  // The node's target is a range of array values and means nothing as a position, so the index
  // gets its own bounds as target. The walk then asks for some other index, without knowing
  // whether the entry it leads to is any better.
  v.setTarget(index, k.minBound[index], k.maxBound[index]);
}

// at(array, i1, ..., ik) over lists and arrays.
void targetAt(V& v, NodeIndex node) {
  const KernelDag& k = v.kernel();
  if (k.nbChildren(node) < 2) return v.fail();
  const NodeIndex resolved = resolveIndexedArray(v.dag(), node);
  // When the indices don't lead to an array or list, the walk isn't over: moving one of the
  // indices may still change the result.
  if (resolved == kNoTargetNode) return atFallback(v, node);
  if (k.kind[resolved] == kind::kList) {
    const std::int64_t p = positionOf(v.dag().value(k.child(node, 1)), committedListLength(v.dag(), resolved));
    if (p < 0) return v.fail();
    // The list is asked about the element now at that position. For the list 4, 7, 2 and index 1,
    // pendingValue becomes 7, and reportElement then reports the list with foundLow 7 if 7 is
    // within its domain size.
    v.pendingValue = committedListElement(v.dag(), resolved, static_cast<std::uint32_t>(p));
    v.next = resolved;
    return;
  }
  if (!isArrayNode(k, resolved)) return v.fail();
  // The last index selects the entry inside the resolved array, so it is the one checked against
  // that array's length.
  const NodeIndex last = k.child(node, k.nbChildren(node) - 1);
  const std::int64_t p = positionOf(v.dag().value(last), arrayLength(k, resolved));
  if (p < 0) return v.fail();
  // Constant and compact arrays hold values, not element nodes: only the
  // index can move.
  if (!isConstantArrayNode(k, resolved) && v.coin()) {
    // The position was checked against the array length above, which makes this child access
    // valid.
    const NodeIndex element = k.child(resolved, static_cast<std::uint32_t>(p));
    // The element's value is the value of the "at" node, so it inherits the target unchanged. A
    // constant element can't move, and control then goes on to the index fallback.
    if (!isConstantNode(k, element)) return v.setTarget(element, v.targetLow, v.targetHigh);
  }
  atFallback(v, node);
}

// The intersections and the hull: a child whose bound makes the node's
// bound of the aimed part.
void targetSupportingChild(V& v, NodeIndex node) {
  const KernelDag& k = v.kernel();
  const IntervalCell value = committedInterval(v, node);
  // The candidate list belongs to the visitor and is shared between handlers, so leftovers of an
  // earlier one must go first.
  v.candidates.clear();
  for (NodeIndex c : k.childrenOf(node)) {
    const IntervalCell child = committedInterval(v, c);
    bool supports = false;
    switch (v.intervalPart) {
      // Take children 0 to 10 and 4 to 12. Their intersection is 4 to 10, so only the second
      // supports the start and only the first the end. Their hull is 0 to 12, where the roles are
      // swapped.
      case IntervalPart::Start: supports = child.start == value.start; break;
      case IntervalPart::End: supports = child.end == value.end; break;
      // Moving either end changes the length, so a child that makes just one of them is enough.
      case IntervalPart::Length: supports = child.start == value.start || child.end == value.end; break;
      // Without an aimed part no child qualifies, and the empty candidate list ends the walk
      // below.
      case IntervalPart::None: break;
    }
    if (supports) v.candidates.push_back(c);
  }
  if (v.candidates.empty()) return v.fail();
  const NodeIndex c = v.candidates[v.random().below(static_cast<std::uint32_t>(v.candidates.size()))];
  // The aimed part stays set in the visitor, so the chosen child gets the same target for the same
  // part.
  v.setTarget(c, v.targetLow, v.targetHigh);
}

// start, end and length of an interval.
void targetIntervalPart(V& v, NodeIndex node, IntervalPart part) {
  const NodeIndex child = v.kernel().child(node, 0);
  if (!isIntervalValued(v.kernel(), child) || targetIsValue(v, node)) return v.fail();
  // The part has to be set before the walk moves on: the target is a plain number, and an interval
  // decision refuses it when it doesn't know which part is meant.
  v.intervalPart = part;
  v.setTarget(child, v.targetLow, v.targetHigh);
}

// One way to make (or unmake) containment: interval `moved` gets `value`
// for its start or its end.
struct ContainsCandidate {
  NodeIndex moved;
  IntervalPart part;
  double value;
};

void reportElement(V& v, NodeIndex node) {
  // Refusing here covers every path that steps to a list or set through next, so those parents
  // needn't test it themselves.
  if (v.dag().isDirty(node)) return v.fail();
  const double n = collectionDomainSize(v.kernel(), node);
  const double x = v.pendingValue;
  v.found = node;
  // Elements run from 0 up to, but not including, the domain size. With size 5, the value 3 is
  // reported as it is, while -1 and 5 become NaN. The negated comparison also catches a NaN
  // pendingValue. The walk succeeds in all these cases.
  v.foundLow = x < 0 || !(x < n) ? kNaN : x;
  v.success = true;
  v.next = kNoTargetNode;
}

void targetCollectionConstraint(V& v, NodeIndex node) {
  // One child is drawn and not replaced: if it is an expression or already changed, the walk ends
  // even when a sibling could have moved. The target range plays no part in the choice.
  const NodeIndex c = randomChild(v, node);
  if (c == kNoTargetNode || !isListOrSet(v.kernel(), c) || v.dag().isDirty(c)) return v.fail();
  reportCollection(v, c);
}

}  // namespace structure_targeting

// --- Decisions.

void FindBetweenVisitor::visit(NodeBooleanVar&, NodeIndex node) {
  if (dag().isDirty(node)) return fail();
  const double x = dag().value(node);
  // The target demands true and the decision is already true, so no flip can help.
  if (targetLow >= 1 && x == 1) return fail();
  // A false decision is accepted if the target allows something above 0. A true one is accepted
  // whenever the line above let it through. What remains is a false decision whose target also
  // demands false, and that fails.
  if (targetHigh > 0 || x != 0) return acceptDecision(node);
  fail();
}

void FindBetweenVisitor::visit(NodeValueVariable&, NodeIndex node) {
  if (dag().isDirty(node)) return fail();
  acceptDecision(node);
}

// The element comes from pendingValue, which the handlers of "at", contains and index-of nodes
// fill before they step to the collection.
void FindBetweenVisitor::visit(NodeSetVar&, NodeIndex node) { structure_targeting::reportElement(*this, node); }
void FindBetweenVisitor::visit(NodeListVar&, NodeIndex node) { structure_targeting::reportElement(*this, node); }

void FindBetweenVisitor::visit(NodeIntervalVar&, NodeIndex node) {
  if (dag().isDirty(node)) return fail();
  const structure_targeting::IntervalRanges r = structure_targeting::rangesOf(kernel(), node);
  DoubleInterval range;
  switch (intervalPart) {
    case IntervalPart::Start: range = r.start; break;
    case IntervalPart::End: range = r.end; break;
    case IntervalPart::Length: range = r.length; break;
    // A request that reaches the decision without naming a part can't be turned into a range, so
    // it is refused.
    case IntervalPart::None: return fail();
  }
  // Both ends are clamped separately, so a target wholly outside the range collapses onto the
  // nearest bound. With the range 0 to 20, the target [25, 30] becomes [20, 20] and [-5, 8]
  // becomes [0, 8].
  foundLow = structure_targeting::clampTolerant(targetLow, range.lo, range.hi);
  foundHigh = structure_targeting::clampTolerant(targetHigh, range.lo, range.hi);
  found = node;
  success = true;
  next = kNoTargetNode;
}

// --- Arrays and "at".

void FindBetweenVisitor::visit(NodeAt<0>&, NodeIndex node) { structure_targeting::targetAt(*this, node); }
void FindBetweenVisitor::visit(NodeAt<1>&, NodeIndex node) { structure_targeting::targetAt(*this, node); }
void FindBetweenVisitor::visit(NodeAt<2>&, NodeIndex node) { structure_targeting::targetAt(*this, node); }
void FindBetweenVisitor::visit(NodeAt<3>&, NodeIndex node) { structure_targeting::targetAt(*this, node); }

void FindBetweenVisitor::visit(NodeAtInterval&, NodeIndex node) {
  const KernelDag& k = kernel();
  const std::uint32_t n = k.nbChildren(node);
  if (n < 2) return fail();
  NodeIndex current = k.child(node, 0);
  for (std::uint32_t j = 1; j < n; ++j) {
    // Each index goes one level deeper, checked against the children of the node reached so far. A
    // node without children has no valid position, so surplus indices end the walk. Indices 1 and
    // 0 lead to child 1 of the array and then to child 0 of that.
    const std::int64_t p = structure_targeting::positionOf(dag().value(k.child(node, j)), k.nbChildren(current));
    if (p < 0) return fail();
    current = k.child(current, static_cast<std::uint32_t>(p));
  }
  // Only the selected interval is asked to move, never an index. The aimed part set further up
  // still applies to it.
  setTarget(current, targetLow, targetHigh);
}

// --- Collections.

void FindBetweenVisitor::visit(NodeContains&, NodeIndex node) {
  const KernelDag& k = kernel();
  const NodeIndex c = k.child(node, 0);
  if (structure_targeting::isIntervalValued(k, c)) return targetAnyChange(c);
  if (!structure_targeting::isListOrSet(k, c)) return fail();
  // The tested element travels down with the request, so the decision can report which element
  // matters instead of just itself.
  pendingValue = dag().value(k.child(node, 1));
  next = c;
}

void FindBetweenVisitor::visit(NodeListIndexOf&, NodeIndex node) {
  const KernelDag& k = kernel();
  const NodeIndex list = k.child(node, 0);
  // Unlike in the contains handler, a set is refused here.
  if (k.kind[list] != kind::kList) return fail();
  pendingValue = dag().value(k.child(node, 1));
  next = list;
}

void FindBetweenVisitor::visit(NodeCount&, NodeIndex node) {
  const KernelDag& k = kernel();
  const NodeIndex c = k.child(node, 0);
  // A collection expression can't be reported as a decision, so the request goes on to it as any
  // change, without comparing sizes.
  if (!structure_targeting::isListOrSet(k, c)) return targetAnyChange(c);
  // The decision is reported from here and its own handler is never visited, so the test for an
  // earlier change must be made here.
  if (dag().isDirty(c)) return fail();
  const CollectionData<double>* view = collectionDataOf<double>(dag(), c);
  if (view == nullptr) return fail();
  const std::int64_t size = ValueSource::size(*view);
  const std::int64_t domain = collectionDomainSize(k, c);
  // Targets may be infinite, and a saturating conversion turns them into extreme integers that
  // still compare properly with the size.
  const std::int64_t low = toInt64Saturated(targetLow);
  const std::int64_t high = toInt64Saturated(targetHigh);
  // Take size 3 in a domain of 5. The target [5, 8] allows growth, [0, 2] allows shrinking, and
  // [3, 3] allows neither, so the walk fails. A full or empty collection can move only the other
  // way. The direction itself isn't reported.
  const bool grow = size < high && size < domain;
  const bool shrink = low < size && size > 0;
  if (!grow && !shrink) return fail();
  structure_targeting::reportCollection(*this, c);
}

void FindBetweenVisitor::visit(NodeCover&, NodeIndex node) {
  structure_targeting::targetCollectionConstraint(*this, node);
}
void FindBetweenVisitor::visit(NodeDisjoint&, NodeIndex node) {
  structure_targeting::targetCollectionConstraint(*this, node);
}
void FindBetweenVisitor::visit(NodePartition&, NodeIndex node) {
  structure_targeting::targetCollectionConstraint(*this, node);
}

void FindBetweenVisitor::visit(NodeUnion&, NodeIndex node) {
  const KernelDag& k = kernel();
  candidates.clear();
  for (NodeIndex c : k.childrenOf(node)) {
    // A constant array can't change, so it is left out before the draw and doesn't waste the
    // attempt.
    if (!isConstantArrayNode(k, c)) candidates.push_back(c);
  }
  if (candidates.empty()) return fail();
  targetAnyChange(candidates[random().below(static_cast<std::uint32_t>(candidates.size()))]);
}

void FindBetweenVisitor::visit(NodeIntersection&, NodeIndex node) {
  const KernelDag& k = kernel();
  // The first operand that isn't constant is always taken, with no draw. The second is reached
  // only when the first is constant.
  for (std::uint32_t p = 0; p < 2 && p < k.nbChildren(node); ++p) {
    const NodeIndex c = k.child(node, p);
    if (!isConstantArrayNode(k, c)) return targetAnyChange(c);
  }
  fail();
}

// --- Intervals.

void FindBetweenVisitor::visit(NodeStart&, NodeIndex node) {
  structure_targeting::targetIntervalPart(*this, node, IntervalPart::Start);
}
void FindBetweenVisitor::visit(NodeEnd&, NodeIndex node) {
  structure_targeting::targetIntervalPart(*this, node, IntervalPart::End);
}
void FindBetweenVisitor::visit(NodeLength&, NodeIndex node) {
  structure_targeting::targetIntervalPart(*this, node, IntervalPart::Length);
}

void FindBetweenVisitor::visit(NodeBefore&, NodeIndex node) {
  const KernelDag& k = kernel();
  const NodeIndex a = k.child(node, 0);
  const NodeIndex b = k.child(node, 1);
  if (k.kind[a] != kind::kInterval || k.kind[b] != kind::kInterval || structure_targeting::targetIsValue(*this, node))
    return fail();
  const structure_targeting::IntervalRanges ra = structure_targeting::rangesOf(k, a);
  const structure_targeting::IntervalRanges rb = structure_targeting::rangesOf(k, b);
  // If the earliest end of a lies after the latest start of b, no pair of values can put a before
  // b.
  if (ra.end.lo > rb.start.hi) return fail();
  const IntervalCell va = structure_targeting::committedInterval(*this, a);
  const IntervalCell vb = structure_targeting::committedInterval(*this, b);
  // When b starts earlier than a can ever end, a can't be pulled back to it, so b must move. If a
  // ends at 6 at the earliest and b starts at 4, the start of b is aimed at the end of a.
  // Otherwise the coin decides.
  if (coin() || vb.start < ra.end.lo) {
    intervalPart = IntervalPart::Start;
    // The single-value target makes b start exactly where a ends; the other branch does the same
    // from the side of a. A value outside the decision's range is clamped when the walk reaches
    // it.
    return setTarget(b, va.end, va.end);
  }
  intervalPart = IntervalPart::End;
  setTarget(a, vb.start, vb.start);
}

void FindBetweenVisitor::visit(NodeIntervalEq&, NodeIndex node) {
  const KernelDag& k = kernel();
  const NodeIndex a = k.child(node, 0);
  const NodeIndex b = k.child(node, 1);
  if (k.kind[a] != kind::kInterval || k.kind[b] != kind::kInterval) return fail();
  const IntervalCell va = structure_targeting::committedInterval(*this, a);
  const IntervalCell vb = structure_targeting::committedInterval(*this, b);
  if (!va.present || !vb.present || !isDefinedInterval(va) || !isDefinedInterval(vb)) return fail();
  if (structure_targeting::targetIsValue(*this, node)) return fail();
  // If just one bound differs, that is the one to work on. For 2 to 5 and 2 to 9 the starts agree,
  // so the end is aimed at: either b gets end 5 or a gets end 9. If both bounds agree or both
  // differ, a coin picks one.
  const bool sameStart = va.start == vb.start;
  const bool sameEnd = va.end == vb.end;
  bool ends = false;
  if (sameStart && !sameEnd) {
    ends = true;
  } else if (!sameStart && sameEnd) {
    ends = false;
  } else {
    ends = !coin();
  }
  // The whole model must fit the mover's ranges, although this walk aims at one bound only.
  const bool aCan = structure_targeting::canTake(structure_targeting::rangesOf(k, a), vb);
  const bool bCan = structure_targeting::canTake(structure_targeting::rangesOf(k, b), va);
  if (!aCan && !bCan) return fail();
  // The coin is tossed only if both sides can move; otherwise the one that can is taken.
  const bool moveB = aCan && bCan ? coin() : bCan;
  const NodeIndex moved = moveB ? b : a;
  const IntervalCell& model = moveB ? va : vb;
  intervalPart = ends ? IntervalPart::End : IntervalPart::Start;
  const double x = ends ? model.end : model.start;
  setTarget(moved, x, x);
}

void FindBetweenVisitor::visit(NodeIntervalContains&, NodeIndex node) {
  const KernelDag& k = kernel();
  const NodeIndex a = k.child(node, 0);
  const NodeIndex b = k.child(node, 1);
  if (!structure_targeting::isIntervalValued(k, a) || !structure_targeting::isIntervalValued(k, b)) return fail();
  // The target must be a single truth value that the node doesn't have yet. A target of [0, 1]
  // leaves nothing to aim for and is refused.
  if (targetLow < targetHigh || targetLow == dag().value(node)) return fail();
  const IntervalCell va = structure_targeting::committedInterval(*this, a);
  const IntervalCell vb = structure_targeting::committedInterval(*this, b);
  if (!isDefinedInterval(va) || !isDefinedInterval(vb)) return fail();
  const structure_targeting::IntervalRanges ra = structure_targeting::rangesOf(k, a);
  const structure_targeting::IntervalRanges rb = structure_targeting::rangesOf(k, b);
  // Four slots are enough: each of the two branches below makes at most four offers, two for the
  // starts and two for the ends.
  structure_targeting::ContainsCandidate options[4];
  std::uint32_t count = 0;
  const auto offer = [&](bool allowed, NodeIndex moved, IntervalPart part, double x) {
    if (allowed) options[count++] = structure_targeting::ContainsCandidate{moved, part, x};
  };
  if (targetLow >= 1) {
    // Containment is out of reach if a can't start as early as the latest start of b, or can't end
    // as late as the earliest end of b.
    if (ra.start.lo > rb.start.hi || rb.end.lo > ra.end.hi) return fail();
    // Each violated side can be mended by moving either interval onto the other's bound. For a
    // from 5 to 10 and b from 3 to 8 only the starts are wrong: a may start at 3 or b at 5, as far
    // as their ranges allow.
    if (va.start > vb.start) {
      offer(vb.start >= ra.start.lo, a, IntervalPart::Start, vb.start);
      offer(va.start <= rb.start.hi, b, IntervalPart::Start, va.start);
    }
    if (va.end < vb.end) {
      offer(vb.end <= ra.end.hi, a, IntervalPart::End, vb.end);
      offer(va.end >= rb.end.lo, b, IntervalPart::End, va.end);
    }
  } else {
    // If b lies strictly inside a for all values of their ranges, containment can't be broken.
    if (rb.start.lo > ra.start.hi && ra.end.lo > rb.end.hi) return fail();
    // To break containment, one bound is moved one unit past the other. For a from 2 to 10 and b
    // from 4 to 8, the offers are start 5 or end 7 for a, and start 1 or end 11 for b. Any one of
    // them is enough.
    if (va.start <= vb.start) {
      offer(vb.start < ra.start.hi, a, IntervalPart::Start, vb.start + 1);
      offer(va.start > rb.start.lo, b, IntervalPart::Start, va.start - 1);
    }
    if (va.end >= vb.end) {
      offer(vb.end > ra.end.lo, a, IntervalPart::End, vb.end - 1);
      offer(va.end < rb.end.hi, b, IntervalPart::End, va.end + 1);
    }
  }
  if (count == 0) return fail();
  // The draw is over the offers that passed their range test, so a side with more room gets no
  // extra weight.
  const structure_targeting::ContainsCandidate& chosen = options[random().below(count)];
  intervalPart = chosen.part;
  setTarget(chosen.moved, chosen.value, chosen.value);
}

void FindBetweenVisitor::visit(NodeIntervalIntersection&, NodeIndex node) {
  structure_targeting::targetSupportingChild(*this, node);
}
void FindBetweenVisitor::visit(NodeBinaryIntervalIntersection&, NodeIndex node) {
  structure_targeting::targetSupportingChild(*this, node);
}
void FindBetweenVisitor::visit(NodeHull&, NodeIndex node) { structure_targeting::targetSupportingChild(*this, node); }

void FindBetweenVisitor::visit(NodeRange&, NodeIndex node) {
  const KernelDag& k = kernel();
  // From here the walk goes on to one of the two bound expressions, so a part set for an enclosing
  // interval no longer applies.
  intervalPart = IntervalPart::None;
  const NodeIndex s = k.child(node, 0);
  const NodeIndex e = k.child(node, 1);
  NodeIndex picked = coin() ? s : e;
  // A constant pick is swapped for the other bound; the second test then catches the case where
  // both are constant.
  if (structure_targeting::isConstantNode(k, picked)) picked = picked == s ? e : s;
  if (structure_targeting::isConstantNode(k, picked)) return fail();
  // The old target described the interval or one of its parts. It is opened completely, so that it
  // doesn't limit the bound expression.
  targetLow = -structure_targeting::kInf;
  targetHigh = structure_targeting::kInf;
  targetAnyChange(picked);
}

// --- Any change of the first child.

void FindBetweenVisitor::visit(NodeFunHull&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodePresence&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeIntCumul&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeStepCumul&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeIntervalCumul&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeFunState&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeFunCumulative&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
// Each evaluator makes a separate node type and so needs an overload of its own, though the
// handling is the same.
void FindBetweenVisitor::visit(NodeCompactArrayAggregate<CompactArrayOrEvaluator>&, NodeIndex node) {
  structure_targeting::passToFirst(*this, node);
}
void FindBetweenVisitor::visit(NodeCompactArrayAggregate<CompactArrayAndEvaluator>&, NodeIndex node) {
  structure_targeting::passToFirst(*this, node);
}
void FindBetweenVisitor::visit(NodeCompactArrayAggregate<CompactArrayMaxEvaluator>&, NodeIndex node) {
  structure_targeting::passToFirst(*this, node);
}
void FindBetweenVisitor::visit(NodeCompactArrayAggregate<CompactArrayMinEvaluator>&, NodeIndex node) {
  structure_targeting::passToFirst(*this, node);
}
void FindBetweenVisitor::visit(NodeAggregateXor&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeAggregateOr&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeAggregateAnd&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
// The wanted sum isn't translated into a target for the operand. The walk only asks for some
// change there, which may move the sum in either direction.
void FindBetweenVisitor::visit(NodeAggregateSum<double>&, NodeIndex node) {
  structure_targeting::passToFirst(*this, node);
}
void FindBetweenVisitor::visit(NodeAggregateSum<long long>&, NodeIndex node) {
  structure_targeting::passToFirst(*this, node);
}
void FindBetweenVisitor::visit(NodeAggregateProduct&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeAggregateMin&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeAggregateMax&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodePureFunArray&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeFunArray&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeFunXor&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeFunOr&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeFunAnd&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeFunMax&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeFunMin&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeFunProduct&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeFunSum<double>&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeFunSum<long long>&, NodeIndex node) {
  structure_targeting::passToFirst(*this, node);
}
void FindBetweenVisitor::visit(NodeDistinct&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }
void FindBetweenVisitor::visit(NodeFunDistinct&, NodeIndex node) { structure_targeting::passToFirst(*this, node); }

// --- Any change of the last, the second or a random child.

void FindBetweenVisitor::visit(NodeIntervalFunction&, NodeIndex node) { structure_targeting::passToLast(*this, node); }
void FindBetweenVisitor::visit(NodeArrayFunction&, NodeIndex node) { structure_targeting::passToLast(*this, node); }
void FindBetweenVisitor::visit(NodeFunction&, NodeIndex node) { structure_targeting::passToLast(*this, node); }

void FindBetweenVisitor::visit(NodeListAdjSum&, NodeIndex node) {
  // The second child is wanted here, so a node with fewer than two children is refused.
  structure_targeting::passToChild(*this, kernel().nbChildren(node) > 1 ? kernel().child(node, 1) : kNoTargetNode);
}

void FindBetweenVisitor::visit(NodeIntervalFunCall&, NodeIndex node) {
  // Child 0 can be drawn as well, unlike in the external evaluations below. A node without
  // children gives kNoTargetNode, which passToChild refuses.
  structure_targeting::passToChild(*this, structure_targeting::randomChild(*this, node));
}
void FindBetweenVisitor::visit(NodeArrayFunCall&, NodeIndex node) {
  structure_targeting::passToChild(*this, structure_targeting::randomChild(*this, node));
}
void FindBetweenVisitor::visit(NodeFunCall&, NodeIndex node) {
  structure_targeting::passToChild(*this, structure_targeting::randomChild(*this, node));
}

void FindBetweenVisitor::visit(NodeExternalEval<double>&, NodeIndex node) {
  structure_targeting::passToArgument(*this, node);
}
void FindBetweenVisitor::visit(NodeExternalEval<long long>&, NodeIndex node) {
  structure_targeting::passToArgument(*this, node);
}
// The result is an array here, but the rule for arguments is the same: the one drawn must be a
// scalar.
void FindBetweenVisitor::visit(NodeExternalArrayEval<double>&, NodeIndex node) {
  structure_targeting::passToArgument(*this, node);
}
void FindBetweenVisitor::visit(NodeExternalArrayEval<long long>&, NodeIndex node) {
  structure_targeting::passToArgument(*this, node);
}

}  // namespace vorlan
