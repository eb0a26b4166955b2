// Which lower-bounding engines a routing or packing model is offered, tried
// in order (branch-cut-price, column elimination, arc relaxation), on models
// built directly: the size and tightness thresholds of the automatic choice, the
// forced choices, optional clients, single-truck fleets, and the switch to
// the no-lateness mode that only the engines after the tree ask for. Then
// the model changes of the arc relaxation: one truck type, a unit capacity
// when there is none, the slot's solutions merged or dropped, and bounds
// of the reduced model that hold for the model as detected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "routing/VrpColElimBounderEngine.h"
#include "routing/VrpRoutingTask.h"
#include "routing/arcs/VrpArcsBounderEngine.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/vrp/VrpInitialRoutes.h"
#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpSolution.h"
#include "routing/packing/PackingTestInstances.h"
#include "routing/packing/PackingModel.h"

namespace vorlan {
namespace vrp_bounder_choice_test {

using Kind = VrpRoutingTask::EngineKind;
using vrp_instances::VrpInstance;
using vrp_instances::VrpInstanceOptions;

std::unique_ptr<VrpInstance> instance(std::uint32_t n, std::uint32_t trucks, std::uint32_t seed, bool tw = false) {
  std::mt19937 rng(seed);
  VrpInstanceOptions o;
  o.nbCustomers = n;
  o.trucksPerType = trucks;
  o.timeWindows = tw;
  return vrp_instances::makeVrpInstance(o, rng);
}

// Every customer demands 1 of a capacity `capacity`: the capacity
// tightness is then (n / n) / capacity = 1 / capacity.
void unitDemands(VrpModel& m, double capacity) {
  ASSERT_EQ(m.capacityConstraints.size(), 1u);
  CapacityConstraint& cc = m.capacityConstraints[0];
  cc.demands.assign(m.nbCustomers_, 1.0);
  cc.totalDemand = m.nbCustomers_;
  cc.truckCapacity = capacity;
  for (TruckFormat& f : m.truckFormats) f.capacities.assign(1, capacity);
}

std::string kindsText(const std::vector<Kind>& kinds) {
  std::string text;
  for (const Kind k : kinds) {
    switch (k) {
      case Kind::BranchCutPrice: text += "bcp "; break;
      case Kind::CriticalMultiplier: text += "cma "; break;
      case Kind::ColumnElimination: text += "colelim "; break;
      case Kind::ArcRelaxation: text += "arcs "; break;
    }
  }
  return text;
}

std::string candidates(AbstractVrpModel& m, std::int16_t choice) {
  return kindsText(VrpRoutingTask::engineCandidates(m, choice));
}

class BoundRecorderForPacking final : public VrpCallback {
public:
  void tick() override {}
  void onDualBounds(std::pair<double, double> b) override { bounds.push_back(b); }
  void processMessages() override {}
  void onSolution(const VrpSolution&) override {}
  bool getExternalSolution(VrpSolution&) override { return false; }
  std::vector<std::pair<double, double>> bounds;
};

TEST(VrpBounderChoiceTest, TheTreeTakesLargeModelsOnlyWhenTheyAreStrictlyTighterThanOneTwentyFifth) {
  // 1/25 is 0.04 exactly: not strictly above the threshold.
  auto at150 = instance(150, 10, 1);
  unitDemands(at150->model, 25);
  ASSERT_EQ(at150->model.capacityTightness(), 0.04);
  EXPECT_FALSE(VrpRoutingTask::isBranchCutPriceApplicable(at150->model, 0));
  EXPECT_NE(candidates(at150->model, 0).rfind("bcp", 0), 0u) << candidates(at150->model, 0);
  // A little tighter and the tree takes it.
  unitDemands(at150->model, 24);
  EXPECT_TRUE(VrpRoutingTask::isBranchCutPriceApplicable(at150->model, 0));

  // Below 150 clients the tightness is not looked at.
  auto at149 = instance(149, 10, 2);
  unitDemands(at149->model, 1000);
  ASSERT_LT(at149->model.capacityTightness(), 0.04);
  EXPECT_EQ(candidates(at149->model, 0), "bcp ");

  // Beyond 250 clients the automatic choice never takes the tree; a forced
  // choice does.
  auto at251 = instance(251, 20, 3);
  unitDemands(at251->model, 5);
  EXPECT_FALSE(VrpRoutingTask::isBranchCutPriceApplicable(at251->model, 0));
  EXPECT_TRUE(VrpRoutingTask::isBranchCutPriceApplicable(at251->model, 2));
  auto at250 = instance(250, 20, 4);
  unitDemands(at250->model, 5);
  EXPECT_TRUE(VrpRoutingTask::isBranchCutPriceApplicable(at250->model, 0));
}

TEST(VrpBounderChoiceTest, ASingleTruckNeverGetsTheTreeAutomatically) {
  for (const std::uint32_t n : {5u, 40u, 200u}) {
    auto inst = instance(n, 1, n);
    SCOPED_TRACE(n);
    EXPECT_FALSE(VrpRoutingTask::isBranchCutPriceApplicable(inst->model, 0));
    EXPECT_TRUE(VrpRoutingTask::isBranchCutPriceApplicable(inst->model, 2));
  }
}

// The table of the forced and automatic choices on three kinds of model.
TEST(VrpBounderChoiceTest, EachChoiceOffersTheEnginesItsRulesAllow) {
  struct Case {
    const char* name;
    std::int16_t choice;
    bool capacities;
    bool optional;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"automatic, capacities", 0, true, false, "bcp "},
      {"tree forced, capacities", 2, true, false, "bcp "},
      // Neither capacities nor time windows: no tree, and column
      // elimination refuses the model whatever the choice.
      {"tree forced, no capacity", 2, false, false, "arcs "},
      {"elimination forced, no capacity", 3, false, false, "arcs "},
      {"automatic, no capacity", 0, false, false, "arcs "},
      // The arc relaxation only, and any unknown value like it.
      {"arcs only", 1, true, false, "arcs "},
      {"unknown 7", 7, true, false, "arcs "},
      {"unknown -1", -1, true, false, "arcs "},
      {"critical multiplier forced", 4, true, false, "arcs "},
      {"elimination forced", 3, true, false, "colelim arcs "},
      // Optional clients: column elimination is all that is left.
      {"optional, automatic", 0, true, true, "colelim "},
      {"optional, tree forced", 2, true, true, ""},
      {"optional, elimination forced", 3, true, true, "colelim "},
      {"optional, arcs only", 1, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inst = instance(12, 3, 77);
    // Tight enough for the automatic column elimination (above 0.02).
    unitDemands(inst->model, 10);
    if (!c.capacities) inst->model.capacityConstraints.clear();
    inst->model.optionalVisitMode_ = c.optional ? 1 : 0;
    EXPECT_EQ(candidates(inst->model, c.choice), c.expected);
  }
}

TEST(VrpBounderChoiceTest, AutomaticColumnEliminationWantsTightModelsWithoutTruckTypeCosts) {
  auto inst = instance(100, 5, 8);
  VrpModel& m = inst->model;
  m.optionalVisitMode_ = 1;  // no tree, no arcs: only the elimination rule shows
  unitDemands(m, 50);        // tightness 0.02: not strictly above
  ASSERT_EQ(m.capacityTightness(), 0.02);
  ASSERT_LE(m.timeWindowTightness(), 0.02);
  EXPECT_FALSE(VrpRoutingTask::isColumnEliminationApplicable(m, 0));
  EXPECT_TRUE(VrpRoutingTask::isColumnEliminationApplicable(m, 3));
  unitDemands(m, 49);
  EXPECT_TRUE(VrpRoutingTask::isColumnEliminationApplicable(m, 0));
  m.heterogeneousArcCosts = true;
  EXPECT_FALSE(VrpRoutingTask::isColumnEliminationApplicable(m, 0));
  m.heterogeneousArcCosts = false;
  m.heterogeneousDepotCosts = true;
  EXPECT_FALSE(VrpRoutingTask::isColumnEliminationApplicable(m, 0));
  EXPECT_TRUE(VrpRoutingTask::isColumnEliminationApplicable(m, 3));
  // Incremental capacities alone are enough for the elimination.
  m.incrementalCapacityConstraints = m.capacityConstraints;
  m.capacityConstraints.clear();
  EXPECT_TRUE(VrpRoutingTask::isColumnEliminationApplicable(m, 3));
  m.incrementalCapacityConstraints.clear();
  EXPECT_FALSE(VrpRoutingTask::isColumnEliminationApplicable(m, 3));
}

TEST(VrpBounderChoiceTest, AClientLateInEverySolutionRulesOutColumnEliminationInNoLatenessMode) {
  auto inst = instance(10, 3, 21, true);
  VrpModel& m = inst->model;
  ASSERT_TRUE(m.hasTimeWindows_);
  m.noLatenessMode = true;
  EXPECT_TRUE(VrpRoutingTask::isColumnEliminationApplicable(m, 3));
  TimeWindow& w = m.timeWindows[4];
  w.dueTime = w.readyTime + w.serviceTime;  // just in time: still allowed
  EXPECT_TRUE(VrpRoutingTask::isColumnEliminationApplicable(m, 3));
  w.dueTime = w.readyTime + w.serviceTime - 1;
  EXPECT_FALSE(VrpRoutingTask::isColumnEliminationApplicable(m, 3));
  // Outside the no-lateness mode lateness is allowed, so is the client.
  m.noLatenessMode = false;
  EXPECT_TRUE(VrpRoutingTask::isColumnEliminationApplicable(m, 3));
}

TEST(VrpBounderChoiceTest, OnlyTheEnginesAfterTheTreeSwitchATimeWindowModelToNoLateness) {
  {
    auto inst = instance(10, 3, 31, true);
    const std::string traced = vrp_instances::traceVrp(2, [&inst] {
      EXPECT_EQ(VrpRoutingTask::engineCandidates(inst->model, 2).size(), 1u);
    });
    EXPECT_FALSE(inst->model.noLatenessMode);
    EXPECT_EQ(traced.find("No lateness mode on"), std::string::npos) << traced;
  }
  auto inst = instance(10, 3, 32, true);
  const std::string traced = vrp_instances::traceVrp(2, [&inst] {
    EXPECT_EQ(candidates(inst->model, 1), "arcs ");
  });
  EXPECT_TRUE(inst->model.noLatenessMode);
  EXPECT_NE(traced.find("No lateness mode on"), std::string::npos) << traced;
  // A model without time windows keeps its mode.
  auto plain = instance(10, 3, 33);
  EXPECT_EQ(candidates(plain->model, 1), "arcs ");
  EXPECT_FALSE(plain->model.noLatenessMode);
}

TEST(VrpBounderChoiceTest, ColumnEliminationBuildsTheRoutingEngine) {
  // Forced, with capacities, with optional clients, or with time windows in
  // the no-lateness mode the choice switches them to: the set-up gives an
  // engine and no longer traces a missing program.
  struct Case {
    const char* what;
    bool optional;
    bool tw;
  };
  const std::vector<Case> cases = {{"capacities", false, false}, {"optional clients", true, false},
                                   {"time windows", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto inst = instance(8, 2, 41, c.tw);
    inst->model.optionalVisitMode_ = c.optional ? 1 : 0;
    const std::vector<Kind> kinds = VrpRoutingTask::engineCandidates(inst->model, 3);
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), Kind::ColumnElimination);
    std::unique_ptr<VrpColElimBounderEngine> engine;
    const std::string traced =
        vrp_instances::traceVrp(2, [&] { engine = createRoutingColumnElimination(inst->model, false); });
    EXPECT_NE(engine, nullptr);
    EXPECT_EQ(traced.find("no routing dynamic program"), std::string::npos) << traced;
    EXPECT_NE(traced.find("Column elimination: DD size estimate: "), std::string::npos) << traced;
  }
}

// The packing rule: not above the item limit, not when one bin holds
// everything, and in the automatic choice only for bins of at most 100
// items whose product with the items is at most 100,000.
TEST(VrpBounderChoiceTest, PackingModelsGetColumnEliminationWhereItsRuleHolds) {
  const auto packing = [](std::uint32_t items, double weight, double capacity, std::uint32_t maxSize) {
    packing_test::Instance inst;
    inst.nbItems = items;
    inst.nbBins = items;
    inst.weights = {std::vector<double>(items, weight)};
    std::vector<std::uint32_t> ids(items);
    for (std::uint32_t b = 0; b < items; ++b) ids[b] = b;
    inst.types = {packing_test::simpleType({capacity}, items, ids, 1.0)};
    inst.countsBins = true;
    PackingModel m = packing_test::build(inst);
    m.packingMaxSize = maxSize;
    return m;
  };
  struct Case {
    const char* what;
    std::uint32_t items;
    double weight;
    double capacity;
    std::uint32_t maxSize;
    std::int16_t choice;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"forced", 20, 3, 10, 1000, 3, true},
      {"automatic, 3 per bin", 20, 3, 10, 1000, 0, true},
      {"above the item limit", 20, 3, 10, 19, 3, false},
      {"at the item limit", 20, 3, 10, 20, 3, true},
      {"one bin holds all", 20, 3, 60, 1000, 3, false},
      {"one bin just misses", 20, 3, 59, 1000, 3, true},
      // 100 items per bin times 1001 items is above 100,000.
      {"automatic, 100 per bin of 1001 items", 1001, 1, 100, 5000, 0, false},
      {"automatic, 100 per bin of 1000 items", 1000, 1, 100, 5000, 0, true},
      {"automatic, 101 per bin", 500, 1, 101, 5000, 0, false},
      {"forced, 101 per bin", 500, 1, 101, 5000, 3, true},
      {"branch-cut-price forced", 20, 3, 10, 1000, 2, false},
      {"arcs only", 20, 3, 10, 1000, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackingModel m = packing(c.items, c.weight, c.capacity, c.maxSize);
    EXPECT_EQ(VrpRoutingTask::isColumnEliminationApplicable(m, c.choice), c.expected);
    const std::string kinds = candidates(m, c.choice);
    EXPECT_EQ(kinds.find("colelim") != std::string::npos, c.expected) << kinds;
    EXPECT_EQ(kinds.find("arcs"), std::string::npos) << kinds;
  }
  // The engine the choice builds for it bounds the packing.
  PackingModel m = packing(7, 3, 10, 1000);
  std::unique_ptr<VrpColElimBounderEngine> engine = createPackingColumnElimination(m, false);
  ASSERT_NE(engine, nullptr);
  BoundRecorderForPacking recorder;
  engine->addCallback(&recorder);
  engine->run();
  ASSERT_FALSE(recorder.bounds.empty());
  // Seven items of 3 in bins of 10: three per bin, three bins.
  EXPECT_EQ(recorder.bounds.back().first, 3);
}

// --- the arc relaxation's model changes ----------------------------------------------

// The least cost of serving every customer with the model's trucks, each
// of its own type (costs, format capacities, incompatibilities), by brute
// force: the cheapest route of every customer subset per type (Held-Karp
// from the depot), then the subsets dealt to the trucks one by one.
double multiTypeOptimum(const VrpModel& m) {
  const std::uint32_t n = m.nbCustomers();
  const std::uint32_t full = (1u << n) - 1;
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<std::vector<double>> route(m.truckTypes.size(), std::vector<double>(full + 1, inf));
  for (std::uint32_t t = 0; t < m.truckTypes.size(); ++t) {
    std::vector<std::vector<double>> path(full + 1, std::vector<double>(n, inf));
    for (std::uint32_t j = 0; j < n; ++j) path[1u << j][j] = m.depotArcCost(t, j);
    for (std::uint32_t s = 1; s <= full; ++s)
      for (std::uint32_t j = 0; j < n; ++j) {
        if (!(s & (1u << j)) || path[s][j] == inf) continue;
        for (std::uint32_t k = 0; k < n; ++k)
          if (!(s & (1u << k))) path[s | (1u << k)][k] = std::min(path[s | (1u << k)][k], path[s][j] + m.arcCost(t, j, k));
      }
    const VrpModel::TruckType& type = m.truckTypes[t];
    for (std::uint32_t s = 1; s <= full; ++s) {
      bool fits = true;
      for (std::size_t c = 0; c < m.capacityConstraints.size(); ++c) {
        double load = 0;
        for (std::uint32_t j = 0; j < n; ++j)
          if (s & (1u << j)) load += m.capacityConstraints[c].demands[j];
        fits = fits && load <= m.truckFormats[type.formatIndex].capacities[c] + 1e-9;
      }
      for (std::uint32_t j = 0; j < n; ++j)
        if ((s & (1u << j)) && type.incompatibleCustomers.contains(j)) fits = false;
      if (!fits) continue;
      for (std::uint32_t j = 0; j < n; ++j)
        if (s & (1u << j)) route[t][s] = std::min(route[t][s], path[s][j] + m.returnArcCost(t, j));
    }
  }
  // best[mask]: the customers of mask served by the trucks dealt so far.
  std::vector<double> best(full + 1, inf);
  best[0] = 0;
  for (std::uint32_t t = 0; t < m.truckTypes.size(); ++t)
    for (std::uint32_t truck = 0; truck < m.truckTypes[t].nbTrucks; ++truck) {
      std::vector<double> next = best;  // the truck may stay at the depot
      for (std::uint32_t s = 1; s <= full; ++s)
        for (std::uint32_t sub = s; sub != 0; sub = (sub - 1) & s)
          if (route[t][sub] < inf && best[s ^ sub] < inf) next[s] = std::min(next[s], best[s ^ sub] + route[t][sub]);
      best = std::move(next);
    }
  return best[full];
}

class BoundRecorder final : public VrpCallback {
public:
  void tick() override {}
  void onDualBounds(std::pair<double, double> b) override { bounds.push_back(b.second); }
  void processMessages() override {}
  void onSolution(const VrpSolution&) override {}
  bool getExternalSolution(VrpSolution&) override { return false; }
  std::vector<double> bounds;
};

// The bounds of the arc engine on the prepared model.
std::vector<double> arcBounds(const VrpModel& m) {
  VrpArcsBounderEngine engine(m, 11);
  BoundRecorder recorder;
  engine.callbacks.push_back(&recorder);
  engine.run();
  return recorder.bounds;
}

TEST(VrpBounderChoiceTest, TheArcRelaxationBoundsOfTheReducedModelHoldForTheDetectedOne) {
  struct Case {
    const char* what;
    std::uint32_t types;
    bool capacities;
    bool incompatible;
  };
  const std::vector<Case> cases = {
      {"two truck types", 2, true, false},
      {"two truck types, incompatibilities", 2, true, true},
      {"three truck types", 3, true, false},
      {"no capacity constraint", 1, false, false},
      {"no capacity, two types", 2, false, false},
  };
  std::mt19937 rng(515);
  for (const Case& c : cases) {
    for (int k = 0; k < 3; ++k) {
      VrpInstanceOptions o;
      o.nbCustomers = 6 + static_cast<std::uint32_t>(k % 2);
      o.nbTruckTypes = c.types;
      o.trucksPerType = 2;
      o.nbIncompatible = c.incompatible ? 3 : 0;
      auto inst = vrp_instances::makeVrpInstance(o, rng);
      VrpModel& m = inst->model;
      if (!c.capacities) {
        m.capacityConstraints.clear();
        for (TruckFormat& f : m.truckFormats) f.capacities.clear();
      }
      m.finalize();
      SCOPED_TRACE(std::string(c.what) + "\n" + inst->text());
      const VrpModel original = m;
      const double optimum = multiTypeOptimum(original);
      ASSERT_LT(optimum, std::numeric_limits<double>::infinity());
      EXPECT_EQ(candidates(m, 1), "arcs ");
      TableStore store;
      VrpRoutingTask::ModelSlot slot;
      VrpRoutingTask::prepareForArcRelaxation(m, store, slot);
      ASSERT_EQ(m.nbTruckTypes(), 1u);
      EXPECT_EQ(m.nbTrucks(), original.nbTrucks());
      EXPECT_FALSE(m.heterogeneousArcCosts);
      EXPECT_FALSE(m.heterogeneousDepotCosts);
      if (!c.capacities) {
        ASSERT_EQ(m.capacityConstraints.size(), 1u);
        EXPECT_EQ(m.capacityConstraints[0].demands, std::vector<double>(m.nbCustomers(), 1.0));
        EXPECT_EQ(m.capacityConstraints[0].truckCapacity, m.nbCustomers());
      } else {
        EXPECT_EQ(m.capacityConstraints.size(), original.capacityConstraints.size());
      }
      const std::vector<double> bounds = arcBounds(m);
      ASSERT_FALSE(bounds.empty());
      for (const double b : bounds) EXPECT_LE(b, optimum + 1e-6);
    }
  }
}

TEST(VrpBounderChoiceTest, TheSlotsSolutionsAreMergedIntoOneGroupOrDropped) {
  std::mt19937 rng(808);
  VrpInstanceOptions o;
  o.nbCustomers = 8;
  o.nbTruckTypes = 2;
  o.trucksPerType = 3;
  o.capacitySlack = 2.5;
  auto inst = vrp_instances::makeVrpInstance(o, rng);
  VrpModel& m = inst->model;
  m.finalize();
  VrpSolution greedy;
  greedy.routes = buildInitialRoutes(m, false);
  greedy.nbTruckTypes = 2;
  greedy.routes.resize(2);
  greedy.valid = true;
  ASSERT_TRUE(m.isFeasible(greedy)) << inst->text();
  std::size_t routes = 0;
  for (const auto& group : greedy.routes) routes += group.size();
  // A solution that leaves a customer out is refused by any model.
  VrpSolution partial = greedy;
  for (auto& group : partial.routes)
    if (!group.empty()) {
      group.pop_back();
      break;
    }
  VrpRoutingTask::ModelSlot slot;
  slot.bestSolution = greedy;
  slot.externalSolution = partial;
  TableStore store;
  VrpRoutingTask::prepareForArcRelaxation(m, store, slot);
  ASSERT_EQ(m.nbTruckTypes(), 1u);
  ASSERT_TRUE(slot.bestSolution.has_value());
  EXPECT_EQ(slot.bestSolution->routes.size(), 1u);
  EXPECT_EQ(slot.bestSolution->nbTruckTypes, 1u);
  EXPECT_EQ(slot.bestSolution->routes[0].size(), routes);
  EXPECT_TRUE(m.isFeasible(*slot.bestSolution));
  EXPECT_FALSE(slot.externalSolution.has_value());
}

}  // namespace vrp_bounder_choice_test
}  // namespace vorlan
