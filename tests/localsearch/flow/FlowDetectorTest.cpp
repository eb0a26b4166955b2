/*
 * Builds small kernel models node by node and checks what flow the detector reads from them:
 * nodes, arcs, capacities, costs and booleans that open arcs. Each test fills a FlowModelBuilder,
 * turns it into a KernelDag and either calls detectFlow for the finished DetectedFlow or drives a
 * FlowDetector to look at its intermediate state. Node ids are positions in the order of creation,
 * so adding or moving a builder call shifts the ids that later expectations name. Expected
 * capacities are upper minus lower bound, because lower bounds are moved into offsets and node
 * demands.
 */
#include "localsearch/flow/FlowDetector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "localsearch/flow/DetectedFlow.h"
#include "localsearch/flow/FlowModels.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace flow_detector_test {

using namespace testing_flow;

// Collects the trace output in memory so that a test can compare it line by line.
class TextHandler final : public TraceHandler {
public:
  // Appends exactly length characters, so the buffer need not end in a null character; the
  // parameter hides the member, hence this->text.
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

// Cuts the first 8 characters, the prefix of a trace line, so expectations hold the message alone.
// A line of 8 characters or fewer is kept whole, which keeps an empty line as an empty entry. A
// final newline adds no entry of its own.
std::vector<std::string> traceLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 8 ? line.substr(8) : line);
  return lines;
}

// Two sources of capacity 5 and 4, two sinks of demand 3 and 4, the four
// arcs x_ij in [0, 10] each opened by a boolean y_ij (x_ij <= 6 y_ij), at
// most three arcs open; costs 2, 3, 4, 1 per unit and 5, 6, 7, 8 per open
// arc. The first sink is a sum with constraint bounds, the second a sum
// compared with a constant.
struct Transport {
  FlowModelBuilder b;
  NodeIndex x[4] = {};
  NodeIndex y[4] = {};
  NodeIndex supply[2] = {};
  NodeIndex demand[2] = {};
  NodeIndex objective = 0;

  // The order of creation fixes the ids seen in the expected dump: floats 0 to 3, booleans 4 to 7,
  // four product and comparison pairs 8 to 15, then the sums 16 to 19.
  explicit Transport(std::int32_t direction = 0) : direction_(direction) {
    for (NodeIndex& v : x) v = b.floatVar(0, 10);
    for (NodeIndex& v : y) v = b.boolVar();
    // The product is an argument, so it is appended before its comparison: x[0] gets product 8 and
    // comparison 9. The factor 6 is below the float's bound 10, which is why each float arc is
    // expected with capacity 6.
    for (int a = 0; a < 4; ++a) b.compare(kind::kDoubleLeq, x[a], b.product(y[a], 6, 0, 6));
    supply[0] = b.sum({x[0], x[1]}, -kInf, 5, true);
    supply[1] = b.sum({x[2], x[3]}, -kInf, 4, true);
    demand[0] = b.sum({x[0], x[2]}, 3, kInf, true);
    // Not a constraint itself: the range [0, 20] is only what two floats up to 10 can reach, and
    // the demand of 4 comes from the comparison on the next line.
    demand[1] = b.sum({x[1], x[3]}, 0, 20);
    b.compare(kind::kDoubleGeq, demand[1], b.constant(4));
    b.compare(kind::kLeq, b.sum({y[0], y[1], y[2], y[3]}, 0, 4, false, kIntType), b.constant(3));
    // Direction 1 maximises, so each coefficient is negated to keep the same optimum as direction
    // 0.
    const double sign = direction == 1 ? -1 : 1;
    objective = b.scalarSum({x[0], x[1], x[2], x[3], y[0], y[1], y[2], y[3]},
                            {2 * sign, 3 * sign, 4 * sign, 1 * sign, 5 * sign, 6 * sign, 7 * sign, 8 * sign});
  }
  KernelDag kernel() const { return b.build(objective, direction_); }

private:
  std::int32_t direction_;
};

