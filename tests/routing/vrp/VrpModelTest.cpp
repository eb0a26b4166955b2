/*
 * Checks the model's cost, travel-time and time-window functions against hand-worked numbers, and
 * route costs also against separate sums on seeded random instances. It also pins what finalize
 * derives: the symmetry and heterogeneity flags, the fixed-neighbour tables and the minimum number
 * of trucks. setNbCustomers comes first because it sizes the per-customer tables; truck types and
 * constraints follow, and then finalize where derived data is needed. The model holds matrices and
 * cost vectors as raw pointers, so the vectors must outlive it; clone shares them.
 */
#include "routing/vrp/VrpModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "routing/vrp/VrpInstances.h"

namespace vorlan {
namespace vrp_model_test {

using vrp_instances::makeVrpInstance;
using vrp_instances::VrpInstanceOptions;

// A three-customer model with every cost component set, and its tables.
struct CostFixture {
  // Row-major, from row to column. The model points into these vectors, so a copied fixture would
  // still read the tables of the original.
  std::vector<double> matrix{0, 4, 7, 2, 0, 5000000, 3, 6, 0};
  std::vector<double> out{10, 20, 30};
  std::vector<double> in{11, 21, 31};
  std::vector<double> nodes{1, 2, 3, 8};  // the depot's entry last
  VrpModel model;

