// The interval equality recogniser: interval_eq(A, B), or two of start,
// end and length equated, outright between intervals that are never absent
// or under a condition equivalent to both being present, gives one node
// defining the root; other conditions and single attribute equalities give
// none; the built node makes the intervals coincide.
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
#include "scheduling/condenser/SIntervalEqualities.h"
#include "scheduling/engine/SIntervalVar.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace sinterval_equalities_test {

using Graph = condenser_test::LiteralGraph;
using VarKey = SCondenser::VarKey;

// Picks the interval equality nodes out of everything the condenser produced. The pointers are
// borrowed from the condenser and are valid only while it lives.
std::vector<const CPNodeIntervalEqCt*> equalities(const SCondenser& c) {
  std::vector<const CPNodeIntervalEqCt*> nodes;
  for (const auto& n : c.cpNodes) {
    if (const auto* e = dynamic_cast<const CPNodeIntervalEqCt*>(n.get())) nodes.push_back(e);
  }
  return nodes;
}

// Builds k(a) == k(b) for one attribute k, such as start(a) == start(b). The order of the
// arguments is kept in the graph, which the reversed pair case relies on.
PNode attributeEq(Graph& g, NodeKind k, PNode a, PNode b) {
  return g.boolean(kind::kEq, {g.integer(k, {a}), g.integer(k, {b})});
}

TEST(SIntervalEqualitiesTest, FormsAndDeclinedVariants) {
  struct Case {
    const char* name;
    bool present;  // the two intervals are never absent
    std::function<PNode(Graph&, PNode, PNode)> root;
    bool node;
  };
  // This is the condition equivalent to both intervals being present, used by the two conditional
  // forms that are accepted.
  const auto both = [](Graph& g, PNode a, PNode b) { return g.boolean(kind::kAnd, {g.presence(a), g.presence(b)}); };
  const Case cases[] = {
      {"interval_eq of present intervals", true,
       [](Graph& g, PNode a, PNode b) { return g.boolean(kind::kIntervalEq, {a, b}); }, true},
      {"interval_eq of optional intervals", false,
       [](Graph& g, PNode a, PNode b) { return g.boolean(kind::kIntervalEq, {a, b}); }, false},
      {"start and end equated", true,
       [](Graph& g, PNode a, PNode b) {
         // Equal starts and equal ends also fix equal lengths, so two different attributes amount
         // to a full equality.
         return g.boolean(kind::kAnd, {attributeEq(g, kind::kStart, a, b), attributeEq(g, kind::kEnd, a, b)});
       },
       true},
      {"start and length equated, reversed pair", true,
       [](Graph& g, PNode a, PNode b) {
         // The second equality names b first, yet the node must still come out as a == b, as the
         // checks on first and second require.
         return g.boolean(kind::kAnd, {attributeEq(g, kind::kLength, a, b), attributeEq(g, kind::kStart, b, a)});
       },
       true},
      {"start equated twice", true,
       [](Graph& g, PNode a, PNode b) {
         // Two equalities on the same attribute say no more than one: the ends may still differ,
         // so no node is made.
         return g.boolean(kind::kAnd, {attributeEq(g, kind::kStart, a, b), attributeEq(g, kind::kStart, a, b)});
       },
       false},
      {"if both present", false,
       [both](Graph& g, PNode a, PNode b) {
         // The else branch is the constant 1, so the constraint holds by itself when either
         // interval is absent.
         return g.boolean(kind::kIf, {both(g, a, b), g.boolean(kind::kIntervalEq, {a, b}), g.constant(1)});
       },
       true},
      {"or(not both present, eq)", false,
       [both](Graph& g, PNode a, PNode b) {
         // Says the same as the conditional form: either one interval is missing or the two are
         // equal.
         return g.boolean(kind::kOr, {g.notOf(both(g, a, b)), g.boolean(kind::kIntervalEq, {a, b})});
       },
       true},
      {"if a present only", false,
       [](Graph& g, PNode a, PNode b) {
         // The presence of a does not imply that of b, so the condition is weaker than both being
         // present and the form is declined.
         return g.boolean(kind::kIf, {g.presence(a), g.boolean(kind::kIntervalEq, {a, b}), g.constant(1)});
       },
       false},
  };
  for (const Case& c : cases) {
    // Every case gets its own graph and condenser, so nodes from one case cannot be counted in the
    // next.
    Graph g;
    const PNode a = c.present ? g.presentInterval() : g.interval();
    const PNode b = c.present ? g.presentInterval() : g.interval();
    const PNode root = g.constraint(c.root(g, a, b));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run()) << c.name;
    const auto nodes = equalities(condenser);
    // The root is not marked as condensed even when a node is found; the node lists it as defined
    // instead.
    EXPECT_FALSE(condenser.isCondensed(root)) << c.name;
    if (!c.node) {
      EXPECT_TRUE(nodes.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(nodes.size(), 1u) << c.name;
    EXPECT_EQ(nodes[0]->kind(), 6);
    EXPECT_EQ(nodes[0]->defined, (std::vector<PNode>{root})) << c.name;
    // The text uses graph node indices, while first and second below are the condenser's variable
    // numbers.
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
  root.setFailable(false);
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
  ASSERT_TRUE(translator.succeeded);
  // The root is translated explicitly, and the second part of the result is what the test takes as
  // success.
  ASSERT_TRUE(translator.translateNode(root).second);
  SIntervalVar* ea = translator.intervalVarOf(condenser.intervalVarOf(VarKey(a)));
  SIntervalVar* eb = translator.intervalVarOf(condenser.intervalVarOf(VarKey(b)));
  model->close();
  // Closing the model must not already find it inconsistent, otherwise the ranges read below would
  // mean nothing.
  ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
  // Interval a is fixed to start 3 and end 7, while b is not touched directly. After propagation b
  // must have the same fixed start and end, which it can only get through the built equality.
  ea->setStartRange(3, 3);
  ea->setEndRange(7, 7);
  model->propagate();
  EXPECT_EQ(eb->domain.startMin, 3);
  EXPECT_EQ(eb->domain.startMax, 3);
  EXPECT_EQ(eb->domain.endMin, 7);
  EXPECT_EQ(eb->domain.endMax, 7);
}

}  // namespace sinterval_equalities_test
}  // namespace vorlan
