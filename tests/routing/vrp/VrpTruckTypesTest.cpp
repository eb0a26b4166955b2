/*
 * Tests the reduction of a model's truck types to a given limit, which joins types and relaxes
 * what differs between them. Small hand-built fleets pin down the order of the steps: equal types
 * and formats merge first, then incompatibilities are dropped, and costs are lowered only if the
 * limit is still exceeded. New cost tables go into a TableStore that the model points into, so the
 * store has to outlive the model's use. Cost queries on a reduced model come after finalize. A
 * random test then checks that no truck is lost and that no original type ends up worse off.
 */
#include "routing/vrp/VrpTruckTypes.h"

#include <gtest/gtest.h>

#include <random>

#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace vrp_truck_types_test {

using vrp_instances::traceVrp;

// A model of 3 customers whose truck types all start as copies of one type
// with format 0; tests then set the fields that differ.
struct Fleet {
  // Row-major 3 by 3 tables, entry i * 3 + j being the cost from i to j. The B matrix is
  // asymmetric (3 from 0 to 1, but 1 back), so a merge that swapped the indices would show.
  std::vector<double> matrixA{0, 4, 6, 4, 0, 2, 6, 2, 0};
  std::vector<double> matrixB{0, 3, 9, 1, 0, 5, 6, 1, 0};
  std::vector<double> outA{5, 6, 7}, outB{9, 2, 7};
  std::vector<double> inA{1, 1, 1}, inB{0, 3, 4};
  std::vector<double> nodesA{1, 2, 3}, nodesB{3, 1, 1};
  // The types hold raw pointers into the vectors above, so a Fleet must stay alive while its model
  // is used, and a copied Fleet would still point into the source.
  TableStore store;
  VrpModel model;

  explicit Fleet(std::uint32_t nbTypes) {
    model.setNbCustomers(3);
    VrpModel::TruckType t;
    t.depotIndex = 3;
    t.arcMatrix = matrixA.data();
    t.arcWeight = 1;
    t.depotOutCosts = outA.data();
    t.depotOutWeight = 1;
    t.depotInCosts = inA.data();
    t.depotInWeight = 1;
    t.formatIndex = 0;
    t.nbTrucks = 1;
    TruckFormat f;
    f.capacities = {10};
    CapacityConstraint cc;
    cc.demands = {1, 1, 1};
    cc.totalDemand = 3;
    cc.truckCapacity = 10;
    model.capacityConstraints.push_back(cc);
    for (std::uint32_t k = 0; k < nbTypes; ++k) {
      // The list index equals the original type index, so the lists of a merged type tell which
      // types went into it.
      t.truckLists = {k};
      model.truckTypes.push_back(t);
      // The format's back references and truck count are kept in step with the types; tests that
      // move a type to another format must adjust both by hand.
      f.truckTypes.push_back(k);
      f.nbTrucks += 1;
    }
    model.truckFormats.push_back(f);
    model.nbTrucks_ = nbTypes;
  }
};

