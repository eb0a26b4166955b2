// Single-label and label-pair cases of the pricing labels on a hand-made
// graph of three customers (vertices 2, 3, 4).
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "routing/colgen/BucketGraph.h"
#include "routing/colgen/Labels.h"

namespace vorlan {
namespace label_cases_test {

constexpr double kForbidden = std::numeric_limits<double>::infinity();

// Capacity 10 (unless given) with demands 3, 4, 5; time with travel 6 on every arc, no
// service, windows ending at 10, 8 and `lastDue` at the customers.
struct SmallGraph {
  std::vector<double> dense;
  std::unique_ptr<RcspBucketGraph> graph;
  std::vector<PricingBitset> ng;
  RcspLabelOwner owner;

  explicit SmallGraph(bool withTime, double lastDue = 100, double capacity = 10) {
    const std::uint32_t nv = 5;
    std::vector<RcspResourceSpec> profile(1);
    profile[0].kind = RcspResourceKind::capacity;
    profile[0].limit = capacity;
    profile[0].consumption = {0, 0, 3, 4, 5};
    if (withTime) {
      RcspResourceSpec t;
      t.kind = RcspResourceKind::time;
      t.limit = 100;
      t.lower.assign(nv, 0.0);
      t.upper = {100, 100, 10, 8, lastDue};
      t.arcConsumption.assign(nv, std::vector<double>(nv, 6.0));
      profile.push_back(t);
    }
    graph = std::make_unique<RcspBucketGraph>(nv, 25, profile);
    dense.assign(nv * nv, kForbidden);
    for (std::uint32_t u = 0; u < nv; ++u)
      for (std::uint32_t w = 2; w < nv; ++w)
        if (u != w && u != 1) dense[u * nv + w] = -1.0 * w;
    for (std::uint32_t u = 2; u < nv; ++u) dense[u * nv + 1] = 1.0;
    ng.assign(nv, PricingBitset(nv));
    owner.graph = graph.get();
    owner.rc = RcspCostMatrix(dense);
    owner.ngNeighbourhoods = &ng;
  }
};

TEST(LabelCasesTest, RootsStartEmpty) {
  SmallGraph s(true);
  const RcspLabel root(&s.owner, nullptr, 0);
  EXPECT_EQ(root.cost, 0.0);
  EXPECT_EQ(root.lateness, 0.0);
  EXPECT_EQ(root.resources, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(root.visited.bitCount, 5u);
  for (std::uint32_t v = 0; v < 5; ++v) EXPECT_EQ(root.visited.test(v), v == 0);
  for (const bool forward : {true, false}) {
    const RcspBidirLabel r(&s.owner, nullptr, forward ? 0 : 1, forward);
    EXPECT_EQ(r.cost, 0.0);
    EXPECT_EQ(r.type, forward ? RcspLabelType::forwardHalf : RcspLabelType::backward);
    for (std::uint32_t v = 0; v < 5; ++v) EXPECT_EQ(r.ngMemory.test(v), v == r.vertex);
    // A backward root starts at the latest values of the sink.
    EXPECT_EQ(r.resources[0], forward ? 0.0 : 10.0);
  }
  s.owner.maxLateness = 5;
  EXPECT_EQ(RcspBidirLabel(&s.owner, nullptr, 0, true).type, RcspLabelType::forwardFree);
  s.owner.symmetric = true;
  EXPECT_EQ(RcspBidirLabel(&s.owner, nullptr, 0, true).type, RcspLabelType::forwardSymmetric);
}

TEST(LabelCasesTest, LatenessWithinTheBudgetIsPriced) {
  // Path 0 -> 2 (time 6) -> 3 (time 12, due 8: 4 late) -> 4 (time 18).
  struct Case {
    double budget;
    double lastDue;
    bool toThree;
    bool toFour;
    double lateness;  // at vertex 4 when reached, else at 3
  };
  const Case cases[] = {
      {0, 100, false, false, 0},  // no budget: any lateness refused
      {10, 15, true, true, 7},    // 4 + 3
      {10, 12, true, true, 10},   // 4 + 6, the budget exactly
      {10, 11, true, false, 4},   // 4 + 7 exceeds the budget
  };
  for (const Case& c : cases) {
    SmallGraph s(true, c.lastDue, 20);
    s.owner.maxLateness = c.budget;
    s.owner.latenessWeight = -2.0;
    std::vector<double> out;
    const RcspLabel root(&s.owner, nullptr, 0);
    ASSERT_TRUE(canExtendTo(root, 2, out));
    const RcspLabel at2(&s.owner, &root, 2);
    EXPECT_EQ(at2.lateness, 0.0);
    ASSERT_EQ(canExtendTo(at2, 3, out), c.toThree) << c.budget;
    if (!c.toThree) continue;
    const RcspLabel at3(&s.owner, &at2, 3);
    EXPECT_DOUBLE_EQ(at3.lateness, 4.0);
    EXPECT_DOUBLE_EQ(at3.cost, at2.cost - 3.0 + 4.0 * 2.0);
    ASSERT_EQ(canExtendTo(at3, 4, out), c.toFour) << c.lastDue;
    if (!c.toFour) continue;
    const RcspLabel at4(&s.owner, &at3, 4);
    EXPECT_DOUBLE_EQ(at4.lateness, c.lateness);
    EXPECT_DOUBLE_EQ(at4.cost, at3.cost - 4.0 + (c.lateness - 4.0) * 2.0);
    EXPECT_EQ(route(at4), (std::vector<std::int32_t>{0, 2, 3, 4}));
    EXPECT_FALSE(canExtendTo(at4, 2, out));  // visited
  }
}

TEST(LabelCasesTest, CutStatesPayAtTheDenominatorAndResetOutsideTheMemory) {
  SmallGraph s(false);
  s.dense[3 * 5 + 2] = -2;  // open the arcs used below
  RankOnePattern halves;
  halves.size = 2;
  halves.denominator = 2;
  halves.numerators = {1, 0, 0};
  halves.classVectors.push_back({0, 0, 0, 0, 0});
  VrpColgenRankOneCut pair;  // members 2, 3; vertex 4 outside the memory
  pair.pattern = &halves;
  pair.members = {2, 3};
  pair.memory = PricingBitset(5);
  pair.memory.set(2);
  pair.memory.set(3);
  VrpColgenRankOneCut all;  // a subset-row cut on every customer
  all.pattern = &halves;
  all.members = {2, 3, 4};
  all.memory = PricingBitset(5);
  for (const std::uint32_t v : all.members) all.memory.set(v);
  const PricingCutTables tables = buildPricingCutTables(5, {&pair}, {7.0}, {&all}, {5.0});
  s.owner.cuts = &tables;
  s.owner.rc = RcspCostMatrix(s.dense);

  const RcspLabel root(&s.owner, nullptr, 0);
  EXPECT_EQ(root.subsetRowBits.bitCount, 1u);
  EXPECT_FALSE(root.subsetRowBits.test(0));
  const RcspLabel a(&s.owner, &root, 2);
  EXPECT_EQ(a.rankOneStates, std::vector<std::int32_t>{1});
  EXPECT_TRUE(a.subsetRowBits.test(0));  // first member visit sets the bit
  EXPECT_DOUBLE_EQ(a.cost, -2.0);
  const RcspLabel ab(&s.owner, &a, 3);
  EXPECT_EQ(ab.rankOneStates, std::vector<std::int32_t>{0});  // 1 + 1 reaches 2: pays, back to 0
  EXPECT_FALSE(ab.subsetRowBits.test(0));                      // second visit pays and clears
  EXPECT_DOUBLE_EQ(ab.cost, -2.0 - 3.0 + 7.0 + 5.0);
  const RcspLabel ac(&s.owner, &a, 4);
  EXPECT_TRUE(ac.rankOneStates.empty());  // vertex 4 is in no rank-one memory
  EXPECT_DOUBLE_EQ(ac.cost, -2.0 - 4.0 + 5.0);
  // Through vertex 4 the pair cut restarts from the numerator of 3.
  SmallGraph wide(false);
  wide.dense[4 * 5 + 3] = -3;
  wide.owner.cuts = &tables;
  wide.owner.rc = RcspCostMatrix(wide.dense);
  wide.graph = std::make_unique<RcspBucketGraph>(
      5, 25, std::vector<RcspResourceSpec>{{RcspResourceKind::capacity, 100, {}, {}, {0, 0, 3, 4, 5}, {}}});
  wide.owner.graph = wide.graph.get();
  const RcspLabel r2(&wide.owner, nullptr, 0);
  const RcspLabel x(&wide.owner, &r2, 2);
  const RcspLabel xz(&wide.owner, &x, 4);
  const RcspLabel xzy(&wide.owner, &xz, 3);
  EXPECT_EQ(xzy.rankOneStates, std::vector<std::int32_t>{1});
  EXPECT_DOUBLE_EQ(xzy.cost, -2.0 - 4.0 + 5.0 - 3.0);  // the subset-row cut paid at 4, its bit set again at 3
  EXPECT_TRUE(xzy.subsetRowBits.test(0));
}

TEST(LabelCasesTest, MidpointLimitsByLabelType) {
  SmallGraph s(false);
  const RcspBucketGraph& g = *s.graph;
  ASSERT_DOUBLE_EQ(g.midpoint(), 5.0);
  struct Case {
    RcspLabelType type;
    std::uint32_t u, w;
    double value;
    bool feasible;
  };
  const Case cases[] = {
      {RcspLabelType::forwardHalf, 0, 2, 0, true},        // 3 <= 5
      {RcspLabelType::forwardHalf, 2, 3, 3, false},       // 7 beyond the midpoint
      {RcspLabelType::forwardFree, 2, 3, 3, true},        // no midpoint
      {RcspLabelType::forwardSymmetric, 2, 3, 3, true},   // the limit is on the label extended
      {RcspLabelType::forwardSymmetric, 3, 2, 6, false},  // above the midpoint: not extended
      {RcspLabelType::forwardSymmetric, 2, 3, 5, true},   // at the midpoint still extended
      {RcspLabelType::backward, 3, 2, 5, false},          // at the midpoint: not extended
      {RcspLabelType::backward, 3, 2, 6, true},           // 6 - 3 = 3
      {RcspLabelType::backward, 3, 4, 6, true},           // 6 - 5 = 1
      {RcspLabelType::backward, 3, 4, 5.5, true},         // 0.5, above lower 0
  };
  for (const Case& c : cases) {
    const std::vector<double> out = g.extendResources(c.type, c.u, c.w, {c.value});
    EXPECT_EQ(!out.empty(), c.feasible) << static_cast<int>(c.type) << " " << c.value;
    EXPECT_EQ(g.canExtend(c.type, c.u, c.w, {c.value}), c.feasible) << static_cast<int>(c.type) << " " << c.value;
  }
  EXPECT_EQ(g.extendResources(RcspLabelType::backward, 3, 2, {6.0}), std::vector<double>{3.0});
  EXPECT_TRUE(g.extendResources(RcspLabelType::forwardFree, 4, 3, {8.0}).empty());  // capacity exceeded
}

TEST(LabelCasesTest, EqualLabelsDominateEachOther) {
  SmallGraph s(true);
  for (const bool forward : {true, false}) {
    const RcspBidirLabel root(&s.owner, nullptr, forward ? 0 : 1, forward);
    const RcspBidirLabel a(&s.owner, &root, 2, forward);
    const RcspBidirLabel b(&s.owner, &root, 2, forward);
    EXPECT_TRUE(a.dominates(b, forward));
    EXPECT_TRUE(b.dominates(a, forward));
    EXPECT_TRUE(a.isDominatedBy(b, forward));
    RcspBidirLabel dearer = b;
    dearer.cost += 1;
    EXPECT_TRUE(a.dominates(dearer, forward));
    EXPECT_FALSE(dearer.dominates(a, forward));
    RcspBidirLabel late = b;
    late.lateness = 1;
    EXPECT_FALSE(late.dominates(a, forward));
    EXPECT_FALSE(a.isDominatedBy(late, forward));
  }
}

TEST(LabelCasesTest, JoinRefusedWhenMemoriesShareAVertex) {
  SmallGraph s(false, 100, 20);  // midpoint 10
  s.dense[3 * 5 + 2] = -2;
  s.owner.rc = RcspCostMatrix(s.dense);
  const RcspBidirLabel fRoot(&s.owner, nullptr, 0, true);
  const RcspBidirLabel bRoot(&s.owner, nullptr, 1, false);
  const RcspBidirLabel b3(&s.owner, &bRoot, 3, false);  // 3 -> sink
  // 0 -> 3 -> 2 with 3 remembered at 2.
  s.ng[2].set(3);
  const RcspBidirLabel f3(&s.owner, &fRoot, 3, true);
  ASSERT_TRUE(s.graph->canExtend(RcspLabelType::forwardHalf, 0, 3, fRoot.resources));
  ASSERT_TRUE(s.graph->canExtend(RcspLabelType::forwardHalf, 3, 2, f3.resources));
  const RcspBidirLabel f32(&s.owner, &f3, 2, true);
  EXPECT_TRUE(f32.ngMemory.test(3));
  EXPECT_FALSE(canJoin(f32, b3));  // would revisit 3, however cheap
  // Forgotten at 2, the ng-route 0 3 2 3 1 is allowed.
  s.ng[2].reset(3);
  const RcspBidirLabel g32(&s.owner, &f3, 2, true);
  EXPECT_FALSE(g32.ngMemory.test(3));
  EXPECT_TRUE(canJoin(g32, b3));
  EXPECT_EQ(joinedRoute(g32, b3), (std::vector<std::int32_t>{0, 3, 2, 3, 1}));
  EXPECT_DOUBLE_EQ(joinedCost(g32, &b3), g32.cost + b3.cost + s.dense[2 * 5 + 3]);
  EXPECT_DOUBLE_EQ(joinedCost(g32, nullptr), g32.cost);
  const RcspBidirLabel f2(&s.owner, &fRoot, 2, true);
  EXPECT_TRUE(canJoin(f2, b3));  // load 3 before the room 16 left by 3 -> sink
  EXPECT_FALSE(canJoin(f2, RcspBidirLabel(&s.owner, nullptr, 2, true)));  // same vertex
  s.owner.bestCost = joinedCost(f2, &b3);
  EXPECT_FALSE(canJoin(f2, b3));  // must beat the best so far
}

}  // namespace label_cases_test
}  // namespace vorlan
