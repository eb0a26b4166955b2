/*
 * Checks which implications and orders between values the detection rules read off small
 * constraint graphs. Each test builds sets, lists and families in a fresh Graph, adds constraints
 * on memberships, positions or found collections, and runs the detection over the graph. Links tie
 * a value in one collection to a value in another; relations tie two values within one collection
 * or family. Both put the lower value first, so the type number carries the direction. Expected
 * and found results are compared as text, in the order found unless a test sorts them.
 */
#include "localsearch/collections/values/CollectionValueRelationRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PDagTypeCounts.h"

namespace vorlan::collection_value_relation_rules_test {

constexpr SubValueType kB = subvalue::kBool;
constexpr SubValueType kI = subvalue::kInt;

struct Graph {
  PDag dag;
  rewrite_test::Builder b{dag};

  PNode set() { return addCollectionDecision(dag, kind::kSet, 12); }
  PNode list() { return addCollectionDecision(dag, kind::kList, 12); }
  // A family over the members; global occurrence narrowed to [lo, hi].
  PNode family(const std::vector<PNode>& members, double lo, double hi) {
    const PNode f = addCollectionFamily(dag, 12);
    for (const PNode m : members) f.addOperand(m);
    // The bounds say in how many members a value may lie: [1, 1] is a partition, [0, 1] disjoint
    // members, [1, 2] a cover that allows repeats, and [0, 2] over two members no restriction.
    // Several expectations below hinge on this difference.
    dynamic_cast<CollectionFamilyDomain*>(f.domain())->restrictGlobalOccurrence(f, {lo, hi});
    return f;
  }
  // One constant node per value, as the presolve leaves them.
  std::map<double, PNode> constants;
  PNode c(double v) {
    const auto it = constants.find(v);
    return it != constants.end() ? it->second : constants.emplace(v, b.constant(v)).first->second;
  }
  PNode contains(PNode s, double v) { return b.op(kind::kContains, kB, {s, c(v)}); }
  PNode familyContains(PNode f, double v) { return b.op(kind::kFamilyContains, kB, {f, c(v)}); }
  PNode find(PNode f, double v) { return b.op(kind::kFind, kI, {f, c(v)}); }
  PNode indexOf(PNode l, double v) { return b.op(kind::kIndexOf, kI, {l, c(v)}); }
  PNode constraint(NodeKind k, PNode x, PNode y) {
    const PNode n = b.op(k, kB, {x, y});
    dag.addConstraint(n);
    return n;
  }
  PNode sumOf(PNode x, double constant) { return b.op(kind::kSum, kI, {x}, constant, {}); }
};

std::string text(const std::vector<MembershipLink>& links) {
  std::ostringstream os;
  for (const MembershipLink& l : links) {
    os << "(" << l.lowValue << ", " << l.highValue << ", type " << l.type << ", " << l.lowNode << " -> " << l.highNode
       << ")";
  }
  return os.str();
}

std::string text(const std::vector<ValueRelation>& relations) {
  std::ostringstream os;
  for (const ValueRelation& r : relations) {
    os << "(" << r.lowValue << ", " << r.highValue << ", type " << r.type << ", scope " << r.scope << ", " << r.node
       << ")";
  }
  return os.str();
}

CollectionValueRelations detected(Graph& g) {
  CollectionValueRelations relations;
  // The detection reaches the graph through this pointer, so it is set before the call. The
  // returned object still points at g.dag and must not be used for the graph after g is gone.
  relations.dag = &g.dag;
  detectValueRelations(relations);
  return relations;
}

TEST(CollectionValueRelationRulesTest, ComparedMembershipsGiveLinks) {
  // Type 0 means that the low value's membership implies the high value's, type 1 the converse,
  // type 2 both. contains(s, 3) <= contains(t, 5) says that s holding 3 forces t to hold 5: type
  // 0. With the values exchanged, s holding 5 forces t to hold 3, so the low value belongs to t
  // and the implication runs from high to low: type 1, swapped.
  struct Case {
    const char* name;
    NodeKind op;
    double first;
    double second;
    std::uint32_t type;
    bool swapped;  // the low value's membership is the second operand's
  };
  for (const Case& c : {Case{"leq", kind::kLeq, 3, 5, 0, false}, Case{"leq, values reversed", kind::kLeq, 5, 3, 1, true},
                        Case{"geq", kind::kGeq, 3, 5, 1, false}, Case{"lt", kind::kLt, 3, 5, 0, false},
                        Case{"eq", kind::kEq, 5, 3, 2, true}}) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode s = g.set();
    const PNode t = g.set();
    g.constraint(c.op, g.contains(s, c.first), g.contains(t, c.second));
    const CollectionValueRelations r = detected(g);
    const MembershipLink expected{3, 5, c.type, c.swapped ? t.index : s.index, c.swapped ? s.index : t.index};
    EXPECT_EQ(text(r.links), text({expected}));
  }
}

