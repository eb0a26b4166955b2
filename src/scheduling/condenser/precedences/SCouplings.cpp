// The couplings recogniser: the item intervals at_interval(A, find(F, c))
// of one family and one resource array become one couplings node, split by
// the precedence chains of the resource intervals; the bounds and the
// intensity conditions read per resource on the item intervals are then
// kept per chain. The node's build posts the engine couplings.
#include "scheduling/condenser/precedences/SCouplings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "core/Interrupt.h"
#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "presolve/patterns/TableMatchers.h"
#include "scheduling/condenser/sequences/SHoldPatterns.h"
#include "scheduling/condenser/cumulative/SIntensityPatterns.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace couplings {

// The item interval at_interval(A, find(F, c)): A an interval array of at
// least one interval, each never absent; F a collection family; c a bool
// or int constant.
bool isItemInterval(PNode n) {
  // An element that could be absent would make the item's interval absent whenever its resource is
  // chosen. Requiring them all present is what later lets clearItemFailability drop the failable
  // flag and build make the item interval mandatory.
  if (n.isEmpty() || n.type() != kind::kAtInterval || n.operandCount() != 2) return false;
  const PNode array = n.operand(0);
  if (array.type() != kind::kIntervalArray || array.operandCount() == 0) return false;
  for (std::uint32_t i = 0; i < array.operandCount(); ++i) {
    if (!intensity_passes::isPresentInterval(array.operand(i))) return false;
  }
  return intensity_passes::isFamilyFind(n.operand(1));
}

bool isItemIntervalNode(const PNode& n) { return isItemInterval(n); }

// The item value c of an item interval; -1 when it cannot index a slot.
std::int64_t itemOf(PNode itemInterval) {
  // The NaN test has to come before the cast: a NaN fails both comparisons, and converting it to
  // an integer is undefined. The upper limit keeps items within 32 bits.
  const double c = itemInterval.operand(1).operand(1).value();
  if (std::isnan(c) || c < 0 || c > static_cast<double>(std::numeric_limits<std::int32_t>::max())) return -1;
  return static_cast<std::int64_t>(c);
}

// The number of values of a collection node, -1 when unknown.
std::int64_t universeOf(PNode collection) {
  // The -1 makes callers refuse: in groupedNodeOf a test such as c >= universeOf(family) holds for
  // any item c >= 0 when the size is unknown.
  const auto* d = dynamic_cast<const DomainSizeDataSet*>(collection.dataSet());
  return d != nullptr ? d->domainSize : -1;
}

// The constant part of an integer sum, else 0.
std::int64_t constantPartOf(PNode n) {
  // After a successful readPoint, the 0 is returned just for a bare start or end, since a sum that
  // readPoint accepts is an integer one. The constant of end(A) + 4 is 4, that of end(A) is 0.
  const bool integral = n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt;
  return n.type() == kind::kSum && integral ? toInt64Saturated(n.value()) : 0;
}

bool isIntegerSum(PNode n) {
  return n.type() == kind::kSum && (n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt);
}

// --- successors ----------------------------------------------------------

// A side of a precedence: the attribute `k` of a never-absent interval,
// alone or in an integer sum beside at most one further term (`term`,
// only where `withTerm`).
bool readPoint(PNode side, NodeKind k, bool withTerm, PNode& interval, PNode& term) {
  const auto isPoint = [k](PNode p) {
    return p.type() == k && p.operandCount() == 1 && intensity_passes::isPresentInterval(p.operand(0));
  };
  // Clearing the term first lets the caller take an empty term to mean that nothing but the
  // attribute and a constant stands on this side.
  term = PNode();
  if (isPoint(side)) {
    interval = side.operand(0);
    return true;
  }
  if (!isIntegerSum(side)) return false;
  if (side.operandCount() == 1 && isPoint(side.operand(0))) {
    interval = side.operand(0).operand(0);
    return true;
  }
  if (!withTerm || side.operandCount() != 2) return false;
  // The attribute may stand in either position of the sum. If both operands are attributes of
  // present intervals, the first becomes the point and the other is treated as the extra term, of
  // which readSuccessor uses just the lower bound.
  for (const std::uint32_t p : {0u, 1u}) {
    if (!isPoint(side.operand(p))) continue;
    interval = side.operand(p).operand(0);
    term = side.operand(1 - p);
    return true;
  }
  return false;
}

// The order of two present intervals: `first` ends no later than `second` starts. The delay is not
// kept, because grouping resources into chains needs the order alone.
struct Successor {
  PNode first;
  PNode second;
};

