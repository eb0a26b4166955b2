// The energy LP among the manager's relaxations: it comes first, an optimal
// LP raises the makespan bound (never above the optimum of a job-shop), an
// LP proved infeasible puts the model in conflict, a limited solve changes
// nothing.
#include "scheduling/relax/SEnergyLpRelaxation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/relax/SHeldKarpRelaxation.h"

namespace vorlan::scheduling {
namespace senergy_lp_relaxation_test {

SRelaxEnergyLp* energyLpOf(SRelaxManager& manager) {
  return manager.relaxations.empty() ? nullptr : dynamic_cast<SRelaxEnergyLp*>(manager.relaxations.front().get());
}

TEST(SEnergyLpRelaxationTest, FirstOfTheManagersRelaxations) {
  const sjobshop::JobShopInstance inst = sjobshop::jobShopFt06();
  sjobshop::JobShopEngineModel m(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint, true);
  SRelaxManager manager(m.model, nullptr, SRelaxParameters{});
  ASSERT_EQ(manager.relaxations.size(), 6U);
  EXPECT_NE(energyLpOf(manager), nullptr);
  EXPECT_NE(dynamic_cast<SRelaxHeldKarp*>(manager.relaxations[1].get()), nullptr);
  SRelaxParameters off;
  off.enabled = false;
  SRelaxManager disabled(m.model, nullptr, off);
  EXPECT_TRUE(disabled.relaxations.empty());
}

TEST(SEnergyLpRelaxationTest, JobShopMakespanBoundReachesTheBusiestMachineAndStaysBelowTheOptimum) {
  const sjobshop::JobShopInstance inst = sjobshop::jobShopFt06();
  sjobshop::JobShopEngineModel m(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint, true);
  ASSERT_EQ(m.model.conflict, nullptr);
  SRelaxManager manager(m.model, nullptr, SRelaxParameters{});
  SObjectiveValues values(m.model);
  manager.run(values);
  ASSERT_EQ(m.model.conflict, nullptr);
  ASSERT_EQ(energyLpOf(manager)->lastResult, SRelaxNRJLP::kSolved);
  std::vector<std::int64_t> load(static_cast<std::size_t>(inst.machines), 0);
  for (const sjobshop::JobShopOperation& o : inst.ops) load[static_cast<std::size_t>(o.machine)] += o.duration;
  EXPECT_GE(manager.makespanBound, *std::max_element(load.begin(), load.end()));
  EXPECT_LE(manager.makespanBound, 55);  // the optimum of ft06
}

TEST(SEnergyLpRelaxationTest, AnInfeasibleLpPutsTheModelInConflict) {
  // Three tasks of height 2 on a capacity of 3 never run together; their
  // 15 units of time do not fit before 12, which no compulsory part shows
  // to the propagation.
  SModel model;
  std::vector<SIntervalVar*> tasks;
  std::vector<SIntegerVar*> heights;
  std::vector<SIntegerVar*> ends;
  for (int i = 0; i < 3; ++i) {
    tasks.push_back(model.createIntervalVar(false, 0, 7, 0, 12, 5, 5));
    heights.push_back(model.getIntegerConstant(2));
    ends.push_back(model.createIntervalEnd(tasks.back()));
  }
  model.postFunctionLeqValue(model.createIntervalCumul(tasks, heights), 3);
  model.objective->addTerm(0, model.createMaxPresent(ends));
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  SRelaxManager manager(model, nullptr, SRelaxParameters{});
  SObjectiveValues values(model);
  EXPECT_FALSE(manager.run(values));
  EXPECT_EQ(energyLpOf(manager)->lastResult, SRelaxNRJLP::kInfeasible);
  EXPECT_NE(model.conflict, nullptr);
}

TEST(SEnergyLpRelaxationTest, ALimitedSolveChangesNothing) {
  // A 10x10 job-shop with the facade's presolve off, so that the simplex
  // iterates: after one iteration the LP has no verdict, and the bound is
  // the one of the other relaxations alone.
  std::mt19937 rng(5);
  const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, 10, 20);
  auto boundWith = [&inst](int variant) {
    sjobshop::JobShopEngineModel m(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint,
                                   true);
    EXPECT_EQ(m.model.conflict, nullptr);
    SRelaxManager manager(m.model, nullptr, SRelaxParameters{});
    SRelaxEnergyLp* lp = energyLpOf(manager);
    lp->lp.solver().setIntParameter(mipsolver::kParamPresolve, 0);
    if (variant == 1) lp->lp.solver().setIntParameter(mipsolver::kParamIterationLimit, 1);
    if (variant == 2) manager.relaxations.erase(manager.relaxations.begin());
    SObjectiveValues values(m.model);
    manager.run(values);
    EXPECT_EQ(m.model.conflict, nullptr);
    if (variant == 0) {
      EXPECT_EQ(lp->lastResult, SRelaxNRJLP::kSolved);
    } else if (variant == 1) {
      EXPECT_EQ(lp->lastResult, SRelaxNRJLP::kNoResult);
    }
    return manager.makespanBound;
  };
  const std::int64_t solved = boundWith(0);
  const std::int64_t limited = boundWith(1);
  const std::int64_t without = boundWith(2);
  EXPECT_EQ(limited, without);
  EXPECT_GE(solved, without);
}

}  // namespace senergy_lp_relaxation_test
}  // namespace vorlan::scheduling
