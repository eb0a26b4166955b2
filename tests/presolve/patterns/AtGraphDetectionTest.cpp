/*
 * Checks which relations of a small hand-built PDag the detection turns into an AtGraph, by
 * comparing trace lines, nodes, arcs and bounds with expected values. A test fills a Graph, wraps
 * its dag in a FailabilityContext and calls detect, which runs detectAtGraph under a recording
 * trace handler; the result is then read from context.atGraph(). The trace names nodes by their
 * number in the dag, so the order in which a test creates its nodes is part of what it expects.
 */
#include "presolve/bounds/FailabilityContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace at_graph_detection_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class TextHandler final : public TraceHandler {
public:
  // Appends exactly length characters, so a line that arrives in several pieces is joined up. The
  // parameter hides the member of the same name, hence this->.
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

// The trace lines without their channel tag ("<pp...> ").
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each turn cuts out one line and moves start past its '\n'. After "<pp...> a\n" start is 10,
  // the size of the text; a last line without '\n' would leave start short of it. An empty text
  // passes with start at 0.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.rfind("<pp...> ", 0), 0u) << line;
    lines.push_back(line.substr(8));
  }
  EXPECT_EQ(start, text.size()) << "unfinished line";
  return lines;
}

// Runs the detection with channel "pp" at `verbosity` and returns the lines.
std::vector<std::string> detect(FailabilityContext& context, std::int32_t verbosity) {
  // Destruction runs in reverse order: installed goes first, then trace, then the handler that
  // trace points to. Declaring them in another order would leave a pointer to a dead object.
  TextHandler handler;
  TraceContext trace;
  trace.channel(TraceChannel::Preprocessing) = {verbosity, &handler};
  ScopedTraceContext installed(&trace);
  context.detectAtGraph();
  return linesOf(handler.text);
}

struct Graph {
  PDag dag;

  PNode integer(double lo, double hi) {
    const PNode n = dag.addNode(kind::kInteger, subvalue::kInt);
    n.setBounds({lo, hi});
    return n;
  }
  // The value is the constant part of the operation: kSum with operand y and value 1 is y + 1,
  // kMax with operand z and value 2 is max(2, z).
  PNode node(NodeKind type, SubValueType sub, std::initializer_list<PNode> operands, double value = 0) {
    const PNode n = dag.addNode(type, sub);
    for (PNode o : operands) n.addOperand(o);
    dag.setValue(n.index, value);
    return n;
  }
  PNode constraint(NodeKind type, PNode a, PNode b) {
    const PNode n = node(type, subvalue::kBool, {a, b});
    dag.addConstraint(n);
    return n;
  }
  // The array gets its number before its constants, so arrayOf({4, 5, 6}) on an empty dag makes
  // the array #0 and the constants #1 to #3.
  PNode arrayOf(std::initializer_list<std::int64_t> values) {
    const PNode n = dag.addNode(kind::kArray, subvalue::kInt);
    for (std::int64_t v : values) n.addOperand(dag.addIntConstant(v));
    return n;
  }
};

TEST(AtGraphDetectionTest, WithoutAtExpressionOnlyTheFastFailureIsWritten) {
  struct Case {
    std::int32_t verbosity;
    std::vector<std::string> lines;
  };
  // The failure line needs level 4: nothing is written at 3, and 7 adds no further line.
  const Case cases[] = {{3, {}}, {4, {"Fast detection for AtGraph failed."}}, {7, {"Fast detection for AtGraph failed."}}};
  for (const Case& c : cases) {
    Graph g;
    const PNode x = g.integer(0, 10);
    const PNode y = g.integer(0, 10);
    g.constraint(kind::kLeq, x, y);  // a relation, but no array access
    FailabilityContext context(g.dag);
    EXPECT_EQ(detect(context, c.verbosity), c.lines) << c.verbosity;
    // Giving up early still commits the graph, so it can be read as an empty one.
    EXPECT_TRUE(context.atGraph().isCommitted());
    EXPECT_EQ(context.atGraph().nodeCount(), 0u);
    EXPECT_EQ(context.atGraph().arcCount(), 0u);
  }
}

