// The interval equality recogniser: interval_eq(A, B), or two of start,
// end and length equated, outright between intervals that are never absent
// or under a condition equivalent to both being present, gives one node
// defining the root; other conditions and single attribute equalities give
// none; the built node makes the intervals coincide. Equalities under a
// shared collection of two items, or under an item's membership, give one
// node per common collection, or one node, over the membership copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserTestGraph.h"
#include "scheduling/condenser/bounds/SIntervalEqualities.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace sinterval_equalities_test {

using Graph = condenser_test::LiteralGraph;
using VarKey = SCondenser::VarKey;

// Keeps the order of cpNodes, which the tests below rely on when they index the result by
// collection. The pointers are borrowed from the condenser's nodes, so the result must not outlive
// the condenser.
std::vector<const CPNodeIntervalEqCt*> equalities(const SCondenser& c) {
  std::vector<const CPNodeIntervalEqCt*> nodes;
  for (const auto& n : c.cpNodes) {
    if (const auto* e = dynamic_cast<const CPNodeIntervalEqCt*>(n.get())) nodes.push_back(e);
  }
  return nodes;
}

// Keeps the order of a and b inside the comparison, so a caller tests a reversed pair simply by
// swapping the arguments.
PNode attributeEq(Graph& g, NodeKind k, PNode a, PNode b) {
  return g.boolean(kind::kEq, {g.integer(k, {a}), g.integer(k, {b})});
}

TEST(SIntervalEqualitiesTest, FormsAndDeclinedVariants) {
  struct Case {
    const char* name;
    bool present;  // the two intervals are never absent
    std::function<PNode(Graph&, PNode, PNode)> root;
    // True expects exactly one equality node, false expects none at all.
    bool node;
  };
  // The guard for optional intervals: it holds exactly when a and b are both present, which is the
  // case in which comparing their attributes means anything.
  const auto both = [](Graph& g, PNode a, PNode b) { return g.boolean(kind::kAnd, {g.presence(a), g.presence(b)}); };
  const Case cases[] = {
      {"interval_eq of present intervals", true,
       [](Graph& g, PNode a, PNode b) { return g.boolean(kind::kIntervalEq, {a, b}); }, true},
      {"interval_eq of optional intervals", false,
       [](Graph& g, PNode a, PNode b) { return g.boolean(kind::kIntervalEq, {a, b}); }, false},
      {"start and end equated", true,
       [](Graph& g, PNode a, PNode b) {
         // Two different attributes settle the third: with starts equal at 3 and ends equal at 7,
         // both lengths are 4, so this says as much as interval_eq.
         return g.boolean(kind::kAnd, {attributeEq(g, kind::kStart, a, b), attributeEq(g, kind::kEnd, a, b)});
       },
       true},
      {"start and length equated, reversed pair", true,
       [](Graph& g, PNode a, PNode b) {
         // The first comparison names a first and the second names b first. The node is still
         // expected with a as its first interval and b as its second.
         return g.boolean(kind::kAnd, {attributeEq(g, kind::kLength, a, b), attributeEq(g, kind::kStart, b, a)});
       },
       true},
      {"start equated twice", true,
       [](Graph& g, PNode a, PNode b) {
         // Two comparisons are not enough if they equate the same attribute: intervals running 3
         // to 7 and 3 to 9 satisfy both of these and still differ at the end.
         return g.boolean(kind::kAnd, {attributeEq(g, kind::kStart, a, b), attributeEq(g, kind::kStart, a, b)});
       },
       false},
      {"if both present", false,
       [both](Graph& g, PNode a, PNode b) {
         // The constant 1 in the else branch makes the constraint hold trivially as soon as one
         // interval is absent, so the equality is asked for only when both are there.
         return g.boolean(kind::kIf, {both(g, a, b), g.boolean(kind::kIntervalEq, {a, b}), g.constant(1)});
       },
       true},
      {"or(not both present, eq)", false,
       [both](Graph& g, PNode a, PNode b) {
         // The same implication written as a disjunction: either one of the intervals is missing
         // or the equality must hold.
         return g.boolean(kind::kOr, {g.notOf(both(g, a, b)), g.boolean(kind::kIntervalEq, {a, b})});
       },
       true},
      {"if a present only", false,
       [](Graph& g, PNode a, PNode b) {
         // With a present and b absent this guard is true and the equality is still demanded. The
         // condition is therefore weaker than both being present, and the form is declined.
         return g.boolean(kind::kIf, {g.presence(a), g.boolean(kind::kIntervalEq, {a, b}), g.constant(1)});
       },
       false},
  };
  for (const Case& c : cases) {
    Graph g;
    // Each case gets a fresh graph and a is created before b. Presence is chosen per case, because
    // the unguarded forms are recognised only for intervals that are never absent.
    const PNode a = c.present ? g.presentInterval() : g.interval();
    const PNode b = c.present ? g.presentInterval() : g.interval();
    const PNode root = g.constraint(c.root(g, a, b));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run()) << c.name;
    const auto nodes = equalities(condenser);
    // Checked for accepted and declined cases alike: a node that defines the root does not
    // condense it. The shared-collection forms further down behave the other way round, with the
    // root condensed and nothing defined.
    EXPECT_FALSE(condenser.isCondensed(root)) << c.name;
    if (!c.node) {
      EXPECT_TRUE(nodes.empty()) << c.name;
      continue;
    }
    // Has to be an ASSERT, since the lines after it index nodes[0].
    ASSERT_EQ(nodes.size(), 1u) << c.name;
    EXPECT_EQ(nodes[0]->kind(), 6);
    EXPECT_EQ(nodes[0]->defined, (std::vector<PNode>{root})) << c.name;
    // The text shows the graph indices of a and b, whereas first and second hold the condenser's
    // own interval variable indices. The two numberings must not be mixed up.
    EXPECT_EQ(nodes[0]->toString(condenser), "#" + std::to_string(a.index) + " == #" + std::to_string(b.index));
    EXPECT_EQ(nodes[0]->first, condenser.intervalVarOf(VarKey(a)));
    EXPECT_EQ(nodes[0]->second, condenser.intervalVarOf(VarKey(b)));
  }
}

