/*
 * Reads the constraints of the presolve graph into relations between constant values: which values
 * share a collection, which precede others in a list, and how membership in one collection bears
 * on membership in another. The add functions register patterns with callbacks, and
 * detectValueRelations runs them in three matching passes. Their order matters: the second pass
 * ends by building classes of values held together, which the third needs before it accepts an
 * order stated over a family. refineOrderings then combines orders and classes. Constraints that
 * yielded a record are noted, so that the trace can list the others.
 */
#include "localsearch/collections/values/CollectionValueRelationRules.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PNodeList.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

// The interval bounds how many collections of the family may hold a value: [0, 1] is a disjoint
// family, [1, 1] a partition, and both pass. The first comparison rejects an empty interval, whose
// upper end could otherwise pass for "at most one".
bool PDisjointOrPartitionFamilyPattern::match(const PNode& node, PMatcherContext&) const {
  if (node.type() != kind::kCollectionFamily) return false;
  const auto* domain = dynamic_cast<const CollectionFamilyDomain*>(node.domain());
  if (domain == nullptr) return false;
  const DoubleInterval g = domain->globalOccurrence();
  return g.hi >= g.lo && g.hi <= 1;
}

namespace value_relation_rules_detail {

// The matched node is captured under the slot number, and the callbacks read it back with
// capture(slot). Patterns that use one number twice, such as slot 3 for the collection of two
// contains nodes, mean the same node in both places.
template <PatternClass P>
PAndPattern inSlot(const P& p, std::uint32_t slot) {
  return PAndPattern(p, PSubMatchFilter(slot));
}

PAndPattern constantIn(std::uint32_t slot) { return inSlot(typeIntConstant, slot); }
PAndPattern collectionIn(std::uint32_t slot) { return inSlot(typeListOrSet, slot); }
PAndPattern familyIn(std::uint32_t slot) { return inSlot(typeCollectionFamily, slot); }
PAndPattern disjointFamilyIn(std::uint32_t slot) {
  return PAndPattern(familyIn(slot), PAndPattern(PTrueFilter(), PDisjointOrPartitionFamilyPattern()));
}

// A node of one of the kinds with exactly these operands, in order.
template <PatternClass... Cs>
PAndPattern nodeOf(std::vector<NodeKind> kinds, const Cs&... children) {
  return PAndPattern(PTypePattern(std::move(kinds)), PChildrenPattern(children...));
}

PAndPattern eq(const PAndPattern& a, const PAndPattern& b) { return eitherOrderPattern7(a, b); }

const std::vector<NodeKind> kOrderKinds{kind::kGeq, kind::kLeq, kind::kGt, kind::kLt};

// CMP4 over two operands matching a and b in either order.
PAndPattern orderIn4(const PAndPattern& a, const PAndPattern& b) {
  return PAndPattern(PTypePattern(kOrderKinds), PUnorderedChildrenPattern(a, b), PSubMatchFilter(4));
}

std::int64_t valueIn(const PMatcherContext& c, std::uint32_t slot) { return c.capture(slot).getIntValue(); }

// The low 32 bits of a constant's value (saturated to 64 bits first).
std::uint32_t low32(std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); }

bool equalConstantParts(PNode a, PNode b) { return a.value() == b.value(); }

bool isLessKind(NodeKind k) {
  return k == kind::kLeq || k == kind::kLt || k == kind::kDoubleLeq || k == kind::kDoubleLt;
}

// if(cond, then, any) | if(not(cond'), any, then), the conditions given.
PAndPattern ifThen(const PAndPattern& condition, const PAndPattern& negated, const PAndPattern& then) {
  // Both spellings state one implication: whenever the condition holds, `then` must hold. The
  // other branch is matched by PTrueFilter because nothing in it can weaken that implication.
  return PAndPattern(POrPattern(nodeOf({kind::kIf}, condition, then, PTrueFilter()),
                                nodeOf({kind::kIf}, nodeOf({kind::kNot}, negated), PTrueFilter(), then)));
}

// matcher.addRule, the root noted as read when the callback recorded
// something from it.
template <class P, class F>
void addReadingRule(PMatcher& matcher, CollectionValueRelations* holder, const P& pattern, F callback) {
  // Whether a callback recorded something is judged by recordCount alone. A callback that pushes
  // into one of the maps directly therefore has to raise the count itself, as recordFamilyOrder
  // does, or its constraint is reported as unread. The rule keeps a bare pointer, so the relations
  // must outlive the matcher.
  matcher.addRule(pattern, [holder, callback](const PMatcherContext& c) {
    const std::uint64_t before = holder->recordCount;
    callback(c);
    if (holder->recordCount != before) holder->readConstraints.insert(c.root.index);
  });
}

// The root of x without changing the forest (the pruning only reads the
// order classes).
std::uint32_t rootOf(const UnionFind& classes, std::uint32_t x) {
  if (x >= classes.parent.size()) return kUnsetRelationNode;
  while (classes.parent[x] != x) x = classes.parent[x];
  return x;
}

}  // namespace value_relation_rules_detail

