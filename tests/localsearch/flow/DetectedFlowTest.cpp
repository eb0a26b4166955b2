/*
 * Checks a hand-written flow record against a four-node kernel: its text dump, the arc flows
 * derived from a solution, the test for a boolean in use, and the writing of flows back into the
 * decisions. The model and the record form a pair, because the record refers to decisions and sums
 * by their row position in the model. The tests that need values build a Dag on that kernel. Flows
 * are computed from the committed values, while writing back changes the tentative ones, so a
 * commit is needed before the sum can be read as a committed value.
 */
#include "localsearch/flow/DetectedFlow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace detected_flow_test {

using testing_engine::buildKernel;
using testing_engine::kInf;
using testing_engine::ModelRow;

constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;
// These indices are the row positions in smallModel, so reordering its rows means changing them
// too.
constexpr NodeIndex kX = 0;
constexpr NodeIndex kY = 1;
constexpr NodeIndex kB = 2;
constexpr NodeIndex kS = 3;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// x in [1, 20], y in [0, 10], a boolean b and s = x + y (minimised).
KernelDag smallModel() {
  const std::vector<ModelRow> rows = {
      {kind::kFloat, kFloat, 1, 20},
      {kind::kFloat, kFloat, 0, 10},
      {kind::kBoolean, kBool, 0, 1},
      {kind::kSum, kFloat, -kInf, kInf, {kX, kY}},
  };
  return buildKernel(rows, {{kS, 0}}, 0);
}

// Two nodes (s's node and the outside node). x carries offset 2 on two
// segments of 4 and 6, the second switched on by b; y one segment of 12;
// s - 1 flows out of s's node and so does s - y.
DetectedFlow smallFlow() {
  DetectedFlow f;
  f.demands = {7, -7};
  f.arcSource = {1, 1, 1, 0, 0};
  f.arcTarget = {0, 0, 0, 1, 1};
  f.arcCapacity = {4, 6, 12, 30, 25};
  f.arcCost = {2, 2, 3, 0, 0.5};
  // Each record holds a node, the offset taken off its value, and the arcs that share the rest, in
  // filling order.
  f.floats = {{static_cast<std::int32_t>(kX), 2, {0, 1}}, {static_cast<std::int32_t>(kY), 0, {2}}};
  // The second field of the first record is 0, which is also the index of x; the false after it is
  // what keeps a subtracted node out. The second record has true there and so stands for s - y.
  f.sums = {{static_cast<std::int32_t>(kS), 0, false, 1, {3}},
            {static_cast<std::int32_t>(kS), static_cast<std::int32_t>(kY), true, 0, {4}}};
  f.boolNodes = {static_cast<std::int32_t>(kB)};
  // Indexed like boolNodes: the boolean at position 0 controls arc 1, the second segment of x.
  f.boolArcs = {{1}};
  f.boolCost = {5};
  f.boolSumBools = {{}};
  f.hasArcCosts = true;
  f.hasBoolCosts = true;
  return f;
}

class TextHandler final : public TraceHandler {
public:
  // The parameter hides the member of the same name, hence the this->. Text is appended by length,
  // so it need not end in a null character.
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

// The trace lines without their channel tag.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // The tag takes the first eight characters; a line no longer than that is kept whole.
  for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 8 ? line.substr(8) : line);
  return lines;
}

TEST(DetectedFlowTest, DumpListsNodesThenRecordsWithTheirArcsAndBooleans) {
  // Booleans are printed by node index, so b shows as #2 although it is entry 0 of the record, and
  // its cost appears on the line of the arc it controls.
  EXPECT_EQ(smallFlow().toString(),
            "Nb nodes 2\n"
            "Nb arcs 5\n"
            "node (0) demand 7\n"
            "node (1) demand -7\n"
            "float #0 lb 2\n"
            "  (1) -> (0) cost 2 ub 4\n"
            "  (1) -> (0) cost 2 ub 6 bool #2 boolCost 5\n"
            "float #1 lb 0\n"
            "  (1) -> (0) cost 3 ub 12\n"
            "sum #3 lb 1\n"
            "  (0) -> (1) cost 0 ub 30\n"
            "sum #3 - #1 lb 0\n"
            "  (0) -> (1) cost 0.5 ub 25\n");
}

