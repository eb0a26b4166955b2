// The piecewise value recogniser: a piecewise-linear function of an
// interval's start, end or length, guarded by the interval's presence or by
// a membership, gives one node defining the guard; conditions that do not
// say "present", memberships beyond the collection and other factors give
// none; equal functions share one table entry; the built value follows the
// interval, and a function that cannot fail keeps the attribute within its
// breakpoints.
#include "scheduling/condenser/cumulative/SPiecewiseValues.h"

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
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace spiecewise_values_test {

using Graph = condenser_test::LiteralGraph;
using VarKey = SCondenser::VarKey;

// Keeps only the piecewise nodes, in the condenser's order. The pointers belong to the condenser
// and end with it.
std::vector<const CPNodePiecewiseExpr*> piecewiseNodes(const SCondenser& c) {
  std::vector<const CPNodePiecewiseExpr*> nodes;
  for (const auto& n : c.cpNodes) {
    if (const auto* e = dynamic_cast<const CPNodePiecewiseExpr*>(n.get())) nodes.push_back(e);
  }
  return nodes;
}

// A constant cannot fail, so the flag is cleared explicitly.
PNode floatConstant(Graph& g, double v) {
  const PNode c = g.dag.addNode(kind::kConstant, subvalue::kFloat);
  g.dag.setValue(c.index, v);
  c.setFailable(false);
  return c;
}

// Makes a new node on each call, even for equal values. The sharing test relies on this: its two
// functions have equal contents but separate arrays.
PNode floatArray(Graph& g, const std::vector<double>& values) {
  const PNode a = g.dag.addNode(kind::kConstArray, subvalue::kFloat);
  for (const double v : values) a.addCoefficient(v);
  a.setFailable(false);
  return a;
}

// piecewise((0, 10, 20), (0, 100, 0), attribute(i)); the attribute and the
// function failable as asked (the attribute of an optional interval is).
PNode peakOf(Graph& g, NodeKind attribute, PNode i, bool failable = true) {
  // The function rises from 0 at 0 to 100 at 10 and falls back to 0 at 20. At 15, halfway down, it
  // is 50.
  const PNode a = g.integer(attribute, {i});
  a.setFailable(failable);
  const PNode w = g.node(kind::kPiecewise, subvalue::kFloat, {floatArray(g, {0, 10, 20}), floatArray(g, {0, 100, 0}), a});
  w.setFailable(failable);
  return w;
}

// The constant is the node's own value: for a product it is the factor, 1.0 in the accepted cases
// and 2.0 in a declined one. The node is marked as never failing even when an operand may fail,
// since the guard covers the absent case.
PNode floatNode(Graph& g, NodeKind k, const std::vector<PNode>& operands, double constant) {
  const PNode n = g.node(k, subvalue::kFloat, operands);
  g.dag.setValue(n.index, constant);
  n.setFailable(false);
  return n;
}

// The operands offered to every case. A case may leave some unused, but j and s are there for
// conditions that do not speak of i directly.
struct Intervals {
  PNode i;
  PNode j;
  PNode s;  // a set over 0..4
};

// Builds one guarded function per case and compares the condenser's node with the expected
// attribute, absent value and interval copy, or expects no node.
TEST(SPiecewiseValuesTest, FormsAndDeclinedVariants) {
  struct Case {
    const char* name;
    std::function<PNode(Graph&, const Intervals&)> root;
    // When false no node may appear, and the three fields after it are not read.
    bool node;
    // As the cases show, 0 is the start, 1 the end and 2 the length.
    std::int32_t attribute;
    double absent;
    std::int32_t element;  // -1: the interval itself, else its copy for S holding the element
  };
  const auto iif = [](Graph& g, PNode c, PNode a, PNode b) { return floatNode(g, kind::kIf, {c, a, b}, 0.0); };
  const Case cases[] = {
      {"iif(presence(I), piecewise(xs, ys, end(I)), 0.0)",
       [iif](Graph& g, const Intervals& x) {
         return iif(g, g.presence(x.i), peakOf(g, kind::kEnd, x.i), floatConstant(g, 0.0));
       },
       true, 1, 0.0, -1},
      {"presence(I) * piecewise(xs, ys, start(I))",
       [](Graph& g, const Intervals& x) {
         // Presence is 0 or 1, so the product is the function when the interval is present and 0
         // when it is absent. This is why the absent value is 0.0 although no constant is written.
         return floatNode(g, kind::kProduct, {g.presence(x.i), peakOf(g, kind::kStart, x.i)}, 1.0);
       },
       true, 0, 0.0, -1},
      {"piecewise(xs, ys, start(I)) * presence(I)",
       [](Graph& g, const Intervals& x) {
         // The same product with its operands exchanged: the presence must be found in either
         // position.
         return floatNode(g, kind::kProduct, {peakOf(g, kind::kStart, x.i), g.presence(x.i)}, 1.0);
       },
       true, 0, 0.0, -1},
      {"iif(not(contains(S, 3)), -5.0, piecewise(xs, ys, length(I)))",
       [iif](Graph& g, const Intervals& x) {
         // The guard is a membership, so the node refers to the copy of the interval for element 3
         // of S. The negation makes -5.0, the second operand, the absent value.
         return iif(g, g.notOf(g.contains(x.s, 3)), floatConstant(g, -5.0), peakOf(g, kind::kLength, x.i));
       },
       true, 2, -5.0, 3},
      // Declined.
      {"contains(S, -1)",
       [iif](Graph& g, const Intervals& x) {
         // Just below the smallest element, 0, so no copy of the interval exists for it.
         return iif(g, g.contains(x.s, -1), peakOf(g, kind::kEnd, x.i), floatConstant(g, 0.0));
       },
       false, 0, 0, -1},
      {"contains(S, 5), 5 the universe size",
       [iif](Graph& g, const Intervals& x) {
         // The set has five elements, 0 to 4, which makes 5 the first one past the end.
         return iif(g, g.contains(x.s, 5), peakOf(g, kind::kEnd, x.i), floatConstant(g, 0.0));
       },
       false, 0, 0, -1},
      {"condition on another interval",
       [iif](Graph& g, const Intervals& x) {
         return iif(g, g.presence(x.j), peakOf(g, kind::kEnd, x.i), floatConstant(g, 0.0));
       },
       false, 0, 0, -1},
      {"product with factor 2",
       [](Graph& g, const Intervals& x) {
         // With factor 2 the value would be twice the function, which the node's function and
         // absent value do not express. The same product with factor 1 is accepted above.
         return floatNode(g, kind::kProduct, {g.presence(x.i), peakOf(g, kind::kStart, x.i)}, 2.0);
       },
       false, 0, 0, -1},
      {"a variable default",
       [iif](Graph& g, const Intervals& x) {
         // The default is a float decision, so the node would have no fixed absent value to hold.
         return iif(g, g.presence(x.i), peakOf(g, kind::kEnd, x.i), g.dag.addNode(kind::kFloat, subvalue::kFloat));
       },
       false, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    Intervals x;
    x.i = g.interval();
    x.j = g.interval();
    x.s = g.collection(kind::kSet, 5);
    const PNode root = c.root(g, x);
    g.constraint(g.boolean(kind::kDoubleLeq, {root, floatConstant(g, 100.0)}));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    const auto nodes = piecewiseNodes(condenser);
    if (!c.node) {
      EXPECT_TRUE(nodes.empty());
      continue;
    }
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->kind(), 15);
    EXPECT_EQ(nodes[0]->toString(condenser), "piecewise");
    EXPECT_EQ(nodes[0]->defined, (std::vector<PNode>{root}));
    EXPECT_EQ(nodes[0]->read, (std::vector<PNode>{x.i}));
    // A membership case looks up the interval together with the set and the element, so a node
    // tied to the plain interval would fail the comparison.
    const VarKey key = c.element < 0 ? VarKey(x.i) : VarKey(x.i, x.s, c.element);
    EXPECT_EQ(nodes[0]->interval, condenser.intervalVarOf(key));
    EXPECT_EQ(nodes[0]->attribute, c.attribute);
    EXPECT_EQ(nodes[0]->absentValue, c.absent);
    // The function was built as failable, because the interval is optional, and the node has to
    // carry that over.
    EXPECT_EQ(nodes[0]->failable, 1);
    EXPECT_FALSE(condenser.isCondensed(root));
    ASSERT_EQ(condenser.piecewiseTables().entries().size(), 1u);
    EXPECT_EQ(condenser.piecewiseTables().entries()[nodes[0]->function].abscissas, (std::vector<double>{0, 10, 20}));
  }
}

TEST(SPiecewiseValuesTest, EqualFunctionsShareOneTableEntry) {
  Graph g;
  const PNode i = g.interval();
  const PNode j = g.interval();
  // The two reads differ in interval, attribute and absent value and agree only in their
  // breakpoints, which is all the table entry may depend on.
  const PNode a = floatNode(g, kind::kIf, {g.presence(i), peakOf(g, kind::kStart, i), floatConstant(g, 0.0)}, 0.0);
  const PNode b = floatNode(g, kind::kIf, {g.presence(j), peakOf(g, kind::kEnd, j), floatConstant(g, 1.0)}, 0.0);
  g.constraint(g.boolean(kind::kDoubleLeq, {a, b}));
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  const auto nodes = piecewiseNodes(condenser);
  // Sharing concerns the table only: there are still two nodes, one for each conditional.
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0]->function, nodes[1]->function);
  EXPECT_EQ(condenser.piecewiseTables().entries().size(), 1u);
}