void addImplicationRule(PMatcher& matcher, CollectionValueRelations& relations) {
  namespace d = value_relation_rules_detail;
  // Each side binds one of two slots, 3 or 5 here and 4 or 6 for the other side, so the callback
  // learns from isBound whether a single collection or a family was matched.
  const PAndPattern a(POrPattern(d::nodeOf({kind::kContains}, d::collectionIn(3), d::constantIn(1)),
                                 d::nodeOf({kind::kFamilyContains}, d::familyIn(5), d::constantIn(1))));
  const PAndPattern b(POrPattern(d::nodeOf({kind::kContains}, d::collectionIn(4), d::constantIn(2)),
                                 d::nodeOf({kind::kFamilyContains}, d::familyIn(6), d::constantIn(2))));
  const PAndPattern compared(PTypePattern({kind::kEq, kind::kGeq, kind::kLeq, kind::kGt, kind::kLt}),
                             PChildrenPattern(a, b), PSubMatchFilter(7));
  const POrPattern shape(compared, d::nodeOf({kind::kIf}, a, b, PTrueFilter()),
                         d::nodeOf({kind::kIf}, d::nodeOf({kind::kNot}, a), PTrueFilter(), b));
  CollectionValueRelations* holder = &relations;
  d::addReadingRule(matcher, holder, PAndPattern(shape, constraintPattern()), [holder](const PMatcherContext& c) {
    const std::uint32_t first = c.isBound(3) ? c.capture(3).index : c.capture(5).index;
    const std::uint32_t second = c.isBound(4) ? c.capture(4).index : c.capture(6).index;
    // Only the comparison binds slot 7; both if forms leave it unbound and are recorded with kIf.
    // So geq(contains(L, 4), contains(M, 9)) passes on 4, 9, L, M and kGeq, and if(contains(L, 4),
    // contains(M, 9), any) passes on the same values and nodes with kIf.
    const NodeKind op = c.isBound(7) ? c.capture(7).type() : kind::kIf;
    // The same node on both sides relates two values of one collection, which is the business of
    // addEquivalenceRules, addFamilyContainsRule and addImpliedMembershipRule.
    if (first != second) holder->addMembershipLink(d::valueIn(c, 1), d::valueIn(c, 2), first, second, op);
  });
}

void addFamilyFindRule(PMatcher& matcher, CollectionValueRelations& relations) {
  namespace d = value_relation_rules_detail;
  const PAndPattern shape = d::eq(d::nodeOf({kind::kFind}, d::disjointFamilyIn(5), d::constantIn(1)),
                                  d::nodeOf({kind::kFind}, d::disjointFamilyIn(6), d::constantIn(2)));
  CollectionValueRelations* holder = &relations;
  d::addReadingRule(matcher, holder, PAndPattern(shape, constraintPattern()), [holder](const PMatcherContext& c) {
    const PNode f = c.capture(5);
    const PNode g = c.capture(6);
    // Two finds in one family are read by addEquivalenceRules instead.
    if (f == g) return;
    const std::uint32_t n = std::min(f.operandCount(), g.operandCount());
    // With at most one holder per value, equal finds mean that child i of f holds the first value
    // exactly when child i of g holds the second, so each shared position gets an equality.
    // Families of 3 and 2 children give two links, for positions 0 and 1.
    for (std::uint32_t i = 0; i < n; ++i) {
      holder->addMembershipLink(d::valueIn(c, 1), d::valueIn(c, 2), f.operand(i).index, g.operand(i).index,
                                kind::kEq);
    }
  });
}

void addEquivalenceRules(PMatcher& matcher, CollectionValueRelations& relations) {
  namespace d = value_relation_rules_detail;
  CollectionValueRelations* holder = &relations;
  const PAndPattern contains1 = d::nodeOf({kind::kContains}, d::collectionIn(3), d::constantIn(1));
  const PAndPattern contains2 = d::nodeOf({kind::kContains}, d::collectionIn(3), d::constantIn(2));
  d::addReadingRule(matcher, holder, PAndPattern(d::eq(contains1, contains2), constraintPattern()),
                    [holder](const PMatcherContext& c) {
                      holder->addValueRelation(d::valueIn(c, 1), d::valueIn(c, 2), c.capture(3).index, 1, kind::kEq,
                                               false);
                    });
  d::addReadingRule(
      matcher, holder,
      PAndPattern(d::eq(d::nodeOf({kind::kSum}, contains1), d::nodeOf({kind::kSum}, contains2)), constraintPattern()),
      [holder](const PMatcherContext& c) {
        // Equal sums give equal memberships only if their constant parts agree. 3 + contains(S, 4)
        // = 3 + contains(S, 9) ties 4 to 9, whereas 3 + contains(S, 4) = 4 + contains(S, 9) asks
        // for 4 to be present and 9 absent.
        if (!d::equalConstantParts(c.root.operand(0), c.root.operand(1))) return;
        holder->addValueRelation(d::valueIn(c, 1), d::valueIn(c, 2), c.capture(3).index, 1, kind::kEq, false);
      });
  // find gives the first collection holding a value: equal finds put the
  // two values in the same collections only when no value lies in two.
  d::addReadingRule(matcher, holder,
                    PAndPattern(d::eq(d::nodeOf({kind::kFind}, d::disjointFamilyIn(4), d::constantIn(1)),
                                      d::nodeOf({kind::kFind}, d::disjointFamilyIn(4), d::constantIn(2))),
                                constraintPattern()),
                    [holder](const PMatcherContext& c) {
                      // Slot 4 is the family, not a collection. The relation is recorded on it
                      // with scope 1, because the two values share whichever collection of the
                      // family holds them.
                      holder->addValueRelation(d::valueIn(c, 1), d::valueIn(c, 2), c.capture(4).index, 1, kind::kEq,
                                               true);
                    });
}

