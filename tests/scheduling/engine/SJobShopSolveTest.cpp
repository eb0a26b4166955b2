// Solving job-shops with the engine's propagation and a plain branching
// loop: ft06 is proved optimal at 55, and on random 4x4 instances the
// optimum found equals the one of an exhaustive search over machine orders.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scheduling/engine/SJobShopHarness.h"

namespace vorlan {

constexpr sjobshop::JobShopPropagation kSJobShopKinds[] = {sjobshop::JobShopPropagation::kPairs,
                                                          sjobshop::JobShopPropagation::kPairsAndGlobal,
                                                          sjobshop::JobShopPropagation::kDisjointConstraint};

TEST(SJobShopSolve, Ft06TableIsAScheduleOfMakespan55) {
  const sjobshop::JobShopInstance inst = sjobshop::jobShopFt06();
  EXPECT_EQ(sjobshop::jobShopCheckedMakespan(inst, sjobshop::jobShopFt06OptimalStarts()), 55);
  // One start moved earlier breaks the schedule.
  std::vector<std::int64_t> starts = sjobshop::jobShopFt06OptimalStarts();
  starts[1] -= 1;
  EXPECT_EQ(sjobshop::jobShopCheckedMakespan(inst, starts), -1);
}

TEST(SJobShopSolve, Ft06IsProvedOptimalAt55) {
  const sjobshop::JobShopInstance inst = sjobshop::jobShopFt06();
  for (sjobshop::JobShopPropagation kind : kSJobShopKinds) {
    SCOPED_TRACE(sjobshop::jobShopPropagationName(kind));
    sjobshop::JobShopEngineModel m(inst, inst.totalDuration(), kind);
    ASSERT_TRUE(m.rootConsistent);
    sjobshop::JobShopBranching search(m, inst);
    const sjobshop::JobShopSolveResult r = search.solve(inst.totalDuration());
    EXPECT_FALSE(search.rejected);
    EXPECT_EQ(r.makespan, 55) << "nodes " << r.nodes;
    EXPECT_EQ(sjobshop::jobShopCheckedMakespan(inst, r.starts), 55);
    // With the horizon at 54 the search proves there is no schedule.
    sjobshop::JobShopEngineModel tight(inst, 54, kind);
    if (tight.rootConsistent) {
      sjobshop::JobShopBranching proof(tight, inst);
      EXPECT_EQ(proof.solve(54).makespan, -1);
    }
  }
}

TEST(SJobShopSolve, Ft06OptimalStartsSurviveTheRootAtHorizon55) {
  // Every start of the known optimal schedule lies within the root bounds
  // of the model whose horizon is 55.
  const sjobshop::JobShopInstance inst = sjobshop::jobShopFt06();
  const std::vector<std::int64_t> starts = sjobshop::jobShopFt06OptimalStarts();
  for (sjobshop::JobShopPropagation kind : kSJobShopKinds) {
    SCOPED_TRACE(sjobshop::jobShopPropagationName(kind));
    sjobshop::JobShopEngineModel m(inst, 55, kind);
    ASSERT_TRUE(m.rootConsistent);
    // Every machine's constraint got both global propagators.
    for (const SDisjointCt* ct : m.machineCts) EXPECT_EQ(ct->globalPropagators.size(), 2U);
    for (std::size_t a = 0; a < m.ops.size(); ++a) {
      EXPECT_LE(m.ops[a]->domain.startMin, starts[a]) << a;
      EXPECT_GE(m.ops[a]->domain.startMax, starts[a]) << a;
    }
  }
}

TEST(SJobShopSolve, Random4x4OptimumEqualsBruteForce) {
  std::mt19937 rng(4404);
  for (int round = 0; round < 12 && !::testing::Test::HasFailure(); ++round) {
    const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, 4, 9);
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + inst.describe());
    const std::int64_t truth = sjobshop::jobShopBruteForce(inst);
    ASSERT_GT(truth, 0);
    for (sjobshop::JobShopPropagation kind : kSJobShopKinds) {
      SCOPED_TRACE(sjobshop::jobShopPropagationName(kind));
      sjobshop::JobShopEngineModel m(inst, inst.totalDuration(), kind);
      ASSERT_TRUE(m.rootConsistent);
      sjobshop::JobShopBranching search(m, inst);
      const sjobshop::JobShopSolveResult r = search.solve(inst.totalDuration());
      EXPECT_FALSE(search.rejected);
      EXPECT_EQ(r.makespan, truth);
      EXPECT_EQ(sjobshop::jobShopCheckedMakespan(inst, r.starts), truth);
    }
  }
}

}  // namespace vorlan
