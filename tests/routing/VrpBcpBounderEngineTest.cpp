// The branch-cut-price bounder engine: external solutions refine the tree's
// lateness limit, truck limit and upper bound, restarting the tree when the
// problem changed under a running node.
#include "routing/VrpBcpBounderEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "routing/bcp/BcpTestSupport.h"
#include "routing/vrp/VrpInstances.h"

namespace vorlan {
namespace bcp_engine_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kUndefined = std::numeric_limits<std::int64_t>::min();

struct EngineFixture {
  EngineFixture(bool timeWindows, bool truckPriority, std::uint32_t n = 7, std::uint32_t trucks = 3) {
    instance = bcp_test_support::makeInstance(n, 1, timeWindows, 13, trucks);
    instance->model.nbTrucksPriority_ = truckPriority;
    engine = std::make_unique<VrpBcpBounderEngine>(instance->model, settings);
  }
  VrpBranchCutPriceSolver& solver() { return engine->solver(); }
  std::unique_ptr<vrp_instances::VrpInstance> instance;
  VrpSolverSettings settings;
  std::unique_ptr<VrpBcpBounderEngine> engine;
};

TEST(VrpBcpBounderEngineTest, DistanceOnlyModelRefinesTheUpperBound) {
  EngineFixture f(false, false);
  VrpBranchCutPriceSolver& s = f.solver();
  ASSERT_EQ(s.truckLimit, 7u);
  // The first solution brings the limit down to the fleet (3 trucks), and
  // its distance becomes the upper bound.
  EXPECT_FALSE(f.engine->onExternalSolution(0, 5, 120));
  EXPECT_EQ(s.truckLimit, 3u);
  EXPECT_EQ(s.upperBound, 120);
  EXPECT_EQ(s.colgen.nbTrucks, 3u);
  // Without the truck objective the count of the solution does not matter.
  EXPECT_TRUE(f.engine->onExternalSolution(0, 1, 130));
  EXPECT_EQ(s.upperBound, 120);
  EXPECT_TRUE(f.engine->onExternalSolution(0, 2, 120 - 1e-5));  // within the tolerance
  EXPECT_EQ(s.upperBound, 120);
  EXPECT_TRUE(f.engine->onExternalSolution(0, 2, 110));
  EXPECT_EQ(s.upperBound, 110);
  EXPECT_EQ(s.reason(), BcpStopReason::RUNNING);  // no node yet: nothing to restart
}

TEST(VrpBcpBounderEngineTest, FewerTrucksReplaceTheDistanceEvenWhenLarger) {
  EngineFixture f(false, true);
  VrpBranchCutPriceSolver& s = f.solver();
  EXPECT_FALSE(f.engine->onExternalSolution(0, 3, 100));
  EXPECT_EQ(s.upperBound, 100);
  const std::string text = vrp_instances::traceVrp(2, [&] { EXPECT_FALSE(f.engine->onExternalSolution(0, 2, 150)); });
  EXPECT_NE(text.find("<vrp..> Nb of trucks refined to 2\n"), std::string::npos) << text;
  EXPECT_EQ(s.truckLimit, 2u);
  EXPECT_EQ(s.upperBound, 150);
  EXPECT_EQ(s.colgen.nbTrucks, 2u);
  EXPECT_TRUE(s.colgen.resyncRequested);
  EXPECT_EQ(s.colgen.master.getConstraintUpper(s.colgen.fleetRow()), 2.0);
  // More trucks: nothing.
  EXPECT_TRUE(f.engine->onExternalSolution(0, 3, 90));
  EXPECT_EQ(s.upperBound, 150);
  // An undefined count says nothing.
  EXPECT_TRUE(f.engine->onExternalSolution(0, kUndefined, 10));
  EXPECT_EQ(s.truckLimit, 2u);
  EXPECT_EQ(s.upperBound, 150);
}

TEST(VrpBcpBounderEngineTest, ChangesUnderARunningNodeRestartTheTree) {
  struct Case {
    const char* name;
    bool isRoot;
    std::uint32_t status;
    BcpStopReason before;
    BcpStopReason after;
    bool restarts;
  };
  const Case cases[] = {
      {"root under first evaluation", true, 0, BcpStopReason::RUNNING, BcpStopReason::RUNNING, false},
      {"evaluated root", true, 1, BcpStopReason::RUNNING, BcpStopReason::RESTART, true},
      {"child", false, 0, BcpStopReason::RUNNING, BcpStopReason::RESTART, true},
      {"a stop is kept", false, 0, BcpStopReason::TIME, BcpStopReason::TIME, true},
  };
  for (const Case& c : cases) {
    EngineFixture f(false, true);
    VrpBranchCutPriceSolver& s = f.solver();
    BcpNode& node = s.nodeStore.newNode();
    node.isRoot = c.isRoot;
    node.status = c.status;
    s.currentNode = &node;
    s.lowerBound = 40;
    s.setReason(c.before);
    EXPECT_FALSE(f.engine->onExternalSolution(0, 2, 150)) << c.name;
    EXPECT_EQ(s.reason(), c.after) << c.name;
    EXPECT_EQ(s.colgen.stopRequested.load(), c.restarts) << c.name;
    EXPECT_EQ(s.lowerBound, c.restarts ? -kInf : 40) << c.name;
    EXPECT_EQ(s.upperBound, 150) << c.name;
    EXPECT_EQ(s.closedLowerBound, kInf) << c.name;
  }
}

TEST(VrpBcpBounderEngineTest, LatenessRefinements) {
  EngineFixture f(true, true);
  VrpBranchCutPriceSolver& s = f.solver();
  ASSERT_EQ(s.latenessBound, kInf);
  // No node: the lateness is refined, logged and given to the master.
  std::string text = vrp_instances::traceVrp(2, [&] { EXPECT_FALSE(f.engine->onExternalSolution(100, 3, 500)); });
  EXPECT_NE(text.find("<vrp..> Lateness refined to 100\n"), std::string::npos) << text;
  EXPECT_EQ(s.latenessBound, 100);
  EXPECT_EQ(s.colgen.maxLateness, 100);
  // The truck count of a solution with lateness is not used while the
  // lateness is not driven to zero: the fleet is the limit.
  EXPECT_EQ(s.truckLimit, 3u);
  EXPECT_EQ(s.upperBound, 500);

  // A worse lateness is ignored entirely.
  EXPECT_TRUE(f.engine->onExternalSolution(101, 1, 10));
  EXPECT_EQ(s.upperBound, 500);
  EXPECT_EQ(s.latenessBound, 100);
  // An equal lateness (within the tolerance) goes on to the distance.
  EXPECT_TRUE(f.engine->onExternalSolution(100 + 1e-5, 3, 400));
  EXPECT_EQ(s.upperBound, 400);

  // Below 1% of the master's limit with a node running: the limits change,
  // nothing is logged and nothing restarts.
  BcpNode& node = s.nodeStore.newNode();
  node.isRoot = false;
  s.currentNode = &node;
  text = vrp_instances::traceVrp(2, [&] { EXPECT_FALSE(f.engine->onExternalSolution(99.5, 3, 450)); });
  EXPECT_EQ(text.find("Lateness refined"), std::string::npos) << text;
  EXPECT_EQ(s.latenessBound, 99.5);
  EXPECT_EQ(s.colgen.maxLateness, 100);
  EXPECT_EQ(s.reason(), BcpStopReason::RUNNING);
  EXPECT_EQ(s.upperBound, 450);  // the earlier distance held for another lateness
}

TEST(VrpBcpBounderEngineTest, ZeroLatenessLetsTheTruckCountIn) {
  EngineFixture f(true, true);
  VrpBranchCutPriceSolver& s = f.solver();
  EXPECT_FALSE(f.engine->onExternalSolution(0, 2, 300));
  EXPECT_EQ(s.latenessBound, 0);
  EXPECT_EQ(s.colgen.maxLateness, 0);
  EXPECT_EQ(s.truckLimit, 2u);
  EXPECT_EQ(s.upperBound, 300);
}

TEST(VrpBcpBounderEngineTest, RelaxedTruckLimitForgetsTheReportedBound) {
  // After a truck refinement under zero lateness... the lateness cannot go
  // lower, so relax through a first lateness-only state instead: a limit of
  // trucks found at lateness 0.005 (below 1% of zero), then lateness 0.
  EngineFixture f(true, true);
  VrpBranchCutPriceSolver& s = f.solver();
  EXPECT_FALSE(f.engine->onExternalSolution(0.005, 2, 300));
  ASSERT_EQ(s.truckLimit, 2u);
  s.refineLowerBound(250);
  ASSERT_EQ(s.publishedLowerBound, 250);
  EXPECT_FALSE(f.engine->onExternalSolution(0, 3, 320));
  // The fleet is allowed again: the earlier bound held for two trucks only.
  EXPECT_EQ(s.publishedLowerBound, -kInf);
  EXPECT_EQ(s.truckLimit, 3u);
}

}  // namespace bcp_engine_test
}  // namespace vorlan