// Covers the whole result on one model. The outside node's demand 7 balances the sinks' -3 and -4.
// A sink arc's capacity is the sum's range above its demand: 20 - 3 = 17 and 20 - 4 = 16, taken
// from the floats' declared bound 10 and not from the activation limit 6.
TEST(FlowDetectorTest, TransportWithFixedChargesAndCardinalityIsDetected) {
  const Transport t;
  const KernelDag kernel = t.kernel();
  const std::unique_ptr<DetectedFlow> flow = detectFlow(true, &kernel);
  ASSERT_NE(flow, nullptr);
  // Sinks are flipped: every arc runs sink -> source, the outside node (4)
  // feeds the sinks above their demand and takes the sources' outflow.
  EXPECT_EQ(flow->toString(),
            "Nb nodes 5\n"
            "Nb arcs 8\n"
            "node (0) demand 0\n"
            "node (1) demand 0\n"
            "node (2) demand -3\n"
            "node (3) demand -4\n"
            "node (4) demand 7\n"
            "float #0 lb 0\n"
            "  (2) -> (0) cost 2 ub 6 bool #4 boolCost 5\n"
            "float #1 lb 0\n"
            "  (3) -> (0) cost 3 ub 6 bool #5 boolCost 6\n"
            "float #2 lb 0\n"
            "  (2) -> (1) cost 4 ub 6 bool #6 boolCost 7\n"
            "float #3 lb 0\n"
            "  (3) -> (1) cost 1 ub 6 bool #7 boolCost 8\n"
            "sum #16 lb 0\n"
            "  (0) -> (4) cost 0 ub 5\n"
            "sum #17 lb 0\n"
            "  (1) -> (4) cost 0 ub 4\n"
            "sum #18 lb 3\n"
            "  (4) -> (2) cost 0 ub 17\n"
            "sum #19 lb 4\n"
            "  (4) -> (3) cost 0 ub 16\n");
  // boolNodes holds kernel node ids; the sets below hold positions instead, of arcs in boolArcs
  // and of booleans in sumBoolMembers.
  EXPECT_EQ(flow->boolNodes, (std::vector<std::int32_t>{4, 5, 6, 7}));
  EXPECT_EQ(flow->boolArcs, (std::vector<std::set<std::int32_t>>{{0}, {1}, {2}, {3}}));
  EXPECT_EQ(flow->sumBoolMembers, (std::vector<std::set<std::int32_t>>{{0, 1, 2, 3}}));
  EXPECT_EQ(flow->sumBoolCapacity, (std::vector<double>{3}));
  // The reverse of sumBoolMembers: for each boolean, the cardinality groups it belongs to. All
  // four are in group 0, whose capacity is 3.
  EXPECT_EQ(flow->boolSumBools, (std::vector<std::set<std::int32_t>>{{0}, {0}, {0}, {0}}));
  EXPECT_TRUE(flow->forcedTrue.empty());
  EXPECT_TRUE(flow->forcedFalse.empty());
  EXPECT_TRUE(flow->hasArcCosts);
  EXPECT_TRUE(flow->hasBoolCosts);
}

TEST(FlowDetectorTest, MaximisedObjectiveGivesTheSameCosts) {
  // Maximising the negated costs is minimising the costs.
  const Transport minimised;
  const Transport maximised(1);
  const KernelDag a = minimised.kernel();
  const KernelDag b = maximised.kernel();
  const std::unique_ptr<DetectedFlow> fa = detectFlow(true, &a);
  const std::unique_ptr<DetectedFlow> fb = detectFlow(true, &b);
  ASSERT_NE(fa, nullptr);
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(fa->arcCost, fb->arcCost);
  EXPECT_EQ(fa->boolCost, fb->boolCost);
  // Pins the actual values, since the two comparisons above would also pass if both results had
  // the wrong sign.
  EXPECT_EQ(fa->boolCost, (std::vector<double>{5, 6, 7, 8}));
}