TEST(CollectionValueRelationRulesTest, EqualValuesTakeTheDirectionOfTheirOperands) {
  // contains(S, 3) > contains(T, 3): T holding 3 would need S to hold it
  // (the comparison then cannot hold), never the converse.
  for (const NodeKind op : {kind::kGt, kind::kGeq, kind::kLt}) {
    SCOPED_TRACE(kernelKindName(op));
    Graph g;
    const PNode s = g.set();
    const PNode t = g.set();
    g.constraint(op, g.contains(s, 3), g.contains(t, 3));
    // With equal values neither is the lower one, so the first operand's collection takes the low
    // place. The < form runs from s to t, type 0; the > and >= forms run from t to s, type 1.
    const std::uint32_t type = op == kind::kLt ? 0 : 1;
    EXPECT_EQ(text(detected(g).links), text({MembershipLink{3, 3, type, s.index, t.index}}));
  }
}

TEST(CollectionValueRelationRulesTest, IfThenAndFamilyMembershipsGiveLinks) {
  Graph g;
  const PNode s = g.set();
  const PNode t = g.set();
  const PNode f = g.family({s, t}, 0, 2);
  // F holding 4 forces t to hold 2. The low value 2 is t's, so the link reads t -> f with type 1.
  const PNode ifThen = g.b.op(kind::kIf, kB, {g.familyContains(f, 4), g.contains(t, 2), g.c(1)});
  g.dag.addConstraint(ifThen);
  // The negated condition puts the implication in the else branch: s holding 1 forces t to hold 6,
  // type 0.
  const PNode ifNot = g.b.op(kind::kIf, kB, {g.b.op(kind::kNot, kB, {g.contains(s, 1)}), g.c(1), g.contains(t, 6)});
  g.dag.addConstraint(ifNot);
  const CollectionValueRelations r = detected(g);
  EXPECT_EQ(text(r.links), text({MembershipLink{1, 6, 0, s.index, t.index}, MembershipLink{2, 4, 1, t.index, f.index}}));
}

TEST(CollectionValueRelationRulesTest, OneCollectionOnBothSidesGivesATogetherRelation) {
  Graph g;
  const PNode s = g.set();
  // Both memberships are of s, so the result is a relation on s rather than a link, with 5 and 3
  // put in ascending order.
  g.constraint(kind::kEq, g.contains(s, 5), g.contains(s, 3));
  const CollectionValueRelations r = detected(g);
  EXPECT_TRUE(r.links.empty()) << text(r.links);
  EXPECT_EQ(text(r.relations), text({ValueRelation{3, 5, 2, 1, s.index}}));
}

