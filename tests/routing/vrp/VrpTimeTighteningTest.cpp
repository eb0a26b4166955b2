#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <limits>
#include <random>
#include <vector>

#include "core/TraceContext.h"
#include "routing/vrp/TimeWindowInstances.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace vrp_time_tightening_test {

using tw_instances::makeTwInstance;
using tw_instances::TwInstance;
using tw_instances::TwOptions;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Earliest start of service at every node by a textbook Dijkstra (the
// smallest unsettled label settled next), waiting at ready times.
std::vector<double> referenceEarliest(const VrpModel& m) {
  const std::uint32_t n = m.nbCustomers();
  std::vector<double> label(n + 1, kInf);
  std::vector<bool> settled(n + 1, false);
  label[n] = 0;
  for (std::uint32_t round = 0; round <= n; ++round) {
    std::uint32_t c = n + 1;
    for (std::uint32_t v = 0; v <= n; ++v)
      if (!settled[v] && (c == n + 1 || label[v] < label[c])) c = v;
    if (c == n + 1 || label[c] == kInf) break;
    settled[c] = true;
    const double service = c < n ? m.timeWindows[c].serviceTime : 0.0;
    for (std::uint32_t v = 0; v < n; ++v) {
      if (v == c || settled[v]) continue;
      label[v] = std::min(label[v], std::max(m.timeWindows[v].readyTime, label[c] + service + m.travelTime(c, v)));
    }
  }
  return label;
}

// A model of `n` customers over explicit tables (the depot row and column
// given apart).
struct Explicit {
  std::vector<double> travel, out, in;
  VrpModel model;
  Explicit(std::vector<double> t, std::vector<double> o, std::vector<double> i, std::vector<TimeWindow> windows,
           double horizon)
      : travel(std::move(t)), out(std::move(o)), in(std::move(i)) {
    model.setNbCustomers(static_cast<std::uint32_t>(windows.size()));
    model.hasTimeWindows_ = true;
    model.travelMatrix = travel.data();
    model.depotTravelTimes = out.data();
    model.returnTravelTimes = in.data();
    model.timeWindows = std::move(windows);
    model.horizon = horizon;
  }
};

TEST(VrpTimeTighteningTest, DocumentedCases) {
  struct Case {
    const char* name;
    std::vector<double> travel, out, in;
    std::vector<TimeWindow> windows;
    double horizon;
    std::vector<double> ready;  // after tightenReadyTimes
    double boundedHorizon;      // after boundHorizon
    std::vector<double> due;    // after tightenDueTimes
  };
  const std::vector<Case> cases = {
      {"a customer 10 from the depot is ready at 10", {0}, {10}, {10}, {{0, 50, 0}}, 100, {10}, 30, {20}},
      // 1 is 50 away directly but 2 + 5 (service of 0) + 3 through customer 0
      // (ready at 4): ready 4 + 5 + 3 = 12.
      {"reachable faster through a customer with service 5",
       {0, 3, 40, 0},
       {2, 50},
       {1, 1},
       {{4, 100, 5}, {0, 100, 0}},
       kInf,
       {4, 12},
       3 + 40 + 5 + 12 + 50 + 1,
       {100, 100}},
      // The quickest way back from 0 is through 1: 5 + 10 + 15 = 30 < 40.
      {"due times lowered by the way back",
       {0, 5, 5, 0},
       {1, 1},
       {40, 15},
       {{0, 90, 0}, {50, 60, 10}},
       100,
       {1, 50},
       100,
       {70, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Explicit e(c.travel, c.out, c.in, c.windows, c.horizon);
    VrpModel& m = e.model;
    m.tightenReadyTimes();
    for (std::size_t i = 0; i < c.ready.size(); ++i) EXPECT_EQ(m.timeWindows[i].readyTime, c.ready[i]) << i;
    m.boundHorizon();
    EXPECT_EQ(m.horizon, c.boundedHorizon);
    m.tightenDueTimes();
    for (std::size_t i = 0; i < c.due.size(); ++i) EXPECT_EQ(m.timeWindows[i].dueTime, c.due[i]) << i;
  }
}

TEST(VrpTimeTighteningTest, AGivenHorizonBelowTheBoundStays) {
  Explicit e({0}, {10}, {10}, {{10, 50, 0}}, 25);  // bound 10 + 10 + 10
  e.model.boundHorizon();
  EXPECT_EQ(e.model.horizon, 25);
}

// The horizon bound counts every service time: two customers of service 10
// one unit apart end their route at 23, after a bound that would count one
// service only (14).
TEST(VrpTimeTighteningTest, TheHorizonBoundCoversEveryServiceOnARoute) {
  Explicit e({0, 1, 1, 0}, {1, 1}, {1, 1}, {{0, 100, 10}, {0, 100, 10}}, kInf);
  e.model.boundHorizon();
  EXPECT_GE(e.model.horizon, 23);
  EXPECT_LE(tw_instances::routeLateness(e.model, {0, 1}), 1e-6);
}

// Without the triangle inequality the direct depot leg (100) is not the
// earliest arrival: through customer 0 customer 1 is reached at 2, and the
// window [0, 10] of customer 1 stays open for the route (0, 1).
TEST(VrpTimeTighteningTest, ANonMetricMatrixNeverEmptiesAServableWindow) {
  Explicit e({0, 1, 1, 0}, {1, 100}, {1, 1}, {{0, 10, 0}, {0, 10, 0}}, 50);
  VrpModel& m = e.model;
  ASSERT_LE(tw_instances::routeLateness(m, {0, 1}), 1e-6);
  m.tightenReadyTimes();
  m.boundHorizon();
  m.tightenDueTimes();
  EXPECT_EQ(m.timeWindows[1].readyTime, 2);
  EXPECT_TRUE(m.emptyTimeWindows().empty());
  EXPECT_LE(tw_instances::routeLateness(m, {0, 1}), 1e-6);
}

// A customer that no route can serve in time: its window empties.
TEST(VrpTimeTighteningTest, AnUnservableCustomerGetsAnEmptyWindow) {
  Explicit e({0, 30, 30, 0}, {1, 40}, {1, 1}, {{0, 10, 0}, {0, 10, 0}}, 100);
  e.model.tightenReadyTimes();
  EXPECT_EQ(e.model.emptyTimeWindows(), std::vector<std::uint32_t>{1});
}

// unservableCustomers also lowers the due times against the horizon, on a
// copy: customer 0 ends its service at 2 at the earliest, customer 1 at 3
// (through customer 0, its direct leg taking 10), and either needs 30 to
// get back, so a horizon below 33 leaves customer 1 no schedule and one
// below 32 neither; the model keeps its windows.
TEST(VrpTimeTighteningTest, UnservableCustomersIncludeThoseTheReturnByTheHorizonRulesOut) {
  struct Case {
    double horizon;
    std::vector<std::uint32_t> unservable;
  };
  const Case cases[] = {{100, {}}, {33, {}}, {32, {1}}, {31, {0, 1}}};
  for (const Case& c : cases) {
    Explicit e({0, 1, 1, 0}, {2, 10}, {30, 30}, {{0, 500, 0}, {0, 500, 0}}, c.horizon);
    e.model.tightenReadyTimes();
    EXPECT_EQ(e.model.unservableCustomers(), c.unservable) << c.horizon;
    EXPECT_TRUE(e.model.emptyTimeWindows().empty()) << c.horizon;
    EXPECT_EQ(e.model.timeWindows[1].dueTime, 500) << c.horizon;
  }
}

// The latest return is the horizon; with an infinite horizon, the bound
// boundHorizon would set.
TEST(VrpTimeTighteningTest, TheLatestReturnIsTheHorizonOrItsBound) {
  Explicit bounded({0, 4, 6, 0}, {5, 7}, {3, 2}, {{10, 50, 2}, {0, 50, 1}}, 35);
  EXPECT_EQ(bounded.model.latestReturn(), 35);
  Explicit open({0, 4, 6, 0}, {5, 7}, {3, 2}, {{10, 50, 2}, {0, 50, 1}}, kInf);
  const double latest = open.model.latestReturn();
  open.model.boundHorizon();
  EXPECT_EQ(latest, open.model.horizon);
  EXPECT_TRUE(std::isfinite(latest));
}

TEST(VrpTimeTighteningTest, NoLatenessModeTightensThenSwitchesAndLogs) {
  Explicit e({0}, {10}, {30}, {{0, 90, 0}}, 100);
  struct Capture final : TraceHandler {
    std::string text;
    void write(const char* t, std::int32_t length) override { text.append(t, static_cast<std::size_t>(length)); }
  } capture;
  TraceContext context;
  context.channel(TraceChannel::Vrp) = {2, &capture};
  {
    ScopedTraceContext scope(&context);
    e.model.enableNoLatenessMode();
  }
  EXPECT_TRUE(e.model.noLatenessMode);
  EXPECT_EQ(e.model.timeWindows[0].dueTime, 70);
  EXPECT_NE(capture.text.find("No lateness mode on"), std::string::npos);
}

// Random instances, metric or not, integer or not: the ready times equal
// the reference earliest arrivals, and every route the windows allowed
// before the three steps is still allowed after them.
TEST(VrpTimeTighteningTest, OracleKeepsEveryFeasibleScheduleAndMatchesDijkstra) {
  std::mt19937 rng(20261231);
  for (int trial = 0; trial < 160; ++trial) {
    TwOptions o;
    o.nbCustomers = 2 + static_cast<std::uint32_t>(trial % 4);
    o.metric = trial % 2 == 0;
    o.integerTimes = trial % 3 != 2;
    o.readySpread = 60;
    o.windowWidth = trial % 5 == 0 ? 8 : 60;
    o.horizon = trial % 4 == 0 ? kInf : 150;
    auto inst = makeTwInstance(o, rng);
    VrpModel& m = inst->model;
    SCOPED_TRACE(inst->describe());
    std::vector<std::vector<std::uint32_t>> before = tw_instances::feasibleRoutes(m);
    const std::vector<TimeWindow> given = m.timeWindows;
    const std::vector<double> earliest = referenceEarliest(m);

    m.tightenReadyTimes();
    for (std::uint32_t i = 0; i < m.nbCustomers(); ++i) {
      const double expected = std::max(given[i].readyTime, earliest[i]);
      if (o.integerTimes) {
        EXPECT_EQ(m.timeWindows[i].readyTime, expected) << "customer " << i;
      } else {
        EXPECT_NEAR(m.timeWindows[i].readyTime, expected, 1e-6) << "customer " << i;
        EXPECT_LE(m.timeWindows[i].readyTime, expected) << "customer " << i;
      }
    }
    m.boundHorizon();
    EXPECT_TRUE(std::isfinite(m.horizon));
    m.tightenDueTimes();
    for (const std::vector<std::uint32_t>& r : before) {
      EXPECT_LE(tw_instances::routeLateness(m, r), 1e-6) << "route of " << r.size() << " starting at " << r[0];
    }
    // A window emptied by the steps belongs to a customer on no feasible route.
    for (std::uint32_t c : m.emptyTimeWindows()) {
      for (const std::vector<std::uint32_t>& r : before)
        EXPECT_EQ(std::count(r.begin(), r.end(), c), 0) << "customer " << c;
    }
  }
}

}  // namespace vrp_time_tightening_test
}  // namespace vorlan
