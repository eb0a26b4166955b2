// The implication recogniser: every written form of a two-literal relation
// between presences and memberships gives one node with its signs, the arcs
// of the logical network, and the family-presence equivalences the
// alternatives read; sums of literals equal to a literal only add arcs.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserTestGraph.h"
#include "scheduling/condenser/precedences/SImplications.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace simplications_test {

using Literal = SCondenser::Literal;

using Graph = condenser_test::LiteralGraph;

// Gathers the implication nodes in the order they stand in cpNodes; other node types fail the cast
// and are passed over. The pointers are borrowed from the condenser, so they may be used only
// while it lives.
std::vector<const CPNodeImplicationCt*> implications(const SCondenser& condenser) {
  std::vector<const CPNodeImplicationCt*> nodes;
  for (const std::unique_ptr<SCondenser::CPNode>& n : condenser.cpNodes) {
    if (const auto* i = dynamic_cast<const CPNodeImplicationCt*>(n.get())) nodes.push_back(i);
  }
  return nodes;
}

// "implies(#a, !#b)" with the atoms' indices in place of a and b.
std::string withIndices(std::string text, PNode a, PNode b) {
  // Replaces the first occurrence only and leaves the text unchanged if the placeholder is
  // missing, so the empty text of a declined case would pass through as it is.
  const auto put = [&text](const std::string& from, PNode n) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), "#" + std::to_string(n.index));
  };
  // The two replacements cannot disturb each other: an index follows the # as digits, so the text
  // put in for #a never contains #b. With indices 4 and 7, "implies(#a, !#b)" becomes "implies(#4,
  // !#7)".
  put("#a", a);
  put("#b", b);
  return text;
}

