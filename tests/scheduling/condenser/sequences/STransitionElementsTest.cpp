/*
 * Checks that reads of a list's first or last element, such as L[0], L[count(L) - 1] or the same
 * reads through a family, become transition nodes when SCondenser runs. A case builds a small
 * graph by hand, runs the whole condenser and compares the facts found, the condensed nodes or the
 * size bounds of the list variable with what it expects. In a fact, -1 stands for an end of the
 * list: before = -1 says that after is the first element, after = -1 that before is the last.
 * Neighbouring cases often differ in one property, such as failability, a known size or lists that
 * may share values, so a failure points at that property.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserTestGraph.h"
#include "scheduling/condenser/sequences/STransitions.h"

namespace vorlan {
namespace stransition_elements_test {

using condenser_test::LiteralGraph;

// (list node, negated, before, after, requirePresence) of a transition node.
using Fact = std::tuple<std::uint32_t, bool, std::int32_t, std::int32_t, bool>;

// Adds to LiteralGraph the shapes these tests read: an element by position, the last index, and
// lists that lack their usual data. The helpers return nodes of this graph, so a case can name
// them in its expected outcome.
struct Graph : LiteralGraph {
  PNode at(const std::vector<PNode>& operands) { return integer(kind::kAt, operands); }
  // count(L) - 1 is a sum with one operand and a constant part of -1, not a sum of two operands.
  // For a list of 4 values it gives 3.
  PNode lastIndex(PNode list) { return integer(kind::kSum, {integer(kind::kCount, {list})}, -1.0); }
  PNode neq(PNode a, std::int64_t v) { return boolean(kind::kNeq, {a, constant(v)}); }
  void bound(PNode n, double lo, double hi) { dag.setBoundColumns(n.index, lo, hi); }
  void fixSize(PNode list, double s) {
    // Needs a list that has its collection domain, so it is not for lists made by bare(). The
    // reference cast throws std::bad_cast when the domain is of another type.
    dynamic_cast<DecisionCollectionDomain&>(*list.domain()).restrictCount(list, {s, s});
  }
  // A node typed as a list (or a family) for which the graph keeps neither
  // a collection domain nor a domain-size data set.
  PNode bare(NodeKind k, const std::vector<PNode>& operands = {}) {
    // The node enters the graph as a plain integer and is retyped afterwards. Adding it as a list
    // from the start would give it a domain and a data set, which is what these cases must avoid.
    const PNode n = dag.addNode(kind::kInteger, subvalue::kInt);
    for (const PNode o : operands) n.addOperand(o);
    dag.setTypeColumns(n.index, k, subvalue::kInt);
    return n;
  }
};

// The facts come out in the order of the condenser's nodes, and the tests compare whole vectors,
// so the expected facts must be written in that order too.
std::vector<Fact> factsOf(const SCondenser& condenser) {
  std::vector<Fact> facts;
  for (const auto& n : condenser.cpNodes) {
    // Nodes of other kinds are passed over. These tests therefore say nothing about what else the
    // condenser made, for instance for the interval.
    if (const auto* t = dynamic_cast<const CPNodeTransitionCt*>(n.get())) {
      // The node's own list field is an index into listVars. It is mapped back to the graph node,
      // so a case can state its expectation before a condenser exists.
      facts.emplace_back(condenser.listVars[t->list].node.index, t->negated, t->before, t->after, t->requirePresence);
    }
  }
  return facts;
}

// Used for failure messages only. The fact that 3 is not first in the list with node 5 reads "(l5
// not -1->3) ".
std::string text(const std::vector<Fact>& facts) {
  std::string s;
  for (const auto& [l, neg, b, a, p] : facts) {
    s += "(l" + std::to_string(l) + (neg ? " not" : "") + " " + std::to_string(b) + "->" + std::to_string(a) +
         (p ? " present" : "") + ") ";
  }
  return s;
}

// The facts must match exactly, while condensed and left name just the nodes a case cares about. A
// node found in neither is not checked.
struct Outcome {
  std::vector<Fact> facts;
  std::vector<PNode> condensed;
  std::vector<PNode> left;
};

// Covers reads of a single list and of a family with a constant list index, both as operands of a
// comparison and on their own, where the bounds of the read carry the fact.
TEST(STransitionElementsTest, ElementReadsOfListEnds) {
  struct Case {
    const char* name;
    // Builds the model and returns the expected outcome.
    std::function<Outcome(Graph&)> build;
  };
  const std::vector<Case> cases = {
      {"L[0] != 3 on list(10)",
       [](Graph& g) {
         const PNode l = g.collection(kind::kList, 10);
         const PNode read = g.at({l, g.constant(0)});
         // The constraint is absorbed by the fact that 3 is not first, but the read below it,
         // which has no bounds set here, stays in the model.
         const PNode root = g.constraint(g.neq(read, 3));
         return Outcome{{{l.index, true, -1, 3, false}}, {root}, {read}};
       }},
      {"3 != L[0] on list(10)",
       [](Graph& g) {
         const PNode l = g.collection(kind::kList, 10);
         const PNode read = g.at({l, g.constant(0)});
         const PNode root = g.constraint(g.boolean(kind::kDoubleNeq, {g.constant(3), read}));
         return Outcome{{{l.index, true, -1, 3, false}}, {root}, {read}};
       }},
      {"L[count(L) - 1] in [2, 7], not failable, on list(10)",
       [](Graph& g) {
         const PNode l = g.collection(kind::kList, 10);
         const PNode last = g.lastIndex(l);
         // The bounds of the last index concern the size of the list and give no transition fact.
         // The index node is still condensed along with the read.
         g.bound(last, 1, 5);
         const PNode read = g.at({l, last});
         // Of the values 0 to 9, the bounds [2, 7] rule out 0, 1, 8 and 9 as last element, hence
         // four negated facts in rising order of value.
         g.bound(read, 2, 7);
         read.setFailable(false);
         return Outcome{{{l.index, true, 0, -1, false},
                         {l.index, true, 1, -1, false},
                         {l.index, true, 8, -1, false},
                         {l.index, true, 9, -1, false}},
                        {read, last},
                        {}};
       }},
      // The read may have no value: taken for the constant 4 it would
      // always have one, so it stays in the model.
      {"L[0] in [4, 4], failable",
       [](Graph& g) {
         const PNode l = g.collection(kind::kList, 10);
         const PNode read = g.at({l, g.constant(0)});
         g.bound(read, 4, 4);
         return Outcome{{{l.index, false, -1, 4, false}}, {}, {read}};
       }},
      {"L[0] in [4, 4], failable, compared in a constraint L[0] == 4",
       [](Graph& g) {
         const PNode l = g.collection(kind::kList, 10);
         const PNode read = g.at({l, g.constant(0)});
         g.bound(read, 4, 4);
         // A constraint on the read makes it have a value, so 4 must be in the list: the fact now
         // requires presence and the read can go. The comparison itself stays.
         const PNode root = g.constraint(g.boolean(kind::kEq, {read, g.constant(4)}));
         return Outcome{{{l.index, false, -1, 4, true}}, {read}, {root}};
       }},
      {"L[count(L) - 1] in [4, 4], failable, compared in a constraint 4 <= L[count(L) - 1]",
       [](Graph& g) {
         const PNode l = g.collection(kind::kList, 10);
         const PNode read = g.at({l, g.lastIndex(l)});
         g.bound(read, 4, 4);
         // The constant is on the left here, and the comparison is an inequality. Neither changes
         // the result: what matters is that a constraint needs the read's value. The constraint
         // node is in neither list, so its fate is not checked.
         g.constraint(g.boolean(kind::kLeq, {g.constant(4), read}));
         return Outcome{{{l.index, false, 4, -1, true}}, {read}, {}};
       }},
      {"L[0] in [4, 4], failable, read by a comparison that is no constraint",
       [](Graph& g) {
         const PNode l = g.collection(kind::kList, 10);
         const PNode read = g.at({l, g.constant(0)});
         g.bound(read, 4, 4);
         // Inside an or, the comparison may be false, so it does not prove that the read has a
         // value. The result is the same as for the failable read alone.
         const PNode compared = g.boolean(kind::kEq, {read, g.constant(4)});
         g.constraint(g.boolean(kind::kOr, {compared, g.contains(l, 2)}));
         return Outcome{{{l.index, false, -1, 4, false}}, {}, {read}};
       }},
      {"L[0] in [4, 4], not failable",
       [](Graph& g) {
         const PNode l = g.collection(kind::kList, 10);
         const PNode read = g.at({l, g.constant(0)});
         g.bound(read, 4, 4);
         read.setFailable(false);
         return Outcome{{{l.index, false, -1, 4, true}}, {read}, {}};
       }},
      {"L[0] in [12, 12] on list(10): rejected",
       [](Graph& g) {
         const PNode l = g.collection(kind::kList, 10);
         const PNode read = g.at({l, g.constant(0)});
         // list(10) holds values 0 to 9, so 12 can never be its first element and no fact can name
         // it.
         g.bound(read, 12, 12);
         return Outcome{{}, {}, {read}};
       }},
      {"L[0] in [12, 15], failable, on list(4): first facts for 0 to 3",
       [](Graph& g) {
         const PNode l = g.collection(kind::kList, 4);
         const PNode read = g.at({l, g.constant(0)});
         // None of the values 0 to 3 lies in [12, 15], so each one is excluded as first element.
         // As the read may fail, an empty list still fits, and no fact requires presence.
         g.bound(read, 12, 15);
         return Outcome{{{l.index, true, -1, 0, false},
                         {l.index, true, -1, 1, false},
                         {l.index, true, -1, 2, false},
                         {l.index, true, -1, 3, false}},
                        {read},
                        {}};
       }},
      {"F[2][0] != 5 with two lists: rejected",
       [](Graph& g) {
         const PNode f = g.family({g.collection(kind::kList, 10), g.collection(kind::kList, 10)}, 10);
         // The family has lists 0 and 1, so the index 2 names no list to which a fact could be
         // attached.
         const PNode root = g.constraint(g.neq(g.at({f, g.constant(2), g.constant(0)}), 5));
         return Outcome{{}, {}, {root}};
       }},
      {"F[1][0] != 5",
       [](Graph& g) {
         const PNode second = g.collection(kind::kList, 10);
         const PNode f = g.family({g.collection(kind::kList, 10), second}, 10);
         // The constant index 1 picks the second list, and the fact is stated on that list's own
         // node, not on the family.
         const PNode root = g.constraint(g.neq(g.at({f, g.constant(1), g.constant(0)}), 5));
         return Outcome{{{second.index, true, -1, 5, false}}, {root}, {}};
       }},
      {"F[1][count(F[1]) - 1] != 2",
       [](Graph& g) {
         const PNode second = g.collection(kind::kList, 10);
         const PNode f = g.family({g.collection(kind::kList, 10), second}, 10);
         // The last index counts the list directly while the read goes through the family. The two
         // fit together because F[1] is that same list.
         const PNode root = g.constraint(g.neq(g.at({f, g.constant(1), g.lastIndex(second)}), 2));
         return Outcome{{{second.index, true, 2, -1, false}}, {root}, {}};
       }},
      {"F[0][count(L) - 1] != 2 with L not F's first list: rejected",
       [](Graph& g) {
         const PNode second = g.collection(kind::kList, 10);
         const PNode f = g.family({g.collection(kind::kList, 10), second}, 10);
         // Here the position comes from the size of the second list but the element from the
         // first, so the read need not be at the end of either.
         const PNode root = g.constraint(g.neq(g.at({f, g.constant(0), g.lastIndex(second)}), 2));
         return Outcome{{}, {}, {root}};
       }},
      {"L[3] != 1 with the size of L fixed to 4: the last element",
       [](Graph& g) {
         const PNode l = g.collection(kind::kList, 10);
         // With a size of 4, position 3 is 4 - 1, the last one. The next case drops this line, and
         // position 3 may then lie in the middle.
         g.fixSize(l, 4);
         const PNode root = g.constraint(g.neq(g.at({l, g.constant(3)}), 1));
         return Outcome{{{l.index, true, 1, -1, false}}, {root}, {}};
       }},
      {"L[3] != 1 with the size of L not fixed: rejected",
       [](Graph& g) {
         const PNode l = g.collection(kind::kList, 10);
         const PNode root = g.constraint(g.neq(g.at({l, g.constant(3)}), 1));
         return Outcome{{}, {}, {root}};
       }},
      {"L[0] != 3 on a list without domain or data set: declined",
       [](Graph& g) {
         const PNode l = g.bare(kind::kList);
         // With neither domain nor data set there is nothing to tell which values the list can
         // hold, so even a comparison with a small constant is left alone.
         const PNode root = g.constraint(g.neq(g.at({l, g.constant(0)}), 3));
         return Outcome{{}, {}, {root}};
       }},
      {"L[0] in [4, 4] on a list without domain or data set: declined",
       [](Graph& g) {
         const PNode l = g.bare(kind::kList);
         const PNode read = g.at({l, g.constant(0)});
         g.bound(read, 4, 4);
         return Outcome{{}, {}, {read}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    // Nodes made here shift the indices of those the case builds. That does no harm, since the
    // expected facts take their indices from the nodes themselves.
    g.presentInterval();
    const Outcome expected = c.build(g);
    SCondenser condenser(g.dag, {});
    // Declined and rejected cases must pass this too: not recognising a read leaves it in the
    // model and is no failure of the run.
    ASSERT_TRUE(condenser.run());
    EXPECT_EQ(factsOf(condenser), expected.facts) << text(factsOf(condenser));
    for (const PNode n : expected.condensed) EXPECT_TRUE(condenser.isCondensed(n)) << "#" << n.index;
    for (const PNode n : expected.left) EXPECT_FALSE(condenser.isCondensed(n)) << "#" << n.index;
  }
}

// A read that has a value in every solution, and a comparison L[0] != v
// that must hold, leave the list variable at least one element; a read
// that may have no value leaves its size alone.
TEST(STransitionElementsTest, ReadsWithAValueMakeTheListNonEmpty) {
  struct Case {
    const char* name;
    std::function<PNode(Graph&)> build;  // returns the list
    // The lower bound expected for the size of the list variable: 1 when some element must exist,
    // 0 when the list may stay empty.
    std::int64_t sizeMin;
  };
  const std::vector<Case> cases = {
      {"L[0] != 3",
       [](Graph& g) {
         const PNode l = g.collection(kind::kList, 10);
         g.constraint(g.neq(g.at({l, g.constant(0)}), 3));
         return l;
       },
       1},
      {"L[0] in [2, 7], failable",
       [](Graph& g) {
         const PNode l = g.collection(kind::kList, 10);
         // The same bounds as in the next case, but nothing asks for the read's value here, so an
         // empty list is allowed and the minimum stays 0.
         g.bound(g.at({l, g.constant(0)}), 2, 7);
         return l;
       },
       0},
      {"L[0] in [2, 7], failable, compared in a constraint L[0] >= 2",
       [](Graph& g) {
         const PNode l = g.collection(kind::kList, 10);
         const PNode read = g.at({l, g.constant(0)});
         g.bound(read, 2, 7);
         g.constraint(g.boolean(kind::kGeq, {read, g.constant(2)}));
         return l;
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    g.presentInterval();
    const PNode l = c.build(g);
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    // The facts do not show this effect, so the size is read from the list variable that belongs
    // to the node. The upper bound is not checked here.
    EXPECT_EQ(condenser.listVars[condenser.listVarIndex(l)].size.lo, c.sizeMin);
  }
}

// The bounds of count(L) - 1 and a read that never fails narrow the size
// of the list variable.
TEST(STransitionElementsTest, LastIndexBoundsNarrowTheListSize) {
  Graph g;
  g.presentInterval();
  const PNode l = g.collection(kind::kList, 10);
  const PNode last = g.lastIndex(l);
  // count(L) is the index plus one, so an index in [1, 5] means a size in [2, 6]. The bounds [2,
  // 7] of the read concern values and play no part in these numbers.
  g.bound(last, 1, 5);
  const PNode read = g.at({l, last});
  g.bound(read, 2, 7);
  read.setFailable(false);
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  const SCondenser::ListVar& v = condenser.listVars[condenser.listVarIndex(l)];
  EXPECT_EQ(v.size.lo, 2);
  EXPECT_EQ(v.size.hi, 6);
}

// The list is chosen by the value 4 it holds, so it is not known which list is read. A fact can
// then be stated only if it is right for each list of the family.
TEST(STransitionElementsTest, FamilyListEnds) {
  struct Case {
    const char* name;
    // The read F[find(F, 4)][0] (or its last element), its bounds, and the
    // constant it is compared with (none for the read alone).
    bool last;
    double lo, hi;
    // When false, lo and hi carry the statement and c is unused.
    bool compared;
    std::int64_t c;
    bool accepted;
    bool negated;
    bool bareFamily;
    bool failable = true;
    // Whether the read itself is condensed when the match is accepted: a
    // read of a single value that may have none stays in the model.
    bool readCondensed = true;
    // The lists may share values: find reads the first one holding 4, a
    // fact on every list holding it would bind the others too.
    bool shared = false;
  };
  // That 4 is not first in the list holding 4 means that 4 is first in no list, which gives one
  // fact per list. With 6 the statement depends on which list holds 4, so it is declined. Bounds
  // of [0, 9] exclude none of the ten values, while [0, 5] excludes 6 to 9, again just for the
  // list holding 4.
  const std::vector<Case> cases = {
      {"F[find(F, 4)][0] != 4, read in [0, 9]", false, 0, 9, true, 4, true, true, false},
      {"F[find(F, 4)][0] != 4, read in [0, 5]: the hull is not the universe", false, 0, 5, true, 4, false, false, false},
      {"F[find(F, 4)][0] != 6", false, 0, 9, true, 6, false, false, false},
      {"F[find(F, 4)][0] in [4, 4], failable", false, 4, 4, false, 0, true, false, false, true, false},
      {"F[find(F, 4)][0] in [4, 4], not failable", false, 4, 4, false, 0, true, false, false, false, true},
      {"F[find(F, 4)][0] in [5, 9]", false, 5, 9, false, 0, false, false, false},
      {"F[find(F, 4)][0] in [3, 3]", false, 3, 3, false, 0, false, false, false},
      {"F[find(F, 4)][count(F[find(F, 4)]) - 1] != 4", true, 0, 9, true, 4, true, true, false},
      {"F[find(F, 4)][0] != 4 on a family without data set: declined", false, 0, 9, true, 4, false, false, true},
      {"F[find(F, 4)][0] != 4, lists sharing values: declined", false, 0, 9, true, 4, false, false, false, true, true, true},
      {"F[find(F, 4)][0] in [4, 4], not failable, lists sharing values: declined", false, 4, 4, false, 0, false, false, false,
       false, true, true},
      {"F[find(F, 4)][count(F[find(F, 4)]) - 1] != 4, lists sharing values: declined", true, 0, 9, true, 4, false, false, false,
       true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    g.presentInterval();
    const std::vector<PNode> lists = {g.collection(kind::kList, 10), g.collection(kind::kList, 10),
                                      g.collection(kind::kList, 10)};
    const PNode f = c.bareFamily ? g.bare(kind::kCollectionFamily, lists) : g.family(lists, 10);
    if (!c.bareFamily && !c.shared) {
      // Limits each value to at most one occurrence over the whole family, so at most one list can
      // hold 4. Leaving this out is what makes the shared cases.
      dynamic_cast<CollectionFamilyDomain&>(*f.domain()).restrictGlobalOccurrence(f, {0, 1});
    }
    const PNode find = g.integer(kind::kFind, {f, g.constant(4)});
    // The last position is counted on the list picked by the same find node as the read, so both
    // parts speak of one list.
    const PNode position =
        c.last ? g.integer(kind::kSum, {g.integer(kind::kCount, {g.node(kind::kAtList, subvalue::kInt, {f, find})})}, -1.0)
               : g.constant(0);
    const PNode read = g.at({f, find, position});
    g.bound(read, c.lo, c.hi);
    read.setFailable(c.failable);
    // Without a comparison the read is its own root, and its bounds alone state the fact.
    const PNode root = c.compared ? g.constraint(g.neq(read, c.c)) : read;
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    std::vector<Fact> expected;
    if (c.accepted) {
      // One fact for every list, in the family's order. None requires presence, because 4 can be
      // in one of them at most.
      for (const PNode l : lists) {
        expected.emplace_back(l.index, c.negated, c.last ? 4 : -1, c.last ? -1 : 4, false);
      }
    }
    EXPECT_EQ(factsOf(condenser), expected) << text(factsOf(condenser));
    // If the read is the root, this check and the next one ask the same thing. For an accepted
    // comparison, both the constraint and the read below it must be gone.
    EXPECT_EQ(condenser.isCondensed(root), c.accepted && (root != read || c.readCondensed));
    EXPECT_EQ(condenser.isCondensed(read), c.accepted && c.readCondensed);
  }
}

}  // namespace stransition_elements_test
}  // namespace vorlan
