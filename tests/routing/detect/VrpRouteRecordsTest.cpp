// Route records of detected fleets and tours compared with the data the
// models were written with: the tables hold the distance matrix and the
// depot legs, and the cost of random routes computed from the records
// equals the cost computed from the data. Hand-built candidates cover the
// shapes detection does not produce yet (visit limits, forbidden
// customers, time-window tables, broken capacity invariants).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "presolve/routing/ConstantArrayStore.h"
#include "routing/detect/DetectedModels.h"
#include "routing/detect/VrpDetector.h"

namespace vorlan {
namespace vrp_route_records_test {

using namespace vrp_detected_models;
using Route = std::vector<std::uint32_t>;
// In the value records infinity means that a route has no visit limit.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The cost of `routes` (one per record, customers in visiting order) read
// from the records only: distances between consecutive customers, the
// depot legs and the per-customer and per-route terms of a used route.
double costFromRecords(const VrpCandidate& c, const std::vector<Route>& routes) {
  double total = 0;
  for (std::size_t k = 0; k < routes.size(); ++k) {
    const RouteRecord& r = c.routeRecords[k];
    const Route& route = routes[k];
    // An unused truck costs nothing, not even the per-route weight. Skipping it also keeps front()
    // and back() from being called on an empty route.
    if (route.empty()) continue;
    // A null table means that the total has no such term. The weights are applied here because the
    // tables hold the data as written.
    if (r.distanceMatrix != nullptr) {
      for (std::size_t i = 1; i < route.size(); ++i)
        total += r.distanceWeight * r.distanceMatrix->at(route[i - 1], route[i]);
    }
    if (r.startValues != nullptr) total += r.startWeight * (*r.startValues)[route.front()];
    if (r.endValues != nullptr) total += r.endWeight * (*r.endValues)[route.back()];
    if (r.elementValues != nullptr) {
      for (const std::uint32_t v : route) total += r.elementWeight * (*r.elementValues)[v];
    }
    // With a count weight of 3 and a used weight of 40, a route of two customers adds 46.
    total += r.countWeight * double(route.size()) + r.usedWeight;
  }
  return total;
}

// Random routes: every customer on one route (or, when some may stay
// unvisited, on none).
std::vector<Route> randomRoutes(std::mt19937& rng, std::uint32_t n, std::size_t trucks, bool optional) {
  // Customers are dealt out in shuffled order, so the visiting order within a route is random too.
  // Routes may come out empty, which exercises the case of an unused truck.
  Route customers(n);
  std::iota(customers.begin(), customers.end(), 0u);
  std::shuffle(customers.begin(), customers.end(), rng);
  std::vector<Route> routes(trucks);
  for (const std::uint32_t v : customers) {
    // With optional visits one extra value is drawn: for two trucks k is 0, 1 or 2, and a customer
    // that draws 2 goes on no route.
    const std::size_t k = rng() % (trucks + (optional ? 1 : 0));
    if (k < trucks) routes[k].push_back(v);
  }
  return routes;
}

// One shape of fleet to write. A perCustomer of 0 means that the records must show a count weight
// of zero.
struct RecordCase {
  const char* name;
  Tie tie;
  bool depotLegs;
  bool capacity;
  Goal goal;
  std::int64_t perCustomer;
};

// Checks the records in two ways: entry by entry against the written data, and then by pricing
// random routes from both sides, which would also reveal a wrong weight or a term counted twice.
TEST(VrpRouteRecordsTest, FleetRecordsHoldTheWrittenDataAndCostRoutesAsTheDataDoes) {
  const RecordCase cases[] = {
      {"distance only", Tie::Partition, false, false, Goal::MinimizeTotal, 0},
      {"depot legs and capacities", Tie::Partition, true, true, Goal::MinimizeTotal, 0},
      {"optional customers, a cost per customer", Tie::Disjoint, true, true, Goal::MinimizeTotal, 3},
      {"maximized total", Tie::Partition, true, false, Goal::MaximizeTotal, 2},
  };
  // One generator with a fixed seed supplies sizes, data and routes for all cases in turn, so a
  // case inserted in the middle changes the numbers of those after it.
  std::mt19937 rng(4613);
  for (const RecordCase& rc : cases) {
    for (const int trucks : {2, 3}) {
      // Gives between 4 and 7 customers.
      const std::int64_t n = 4 + static_cast<std::int64_t>(rng() % 4);
      SCOPED_TRACE(std::string(rc.name) + ", " + std::to_string(trucks) + " trucks, n " + std::to_string(n));
      const FleetCase fc{rc.name, trucks, n, rc.tie, rc.depotLegs, rc.capacity, rc.goal, false, false, 10000,
                         1, 0, 0, 1, rc.perCustomer};
      ModelWriter w;
      const Fleet fleet = writeFleet(w, fc, rng);
      const auto d = detectIn(w.model);
      ASSERT_EQ(d->candidates().size(), 1u) << toString(d->dag());
      const VrpCandidate& c = d->candidates().front();
      ASSERT_EQ(c.nbElements, static_cast<std::uint32_t>(n));
      ASSERT_EQ(c.routeRecords.size(), fleet.lists.size());
      ASSERT_EQ(c.routeValueRecords.size(), fleet.lists.size());
      // A maximized total is recorded as a cost to minimize, so every weight changes sign while
      // the tables keep the written values.
      const double sign = rc.goal == Goal::MaximizeTotal ? -1.0 : 1.0;
      for (std::size_t k = 0; k < fleet.lists.size(); ++k) {
        const RouteRecord& r = c.routeRecords[k];
        EXPECT_EQ(r.list.modelIndex(), fleet.lists[k]);
        // Route and value records run parallel to the written lists; the index ties record k to
        // its own limits.
        EXPECT_EQ(r.valueRecordIndex, k);
        ASSERT_NE(r.distanceMatrix, nullptr);
        EXPECT_EQ(r.distanceMatrix, c.routeRecords[0].distanceMatrix);  // one shared table
        ASSERT_EQ(r.distanceMatrix->size, c.nbElements);
        for (std::uint32_t i = 0; i < c.nbElements; ++i)
          for (std::uint32_t j = 0; j < c.nbElements; ++j)
            EXPECT_EQ(r.distanceMatrix->at(i, j), double(fleet.rows[i][j])) << i << ", " << j;
        EXPECT_EQ(r.distanceWeight, sign);
        // A missing leg must show both as a null table and as a zero weight.
        if (rc.depotLegs) {
          ASSERT_NE(r.startValues, nullptr);
          ASSERT_NE(r.endValues, nullptr);
          for (std::uint32_t i = 0; i < c.nbElements; ++i) {
            EXPECT_EQ((*r.startValues)[i], double(fleet.fromDepot[i]));
            EXPECT_EQ((*r.endValues)[i], double(fleet.toDepot[i]));
          }
          EXPECT_EQ(r.startWeight, sign);
          EXPECT_EQ(r.endWeight, sign);
        } else {
          EXPECT_EQ(r.startValues, nullptr);
          EXPECT_EQ(r.endValues, nullptr);
          EXPECT_EQ(r.startWeight, 0.0);
        }
        EXPECT_EQ(r.countWeight, sign * double(rc.perCustomer));
        EXPECT_TRUE(r.forbiddenElements.empty());
        const RouteValueRecord& v = c.routeValueRecords[k];
        EXPECT_EQ(v.maxVisits, kInf);
        EXPECT_TRUE(v.runningLoadCapacities.empty());
        if (rc.capacity) {
          // The fleet has one capacity dimension, and its limit is the number of customers.
          EXPECT_EQ(v.capacities, std::vector<double>{double(n)});
        } else {
          EXPECT_TRUE(v.capacities.empty());
        }
      }
      // The oracle: random routes costed from the records and from the data.
      for (int trial = 0; trial < 20; ++trial) {
        // Customers may be left out only under the disjoint tie; a partition needs each of them on
        // a route.
        const auto routes = randomRoutes(rng, c.nbElements, fleet.lists.size(), rc.tie == Tie::Disjoint);
        double expected = 0;
        // Prices the routes from the integer data alone, with the same rule that an empty route is
        // free, so the two results are independent up to this comparison.
        for (const Route& route : routes) {
          if (route.empty()) continue;
          for (std::size_t i = 1; i < route.size(); ++i) expected += double(fleet.rows[route[i - 1]][route[i]]);
          if (rc.depotLegs) expected += double(fleet.fromDepot[route.front()] + fleet.toDepot[route.back()]);
          expected += double(rc.perCustomer) * double(route.size());
        }
        // The sign is applied once to the whole sum, which works because it multiplies each weight
        // alike.
        EXPECT_DOUBLE_EQ(costFromRecords(c, routes), sign * expected) << "trial " << trial;
      }
    }
  }
}

// A tour over n cities, city n - 1 the depot: its records hold the
// distances among the n - 1 customers and the depot row and column of the
// same matrix.
TEST(VrpRouteRecordsTest, ClosedTourRecordsReadTheDepotLegsFromTheClosingArcMatrix) {
  std::mt19937 rng(4614);
  for (const std::int64_t n : {4, 5, 7}) {
    for (const std::int64_t arcWeight : {1, 2}) {
      SCOPED_TRACE("n " + std::to_string(n) + ", weights " + std::to_string(arcWeight));
      ModelWriter w;
      const auto rows = randomMatrix(rng, n);
      const Expr m = w.matrix(rows);
      const Expr x = w.expr(op::kList, {w.constant(n)});
      // Fixing the count to n makes the list a full tour; an open length would not be a single
      // tour.
      w.model.addConstraint(w.expr(op::kEq, {w.expr(op::kCount, {x}), w.constant(n)}));
      // A weight of 1 leaves the term without a product, so the test covers both the plain and the
      // weighted shape. Route and closing arc always get the same weight.
      const auto weighted = [&](Expr e) { return arcWeight == 1 ? e : w.expr(op::kProd, {w.constant(arcWeight), e}); };
      const Expr route = w.routeDistance(m, x, w.constant(n));
      // The arc from the last city back to the first, which the route distance does not include.
      const Expr arc =
          w.expr(op::kAt, {m, w.expr(op::kAt, {x, w.constant(n - 1)}), w.expr(op::kAt, {x, w.constant(0)})});
      w.model.addObjective(w.expr(op::kSum, {weighted(route), weighted(arc)}), ObjectiveDirection::Minimize);
      const auto d = detectIn(w.model);
      ASSERT_EQ(d->candidates().size(), 1u) << toString(d->dag());
      const VrpCandidate& c = d->candidates().front();
      ASSERT_EQ(c.status, VrpCandidate::kClosedTour);
      const std::uint32_t k = c.nbElements;
      // City n - 1 is taken out as the depot, so k is both the number of customers and the depot's
      // row and column in the written matrix.
      ASSERT_EQ(k, static_cast<std::uint32_t>(n - 1));
      ASSERT_EQ(c.routeRecords.size(), 1u);
      const RouteRecord& r = c.routeRecords.front();
      EXPECT_EQ(r.list.modelIndex(), x);
      ASSERT_NE(r.distanceMatrix, nullptr);
      ASSERT_NE(r.startValues, nullptr);
      ASSERT_NE(r.endValues, nullptr);
      for (std::uint32_t i = 0; i < k; ++i) {
        for (std::uint32_t j = 0; j < k; ++j) EXPECT_EQ(r.distanceMatrix->at(i, j), double(rows[i][j]));
        // The start leg is read from the depot's row and the end leg from its column; swapping
        // them would show wherever the matrix is not symmetric.
        EXPECT_EQ((*r.startValues)[i], double(rows[k][i]));
        EXPECT_EQ((*r.endValues)[i], double(rows[i][k]));
      }
      EXPECT_EQ(r.distanceWeight, double(arcWeight));
      EXPECT_EQ(r.startWeight, double(arcWeight));
      EXPECT_EQ(r.endWeight, double(arcWeight));
      EXPECT_EQ(r.elementValues, nullptr);
      EXPECT_EQ(c.routeValueRecords.front().maxVisits, kInf);
      EXPECT_TRUE(c.routeValueRecords.front().capacities.empty());
      // Any tour, read from the depot on, costs what the records say.
      for (int trial = 0; trial < 20; ++trial) {
        std::vector<std::uint32_t> tour(static_cast<std::size_t>(n));
        std::iota(tour.begin(), tour.end(), 0u);
        std::shuffle(tour.begin(), tour.end(), rng);
        double expected = 0;
        // The modulo closes the tour: after the last city the index wraps to the first.
        for (std::size_t i = 0; i < tour.size(); ++i) expected += double(rows[tour[i]][tour[(i + 1) % tour.size()]]);
        // Turning a cycle does not change its cost, so the depot is moved to the front and cut
        // off. For n = 4 the tour 1, 3, 0, 2 becomes 3, 0, 2, 1 and leaves the customers 0, 2, 1.
        // The arcs 3 to 0 and 1 to 3 are then priced as the start and end legs.
        const auto depot = std::find(tour.begin(), tour.end(), k);
        std::rotate(tour.begin(), depot, tour.end());
        const Route customers(tour.begin() + 1, tour.end());
        EXPECT_DOUBLE_EQ(costFromRecords(c, {customers}), double(arcWeight) * expected) << "trial " << trial;
      }
    }
  }
}

// --- Hand-built candidates ---

struct Graph {
  // The members must stay in this order, since the builder works on the graph and the two lists
  // are created through the builder.
  PDag dag;
  rewrite_test::Builder b{dag};
  PNode l1 = rewrite_test::namedList(b, "L1", 4);
  PNode l2 = rewrite_test::namedList(b, "L2", 4);