// before(I1, I2), or end(I1) + x <= start(I2) (+ k) written either way,
// with a delay that is not negative.
std::optional<Successor> readSuccessor(PNode root) {
  const NodeKind k = root.type();
  if (root.operandCount() != 2) return std::nullopt;
  if (k == kind::kBefore) {
    const PNode a = root.operand(0);
    const PNode b = root.operand(1);
    if (!intensity_passes::isPresentInterval(a) || !intensity_passes::isPresentInterval(b)) return std::nullopt;
    return Successor{a, b};
  }
  // A comparison written with >= or > is turned round, so that `left` is the smaller side. For
  // start(B) >= end(A) + 5, left is end(A) + 5 and right is start(B).
  const bool less = k == kind::kLeq || k == kind::kLt || k == kind::kDoubleLeq || k == kind::kDoubleLt;
  const bool greater = k == kind::kGeq || k == kind::kGt || k == kind::kDoubleGeq || k == kind::kDoubleGt;
  if (!less && !greater) return std::nullopt;
  const bool strict = k == kind::kLt || k == kind::kGt || k == kind::kDoubleLt || k == kind::kDoubleGt;
  const PNode left = root.operand(less ? 0 : 1);
  const PNode right = root.operand(less ? 1 : 0);
  Successor s;
  PNode term;
  PNode none;
  if (!readPoint(left, kind::kEnd, true, s.first, term) || !readPoint(right, kind::kStart, false, s.second, none))
    return std::nullopt;
  // The least gap between the end of the first interval and the start of the second. Both sides
  // are integers, so a strict comparison adds 1. For end(A) + x + 2 < start(B) + 1 with x >= 3,
  // the gap is 1 + 2 + 3 - 1 = 5 and the pair is accepted; with start(B) + 7 it is -1, the
  // intervals might overlap, and the root is refused.
  std::int64_t delay = strict ? 1 : 0;
  delay = addIntValues(delay, constantPartOf(left));
  if (!term.isEmpty()) {
    // The extra term counts at its smallest value, so the order holds whatever value it takes. An
    // empty or undefined bound gives no such guarantee and refuses the root.
    const DoubleInterval b = term.getBounds();
    if (b.isEmpty() || std::isnan(b.lo)) return std::nullopt;
    delay = addIntValues(delay, toInt64Saturated(std::ceil(b.lo)));
  }
  delay = subIntValues(delay, constantPartOf(right));
  if (delay == kIntUndefined || delay < 0) return std::nullopt;
  return s;
}

bool isSuccessorRoot(const PNode& n) { return readSuccessor(n).has_value(); }

// --- bounds --------------------------------------------------------------

// An attribute of an item interval compared with a read of a constant array
// at the item's find.
struct ItemBound {
  // The parts of a matched comparison, with the relation already turned so that the attribute is
  // its left side, whichever way the root was written.
  PNode itemInterval;
  PNode attribute;
  PNode read;
  NodeKind relation = kind::kEq;  // attribute relation read
};

std::optional<ItemBound> readItemBound(PNode root) {
  const NodeKind k = root.type();
  if (k != kind::kEq && k != kind::kGeq && k != kind::kLeq && k != kind::kGt && k != kind::kLt) return std::nullopt;
  if (root.operandCount() != 2) return std::nullopt;
  // Both orientations are tried, and a failed test moves on to the other one instead of refusing
  // the root.
  for (const bool attributeFirst : {true, false}) {
    const PNode x = root.operand(attributeFirst ? 0 : 1);
    const PNode e = root.operand(attributeFirst ? 1 : 0);
    const NodeKind a = x.type();
    if ((a != kind::kStart && a != kind::kEnd && a != kind::kLength) || x.operandCount() != 1) continue;
    const PNode item = x.operand(0);
    if (!isItemInterval(item)) continue;
    // The array must be read at the very find node that selects the item's interval. That makes
    // the value read belong to the resource the item sits on, so the bound can be evaluated
    // resource by resource.
    if (e.type() != kind::kAt || e.operandCount() != 2 || e.operand(1) != item.operand(1)) continue;
    if (!intensity_passes::isConstantIntegerArray(e.operand(0))) continue;
    if (e.subValueType() != subvalue::kBool && e.subValueType() != subvalue::kInt) continue;
    ItemBound b{item, x, e, kind::kEq};
    // Equality reads the same in both directions, so just the inequalities need turning. For at(B,
    // f) < end(x) the attribute is second: `upper` is false and `strict` true, which gives end(x)
    // > at(B, f).
    if (k != kind::kEq) {
      // The relation with the attribute written first.
      const bool upper = (k == kind::kLeq || k == kind::kLt) == attributeFirst;
      const bool strict = k == kind::kLt || k == kind::kGt;
      b.relation = upper ? (strict ? kind::kLt : kind::kLeq) : (strict ? kind::kGt : kind::kGeq);
    }
    return b;
  }
  return std::nullopt;
}

bool isItemBoundRoot(const PNode& n) { return readItemBound(n).has_value(); }