TEST(CollectionValueRelationRulesTest, FindsOverDisjointFamiliesGiveOneLinkPerPosition) {
  Graph g;
  std::vector<PNode> first{g.set(), g.set(), g.set()};
  std::vector<PNode> second{g.set(), g.set(), g.set(), g.set()};
  const PNode f = g.family(first, 0, 1);
  const PNode h = g.family(second, 1, 1);
  const PNode wide = g.family({first[0], second[0]}, 0, 2);
  // Equal positions mean that member i of f holds 3 exactly when member i of h holds 4. f has
  // three members and h four, so links are expected for the three shared positions and none for
  // h's last one.
  g.constraint(kind::kEq, g.find(f, 3), g.find(h, 4));
  g.constraint(kind::kEq, g.find(f, 5), g.find(f, 6));       // the same family: no link
  g.constraint(kind::kEq, g.find(wide, 7), g.find(h, 8));    // not disjoint: no link
  const CollectionValueRelations r = detected(g);
  std::vector<MembershipLink> expected;
  for (std::uint32_t i = 0; i < 3; ++i) expected.push_back(MembershipLink{3, 4, 2, first[i].index, second[i].index});
  EXPECT_EQ(text(r.links), text(expected));
  // find(F, 5) == find(F, 6): 5 and 6 together in each collection of F.
  std::vector<ValueRelation> together;
  for (const PNode m : first) together.push_back(ValueRelation{5, 6, 2, 1, m.index});
  EXPECT_EQ(text(r.relations), text(together));
}

TEST(CollectionValueRelationRulesTest, IndexComparisonsGiveOrders) {
  Graph g;
  const PNode l = g.list();
  const PNode other = g.list();
  const PNode covering = g.family({l, other}, 1, 1);
  g.family({l, other}, 0, 1);  // does not cover
  g.family({l, other}, 1, 2);  // a value may lie in two lists
  g.constraint(kind::kGt, g.indexOf(l, 7), g.indexOf(l, 2));
  CollectionValueRelations r;
  r.dag = &g.dag;
  const PDagTypeCounts counts(g.dag);
  detectCollectionRelations(r, counts);
  ASSERT_EQ(r.familyOrders.size(), 1u);
  ASSERT_EQ(r.familyOrders.count(covering.index), 1u);
  const auto& orders = r.familyOrders.at(covering.index);
  ASSERT_EQ(orders.size(), 1u);
  // idx(7) > idx(2) is stored as the pair (2, 7): the value that comes first in the list leads.
  EXPECT_EQ(orders.begin()->first, (OrderedValuePair{2, 7}));
  EXPECT_EQ(orders.begin()->second, std::vector<std::uint32_t>{l.index});
  const CollectionValueRelations all = detected(g);
  // The other list of the partition has no such order, so the relation stays type 0, an order
  // without togetherness.
  EXPECT_EQ(text(all.relations), text({ValueRelation{2, 7, 0, 1, l.index}}));
}

TEST(CollectionValueRelationRulesTest, FamilyMembershipsTogether) {
  Graph g;
  const PNode f = g.family({g.set(), g.set()}, 0, 2);
  g.constraint(kind::kEq, g.familyContains(f, 1), g.familyContains(f, 2));
  // Scope 0 marks a relation on the family itself, where the tests on a single collection expect
  // scope 1.
  EXPECT_EQ(text(detected(g).relations), text({ValueRelation{1, 2, 2, 0, f.index}}));
}

TEST(CollectionValueRelationRulesTest, SumsOfOneMembershipNeedEqualConstantParts) {
  for (const double other : {0.0, 1.0}) {
    SCOPED_TRACE(other);
    Graph g;
    const PNode s = g.set();
    // With equal constants the sums agree exactly when s holds both values or neither. With
    // contains(s, 1) = 1 + contains(s, 2), s must hold 1 and not 2, so the two are not together.
    g.constraint(kind::kEq, g.sumOf(g.contains(s, 1), 0), g.sumOf(g.contains(s, 2), other));
    const std::vector<ValueRelation> found = detected(g).relations;
    if (other == 0) {
      EXPECT_EQ(text(found), text({ValueRelation{1, 2, 2, 1, s.index}}));
    } else {
      EXPECT_TRUE(found.empty()) << text(found);
    }
  }
}