// Built: b follows a's start and end.
TEST(SIntervalEqualitiesTest, TheBuiltEqualityMakesTheIntervalsCoincide) {
  Graph g;
  const PNode a = g.presentInterval();
  const PNode b = g.presentInterval();
  const PNode root = g.constraint(g.boolean(kind::kIntervalEq, {a, b}));
  // No presolve runs in this test, so the flag is set by hand, before the condenser and the
  // translator look at the node.
  root.setFailable(false);
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  // The model is handed over as an lvalue unique_ptr, so the test can go on using it after the
  // translation.
  SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
  ASSERT_TRUE(translator.succeeded);
  ASSERT_TRUE(translator.translateNode(root).second);
  // Two lookups are chained: the graph node gives the condenser's variable index, and that index
  // gives the engine variable.
  SIntervalVar* ea = translator.intervalVarOf(condenser.intervalVarOf(VarKey(a)));
  SIntervalVar* eb = translator.intervalVarOf(condenser.intervalVarOf(VarKey(b)));
  // Translation and lookups come before close(), the narrowing and propagation after it. The root
  // flags are read in between, so that an inconsistency in the model as built is not mistaken for
  // an effect of the ranges set below.
  model->close();
  ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
  // Only a is narrowed, to start 3 and end 7. The bounds checked on b can then come only from
  // propagation through the equality.
  ea->setStartRange(3, 3);
  ea->setEndRange(7, 7);
  model->propagate();
  EXPECT_EQ(eb->domain.startMin, 3);
  EXPECT_EQ(eb->domain.startMax, 3);
  EXPECT_EQ(eb->domain.endMin, 7);
  EXPECT_EQ(eb->domain.endMax, 7);
}

