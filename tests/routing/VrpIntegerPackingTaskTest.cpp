// The routing task over a bin packing written with one integer decision
// per item: a packing of its model becomes where[] values the user's model
// accepts, and the integer solution of another task becomes the slot's
// external packing with the same bins; one that leaves an item without a
// value is dropped.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "routing/CvrpModelWriter.h"
#include "routing/RoutingEnvironmentSupport.h"
#include "routing/VrpRoutingTask.h"
#include "routing/packing/PackingModel.h"

namespace vorlan {
namespace vrp_integer_packing_task_test {

using cvrp_model_writer::Expr;
using cvrp_model_writer::RoutingWriter;
using routing_environment_support::ClosedRouting;

const std::vector<std::int64_t> kWeights{5, 4, 6, 3, 7, 2};
constexpr std::int64_t kCapacity = 10;
constexpr int kBins = 4;

// where[i] in 1..kBins, each bin's load sum(w[i] * (where[i] == k)) at most
// kCapacity, the used bins or(where[i] == k) minimised.
std::function<void(BModel&)> writing(std::vector<Expr>& where) {
  return [&where](BModel& model) {
    RoutingWriter w(model);
    where.clear();
    for (std::size_t i = 0; i < kWeights.size(); ++i) {
      where.push_back(w.expr(op::kInt, {w.constant(1), w.constant(kBins)}));
    }
    const Expr used = model.createExpression(op::kSum);
    for (std::int64_t k = 1; k <= kBins; ++k) {
      const Expr load = model.createExpression(op::kSum);
      const Expr use = model.createExpression(op::kOr);
      for (std::size_t i = 0; i < kWeights.size(); ++i) {
        model.addOperand(load, w.expr(op::kProd, {w.constant(kWeights[i]), w.expr(op::kEq, {where[i], w.constant(k)})}));
        model.addOperand(use, w.expr(op::kEq, {where[i], w.constant(k)}));
      }
      model.addConstraint(w.expr(op::kLeq, {load, w.constant(kCapacity)}));
      model.addOperand(used, use);
    }
    model.addObjective(used, ObjectiveDirection::Minimize);
  };
}

struct TaskUnderTest {
  TaskUnderTest() : closed(writing(where)) {
    closed.preprocess();
    tasks = closed.createTasks();
    if (tasks.size() == 1) task = dynamic_cast<VrpRoutingTask*>(tasks.front().get());
  }
  std::uint32_t ordinalOf(Expr e) const {
    const std::vector<std::uint32_t>& order = closed.solver.model().decisions();
    for (std::uint32_t p = 0; p < order.size(); ++p) {
      if (order[p] == e) return p;
    }
    return static_cast<std::uint32_t>(order.size());
  }
  BDecisions decisionsOf(const std::vector<std::int64_t>& values) const {
    BDecisions d(closed.solver.model());
    for (std::size_t i = 0; i < values.size(); ++i) d.setIntClamped(ordinalOf(where[i]), values[i]);
    return d;
  }
  std::vector<std::int64_t> whereIn(const BDecisions& d) const {
    std::vector<std::int64_t> values;
    for (const Expr e : where) values.push_back(d.isDefined(ordinalOf(e)) ? d.intValueAt(ordinalOf(e)) : -1);
    return values;
  }

  std::vector<Expr> where;
  ClosedRouting closed;
  std::vector<std::unique_ptr<SolverTask>> tasks;
  VrpRoutingTask* task = nullptr;
};

// The items that share a value, as a set of item sets.
std::set<std::set<int>> binsOf(const std::vector<std::int64_t>& values) {
  std::map<std::int64_t, std::set<int>> byValue;
  for (std::size_t i = 0; i < values.size(); ++i) byValue[values[i]].insert(static_cast<int>(i));
  std::set<std::set<int>> bins;
  for (const auto& [v, items] : byValue) bins.insert(items);
  return bins;
}

std::size_t routeCount(const VrpSolution& s) {
  std::size_t n = 0;
  for (const auto& routes : s.routes) n += routes.size();
  return n;
}

TEST(VrpIntegerPackingTaskTest, IntegerSolutionsAndPackingsTranslateBothWays) {
  TaskUnderTest t;
  ASSERT_NE(t.task, nullptr);
  ASSERT_EQ(t.task->slots().size(), 1u);
  const VrpRoutingTask::ModelSlot& slot = *t.task->slots()[0];
  ASSERT_EQ(slot.model->kind(), 1);
  ASSERT_EQ(slot.assignment.binValues, (std::vector<std::int64_t>{1, 2, 3, 4}));
  ASSERT_EQ(slot.assignment.itemExpressions.size(), kWeights.size());

  const BModel& model = t.closed.solver.model();
  // Items 0 and 2 weigh 11 together in bin 2: over the capacity, refused
  // by the user's model.
  const std::vector<std::int64_t> given{2, 4, 2, 4, 3, 3};
  BPrimalBounds refused(model);
  EXPECT_FALSE(t.task->checkDecisions(t.decisionsOf(given), refused));
  const std::vector<std::int64_t> values{3, 3, 1, 1, 4, 4};  // loads 9, 9, 9
  const BDecisions decisions = t.decisionsOf(values);
  BPrimalBounds bounds(model);
  ASSERT_TRUE(t.task->checkDecisions(decisions, bounds));
  EXPECT_EQ(bounds.intCell(0), 3);

  t.task->receiveSolution(decisions, bounds);
  ASSERT_EQ(t.task->receivedBounds().infeasibility(), 0u);
  const std::optional<VrpSolution>& external = slot.externalSolution;
  ASSERT_TRUE(external.has_value());
  ASSERT_TRUE(external->valid);
  EXPECT_TRUE(slot.model->isFeasible(*external));

  // Written back, the packing gives where[] the same bins, which the
  // user's model accepts at the same value.
  const BDecisions assembled = t.task->assembleDecisions(0, *external);
  const std::vector<std::int64_t> back = t.whereIn(assembled);
  for (const std::int64_t v : back) {
    EXPECT_GE(v, 1);
    EXPECT_LE(v, kBins);
  }
  EXPECT_EQ(binsOf(back), binsOf(values));
  BPrimalBounds assembledBounds(model);
  EXPECT_TRUE(t.task->checkDecisions(assembled, assembledBounds));
  EXPECT_EQ(assembledBounds.intCell(0), 3);
}

TEST(VrpIntegerPackingTaskTest, AnIntegerSolutionLeavingAnItemWithoutValueIsDropped) {
  TaskUnderTest t;
  ASSERT_NE(t.task, nullptr);
  const BModel& model = t.closed.solver.model();
  BDecisions decisions = t.decisionsOf({3, 3, 1, 1, 4, 4});
  BPrimalBounds bounds(model);
  ASSERT_TRUE(t.task->checkDecisions(decisions, bounds));
  decisions.setDefined(t.ordinalOf(t.where[3]), false);
  const std::optional<VrpSolution> before = t.task->slots()[0]->externalSolution;
  t.task->receiveSolution(decisions, bounds);
  // Nothing taken in: the received bounds and the external solution stay.
  EXPECT_NE(t.task->receivedBounds().infeasibility(), 0u);
  ASSERT_TRUE(t.task->slots()[0]->externalSolution.has_value());
  EXPECT_EQ(routeCount(*t.task->slots()[0]->externalSolution), routeCount(*before));
  EXPECT_EQ(routeCount(*before), 0u);
}

}  // namespace vrp_integer_packing_task_test
}  // namespace vorlan