TEST(VrpTruckTypesTest, ExactMergesOnlyWhenTheLimitIsMet) {
  Fleet f(3);
  // Types 0 and 1 stay identical, so merging them alone brings 3 types down to the limit of 2. No
  // cost has to be relaxed, hence the empty trace and the empty store below.
  f.model.truckTypes[2].perRouteCost = 4;
  // Set by hand to show that the reduction marks the model as needing to be built again.
  f.model.built = true;
  const std::string traced = traceVrp(2, [&] { reduceTruckTypes(f.model, f.store, 2); });
  EXPECT_EQ(traced, "");
  EXPECT_FALSE(f.model.built);
  ASSERT_EQ(f.model.truckTypes.size(), 2u);
  EXPECT_EQ(f.model.truckTypes[0].truckLists, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(f.model.truckTypes[0].nbTrucks, 2u);
  EXPECT_EQ(f.model.truckTypes[1].perRouteCost, 4);
  // The former type 2 now sits at index 1, so the format's references must be renumbered along
  // with the types.
  EXPECT_EQ(f.model.truckFormats[0].truckTypes, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(f.store.size(), 0u);
}

TEST(VrpTruckTypesTest, IncompatibilitiesGoFirst) {
  Fleet f(2);
  f.model.truckTypes[0].incompatibleCustomers = {1};
  // The fixed starts and ends sit under different keys in the two types, and the merged type must
  // carry both: unlike incompatibilities, they are not dropped.
  f.model.truckTypes[0].fixedStarts[0] = {2};
  f.model.truckTypes[1].fixedEnds[1] = {0};
  f.model.truckTypes[1].perRouteCost = -0.0;  // equal to 0.0
  reduceTruckTypes(f.model, f.store, 1);
  ASSERT_EQ(f.model.truckTypes.size(), 1u);
  const VrpModel::TruckType& t = f.model.truckTypes[0];
  EXPECT_TRUE(t.incompatibleCustomers.empty());
  EXPECT_EQ(t.truckLists, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(t.nbTrucks, 2u);
  EXPECT_EQ(t.fixedStarts.at(0), std::vector<std::uint32_t>{2});
  EXPECT_EQ(t.fixedEnds.at(1), std::vector<std::uint32_t>{0});
  EXPECT_EQ(t.arcMatrix, f.matrixA.data());  // no cost step was needed
}

TEST(VrpTruckTypesTest, PerRouteCostsTakeTheSmallest) {
  Fleet f(3);
  f.model.truckTypes[0].perRouteCost = 5;
  f.model.truckTypes[1].perRouteCost = 3;
  f.model.truckTypes[2].perRouteCost = 3;
  const std::string traced = traceVrp(2, [&] { reduceTruckTypes(f.model, f.store, 1); });
  ASSERT_EQ(f.model.truckTypes.size(), 1u);
  EXPECT_EQ(f.model.truckTypes[0].perRouteCost, 3);
  EXPECT_EQ(f.model.truckTypes[0].nbTrucks, 3u);
  // Counted after the exact merges: the two types of cost 3 were one already.
  EXPECT_NE(traced.find("Number of truck types reduced from 2 to 1"), std::string::npos) << traced;
  // The same kind of cost merge is silent at level 1. It needs a new fleet, because f is already
  // down to one type.
  EXPECT_EQ(traceVrp(1, [&] {
              Fleet g(2);
              g.model.truckTypes[0].perRouteCost = 1;
              reduceTruckTypes(g.model, g.store, 1);
            }),
            "");
}

TEST(VrpTruckTypesTest, LimitOneGivesComponentWiseMinimaAndLargestCapacities) {
  Fleet f(2);
  VrpModel& m = f.model;
  VrpModel::TruckType& b = m.truckTypes[1];
  b.arcMatrix = f.matrixB.data();
  // The weight scales the whole matrix, so the merge must compare weighted costs: from 0 to 1 it
  // is min(4, 3 * 2) = 4, from 1 to 0 min(4, 1 * 2) = 2. The merged type has the weights
  // multiplied into its table and keeps weight 1.
  b.arcWeight = 2;
  b.depotOutCosts = f.outB.data();
  b.depotInCosts = f.inB.data();
  b.depotInWeight = 0.5;
  b.nodeCosts = f.nodesB.data();
  b.nodeWeight = 1;
  m.truckTypes[0].nodeCosts = f.nodesA.data();
  m.truckTypes[0].nodeWeight = 2;
  m.truckTypes[0].perArcCost = 1;
  b.perArcCost = 4;
  m.truckTypes[0].perRouteCost = 7;
  b.perRouteCost = 2;
  b.incompatibleCustomers = {0};
  b.formatIndex = 1;
  m.truckFormats[0].truckTypes = {0};
  m.truckFormats[0].nbTrucks = 1;
  m.truckFormats[0].capacities = {10, 5};
  TruckFormat second;
  second.capacities = {8, 7};
  second.truckTypes = {1};
  second.nbTrucks = 1;
  m.truckFormats.push_back(second);
  // A second constraint to go with the second capacity of both formats. Neither format dominates,
  // so {10, 5} and {8, 7} must combine per constraint to {10, 7}.
  CapacityConstraint cc2;
  cc2.demands = {1, 1, 1};
  cc2.truckCapacity = 7;
  m.capacityConstraints.push_back(cc2);

  // Taken before the reduction as the reference for the cost checks. The copy shares the fleet's
  // cost tables through its pointers, so those comparisons also rely on the reduction writing its
  // minima to new tables.
  VrpModel original = m;
  reduceTruckTypes(m, f.store, 1);
  m.finalize();
  original.finalize();
  ASSERT_EQ(m.truckTypes.size(), 1u);
  ASSERT_EQ(m.truckFormats.size(), 1u);
  EXPECT_EQ(m.truckFormats[0].capacities, (std::vector<double>{10, 7}));
  EXPECT_EQ(m.truckFormats[0].nbTrucks, 2u);
  EXPECT_EQ(m.truckTypes[0].nbTrucks, 2u);
  const VrpModel::TruckType& t = m.truckTypes[0];
  // Each cost part takes its own minimum: the route cost 2 comes from the second type and the arc
  // cost 1 from the first. The merged type can thus be cheaper than both.
  EXPECT_EQ(t.perRouteCost, 2);
  EXPECT_EQ(t.perArcCost, 1);
  EXPECT_EQ(t.arcWeight, 1);
  EXPECT_EQ(t.nodeWeight, 1);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t.depotOutCosts[i], std::min(f.outA[i], f.outB[i]));
    EXPECT_EQ(t.depotInCosts[i], std::min(f.inA[i], f.inB[i] * 0.5));
    EXPECT_EQ(t.nodeCosts[i], std::min(f.nodesA[i] * 2, f.nodesB[i]));
    for (std::uint32_t j = 0; j < 3; ++j) {
      EXPECT_EQ(t.arcMatrix[i * 3 + j], i == j ? 0 : std::min(f.matrixA[i * 3 + j], f.matrixB[i * 3 + j] * 2));
      // No cost of the reduced model is above the cost of either original type.
      if (i != j) {
        // An upper limit and not an equality, since a sum of separate minima may lie below the
        // smaller of the two sums.
        EXPECT_LE(m.arcCost(0, i, j), std::min(original.arcCost(0, i, j), original.arcCost(1, i, j)));
      }
    }
    EXPECT_LE(m.depotArcCost(0, i), std::min(original.depotArcCost(0, i), original.depotArcCost(1, i)));
    EXPECT_LE(m.returnArcCost(0, i), std::min(original.returnArcCost(0, i), original.returnArcCost(1, i)));
  }
}

TEST(VrpTruckTypesTest, SymmetricDepotLegsShareOneVector) {
  Fleet f(2);
  for (auto& t : f.model.truckTypes) t.depotInCosts = t.depotOutCosts;
  // Within each type the outgoing and return legs are the same pointer, while the two types use
  // different vectors.
  f.model.truckTypes[1].depotOutCosts = f.model.truckTypes[1].depotInCosts = f.outB.data();
  unifyDepotCosts(f.model, f.store);
  ASSERT_EQ(f.model.truckTypes.size(), 1u);
  EXPECT_EQ(f.model.truckTypes[0].depotOutCosts, f.model.truckTypes[0].depotInCosts);
  // One stored vector serves both directions. Storing the minima twice would give equal values but
  // lose the pointer equality checked above.
  EXPECT_EQ(f.store.size(), 1u);
}

TEST(VrpTruckTypesTest, EqualFormatsMergeAtTheStart) {
  Fleet f(2);
  VrpModel& m = f.model;
  m.truckTypes[1].formatIndex = 1;
  m.truckTypes[1].perRouteCost = 9;  // keeps the types apart
  m.truckFormats[0].truckTypes = {0};
  m.truckFormats[0].nbTrucks = 1;
  TruckFormat second;
  second.capacities = {10};
  second.truckTypes = {1};
  second.nbTrucks = 1;
  m.truckFormats.push_back(second);
  // The limit of 5 is already met by two types, so the formats must merge even when no type has
  // to.
  reduceTruckTypes(m, f.store, 5);
  ASSERT_EQ(m.truckFormats.size(), 1u);
  EXPECT_EQ(m.truckFormats[0].nbTrucks, 2u);
  EXPECT_EQ(m.truckFormats[0].truckTypes, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(m.truckTypes[0].formatIndex, 0u);
  EXPECT_EQ(m.truckTypes[1].formatIndex, 0u);
}

TEST(VrpTruckTypesTest, ReducedRandomModelsKeepTrucksAndOnlyRelax) {
  std::mt19937 rng(44105);
  for (int trial = 0; trial < 30; ++trial) {
    vrp_instances::VrpInstanceOptions o;
    o.nbCustomers = 2 + rng() % 6;
    o.nbTruckTypes = 2 + rng() % 4;
    o.nbCapacities = rng() % 3;
    o.nbIncompatible = rng() % 4;
    auto inst = vrp_instances::makeVrpInstance(o, rng);
    VrpModel original = inst->model;
    TableStore store;
    // A limit of 1 to 3 against 2 to 5 requested types covers both models that must shrink and
    // models that may already fit.
    const std::uint32_t limit = 1 + rng() % 3;
    reduceTruckTypes(inst->model, store, limit);
    inst->model.finalize();
    const VrpModel& m = inst->model;
    EXPECT_LE(m.truckTypes.size(), std::max<std::size_t>(limit, 1)) << inst->text();
    std::uint64_t trucks = 0;
    for (const auto& t : m.truckTypes) trucks += t.nbTrucks;
    EXPECT_EQ(trucks, m.nbTrucks()) << inst->text();
    // Every original truck list now belongs to a type whose costs are no
    // higher, whose capacities are no lower and which serves no fewer.
    for (std::uint32_t ot = 0; ot < original.truckTypes.size(); ++ot) {
      // Type indices change in the reduction, so the truck list is what links an original type to
      // its successor.
      for (const std::uint32_t list : original.truckTypes[ot].truckLists) {
        std::uint32_t nt = 0;
        while (nt < m.truckTypes.size() &&
               std::find(m.truckTypes[nt].truckLists.begin(), m.truckTypes[nt].truckLists.end(), list) ==
                   m.truckTypes[nt].truckLists.end())
          ++nt;
        // The search ends at the size of the type vector if the list was lost, so this must stop
        // the test before nt is used as an index.
        ASSERT_LT(nt, m.truckTypes.size());
        for (std::uint32_t i = 0; i < inst->n; ++i) {
          EXPECT_LE(m.depotArcCost(nt, i), original.depotArcCost(ot, i));
          EXPECT_LE(m.returnArcCost(nt, i), original.returnArcCost(ot, i));
          for (std::uint32_t j = 0; j < inst->n; ++j) {
            if (i != j) {
              EXPECT_LE(m.arcCost(nt, i, j), original.arcCost(ot, i, j));
            }
          }
          // Checked in one direction: a customer the original type could serve must stay allowed,
          // while a forbidden one may become allowed, as that only relaxes the model.
          if (!original.truckTypes[ot].incompatibleCustomers.contains(i)) {
            EXPECT_FALSE(m.truckTypes[nt].incompatibleCustomers.contains(i));
          }
        }
        const auto& before = original.truckFormats[original.truckTypes[ot].formatIndex].capacities;
        const auto& after = m.truckFormats[m.truckTypes[nt].formatIndex].capacities;
        // Capacities are matched by position, so the merged format must keep the constraint order
        // and at least as many entries as the original.
        for (std::size_t k = 0; k < before.size(); ++k) EXPECT_GE(after[k], before[k]);
      }
    }
  }
}

}  // namespace vrp_truck_types_test
}  // namespace vorlan