void addFamilyContainsRule(PMatcher& matcher, CollectionValueRelations& relations) {
  namespace d = value_relation_rules_detail;
  CollectionValueRelations* holder = &relations;
  d::addReadingRule(matcher, holder,
                    PAndPattern(d::eq(d::nodeOf({kind::kFamilyContains}, d::familyIn(3), d::constantIn(1)),
                                      d::nodeOf({kind::kFamilyContains}, d::familyIn(3), d::constantIn(2))),
                                constraintPattern()),
                    [holder](const PMatcherContext& c) {
                      // Scope 0, since this equality says only that the family holds both values
                      // or neither; they may well lie in two different collections.
                      holder->addValueRelation(d::valueIn(c, 1), d::valueIn(c, 2), c.capture(3).index, 0, kind::kEq,
                                               false);
                    });
}

namespace value_relation_rules_detail {

// CMP4(index_of(S3, V1), index_of(S3, V2)) as a constraint, alone or
// guarded by the membership of V8 in S3: if(contains(S3, V8), CMP4, any)
// or if(not(contains(S3, V8)), any, CMP4).
PAndPattern listOrderPattern() {
  const PAndPattern order(PTypePattern(kOrderKinds),
                          PChildrenPattern(nodeOf({kind::kIndexOf}, collectionIn(3), constantIn(1)),
                                           nodeOf({kind::kIndexOf}, collectionIn(3), constantIn(2))),
                          PSubMatchFilter(4));
  // Slot 8 is bound only in the guarded forms, which is how listOrderOf tells them from a bare
  // comparison before it reads the guard.
  const PAndPattern guard = nodeOf({kind::kContains}, collectionIn(3), constantIn(8));
  return PAndPattern(POrPattern(order, ifThen(guard, guard, order)), constraintPattern());
}

// One order between the positions of two values in a list, as a
// constraint states it: `op` compares the position of `first` with that of
// `second`; `guard` is the value whose membership guards it, when
// `guarded`.
struct ListOrder {
  std::uint32_t list = kUnsetRelationNode;
  std::int64_t first = 0;
  std::int64_t second = 0;
  NodeKind op = kind::kLeq;
  bool guarded = false;
  std::int64_t guard = 0;