// Each written relation between presence(a) (pa) and presence(b) (pb):
// the node it gives (empty: none) and whether the root is condensed.
TEST(SImplicationsTest, EveryFormGivesItsSignsAndDeclinedVariantsGiveNone) {
  struct Case {
    const char* name;
    // Receives the two presence nodes, not the intervals, and returns the node whose condensation
    // is checked.
    std::function<PNode(Graph&, PNode, PNode)> root;  // posted as a constraint unless `free`
    // When set, the root is not posted, so a relation can come only from what the builder put on
    // the nodes themselves, such as their bounds.
    bool free;
    // An empty text marks a declined case: no implication node may exist and the root must stay
    // uncondensed.
    const char* text;  // first atom pa, second pb unless `swapped`
    bool swapped;
  };
  // The rows are easiest to check as truth tables over (pa, pb) with values 0 and 1. An
  // implication excludes exactly one of the four pairs, an equivalence excludes two; the signs
  // tell which.
  const Case cases[] = {
      {"leq(pa, pb)", [](Graph& g, PNode a, PNode b) { return g.boolean(kind::kLeq, {a, b}); }, false,
       "implies(#a, #b)", false},
      {"geq(pb, pa)", [](Graph& g, PNode a, PNode b) { return g.boolean(kind::kGeq, {b, a}); }, false,
       "implies(#a, #b)", false},
      {"if(pa, pb, 1)", [](Graph& g, PNode a, PNode b) { return g.boolean(kind::kIf, {a, b, g.constant(1)}); },
       false, "implies(#a, #b)", false},
      {"or(pa, pb)", [](Graph& g, PNode a, PNode b) { return g.boolean(kind::kOr, {a, b}); }, false,
       "implies(!#a, #b)", false},
      {"or(not pa, pb)", [](Graph& g, PNode a, PNode b) { return g.boolean(kind::kOr, {g.notOf(a), b}); }, false,
       "implies(#a, #b)", false},
      {"sum(pa, pb) == 1",
       [](Graph& g, PNode a, PNode b) {
         // Only (1,0) and (0,1) add up to 1, so each presence is the negation of the other. The
         // expected text carries the negation on the first atom.
         return g.boolean(kind::kEq, {g.integer(kind::kSum, {a, b}), g.constant(1)});
       },
       false, "equivalent(!#a, #b)", false},
      {"sum(pa, pb) <= 1",
       [](Graph& g, PNode a, PNode b) {
         // Only (1,1) exceeds 1, so a present forces b absent.
         return g.boolean(kind::kLeq, {g.integer(kind::kSum, {a, b}), g.constant(1)});
       },
       false, "implies(#a, !#b)", false},
      {"sum(pa, pb) >= 1",
       [](Graph& g, PNode a, PNode b) {
         // Only (0,0) falls below 1, so a absent forces b present, the same relation as or(pa,
         // pb).
         return g.boolean(kind::kGeq, {g.integer(kind::kSum, {a, b}), g.constant(1)});
       },
       false, "implies(!#a, #b)", false},
      {"1 < sum(pa, pb) + ... written 0 < sum",
       [](Graph& g, PNode a, PNode b) {
         // The sum is an integer, so being strictly above 0 means being at least 1; the constant
         // on the left checks that the mirrored comparison is read too.
         return g.boolean(kind::kLt, {g.constant(0), g.integer(kind::kSum, {a, b})});
       },
       false, "implies(!#a, #b)", false},
      {"eq(pa, not pb)", [](Graph& g, PNode a, PNode b) { return g.boolean(kind::kEq, {a, g.notOf(b)}); }, false,
       "equivalent(#a, !#b)", false},
      {"eq(pa, pb == 0)",
       [](Graph& g, PNode a, PNode b) { return g.boolean(kind::kEq, {a, g.boolean(kind::kEq, {b, g.constant(0)})}); },
       false, "equivalent(#a, !#b)", false},
      {"eq(pa, 1 - pb)",
       [](Graph& g, PNode a, PNode b) { return g.boolean(kind::kEq, {a, g.scalarSum({b}, {-1.0}, 1.0)}); }, false,
       "equivalent(#a, !#b)", false},
      {"pa - pb == 0",
       [](Graph& g, PNode a, PNode b) {
         return g.boolean(kind::kEq, {g.scalarSum({a, b}, {1.0, -1.0}, 0.0), g.constant(0)});
       },
       false, "equivalent(#a, #b)", false},
      {"pa - pb <= 0",
       [](Graph& g, PNode a, PNode b) {
         // The difference is 1 for (1,0) and at most 0 for the other three pairs, which leaves a
         // implies b.
         return g.boolean(kind::kLeq, {g.scalarSum({a, b}, {1.0, -1.0}, 0.0), g.constant(0)});
       },
       false, "implies(#a, #b)", false},
      {"-pb + pa <= 0",
       [](Graph& g, PNode a, PNode b) {
         // The terms stand in the opposite order here, yet the expected node is the same: the
         // direction follows the coefficients, not the position in the sum.
         return g.boolean(kind::kLeq, {g.scalarSum({b, a}, {-1.0, 1.0}, 0.0), g.constant(0)});
       },
       false, "implies(#a, #b)", false},
      {"pb - pa, lower bound 0",
       [](Graph& g, PNode a, PNode b) {
         const PNode s = g.scalarSum({b, a}, {1.0, -1.0}, 0.0);
         // pb - pa could be -1, 0 or 1. The lower bound 0 removes -1, which is the pair with a
         // present and b absent, so the bound alone states the implication and no constraint is
         // posted.
         s.setBounds({0, 1});
         return s;
       },
       true, "implies(#a, #b)", false},
      {"not(and(pa, pb))", [](Graph& g, PNode a, PNode b) { return g.notOf(g.boolean(kind::kAnd, {a, b})); }, false,
       "implies(#a, !#b)", false},
      {"and(pa, pb) fixed to 0",
       [](Graph& g, PNode a, PNode b) {
         const PNode n = g.boolean(kind::kAnd, {a, b});
         // A conjunction held at 0 excludes (1,1) only. The relation sits on the node itself,
         // which is why this case is free and still expects a node.
         n.setBounds({0, 0});
         n.setFailable(false);
         return n;
       },
       true, "implies(#a, !#b)", false},
      // Declined: the relation is not stated, or not between two literals.
      {"leq(pa, pb) not required", [](Graph& g, PNode a, PNode b) { return g.boolean(kind::kLeq, {a, b}); }, true,
       "", false},
      {"sum(pa, pb) == 2",
       [](Graph& g, PNode a, PNode b) {
         // Only (1,1) reaches 2, so this fixes both presences separately instead of relating one
         // to the other.
         return g.boolean(kind::kEq, {g.integer(kind::kSum, {a, b}), g.constant(2)});
       },
       false, "", false},
      {"sum(pa, pb) + 1 == 1",
       [](Graph& g, PNode a, PNode b) {
         // With the added constant 1 only (0,0) satisfies the equality, so both presences are
         // fixed. The constant has to be taken into account, or this would look like the
         // exactly-one sum.
         return g.boolean(kind::kEq, {g.integer(kind::kSum, {a, b}, 1.0), g.constant(1)});
       },
       false, "", false},
      {"or of three",
       [](Graph& g, PNode a, PNode b) { return g.boolean(kind::kOr, {a, b, g.presence(g.interval())}); }, false, "",
       false},
      {"2 pa - pb <= 0",
       [](Graph& g, PNode a, PNode b) {
         // Pair (1,0) gives 2 and (1,1) gives 1, both above 0, so pa must be 0 whatever pb is.
         // Unequal coefficients can thus turn the comparison into a statement about one literal.
         return g.boolean(kind::kLeq, {g.scalarSum({a, b}, {2.0, -1.0}, 0.0), g.constant(0)});
       },
       false, "", false},
      {"leq(pa, start)",
       [](Graph& g, PNode a, PNode) { return g.boolean(kind::kLeq, {a, g.integer(kind::kStart, {g.interval()})}); },
       false, "", false},
  };
  for (const Case& c : cases) {
    // A fresh graph for each case keeps node indices and condensed nodes from leaking into the
    // next one.
    Graph g;
    const PNode a = g.interval();
    const PNode b = g.interval();
    // The atoms are made before the root is built, so the builder, the expected text and the
    // checks on read all refer to the same nodes.
    const PNode pa = g.presence(a);
    const PNode pb = g.presence(b);
    const PNode root = c.root(g, pa, pb);
    // The same leq(pa, pb) appears in the table both posted and free: posted it must give a node,
    // free it must give none, because an unposted comparison may be false.
    if (!c.free) g.constraint(root);
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run()) << c.name;
    const auto nodes = implications(condenser);
    if (std::string(c.text).empty()) {
      EXPECT_TRUE(nodes.empty()) << c.name << ": " << (nodes.empty() ? "" : nodes[0]->toString(condenser));
      EXPECT_FALSE(condenser.isCondensed(root)) << c.name;
      continue;
    }
    // This has to be an assertion that stops the test, since the lines below index nodes[0].
    ASSERT_EQ(nodes.size(), 1u) << c.name;
    EXPECT_EQ(nodes[0]->toString(condenser), withIndices(c.text, pa, pb)) << c.name;
    EXPECT_EQ(nodes[0]->kind(), 1);
    EXPECT_FALSE(nodes[0]->skip());
    // The node states a relation and computes no value, so it defines nothing and only reads its
    // two atoms.
    EXPECT_TRUE(nodes[0]->defined.empty());
    ASSERT_EQ(nodes[0]->read.size(), 2u);
    // The reading order is pa, then pb, even for geq(pb, pa) and for the sum written with b first.
    EXPECT_EQ(nodes[0]->read[0], pa) << c.name;
    EXPECT_EQ(nodes[0]->read[1], pb) << c.name;
    EXPECT_TRUE(condenser.isCondensed(root)) << c.name;
  }
}

