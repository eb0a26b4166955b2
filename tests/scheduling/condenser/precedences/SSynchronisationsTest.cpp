// The synchronisation recogniser: members equal to a master whenever both
// are present (the member's presence implying the master's), hulls, and
// sums of the members' presences bounding or counting them give one node
// per master; conditions that are not "both present", presences implied
// neither way and sums over other interval sets give none; the first
// master that fits is the lowest, whatever the order of the statements;
// the built nodes synchronise, hull or choose the members.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserTestGraph.h"
#include "scheduling/condenser/precedences/SSynchronisations.h"
#include "scheduling/constraints/intervals/SAlternativeCt.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace ssynchronisations_test {

using Graph = condenser_test::LiteralGraph;
using VarKey = SCondenser::VarKey;

// The result keeps the order of cpNodes and borrows its pointers, so it is valid only while the
// condenser lives and its node list stays unchanged. The dynamic_cast filters out the constraint
// nodes of other kinds that may share the list.
std::vector<const CPNodeOptItvSynchroCt*> synchroNodes(const SCondenser& c) {
  std::vector<const CPNodeOptItvSynchroCt*> nodes;
  for (const auto& n : c.cpNodes) {
    if (const auto* e = dynamic_cast<const CPNodeOptItvSynchroCt*>(n.get())) nodes.push_back(e);
  }
  return nodes;
}

// x == m whenever both are present, written if(and(pm, px), m == x, 1),
// with px implying pm.
PNode tie(Graph& g, PNode m, PNode x, bool implied = true) {
  // This inequality is what tells the master from the member. The case "presences implied neither
  // way" passes false to leave it out and expects no node.
  if (implied) g.constraint(g.boolean(kind::kLeq, {g.presence(x), g.presence(m)}));
  const PNode both = g.boolean(kind::kAnd, {g.presence(m), g.presence(x)});
  // The last operand makes the constraint hold by itself when either interval is absent. The
  // asserted root is returned so that a test can look for it among a node's defined nodes or ask
  // the translator for its engine object.
  return g.constraint(g.boolean(kind::kIf, {both, g.boolean(kind::kIntervalEq, {m, x}), g.constant(1)}));
}

// Builds the count of present intervals that the recogniser may turn into a node's cardinality. It
// is not asserted here: the caller decides which constraint or product reads it, and that reader
// decides the form of the cardinality.
PNode presenceSum(Graph& g, const std::vector<PNode>& xs) {
  std::vector<PNode> ps;
  for (const PNode x : xs) ps.push_back(g.presence(x));
  const PNode s = g.integer(kind::kSum, ps);
  // The graph goes straight from the test to the condenser, so the range of the count is set by
  // hand: two intervals give 0..2.
  s.setBounds({0, static_cast<double>(xs.size())});
  s.setFailable(false);
  return s;
}

// Turns an expected text with symbolic names into the one toString prints, so the table does not
// depend on node numbering: if b had index 1, "[ @b ]" would become "[ #1 ]". Each search restarts
// at the beginning of the text and ends because the replacement starts with "#" and contains no
// "@" name.
std::string withIndices(std::string text, const std::vector<std::pair<std::string, PNode>>& names) {
  for (const auto& [name, n] : names) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
      text.replace(at, name.size(), "#" + std::to_string(n.index));
    }
  }
  return text;
}

// The test sets a, b and c for each case and h for the hull cases; a build function may fill
// extra. Members left alone stay empty nodes.
struct Nodes {
  PNode a, b, c, h;
  PNode extra;  // a node the case names as #s (a sum) or null
};