// The same detection is traced at three verbosities: 1 prints nothing, 2 prints the summary line,
// 10 adds the dump of the flow.
TEST(FlowDetectorTest, ReportsCountsAndDumpOnTheTrace) {
  const Transport t;
  const KernelDag kernel = t.kernel();
  for (const std::int32_t verbosity : {1, 2, 10}) {
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Ls) = {verbosity, &handler};
    // Declared after the handler and the context, so it is destroyed before them and the installed
    // context does not outlive what it points to.
    ScopedTraceContext scope(&context);
    const std::unique_ptr<DetectedFlow> flow = detectFlow(true, &kernel);
    ASSERT_NE(flow, nullptr);
    const std::vector<std::string> lines = traceLines(handler.text);
    if (verbosity == 1) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_FALSE(lines.empty());
    // The 5 nodes are the 4 sums and the outside node; the 8 arcs are one for each float and one
    // for each sum.
    EXPECT_EQ(lines[0], "flow found on 4 floats, 4 sums, 5 nodes, 8 arcs, 4 bools, 1 sumBools");
    if (verbosity == 2) {
      EXPECT_EQ(lines.size(), 1u);
    } else {
      // The summary, then the 23 lines of the dump (2 counts, 5 nodes, 4 floats and 4 sums with
      // two lines each), then one last line whose text is not checked. The dump therefore fills
      // lines[1] to lines[23].
      ASSERT_EQ(lines.size(), 1u + 23u + 1u);
      EXPECT_EQ(lines[1], "Nb nodes 5");
      EXPECT_EQ(lines[23], "  (4) -> (3) cost 0 ub 16");
    }
  }
}

TEST(FlowDetectorTest, DetectionNeedsTheSwitchAndABooleanDecision) {
  FlowModelBuilder b;
  const NodeIndex x = b.floatVar(0, 10);
  const NodeIndex y = b.floatVar(0, 10);
  b.sum({x, y}, 5, 5, true);
  const KernelDag noBoolean = b.build(b.scalarSum({x, y}, {1, 2}));
  EXPECT_EQ(detectFlow(true, &noBoolean), nullptr);
  // build is const and leaves the rows in place, so the same builder can be extended and built
  // again. The added boolean appears in no sum or comparison; its presence alone makes the
  // detection go ahead.
  b.boolVar();
  const KernelDag withBoolean = b.build(b.scalarSum({x, y}, {1, 2}));
  EXPECT_EQ(detectFlow(false, &withBoolean), nullptr);
  EXPECT_EQ(detectFlow(true, nullptr), nullptr);
  // The sum is fixed at 5, so it gets no arc of its own: its value becomes demand 5 at its node
  // and -5 at the outside node.
  const std::unique_ptr<DetectedFlow> flow = detectFlow(true, &withBoolean);
  ASSERT_NE(flow, nullptr);
  // x + y = 5: both arcs leave the outside node into the sum's node.
  EXPECT_EQ(flow->toString(),
            "Nb nodes 2\n"
            "Nb arcs 2\n"
            "node (0) demand 5\n"
            "node (1) demand -5\n"
            "float #0 lb 0\n"
            "  (1) -> (0) cost 1 ub 10\n"
            "float #1 lb 0\n"
            "  (1) -> (0) cost 2 ub 10\n");
  EXPECT_FALSE(flow->hasBoolCosts);
}

// A model that is no flow: detection fails and says so at verbosity 9.
struct RefusedCase {
  const char* name;
  // Appends the case's nodes to the given builder.
  std::function<NodeIndex(FlowModelBuilder&)> build;  // returns the objective
};