// The network receives the stated arcs: a => b for leq(pa, pb), and for the
// exactly-one sum !a <=> b.
TEST(SImplicationsTest, TheNetworkHoldsTheStatedArcs) {
  {
    Graph g;
    const PNode a = g.interval();
    const PNode b = g.interval();
    g.constraint(g.boolean(kind::kLeq, {g.presence(a), g.presence(b)}));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    // An interval paired with -1 is the literal of its presence; a collection paired with a value,
    // as in a later test, is the literal of that membership.
    EXPECT_TRUE(condenser.logNet.entails(Literal(a, -1), false, Literal(b, -1)));
    // The converse must not follow: a absent with b present satisfies leq(pa, pb).
    EXPECT_FALSE(condenser.logNet.entails(Literal(b, -1), false, Literal(a, -1)));
  }
  {
    Graph g;
    const PNode a = g.interval();
    const PNode b = g.interval();
    const PNode c = g.interval();
    g.constraint(g.boolean(kind::kEq, {g.integer(kind::kSum, {g.presence(a), g.presence(b)}), g.constant(1)}));
    // This second constraint gives b implies c, so the two constraints share b and a chain can
    // form through it.
    g.constraint(g.boolean(kind::kLeq, {g.presence(b), g.presence(c)}));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    const auto& sat = condenser.logNet.sat2();
    const auto* na = condenser.logNet.nodeOf(Literal(a, -1));
    const auto* nb = condenser.logNet.nodeOf(Literal(b, -1));
    const auto* nc = condenser.logNet.nodeOf(Literal(c, -1));
    // The two polarities of a literal are separate nodes of the network, so the exactly-one sum
    // shows as a's negative node being equivalent to b's positive one.
    EXPECT_TRUE(sat.equivalent(na->negative, nb->positive));
    // Transitively: a absent implies c present.
    EXPECT_TRUE(sat.implies(na->negative, nc->positive));
    // Having c present says nothing about a: a and c present with b absent satisfies both
    // constraints.
    EXPECT_FALSE(sat.implies(nc->positive, na->negative));
  }
}