// The built value: the function at the interval's end when it is present,
// the absent value when it is absent; a function that cannot fail (over an
// interval that is never absent) keeps the end within [0, 20], a failable
// one leaves it as it was.
TEST(SPiecewiseValuesTest, TheBuiltValueFollowsThePresence) {
  for (const bool failable : {false, true}) {
    for (const bool present : {true, false}) {
      // The function that never fails is built over an interval that is always present, so the
      // absent run does not exist for it. Three combinations remain.
      if (!failable && !present) continue;
      SCOPED_TRACE(std::string(failable ? "failable" : "never fails") + (present ? ", present" : ", absent"));
      Graph g;
      const PNode i = failable ? g.interval() : g.presentInterval();
      const PNode w = peakOf(g, kind::kEnd, i, failable);
      const PNode root = floatNode(g, kind::kIf, {g.presence(i), w, floatConstant(g, -7.0)}, 0.0);
      SCondenser condenser(g.dag, {});
      ASSERT_TRUE(condenser.run());
      ASSERT_EQ(piecewiseNodes(condenser).size(), 1u);
      std::unique_ptr<SModel> model = std::make_unique<SModel>();
      SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
      ASSERT_TRUE(translator.translateNode(root).second);
      auto* e = dynamic_cast<SFloatVar*>(translator.engineObjectOf(root));
      ASSERT_NE(e, nullptr);
      SIntervalVar* engineI = translator.intervalVarOf(condenser.intervalVarOf(VarKey(i)));
      ASSERT_NE(engineI, nullptr);
      // Checked before any placement is set, so a limit of 20 on the end can come only from
      // building the expression.
      if (failable) {
        EXPECT_GT(engineI->domain.endMax, 20);
      } else {
        // The outer breakpoints are 0 and 20, and the end must lie between them for the function
        // to have a value.
        EXPECT_EQ(engineI->domain.endMin, 0);
        EXPECT_EQ(engineI->domain.endMax, 20);
      }
      model->close();
      ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
      if (present) {
        // Starting at 0 and ending at 15 keeps the end within the breakpoints, so the same
        // placement suits both the failable and the never failing function.
        engineI->setPresent();
        engineI->setStartRange(0, 0);
        engineI->setEndRange(15, 15);
      } else {
        engineI->setAbsent();
      }
      model->propagate();
      ASSERT_EQ(model->conflict, nullptr);
      // At 15 the value is 100 - 100 * (15 - 10) / (20 - 10) = 50. Both expected numbers are exact
      // in floating point, so the bounds can be compared without a tolerance.
      const double expected = present ? 50.0 : -7.0;
      EXPECT_EQ(e->getMin(), expected);
      EXPECT_EQ(e->getMax(), expected);
    }
  }
}

}  // namespace spiecewise_values_test
}  // namespace vorlan