TEST(FlowDetectorTest, ModelsThatAreNoFlowsAreRefused) {
  const RefusedCase cases[] = {
      {"a float in three sums of equal size",
       [](FlowModelBuilder& b) {
         const NodeIndex x = b.floatVar(0, 10);
         const NodeIndex u = b.floatVar(0, 10);
         const NodeIndex v = b.floatVar(0, 10);
         const NodeIndex w = b.floatVar(0, 10);
         b.sum({x, u}, 0, 8, true);
         b.sum({x, v}, 0, 8, true);
         // An arc has two ends, so a float can enter one sum's node and leave another's; a third
         // sum leaves no end for it.
         b.sum({x, w}, 0, 8, true);
         return b.sum({x, u, v, w});
       }},
      {"an odd cycle of same-sign pairs",
       [](FlowModelBuilder& b) {
         const NodeIndex x = b.floatVar(0, 10);
         const NodeIndex y = b.floatVar(0, 10);
         const NodeIndex z = b.floatVar(0, 10);
         b.sum({x, z}, 0, 8, true);
         b.sum({x, y}, 0, 8, true);
         // Two sums that share a float with the same sign need opposite orientations. Here each
         // pair of the three sums shares one, and three nodes cannot all differ with two
         // orientations.
         b.sum({y, z}, 0, 8, true);
         return b.sum({x, y, z});
       }},
      {"a boolean forced true and false",
       [](FlowModelBuilder& b) {
         const NodeIndex x = b.floatVar(10, 80);
         const NodeIndex y = b.boolVar();
         b.compare(kind::kLeq, x, b.product(y, 100, 0, 100));
         const NodeIndex z = b.floatVar(0, 3);
         // x is at least 10, so x <= 100 y forces y to 1, while z <= 3 and z >= 5 y force it to 0.
         b.compare(kind::kGeq, z, b.product(y, 5, 0, 5));
         return b.sum({x, z});
       }},
      {"a sum whose range is empty",
       [](FlowModelBuilder& b) {
         const NodeIndex x = b.floatVar(0, 10);
         const NodeIndex y = b.floatVar(0, 10);
         // x + y reaches 20 at most, below the lower bound 30.
         b.sum({x, y}, 30, 40, true);
         return b.sum({x, y});
       }},
      {"an equality outside a float's bounds",
       [](FlowModelBuilder& b) {
         const NodeIndex x = b.floatVar(0, 10);
         b.compare(kind::kEq, x, b.constant(12));
         return x;
       }},
      {"an activation with a zero factor on the flow",
       [](FlowModelBuilder& b) {
         const NodeIndex x = b.floatVar(0, 10);
         const NodeIndex y = b.boolVar();
         // 0 * x <= y holds whatever x is, and dividing by the factor to get a bound on x is
         // impossible; the expected outcome is a refusal.
         b.compare(kind::kLeq, b.product(x, 0, 0, 0), y);
         return x;
       }},
      {"an unbounded flow",
       [](FlowModelBuilder& b) {
         const NodeIndex x = b.floatVar(0, 10);
         const NodeIndex y = b.floatVar(0, kInf);
         // The equality would limit y to 5, yet the float's own infinite upper bound is enough for
         // a refusal.
         b.sum({x, y}, 5, 5, true);
         return b.sum({x, y});
       }},
      {"no float decision",
       [](FlowModelBuilder& b) {
         const NodeIndex y = b.boolVar();
         const NodeIndex z = b.boolVar();
         b.sum({y, z}, 0, 1, true, kIntType);
         return b.sum({y, z}, 0, 2, false, kIntType);
       }},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    FlowModelBuilder b;
    const NodeIndex objective = c.build(b);
    // Detection needs a boolean decision, so one is added to every case; otherwise a model without
    // booleans would be refused for that reason and not for the one under test.
    b.boolVar();
    const KernelDag kernel = b.build(objective);
    FlowDetector detector(kernel);
    // Runs before the handler is installed, so the text compared below comes from detectFlow
    // alone.
    EXPECT_FALSE(detector.detect());
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Ls) = {9, &handler};
    ScopedTraceContext scope(&context);
    EXPECT_EQ(detectFlow(true, &kernel), nullptr);
    EXPECT_EQ(traceLines(handler.text), std::vector<std::string>{"flow not found"});
  }
}

