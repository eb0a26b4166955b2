// One truck's route with time windows: a single list that visits every
// customer, whose route is never empty, so that the presolve drops the
// guard of the return to the depot and reads its last visit at the constant
// position n - 1. The detector finds the windows and the return deadline on
// each shape of that route, as it does on a fleet, leaves out a return it
// cannot read, and the handed-off model refuses the tours that miss them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "presolve/routing/ConstantArrayStore.h"
#include "routing/VrpHandOff.h"
#include "routing/VrptwModels.h"
#include "routing/detect/DetectedModels.h"
#include "routing/vrp/VrpModel.h"
#include "routing/vrp/VrpSolution.h"
#include "routing/vrp/VrpTables.h"

namespace vorlan {
namespace vrp_one_truck_windows_test {

using vrptw_models::VrptwInstance;
using vrptw_models::Windows;

struct ModelEmitter {
  BModel model;
  int constant(std::int64_t v) { return int(model.intConstant(v)); }
  int constArray(const std::vector<std::int64_t>& v) {
    return int(model.createIntConstArray(v.data(), std::uint32_t(v.size())));
  }
  int node(std::uint8_t o, const std::vector<int>& operands) {
    const std::uint32_t e = model.createExpression(o);
    for (const int x : operands) model.addOperand(e, std::uint32_t(x));
    return int(e);
  }
  int argument() { return int(model.createExpression(op::kArgument)); }
  void constraint(int e) { model.addConstraint(std::uint32_t(e)); }
  void minimize(int e) { model.addObjective(std::uint32_t(e), ObjectiveDirection::Minimize); }
};

// Four customers and one truck, windows wide enough for any order, a
// return deadline far away.
VrptwInstance oneTruck(Windows windows) {
  VrptwInstance inst;
  inst.n = 4;
  inst.trucks = 1;
  inst.distances = {{0, 3, 4, 5}, {3, 0, 2, 6}, {4, 2, 0, 1}, {5, 6, 1, 0}};
  inst.depotOut = {2, 3, 4, 5};
  inst.depotIn = {5, 4, 3, 2};
  inst.windows = windows;
  inst.travel = inst.distances;
  inst.departure = {7, 8, 9, 10};
  inst.ready = {0, 5, 10, 15};
  inst.service = {1, 2, 3, 4};
  inst.due = {50, 60, 70, 80};
  inst.back = {9, 8, 7, 6};
  inst.depotDue = 200;
  inst.returnDeadline = true;
  return inst;
}

struct Detected {
  ModelEmitter emitter;
  vrptw_models::Written written;
  std::unique_ptr<vrp_detected_models::Detection> detection;
  const VrpCandidate* candidate = nullptr;
};

using Extra = std::function<void(ModelEmitter&, const vrptw_models::Written&)>;

std::unique_ptr<Detected> detect(const VrptwInstance& inst, const Extra& extra = {}) {
  auto d = std::make_unique<Detected>();
  vrptw_models::VrptwWriter<ModelEmitter> writer(d->emitter);
  d->written = writer.write(inst);
  if (extra) extra(d->emitter, d->written);
  d->detection = vrp_detected_models::detectIn(d->emitter.model);
  if (d->detection->candidates().size() == 1) d->candidate = &d->detection->candidates().front();
  return d;
}

std::vector<double> doubles(const std::vector<std::int64_t>& v) { return std::vector<double>(v.begin(), v.end()); }

TEST(VrpOneTruckWindowsTest, EachShapeOfTheSingleRouteIsDetectedWithItsWindowsAndReturn) {
  struct Case {
    const char* name;
    Windows windows;
    std::function<void(VrptwInstance&)> change;
    bool windowsFound;
    bool returnFound;
    bool latenessIsObjective = false;
    Extra extra = {};
  };
  const Case cases[] = {
      {"hard windows, no return", Windows::Hard, [](VrptwInstance& i) { i.returnDeadline = false; }, true, false},
      {"hard windows and a return deadline", Windows::Hard, {}, true, true},
      {"a return deadline only (every due time out of reach)", Windows::Hard,
       [](VrptwInstance& i) {
         i.due.assign(4, 100000);
         i.depotDue = 45;
       },
       true, true},
      {"soft windows, lateness minimized first, and a return deadline", Windows::Soft, {}, true, true, true},
      {"soft windows without return", Windows::Soft, [](VrptwInstance& i) { i.returnDeadline = false; }, true, false,
       true},
      {"no service times", Windows::Hard, [](VrptwInstance& i) { i.service.assign(4, 0); }, true, true},
      {"one service time for all", Windows::Hard, [](VrptwInstance& i) { i.service.assign(4, 6); }, true, true},
      {"no ready times", Windows::Hard, [](VrptwInstance& i) { i.ready.assign(4, 0); }, true, true},
      {"travel times apart from the distances", Windows::Hard,
       [](VrptwInstance& i) { i.travel = {{0, 6, 1, 9}, {2, 0, 7, 3}, {8, 4, 0, 5}, {1, 9, 2, 0}}; }, true, true},
      // The same route as the only used one of two trucks: the second
      // truck never leaves.
      {"two trucks, the second one kept at the depot", Windows::Hard, [](VrptwInstance& i) { i.trucks = 2; }, true,
       true, false,
       [](ModelEmitter& e, const vrptw_models::Written& w) {
         e.constraint(e.node(op::kEq, {e.node(op::kCount, {w.lists[1]}), e.constant(0)}));
       }},
      // Near miss: the lateness priced beside the distance is neither
      // minimized first nor forced to zero; the windows stay in the
      // objective's remainder.
      {"soft windows priced in the objective", Windows::Soft, [](VrptwInstance& i) { i.latenessPrice = 2; }, false,
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    VrptwInstance inst = oneTruck(k.windows);
    if (k.change) k.change(inst);
    const auto d = detect(inst, k.extra);
    ASSERT_NE(d->candidate, nullptr) << inst.toString() << toString(d->detection->dag());
    const VrpCandidate& c = *d->candidate;
    SCOPED_TRACE(toString(d->detection->dag()));
    EXPECT_EQ(c.hasTimeWindows, k.windowsFound);
    EXPECT_EQ(c.hasReturnDeadline, k.returnFound);
    if (k.windowsFound) {
      EXPECT_EQ(c.releaseTimes, doubles(inst.ready));
      EXPECT_EQ(c.serviceTimes, doubles(inst.service));
      EXPECT_EQ(c.dueTimes, doubles(inst.due));
      ASSERT_NE(c.travelTimeValues, nullptr);
      for (std::int64_t a = 0; a < inst.n; ++a)
        for (std::int64_t b = 0; b < inst.n; ++b)
          EXPECT_EQ(c.travelTimeValues->at(std::uint32_t(a), std::uint32_t(b)), double(inst.travel[a][b]));
      ASSERT_NE(c.depotToCustomerTimeValues, nullptr);
      for (std::int64_t a = 0; a < inst.n; ++a)
        EXPECT_EQ((*c.depotToCustomerTimeValues)[std::uint32_t(a)] + c.depotToCustomerTimesConstant,
                  double(inst.departure[a]));
      EXPECT_EQ(c.latenessNode.isObjective(), k.latenessIsObjective);
    } else {
      EXPECT_TRUE(c.latenessNode.isEmpty());
    }
    if (k.returnFound) {
      EXPECT_EQ(c.depotDueTime, double(inst.depotDue));
      ASSERT_NE(c.customerToDepotTimeValues, nullptr);
      for (std::int64_t a = 0; a < inst.n; ++a)
        EXPECT_EQ((*c.customerToDepotTimeValues)[std::uint32_t(a)] + c.customerToDepotTimesConstant,
                  double(inst.back[a]));
    } else {
      EXPECT_EQ(c.depotDueTime, std::numeric_limits<double>::infinity());
    }
  }
}

// A return written without its guard, max(0, T[3] + back[x[3]] - D) with
// 3 the last position of four customers: a return on the one truck that
// visits them all, none on the two trucks whose visits are optional (a
// list may be shorter, and position 3 is then no visit).
TEST(VrpOneTruckWindowsTest, AnUnguardedReturnIsReadOnlyOnAListHoldingAllItsCustomers) {
  for (const bool optional : {false, true}) {
    SCOPED_TRACE(optional ? "two trucks, optional visits" : "one truck visiting every customer");
    // Soft windows, so that the visits' lateness (minimized first) and the
    // returns meet in the one sum forced to zero.
    VrptwInstance inst = oneTruck(Windows::Soft);
    inst.optionalVisits = optional;
    inst.trucks = optional ? 2 : 1;
    inst.returnDeadline = false;
    const auto d = detect(inst, [&](ModelEmitter& e, const vrptw_models::Written& w) {
      std::vector<int> late{w.lateness};
      const int back = e.constArray(inst.back);
      for (std::size_t k = 0; k < w.lists.size(); ++k) {
        const int three = e.constant(3);
        const int sum = e.node(op::kSum, {e.node(op::kAt, {w.endTimes[k], three}),
                                          e.node(op::kAt, {back, e.node(op::kAt, {w.lists[k], three})}),
                                          e.constant(-inst.depotDue)});
        late.push_back(e.node(op::kMax, {e.constant(0), sum}));
      }
      e.constraint(e.node(op::kEq, {e.node(op::kSum, late), e.constant(0)}));
    });
    ASSERT_NE(d->candidate, nullptr) << toString(d->detection->dag());
    EXPECT_TRUE(d->candidate->hasTimeWindows) << toString(d->detection->dag());
    EXPECT_EQ(d->candidate->hasReturnDeadline, !optional) << toString(d->detection->dag());
    if (!optional) {
      EXPECT_EQ(d->candidate->depotDueTime, double(inst.depotDue));
    }
  }
}

// The handed-off model of one truck under hard windows and a return
// deadline: the tour that meets every window but comes back late is
// refused, the punctual tour accepted.
TEST(VrpOneTruckWindowsTest, TheHandedOffRouteRefusesALateReturn) {
  VrptwInstance inst = oneTruck(Windows::Hard);
  inst.ready = {0, 0, 0, 0};
  inst.service = {0, 0, 0, 0};
  inst.due = {1000, 1000, 1000, 1000};
  // 0 1 2 3: leaves at 7, ends at 7 + 3 + 2 + 1 = 13, back at 19; 3 2 1 0
  // ends at 10 + 1 + 2 + 3 = 16, back at 25.
  inst.depotDue = 20;
  EXPECT_EQ(vrptw_models::routeLateness(inst, {0, 1, 2, 3}), 0);
  EXPECT_EQ(vrptw_models::routeLateness(inst, {3, 2, 1, 0}), 5);
  const auto d = detect(inst);
  ASSERT_NE(d->candidate, nullptr) << toString(d->detection->dag());
  ASSERT_TRUE(d->candidate->hasReturnDeadline);
  TableStore tables;
  const VrpHandOffContext context{&d->detection->dag(), &d->detection->detector->arrayStore(), &tables, 15};
  const std::unique_ptr<VrpModel> model = buildRoutingModel(*d->candidate, context);
  EXPECT_TRUE(model->latenessForbidden);
  const auto tour = [&](const std::vector<std::uint32_t>& order) {
    VrpListValues lists;
    lists[std::uint32_t(d->written.lists[0])] = order;
    return model->solutionFromLists(lists);
  };
  const VrpSolution punctual = tour({0, 1, 2, 3});
  ASSERT_TRUE(punctual.valid);
  EXPECT_TRUE(model->isFeasible(punctual));
  const VrpSolution late = tour({3, 2, 1, 0});
  ASSERT_TRUE(late.valid);
  EXPECT_FALSE(model->isFeasible(late));
}

}  // namespace vrp_one_truck_windows_test
}  // namespace vorlan