  explicit CostFixture(bool tsp = false) {
    model.isTsp = tsp;
    model.setNbCustomers(3);
    VrpModel::TruckType t;
    t.depotIndex = 3;
    t.depotIsNode = tsp;
    t.arcMatrix = matrix.data();
    t.arcWeight = 2;
    t.depotOutCosts = out.data();
    t.depotOutWeight = 0.5;
    t.depotInCosts = in.data();
    t.depotInWeight = 1;
    t.nodeCosts = nodes.data();
    t.nodeWeight = 3;
    t.perArcCost = 1;
    t.perRouteCost = 6;
    t.formatIndex = 0;
    t.nbTrucks = 1;
    model.truckTypes.push_back(t);
    model.truckFormats.resize(1);
    model.nbTrucks_ = 1;
  }
};

TEST(VrpModelTest, CostFunctionsAddTheirComponents) {
  CostFixture f;
  const VrpModel& m = f.model;
  // perRoute/2 + perArc/2 + out*w + node*w/2
  EXPECT_DOUBLE_EQ(m.depotArcCost(0, 1), 3 + 0.5 + 10 + 3);
  // A depot leg carries half of the per-route cost, of the per-arc cost and of the customer's node
  // cost, so the two legs of a one-customer route together pay each in full. For customer 2 the
  // node part is 3 * 3 / 2 = 4.5.
  EXPECT_DOUBLE_EQ(m.returnArcCost(0, 2), 3 + 0.5 + 31 + 4.5);
  // matrix*w + perArc + (node i + node j)*w/2
  EXPECT_DOUBLE_EQ(m.arcCost(0, 0, 2), 14 + 1 + 6);
  EXPECT_DOUBLE_EQ(m.arcCost(0, 3, 1), m.depotArcCost(0, 1));
  EXPECT_DOUBLE_EQ(m.arcCost(0, 1, 3), m.returnArcCost(0, 1));
  // 5,000,000 * 2 is capped at 1,000,000 for the arc as a whole.
  EXPECT_DOUBLE_EQ(m.arcCost(0, 1, 2), 1'000'000);
  // An empty route stands for an unused truck and pays nothing, not even the per-route cost of 6.
  EXPECT_DOUBLE_EQ(m.routeCost({}, 0), 0);
  EXPECT_DOUBLE_EQ(m.routeCost({1}, 0), m.depotArcCost(0, 1) + m.returnArcCost(0, 1));
  EXPECT_DOUBLE_EQ(m.routeCost({0, 2, 1}, 0),
                   m.depotArcCost(0, 0) + m.arcCost(0, 0, 2) + m.arcCost(0, 2, 1) + m.returnArcCost(0, 1));
  EXPECT_DOUBLE_EQ(m.minReturnCost(0), m.returnArcCost(0, 0));
}

TEST(VrpModelTest, RouteTotalsCountNodeAndConstantCostsOnce) {
  for (const bool tsp : {false, true}) {
    CostFixture f(tsp);
    const VrpModel& m = f.model;
    // With the depot not a node the total is 32 + 12 + 2 + 6 = 52. In the tsp case the depot's
    // node adds 3 * 8 = 24 and the third arc adds 1, which gives 77.
    const VrpRoute route{2, 0};
    // Independent total: weighted legs, each node cost once, the depot's node
    // cost once when it is a node, perArcCost per arc (tsp) or per customer.
    const double legs = f.out[2] * 0.5 + f.matrix[2 * 3 + 0] * 2 + f.in[0] * 1;
    const double nodes = 3 * (f.nodes[2] + f.nodes[0]) + (tsp ? 3 * f.nodes[3] : 0);
    const double perArc = tsp ? 3 : 2;
    EXPECT_DOUBLE_EQ(m.routeCost(route, 0), legs + nodes + perArc + 6) << "tsp=" << tsp;
  }
}

TEST(VrpModelTest, RouteCostMatchesAnIndependentSumOnRandomModels) {
  std::mt19937 rng(4401);
  for (int trial = 0; trial < 40; ++trial) {
    VrpInstanceOptions o;
    o.nbCustomers = 1 + rng() % 9;
    o.nbTruckTypes = 1 + rng() % 3;
    o.tsp = trial % 4 == 0;
    auto inst = makeVrpInstance(o, rng);
    const VrpModel& m = inst->model;
    std::vector<std::uint32_t> route(inst->n);
    for (std::uint32_t i = 0; i < inst->n; ++i) route[i] = i;
    std::shuffle(route.begin(), route.end(), rng);
    // At least one customer stays, because front() and back() below need a non-empty route.
    route.resize(1 + rng() % inst->n);
    for (std::uint32_t t = 0; t < m.truckTypes.size(); ++t) {
      const VrpModel::TruckType& type = m.truckTypes[t];
      const std::uint32_t n = inst->n;
      // k customers make k + 1 arcs, but outside the tsp case each depot leg pays only half the
      // per-arc cost, so the sum comes to k.
      double expected = type.perRouteCost + type.perArcCost * static_cast<double>(route.size() + (o.tsp ? 1 : 0));
      expected += inst->depotOut[route.front()] * type.depotOutWeight + inst->depotIn[route.back()] * type.depotInWeight;
      for (std::size_t k = 1; k < route.size(); ++k)
        expected += inst->distances[route[k - 1] * n + route[k]] * type.arcWeight;
      if (type.nodeCosts != nullptr) {
        for (const std::uint32_t c : route) expected += type.nodeCosts[c] * type.nodeWeight;
        if (o.tsp) expected += type.nodeCosts[n] * type.nodeWeight;
      }
      EXPECT_NEAR(m.routeCost(route, t), expected, 1e-9) << inst->text();
    }
  }
}

TEST(VrpModelTest, TravelTimeReadsOffsetsAndAbsentVectorsAsZero) {
  VrpModel m;
  m.setNbCustomers(2);
  m.depotTravelOffset = 3;
  m.returnTravelOffset = 4;
  // Index 2 is the depot. With no tables set only the offsets remain: 3 on the way out, 4 on the
  // way back and 0 between customers.
  EXPECT_EQ(m.travelTime(2, 1), 3);
  EXPECT_EQ(m.travelTime(0, 2), 4);
  EXPECT_EQ(m.travelTime(0, 1), 0);
  std::vector<double> matrix{0, 7, 8, 0};
  std::vector<double> out{5, 6};
  std::vector<double> back{1, 2};
  m.travelMatrix = matrix.data();
  m.depotTravelTimes = out.data();
  m.returnTravelTimes = back.data();
  // The offset is added to the table entry: 3 + 6 out to customer 1, then 2 + 4 back from it.
  EXPECT_EQ(m.travelTime(2, 1), 9);
  EXPECT_EQ(m.travelTime(1, 2), 6);
  EXPECT_EQ(m.travelTime(1, 0), 8);
}

TEST(VrpModelTest, SetNbCustomersSizesEveryPerCustomerTable) {
  VrpModel m;
  // With 33 customers each bit set needs two words, and customer 32 is the one whose bit lies in
  // the second.
  m.setNbCustomers(33);
  ASSERT_EQ(m.predecessors.size(), 33u);
  EXPECT_EQ(m.predecessors[0].words().size(), 2u);
  EXPECT_EQ(m.successors[32].size(), 33u);
  EXPECT_EQ(m.fixedFirst.size(), 33u);
  EXPECT_EQ(m.fixedPredecessor.size(), 33u);
  EXPECT_EQ(m.timeWindows.size(), 33u);
  m.addPrecedence(4, 32);
  // Repeating a pair leaves the bit sets as they are but still raises nbPrecedences, which counts
  // calls and not distinct pairs.
  m.addPrecedence(4, 32);
  EXPECT_TRUE(m.successors[4].test(32));
  EXPECT_TRUE(m.predecessors[32].test(4));
  EXPECT_FALSE(m.predecessors[4].any());
  EXPECT_EQ(m.nbPrecedences, 2u);
  EXPECT_TRUE(std::isinf(m.horizon));
  EXPECT_TRUE(m.symmetricCosts);
  EXPECT_FALSE(m.built);
}

TEST(VrpModelTest, FinalizeDerivesCostFlags) {
  std::vector<double> sym{0, 1, 1, 0};
  std::vector<double> asym{0, 1, 2, 0};
  std::vector<double> depot{3, 4};
  struct Case {
    const char* name;
    const double* matrix1;
    double weight1;
    double perArc1;
    bool heterogeneousArcs;
    bool heterogeneousDepot;
    bool symmetric;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A weight of 2 makes the arcs differ between the types but keeps each type symmetric. The
  // per-arc cost is also part of the depot legs, so changing it sets both heterogeneity flags. NaN
  // compares unequal even to itself, so that row loses the symmetry as well.
  const Case cases[] = {
      {"equal types", sym.data(), 1, 0, false, false, true},
      {"other weight", sym.data(), 2, 0, true, false, true},
      {"asymmetric matrix", asym.data(), 1, 0, true, false, false},
      {"other per-arc cost", sym.data(), 1, 2, true, true, true},
      {"NaN per-arc cost", sym.data(), 1, nan, true, true, false},
  };
  for (const Case& c : cases) {
    VrpModel m;
    m.setNbCustomers(2);
    for (int t = 0; t < 2; ++t) {
      VrpModel::TruckType type;
      type.depotIndex = 2;
      type.arcMatrix = t == 0 ? sym.data() : c.matrix1;
      type.arcWeight = t == 0 ? 1 : c.weight1;
      type.perArcCost = t == 0 ? 0 : c.perArc1;
      type.depotOutCosts = depot.data();
      type.depotInCosts = depot.data();
      type.depotOutWeight = type.depotInWeight = 1;
      type.formatIndex = 0;
      type.nbTrucks = 1;
      m.truckTypes.push_back(type);
    }
    m.finalize();
    EXPECT_EQ(m.heterogeneousArcCosts, c.heterogeneousArcs) << c.name;
    EXPECT_EQ(m.heterogeneousDepotCosts, c.heterogeneousDepot) << c.name;
    EXPECT_EQ(m.symmetricCosts, c.symmetric) << c.name;
    EXPECT_TRUE(m.built);
  }
}

TEST(VrpModelTest, FinalizeBuildsTheFixedNeighbourTables) {
  VrpModel m;
  m.setNbCustomers(6);
  VrpModel::TruckType a;
  a.fixedStarts[0] = {4};
  VrpModel::TruckType b;
  b.fixedStarts[1] = {0, 1, 2};
  b.fixedEnds[2] = {5, 3};  // 3 then 5 ends the route
  m.truckTypes = {a, b};
  m.finalize();
  // fixedFirst and fixedLast name the truck type and not the map key: customer 5 comes from key 2
  // but is stored under type 1.
  EXPECT_EQ(m.fixedFirst[4], 0u);
  EXPECT_FALSE(m.fixedSuccessor[4]);
  EXPECT_FALSE(m.fixedPredecessor[4]);
  EXPECT_EQ(m.fixedFirst[0], 1u);
  // A FixedNeighbour holds the truck type, then the neighbouring customer: {1, 1} says that in
  // type 1 customer 0 is followed by customer 1, and {1, 5} that customer 3 is followed by 5.
  EXPECT_EQ(m.fixedSuccessor[0], (FixedNeighbour{1, 1}));
  EXPECT_EQ(m.fixedPredecessor[2], (FixedNeighbour{1, 1}));
  EXPECT_EQ(m.fixedLast[5], 1u);
  EXPECT_EQ(m.fixedPredecessor[5], (FixedNeighbour{1, 3}));
  EXPECT_EQ(m.fixedSuccessor[3], (FixedNeighbour{1, 5}));
  EXPECT_FALSE(m.fixedFirst[3]);
  // A fixed piece has a direction, so a reversed route is no longer equivalent even where the
  // costs are symmetric.
  EXPECT_FALSE(m.symmetricCosts);

  // A single fixed start sets only fixedFirst and clears the symmetry.
  VrpModel single;
  single.setNbCustomers(2);
  VrpModel::TruckType c;
  c.fixedStarts[0] = {1};
  single.truckTypes = {c};
  single.finalize();
  EXPECT_EQ(single.fixedFirst[1], 0u);
  EXPECT_FALSE(single.fixedLast[1] || single.fixedSuccessor[1] || single.fixedPredecessor[1]);
  EXPECT_FALSE(single.symmetricCosts);
  // A second finalize starts from empty tables.
  single.truckTypes[0].fixedStarts.clear();
  single.finalize();
  EXPECT_FALSE(single.fixedFirst[1]);
  EXPECT_TRUE(single.symmetricCosts);
}

TEST(VrpModelTest, FinalizeSetsTheMinimumNumberOfTrucks) {
  struct Case {
    std::vector<double> demands;
    double capacity;
    std::uint32_t optional;
    std::int32_t expected;
  };
  // Three loads of 6 fill only 1.8 trucks by volume, yet no two of them share a truck of 10, hence
  // 3. In the last row each 7 needs a truck of its own with room for 3 left; the 4s total 12 and
  // need two more trucks. Optional visits bring the bound to 0, since no customer has to be
  // served.
  const Case cases[] = {
      {{}, 0, 0, 1},                    // no capacity constraint
      {{6, 6, 6}, 10, 0, 3},            // each above half the capacity
      {{5, 5, 5, 5}, 10, 0, 2},         // volume
      {{6, 6, 6}, 10, 1, 0},            // optional visits
      {{7, 7, 7, 4, 4, 4}, 10, 0, 5},   // the 4s fit beside no 7: above the volume bound 4
  };
  for (const Case& c : cases) {
    VrpModel m;
    m.optionalVisitMode_ = c.optional;
    m.setNbCustomers(static_cast<std::uint32_t>(c.demands.size()));
    if (!c.demands.empty()) {
      // totalDemand stays unset, so the volume row holds only if the sum is taken from demands.
      CapacityConstraint cc;
      cc.demands = c.demands;
      cc.truckCapacity = c.capacity;
      m.capacityConstraints.push_back(cc);
    }
    m.finalize();
    EXPECT_EQ(m.minNbTrucks(), c.expected) << c.demands.size();
  }
}

TEST(VrpModelTest, UnitCapacityConstraintCountsCustomers) {
  VrpModel m;
  m.setNbCustomers(4);
  // The argument is the number of truck formats to create when there are none. The capacity is the
  // number of customers, so with a demand of 1 each a route that visits nobody twice cannot exceed
  // it.
  m.addUnitCapacityConstraint(2);
  ASSERT_EQ(m.capacityConstraints.size(), 1u);
  EXPECT_EQ(m.capacityConstraints[0].demands, std::vector<double>(4, 1.0));
  EXPECT_EQ(m.capacityConstraints[0].totalDemand, 4);
  EXPECT_EQ(m.capacityConstraints[0].truckCapacity, 4);
  ASSERT_EQ(m.truckFormats.size(), 2u);
  EXPECT_EQ(m.truckFormats[1].capacities, std::vector<double>{4});
  m.addUnitCapacityConstraint(5);  // formats exist now: no more are made
  EXPECT_EQ(m.truckFormats.size(), 2u);
  EXPECT_EQ(m.truckFormats[0].capacities, (std::vector<double>{4, 4}));
}

TEST(VrpModelTest, CloneCopiesDataAndSharesReferences) {
  std::mt19937 rng(7);
  VrpInstanceOptions o;
  o.nbTruckTypes = 2;
  o.nbFixedStarts = 1;
  o.nbPrecedences = 1;
  o.timeWindows = true;
  auto inst = makeVrpInstance(o, rng);
  inst->model.truckTypes[1].incompatibleCustomers.insert(3);
  const std::unique_ptr<AbstractVrpModel> copy = inst->model.clone();
  auto& c = dynamic_cast<VrpModel&>(*copy);
  EXPECT_EQ(c.kind(), 0);
  EXPECT_EQ(c.nbCustomers(), inst->model.nbCustomers());
  // Equal pointers: the copy reads the same matrices, so the instance has to outlive it too.
  EXPECT_EQ(c.travelMatrix, inst->model.travelMatrix);
  EXPECT_EQ(c.truckTypes[0].arcMatrix, inst->distances.data());
  EXPECT_EQ(c.truckTypes[1].incompatibleCustomers, inst->model.truckTypes[1].incompatibleCustomers);
  EXPECT_EQ(c.truckTypes[0].fixedStarts, inst->model.truckTypes[0].fixedStarts);
  EXPECT_EQ(c.successors, inst->model.successors);
  EXPECT_EQ(c.timeWindows, inst->model.timeWindows);
  EXPECT_EQ(c.fixedFirst, inst->model.fixedFirst);
  EXPECT_EQ(c.horizon, inst->model.horizon);
  EXPECT_EQ(c.describe(), inst->model.describe());
  c.truckTypes[1].incompatibleCustomers.clear();
  c.capacityConstraints[0].demands[0] = 99;
  EXPECT_TRUE(inst->model.truckTypes[1].incompatibleCustomers.contains(3));
  EXPECT_NE(inst->model.capacityConstraints[0].demands[0], 99);
}

TEST(VrpModelTest, TimeWindowQuantities) {
  VrpModel m;
  m.setNbCustomers(2);
  std::vector<double> matrix{0, 10, 4, 0};
  m.travelMatrix = matrix.data();
  m.hasTimeWindows_ = true;
  m.timeWindows[0] = {-5, 40, 2};
  m.timeWindows[1] = {3, 70, 5};
  m.horizon = 50;
  EXPECT_EQ(m.horizonStart(), 0);
  EXPECT_EQ(m.horizonEnd(), 50);
  EXPECT_TRUE(m.canFollowInTime(1, 0));
  // The service time counted is that of the customer reached: 10 of travel plus 5 at customer 1.
  EXPECT_EQ(m.arcDuration(0, 1), 15);
  m.noLatenessMode = true;
  // 1 then 0: 3 + 5 + 4 = 12 <= 40 - 2.
  EXPECT_TRUE(m.canFollowInTime(1, 0));
  // The due time bounds the end of service, and 12 <= 13 - 2 fails.
  m.timeWindows[0].dueTime = 13;
  EXPECT_FALSE(m.canFollowInTime(1, 0));
  // With the lateness mode off the wait is ignored; on, it is max(travel, ready - due).
  m.timeWindows[1].readyTime = 30;
  EXPECT_EQ(m.arcDuration(0, 1), 5 + (30 - 13));
  // Customer 0 is ready long before customer 1 is due at 70, so the travel time of 4 is the larger
  // term.
  EXPECT_EQ(m.arcDuration(1, 0), 2 + 4);
  VrpModel empty;
  // With no customers there is no earliest ready time, and the result is infinity instead of 0.
  EXPECT_TRUE(std::isinf(empty.horizonStart()));
}

}  // namespace vrp_model_test
}  // namespace vorlan