// The range an attribute may take under `relation` to v; a bound moved
// past the finite values stays open.
Int64Interval rangeOfRelation(NodeKind relation, std::int64_t v) {
  // Attributes are integers, so a strict relation becomes an inclusive bound one unit further in:
  // with v = 10, kLt gives hi = 9 and kGt gives lo = 11. The default case is kGt, the one relation
  // left of the five that readItemBound produces.
  Int64Interval r{kIntMinusInfinity, kIntPlusInfinity};
  switch (relation) {
    case kind::kEq:
      r = {v, v};
      break;
    case kind::kLeq:
      r.hi = v;
      break;
    case kind::kLt:
      r.hi = addIntValues(v, -1);
      break;
    case kind::kGeq:
      r.lo = v;
      break;
    default:
      r.lo = addIntValues(v, 1);
      break;
  }
  if (r.lo == kIntPlusInfinity) r.lo = kIntMinusInfinity;
  if (r.hi == kIntMinusInfinity) r.hi = kIntPlusInfinity;
  return r;
}

// Returns a reference into the domain, so that narrowing the result narrows the domain itself.
// Whatever is neither start nor end is taken as the length, which holds for the attributes
// readItemBound accepts.
Int64Interval& rangeOf(SCondenser::IntervalVar& d, NodeKind attribute) {
  if (attribute == kind::kStart) return d.start;
  if (attribute == kind::kEnd) return d.end;
  return d.length;
}

// --- intensities ---------------------------------------------------------

// The item interval an intensity form reads, and its find.
bool isCoupledItem(PNode interval, PNode selector) {
  // An empty selector passes, and matchCoupledAggregate then fills it in. A selector that is
  // present must be the item's own find, otherwise the function would be chosen by one resource
  // and the interval by another.
  return isItemInterval(interval) && (selector.isEmpty() || selector == interval.operand(1));
}

// A family-indexed aggregate over an item interval; the constant 0 in the
// selector's place reads the item's own find as the selector, so that the
// per-resource bound is read at it.
bool matchCoupledAggregate(PNode a, intensity_passes::FamilyMatch& m) {
  if (!intensity_passes::matchFamilyAggregate(a, m) || !isCoupledItem(m.interval, m.selector)) return false;
  m.selector = m.interval.operand(1);
  return true;
}

// at(R, find, X) of a table as the family-indexed reads, or at(P, X) of a
// single constant array, X the start, end or length of an item interval.
bool matchCoupledRead(PNode a, intensity_passes::FamilyMatch& m) {
  if (a.type() != kind::kAt || a.isFailable()) return false;
  // With three operands the table has a row per resource. The two-operand form below has a single
  // array for all resources, so the item's own find is stored as selector to let the range be read
  // per resource in the same way.
  if (a.operandCount() == 3) return intensity_passes::matchFamilyAt(a, m) && isCoupledItem(m.interval, m.selector);
  if (a.operandCount() != 2 || (a.subValueType() != subvalue::kBool && a.subValueType() != subvalue::kInt))
    return false;
  if (!intensity_passes::isConstantIntegerArray(a.operand(0))) return false;
  const PNode x = a.operand(1);
  if ((x.type() != kind::kStart && x.type() != kind::kEnd && x.type() != kind::kLength) || x.operandCount() != 1)
    return false;
  if (!isItemInterval(x.operand(0))) return false;
  m.interval = x.operand(0);
  m.attribute = x;
  m.selector = m.interval.operand(1);
  m.aggregate = a;
  return true;
}

bool matchIntensityRoot(PNode root, intensity_passes::FamilyMatch& m) {
  return intensity_passes::matchFamilyComparison(root, &matchCoupledAggregate, m) ||
         intensity_passes::matchFamilyComparison(root, &matchCoupledRead, m);
}

// The match is computed here for the filter and again in the rule's action, because the filter can
// pass on nothing but a yes or no.
bool isIntensityRoot(const PNode& n) {
  intensity_passes::FamilyMatch m;
  return matchIntensityRoot(n, m);
}

// --- shared --------------------------------------------------------------

// The first node of the family's list with two or more groups whose item c
// is `itemInterval`.
CPNodeCouplingsExpr* groupedNodeOf(CouplingTable& table, PNode itemInterval) {
  // The table is keyed by family, reached from the item interval through its find.
  const PNode family = itemInterval.operand(1).operand(0);
  const auto it = table.find(family);
  if (it == table.end()) return nullptr;
  const std::int64_t c = itemOf(itemInterval);
  if (c < 0 || c >= universeOf(family)) return nullptr;
  for (CPNodeCouplingsExpr* node : it->second) {
    // A node with fewer than two groups has no per-group domains or intensities to write to, so it
    // is passed over and the condition stays with the rest of the model.
    if (node->groupCount() < 2 || static_cast<std::size_t>(c) >= node->defined.size()) continue;
    // One family can own several nodes, one per resource array. Comparing the root stored at
    // position c picks the node of the right array. This relies on `defined` holding the items in
    // order from 0, as acceptCouplingRun collects them.
    if (node->defined[static_cast<std::size_t>(c)] == itemInterval) return node;
  }
  return nullptr;
}