TEST(CollectionValueRelationRulesTest, OrdersInEveryListOfACoveringFamilyBecomeTogetherOrders) {
  Graph g;
  const std::vector<PNode> lists{g.list(), g.list(), g.list()};
  g.family(lists, 1, 1);
  // Each value lies in exactly one list, and the list with 4 must place 9 after it, so 9 is there
  // and in no other list. That turns the order into type 3 on all three lists.
  for (const PNode l : lists) g.constraint(kind::kLt, g.indexOf(l, 4), g.indexOf(l, 9));
  const CollectionValueRelations r = detected(g);
  std::vector<ValueRelation> expected;
  for (const PNode l : lists) expected.push_back(ValueRelation{4, 9, 3, 1, l.index});
  EXPECT_EQ(text(r.relations), text(expected));
  // Without a partition (a value may miss every list, or lie in two), or
  // with one list ordered twice and the other not at all, the orders stay
  // plain.
  struct Case {
    double lo, hi;
    bool twiceInFirst;
  };
  // In the last case the family is a partition and there are as many orders as lists, two, but
  // both are on free[0]. Counting orders would not be enough; the rule has to see each list. Both
  // equal relations are expected to remain.
  for (const Case c : {Case{0, 2, false}, Case{1, 2, false}, Case{1, 1, true}}) {
    SCOPED_TRACE(std::to_string(c.lo) + " " + std::to_string(c.hi) + " " + std::to_string(c.twiceInFirst));
    Graph h;
    const std::vector<PNode> free{h.list(), h.list()};
    h.family(free, c.lo, c.hi);
    std::vector<ValueRelation> plain;
    for (const PNode l : c.twiceInFirst ? std::vector<PNode>{free[0], free[0]} : free) {
      h.constraint(kind::kLt, h.indexOf(l, 4), h.indexOf(l, 9));
      plain.push_back(ValueRelation{4, 9, 0, 1, l.index});
    }
    EXPECT_EQ(text(detected(h).relations), text(plain));
  }
}

// The texts of the relations, sorted: the rules of one pass record in the
// order the matcher meets the constraints.
std::vector<std::string> sortedTexts(const std::vector<ValueRelation>& relations) {
  std::vector<std::string> out;
  for (const ValueRelation& r : relations) out.push_back(text({r}));
  std::sort(out.begin(), out.end());
  return out;
}

