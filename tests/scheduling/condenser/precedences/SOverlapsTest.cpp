// The overlap recogniser: count(interval_intersection(A, B)) over two
// intervals or an interval and a constant range gives one node (the window
// read from either side); two constant ranges give none; the built node
// computes the length of the common part, 0 when an interval is absent.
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
#include "scheduling/condenser/precedences/SOverlaps.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace soverlaps_test {

using Graph = condenser_test::LiteralGraph;
using VarKey = SCondenser::VarKey;

// Builds a range node from two end nodes, which may be constants or decisions; the recogniser
// treats these two kinds of range differently.
PNode range(Graph& g, PNode a, PNode b) { return g.node(kind::kRange, subvalue::kInt, {a, b}); }

// Returns the count, not the intersection below it, so the root that the tests check as condensed
// and defined is the length itself.
PNode overlap(Graph& g, PNode a, PNode b) {
  const PNode i = g.node(kind::kIntervalIntersection, subvalue::kInt, {a, b});
  return g.node(kind::kCount, subvalue::kInt, {i});
}

// Gives null both when there is no overlap node and when there is more than one, so a non-null
// result means exactly one. The pointer stays owned by the condenser.
const CPNodeOverlapExpr* onlyOverlap(const SCondenser& c) {
  const CPNodeOverlapExpr* found = nullptr;
  for (const auto& n : c.cpNodes) {
    if (const auto* o = dynamic_cast<const CPNodeOverlapExpr*>(n.get())) {
      if (found != nullptr) return nullptr;
      found = o;
    }
  }
  return found;
}

TEST(SOverlapsTest, FormsAndDeclinedVariants) {
  struct Case {
    const char* name;
    // Builds the root over the decisions x and y.
    std::function<PNode(Graph&, PNode, PNode)> root;
    // Stands for two expectations at once: an overlap node exists, and the root is condensed.
    bool node;
    bool window;  // the node reads x and a window
    // Compared only when window is set. The reversed range 20 to 10 is empty and is expected as
    // start 1 and end -1, not with its written ends.
    std::int64_t start, end;
  };
  const Case cases[] = {
      {"two intervals", [](Graph& g, PNode x, PNode y) { return overlap(g, x, y); }, true, false, 1, -1},
      {"interval and window",
       [](Graph& g, PNode x, PNode) { return overlap(g, x, range(g, g.constant(10), g.constant(20))); }, true, true,
       10, 20},
      {"window and interval",
       [](Graph& g, PNode x, PNode) { return overlap(g, range(g, g.constant(10), g.constant(20)), x); }, true, true,
       10, 20},
      {"reversed window",
       [](Graph& g, PNode x, PNode) { return overlap(g, x, range(g, g.constant(20), g.constant(10))); }, true, true, 1,
       -1},
      {"two windows",
       [](Graph& g, PNode, PNode) {
         // Neither operand is an interval or has an open end, so the common part is a constant,
         // here from 3 to 5, and there is no decision for a node to read.
         return overlap(g, range(g, g.constant(0), g.constant(5)), range(g, g.constant(3), g.constant(9)));
       },
       false, false, 0, 0},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode x = g.interval();
    // Both intervals are made in each case, even where the root uses only x or neither of them.
    const PNode y = g.interval();
    const PNode root = c.root(g, x, y);
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run()) << c.name;
    const CPNodeOverlapExpr* n = onlyOverlap(condenser);
    EXPECT_EQ(condenser.isCondensed(root), c.node) << c.name;
    if (!c.node) {
      EXPECT_EQ(n, nullptr) << c.name;
      // Declined cases stop here, because the checks below dereference the node.
      continue;
    }
    ASSERT_NE(n, nullptr) << c.name;
    EXPECT_EQ(n->kind(), 14);
    EXPECT_EQ(n->toString(condenser), "overlap");
    // The overlap computes a value, so the count root is listed as defined by the node.
    EXPECT_EQ(n->defined, (std::vector<PNode>{root}));
    // The interval is first in both written orders of interval and window; the window never takes
    // this place.
    EXPECT_EQ(n->first, condenser.intervalVarOf(VarKey(x))) << c.name;
    if (c.window) {
      // kWindow stands in second in place of an interval variable and says that the window's
      // bounds hold the other operand.
      EXPECT_EQ(n->second, CPNodeOverlapExpr::kWindow) << c.name;
      EXPECT_EQ(n->windowStart, c.start) << c.name;
      EXPECT_EQ(n->windowEnd, c.end) << c.name;
      // The window's ends are constants, so x is the only decision read.
      EXPECT_EQ(n->read, (std::vector<PNode>{x}));
    } else {
      EXPECT_EQ(n->second, condenser.intervalVarOf(VarKey(y))) << c.name;
      EXPECT_EQ(n->read, (std::vector<PNode>{x, y}));
    }
  }
}