TEST(DetectedFlowTest, DumpOfAnEmptyRecordHasTheTwoCounts) {
  EXPECT_EQ(DetectedFlow{}.toString(), "Nb nodes 0\nNb arcs 0\n");
}

struct DagFlowCase {
  const char* name;
  double x;
  double y;
  bool representable;
  std::vector<double> flows;
};

TEST(DetectedFlowTest, DagFlowSpreadsClampedValuesOverSegmentsInOrder) {
  // The expected flows follow from the records alone; the demands play no part. For x = 9 and y =
  // 3, x - 2 = 7 fills 4 and then 3, y puts 3 on its segment, and s = 12 gives 11 and 9. With y =
  // 11, the clamped 10 is used both on y's arc and in s - y = 13 - 10 = 3, though s itself still
  // counts 11. With x = 13, the 11 to place exceeds 4 + 6, so there is no flow.
  const DagFlowCase cases[] = {
      {"both segments of x", 9, 3, true, {4, 3, 3, 11, 9}},
      {"x below its offset", 1.5, 0, true, {0, 0, 0, 0.5, 1.5}},
      {"segments of x exactly full", 12, 0, true, {4, 6, 0, 11, 12}},
      {"y above its bound is clamped", 2, 11, true, {0, 0, 10, 12, 3}},
      {"x beyond offset plus capacity", 13, 0, false, {}},
      {"x undefined", kNaN, 0, false, {}},
  };
  const KernelDag kernel = smallModel();
  const DetectedFlow flow = smallFlow();
  for (const DagFlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    Dag dag(kernel, nullptr, DagSettings{});
    dag.setScalarValue(kX, c.x);
    dag.setScalarValue(kY, c.y);
    dag.commit();
    // Starts with a stale entry, so the size check below also shows that the result replaces the
    // old content instead of being appended.
    std::vector<double> flows = {-1};
    ASSERT_EQ(flow.computeDagFlow(dag, flows), c.representable);
    if (!c.representable) continue;
    ASSERT_EQ(flows.size(), c.flows.size());
    for (std::size_t a = 0; a < flows.size(); ++a) EXPECT_NEAR(flows[a], c.flows[a], 1e-12) << "arc " << a;
  }
}

TEST(DetectedFlowTest, DagFlowReadsCommittedNotTentativeValues) {
  const KernelDag kernel = smallModel();
  Dag dag(kernel, nullptr, DagSettings{});
  dag.setScalarValue(kX, 5);
  dag.commit();
  // Left uncommitted on purpose: reading 12 would fill both segments with 4 and 6, while the
  // committed 5 gives 3 and 0.
  dag.setScalarValue(kX, 12);
  std::vector<double> flows;
  ASSERT_TRUE(smallFlow().computeDagFlow(dag, flows));
  EXPECT_EQ(flows, (std::vector<double>{3, 0, 0, 4, 5}));
}

struct UsedCase {
  std::int32_t state;
  double flowOnArc;
  bool used;
};

TEST(DetectedFlowTest, BooleanUseFollowsStateThenItsArcs) {
  // On and off decide alone, whatever the flow. A free boolean needs a flow above the tolerance,
  // and exactly 1e-6 is not enough.
  const UsedCase cases[] = {
      {kFlowBoolOn, 0, true},   {kFlowBoolOn, 5, true},     {kFlowBoolOff, 5, false},
      {kFlowBoolFree, 5, true}, {kFlowBoolFree, 1e-6, false}, {kFlowBoolFree, 0, false},
  };
  const DetectedFlow flow = smallFlow();
  for (const UsedCase& c : cases) {
    // The other arcs carry flow in each case, so a result of false shows that just the boolean's
    // own arc is looked at.
    const std::vector<double> flows = {3, c.flowOnArc, 7, 7, 7};
    const std::vector<std::int32_t> states = {c.state};
    EXPECT_EQ(flow.isBoolUsed(0, states, flows), c.used) << "state " << c.state << " flow " << c.flowOnArc;
  }
  DetectedFlow noArcs = smallFlow();
  noArcs.boolArcs = {{}};
  const std::vector<double> flows = {4, 6, 0, 0, 0};
  EXPECT_FALSE(noArcs.isBoolUsed(0, std::vector<std::int32_t>{kFlowBoolFree}, flows));
}