  PNode array(const std::vector<std::int64_t>& values) {
    const PNode a = addConstArray(dag, subvalue::kInt, values);
    rewrite_test::Builder::finish(a);
    return a;
  }
  // Entry (i, j) is base + 10 * i + j, so a value names its place: with base 100, 123 is row 2,
  // column 3.
  PNode matrix(std::int64_t rows, std::int64_t columns, std::int64_t base) {
    const PNode m = dag.addNode(kind::kArrayOfArrays, subvalue::kInt);
    for (std::int64_t i = 0; i < rows; ++i) {
      std::vector<std::int64_t> row;
      for (std::int64_t j = 0; j < columns; ++j) row.push_back(base + 10 * i + j);
      m.addOperand(array(row));
    }
    return m;
  }
  // A plain integer decision serves as the term node: these tests fill the term maps by hand, so
  // its expression does not matter.
  PNode term() { return b.integer("t", 0, 100); }
  // The family node is not constrained as a partition, because the candidate is made here and not
  // found by a pass. The caller still has to fill in the distance terms and limits.
  VrpCandidate family() {
    const PNode f = dag.addNode(kind::kCollectionFamily, subvalue::kInt);
    f.addOperand(l1);
    f.addOperand(l2);
    VrpCandidate c(f, 0);
    c.nbElements = 4;
    return c;
  }
};

// A missing table reads as an empty list, so a comparison fails with a message instead of
// following a null pointer.
std::vector<double> valuesOf(const ConstantTable* t) { return t == nullptr ? std::vector<double>{} : t->values; }

// Fills one total by hand and follows each entry into the records. Every weight is a different
// number, so a value that lands in the wrong field is noticed.
TEST(VrpRouteRecordsTest, RecordsFollowTheTermMapsOfTheSelectedTotal) {
  Graph g;
  const PNode total = g.term();
  // The matrix has a fifth row and column and the costs below a fifth value. On an open route with
  // four customers these must be left out of the tables.
  const PNode m = g.matrix(5, 5, 100);
  const PNode out = g.array({1, 2, 3, 4});
  const PNode back = g.array({5, 6, 7, 8});
  const PNode costs = g.array({11, 12, 13, 14, 15});
  VrpCandidate c = g.family();
  // Each entry set below gives the term node, its data, the list and the weight. The used
  // indicator and the count need no data, hence their empty nodes.
  DistanceTerms& t = c.distanceTerms[total];
  // Route 1 has every term but a closing arc, which an open route ignores;
  // route 2 has no term at all.
  t.map(DistanceTerms::kRouteDistance).set(g.l1, {g.term(), m, g.l1, 2.0});
  t.map(DistanceTerms::kFirstElement).set(g.l1, {g.term(), out, g.l1, 3.0});
  t.map(DistanceTerms::kLastElement).set(g.l1, {g.term(), back, g.l1, 4.0});
  // On an open route neither the matrix nor the weight of 9 may reach the legs, which keep the
  // weights 3 and 4 of the first and last element terms.
  t.map(DistanceTerms::kClosingArc).set(g.l1, {g.term(), m, g.l1, 9.0});
  t.map(DistanceTerms::kUsedIndicator).set(g.l1, {g.term(), PNode{}, g.l1, 50.0});
  t.map(DistanceTerms::kCount).set(g.l1, {g.term(), PNode{}, g.l1, 6.0});
  t.map(DistanceTerms::kElementSum).set(g.l1, {g.term(), costs, g.l1, -1.0});
  CapacityDimension weights{g.array({1, 1, 2, 2}), {}};
  weights.capacities.set(g.l1, 7.0);
  weights.capacities.set(g.l2, 9.0);
  // Its capacities are set for L2 before L1. The records must still sort them by route and, within
  // a route, by dimension: 7 and 4 for L1, 9 and 5 for L2.
  CapacityDimension volume{g.array({3, 1, 2, 2}), {}};
  volume.capacities.set(g.l2, 5.0);
  volume.capacities.set(g.l1, 4.0);
  c.capacityDimensions = {weights, volume};
  // Running loads form a separate set of dimensions and must not be mixed with the plain
  // capacities.
  CapacityDimension running{g.array({1, 2, 3, 4}), {}};
  running.capacities.set(g.l1, 20.0);
  running.capacities.set(g.l2, 30.0);
  c.runningLoadCapacityDimensions = {running};
  c.maxVisits = {{g.l1.index, 3.0}, {g.l2.index, 2.0}};
  c.forbiddenCustomers = {{g.l2.index, {0, 3}}};

  VrpDetector detector(g.dag, nullptr, 100);
  // The detector receives a copy, so the results have to be read from its own candidates and not
  // from c.
  detector.candidates().push_back(c);
  detector.buildRouteRecords();
  const VrpCandidate& v = detector.candidates().front();
  ASSERT_EQ(v.routeRecords.size(), 2u);
  const RouteRecord& r1 = v.routeRecords[0];
  EXPECT_EQ(r1.list, g.l1);
  // Asking the store again for the same matrix and size must return the same table, so the
  // pointers are compared and not just the values.
  EXPECT_EQ(r1.distanceMatrix, detector.arrayStore().matrixValues(m, 4));
  EXPECT_EQ(r1.distanceMatrix->at(2, 3), 123.0);
  EXPECT_EQ(r1.distanceWeight, 2.0);
  EXPECT_EQ(valuesOf(r1.startValues), (std::vector<double>{1, 2, 3, 4}));  // not the matrix's depot row
  EXPECT_EQ(r1.startWeight, 3.0);
  EXPECT_EQ(valuesOf(r1.endValues), (std::vector<double>{5, 6, 7, 8}));
  EXPECT_EQ(r1.endWeight, 4.0);
  EXPECT_EQ(valuesOf(r1.elementValues), (std::vector<double>{11, 12, 13, 14}));  // n values on an open route
  EXPECT_EQ(r1.elementWeight, -1.0);
  EXPECT_EQ(r1.countWeight, 6.0);
  EXPECT_EQ(r1.usedWeight, 50.0);
  EXPECT_TRUE(r1.forbiddenElements.empty());
  const RouteRecord& r2 = v.routeRecords[1];
  EXPECT_EQ(r2.list, g.l2);
  // A route without terms keeps null tables, but it still gets its limits and forbidden customers.
  EXPECT_EQ(r2.distanceMatrix, nullptr);
  EXPECT_EQ(r2.startValues, nullptr);
  EXPECT_EQ(r2.endValues, nullptr);
  EXPECT_EQ(r2.elementValues, nullptr);
  EXPECT_EQ(r2.distanceWeight + r2.startWeight + r2.endWeight + r2.elementWeight + r2.countWeight + r2.usedWeight, 0.0);
  EXPECT_EQ(r2.forbiddenElements, (std::unordered_set<std::int64_t>{0, 3}));
  ASSERT_EQ(v.routeValueRecords.size(), 2u);
  EXPECT_EQ(r1.valueRecordIndex, 0u);
  EXPECT_EQ(r2.valueRecordIndex, 1u);
  EXPECT_EQ(v.routeValueRecords[0].capacities, (std::vector<double>{7, 4}));
  EXPECT_EQ(v.routeValueRecords[1].capacities, (std::vector<double>{9, 5}));
  EXPECT_EQ(v.routeValueRecords[0].runningLoadCapacities, std::vector<double>{20});
  EXPECT_EQ(v.routeValueRecords[1].runningLoadCapacities, std::vector<double>{30});
  EXPECT_EQ(v.routeValueRecords[0].maxVisits, 3.0);
  EXPECT_EQ(v.routeValueRecords[1].maxVisits, 2.0);
  EXPECT_EQ(v.travelTimeValues, nullptr);  // no time windows
}

TEST(VrpRouteRecordsTest, AClosedTourTakesBothLegsFromItsClosingArcAndOneMoreElementValue) {
  Graph g;
  const PNode total = g.term();
  const PNode m = g.matrix(4, 4, 100);  // customers 0..2, the depot 3
  VrpCandidate c(g.l1, 0);
  // The status decides that both legs come from the closing arc; as this candidate skips
  // detection, it has to be set by hand, along with the count of three customers.
  c.markClosedTour();
  c.nbElements = 3;
  DistanceTerms& t = c.distanceTerms[total];
  t.map(DistanceTerms::kRouteDistance).set(g.l1, {g.term(), m, g.l1, 1.0});
  // This term must be ignored on a closed tour. Neither its values 1, 2, 3 nor its weight 5 may
  // appear in the start leg.
  t.map(DistanceTerms::kFirstElement).set(g.l1, {g.term(), g.array({1, 2, 3}), g.l1, 5.0});
  // The weight differs from that of the route distance, which shows that the legs take the closing
  // arc's weight.
  t.map(DistanceTerms::kClosingArc).set(g.l1, {g.term(), m, g.l1, 2.0});
  t.map(DistanceTerms::kElementSum).set(g.l1, {g.term(), g.array({7, 8, 9, 10}), g.l1, 1.0});
  VrpDetector detector(g.dag, nullptr, 100);
  detector.candidates().push_back(c);
  detector.buildRouteRecords();
  const RouteRecord& r = detector.candidates().front().routeRecords.front();
  // Row 3 is 100 + 30 + j and column 3 is 100 + 10 * i + 3, each cut to the three customers.
  EXPECT_EQ(valuesOf(r.startValues), (std::vector<double>{130, 131, 132}));  // row 3
  EXPECT_EQ(valuesOf(r.endValues), (std::vector<double>{103, 113, 123}));    // column 3
  EXPECT_EQ(r.startWeight, 2.0);
  EXPECT_EQ(r.endWeight, 2.0);
  // The fourth value belongs to the depot, which is also an element of the full list, so a closed
  // tour keeps one value more than it has customers.
  EXPECT_EQ(valuesOf(r.elementValues), (std::vector<double>{7, 8, 9, 10}));
  EXPECT_EQ(detector.candidates().front().routeValueRecords.front().maxVisits, kInf);
}

TEST(VrpRouteRecordsTest, TimeWindowTablesComeFromTheStoreTheDetectorWasGiven) {
  Graph g;
  // Declared before the detector that uses it, so it outlives the detector and can be queried
  // again afterwards.
  ConstantArrayStore store;
  const PNode times = g.matrix(4, 4, 0);
  VrpCandidate c = g.family();
  // The time tables are built for candidates with this flag; the family test above leaves it unset
  // and gets none.
  c.hasTimeWindows = true;
  c.travelTimes = times;
  c.depotToCustomerTimesArray = g.array({4, 3, 2, 1});
  // The same matrix node serves as travel time and as distance, so that sharing can be checked.
  c.distanceTerms[g.term()].map(DistanceTerms::kRouteDistance).set(g.l1, {g.term(), times, g.l1, 1.0});
  VrpDetector detector(g.dag, &store, 100);
  detector.candidates().push_back(c);
  detector.buildRouteRecords();
  const VrpCandidate& v = detector.candidates().front();
  // The store hands out one table per matrix and size, so equal pointers show that the detector
  // filled the given store and not one of its own.
  EXPECT_EQ(v.travelTimeValues, store.matrixValues(times, 4));
  EXPECT_EQ(v.routeRecords.front().distanceMatrix, v.travelTimeValues);  // one table for both readers
  EXPECT_EQ(valuesOf(v.depotToCustomerTimeValues), (std::vector<double>{4, 3, 2, 1}));
  EXPECT_EQ(v.customerToDepotTimeValues, nullptr);  // no array node
}

// A limit that exists for some routes but not for others must not be taken as unlimited for the
// rest. An empty map means no limit at all; once it has entries, each route is looked up and a
// missing one throws.
TEST(VrpRouteRecordsTest, ACapacityOrVisitLimitLackingARouteIsALookupError) {
  Graph g;
  VrpCandidate c = g.family();
  CapacityDimension partial{g.array({1, 1, 1, 1}), {}};
  partial.capacities.set(g.l1, 3.0);
  // Two copies of the family, each with a single gap: one lacks the capacity of L2, the other its
  // visit limit. Each lookup is thus tested on its own.
  VrpCandidate noCapacity = c;
  noCapacity.capacityDimensions = {partial};
  VrpCandidate noLimit = c;
  noLimit.maxVisits = {{g.l1.index, 2.0}};
  for (const VrpCandidate& bad : {noCapacity, noLimit}) {
    VrpDetector detector(g.dag, nullptr, 100);
    detector.candidates().push_back(bad);
    try {
      detector.buildRouteRecords();
      // Reached only if nothing was thrown, so a silent default for the missing route fails the
      // test.
      ADD_FAILURE() << "no lookup error";
    } catch (const std::out_of_range& e) {
      // The text is compared exactly, so both lookups must report a missing key with this same
      // message.
      EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }
  }
}

}  // namespace vrp_route_records_test
}  // namespace vorlan