// The value of each group from the value of each member: false when two
// members of a group differ.
template <class T>
bool valuesPerGroup(const CPNodeCouplingsExpr& node, const std::vector<T>& members, std::vector<T>& groups) {
  // With groups {0, 1} and {2}, member values 4, 4, 7 give 4, 7, while 4, 5, 7 give false because
  // resources 0 and 1 disagree. On false the output may be partly filled and must not be used.
  groups.clear();
  for (const std::vector<std::uint32_t>& group : node.groupMembers) {
    if (group.empty() || group.front() >= members.size()) return false;
    const T& first = members[group.front()];
    for (const std::uint32_t k : group) {
      if (k >= members.size() || !(members[k] == first)) return false;
    }
    groups.push_back(first);
  }
  return true;
}

// The item interval of an accepted run never fails: the family puts every
// item in exactly one member, whose position indexes an element of the
// array, and every element is present. Clears its failable flag and infers
// again the failability of the nodes above it whose flag may have come
// from it.
void clearItemFailability(PNode itemInterval) {
  // There is nothing to propagate when the flag is already clear or cannot be cleared.
  if (!itemInterval.isFailable() || !itemInterval.setFailable(false)) return;
  InterruptPoller poller;
  std::vector<PNode> pending;
  for (const PNode parent : itemInterval.parents()) pending.push_back(parent);
  while (!pending.empty()) {
    poller.tick();
    const PNode n = pending.back();
    pending.pop_back();
    // The walk goes on upwards just through nodes whose flag was really cleared. A node that can
    // still fail for another reason stops it there. Since parents are queued only after a flag
    // goes from set to clear, a node reached by several paths does not make the loop run on.
    if (!n.isFailable() || n.inferFailability() || !n.setFailable(false)) continue;
    for (const PNode parent : n.parents()) pending.push_back(parent);
  }
}

}  // namespace couplings

// --- the node ----------------------------------------------------------------

CPNodeCouplingsExpr::CPNodeCouplingsExpr(const SCondenser& condenser, std::vector<std::uint32_t> intervals,
                                         std::vector<std::uint32_t> sets, const std::vector<PNode>& itemRoots,
                                         std::uint32_t groups, std::vector<std::uint32_t> memberGroupsOf)
    : resourceIntervals(std::move(intervals)), resourceSets(std::move(sets)) {
  // `defined` keeps the order of the roots, and its positions later serve as item values in
  // groupedNodeOf, in build and in the per-group tables.
  for (const PNode root : itemRoots) {
    if (!root.isEmpty()) defined.push_back(root);
  }
  for (const std::uint32_t v : resourceIntervals) {
    const PNode n = condenser.intervalVars[v].key.node;
    if (!n.isEmpty()) read.push_back(n);
  }
  for (const std::uint32_t s : resourceSets) {
    const PNode n = condenser.setVars[s].node;
    if (!n.isEmpty()) read.push_back(n);
  }
  // Zero groups means that no usable division into chains was found. The group tables stay empty
  // and build posts a single coupling over all resources.
  if (groups == 0) return;
  // Inverts the map from resource to group. Resources are visited in ascending order, so each
  // group lists its members that way. The map is moved into the node only after this loop has read
  // it.
  groupMembers.resize(groups);
  for (std::size_t k = 0; k < memberGroupsOf.size(); ++k) {
    groupMembers[memberGroupsOf[k]].push_back(static_cast<std::uint32_t>(k));
  }
  memberGroups = std::move(memberGroupsOf);
  // A single group is the whole set of resources, so nothing can be told apart per group and no
  // tables are made. Otherwise both are indexed by item first and then by group, and start out
  // unrestricted.
  if (groups < 2) return;
  SCondenser::IntervalVar open;
  groupDomains.assign(itemRoots.size(), std::vector<SCondenser::IntervalVar>(groups, open));
  groupIntensities.assign(itemRoots.size(), std::vector<std::vector<IntensityFunction>>(groups));
}