  // For leq(index_of(L, 4), index_of(L, 9)) the earlier value is 4, the first. For geq over the
  // same operands it is 9, the second.
  std::int64_t earlier() const { return isLessKind(op) ? first : second; }
  // The list holds the later value whenever it holds the earlier one:
  // index_of is -1 for a missing value, so an unguarded order (< or <=)
  // fails when only the earlier value is there, and so does one guarded
  // by the earlier value's membership. A guard on the later value leaves
  // the earlier one free to lie elsewhere.
  bool keepsTogether() const { return !guarded || guard == earlier(); }
  // Whether the order names the values it compares: a guard on a third
  // value orders nothing for certain.
  bool isValid() const { return first != second && (!guarded || guard == first || guard == second); }
};

ListOrder listOrderOf(const PMatcherContext& c) {
  ListOrder order{c.capture(3).index, valueIn(c, 1), valueIn(c, 2), c.capture(4).type(), c.isBound(8), 0};
  if (order.guarded) order.guard = valueIn(c, 8);
  return order;
}

// The value of `x` in the iteration `r` of a lambda over `argument`: a
// constant, or the read A[r] of a constant integer array.
bool valueInIteration(PNode x, PNode argument, std::int64_t r, std::int64_t& out) {
  // For A = [5, 8, 2] the read A[r] gives 8 at r = 1. The index has to be the lambda's own
  // argument: another index expression is refused, and so is an r outside the array, where the
  // read has no value.
  PMatcherContext scratch;
  if (typeIntConstant.match(x, scratch)) {
    out = x.getIntValue();
    return true;
  }
  if ((x.type() != kind::kAt && x.type() != kind::kAtScalarArray) || x.operandCount() != 2) return false;
  const PNode array = x.operand(0);
  if (array.type() != kind::kConstArray || x.operand(1) != argument) return false;
  if (r < 0 || r >= static_cast<std::int64_t>(array.coefficientCount())) return false;
  out = array.getIntCoefficient(static_cast<std::uint32_t>(r));
  return true;
}

// The list of index_of(S, x), or the empty handle.
PNode indexedList(PNode n) {
  if (n.type() != kind::kIndexOf || n.operandCount() != 2) return PNode{};
  const PNode list = n.operand(0);
  PMatcherContext scratch;
  return typeListOrSet.match(list, scratch) ? list : PNode{};
}

// The orders of and(range(lo, hi), r => body), body an order as
// listOrderPattern reads it whose values are constants or reads A[r] of
// constant arrays: one order per r in [lo, hi). False, with `out`
// unspecified, for any other constraint.
bool rangeOrdersOf(PNode root, std::vector<ListOrder>& out) {
  out.clear();
  if (root.type() != kind::kFunAnd || root.operandCount() != 2) return false;
  const PNode range = root.operand(0);
  const PNode function = root.operand(1);
  PMatcherContext scratch;
  if (range.type() != kind::kRange || range.operandCount() != 2 || !typeIntConstant.match(range.operand(0), scratch) ||
      !typeIntConstant.match(range.operand(1), scratch)) {
    return false;
  }
  if (function.type() != kind::kFunction || function.operandCount() != 2) return false;
  const PNode argument = function.operand(0);
  PNode order = function.operand(1);
  PNode guard;
  if (order.type() == kind::kIf && order.operandCount() == 3) {
    // With a negated condition the order stands in the else branch, operand 2; otherwise it is the
    // then branch, operand 1. As in ifThen, the remaining branch is not looked at. The guard is
    // taken from under the not, so the checks below see a plain contains in both cases.
    const bool negated = order.operand(0).type() == kind::kNot && order.operand(0).operandCount() == 1;
    guard = negated ? order.operand(0).operand(0) : order.operand(0);
    order = order.operand(negated ? 2 : 1);
    if (guard.type() != kind::kContains || guard.operandCount() != 2) return false;
  }
  if (std::find(kOrderKinds.begin(), kOrderKinds.end(), order.type()) == kOrderKinds.end() ||
      order.operandCount() != 2) {
    return false;
  }
  // Both positions and the guard must refer to one list. Positions taken in two lists can be
  // compared, but they order nothing inside either of them.
  const PNode list = indexedList(order.operand(0));
  if (list.isEmpty() || indexedList(order.operand(1)) != list) return false;
  if (!guard.isEmpty() && guard.operand(0) != list) return false;
  const std::int64_t lo = range.operand(0).getIntValue();
  const std::int64_t hi = range.operand(1).getIntValue();
  // Over range(0, 2) with A = [1, 2] and B = [4, 5], the body index_of(L, A[r]) <= index_of(L,
  // B[r]) gives the orders 1 before 4 and 2 before 5. One iteration that cannot be read rejects
  // the whole constraint. An empty range returns true with no orders, so nothing is recorded from
  // it.
  for (std::int64_t r = lo; r < hi; ++r) {
    ListOrder o{list.index, 0, 0, order.type(), !guard.isEmpty(), 0};
    if (!valueInIteration(order.operand(0).operand(1), argument, r, o.first) ||
        !valueInIteration(order.operand(1).operand(1), argument, r, o.second) ||
        (o.guarded && !valueInIteration(guard.operand(1), argument, r, o.guard))) {
      return false;
    }
    out.push_back(o);
  }
  return true;
}

// The families of the list in which every value lies in exactly one list.
std::vector<std::uint32_t> coveringFamiliesOf(PNode list) {
  std::vector<std::uint32_t> covering;
  for (const PNode p : list.parents()) {
    if (p.type() != kind::kCollectionFamily) continue;
    const auto* domain = dynamic_cast<const CollectionFamilyDomain*>(p.domain());
    if (domain == nullptr) continue;
    const DoubleInterval g = domain->globalOccurrence();
    // Only [1, 1] passes. This is stricter than PDisjointOrPartitionFamilyPattern: under [0, 1] a
    // value may lie in no list, and then a first value held nowhere would leave the second free to
    // lie anywhere.
    if (g.lo <= g.hi && g.lo >= 1 && g.hi <= 1) covering.push_back(p.index);
  }
  return covering;
}

// Records the order for the covering families of its list, when it keeps
// its values together.
void recordFamilyOrder(CollectionValueRelations& holder, const ListOrder& order) {
  if (!order.isValid() || !order.keepsTogether()) return;
  const std::uint32_t c1 = low32(order.first);
  const std::uint32_t c2 = low32(order.second);
  // The key is (earlier, later) whatever the comparison. leq(index_of(L, 4), index_of(L, 9)) and
  // geq(index_of(M, 9), index_of(M, 4)) both land on {4, 9}, so lists that state the order in
  // opposite ways still add up in promoteFamilyPairs.
  const OrderedValuePair pair = isLessKind(order.op) ? OrderedValuePair{c1, c2} : OrderedValuePair{c2, c1};
  // Every value in exactly one list: with index_of -1 for an absent
  // value, an order in every list of a mere cover forces the later value
  // into each list without the earlier one.
  for (const std::uint32_t family : coveringFamiliesOf(PNode(holder.dag, order.list))) {
    holder.familyOrders[family][pair].push_back(order.list);
    ++holder.recordCount;
  }
}

// Per covering family, the pairs that every list of the family records,
// each list once: together in each collection of the family.
void promoteFamilyPairs(
    CollectionValueRelations& relations,
    const std::unordered_map<std::uint32_t,
                             std::unordered_map<OrderedValuePair, std::vector<std::uint32_t>, OrderedValuePairHash>>&
        pairs) {
  for (const auto& [family, lists] : pairs) {
    const std::uint32_t n = PNode(relations.dag, family).operandCount();
    for (const auto& [pair, holders] : lists) {
      // One list may have recorded a pair several times, through several constraints or
      // iterations, so duplicates go before the count. In a family of 3 lists, holders {10, 12,
      // 10} shrink to two lists and the pair is dropped: the third list could hold the first value
      // without the second.
      std::vector<std::uint32_t> distinct = holders;
      std::sort(distinct.begin(), distinct.end());
      distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
      if (distinct.size() != n) continue;
      relations.addValueRelation(std::int64_t{pair.first}, std::int64_t{pair.second}, family, 1, kind::kEq, true);
    }
  }
}

}  // namespace value_relation_rules_detail

