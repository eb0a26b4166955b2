/*
 * Runs VariableTypeSimplifier on small graphs and checks which decisions change type. The boolean
 * argument picks the direction: false turns integers bounded by exactly [0, 1] into booleans, true
 * turns booleans into integers. The first test puts a single decision in a fresh graph per case,
 * while the second mixes decisions with expressions and records the change notices through a
 * listener.
 */
#include "presolve/actions/simplifiers/VariableTypeSimplifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/graph/NodeListener.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace variable_type_simplifier_test {

using rewrite_test::Builder;

// Records the type changes the graph reports.
struct TypeChanges final : NodeListener {
  std::vector<std::string> seen;
  void added(PNode) override {}
  void removed(PNode) override {}
  void typeChanged(PNode node, NodeKind former, SubValueType) override {
    // The text is taken during the notice, so the expected "-> #1 integer" also requires that the
    // node already has its new type when listeners are called.
    seen.push_back(std::string(kernelKindName(former)) + " -> " + node.refText());
  }
  void replaced(PNode, PNode) override {}
  void renumbered(const std::vector<std::uint32_t>&) override {}
};

TEST(VariableTypeSimplifierTest, DecisionsTakeTheTypeOfTheMode) {
  using namespace kind;
  struct Case {
    const char* name;
    bool boolToInt;
    NodeKind k;
    double lo, hi;
    NodeKind expected;
  };
  // Only the exact interval [0, 1] makes an integer boolean: [1, 1] and [0, 0] lie inside it and
  // still stay integers. In the other direction the bounds do not matter, so a boolean fixed to 1
  // becomes an integer with bounds [1, 1].
  const Case cases[] = {
      {"integer [0, 1] to boolean", false, kInteger, 0, 1, kBoolean},
      {"integer [0, 2] stays", false, kInteger, 0, 2, kInteger},
      {"integer [1, 1] stays", false, kInteger, 1, 1, kInteger},
      {"integer [0, 0] stays", false, kInteger, 0, 0, kInteger},
      {"boolean stays boolean", false, kBoolean, 0, 1, kBoolean},
      {"boolean to integer", true, kBoolean, 0, 1, kInteger},
      {"boolean fixed to 1 to integer", true, kBoolean, 1, 1, kInteger},
      {"integer [0, 1] stays integer", true, kInteger, 0, 1, kInteger},
      {"float [0, 1] stays", false, kFloat, 0, 1, kFloat},
  };
  for (const Case& c : cases) {
    PDag dag;
    Builder b(dag);
    const PNode x = b.decision("x", c.k, c.lo, c.hi);
    VariableTypeSimplifier(dag, c.boolToInt).run();
    EXPECT_EQ(x.type(), c.expected) << c.name;
    const SubValueType s =
        c.expected == kBoolean ? subvalue::kBool : (c.expected == kFloat ? subvalue::kFloat : subvalue::kInt);
    EXPECT_EQ(x.subValueType(), s) << c.name;
    EXPECT_EQ(x.getBounds(), (DoubleInterval{c.lo, c.hi})) << c.name;
    // The decision is the first in its graph, and a change of type must leave its index as it was.
    EXPECT_EQ(x.modelIndex(), 0u) << c.name;
    dag.checkInvariants();
  }
}

// Expressions of boolean or integer value are left alone in both modes;
// the listeners hear of each decision whose type changes.
TEST(VariableTypeSimplifierTest, OnlyDecisionsChangeAndListenersHearOfIt) {
  using namespace kind;
  for (const bool boolToInt : {false, true}) {
    PDag dag;
    Builder b(dag);
    const PNode x = b.integer("x", 0, 1);
    const PNode y = b.boolean("y");
    // The second integer, fixed to [0, 0], is converted in neither mode, so it must add no entry
    // to the listener.
    const PNode sum = b.op(kSum, subvalue::kInt, {x, b.integer("z", 0, 0)});
    const PNode cmp = b.op(kLeq, subvalue::kBool, {sum, y});
    TypeChanges listener;
    dag.addListener(&listener);
    VariableTypeSimplifier(dag, boolToInt).run();
    // The graph was given the address of a local that is destroyed before the graph is, so the
    // listener is taken out first.
    dag.removeListener(&listener);
    EXPECT_EQ(sum.type(), kSum);
    EXPECT_EQ(sum.subValueType(), subvalue::kInt);
    EXPECT_EQ(cmp.type(), kLeq);
    EXPECT_EQ(cmp.subValueType(), subvalue::kBool);
    EXPECT_EQ(listener.seen, boolToInt ? std::vector<std::string>{"boolean -> #1 integer"}
                                       : std::vector<std::string>{"integer -> #0 boolean"});
  }
}

}  // namespace variable_type_simplifier_test
}  // namespace vorlan