// Each case gets a new graph with the intervals a, b and c, adds its own constraints, runs the
// condenser and compares the printed form of the single node found. The text carries the kind of
// node, the master, the members and, for an alternative, the cardinality: a number, a range, or
// the sum node that holds the count.
TEST(SSynchronisationsTest, FormsAndDeclinedVariants) {
  struct Case {
    const char* name;
    std::function<void(Graph&, Nodes&)> build;
    const char* text;  // the one node's name; null: no node
  };
  const Case cases[] = {
      {"one tie", [](Graph& g, Nodes& n) { tie(g, n.a, n.b); }, "synchro( @a, [ @b ] )"},
      {"one tie, member written first",
       [](Graph& g, Nodes& n) {
         g.constraint(g.boolean(kind::kLeq, {g.presence(n.b), g.presence(n.a)}));
         // Both the conjunction and the equality name b before a. The expected master is still a,
         // because it follows from the presence inequality and not from the order of the operands.
         const PNode both = g.boolean(kind::kAnd, {g.presence(n.b), g.presence(n.a)});
         g.constraint(g.boolean(kind::kIf, {both, g.boolean(kind::kIntervalEq, {n.b, n.a}), g.constant(1)}));
       },
       "synchro( @a, [ @b ] )"},
      {"or(not both, eq)",
       [](Graph& g, Nodes& n) {
         g.constraint(g.boolean(kind::kLeq, {g.presence(n.b), g.presence(n.a)}));
         const PNode both = g.boolean(kind::kAnd, {g.presence(n.a), g.presence(n.b)});
         // The same implication as tie(), written as a disjunction: either one of the two is
         // absent, or they are equal.
         g.constraint(g.boolean(kind::kOr, {g.notOf(both), g.boolean(kind::kIntervalEq, {n.a, n.b})}));
       },
       "synchro( @a, [ @b ] )"},
      {"if(not presence(b), 1, eq)",
       [](Graph& g, Nodes& n) {
         g.constraint(g.boolean(kind::kLeq, {g.presence(n.b), g.presence(n.a)}));
         // The condition reads the presence of b alone. That is enough for "both present", since
         // presence(b) <= presence(a) makes a present whenever b is. The equality stands in the
         // else branch because the condition is negated.
         g.constraint(g.boolean(kind::kIf, {g.notOf(g.presence(n.b)), g.constant(1),
                                            g.boolean(kind::kIntervalEq, {n.a, n.b})}));
       },
       "synchro( @a, [ @b ] )"},
      {"two ties", [](Graph& g, Nodes& n) { tie(g, n.a, n.b), tie(g, n.a, n.c); }, "synchro( @a, [ @b @c ] )"},
      {"hull", [](Graph& g, Nodes& n) { g.constraint(g.boolean(kind::kIntervalEq, {n.h, n.a})); },
       "hull( @h, [ @b @c ] )"},
      {"hull with sum <= 1",
       [](Graph& g, Nodes& n) {
         // h is the hull of b and c, built before this function runs. No tie is needed, and the
         // expected master is the hull h itself, not the interval a it is equated with.
         g.constraint(g.boolean(kind::kIntervalEq, {n.h, n.a}));
         // The count of two members ranges over 0..2, and the bound cuts it to 0..1. That turns
         // the hull into an alternative.
         g.constraint(g.boolean(kind::kLeq, {presenceSum(g, {n.b, n.c}), g.constant(1)}));
       },
       "alternative( @h, [ @b @c ], 0..1 )"},
      {"hull with sum >= 1",
       [](Graph& g, Nodes& n) {
         g.constraint(g.boolean(kind::kIntervalEq, {n.h, n.a}));
         // Here the lower bound leaves a plain hull without a cardinality. The same bound over
         // tied members, further down, gives an alternative with 1..2 instead.
         g.constraint(g.boolean(kind::kGeq, {presenceSum(g, {n.b, n.c}), g.constant(1)}));
       },
       "hull( @h, [ @b @c ] )"},
      {"ties and sum == presence(a)",
       [](Graph& g, Nodes& n) {
         tie(g, n.a, n.b), tie(g, n.a, n.c);
         // With a present exactly one member is present; with a absent the sum is 0, which the
         // ties demand anyway. The cardinality is therefore the constant 1.
         g.constraint(g.boolean(kind::kEq, {presenceSum(g, {n.b, n.c}), g.presence(n.a)}));
       },
       "alternative( @a, [ @b @c ], 1 )"},
      {"ties and sum == 2 presence(a)",
       [](Graph& g, Nodes& n) {
         tie(g, n.a, n.b), tie(g, n.a, n.c);
         // The factor 2 on the presence becomes the cardinality: two members when a is present,
         // none when it is absent. The sum stands on the right of the equality here and on the
         // left in the case before, so both orders are covered.
         const PNode twice = g.integer(kind::kProduct, {g.presence(n.a)}, 2.0);
         g.constraint(g.boolean(kind::kEq, {twice, presenceSum(g, {n.b, n.c})}));
       },
       "alternative( @a, [ @b @c ], 2 )"},
      {"ties and a lone sum >= 1",
       [](Graph& g, Nodes& n) {
         tie(g, n.a, n.b), tie(g, n.a, n.c);
         // This bound does not mention the master. The lower end 1 comes from the constraint and
         // the upper end 2 from the number of members.
         g.constraint(g.boolean(kind::kGeq, {presenceSum(g, {n.b, n.c}), g.constant(1)}));
       },
       "alternative( @a, [ @b @c ], 1..2 )"},
      {"ties and the sum read by a product",
       [](Graph& g, Nodes& n) {
         tie(g, n.a, n.b), tie(g, n.a, n.c);
         n.extra = presenceSum(g, {n.b, n.c});
         // 3 * sum <= 6 holds for any count of two members, yet the product still needs a value
         // for the sum. The node therefore keeps the sum itself as its cardinality, printed as @s.
         g.constraint(g.boolean(kind::kLeq, {g.integer(kind::kProduct, {n.extra}, 3.0), g.constant(6)}));
       },
       "alternative( @a, [ @b @c ], @s )"},
      {"ties and a sum over part of the members",
       [](Graph& g, Nodes& n) {
         tie(g, n.a, n.b), tie(g, n.a, n.c);
         // The sum covers b but not c, so it does not count the members of this node. The
         // synchronisation is still formed, without a cardinality.
         g.constraint(g.boolean(kind::kEq, {presenceSum(g, {n.b}), g.presence(n.a)}));
       },
       "synchro( @a, [ @b @c ] )"},
      {"ties and sum == presence of another interval",
       [](Graph& g, Nodes& n) {
         tie(g, n.a, n.b), tie(g, n.a, n.c);
         n.extra = presenceSum(g, {n.b, n.c});
         // The extra interval is not the master, so the equality gives no fixed cardinality. The
         // sum remains as the count, to be compared with that other presence.
         g.constraint(g.boolean(kind::kEq, {n.extra, g.presence(g.interval())}));
       },
       "alternative( @a, [ @b @c ], @s )"},
      {"ties and a sum with a constant part == presence(a)",
       [](Graph& g, Nodes& n) {
         tie(g, n.a, n.b), tie(g, n.a, n.c);
         const PNode s = presenceSum(g, {n.b, n.c});
         // With the constant part the sum reads 1 + presence(b) + presence(c), which no longer
         // counts members. Taken as a cardinality of 1 it would demand one present member, whereas
         // the equality with a 0/1 presence leaves room for none.
         g.dag.setValue(s.index, 1.0);
         g.constraint(g.boolean(kind::kEq, {s, g.presence(n.a)}));
       },
       "synchro( @a, [ @b @c ] )"},
      // Declined.
      {"presences implied neither way", [](Graph& g, Nodes& n) { tie(g, n.a, n.b, false); }, nullptr},
      {"condition on a only",
       [](Graph& g, Nodes& n) {
         g.constraint(g.boolean(kind::kLeq, {g.presence(n.b), g.presence(n.a)}));
         // The equality is reached with a present and b absent, so the condition is weaker than
         // "both present" and the pair is no synchronisation.
         g.constraint(g.boolean(kind::kIf, {g.presence(n.a), g.boolean(kind::kIntervalEq, {n.a, n.b}), g.constant(1)}));
       },
       nullptr},
      {"tie not required",
       [](Graph& g, Nodes& n) {
         g.constraint(g.boolean(kind::kLeq, {g.presence(n.b), g.presence(n.a)}));
         const PNode both = g.boolean(kind::kAnd, {g.presence(n.a), g.presence(n.b)});
         const PNode r = g.boolean(kind::kIf, {both, g.boolean(kind::kIntervalEq, {n.a, n.b}), g.constant(1)});
         // r is 0 or 1, so r <= 1 holds whatever r is. The conditional equality is thus read by a
         // constraint but not required, and condensing it would add a restriction the model does
         // not have.
         g.constraint(g.boolean(kind::kLeq, {r, g.constant(1)}));
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    Nodes n;
    n.a = g.interval();
    n.b = g.interval();
    n.c = g.interval();
    // The test on the start of the name decides whether the hull exists. A case that uses n.h must
    // have a name beginning with "hull", or h stays empty.
    if (std::string(c.name).rfind("hull", 0) == 0) n.h = g.node(kind::kHull, subvalue::kInt, {n.b, n.c});
    c.build(g, n);
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    const std::vector<const CPNodeOptItvSynchroCt*> nodes = synchroNodes(condenser);
    // For a declined form an empty list is the whole expectation. The checks below index nodes[0]
    // and would have nothing to read.
    if (c.text == nullptr) {
      EXPECT_TRUE(nodes.empty());
      continue;
    }
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->kind(), 7);
    // The condenser also keeps its synchronisation nodes in a list of their own, which has to
    // agree in size with what is found in cpNodes.
    EXPECT_EQ(condenser.synchroNodes.size(), synchroNodes(condenser).size());
    // An index is read only for a name that occurs in the text, so the empty h of a tie case does
    // no harm. For @s the node a fills in when the case names no sum.
    const std::string expected = withIndices(
        c.text, {{"@a", n.a}, {"@b", n.b}, {"@c", n.c}, {"@h", n.h}, {"@s", n.extra.isEmpty() ? n.a : n.extra}});
    EXPECT_EQ(nodes[0]->toString(condenser), expected);
  }
}

// The equality a node absorbs is one of its defined nodes, as is a sum
// bound; the sum itself leaves the translation.
TEST(SSynchronisationsTest, DefinedNodesAndCondensedSums) {
  Graph g;
  const PNode a = g.interval();
  const PNode b = g.interval();
  const PNode c = g.interval();
  const PNode t1 = tie(g, a, b);
  const PNode t2 = tie(g, a, c);
  const PNode sum = presenceSum(g, {b, c});
  const PNode bound = g.constraint(g.boolean(kind::kEq, {sum, g.presence(a)}));
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  const auto nodes = synchroNodes(condenser);
  ASSERT_EQ(nodes.size(), 1u);
  // The vector comparison also fixes the order: the ties as their members were added, then the
  // constraint that bounds the sum.
  EXPECT_EQ(nodes[0]->defined, (std::vector<PNode>{t1, t2, bound}));
  EXPECT_EQ(nodes[0]->master, a);
  EXPECT_EQ(nodes[0]->members, (std::vector<PNode>{b, c}));
  // Both ends are 1 because the sum equals presence(a), as in the table above.
  EXPECT_EQ(nodes[0]->cardinality.lo, 1);
  EXPECT_EQ(nodes[0]->cardinality.hi, 1);
  // a comes from interval(), not presentInterval(), so it may be absent and the flag must be
  // clear.
  EXPECT_EQ(nodes[0]->flags & CPNodeOptItvSynchroCt::kMasterPresent, 0);
  // Nothing but the absorbed bound reads the sum, so no engine object is needed for it. The bound
  // and the tie are defined by the node and are not condensed; BuiltConstraints below asks the
  // translator for such a tie.
  EXPECT_TRUE(condenser.isCondensed(sum));
  EXPECT_FALSE(condenser.isCondensed(bound));
  EXPECT_FALSE(condenser.isCondensed(t1));
}

// b tied to the masters m1 and m2 (m1 the lower index) and a sum on b: the
// sum goes to m1 whichever tie is written first.
TEST(SSynchronisationsTest, TheLowestMasterWinsWhateverTheOrder) {
  for (const bool m2First : {false, true}) {
    SCOPED_TRACE(m2First ? "m2 tied first" : "m1 tied first");
    Graph g;
    const PNode m1 = g.interval();
    const PNode m2 = g.interval();
    const PNode b = g.interval();
    if (m2First) {
      tie(g, m2, b);
      tie(g, m1, b);
    } else {
      tie(g, m1, b);
      tie(g, m2, b);
    }
    // Both nodes have the single member b, so the sum matches the member set of either one. That
    // makes the choice between the masters visible.
    g.constraint(g.boolean(kind::kGeq, {presenceSum(g, {b}), g.constant(1)}));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    const auto nodes = synchroNodes(condenser);
    ASSERT_EQ(nodes.size(), 2u);
    for (const CPNodeOptItvSynchroCt* n : nodes) {
      // Exactly the node of m1 may carry the cardinality. Giving it to both would state the bound
      // twice, and following the order of the ties would make the result depend on how the model
      // is written.
      EXPECT_EQ(n->hasCardinality(), n->master == m1) << n->toString(condenser);
    }
  }
}

// The engine objects: a synchronisation, a hull, a single-choice and a
// counted alternative, and the count of present members.
TEST(SSynchronisationsTest, BuiltConstraints) {
  {
    SCOPED_TRACE("synchro");
    Graph g;
    const PNode a = g.interval();
    const PNode b = g.interval();
    const PNode c = g.interval();
    const PNode t = tie(g, a, b);
    tie(g, a, c);
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    std::unique_ptr<SModel> model = std::make_unique<SModel>();
    // The translator fills the model through the reference to the unique_ptr and works from the
    // condenser's nodes, so run() has to come first and the condenser must outlive it.
    SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
    ASSERT_TRUE(translator.succeeded);
    ASSERT_EQ(model->synchronizes.size(), 1u);
    EXPECT_EQ(model->synchronizes[0]->members.size(), 2u);
    EXPECT_EQ(model->alternatives.size(), 0u);
    // An absorbed tie holds by the constraint built for its node. Whoever reads it as an
    // expression gets an integer variable fixed to 1.
    auto* one = dynamic_cast<SIntegerVar*>(translator.engineObjectOf(t));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->getMin(), 1);
    EXPECT_EQ(one->getMax(), 1);
    // The way from a model node to its engine variable has two steps: the condenser maps the node
    // to its interval variable, and the translator maps that to the engine object.
    SIntervalVar* ea = translator.intervalVarOf(condenser.intervalVarOf(VarKey(a)));
    SIntervalVar* eb = translator.intervalVarOf(condenser.intervalVarOf(VarKey(b)));
    model->close();
    ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
    // One change on each side shows both directions: the presence of b must reach the master, and
    // the start 3 of the master must reach b.
    eb->setPresent();
    ea->setStartRange(3, 3);
    model->propagate();
    EXPECT_TRUE(ea->isPresent());
    EXPECT_EQ(eb->domain.startMin, 3);
    EXPECT_EQ(eb->domain.startMax, 3);
  }
  {
    SCOPED_TRACE("single-choice alternative over a hull");
    Graph g;
    const PNode b = g.interval();
    const PNode c = g.interval();
    const PNode h = g.node(kind::kHull, subvalue::kInt, {b, c});
    h.setFailable(false);
    const PNode a = g.presentInterval();
    g.constraint(g.boolean(kind::kIntervalEq, {h, a}));
    g.constraint(g.boolean(kind::kLeq, {presenceSum(g, {b, c}), g.constant(1)}));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    std::unique_ptr<SModel> model = std::make_unique<SModel>();
    SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
    ASSERT_TRUE(translator.succeeded);
    ASSERT_EQ(model->alternatives.size(), 1u);
    // The single choice has class code 7; the counted alternative in the next block has 8.
    EXPECT_EQ(model->alternatives[0]->classCode(), 7);
    auto* hv = dynamic_cast<SIntervalVar*>(translator.engineObjectOf(h));
    ASSERT_NE(hv, nullptr);
    SIntervalVar* eb = translator.intervalVarOf(condenser.intervalVarOf(VarKey(b)));
    SIntervalVar* ec = translator.intervalVarOf(condenser.intervalVarOf(VarKey(c)));
    model->close();
    ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
    // With at most one member allowed, a present b rules out c, and the hull of a present member
    // is present.
    eb->setPresent();
    model->propagate();
    EXPECT_TRUE(hv->isPresent());
    EXPECT_TRUE(ec->isAbsent());
  }
  {
    SCOPED_TRACE("counted alternative and its count");
    Graph g;
    const PNode a = g.interval();
    const PNode b = g.interval();
    const PNode c = g.interval();
    const PNode d = g.interval();
    tie(g, a, b), tie(g, a, c), tie(g, a, d);
    const PNode sum = presenceSum(g, {b, c, d});
    // The product keeps the sum alive as a count, as in the table above, so the alternative has to
    // maintain a variable for it.
    g.constraint(g.boolean(kind::kLeq, {g.integer(kind::kProduct, {sum}, 3.0), g.constant(6)}));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    std::unique_ptr<SModel> model = std::make_unique<SModel>();
    SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
    ASSERT_TRUE(translator.succeeded);
    ASSERT_EQ(model->alternatives.size(), 1u);
    EXPECT_EQ(model->alternatives[0]->classCode(), 8);
    auto* k = dynamic_cast<SIntegerVar*>(translator.engineObjectOf(sum));
    ASSERT_NE(k, nullptr);
    SIntervalVar* ea = translator.intervalVarOf(condenser.intervalVarOf(VarKey(a)));
    model->close();
    ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
    // The count ranges over 0..3, one for each of the three members. The limit of 2 that follows
    // from 3 * sum <= 6 is not part of what is expected here.
    EXPECT_EQ(k->getMin(), 0);
    EXPECT_EQ(k->getMax(), 3);
    // An absent master makes b, c and d absent through the presence inequalities, so the count
    // must drop to 0.
    ea->setAbsent();
    model->propagate();
    EXPECT_EQ(k->getMin(), 0);
    EXPECT_EQ(k->getMax(), 0);
  }
}