// Items 1 and 2 of families f1 and f2 (f1 itself when second < 0), with
// their intervals i and j never absent (unless told otherwise).
struct SharedGraph {
  Graph g;
  std::vector<PNode> lists1, lists2;
  PNode f1, f2, i, j, find1, find2;

  // With one family, lists2 is a copy of lists1, so lists1[w] and lists2[w] can be compared in the
  // same way in both setups. (3, -1) gives three lists searched by both finds; (3, 2) gives
  // families of three and two lists, which have only positions 0 and 1 in common.
  SharedGraph(int first, int second, bool optional = false) {
    for (int k = 0; k < first; ++k) lists1.push_back(g.collection(kind::kList, 4));
    f1 = g.family(lists1, 4);
    if (second < 0) {
      lists2 = lists1;
      f2 = f1;
    } else {
      for (int k = 0; k < second; ++k) lists2.push_back(g.collection(kind::kList, 4));
      f2 = g.family(lists2, 4);
    }
    // Only i can be made optional; j is present in every setup, so a declined optional case is due
    // to i alone.
    i = optional ? g.interval() : g.presentInterval();
    j = g.presentInterval();
    // Item 1 is looked up in the first family and item 2 in the second, so find1 == find2 says
    // that both items sit at the same position of their families.
    find1 = g.integer(kind::kFind, {f1, g.constant(1)});
    find2 = g.integer(kind::kFind, {f2, g.constant(2)});
  }
  PNode same() { return g.boolean(kind::kEq, {find1, find2}); }
  // Names find2 first, unlike same(), so the forms built on it also cover the reversed comparison.
  PNode differ() { return g.boolean(kind::kNeq, {find2, find1}); }
  PNode eq() { return g.boolean(kind::kIntervalEq, {i, j}); }
  PNode one() { return g.constant(1); }
};