TEST(AtGraphDetectionTest, RelationsAwayFromTheAccessesLeaveTheGraphEmpty) {
  Graph g;
  const PNode array = g.arrayOf({4, 5, 6});
  const PNode index = g.integer(0, 2);
  g.node(kind::kAt, subvalue::kInt, {array, index});
  const PNode w = g.integer(0, 10);
  const PNode v = g.integer(0, 10);
  g.constraint(kind::kLeq, w, v);
  const PNode other = g.arrayOf({1, 2});
  g.node(kind::kCount, subvalue::kInt, {other}).setBounds({2, 2});  // count(other) == SIZE(other), unrelated
  FailabilityContext context(g.dag);
  const std::vector<std::string> lines = detect(context, 7);
  // Numbers follow creation: array #0 with #1 to #3, index #4, the access #5, w #6, v #7, their
  // relation #8, other #9 with #10 and #11, count #12. Both relations are collected, but neither
  // touches array or index, so nothing follows the second heading.
  const std::vector<std::string> expected = {"Detection for AtGraph before filtering:",
                                             "#6 integer(  ) <= #7 integer(  )",
                                             "#12 count( #9 array ) == SIZE(#9 array( #10 constant, #11 constant ))",
                                             "Detection for AtGraph after filtering:"};
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(context.atGraph().isCommitted());
  EXPECT_EQ(context.atGraph().nodeCount(), 0u);
  EXPECT_EQ(context.atGraph().arcCount(), 0u);

  // A second context over the same dag: level 4 leaves out the list before filtering and keeps the
  // heading after it.
  FailabilityContext quieter(g.dag);
  EXPECT_EQ(detect(quieter, 4), std::vector<std::string>{"Detection for AtGraph after filtering:"});
}

// x = y + 1 (through s = sum(y) + 1 and eq(x, s)) and y <= z with only z,
// the index, and the array seeded: the equalities are met before y joins,
// x follows y through the link. w <= v stays out.
struct ChainGraph : Graph {
  // Members are initialised in declaration order, after the dag of the base. That order gives the
  // numbers in the expected trace: z #4, y #6, x #7, s #8, count #14. Moving or inserting a member
  // shifts them.
  PNode array = arrayOf({4, 5, 6});
  PNode z = integer(0, 2);
  PNode at = node(kind::kAt, subvalue::kInt, {array, z});
  PNode y = integer(0, 10);
  PNode x = integer(0, 10);
  PNode s = node(kind::kSum, subvalue::kInt, {y}, 1);
  PNode xEqS = constraint(kind::kEq, x, s);
  PNode yLeqZ = constraint(kind::kLeq, y, z);
  PNode w = integer(0, 10);
  PNode v = integer(0, 10);
  PNode wLeqV = constraint(kind::kLeq, w, v);
  PNode count = node(kind::kCount, subvalue::kInt, {array});
  PNode countTwo = node(kind::kCount, subvalue::kInt, {array, z});
  PNode other = arrayOf({1, 2});
  PNode otherCount = node(kind::kCount, subvalue::kInt, {other});

  ChainGraph() {
    count.setBounds({2, 5});
    countTwo.setBounds({7, 9});  // would empty the array's size were it read
    otherCount.setBounds({2, 2});
  }
};

