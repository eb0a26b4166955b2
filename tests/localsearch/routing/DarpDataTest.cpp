/*
 * Checks how DarpData::detect turns registered routing elements and a list of request pairs into
 * per-value arrays, and which inputs leave it inactive. A table of cases goes through
 * runDetection, which fills a fresh fixture's registry with distances, two time windows, weights,
 * lateness and time lags, installs the pairs and detects last. The expected arrays follow from the
 * numbers in fourValues. The two remaining tests detect again on data that is already active, to
 * see the earlier result replaced.
 */
#include "localsearch/routing/DarpData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "localsearch/lists/DarpFixture.h"
#include "localsearch/routing/RoutingDimensions.h"

namespace vorlan::darp_data_test {

using testing_darp::DarpFixture;
using testing_darp::DarpInstance;
using testing_darp::kInf;

// Four values, two routes, requests 0 -> 1 and 2 -> 3.
DarpInstance fourValues() {
  DarpInstance d;
  d.nbValues = 4;
  d.nbRoutes = 2;
  // The diagonal is 7 as well, so the travel of 0 expected from a value to itself cannot come from
  // the matrix.
  d.matrix.assign(4, std::vector<double>(4, 7));
  d.start = {1, 2, 3, 4};
  d.end = {5, 6, 7, 8};
  d.earliest = {10, 20, 30, 40};
  d.latestEnd = {110, 120, 130, 140};
  d.service = {1, 2, 3, 4};
  d.requests = {{0, 1, 1, kInf}, {2, 3, 2, kInf}};
  return d;
}

struct WeightSpec {
  double capacity;
  std::vector<double> table;
};

// The per-list vectors need two entries, since runDetection indexes them with lists 0 and 1. The
// capacity and horizon below are compared in active cases alone.
struct DetectionCase {
  std::string name;
  std::vector<std::vector<WeightSpec>> weights;  // per list
  std::vector<int> windowsOf;                    // per list: time-window element 0 or 1, -1: no lateness
  std::vector<double> horizons;                  // per list (NaN: none)
  std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> lags;  // earlier, later, lag
  bool pairs = true;
  bool active = false;
  double capacity = kInf;
  double horizon = kInf;
};

// Serves both as the weight table put in and as the loadDelta expected back: request 0 -> 1 loads
// 1 and unloads 1, request 2 -> 3 does so with 2.
const std::vector<double> kLoads{1, -1, 2, -2};

// Later tests take entry 1 by position as their active model, so new cases belong after it. Its
// horizons 200 and 150 give 150, the smaller one; a list with two weights is passed over, which
// leaves capacity 9 from the other list.
std::vector<DetectionCase> detectionCases() {
  const double none = DimensionElementFixedFields::kNone;
  const std::vector<std::vector<WeightSpec>> both5{{{5, kLoads}}, {{5, kLoads}}};
  return {
      {"no time lag stays inactive", both5, {0, 0}, {200, 150}, {}, true, false},
      {"a ride-time lag activates", both5, {0, 0}, {200, 150}, {{0, 1, 30}}, true, true, 5, 150},
      {"a lateness without horizon keeps the other", both5, {0, 0}, {none, 150}, {{0, 1, 30}}, true, true, 5, 150},
      {"a list without lateness is passed over", both5, {-1, 0}, {200, 150}, {{0, 1, 30}}, true, true, 5, 150},
      {"a list with two weights gives no capacity", {{{5, kLoads}, {7, kLoads}}, {{9, kLoads}}}, {0, 0},
       {200, 200}, {{0, 1, 30}}, true, true, 9, 200},
      {"two capacities make it inactive", {{{5, kLoads}}, {{6, kLoads}}}, {0, 0}, {200, 200}, {{0, 1, 30}}, true,
       false},
      {"two non-zero weights of one value make it inactive", {{{5, kLoads}}, {{5, {1, -1, 3, -3}}}}, {0, 0},
       {200, 200}, {{0, 1, 30}}, true, false},
      {"a zero weight takes the other list's", {{{5, {1, -1, 0, 0}}}, {{5, kLoads}}}, {0, 0}, {200, 200},
       {{0, 1, 30}}, true, true, 5, 200},
      {"two time-window elements make it inactive", both5, {0, 1}, {200, 200}, {{0, 1, 30}}, true, false},
      {"no lateness makes it inactive", both5, {-1, -1}, {200, 200}, {{0, 1, 30}}, true, false},
      {"no request makes it inactive", both5, {0, 0}, {200, 200}, {{0, 1, 30}}, false, false},
  };
}

// Registers the case's elements on the fixture's routing dimensions and
// runs detection over the fixture's requests.
void runDetection(DarpFixture& f, const DetectionCase& c) {
  RoutingDimensions& registry = f.routing().dimensions();
  auto* arrays = static_cast<ArrayDistancesFixedFields*>(registry.addOrMerge([&] {
    auto a = std::make_unique<ArrayDistancesFixedFields>();
    a->matrix = f.matrixNode();
    a->startDistArray = f.startArray();
    a->endDistArray = f.endArray();
    return a;
  }()));
  TimeWindowsFixedFields* windows[2];
  for (int w = 0; w < 2; ++w) {
    auto t = std::make_unique<TimeWindowsFixedFields>();
    t->earliestStartArray = f.earliestArray();
    t->latestEndArray = f.latestEndArray();
    t->durationArray = f.durationArray();
    // The two windows differ in this constant alone, 0 and 0.5, and the case with two time-window
    // elements relies on them staying separate in the registry.
    t->constantDuration = 0.5 * w;
    t->arrayDistances = arrays;
    windows[w] = static_cast<TimeWindowsFixedFields*>(registry.addOrMerge(std::move(t)));
  }
  // Made-up node indices, counted up so that no two weights or latenesses share a root.
  NodeIndex marker = 1000;
  for (std::uint32_t l = 0; l < 2; ++l) {
    for (const WeightSpec& spec : c.weights[l]) {
      auto w = std::make_unique<PickUpAndDeliveryWeightFixedFields>();
      w->weighedList = f.route(l);
      w->weightRoot = marker++;
      w->weightParameter = marker++;
      w->capacity = spec.capacity;
      w->weightTable = registry.addWeightTable(spec.table);
      auto* weight = static_cast<PickUpAndDeliveryWeightFixedFields*>(registry.addOrMerge(std::move(w)));
      registry.attach(f.route(l), *weight);
    }
    // Such a list keeps its weights, but its entry in horizons goes unused.
    if (c.windowsOf[l] < 0) continue;
    auto lateness = std::make_unique<LatenessFixedFields>();
    lateness->perVisitLatenessNode = marker++;
    lateness->timeWindows = windows[c.windowsOf[l]];
    lateness->horizon = c.horizons[l];
    auto* element = static_cast<LatenessFixedFields*>(registry.addOrMerge(std::move(lateness)));
    registry.attach(f.route(l), *element);
  }
  for (const auto& [earlier, later, lag] : c.lags) registry.addTimeLag({f.family(), earlier, later, lag});
  registry.setUpTimeLags();
  DarpData& data = f.routing().darpData();
  // The case decides the requests, whatever the fixture had put there; the two-argument detect
  // below works from this list.
  data.pairs.pairs.clear();
  if (c.pairs) data.pairs.pairs = {{0, 1}, {2, 3}};
  data.detect(f.dag(), registry);
}

TEST(DarpData, DetectionCases) {
  for (const DetectionCase& c : detectionCases()) {
    DarpFixture f(fourValues());
    runDetection(f, c);
    const DarpData& data = f.data();
    EXPECT_EQ(data.active, c.active) << c.name;
    EXPECT_EQ(data.hasRideTimes, c.active) << c.name;
    EXPECT_EQ(data.empty(), !c.active) << c.name;
    if (!c.active) {
      EXPECT_EQ(data.valueCount, 0u) << c.name;
      EXPECT_TRUE(data.loadDelta.empty()) << c.name;
      EXPECT_TRUE(data.partner.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(data.capacity, c.capacity) << c.name;
    EXPECT_EQ(data.horizon, c.horizon) << c.name;
    ASSERT_EQ(data.valueCount, 4u) << c.name;
    EXPECT_EQ(data.loadDelta, kLoads) << c.name;
    EXPECT_EQ(data.partner, (std::vector<std::int64_t>{1, 0, 3, 2})) << c.name;
    EXPECT_EQ(data.isPickup, (std::vector<bool>{true, false, true, false})) << c.name;
    EXPECT_EQ(data.isDelivery, (std::vector<bool>{false, true, false, true})) << c.name;
    // The lag of 30 between values 0 and 1 limits both ends of that request; request 2 -> 3 has no
    // lag and stays unlimited.
    EXPECT_EQ(data.maxRide, (std::vector<double>{30, 30, kInf, kInf})) << c.name;
    EXPECT_EQ(data.earliest, (std::vector<double>{10, 20, 30, 40})) << c.name;
    EXPECT_EQ(data.service, (std::vector<double>{1, 2, 3, 4})) << c.name;
    // Latest end minus service: 110 - 1, 120 - 2, 130 - 3 and 140 - 4. The active cases use window
    // 0, whose constant duration is 0.
    EXPECT_EQ(data.latestStart, (std::vector<double>{109, 118, 127, 136})) << c.name;
    ASSERT_NE(data.distances, nullptr) << c.name;
    // The index -1 stands for the depot: as origin it reads the start distance of value 2, which
    // is 3, and as destination the end distance.
    EXPECT_EQ(data.travel(f.dag(), -1, 2), 3.0) << c.name;
    EXPECT_EQ(data.travel(f.dag(), 2, -1), 7.0) << c.name;
    EXPECT_EQ(data.travel(f.dag(), 0, 3), 7.0) << c.name;
    EXPECT_EQ(data.travel(f.dag(), 3, 3), 0.0) << c.name;
  }
}

// The collection structure of this engine detects no ordered group yet: a
// model with every other ingredient stays inactive.
TEST(DarpData, RequestsComeFromTheOrderedTwoValueGroups) {
  DarpFixture f(fourValues());
  DetectionCase c = detectionCases()[1];
  runDetection(f, c);
  ASSERT_TRUE(f.data().active);
  // This overload looks for the requests in the fixture's collection fields and replaces the pairs
  // set by hand; finding none, it must also clear the arrays of the active state asserted just
  // above.
  f.routing().darpData().detect(f.dag(), f.fields(), f.routing().dimensions());
  EXPECT_TRUE(f.data().pairs.pairs.empty());
  EXPECT_EQ(f.data().pairs.collections, &f.fields());
  EXPECT_FALSE(f.data().active);
  EXPECT_TRUE(f.data().earliest.empty());
}

TEST(DarpData, RequestsBeyondTheDomainAreIgnored) {
  DarpFixture f(fourValues());
  DetectionCase c = detectionCases()[1];
  runDetection(f, c);
  DarpData& data = f.routing().darpData();
  // Value 7 lies outside the domain 0 .. 3, so the whole pair is dropped and value 2 ends without
  // a partner too, while request 0 -> 1 keeps the data active.
  data.pairs.pairs = {{0, 1}, {2, 7}};
  data.detect(f.dag(), f.routing().dimensions());
  ASSERT_TRUE(data.active);
  EXPECT_EQ(data.partner, (std::vector<std::int64_t>{1, 0, -1, -1}));
  // Arguments below and above the domain answer -1 instead of indexing the array.
  EXPECT_EQ(data.partnerOf(-1), -1);
  EXPECT_EQ(data.partnerOf(9), -1);
}

}  // namespace vorlan::darp_data_test