bool CPNodeCouplingsExpr::build(SchedulingTranslator& translator) {
  SModel& m = translator.model();
  const auto engineSets = [&translator](const std::vector<std::uint32_t>& sets) {
    std::vector<SSetVar*> out;
    for (const std::uint32_t s : sets) out.push_back(translator.engineSets().at(s));
    return out;
  };
  const auto engineIntervals = [&translator](const std::vector<std::uint32_t>& vars) {
    std::vector<SIntervalVar*> out;
    for (const std::uint32_t v : vars) out.push_back(translator.intervalVarOf(v));
    return out;
  };
  // Without a division the coupling's own item intervals stand directly for the item nodes. They
  // are made present because an accepted family puts every item in one of its sets.
  if (groupCount() < 2) {
    const std::vector<SIntervalVar*> items = m.createCoupling(engineIntervals(resourceIntervals), engineSets(resourceSets));
    // Fewer intervals than item nodes would leave some node without a translation, so the build
    // fails instead of reading past the end.
    if (items.size() < defined.size()) return false;
    for (std::size_t i = 0; i < defined.size(); ++i) {
      items[i]->setPresent();
      translator.recordTranslation(defined[i], items[i], true, false);
    }
    return true;
  }
  // Per item, its interval in each group.
  std::vector<std::vector<SIntervalVar*>> alternatives(defined.size());
  // Each group gets a coupling of its own, over just its resources. The intervals and sets are
  // pushed together, so that position p of both lists means the same resource. With chains {0, 2}
  // and {1}, the first coupling takes resources 0 and 2 and the second takes resource 1.
  for (std::uint32_t g = 0; g < groupCount(); ++g) {
    std::vector<std::uint32_t> intervals;
    std::vector<std::uint32_t> sets;
    for (const std::uint32_t k : groupMembers[g]) {
      intervals.push_back(resourceIntervals[k]);
      sets.push_back(resourceSets[k]);
    }
    const std::vector<SIntervalVar*> items = m.createCoupling(engineIntervals(intervals), engineSets(sets));
    if (items.size() < defined.size()) return false;
    for (std::size_t i = 0; i < defined.size(); ++i) {
      SIntervalVar* r = items[i];
      const SCondenser::IntervalVar& d = groupDomains[i][g];
      // Absence takes precedence over the ranges. When detectCouplingBounds finds an empty
      // intersection it sets `absent` and leaves the range at its last value, so that range no
      // longer tells the whole story.
      if (d.absent != 0) {
        r->setAbsent();
      } else {
        r->setStartRange(d.start.lo, d.start.hi);
        r->setEndRange(d.end.lo, d.end.hi);
        r->setLengthRange(d.length.lo, d.length.hi);
        if (d.present != 0) r->setPresent();
      }
      // Intensities are posted on the interval of this group, so they bind the item only when it
      // sits on one of the group's resources. A function that cannot be built fails the whole
      // node.
      for (const IntensityFunction& f : groupIntensities[i][g]) {
        if (f.build(translator, r) == nullptr) return false;
      }
      // An absent interval is added too, so alternatives[i] has one entry per group, in group
      // order.
      alternatives[i].push_back(r);
    }
  }
  constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min() + 2;
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max() - 1;
  for (std::size_t i = 0; i < defined.size(); ++i) {
    // The master gets wide ranges and no restriction of its own: the bounds sit on the group
    // intervals, and the alternative ties the master to the one that is chosen.
    SIntervalVar* master = m.createIntervalVar(false, kLeast, kMost, kLeast, kMost, 0, kIntPlusInfinity);
    // The item node translates to the master and not to a group's interval, so the constraints
    // that mention the item see one interval whatever group it falls in.
    translator.recordTranslation(defined[i], master, true, false);
    m.postAlternative(master, alternatives[i]);
  }
  return true;
}

// --- tables --------------------------------------------------------------------

SuccessorTable buildSuccessorTable(PDag& dag, const PDagTypeCounts& counts) {
  // Entries are node indices, from the interval that ends first to the one that starts later. The
  // table covers the whole model, and restricting it to one array is left to
  // precedenceChainGroups.
  SuccessorTable table;
  PMatcher matcher(dag, counts);
  const PAndPattern rule(kindPattern({kind::kBefore, kind::kLeq, kind::kLt, kind::kGeq, kind::kGt, kind::kDoubleLeq,
                                      kind::kDoubleLt, kind::kDoubleGeq, kind::kDoubleGt}),
                         PLambdaPatternWithoutMatcher(&couplings::isSuccessorRoot));
  matcher.addRule(makeTriOrPattern(rule), [&table](const PMatcherContext& context) {
    const std::optional<couplings::Successor> s = couplings::readSuccessor(context.root);
    if (s) table.emplace(s->first.index, s->second.index);
  });
  matcher.matchAll();
  return table;
}

// Divides the positions of the array into chains by following successors. An empty result means
// that the resources should not be divided.
ChainGroups precedenceChainGroups(const SuccessorTable& successors, PNode intervalArray) {
  const std::uint32_t m = intervalArray.operandCount();
  std::unordered_map<std::uint32_t, std::uint32_t> positionOf;
  // If an interval occurs twice in the array, emplace keeps its first position, and precedences
  // into that interval lead there.
  for (std::uint32_t i = 0; i < m; ++i) positionOf.emplace(intervalArray.operand(i).index, i);
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> successor(m, kNone);
  std::vector<std::uint32_t> predecessors(m, 0);
  for (std::uint32_t i = 0; i < m; ++i) {
    // One successor per resource is followed, the entry that find returns. A successor outside the
    // array is ignored, which ends the chain at this resource.
    const auto next = successors.find(intervalArray.operand(i).index);
    if (next == successors.end()) continue;
    const auto at = positionOf.find(next->second);
    if (at == positionOf.end()) continue;
    successor[i] = at->second;
    ++predecessors[at->second];
  }
  ChainGroups groups;
  groups.groupOf.assign(m, kNone);
  for (std::uint32_t i = 0; i < m; ++i) {
    // A chain is begun only at a resource without predecessors, so that it is walked from its
    // start and not split in the middle.
    if (groups.groupOf[i] != kNone || predecessors[i] != 0) continue;
    const std::uint32_t g = groups.count++;
    // The walk also stops at a resource that already has a group. When A and B both precede C, C
    // goes to the chain of whichever comes first in the array, and the other ends before it. The
    // same test ends the walk if the precedences lead back into the chain.
    for (std::uint32_t j = i; j != kNone && groups.groupOf[j] == kNone; j = successor[j]) groups.groupOf[j] = g;
  }
  // A cycle that no chain leads into has no starting resource, so its members stay without a group
  // and the division is given up.
  const bool complete = std::find(groups.groupOf.begin(), groups.groupOf.end(), kNone) == groups.groupOf.end();
  // Many short chains are refused as well. Six resources in 3 chains are kept (6 < 6 is false), in
  // 4 chains they are not (6 < 9). With no precedences at all, each resource is its own chain and
  // two or more of them are refused. The count is unsigned, so the test for zero keeps count - 1
  // from wrapping.
  if (!complete || (groups.count > 0 && m < 3 * (groups.count - 1))) return ChainGroups{};
  return groups;
}