// Gathers, per family, which lists keep a pair together. The orders themselves are recorded in the
// next pass by addOrderRules, which reads the same constraints again.
void addListOrderRule(PMatcher& matcher, CollectionValueRelations& relations) {
  namespace d = value_relation_rules_detail;
  CollectionValueRelations* holder = &relations;
  d::addReadingRule(matcher, holder, d::listOrderPattern(),
                    [holder](const PMatcherContext& c) { d::recordFamilyOrder(*holder, d::listOrderOf(c)); });
  d::addReadingRule(matcher, holder, PAndPattern(PTypePattern({kind::kFunAnd}), constraintPattern()),
                    [holder](const PMatcherContext& c) {
                      std::vector<d::ListOrder> orders;
                      if (!d::rangeOrdersOf(c.root, orders)) return;
                      for (const d::ListOrder& order : orders) d::recordFamilyOrder(*holder, order);
                    });
}

void addImpliedMembershipRule(PMatcher& matcher, CollectionValueRelations& relations) {
  namespace d = value_relation_rules_detail;
  CollectionValueRelations* holder = &relations;
  const PAndPattern contains1 = d::nodeOf({kind::kContains}, d::collectionIn(3), d::constantIn(1));
  const PAndPattern contains2 = d::nodeOf({kind::kContains}, d::collectionIn(3), d::constantIn(2));
  const PAndPattern compared(PTypePattern({kind::kLeq, kind::kGeq}), PChildrenPattern(contains1, contains2),
                             PSubMatchFilter(4));
  const POrPattern shape(compared, d::nodeOf({kind::kIf}, contains1, contains2, PTrueFilter()),
                         d::nodeOf({kind::kIf}, d::nodeOf({kind::kNot}, contains1), PTrueFilter(), contains2));
  d::addReadingRule(matcher, holder, PAndPattern(shape, constraintPattern()), [holder](const PMatcherContext& c) {
    std::uint32_t from = d::low32(d::valueIn(c, 1));
    std::uint32_t to = d::low32(d::valueIn(c, 2));
    if (from == to) return;
    // Memberships are 0 or 1, so leq(contains(S, 4), contains(S, 9)) says that 4 brings 9 and is
    // stored as {4, 9}. With geq it is 9 that brings 4, hence the swap to {9, 4}. The if forms
    // leave slot 4 unbound and already run from the condition to the consequence.
    if (c.isBound(4) && c.capture(4).type() == kind::kGeq) std::swap(from, to);
    for (const std::uint32_t family : d::coveringFamiliesOf(c.capture(3))) {
      holder->familyImplications[family][OrderedValuePair{from, to}].push_back(c.capture(3).index);
      ++holder->recordCount;
    }
  });
}

void addOrderRules(PMatcher& matcher, CollectionValueRelations& relations) {
  namespace d = value_relation_rules_detail;
  CollectionValueRelations* holder = &relations;
  const auto addOrder = [holder](const d::ListOrder& o) {
    // keepsTogether is not asked here, unlike in recordFamilyOrder. An order guarded by its later
    // value does not force the two values into one list, yet it still orders them in a list that
    // holds both.
    if (o.isValid()) holder->addValueRelation(o.first, o.second, o.list, 1, o.op, false);
  };
  d::addReadingRule(matcher, holder, d::listOrderPattern(),
                    [addOrder](const PMatcherContext& c) { addOrder(d::listOrderOf(c)); });
  d::addReadingRule(matcher, holder, PAndPattern(PTypePattern({kind::kFunAnd}), constraintPattern()),
                    [addOrder](const PMatcherContext& c) {
                      std::vector<d::ListOrder> orders;
                      if (!d::rangeOrdersOf(c.root, orders)) return;
                      for (const d::ListOrder& order : orders) addOrder(order);
                    });
  // The positions of c1 and c2 in the collections of F5 chosen by
  // sum(contains(S3, c1)) and sum(contains(S3, c2)).
  const PAndPattern contains1 = d::nodeOf({kind::kContains}, d::collectionIn(3), d::constantIn(1));
  const PAndPattern contains2 = d::nodeOf({kind::kContains}, d::collectionIn(3), d::constantIn(2));
  const PAndPattern chosen1 = d::nodeOf({kind::kAtList, kind::kAtSet}, d::familyIn(5),
                                        d::inSlot(d::nodeOf({kind::kSum}, contains1), 6));
  const PAndPattern chosen2 = d::nodeOf({kind::kAtList, kind::kAtSet}, d::familyIn(5),
                                        d::inSlot(d::nodeOf({kind::kSum}, contains2), 7));
  const PAndPattern order = d::orderIn4(d::nodeOf({kind::kIndexOf}, chosen1, d::constantIn(1)),
                                        d::nodeOf({kind::kIndexOf}, chosen2, d::constantIn(2)));
  const PAndPattern either(POrPattern(contains1, contains2));
  const PAndPattern shape = d::ifThen(either, either, order);
  d::addReadingRule(matcher, holder, PAndPattern(shape, constraintPattern()), [holder](const PMatcherContext& c) {
    // The two sums are indexes into the family. With equal constant parts they select the same
    // collection whenever S3 holds both values or neither; with different ones, the positions
    // compared could come from two lists.
    if (!d::equalConstantParts(c.capture(6), c.capture(7))) return;
    holder->addValueRelation(d::valueIn(c, 1), d::valueIn(c, 2), c.capture(3).index, 1, c.capture(4).type(), false);
  });
}