// sum(pb, pc) == presence(a): with both members absent the master is
// absent; with the master present, one member absent makes the other present.
TEST(SSynchronisationsTest, TheBuiltAlternativeFollowsTheMasterPresence) {
  for (const bool bothAbsent : {true, false}) {
    SCOPED_TRACE(bothAbsent ? "both members absent" : "master present, b absent");
    Graph g;
    const PNode a = g.interval();
    const PNode b = g.interval();
    const PNode c = g.interval();
    tie(g, a, b), tie(g, a, c);
    g.constraint(g.boolean(kind::kEq, {presenceSum(g, {b, c}), g.presence(a)}));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    std::unique_ptr<SModel> model = std::make_unique<SModel>();
    SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
    ASSERT_TRUE(translator.succeeded);
    ASSERT_EQ(model->alternatives.size(), 1u);
    SIntervalVar* ea = translator.intervalVarOf(condenser.intervalVarOf(VarKey(a)));
    SIntervalVar* eb = translator.intervalVarOf(condenser.intervalVarOf(VarKey(b)));
    SIntervalVar* ec = translator.intervalVarOf(condenser.intervalVarOf(VarKey(c)));
    model->close();
    ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
    // Neither presence may be decided before the test acts, or the checks after propagation would
    // prove nothing.
    EXPECT_FALSE(ea->isPresent());
    EXPECT_FALSE(ea->isAbsent());
    // First case: 0 + 0 == presence(a) makes a absent. Second case: presence(a) is 1 and b
    // contributes 0, so c has to be the one present member.
    if (bothAbsent) {
      eb->setAbsent();
      ec->setAbsent();
    } else {
      ea->setPresent();
      eb->setAbsent();
    }
    model->propagate();
    EXPECT_EQ(model->conflict, nullptr);
    if (bothAbsent) {
      EXPECT_TRUE(ea->isAbsent());
    } else {
      EXPECT_TRUE(ec->isPresent());
    }
  }
}

