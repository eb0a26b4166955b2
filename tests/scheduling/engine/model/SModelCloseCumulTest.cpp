// Strong propagators of cumul functions: which cumul functions over
// intervals get not-first/not-last and edge finding under their budgets,
// and which integer cumul functions get the reservoir balance.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/constraints/cumulative/SCumulPropagators.h"
#include "scheduling/constraints/cumulative/SReservoirBalancePropagator.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"
#include "scheduling/expressions/function/SFunctionIntegerCumulExpr.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalCumulExpr.h"

namespace vorlan {
namespace smodel_close_cumul_test {

// A height of the table: [min, max], optional or not.
struct Height {
  std::int64_t min;
  std::int64_t max;
  bool optional = false;
};

// A cumul function over one interval of length 2 in [0, 40] per height,
// bounded from above by capacity everywhere.
SFunctionPositiveIntervalCumulExpr* addBoundedCumul(SModel& model, const std::vector<Height>& heights,
                                                    std::int64_t capacity) {
  std::vector<SIntervalVar*> intervals;
  std::vector<SIntegerVar*> hs;
  for (const Height& h : heights) {
    intervals.push_back(model.createIntervalVar(false, 0, 40, 0, 40, 2, 2));
    hs.push_back(model.createIntegerVar(h.optional, h.min, h.max));
  }
  const std::size_t before = model.intervalCumuls.size();
  SFunctionVar* f = model.createIntervalCumul(intervals, hs);
  EXPECT_EQ(model.intervalCumuls.size(), before + 1) << "the factory kept no pulse";
  f->upperNeeded = 1;
  f->lowerMax(kSMinusInf, kSPlusInf, capacity);
  return static_cast<SFunctionPositiveIntervalCumulExpr*>(model.intervalCumuls.back());
}

struct Counts {
  std::size_t nfnl = 0;
  std::size_t ef = 0;
};

Counts propagatorsOf(const SFunctionExpr& f) {
  Counts c;
  for (const SConstraint* p : f.dependents) {
    if (dynamic_cast<const SCumulNFNLPropagator*>(p) != nullptr) ++c.nfnl;
    if (dynamic_cast<const SCumulEFPropagator*>(p) != nullptr) ++c.ef;
  }
  return c;
}

bool closedConsistent(SModel& model) {
  model.close();
  return model.conflict == nullptr && (model.rootFlags & SModel::kRootInconsistent) == 0;
}

TEST(SModelCloseCumulTest, CumulPropagatorsTable) {
  struct Case {
    std::string name;
    std::vector<Height> heights;
    std::int64_t capacity;
    std::int64_t nfnlBudget;
    std::int64_t efBudget;
    Counts expected;
    std::int64_t nfnlLeft;
    std::int64_t efLeft;
  };
  const std::int64_t all = -1;  // read as the largest unsigned budget
  const std::vector<Case> cases = {
      // k = 3 pulses: 9 of the first budget; v = 1: trunc(ln 3 * 3) = 3.
      {"overloadable", {{1, 1}, {1, 1}, {1, 1}}, 2, 10, 4, {1, 1}, 1, 1},
      {"heights fit the capacity", {{1, 1}, {1, 1}, {1, 1}}, 3, 10, 4, {0, 0}, 10, 4},
      {"largest heights decide", {{0, 2}, {0, 1}, {0, 1}}, 3, 10, 4, {1, 1}, 1, 1},
      {"cost equal to the budget", {{1, 1}, {1, 1}, {1, 1}}, 2, 9, 3, {0, 0}, 9, 3},
      // v = 2: trunc(ln 3 * 6) = 6.
      {"distinct minima", {{1, 1}, {2, 2}, {1, 2}}, 3, 10, 7, {1, 1}, 1, 1},
      {"edge finding alone", {{1, 1}, {1, 1}, {1, 1}}, 2, 0, 4, {0, 1}, 0, 1},
      {"open height presence", {{1, 1}, {1, 1}, {1, 1, true}}, 2, 10, 4, {0, 0}, 10, 4},
      // A budget past the signed range is still spent as an unsigned one.
      {"unsigned budget", {{1, 1}, {1, 1}, {1, 1}}, 2, all, all, {1, 1}, all - 9, all - 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    SFunctionPositiveIntervalCumulExpr* f = addBoundedCumul(model, c.heights, c.capacity);
    ASSERT_TRUE(closedConsistent(model));
    model.cumulNFNLBudget = c.nfnlBudget;
    model.cumulEFBudget = c.efBudget;
    model.addStrongPropagators();
    const Counts got = propagatorsOf(*f);
    EXPECT_EQ(got.nfnl, c.expected.nfnl);
    EXPECT_EQ(got.ef, c.expected.ef);
    EXPECT_EQ(model.cumulNFNLBudget, c.nfnlLeft);
    EXPECT_EQ(model.cumulEFBudget, c.efLeft);
  }
}

TEST(SModelCloseCumulTest, SmallestCumulsTakeTheBudgetFirst) {
  SModel model;
  // Registered largest first; each overloads its capacity of 1. Costs 16,
  // 4 and 9: in pulse order 4 and 9 fit in 17, 16 no longer does; in
  // registration order only 16 would.
  SFunctionPositiveIntervalCumulExpr* f4 = addBoundedCumul(model, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 1);
  SFunctionPositiveIntervalCumulExpr* f2 = addBoundedCumul(model, {{1, 1}, {1, 1}}, 1);
  SFunctionPositiveIntervalCumulExpr* f3 = addBoundedCumul(model, {{1, 1}, {1, 1}, {1, 1}}, 1);
  ASSERT_TRUE(closedConsistent(model));
  model.cumulNFNLBudget = 17;
  model.cumulEFBudget = 0;
  model.addStrongPropagators();
  EXPECT_EQ(propagatorsOf(*f2).nfnl, 1U);
  EXPECT_EQ(propagatorsOf(*f3).nfnl, 1U);
  EXPECT_EQ(propagatorsOf(*f4).nfnl, 0U);
  EXPECT_EQ(model.cumulNFNLBudget, 4);
}

TEST(SModelCloseCumulTest, CumulPropagatorsRunAtOnceOnlyUnderStrongPropagation) {
  // Capacity 1: a and b fill [0, 6) without any compulsory part, so the
  // profile pushes nothing; only edge finding puts x behind both of them.
  for (const bool strong : {false, true}) {
    SCOPED_TRACE(strong ? "strong" : "plain");
    SModel model;
    SIntervalVar* a = model.createIntervalVar(false, 0, 3, 3, 6, 3, 3);
    SIntervalVar* b = model.createIntervalVar(false, 0, 3, 3, 6, 3, 3);
    SIntervalVar* x = model.createIntervalVar(false, 0, 18, 2, 20, 2, 2);
    SIntegerVar* one = model.getIntegerConstant(1);
    SFunctionVar* f = model.createIntervalCumul({a, b, x}, {one, one, one});
    f->upperNeeded = 1;
    f->lowerMax(kSMinusInf, kSPlusInf, 1);
    ASSERT_TRUE(closedConsistent(model));
    ASSERT_LT(x->domain.startMin, 6) << "the first propagation already pushes x";
    if (strong) model.options = static_cast<std::uint8_t>(model.options | SModel::kStrongPropagation);
    model.cumulNFNLBudget = 0;
    model.cumulEFBudget = 10;
    model.addStrongPropagators();
    const auto* e = static_cast<const SFunctionPositiveIntervalCumulExpr*>(model.intervalCumuls.back());
    EXPECT_EQ(propagatorsOf(*e).ef, 1U);
    EXPECT_EQ(model.conflict, nullptr);
    EXPECT_EQ(x->domain.startMin >= 6, strong);
  }
}

// An integer cumul function of n steps at plain positions in [0, 20], each
// of height +1 or -1, bounded from below by 0.
SFunctionIntegerCumulExpr* addReservoir(SModel& model, std::size_t n) {
  std::vector<SIntegerVar*> positions;
  std::vector<SIntegerVar*> heights;
  for (std::size_t i = 0; i < n; ++i) {
    positions.push_back(model.createIntegerVar(false, 0, 20));
    heights.push_back(model.getIntegerConstant(i % 2 == 0 ? 1 : -1));
  }
  const std::size_t before = model.integerCumuls.size();
  SFunctionVar* f = model.createIntegerCumul(positions, heights);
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

// The disjunctive, cumul and reservoir budgets are separate: spending one
// leaves the others.
TEST(SModelCloseCumulTest, EachFamilySpendsItsOwnBudget) {
  SModel model;
  SFunctionPositiveIntervalCumulExpr* f = addBoundedCumul(model, {{1, 1}, {1, 1}}, 1);
  SFunctionIntegerCumulExpr* r = addReservoir(model, 2);
  ASSERT_TRUE(closedConsistent(model));
  model.disjointNFNLBudget = 50;
  model.disjointEFBudget = 50;
  model.cumulNFNLBudget = 5;
  model.cumulEFBudget = 5;
  model.reservoirBalanceBudget = 5;
  model.addStrongPropagators();
  EXPECT_EQ(model.disjointNFNLBudget, 50);
  EXPECT_EQ(model.disjointEFBudget, 50);
  // 2 * 2 = 4; trunc(ln 2 * 2) = 1; 2 * 2 = 4.
  EXPECT_EQ(model.cumulNFNLBudget, 1);
  EXPECT_EQ(model.cumulEFBudget, 4);
  EXPECT_EQ(model.reservoirBalanceBudget, 1);
  EXPECT_EQ(propagatorsOf(*f).nfnl, 1U);
  EXPECT_EQ(propagatorsOf(*f).ef, 1U);
  EXPECT_EQ(reservoirPropagators(*r), 1U);
}

}  // namespace smodel_close_cumul_test
}  // namespace vorlan