void addFamilyOrderRule(PMatcher& matcher, CollectionValueRelations& relations) {
  namespace d = value_relation_rules_detail;
  CollectionValueRelations* holder = &relations;
  const std::vector<NodeKind> atKinds{kind::kAtScalarArray, kind::kAtFunArray, kind::kAtArrayOfArrays, kind::kAtList,
                                      kind::kAtSet,         kind::kAtInterval, kind::kAtIntervalArray};
  const PAndPattern chosen1 = d::nodeOf(atKinds, d::familyIn(5), d::nodeOf({kind::kFind}, d::familyIn(5), d::constantIn(6)));
  const PAndPattern chosen2 = d::nodeOf(atKinds, d::familyIn(5), d::nodeOf({kind::kFind}, d::familyIn(5), d::constantIn(7)));
  const PAndPattern order = d::orderIn4(d::nodeOf({kind::kIndexOf}, chosen1, d::constantIn(1)),
                                        d::nodeOf({kind::kIndexOf}, chosen2, d::constantIn(2)));
  const PAndPattern either(POrPattern(d::nodeOf({kind::kFamilyContains}, d::familyIn(5), d::constantIn(1)),
                                      d::nodeOf({kind::kFamilyContains}, d::familyIn(5), d::constantIn(2))));
  const POrPattern shape(order, d::ifThen(either, either, order));
  d::addReadingRule(matcher, holder, PAndPattern(shape, constraintPattern()), [holder](const PMatcherContext& c) {
    const std::int64_t c1 = d::valueIn(c, 1);
    const std::int64_t c2 = d::valueIn(c, 2);
    const std::int64_t c6 = d::valueIn(c, 6);
    const std::int64_t c7 = d::valueIn(c, 7);
    for (const std::int64_t v : {c1, c2, c6, c7}) {
      // All four values need an entry in the index, since a value without one has no class to
      // compare.
      if (!holder->valueIndex.contains(d::low32(v))) return;
    }
    const PNode family = c.capture(5);
    if (family.operandCount() == 0) return;
    const std::uint32_t k = holder->collectionIndex.find(family.operand(0).index);
    // The classes have the sizes of the moment they were built, while this pass goes on adding
    // relations. Positions are therefore checked against the stored sizes, here and in classOf.
    if (k >= holder->classCollectionCount || k >= holder->togetherClasses.size()) return;
    UnionFind& classes = holder->togetherClasses[k];
    const auto classOf = [&](std::int64_t v) -> std::uint32_t {
      const std::uint32_t i = holder->valueIndex.find(d::low32(v));
      return i < classes.parent.size() ? classes.find(i) : kUnsetRelationNode;
    };
    const std::uint32_t root = classOf(c1);
    if (root == kUnsetRelationNode) return;
    // The collections are found through c6 and c7, not through the compared values. When all four
    // share a class, both finds lead to the collection that holds c1 and c2. Otherwise the two
    // index_of could read different lists, and the order would say nothing about c1 and c2.
    for (const std::int64_t v : {c2, c6, c7}) {
      if (classOf(v) != root) return;
    }
    holder->addValueRelation(c1, c2, family.index, 1, c.capture(4).type(), true);
  });
}

void detectMembershipLinks(CollectionValueRelations& relations, const PDagTypeCounts& counts) {
  {
    PMatcher matcher(*relations.dag, counts);
    addImplicationRule(matcher, relations);
    addFamilyFindRule(matcher, relations);
    matcher.matchAll();
  }
  std::vector<MembershipLink>& links = relations.links;
  // Sorting by values first puts the links between the same two values side by side, then by their
  // nodes and type. Links equal on these keys keep the order in which they were found.
  std::stable_sort(links.begin(), links.end(), [](const MembershipLink& a, const MembershipLink& b) {
    if (a.lowValue != b.lowValue) return a.lowValue < b.lowValue;
    if (a.highValue != b.highValue) return a.highValue < b.highValue;
    if (a.lowNode != b.lowNode) return a.lowNode < b.lowNode;
    if (a.highNode != b.highNode) return a.highNode < b.highNode;
    return a.type < b.type;
  });
  // A link is dropped only when both its nodes are unset, as it then names no collection at all.
  // One unset node is kept.
  links.erase(std::remove_if(links.begin(), links.end(),
                             [](const MembershipLink& l) {
                               return l.lowNode == kUnsetRelationNode && l.highNode == kUnsetRelationNode;
                             }),
              links.end());
}

