// Capacity collection and attachment on hand-built graphs, where the
// bounds that a closed model's presolve would fold away can be written.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "routing/detect/VrpDetector.h"

namespace vorlan {
namespace vrp_capacities_test {

using rewrite_test::Builder;
constexpr SubValueType kI = subvalue::kInt;

// A graph with one list over 4 values and helpers that write a weighted load and its bounds node
// by node. The graph member comes before the builder and the list, which are initialised from it.
struct Graph {
  PDag dag;
  Builder b{dag};
  PNode list = rewrite_test::namedList(b, "x", 4);

  PNode weights(const std::vector<std::int64_t>& values) {
    const PNode w = addConstArray(dag, kI, values);
    Builder::finish(w);
    return w;
  }
  // fun_sum(x, v => w[v]).
  PNode load(PNode w) {
    // The argument node is both the function's first operand and the index read in its body. The
    // body goes in last.
    const PNode v = dag.addNode(kind::kFunArg, kI);
    const PNode f = dag.addNode(kind::kFunction, kI);
    f.addOperand(v);
    f.addOperand(b.op(kind::kAt, kI, {w, v}));
    return b.op(kind::kFunSum, kI, {list, f});
  }
  // The load is the left operand, so kLeq and kLt bound it from above and kGeq from below.
  void bound(NodeKind relation, PNode load, double c) {
    dag.addConstraint(b.op(relation, subvalue::kBool, {load, b.constant(c)}));
  }
};

TEST(VrpCapacitiesTest, OnlyPositiveUpperBoundsOnNonNegativeWeightsAreCollected) {
  struct Case {
    const char* name;
    NodeKind relation;
    double capacity;
    std::vector<std::int64_t> weights;
    bool collected;
    double kept;  // the capacity collected: a strict bound on integral weights is one less
  };
  // A zero weight is accepted, a negative one is not. The strict case relies on integral loads:
  // load < 7 means load <= 6. Zero and negative capacities are dropped even under kLeq.
  const Case cases[] = {
      {"load <= 7", kind::kLeq, 7, {1, 2, 0, 3}, true, 7},
      {"load < 7", kind::kLt, 7, {1, 2, 0, 3}, true, 6},
      {"load <= 0", kind::kLeq, 0, {1, 2, 0, 3}, false, 0},
      {"load <= -5", kind::kLeq, -5, {1, 2, 0, 3}, false, 0},
      {"load >= 7", kind::kGeq, 7, {1, 2, 0, 3}, false, 0},
      {"a negative weight", kind::kLeq, 7, {1, -2, 0, 3}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode w = g.weights(c.weights);
    g.bound(c.relation, g.load(w), c.capacity);
    VrpDetector detector(g.dag, nullptr, 100);
    detector.findSumCapacities();
    // Checked as fatal because front() below needs an element.
    ASSERT_EQ(detector.capacityBounds().size(), c.collected ? 1u : 0u);
    if (!c.collected) continue;
    const VrpDetector::CapacityBound& bound = detector.capacityBounds().front();
    EXPECT_EQ(bound.list, g.list);
    EXPECT_EQ(bound.weights, w);
    EXPECT_EQ(bound.capacity, c.kept);
  }
}

TEST(VrpCapacitiesTest, TheSmallestCapacityOfAListWinsAndShortWeightsAreIgnored) {
  Graph g;
  const PNode w = g.weights({1, 2, 0, 3});
  // Three weights for a list of four values leave value 3 without a weight. The bound is still
  // collected, which makes four below, and is dropped when capacities are attached.
  const PNode shortWeights = g.weights({1, 2, 3});
  const PNode first = g.load(w);
  g.bound(kind::kLeq, first, 10);
  // A second parent of the same sum is read too (the presolve's bound
  // load <= 100 stands beside the written load < 100.0, whichever comes
  // first): the smallest of them is the list's.
  g.bound(kind::kLeq, first, 4);
  // A second load over the same list and weights. Its bound has to join the dimension of the first
  // load and not open another one.
  g.bound(kind::kLeq, g.load(w), 7);
  g.bound(kind::kLeq, g.load(shortWeights), 5);
  VrpDetector detector(g.dag, nullptr, 100);
  detector.findSumCapacities();
  ASSERT_EQ(detector.capacityBounds().size(), 4u);
  EXPECT_EQ(detector.capacityBounds()[0].capacity, 10);
  EXPECT_EQ(detector.capacityBounds()[1].capacity, 4);
  EXPECT_EQ(detector.capacityBounds()[2].capacity, 7);

  // The candidates are written by hand, so attachCapacities is tested apart from the detection of
  // routes. Both name the same list and differ in status, which shows that a closed tour is given
  // no capacity.
  detector.candidates().emplace_back(g.list, 0);
  VrpCandidate closed(g.list, 0);
  closed.status = VrpCandidate::kClosedTour;
  detector.candidates().push_back(closed);
  detector.attachCapacities(0);
  const VrpCandidate& open = detector.candidates()[0];
  ASSERT_EQ(open.capacityDimensions.size(), 1u);
  EXPECT_EQ(open.capacityDimensions[0].weights, w);
  ASSERT_EQ(open.capacityDimensions[0].capacities.size(), 1u);
  // Of the bounds 10, 4 and 7 on these weights the smallest is kept.
  EXPECT_EQ(*open.capacityDimensions[0].capacities.find(g.list), 4);
  EXPECT_TRUE(open.runningLoadCapacityDimensions.empty());
  EXPECT_TRUE(detector.candidates()[1].capacityDimensions.empty());

  // The argument selects the destination: 0 filled capacityDimensions, 1 fills
  // runningLoadCapacityDimensions from the same collected bounds and leaves the first result
  // alone.
  detector.attachCapacities(1);
  ASSERT_EQ(detector.candidates()[0].runningLoadCapacityDimensions.size(), 1u);
  EXPECT_EQ(detector.candidates()[0].capacityDimensions.size(), 1u);
}

// cum = fun_array(range(0, 4), (i, acc) => acc + w[x[i]], 0), read at
// constant positions whose bounds say cum[k] <= U.
PNode prefixLoads(Graph& g, PNode w) {
  const PNode i = g.dag.addNode(kind::kFunArg, kI);
  const PNode acc = g.dag.addNode(kind::kFunArg, kI);
  // The inner read gives the customer at position i, the outer one its weight. With weights 1, 2,
  // 0, 3 and the route 0, 1, 2, 3 the loads are 1, 3, 3, 6.
  const PNode step = g.b.op(kind::kSum, kI, {acc, g.b.op(kind::kAt, kI, {w, g.b.op(kind::kAt, kI, {g.list, i})})});
  const PNode f = g.dag.addNode(kind::kFunction, kI);
  f.addOperand(i);
  f.addOperand(acc);
  f.addOperand(step);
  const PNode range = g.b.op(kind::kRange, kI, {g.b.constant(0), g.b.constant(4)});
  return g.b.op(kind::kFunArray, kI, {range, f, g.b.constant(0)});
}

TEST(VrpCapacitiesTest, PerPositionBoundsNeedEveryPositionOnceWithOneBound) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> positions;
    std::vector<double> uppers;
    bool collected;
  };
  // The third case has as many reads as there are positions, yet position 2 is missing, so
  // counting the reads would not be enough. The fourth has all positions but no single bound that
  // holds as the capacity.
  const Case cases[] = {
      {"every position, one bound", {0, 1, 2, 3}, {6, 6, 6, 6}, true},
      {"in any order", {3, 1, 0, 2}, {6, 6, 6, 6}, true},
      {"a position missing, another twice", {0, 1, 1, 3}, {6, 6, 6, 6}, false},
      {"one bound differs", {0, 1, 2, 3}, {6, 6, 5, 6}, false},
      {"three positions of four", {0, 1, 2}, {6, 6, 6}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode w = g.weights({1, 2, 0, 3});
    const PNode cum = prefixLoads(g, w);
    // Positions and uppers are parallel, so both vectors of a case need the same length.
    for (std::size_t k = 0; k < c.positions.size(); ++k) {
      const PNode e = g.b.op(kind::kAt, kI, {cum, g.b.constant(static_cast<double>(c.positions[k]))});
      // The bound is set on the read node itself and no constraint is added, so the detector has
      // to take the capacity from the node's bounds.
      e.setBounds({0, c.uppers[k]});
    }
    VrpDetector detector(g.dag, nullptr, 100);
    detector.findRunningLoadCapacities();
    ASSERT_EQ(detector.capacityBounds().size(), c.collected ? 1u : 0u);
    if (!c.collected) continue;
    EXPECT_EQ(detector.capacityBounds().front().list, g.list);
    EXPECT_EQ(detector.capacityBounds().front().weights, w);
    EXPECT_EQ(detector.capacityBounds().front().capacity, 6);
  }
}

}  // namespace vrp_capacities_test
}  // namespace vorlan