struct WriteBackCase {
  const char* name;
  std::vector<double> flows;
  std::int32_t state;
  double x;
  double y;
  double b;
};

TEST(DetectedFlowTest, WriteBackSetsClampedFloatsAndBooleansTentatively) {
  // x is its offset plus both segments, 2 + 4 + 6 = 12 in the first case, and y is cut to its
  // upper bound 10. The state affects b alone: with b off, x still takes the flow of the segment b
  // controls. Flow of 1e-6 counts towards x but leaves b at 0.
  const WriteBackCase cases[] = {
      {"free boolean carrying flow", {4, 6, 3, 0, 0}, kFlowBoolFree, 12, 3, 1},
      {"y beyond its bound", {1, 0, 12, 0, 0}, kFlowBoolFree, 3, 10, 0},
      {"free boolean at the tolerance", {4, 1e-6, 0, 0, 0}, kFlowBoolFree, 6 + 1e-6, 0, 0},
      {"boolean on without flow", {0, 0, 0, 0, 0}, kFlowBoolOn, 2, 0, 1},
      {"boolean off with flow", {4, 6, 0, 0, 0}, kFlowBoolOff, 12, 0, 0},
  };
  const KernelDag kernel = smallModel();
  const DetectedFlow flow = smallFlow();
  for (const WriteBackCase& c : cases) {
    SCOPED_TRACE(c.name);
    Dag dag(kernel, nullptr, DagSettings{});
    dag.setScalarValue(kX, 7);
    dag.commit();
    flow.writeBack(c.flows, std::vector<std::int32_t>{c.state}, dag);
    EXPECT_DOUBLE_EQ(dag.tValue(kX), c.x);
    EXPECT_DOUBLE_EQ(dag.tValue(kY), c.y);
    EXPECT_EQ(dag.tValue(kB), c.b);
    // Only decisions that changed are marked; b starts at 0.
    EXPECT_EQ(dag.isDirty(kB), c.b == 1);
    // 7 differs from each x expected above, so a write to the committed side would show here.
    EXPECT_EQ(dag.value(kX), 7);
    dag.commit();
    // The flows on the arcs of the sums are 0 in these cases, yet s comes out as x + y: it is
    // recomputed from the decisions, not written.
    EXPECT_DOUBLE_EQ(dag.value(kS), c.x + c.y);
  }
}

TEST(DetectedFlowTest, WriteBackTracesEveryValueAtVerbosityTen) {
  const KernelDag kernel = smallModel();
  const DetectedFlow flow = smallFlow();
  // The handler and the context are declared before the scope that points to them, so they outlive
  // it in each round.
  for (const std::int32_t verbosity : {9, 10}) {
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Ls) = {verbosity, &handler};
    ScopedTraceContext scope(&context);
    Dag dag(kernel, nullptr, DagSettings{});
    flow.writeBack(std::vector<double>{4, 6, 2.5, 0, 0}, std::vector<std::int32_t>{kFlowBoolFree}, dag);
    if (verbosity == 9) {
      EXPECT_EQ(handler.text, "");
    } else {
      EXPECT_EQ(linesOf(handler.text),
                (std::vector<std::string>{"set flow on #0 to 12", "set flow on #1 to 2.5", "set bool on #2 to 1"}));
    }
  }
}

}  // namespace detected_flow_test
}  // namespace vorlan