bool groupRowFunctions(const CPNodeCouplingsExpr& node, const std::vector<std::uint32_t>& memberFunctions,
                       std::vector<std::uint32_t>& groupFunctions) {
  return couplings::valuesPerGroup(node, memberFunctions, groupFunctions);
}

// --- passes ----------------------------------------------------------------------

bool SCondenser::acceptCouplingRun(const std::vector<CouplingMatch>& matches, std::size_t last, CouplingRun& run) {
  if (last >= matches.size()) return false;
  const CouplingMatch& end = matches[last];
  // Items are numbered from 0, so the last item fixes the length k of the run. Checking that at
  // least k matches end at `last` keeps the subtraction for `first` below from wrapping.
  const std::int64_t k = end.item + 1;
  if (end.item < 0 || static_cast<std::int64_t>(last) + 1 < k) return false;
  const PNode family = end.family;
  const PNode array = end.array;
  const std::uint32_t members = family.operandCount();
  if (members == 0 || members != array.operandCount()) return false;
  // The coupling gives an item one interval, which suits only a family that puts each value in
  // exactly one member.
  if (!intensity_passes::occursExactlyOnce(family)) return false;
  CouplingRun accepted;
  for (std::uint32_t r = 0; r < members; ++r) {
    const PNode member = family.operand(r);
    if (member.type() != kind::kSet || setIndex_.count(member) == 0) return false;
    const std::uint32_t s = setVarIndex(member);
    // The sets must range over exactly the items read. If they held 5 values and the model read
    // items 0 to 3, the fifth would have no item interval, so the run is refused.
    if (setVars[s].universeSize != k) return false;
    accepted.resourceSets.push_back(s);
  }
  for (std::uint32_t r = 0; r < members; ++r) {
    accepted.resourceIntervals.push_back(intervalVarOf(VarKey(array.operand(r))));
  }
  // With last = 7 and k = 3 the run starts at 5, and the matches at 5, 6 and 7 must be items 0, 1
  // and 2 of the same family and array.
  const std::size_t first = last + 1 - static_cast<std::size_t>(k);
  for (std::size_t i = first; i <= last; ++i) {
    const CouplingMatch& match = matches[i];
    if (match.family != family || match.array != array || match.item != static_cast<std::int64_t>(i - first))
      return false;
    accepted.itemRoots.push_back(match.root);
  }
  // The output is written only on success, so a refusal leaves the caller's run as it was.
  run = std::move(accepted);
  return true;
}

void SCondenser::detectCouplings(CouplingTable& table) {
  if (dag_ == nullptr) return;
  std::vector<CouplingMatch> matches;
  PMatcher matcher(*dag_, typeCounts_);
  matcher.addRule(PAndPattern(kindPattern({kind::kAtInterval}), PLambdaPatternWithoutMatcher(&couplings::isItemIntervalNode)),
                  [&matches](const PMatcherContext& context) {
                    const PNode root = context.root;
                    const std::int64_t c = couplings::itemOf(root);
                    // An item that cannot index a slot is dropped here, which leaves a gap in its
                    // run.
                    if (c < 0) return;
                    matches.push_back(CouplingMatch{root.operand(1).operand(0), root.operand(0), c, root});
                  });
  matcher.matchAll();
  if (matches.empty()) return;
  const SuccessorTable successors = buildSuccessorTable(*dag_, typeCounts_);
  // Sorting brings the matches of one family and array together with their items ascending, which
  // is the layout that the run search below and acceptCouplingRun depend on.
  std::stable_sort(matches.begin(), matches.end(), [](const CouplingMatch& a, const CouplingMatch& b) {
    if (a.family.index != b.family.index) return a.family.index < b.family.index;
    if (a.array.index != b.array.index) return a.array.index < b.array.index;
    return a.item < b.item;
  });
  InterruptPoller poller;
  std::size_t i = 0;
  while (i < matches.size()) {
    poller.tick();
    // A run has to start at item 0. Leftovers behind a gap are skipped one at a time: items 0, 1,
    // 3 give the run 0, 1, and then 3 is passed over.
    if (matches[i].item != 0) {
      ++i;
      continue;
    }
    std::size_t last = i;
    while (last + 1 < matches.size() && matches[last + 1].family == matches[i].family &&
           matches[last + 1].array == matches[i].array && matches[last + 1].item == matches[last].item + 1) {
      ++last;
    }
    CouplingRun run;
    if (acceptCouplingRun(matches, last, run)) {
      const ChainGroups groups = precedenceChainGroups(successors, matches[last].array);
      auto node = std::make_unique<CPNodeCouplingsExpr>(*this, std::move(run.resourceIntervals),
                                                        std::move(run.resourceSets), run.itemRoots, groups.count,
                                                        groups.groupOf);
      // cpNodes takes ownership. The node itself stays in place when that vector grows, so the
      // plain pointer remains usable here and in the table as long as cpNodes keeps the node.
      CPNodeCouplingsExpr* raw = node.get();
      cpNodes.push_back(std::move(node));
      for (const PNode root : raw->defined) couplings::clearItemFailability(root);
      // Every item lies in exactly one set: the coupling says so.
      const PNode family = matches[last].family;
      for (const PNode parent : family.parents()) {
        if (parent.type() == kind::kPartition) markCondensed(parent);
      }
      // The bounds and intensity passes find their node through this entry, so they have to run
      // after this pass.
      table[family].push_back(raw);
    }
    // The whole run is passed over, accepted or not; a refused run is not tried again in a shorter
    // form.
    i = last + 1;
  }
}