// eq(family_contains(F, 3), presence(x)) is an equivalence filed under
// ((F, 3), x); with not(presence(x)) nothing is filed.
TEST(SImplicationsTest, FamilyPresenceEquivalencesAreFiled) {
  // Both rounds must give one equivalence node; only the filing in the table differs.
  for (const bool negated : {false, true}) {
    Graph g;
    const PNode x = g.interval();
    const PNode s1 = g.collection(kind::kSet, 5);
    const PNode s2 = g.collection(kind::kSet, 5);
    const PNode f = g.family({s1, s2}, 5);
    const PNode member = g.boolean(kind::kFamilyContains, {f, g.constant(3)});
    const PNode presence = g.presence(x);
    g.constraint(g.boolean(kind::kEq, {member, negated ? g.notOf(presence) : presence}));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    ASSERT_EQ(implications(condenser).size(), 1u);
    // The key is made of the family's index, the member value and the index of the interval x, not
    // that of its presence node.
    const auto it = condenser.implicationTable.find({f.index, 3, x.index});
    if (negated) {
      // The whole table is checked, not just the key, so an entry filed under some other key would
      // be noticed as well.
      EXPECT_TRUE(condenser.implicationTable.empty());
      EXPECT_EQ(implications(condenser)[0]->toString(condenser),
                "equivalent(#" + std::to_string(member.index) + ", !#" + std::to_string(presence.index) + ")");
    } else {
      ASSERT_NE(it, condenser.implicationTable.end());
      // The table must point at the very node held in cpNodes, not at a second one.
      EXPECT_EQ(it->second, implications(condenser)[0]);
    }
  }
}

// sum(contains(S, 1), contains(S, 2)) == f * presence(x): each membership
// implies the presence for f >= 1, nothing for f = 0 or f < 0; no node.
TEST(SImplicationsTest, SumsOfLiteralsImplyTheirLiteral) {
  for (const double factor : {1.0, 2.0, 0.0, -1.0}) {
    Graph g;
    const PNode x = g.interval();
    const PNode s = g.collection(kind::kSet, 4);
    const PNode sum = g.integer(kind::kSum, {g.contains(s, 1), g.contains(s, 2)});
    const PNode p = g.presence(x);
    // Factor 1 uses the presence node directly, so the plain literal and the scaled product are
    // both covered as right sides.
    const PNode right = factor == 1.0 ? p : g.integer(kind::kProduct, {p}, factor);
    g.constraint(g.boolean(kind::kEq, {sum, right}));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    EXPECT_TRUE(implications(condenser).empty()) << factor;
    // For factor 2, a membership makes the sum at least 1, so 2 * presence is at least 1 and x
    // must be present. For 0 the right side is 0 whatever x is, and for -1 it is never positive,
    // so no arc to x is expected.
    const bool implied = factor >= 1.0;
    EXPECT_EQ(condenser.logNet.entails(Literal(s, 1), false, Literal(x, -1)), implied) << factor;
    EXPECT_EQ(condenser.logNet.entails(Literal(s, 2), false, Literal(x, -1)), implied) << factor;
    // The converse fails even for factor 1: with x present, the sum can reach 1 through value 2
    // alone.
    EXPECT_FALSE(condenser.logNet.entails(Literal(x, -1), false, Literal(s, 1))) << factor;
  }
}

// The translated relation holds in the engine: with b absent, leq(pa, pb)
// makes a absent; sum(pa, pb) == 1 makes a present.
TEST(SImplicationsTest, TheBuiltRelationPropagates) {
  for (const bool exactlyOne : {false, true}) {
    Graph g;
    const PNode a = g.interval();
    const PNode b = g.interval();
    const PNode pa = g.presence(a);
    const PNode pb = g.presence(b);
    g.constraint(exactlyOne ? g.boolean(kind::kEq, {g.integer(kind::kSum, {pa, pb}), g.constant(1)})
                            : g.boolean(kind::kLeq, {pa, pb}));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    std::unique_ptr<SModel> model = std::make_unique<SModel>();
    for (std::uint32_t i = 0; i < g.dag.nodeCount(); ++i) g.dag.setRestrictionMarks(i, 0);
    SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
    ASSERT_TRUE(translator.succeeded);
    // The lookup takes two steps: the condenser maps the interval's key to its own interval
    // variable, and the translator maps that one to the engine variable.
    SIntervalVar* ea = translator.intervalVarOf(condenser.intervalVarOf(SCondenser::VarKey(a)));
    SIntervalVar* eb = translator.intervalVarOf(condenser.intervalVarOf(SCondenser::VarKey(b)));
    model->close();
    ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
    // Absence of b is imposed only after the model is closed and found consistent, so what happens
    // to a comes from propagating the relation. With pb = 0, pa <= 0 makes a absent, while pa + 0
    // = 1 makes it present.
    eb->setAbsent();
    model->propagate();
    EXPECT_TRUE(translator.liftedConstraints.empty()) << exactlyOne;

    if (exactlyOne) {
      EXPECT_TRUE(ea->isPresent());
    } else {
      EXPECT_TRUE(ea->isAbsent());
    }
  }
}

}  // namespace simplications_test
}  // namespace vorlan