// Synchronised or counted members may all be absent while the master is
// present; the count is then 0.
TEST(SSynchronisationsTest, EveryMemberMayBeAbsentUnderAPresentMaster) {
  for (const bool counted : {false, true}) {
  for (const bool masterFirst : {true, false}) {
    SCOPED_TRACE(std::string(counted ? "counted, " : "synchronised, ") +
                 (masterFirst ? "master placed first" : "members absent first"));
    Graph g;
    const PNode a = g.presentInterval();
    const PNode b = g.interval();
    const PNode c = g.interval();
    tie(g, a, b), tie(g, a, c);
    PNode sum;
    if (counted) {
      sum = presenceSum(g, {b, c});
      // Reading the sum through a product gives the node a variable count instead of a fixed
      // cardinality. A count of 0 under the present master therefore stays possible.
      g.constraint(g.boolean(kind::kLeq, {g.integer(kind::kProduct, {sum}, 3.0), g.constant(6)}));
    }
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    std::unique_ptr<SModel> model = std::make_unique<SModel>();
    SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
    ASSERT_TRUE(translator.succeeded);
    // The synchronised form goes to one list and the counted form to the other, so the total is 1
    // in both runs.
    ASSERT_EQ(model->synchronizes.size() + model->alternatives.size(), 1u);
    auto* k = counted ? dynamic_cast<SIntegerVar*>(translator.engineObjectOf(sum)) : nullptr;
    SIntervalVar* ea = translator.intervalVarOf(condenser.intervalVarOf(VarKey(a)));
    SIntervalVar* eb = translator.intervalVarOf(condenser.intervalVarOf(VarKey(b)));
    SIntervalVar* ec = translator.intervalVarOf(condenser.intervalVarOf(VarKey(c)));
    model->close();
    ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
    // With the master first, its times are fixed at 2 and 4 and propagated while b and c may still
    // be present. In the other order the constraint meets absent members on its first propagation
    // after closing.
    if (masterFirst) {
      ea->setStartRange(2, 2);
      ea->setEndRange(4, 4);
      model->propagate();
    }
    eb->setAbsent();
    ec->setAbsent();
    model->propagate();
    EXPECT_EQ(model->conflict, nullptr);
    EXPECT_TRUE(ea->isPresent());
    if (counted) {
      ASSERT_NE(k, nullptr);
      EXPECT_EQ(k->getMin(), 0);
      EXPECT_EQ(k->getMax(), 0);
    }
  }
  }
}