void SCondenser::detectCouplingBounds(CouplingTable& table) {
  if (dag_ == nullptr) return;
  PMatcher matcher(*dag_, typeCounts_);
  const PAndPattern rule(kindPattern({kind::kEq, kind::kGeq, kind::kLeq, kind::kGt, kind::kLt}),
                         PLambdaPatternWithoutMatcher(&couplings::isItemBoundRoot));
  matcher.addRule(makeTriOrPattern(rule), [this, &table](const PMatcherContext& context) {
    const PNode root = context.root;
    if (isCondensed(root)) return;
    const std::optional<couplings::ItemBound> b = couplings::readItemBound(root);
    if (!b) return;
    // Null means that the item has no node divided into groups, and the comparison is then left
    // uncondensed.
    CPNodeCouplingsExpr* node = couplings::groupedNodeOf(table, b->itemInterval);
    if (node == nullptr) return;
    const PNode find = b->itemInterval.operand(1);
    const std::int64_t n = find.operand(0).operandCount();
    // Evaluates the constant read at each resource position by putting 0 to n - 1 in place of the
    // find. The size check makes values[r] the bound that applies on resource r.
    SumTermsMatch<std::int64_t> reader(b->read, {find}, &intConstantValue);
    if (!reader.valid()) return;
    std::vector<std::int64_t> values;
    const TermRange ranges[] = {{find, 0, n}};
    if (!reader.match(ranges, false, values) || values.size() != static_cast<std::size_t>(n)) return;
    for (const std::int64_t v : values) {
      if (v == kIntUndefined) return;
    }
    std::vector<std::int64_t> perGroup;
    // A bound can be kept per group only if it is the same on all resources of a chain. This is
    // the last refusal, and it comes before any domain is touched, so a comparison is never
    // applied to some groups only.
    if (!couplings::valuesPerGroup(*node, values, perGroup)) return;
    const auto item = static_cast<std::size_t>(couplings::itemOf(b->itemInterval));
    const NodeKind attribute = b->attribute.type();
    for (std::uint32_t g = 0; g < node->groupCount(); ++g) {
      // For start(x) >= at(B, f) with chains {0, 1} and {2} and B = 8, 8, 20, the item starts at 8
      // or later in the first group and at 20 or later in the second.
      const Int64Interval r = couplings::rangeOfRelation(b->relation, perGroup[g]);
      IntervalVar& d = node->groupDomains[item][g];
      Int64Interval& range = couplings::rangeOf(d, attribute);
      // The intersection is computed aside, so that an empty one is not written into the domain
      // but recorded as absence in this group. The item may still sit in another group.
      const Int64Interval next{std::max(range.lo, r.lo), std::min(range.hi, r.hi)};
      // The item cannot sit in the group: its interval there is absent.
      if (next.isEmpty() || range.isEmpty()) {
        d.absent = 1;
        continue;
      }
      range = next;
      d.normalize();
    }
    // Under an equality the read has the same value as the attribute and is marked together with
    // the root. Under an inequality the root alone is marked.
    if (b->relation == kind::kEq) markCondensed(b->read);
    markCondensed(root);
  });
  matcher.matchAll();
}