TEST(SIntervalEqualitiesTest, SameCollectionFormsAndDeclinedVariants) {
  struct Case {
    const char* name;
    int first, second;  // collections of the families (second < 0: one family)
    bool optional;      // the first interval may be absent
    bool constraint;
    std::function<PNode(SharedGraph&)> root;
    // One node per position the two families share: 3 for a single family of three, 2 for families
    // of 3 and 2 or of 2 and 3, and 0 for a declined form.
    std::size_t nodes;
  };
  const Case cases[] = {
      {"if(same, eq, 1)", 3, -1, false, true,
       [](SharedGraph& s) { return s.g.boolean(kind::kIf, {s.same(), s.eq(), s.one()}); }, 3},
      {"if(differ, 1, eq)", 3, -1, false, true,
       [](SharedGraph& s) { return s.g.boolean(kind::kIf, {s.differ(), s.one(), s.eq()}); }, 3},
      {"or(differ, eq)", 3, 2, false, true,
       [](SharedGraph& s) { return s.g.boolean(kind::kOr, {s.differ(), s.eq()}); }, 2},
      {"or(not same, eq)", 2, 3, false, true,
       [](SharedGraph& s) { return s.g.boolean(kind::kOr, {s.g.notOf(s.same()), s.eq()}); }, 2},
      {"leq(same, eq)", 3, -1, false, true,
       [](SharedGraph& s) { return s.g.boolean(kind::kLeq, {s.same(), s.eq()}); }, 3},
      {"geq(eq, same)", 3, -1, false, true,
       [](SharedGraph& s) { return s.g.boolean(kind::kGeq, {s.eq(), s.same()}); }, 3},
      {"if(same, or(eq), 1)", 3, -1, false, true,
       [](SharedGraph& s) {
         // A disjunction with a single operand is just that operand, so the equality must be found
         // through the wrapper.
         return s.g.boolean(kind::kIf, {s.same(), s.g.boolean(kind::kOr, {s.eq()}), s.one()});
       },
       3},
      {"start and end equated", 3, -1, false, true,
       [](SharedGraph& s) {
         // The end comparison names j first and the start comparison i first. Either order is
         // allowed, which is why the check below may have to swap the two keys.
         const PNode q = s.g.boolean(kind::kAnd, {attributeEq(s.g, kind::kEnd, s.j, s.i),
                                                  attributeEq(s.g, kind::kStart, s.i, s.j)});
         return s.g.boolean(kind::kIf, {s.same(), q, s.one()});
       },
       3},
      {"or(eq, differ): the equality first", 3, -1, false, true,
       [](SharedGraph& s) { return s.g.boolean(kind::kOr, {s.eq(), s.differ()}); }, 0},
      {"start equated alone", 3, -1, false, true,
       [](SharedGraph& s) {
         return s.g.boolean(kind::kIf, {s.same(), attributeEq(s.g, kind::kStart, s.i, s.j), s.one()});
       },
       0},
      {"an optional interval", 3, -1, true, true,
       [](SharedGraph& s) { return s.g.boolean(kind::kIf, {s.same(), s.eq(), s.one()}); }, 0},
      {"not a constraint", 3, -1, false, false,
       [](SharedGraph& s) { return s.g.boolean(kind::kIf, {s.same(), s.eq(), s.one()}); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedGraph s(c.first, c.second, c.optional);
    const PNode root = c.root(s);
    // The last case leaves the root unposted. Nothing then forces the implication to be true, so
    // no equality may be drawn from it.
    if (c.constraint) s.g.constraint(root);
    SCondenser condenser(s.g.dag, {});
    ASSERT_TRUE(condenser.run());
    const auto nodes = equalities(condenser);
    ASSERT_EQ(nodes.size(), c.nodes);
    // A lone start equality is a precedence of its own, condensed as such.
    if (c.nodes > 0) {
      EXPECT_TRUE(condenser.isCondensed(root));
    }
    // Collection w holding both items makes the two copies coincide; which
    // item's condition each copy carries follows the written comparison.
    for (std::size_t w = 0; w < nodes.size(); ++w) {
      // The node defines no graph node. It ties two conditional copies together, and the root is
      // dropped as condensed instead.
      EXPECT_TRUE(nodes[w]->defined.empty());
      // Goes back from a variable index to its key of interval, collection and element. The keys
      // are taken by value, so the swap below leaves the condenser untouched.
      VarKey x = condenser.intervalVars[nodes[w]->first].key;
      VarKey y = condenser.intervalVars[nodes[w]->second].key;
      // The written equality may name j first.
      if (x.node == s.j) std::swap(x, y);
      EXPECT_EQ(x.node, s.i) << "collection " << w;
      EXPECT_EQ(y.node, s.j) << "collection " << w;
      // Straight means that i's copy depends on item 1 and j's on item 2; crossed is the other way
      // round. Both are accepted, because when position w holds both items the two copies are
      // present under either pairing. For w = 0 in a single family, that is (i, L0, 1) with (j,
      // L0, 2), or (i, L0, 2) with (j, L0, 1).
      const bool straight = x.collection == s.lists1[w] && x.element == 1 && y.collection == s.lists2[w] &&
                            y.element == 2;
      const bool crossed = x.collection == s.lists2[w] && x.element == 2 && y.collection == s.lists1[w] &&
                           y.element == 1;
      EXPECT_TRUE(straight || crossed) << SCondenser::varKeyToString(x) << " " << SCondenser::varKeyToString(y);
    }
  }
}

// Copies made before are reused: with (j, L0, 1) and (i, L0, 2) already
// there, collection 0 pairs the crossed copies; a copy already absent
// leaves its collection without node.
TEST(SIntervalEqualitiesTest, SameCollectionReusesCrossedCopiesAndSkipsAbsentOnes) {
  SharedGraph s(3, -1);
  const PNode root = s.g.constraint(s.g.boolean(kind::kIf, {s.same(), s.eq(), s.one()}));
  // Item 2 is ruled out of the third list before the condenser is built, so a copy that depends on
  // it there can never be present. That is why three collections give only two nodes below.
  dynamic_cast<DecisionCollectionDomain&>(*s.lists1[2].domain()).addOut(s.lists1[2], 2);
  SCondenser condenser(s.g.dag, {});
  // Asking for these two keys creates the copies. It has to happen before the detection, which
  // should then pick them up instead of making a straight pair for collection 0.
  const std::uint32_t crossedI = condenser.intervalVarOf(VarKey(s.i, s.lists1[0], 2));
  const std::uint32_t crossedJ = condenser.intervalVarOf(VarKey(s.j, s.lists1[0], 1));
  // The detection is called directly instead of through run(), so the two copies above are the
  // only ones the test has prepared.
  condenser.detectSameCollectionIntervalEqualities();
  const auto nodes = equalities(condenser);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0]->first, crossedI);
  EXPECT_EQ(nodes[0]->second, crossedJ);
  // Collection 1 had no copies beforehand, so it gets the straight pairing: i with item 1 and j
  // with item 2.
  EXPECT_EQ(nodes[1]->first, condenser.findIntervalVar(VarKey(s.i, s.lists1[1], 1)));
  EXPECT_EQ(nodes[1]->second, condenser.findIntervalVar(VarKey(s.j, s.lists1[1], 2)));
  EXPECT_TRUE(condenser.isCondensed(root));
}