void detectCollectionRelations(CollectionValueRelations& relations, const PDagTypeCounts& counts) {
  {
    PMatcher matcher(*relations.dag, counts);
    addEquivalenceRules(matcher, relations);
    addFamilyContainsRule(matcher, relations);
    addListOrderRule(matcher, relations);
    addImpliedMembershipRule(matcher, relations);
    matcher.matchAll();
  }
  // Promotion has to wait for matchAll, because a pair counts only once all the lists of its
  // family have recorded it. It has to come before buildTogetherClasses, which would otherwise
  // miss the promoted pairs.
  value_relation_rules_detail::promoteFamilyPairs(relations, relations.familyOrders);
  // Holding the first value, every list of the family holds the second:
  // as each value lies in exactly one of them, the two share it.
  value_relation_rules_detail::promoteFamilyPairs(relations, relations.familyImplications);
  buildTogetherClasses(relations);
}

void buildTogetherClasses(CollectionValueRelations& relations) {
  const std::uint32_t k = relations.collectionIndex.size();
  const std::uint32_t l = relations.familyIndex.size();
  const std::uint32_t v = relations.valueIndex.size();
  // There is one forest per collection and one per family, the collections first: 3 collections
  // and 2 families make 5 forests. Each value starts in a class of its own. The three sizes are
  // stored next to them so that later lookups can tell which entries the forests cover.
  relations.togetherClasses.assign(std::size_t{k} + l, UnionFind(v));
  relations.valueCount = v;
  relations.classCollectionCount = k;
  relations.classFamilyCount = l;
  for (const ValueRelation& r : relations.relations) {
    // Type 2 says that two values are held together, and the union makes it transitive: 1 with 2
    // and 2 with 3 put 1 and 3 in one class. Orders, types 0 and 1, do not count here, as they may
    // hold between values that lie apart.
    if (r.type != 2) continue;
    const std::uint32_t i = relations.classSetOf(r);
    if (i >= relations.togetherClasses.size()) continue;
    relations.togetherClasses[i].unite(relations.valueIndex.find(static_cast<std::uint32_t>(r.lowValue)),
                                       relations.valueIndex.find(static_cast<std::uint32_t>(r.highValue)));
  }
}

void refineOrderings(CollectionValueRelations& relations) {
  const std::uint32_t k = relations.collectionIndex.size();
  const std::uint32_t l = relations.familyIndex.size();
  const std::uint32_t v = relations.valueIndex.size();
  // Sized from the indexes as they are now, not from the sizes stored with the classes, because
  // the order rules have added relations since then.
  std::vector<UnionFind> orderClasses(std::size_t{k} + l, UnionFind(v));
  const auto valueAt = [&](std::int64_t value) { return relations.valueIndex.find(static_cast<std::uint32_t>(value)); };
  for (ValueRelation& r : relations.relations) {
    if (r.type != 0 && r.type != 1) continue;
    const std::uint32_t i = relations.classSetOf(r);
    const std::uint32_t a = valueAt(r.lowValue);
    const std::uint32_t b = valueAt(r.highValue);
    // An order on a set or a value that the classes do not cover keeps its type, since nothing is
    // known about its values being together.
    if (i >= relations.togetherClasses.size() || a >= relations.valueCount || b >= relations.valueCount) continue;
    UnionFind& together = relations.togetherClasses[i];
    if (together.find(a) != together.find(b)) continue;
    // Types 3 and 4 are the orders 0 and 1 between values known to be held together. Such an order
    // now carries the equality as well, so its values are united in orderClasses for the pruning
    // below.
    r.type = r.type == 0 ? 3 : 4;
    orderClasses[relations.currentSetOf(r)].unite(a, b);
  }
  for (ValueRelation& r : relations.relations) {
    if (r.type != 2) continue;
    const std::uint32_t i = relations.currentSetOf(r);
    if (i >= orderClasses.size()) continue;
    const UnionFind& classes = orderClasses[i];
    // An equality is redundant once upgraded orders connect its two values. If 1 before 2 and 2
    // before 3 were upgraded in the same set, the equality of 1 and 3 follows from them and goes.
    // Unsetting the node only marks the relation; the erasure comes after the loop, so the loop
    // never walks a changing vector.
    if (value_relation_rules_detail::rootOf(classes, valueAt(r.lowValue)) ==
        value_relation_rules_detail::rootOf(classes, valueAt(r.highValue))) {
      r.node = kUnsetRelationNode;
    }
  }
  relations.relations.erase(std::remove_if(relations.relations.begin(), relations.relations.end(),
                                           [](const ValueRelation& r) { return r.node == kUnsetRelationNode; }),
                            relations.relations.end());
}