// Stops after scanNodes to look at the views. In the checked ones a sum equals sign * (variable +
// offset): -x + 2 is -(x - 2), and x + y + 3 is the node variable plus 3.
TEST(FlowDetectorTest, SumsBecomeNodesViewsOrNothing) {
  FlowModelBuilder b;
  const NodeIndex x = b.floatVar(0, 10);
  const NodeIndex y = b.floatVar(0, 10);
  const NodeIndex doubled = b.scalarSum({x, y}, {2, 1}, 0, 0, 30, true);
  const NodeIndex negated = b.scalarSum({x}, {-1}, 2, -kInf, kInf, true);
  const NodeIndex first = b.sum({x, y}, -kInf, 8, true);
  const NodeIndex shifted = b.scalarSum({x, y}, {1, 1}, 3, -kInf, 9, true);
  // Under a constraint, so at the feasibility level, but not a constraint.
  const NodeIndex ignored = b.compare(kind::kLeq, x, b.constant(3), false);
  b.scalarSum({ignored, y}, {1, 2}, 0, 0, 30, true);
  b.boolVar();
  const KernelDag kernel = b.build(b.sum({x, y}));
  // Checks the premise of the last expectation: the comparison must sit at the feasibility level,
  // otherwise x would keep its bound 10 for another reason.
  ASSERT_EQ(kernel.priority[ignored], 0u);
  FlowDetector detector(kernel);
  ASSERT_TRUE(detector.scanNodes());
  // A coefficient 2 makes no flow; the detection goes on without a view.
  EXPECT_EQ(detector.views().count(doubled), 0u);
  // -x + 2 is the negative view of x with offset -2.
  ASSERT_EQ(detector.views().count(negated), 1u);
  const FlowDetector::AffineView& n = detector.views().at(negated);
  EXPECT_EQ(n.variable, 0u);
  EXPECT_EQ(n.sign, -1);
  EXPECT_EQ(n.offset, -2);
  // x + y and x + y + 3 share one node; the second view is offset by 3 and
  // its bound caps the node variable at 6.
  ASSERT_EQ(detector.nodes().size(), 1u);
  EXPECT_EQ(detector.nodes()[0].node, first);
  const FlowDetector::AffineView& s = detector.views().at(shifted);
  EXPECT_EQ(s.variable, detector.nodes()[0].variable);
  EXPECT_EQ(s.sign, 1);
  EXPECT_EQ(s.offset, 3);
  // From v + 3 <= 9 follows v <= 6, tighter than the 8 given by the first sum; both bounds land on
  // the one shared variable.
  EXPECT_EQ(detector.variables()[s.variable].ub, 6);
  // The comparison is neither a constraint nor known true: x keeps 10.
  EXPECT_EQ(detector.variables()[0].ub, 10);
}

// The comparison with 5 fixes the node variable during scanNodes; eliminateFixed, which needs
// those bounds, then takes it out of its node and leaves its value as a constant. The node's
// balance x + y - s = 0 becomes x + y - 5 = 0, hence -5.
TEST(FlowDetectorTest, FixedSumIsEliminatedIntoItsNodeConstant) {
  FlowModelBuilder b;
  const NodeIndex x = b.floatVar(0, 10);
  const NodeIndex y = b.floatVar(0, 10);
  const NodeIndex s = b.sum({x, y});
  b.compare(kind::kEq, s, b.constant(5));
  b.boolVar();
  const KernelDag kernel = b.build(b.sum({x, y}));
  FlowDetector detector(kernel);
  ASSERT_TRUE(detector.scanNodes());
  ASSERT_EQ(detector.nodes().size(), 1u);
  const std::uint32_t f = detector.nodes()[0].variable;
  EXPECT_EQ(detector.variables()[f].lb, 5);
  EXPECT_EQ(detector.variables()[f].ub, 5);
  detector.eliminateFixed();
  EXPECT_TRUE(detector.membershipsOf(f).empty());
  EXPECT_EQ(detector.nodes()[0].ownConstant, -5);
}

// x has the same sign in both sums, but its arc must leave one node and enter the other, so one of
// the two is negated. The first node keeps its orientation and the second is flipped.
TEST(FlowDetectorTest, SameSignPairFlipsOneNode) {
  FlowModelBuilder b;
  const NodeIndex x = b.floatVar(0, 10);
  const NodeIndex u = b.floatVar(0, 10);
  const NodeIndex v = b.floatVar(0, 10);
  b.sum({x, u}, 0, 8, true);
  b.sum({x, v}, 0, 8, true);
  b.boolVar();
  const KernelDag kernel = b.build(b.sum({x, u, v}));
  FlowDetector detector(kernel);
  ASSERT_TRUE(detector.detect());
  ASSERT_EQ(detector.nodes().size(), 2u);
  EXPECT_FALSE(detector.isFlipped(0));
  EXPECT_TRUE(detector.isFlipped(1));
}