TEST(SIntervalEqualitiesTest, MembershipFormsAndDeclinedVariants) {
  struct Case {
    const char* name;
    bool optional;
    std::function<PNode(SharedGraph&)> root;
    // The position counts from 0 and is the value find would return, so find == 2 names lists1[2].
    int collection;  // index in the family of the collection named, -1: none
  };
  const auto at = [](SharedGraph& s, std::int64_t g) { return s.g.boolean(kind::kEq, {s.find1, s.g.constant(g)}); };
  const Case cases[] = {
      {"if(find == 2, eq, 1)", false,
       [at](SharedGraph& s) { return s.g.boolean(kind::kIf, {at(s, 2), s.eq(), s.one()}); }, 2},
      {"if(2 == find, eq, 1)", false,
       [](SharedGraph& s) {
         // The constant stands on the left here, so the comparison must be recognised in both
         // operand orders.
         return s.g.boolean(kind::kIf, {s.g.boolean(kind::kEq, {s.g.constant(2), s.find1}), s.eq(), s.one()});
       },
       2},
      {"or(find != 1, eq)", false,
       [](SharedGraph& s) {
         // Either item 1 is outside collection 1 or the equality holds, which is the same as
         // asking for the equality when collection 1 holds the item.
         return s.g.boolean(kind::kOr, {s.g.boolean(kind::kNeq, {s.find1, s.g.constant(1)}), s.eq()});
       },
       1},
      {"or(eq, not contains(L0, 1))", false,
       [](SharedGraph& s) { return s.g.boolean(kind::kOr, {s.eq(), s.g.notOf(s.g.contains(s.lists1[0], 1))}); },
       0},
      {"leq(contains(L1, 1), or(eq))", false,
       [](SharedGraph& s) {
         // Between truth values, a <= b is an implication: a membership of 1 forces the right side
         // to 1, and a membership of 0 leaves it free.
         return s.g.boolean(kind::kLeq, {s.g.contains(s.lists1[1], 1), s.g.boolean(kind::kOr, {s.eq()})});
       },
       1},
      {"find == 5 beyond the family", false,
       [at](SharedGraph& s) { return s.g.boolean(kind::kIf, {at(s, 5), s.eq(), s.one()}); }, -1},
      {"an optional interval", true,
       [at](SharedGraph& s) { return s.g.boolean(kind::kIf, {at(s, 2), s.eq(), s.one()}); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedGraph s(3, -1, c.optional);
    const PNode root = s.g.constraint(c.root(s));
    SCondenser condenser(s.g.dag, {});
    ASSERT_TRUE(condenser.run());
    const auto nodes = equalities(condenser);
    EXPECT_EQ(condenser.isCondensed(root), c.collection >= 0);
    // The declined cases must leave the loop here, because -1 cast to std::size_t further down
    // would be a huge index.
    if (c.collection < 0) {
      EXPECT_TRUE(nodes.empty());
      continue;
    }
    ASSERT_EQ(nodes.size(), 1u);
    const PNode list = s.lists1[static_cast<std::size_t>(c.collection)];
    // Here i takes part as itself and only j through a copy tied to the membership. As i is never
    // absent, one conditional side is enough: if the list holds item 1, j's copy is present and
    // must match i.
    EXPECT_EQ(nodes[0]->first, condenser.findIntervalVar(VarKey(s.i)));
    EXPECT_EQ(nodes[0]->second, condenser.findIntervalVar(VarKey(s.j, list, 1)));
    EXPECT_TRUE(nodes[0]->defined.empty());
  }
}

// A copy of the first interval made before is the one equated.
TEST(SIntervalEqualitiesTest, MembershipReusesTheFirstIntervalsCopy) {
  SharedGraph s(3, -1);
  s.g.constraint(s.g.boolean(kind::kIf, {s.g.contains(s.lists1[1], 1), s.eq(), s.one()}));
  SCondenser condenser(s.g.dag, {});
  // Made before the detection, this copy turns the roles around: it becomes the conditional side,
  // j takes part as itself, and no copy of j is needed.
  const std::uint32_t copy = condenser.intervalVarOf(VarKey(s.i, s.lists1[1], 1));
  condenser.detectMembershipIntervalEqualities();
  const auto nodes = equalities(condenser);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0]->first, copy);
  EXPECT_EQ(nodes[0]->second, condenser.findIntervalVar(VarKey(s.j)));
  EXPECT_FALSE(condenser.hasIntervalVar(VarKey(s.j, s.lists1[1], 1)));
}

