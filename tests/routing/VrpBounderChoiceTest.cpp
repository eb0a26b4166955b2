// Which lower-bounding engines a routing model is offered, tried in order
// (branch-cut-price, column elimination, arc relaxation), on models built
// directly: the size and tightness thresholds of the automatic choice, the
// forced choices, optional clients, single-truck fleets, and the switch to
// the no-lateness mode that only the engines after the tree ask for.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "routing/VrpRoutingTask.h"
#include "routing/vrp/VrpInstances.h"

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

std::string candidates(VrpModel& m, std::int16_t choice) {
  return kindsText(VrpRoutingTask::engineCandidates(m, choice));
}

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

TEST(VrpBounderChoiceTest, ColumnEliminationBuildsNoEngineInThisBuildAndSaysSo) {
  auto inst = instance(8, 2, 41);
  std::unique_ptr<VrpBounderEngine> engine;
  const std::string traced =
      vrp_instances::traceVrp(2, [&] { engine = createRoutingColumnElimination(inst->model, false); });
  EXPECT_EQ(engine, nullptr);
  EXPECT_NE(traced.find("Column elimination: no routing dynamic program in this build, no engine"), std::string::npos)
      << traced;
}

}  // namespace vrp_bounder_choice_test
}  // namespace vorlan