// A float x in [lb, ub] and a boolean linked by a comparison, x + w <= 100
// with w in [0, 5]; the expected forced sets and the arcs of x, w and the
// sum.
struct ActivationCase {
  const char* name;
  double lb;
  double ub;
  std::function<void(FlowModelBuilder&, NodeIndex x, NodeIndex y)> link;
  // Whether the model's only boolean is expected in the forced sets, where it has position 0.
  bool forcedTrue;
  bool forcedFalse;
  // In arc order: x, which takes two arcs when a threshold splits its range, then w, then the sum.
  std::vector<double> capacities;
  // For the one boolean, the arcs it opens; the set is empty once the boolean is forced.
  std::vector<std::set<std::int32_t>> boolArcs;
};

TEST(FlowDetectorTest, ActivationsGiveThresholdsBoundsAndForcedValues) {
  // In the first case x <= 100 y is weaker than x <= 80, so the arc keeps 80. In the second x is
  // at least 10, which forces y to 1; the arc spans 80 - 10 = 70 and the sum 85 - 10 = 75.
  const ActivationCase cases[] = {
      {"flow <= 100 open", 0, 80,
       [](FlowModelBuilder& b, NodeIndex x, NodeIndex y) { b.compare(kind::kLeq, x, b.product(y, 100, 0, 100)); },
       false, false, {80, 5, 85}, {{0}}},
      {"flow <= 100 open above a lower bound", 10, 80,
       [](FlowModelBuilder& b, NodeIndex x, NodeIndex y) { b.compare(kind::kLeq, x, b.product(y, 100, 0, 100)); },
       true, false, {70, 5, 75}, {{}}},
      {"flow >= 5 open below 5", 0, 3,
       [](FlowModelBuilder& b, NodeIndex x, NodeIndex y) {
         // x stays at 3 or below, so 5 y <= x leaves only y = 0; the bounds of x are unchanged.
         b.compare(kind::kDoubleGeq, x, b.product(y, 5, 0, 5));
       },
       false, true, {3, 5, 8}, {{}}},
      {"100 open >= flow - 20 opens above 20", 0, 80,
       [](FlowModelBuilder& b, NodeIndex x, NodeIndex y) {
         // 100 y >= x - 20 lets x reach 20 with y closed. The range [0, 80] is split into an arc
         // of 20 that is free to use and an arc of 60, at position 1, that y opens.
         b.compare(kind::kGeq, b.product(y, 100, 0, 100), b.scalarSum({x}, {1}, -20));
       },
       false, false, {20, 60, 5, 85}, {{1}}},
  };
  for (const ActivationCase& c : cases) {
    SCOPED_TRACE(c.name);
    FlowModelBuilder b;
    const NodeIndex x = b.floatVar(c.lb, c.ub);
    const NodeIndex y = b.boolVar();
    const NodeIndex w = b.floatVar(0, 5);
    c.link(b, x, y);
    // The bound 100 does not bind, as x + w is at most 85; the sum is there to give x and w a
    // node.
    b.sum({x, w}, -kInf, 100, true);
    const KernelDag kernel = b.build(b.sum({x, w}));
    const std::unique_ptr<DetectedFlow> flow = detectFlow(true, &kernel);
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->boolNodes, (std::vector<std::int32_t>{static_cast<std::int32_t>(y)}));
    EXPECT_EQ(flow->forcedTrue, c.forcedTrue ? std::vector<std::int32_t>{0} : std::vector<std::int32_t>{});
    EXPECT_EQ(flow->forcedFalse, c.forcedFalse ? std::vector<std::int32_t>{0} : std::vector<std::int32_t>{});
    EXPECT_EQ(flow->arcCapacity, c.capacities);
    EXPECT_EQ(flow->boolArcs, c.boolArcs);
    ASSERT_EQ(flow->floats.size(), 2u);
    EXPECT_EQ(flow->floats[0].offset, c.lb);
    ASSERT_EQ(flow->sums.size(), 1u);
    // w starts at 0, so the sum's lower bound is that of x.
    EXPECT_EQ(flow->sums[0].offset, c.lb);
  }
}

