// Strong propagators of cumul functions: which integer cumul functions get
// the reservoir balance under its budget.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/constraints/SReservoirBalancePropagator.h"
#include "scheduling/engine/SFunctionVar.h"
#include "scheduling/engine/SIntegerVars.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/engine/SValues.h"
#include "scheduling/expressions/SFunctionIntegerCumulExpr.h"
#include "scheduling/engine/SCumulTestModels.h"

namespace vorlan {
namespace smodel_close_cumul_test {

// An integer cumul function of n steps at plain positions in [0, 20], each
// of height +1 or -1, bounded from below by 0.
bool closedConsistent(SModel& model) {
  model.close();
  return model.conflict == nullptr && (model.rootFlags & SModel::kRootInconsistent) == 0;
}

SFunctionIntegerCumulExpr* addReservoir(SModel& model, std::size_t n) {
  std::vector<SIntegerVar*> positions;
  std::vector<SIntegerVar*> heights;
  for (std::size_t i = 0; i < n; ++i) {
    positions.push_back(model.createIntegerVar(false, 0, 20));
    heights.push_back(model.getIntegerConstant(i % 2 == 0 ? 1 : -1));
  }
  const std::size_t before = model.integerCumuls.size();
  SFunctionVar* f = scumul_test::addIntegerCumul(model, positions, heights);
  EXPECT_EQ(model.integerCumuls.size(), before + 1);
  f->lowerNeeded = 1;
  f->raiseMin(kSMinusInf, kSPlusInf, 0);
  return static_cast<SFunctionIntegerCumulExpr*>(model.integerCumuls.back());
}

std::size_t reservoirPropagators(const SFunctionExpr& r) {
  std::size_t n = 0;
  for (const SConstraint* p : r.dependents) n += dynamic_cast<const SReservoirBalancePropagator*>(p) != nullptr ? 1 : 0;
  return n;
}

TEST(SModelCloseCumulTest, ReservoirsTakeTheBalanceInTheirOrderWithinTheBudget) {
  struct Case {
    std::vector<std::size_t> steps;
    std::int64_t budget;
    std::vector<std::size_t> expected;
    std::int64_t left;
  };
  const std::vector<Case> cases = {
      // 9 < 10 leaves 1; then 1 is not below 1, but a later 0 would be.
      {{3, 1}, 10, {1, 0}, 1},
      // In list order, not by size: 16 takes the budget before 4 can.
      {{4, 2}, 20, {1, 0}, 4},
      {{2, 4}, 21, {1, 1}, 1},
      {{2}, 0, {0}, 0},
      {{2}, -1, {1}, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("budget " + std::to_string(c.budget));
    SModel model;
    std::vector<SFunctionIntegerCumulExpr*> rs;
    for (std::size_t n : c.steps) rs.push_back(addReservoir(model, n));
    ASSERT_TRUE(closedConsistent(model));
    model.reservoirBalanceBudget = c.budget;
    model.addStrongPropagators();
    for (std::size_t i = 0; i < rs.size(); ++i) EXPECT_EQ(reservoirPropagators(*rs[i]), c.expected[i]) << "reservoir " << i;
    EXPECT_EQ(model.reservoirBalanceBudget, c.left);
  }
}

}  // namespace smodel_close_cumul_test
}  // namespace vorlan