// hull(b, c) with no member present: the members and the hull are absent.
TEST(SSynchronisationsTest, AHullWithoutPresentMembersIsAbsent) {
  Graph g;
  const PNode b = g.interval();
  const PNode c = g.interval();
  const PNode h = g.node(kind::kHull, subvalue::kInt, {b, c});
  h.setFailable(false);
  const PNode a = g.interval();
  g.constraint(g.boolean(kind::kIntervalEq, {h, a}));
  // An empty count gives the cardinality 0, printed as the last field of the alternative.
  g.constraint(g.boolean(kind::kEq, {presenceSum(g, {b, c}), g.constant(0)}));
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  const auto nodes = synchroNodes(condenser);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0]->toString(condenser),
            "alternative( #" + std::to_string(h.index) + ", [ #" + std::to_string(b.index) + " #" +
                std::to_string(c.index) + " ], 0 )");
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
  ASSERT_TRUE(translator.succeeded);
  auto* hv = dynamic_cast<SIntervalVar*>(translator.engineObjectOf(h));
  ASSERT_NE(hv, nullptr);
  SIntervalVar* eb = translator.intervalVarOf(condenser.intervalVarOf(VarKey(b)));
  SIntervalVar* ec = translator.intervalVarOf(condenser.intervalVarOf(VarKey(c)));
  model->close();
  ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
  // No presence is set and propagate() is not called, so the three absences must already follow
  // from building and closing the model.
  EXPECT_TRUE(hv->isAbsent());
  EXPECT_TRUE(eb->isAbsent());
  EXPECT_TRUE(ec->isAbsent());
}

}  // namespace ssynchronisations_test
}  // namespace vorlan