// A boolean forced by one comparison must also close the range it opens through another: the arc
// above the threshold is gone and the arc of 20 is left. The sum's arc still has 80 + 3 = 83, from
// the declared bound of x.
TEST(FlowDetectorTest, ForcedFalseBooleanOnAThresholdCapsTheFlow) {
  FlowModelBuilder b;
  const NodeIndex x = b.floatVar(0, 80);
  const NodeIndex y = b.boolVar();
  // x <= 20 + 100 y: y opens the range above 20; z >= 5 y with z <= 3
  // forces y to 0, so x stops at 20.
  b.compare(kind::kLeq, b.scalarSum({x}, {1}, -20), b.product(y, 100, 0, 100));
  const NodeIndex z = b.floatVar(0, 3);
  b.compare(kind::kGeq, z, b.product(y, 5, 0, 5));
  b.sum({x, z}, -kInf, 200, true);
  const KernelDag kernel = b.build(b.sum({x, z}));
  const std::unique_ptr<DetectedFlow> flow = detectFlow(true, &kernel);
  ASSERT_NE(flow, nullptr);
  EXPECT_EQ(flow->forcedFalse, (std::vector<std::int32_t>{0}));
  // The arcs of x, z and x + z.
  EXPECT_EQ(flow->arcCapacity, (std::vector<double>{20, 3, 83}));
  EXPECT_EQ(flow->boolArcs, (std::vector<std::set<std::int32_t>>{{}}));
}

TEST(FlowDetectorTest, CostsComeFromLinearTermsOnly) {
  FlowModelBuilder b;
  const NodeIndex x = b.floatVar(0, 10);
  const NodeIndex y = b.floatVar(0, 10);
  const NodeIndex open = b.boolVar();
  b.compare(kind::kLeq, x, b.product(open, 10, 0, 10));
  b.sum({x, y}, 0, 15, true);
  // 3 x + (x * y) + 4 y / 2 + 7 open: the product of two flows costs nothing.
  const NodeIndex square = b.add({kind::kProduct, kFloatType, 0, 100, {x, y}, {}, 1});
  // The factor passes through the division by a constant: 4 y / 2 costs 2 for each unit of y.
  const NodeIndex half = b.add({kind::kDoubleDivide, kFloatType, 0, 20, {b.scalarSum({y}, {4}), b.constant(2)}});
  const NodeIndex objective = b.scalarSum({x, square, half, open}, {3, 1, 1, 7});
  const KernelDag kernel = b.build(objective);
  const std::unique_ptr<DetectedFlow> flow = detectFlow(true, &kernel);
  ASSERT_NE(flow, nullptr);
  // Arcs of x, of y, then of the sum's node variable.
  EXPECT_EQ(flow->arcCost, (std::vector<double>{3, 2, 0}));
  EXPECT_EQ(flow->boolCost, (std::vector<double>{7}));
}

// A bound on a sum of booleans becomes a cardinality group when its members are all linked
// booleans. With an integer among them the group is dropped, but the flow is still found.
TEST(FlowDetectorTest, CardinalityGroupNeedsASumOfLinkedBooleans) {
  for (const bool withInteger : {false, true}) {
    SCOPED_TRACE(withInteger ? "a non-boolean child" : "booleans only");
    FlowModelBuilder b;
    const NodeIndex x = b.floatVar(0, 10);
    const NodeIndex y = b.floatVar(0, 10);
    const NodeIndex p = b.boolVar();
    const NodeIndex q = b.boolVar();
    b.compare(kind::kLeq, x, b.product(p, 10, 0, 10));
    b.compare(kind::kLeq, y, b.product(q, 10, 0, 10));
    b.sum({x, y}, 5, 5, true);
    std::vector<NodeIndex> members = {p, q};
    if (withInteger) members.push_back(b.add({kind::kInteger, kIntType, 0, 3}));
    // The constant stands first, so 1 >= p + q must be read as p + q <= 1, which gives the group
    // capacity 1.
    b.compare(kind::kGeq, b.constant(1), b.sum(members, 0, 5, false, kIntType));
    const KernelDag kernel = b.build(b.sum({x, y}));
    const std::unique_ptr<DetectedFlow> flow = detectFlow(true, &kernel);
    ASSERT_NE(flow, nullptr);
    if (withInteger) {
      EXPECT_TRUE(flow->sumBoolMembers.empty());
    } else {
      EXPECT_EQ(flow->sumBoolMembers, (std::vector<std::set<std::int32_t>>{{0, 1}}));
      EXPECT_EQ(flow->sumBoolCapacity, (std::vector<double>{1}));
    }
  }
}

}  // namespace flow_detector_test
}  // namespace vorlan