// A range whose ends are not fixed is an interval of its own.
TEST(SOverlapsTest, AnOpenRangeIsAnInterval) {
  Graph g;
  const PNode x = g.interval();
  const PNode a = g.dag.addNode(kind::kInteger, subvalue::kInt);
  // The start may be anything from 0 to 4, so the range cannot be reduced to a constant window
  // even though its end is fixed at 9.
  a.setBounds({0, 4});
  const PNode r = range(g, a, g.constant(9));
  const PNode root = overlap(g, x, r);
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  const CPNodeOverlapExpr* n = onlyOverlap(condenser);
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(condenser.isCondensed(root));
  EXPECT_TRUE(condenser.hasIntervalVar(VarKey(r)));
  // The second operand must be the variable created for the range itself, not kWindow.
  EXPECT_EQ(n->second, condenser.findIntervalVar(VarKey(r)));
}

// Built: with x = [0, 5) and y = [3, 9) both present, the count is 2.
TEST(SOverlapsTest, TheBuiltOverlapIsTheCommonLength) {
  Graph g;
  // Both intervals are present from the start, so no absent case can add 0 to the possible counts.
  const PNode x = g.presentInterval();
  const PNode y = g.presentInterval();
  const PNode root = overlap(g, x, y);
  root.setFailable(false);
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  for (std::uint32_t i = 0; i < g.dag.nodeCount(); ++i) g.dag.setRestrictionMarks(i, 0);
  SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
  ASSERT_TRUE(translator.succeeded);
  // The root is translated explicitly before its integer variable is asked for; both results are
  // checked, because the count is dereferenced at the end.
  ASSERT_TRUE(translator.translateNode(root).second);
  auto* count = dynamic_cast<SIntegerVar*>(translator.integerVarOf(root));
  ASSERT_NE(count, nullptr);
  SIntervalVar* ex = translator.intervalVarOf(condenser.intervalVarOf(VarKey(x)));
  SIntervalVar* ey = translator.intervalVarOf(condenser.intervalVarOf(VarKey(y)));
  model->close();
  ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
  // Fixing all four ends leaves one possible length: the later start is 3 and the earlier end is
  // 5, so the common part is 5 - 3 = 2.
  ex->setStartRange(0, 0);
  ex->setEndRange(5, 5);
  ey->setStartRange(3, 3);
  ey->setEndRange(9, 9);
  model->propagate();
  // Checking the minimum and the maximum shows that the count is fixed at 2, not merely that it
  // allows 2.
  EXPECT_EQ(count->getMin(), 2);
  EXPECT_EQ(count->getMax(), 2);
}

// Built over optional intervals: the count of an intersection with an
// absent interval is 0, present, for two intervals and for a window.
TEST(SOverlapsTest, TheBuiltOverlapOfAnAbsentIntervalIsZero) {
  for (const bool window : {false, true}) {
    for (const bool xAbsent : {true, false}) {
      SCOPED_TRACE(std::string(window ? "window" : "two intervals") + (xAbsent ? ", x absent" : ", y absent"));
      // A window overlap has no y operand, so y absent has no meaning there. Three of the four
      // combinations run.
      if (window && !xAbsent) continue;
      Graph g;
      const PNode x = g.interval();
      const PNode y = g.interval();
      const PNode root = window ? overlap(g, x, range(g, g.constant(2), g.constant(8))) : overlap(g, x, y);
      root.setFailable(false);
      SCondenser condenser(g.dag, {});
      ASSERT_TRUE(condenser.run());
      ASSERT_NE(onlyOverlap(condenser), nullptr);
      std::unique_ptr<SModel> model = std::make_unique<SModel>();
      for (std::uint32_t i = 0; i < g.dag.nodeCount(); ++i) g.dag.setRestrictionMarks(i, 0);
      SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
      ASSERT_TRUE(translator.succeeded);
      ASSERT_TRUE(translator.translateNode(root).second);
      auto* count = dynamic_cast<SIntegerVar*>(translator.integerVarOf(root));
      ASSERT_NE(count, nullptr);
      SIntervalVar* ex = translator.intervalVarOf(condenser.intervalVarOf(VarKey(x)));
      model->close();
      ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
      if (xAbsent) {
        // Passes if the call reports success or if x is absent afterwards, so a false result for
        // an interval that is already absent does no harm.
        ASSERT_TRUE(ex->setAbsent() || ex->isAbsent());
        // In the window case y is not part of the overlap, so no engine variable is looked up for
        // it.
        if (!window) {
          SIntervalVar* ey = translator.intervalVarOf(condenser.intervalVarOf(VarKey(y)));
          // y is made present and fixed to [3, 9), so a count of 0 can come only from the absence
          // of x.
          ey->setPresent();
          ey->setStartRange(3, 3);
          ey->setEndRange(9, 9);
        }
      } else {
        SIntervalVar* ey = translator.intervalVarOf(condenser.intervalVarOf(VarKey(y)));
        ey->setAbsent();
        // The mirrored case: x is present and fixed to [0, 5), and only y is missing.
        ex->setPresent();
        ex->setStartRange(0, 0);
        ex->setEndRange(5, 5);
      }
      model->propagate();
      // An absent operand is an ordinary state and must not make the model inconsistent.
      EXPECT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
      // The count does not become absent along with its operand; it stays present and has the
      // value 0.
      EXPECT_TRUE(count->isPresent());
      EXPECT_EQ(count->getMin(), 0);
      EXPECT_EQ(count->getMax(), 0);
    }
  }
}

}  // namespace soverlaps_test
}  // namespace vorlan