// Built: with items 1 and 2 both held by collection 0 (and neither by
// collection 1), the copies of i and j on collection 0 are present, so j
// follows i's start and end.
TEST(SIntervalEqualitiesTest, TheBuiltSameCollectionEqualityMakesTheIntervalsCoincide) {
  SharedGraph s(2, -1);
  // The reference cast throws if a list has another kind of domain, so a wrong setup fails here.
  // Both domains are fixed before the condenser is built.
  auto& held = dynamic_cast<DecisionCollectionDomain&>(*s.lists1[0].domain());
  held.addInAll(s.lists1[0], {1, 2});
  auto& other = dynamic_cast<DecisionCollectionDomain&>(*s.lists1[1].domain());
  other.addOutAll(s.lists1[1], {1, 2});
  const PNode root = s.g.constraint(s.g.boolean(kind::kIf, {s.same(), s.eq(), s.one()}));
  root.setFailable(false);
  SCondenser condenser(s.g.dag, {});
  ASSERT_TRUE(condenser.run());
  ASSERT_TRUE(condenser.isCondensed(root));
  // Two collections but a single node: the second list excludes both items, so no copies can be
  // present there.
  ASSERT_EQ(equalities(condenser).size(), 1u);
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  for (std::uint32_t n = 0; n < s.g.dag.nodeCount(); ++n) s.g.dag.setRestrictionMarks(n, 0);
  SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
  ASSERT_TRUE(translator.succeeded);
  SIntervalVar* ei = translator.intervalVarOf(condenser.intervalVarOf(VarKey(s.i)));
  SIntervalVar* ej = translator.intervalVarOf(condenser.intervalVarOf(VarKey(s.j)));
  ASSERT_NE(ei, nullptr);
  ASSERT_NE(ej, nullptr);
  model->close();
  ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
  // Only i is narrowed. The bounds reach j by way of i's copy on collection 0, the equality, and
  // j's copy, which all take effect because the list holds items 1 and 2.
  ei->setStartRange(4, 4);
  ei->setEndRange(10, 10);
  model->propagate();
  EXPECT_EQ(ej->domain.startMin, 4);
  EXPECT_EQ(ej->domain.startMax, 4);
  EXPECT_EQ(ej->domain.endMin, 10);
  EXPECT_EQ(ej->domain.endMax, 10);
}

}  // namespace sinterval_equalities_test
}  // namespace vorlan