namespace value_relation_rules_detail {

// The kinds the rules read on the way from a constraint to the values of
// a collection; a constraint over such values that no rule read stops at
// its first node of another kind, or, made of these kinds only, at its
// root (no rule reads their combination).
bool isRelationKind(NodeKind k) {
  // Used for the trace report alone: a change to this list alters which node is named there, not
  // which relations are found.
  switch (k) {
    case kind::kEq: case kind::kLeq: case kind::kGeq: case kind::kLt: case kind::kGt: case kind::kIf:
    case kind::kNot: case kind::kFunAnd: case kind::kRange: case kind::kFunction: case kind::kFunArg:
    case kind::kAt: case kind::kAtScalarArray: case kind::kAtList: case kind::kAtSet: case kind::kConstArray:
    case kind::kConstant: case kind::kIndexOf: case kind::kContains: case kind::kFamilyContains:
    case kind::kFind: case kind::kList: case kind::kSet: case kind::kCollectionFamily: case kind::kSum:
      return true;
    default:
      return false;
  }
}

bool isValueRead(NodeKind k) {
  return k == kind::kIndexOf || k == kind::kContains || k == kind::kFamilyContains || k == kind::kFind;
}

// Whether the node, within `depth` levels, reads a value of a collection.
bool readsCollectionValue(PNode n, int depth) {
  // The node is tested before the depth, so a depth of 6 covers seven levels, the root included. A
  // read lying deeper is not seen, and its constraint is then left out of the report.
  if (isValueRead(n.type())) return true;
  if (depth == 0 || n.type() == kind::kConstArray) return false;
  for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
    if (readsCollectionValue(n.operand(i), depth - 1)) return true;
  }
  return false;
}

// The first node, in pre-order, whose kind no rule reads; empty when none.
PNode firstForeignNode(PNode n, int depth) {
  if (!isRelationKind(n.type())) return n;
  if (depth == 0 || n.type() == kind::kConstArray) return PNode{};
  for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
    const PNode found = firstForeignNode(n.operand(i), depth - 1);
    // An empty handle means either that the kinds met are all on the list or that the depth ran
    // out first. The report words both cases the same way.
    if (!found.isEmpty()) return found;
  }
  return PNode{};
}

// kind(operands), constants by value, decisions by kind and index, three
// levels deep.
void appendText(std::ostream& os, PNode n, int depth) {
  if (n.type() == kind::kConstant) {
    os << n.value();
    return;
  }
  os << kernelKindName(n.type());
  if (n.type() == kind::kList || n.type() == kind::kSet) {
    os << "#" << n.index;
    return;
  }
  if (n.operandCount() == 0) return;
  // The cut comes after the kind name is written, so a node that is too deep, or a constant array
  // of whatever length, still shows what it is and keeps the line short.
  if (depth == 0 || n.type() == kind::kConstArray) {
    os << "(...)";
    return;
  }
  os << "(";
  for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
    if (i != 0) os << ", ";
    appendText(os, n.operand(i), depth - 1);
  }
  os << ")";
}

constexpr int kReadDepth = 6;
constexpr std::size_t kReportedConstraints = 20;

// One line per constraint over values of a collection that no rule read,
// with the node that stopped the rules.
void reportUnreadConstraints(const CollectionValueRelations& relations, std::ostream& os) {
  std::vector<PNode> unread;
  for (const std::uint32_t index : relations.dag->constraints()) {
    const PNode root(relations.dag, index);
    // A constraint is reported only if no rule noted its root and it does read a value of a
    // collection. Without the second test, ordinary constraints on numbers would fill the list.
    if (relations.readConstraints.count(index) == 0 && readsCollectionValue(root, kReadDepth)) unread.push_back(root);
  }
  if (unread.empty()) return;
  os << "\nValue relations not read from " << unread.size() << " constraints:\n";
  for (std::size_t i = 0; i < unread.size() && i < kReportedConstraints; ++i) {
    const PNode foreign = firstForeignNode(unread[i], kReadDepth);
    os << "- ";
    appendText(os, unread[i], 3);
    os << ": stopped at ";
    appendText(os, foreign.isEmpty() ? unread[i] : foreign, 2);
    os << (foreign.isEmpty() ? " (no rule reads this form)" : "") << "\n";
  }
  // With 23 unread constraints, 20 lines are written and this one says 3 more.
  if (unread.size() > kReportedConstraints) os << "- ... and " << unread.size() - kReportedConstraints << " more\n";
  os.flush();
}

}  // namespace value_relation_rules_detail

void detectValueRelations(CollectionValueRelations& relations) {
  // The counts are taken once and shared by the three matchers; this works because the rules only
  // read the graph and write to the relations.
  const PDagTypeCounts counts(*relations.dag);
  detectMembershipLinks(relations, counts);
  detectCollectionRelations(relations, counts);
  {
    PMatcher matcher(*relations.dag, counts);
    addOrderRules(matcher, relations);
    addFamilyOrderRule(matcher, relations);
    matcher.matchAll();
  }
  refineOrderings(relations);
  for (ValueRelation& r : relations.relations) {
    // An order on one collection whose domain surely contains both values is as strong as an order
    // between values held together, so it gets type 3 or 4 as well. A node without a
    // CollectionDomain is passed over. This runs after refineOrderings, so no equality is dropped
    // on account of it.
    if (r.scope != 1 || (r.type != 0 && r.type != 1)) continue;
    const auto* domain = dynamic_cast<const CollectionDomain*>(PNode(relations.dag, r.node).domain());
    if (domain == nullptr) continue;
    if (domain->certainlyContains(r.lowValue) && domain->certainlyContains(r.highValue)) r.type = r.type == 0 ? 3 : 4;
  }
  if (std::ostream* os = trace(TraceChannel::Ls, 2)) {
    value_relation_rules_detail::reportUnreadConstraints(relations, *os);
  }
}

}  // namespace vorlan