// The orders a modeller writes on every list of a partition for a pick-up
// 4 and its delivery 9, and what they give on each list: type 3 (4 before
// 9, together) when holding the pick-up forces the delivery after it, type
// 0 (an order only) when it does not, nothing for an if on a third value.
TEST(CollectionValueRelationRulesTest, GuardedAndRangedOrdersOnEveryListOfAPartition) {
  enum class Form { GuardOnEarlier, NegatedGuardOnEarlier, GuardOnLater, GuardOnThird, OverARange, GuardedOverARange };
  struct Case {
    const char* name;
    Form form;
    NodeKind op;
    std::uint32_t type;  // 5: no relation
  };
  const Case cases[] = {
      {"if(contains(l, 4), idx(4) < idx(9), 1)", Form::GuardOnEarlier, kind::kLt, 3},
      {"if(contains(l, 4), idx(4) <= idx(9), 1)", Form::GuardOnEarlier, kind::kLeq, 3},
      {"if(contains(l, 4), idx(9) > idx(4), 1)", Form::GuardOnEarlier, kind::kGt, 3},
      {"if(not(contains(l, 4)), 1, idx(4) < idx(9))", Form::NegatedGuardOnEarlier, kind::kLt, 3},
      {"if(contains(l, 9), idx(4) < idx(9), 1)", Form::GuardOnLater, kind::kLt, 0},
      {"if(contains(l, 5), idx(4) < idx(9), 1)", Form::GuardOnThird, kind::kLt, 5},
      {"and(0..2, r => idx(A[r]) <= idx(B[r]))", Form::OverARange, kind::kLeq, 3},
      {"and(0..2, r => if(contains(l, A[r]), idx(A[r]) < idx(B[r]), 1))", Form::GuardedOverARange, kind::kLt, 3},
  };
  // The guard decides the type. Guarded on 4, a list that holds 4 must have 9 later, which gives
  // type 3 on a partition; <= is as strong as <, as two values cannot share a position. Guarded on
  // 9, a list with 4 but no 9 satisfies the constraint, so only the order remains. Guarded on 5,
  // the order binds just the lists that hold 5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const std::vector<PNode> lists{g.list(), g.list(), g.list()};
    g.family(lists, 1, 1);
    const bool ranged = c.form == Form::OverARange || c.form == Form::GuardedOverARange;
    // Over a range: the requests (4, 9) and (2, 6), A = {4, 2}, B = {9, 6}.
    const PNode earlier = addConstArray(g.dag, kI, std::vector<std::int64_t>{4, 2});
    const PNode later = addConstArray(g.dag, kI, std::vector<std::int64_t>{9, 6});
    for (const PNode l : lists) {
      const bool greater = c.op == kind::kGt;
      if (ranged) {
        // One argument node serves both array reads and the guard, so that A[r] and B[r] belong to
        // the same request; the function node takes it as its first operand.
        const PNode r = g.b.op(kind::kFunArg, kI, {});
        const PNode a = g.b.op(kind::kAt, kI, {earlier, r});
        const PNode order = g.b.op(c.op, kB, {g.b.op(kind::kIndexOf, kI, {l, a}),
                                              g.b.op(kind::kIndexOf, kI, {l, g.b.op(kind::kAt, kI, {later, r})})});
        const PNode body = c.form == Form::OverARange
                               ? order
                               : g.b.op(kind::kIf, kB, {g.b.op(kind::kContains, kB, {l, a}), order, g.c(1)});
        const PNode range = g.b.op(kind::kRange, kI, {g.c(0), g.c(2)});
        g.dag.addConstraint(g.b.op(kind::kFunAnd, kB, {range, g.b.op(kind::kFunction, kB, {r, body})}));
        continue;
      }
      const PNode order = greater ? g.b.op(c.op, kB, {g.indexOf(l, 9), g.indexOf(l, 4)})
                                  : g.b.op(c.op, kB, {g.indexOf(l, 4), g.indexOf(l, 9)});
      const PNode guard = g.contains(l, c.form == Form::GuardOnLater ? 9 : c.form == Form::GuardOnThird ? 5 : 4);
      // Negating the guard also exchanges the branches, so both forms state the same rule.
      const PNode root = c.form == Form::NegatedGuardOnEarlier
                             ? g.b.op(kind::kIf, kB, {g.b.op(kind::kNot, kB, {guard}), g.c(1), order})
                             : g.b.op(kind::kIf, kB, {guard, order, g.c(1)});
      g.dag.addConstraint(root);
    }
    std::vector<ValueRelation> expected;
    if (c.type != 5) {
      for (const PNode l : lists) {
        expected.push_back(ValueRelation{4, 9, c.type, 1, l.index});
        if (ranged) expected.push_back(ValueRelation{2, 6, c.type, 1, l.index});
      }
    }
    EXPECT_EQ(sortedTexts(detected(g).relations), sortedTexts(expected));
  }
}

