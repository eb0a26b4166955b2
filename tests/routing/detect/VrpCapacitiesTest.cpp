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
    const PNode v = dag.addNode(kind::kFunArg, kI);
    const PNode f = dag.addNode(kind::kFunction, kI);
    f.addOperand(v);
    f.addOperand(b.op(kind::kAt, kI, {w, v}));
    return b.op(kind::kFunSum, kI, {list, f});
  }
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
  };
  const Case cases[] = {
      {"load <= 7", kind::kLeq, 7, {1, 2, 0, 3}, true},
      {"load < 7", kind::kLt, 7, {1, 2, 0, 3}, true},
      {"load <= 0", kind::kLeq, 0, {1, 2, 0, 3}, false},
      {"load <= -5", kind::kLeq, -5, {1, 2, 0, 3}, false},
      {"load >= 7", kind::kGeq, 7, {1, 2, 0, 3}, false},
      {"a negative weight", kind::kLeq, 7, {1, -2, 0, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode w = g.weights(c.weights);
    g.bound(c.relation, g.load(w), c.capacity);
    VrpDetector detector(g.dag, 100);
    detector.findSumCapacities();
    ASSERT_EQ(detector.capacityBounds().size(), c.collected ? 1u : 0u);
    if (!c.collected) continue;
    const VrpDetector::CapacityBound& bound = detector.capacityBounds().front();
    EXPECT_EQ(bound.list, g.list);
    EXPECT_EQ(bound.weights, w);
    EXPECT_EQ(bound.capacity, c.capacity);
  }
}

TEST(VrpCapacitiesTest, TheSmallestCapacityOfAListWinsAndShortWeightsAreIgnored) {
  Graph g;
  const PNode w = g.weights({1, 2, 0, 3});
  const PNode shortWeights = g.weights({1, 2, 3});
  const PNode first = g.load(w);
  g.bound(kind::kLeq, first, 10);
  g.bound(kind::kLeq, first, 4);  // a second parent of the same sum: not read
  g.bound(kind::kLeq, g.load(w), 7);
  g.bound(kind::kLeq, g.load(shortWeights), 5);
  VrpDetector detector(g.dag, 100);
  detector.findSumCapacities();
  ASSERT_EQ(detector.capacityBounds().size(), 3u);
  EXPECT_EQ(detector.capacityBounds()[0].capacity, 10);
  EXPECT_EQ(detector.capacityBounds()[1].capacity, 7);

  detector.candidates().emplace_back(g.list, 0);
  VrpCandidate closed(g.list, 0);
  closed.status = VrpCandidate::kClosedTour;
  detector.candidates().push_back(closed);
  detector.attachCapacities(0);
  const VrpCandidate& open = detector.candidates()[0];
  ASSERT_EQ(open.capacityDimensions.size(), 1u);
  EXPECT_EQ(open.capacityDimensions[0].weights, w);
  ASSERT_EQ(open.capacityDimensions[0].capacities.size(), 1u);
  EXPECT_EQ(*open.capacityDimensions[0].capacities.find(g.list), 7);
  EXPECT_TRUE(open.runningLoadCapacityDimensions.empty());
  EXPECT_TRUE(detector.candidates()[1].capacityDimensions.empty());

  detector.attachCapacities(1);
  ASSERT_EQ(detector.candidates()[0].runningLoadCapacityDimensions.size(), 1u);
  EXPECT_EQ(detector.candidates()[0].capacityDimensions.size(), 1u);
}

}  // namespace vrp_capacities_test
}  // namespace vorlan