void SCondenser::detectCouplingIntensities(CouplingTable& table) {
  if (dag_ == nullptr) return;
  PMatcher matcher(*dag_, typeCounts_);
  const PAndPattern rule(kindPattern({kind::kEq, kind::kDoubleEq, kind::kGeq, kind::kDoubleGeq, kind::kLeq,
                                      kind::kDoubleLeq, kind::kGt, kind::kDoubleGt, kind::kLt, kind::kDoubleLt}),
                         PLambdaPatternWithoutMatcher(&couplings::isIntensityRoot));
  matcher.addRule(makeTriOrPattern(rule), [this, &table](const PMatcherContext& context) {
    const PNode root = context.root;
    if (isCondensed(root)) return;
    intensity_passes::FamilyMatch m;
    if (!couplings::matchIntensityRoot(root, m)) return;
    CPNodeCouplingsExpr* node = couplings::groupedNodeOf(table, m.interval);
    if (node == nullptr) return;
    // The selector is the item's find, so its first operand is the family and n is the number of
    // resources.
    const std::int64_t n = m.selector.operand(0).operandCount();
    const PNode a = m.aggregate;
    std::uint8_t intensityKind = 0;
    std::vector<std::uint32_t> functions;
    // An empty attribute marks the aggregate form; the reads set it to the start, end or length
    // they index with.
    if (m.attribute.isEmpty()) {
      intensity_passes::aggregateKindOf(a, intensityKind);
      // A constant selector means one array for all resources, and every group gets the same
      // function. Otherwise the arrays follow from operand 2 on, one per resource: with n = 3 they
      // are operands 2, 3 and 4, so at least 5 operands are needed.
      if (a.operand(1).type() == kind::kConstant) {
        functions.assign(node->groupCount(), internConstantArrayFunction(a.operand(2)));
      } else {
        if (a.operandCount() < 2 + n) return;
        std::vector<std::uint32_t> members;
        for (std::int64_t k = 0; k < n; ++k) {
          members.push_back(internConstantArrayFunction(a.operand(static_cast<std::uint32_t>(2 + k))));
        }
        // Functions are compared by index. If two resources of a chain use different ones, the
        // condition cannot be stated per group and stays as it is.
        if (!groupRowFunctions(*node, members, functions)) return;
      }
    } else {
      intensityKind = m.attribute.type() == kind::kEnd      ? IntensityFunction::kAtEnd
                      : m.attribute.type() == kind::kLength ? IntensityFunction::kAtLength
                                                            : IntensityFunction::kAtStart;
      // The two-operand read has a single array, so one function serves every group. The table
      // form yields a function per resource, and these have to agree within each chain.
      if (a.operandCount() == 2) {
        std::uint32_t f = 0;
        if (!attributeFunctionOf(*this, a, m.interval, m.attribute, f)) return;
        functions.assign(node->groupCount(), f);
      } else {
        std::vector<std::uint32_t> members;
        if (!intensity_passes::familyRowFunctionsOf(*this, a, m.interval, m.attribute, m.selector, n, members)) return;
        if (!groupRowFunctions(*node, members, functions)) return;
      }
    }
    std::vector<std::int64_t> lo;
    std::vector<std::int64_t> hi;
    if (!intensity_passes::rangesByMember(m, n, lo, hi)) return;
    std::vector<std::pair<std::int64_t, std::int64_t>> members;
    for (std::int64_t k = 0; k < n; ++k) {
      const auto j = static_cast<std::size_t>(k);
      // Empty ranges are all rewritten as [1, -1], so that two resources with different empty
      // ranges, say [5, 3] and [9, 2], count as equal when the members of a group are compared.
      members.emplace_back(lo[j] > hi[j] ? 1 : lo[j], lo[j] > hi[j] ? -1 : hi[j]);
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    // The last refusal: the lists of intensities are changed only after this point, so a root is
    // applied to all groups or to none.
    if (!couplings::valuesPerGroup(*node, members, ranges)) return;
    const auto item = static_cast<std::size_t>(couplings::itemOf(m.interval));
    for (std::uint32_t g = 0; g < node->groupCount(); ++g) {
      std::vector<IntensityFunction>& list = node->groupIntensities[item][g];
      // Conditions on the same function and kind are merged into one entry by intersecting their
      // ranges: [2, 10] and [5, 20] become [5, 10].
      const auto same = std::find_if(list.begin(), list.end(), [&](const IntensityFunction& f) {
        return f.function == functions[g] && f.kind == intensityKind;
      });
      if (same == list.end()) {
        IntensityFunction f;
        f.function = functions[g];
        f.kind = intensityKind;
        f.lo = ranges[g].first;
        f.hi = ranges[g].second;
        list.push_back(f);
      } else if (same->lo <= same->hi) {
        same->lo = std::max(same->lo, ranges[g].first);
        same->hi = std::min(same->hi, ranges[g].second);
        // An intersection that turns out empty is stored as [1, -1] too. Unlike in the bounds
        // pass, the group is not marked absent; the entry goes to build with its empty range.
        if (same->lo > same->hi) {
          same->lo = 1;
          same->hi = -1;
        }
      }
    }
    // An equality also covers the element node it was matched with, while an inequality marks the
    // root alone.
    if (root.type() == kind::kEq || root.type() == kind::kDoubleEq) markCondensed(m.element);
    markCondensed(root);
  });
  matcher.matchAll();
}

}  // namespace vorlan