// "Holding 4, the list holds 9" on every list of a partition puts 4 and 9
// together in each list; the same on a mere cover, in opposite directions
// on two lists, or on some lists only, does not.
TEST(CollectionValueRelationRulesTest, ImpliedMembershipsOnEveryListOfAPartitionAreTogether) {
  enum class Form { Leq, Geq, If, NegatedIf };
  struct Case {
    const char* name;
    Form form;
    double lo, hi;      // the family's global occurrence
    bool reverseSecond;  // the second list states 9 => 4
    bool skipThird;      // the third list states nothing
    bool together;
  };
  // On a partition, the one list with 4 also has 9 and no other list can have 9, so each list
  // holds both or neither. With [1, 2] a second list may hold 9 without 4; with [0, 1] a list may
  // hold 9 while 4 is in none. If the second list states the converse, or the third states
  // nothing, 4 may sit there without 9.
  const Case cases[] = {
      {"contains(l, 4) <= contains(l, 9)", Form::Leq, 1, 1, false, false, true},
      {"contains(l, 9) >= contains(l, 4)", Form::Geq, 1, 1, false, false, true},
      {"if(contains(l, 4), contains(l, 9), 1)", Form::If, 1, 1, false, false, true},
      {"if(not(contains(l, 4)), 1, contains(l, 9))", Form::NegatedIf, 1, 1, false, false, true},
      {"<= on a cover", Form::Leq, 1, 2, false, false, false},
      {"<= on a disjoint family", Form::Leq, 0, 1, false, false, false},
      {"<=, opposite on the second list", Form::Leq, 1, 1, true, false, false},
      {"<=, not on the third list", Form::Leq, 1, 1, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const std::vector<PNode> lists{g.list(), g.list(), g.list()};
    g.family(lists, c.lo, c.hi);
    for (std::size_t k = 0; k < lists.size(); ++k) {
      if (c.skipThird && k == 2) continue;
      const PNode l = lists[k];
      const bool reversed = c.reverseSecond && k == 1;
      const PNode from = g.contains(l, reversed ? 9 : 4);
      const PNode to = g.contains(l, reversed ? 4 : 9);
      // Four spellings of one implication, from => to: >= exchanges the operands and the negated
      // if exchanges the branches.
      switch (c.form) {
        case Form::Leq: g.constraint(kind::kLeq, from, to); break;
        case Form::Geq: g.constraint(kind::kGeq, to, from); break;
        case Form::If: g.dag.addConstraint(g.b.op(kind::kIf, kB, {from, to, g.c(1)})); break;
        case Form::NegatedIf:
          g.dag.addConstraint(g.b.op(kind::kIf, kB, {g.b.op(kind::kNot, kB, {from}), g.c(1), to}));
          break;
      }
    }
    std::vector<ValueRelation> expected;
    if (c.together) {
      for (const PNode l : lists) expected.push_back(ValueRelation{4, 9, 2, 1, l.index});
    }
    EXPECT_EQ(sortedTexts(detected(g).relations), sortedTexts(expected));
  }
}

TEST(CollectionValueRelationRulesTest, AnOrderTogetherWithATogetherRelationIsPromoted) {
  Graph g;
  const PNode l = g.list();
  g.constraint(kind::kEq, g.contains(l, 4), g.contains(l, 9));
  // This puts the higher value first. Since the pair is kept as (4, 9), the direction shows in the
  // type: 4 is together with 9 before 4, where 3 is together with 4 before 9. One relation
  // replaces the two.
  g.constraint(kind::kGt, g.indexOf(l, 4), g.indexOf(l, 9));
  EXPECT_EQ(text(detected(g).relations), text({ValueRelation{4, 9, 4, 1, l.index}}));
}

TEST(CollectionValueRelationRulesTest, CertainElementsPromoteOrders) {
  Graph g;
  const PNode l = g.list();
  auto* domain = dynamic_cast<CollectionDomain*>(l.domain());
  ASSERT_NE(domain, nullptr);
  domain->addIn(l, 4);
  domain->addIn(l, 9);
  // l surely holds 4 and 9, so this order is promoted to type 3 without a membership constraint.
  // 10 may be missing, so the next order stays type 0.
  g.constraint(kind::kLt, g.indexOf(l, 4), g.indexOf(l, 9));
  g.constraint(kind::kLt, g.indexOf(l, 4), g.indexOf(l, 10));
  EXPECT_EQ(text(detected(g).relations),
            text({ValueRelation{4, 9, 3, 1, l.index}, ValueRelation{4, 10, 0, 1, l.index}}));
}

TEST(CollectionValueRelationRulesTest, EqualLinksStayAdjacentAfterSorting) {
  Graph g;
  const PNode s = g.set();
  const PNode t = g.set();
  // Added first, yet expected last, since the links are sorted by low value. The repeated
  // constraint below yields two equal links side by side; duplicates are not merged.
  g.constraint(kind::kLeq, g.contains(t, 8), g.contains(s, 9));
  g.constraint(kind::kLeq, g.contains(s, 3), g.contains(t, 5));
  g.constraint(kind::kLeq, g.contains(s, 3), g.contains(t, 5));
  const CollectionValueRelations r = detected(g);
  EXPECT_EQ(text(r.links), text({MembershipLink{3, 5, 0, s.index, t.index}, MembershipLink{3, 5, 0, s.index, t.index},
                                 MembershipLink{8, 9, 0, t.index, s.index}}));
}

TEST(CollectionValueRelationRulesTest, OrdersBetweenChosenCollectionsOfAFamily) {
  // find(F, 4) == find(F, 9) puts 4 and 9 together in each list of F; an
  // order between their positions in the lists that find chooses is then an
  // order in every list of F.
  Graph g;
  const std::vector<PNode> lists{g.list(), g.list()};
  const PNode f = g.family(lists, 0, 1);
  g.constraint(kind::kEq, g.find(f, 4), g.find(f, 9));
  // find(F, 4) is the position of the list holding 4, so at4 is that list, and at9 likewise the
  // list holding 9. The equality above makes them the same list.
  const PNode at4 = g.b.op(kind::kAtList, kI, {f, g.find(f, 4)});
  const PNode at9 = g.b.op(kind::kAtList, kI, {f, g.find(f, 9)});
  g.constraint(kind::kLt, g.indexOf(at4, 4), g.indexOf(at9, 9));
  // Values never together in the first list: nothing.
  const PNode at5 = g.b.op(kind::kAtList, kI, {f, g.find(f, 5)});
  // No constraint ties find(F, 5) to find(F, 4), so the two positions may come from different
  // lists and no relation is expected.
  g.constraint(kind::kLt, g.indexOf(at4, 4), g.indexOf(at5, 5));
  std::vector<ValueRelation> expected;
  for (const PNode l : lists) expected.push_back(ValueRelation{4, 9, 3, 1, l.index});
  EXPECT_EQ(text(detected(g).relations), text(expected));
}

TEST(CollectionValueRelationRulesTest, OrdersBetweenCollectionsChosenByMembershipSums) {
  for (const double other : {0.0, 2.0}) {
    SCOPED_TRACE(other);
    Graph g;
    const PNode s = g.set();
    const PNode f = g.family({g.list(), g.list()}, 0, 2);
    const PNode at4 = g.b.op(kind::kAtList, kI, {f, g.sumOf(g.contains(s, 4), 0)});
    // A membership is 0 or 1, so with constant 0 each expression picks one of the two lists, and
    // equal memberships pick the same one. With constant 2 the position is 2 or 3 and cannot match
    // at4's, so no order follows.
    const PNode at9 = g.b.op(kind::kAtList, kI, {f, g.sumOf(g.contains(s, 9), other)});
    const PNode order = g.b.op(kind::kLt, kB, {g.indexOf(at4, 4), g.indexOf(at9, 9)});
    const PNode rule = g.b.op(kind::kIf, kB, {g.contains(s, 4), order, g.c(1)});
    g.dag.addConstraint(rule);
    const std::vector<ValueRelation> found = detected(g).relations;
    if (other == 0) {
      // The order is recorded on s, whose memberships choose the lists, not on the lists of F. It
      // stays type 0, since no constraint says that s holding 4 must hold 9.
      EXPECT_EQ(text(found), text({ValueRelation{4, 9, 0, 1, s.index}}));
    } else {
      EXPECT_TRUE(found.empty()) << text(found);
    }
  }
}

}  // namespace vorlan::collection_value_relation_rules_test