TEST(AtGraphDetectionTest, KeepsTheRelationsConnectedToTheAccesses) {
  ChainGraph g;
  FailabilityContext context(g.dag);
  // Normalised: y <= z; y + 1 == s and x == s; count(array) == SIZE(array).
  const std::vector<std::string> expected = {
      "Detection for AtGraph after filtering:",
      "#6 integer(  ) <= #4 integer(  )",
      "#6 integer(  ) + 1 == #8 sum( 1, #6 integer ) [+1 relations]",
      "#14 count( #0 array ) == SIZE(#0 array( #1 constant, #2 constant, #3 constant ))",
      "AtGraph after close: 4 nodes and 3 arcs"};
  EXPECT_EQ(detect(context, 4), expected);

  const AtGraph& graph = context.atGraph();
  EXPECT_TRUE(graph.isCommitted());
  EXPECT_FALSE(graph.isInconsistent());
  ASSERT_EQ(graph.nodeCount(), 4u);
  const std::uint32_t x = graph.graphNodeOf(g.x), y = graph.graphNodeOf(g.y), z = graph.graphNodeOf(g.z);
  const std::uint32_t array = graph.graphNodeOf(g.array);
  for (std::uint32_t n : {x, y, z, array}) EXPECT_NE(n, AtGraph::kNoGraphNode);
  // s stands for y + 1, count(array) for the array; the rest is unrelated.
  for (PNode p : {g.s, g.count, g.countTwo, g.w, g.v, g.other, g.otherCount, g.at})
    EXPECT_EQ(graph.graphNodeOf(p), AtGraph::kNoGraphNode) << p.index;

  // x = y + 1 both ways; y + 1 = s resolves to one node and adds nothing.
  ASSERT_EQ(graph.arcCount(), 3u);
  struct Arc {
    std::uint32_t from, to;
    double length;
  };
  // An arc from a to b with length L says b >= a + L. So x = y + 1 gives y -> x with 1 and x -> y
  // with -1, and y <= z gives y -> z with 0.
  for (const Arc& a : {Arc{x, y, -1}, Arc{y, x, 1}, Arc{y, z, 0}}) {
    const std::uint32_t arc = graph.arcBetween(a.from, a.to);
    ASSERT_NE(arc, AtGraph::kNoGraphNode) << a.from << " -> " << a.to;
    EXPECT_EQ(graph.arc(arc).length(), a.length) << a.from << " -> " << a.to;
  }
  // The array's size: 3 elements, within count(array)'s [2, 5]; the
  // two-operand count is not read.
  EXPECT_EQ(graph.node(array).lowerBound(), 3);
  EXPECT_EQ(graph.node(array).upperBound(), 3);
}

// count(list) <= z brings the count into the group and, through
// count(list) == SIZE(list), the list; the list's size is then its domain's
// [0, 10] narrowed by the count's own bounds.
TEST(AtGraphDetectionTest, CountBoundsNarrowTheSizeOfAReachedCollection) {
  Graph g;
  const PNode array = g.arrayOf({4, 5, 6});
  const PNode z = g.integer(0, 2);
  g.node(kind::kAt, subvalue::kInt, {array, z});
  const PNode list = addCollectionDecision(g.dag, kind::kList, 10);
  const PNode count = g.node(kind::kCount, subvalue::kInt, {list});
  count.setBounds({2, 4});
  g.constraint(kind::kLeq, count, z);
  FailabilityContext context(g.dag);
  (void)detect(context, 0);
  const AtGraph& graph = context.atGraph();
  EXPECT_EQ(graph.graphNodeOf(count), AtGraph::kNoGraphNode);  // stands for the list
  const std::uint32_t node = graph.graphNodeOf(list);
  ASSERT_NE(node, AtGraph::kNoGraphNode);
  EXPECT_EQ(graph.node(node).lowerBound(), 2);
  // The arc below says z >= size and z is at most 2, yet the upper bound stays 4: the arc is
  // recorded without narrowing the bounds of its end nodes.
  EXPECT_EQ(graph.node(node).upperBound(), 4);
  const std::uint32_t arc = graph.arcBetween(node, graph.graphNodeOf(z));
  ASSERT_NE(arc, AtGraph::kNoGraphNode);
  EXPECT_EQ(graph.arc(arc).length(), 0);
}

TEST(AtGraphDetectionTest, ANaNLowerBoundAddsNothing) {
  struct Case {
    double constant;
    double lower;
  };
  // max(2, z) is at least 2, so the constant becomes the lower bound of m. A NaN constant gives no
  // bound and the lower one stays at -infinity; a NaN stored there would fail the comparison,
  // since NaN equals nothing.
  for (const Case& c : {Case{2, 2}, Case{kNaN, -kInf}}) {
    Graph g;
    const PNode array = g.arrayOf({4, 5, 6});
    const PNode z = g.integer(0, 2);
    g.node(kind::kAt, subvalue::kInt, {array, z});
    const PNode m = g.node(kind::kMax, subvalue::kInt, {z}, c.constant);  // z <= m, m >= constant
    FailabilityContext context(g.dag);
    (void)detect(context, 0);
    const AtGraph& graph = context.atGraph();
    // m gets its node from z <= m, which holds whatever the constant is.
    ASSERT_NE(graph.graphNodeOf(m), AtGraph::kNoGraphNode) << c.constant;
    EXPECT_EQ(graph.node(graph.graphNodeOf(m)).lowerBound(), c.lower) << c.constant;
    EXPECT_EQ(graph.node(graph.graphNodeOf(m)).upperBound(), kInf) << c.constant;
  }
}

}  // namespace
}  // namespace vorlan
